// What the step rules do beyond the scenarios: an operation step's delete takes its assignments
// with their capacity uses, its transactions and its constraints before it, so the commit succeeds;
// a deleted operation step takes its specialised operation along, with the operation's potential
// resources, unless it was added in the same transaction; a phantom sub-order follows the
// component of the step it supplies; a loop closed after an earlier check in the same transaction
// is found.
#include "classes/qsObjects.h"
#include "propagation_fixture.h"

namespace {

class StepsRulesTest : public OrdersPropagationTest {
 protected:
  // An assignment of the step with two capacity uses.
  BOResourceAssignmentI* AddAssignment(BOOperationStepI* step, BOCapacityType type) {
    if (!machine_) {
      machine_ = BOProductionResourceI::Add(trn_);
      machine_->SetCode(trn_, RKString(u"MACHINE"));
      machine_->SetSiteP(trn_, site_);
    }
    BOResourceAssignmentI* assignment = BOResourceAssignmentI::Add(trn_);
    assignment->SetOperationStepP(trn_, step);
    assignment->SetResourceP(trn_, machine_);
    assignment->SetType(trn_, type);
    for (std::int64_t hour : {0, 2}) {
      BOCapacityUsedI* used = BOCapacityUsedI::Add(trn_);
      used->SetResourceAssignmentP(trn_, assignment);
      used->SetStartDate(trn_, kDay + hour * 3600);
      used->SetEndDate(trn_, kDay + hour * 3600 + 1800);
    }
    return assignment;
  }
  BOProductionResourceI* machine_ = nullptr;
};

TEST_F(StepsRulesTest, AnOperationStepGoesAfterEverythingThatHangsOnIt) {
  HandMade made = AddHandMade(u"M");
  auto* step = AddStep<BOOperationStepI>(made.order, u"05");
  step->SetOperationP(trn_, AddStandardOperation());
  Link(step, made.supplying);
  // The order is dated (its steps scheduled) as it is committed; the assignments come after.
  CommitAndBegin();
  BOResourceAssignmentI* infinite = AddAssignment(step, CT_Infinite);
  BOResourceAssignmentI* finite = AddAssignment(step, CT_Finite);
  BOSOStepDemandTransactionI* component = AddComponent(step, component_, 10.0);
  CommitAndBegin();
  BOPlanningConstraintI* constraint = BOPlanningConstraintI::Add(trn_);
  constraint->SetSOStepP(trn_, step);
  constraint->SetConstraintP(trn_, component_);
  CommitAndBegin();
  const DBVector uses = qsEntries(trn_, infinite, qsBOResourceAssignment_MetaInfoP->capacityUsedPV);
  ASSERT_EQ(uses.size(), 2u);

  EXPECT_TRUE(static_cast<BOSOStep*>(static_cast<BOSOStepI*>(step))->DeleteNow(trn_));
  for (DBLObj* obj : {static_cast<DBLObj*>(step), static_cast<DBLObj*>(infinite), static_cast<DBLObj*>(finite),
                      uses[0], uses[1], static_cast<DBLObj*>(component), static_cast<DBLObj*>(constraint)})
    EXPECT_TRUE(obj->IsDeleted(trn_, false)) << obj->GetClassP()->GetName().AsUTF8();
  EXPECT_FALSE(made.supplying->IsDeleted(trn_, false));
  // Nothing is left with an empty required link.
  CommitAndBegin();
}

// The specialised operation goes with the potential resources that have it as their required link,
// so that the commit succeeds.
TEST_F(StepsRulesTest, ADeletedOperationStepTakesItsSpecialisedOperationUnlessAddedWithIt) {
  HandMade made = AddHandMade(u"M");
  auto* step = AddStep<BOOperationStepI>(made.order, u"05");
  BOSpecializedOperationI* specialized = AddSpecializedOperation(u"TUNED");
  step->SetOperationP(trn_, specialized);
  Link(step, made.supplying);
  CommitAndBegin();
  const DBVector potentials = qsEntries(trn_, specialized, qsBOOperation_MetaInfoP->potentialResourcePV);
  ASSERT_EQ(potentials.size(), 1u);

  auto* added = AddStep<BOOperationStepI>(made.order, u"06");
  added->SetOperationP(trn_, specialized);
  added->Del(trn_);
  trn_->FireTriggers();
  EXPECT_FALSE(specialized->IsDeleted(trn_, false));
  trn_->Rollback(true);
  trn_ = Begin();

  step->Del(trn_);
  trn_->FireTriggers();
  for (DBLObj* obj : {static_cast<DBLObj*>(specialized), potentials[0]})
    EXPECT_TRUE(obj->IsDeleted(trn_, false)) << obj->GetClassP()->GetName().AsUTF8();
  CommitAndBegin();
}

TEST_F(StepsRulesTest, APhantomSubOrderFollowsTheComponentOfItsStep) {
  HandMade parent = AddHandMade(u"P");
  Phantom phantom = AddPhantom(parent.supplying, u"C");
  CommitAndBegin();

  phantom.component->SetQuantity(trn_, RKDouble(6.0));
  parent.supplying->SetDueDate(trn_, kDay - 7200);
  trn_->FireTriggers();
  EXPECT_EQ(phantom.sub.order->GetQuantity(trn_).GetValue(), 6.0);
  EXPECT_EQ(phantom.allocation->GetQuantity(trn_).GetValue(), 6.0);
}

// The loop checks of a transaction share their walk over the steps while no link changes: a link
// made after a check, in the same transaction, is checked on the steps as they are then.
TEST_F(StepsRulesTest, ALoopClosedAfterAnEarlierCheckIsFound) {
  HandMade made = AddHandMade(u"M");
  BOBOMStepI* first = AddStep(made.order, u"10");
  BOBOMStepI* second = AddStep(made.order, u"20");
  Link(first, second);
  Link(second, made.supplying);
  trn_->FireTriggers();
  EXPECT_TRUE(Errors(trn_).empty());
  Link(second, first);
  trn_->FireTriggers();
  EXPECT_EQ(Errors(trn_), std::vector<std::string>{"20915/1"});
}

}  // namespace
