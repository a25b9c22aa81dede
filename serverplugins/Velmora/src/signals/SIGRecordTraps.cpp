// The traps of the signal records: a record is the persistent face of a live signal, and whoever
// adds, changes or deletes one in a transaction changes the live signal when the transaction commits.
//   "Add SIGInstance* firetriggers"  add, fire-triggers: completes trnName and signalID
//   "Add SIGInstance*"               add, fire-notifications: makes the live signal
//   "Del SIGInstance* FireTriggers"  delete, fire-triggers: suspends the live signal (a rollback
//                                    resumes it)
//   "Del SIGInstance* FireNotifs"    delete, fire-notifications: deletes the live signal
//   "Set SIGInstance*"               set, fire-notifications: passes the change on to the live signal,
//                                    its user included
//   "Validate ADD SIGInstance*"      add, validate: main version only (2121), known signal type
//                                    (2112) and user (2111), owner members not forged
//   "Validate SET SIGInstance*"      set, validate: main version only, owner members not forged, a
//                                    user given that exists and no record resumed without one (2111)
//   "Validate DEL SIGInstance*"      delete, validate: main version only, and another user's record
//                                    only with its trigger
//   "Del SIGInstance* Triggers"      set of BOEventTrigger.signalInstanceP, fire-triggers: a trigger
//                                    whose record is deleted is deleted with it
//   "Del SIGInstance* Open"          delete, immediate: notes the deletion as open until it reaches
//                                    the main version (see SIGNoteOpenDeletion), and deletes the
//                                    record's rows (SIGInstanceParam, SIGResult) with it
//   "Validate ADD SIGInstance* rows", "Validate SET SIGInstance* rows", "Validate DEL SIGInstance* rows"
//                                    a row of a record added, set or deleted, validate: written only
//                                    by those who may write its record, as last committed and as it
//                                    would be, also when the transaction deletes that record (a row
//                                    deleted with its record is judged by the record's deletion); a
//                                    link cleared by the deletion of its object is no write of the row
//   "Add SYSUser* SIGInstance", "Del SYSUser* SIGInstance", "Set SYSUser name SIGInstance"
//                                    a user added, deleted or renamed, fire-triggers: the records
//                                    that lose their user are suspended, those whose user is back
//                                    resumed, those whose name now stands for another user handed
//                                    to him at the commit (see RecordsFollowUser)
// A record and its live signal belong together by the record's signalID.
// A record names a user who exists, or reads suspended: its add and a write of its userName are
// refused (2111) for a name no user has - the scheduler's write of no user, for a schedule set without
// one, comes with the suspension - and so is a write that resumes a record without user; a user who
// goes suspends the records that named him, in the same transaction.
// Who writes a record: the server's own work (ServerWork: its create and load chains, the scheduler's
// own transactions) and administrators write any; any other transaction - a client without user
// included - writes only records that were and stay its user's. The scheduler's writes for a trigger
// whose schedule a transaction sets (SIGNoteScheduleWrites) and a record deleted with its trigger
// (SIGNoteDeletedWithTrigger) are the transaction's right to change its planning data, not a write of
// the record: they are not checked as one.
// No trap waits for the signal thread: the core never needs the signal-list lock to evaluate, and
// deletes a signal that is being evaluated once its evaluation returns, so a run may delete the
// record of its own trigger.
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "classes/IBOAutomation.h"
#include "classes/qsObjects.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Users.h"
#include "signals/SIGRecords.h"
#include "tarvandcore/RKConsole.h"

namespace {

SIGInstance* AsRecord(DBLObj* obj) { return qsAsClass<SIGInstance>(obj, qs_MetaInfo_.SIGInstanceP); }

bool InMainVersion(DBTransaction* trn) {
  return trn->GetVersionTrnP() == trn->GetDatabaseP()->GetRootP();
}

void AddCoreError(DBTransaction* trn, std::int32_t number) {
  trn->AddError(NewDBError(trn->GetMetaP(), number, RKErrorI::E_NORMAL), nullptr);
}

// The user of the session of `trn`: null without session (or once disconnected).
SYSUser* SessionUser(DBTransaction* trn) {
  DBSessionI* session = trn->GetSessionP();
  return session ? session->GetUserP() : nullptr;
}

// Whether a user named `name` exists as `trn` sees it.
bool UserExists(DBTransaction* trn, const RKString& name) { return !name.IsEmpty() && SYSUser::Find(trn, name); }

// Whether `trn` holds error `number` on `obj` (and, given one, on `member`): a refusal is said once.
bool HoldsError(DBTransaction* trn, std::int32_t number, const DBLObj* obj, const MTMemberI* member = nullptr) {
  std::lock_guard<std::recursive_mutex> lock(trn->GetErrorMutex());
  for (const RKSmartPtr<RKErrorI>& error : trn->GetErrorsUnlocked()) {
    auto* known = dynamic_cast<DBError*>(error.GetPtr());
    if (!known || known->GetNumber() != number || known->GetOwnerP() != obj) continue;
    auto* field = dynamic_cast<DBErrorFld*>(known);
    if (!member || (field && field->GetMemberP() == member)) return true;
  }
  return false;
}

// Error 2111 on `record` (once per record): it names a user who does not exist.
void RefuseUnknownUser(DBTransaction* trn, SIGInstance* record) {
  if (!HoldsError(trn, LS_ERR_2111, record))
    trn->AddError(NewDBError(trn->GetMetaP(), LS_ERR_2111, RKErrorI::E_NORMAL), record);
}

RKString UserName(DBTransaction* trn, SYSUser* user) {
  RKString name;
  DBValue value(DBValue::STRINGI, 0, &name);
  user->Get(trn->GetDatabaseP()->GetRootP(), dbSYSUser_MetaInfoP->name, value);
  return name;
}

// The common start of the validation traps: outside the main version error 2121, and the message
// passed on. True when the record may be checked further.
template <class Msg>
bool ValidateVersion(Msg* msg) {
  DBTransaction* trn = msg->trnP;
  const bool outside = !InMainVersion(trn);
  if (outside) AddCoreError(trn, LS_ERR_2121);
  msg->PassOn();
  return !outside;
}

// Whether `trn` is trusted with every record: the server's own work or an administrator's session. A
// transaction without session that is not the server's own (a console whose user does not exist) is
// trusted with nothing.
bool TrustedSession(DBTransaction* trn) {
  return lodestore::ServerWork::IsUnderWay() || BOIsAdministratorSession(trn);
}

// The user a record named as last committed - before `trn` - for a record that was there then; else
// the user it names now.
RKString FormerUser(DBTransaction* trn, SIGInstance* record) {
  DBTransaction* old = record->IsAdded(trn, true) ? nullptr : trn->GetTrnOldP();
  return record->GetUserNameW(old ? old : trn);
}

// Refuses `member` of `record` (or of one of its rows), written or deleted (`doing`) by a session that
// does not act for `user`, the user the record names or named.
void RefuseOthersRecord(DBTransaction* trn, DBLObj* record, MTMemberI* member, const RKString& user,
                        const char16_t* doing) {
  RKString why(u"the signal record is user ");
  why += user.IsEmpty() ? RKString(u"(none)") : user;
  why += RKString(u"'s: only an administrator or the user a signal record names may ");
  why += RKString(doing);
  why += RKString(u" it");
  SIGRefuseWrite(trn, record, member, why);
}

// Whether the session of `trn` may delete `record` itself: a record of its user as last committed, or
// one added in the version's pending changes.
bool MayDelete(DBTransaction* trn, SIGInstance* record) {
  return TrustedSession(trn) || record->IsAdded(trn, true) || SIGSessionActsFor(trn, FormerUser(trn, record));
}

// A session that is no administrator's writes only its own user's records, with the record's own
// identifier and the name of its version: whatever it writes, a record that was another user's as last
// committed, or says otherwise now, is refused. The refusal names `given`, the member written (on an
// add, where no single member is written, the member that says otherwise), and why.
void RefuseForgedOwner(DBTransaction* trn, SIGInstance* record, MTMemberI* given) {
  if (TrustedSession(trn)) return;
  const qsSIGInstance_MetaInfo& m = qsSIGInstance_MetaInfo_;
  const RKString former = FormerUser(trn, record);
  const RKString user = record->GetUserNameW(trn);
  if (!SIGSessionActsFor(trn, former))
    RefuseOthersRecord(trn, record, given ? given : m.userName, former, u"change");
  else if (!SIGSessionActsFor(trn, user))
    RefuseOthersRecord(trn, record, given ? given : m.userName, user, u"change");
  if (record->GetSignalID(trn) != record->GetObjectID()) {
    RKString why(u"the signal record's signalID is ");
    why += RKString::FromInt(record->GetSignalID(trn));
    why += RKString(u": only an administrator may give a signal record another signalID than its own id ");
    why += RKString::FromInt(record->GetObjectID());
    SIGRefuseWrite(trn, record, given ? given : m.signalID, why);
  }
  if (const RKString& version = trn->GetVersionTrnP()->GetName(); record->GetTrnName(trn) != version) {
    RKString why(u"the signal record's trnName is \"");
    why += record->GetTrnName(trn);
    why += RKString(u"\": only an administrator may give a signal record another trnName than its version's, \"");
    why += version;
    why += RKString(u"\"");
    SIGRefuseWrite(trn, record, given ? given : m.trnName, why);
  }
}

// The link of a record's row (an argument, or an object its signal was raised on) to its record.
MTMemberI* RecordLinkOf(const DBLObj* row) {
  return qsIsOfClass(row, qs_MetaInfo_.SIGResultP) ? qsSIGResult_MetaInfo_.sigInstanceP
                                                   : qsSIGInstanceParam_MetaInfo_.sigInstanceP;
}

// A record's rows are the record's: a write or a delete of one is refused as that of the record it
// belongs to, as last committed and as it would be, also when `trn` deletes that record. A row
// deleted with a record deleted in `trn` is judged by the record's own deletion, which takes its rows
// with it; a row kept is not: it left the record.
void RefuseOthersRow(DBTransaction* trn, DBLObj* row, MTMemberI* given, const char16_t* doing) {
  if (!row || TrustedSession(trn)) return;
  MTMemberI* link = RecordLinkOf(row);
  DBTransaction* old = row->IsAdded(trn, true) ? nullptr : trn->GetTrnOldP();
  const bool rowDeleted = row->IsDeleted(trn, false);
  for (DBTransaction* when : {trn, old}) {
    SIGInstance* record = when ? AsRecord(*static_cast<DBLObj* const*>(row->GetFast(when, link))) : nullptr;
    if (!record || (rowDeleted && record->IsDeleted(trn, false))) continue;
    for (const RKString& user : {FormerUser(trn, record), record->GetUserNameW(trn)})
      if (!SIGSessionActsFor(trn, user)) {
        RefuseOthersRecord(trn, row, given ? given : link, user, doing);
        return;
      }
  }
}

// What the scheduler did to records in a transaction for the triggers whose schedule or existence it
// changed: the members it wrote, as it left them, by record; and the records it deleted with their
// triggers.
template <class Getter>
using MemberOf = std::decay_t<std::invoke_result_t<Getter, const SIGInstance&, DBTransaction*>>;
struct ScheduleWrites {
  struct Written {
    RKString userName;
    MemberOf<decltype(&SIGInstance::GetNextRun)> nextRun;
    MemberOf<decltype(&SIGInstance::GetTimeInterval)> timeInterval;
    MemberOf<decltype(&SIGInstance::GetIsSuspended)> isSuspended;
  };
  std::unordered_map<std::uint32_t, Written> written;
  std::unordered_set<std::uint32_t> deletedWithTrigger;
};

const RKString& ScheduleWritesTmp() {
  static const RKString name(u"SIGInstance schedule writes");
  return name;
}

ScheduleWrites* FindScheduleWrites(DBTransaction* trn) {
  return static_cast<ScheduleWrites*>(trn->FindTmp(ScheduleWritesTmp()));
}

ScheduleWrites& ScheduleWritesOf(DBTransaction* trn) {
  ScheduleWrites* noted = FindScheduleWrites(trn);
  if (!noted) {
    noted = new ScheduleWrites();
    trn->AddTmp(ScheduleWritesTmp(), [](void* data) { delete static_cast<ScheduleWrites*>(data); }, noted);
  }
  return *noted;
}

// Whether `member` of `record` holds what the scheduler wrote into it in `trn`.
bool HoldsScheduleWrite(DBTransaction* trn, SIGInstance* record, const MTMemberI* member) {
  const ScheduleWrites* noted = FindScheduleWrites(trn);
  if (!noted) return false;
  auto it = noted->written.find(record->GetObjectID());
  if (it == noted->written.end()) return false;
  const ScheduleWrites::Written& w = it->second;
  const qsSIGInstance_MetaInfo& m = qsSIGInstance_MetaInfo_;
  if (member == m.userName) return record->GetUserNameW(trn) == w.userName;
  if (member == m.nextRun) return record->GetNextRun(trn) == w.nextRun;
  if (member == m.timeInterval) return record->GetTimeInterval(trn) == w.timeInterval;
  if (member == m.isSuspended) return record->GetIsSuspended(trn) == w.isSuspended;
  return false;
}

// The transaction whose commit hands the changes of `trn` to its version: `trn` itself when its
// parent is a version (or it has none), else its nearest such ancestor.
DBTransaction* ReachingVersion(DBTransaction* trn) {
  while (trn->GetParentP() && !trn->GetParentP()->IsParent()) trn = trn->GetParentP();
  return trn;
}

// What the delete trap notes on the transaction that hands the deletion to the version: the live
// signal it suspended and whether it was suspended before.
struct SuspendedByDelete {
  DBTransaction* trn;
  std::uint32_t recordID;
  RKSmartPtr<DBSignal> signal;
  bool wasSuspended;
};

// When that transaction ends: rolled back (or the record is back), the signal runs again when it ran
// before; committed with the record deleted in a transaction nested in it, the signal is deleted now
// (the nested commit could not: its parent could still roll back).
void OnDeleteTransaction(void* data) {
  std::unique_ptr<SuspendedByDelete> noted(static_cast<SuspendedByDelete*>(data));
  DBSignal* signal = noted->signal.GetPtr();
  DBTransaction* version = signal->ownerVersionP;
  std::lock_guard<std::recursive_mutex> lock(version->signalCS);
  if (signal->IsDeleted()) return;
  if (noted->trn->GetState() != DBTransactionI::ROLLEDBACK && !version->GetPFromID(noted->recordID))
    signal->Delete(noted->trn);
  else if (!noted->wasSuspended)
    signal->Resume();
}

// Makes the live signal of `record` as `trn` sees it, unless the version holds it already, for the
// user the record names, in that user's newest session.
void MakeLiveSignal(DBTransaction* trn, SIGInstance* record) {
  DBTransaction* version = trn->GetVersionTrnP();
  std::lock_guard<std::recursive_mutex> lock(version->signalCS);
  if (SIGFindLiveSignal(trn, record)) return;
  MTSignalI* type = trn->GetMetaP()->FindSignal(record->GetSignalname(trn));
  if (!type) return;
  SYSUser* user = trn->GetDatabaseP()->FindUser(record->GetUserNameW(trn));
  RKSmartPtr<DBSessionI> session;
  if (user) {
    std::lock_guard<std::recursive_mutex> sessions(user->sessionCS);
    if (!user->sessionPV.empty()) session = RKSmartPtr<DBSessionI>(user->sessionPV.back());
  }
  qsMTPlugin::CreateRAMInstance(type, record, trn, session.GetPtr());
}

// A record added in a nested transaction: its live signal is made when the transaction that hands
// the addition to the version commits, if the record is still there.
struct AddedInNested {
  DBTransaction* trn;
  SIGInstance* record;
};

void OnAddTransaction(void* data) {
  std::unique_ptr<AddedInNested> noted(static_cast<AddedInNested*>(data));
  DBTransaction* version = noted->trn->GetVersionTrnP();
  if (noted->trn->GetState() == DBTransactionI::SECOND_PHASE_OK &&
      version->GetPFromID(noted->record->GetObjectID()) == noted->record)
    MakeLiveSignal(version, noted->record);
}

// The members of a record whose change a live signal takes on (its suspension and its user are taken
// on with any), and its signalID, which names another live signal.
struct RecordChanges {
  bool sendEventOnRaise;
  bool timeInterval;
  bool nextRun;
  bool signalID;
  void Add(const RecordChanges& more) {
    sendEventOnRaise |= more.sendEventOnRaise;
    timeInterval |= more.timeInterval;
    nextRun |= more.nextRun;
    signalID |= more.signalID;
  }
};

// Gives the live signal of `record` the record's suspension and the changed members, as `trn` sees
// them. A record given a signalID that no live signal carries says so: it keeps its trigger, which
// does not run until a load makes its signal.
void PassChangesOn(DBTransaction* trn, SIGInstance* record, const RecordChanges& changes) {
  std::lock_guard<std::recursive_mutex> lock(trn->GetVersionTrnP()->signalCS);
  RKSmartPtr<DBSignal> signal = SIGFindLiveSignal(trn, record);
  if (!signal) {
    if (changes.signalID)
      GlbGetCout(1) << "Warning: Signal record #" << record->GetObjectID() << " <" << record->GetSignalname(trn)
                    << ">: no live signal carries its signalID " << record->GetSignalID(trn)
                    << "; it is made at the next load." << RKEndl;
    return;
  }
  // The signal runs as the user its record names, by name: a record that names another user, or whose
  // user is back under the name it keeps, hands the signal to that user before anything else
  // changes, so that no evaluation of the new schedule runs as the former owner (a trigger's commit
  // has done so already, before it gave the trigger its new date). Without such a user the signal
  // waits, suspended, until its record names a user again.
  const bool ownerless = !SIGHandOver(trn, record, signal.GetPtr());
  if (record->GetIsSuspended(trn) || ownerless)
    signal->Suspend();
  else
    signal->Resume();
  if (changes.sendEventOnRaise) signal->SendUserEventOnRaise(record->GetSendEventOnRaise(trn) != 0);
  if (changes.timeInterval) signal->ChangeCheckTimeInterval(record->GetTimeInterval(trn));
  if (changes.nextRun) signal->ChangeNextRunTime(record->GetNextRun(trn));
}

// A record changed in a nested transaction: the changes are passed on when the transaction that hands
// them to the version commits, if the record is still there.
struct ChangedInNested {
  DBTransaction* trn;
  SIGInstance* record;
  RecordChanges changes;
};

void OnSetTransaction(void* data) {
  std::unique_ptr<ChangedInNested> noted(static_cast<ChangedInNested*>(data));
  DBTransaction* version = noted->trn->GetVersionTrnP();
  if (noted->trn->GetState() == DBTransactionI::SECOND_PHASE_OK &&
      version->GetPFromID(noted->record->GetObjectID()) == noted->record)
    PassChangesOn(version, noted->record, noted->changes);
}

// Notes `changes` of `record` on `reaching`, the transaction whose commit hands them to the version:
// passed on when it has committed, if the record is still there.
void NoteChangesAtCommit(DBTransaction* reaching, SIGInstance* record, const RecordChanges& changes) {
  RKString name(u"SIGInstance set ");
  name += RKString::FromInt(record->GetObjectID());
  if (auto* noted = static_cast<ChangedInNested*>(reaching->FindTmp(name))) {
    noted->changes.Add(changes);
    return;
  }
  reaching->AddTmp(name, &OnSetTransaction, new ChangedInNested{reaching, record, changes});
}

// "Add SIGInstance* firetriggers": the record belongs to its version and, unless it names one, to the
// live signal with its own identifier. Does not pass the message on.
void TrapAddSignalFT(DBLObj_Traps_add* msg) {
  DBTransaction* trn = msg->trnP;
  SIGInstance* record = AsRecord(msg->objP);
  if (!record || record->IsDeleted(trn, false)) return;
  record->SetTrnName(trn, trn->GetVersionTrnP()->GetName());
  if (record->GetSignalID(trn) == 0) record->SetSignalID(trn, record->GetObjectID());
}

// "Del SIGInstance* Open": the deletion of a record is open until it reaches the main version. Its
// rows go with it: each needs its record, and whoever may delete the record (or its trigger) may
// delete what is only the record's. They are taken before the deletion clears their links.
void TrapDelRecordNow(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  SIGInstance* record = AsRecord(msg->objP);
  const std::uint32_t signalID = record ? record->GetSignalID(trn) : 0;
  DBVector rows;
  for (MTIndexI* index : {qsSIGInstance_MetaInfo_.SIGInstanceParamPV, qsSIGInstance_MetaInfo_.SIGResultPV}) {
    const DBVector entries = qsEntries(trn, record, index);
    rows.insert(rows.end(), entries.begin(), entries.end());
  }
  msg->PassOn();
  if (!record || !record->IsDeleted(trn, false)) return;
  SIGNoteOpenDeletion(trn, signalID);
  for (DBLObj* row : rows)
    if (!row->IsDeleted(trn, false)) row->Delete(trn);
}

// "Validate ADD SIGInstance* rows", "Validate SET SIGInstance* rows", "Validate DEL SIGInstance* rows".
void TrapAddRowValidate(DBLObj_Traps_add* msg) {
  msg->PassOn();
  if (!msg->objP->IsDeleted(msg->trnP, false)) RefuseOthersRow(msg->trnP, msg->objP, nullptr, u"change");
}

// Whether `member` of `row` holds no object now where it named, before `trn`, an object that `trn`
// deleted: the core clears each link to an object it deletes, and a link to a deleted object cannot
// be written, so the row is as the deletion leaves it, whoever cleared it. Such a change is the
// deletion's, which the object's own rules judge, not a write of the row.
bool ClearedByDeletion(DBTransaction* trn, DBLObj* row, MTMember* member) {
  DBTransaction* old = trn->GetTrnOldP();
  if (!old || row->IsAdded(trn, false) || !(member->GetFlags() & (MTMemberI::IS_LINK | MTMemberI::IS_LOBJP)))
    return false;
  if (*static_cast<DBLObj* const*>(row->GetFast(trn, member))) return false;
  DBLObj* former = *static_cast<DBLObj* const*>(row->GetFast(old, member));
  return former && former->IsDeleted(trn, false);
}

void TrapSetRowValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  DBLObj* row = msg->objP;
  if (row->IsDeleted(trn, false) || ClearedByDeletion(trn, row, msg->memberP)) return;
  // A row added in this transaction is judged as its add is, naming its link.
  RefuseOthersRow(trn, row, row->IsAdded(trn, false) ? nullptr : msg->memberP, u"change");
}

void TrapDelRowValidate(DBLObj_Traps_del* msg) {
  msg->PassOn();
  if (!msg->objP->IsAdded(msg->trnP, true)) RefuseOthersRow(msg->trnP, msg->objP, nullptr, u"delete");
}

// The open deletions by database and signalID, with how many transactions hold one.
class OpenDeletions {
 public:
  static OpenDeletions& Get() {
    static auto* registry = new OpenDeletions();
    return *registry;
  }
  void Add(const DBDatabase* db, std::uint32_t signalID) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[Key{db, signalID}];
  }
  void Remove(const DBDatabase* db, std::uint32_t signalID) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(Key{db, signalID});
    if (it != counts_.end() && --it->second == 0) counts_.erase(it);
  }
  bool Holds(const DBDatabase* db, std::uint32_t signalID) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_.count(Key{db, signalID}) != 0;
  }

 private:
  using Key = std::pair<const DBDatabase*, std::uint32_t>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<const void*>()(key.first) ^ (std::hash<std::uint32_t>()(key.second) * 0x9e3779b97f4a7c15ULL);
    }
  };
  mutable std::mutex mutex_;
  std::unordered_map<Key, int, KeyHash> counts_;
};

struct OpenDeletion {
  DBTransaction* trn;
  std::uint32_t signalID;
};

// When the transaction that holds the deletion ends: committed into a transaction that is no version,
// the deletion is that transaction's now, and open until it ends in turn.
void OnDeletionEnd(void* data) {
  std::unique_ptr<OpenDeletion> noted(static_cast<OpenDeletion*>(data));
  DBTransaction* trn = noted->trn;
  DBTransaction* parent = trn->GetParentP();
  if (trn->GetState() == DBTransactionI::SECOND_PHASE_OK && !(trn->GetFlags() & DBTransactionI::AS_NO_COMMIT) &&
      parent && !parent->IsParent())
    SIGNoteOpenDeletion(parent, noted->signalID);
  OpenDeletions::Get().Remove(trn->GetDatabaseP(), noted->signalID);
}

// A user added, deleted or renamed (`user`, as `trn` leaves it): each record that named that user as
// the parent of `trn` saw it and names no user now reads suspended, and the console names its trigger
// once the change is committed; each record that names that user now and did not before - the user
// is back under the name the record kept - runs again when it has a next run, as a start resumes a
// trigger that has a next date. A record whose name stands for another user than before (users
// swapped by renames, a user deleted and added again) has its signal handed to that user, as the
// record's own changes do, once the change reaches the version: a signal runs as the user its record
// names, before a restart as after. Every record is looked at: no index holds them by user.
void RecordsFollowUser(DBTransaction* trn, SYSUser* user) {
  DBTransaction* old = trn->GetTrnOldP();
  SIGInstance* record = nullptr;
  DBIterator records(trn, nullptr, qsSIGInstance_MetaInfo_.primaryPV, &record);
  while (records.FetchNext()) {
    if (!record || record->IsDeleted(trn, false)) continue;
    const RKString name = record->GetUserNameW(trn);
    if (name.IsEmpty()) continue;
    SYSUser* now = SYSUser::Find(trn, name);
    SYSUser* before = old ? SYSUser::Find(old, name) : nullptr;
    const bool named = old && before == user;
    if (named && !now) {
      if (!record->GetIsSuspended(trn)) record->SetIsSuspended(trn, 1);
      BOEventTrigger::NoteRecordUserLine(trn, record);
    } else if (!named && now == user && record->GetIsSuspended(trn) && !record->GetNextRun(trn).IsMinimum()) {
      record->SetIsSuspended(trn, 0);
    }
    if (now && now != before && (named || now == user) && !record->IsAdded(trn, true))
      NoteChangesAtCommit(ReachingVersion(trn), record, RecordChanges{});
  }
}

SYSUser* AsUser(DBTransaction* trn, DBLObj* obj) { return qsAsClass<SYSUser>(obj, trn->GetMetaP()->GetSYSUserClass()); }

// "Add SYSUser* SIGInstance", "Del SYSUser* SIGInstance", "Set SYSUser name SIGInstance".
template <class Msg>
void TrapUserChange(Msg* msg) {
  msg->PassOn();
  if (SYSUser* user = AsUser(msg->trnP, msg->objP)) RecordsFollowUser(msg->trnP, user);
}

// "Del SIGInstance* Triggers": deleting a record clears the links of the triggers that named it; such
// a trigger goes with its record. Only the triggers whose link changes are looked at.
void TrapDelRecordTriggers(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  DBLObj* trigger = msg->objP;
  if (!trigger || trigger->IsDeleted(trn, false) || !msg->oldValueP) return;
  if (*static_cast<DBLObj* const*>(trigger->GetFast(trn, msg->memberP))) return;
  DBLObj* former = *static_cast<DBLObj* const*>(msg->oldValueP);
  if (AsRecord(former) && former->IsDeleted(trn, false)) trigger->Delete(trn);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

RKSmartPtr<DBSignal> SIGFindLiveSignal(DBTransaction* trn, SIGInstance* record) {
  if (!trn || !record) return {};
  MTSignalI* type = trn->GetMetaP()->FindSignal(record->GetSignalname(trn));
  return type ? type->FindInstance(trn->GetVersionTrnP(), record->GetSignalID(trn)) : RKSmartPtr<DBSignal>();
}

void SIGNoteOpenDeletion(DBTransaction* trn, std::uint32_t signalID) {
  if (!trn || trn->IsParent() || signalID == 0) return;
  OpenDeletions::Get().Add(trn->GetDatabaseP(), signalID);
  trn->AddTmp(RKString(u"SIGInstance deletion open"), &OnDeletionEnd, new OpenDeletion{trn, signalID});
}

bool SIGDeletionOpen(DBTransaction* trn, std::uint32_t signalID) {
  return trn && OpenDeletions::Get().Holds(trn->GetDatabaseP(), signalID);
}

SYSUser* SIGHandOver(DBTransaction* trn, SIGInstance* record, DBSignalI* signal) {
  SYSUser* owner = trn->GetDatabaseP()->FindUser(record->GetUserNameW(trn));
  if (signal->GetOwnerSYSUser() != owner) signal->ChangeOwnerUser(owner);
  return owner;
}

void SIGNoteScheduleWrites(DBTransaction* trn, SIGInstance* record) {
  if (!trn || !record) return;
  ScheduleWrites::Written& w = ScheduleWritesOf(trn).written[record->GetObjectID()];
  w.userName = record->GetUserNameW(trn);
  w.nextRun = record->GetNextRun(trn);
  w.timeInterval = record->GetTimeInterval(trn);
  w.isSuspended = record->GetIsSuspended(trn);
}

void SIGNoteDeletedWithTrigger(DBTransaction* trn, BOEventTrigger* trigger, SIGInstance* record) {
  if (!trn || !trigger || !record || trigger->IsAdded(trn, true)) return;
  // As last committed in the version: a link given in this transaction or one it is nested in is a
  // write of the client's, which the record's checks judge.
  DBTransaction* committed = ReachingVersion(trn)->GetTrnOldP();
  if (committed && trigger->GetSignalInstanceP(committed) == record)
    ScheduleWritesOf(trn).deletedWithTrigger.insert(record->GetObjectID());
}

void SIGRefuseRecordLeftBehind(DBTransaction* trn, BOEventTrigger* trigger, SIGInstance* record) {
  if (!trn || !trigger || !record || record->IsDeleted(trn, false) || MayDelete(trn, record) ||
      BOEventTrigger::OtherTriggerOf(trn, record, trigger))
    return;
  RKString why(u"the signal record ");
  why += record->GetPrimaryAsString(RKString(u"/"), RKString(), RKString());
  why += RKString(u" is user ");
  why += FormerUser(trn, record);
  why += RKString(u"'s: only an administrator or the user a signal record names may delete it, and a record that "
                  u"no trigger points at is deleted");
  SIGRefuseWrite(trn, trigger, qsBOEventTrigger_MetaInfo_.signalInstanceP, why);
}

bool SIGSessionActsFor(DBTransaction* trn, const RKString& userName) {
  if (!trn || TrustedSession(trn)) return true;
  SYSUser* user = SessionUser(trn);
  return user && !userName.IsEmpty() && UserName(trn, user) == userName;
}

void SIGRefuseWrite(DBTransaction* trn, DBLObj* obj, MTMemberI* member, const RKString& why) {
  if (HoldsError(trn, LS_ERR_READONLY, obj, member)) return;
  RKSmartPtr<DBErrorFld> error = DBErrorFld::Create(trn, LS_ERR_READONLY, obj, member);
  error->SetParam(0, why);
  trn->AddError(RKSmartPtr<RKErrorI>(error.GetPtr()), obj);
}

// ---------------------------------------------------------------------------------------------
// The traps

void qsMTPlugin::InstallSignalTraps() {
  MTClassI* records = qs_MetaInfo_.SIGInstanceP;
  DBLObj_MTMethod* add = metaP->GetLObjMethod(DBLObj_MTMethod::ADD);
  DBLObj_MTMethod* del = metaP->GetLObjMethod(DBLObj_MTMethod::DEL);
  DBLObj_MTMethod* set = metaP->GetLObjMethod(DBLObj_MTMethod::SET);
  DBTransaction_MTMethod* fireTriggers = metaP->GetPhaseMethod(PHASE_FIRE_TRIGGERS);
  DBTransaction_MTMethod* fireNotifs = metaP->GetPhaseMethod(PHASE_FIRE_NOTIFS);
  DBTransaction_MTMethod* validate = metaP->GetPhaseMethod(PHASE_VALIDATE);
  // Kept like every trap of the module, so that Unload leaves none that calls into it.
  KeepTrap(add->AddTrapHier(RKString(u"Add SIGInstance* firetriggers"), &TrapAddSignalFT, fireTriggers, records));
  KeepTrap(add->AddTrapHier(RKString(u"Add SIGInstance*"), &qsMTPlugin::TrapAddSignal, fireNotifs, records));
  KeepTrap(del->AddTrapHier(RKString(u"Del SIGInstance* FireTriggers"), &qsMTPlugin::TrapDelSignal, fireTriggers, records));
  KeepTrap(del->AddTrapHier(RKString(u"Del SIGInstance* FireNotifs"), &qsMTPlugin::TrapDelSignal, fireNotifs, records));
  KeepTrap(set->AddTrapHier(RKString(u"Set SIGInstance*"), &qsMTPlugin::TrapSetSignal, fireNotifs, records));
  KeepTrap(add->AddTrapHier(RKString(u"Validate ADD SIGInstance*"), &qsMTPlugin::TrapAddSignalValidate, validate, records));
  KeepTrap(set->AddTrapHier(RKString(u"Validate SET SIGInstance*"), &qsMTPlugin::TrapSetValidate, validate, records));
  KeepTrap(del->AddTrapHier(RKString(u"Validate DEL SIGInstance*"), &qsMTPlugin::TrapDelValidate, validate, records));
  KeepTrap(set->AddTrap(RKString(u"Del SIGInstance* Triggers"), &TrapDelRecordTriggers, fireTriggers,
                        qs_MetaInfo_.BOEventTriggerP, qsBOEventTrigger_MetaInfo_.signalInstanceP));
  KeepTrap(del->AddTrapHier(RKString(u"Del SIGInstance* Open"), &TrapDelRecordNow, nullptr, records));
  for (MTClassI* rows : {qs_MetaInfo_.SIGInstanceParamP, qs_MetaInfo_.SIGResultP}) {
    KeepTrap(add->AddTrapHier(RKString(u"Validate ADD SIGInstance* rows"), &TrapAddRowValidate, validate, rows));
    KeepTrap(set->AddTrapHier(RKString(u"Validate SET SIGInstance* rows"), &TrapSetRowValidate, validate, rows));
    KeepTrap(del->AddTrapHier(RKString(u"Validate DEL SIGInstance* rows"), &TrapDelRowValidate, validate, rows));
  }
  MTClass* users = metaP->GetSYSUserClass();
  KeepTrap(add->AddTrapHier(RKString(u"Add SYSUser* SIGInstance"), &TrapUserChange<DBLObj_Traps_add>, fireTriggers, users));
  KeepTrap(del->AddTrapHier(RKString(u"Del SYSUser* SIGInstance"), &TrapUserChange<DBLObj_Traps_del>, fireTriggers, users));
  KeepTrap(set->AddTrap(RKString(u"Set SYSUser name SIGInstance"), &TrapUserChange<DBLObj_Traps_set>, fireTriggers,
                        users, dbSYSUser_MetaInfoP->name));
}

void qsMTPlugin::TrapAddSignalValidate(DBLObj_Traps_add* msg) {
  if (!ValidateVersion(msg)) return;
  DBTransaction* trn = msg->trnP;
  SIGInstance* record = AsRecord(msg->objP);
  if (!record || record->IsDeleted(trn, false)) return;
  if (!trn->GetMetaP()->FindSignal(record->GetSignalname(trn)))
    AddCoreError(trn, LS_ERR_2112);
  else if (!UserExists(trn, record->GetUserNameW(trn)))
    RefuseUnknownUser(trn, record);
  RefuseForgedOwner(trn, record, nullptr);
}

void qsMTPlugin::TrapSetValidate(DBLObj_Traps_set* msg) {
  if (!ValidateVersion(msg)) return;
  DBTransaction* trn = msg->trnP;
  SIGInstance* record = AsRecord(msg->objP);
  if (!record || record->IsDeleted(trn, false) || HoldsScheduleWrite(trn, record, msg->memberP)) return;
  // The members of a record added in this transaction are what its add writes: named as the add does,
  // whose check of the user serves them too.
  const bool added = record->IsAdded(trn, false);
  RefuseForgedOwner(trn, record, added ? nullptr : msg->memberP);
  // A user given must exist; a record whose user does not exist stays suspended.
  const qsSIGInstance_MetaInfo& m = qsSIGInstance_MetaInfo_;
  if (!added && (msg->memberP == m.userName || (msg->memberP == m.isSuspended && !record->GetIsSuspended(trn))) &&
      !UserExists(trn, record->GetUserNameW(trn)))
    RefuseUnknownUser(trn, record);
}

// A record deleted with its trigger goes as the trigger does; otherwise a session deletes only a record
// of its user as last committed.
void qsMTPlugin::TrapDelValidate(DBLObj_Traps_del* msg) {
  if (!ValidateVersion(msg)) return;
  DBTransaction* trn = msg->trnP;
  SIGInstance* record = AsRecord(msg->objP);
  if (!record || TrustedSession(trn) || record->IsAdded(trn, true)) return;
  if (const ScheduleWrites* noted = FindScheduleWrites(trn);
      noted && noted->deletedWithTrigger.count(record->GetObjectID()))
    return;
  if (!MayDelete(trn, record)) RefuseOthersRecord(trn, record, qsSIGInstance_MetaInfo_.userName, FormerUser(trn, record), u"delete");
}

void qsMTPlugin::TrapAddSignal(DBLObj_Traps_add* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  SIGInstance* record = AsRecord(msg->objP);
  if (!record || !trn->GetParentP() || record->IsDeleted(trn, false)) return;
  DBTransaction* reaching = ReachingVersion(trn);
  if (reaching == trn)
    MakeLiveSignal(trn, record);
  else  // nested: the signal is made when the addition reaches the version
    reaching->AddTmp(RKString(u"SIGInstance added"), &OnAddTransaction, new AddedInNested{reaching, record});
}

void qsMTPlugin::TrapSetSignal(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  SIGInstance* record = AsRecord(msg->objP);
  if (!record || record->IsDeleted(trn, false) || record->IsAdded(trn, false)) return;
  const qsSIGInstance_MetaInfo& m = qsSIGInstance_MetaInfo_;
  const RecordChanges changes{record->HasChanged(trn, m.sendEventOnRaise, false),
                              record->HasChanged(trn, m.timeInterval, false), record->HasChanged(trn, m.nextRun, false),
                              record->HasChanged(trn, m.signalID, false)};
  DBTransaction* reaching = ReachingVersion(trn);
  if (reaching == trn) {
    PassChangesOn(trn, record, changes);
    return;
  }
  // Nested: the changes reach the live signal when they reach the version, and not if the transaction
  // they are nested in rolls back.
  NoteChangesAtCommit(reaching, record, changes);
}

void qsMTPlugin::TrapDelSignal(DBLObj_Traps_del* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  SIGInstance* record = AsRecord(msg->objP);
  if (!record) return;
  DBTransaction* version = trn->GetVersionTrnP();
  DBTransaction* reaching = ReachingVersion(trn);
  std::lock_guard<std::recursive_mutex> lock(version->signalCS);
  RKSmartPtr<DBSignal> signal = SIGFindLiveSignal(trn, record);
  if (!signal) return;
  if (trn->GetState() == DBTransactionI::FIRST_PHASE_OK) {
    // Only once the deletion reaches the version; an evaluating signal is deleted by the core when
    // its evaluation returns.
    if (reaching == trn) signal->Delete(trn);
    return;
  }
  const RKString name = RKString::FromInt(record->GetSignalID(trn));
  if (!reaching->FindTmp(name))
    reaching->AddTmp(name, &OnDeleteTransaction,
                     new SuspendedByDelete{reaching, record->GetObjectID(), signal, signal->IsSuspended()});
  signal->Suspend();
}
