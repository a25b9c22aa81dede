// What the forecast scenarios cannot say: consumptions that exceed the original quantity by less than
// the precision, the rollback of what the consumption rules write, and a consumption moved by a rule
// between two deliveries of one pass.
#include <gtest/gtest.h>

#include "admin/BOParameter.h"
#include "classes/BODemandOrder.h"
#include "orders/propagation_fixture.h"

namespace {

// What the rule of the move test does when a historical demand's dependent flag is delivered.
BOForecastConsumption* g_moved = nullptr;
BOForecast* g_movedTo = nullptr;
void MoveConsumption(DBLObj_Traps_set* msg) {
  msg->PassOn();
  if (g_moved) g_moved->SetForecastP(msg->trnP, g_movedTo);
}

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

// Two consumptions of one forecast change quantity and, between their deliveries in the same pass, a
// rule moves a third consumption to another forecast. The second delivery must see the forecast
// without the moved consumption, as a recalculation at every delivery would.
TEST_F(ForecastRulesTest, AConsumptionMovedBetweenTwoDeliveriesIsNotCountedAnyMore) {
  BOHistoricalDemandTransaction* third = History(u"H3");
  BOForecast* other = BOForecast::AddForecast(trn_, BOParameter::GetPlannerStartDate(trn_) + 400 * 86400,
                                              RKDouble(100.0), RKDouble(100.0), RKString(), item);
  BOForecastConsumption* c1 = BOForecastConsumption::AddForecastConsumption(trn_, RKDouble(10.0), forecast, nullptr, first);
  BOForecastConsumption* c2 = BOForecastConsumption::AddForecastConsumption(trn_, RKDouble(5.0), forecast, nullptr, second);
  BOForecastConsumption* c3 = BOForecastConsumption::AddForecastConsumption(trn_, RKDouble(20.0), forecast, nullptr, third);
  CommitAndBegin();
  ASSERT_EQ(Quantity(), 65.0);

  meta_->GetLObjMethod(DBLObj_MTMethod::SET)
      ->AddTrap(RKString(u"test::MoveConsumption"), &MoveConsumption, meta_->GetPhaseMethod(PHASE_FIRE_TRIGGERS),
                qs_MetaInfo_.BOHistoricalDemandTransactionP, qsBOHistoricalDemandTransaction_MetaInfo_.dependent);
  g_moved = c3;
  g_movedTo = other;
  // Delivered in this order: c1's quantity, the move, c2's quantity.
  c1->SetQuantity(trn_, RKDouble(15.0));
  first->SetDependent(trn_, true);
  c2->SetQuantity(trn_, RKDouble(6.0));
  CommitAndBegin();
  g_moved = nullptr;
  EXPECT_EQ(Quantity(), 79.0);  // 100 - 15 - 6
}

}  // namespace
