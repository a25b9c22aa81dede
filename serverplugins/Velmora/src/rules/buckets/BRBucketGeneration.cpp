// Generation of bucket periods for a window: a calendar bucket type lays its boundaries every day,
// week, second week or month at a time of day in its time zone; a fixed-duration bucket type every
// so many seconds from its anchor. Before generating, the bucket type cleans its grid: old unused
// periods before the historical horizon go, and so do the unused periods at its end, which the
// generation lays again from the earliest start that went (so that a regenerated grid keeps its
// rhythm); used periods stay.
//
// Triggers, in registration order:
//   "BOCalendarBucketType::SetValidate"   BOCalendarBucketType only, any member  set  validate  after passing on
#include <algorithm>
#include <new>

#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRIterator.h"
#include "rules/BRSupplyNetwork.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrTimeOfDay = 21002;
constexpr long kErrDayOfPeriod = 21003;
constexpr std::int64_t kDay = 86400;
constexpr unsigned kHistoricalHorizon = 4338;

// `date` moved by `seconds`, held inside the range of dates.
RKDateTime Moved(const RKDateTime& date, std::int64_t seconds) {
  try {
    return date + seconds;
  } catch (const RKDateException& e) {
    return seconds < 0 ? RKDateTime::minimum : e.GetDate();
  }
}

// The day of the period type is in range: none for daily, a weekday 0 (Sunday) to 6 for the weekly
// kinds, a day of the month for monthly. Other period types are not checked.
bool DayFitsPeriodType(BOPeriodType type, std::uint32_t day) {
  switch (type) {
    case PT_Daily: return day == 0;
    case PT_Weekly:
    case PT_BiWeekly: return day <= 6;
    case PT_Monthly: return day >= 1 && day <= 31;
    default: return true;
  }
}

// The step, in days, from the local day of `s` to the next boundary of the period type; 0 for an
// unknown period type.
int StepInDays(BOPeriodType type, std::uint32_t day, const RKDateTimeParts& s) {
  switch (type) {
    case PT_Daily: return 1;
    case PT_Weekly:
    case PT_BiWeekly: {
      const int weekDay = s.weekDay - 1;  // 0 = Sunday
      const int k = static_cast<int>((static_cast<std::int64_t>(day) - weekDay + 7) % 7);
      return k != 0 ? k : type == PT_Weekly ? 7 : 14;
    }
    case PT_Monthly: {
      // The first of the next 31 days that falls on the day of the month; else the last day of a
      // month met on the way (a day 31 in a 30-day month falls on the 30th).
      const RKDate from(s.day, s.month, s.year);
      int lastOfMonth = 0;
      for (int i = 1; i <= 32; ++i) {
        RKDate date = from;
        date += i;
        int d = 0, m = 0, y = 0;
        date.GetDate(d, m, y);
        if (i <= 31 && static_cast<std::uint32_t>(d) == day) return i;
        if (d == RKDate::days_in_month(m, y)) lastOfMonth = i;
      }
      return lastOfMonth;
    }
    default: return 0;
  }
}

// The local calendar day of a broken-down time, comparable.
int LocalDay(const RKDateTimeParts& p) { return (p.year * 100 + p.month) * 100 + p.day; }

// The local calendar day `days` after the day of `p`, comparable with LocalDay.
int DayAfter(const RKDateTimeParts& p, int days) {
  RKDate date(p.day, p.month, p.year);
  date += days;
  int d = 0, m = 0, y = 0;
  date.GetDate(d, m, y);
  return (y * 100 + m) * 100 + d;
}

BOCalendarBucketType* LiveCalendarType(DBTransaction* trn, DBLObj* obj) {
  auto* type = qsAsClass<BOCalendarBucketType>(obj, qs_MetaInfo_.BOCalendarBucketTypeP);
  return type && !type->IsDeleted(trn, false) ? type : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOCalendarBucketType::InitTrigger(BRTriggerContainer* container) {
  container->Add(new (std::nothrow) BRTrigger<BOCalendarBucketType>(
      container->GetMetaP(), u"BOCalendarBucketType::SetValidate", &SetValidate, BRTriggerBase::VALIDATE, false));
}

void BOCalendarBucketType::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOCalendarBucketType* type = LiveCalendarType(trn, msg->objP);
  if (!type || trn->HasErrors(type)) return;
  if (type->GetTime(trn) >= kDay) BRError(trn, type, kErrTimeOfDay);
  if (!DayFitsPeriodType(type->GetPeriodType(trn), type->GetDay(trn))) BRError(trn, type, kErrDayOfPeriod);
}

// ---------------------------------------------------------------------------------------------
// Cleaning

RKDateTime BOBucketType::CleanBucketPeriod(DBTransaction* trn, const RKDateTime& from) {
  MTIndexI* periods = qsBOBucketType_MetaInfo_.bucketPeriodPV;
  // A grid without used period is rebuilt whole.
  if (!FirstUsedPeriod(trn)) {
    BRIterator<BOBucketPeriod> it(trn, this, periods);
    it.GotoLast();
    while (it.PreviousFetch()) it->Delete(trn);
    return RKDateTime::minimum;
  }

  // Of the unused periods at the start of the grid that start on or before the horizon start, only
  // the last stays, unless it is the grid's last period.
  const RKDateTime horizonStart = Moved(BOParameter::GetPlannerStartDate(trn),
                                        -static_cast<std::int64_t>(BOParameter::GetValueAsDuration(
                                            trn, kHistoricalHorizon, nullptr)));
  {
    BRIterator<BOBucketPeriod> it(trn, this, periods);
    BOBucketPeriod* passed = nullptr;
    while (it.FetchNext() && !it->IsUsed(trn) && it->GetStartDate(trn) <= horizonStart) {
      if (passed) passed->Delete(trn);
      passed = it.GetPtr();
    }
    if (passed && passed->GetEndDate(trn).IsMaximum()) passed->Delete(trn);
  }

  // From the end back to the period that follows the last used one: the unused periods that start
  // on or after the window start go.
  RKDateTime earliestDeleted = RKDateTime::minimum;
  BRIterator<BOBucketPeriod> it(trn, this, periods);
  it.GotoLast();
  if (it.PreviousFetch()) {
    BOBucketPeriod* later = it.GetPtr();
    while (it.PreviousFetch() && !it->IsDeleted(trn, false) && !it->IsUsed(trn)) {
      const RKDateTime start = later->GetStartDate(trn);
      if (start < from) break;
      later->Delete(trn);
      earliestDeleted = start;
      later = it.GetPtr();
    }
  }
  // What went is laid again: from the earliest start that went on.
  if (!earliestDeleted.IsMinimum()) return Moved(earliestDeleted, -1);

  // Nothing went: new periods follow the last one.
  BRIterator<BOBucketPeriod> last(trn, this, periods);
  last.GotoLast();
  return last.PreviousFetch() ? Moved(last->GetStartDate(trn), 1) : RKDateTime::minimum;
}

// ---------------------------------------------------------------------------------------------
// Calendar boundaries

bool BOBucketPeriod::GetNextBucket(const RKDateTime& bucketStart, const RKDateTime& periodEnd, BOPeriodType type,
                                   std::uint32_t day, long time, RKDateTime& bucketEnd, const RKTimeZone& zone) {
  if (periodEnd <= bucketStart) return false;
  try {
    // The boundaries are laid on the local clock, the bucket type's zone taken as a shift from it.
    const RKLocalZone local;
    const auto shift = [&](const RKDateTime& d) -> std::int64_t {
      return std::int64_t(RKTimeZone::GetOffset(zone, d)) - local.GetOffset(d);
    };
    const RKDateTime s = bucketStart - shift(bucketStart);
    const RKDateTimeParts start = local.GetParts(s);
    const int step = StepInDays(type, day, start);
    if (step == 0) {
      bucketEnd = RKDateTime(-1);
      return false;
    }
    RKDateTime e = s + step * kDay;
    // Across a change of the local offset the day keeps its clock time, unless the clocks skipped
    // that time on the day (moved forward at midnight): the day is then taken where it lies.
    const int target = DayAfter(start, step);
    const RKDateTime sameClock = e + (std::int64_t(local.GetOffset(e)) - local.GetOffset(s));
    if (LocalDay(local.GetParts(sameClock)) == target || LocalDay(local.GetParts(e)) != target) e = sameClock;
    const RKDateTimeParts clock = local.GetParts(e);
    const RKDateTime onTheDay = e;
    e -= clock.hour * 3600 + clock.minute * 60;
    e += time;
    // A time of day that the clocks skipped lands in the day before: it is taken after the skip.
    if (LocalDay(local.GetParts(e)) < LocalDay(clock))
      e += std::int64_t(local.GetOffset(e)) - local.GetOffset(onTheDay);
    // Back from the local clock to the bucket type's zone: the shift is that of the instant reached,
    // so it is read again there; where the two readings disagree the zone skipped that clock time,
    // which is then taken after the skip.
    const RKDateTime reached = e + shift(e);
    const RKDateTime settled = e + shift(reached);
    e = shift(settled) == shift(reached) ? settled : reached;
    bucketEnd = e;
    return bucketStart < e && e <= periodEnd;
  } catch (const RKDateException&) {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Generation

bool BOCalendarBucketType::GenerateBucketPeriod(DBTransaction* trn, const RKDateTime& from, const RKDateTime& to) {
  if (to < from) return false;
  const RKDateTime clean = CleanBucketPeriod(trn, from);
  const BOPeriodType type = GetPeriodType(trn);
  const RKTimeZone zone = GetTimeZone(trn);
  const std::uint32_t day = GetDay(trn);
  const std::int32_t time = GetTime(trn);
  if (zone.IsEmpty() || time >= kDay) return false;
  bool added = false;
  RKDateTime cursor = Moved(from, -kDay);
  RKDateTime boundary;
  while (BOBucketPeriod::GetNextBucket(cursor, to, type, day, time, boundary, zone)) {
    if (boundary >= from && boundary > clean) {
      BOBucketPeriod::AddBucketPeriod(trn, this, boundary);
      added = true;
    }
    cursor = boundary;
  }
  return added;
}

// A duration below a second, or one not set, lays no grid.
bool BOFixedDurationBucketType::GenerateBucketPeriod(DBTransaction* trn, const RKDateTime& from,
                                                     const RKDateTime& to) {
  if (to < from) return false;
  const RKDateTime clean = CleanBucketPeriod(trn, from);
  const RKDateTime anchor = GetStartDate(trn);
  const std::int64_t d = GetDuration(trn);
  if (d < 1 || d == BO_INVALID_DURATION) return false;
  bool added = false;
  try {
    RKDateTime m = std::max({anchor, clean, from});
    const std::int64_t r = (m - anchor) % d;
    if (r > 0) m += d - r;
    for (; m < to; m += d)
      if (m > clean) {
        BOBucketPeriod::AddBucketPeriod(trn, this, m);
        added = true;
      }
  } catch (const RKDateException&) {
    // The grid ends at the last date.
  }
  return added;
}
