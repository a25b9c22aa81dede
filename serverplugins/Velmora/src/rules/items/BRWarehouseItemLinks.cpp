// The links of a warehouse item that are read rather than stored: the same-code item at its default
// warehouse, its planning group and co-product (the first group of that kind among its groups, and
// replaced there when written), the default supplier (none), and whether forecasts are placed on it.
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRIterator.h"

namespace {

BOWarehouseItem* AsWarehouseItem(DBLObj* obj) {
  return qsAsClass<BOWarehouseItem>(obj, qs_MetaInfo_.BOWarehouseItemP);
}

// The first of the item's groups, in the order of its index, of the class `cls` (or a subclass).
DBLObj* FirstGroupOfClass(DBTransaction* trn, BOWarehouseItem* item, MTClassI* cls) {
  BRIterator<DBLObj> it(trn, item, qsBOWarehouseItem_MetaInfo_.warehouseItemGroupPV);
  while (it.FetchNext())
    if (qsIsOfClass(it.GetPtr(), cls)) return it.GetPtr();
  return nullptr;
}

// Makes `group` the item's group of the class `cls`: the current one leaves the item's groups unless
// it is that group, and the new one joins them unless it is already there. A group of another class
// counts as none. The group rules of the warehouse item see each change.
void ReplaceGroup(DBTransaction* trn, BOWarehouseItem* item, MTClassI* cls, DBLObj* group) {
  if (!qsIsOfClass(group, cls)) group = nullptr;
  MTIndexI* groups = qsBOWarehouseItem_MetaInfo_.warehouseItemGroupPV;
  DBLObj* current = FirstGroupOfClass(trn, item, cls);
  if (current && current != group) DBIndex::InsertRemove(trn, item, groups, current, false);
  if (group && group != current) DBIndex::InsertRemove(trn, item, groups, group, true);
}

DBLObj* LinkValue(void* value) { return *static_cast<DBLObj* const*>(value); }

// The item of the same code at the item's default warehouse; for a project item, the project's item
// of that code at that warehouse. None without a default, when the default is the item's own
// warehouse, and for a project item without project.
BOWarehouseItem* ItemAtDefaultWarehouse(DBTransaction* trn, BOWarehouseItem* item) {
  const DBLObj* defaultWarehouse = item->GetWarehouseDefaultP(trn);
  if (!defaultWarehouse || defaultWarehouse == item->GetWarehouseP(trn)) return nullptr;
  const RKString code = item->GetCode(trn);
  if (qsIsOfClass(item, qs_MetaInfo_.BOProjectWarehouseSKUItemP)) {
    BOProject* project = item->GetCalculatedProjectP(trn);
    if (!project) return nullptr;
    return static_cast<BOWarehouseItem*>(DBIndex::Find(
        trn, project, qsBOProject_MetaInfo_.projectWarehouseSKUItemPV, &defaultWarehouse, &code));
  }
  return static_cast<BOWarehouseItem*>(
      DBIndex::Find(trn, defaultWarehouse, qsBOWarehouse_MetaInfo_.warehouseItemPV, &code));
}

}  // namespace

// Looks the forecasts up by their class in the item's order index (ordered by class, then code).
bool BOWarehouseItem::HasForecasts(DBTransaction* trn) {
  const std::int32_t cls = CT_BOForecast;
  DBLObj* order = DBIndex::Find(trn, this, qsBOWarehouseItem_MetaInfo_.orderPV, &cls);
  return order && order->GetClass()->GetNo() == CT_BOForecast;
}

void BOWarehouseItem::GetValuewarehouseItemDefaultWarehouseP(DBTransaction* trn, DBLObj* obj, MTMember*,
                                                             void* value) {
  if (BOWarehouseItem* item = AsWarehouseItem(obj)) *static_cast<DBLObj**>(value) = ItemAtDefaultWarehouse(trn, item);
}

// The default supplier is not kept: it reads as none, and writing it changes nothing.
void BOWarehouseItem::GetValuedefaultSupplierP(DBTransaction*, DBLObj*, MTMember*, void* value) {
  *static_cast<DBLObj**>(value) = nullptr;
}
void BOWarehouseItem::SetValuedefaultSupplierP(DBTransaction*, DBLObj*, MTMember*, void*) {}

BOPlanningWarehouseItemGroup* BOWarehouseItem::GetCalculatedPlanningWarehouseItemGroupP(DBTransaction* trn) {
  return static_cast<BOPlanningWarehouseItemGroup*>(
      FirstGroupOfClass(trn, this, qs_MetaInfo_.BOPlanningWarehouseItemGroupP));
}
void BOWarehouseItem::GetValueplanningWarehouseItemGroupP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  if (BOWarehouseItem* item = AsWarehouseItem(obj))
    *static_cast<DBLObj**>(value) = item->GetCalculatedPlanningWarehouseItemGroupP(trn);
}
void BOWarehouseItem::SetValueplanningWarehouseItemGroupP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  if (BOWarehouseItem* item = AsWarehouseItem(obj))
    ReplaceGroup(trn, item, qs_MetaInfo_.BOPlanningWarehouseItemGroupP, LinkValue(value));
}

BOCoProduct* BOWarehouseItem::GetCalculatedCoProductP(DBTransaction* trn) {
  return static_cast<BOCoProduct*>(FirstGroupOfClass(trn, this, qs_MetaInfo_.BOCoProductP));
}
void BOWarehouseItem::SetCalculatedCoProductP(DBTransaction* trn, BOCoProduct* coProduct) {
  ReplaceGroup(trn, this, qs_MetaInfo_.BOCoProductP, coProduct);
}
void BOWarehouseItem::GetValuecoProductP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  if (BOWarehouseItem* item = AsWarehouseItem(obj)) *static_cast<DBLObj**>(value) = item->GetCalculatedCoProductP(trn);
}
void BOWarehouseItem::SetValuecoProductP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  if (BOWarehouseItem* item = AsWarehouseItem(obj))
    ReplaceGroup(trn, item, qs_MetaInfo_.BOCoProductP, LinkValue(value));
}
