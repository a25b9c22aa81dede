#pragma once
// Allocations and transactions; the orders, order steps and capacity use (BOSupplyOrder.h,
// BOSOStep.h). Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesSupply.h"
#include "classes/BOSOStep.h"

QS_PLAIN_CLASS(BOAllocation, BO)
QS_PLAIN_CLASS(BOBaseTransaction, BO)
QS_PLAIN_CLASS(BOTransaction, BOBaseTransaction)
QS_PLAIN_CLASS(BOSupplyTransaction, BOTransaction)
QS_PLAIN_CLASS(BOSOStepSupplyTransaction, BOSupplyTransaction)
QS_PLAIN_CLASS(BOSupplyOrderTransaction, BOSupplyTransaction)
