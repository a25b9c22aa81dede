// The scheduler's signal: each trigger keeps one live signal of the type "Internal CRON signal",
// archived in a signal record (SIGInstance) that the trigger points at (signalInstanceP). The core
// evaluates the signal at the record's next run and then every check interval, each evaluation on a
// worker of the signal thread, so that one trigger's run holds back no other trigger; an evaluation
// opens a session as the signal's owner, runs the trigger's events when their time has come and moves
// the trigger's next date on. It reads the owner and the date together, under the
// trigger's lock, under which a commit hands the signal to its new owner and then gives the new date:
// a date a commit gives is never acted on as the signal's former owner. A date is acted on once: at
// its end an evaluation moves the date on while it is still the one it acted on, whoever owns the
// signal by then and whatever schedule gives that date; only another date that a commit gave stands.
//
// Traps (registered with the scheduler's other traps by BOEventTrigger::Initialize):
//   "BOEventTrigger::DeleteFireTrigger"; delete; fire-triggers; after passing on
//   "BOEventTrigger::DeleteNow"; delete; immediate; refuses by not passing on (20514)
//   "BOEventTrigger::TakeOnNextDates"; any transaction; fire-notifications; before passing on
//
// Finding a signal's trigger: a record has no link back to the trigger that points at it, so the
// triggers are remembered by record where a trigger's signalInstanceP is written (InitSignal, and
// the set trap when a client writes the member). An entry is believed only when the trigger, read
// in the evaluating transaction, still points at the record: an entry left behind by a rollback or
// a deleted trigger is dropped at that check. An evaluation so costs a lookup; only a signal the
// lookup finds no trigger for is checked by a walk of the triggers before it deletes itself, since
// its record goes with it and, through the record's link, any trigger the lookup missed.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "classes/IBOAutomation.h"
#include "classes/qsObjects.h"
#include "frame/qsMetaInfo.h"
#include "lodestore/Config.h"
#include "lodestore/Runs.h"
#include "lodestore/Signals.h"
#include "lodestore/Users.h"
#include "rules/BRError.h"
#include "signals/SIGRecords.h"
#include "tarvandcore/RKConsole.h"
#include "tarvandcore/RKSystem.h"
#include "tarvandcore/RKSync.h"

namespace {

constexpr long kErrTriggerEvaluating = 20514;
constexpr std::int32_t kSecondsPerDay = 86400;

BOEventTrigger* AsTrigger(DBLObj* obj) { return qsAsClass<BOEventTrigger>(obj, qs_MetaInfo_.BOEventTriggerP); }
SIGInstance* AsRecord(DBLObj* obj) { return qsAsClass<SIGInstance>(obj, qs_MetaInfo_.SIGInstanceP); }

// The triggers that pointed at each signal record, by database and the record's signal identifier.
class TriggersByRecord {
 public:
  static TriggersByRecord& Get() {
    static auto* registry = new TriggersByRecord();
    return *registry;
  }

  void Note(const DBDatabase* db, std::uint32_t recordID, std::uint32_t triggerID) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint32_t>& triggers = entries_[Key{db, recordID}];
    if (std::find(triggers.begin(), triggers.end(), triggerID) == triggers.end()) triggers.push_back(triggerID);
  }

  // The trigger that points at the record with signal identifier `signalID` in `trn`, or null.
  // Entries that no longer hold are dropped.
  BOEventTrigger* Find(DBTransaction* trn, std::uint32_t signalID) {
    const Key key{trn->GetDatabaseP(), signalID};
    std::vector<std::uint32_t> triggers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(key);
      if (it == entries_.end()) return nullptr;
      triggers = it->second;
    }
    BOEventTrigger* found = nullptr;
    std::vector<std::uint32_t> stale;
    for (std::uint32_t id : triggers) {
      BOEventTrigger* trigger = AsTrigger(DBLObj::GetPFromID(trn, id));
      SIGInstance* record = trigger ? AsRecord(trigger->GetSignalInstanceP(trn)) : nullptr;
      if (record && record->GetSignalID(trn) == signalID) {
        found = trigger;
        break;
      }
      stale.push_back(id);
    }
    if (!stale.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(key);
      if (it != entries_.end()) {
        std::erase_if(it->second, [&stale](std::uint32_t id) {
          return std::find(stale.begin(), stale.end(), id) != stale.end();
        });
        if (it->second.empty()) entries_.erase(it);
      }
    }
    return found;
  }

  // A trigger other than `except` that points at `record` in `trn`, or null. Nothing is dropped: `trn`
  // may see changes that are not committed.
  BOEventTrigger* FindOther(DBTransaction* trn, SIGInstance* record, const BOEventTrigger* except) {
    std::vector<std::uint32_t> triggers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(Key{trn->GetDatabaseP(), record->GetSignalID(trn)});
      if (it == entries_.end()) return nullptr;
      triggers = it->second;
    }
    for (std::uint32_t id : triggers) {
      BOEventTrigger* trigger = AsTrigger(DBLObj::GetPFromID(trn, id));
      if (trigger && trigger != except && !trigger->IsDeleted(trn, false) && trigger->GetSignalInstanceP(trn) == record)
        return trigger;
    }
    return nullptr;
  }

 private:
  using Key = std::pair<const DBDatabase*, std::uint32_t>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<const void*>()(key.first) ^ (std::hash<std::uint32_t>()(key.second) * 0x9e3779b97f4a7c15ULL);
    }
  };
  std::mutex mutex_;
  std::unordered_map<Key, std::vector<std::uint32_t>, KeyHash> entries_;
};

// The trigger whose record has the signal identifier `signalID`, found by a walk of the triggers
// (and noted), or null.
BOEventTrigger* FindTriggerByWalk(DBTransaction* trn, std::uint32_t signalID) {
  DBVector triggers;
  DBIndex::GetEntries(trn, nullptr, qsBOEventTrigger_MetaInfo_.primaryPV, triggers);
  for (DBLObj* obj : triggers) {
    BOEventTrigger* trigger = AsTrigger(obj);
    SIGInstance* record = trigger ? AsRecord(trigger->GetSignalInstanceP(trn)) : nullptr;
    if (!record || record->GetSignalID(trn) != signalID) continue;
    trigger->NoteSignalRecord(trn);
    return trigger;
  }
  return nullptr;
}

// The trigger whose record has the signal identifier `signalID`: the one noted, else found by a walk.
BOEventTrigger* TriggerOfSignal(DBTransaction* trn, std::uint32_t signalID) {
  if (BOEventTrigger* trigger = TriggersByRecord::Get().Find(trn, signalID)) return trigger;
  return FindTriggerByWalk(trn, signalID);
}

// The trigger's code, copied (the signal thread reads while others write).
RKString CodeOf(DBTransaction* trn, const BOEventTrigger* trigger) {
  RKString code;
  DBValue value(DBValue::STRINGI, 0, &code);
  trigger->Get(trn, qsBOEventTrigger_MetaInfo_.code, value);
  return code;
}

// The name of a user as the root sees it; empty without user.
RKString UserNameOf(DBDatabase* db, SYSUser* user) {
  RKString name;
  if (!user) return name;
  DBValue value(DBValue::STRINGI, 0, &name);
  user->Get(db->GetRootP(), dbSYSUser_MetaInfoP->name, value);
  return name;
}

// The next dates that schedule changes gave triggers in a transaction, by trigger, until it commits.
struct NextDatesAtCommit {
  std::unordered_map<std::uint32_t, RKDateTime> dates;
};
// The name of the temporary; made once, since every commit looks it up.
const RKString& NextDatesTmp() {
  static const RKString name(u"BOEventTrigger next dates");
  return name;
}

void FreeNextDates(void* data) { delete static_cast<NextDatesAtCommit*>(data); }

NextDatesAtCommit& NextDatesOf(DBTransaction* trn) {
  auto* noted = static_cast<NextDatesAtCommit*>(trn->FindTmp(NextDatesTmp()));
  if (!noted) {
    noted = new NextDatesAtCommit();
    trn->AddTmp(NextDatesTmp(), &FreeNextDates, noted);
  }
  return *noted;
}

// The signal thread decides by the trigger's run-time next date whether the trigger's events run, so
// the date a schedule change gives is taken on only when the change reaches the main version
// (TakeOnNextDates): a change still open, rolled back or discarded never makes a trigger run, nor
// keeps it from running.
void SetNextDateAtCommit(DBTransaction* trn, BOEventTrigger* trigger, const RKDateTime& next) {
  if (trn->IsParent())
    trigger->SetRealTimeNextExecutionDate(next);
  else
    NextDatesOf(trn).dates[trigger->GetObjectID()] = next;
}

std::atomic<BOEventTrigger::EvaluationPause> g_evaluationPause{nullptr};

// The triggers and records a transaction noted for the lines about triggers with nobody to run as,
// each once, in the order noted.
struct UserLines {
  std::vector<std::uint32_t> triggers;
  std::vector<std::uint32_t> records;
  std::unordered_set<std::uint64_t> noted;  // (1 for a record, 0 for a trigger) << 32 | id
  void Add(bool record, std::uint32_t id) {
    if (noted.insert((std::uint64_t{record} << 32) | id).second) (record ? records : triggers).push_back(id);
  }
  void Add(const UserLines& more) {
    for (std::uint32_t id : more.triggers) Add(false, id);
    for (std::uint32_t id : more.records) Add(true, id);
  }
};
struct HeldUserLines {
  DBTransaction* trn;
  UserLines lines;
};
const RKString& UserLinesTmp() {
  static const RKString name(u"BOEventTrigger user lines");
  return name;
}

void OnUserLinesEnd(void* data);

UserLines& UserLinesOf(DBTransaction* trn) {
  auto* held = static_cast<HeldUserLines*>(trn->FindTmp(UserLinesTmp()));
  if (!held) {
    held = new HeldUserLines{trn, {}};
    trn->AddTmp(UserLinesTmp(), &OnUserLinesEnd, held);
  }
  return held->lines;
}

// The line of `trigger` as committed in `version`, when it has nobody to run as: no signal record, a
// record naming no user, or one naming a user who does not exist.
void SayUserLine(DBTransaction* version, BOEventTrigger* trigger) {
  SIGInstance* record = AsRecord(trigger->GetSignalInstanceP(version));
  const RKString user = record ? record->GetUserNameW(version) : RKString();
  if (record && !user.IsEmpty() && SYSUser::Find(version, user)) return;
  RKConsoleStream& out = GlbGetCout(1);
  out << "CRON: Trigger " << CodeOf(version, trigger)
      << (record ? " has no user to run as" : " has no signal record and no user to run as");
  if (user.IsEmpty())
    out << ": it is suspended until a user sets its schedule." << RKEndl;
  else
    out << ": its signal record names user <" << user
        << ">, who does not exist; it is suspended until that user is added or a user sets its schedule." << RKEndl;
}

// The lines of `lines`, read from what `version` holds: one per trigger.
void SayUserLines(DBTransaction* version, const UserLines& lines) {
  std::unordered_set<std::uint32_t> said;
  auto say = [version, &said](BOEventTrigger* trigger) {
    if (trigger && !trigger->IsDeleted(version, false) && said.insert(trigger->GetObjectID()).second)
      SayUserLine(version, trigger);
  };
  for (std::uint32_t id : lines.triggers) say(AsTrigger(DBLObj::GetPFromID(version, id)));
  for (std::uint32_t id : lines.records) {
    SIGInstance* record = AsRecord(DBLObj::GetPFromID(version, id));
    if (!record || record->IsDeleted(version, false)) continue;
    const std::uint32_t signalID = record->GetSignalID(version);
    if (BOEventTrigger* trigger = TriggerOfSignal(version, signalID)) {
      say(trigger);
      continue;
    }
    const RKString user = record->GetUserNameW(version);
    if (!SYSUser::Find(version, user))
      GlbGetCout(1) << "Warning: Signal <" << record->GetSignalname(version) << "> " << record->GetObjectID()
                    << ": user <" << user << "> does not exist. Suspended." << RKEndl;
  }
}

// When the transaction that holds the lines ends: committed into a transaction that is no version,
// they are that one's; committed into its version, they are said; otherwise they go unsaid.
void OnUserLinesEnd(void* data) {
  std::unique_ptr<HeldUserLines> held(static_cast<HeldUserLines*>(data));
  DBTransaction* trn = held->trn;
  if (trn->GetState() != DBTransactionI::SECOND_PHASE_OK || (trn->GetFlags() & DBTransactionI::AS_NO_COMMIT)) return;
  if (DBTransaction* parent = trn->GetParentP(); parent && !parent->IsParent())
    UserLinesOf(parent).Add(held->lines);
  else
    SayUserLines(trn->GetVersionTrnP(), held->lines);
}

// Notes a trigger (`record` false) or a record for the lines of `trn`; said at once in a version.
void NoteForUserLines(DBTransaction* trn, bool record, std::uint32_t id) {
  if (!trn) return;
  if (!trn->IsParent()) {
    UserLinesOf(trn).Add(record, id);
    return;
  }
  UserLines now;
  now.Add(record, id);
  SayUserLines(trn, now);
}

void PutBool(void* value, bool b) {
  if (value) *static_cast<qsTy_BOBoolean::Stored*>(value) = b ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The signal's implementation

RKSmartPtr<DBSignalImplI> BRGetNewSignalImplObject(DBSignalI* signal) {
  auto* live = dynamic_cast<DBSignal*>(signal);
  return RKSmartPtr<DBSignalImplI>(new BRTriggerSignalImpl(signal, live ? live->signalP : nullptr));
}

void BRTriggerSignalImpl::OnEvaluate(DBTransaction* trn, const std::vector<DBValueGeneric>& args) {
  BOEventTrigger::EvaluateFunction(itsSignalP.GetPtr(), trn, args);
}

// ---------------------------------------------------------------------------------------------
// The trigger's record and live signal

void BOEventTrigger::InitSignal(DBTransaction* trn) {
  const std::int32_t interval = GetRepetitionType(trn) == RT_EverySeconds ? GetFrequency(trn) : kSecondsPerDay;
  const RKDateTime next = CalculateNextExecutionDate(trn);
  SetNextDateAtCommit(trn, this, next);
  // A transaction without user makes no record: a signal needs a user to run as, and a record without
  // one is refused (2111). Such a trigger stays without signal, which is to say suspended, until a user
  // sets its schedule. The load's (the server's own work) keeps the record's owner, and leaves the
  // record suspended when that user does not exist; a client's without user hands nothing to the
  // former owner: the record names nobody and the signal waits, suspended, until a user sets the
  // schedule. The console names such a trigger once the commit has reached the main version.
  const RKString user = trn->GetUserNameW();
  const bool ownerless = user.IsEmpty() && !lodestore::ServerWork::IsUnderWay();
  SIGInstance* record = AsRecord(GetSignalInstanceP(trn));
  NoteUserLine(trn, this);
  if (!record) {
    if (user.IsEmpty()) return;
    record = AsRecord(SIGInstanceI::Add(trn));
    if (!record) return;
    record->SetSignalname(trn, RKString(CRON_SIGNAL_NAME));
    record->SetSignalID(trn, record->GetObjectID());
  }
  record->SetNextRun(trn, next);
  record->SetTimeInterval(trn, interval);
  if (!user.IsEmpty() || ownerless) record->SetUserName(trn, user);
  const bool runsAsNobody = !SYSUser::Find(trn, record->GetUserNameW(trn));
  record->SetIsSuspended(trn, next.IsMinimum() || ownerless || runsAsNobody ? 1 : 0);
  SIGNoteScheduleWrites(trn, record);
  SetSignalInstanceP(trn, record);
  TriggersByRecord::Get().Note(trn->GetDatabaseP(), record->GetSignalID(trn), GetObjectID());
}

// Before the live signals change (the signal records' traps, at the same phase): a transaction that
// hands its changes to the main version gives its triggers their new next dates; one nested in
// another hands them to its parent, whose commit gives them.
// A trigger's signal goes to the user its record names before the trigger takes its date, under the
// trigger's lock, under which an evaluation reads the two: an evaluation never acts on a date of this
// commit as the signal's former owner, nor on a former date as its new one. The record's traps (or,
// for changes made in a nested transaction, the end of this one) pass the rest of the change on.
void BOEventTrigger::TakeOnNextDates(DBTransaction_Traps_common* msg) {
  DBTransaction* trn = msg->trnP;
  auto* noted = trn && !trn->IsParent() ? static_cast<NextDatesAtCommit*>(trn->FindTmp(NextDatesTmp()))
                                        : nullptr;
  if (noted && !noted->dates.empty()) {
    DBTransaction* parent = trn->GetParentP();
    if (parent && !parent->IsParent()) {
      for (const auto& [id, date] : noted->dates) NextDatesOf(parent).dates[id] = date;
    } else {
      std::lock_guard<std::recursive_mutex> signals(trn->GetVersionTrnP()->signalCS);
      for (const auto& [id, date] : noted->dates) {
        BOEventTrigger* trigger = AsTrigger(DBLObj::GetPFromID(trn, id));
        if (!trigger) continue;
        SIGInstance* record = AsRecord(trigger->GetSignalInstanceP(trn));
        const RKSmartPtr<DBSignal> signal = trigger->GetSignalP(trn);
        std::lock_guard<std::mutex> lock(trigger->realTime_.cs_);
        // A signal that an evaluation suspended for its former schedule runs the new one, unless the
        // record says otherwise: its traps resume a signal only for a record whose members change.
        SYSUser* owner = record && signal ? SIGHandOver(trn, record, signal.GetPtr()) : nullptr;
        trigger->realTime_.nextExecutionDate_ = date;
        ++trigger->realTime_.datesGiven_;
        if (owner && !record->GetIsSuspended(trn)) signal->Resume();
      }
    }
    noted->dates.clear();
  }
  msg->PassOn();
}

void BOEventTrigger::NoteUserLine(DBTransaction* trn, const BOEventTrigger* trigger) {
  if (trigger) NoteForUserLines(trn, false, trigger->GetObjectID());
}

void BOEventTrigger::NoteRecordUserLine(DBTransaction* trn, const SIGInstance* record) {
  if (record) NoteForUserLines(trn, true, record->GetObjectID());
}

RKSmartPtr<DBSignal> BOEventTrigger::GetSignalP(DBTransaction* trn) const {
  SIGInstance* record = AsRecord(GetSignalInstanceP(trn));
  MTMeta* meta = trn ? trn->GetMetaP() : nullptr;
  MTSignalI* type = meta ? meta->FindSignal(RKString(CRON_SIGNAL_NAME)) : nullptr;
  if (!record || !type) return RKSmartPtr<DBSignal>();
  return type->FindInstance(trn, record->GetSignalID(trn));
}

BOEventTrigger* BOEventTrigger::OtherTriggerOf(DBTransaction* trn, SIGInstance* record, const BOEventTrigger* except) {
  return record ? TriggersByRecord::Get().FindOther(trn, record, except) : nullptr;
}

void BOEventTrigger::NoteSignalRecord(DBTransaction* trn) {
  if (SIGInstance* record = AsRecord(GetSignalInstanceP(trn)))
    TriggersByRecord::Get().Note(trn->GetDatabaseP(), record->GetSignalID(trn), GetObjectID());
}

// ---------------------------------------------------------------------------------------------
// Evaluation and runs

void BOEventTrigger::SetEvaluationPauseForTest(EvaluationPause pause) {
  g_evaluationPause.store(pause, std::memory_order_release);
}

// The date moves on from the one acted on while it is still that one: also when the signal changed
// hands meanwhile without a new date (a hand-over keeps the date), and when a commit gave that very
// date again (its schedule is then the one the next date is read from). A different date that a
// commit gave meanwhile stands, and the next evaluation acts on it. A commit that gives a date between
// the reading of the schedule and the move has it read again. After a run the date moves to the first
// one after the date run and after the run's end: with a frequency of one second the very next
// second, and never a date that passed while the run was due or under way.
std::optional<RKDateTime> BOEventTrigger::MoveOnFrom(DBTransaction* trn, const RKDateTime& acted,
                                                     const RKDateTime& asOf, bool ran) {
  for (;;) {
    std::uint64_t given = 0;
    {
      std::lock_guard<std::mutex> lock(realTime_.cs_);
      if (realTime_.nextExecutionDate_ != acted) return std::nullopt;
      given = realTime_.datesGiven_;
    }
    const RKDateTime moved =
        ran ? NextExecutionDateAfter(trn, std::max(acted, asOf)) : CalculateNextExecutionDate(trn, asOf);
    std::lock_guard<std::mutex> lock(realTime_.cs_);
    if (realTime_.nextExecutionDate_ != acted) return std::nullopt;
    if (realTime_.datesGiven_ == given) {
      realTime_.nextExecutionDate_ = moved;
      return moved;
    }
  }
}

namespace {

// The line of a trigger whose times from the first after `ran` up to `end` passed while the run of
// `ran` was due or under way: they are skipped, and the trigger runs next at `next`.
void SaySkippedTimes(DBTransaction* trn, BOEventTrigger* trigger, const RKDateTime& ran, const RKDateTime& end,
                     const RKDateTime& next) {
  const RKDateTime first = trigger->NextExecutionDateAfter(trn, ran);
  if (first.IsMinimum() || first > end) return;
  RKConsoleStream& out = GlbGetCout(1);
  out << "CRON: Trigger " << CodeOf(trn, trigger) << " skips its times from " << first << " to " << end
      << ": they passed while its run of " << ran << " was due or under way. ";
  if (next.IsMinimum())
    out << "It has no later time." << RKEndl;
  else
    out << "It runs next at " << next << "." << RKEndl;
}

}  // namespace

// An evaluation suspends the signal for the owner and date it read only while they stand, checked
// under the lock under which a commit gives new ones: the schedule of a commit that fell meanwhile
// stays as that commit left it (the commit resumes its signal, see TakeOnNextDates).
bool BOEventTrigger::SuspendIfStanding(DBSignalI* signal, SYSUser* owner, const RKDateTime& next) {
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  if (realTime_.nextExecutionDate_ != next || signal->GetOwnerSYSUser() != owner) return false;
  signal->Suspend();
  return true;
}

void BOEventTrigger::EvaluateFunction(DBSignalI* signal, DBTransaction* trn, const std::vector<DBValueGeneric>&) {
  if (!signal || !trn) return;
  // A deletion of the trigger, or of its record, still open may be undone: nothing runs while it may
  // yet be committed, and the signal is left as it is; after a rollback it runs at its next evaluation.
  if (SIGDeletionOpen(trn, signal->GetID())) return;
  BOEventTrigger* trigger = TriggerOfSignal(trn, signal->GetID());
  if (!trigger) {
    // The trigger is gone once its deletion, or its record's, has reached the main version: its signal
    // goes too. The record goes first, and its commit takes the signal with it. The deletion of a
    // record that another open transaction holds is refused: record and signal stay, and the signal
    // tries again at its next evaluation, rather than leave a record without live signal behind.
    if (SIGDeleteRecord(signal))
      signal->Delete(nullptr);
    else
      GlbGetCout(1) << "CRON: Signal " << signal->GetID()
                    << " has no trigger, but another transaction holds its record: it goes at a later evaluation"
                    << RKEndl;
    return;
  }
  // The user to run as and the date to act on are read together, under the lock under which a commit
  // hands the signal over and gives the trigger its date (TakeOnNextDates): the date is one that user
  // gave, or one of a schedule handed to that user, whatever commits from now on.
  SYSUser* owner = nullptr;
  RKDateTime next;
  {
    std::lock_guard<std::mutex> lock(trigger->realTime_.cs_);
    owner = signal->GetOwnerSYSUser();
    next = trigger->realTime_.nextExecutionDate_;
  }
  if (const EvaluationPause pause = g_evaluationPause.load(std::memory_order_acquire)) pause(signal->GetID());
  DBDatabase* db = trn->GetDatabaseP();
  const RKString user = UserNameOf(db, owner);
  DBSessionI* session = user.IsEmpty() ? nullptr : db->CreateSession(user, LSServerConfig::Get().schedulerPassword);
  if (!session) {
    // Nobody to run as: nothing runs until the trigger's schedule is set again by a user.
    const bool suspended = trigger->SuspendIfStanding(signal, owner, next);
    GlbGetCout(1) << "CRON: Trigger " << CodeOf(trn, trigger) << " not evaluated: no session opens for user '"
                  << user << (suspended ? "'. Its signal is suspended." : "'. A schedule committed meanwhile stands.")
                  << RKEndl;
    return;
  }
  const RKSmartPtr<DBTransaction> evaluation = DBTransaction::Adopt(DBTransaction::Begin(
      db, session, RKString(), nullptr, DBTransaction::AS_READONLY | DBTransaction::AS_NO_COMMIT, nullptr));
  if (evaluation) {
    RKDateTime asOf = RKClock::Now();
    bool ran = false;
    if (next.IsMinimum()) {
      trigger->SuspendIfStanding(signal, owner, next);
    } else if (asOf >= next) {
      LSRunTicket ticket(LSRunTicket::NEW_RUN);
      if (ticket.Admitted())
        trigger->Run(evaluation);
      else
        GlbGetCout(1) << "CRON: Trigger " << CodeOf(evaluation, trigger)
                      << " not run: the server is shutting down." << RKEndl;
      ran = true;
      asOf = RKClock::Now();
    }
    // The times that passed while the run was due or under way are skipped, with a line: each time
    // runs once at most, and a trigger never runs twice at once (the core evaluates its signal on one
    // worker at a time).
    const std::optional<RKDateTime> moved = trigger->MoveOnFrom(evaluation, next, asOf, ran);
    if (ran && moved && asOf > next) SaySkippedTimes(evaluation, trigger, next, asOf, *moved);
    evaluation->Rollback(true);
  }
  session->Disconnect();
  session->Release();
}

void BOEventTrigger::Run(DBTransaction* trn) {
  const DBVector events = qsEntries(trn, this, qsBOEventTrigger_MetaInfo_.eventPV);
  const bool threaded = events.size() > 1;
  for (DBLObj* obj : events) static_cast<BOEvent*>(obj)->Run(trn, threaded, nullptr, false);
  if (!threaded) return;
  RKYield();
  for (DBLObj* obj : events) static_cast<BOEvent*>(obj)->Join(trn);
}

// ---------------------------------------------------------------------------------------------
// Traps

// A trigger whose signal is being evaluated is not deleted (20514): the evaluation reads it.
// A deletion that goes through is open until it reaches the main version: until then the signal
// does not take its trigger for gone.
void BOEventTrigger::DeleteNow(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  BOEventTrigger* trigger = AsTrigger(msg->objP);
  SIGInstance* record = trigger ? AsRecord(trigger->GetSignalInstanceP(trn)) : nullptr;
  if (record && !record->IsDeleted(trn, false))
    if (RKSmartPtr<DBSignal> signal = trigger->GetSignalP(trn); signal && signal->IsNowEvaluating()) {
      BRError(trn, trigger, kErrTriggerEvaluating);
      return;
    }
  const std::uint32_t signalID = record ? record->GetSignalID(trn) : 0;
  msg->PassOn();
  if (trigger && trigger->IsDeleted(trn, false)) SIGNoteOpenDeletion(trn, signalID);
}

// The deleted trigger's signal record goes with it (its traps remove the live signal).
void BOEventTrigger::DeleteFireTrigger(DBLObj_Traps_del* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOEventTrigger* trigger = AsTrigger(msg->objP);
  DBTransaction* old = trn->GetTrnOldP();
  if (!trigger || !old) return;
  SIGInstance* record = AsRecord(trigger->GetSignalInstanceP(old));
  if (!record || record->IsDeleted(trn, false)) return;
  SIGNoteDeletedWithTrigger(trn, trigger, record);
  record->Delete(trn);
}

// ---------------------------------------------------------------------------------------------
// Computed members

void BOEventTrigger::GetValuerealTimeNextExecutionDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*,
                                                       void* value) {
  if (BOEventTrigger* trigger = AsTrigger(obj); trigger && value)
    *static_cast<RKDateTime*>(value) = trigger->CalculateNextExecutionDate(trn);
}

// Startable while its signal is not being evaluated.
void BOEventTrigger::GetValuerealTimeStart(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOEventTrigger* trigger = AsTrigger(obj);
  if (!trigger) return;
  const RKSmartPtr<DBSignal> signal = trigger->GetSignalP(trn);
  PutBool(value, !(signal && signal->IsNowEvaluating()));
}

// Setting true asks for an evaluation now; the events run only if their time has come. A request the
// core refuses is a warning with its code; a trigger without live signal (no record, or one whose
// signal is gone) gets the code the core gives for a deleted signal, not a silent nothing.
void BOEventTrigger::SetValuerealTimeStart(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOEventTrigger* trigger = AsTrigger(obj);
  if (!trigger || !value || *static_cast<const qsTy_BOBoolean::Stored*>(value) == 0) return;
  const RKSmartPtr<DBSignal> signal = trigger->GetSignalP(trn);
  if (const int code = signal ? signal->EvaluateNow() : static_cast<int>(LS_ERR_API); code != 0)
    BRWarning(trn, trigger, static_cast<long>(code));
}
