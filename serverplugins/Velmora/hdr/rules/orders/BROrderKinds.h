#pragma once
// What the planned order kinds share: the warehouse codes they answer as source and destination,
// the steps they add beside those of their sourcing process, and the order-kind tests of a
// warehouse item or a process.
#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"

namespace brorders {

// The start of a creator of the order kinds: adds an order of class X and writes its code, warehouse
// item, quantity and due date, in that order; null when the database refuses the order.
template <class X>
X* AddOrderOfKind(DBTransaction* trn, const RKString& code, BOWarehouseItem* item, const RKDouble& quantity,
                  const RKDateTime& dueDate) {
  auto* order = static_cast<X*>(X::Add(trn));
  if (!order) return nullptr;
  order->SetCode(trn, code);
  order->SetWarehouseItemP(trn, item);
  order->SetQuantity(trn, quantity);
  order->SetDueDate(trn, dueDate);
  return order;
}

// Writes the unique code of the warehouse item's warehouse into `text`; leaves the text as it is
// without warehouse item or warehouse.
void GiveWarehouseCode(DBTransaction* trn, BOWarehouseItemI* item, RKString& text);

// The last of the order's steps (in SOStepPV order) that is a receiving step / a shipping step.
BOSOStep* LastReceivingStep(DBTransaction* trn, BOPlannedSupplyOrder* order);
BOSOStep* LastShippingStep(DBTransaction* trn, BOPlannedSupplyOrder* order);

// Adds a step of the order coded "%09d" after its object identifier: `cls` is the step's class.
BOSOStep* AddCodedStep(DBTransaction* trn, BOPlannedSupplyOrder* order, MTClassI* cls);

// Adds a receiving step to the order (it delivers the order when the order has no supplying step
// yet) with a supply transaction of `type` of the order's warehouse item; null when the step could
// not be added.
BOSOStep* AddReceivingStep(DBTransaction* trn, BOPlannedSupplyOrder* order, BOTransactionType type);

}  // namespace brorders
