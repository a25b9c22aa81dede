/*
 * Stateless predicates on plain values, which the IsValid methods turn into error numbers.
 */
#include "types/qsTypeChecks.h"

namespace qsTypeCheck {

bool IsNotNegative(double value, double precision)
{
  // With precision 0.001, -0.0005 passes and -0.001 does not.
  return -value < precision;
}

bool IsNotNegative(std::int32_t duration)
{
  return duration >= 0;
}

bool IsValidPriority(std::uint32_t priority, double precision)
{
  const double x = static_cast<double>(priority);  // exact for every 32-bit value
  // For a small precision such as 0.001, 1 to 9 pass.
  return x >= precision && 10.0 - x >= precision;
}

bool IsValidCode(std::u16string_view code)
{
  return code.find_first_of(u"*?") == std::u16string_view::npos;
}

}  // namespace qsTypeCheck
