/*
 * Describes the planning objects around the warehouse item as row macros, which take effect only
 * when expanded with macros for C, I, M and D. An item family leads to its warehouse item families
 * and these to their warehouse SKU items, while a SKU item and a project reach their
 * warehouse-level items directly; each step pairs a link on one class with an INVERSE index on the
 * other. Groups and sourcing processes are joined to warehouse items through RELEND indexes
 * instead, with no link member on either side. The rows are spliced by backslashes, so a line
 * comment between them would swallow the rows that follow.
 */
#pragma once
// Tables of items, warehouse items, projects and warehouse-item groups (row kinds: qsTablesRoot.h).

#define QS_DEF_BOConstraint(Self, C, I, M, D) \
  I(Self, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, boP) \
  I(Self, planningConstraintPV, 1, INVERSE, BOPlanningConstraint, primary, constraintP) \
  I(Self, UDFValuePV, 1, INVERSE, BOUDFValue, primary, boP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, constraintTimeFence, ConstraintTimeFence, VAL, BODuration, 0) \
  M(Self, constraintType, ConstraintType, VAL, BOConstraintType, 0) \
  M(Self, description, Description, VAL, BODescription, 0) \
  M(Self, parentSiteP, ParentSiteP, CPTR, BOSite, 52) \
  D(Self, constraintType, BOConstraintType, CT_WithinPlanningHorizon)

// The item's quantities each sum the same-named member over the item's warehouse items.
#define QS_DEF_BOItem(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "cls", "code") \
  I(Self, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, boP) \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, warehouseItemPV, 0, COMPUTED, BOWarehouseItem) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, firmAllocatedOnHandQty, FirmAllocatedOnHandQty, CVAL, BOQuantity, 4) \
  M(Self, onHandQty, OnHandQty, CVAL, BOQuantity, 4) \
  M(Self, tempAllocatedOnHandQty, TempAllocatedOnHandQty, CVAL, BOQuantity, 4) \
  M(Self, toConsumeQty, ToConsumeQty, CVAL, BOQuantity, 4) \
  M(Self, toDecreaseQty, ToDecreaseQty, CVAL, BOQuantity, 4) \
  M(Self, toIncreaseQty, ToIncreaseQty, CVAL, BOQuantity, 4) \
  M(Self, toProduceQty, ToProduceQty, CVAL, BOQuantity, 4) \
  M(Self, toReceiveDOQty, ToReceiveDOQty, CVAL, BOQuantity, 4) \
  M(Self, toReceivePOQty, ToReceivePOQty, CVAL, BOQuantity, 4) \
  M(Self, toShipCOQty, ToShipCOQty, CVAL, BOQuantity, 4) \
  M(Self, toShipDOQty, ToShipDOQty, CVAL, BOQuantity, 4) \
  M(Self, toShipForecastQty, ToShipForecastQty, CVAL, BOQuantity, 4) \
  M(Self, totalDemandQty, TotalDemandQty, CVAL, BOQuantity, 4) \
  M(Self, totalSupplyQty, TotalSupplyQty, CVAL, BOQuantity, 4)

// By_Family of BOWarehouseItemFamily compares item family, then warehouse. Within one item family
// the first key is equal, so the entries come out warehouse by warehouse. The index is not
// declared unique, so these rows do not limit a family to one entry per warehouse.
#define QS_DEF_BOItemFamily(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  I(Self, warehouseItemFamilyPV, 0, INVERSE, BOWarehouseItemFamily, By_Family, itemFamilyP)

// By_SKU orders the entries by warehouse and does not look at the project. It has to admit equal
// keys: a SKU item kept in warehouse W1 for projects P1 and P2 gives the key (SKU item, W1) twice.
#define QS_DEF_BOSKUItem(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  I(Self, warehouseSKUItemPV, 0, INVERSE, BOWarehouseSKUItem, By_SKU, SKUItemP)

// The site comes before the code in the key, so code P1 at two sites makes two different projects.
// The project's SKU items are read through By_Project, which compares projectP last; as that value
// is equal for the entries of one project, they run by warehouse, then code. The computed override
// members are not among these rows: QS_PARAMETER_OVERRIDES marks six parameters for a project, the
// two tolerances and the four percent limits.
#define QS_DEF_BOProject(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "siteP", "code") \
  I(Self, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, boP) \
  I(Self, projectWarehouseSKUItemPV, 0, INVERSE, BOProjectWarehouseSKUItem, By_Project, projectP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, configurationDate, ConfigurationDate, VAL, BODateTime, 2) \
  M(Self, description, Description, VAL, BODescription, 0) \
  M(Self, siteP, SiteP, LINK, BOSite, 90)

// Membership is many-to-many: warehouseItemPV is one end and warehouseItemGroupPV of
// BOWarehouseItem the other. The last column of a RELEND row is the class admitted as an entry,
// not a link member as in an INVERSE row. It is needed here because the entries are ordered by
// By_ID of the general class BO, which by itself would not restrict them to warehouse items.
#define QS_DEF_BOWarehouseItemGroup(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "code") \
  I(Self, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, boP) \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, warehouseItemPV, 1, RELEND, BO, By_ID, BOWarehouseItem) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, description, Description, VAL, BODescription, 0)

// Adds no rows beyond the inherited primary, but keeps the five macro parameters so that it can be
// expanded like the other tables. The rows of BOWarehouseItem have no pointer member of this
// class, unlike the co-product and planning groups.
#define QS_DEF_BOBuyerPlanner(Self, C, I, M, D) \
  C(Self, primary, PARENT)

// The class has no data of its own; it serves as a distinct type, which coProductP of
// BOWarehouseItem uses for its target.
#define QS_DEF_BOCoProduct(Self, C, I, M, D) \
  C(Self, primary, PARENT)

// The two By_ orders match orders of the same name in BOWarehouseItem, but need no warehouse
// between link and code, because a group's primary is its code alone. The default sourcing process
// is a link separate from the sourcingProcessPV relation, and nothing in these rows ties one to
// the other. QS_PARAMETER_OVERRIDES marks 16 parameters for this class, which gives 32 computed
// members besides the rows here.
#define QS_DEF_BOPlanningWarehouseItemGroup(Self, C, I, M, D) \
  C(Self, By_InventoryPlanPolicy, NOPARENT, "inventoryPlanPolicyP", "code") \
  C(Self, By_SourcingProcessDefault, NOPARENT, "defaultSourcingProcessP", "code") \
  C(Self, primary, PARENT) \
  I(Self, sourcingProcessPV, 1, RELEND, BO, By_ID, BOSourcingProcess) \
  M(Self, defaultSourcingProcessP, DefaultSourcingProcessP, LINK, BOSourcingProcess, 16) \
  M(Self, inventoryPlanPolicyP, InventoryPlanPolicyP, LINK, BOInventoryPlanPolicy, 16)

// The two computed indexes come last among the indexes.
#define QS_DEF_BOWarehouseItem(Self, C, I, M, D) \
  C(Self, By_BucketType, NOPARENT, "bucketTypeP", "code") \
  C(Self, By_BucketTypeOrderGrouping, NOPARENT, "orderGroupingBucketTypeP", "code") \
  C(Self, By_InventoryPlanPolicy, NOPARENT, "inventoryPlanPolicyP", "warehouseP", "code") \
  C(Self, By_SourcingProcessDefault, NOPARENT, "defaultSourcingProcessP", "warehouseP", "code") \
  C(Self, By_Storage, NOPARENT, "storageResourceP", "code") \
  C(Self, By_Warehouse, NOPARENT, "warehouseDefaultP", "code") \
  C(Self, By_WarehouseItemID, NOPARENT, "id") \
  C(Self, primary, NOPARENT, "warehouseP", "code") \
  I(Self, BOMItemPV, 1, INVERSE, BOBOMItem, primary, warehouseItemP) \
  I(Self, capacityUOMConversionPV, 1, INVERSE, BOCapacityUOMConversion, primary, warehouseItemP) \
  I(Self, derivedProjectWarehouseSKUItemPV, 0, INVERSE, BOProjectWarehouseSKUItem, By_DerivedFromWarehouseItem, derivedFromWarehouseItemP) \
  I(Self, distributionOrderDistributionOriginPV, 0, INVERSE, BODistributionOrder, By_Origin, warehouseItemDistributionOriginP) \
  I(Self, excludedSourcingProcessPV, 1, RELEND, BO, By_ID, BOSourcingProcess) \
  I(Self, historicalDemandTransactionPV, 1, INVERSE, BOHistoricalDemandTransaction, primary, warehouseItemP) \
  I(Self, orderPV, 1, INVERSE, BOOrder, primary, warehouseItemP) \
  I(Self, recommendationPV, 1, INVERSE, BORecommendation, primary, warehouseItemP) \
  I(Self, setupValuePV, 1, RELEND, BOSetupValue, By_SetupValueID, None) \
  I(Self, sourcingProcessPV, 1, RELEND, BO, By_ID, BOSourcingProcess) \
  I(Self, sourcingProfilePV, 1, INVERSE, BOSourcingProfile, primary, warehouseItemP) \
  I(Self, SubstitutionOrderForPV, 0, INVERSE, BOSubstitutionOrder, By_SubstitutFor, warehouseItemSubstitutForP) \
  I(Self, substitutionSupplyRcmPV, 0, INVERSE, BOSubstitutionSupplyRcm, By_SubstitutionWarehouseItem, substitutionWarehouseItemP) \
  I(Self, transactionPV, 1, INVERSE, BOTransaction, primary, warehouseItemP) \
  I(Self, warehouseItemGroupPV, 1, RELEND, BO, By_ID, BOWarehouseItemGroup) \
  I(Self, availableSourcingProcessPV, 0, COMPUTED, BOSourcingProcess) \
  I(Self, validSourcingProcessPV, 0, COMPUTED, BOSourcingProcess) \
  M(Self, bucketTypeP, BucketTypeP, LINK, BOBucketType, 16) \
  M(Self, buildQty, BuildQty, VAL, BOQuantity, 0) \
  M(Self, coProductP, CoProductP, CPTRRW, BOCoProduct, 52) \
  M(Self, defaultSourcingProcessP, DefaultSourcingProcessP, LINK, BOSourcingProcess, 16) \
  M(Self, defaultSupplierP, DefaultSupplierP, CPTRRW, BOPurchasingProcess, 52) \
  M(Self, defaultSupplyMethod, DefaultSupplyMethod, CVAL, BOSupplyType, 4) \
  M(Self, ERPDefaultSupplyMethod, ERPDefaultSupplyMethod, VAL, BOString, 0) \
  M(Self, ERPItemType, ERPItemType, VAL, BODescription, 0) \
  M(Self, firmAllocatedOnHandQty, FirmAllocatedOnHandQty, CVAL, BOQuantity, 4) \
  M(Self, inventoryPlanPolicyP, InventoryPlanPolicyP, LINK, BOInventoryPlanPolicy, 16) \
  M(Self, itemP, ItemP, CPTR, BOItem, 52) \
  M(Self, leadTime, LeadTime, VAL, BODuration, 0) \
  M(Self, lowLevelCode, LowLevelCode, VAL, BOUInt, 0) \
  M(Self, maxLevel, MaxLevel, VAL, BOQuantity, 0) \
  M(Self, maxOrderQuantity, MaxOrderQuantity, VAL, BOQuantity, 0) \
  M(Self, minOrderQuantity, MinOrderQuantity, VAL, BOQuantity, 0) \
  M(Self, onHandQty, OnHandQty, CVALRW, BOQuantity, 4) \
  M(Self, orderGroupingBucketTypeP, OrderGroupingBucketTypeP, LINK, BOBucketType, 16) \
  M(Self, orderGroupingHorizon, OrderGroupingHorizon, VAL, BODuration, 0) \
  M(Self, orderQuantityIncrement, OrderQuantityIncrement, VAL, BOQuantity, 0) \
  M(Self, orderQuantityMethod, OrderQuantityMethod, VAL, BOOrderQuantityMethod, 0) \
  M(Self, planningWarehouseItemGroupP, PlanningWarehouseItemGroupP, CPTRRW, BOPlanningWarehouseItemGroup, 52) \
  M(Self, projectTemplate, ProjectTemplate, VAL, CoreBool, 0) \
  M(Self, REQToUpdate, REQToUpdate, VAL, CoreBool, 0) \
  M(Self, safetyStock, SafetyStock, VAL, BOQuantity, 0) \
  M(Self, salesPrice, SalesPrice, VAL, BOPrice, 0) \
  M(Self, siteP, SiteP, CPTR, BOSite, 52) \
  M(Self, standardCost, StandardCost, VAL, BOPrice, 0) \
  M(Self, storageResourceP, StorageResourceP, LINK, BOStorageResource, 16) \
  M(Self, tempAllocatedOnHandQty, TempAllocatedOnHandQty, CVAL, BOQuantity, 4) \
  M(Self, toConsumeQty, ToConsumeQty, CVAL, BOQuantity, 4) \
  M(Self, toDecreaseQty, ToDecreaseQty, CVAL, BOQuantity, 4) \
  M(Self, toIncreaseQty, ToIncreaseQty, CVAL, BOQuantity, 4) \
  M(Self, toProduceQty, ToProduceQty, CVAL, BOQuantity, 4) \
  M(Self, toReceiveDOQty, ToReceiveDOQty, CVAL, BOQuantity, 4) \
  M(Self, toReceivePOQty, ToReceivePOQty, CVAL, BOQuantity, 4) \
  M(Self, toShipCOQty, ToShipCOQty, CVAL, BOQuantity, 4) \
  M(Self, toShipDOQty, ToShipDOQty, CVAL, BOQuantity, 4) \
  M(Self, toShipForecastQty, ToShipForecastQty, CVAL, BOQuantity, 4) \
  M(Self, totalDemandQty, TotalDemandQty, CVAL, BOQuantity, 4) \
  M(Self, totalSupplyQty, TotalSupplyQty, CVAL, BOQuantity, 4) \
  M(Self, UOM, UOM, VAL, BOCode, 0) \
  M(Self, useUpEffectivityDate, UseUpEffectivityDate, VAL, BODateTime, 0) \
  M(Self, warehouseDefaultP, WarehouseDefaultP, LINK, BOWarehouse, 16) \
  M(Self, warehouseItemDefaultWarehouseP, WarehouseItemDefaultWarehouseP, CPTR, BOWarehouseItem, 52) \
  M(Self, warehouseP, WarehouseP, LINK, BOWarehouse, 90) \
  D(Self, orderQuantityMethod, BOOrderQuantityMethod, OQM_BasedOnDemand) \
  D(Self, REQToUpdate, CoreBool, 1)

// Middle level between an item family and the warehouse SKU items. Two different orders are called
// By_Family: the one declared here sorts these objects under their item family, while
// warehouseSKUItemPV uses the one of BOWarehouseSKUItem, which sorts under the warehouse item
// family. Read an order's name together with the class in its row.
#define QS_DEF_BOWarehouseItemFamily(Self, C, I, M, D) \
  C(Self, By_Family, NOPARENT, "itemFamilyP", "warehouseP") \
  C(Self, primary, PARENT) \
  I(Self, warehouseSKUItemPV, 0, INVERSE, BOWarehouseSKUItem, By_Family, warehouseItemFamilyP) \
  M(Self, itemFamilyP, ItemFamilyP, LINK, BOItemFamily, 18)

// The object hangs from two parents, and each has its own order: By_SKU follows one SKU item
// across warehouses, By_Family lists the members of one warehouse item family by code. The keys
// warehouseP and code have no member row here because they are inherited.
#define QS_DEF_BOWarehouseSKUItem(Self, C, I, M, D) \
  C(Self, By_Family, NOPARENT, "warehouseItemFamilyP", "code") \
  C(Self, By_SKU, NOPARENT, "SKUItemP", "warehouseP") \
  C(Self, primary, PARENT) \
  M(Self, SKUItemP, SKUItemP, LINK, BOSKUItem, 18) \
  M(Self, warehouseItemFamilyP, WarehouseItemFamilyP, LINK, BOWarehouseItemFamily, 24)

// Adding projectP to the inherited primary lets the same warehouse and code occur once per
// project: (W1, X, P1) and (W1, X, P2) are different keys, where the inherited part alone would
// tie. By_DerivedFromWarehouseItem groups the items derived from one warehouse item by project,
// then code. By_Project keeps projectP last, so changing its key order would also change the order
// in which projectWarehouseSKUItemPV of BOProject is walked.
#define QS_DEF_BOProjectWarehouseSKUItem(Self, C, I, M, D) \
  C(Self, By_DerivedFromWarehouseItem, NOPARENT, "derivedFromWarehouseItemP", "projectP", "code") \
  C(Self, By_Project, NOPARENT, "warehouseP", "code", "projectP") \
  C(Self, primary, PARENT, "projectP") \
  M(Self, derivedFromWarehouseItemP, DerivedFromWarehouseItemP, LINK, BOWarehouseItem, 16) \
  M(Self, projectP, ProjectP, LINK, BOProject, 82)
