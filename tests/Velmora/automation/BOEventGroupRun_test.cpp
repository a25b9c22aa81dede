// Runs of event groups: start steps in parallel, a link that holds its waiting step after a failure,
// the resume from the failed step, a step waiting for two others, a group with one start step, linked
// steps moved together to another group, a stop while the first step runs, and a run that hands over
// only to steps of its own group.
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BOAutomationFixture.h"
#include "BOStepShell.h"

namespace {

class EventGroupRunTest : public BOAutomationFixture {
 protected:
  void SetUp() override {
    BOAutomationFixture::SetUp();
    group_ = BOEventGroup::AddEventGroup(trn_, RKString(u"G"), RKString(u""));
  }
  // A step running a shell event of the same code whose command is the code.
  BOEventStep* Step(const char16_t* code) {
    auto* event = BOShellEvent::AddShellEvent(trn_, RKString(code), RKString(u""), RKString(code));
    return BOEventStep::AddEventStep(trn_, RKString(code), group_, event);
  }
  void Link(BOEventStep* first, BOEventStep* second, BOEventLinkType type = ELT_StopOnAnyError) {
    BOEventLink::AddEventLink(trn_, first, second, type);
  }
  void RunGroup(bool resume = false) { group_->Run(trn_, false, nullptr, resume); }
  // A run of the group on a thread of its own, in its own transaction, once it holds `command`.
  std::thread RunHolding(const std::string& command) {
    shell_.Hold(command);
    std::thread run([this, group = group_] {
      DBTransaction* trn = Begin();
      group->Run(trn, false, nullptr, false);
      trn->Rollback(true);
    });
    shell_.WaitUntilHeld();
    return run;
  }
  std::vector<std::string> GroupLines() {
    std::vector<std::string> lines;
    for (const RKString& line : group_->GetRealTimeLastErrors()) lines.push_back(line.AsUTF8());
    return lines;
  }
  static std::string Text(std::int32_t number, MTMeta* meta) {
    return NewDBError(meta, number, RKErrorI::E_NORMAL)->AsString().AsUTF8();
  }

  StepShell shell_;
  BOEventGroup* group_ = nullptr;
};

TEST_F(EventGroupRunTest, ThreadsStepsWithoutLinksRunOnWorkerThreadsAndTheGroupWaitsForThem) {
  BOEventStep* a = Step(u"A");
  BOEventStep* b = Step(u"B");
  Commit();
  RunGroup();
  EXPECT_EQ(shell_.Ran().size(), 2u);
  EXPECT_NE(shell_.ThreadOf("A"), std::this_thread::get_id());
  EXPECT_NE(shell_.ThreadOf("B"), std::this_thread::get_id());
  EXPECT_NE(shell_.ThreadOf("A"), shell_.ThreadOf("B"));
  EXPECT_EQ(a->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(group_->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(group_->GetNbRunning(), 0u);
}

TEST_F(EventGroupRunTest, OneStartStepRunsOnTheGroupsThreadAndItsSuccessorAfterIt) {
  BOEventStep* a = Step(u"A");
  BOEventStep* b = Step(u"B");
  Link(a, b);
  Commit();
  RunGroup();
  EXPECT_EQ(shell_.Ran(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(shell_.ThreadOf("A"), std::this_thread::get_id());
  EXPECT_EQ(shell_.ThreadOf("B"), std::this_thread::get_id());
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Done);
}

// Two linked steps moved together to another group, in one commit, keep their link: a run of that
// group runs the first step and then the one waiting behind it.
TEST_F(EventGroupRunTest, LinkedStepsMovedTogetherRunInTheirNewGroupInTheLinksOrder) {
  BOEventStep* a = Step(u"A");
  BOEventStep* b = Step(u"B");
  Link(a, b);
  Commit();
  group_ = BOEventGroup::AddEventGroup(trn_, RKString(u"H"), RKString(u""));
  b->SetEventGroupP(trn_, group_);
  a->SetEventGroupP(trn_, group_);
  Commit();
  RunGroup();
  EXPECT_EQ(shell_.Ran(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(group_->GetRealTimeStatus(), ES_Done);
}

// A fails: B keeps waiting and the group fails with the line of 20512. Once A is mended, the resume
// runs A again and then B.
TEST_F(EventGroupRunTest, AFailedStepHoldsItsSuccessorAndTheResumeRunsOnFromIt) {
  BOEventStep* a = Step(u"A");
  BOEventStep* b = Step(u"B");
  Link(a, b);
  Commit();
  shell_.ExitWith("A", 1);
  RunGroup();
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>{"A"});
  EXPECT_EQ(a->GetRealTimeStatus(), ES_Error);
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Waiting);
  EXPECT_EQ(group_->GetRealTimeStatus(), ES_Error);
  EXPECT_EQ(GroupLines(), std::vector<std::string>{Text(20512, meta_.get())});

  shell_.ExitWith("A", 0);
  RunGroup(true);
  EXPECT_EQ(shell_.Ran(), (std::vector<std::string>{"A", "A", "B"}));
  EXPECT_EQ(a->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(group_->GetRealTimeStatus(), ES_Done);
  EXPECT_TRUE(GroupLines().empty());
}

// The resume runs the failed step again as a resume; the steps it lets through have not run yet and
// start afresh: a nested group held behind the failed step runs its own steps.
TEST_F(EventGroupRunTest, TheResumeStartsANestedGroupHeldBehindTheFailedStepAfresh) {
  auto* inner = BOEventGroup::AddEventGroup(trn_, RKString(u"N"), RKString(u""));
  auto* x = BOShellEvent::AddShellEvent(trn_, RKString(u"X"), RKString(u""), RKString(u"X"));
  BOEventStep* innerStep = BOEventStep::AddEventStep(trn_, RKString(u"X"), inner, x);
  BOEventStep* a = Step(u"A");
  BOEventStep* n = BOEventStep::AddEventStep(trn_, RKString(u"N"), group_, inner);
  Link(a, n);
  Commit();
  shell_.ExitWith("A", 1);
  RunGroup();
  EXPECT_EQ(n->GetRealTimeStatus(), ES_Waiting);

  shell_.ExitWith("A", 0);
  RunGroup(true);
  EXPECT_EQ(shell_.Ran(), (std::vector<std::string>{"A", "A", "X"}));
  EXPECT_EQ(innerStep->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(n->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(group_->GetRealTimeStatus(), ES_Done);
  const std::vector<std::string> console = Console();
  EXPECT_NE(std::find(console.begin(), console.end(), "\n. Resuming event A at 2030/01/07 09:00:00\n"), console.end());
  EXPECT_NE(std::find(console.begin(), console.end(), "\n. Starting event N at 2030/01/07 09:00:00\n"), console.end());
}

// A step that warns lets a run-on-warning link through, not a stop-on-any-error one; the group
// warns with the line of 20513.
TEST_F(EventGroupRunTest, AWarningPassesOnlyTheLinksThatAllowIt) {
  auto* warns = BOServiceEvent::AddServiceEvent(trn_, RKString(u"W"), RKString(u""), RKString(u"Test: warn"));
  BOEventStep* a = BOEventStep::AddEventStep(trn_, RKString(u"A"), group_, warns);
  BOEventStep* b = Step(u"B");
  BOEventStep* c = Step(u"C");
  Link(a, b, ELT_StopOnAnyError);
  Link(a, c, ELT_RunOnWarning);
  Commit();
  RunGroup();
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>{"C"});
  EXPECT_EQ(a->GetRealTimeStatus(), ES_Warning);
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Waiting);
  EXPECT_EQ(c->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(group_->GetRealTimeStatus(), ES_Warning);
  EXPECT_EQ(GroupLines(), std::vector<std::string>{Text(20513, meta_.get())});
}

// B waits for A and C: it runs once, after both. When C fails, B waits again for both in the next
// fresh run.
TEST_F(EventGroupRunTest, ThreadsAStepWaitingForTwoRunsOnceAfterBoth) {
  BOEventStep* a = Step(u"A");
  BOEventStep* c = Step(u"C");
  BOEventStep* b = Step(u"B");
  Link(a, b);
  Link(c, b);
  Commit();
  shell_.ExitWith("C", 1);
  RunGroup();
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Waiting);
  EXPECT_EQ(group_->GetRealTimeStatus(), ES_Error);

  shell_.ExitWith("C", 0);
  RunGroup();
  std::vector<std::string> ran = shell_.Ran();
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "B"), 1);
  EXPECT_EQ(ran.back(), "B");
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(group_->GetRealTimeStatus(), ES_Done);
}

// The resume starts from the step that failed, not from one that is done beside it: B, waiting for A
// (done) and C (failed), runs only once C is mended.
TEST_F(EventGroupRunTest, ThreadsTheResumeRunsTheFailedStepNotADoneOneBesideIt) {
  BOEventStep* a = Step(u"A");
  BOEventStep* c = Step(u"C");
  BOEventStep* b = Step(u"B");
  Link(a, b);
  Link(c, b);
  Commit();
  shell_.ExitWith("C", 1);
  RunGroup();
  RunGroup(true);
  std::vector<std::string> ran = shell_.Ran();
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "A"), 1);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "C"), 2);
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Waiting);
  EXPECT_EQ(a->GetRealTimeStatus(), ES_Done);

  shell_.ExitWith("C", 0);
  RunGroup(true);
  ran = shell_.Ran();
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "B"), 1);
  EXPECT_EQ(ran.back(), "B");
  EXPECT_EQ(group_->GetRealTimeStatus(), ES_Done);
}

// A failed step that waited for two others runs again at the resume, though only one call reaches it.
TEST_F(EventGroupRunTest, ThreadsTheResumeRunsAFailedStepWithTwoIncomingLinks) {
  BOEventStep* x = Step(u"X");
  BOEventStep* y = Step(u"Y");
  BOEventStep* a = Step(u"A");
  BOEventStep* b = Step(u"B");
  Link(x, a);
  Link(y, a);
  Link(a, b);
  Commit();
  shell_.ExitWith("A", 1);
  RunGroup();
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Waiting);
  shell_.ExitWith("A", 0);
  RunGroup(true);
  std::vector<std::string> ran = shell_.Ran();
  ASSERT_GE(ran.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(ran.end() - 2, ran.end()), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Done);
}

// Stopped while its first step runs, the group starts no further step and ends with that step's
// outcome; the next run starts afresh.
TEST_F(EventGroupRunTest, ThreadsAStopDuringTheFirstStepStartsNoFurtherStep) {
  BOEventStep* a = Step(u"A");
  BOEventStep* b = Step(u"B");
  Link(a, b);
  Commit();
  std::thread run = RunHolding("A");
  EXPECT_TRUE(group_->CanBeStopped());
  group_->StopNow(trn_);
  EXPECT_FALSE(group_->CanBeStopped());
  shell_.Release();
  run.join();
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>{"A"});
  EXPECT_EQ(a->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Waiting);
  EXPECT_EQ(group_->GetRealTimeStatus(), ES_Done);

  RunGroup();
  EXPECT_EQ(shell_.Ran(), (std::vector<std::string>{"A", "A", "B"}));
  EXPECT_TRUE(group_->CanBeStopped());
}

// A run hands over only to steps of the group it runs. While A runs, A and B (waiting behind it) go to
// the group H in a commit that the run did not hold back (as one checked just before the run began):
// when A ends, B is no step of G any more and does not run; H's own run runs both.
TEST_F(EventGroupRunTest, ThreadsARunHandsOverOnlyToStepsOfTheGroupItRuns) {
  BOEventStep* a = Step(u"A");
  BOEventStep* b = Step(u"B");
  Link(a, b, ELT_RunOnError);
  Commit();
  std::thread run = RunHolding("A");
  BOEventGroup* g = group_;
  group_ = BOEventGroup::AddEventGroup(trn_, RKString(u"H"), RKString(u""));
  a->SetEventGroupP(trn_, group_);
  b->SetEventGroupP(trn_, group_);
  g->SetRealTimeStatus(ES_Done);
  Commit();
  g->SetRealTimeStatus(ES_Running);
  shell_.Release();
  run.join();
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>{"A"});
  EXPECT_EQ(g->GetRealTimeStatus(), ES_Done);

  RunGroup();
  EXPECT_EQ(shell_.Ran(), (std::vector<std::string>{"A", "A", "B"}));
  EXPECT_EQ(b->GetRealTimeStatus(), ES_Done);
}

}  // namespace
