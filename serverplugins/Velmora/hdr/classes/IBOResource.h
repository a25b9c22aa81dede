#pragma once
// Calendars, periods, resource groups and resources: interface and business classes.
#include "classes/IBOItem.h"
#include "classes/tables/qsTablesResource.h"

QS_DECLARE_RECORD(BOCalendar, BO)
class VELMORA_API BOCalendarI : public BO {
  QS_INTERFACE(BOCalendar)
};
class VELMORA_API BOCalendar : public BOCalendarI {
  QS_BUSINESS(BOCalendar)
 public:
  // Adds a calendar and sets its code, description and site through the setters (their traps run).
  static BOCalendar* AddCalendar(DBTransaction* trn, const RKString& code, const RKString& description,
                                 BOSite* site);
  // Places a walk over the calendar's periods (an iterator over its periodPV) at `date`: the current
  // period, the first stretch of working time [start, end] clipped at the date, and the iterator so
  // that its next step (FetchNext forward, PreviousFetch backward) yields the period that follows
  // the stretch in the walk's direction. Open time before the first and after the last period counts
  // as working time; a gap between two periods does not.
  void MoveToPeriod(DBTransaction* trn, DBIterator& itr, BOPeriod*& period, const RKDateTime& date,
                    RKDateTime& start, RKDateTime& end, bool forward);
  // The date at which `duration` seconds of working time counted from `start` are used up, and the
  // date from which `duration` seconds of working time end at `end`. Throw the date exception when
  // the walk would pass the maximum (or the minimum) date.
  RKDateTime CalculateEnd(DBTransaction* trn, const RKDateTime& start, long duration);
  RKDateTime CalculateStart(DBTransaction* trn, const RKDateTime& end, long duration);

  static void SetSitePValidate(DBLObj_Traps_set* msg);
};
QS_DECLARE_RECORD(BOPeriod, BO)
class VELMORA_API BOPeriodI : public BO {
  QS_INTERFACE(BOPeriod)
};
class VELMORA_API BOPeriod : public BOPeriodI {
  QS_BUSINESS(BOPeriod)
 public:
  // Whether the intervals [startDate1, endDate1] and [startDate2, endDate2] overlap: intervals that
  // only touch overlap when one of them is empty, and an end at the minimum date is open. The one
  // overlap test of periods, exception periods, unit exceptions and capacity uses; `trn` is unused.
  static bool CheckPeriodOverlapping(DBTransaction* trn, const RKDateTime& startDate1, const RKDateTime& endDate1,
                                     const RKDateTime& startDate2, const RKDateTime& endDate2);
  // Adds a period and sets its start, end and calendar, in that order, through the setters.
  static BOPeriod* AddPeriod(DBTransaction* trn, const RKDateTime& startDate, const RKDateTime& endDate,
                             BOCalendar* calendar);
  // Moves every exception period linked to the dummy period over to the other period, then deletes
  // the dummy period.
  static void DeleteDummyPeriod(DBTransaction* trn, BOPeriod* prmDummyPeriodP, BOPeriod* prmOhterPeriodP);
  // End less start, in seconds: negative while the period is inverted, 0 for a dummy period.
  long GetDuration(DBTransaction* trn) const;

  static void SetValidate(DBLObj_Traps_set* msg);
  static void SetFireTrigger(DBLObj_Traps_set* msg);
};
QS_PLAIN_CLASS(BOResourceGroup, BO)
QS_PLAIN_CLASS(BORscExceptionPeriod, BO)
QS_PLAIN_CLASS(BOUnitException, BO)

QS_DECLARE_RECORD(BOResource, BOConstraint)
class VELMORA_API BOResourceI : public BOConstraint {
  QS_INTERFACE(BOResource)
};
class VELMORA_API BOResource : public BOResourceI {
  QS_BUSINESS(BOResource)
 public:
  // 1.0; a production resource answers with its stored operating efficiency.
  virtual RKDouble GetCalculatedOperatingEfficiency(DBTransaction* trn);
  // Places the assignment's work on the resource's working time and books it as the assignment's
  // capacity uses: `durationForward` seconds from `start` on, `durationBackward` seconds before it,
  // both scaled by the operating efficiency, ending at the latest at `end`. On return `start` and
  // `end` hold the scheduled start and end. Throws the date exception, having changed nothing, when
  // the work cannot be placed within the range of dates or the efficiency is not positive.
  void Schedule(DBTransaction* trn, BOResourceAssignment* prmRscAssigmentP, RKDateTime& prmStartR,
                RKDateTime& prmEndR, long prmDurationBackward, long prmDurationForward);

  static void DeleteNow(DBLObj_Traps_del* msg);
  static void SetCalendarPFireTrigger(DBLObj_Traps_set* msg);
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOProductionResource, BOResource)
class VELMORA_API BOProductionResourceI : public BOResource {
  QS_INTERFACE(BOProductionResource)
};
class VELMORA_API BOProductionResource : public BOProductionResourceI {
  QS_BUSINESS(BOProductionResource)
 public:
  RKDouble GetCalculatedOperatingEfficiency(DBTransaction* trn) override;
};
