// Deleting a planned order: its steps, their planning constraints, transactions and allocations go
// first, whichever way the order is deleted; a phantom sub-order is refused with 20931.
#include <functional>

#include "propagation_fixture.h"

namespace {

class PropagationDeleteTest : public OrdersPropagationTest {
 protected:
  // The order M: steps "10" -> "OUT", a planning constraint on each, a component of step "10" allocated
  // from another order's output, and M's output allocated to another order's component. What is
  // not M's stays.
  void Build() {
    mine_.clear();
    made_ = AddHandMade(u"M");
    BOBOMStepI* first = AddStep(made_.order, u"10");
    Link(first, made_.supplying);
    const RKString round = RKString::FromInt(++builds_);
    HandMade supplier = AddHandMade(RKString(u"SUPPLIER-") + round);
    HandMade customer = AddHandMade(RKString(u"CUSTOMER-") + round);
    BOSOStepDemandTransactionI* component = AddComponent(first, item_, 10.0);
    BOSOStepDemandTransactionI* customerComponent = AddComponent(customer.supplying, item_, 5.0);
    mine_.insert(mine_.end(), {made_.order, first, made_.supplying, made_.output, component,
                               Allocate(supplier.output, component, 10.0, AO_User),
                               Allocate(made_.output, customerComponent, 5.0, AO_User)});
    others_ = {supplier.order, supplier.output, customer.order, customerComponent};
    CommitAndBegin();
    // Constraints come once the steps are dated (a step's new due date after its planned start
    // clears them).
    for (BOSOStepI* step : {static_cast<BOSOStepI*>(first), static_cast<BOSOStepI*>(made_.supplying)}) {
      BOPlanningConstraintI* constraint = BOPlanningConstraintI::Add(trn_);
      constraint->SetSOStepP(trn_, step);
      constraint->SetConstraintP(trn_, component_);
      mine_.push_back(constraint);
    }
    CommitAndBegin();
  }
  HandMade made_{};
  int builds_ = 0;
  std::vector<DBLObj*> mine_;
  std::vector<DBLObj*> others_;
};

TEST_F(PropagationDeleteTest, AnOrderGoesWithEverythingThatDependsOnIt) {
  const struct {
    const char* what;
    std::function<void()> remove;
  } cases[] = {
      {"the database's delete", [&] { made_.order->Del(trn_); }},
      {"DeleteNow", [&] { EXPECT_TRUE(static_cast<BOSupplyOrderI*>(made_.order)->DeleteNow(trn_)); }},
      {"quantity 0, now",
       [&] {
         made_.order->SetQuantity(trn_, RKDouble(0.0));
         EXPECT_TRUE(static_cast<BOSupplyOrderI*>(made_.order)->CalculateQuantityNow(trn_));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Build();
    BRTrnTrigger<DBLObj>::Insert(trn_, BOOrderI::SkipPropagation, made_.order);
    c.remove();
    EXPECT_FALSE(BRTrnTrigger<DBLObj>::Contains(trn_, BOOrderI::SkipPropagation, made_.order));
    for (DBLObj* obj : mine_) EXPECT_TRUE(obj->IsDeleted(trn_, false)) << obj->GetAsString(trn_).AsUTF8();
    for (DBLObj* obj : others_) EXPECT_FALSE(obj->IsDeleted(trn_, false)) << obj->GetAsString(trn_).AsUTF8();
    // Nothing is left with an empty required link: the commit succeeds.
    CommitAndBegin();
  }
}

TEST_F(PropagationDeleteTest, APhantomSubOrderIsRefusedWith20931BeforeAnythingGoes) {
  HandMade parent = AddHandMade(u"P");
  HandMade sub = AddHandMade(u"C");
  BOSOStepDemandTransactionI* component = AddComponent(parent.supplying, item_, 10.0);
  Allocate(sub.output, component, 10.0);
  // The sub-order is due when the demand it supplies is, and so is its supplying step.
  sub.order->SetDueDate(trn_, component->GetDueDate(trn_));
  sub.supplying->SetDueDate(trn_, component->GetDueDate(trn_));
  CommitAndBegin();
  const struct {
    const char* what;
    std::function<void()> remove;
  } cases[] = {
      {"the database's delete", [&] { sub.order->Del(trn_); }},
      {"DeleteNow", [&] { EXPECT_FALSE(static_cast<BOSupplyOrderI*>(sub.order)->DeleteNow(trn_)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.remove();
    for (DBLObj* obj : std::initializer_list<DBLObj*>{sub.order, sub.supplying, sub.output})
      EXPECT_FALSE(obj->IsDeleted(trn_, false)) << obj->GetAsString(trn_).AsUTF8();
    EXPECT_EQ(Errors(trn_), std::vector<std::string>{"20931/0"});
    trn_->Rollback(true);
    trn_ = Begin();
  }
}

// An order added in the transaction goes with its parts whichever way it is deleted, as often as
// it is asked; a delete rolled back gives every part and link back, and the order propagates again.
TEST_F(PropagationDeleteTest, ADeleteOfANewOrderOrTwiceCommitsAndARollbackRestoresEverything) {
  Build();
  HandMade added = AddHandMade(u"NEW");
  BOBOMStepI* step = AddStep(added.order, u"10");
  Link(step, added.supplying);
  EXPECT_TRUE(static_cast<BOSupplyOrderI*>(added.order)->DeleteNow(trn_));
  EXPECT_TRUE(static_cast<BOSupplyOrderI*>(added.order)->DeleteNow(trn_));
  EXPECT_FALSE(added.order->Del(trn_));
  for (DBLObj* obj : std::initializer_list<DBLObj*>{added.order, step, added.supplying, added.output})
    EXPECT_TRUE(obj->IsDeleted(trn_, false)) << obj->GetAsString(trn_).AsUTF8();
  CommitAndBegin();

  made_.order->Del(trn_);
  trn_->Rollback(true);
  trn_ = Begin();
  for (DBLObj* obj : mine_) EXPECT_FALSE(obj->IsDeleted(trn_, false)) << obj->GetAsString(trn_).AsUTF8();
  EXPECT_EQ(static_cast<DBLObj*>(made_.order->GetSOStepSupplyingP(trn_)), made_.supplying);
  BOSOStep* first = Business(made_.order)->FindSOStepWithOpr(trn_, RKString(u"10"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CodesOf(trn_, Entries(trn_, made_.order, qsBOPlannedSupplyOrder_MetaInfoP->SOStepPV)),
            (std::vector<std::string>{"10", "OUT"}));
  EXPECT_EQ(trn_->GetIndexCount(first, qsBOSOStep_MetaInfoP->SOStepSuccPV), 1);
  EXPECT_EQ(trn_->GetIndexCount(first, qsBOSOStep_MetaInfoP->planningConstraintPV), 1);
  const DBVector components = Entries(trn_, first, qsBOSOStep_MetaInfoP->SOStepDemandTransactionPV);
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(trn_->GetIndexCount(components[0], qsBODemandTransaction_MetaInfoP->allocationPV), 1);
  made_.order->SetQuantity(trn_, RKDouble(12.0));
  CommitAndBegin();
  EXPECT_EQ(first->GetQtyToSupply(trn_).GetValue(), 12.0);
  EXPECT_EQ(made_.output->GetQuantity(trn_).GetValue(), 12.0);  // the output follows its step
}

}  // namespace
