#include "tarvandcore/RKDouble.h"

// Constant-initialised: valid before any dynamic initialiser of any module runs.
constinit double RKDouble::thePrecision = 1e-6;
constinit bool RKDouble::zeroValueOnAssign = true;
