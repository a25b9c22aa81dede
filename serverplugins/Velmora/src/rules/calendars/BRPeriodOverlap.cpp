// The overlap test of two dated intervals, shared by periods, resource exception periods, unit
// exceptions and capacity uses.
#include "classes/qsInterfaces.h"

namespace {

// Whether [start1, end1] reaches into [start2, end2] from the second's start on: it starts inside
// it, or where it ends when either interval is empty, or the second is open-ended.
bool StartsWithin(const RKDateTime& start1, const RKDateTime& start2, const RKDateTime& end2, bool oneIsEmpty) {
  return start1 >= start2 && (start1 < end2 || (start1 == end2 && oneIsEmpty) || end2 == RKDateTime::minimum);
}

}  // namespace

bool BOPeriod::CheckPeriodOverlapping(DBTransaction*, const RKDateTime& startDate1, const RKDateTime& endDate1,
                                      const RKDateTime& startDate2, const RKDateTime& endDate2) {
  const bool oneIsEmpty = startDate1 == endDate1 || startDate2 == endDate2;
  return StartsWithin(startDate1, startDate2, endDate2, oneIsEmpty) ||
         StartsWithin(startDate2, startDate1, endDate1, oneIsEmpty);
}
