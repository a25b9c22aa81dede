// Definitions of the classes declared in IBOOther.h, expanded from their tables.
#include "classes/IBOOther.h"

#include "qsClassDefine.h"

// Expands the class tables for bucket types, bucket periods and inventory plan policies, and gives
// the bucket type its default answers.
QS_DEFINE_CLASS(BOBucketPeriod, BO)
QS_DEFINE_CLASS(BOBucketType, BO)
QS_DEFINE_CLASS(BOInventoryPlanPolicy, BO)
QS_DEFINE_CLASS(BOInventoryPlanPolicyParameter, BO)
QS_DEFINE_CLASS(BOCalendarBucketType, BOBucketType)
QS_DEFINE_CLASS(BODemandCoverageInventoryPlan, BOInventoryPlanPolicyParameter)
QS_DEFINE_CLASS(BOFixedDurationBucketType, BOBucketType)
QS_DEFINE_CLASS(BOMinQuantityInventoryPlan, BOInventoryPlanPolicyParameter)
QS_DEFINE_CLASS(BOSafetyStockInventoryPlan, BOInventoryPlanPolicyParameter)

bool BOBucketType::GenerateBucketPeriod(DBTransaction*, const RKDateTime&, const RKDateTime&) { return false; }
// The base type counts zero periods for whatever range it is given, in step with
// GenerateBucketPeriod, which creates none and returns false.
std::int64_t BOBucketType::CountBucketPeriods(DBTransaction*, const RKDateTime&, const RKDateTime&) const { return 0; }
