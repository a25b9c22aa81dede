// Warehouse supply orders: a supply order that is not planned, with neither process nor steps,
// which delivers its quantity through the one supply-order transaction it makes and keeps in line
// with its quantity and due date. Its trigger, then its overrides of the order hooks in the class's
// slot order (transaction, validation, generation, the immediate quantity, due-date and delete
// operations; its transaction type is the declaration's).
//
// Triggers of BOWarehouseSupplyOrder, in registration order:
//   "SOSetFireTrigger"   set (any member)   fire-triggers   BOWarehouseSupplyOrder and subclasses
#include <new>

#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"

namespace {
enum : long { kErrWarehouseSupplyProcess = 20932 };
}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOWarehouseSupplyOrder::InitTrigger(BRTriggerContainer* container) {
  // set of any member, fire-triggers: the order's quantity and due date reach its transaction.
  container->Add(new (std::nothrow) BRTrigger<BOWarehouseSupplyOrder>(
      container->GetMetaP(), u"SOSetFireTrigger", &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
}

// A new order is handled by its generation, an order in the skip set by whoever put it there.
void BOWarehouseSupplyOrder::SetFireTrigger(DBLObj_Traps_set* msg) {
  auto* order = qsAsClass<BOWarehouseSupplyOrder>(msg->objP, qs_MetaInfo_.BOWarehouseSupplyOrderP);
  if (!order) return msg->PassOn();
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  if (order->IsDeleted(trn, false) || order->HasErrors(trn) || order->IsPropagateAdd(trn)) return;
  if (!order->Validate(trn) || !order->IsPropagateChanges(trn)) return;
  auto* receipt = static_cast<BOSupplyOrderTransaction*>(order->GetSupplyOrderTransactionP(trn));
  if (!receipt) return;
  if (order->HasChanged(trn, qsBOOrder_MetaInfo_.quantity, true)) receipt->SetQuantity(trn, order->GetQuantity(trn));
  if (order->HasChanged(trn, qsBOOrder_MetaInfo_.dueDate, true)) receipt->SetDate(trn, order->GetDueDate(trn));
}

// ---------------------------------------------------------------------------------------------
// Hooks

BOTransaction* BOWarehouseSupplyOrder::CalculateTransactionP(DBTransaction* trn) {
  return static_cast<BOSupplyOrderTransaction*>(GetSupplyOrderTransactionP(trn));
}

bool BOWarehouseSupplyOrder::Validate(DBTransaction* trn) {
  if (!BOOrder::Validate(trn)) return false;
  if (!GetSourcingProcessP(trn)) return true;
  BRError withProcess(trn, this, kErrWarehouseSupplyProcess);
  return false;
}


// A new order makes its transaction, at its quantity and due date.
bool BOWarehouseSupplyOrder::GenerateData(DBTransaction* trn) {
  const bool added = IsPropagateAdd(trn);
  if (added) {
    BOSupplyOrderTransaction::AddSupplyOrderTransaction(trn, GetTransactionType(), this);
    CalculateQuantityNow(trn);
  }
  BRTrnTrigger<DBLObj>::Insert(trn, SkipPropagation, this);
  return added;
}

bool BOWarehouseSupplyOrder::CalculateQuantityNow(DBTransaction* trn) {
  if (auto* receipt = static_cast<BOSupplyOrderTransaction*>(GetSupplyOrderTransactionP(trn)))
    receipt->SetQuantity(trn, GetQuantity(trn));
  return CalculateDueDateNow(trn);
}

bool BOWarehouseSupplyOrder::CalculateDueDateNow(DBTransaction* trn) {
  if (auto* receipt = static_cast<BOSupplyOrderTransaction*>(GetSupplyOrderTransactionP(trn)))
    receipt->SetDate(trn, GetDueDate(trn));
  return true;
}

// The transaction goes first, with its allocations; then the order.
bool BOWarehouseSupplyOrder::DeleteNow(DBTransaction* trn) {
  if (auto* receipt = static_cast<BOSupplyOrderTransaction*>(GetSupplyOrderTransactionP(trn))) receipt->DeleteNow(trn);
  Del(trn);
  return true;
}
