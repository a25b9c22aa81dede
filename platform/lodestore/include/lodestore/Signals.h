#pragma once
// Live signals: conditions the core evaluates on behalf of a user, for the database's signal thread,
// at the first time at or after their next run time and then every check interval, never while
// suspended. The thread hands each evaluation to a worker of its own: a long evaluation holds back no
// other signal, and a signal is evaluated by one worker at a time. Each version transaction holds its live signals (DBTransaction::signalPV, guarded by
// signalCS). A signal's identifier is the object id of the record in which the schema's plug-in
// archives it (MTPluginSignals); signals live in memory only and are rebuilt from their records
// after a load (ReloadInstance keeps the identifier).
//
// Locks: no thread holds a signal-list lock while it calls OnEvaluate, and neither Delete
// nor IsNowEvaluating waits for an evaluation, so a module may call them under the list's lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "lodestore/DBCore.h"
#include "lodestore/LSExport.h"
#include "lodestore/MTMeta.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKRefCount.h"
#include "tarvandcore/RKVector.h"

class DBSignal;
class DBSignalImplI;

namespace lodestore {
// The most evaluations under way at once, each on a worker thread: beyond, a due signal waits for
// a worker.
inline constexpr std::size_t kMostSignalEvaluations = 32;
}  // namespace lodestore

class LS_API DBSignalI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5462;

  // The identifier (its record's object id); never changes.
  virtual std::uint32_t GetID() const = 0;
  // The user on whose behalf it is evaluated (null: none).
  virtual SYSUser* GetOwnerSYSUser() const = 0;
  // Makes `user` (null: none) the one on whose behalf it is evaluated from now on; an evaluation
  // under way keeps the user it started with. Does nothing once the signal is deleted.
  virtual void ChangeOwnerUser(SYSUser* user) = 0;
  // The argument values it was created with.
  virtual const std::vector<DBValueGeneric>& GetArgV() const = 0;
  virtual RKDateTime GetNextRunTime() const = 0;
  // Check interval in seconds (0: evaluated once at the next run time, then only on request).
  virtual std::int32_t GetCheckTimeInterval() const = 0;
  virtual bool IsSuspended() const = 0;
  virtual bool SendUserEventOnRaise() const = 0;
  virtual void SendUserEventOnRaise(bool send) = 0;

  // Not evaluated while suspended. After Resume it is due at its next run time, or at once when that
  // has passed.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // True while its OnEvaluate runs.
  virtual bool IsNowEvaluating() const = 0;
  // Queues one evaluation at once (suspended or not; calls before it runs queue one); it leaves the
  // schedule as it was, but for a signal already due, whose evaluation it is. 0, or non-zero when
  // the signal is deleted.
  virtual int EvaluateNow() = 0;
  // Deletes the signal: it leaves its version's list, is never evaluated again and the archive is told
  // (MTPluginSignals::DeleteSignalFromArchive with `trn`, or the owner version when null). During its
  // own evaluation the signal is freed when OnEvaluate returns: no caller waits. 0, or non-zero when
  // it was already deleted.
  virtual int Delete(DBTransaction* trn) = 0;
  virtual bool IsDeleted() const = 0;
  virtual void ChangeCheckTimeInterval(std::int32_t seconds) = 0;
  virtual void ChangeNextRunTime(const RKDateTime& next) = 0;

  // Raisings, recorded by the archive: the signal was raised on `obj` at `date`
  // (SaveSignalDataToArchive), the objects raised at `date` (all when `date` is zero;
  // GetActualSignalData), and the removal of the raisings on `objs` (all when empty;
  // DeleteSignalDataFromArchive).
  virtual int Raise(DBTransaction* trn, DBLObj* obj, const RKDateTime& date) = 0;
  virtual std::vector<DBLObj*> GetRaisedObjects(DBTransaction* trn, const RKDateTime& date) = 0;
  virtual void ClearRaised(DBTransaction* trn, const RKPointerVector<DBLObj*>& objs) = 0;
};

// The core's live signal. Made only by its meta signal (MTSignalI::CreateInstance, ReloadInstance);
// counted: the version's list holds one reference until the signal is deleted.
class LS_API DBSignal : public RKRefCounted<DBSignalI> {
 public:
  int GetIUID() const override { return DBSignalI::IUID; }
  bool IsKindOf(int iuid) const override { return iuid == DBSignalI::IUID || iuid == RKObjectI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override {
    return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
  }

  MTSignalI* const signalP;             // its declaration (the signal type)
  DBTransaction* const ownerVersionP;   // the version transaction that holds it

 protected:
  DBSignal(MTSignalI* signal, DBTransaction* ownerVersion, SYSUser* user)
      : signalP(signal), ownerVersionP(ownerVersion), ownerUserP(user) {}

  // The user on whose behalf it runs, or null (GetOwnerSYSUser, ChangeOwnerUser): the signal thread
  // reads it while a transaction's commit may change it.
  std::atomic<SYSUser*> ownerUserP;
};

// A signal type's implementation of one live signal, made by the type's creator
// (MTCreateSignalImplCallback) when the signal is made. The core calls OnEvaluate on the signal
// thread with the owner version and the signal's arguments. Holds a counted reference to the live
// signal, released by its destructor; the core drops the implementation when the signal is freed.
class LS_API DBSignalImplI : public RKRefCounted<RKObjectI> {
 public:
  static constexpr int IUID = 0x4d5461;
  DBSignalImplI(DBSignalI* signal, MTSignalI* declaration) : itsSignalP(signal), itsMTSignalP(declaration) {}
  ~DBSignalImplI() override;
  int GetIUID() const override { return IUID; }
  bool IsKindOf(int iuid) const override { return iuid == IUID || iuid == RKObjectI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override {
    return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
  }

  virtual void OnEvaluate(DBTransaction* trn, const std::vector<DBValueGeneric>& args) = 0;

  RKSmartPtr<DBSignalI> itsSignalP;
  MTSignalI* itsMTSignalP;
};

// A transaction's write lock on one class (not its subclasses), for the scope of the object: held
// by one thread at a time per database and class, entered again by the thread that holds it, and
// released when an exception passes through (the exception goes on). Writers that must not
// interleave on a class (the archive's removal of a signal's raisings) take it around their writes.
class LS_API DBClassWriteLock {
 public:
  DBClassWriteLock(DBTransaction* trn, MTClassI* cls);
  ~DBClassWriteLock();
  DBClassWriteLock(const DBClassWriteLock&) = delete;
  DBClassWriteLock& operator=(const DBClassWriteLock&) = delete;

 private:
  std::recursive_mutex* itsMutexP;  // null without transaction or class
};
