// Definitions of the classes declared in IBOVX.h, expanded from their tables.
#include "classes/IBOVX.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOVXCTP, BO)
QS_DEFINE_CLASS(BOVXCTPSelected, BO)
