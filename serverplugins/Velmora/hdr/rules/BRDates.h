#pragma once
// Date sums of the rules that a value given by a user can push past the range of dates. A sum that
// stands for a bound (a horizon, a fence, the end of a netting bucket, the date a supply is ready)
// keeps the date at the range's end it would cross; a sum that dates an object is left to throw
// RKDateException, which its rule turns into a numbered error naming the object.
#include <cstdint>

#include "tarvandcore/RKDateTime.h"

namespace brdates {

// The earliest date that is one: the minimum stands for no date.
inline constexpr RKDateTime kEarliest{RKDateTime::kMinimum + 1};

// Seconds since the range's start, kept within [minimum, maximum].
inline RKDateTime KeptInRange(std::int64_t seconds) {
  if (seconds < RKDateTime::kMinimum) return RKDateTime::minimum;
  if (seconds > RKDateTime::kMaximum) return RKDateTime::maximum;
  return RKDateTime(seconds);
}

// The date some seconds later (earlier when negative), kept within the range of dates.
inline RKDateTime After(const RKDateTime& date, std::int64_t seconds) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(date.Seconds(), seconds, &sum)) return seconds < 0 ? RKDateTime::minimum : RKDateTime::maximum;
  return KeptInRange(sum);
}

// The date some seconds earlier (later when negative), kept within the range of dates: the minimum
// (no date) when it would fall before the range.
inline RKDateTime Before(const RKDateTime& date, std::int64_t seconds) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(date.Seconds(), seconds, &difference))
    return seconds > 0 ? RKDateTime::minimum : RKDateTime::maximum;
  return KeptInRange(difference);
}

// The date some seconds earlier, kept at the earliest date that is one: for a date that must stay a
// date (an order's due date), where the minimum would read as none.
inline RKDateTime BeforeKeptDated(const RKDateTime& date, std::int64_t seconds) {
  const RKDateTime earlier = Before(date, seconds);
  return earlier < kEarliest ? kEarliest : earlier;
}

}  // namespace brdates
