#pragma once
// A walk over the working time of a calendar, one stretch at a time: a period of the calendar, or
// the open time before its first or after its last period (a gap between two periods is no working
// time, and a calendar without periods is open time throughout). The calendar walks and resource
// scheduling share it.
//
// The walk starts with a keyed lookup of the date among the period starts (O(log n)); each step
// then moves the iterator by one or two positions, so that a walk costs what it crosses.
#include <algorithm>
#include <cstdint>

#include "classes/qsInterfaces.h"
#include "lodestore/DBCore.h"
#include "tarvandcore/RKDateTime.h"

class BRCalendarWalk {
 public:
  // What the current stretch is.
  enum Stretch {
    kBefore,  // open time before the first period (the walk's period is the first one)
    kPeriod,  // the walk's period
    kAfter,   // open time after the last period (the walk's period is the last one)
  };

  BRCalendarWalk(DBTransaction* trn, BOCalendar* calendar);
  BRCalendarWalk(const BRCalendarWalk&) = delete;
  BRCalendarWalk& operator=(const BRCalendarWalk&) = delete;

  // Positions the walk at the date as BOCalendar::MoveToPeriod does (the interval clipped at the
  // date), to walk forward or backward from there.
  void MoveTo(const RKDateTime& date, bool forward);
  // Positions the iterator of a walk over the calendar's periods at the date: the one implementation
  // of BOCalendar::MoveToPeriod. Returns what the first stretch is.
  static Stretch Position(DBTransaction* trn, DBIterator& itr, BOPeriod*& period, const RKDateTime& date,
                          RKDateTime& start, RKDateTime& end, bool forward);

  // The next stretch forward: the following period, else the open time after the calendar. Throws
  // the date exception when the interval already ends at the maximum date.
  void Forward();
  // The next stretch backward: the preceding period, else the open time before the calendar. Throws
  // the date exception when the interval already starts at the minimum date.
  void Backward();
  // The period that a forward step would reach, without stepping; null when there is none.
  BOPeriod* PeekForward();
  // Turns the walk around on its current stretch.
  void TurnBackward();
  void TurnForward();
  // The interval becomes the whole current stretch: the period's own dates, or the open time from
  // the minimum date to the first period's start, or from the last period's end to the maximum date.
  void Widen();

  Stretch GetStretch() const { return stretch; }
  BOPeriod* GetPeriodP() const { return period; }
  const RKDateTime& Start() const { return start; }
  const RKDateTime& End() const { return end; }
  // Seconds of working time in [from, to]: an inverted interval is empty.
  static std::int64_t Length(const RKDateTime& from, const RKDateTime& to) { return std::max<std::int64_t>(0, to - from); }

 private:
  void EnterPeriod(BOPeriod* next);

  DBTransaction* trnP;
  DBLObj* current = nullptr;  // the iterator writes each delivered period here
  DBIterator itr;             // over the calendar's periodPV, ready for the next step in `forward`'s direction
  BOPeriod* period = nullptr;
  RKDateTime start;
  RKDateTime end;
  Stretch stretch = kAfter;
  bool forward = true;
};
