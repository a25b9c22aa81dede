/*
 * Declares time buckets and dated inventory plan settings as row lists, which take effect when a
 * macro is expanded with its own C, I, M and D. A bucket type holds its periods by start date, and
 * a policy holds its parameters by effectivity date. Classes with a PARENT primary build on the
 * parent class's key and add their own settings. Other classes point here through links, which the
 * INVERSE indexes read backwards.
 */
#pragma once
// Tables of bucket types, bucket periods and inventory plan policies (row kinds: qsTablesRoot.h).

// A period ends where the next period of its bucket type starts: its end and duration are computed.
#define QS_DEF_BOBucketPeriod(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "bucketTypeP", "startDate") \
  I(Self, capacityPV, 1, INVERSE, BOCapacity, primary, bucketPeriodP) \
  I(Self, sourcingProfilePV, 1, INVERSE, BOSourcingProfile, primary, bucketPeriodP) \
  M(Self, bucketTypeP, BucketTypeP, LINK, BOBucketType, 82) \
  M(Self, duration, Duration, CVAL, BODuration, 4) \
  M(Self, endDate, EndDate, CVAL, BODateTime, 4) \
  M(Self, startDate, StartDate, VAL, BODateTime, 64)

// A warehouse item can point here through two separate links, bucketTypeP and
// orderGroupingBucketTypeP, so each needs its own collection and index. The code's status 74 is 64
// + 8 + 2: a key part, required and not updatable.
#define QS_DEF_BOBucketType(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "code") \
  I(Self, bucketPeriodPV, 1, INVERSE, BOBucketPeriod, primary, bucketTypeP) \
  I(Self, capacityResourcePV, 0, INVERSE, BOCapacityResource, By_BucketType, bucketTypeP) \
  I(Self, demandCoverageInventoryPlanPV, 0, INVERSE, BODemandCoverageInventoryPlan, By_BucketType, bucketTypeP) \
  I(Self, orderGroupingSourcingProcessPV, 0, INVERSE, BOSourcingProcess, By_BucketTypeOrderGrouping, orderGroupingBucketTypeP) \
  I(Self, orderGroupingWarehouseItemPV, 0, INVERSE, BOWarehouseItem, By_BucketTypeOrderGrouping, orderGroupingBucketTypeP) \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, warehouseItemPV, 0, INVERSE, BOWarehouseItem, By_BucketType, bucketTypeP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0)

// Only periodType is required, and its default meets that when nothing is set; day, time and
// timeZone may stay unset.
#define QS_DEF_BOCalendarBucketType(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, day, Day, VAL, BOUInt, 0) \
  M(Self, periodType, PeriodType, VAL, BOPeriodType, 2) \
  M(Self, time, Time, VAL, BODuration, 0) \
  M(Self, timeZone, TimeZone, VAL, BOTimeZone, 0) \
  D(Self, periodType, BOPeriodType, PT_Weekly)

// 2147483647 stands for a duration not set.
#define QS_DEF_BOFixedDurationBucketType(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, duration, Duration, VAL, BODuration, 2) \
  M(Self, startDate, StartDate, VAL, BODateTime, 2) \
  D(Self, duration, BODuration, 2147483647)

// inventoryPlanPolicyParameterPV runs over the parameters' primary, whose key starts with the
// policy, so one policy's parameters come out in effectivity date order.
#define QS_DEF_BOInventoryPlanPolicy(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "code") \
  I(Self, inventoryPlanPolicyParameterPV, 1, INVERSE, BOInventoryPlanPolicyParameter, primary, inventoryPlanPolicyP) \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, warehouseItemGroupPV, 0, INVERSE, BOPlanningWarehouseItemGroup, By_InventoryPlanPolicy, inventoryPlanPolicyP) \
  I(Self, warehouseItemPV, 0, INVERSE, BOWarehouseItem, By_InventoryPlanPolicy, inventoryPlanPolicyP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0)

// The parameters of one policy, of whatever kind, are keyed by their effectivity date.
#define QS_DEF_BOInventoryPlanPolicyParameter(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "inventoryPlanPolicyP", "effectivityDate") \
  M(Self, effectivityDate, EffectivityDate, VAL, BODateTime, 64) \
  M(Self, inventoryPlanPolicyP, InventoryPlanPolicyP, LINK, BOInventoryPlanPolicy, 82)

// The effectivityDate in By_BucketType has no member row here: it comes from the parent class. The
// bucket type is required (18 = 16 + 2), the duration is not.
#define QS_DEF_BODemandCoverageInventoryPlan(Self, C, I, M, D) \
  C(Self, By_BucketType, NOPARENT, "bucketTypeP", "effectivityDate") \
  C(Self, primary, PARENT) \
  M(Self, bucketTypeP, BucketTypeP, LINK, BOBucketType, 18) \
  M(Self, duration, Duration, VAL, BODuration, 0)

// minQty is optional and has no default row, so an unset quantity is possible.
#define QS_DEF_BOMinQuantityInventoryPlan(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, minQty, MinQty, VAL, BODouble, 0)

// The multiplier is optional too, but starts at 1.0 when not given.
#define QS_DEF_BOSafetyStockInventoryPlan(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, safetyStockMultiplier, SafetyStockMultiplier, VAL, BODouble, 0) \
  D(Self, safetyStockMultiplier, BODouble, 1.0)
