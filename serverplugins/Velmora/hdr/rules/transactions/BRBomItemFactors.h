#pragma once
// The bill-of-material factors of an order step's transaction, output or component alike: how its
// quantity follows the step or the order (the quantity qualifier), the quantity per unit and the
// constant quantity of its BOM item. A transaction without a BOM item takes one per unit and no
// constant quantity; what qualifier it takes depends on its side, so the caller gives it.
#include "classes/qsInterfaces.h"

namespace brtransactions {

BOBOMQuantityQualifier BomItemType(DBTransaction* trn, BOBOMItemI* item, BOBOMQuantityQualifier withoutItem);
RKDouble BomItemQty(DBTransaction* trn, BOBOMItemI* item);
RKDouble BomItemConstantQty(DBTransaction* trn, BOBOMItemI* item);

}  // namespace brtransactions
