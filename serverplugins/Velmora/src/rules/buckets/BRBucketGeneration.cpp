// Generation of bucket periods for a window: a calendar bucket type lays its boundaries every day,
// week, second week or month at a time of day in its own time zone, whatever the server's zone; a
// fixed-duration bucket type every so many seconds from its anchor. Before generating, the bucket type
// cleans its grid: old unused periods before the historical horizon go, and so do the unused periods
// at its end, which the generation lays again from the earliest start that went (so that a
// regenerated grid keeps its rhythm); used periods stay. What a generation would add can be counted
// beforehand without adding anything.
//
// Triggers, in registration order:
//   "BOCalendarBucketType::SetValidate"   BOCalendarBucketType only, any member  set  validate  after passing on
#include <algorithm>
#include <new>

#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRDates.h"
#include "rules/BRError.h"
#include "rules/BRIterator.h"
#include "rules/BRSupplyNetwork.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrTimeOfDay = 21002;
constexpr long kErrDayOfPeriod = 21003;
constexpr std::int64_t kDay = 86400;
constexpr unsigned kHistoricalHorizon = 4338;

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

// The step, in days, from `from` to the next day of the grid of the period type; 0 for an unknown
// period type.
int StepInDays(BOPeriodType type, std::uint32_t day, const RKDate& from) {
  switch (type) {
    case PT_Daily: return 1;
    case PT_Weekly:
    case PT_BiWeekly: {
      const int weekDay = from.GetWeekDay() - 1;  // 0 = Sunday
      const int k = static_cast<int>((static_cast<std::int64_t>(day) - weekDay + 7) % 7);
      return k != 0 ? k : type == PT_Weekly ? 7 : 14;
    }
    case PT_Monthly: {
      // The first of the next 31 days that falls on the day of the month; else the last day of a
      // month met on the way (a day 31 in a 30-day month falls on the 30th).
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

// Seconds the clocks of `zone` are ahead of UTC at `t`.
std::int64_t AheadOfUtc(const RKTimeZone& zone, std::int64_t t) {
  return -std::int64_t(RKTimeZone::GetOffset(zone, RKDateTime(t)));
}

// The instant (seconds since 1970, unchecked against the range of dates) the clocks of `zone` show
// `time` seconds into the local day `date`. Where they show it twice (an hour lived again when they
// go back) it is the first; where they skip it, it is read with the offset in force before the skip,
// so it lies as far after the skip as the time lay after its start (02:30 on a day that jumps from
// 02:00 to 03:00 is 03:30; a midnight skipped to 01:00 is 01:00).
std::int64_t AtLocalTime(const RKDate& date, std::int64_t time, const RKTimeZone& zone) {
  const std::int64_t wall = std::int64_t(date.GetDayCount()) * kDay + time;  // the clock time, as if at UTC
  // A zone's offset changes at most once within two days: the one in force a day before and the one
  // a day after are the only ones the clock time can be read with.
  const std::int64_t before = AheadOfUtc(zone, wall - kDay), after = AheadOfUtc(zone, wall + kDay);
  const auto shown = [&](std::int64_t ahead) { return AheadOfUtc(zone, wall - ahead) == ahead; };
  std::int64_t t = wall - before;
  if (shown(after) && (!shown(before) || wall - after < t)) t = wall - after;
  return t;
}

// The days of a calendar grid, from the window start on, each with its boundary: the bucket type's
// time of day on that day in its zone, whatever the zone of the server. The days are walked on the
// calendar alone, so a day whose clocks skip its time keeps its place and the grid goes on past it.
class CalendarGrid {
 public:
  // The walk starts on the local day before `from`'s; the first day of the grid follows it.
  CalendarGrid(BOPeriodType type, std::uint32_t day, std::int64_t time, const RKTimeZone& zone, const RKDateTime& from)
      : type_(type), day_(day), time_(time), zone_(zone), date_(from, zone) {
    date_ += -1;
  }

  // Moves to the next day of the grid; false for an unknown period type.
  bool Next() {
    const int step = StepInDays(type_, day_, date_);
    date_ += step;
    return step != 0;
  }
  // The boundary on the current day, in seconds since 1970 (it may lie outside the range of dates).
  std::int64_t Boundary() const { return AtLocalTime(date_, time_, zone_); }
  // The boundary's day and time read on a clock at UTC: the boundary lies less than two days from it.
  std::int64_t OnUtcClock() const { return std::int64_t(date_.GetDayCount()) * kDay + time_; }

 private:
  BOPeriodType type_;
  std::uint32_t day_;
  std::int64_t time_;
  RKTimeZone zone_;
  RKDate date_;  // the current day of the grid, local to zone_
};

// Generation adds no period before the one that closes the grid's used span: the start of that
// period (no date when no period is used). Counts of what a generation would add start after it.
RKDateTime KeptUntil(DBTransaction* trn, const BOBucketType* type) {
  const BOBucketPeriod* used = type->LastUsedPeriod(trn);
  if (!used) return RKDateTime::minimum;
  const BOBucketPeriod* next = used->GotoNextPeriod(trn);
  return (next ? next : used)->GetStartDate(trn);
}

// The first instant of the grid anchor + n * d at or after `m` (d above 0, m not before anchor).
RKDateTime FirstOnGrid(const RKDateTime& anchor, std::int64_t d, RKDateTime m) {
  const std::int64_t r = (m - anchor) % d;
  if (r > 0) m += d - r;
  return m;
}

// A fixed grid's duration, or 0 when it lays no grid (below a second, or not set).
std::int64_t GridStep(const BOFixedDurationBucketType* type, DBTransaction* trn) {
  const std::int64_t d = type->GetDuration(trn);
  return d < 1 || d == BO_INVALID_DURATION ? 0 : d;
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
  const RKDateTime horizonStart = brdates::After(BOParameter::GetPlannerStartDate(trn),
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
  if (!earliestDeleted.IsMinimum()) return brdates::After(earliestDeleted, -1);

  // Nothing went: new periods follow the last one.
  BRIterator<BOBucketPeriod> last(trn, this, periods);
  last.GotoLast();
  return last.PreviousFetch() ? brdates::After(last->GetStartDate(trn), 1) : RKDateTime::minimum;
}

// ---------------------------------------------------------------------------------------------
// Calendar boundaries

bool BOBucketPeriod::GetNextBucket(const RKDateTime& bucketStart, const RKDateTime& periodEnd, BOPeriodType type,
                                   std::uint32_t day, long time, RKDateTime& bucketEnd, const RKTimeZone& zone) {
  if (periodEnd <= bucketStart) return false;
  RKDate date(bucketStart, zone);
  const int step = StepInDays(type, day, date);
  if (step == 0) {
    bucketEnd = RKDateTime(-1);
    return false;
  }
  date += step;
  try {
    bucketEnd = RKDateTime::minimum + AtLocalTime(date, time, zone);
  } catch (const RKDateException&) {
    return false;
  }
  return bucketStart < bucketEnd && bucketEnd <= periodEnd;
}

// ---------------------------------------------------------------------------------------------
// Generation

bool BOCalendarBucketType::GenerateBucketPeriod(DBTransaction* trn, const RKDateTime& from, const RKDateTime& to) {
  if (to < from) return false;
  const RKDateTime clean = CleanBucketPeriod(trn, from);
  const RKTimeZone zone = GetTimeZone(trn);
  const std::int32_t time = GetTime(trn);
  if (zone.IsEmpty() || time >= kDay) return false;
  bool added = false;
  CalendarGrid grid(GetPeriodType(trn), GetDay(trn), time, zone, from);
  std::int64_t last = RKDateTime::kMinimum - 1;
  while (grid.Next()) {
    const std::int64_t boundary = grid.Boundary();
    if (boundary > to.GetTime()) break;
    // A day the zone left out whole lands on the next day's boundary: one period for both.
    if (boundary < from.GetTime() || boundary <= last) continue;
    last = boundary;
    if (boundary > clean.GetTime()) {
      BOBucketPeriod::AddBucketPeriod(trn, this, RKDateTime(boundary));
      added = true;
    }
  }
  return added;
}

// The days are walked on the calendar; only those whose boundary may lie near the window's start or
// end are placed on the clock, so a count costs a step of date arithmetic per period.
std::int64_t BOCalendarBucketType::CountBucketPeriods(DBTransaction* trn, const RKDateTime& from,
                                                      const RKDateTime& to) const {
  const RKTimeZone zone = GetTimeZone(trn);
  const std::int32_t time = GetTime(trn);
  const RKDateTime after = std::max(from, brdates::After(KeptUntil(trn, this), 1));
  if (to < after || zone.IsEmpty() || time >= kDay) return 0;
  const std::int64_t first = after.GetTime(), last = to.GetTime();
  CalendarGrid grid(GetPeriodType(trn), GetDay(trn), time, zone, after);
  std::int64_t count = 0;
  while (grid.Next()) {
    const std::int64_t onClock = grid.OnUtcClock();
    if (onClock > last + 2 * kDay) break;
    if (onClock < first - 2 * kDay) continue;
    if (onClock <= first + 2 * kDay || onClock >= last - 2 * kDay) {
      const std::int64_t boundary = grid.Boundary();
      if (boundary > last) break;
      if (boundary < first) continue;
    }
    ++count;
  }
  return count;
}

bool BOFixedDurationBucketType::GenerateBucketPeriod(DBTransaction* trn, const RKDateTime& from,
                                                     const RKDateTime& to) {
  if (to < from) return false;
  const RKDateTime clean = CleanBucketPeriod(trn, from);
  const RKDateTime anchor = GetStartDate(trn);
  const std::int64_t d = GridStep(this, trn);
  if (d == 0) return false;
  bool added = false;
  try {
    for (RKDateTime m = FirstOnGrid(anchor, d, std::max({anchor, clean, from})); m < to; m += d)
      if (m > clean) {
        BOBucketPeriod::AddBucketPeriod(trn, this, m);
        added = true;
      }
  } catch (const RKDateException&) {
    // The grid ends at the last date.
  }
  return added;
}

std::int64_t BOFixedDurationBucketType::CountBucketPeriods(DBTransaction* trn, const RKDateTime& from,
                                                           const RKDateTime& to) const {
  const RKDateTime anchor = GetStartDate(trn);
  const std::int64_t d = GridStep(this, trn);
  if (d == 0 || to <= from) return 0;
  try {
    const RKDateTime first = FirstOnGrid(anchor, d, std::max({anchor, brdates::After(KeptUntil(trn, this), 1), from}));
    return first < to ? (to - first + d - 1) / d : 0;
  } catch (const RKDateException&) {
    return 0;  // the grid's first period would lie beyond the last date
  }
}
