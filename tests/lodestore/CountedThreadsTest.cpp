// Worker threads counted for the server's shutdown: the count a thread holds is left only once the
// thread's callbacks have returned and their records are gone, so that the shutdown, which unloads
// the module as soon as the count reaches zero, never overtakes a module's code still running on the
// thread (ThreadSanitizer runs the tests whose names hold "Threads").
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "lodestore/Runs.h"
#include "tarvandcore/RKSync.h"
#include "tarvandcore/RKThread.h"

namespace {

// What the records of a thread's callbacks saw as they were destroyed. `unloaded` stands for the
// server's unload: set by a waiter as soon as the count of runs reaches zero.
struct Probe {
  std::atomic<bool> unloaded{false};
  std::atomic<int> destroyed{0};
  std::atomic<int> destroyedUncounted{0};  // destroyed with the count at zero or after the unload
};

struct ProbeArgs : RKCallbackArgs {
  explicit ProbeArgs(Probe* probe) : probe_(probe) {}
  ~ProbeArgs() override {
    RKSleep(2);  // a destructor of some length: the unload would overtake it
    if (LSRuns::Count() == 0 || probe_->unloaded) ++probe_->destroyedUncounted;
    ++probe_->destroyed;
  }
  Probe* probe_;
};

void Work(ProbeArgs*) { RKSleep(1); }

RKThread* MakeThread(Probe& probe, bool selfDeleting) {
  auto* thread = new RKThread(new RKCallbackFn(&Work, new ProbeArgs(&probe)), selfDeleting);
  thread->AddEndCallback(new RKCallbackFn(&Work, new ProbeArgs(&probe)));
  return thread;
}

class CountedThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(LSRuns::Count(), 0u); }
  void TearDown() override { LSRuns::ReopenForTest(); }
};

TEST_F(CountedThreadsTest, TheShutdownWaitsUntilTheThreadsCallbacksAreGone) {
  struct Case {
    const char* name;
    bool newRun;        // counted as a new run, else as a thread of a counted run
    bool selfDeleting;  // else its owner destroys it after the shutdown's wait
  };
  for (const Case& c : {Case{"new run, self-deleting", true, true}, Case{"new run, owned", true, false},
                        Case{"nested, self-deleting", false, true}, Case{"nested, owned", false, false}}) {
    SCOPED_TRACE(c.name);
    Probe probe;
    std::unique_ptr<RKThread> owned(MakeThread(probe, c.selfDeleting));
    if (c.newRun)
      ASSERT_TRUE(LSRuns::TryEnterThread(*owned));
    else
      LSRuns::EnterNestedThread(*owned);
    EXPECT_EQ(LSRuns::Count(), 1u);
    ASSERT_EQ(owned->Start(0), RKErrorID::SUCCESS);
    if (c.selfDeleting) owned.release();  // deletes itself at its end
    LSRuns::BeginShutdown();
    std::thread unload([&] {
      LSRuns::WaitForRuns();
      probe.unloaded = true;
    });
    unload.join();
    EXPECT_EQ(probe.destroyed.load(), 2);  // both records, before the unload
    EXPECT_EQ(probe.destroyedUncounted.load(), 0);
    owned.reset();  // an owned thread's object holds nothing of the module once started
    EXPECT_EQ(LSRuns::Count(), 0u);
    LSRuns::ReopenForTest();
  }
}

// A counted thread dropped before it started frees its callbacks, then leaves the count; a new run
// refused during the shutdown is not counted and leaves nothing when dropped.
TEST_F(CountedThreadsTest, AThreadNeverStartedLeavesWhenDroppedAndARefusedOneNever) {
  Probe probe;
  {
    std::unique_ptr<RKThread> dropped(MakeThread(probe, false));
    LSRuns::EnterNestedThread(*dropped);
    EXPECT_EQ(LSRuns::Count(), 1u);
  }
  EXPECT_EQ(probe.destroyed.load(), 2);
  EXPECT_EQ(probe.destroyedUncounted.load(), 0);
  EXPECT_EQ(LSRuns::Count(), 0u);

  LSRuns::EnterNested();  // a run under way
  LSRuns::BeginShutdown();
  {
    std::unique_ptr<RKThread> refused(MakeThread(probe, true));
    EXPECT_FALSE(LSRuns::TryEnterThread(*refused));
    EXPECT_EQ(LSRuns::Count(), 1u);
  }
  EXPECT_EQ(LSRuns::Count(), 1u);  // the run under way is still counted
  LSRuns::Leave();
}

}  // namespace
