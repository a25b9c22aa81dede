// The run time of service operations: rights, the creator, blocking and worker runs, kill, progress.
#include "lodestore/Services.h"
#include "tarvandcore/RKSystem.h"

#include <algorithm>
#include <vector>

#include "Internal.h"
#include "lodestore/Users.h"

namespace {

// The services whose worker run is in process, so that the end of a database or of the module
// can wait for them.
struct WorkerRegistry {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<const DBService*> running;  // guarded by mutex
};

WorkerRegistry& Workers() {
  static WorkerRegistry* registry = new WorkerRegistry;  // never destroyed: workers may end at exit
  return *registry;
}

void AddWorker(const DBService* service) {
  WorkerRegistry& r = Workers();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.running.push_back(service);
}

// The service must be in the list, since the result of find goes to erase unchecked. Start keeps
// this true: it adds the service once before the thread exists, and removes it either at the end
// of the worker or when no thread could be made.
void RemoveWorker(const DBService* service) {
  WorkerRegistry& r = Workers();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.running.erase(std::find(r.running.begin(), r.running.end(), service));
  }
  r.changed.notify_all();
}

RKSmartPtr<RKErrorI> Refusal(DBTransaction* trn, std::int32_t number) {
  const MTMeta* meta = trn->GetMetaP();
  return RKSmartPtr<RKErrorI>(
      DBErrorGeneric::Create(meta ? meta->GetMessageSource() : nullptr, number, RKErrorI::E_NORMAL).GetPtr());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Implementations

DBServiceI::~DBServiceI() = default;

DBServiceImplI::DBServiceImplI(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn)
    : itsOperP(oper), itsTrnP(trn.GetPtr()) {}
DBServiceImplI::~DBServiceImplI() = default;

std::uint32_t DBServiceImplI::AddRef() { return itsCounter.Increment(); }
std::uint32_t DBServiceImplI::Release() {
  const std::uint32_t n = itsCounter.Decrement();
  // The count is kept in a local because the members are gone after the delete.
  if (n == 0) delete this;
  return n;
}
RKSmartPtr<RKObjectI> DBServiceImplI::QueryInterface(int iuid) {
  return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
}
// With this default, Kill still reports success but the run simply goes on to its own end.
void DBServiceImplI::OnKill() {}
DBValueGeneric DBServiceImplI::GetReturnValue() { return DBValueGeneric(); }
std::int16_t DBServiceImplI::GetProgressionInfo() { return 0; }
DBServiceI::LockStatus DBServiceImplI::GetLockStatusInfo() { return DBServiceI::DBSVC_NOT_APPLICABLE; }

// ---------------------------------------------------------------------------------------------
// The core's service

DBService::DBService(const MTOperI* oper, DBTransaction* trn, RKSmartPtr<DBServiceImplI> impl)
    : itsOperP(oper), itsTrnP(trn), itsImplP(std::move(impl)) {
  // The back pointer lives only as long as this service; the destructor clears it, as other
  // references may keep the implementation alive.
  itsImplP->itsServiceP = this;
}

DBService::~DBService() {
  // A finished status is not enough to free the object: the worker still calls RemoveWorker(this)
  // after Run. A blocking or unstarted service has no thread to join.
  if (itsWorker.joinable()) itsWorker.join();
  itsImplP->itsServiceP = nullptr;
}

DBDatabase* DBService::GetDatabaseP() const { return itsTrnP->GetDatabaseP(); }

// Runs on the caller's thread or on the worker. No exception from OnStart may leave it, as one
// escaping a std::thread ends the process; it becomes an error on the transaction and the result.
void DBService::Run(const DBOperArgVals& args) {
  RKErrorID result;
  try {
    result = itsImplP->OnStart(args);
  } catch (...) {
    lodestore::AddCoreError(itsTrnP, LS_ERR_EXCEPTION, nullptr);
    result = LS_ERR_EXCEPTION;
  }
  {
    // Result and status change under one lock, so whoever sees ST_DONE also reads the final
    // result.
    std::lock_guard<std::mutex> lock(itsMutex);
    itsResult = result;
    itsStatus = ST_DONE;
  }
  itsDone.notify_all();
  // Polling waits (the scheduler's for its service events) look again at once.
  RKPollPoint::Global().Notify();
}

RKErrorID DBService::Start(const DBOperArgVals& args, StartMode mode) {
  {
    std::lock_guard<std::mutex> lock(itsMutex);
    // A service runs once: a second Start is refused, during the run and after it.
    if (itsStatus != ST_NOT_STARTED) return LS_ERR_API;
    itsStatus = ST_IN_PROCESS;
  }
  // An explicit mode wins; SM_DEFAULT follows the operation, so one whose IsBlocking is true runs
  // here and returns its own result. A worker start returns SUCCESS for the launch only.
  const bool blocking = mode == SM_BLOCKING || (mode == SM_DEFAULT && itsOperP->IsBlocking());
  if (blocking) {
    Run(args);
    return GetResult();
  }
  // Registering comes before the thread, or a quick worker could try to remove itself before it
  // was added.
  AddWorker(this);
  try {
    // The worker owns a copy of the values: the caller's may go once Start returns.
    itsWorker = std::thread([this, values = args] {
      Run(values);
      RemoveWorker(this);
    });
  } catch (...) {
    // No worker came into being, so both steps are undone and Start may be tried again.
    RemoveWorker(this);
    std::lock_guard<std::mutex> lock(itsMutex);
    itsStatus = ST_NOT_STARTED;
    return LS_ERR_API;
  }
  return RKErrorID::SUCCESS;
}

DBServiceI::Status DBService::GetStatus() const {
  std::lock_guard<std::mutex> lock(itsMutex);
  return itsStatus;
}

DBServiceI::LockStatus DBService::GetLockStatusInfo() const { return itsImplP->GetLockStatusInfo(); }

RKErrorID DBService::Kill() {
  if (GetStatus() != ST_IN_PROCESS) return LS_ERR_API;
  // Called without the lock, so OnKill can overlap OnStart on another thread, or come just after
  // it has returned.
  itsImplP->OnKill();
  return RKErrorID::SUCCESS;
}

std::int16_t DBService::GetProgressionInfo() const {
  switch (GetStatus()) {
    case ST_DONE: return 1;
    case ST_IN_PROCESS: return itsImplP->GetProgressionInfo();
    default: return 0;
  }
}

DBValueGeneric DBService::GetReturnValue() const {
  if (GetStatus() != ST_DONE) return DBValueGeneric();
  return itsImplP->GetReturnValue();
}

RKErrorID DBService::GetResult() const {
  std::lock_guard<std::mutex> lock(itsMutex);
  return itsResult;
}

void DBService::Wait() const {
  std::unique_lock<std::mutex> lock(itsMutex);
  // A service that was never started passes at once, so deleting it does not hang.
  itsDone.wait(lock, [this] { return itsStatus != ST_IN_PROCESS; });
}

// ---------------------------------------------------------------------------------------------
// Making and deleting services

DBService* DBOper::CreateService(const MTOperI* oper, DBTransactionI* trnI, RKSmartPtr<RKErrorI>* refusal) {
  DBTransaction* trn = lodestore::AsTrn(trnI);
  if (!oper || !trn) {
    if (refusal) *refusal = NewAPIError(LS_ERR_API, RKErrorI::E_NORMAL);
    return nullptr;
  }
  DBSessionI* session = trn->GetSessionP();
  SYSUser* user = session ? session->GetUserP() : nullptr;
  // Without a session or user this stays OA_NONE, and the request is refused below.
  MTOperAccess access = OA_NONE;
  if (user) {
    lodestore::SYSUserView view(user);
    access = oper->GetAccess(&view);
  }
  if (access != OA_EXEC) {
    if (refusal) {
      *refusal = Refusal(trn, LS_ERR_NO_RIGHT);
      auto* error = static_cast<DBError*>(refusal->GetPtr());
      error->SetParam(0, user ? trn->GetUserNameW() : RKString(u"(no user)"));
      error->SetParam(1, oper->GetName());
    }
    return nullptr;
  }
  RKSmartPtr<DBServiceImplI> impl;
  // Stays LS_ERR_API when there is no creator function or it returns null; only a throwing creator
  // changes it.
  std::int32_t failure = LS_ERR_API;
  if (auto* creator = dynamic_cast<MTCreateServiceImplCallback*>(oper->GetCallback().GetPtr());
      creator && creator->GetFn()) {
    try {
      impl = creator->GetFn()(oper, RKSmartPtr<DBTransactionI>(trn));
    } catch (...) {
      lodestore::AddCoreError(trn, LS_ERR_EXCEPTION, nullptr);
      failure = LS_ERR_EXCEPTION;
    }
  }
  if (!impl) {
    if (refusal) *refusal = Refusal(trn, failure);
    return nullptr;
  }
  return new DBService(oper, trn, std::move(impl));
}

void DBOper::Delete(DBServiceI* service) {
  if (!service) return;
  // Waits for the run to end without killing it, so a service must not delete itself from its own
  // OnStart.
  service->Wait();
  delete service;
}

namespace lodestore {

void WaitForServices(const MTMeta* meta, const DBDatabase* db) {
  WorkerRegistry& r = Workers();
  std::unique_lock<std::mutex> lock(r.mutex);
  r.changed.wait(lock, [&] {
    // Runs under the registry mutex, where listed pointers stay valid: a service's destructor
    // joins its worker, which must first take that mutex to remove the entry. With db given only
    // its services count; with null, those of every database of meta. Blocking runs are not listed
    // and not waited for.
    return std::none_of(r.running.begin(), r.running.end(), [&](const DBService* s) {
      const DBDatabase* of = s->GetDatabaseP();
      return db ? of == db : of->GetMetaP() == meta;
    });
  });
}

}  // namespace lodestore
