#pragma once
// Access rights, system parameters and their overrides, users. Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesAdm.h"
#include "admin/BOParameter.h"
#include "admin/BOParameterOverride.h"

QS_PLAIN_CLASS(BOAccessRight, BO)
QS_PLAIN_CLASS(BOUser, SYSUser)
