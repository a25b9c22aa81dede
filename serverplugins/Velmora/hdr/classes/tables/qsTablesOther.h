#pragma once
// Tables of bucket types, bucket periods and inventory plan policies (row kinds: qsTablesRoot.h).

// A period ends where the next period of its bucket type starts: its end and duration are computed.
#define QS_DEF_BOBucketPeriod(X, C, I, M, D) \
  C(X, primary, NOPARENT, "bucketTypeP", "startDate") \
  I(X, capacityPV, 1, INVERSE, BOCapacity, primary, bucketPeriodP) \
  I(X, sourcingProfilePV, 1, INVERSE, BOSourcingProfile, primary, bucketPeriodP) \
  M(X, bucketTypeP, BucketTypeP, LINK, BOBucketType, 82) \
  M(X, duration, Duration, CVAL, BODuration, 4) \
  M(X, endDate, EndDate, CVAL, BODateTime, 4) \
  M(X, startDate, StartDate, VAL, BODateTime, 64)

#define QS_DEF_BOBucketType(X, C, I, M, D) \
  C(X, primary, NOPARENT, "code") \
  I(X, bucketPeriodPV, 1, INVERSE, BOBucketPeriod, primary, bucketTypeP) \
  I(X, capacityResourcePV, 0, INVERSE, BOCapacityResource, By_BucketType, bucketTypeP) \
  I(X, demandCoverageInventoryPlanPV, 0, INVERSE, BODemandCoverageInventoryPlan, By_BucketType, bucketTypeP) \
  I(X, orderGroupingSourcingProcessPV, 0, INVERSE, BOSourcingProcess, By_BucketTypeOrderGrouping, orderGroupingBucketTypeP) \
  I(X, orderGroupingWarehouseItemPV, 0, INVERSE, BOWarehouseItem, By_BucketTypeOrderGrouping, orderGroupingBucketTypeP) \
  I(X, primaryPV, 1, EXTENT) \
  I(X, warehouseItemPV, 0, INVERSE, BOWarehouseItem, By_BucketType, bucketTypeP) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, description, Description, VAL, BODescription, 0)

#define QS_DEF_BOCalendarBucketType(X, C, I, M, D) \
  C(X, primary, PARENT) \
  M(X, day, Day, VAL, BOUInt, 0) \
  M(X, periodType, PeriodType, VAL, BOPeriodType, 2) \
  M(X, time, Time, VAL, BODuration, 0) \
  M(X, timeZone, TimeZone, VAL, BOTimeZone, 0) \
  D(X, periodType, BOPeriodType, PT_Weekly)

// 2147483647 stands for a duration not set.
#define QS_DEF_BOFixedDurationBucketType(X, C, I, M, D) \
  C(X, primary, PARENT) \
  M(X, duration, Duration, VAL, BODuration, 2) \
  M(X, startDate, StartDate, VAL, BODateTime, 2) \
  D(X, duration, BODuration, 2147483647)

#define QS_DEF_BOInventoryPlanPolicy(X, C, I, M, D) \
  C(X, primary, NOPARENT, "code") \
  I(X, inventoryPlanPolicyParameterPV, 1, INVERSE, BOInventoryPlanPolicyParameter, primary, inventoryPlanPolicyP) \
  I(X, primaryPV, 1, EXTENT) \
  I(X, warehouseItemGroupPV, 0, INVERSE, BOPlanningWarehouseItemGroup, By_InventoryPlanPolicy, inventoryPlanPolicyP) \
  I(X, warehouseItemPV, 0, INVERSE, BOWarehouseItem, By_InventoryPlanPolicy, inventoryPlanPolicyP) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, description, Description, VAL, BODescription, 0)

// The parameters of one policy, of whatever kind, are keyed by their effectivity date.
#define QS_DEF_BOInventoryPlanPolicyParameter(X, C, I, M, D) \
  C(X, primary, NOPARENT, "inventoryPlanPolicyP", "effectivityDate") \
  M(X, effectivityDate, EffectivityDate, VAL, BODateTime, 64) \
  M(X, inventoryPlanPolicyP, InventoryPlanPolicyP, LINK, BOInventoryPlanPolicy, 82)

#define QS_DEF_BODemandCoverageInventoryPlan(X, C, I, M, D) \
  C(X, By_BucketType, NOPARENT, "bucketTypeP", "effectivityDate") \
  C(X, primary, PARENT) \
  M(X, bucketTypeP, BucketTypeP, LINK, BOBucketType, 18) \
  M(X, duration, Duration, VAL, BODuration, 0)

#define QS_DEF_BOMinQuantityInventoryPlan(X, C, I, M, D) \
  C(X, primary, PARENT) \
  M(X, minQty, MinQty, VAL, BODouble, 0)

#define QS_DEF_BOSafetyStockInventoryPlan(X, C, I, M, D) \
  C(X, primary, PARENT) \
  M(X, safetyStockMultiplier, SafetyStockMultiplier, VAL, BODouble, 0) \
  D(X, safetyStockMultiplier, BODouble, 1.0)
