// What the planned order kinds share: warehouse codes, and the receiving step that distribution and
// purchase orders add when their sourcing process makes none.
#include "rules/orders/BROrderKinds.h"

#include "classes/qsObjects.h"

namespace brorders {

namespace {

// Walks the whole step index and lets a later match replace an earlier one, so the last matching
// step wins; null when no step matches.
template <class Answers>
BOSOStep* LastStepWhere(DBTransaction* trn, BOPlannedSupplyOrder* order, Answers answers) {
  BOSOStep* found = nullptr;
  for (DBLObj* obj : qsEntries(trn, order, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV))
    if (answers(static_cast<BOSOStep*>(obj))) found = static_cast<BOSOStep*>(obj);
  return found;
}

}  // namespace

// The text is left as the caller passed it when the item or its warehouse is null.
void GiveWarehouseCode(DBTransaction* trn, BOWarehouseItemI* item, RKString& text) {
  BOWarehouseI* warehouse = item ? item->GetWarehouseP(trn) : nullptr;
  if (warehouse) text = warehouse->GetUniqueCode(trn);
}

BOSOStep* LastReceivingStep(DBTransaction* trn, BOPlannedSupplyOrder* order) {
  return LastStepWhere(trn, order, [trn](BOSOStep* step) { return step->IsReceivingStep(trn); });
}
BOSOStep* LastShippingStep(DBTransaction* trn, BOPlannedSupplyOrder* order) {
  return LastStepWhere(trn, order, [trn](BOSOStep* step) { return step->IsShippingStep(trn); });
}

BOSOStep* AddCodedStep(DBTransaction* trn, BOPlannedSupplyOrder* order, MTClassI* cls) {
  auto* step = static_cast<BOSOStep*>(DBLObj::Add(trn, cls));
  if (!step) return nullptr;
  // The code comes from the object's own id, so the object must be added first; id 4711 gives
  // 000004711.
  step->SetCode(trn, RKString::Format("%09d", step->GetObjectID()));
  step->SetPlannedSupplyOrderP(trn, order);
  return step;
}

BOSOStep* AddReceivingStep(DBTransaction* trn, BOPlannedSupplyOrder* order, BOTransactionType type) {
  BOSOStep* step = AddCodedStep(trn, order, qs_MetaInfo_.BOReceivingStepP);
  if (!step) return nullptr;
  // A supplying step that the order already has, for instance one made by its process, keeps that
  // role; the new step takes it only when the place is empty.
  if (!order->GetSOStepSupplyingP(trn)) step->SetPlannedSupplyOrderSupplyingP(trn, order);
  BOSOStepSupplyTransaction::AddSOStepSupplyTransaction(trn, type, nullptr, nullptr, step);
  return step;
}

}  // namespace brorders
