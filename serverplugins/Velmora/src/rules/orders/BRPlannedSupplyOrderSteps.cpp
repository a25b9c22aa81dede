// Planned supply orders: the generation of the step network from the sourcing process, the
// backward quantity and due-date walks over it, the planned dates, and the order's transaction.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/orders/BROrderSteps.h"


namespace {

DBTransaction* Raw(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }
BOSOStep* AsStep(DBLObj* obj) { return static_cast<BOSOStep*>(obj); }

bool HasQuantity(DBTransaction* trn, BOSOStep* step) { return step->GetQtyToSupply(trn).IsPositive(); }
bool HasDueDate(DBTransaction* trn, BOSOStep* step) { return step->GetDueDate(trn) > RKDateTime::minimum; }

// Whether every successor of the step is `set`.
template <class IsSet>
bool AllSuccessorsSet(DBTransaction* trn, BOSOStep* step, IsSet isSet) {
  for (DBLObj* successor : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepSuccPV))
    if (!isSet(trn, AsStep(successor))) return false;
  return true;
}

// A backward walk over an order's steps: a step is visited once all its successors are `set`
// (first the steps whose successors all are, in the order given), then its predecessors that this
// makes ready, in their index order. `visit` computes the step and answers false to end the walk.
// Each step counts its successors not yet set, kept by its place in `steps`; a predecessor's place
// is found by halves in the steps sorted by address. The walk looks at each step once and at each
// link once (a search among the order's steps), whatever the shape of the network, and hashes
// nothing.
template <class IsSet, class Visit>
void WalkBackward(DBTransaction* trn, const DBVector& steps, IsSet isSet, Visit visit) {
  using Place = std::pair<const DBLObj*, std::size_t>;
  const auto byAddress = [](const Place& a, const Place& b) { return std::less<const DBLObj*>()(a.first, b.first); };
  std::vector<std::size_t> waiting(steps.size());
  std::vector<Place> places;
  places.reserve(steps.size());
  std::vector<BOSOStep*> work;
  for (std::size_t place = 0; place < steps.size(); ++place) {
    DBLObj* obj = steps[place];
    std::size_t unset = 0;
    for (DBLObj* successor : qsEntries(trn, obj, qsBOSOStep_MetaInfo_.SOStepSuccPV))
      if (!isSet(trn, AsStep(successor))) ++unset;
    waiting[place] = unset;
    places.emplace_back(obj, place);
    if (unset == 0) work.push_back(AsStep(obj));
  }
  std::sort(places.begin(), places.end(), byAddress);
  for (std::size_t next = 0; next < work.size(); ++next) {
    BOSOStep* step = work[next];
    if (!visit(step)) return;
    // Every step queued: no count is left to lower, the predecessors need no reading.
    if (work.size() == steps.size() || !isSet(trn, step)) continue;
    for (DBLObj* predecessor : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepPredPV)) {
      const auto found = std::lower_bound(places.begin(), places.end(), Place(predecessor, 0), byAddress);
      if (found == places.end() || found->first != predecessor) continue;
      std::size_t& count = waiting[found->second];
      if (count > 0 && --count == 0) work.push_back(AsStep(predecessor));
    }
  }
}

// The step to make for a process step: an operation step when the process step has an operation
// effective at the date, else a step of the kind of the process step.
BOSOStep* AddStepFor(DBTransaction* trn, BOProcessStep* processStep, const RKDateTime& date) {
  if (BOStandardOperation* operation = processStep->GetEffectiveOperationP(trn, date)) {
    BOOperationStepI* step = BOOperationStepI::Add(trn);
    if (step) step->SetOperationP(trn, operation);
    return step;
  }
  switch (processStep->GetType(trn)) {
    case PST_Shipment: return BOIntShippingStepI::Add(trn);
    case PST_Reception: return BOReceivingStepI::Add(trn);
    default: return BOBOMStepI::Add(trn);  // production and transportation
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Generation

bool BOPlannedSupplyOrder::GenerateSOStep(DBTransaction* trn) {
  auto* process = static_cast<BOSourcingProcess*>(GetSourcingProcessP(trn));
  if (!process) return true;
  const DBVector processSteps = qsEntries(trn, process, qsBOSourcingProcess_MetaInfo_.processStepPV);
  const RKDateTime due = GetDueDate(trn);
  for (DBLObj* obj : processSteps) {
    auto* processStep = static_cast<BOProcessStep*>(obj);
    BOSOStep* step = AddStepFor(trn, processStep, due);
    if (!step) continue;
    step->SetCode(trn, processStep->GetCode(trn));
    step->SetPlannedSupplyOrderP(trn, this);
    if (processStep->GetSourcingProcessSupplyingP(trn)) step->SetPlannedSupplyOrderSupplyingP(trn, this);
    step->GenerateTransactions(trn, processStep);
  }
  // The steps are linked as their process steps are.
  for (DBLObj* obj : processSteps) {
    auto* processStep = static_cast<BOProcessStep*>(obj);
    BOSOStep* step = FindSOStepWithOpr(trn, processStep->GetCode(trn));
    if (!step) continue;
    for (DBLObj* pred : qsEntries(trn, processStep, qsBOProcessStep_MetaInfo_.processStepPredPV))
      if (BOSOStep* predStep = FindSOStepWithOpr(trn, static_cast<BOProcessStep*>(pred)->GetCode(trn)))
        DBIndex::InsertRemove(trn, predStep, qsBOSOStep_MetaInfo_.SOStepSuccPV, step, true);
  }
  return true;
}

BOSOStep* BOPlannedSupplyOrder::FindSOStepWithOpr(DBTransaction* trn, const RKString& code) {
  return AsStep(DBIndex::Find(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV, &code));
}

// ---------------------------------------------------------------------------------------------
// Quantities and dates

bool BOPlannedSupplyOrder::IsSuccQtySet(DBTransaction* trn, BOSOStep* step) {
  return AllSuccessorsSet(trn, step, HasQuantity);
}
bool BOPlannedSupplyOrder::IsSuccDueDateSet(DBTransaction* trn, BOSOStep* step) {
  return AllSuccessorsSet(trn, step, HasDueDate);
}

void BOPlannedSupplyOrder::CalculateSOStepsQuantity(DBTransactionI* trnI) {
  DBTransaction* trn = Raw(trnI);
  const RKDouble quantity(RKDouble::Normalise(GetQuantity(trn).GetValue()));
  const DBVector steps = qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV);
  for (DBLObj* step : steps)
    if (!AsStep(step)->KeepsQuantityAndDates(trn)) AsStep(step)->SetQtyToSupply(trn, RKDouble(0.0));
  if (!quantity.IsPositive()) return;
  // Each step computes its quantity from the order's (a copy: a step may write into it); a step
  // that comes to nothing ends the walk, its predecessors keep 0.
  WalkBackward(trn, steps, HasQuantity, [&](BOSOStep* step) {
    RKDouble given = quantity;
    step->CalculateQuantity(trn, given);
    return !step->GetQtyToSupply(trn).IsZero();
  });
}

void BOPlannedSupplyOrder::CalculateSOStepsDueDate(DBTransactionI* trnI) {
  DBTransaction* trn = Raw(trnI);
  const RKDateTime due = GetDueDate(trn);
  const DBVector steps = qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV);
  for (DBLObj* step : steps)
    if (!AsStep(step)->KeepsQuantityAndDates(trn)) AsStep(step)->SetDueDate(trn, RKDateTime::minimum);
  // The earliest due start date of the steps; a step without one ends the walk.
  RKDateTime start = RKDateTime::maximum;
  WalkBackward(trn, steps, HasDueDate, [&](BOSOStep* step) {
    RKDateTime given = due;
    step->CalculateDueDate(trn, given);
    const RKDateTime stepStart = step->GetDueStartDate(trn);
    if (stepStart < start) start = stepStart;
    return !stepStart.IsMinimum();
  });
  SetDueStartDate(trn, start);
}

void BOPlannedSupplyOrder::CalculatePlannedDates(DBTransactionI* trnI) {
  DBTransaction* trn = Raw(trnI);
  auto* supplying = AsStep(GetSOStepSupplyingP(trn));
  RKDateTime end = supplying ? supplying->GetPlannedDateWithDelay(trn) : RKDateTime::minimum;
  RKDateTime start = RKDateTime::maximum;
  bool anyPlanned = false;
  const DBVector steps = qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV);
  for (DBLObj* obj : steps) {
    BOSOStep* step = AsStep(obj);
    const RKDateTime stepStart = step->GetPlannedStartDate(trn);
    if (stepStart < start) start = stepStart;
    if (!step->GetPlannedDate(trn).IsMinimum()) anyPlanned = true;
  }
  // A step not planned leaves the order unplanned: no step keeps a planned date.
  if (start.IsMinimum()) {
    if (anyPlanned)
      for (DBLObj* step : steps) AsStep(step)->ResetPlannedDate(trn);
    start = end = RKDateTime::minimum;
  }
  SetPlannedStartDate(trn, start);
  SetPlannedEndDate(trn, end);
}

BOTransaction* BOPlannedSupplyOrder::CalculateTransactionP(DBTransaction* trn) {
  BOSOStepI* supplying = GetSOStepSupplyingP(trn);
  const DBLObj* item = GetWarehouseItemP(trn);
  for (DBLObj* obj : qsEntries(trn, supplying, qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV)) {
    auto* supply = static_cast<BOSOStepSupplyTransaction*>(obj);
    if (static_cast<const DBLObj*>(supply->GetWarehouseItemP(trn)) == item) return supply;
  }
  return nullptr;
}
