// The order frame: the four triggers every order kind runs through, and the base validation. An
// order kind plugs in through its hooks: SetDefaultValues as it is added, CompleteFields, Validate
// and GenerateData at the fire-triggers phase, PostValidate at the validate phase.
#include <new>

#include "classes/BOSupplyOrder.h"
#include "classes/qsObjects.h"
#include "rules/BRTrigger.h"
#include "rules/orders/BROrderSteps.h"

using brorders::AsOrder;

// ---------------------------------------------------------------------------------------------
// Triggers

void BOOrder::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // add, now: defaults of the kind, after the order exists.
  container->Add(new (std::nothrow)
                     BRTrigger<BOOrder>(meta, u"BOOrder::AddNowTrigger", &AddNowTrigger, BRTriggerBase::NOW, true));
  // add, fire-triggers: completion, validation and generation of a new order.
  container->Add(new (std::nothrow) BRTrigger<BOOrder>(meta, u"BOOrder::AddFireTrigger", &AddFireTrigger,
                                                       BRTriggerBase::FIRE_TRIGGERS, true));
  // set (any member), fire-triggers: an order whose required quantity became 0 goes.
  container->Add(new (std::nothrow) BRTrigger<BOOrder>(meta, u"BOOrder::SetFireTrigger", &SetFireTrigger,
                                                       BRTriggerBase::FIRE_TRIGGERS, true));
  // set (any member), validate: the kind's post-validation checks.
  container->Add(new (std::nothrow)
                     BRTrigger<BOOrder>(meta, u"BOOrder::SetValidate", &SetValidate, BRTriggerBase::VALIDATE, true));
}

void BOOrder::AddNowTrigger(DBLObj_Traps_add* msg) {
  msg->PassOn();
  if (BOOrder* order = AsOrder(msg->objP)) order->SetDefaultValues(msg->trnP);
}

void BOOrder::AddFireTrigger(DBLObj_Traps_add* msg) {
  DBTransaction* trn = msg->trnP;
  BOOrder* order = AsOrder(msg->objP);
  if (!order) {
    msg->PassOn();
    return;
  }
  // Completed before the rest of the chain sees the order. A deleted order, a transaction that
  // already failed, and an order its creator has completed (the skip-propagation set) stop here.
  if (order->IsDeleted(trn, false) || trn->HasApplErrors() || order->IsAlreadyAdded(trn)) return;
  order->CompleteFields(trn);
  msg->PassOn();
  if (order->Validate(trn)) order->GenerateData(trn);
}

void BOOrder::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOOrder* order = AsOrder(msg->objP);
  if (!order || order->IsDeleted(trn, false) || !order->QuantityIsMandatory(trn)) return;
  if (order->GetQuantity(trn).IsZero()) order->Del(trn);
}

void BOOrder::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOOrder* order = AsOrder(msg->objP);
  if (!order || order->IsDeleted(trn, false) || trn->HasErrors(order)) return;
  // The checks report through numbered errors; the result decides nothing here.
  order->PostValidate(trn);
}

// ---------------------------------------------------------------------------------------------
// Hooks

bool BOOrder::Validate(DBTransaction* trn) {
  if (!GetWarehouseItemP(trn)) return false;
  if (QuantityIsMandatory(trn) && !GetQuantity(trn).IsPositive()) return false;
  return GetDueDate(trn) > RKDateTime::minimum;
}
