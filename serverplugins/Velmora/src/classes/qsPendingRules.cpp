// Rules of other areas (administration, master-data rules) that the class declarations register as
// callbacks of computed members and indexes, or to which interface operations hand over. This file
// is the one place that stands in for them until they are built: a getter leaves the value the
// caller initialised (0, empty, null), a setter stores nothing, a fill adds no object, an operation
// changes nothing and returns false, null or no date. Each rule's own source replaces its entry here.
#include "classes/qsInterfaces.h"

#define QS_PENDING_GET(X, m) void X::GetValue##m(DBTransaction*, DBLObj*, MTMemberComputed*, void*) {}
#define QS_PENDING_SET(X, m) void X::SetValue##m(DBTransaction*, DBLObj*, MTMemberComputed*, void*) {}
#define QS_PENDING_PTR_GET(X, m) void X::GetValue##m(DBTransaction*, DBLObj*, MTMember*, void*) {}
#define QS_PENDING_PTR_SET(X, m) void X::SetValue##m(DBTransaction*, DBLObj*, MTMember*, void*) {}
#define QS_PENDING_FILL(X, index) void X::Compute##index(DBTransaction*, DBLObj*, MTIndexComputed*, DBVector*) {}

QS_PENDING_FILL(BOCapacityResource, capacityCategoryPV)
QS_PENDING_FILL(BOCapacityResource, capacityUOMPV)
QS_PENDING_PTR_GET(BOConstraint, parentSiteP)
QS_PENDING_FILL(BOItem, warehouseItemPV)
QS_PENDING_GET(BOItem, firmAllocatedOnHandQty)
QS_PENDING_GET(BOItem, onHandQty)
QS_PENDING_GET(BOItem, tempAllocatedOnHandQty)
QS_PENDING_GET(BOItem, toConsumeQty)
QS_PENDING_GET(BOItem, toDecreaseQty)
QS_PENDING_GET(BOItem, toIncreaseQty)
QS_PENDING_GET(BOItem, toProduceQty)
QS_PENDING_GET(BOItem, toReceiveDOQty)
QS_PENDING_GET(BOItem, toReceivePOQty)
QS_PENDING_GET(BOItem, toShipCOQty)
QS_PENDING_GET(BOItem, toShipDOQty)
QS_PENDING_GET(BOItem, toShipForecastQty)
QS_PENDING_GET(BOItem, totalDemandQty)
QS_PENDING_GET(BOItem, totalSupplyQty)
QS_PENDING_FILL(BOWarehouseItem, availableSourcingProcessPV)
QS_PENDING_FILL(BOWarehouseItem, validSourcingProcessPV)
QS_PENDING_PTR_GET(BOWarehouseItem, coProductP)
QS_PENDING_PTR_SET(BOWarehouseItem, coProductP)
QS_PENDING_PTR_GET(BOWarehouseItem, defaultSupplierP)
QS_PENDING_PTR_SET(BOWarehouseItem, defaultSupplierP)
QS_PENDING_GET(BOWarehouseItem, defaultSupplyMethod)
QS_PENDING_GET(BOWarehouseItem, firmAllocatedOnHandQty)
QS_PENDING_GET(BOWarehouseItem, onHandQty)
QS_PENDING_SET(BOWarehouseItem, onHandQty)
QS_PENDING_PTR_GET(BOWarehouseItem, planningWarehouseItemGroupP)
QS_PENDING_PTR_SET(BOWarehouseItem, planningWarehouseItemGroupP)
QS_PENDING_PTR_GET(BOWarehouseItem, siteP)
QS_PENDING_GET(BOWarehouseItem, tempAllocatedOnHandQty)
QS_PENDING_GET(BOWarehouseItem, toConsumeQty)
QS_PENDING_GET(BOWarehouseItem, toDecreaseQty)
QS_PENDING_GET(BOWarehouseItem, toIncreaseQty)
QS_PENDING_GET(BOWarehouseItem, toProduceQty)
QS_PENDING_GET(BOWarehouseItem, toReceiveDOQty)
QS_PENDING_GET(BOWarehouseItem, toReceivePOQty)
QS_PENDING_GET(BOWarehouseItem, toShipCOQty)
QS_PENDING_GET(BOWarehouseItem, toShipDOQty)
QS_PENDING_GET(BOWarehouseItem, toShipForecastQty)
QS_PENDING_GET(BOWarehouseItem, totalDemandQty)
QS_PENDING_GET(BOWarehouseItem, totalSupplyQty)
QS_PENDING_PTR_GET(BOWarehouseItem, warehouseItemDefaultWarehouseP)
QS_PENDING_GET(BOBucketPeriod, duration)
QS_PENDING_GET(BOBucketPeriod, endDate)
QS_PENDING_FILL(BOResourceGroup, productionResourcePV)
QS_PENDING_FILL(BOResourceGroup, storageResourcePV)
QS_PENDING_FILL(BOResourceGroup, transportResourcePV)
QS_PENDING_FILL(BOProductionResource, setupClassNotApplyPV)
QS_PENDING_GET(BO, uniqueCode)
QS_PENDING_FILL(BOWarehouse, storageResourcePV)
QS_PENDING_FILL(BOWarehouse, transportResourcePV)
QS_PENDING_GET(BOOperationCost, endDate)
QS_PENDING_GET(BOEvent, realTimeLastErrors)
QS_PENDING_GET(BOEvent, realTimeLastExecutionDate)
QS_PENDING_GET(BOEvent, realTimeNextExecutionDate)
QS_PENDING_GET(BOEvent, realTimeResume)
QS_PENDING_SET(BOEvent, realTimeResume)
QS_PENDING_GET(BOEvent, realTimeStart)
QS_PENDING_SET(BOEvent, realTimeStart)
QS_PENDING_GET(BOEvent, realTimeStatus)
QS_PENDING_GET(BOEvent, realTimeStop)
QS_PENDING_SET(BOEvent, realTimeStop)
QS_PENDING_GET(BOEventStep, realTimeStatus)
QS_PENDING_GET(BOEventTrigger, realTimeNextExecutionDate)
QS_PENDING_GET(BOEventTrigger, realTimeStart)
QS_PENDING_SET(BOEventTrigger, realTimeStart)
QS_PENDING_GET(BOServiceEvent, realTimeProgression)

QS_PENDING_GET(BOItem, totalReleasedSupplyQty)
QS_PENDING_GET(BOWarehouseItem, totalReleasedSupplyQty)

// The parameter-override members of the owner classes.
#define QS_PENDING_PVO(X, m) \
  QS_PENDING_GET(X, m)       \
  QS_PENDING_SET(X, m)       \
  QS_PENDING_GET(X, m##ClsType) \
  QS_PENDING_SET(X, m##ClsType)
#define QS_PENDING_PVO_W(m, n, t, o, w, p, g, s) QS_PVO_IF_##w(QS_PENDING_PVO(BOWarehouseItem, m))
#define QS_PENDING_PVO_P(m, n, t, o, w, p, g, s) QS_PVO_IF_##p(QS_PENDING_PVO(BOProject, m))
#define QS_PENDING_PVO_G(m, n, t, o, w, p, g, s) QS_PVO_IF_##g(QS_PENDING_PVO(BOPlanningWarehouseItemGroup, m))
#define QS_PENDING_PVO_S(m, n, t, o, w, p, g, s) QS_PVO_IF_##s(QS_PENDING_PVO(BOSite, m))
QS_PARAMETER_OVERRIDES(QS_PENDING_PVO_W)
QS_PARAMETER_OVERRIDES(QS_PENDING_PVO_P)
QS_PARAMETER_OVERRIDES(QS_PENDING_PVO_G)
QS_PARAMETER_OVERRIDES(QS_PENDING_PVO_S)

bool BOItemFamily::VDeleteNow(DBLObj_Traps_del*) { return false; }
bool BOSKUItem::VDeleteNow(DBLObj_Traps_del*) { return false; }

BOCoProduct* BOCoProduct::AddCoProduct(DBTransaction*, const RKString&) { return nullptr; }

bool BOWarehouseItem::ModifySupplyOrderQty(DBTransaction*, RKDouble&, const RKDateTime&, const RKDateTime&) {
  return false;
}
bool BOWarehouseItem::FirmPlannedSupplyOrder(DBTransaction*, const RKDateTime&) { return false; }
bool BOWarehouseItem::GenerateSupplyOrders(DBTransaction*) { return false; }
bool BOWarehouseItem::HasForecasts(DBTransaction*) { return false; }
RKDateTime BOWarehouseItem::GetTrnGenerationDate(DBTransaction*, const RKDateTime&) { return RKDateTime::minimum; }
BOPlanningWarehouseItemGroup* BOWarehouseItem::GetCalculatedPlanningWarehouseItemGroupP(DBTransaction*) {
  return nullptr;
}
BOCoProduct* BOWarehouseItem::GetCalculatedCoProductP(DBTransaction*) { return nullptr; }
void BOWarehouseItem::SetCalculatedCoProductP(DBTransaction*, BOCoProduct*) {}
bool BOWarehouseItem::GenerateAllSupplyOrders(DBTransaction*) { return false; }
void BOWarehouseItemI::SavePreviousPlannedDates(RKSmartPtr<DBTransactionI>) {}

std::int32_t BOSetupClass::LookupSetupDuration(DBTransactionI*, BOSetupValue*, BOSetupValue*) { return 0; }
std::uint32_t BOSetupClass::LookupGradation(DBTransactionI*, BOSetupValue*, BOSetupValue*) { return 0; }

bool BOCalendarBucketType::GenerateBucketPeriod(DBTransaction*, const RKDateTime&, const RKDateTime&) { return false; }
bool BOFixedDurationBucketType::GenerateBucketPeriod(DBTransaction*, const RKDateTime&, const RKDateTime&) {
  return false;
}
