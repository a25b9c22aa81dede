#pragma once
// Tables of items, warehouse items, projects and warehouse-item groups (row kinds: qsTablesRoot.h).

#define QS_DEF_BOConstraint(X, C, I, M, D) \
  I(X, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, boP) \
  I(X, planningConstraintPV, 1, INVERSE, BOPlanningConstraint, primary, constraintP) \
  I(X, UDFValuePV, 1, INVERSE, BOUDFValue, primary, boP) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, constraintTimeFence, ConstraintTimeFence, VAL, BODuration, 0) \
  M(X, constraintType, ConstraintType, VAL, BOConstraintType, 0) \
  M(X, description, Description, VAL, BODescription, 0) \
  M(X, parentSiteP, ParentSiteP, CPTR, BOSite, 52) \
  D(X, constraintType, BOConstraintType, CT_WithinPlanningHorizon)

// The item's quantities each sum the same-named member over the item's warehouse items.
#define QS_DEF_BOItem(X, C, I, M, D) \
  C(X, primary, NOPARENT, "cls", "code") \
  I(X, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, boP) \
  I(X, primaryPV, 1, EXTENT) \
  I(X, warehouseItemPV, 0, COMPUTED, BOWarehouseItem) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, firmAllocatedOnHandQty, FirmAllocatedOnHandQty, CVAL, BOQuantity, 4) \
  M(X, onHandQty, OnHandQty, CVAL, BOQuantity, 4) \
  M(X, tempAllocatedOnHandQty, TempAllocatedOnHandQty, CVAL, BOQuantity, 4) \
  M(X, toConsumeQty, ToConsumeQty, CVAL, BOQuantity, 4) \
  M(X, toDecreaseQty, ToDecreaseQty, CVAL, BOQuantity, 4) \
  M(X, toIncreaseQty, ToIncreaseQty, CVAL, BOQuantity, 4) \
  M(X, toProduceQty, ToProduceQty, CVAL, BOQuantity, 4) \
  M(X, toReceiveDOQty, ToReceiveDOQty, CVAL, BOQuantity, 4) \
  M(X, toReceivePOQty, ToReceivePOQty, CVAL, BOQuantity, 4) \
  M(X, toShipCOQty, ToShipCOQty, CVAL, BOQuantity, 4) \
  M(X, toShipDOQty, ToShipDOQty, CVAL, BOQuantity, 4) \
  M(X, toShipForecastQty, ToShipForecastQty, CVAL, BOQuantity, 4) \
  M(X, totalDemandQty, TotalDemandQty, CVAL, BOQuantity, 4) \
  M(X, totalSupplyQty, TotalSupplyQty, CVAL, BOQuantity, 4)

#define QS_DEF_BOItemFamily(X, C, I, M, D) \
  C(X, primary, PARENT) \
  I(X, warehouseItemFamilyPV, 0, INVERSE, BOWarehouseItemFamily, By_Family, itemFamilyP)

#define QS_DEF_BOSKUItem(X, C, I, M, D) \
  C(X, primary, PARENT) \
  I(X, warehouseSKUItemPV, 0, INVERSE, BOWarehouseSKUItem, By_SKU, SKUItemP)

#define QS_DEF_BOProject(X, C, I, M, D) \
  C(X, primary, NOPARENT, "siteP", "code") \
  I(X, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, boP) \
  I(X, projectWarehouseSKUItemPV, 0, INVERSE, BOProjectWarehouseSKUItem, By_Project, projectP) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, configurationDate, ConfigurationDate, VAL, BODateTime, 2) \
  M(X, description, Description, VAL, BODescription, 0) \
  M(X, siteP, SiteP, LINK, BOSite, 90)

#define QS_DEF_BOWarehouseItemGroup(X, C, I, M, D) \
  C(X, primary, NOPARENT, "code") \
  I(X, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, boP) \
  I(X, primaryPV, 1, EXTENT) \
  I(X, warehouseItemPV, 1, RELEND, BO, By_ID, BOWarehouseItem) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, description, Description, VAL, BODescription, 0)

#define QS_DEF_BOBuyerPlanner(X, C, I, M, D) \
  C(X, primary, PARENT)

#define QS_DEF_BOCoProduct(X, C, I, M, D) \
  C(X, primary, PARENT)

#define QS_DEF_BOPlanningWarehouseItemGroup(X, C, I, M, D) \
  C(X, By_InventoryPlanPolicy, NOPARENT, "inventoryPlanPolicyP", "code") \
  C(X, By_SourcingProcessDefault, NOPARENT, "defaultSourcingProcessP", "code") \
  C(X, primary, PARENT) \
  I(X, sourcingProcessPV, 1, RELEND, BO, By_ID, BOSourcingProcess) \
  M(X, defaultSourcingProcessP, DefaultSourcingProcessP, LINK, BOSourcingProcess, 16) \
  M(X, inventoryPlanPolicyP, InventoryPlanPolicyP, LINK, BOInventoryPlanPolicy, 16)

// The two computed indexes come last among the indexes.
#define QS_DEF_BOWarehouseItem(X, C, I, M, D) \
  C(X, By_BucketType, NOPARENT, "bucketTypeP", "code") \
  C(X, By_BucketTypeOrderGrouping, NOPARENT, "orderGroupingBucketTypeP", "code") \
  C(X, By_InventoryPlanPolicy, NOPARENT, "inventoryPlanPolicyP", "warehouseP", "code") \
  C(X, By_SourcingProcessDefault, NOPARENT, "defaultSourcingProcessP", "warehouseP", "code") \
  C(X, By_Storage, NOPARENT, "storageResourceP", "code") \
  C(X, By_Warehouse, NOPARENT, "warehouseDefaultP", "code") \
  C(X, By_WarehouseItemID, NOPARENT, "id") \
  C(X, primary, NOPARENT, "warehouseP", "code") \
  I(X, BOMItemPV, 1, INVERSE, BOBOMItem, primary, warehouseItemP) \
  I(X, capacityUOMConversionPV, 1, INVERSE, BOCapacityUOMConversion, primary, warehouseItemP) \
  I(X, derivedProjectWarehouseSKUItemPV, 0, INVERSE, BOProjectWarehouseSKUItem, By_DerivedFromWarehouseItem, derivedFromWarehouseItemP) \
  I(X, distributionOrderDistributionOriginPV, 0, INVERSE, BODistributionOrder, By_Origin, warehouseItemDistributionOriginP) \
  I(X, excludedSourcingProcessPV, 1, RELEND, BO, By_ID, BOSourcingProcess) \
  I(X, historicalDemandTransactionPV, 1, INVERSE, BOHistoricalDemandTransaction, primary, warehouseItemP) \
  I(X, orderPV, 1, INVERSE, BOOrder, primary, warehouseItemP) \
  I(X, recommendationPV, 1, INVERSE, BORecommendation, primary, warehouseItemP) \
  I(X, setupValuePV, 1, RELEND, BOSetupValue, By_SetupValueID, None) \
  I(X, sourcingProcessPV, 1, RELEND, BO, By_ID, BOSourcingProcess) \
  I(X, sourcingProfilePV, 1, INVERSE, BOSourcingProfile, primary, warehouseItemP) \
  I(X, SubstitutionOrderForPV, 0, INVERSE, BOSubstitutionOrder, By_SubstitutFor, warehouseItemSubstitutForP) \
  I(X, substitutionSupplyRcmPV, 0, INVERSE, BOSubstitutionSupplyRcm, By_SubstitutionWarehouseItem, substitutionWarehouseItemP) \
  I(X, transactionPV, 1, INVERSE, BOTransaction, primary, warehouseItemP) \
  I(X, warehouseItemGroupPV, 1, RELEND, BO, By_ID, BOWarehouseItemGroup) \
  I(X, availableSourcingProcessPV, 0, COMPUTED, BOSourcingProcess) \
  I(X, validSourcingProcessPV, 0, COMPUTED, BOSourcingProcess) \
  M(X, bucketTypeP, BucketTypeP, LINK, BOBucketType, 16) \
  M(X, buildQty, BuildQty, VAL, BOQuantity, 0) \
  M(X, coProductP, CoProductP, CPTRRW, BOCoProduct, 52) \
  M(X, defaultSourcingProcessP, DefaultSourcingProcessP, LINK, BOSourcingProcess, 16) \
  M(X, defaultSupplierP, DefaultSupplierP, CPTRRW, BOPurchasingProcess, 52) \
  M(X, defaultSupplyMethod, DefaultSupplyMethod, CVAL, BOSupplyType, 4) \
  M(X, ERPDefaultSupplyMethod, ERPDefaultSupplyMethod, VAL, BOString, 0) \
  M(X, ERPItemType, ERPItemType, VAL, BODescription, 0) \
  M(X, firmAllocatedOnHandQty, FirmAllocatedOnHandQty, CVAL, BOQuantity, 4) \
  M(X, inventoryPlanPolicyP, InventoryPlanPolicyP, LINK, BOInventoryPlanPolicy, 16) \
  M(X, itemP, ItemP, CPTR, BOItem, 52) \
  M(X, leadTime, LeadTime, VAL, BODuration, 0) \
  M(X, lowLevelCode, LowLevelCode, VAL, BOUInt, 0) \
  M(X, maxLevel, MaxLevel, VAL, BOQuantity, 0) \
  M(X, maxOrderQuantity, MaxOrderQuantity, VAL, BOQuantity, 0) \
  M(X, minOrderQuantity, MinOrderQuantity, VAL, BOQuantity, 0) \
  M(X, onHandQty, OnHandQty, CVALRW, BOQuantity, 4) \
  M(X, orderGroupingBucketTypeP, OrderGroupingBucketTypeP, LINK, BOBucketType, 16) \
  M(X, orderGroupingHorizon, OrderGroupingHorizon, VAL, BODuration, 0) \
  M(X, orderQuantityIncrement, OrderQuantityIncrement, VAL, BOQuantity, 0) \
  M(X, orderQuantityMethod, OrderQuantityMethod, VAL, BOOrderQuantityMethod, 0) \
  M(X, planningWarehouseItemGroupP, PlanningWarehouseItemGroupP, CPTRRW, BOPlanningWarehouseItemGroup, 52) \
  M(X, projectTemplate, ProjectTemplate, VAL, CoreBool, 0) \
  M(X, REQToUpdate, REQToUpdate, VAL, CoreBool, 0) \
  M(X, safetyStock, SafetyStock, VAL, BOQuantity, 0) \
  M(X, salesPrice, SalesPrice, VAL, BOPrice, 0) \
  M(X, siteP, SiteP, CPTR, BOSite, 52) \
  M(X, standardCost, StandardCost, VAL, BOPrice, 0) \
  M(X, storageResourceP, StorageResourceP, LINK, BOStorageResource, 16) \
  M(X, tempAllocatedOnHandQty, TempAllocatedOnHandQty, CVAL, BOQuantity, 4) \
  M(X, toConsumeQty, ToConsumeQty, CVAL, BOQuantity, 4) \
  M(X, toDecreaseQty, ToDecreaseQty, CVAL, BOQuantity, 4) \
  M(X, toIncreaseQty, ToIncreaseQty, CVAL, BOQuantity, 4) \
  M(X, toProduceQty, ToProduceQty, CVAL, BOQuantity, 4) \
  M(X, toReceiveDOQty, ToReceiveDOQty, CVAL, BOQuantity, 4) \
  M(X, toReceivePOQty, ToReceivePOQty, CVAL, BOQuantity, 4) \
  M(X, toShipCOQty, ToShipCOQty, CVAL, BOQuantity, 4) \
  M(X, toShipDOQty, ToShipDOQty, CVAL, BOQuantity, 4) \
  M(X, toShipForecastQty, ToShipForecastQty, CVAL, BOQuantity, 4) \
  M(X, totalDemandQty, TotalDemandQty, CVAL, BOQuantity, 4) \
  M(X, totalSupplyQty, TotalSupplyQty, CVAL, BOQuantity, 4) \
  M(X, UOM, UOM, VAL, BOCode, 0) \
  M(X, useUpEffectivityDate, UseUpEffectivityDate, VAL, BODateTime, 0) \
  M(X, warehouseDefaultP, WarehouseDefaultP, LINK, BOWarehouse, 16) \
  M(X, warehouseItemDefaultWarehouseP, WarehouseItemDefaultWarehouseP, CPTR, BOWarehouseItem, 52) \
  M(X, warehouseP, WarehouseP, LINK, BOWarehouse, 90) \
  D(X, orderQuantityMethod, BOOrderQuantityMethod, OQM_BasedOnDemand) \
  D(X, REQToUpdate, CoreBool, 1)

#define QS_DEF_BOWarehouseItemFamily(X, C, I, M, D) \
  C(X, By_Family, NOPARENT, "itemFamilyP", "warehouseP") \
  C(X, primary, PARENT) \
  I(X, warehouseSKUItemPV, 0, INVERSE, BOWarehouseSKUItem, By_Family, warehouseItemFamilyP) \
  M(X, itemFamilyP, ItemFamilyP, LINK, BOItemFamily, 18)

#define QS_DEF_BOWarehouseSKUItem(X, C, I, M, D) \
  C(X, By_Family, NOPARENT, "warehouseItemFamilyP", "code") \
  C(X, By_SKU, NOPARENT, "SKUItemP", "warehouseP") \
  C(X, primary, PARENT) \
  M(X, SKUItemP, SKUItemP, LINK, BOSKUItem, 18) \
  M(X, warehouseItemFamilyP, WarehouseItemFamilyP, LINK, BOWarehouseItemFamily, 24)

#define QS_DEF_BOProjectWarehouseSKUItem(X, C, I, M, D) \
  C(X, By_DerivedFromWarehouseItem, NOPARENT, "derivedFromWarehouseItemP", "projectP", "code") \
  C(X, By_Project, NOPARENT, "warehouseP", "code", "projectP") \
  C(X, primary, PARENT, "projectP") \
  M(X, derivedFromWarehouseItemP, DerivedFromWarehouseItemP, LINK, BOWarehouseItem, 16) \
  M(X, projectP, ProjectP, LINK, BOProject, 82)
