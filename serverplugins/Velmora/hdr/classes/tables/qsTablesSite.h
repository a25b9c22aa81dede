#pragma once
// Tables of sites, warehouses, business partners, site groups, maps and operation costs
// (row kinds: qsTablesRoot.h).

#define QS_DEF_BOGeoLocation(X, C, I, M, D) \
  I(X, coordinateSetPV, 1, INVERSE, BOCoordinateSet, primary, geoLocationP) \
  I(X, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, boP) \
  I(X, UDFValuePV, 1, INVERSE, BOUDFValue, primary, boP) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, description, Description, VAL, BODescription, 0) \
  M(X, timeZone, TimeZone, VAL, BOTimeZone, 0)

// The collection defaultCalendarP backs no index: the relation pairs the link with the calendar's
// siteDefaultP.
#define QS_DEF_BOSite(X, C, I, M, D) \
  C(X, By_SiteGroup, NOPARENT, "siteGroupP", "code") \
  C(X, defaultCalendarP, NOPARENT, "defaultCalendarP") \
  C(X, primary, NOPARENT, "code") \
  I(X, calendarPV, 1, INVERSE, BOCalendar, primary, siteP) \
  I(X, customerOrderPV, 1, INVERSE, BOCustomerOrder, primary, siteP) \
  I(X, manufacturingProcessPV, 0, INVERSE, BOManufacturingProcess, By_Site, siteP) \
  I(X, operationCostPV, 1, INVERSE, BOOperationCost, primary, siteP) \
  I(X, primaryPV, 1, EXTENT) \
  I(X, productionResourcePV, 1, INVERSE, BOProductionResource, primary, siteP) \
  I(X, projectPV, 1, INVERSE, BOProject, primary, siteP) \
  I(X, specializedOperationPV, 1, INVERSE, BOSpecializedOperation, primary, siteP) \
  I(X, warehousePV, 1, INVERSE, BOWarehouse, primary, siteP) \
  M(X, defaultCalendarP, DefaultCalendarP, LINK, BOCalendar, 16) \
  M(X, siteGroupP, SiteGroupP, LINK, BOSiteGroup, 16)

// A warehouse code is unique within its site; the site's warehousePV lists them (no extent).
#define QS_DEF_BOWarehouse(X, C, I, M, D) \
  C(X, By_ReceivingCalendar, NOPARENT, "receivingCalendarP", "code") \
  C(X, By_ShippingCalendar, NOPARENT, "shippingCalendarP", "code") \
  C(X, defaultStorageP, NOPARENT, "defaultStorageP") \
  C(X, primary, NOPARENT, "siteP", "code") \
  I(X, fromTransportResourcePV, 0, INVERSE, BOTransportResource, By_WarehouseFrom, fromWarehouseP) \
  I(X, receivingDistributionProcessPV, 0, INVERSE, BODistributionProcess, By_Warehouse, warehouseReceivingP) \
  I(X, supplyingDistributionProcessPV, 0, INVERSE, BODistributionProcess, By_Warehouse, warehouseSupplyingP) \
  I(X, toCapacityResourcePV, 1, INVERSE, BOCapacityResource, primary, toWarehouseP) \
  I(X, warehouseItemDefaultWarehousePV, 0, INVERSE, BOWarehouseItem, By_Warehouse, warehouseDefaultP) \
  I(X, warehouseItemPV, 1, INVERSE, BOWarehouseItem, primary, warehouseP) \
  I(X, storageResourcePV, 0, COMPUTED, BOStorageResource) \
  I(X, transportResourcePV, 0, COMPUTED, BOTransportResource) \
  M(X, defaultStorageP, DefaultStorageP, LINK, BOStorageResource, 16) \
  M(X, ERPCluster, ERPCluster, VAL, BOString, 0) \
  M(X, nettable, Nettable, VAL, CoreBool, 0) \
  M(X, receivingCalendarP, ReceivingCalendarP, LINK, BOCalendar, 16) \
  M(X, shippingCalendarP, ShippingCalendarP, LINK, BOCalendar, 16) \
  M(X, siteP, SiteP, LINK, BOSite, 82)

#define QS_DEF_BOBusinessPartner(X, C, I, M, D) \
  M(X, ERPAffiliatedCompany, ERPAffiliatedCompany, VAL, BOString, 0) \
  M(X, ERPCompany, ERPCompany, VAL, BOString, 0) \
  M(X, priority, Priority, VAL, BOPriority, 0) \
  D(X, priority, BOPriority, 5)

// Customers and suppliers have code spaces of their own.
#define QS_DEF_BOCustomer(X, C, I, M, D) \
  C(X, primary, NOPARENT, "code") \
  I(X, primaryPV, 1, EXTENT) \
  I(X, sellToCustomerOrderPV, 0, INVERSE, BOCustomerOrder, By_CustomerSellTo, sellToCustomerP) \
  I(X, shipToCustomerOrderLinePV, 0, INVERSE, BOCustomerOrderLine, By_CustomerShipTo, shipToCustomerP) \
  M(X, type, Type, VAL, BOCustomerType, 2) \
  D(X, type, BOCustomerType, CT_SellTo_ShipTo)

#define QS_DEF_BOSupplier(X, C, I, M, D) \
  C(X, primary, NOPARENT, "code") \
  I(X, primaryPV, 1, EXTENT) \
  I(X, purchaseOrderBuyFromPV, 0, INVERSE, BOPurchaseOrder, By_SupplierBuyFrom, supplierBuyFromP) \
  I(X, purchaseOrderShipFromPV, 0, INVERSE, BOPurchaseOrder, By_SupplierShipFrom, supplierShipFromP) \
  I(X, purchasingSourceBuyFromPV, 0, INVERSE, BOPurchasingProcess, By_SupplierBuyFrom, supplierBuyFromP) \
  I(X, purchasingSourceShipFromPV, 0, INVERSE, BOPurchasingProcess, By_SupplierShipFrom, supplierShipFromP) \
  M(X, type, Type, VAL, BOSupplierType, 2) \
  D(X, type, BOSupplierType, ST_BuyFrom_ShipFrom)

#define QS_DEF_BOSiteGroup(X, C, I, M, D) \
  C(X, By_Parent, NOPARENT, "siteGroupParentP", "code") \
  C(X, primary, NOPARENT, "code") \
  I(X, primaryPV, 1, EXTENT) \
  I(X, siteGroupChildPV, 0, INVERSE, BOSiteGroup, By_Parent, siteGroupParentP) \
  I(X, sitePV, 0, INVERSE, BOSite, By_SiteGroup, siteGroupP) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, description, Description, VAL, BODescription, 0) \
  M(X, siteGroupParentP, SiteGroupParentP, LINK, BOSiteGroup, 16)

// The map's code may be changed (no NOUPDATE).
#define QS_DEF_BOMapBackground(X, C, I, M, D) \
  C(X, primary, NOPARENT, "code") \
  I(X, coordinateSetPV, 1, INVERSE, BOCoordinateSet, primary, mapBackgroundP) \
  I(X, primaryPV, 1, EXTENT) \
  M(X, code, Code, VAL, BOCode, 66) \
  M(X, map, Map, VAL, BOBlob, 0) \
  M(X, path, Path, VAL, BOString, 2)

#define QS_DEF_BOCoordinateSet(X, C, I, M, D) \
  C(X, primary, NOPARENT, "geoLocationP", "mapBackgroundP") \
  M(X, geoLocationP, GeoLocationP, LINK, BOGeoLocation, 82) \
  M(X, mapBackgroundP, MapBackgroundP, LINK, BOMapBackground, 82) \
  M(X, x, X, VAL, BOInt, 0) \
  M(X, y, Y, VAL, BOInt, 0)

// An operation cost holds from its start date until the start date of the site's next one.
#define QS_DEF_BOOperationCost(X, C, I, M, D) \
  C(X, primary, NOPARENT, "siteP", "startDate") \
  M(X, dailyCost, DailyCost, VAL, BOPrice, 0) \
  M(X, endDate, EndDate, CVAL, BODateTime, 4) \
  M(X, siteP, SiteP, LINK, BOSite, 90) \
  M(X, startDate, StartDate, VAL, BODateTime, 64)
