// Definitions of the classes declared in IBODemand.h, expanded from their tables.
#include "classes/IBODemand.h"

#include "qsClassDefine.h"

