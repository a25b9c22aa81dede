// Live signals and the database's signal thread.
//
// Each database has one SignalHub: the schedule of its signals (the ones due some time, by next run
// time, then identifier), the immediate evaluations asked for, and the signal thread. A pass takes
// the clock's time once, then takes the immediate ones in the order they were asked for and then
// every scheduled signal whose next run time is at or before that time. The thread's pass hands each
// evaluation to a worker and goes on, so that no evaluation, however long, holds back another signal;
// a signal is evaluated by one worker at a time (it leaves the schedule until its evaluation ends, and
// one asked for meanwhile follows that end). The workers are started as needed, at most
// kMostSignalEvaluations, and kept until the thread stops; a pass on a caller's thread (no signal
// thread) evaluates on that thread, one signal after the other.
// After an evaluation a signal that was due moves on by whole check intervals past the pass's time
// (one evaluation however many intervals were missed), or, with no interval, is spent until its next
// run time is changed or it is resumed; a next run time changed during its evaluation stands.
//
// The thread makes a pass when woken (a signal made, resumed, changed or asked to evaluate now, a
// RunDueSignals call) and, on the system clock, when the earliest next run time comes; between passes
// it sleeps, a second at most, whatever the next run time (the last second of the range included).
// On a fixed clock (tests) time does not move by itself: the thread then passes only when woken, so
// it never spins; it checks once a second whether the clock is still fixed.
#include "lodestore/Signals.h"

#include <chrono>
#include <limits>
#include <system_error>
#include <utility>

#include "SignalHub.h"
#include "tarvandcore/RKConsole.h"

namespace lodestore {

class LiveSignal final : public DBSignal {
 public:
  LiveSignal(SignalHub* hub, MTSignalI* type, DBTransaction* version, SYSUser* user,
             std::vector<DBValueGeneric> args, std::int32_t interval, const RKDateTime& nextRun, bool suspended)
      : DBSignal(type, version, user),
        itsHubP(hub),
        itsArgs(std::move(args)),
        itsNextRun(nextRun.GetTime()),
        itsInterval(interval),
        itsSuspended(suspended) {}

  std::uint32_t GetID() const override { return itsID.load(); }
  SYSUser* GetOwnerSYSUser() const override { return ownerUserP.load(); }
  void ChangeOwnerUser(SYSUser* user) override {
    if (!itsDeleted) ownerUserP.store(user);
  }
  const std::vector<DBValueGeneric>& GetArgV() const override { return itsArgs; }
  RKDateTime GetNextRunTime() const override { return RKDateTime(itsNextRun.load()); }
  std::int32_t GetCheckTimeInterval() const override { return itsInterval.load(); }
  bool IsSuspended() const override { return itsSuspended.load(); }
  bool SendUserEventOnRaise() const override { return itsSendEvent.load(); }
  void SendUserEventOnRaise(bool send) override { itsSendEvent.store(send); }
  bool IsNowEvaluating() const override { return itsEvaluating.load(); }
  bool IsDeleted() const override { return itsDeleted.load(); }

  void Suspend() override {
    std::lock_guard lock(itsHubP->mutex);
    if (itsDeleted || itsSuspended) return;
    itsSuspended = true;
    itsHubP->Unqueue(this);
  }

  void Resume() override {
    std::lock_guard lock(itsHubP->mutex);
    if (itsDeleted || !itsSuspended) return;
    itsSuspended = false;
    armed = true;
    itsHubP->Requeue(this);
    itsHubP->WakeLocked();
  }

  int EvaluateNow() override {
    std::lock_guard lock(itsHubP->mutex);
    if (itsDeleted) return LS_ERR_API;
    if (!pendingNow) {
      pendingNow = true;
      itsHubP->immediate.emplace_back(this);
    }
    itsHubP->WakeLocked();
    return 0;
  }

  void ChangeCheckTimeInterval(std::int32_t seconds) override {
    std::lock_guard lock(itsHubP->mutex);
    if (itsDeleted) return;
    itsInterval = seconds;
    itsHubP->WakeLocked();
  }

  void ChangeNextRunTime(const RKDateTime& next) override {
    std::lock_guard lock(itsHubP->mutex);
    if (itsDeleted) return;
    itsNextRun = next.GetTime();
    armed = true;
    if (itsEvaluating) changedWhileEvaluating = true;
    itsHubP->Requeue(this);
    itsHubP->WakeLocked();
  }

  int Delete(DBTransaction* trn) override {
    RKSmartPtr<LiveSignal> self(this);  // alive until the end, whatever the archive does
    RKSmartPtr<DBSignalImplI> impl;
    {
      std::lock_guard lock(itsHubP->mutex);
      if (itsDeleted) return LS_ERR_API;
      itsDeleted = true;
      itsHubP->Unqueue(this);
      // During its evaluation the thread drops the implementation when OnEvaluate returns.
      if (!itsEvaluating) impl = std::move(itsImplP);
    }
    bool listed = false;
    {
      std::lock_guard lock(ownerVersionP->signalCS);
      listed = Unlist();
    }
    if (MTPluginSignals* archive = Archive()) archive->DeleteSignalFromArchive(this, trn ? trn : ownerVersionP);
    if (listed) Release();  // the list's reference; `self` still holds one
    return 0;
  }

  int Raise(DBTransaction* trn, DBLObj* obj, const RKDateTime& date) override {
    if (itsDeleted) return LS_ERR_API;
    MTPluginSignals* archive = Archive();
    return archive ? archive->SaveSignalDataToArchive(this, obj, trn ? trn : ownerVersionP, date) : 0;
  }

  std::vector<DBLObj*> GetRaisedObjects(DBTransaction* trn, const RKDateTime& date) override {
    if (itsDeleted) return {};
    MTPluginSignals* archive = Archive();
    return archive ? archive->GetActualSignalData(this, trn ? trn : ownerVersionP, date) : std::vector<DBLObj*>();
  }

  void ClearRaised(DBTransaction* trn, const RKPointerVector<DBLObj*>& objs) override {
    if (itsDeleted) return;
    if (MTPluginSignals* archive = Archive())
      archive->DeleteSignalDataFromArchive(this, objs, trn ? trn : ownerVersionP);
  }

  // Enters the version's list (signalCS held); false when the version already holds a signal with
  // this identifier.
  bool List() {
    auto [it, added] = ownerVersionP->signalByID.emplace(GetID(), this);
    if (!added) return false;
    listPos = ownerVersionP->signalPV.size();
    ownerVersionP->signalPV.push_back(this);
    AddRef();
    return true;
  }
  // Leaves the version's list (signalCS held); true when it was listed. The caller releases the
  // list's reference.
  bool Unlist() {
    auto it = ownerVersionP->signalByID.find(GetID());
    if (it == ownerVersionP->signalByID.end() || it->second != this) return false;
    ownerVersionP->signalByID.erase(it);
    std::vector<DBSignal*>& list = ownerVersionP->signalPV;
    auto* last = static_cast<LiveSignal*>(list.back());
    list[listPos] = last;
    last->listPos = listPos;
    list.pop_back();
    return true;
  }

  MTPluginSignals* Archive() const { return ownerVersionP->GetMetaP()->pluginSignalsP; }

  SignalHub* const itsHubP;
  std::atomic<std::uint32_t> itsID{0};  // set before the signal is listed
  const std::vector<DBValueGeneric> itsArgs;
  std::atomic<std::int64_t> itsNextRun;
  std::atomic<std::int32_t> itsInterval;
  std::atomic<bool> itsSuspended;
  std::atomic<bool> itsSendEvent{false};
  std::atomic<bool> itsDeleted{false};
  std::atomic<bool> itsEvaluating{false};
  // Guarded by the hub's mutex (written only under it; the atomics above too).
  RKSmartPtr<DBSignalImplI> itsImplP;
  bool queued = false;                  // in the hub's schedule, at queuedAt
  std::int64_t queuedAt = 0;
  bool armed = true;                    // due at its next run time (false: spent, no interval)
  bool changedWhileEvaluating = false;  // ChangeNextRunTime during the evaluation
  bool pendingNow = false;              // in the hub's immediate list
  // Guarded by the owner version's signalCS.
  std::size_t listPos = 0;
};

// ---------------------------------------------------------------------------------------------
// The meta signal

namespace {

class MetaSignal final : public MTSignalI {
 public:
  MetaSignal(const RKString& name, RKSmartPtr<MTCallbackI> cb, Kind kind) : itsName(name), itsCb(cb), itsKind(kind) {}
  const RKString& GetName() const override { return itsName; }
  Kind GetKind() const override { return itsKind; }
  RKSmartPtr<MTCallbackI> GetCallback() const override { return itsCb; }

  RKSmartPtr<DBSignal> FindInstance(DBTransaction* trn, std::uint32_t id) const override {
    DBTransaction* version = trn ? trn->GetVersionTrnP() : nullptr;
    if (!version || id == 0) return {};
    std::lock_guard lock(version->signalCS);
    auto it = version->signalByID.find(id);
    if (it == version->signalByID.end() || it->second->signalP != this) return {};
    return RKSmartPtr<DBSignal>(it->second);
  }

  RKSmartPtr<DBSignal> CreateInstance(RKErrorID* code, DBTransaction* trn, DBSessionI* session,
                                      const std::vector<DBValueGeneric>& args, std::int32_t timeInterval,
                                      const RKDateTime& nextRun) override {
    if (code) *code = RKErrorID::SUCCESS;
    DBTransaction* version = trn ? trn->GetVersionTrnP() : nullptr;
    if (!version) return Refuse(code);
    SignalHub* hub = version->GetDatabaseP()->GetSignalHubP();
    RKSmartPtr<LiveSignal> sig(new LiveSignal(hub, this, version, session ? session->GetUserP() : nullptr, args,
                                              timeInterval, nextRun, false));
    MTPluginSignals* archive = sig->Archive();
    std::uint32_t id = 0;
    if (archive) {
      const unsigned long archived = archive->SaveSignalToArchive(sig, trn);
      if (archived == 0 || archived > std::numeric_limits<std::uint32_t>::max()) return Refuse(code);
      id = static_cast<std::uint32_t>(archived);
    } else {
      std::lock_guard lock(hub->mutex);
      id = hub->NewOwnID();
    }
    sig->itsID = id;
    RKSmartPtr<DBSignal> made = Publish(sig, version);
    if (!made) {
      if (archive) archive->DeleteSignalFromArchive(sig, trn);  // no live signal for that record
      return Refuse(code);
    }
    return made;
  }

  RKSmartPtr<DBSignal> ReloadInstance(RKErrorID* code, DBTransaction* ownerVersion, DBSessionI*,
                                      const std::vector<DBValueGeneric>& args, std::int32_t timeInterval,
                                      SYSUser* user, bool isSuspended, const RKDateTime& nextRun,
                                      std::uint32_t signalID) override {
    if (code) *code = RKErrorID::SUCCESS;
    DBTransaction* version = ownerVersion ? ownerVersion->GetVersionTrnP() : nullptr;
    if (!version || signalID == 0) return Refuse(code);
    {
      std::lock_guard lock(version->signalCS);
      if (auto it = version->signalByID.find(signalID); it != version->signalByID.end())
        return RKSmartPtr<DBSignal>(it->second);
    }
    SignalHub* hub = version->GetDatabaseP()->GetSignalHubP();
    RKSmartPtr<LiveSignal> sig(new LiveSignal(hub, this, version, user, args, timeInterval, nextRun, isSuspended));
    sig->itsID = signalID;
    RKSmartPtr<DBSignal> made = Publish(sig, version);
    return made ? made : Refuse(code);
  }

 private:
  static RKSmartPtr<DBSignal> Refuse(RKErrorID* code) {
    if (code) *code = LS_ERR_API;
    return {};
  }

  // Gives `sig` its implementation, lists it in `version` and schedules it. When the version already
  // holds a signal with its identifier, that one comes back and `sig` is dropped. Null when the
  // type's creator made no implementation.
  RKSmartPtr<DBSignal> Publish(const RKSmartPtr<LiveSignal>& sig, DBTransaction* version) {
    auto* creator = dynamic_cast<MTCreateSignalImplCallback*>(itsCb.GetPtr());
    RKSmartPtr<DBSignalImplI> impl = creator && creator->GetFn() ? creator->GetFn()(sig.GetPtr()) : nullptr;
    if (!impl) return {};
    SignalHub* hub = sig->itsHubP;
    std::lock_guard listLock(version->signalCS);
    if (!sig->List()) {
      impl = nullptr;  // breaks the implementation's hold on `sig`
      return RKSmartPtr<DBSignal>(version->signalByID.at(sig->GetID()));
    }
    std::lock_guard lock(hub->mutex);
    hub->SeeID(sig->GetID());
    if (!sig->itsDeleted) {
      sig->itsImplP = std::move(impl);
      hub->Requeue(sig);
      hub->WakeLocked();
    }
    return RKSmartPtr<DBSignal>(sig.GetPtr());
  }

  RKString itsName;
  RKSmartPtr<MTCallbackI> itsCb;
  Kind itsKind;
};

thread_local bool t_inPass = false;  // this thread is making a pass or evaluating as a worker
thread_local bool t_worker = false;  // this thread is an evaluation worker

}  // namespace

std::unique_ptr<MTSignalI> NewMetaSignal(const RKString& name, RKSmartPtr<MTCallbackI> creator, MTSignalI::Kind kind) {
  return std::make_unique<MetaSignal>(name, creator, kind);
}

// ---------------------------------------------------------------------------------------------
// The schedule and the thread

SignalHub::SignalHub(DBDatabase* db) : dbP(db) {}
SignalHub::~SignalHub() { Stop(); }

void SignalHub::Requeue(LiveSignal* sig) {
  Unqueue(sig);
  if (sig->itsDeleted || sig->itsSuspended || sig->itsEvaluating || !sig->armed) return;
  sig->queuedAt = sig->itsNextRun;
  sig->queued = true;
  due.emplace(sig->queuedAt, sig->GetID(), sig);
}

void SignalHub::Unqueue(LiveSignal* sig) {
  if (!sig->queued) return;
  due.erase(std::make_tuple(sig->queuedAt, sig->GetID(), sig));
  sig->queued = false;
}

std::size_t SignalHub::Pass(bool onThread) {
  std::lock_guard passLock(passMutex);
  t_inPass = true;
  const std::int64_t now = RKClock::Now().GetTime();
  std::vector<RKSmartPtr<LiveSignal>> asked;
  {
    std::lock_guard lock(mutex);
    asked.swap(immediate);
    for (auto& s : asked) s->pendingNow = false;
  }
  std::size_t count = 0;
  std::size_t nextAsked = 0;
  for (;;) {
    RKSmartPtr<LiveSignal> sig;
    RKSmartPtr<DBSignalImplI> impl;
    {
      std::lock_guard lock(mutex);
      // An asked signal whose evaluation is under way is asked again for after it: the end of that
      // evaluation wakes the thread.
      for (; nextAsked < asked.size() && (asked[nextAsked]->itsDeleted || asked[nextAsked]->itsEvaluating);
           ++nextAsked)
        if (LiveSignal* busy = asked[nextAsked].GetPtr(); !busy->itsDeleted && !busy->pendingNow) {
          busy->pendingNow = true;
          immediate.push_back(asked[nextAsked]);
        }
      if (onThread && stopAsked) {
        // The thread stops: what was asked and not yet evaluated waits for the next thread or pass.
        std::vector<RKSmartPtr<LiveSignal>> rest;
        for (std::size_t i = nextAsked; i < asked.size(); ++i)
          if (!asked[i]->itsDeleted && !asked[i]->pendingNow) {
            asked[i]->pendingNow = true;
            rest.push_back(asked[i]);
          }
        immediate.insert(immediate.begin(), rest.begin(), rest.end());
        break;
      }
      bool fromAsked = false;
      if (nextAsked < asked.size()) {
        sig = asked[nextAsked++];
        fromAsked = true;
      } else if (!due.empty() && std::get<0>(*due.begin()) <= now) {
        sig = std::get<2>(*due.begin());
      } else {
        break;
      }
      Unqueue(sig);
      sig->itsEvaluating = true;
      impl = sig->itsImplP;
      if (onThread && HandOver(Job{sig, impl, now, fromAsked})) {
        ++count;
        continue;
      }
    }
    Evaluate(sig, impl, now);
    ++count;
  }
  t_inPass = false;
  return count;
}

void SignalHub::Evaluate(const RKSmartPtr<LiveSignal>& sig, RKSmartPtr<DBSignalImplI>& impl, std::int64_t passTime) {
  if (impl) {
    try {
      impl->OnEvaluate(sig->ownerVersionP, sig->GetArgV());
    } catch (...) {
      // An evaluation that throws ends there; the signal stays scheduled.
      GlbGetCout(1) << "Signal " << sig->GetID() << " (" << sig->signalP->GetName()
                    << "): its evaluation ended with an exception" << RKEndl;
    }
  }
  RKSmartPtr<DBSignalImplI> dropped;  // released after the lock: it releases the signal
  {
    std::lock_guard lock(mutex);
    sig->itsEvaluating = false;
    if (sig->itsDeleted) {
      dropped = std::move(sig->itsImplP);
    } else {
      const std::int64_t next = sig->itsNextRun;
      if (!sig->changedWhileEvaluating && !sig->itsSuspended && sig->armed && next <= passTime) {
        const std::int64_t interval = sig->itsInterval;
        if (interval > 0)
          sig->itsNextRun = next + ((passTime - next) / interval + 1) * interval;
        else
          sig->armed = false;
      }
      sig->changedWhileEvaluating = false;
      Requeue(sig);
    }
  }
  impl = nullptr;
}

bool SignalHub::HandOver(Job job) {
  jobs.push_back(std::move(job));
  ++underWay;
  if (idleWorkers < jobs.size() && workers.size() < kMostSignalEvaluations) {
    try {
      workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No thread to be had: a worker there is takes the job in its turn; without any, the thread
      // evaluates it itself.
      if (workers.empty()) {
        jobs.pop_back();
        --underWay;
        return false;
      }
    }
  }
  jobsReady.notify_one();
  return true;
}

void SignalHub::Work() {
  t_inPass = true;  // a RunDue from an evaluation returns at once
  t_worker = true;
  std::unique_lock lock(mutex);
  for (;;) {
    ++idleWorkers;
    jobsReady.wait(lock, [this] { return endWorkers || !jobs.empty(); });
    --idleWorkers;
    if (jobs.empty()) return;
    Job job = std::move(jobs.front());
    jobs.pop_front();
    lock.unlock();
    Evaluate(job.sig, job.impl, job.passTime);
    job = Job();  // the signal released outside the lock
    lock.lock();
    --underWay;
    // The signal may be due again already, or asked for meanwhile: the thread passes again.
    WakeLocked();
    passDone.notify_all();
  }
}

void SignalHub::EndWorkers() {
  std::vector<std::thread> ending;
  std::vector<RKSmartPtr<DBSignalImplI>> dropped;  // released after the lock: each releases its signal
  std::deque<Job> notBegun;
  {
    std::lock_guard lock(mutex);
    notBegun.swap(jobs);
    std::vector<RKSmartPtr<LiveSignal>> askedAgain;
    for (Job& job : notBegun) {
      LiveSignal* sig = job.sig.GetPtr();
      sig->itsEvaluating = false;
      --underWay;
      if (sig->itsDeleted) {
        dropped.push_back(std::move(sig->itsImplP));
        continue;
      }
      if (job.asked && !sig->pendingNow) {
        sig->pendingNow = true;
        askedAgain.push_back(job.sig);
      }
      Requeue(sig);
    }
    immediate.insert(immediate.begin(), askedAgain.begin(), askedAgain.end());
    endWorkers = true;
    jobsReady.notify_all();
    ending.swap(workers);
  }
  for (std::thread& worker : ending) worker.join();
  std::lock_guard lock(mutex);
  endWorkers = false;
  passDone.notify_all();
}

std::chrono::system_clock::time_point SignalHub::WaitEnd() const {
  using std::chrono::system_clock;
  const system_clock::time_point now = system_clock::now();
  const system_clock::time_point inASecond = now + std::chrono::seconds(1);
  if (RKClock::IsFixed() || due.empty()) return inASecond;
  // Compared in whole seconds, as the schedule holds them: a next run time of the range's later
  // centuries has no time point on the system clock (its nanoseconds end in 2262). Only a time within
  // the next second, or one already past, is made a time point.
  const std::int64_t earliest = std::get<0>(*due.begin());
  const std::int64_t nowSeconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  if (earliest > nowSeconds + 1) return inASecond;
  return std::min(inASecond, system_clock::time_point(std::chrono::seconds(std::max(earliest, nowSeconds))));
}

void SignalHub::Loop() {
  std::unique_lock lock(mutex);
  std::uint64_t seen = wakeGen - 1;  // a first pass at once: restored signals may be due
  while (!stopAsked) {
    bool pass = wakeGen != seen || !requests.empty();
    if (!pass && !RKClock::IsFixed() && !due.empty())
      pass = std::get<0>(*due.begin()) <= RKClock::Now().GetTime();
    if (pass) {
      seen = wakeGen;
      std::vector<PassRequest*> served;
      served.swap(requests);
      lock.unlock();
      const std::size_t n = Pass(true);
      lock.lock();
      for (PassRequest* r : served) {
        r->done = true;
        r->count = n;
      }
      if (!served.empty()) passDone.notify_all();
      continue;
    }
    wake.wait_until(lock, WaitEnd(), [&] { return stopAsked || wakeGen != seen || !requests.empty(); });
  }
  for (PassRequest* r : requests) r->done = true;
  requests.clear();
  passDone.notify_all();
}

void SignalHub::Start() {
  std::lock_guard control(controlMutex);
  std::unique_lock lock(mutex);
  if (running && !stopAsked) return;
  if (thread.joinable()) {  // a thread that was asked to stop from inside an evaluation
    lock.unlock();
    thread.join();
    lock.lock();
  }
  running = true;
  stopAsked = false;
  thread = std::thread([this] { Loop(); });
  threadId = thread.get_id();
}

void SignalHub::Stop() {
  {
    std::lock_guard lock(mutex);
    if (!running) return;
    if (OnThread() || t_worker) {  // from an evaluation: the thread ends; Start or Stop joins it
      stopAsked = true;
      wake.notify_all();
      return;
    }
  }
  std::lock_guard control(controlMutex);
  std::thread t;
  {
    std::lock_guard lock(mutex);
    if (!running) return;
    stopAsked = true;
    wake.notify_all();
    t = std::move(thread);
  }
  if (t.joinable()) t.join();
  EndWorkers();
  std::lock_guard lock(mutex);
  running = false;
  stopAsked = false;
  threadId = std::thread::id();
}

bool SignalHub::IsRunning() const {
  std::lock_guard lock(mutex);
  return running && !stopAsked;
}

std::size_t SignalHub::RunDue() {
  if (t_inPass) return 0;  // from inside an evaluation
  {
    std::unique_lock lock(mutex);
    if (running && !stopAsked) {
      PassRequest request;
      requests.push_back(&request);
      wake.notify_all();
      passDone.wait(lock, [&] { return request.done && underWay == 0; });
      return request.count;
    }
  }
  return Pass(false);
}

void SignalHub::Close(const std::vector<DBTransaction*>& versions) {
  Stop();
  std::vector<DBSignal*> listed;
  for (DBTransaction* v : versions) {
    std::lock_guard lock(v->signalCS);
    listed.insert(listed.end(), v->signalPV.begin(), v->signalPV.end());
    v->signalPV.clear();
    v->signalByID.clear();
  }
  std::vector<RKSmartPtr<DBSignalImplI>> impls;
  std::vector<RKSmartPtr<LiveSignal>> asked;
  {
    std::lock_guard lock(mutex);
    for (DBSignal* s : listed) {
      auto* sig = static_cast<LiveSignal*>(s);
      sig->itsDeleted = true;
      Unqueue(sig);
      impls.push_back(std::move(sig->itsImplP));
    }
    asked.swap(immediate);
  }
  impls.clear();  // each implementation releases its signal
  asked.clear();
  for (DBSignal* s : listed) s->Release();  // the lists' references
}

}  // namespace lodestore

std::recursive_mutex& lodestore::SignalHub::ClassLock(const MTClassI* cls) {
  std::lock_guard lock(classLocksMutex);
  std::unique_ptr<std::recursive_mutex>& m = classLocks[cls];
  if (!m) m = std::make_unique<std::recursive_mutex>();
  return *m;
}

using lodestore::SignalHub;

DBClassWriteLock::DBClassWriteLock(DBTransaction* trn, MTClassI* cls)
    : itsMutexP(trn && cls ? &trn->GetDatabaseP()->GetSignalHubP()->ClassLock(cls) : nullptr) {
  if (itsMutexP) itsMutexP->lock();
}
DBClassWriteLock::~DBClassWriteLock() {
  if (itsMutexP) itsMutexP->unlock();
}

DBSignalImplI::~DBSignalImplI() = default;

void DBDatabase::StartSignalThread() { itsSignalsP->Start(); }
void DBDatabase::StopSignalThread() { itsSignalsP->Stop(); }
bool DBDatabase::IsSignalThreadRunning() const { return itsSignalsP->IsRunning(); }
std::size_t DBDatabase::RunDueSignals() { return itsSignalsP->RunDue(); }
