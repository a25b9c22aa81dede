// Periods of a calendar: the creator, the check of a period's dates against each other and against
// its neighbours, and the upkeep of the links to resource exception periods when a period changes
// (exception periods follow the periods they overlap; a dummy period, of duration 0, holds an
// exception period that overlaps no working period, and merges into a period it comes to overlap).
//
// Triggers of BOPeriod, in registration order (name; operation; phase; scope):
//   "BOPeriod::SetValidate"; set of any member; validate; BOPeriod and subclasses; after passing on
//   "BOPeriod::SetFireTrigger"; set of any member; fire-triggers; BOPeriod and subclasses; after passing on
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrEndBeforeStart = 20602;
constexpr long kErrOverlapsNeighbour = 20605;

BOPeriod* AsPeriod(DBLObj* obj) { return qsAsClass<BOPeriod>(obj, qs_MetaInfo_.BOPeriodP); }

BOPeriod* LivePeriod(DBTransaction* trn, DBLObj* obj) {
  BOPeriod* period = AsPeriod(obj);
  return period && !period->IsDeleted(trn, false) ? period : nullptr;
}

bool Overlap(DBTransaction* trn, const RKDateTime& start1, const RKDateTime& end1, const RKDateTime& start2,
             const RKDateTime& end2) {
  return BOPeriod::CheckPeriodOverlapping(trn, start1, end1, start2, end2);
}

bool PeriodOverlaps(DBTransaction* trn, const BOPeriod* period, const RKDateTime& start, const RKDateTime& end) {
  return Overlap(trn, period->GetStartDate(trn), period->GetEndDate(trn), start, end);
}

bool ExceptionOverlaps(DBTransaction* trn, const BORscExceptionPeriod* exception, const RKDateTime& start,
                       const RKDateTime& end) {
  return Overlap(trn, exception->GetStartDate(trn), exception->GetEndDate(trn), start, end);
}

void Link(DBTransaction* trn, BOPeriod* period, DBLObj* exception, bool insert) {
  DBIndex::InsertRemove(trn, period, qsBOPeriod_MetaInfo_.rscExceptionPeriodPV, exception, insert);
}

DBVector ExceptionsOf(DBTransaction* trn, const BOPeriod* period) {
  return qsEntries(trn, period, qsBOPeriod_MetaInfo_.rscExceptionPeriodPV);
}

// Links to the period every exception period of the other period that overlaps [start, end].
void TakeOverlappingExceptions(DBTransaction* trn, BOPeriod* period, const BOPeriod* other, const RKDateTime& start,
                               const RKDateTime& end) {
  for (DBLObj* obj : ExceptionsOf(trn, other))
    if (ExceptionOverlaps(trn, static_cast<BORscExceptionPeriod*>(obj), start, end)) Link(trn, period, obj, true);
}

// Unlinks from the period the exception periods that no longer overlap [start, end]; one left
// linked to no period gets a dummy period of the calendar at its middle.
void ReleaseExceptionsOutside(DBTransaction* trn, BOPeriod* period, BOCalendar* calendar, const RKDateTime& start,
                              const RKDateTime& end) {
  for (DBLObj* obj : ExceptionsOf(trn, period)) {
    auto* exception = static_cast<BORscExceptionPeriod*>(obj);
    if (ExceptionOverlaps(trn, exception, start, end)) continue;
    Link(trn, period, exception, false);
    if (DBIndex::Count(trn, exception, qsBORscExceptionPeriod_MetaInfo_.periodPV) == 0)
      exception->LinkDummyPeriod(trn, calendar);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOPeriod::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of any member, validate: the dates in order and no overlap with the neighbours.
  container->Add(new (std::nothrow) BRTrigger<BOPeriod>(meta, u"BOPeriod::SetValidate", &SetValidate,
                                                        BRTriggerBase::VALIDATE, true));
  // set of any member, fire-triggers: exception periods and dummy periods follow the period.
  container->Add(new (std::nothrow) BRTrigger<BOPeriod>(meta, u"BOPeriod::SetFireTrigger", &SetFireTrigger,
                                                        BRTriggerBase::FIRE_TRIGGERS, true));
}

// The end before the start: 20602, and the check goes on. Then the period's neighbours in start
// order (the one before it, itself and the one after it, found by a lookup at its start): each
// other one that overlaps it gives 20605.
void BOPeriod::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOPeriod* period = LivePeriod(trn, msg->objP);
  BOCalendarI* calendar = period ? period->GetCalendarP(trn) : nullptr;
  if (!calendar) return;
  const RKDateTime start = period->GetStartDate(trn);
  const RKDateTime end = period->GetEndDate(trn);
  if (end < start) {
    BRError endBeforeStart(trn, period, kErrEndBeforeStart);
    endBeforeStart.AddParam(start);
    endBeforeStart.AddParam(end);
    endBeforeStart.AddParam(calendar->GetCode(trn));
  }
  DBLObj* current = nullptr;
  DBIterator itr(trn, static_cast<BOCalendar*>(calendar), qsBOCalendar_MetaInfo_.periodPV, &current);
  itr.Goto(&start);
  itr.PreviousFetch();
  for (int fetched = 0; fetched < 3 && itr.FetchNext(); ++fetched) {
    auto* other = static_cast<BOPeriod*>(current);
    if (other == period || !PeriodOverlaps(trn, other, start, end)) continue;
    BRError overlaps(trn, period, kErrOverlapsNeighbour);
    overlaps.AddPlayer(other);
    overlaps.AddParam(start);
    overlaps.AddParam(end);
    overlaps.AddParam(other->GetStartDate(trn));
    overlaps.AddParam(other->GetEndDate(trn));
    overlaps.AddParam(calendar->GetCode(trn));
  }
}

// From the last period before [S, E] that ends at or before S (the calendar's first period when
// there is none) forward: a dummy period overlapping [S, E] merges into this period (or this
// period, a dummy itself, into the period it overlaps, and nothing more is done); another period
// hands over its exception periods that overlap [S, E]. The walk ends at the first period past
// this one that does not overlap it. Last, the exception periods of this period that no longer
// overlap it are released.
void BOPeriod::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOPeriod* period = LivePeriod(trn, msg->objP);
  auto* calendar = period ? static_cast<BOCalendar*>(period->GetCalendarP(trn)) : nullptr;
  if (!calendar) return;
  const RKDateTime start = period->GetStartDate(trn);
  const RKDateTime end = period->GetEndDate(trn);

  DBLObj* current = nullptr;
  DBIterator itr(trn, calendar, qsBOCalendar_MetaInfo_.periodPV, &current);
  itr.Goto(&start);
  while (itr.PreviousFetch())
    if (!(static_cast<BOPeriod*>(current)->GetEndDate(trn) > start)) break;

  bool pastThisPeriod = false;
  while (itr.FetchNext()) {
    auto* other = static_cast<BOPeriod*>(current);
    if (other == period) {
      pastThisPeriod = true;
      continue;
    }
    if (PeriodOverlaps(trn, other, start, end)) {
      // A dummy merged into this period is gone: this one is not merged into it in turn.
      if (other->GetDuration(trn) == 0) {
        DeleteDummyPeriod(trn, other, period);
      } else if (period->GetDuration(trn) == 0) {
        DeleteDummyPeriod(trn, period, other);
        return;
      }
      continue;
    }
    TakeOverlappingExceptions(trn, period, other, start, end);
    if (pastThisPeriod) break;
  }
  ReleaseExceptionsOutside(trn, period, calendar, start, end);
}

// ---------------------------------------------------------------------------------------------
// Operations

BOPeriod* BOPeriod::AddPeriod(DBTransaction* trn, const RKDateTime& startDate, const RKDateTime& endDate,
                              BOCalendar* calendar) {
  BOPeriod* period = AsPeriod(DBLObj::Add(trn, qs_MetaInfo_.BOPeriodP));
  if (!period) return nullptr;
  period->SetStartDate(trn, startDate);
  period->SetEndDate(trn, endDate);
  period->SetCalendarP(trn, calendar);
  return period;
}

void BOPeriod::DeleteDummyPeriod(DBTransaction* trn, BOPeriod* prmDummyPeriodP, BOPeriod* prmOhterPeriodP) {
  if (!prmDummyPeriodP) return;
  for (DBLObj* exception : ExceptionsOf(trn, prmDummyPeriodP)) {
    Link(trn, prmDummyPeriodP, exception, false);
    if (prmOhterPeriodP) Link(trn, prmOhterPeriodP, exception, true);
  }
  prmDummyPeriodP->Del(trn);
}

long BOPeriod::GetDuration(DBTransaction* trn) const { return static_cast<long>(GetEndDate(trn) - GetStartDate(trn)); }
