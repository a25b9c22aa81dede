// The trigger registrations of the rule classes whose rules are not built yet: each adds no
// trigger. A class's rules replace its line here with their own InitTrigger.
#include "classes/qsInterfaces.h"
#include "rules/BRTrigger.h"

#define BR_PENDING_TRIGGERS(X) \
  void X::InitTrigger(BRTriggerContainer*) {}


#undef BR_PENDING_TRIGGERS
