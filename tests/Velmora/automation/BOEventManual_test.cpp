// Manual control of events through their computed members: a start or resume runs the event on a
// thread of its own and returns once that thread is under way; refusals are warnings 20518-20520 in
// the requester's transaction; the members read the event's run-time state.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BOAutomationFixture.h"
#include "lodestore/Runs.h"

namespace {

// A fake shell that holds each call until the test opens it, and records the thread it ran on.
struct HeldShell {
  int Call() {
    std::unique_lock<std::mutex> lock(mutex);
    thread = std::this_thread::get_id();
    ++calls;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    return code;
  }
  void WaitForCall(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return calls >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;  // guarded by mutex
  int calls = 0;      // guarded by mutex
  int code = 0;
  std::thread::id thread;  // guarded by mutex
};

class EventManualTest : public BOAutomationFixture {
 protected:
  void TearDown() override {
    WaitForStarts();
    BOAutomationFixture::TearDown();
  }
  static BOEventI* I(BOEvent* event) { return event; }
  // Every start or resume thread counts as a run until it has ended.
  static void WaitForStarts() { LSRuns::WaitForRuns(); }
  // The warnings of the fixture's transaction, by number.
  std::vector<std::int32_t> Warnings() {
    std::vector<std::int32_t> numbers;
    for (const RKSmartPtr<RKErrorI>& error : trn_->GetErrors())
      if (error->GetSeverity() == RKErrorI::E_WARNING) numbers.push_back(error->GetNumber());
    return numbers;
  }
};

// The run goes on on its own thread after the request returned; its error stays with the run.
TEST_F(EventManualTest, ThreadsStartingAnEventRunsItOnAThreadOfItsOwnAndReturnsOnceItBegan) {
  BOShellEvent* event = AddShell(u"S1", u"exit 3");
  HeldShell shell;
  shell.code = 3;
  RKFakeShell fake([&](const std::string&) { return shell.Call(); });
  EXPECT_TRUE(I(event)->GetRealTimeStart(trn_));
  I(event)->SetRealTimeStart(trn_, true);  // returns while the command is held
  shell.WaitForCall(1);
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Running);
  EXPECT_FALSE(I(event)->GetRealTimeStart(trn_));
  EXPECT_NE(shell.thread, std::this_thread::get_id());
  shell.Open();
  WaitForStarts();
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Error);
  EXPECT_TRUE(I(event)->GetRealTimeResume(trn_));
  EXPECT_TRUE(trn_->GetErrors().empty());
  EXPECT_EQ(Console().at(0), "\n. Starting event S1 at 2030/01/07 09:00:00\n");
}

// A start made right after another returned finds the event taken by the first, before its thread
// has come to the run: a warning, and the event runs once. The same for a resume after a start.
// Several rounds, as the gap between a thread's start and its run is short.
TEST_F(EventManualTest, ThreadsASecondStartRightAfterTheFirstIsRefused) {
  BOShellEvent* event = AddShell(u"S1");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    HeldShell shell;
    RKFakeShell fake([&](const std::string&) { return shell.Call(); });
    event->SetRealTimeStatus(ES_Error);
    I(event)->SetRealTimeStart(trn_, true);
    I(event)->SetRealTimeStart(trn_, true);
    I(event)->SetRealTimeResume(trn_, true);
    EXPECT_EQ(Warnings(), (std::vector<std::int32_t>{20519, 20520}));
    shell.Open();
    WaitForStarts();
    EXPECT_EQ(shell.calls, 1);
    EXPECT_EQ(event->GetNbRunning(), 0u);
    EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
    trn_->Rollback(true);
    trn_ = Begin();
  }
}

// A start of a running event, a resume of one without warnings or errors, a stop of an event that
// cannot stop: warnings, and nothing starts or stops. False does nothing.
TEST_F(EventManualTest, RefusedRequestsAreWarnings20518To20520) {
  BOShellEvent* event = AddShell(u"S1");
  RKFakeShell fake([](const std::string&) { return 0; });
  const struct {
    const char* what;
    BOEventStatus status;
    void (BOEventI::*set)(DBTransactionI*, const unsigned char&);
    unsigned char value;
    std::vector<std::int32_t> warnings;
  } cases[] = {
      {"start while running", ES_Running, &BOEventI::SetRealTimeStart, 1, {20519}},
      {"start while waiting", ES_Waiting, &BOEventI::SetRealTimeStart, 1, {20519}},
      {"start while waiting for a lock", ES_Locking, &BOEventI::SetRealTimeStart, 1, {20519}},
      {"resume when done", ES_Done, &BOEventI::SetRealTimeResume, 1, {20520}},
      {"resume while running", ES_Running, &BOEventI::SetRealTimeResume, 1, {20520}},
      {"stop a shell event", ES_Running, &BOEventI::SetRealTimeStop, 1, {20518}},
      {"start set to false", ES_Done, &BOEventI::SetRealTimeStart, 0, {}},
      {"resume set to false", ES_Done, &BOEventI::SetRealTimeResume, 0, {}},
      {"stop set to false", ES_Done, &BOEventI::SetRealTimeStop, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    event->SetRealTimeStatus(c.status);
    (I(event)->*c.set)(trn_, c.value);
    WaitForStarts();
    EXPECT_EQ(Warnings(), c.warnings);
    EXPECT_EQ(event->GetRealTimeStatus(), c.status);
    trn_->Rollback(true);
    trn_ = Begin();
  }
  EXPECT_TRUE(Console().empty());
}

TEST_F(EventManualTest, ThreadsResumingAFailedEventRunsItAgainAsAResume) {
  BOShellEvent* event = AddShell(u"S1");
  RKFakeShell fake([](const std::string&) { return 0; });
  event->SetRealTimeStatus(ES_Warning);
  I(event)->SetRealTimeResume(trn_, true);
  WaitForStarts();
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(Console().at(0), "\n. Resuming event S1 at 2030/01/07 09:00:00\n");
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
}

// A group can be stopped while it runs and no stop is pending: its next steps do not start.
TEST_F(EventManualTest, ThreadsStoppingARunningGroupStartsNoFurtherStep) {
  auto* group = BOEventGroup::AddEventGroup(trn_, RKString(u"G"), RKString(u""));
  auto* first = BOShellEvent::AddShellEvent(trn_, RKString(u"A"), RKString(u""), RKString(u"a"));
  auto* second = BOShellEvent::AddShellEvent(trn_, RKString(u"B"), RKString(u""), RKString(u"b"));
  BOEventLink::AddEventLink(trn_, BOEventStep::AddEventStep(trn_, RKString(u"A"), group, first),
                            BOEventStep::AddEventStep(trn_, RKString(u"B"), group, second), ELT_StopOnAnyError);
  Commit();
  HeldShell shell;
  RKFakeShell fake([&](const std::string&) { return shell.Call(); });
  I(group)->SetRealTimeStart(trn_, true);
  shell.WaitForCall(1);
  EXPECT_TRUE(I(group)->GetRealTimeStop(trn_));
  I(group)->SetRealTimeStop(trn_, true);
  EXPECT_FALSE(I(group)->GetRealTimeStop(trn_));
  I(group)->SetRealTimeStop(trn_, true);
  EXPECT_EQ(Warnings(), std::vector<std::int32_t>{20518});
  shell.Open();
  WaitForStarts();
  EXPECT_EQ(shell.calls, 1);
  EXPECT_EQ(second->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(group->GetRealTimeStatus(), ES_Done);
}

// Once the server's shutdown has begun, a start runs nothing and says so on the console.
TEST_F(EventManualTest, AStartDuringTheShutdownRunsNothing) {
  BOShellEvent* event = AddShell(u"S1");
  RKFakeShell fake([](const std::string&) { return 0; });
  LSRuns::BeginShutdown();
  I(event)->SetRealTimeStart(trn_, true);
  LSRuns::ReopenForTest();
  EXPECT_EQ(Console(), std::vector<std::string>{"Event S1 not started: the server is shutting down.\n"});
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(LSRuns::Count(), 0u);
}

// The start, resume and stop members, and a trigger's start, start or stop work: the console does not
// read them back.
TEST_F(EventManualTest, TheSwitchesAreMarkedAsSuch) {
  for (MTMemberI* member : {qsBOEvent_MetaInfo_.realTimeStart, qsBOEvent_MetaInfo_.realTimeResume,
                            qsBOEvent_MetaInfo_.realTimeStop, qsBOEventTrigger_MetaInfo_.realTimeStart})
    EXPECT_TRUE(static_cast<MTMember*>(member)->isSwitch);
  EXPECT_FALSE(static_cast<MTMember*>(qsBOEvent_MetaInfo_.realTimeStatus)->isSwitch);
}

// The members read the run-time state: each error line followed by a line feed, the last one too.
TEST_F(EventManualTest, TheMembersReadTheRunTimeState) {
  BOShellEvent* event = AddShell(u"S1");
  EXPECT_EQ(I(event)->GetRealTimeLastErrors(trn_), RKString());
  event->SetRealTimeLastErrors({RKString(u"BOShellEvent S1: first"), RKString(u"second")});
  EXPECT_EQ(I(event)->GetRealTimeLastErrors(trn_), RKString(u"BOShellEvent S1: first\nsecond\n"));
  event->SetRealTimeLastExecutionDate(RKDateTime(1894003200));
  EXPECT_EQ(I(event)->GetRealTimeLastExecutionDate(trn_), RKDateTime(1894003200));
  const struct {
    BOEventStatus status;
    bool start, resume;
  } cases[] = {{ES_Done, true, false},    {ES_Running, false, false}, {ES_Warning, true, true},
               {ES_Error, true, true},    {ES_Waiting, false, false}, {ES_Locking, false, false}};
  for (const auto& c : cases) {
    event->SetRealTimeStatus(c.status);
    EXPECT_EQ(I(event)->GetRealTimeStatus(trn_), c.status);
    EXPECT_EQ(I(event)->GetRealTimeStart(trn_) != 0, c.start) << c.status;
    EXPECT_EQ(I(event)->GetRealTimeResume(trn_) != 0, c.resume) << c.status;
    EXPECT_FALSE(I(event)->GetRealTimeStop(trn_));
  }
  const RKDateTime later = RKClock::Now() + 3600;
  BOEventTrigger* trigger = BOEventTrigger::AddEventTrigger(trn_, RKString(u"T"), RKString(u""), later,
                                                            RKDateTime::minimum, 0, RT_Once);
  DBIndex::InsertRemove(trn_, trigger, qsBOEventTrigger_MetaInfo_.eventPV, event, true);
  EXPECT_EQ(I(event)->GetRealTimeNextExecutionDate(trn_), later);

  auto* group = BOEventGroup::AddEventGroup(trn_, RKString(u"G"), RKString(u""));
  BOEventStep* step = BOEventStep::AddEventStep(trn_, RKString(u"A"), group, event);
  step->SetRealTimeStatus(ES_Waiting);
  EXPECT_EQ(static_cast<BOEventStepI*>(step)->GetRealTimeStatus(trn_), ES_Waiting);
}

}  // namespace
