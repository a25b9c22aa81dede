// Bills of material: the quantity rule of every BOM item, the effectivity window and use-up chain of
// standard items, their checks against the manufacturing process of their step, the specialized
// copies that orders out of sync keep when a standard item goes, and the specialized items that go
// with their last transaction.
//
// Triggers, in registration order (name; operation; phase; scope):
//   "BOBOMItem::SetValidate"; set of any member; validate; BOBOMItem and subclasses
//   "BOStandardBOMItem::DeleteNow"; delete; now, before passing on; BOStandardBOMItem and subclasses
//   "BOStandardBOMItem::SetValidate"; set of any member; validate; BOStandardBOMItem and subclasses
//   "BOStandardBOMItem::SetFireTrigger"; set of any member; fire-triggers; BOStandardBOMItem and
//     subclasses
//   "BOSpecializedBOMItem::InsertOrRemoveTransactionFireTrigger"; index SOStepDemandTransactionPV;
//     fire-triggers
//   "BOSpecializedBOMItem::InsertOrRemoveTransactionFireTrigger"; index SOStepSupplyTransactionPV;
//     fire-triggers
#include <new>
#include <unordered_set>
#include <vector>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "../../classes/qsTransactionHandOver.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/sourcing/BREffectiveWindow.h"

namespace {

enum : long {
  kErrOtherSite = 20710,
  kErrConsumesWhatItSupplies = 20711,
  kErrNoQuantity = 20713,
  kErrUseUpLoops = 20740,
  kErrUseUpOtherProcess = 20741,
};

BOBOMItem* AsBOMItem(DBLObj* obj) { return qsAsClass<BOBOMItem>(obj, qs_MetaInfo_.BOBOMItemP); }
BOStandardBOMItem* AsStandard(DBLObj* obj) {
  return qsAsClass<BOStandardBOMItem>(obj, qs_MetaInfo_.BOStandardBOMItemP);
}
BOStandardBOMItem* Standard(BOStandardBOMItemI* item) { return static_cast<BOStandardBOMItem*>(item); }

// The item and the items it uses up, from the item on, each once: the walk stops at the first item
// without predecessor or at an item already met. `looped` tells which of the two ended it.
std::vector<BOStandardBOMItem*> UseUpChain(DBTransaction* trn, BOStandardBOMItem* item, bool& looped) {
  std::vector<BOStandardBOMItem*> chain;
  std::unordered_set<const BOStandardBOMItem*> met;
  looped = false;
  for (BOStandardBOMItem* at = item; at; at = Standard(at->GetStandardBOMItemPredP(trn))) {
    if (!met.insert(at).second) {
      looped = true;
      break;
    }
    chain.push_back(at);
  }
  return chain;
}

// Whether the date lies in the item's own window: from its effectivity date on, and before its
// expiry date when it has one.
bool InWindow(DBTransaction* trn, BOStandardBOMItem* item, const RKDateTime& date) {
  if (date < item->GetEffectivityDate(trn)) return false;
  const RKDateTime expiry = item->GetExpiryDate(trn);
  return date < expiry || expiry == RKDateTime::minimum;
}

// Each order-step transaction of the index (of class Transaction) whose order is out of sync with
// its sourcing process gets a specialized copy of the item of its own.
template <class Transaction>
void GiveCopiesOutOfSync(DBTransaction* trn, BOStandardBOMItem* item, MTIndexI* index) {
  for (DBLObj* obj : qsEntries(trn, item, index)) {
    auto* transaction = static_cast<Transaction*>(obj);
    BOSupplyOrder* order = transaction->GetSupplyOrderP(trn);
    if (order && !order->IsInSyncWithSourcingProcess(trn)) transaction->SetBOMItemP(trn, item->CreateBOMItem(trn));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Trigger registrations

void BOBOMItem::InitTrigger(BRTriggerContainer* container) {
  container->Add(new (std::nothrow) BRTrigger<BOBOMItem>(container->GetMetaP(), u"BOBOMItem::SetValidate",
                                                         &BOBOMItem::SetValidate, BRTriggerBase::VALIDATE, true));
}

void BOStandardBOMItem::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOStandardBOMItem>(meta, u"BOStandardBOMItem::DeleteNow",
                                                                 &DeleteNow, BRTriggerBase::NOW, true));
  container->Add(new (std::nothrow) BRTrigger<BOStandardBOMItem>(
      meta, u"BOStandardBOMItem::SetValidate", &BOStandardBOMItem::SetValidate, BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOStandardBOMItem>(
      meta, u"BOStandardBOMItem::SetFireTrigger", &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
}

void BOSpecializedBOMItem::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  for (MTIndexI* index :
       {qsBOBOMItem_MetaInfo_.SOStepDemandTransactionPV, qsBOBOMItem_MetaInfo_.SOStepSupplyTransactionPV})
    container->Add(new (std::nothrow) BRTrigger<BOSpecializedBOMItem>(
        meta, u"BOSpecializedBOMItem::InsertOrRemoveTransactionFireTrigger", &InsertOrRemoveTransactionFireTrigger,
        index, BRTriggerBase::FIRE_TRIGGERS));
}

// ---------------------------------------------------------------------------------------------
// Traps

// An item moves a quantity per order or step, a constant one, or both; never none.
void BOBOMItem::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOBOMItem* item = AsBOMItem(msg->objP);
  if (!item || item->IsDeleted(trn, false)) return;
  if (!item->GetQuantity(trn).IsPositive() && !item->GetConstantQuantity(trn).IsPositive())
    BRError(trn, item, kErrNoQuantity);
}

// Runs before the item goes, while its transactions still name it: each transaction of an order
// out of sync gets a copy of its own; the others lose the item with it.
void BOStandardBOMItem::DeleteNow(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  if (BOStandardBOMItem* item = AsStandard(msg->objP); item && !item->IsDeleted(trn, false)) {
    item->SetModifyState(trn, CT_Regenerate);
    GiveCopiesOutOfSync<BOSOStepSupplyTransaction>(trn, item, qsBOBOMItem_MetaInfo_.SOStepSupplyTransactionPV);
    GiveCopiesOutOfSync<BOSOStepDemandTransaction>(trn, item, qsBOBOMItem_MetaInfo_.SOStepDemandTransactionPV);
  }
  msg->PassOn();
}

// A looping use-up chain is refused whatever the step's process; the other checks concern the
// items of manufacturing processes only.
void BOStandardBOMItem::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOStandardBOMItem* item = AsStandard(msg->objP);
  if (!item || item->IsDeleted(trn, false)) return;
  bool looped = false;
  UseUpChain(trn, item, looped);
  if (looped) BRError(trn, item, kErrUseUpLoops);
  if (item->HasErrors(trn)) return;

  BOManufacturingProcess* process = item->GetManufacturingSourceP(trn);
  auto* warehouseItem = static_cast<BOWarehouseItem*>(item->GetWarehouseItemP(trn));
  if (!process || !warehouseItem) return;
  BOSiteI* site = warehouseItem->GetSiteP(trn);
  if (!site) return;

  if (BOSiteI* processSite = process->GetSiteP(trn); processSite && processSite != site) {
    BRError error(trn, item, kErrOtherSite, warehouseItem->GetCode(trn));
    error.AddParam(site->GetCode(trn));
    error.AddParam(process->GetCode(trn));
    error.AddParam(processSite->GetCode(trn));
  }
  if (BOStandardBOMItemI* predecessor = item->GetStandardBOMItemPredP(trn)) {
    BOProcessStepI* predecessorStep = predecessor->GetProcessStepP(trn);
    if (predecessorStep && predecessorStep->GetSourcingProcessP(trn) != process)
      BRError(trn, item, kErrUseUpOtherProcess);
  }
  const std::uint32_t id = warehouseItem->GetObjectID();
  if (DBIndex::Find(trn, process, qsBOSourcingProcess_MetaInfo_.warehouseItemPV, &id))
    BRError(trn, item, kErrConsumesWhatItSupplies, warehouseItem->GetCode(trn));
  BRCheckEffectiveWindow(trn, item, item->GetEffectivityDate(trn), item->GetExpiryDate(trn));
}

void BOStandardBOMItem::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOStandardBOMItem* item = AsStandard(msg->objP);
  if (item && !item->IsDeleted(trn, false)) item->SetModifyState(trn, CT_Regenerate);
}

// Acts on the specialized items among the owners of the two indexes.
void BOSpecializedBOMItem::InsertOrRemoveTransactionFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* item = qsAsClass<BOSpecializedBOMItem>(msg->ownerP, qs_MetaInfo_.BOSpecializedBOMItemP);
  if (!item || item->IsDeleted(trn, false)) return;
  if (DBIndex::Count(trn, item, qsBOBOMItem_MetaInfo_.SOStepDemandTransactionPV) == 0 &&
      DBIndex::Count(trn, item, qsBOBOMItem_MetaInfo_.SOStepSupplyTransactionPV) == 0)
    item->Delete(trn);
}

// ---------------------------------------------------------------------------------------------
// Operations

bool BOBOMItem::IsOpposite(DBTransaction* trn, const BOBOMItem* other) const {
  if (!other) return false;
  auto* mine = static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn));
  auto* theirs = static_cast<BOWarehouseItem*>(other->GetWarehouseItemP(trn));
  if (!mine || !theirs) return false;
  const BOQualifierType a = GetQualifierType(trn);
  const BOQualifierType b = other->GetQualifierType(trn);
  const bool consumedAndProduced =
      (a == QT_Consumption && b == QT_Production) || (a == QT_Production && b == QT_Consumption);
  return consumedAndProduced && GetConstantQuantity(trn) == other->GetConstantQuantity(trn) &&
         GetQuantityQualifier(trn) == other->GetQuantityQualifier(trn) &&
         GetQuantity(trn) == other->GetQuantity(trn) && mine->GetItemP(trn) == theirs->GetItemP(trn);
}

// The chain is walked once from the item to the first item of its chain (or until it comes back on
// itself: the item met again counts as using nothing up), then read back: each item is effective
// in its window while the item it uses up is not. An item that uses nothing up needs no walk.
bool BOStandardBOMItem::IsEffective(DBTransaction* trn, const RKDateTime& date) {
  if (!GetStandardBOMItemPredP(trn)) return InWindow(trn, this, date);
  bool looped = false;
  const std::vector<BOStandardBOMItem*> chain = UseUpChain(trn, this, looped);
  bool predecessorEffective = false;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    predecessorEffective = !predecessorEffective && InWindow(trn, *it, date);
  return predecessorEffective;
}

// The copy's qualifier type stays the class default.
BOBOMItem* BOStandardBOMItem::CreateBOMItem(DBTransaction* trn) {
  auto* copy = qsAsClass<BOSpecializedBOMItem>(DBLObj::Add(trn, qs_MetaInfo_.BOSpecializedBOMItemP),
                                               qs_MetaInfo_.BOSpecializedBOMItemP);
  if (!copy) return nullptr;
  copy->SetCode(trn, RKString::Format("%09d", copy->GetObjectID()));
  copy->SetConstantQuantity(trn, GetConstantQuantity(trn));
  copy->SetQuantity(trn, GetQuantity(trn));
  copy->SetQuantityQualifier(trn, GetQuantityQualifier(trn));
  copy->SetWarehouseItemP(trn, GetWarehouseItemP(trn));
  return copy;
}

void BOStandardBOMItem::SetModifyState(DBTransaction* trn, const BOChangeType& change) {
  if (auto* step = static_cast<BOProcessStep*>(GetProcessStepP(trn))) step->SetModifyState(trn, change);
}

BOManufacturingProcess* BOStandardBOMItem::GetManufacturingSourceP(DBTransaction* trn) {
  BOProcessStepI* step = GetProcessStepP(trn);
  return step ? qsAsClass<BOManufacturingProcess>(step->GetSourcingProcessP(trn), qs_MetaInfo_.BOManufacturingProcessP)
              : nullptr;
}

BOWarehouseItemI* qsStandardBOMItemSuccWarehouseItemP(DBTransactionI* trn, BOStandardBOMItemI* item) {
  BOStandardBOMItemI* successor = item ? item->GetStandardBOMItemSuccP(trn) : nullptr;
  return successor ? successor->GetWarehouseItemP(trn) : nullptr;
}
