// Step demand, historical demand and suppliers. A step demand transaction is the component demand
// of one step of a planned supply order for one bill-of-material item: its quantity follows the BOM
// item. A historical demand records past demand, which forecasts may be consumed by. Both register
// no trigger of their own here; the transactions' rules serve them.
#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "rules/BRTrigger.h"

void BOHistoricalDemandTransaction::InitTrigger(BRTriggerContainer*) {}

// ---------------------------------------------------------------------------------------------
// Step demand

// Per step without a BOM item: the step's quantity, once.
BOBOMQuantityQualifier BOSOStepDemandTransaction::CalculateBomItemType(DBTransaction* trn) {
  BOBOMItemI* item = GetBOMItemP(trn);
  return item ? item->GetQuantityQualifier(trn) : BQQ_SOStep;
}
const RKDouble BOSOStepDemandTransaction::CalculateBomItemQty(DBTransaction* trn) {
  BOBOMItemI* item = GetBOMItemP(trn);
  return item ? item->GetQuantity(trn) : RKDouble(1.0);
}
const RKDouble BOSOStepDemandTransaction::CalculateBomItemConstantQty(DBTransaction* trn) {
  BOBOMItemI* item = GetBOMItemP(trn);
  return item ? item->GetConstantQuantity(trn) : RKDouble(0.0);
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
