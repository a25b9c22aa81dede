#pragma once
// Tables of transactions, allocations and forecast consumptions (row kinds: qsTablesRoot.h).
// Members, collections and indexes are each listed in name order, which is also their order in the
// class's descriptor record; stored members take their record offsets in that order.

#define QS_DEF_BOBaseTransaction(Self, C, I, M, D) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, date, Date, VAL, BODateTime, 64) \
  M(Self, quantity, Quantity, VAL, BOQuantity, 0)

// The warehouse item's transactionPV is unique over primary: (date, code) is unique among the
// transactions of one warehouse item, whatever their class.
#define QS_DEF_BOTransaction(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "warehouseItemP", "date", "code") \
  M(Self, actualDate, ActualDate, CVAL, BODateTime, 4) \
  M(Self, calculatedSOStepP, CalculatedSOStepP, CPTR, BOSOStep, 52) \
  M(Self, dueDate, DueDate, CVAL, BODateTime, 4) \
  M(Self, isByProduct, IsByProduct, CVAL, CoreBool, 4) \
  M(Self, orderP, OrderP, CPTR, BOOrder, 52) \
  M(Self, plannedDate, PlannedDate, CVAL, BODateTime, 4) \
  M(Self, qtyNotFirmlyAllocated, QtyNotFirmlyAllocated, CVAL, BOQuantity, 4) \
  M(Self, source, Source, CVAL, BODescription, 4) \
  M(Self, totalFirmAllocatedQty, TotalFirmAllocatedQty, CVAL, BOQuantity, 4) \
  M(Self, totalTempAllocatedQty, TotalTempAllocatedQty, CVAL, BOQuantity, 4) \
  M(Self, type, Type, VAL, BOTransactionType, 10) \
  M(Self, warehouseItemP, WarehouseItemP, LINK, BOWarehouseItem, 90)

#define QS_DEF_BOSupplyTransaction(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  I(Self, allocationPV, 1, INVERSE, BOAllocation, primary, supplyTransactionP) \
  I(Self, demandOrderPV, 0, COMPUTED, BODemandOrder) \
  I(Self, demandTransactionPV, 0, COMPUTED, BODemandTransaction)

#define QS_DEF_BODemandTransaction(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  I(Self, allocationPV, 1, INVERSE, BOAllocation, primary, demandTransactionP) \
  I(Self, forecastConsumptionPV, 1, INVERSE, BOForecastConsumption, primary, baseDemandTransactionP) \
  I(Self, supplyOrderPV, 0, COMPUTED, BOSupplyOrder) \
  I(Self, supplyTransactionPV, 0, COMPUTED, BOSupplyTransaction)

// The two order-step transaction classes share their rows; the BOM item's and the step's indexes
// over them run by object id within one BOM item or step.
#define QS_ROWS_SOStepTransaction(Self, C, I, M, D) \
  C(Self, By_BOMItemID, NOPARENT, "BOMItemP", "id") \
  C(Self, By_SOStep, NOPARENT, "SOStepP", "id") \
  C(Self, primary, PARENT) \
  M(Self, BOMItemP, BOMItemP, LINK, BOBOMItem, 16) \
  M(Self, SOStepP, SOStepP, LINK, BOSOStep, 26)
#define QS_DEF_BOSOStepSupplyTransaction QS_ROWS_SOStepTransaction
#define QS_DEF_BOSOStepDemandTransaction QS_ROWS_SOStepTransaction

#define QS_DEF_BOSupplyOrderTransaction(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  C(Self, warehouseSupplyOrderP, NOPARENT, "warehouseSupplyOrderP") \
  M(Self, warehouseSupplyOrderP, WarehouseSupplyOrderP, LINK, BOWarehouseSupplyOrder, 26)

#define QS_DEF_BODemandOrderTransaction(Self, C, I, M, D) \
  C(Self, demandOrderP, NOPARENT, "demandOrderP") \
  C(Self, primary, PARENT) \
  M(Self, demandOrderP, DemandOrderP, LINK, BODemandOrder, 18) \
  M(Self, earliestShippingDate, EarliestShippingDate, CVAL, BODateTime, 4)

#define QS_DEF_BOHistoricalDemandTransaction(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "warehouseItemP", "date", "code") \
  I(Self, forecastConsumptionPV, 1, INVERSE, BOForecastConsumption, primary, baseDemandTransactionP) \
  M(Self, dependent, Dependent, VAL, CoreBool, 8) \
  M(Self, warehouseItemP, WarehouseItemP, LINK, BOWarehouseItem, 90)

// A transaction's allocations run by type (temporary before firm), origin, then the other
// transaction; at most one allocation joins two transactions with one type and origin.
#define QS_DEF_BOAllocation(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "type", "origin", "supplyTransactionP", "demandTransactionP") \
  M(Self, demandTransactionP, DemandTransactionP, LINK, BODemandTransaction, 90) \
  M(Self, origin, Origin, VAL, BOAllocationOrigin, 74) \
  M(Self, quantity, Quantity, VAL, BOQuantity, 0) \
  M(Self, supplyTransactionP, SupplyTransactionP, LINK, BOSupplyTransaction, 90) \
  M(Self, type, Type, VAL, BOAllocType, 74)

// The base transaction is a demand or a historical demand transaction.
#define QS_DEF_BOForecastConsumption(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "forecastP", "baseDemandTransactionP") \
  M(Self, baseDemandTransactionP, BaseDemandTransactionP, LINK, BOBaseTransaction, 90) \
  M(Self, forecastP, ForecastP, LINK, BOForecast, 82) \
  M(Self, quantity, Quantity, VAL, BOQuantity, 0)
