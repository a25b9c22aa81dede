#pragma once
// The validity rules of the domain types, as plain functions over the stored value. The type
// classes (qsTypes.h) turn a refusal into an error with the number below.
#include <cstdint>
#include <string_view>

#include "VelmoraExport.h"

// Error numbers of the refusals, one per checked domain type.
enum qsTypeCheckError : std::int32_t {
  QS_ERR_INVALID_QUANTITY = 0x5174,  // 20852
  QS_ERR_INVALID_PERCENT = 0x5175,   // 20853
  QS_ERR_INVALID_PRICE = 0x5176,     // 20854
  QS_ERR_INVALID_DURATION = 0x5177,  // 20855
  QS_ERR_INVALID_CODE = 0x5178,      // 20856
  QS_ERR_INVALID_WEIGHT = 0x5179,    // 20857
  QS_ERR_INVALID_PRIORITY = 0x517A,  // 20858
};

namespace qsTypeCheck {

// Quantities, percents, prices and weights: refused when the value is at or below minus the
// precision; zero and tiny negative values (above minus the precision) pass; no upper bound.
VELMORA_API bool IsNotNegative(double value, double precision);

// Durations: refused below 0, exactly (no tolerance).
VELMORA_API bool IsNotNegative(std::int32_t duration);

// Priorities: valid when both value and 10 - value are at least the precision (1 to 9 for a
// precision in (0, 1]).
VELMORA_API bool IsValidPriority(std::uint32_t priority, double precision);

// Codes: refused when they contain '*' or '?' anywhere (the wildcards of code searches); the
// empty code passes. The length is limited elsewhere.
VELMORA_API bool IsValidCode(std::u16string_view code);

}  // namespace qsTypeCheck
