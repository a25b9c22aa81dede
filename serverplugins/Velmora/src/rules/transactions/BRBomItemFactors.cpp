// The bill-of-material factors shared by the order steps' outputs and components.
#include "rules/transactions/BRBomItemFactors.h"

namespace brtransactions {

BOBOMQuantityQualifier BomItemType(DBTransaction* trn, BOBOMItemI* item, BOBOMQuantityQualifier withoutItem) {
  return item ? item->GetQuantityQualifier(trn) : withoutItem;
}
RKDouble BomItemQty(DBTransaction* trn, BOBOMItemI* item) { return item ? item->GetQuantity(trn) : RKDouble(1.0); }
RKDouble BomItemConstantQty(DBTransaction* trn, BOBOMItemI* item) {
  return item ? item->GetConstantQuantity(trn) : RKDouble(0.0);
}

}  // namespace brtransactions
