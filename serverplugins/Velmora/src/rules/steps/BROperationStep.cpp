// Operation steps: the specialised operation that goes with its step, a change of the step's
// operation reaching the order's quantities or dates (or, on a released manufacturing order that
// propagates nothing, the step's one infinite booking of its due window), the step's resource
// assignments at most one of each kind; and the step's quantity, due dates and delays from its
// operation.
//
// Triggers of BOOperationStep, in registration order (name; operation; phase; scope):
//   "DeleteFireTrigger"; delete; fire-triggers; BOOperationStep and subclasses; works first, and
//     does not pass the message on for a step added in the transaction
//   "BOOperationStep::SetMOperationPFireTrigger"; set of operationP; fire-triggers
//   "BOOperationStep::InsertOrRemoveResourceAssignmentValidate"; index resourceAssignmentPV; validate
#include <new>

#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRDates.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "tarvandcore/RKDateTime.h"

namespace {

enum : long {
  kErrAssignmentsOfOneKind = 20924,
};

BOOperationStep* AsOperationStep(DBLObj* obj) {
  return qsAsClass<BOOperationStep>(obj, qs_MetaInfo_.BOOperationStepP);
}
BOStandardOperation* AsStandard(DBLObj* obj) {
  return qsAsClass<BOStandardOperation>(obj, qs_MetaInfo_.BOStandardOperationP);
}
BOSpecializedOperation* AsSpecialized(DBLObj* obj) {
  return qsAsClass<BOSpecializedOperation>(obj, qs_MetaInfo_.BOSpecializedOperationP);
}
bool Same(const RKDouble& a, const RKDouble& b) { return RKDouble::Compare(a.GetValue(), b.GetValue()) == 0; }

// The process step of a standard operation; null for another operation.
BOProcessStep* ProcessStepOf(DBTransaction* trn, BOOperation* operation) {
  BOStandardOperation* standard = AsStandard(operation);
  return standard ? static_cast<BOProcessStep*>(standard->GetProcessStepP(trn)) : nullptr;
}

// Whether the standard operation's process step is of the type.
bool IsProcessStepOfType(DBTransaction* trn, BOOperation* operation, BOProcessStepType type) {
  BOProcessStep* processStep = ProcessStepOf(trn, operation);
  return processStep && processStep->GetType(trn) == type;
}

// The multiplier of the quantity: the process step's for a standard operation (1 without one),
// the operation's own for a specialised one; 1 for a negative one.
RKDouble MultiplierOf(DBTransaction* trn, BOOperation* operation) {
  RKDouble multiplier(1.0);
  if (BOSpecializedOperation* specialized = AsSpecialized(operation))
    multiplier = specialized->GetMultiplier(trn);
  else if (BOProcessStep* processStep = ProcessStepOf(trn, operation))
    multiplier = processStep->GetMultiplier(trn);
  return multiplier.IsNegative() ? RKDouble(1.0) : multiplier;
}

// The step's infinite assignment booked on the resource of the operation's default potential
// resource, from the due start to the due date in one capacity use.
void BookDueWindow(DBTransaction* trn, BOOperationStep* step, BOOperation* operation) {
  auto* potential = static_cast<BOPotentialResource*>(operation->GetDefaultPotentialResourceP(trn));
  auto* resource = potential ? static_cast<BOResource*>(potential->GetResourceP(trn)) : nullptr;
  const RKDateTime dueStart = step->BOOperationStepI::GetDueStartDate(trn);
  const RKDateTime due = step->GetDueDate(trn);
  const std::int32_t length = qsSecondsBetween(due, dueStart);
  if (!resource || length <= 0) return;
  BOResourceAssignment* assignment =
      BOResourceAssignment::AddResourceAssignment(trn, step, resource, length, 0, 0, CT_Infinite);
  if (!assignment) return;
  RKPointerVector<BOCapacityUsed*> uses;
  assignment->CollectCapacityUsed(trn, uses);
  assignment->AddCapacityUsed(trn, dueStart, due, uses);
  assignment->DelCapacityUsed(trn, uses);
}

// Whether the specialised operation makes the quantity as its standard operation does: yield,
// reject constant and multiplier.
bool SameQuantityFactors(DBTransaction* trn, BOSpecializedOperation* specialized, BOStandardOperation* standard,
                         BOProcessStep* processStep) {
  return Same(specialized->GetYield(trn), standard->GetYield(trn)) &&
         Same(specialized->GetRejectConstant(trn), standard->GetRejectConstant(trn)) &&
         Same(specialized->GetMultiplier(trn), processStep->GetMultiplier(trn));
}

// Whether the specialised operation takes the time its standard operation takes: duration
// qualifier, transfer lot and time, and a default potential resource that agrees in resource,
// quantity and durations.
bool SameDuration(DBTransaction* trn, BOSpecializedOperation* specialized, BOStandardOperation* standard) {
  if (specialized->GetOperationDurationQualifier(trn) != standard->GetOperationDurationQualifier(trn) ||
      !Same(specialized->GetTransferLot(trn), standard->GetTransferLot(trn)) ||
      specialized->GetTransferTime(trn) != standard->GetTransferTime(trn))
    return false;
  BOPotentialResourceI* own = specialized->GetDefaultPotentialResourceP(trn);
  BOPotentialResourceI* standardOwn = standard->GetDefaultPotentialResourceP(trn);
  return own && standardOwn && own->GetResourceP(trn) == standardOwn->GetResourceP(trn) &&
         Same(own->GetQuantity(trn), standardOwn->GetQuantity(trn)) &&
         own->GetOperationDuration(trn) == standardOwn->GetOperationDuration(trn) &&
         own->GetSetupDuration(trn) == standardOwn->GetSetupDuration(trn);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOOperationStep::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // delete, fire-triggers: a specialised operation goes with its step.
  container->Add(new (std::nothrow) BRTrigger<BOOperationStep>(meta, u"DeleteFireTrigger", &DeleteFireTrigger,
                                                               BRTriggerBase::FIRE_TRIGGERS, true));
  // set of operationP, fire-triggers: the order follows the step's new operation.
  container->Add(new (std::nothrow) BRTrigger<BOOperationStep>(
      meta, u"BOOperationStep::SetMOperationPFireTrigger", &SetMOperationPFireTrigger,
      qsBOOperationStep_MetaInfo_.operationP, BRTriggerBase::FIRE_TRIGGERS, true));
  // index resourceAssignmentPV, validate: one finite and one other assignment at most.
  container->Add(new (std::nothrow) BRTrigger<BOOperationStep>(
      meta, u"BOOperationStep::InsertOrRemoveResourceAssignmentValidate", &InsertOrRemoveResourceAssignmentValidate,
      qsBOOperationStep_MetaInfo_.resourceAssignmentPV, BRTriggerBase::VALIDATE));
}

void BOOperationStep::DeleteFireTrigger(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  BOOperationStep* step = AsOperationStep(msg->objP);
  if (step && step->IsAdded(trn, false)) return;
  if (step) {
    // The link is cleared by now: the operation is read as it was.
    DBTransaction* before = trn->GetTrnOldP();
    BOOperationI* operation = before ? step->GetOperationP(before) : nullptr;
    if (operation && !operation->IsDeleted(trn, false) && operation->GetClass()->GetNo() == CT_BOSpecializedOperation)
      operation->Del(trn);  // its potential resources go with it
  }
  msg->PassOn();
}

void BOOperationStep::SetMOperationPFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOOperationStep* step = AsOperationStep(msg->objP);
  if (!step || step->IsDeleted(trn, false)) return;
  auto* operation = static_cast<BOOperation*>(step->GetOperationP(trn));
  auto* order = static_cast<BOPlannedSupplyOrder*>(step->GetPlannedSupplyOrderP(trn));
  if (!operation || !order) return;

  BOSpecializedOperation* specialized = AsSpecialized(operation);
  const bool released =
      specialized && order->GetStatus(trn) == SOS_Released && step->GetQtyToSupply(trn).IsPositive();
  if (step->IsAdded(trn, false) && !released) return;
  if (released && qsIsOfClass(order, qs_MetaInfo_.BOManufacturingOrderP) &&
      static_cast<BOManufacturingOrder*>(order)->GetPropagationType(trn) == PT_NoPropagation) {
    BookDueWindow(trn, step, operation);
    return;
  }
  auto* standard = specialized ? AsStandard(specialized->GetStandardOperationP(trn)) : nullptr;
  BOProcessStep* processStep = standard ? ProcessStepOf(trn, standard) : nullptr;
  if (processStep && SameQuantityFactors(trn, specialized, standard, processStep)) {
    if (!SameDuration(trn, specialized, standard)) order->CalculateDueDateNow(trn);
    return;
  }
  order->CalculateQuantityNow(trn);
}

void BOOperationStep::InsertOrRemoveResourceAssignmentValidate(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOOperationStep* step = AsOperationStep(msg->ownerP);
  if (!step || step->IsDeleted(trn, false)) return;
  int finite = 0;
  int other = 0;
  for (DBLObj* obj : qsEntries(trn, step, qsBOOperationStep_MetaInfo_.resourceAssignmentPV))
    ++(static_cast<BOResourceAssignment*>(obj)->GetType(trn) == CT_Finite ? finite : other);
  if (finite > 1 || other > 1) BRError assignmentsOfOneKind(trn, step, kErrAssignmentsOfOneKind);
}

// ---------------------------------------------------------------------------------------------
// Quantity, dates and delays

// What the successors need, through the yield (one outside (0, 1] counts as 1), the multiplier and
// the reject constant (0 when negative). Without operation the quantity stays as it is.
void BOOperationStep::CalculateQuantity(DBTransaction* trn, RKDouble& quantity) {
  const RKDouble base = GetMaxSuccQty(trn, quantity);
  auto* operation = static_cast<BOOperation*>(GetOperationP(trn));
  if (!operation) return;
  RKDouble yield = operation->GetYield(trn);
  if (!yield.IsPositive() || (yield - 1.0).IsPositive()) yield = 1.0;
  RKDouble reject = operation->GetRejectConstant(trn);
  if (reject.IsNegative()) reject = 0.0;
  SetQtyToSupply(trn, base / yield * MultiplierOf(trn, operation) + reject);
}

// Backwards from the successors' earliest due start (their last transfer lot's when a lot of the
// operation is smaller than the quantity), less the transfer time; the operation scheduled on its
// resource gives the due start. A date out of the representable range: 20922 on the order, and no
// due date.
void BOOperationStep::CalculateDueDate(DBTransaction* trn, RKDateTime& date) {
  auto* operation = static_cast<BOOperation*>(GetOperationP(trn));
  const RKDouble quantity = GetQtyToSupply(trn);
  if (!operation || !quantity.IsPositive()) return;
  try {
    RKDateTime start = date;
    GetMinSuccDueStartDate(trn, start);
    RKDateTime end = start;
    const RKDouble fraction = TransferLotFraction(trn);
    if (fraction.GetValue() < 1.0) GetMinSuccLastLotDueDate(trn, end, fraction);
    const std::int32_t transfer = operation->GetTransferTime(trn);
    start -= transfer;
    end -= transfer;
    RKDateTime due = end;
    operation->Schedule(trn, this, start, end, quantity, fraction);
    SetDueStartDate(trn, start);
    BOBOMStep::CalculateDueDate(trn, due);
  } catch (const RKDateException&) {
    DueDateOutOfRange(trn);
  }
}

// When the first transfer lot reaches the next step: its share of the time from the actual start
// to the actual date, plus the transfer time; at the range's end when that would lie past it.
RKDateTime BOOperationStep::GetActualDateWithDelay(DBTransaction* trn) {
  const RKDateTime actual = GetActualDate(trn);
  auto* operation = static_cast<BOOperation*>(GetOperationP(trn));
  if (!operation) return actual;
  const RKDateTime start = GetActualStartDate(trn);
  const double share = TransferLotFraction(trn).GetValue();
  const auto firstLot = static_cast<std::int64_t>(share * static_cast<double>(actual - start));
  return brdates::After(brdates::After(start, firstLot), operation->GetTransferTime(trn));
}

RKDouble BOOperationStep::TransferLotFraction(DBTransaction* trn) {
  auto* operation = static_cast<BOOperation*>(GetOperationP(trn));
  if (!operation) return RKDouble(1.0);
  const RKDouble lot = operation->GetTransferLot(trn);
  const RKDouble quantity = GetQtyToSupply(trn);
  if (!lot.IsPositive() || !(quantity - lot).IsPositive()) return RKDouble(1.0);
  return lot / quantity;
}

bool BOOperationStep::IsReceivingStep(DBTransaction* trn) {
  return IsProcessStepOfType(trn, static_cast<BOOperation*>(GetOperationP(trn)), PST_Reception);
}
bool BOOperationStep::IsShippingStep(DBTransaction* trn) {
  return IsProcessStepOfType(trn, static_cast<BOOperation*>(GetOperationP(trn)), PST_Shipment);
}
std::int32_t BOOperationStep::GetOperationTransferTime(DBTransaction* trn) {
  BOOperationI* operation = GetOperationP(trn);
  return operation ? operation->GetTransferTime(trn) : 0;
}
