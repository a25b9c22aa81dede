// Definitions of the classes declared in IBOAdm.h, expanded from their tables.
#include "classes/IBOAdm.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOAccessRight, BO)
QS_DEFINE_CLASS(BOUser, SYSUser)
