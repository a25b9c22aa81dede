// Definitions of the classes declared in IBOREQ.h, expanded from their tables.
#include "classes/IBOREQ.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOREQSelectionService, BO)
QS_DEFINE_CLASS(BOREQSelectionWarehouseItem, BO)
