// Definitions of the classes declared in IBOUDF.h, expanded from their tables.
#include "classes/IBOUDF.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOUDF, BO)
QS_DEFINE_CLASS(BOUDFValue, BO)
