// The trigger registrations of the rule classes whose rules are not built yet: each adds no
// trigger. A class's rules replace its line here with their own InitTrigger.
#include "classes/qsInterfaces.h"
#include "rules/BRTrigger.h"

#define BR_PENDING_TRIGGERS(X) \
  void X::InitTrigger(BRTriggerContainer*) {}

BR_PENDING_TRIGGERS(BORecommendation)
BR_PENDING_TRIGGERS(BOSOChangeRcm)
BR_PENDING_TRIGGERS(BOSONewRcm)
BR_PENDING_TRIGGERS(BOBOMItem)
BR_PENDING_TRIGGERS(BOStandardBOMItem)
BR_PENDING_TRIGGERS(BOSpecializedBOMItem)
BR_PENDING_TRIGGERS(BOOperation)
BR_PENDING_TRIGGERS(BOStandardOperation)
BR_PENDING_TRIGGERS(BOSpecializedOperation)
BR_PENDING_TRIGGERS(BODistributionProcess)
BR_PENDING_TRIGGERS(BOResource)
BR_PENDING_TRIGGERS(BOProductionResource)
BR_PENDING_TRIGGERS(BOStorageResource)
BR_PENDING_TRIGGERS(BOTransportResource)
BR_PENDING_TRIGGERS(BOCapacity)
BR_PENDING_TRIGGERS(BOCapacityResource)
BR_PENDING_TRIGGERS(BOCalendar)
BR_PENDING_TRIGGERS(BORscExceptionPeriod)
BR_PENDING_TRIGGERS(BOPeriod)
BR_PENDING_TRIGGERS(BOUnitException)
BR_PENDING_TRIGGERS(BOPotentialResource)
BR_PENDING_TRIGGERS(BOResourceGroup)

#undef BR_PENDING_TRIGGERS
