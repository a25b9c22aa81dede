#pragma once
// Worker threads running callbacks.
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tarvandcore/RKCallback.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKExport.h"

// A thread running a body callback, then its end callbacks in registration order, all on the new
// thread. The destructor waits for the thread (when called on the thread itself, it lets it finish
// on its own). In self-deleting mode (heap objects only) the thread deletes its RKThread object after
// the last end callback; nobody else may delete or join it then. Otherwise the owner may also destroy
// it from one of its own callbacks.
class RK_API RKThread {
 public:
  explicit RKThread(RKCallback* body, bool selfDeleting = false);
  ~RKThread();
  RKThread(const RKThread&) = delete;
  RKThread& operator=(const RKThread&) = delete;

  // Adds an end callback; only before Start.
  void AddEndCallback(RKCallback* callback);
  // Starts the thread; `flags` are accepted and unused. Fails (non-zero) when already started.
  RKErrorID Start(int flags = 0);
  // Waits for the end of the thread (not in self-deleting mode, not from the thread itself).
  void Join();
  bool IsStarted() const;
  bool IsSelfDeleting() const { return selfDeleting_; }

 private:
  void Run();

  RKSmartPtr<RKCallback> body_;
  std::vector<RKSmartPtr<RKCallback>> endCallbacks_;  // guarded by mutex_; added before Start
  const bool selfDeleting_;
  mutable std::mutex mutex_;
  std::thread thread_;  // guarded by mutex_
};
