#pragma once
// Capacities, capacity profiles, units and capacity resources: interface and business classes.
#include "classes/IBOResource.h"
#include "classes/tables/qsTablesCapacity.h"

QS_DECLARE_RECORD(BOCapacity, BO)
class VELMORA_API BOCapacityI : public BO {
  QS_INTERFACE(BOCapacity)
};
class VELMORA_API BOCapacity : public BOCapacityI {
  QS_BUSINESS(BOCapacity)
 public:
  // Trap "BOCapacity::SetValidate" (set of any member, validate): a minimum above the maximum by
  // the precision or more is error 20639.
  static void SetValidate(DBLObj_Traps_set* msg);
};
QS_PLAIN_CLASS(BOCapacityCategory, BO)
QS_PLAIN_CLASS(BOCapacityProfile, BO)
QS_PLAIN_CLASS(BOCapacityUOM, BO)
QS_PLAIN_CLASS(BOCapacityUOMConversion, BO)
QS_PLAIN_CLASS(BOTransportMode, BO)

QS_DECLARE_RECORD(BOCapacityResource, BOResource)
class VELMORA_API BOCapacityResourceI : public BOResource {
  QS_INTERFACE(BOCapacityResource)
};
class VELMORA_API BOCapacityResource : public BOCapacityResourceI {
  QS_BUSINESS(BOCapacityResource)
 public:
  // Keeps the costing default unit one of the profiles' units: a default that none of them has is
  // error 20635; without default, the first profile's unit becomes it. Nothing once the resource
  // has errors in the transaction.
  void ManageCostingDefault(DBTransaction* trn);

  // Trap "BOCapacityResource::SetFireTrigger" (set of any member, fire-triggers): storage and
  // transport resources are never constraints (CT_Never).
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  // Trap "BOCapacityResource::SetCapacityUOMCostingDefaultPFireTrigger" (set of
  // capacityUOMCostingDefaultP, fire-triggers): ManageCostingDefault.
  static void SetCapacityUOMCostingDefaultPFireTrigger(DBLObj_Traps_set* msg);
  // Trap "BOCapacityResource::InsertOrRemoveCapacityProfileFireTrigger" (index capacityProfilePV,
  // fire-triggers): ManageCostingDefault.
  static void InsertOrRemoveCapacityProfileFireTrigger(DBIndex_Traps_insertOrRemove* msg);
};

QS_DECLARE_RECORD(BOStorageResource, BOCapacityResource)
class VELMORA_API BOStorageResourceI : public BOCapacityResource {
  QS_INTERFACE(BOStorageResource)
};
class VELMORA_API BOStorageResource : public BOStorageResourceI {
  QS_BUSINESS(BOStorageResource)
 public:
  // Trap "BOStorageResource::SetValidate" (set of any member, validate): a default warehouse other
  // than the to-warehouse is error 20636.
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOTransportResource, BOCapacityResource)
class VELMORA_API BOTransportResourceI : public BOCapacityResource {
  QS_INTERFACE(BOTransportResource)
};
class VELMORA_API BOTransportResource : public BOTransportResourceI {
  QS_BUSINESS(BOTransportResource)
 public:
  // Trap "BOTransportResource::SetValidate" (set of any member, validate): a from-warehouse that is
  // the to-warehouse is error 20637.
  static void SetValidate(DBLObj_Traps_set* msg);
};
