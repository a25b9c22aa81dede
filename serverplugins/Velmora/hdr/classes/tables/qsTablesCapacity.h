/*
 * Each macro lists one class's key orders, indexes, members and defaults as rows and yields
 * nothing until it is expanded with macros for C, I, M and D. Resources lead to profiles, and
 * profiles to capacities per bucket period. An INVERSE index finds its entries through the link in
 * its last column and sorts them by the named order of the entry class, so renaming a link or an
 * order touches both classes.
 */
#pragma once
// Tables of capacities, capacity profiles, units and capacity resources (row kinds: qsTablesRoot.h).

#define QS_DEF_BOCapacity(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "capacityProfileP", "bucketPeriodP") \
  M(Self, bucketPeriodP, BucketPeriodP, LINK, BOBucketPeriod, 82) \
  M(Self, capacityProfileP, CapacityProfileP, LINK, BOCapacityProfile, 82) \
  M(Self, maxCapacity, MaxCapacity, VAL, BODouble, 0) \
  M(Self, minCapacity, MinCapacity, VAL, BODouble, 0)

// Entries of one category share the second primary key of a profile, so capacityProfilePV runs by
// resource, then unit, and admits one profile per such pair.
#define QS_DEF_BOCapacityCategory(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "code") \
  I(Self, capacityProfilePV, 1, INVERSE, BOCapacityProfile, primary, capacityCategoryP) \
  I(Self, primaryPV, 1, EXTENT) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0)

// capacityResourceCostingDefaultPV is not unique because a resource's code is unique only within
// its warehouse: R1 in two warehouses gives the same (unit, code) key twice.
#define QS_DEF_BOCapacityUOM(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "code") \
  I(Self, capacityProfilePV, 1, INVERSE, BOCapacityProfile, primary, capacityUOMP) \
  I(Self, capacityResourceCostingDefaultPV, 0, INVERSE, BOCapacityResource, By_CapacityUOMCostingDefault, capacityUOMCostingDefaultP) \
  I(Self, CapacityUOMConversionPV, 1, INVERSE, BOCapacityUOMConversion, primary, capacityUOMP) \
  I(Self, primaryPV, 1, EXTENT) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0)

// By_TransportMode compares mode and code without the warehouse, so transportResourcePV has to
// admit equal keys.
#define QS_DEF_BOTransportMode(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "code") \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, transportResourcePV, 0, INVERSE, BOTransportResource, By_TransportMode, transportModeP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0)

// A resource can hold profiles (A, U1) and (A, U2) for category A, but not a second (A, U1).
#define QS_DEF_BOCapacityProfile(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "capacityResourceP", "capacityCategoryP", "capacityUOMP") \
  I(Self, capacityPV, 1, INVERSE, BOCapacity, primary, capacityProfileP) \
  M(Self, capacityCategoryP, CapacityCategoryP, LINK, BOCapacityCategory, 82) \
  M(Self, capacityResourceP, CapacityResourceP, LINK, BOCapacityResource, 82) \
  M(Self, capacityUOMP, CapacityUOMP, LINK, BOCapacityUOM, 82) \
  M(Self, cost, Cost, VAL, BOPrice, 0)

// The pair is the key, so a unit has one multiplier per warehouse item; both ends list it through
// this primary.
#define QS_DEF_BOCapacityUOMConversion(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "capacityUOMP", "warehouseItemP") \
  M(Self, capacityUOMP, CapacityUOMP, LINK, BOCapacityUOM, 82) \
  M(Self, multiplier, Multiplier, VAL, BODouble, 2) \
  M(Self, warehouseItemP, WarehouseItemP, LINK, BOWarehouseItem, 82)

// A capacity resource's code is unique within the warehouse it feeds.
#define QS_DEF_BOCapacityResource(Self, C, I, M, D) \
  C(Self, By_BucketType, NOPARENT, "bucketTypeP", "code") \
  C(Self, By_CapacityUOMCostingDefault, NOPARENT, "capacityUOMCostingDefaultP", "code") \
  C(Self, primary, NOPARENT, "toWarehouseP", "code") \
  I(Self, capacityProfilePV, 1, INVERSE, BOCapacityProfile, primary, capacityResourceP) \
  I(Self, capacityCategoryPV, 0, COMPUTED, BOCapacityCategory) \
  I(Self, capacityUOMPV, 0, COMPUTED, BOCapacityUOM) \
  M(Self, bucketTypeP, BucketTypeP, LINK, BOBucketType, 16) \
  M(Self, capacityUOMCostingDefaultP, CapacityUOMCostingDefaultP, LINK, BOCapacityUOM, 16) \
  M(Self, toWarehouseP, ToWarehouseP, LINK, BOWarehouse, 82)

// The defaultWarehouseP order has no second key, so resources sharing a default warehouse compare
// equal in it.
#define QS_DEF_BOStorageResource(Self, C, I, M, D) \
  C(Self, defaultWarehouseP, NOPARENT, "defaultWarehouseP") \
  C(Self, primary, PARENT) \
  I(Self, warehouseItemPV, 0, INVERSE, BOWarehouseItem, By_Storage, storageResourceP) \
  M(Self, defaultWarehouseP, DefaultWarehouseP, LINK, BOWarehouse, 16)

// PARENT puts the inherited primary keys first; source warehouse and mode only separate entries
// that tie on those.
#define QS_DEF_BOTransportResource(Self, C, I, M, D) \
  C(Self, By_TransportMode, NOPARENT, "transportModeP", "code") \
  C(Self, By_WarehouseFrom, NOPARENT, "fromWarehouseP", "code") \
  C(Self, primary, PARENT, "fromWarehouseP", "transportModeP") \
  M(Self, fromWarehouseP, FromWarehouseP, LINK, BOWarehouse, 82) \
  M(Self, transportModeP, TransportModeP, LINK, BOTransportMode, 82)
