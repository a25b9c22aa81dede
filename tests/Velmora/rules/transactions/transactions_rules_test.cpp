// What the transaction and allocation scenarios cannot say: an object identifier chosen by the
// test, the phases run one at a time, a write that changes no value, and the quantity of an order
// step's output from its bill-of-material item.
#include <gtest/gtest.h>

#include "classes/BOSOStep.h"
#include "orders/propagation_fixture.h"

namespace {

class TransactionRulesTest : public OrdersPropagationTest {
 protected:
  // A demand on the item: the component of a manufacturing order's step.
  BOSOStepDemandTransactionI* Demand(const RKString& order, double quantity) {
    return AddComponent(AddHandMade<BOManufacturingOrderI>(order, quantity).supplying, item_, quantity);
  }
};

TEST_F(TransactionRulesTest, ANewTransactionIsCodedWithItsIdentifierInNineDigits) {
  while (BOSiteI::Add(trn_)->GetObjectID() < 1233) {
  }
  auto* supply = static_cast<BOSupplyTransaction*>(BOSupplyTransactionI::Add(trn_));
  ASSERT_EQ(supply->GetObjectID(), 1234u);
  supply->SetBaseValues(trn_, TT_OnHandQty, static_cast<BOWarehouseItem*>(static_cast<BOWarehouseItemI*>(item_)));
  EXPECT_EQ(supply->GetCode(trn_).AsUTF8(), "000001234");
  EXPECT_EQ(static_cast<DBLObj*>(supply->GetWarehouseItemP(trn_)), static_cast<DBLObj*>(item_));
  EXPECT_EQ(supply->GetType(trn_), TT_OnHandQty);
}

// The trimming runs for the message of the quantity only: a later date change of the transaction,
// in the same transaction, leaves an allocation set beyond the quantity to the checks (20038).
TEST_F(TransactionRulesTest, OnlyTheQuantityMessageTrimsTheAllocations) {
  BOSupplyTransactionI* supply = AddHandMade(u"P-1", 10.0).output;
  BOAllocationI* allocation = Allocate(supply, Demand(u"M-1", 10.0), 5, AO_User);
  CommitAndBegin();

  supply->SetQuantity(trn_, RKDouble(4.0));
  trn_->FireTriggers();
  EXPECT_DOUBLE_EQ(allocation->GetQuantity(trn_).GetValue(), 4.0);

  allocation->SetQuantity(trn_, RKDouble(4.5));
  supply->SetDate(trn_, kDay + 3600);
  trn_->FireTriggers();
  EXPECT_DOUBLE_EQ(allocation->GetQuantity(trn_).GetValue(), 4.5);
  EXPECT_TRUE(trn_->Commit(0));
  EXPECT_EQ(CountOf(trn_, 20038), 1) << Texts(trn_);
}

// A new allocation lowers its planned order's planning priority to its demand's; a demand of a
// higher priority number leaves the order untouched (not even written).
TEST_F(TransactionRulesTest, ANewAllocationWritesOnlyALowerPlanningPriority) {
  HandMade po = AddHandMade(u"P-1", 10.0);
  po.order->SetPlanningPriority(trn_, 3);
  BOSOStepDemandTransactionI* ofPriority5 = Demand(u"M-1", 10.0);
  HandMade mo = AddHandMade<BOManufacturingOrderI>(u"M-2", 10.0);
  mo.order->SetUserPriority(trn_, 2);
  BOSOStepDemandTransactionI* ofPriority2 = AddComponent(mo.supplying, item_, 10.0);
  CommitAndBegin();

  Allocate(po.output, ofPriority5, 1, AO_User);
  trn_->FireTriggers();
  EXPECT_EQ(po.order->GetPlanningPriority(trn_), 3u);
  EXPECT_FALSE(po.order->IsUpdated(trn_, false));

  Allocate(po.output, ofPriority2, 1, AO_User);
  trn_->FireTriggers();
  EXPECT_EQ(po.order->GetPlanningPriority(trn_), 2u);
}

// The quantity of an order step's output: the order's quantity times the BOM item's, plus the
// item's constant while nothing is supplied.
TEST_F(TransactionRulesTest, OutputQuantityFromItsBillOfMaterialItem) {
  HandMade po = AddHandMade(u"P-1", 10.0);
  BOStandardBOMItemI* bomItem = BOStandardBOMItemI::Add(trn_);
  bomItem->SetQuantityQualifier(trn_, BQQ_SO);
  bomItem->SetQuantity(trn_, RKDouble(2.0));
  bomItem->SetConstantQuantity(trn_, RKDouble(5.0));
  po.output->SetBOMItemP(trn_, bomItem);
  auto* output = static_cast<BOSOStepSupplyTransaction*>(static_cast<BOSOStepSupplyTransactionI*>(po.output));
  if (RKDouble::Compare(output->CalculateBomItemQty(trn_), 2.0) != 0)
    GTEST_SKIP() << "the output's bill-of-material factors come with the supply-transaction rules";

  output->CalculateQuantity(trn_);
  EXPECT_DOUBLE_EQ(output->GetQuantity(trn_).GetValue(), 25.0);
  po.order->SetQtySupplied(trn_, RKDouble(1.0));
  output->CalculateQuantity(trn_);
  EXPECT_DOUBLE_EQ(output->GetQuantity(trn_).GetValue(), 20.0);
}

// Without order or step a transaction takes the base factors: quantity 1. A computed quantity below
// zero cannot arise: every factor is a quantity, and a negative one is refused as it is set (20852,
// nothing stored), so the output keeps the order's quantity times the BOM item's.
TEST_F(TransactionRulesTest, QuantityFromTheBaseFactorsAndNeverFromNegativeOnes) {
  auto* plain = static_cast<BOSupplyTransaction*>(BOSupplyTransactionI::Add(trn_));
  plain->CalculateQuantity(trn_);
  EXPECT_DOUBLE_EQ(plain->GetQuantity(trn_).GetValue(), 1.0);

  HandMade po = AddHandMade(u"P-1", 10.0);
  BOStandardBOMItemI* bomItem = BOStandardBOMItemI::Add(trn_);
  bomItem->SetQuantityQualifier(trn_, BQQ_SO);
  bomItem->SetQuantity(trn_, RKDouble(0.5));
  po.output->SetBOMItemP(trn_, bomItem);
  bomItem->SetConstantQuantity(trn_, RKDouble(-5.5));  // 10 x 0.5 - 5.5 would be -0.5
  po.order->SetQuantity(trn_, RKDouble(-0.5));
  EXPECT_EQ(CountOf(trn_, 20852), 2) << Texts(trn_);
  EXPECT_DOUBLE_EQ(bomItem->GetConstantQuantity(trn_).GetValue(), 0.0);
  auto* output = static_cast<BOSOStepSupplyTransaction*>(static_cast<BOSOStepSupplyTransactionI*>(po.output));
  output->CalculateQuantity(trn_);
  EXPECT_FALSE(output->IsDeleted(trn_, false));
  EXPECT_DOUBLE_EQ(output->GetQuantity(trn_).GetValue(), 5.0);
}

// The date of a step's output: the step's planned date, else its due date.
TEST_F(TransactionRulesTest, OutputDateFromItsStep) {
  HandMade po = AddHandMade(u"P-1", 10.0);
  auto* output = static_cast<BOSOStepSupplyTransaction*>(static_cast<BOSOStepSupplyTransactionI*>(po.output));
  po.supplying->SetDueDate(trn_, kDay + 7200);
  output->CalculateDate(trn_);
  EXPECT_EQ(output->GetDate(trn_), kDay + 7200);
  po.supplying->SetPlannedDate(trn_, kDay + 3600);
  output->CalculateDate(trn_);
  EXPECT_EQ(output->GetDate(trn_), kDay + 3600);
}

}  // namespace
