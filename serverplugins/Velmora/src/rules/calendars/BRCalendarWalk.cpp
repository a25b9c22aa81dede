// Walks over a calendar's working time: positioning at a date and stepping from stretch to stretch.
//
// The iterator's cursor lies between two periods. On a period at position i it stands at i + 1 when
// the walk goes forward (FetchNext yields the following period) and at i when it goes backward
// (PreviousFetch yields the preceding one); in the open time before the calendar it stands at 0 and
// after it at the end, whatever the direction.
#include "rules/calendars/BRCalendarWalk.h"

#include "classes/qsObjects.h"

namespace {

BOPeriod* AsPeriod(DBLObj* obj) { return qsAsClass<BOPeriod>(obj, qs_MetaInfo_.BOPeriodP); }

}  // namespace

BRCalendarWalk::BRCalendarWalk(DBTransaction* trn, BOCalendar* calendar)
    : trnP(trn), itr(trn, calendar, qsBOCalendar_MetaInfo_.periodPV, &current) {}

BRCalendarWalk::Stretch BRCalendarWalk::Position(DBTransaction* trn, DBIterator& itr, BOPeriod*& period,
                                                 const RKDateTime& date, RKDateTime& start, RKDateTime& end,
                                                 bool forward) {
  // The lookup leaves the cursor before the first period that does not start earlier than the date.
  if (BOPeriod* exact = AsPeriod(itr.Goto(&date))) {
    period = exact;
    start = date;
    if (forward) {
      itr.FetchNext();
      end = exact->GetEndDate(trn);
    } else {
      end = std::min(exact->GetEndDate(trn), date);
    }
    return kPeriod;
  }

  if (!itr.PreviousFetch()) {
    // Every period starts after the date, or there is none.
    period = itr.FetchNext() ? AsPeriod(itr.GetCurrentP()) : nullptr;
    if (period) itr.PreviousFetch();
    if (forward) {
      start = date;
      end = period ? period->GetStartDate(trn) : RKDateTime::maximum;
      return period ? kBefore : kAfter;
    }
    start = RKDateTime::minimum;
    end = date;
    return kBefore;
  }

  BOPeriod* preceding = AsPeriod(itr.GetCurrentP());
  const RKDateTime precedingEnd = preceding->GetEndDate(trn);
  itr.FetchNext();
  BOPeriod* following = itr.FetchNext() ? AsPeriod(itr.GetCurrentP()) : nullptr;

  if (!following) {
    // Every period starts before the date: the last one is current.
    period = preceding;
    if (date < precedingEnd) {
      if (!forward) itr.PreviousFetch();
      start = forward ? date : preceding->GetStartDate(trn);
      end = forward ? precedingEnd : date;
      return kPeriod;
    }
    start = forward ? date : precedingEnd;
    end = forward ? RKDateTime::maximum : date;
    return kAfter;
  }

  if (!forward) {
    itr.PreviousFetch();
    itr.PreviousFetch();
    period = preceding;
    start = preceding->GetStartDate(trn);
    end = std::min(precedingEnd, date);
  } else if (date <= precedingEnd) {
    itr.PreviousFetch();
    period = preceding;
    start = date;
    end = precedingEnd;
  } else {
    // The date lies in a gap: the walk goes on with the following period.
    period = following;
    start = following->GetStartDate(trn);
    end = following->GetEndDate(trn);
  }
  return kPeriod;
}

void BRCalendarWalk::MoveTo(const RKDateTime& date, bool walkForward) {
  forward = walkForward;
  stretch = Position(trnP, itr, period, date, start, end, walkForward);
}

void BRCalendarWalk::EnterPeriod(BOPeriod* next) {
  period = next;
  stretch = kPeriod;
  start = next->GetStartDate(trnP);
  end = next->GetEndDate(trnP);
}

void BRCalendarWalk::Forward() {
  if (itr.FetchNext()) return EnterPeriod(AsPeriod(current));
  if (end == RKDateTime::maximum) throw RKDateException(RKDateTime::maximum);
  start = end;
  end = RKDateTime::maximum;
  stretch = kAfter;
}

void BRCalendarWalk::Backward() {
  if (itr.PreviousFetch()) return EnterPeriod(AsPeriod(current));
  if (start == RKDateTime::minimum) throw RKDateException(RKDateTime::maximum);
  end = start;
  start = RKDateTime::minimum;
  stretch = kBefore;
}

BOPeriod* BRCalendarWalk::PeekForward() {
  if (!itr.FetchNext()) return nullptr;
  BOPeriod* next = AsPeriod(current);
  itr.PreviousFetch();
  return next;
}

void BRCalendarWalk::TurnBackward() {
  if (forward && stretch == kPeriod) itr.PreviousFetch();
  forward = false;
}

void BRCalendarWalk::TurnForward() {
  if (!forward && stretch == kPeriod) itr.FetchNext();
  forward = true;
}

void BRCalendarWalk::Widen() {
  if (!period) {
    start = RKDateTime::minimum;
    end = RKDateTime::maximum;
    return;
  }
  switch (stretch) {
    case kPeriod:
      start = period->GetStartDate(trnP);
      end = period->GetEndDate(trnP);
      break;
    case kBefore:
      start = RKDateTime::minimum;
      end = period->GetStartDate(trnP);
      break;
    case kAfter:
      start = period->GetEndDate(trnP);
      end = RKDateTime::maximum;
      break;
  }
}
