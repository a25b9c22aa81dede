#pragma once
// What tests of orders share while the step rules do not yet generate transactions.
#include <type_traits>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

// The item's manufacturing process "MAKE-<item code>" at its site, which lists the item among its
// warehouse items, with its supplying step "OUT"; made on first use. A manufacturing order that
// generates its steps needs one.
inline BOManufacturingProcessI* qsManufacturingSourceOf(DBTransaction* trn, BOWarehouseItemI* item) {
  if (!item) return nullptr;
  for (DBLObj* obj : qsEntries(trn, item, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV))
    if (qsIsOfClass(obj, qs_MetaInfo_.BOManufacturingProcessP)) return static_cast<BOManufacturingProcess*>(obj);
  BOManufacturingProcessI* process = BOManufacturingProcessI::Add(trn);
  process->SetCode(trn, RKString(u"MAKE-") + item->GetCode(trn));
  process->SetSiteP(trn, item->GetSiteP(trn));
  DBIndex::InsertRemove(trn, item, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV, process, true);
  BOProcessStepI* supplying = BOProcessStepI::Add(trn);
  supplying->SetCode(trn, RKString(u"OUT"));
  supplying->SetSourcingProcessP(trn, process);
  supplying->SetSourcingProcessSupplyingP(trn, process);
  return process;
}

// An order of the interface class T on the item, due at `date`; a manufacturing order made by its
// item's manufacturing process.
template <class T>
T* qsAddOrder(DBTransaction* trn, const RKString& code, BOWarehouseItemI* item, const RKDouble& quantity,
              const RKDateTime& date) {
  T* order = T::Add(trn);
  order->SetCode(trn, code);
  order->SetWarehouseItemP(trn, item);
  order->SetQuantity(trn, quantity);
  order->SetDueDate(trn, date);
  // The steps are the test's own: the order propagates its changes but generates no step when added.
  if constexpr (std::is_same_v<T, BOManufacturingOrderI>) {
    order->SetSourcingProcessP(trn, qsManufacturingSourceOf(trn, item));
    order->SetPropagationType(trn, PT_PropagateChanges);
  }
  return order;
}

// A step of class T of the order, with its code.
template <class T>
T* qsAddStep(DBTransaction* trn, BOPlannedSupplyOrderI* order, const char16_t* code) {
  T* step = T::Add(trn);
  step->SetCode(trn, RKString(code));
  step->SetPlannedSupplyOrderP(trn, order);
  return step;
}

// The output of an order's step as the step rules will make it: a supply transaction of the
// order's kind for the item and quantity, dated `date`, coded by its object id. A planned order's
// post-validation requires one of every order with a quantity.
inline BOSOStepSupplyTransactionI* qsAddStepOutput(DBTransaction* trn, BOPlannedSupplyOrderI* order, BOSOStepI* step,
                                                   BOWarehouseItemI* item, const RKDouble& quantity,
                                                   const RKDateTime& date) {
  auto* output = BOSOStepSupplyTransactionI::Add(trn);
  output->SetCode(trn, RKString::FromInt(static_cast<long long>(output->GetObjectID())));
  output->SetDate(trn, date);
  output->SetQuantity(trn, quantity);
  output->SetType(trn, order->GetTransactionType());
  output->SetWarehouseItemP(trn, item);
  output->SetSOStepP(trn, step);
  return output;
}
