// Order steps: a change of a step's quantity or dates reaching its transactions, its order, the
// phantom orders that supply it and its planning constraints; the checks of its links (steps of
// other orders, loops, phantom-supplying steps with successors or with two outputs of one item);
// the step producing a living order's output that cannot go; the generation of the step's
// transactions and the phantom neighbours of a step.
//
// Triggers of BOSOStep, in registration order (name; operation; phase; scope):
//   "SOStepSetFireTrigger"; set of any member; fire-triggers; BOSOStep and subclasses
//   "SOStepSetValidate"; set of any member; validate; BOSOStep and subclasses
//   "BOSOStep::InsertOrRemoveSOStepPredPVFireTrigger"; index SOStepPredPV; fire-triggers; never
//     passes the message on
//   "BOSOStep::InsertOrRemoveSOStepSupplyTransactionPVFireTrigger"; index SOStepSupplyTransactionPV;
//     fire-triggers; never passes the message on
//   "BOSOStep::InsertOrRemoveSOStepPredPVNow"; index SOStepPredPV; now: counts the change, so that
//     the loop checks of a transaction share their walk over the steps while nothing changes
#include <new>
#include <unordered_set>

#include "admin/BOParameter.h"
#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/steps/BRStepChains.h"

namespace {

enum : long {
  kErrPredecessorOfOtherOrder = 20905,
  kErrLoop = 20915,
  kErrPhantomSupplierWithSuccessor = 20917,
  kErrTwoOutputsOfOneItem = 20921,
  kErrOutputStepDeleted = 20937,
};

BOSOStep* AsStep(DBLObj* obj) { return qsAsClass<BOSOStep>(obj, qs_MetaInfo_.BOSOStepP); }

// The chains walked by the loop checks of the transaction, while no step's predecessors change: the
// checks of the many steps of one order cost one walk over its steps.
struct SharedChains {
  std::uint64_t linkChanges;
  BRStepChains chains;
};
const char16_t* const kSharedChains = u"BOSOStep_LoopCheckChains";
void ReleaseSharedChains(void* data) { delete static_cast<SharedChains*>(data); }
BRStepChains& ChainsOf(DBTransaction* trn) {
  const RKString name(kSharedChains);
  const std::uint64_t linkChanges = BRStepChains::LinkChanges();
  auto* shared = static_cast<SharedChains*>(trn->FindTmp(name));
  if (!shared) {
    shared = new SharedChains{linkChanges, BRStepChains(trn)};
    trn->AddTmp(name, &ReleaseSharedChains, shared);
  } else if (shared->linkChanges != linkChanges) {
    *shared = SharedChains{linkChanges, BRStepChains(trn)};
  }
  return shared->chains;
}

// The step's order's dates still to be computed (the order's own trap computes them).
void InvalidateOrderDueStart(DBTransaction* trn, BOPlannedSupplyOrder* order) {
  order->SetDueStartDate(trn, RKDateTime::maximum);
}
void InvalidateOrderPlannedStart(DBTransaction* trn, BOPlannedSupplyOrder* order) {
  order->SetPlannedStartDate(trn, RKDateTime::maximum);
}

// The phantom orders under the step follow its component demands: each takes its demand's
// quantity and the step's due start date, and so does the allocation that ties them.
void AlignPhantomOrders(DBTransaction* trn, BOSOStep* step) {
  for (DBLObj* obj : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV)) {
    auto* demand = static_cast<BODemandTransaction*>(obj);
    for (DBLObj* entry : qsEntries(trn, demand, qsBODemandTransaction_MetaInfo_.allocationPV)) {
      auto* allocation = static_cast<BOAllocation*>(entry);
      if (allocation->GetOrigin(trn) != AO_Phantom) continue;
      auto* supply = static_cast<BOSupplyTransaction*>(allocation->GetSupplyTransactionP(trn));
      BOSupplyOrder* phantom = supply ? supply->GetSupplyOrderP(trn) : nullptr;
      if (!phantom) continue;
      const RKDouble quantity = demand->GetQuantity(trn);
      phantom->SetQuantity(trn, quantity);
      phantom->SetDueDate(trn, step->GetDueStartDate(trn));
      allocation->SetQuantity(trn, quantity);
    }
  }
}

// A due start before the planned start raises the requested date of the step's planning
// constraints to it; otherwise the constraints have nothing left to ask and go.
void AlignPlanningConstraints(DBTransaction* trn, BOSOStep* step) {
  const RKDateTime dueStart = step->GetDueStartDate(trn);
  const DBVector constraints = qsEntries(trn, step, qsBOSOStep_MetaInfo_.planningConstraintPV);
  if (dueStart < step->GetPlannedStartDate(trn)) {
    for (DBLObj* obj : constraints) {
      auto* constraint = static_cast<BOPlanningConstraint*>(obj);
      if (constraint->GetRequestedDate(trn) < dueStart) constraint->SetRequestedDate(trn, dueStart);
    }
    return;
  }
  for (auto it = constraints.rbegin(); it != constraints.rend(); ++it) (*it)->Del(trn);
}

// 20937: the step was deleted while its order, living and without another supplying step, had
// the step's main output as its own.
void RefuseOutputStepDelete(DBTransaction* trn, BOSOStep* step) {
  DBTransaction* before = trn->GetTrnOldP();
  if (!before) return;
  BOPlannedSupplyOrderI* order = step->GetPlannedSupplyOrderP(before);
  if (!order || order->IsDeleted(trn, false) || order->GetSOStepSupplyingP(trn)) return;
  for (DBLObj* obj : qsEntries(before, step, qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV))
    if (!static_cast<BOSupplyTransaction*>(obj)->IsByProduct(before)) {
      BRError outputStepDeleted(trn, step, kErrOutputStepDeleted);
      return;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOSOStep::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of any member, fire-triggers: the change reaches the transactions, the order's dates, the
  // phantom orders and the planning constraints.
  container->Add(new (std::nothrow) BRTrigger<BOSOStep>(meta, u"SOStepSetFireTrigger", &SetFireTrigger,
                                                        BRTriggerBase::FIRE_TRIGGERS, true));
  // set of any member, validate: the step's own checks; a deleted output step of a living order.
  container->Add(new (std::nothrow) BRTrigger<BOSOStep>(meta, u"SOStepSetValidate", &SetValidate,
                                                        BRTriggerBase::VALIDATE, true));
  // index SOStepPredPV, fire-triggers: predecessors of other orders, phantom suppliers, loops.
  container->Add(new (std::nothrow) BRTrigger<BOSOStep>(meta, u"BOSOStep::InsertOrRemoveSOStepPredPVFireTrigger",
                                                        &InsertOrRemoveSOStepPredPVFireTrigger,
                                                        qsBOSOStep_MetaInfo_.SOStepPredPV,
                                                        BRTriggerBase::FIRE_TRIGGERS));
  // index SOStepSupplyTransactionPV, fire-triggers: two main outputs of one item.
  container->Add(new (std::nothrow) BRTrigger<BOSOStep>(
      meta, u"BOSOStep::InsertOrRemoveSOStepSupplyTransactionPVFireTrigger",
      &InsertOrRemoveSOStepSupplyTransactionPVFireTrigger, qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV,
      BRTriggerBase::FIRE_TRIGGERS));
  // index SOStepPredPV, now: the walks the loop checks share are walked again.
  container->Add(new (std::nothrow) BRTrigger<BOSOStep>(meta, u"BOSOStep::InsertOrRemoveSOStepPredPVNow",
                                                        &InsertOrRemoveSOStepPredPVNow,
                                                        qsBOSOStep_MetaInfo_.SOStepPredPV, BRTriggerBase::NOW));
}

void BOSOStep::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSOStep* step = AsStep(msg->objP);
  if (!step || step->IsDeleted(trn, false)) return;

  const bool qtyChanged = step->HasChanged(trn, qsBOSOStep_MetaInfo_.qtyToSupply, false);
  if (qtyChanged && !step->GetQtyToSupply(trn).IsPositive()) {
    // With its transactions, allocations and constraints: none is left with an empty step link.
    step->DeleteNow(trn);
    return;
  }
  const bool propagate = step->IsPropagateMode(trn);
  const bool added = step->IsAdded(trn, false);
  auto* order = static_cast<BOPlannedSupplyOrder*>(step->GetPlannedSupplyOrderP(trn));

  if (qtyChanged) {
    if (propagate) {
      step->CalculateTransactionsQuantity(trn);
      if (!added && order) InvalidateOrderDueStart(trn, order);
    }
    if (!added) step->ResetPlannedDate(trn);
  } else if (!added && propagate && step->HasChanged(trn, qsBOSOStep_MetaInfo_.qtySupplied, false)) {
    step->CalculateTransactionsQuantity(trn);
  }

  const bool unplanned = step->GetPlannedDate(trn).IsMinimum();
  const bool dueDateChanged = step->DueDateHasChanged(trn);
  if (step->PlannedDateHasChanged(trn) || (unplanned && order && !order->GetPlannedStartDate(trn).IsMinimum())) {
    step->CalculateTransactionsDate(trn);
    if (order) InvalidateOrderPlannedStart(trn, order);
    if (unplanned) step->ResetPlannedDate(trn);
  } else if (propagate && dueDateChanged && unplanned) {
    step->CalculateTransactionsDate(trn);
  }

  if (dueDateChanged || qtyChanged) AlignPhantomOrders(trn, step);
  if (dueDateChanged) AlignPlanningConstraints(trn, step);
}

void BOSOStep::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSOStep* step = AsStep(msg->objP);
  if (!step) return;
  if (!step->IsDeleted(trn, false)) {
    step->Validate(trn);
    return;
  }
  if (step->IsAdded(trn, false)) return;
  RefuseOutputStepDelete(trn, step);
}

// Not passed on: nothing else runs on a change of the step's predecessors.
void BOSOStep::InsertOrRemoveSOStepPredPVFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  DBTransaction* trn = msg->trnP;
  BOSOStep* step = AsStep(msg->ownerP);
  if (!step || step->IsDeleted(trn, false)) return;
  const DBLObj* order = step->GetPlannedSupplyOrderP(trn);
  bool refused = false;
  for (DBLObj* obj : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepPredPV)) {
    auto* predecessor = static_cast<BOSOStep*>(obj);
    if (static_cast<const DBLObj*>(predecessor->GetPlannedSupplyOrderP(trn)) != order) {
      BRError otherOrder(trn, step, kErrPredecessorOfOtherOrder, predecessor->GetCode(trn));
      refused = true;
    } else if (predecessor->GetPlannedSupplyOrderSupplyingP(trn)) {
      BRError phantomSupplier(trn, predecessor, kErrPhantomSupplierWithSuccessor);
      refused = true;
    }
  }
  if (refused) return;
  const auto steps = order ? static_cast<int>(trn->GetIndexCount(order, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV)) : 0;
  if (steps <= 0 || !step->LoopFree(ChainsOf(trn), steps)) BRError loop(trn, step, kErrLoop);
}


// Not passed on. A step that supplies a phantom order delivers each item once.
void BOSOStep::InsertOrRemoveSOStepSupplyTransactionPVFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  DBTransaction* trn = msg->trnP;
  BOSOStep* step = AsStep(msg->ownerP);
  if (!step || step->IsDeleted(trn, false) || !step->GetPlannedSupplyOrderSupplyingP(trn)) return;
  std::unordered_set<const DBLObj*> items;
  for (DBLObj* obj : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV)) {
    auto* supply = static_cast<BOSupplyTransaction*>(obj);
    BOWarehouseItemI* item = supply->GetWarehouseItemP(trn);
    if (!item || supply->IsByProduct(trn)) continue;
    if (!items.insert(item).second) {
      BRError twoOutputs(trn, step, kErrTwoOutputsOfOneItem, item->GetCode(trn));
      return;
    }
  }
}

void BOSOStep::InsertOrRemoveSOStepPredPVNow(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  BRStepChains::CountLinkChange();
}

// ---------------------------------------------------------------------------------------------
// Operations

void BOSOStep::GenerateTransactions(DBTransaction* trn, BOProcessStep* processStep) {
  auto* order = static_cast<BOPlannedSupplyOrder*>(GetPlannedSupplyOrderP(trn));
  RKDateTime date = BOParameter::GetPlannerStartDate(trn);
  if (order && order->GetDueDate(trn) > date) date = order->GetDueDate(trn);
  for (DBLObj* obj : qsEntries(trn, processStep, qsBOProcessStep_MetaInfo_.standardBOMItemPV)) {
    auto* item = static_cast<BOStandardBOMItem*>(obj);
    if (!item->IsEffective(trn, date)) continue;
    auto* itemWarehouseItem = static_cast<BOWarehouseItem*>(item->GetWarehouseItemP(trn));
    if (item->GetQualifierType(trn) == QT_Production)
      BOSOStepSupplyTransaction::AddSOStepSupplyTransaction(trn, TT_ToProduce, itemWarehouseItem, item, this);
    else
      BOSOStepDemandTransaction::AddSOStepDemandTransaction(trn, TT_ToConsume, itemWarehouseItem, item, this);
  }
  if (auto* supplied = static_cast<BOPlannedSupplyOrder*>(GetPlannedSupplyOrderSupplyingP(trn)))
    BOSOStepSupplyTransaction::AddSOStepSupplyTransaction(trn, supplied->GetTransactionType(), nullptr, nullptr,
                                                          this);
}

// Supplies, then demands, each index from its last entry.
void BOSOStep::CalculateTransactionsQuantity(DBTransaction* trn) {
  for (MTIndexI* index :
       {qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV, qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV}) {
    const DBVector transactions = qsEntries(trn, this, index);
    for (auto it = transactions.rbegin(); it != transactions.rend(); ++it)
      static_cast<BOTransaction*>(*it)->CalculateQuantity(trn);
  }
}
void BOSOStep::CalculateTransactionsDate(DBTransaction* trn) {
  for (MTIndexI* index :
       {qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV, qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV}) {
    const DBVector transactions = qsEntries(trn, this, index);
    for (auto it = transactions.rbegin(); it != transactions.rend(); ++it)
      static_cast<BOTransaction*>(*it)->CalculateDate(trn);
  }
}

void BOSOStep::CollectPhantomSOStepPred(DBTransaction* trn, RKPointerVector<BOSOStep*>& steps) {
  for (DBLObj* demand : qsEntries(trn, this, qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV))
    for (DBLObj* obj : qsEntries(trn, demand, qsBODemandTransaction_MetaInfo_.allocationPV)) {
      auto* allocation = static_cast<BOAllocation*>(obj);
      if (allocation->GetOrigin(trn) != AO_Phantom) continue;
      if (BOSupplyTransactionI* supply = allocation->GetSupplyTransactionP(trn))
        steps.push_back(static_cast<BOSOStep*>(supply->GetCalculatedSOStepP(trn)));
    }
}

void BOSOStep::ComputephantomSOStepSuccPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  BOSOStep* step = AsStep(owner);
  if (!step) return;
  for (DBLObj* successor : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepSuccPV)) out->push_back(successor);
  if (BOSOStep* phantom = step->GetPhantomSOStepSuccP(trn)) out->push_back(phantom);
}
void BOSOStep::ComputephantomSOStepPredPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  BOSOStep* step = AsStep(owner);
  if (!step) return;
  for (DBLObj* predecessor : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepPredPV)) out->push_back(predecessor);
  RKPointerVector<BOSOStep*> phantoms;
  step->CollectPhantomSOStepPred(trn, phantoms);
  for (BOSOStep* phantom : phantoms)
    if (phantom) out->push_back(phantom);
}
