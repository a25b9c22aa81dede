#pragma once
// Sites, warehouses, business partners, site groups, maps and operation costs: interface and
// business classes.
#include "classes/qsAllInterfaces.h"
#include "classes/qsParameterOverrides.h"
#include "classes/tables/qsTablesSite.h"

QS_PLAIN_CLASS(BOCoordinateSet, BO)

QS_DECLARE_RECORD(BOGeoLocation, BO)
class VELMORA_API BOGeoLocationI : public BO {
  QS_INTERFACE(BOGeoLocation)
};
class VELMORA_API BOGeoLocation : public BOGeoLocationI {
  QS_BUSINESS(BOGeoLocation)
 public:
  MTIndexI* GetParameterOverrideIndexP(DBTransaction* trn) const override;
};

QS_PLAIN_CLASS(BOMapBackground, BO)
QS_PLAIN_CLASS(BOOperationCost, BO)
QS_PLAIN_CLASS(BOSiteGroup, BO)
QS_PLAIN_CLASS(BOBusinessPartner, BOGeoLocation)

QS_DECLARE_RECORD(BOSite, BOGeoLocation)
class VELMORA_API BOSiteI : public BOGeoLocation {
  QS_INTERFACE(BOSite)
  // Name of the transaction set of the sites whose order codes are checked at fire-triggers.
  static constexpr const char16_t* CheckCollisions = u"BOSite_CheckCollisions";
  // The parameter overrides.
  QS_PARAMETER_OVERRIDES(QS_PVO_ACC_S)
};
class VELMORA_API BOSite : public BOSiteI {
  QS_BUSINESS(BOSite)
 public:
  QS_PARAMETER_OVERRIDES(QS_PVO_DECL_S)
};

QS_DECLARE_RECORD(BOWarehouse, BOGeoLocation)
class VELMORA_API BOWarehouseI : public BOGeoLocation {
  QS_INTERFACE(BOWarehouse)
  // The warehouse's item whose code is exactly `code`, or null; releases the reference.
  BOWarehouseItemI* FindWarehouseItemP(RKSmartPtr<DBTransactionI> trn, RKString& code);
};
class VELMORA_API BOWarehouse : public BOWarehouseI {
  QS_BUSINESS(BOWarehouse)
};

QS_PLAIN_CLASS(BOCustomer, BOBusinessPartner)
QS_PLAIN_CLASS(BOSupplier, BOBusinessPartner)
