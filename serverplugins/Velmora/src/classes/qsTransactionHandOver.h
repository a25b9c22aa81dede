#pragma once
// What the transaction classes read of classes declared by other areas (sourcing, administration):
// one function per value, so that each area's own source gives it its body.
#include <cstdint>

#include "classes/qsInterfaces.h"

// The planner start date (system parameter 4602, INT_LastOnHandUpdate).
RKDateTime qsPlannerStartDate(DBTransactionI* trn);
// The warehouse item's forecast time fence in seconds (its own override, else the inherited one,
// else the system parameter).
std::int32_t qsForecastTimeFence(DBTransactionI* trn, BOWarehouseItemI* item);
// The warehouse item of the successor of a standard BOM item; null without a successor.
BOWarehouseItemI* qsStandardBOMItemSuccWarehouseItemP(DBTransactionI* trn, BOStandardBOMItemI* item);
