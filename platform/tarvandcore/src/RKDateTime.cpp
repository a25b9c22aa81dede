#include "tarvandcore/RKDateTime.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

namespace {

// The zone numbers and the time-zone database zones they stand for. The names are those of the
// zone enumeration of the schema; where a name once covered several regions, the zone chosen keeps
// the offset the name had (TZ_Samoa: UTC-11, as Samoa kept before it moved across the date line).
struct ZoneEntry {
  int number;
  const char* name;
  const char* id;
};

constexpr ZoneEntry kZones[] = {
    {1, "TZ_DateLine", "Etc/GMT+12"},
    {2, "TZ_Samoa", "Pacific/Pago_Pago"},
    {3, "TZ_Hawaiian", "Pacific/Honolulu"},
    {4, "TZ_Alaskan", "America/Anchorage"},
    {5, "TZ_Pacific", "America/Los_Angeles"},
    {6, "TZ_Mountain", "America/Denver"},
    {7, "TZ_UnitedStatesMountain", "America/Phoenix"},
    {8, "TZ_CanadaCentral", "America/Regina"},
    {9, "TZ_Central", "America/Chicago"},
    {10, "TZ_Mexico", "America/Mexico_City"},
    {11, "TZ_Eastern", "America/New_York"},
    {12, "TZ_SouthAmericaPacific", "America/Bogota"},
    {13, "TZ_UnitedStatesEastern", "America/Indiana/Indianapolis"},
    {14, "TZ_Atlantic", "America/Halifax"},
    {15, "TZ_SouthAmericaWestern", "America/La_Paz"},
    {16, "TZ_Newfoundland", "America/St_Johns"},
    {17, "TZ_Brasilia", "America/Sao_Paulo"},
    {18, "TZ_SouthAmericaEastern", "America/Cayenne"},
    {19, "TZ_MidAtlantic", "Atlantic/South_Georgia"},
    {20, "TZ_Azores", "Atlantic/Azores"},
    {21, "TZ_British", "Europe/London"},
    {22, "TZ_Gmt", "Atlantic/Reykjavik"},
    {23, "TZ_CentralEurope", "Europe/Budapest"},
    {24, "TZ_CentralEuropean", "Europe/Warsaw"},
    {25, "TZ_Romance", "Europe/Paris"},
    {26, "TZ_WesternEurope", "Europe/Berlin"},
    {27, "TZ_EasternEurope", "Europe/Bucharest"},
    {28, "TZ_Egypt", "Africa/Cairo"},
    {29, "TZ_Fle", "Europe/Helsinki"},
    {30, "TZ_Gtb", "Europe/Athens"},
    {31, "TZ_Israel", "Asia/Jerusalem"},
    {32, "TZ_SouthAfrica", "Africa/Johannesburg"},
    {33, "TZ_Arab", "Asia/Riyadh"},
    {34, "TZ_EasternAfrica", "Africa/Nairobi"},
    {35, "TZ_Russian", "Europe/Moscow"},
    {36, "TZ_Iran", "Asia/Tehran"},
    {37, "TZ_Arabian", "Asia/Dubai"},
    {38, "TZ_Caucasus", "Asia/Yerevan"},
    {39, "TZ_Afghanistan", "Asia/Kabul"},
    {40, "TZ_Ekaterinburg", "Asia/Yekaterinburg"},
    {41, "TZ_WestAsia", "Asia/Tashkent"},
    {42, "TZ_India", "Asia/Kolkata"},
    {43, "TZ_CentralAsia", "Asia/Almaty"},
    {44, "TZ_SriLanka", "Asia/Colombo"},
    {45, "TZ_SouthEasternAsia", "Asia/Bangkok"},
    {46, "TZ_China", "Asia/Shanghai"},
    {47, "TZ_Singapore", "Asia/Singapore"},
    {48, "TZ_Taipei", "Asia/Taipei"},
    {49, "TZ_WesternAustralia", "Australia/Perth"},
    {50, "TZ_Korea", "Asia/Seoul"},
    {51, "TZ_Tokyo", "Asia/Tokyo"},
    {52, "TZ_Yakutsk", "Asia/Yakutsk"},
    {53, "TZ_Adelaide", "Australia/Adelaide"},
    {54, "TZ_CentralAustralia", "Australia/Darwin"},
    {55, "TZ_EasternAUS", "Australia/Sydney"},
    {56, "TZ_EasternAustralia", "Australia/Brisbane"},
    {57, "TZ_Tasmania", "Australia/Hobart"},
    {58, "TZ_Vladivostok", "Asia/Vladivostok"},
    {59, "TZ_WestPacific", "Pacific/Port_Moresby"},
    {60, "TZ_CentralPacific", "Pacific/Guadalcanal"},
    {61, "TZ_Fiji", "Pacific/Fiji"},
    {62, "TZ_NewZealand", "Pacific/Auckland"},
};
static_assert(std::size(kZones) == RKTimeZone::kLast);

// ICU zone objects, built once; const use is thread-safe.
class ZoneTable {
 public:
  ZoneTable() {
    for (const ZoneEntry& e : kZones) {
      zones_[e.number].reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(e.id)));
    }
  }
  const icu::TimeZone* Get(int number) const {
    return number >= RKTimeZone::kFirst && number <= RKTimeZone::kLast ? zones_[number].get() : nullptr;
  }

 private:
  std::array<std::unique_ptr<icu::TimeZone>, RKTimeZone::kLast + 1> zones_;
};

const ZoneTable& Zones() {
  static const ZoneTable table;
  return table;
}

constexpr std::int64_t kDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int WeekDayOfDayCount(std::int64_t days) {
  // 1970-01-01 was a Thursday (5).
  return static_cast<int>(((days + 4) % 7 + 7) % 7) + 1;
}

// The local zone is the one TZ names (the system's when TZ is unset), read once: here, before the
// first conversion on any thread, and again only where TZ is changed (RKScopedTimeZone). localtime_r
// does not read it again once it has been read; reading it at every conversion would re-read the
// zone file each time, and two threads reading it at once race in the C library.
void ReadLocalZoneOnce() {
  static const bool read = (tzset(), true);
  (void)read;
}

// Local minus UTC at `t` in `zone`, seconds.
std::int32_t LocalMinusUtc(const RKTimeZone& zone, std::int64_t t) {
  if (zone.IsEmpty()) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tmv {};
    ReadLocalZoneOnce();
    if (!localtime_r(&tt, &tmv)) return 0;
    return static_cast<std::int32_t>(tmv.tm_gmtoff);
  }
  const icu::TimeZone* tz = Zones().Get(zone.GetNumber());
  if (!tz) return 0;
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  tz->getOffset(static_cast<UDate>(t) * 1000.0, false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (raw + dst) / 1000;
}

// The instants at which the clock of `zone` shows `wall` (seconds since 1970-01-01 00:00 on that
// clock), earlier first: one, two in the hour that repeats when the clock goes back, none in the
// hour it skips going forward. The offsets a day before and a day after are the only ones a wall
// time can fall between (no zone changes its clock twice within two days), and each candidate is
// kept only where the clock shows `wall` at it. Returns how many there are.
int InstantsOfWall(const RKTimeZone& zone, std::int64_t wall, std::int64_t (&instants)[2]) {
  const std::int32_t before = LocalMinusUtc(zone, wall - kDay);
  const std::int32_t after = LocalMinusUtc(zone, wall + kDay);
  int n = 0;
  for (const std::int32_t offset : {before, after}) {
    const std::int64_t t = wall - offset;
    if (LocalMinusUtc(zone, t) == offset && (n == 0 || instants[0] != t)) instants[n++] = t;
  }
  if (n == 2 && instants[1] < instants[0]) std::swap(instants[0], instants[1]);
  return n;
}

// UTC seconds of a wall-clock time in `zone`: in the repeated hour the earlier instant (the first
// time the clock shows it); in the skipped hour the time read on the clock as it stood before the
// change, which lies the length of the change after the skipped time (02:30 read as 03:30).
std::int64_t UtcFromWall(const RKTimeZone& zone, std::int64_t wall) {
  std::int64_t instants[2] = {0, 0};
  if (InstantsOfWall(zone, wall, instants) > 0) return instants[0];
  return wall - LocalMinusUtc(zone, wall - kDay);
}

[[noreturn]] void ThrowRange() { throw RKDateException(RKDateTime::maximum); }

std::atomic<bool> gClockFixed{false};
std::atomic<std::int64_t> gClockTime{0};

}  // namespace

// ---- RKTimeZone -----------------------------------------------------------------------------------

std::int32_t RKTimeZone::GetOffset(const RKTimeZone& zone, const RKDateTime& t) {
  return -LocalMinusUtc(zone, t.GetTime());
}

const char* RKTimeZone::GetZoneId(const RKTimeZone& zone) {
  const int n = zone.GetNumber();
  return n >= kFirst && n <= kLast ? kZones[n - 1].id : "";
}

const std::vector<RKTimeZone>& RKTimeZone::GetPredefinedList() {
  static const std::vector<RKTimeZone> list = [] {
    std::vector<RKTimeZone> v{RKTimeZone(kLocal)};
    for (const ZoneEntry& e : kZones) v.emplace_back(e.number);
    return v;
  }();
  return list;
}

// ---- RKDateTime -----------------------------------------------------------------------------------

RKDateTime RKDateTime::FromParts(int year, int month, int day, int hour, int minute, int second,
                                 const RKTimeZone& zone) {
  if (year < 0 || year > 10000) ThrowRange();
  const std::int64_t wall = DaysFromCivil(year, month, day) * kDay + std::int64_t(hour) * 3600 +
                            std::int64_t(minute) * 60 + second;
  const std::int64_t t = UtcFromWall(zone, wall);
  if (t < kMinimum || t > kMaximum) ThrowRange();
  return RKDateTime(t);
}

RKDateTime& RKDateTime::operator+=(std::int64_t seconds) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(itsTime, seconds, &r) || r < kMinimum || r > kMaximum) ThrowRange();
  itsTime = r;
  return *this;
}

RKDateTime& RKDateTime::operator-=(std::int64_t seconds) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(itsTime, seconds, &r) || r < kMinimum || r > kMaximum) ThrowRange();
  itsTime = r;
  return *this;
}

namespace {

// The parts of `t` on a clock `utcOffset` seconds ahead of UTC.
RKDateTimeParts PartsAt(std::int64_t t, std::int32_t utcOffset) {
  RKDateTimeParts p;
  p.utcOffset = utcOffset;
  const std::int64_t wall = t + p.utcOffset;
  const std::int64_t days = FloorDiv(wall, kDay);
  const std::int64_t secs = wall - days * kDay;
  CivilFromDays(days, p.year, p.month, p.day);
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.second = static_cast<int>(secs % 60);
  p.weekDay = WeekDayOfDayCount(days);
  p.yearDay = static_cast<int>(days - DaysFromCivil(p.year, 1, 1));
  return p;
}

}  // namespace

RKDateTimeParts RKDateTime::GetParts(const RKTimeZone& zone) const { return PartsAt(itsTime, LocalMinusUtc(zone, itsTime)); }

RKDateTime RKDateTime::RepeatedTwin(const RKTimeZone& zone) const {
  std::int64_t instants[2] = {0, 0};
  if (InstantsOfWall(zone, itsTime + LocalMinusUtc(zone, itsTime), instants) < 2) return *this;
  const std::int64_t twin = instants[0] == itsTime ? instants[1] : instants[0];
  return twin >= kMinimum && twin <= kMaximum ? RKDateTime(twin) : *this;
}

RKString RKDateTime::AsString(const RKTimeZone& zone) const {
  const RKDateTimeParts p = GetParts(zone);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return RKString(buf);
}

const char* RKDateException::what() const noexcept { return "date out of range"; }

// ---- RKDate ---------------------------------------------------------------------------------------

RKDate::RKDate(const RKDateTime& t, const RKTimeZone& zone) {
  const RKDateTimeParts p = t.GetParts(zone);
  itsDays = static_cast<std::int32_t>(DaysFromCivil(p.year, p.month, p.day));
}

RKDate::RKDate(int day, int month, int year) : itsDays(static_cast<std::int32_t>(DaysFromCivil(year, month, day))) {}

RKDate RKDate::FromDayCount(std::int32_t days) {
  RKDate d;
  d.itsDays = days;
  return d;
}

void RKDate::GetDate(int& day, int& month, int& year) const { CivilFromDays(itsDays, year, month, day); }

int RKDate::GetDay() const {
  int d, m, y;
  GetDate(d, m, y);
  return d;
}

int RKDate::GetMonth() const {
  int d, m, y;
  GetDate(d, m, y);
  return m;
}

int RKDate::GetYear() const {
  int d, m, y;
  GetDate(d, m, y);
  return y;
}

int RKDate::GetWeekDay() const { return WeekDayOfDayCount(itsDays); }

RKDateTime RKDate::AsDateTime(const RKTimeZone& zone) const {
  int d, m, y;
  GetDate(d, m, y);
  return RKDateTime::FromParts(y, m, d, 0, 0, 0, zone);
}

bool RKDate::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int RKDate::days_in_month(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// ---- RKClock --------------------------------------------------------------------------------------

RKDateTime RKClock::Now() {
  if (gClockFixed.load()) return RKDateTime(gClockTime.load());
  const auto now = std::chrono::system_clock::now();
  return RKDateTime(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

void RKClock::SetFixed(const RKDateTime& t) {
  gClockTime.store(t.GetTime());
  gClockFixed.store(true);
}

void RKClock::Advance(std::int64_t seconds) {
  if (!gClockFixed.load()) SetFixed(Now());
  gClockTime.fetch_add(seconds);
}

void RKClock::Restore() { gClockFixed.store(false); }

bool RKClock::IsFixed() { return gClockFixed.load(); }

// ---- RKLocalZone ----------------------------------------------------------------------------------

struct RKLocalZone::Zone {
  std::unique_ptr<icu::TimeZone> icuZone;  // a copy of ICU's default zone (createDefault clones it under ICU's lock)
};

RKLocalZone::RKLocalZone() : zone_(std::make_unique<Zone>()) { zone_->icuZone.reset(icu::TimeZone::createDefault()); }

RKLocalZone::~RKLocalZone() = default;

std::int32_t RKLocalZone::GetOffset(const RKDateTime& t) const {
  if (!zone_->icuZone) return 0;
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone_->icuZone->getOffset(static_cast<UDate>(t.GetTime()) * 1000.0, false, raw, dst, status);
  return U_FAILURE(status) ? 0 : -(raw + dst) / 1000;
}

RKDateTimeParts RKLocalZone::GetParts(const RKDateTime& t) const { return PartsAt(t.GetTime(), -GetOffset(t)); }

// ---- RKScopedTimeZone -----------------------------------------------------------------------------

namespace {

// After a change of TZ the C library and ICU read the zone again: each reads it only once otherwise
// (see ReadLocalZoneOnce).
void FollowTZ() {
  tzset();
  icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
}

}  // namespace

RKScopedTimeZone::RKScopedTimeZone(const char* tz) {
  if (const char* old = std::getenv("TZ")) {
    hadOld_ = true;
    old_ = old;
  }
  if (tz)
    setenv("TZ", tz, 1);
  else
    unsetenv("TZ");
  FollowTZ();
}

RKScopedTimeZone::~RKScopedTimeZone() {
  if (hadOld_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  FollowTZ();
}
