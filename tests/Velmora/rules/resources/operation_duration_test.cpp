// What the duration of a potential resource does beyond the scenarios: quantities that the console
// cannot type (not a number, infinite) still give a duration within [1, 2147483647].
#include <limits>

#include "BRRulesFixture.h"
#include "classes/qsInterfaces.h"
#include "rules/BRSupplyNetwork.h"

namespace {

class OperationDurationTest : public BRRulesTest {
 protected:
  // A potential resource taking an hour for 10 units, with 10 minutes of setup, on a rated operation.
  BOPotentialResource* AddPotentialResource() {
    BOSiteI* site = AddSite(u"S1");
    auto* process = BOManufacturingProcess::AddManufacturingProcess(trn_, RKString(u"MAKE"),
                                                                    static_cast<BOSite*>(site), nullptr, false);
    BOStandardOperation* operation =
        BOStandardOperation::AddStandardMOperation(trn_, RKString(u"10"), process, ODQ_Rated, 1.0, 0.0, 0, 1.0, 0.0);
    return BOPotentialResource::AddPotentialResource(trn_, 10.0, 3600, 600, operation, nullptr, true);
  }
};

TEST_F(OperationDurationTest, AQuantityThatIsNoFiniteNumberGivesABoundedDuration) {
  BOPotentialResource* potential = AddPotentialResource();
  ASSERT_NE(potential, nullptr);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const struct {
    double quantity;
    long seconds;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), BO_INVALID_DURATION},
      {kInfinity, BO_INVALID_DURATION},
      {-kInfinity, 1},
      {std::numeric_limits<double>::max(), BO_INVALID_DURATION},
      {25.0, 9600},
  };
  for (const auto& c : cases)
    EXPECT_EQ(potential->CalculateDuration(trn_, RKDouble(c.quantity)), c.seconds) << c.quantity;
}

}  // namespace
