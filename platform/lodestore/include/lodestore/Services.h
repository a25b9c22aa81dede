#pragma once
// The run time of service operations.
//
// A module declares an operation with MTMeta::AddNormalOperImpl and a creator callback
// (MTCreateServiceImplCallback). A client starts it in two calls:
//   DBService* s = DBOper::CreateService(oper, trn, &refusal);   // rights, then the creator
//   s->Start(args, DBServiceI::SM_DEFAULT);                       // the module's OnStart
// then reads GetStatus, GetProgressionInfo, GetReturnValue, and ends with DBOper::Delete(s).
//
// Rights: CreateService asks the operation's GetAccess for the user of the transaction's session;
// unless it is OA_EXEC nothing runs (not even the creator) and the refusal is error LS_ERR_NO_RIGHT
// naming the user and the operation.
//
// Start modes: a blocking start (SM_BLOCKING, or SM_DEFAULT for an operation declared IS_BLOCKING)
// runs OnStart on the caller's thread and returns its result. Otherwise OnStart runs on a worker
// thread of the service: Start returns at once (SUCCESS once the worker runs), the status is
// ST_IN_PROCESS until OnStart returns, and GetResult gives OnStart's result from then on. While a
// worker runs, the transaction belongs to it: the caller does not use it until the status is
// ST_DONE (Wait). A service runs once: a second Start is refused (LS_ERR_API).
//
// The service works in the transaction it was created for and never commits or rolls it back; its
// caller does. An exception leaving OnStart is caught: core error LS_ERR_EXCEPTION in the
// transaction, and that number as the result.
//
// Kill calls the implementation's OnKill while the run is in process (what it then does is the
// module's business; the run ends when OnStart returns). GetLockStatusInfo is the implementation's
// (DBSVC_NOT_APPLICABLE by default); GetProgressionInfo is 1 once the run is done, before that the
// implementation's (0 by default).
//
// Lifetime: DBOper::Delete waits for a worker run to end, then frees the service and its reference
// on the implementation. No worker outlives the meta model's UnloadPlugins (which waits for the
// workers of its databases' services) nor the database of its transaction (whose destruction waits
// likewise). A service whose run is done may still be deleted after its database has closed.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "lodestore/DBCore.h"
#include "lodestore/LSExport.h"
#include "lodestore/MTMeta.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKRefCount.h"

// Error numbers of the service run time (outside the module's 15000-21999).
enum LSServiceErrorNumber {
  LS_ERR_NO_RIGHT = 2116,  // the session's user may not start the operation: %1 user, %2 operation
};

class DBServiceImplI;

// A started (or startable) run of one operation in one transaction.
class LS_API DBServiceI {
 public:
  enum Status { ST_NOT_STARTED = 0, ST_IN_PROCESS = 1, ST_DONE = 2 };
  enum LockStatus { DBSVC_NOT_APPLICABLE = 0, DBSVC_LOCK_IN_PROGRESS = 1 };
  // SM_DEFAULT: blocking when the operation is declared IS_BLOCKING.
  enum StartMode { SM_DEFAULT = 0, SM_BLOCKING = 1, SM_NON_BLOCKING = 2 };

  virtual ~DBServiceI();
  // Starts the run (see above): OnStart's result for a blocking start, else SUCCESS once the worker
  // runs; LS_ERR_API when already started or no worker could be made.
  virtual RKErrorID Start(const DBOperArgVals& args, StartMode mode) = 0;
  virtual Status GetStatus() const = 0;
  virtual LockStatus GetLockStatusInfo() const = 0;
  // OnKill while the run is in process (SUCCESS), else nothing (LS_ERR_API).
  virtual RKErrorID Kill() = 0;
  virtual std::int16_t GetProgressionInfo() const = 0;
  // The implementation's return value once the run is done; an empty value before.
  virtual DBValueGeneric GetReturnValue() const = 0;
  // OnStart's result once the run is done; SUCCESS before.
  virtual RKErrorID GetResult() const = 0;
  // Waits until the run is done (at once when it was never started).
  virtual void Wait() const = 0;
  virtual const MTOperI* GetOperP() const = 0;
  virtual DBTransactionI* GetTransactionP() const = 0;
};

// What a module implements for an operation: made by the operation's creator for one run. Holds the
// operation, the transaction and the core's service object (set when the core has made it).
class LS_API DBServiceImplI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5470;
  DBServiceImplI(const MTOperI* oper, RKSmartPtr<DBTransactionI> trn);
  ~DBServiceImplI() override;
  DBServiceImplI(const DBServiceImplI&) = delete;
  DBServiceImplI& operator=(const DBServiceImplI&) = delete;

  // Counted: deleted with the last reference.
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  int GetIUID() const override { return IUID; }
  bool IsKindOf(int iuid) const override { return iuid == IUID || iuid == RKObjectI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override;

  // Runs the operation with its argument values (DBOperArgVals: position in the declaration).
  virtual RKErrorID OnStart(const DBOperArgVals& args) = 0;
  // Asked to stop (from another thread than OnStart's for a worker run). Does nothing by default.
  virtual void OnKill();
  // The result of the run; an empty value by default.
  virtual DBValueGeneric GetReturnValue();
  // While the run is in process (may be asked from another thread); 0 by default.
  virtual std::int16_t GetProgressionInfo();
  virtual DBServiceI::LockStatus GetLockStatusInfo();

  const MTOperI* GetOperP() const { return itsOperP; }
  DBTransactionI* GetTransactionP() const { return itsTrnP; }
  DBServiceI* GetServiceP() const { return itsServiceP; }

 protected:
  const MTOperI* itsOperP;
  // Not counted: the database owns its transactions, and a service whose run is done may be deleted
  // after the database has closed.
  DBTransactionI* itsTrnP;
  DBServiceI* itsServiceP = nullptr;

 private:
  friend class DBService;
  RKSafeCounter itsCounter;
};

// The core's service object.
class LS_API DBService final : public DBServiceI {
 public:
  ~DBService() override;
  DBService(const DBService&) = delete;
  DBService& operator=(const DBService&) = delete;

  RKErrorID Start(const DBOperArgVals& args, StartMode mode) override;
  Status GetStatus() const override;
  LockStatus GetLockStatusInfo() const override;
  RKErrorID Kill() override;
  std::int16_t GetProgressionInfo() const override;
  DBValueGeneric GetReturnValue() const override;
  RKErrorID GetResult() const override;
  void Wait() const override;
  const MTOperI* GetOperP() const override { return itsOperP; }
  DBTransactionI* GetTransactionP() const override { return itsTrnP; }
  DBDatabase* GetDatabaseP() const;

 private:
  friend class DBOper;
  DBService(const MTOperI* oper, DBTransaction* trn, RKSmartPtr<DBServiceImplI> impl);
  // Runs OnStart (exceptions caught) and records the end of the run.
  void Run(const DBOperArgVals& args);

  const MTOperI* itsOperP;
  DBTransaction* itsTrnP;
  RKSmartPtr<DBServiceImplI> itsImplP;
  mutable std::mutex itsMutex;  // guards the three below
  mutable std::condition_variable itsDone;
  Status itsStatus = ST_NOT_STARTED;
  RKErrorID itsResult;
  std::thread itsWorker;  // a worker run; joined by the destructor
};

// Making and deleting services.
class LS_API DBOper {
 public:
  // A service of `oper` for a client working in `trn` (see above). Null when the session's user has
  // no right to start it (error LS_ERR_NO_RIGHT), or the operation has no creator or the creator
  // made nothing (LS_ERR_API); `refusal` (may be null) then receives the error, attached to nothing.
  static DBService* CreateService(const MTOperI* oper, DBTransactionI* trn, RKSmartPtr<RKErrorI>* refusal = nullptr);
  // Waits for a worker run to end, then frees the service. Null is ignored.
  static void Delete(DBServiceI* service);
};

namespace lodestore {
// Waits until no worker run of a service of `db` (null: of any database of `meta`) is in process.
LS_API void WaitForServices(const MTMeta* meta, const DBDatabase* db);
}  // namespace lodestore
