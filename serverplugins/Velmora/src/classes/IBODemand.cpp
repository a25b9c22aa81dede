// Definitions of the classes declared in IBODemand.h, expanded from their tables.
#include "classes/IBODemand.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOForecastConsumption, BO)
QS_DEFINE_CLASS(BOHistoricalDemandTransaction, BOBaseTransaction)
QS_DEFINE_CLASS(BODemandTransaction, BOTransaction)
QS_DEFINE_CLASS(BODemandOrderTransaction, BODemandTransaction)
QS_DEFINE_CLASS(BOSOStepDemandTransaction, BODemandTransaction)
