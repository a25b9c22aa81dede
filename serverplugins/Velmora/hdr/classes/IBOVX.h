#pragma once
// The capable-to-promise selections (transient). Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesSelection.h"

QS_PLAIN_CLASS(BOVXCTP, BO)
QS_PLAIN_CLASS(BOVXCTPSelected, BO)
