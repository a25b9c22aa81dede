// Constraints, operation costs and warehouses: the combined setter of a constraint and the site it
// belongs to; the creator of operation costs and the date each one ends (where the site's next one
// starts); the creator of warehouses, their deletability test and their transport and storage
// resources. No class here registers a trigger.
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRIterator.h"

// ---------------------------------------------------------------------------------------------
// Constraints

void BOConstraint::SetConstraintMembers(DBTransaction* trn, const RKString& code, const RKString& description,
                                        BOConstraintType type, std::int32_t timeFence) {
  SetCode(trn, code);
  SetDescription(trn, description);
  SetConstraintType(trn, type);
  SetConstraintTimeFence(trn, timeFence);
}

// A warehouse item's site is its warehouse's, a production resource's its own; another capacity
// resource belongs to the site of the warehouse it feeds. Every other constraint has none.
void BOConstraint::GetValueparentSiteP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  DBLObj* site = nullptr;
  if (auto* item = qsAsClass<BOWarehouseItem>(obj, qs_MetaInfo_.BOWarehouseItemP)) {
    site = item->GetSiteP(trn);
  } else if (auto* production = qsAsClass<BOProductionResource>(obj, qs_MetaInfo_.BOProductionResourceP)) {
    site = production->GetSiteP(trn);
  } else if (auto* capacity = qsAsClass<BOCapacityResource>(obj, qs_MetaInfo_.BOCapacityResourceP)) {
    BOWarehouseI* warehouse = capacity->GetToWarehouseP(trn);
    site = warehouse ? warehouse->GetSiteP(trn) : nullptr;
  }
  *static_cast<DBLObj**>(value) = site;
}

// ---------------------------------------------------------------------------------------------
// Operation costs

void BOOperationCost::InitTrigger(BRTriggerContainer*) {}

BOOperationCost* BOOperationCost::AddOperationCost(DBTransaction* trn, const RKDateTime& startDate,
                                                   const RKDouble& dailyCost, BOSite* site) {
  auto* cost = qsAsClass<BOOperationCost>(DBLObj::Add(trn, qs_MetaInfo_.BOOperationCostP), qs_MetaInfo_.BOOperationCostP);
  if (!cost) return nullptr;
  cost->SetStartDate(trn, startDate);
  cost->SetDailyCost(trn, dailyCost);
  cost->SetSiteP(trn, site);
  return cost;
}

// The start of the site's next cost; the maximum date for the last one and for a cost without
// site. The site's costs are ordered by start date: the cost's own entry is found by its key, and
// the next one read from there.
void BOOperationCost::GetValueendDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* end = static_cast<RKDateTime*>(value);
  *end = RKDateTime::maximum;
  auto* cost = qsAsClass<BOOperationCost>(obj, qs_MetaInfo_.BOOperationCostP);
  BOSiteI* site = cost ? cost->GetSiteP(trn) : nullptr;
  if (!site) return;
  const RKDateTime start = cost->GetStartDate(trn);
  BRIterator<BOOperationCost> it(trn, site, qsBOSite_MetaInfo_.operationCostPV);
  // The lookup leaves the walk before the first cost not starting earlier: this one, when found.
  if (it.Find(&start)) it.FetchNext();
  if (it.FetchNext()) *end = it->GetStartDate(trn);
}

// ---------------------------------------------------------------------------------------------
// Warehouses

BOWarehouse* BOWarehouse::AddWarehouse(DBTransaction* trn, const RKString& code, const RKString& description,
                                       BOSite* site) {
  auto* warehouse = qsAsClass<BOWarehouse>(DBLObj::Add(trn, qs_MetaInfo_.BOWarehouseP), qs_MetaInfo_.BOWarehouseP);
  if (!warehouse) return nullptr;
  warehouse->SetCode(trn, code);
  warehouse->SetDescription(trn, description);
  warehouse->SetSiteP(trn, site);
  return warehouse;
}

bool BOWarehouse::CanBeDelete(DBTransaction* trn) {
  return trn->GetIndexCount(this, qsBOWarehouse_MetaInfo_.warehouseItemPV) < 1;
}

namespace {
// The capacity resources attached to the warehouse whose class is exactly `type`, in index order.
void CollectResourcesOfClass(DBTransaction* trn, DBLObj* owner, BOClassType type, DBVector* out) {
  auto* warehouse = qsAsClass<BOWarehouse>(owner, qs_MetaInfo_.BOWarehouseP);
  if (warehouse) qsAppendEntriesOfClassNo(trn, warehouse, qsBOWarehouse_MetaInfo_.toCapacityResourcePV, type, out);
}
}  // namespace

void BOWarehouse::ComputetransportResourcePV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  CollectResourcesOfClass(trn, owner, CT_BOTransportResource, out);
}
void BOWarehouse::ComputestorageResourcePV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  CollectResourcesOfClass(trn, owner, CT_BOStorageResource, out);
}
