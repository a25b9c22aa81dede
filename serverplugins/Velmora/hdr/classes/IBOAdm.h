#pragma once
// Access rights, system parameters and their overrides, users. Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesAdm.h"
#include "admin/BOParameter.h"

QS_PLAIN_CLASS(BOAccessRight, BO)
QS_PLAIN_CLASS(BOParameterValueOverride, BO)
QS_PLAIN_CLASS(BOParameterValueOverrideInt, BOParameterValueOverride)
QS_PLAIN_CLASS(BOParameterValueOverrideLong, BOParameterValueOverride)
QS_PLAIN_CLASS(BOUser, SYSUser)
