#include "tarvandcore/RKDouble.h"

#include <gtest/gtest.h>

namespace {

// Initialised during static initialisation, as the module's quantity constants are.
const RKDouble kMaxQuantity = 1.7e308;
const RKDouble kTiny = 1e-9;

// Restores the library's settings after a test changed them.
class RKDoubleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RKDouble::thePrecision = 1e-6;
    RKDouble::zeroValueOnAssign = true;
  }
};

TEST_F(RKDoubleTest, SettingsHoldDuringStaticInitialisation) {
  EXPECT_EQ(static_cast<double>(kMaxQuantity), 1.7e308);
  EXPECT_EQ(static_cast<double>(kTiny), 0.0);
  const RKDouble invalid = kMaxQuantity;
  EXPECT_TRUE(invalid == kMaxQuantity);
}

TEST_F(RKDoubleTest, ZeroOnAssignAppliesToResults) {
  RKDouble q = 5e-7;
  EXPECT_EQ(q.GetValue(), 0.0);
  q = 1.0;
  q -= 0.9999995;  // a difference below the precision
  EXPECT_EQ(q.GetValue(), 0.0);
  const RKDouble a = 0.001;
  EXPECT_EQ((a * 0.0001).GetValue(), 0.0);     // product below the precision
  EXPECT_EQ((a - 0.0009999999).GetValue(), 0.0);  // sum below the precision
  EXPECT_EQ((a + 1).GetValue(), 1.001);
  RKDouble::zeroValueOnAssign = false;
  q = 5e-7;
  EXPECT_EQ(q.GetValue(), 5e-7);
  EXPECT_TRUE(q.IsZero());  // comparisons still use the precision
}

TEST_F(RKDoubleTest, ComparisonsUnderThePrecision) {
  struct Case {
    double a, b;
    int expected;
  };
  const Case cases[] = {
      {1.0, 1.0 + 5e-7, 0}, {1.0, 1.0 + 1.5e-6, -1}, {1.0 + 2e-6, 1.0, 1}, {-3.0, -3.0000001, 0}, {0, 1e-6, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    RKDouble::zeroValueOnAssign = false;
    const RKDouble a = c.a;
    EXPECT_EQ(a == c.b, c.expected == 0);
    EXPECT_EQ(a != c.b, c.expected != 0);
    EXPECT_EQ(a < c.b, c.expected < 0);
    EXPECT_EQ(a <= c.b, c.expected <= 0);
    EXPECT_EQ(a > c.b, c.expected > 0);
    EXPECT_EQ(a >= c.b, c.expected >= 0);
    EXPECT_EQ(c.b == a, c.expected == 0);
  }
  RKDouble::zeroValueOnAssign = false;
  EXPECT_TRUE(RKDouble(1e-6).IsPositive());
  EXPECT_FALSE(RKDouble(9e-7).IsPositive());
  EXPECT_TRUE(RKDouble(-1e-6).IsNegative());
  EXPECT_TRUE(RKDouble(-9e-7).IsZero());
  RKDouble::thePrecision = 0.5;
  EXPECT_TRUE(RKDouble(1.0) == 1.4);
  EXPECT_TRUE(RKDouble(0.4).IsZero());
  // Mixed with ints on either side.
  EXPECT_TRUE(0 < RKDouble(1.0));
  EXPECT_TRUE(RKDouble(2.0) == 2);
}

}  // namespace
