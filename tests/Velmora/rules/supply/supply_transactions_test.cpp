// What the supply-transaction and capacity-use scenarios cannot show: computed indexes, the BOM
// item's factors, the creators' codes, the players of an overlap error, and the deletes that take
// capacity uses along.
#include <gtest/gtest.h>

#include <cstdio>

#include "classes/BOSOStep.h"
#include "orders/propagation_fixture.h"

namespace {

class SupplyTransactionsTest : public OrdersPropagationTest {
 protected:
  DBVector Entries(DBLObj* owner, MTIndexI* index) {
    DBVector entries;
    DBIndex::GetEntries(trn_, owner, index, entries);
    return entries;
  }
  // The errors of the transaction of one number.
  std::vector<DBError*> ErrorsNumbered(std::int32_t number) {
    std::vector<DBError*> found;
    for (const RKSmartPtr<RKErrorI>& error : trn_->GetErrorsUnlocked())
      if (error->GetNumber() == number) found.push_back(static_cast<DBError*>(error.GetPtr()));
    return found;
  }
};

TEST_F(SupplyTransactionsTest, ADemandAllocatedTwiceIsListedTwice) {
  HandMade made = AddHandMade(u"M");
  BOSOStepDemandTransactionI* need = AddComponent(AddStep(made.order, u"10"), item_, 6.0);
  Allocate(made.output, need, 4.0, AO_User);
  BOAllocationI* temporary = Allocate(made.output, need, 2.0, AO_User);
  temporary->SetType(trn_, AT_Temporary);
  const DBVector demands = Entries(made.output, qsBOSupplyTransaction_MetaInfoP->demandTransactionPV);
  EXPECT_EQ(demands, (DBVector{need, need}));
  EXPECT_TRUE(Entries(made.output, qsBOSupplyTransaction_MetaInfoP->demandOrderPV).empty());  // no demand order
}

TEST_F(SupplyTransactionsTest, AnOutputTakesItsBOMItemsFactors) {
  HandMade made = AddHandMade(u"M");
  auto* output = static_cast<BOSOStepSupplyTransaction*>(static_cast<BOSOStepSupplyTransactionI*>(made.output));
  EXPECT_EQ(output->CalculateBomItemType(trn_), BQQ_SO);
  EXPECT_EQ(output->CalculateBomItemQty(trn_).GetValue(), 1.0);
  EXPECT_EQ(output->CalculateBomItemConstantQty(trn_).GetValue(), 0.0);
  BOSpecializedBOMItemI* item = BOSpecializedBOMItemI::Add(trn_);
  item->SetQuantityQualifier(trn_, BQQ_SOStep);
  item->SetQuantity(trn_, RKDouble(2.0));
  item->SetConstantQuantity(trn_, RKDouble(5.0));
  output->SetBOMItemP(trn_, item);
  EXPECT_EQ(output->CalculateBomItemType(trn_), BQQ_SOStep);
  EXPECT_EQ(output->CalculateBomItemQty(trn_).GetValue(), 2.0);
  EXPECT_EQ(output->CalculateBomItemConstantQty(trn_).GetValue(), 5.0);
}

// The creators write the code (the object identifier in nine digits), the warehouse item and the
// type, then the links; an output given neither item nor BOM item supplies its order's item.
TEST_F(SupplyTransactionsTest, TheCreatorsFillTheirTransactions) {
  HandMade made = AddHandMade(u"M");
  auto* step = static_cast<BOSOStep*>(static_cast<BOSOStepI*>(made.supplying));
  BOSOStepSupplyTransaction* output =
      BOSOStepSupplyTransaction::AddSOStepSupplyTransaction(trn_, TT_ToProduce, nullptr, nullptr, step);
  ASSERT_NE(output, nullptr);
  char code[16];
  std::snprintf(code, sizeof code, "%09u", static_cast<unsigned>(output->GetObjectID()));
  EXPECT_EQ(output->GetCode(trn_), RKString(code));
  EXPECT_EQ(static_cast<DBLObj*>(output->GetWarehouseItemP(trn_)), static_cast<DBLObj*>(item_));
  EXPECT_EQ(output->GetType(trn_), TT_ToProduce);
  EXPECT_EQ(static_cast<DBLObj*>(output->GetSOStepP(trn_)), static_cast<DBLObj*>(step));
  EXPECT_EQ(output->GetBOMItemP(trn_), nullptr);
  BOSOStepSupplyTransaction* byProduct = BOSOStepSupplyTransaction::AddSOStepSupplyTransaction(
      trn_, TT_ToProduce, static_cast<BOWarehouseItem*>(component_), nullptr, step);
  EXPECT_EQ(static_cast<DBLObj*>(byProduct->GetWarehouseItemP(trn_)), static_cast<DBLObj*>(component_));
  EXPECT_TRUE(byProduct->IsByProduct(trn_));

  BOWarehouseSupplyOrderI* increase = AddOrder<BOWarehouseSupplyOrderI>(u"W");
  auto* order = static_cast<BOWarehouseSupplyOrder*>(increase);
  BOSupplyOrderTransaction* receipt = BOSupplyOrderTransaction::AddSupplyOrderTransaction(trn_, TT_ToIncrease, order);
  ASSERT_NE(receipt, nullptr);
  EXPECT_EQ(static_cast<DBLObj*>(receipt->GetWarehouseItemP(trn_)), static_cast<DBLObj*>(item_));
  EXPECT_EQ(static_cast<DBLObj*>(receipt->GetWarehouseSupplyOrderP(trn_)), static_cast<DBLObj*>(order));
  EXPECT_EQ(static_cast<DBLObj*>(receipt->GetSupplyOrderP(trn_)), static_cast<DBLObj*>(order));
}

// Error 20628 is raised on the other slice and names it as its player; each slice carries it once.
TEST_F(SupplyTransactionsTest, AnOverlapIsReportedOnTheOtherSliceOnce) {
  HandMade made = AddHandMade(u"M");
  BOOperationStepI* step = AddStep<BOOperationStepI>(made.order, u"10");
  Link(step, made.supplying);
  auto* assignment = static_cast<BOResourceAssignment*>(BOResourceAssignmentI::Add(trn_));
  assignment->SetOperationStepP(trn_, step);
  BOCapacityUsed* first = BOCapacityUsed::AddCapacityUsed(trn_, kDay, kDay + 3600, assignment);
  BOCapacityUsed* second = BOCapacityUsed::AddCapacityUsed(trn_, kDay + 1800, kDay + 7200, assignment);
  EXPECT_TRUE(trn_->Commit(0));
  const std::vector<DBError*> overlaps = ErrorsNumbered(20628);
  ASSERT_EQ(overlaps.size(), 2u);  // each slice overlaps the other
  for (DBError* error : overlaps) {
    EXPECT_EQ(error->GetPlayers(), std::vector<DBLObj*>{error->GetOwnerP()});
    EXPECT_EQ(error->GetParams().size(), 5u);
  }
  EXPECT_NE(overlaps[0]->GetOwnerP(), overlaps[1]->GetOwnerP());
  for (DBLObj* slice : {static_cast<DBLObj*>(first), static_cast<DBLObj*>(second)})
    EXPECT_TRUE(overlaps[0]->GetOwnerP() == slice || overlaps[1]->GetOwnerP() == slice);
}

// An operation step deleted, or its planned dates reset, deletes its finite assignment with the
// assignment's capacity uses first: none is left without assignment, and the commit goes through.
TEST_F(SupplyTransactionsTest, AFiniteAssignmentGoesWithItsCapacityUses) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "planned dates reset" : "step deleted");
    HandMade made = AddHandMade(reset ? u"R" : u"D");
    BOOperationStepI* step = AddStep<BOOperationStepI>(made.order, u"10");
    Link(step, made.supplying);
    BOProductionResourceI* press = BOProductionResourceI::Add(trn_);
    press->SetCode(trn_, RKString(reset ? u"PRESS-R" : u"PRESS-D"));
    press->SetSiteP(trn_, site_);
    auto* assignment = static_cast<BOResourceAssignment*>(BOResourceAssignmentI::Add(trn_));
    assignment->SetType(trn_, CT_Finite);
    assignment->SetOperationStepP(trn_, step);
    assignment->SetResourceP(trn_, press);
    BOCapacityUsed* first = BOCapacityUsed::AddCapacityUsed(trn_, kDay, kDay + 3600, assignment);
    BOCapacityUsed* second = BOCapacityUsed::AddCapacityUsed(trn_, kDay + 3600, kDay + 7200, assignment);
    CommitAndBegin();
    auto* business = static_cast<BOOperationStep*>(step);
    if (reset)
      business->ResetPlannedDate(trn_);
    else
      business->DeleteNow(trn_);
    for (DBLObj* obj : {static_cast<DBLObj*>(assignment), static_cast<DBLObj*>(first), static_cast<DBLObj*>(second)})
      EXPECT_TRUE(obj->IsDeleted(trn_, false));
    CommitAndBegin();
  }
}

}  // namespace
