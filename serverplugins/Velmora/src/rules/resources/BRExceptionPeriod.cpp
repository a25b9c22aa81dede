// Resource exception periods and unit exceptions: the creators, the checks of both kinds of interval
// (an end before the start, an overlap with another interval of the same resource), and the links
// between an exception period and the working periods of its resource's calendar that it overlaps.
// An exception period that overlaps no working period holds a dummy period (a zero-length period at
// its middle) so that it stays attached to the calendar; a dummy period that no exception period
// holds any more is deleted.
//
// Triggers of BORscExceptionPeriod (class and subclasses), in registration order:
//   "BORscExceptionPeriod::DeleteFireTrigger"                delete             fire-triggers  after passing on
//   "BORscExceptionPeriod::SetFireTrigger"                   set (any member)   fire-triggers  after passing on
//   "BORscExceptionPeriod::SetValidate"                      set (any member)   validate       after passing on
//   "BORscExceptionPeriod::InsertOrRemovePeriodFireTrigger"  index periodPV     fire-triggers  after passing on
// Triggers of BOUnitException, in registration order:
//   "BOUnitException::SetValidate"   set startDate          validate   after passing on
//   "BOUnitException::SetValidate"   set endDate            validate   after passing on
//   "BOUnitException::SetValidate"   set productionResourceP validate  after passing on
#include <cstdint>
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRIterator.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrUnitExceptionInverted = 20609;
constexpr long kErrUnitExceptionOverlap = 20610;
constexpr long kErrExceptionPeriodInverted = 20612;
constexpr long kErrExceptionPeriodOverlap = 20615;

BORscExceptionPeriod* AsExceptionPeriod(DBLObj* obj) {
  return qsAsClass<BORscExceptionPeriod>(obj, qs_MetaInfo_.BORscExceptionPeriodP);
}
BOUnitException* AsUnitException(DBLObj* obj) {
  return qsAsClass<BOUnitException>(obj, qs_MetaInfo_.BOUnitExceptionP);
}

// An interval of an object with a start and an end: a period, an exception period, a unit exception.
struct Interval {
  RKDateTime start;
  RKDateTime end;
  template <class X>
  static Interval Of(DBTransaction* trn, const X* obj) {
    return {obj->GetStartDate(trn), obj->GetEndDate(trn)};
  }
  std::int64_t Duration() const { return end - start; }
  bool Overlaps(const Interval& other) const {
    return BOPeriod::CheckPeriodOverlapping(nullptr, start, end, other.start, other.end);
  }
};

// An interval that ends before it starts: the interval's dates and its resource's code.
void RaiseInverted(DBTransaction* trn, DBLObj* obj, long number, const Interval& dates, const RKString& resourceCode) {
  BRError inverted(trn, obj, number);
  inverted.AddParam(dates.start);
  inverted.AddParam(dates.end);
  inverted.AddParam(resourceCode);
}

// An interval that overlaps another of the same resource: the other as player; both intervals' dates
// and the resource's code.
void RaiseOverlap(DBTransaction* trn, DBLObj* obj, long number, const Interval& dates, DBLObj* other,
                  const Interval& otherDates, const RKString& resourceCode) {
  BRError overlap(trn, obj, number);
  overlap.AddPlayer(other);
  overlap.AddParam(dates.start);
  overlap.AddParam(dates.end);
  overlap.AddParam(otherDates.start);
  overlap.AddParam(otherDates.end);
  overlap.AddParam(resourceCode);
}

// The calendar of the exception period's resource; null without resource or calendar.
BOCalendarI* CalendarOf(DBTransaction* trn, BORscExceptionPeriod* exception) {
  BOResourceI* resource = exception->GetResourceP(trn);
  return resource ? resource->GetCalendarP(trn) : nullptr;
}

// The exception period of a message when it is live, its resource has a calendar and its end is not
// before its start; null otherwise. An inverted exception period is refused at validate (20612) and
// is linked to nothing meanwhile: no period can overlap it, so a dummy period made for it would be
// dropped as soon as it was made.
BORscExceptionPeriod* LinkableExceptionPeriod(DBTransaction* trn, DBLObj* obj) {
  BORscExceptionPeriod* exception = AsExceptionPeriod(obj);
  if (!exception || exception->IsDeleted(trn, false) || !CalendarOf(trn, exception)) return nullptr;
  const Interval dates = Interval::Of(trn, exception);
  return dates.end < dates.start ? nullptr : exception;
}

bool HasExceptionPeriods(DBTransaction* trn, BOPeriod* period) {
  return DBIndex::Count(trn, period, qsBOPeriod_MetaInfo_.rscExceptionPeriodPV) > 0;
}

// A dummy period that no exception period holds any more is deleted.
void DeleteIfUnheldDummy(DBTransaction* trn, BOPeriod* period) {
  if (Interval::Of(trn, period).Duration() == 0 && !HasExceptionPeriods(trn, period)) period->Del(trn);
}

void Link(DBTransaction* trn, BORscExceptionPeriod* exception, DBLObj* period, bool insert) {
  DBIndex::InsertRemove(trn, exception, qsBORscExceptionPeriod_MetaInfo_.periodPV, period, insert);
}

// The other zero-length exception periods of the resource that overlap `dates` are deleted. Such a
// period starts within `dates` (from its start on), or is the empty interval at the minimum date,
// whose end counts as open.
void DeleteOverlappedZeroLength(DBTransaction* trn, BORscExceptionPeriod* exception, BOResourceI* resource,
                                const Interval& dates) {
  BRIterator<BORscExceptionPeriod> it(trn, resource, qsBOResource_MetaInfo_.rscExceptionPeriodPV);
  auto deleteIfOverlappedZeroLength = [&](BORscExceptionPeriod* other) {
    if (!other || other == exception || other->IsDeleted(trn, false)) return;
    const Interval otherDates = Interval::Of(trn, other);
    if (otherDates.Duration() == 0 && otherDates.Overlaps(dates)) other->Del(trn);
  };
  deleteIfOverlappedZeroLength(it.Find(&RKDateTime::minimum));
  it.Find(&dates.start);
  while (it.FetchNext()) {
    BORscExceptionPeriod* other = it.GetPtr();
    if (other->GetStartDate(trn) > dates.end && !dates.end.IsMinimum()) break;
    deleteIfOverlappedZeroLength(other);
  }
}

// Links the calendar's periods that overlap `dates`, walking from the period before the start on;
// true when there is at least one.
bool LinkOverlappedPeriods(DBTransaction* trn, BORscExceptionPeriod* exception, BOCalendarI* calendar,
                           const Interval& dates) {
  bool found = false;
  BRIterator<BOPeriod> it(trn, calendar, qsBOCalendar_MetaInfo_.periodPV);
  it.Find(&dates.start);
  it.PreviousFetch();  // the next fetch delivers the period before the start, or the first one
  while (it.FetchNext()) {
    BOPeriod* period = it.GetPtr();
    const Interval periodDates = Interval::Of(trn, period);
    const bool touchesAtEnd =
        periodDates.start == dates.end && (dates.Duration() == 0 || periodDates.Duration() == 0);
    if (periodDates.start >= dates.end && !touchesAtEnd) break;
    if (!dates.Overlaps(periodDates)) continue;
    Link(trn, exception, period, true);
    found = true;
  }
  return found;
}

// Unlinks the periods that no longer overlap `dates`, or that belong to another calendar than the
// resource's (left from a change of resource); a dummy period left unheld is deleted.
void UnlinkStalePeriods(DBTransaction* trn, BORscExceptionPeriod* exception, BOCalendarI* calendar,
                        const Interval& dates) {
  for (DBLObj* obj : qsEntries(trn, exception, qsBORscExceptionPeriod_MetaInfo_.periodPV)) {
    auto* period = static_cast<BOPeriod*>(obj);
    if (period->GetCalendarP(trn) == calendar && dates.Overlaps(Interval::Of(trn, period))) continue;
    Link(trn, exception, period, false);
    DeleteIfUnheldDummy(trn, period);
  }
}

// The first other unit exception of the resource, in index order, that overlaps `dates`; null when
// none does. Those that start later than `dates` are ordered by start: when the first of them does
// not overlap, none after it does.
BOUnitException* FirstOverlappingUnitException(DBTransaction* trn, BOUnitException* unit, BOProductionResourceI* resource,
                                               const Interval& dates) {
  BRIterator<BOUnitException> it(trn, resource, qsBOProductionResource_MetaInfo_.unitExceptionPV);
  while (it.FetchNext()) {
    BOUnitException* other = it.GetPtr();
    if (other == unit) continue;
    const Interval otherDates = Interval::Of(trn, other);
    if (dates.Overlaps(otherDates)) return other;
    if (otherDates.start > dates.start) return nullptr;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Exception periods

void BORscExceptionPeriod::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BORscExceptionPeriod>(
      meta, u"BORscExceptionPeriod::DeleteFireTrigger", &DeleteFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BORscExceptionPeriod>(
      meta, u"BORscExceptionPeriod::SetFireTrigger", &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BORscExceptionPeriod>(meta, u"BORscExceptionPeriod::SetValidate",
                                                                    &SetValidate, BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BORscExceptionPeriod>(
      meta, u"BORscExceptionPeriod::InsertOrRemovePeriodFireTrigger", &InsertOrRemovePeriodFireTrigger,
      qsBORscExceptionPeriod_MetaInfo_.periodPV, BRTriggerBase::FIRE_TRIGGERS));
}

// The dummy periods that the deleted exception period held (its links as they were before the
// transaction) go when no other exception period holds them.
void BORscExceptionPeriod::DeleteFireTrigger(DBLObj_Traps_del* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BORscExceptionPeriod* exception = AsExceptionPeriod(msg->objP);
  DBTransaction* before = trn->GetTrnOldP();
  if (!exception || !before) return;
  for (DBLObj* obj : qsEntries(before, exception, qsBORscExceptionPeriod_MetaInfo_.periodPV)) {
    auto* period = static_cast<BOPeriod*>(obj);
    if (!period->IsDeleted(trn, false)) DeleteIfUnheldDummy(trn, period);
  }
}

void BORscExceptionPeriod::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BORscExceptionPeriod* exception = LinkableExceptionPeriod(trn, msg->objP);
  if (!exception) return;
  BOResourceI* resource = exception->GetResourceP(trn);
  BOCalendarI* calendar = resource->GetCalendarP(trn);
  const Interval dates = Interval::Of(trn, exception);
  DeleteOverlappedZeroLength(trn, exception, resource, dates);
  if (!LinkOverlappedPeriods(trn, exception, calendar, dates)) exception->LinkDummyPeriod(trn, calendar);
  UnlinkStalePeriods(trn, exception, calendar, dates);
}

void BORscExceptionPeriod::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BORscExceptionPeriod* exception = AsExceptionPeriod(msg->objP);
  if (!exception || exception->IsDeleted(trn, false) || !CalendarOf(trn, exception)) return;
  BOResourceI* resource = exception->GetResourceP(trn);
  const Interval dates = Interval::Of(trn, exception);
  if (dates.end < dates.start)
    return RaiseInverted(trn, exception, kErrExceptionPeriodInverted, dates, resource->GetCode(trn));
  // The neighbours in start order: the one before the start, then up to two from the start on.
  BRIterator<BORscExceptionPeriod> it(trn, resource, qsBOResource_MetaInfo_.rscExceptionPeriodPV);
  it.Find(&dates.start);
  it.PreviousFetch();
  for (int fetched = 0; fetched < 3 && it.FetchNext(); ++fetched) {
    BORscExceptionPeriod* other = it.GetPtr();
    const Interval otherDates = Interval::Of(trn, other);
    if (other != exception && dates.Overlaps(otherDates))
      RaiseOverlap(trn, exception, kErrExceptionPeriodOverlap, dates, other, otherDates, resource->GetCode(trn));
  }
}

void BORscExceptionPeriod::InsertOrRemovePeriodFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BORscExceptionPeriod* exception = LinkableExceptionPeriod(trn, msg->ownerP);
  if (!exception || DBIndex::Count(trn, exception, qsBORscExceptionPeriod_MetaInfo_.periodPV) > 0) return;
  exception->LinkDummyPeriod(trn, CalendarOf(trn, exception));
}

BORscExceptionPeriod* BORscExceptionPeriod::AddRscExceptionPeriod(DBTransaction* trn, const RKDateTime& startDate,
                                                                  const RKDateTime& endDate, BOResource* resource) {
  BORscExceptionPeriod* exception = AsExceptionPeriod(DBLObj::Add(trn, qs_MetaInfo_.BORscExceptionPeriodP));
  if (!exception) return nullptr;
  exception->SetStartDate(trn, startDate);
  exception->SetEndDate(trn, endDate);
  exception->SetResourceP(trn, resource);
  return exception;
}

std::int64_t BORscExceptionPeriod::GetDuration(DBTransaction* trn) const { return Interval::Of(trn, this).Duration(); }

// The middle is the start plus half the duration, the quotient rounded toward zero.
BOPeriod* BORscExceptionPeriod::LinkDummyPeriod(DBTransaction* trn, BOCalendarI* calendar) {
  const RKDateTime middle = GetStartDate(trn) + GetDuration(trn) / 2;
  BOPeriod* dummy = BOPeriod::AddPeriod(trn, middle, middle, static_cast<BOCalendar*>(calendar));
  if (dummy) Link(trn, this, dummy, true);
  return dummy;
}

// ---------------------------------------------------------------------------------------------
// Unit exceptions

void BOUnitException::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  for (MTMemberI* member : {qsBOUnitException_MetaInfo_.startDate, qsBOUnitException_MetaInfo_.endDate,
                            qsBOUnitException_MetaInfo_.productionResourceP})
    container->Add(new (std::nothrow) BRTrigger<BOUnitException>(meta, u"BOUnitException::SetValidate", &SetValidate,
                                                                 member, BRTriggerBase::VALIDATE, true));
}

// An end at the minimum date is open: it is never before the start.
void BOUnitException::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOUnitException* unit = AsUnitException(msg->objP);
  if (!unit || unit->IsDeleted(trn, false)) return;
  BOProductionResourceI* resource = unit->GetProductionResourceP(trn);
  if (!resource) return;
  const Interval dates = Interval::Of(trn, unit);
  const bool datesSet = msg->memberP == qsBOUnitException_MetaInfo_.startDate ||
                        msg->memberP == qsBOUnitException_MetaInfo_.endDate;
  if (datesSet && dates.end < dates.start && !dates.end.IsMinimum())
    RaiseInverted(trn, unit, kErrUnitExceptionInverted, dates, resource->GetCode(trn));
  if (BOUnitException* other = FirstOverlappingUnitException(trn, unit, resource, dates))
    RaiseOverlap(trn, unit, kErrUnitExceptionOverlap, dates, other, Interval::Of(trn, other), resource->GetCode(trn));
}

BOUnitException* BOUnitException::AddUnitException(DBTransaction* trn, const RKDateTime& startDate,
                                                   const RKDateTime& endDate, std::uint32_t nbrUnits,
                                                   BOProductionResource* resource) {
  BOUnitException* unit = AsUnitException(DBLObj::Add(trn, qs_MetaInfo_.BOUnitExceptionP));
  if (!unit) return nullptr;
  unit->SetStartDate(trn, startDate);
  unit->SetEndDate(trn, endDate);
  unit->SetNbrUnits(trn, nbrUnits);
  unit->SetProductionResourceP(trn, resource);
  return unit;
}
