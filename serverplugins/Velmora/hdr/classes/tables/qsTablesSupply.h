#pragma once
// Tables of orders, supply orders and their kinds, order steps, resource assignments, capacity use
// and planning constraints (row kinds: qsTablesRoot.h). Allocations and transactions:
// qsTablesTransaction.h.

// A capacity use books its resource for one interval; within one assignment the intervals are
// unique by start date.
#define QS_DEF_BOCapacityUsed(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "resourceAssignmentP", "startDate") \
  M(Self, duration, Duration, CVAL, BODuration, 4) \
  M(Self, endDate, EndDate, VAL, BODateTime, 0) \
  M(Self, resourceAssignmentP, ResourceAssignmentP, LINK, BOResourceAssignment, 90) \
  M(Self, startDate, StartDate, VAL, BODateTime, 64)
// An order's code is unique among the orders of one class of its warehouse item: the warehouse
// item's orderPV is unique over this primary, whose keys include the object's class.
#define QS_DEF_BOOrder(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "warehouseItemP", "cls", "code") \
  I(Self, UDFValuePV, 1, INVERSE, BOUDFValue, primary, boP) \
  M(Self, actualDate, ActualDate, CVAL, BODateTime, 4) \
  M(Self, actualStartDate, ActualStartDate, CVAL, BODateTime, 4) \
  M(Self, code, Code, VAL, BOCode, 72) \
  M(Self, dueDate, DueDate, VAL, BODateTime, 66) \
  M(Self, lateness, Lateness, CVAL, BODuration, 4) \
  M(Self, quantity, Quantity, VAL, BOQuantity, 0) \
  M(Self, transactionP, TransactionP, CPTR, BOTransaction, 52) \
  M(Self, warehouseItemP, WarehouseItemP, LINK, BOWarehouseItem, 90)
// The used date, a key part, is computed from the constraint's step.
#define QS_DEF_BOPlanningConstraint(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "SOStepP", "usedDate", "constraintP") \
  M(Self, availableDate, AvailableDate, VAL, BODateTime, 10) \
  M(Self, constraintP, ConstraintP, LINK, BOConstraint, 90) \
  M(Self, requestedDate, RequestedDate, VAL, BODateTime, 10) \
  M(Self, SOStepP, SOStepP, LINK, BOSOStep, 90) \
  M(Self, usedDate, UsedDate, CVAL, BODateTime, 68)
// An operation step has at most one assignment of each capacity type (its resourceAssignmentPV is
// unique over this primary).
#define QS_DEF_BOResourceAssignment(Self, C, I, M, D) \
  C(Self, By_Resource, NOPARENT, "resourceP", "id") \
  C(Self, primary, NOPARENT, "operationStepP", "type") \
  I(Self, capacityUsedPV, 1, INVERSE, BOCapacityUsed, primary, resourceAssignmentP) \
  M(Self, operationDuration, OperationDuration, VAL, BODuration, 0) \
  M(Self, operationStepP, OperationStepP, LINK, BOOperationStep, 82) \
  M(Self, plannedUnitNumber, PlannedUnitNumber, VAL, BOUInt, 0) \
  M(Self, resourceP, ResourceP, LINK, BOResource, 18) \
  M(Self, setupDuration, SetupDuration, VAL, BODuration, 0) \
  M(Self, type, Type, VAL, BOCapacityType, 66) \
  D(Self, type, BOCapacityType, CT_Infinite)
// A step's code is unique within its planned supply order. The predecessor and successor indexes
// are the two ends of the step-to-step relation; the phantom indexes add the steps joined through
// phantom allocations.
#define QS_DEF_BOSOStep(Self, C, I, M, D) \
  C(Self, By_SOStepID, NOPARENT, "id") \
  C(Self, plannedSupplyOrderSupplyingP, NOPARENT, "plannedSupplyOrderSupplyingP") \
  C(Self, primary, NOPARENT, "plannedSupplyOrderP", "code") \
  I(Self, phantomSOStepPredPV, 0, COMPUTED, BOSOStep) \
  I(Self, phantomSOStepSuccPV, 0, COMPUTED, BOSOStep) \
  I(Self, planningConstraintPV, 1, INVERSE, BOPlanningConstraint, primary, SOStepP) \
  I(Self, SOStepDemandTransactionPV, 0, INVERSE, BOSOStepDemandTransaction, By_SOStep, SOStepP) \
  I(Self, SOStepPredPV, 1, RELEND, BOSOStep, By_SOStepID, BOSOStep) \
  I(Self, SOStepSuccPV, 1, RELEND, BOSOStep, By_SOStepID, BOSOStep) \
  I(Self, SOStepSupplyTransactionPV, 0, INVERSE, BOSOStepSupplyTransaction, By_SOStep, SOStepP) \
  M(Self, actualDate, ActualDate, CVAL, BODateTime, 4) \
  M(Self, actualStartDate, ActualStartDate, CVAL, BODateTime, 4) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, dueDate, DueDate, VAL, BODateTime, 0) \
  M(Self, lateness, Lateness, CVAL, BODuration, 4) \
  M(Self, plannedDate, PlannedDate, VAL, BODateTime, 0) \
  M(Self, plannedSupplyOrderP, PlannedSupplyOrderP, LINK, BOPlannedSupplyOrder, 90) \
  M(Self, plannedSupplyOrderSupplyingP, PlannedSupplyOrderSupplyingP, LINK, BOPlannedSupplyOrder, 16) \
  M(Self, qtySupplied, QtySupplied, VAL, BOQuantity, 0) \
  M(Self, qtyToSupply, QtyToSupply, VAL, BOQuantity, 0) \
  M(Self, readyToStartDate, ReadyToStartDate, CVAL, BODateTime, 4) \
  M(Self, totalQty, TotalQty, CVAL, BOQuantity, 4)
#define QS_DEF_BOBOMStep(Self, C, I, M, D) \
  C(Self, primary, PARENT)
#define QS_DEF_BOIntShippingStep(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, transferTime, TransferTime, CVAL, BODuration, 4)
#define QS_DEF_BOReceivingStep(Self, C, I, M, D) \
  C(Self, primary, PARENT)
#define QS_DEF_BOSupplyOrder(Self, C, I, M, D) \
  C(Self, By_Source, NOPARENT, "sourcingProcessP", "code") \
  C(Self, primary, PARENT) \
  I(Self, predSupplyOrderPV, 0, COMPUTED, BOSupplyOrder) \
  I(Self, SOChangeRcmPV, 0, INVERSE, BOSOChangeRcm, By_SupplyOrder, supplyOrderP) \
  I(Self, succSupplyOrderPV, 0, COMPUTED, BOSupplyOrder) \
  M(Self, calculatedDueStartDate, CalculatedDueStartDate, CVAL, BODateTime, 4) \
  M(Self, calculatedPlannedEndDate, CalculatedPlannedEndDate, CVAL, BODateTime, 4) \
  M(Self, calculatedPlannedStartDate, CalculatedPlannedStartDate, CVAL, BODateTime, 4) \
  M(Self, calculatedStatus, CalculatedStatus, CVAL, BOSOStatus, 4) \
  M(Self, coPercent, CoPercent, VAL, BOPercent, 0) \
  M(Self, qtySupplied, QtySupplied, VAL, BOQuantity, 0) \
  M(Self, requestedDate, RequestedDate, VAL, BODateTime, 0) \
  M(Self, sourcingProcessP, SourcingProcessP, LINK, BOSourcingProcess, 16) \
  M(Self, supplyingTransactionP, SupplyingTransactionP, CPTR, BOSupplyTransaction, 52) \
  M(Self, totalQty, TotalQty, CVAL, BOQuantity, 4)
// The operation's operationStepPV runs over By_Operation.
#define QS_DEF_BOOperationStep(Self, C, I, M, D) \
  C(Self, By_Operation, NOPARENT, "operationP", "id") \
  C(Self, primary, PARENT) \
  I(Self, resourceAssignmentPV, 1, INVERSE, BOResourceAssignment, primary, operationStepP) \
  M(Self, actualResourceAssignmentP, ActualResourceAssignmentP, CPTR, BOResourceAssignment, 52) \
  M(Self, dueStartDate, DueStartDate, VAL, BODateTime, 0) \
  M(Self, finiteResourceAssignmentP, FiniteResourceAssignmentP, CPTR, BOResourceAssignment, 52) \
  M(Self, infiniteResourceAssignmentP, InfiniteResourceAssignmentP, CPTR, BOResourceAssignment, 52) \
  M(Self, operationP, OperationP, LINK, BOOperation, 16) \
  M(Self, plannedStartDate, PlannedStartDate, VAL, BODateTime, 0) \
  M(Self, status, Status, CVAL, BOMOStepStatus, 4)
// planningPriority and userPriority become required with the completion of the schema.
#define QS_DEF_BOPlannedSupplyOrder(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  C(Self, SONewRcmP, NOPARENT, "SONewRcmP") \
  C(Self, SOStepSupplyingP, NOPARENT, "SOStepSupplyingP") \
  I(Self, phantomSOStepPV, 0, COMPUTED, BOSOStep) \
  I(Self, SOStepPV, 1, INVERSE, BOSOStep, primary, plannedSupplyOrderP) \
  M(Self, dueStartDate, DueStartDate, VAL, BODateTime, 0) \
  M(Self, phantomPlannedSupplyOrderP, PhantomPlannedSupplyOrderP, CPTR, BOPlannedSupplyOrder, 52) \
  M(Self, plannedEndDate, PlannedEndDate, VAL, BODateTime, 0) \
  M(Self, plannedStartDate, PlannedStartDate, VAL, BODateTime, 0) \
  M(Self, planningPriority, PlanningPriority, VAL, BOPriority, 0) \
  M(Self, qtyInProcess, QtyInProcess, VAL, BOQuantity, 0) \
  M(Self, SONewRcmP, SONewRcmP, LINK, BOBaseSONewRcm, 16) \
  M(Self, SOStepSupplyingP, SOStepSupplyingP, LINK, BOSOStep, 18) \
  M(Self, status, Status, VAL, BOSOStatus, 0) \
  M(Self, targetDate, TargetDate, VAL, BODateTime, 0) \
  M(Self, userPriority, UserPriority, VAL, BOPriority, 0) \
  D(Self, planningPriority, BOPriority, 5) \
  D(Self, status, BOSOStatus, SOS_Planned) \
  D(Self, userPriority, BOPriority, 5)
#define QS_DEF_BOWarehouseSupplyOrder(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  C(Self, supplyOrderTransactionP, NOPARENT, "supplyOrderTransactionP") \
  M(Self, comment, Comment, VAL, BOComment, 0) \
  M(Self, supplyOrderTransactionP, SupplyOrderTransactionP, LINK, BOSupplyOrderTransaction, 18)
// transferTime has no default in the schema: the order's SetDefaultValues marks it unset.
#define QS_DEF_BODistributionOrder(Self, C, I, M, D) \
  C(Self, By_Origin, NOPARENT, "warehouseItemDistributionOriginP", "code") \
  C(Self, primary, PARENT) \
  M(Self, qtyToShip, QtyToShip, CVAL, BOQuantity, 4) \
  M(Self, transferTime, TransferTime, VAL, BODuration, 0) \
  M(Self, warehouseItemDistributionOriginP, WarehouseItemDistributionOriginP, LINK, BOWarehouseItem, 18)
#define QS_DEF_BOManufacturingOrder(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, propagationType, PropagationType, VAL, BOPropagationType, 0)
// A purchase price of -1.0 stands for "not set"; the price type refuses negative values in a write,
// so the marker comes as the member's default, which is not checked.
#define QS_DEF_BOPurchaseOrder(Self, C, I, M, D) \
  C(Self, By_SupplierBuyFrom, NOPARENT, "supplierBuyFromP", "code") \
  C(Self, By_SupplierShipFrom, NOPARENT, "supplierShipFromP", "code") \
  C(Self, primary, PARENT) \
  M(Self, actualOrderDate, ActualOrderDate, CVAL, BODateTime, 4) \
  M(Self, changedDeliveryDate, ChangedDeliveryDate, VAL, BODateTime, 0) \
  M(Self, confirmedDeliveryDate, ConfirmedDeliveryDate, VAL, BODateTime, 0) \
  M(Self, dueOrderDate, DueOrderDate, CVAL, BODateTime, 4) \
  M(Self, plannedDate, PlannedDate, CVAL, BODateTime, 4) \
  M(Self, plannedDeliveryDate, PlannedDeliveryDate, VAL, BODateTime, 0) \
  M(Self, plannedOrderDate, PlannedOrderDate, CVAL, BODateTime, 4) \
  M(Self, purchasePrice, PurchasePrice, VAL, BOPrice, 0) \
  M(Self, supplierBuyFromP, SupplierBuyFromP, LINK, BOSupplier, 16) \
  M(Self, supplierShipFromP, SupplierShipFromP, LINK, BOSupplier, 16) \
  D(Self, purchasePrice, BOPrice, -1.0)
#define QS_DEF_BOSubstitutionOrder(Self, C, I, M, D) \
  C(Self, By_SubstitutFor, NOPARENT, "warehouseItemSubstitutForP", "code") \
  C(Self, primary, PARENT) \
  M(Self, warehouseItemSubstitutForP, WarehouseItemSubstitutForP, LINK, BOWarehouseItem, 18)
