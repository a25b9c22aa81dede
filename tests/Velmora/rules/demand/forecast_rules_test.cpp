// What the forecast scenarios cannot say: consumptions that exceed the original quantity by less than
// the precision, and the rollback of what the consumption rules write.
#include <gtest/gtest.h>

#include "admin/BOParameter.h"
#include "classes/BODemandOrder.h"
#include "orders/propagation_fixture.h"

namespace {

class ForecastRulesTest : public OrdersPropagationTest {
 protected:
  // A forecast due a year after the planner start (beyond the fence), and two historical demands.
  void SetUp() override {
    OrdersPropagationTest::SetUp();
    item = static_cast<BOWarehouseItem*>(static_cast<BOWarehouseItemI*>(item_));
    forecast = BOForecast::AddForecast(trn_, BOParameter::GetPlannerStartDate(trn_) + 365 * 86400, RKDouble(100.0),
                                       RKDouble(100.0), RKString(), item);
    first = History(u"H1");
    second = History(u"H2");
    CommitAndBegin();
  }
  BOHistoricalDemandTransaction* History(const char16_t* code) {
    return BOHistoricalDemandTransaction::AddHistoricalDemandTransaction(trn_, item, RKDouble(100.0), kDay, false,
                                                                         RKString(code));
  }
  double Quantity() { return forecast->GetQuantity(trn_).GetValue(); }

  BOWarehouseItem* item = nullptr;
  BOForecast* forecast = nullptr;
  BOHistoricalDemandTransaction* first = nullptr;
  BOHistoricalDemandTransaction* second = nullptr;
};

// 60 + 40.0000005 exceeds 100 by half the precision: no 20806, and the remainder reads 0.
TEST_F(ForecastRulesTest, ConsumedBeyondTheOriginalByLessThanThePrecisionLeavesZero) {
  BOForecastConsumption::AddForecastConsumption(trn_, RKDouble(60.0), forecast, nullptr, first);
  BOForecastConsumption::AddForecastConsumption(trn_, RKDouble(40.0 + RKDouble::thePrecision / 2), forecast, nullptr,
                                                second);
  CommitAndBegin();
  EXPECT_EQ(Quantity(), 0.0);
  EXPECT_EQ(forecast->GetSurplusQty(trn_).GetValue(), 0.0);
}

// The deletion's immediate recalculation and the pass's recalculation are undone with the rest.
TEST_F(ForecastRulesTest, ARollbackUndoesTheRecalculations) {
  BOForecastConsumption* consumed =
      BOForecastConsumption::AddForecastConsumption(trn_, RKDouble(30.0), forecast, nullptr, first);
  CommitAndBegin();
  ASSERT_EQ(Quantity(), 70.0);

  consumed->DeleteNow(trn_);
  EXPECT_EQ(Quantity(), 100.0);  // recalculated at once, without it
  BOForecastConsumption::AddForecastConsumption(trn_, RKDouble(45.0), forecast, nullptr, second);
  trn_->FireTriggers();
  EXPECT_EQ(Quantity(), 55.0);
  trn_->Rollback(true);

  trn_ = Begin();
  EXPECT_EQ(Quantity(), 70.0);
  EXPECT_FALSE(consumed->IsDeleted(trn_, false));
  EXPECT_EQ(trn_->GetIndexCount(forecast, qsBOForecast_MetaInfo_.forecastConsumptionPV), 1);
}

}  // namespace
