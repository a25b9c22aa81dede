// Supply orders: creation through the static creators, the supply-order part of completion and
// post-validation, the skip-propagation tests, allocation on the supplying transaction and the
// change of an order's quantity within its warehouse item's order-quantity rules.
#include <algorithm>
#include <cmath>

#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "frame/qsConstants.h"
#include "rules/BRError.h"
#include "rules/BRTrnTrigger.h"

namespace {

enum : long {
  kErrNoSupplyingTransaction = 20911,
  kErrNoCode = 20918,
};

// An order-quantity limit of the warehouse item takes part from the precision on; the marker of a
// limit that is not set takes no part.
bool IsLimit(const RKDouble& limit) { return limit.IsPositive() && limit != BO_INVALID_QUANTITY; }

// The quantity brought up to the increment: the smallest whole, positive multiple of the increment
// that is at least the quantity less the precision, so that a quantity already on a multiple (up to
// the precision) keeps it and never drops below what it was. `quantity` and `increment` are at least
// the precision.
double UpToIncrement(double quantity, double increment) {
  const double steps = std::max(1.0, std::ceil((quantity - RKDouble::thePrecision) / increment));
  // A quantity so large that its count of increments is beyond a double is on a multiple already.
  const double multiple = steps * increment;
  return std::isfinite(multiple) ? multiple : quantity;
}

// Whether a demand transaction of one of the order's steps comes from a phantom bill-of-material item.
bool HasPhantomDemand(DBTransaction* trn, BOPlannedSupplyOrder* order) {
  for (DBLObj* step : qsEntries(trn, order, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV))
    for (DBLObj* obj : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV)) {
      BOBOMItemI* bom = static_cast<BOSOStepDemandTransaction*>(obj)->GetBOMItemP(trn);
      if (bom && bom->GetQualifierType(trn) == QT_Phantom) return true;
    }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation

bool BOSupplyOrder::AddNow(DBTransaction* trn) {
  CompleteFields(trn);
  if (!Validate(trn) || !GenerateData(trn)) return false;
  BRTrnTrigger<DBLObj>::Insert(trn, SkipPropagation, this);
  // Phantom sub-orders are made by the fire-triggers phase: the creator's caller gets them now.
  auto* planned = qsAsClass<BOPlannedSupplyOrder>(this, qs_MetaInfo_.BOPlannedSupplyOrderP);
  if (planned && !trn->HasErrors(planned) && HasPhantomDemand(trn, planned)) trn->FireTriggers();
  return true;
}

void BOSupplyOrder::CompleteFields(DBTransaction* trn) {
  BOOrder::CompleteFields(trn);
  if (GetRequestedDate(trn).IsMinimum()) SetRequestedDate(trn, GetDueDate(trn));
}

bool BOSupplyOrder::PostValidate(DBTransaction* trn) {
  if (!BOOrder::PostValidate(trn)) return false;
  auto* supplying = static_cast<BOSupplyTransaction*>(GetSupplyingTransactionP(trn));
  if (!supplying && (QuantityIsMandatory(trn) || GetQuantity(trn).IsPositive())) {
    BRError(trn, this, kErrNoSupplyingTransaction);
    return false;
  }
  if (GetCode(trn).IsEmpty()) {
    BRError(trn, this, kErrNoCode);
    return false;
  }
  return supplying ? supplying->PostValidate(trn) : true;
}

RKDateTime BOSupplyOrder::CalculateActualStartDate(DBTransaction* trn) {
  const RKDateTime planned = CalculatedPlannedStartDate(trn);
  return planned.IsMinimum() ? CalculatedDueStartDate(trn) : planned;
}

// ---------------------------------------------------------------------------------------------
// Skip-propagation tests: they only read the set, never make it.

bool BOSupplyOrder::IsInTrnSet(DBTransaction* trn, const char16_t* name) {
  return BRTrnTrigger<DBLObj>::Contains(trn, name, this);
}
bool BOSupplyOrder::IsAlreadyAdded(DBTransaction* trn) { return IsInTrnSet(trn, SkipPropagation); }
bool BOSupplyOrder::IsPropagateAdd(DBTransaction* trn) {
  return IsAdded(trn, false) && !IsInTrnSet(trn, SkipPropagation);
}
bool BOSupplyOrder::IsPropagateChanges(DBTransaction* trn) { return !IsInTrnSet(trn, SkipPropagation); }

// ---------------------------------------------------------------------------------------------
// Allocation and quantity

RKDouble BOSupplyOrder::AddAllocationOnSupplyingTransaction(DBTransaction* trn, BOTransaction* demand,
                                                            const RKDouble& maxQty, const BOAllocType& type,
                                                            const BOAllocationOrigin& origin) {
  auto* supplying = static_cast<BOSupplyTransaction*>(GetSupplyingTransactionP(trn));
  auto* demandTransaction = qsAsClass<BODemandTransaction>(demand, qs_MetaInfo_.BODemandTransactionP);
  if (!supplying || !demandTransaction) return RKDouble(0.0);
  RKDouble quantity = supplying->GetAvailableQty(trn);
  const RKDouble demandAvailable = demandTransaction->BOTransaction::GetAvailableQty(trn);
  if (RKDouble::Compare(quantity, demandAvailable) > 0) quantity = demandAvailable;
  if (RKDouble::Compare(quantity, maxQty) > 0) quantity = maxQty;
  // The quantity allocated: nothing when there is nothing to allocate or the allocation is refused.
  if (!quantity.IsPositive()) return RKDouble(0.0);
  if (!BOAllocation::AddAllocation(trn, supplying, demandTransaction, quantity, type, origin)) return RKDouble(0.0);
  return quantity;
}

RKDouble BOSupplyOrder::ModifyQty(DBTransaction* trn, const RKDouble& delta) {
  auto* supplying = static_cast<BOSupplyTransaction*>(GetSupplyingTransactionP(trn));
  if (!supplying) return RKDouble(0.0);
  const double precision = RKDouble::thePrecision;
  const double notFirm = supplying->GetQtyNotFirmlyAllocated(trn);
  double change = delta;
  const double after = notFirm + change;
  // A decrease gives up at most what is not firmly allocated.
  if (after < precision) change -= after;
  const double larger = notFirm - after >= precision ? notFirm : after;
  if (larger < precision || supplying->IsSupplyToOrder(trn)) return RKDouble(0.0);

  double quantity = GetQuantity(trn) + change;
  if (quantity <= -precision) quantity = 0;
  auto* item = static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn));
  if (item && quantity >= precision) {
    const RKDouble increment = item->GetOrderQuantityIncrement(trn);
    if (IsLimit(increment)) quantity = UpToIncrement(quantity, increment);
    const RKDouble minimum = item->GetMinOrderQuantity(trn);
    if (minimum != BO_INVALID_QUANTITY && quantity - minimum < precision) quantity = minimum;
    const RKDouble maximum = item->GetMaxOrderQuantity(trn);
    if (IsLimit(maximum) && maximum - quantity < precision) quantity = maximum;
  }
  const RKDouble old(GetQuantity(trn).GetValue());  // below the precision: 0
  // A decrease never raises the order: where the rules would leave it above what it was (an order
  // below the minimum, or off the increment, being decreased), it keeps its quantity.
  if (delta.IsNegative() && quantity - old.GetValue() >= precision) return RKDouble(0.0);
  SetQuantity(trn, RKDouble(quantity));
  supplying->SetQuantity(trn, RKDouble(quantity));
  // The change the order took: a quantity the database refuses (beyond what a double holds) is
  // not reported as made.
  return GetQuantity(trn) - old;
}
