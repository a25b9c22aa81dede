// Service and shell events: arguments by position, the refusals (unknown or private operation, no
// right, a value not of its argument's type, a start refused), a non-blocking operation watched,
// stopped and waited for, and shell commands run only for administrators.
#include <thread>

#include "BOAutomationFixture.h"

class BOServiceEventTest : public BOAutomationFixture {
 protected:
  // The error numbers of the event's last run, from its error lines' texts ("Message <n> ...").
  static std::vector<std::string> Lines(BOEvent* event) {
    std::vector<std::string> lines;
    for (const RKString& line : event->GetRealTimeLastErrors()) lines.push_back(line.AsUTF8());
    return lines;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(service_.mutex);
    return service_.calls;
  }
  // The text of error `number` on `event` with the given texts as parameters, as an error line.
  std::string Line(BOEvent* event, std::int32_t number, std::vector<RKString> params) {
    RKSmartPtr<RKErrorI> error = NewDBError(meta_.get(), number, RKErrorI::E_NORMAL);
    for (std::size_t i = 0; i < params.size(); ++i)
      static_cast<DBError*>(error.GetPtr())->SetParam(static_cast<int>(i), params[i], meta_.get());
    return (event ? event->GetAsString(trn_).AsUTF8() + ": " : std::string()) + error->AsString().AsUTF8();
  }
};

// Parameter n fills the n-th declared argument, outputs counted: an output's parameter is ignored, an
// array takes one element per ";"-separated value, a date its seconds, an object its identifier. The operation's
// warning alone ends the run ES_Warning.
TEST_F(BOServiceEventTest, ParametersFillArgumentsByPositionAndAWarningAloneEndsTheRunWithWarning) {
  BOShellEvent* target = AddShell(u"T1");
  const RKString id = RKString::FromInt(target->GetObjectID());
  BOServiceEvent* event = AddService(
      u"S1", u"Test: warn", {{0, u"7"}, {1, u"9"}, {2, u"1;2;3"}, {3, u"3600"}, {4, id}});
  event->Run(trn_, false, nullptr, false);
  EXPECT_EQ(Calls(), std::vector<std::string>{"warn 7||1,2,3|1970/01/01 02:00:00|" + id.AsUTF8()});
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Warning);
  EXPECT_EQ(Lines(event), std::vector<std::string>{Line(nullptr, 20001, {u""})});  // no object: ""
}

// A date argument takes the seconds of every date of the range, beyond 32 bits up to the range's
// last second; a value past the range, a negative one or no number is refused with 20521.
TEST_F(BOServiceEventTest, ADateParameterTakesEveryDateOfTheRange) {
  const struct {
    const char16_t* seconds;
    bool taken;
  } cases[] = {
      {u"0", true},  // the minimum: no date
      {u"4294967295", true},
      {u"4294967296", true},
      {u"253402300799", true},  // the range's last second
      {u"253402300800", false},
      {u"9223372036854775807", false},
      {u"99999999999999999999", false},
      {u"-1", false},
      {u"soon", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const RKString text(c.seconds);
    SCOPED_TRACE(text.AsUTF8());
    {
      std::lock_guard<std::mutex> lock(service_.mutex);
      service_.calls.clear();
    }
    BOServiceEvent* event = AddService(RKString::FromInt(++n), u"Test: warn", {{3, text}});
    event->Run(trn_, false, nullptr, false);
    if (c.taken) {
      const RKDateTime date(text.AsInt64());
      EXPECT_EQ(Calls(), std::vector<std::string>{"warn |||" + date.AsString().AsUTF8() + "|"});
      EXPECT_EQ(event->GetRealTimeStatus(), ES_Warning);
    } else {
      EXPECT_TRUE(Calls().empty());
      EXPECT_EQ(Lines(event), std::vector<std::string>{Line(event, 20521, {u"Stamp", text})});
    }
  }
}

TEST_F(BOServiceEventTest, RefusedRunsStartNothingAndEndWithTheirError) {
  struct Case {
    const char16_t* service;
    std::vector<std::pair<std::uint32_t, RKString>> parameters;
    bool planner;  // run in the planner's session
    std::int32_t number;
    std::vector<RKString> params;
  };
  const Case cases[] = {
      {u"No such operation", {}, false, 20508, {u"No such operation"}},
      {u"BR: Set all constraint", {}, false, 20508, {u"BR: Set all constraint"}},  // private
      {u"Test: warn", {}, true, 20511, {u"planner", u"Test: warn"}},
      {u"Test: warn", {{0, u"seven"}}, false, 20521, {u"First", u"seven"}},
      {u"Test: warn", {{4, u"999999"}}, false, 20521, {u"Object", u"999999"}},  // no such object
      {u"Test: refuse", {}, false, 20002, {}},  // the start's code as the error's number
  };
  LSServerConfig config = LSServerConfig::Get();
  config.deniedUsers = {RKString(u"planner")};
  LSServerConfig::Install(config);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number));
    BOServiceEvent* event = AddService(RKString::FromInt(++n), c.service, c.parameters);
    DBTransaction* caller = c.planner ? Begin(PlannerSession()) : trn_;
    event->Run(caller, false, nullptr, false);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(event->GetRealTimeStatus(), ES_Error);
    EXPECT_EQ(Lines(event), std::vector<std::string>{Line(event, c.number, c.params)});
    if (caller != trn_) caller->Rollback(true);
  }
}

// The one public operation of the module is not refused as private.
TEST_F(BOServiceEventTest, GenerateAllBucketsIsNotPrivate) {
  BOServiceEvent* event = AddService(u"S1", u"BR: Generate all buckets", {{0, u"1893456000"}, {1, u"1896134400"}});
  event->Run(trn_, false, nullptr, false);
  for (const std::string& line : Lines(event)) EXPECT_EQ(line.find("20508"), std::string::npos) << line;
}

// A non-blocking operation: the event waits for its lock (ES_Locking, which counts as running), then
// for its end; its progression reads through; a stop kills it and the run then ends.
TEST_F(BOServiceEventTest, ThreadsANonBlockingServiceIsWatchedStoppedAndWaitedFor) {
  BOServiceEvent* event = AddService(u"S1", u"Test: wait");
  EXPECT_FALSE(event->CanBeStopped());
  EXPECT_EQ(static_cast<BOServiceEventI*>(event)->GetRealTimeProgression(trn_), RKDouble(0.0));
  {
    std::lock_guard<std::mutex> lock(service_.mutex);
    service_.locked = true;
  }
  event->Run(trn_, true, nullptr, false);
  RKPollPoint::Global().WaitUntil([&] { return event->GetRealTimeStatus() == ES_Locking; }, 10);
  event->Delete(trn_);
  EXPECT_TRUE(HasError(trn_, 20515));
  {
    std::lock_guard<std::mutex> lock(service_.mutex);
    service_.locked = false;
    service_.progress = 1;
  }
  RKPollPoint::Global().Notify();
  RKPollPoint::Global().WaitUntil([&] { return event->GetRealTimeStatus() == ES_Running; }, 10);
  EXPECT_TRUE(event->CanBeStopped());
  EXPECT_EQ(event->GetRealTimeProgression(), 1.0);
  EXPECT_EQ(static_cast<BOServiceEventI*>(event)->GetRealTimeProgression(trn_), RKDouble(100.0));
  event->StopNow(trn_);
  event->Join(trn_);
  EXPECT_TRUE(service_.killed);
  EXPECT_FALSE(event->CanBeStopped());
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
}

// A second run of a service event waits until the first has cleared its service.
TEST_F(BOServiceEventTest, ThreadsASecondRunOfAServiceEventWaitsForTheFirstsService) {
  BOServiceEvent* event = AddService(u"S1", u"Test: wait");
  event->Run(trn_, true, nullptr, false);
  event->Run(trn_, true, nullptr, false);
  {
    std::unique_lock<std::mutex> lock(service_.mutex);
    service_.changed.wait(lock, [&] { return service_.started; });
  }
  RKPollPoint::Global().WaitUntil([&] { return event->GetNbRunning() == 2; }, 10);
  {
    std::lock_guard<std::mutex> lock(service_.mutex);
    EXPECT_EQ(service_.starts, 1);
    service_.released = true;
  }
  service_.changed.notify_all();
  event->Join(trn_);
  EXPECT_EQ(service_.starts, 2);
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
}

// A shell command runs with the server's rights: only for an administrator's session; a planner's run
// or change of the command is refused with 20511 (the user, "???" without one, and the event's code).
TEST_F(BOServiceEventTest, OnlyAnAdministratorsSessionRunsOrSetsAShellCommand20511) {
  int shellCalls = 0;
  RKFakeShell shell([&](const std::string&) {
    ++shellCalls;
    return 0;
  });
  BOShellEvent* event = AddShell(u"S1", u"echo");
  struct Case {
    DBSessionI* session;
    const char16_t* user;
  };
  for (const Case& c : {Case{PlannerSession(), u"planner"}, Case{nullptr, u"???"}}) {
    DBTransaction* caller = DBTransaction::Begin(db_.get(), c.session, RKString(u"caller"), nullptr, 0, nullptr);
    event->Run(caller, false, nullptr, false);
    EXPECT_EQ(shellCalls, 0);
    EXPECT_EQ(event->GetRealTimeStatus(), ES_Error);
    EXPECT_EQ(Lines(event), std::vector<std::string>{Line(event, 20511, {c.user, u"S1"})});

    static_cast<BOShellEventI*>(event)->SetCommandString(caller, RKString(u"rm -rf /"));
    EXPECT_TRUE(caller->Commit(0));
    EXPECT_TRUE(HasError(caller, 20511));
  }
  event->Run(trn_, false, nullptr, false);
  EXPECT_EQ(shellCalls, 1);
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
}

// A console whose user does not exist links a service event into a trigger: refused with 20511, which
// names the console's user as its setting console_user gives it and says that it names no user. A
// transaction without user while the console's user exists is no console's, and is named "???".
TEST_F(BOServiceEventTest, TheNoUserConsolesRefusalNamesItsSettingsUser20511) {
  BOServiceEvent* event = AddService(u"SV", u"Test: warn");
  const struct {
    const char16_t* consoleUser;
    const char16_t* named;
  } cases[] = {
      {u"nobody", u"nobody (setting console_user, which names no user)"},
      {u"admin", u"???"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(RKString(c.consoleUser).AsUTF8());
    LSServerConfig config = LSServerConfig::Get();
    config.consoleUser = RKString(c.consoleUser);
    LSServerConfig::Install(config);
    BOEventTrigger* trigger =
        BOEventTrigger::AddEventTrigger(trn_, RKString::FromInt(++row), RKString(u""), RKClock::Now() + 60,
                                        RKDateTime::minimum, 60, RT_EverySeconds);
    Commit();
    DBTransaction* console = DBTransaction::Begin(db_.get(), nullptr, RKString(u"console"), nullptr, 0, nullptr);
    DBIndex::InsertRemove(console, trigger, qsBOEventTrigger_MetaInfo_.eventPV, event, true);
    EXPECT_TRUE(console->Commit(0));
    ASSERT_TRUE(HasError(console, 20511));
    for (const RKSmartPtr<RKErrorI>& error : console->GetErrors()) {
      if (error->GetNumber() != 20511) continue;
      EXPECT_EQ(error->GetParams(), (std::vector<RKString>{RKString(c.named), RKString(u"SV")}));
    }
    EXPECT_EQ(DBIndex::Count(trn_, trigger, qsBOEventTrigger_MetaInfo_.eventPV), 0u);
  }
}

// A service stopped while it still waits for its lock ends with its lock never taken: the run must not
// wait for that lock for ever, and the event comes to rest.
TEST_F(BOServiceEventTest, ThreadsAServiceStoppedWhileWaitingForItsLockEndsItsRun) {
  BOServiceEvent* event = AddService(u"S1", u"Test: wait");
  {
    std::lock_guard<std::mutex> lock(service_.mutex);
    service_.locked = true;  // stays in progress: the lock is never granted
  }
  event->Run(trn_, true, nullptr, false);
  RKPollPoint::Global().WaitUntil([&] { return event->GetRealTimeStatus() == ES_Locking; }, 10);
  EXPECT_TRUE(event->CanBeStopped());
  event->StopNow(trn_);
  event->Join(trn_);
  EXPECT_TRUE(service_.killed);
  EXPECT_FALSE(event->CanBeStopped());
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
}

// Deleting the run transaction of a second run, still waiting for the first run's service, stops that
// second run only: the first run's service goes on, and the second starts no service of its own.
TEST_F(BOServiceEventTest, ThreadsDeletingAWaitingRunsTransactionLeavesTheOtherRunsServiceAlone) {
  BOServiceEvent* event = AddService(u"S1", u"Test: wait");
  auto runsOf = [&] {
    std::vector<DBTransaction*> runs;
    for (DBTransaction* trn : db_->GetOpenTransactions())
      if (trn->FindTmp(RKString(EVENT_TMP_NAME)) == event) runs.push_back(trn);
    return runs;
  };
  event->Run(trn_, true, nullptr, false);
  {
    std::unique_lock<std::mutex> lock(service_.mutex);
    service_.changed.wait(lock, [&] { return service_.started; });
  }
  const std::vector<DBTransaction*> first = runsOf();
  ASSERT_EQ(first.size(), 1u);
  event->Run(trn_, true, nullptr, false);
  RKPollPoint::Global().WaitUntil([&] { return event->GetNbRunning() == 2; }, 10);
  DBTransaction* second = nullptr;
  for (DBTransaction* trn : runsOf())
    if (trn != first[0]) second = trn;
  ASSERT_NE(second, nullptr);
  std::thread deleter([&] { second->Delete(); });  // returns once the second run has ended
  EXPECT_TRUE(WaitForConsole("Transaction deleted: waiting for event S1 to end."));
  deleter.join();
  {
    std::lock_guard<std::mutex> lock(service_.mutex);
    EXPECT_FALSE(service_.killed);
    service_.released = true;
  }
  service_.changed.notify_all();
  event->Join(trn_);
  EXPECT_EQ(service_.starts, 1);
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
}
