// Definitions of the classes declared in IBOCapacity.h, expanded from their tables.
#include "classes/IBOCapacity.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOCapacity, BO)
QS_DEFINE_CLASS(BOCapacityCategory, BO)
QS_DEFINE_CLASS(BOCapacityProfile, BO)
QS_DEFINE_CLASS(BOCapacityUOM, BO)
QS_DEFINE_CLASS(BOCapacityUOMConversion, BO)
QS_DEFINE_CLASS(BOTransportMode, BO)
QS_DEFINE_CLASS(BOCapacityResource, BOResource)
QS_DEFINE_CLASS(BOStorageResource, BOCapacityResource)
QS_DEFINE_CLASS(BOTransportResource, BOCapacityResource)
