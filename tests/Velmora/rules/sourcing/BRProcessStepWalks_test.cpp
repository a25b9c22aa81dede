// The walks over a process's steps on networks too long for a walk that recurses once per step: a
// chain of 100,000 steps. Each check ends, with or without a loop, and reports as on a short chain.
#include <unordered_set>
#include <vector>

#include "../BRRulesFixture.h"

namespace {

constexpr int kSteps = 100000;

class BRProcessStepWalksTest : public BRRulesTest {
 protected:
  // A chain "S-0000000" -> ... of kSteps steps of a new process, the last one supplying it.
  void BuildChain() {
    site_ = static_cast<BOSite*>(AddSite(u"S"));
    process_ = static_cast<BOManufacturingProcess*>(BOManufacturingProcessI::Add(trn_));
    process_->SetCode(trn_, RKString(u"MAKE"));
    process_->SetSiteP(trn_, site_);
    for (int k = 0; k < kSteps; ++k) {
      steps_.push_back(BOProcessStep::AddProcessStep(trn_, RKString::Format("S-%07d", k), PST_Production, process_,
                                                     k == kSteps - 1));
      if (k > 0) steps_[k - 1]->AddSucc(trn_, steps_[k]);
    }
  }

  BOSite* site_ = nullptr;
  BOManufacturingProcess* process_ = nullptr;
  std::vector<BOProcessStep*> steps_;
};

TEST_F(BRProcessStepWalksTest, ALongChainPassesBothChecks) {
  BuildChain();
  EXPECT_TRUE(process_->ValidateCircularDef(trn_));
  EXPECT_TRUE(process_->ValidateUnlinkedOperation(trn_));
  EXPECT_TRUE(trn_->GetErrors().empty());
  EXPECT_EQ(steps_.back()->FindPredProcessStepType(trn_, PST_Shipment), nullptr);
  steps_.front()->SetType(trn_, PST_Shipment);
  EXPECT_EQ(steps_.back()->FindPredProcessStepType(trn_, PST_Shipment), steps_.front());
  trn_->Rollback(true);
}

TEST_F(BRProcessStepWalksTest, ALongLoopIsFoundOnceAndTheLookupsEnd) {
  BuildChain();
  steps_.back()->SetSourcingProcessSupplyingP(trn_, nullptr);
  steps_.back()->AddSucc(trn_, steps_.front());
  EXPECT_FALSE(process_->ValidateCircularDef(trn_));
  ASSERT_TRUE(HasError(trn_, 20709));
  EXPECT_EQ(steps_.back()->FindPredProcessStepType(trn_, PST_Shipment), nullptr);
  std::unordered_set<const BOProcessStep*> visited;
  process_->CheckUnlinkedOperation(trn_, visited, steps_[kSteps / 2]);
  EXPECT_EQ(visited.size(), static_cast<std::size_t>(kSteps));
  trn_->Rollback(true);
}

}  // namespace
