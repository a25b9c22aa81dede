// Items, item families and SKU items: an item lives exactly as long as it has warehouse items (made
// when a warehouse item takes its code, deleted with its last warehouse item, its deletion refused
// while it has any), the creators of items and warehouse items, and the site of a SKU warehouse
// item's family.
//
// Triggers, in registration order:
//   "BOItem::DeleteNow"                                 BOItem and subclasses  delete  immediate  refuses by not passing on
//   "BOItem::InsertOrRemoveWarehouseItemFireTrigger"    BOItemFamily.warehouseItemFamilyPV  fire-triggers  after passing on
//   "BOItem::InsertOrRemoveWarehouseItemFireTrigger"    BOSKUItem.warehouseSKUItemPV        fire-triggers  after passing on
//   "BOWarehouseSKUItem::SetItemFamilySitePValidate"    set warehouseItemFamilyP  validate  after passing on
// BOWarehouseItemFamily registers none.
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrSKUItemInUse = 20001;
constexpr long kErrItemFamilyInUse = 20003;
constexpr long kErrFamilyAtOtherSite = 20033;

BOItem* LiveItem(DBTransaction* trn, DBLObj* obj) {
  auto* item = qsAsClass<BOItem>(obj, qs_MetaInfo_.BOItemP);
  return item && !item->IsDeleted(trn, false) ? item : nullptr;
}

// Whether the item still has warehouse items; if so the refusal `error` is raised on it.
bool RefuseWhileInUse(DBTransaction* trn, BOItem* item, long error) {
  if (DBIndex::Count(trn, item, item->GetWarehouseItemIndexP()) == 0) return false;
  BRError(trn, item, error);
  return true;
}

template <class Item>
Item* AddItemOfCode(DBTransaction* trn, const RKString& code) {
  auto* item = static_cast<Item*>(Item::Add(trn));
  if (item) BOItem::SetBaseValues(trn, item, code);
  return item;
}

template <class WarehouseItem>
WarehouseItem* AddWarehouseItemOfCode(DBTransaction* trn, BOWarehouse* warehouse, const RKString& code) {
  auto* item = static_cast<WarehouseItem*>(WarehouseItem::Add(trn));
  if (item) BOWarehouseItem::SetBaseValues(trn, item, warehouse, code);
  return item;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Items

void BOItem::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // BOItem is abstract: the trap is registered for its subclasses too.
  container->Add(new (std::nothrow) BRTrigger<BOItem>(meta, u"BOItem::DeleteNow", &DeleteNow, BRTriggerBase::NOW, true));
  container->Add(new (std::nothrow) BRTrigger<BOItemFamily>(
      meta, u"BOItem::InsertOrRemoveWarehouseItemFireTrigger", &InsertOrRemoveWarehouseItemFireTrigger,
      qsBOItemFamily_MetaInfo_.warehouseItemFamilyPV, BRTriggerBase::FIRE_TRIGGERS));
  container->Add(new (std::nothrow) BRTrigger<BOSKUItem>(
      meta, u"BOItem::InsertOrRemoveWarehouseItemFireTrigger", &InsertOrRemoveWarehouseItemFireTrigger,
      qsBOSKUItem_MetaInfo_.warehouseSKUItemPV, BRTriggerBase::FIRE_TRIGGERS));
}

// The item's kind decides whether it may go; a refused deletion is not passed on, so it does not
// take place.
void BOItem::DeleteNow(DBLObj_Traps_del* msg) {
  BOItem* item = LiveItem(msg->trnP, msg->objP);
  if (item && !item->VDeleteNow(msg)) return;
  msg->PassOn();
}

void BOItem::InsertOrRemoveWarehouseItemFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOItem* item = LiveItem(trn, msg->ownerP);
  if (item && DBIndex::Count(trn, item, item->GetWarehouseItemIndexP()) == 0) item->Delete(trn);
}

void BOItem::SetBaseValues(DBTransaction* trn, BOItem* item, const RKString& code) { item->SetCode(trn, code); }

bool BOItemFamily::VDeleteNow(DBLObj_Traps_del* msg) { return !RefuseWhileInUse(msg->trnP, this, kErrItemFamilyInUse); }
bool BOSKUItem::VDeleteNow(DBLObj_Traps_del* msg) { return !RefuseWhileInUse(msg->trnP, this, kErrSKUItemInUse); }

BOItemFamily* BOItemFamily::AddItemFamily(DBTransaction* trn, const RKString& code) {
  return AddItemOfCode<BOItemFamily>(trn, code);
}
BOSKUItem* BOSKUItem::AddSKUItem(DBTransaction* trn, const RKString& code) {
  return AddItemOfCode<BOSKUItem>(trn, code);
}

// ---------------------------------------------------------------------------------------------
// Warehouse item families and warehouse SKU items

void BOWarehouseItemFamily::InitTrigger(BRTriggerContainer*) {}

BOWarehouseItemFamily* BOWarehouseItemFamily::AddWarehouseItemFamily(DBTransaction* prmTrnP, BOWarehouse* prmInvPointP,
                                                                     const RKString& prmCode) {
  return AddWarehouseItemOfCode<BOWarehouseItemFamily>(prmTrnP, prmInvPointP, prmCode);
}

void BOWarehouseSKUItem::InitTrigger(BRTriggerContainer* container) {
  container->Add(new (std::nothrow) BRTrigger<BOWarehouseSKUItem>(
      container->GetMetaP(), u"BOWarehouseSKUItem::SetItemFamilySitePValidate", &SetItemFamilySitePValidate,
      qsBOWarehouseSKUItem_MetaInfo_.warehouseItemFamilyP, BRTriggerBase::VALIDATE, true));
}

// A SKU warehouse item and its family lie at one site.
void BOWarehouseSKUItem::SetItemFamilySitePValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* item = qsAsClass<BOWarehouseSKUItem>(msg->objP, qs_MetaInfo_.BOWarehouseSKUItemP);
  if (!item || item->IsDeleted(trn, false)) return;
  BOWarehouseItemFamily* family = item->GetFamilyP(trn);
  if (family && family->GetSiteP(trn) != item->GetSiteP(trn)) BRError(trn, item, kErrFamilyAtOtherSite);
}

BOWarehouseSKUItem* BOWarehouseSKUItem::AddWarehouseSKUItem(DBTransaction* prmTrnP, BOWarehouse* prmInvPointP,
                                                           const RKString& prmCode) {
  return AddWarehouseItemOfCode<BOWarehouseSKUItem>(prmTrnP, prmInvPointP, prmCode);
}
