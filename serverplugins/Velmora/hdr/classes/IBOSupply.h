#pragma once
// Allocations and transactions; the orders, order steps and capacity use (BOSupplyOrder.h,
// BOSOStep.h). Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesSupply.h"
#include "classes/BOSOStep.h"

