/*
 * Describes how warehouse items are supplied, as a chain of owners. A sourcing process holds its
 * steps by code, a step holds its standard operations by sequence number, and an operation holds
 * the potential resources that can carry it out. BOM items hang on the warehouse item, and the
 * standard ones also on a step. Some links face each other, such as defaultPotentialResourceP and
 * operationDefaultP: each side stores its own link and has a collection keyed by it, so a change
 * to one relation concerns two members. Distribution, manufacturing and purchasing processes take
 * their primary from the parent class and add collections for their own partners.
 */
#pragma once
// Tables of sourcing processes, sourcing profiles, process steps, operations, BOM items and
// potential resources (row kinds: qsTablesRoot.h). Members are listed in name order: that order
// gives the stored record layout.

#define QS_DEF_BOBOMItem(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "warehouseItemP", "code") \
  I(Self, SOStepDemandTransactionPV, 0, INVERSE, BOSOStepDemandTransaction, By_BOMItemID, BOMItemP) \
  I(Self, SOStepSupplyTransactionPV, 0, INVERSE, BOSOStepSupplyTransaction, By_BOMItemID, BOMItemP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, constantQuantity, ConstantQuantity, VAL, BOQuantity, 0) \
  M(Self, qualifierType, QualifierType, VAL, BOQualifierType, 8) \
  M(Self, quantity, Quantity, VAL, BOQuantity, 8) \
  M(Self, quantityQualifier, QuantityQualifier, VAL, BOBOMQuantityQualifier, 10) \
  M(Self, warehouseItemP, WarehouseItemP, LINK, BOWarehouseItem, 90) \
  D(Self, qualifierType, BOQualifierType, QT_Consumption) \
  D(Self, quantityQualifier, BOBOMQuantityQualifier, BQQ_SOStep)

// An operation has no "primary" of its own: each of its two kinds keys its own.
#define QS_DEF_BOOperation(Self, C, I, M, D) \
  C(Self, defaultPotentialResourceP, NOPARENT, "defaultPotentialResourceP") \
  I(Self, operationStepPV, 0, INVERSE, BOOperationStep, By_Operation, operationP) \
  I(Self, potentialResourcePV, 1, INVERSE, BOPotentialResource, primary, operationP) \
  M(Self, baseOnStandardOperation, BaseOnStandardOperation, CVAL, CoreBool, 4) \
  M(Self, defaultPotentialResourceP, DefaultPotentialResourceP, LINK, BOPotentialResource, 18) \
  M(Self, description, Description, VAL, BODescription, 0) \
  M(Self, operationDurationQualifier, OperationDurationQualifier, VAL, BOOperationDurationQualifier, 10) \
  M(Self, rejectConstant, RejectConstant, VAL, BOQuantity, 0) \
  M(Self, transferLot, TransferLot, VAL, BOQuantity, 0) \
  M(Self, transferTime, TransferTime, VAL, BODuration, 0) \
  M(Self, yield, Yield, VAL, BOPercent, 2) \
  D(Self, operationDurationQualifier, BOOperationDurationQualifier, ODQ_Rated) \
  D(Self, yield, BOPercent, 1.0)

// The resource is part of the key without being required: a potential resource without one is
// still keyed by its operation.
#define QS_DEF_BOPotentialResource(Self, C, I, M, D) \
  C(Self, operationDefaultP, NOPARENT, "operationDefaultP") \
  C(Self, primary, NOPARENT, "operationP", "resourceP") \
  M(Self, operationDefaultP, OperationDefaultP, LINK, BOOperation, 24) \
  M(Self, operationDuration, OperationDuration, VAL, BODuration, 2) \
  M(Self, operationP, OperationP, LINK, BOOperation, 90) \
  M(Self, quantity, Quantity, VAL, BOQuantity, 0) \
  M(Self, resourceP, ResourceP, LINK, BOResource, 80) \
  M(Self, setupDuration, SetupDuration, VAL, BODuration, 0) \
  D(Self, operationDuration, BODuration, 2147483647)

// Predecessors and successors are the two sides of one many-to-many relation over the steps' ids.
#define QS_DEF_BOProcessStep(Self, C, I, M, D) \
  C(Self, By_Parent_Pred, NOPARENT, "id") \
  C(Self, By_Parent_Succ, NOPARENT, "id") \
  C(Self, primary, NOPARENT, "sourcingProcessP", "code") \
  C(Self, sourcingProcessSupplyingP, NOPARENT, "sourcingProcessSupplyingP") \
  I(Self, processStepPredPV, 1, RELEND, BOProcessStep, By_Parent_Succ, None) \
  I(Self, processStepSuccPV, 1, RELEND, BOProcessStep, By_Parent_Pred, None) \
  I(Self, standardBOMItemPV, 0, INVERSE, BOStandardBOMItem, By_ProcessStep, processStepP) \
  I(Self, standardOperationPV, 1, INVERSE, BOStandardOperation, primary, processStepP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, multiplier, Multiplier, VAL, BODouble, 0) \
  M(Self, sourcingProcessP, SourcingProcessP, LINK, BOSourcingProcess, 90) \
  M(Self, sourcingProcessSupplyingP, SourcingProcessSupplyingP, LINK, BOSourcingProcess, 16) \
  M(Self, type, Type, VAL, BOProcessStepType, 2) \
  D(Self, multiplier, BODouble, 1.0) \
  D(Self, type, BOProcessStepType, PST_Production)

// The key of a process is its class and its code: processes of different kinds may share a code.
#define QS_DEF_BOSourcingProcess(Self, C, I, M, D) \
  C(Self, By_BucketTypeOrderGrouping, NOPARENT, "orderGroupingBucketTypeP", "code") \
  C(Self, By_Reference, NOPARENT, "sourcingProcessReferenceP", "code") \
  C(Self, primary, NOPARENT, "cls", "code") \
  C(Self, processStepSupplyingP, NOPARENT, "processStepSupplyingP") \
  I(Self, excludedWarehouseItemPV, 1, RELEND, BOWarehouseItem, By_WarehouseItemID, None) \
  I(Self, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, boP) \
  I(Self, planningWarehouseItemGroupPV, 1, RELEND, BO, By_ID, BOPlanningWarehouseItemGroup) \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, processStepPV, 1, INVERSE, BOProcessStep, primary, sourcingProcessP) \
  I(Self, SONewRcmPV, 0, INVERSE, BOSONewRcm, By_SourcingProcess, sourcingProcessP) \
  I(Self, sourceProfilePV, 1, INVERSE, BOSourcingProfile, primary, sourcingProcessP) \
  I(Self, sourcingProcessPV, 0, INVERSE, BOSourcingProcess, By_Reference, sourcingProcessReferenceP) \
  I(Self, supplyOrderPV, 0, INVERSE, BOSupplyOrder, By_Source, sourcingProcessP) \
  I(Self, warehouseItemDefaultPV, 0, INVERSE, BOWarehouseItem, By_SourcingProcessDefault, defaultSourcingProcessP) \
  I(Self, warehouseItemGroupDefaultPV, 0, INVERSE, BOPlanningWarehouseItemGroup, By_SourcingProcessDefault, defaultSourcingProcessP) \
  I(Self, warehouseItemPV, 1, RELEND, BOWarehouseItem, By_WarehouseItemID, None) \
  M(Self, changeType, ChangeType, VAL, BOChangeType, 0) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, cost, Cost, VAL, BOPrice, 0) \
  M(Self, description, Description, VAL, BODescription, 0) \
  M(Self, effectivityDate, EffectivityDate, VAL, BODateTime, 0) \
  M(Self, effectivityQty, EffectivityQty, VAL, BOQuantity, 0) \
  M(Self, expiryDate, ExpiryDate, VAL, BODateTime, 0) \
  M(Self, expiryQty, ExpiryQty, VAL, BOQuantity, 0) \
  M(Self, maxOrderQuantity, MaxOrderQuantity, VAL, BOQuantity, 0) \
  M(Self, minOrderQuantity, MinOrderQuantity, VAL, BOQuantity, 0) \
  M(Self, orderGroupingBucketTypeP, OrderGroupingBucketTypeP, LINK, BOBucketType, 16) \
  M(Self, orderGroupingHorizon, OrderGroupingHorizon, VAL, BODuration, 0) \
  M(Self, orderQuantityIncrement, OrderQuantityIncrement, VAL, BOQuantity, 0) \
  M(Self, orderQuantityMethod, OrderQuantityMethod, VAL, BOOrderQuantityMethod, 0) \
  M(Self, processStepSupplyingP, ProcessStepSupplyingP, LINK, BOProcessStep, 16) \
  M(Self, sourcingProcessReferenceP, SourcingProcessReferenceP, LINK, BOSourcingProcess, 16) \
  M(Self, supplyTime, SupplyTime, VAL, BODuration, 0) \
  M(Self, weight, Weight, VAL, BOWeight, 0) \
  D(Self, changeType, BOChangeType, CT_DoNothing) \
  D(Self, maxOrderQuantity, BOQuantity, BO_INVALID_QUANTITY) \
  D(Self, minOrderQuantity, BOQuantity, BO_INVALID_QUANTITY) \
  D(Self, orderGroupingHorizon, BODuration, 2147483647) \
  D(Self, orderQuantityIncrement, BOQuantity, BO_INVALID_QUANTITY)

// One row holds the quantities of one process for one warehouse item in one bucket period. With
// process P and item W, January and February are two rows, while a second January row would repeat
// the key. All three links have status 90 (64 + 16 + 8 + 2), so they are required and cannot be
// updated: moving a quantity to another period takes another row. The process and the bucket
// period each list their rows through a unique index over this same primary. Note that
// targetQuantity has type BOWeight, like the process's own weight, whereas maxQuantity is a
// BOQuantity.
#define QS_DEF_BOSourcingProfile(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "sourcingProcessP", "warehouseItemP", "bucketPeriodP") \
  M(Self, bucketPeriodP, BucketPeriodP, LINK, BOBucketPeriod, 90) \
  M(Self, maxQuantity, MaxQuantity, VAL, BOQuantity, 0) \
  M(Self, sourcingProcessP, SourcingProcessP, LINK, BOSourcingProcess, 90) \
  M(Self, targetQuantity, TargetQuantity, VAL, BOWeight, 0) \
  M(Self, warehouseItemP, WarehouseItemP, LINK, BOWarehouseItem, 90)

// By_Warehouse is keyed by the supplying warehouse, then the receiving one, then isGeneric, so the
// generic and the other processes between the same two warehouses lie next to each other. A new
// process counts as generic until isGeneric is set, because its default is 1. Both warehouses are
// required but may be changed later (18 = 16 + 2, without the 8 of NOUPDATE). The transport
// resource is not stored: its status 52 is 32 + 16 + 4, an object pointer computed by
// GetValue<transportResourceP>, and its kind CPTR has no setter.
#define QS_DEF_BODistributionProcess(Self, C, I, M, D) \
  C(Self, By_Warehouse, NOPARENT, "warehouseSupplyingP", "warehouseReceivingP", "isGeneric") \
  C(Self, primary, PARENT) \
  M(Self, isGeneric, IsGeneric, VAL, BOBoolean, 0) \
  M(Self, transportResourceP, TransportResourceP, CPTR, BOTransportResource, 52) \
  M(Self, warehouseReceivingP, WarehouseReceivingP, LINK, BOWarehouse, 18) \
  M(Self, warehouseSupplyingP, WarehouseSupplyingP, LINK, BOWarehouse, 18) \
  D(Self, isGeneric, BOBoolean, 1)

// The site is required and fixed once given (26 = 16 + 8 + 2), but without bit 64 it is no part of
// the primary key. By_Site therefore only groups the processes of a site in code order; it does
// not give each site its own range of codes. The code in that key has no row here and comes from
// the parent class.
#define QS_DEF_BOManufacturingProcess(Self, C, I, M, D) \
  C(Self, By_Site, NOPARENT, "siteP", "code") \
  C(Self, primary, PARENT) \
  M(Self, siteP, SiteP, LINK, BOSite, 26)

// Buying and shipping suppliers are separate links with a collection each, so a supplier's
// processes can be found by either role. The supplier bought from is required (26), while the one
// shipped from may be left out (24 = 16 + 8); neither can be updated afterwards. safetyTime is
// CVALRW: reads go through GetValue<safetyTime> and writes through SetValue<safetyTime>, so both
// specializations have to exist, and no plain stored value stands behind the member.
#define QS_DEF_BOPurchasingProcess(Self, C, I, M, D) \
  C(Self, By_SupplierBuyFrom, NOPARENT, "supplierBuyFromP", "code") \
  C(Self, By_SupplierShipFrom, NOPARENT, "supplierShipFromP", "code") \
  C(Self, primary, PARENT) \
  M(Self, safetyTime, SafetyTime, CVALRW, BODuration, 4) \
  M(Self, supplierBuyFromP, SupplierBuyFromP, LINK, BOSupplier, 26) \
  M(Self, supplierShipFromP, SupplierShipFromP, LINK, BOSupplier, 24)

// Adds no members and no key parts, so the parent's key applies unchanged, where BOStandardBOMItem
// appends processStepP to it.
#define QS_DEF_BOSpecializedBOMItem(Self, C, I, M, D) \
  C(Self, primary, PARENT)

// Keyed by site and code, independently of any process step. The link to a standard operation is
// optional (16 alone), so a specialized operation can stand by itself. Sites A and B may both use
// code 10 for operations linked to the same standard operation; these two then share the
// By_StandardOperation key, and the index over that collection, specializedOperationPV, is not
// marked UNIQUE. The site has status 82, without the 8 of NOUPDATE, whereas the code has 74 and
// cannot be updated.
#define QS_DEF_BOSpecializedOperation(Self, C, I, M, D) \
  C(Self, By_StandardOperation, NOPARENT, "standardOperationP", "code") \
  C(Self, primary, NOPARENT, "siteP", "code") \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, multiplier, Multiplier, VAL, BODouble, 0) \
  M(Self, siteP, SiteP, LINK, BOSite, 82) \
  M(Self, standardOperationP, StandardOperationP, LINK, BOStandardOperation, 16) \
  D(Self, multiplier, BODouble, 1.0)

// A standard BOM item's key adds its step to the BOM item's: one warehouse item and code may recur
// in several steps.
#define QS_DEF_BOStandardBOMItem(Self, C, I, M, D) \
  C(Self, By_ProcessStep, NOPARENT, "processStepP", "warehouseItemP", "code") \
  C(Self, primary, PARENT, "processStepP") \
  C(Self, standardBOMItemPredP, NOPARENT, "standardBOMItemPredP") \
  C(Self, standardBOMItemSuccP, NOPARENT, "standardBOMItemSuccP") \
  M(Self, effectivityDate, EffectivityDate, VAL, BODateTime, 0) \
  M(Self, expiryDate, ExpiryDate, VAL, BODateTime, 0) \
  M(Self, processStepP, ProcessStepP, LINK, BOProcessStep, 82) \
  M(Self, standardBOMItemPredP, StandardBOMItemPredP, LINK, BOStandardBOMItem, 16) \
  M(Self, standardBOMItemSuccP, StandardBOMItemSuccP, LINK, BOStandardBOMItem, 16)

// The sequence number orders the operations within their step: a step can hold 10 and 20 but not a
// second 10, while another step may use 10 again. Its status is 64 alone, so it can be changed,
// which moves the operation within the step; the step itself is fixed (90). Both dates are
// optional and play no part in the key, so two operations of one step with different effectivity
// dates still need different sequence numbers.
#define QS_DEF_BOStandardOperation(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "processStepP", "sequenceNumber") \
  I(Self, specializedOperationPV, 0, INVERSE, BOSpecializedOperation, By_StandardOperation, standardOperationP) \
  M(Self, effectivityDate, EffectivityDate, VAL, BODateTime, 0) \
  M(Self, expiryDate, ExpiryDate, VAL, BODateTime, 0) \
  M(Self, processStepP, ProcessStepP, LINK, BOProcessStep, 90) \
  M(Self, sequenceNumber, SequenceNumber, VAL, BOUInt, 64)
