/*
 * Describes when resources are available and how they are grouped. A calendar belongs to a site
 * and holds its periods by start date; resources and warehouses point at calendars. A resource may
 * also belong to a group, and groups nest through resourceGroupParentP. Exceptions to the calendar
 * hang on the resource itself and are tied to calendar periods by a relation without link members.
 */
#pragma once
// Tables of calendars, resource groups and resources (row kinds: qsTablesRoot.h).

#define QS_DEF_BOCalendar(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "siteP", "code") \
  C(Self, siteDefaultP, NOPARENT, "siteDefaultP") \
  I(Self, periodPV, 1, INVERSE, BOPeriod, primary, calendarP) \
  I(Self, receivingWarehousePV, 0, INVERSE, BOWarehouse, By_ReceivingCalendar, receivingCalendarP) \
  I(Self, resourcePV, 0, INVERSE, BOResource, By_Calendar, calendarP) \
  I(Self, shippingWarehousePV, 0, INVERSE, BOWarehouse, By_ShippingCalendar, shippingCalendarP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0) \
  M(Self, siteDefaultP, SiteDefaultP, LINK, BOSite, 16) \
  M(Self, siteP, SiteP, LINK, BOSite, 90)

// Unlike a bucket period, the end date is stored and required, so it does not depend on the next
// period and gaps may occur. The start date can be changed (66 = 64 + 2), but the calendar cannot
// (90). rscExceptionPeriodPV runs over BO's By_ID, so it follows object ids, not dates.
#define QS_DEF_BOPeriod(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "calendarP", "startDate") \
  I(Self, rscExceptionPeriodPV, 1, RELEND, BO, By_ID, BORscExceptionPeriod) \
  M(Self, calendarP, CalendarP, LINK, BOCalendar, 90) \
  M(Self, endDate, EndDate, VAL, BODateTime, 2) \
  M(Self, startDate, StartDate, VAL, BODateTime, 66)

// The computed indexes list the group's direct resources of exactly one class.
#define QS_DEF_BOResourceGroup(Self, C, I, M, D) \
  C(Self, By_Parent, NOPARENT, "resourceGroupParentP", "code") \
  C(Self, primary, NOPARENT, "code") \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, productionResourcePV, 0, COMPUTED, BOProductionResource) \
  I(Self, resourceGroupChildPV, 0, INVERSE, BOResourceGroup, By_Parent, resourceGroupParentP) \
  I(Self, resourcePV, 0, INVERSE, BOResource, By_ResourceGroup, resourceGroupP) \
  I(Self, storageResourcePV, 0, COMPUTED, BOStorageResource) \
  I(Self, transportResourcePV, 0, COMPUTED, BOTransportResource) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0) \
  M(Self, resourceGroupParentP, ResourceGroupParentP, LINK, BOResourceGroup, 16)

// Has the shape of BOPeriod with a resource as owner. periodPV is the other end of the relation
// that BOPeriod lists as rscExceptionPeriodPV: one exception may concern several periods and the
// reverse.
#define QS_DEF_BORscExceptionPeriod(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "resourceP", "startDate") \
  I(Self, periodPV, 1, RELEND, BO, By_ID, BOPeriod) \
  M(Self, endDate, EndDate, VAL, BODateTime, 2) \
  M(Self, resourceP, ResourceP, LINK, BOResource, 90) \
  M(Self, startDate, StartDate, VAL, BODateTime, 66)

// Unlike the periods, the start date is a key part without being required, and the end is optional.
#define QS_DEF_BOUnitException(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "productionResourceP", "startDate") \
  M(Self, endDate, EndDate, VAL, BODateTime, 0) \
  M(Self, nbrUnits, NbrUnits, VAL, BOUInt, 0) \
  M(Self, productionResourceP, ProductionResourceP, LINK, BOProductionResource, 90) \
  M(Self, startDate, StartDate, VAL, BODateTime, 64)

// There is no primary here: a concrete class such as BOProductionResource keys its own. The code
// used by both collections has no member row either and comes from the parent class. Calendar and
// group are optional links (16), so a resource may have neither. potentialResourcePV can use the
// potential resource's primary although resourceP is only the second part of that key.
#define QS_DEF_BOResource(Self, C, I, M, D) \
  C(Self, By_Calendar, NOPARENT, "calendarP", "code") \
  C(Self, By_ResourceGroup, NOPARENT, "resourceGroupP", "code") \
  I(Self, potentialResourcePV, 1, INVERSE, BOPotentialResource, primary, resourceP) \
  I(Self, resourceAssignmentPV, 0, INVERSE, BOResourceAssignment, By_Resource, resourceP) \
  I(Self, rscExceptionPeriodPV, 1, INVERSE, BORscExceptionPeriod, primary, resourceP) \
  M(Self, calendarP, CalendarP, LINK, BOCalendar, 16) \
  M(Self, planningBuffer, PlanningBuffer, VAL, BODuration, 0) \
  M(Self, resourceGroupP, ResourceGroupP, LINK, BOResourceGroup, 16)

// setupClassApplyPV and the computed setupClassNotApplyPV partition all setup classes.
#define QS_DEF_BOProductionResource(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "siteP", "code") \
  I(Self, setupClassApplyPV, 1, RELEND, BO, By_ID, BOSetupClass) \
  I(Self, setupClassNotApplyPV, 0, COMPUTED, BOSetupClass) \
  I(Self, setupClassOverridePV, 1, INVERSE, BOSetupClassOverride, primary, productionResourceP) \
  I(Self, startValuePV, 1, INVERSE, BOStartValue, primary, productionResourceP) \
  I(Self, unitExceptionPV, 1, INVERSE, BOUnitException, primary, productionResourceP) \
  M(Self, defNbrUnits, DefNbrUnits, VAL, BOUInt, 2) \
  M(Self, hourlyCost, HourlyCost, VAL, BOPrice, 0) \
  M(Self, operatingEfficiency, OperatingEfficiency, VAL, BOPercent, 0) \
  M(Self, siteP, SiteP, LINK, BOSite, 90) \
  D(Self, defNbrUnits, BOUInt, 1) \
  D(Self, operatingEfficiency, BOPercent, 1.0)
