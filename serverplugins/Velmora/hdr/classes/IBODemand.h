#pragma once
// The demand orders (BODemandOrder.h); demand transactions and forecast consumptions:
// IBOTransaction.h. Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/IBOSupply.h"
#include "classes/tables/qsTablesDemand.h"
#include "classes/BODemandOrder.h"

