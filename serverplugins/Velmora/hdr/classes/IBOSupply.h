#pragma once
// The orders, order steps and capacity use (BOSupplyOrder.h, BOSOStep.h); allocations and
// transactions: IBOTransaction.h. Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesSupply.h"
#include "classes/BOSOStep.h"

