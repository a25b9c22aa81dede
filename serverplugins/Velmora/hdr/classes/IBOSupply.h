#pragma once
// Orders, order steps and capacity use: their interface and business classes are declared in
// BOSupplyOrder.h and BOSOStep.h (see qsClassDef.h); allocations and transactions in IBOTransaction.h.
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesSupply.h"
#include "classes/BOSOStep.h"

