// Order-step supply transactions: the output of an order step, driven by a bill-of-material item.
//
// Triggers of BOSOStepSupplyTransaction, in registration order:
//   "BOSOStepSupplyTransaction::SetValidate"   set (any member)   validate   the class and subclasses
#include <new>

#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/transactions/BRBomItemFactors.h"

namespace {

enum : long { kErrLastMainOutputDeleted = 20070 };

// Whether the step keeps an output that is not a by-product.
bool HasMainOutput(DBTransaction* trn, BOSOStep* step) {
  for (DBLObj* output : qsEntries(trn, step, qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV))
    if (!static_cast<BOSOStepSupplyTransaction*>(output)->IsByProduct(trn)) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOSOStepSupplyTransaction::InitTrigger(BRTriggerContainer* container) {
  // set of any member, validate: a deleted output leaves its living step a main output.
  container->Add(new (std::nothrow) BRTrigger<BOSOStepSupplyTransaction>(
      container->GetMetaP(), u"BOSOStepSupplyTransaction::SetValidate", &SetValidate, BRTriggerBase::VALIDATE,
      true));
}

// Acts on an output deleted in this transaction (its cleared links deliver the messages): the step
// it belonged to, as the transaction began, must keep an output of the order's item unless the step
// goes too, or the deleted output was a by-product.
void BOSOStepSupplyTransaction::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* output = qsAsClass<BOSOStepSupplyTransaction>(msg->objP, qs_MetaInfo_.BOSOStepSupplyTransactionP);
  if (!output || !output->IsDeleted(trn, false) || output->IsAdded(trn, false)) return;
  DBTransaction* before = trn->GetTrnOldP();
  if (!before) return;
  auto* step = static_cast<BOSOStep*>(output->GetSOStepP(before));
  if (!step || step->IsDeleted(trn, false) || output->IsByProduct(before)) return;
  if (!HasMainOutput(trn, step)) BRError lastMainOutput(trn, output, kErrLastMainOutputDeleted);
}

// ---------------------------------------------------------------------------------------------
// Creator and the bill-of-material factors

BOSOStepSupplyTransaction* BOSOStepSupplyTransaction::AddSOStepSupplyTransaction(DBTransaction* trn,
                                                                                 BOTransactionType type,
                                                                                 BOWarehouseItem* wi, BOBOMItem* item,
                                                                                 BOSOStep* step) {
  auto* output = static_cast<BOSOStepSupplyTransaction*>(Add(trn));
  if (!output) return nullptr;
  if (!item && !wi && step) {
    if (BOPlannedSupplyOrderI* order = step->GetPlannedSupplyOrderP(trn))
      wi = static_cast<BOWarehouseItem*>(order->GetWarehouseItemP(trn));
  }
  output->SetBaseValues(trn, type, wi);
  output->SetSOStepP(trn, step);
  output->SetBOMItemP(trn, item);
  return output;
}

// Per order without a BOM item: the order's quantity, once.
BOBOMQuantityQualifier BOSOStepSupplyTransaction::CalculateBomItemType(DBTransaction* trn) {
  return brtransactions::BomItemType(trn, GetBOMItemP(trn), BQQ_SO);
}
const RKDouble BOSOStepSupplyTransaction::CalculateBomItemQty(DBTransaction* trn) {
  return brtransactions::BomItemQty(trn, GetBOMItemP(trn));
}
const RKDouble BOSOStepSupplyTransaction::CalculateBomItemConstantQty(DBTransaction* trn) {
  return brtransactions::BomItemConstantQty(trn, GetBOMItemP(trn));
}
