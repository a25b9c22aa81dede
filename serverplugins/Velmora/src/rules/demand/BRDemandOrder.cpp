// Demand orders and their transactions. A demand order (customer order line, forecast, warehouse
// demand order) reaches the planning model through one demand-order transaction of its own, which
// follows the order's quantity and due date; the order's earliest shipping date, planned date and
// lateness follow from the supply allocated to that transaction. A transaction whose order has gone
// goes too, with its allocations and forecast consumptions.
//
// Triggers of BODemandOrder, in registration order:
//   "BODemandOrder::SetFireTrigger"   set (quantity)  fire-triggers  the class and subclasses
//   "BODemandOrder::SetFireTrigger"   set (dueDate)   fire-triggers  the class and subclasses
// Triggers of BODemandOrderTransaction, in registration order:
//   "BODemandOrderTransaction::SetDemandOrderPFireTrigger"
//                                     set (demandOrderP)  fire-triggers  the class and subclasses
//
// The order's other operations (lateness, transaction, planned dates, computed members) live with
// the class (src/classes/BOOrder.cpp).
#include <new>

#include "classes/BOOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"

namespace {

enum : long { kErrDemandOrderWithoutTransaction = 20803 };

BODemandOrder* AsDemandOrder(DBLObj* obj) { return qsAsClass<BODemandOrder>(obj, qs_MetaInfo_.BODemandOrderP); }
BODemandOrderTransaction* TransactionOf(DBTransaction* trn, BODemandOrder* order) {
  return static_cast<BODemandOrderTransaction*>(order->GetDemandOrderTransactionP(trn));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BODemandOrder::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of quantity and of dueDate, fire-triggers: the transaction follows the order.
  container->Add(new (std::nothrow) BRTrigger<BODemandOrder>(
      meta, u"BODemandOrder::SetFireTrigger", &SetFireTrigger, qsBOOrder_MetaInfo_.quantity,
      BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BODemandOrder>(
      meta, u"BODemandOrder::SetFireTrigger", &SetFireTrigger, qsBOOrder_MetaInfo_.dueDate,
      BRTriggerBase::FIRE_TRIGGERS, true));
}

void BODemandOrder::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BODemandOrder* order = AsDemandOrder(msg->objP);
  if (!order || order->IsDeleted(trn, false)) return;
  BODemandOrderTransaction* transaction = TransactionOf(trn, order);
  if (!transaction) {
    // Nothing is demanded yet: an order of a quantity at the precision or above gets its
    // transaction, made with the order's date (the minimum when it has none) and quantity. One
    // without warehouse item gets none: its post-validation reports it.
    if (!order->GetQuantity(trn).IsPositive() || !order->GetWarehouseItemP(trn)) return;
    order->GenerateData(trn);
    return;
  }
  if (order->HasChanged(trn, qsBOOrder_MetaInfo_.quantity, true)) transaction->CalculateQuantity(trn);
  if (order->HasChanged(trn, qsBOOrder_MetaInfo_.dueDate, true)) transaction->CalculateDate(trn);
}

void BODemandOrderTransaction::InitTrigger(BRTriggerContainer* container) {
  // set of demandOrderP, fire-triggers: a transaction left without order goes.
  container->Add(new (std::nothrow) BRTrigger<BODemandOrderTransaction>(
      container->GetMetaP(), u"BODemandOrderTransaction::SetDemandOrderPFireTrigger", &SetDemandOrderPFireTrigger,
      qsBODemandOrderTransaction_MetaInfo_.demandOrderP, BRTriggerBase::FIRE_TRIGGERS, true));
}

// The order was deleted or the link cleared. The transaction goes through its own deletion: its
// allocations first (a bare delete would leave them without their required demand, and the commit
// would fail), and its forecast consumptions given back to their forecasts.
void BODemandOrderTransaction::SetDemandOrderPFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* transaction = qsAsClass<BODemandOrderTransaction>(msg->objP, qs_MetaInfo_.BODemandOrderTransactionP);
  if (!transaction || transaction->IsDeleted(trn, false) || transaction->GetDemandOrderP(trn)) return;
  transaction->DeleteNow(trn);
}

// ---------------------------------------------------------------------------------------------
// Demand order

BODemandOrderTransaction* BODemandOrder::CreateDemandTransaction(DBTransaction* trn) {
  if (BODemandOrderTransaction* existing = TransactionOf(trn, this)) return existing;
  BODemandOrderTransaction* transaction =
      BODemandOrderTransaction::AddDemandOrderTransaction(trn, GetTransactionType(), this);
  if (!transaction) return nullptr;
  transaction->CalculateDate(trn);
  transaction->CalculateQuantity(trn);
  return transaction;
}

bool BODemandOrder::PostValidate(DBTransaction* trn) {
  if (!BOOrder::PostValidate(trn)) return false;
  if (TransactionOf(trn, this)) return true;
  // A forecast consumed to nothing needs no transaction.
  if (GetClass()->GetID() == qsClassIdOfSlot(qsSlot_BOForecast) && GetQuantity(trn).IsZero()) return true;
  BRError withoutTransaction(trn, this, kErrDemandOrderWithoutTransaction);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Demand-order transaction

BODemandOrderTransaction* BODemandOrderTransaction::AddDemandOrderTransaction(DBTransaction* trn,
                                                                              BOTransactionType type,
                                                                              BODemandOrder* order) {
  auto* transaction = static_cast<BODemandOrderTransaction*>(Add(trn));
  if (!transaction) return nullptr;
  BOWarehouseItemI* item = order ? order->GetWarehouseItemP(trn) : nullptr;
  transaction->SetBaseValues(trn, type, static_cast<BOWarehouseItem*>(item));
  transaction->SetDemandOrderP(trn, order);
  return transaction;
}

RKDateTime BODemandOrderTransaction::CalculateEarliestShippingDate(DBTransaction* trn) {
  RKDouble open = GetQuantity(trn);
  RKDateTime candidate = RKDateTime::minimum;
  for (DBLObj* obj : qsEntries(trn, this, qsBODemandTransaction_MetaInfo_.allocationPV)) {
    auto* allocation = static_cast<BOAllocation*>(obj);
    auto* supply = static_cast<BOSupplyTransaction*>(allocation->GetSupplyTransactionP(trn));
    if (!supply) continue;
    const RKDateTime planned = supply->CalculatePlannedDate(trn);
    // A supply not planned yet: the demand cannot be said to ship.
    if (planned.IsMinimum()) return RKDateTime::minimum;
    if (planned >= candidate) candidate = planned;
    open = open - allocation->GetQuantity(trn);
  }
  // Not fully allocated: no shipping date.
  if (open.IsPositive()) return RKDateTime::minimum;
  return candidate;
}

RKDateTime BODemandOrderTransaction::CalculatePlannedDate(DBTransaction* trn) {
  const RKDateTime shipping = CalculateEarliestShippingDate(trn);
  if (shipping.IsMinimum()) return shipping;
  BODemandOrder* order = GetDemandOrderP(trn);
  if (!order) return shipping;
  const RKDateTime due = order->GetDueDate(trn);
  return shipping > due ? shipping : due;
}
