// Supply transactions: the type check against the kind of order, the consistency check with the
// supply order, and the planned date. The class has no trigger of its own: the transactions'
// validation runs these checks, and the two kinds of order output add their traps in
// BRSupplyTransactionSOStep.cpp and BRSupplyTransactionOrder.cpp.
#include "admin/BOParameter.h"
#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "rules/BRError.h"

namespace {

enum : long {
  kErrToReceivePOWithoutPurchaseOrder = 20005,
  kErrToProduceWithoutProducingOrder = 20006,
  kErrToReceiveDOWithoutDistributionOrder = 20007,
  kErrOnHandWithOrder = 20040,
  kErrTypeNotOfSupply = 20041,
  kErrQuantityDiffersFromOrder = 20042,
  kErrDueDateDiffersFromOrder = 20043,
  kErrPlannedDateDiffersFromOrder = 20044,
  kErrToIncreaseSubstitutionWithoutOrder = 20055,
  kErrToDecreaseInventoryPlanWithOrder = 20056,
  kErrToIncreaseWithoutWarehouseSupplyOrder = 20057,
};

// The class number that stands for "no order" in the type check.
constexpr int kNoOrder = 1;

// The error a supply transaction of `type` raises on an order of class number `orderClass`; 0
// when the type fits the order.
long TypeError(BOTransactionType type, int orderClass) {
  const auto unless = [](bool fits, long error) { return fits ? 0L : error; };
  switch (type) {
    case TT_ToProduce:
      return unless(orderClass == CT_BOManufacturingOrder || orderClass == CT_BODistributionOrder,
                    kErrToProduceWithoutProducingOrder);
    case TT_ToReceivePO:
      return unless(orderClass == CT_BOPurchaseOrder, kErrToReceivePOWithoutPurchaseOrder);
    case TT_ToReceiveDO:
      return unless(orderClass == CT_BODistributionOrder, kErrToReceiveDOWithoutDistributionOrder);
    case TT_OnHandQty:
      return unless(orderClass == kNoOrder, kErrOnHandWithOrder);
    case TT_ToIncrease:
      return unless(orderClass == CT_BOWarehouseSupplyOrder, kErrToIncreaseWithoutWarehouseSupplyOrder);
    case TT_ToDecreaseInventoryPlan:
      return unless(orderClass == kNoOrder, kErrToDecreaseInventoryPlanWithOrder);
    case TT_ToIncreaseSubstitution:
      return unless(orderClass == CT_BOSubstitutionOrder, kErrToIncreaseSubstitutionWithoutOrder);
    default:
      return kErrTypeNotOfSupply;
  }
}

}  // namespace

void BOSupplyTransaction::ValidateType(DBTransaction* trn) {
  BOOrderI* order = GetOrderP(trn);
  const int orderClass = order ? order->GetClass()->GetNo() : kNoOrder;
  const BOTransactionType type = GetType(trn);
  const long error = TypeError(type, orderClass);
  if (error == kErrTypeNotOfSupply)
    BRError typeNotOfSupply(trn, this, error, static_cast<int>(type));
  else if (error != 0)
    BRError typeDoesNotFitOrder(trn, this, error);
}

// The supplying transaction of a supply order agrees with it in quantity, due date and planned end
// date; a by-product may differ. The first mismatch is reported.
bool BOSupplyTransaction::PostValidate(DBTransaction* trn) {
  BOSupplyOrder* order = GetSupplyOrderP(trn);
  if (!GetWarehouseItemP(trn) || !order || HasErrors(trn)) return false;
  if (!IsSupplyingTransaction(trn)) return true;
  if (RKDouble::Compare(order->GetQuantity(trn), GetQuantity(trn)) != 0) {
    BRError quantityDiffers(trn, this, kErrQuantityDiffersFromOrder);
    return false;
  }
  if (order->GetDueDate(trn) != GetDueDate(trn)) {
    BRError dueDateDiffers(trn, this, kErrDueDateDiffersFromOrder);
    return false;
  }
  if (GetPlannedDate(trn) != order->GetCalculatedPlannedEndDate(trn)) {
    BRError plannedDateDiffers(trn, this, kErrPlannedDateDiffersFromOrder);
    return false;
  }
  return true;
}

// The step's planned date (with its transfer delay), else the order's due date; an on-hand
// quantity is there one second before the planner start date (one second after the minimum date
// when the planner start date is not set).
RKDateTime BOSupplyTransaction::CalculatePlannedDate(DBTransaction* trn) {
  if (BOSOStepI* step = GetCalculatedSOStepP(trn)) return static_cast<BOSOStep*>(step)->GetPlannedDateWithDelay(trn);
  if (BOOrderI* order = GetOrderP(trn)) return order->GetDueDate(trn);
  if (GetType(trn) != TT_OnHandQty) return RKDateTime::minimum;
  const RKDateTime date = BOParameter::GetPlannerStartDate(trn);
  if (date == RKDateTime::minimum) return date + 1;
  return date - 1;
}
