// The exported creators of the demand side, as another plug-in calls them through the interfaces: a
// customer order line is completed and generated at once, a plain demand is coded and filled.
#include <gtest/gtest.h>

#include "classes/BODemandOrder.h"
#include "orders/propagation_fixture.h"

namespace {

class DemandCreatorsTest : public OrdersPropagationTest {
 protected:
  void SetUp() override {
    OrdersPropagationTest::SetUp();
    customer = BOCustomerI::Add(trn_);
    customer->SetCode(trn_, RKString(u"C"));
    order = BOCustomerOrderI::AddCustomerOrder(RKSmartPtr<DBTransactionI>(trn_), RKString(u"CO1"), 1, customer, site_);
  }
  BOCustomerOrderLineI* Line(double quantity, double requested, std::uint32_t sequence) {
    return BOCustomerOrderLineI::AddCustomerOrderLine(RKSmartPtr<DBTransactionI>(trn_), kDay, RKDouble(quantity),
                                                      RKString(u"L"), kDay + 86400, RKDouble(requested), 2,
                                                      RKDouble(7.0), item_, order, sequence, customer);
  }

  BOCustomerI* customer = nullptr;
  BOCustomerOrderI* order = nullptr;
};

// Quantity 0, requested 5: the line and its demand transaction of 5. Without committed date under
// the default selection (1, the committed date), it is due on its requested date.
TEST_F(DemandCreatorsTest, ALineIsCompletedAndGeneratedAsItIsMade) {
  BOCustomerOrderLineI* line = Line(0.0, 5.0, 1);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetQuantity(trn_).GetValue(), 5.0);
  EXPECT_EQ(line->GetCommittedDate(trn_), kDay + 86400);
  EXPECT_EQ(line->GetDueDate(trn_), kDay + 86400);
  EXPECT_EQ(line->GetPriority(trn_), 2u);
  EXPECT_EQ(static_cast<DBLObj*>(line->GetCustomerOrderP(trn_)), static_cast<DBLObj*>(order));
  EXPECT_FALSE(line->GetCreationDate(trn_).IsMinimum());
  BODemandOrderTransactionI* demand = line->GetDemandOrderTransactionP(trn_);
  ASSERT_NE(demand, nullptr);
  EXPECT_EQ(demand->GetQuantity(trn_).GetValue(), 5.0);
  EXPECT_EQ(demand->GetType(trn_), TT_ToShipCO);
  CommitAndBegin();
  EXPECT_EQ(order->GetSynchronizeShipment(trn_), 1);
}

TEST_F(DemandCreatorsTest, APlainDemandIsCodedAndFilled) {
  BODemandTransactionI* demand = BODemandTransactionI::AddDemandTransaction(
      RKSmartPtr<DBTransactionI>(trn_), TT_ToIncreaseInventoryPlan, item_, RKDouble(3.0), kDay);
  ASSERT_NE(demand, nullptr);
  EXPECT_EQ(demand->GetCode(trn_), RKString::Format("%09d", demand->GetObjectID()));
  EXPECT_EQ(demand->GetQuantity(trn_).GetValue(), 3.0);
  EXPECT_EQ(demand->GetDate(trn_), kDay);
  EXPECT_EQ(demand->GetType(trn_), TT_ToIncreaseInventoryPlan);
  CommitAndBegin();
}

}  // namespace
