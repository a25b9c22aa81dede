// The trigger registrations of the rule classes whose rules are not built yet: each adds no
// trigger. A class's rules replace its line here with their own InitTrigger.
#include "classes/qsInterfaces.h"
#include "rules/BRTrigger.h"

#define BR_PENDING_TRIGGERS(X) \
  void X::InitTrigger(BRTriggerContainer*) {}

BR_PENDING_TRIGGERS(BOSourcingProcess)
BR_PENDING_TRIGGERS(BOProcessStep)
BR_PENDING_TRIGGERS(BOSourcingProfile)

#undef BR_PENDING_TRIGGERS
