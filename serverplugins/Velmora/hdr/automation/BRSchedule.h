#pragma once
// Next execution dates of a trigger's schedule, apart from the database: the trigger hands over its
// schedule members and a lookup in its selected days, so the date rules can be read and tested alone.
#include <cstdint>
#include <functional>
#include <optional>

#include "VelmoraExport.h"
#include "tarvandcore/RKDateTime.h"

struct BRSchedule {
  RKDateTime startDate;          // first execution; its local time of day is that of every selected day
  RKDateTime endDate;            // last moment the trigger may run; the minimum: no end
  std::int32_t frequency = 0;    // seconds between two runs of RT_EverySeconds
  std::int32_t repetitionType = 0;  // a BORepetitionType value
};

// The first selected day whose number is not below `from`, or none.
using BRSelectedDayFrom = std::function<std::optional<std::uint32_t>(std::uint32_t from)>;

// The next execution date of the schedule as seen at `now` (read in the local zone): the start date
// while it has not passed; then the first multiple of the frequency after now, or the first
// execution on a selected week or month day at the start's local time of day that is not before now
// (a month day the month lacks falls on the month's last day). The minimum date-time when there is
// none: a single run that has passed, a zero frequency, no selected day, or past the end date.
VELMORA_API RKDateTime BRNextExecutionDate(const BRSchedule& schedule, const BRSelectedDayFrom& dayFrom,
                                           const RKDateTime& now);
// The first execution date of the schedule strictly after `after` (the date a run acted on, or a
// later time), read as BRNextExecutionDate reads its dates: the start date while `after` is before
// it, then the next multiple of the frequency or the next selected day's run. The minimum date-time
// when there is none (nothing follows the range's last second).
VELMORA_API RKDateTime BRNextExecutionDateAfter(const BRSchedule& schedule, const BRSelectedDayFrom& dayFrom,
                                                const RKDateTime& after);
