#pragma once
// Tables of calendars, resource groups and resources (row kinds: qsTablesRoot.h).

#define QS_DEF_BOCalendar(X, C, I, M, D) \
  C(X, primary, NOPARENT, "siteP", "code") \
  C(X, siteDefaultP, NOPARENT, "siteDefaultP") \
  I(X, periodPV, 1, INVERSE, BOPeriod, primary, calendarP) \
  I(X, receivingWarehousePV, 0, INVERSE, BOWarehouse, By_ReceivingCalendar, receivingCalendarP) \
  I(X, resourcePV, 0, INVERSE, BOResource, By_Calendar, calendarP) \
  I(X, shippingWarehousePV, 0, INVERSE, BOWarehouse, By_ShippingCalendar, shippingCalendarP) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, description, Description, VAL, BODescription, 0) \
  M(X, siteDefaultP, SiteDefaultP, LINK, BOSite, 16) \
  M(X, siteP, SiteP, LINK, BOSite, 90)

#define QS_DEF_BOPeriod(X, C, I, M, D) \
  C(X, primary, NOPARENT, "calendarP", "startDate") \
  I(X, rscExceptionPeriodPV, 1, RELEND, BO, By_ID, BORscExceptionPeriod) \
  M(X, calendarP, CalendarP, LINK, BOCalendar, 90) \
  M(X, endDate, EndDate, VAL, BODateTime, 2) \
  M(X, startDate, StartDate, VAL, BODateTime, 66)

// The computed indexes list the group's direct resources of exactly one class.
#define QS_DEF_BOResourceGroup(X, C, I, M, D) \
  C(X, By_Parent, NOPARENT, "resourceGroupParentP", "code") \
  C(X, primary, NOPARENT, "code") \
  I(X, primaryPV, 1, EXTENT) \
  I(X, productionResourcePV, 0, COMPUTED, BOProductionResource) \
  I(X, resourceGroupChildPV, 0, INVERSE, BOResourceGroup, By_Parent, resourceGroupParentP) \
  I(X, resourcePV, 0, INVERSE, BOResource, By_ResourceGroup, resourceGroupP) \
  I(X, storageResourcePV, 0, COMPUTED, BOStorageResource) \
  I(X, transportResourcePV, 0, COMPUTED, BOTransportResource) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, description, Description, VAL, BODescription, 0) \
  M(X, resourceGroupParentP, ResourceGroupParentP, LINK, BOResourceGroup, 16)

#define QS_DEF_BORscExceptionPeriod(X, C, I, M, D) \
  C(X, primary, NOPARENT, "resourceP", "startDate") \
  I(X, periodPV, 1, RELEND, BO, By_ID, BOPeriod) \
  M(X, endDate, EndDate, VAL, BODateTime, 2) \
  M(X, resourceP, ResourceP, LINK, BOResource, 90) \
  M(X, startDate, StartDate, VAL, BODateTime, 66)

// Unlike the periods, the start date is a key part without being required, and the end is optional.
#define QS_DEF_BOUnitException(X, C, I, M, D) \
  C(X, primary, NOPARENT, "productionResourceP", "startDate") \
  M(X, endDate, EndDate, VAL, BODateTime, 0) \
  M(X, nbrUnits, NbrUnits, VAL, BOUInt, 0) \
  M(X, productionResourceP, ProductionResourceP, LINK, BOProductionResource, 90) \
  M(X, startDate, StartDate, VAL, BODateTime, 64)

#define QS_DEF_BOResource(X, C, I, M, D) \
  C(X, By_Calendar, NOPARENT, "calendarP", "code") \
  C(X, By_ResourceGroup, NOPARENT, "resourceGroupP", "code") \
  I(X, potentialResourcePV, 1, INVERSE, BOPotentialResource, primary, resourceP) \
  I(X, resourceAssignmentPV, 0, INVERSE, BOResourceAssignment, By_Resource, resourceP) \
  I(X, rscExceptionPeriodPV, 1, INVERSE, BORscExceptionPeriod, primary, resourceP) \
  M(X, calendarP, CalendarP, LINK, BOCalendar, 16) \
  M(X, planningBuffer, PlanningBuffer, VAL, BODuration, 0) \
  M(X, resourceGroupP, ResourceGroupP, LINK, BOResourceGroup, 16)

// setupClassApplyPV and the computed setupClassNotApplyPV partition all setup classes.
#define QS_DEF_BOProductionResource(X, C, I, M, D) \
  C(X, primary, NOPARENT, "siteP", "code") \
  I(X, setupClassApplyPV, 1, RELEND, BO, By_ID, BOSetupClass) \
  I(X, setupClassNotApplyPV, 0, COMPUTED, BOSetupClass) \
  I(X, setupClassOverridePV, 1, INVERSE, BOSetupClassOverride, primary, productionResourceP) \
  I(X, startValuePV, 1, INVERSE, BOStartValue, primary, productionResourceP) \
  I(X, unitExceptionPV, 1, INVERSE, BOUnitException, primary, productionResourceP) \
  M(X, defNbrUnits, DefNbrUnits, VAL, BOUInt, 2) \
  M(X, hourlyCost, HourlyCost, VAL, BOPrice, 0) \
  M(X, operatingEfficiency, OperatingEfficiency, VAL, BOPercent, 0) \
  M(X, siteP, SiteP, LINK, BOSite, 90) \
  D(X, defNbrUnits, BOUInt, 1) \
  D(X, operatingEfficiency, BOPercent, 1.0)
