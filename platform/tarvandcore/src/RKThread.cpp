#include "tarvandcore/RKThread.h"

RKThread::RKThread(RKCallback* body, bool selfDeleting) : body_(body), selfDeleting_(selfDeleting) {}

RKThread::~RKThread() {
  std::thread t;
  FinalAction neverRan = nullptr;  // the final action of a thread never started
  {
    std::lock_guard lock(mutex_);
    t = std::move(thread_);
    if (!started_) neverRan = finalAction_;
  }
  if (neverRan) {
    body_ = nullptr;
    endCallbacks_.clear();
    neverRan();
    return;
  }
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id()) {
    t.detach();  // destroyed by its own thread (self-deleting, or from an end callback)
  } else {
    t.join();
  }
}

void RKThread::AddEndCallback(RKCallback* callback) {
  std::lock_guard lock(mutex_);
  endCallbacks_.emplace_back(callback);
}

void RKThread::SetFinalAction(FinalAction action) {
  std::lock_guard lock(mutex_);
  finalAction_ = action;
}

RKErrorID RKThread::Start(int) {
  std::lock_guard lock(mutex_);
  if (started_) return 1;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
  return RKErrorID::SUCCESS;
}

void RKThread::Join() {
  std::thread t;
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    t = std::move(thread_);
  }
  t.join();
}

bool RKThread::IsStarted() const {
  std::lock_guard lock(mutex_);
  return thread_.joinable();
}

void RKThread::Run() {
  // The thread takes the callbacks and the final action over: an end callback may destroy this
  // object (it then lets the thread finish on its own), so nothing of it is read after the callbacks
  // start, and once they ended nobody but the thread held them.
  FinalAction finalAction = nullptr;
  {
    RKSmartPtr<RKCallback> body;
    std::vector<RKSmartPtr<RKCallback>> endCallbacks;
    const bool selfDeleting = selfDeleting_;
    {
      std::lock_guard lock(mutex_);  // also waits for Start to have stored thread_
      body = std::move(body_);
      endCallbacks.swap(endCallbacks_);
      finalAction = finalAction_;
      finalAction_ = nullptr;
    }
    if (body) body->Call();
    for (const RKSmartPtr<RKCallback>& cb : endCallbacks) {
      if (cb) cb->Call();
    }
    if (selfDeleting) delete this;
  }  // the last references on the callbacks and their records go here
  if (finalAction) finalAction();
}
