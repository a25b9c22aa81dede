// Definitions of the classes declared in IBOSupply.h, expanded from their tables.
#include "classes/IBOSupply.h"

#include "qsClassDefine.h"

