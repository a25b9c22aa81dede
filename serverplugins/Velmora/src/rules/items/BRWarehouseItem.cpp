// Warehouse items: a new item code links the item of that code (made when missing), the planning data
// are checked at every change, the default sourcing process and the list of processes are kept in
// step, changes of planning data mark the item for re-planning, a deletion takes the lanes out of
// the same item at other warehouses and the default-warehouse links to it, and an item belongs to at
// most one group of each kind. Beside the traps: the base values of the creators, the process
// lookup, the horizon date of transaction generation and the re-planning mark.
//
// Triggers of BOWarehouseItem (class and subclasses), in registration order:
//   "BOWarehouseItem::SetCodeNow"                         set code                  immediate      after passing on
//   "BOWarehouseItem::SetValidate"                        set (any member)          validate       after passing on
//   "BOWarehouseItem::SetFireTrigger"                     set (any member)          fire-triggers  after passing on
//   "BOWarehouseItem::DeleteNow"                          delete                    immediate      before passing on
//   "BOWarehouseItem::DeleteFireTrigger"                  delete                    fire-triggers  before passing on
//   "BOWarehouseItem::InsertOrRemoveItemSourceFireTrigger" index sourcingProcessPV   fire-triggers  after passing on
//   "BOWarehouseItem::InsertOrRemoveWIGValidate"          index warehouseItemGroupPV fire-triggers after passing on
#include <cstdint>
#include <iterator>
#include <new>

#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRDates.h"
#include "rules/BRError.h"
#include "rules/BRIterator.h"
#include "rules/BRTrigger.h"
#include "rules/items/BRItemObjects.h"

namespace {
using namespace britems;

constexpr unsigned int kPlanningHorizon = 4327;  // SYS_PlanningHorizon

constexpr long kErrSourcesWithoutDefault = 20031;
constexpr long kErrDefaultNotASource = 20016;
constexpr long kErrCodeOfItem = 20026;
constexpr long kErrNoItemAtDefaultWarehouse = 20047;
constexpr long kErrDefaultWarehouseCluster = 20064;
constexpr long kErrSafetyStockAboveMax = 20022;
constexpr long kErrMinOrderAboveMax = 20023;
constexpr long kErrIncrementAboveMax = 20072;
constexpr long kErrStorageWarehouse = 20060;
constexpr long kErrProfileBucketType = 20059;
constexpr long kErrNoGroupingBucketType = 20061;
constexpr long kErrLaneNotValid = 20063;
constexpr long kErrTwoGroupsOfAKind = 20054;

// The members whose change marks the item for re-planning by the requirement engine.
using MemberHandle = MTMemberI* qsBOWarehouseItem_MetaInfo::*;
constexpr MemberHandle kReplanningMembers[] = {
    &qsBOWarehouseItem_MetaInfo::orderGroupingHorizon,     &qsBOWarehouseItem_MetaInfo::orderQuantityIncrement,
    &qsBOWarehouseItem_MetaInfo::maxLevel,                 &qsBOWarehouseItem_MetaInfo::minOrderQuantity,
    &qsBOWarehouseItem_MetaInfo::maxOrderQuantity,         &qsBOWarehouseItem_MetaInfo::orderQuantityMethod,
    &qsBOWarehouseItem_MetaInfo::leadTime,                 &qsBOWarehouseItem_MetaInfo::safetyStock,
    &qsBOWarehouseItem_MetaInfo::lowLevelCode,             &qsBOWarehouseItem_MetaInfo::useUpEffectivityDate,
    &qsBOWarehouseItem_MetaInfo::orderGroupingBucketTypeP, &qsBOWarehouseItem_MetaInfo::inventoryPlanPolicyP,
    &qsBOWarehouseItem_MetaInfo::defaultSourcingProcessP,
};

bool IsReplanningMember(const MTMemberI* member) {
  for (MemberHandle handle : kReplanningMembers)
    if (member && member == qsBOWarehouseItem_MetaInfo_.*handle) return true;
  return false;
}

// The warehouse-item groups counted by kind: channel groups, co-products and planning groups.
constexpr int kGroupKinds[] = {101, 106, 110};

BOWarehouseItem* LiveWarehouseItem(DBTransaction* trn, DBLObj* obj) {
  BOWarehouseItem* item = AsWarehouseItem(obj);
  return item && !item->IsDeleted(trn, false) ? item : nullptr;
}

// Two codes are the same code when the index of codes holds them as one key: case and accents aside.
bool SameCode(const RKString& a, const RKString& b) {
  RKString left = a;
  RKString right = b;
  return qsBOConstraint_MetaInfo_.code->GetTypeI()->Compare(&left, &right) == MTTypeI::CMP_EQ;
}

// The other warehouse items of the item's item (the same item at other warehouses), as the index
// holds them now.
DBVector Siblings(DBTransaction* trn, BOWarehouseItem* item) {
  DBVector siblings;
  BOItem* owner = item->GetItemP(trn);
  if (!owner) return siblings;
  for (DBLObj* obj : qsEntries(trn, owner, owner->GetWarehouseItemIndexP()))
    if (obj != item) siblings.push_back(obj);
  return siblings;
}

MTIndexI* SourcesIndex() { return qsBOWarehouseItem_MetaInfo_.sourcingProcessPV; }

void RemoveSource(DBTransaction* trn, BOWarehouseItem* item, DBLObj* process) {
  DBIndex::InsertRemove(trn, item, SourcesIndex(), process, false);
}

// ---------------------------------------------------------------------------------------------
// The checks of SetValidate, in the order they run.

void CheckSources(DBTransaction* trn, BOWarehouseItem* item) {
  BOSourcingProcessI* process = item->GetDefaultSourcingProcessP(trn);
  if (!process) {
    if (DBIndex::Count(trn, item, SourcesIndex()) > 0) BRError(trn, item, kErrSourcesWithoutDefault);
    return;
  }
  if (!item->HasSource(trn, static_cast<BOSourcingProcess*>(process)))
    BRError(trn, item, kErrDefaultNotASource, process->GetCode(trn));
}

void CheckItemCode(DBTransaction* trn, BOWarehouseItem* item) {
  BOItem* owner = item->GetItemP(trn);
  if (owner && !SameCode(owner->GetCode(trn), item->GetCode(trn))) BRError(trn, item, kErrCodeOfItem, owner->GetCode(trn));
}

// Another item of the same item whose default warehouse, a different one, lies at the same site with
// the same cluster, for the same project.
bool SharesSiteAndCluster(DBTransaction* trn, BOWarehouseItem* item, BOWarehouseI* defaultWarehouse,
                          BOWarehouseItem* other) {
  BOWarehouseI* otherDefault = other->GetWarehouseDefaultP(trn);
  return otherDefault && otherDefault != defaultWarehouse &&
         otherDefault->GetSiteP(trn) == defaultWarehouse->GetSiteP(trn) &&
         other->GetCalculatedProjectP(trn) == item->GetCalculatedProjectP(trn) &&
         otherDefault->GetERPCluster(trn) == defaultWarehouse->GetERPCluster(trn);
}

void CheckDefaultWarehouse(DBTransaction* trn, BOWarehouseItem* item) {
  if (!item->HasChanged(trn, qsBOWarehouseItem_MetaInfo_.warehouseDefaultP, false)) return;
  BOWarehouseI* defaultWarehouse = item->GetWarehouseDefaultP(trn);
  if (!defaultWarehouse) return;
  if (!item->GetWarehouseItemDefaultWarehouseP(trn)) BRError(trn, item, kErrNoItemAtDefaultWarehouse);
  for (DBLObj* obj : Siblings(trn, item))
    if (SharesSiteAndCluster(trn, item, defaultWarehouse, static_cast<BOWarehouseItem*>(obj))) {
      BRError(trn, item, kErrDefaultWarehouseCluster, defaultWarehouse->GetERPCluster(trn));
      return;
    }
}

// `value` exceeds a limit that is set (not zero).
bool ExceedsSetLimit(const RKDouble& value, const RKDouble& limit) {
  return !limit.IsZero() && (value - limit).IsPositive();
}

void CheckQuantities(DBTransaction* trn, BOWarehouseItem* item) {
  const RKDouble maxLevel = item->GetMaxLevel(trn);
  const RKDouble safetyStock = item->GetSafetyStock(trn);
  if (ExceedsSetLimit(safetyStock, maxLevel)) {
    BRError error(trn, item, kErrSafetyStockAboveMax, safetyStock);
    error.AddParam(maxLevel);
  }
  const RKDouble maxOrder = item->GetMaxOrderQuantity(trn);
  const RKDouble minOrder = item->GetMinOrderQuantity(trn);
  if (ExceedsSetLimit(minOrder, maxOrder)) {
    BRError error(trn, item, kErrMinOrderAboveMax, minOrder);
    error.AddParam(maxOrder);
  }
  const RKDouble increment = item->GetOrderQuantityIncrement(trn);
  if (ExceedsSetLimit(increment, maxOrder)) {
    BRError error(trn, item, kErrIncrementAboveMax, increment);
    error.AddParam(maxOrder);
  }
}

void CheckStorage(DBTransaction* trn, BOWarehouseItem* item) {
  BOStorageResourceI* storage = item->GetStorageResourceP(trn);
  BOWarehouseI* storageWarehouse = storage ? storage->GetToWarehouseP(trn) : nullptr;
  BOWarehouseI* warehouse = item->GetWarehouseP(trn);
  if (!storageWarehouse || !warehouse || storageWarehouse == warehouse) return;
  BRError error(trn, item, kErrStorageWarehouse, storageWarehouse->GetCode(trn));
  error.AddParam(warehouse->GetCode(trn));
}

// The first sourcing profile whose bucket period is of another bucket type than the item's.
void CheckProfiles(DBTransaction* trn, BOWarehouseItem* item) {
  BOBucketTypeI* bucketType = item->GetBucketTypeP(trn);
  BRIterator<BOSourcingProfile> profile(trn, item, qsBOWarehouseItem_MetaInfo_.sourcingProfilePV);
  while (profile.FetchNext()) {
    BOBucketPeriodI* period = profile->GetBucketPeriodP(trn);
    if (period && period->GetBucketTypeP(trn) != bucketType) {
      BRError(trn, profile.GetPtr(), kErrProfileBucketType);
      return;
    }
  }
}

void CheckGrouping(DBTransaction* trn, BOWarehouseItem* item) {
  if (item->GetOrderQuantityMethod(trn) == OQM_BasedOnBucketType && !item->GetOrderGroupingBucketTypeP(trn))
    BRError(trn, item, kErrNoGroupingBucketType);
}

// ---------------------------------------------------------------------------------------------
// Deletion helpers

// Takes out of the other warehouse items of the same item the lanes (distribution processes that
// are not generic) supplied from `warehouse`. A sibling whose default was such a lane takes its first
// remaining process as default, or none when none remains.
void RemoveLanesFrom(DBTransaction* trn, BOWarehouseItem* item, BOWarehouseI* warehouse) {
  for (DBLObj* obj : Siblings(trn, item)) {
    auto* sibling = static_cast<BOWarehouseItem*>(obj);
    BOSourcingProcessI* defaultProcess = sibling->GetDefaultSourcingProcessP(trn);
    bool defaultRemoved = false;
    for (DBLObj* entry : qsEntries(trn, sibling, SourcesIndex())) {
      auto* lane = qsAsClass<BODistributionProcess>(entry, qs_MetaInfo_.BODistributionProcessP);
      if (!lane || lane->GetIsGeneric(trn) || lane->GetWarehouseSupplyingP(trn) != warehouse) continue;
      RemoveSource(trn, sibling, lane);
      defaultRemoved = defaultRemoved || entry == defaultProcess;
    }
    if (!defaultRemoved) continue;
    const DBVector remaining = qsEntries(trn, sibling, SourcesIndex());
    sibling->SetDefaultSourcingProcessP(
        trn, remaining.empty() ? nullptr : static_cast<BOSourcingProcess*>(remaining.front()));
  }
}

// Clears the default warehouse of the items of `code` that default to `warehouse`: for a project
// item, the items of its project; otherwise every item that is not a project item. The warehouse's
// index of the items that default to it is keyed by code, so only those of the code are read. An
// item that finds an item of its code at the warehouse again (one added there in the same
// transaction) keeps its default.
void ClearDefaultWarehouseOf(DBTransaction* trn, BOWarehouse* warehouse, const RKString& code, bool projectItem,
                             BOProject* project) {
  DBVector cleared;
  BRIterator<BOWarehouseItem> other(trn, warehouse, qsBOWarehouse_MetaInfo_.warehouseItemDefaultWarehousePV);
  other.Find(&code);
  while (other.FetchNext() && SameCode(other->GetCode(trn), code)) {
    if (other->IsDeleted(trn, false) || IsProjectItem(other.GetPtr()) != projectItem) continue;
    if (projectItem && other->GetCalculatedProjectP(trn) != project) continue;
    if (other->GetWarehouseItemDefaultWarehouseP(trn)) continue;
    cleared.push_back(other.GetPtr());
  }
  for (DBLObj* obj : cleared) static_cast<BOWarehouseItem*>(obj)->SetWarehouseDefaultP(trn, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOWarehouseItem::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOWarehouseItem>(meta, u"BOWarehouseItem::SetCodeNow", &SetCodeNow,
                                                               qsBOConstraint_MetaInfo_.code, BRTriggerBase::NOW,
                                                               true));
  container->Add(new (std::nothrow) BRTrigger<BOWarehouseItem>(meta, u"BOWarehouseItem::SetValidate", &SetValidate,
                                                               BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOWarehouseItem>(meta, u"BOWarehouseItem::SetFireTrigger",
                                                               &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOWarehouseItem>(meta, u"BOWarehouseItem::DeleteNow", &DeleteNow,
                                                               BRTriggerBase::NOW, true));
  container->Add(new (std::nothrow) BRTrigger<BOWarehouseItem>(meta, u"BOWarehouseItem::DeleteFireTrigger",
                                                               &DeleteFireTrigger, BRTriggerBase::FIRE_TRIGGERS,
                                                               true));
  container->Add(new (std::nothrow) BRTrigger<BOWarehouseItem>(
      meta, u"BOWarehouseItem::InsertOrRemoveItemSourceFireTrigger", &InsertOrRemoveItemSourceFireTrigger,
      qsBOWarehouseItem_MetaInfo_.sourcingProcessPV, BRTriggerBase::FIRE_TRIGGERS));
  // A fire-triggers trap, whatever its name says.
  container->Add(new (std::nothrow) BRTrigger<BOWarehouseItem>(
      meta, u"BOWarehouseItem::InsertOrRemoveWIGValidate", &InsertOrRemoveWIGValidate,
      qsBOWarehouseItem_MetaInfo_.warehouseItemGroupPV, BRTriggerBase::FIRE_TRIGGERS));
}

// A new warehouse item's code links it to the item of that code and kind, made when missing.
void BOWarehouseItem::SetCodeNow(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOWarehouseItem* item = LiveWarehouseItem(trn, msg->objP);
  if (!item || !item->IsAdded(trn, false)) return;
  const bool sku = item->GetIsSKU();
  const int kind = (sku ? qs_MetaInfo_.BOSKUItemP : qs_MetaInfo_.BOItemFamilyP)->GetNo();
  const RKString code = item->GetCode(trn);
  auto* owner = static_cast<BOItem*>(DBIndex::Find(trn, nullptr, qsBOItem_MetaInfo_.primaryPV, &kind, &code));
  if (!owner) owner = sku ? static_cast<BOItem*>(BOSKUItem::AddSKUItem(trn, code))
                          : static_cast<BOItem*>(BOItemFamily::AddItemFamily(trn, code));
  item->SetItemP(trn, owner);
}

void BOWarehouseItem::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOWarehouseItem* item = LiveWarehouseItem(trn, msg->objP);
  if (!item) return;
  CheckSources(trn, item);
  CheckItemCode(trn, item);
  CheckDefaultWarehouse(trn, item);
  CheckQuantities(trn, item);
  CheckStorage(trn, item);
  CheckProfiles(trn, item);
  CheckGrouping(trn, item);
}

// A default process joins the item's processes (no default: the item keeps none); a change of
// planning data marks the item for re-planning.
void BOWarehouseItem::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOWarehouseItem* item = LiveWarehouseItem(trn, msg->objP);
  if (!item) return;
  if (msg->memberP == qsBOWarehouseItem_MetaInfo_.defaultSourcingProcessP) {
    auto* process = static_cast<BOSourcingProcess*>(item->GetDefaultSourcingProcessP(trn));
    if (!process) {
      const DBVector sources = qsEntries(trn, item, SourcesIndex());
      for (auto it = sources.rbegin(); it != sources.rend(); ++it) RemoveSource(trn, item, *it);
    } else if (!item->HasSource(trn, process)) {
      DBIndex::InsertRemove(trn, item, SourcesIndex(), process, true);
    }
  }
  if (IsReplanningMember(msg->memberP)) item->SetReqToUpdateFlag(trn, true);
}

// Before the deletion: the lanes from this item's warehouse leave the same item at other warehouses
// (not for a project item, whose lanes are its project's).
void BOWarehouseItem::DeleteNow(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  BOWarehouseItem* item = LiveWarehouseItem(trn, msg->objP);
  if (item && !IsProjectItem(item)) {
    BOWarehouseI* warehouse = item->GetWarehouseP(trn);
    if (warehouse && item->GetItemP(trn)) RemoveLanesFrom(trn, item, warehouse);
  }
  msg->PassOn();
}

// An item that existed before the transaction takes with it the default-warehouse links of the items
// of its code to its warehouse: once it is gone that warehouse holds no item of their code.
void BOWarehouseItem::DeleteFireTrigger(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  BOWarehouseItem* item = AsWarehouseItem(msg->objP);
  DBTransaction* before = trn->GetTrnOldP();
  if (item && before && !item->IsAdded(trn, false)) {
    auto* warehouse = static_cast<BOWarehouse*>(item->GetWarehouseP(before));
    const bool projectItem = IsProjectItem(item);
    BOProject* project = item->GetCalculatedProjectP(before);
    const bool projectGone = projectItem && (!project || project->IsDeleted(trn, false));
    if (warehouse && !warehouse->IsDeleted(trn, false) && !projectGone)
      ClearDefaultWarehouseOf(trn, warehouse, item->GetCode(before), projectItem, project);
  }
  msg->PassOn();
}

// A change of the item's processes marks it for re-planning; a first process (or the first of
// several when the item has no default) becomes the default; the lanes among them are checked.
void BOWarehouseItem::InsertOrRemoveItemSourceFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOWarehouseItem* item = LiveWarehouseItem(trn, msg->ownerP);
  if (!item) return;
  item->SetReqToUpdateFlag(trn, true);
  const DBVector sources = qsEntries(trn, item, SourcesIndex());
  if (sources.size() == 1 || (sources.size() > 1 && !item->GetDefaultSourcingProcessP(trn)))
    item->SetDefaultSourcingProcessP(trn, static_cast<BOSourcingProcess*>(sources.front()));
  for (DBLObj* entry : sources) {
    auto* lane = qsAsClass<BODistributionProcess>(entry, qs_MetaInfo_.BODistributionProcessP);
    if (!lane || lane->GetIsGeneric(trn)) continue;
    lane->ValidateCompareAll(trn, item, SourcesIndex());
    if (!lane->IsValidForWarehouseItem(trn, item)) BRError(trn, item, kErrLaneNotValid, lane->GetCode(trn));
  }
}

// At most one group of each kind.
void BOWarehouseItem::InsertOrRemoveWIGValidate(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOWarehouseItem* item = LiveWarehouseItem(trn, msg->ownerP);
  if (!item) return;
  int counts[std::size(kGroupKinds)] = {};
  for (DBLObj* group : qsEntries(trn, item, qsBOWarehouseItem_MetaInfo_.warehouseItemGroupPV))
    for (std::size_t kind = 0; kind < std::size(kGroupKinds); ++kind)
      if (group->GetClass()->GetNo() == kGroupKinds[kind] && ++counts[kind] > 1) {
        BRError(trn, item, kErrTwoGroupsOfAKind);
        return;
      }
}

// ---------------------------------------------------------------------------------------------
// Operations

void BOWarehouseItem::SetBaseValues(DBTransaction* trn, BOWarehouseItem* item, BOWarehouse* warehouse,
                                    const RKString& code) {
  item->SetCode(trn, code);
  item->SetWarehouseP(trn, warehouse);
  item->SetConstraintType(trn, CT_WithinTimeFence);
}

bool BOWarehouseItem::HasSource(DBTransaction* prmTrnP, BOSourcingProcess* process) {
  if (!process) return false;
  const std::uint32_t id = process->GetObjectID();
  return DBIndex::Find(prmTrnP, this, SourcesIndex(), &id) != nullptr;
}

// The last date up to which transactions are generated: the planning horizon or the item's time
// fence after `date` (the latest date when that lies beyond it); never (the minimum date) for an
// item that is not constrained.
RKDateTime BOWarehouseItem::GetTrnGenerationDate(DBTransaction* trn, const RKDateTime& date) {
  switch (GetConstraintType(trn)) {
    case CT_WithinPlanningHorizon:
      return brdates::After(date, BOParameter::GetValueAsDuration(trn, kPlanningHorizon, nullptr));
    case CT_WithinTimeFence:
      return brdates::After(date, GetConstraintTimeFence(trn));
    default:
      return RKDateTime::minimum;
  }
}

void BOWarehouseItem::SetReqToUpdateFlag(DBTransaction* trn, bool flag) { SetREQToUpdate(trn, flag ? 1 : 0); }
