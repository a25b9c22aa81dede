// Definitions of the classes declared in IBOSite.h, expanded from their tables.
#include "classes/IBOSite.h"

#include "classes/DBIteratorE.h"
#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOCoordinateSet, BO)
QS_DEFINE_CLASS(BOGeoLocation, BO)
QS_DEFINE_CLASS(BOMapBackground, BO)
QS_DEFINE_CLASS(BOOperationCost, BO)
QS_DEFINE_CLASS(BOSiteGroup, BO)
QS_DEFINE_CLASS(BOBusinessPartner, BOGeoLocation)
QS_DEFINE_CLASS(BOSite, BOGeoLocation)
QS_DEFINE_CLASS(BOWarehouse, BOGeoLocation)
QS_DEFINE_CLASS(BOCustomer, BOBusinessPartner)
QS_DEFINE_CLASS(BOSupplier, BOBusinessPartner)


MTIndexI* BOGeoLocation::GetParameterOverrideIndexP(DBTransaction*) const {
  return qsBOGeoLocation_MetaInfo_.parameterValueOverridePV;
}

// A keyed search in the warehouse's items (ordered by code) lands on the code or on the next larger
// one: only an exact match is the answer.
BOWarehouseItemI* BOWarehouseI::FindWarehouseItemP(RKSmartPtr<DBTransactionI> trn, RKString& code) {
  BOWarehouseItemI* item = nullptr;
  DBIteratorE<BOWarehouseItemI, qsClassIdOfSlot(qsSlot_BOWarehouseItem)> it(item);
  it.Construct(trn.GetPtr(), this, qsBOWarehouse_MetaInfo_.warehouseItemPV);
  int position = 0;
  it.Find(position, DBIteratorI::FORWARD, DBValue(DBValue::STRINGI, 0, &code));
  it.Goto(position, DBIteratorI::FORWARD, DBIteratorI::RELAT);
  if (it.FetchNext() && item && item->GetCode(trn.GetPtr()).Compare(code, 0) == 0) return item;
  return nullptr;
}
