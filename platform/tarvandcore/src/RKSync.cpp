/*
 * Implements an event as a flag guarded by a mutex and a condition variable, plus sleep and yield
 * helpers. Waiting does not clear the flag, so one post releases current and later waiters until
 * reset.
 */
#include "tarvandcore/RKSync.h"

#include <chrono>
#include <thread>

RKCriticalSection::RKCriticalSection(bool) {}

RKEventSemaphore::RKEventSemaphore(bool posted, int) : posted_(posted) {}

void RKEventSemaphore::reset() {
  std::lock_guard lock(mutex_);
  posted_ = false;
}

void RKEventSemaphore::post() {
  // Notify under the lock: a released waiter may destroy the event as soon as it gets the lock.
  std::lock_guard lock(mutex_);
  posted_ = true;
  posted_cv_.notify_all();
}

void RKEventSemaphore::wait() {
  std::unique_lock lock(mutex_);
  posted_cv_.wait(lock, [this] { return posted_; });
}

bool RKEventSemaphore::wait(std::uint32_t milliseconds) {
  std::unique_lock lock(mutex_);
  // The flag is tested before blocking, so an event already posted returns true at once; false
  // means it was still clear at the timeout.
  return posted_cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return posted_; });
}

bool RKEventSemaphore::IsPosted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

void RKSleep(std::uint32_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void RKYield() { std::this_thread::yield(); }
