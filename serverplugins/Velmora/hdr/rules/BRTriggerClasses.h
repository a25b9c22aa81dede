#pragma once
// The rule classes whose triggers the trap installation registers, in the order it calls them.
// The order matters: traps of one operation run newest first, so it decides which rule sees a
// change before which.
#define BR_TRIGGER_CLASSES(X)                                                                        \
  X(BOItem) X(BOWarehouseItem) X(BOWarehouseSKUItem) X(BOProjectWarehouseSKUItem)                    \
  X(BOWarehouseItemFamily) X(BOSupplyOrder) X(BOPlannedSupplyOrder) X(BOPlanningWarehouseItemGroup)  \
  X(BOCoProduct) X(BOSOStep) X(BOOperationStep) X(BORecommendation) X(BOSOChangeRcm) X(BOSONewRcm)   \
  X(BOPurchaseOrder) X(BOWarehouseSupplyOrder) X(BOSubstitutionOrder)                                \
  X(BOInventoryPlanPolicyParameter) X(BOBOMItem) X(BOStandardBOMItem) X(BOSpecializedBOMItem)        \
  X(BOOperation) X(BOStandardOperation) X(BOSpecializedOperation) X(BOSourcingProcess)               \
  X(BODistributionProcess) X(BOProcessStep) X(BOSourcingProfile) X(BOTransaction)                    \
  X(BODemandTransaction) X(BODemandOrderTransaction) X(BOSOStepDemandTransaction)                    \
  X(BOSOStepSupplyTransaction) X(BOSupplyOrderTransaction) X(BOHistoricalDemandTransaction)          \
  X(BOAllocation) X(BOOrder) X(BODemandOrder) X(BOCustomerOrderLine) X(BOForecast)                   \
  X(BOForecastConsumption) X(BOResource) X(BOProductionResource) X(BOStorageResource)                \
  X(BOTransportResource) X(BOCapacity) X(BOCapacityResource) X(BOCalendar) X(BORscExceptionPeriod)   \
  X(BOPeriod) X(BOUnitException) X(BOPotentialResource) X(BOCapacityUsed) X(BOBucketPeriod)          \
  X(BOBucketType) X(BOSite) X(BOResourceGroup) X(BOSiteGroup) X(BOOperationCost) X(BOParameter)      \
  X(BOParameterValueOverride) X(BOUDF) X(BOUDFValue) X(BOStartValue) X(BOSetupClass) X(BOSetupValue)  \
  X(BOValueTransition) X(BOSetupClassOverride) X(BOSetupValueOverride) X(BOValueTransitionOverride)  \
  X(BOCalendarBucketType)
