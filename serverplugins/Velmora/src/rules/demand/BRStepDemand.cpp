// Step demand, historical demand and suppliers. A step demand transaction is the component demand
// of one step of a planned supply order for one bill-of-material item: its quantity follows the BOM
// item, and a phantom component is covered at once by a supply order of its own (the phantom
// explosion). A historical demand records past demand, which forecasts may be consumed by.
//
// Triggers of BOSOStepDemandTransaction, in registration order:
//   "BOSOStepDemandTransaction::SetFireTrigger"   set (any member)  fire-triggers  the class only
// BOHistoricalDemandTransaction registers none.
#include <new>

#include "classes/BOSOStep.h"
#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRTrigger.h"
#include "rules/transactions/BRBomItemFactors.h"

namespace {

// A component that nothing is allocated to yet: its unallocated quantity is all of it.
bool NothingAllocated(DBTransaction* trn, BOSOStepDemandTransaction* demand) {
  return (demand->BOTransaction::GetAvailableQty(trn) - demand->GetQuantity(trn)).IsZero();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOSOStepDemandTransaction::InitTrigger(BRTriggerContainer* container) {
  // set of any member, fire-triggers, this class only: the phantom explosion.
  container->Add(new (std::nothrow) BRTrigger<BOSOStepDemandTransaction>(
      container->GetMetaP(), u"BOSOStepDemandTransaction::SetFireTrigger", &SetFireTrigger,
      BRTriggerBase::FIRE_TRIGGERS, false));
}

// A new phantom component with a quantity, nothing of it allocated yet, is supplied by an order of its own: made
// through the sourcing process found for its date and quantity, with the status of the step's order,
// and firmly allocated to it as a phantom. Without a process, or when no order can be made, the
// component stays unallocated and nothing is reported.
void BOSOStepDemandTransaction::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* demand = qsAsClass<BOSOStepDemandTransaction>(msg->objP, qs_MetaInfo_.BOSOStepDemandTransactionP);
  if (!demand || demand->IsDeleted(trn, false)) return;
  BOBOMItemI* item = demand->GetBOMItemP(trn);
  if (!item || item->GetQualifierType(trn) != QT_Phantom || !demand->IsAdded(trn, false)) return;
  auto* warehouseItem = static_cast<BOWarehouseItem*>(demand->GetWarehouseItemP(trn));
  if (!warehouseItem || !NothingAllocated(trn, demand)) return;

  const RKDateTime due = demand->CalculateDueDate(trn);
  const RKDouble quantity = demand->GetQuantity(trn);
  // Nothing to cover: an order of 0 would be numbered, left without allocation and dropped again,
  // and each delivery of the component's members would make another.
  if (!quantity.IsPositive()) return;
  BOSourcingProcess* process = warehouseItem->FindSourceProcess(trn, due, quantity);
  if (!process) return;
  BOSupplyOrder* supply = warehouseItem->AddSupplyOrder(trn, quantity, due, process);
  if (!supply) return;

  auto* parent = qsAsClass<BOPlannedSupplyOrder>(demand->GetOrderP(trn), qs_MetaInfo_.BOPlannedSupplyOrderP);
  auto* sub = qsAsClass<BOPlannedSupplyOrder>(supply, qs_MetaInfo_.BOPlannedSupplyOrderP);
  if (parent && sub) sub->SetStatus(trn, parent->GetStatus(trn));
  supply->AddAllocationOnSupplyingTransaction(trn, demand, quantity, AT_Firm, AO_Phantom);
}

void BOHistoricalDemandTransaction::InitTrigger(BRTriggerContainer*) {}

// ---------------------------------------------------------------------------------------------
// Step demand

// Per step without a BOM item: the step's quantity, once.
BOBOMQuantityQualifier BOSOStepDemandTransaction::CalculateBomItemType(DBTransaction* trn) {
  return brtransactions::BomItemType(trn, GetBOMItemP(trn), BQQ_SOStep);
}
const RKDouble BOSOStepDemandTransaction::CalculateBomItemQty(DBTransaction* trn) {
  return brtransactions::BomItemQty(trn, GetBOMItemP(trn));
}
const RKDouble BOSOStepDemandTransaction::CalculateBomItemConstantQty(DBTransaction* trn) {
  return brtransactions::BomItemConstantQty(trn, GetBOMItemP(trn));
}

BOSOStepDemandTransaction* BOSOStepDemandTransaction::AddSOStepDemandTransaction(DBTransaction* trn,
                                                                                 BOTransactionType type,
                                                                                 BOWarehouseItem* warehouseItem,
                                                                                 BOBOMItem* item, BOSOStep* step) {
  auto* transaction = static_cast<BOSOStepDemandTransaction*>(Add(trn));
  if (!transaction) return nullptr;
  transaction->SetBaseValues(trn, type, warehouseItem);
  transaction->SetSOStepP(trn, step);
  transaction->SetBOMItemP(trn, item);
  return transaction;
}

// ---------------------------------------------------------------------------------------------
// Historical demand and suppliers

BOHistoricalDemandTransaction* BOHistoricalDemandTransaction::AddHistoricalDemandTransaction(
    DBTransaction* trn, BOWarehouseItem* item, const RKDouble& quantity, const RKDateTime& date, bool dependent,
    const RKString& code) {
  auto* transaction = static_cast<BOHistoricalDemandTransaction*>(Add(trn));
  if (!transaction) return nullptr;
  transaction->SetCode(trn, code.IsEmpty() ? RKString::Format("%09d", transaction->GetObjectID()) : code);
  transaction->SetWarehouseItemP(trn, item);
  transaction->SetQuantity(trn, quantity);
  transaction->SetDate(trn, date);
  transaction->SetDependent(trn, dependent);
  return transaction;
}

BOSupplier* BOSupplier::AddSupplier(DBTransaction* trn, const RKString& code, const RKString& name) {
  auto* supplier = static_cast<BOSupplier*>(Add(trn));
  if (!supplier) return nullptr;
  supplier->SetCode(trn, code);
  supplier->SetDescription(trn, name);
  return supplier;
}
