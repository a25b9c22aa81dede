// Capacities and capacity resources: the minimum-maximum check of a capacity, the constraint type
// that storage and transport resources always take (CT_Never), the costing default unit kept among
// the units of the resource's profiles, the warehouse checks of storage and transport resources,
// and the computed indexes of a capacity resource's categories and units.
//
// Triggers, in registration order:
//   "BOCapacity::SetValidate"                                           set (any member)            validate       after passing on
//   "BOCapacityResource::SetFireTrigger"                                set (any member)            fire-triggers  after passing on
//   "BOCapacityResource::SetCapacityUOMCostingDefaultPFireTrigger"      set capacityUOMCostingDefaultP fire-triggers after passing on
//   "BOCapacityResource::InsertOrRemoveCapacityProfileFireTrigger"      index capacityProfilePV     fire-triggers  after passing on
//   "BOStorageResource::SetValidate"                                    set (any member)            validate       after passing on
//   "BOTransportResource::SetValidate"                                  set (any member)            validate       after passing on
#include <new>
#include <unordered_set>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRIterator.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrCostingDefaultNotAProfileUnit = 20635;
constexpr long kErrStorageWarehouses = 20636;
constexpr long kErrTransportWarehouses = 20637;
constexpr long kErrCapacityBounds = 20639;

template <class X>
X* LiveObject(DBTransaction* trn, DBLObj* obj, MTClassI* cls) {
  X* x = qsAsClass<X>(obj, cls);
  return x && !x->IsDeleted(trn, false) ? x : nullptr;
}
BOCapacityResource* LiveCapacityResource(DBTransaction* trn, DBLObj* obj) {
  return LiveObject<BOCapacityResource>(trn, obj, qs_MetaInfo_.BOCapacityResourceP);
}

// The warehouses' codes as the parameters of an error on `resource`.
void RaiseWarehouseError(DBTransaction* trn, DBLObj* resource, long number, BOWarehouseI* first,
                         BOWarehouseI* second) {
  BRError error(trn, resource, number);
  error.AddParam(first->GetCode(trn));
  error.AddParam(second->GetCode(trn));
}

// Appends to `out` each profile's object read by `linkOf` once, in the order of its first profile.
template <class LinkOf>
void AppendProfileLinks(DBTransaction* trn, DBLObj* owner, DBVector* out, LinkOf linkOf) {
  auto* resource = qsAsClass<BOCapacityResource>(owner, qs_MetaInfo_.BOCapacityResourceP);
  if (!resource || !out) return;
  std::unordered_set<const DBLObj*> added;
  for (DBLObj* obj : qsEntries(trn, resource, qsBOCapacityResource_MetaInfo_.capacityProfilePV)) {
    DBLObj* linked = linkOf(static_cast<BOCapacityProfile*>(obj));
    if (linked && added.insert(linked).second) out->push_back(linked);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Capacities

void BOCapacity::InitTrigger(BRTriggerContainer* container) {
  container->Add(new (std::nothrow) BRTrigger<BOCapacity>(container->GetMetaP(), u"BOCapacity::SetValidate",
                                                          &SetValidate, BRTriggerBase::VALIDATE, true));
}

void BOCapacity::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOCapacity* capacity = LiveObject<BOCapacity>(trn, msg->objP, qs_MetaInfo_.BOCapacityP);
  if (!capacity) return;
  const double excess = capacity->GetMinCapacity(trn) - capacity->GetMaxCapacity(trn);
  if (excess >= RKDouble::thePrecision) BRError(trn, capacity, kErrCapacityBounds);
}

// ---------------------------------------------------------------------------------------------
// Capacity resources

void BOCapacityResource::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOCapacityResource>(meta, u"BOCapacityResource::SetFireTrigger",
                                                                  &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOCapacityResource>(
      meta, u"BOCapacityResource::SetCapacityUOMCostingDefaultPFireTrigger", &SetCapacityUOMCostingDefaultPFireTrigger,
      qsBOCapacityResource_MetaInfo_.capacityUOMCostingDefaultP, BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOCapacityResource>(
      meta, u"BOCapacityResource::InsertOrRemoveCapacityProfileFireTrigger", &InsertOrRemoveCapacityProfileFireTrigger,
      qsBOCapacityResource_MetaInfo_.capacityProfilePV, BRTriggerBase::FIRE_TRIGGERS));
}

// Storage and transport resources themselves (not their subclasses) are never constraints.
void BOCapacityResource::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOCapacityResource* resource = LiveCapacityResource(trn, msg->objP);
  if (!resource) return;
  const BOClassType kind = resource->GetClsType();
  if (kind != CT_BOStorageResource && kind != CT_BOTransportResource) return;
  if (resource->GetConstraintType(trn) != CT_Never) resource->SetConstraintType(trn, CT_Never);
}

void BOCapacityResource::SetCapacityUOMCostingDefaultPFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  if (BOCapacityResource* resource = LiveCapacityResource(msg->trnP, msg->objP))
    resource->ManageCostingDefault(msg->trnP);
}

void BOCapacityResource::InsertOrRemoveCapacityProfileFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  if (BOCapacityResource* resource = LiveCapacityResource(msg->trnP, msg->ownerP))
    resource->ManageCostingDefault(msg->trnP);
}

// The resource's profiles are few: they are walked in index order.
void BOCapacityResource::ManageCostingDefault(DBTransaction* trn) {
  if (HasErrors(trn)) return;
  BRIterator<BOCapacityProfile> it(trn, this, qsBOCapacityResource_MetaInfo_.capacityProfilePV);
  if (BOCapacityUOMI* unit = GetCapacityUOMCostingDefaultP(trn)) {
    while (it.FetchNext())
      if (it->GetCapacityUOMP(trn) == unit) return;
    BRError(trn, this, kErrCostingDefaultNotAProfileUnit, unit->GetCode(trn));
    return;
  }
  while (!GetCapacityUOMCostingDefaultP(trn) && it.FetchNext()) SetCapacityUOMCostingDefaultP(trn, it->GetCapacityUOMP(trn));
}

void BOCapacityResource::ComputecapacityCategoryPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*,
                                                   DBVector* out) {
  AppendProfileLinks(trn, owner, out, [trn](BOCapacityProfile* profile) { return profile->GetCapacityCategoryP(trn); });
}

void BOCapacityResource::ComputecapacityUOMPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  AppendProfileLinks(trn, owner, out, [trn](BOCapacityProfile* profile) { return profile->GetCapacityUOMP(trn); });
}

// ---------------------------------------------------------------------------------------------
// Storage and transport resources

void BOStorageResource::InitTrigger(BRTriggerContainer* container) {
  container->Add(new (std::nothrow) BRTrigger<BOStorageResource>(
      container->GetMetaP(), u"BOStorageResource::SetValidate", &SetValidate, BRTriggerBase::VALIDATE, true));
}

// A storage resource stores in its own to-warehouse.
void BOStorageResource::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* resource = LiveObject<BOStorageResource>(trn, msg->objP, qs_MetaInfo_.BOStorageResourceP);
  if (!resource) return;
  BOWarehouseI* defaultWarehouse = resource->GetDefaultWarehouseP(trn);
  BOWarehouseI* toWarehouse = resource->GetToWarehouseP(trn);
  if (defaultWarehouse && toWarehouse && defaultWarehouse != toWarehouse)
    RaiseWarehouseError(trn, resource, kErrStorageWarehouses, defaultWarehouse, toWarehouse);
}

void BOTransportResource::InitTrigger(BRTriggerContainer* container) {
  container->Add(new (std::nothrow) BRTrigger<BOTransportResource>(
      container->GetMetaP(), u"BOTransportResource::SetValidate", &SetValidate, BRTriggerBase::VALIDATE, true));
}

// A transport resource moves between two different warehouses.
void BOTransportResource::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* resource = LiveObject<BOTransportResource>(trn, msg->objP, qs_MetaInfo_.BOTransportResourceP);
  if (!resource) return;
  BOWarehouseI* fromWarehouse = resource->GetFromWarehouseP(trn);
  BOWarehouseI* toWarehouse = resource->GetToWarehouseP(trn);
  if (fromWarehouse && fromWarehouse == toWarehouse)
    RaiseWarehouseError(trn, resource, kErrTransportWarehouses, fromWarehouse, toWarehouse);
}
