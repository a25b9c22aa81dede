// The computed members of items and warehouse items that the scenarios call: the sourcing lists
// (printed as the processes' codes, in order, or "none"), the on-hand transaction and the forecast
// look-up.
#include <string>

#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"

namespace {

template <class X>
X* As(DBLObj* self) {
  return static_cast<X*>(self);
}

// The item's warehouse items as "<warehouse code>/<code>", in order, or "none".
BRCallResult WarehouseItemsOf(DBTransaction* trn, DBLObj* item) {
  DBVector entries;
  DBIndex::GetEntries(trn, item, qsBOItem_MetaInfo_.warehouseItemPV, entries);
  std::string codes;
  for (DBLObj* obj : entries) {
    auto* warehouseItem = static_cast<BOWarehouseItem*>(obj);
    BOWarehouseI* warehouse = warehouseItem->GetWarehouseP(trn);
    if (!codes.empty()) codes += ' ';
    codes += warehouse ? warehouse->GetCode(trn).AsUTF8() : std::string("???");
    codes += '/';
    codes += warehouseItem->GetCode(trn).AsUTF8();
  }
  return BRCallResult::List(codes);
}

const BRCallRegistrar itemqty({
    {"BOWarehouseItem", "HasForecasts", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOWarehouseItem>(self)->HasForecasts(trn));
     }},
    {"BOWarehouseItem", "SetCalculatedCoProductP", "BOCoProduct", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       As<BOWarehouseItem>(self)->SetCalculatedCoProductP(trn, a.Object<BOCoProduct>(0));
       return BRCallResult::Done();
     }},
    {"BOWarehouseItem", "GetOnHandQtyTrn", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOWarehouseItem>(self)->GetOnHandQtyTrn(trn));
     }},
    {"BOItem", "warehouseItemPV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return WarehouseItemsOf(trn, self); }},
    {"BOWarehouseItem", "availableSourcingProcessPV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::CodesOf<BOSourcingProcess>(
           trn, self, qsBOWarehouseItem_MetaInfo_.availableSourcingProcessPV);
     }},
    {"BOWarehouseItem", "validSourcingProcessPV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::CodesOf<BOSourcingProcess>(trn, self, qsBOWarehouseItem_MetaInfo_.validSourcingProcessPV);
     }},
});

}  // namespace
