// Definitions of the classes declared in IBOSupply.h, expanded from their tables.
#include "classes/IBOSupply.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOAllocation, BO)
QS_DEFINE_CLASS(BOBaseTransaction, BO)
QS_DEFINE_CLASS(BOTransaction, BOBaseTransaction)
QS_DEFINE_CLASS(BOSupplyTransaction, BOTransaction)
QS_DEFINE_CLASS(BOSOStepSupplyTransaction, BOSupplyTransaction)
QS_DEFINE_CLASS(BOSupplyOrderTransaction, BOSupplyTransaction)
