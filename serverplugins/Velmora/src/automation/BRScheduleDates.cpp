// Next execution dates of a schedule: once, every so many seconds, or on selected week or month days
// at the local time of day of the start date.
#include <cstdint>

#include "automation/BRSchedule.h"
#include "types/qsEnums.h"

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::uint32_t kDaysInWeek = 7;
constexpr std::uint32_t kLongestMonth = 31;

// The start date moved by whole days onto `day` (a local calendar day), corrected by the change of
// the local zone's offset between the two dates, so that a run keeps the start's local time of day
// across a change between standard and daylight-saving time. None when it leaves the date range.
std::optional<RKDateTime> OnDay(const RKDateTime& start, const RKDate& startDay, const RKDate& day) {
  const std::int64_t moved = start.GetTime() + std::int64_t(day - startDay) * kDay;
  if (moved < RKDateTime::kMinimum || moved > RKDateTime::kMaximum) return std::nullopt;
  const RKDateTime uncorrected(moved);
  const std::int64_t t = moved + RKTimeZone::GetOffset(RKDateTime::localTimeZone, uncorrected) -
                         RKTimeZone::GetOffset(RKDateTime::localTimeZone, start);
  if (t < RKDateTime::kMinimum || t > RKDateTime::kMaximum) return std::nullopt;
  return RKDateTime(t);
}

// The first selected day within [from, last], or none.
std::optional<std::uint32_t> DayWithin(const BRSelectedDayFrom& dayFrom, std::uint32_t from, std::uint32_t last) {
  const std::optional<std::uint32_t> day = dayFrom(from);
  if (!day || *day > last) return std::nullopt;
  return day;
}

// Today's run when its day is selected and its time has not passed, else the next selected day of
// the week, this week or the next.
std::optional<RKDateTime> NextOnWeekDays(const BRSchedule& s, const BRSelectedDayFrom& dayFrom, const RKDate& today,
                                         const RKDate& startDay, const RKDateTime& now) {
  const auto key = static_cast<std::uint32_t>(today.GetWeekDay());
  std::optional<std::uint32_t> day = DayWithin(dayFrom, key, kDaysInWeek);
  if (day && *day == key) {
    const std::optional<RKDateTime> todays = OnDay(s.startDate, startDay, today);
    if (todays && *todays >= now) return todays;
    day = DayWithin(dayFrom, key + 1, kDaysInWeek);
  }
  std::int32_t ahead = 0;
  if (day) {
    ahead = static_cast<std::int32_t>(*day - key);
  } else {
    day = DayWithin(dayFrom, 1, kDaysInWeek);
    if (!day) return std::nullopt;
    ahead = static_cast<std::int32_t>(*day + kDaysInWeek - key);
  }
  RKDate next = today;
  next += ahead;
  return OnDay(s.startDate, startDay, next);
}

// The same on days of the month. A selected day that the month lacks falls on its last day; once
// this month has nothing left after now, the first selected day of the next month is the run.
std::optional<RKDateTime> NextOnMonthDays(const BRSchedule& s, const BRSelectedDayFrom& dayFrom, const RKDate& today,
                                          const RKDate& startDay, const RKDateTime& now) {
  int dayOfMonth = 0, month = 0, year = 0;
  today.GetDate(dayOfMonth, month, year);
  const auto key = static_cast<std::uint32_t>(dayOfMonth);
  const auto lastOfMonth = static_cast<std::uint32_t>(RKDate::days_in_month(month, year));
  // Every selected day from today's on falls on today or later in this month.
  std::optional<std::uint32_t> day = DayWithin(dayFrom, key, kLongestMonth);
  if (day && (*day == key || key == lastOfMonth)) {
    const std::optional<RKDateTime> todays = OnDay(s.startDate, startDay, today);
    if (todays && *todays >= now) return todays;
    day = key == lastOfMonth ? std::nullopt : DayWithin(dayFrom, key + 1, kLongestMonth);
  }
  if (day) {
    const auto inMonth = static_cast<int>(*day < lastOfMonth ? *day : lastOfMonth);
    return OnDay(s.startDate, startDay, RKDate(inMonth, month, year));
  }
  day = DayWithin(dayFrom, 1, kLongestMonth);
  if (!day) return std::nullopt;
  const int nextMonth = month == 12 ? 1 : month + 1;
  const int nextYear = month == 12 ? year + 1 : year;
  const auto lastOfNext = static_cast<std::uint32_t>(RKDate::days_in_month(nextMonth, nextYear));
  return OnDay(s.startDate, startDay, RKDate(static_cast<int>(*day < lastOfNext ? *day : lastOfNext), nextMonth, nextYear));
}

std::optional<RKDateTime> NextAfterStart(const BRSchedule& s, const BRSelectedDayFrom& dayFrom, const RKDateTime& now) {
  switch (s.repetitionType) {
    case RT_EverySeconds: {
      if (s.frequency <= 0) return std::nullopt;
      const std::int64_t periods = (now - s.startDate) / s.frequency + 1;
      const std::int64_t t = s.startDate.GetTime() + periods * s.frequency;
      if (t > RKDateTime::kMaximum) return std::nullopt;
      return RKDateTime(t);
    }
    case RT_SelectedWeekDays:
      return NextOnWeekDays(s, dayFrom, RKDate(now), RKDate(s.startDate), now);
    case RT_SelectedMonthDays:
      return NextOnMonthDays(s, dayFrom, RKDate(now), RKDate(s.startDate), now);
    default:  // RT_Once after its start, or an unknown repetition
      return std::nullopt;
  }
}

}  // namespace

RKDateTime BRNextExecutionDate(const BRSchedule& schedule, const BRSelectedDayFrom& dayFrom, const RKDateTime& now) {
  const bool hasEnd = !schedule.endDate.IsMinimum();
  std::optional<RKDateTime> next;
  if (now <= schedule.startDate)
    next = schedule.startDate;
  else if (!hasEnd || now < schedule.endDate)
    next = NextAfterStart(schedule, dayFrom, now);
  if (!next || (hasEnd && *next > schedule.endDate)) return RKDateTime::minimum;
  return *next;
}

// Every so many seconds, the multiple after a time at or past the start is already the first strictly
// after it; the other schedules give a date not before the time asked, so they are asked a second on.
RKDateTime BRNextExecutionDateAfter(const BRSchedule& schedule, const BRSelectedDayFrom& dayFrom,
                                    const RKDateTime& after) {
  if (after < schedule.startDate) return BRNextExecutionDate(schedule, dayFrom, after);
  if (schedule.repetitionType != RT_EverySeconds) {
    if (after.GetTime() >= RKDateTime::kMaximum) return RKDateTime::minimum;
    return BRNextExecutionDate(schedule, dayFrom, after + 1);
  }
  const bool hasEnd = !schedule.endDate.IsMinimum();
  if (hasEnd && after >= schedule.endDate) return RKDateTime::minimum;
  const std::optional<RKDateTime> next = NextAfterStart(schedule, dayFrom, after);
  if (!next || (hasEnd && *next > schedule.endDate)) return RKDateTime::minimum;
  return *next;
}
