// Definitions of the classes declared in IBOItem.h, expanded from their tables.
#include "classes/IBOItem.h"

#include "classes/qsObjects.h"
#include "qsClassDefine.h"

// Expands the class tables for items, projects, warehouse items and their groups, and supplies the
// small operations whose answers differ by kind. A call on BOWarehouseItemI casts the object to
// BOWarehouseItem, unwraps the transaction and lands in the rules or in the version of the
// object's own kind. The base warehouse item answers null or false, so a caller has to cope with a
// missing item, family, origin or project. The question about forecasts to consume climbs from a
// project copy through its SKU behaviour to the family, and last to the item it was copied from.
QS_DEFINE_CLASS(BOConstraint, BO)
QS_DEFINE_CLASS(BOItem, BO)
QS_DEFINE_CLASS(BOProject, BO)
QS_DEFINE_CLASS(BOWarehouseItemGroup, BO)
QS_DEFINE_CLASS(BOBuyerPlanner, BOWarehouseItemGroup)
QS_DEFINE_CLASS(BOCoProduct, BOWarehouseItemGroup)
QS_DEFINE_CLASS(BOItemFamily, BOItem)
QS_DEFINE_CLASS(BOPlanningWarehouseItemGroup, BOWarehouseItemGroup)
QS_DEFINE_CLASS(BOSKUItem, BOItem)
QS_DEFINE_CLASS(BOWarehouseItem, BOConstraint)
QS_DEFINE_CLASS(BOWarehouseItemFamily, BOWarehouseItem)
QS_DEFINE_CLASS(BOWarehouseSKUItem, BOWarehouseItem)
QS_DEFINE_CLASS(BOProjectWarehouseSKUItem, BOWarehouseSKUItem)

namespace {
// The raw transaction behind an interface transaction (the core's only implementation).
DBTransaction* Raw(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }
}  // namespace

// The index is a fixed entry of the class's table, so the transaction is not consulted and objects
// that run this body share one answer.
MTIndexI* BOConstraint::GetParameterOverrideIndexP(DBTransaction*) const {
  return qsBOConstraint_MetaInfo_.parameterValueOverridePV;
}
MTIndexI* BOItem::GetParameterOverrideIndexP(DBTransaction*) const { return qsBOItem_MetaInfo_.parameterValueOverridePV; }
MTIndexI* BOProject::GetParameterOverrideIndexP(DBTransaction*) const {
  return qsBOProject_MetaInfo_.parameterValueOverridePV;
}
MTIndexI* BOWarehouseItemGroup::GetParameterOverrideIndexP(DBTransaction*) const {
  return qsBOWarehouseItemGroup_MetaInfo_.parameterValueOverridePV;
}

bool BOItem::VDeleteNow(DBLObj_Traps_del*) { return false; }
// A plain item has no list of warehouse items and answers null, which a caller must test for.
// Families and SKU items each name their own index, because they are linked from different
// warehouse item classes.
MTIndexI* BOItem::GetWarehouseItemIndexP() const { return nullptr; }
MTIndexI* BOItemFamily::GetWarehouseItemIndexP() const { return qsBOItemFamily_MetaInfo_.warehouseItemFamilyPV; }
MTIndexI* BOSKUItem::GetWarehouseItemIndexP() const { return qsBOSKUItem_MetaInfo_.warehouseSKUItemPV; }

// BOWarehouseItemI: hand-overs to the rules.
bool BOWarehouseItemI::ModifySupplyOrderQty(RKSmartPtr<DBTransactionI> trn, RKDouble& quantity,
                                            const RKDateTime& windowStart, const RKDateTime& windowEnd) {
  // The downcast is unchecked and relies on each BOWarehouseItemI being a BOWarehouseItem. The raw
  // transaction is borrowed: the by-value smart pointer keeps its hold on it until this call
  // returns.
  return static_cast<BOWarehouseItem*>(this)->ModifySupplyOrderQty(Raw(trn.GetPtr()), quantity, windowStart, windowEnd);
}
bool BOWarehouseItemI::FirmPlannedSupplyOrder(RKSmartPtr<DBTransactionI> trn, const RKDateTime& date) {
  return static_cast<BOWarehouseItem*>(this)->FirmPlannedSupplyOrder(Raw(trn.GetPtr()), date);
}
bool BOWarehouseItemI::GenerateSupplyOrders(RKSmartPtr<DBTransactionI> trn) {
  return static_cast<BOWarehouseItem*>(this)->GenerateSupplyOrders(Raw(trn.GetPtr()));
}
bool BOWarehouseItemI::HasForecasts(DBTransactionI* trn) {
  return static_cast<BOWarehouseItem*>(this)->HasForecasts(Raw(trn));
}
RKDateTime BOWarehouseItemI::GetTrnGenerationDate(DBTransactionI* trn, const RKDateTime& date) {
  return static_cast<BOWarehouseItem*>(this)->GetTrnGenerationDate(Raw(trn), date);
}
BOPlanningWarehouseItemGroupI* BOWarehouseItemI::GetCalculatedPlanningWarehouseItemGroupP(DBTransactionI* trn) {
  return static_cast<BOWarehouseItem*>(this)->GetCalculatedPlanningWarehouseItemGroupP(Raw(trn));
}
BOCoProductI* BOWarehouseItemI::GetCalculatedCoProductP(DBTransactionI* trn) {
  return static_cast<BOWarehouseItem*>(this)->GetCalculatedCoProductP(Raw(trn));
}
void BOWarehouseItemI::SetCalculatedCoProductP(DBTransactionI* trn, BOCoProductI* coProduct) {
  // A null co-product stays null through the cast, so it reaches the rule as null.
  static_cast<BOWarehouseItem*>(this)->SetCalculatedCoProductP(Raw(trn), static_cast<BOCoProduct*>(coProduct));
}

// BOWarehouseItemI: answered by the object's own class.
bool BOWarehouseItemI::HasForecastsToConsume(DBTransactionI* trn) {
  // The call goes to HasForecastsToConsumeOn rather than HasForecasts, so a SKU item can answer
  // true because of its family alone.
  return static_cast<BOWarehouseItem*>(this)->HasForecastsToConsumeOn(Raw(trn));
}
BOWarehouseItemI* BOWarehouseItemI::GetDerivedFromP(DBTransactionI* trn) {
  return static_cast<BOWarehouseItem*>(this)->GetDerivedFromP(Raw(trn));
}
BOWarehouseItemFamilyI* BOWarehouseItemI::GetFamilyP(DBTransactionI* trn) {
  return static_cast<BOWarehouseItem*>(this)->GetFamilyP(Raw(trn));
}
bool BOWarehouseItemI::GetIsSKU() const { return static_cast<const BOWarehouseItem*>(this)->GetIsSKU(); }

// The warehouse-item kinds' virtual operations.
BOItem* BOWarehouseItem::GetItemP(DBTransaction*) { return nullptr; }
// The base kind has nowhere to keep an item and ignores the call; the family and SKU kinds below
// store it in their own link.
void BOWarehouseItem::SetItemP(DBTransaction*, BOItem*) {}
bool BOWarehouseItem::HasForecastsToConsumeOn(DBTransaction* trn) { return HasForecasts(trn); }
BOWarehouseItemFamily* BOWarehouseItem::GetFamilyP(DBTransaction*) { return nullptr; }
BOWarehouseItem* BOWarehouseItem::GetDerivedFromP(DBTransaction*) { return nullptr; }
bool BOWarehouseItem::IsSupplyToOrder(DBTransaction*) { return false; }
bool BOWarehouseItem::GetIsSKU() const { return false; }
BOProject* BOWarehouseItem::GetCalculatedProjectP(DBTransaction*) { return nullptr; }

// The item of a warehouse item: its family or its SKU item.
void BOWarehouseItem::GetValueitemP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  *static_cast<DBLObj**>(value) = static_cast<BOWarehouseItem*>(obj)->GetItemP(trn);
}

BOItem* BOWarehouseItemFamily::GetItemP(DBTransaction* trn) { return static_cast<BOItem*>(GetItemFamilyP(trn)); }
void BOWarehouseItemFamily::SetItemP(DBTransaction* trn, BOItem* item) {
  // An item of another class is stored as null. Giving a SKU item to a family's warehouse item
  // therefore clears the link instead of keeping a wrongly typed pointer, and a null item clears
  // it too.
  SetItemFamilyP(trn, qsIsOfClass(item, qs_MetaInfo_.BOItemFamilyP) ? static_cast<BOItemFamily*>(item) : nullptr);
}

BOItem* BOWarehouseSKUItem::GetItemP(DBTransaction* trn) { return static_cast<BOItem*>(GetSKUItemP(trn)); }
void BOWarehouseSKUItem::SetItemP(DBTransaction* trn, BOItem* item) {
  // The mirror of the family's setter: an item that is not a SKU item clears the link.
  SetSKUItemP(trn, qsIsOfClass(item, qs_MetaInfo_.BOSKUItemP) ? static_cast<BOSKUItem*>(item) : nullptr);
}
// The SKU's own forecasts settle the question first, and the family is asked only when there are
// none. With no forecasts on the SKU and some on its family the answer is true; without a family
// it is false.
bool BOWarehouseSKUItem::HasForecastsToConsumeOn(DBTransaction* trn) {
  if (HasForecasts(trn)) return true;
  BOWarehouseItemFamily* family = GetFamilyP(trn);
  return family && family->HasForecastsToConsumeOn(trn);
}
BOWarehouseItemFamily* BOWarehouseSKUItem::GetFamilyP(DBTransaction* trn) {
  return static_cast<BOWarehouseItemFamily*>(GetWarehouseItemFamilyP(trn));
}
bool BOWarehouseSKUItem::GetIsSKU() const { return true; }

// A copy looks through to the item it was copied from; never to another copy (refused at
// validation with 20058, but seen before then), so that copies pointing at each other cannot loop.
bool BOProjectWarehouseSKUItem::HasForecastsToConsumeOn(DBTransaction* trn) {
  // The class-qualified call runs the SKU version on this same object. An unqualified call would
  // come back to this method and never end.
  if (BOWarehouseSKUItem::HasForecastsToConsumeOn(trn)) return true;
  BOWarehouseItem* derivedFrom = GetDerivedFromP(trn);
  return derivedFrom && !qsIsOfClass(derivedFrom, qs_MetaInfo_.BOProjectWarehouseSKUItemP) &&
         derivedFrom->HasForecastsToConsumeOn(trn);
}
BOWarehouseItem* BOProjectWarehouseSKUItem::GetDerivedFromP(DBTransaction* trn) {
  return static_cast<BOWarehouseItem*>(GetDerivedFromWarehouseItemP(trn));
}
BOProject* BOProjectWarehouseSKUItem::GetCalculatedProjectP(DBTransaction* trn) {
  return static_cast<BOProject*>(GetProjectP(trn));
}

// The site of a warehouse item is its warehouse's.
void BOWarehouseItem::GetValuesiteP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  // The site is read through the warehouse at each call and not kept on the item; without a
  // warehouse it reads as null.
  BOWarehouseI* warehouse = static_cast<BOWarehouseItem*>(obj)->GetWarehouseP(trn);
  *static_cast<DBLObj**>(value) = warehouse ? warehouse->GetSiteP(trn) : nullptr;
}
