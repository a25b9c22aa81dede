#pragma once
// Locks, events, sleeping and atomic counts.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "tarvandcore/RKExport.h"

// A recursive lock (the thread that holds it may enter again). Usable with std::lock_guard.
class RK_API RKCriticalSection {
 public:
  // The flag is accepted for compatibility; every critical section is recursive.
  explicit RKCriticalSection(bool unused = false);
  RKCriticalSection(const RKCriticalSection&) = delete;
  RKCriticalSection& operator=(const RKCriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// Enters a critical section for a scope.
class RK_API RKAutoLock {
 public:
  explicit RKAutoLock(RKCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~RKAutoLock() { cs_.Leave(); }
  RKAutoLock(const RKAutoLock&) = delete;
  RKAutoLock& operator=(const RKAutoLock&) = delete;

 private:
  RKCriticalSection& cs_;
};

// A manual-reset event: once posted, every wait returns until it is reset.
class RK_API RKEventSemaphore {
 public:
  // `posted`: the initial state (the default value is not posted); `flags` are accepted and unused.
  explicit RKEventSemaphore(bool posted = false, int flags = 0);
  RKEventSemaphore(const RKEventSemaphore&) = delete;
  RKEventSemaphore& operator=(const RKEventSemaphore&) = delete;

  void reset();
  void post();
  // Waits without time limit until the event is posted.
  void wait();
  // Waits at most `milliseconds`; true when posted.
  bool wait(std::uint32_t milliseconds);
  bool IsPosted() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_cv_;
  bool posted_ = false;  // guarded by mutex_
};

RK_API void RKSleep(std::uint32_t milliseconds);
// Gives the processor to another thread (the Sleep(0) of other systems).
RK_API void RKYield();

inline std::uint32_t RKAtomicIncrement(std::atomic<std::uint32_t>& v) { return v.fetch_add(1) + 1; }
inline std::uint32_t RKAtomicDecrement(std::atomic<std::uint32_t>& v) { return v.fetch_sub(1) - 1; }
inline std::int32_t RKAtomicIncrement(std::atomic<std::int32_t>& v) { return v.fetch_add(1) + 1; }
inline std::int32_t RKAtomicDecrement(std::atomic<std::int32_t>& v) { return v.fetch_sub(1) - 1; }
