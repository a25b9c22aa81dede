// Supply-order transactions: the output of a warehouse supply order.
//
// Triggers of BOSupplyOrderTransaction, in registration order:
//   "BOSupplyOrderTransaction::SetWarehouseSupplyOrderPFireTrigger"
//                                   set (warehouseSupplyOrderP)   fire-triggers   the class and subclasses
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRTrigger.h"

// ---------------------------------------------------------------------------------------------
// Triggers

void BOSupplyOrderTransaction::InitTrigger(BRTriggerContainer* container) {
  // set of warehouseSupplyOrderP, fire-triggers: a transaction left without order goes.
  container->Add(new (std::nothrow) BRTrigger<BOSupplyOrderTransaction>(
      container->GetMetaP(), u"BOSupplyOrderTransaction::SetWarehouseSupplyOrderPFireTrigger",
      &SetWarehouseSupplyOrderPFireTrigger, qsBOSupplyOrderTransaction_MetaInfo_.warehouseSupplyOrderP,
      BRTriggerBase::FIRE_TRIGGERS, true));
}

// The order was deleted or the link cleared: the transaction deletes itself, its allocations first,
// so that none is left with an empty supply transaction.
void BOSupplyOrderTransaction::SetWarehouseSupplyOrderPFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* receipt = qsAsClass<BOSupplyOrderTransaction>(msg->objP, qs_MetaInfo_.BOSupplyOrderTransactionP);
  if (!receipt || receipt->IsDeleted(trn, false) || receipt->GetWarehouseSupplyOrderP(trn)) return;
  receipt->DeleteNow(trn);
}

// ---------------------------------------------------------------------------------------------
// Creator

BOSupplyOrderTransaction* BOSupplyOrderTransaction::AddSupplyOrderTransaction(DBTransaction* trn,
                                                                              BOTransactionType type,
                                                                              BOWarehouseSupplyOrder* order) {
  auto* receipt = static_cast<BOSupplyOrderTransaction*>(Add(trn));
  if (!receipt) return nullptr;
  BOWarehouseItemI* item = order ? order->GetWarehouseItemP(trn) : nullptr;
  receipt->SetBaseValues(trn, type, static_cast<BOWarehouseItem*>(item));
  receipt->SetWarehouseSupplyOrderP(trn, order);
  return receipt;
}
