#pragma once
// Tables of capacities, capacity profiles, units and capacity resources (row kinds: qsTablesRoot.h).

#define QS_DEF_BOCapacity(X, C, I, M, D) \
  C(X, primary, NOPARENT, "capacityProfileP", "bucketPeriodP") \
  M(X, bucketPeriodP, BucketPeriodP, LINK, BOBucketPeriod, 82) \
  M(X, capacityProfileP, CapacityProfileP, LINK, BOCapacityProfile, 82) \
  M(X, maxCapacity, MaxCapacity, VAL, BODouble, 0) \
  M(X, minCapacity, MinCapacity, VAL, BODouble, 0)

#define QS_DEF_BOCapacityCategory(X, C, I, M, D) \
  C(X, primary, NOPARENT, "code") \
  I(X, capacityProfilePV, 1, INVERSE, BOCapacityProfile, primary, capacityCategoryP) \
  I(X, primaryPV, 1, EXTENT) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, description, Description, VAL, BODescription, 0)

#define QS_DEF_BOCapacityUOM(X, C, I, M, D) \
  C(X, primary, NOPARENT, "code") \
  I(X, capacityProfilePV, 1, INVERSE, BOCapacityProfile, primary, capacityUOMP) \
  I(X, capacityResourceCostingDefaultPV, 0, INVERSE, BOCapacityResource, By_CapacityUOMCostingDefault, capacityUOMCostingDefaultP) \
  I(X, CapacityUOMConversionPV, 1, INVERSE, BOCapacityUOMConversion, primary, capacityUOMP) \
  I(X, primaryPV, 1, EXTENT) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, description, Description, VAL, BODescription, 0)

#define QS_DEF_BOTransportMode(X, C, I, M, D) \
  C(X, primary, NOPARENT, "code") \
  I(X, primaryPV, 1, EXTENT) \
  I(X, transportResourcePV, 0, INVERSE, BOTransportResource, By_TransportMode, transportModeP) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, description, Description, VAL, BODescription, 0)

#define QS_DEF_BOCapacityProfile(X, C, I, M, D) \
  C(X, primary, NOPARENT, "capacityResourceP", "capacityCategoryP", "capacityUOMP") \
  I(X, capacityPV, 1, INVERSE, BOCapacity, primary, capacityProfileP) \
  M(X, capacityCategoryP, CapacityCategoryP, LINK, BOCapacityCategory, 82) \
  M(X, capacityResourceP, CapacityResourceP, LINK, BOCapacityResource, 82) \
  M(X, capacityUOMP, CapacityUOMP, LINK, BOCapacityUOM, 82) \
  M(X, cost, Cost, VAL, BOPrice, 0)

#define QS_DEF_BOCapacityUOMConversion(X, C, I, M, D) \
  C(X, primary, NOPARENT, "capacityUOMP", "warehouseItemP") \
  M(X, capacityUOMP, CapacityUOMP, LINK, BOCapacityUOM, 82) \
  M(X, multiplier, Multiplier, VAL, BODouble, 2) \
  M(X, warehouseItemP, WarehouseItemP, LINK, BOWarehouseItem, 82)

// A capacity resource's code is unique within the warehouse it feeds.
#define QS_DEF_BOCapacityResource(X, C, I, M, D) \
  C(X, By_BucketType, NOPARENT, "bucketTypeP", "code") \
  C(X, By_CapacityUOMCostingDefault, NOPARENT, "capacityUOMCostingDefaultP", "code") \
  C(X, primary, NOPARENT, "toWarehouseP", "code") \
  I(X, capacityProfilePV, 1, INVERSE, BOCapacityProfile, primary, capacityResourceP) \
  I(X, capacityCategoryPV, 0, COMPUTED, BOCapacityCategory) \
  I(X, capacityUOMPV, 0, COMPUTED, BOCapacityUOM) \
  M(X, bucketTypeP, BucketTypeP, LINK, BOBucketType, 16) \
  M(X, capacityUOMCostingDefaultP, CapacityUOMCostingDefaultP, LINK, BOCapacityUOM, 16) \
  M(X, toWarehouseP, ToWarehouseP, LINK, BOWarehouse, 82)

#define QS_DEF_BOStorageResource(X, C, I, M, D) \
  C(X, defaultWarehouseP, NOPARENT, "defaultWarehouseP") \
  C(X, primary, PARENT) \
  I(X, warehouseItemPV, 0, INVERSE, BOWarehouseItem, By_Storage, storageResourceP) \
  M(X, defaultWarehouseP, DefaultWarehouseP, LINK, BOWarehouse, 16)

#define QS_DEF_BOTransportResource(X, C, I, M, D) \
  C(X, By_TransportMode, NOPARENT, "transportModeP", "code") \
  C(X, By_WarehouseFrom, NOPARENT, "fromWarehouseP", "code") \
  C(X, primary, PARENT, "fromWarehouseP", "transportModeP") \
  M(X, fromWarehouseP, FromWarehouseP, LINK, BOWarehouse, 82) \
  M(X, transportModeP, TransportModeP, LINK, BOTransportMode, 82)
