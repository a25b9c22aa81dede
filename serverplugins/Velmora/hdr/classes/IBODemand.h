#pragma once
// Demand transactions and forecast consumption; the demand orders (BODemandOrder.h). Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/IBOSupply.h"
#include "classes/tables/qsTablesDemand.h"
#include "classes/BODemandOrder.h"

