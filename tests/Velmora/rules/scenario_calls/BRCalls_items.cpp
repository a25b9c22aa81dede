// The item operations the scenarios call: the creators of items, warehouse items and project copies,
// the link of a warehouse item to its item, the lookup of a warehouse item's process, and the
// database's delete of an item (false when its rule refuses it: `delete` takes that for a fault of
// the file).
#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"

namespace {

BOWarehouseItem* Item(DBLObj* self) { return static_cast<BOWarehouseItem*>(self); }

const BRCallRegistrar items({
    {"BOItemFamily", "AddItemFamily", "text", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOItemFamily::AddItemFamily(trn, a.Text(0)));
     }},
    {"BOSKUItem", "AddSKUItem", "text", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOSKUItem::AddSKUItem(trn, a.Text(0)));
     }},
    {"BOWarehouseItemFamily", "AddWarehouseItemFamily", "BOWarehouse text", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOWarehouseItemFamily::AddWarehouseItemFamily(trn, a.Object<BOWarehouse>(0), a.Text(1)));
     }},
    {"BOWarehouseSKUItem", "AddWarehouseSKUItem", "BOWarehouse text", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOWarehouseSKUItem::AddWarehouseSKUItem(trn, a.Object<BOWarehouse>(0), a.Text(1)));
     }},
    {"BOProjectWarehouseSKUItem", "AddProjectWarehouseSKUItem", "BOWarehouseItem BOProject", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOProjectWarehouseSKUItem::AddProjectWarehouseSKUItem(
           trn, a.Object<BOWarehouseItem>(0), a.Object<BOProject>(1)));
     }},
    {"BOItem", "Delete", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return BRCallResult::Of(self->Delete(trn)); }},
    {"BOWarehouseItem", "SetItemP", "BOItem", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       Item(self)->SetItemP(trn, a.Object<BOItem>(0));
       return BRCallResult::Done();
     }},
    {"BOWarehouseItem", "HasSource", "BOSourcingProcess", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(Item(self)->HasSource(trn, a.Object<BOSourcingProcess>(0)));
     }},
});

}  // namespace
