// Many runs at once: four threads start, resume and stop a group whose steps form a diamond, and
// delete run transactions while their runs are in progress. Every run ends once, no event stays
// running, and no thread is left behind.
#include <dirent.h>

#include <atomic>
#include <map>
#include <thread>

#include "BOAutomationFixture.h"

namespace {

int LiveThreads() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// The transaction each thread began last (a begin trap records it).
std::mutex g_begunMutex;
std::map<std::thread::id, DBTransaction*> g_begun;

}  // namespace

class BOAutomationStressTest : public BOAutomationFixture {
 protected:
  static constexpr int kThreads = 4;
  static constexpr int kRounds = 50;  // per thread: 200 in all

  // A run of a shell event that holds in its shell until released, so that its run transaction can
  // be deleted from outside while the run is in progress.
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    DBTransaction* run = nullptr;  // the run transaction, once its shell was entered
    bool released = false;
  };

  int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : Console())
      for (std::size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) ++n;
    return n;
  }
  DBTransaction* Caller() {
    return DBTransaction::Begin(db_.get(), session_, RKString(), nullptr,
                                DBTransactionI::AS_READONLY | DBTransactionI::AS_NO_COMMIT, nullptr);
  }
};

TEST_F(BOAutomationStressTest, ThreadsStartsResumesStopsAndRunDeletesFromFourThreadsEndEveryRunOnce) {
  meta_->GetPhaseMethod(PHASE_BEGIN)->AddTrap(RKString(u"test: begun"), [](DBTransaction_Traps_common* msg) {
    msg->PassOn();
    std::lock_guard<std::mutex> lock(g_begunMutex);
    g_begun[std::this_thread::get_id()] = msg->trnP;
  });
  BOEventGroup* group = BOEventGroup::AddEventGroup(trn_, RKString(u"G"), RKString());
  std::vector<BOEvent*> events{group};
  std::vector<BOEventStep*> steps;
  for (const char16_t* code : {u"A", u"B", u"C", u"D"}) {
    BOShellEvent* shell =
        BOShellEvent::AddShellEvent(trn_, RKString(code), RKString(), RKString(code == std::u16string(u"B") ? u"flaky" : u"ok"));
    events.push_back(shell);
    steps.push_back(BOEventStep::AddEventStep(trn_, RKString(code), group, shell));
  }
  BOEventLink::AddEventLink(trn_, steps[0], steps[1], ELT_StopOnAnyError);
  BOEventLink::AddEventLink(trn_, steps[0], steps[2], ELT_StopOnAnyError);
  BOEventLink::AddEventLink(trn_, steps[1], steps[3], ELT_StopOnAnyError);
  BOEventLink::AddEventLink(trn_, steps[2], steps[3], ELT_RunOnError);
  std::vector<BOShellEvent*> holdEvents;
  for (int t = 0; t < kThreads; ++t) {
    const std::u16string n(1, static_cast<char16_t>(u'0' + t));
    holdEvents.push_back(BOShellEvent::AddShellEvent(trn_, RKString(u"H" + n), RKString(), RKString(u"hold" + n)));
    events.push_back(holdEvents.back());
  }
  Commit();

  Hold holds[kThreads];
  std::atomic<int> flaky{0};
  RKFakeShell shell([&](const std::string& command) {
    if (command == "flaky") return flaky++ % 3 == 0 ? 1 : 0;
    if (command.rfind("hold", 0) != 0) return 0;
    Hold& hold = holds[command[4] - '0'];
    DBTransaction* run;
    {
      std::lock_guard<std::mutex> lock(g_begunMutex);
      run = g_begun[std::this_thread::get_id()];
    }
    std::unique_lock<std::mutex> lock(hold.mutex);
    hold.run = run;
    hold.changed.notify_all();
    hold.changed.wait(lock, [&] { return hold.released; });
    return 0;
  });

  std::thread([] {}).join();  // a sanitizer's own helper thread starts with the first thread
  const int threadsBefore = LiveThreads();
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        DBTransaction* caller = Caller();
        switch ((round + t) % 4) {
          case 0: group->Run(caller, false, nullptr, false); break;
          case 1: group->Run(caller, false, nullptr, true); break;
          case 2: group->StopNow(caller); break;
          case 3: {
            Hold& hold = holds[t];
            {
              std::lock_guard<std::mutex> lock(hold.mutex);
              hold.run = nullptr;
              hold.released = false;
            }
            const std::string waiting = "waiting for event H" + std::to_string(t) + " to end.";
            const int before = Count(waiting);
            std::thread runner([&] {
              DBTransaction* own = Caller();
              holdEvents[t]->Run(own, false, nullptr, false);
              own->Commit(0);
            });
            DBTransaction* run;
            {
              std::unique_lock<std::mutex> lock(hold.mutex);
              hold.changed.wait(lock, [&] { return hold.run != nullptr; });
              run = hold.run;
            }
            std::thread releaser([&] {
              std::unique_lock<std::mutex> lock(consoleMutex_);
              consoleChanged_.wait(lock, [&] {
                int n = 0;
                for (const std::string& line : console_) n += line.find(waiting) != std::string::npos;
                return n > before;
              });
              lock.unlock();
              std::lock_guard<std::mutex> holdLock(hold.mutex);
              hold.released = true;
              hold.changed.notify_all();
            });
            run->Delete();  // returns once the run has ended
            releaser.join();
            runner.join();
            break;
          }
        }
        caller->Commit(0);
      }
    });
  for (std::thread& worker : workers) worker.join();

  // Whether a resume met B failed depends on how the threads met. What the runs left must still let
  // a run in which B fails be resumed from B; then the diamond runs through.
  const int resumedB = Count("\n. Resuming event B ");
  const int startedD = Count("\n. Starting event D ");
  DBTransaction* caller = Caller();
  flaky = 0;  // B fails, then succeeds
  group->Run(caller, false, nullptr, false);
  EXPECT_EQ(steps[3]->GetRealTimeStatus(), ES_Waiting);
  group->Run(caller, false, nullptr, true);
  caller->Commit(0);
  EXPECT_EQ(Count("\n. Resuming event B "), resumedB + 1);
  EXPECT_EQ(Count("\n. Starting event D "), startedD + 1);

  EXPECT_EQ(Count("\n. Starting event ") + Count("\n. Resuming event "), Count(" is finished at "));
  EXPECT_EQ(Count("Transaction deleted: waiting for event H"), kThreads * kRounds / 4);
  for (BOEvent* event : events) {
    EXPECT_EQ(event->GetNbRunning(), 0u);
    EXPECT_FALSE(event->GetRealTimeStatus() == ES_Running || event->GetRealTimeStatus() == ES_Locking);
  }
  for (BOShellEvent* hold : holdEvents) EXPECT_EQ(hold->GetRealTimeStatus(), ES_Done);
  EXPECT_EQ(LiveThreads(), threadsBefore);
}
