// Order steps, operation steps, resource assignments, capacity use and planning constraints:
// definitions expanded from their tables, and the bodies of the operations they declare.
#include "classes/BOSOStep.h"

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "qsClassDefine.h"
#include "rules/BRDates.h"
#include "rules/BRError.h"
#include "rules/orders/BROrderSteps.h"
#include "rules/steps/BRStepChains.h"

// Carries the behaviour of order steps: quantities and dates passed between successors and
// predecessors, validation, and deletion together with what depends on a step. The base step
// stores what it is given, and the step kinds override single operations to add transfer time,
// take the largest successor quantity or pick a calendar. Operation steps also own resource
// assignments, whose capacity uses must be deleted before the assignment, and the assignment
// before the step. As with orders, RKDateTime::minimum marks a date that is not set, and the
// actual date of a step is its planned date when set and its due date otherwise.
QS_DEFINE_CLASS(BOSOStep, BO)
QS_DEFINE_CLASS(BOBOMStep, BOSOStep)
QS_DEFINE_CLASS(BOIntShippingStep, BOSOStep)
QS_DEFINE_CLASS(BOReceivingStep, BOSOStep)
QS_DEFINE_CLASS(BOOperationStep, BOBOMStep)
QS_DEFINE_CLASS(BOResourceAssignment, BO)
QS_DEFINE_CLASS(BOCapacityUsed, BO)
QS_DEFINE_CLASS(BOPlanningConstraint, BO)

const char16_t* const BOOperationStep::SkipOperationValidation = u"BOMOperationStep_SkipOperationValidation";

namespace {
// A step of the order could not be dated: its dates leave the range of dates.
constexpr long kErrDateOutOfRange = 20922;
DBTransaction* Raw(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }
DBVector Successors(DBTransaction* trn, const BOSOStep* step) {
  return qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepSuccPV);
}
BOSOStep* AsStep(DBLObj* obj) { return static_cast<BOSOStep*>(obj); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// BOSOStepI

const RKDateTime& BOSOStepI::GetTargetEndDate(DBTransactionI* trn) const {
  BOPlannedSupplyOrderI* order = GetPlannedSupplyOrderP(trn);
  // The result is a reference, so the fallback has to be an object that outlives the call; the
  // shared minimum is one, a temporary would not be.
  return order ? order->GetTargetDate(trn) : RKDateTime::minimum;
}
void BOSOStepI::CalculateTransactionsDate(DBTransactionI* trn) {
  static_cast<BOSOStep*>(this)->CalculateTransactionsDate(Raw(trn));
}
// The interface promises const while the class's operation does not, so the const is cast away
// before the call. The two getters below do the same.
std::int32_t BOSOStepI::CalculateTransferDelay(DBTransactionI* trn) const {
  return const_cast<BOSOStep*>(static_cast<const BOSOStep*>(this))->CalculateTransferDelay(Raw(trn));
}
RKDateTime BOSOStepI::GetEarliestStartDate(DBTransactionI* trn) const {
  return const_cast<BOSOStep*>(static_cast<const BOSOStep*>(this))->GetEarliestStartDate(Raw(trn));
}
BOCalendarI* BOSOStepI::GetCalendarP(DBTransactionI* trn) const {
  return const_cast<BOSOStep*>(static_cast<const BOSOStep*>(this))->GetCalendarP(Raw(trn));
}
// Decides by asking the order for the purchase order interface instead of comparing classes. A
// step without an order is no purchase step.
bool BOSOStepI::IsPurchaseOrderStep(DBTransactionI* trn) const {
  BOPlannedSupplyOrderI* order = GetPlannedSupplyOrderP(trn);
  if (!order) return false;
  // The smart pointer holds the interface that the query returns for as long as it is being
  // tested.
  RKSmartPtr<RKObjectI> asPurchase =
      static_cast<DBLObjI*>(order)->QueryInterface(qsClassIdOfSlot(qsSlot_BOPurchaseOrder));
  return asPurchase.GetPtr() != nullptr;
}

// ---------------------------------------------------------------------------------------------
// BOSOStep

RKDateTime BOSOStep::GetLastLotDueDate(DBTransaction* trn, const RKDouble&) { return GetDueDate(trn); }
RKDateTime BOSOStep::GetDueDateWithDelay(DBTransaction* trn) { return GetDueDate(trn); }
RKDateTime BOSOStep::GetPlannedDateWithDelay(DBTransaction* trn) { return GetPlannedDate(trn); }
RKDateTime BOSOStep::GetActualDateWithDelay(DBTransaction* trn) { return GetActualDate(trn); }
void BOSOStep::CalculateQuantity(DBTransaction* trn, RKDouble& quantity) { SetQtyToSupply(trn, quantity); }
// The date comes by reference so that an override can shift it before storing it, and the caller
// then sees the shifted date.
void BOSOStep::CalculateDueDate(DBTransaction* trn, RKDateTime& date) { SetDueDate(trn, date); }
bool BOSOStep::DeleteNow(DBTransaction* trn) {
  // What hangs on the step goes first, so that no required link is left empty: the supply
  // transactions, then the demand transactions (each with its allocations), then the planning
  // constraints, each index from its last entry.
  for (MTIndexI* index :
       {qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV, qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV}) {
    // Copied into a local vector, because the index itself loses entries while the transactions
    // are being deleted.
    const DBVector transactions = qsEntries(trn, this, index);
    for (auto it = transactions.rbegin(); it != transactions.rend(); ++it) DeleteTransaction(trn, *it);
  }
  const DBVector constraints = qsEntries(trn, this, qsBOSOStep_MetaInfo_.planningConstraintPV);
  for (auto it = constraints.rbegin(); it != constraints.rend(); ++it) (*it)->Del(trn);
  Del(trn);
  return true;
}
// Only a step with an operation can answer otherwise; BOOperationStep overrides this.
bool BOSOStep::HasSpecializedOperation(DBTransaction*) { return false; }
void BOSOStep::ResetPlannedDate(DBTransaction* trn) { SetPlannedDate(trn, RKDateTime::minimum); }
// A step that supplies the order's output must be the end of its chain, so having successors as
// well is reported as 20917 and fails. The local BRError is there for what its constructor does.
bool BOSOStep::Validate(DBTransaction* trn) {
  if (GetPlannedSupplyOrderSupplyingP(trn) && trn->GetIndexCount(this, qsBOSOStep_MetaInfo_.SOStepSuccPV) > 0) {
    BRError suppliesWithSuccessor(trn, this, 20917);
    return false;
  }
  return true;
}
std::int32_t BOSOStep::CalculateTransferDelay(DBTransaction*) { return 0; }
bool BOSOStep::IsReceivingStep(DBTransaction*) { return false; }
bool BOSOStep::IsShippingStep(DBTransaction*) { return false; }
BOCalendar* BOSOStep::GetCalendarP(DBTransaction*) { return nullptr; }
// Only a receiving step is bound by the order's earliest start. For the others the minimum means
// no lower bound.
RKDateTime BOSOStep::GetEarliestStartDate(DBTransaction* trn) {
  if (!IsReceivingStep(trn)) return RKDateTime::minimum;
  auto* order = static_cast<BOPlannedSupplyOrder*>(GetPlannedSupplyOrderP(trn));
  return order ? order->GetEarliestStartDate(trn) : RKDateTime::minimum;
}
bool BOSOStep::PlannedDateHasChanged(DBTransaction* trn) {
  return HasChanged(trn, qsBOSOStep_MetaInfo_.plannedDate, false);
}
bool BOSOStep::DueDateHasChanged(DBTransaction* trn) { return HasChanged(trn, qsBOSOStep_MetaInfo_.dueDate, false); }

RKDateTime BOSOStep::GetActualDate(DBTransaction* trn) const { return BOSOStepI::GetActualDate(trn); }
RKDateTime BOSOStep::GetActualStartDate(DBTransaction* trn) { return BOSOStepI::GetActualStartDate(trn); }

// The passed quantity counts only when there are no successors. Otherwise the largest demand wins,
// not the sum: successors needing 4, 10 and 6 give 10.
RKDouble BOSOStep::GetMaxSuccQty(DBTransaction* trn, const RKDouble& quantity) {
  const DBVector successors = Successors(trn, this);
  if (successors.empty()) return quantity;
  RKDouble largest;
  for (DBLObj* successor : successors) {
    const RKDouble& candidate = AsStep(successor)->GetQtyToSupply(trn);
    if (RKDouble::Compare(candidate, largest) > 0) largest = candidate;
  }
  return largest;
}
// Without successors the caller's date stays as it was, so it must hold a usable value before the
// call.
void BOSOStep::GetMinSuccDueStartDate(DBTransaction* trn, RKDateTime& date) {
  const DBVector successors = Successors(trn, this);
  if (successors.empty()) return;
  // Starting at the maximum discards the caller's value and lets the first earlier start replace
  // it. Starts on day 8 and day 5 give day 5.
  date = RKDateTime::maximum;
  for (DBLObj* successor : successors) {
    const RKDateTime& start = AsStep(successor)->GetDueStartDate(trn);
    if (start < date) date = start;
  }
}
// Same search as for the due start, but each successor works out when its last lot is due for this
// quantity, so an operation step can answer with a date that depends on its duration.
void BOSOStep::GetMinSuccLastLotDueDate(DBTransaction* trn, RKDateTime& date, const RKDouble& quantity) {
  const DBVector successors = Successors(trn, this);
  if (successors.empty()) return;
  date = RKDateTime::maximum;
  for (DBLObj* successor : successors) {
    const RKDateTime lastLot = AsStep(successor)->GetLastLotDueDate(trn, quantity);
    if (lastLot < date) date = lastLot;
  }
}
// The error is put on the order, so a step without one reports nothing. The due date is cleared in
// both cases, which leaves the step undated rather than holding a stale date.
void BOSOStep::DueDateOutOfRange(DBTransaction* trn) {
  if (BOPlannedSupplyOrderI* order = GetPlannedSupplyOrderP(trn)) BRError outOfRange(trn, order, kErrDateOutOfRange);
  SetDueDate(trn, RKDateTime::minimum);
}
// The verdict of following every predecessor chain from the step, `depth` links at most: false
// when a chain reaches the target or runs `depth` links long (so also when one reaches a loop). One
// walk over the steps the chains reach gives it, whatever the number of chains.
bool BOSOStep::ValidateInfiniteLoop(DBTransaction* trn, BOSOStep* target, int depth) {
  if (depth <= 0) return false;
  BRStepChains chains(trn);
  // The loop test runs first and already covers a chain that returns to this step, so Reaches is
  // asked only about a different target. Both questions share one BRStepChains object.
  return LoopFree(chains, depth) && (target == this || !chains.Reaches(this, target));
}
// A chain that reaches the step itself is a loop.
bool BOSOStep::LoopFree(BRStepChains& chains, int depth) {
  const BRStepChains::Chains mine = chains.Of(this);
  // The comparison is strict: with a depth of 3, a longest chain of 2 links passes and one of 3
  // fails.
  return !mine.reachesLoop && mine.longest < depth;
}
// The step fed by this step's output through the first phantom allocation that has a demand.
BOSOStep* BOSOStep::GetPhantomSOStepSuccP(DBTransaction* trn) {
  for (DBLObj* supply : qsEntries(trn, this, qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV))
    for (DBLObj* obj : qsEntries(trn, supply, qsBOSupplyTransaction_MetaInfo_.allocationPV)) {
      auto* allocation = static_cast<BOAllocation*>(obj);
      if (allocation->GetOrigin(trn) != AO_Phantom) continue;
      // A phantom allocation without a demand does not end the search; the next one is tried. The
      // first one with a demand does end it, even if that demand has no step and the result is
      // null.
      if (BODemandTransactionI* demand = allocation->GetDemandTransactionP(trn))
        return static_cast<BOSOStep*>(demand->GetCalculatedSOStepP(trn));
    }
  return nullptr;
}
// As the order's own propagation: an order its creator handled propagates again once it changed
// after it (a manufacturing order that propagates nothing never does).
bool BOSOStep::IsPropagateMode(DBTransaction* trn) {
  auto* order = static_cast<BOPlannedSupplyOrder*>(GetPlannedSupplyOrderP(trn));
  if (!order) return false;
  // The order's own propagate setting settles the matter at once; the change history is looked at
  // only when it is off.
  if (order->IsPropagateChanges(trn)) return true;
  return !brorders::PropagatesNothing(trn, order) && order->HasAlreadyChanged(trn, nullptr);
}
// True for an operation step that has no operation. The class is tested first, because the cast to
// BOOperationStep is valid only after it.
bool BOSOStep::KeepsQuantityAndDates(DBTransaction* trn) {
  return qsIsOfClass(this, qs_MetaInfo_.BOOperationStepP) && !static_cast<BOOperationStep*>(this)->GetOperationP(trn);
}

// Planning takes precedence: once a planned date is set, the due date no longer shows in the
// actual date.
void BOSOStep::GetValueactualDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* step = AsStep(obj);
  const RKDateTime& planned = step->GetPlannedDate(trn);
  *static_cast<RKDateTime*>(value) = planned.IsMinimum() ? step->GetDueDate(trn) : planned;
}
// Chosen separately from the end date, so a step with a planned date but no planned start still
// reports its due start here.
void BOSOStep::GetValueactualStartDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* step = AsStep(obj);
  const RKDateTime planned = step->GetPlannedStartDate(trn);
  *static_cast<RKDateTime*>(value) = planned.IsMinimum() ? step->GetDueStartDate(trn) : planned;
}
// Positive when the planned date is after the due date: two hours late gives 7200, half an hour
// early gives -1800. An unplanned step counts as infinitely late.
void BOSOStep::GetValuelateness(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* step = AsStep(obj);
  const RKDateTime& planned = step->GetPlannedDate(trn);
  *static_cast<std::int32_t*>(value) =
      planned > RKDateTime::minimum ? qsSecondsBetween(planned, step->GetDueDate(trn)) : BO_INFINITE_LATENESS;
}
// The step can start once its last input has arrived. The loop keeps the latest delayed date of
// the predecessors, so day 3 and day 5 give day 5, and the minimum remains when there are none.
void BOSOStep::GetValuereadyToStartDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* step = AsStep(obj);
  RKDateTime running = RKDateTime::minimum;
  for (DBLObj* predecessor : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepPredPV)) {
    const RKDateTime date = AsStep(predecessor)->GetActualDateWithDelay(trn);
    if (date >= running) running = date;
  }
  *static_cast<RKDateTime*>(value) = step->LatestAllocatedSupplyDate(trn, running);
}
// Adds what is still to be supplied to what has been supplied already, so it depends on
// CalculateQuantity having set the two consistently.
void BOSOStep::GetValuetotalQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* step = AsStep(obj);
  *static_cast<RKDouble*>(value) = step->GetQtyToSupply(trn) + step->GetQtySupplied(trn);
}

// ---------------------------------------------------------------------------------------------
// The step kinds

void BOBOMStep::CalculateQuantity(DBTransaction* trn, RKDouble& quantity) {
  // The passed quantity is only the fallback for a step without successors.
  SetQtyToSupply(trn, GetMaxSuccQty(trn, quantity));
}

// The date the shipment is ready at the next step: at the range's end when the transfer would take
// it past (a bound that no successor date lies beyond).
RKDateTime BOIntShippingStep::GetActualDateWithDelay(DBTransaction* trn) {
  return brdates::After(GetActualDate(trn), GetTransferTime(trn));
}
void BOIntShippingStep::CalculateQuantity(DBTransaction* trn, RKDouble& quantity) {
  auto* order = static_cast<BOPlannedSupplyOrder*>(GetPlannedSupplyOrderP(trn));
  const RKDouble inProcess = order ? order->GetQtyInProcess(trn) : RKDouble();
  const RKDouble supplied = order ? order->GetQtySupplied(trn) : RKDouble();
  // What is in process has already been shipped, so it moves from the open quantity to the
  // supplied one. For a quantity of 100 with 30 in process and 20 supplied, 70 remain to supply
  // and 50 count as supplied. The total of 120 equals the one a receiving step gets from the same
  // figures.
  SetQtyToSupply(trn, quantity - inProcess);
  SetQtySupplied(trn, inProcess + supplied);
}
// The successors' earliest due start less the transfer time; a shipment that would be due before
// the range of dates: 20922 on the order.
void BOIntShippingStep::CalculateDueDate(DBTransaction* trn, RKDateTime& date) {
  // Without successors the date passed in is kept and the transfer time is taken off that.
  GetMinSuccDueStartDate(trn, date);
  try {
    // The subtraction throws when the result leaves the range of dates. Successors starting at
    // 10:00 and 12:00 with a two hour transfer make the shipment due at 08:00.
    date -= GetTransferTime(trn);
  } catch (const RKDateException&) {
    DueDateOutOfRange(trn);
    // Leaving here keeps the cleared due date; going on would store a date over it.
    return;
  }
  BOSOStep::CalculateDueDate(trn, date);
}
// Goods leave from the origin warehouse, so its shipping calendar applies. Only distribution
// orders have an origin, and the class test must come before the cast. A missing link on the way
// gives null, meaning no calendar.
BOCalendar* BOIntShippingStep::GetCalendarP(DBTransaction* trn) {
  BOPlannedSupplyOrderI* order = GetPlannedSupplyOrderP(trn);
  if (!order || !order->GetClass()->IsDescendentOf(qs_MetaInfo_.BODistributionOrderP)) return nullptr;
  BOWarehouseItemI* origin = static_cast<BODistributionOrder*>(order)->GetWarehouseItemDistributionOriginP(trn);
  BOWarehouseI* warehouse = origin ? origin->GetWarehouseP(trn) : nullptr;
  return warehouse ? static_cast<BOCalendar*>(warehouse->GetShippingCalendarP(trn)) : nullptr;
}
// Asks the order each time, so the transfer time follows the order's current data; a step without
// an order has none.
void BOIntShippingStep::GetValuetransferTime(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* order = static_cast<BOPlannedSupplyOrder*>(static_cast<BOIntShippingStep*>(obj)->GetPlannedSupplyOrderP(trn));
  *static_cast<std::int32_t*>(value) = order ? order->ComputeTransferDelay(trn) : 0;
}

// Unlike a shipment, goods in process have not arrived yet, so they stay in the quantity to supply
// and only the order's supplied quantity counts as received.
void BOReceivingStep::CalculateQuantity(DBTransaction* trn, RKDouble& quantity) {
  BOPlannedSupplyOrderI* order = GetPlannedSupplyOrderP(trn);
  SetQtyToSupply(trn, quantity);
  SetQtySupplied(trn, order ? order->GetQtySupplied(trn) : RKDouble());
}
// Uses the warehouse the order delivers to, and so works for any kind of planned order, not just
// distribution orders.
BOCalendar* BOReceivingStep::GetCalendarP(DBTransaction* trn) {
  BOPlannedSupplyOrderI* order = GetPlannedSupplyOrderP(trn);
  BOWarehouseItemI* item = order ? order->GetWarehouseItemP(trn) : nullptr;
  BOWarehouseI* warehouse = item ? item->GetWarehouseP(trn) : nullptr;
  return warehouse ? static_cast<BOCalendar*>(warehouse->GetReceivingCalendarP(trn)) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// BOOperationStep

BOResourceAssignmentI* BOOperationStepI::GetResourceAssignment(DBTransactionI* trn, BOCapacityType type) {
  return static_cast<BOOperationStep*>(this)->GetResourceAssignment(Raw(trn), type);
}
// Returns the first assignment of the type, or null. Callers treat null as having none, and
// AddResourceAssignment relies on this to keep from adding a second one.
BOResourceAssignment* BOOperationStep::GetResourceAssignment(DBTransaction* trn, BOCapacityType type) {
  for (DBLObj* obj : qsEntries(trn, this, qsBOOperationStep_MetaInfo_.resourceAssignmentPV)) {
    auto* assignment = static_cast<BOResourceAssignment*>(obj);
    if (assignment->GetType(trn) == type) return assignment;
  }
  return nullptr;
}

RKDateTime BOOperationStep::GetLastLotDueDate(DBTransaction* trn, const RKDouble& quantity) {
  const RKDateTime& due = GetDueDate(trn);
  if (BOResourceAssignment* infinite = GetResourceAssignment(trn, CT_Infinite)) {
    const DBVector uses = qsEntries(trn, infinite, qsBOResourceAssignment_MetaInfo_.capacityUsedPV);
    // The end of the last capacity use is the reference point; an assignment without uses falls
    // back on the due date.
    const RKDateTime end = uses.empty() ? due : static_cast<BOCapacityUsed*>(uses.back())->GetEndDate(trn);
    // Goes back by duration times quantity, with the fraction cut off: a duration of 7 and a
    // quantity of 1.5 give 10.5, so the date moves back by 10.
    return end - static_cast<std::int64_t>(infinite->GetOperationDuration(trn) * quantity.GetValue());
  }
  const std::int64_t perUnit = due - GetDueStartDate(trn);
  return due - static_cast<std::int64_t>(quantity.GetValue() * static_cast<double>(perUnit));
}
// The dates the output is ready at the next step; at the range's end when the transfer would take
// them past it (the supply then comes never within the range).
RKDateTime BOOperationStep::GetDueDateWithDelay(DBTransaction* trn) {
  // The transfer time belongs to the operation, so a step without one passes its due date on
  // unchanged.
  return GetOperationP(trn) ? brdates::After(GetDueDate(trn), GetOperationTransferTime(trn)) : GetDueDate(trn);
}
RKDateTime BOOperationStep::GetPlannedDateWithDelay(DBTransaction* trn) {
  const RKDateTime& planned = GetPlannedDate(trn);
  // An unset planned date must stay at the minimum. Adding the transfer time to it would make an
  // unplanned step look planned.
  return planned > RKDateTime::minimum && GetOperationP(trn) ? brdates::After(planned, GetOperationTransferTime(trn))
                                                             : planned;
}
bool BOOperationStep::DeleteNow(DBTransaction* trn) {
  // Both assignments with their capacity uses go before the step.
  if (BOResourceAssignment* finite = GetResourceAssignment(trn, CT_Finite)) finite->DeleteWithCapacityUsed(trn);
  if (BOResourceAssignment* infinite = GetResourceAssignment(trn, CT_Infinite))
    infinite->DeleteWithCapacityUsed(trn);
  // The base deletion comes last because it removes the step itself, after which the assignments
  // could no longer be looked up through it.
  return BOBOMStep::DeleteNow(trn);
}
bool BOOperationStep::HasSpecializedOperation(DBTransaction* trn) {
  BOOperationI* operation = GetOperationP(trn);
  // An operation that is already deleted does not count, and that is checked before its class is
  // read.
  return operation && !operation->IsDeleted(trn, false) && operation->GetClass()->GetNo() == CT_BOSpecializedOperation;
}
// Clears the start as well as the end and drops the finite assignment, which holds the planned
// capacity. The infinite one stays, and GetLastLotDueDate still works from it.
void BOOperationStep::ResetPlannedDate(DBTransaction* trn) {
  SetPlannedStartDate(trn, RKDateTime::minimum);
  BOBOMStep::ResetPlannedDate(trn);
  if (BOResourceAssignment* finite = GetResourceAssignment(trn, CT_Finite)) finite->DeleteWithCapacityUsed(trn);
}
bool BOOperationStep::Validate(DBTransaction* trn) {
  // The base check runs first, so its error is reported even when the operation is missing and the
  // method returns early.
  const bool stepValid = BOBOMStep::Validate(trn);
  if (!GetOperationP(trn)) {
    BRError noOperation(trn, this, 20906);
    return false;
  }
  // From here on a failure does not stop the checks, so one call can report both date errors.
  bool valid = stepValid;
  // Only a strictly earlier end is wrong. After a reset both dates are at the minimum and pass.
  if (GetPlannedDate(trn) < BOOperationStepI::GetPlannedStartDate(trn)) {
    BRError plannedBeforeStart(trn, this, 20907);
    valid = false;
  }
  if (GetDueDate(trn) < BOOperationStepI::GetDueStartDate(trn)) {
    BRError dueBeforeStart(trn, this, 20908);
    valid = false;
  }
  return valid;
}
// Matches the delay that the delayed dates above add, and is zero where they add none.
std::int32_t BOOperationStep::CalculateTransferDelay(DBTransaction* trn) {
  return GetOperationP(trn) ? GetOperationTransferTime(trn) : 0;
}
// A moved start counts as a change of the planned date even when the end stays put, since it
// alters the time the step occupies.
bool BOOperationStep::PlannedDateHasChanged(DBTransaction* trn) {
  return HasChanged(trn, qsBOOperationStep_MetaInfo_.plannedStartDate, false) || BOBOMStep::PlannedDateHasChanged(trn);
}
// The same applies to the due dates.
bool BOOperationStep::DueDateHasChanged(DBTransaction* trn) {
  return HasChanged(trn, qsBOOperationStep_MetaInfo_.dueStartDate, false) || BOBOMStep::DueDateHasChanged(trn);
}

// Takes the last entry of the index, whatever its type; the two getters below pick by type
// instead.
void BOOperationStep::GetValueactualResourceAssignmentP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  const DBVector assignments = qsEntries(trn, obj, qsBOOperationStep_MetaInfo_.resourceAssignmentPV);
  *static_cast<DBLObj**>(value) = assignments.empty() ? nullptr : assignments.back();
}
void BOOperationStep::GetValueinfiniteResourceAssignmentP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  *static_cast<DBLObj**>(value) = static_cast<BOOperationStep*>(obj)->GetResourceAssignment(trn, CT_Infinite);
}
void BOOperationStep::GetValuefiniteResourceAssignmentP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  *static_cast<DBLObj**>(value) = static_cast<BOOperationStep*>(obj)->GetResourceAssignment(trn, CT_Finite);
}
void BOOperationStep::GetValuestatus(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  // Compared with the precision instead of zero, so a rounding remainder in the supplied quantity
  // does not make the step look started.
  const RKDouble& supplied = static_cast<BOOperationStep*>(obj)->GetQtySupplied(trn);
  *static_cast<std::int32_t*>(value) = supplied.GetValue() >= RKDouble::thePrecision ? MSS_InProcess : MSS_ToProduce;
}

// ---------------------------------------------------------------------------------------------
// Resource assignments, capacity use and planning constraints

BOResourceAssignment* BOResourceAssignment::AddResourceAssignment(
    DBTransaction* trn, BOOperationStep* step, BOResource* resource, const std::int32_t& operationDuration,
    const std::int32_t& setupDuration, const std::uint32_t& plannedUnitNumber, const BOCapacityType& type) {
  // Reuses the step's assignment of this type, so repeated calls update one object instead of
  // piling up more. With a null step there is nothing to look up and a new one is added.
  BOResourceAssignment* assignment = step ? step->GetResourceAssignment(trn, type) : nullptr;
  if (!assignment) {
    assignment = static_cast<BOResourceAssignment*>(Add(trn));
    if (!assignment) return nullptr;
    // Type and step identify the assignment and are set once, on creation. Everything after this
    // block is overwritten on each call, for a reused assignment too.
    assignment->SetType(trn, type);
    assignment->SetOperationStepP(trn, step);
  }
  assignment->SetOperationDuration(trn, operationDuration);
  assignment->SetSetupDuration(trn, setupDuration);
  assignment->SetResourceP(trn, resource);
  assignment->SetPlannedUnitNumber(trn, plannedUnitNumber);
  return assignment;
}
// Appends without clearing the vector. The result can serve as the reuse list of AddCapacityUsed,
// and what is left of it can then go to DelCapacityUsed.
void BOResourceAssignment::CollectCapacityUsed(DBTransaction* trn, RKPointerVector<BOCapacityUsed*>& uses) {
  for (DBLObj* used : qsEntries(trn, this, qsBOResourceAssignment_MetaInfo_.capacityUsedPV))
    uses.push_back(static_cast<BOCapacityUsed*>(used));
}
BOCapacityUsed* BOResourceAssignment::AddCapacityUsed(DBTransaction* trn, const RKDateTime& start,
                                                      const RKDateTime& end, RKPointerVector<BOCapacityUsed*>& reuse) {
  BOCapacityUsed* used = nullptr;
  // Takes the first spare object before adding a new one, and removes it from the list so that it
  // cannot be handed out twice. With three collected and two periods added, one remains to be
  // deleted.
  if (reuse.begin() != reuse.end()) {
    used = *reuse.begin();
    reuse.erase(reuse.begin());
  } else {
    used = static_cast<BOCapacityUsed*>(BOCapacityUsedI::Add(trn));
    if (!used) return nullptr;
    // Only a new object needs the link. A reused one keeps the link it has, so the list should
    // come from this same assignment.
    used->SetResourceAssignmentP(trn, this);
  }
  used->SetStartDate(trn, start);
  used->SetEndDate(trn, end);
  return used;
}
// Deletes the objects but leaves their pointers in the vector, so the caller must not use its
// entries afterwards.
void BOResourceAssignment::DelCapacityUsed(DBTransaction* trn, RKPointerVector<BOCapacityUsed*>& uses) {
  for (BOCapacityUsed* used : uses) used->Del(trn);
}
// The capacity uses refer to the assignment and therefore go first, from the last entry back.
void BOResourceAssignment::DeleteWithCapacityUsed(DBTransaction* trn) {
  const DBVector uses = qsEntries(trn, this, qsBOResourceAssignment_MetaInfo_.capacityUsedPV);
  for (auto it = uses.rbegin(); it != uses.rend(); ++it) (*it)->Del(trn);
  Del(trn);
}
// Adds a new object on each call, unlike the method of the assignment, which takes from a reuse
// list first. Null is returned when the add fails.
BOCapacityUsed* BOCapacityUsed::AddCapacityUsed(DBTransaction* trn, const RKDateTime& start, const RKDateTime& end,
                                                BOResourceAssignment* assignment) {
  auto* used = static_cast<BOCapacityUsed*>(Add(trn));
  if (!used) return nullptr;
  used->SetStartDate(trn, start);
  used->SetEndDate(trn, end);
  used->SetResourceAssignmentP(trn, assignment);
  return used;
}

// Computed from the two dates and never stored, so it follows a change of either. A use from 08:00
// to 09:30 lasts 5400.
void BOCapacityUsed::GetValueduration(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* used = static_cast<BOCapacityUsed*>(obj);
  *static_cast<std::int32_t*>(value) = qsSecondsBetween(used->GetEndDate(trn), used->GetStartDate(trn));
}
// The constraint follows the start of its step: the planned start when there is one, otherwise the
// due start. Without a step it is the minimum.
void BOPlanningConstraint::GetValueusedDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOSOStepI* step = static_cast<BOPlanningConstraint*>(obj)->GetSOStepP(trn);
  *static_cast<RKDateTime*>(value) = step ? step->GetActualStartDate(trn) : RKDateTime::minimum;
}
