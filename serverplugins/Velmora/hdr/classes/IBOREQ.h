#pragma once
// The selections of REQ service runs (transient). Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesSelection.h"

QS_PLAIN_CLASS(BOREQSelectionService, BO)
QS_PLAIN_CLASS(BOREQSelectionWarehouseItem, BO)
