// Walks of the supply network around a warehouse item: its predecessors (through bills of material,
// distribution, use-up chains, family and project copies) and its successors, and the clean-up of its
// transactions' target dates and its recommendations.
//
// Each walk looks one step away from the item and no further, so a network with cycles ends in time
// bounded by the item's own indexes and its neighbours'.
#include <vector>

#include "classes/DBIteratorE.h"
#include "classes/qsInterfaces.h"
#include "rules/BRSupplyNetwork.h"

namespace {

DBTransaction* Raw(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }

// The objects of class XI (slot `Slot`, subclasses included) that `index` holds for `owner`, in
// index order.
template <class XI, int Slot>
std::vector<XI*> Entries(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index) {
  // The iterator is bound to `obj`, which holds the current entry after each fetch. Handing back a
  // finished list means that callers can change objects in their loops without an open iterator on
  // the index. A null owner or index, or a failed Construct, gives an empty list.
  std::vector<XI*> out;
  XI* obj = nullptr;
  DBIteratorE<XI, qsClassIdOfSlot(Slot)> it(obj);
  if (!owner || !index || !it.Construct(trn, owner, index)) return out;
  while (it.FetchNext())
    if (obj) out.push_back(obj);
  return out;
}

// The first such object, or null.
template <class XI, int Slot>
XI* First(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index) {
  XI* obj = nullptr;
  DBIteratorE<XI, qsClassIdOfSlot(Slot)> it(obj);
  if (!owner || !index || !it.Construct(trn, owner, index)) return nullptr;
  return it.FetchNext() ? obj : nullptr;
}

// The object as XI when it is of that class (slot `Slot`) or a subclass, else null.
template <class XI, int Slot>
XI* As(const DBLObj* obj) {
  if (!obj) return nullptr;
  // The query does the class test, subclasses included. The smart pointer ends with this function,
  // so the caller gets a borrowed pointer that is good only as long as the object itself lives.
  RKSmartPtr<RKObjectI> found = const_cast<DBLObj*>(obj)->QueryInterface(qsClassIdOfSlot(Slot));
  return found ? static_cast<XI*>(static_cast<DBLObj*>(static_cast<DBLObjI*>(found.GetPtr()))) : nullptr;
}

using BOMItems = std::vector<BOBOMItemI*>;
BOMItems BOMItemsOf(DBTransactionI* trn, const BOWarehouseItemI* item) {
  return Entries<BOBOMItemI, qsSlot_BOBOMItem>(trn, item, qsBOWarehouseItem_MetaInfo_.BOMItemPV);
}
BOStandardBOMItemI* Standard(BOBOMItemI* item) { return As<BOStandardBOMItemI, qsSlot_BOStandardBOMItem>(item); }

// Null when the item has no process step or the step no process; callers must expect both.
BOSourcingProcessI* ProcessOf(DBTransactionI* trn, BOStandardBOMItemI* item) {
  BOProcessStepI* step = item->GetProcessStepP(trn);
  return step ? step->GetSourcingProcessP(trn) : nullptr;
}

std::vector<BOSourcingProcessI*> ProcessesOf(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index) {
  return Entries<BOSourcingProcessI, qsSlot_BOSourcingProcess>(trn, owner, index);
}

BOPlanningWarehouseItemGroupI* PlanningGroupOf(DBTransactionI* trn, const BOWarehouseItemI* item) {
  return const_cast<BOWarehouseItemI*>(item)->GetCalculatedPlanningWarehouseItemGroupP(trn);
}

// Drops null, so the walks can pass a lookup's result straight in. It does not look for
// duplicates: an item reached in two ways stands in the list twice.
void Append(std::vector<BOWarehouseItemI*>& items, BOWarehouseItemI* item) {
  if (item) items.push_back(item);
}

}  // namespace

// Counts only processes attached to the item itself, not those of its planning group. The
// transaction must not be null, as it is used unchecked.
bool BOWarehouseItemI::HasProcess(DBTransactionI* trn) const {
  return Raw(trn)->GetIndexCount(this, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV) > 0;
}

// False has a narrow meaning: the item has a planning group, and neither of them has a process. An
// item with no process and no group answers true. Generic distribution is followed, in both
// directions, only on false.
bool BOWarehouseItemI::PlanningWIGHasProcess(DBTransactionI* trn) const {
  if (HasProcess(trn)) return true;
  BOPlanningWarehouseItemGroupI* group = PlanningGroupOf(trn, this);
  if (!group) return true;
  return Raw(trn)->GetIndexCount(group, qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV) > 0;
}

// Appends to `links` without clearing it and reports whether this call added something, so several
// walks can share one list. For each bill of material item of this warehouse item it goes up to
// the sourcing process and links the warehouse items attached there.
bool BOWarehouseItemI::PredWarehouseItemBOMItem(RKSmartPtr<DBTransactionI> trn,
                                                std::vector<BRBOWarehouseItemIPredLink>& links,
                                                bool skipProduction) const {
  const std::size_t before = links.size();
  for (BOBOMItemI* bomItem : BOMItemsOf(trn, this)) {
    BOStandardBOMItemI* item = Standard(bomItem);
    // An item that has a predecessor in a use-up chain is left out here; PredWarehouseItem links
    // it to that predecessor as PLT_UseUp instead.
    if (!item || item->GetStandardBOMItemPredP(trn)) continue;
    const bool production = item->GetQualifierType(trn) == QT_Production;
    if (skipProduction && production) continue;
    BOSourcingProcessI* process = ProcessOf(trn, item);
    if (!process) continue;
    // Each qualifier other than QT_Production counts as consumption, and `skipProduction` has no
    // effect on those.
    const BOPredecessorLinkType type = production ? PLT_Production : PLT_Consumption;
    for (BOWarehouseItemI* neighbour : Entries<BOWarehouseItemI, qsSlot_BOWarehouseItem>(
             trn, process, qsBOSourcingProcess_MetaInfo_.warehouseItemPV))
      links.emplace_back(type, neighbour, process, item);
    // A group attached to the process stands for its first member, when that one has no process of
    // its own.
    for (BOPlanningWarehouseItemGroupI* group : Entries<BOPlanningWarehouseItemGroupI, qsSlot_BOPlanningWarehouseItemGroup>(
             trn, process, qsBOSourcingProcess_MetaInfo_.planningWarehouseItemGroupPV)) {
      // Only the first member is looked at. In a group of A and B where A has a process of its
      // own, no link is added, even if B has none.
      BOWarehouseItemI* first =
          First<BOWarehouseItemI, qsSlot_BOWarehouseItem>(trn, group, qsBOWarehouseItemGroup_MetaInfo_.warehouseItemPV);
      if (first && !first->HasProcess(trn)) links.emplace_back(type, first, process, item);
    }
  }
  return links.size() > before;
}

// Follows the distribution processes that this item's warehouse supplies and looks for the item of
// the same code at the receiving end. Without a warehouse there is nothing to follow.
bool BOWarehouseItemI::PredWarehouseItemDistribution(RKSmartPtr<DBTransactionI> trn,
                                                     std::vector<BRBOWarehouseItemIPredLink>& links) const {
  const std::size_t before = links.size();
  BOWarehouseI* warehouse = GetWarehouseP(trn);
  if (!warehouse) return false;
  for (BODistributionProcessI* process : Entries<BODistributionProcessI, qsSlot_BODistributionProcess>(
           trn, warehouse, qsBOWarehouse_MetaInfo_.supplyingDistributionProcessPV)) {
    RKString code = GetCode(trn);
    // A specific process finds its receiving item itself, and the link holds whatever other
    // processes that item has. A generic one is matched by code in the receiving warehouse and
    // gives way as soon as PlanningWIGHasProcess is true for the item found there.
    if (!process->GetIsGeneric(trn)) {
      if (BOWarehouseItemI* receiving = process->FindReceivingWarehouseItemP(trn, code))
        links.emplace_back(PLT_SpecificDistribution, receiving, process, nullptr);
      continue;
    }
    BOWarehouseI* receivingWarehouse = process->GetWarehouseReceivingP(trn);
    BOWarehouseItemI* receiving = receivingWarehouse ? receivingWarehouse->FindWarehouseItemP(trn, code) : nullptr;
    if (receiving && !receiving->PlanningWIGHasProcess(trn))
      links.emplace_back(PLT_GenericDistribution, receiving, process, nullptr);
  }
  return links.size() > before;
}

// Links come in a fixed order: bills of material, distribution, use-up, family, project copies.
// The same neighbour may appear under several link types. The process is null in family and
// project links, and in a use-up link when the predecessor has no process, so readers of a link
// must check it.
bool BOWarehouseItemI::PredWarehouseItem(RKSmartPtr<DBTransactionI> trn,
                                         std::vector<BRBOWarehouseItemIPredLink>& links) const {
  const std::size_t before = links.size();
  PredWarehouseItemBOMItem(trn, links, false);
  PredWarehouseItemDistribution(trn, links);
  for (BOBOMItemI* bomItem : BOMItemsOf(trn, this)) {
    BOStandardBOMItemI* item = Standard(bomItem);
    BOStandardBOMItemI* predecessor = item ? item->GetStandardBOMItemPredP(trn) : nullptr;
    if (!predecessor) continue;
    if (BOWarehouseItemI* used = predecessor->GetWarehouseItemP(trn))
      links.emplace_back(PLT_UseUp, used, ProcessOf(trn, predecessor), predecessor);
  }
  if (const auto* family = As<BOWarehouseItemFamilyI, qsSlot_BOWarehouseItemFamily>(this))
    for (BOWarehouseSKUItemI* sku : Entries<BOWarehouseSKUItemI, qsSlot_BOWarehouseSKUItem>(
             trn, family, qsBOWarehouseItemFamily_MetaInfo_.warehouseSKUItemPV))
      links.emplace_back(PLT_Familly, sku, nullptr, nullptr);
  for (BOProjectWarehouseSKUItemI* project : Entries<BOProjectWarehouseSKUItemI, qsSlot_BOProjectWarehouseSKUItem>(
           trn, this, qsBOWarehouseItem_MetaInfo_.derivedProjectWarehouseSKUItemPV))
    links.emplace_back(PLT_DerivedFrom, project, nullptr, nullptr);
  return links.size() > before;
}

// The processes do the work: each adds the items it needs for this one, which is passed along as
// `self`. The planning group's processes are asked only when the item has none of its own, so the
// two sources are never mixed.
bool BOWarehouseItemI::SuccWarehouseItemBOMItem(RKSmartPtr<DBTransactionI> trn, std::vector<BOWarehouseItemI*>& items,
                                                bool productionOnly) const {
  const std::size_t before = items.size();
  auto* self = const_cast<BOWarehouseItemI*>(this);
  for (BOSourcingProcessI* process : ProcessesOf(trn, this, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV))
    process->SuccWarehouseItemBOMItem(trn, items, self, productionOnly);
  if (!HasProcess(trn))
    if (BOPlanningWarehouseItemGroupI* group = PlanningGroupOf(trn, this))
      for (BOSourcingProcessI* process :
           ProcessesOf(trn, group, qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV))
        process->SuccWarehouseItemBOMItem(trn, items, self, productionOnly);
  return items.size() > before;
}

bool BOWarehouseItemI::SuccWarehouseItemDistribution(RKSmartPtr<DBTransactionI> trn,
                                                     std::vector<BOWarehouseItemI*>& items) const {
  const std::size_t before = items.size();
  RKString code = GetCode(trn);
  // FindSourceWarehouseItemP may find nothing, and Append then drops the null.
  for (BOSourcingProcessI* process : ProcessesOf(trn, this, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV))
    Append(items, process->FindSourceWarehouseItemP(trn, code));
  // A process of its own ends the search, even when it led to no source item.
  if (HasProcess(trn)) return items.size() > before;
  BOWarehouseI* warehouse = GetWarehouseP(trn);
  if (BOPlanningWarehouseItemGroupI* group = PlanningGroupOf(trn, this); group && warehouse)
    for (BOSourcingProcessI* process :
         ProcessesOf(trn, group, qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV)) {
      // A group's processes need not deliver to this item's warehouse, so only distributions that
      // are received there count.
      auto* distribution = As<BODistributionProcessI, qsSlot_BODistributionProcess>(process);
      if (distribution && distribution->GetWarehouseReceivingP(trn) == warehouse)
        Append(items, distribution->FindSourceWarehouseItemP(trn, code));
    }
  // Reached without an own process, so this holds only for a group that has no process either. The
  // loop above then found nothing, and the warehouse's receiving distributions are the last
  // resort.
  if (warehouse && !PlanningWIGHasProcess(trn))
    for (BODistributionProcessI* process : Entries<BODistributionProcessI, qsSlot_BODistributionProcess>(
             trn, warehouse, qsBOWarehouse_MetaInfo_.receivingDistributionProcessPV))
      Append(items, process->FindSourceWarehouseItemP(trn, code));
  return items.size() > before;
}

// The counterpart of PredWarehouseItem: use-up chains are followed to the successor, a SKU leads
// to its family and a project copy to the item it derives from. A new kind of link has to be added
// to both walks to keep them in step.
bool BOWarehouseItemI::SuccWarehouseItem(RKSmartPtr<DBTransactionI> trn, std::vector<BOWarehouseItemI*>& items) const {
  const std::size_t before = items.size();
  SuccWarehouseItemBOMItem(trn, items, false);
  SuccWarehouseItemDistribution(trn, items);
  for (BOBOMItemI* bomItem : BOMItemsOf(trn, this)) {
    BOStandardBOMItemI* item = Standard(bomItem);
    BOStandardBOMItemI* successor = item ? item->GetStandardBOMItemSuccP(trn) : nullptr;
    if (successor) Append(items, successor->GetWarehouseItemP(trn));
  }
  if (const auto* sku = As<BOWarehouseSKUItemI, qsSlot_BOWarehouseSKUItem>(this))
    Append(items, sku->GetWarehouseItemFamilyP(trn));
  if (const auto* project = As<BOProjectWarehouseSKUItemI, qsSlot_BOProjectWarehouseSKUItem>(this))
    Append(items, project->GetDerivedFromWarehouseItemP(trn));
  return items.size() > before;
}

// Sets each target date to the minimum, the value that stands for no date. The transactions are
// collected before the first one is changed.
void BOWarehouseItemI::ResetAllTargetDate(DBTransactionI* trn) {
  for (BOTransactionI* transaction :
       Entries<BOTransactionI, qsSlot_BOTransaction>(trn, this, qsBOWarehouseItem_MetaInfo_.transactionPV))
    transaction->SetTargetDate(trn, RKDateTime::minimum);
}

namespace {

// Walks the item's recommendations from the last to the first and deletes those `doomed` picks.
template <class Pick>
void DeleteRecommendations(DBTransactionI* trn, BOWarehouseItemI* item, Pick doomed) {
  BORecommendationI* rcm = nullptr;
  DBIteratorE<BORecommendationI, qsClassIdOfSlot(qsSlot_BORecommendation)> it(rcm);
  if (!it.Construct(trn, item, qsBOWarehouseItem_MetaInfo_.recommendationPV)) return;
  // Places the iterator behind the last entry, so that the first PreviousFetch yields the last
  // recommendation. Unlike Entries, this walk deletes while the iterator is open, and a null entry
  // ends it instead of being passed over.
  it.Goto(0, DBIteratorI::REVERSE, DBIteratorI::ABSOL);
  while (it.PreviousFetch() && rcm)
    if (doomed(rcm)) rcm->Delete(trn);
}

}  // namespace

// With `alsoAccepted` false, recommendations in status RS_AutomaticallyAccepted stay and those in
// any other status go; with true, all go.
void BOWarehouseItemI::DeleteAllRecommendation(DBTransactionI* trn, bool alsoAccepted) {
  DeleteRecommendations(trn, this, [&](BORecommendationI* rcm) {
    return alsoAccepted || rcm->GetStatus(trn) != RS_AutomaticallyAccepted;
  });
}

// Picks by class alone, subclasses included. The status is not asked, so automatically accepted
// date changes go too.
void BOWarehouseItemI::DeleteAllDateChangeRecommendation(DBTransactionI* trn) {
  DeleteRecommendations(trn, this, [](BORecommendationI* rcm) {
    return As<BODateChangeRcmI, qsSlot_BODateChangeRcm>(rcm) != nullptr;
  });
}
