// One run of an event: console lines and log blocks byte for byte, the status and error lines the run
// leaves, the log's path and an unwritable log, concurrent runs of one event, and the traps that keep
// a running event and its run transaction from being deleted.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "BOAutomationFixture.h"
#include "automation/BOEventLog.h"
#include "lodestore/Runs.h"

namespace {

const std::string D = std::string(68, '-') + "\n";

// A fake shell whose calls wait at a gate: call i (from 0) returns codes[i] once `released` > i. Each
// call moves the fixed clock by 5 s.
struct GatedShell {
  explicit GatedShell(std::vector<int> exitCodes) : codes(std::move(exitCodes)) {}
  int Call() {
    std::unique_lock<std::mutex> lock(mutex);
    const int index = calls++;
    changed.notify_all();
    changed.wait(lock, [&] { return released > index; });
    RKClock::Advance(5);
    return codes[static_cast<std::size_t>(index) % codes.size()];
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    ++released;
    changed.notify_all();
  }
  void WaitForCalls(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return calls >= n; });
  }
  std::vector<int> codes;
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;     // guarded by mutex
  int released = 0;  // guarded by mutex
};

// How many whole blocks of event `code` the log consists of (start and end blocks, any order); -1
// when anything else is found in it.
int WholeBlocks(const std::string& log, const std::string& code) {
  std::size_t at = 0;
  auto take = [&](const std::string& text) {
    if (log.compare(at, text.size(), text) != 0) return false;
    at += text.size();
    return true;
  };
  auto line = [&](const std::string& prefix) {  // a line starting with `prefix`
    const std::size_t end = log.find('\n', at);
    if (end == std::string::npos || log.compare(at, prefix.size(), prefix) != 0) return false;
    at = end + 1;
    return true;
  };
  int blocks = 0;
  while (at < log.size()) {
    if (!take(D)) return -1;
    if (line("Event '" + code + "' started at ")) {
      if (!take(D + "\n")) return -1;
    } else if (line("Event " + code + " finished at ")) {
      if (!take("\n") || !line("") || !take(D + "\n")) return -1;
    } else {
      return -1;
    }
    ++blocks;
  }
  return blocks;
}

}  // namespace

class BOEventRunTest : public BOAutomationFixture {
 protected:
  // The run transactions in progress of `event`.
  std::vector<DBTransaction*> RunTransactionsOf(BOEvent* event) {
    std::vector<DBTransaction*> runs;
    for (DBTransaction* trn : db_->GetOpenTransactions())
      if (trn->FindTmp(RKString(EVENT_TMP_NAME)) == event) runs.push_back(trn);
    return runs;
  }
  int ConsoleCount(const std::string& text) {
    int n = 0;
    for (const std::string& line : Console()) n += line.find(text) != std::string::npos;
    return n;
  }
};

// Done: "No errors."; a non-zero exit: error 20509 with the code, one error line naming the event,
// and a failed commit, which the end lines say: the run's work is not committed.
TEST_F(BOEventRunTest, AShellRunWritesItsBlocksAndConsoleLinesByteForByteAndEndsWithItsStatus) {
  struct Case {
    const char16_t* code;
    int exitCode;
    BOEventStatus status;
    std::string commit;  // what the end lines say of the commit, after "is" and ", "
  };
  const std::string failed =
      "not committed at 2030/01/07 09:00:05: its commit failed with 1 error; the run's work is discarded";
  for (const Case& c : {Case{u"S1", 3, ES_Error, failed}, Case{u"S2", 0, ES_Done, "committed at 2030/01/07 09:00:05"}}) {
    SCOPED_TRACE(RKString(c.code).AsUTF8());
    std::filesystem::remove(root_ + "/CRON.log");
    RKClock::SetFixed(RKDateTime(1894003200));
    console_.clear();
    BOShellEvent* event = AddShell(c.code, u"exit");
    RKFakeShell shell([&](const std::string&) {
      RKClock::Advance(5);
      return c.exitCode;
    });
    event->Run(trn_, false, nullptr, false);

    const std::string code = RKString(c.code).AsUTF8();
    const std::string line = "BOShellEvent " + code + ": " + MessageText(20509, 3);
    const std::string body = c.exitCode ? line + "\n" : "No errors.\n";
    EXPECT_EQ(Log(), D + "Event '" + code + "' started at 2030/01/07 09:00:00 on database 'classes'\n" + D + "\n" + D +
                         "Event " + code + " finished at 2030/01/07 09:00:05, " + c.commit + "\n\n" + body + D + "\n");
    EXPECT_EQ(Console(), (std::vector<std::string>{"\n. Starting event " + code + " at 2030/01/07 09:00:00\n",
                                                   "\nCRON: Event " + code + " is finished at 2030/01/07 09:00:05\n",
                                                   "CRON: Event " + code + " is " + c.commit + "\n"}));
    EXPECT_EQ(event->GetRealTimeStatus(), c.status);
    EXPECT_EQ(event->GetNbRunning(), 0u);
    EXPECT_EQ(event->GetRealTimeLastExecutionDate(), RKDateTime(1894003200));
    std::vector<std::string> lines;
    for (const RKString& l : event->GetRealTimeLastErrors()) lines.push_back(l.AsUTF8());
    EXPECT_EQ(lines, c.exitCode ? std::vector<std::string>{line} : std::vector<std::string>{});
  }
}

// A caller's transaction that holds "Resume" makes every run it starts a resumed one.
TEST_F(BOEventRunTest, ARunFromATransactionHoldingResumeResumesWhateverItsArgumentSays) {
  BOShellEvent* event = AddShell(u"S1");
  RKFakeShell shell([](const std::string&) { return 0; });
  trn_->AddTmp(RKString(RESUME_TMP_NAME), nullptr, event);
  EXPECT_TRUE(BOEvent::ShouldResume(trn_));
  event->Run(trn_, false, nullptr, false);
  EXPECT_EQ(Console().at(0), "\n. Resuming event S1 at 2030/01/07 09:00:00\n");
}

TEST_F(BOEventRunTest, TheLogLiesInTheDebugDirectoryAndOnlyASlashSeparates) {
  struct Case {
    std::string directory;
    std::string path;
  };
  for (const Case& c : {Case{"/var/debug", "/var/debug/CRON.log"}, Case{"/var/debug/", "/var/debug/CRON.log"},
                        Case{"debug\\", "debug\\/CRON.log"}, Case{"", "./CRON.log"}}) {
    LSServerConfig config = LSServerConfig::Get();
    config.debugDirectory = c.directory;
    LSServerConfig::Install(config);
    EXPECT_EQ(GetLogFileName().AsUTF8(), c.path) << c.directory;
  }
}

// An unwritable log lets the runs end; the console names it once, and again once it failed anew
// after a block could be written.
TEST_F(BOEventRunTest, AnUnwritableLogLetsTheRunEndAndIsReportedOncePerFailure) {
  const std::string folder = root_ + "/missing";
  LSServerConfig config = LSServerConfig::Get();
  config.debugDirectory = folder;
  LSServerConfig::Install(config);
  BOShellEvent* event = AddShell(u"S1");
  RKFakeShell shell([](const std::string&) { return 0; });
  const std::string report = "CRON: the log file " + folder + "/CRON.log cannot be written: No such file or directory";

  event->Run(trn_, false, nullptr, false);
  event->Run(trn_, false, nullptr, false);
  EXPECT_EQ(ConsoleCount(report), 1);
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);

  std::filesystem::create_directory(folder);
  event->Run(trn_, false, nullptr, false);
  EXPECT_TRUE(std::filesystem::exists(folder + "/CRON.log"));
  std::filesystem::remove_all(folder);
  event->Run(trn_, false, nullptr, false);
  EXPECT_EQ(ConsoleCount(report), 2);
}

// A real command that ignores SIGTERM, ended by the server's stop (RKShell::EndAll): while it runs
// its event is named for the shutdown's wait; then the run ends failed, its block and its last errors
// saying that the shutdown ended the command, and its name is dropped.
TEST_F(BOEventRunTest, ThreadsAShellRunWhoseCommandTheShutdownEndsFailsAndSaysSo) {
  const std::string started = root_ + "/started";
  BOShellEvent* event = BOShellEvent::AddShellEvent(
      trn_, RKString(u"LONG"), RKString(u"shell"), RKString::FromUTF8("touch '" + started + "'; trap '' TERM; sleep 1000"));
  Commit();
  event->Run(trn_, true, nullptr, false);
  RKPollPoint::Global().WaitUntil([&] { return std::filesystem::exists(started); });
  EXPECT_EQ(LSRuns::Names(), std::vector<std::string>{"LONG"});
  EXPECT_EQ(RKShell::EndAll(std::chrono::milliseconds(100)), 1u);
  event->Join(trn_);
  RKShell::ReopenForTest();
  const std::string line =
      "BOShellEvent LONG: " + NewDBError(meta_.get(), 20510, RKErrorI::E_NORMAL)->AsString().AsUTF8();
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Error);
  std::vector<std::string> lines;
  for (const RKString& l : event->GetRealTimeLastErrors()) lines.push_back(l.AsUTF8());
  EXPECT_EQ(lines, std::vector<std::string>{line});
  EXPECT_NE(Log().find("\n\n" + line + "\n" + D), std::string::npos) << Log();
  EXPECT_EQ(LSRuns::Names(), std::vector<std::string>{});
}

// Two runs of one event at once: running until both ended, then the status of the run that ended
// last; each caller's Join waits for the runs it started.
TEST_F(BOEventRunTest, ThreadsTwoRunsOfOneEventKeepItRunningUntilTheLastEndsWithTheLastOnesStatus) {
  BOShellEvent* event = AddShell(u"S1");
  GatedShell gate({1, 0});
  RKFakeShell shell([&](const std::string&) { return gate.Call(); });
  event->Run(trn_, true, nullptr, false);
  event->Run(trn_, true, nullptr, false);
  const std::uint32_t counted = LSRuns::Count();  // both worker threads count for the shutdown
  gate.WaitForCalls(2);
  EXPECT_EQ(event->GetNbRunning(), 2u);
  gate.Release();  // the first call ends with 1
  RKPollPoint::Global().WaitUntil([&] { return event->GetNbRunning() == 1; });
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Running);
  gate.Release();
  event->Join(trn_);
  EXPECT_EQ(LSRuns::Count(), counted - 2);
  EXPECT_EQ(event->GetNbRunning(), 0u);
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(trn_->FindTmp(RKString(u"ThreadS1")), nullptr);
  // Four whole blocks, in any order.
  EXPECT_EQ(WholeBlocks(Log(), "S1"), 4) << Log();
}

// The log's lock covers block writes only: a commit of a run may wait for work that itself writes
// the log.
TEST_F(BOEventRunTest, ThreadsARunsCommitMayWaitForAnotherThreadWritingTheLog) {
  static std::atomic<int> written{0};
  written = 0;
  meta_->GetPhaseMethod(PHASE_VALIDATE)->AddTrap(RKString(u"test: log from another thread"), [](DBTransaction_Traps_common* msg) {
    msg->PassOn();
    if (!msg->trnP->FindTmp(RKString(EVENT_TMP_NAME))) return;
    std::thread writer([] { written += BOAppendLogBlock("other\n") ? 1 : 0; });
    writer.join();
  });
  BOShellEvent* event = AddShell(u"S1");
  RKFakeShell shell([](const std::string&) { return 0; });
  event->Run(trn_, false, nullptr, false);
  EXPECT_EQ(written, 1);
  EXPECT_NE(Log().find(D + "\nother\n" + D + "Event S1 finished"), std::string::npos);
}

// Deleting a run transaction from outside while its run is in progress stops the event, waits for
// the run, and the run then ends without committing.
TEST_F(BOEventRunTest, ThreadsDeletingARunTransactionWaitsForItsRunWhichEndsWithoutCommit) {
  BOShellEvent* event = AddShell(u"S1");
  GatedShell gate({5});
  RKFakeShell shell([&](const std::string&) { return gate.Call(); });
  event->Run(trn_, true, nullptr, false);
  gate.WaitForCalls(1);
  std::vector<DBTransaction*> runs = RunTransactionsOf(event);
  ASSERT_EQ(runs.size(), 1u);
  std::thread releaser([&] {
    EXPECT_TRUE(WaitForConsole("Transaction deleted: waiting for event S1 to end."));
    gate.Release();
  });
  runs[0]->Delete();  // returns once the run has ended
  releaser.join();
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
  EXPECT_TRUE(event->GetRealTimeLastErrors().empty());
  EXPECT_NE(Log().find("No errors.\n"), std::string::npos);
  event->Join(trn_);
}

// A running, waiting or locking event is not deleted (20515); one at rest is.
TEST_F(BOEventRunTest, ARunningWaitingOrLockingEventIsNotDeleted20515) {
  struct Case {
    BOEventStatus status;
    bool deleted;
  };
  for (const Case& c : {Case{ES_Running, false}, Case{ES_Waiting, false}, Case{ES_Locking, false},
                        Case{ES_Done, true}, Case{ES_Warning, true}, Case{ES_Error, true}}) {
    SCOPED_TRACE(static_cast<int>(c.status));
    BOShellEvent* event = AddShell(u"S1");
    event->SetRealTimeStatus(c.status);
    event->Delete(trn_);
    EXPECT_EQ(event->IsDeleted(trn_, false), c.deleted);
    EXPECT_EQ(HasError(trn_, 20515), !c.deleted);
    event->SetRealTimeStatus(ES_Done);
    trn_->Rollback(true);
    trn_ = Begin();
    event->Delete(trn_);
    Commit();
  }
}

// A run whose caller ended meanwhile says so, starts nothing more, and leaves the event at rest.
TEST_F(BOEventRunTest, ARunWhoseCallerEndedMeanwhileLeavesTheEventAtRest) {
  BOShellEvent* event = AddShell(u"S1");
  DBTransaction* caller = Begin();
  RKFakeShell shell([&](const std::string&) {
    caller->Rollback(true);
    return 0;
  });
  event->Run(caller, false, nullptr, false);
  EXPECT_EQ(ConsoleCount("Event has been deleted!"), 1);
  EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(event->GetNbRunning(), 0u);
}
