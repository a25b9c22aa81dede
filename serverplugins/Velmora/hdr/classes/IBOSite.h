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

QS_DECLARE_RECORD(BOOperationCost, BO)
class VELMORA_API BOOperationCostI : public BO {
  QS_INTERFACE(BOOperationCost)
};
class VELMORA_API BOOperationCost : public BOOperationCostI {
  QS_BUSINESS(BOOperationCost)
 public:
  // Adds a cost, then sets its start date, daily cost and site in this order.
  static BOOperationCost* AddOperationCost(DBTransaction* trn, const RKDateTime& startDate, const RKDouble& dailyCost,
                                           BOSite* site);
};

QS_DECLARE_RECORD(BOSiteGroup, BO)
class VELMORA_API BOSiteGroupI : public BO {
  QS_INTERFACE(BOSiteGroup)
};
class VELMORA_API BOSiteGroup : public BOSiteGroupI {
  QS_BUSINESS(BOSiteGroup)
 public:
  // Adds a group, then sets its code, description and parent (null: a top group) in this order.
  static BOSiteGroup* AddSiteGroup(DBTransaction* trn, const RKString& code, const RKString& description,
                                   BOSiteGroup* parent);
  // 0 when the chain of parents from this group ends at a group without parent; otherwise the number
  // of groups walked before the walk came back to one of them.
  int CheckInfinateLoop(DBTransaction* trn);

  // Trap "BOSiteGroup::SetValidate" (set of siteGroupParentP, validate): a parent chain that loops
  // is error 20202.
  static void SetValidate(DBLObj_Traps_set* msg);
};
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

  // Adds a site (its add trap gives it the default time zone), then sets its code, description,
  // time zone and group (null: none) in this order.
  static BOSite* AddSite(DBTransaction* trn, const RKString& code, const RKString& description,
                         const RKTimeZone& timeZone, BOSiteGroup* group);
  // One pass over the numbered supply orders of the site, per order-number counter. `check` true:
  // report only, warning 20228 for a number held twice. `check` false: the orders added in the
  // transaction whose number is already taken get the next free number of their counter, and the
  // site's counter moves past it. False when a counter has no free number left.
  bool ResolveCollisions(DBTransaction* trn, bool check);

  // Trap "BOSite::AddNow" (add, immediate): the default time zone (parameter 4315).
  static void AddNow(DBLObj_Traps_add* msg);
  // Trap "BOSite::SetValidate" (set of any member, validate): the report-only pass.
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOWarehouse, BOGeoLocation)
class VELMORA_API BOWarehouseI : public BOGeoLocation {
  QS_INTERFACE(BOWarehouse)
  // The warehouse's item whose code is exactly `code`, or null; releases the reference.
  BOWarehouseItemI* FindWarehouseItemP(RKSmartPtr<DBTransactionI> trn, RKString& code);
};
class VELMORA_API BOWarehouse : public BOWarehouseI {
  QS_BUSINESS(BOWarehouse)
 public:
  // Adds a warehouse, then sets its code, description and site in this order.
  static BOWarehouse* AddWarehouse(DBTransaction* trn, const RKString& code, const RKString& description,
                                   BOSite* site);
  // Whether the warehouse holds no warehouse item, as the transaction sees it.
  bool CanBeDelete(DBTransaction* trn);
};

QS_PLAIN_CLASS(BOCustomer, BOBusinessPartner)
QS_DECLARE_RECORD(BOSupplier, BOBusinessPartner)
class VELMORA_API BOSupplierI : public BOBusinessPartner {
  QS_INTERFACE(BOSupplier)
};
class VELMORA_API BOSupplier : public BOSupplierI {
  QS_BUSINESS(BOSupplier)
 public:
  // A supplier with its code and its description (the name).
  static BOSupplier* AddSupplier(DBTransaction* trn, const RKString& code, const RKString& name);
};
