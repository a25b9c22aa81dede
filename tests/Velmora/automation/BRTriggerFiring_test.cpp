// Firing: a trigger's live signal evaluated by the core runs the trigger's events when their time has
// come (several on worker threads, waited for) and moves the next date on; a trigger run once is
// suspended; an evaluation asked for before the date runs nothing; a trigger is not deleted while
// its signal is evaluated (20514); a signal without trigger deletes itself; a run may delete its own
// trigger's record; without a session for the signal's owner nothing runs; a schedule that another
// user takes over never runs as its former owner, whenever the commit falls; many triggers due at
// one instant run once each with a bounded number of threads; a trigger of every N seconds (1
// included) runs at each of its times once, skipping with a line the times that passed during its own
// run; and on the real clock one trigger's long run holds back no other trigger.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "BOStepShell.h"
#include "BRTriggerFixture.h"
#include "automation/BOEventLog.h"
#include "lodestore/Config.h"
#include "lodestore/Runs.h"
#include "lodestore/Signals.h"
#include "lumaris/LMConsole.h"
#include "tarvandcore/RKSystem.h"

namespace {

// "Test: delete record": deletes, in its run transaction, the object whose id g_deleteID holds.
std::atomic<std::uint32_t> g_deleteID{0};
class BOTestDeleteRecord : public DBServiceImplI {
 public:
  using DBServiceImplI::DBServiceImplI;
  RKErrorID OnStart(const DBOperArgVals&) override {
    auto* trn = static_cast<DBTransaction*>(GetTransactionP());
    if (DBLObj* obj = DBLObj::GetPFromID(trn, g_deleteID.load())) obj->Delete(trn);
    return RKErrorID::SUCCESS;
  }
};

// "Test: advance clock": moves the fixed clock on by g_advanceBy seconds, as a run that long would.
std::atomic<std::int64_t> g_advanceBy{0};
class BOTestAdvanceClock : public DBServiceImplI {
 public:
  using DBServiceImplI::DBServiceImplI;
  RKErrorID OnStart(const DBOperArgVals&) override {
    RKClock::Advance(g_advanceBy.load());
    return RKErrorID::SUCCESS;
  }
};

class TriggerFiringTest : public BRTriggerFixture {
 protected:
  void SetUp() override {
    BRTriggerFixture::SetUp();
    RKClock::SetFixed(At(12, 30));
    meta_->AddNormalOperImpl(
        RKString(u"Test: delete record"),
        RKSmartPtr<MTCallbackI>(new MTCreateServiceImplCallback([](const MTOperI* oper, RKSmartPtr<DBTransactionI> trn) {
          return RKSmartPtr<DBServiceImplI>(new BOTestDeleteRecord(oper, trn));
        })),
        RKSmartPtr<RKObjectI>(new ARGServiceImpl(MTOperI::IS_BLOCKING)));
    meta_->AddNormalOperImpl(
        RKString(u"Test: advance clock"),
        RKSmartPtr<MTCallbackI>(new MTCreateServiceImplCallback([](const MTOperI* oper, RKSmartPtr<DBTransactionI> trn) {
          return RKSmartPtr<DBServiceImplI>(new BOTestAdvanceClock(oper, trn));
        })),
        RKSmartPtr<RKObjectI>(new ARGServiceImpl(MTOperI::IS_BLOCKING)));
  }
  void TearDown() override {
    db_->StopSignalThread();
    BRTriggerFixture::TearDown();
  }

  BOShellEvent* Shell(const char16_t* code) {
    return BOShellEvent::AddShellEvent(trn_, RKString(code), RKString(u""), RKString(code));
  }
  // The trigger's live signal: the one live, or one made from its record as the signal archive makes
  // it when the record is committed (owned by the record's user).
  RKSmartPtr<DBSignal> Live(BOEventTrigger* trigger) {
    if (RKSmartPtr<DBSignal> live = trigger->GetSignalP(trn_)) return live;
    SIGInstance* record = RecordOf(trn_, trigger);
    if (!record) return {};
    MTSignalI* type = meta_->FindSignal(RKString(CRON_SIGNAL_NAME));
    RKErrorID code;
    return type->ReloadInstance(&code, db_->trnRootP, nullptr, {}, record->GetTimeInterval(trn_),
                                db_->FindUser(record->GetUserName(trn_)), record->GetIsSuspended(trn_) != 0,
                                record->GetNextRun(trn_), record->GetSignalID(trn_));
  }
  static RKDateTime NextRead(DBTransaction* trn, BOEventTrigger* trigger) {
    return static_cast<BOEventTriggerI*>(trigger)->GetRealTimeNextExecutionDate(trn);
  }
  std::string StartBlock(const char* code, const RKDateTime& at) {
    return BOLogDashLine() + "Event '" + code + "' started at " + BOLogDate(at) + " on database '" +
           db_->GetName().AsUTF8() + "'\n" + BOLogDashLine() + "\n";
  }
  static std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
  }

  // How many times `command` has run.
  std::size_t RunsOf(const std::string& command) {
    const std::vector<std::string> ran = shell_.Ran();
    return static_cast<std::size_t>(std::count(ran.begin(), ran.end(), command));
  }
  // Waits (a minute at most, the machine may be loaded) until `command` has run `n` times.
  bool WaitForRuns(const std::string& command, std::size_t n) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (RunsOf(command) < n)
      if (std::chrono::steady_clock::now() > limit) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }
  // The times at which the log says `code` started.
  std::vector<std::string> StartTimes(const char* code) {
    const std::string log = Log();
    const std::string head = std::string("Event '") + code + "' started at ";
    std::vector<std::string> times;
    for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
      const std::size_t from = at + head.size();
      times.push_back(log.substr(from, log.find(" on database", from) - from));
    }
    return times;
  }

  StepShell shell_;
};

// Every so many seconds, 1 included, a trigger runs at each of its times, each once: passes on the
// fixed clock at each second run it at the seconds of its frequency, from its start date or from a
// start date ahead.
TEST_F(TriggerFiringTest, ATriggerOfFrequencyNRunsEveryNSecondsOneIncluded) {
  const struct {
    const char16_t* code;
    int start;      // the start's second after 12:30:00
    int frequency;
    std::vector<int> runs;  // the seconds of the runs, passes at 0 to 6
  } cases[] = {
      {u"F1", 0, 1, {0, 1, 2, 3, 4, 5, 6}},
      {u"F1LATER", 2, 1, {2, 3, 4, 5, 6}},
      {u"F2", 0, 2, {0, 2, 4, 6}},
      {u"F3", 0, 3, {0, 3, 6}},
  };
  for (const auto& c : cases) {
    const std::string code = RKString(c.code).AsUTF8();
    SCOPED_TRACE(code);
    RKClock::SetFixed(At(12, 30));
    BOEventTrigger* trigger = AddTrigger(c.code, At(12, 30, c.start), c.frequency, RT_EverySeconds, {Shell(c.code)});
    Commit();
    RKSmartPtr<DBSignal> signal = Live(trigger);
    ASSERT_TRUE(signal);
    std::vector<int> ran;
    for (int second = 0; second <= 6; ++second) {
      RKClock::SetFixed(At(12, 30, second));
      const std::size_t before = RunsOf(code);
      db_->RunDueSignals();
      if (RunsOf(code) > before) ran.push_back(second);
      EXPECT_LE(RunsOf(code), before + 1) << "at " << second;
    }
    EXPECT_EQ(ran, c.runs);
    EXPECT_EQ(trigger->GetRealTimeNextExecutionDate(), At(12, 30, c.runs.back() + c.frequency));
    signal->Delete(nullptr);
  }
}

// A run that outlasts the trigger's next times: those times are skipped, with a console line that
// names them, and the trigger runs next at its first time after the run.
TEST_F(TriggerFiringTest, TimesPassedDuringTheTriggersOwnRunAreSkippedWithALine) {
  BOEventTrigger* trigger =
      AddTrigger(u"TL", At(12, 30), 10, RT_EverySeconds, {AddService(RKString(u"LONG"), u"Test: advance clock")});
  Commit();
  RKSmartPtr<DBSignal> signal = Live(trigger);
  ASSERT_TRUE(signal);
  g_advanceBy = 25;
  EXPECT_EQ(db_->RunDueSignals(), 1u);
  g_advanceBy = 0;
  EXPECT_EQ(trigger->GetRealTimeNextExecutionDate(), At(12, 30, 30));
  std::vector<std::string> lines;
  for (const std::string& line : Console())
    if (line.find("CRON: Trigger TL") != std::string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  auto text = [](const RKDateTime& t) { return t.AsString(RKDateTime::localTimeZone).AsUTF8(); };
  const std::string expected = "CRON: Trigger TL skips its times from " + text(At(12, 30, 10)) + " to " +
                               text(At(12, 30, 25)) + ": they passed while its run of " + text(At(12, 30)) +
                               " was due or under way. It runs next at " + text(At(12, 30, 30)) + ".";
  EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
  signal->Delete(nullptr);
}

// The real scheduler: while one trigger's run goes on, another trigger, due every 2 s, keeps running
// at its times, each once.
TEST_F(TriggerFiringTest, ThreadsALongRunOfOneTriggerKeepsAnotherTriggersTimes) {
  RKClock::Restore();
  AddTrigger(u"TL", RKClock::Now() + 1, 0, RT_Once, {Shell(u"LONG")});
  AddTrigger(u"TB", RKDateTime::FromParts(2026, 1, 1, 0, 0, 0), 2, RT_EverySeconds, {Shell(u"B")});
  Commit();
  shell_.Hold("LONG");
  db_->StartSignalThread();
  shell_.WaitUntilHeld();
  const std::size_t before = RunsOf("B");
  // Three more of TB's times come within six seconds; a loaded machine is given a minute.
  EXPECT_TRUE(WaitForRuns("B", before + 3));
  EXPECT_EQ(RunsOf("LONG"), 1u);
  shell_.Release();
  db_->StopSignalThread();
  const std::vector<std::string> times = StartTimes("B");
  EXPECT_EQ(std::set<std::string>(times.begin(), times.end()).size(), times.size());
}

// The real scheduler: a trigger of frequency 1 runs every second. Over eight seconds it runs eight
// times; a loaded machine may miss two of them (every 2 s it would run four or five times).
TEST_F(TriggerFiringTest, ThreadsATriggerOfEverySecondRunsEverySecondOnTheRealClock) {
  RKClock::Restore();
  AddTrigger(u"T1", RKDateTime::FromParts(2026, 1, 1, 0, 0, 0), 1, RT_EverySeconds, {Shell(u"HELLO")});
  Commit();
  db_->StartSignalThread();
  ASSERT_TRUE(WaitForRuns("HELLO", 1));
  const std::size_t before = RunsOf("HELLO");
  std::this_thread::sleep_for(std::chrono::seconds(8));
  const std::size_t ran = RunsOf("HELLO") - before;
  db_->StopSignalThread();
  EXPECT_GE(ran, 6u);
  EXPECT_LE(ran, 9u);
  const std::vector<std::string> times = StartTimes("HELLO");
  EXPECT_EQ(std::set<std::string>(times.begin(), times.end()).size(), times.size());
}

// Every 2 s with two events: each evaluation runs both, each on a worker thread of its own, waits
// for them, and moves the next date on.
TEST_F(TriggerFiringTest, ThreadsEveryTwoSecondsTwoEventsRunOnWorkerThreadsAndTheNextDateMovesOn) {
  BOEventTrigger* trigger = AddTrigger(u"T", At(12, 30), 2, RT_EverySeconds, {Shell(u"E1"), Shell(u"E2")});
  Commit();
  RKSmartPtr<DBSignal> signal = Live(trigger);
  ASSERT_TRUE(signal);
  // The thread may make a pass of its own as it starts: a pass's count is not checked, its work is.
  db_->StartSignalThread();
  for (int second : {0, 2}) {
    RKClock::SetFixed(At(12, 30, second));
    db_->RunDueSignals();
    EXPECT_EQ(shell_.Ran().size(), second == 0 ? 2u : 4u);
    EXPECT_EQ(trigger->GetRealTimeNextExecutionDate(), At(12, 30, second + 2));
  }
  std::vector<std::string> ran = shell_.Ran();
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<std::string>{"E1", "E1", "E2", "E2"}));
  EXPECT_EQ(shell_.Threads().count(std::this_thread::get_id()), 0u);
  EXPECT_GE(shell_.Threads().size(), 2u);
  const std::string log = Log();
  for (const char* code : {"E1", "E2"})
    for (int second : {0, 2}) {
      EXPECT_EQ(Occurrences(log, StartBlock(code, At(12, 30, second))), 1u) << code << " at " << second;
      EXPECT_EQ(Occurrences(log, std::string("Event ") + code + " finished at " + BOLogDate(At(12, 30, second))), 1u);
    }
  EXPECT_EQ(Occurrences(log, "No errors.\n"), 4u);
  EXPECT_FALSE(signal->IsSuspended());
}

// Run once: the next date is gone after the run, and the following evaluation suspends the signal
// without running anything.
TEST_F(TriggerFiringTest, ATriggerRunOnceIsSuspendedAtTheFollowingEvaluation) {
  BOEventTrigger* trigger = AddTrigger(u"ONCE", At(12, 30), 0, RT_Once, {Shell(u"E")});
  Commit();
  RKSmartPtr<DBSignal> signal = Live(trigger);
  ASSERT_TRUE(signal);
  EXPECT_EQ(db_->RunDueSignals(), 1u);
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>{"E"});
  EXPECT_TRUE(trigger->GetRealTimeNextExecutionDate().IsMinimum());
  EXPECT_EQ(signal->EvaluateNow(), 0);
  EXPECT_EQ(db_->RunDueSignals(), 1u);
  EXPECT_TRUE(signal->IsSuspended());
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>{"E"});
}

// A trigger due at the range's last second runs there once, whatever its repetition: no date follows
// it, so the following evaluation suspends the signal and runs nothing.
TEST_F(TriggerFiringTest, ATriggerDueAtTheRangesLastSecondRunsThereOnce) {
  for (const auto& [code, frequency, repetition] :
       {std::tuple{u"LAST1", 0, RT_Once}, std::tuple{u"LAST60", 60, RT_EverySeconds}}) {
    SCOPED_TRACE(RKString(code).AsUTF8());
    RKClock::SetFixed(RKDateTime::maximum);
    const std::size_t before = shell_.Ran().size();
    BOEventTrigger* trigger = AddTrigger(code, RKDateTime::maximum, frequency, repetition, {Shell(code)});
    Commit();
    RKSmartPtr<DBSignal> signal = Live(trigger);
    ASSERT_TRUE(signal);
    db_->RunDueSignals();
    ASSERT_EQ(shell_.Ran().size(), before + 1);
    EXPECT_EQ(shell_.Ran().back(), RKString(code).AsUTF8());
    EXPECT_TRUE(trigger->GetRealTimeNextExecutionDate().IsMinimum());
    EXPECT_EQ(signal->EvaluateNow(), 0);
    db_->RunDueSignals();
    EXPECT_TRUE(signal->IsSuspended());
    EXPECT_EQ(shell_.Ran().size(), before + 1);
  }
}

// realTimeStart asks for an evaluation now; before the trigger's date it runs nothing. The trigger
// reads as startable while its signal is not being evaluated.
TEST_F(TriggerFiringTest, RealTimeStartBeforeTheDateEvaluatesButRunsNothing) {
  BOEventTrigger* trigger = AddTrigger(u"LATER", At(13), 3600, RT_EverySeconds, {Shell(u"E")});
  Commit();
  RKSmartPtr<DBSignal> signal = Live(trigger);
  ASSERT_TRUE(signal);
  EXPECT_EQ(db_->RunDueSignals(), 0u);
  EXPECT_TRUE(trigger->GetRealTimeStart(trn_));
  trigger->SetRealTimeStart(trn_, 1);
  EXPECT_EQ(db_->RunDueSignals(), 1u);
  EXPECT_TRUE(shell_.Ran().empty());
  EXPECT_EQ(trigger->GetRealTimeNextExecutionDate(), At(13));
  EXPECT_EQ(NextRead(trn_, trigger), At(13));
  EXPECT_FALSE(signal->IsSuspended());
  Commit();
}

// realTimeStart on a trigger without live signal (its record let go) is no silent nothing: a warning
// with the code the core gives for a deleted signal. A live one gives none.
TEST_F(TriggerFiringTest, RealTimeStartWithoutALiveSignalIsAWarning) {
  const struct {
    const char* code;
    bool letGo;
    std::vector<std::string> errors;
  } cases[] = {
      {"LIVE", false, {}},
      {"NOSIGNAL", true, {std::to_string(LS_ERR_API) + " on NOSIGNAL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    BOEventTrigger* trigger = AddTrigger(RKString::FromUTF8(c.code), At(13), 3600, RT_EverySeconds);
    Commit();
    RKSmartPtr<DBSignal> signal = Live(trigger);
    ASSERT_TRUE(signal);
    if (c.letGo) {
      ClearRecord(trigger);
    }
    trigger->SetRealTimeStart(trn_, 1);
    EXPECT_EQ(ErrorLines(trn_), c.errors);
    trn_->Rollback(true);
    trn_ = Begin();
    signal->Delete(nullptr);
  }
}

// While the signal is evaluated (its event's run held), deleting the trigger is refused with 20514
// and the trigger reads as not startable; once the run ended, the delete goes through.
TEST_F(TriggerFiringTest, ThreadsATriggerIsNotDeletedWhileItsSignalIsEvaluated) {
  BOEventTrigger* trigger = AddTrigger(u"BUSY", At(12, 30), 60, RT_EverySeconds, {Shell(u"E")});
  Commit();
  ASSERT_TRUE(Live(trigger));
  // Held before the thread starts: its first pass may evaluate the signal at once.
  shell_.Hold("E");
  db_->StartSignalThread();
  std::thread pass([this] { db_->RunDueSignals(); });
  shell_.WaitUntilHeld();
  EXPECT_FALSE(trigger->GetRealTimeStart(trn_));
  trigger->Delete(trn_);
  EXPECT_FALSE(trigger->IsDeleted(trn_, false));
  EXPECT_EQ(CommitErrors(), std::vector<std::string>{"20514 on BUSY"});
  shell_.Release();
  pass.join();
  trigger->Delete(trn_);
  Commit();
  EXPECT_EQ(DBIndex::Count(trn_, nullptr, qsSIGInstance_MetaInfo_.primaryPV), 0);
}

// The server's shutdown while the signal thread runs a trigger's event: nothing is saved until the
// run ended, and the save keeps what the run did (its status and date).
TEST_F(TriggerFiringTest, ThreadsShutdownWaitsForTheRunOfATriggerUnderWay) {
  BOShellEvent* event = Shell(u"E");
  BOEventTrigger* trigger = AddTrigger(u"LAST", At(12, 30), 3600, RT_EverySeconds, {event});
  Commit();
  ASSERT_TRUE(Live(trigger));
  trn_->Rollback(true);
  shell_.Hold("E");
  db_->StartSignalThread();
  shell_.WaitUntilHeld();
  const std::string path = root_ + "/shutdown.db";
  std::ostringstream out;
  lumaris::LMConsole console(*db_, path, out);
  std::thread shutdown([&console] { console.Execute("shutdown"); });
  // Once the shutdown has asked the signal thread to stop, it waits for the run under way: nothing is
  // saved meanwhile.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (db_->IsSignalThreadRunning() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  EXPECT_FALSE(db_->IsSignalThreadRunning());
  EXPECT_FALSE(std::filesystem::exists(path));
  shell_.Release();
  shutdown.join();
  LSRuns::ReopenForTest();
  EXPECT_NE(out.str().find("saved " + path), std::string::npos) << out.str();
  EXPECT_FALSE(db_->IsSignalThreadRunning());
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>{"E"});

  std::unique_ptr<DBDatabase> saved;
  ASSERT_TRUE(lodestore::LoadDatabase(meta_.get(), path, RKString(u"saved"), saved).Ok());
  DBTransaction* root = saved->trnRootP;
  auto* savedEvent = static_cast<BOEvent*>(DBLObj::GetPFromID(root, event->GetObjectID()));
  EXPECT_EQ(savedEvent->GetStatus(root), ES_Done);
  EXPECT_EQ(savedEvent->GetLastExecutionDate(root), At(12, 30));
  saved->StopSignalThread();
  trn_ = Begin();
}

// A live signal whose record no trigger points at deletes itself at its evaluation.
TEST_F(TriggerFiringTest, ASignalWhoseTriggerIsGoneDeletesItself) {
  BOEventTrigger* trigger = AddTrigger(u"GONE", At(12, 30), 60, RT_EverySeconds, {Shell(u"E")});
  Commit();
  RKSmartPtr<DBSignal> signal = Live(trigger);
  ASSERT_TRUE(signal);
  ClearRecord(trigger);  // the record stays, no trigger points at it
  EXPECT_EQ(db_->RunDueSignals(), 1u);
  EXPECT_TRUE(signal->IsDeleted());
  EXPECT_TRUE(shell_.Ran().empty());
  MTSignalI* type = meta_->FindSignal(RKString(CRON_SIGNAL_NAME));
  EXPECT_FALSE(type->FindInstance(trn_, signal->GetID()));
}

// A signal whose record no trigger points at, while another transaction holds that record: the
// record's deletion is refused, so signal and record both stay; the evaluation after the holder has
// ended deletes them.
TEST_F(TriggerFiringTest, ASignalWhoseTriggerIsGoneKeepsARecordHeldElsewhereUntilItsNextEvaluation) {
  BOEventTrigger* trigger = AddTrigger(u"HELD", At(12, 30), 60, RT_EverySeconds, {Shell(u"E")});
  Commit();
  RKSmartPtr<DBSignal> signal = Live(trigger);
  ASSERT_TRUE(signal);
  SIGInstance* record = RecordOf(trn_, trigger);
  ClearRecord(trigger);
  DBTransaction* holder = Begin();
  record->SetTimeInterval(holder, 120);
  ASSERT_FALSE(holder->HasErrors()) << Errors(holder);
  EXPECT_EQ(db_->RunDueSignals(), 1u);
  EXPECT_FALSE(signal->IsDeleted());
  EXPECT_EQ(DBLObj::GetPFromID(db_->trnRootP, record->GetObjectID()), record);
  EXPECT_TRUE(holder->Rollback(true));
  RKClock::SetFixed(At(12, 31));
  EXPECT_EQ(db_->RunDueSignals(), 1u);
  EXPECT_TRUE(signal->IsDeleted());
  EXPECT_EQ(DBLObj::GetPFromID(db_->trnRootP, record->GetObjectID()), nullptr);
  EXPECT_TRUE(shell_.Ran().empty());
}

// A trigger counts as gone for its signal only once its deletion has committed. A delete still open in
// another transaction when the signal is evaluated (on the signal thread) - nested or not, its record
// deleted and the signal suspended by a FireTriggers or not - leaves signal and record alone; undone
// (a rollback, a refused commit) it leaves trigger, record and signal as they were, and the trigger
// runs at its next time. Committed, the signal and the record go.
TEST_F(TriggerFiringTest, ThreadsADeleteOpenAcrossTheEvaluationLeavesTheSignalUntilItCommits) {
  enum End { ROLLBACK, REFUSED, COMMIT };
  const struct {
    const char* code;
    bool nested;
    bool fireTriggers;
    End end;
  } cases[] = {
      {"ROLLBACK", false, false, ROLLBACK},
      {"NESTED", true, false, ROLLBACK},
      {"REFUSED", false, true, REFUSED},
      {"COMMITTED", false, false, COMMIT},
  };
  db_->StartSignalThread();
  int minute = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    RKClock::SetFixed(At(12, minute));
    const RKString code = RKString::FromUTF8(c.code);
    // Counted before the signal is made: the thread may evaluate it, due at once, on its own.
    const std::size_t ranBefore = shell_.Ran().size();
    BOEventTrigger* trigger = AddTrigger(code, At(12, minute), 60, RT_EverySeconds, {Shell(code.str().c_str())});
    Commit();
    RKSmartPtr<DBSignal> signal = Live(trigger);
    ASSERT_TRUE(signal);
    SIGInstance* record = RecordOf(trn_, trigger);
    db_->RunDueSignals();
    ASSERT_EQ(shell_.Ran().size(), ranBefore + 1);

    DBTransaction* other = Begin();
    DBTransaction* deleting = c.nested ? other->StartTransaction(nullptr, RKString(u"nested"), 0, session_) : other;
    ASSERT_TRUE(trigger->Delete(deleting));
    if (c.nested) {
      ASSERT_FALSE(deleting->Commit(0));
    }
    if (c.fireTriggers) other->FireTriggers();
    EXPECT_EQ(signal->IsSuspended(), c.nested || c.fireTriggers);
    RKClock::SetFixed(At(12, minute, 30));
    EXPECT_EQ(signal->EvaluateNow(), 0);
    db_->RunDueSignals();
    EXPECT_FALSE(signal->IsDeleted());
    EXPECT_EQ(shell_.Ran().size(), ranBefore + 1);
    switch (c.end) {
      case ROLLBACK:
        EXPECT_TRUE(other->Rollback(true));
        break;
      case REFUSED:
        BRError(other, nullptr, 20501);
        EXPECT_TRUE(other->Commit(0));
        break;
      case COMMIT:
        EXPECT_FALSE(other->Commit(0));
        break;
    }
    trn_->Rollback(true);
    trn_ = Begin();
    if (c.end == COMMIT) {
      EXPECT_TRUE(signal->IsDeleted());
      EXPECT_EQ(DBLObj::GetPFromID(trn_, record->GetObjectID()), nullptr);
      ++minute;
      continue;
    }
    EXPECT_FALSE(trigger->IsDeleted(trn_, false));
    EXPECT_EQ(RecordOf(trn_, trigger), record);
    EXPECT_FALSE(record->IsDeleted(trn_, false));
    EXPECT_FALSE(signal->IsDeleted());
    EXPECT_FALSE(signal->IsSuspended());
    EXPECT_EQ(trigger->GetSignalP(trn_).GetPtr(), signal.GetPtr());
    RKClock::SetFixed(At(12, minute + 1));
    db_->RunDueSignals();
    EXPECT_EQ(shell_.Ran().size(), ranBefore + 2);
    trigger->Delete(trn_);
    Commit();
    EXPECT_TRUE(signal->IsDeleted());
    minute += 2;
  }
}

// Records and live signals go together by signalID. An administrator who gives a record a signalID
// that no live signal carries gets one console line naming the record; the trigger and its record
// stay (the former live signal, which no record carries now, goes at its evaluation), and the next
// load makes the record's signal, which runs the trigger.
TEST_F(TriggerFiringTest, ARecordWhoseSignalIDNoLiveSignalCarriesKeepsItsTrigger) {
  BOEventTrigger* trigger = AddTrigger(u"RENUMBERED", At(12, 30), 60, RT_EverySeconds, {Shell(u"E")});
  Commit();
  RKSmartPtr<DBSignal> signal = Live(trigger);
  ASSERT_TRUE(signal);
  SIGInstance* record = RecordOf(trn_, trigger);
  const std::uint32_t newID = record->GetObjectID() + 777;
  record->SetSignalID(trn_, newID);
  Commit();
  const std::string line = "Warning: Signal record #" + std::to_string(record->GetObjectID()) +
                           " <Internal CRON signal>: no live signal carries its signalID " +
                           std::to_string(newID) + "; it is made at the next load.";
  std::vector<std::string> lines;
  for (std::string text : Console()) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.find("Signal record #") != std::string::npos) lines.push_back(text);
  }
  EXPECT_EQ(lines, std::vector<std::string>{line});
  db_->RunDueSignals();
  EXPECT_TRUE(signal->IsDeleted());
  EXPECT_FALSE(trigger->IsDeleted(trn_, false));
  EXPECT_EQ(RecordOf(trn_, trigger), record);
  EXPECT_TRUE(shell_.Ran().empty());

  Restart(true, At(12, 31));
  BOEventTrigger* reloaded = Reloaded(trigger);
  ASSERT_NE(reloaded, nullptr);
  RKSmartPtr<DBSignal> live = reloaded->GetSignalP(loaded_->trnRootP);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->GetID(), newID);
  EXPECT_FALSE(live->IsSuspended());
  EXPECT_EQ(live->GetNextRunTime(), At(12, 32));
  RKClock::SetFixed(At(12, 32));
  loaded_->RunDueSignals();
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>{"E"});
  loaded_->StopSignalThread();
}

// A trigger found without a signal record at load has nobody to run as: one console line names it,
// and it stays without signal until a user sets its schedule, which makes its record and signal.
TEST_F(TriggerFiringTest, ATriggerWithoutRecordAtLoadIsNamedAndWaitsForAUser) {
  BOEventTrigger* trigger = AddTrigger(u"ORPHAN", At(12, 30), 60, RT_EverySeconds, {Shell(u"E")});
  Commit();
  RKSmartPtr<DBSignal> signal = Live(trigger);
  ClearRecord(trigger);
  if (signal) signal->Delete(nullptr);
  Restart(true, At(12, 31));
  std::vector<std::string> lines;
  for (const std::string& text : Console())
    if (text.find("CRON: Trigger ORPHAN") != std::string::npos) lines.push_back(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("CRON: Trigger ORPHAN has no signal record and no user to run as: it is suspended until a "
                          "user sets its schedule."),
            std::string::npos);
  BOEventTrigger* reloaded = Reloaded(trigger);
  DBTransaction* root = loaded_->trnRootP;
  EXPECT_EQ(RecordOf(root, reloaded), nullptr);
  loaded_->RunDueSignals();
  EXPECT_TRUE(shell_.Ran().empty());
  DBTransaction* trn = BeginReloaded();
  reloaded->SetFrequency(trn, 120);
  ASSERT_FALSE(trn->Commit(0)) << Errors(trn);
  ASSERT_NE(RecordOf(root, reloaded), nullptr);
  EXPECT_EQ(RecordOf(root, reloaded)->GetUserName(root), nameAdmin);
  EXPECT_TRUE(reloaded->GetSignalP(root));
  loaded_->StopSignalThread();
}

// A trigger with one shell event set up from the console: add both, link the event into the trigger's
// eventPV, start it (a switch). It runs at its time, an evaluation meeting a delete still open runs
// nothing and leaves it, the rollback gives it back and it runs at its next time; after a shutdown and
// a load it runs again. Each run is a block of CRON.log.
TEST_F(TriggerFiringTest, ThreadsATriggerSetUpFromTheConsoleSurvivesARolledBackDeleteAndARestart) {
  trn_->Rollback(true);
  const std::string path = root_ + "/console.db";
  std::ostringstream out;
  std::unique_ptr<lumaris::LMConsole> console = std::make_unique<lumaris::LMConsole>(*db_, path, out);
  auto run = [&](const std::string& line) {
    out.str("");
    console->Execute(line);
    return out.str();
  };
  // Set up before its time: whatever the thread evaluates meanwhile runs nothing.
  RKClock::SetFixed(At(12, 29));
  db_->StartSignalThread();
  EXPECT_EQ(run("add BOShellEvent code=HELLO commandString=HELLO").rfind("added BOShellEvent HELLO #", 0), 0u);
  const std::string added = run(
      "add BOEventTrigger code=T startDate=\"2030/01/07 12:30:00\" repetitionType=RT_EverySeconds frequency=60");
  EXPECT_EQ(added.rfind("added BOEventTrigger T #", 0), 0u) << added;
  const std::string linked = run("link BOEventTrigger T eventPV HELLO");
  EXPECT_EQ(linked.rfind("linked BOEventTrigger T #", 0), 0u) << linked;
  EXPECT_NE(linked.find(" eventPV BOShellEvent HELLO #"), std::string::npos) << linked;
  const std::string switched = run("set BOEventTrigger T realTimeStart=true");
  EXPECT_EQ(switched.rfind("switched BOEventTrigger T #", 0), 0u) << switched;
  db_->RunDueSignals();
  EXPECT_TRUE(shell_.Ran().empty());
  RKClock::SetFixed(At(12, 30));
  db_->RunDueSignals();
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>{"HELLO"});

  EXPECT_EQ(run("begin"), "transaction begun\n");
  EXPECT_EQ(run("delete BOEventTrigger T").rfind("deleted BOEventTrigger T #", 0), 0u);
  RKClock::SetFixed(At(12, 31));
  db_->RunDueSignals();
  EXPECT_EQ(run("rollback"), "rolled back\n");
  EXPECT_EQ(shell_.Ran().size(), 1u);
  RKClock::SetFixed(At(12, 32));
  db_->RunDueSignals();
  EXPECT_EQ(shell_.Ran().size(), 2u);

  EXPECT_NE(run("shutdown").find("saved " + path), std::string::npos) << out.str();
  console.reset();
  LSRuns::ReopenForTest();
  RKClock::SetFixed(At(12, 40));
  std::unique_ptr<DBDatabase> saved;
  ASSERT_TRUE(lodestore::LoadDatabase(meta_.get(), path, RKString(u"saved"), saved).Ok());
  RKClock::SetFixed(At(12, 41));
  saved->RunDueSignals();
  EXPECT_EQ(shell_.Ran(), (std::vector<std::string>{"HELLO", "HELLO", "HELLO"}));
  saved->StopSignalThread();
  const std::string log = Log();
  for (const RKDateTime& at : {At(12, 30), At(12, 32), At(12, 41)})
    EXPECT_EQ(Occurrences(log, "Event 'HELLO' started at " + BOLogDate(at)), 1u) << BOLogDate(at);
  trn_ = Begin();
}

// link and unlink change a relation's index without link member, once; an index that follows a link,
// an unknown one, and a bare add of the relation's entries are refused with a line that says what to
// do, and change nothing.
TEST_F(TriggerFiringTest, TheConsoleLinksRelationEntriesAndRefusesTheirBareAdd) {
  BOShellEvent* event = Shell(u"E");
  BOEventTrigger* trigger = AddTrigger(u"T", At(13), 60, RT_EverySeconds);
  Commit();
  trn_->Rollback(true);
  std::ostringstream out;
  lumaris::LMConsole console(*db_, root_ + "/links.db", out);
  const std::string t = "BOEventTrigger T #" + std::to_string(trigger->GetObjectID());
  const std::string e = "BOShellEvent E #" + std::to_string(event->GetObjectID());
  const struct {
    std::string line;
    std::string printed;
    std::size_t linked;  // the trigger's events afterwards
  } cases[] = {
      {"link BOEventTrigger T eventPV E", "linked " + t + " eventPV " + e + " (committed)\n", 1},
      {"link BOEventTrigger T eventPV E", "error: " + t + " eventPV " + e + ": already linked; nothing was done\n", 1},
      {"link BOEventTrigger T selectedDayPV E",
       "error: index selectedDayPV of BOEventTrigger follows the link BOSelectedDay.eventTriggerP: set that member "
       "instead\n",
       1},
      {"link BOEventTrigger T events E",
       "error: BOEventTrigger has no relation index \"events\" to link (it has eventPV)\n", 1},
      {"add BOEventTriggerEvent",
       "error: class BOEventTriggerEvent holds the entries of a relation: use link <Class> <code> <index> <object> "
       "(BOEventTrigger eventPV or BOEvent eventTriggerPV) instead\n",
       1},
      {"unlink BOEventTrigger T eventPV E", "unlinked " + t + " eventPV " + e + " (committed)\n", 0},
      {"unlink BOEventTrigger T eventPV E", "error: " + t + " eventPV " + e + ": not linked; nothing was done\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    out.str("");
    console.Execute(c.line);
    EXPECT_EQ(out.str(), c.printed);
    EXPECT_EQ(DBIndex::Count(db_->trnRootP, trigger, qsBOEventTrigger_MetaInfo_.eventPV), static_cast<int>(c.linked));
  }
  trn_ = Begin();
}

// A trigger an administrator pointed at a record of their own making, whose signal identifier is not
// the record's object id: its signal finds the trigger and runs it. It never takes itself for a
// signal without trigger, which would delete its record and, through the record's link, the trigger.
TEST_F(TriggerFiringTest, ASignalFindsItsTriggerWhateverItsRecordsIdentifier) {
  BOEventTrigger* trigger = AddTrigger(u"HANDMADE", At(12, 30), 60, RT_EverySeconds, {Shell(u"E")});
  Commit();
  RKSmartPtr<DBSignal> first = Live(trigger);
  SIGInstance* record = static_cast<SIGInstance*>(SIGInstanceI::Add(trn_));
  record->SetSignalname(trn_, RKString(CRON_SIGNAL_NAME));
  record->SetSignalID(trn_, record->GetObjectID() + 100000);
  record->SetUserName(trn_, nameAdmin);
  record->SetNextRun(trn_, At(12, 30));
  record->SetTimeInterval(trn_, 60);
  trigger->SetSignalInstanceP(trn_, record);
  Commit();
  RKSmartPtr<DBSignal> signal = Live(trigger);
  ASSERT_TRUE(signal);
  ASSERT_EQ(signal->GetID(), record->GetObjectID() + 100000);
  db_->RunDueSignals();
  EXPECT_FALSE(signal->IsDeleted());
  EXPECT_FALSE(trigger->IsDeleted(trn_, false));
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>{"E"});
  EXPECT_EQ(trigger->GetRealTimeNextExecutionDate(), At(12, 31));
  signal->Delete(nullptr);
  if (first) first->Delete(nullptr);
}

// A run deletes its own trigger's record: the run ends and commits, the evaluation ends, and the
// signal is gone by its next evaluation at the latest.
TEST_F(TriggerFiringTest, ThreadsARunDeletingItsOwnTriggersRecordEnds) {
  BOEventTrigger* trigger =
      AddTrigger(u"SELF", At(12, 30), 60, RT_EverySeconds, {AddService(RKString(u"DEL"), u"Test: delete record")});
  Commit();
  RKSmartPtr<DBSignal> signal = Live(trigger);
  ASSERT_TRUE(signal);
  g_deleteID = RecordOf(trn_, trigger)->GetObjectID();
  db_->StartSignalThread();
  db_->RunDueSignals();
  trn_->Rollback(true);
  trn_ = Begin();
  EXPECT_EQ(RecordOf(trn_, trigger), nullptr);
  EXPECT_EQ(DBIndex::Count(trn_, nullptr, qsSIGInstance_MetaInfo_.primaryPV), 0);
  if (!signal->IsDeleted()) {
    EXPECT_EQ(signal->EvaluateNow(), 0);
    db_->RunDueSignals();
  }
  EXPECT_TRUE(signal->IsDeleted());
  EXPECT_EQ(trigger->GetRealTimeNextExecutionDate(), At(12, 31));
}

// Without a session for the signal's owner nothing runs: the signal is suspended and one console line
// names the trigger and the user (never the password). An owner deleted suspends the signal at the
// deletion's commit, which names the trigger: it is not evaluated.
TEST_F(TriggerFiringTest, WithoutASessionForTheOwnerNothingRunsAndTheSignalIsSuspended) {
  const struct {
    const char* what;
    bool passwordUnset;
    bool userGone;
    std::string user;
  } cases[] = {
      {"scheduler password unset", true, false, "planner"},
      {"owner deleted", false, true, "planner"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string code = "NOSESSION" + std::to_string(++row);
    LSServerConfig config = LSServerConfig::Get();
    const std::string password = config.schedulerPassword.AsUTF8();
    if (c.passwordUnset) config.schedulerPassword = RKString();
    LSServerConfig::Install(config);
    // The trigger's record takes the user of the transaction that sets its schedule.
    trn_->Rollback(true);
    trn_ = Begin(PlannerSession());
    BOEventTrigger* trigger = AddTrigger(RKString::FromUTF8(code), At(12, 30), 60, RT_EverySeconds);
    Commit();
    DBIndex::InsertRemove(trn_, trigger, qsBOEventTrigger_MetaInfo_.eventPV,
                          BOShellEvent::AddShellEvent(trn_, RKString::FromUTF8(code), RKString(u""), RKString(u"x")), true);
    Commit();
    RKSmartPtr<DBSignal> signal = Live(trigger);
    ASSERT_TRUE(signal);
    if (c.userGone) {
      db_->FindUser(RKString(u"planner"))->Delete(trn_);
      Commit();
    }
    EXPECT_EQ(db_->RunDueSignals(), c.userGone ? 0u : 1u);
    EXPECT_TRUE(signal->IsSuspended());
    EXPECT_TRUE(shell_.Ran().empty());
    std::vector<std::string> lines;
    for (std::string line : Console()) {
      while (!line.empty() && line.back() == '\n') line.pop_back();
      if (line.find("CRON: Trigger " + code + " ") != std::string::npos) lines.push_back(line);
      EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
    EXPECT_EQ(lines, std::vector<std::string>{
                         c.userGone ? "CRON: Trigger " + code + " has no user to run as: its signal record names user <" +
                                          c.user + ">, who does not exist; it is suspended until that user is added "
                                                   "or a user sets its schedule."
                                    : "CRON: Trigger " + code + " not evaluated: no session opens for user '" +
                                          c.user + "'. Its signal is suspended."});
    signal->Delete(nullptr);
    LSServerConfig::Install(LSServerConfig());
  }
}

// Whoever changes when a trigger runs takes its schedule over: its start, its frequency, and its
// selected days (added, changed, deleted, or moved to another trigger, when both triggers change
// hands). The live signal runs as the changing user from the commit on; before the commit, and after
// a rollback, it runs as it did, and the trigger keeps the next date it had. Here planner, who is no administrator, changes the administrator's
// weekly triggers A (Wednesdays and Thursdays) and B (Mondays).
struct ScheduleObjects {
  BOEventTrigger* a;
  BOEventTrigger* b;
  BOSelectedDay* thursday;  // of A
};

// Adds Saturday to A in a transaction nested in `trn`, committed into it.
void AddDayInNested(DBTransaction* trn, const ScheduleObjects& o) {
  DBTransaction* nested = trn->StartTransaction(nullptr, RKString(u"nested"), 0);
  BOSelectedDay::AddSelectedDay(nested, 7, o.a);
  EXPECT_FALSE(nested->Commit(0));
}

TEST_F(TriggerFiringTest, AScheduleChangeHandsTheTriggerToTheChangingUserAtItsCommit) {
  using Objects = ScheduleObjects;
  const struct {
    const char* what;
    void (*change)(DBTransaction*, const Objects&);
    bool commit;
    bool aChanges;
    bool bChanges;
  } cases[] = {
      {"start date", [](DBTransaction* t, const Objects& o) { o.a->SetStartDate(t, At(14) - 7 * 86400); }, true, true,
       false},
      {"frequency", [](DBTransaction* t, const Objects& o) { o.a->SetFrequency(t, 2); }, true, true, false},
      {"day added", [](DBTransaction* t, const Objects& o) { BOSelectedDay::AddSelectedDay(t, 7, o.a); }, true, true,
       false},
      {"day changed", [](DBTransaction* t, const Objects& o) { o.thursday->SetDay(t, 6); }, true, true, false},
      {"day deleted", [](DBTransaction* t, const Objects& o) { o.thursday->Delete(t); }, true, true, false},
      {"day moved", [](DBTransaction* t, const Objects& o) { o.thursday->SetEventTriggerP(t, o.b); }, true, true, true},
      {"day added, rolled back",
       [](DBTransaction* t, const Objects& o) { BOSelectedDay::AddSelectedDay(t, 7, o.a); }, false, false, false},
      {"day added in a nested transaction", &AddDayInNested, true, true, false},
      {"day added in a nested transaction, its parent rolled back", &AddDayInNested, false, false, false},
  };
  DBTransaction* root = db_->trnRootP;
  SYSUser* admin = db_->FindUser(nameAdmin);
  SYSUser* planner = db_->FindUser(RKString(u"planner"));
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string n = std::to_string(++row);
    const RKDateTime weekBefore = At(13) - 7 * 86400;
    Objects o{AddTrigger(RKString::FromUTF8("A" + n), weekBefore, 1, RT_SelectedWeekDays),
              AddTrigger(RKString::FromUTF8("B" + n), weekBefore, 1, RT_SelectedWeekDays), nullptr};
    BOSelectedDay::AddSelectedDay(trn_, 4, o.a);
    o.thursday = BOSelectedDay::AddSelectedDay(trn_, 5, o.a);
    BOSelectedDay::AddSelectedDay(trn_, 2, o.b);
    Commit();
    const RKSmartPtr<DBSignal> a = o.a->GetSignalP(trn_);
    const RKSmartPtr<DBSignal> b = o.b->GetSignalP(trn_);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->GetOwnerSYSUser(), admin);
    const RKDateTime aNext = a->GetNextRunTime();
    const RKDateTime aDate = o.a->GetRealTimeNextExecutionDate();

    DBTransaction* trn = Begin(PlannerSession());
    c.change(trn, o);
    trn->FireTriggers();
    // Not before the commit: the signal thread sees nothing of an open transaction.
    EXPECT_EQ(a->GetOwnerSYSUser(), admin);
    EXPECT_EQ(a->GetNextRunTime(), aNext);
    EXPECT_EQ(o.a->GetRealTimeNextExecutionDate(), aDate);
    if (c.commit) {
      ASSERT_FALSE(trn->Commit(0)) << Errors(trn);
    } else {
      trn->Rollback(true);
    }
    EXPECT_EQ(a->GetOwnerSYSUser(), c.aChanges ? planner : admin);
    EXPECT_EQ(b->GetOwnerSYSUser(), c.bChanges ? planner : admin);
    EXPECT_EQ(RecordOf(root, o.a)->GetUserName(root), c.aChanges ? RKString(u"planner") : nameAdmin);
    EXPECT_EQ(RecordOf(root, o.b)->GetUserName(root), c.bChanges ? RKString(u"planner") : nameAdmin);
    EXPECT_EQ(a->GetNextRunTime(), o.a->CalculateNextExecutionDate(root));
    EXPECT_EQ(b->GetNextRunTime(), o.b->CalculateNextExecutionDate(root));
    EXPECT_EQ(o.a->GetRealTimeNextExecutionDate(), o.a->CalculateNextExecutionDate(root));
    EXPECT_EQ(o.b->GetRealTimeNextExecutionDate(), o.b->CalculateNextExecutionDate(root));
    EXPECT_FALSE(a->IsSuspended());
  }
}

// The administrator's weekly trigger runs on Wednesdays; planner adds Monday, today. The run at
// today's time is the planner's, and an administrator's shell command is refused to him (20511).
TEST_F(TriggerFiringTest, ADayAddedByAUserRunsTheTriggerWithThatUsersRights) {
  BOEventTrigger* trigger = AddTrigger(u"TW", At(13) - 7 * 86400, 1, RT_SelectedWeekDays, {Shell(u"SH2")});
  BOSelectedDay::AddSelectedDay(trn_, 4, trigger);
  Commit();
  DBTransaction* trn = Begin(PlannerSession());
  BOSelectedDay::AddSelectedDay(trn, 2, trigger);
  ASSERT_FALSE(trn->Commit(0)) << Errors(trn);
  RKSmartPtr<DBSignal> signal = trigger->GetSignalP(trn_);
  ASSERT_TRUE(signal);
  EXPECT_EQ(signal->GetNextRunTime(), At(13));
  RKClock::SetFixed(At(13));
  EXPECT_EQ(db_->RunDueSignals(), 1u);
  EXPECT_TRUE(shell_.Ran().empty());
  const std::string log = Log();
  EXPECT_NE(log.find("Event 'SH2' started at " + BOLogDate(At(13))), std::string::npos) << log;
  EXPECT_NE(log.find("20511"), std::string::npos) << log;
  EXPECT_EQ(log.find("No errors."), std::string::npos) << log;
}

// A day added to a trigger that runs every so many seconds is refused (20505) and changes nothing,
// whatever became of the trigger's signal record: kept, cleared by a user, or missing at a start.
// Setting the schedule up again for the day gives such a trigger a new record; that write reshapes
// nothing of the schedule, so the day is still there when validation refuses it. A write of another
// member beside the day does not take the day away either.
TEST_F(TriggerFiringTest, ADayOnATriggerRunningEverySoManySecondsIsRefusedWhateverItsSignalRecord) {
  BOEventTrigger* trigger = AddTrigger(u"T", At(13), 60, RT_EverySeconds);
  Commit();
  // A planner adds day 2 (with `beside` in the same transaction): refused with 20505 alone, no day
  // and no new record, and the trigger keeps the record it had.
  auto refused = [this](DBDatabase* db, DBSessionI* session, BOEventTrigger* t,
                        void (*beside)(DBTransaction*, BOEventTrigger*)) {
    DBTransaction* root = db->trnRootP;
    const int records = DBIndex::Count(root, nullptr, qsSIGInstance_MetaInfo_.primaryPV);
    DBLObj* record = t->GetSignalInstanceP(root);
    DBTransaction* trn = DBTransaction::Begin(db, session, RKString(u"day"), nullptr, 0, nullptr);
    ASSERT_NE(trn, nullptr);
    BOSelectedDay::AddSelectedDay(trn, 2, t);
    if (beside) beside(trn, t);
    EXPECT_TRUE(trn->Commit(DBTransaction::KEEP_IF_ANY_ERRORS));
    EXPECT_EQ(ErrorLines(trn), std::vector<std::string>{"20505 on T/2"});
    trn->Rollback(true);
    EXPECT_EQ(DBIndex::Count(root, t, qsBOEventTrigger_MetaInfo_.selectedDayPV), 0);
    EXPECT_EQ(DBIndex::Count(root, nullptr, qsSIGInstance_MetaInfo_.primaryPV), records);
    EXPECT_EQ(t->GetSignalInstanceP(root), record);
  };
  auto describe = +[](DBTransaction* trn, BOEventTrigger* t) { t->SetDescription(trn, RKString(u"changed")); };
  {
    SCOPED_TRACE("with its record");
    refused(db_.get(), PlannerSession(), trigger, nullptr);
    refused(db_.get(), PlannerSession(), trigger, describe);
  }
  ClearRecord(trigger);
  {
    SCOPED_TRACE("its record cleared");
    refused(db_.get(), PlannerSession(), trigger, nullptr);
    refused(db_.get(), PlannerSession(), trigger, describe);
  }
  trigger->SetSignalInstanceP(trn_, nullptr);  // (already so, unless a case above failed)
  Restart(true, At(12, 31));
  {
    SCOPED_TRACE("without record at a start");
    ASSERT_EQ(Reloaded(trigger)->GetSignalInstanceP(loaded_->trnRootP), nullptr);
    DBSessionI* planner = loaded_->CreateSession(RKString(u"planner"), RKString(u"Pw-12345"));
    ASSERT_NE(planner, nullptr);
    refused(loaded_.get(), planner, Reloaded(trigger), nullptr);
    planner->Disconnect();
    planner->Release();
  }
  loaded_->StopSignalThread();
}

// An evaluation takes the user it runs as and the date it acts on from the same moment, whatever
// commits meanwhile. The administrator's trigger T waits for its start next year; planner makes it
// run every second while an evaluation of T is paused once it knows its user: that evaluation runs
// nothing as the administrator, and the runs of planner's schedule are planner's (SH2, which only an
// administrator may run, is refused to him).
struct EvaluationLatch {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint32_t signalID = 0;
  bool paused = false;
  bool released = false;
};
EvaluationLatch* g_latch = nullptr;

// The evaluation pause: the first evaluation of the latch's signal waits until the test releases it.
void PauseOnce(std::uint32_t signalID) {
  EvaluationLatch& latch = *g_latch;
  std::unique_lock<std::mutex> lock(latch.mutex);
  if (signalID != latch.signalID || latch.paused) return;
  latch.paused = true;
  latch.changed.notify_all();
  latch.changed.wait(lock, [&latch] { return latch.released; });
}

// A pass of the database's due signals on a thread of its own, whose evaluation of `signal` (asked
// for beforehand) is paused once it read the signal's owner and the trigger's date, until Release (or the
// end of the scope) lets it go on and end.
class PausedEvaluation {
 public:
  PausedEvaluation(DBDatabase* db, DBSignal* signal) {
    latch_.signalID = signal->GetID();
    g_latch = &latch_;
    BOEventTrigger::SetEvaluationPauseForTest(&PauseOnce);
    pass_ = std::thread([db] { db->RunDueSignals(); });
    std::unique_lock<std::mutex> lock(latch_.mutex);
    latch_.changed.wait(lock, [this] { return latch_.paused; });
  }
  ~PausedEvaluation() { Release(); }
  void Release() {
    if (!pass_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(latch_.mutex);
      latch_.released = true;
      latch_.changed.notify_all();
    }
    pass_.join();
    BOEventTrigger::SetEvaluationPauseForTest(nullptr);
    g_latch = nullptr;
  }

 private:
  EvaluationLatch latch_;
  std::thread pass_;
};

TEST_F(TriggerFiringTest, ThreadsAScheduleTakenOverDuringAnEvaluationNeverRunsAsItsFormerOwner) {
  BOEventTrigger* trigger = AddTrigger(u"T", At(12, 30) + 366 * 86400, 0, RT_Once, {Shell(u"SH2")});
  Commit();
  const RKSmartPtr<DBSignal> signal = trigger->GetSignalP(trn_);
  ASSERT_TRUE(signal);
  ASSERT_EQ(signal->EvaluateNow(), 0);
  PausedEvaluation evaluation(db_.get(), signal.GetPtr());
  DBTransaction* trn = Begin(PlannerSession());
  trigger->SetStartDate(trn, At(11, 30));
  trigger->SetFrequency(trn, 1);
  trigger->SetRepetitionType(trn, RT_EverySeconds);
  EXPECT_FALSE(trn->Commit(0)) << Errors(trn);
  // Planner's first run is due.
  RKClock::SetFixed(At(12, 30, 1));
  evaluation.Release();
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>());
  EXPECT_EQ(signal->GetOwnerSYSUser(), db_->FindUser(RKString(u"planner")));
  // Planner's first run, in the pass of the paused evaluation or in this one.
  ASSERT_EQ(signal->EvaluateNow(), 0);
  db_->RunDueSignals();
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>());
  const std::string log = Log();
  EXPECT_NE(log.find("Event 'SH2' started at " + BOLogDate(At(12, 30, 1))), std::string::npos) << log;
  EXPECT_NE(log.find("20511"), std::string::npos) << log;
  EXPECT_EQ(log.find("No errors."), std::string::npos) << log;
}

// A date acted on is never acted on again, whoever owns the signal by the end of its run. The
// administrator's trigger runs on Mondays at 12:30, and its evaluation of Monday's run is paused once
// it has read its owner and date, while the signal changes hands: by the record alone, which keeps the
// date, or by planner's schedule commit in the same second, which gives that date again (a Wednesday
// added). Monday's run is the administrator's alone, and the trigger goes on from its next date.
TEST_F(TriggerFiringTest, ThreadsADateActedOnIsNeverActedOnAgainAfterAHandOver) {
  const struct {
    const char* what;
    void (*handOver)(DBTransaction* admin, DBTransaction* planner, BOEventTrigger*);
    RKDateTime next;
    RKDateTime later;
  } cases[] = {
      {"its record names planner",
       [](DBTransaction* admin, DBTransaction*, BOEventTrigger* t) {
         RecordOf(admin, t)->SetUserName(admin, RKString(u"planner"));
       },
       At(12, 30) + 7 * 86400, At(12, 30) + 86400},
      {"planner's schedule gives the same date",
       [](DBTransaction*, DBTransaction* planner, BOEventTrigger* t) { BOSelectedDay::AddSelectedDay(planner, 4, t); },
       At(12, 30) + 2 * 86400, At(12, 30, 30)},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RKClock::SetFixed(At(12, 30));
    const std::string code = "MONDAY" + std::to_string(++row);
    BOEventTrigger* trigger = AddTrigger(RKString::FromUTF8(code), At(12, 30) - 7 * 86400, 1, RT_SelectedWeekDays,
                                         {Shell(RKString::FromUTF8(code).str().c_str())});
    BOSelectedDay::AddSelectedDay(trn_, 2, trigger);
    Commit();
    const RKSmartPtr<DBSignal> signal = trigger->GetSignalP(trn_);
    ASSERT_TRUE(signal);
    ASSERT_EQ(trigger->GetRealTimeNextExecutionDate(), At(12, 30));
    ASSERT_EQ(signal->EvaluateNow(), 0);
    {
      PausedEvaluation evaluation(db_.get(), signal.GetPtr());
      DBTransaction* planner = Begin(PlannerSession());
      c.handOver(trn_, planner, trigger);
      EXPECT_FALSE(planner->Commit(0)) << Errors(planner);
      Commit();
      ASSERT_EQ(signal->GetOwnerSYSUser(), db_->FindUser(RKString(u"planner")));
    }
    auto runs = [this, &code] {
      const std::vector<std::string> ran = shell_.Ran();
      return std::count(ran.begin(), ran.end(), code);
    };
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(trigger->GetRealTimeNextExecutionDate(), c.next);
    RKClock::SetFixed(c.later);
    ASSERT_EQ(signal->EvaluateNow(), 0);
    db_->RunDueSignals();
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(Occurrences(Log(), "Event '" + code + "' started at "), 1u);
    signal->Delete(nullptr);
  }
}

// An evaluation that finds no session for the owner it read, or no date, suspends the signal only
// while that owner and date stand, and a schedule committed after such a suspension resumes the
// signal: a new schedule runs at its time whenever its commit falls. The administrator makes a trigger
// run daily at 12:30, linked to a shell event, while an evaluation of the trigger is paused once it
// has read - planner's trigger, no session opening for planner (the scheduler's password unset; a
// planner deleted suspends it at once instead); the administrator's trigger run once, its date gone -
// or after an evaluation has suspended the administrator's trigger run once (the record's members
// are then those it had: daily at 12:30, as the trigger's single run).
TEST_F(TriggerFiringTest, ThreadsAScheduleCommittedWhileAnEvaluationSuspendsItsSignalRunsAtItsTime) {
  const struct {
    const char* what;
    bool ownerGone;
    bool evaluationFirst;
  } cases[] = {
      {"owner without session, commit during the evaluation", true, false},
      {"no date, commit during the evaluation", false, false},
      {"no date, commit after the evaluation", false, true},
  };
  SYSUser* admin = db_->FindUser(nameAdmin);
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RKClock::SetFixed(At(12, 30));
    const std::string code = "SUSPENDED" + std::to_string(++row);
    if (c.ownerGone) {
      trn_->Rollback(true);
      trn_ = Begin(PlannerSession());
    }
    BOEventTrigger* trigger = AddTrigger(RKString::FromUTF8(code), At(12, 30), 0, RT_Once);
    Commit();
    const RKSmartPtr<DBSignal> signal = trigger->GetSignalP(trn_);
    ASSERT_TRUE(signal);
    const LSServerConfig configured = LSServerConfig::Get();
    if (c.ownerGone) {
      LSServerConfig config = configured;
      config.schedulerPassword = RKString();
      LSServerConfig::Install(config);
    } else {
      db_->RunDueSignals();
      ASSERT_TRUE(trigger->GetRealTimeNextExecutionDate().IsMinimum());
    }
    ASSERT_FALSE(signal->IsSuspended());
    std::optional<PausedEvaluation> evaluation;
    ASSERT_EQ(signal->EvaluateNow(), 0);
    if (c.evaluationFirst) {
      db_->RunDueSignals();
      ASSERT_TRUE(signal->IsSuspended());
    } else {
      evaluation.emplace(db_.get(), signal.GetPtr());
    }
    trigger->SetFrequency(trn_, 86400);
    trigger->SetRepetitionType(trn_, RT_EverySeconds);
    DBIndex::InsertRemove(trn_, trigger, qsBOEventTrigger_MetaInfo_.eventPV,
                          BOShellEvent::AddShellEvent(trn_, RKString::FromUTF8(code), RKString(u""),
                                                      RKString::FromUTF8(code)),
                          true);
    Commit();
    if (evaluation) evaluation->Release();
    LSServerConfig::Install(configured);
    EXPECT_FALSE(signal->IsSuspended());
    EXPECT_EQ(signal->GetOwnerSYSUser(), admin);
    EXPECT_EQ(trigger->GetRealTimeNextExecutionDate(), At(12, 30));
    RKClock::SetFixed(At(12, 30, 1));
    ASSERT_EQ(signal->EvaluateNow(), 0);
    db_->RunDueSignals();
    const std::vector<std::string> ran = shell_.Ran();
    EXPECT_EQ(std::count(ran.begin(), ran.end(), code), 1);
    if (c.ownerGone) {
      const std::vector<std::string> console = Console();
      EXPECT_EQ(std::count(console.begin(), console.end(),
                           "CRON: Trigger " + code +
                               " not evaluated: no session opens for user 'planner'. A schedule committed "
                               "meanwhile stands.\n"),
                1);
    }
    signal->Delete(nullptr);
  }
}

// A commit that gives a trigger a new date has handed the trigger's signal to the committing user by
// then, also when the change was made in a nested transaction (whose record changes reach the signal
// as the transaction ends). Planner changes the administrator's weekly trigger; what an evaluation
// would read at any point of the commit after the scheduler's traps - at each notification of its
// record's change and as the transaction ends - is the administrator's signal with the former date
// or planner's with the new one.
struct CommitWatch {
  BOEventTrigger* trigger;
  DBSignal* signal;
  std::vector<std::pair<SYSUser*, RKDateTime>> seen;
  void See() { seen.emplace_back(signal->GetOwnerSYSUser(), trigger->GetRealTimeNextExecutionDate()); }
};
CommitWatch* g_watch = nullptr;

TEST_F(TriggerFiringTest, ACommitHandsTheSignalOverBeforeItGivesTheNewDate) {
  const struct {
    const char* what;
    void (*change)(DBTransaction*, BOEventTrigger*);
  } cases[] = {
      {"start date", [](DBTransaction* t, BOEventTrigger* a) { a->SetStartDate(t, At(14) - 7 * 86400); }},
      {"today added in a nested transaction",
       [](DBTransaction* t, BOEventTrigger* a) {
         DBTransaction* nested = t->StartTransaction(nullptr, RKString(u"nested"), 0);
         BOSelectedDay::AddSelectedDay(nested, 2, a);
         EXPECT_FALSE(nested->Commit(0));
       }},
  };
  ASSERT_TRUE(meta_->GetLObjMethod(DBLObj_MTMethod::SET)
                  ->AddTrapHier(
                      RKString(u"test: owner and date"),
                      +[](DBLObj_Traps_set* msg) {
                        if (g_watch) g_watch->See();
                        msg->PassOn();
                      },
                      meta_->GetPhaseMethod(PHASE_FIRE_NOTIFS), qs_MetaInfo_.SIGInstanceP));
  SYSUser* admin = db_->FindUser(nameAdmin);
  SYSUser* planner = db_->FindUser(RKString(u"planner"));
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Wednesdays at 13:00.
    BOEventTrigger* a = AddTrigger(RKString::FromInt(++row), At(13) - 7 * 86400, 1, RT_SelectedWeekDays);
    BOSelectedDay::AddSelectedDay(trn_, 4, a);
    Commit();
    const RKSmartPtr<DBSignal> signal = a->GetSignalP(trn_);
    ASSERT_TRUE(signal);
    const RKDateTime before = a->GetRealTimeNextExecutionDate();
    DBTransaction* trn = Begin(PlannerSession());
    c.change(trn, a);
    CommitWatch watch{a, signal.GetPtr(), {}};
    g_watch = &watch;
    trn->AddTmp(RKString(u"test: owner and date"), +[](void*) { g_watch->See(); }, nullptr);
    EXPECT_FALSE(trn->Commit(0)) << Errors(trn);
    g_watch = nullptr;
    const RKDateTime after = a->GetRealTimeNextExecutionDate();
    ASSERT_NE(after, before);
    EXPECT_NE(std::find(watch.seen.begin(), watch.seen.end(), std::make_pair(planner, after)), watch.seen.end());
    for (const auto& [owner, date] : watch.seen)
      EXPECT_EQ(owner, date == after ? planner : admin) << date.AsString().AsUTF8();
  }
}

// A trigger deleted with its selected days leaves neither a signal record nor a live signal behind:
// the deletion of its days does not set up the schedule of a trigger that is going.
TEST_F(TriggerFiringTest, ATriggerDeletedWithItsDaysLeavesNoSignal) {
  BOEventTrigger* trigger = AddTrigger(u"TW", At(13) - 7 * 86400, 1, RT_SelectedWeekDays);
  BOSelectedDay* day = BOSelectedDay::AddSelectedDay(trn_, 4, trigger);
  Commit();
  RKSmartPtr<DBSignal> signal = trigger->GetSignalP(trn_);
  ASSERT_TRUE(signal);
  const std::size_t records = DBIndex::Count(db_->trnRootP, nullptr, qsSIGInstance_MetaInfo_.primaryPV);
  DBTransaction* trn = Begin(PlannerSession());
  day->Delete(trn);
  trigger->Delete(trn);
  ASSERT_FALSE(trn->Commit(0)) << Errors(trn);
  EXPECT_TRUE(signal->IsDeleted());
  EXPECT_EQ(DBIndex::Count(db_->trnRootP, nullptr, qsSIGInstance_MetaInfo_.primaryPV), records - 1);
}

// Many triggers due at one instant, one event each: one pass of the signal thread runs every event
// exactly once, each on the evaluation worker of its trigger, moves every next date on, and the
// process's threads do not grow with the triggers: no more than the most evaluation workers. The triggers belong to a user with a password of their own, as users
// have (an administrator: only they may have shell commands run).
TEST_F(TriggerFiringTest, ThreadsManyTriggersDueAtOneInstantRunOnceEachWithBoundedThreads) {
  const RKString name(u"batch"), password(u"Batch-Pw-2030");
  AddUser(trn_, name, password, true);
  Commit();
  DBSessionI* session = db_->CreateSession(name, password);
  ASSERT_NE(session, nullptr);
  std::size_t total = 0;
  for (int n : {10, 100, 1000}) {
    SCOPED_TRACE(n);
    trn_->Rollback(true);
    trn_ = Begin(session);
    std::vector<BOEventTrigger*> triggers;
    for (int i = 0; i < n; ++i) {
      const RKString code = RKString::Format("N%04d-%04d", n, i);
      BOShellEvent* event = BOShellEvent::AddShellEvent(trn_, code, RKString(u""), code);
      triggers.push_back(AddTrigger(code, At(12, 30), 3600, RT_EverySeconds, {event}));
    }
    Commit();
    std::vector<RKSmartPtr<DBSignal>> signals;
    for (BOEventTrigger* trigger : triggers) signals.push_back(Live(trigger));
    db_->StartSignalThread();
    // Counted with the signal thread running (and whatever threads a sanitizer starts with the first).
    const int threadsStarted = StepShell::LiveThreads();
    db_->RunDueSignals();
    db_->StopSignalThread();
    total += static_cast<std::size_t>(n);
    const std::vector<std::string> ran = shell_.Ran();
    ASSERT_EQ(ran.size(), total);
    EXPECT_EQ(std::set<std::string>(ran.begin(), ran.end()).size(), total);
    for (BOEventTrigger* trigger : triggers) EXPECT_EQ(trigger->GetRealTimeNextExecutionDate(), At(13, 30));
    // One event per trigger runs on the evaluating worker itself: no thread more.
    EXPECT_LE(shell_.MostThreads(), threadsStarted + static_cast<int>(lodestore::kMostSignalEvaluations));
    for (RKSmartPtr<DBSignal>& signal : signals) signal->Delete(nullptr);
  }
  const std::string log = Log();
  EXPECT_EQ(Occurrences(log, "' started at "), total);
  EXPECT_EQ(Occurrences(log, " finished at "), total);
  session->Disconnect();
  session->Release();
}

}  // namespace
