#pragma once
// What tests of orders share while the step rules do not yet generate transactions.
#include "classes/qsInterfaces.h"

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
