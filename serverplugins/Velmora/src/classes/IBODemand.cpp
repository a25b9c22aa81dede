// Definitions of the classes declared in IBODemand.h, expanded from their tables.
#include "classes/IBODemand.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOCustomerOrder, BO)
QS_DEFINE_CLASS(BODemandOrder, BOOrder)
QS_DEFINE_CLASS(BOCustomerOrderLine, BODemandOrder)
QS_DEFINE_CLASS(BOForecast, BODemandOrder)
QS_DEFINE_CLASS(BOWarehouseDemandOrder, BODemandOrder)
