#include "tarvandcore/RKDateTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Seconds since 1970 of a UTC date and time, computed without any zone.
std::int64_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return std::int64_t(RKDate(d, mo, y).GetDayCount()) * 86400 + h * 3600 + mi * 60 + s;
}

constexpr int TZ_SouthAmericaEastern = 18;
constexpr int TZ_Pacific = 5;
constexpr int TZ_CentralEurope = 23;
constexpr int TZ_India = 42;
constexpr int TZ_Tokyo = 51;
constexpr int TZ_NewZealand = 62;

TEST(RKDateTimeArithmetic, ResultsOutsideTheRangeThrowTheMaximum) {
  RKDateTime t = RKDateTime::maximum - 10;
  t += 10;
  EXPECT_EQ(t, RKDateTime::maximum);
  try {
    t += 1;
    FAIL() << "no exception";
  } catch (const RKDateException& e) {
    EXPECT_EQ(e.GetDate(), RKDateTime::maximum);
  }
  EXPECT_EQ(t, RKDateTime::maximum);  // unchanged by the failed step
  EXPECT_THROW(RKDateTime::minimum - 1, RKDateException);
  EXPECT_THROW(RKDateTime(5) + (-6), RKDateException);
  EXPECT_THROW(RKDateTime(5) -= INT64_MIN, RKDateException);  // no wrap-around
  EXPECT_THROW(RKDateTime::maximum + INT64_MAX, RKDateException);
  EXPECT_EQ(RKDateTime(100) - RKDateTime(250), -150);
  EXPECT_EQ(RKDateTime::maximum.AsString(22), RKString(u"9999/12/31 23:59:59"));
  EXPECT_LT(RKDateTime::minimum, RKDateTime(1));
}

TEST(RKDateTimeText, AsStringAndParsingInTheLocalZone) {
  RKScopedTimeZone tz("Europe/Paris");
  const RKDateTime t(Utc(1998, 10, 20, 7, 5, 0));  // 09:05 in Paris (summer time)
  EXPECT_EQ(t.AsString(RKDateTime::localTimeZone), RKString(u"1998/10/20 09:05:00"));
  EXPECT_EQ(t.AsString(TZ_Pacific), RKString(u"1998/10/20 00:05:00"));

  struct Case {
    const char16_t* text;
    std::int64_t value;
    bool ok;
  };
  const Case cases[] = {
      {u"1998/10/20 09:05:00", Utc(1998, 10, 20, 7, 5), true},
      {u"  1998/10/20 09:05:00 ", Utc(1998, 10, 20, 7, 5), true},
      {u"1998/01/20", Utc(1998, 1, 19, 23), true},  // midnight in winter time
      {u"2419200", 2419200, true},
      {u" 0 ", 0, true},
      {u"2024/02/29 12:00:00", Utc(2024, 2, 29, 11), true},
      {u"2023/02/29", 0, false},
      {u"1998/13/01", 0, false},
      {u"1998/10/20 24:00:00", 0, false},
      {u"1998/10/20 09:05", 0, false},
      {u"1998/10/20x", 0, false},
      {u"98/10/20", 0, false},
      {u"-5", 0, false},
      {u"253402300800", 0, false},
      {u"", 0, false},
      {u"1969/12/31 12:00:00", 0, false},  // before the minimum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RKString(c.text).AsUTF8());
    bool ok = !c.ok;
    EXPECT_EQ(RKString(c.text).AsRKDateTime(&ok).GetTime(), c.value);
    EXPECT_EQ(ok, c.ok);
  }
  // Round trip in a numbered zone.
  bool ok = false;
  EXPECT_EQ(RKString(u"2024/03/31 03:30:00").AsRKDateTime(TZ_CentralEurope, &ok), RKDateTime(Utc(2024, 3, 31, 1, 30)));
  EXPECT_TRUE(ok);
}

// The earliest and the latest date print on the local clock of each zone, a year 10000 east of UTC
// and a 1969 west of it, and read back as the same instant; a second beyond them is refused. The
// UTC texts of the two limits, where they lie beyond the range on the local clock, name the limits.
TEST(RKDateTimeText, LimitsReadBackInEveryZone) {
  constexpr std::int64_t kMax = RKDateTime::kMaximum;
  constexpr std::int64_t kHour = 3600;
  const struct {
    const char* tz;
    int number;  // the same zone by number, 0 when none stands for it
    const char16_t* earliest;
    const char16_t* latest;
    std::int64_t earliestText;  // what "1970/01/01 00:00:00" reads as
    std::int64_t latestText;    // what "9999/12/31 23:59:59" reads as
  } zones[] = {
      {"UTC", 0, u"1970/01/01 00:00:00", u"9999/12/31 23:59:59", 0, kMax},
      {"Asia/Tokyo", TZ_Tokyo, u"1970/01/01 09:00:00", u"10000/01/01 08:59:59", 0, kMax - 9 * kHour},
      {"America/Los_Angeles", TZ_Pacific, u"1969/12/31 16:00:00", u"9999/12/31 15:59:59", 8 * kHour, kMax},
      {"Pacific/Pago_Pago", 2, u"1969/12/31 13:00:00", u"9999/12/31 12:59:59", 11 * kHour, kMax},
      // 10 hours 40 minutes behind UTC in 1970, 14 hours ahead since 1995.
      {"Pacific/Kiritimati", 0, u"1969/12/31 13:20:00", u"10000/01/01 13:59:59", 38400, kMax - 14 * kHour},
  };
  const struct {
    RKDateTime limit;
    RKDateTime beyond;
  } limits[] = {{RKDateTime::minimum, RKDateTime(RKDateTime::kMinimum - 1)},
                {RKDateTime::maximum, RKDateTime(RKDateTime::kMaximum + 1)}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.tz);
    RKScopedTimeZone tz(z.tz);
    EXPECT_EQ(RKDateTime::minimum.AsString(), RKString(z.earliest));
    EXPECT_EQ(RKDateTime::maximum.AsString(), RKString(z.latest));
    std::vector<RKTimeZone> ways{RKDateTime::localTimeZone};
    if (z.number) ways.emplace_back(z.number);
    for (const RKTimeZone& zone : ways) {
      for (const auto& l : limits) {
        SCOPED_TRACE(l.limit.AsString(zone).AsUTF8());
        bool ok = false;
        EXPECT_EQ(l.limit.AsString(zone).AsRKDateTime(zone, &ok), l.limit);
        EXPECT_TRUE(ok);
        ok = true;
        EXPECT_EQ(l.beyond.AsString(zone).AsRKDateTime(zone, &ok), RKDateTime::minimum);
        EXPECT_FALSE(ok);
      }
      const struct {
        const char16_t* text;
        std::int64_t value;
        bool ok;
      } cases[] = {
          {u"1970/01/01 00:00:00", z.earliestText, true},
          {u"9999/12/31 23:59:59", z.latestText, true},
          {u"10001/01/01 00:00:00", 0, false},
          {u"01999/01/01", 0, false},
      };
      for (const auto& c : cases) {
        SCOPED_TRACE(RKString(c.text).AsUTF8());
        bool ok = !c.ok;
        EXPECT_EQ(RKString(c.text).AsRKDateTime(zone, &ok).GetTime(), c.value);
        EXPECT_EQ(ok, c.ok);
      }
    }
  }
  // Only the limits' own texts stand for them: any other date beyond the range is refused.
  const struct {
    int zone;
    const char16_t* text;
  } beyond[] = {{TZ_Pacific, u"9999/12/31 23:59:58"}, {TZ_Tokyo, u"1970/01/01 00:00:01"}};
  for (const auto& b : beyond) {
    bool ok = true;
    EXPECT_EQ(RKString(b.text).AsRKDateTime(b.zone, &ok), RKDateTime::minimum);
    EXPECT_FALSE(ok);
  }
}

// In the hour that repeats when the clock goes back a local time names two instants: it reads as
// the earlier, whatever was read before it (the C library's conversion guesses from its last call).
// A local time of the hour skipped going forward reads on the clock as it stood before the change,
// the length of the change later. The local zone and the zone number of the same zone agree.
TEST(RKDateTimeText, RepeatedAndSkippedHoursReadTheSameWayInEveryOrder) {
  constexpr int TZ_WesternEurope = 26;  // Europe/Berlin
  constexpr int TZ_EasternAUS = 55;     // Australia/Sydney
  const struct {
    const char* tz;
    int number;  // the same zone by number, 0 when none stands for it
    const char16_t* text;
    std::int64_t value;
  } cases[] = {
      // Los Angeles goes back on 2026-11-01 at 09:00 UTC (02:00 PDT to 01:00 PST).
      {"America/Los_Angeles", TZ_Pacific, u"2026/11/01 00:59:59", Utc(2026, 11, 1, 7, 59, 59)},
      {"America/Los_Angeles", TZ_Pacific, u"2026/11/01 01:00:00", Utc(2026, 11, 1, 8)},
      {"America/Los_Angeles", TZ_Pacific, u"2026/11/01 01:30:00", Utc(2026, 11, 1, 8, 30)},
      {"America/Los_Angeles", TZ_Pacific, u"2026/11/01 01:59:59", Utc(2026, 11, 1, 8, 59, 59)},
      {"America/Los_Angeles", TZ_Pacific, u"2026/11/01 02:00:00", Utc(2026, 11, 1, 10)},
      // and forward on 2026-03-08 at 10:00 UTC (02:00 PST to 03:00 PDT).
      {"America/Los_Angeles", TZ_Pacific, u"2026/03/08 01:59:59", Utc(2026, 3, 8, 9, 59, 59)},
      {"America/Los_Angeles", TZ_Pacific, u"2026/03/08 02:00:00", Utc(2026, 3, 8, 10)},
      {"America/Los_Angeles", TZ_Pacific, u"2026/03/08 02:30:00", Utc(2026, 3, 8, 10, 30)},
      {"America/Los_Angeles", TZ_Pacific, u"2026/03/08 03:00:00", Utc(2026, 3, 8, 10)},
      // Berlin goes back on 2026-10-25 at 01:00 UTC (03:00 CEST to 02:00 CET).
      {"Europe/Berlin", TZ_WesternEurope, u"2026/10/25 01:59:59", Utc(2026, 10, 24, 23, 59, 59)},
      {"Europe/Berlin", TZ_WesternEurope, u"2026/10/25 02:00:00", Utc(2026, 10, 25, 0)},
      {"Europe/Berlin", TZ_WesternEurope, u"2026/10/25 02:30:00", Utc(2026, 10, 25, 0, 30)},
      {"Europe/Berlin", TZ_WesternEurope, u"2026/10/25 02:59:59", Utc(2026, 10, 25, 0, 59, 59)},
      {"Europe/Berlin", TZ_WesternEurope, u"2026/10/25 03:00:00", Utc(2026, 10, 25, 2)},
      // and forward on 2026-03-29 at 01:00 UTC (02:00 CET to 03:00 CEST).
      {"Europe/Berlin", TZ_WesternEurope, u"2026/03/29 02:30:00", Utc(2026, 3, 29, 1, 30)},
      {"Europe/Berlin", TZ_WesternEurope, u"2026/03/29 03:00:00", Utc(2026, 3, 29, 1)},
      // Sydney goes back on 2026-04-05 at 16:00 UTC (03:00 AEDT to 02:00 AEST).
      {"Australia/Sydney", TZ_EasternAUS, u"2026/04/05 02:30:00", Utc(2026, 4, 4, 15, 30)},
      // Lord Howe Island moves its clock by half an hour: 01:30 to 02:00 repeats.
      {"Australia/Lord_Howe", 0, u"2026/04/05 01:45:00", Utc(2026, 4, 4, 14, 45)},
  };
  // Texts of winter and summer read before each case, in both orders.
  const char16_t* before[][2] = {{u"2026/01/15 12:00:00", u"2026/07/15 12:00:00"},
                                 {u"2026/07/15 12:00:00", u"2026/01/15 12:00:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + RKString(c.text).AsUTF8());
    RKScopedTimeZone tz(c.tz);
    std::vector<RKTimeZone> ways{RKDateTime::localTimeZone};
    if (c.number) ways.emplace_back(c.number);
    for (const RKTimeZone& zone : ways)
      for (const auto& first : before) {
        for (const char16_t* text : first) RKString(text).AsRKDateTime(zone);
        bool ok = false;
        EXPECT_EQ(RKString(c.text).AsRKDateTime(zone, &ok).GetTime(), c.value) << "zone " << zone.GetNumber();
        EXPECT_TRUE(ok);
      }
  }
}

// Every instant around a change prints a text that reads back as itself, or - in the repeated hour,
// where two instants print the same text - as the earlier of the two; each names the other as its
// twin.
TEST(RKDateTimeText, EveryInstantAroundAChangeReadsBackAsItsFirstInstant) {
  const struct {
    const char* tz;
    std::int64_t change;  // UTC seconds of the change back
  } zones[] = {{"America/Los_Angeles", Utc(2026, 11, 1, 9)},
               {"Europe/Berlin", Utc(2026, 10, 25, 1)},
               {"America/Los_Angeles", Utc(2026, 3, 8, 10)},
               {"Europe/Berlin", Utc(2026, 3, 29, 1)}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.tz);
    RKScopedTimeZone tz(z.tz);
    for (std::int64_t t = z.change - 7200; t <= z.change + 7200; t += 599) {
      const RKString text = RKDateTime(t).AsString();
      SCOPED_TRACE(text.AsUTF8());
      const std::int64_t hourEarlier = t - 3600, hourLater = t + 3600;
      const bool second = RKDateTime(hourEarlier).AsString() == text;
      const bool first = RKDateTime(hourLater).AsString() == text;
      bool ok = false;
      EXPECT_EQ(text.AsRKDateTime(&ok).GetTime(), second ? hourEarlier : t);
      EXPECT_TRUE(ok);
      EXPECT_EQ(RKDateTime(t).RepeatedTwin().GetTime(), second ? hourEarlier : first ? hourLater : t);
    }
    EXPECT_EQ(RKDateTime::minimum.RepeatedTwin(), RKDateTime::minimum);
    EXPECT_EQ(RKDateTime::maximum.RepeatedTwin(), RKDateTime::maximum);
  }
}

TEST(RKTimeZoneOffsets, DaylightSavingChangesOnBothSides) {
  struct Case {
    int zone;
    std::int64_t at;      // UTC seconds of the change
    std::int32_t before;  // UTC minus local, a second before
    std::int32_t after;   // and at the change
  };
  const Case cases[] = {
      // Central Europe: summer time from 2024-03-31 01:00 UTC to 2024-10-27 01:00 UTC.
      {TZ_CentralEurope, Utc(2024, 3, 31, 1), -3600, -7200},
      {TZ_CentralEurope, Utc(2024, 10, 27, 1), -7200, -3600},
      // Pacific: 2024-03-10 02:00 PST and 2024-11-03 02:00 PDT.
      {TZ_Pacific, Utc(2024, 3, 10, 10), 8 * 3600, 7 * 3600},
      {TZ_Pacific, Utc(2024, 11, 3, 9), 7 * 3600, 8 * 3600},
      // New Zealand (southern hemisphere): summer time ends 2024-04-07 03:00 NZDT, starts 2024-09-29 02:00 NZST.
      {TZ_NewZealand, Utc(2024, 4, 6, 14), -13 * 3600, -12 * 3600},
      {TZ_NewZealand, Utc(2024, 9, 28, 14), -12 * 3600, -13 * 3600},
      // British: a zone of offset 0 with summer time.
      {21, Utc(2024, 3, 31, 1), 0, -3600},
      // Brazil had summer time until 2019 (the zone database knows the past rules).
      {17, Utc(2018, 11, 4, 3), 3 * 3600, 2 * 3600},
      // No daylight saving.
      {TZ_Tokyo, Utc(2024, 7, 1), -9 * 3600, -9 * 3600},
      {TZ_India, Utc(2024, 1, 1), -19800, -19800},
      {TZ_SouthAmericaEastern, Utc(2024, 7, 1), 3 * 3600, 3 * 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(RKTimeZone::GetZoneId(c.zone)) + " at " + std::to_string(c.at));
    EXPECT_EQ(RKTimeZone::GetOffset(c.zone, RKDateTime(c.at - 1)), c.before);
    EXPECT_EQ(RKTimeZone::GetOffset(c.zone, RKDateTime(c.at)), c.after);
  }
}

// Each zone number maps to a zone whose standard offset is the one its name stands for.
TEST(RKTimeZoneOffsets, EveryNumberHasItsStandardOffset) {
  // Standard offset of zones 1..62 in minutes east of UTC (in 2015).
  const int kStandardMinutes[62] = {
      -720, -660, -600, -540, -480, -420, -420, -360, -360, -360,  // 1..10
      -300, -300, -300, -240, -240, -210, -180, -180, -120, -60,   // 11..20
      0,    0,    60,   60,   60,   60,   120,  120,  120,  120,   // 21..30
      120,  120,  180,  180,  180,  210,  240,  240,  270,  300,   // 31..40
      300,  330,  360,  330,  420,  480,  480,  480,  480,  540,   // 41..50
      540,  540,  570,  570,  600,  600,  600,  600,  600,  660,   // 51..60
      720,  720,                                                   // 61..62
  };
  ASSERT_EQ(RKTimeZone::GetPredefinedList().size(), 63u);
  EXPECT_EQ(RKTimeZone::GetPredefinedList().front(), RKTimeZone());
  for (int zone = 1; zone <= 62; ++zone) {
    SCOPED_TRACE(std::to_string(zone) + " " + RKTimeZone::GetZoneId(zone));
    EXPECT_EQ(RKTimeZone::GetPredefinedList()[zone].GetNumber(), zone);
    const std::int32_t january = -RKTimeZone::GetOffset(zone, RKDateTime(Utc(2015, 1, 15)));
    const std::int32_t july = -RKTimeZone::GetOffset(zone, RKDateTime(Utc(2015, 7, 15)));
    EXPECT_EQ(std::min(january, july), kStandardMinutes[zone - 1] * 60);
  }
}

TEST(RKTimeZoneOffsets, LocalZoneFollowsTZ) {
  {
    RKScopedTimeZone tz("Europe/Paris");
    EXPECT_EQ(RKTimeZone::GetOffset(RKDateTime::localTimeZone, RKDateTime(Utc(2024, 1, 10))), -3600);
    EXPECT_EQ(RKTimeZone::GetOffset(RKDateTime::localTimeZone, RKDateTime(Utc(2024, 7, 10))), -7200);
  }
  {
    RKScopedTimeZone tz("America/New_York");
    EXPECT_EQ(RKTimeZone::GetOffset(RKTimeZone(), RKDateTime(Utc(2024, 1, 10))), 5 * 3600);
  }
  {
    RKScopedTimeZone tz("UTC");
    EXPECT_EQ(RKTimeZone::GetOffset(RKTimeZone(), RKDateTime(Utc(2024, 7, 10))), 0);
  }
}

// The local zone read from ICU follows TZ through RKScopedTimeZone, agrees with the zone number of
// the same zone on both sides of a change, and each thread reads it from its own copy.
TEST(RKLocalZoneICU, FollowsTZAndMatchesTheSameZoneNumber) {
  constexpr int TZ_Romance = 25;  // Europe/Paris
  const RKDateTime winter(Utc(2024, 3, 30, 12)), summer(Utc(2024, 4, 1, 12));
  {
    RKScopedTimeZone tz("Europe/Paris");
    RKLocalZone local;
    for (const RKDateTime& t : {winter, summer})
      EXPECT_EQ(local.GetOffset(t), RKTimeZone::GetOffset(TZ_Romance, t));
    EXPECT_EQ(local.GetOffset(winter), -3600);
    EXPECT_EQ(local.GetOffset(summer), -7200);
    const RKDateTimeParts p = local.GetParts(summer);
    EXPECT_EQ(p.hour, 14);
    EXPECT_EQ(p.day, 1);
    EXPECT_EQ(p.weekDay, 2);  // a Monday
  }
  {
    RKScopedTimeZone tz("UTC");
    EXPECT_EQ(RKLocalZone().GetOffset(summer), 0);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&] {
        for (int n = 0; n < 200; ++n)
          if (RKLocalZone().GetParts(winter).hour != 12) ++wrong;
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

// With TZ unset the local zone is the system's: dates converted on several threads at once read the
// zone as it was read once, each conversion giving on every thread what it gives on one.
TEST(RKTimeZoneOffsets, LocalDatesOnSeveralThreadsWithTZUnset) {
  RKScopedTimeZone unset(nullptr);
  ASSERT_EQ(std::getenv("TZ"), nullptr);
  std::vector<RKDateTime> dates;
  for (int month = 1; month <= 12; ++month) dates.emplace_back(Utc(2026, month, 1 + month, month, 30));
  std::vector<RKString> texts;
  for (const RKDateTime& t : dates) texts.push_back(t.AsString());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < 50; ++n)
        for (std::size_t k = 0; k < dates.size(); ++k) {
          const RKDateTimeParts p = dates[k].GetParts(RKDateTime::localTimeZone);
          if (dates[k].AsString() != texts[k] ||
              RKDateTime::FromParts(p.year, p.month, p.day, p.hour, p.minute, p.second, RKDateTime::localTimeZone) !=
                  dates[k])
            ++wrong;
        }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(RKDateDays, CalendarAndWeekdays) {
  RKScopedTimeZone tz("Pacific/Auckland");
  EXPECT_EQ(RKDate(1, 1, 1970).GetDayCount(), 0);
  EXPECT_EQ(RKDate(1, 1, 1970).GetWeekDay(), 5);   // Thursday
  EXPECT_EQ(RKDate(15, 6, 2024).GetWeekDay(), 7);  // Saturday
  EXPECT_EQ(RKDate(16, 6, 2024).GetWeekDay(), 1);  // Sunday
  // 2024-06-14 13:00 UTC is Saturday 01:00 in Auckland: the day is the local one.
  const RKDate local(RKDateTime(Utc(2024, 6, 14, 13)));
  EXPECT_EQ(local.GetWeekDay(), 7);
  int d = 0, m = 0, y = 0;
  local.GetDate(d, m, y);
  EXPECT_EQ(d, 15);
  EXPECT_EQ(m, 6);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(local - RKDate(1, 1, 2024), 166);
  EXPECT_EQ(local.AsDateTime(), RKDateTime(Utc(2024, 6, 14, 12)));  // local midnight, NZST

  const int leap[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) EXPECT_EQ(RKDate::days_in_month(month, 2024), leap[month - 1]);
  EXPECT_EQ(RKDate::days_in_month(2, 2023), 28);
  EXPECT_EQ(RKDate::days_in_month(2, 1900), 28);
  EXPECT_EQ(RKDate::days_in_month(2, 2000), 29);
  RKDate last(31, 12, 9999);
  last.GetDate(d, m, y);
  EXPECT_EQ(d * 10000 + m * 100, 311200);
  EXPECT_EQ(y, 9999);
}

TEST(RKClockSeam, FixedAndRestored) {
  const RKDateTime fixed(Utc(2024, 6, 15, 10));
  {
    RKFixedClock clock(fixed);
    EXPECT_EQ(RKClock::Now(), fixed);
    RKClock::Advance(60);
    EXPECT_EQ(RKClock::Now(), fixed + 60);
  }
  EXPECT_FALSE(RKClock::IsFixed());
  EXPECT_GT(RKClock::Now(), RKDateTime(Utc(2020, 1, 1)));
}

TEST(RKDateTimeParts, FromPartsInZones) {
  EXPECT_EQ(RKDateTime::FromParts(2024, 7, 1, 12, 0, 0, TZ_Tokyo), RKDateTime(Utc(2024, 7, 1, 3)));
  EXPECT_EQ(RKDateTime::FromParts(9999, 12, 31, 23, 59, 59, 22), RKDateTime::maximum);
  EXPECT_THROW(RKDateTime::FromParts(9999, 12, 31, 23, 59, 59, TZ_Pacific), RKDateException);
  const RKDateTimeParts p = RKDateTime(Utc(2024, 6, 15, 23, 30)).GetParts(TZ_Tokyo);
  EXPECT_EQ(p.day, 16);
  EXPECT_EQ(p.hour, 8);
  EXPECT_EQ(p.weekDay, 1);
  EXPECT_EQ(p.utcOffset, 9 * 3600);
}

}  // namespace

// Changes that are not one hour, and changes of the standard offset itself: the repeated stretch
// reads as its first instant and each instant of it names the other as its twin; a skipped stretch
// reads on the clock as it stood before the change.
TEST(RKDateTimeText, ChangesOfOtherLengthsAndOfTheStandardOffset) {
  const struct {
    const char* tz;
    const char16_t* text;
    std::int64_t first;  // the instant the text reads as
    std::int64_t twin;   // the other instant the clock shows the text at (first when none)
  } cases[] = {
      // Lord Howe goes back half an hour on 2012-04-01 at 15:00 UTC (02:00 to 01:30).
      {"Australia/Lord_Howe", u"2012/04/01 01:29:59", Utc(2012, 3, 31, 14, 29, 59), Utc(2012, 3, 31, 14, 29, 59)},
      {"Australia/Lord_Howe", u"2012/04/01 01:30:00", Utc(2012, 3, 31, 14, 30), Utc(2012, 3, 31, 15)},
      {"Australia/Lord_Howe", u"2012/04/01 01:59:59", Utc(2012, 3, 31, 14, 59, 59), Utc(2012, 3, 31, 15, 29, 59)},
      {"Australia/Lord_Howe", u"2012/04/01 02:00:00", Utc(2012, 3, 31, 15, 30), Utc(2012, 3, 31, 15, 30)},
      // Moscow moved its standard offset back an hour for good on 2014-10-26 at 22:00 UTC.
      {"Europe/Moscow", u"2014/10/26 01:00:00", Utc(2014, 10, 25, 21), Utc(2014, 10, 25, 22)},
      {"Europe/Moscow", u"2014/10/26 01:59:59", Utc(2014, 10, 25, 21, 59, 59), Utc(2014, 10, 25, 22, 59, 59)},
      // Magadan moved back two hours for good on 2014-10-26 at 14:00 UTC: 00:00 to 02:00 repeats.
      {"Asia/Magadan", u"2014/10/26 00:00:00", Utc(2014, 10, 25, 12), Utc(2014, 10, 25, 14)},
      {"Asia/Magadan", u"2014/10/26 01:59:59", Utc(2014, 10, 25, 13, 59, 59), Utc(2014, 10, 25, 15, 59, 59)},
      {"Asia/Magadan", u"2014/10/26 02:00:00", Utc(2014, 10, 25, 16), Utc(2014, 10, 25, 16)},
      // Apia skipped 2011-12-30 at 10:00 UTC (-10 to +14): the skipped day reads a day later.
      {"Pacific/Apia", u"2011/12/29 23:59:59", Utc(2011, 12, 30, 9, 59, 59), Utc(2011, 12, 30, 9, 59, 59)},
      {"Pacific/Apia", u"2011/12/30 12:00:00", Utc(2011, 12, 30, 22), Utc(2011, 12, 30, 22)},
      {"Pacific/Apia", u"2011/12/31 00:00:00", Utc(2011, 12, 30, 10), Utc(2011, 12, 30, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + RKString(c.text).AsUTF8());
    RKScopedTimeZone tz(c.tz);
    bool ok = false;
    const RKDateTime read = RKString(c.text).AsRKDateTime(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(read.GetTime(), c.first);
    EXPECT_EQ(read.RepeatedTwin().GetTime(), c.twin);
    EXPECT_EQ(RKDateTime(c.twin).RepeatedTwin().GetTime(), c.twin == c.first ? c.twin : c.first);
    if (c.twin != c.first) {
      EXPECT_EQ(RKDateTime(c.twin).AsString(), RKString(c.text));
    }
  }
}
