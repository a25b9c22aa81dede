// Demand transactions: the dated, quantified need that an order or another source puts on a
// warehouse item. The generic transaction rules call what is here: the type check against the kind
// of order, and the dates (planned, due, actual, the transaction's own date and the delivery date).
// The class registers no trigger; the transactions' validation runs the type check.
//
// Beside these, the class's own operations live with the class (src/classes/IBOTransaction.cpp):
// priority, source, signed quantity, allocation, the computed indexes and the deletion that gives
// back the transaction's forecast consumptions first.
#include "admin/BOParameter.h"
#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"

namespace {

enum : long {
  kErrToShipCOWithoutLine = 20008,
  kErrToShipForecastWithoutForecast = 20009,
  kErrToConsumeWithoutProducingOrder = 20010,
  kErrToShipDOWithoutDistributionOrder = 20011,
  kErrTypeNotOfDemand = 20012,
  kErrOnHandWithOrder = 20040,
  kErrToShipDONotPerStep = 20045,
  kErrToDecreaseSubstitutionWithoutOrder = 20055,
  kErrToIncreaseInventoryPlanWithOrder = 20056,
  kErrToDecreaseWithoutWarehouseDemandOrder = 20057,
};

// The class number that stands for "no order" in the type check.
constexpr int kNoOrder = 1;

// The error a demand transaction of `type` raises on an order of class number `orderClass`; 0 when
// the type fits the order.
long TypeError(BOTransactionType type, int orderClass) {
  const auto unless = [](bool fits, long error) { return fits ? 0L : error; };
  switch (type) {
    case TT_ToConsume:
      return unless(orderClass == CT_BOManufacturingOrder || orderClass == CT_BODistributionOrder,
                    kErrToConsumeWithoutProducingOrder);
    case TT_ToShipCO:
      return unless(orderClass == CT_BOCustomerOrderLine, kErrToShipCOWithoutLine);
    case TT_ToShipDO:
      return unless(orderClass == CT_BODistributionOrder, kErrToShipDOWithoutDistributionOrder);
    case TT_ToShipForecast:
      return unless(orderClass == CT_BOForecast, kErrToShipForecastWithoutForecast);
    case TT_OnHandQty:
      return unless(orderClass == kNoOrder, kErrOnHandWithOrder);
    case TT_ToDecrease:
      return unless(orderClass == CT_BOWarehouseDemandOrder, kErrToDecreaseWithoutWarehouseDemandOrder);
    case TT_ToIncreaseInventoryPlan:
      return unless(orderClass == kNoOrder, kErrToIncreaseInventoryPlanWithOrder);
    case TT_ToDecreaseSubstitution:
      return unless(orderClass == CT_BOSubstitutionOrder, kErrToDecreaseSubstitutionWithoutOrder);
    default:
      return kErrTypeNotOfDemand;
  }
}

// The later of the due and the planned date; the due date when they are equal.
RKDateTime LaterOfDueAndPlanned(const RKDateTime& due, const RKDateTime& planned) { return planned > due ? planned : due; }

}  // namespace

void BODemandTransaction::InitTrigger(BRTriggerContainer*) {}

void BODemandTransaction::ValidateType(DBTransaction* trn) {
  BOOrderI* order = GetOrderP(trn);
  const int orderClass = order ? order->GetClass()->GetNo() : kNoOrder;
  const BOTransactionType type = GetType(trn);
  const long error = TypeError(type, orderClass);
  if (error == kErrTypeNotOfDemand)
    BRError typeNotOfDemand(trn, this, error, static_cast<int>(type));
  else if (error != 0)
    BRError typeDoesNotFitOrder(trn, this, error);
  // A shipment of a distribution order is demanded per step, whatever its order.
  if (type == TT_ToShipDO && CalculateBomItemType(trn) != BQQ_SOStep) BRError notPerStep(trn, this, kErrToShipDONotPerStep);
}

RKDateTime BODemandTransaction::CalculatePlannedDate(DBTransaction* trn) {
  if (auto* step = static_cast<BOSOStep*>(GetCalculatedSOStepP(trn))) return step->GetPlannedStartDate(trn);
  switch (GetType(trn)) {
    case TT_OnHandQty:
      return BOParameter::GetPlannerStartDate(trn);
    default:
      return RKDateTime::minimum;
  }
}

RKDateTime BODemandTransaction::CalculateDueDate(DBTransaction* trn) {
  if (auto* step = static_cast<BOSOStep*>(GetCalculatedSOStepP(trn))) return step->GetDueStartDate(trn);
  if (BOOrderI* order = GetOrderP(trn)) return order->GetDueDate(trn);
  if (GetType(trn) == TT_ToIncreaseInventoryPlan) return GetDate(trn);
  return RKDateTime::minimum;
}

RKDateTime BODemandTransaction::CalculateActualDate(DBTransaction* trn) {
  if (!GetDemandOrderP(trn)) return BOTransaction::CalculateActualDate(trn);
  return LaterOfDueAndPlanned(CalculateDueDate(trn), CalculatePlannedDate(trn));
}

void BODemandTransaction::CalculateDate(DBTransaction* trn) {
  auto* step = static_cast<BOSOStep*>(GetCalculatedSOStepP(trn));
  RKDateTime date = step ? step->GetPlannedStartDate(trn) : RKDateTime::minimum;
  if (date.IsMinimum()) date = CalculateDueDate(trn);
  SetDate(trn, date);
}

RKDateTime BODemandTransaction::GetDeliveryDate(DBTransaction* trn) {
  const BOTransactionType type = GetType(trn);
  if (type == TT_ToShipCO || type == TT_ToShipForecast)
    return LaterOfDueAndPlanned(CalculateDueDate(trn), CalculatePlannedDate(trn));
  return CalculatePlannedDate(trn);
}
