/*
 * Describes where things are and whom the business deals with, as row lists whose row macros the
 * user of each table supplies. Sites, customers, suppliers, site groups and maps have an extent to
 * start from; warehouses, operation costs and coordinate sets are reached through inverse indexes
 * of the objects they link to. An INVERSE row names the other class, the collection it runs over
 * and the link leading back, and these must agree with that class's own table. COMPUTED rows name
 * only a class, having neither collection nor link behind them.
 */
#pragma once
// Tables of sites, warehouses, business partners, site groups, maps and operation costs
// (row kinds: qsTablesRoot.h).

#define QS_DEF_BOGeoLocation(Self, C, I, M, D) \
  I(Self, coordinateSetPV, 1, INVERSE, BOCoordinateSet, primary, geoLocationP) \
  I(Self, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, boP) \
  I(Self, UDFValuePV, 1, INVERSE, BOUDFValue, primary, boP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0) \
  M(Self, timeZone, TimeZone, VAL, BOTimeZone, 0)

// The collection defaultCalendarP backs no index: the relation pairs the link with the calendar's
// siteDefaultP.
#define QS_DEF_BOSite(Self, C, I, M, D) \
  C(Self, By_SiteGroup, NOPARENT, "siteGroupP", "code") \
  C(Self, defaultCalendarP, NOPARENT, "defaultCalendarP") \
  C(Self, primary, NOPARENT, "code") \
  I(Self, calendarPV, 1, INVERSE, BOCalendar, primary, siteP) \
  I(Self, customerOrderPV, 1, INVERSE, BOCustomerOrder, primary, siteP) \
  I(Self, manufacturingProcessPV, 0, INVERSE, BOManufacturingProcess, By_Site, siteP) \
  I(Self, operationCostPV, 1, INVERSE, BOOperationCost, primary, siteP) \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, productionResourcePV, 1, INVERSE, BOProductionResource, primary, siteP) \
  I(Self, projectPV, 1, INVERSE, BOProject, primary, siteP) \
  I(Self, specializedOperationPV, 1, INVERSE, BOSpecializedOperation, primary, siteP) \
  I(Self, warehousePV, 1, INVERSE, BOWarehouse, primary, siteP) \
  M(Self, defaultCalendarP, DefaultCalendarP, LINK, BOCalendar, 16) \
  M(Self, siteGroupP, SiteGroupP, LINK, BOSiteGroup, 16)

// A warehouse code is unique within its site; the site's warehousePV lists them (no extent).
#define QS_DEF_BOWarehouse(Self, C, I, M, D) \
  C(Self, By_ReceivingCalendar, NOPARENT, "receivingCalendarP", "code") \
  C(Self, By_ShippingCalendar, NOPARENT, "shippingCalendarP", "code") \
  C(Self, defaultStorageP, NOPARENT, "defaultStorageP") \
  C(Self, primary, NOPARENT, "siteP", "code") \
  I(Self, fromTransportResourcePV, 0, INVERSE, BOTransportResource, By_WarehouseFrom, fromWarehouseP) \
  I(Self, receivingDistributionProcessPV, 0, INVERSE, BODistributionProcess, By_Warehouse, warehouseReceivingP) \
  I(Self, supplyingDistributionProcessPV, 0, INVERSE, BODistributionProcess, By_Warehouse, warehouseSupplyingP) \
  I(Self, toCapacityResourcePV, 1, INVERSE, BOCapacityResource, primary, toWarehouseP) \
  I(Self, warehouseItemDefaultWarehousePV, 0, INVERSE, BOWarehouseItem, By_Warehouse, warehouseDefaultP) \
  I(Self, warehouseItemPV, 1, INVERSE, BOWarehouseItem, primary, warehouseP) \
  I(Self, storageResourcePV, 0, COMPUTED, BOStorageResource) \
  I(Self, transportResourcePV, 0, COMPUTED, BOTransportResource) \
  M(Self, defaultStorageP, DefaultStorageP, LINK, BOStorageResource, 16) \
  M(Self, ERPCluster, ERPCluster, VAL, BOString, 0) \
  M(Self, nettable, Nettable, VAL, CoreBool, 0) \
  M(Self, receivingCalendarP, ReceivingCalendarP, LINK, BOCalendar, 16) \
  M(Self, shippingCalendarP, ShippingCalendarP, LINK, BOCalendar, 16) \
  M(Self, siteP, SiteP, LINK, BOSite, 82)

// Holds members and a default but no collection, so there is no key over partners as such; the
// customer and supplier tables each declare a primary over code. The D row repeats the type of its
// M row and starts priority at 5.
#define QS_DEF_BOBusinessPartner(Self, C, I, M, D) \
  M(Self, ERPAffiliatedCompany, ERPAffiliatedCompany, VAL, BOString, 0) \
  M(Self, ERPCompany, ERPCompany, VAL, BOString, 0) \
  M(Self, priority, Priority, VAL, BOPriority, 0) \
  D(Self, priority, BOPriority, 5)

// Customers and suppliers have code spaces of their own.
#define QS_DEF_BOCustomer(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "code") \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, sellToCustomerOrderPV, 0, INVERSE, BOCustomerOrder, By_CustomerSellTo, sellToCustomerP) \
  I(Self, shipToCustomerOrderLinePV, 0, INVERSE, BOCustomerOrderLine, By_CustomerShipTo, shipToCustomerP) \
  M(Self, type, Type, VAL, BOCustomerType, 2) \
  D(Self, type, BOCustomerType, CT_SellTo_ShipTo)

// Buying and shipping are separate links, so a purchase order that names one supplier in both
// appears in both of its order indexes. Each index must pair the collection with the link that is
// its first key: By_SupplierBuyFrom with supplierBuyFromP, By_SupplierShipFrom with
// supplierShipFromP. Within one supplier the orders then run by code.
#define QS_DEF_BOSupplier(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "code") \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, purchaseOrderBuyFromPV, 0, INVERSE, BOPurchaseOrder, By_SupplierBuyFrom, supplierBuyFromP) \
  I(Self, purchaseOrderShipFromPV, 0, INVERSE, BOPurchaseOrder, By_SupplierShipFrom, supplierShipFromP) \
  I(Self, purchasingSourceBuyFromPV, 0, INVERSE, BOPurchasingProcess, By_SupplierBuyFrom, supplierBuyFromP) \
  I(Self, purchasingSourceShipFromPV, 0, INVERSE, BOPurchasingProcess, By_SupplierShipFrom, supplierShipFromP) \
  M(Self, type, Type, VAL, BOSupplierType, 2) \
  D(Self, type, BOSupplierType, ST_BuyFrom_ShipFrom)

// Groups form a hierarchy through a link to their own class. With DE and FR under EU, the
// siteGroupChildPV of EU gives DE, then FR, while primary holds all three by code alone. A group
// without a parent is in no child index and is found through primaryPV. sitePV gives only the
// sites linked directly to the group; those of subgroups need a walk down siteGroupChildPV.
#define QS_DEF_BOSiteGroup(Self, C, I, M, D) \
  C(Self, By_Parent, NOPARENT, "siteGroupParentP", "code") \
  C(Self, primary, NOPARENT, "code") \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, siteGroupChildPV, 0, INVERSE, BOSiteGroup, By_Parent, siteGroupParentP) \
  I(Self, sitePV, 0, INVERSE, BOSite, By_SiteGroup, siteGroupP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0) \
  M(Self, siteGroupParentP, SiteGroupParentP, LINK, BOSiteGroup, 16)

// The map's code may be changed (no NOUPDATE).
#define QS_DEF_BOMapBackground(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "code") \
  I(Self, coordinateSetPV, 1, INVERSE, BOCoordinateSet, primary, mapBackgroundP) \
  I(Self, primaryPV, 1, EXTENT) \
  M(Self, code, Code, VAL, BOCode, 66) \
  M(Self, map, Map, VAL, BOBlob, 0) \
  M(Self, path, Path, VAL, BOString, 2)

// Places one location on one map, so a location shown on three maps has three coordinate sets. The
// location and the map each reach them through a coordinateSetPV over this same primary. x and y
// are outside the key: moving a point leaves its place in the collection unchanged, and two
// locations may share a position on one map.
#define QS_DEF_BOCoordinateSet(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "geoLocationP", "mapBackgroundP") \
  M(Self, geoLocationP, GeoLocationP, LINK, BOGeoLocation, 82) \
  M(Self, mapBackgroundP, MapBackgroundP, LINK, BOMapBackground, 82) \
  M(Self, x, X, VAL, BOInt, 0) \
  M(Self, y, Y, VAL, BOInt, 0)

// An operation cost holds from its start date until the start date of the site's next one.
#define QS_DEF_BOOperationCost(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "siteP", "startDate") \
  M(Self, dailyCost, DailyCost, VAL, BOPrice, 0) \
  M(Self, endDate, EndDate, CVAL, BODateTime, 4) \
  M(Self, siteP, SiteP, LINK, BOSite, 90) \
  M(Self, startDate, StartDate, VAL, BODateTime, 64)
