#pragma once
// Demand orders: their interface and business classes are declared in BODemandOrder.h (see
// qsClassDef.h); demand transactions and forecast consumption in IBOTransaction.h.
#include "classes/qsClassDef.h"
#include "classes/IBOSupply.h"
#include "classes/tables/qsTablesDemand.h"
#include "classes/BODemandOrder.h"

