// Rules of other areas (administration, master-data rules) that the class declarations register as
// callbacks of computed members and indexes, or to which interface operations hand over. This file
// is the one place that stands in for them until they are built: a getter leaves the value the
// caller initialised (0, empty, null), a setter stores nothing, a fill adds no object, an operation
// changes nothing and returns false, null or no date. Each rule's own source replaces its entry here.
#include "classes/qsInterfaces.h"
#include "frame/qsDatabaseTraps.h"
#include "qsTransactionHandOver.h"

#define QS_PENDING_GET(X, m) void X::GetValue##m(DBTransaction*, DBLObj*, MTMemberComputed*, void*) {}
#define QS_PENDING_SET(X, m) void X::SetValue##m(DBTransaction*, DBLObj*, MTMemberComputed*, void*) {}
#define QS_PENDING_PTR_GET(X, m) void X::GetValue##m(DBTransaction*, DBLObj*, MTMember*, void*) {}
#define QS_PENDING_PTR_SET(X, m) void X::SetValue##m(DBTransaction*, DBLObj*, MTMember*, void*) {}
#define QS_PENDING_FILL(X, index) void X::Compute##index(DBTransaction*, DBLObj*, MTIndexComputed*, DBVector*) {}

QS_PENDING_FILL(BOCapacityResource, capacityCategoryPV)
QS_PENDING_FILL(BOCapacityResource, capacityUOMPV)
QS_PENDING_FILL(BOResourceGroup, productionResourcePV)
QS_PENDING_FILL(BOResourceGroup, storageResourcePV)
QS_PENDING_FILL(BOResourceGroup, transportResourcePV)
QS_PENDING_FILL(BOProductionResource, setupClassNotApplyPV)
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


// Transactions, allocations and forecast consumptions: the supply and demand rules that write,
// check or date transactions. Where the class declares a default, the stand-in keeps it (true for
// the checks that always pass, the minimum date); the creators add nothing.
BOSupplyTransactionI* BOSupplyTransactionI::AddSupplyTransaction(RKSmartPtr<DBTransactionI>, const BOTransactionType&,
                                                                 BOWarehouseItemI*, const RKDouble&, const RKDateTime&) {
  return nullptr;
}

// What the transactions read of the sourcing classes and of administration.
RKDateTime qsPlannerStartDate(DBTransactionI*) { return RKDateTime::minimum; }
BOWarehouseItemI* qsStandardBOMItemSuccWarehouseItemP(DBTransactionI*, BOStandardBOMItemI*) { return nullptr; }


bool BOWarehouseItem::ModifySupplyOrderQty(DBTransaction*, RKDouble&, const RKDateTime&, const RKDateTime&) {
  return false;
}
bool BOWarehouseItem::FirmPlannedSupplyOrder(DBTransaction*, const RKDateTime&) { return false; }
bool BOWarehouseItem::GenerateSupplyOrders(DBTransaction*) { return false; }
bool BOWarehouseItem::GenerateAllSupplyOrders(DBTransaction*) { return false; }
void BOWarehouseItemI::SavePreviousPlannedDates(RKSmartPtr<DBTransactionI>) {}

// Sourcing processes, process steps and operations: the master-data rules.
QS_PENDING_PTR_GET(BODistributionProcess, transportResourceP)
QS_PENDING_GET(BOPurchasingProcess, safetyTime)
QS_PENDING_SET(BOPurchasingProcess, safetyTime)
bool BODistributionProcess::PostValidate(DBTransaction*) { return false; }
bool BOPurchasingProcess::PostValidate(DBTransaction*) { return false; }
void BODistributionProcess::CompleteFields(DBTransaction*) {}
void BOPurchasingProcess::CompleteFields(DBTransaction*) {}
bool BODistributionProcess::IsValidForWarehouseItem(DBTransaction* trn, BOWarehouseItem* item) {
  return BOSourcingProcess::IsValidForWarehouseItem(trn, item);
}
bool BODistributionProcess::ValidateCompareAll(DBTransaction*, BO*, MTIndexI*) { return true; }
BOTransactionType BODistributionProcess::GetTransactionType(DBTransaction* trn, const BOBOMItem* item) {
  return BOSourcingProcess::GetTransactionType(trn, item);
}
BOSourcingProcess* BODistributionProcess::CreateClone(DBTransaction*, BOProjectWarehouseSKUItem*,
                                                      std::vector<BOProjectWarehouseSKUItemI*>&) {
  return nullptr;
}
BOSourcingProcess* BOManufacturingProcess::CreateClone(DBTransaction*, BOProjectWarehouseSKUItem*,
                                                       std::vector<BOProjectWarehouseSKUItemI*>&) {
  return nullptr;
}
BOSourcingProcess* BOPurchasingProcess::CreateClone(DBTransaction*, BOProjectWarehouseSKUItem*,
                                                    std::vector<BOProjectWarehouseSKUItemI*>&) {
  return nullptr;
}
BOSourcingProcess* BOSourcingProcess::CreateProjectSourcingProcess(DBTransaction*, BOProjectWarehouseSKUItem*,
                                                                   std::vector<BOProjectWarehouseSKUItemI*>&) {
  return nullptr;
}
BOBOMItem* BOStandardBOMItem::CreateBOMItem(DBTransaction*) { return nullptr; }
bool BOStandardBOMItem::IsEffective(DBTransaction*, const RKDateTime&) { return false; }
void BOOperation::Schedule(DBTransaction*, BOOperationStep*, RKDateTime&, RKDateTime&, const RKDouble&,
                           const RKDouble&) {}
BOSpecializedOperation* BOStandardOperation::CreateSpecializedOperation(DBTransaction*, BOOperationStep*,
                                                                        const RKString&, BOResource*, const long&) {
  return nullptr;
}
void BOStandardOperation::CreateSpecializedOperation(DBTransaction*) {}

// Recommendations: applying them and the exported creators.
void BOCancelRcm::ApplyRcm(DBTransaction*) {}
void BODateChangeRcm::ApplyRcm(DBTransaction*) {}
void BOQuantityChangeRcm::ApplyRcm(DBTransaction*) {}
void BOSONewRcm::ApplyRcm(DBTransaction*) {}
void BOSubstitutionSupplyRcm::ApplyRcm(DBTransaction*) {}
BOCancelRcmI* BOCancelRcmI::AddCancelRcm(RKSmartPtr<DBTransactionI>, BOSupplyOrderI*, const BORecommendationStatus) {
  return nullptr;
}
BOExpediteRcmI* BOExpediteRcmI::AddExpediteRcm(RKSmartPtr<DBTransactionI>, const RKDateTime&, BOSupplyOrderI*,
                                               const BORecommendationStatus) {
  return nullptr;
}
BOPostponeRcmI* BOPostponeRcmI::AddPostponeRcm(RKSmartPtr<DBTransactionI>, const RKDateTime&, BOSupplyOrderI*,
                                               const BORecommendationStatus) {
  return nullptr;
}
BOIncreaseRcmI* BOIncreaseRcmI::AddIncreaseRcm(RKSmartPtr<DBTransactionI>, const RKDouble&, BOSupplyOrderI*,
                                               const BORecommendationStatus) {
  return nullptr;
}
BODecreaseRcmI* BODecreaseRcmI::AddDecreaseRcm(RKSmartPtr<DBTransactionI>, const RKDouble&, BOSupplyOrderI*,
                                               const BORecommendationStatus) {
  return nullptr;
}
BOSONewRcmI* BOSONewRcmI::AddSONewRcm(RKSmartPtr<DBTransactionI>, BOSourcingProcessI*, BOWarehouseItemI*,
                                      const RKDouble, const RKDateTime, const BORecommendationStatus,
                                      BOPlannedSupplyOrderI*) {
  return nullptr;
}
BOSubstitutionSupplyRcmI* BOSubstitutionSupplyRcmI::AddSubstitutionSupplyRcm(RKSmartPtr<DBTransactionI>,
                                                                             BOWarehouseItemI*, BOWarehouseItemI*,
                                                                             const RKDouble, const RKDateTime,
                                                                             const BORecommendationStatus) {
  return nullptr;
}
BOUseTargetInventoryRcmI* BOUseTargetInventoryRcmI::AddUseTargetInventoryRcm(RKSmartPtr<DBTransactionI>,
                                                                             BODemandTransactionI*, BOWarehouseItemI*,
                                                                             const RKDouble, const RKDateTime,
                                                                             const BORecommendationStatus) {
  return nullptr;
}
BOSkipDemandRcmI* BOSkipDemandRcmI::AddSkipDemandRcm(RKSmartPtr<DBTransactionI>, BODemandTransactionI*,
                                                     BOWarehouseItemI*, const RKDouble, const RKDateTime,
                                                     const BORecommendationStatus) {
  return nullptr;
}
BOSkipSupplyRcmI* BOSkipSupplyRcmI::AddSkipSupplyRcm(RKSmartPtr<DBTransactionI>, BOSupplyTransactionI*,
                                                     BOWarehouseItemI*, const RKDouble, const RKDateTime,
                                                     const BORecommendationStatus) {
  return nullptr;
}

// Orders, order steps and demand orders: rules of supply, demand and recommendations, and the
// transactions' own operations that the orders read.
void qsRuleError(DBTransaction* trn, DBLObj* obj, std::int32_t number) {
  if (trn) trn->AddError(NewAPIError(number, RKErrorI::Severity(1)), obj);
}
