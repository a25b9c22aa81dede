// The sourcing processes that can supply a warehouse item, in the order the planners take them: its
// default first, then its own assigned processes; without any, its planning group's (default first);
// without those either, the generic distribution processes into its warehouse. The valid list is the
// available one less the processes the item excludes; the default supply method follows the kind of
// the first available process.
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRIterator.h"

namespace {

// Gathers the processes of one source (the item's or its planning group's): the source's default
// when valid for the item, then every other valid process of its list, in index order. The default
// is passed over in the list, so that each process comes once.
void AddDefaultThenListed(DBTransaction* trn, BOWarehouseItem* item, BOSourcingProcessI* defaultProcess,
                          const DBLObj* owner, MTIndexI* index, DBVector& out) {
  auto* chosen = static_cast<BOSourcingProcess*>(defaultProcess);
  if (chosen && chosen->IsValidForWarehouseItem(trn, item)) out.push_back(chosen);
  BRIterator<BOSourcingProcess> it(trn, owner, index);
  while (it.FetchNext())
    if (it.GetPtr() != chosen && it->IsValidForWarehouseItem(trn, item)) out.push_back(it.GetPtr());
}

// The generic distribution processes into the warehouse, from the last of its receiving index
// backwards up to the first that is not generic, those valid for the item.
void AddGenericReceiving(DBTransaction* trn, BOWarehouseItem* item, BOWarehouseI* warehouse, DBVector& out) {
  BRIterator<BODistributionProcess> it(trn, warehouse, qsBOWarehouse_MetaInfo_.receivingDistributionProcessPV);
  it.GotoLast();
  while (it.PreviousFetch()) {
    if (!it->GetIsGeneric(trn)) break;
    if (it->IsValidForWarehouseItem(trn, item)) out.push_back(it.GetPtr());
  }
}

// The available processes of the item, in order.
void FillAvailable(DBTransaction* trn, BOWarehouseItem* item, DBVector& out) {
  AddDefaultThenListed(trn, item, item->GetDefaultSourcingProcessP(trn), item,
                       qsBOWarehouseItem_MetaInfo_.sourcingProcessPV, out);
  // A project item is supplied by its own processes only.
  if (qsIsOfClass(item, qs_MetaInfo_.BOProjectWarehouseSKUItemP)) return;
  if (out.empty())
    if (BOPlanningWarehouseItemGroup* group = item->GetCalculatedPlanningWarehouseItemGroupP(trn))
      AddDefaultThenListed(trn, item, group->GetDefaultSourcingProcessP(trn), group,
                           qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV, out);
  if (out.empty())
    if (BOWarehouseI* warehouse = item->GetWarehouseP(trn)) AddGenericReceiving(trn, item, warehouse, out);
}

BOWarehouseItem* AsWarehouseItem(DBLObj* obj) {
  return qsAsClass<BOWarehouseItem>(obj, qs_MetaInfo_.BOWarehouseItemP);
}

}  // namespace

void BOWarehouseItem::ComputeavailableSourcingProcessPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*,
                                                        DBVector* out) {
  if (BOWarehouseItem* item = AsWarehouseItem(owner); item && out) FillAvailable(trn, item, *out);
}

// The available processes less those the item excludes (each looked up by its id), in order.
void BOWarehouseItem::ComputevalidSourcingProcessPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*,
                                                    DBVector* out) {
  BOWarehouseItem* item = AsWarehouseItem(owner);
  if (!item || !out) return;
  DBVector available;
  FillAvailable(trn, item, available);
  MTIndexI* excluded = qsBOWarehouseItem_MetaInfo_.excludedSourcingProcessPV;
  for (DBLObj* process : available) {
    const std::uint32_t id = process->GetObjectID();
    if (!DBIndex::Find(trn, item, excluded, &id)) out->push_back(process);
  }
}

// Manufacturing or purchasing when the first available process is of that kind; distribution
// otherwise, and when there is none.
void BOWarehouseItem::GetValuedefaultSupplyMethod(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOWarehouseItem* item = AsWarehouseItem(obj);
  if (!item) return;
  DBVector available;
  FillAvailable(trn, item, available);
  BOSupplyType method = ST_Distribution;
  if (!available.empty()) {
    const int cls = available.front()->GetClass()->GetNo();
    if (cls == CT_BOManufacturingProcess) method = ST_Manufacturing;
    else if (cls == CT_BOPurchasingProcess) method = ST_Purchasing;
  }
  *static_cast<std::int32_t*>(value) = method;
}
