/*
 * Holds the schema's relations as one macro list and declares the row form in which they are read
 * back. The list leaves R, IX and LK to whoever expands it, so the same text can yield table rows
 * or another form without a second copy of the names. A row keeps class slots and names instead of
 * meta object pointers, so it can exist before the classes do. Registration has to look them up,
 * which is why it is FillMeta's last step, after the types and the class passes. A relation with
 * an undeclared end goes to the pending list, which describes the last registration and is worth
 * reading only after it.
 */
#pragma once
// The schema's relations: one row per relation, in ascending order of the names compared without
// regard to case ("_" before any letter). Each row names role A's cardinality and ends, then role
// B's. An end is IX(Class, index), carried by an inverse index (or a relation end without link) of
// the class, or LK(Class, member), carried by a stored link member of the class. Cardinalities:
// R0N 0..n, R1N 1..n, R1 exactly one, R01 at most one.
//
//   R(name, cardinality A, ends of A, cardinality B, end of B)
#include <string>
#include <vector>

#include "VelmoraExport.h"
#include "lodestore/MTMeta.h"

// Ends of one role stand side by side without a comma, because a comma outside IX or LK would
// start a new argument of R; an expansion that needs separators must produce them in IX and LK.
// The cardinality stands with the class that holds the end: in BucketPeriod_Capacity a
// BOBucketPeriod has 0..n capacities and a BOCapacity exactly one period. To-many roles use IX and
// to-one roles LK. Each line but the last needs its backslash, and a // comment inside would
// swallow the rows after it. Row order is registration order, so a new row goes in its sorted
// place.
#define QS_RELATIONS(R, IX, LK) \
  R(BaseDemandTransaction_ForecastConsumption, R0N, IX(BODemandTransaction, forecastConsumptionPV) IX(BOHistoricalDemandTransaction, forecastConsumptionPV), R1, LK(BOForecastConsumption, baseDemandTransactionP)) \
  R(BO_ParameterValueOverride, R0N, IX(BOConstraint, parameterValueOverridePV) IX(BOWarehouseItemGroup, parameterValueOverridePV) IX(BOProject, parameterValueOverridePV) IX(BOItem, parameterValueOverridePV) IX(BOGeoLocation, parameterValueOverridePV) IX(BOSourcingProcess, parameterValueOverridePV), R1, LK(BOParameterValueOverride, boP)) \
  R(BO_SIGResult, R0N, IX(BO, SIGResultPV), R01, LK(SIGResult, boP)) \
  R(BO_UDFValue, R0N, IX(BOOrder, UDFValuePV) IX(BOConstraint, UDFValuePV) IX(BOGeoLocation, UDFValuePV), R1, LK(BOUDFValue, boP)) \
  R(BOMItem_SOStepDemandTransaction, R0N, IX(BOBOMItem, SOStepDemandTransactionPV), R01, LK(BOSOStepDemandTransaction, BOMItemP)) \
  R(BOMItem_SOStepSupplyTransaction, R0N, IX(BOBOMItem, SOStepSupplyTransactionPV), R01, LK(BOSOStepSupplyTransaction, BOMItemP)) \
  R(BucketPeriod_Capacity, R0N, IX(BOBucketPeriod, capacityPV), R1, LK(BOCapacity, bucketPeriodP)) \
  R(BucketPeriod_SourcingProfile, R0N, IX(BOBucketPeriod, sourcingProfilePV), R1, LK(BOSourcingProfile, bucketPeriodP)) \
  R(BucketType_BucketPeriod, R0N, IX(BOBucketType, bucketPeriodPV), R1, LK(BOBucketPeriod, bucketTypeP)) \
  R(BucketType_CapacityResource, R0N, IX(BOBucketType, capacityResourcePV), R01, LK(BOCapacityResource, bucketTypeP)) \
  R(BucketType_DemandCoverageInventoryPlan, R0N, IX(BOBucketType, demandCoverageInventoryPlanPV), R1, LK(BODemandCoverageInventoryPlan, bucketTypeP)) \
  R(BucketType_SourcingProcess_OrderGrouping, R0N, IX(BOBucketType, orderGroupingSourcingProcessPV), R01, LK(BOSourcingProcess, orderGroupingBucketTypeP)) \
  R(BucketType_WarehouseItem, R0N, IX(BOBucketType, warehouseItemPV), R01, LK(BOWarehouseItem, bucketTypeP)) \
  R(BucketType_WarehouseItem_OrderGrouping, R0N, IX(BOBucketType, orderGroupingWarehouseItemPV), R01, LK(BOWarehouseItem, orderGroupingBucketTypeP)) \
  R(Calendar_Period, R0N, IX(BOCalendar, periodPV), R1, LK(BOPeriod, calendarP)) \
  R(Calendar_Resource, R0N, IX(BOCalendar, resourcePV), R01, LK(BOResource, calendarP)) \
  R(Calendar_Warehouse_Receiving, R0N, IX(BOCalendar, receivingWarehousePV), R01, LK(BOWarehouse, receivingCalendarP)) \
  R(Calendar_Warehouse_Shipping, R0N, IX(BOCalendar, shippingWarehousePV), R01, LK(BOWarehouse, shippingCalendarP)) \
  R(CapacityCategory_CapacityProfile, R0N, IX(BOCapacityCategory, capacityProfilePV), R1, LK(BOCapacityProfile, capacityCategoryP)) \
  R(CapacityProfile_Capacity, R0N, IX(BOCapacityProfile, capacityPV), R1, LK(BOCapacity, capacityProfileP)) \
  R(CapacityResource_CapacityProfile, R0N, IX(BOCapacityResource, capacityProfilePV), R1, LK(BOCapacityProfile, capacityResourceP)) \
  R(CapacityUOM_CapacityProfile, R0N, IX(BOCapacityUOM, capacityProfilePV), R1, LK(BOCapacityProfile, capacityUOMP)) \
  R(CapacityUOM_CapacityResource_CostingDefault, R0N, IX(BOCapacityUOM, capacityResourceCostingDefaultPV), R01, LK(BOCapacityResource, capacityUOMCostingDefaultP)) \
  R(CapacityUOM_CapacityUOMConversion, R0N, IX(BOCapacityUOM, CapacityUOMConversionPV), R1, LK(BOCapacityUOMConversion, capacityUOMP)) \
  R(Constraint_PlanningConstraint, R0N, IX(BOConstraint, planningConstraintPV), R1, LK(BOPlanningConstraint, constraintP)) \
  R(Customer_CustomerOrder_SellTo, R0N, IX(BOCustomer, sellToCustomerOrderPV), R1, LK(BOCustomerOrder, sellToCustomerP)) \
  R(Customer_CustomerOrderLine_ShipTo, R0N, IX(BOCustomer, shipToCustomerOrderLinePV), R1, LK(BOCustomerOrderLine, shipToCustomerP)) \
  R(CustomerOrder_CustomerOrderLine, R0N, IX(BOCustomerOrder, customerOrderLinePV), R1, LK(BOCustomerOrderLine, customerOrderP)) \
  R(DemandOrder_DemandOrderTransaction, R01, LK(BODemandOrder, demandOrderTransactionP), R1, LK(BODemandOrderTransaction, demandOrderP)) \
  R(DemandTransaction_Allocation, R0N, IX(BODemandTransaction, allocationPV), R1, LK(BOAllocation, demandTransactionP)) \
  R(Event_EventLastError, R0N, IX(BOEvent, eventLastErrorPV), R1, LK(BOEventLastError, eventP)) \
  R(Event_EventStep, R0N, IX(BOEvent, eventStepPV), R1, LK(BOEventStep, eventP)) \
  R(EventGroup_EventStep, R0N, IX(BOEventGroup, eventStepParentPV), R1, LK(BOEventStep, eventGroupP)) \
  R(EventStep_EventLink_Pred, R0N, IX(BOEventStep, eventLinkPredPV), R1, LK(BOEventLink, eventStepPredP)) \
  R(EventStep_EventLink_Succ, R0N, IX(BOEventStep, eventLinkSuccPV), R1, LK(BOEventLink, eventStepSuccP)) \
  R(EventTrigger_Event, R0N, IX(BOEventTrigger, eventPV), R0N, IX(BOEvent, eventTriggerPV)) \
  R(EventTrigger_SelectedDay, R0N, IX(BOEventTrigger, selectedDayPV), R1, LK(BOSelectedDay, eventTriggerP)) \
  R(Forecast_ForecastConsumption, R0N, IX(BOForecast, forecastConsumptionPV), R1, LK(BOForecastConsumption, forecastP)) \
  R(GeoLocation_CoordinateSet, R0N, IX(BOGeoLocation, coordinateSetPV), R1, LK(BOCoordinateSet, geoLocationP)) \
  R(InventoryPlanPolicy_InventoryPlanPolicyParameter, R0N, IX(BOInventoryPlanPolicy, inventoryPlanPolicyParameterPV), R1, LK(BOInventoryPlanPolicyParameter, inventoryPlanPolicyP)) \
  R(InventoryPlanPolicy_PlanningWarehouseItemGroup, R0N, IX(BOInventoryPlanPolicy, warehouseItemGroupPV), R01, LK(BOPlanningWarehouseItemGroup, inventoryPlanPolicyP)) \
  R(InventoryPlanPolicy_WarehouseItem, R0N, IX(BOInventoryPlanPolicy, warehouseItemPV), R01, LK(BOWarehouseItem, inventoryPlanPolicyP)) \
  R(ItemFamily_WarehouseItemFamily, R0N, IX(BOItemFamily, warehouseItemFamilyPV), R1, LK(BOWarehouseItemFamily, itemFamilyP)) \
  R(MapBackground_CoordinateSet, R0N, IX(BOMapBackground, coordinateSetPV), R1, LK(BOCoordinateSet, mapBackgroundP)) \
  R(Operation_OperationStep, R0N, IX(BOOperation, operationStepPV), R01, LK(BOOperationStep, operationP)) \
  R(Operation_PotentialResource, R1N, IX(BOOperation, potentialResourcePV), R1, LK(BOPotentialResource, operationP)) \
  R(Operation_PotentialResource_Default, R1, LK(BOOperation, defaultPotentialResourceP), R01, LK(BOPotentialResource, operationDefaultP)) \
  R(OperationStep_ResourceAssignment, R0N, IX(BOOperationStep, resourceAssignmentPV), R1, LK(BOResourceAssignment, operationStepP)) \
  R(Parameter_ParameterValueOverride, R0N, IX(BOParameter, parameterValueOverridePV), R1, LK(BOParameterValueOverride, parameterP)) \
  R(Period_RscExceptionPeriod, R0N, IX(BOPeriod, rscExceptionPeriodPV), R0N, IX(BORscExceptionPeriod, periodPV)) \
  R(PlannedSupplyOrder_BaseSONewRcm, R01, LK(BOBaseSONewRcm, plannedSupplyOrderP), R01, LK(BOPlannedSupplyOrder, SONewRcmP)) \
  R(PlannedSupplyOrder_SOStep, R1N, IX(BOPlannedSupplyOrder, SOStepPV), R1, LK(BOSOStep, plannedSupplyOrderP)) \
  R(PlannedSupplyOrder_SOStep_Supplying, R1, LK(BOPlannedSupplyOrder, SOStepSupplyingP), R01, LK(BOSOStep, plannedSupplyOrderSupplyingP)) \
  R(ProcessStep_ProcessStep, R0N, IX(BOProcessStep, processStepPredPV), R0N, IX(BOProcessStep, processStepSuccPV)) \
  R(ProcessStep_StandardBOMItem, R0N, IX(BOProcessStep, standardBOMItemPV), R1, LK(BOStandardBOMItem, processStepP)) \
  R(ProcessStep_StandardOperation, R0N, IX(BOProcessStep, standardOperationPV), R1, LK(BOStandardOperation, processStepP)) \
  R(ProductionResource_SetupClass_Apply, R0N, IX(BOProductionResource, setupClassApplyPV), R0N, IX(BOSetupClass, productionResourceApplyPV)) \
  R(ProductionResource_SetupClassOverride, R0N, IX(BOProductionResource, setupClassOverridePV), R1, LK(BOSetupClassOverride, productionResourceP)) \
  R(ProductionResource_StartValue, R0N, IX(BOProductionResource, startValuePV), R1, LK(BOStartValue, productionResourceP)) \
  R(ProductionResource_UnitException, R0N, IX(BOProductionResource, unitExceptionPV), R1, LK(BOUnitException, productionResourceP)) \
  R(Project_ProjectWarehouseSKUItem, R0N, IX(BOProject, projectWarehouseSKUItemPV), R1, LK(BOProjectWarehouseSKUItem, projectP)) \
  R(REQSelectionService_REQSelectionWarehouseItem, R0N, IX(BOREQSelectionService, REQSelectionWarehouseItemPV), R1, LK(BOREQSelectionWarehouseItem, REQSelectionServiceP)) \
  R(Resource_PotentialResource, R0N, IX(BOResource, potentialResourcePV), R01, LK(BOPotentialResource, resourceP)) \
  R(Resource_ResourceAssignment, R0N, IX(BOResource, resourceAssignmentPV), R1, LK(BOResourceAssignment, resourceP)) \
  R(Resource_RscExceptionPeriod, R0N, IX(BOResource, rscExceptionPeriodPV), R1, LK(BORscExceptionPeriod, resourceP)) \
  R(ResourceAssignment_CapacityUsed, R0N, IX(BOResourceAssignment, capacityUsedPV), R1, LK(BOCapacityUsed, resourceAssignmentP)) \
  R(ResourceGroup_Resource, R0N, IX(BOResourceGroup, resourcePV), R01, LK(BOResource, resourceGroupP)) \
  R(ResourceGroup_ResourceGroup_Family, R0N, IX(BOResourceGroup, resourceGroupChildPV), R01, LK(BOResourceGroup, resourceGroupParentP)) \
  R(ServiceEvent_EventParameter, R0N, IX(BOServiceEvent, eventParameterPV), R1, LK(BOEventParameter, serviceEventP)) \
  R(SetupClass_SetupClassOverride, R0N, IX(BOSetupClass, setupClassOverridePV), R1, LK(BOSetupClassOverride, setupClassP)) \
  R(SetupClass_SetupValue, R0N, IX(BOSetupClass, setupValuePV), R1, LK(BOSetupValue, setupClassP)) \
  R(SetupClassOverride_SetupValueOverride, R0N, IX(BOSetupClassOverride, setupValueOverridePV), R1, LK(BOSetupValueOverride, setupClassOverrideP)) \
  R(SetupValue_SetupValueOverride, R0N, IX(BOSetupValue, setupValueOverridePV), R1, LK(BOSetupValueOverride, setupValueP)) \
  R(SetupValue_StartValue, R0N, IX(BOSetupValue, startValuePV), R1, LK(BOStartValue, setupValueP)) \
  R(SetupValue_ValueTransition_From, R0N, IX(BOSetupValue, valueTransitionFromPV), R1, LK(BOValueTransition, setupValueFromP)) \
  R(SetupValue_ValueTransition_To, R0N, IX(BOSetupValue, valueTransitionToPV), R1, LK(BOValueTransition, setupValueToP)) \
  R(SetupValueOverride_ValueTransitionOverride_From, R0N, IX(BOSetupValueOverride, valueTransitionOverrideFromPV), R1, LK(BOValueTransitionOverride, setupValueOverrideFromP)) \
  R(SetupValueOverride_ValueTransitionOverride_To, R0N, IX(BOSetupValueOverride, valueTransitionOverrideToPV), R1, LK(BOValueTransitionOverride, setupValueOverrideToP)) \
  R(SIGInstance_SIGInstanceParam, R0N, IX(SIGInstance, SIGInstanceParamPV), R1, LK(SIGInstanceParam, sigInstanceP)) \
  R(SIGInstance_SIGResult, R0N, IX(SIGInstance, SIGResultPV), R1, LK(SIGResult, sigInstanceP)) \
  R(Site_Calendar, R0N, IX(BOSite, calendarPV), R1, LK(BOCalendar, siteP)) \
  R(Site_Calendar_Default, R01, LK(BOSite, defaultCalendarP), R01, LK(BOCalendar, siteDefaultP)) \
  R(Site_CustomerOrder, R0N, IX(BOSite, customerOrderPV), R1, LK(BOCustomerOrder, siteP)) \
  R(Site_ManufacturingProcess, R0N, IX(BOSite, manufacturingProcessPV), R1, LK(BOManufacturingProcess, siteP)) \
  R(Site_OperationCost, R0N, IX(BOSite, operationCostPV), R1, LK(BOOperationCost, siteP)) \
  R(Site_ProductionResource, R0N, IX(BOSite, productionResourcePV), R1, LK(BOProductionResource, siteP)) \
  R(Site_Project, R0N, IX(BOSite, projectPV), R1, LK(BOProject, siteP)) \
  R(Site_SpecializedOperation, R0N, IX(BOSite, specializedOperationPV), R1, LK(BOSpecializedOperation, siteP)) \
  R(Site_Warehouse, R0N, IX(BOSite, warehousePV), R1, LK(BOWarehouse, siteP)) \
  R(SiteGroup_Site, R0N, IX(BOSiteGroup, sitePV), R01, LK(BOSite, siteGroupP)) \
  R(SiteGroup_SiteGroup_Family, R0N, IX(BOSiteGroup, siteGroupChildPV), R01, LK(BOSiteGroup, siteGroupParentP)) \
  R(SKUItem_WarehouseSKUItem, R0N, IX(BOSKUItem, warehouseSKUItemPV), R1, LK(BOWarehouseSKUItem, SKUItemP)) \
  R(SOStep_PlanningConstraint, R0N, IX(BOSOStep, planningConstraintPV), R1, LK(BOPlanningConstraint, SOStepP)) \
  R(SOStep_SOStep, R0N, IX(BOSOStep, SOStepPredPV), R0N, IX(BOSOStep, SOStepSuccPV)) \
  R(SOStep_SOStepDemandTransaction, R0N, IX(BOSOStep, SOStepDemandTransactionPV), R1, LK(BOSOStepDemandTransaction, SOStepP)) \
  R(SOStep_SOStepSupplyTransaction, R0N, IX(BOSOStep, SOStepSupplyTransactionPV), R1, LK(BOSOStepSupplyTransaction, SOStepP)) \
  R(Source_SupplyOrder, R0N, IX(BOSourcingProcess, supplyOrderPV), R01, LK(BOSupplyOrder, sourcingProcessP)) \
  R(SourcingProcess_PlanningWarehouseItemGroup, R0N, IX(BOSourcingProcess, planningWarehouseItemGroupPV), R0N, IX(BOPlanningWarehouseItemGroup, sourcingProcessPV)) \
  R(SourcingProcess_PlanningWarehouseItemGroup_Default, R0N, IX(BOSourcingProcess, warehouseItemGroupDefaultPV), R01, LK(BOPlanningWarehouseItemGroup, defaultSourcingProcessP)) \
  R(SourcingProcess_ProcessStep, R0N, IX(BOSourcingProcess, processStepPV), R1, LK(BOProcessStep, sourcingProcessP)) \
  R(SourcingProcess_ProcessStep_Supplying, R01, LK(BOSourcingProcess, processStepSupplyingP), R01, LK(BOProcessStep, sourcingProcessSupplyingP)) \
  R(SourcingProcess_SONewRcm, R0N, IX(BOSourcingProcess, SONewRcmPV), R1, LK(BOSONewRcm, sourcingProcessP)) \
  R(SourcingProcess_SourcingProcess_Reference, R0N, IX(BOSourcingProcess, sourcingProcessPV), R01, LK(BOSourcingProcess, sourcingProcessReferenceP)) \
  R(SourcingProcess_WarehouseItem, R0N, IX(BOSourcingProcess, warehouseItemPV), R0N, IX(BOWarehouseItem, sourcingProcessPV)) \
  R(SourcingProcess_WarehouseItem_Default, R0N, IX(BOSourcingProcess, warehouseItemDefaultPV), R01, LK(BOWarehouseItem, defaultSourcingProcessP)) \
  R(SourcingProcess_WarehouseItem_excluded, R0N, IX(BOSourcingProcess, excludedWarehouseItemPV), R0N, IX(BOWarehouseItem, excludedSourcingProcessPV)) \
  R(SourcingProfile_SourcingProcess, R0N, IX(BOSourcingProcess, sourceProfilePV), R1, LK(BOSourcingProfile, sourcingProcessP)) \
  R(SourcingProfile_SourcingWarehouseItem, R0N, IX(BOWarehouseItem, sourcingProfilePV), R1, LK(BOSourcingProfile, warehouseItemP)) \
  R(StandardBOMItem_StandardBOMItem, R01, LK(BOStandardBOMItem, standardBOMItemPredP), R01, LK(BOStandardBOMItem, standardBOMItemSuccP)) \
  R(StandardOperation_SpecializedOperation, R0N, IX(BOStandardOperation, specializedOperationPV), R01, LK(BOSpecializedOperation, standardOperationP)) \
  R(StorageResource_WarehouseItem, R0N, IX(BOStorageResource, warehouseItemPV), R01, LK(BOWarehouseItem, storageResourceP)) \
  R(Supplier_PurchaseOrder_BuyFrom, R0N, IX(BOSupplier, purchaseOrderBuyFromPV), R01, LK(BOPurchaseOrder, supplierBuyFromP)) \
  R(Supplier_PurchaseOrder_ShipFrom, R0N, IX(BOSupplier, purchaseOrderShipFromPV), R01, LK(BOPurchaseOrder, supplierShipFromP)) \
  R(Supplier_PurchasingProcessBuyFrom, R0N, IX(BOSupplier, purchasingSourceBuyFromPV), R1, LK(BOPurchasingProcess, supplierBuyFromP)) \
  R(Supplier_PurchasingProcessShipFrom, R0N, IX(BOSupplier, purchasingSourceShipFromPV), R01, LK(BOPurchasingProcess, supplierShipFromP)) \
  R(SupplyOrder_SOChangeRcm, R0N, IX(BOSupplyOrder, SOChangeRcmPV), R01, LK(BOSOChangeRcm, supplyOrderP)) \
  R(SupplyTransaction_Allocation, R0N, IX(BOSupplyTransaction, allocationPV), R1, LK(BOAllocation, supplyTransactionP)) \
  R(TransportMode_TransportResource, R0N, IX(BOTransportMode, transportResourcePV), R1, LK(BOTransportResource, transportModeP)) \
  R(UDF_UDFValue, R0N, IX(BOUDF, UDFValuePV), R1, LK(BOUDFValue, UDFP)) \
  R(User_AccessRight, R0N, IX(BOUser, accessRightPV), R1, LK(BOAccessRight, userP)) \
  R(VXCTP_VXCTPSelected, R0N, IX(BOVXCTP, VXCTPSelectedPV), R1, LK(BOVXCTPSelected, VXCTPP)) \
  R(Warehouse_CapacityResource_To, R0N, IX(BOWarehouse, toCapacityResourcePV), R1, LK(BOCapacityResource, toWarehouseP)) \
  R(Warehouse_DistributionProcess_Supplying, R0N, IX(BOWarehouse, supplyingDistributionProcessPV), R1, LK(BODistributionProcess, warehouseSupplyingP)) \
  R(Warehouse_DistributionProcessSource_Receiving, R0N, IX(BOWarehouse, receivingDistributionProcessPV), R1, LK(BODistributionProcess, warehouseReceivingP)) \
  R(Warehouse_StorageResource_Default, R01, LK(BOWarehouse, defaultStorageP), R01, LK(BOStorageResource, defaultWarehouseP)) \
  R(Warehouse_TransportResource_From, R0N, IX(BOWarehouse, fromTransportResourcePV), R1, LK(BOTransportResource, fromWarehouseP)) \
  R(Warehouse_WarehouseItem, R0N, IX(BOWarehouse, warehouseItemPV), R1, LK(BOWarehouseItem, warehouseP)) \
  R(Warehouse_WarehouseItem_defaultWarehouse, R0N, IX(BOWarehouse, warehouseItemDefaultWarehousePV), R01, LK(BOWarehouseItem, warehouseDefaultP)) \
  R(WarehouseItem_BOMItem, R0N, IX(BOWarehouseItem, BOMItemPV), R1, LK(BOBOMItem, warehouseItemP)) \
  R(WarehouseItem_CapacityUOMConversion, R0N, IX(BOWarehouseItem, capacityUOMConversionPV), R1, LK(BOCapacityUOMConversion, warehouseItemP)) \
  R(WarehouseItem_DistributionOrigin, R0N, IX(BOWarehouseItem, distributionOrderDistributionOriginPV), R1, LK(BODistributionOrder, warehouseItemDistributionOriginP)) \
  R(WarehouseItem_HistoricalDemandTransaction, R0N, IX(BOWarehouseItem, historicalDemandTransactionPV), R1, LK(BOHistoricalDemandTransaction, warehouseItemP)) \
  R(WarehouseItem_Order, R0N, IX(BOWarehouseItem, orderPV), R1, LK(BOOrder, warehouseItemP)) \
  R(warehouseItem_ProjectWarehouseSKUItem_derivedFrom, R0N, IX(BOWarehouseItem, derivedProjectWarehouseSKUItemPV), R01, LK(BOProjectWarehouseSKUItem, derivedFromWarehouseItemP)) \
  R(WarehouseItem_Recommendation, R0N, IX(BOWarehouseItem, recommendationPV), R1, LK(BORecommendation, warehouseItemP)) \
  R(WarehouseItem_SetupValue, R0N, IX(BOWarehouseItem, setupValuePV), R0N, IX(BOSetupValue, warehouseItemPV)) \
  R(WarehouseItem_SubstitutionOrderFor, R0N, IX(BOWarehouseItem, SubstitutionOrderForPV), R1, LK(BOSubstitutionOrder, warehouseItemSubstitutForP)) \
  R(WarehouseItem_SubstitutionSupplyRcm, R0N, IX(BOWarehouseItem, substitutionSupplyRcmPV), R1, LK(BOSubstitutionSupplyRcm, substitutionWarehouseItemP)) \
  R(WarehouseItem_Transaction, R0N, IX(BOWarehouseItem, transactionPV), R1, LK(BOTransaction, warehouseItemP)) \
  R(WarehouseItemFamily_WarehouseSKUItem, R0N, IX(BOWarehouseItemFamily, warehouseSKUItemPV), R01, LK(BOWarehouseSKUItem, warehouseItemFamilyP)) \
  R(WarehouseItemGroup_WarehouseItem, R0N, IX(BOWarehouseItemGroup, warehouseItemPV), R0N, IX(BOWarehouseItem, warehouseItemGroupPV)) \
  R(WarehouseSupplyOrder_SupplyOrderTransaction, R1, LK(BOWarehouseSupplyOrder, supplyOrderTransactionP), R1, LK(BOSupplyOrderTransaction, warehouseSupplyOrderP))

// The end of a role: the class in its slot, with either the link member or the index by name.
struct qsRelationEnd {
  // A qsSlot number, turned into the class through qsClassInSlot when it is needed. Class slots
  // run from 65 (BO) to 205, and slot 0 belongs to the plug-in, so 0 can mark an unused end
  // without clashing with a class; looking it up as a class would give null. The numbers follow
  // the order of the slot lists and shift when an entry is inserted there, so use the enumerators
  // and never a literal number.
  int classSlot;
  // Set for an LK end: LK(BOCapacity, bucketPeriodP) stands for the member "bucketPeriodP" with a
  // null index. The name is only text here, so a member renamed in its class but not in the list
  // is not caught by this field's type; it shows up at registration as a pending relation, in the
  // form "BOSupplyOrder.sourcingProcessP". The pointer does not own its text, which must live as
  // long as the table, as a string literal does.
  const char* member;  // null when the index carries the end
  // Set for an IX end: IX(BOBucketPeriod, capacityPV) stands for the index "capacityPV" with a
  // null member. A used end has exactly one of the two names, an unused end neither, so test the
  // slot before deciding between them. The name means something only within its class:
  // warehouseItemPV occurs on BOBucketType, BOWarehouse, BOStorageResource and others. One class
  // can also need several indexes toward the same partner, as BOBucketType does with
  // warehouseItemPV and orderGroupingWarehouseItemPV, which keep its two relations to
  // BOWarehouseItem apart.
  const char* index;   // null when the link member carries it
};

// Roles have at most six ends (the owners of parameter overrides); unused ends have slot 0.
inline constexpr int QS_MAX_ROLE_ENDS = 6;

// One relation, with its fields in the order of R's arguments, so that a positional initialiser
// can take them as they come; reordering the fields would break such an initialiser.
// BucketPeriod_Capacity reads as role A R0N with first end BOBucketPeriod, no member, index
// "capacityPV", and role B R1 with first end BOCapacity, member "bucketPeriodP", no index. The
// other five ends of both roles stay zero. Names are borrowed pointers, so copying a row copies no
// text.
struct qsRelationRow {
  // Identifies the relation in the table and in the pending texts. Keep the spelling exactly,
  // including the lower-case start of warehouseItem_ProjectWarehouseSKUItem_derivedFrom, which
  // still sorts among the WarehouseItem rows because case is ignored. Do not derive the classes or
  // their roles from the name: Source_SupplyOrder has BOSourcingProcess as role A, and
  // SourcingProfile_SourcingProcess also has BOSourcingProcess as role A, with BOSourcingProfile
  // as role B, the reverse of the order in its name. Only the ends tell which class plays which
  // role.
  const char* name;
  // Says how many role B objects one role A object may have, and holds for all of endsA alike;
  // owners that need different cardinalities need separate relations. R1N and R1 make the partner
  // compulsory, R0N and R01 leave it optional. For example, Operation_PotentialResource is R1N and
  // Operation_PotentialResource_Default is R1, so a BOOperation has at least one potential
  // resource and exactly one default, and the two relations have to be kept in agreement by
  // whoever changes either.
  int roleA;  // MTRole flags
  // Alternative owner classes of role A, filled from the front, so a reader can stop at the first
  // slot 0. BO_UDFValue uses three (BOOrder, BOConstraint, BOGeoLocation) and leaves three empty;
  // BO_ParameterValueOverride uses all six and so has no empty end after it, which means a loop
  // must also stop at QS_MAX_ROLE_ENDS. A seventh owner needs that constant raised first, since
  // the array cannot take another initialiser.
  qsRelationEnd endsA[QS_MAX_ROLE_ENDS];
  // Says how many role A objects one role B object may have, independently of roleA. R1 means the
  // B object needs its partner, as BOUDFValue does through boP, while R01 lets the link be empty,
  // as in SIGResult.boP. R0N on both sides makes a many-to-many relation such as
  // EventTrigger_Event, where neither end names a link member. In
  // WarehouseSupplyOrder_SupplyOrderTransaction both roles are R1, so each object requires the
  // other.
  int roleB;
  // Has the same shape as endsA, though each row of the list fills only the first end: where
  // owners vary, they stand in role A and share one link on the B class, as boP of
  // BOParameterValueOverride serves six. Both roles may lie on one class, and then only the name
  // tells them apart: ProcessStep_ProcessStep has processStepPredPV as A and processStepSuccPV as
  // B, both on BOProcessStep. Swapping the ends of a row without swapping roleA and roleB would
  // therefore give each class the other's cardinality.
  qsRelationEnd endsB[QS_MAX_ROLE_ENDS];
};

// The relation table, in registration order.
VELMORA_API const std::vector<qsRelationRow>& qsRelationTable();

// What the last registration could not register, one text per relation: its name and the ends
// not declared ("Source_SupplyOrder: BOSupplyOrder.sourcingProcessP"). A relation is registered
// whole or not at all.
VELMORA_API const std::vector<std::string>& qsPendingRelations();
