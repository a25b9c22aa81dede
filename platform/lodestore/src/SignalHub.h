#pragma once
// Internals of the live signals: a database's schedule of its signals and its signal thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"
#include "tarvandcore/RKRefCount.h"

namespace lodestore {

class LiveSignal;

// A meta signal (a signal type) of a meta model.
std::unique_ptr<MTSignalI> NewMetaSignal(const RKString& name, RKSmartPtr<MTCallbackI> creator, MTSignalI::Kind kind);

// One per database. `mutex` guards the schedule, the thread's state and the scheduling state of
// every signal of the database; it is never held while a signal is evaluated or the archive is
// called, and never taken before a version's signalCS by the same thread (signalCS first).
class SignalHub {
 public:
  explicit SignalHub(DBDatabase* db);
  ~SignalHub();
  SignalHub(const SignalHub&) = delete;
  SignalHub& operator=(const SignalHub&) = delete;

  void Start();
  // Stops the thread, then waits for the evaluations under way; those not begun wait for the next
  // thread or pass.
  void Stop();
  bool IsRunning() const;
  // A pass; with the thread running, it returns once no evaluation is under way any more.
  std::size_t RunDue();
  // The database closes: the thread is stopped and every live signal of `versions` is dropped
  // (marked deleted, the archive not told).
  void Close(const std::vector<DBTransaction*>& versions);

  // Wakes the thread for a pass (mutex held).
  void WakeLocked() {
    ++wakeGen;
    wake.notify_all();
  }
  // Puts `sig` into the schedule when it is due some time: not suspended, deleted, evaluating or
  // spent (mutex held).
  void Requeue(LiveSignal* sig);
  void Unqueue(LiveSignal* sig);
  std::uint32_t NewOwnID() { return nextOwnID++; }
  void SeeID(std::uint32_t id) {
    if (id >= nextOwnID) nextOwnID = id + 1;
  }

  // The write lock of `cls` (DBClassWriteLock).
  std::recursive_mutex& ClassLock(const MTClassI* cls);

  DBDatabase* const dbP;
  mutable std::mutex mutex;
  // Immediate evaluations asked for (EvaluateNow), in order; each signal at most once.
  std::vector<RKSmartPtr<LiveSignal>> immediate;

 private:
  struct PassRequest {
    bool done = false;
    std::size_t count = 0;
  };
  // One evaluation the thread handed to a worker.
  struct Job {
    RKSmartPtr<LiveSignal> sig;
    RKSmartPtr<DBSignalImplI> impl;
    std::int64_t passTime = 0;
    bool asked = false;  // from the immediate list
  };
  // Evaluates what is due at the clock's current time; the count of evaluations. The thread's pass
  // hands each to a worker and goes on; a pass on the caller's thread makes them itself.
  std::size_t Pass(bool onThread);
  // Evaluates one signal taken out of the schedule with its implementation (mutex not held).
  void Evaluate(const RKSmartPtr<LiveSignal>& sig, RKSmartPtr<DBSignalImplI>& impl, std::int64_t passTime);
  // Hands `job` to a worker, starting one when none is idle and fewer than the most run (mutex held);
  // false when there is no worker and none can be started: the caller evaluates it.
  bool HandOver(Job job);
  // A worker: evaluates the jobs handed over until the workers are told to end.
  void Work();
  // Ends the workers: the jobs not begun go back to the schedule (or the immediate list), those under
  // way are waited for.
  void EndWorkers();
  void Loop();
  // Where the thread's wait between passes ends: in a second, or at the earliest next run time when
  // that comes first on the system clock (mutex held).
  std::chrono::system_clock::time_point WaitEnd() const;
  bool OnThread() const { return std::this_thread::get_id() == threadId; }

  // The schedule: (next run in seconds, identifier, signal) of the signals due some time.
  std::set<std::tuple<std::int64_t, std::uint32_t, LiveSignal*>> due;
  std::uint32_t nextOwnID = 1;

  std::condition_variable wake;      // the thread waits here
  std::condition_variable passDone;  // RunDue callers wait here
  std::mutex passMutex;              // one pass at a time
  std::mutex controlMutex;           // Start and Stop one at a time
  std::thread thread;                // guarded by controlMutex
  std::thread::id threadId;          // guarded by mutex
  bool running = false;              // guarded by mutex
  bool stopAsked = false;            // guarded by mutex
  std::uint64_t wakeGen = 0;         // guarded by mutex
  std::vector<PassRequest*> requests;  // guarded by mutex
  // The evaluation workers and their jobs (guarded by mutex; a worker is started only by the thread,
  // and the workers are ended only once the thread has been joined).
  std::vector<std::thread> workers;
  std::deque<Job> jobs;
  std::condition_variable jobsReady;  // the idle workers wait here
  std::size_t idleWorkers = 0;
  std::size_t underWay = 0;  // evaluations handed over and not ended
  bool endWorkers = false;
  std::mutex classLocksMutex;
  std::unordered_map<const MTClassI*, std::unique_ptr<std::recursive_mutex>> classLocks;  // guarded by it
};

}  // namespace lodestore
