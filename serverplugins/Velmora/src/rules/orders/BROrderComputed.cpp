// Computed members and indexes of orders and supply orders. Each callback answers through the
// order's virtual hooks, so that every kind contributes its own values, and leaves the value the
// caller initialised for an object that is not of the class.
#include "classes/BOSupplyOrder.h"
#include "classes/qsObjects.h"
#include "rules/orders/BROrderSteps.h"

using brorders::AsOrder;
using brorders::AsSupplyOrder;

namespace {

// The order that delivers a supply transaction: the warehouse supply order of a supply-order
// transaction, the planned order of the step of an order-step supply transaction; null else.
DBLObj* SupplierOrderOf(DBTransaction* trn, DBLObj* supply) {
  if (auto* receipt = qsAsClass<BOSupplyOrderTransaction>(supply, qs_MetaInfo_.BOSupplyOrderTransactionP))
    return receipt->GetWarehouseSupplyOrderP(trn);
  if (auto* produced = qsAsClass<BOSOStepSupplyTransaction>(supply, qs_MetaInfo_.BOSOStepSupplyTransactionP)) {
    BOSOStepI* step = produced->GetSOStepP(trn);
    return step ? step->GetPlannedSupplyOrderP(trn) : nullptr;
  }
  return nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// BOOrder

void BOOrder::GetValueactualDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOOrder* order = AsOrder(obj)) *static_cast<RKDateTime*>(value) = order->CalculateActualDate(trn);
}
void BOOrder::GetValueactualStartDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOOrder* order = AsOrder(obj)) *static_cast<RKDateTime*>(value) = order->CalculateActualStartDate(trn);
}
void BOOrder::GetValuelateness(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOOrder* order = AsOrder(obj)) *static_cast<std::int32_t*>(value) = order->ComputeLateness(trn);
}
void BOOrder::GetValuetransactionP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  if (BOOrder* order = AsOrder(obj)) *static_cast<DBLObj**>(value) = order->CalculateTransactionP(trn);
}

// ---------------------------------------------------------------------------------------------
// BOSupplyOrder

void BOSupplyOrder::GetValuesupplyingTransactionP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  BOSupplyOrder* order = AsSupplyOrder(obj);
  if (!order) return;
  BOTransaction* transaction = order->CalculateTransactionP(trn);
  *static_cast<DBLObj**>(value) = qsAsClass<DBLObj>(transaction, qs_MetaInfo_.BOSupplyTransactionP);
}
void BOSupplyOrder::GetValuetotalQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOSupplyOrder* order = AsSupplyOrder(obj))
    *static_cast<RKDouble*>(value) = order->GetQuantity(trn) + order->GetQtySupplied(trn);
}
void BOSupplyOrder::GetValuecalculatedStatus(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOSupplyOrder* order = AsSupplyOrder(obj)) *static_cast<std::int32_t*>(value) = order->CalculatedStatus(trn);
}
void BOSupplyOrder::GetValuecalculatedPlannedStartDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*,
                                                       void* value) {
  if (BOSupplyOrder* order = AsSupplyOrder(obj))
    *static_cast<RKDateTime*>(value) = order->CalculatedPlannedStartDate(trn);
}
void BOSupplyOrder::GetValuecalculatedPlannedEndDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOSupplyOrder* order = AsSupplyOrder(obj)) *static_cast<RKDateTime*>(value) = order->CalculatedPlannedEndDate(trn);
}
void BOSupplyOrder::GetValuecalculatedDueStartDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOSupplyOrder* order = AsSupplyOrder(obj)) *static_cast<RKDateTime*>(value) = order->CalculatedDueStartDate(trn);
}

// The orders whose supply the order's steps consume, once per allocation (planned orders only:
// other supply orders have no steps).
void BOSupplyOrder::ComputepredSupplyOrderPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  auto* order = qsAsClass<BOPlannedSupplyOrder>(owner, qs_MetaInfo_.BOPlannedSupplyOrderP);
  if (!order || !out) return;
  for (DBLObj* step : qsEntries(trn, order, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV))
    for (DBLObj* demand : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV))
      for (DBLObj* allocation : qsEntries(trn, demand, qsBODemandTransaction_MetaInfo_.allocationPV))
        if (DBLObj* supplier =
                SupplierOrderOf(trn, static_cast<BOAllocation*>(allocation)->GetSupplyTransactionP(trn)))
          out->push_back(supplier);
}

// The supply orders whose demand the order's supplying transaction serves, once per allocation.
void BOSupplyOrder::ComputesuccSupplyOrderPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  BOSupplyOrder* order = AsSupplyOrder(owner);
  if (!order || !out) return;
  BOSupplyTransactionI* supplying = order->GetSupplyingTransactionP(trn);
  for (DBLObj* allocation : qsEntries(trn, supplying, qsBOSupplyTransaction_MetaInfo_.allocationPV)) {
    BODemandTransactionI* demand = static_cast<BOAllocation*>(allocation)->GetDemandTransactionP(trn);
    if (BOSupplyOrder* served = demand ? AsSupplyOrder(demand->GetOrderP(trn)) : nullptr) out->push_back(served);
  }
}
