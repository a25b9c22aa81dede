// The validity rules of the domain types at and around each boundary, as plain functions.
#include "types/qsTypeChecks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Runs tables of boundary values through the qsTypeCheck predicates and compares each answer with
// the expected one. The checks are EXPECTs, so one wrong row does not hide the others, and the
// streamed value tells which row failed.
struct DoubleCase {
  double value;
  bool valid;
};

TEST(qsTypeChecks, NonNegativeDoublesRefuseFromMinusThePrecision)
{
  for (double precision : {1e-6, 0.5, 1.0}) {
    // The rows depend on the precision, hence a new table per pass. The limit itself is refused:
    // with 0.5, -0.5 fails but -0.25 passes. NaN must fail too, which a test like value >
    // -precision gives, while negating value <= -precision would accept it.
    const DoubleCase cases[] = {
        {-precision, false},
        {-precision * 1.5, false},
        {-1.0, false},
        {-std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {-precision / 2, true},
        {-0.0, true},
        {0.0, true},
        {precision / 2, true},
        {250.0, true},  // no upper bound: a percent of 250 passes
        {1.7e308, true},
    };
    for (const auto& c : cases)
      EXPECT_EQ(qsTypeCheck::IsNotNegative(c.value, precision), c.valid)
          << "value " << c.value << " precision " << precision;
  }
}

TEST(qsTypeChecks, DurationsRefuseBelowZeroExactly)
{
  // Integers get no tolerance: -1 is already refused.
  const struct {
    std::int32_t value;
    bool valid;
  } cases[] = {{std::numeric_limits<std::int32_t>::min(), false}, {-1, false}, {0, true}, {1, true},
               {std::numeric_limits<std::int32_t>::max(), true}};
  for (const auto& c : cases) EXPECT_EQ(qsTypeCheck::IsNotNegative(c.value), c.valid) << c.value;
}

TEST(qsTypeChecks, PrioritiesAreOneToNine)
{
  // The precision must not widen the range. At 1.0, a comparison with that tolerance could take 0
  // for 1 or 10 for 9.
  for (double precision : {1e-6, 0.5, 1.0}) {
    for (std::uint32_t p : {0u, 10u, 11u, 100u, std::numeric_limits<std::uint32_t>::max()})
      EXPECT_FALSE(qsTypeCheck::IsValidPriority(p, precision)) << p << " precision " << precision;
    for (std::uint32_t p = 1; p <= 9; ++p)
      EXPECT_TRUE(qsTypeCheck::IsValidPriority(p, precision)) << p << " precision " << precision;
  }
}

TEST(qsTypeChecks, CodesRefuseWildcardsAnywhere)
{
  // The empty code is valid. The embedded NUL row passes its length of 3, since building from the
  // pointer alone would stop at "A" and lose the wildcard.
  const struct {
    std::u16string code;
    bool valid;
  } cases[] = {
      {u"", true},          {u"A-1/2 B", true}, {u"\u00e9t\u00e9", true}, {u"*AB", false},
      {u"A*B", false},      {u"AB*", false},     {u"?AB", false},           {u"A?B", false},
      {u"AB?", false},      {u"*", false},       {u"?", false},
      {std::u16string(u"A\0?", 3), false},  // the whole text counts, past an embedded NUL too
  };
  for (const auto& c : cases)
    EXPECT_EQ(qsTypeCheck::IsValidCode(c.code), c.valid) << std::string(c.code.begin(), c.code.end());
}

}  // namespace
