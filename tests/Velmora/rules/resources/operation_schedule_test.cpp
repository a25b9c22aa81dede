// Scheduling an operation on its default potential resource: the duration is split at the fraction
// (the first part before the start, the rest after it), placed on the resource, or backward from the
// end without resource; a duration that cannot be given throws the date exception, dates untouched.
#include "BRRulesFixture.h"
#include "classes/qsInterfaces.h"
#include "rules/BRSupplyNetwork.h"

namespace {

class OperationScheduleTest : public BRRulesTest {
 protected:
  // A fixed operation whose default potential resource takes `seconds`, on `resource` or none.
  BOOperation* AddOperation(long seconds, BOResource* resource) {
    auto* site = static_cast<BOSite*>(AddSite(u"S1"));
    auto* process = BOManufacturingProcess::AddManufacturingProcess(trn_, RKString(u"MAKE"), site, nullptr, false);
    BOStandardOperation* operation =
        BOStandardOperation::AddStandardMOperation(trn_, RKString(u"10"), process, ODQ_Fix, 1.0, 0.0, 0, 1.0, 0.0);
    BOPotentialResource::AddPotentialResource(trn_, 0.0, seconds, 0, operation, resource, true);
    return operation;
  }
  BOResource* AddResource() {
    return BOProductionResource::AddProductionResource(trn_, RKString(u"PRESS"), RKString(), 0, 0.0, 1, nullptr,
                                                       nullptr, static_cast<BOSite*>(AddSite(u"S2")));
  }
};

constexpr std::int64_t kT = 1000000;

TEST_F(OperationScheduleTest, TheDurationIsSplitAtTheFraction) {
  const struct {
    bool onResource;
    double fraction;
    std::int64_t end;  // given; the maximum date when 0
    std::int64_t placedStart, placedEnd;
  } cases[] = {
      // 3600 before the start, 3601 after it.
      {true, 0.5, 0, kT - 3600, kT + 3601},
      {true, 0.0, 0, kT, kT + 7201},
      {true, 1.0, 0, kT - 7201, kT},
      // Without resource, from start = end = T: the whole duration before T.
      {false, 0.5, kT, kT - 7201, kT},
  };
  for (const auto& c : cases) {
    BOOperation* operation = AddOperation(7201, c.onResource ? AddResource() : nullptr);
    RKDateTime start(kT);
    RKDateTime end = c.end ? RKDateTime(c.end) : RKDateTime::maximum;
    operation->Schedule(trn_, nullptr, start, end, RKDouble(1.0), RKDouble(c.fraction));
    EXPECT_EQ(start, RKDateTime(c.placedStart)) << c.onResource << " " << c.fraction;
    EXPECT_EQ(end, RKDateTime(c.placedEnd)) << c.onResource << " " << c.fraction;
    trn_->Rollback(true);
    trn_ = Begin();
  }
}

TEST_F(OperationScheduleTest, ADurationThatCannotBeGivenThrowsAndLeavesTheDates) {
  BOOperation* operation = AddOperation(BO_INVALID_DURATION, AddResource());
  RKDateTime start(kT);
  RKDateTime end(kT);
  EXPECT_THROW(operation->Schedule(trn_, nullptr, start, end, RKDouble(1.0), RKDouble(0.5)), RKDateException);
  EXPECT_EQ(start, RKDateTime(kT));
  EXPECT_EQ(end, RKDateTime(kT));
}

}  // namespace
