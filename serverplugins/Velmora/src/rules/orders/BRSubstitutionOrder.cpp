// Substitution orders: an order that supplies the warehouse item by taking the same quantity from
// another warehouse item of its site. Its trigger, its creator, then its overrides of the order
// hooks in the class's slot order (source and destination, validation, step generation), then the
// forecast-substitute test.
//
// Triggers of BOSubstitutionOrder, in registration order:
//   "SetStatusFireTrigger"   set (status)   fire-triggers   BOSubstitutionOrder and subclasses
#include <new>

#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/orders/BROrderKinds.h"

namespace {

enum : long {
  kErrNoSubstitute = 20925,
  kErrSubstituteItself = 20926,
  kErrSubstituteOtherSite = 20927,
  kErrSubstitutionProcess = 20928,
  kWarnForecastSubstitutePlanned = 20935,
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOSubstitutionOrder::InitTrigger(BRTriggerContainer* container) {
  // set of status, fire-triggers: a substitute of forecast consumption stays planned.
  container->Add(new (std::nothrow) BRTrigger<BOSubstitutionOrder>(
      container->GetMetaP(), u"SetStatusFireTrigger", &SetStatusFireTrigger,
      qsBOPlannedSupplyOrder_MetaInfo_.status, BRTriggerBase::FIRE_TRIGGERS, true));
}

void BOSubstitutionOrder::SetStatusFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* order = qsAsClass<BOSubstitutionOrder>(msg->objP, qs_MetaInfo_.BOSubstitutionOrderP);
  if (!order || order->IsDeleted(trn, false) || order->HasErrors(trn)) return;
  if (order->GetStatus(trn) == SOS_Planned || !order->IsForecastSubstitute(trn)) return;
  order->SetStatus(trn, SOS_Planned);
  BRWarning keptPlanned(trn, order, kWarnForecastSubstitutePlanned);
}

// ---------------------------------------------------------------------------------------------
// Creator

BOSubstitutionOrder* BOSubstitutionOrder::AddSubstitutionOrder(DBTransaction* trn, const RKString& code,
                                                               BOWarehouseItem* item, const RKDouble& quantity,
                                                               const RKDateTime& dueDate, const BOSOStatus status,
                                                               BOWarehouseItem* substituted) {
  auto* order = brorders::AddOrderOfKind<BOSubstitutionOrder>(trn, code, item, quantity, dueDate);
  if (!order) return nullptr;
  order->SetStatus(trn, status);
  order->SetWarehouseItemSubstitutForP(trn, substituted);
  return order->AddNow(trn) ? order : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Hooks

void BOSubstitutionOrder::GiveSource(DBTransaction* trn, RKString& text) {
  brorders::GiveWarehouseCode(trn, GetWarehouseItemSubstitutForP(trn), text);
}

void BOSubstitutionOrder::GiveDestination(DBTransaction* trn, RKString& text) {
  brorders::GiveWarehouseCode(trn, GetWarehouseItemP(trn), text);
}

// Another warehouse item of the same site gives up the quantity; no sourcing process.
bool BOSubstitutionOrder::Validate(DBTransaction* trn) {
  if (!BOOrder::Validate(trn)) return false;
  BOWarehouseItemI* item = GetWarehouseItemP(trn);
  BOWarehouseItemI* substituted = GetWarehouseItemSubstitutForP(trn);
  long refusal = 0;
  if (!substituted) refusal = kErrNoSubstitute;
  else if (substituted == item) refusal = kErrSubstituteItself;
  else if (substituted->GetSiteP(trn) != item->GetSiteP(trn)) refusal = kErrSubstituteOtherSite;
  else if (GetSourcingProcessP(trn)) refusal = kErrSubstitutionProcess;
  if (refusal == 0) return true;
  BRError refused(trn, this, refusal);
  return false;
}

// One step, which delivers the order: it increases the ordered warehouse item and decreases the
// substituted one.
bool BOSubstitutionOrder::GenerateSOStep(DBTransaction* trn) {
  auto* step = static_cast<BOSOStep*>(DBLObj::Add(trn, qs_MetaInfo_.BOBOMStepP));
  if (!step) return false;
  step->SetCode(trn, RKString(u"Substitution"));
  step->SetPlannedSupplyOrderP(trn, this);
  step->SetPlannedSupplyOrderSupplyingP(trn, this);
  BOSOStepSupplyTransaction::AddSOStepSupplyTransaction(trn, TT_ToIncreaseSubstitution, nullptr, nullptr, step);
  BOSOStepDemandTransaction::AddSOStepDemandTransaction(
      trn, TT_ToDecreaseSubstitution, static_cast<BOWarehouseItem*>(GetWarehouseItemSubstitutForP(trn)), nullptr,
      step);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Forecast substitute

// The substituted item is a warehouse item family (exactly) and the order's decrease of it, in its
// first step, is allocated to forecast consumption.
bool BOSubstitutionOrder::IsForecastSubstitute(DBTransaction* trn) {
  BOWarehouseItemI* substituted = GetWarehouseItemSubstitutForP(trn);
  if (!substituted || substituted->GetClass()->GetNo() != CT_BOWarehouseItemFamily) return false;
  const DBVector steps = qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV);
  if (steps.empty()) return false;
  for (DBLObj* obj : qsEntries(trn, steps.front(), qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV)) {
    auto* demand = static_cast<BOSOStepDemandTransaction*>(obj);
    if (demand->GetType(trn) != TT_ToDecreaseSubstitution) continue;
    for (DBLObj* allocation : qsEntries(trn, demand, qsBODemandTransaction_MetaInfo_.allocationPV))
      if (static_cast<BOAllocation*>(allocation)->GetOrigin(trn) == AO_ForecastConsumption) return true;
    return false;
  }
  return false;
}
