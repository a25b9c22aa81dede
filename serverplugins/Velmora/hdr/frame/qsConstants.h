#pragma once
// Quantity constants. Each compiled unit that includes this header has its own copy, initialised
// during module load in this order (BO_INVALID_QUANTITY from BO_MAX_QUANTITY), through RKDouble's
// assignment rule, which leaves 1.7e308 unchanged.
#include "tarvandcore/RKDouble.h"

// The largest quantity: no limit.
const RKDouble BO_MAX_QUANTITY(1.7e308);
// A quantity that is not set; compare a stored quantity with it under RKDouble's precision.
const RKDouble BO_INVALID_QUANTITY(BO_MAX_QUANTITY);
