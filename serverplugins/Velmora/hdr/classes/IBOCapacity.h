#pragma once
// Capacities, capacity profiles, units and capacity resources: interface and business classes.
#include "classes/IBOResource.h"
#include "classes/tables/qsTablesCapacity.h"

QS_PLAIN_CLASS(BOCapacity, BO)
QS_PLAIN_CLASS(BOCapacityCategory, BO)
QS_PLAIN_CLASS(BOCapacityProfile, BO)
QS_PLAIN_CLASS(BOCapacityUOM, BO)
QS_PLAIN_CLASS(BOCapacityUOMConversion, BO)
QS_PLAIN_CLASS(BOTransportMode, BO)
QS_PLAIN_CLASS(BOCapacityResource, BOResource)
QS_PLAIN_CLASS(BOStorageResource, BOCapacityResource)
QS_PLAIN_CLASS(BOTransportResource, BOCapacityResource)
