// Triggers' schedules: the next execution date of a trigger and of an event, the traps that keep a
// trigger's schedule consistent, and the check of its selected days.
//
// Traps (registered with the scheduler's other traps by BOEventTrigger::Initialize):
//   "BOEventTrigger::SetFireTrigger"; set of any member; fire-triggers; after passing on
//   "BOEventTrigger::SetValidate"; set of any member; validate; after passing on
//   "BOEventTrigger::InsertOrRemoveValidate"; insertion into or removal from selectedDayPV; validate;
//     after passing on
//   "BOSelectedDay::SetValidate"; set of any member; validate; after passing on
//   "BOSelectedDay::SetFireTrigger"; set of any member; fire-triggers; after passing on
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "automation/BRSchedule.h"
#include "classes/IBOAutomation.h"
#include "classes/qsObjects.h"
#include "lodestore/Users.h"
#include "rules/BRError.h"
#include "signals/SIGRecords.h"

namespace {

constexpr long kErrStartNotBeforeEnd = 20501;
constexpr long kErrNoSelectedDay = 20502;
constexpr long kErrWeekDayOutOfRange = 20503;
constexpr long kErrMonthDayOutOfRange = 20504;
constexpr long kErrDaysNotAllowed = 20505;
constexpr long kErrRecordOfAnotherTrigger = 20523;
constexpr long kErrNextDateWithoutRecord = 20524;

// The largest frequency a client can type stands for "no frequency".
constexpr std::int32_t kNoFrequency = std::numeric_limits<std::int32_t>::max();

BOEventTrigger* AsTrigger(DBLObj* obj) { return qsAsClass<BOEventTrigger>(obj, qs_MetaInfo_.BOEventTriggerP); }
BOSelectedDay* AsSelectedDay(DBLObj* obj) { return qsAsClass<BOSelectedDay>(obj, qs_MetaInfo_.BOSelectedDayP); }
BOEventGroup* AsGroup(DBLObj* obj) { return qsAsClass<BOEventGroup>(obj, qs_MetaInfo_.BOEventGroupP); }

bool RepeatsOnDays(BORepetitionType type) { return type == RT_SelectedWeekDays || type == RT_SelectedMonthDays; }

bool HasSelectedDays(DBTransaction* trn, const BOEventTrigger* trigger) {
  return DBIndex::Count(trn, trigger, qsBOEventTrigger_MetaInfo_.selectedDayPV) > 0;
}

// Deletes the trigger's selected days, from the last to the first.
void DeleteSelectedDays(DBTransaction* trn, BOEventTrigger* trigger) {
  const DBVector days = qsEntries(trn, trigger, qsBOEventTrigger_MetaInfo_.selectedDayPV);
  for (auto it = days.rbegin(); it != days.rend(); ++it) (*it)->Delete(trn);
}

// The soonest of `best` and the event's own next date, over its triggers and the groups that run it
// as a step. A group already walked (a nesting of groups that loops, before validation refuses it)
// is not walked again.
void SoonestNextDate(DBTransaction* trn, BOEvent* event, std::unordered_set<const BOEvent*>& walked,
                     RKDateTime& best) {
  if (!walked.insert(event).second) return;
  auto compete = [&best](const RKDateTime& date) {
    if (!date.IsMinimum() && date <= best) best = date;
  };
  for (DBLObj* obj : qsEntries(trn, event, qsBOEvent_MetaInfo_.eventTriggerPV))
    if (BOEventTrigger* trigger = AsTrigger(obj)) compete(trigger->CalculateNextExecutionDate(trn));
  for (DBLObj* obj : qsEntries(trn, event, qsBOEvent_MetaInfo_.eventStepPV)) {
    auto* step = static_cast<BOEventStep*>(obj);
    std::vector<BOEventStep*> visited;
    if (step->InLoop(trn, visited)) continue;
    if (BOEventGroup* group = AsGroup(step->GetEventGroupP(trn))) {
      RKDateTime groupBest = RKDateTime::maximum;
      SoonestNextDate(trn, group, walked, groupBest);
      if (!groupBest.IsMaximum()) compete(groupBest);
    }
  }
}

// Whether the session has the trigger point at a signal record that was there before the transaction
// and that it may not act for (another user's, for a user who is no administrator); `owner` gets the
// user the record names.
bool PointsAtOthersRecord(DBTransaction* trn, BOEventTrigger* trigger, RKString& owner) {
  DBLObj* record = trigger->GetSignalInstanceP(trn);
  DBTransaction* old = trn->GetTrnOldP();
  if (!record || record->IsAdded(trn, true) || !old) return false;
  owner = static_cast<SIGInstance*>(record)->GetUserName(old);
  return !SIGSessionActsFor(trn, owner);
}

// A record belongs to one trigger, and a trigger that has a next date keeps one, else its signal never
// runs: a trigger pointed at another trigger's record is refused (20523, naming the record and the
// other trigger), and so is one left without record while it has a next date (20524); the record it
// leaves goes only when the session may delete it. The server's own work (a load, the scheduler's own
// transactions) sets records up as it finds them.
void RefuseSharedOrLostRecord(DBTransaction* trn, BOEventTrigger* trigger) {
  auto* record = static_cast<SIGInstance*>(trigger->GetSignalInstanceP(trn));
  if (!record) {
    if (!trigger->CalculateNextExecutionDate(trn).IsMinimum()) BRError(trn, trigger, kErrNextDateWithoutRecord);
  } else if (BOEventTrigger* other = BOEventTrigger::OtherTriggerOf(trn, record, trigger)) {
    BRError error(trn, trigger, kErrRecordOfAnotherTrigger);
    const RKString separator(u"/");
    error.AddParam(record->GetPrimaryAsString(separator, RKString(), RKString()));
    error.AddParam(other->GetPrimaryAsString(separator, RKString(), RKString()));
  }
  DBTransaction* old = trn->GetTrnOldP();
  auto* former = old && !trigger->IsAdded(trn, false) ? static_cast<SIGInstance*>(trigger->GetSignalInstanceP(old))
                                                       : nullptr;
  if (former != record) SIGRefuseRecordLeftBehind(trn, trigger, former);
}

BRSchedule ScheduleOf(DBTransaction* trn, BOEventTrigger* trigger) {
  return BRSchedule{trigger->GetStartDate(trn), trigger->GetEndDate(trn), trigger->GetFrequency(trn),
                    static_cast<std::int32_t>(trigger->GetRepetitionType(trn))};
}

// The selected days lie in the index in ascending order: a keyed search finds the first one from a day on.
BRSelectedDayFrom SelectedDayFrom(DBTransaction* trn, BOEventTrigger* trigger) {
  return [trigger, trn](std::uint32_t from) -> std::optional<std::uint32_t> {
    BOSelectedDay* day = nullptr;
    DBIterator itr(trn, trigger, qsBOEventTrigger_MetaInfo_.selectedDayPV, &day);
    itr.Goto(&from);
    if (!itr.FetchNext() || !day) return std::nullopt;
    return day->GetDay(trn);
  };
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Next execution dates

RKDateTime BOEventTrigger::CalculateNextExecutionDate(DBTransaction* trn) {
  return CalculateNextExecutionDate(trn, RKClock::Now());
}

RKDateTime BOEventTrigger::CalculateNextExecutionDate(DBTransaction* trn, const RKDateTime& asOf) {
  return BRNextExecutionDate(ScheduleOf(trn, this), SelectedDayFrom(trn, this), asOf);
}

RKDateTime BOEventTrigger::NextExecutionDateAfter(DBTransaction* trn, const RKDateTime& after) {
  return BRNextExecutionDateAfter(ScheduleOf(trn, this), SelectedDayFrom(trn, this), after);
}

RKDateTime BOEvent::CalculateNextExecutionDate(DBTransaction* trn) {
  std::unordered_set<const BOEvent*> walked;
  RKDateTime best = RKDateTime::maximum;
  SoonestNextDate(trn, this, walked, best);
  return best.IsMaximum() ? RKDateTime::minimum : best;
}

// ---------------------------------------------------------------------------------------------
// Traps

// A write of one of the schedule's members brings the schedule into a consistent form, then refreshes
// the trigger's signal when the schedule changed in the transaction. Each set runs the trigger's traps
// again; a value already in place is not set again. A write of another member - the signal record
// that setting the schedule up again points the trigger at, its code or description - reshapes
// nothing: a selected day added beside it stays for validation to refuse (20505) when the trigger does
// not repeat on days, whatever the trigger's signal record.
void BOEventTrigger::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOEventTrigger* trigger = AsTrigger(msg->objP);
  if (!trigger || trigger->IsDeleted(trn, false)) return;
  const qsBOEventTrigger_MetaInfo& m = qsBOEventTrigger_MetaInfo_;
  if (trigger->HasChanged(trn, m.signalInstanceP, false)) trigger->NoteSignalRecord(trn);
  MTMemberI* const schedule[] = {m.startDate, m.endDate, m.repetitionType, m.frequency};
  const MTMemberI* written = msg->memberP;
  if (std::find(std::begin(schedule), std::end(schedule), written) == std::end(schedule)) return;
  if (trigger->GetFrequency(trn) == kNoFrequency) trigger->SetFrequency(trn, 0);
  if (trigger->GetFrequency(trn) == 0) {
    if (trigger->GetRepetitionType(trn) == RT_EverySeconds)
      trigger->SetRepetitionType(trn, RT_Once);
    else if (RepeatsOnDays(trigger->GetRepetitionType(trn)))
      trigger->SetFrequency(trn, 1);
  }
  const BORepetitionType type = trigger->GetRepetitionType(trn);
  if (type == RT_EverySeconds || type == RT_Once) DeleteSelectedDays(trn, trigger);
  if (type == RT_Once && !trigger->GetEndDate(trn).IsMinimum()) trigger->SetEndDate(trn, RKDateTime::minimum);
  for (MTMemberI* member : schedule)
    if (trigger->HasChanged(trn, member, false)) {
      trigger->InitSignal(trn);
      return;
    }
}

// 20501: a start not before the end; 20502: repetition on days without a selected day; 20523 and
// 20524 for a trigger whose record is another trigger's or that has none; the core's
// refused write on signalInstanceP when a user who is no administrator points the trigger at a signal
// record that another user owns (the signal would run as that user).
void BOEventTrigger::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOEventTrigger* trigger = AsTrigger(msg->objP);
  if (!trigger || trigger->IsDeleted(trn, false)) return;
  const qsBOEventTrigger_MetaInfo& m = qsBOEventTrigger_MetaInfo_;
  const RKDateTime& end = trigger->GetEndDate(trn);
  if (!end.IsMinimum() && (trigger->HasChanged(trn, m.startDate, false) || trigger->HasChanged(trn, m.endDate, false)) &&
      trigger->GetStartDate(trn) >= end)
    BRError(trn, trigger, kErrStartNotBeforeEnd);
  if (trigger->HasChanged(trn, m.repetitionType, false) && RepeatsOnDays(trigger->GetRepetitionType(trn)) &&
      !HasSelectedDays(trn, trigger))
    BRError(trn, trigger, kErrNoSelectedDay);
  if (trigger->HasChanged(trn, m.signalInstanceP, false) && !lodestore::ServerWork::IsUnderWay())
    RefuseSharedOrLostRecord(trn, trigger);
  if (RKString owner; trigger->HasChanged(trn, m.signalInstanceP, false) && PointsAtOthersRecord(trn, trigger, owner)) {
    RKString why(u"the signal record is user ");
    why += owner;
    why += RKString(u"'s: only an administrator points a trigger at another user's signal record");
    SIGRefuseWrite(trn, trigger, m.signalInstanceP, why);
  }
}

// 20502 when the last selected day of a trigger that repeats on days goes.
void BOEventTrigger::InsertOrRemoveValidate(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOEventTrigger* trigger = AsTrigger(msg->ownerP);
  if (!trigger || trigger->IsDeleted(trn, false)) return;
  if (!HasSelectedDays(trn, trigger) && RepeatsOnDays(trigger->GetRepetitionType(trn)))
    BRError(trn, trigger, kErrNoSelectedDay);
}

// The selected days are part of a trigger's schedule: a day added to a trigger, changed, moved from
// one trigger to another or deleted changes when the trigger runs, so it sets the schedule up again as
// a change of the trigger's dates does, for the trigger that holds the day and for the one it left.
// The schedule, its signal record's user included, is the changing user's from then on. A trigger
// deleted in the transaction is left alone: its signal goes with it.
void BOSelectedDay::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSelectedDay* selected = AsSelectedDay(msg->objP);
  if (!selected) return;
  auto setUpAgain = [trn](DBLObj* obj) {
    BOEventTrigger* trigger = AsTrigger(obj);
    if (trigger && !trigger->IsDeleted(trn, false)) trigger->InitSignal(trn);
  };
  DBLObj* holder = selected->IsDeleted(trn, false) ? nullptr : selected->GetEventTriggerP(trn);
  setUpAgain(holder);
  if (msg->memberP == qsBOSelectedDay_MetaInfo_.eventTriggerP && msg->oldValueP) {
    DBLObj* former = *static_cast<DBLObj* const*>(msg->oldValueP);
    if (former != holder) setUpAgain(former);
  }
}

// A week day lies in 1..7 (20503), a month day in 1..31 (20504); a trigger that does not repeat on
// days has none (20505).
void BOSelectedDay::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSelectedDay* selected = AsSelectedDay(msg->objP);
  if (!selected || selected->IsDeleted(trn, false)) return;
  auto* trigger = static_cast<BOEventTrigger*>(selected->GetEventTriggerP(trn));
  if (!trigger) return;
  const std::uint32_t day = selected->GetDay(trn);
  switch (trigger->GetRepetitionType(trn)) {
    case RT_SelectedWeekDays:
      if (day == 0 || day > 7) BRError(trn, selected, kErrWeekDayOutOfRange);
      break;
    case RT_SelectedMonthDays:
      if (day == 0 || day > 31) BRError(trn, selected, kErrMonthDayOutOfRange);
      break;
    case RT_Once:
    case RT_EverySeconds:
      BRError(trn, selected, kErrDaysNotAllowed);
      break;
    default:
      break;
  }
}
