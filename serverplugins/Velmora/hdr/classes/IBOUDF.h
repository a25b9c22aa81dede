#pragma once
// User-defined fields and their values. Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesUDF.h"

QS_PLAIN_CLASS(BOUDF, BO)
QS_PLAIN_CLASS(BOUDFValue, BO)
