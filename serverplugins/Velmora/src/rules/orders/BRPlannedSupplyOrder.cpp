// Planned supply orders: the change propagation trap, the post-validation checks, the immediate
// quantity, due-date and delete operations, and the phantom demand a sub-order supplies.
//
// Triggers of BOPlannedSupplyOrder, in registration order:
//   "BOOrder::SetValidate"  set (quantity)     fire-triggers   BOPlannedSupplyOrder and subclasses
//   "SOSetFireTrigger"      set (any member)   fire-triggers   BOPlannedSupplyOrder and subclasses
#include <new>
#include <vector>

#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"
#include "rules/orders/BROrderSteps.h"

using brorders::AsPlannedOrder;

namespace {

enum : long {
  // Manufacturing orders raise the same number when step generation leaves them without a
  // supplying step.
  kErrNoSupplyingStep = 20910,
  kErrNoDueStartDate = 20929,
  kErrQtyBeforeRelease = 20930,
  kWarnPhantomResynchronised = 20933,
  kErrConfirmedFamily = 20934,
};

bool IsDistributionOrder(const BOPlannedSupplyOrder* order) {
  return qsIsOfClass(order, qs_MetaInfo_.BODistributionOrderP);
}

// Whether the message being delivered is for the member.
bool IsChangeOf(DBTransaction* trn, BOPlannedSupplyOrder* order, MTMemberI* member) {
  return order->HasChanged(trn, member, true);
}

// A status change: error 20934 when a warehouse item family's order is confirmed; a change of an
// order that existed before the transaction, to another status than it had then, is carried to its
// phantom sub-orders (each runs this trap in turn).
void PropagateStatus(DBTransaction* trn, BOPlannedSupplyOrder* order) {
  const BOSOStatus status = order->GetStatus(trn);
  BOWarehouseItemI* item = order->GetWarehouseItemP(trn);
  // The test is on the exact class number of the item. Reporting the error does not end the
  // function, so the steps below still run.
  if (status == SOS_Confirmed && item && item->GetClass()->GetNo() == CT_BOWarehouseItemFamily)
    BRError confirmedFamily(trn, order, kErrConfirmedFamily);
  // An order added in this transaction has no earlier status to compare with.
  if (order->IsAdded(trn, false)) return;
  DBTransaction* before = trn->GetTrnOldP();
  // The comparison is with the status before the transaction, not with the one before the latest
  // set.
  if (!before || order->GetStatus(before) == status) return;
  for (BOAllocation* allocation : brorders::PhantomAllocationsOfSteps(trn, order))
    if (BOPlannedSupplyOrder* sub = brorders::PhantomSubOrderOf(trn, allocation)) sub->SetStatus(trn, status);
}

// A phantom sub-order changed away from the demand it serves is put back in line with it: the
// demand's quantity and due date, the parent's status.
void ResynchronisePhantom(DBTransaction* trn, BOPlannedSupplyOrder* order) {
  // Only a sub-order that serves a phantom demand has one; for other orders nothing happens here.
  BOSOStepDemandTransaction* demand = order->GetPhantomSOStepDemandTransactionP(trn);
  if (!demand) return;
  BOSupplyOrder* parent = demand->GetSupplyOrderP(trn);
  const RKDouble quantity = demand->GetQuantity(trn);
  const RKDateTime due = demand->GetDueDate(trn);
  // One difference is enough to put all the values back. A sub-order set to 8 for a demand of 10
  // returns to 10, takes the demand's due date and gets warning 20933. The status is compared only
  // when the demand has a parent order.
  const bool outOfLine = RKDouble::Compare(order->GetQuantity(trn), quantity) != 0 || order->GetDueDate(trn) != due ||
                         (parent && order->GetStatus(trn) != parent->CalculatedStatus(trn));
  // The sets below are changes of the same order and can bring the set trap back here; once the
  // values agree it ends at this point, without setting or warning again.
  if (!outOfLine) return;
  order->SetQuantity(trn, quantity);
  order->SetDueDate(trn, due);
  if (parent) order->SetStatus(trn, parent->CalculatedStatus(trn));
  BRWarning resynchronised(trn, order, kWarnPhantomResynchronised);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOPlannedSupplyOrder::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of quantity, fire-triggers: an increase enters the order into the net-change set.
  container->Add(new (std::nothrow) BRTrigger<BOPlannedSupplyOrder>(
      meta, u"BOOrder::SetValidate", &SetQuantityFireTrigger, qsBOOrder_MetaInfo_.quantity,
      BRTriggerBase::FIRE_TRIGGERS, true));
  // set of any member, fire-triggers: the change reaches the steps, the planned dates and the
  // phantom sub-orders.
  container->Add(
      new (std::nothrow) BRTrigger<BOPlannedSupplyOrder>(meta, u"SOSetFireTrigger", &SetFireTrigger,
                                                         BRTriggerBase::FIRE_TRIGGERS, true));
}

void BOPlannedSupplyOrder::SetQuantityFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* order = qsAsClass<BOPlannedSupplyOrder>(msg->objP, qs_MetaInfo_.BOPlannedSupplyOrderP);
  // New orders are left out: only an order that existed before the transaction can enter the set
  // through an increase.
  if (!order || order->IsDeleted(trn, false) || order->IsAdded(trn, false) || !order->ValidForNetChange(trn)) return;
  // Decreases are not reported.
  const RKDouble old = msg->oldValueP ? RKDouble(qsTy_BOQuantity::Read(msg->oldValueP).GetValue()) : RKDouble(0.0);
  // The comparison is strict: 10 to 12 enters the order, 10 to 10 or 10 to 8 does not. A missing
  // old value counts as 0, so then a positive quantity is an increase.
  if (RKDouble::Compare(order->GetQuantity(trn), old) > 0) BRTrnTrigger<DBLObj>::Insert(trn, NetChange, order);
}

void BOPlannedSupplyOrder::SetFireTrigger(DBLObj_Traps_set* msg) {
  BOPlannedSupplyOrder* order = AsPlannedOrder(msg->objP);
  if (!order) return;
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  // Validate is the kind's own override and may report errors itself; an order that fails it
  // passes nothing on to its steps or sub-orders.
  if (order->IsDeleted(trn, false) || order->HasErrors(trn) || !order->Validate(trn)) return;

  const bool statusChanged = IsChangeOf(trn, order, qsBOPlannedSupplyOrder_MetaInfo_.status);
  if (statusChanged) PropagateStatus(trn, order);

  // There are two ways in. The first is for orders that propagate changes but not additions, such
  // as a manufacturing order of type PT_PropagateChanges if the base test agrees. An order that
  // propagates additions too can only come in by the second, which needs an earlier change of the
  // member and an order that is not barred from propagating.
  const bool propagate = (!order->IsPropagateAdd(trn) && order->IsPropagateChanges(trn)) ||
                         (order->HasAlreadyChanged(trn, msg->memberP) && !brorders::PropagatesNothing(trn, order));
  if (propagate) {
    // Both flags are taken before the phantom is resynchronised, because that sets the same two
    // members.
    const bool quantityChanged = IsChangeOf(trn, order, qsBOOrder_MetaInfo_.quantity);
    const bool dueDateChanged = IsChangeOf(trn, order, qsBOOrder_MetaInfo_.dueDate);
    if (quantityChanged || dueDateChanged || statusChanged) ResynchronisePhantom(trn, order);
    const bool distribution = IsDistributionOrder(order);
    // Step quantities of a distribution order also follow the supplied and in-process quantities;
    // for other kinds only the ordered quantity counts.
    if (quantityChanged || (distribution && (IsChangeOf(trn, order, qsBOSupplyOrder_MetaInfo_.qtySupplied) ||
                                             IsChangeOf(trn, order, qsBOPlannedSupplyOrder_MetaInfo_.qtyInProcess))))
      order->CalculateSOStepsQuantity(trn);
    // A due start date at the maximum leads to a recalculation even when no date was changed. The
    // transfer time counts for distribution orders only, whose steps are dated with it.
    if (dueDateChanged || order->GetDueStartDate(trn) == RKDateTime::maximum ||
        (distribution && IsChangeOf(trn, order, qsBODistributionOrder_MetaInfo_.transferTime)))
      order->CalculateSOStepsDueDate(trn);
  }
  // This stands outside the propagation test, so an order whose planned start is at the maximum
  // gets its dates even when nothing is propagated.
  if (order->GetPlannedStartDate(trn) == RKDateTime::maximum) order->CalculatePlannedDates(trn);
}

// ---------------------------------------------------------------------------------------------
// Checks and immediate operations

bool BOPlannedSupplyOrder::PostValidate(DBTransaction* trn) {
  // The checks run from general to specific and stop at the first failure, so at most one of the
  // errors below is reported per call.
  if (!BOSupplyOrder::PostValidate(trn)) return false;
  if (!GetSOStepSupplyingP(trn)) {
    BRError noSupplyingStep(trn, this, kErrNoSupplyingStep);
    return false;
  }
  if (GetDueStartDate(trn).IsMinimum()) {
    BRError noDueStartDate(trn, this, kErrNoDueStartDate);
    return false;
  }
  // Only a released order may have quantities in process or supplied. With another status, a
  // supplied quantity of 3 gives error 20930, while 0 passes.
  if (GetStatus(trn) == SOS_Released) return true;
  if (GetQtyInProcess(trn).IsPositive() || GetQtySupplied(trn).IsPositive()) {
    BRError quantityBeforeRelease(trn, this, kErrQtyBeforeRelease);
    return false;
  }
  return true;
}

bool BOPlannedSupplyOrder::CalculateQuantityNow(DBTransaction* trn) {
  // A quantity of 0 or less is treated as a request to delete, so after a true result the caller
  // must not count on the order still being there.
  if (!GetQuantity(trn).IsPositive()) {
    DeleteNow(trn);
    return true;
  }
  // The order enters the SkipPropagation set before any step is touched, as the recalculation is
  // carried out right here.
  BRTrnTrigger<DBLObj>::Insert(trn, SkipPropagation, this);
  CalculateSOStepsQuantity(trn);
  CalculateSOStepsDueDate(trn);
  // All steps have their new quantities and due dates before the first transaction is
  // recalculated.
  for (DBLObj* step : qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV)) {
    static_cast<BOSOStep*>(step)->CalculateTransactionsQuantity(trn);
    static_cast<BOSOStep*>(step)->CalculateTransactionsDate(trn);
  }
  return true;
}

// The date counterpart of CalculateQuantityNow: quantities stay as they are, and the order is
// never deleted here.
bool BOPlannedSupplyOrder::CalculateDueDateNow(DBTransaction* trn) {
  BRTrnTrigger<DBLObj>::Insert(trn, SkipPropagation, this);
  CalculateSOStepsDueDate(trn);
  for (DBLObj* step : qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV))
    static_cast<BOSOStep*>(step)->CalculateTransactionsDate(trn);
  return true;
}

// A phantom sub-order goes with its allocation only: refused here before anything is deleted.
bool BOPlannedSupplyOrder::DeleteNow(DBTransaction* trn) {
  if (RefusePhantomDelete(trn)) return false;
  // The steps go first because they are found through the order's index, which needs the order to
  // exist.
  DeleteSOSteps(trn);
  Del(trn);
  return true;
}

void BOPlannedSupplyOrder::DeleteSOSteps(DBTransaction* trn) {
  // The entries are held in a local vector, so deleting steps does not disturb the walk. Steps A,
  // B, C go as C, B, A, each after its own planning constraints.
  const DBVector steps = qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV);
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const DBVector constraints = qsEntries(trn, *step, qsBOSOStep_MetaInfo_.planningConstraintPV);
    for (auto constraint = constraints.rbegin(); constraint != constraints.rend(); ++constraint)
      (*constraint)->Del(trn);
    static_cast<BOSOStep*>(*step)->DeleteNow(trn);
  }
}

BOSOStepDemandTransaction* BOPlannedSupplyOrder::GetPhantomSOStepDemandTransactionP(DBTransaction* trn) {
  // The search runs from the order up to its parent: supplying step, its supply transactions,
  // their allocations.
  BOSOStepI* supplying = GetSOStepSupplyingP(trn);
  for (DBLObj* supply : qsEntries(trn, supplying, qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV))
    for (DBLObj* obj : qsEntries(trn, supply, qsBOSupplyTransaction_MetaInfo_.allocationPV)) {
      auto* allocation = static_cast<BOAllocation*>(obj);
      if (allocation->GetOrigin(trn) != AO_Phantom) continue;
      BODemandTransactionI* demand = allocation->GetDemandTransactionP(trn);
      if (!demand) continue;
      // The first phantom allocation with a demand decides: if that demand does not belong to a
      // step, the answer is null and no further allocation is looked at.
      return qsIsOfClass(demand, qs_MetaInfo_.BOSOStepDemandTransactionP) ? static_cast<BOSOStepDemandTransaction*>(
                                                                              static_cast<DBLObj*>(demand))
                                                                        : nullptr;
    }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Helpers shared by the order rules

namespace brorders {

std::vector<BOAllocation*> PhantomAllocationsOfSteps(DBTransaction* trn, BOPlannedSupplyOrder* order) {
  // The allocations are gathered before the caller acts on them, so PropagateStatus can change
  // sub-orders without walking the indexes at the same time.
  std::vector<BOAllocation*> phantoms;
  for (DBLObj* step : qsEntries(trn, order, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV))
    for (DBLObj* demand : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV))
      for (DBLObj* obj : qsEntries(trn, demand, qsBODemandTransaction_MetaInfo_.allocationPV)) {
        auto* allocation = static_cast<BOAllocation*>(obj);
        if (allocation->GetOrigin(trn) == AO_Phantom) phantoms.push_back(allocation);
      }
  return phantoms;
}

// The way down from a parent's allocation to the order that supplies it; null when the allocation
// has no supply or the supply has no step.
BOPlannedSupplyOrder* PhantomSubOrderOf(DBTransaction* trn, BOAllocation* allocation) {
  BOSupplyTransactionI* supply = allocation->GetSupplyTransactionP(trn);
  BOSOStepI* step = supply ? supply->GetCalculatedSOStepP(trn) : nullptr;
  return step ? static_cast<BOPlannedSupplyOrder*>(step->GetPlannedSupplyOrderP(trn)) : nullptr;
}

}  // namespace brorders
