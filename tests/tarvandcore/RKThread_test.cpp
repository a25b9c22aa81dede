/*
 * Checks the order, the thread and the lifetime of what an RKThread runs: its body, then its end
 * callbacks in the order added, then the release of their records, then the final action.
 * Callbacks are handed over with new and not deleted here, so the tests watch record destructors
 * to see when the thread lets go of them. Where no join is possible, a test waits on a semaphore
 * or polls an atomic counter. The last two tests cover the event semaphore and the critical
 * section on their own.
 */
#include "tarvandcore/RKThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tarvandcore/RKSync.h"

namespace {

// Records the steps of a thread run, and on which thread each ran.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> steps;  // guarded by mutex
  std::vector<std::thread::id> threads;  // guarded by mutex
  // One lock covers both pushes, so steps[i] and threads[i] describe the same call.
  void Add(const std::string& step) {
    std::lock_guard lock(mutex);
    steps.push_back(step);
    threads.push_back(std::this_thread::get_id());
  }
};

using Args = RKCallbackArgsT<Journal*, const char*, void*, void*>;

class Worker {
 public:
  void Body(Args* args) {
    RKSleep(20);  // the end callbacks must still wait for the body
    args->arg1->Add(args->arg2);
  }
  void End(Args* args) { args->arg1->Add(args->arg2); }
};

void FreeEnd(Args* args) { args->arg1->Add(args->arg2); }

TEST(RKThread, EndCallbacksRunOnTheThreadAfterTheBody) {
  Journal journal;
  Worker worker;
  {
    RKThread thread(new RKCallbackMeth<Worker, Args*>(&worker, &Worker::Body, new Args(&journal, "body")));
    thread.AddEndCallback(new RKCallbackMeth<Worker, Args*>(&worker, &Worker::End, new Args(&journal, "end1")));
    thread.AddEndCallback(new RKCallbackFn(&FreeEnd, new Args(&journal, "end2")));
    EXPECT_EQ(thread.Start(0), RKErrorID::SUCCESS);
    EXPECT_NE(thread.Start(0), RKErrorID::SUCCESS);  // only once
  }  // the destructor joins
  // Read without the mutex: the join has ended the only other thread that writes to the journal.
  ASSERT_EQ(journal.steps, (std::vector<std::string>{"body", "end1", "end2"}));
  EXPECT_NE(journal.threads[0], std::this_thread::get_id());
  EXPECT_EQ(journal.threads[0], journal.threads[1]);
  EXPECT_EQ(journal.threads[1], journal.threads[2]);
}

// Counts deletions of argument records.
struct CountedArgs : RKCallbackArgs {
  explicit CountedArgs(std::atomic<int>* deleted) : deleted_(deleted) {}
  // The count rises when the record is destroyed, not when the callback runs; the counter must
  // outlive the record.
  ~CountedArgs() override { ++*deleted_; }
  std::atomic<int>* deleted_;
};

TEST(RKThread, SelfDeletingThreadFreesItselfAndItsCallbacks) {
  std::atomic<int> deleted{0};
  RKEventSemaphore started;
  RKEventSemaphore release;
  auto* thread = new RKThread(new RKCallbackLambda([&] {
                                started.post();
                                release.wait();
                              }),
                              true);
  thread->AddEndCallback(new RKCallbackFn(+[](CountedArgs*) {}, new CountedArgs(&deleted)));
  thread->Start(0);
  // Once the body has posted, it is held at release, so the zero below is checked while the thread
  // is certainly running.
  started.wait();
  EXPECT_EQ(deleted.load(), 0);
  release.post();
  // The object deletes itself and cannot be joined, so poll for up to about a second (500 times 2
  // ms).
  for (int i = 0; i < 500 && deleted.load() == 0; ++i) RKSleep(2);
  EXPECT_EQ(deleted.load(), 1);  // the thread object and its callbacks are gone
}

TEST(RKThread, OwnerMayDestroyItFromAnEndCallback) {
  RKEventSemaphore done;
  std::atomic<int> ran{0};
  auto* thread = new RKThread(new RKCallbackLambda([&] { ++ran; }));
  // The deletion happens on the thread being deleted, with one more callback still to come. The
  // body and that last callback make the 2 expected below.
  thread->AddEndCallback(new RKCallbackLambda([&] { delete thread; }));
  thread->AddEndCallback(new RKCallbackLambda([&] {
    ++ran;
    done.post();
  }));
  thread->Start(0);
  done.wait();
  EXPECT_EQ(ran.load(), 2);  // the callbacks after the deletion still ran
}

// The final action: what the callbacks' records saw of it when they were destroyed, and how often it
// ran. A plain function, so the record is global.
std::atomic<int> g_finalRuns{0};
void FinalAction() { ++g_finalRuns; }

struct FinalProbeArgs : RKCallbackArgs {
  explicit FinalProbeArgs(std::atomic<int>* finalSeen) : finalSeen_(finalSeen) {}
  // Adds 0 if the final action has not run yet and 1 if it has, so a sum of 0 proves that the
  // record went first.
  ~FinalProbeArgs() override { *finalSeen_ += g_finalRuns.load(); }
  std::atomic<int>* finalSeen_;
};

TEST(RKThread, ThreadsFinalActionRunsOnceAfterTheCallbacksAreReleased) {
  enum How { OWNED, SELF_DELETING, NEVER_STARTED, DELETED_BY_AN_END_CALLBACK };
  for (How how : {OWNED, SELF_DELETING, NEVER_STARTED, DELETED_BY_AN_END_CALLBACK}) {
    SCOPED_TRACE(how);
    g_finalRuns = 0;
    std::atomic<int> finalSeen{0};
    std::atomic<int> ran{0};
    auto* thread = new RKThread(new RKCallbackLambda([&] { ++ran; }), how == SELF_DELETING);
    thread->AddEndCallback(new RKCallbackFn(+[](FinalProbeArgs*) {}, new FinalProbeArgs(&finalSeen)));
    if (how == DELETED_BY_AN_END_CALLBACK) thread->AddEndCallback(new RKCallbackLambda([thread] { delete thread; }));
    thread->AddEndCallback(new RKCallbackLambda([&] { ++ran; }));
    thread->SetFinalAction(&FinalAction);
    // Deleting an unstarted thread runs neither body nor end callbacks, yet the final action still
    // runs once.
    if (how == NEVER_STARTED) {
      delete thread;
      EXPECT_EQ(ran.load(), 0);
    } else {
      EXPECT_EQ(thread->Start(0), RKErrorID::SUCCESS);
      if (how == OWNED) {
        // Waiting for the final action first means that the refused second Start is tried on a
        // thread that has finished its work.
        for (int i = 0; i < 500 && g_finalRuns.load() == 0; ++i) RKSleep(2);
        EXPECT_NE(thread->Start(0), RKErrorID::SUCCESS);  // never twice
        delete thread;
      }
      for (int i = 0; i < 500 && g_finalRuns.load() == 0; ++i) RKSleep(2);
      EXPECT_EQ(ran.load(), 2);
    }
    EXPECT_EQ(g_finalRuns.load(), 1);
    EXPECT_EQ(finalSeen.load(), 0);  // the record was gone before the final action ran
  }
}

TEST(RKEventSemaphore, ManualResetReleasesEveryWaiter) {
  RKEventSemaphore event;
  EXPECT_FALSE(event.IsPosted());
  EXPECT_FALSE(event.wait(10u));
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] {
      event.wait();
      ++passed;
    });
  RKSleep(20);
  EXPECT_EQ(passed.load(), 0);
  event.post();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed.load(), 3);
  // Returns at once, since a post holds until reset; after the reset the timed wait runs out and
  // gives false.
  event.wait();  // stays posted
  event.reset();
  EXPECT_FALSE(event.wait(10u));
}

TEST(RKCriticalSection, IsRecursive) {
  RKCriticalSection cs(false);
  RKAutoLock outer(cs);
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
  bool otherGotIt = true;
  // Has to be tried from another thread, as the owner would simply enter again. The Leave above
  // undid only the inner entry, so outer still holds the section.
  std::thread([&] { otherGotIt = cs.try_lock(); }).join();
  EXPECT_FALSE(otherGotIt);
}

}  // namespace
