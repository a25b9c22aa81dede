// Warehouse-item groups: planning groups, which give their warehouse items sourcing processes and a
// default one (a change to them marks the items for re-planning), and co-products, which gather
// the warehouse items produced together and go with the last of them.
//
// Triggers of BOPlanningWarehouseItemGroup, in registration order:
//   "BOPlanningWarehouseItemGroup::SetFireTrigger"                          set (any member)  fire-triggers
//   "BOPlanningWarehouseItemGroup::InsertOrRemoveSourcingProcessFireTrigger" sourcingProcessPV fire-triggers
//   "BOPlanningWarehouseItemGroup::SetValidate"                             set (any member)  validate
// Triggers of BOCoProduct:
//   "BOCoProduct::InsertOrRemoveWarehouseItemFireTrigger"  warehouseItemPV of BOWarehouseItemGroup  fire-triggers
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRIterator.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrNoDefaultProcess = 20031;
constexpr long kErrDefaultProcessNotAttached = 20016;

BOPlanningWarehouseItemGroup* AsPlanningGroup(DBLObj* obj) {
  return qsAsClass<BOPlanningWarehouseItemGroup>(obj, qs_MetaInfo_.BOPlanningWarehouseItemGroupP);
}

// The first process of the group's index (lowest id), or null.
BOSourcingProcess* FirstProcessOf(DBTransaction* trn, BOPlanningWarehouseItemGroup* group) {
  BRIterator<BOSourcingProcess> it(trn, group, qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV);
  return it.FetchNext() ? it.GetPtr() : nullptr;
}

// Whether the process is in the group's index: a lookup by its id.
bool HasProcess(DBTransaction* trn, BOPlanningWarehouseItemGroup* group, const DBLObj* process) {
  const std::uint32_t id = process->GetObjectID();
  return DBIndex::Find(trn, group, qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV, &id) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers of planning groups

void BOPlanningWarehouseItemGroup::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOPlanningWarehouseItemGroup>(
      meta, u"BOPlanningWarehouseItemGroup::SetFireTrigger", &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOPlanningWarehouseItemGroup>(
      meta, u"BOPlanningWarehouseItemGroup::InsertOrRemoveSourcingProcessFireTrigger",
      &InsertOrRemoveSourcingProcessFireTrigger, qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV,
      BRTriggerBase::FIRE_TRIGGERS));
  container->Add(new (std::nothrow) BRTrigger<BOPlanningWarehouseItemGroup>(
      meta, u"BOPlanningWarehouseItemGroup::SetValidate", &SetValidate, BRTriggerBase::VALIDATE, true));
}

void BOPlanningWarehouseItemGroup::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOPlanningWarehouseItemGroup* group = AsPlanningGroup(msg->objP);
  if (!group || group->IsDeleted(trn, false)) return;
  if (group->HasChanged(trn, qsBOPlanningWarehouseItemGroup_MetaInfo_.defaultSourcingProcessP, false))
    group->SetReqToUpdateFlag(trn, true);
}

void BOPlanningWarehouseItemGroup::InsertOrRemoveSourcingProcessFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOPlanningWarehouseItemGroup* group = AsPlanningGroup(msg->ownerP);
  if (!group || group->IsDeleted(trn, false)) return;
  group->SetReqToUpdateFlag(trn, true);

  // One process is the default; so is the first of several when there is none. The default that
  // this change takes out of the list gives way to the first remaining process (none when the
  // list is empty), so that the group does not keep a default it no longer holds. A default chosen
  // in this transaction is the user's choice, whether made before or after the removal: it stays
  // and is checked (20016).
  MTIndexI* processes = qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV;
  BOSourcingProcessI* stored = group->GetDefaultSourcingProcessP(trn);
  const int count = trn->GetIndexCount(group, processes);
  const bool defaultRemoved =
      stored && !msg->insert && msg->objP == static_cast<DBLObj*>(stored) &&
      !group->HasChanged(trn, qsBOPlanningWarehouseItemGroup_MetaInfo_.defaultSourcingProcessP, false) &&
      !HasProcess(trn, group, stored);
  if (defaultRemoved || count == 1 || (count > 1 && !stored)) {
    BOSourcingProcess* first = FirstProcessOf(trn, group);
    if (first != stored) group->SetDefaultSourcingProcessP(trn, first);
  }

  for (DBLObj* obj : qsEntries(trn, group, processes)) {
    auto* lane = qsAsClass<BODistributionProcess>(obj, qs_MetaInfo_.BODistributionProcessP);
    if (lane && !lane->GetIsGeneric(trn)) lane->ValidateCompareAll(trn, group, processes);
  }
}

void BOPlanningWarehouseItemGroup::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOPlanningWarehouseItemGroup* group = AsPlanningGroup(msg->objP);
  if (!group || group->IsDeleted(trn, false)) return;
  BOSourcingProcessI* current = group->GetDefaultSourcingProcessP(trn);
  if (!current) {
    if (trn->GetIndexCount(group, qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV) >= 1)
      BRError noDefault(trn, group, kErrNoDefaultProcess);
  } else if (!HasProcess(trn, group, current)) {
    BRError notAttached(trn, group, kErrDefaultProcessNotAttached, current->GetCode(trn));
  }
}

// ---------------------------------------------------------------------------------------------
// Operations of planning groups

void BOPlanningWarehouseItemGroup::SetReqToUpdateFlag(DBTransaction* trn, bool flag) {
  for (DBLObj* item : qsEntries(trn, this, qsBOWarehouseItemGroup_MetaInfo_.warehouseItemPV))
    static_cast<BOWarehouseItem*>(item)->SetReqToUpdateFlag(trn, flag);
}

// ---------------------------------------------------------------------------------------------
// Co-products

void BOCoProduct::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // The index belongs to every kind of group: the trap acts for co-products only.
  container->Add(new (std::nothrow) BRTrigger<BOCoProduct>(
      meta, u"BOCoProduct::InsertOrRemoveWarehouseItemFireTrigger", &InsertOrRemoveWarehouseItemFireTrigger,
      qsBOWarehouseItemGroup_MetaInfo_.warehouseItemPV, BRTriggerBase::FIRE_TRIGGERS));
}

void BOCoProduct::InsertOrRemoveWarehouseItemFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* coProduct = qsAsClass<BOCoProduct>(msg->ownerP, qs_MetaInfo_.BOCoProductP);
  if (!coProduct || coProduct->IsDeleted(trn, false)) return;
  if (trn->GetIndexCount(coProduct, qsBOWarehouseItemGroup_MetaInfo_.warehouseItemPV) < 1) coProduct->Delete(trn);
}

BOCoProduct* BOCoProduct::AddCoProduct(DBTransaction* trn, const RKString& code) {
  auto* coProduct = qsAsClass<BOCoProduct>(DBLObj::Add(trn, qs_MetaInfo_.BOCoProductP), qs_MetaInfo_.BOCoProductP);
  if (!coProduct) return nullptr;
  coProduct->SetCode(trn, code.IsEmpty() ? RKString::Format("%09d", coProduct->GetObjectID()) : code);
  return coProduct;
}
