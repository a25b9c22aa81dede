// Scheduling: an operation step's work placed on the working time of the resource that performs its
// operation, and booked as the capacity uses of the step's resource assignment.
//
// The operation takes its duration from its default potential resource and splits it at the share
// of the first transfer lot: the part before the start and the part after it. The resource places
// both, scaled by its operating efficiency, on its calendar's working time: forward from the start
// within the window that ends at the latest end, then the whole work backward from the end found.
// The work is placed whole before anything is booked, so that a date exception (work that would
// leave the range of dates, an efficiency that is not positive, a duration that cannot be given)
// leaves the step's assignment and its capacity uses as they were.
#include <algorithm>
#include <cmath>
#include <vector>

#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRSupplyNetwork.h"
#include "rules/calendars/BRCalendarWalk.h"

namespace {

// One capacity use to book.
struct Slice {
  RKDateTime start;
  RKDateTime end;
};

[[noreturn]] void OutOfRange() { throw RKDateException(RKDateTime::maximum); }

// The duration divided by the efficiency, truncated toward zero to whole seconds; a result that a
// duration cannot hold is out of range.
std::int64_t Scaled(long duration, double efficiency) {
  const double scaled = static_cast<double>(duration) / efficiency;
  if (!(std::fabs(scaled) < static_cast<double>(BO_INVALID_DURATION))) OutOfRange();
  return static_cast<std::int64_t>(scaled);
}

// Without working periods: forward from the start when the work fits before the end, else backward
// from the end; one capacity use.
void PlaceOnOpenTime(RKDateTime& start, RKDateTime& end, std::int64_t backward, std::int64_t forward,
                     std::vector<Slice>& slices) {
  if (start + forward > end) {
    start = end - (forward + backward);
  } else {
    end = start + forward;
    start = start - backward;
  }
  slices.push_back({start, end});
}

// On the calendar's periods. The forward pass finds the end: the work after the start, within the
// window up to the latest end; it stops early at the window's end, or at the end of the working
// time before a period that starts past the window. The backward pass then takes the whole work
// back from that end, one capacity use per stretch it touches, latest first.
void PlaceOnCalendar(DBTransaction* trn, BOCalendar* calendar, RKDateTime& start, RKDateTime& end,
                     std::int64_t backward, std::int64_t forward, std::vector<Slice>& slices) {
  BRCalendarWalk walk(trn, calendar);
  walk.MoveTo(start, true);
  // A start in a gap keeps the preceding period unless the window reaches into the following one.
  if (walk.GetStretch() == BRCalendarWalk::kPeriod) {
    const RKDateTime periodStart = walk.GetPeriodP()->GetStartDate(trn);
    if (periodStart > start && !(end > periodStart)) {
      walk.TurnBackward();
      walk.Backward();
      walk.TurnForward();
    }
  }
  walk.Widen();

  std::int64_t remainder = forward;
  for (;;) {
    const RKDateTime lo = std::max(start, walk.Start());
    const RKDateTime hi = std::min(end, walk.End());
    const std::int64_t available = BRCalendarWalk::Length(lo, hi);
    const std::int64_t consumption = std::min(remainder, available);
    remainder -= consumption;
    if (remainder == 0) {
      end = lo + consumption;
      break;
    }
    if (hi == end && consumption == available) break;  // the window is used up
    const BOPeriod* next = walk.PeekForward();
    if (next && next->GetStartDate(trn) > end) {
      end = walk.End();
      break;
    }
    walk.Forward();
  }

  walk.TurnBackward();
  remainder = backward + forward;
  for (;;) {
    const RKDateTime minEnd = std::min(end, walk.End());
    const std::int64_t consumption = std::min(remainder, BRCalendarWalk::Length(walk.Start(), minEnd));
    remainder -= consumption;
    if (consumption > 0) slices.push_back({minEnd - consumption, minEnd});
    if (remainder == 0) {
      start = minEnd - consumption;
      break;
    }
    walk.Backward();
  }
}

// Books the slices, in order, as the assignment's capacity uses: each one reuses the next of the
// assignment's uses in index order (or adds one), and the uses left over are deleted. The reuse
// list is handed to the assignment one use at a time: taking the first of a list moves the rest, so
// a list of all the uses would make a rebooking cost the square of its uses.
void Rebook(DBTransaction* trn, BOResourceAssignment* assignment, const std::vector<Slice>& slices) {
  RKPointerVector<BOCapacityUsed*> uses;
  assignment->CollectCapacityUsed(trn, uses);
  std::size_t taken = 0;
  RKPointerVector<BOCapacityUsed*> next;
  for (const Slice& slice : slices) {
    next.clear();
    if (taken < uses.size()) next.push_back(uses[taken++]);
    assignment->AddCapacityUsed(trn, slice.start, slice.end, next);
  }
  RKPointerVector<BOCapacityUsed*> leftOver;
  for (; taken < uses.size(); ++taken) leftOver.push_back(uses[taken]);
  assignment->DelCapacityUsed(trn, leftOver);
}

// The work placed on the resource's working time, scaled by its operating efficiency: the dates it
// takes and the capacity uses to book, nothing changed yet. Throws the date exception when the work
// cannot be placed.
void PlaceWork(DBTransaction* trn, BOResource* resource, RKDateTime& start, RKDateTime& end, long durationBackward,
               long durationForward, std::vector<Slice>& slices) {
  const double efficiency = resource->GetCalculatedOperatingEfficiency(trn).GetValue();
  if (!(efficiency >= RKDouble::thePrecision)) OutOfRange();
  const std::int64_t backward = Scaled(durationBackward, efficiency);
  const std::int64_t forward = Scaled(durationForward, efficiency);
  auto* calendar = static_cast<BOCalendar*>(resource->GetCalendarP(trn));
  if (calendar && DBIndex::Count(trn, calendar, qsBOCalendar_MetaInfo_.periodPV) > 0)
    PlaceOnCalendar(trn, calendar, start, end, backward, forward, slices);
  else
    PlaceOnOpenTime(start, end, backward, forward, slices);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Resources

void BOResource::Schedule(DBTransaction* trn, BOResourceAssignment* prmRscAssigmentP, RKDateTime& prmStartR,
                          RKDateTime& prmEndR, long prmDurationBackward, long prmDurationForward) {
  RKDateTime start = prmStartR;
  RKDateTime end = prmEndR;
  std::vector<Slice> slices;
  PlaceWork(trn, this, start, end, prmDurationBackward, prmDurationForward, slices);
  if (prmRscAssigmentP) Rebook(trn, prmRscAssigmentP, slices);
  prmStartR = start;
  prmEndR = end;
}

// ---------------------------------------------------------------------------------------------
// Operations and potential resources

void BOOperation::Schedule(DBTransaction* trn, BOOperationStep* step, RKDateTime& start, RKDateTime& end,
                           const RKDouble& quantity, const RKDouble& fraction) {
  // Without a default potential resource there is nothing to place: the dates stay.
  auto* potential = static_cast<BOPotentialResource*>(GetDefaultPotentialResourceP(trn));
  if (!potential) return;
  const long duration = potential->CalculateDuration(trn, quantity);
  if (duration == BO_INVALID_DURATION) OutOfRange();
  const double share = std::clamp(fraction.GetValue(), 0.0, 1.0);
  const long first = static_cast<long>(share * static_cast<double>(duration));
  potential->ScheduleResource(trn, step, start, end, first, duration - first);
}

void BOPotentialResource::ScheduleResource(DBTransaction* trn, BOOperationStep* step, RKDateTime& start,
                                           RKDateTime& end, const long& first, const long& second) {
  const long setup = GetSetupDuration(trn);
  const long run = first + second - setup;
  auto* resource = static_cast<BOResource*>(GetResourceP(trn));
  if (resource && run > 0) {
    // The work is placed before the step's assignment is booked: a date exception leaves the
    // assignment, its resource and its capacity uses as they were.
    RKDateTime placedStart = start;
    RKDateTime placedEnd = end;
    std::vector<Slice> slices;
    PlaceWork(trn, resource, placedStart, placedEnd, first, second, slices);
    BOResourceAssignment* assignment = BOResourceAssignment::AddResourceAssignment(
        trn, step, resource, static_cast<std::int32_t>(std::min<long>(run, BO_INVALID_DURATION)),
        static_cast<std::int32_t>(setup), 0, CT_Infinite);
    if (assignment) Rebook(trn, assignment, slices);
    start = placedStart;
    end = placedEnd;
    return;
  }
  // The dates first: a placement that leaves the range of dates throws before the step's booking goes.
  const RKDateTime placedEnd = end < start + second ? end : start + second;
  const RKDateTime placedStart = placedEnd - (first + second);
  if (auto* assignment = step ? static_cast<BOResourceAssignment*>(step->GetInfiniteResourceAssignmentP(trn)) : nullptr)
    assignment->DeleteWithCapacityUsed(trn);
  start = placedStart;
  end = placedEnd;
}
