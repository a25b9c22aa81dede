// The trigger registrations of the rule classes whose rules are not built yet: each adds no
// trigger. A class's rules replace its entry here with their own InitTrigger.
#include "classes/qsInterfaces.h"
#include "rules/BRTrigger.h"
#include "rules/BRTriggerClasses.h"

#define BR_PENDING_TRIGGERS(X) \
  void X::InitTrigger(BRTriggerContainer*) {}
BR_TRIGGER_CLASSES(BR_PENDING_TRIGGERS)
#undef BR_PENDING_TRIGGERS
