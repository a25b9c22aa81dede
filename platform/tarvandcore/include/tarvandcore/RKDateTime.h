#pragma once
// Dates, days, time zones and the clock.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "tarvandcore/RKExport.h"
#include "tarvandcore/RKString.h"

class RKDateTime;

// A time zone with the layout of an int: a zone number 1..62 (the BOTimeZone numbers, each mapped to
// a zone of the time-zone database, daylight saving included) or 0, the empty zone, which stands for
// the local zone (taken from TZ).
class RK_API RKTimeZone {
 public:
  static constexpr int kLocal = 0;
  static constexpr int kFirst = 1;
  static constexpr int kLast = 62;

  constexpr RKTimeZone() = default;
  constexpr RKTimeZone(int number) : itsZone(number) {}  // NOLINT: the stored form is the number
  constexpr operator int() const { return itsZone; }   // NOLINT
  constexpr int GetNumber() const { return itsZone; }
  constexpr bool IsEmpty() const { return itsZone == kLocal; }
  // A number in 1..62, or 0.
  constexpr bool IsValid() const { return itsZone >= kLocal && itsZone <= kLast; }

  // UTC minus local time at `t`, in seconds, daylight saving included: UTC+1 gives -3600.
  // An unknown number counts as UTC.
  static std::int32_t GetOffset(const RKTimeZone& zone, const RKDateTime& t);
  // Identifier in the time-zone database ("Europe/Paris"); "" for the local zone or an unknown number.
  static const char* GetZoneId(const RKTimeZone& zone);
  // The predefined zones: the local zone first, then 1..62.
  static const std::vector<RKTimeZone>& GetPredefinedList();

 private:
  std::int32_t itsZone = kLocal;
};

// The parts of a date-time in some zone.
struct RKDateTimeParts {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
  int weekDay = 5;  // 1 = Sunday .. 7 = Saturday
  int yearDay = 0;  // 0..365
  std::int32_t utcOffset = 0;  // local minus UTC, seconds
};

// Whole seconds since 1970-01-01 00:00:00 UTC. `minimum` (0) stands for no date, `maximum`
// (9999-12-31 23:59:59 UTC) for never or an open end. Arithmetic whose result leaves
// [minimum, maximum] throws RKDateException(maximum).
class RK_API RKDateTime {
 public:
  static constexpr std::int64_t kMinimum = 0;
  static constexpr std::int64_t kMaximum = 253402300799;
  static const RKDateTime minimum;
  static const RKDateTime maximum;
  // The local zone (the empty zone), for console and log texts.
  static const RKTimeZone localTimeZone;

  constexpr RKDateTime() = default;
  constexpr explicit RKDateTime(std::int64_t seconds) : itsTime(seconds) {}
  // From parts read in `zone`; throws RKDateException(maximum) outside the range. A time of the hour
  // that repeats when the clock goes back is the first of its two instants (the earlier, on the
  // clock before the change); a time of the hour skipped going forward is read on the clock as it
  // stood before the change, so it lies the length of the change later ("02:30" is "03:30").
  static RKDateTime FromParts(int year, int month, int day, int hour, int minute, int second,
                              const RKTimeZone& zone = RKTimeZone());

  constexpr std::int64_t GetTime() const { return itsTime; }
  constexpr std::int64_t Seconds() const { return itsTime; }
  constexpr bool IsMinimum() const { return itsTime == kMinimum; }
  constexpr bool IsMaximum() const { return itsTime == kMaximum; }

  friend constexpr auto operator<=>(const RKDateTime&, const RKDateTime&) = default;

  RKDateTime& operator+=(std::int64_t seconds);
  RKDateTime& operator-=(std::int64_t seconds);
  friend RKDateTime operator+(RKDateTime t, std::int64_t seconds) { return t += seconds; }
  friend RKDateTime operator+(std::int64_t seconds, RKDateTime t) { return t += seconds; }
  friend RKDateTime operator-(RKDateTime t, std::int64_t seconds) { return t -= seconds; }
  // Difference in seconds (never throws).
  friend constexpr std::int64_t operator-(const RKDateTime& a, const RKDateTime& b) { return a.itsTime - b.itsTime; }

  // "YYYY/MM/DD HH:MM:SS" in `zone`.
  RKString AsString(const RKTimeZone& zone) const;
  RKString AsString() const { return AsString(localTimeZone); }
  // The broken-down form in `zone`.
  RKDateTimeParts GetParts(const RKTimeZone& zone = RKTimeZone()) const;
  // The other instant at which the clock of `zone` shows this one's time: in the hour that repeats
  // when the clock goes back, the second for the first and the first for the second; elsewhere
  // this one.
  RKDateTime RepeatedTwin(const RKTimeZone& zone = RKTimeZone()) const;

 private:
  std::int64_t itsTime = 0;
};

inline constexpr RKDateTime RKDateTime::minimum{RKDateTime::kMinimum};
inline constexpr RKDateTime RKDateTime::maximum{RKDateTime::kMaximum};
inline constexpr RKTimeZone RKDateTime::localTimeZone{RKTimeZone::kLocal};

// The one exception of the platform: a date walk that cannot end, or date arithmetic leaving the range.
class RK_API RKDateException : public std::exception {
 public:
  explicit RKDateException(const RKDateTime& date) : itsDate(date) {}
  const RKDateTime& GetDate() const { return itsDate; }
  const char* what() const noexcept override;

 private:
  RKDateTime itsDate;
};

// A calendar day: days since 1970-01-01 in the zone it was taken in (local by default).
class RK_API RKDate {
 public:
  RKDate() = default;
  explicit RKDate(const RKDateTime& t, const RKTimeZone& zone = RKTimeZone());
  RKDate(int day, int month, int year);
  static RKDate FromDayCount(std::int32_t days);

  void GetDate(int& day, int& month, int& year) const;
  int GetDay() const;
  int GetMonth() const;
  int GetYear() const;
  // Days since 1970-01-01 (negative before).
  std::int32_t GetDayCount() const { return itsDays; }
  // 1 = Sunday .. 7 = Saturday.
  int GetWeekDay() const;
  // Start of the day (00:00:00) in `zone`.
  RKDateTime AsDateTime(const RKTimeZone& zone = RKTimeZone()) const;

  static int days_in_month(int month, int year);
  static bool IsLeapYear(int year);

  friend auto operator<=>(const RKDate&, const RKDate&) = default;
  friend std::int32_t operator-(const RKDate& a, const RKDate& b) { return a.itsDays - b.itsDays; }
  RKDate& operator+=(std::int32_t days) {
    itsDays += days;
    return *this;
  }

 private:
  std::int32_t itsDays = 0;
};

// The clock seam: every reading of the current time goes through it, so tests can fix the time.
class RK_API RKClock {
 public:
  // The current time (the fixed one while a test has set it).
  static RKDateTime Now();
  // Tests: fix the time at `t` until Restore.
  static void SetFixed(const RKDateTime& t);
  // Tests: move the fixed time by `seconds` (starts from the real time when none is fixed).
  static void Advance(std::int64_t seconds);
  // Back to the system clock.
  static void Restore();
  static bool IsFixed();
};

// Fixes the clock for a scope (tests).
class RK_API RKFixedClock {
 public:
  explicit RKFixedClock(const RKDateTime& t) { RKClock::SetFixed(t); }
  ~RKFixedClock() { RKClock::Restore(); }
  RKFixedClock(const RKFixedClock&) = delete;
  RKFixedClock& operator=(const RKFixedClock&) = delete;
};

// The local zone as the time-zone database knows it: ICU's default zone, which is the zone TZ names
// (RKScopedTimeZone moves it with TZ). Offsets and broken-down times of the local zone read here and
// those of a zone number read by RKTimeZone::GetOffset come from the same data, so a zone number
// that names the local zone has the same offsets. Each instance holds its own copy of the zone:
// one instance belongs to one thread, and several threads may each build their own at once.
class RK_API RKLocalZone {
 public:
  RKLocalZone();
  ~RKLocalZone();
  RKLocalZone(const RKLocalZone&) = delete;
  RKLocalZone& operator=(const RKLocalZone&) = delete;

  // UTC minus local time at `t`, in seconds (the sign of RKTimeZone::GetOffset).
  std::int32_t GetOffset(const RKDateTime& t) const;
  // The broken-down local time at `t`.
  RKDateTimeParts GetParts(const RKDateTime& t) const;

 private:
  struct Zone;
  std::unique_ptr<Zone> zone_;  // owned copy of ICU's default zone
};

// Sets TZ (unsets it for null), and ICU's default zone with it, for a scope and restores both after
// (tests).
class RK_API RKScopedTimeZone {
 public:
  explicit RKScopedTimeZone(const char* tz);
  ~RKScopedTimeZone();
  RKScopedTimeZone(const RKScopedTimeZone&) = delete;
  RKScopedTimeZone& operator=(const RKScopedTimeZone&) = delete;

 private:
  bool hadOld_ = false;
  std::string old_;
};
