#include "tarvandcore/RKThread.h"

RKThread::RKThread(RKCallback* body, bool selfDeleting) : body_(body), selfDeleting_(selfDeleting) {}

RKThread::~RKThread() {
  std::thread t;
  {
    std::lock_guard lock(mutex_);
    t = std::move(thread_);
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

RKErrorID RKThread::Start(int) {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return 1;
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
  // Own references to the callbacks: an end callback may destroy this object (it then lets the
  // thread finish on its own), so nothing of it is read after the callbacks start.
  RKSmartPtr<RKCallback> body;
  std::vector<RKSmartPtr<RKCallback>> endCallbacks;
  const bool selfDeleting = selfDeleting_;
  {
    std::lock_guard lock(mutex_);  // also waits for Start to have stored thread_
    body = body_;
    endCallbacks = endCallbacks_;
  }
  if (body) body->Call();
  for (const RKSmartPtr<RKCallback>& cb : endCallbacks) {
    if (cb) cb->Call();
  }
  if (selfDeleting) delete this;
}
