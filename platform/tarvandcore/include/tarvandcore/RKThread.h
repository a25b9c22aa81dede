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
//
// A final action (a plain function of the platform, never a module's) runs after all that: once the
// callbacks have returned and every reference the thread held on them and on their argument records
// is gone, and in self-deleting mode once the RKThread object is deleted. Nothing a callback's code
// owns runs after it, so it may release what allows that code to be unloaded (the count of the
// server's runs). It runs exactly once: at the end of the thread, or when an RKThread never started
// is destroyed.
class RK_API RKThread {
 public:
  using FinalAction = void (*)();

  explicit RKThread(RKCallback* body, bool selfDeleting = false);
  ~RKThread();
  RKThread(const RKThread&) = delete;
  RKThread& operator=(const RKThread&) = delete;

  // Adds an end callback; only before Start.
  void AddEndCallback(RKCallback* callback);
  // Sets the final action; only before Start.
  void SetFinalAction(FinalAction action);
  // Starts the thread; `flags` are accepted and unused. Fails (non-zero) when started before. The
  // thread takes the callbacks over: this object holds none of them once started.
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
  FinalAction finalAction_ = nullptr;  // guarded by mutex_; set before Start
  bool started_ = false;               // guarded by mutex_
  mutable std::mutex mutex_;
  std::thread thread_;  // guarded by mutex_
};
