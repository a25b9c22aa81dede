#pragma once
// Orders, order steps, transactions, allocations and capacity use. Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesSupply.h"

QS_PLAIN_CLASS(BOCapacityUsed, BO)
QS_PLAIN_CLASS(BOOrder, BO)
QS_PLAIN_CLASS(BOPlanningConstraint, BO)
QS_PLAIN_CLASS(BOResourceAssignment, BO)
QS_PLAIN_CLASS(BOSOStep, BO)
QS_PLAIN_CLASS(BOBOMStep, BOSOStep)
QS_PLAIN_CLASS(BOIntShippingStep, BOSOStep)
QS_PLAIN_CLASS(BOReceivingStep, BOSOStep)
QS_PLAIN_CLASS(BOSupplyOrder, BOOrder)
QS_PLAIN_CLASS(BOOperationStep, BOBOMStep)
QS_PLAIN_CLASS(BOPlannedSupplyOrder, BOSupplyOrder)
QS_PLAIN_CLASS(BOWarehouseSupplyOrder, BOSupplyOrder)
QS_PLAIN_CLASS(BODistributionOrder, BOPlannedSupplyOrder)
QS_PLAIN_CLASS(BOManufacturingOrder, BOPlannedSupplyOrder)
QS_PLAIN_CLASS(BOPurchaseOrder, BOPlannedSupplyOrder)
QS_PLAIN_CLASS(BOSubstitutionOrder, BOPlannedSupplyOrder)
