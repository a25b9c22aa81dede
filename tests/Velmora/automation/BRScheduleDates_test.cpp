// Next execution dates of a schedule, read on the local clock of Paris: once, every so many seconds,
// on selected week days and on selected month days, with the start and end dates around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "automation/BRSchedule.h"
#include "tarvandcore/RKDateTime.h"
#include "types/qsEnums.h"

namespace {

// The zone is not an argument: the parts count as Paris time only while the fixture's zone is in
// force, so the tests call this from their bodies and not from static data. Seconds are fixed at
// zero; a date off the minute is made by adding seconds to the result.
RKDateTime Paris(int year, int month, int day, int hour, int minute = 0) {
  return RKDateTime::FromParts(year, month, day, hour, minute, 0);
}

// A lookup over sorted days, as a trigger's index of selected days answers it.
BRSelectedDayFrom DaysFrom(std::vector<std::uint32_t> days) {
  // The binary search below needs ascending order, while a row may list its days in any order. A
  // day given twice does no harm, since the search stops at the first of equals.
  std::sort(days.begin(), days.end());
  // The lambda holds its own copy of the sorted days, so the lookup stays valid after this
  // function's parameter is gone.
  return [days](std::uint32_t from) -> std::optional<std::uint32_t> {
    // The bound is inclusive. With days 5 and 20, asking from 5 gives 5, from 6 gives 20, and from
    // 21 gives nothing.
    auto it = std::lower_bound(days.begin(), days.end(), from);
    // The lookup does not wrap round: past the last day, or with no days at all, it answers
    // nothing, and going on to the next week or month is left to the code that asks.
    if (it == days.end()) return std::nullopt;
    return *it;
  };
}

class ScheduleDatesTest : public ::testing::Test {
 protected:
  // As a member it is set before a test body builds its first date and lasts until the fixture is
  // destroyed, so inputs and expected dates are read in the same zone.
  RKScopedTimeZone zone_{"Europe/Paris"};
};

// One row for both table tests. Rows are filled by position, so a new or moved field changes the
// meaning of every row below.
struct DateCase {
  const char* what;
  // A plain integer rather than the enum, so that a row can carry a value such as 9 that is no
  // known repetition.
  std::int32_t repetition;
  RKDateTime start;
  // The minimum means no end. A date equal to the end still counts; only a later one is dropped.
  RKDateTime end;
  // Seconds between runs for RT_EverySeconds, where 0 gives no date.
  std::int32_t frequency;
  // WD_ values for week days or 1 to 31 for month days, depending on the repetition; left empty by
  // the others.
  std::vector<std::uint32_t> days;
  // The clock time in the first test; in the second, the time that the result must come after.
  RKDateTime now;
  RKDateTime expected;  // the minimum: no date
};

// While the start is ahead it is the answer, even on a day that is not selected: Friday is chosen,
// yet Monday the 7th comes back. From then on, a single run and the day repetitions accept a date
// equal to now, whereas RT_EverySeconds goes strictly past it.
TEST_F(ScheduleDatesTest, NextExecutionDateFollowsTheRepetition) {
  const RKDateTime none = RKDateTime::minimum;
  // 2030-01-07 is a Monday (WD_Monday 2); 2030-03-31 is the change to summer time in Paris.
  const RKDateTime monday9 = Paris(2030, 1, 7, 9);
  // In the first row 12:30 lies 9000 s after the start, two and a half periods, so the third
  // multiple, 10800 s, gives 13:00. Day rows keep 09:00 on the wall clock across the change to
  // summer time instead of adding whole 86400 s days. A month day beyond the month's length falls
  // on its last day: 31 gives 30 April, then 31 May.
  const DateCase cases[] = {
      {"every hour: the next multiple after now", RT_EverySeconds, Paris(2030, 1, 7, 10), none, 3600, {},
       Paris(2030, 1, 7, 12, 30), Paris(2030, 1, 7, 13)},
      {"every hour: strictly after now", RT_EverySeconds, Paris(2030, 1, 7, 10), none, 3600, {},
       Paris(2030, 1, 7, 13), Paris(2030, 1, 7, 14)},
      {"every hour: none at zero frequency", RT_EverySeconds, Paris(2030, 1, 7, 10), none, 0, {},
       Paris(2030, 1, 7, 13), none},
      {"every hour: the next run after the end", RT_EverySeconds, Paris(2030, 1, 7, 10), Paris(2030, 1, 7, 13, 30),
       3600, {}, Paris(2030, 1, 7, 13, 10), none},
      {"every hour: now at the end", RT_EverySeconds, Paris(2030, 1, 7, 10), Paris(2030, 1, 7, 13), 3600, {},
       Paris(2030, 1, 7, 13), none},
      {"once: the start ahead", RT_Once, monday9, none, 0, {}, Paris(2030, 1, 7, 8), monday9},
      {"once: the start itself", RT_Once, monday9, none, 0, {}, monday9, monday9},
      {"once: passed", RT_Once, monday9, none, 0, {}, Paris(2030, 1, 7, 9, 1), none},
      {"every hour: the start ahead", RT_EverySeconds, monday9, none, 3600, {}, Paris(2030, 1, 6, 8), monday9},
      {"week days: the start ahead", RT_SelectedWeekDays, monday9, none, 1, {WD_Friday}, Paris(2030, 1, 6, 8),
       monday9},
      {"month days: the start ahead", RT_SelectedMonthDays, monday9, none, 1, {20}, Paris(2030, 1, 6, 8), monday9},
      {"the start ahead but after the end", RT_Once, monday9, Paris(2030, 1, 7, 8), 0, {}, Paris(2030, 1, 6, 8),
       none},
      {"unknown repetition", 9, monday9, none, 3600, {}, Paris(2030, 1, 8, 8), none},
      {"week days: today before the time", RT_SelectedWeekDays, monday9, none, 1, {WD_Monday},
       Paris(2030, 1, 14, 8), Paris(2030, 1, 14, 9)},
      {"week days: today at the time", RT_SelectedWeekDays, monday9, none, 1, {WD_Monday}, Paris(2030, 1, 14, 9),
       Paris(2030, 1, 14, 9)},
      {"week days: today passed, one week on", RT_SelectedWeekDays, monday9, none, 1, {WD_Monday},
       Paris(2030, 1, 14, 10), Paris(2030, 1, 21, 9)},
      {"week days: today passed, a later day", RT_SelectedWeekDays, monday9, none, 1, {WD_Monday, WD_Thursday},
       Paris(2030, 1, 14, 10), Paris(2030, 1, 17, 9)},
      {"week days: past the last day, the first of next week", RT_SelectedWeekDays, monday9, none, 1,
       {WD_Monday, WD_Wednesday}, Paris(2030, 1, 18, 10), Paris(2030, 1, 21, 9)},
      {"week days: Saturday today, before the time", RT_SelectedWeekDays, monday9, none, 1, {WD_Saturday},
       Paris(2030, 1, 12, 8), Paris(2030, 1, 12, 9)},
      {"week days: Saturday today, passed", RT_SelectedWeekDays, monday9, none, 1, {WD_Saturday},
       Paris(2030, 1, 12, 10), Paris(2030, 1, 19, 9)},
      {"week days: Sunday after a Saturday", RT_SelectedWeekDays, monday9, none, 1, {WD_Sunday},
       Paris(2030, 1, 12, 10), Paris(2030, 1, 13, 9)},
      {"week days: none selected", RT_SelectedWeekDays, monday9, none, 1, {}, Paris(2030, 1, 12, 10), none},
      {"week days: Monday across the change to summer time", RT_SelectedWeekDays, monday9, none, 1, {WD_Monday},
       Paris(2030, 3, 30, 12), Paris(2030, 4, 1, 9)},
      {"week days: today in summer time, before 09:00 summer time", RT_SelectedWeekDays, monday9, none, 1,
       {WD_Monday}, Paris(2030, 4, 1, 8, 30), Paris(2030, 4, 1, 9)},
      {"week days: today in summer time, past 09:00 summer time", RT_SelectedWeekDays, monday9, none, 1,
       {WD_Monday}, Paris(2030, 4, 1, 9, 30), Paris(2030, 4, 8, 9)},
      {"week days: the next run after the end", RT_SelectedWeekDays, monday9, Paris(2030, 1, 20, 0), 1,
       {WD_Monday}, Paris(2030, 1, 14, 10), none},
      {"month days: later this month", RT_SelectedMonthDays, monday9, none, 1, {5, 20}, Paris(2030, 1, 10, 12),
       Paris(2030, 1, 20, 9)},
      {"month days: today passed, next month", RT_SelectedMonthDays, monday9, none, 1, {10},
       Paris(2030, 1, 10, 12), Paris(2030, 2, 10, 9)},
      {"month days: day 31 in a 30-day month", RT_SelectedMonthDays, monday9, none, 1, {31},
       Paris(2030, 4, 10, 12), Paris(2030, 4, 30, 9)},
      {"month days: day 31 on 30 April before the time", RT_SelectedMonthDays, monday9, none, 1, {31},
       Paris(2030, 4, 30, 8), Paris(2030, 4, 30, 9)},
      {"month days: day 31 on 30 April after the time", RT_SelectedMonthDays, monday9, none, 1, {31},
       Paris(2030, 4, 30, 12), Paris(2030, 5, 31, 9)},
      {"month days: day 30 seen from 31 January", RT_SelectedMonthDays, monday9, none, 1, {30},
       Paris(2030, 1, 31, 12), Paris(2030, 2, 28, 9)},
      {"month days: day 30 in a leap February", RT_SelectedMonthDays, monday9, none, 1, {30},
       Paris(2032, 1, 31, 12), Paris(2032, 2, 29, 9)},
      {"month days: December to January", RT_SelectedMonthDays, monday9, none, 1, {5}, Paris(2030, 12, 20, 12),
       Paris(2031, 1, 5, 9)},
      {"month days: across the change to summer time", RT_SelectedMonthDays, monday9, none, 1, {2},
       Paris(2030, 3, 20, 12), Paris(2030, 4, 2, 9)},
      {"month days: none selected", RT_SelectedMonthDays, monday9, none, 1, {}, Paris(2030, 1, 20, 12), none},
  };
  for (const DateCase& c : cases) {
    // The order here differs from the row's. Frequency and repetition are both 32-bit integers, so
    // swapping them would still compile.
    const BRSchedule schedule{c.start, c.end, c.frequency, c.repetition};
    // EXPECT lets the remaining rows run after a mismatch. The days are passed by copy, so the
    // second call, made for the failure message, sees the same row.
    EXPECT_EQ(BRNextExecutionDate(schedule, DaysFrom(c.days), c.now), c.expected)
        << c.what << ": got " << BRNextExecutionDate(schedule, DaysFrom(c.days), c.now).AsString().AsUTF8();
  }
}

// The date after a run: the first of the schedule strictly after the time given (the date run, or
// the run's end when that is later), also when that time is a date of the schedule itself.
TEST_F(ScheduleDatesTest, NextExecutionDateAfterIsStrictlyAfter) {
  const RKDateTime none = RKDateTime::minimum;
  // A Monday and also the 7th, so this one date belongs to both the week-day and the month-day
  // rows.
  const RKDateTime start = Paris(2030, 1, 7, 9);
  // The given time is excluded for every repetition: a single run asked at its start gives none
  // here, where BRNextExecutionDate gives the start. At 10 s, 25 s in leads to 30, and so does
  // 30's predecessor, 20. The rows at RKDateTime::maximum require no date when no later second
  // exists, rather than one wrapped round to the past.
  const DateCase cases[] = {
      {"every second: the second after the start", RT_EverySeconds, start, none, 1, {}, start, start + 1},
      {"every second: the second after a later date", RT_EverySeconds, start, none, 1, {}, start + 5, start + 6},
      {"every 3 s: the next multiple after a date", RT_EverySeconds, start, none, 3, {}, start + 3, start + 6},
      {"every 10 s: the first after a run's end", RT_EverySeconds, start, none, 10, {}, start + 25, start + 30},
      {"every 10 s: the first after a run's end on a date", RT_EverySeconds, start, none, 10, {}, start + 20,
       start + 30},
      {"every second: the start while before it", RT_EverySeconds, start, none, 1, {}, start - 5, start},
      {"every hour: the end itself", RT_EverySeconds, start, start + 7200, 3600, {}, start + 3600, start + 7200},
      {"every hour: none after the end", RT_EverySeconds, start, start + 7200, 3600, {}, start + 7200, none},
      {"every second: none after the range's last second", RT_EverySeconds, start, none, 1, {},
       RKDateTime::maximum, none},
      {"once: none after the start", RT_Once, start, none, 0, {}, start, none},
      {"week days: the next week after the day's date", RT_SelectedWeekDays, start, none, 1, {WD_Monday}, start,
       Paris(2030, 1, 14, 9)},
      {"month days: the next month after the day's date", RT_SelectedMonthDays, start, none, 1, {7}, start,
       Paris(2030, 2, 7, 9)},
      {"week days: none after the range's last second", RT_SelectedWeekDays, start, none, 1, {WD_Monday},
       RKDateTime::maximum, none},
  };
  for (const DateCase& c : cases) {
    const BRSchedule schedule{c.start, c.end, c.frequency, c.repetition};
    EXPECT_EQ(BRNextExecutionDateAfter(schedule, DaysFrom(c.days), c.now), c.expected)
        << c.what << ": got " << BRNextExecutionDateAfter(schedule, DaysFrom(c.days), c.now).AsString().AsUTF8();
  }
}

// However the month and the time fall, the next date never lies before now.
TEST_F(ScheduleDatesTest, MonthDaysNeverGiveAPastDate) {
  // Without an end a date exists for every now, so a returned minimum would fail the first
  // assertion below.
  const BRSchedule schedule{Paris(2030, 1, 1, 9), RKDateTime::minimum, 1, RT_SelectedMonthDays};
  // Days 29 to 31 bring in the months too short for them. The half-day step puts now on both sides
  // of 09:00 each day: 00:00 and 12:00 in winter, 01:00 and 13:00 in summer time.
  for (std::uint32_t day = 1; day <= 31; ++day)
    for (RKDateTime now = Paris(2030, 1, 1, 0); now < Paris(2031, 1, 1, 0); now += 86400 / 2) {
      const RKDateTime next = BRNextExecutionDate(schedule, DaysFrom({day}), now);
      // ASSERT ends the test at the first bad date, since the loops make over 22,000 passes.
      ASSERT_GE(next, now) << "day " << day << " at " << now.AsString().AsUTF8();
      // Two neighbouring dates are at most 31 days apart, plus an hour when summer time ends, so
      // 32 days is enough room. A skipped month shows up: from noon on 10 January to 10 March is
      // nearly 59 days.
      ASSERT_LT(next - now, 32 * 86400) << "day " << day << " at " << now.AsString().AsUTF8();
    }
}

}  // namespace
