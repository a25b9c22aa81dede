#pragma once
// Demand orders, forecasts and demand transactions. Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/IBOSupply.h"
#include "classes/tables/qsTablesDemand.h"

QS_PLAIN_CLASS(BOCustomerOrder, BO)
QS_PLAIN_CLASS(BODemandOrder, BOOrder)
QS_PLAIN_CLASS(BOCustomerOrderLine, BODemandOrder)
QS_PLAIN_CLASS(BOForecast, BODemandOrder)
QS_PLAIN_CLASS(BOWarehouseDemandOrder, BODemandOrder)
