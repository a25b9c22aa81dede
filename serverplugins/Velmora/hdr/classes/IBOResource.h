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

QS_DECLARE_RECORD(BOResourceGroup, BO)
class VELMORA_API BOResourceGroupI : public BO {
  QS_INTERFACE(BOResourceGroup)
};
class VELMORA_API BOResourceGroup : public BOResourceGroupI {
  QS_BUSINESS(BOResourceGroup)
 public:
  // Adds a group, then sets its code, description and parent (null: a top group) in this order.
  static BOResourceGroup* AddResourceGroup(DBTransaction* trn, const RKString& code, const RKString& description,
                                           BOResourceGroup* parent);

  // Trap "BOResourceGroup::SetValidate" (set of resourceGroupParentP, validate): a parent chain
  // that loops is error 20214.
  static void SetValidate(DBLObj_Traps_set* msg);

 protected:
  // 0 when the chain of parents from this group ends at a group without parent; otherwise the number
  // of groups walked before the walk came back to one of them.
  unsigned CheckInfinateLoop(DBTransaction* trn);
};

QS_DECLARE_RECORD(BORscExceptionPeriod, BO)
class VELMORA_API BORscExceptionPeriodI : public BO {
  QS_INTERFACE(BORscExceptionPeriod)
};
class VELMORA_API BORscExceptionPeriod : public BORscExceptionPeriodI {
  QS_BUSINESS(BORscExceptionPeriod)
 public:
  // Adds an exception period, then sets its start, end and resource in this order.
  static BORscExceptionPeriod* AddRscExceptionPeriod(DBTransaction* trn, const RKDateTime& startDate,
                                                     const RKDateTime& endDate, BOResource* resource);
  // endDate - startDate in seconds (negative while the period is inverted).
  std::int64_t GetDuration(DBTransaction* trn) const;
  // Adds a zero-length period at this exception period's middle to `calendar` and links it here:
  // what keeps an exception period that overlaps no working period attached to the calendar.
  BOPeriod* LinkDummyPeriod(DBTransaction* trn, BOCalendarI* calendar);

  // Trap "BORscExceptionPeriod::DeleteFireTrigger" (delete, fire-triggers): the dummy periods that
  // only this exception period held go with it.
  static void DeleteFireTrigger(DBLObj_Traps_del* msg);
  // Trap "BORscExceptionPeriod::SetFireTrigger" (set of any member, fire-triggers): links the
  // calendar periods the exception period overlaps (a dummy period when none) and drops the others.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  // Trap "BORscExceptionPeriod::SetValidate" (set of any member, validate): an end before the start
  // is error 20612, an overlap with a neighbouring exception period of the resource error 20615.
  static void SetValidate(DBLObj_Traps_set* msg);
  // Trap "BORscExceptionPeriod::InsertOrRemovePeriodFireTrigger" (index periodPV, fire-triggers): an
  // exception period left without period gets a dummy period.
  static void InsertOrRemovePeriodFireTrigger(DBIndex_Traps_insertOrRemove* msg);
};

QS_DECLARE_RECORD(BOUnitException, BO)
class VELMORA_API BOUnitExceptionI : public BO {
  QS_INTERFACE(BOUnitException)
};
class VELMORA_API BOUnitException : public BOUnitExceptionI {
  QS_BUSINESS(BOUnitException)
 public:
  // Adds a unit exception, then sets its start, end, number of units and resource in this order.
  static BOUnitException* AddUnitException(DBTransaction* trn, const RKDateTime& startDate, const RKDateTime& endDate,
                                           std::uint32_t nbrUnits, BOProductionResource* resource);

  // Trap "BOUnitException::SetValidate" (set of startDate, endDate or productionResourceP,
  // validate): an end before the start (other than an open end) is error 20609, an overlap with
  // another unit exception of the resource error 20610.
  static void SetValidate(DBLObj_Traps_set* msg);
};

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

  // Adds a production resource: code, description, constraint type CT_WithinPlanningHorizon and
  // time fence 0, then planning buffer, hourly cost, number of units, calendar, group and site, in
  // this order, each through its setter.
  static BOProductionResource* AddProductionResource(DBTransaction* trn, const RKString& code,
                                                     const RKString& description, std::int32_t planningBuffer,
                                                     const RKDouble& hourlyCost, std::uint32_t defNbrUnits,
                                                     BOCalendar* calendar, BOResourceGroup* group, BOSite* site);
  // The duration (this resource's changeover duration) and the gradation (the setup class's) of a
  // changeover from `from` to `to` on this resource; the class is the from-value's, or the
  // to-value's when there is no from-value. At least one value is given.
  void EvaluateSetupEffort(DBTransaction* trn, BOSetupValue* from, BOSetupValue* to, std::int32_t& duration,
                           std::uint32_t& gradation);
  // The changeover duration from `from` to `to` on this resource: its override of the values' class
  // before the class's own values. At least one value is given.
  std::int32_t LookupSetupDuration(DBTransaction* trn, BOSetupValue* from, BOSetupValue* to);
  // The resource's override of the setup class (a keyed lookup), or null.
  BOSetupClassOverride* FindSetupClassOverrideP(DBTransaction* trn, BOSetupClassI* setupClass);

  // Trap "BOProductionResource::AddValidate" (add, validate): no units is error 20631.
  static void AddValidate(DBLObj_Traps_add* msg);
  // Trap "BOProductionResource::SetValidate" (set of defNbrUnits, validate): the same check.
  static void SetValidate(DBLObj_Traps_set* msg);
  // Trap "BOProductionResource::InsertOrRemoveSetupClassApplyValidate" (index setupClassApplyPV,
  // validate): the start values are checked against the classes applied.
  static void InsertOrRemoveSetupClassApplyValidate(DBIndex_Traps_insertOrRemove* msg);
  // Trap "BOProductionResource::InsertOrRemoveSetupClassApplyFireTrigger" (index setupClassApplyPV,
  // fire-triggers): the start values of the classes no longer applied are deleted.
  static void InsertOrRemoveSetupClassApplyFireTrigger(DBIndex_Traps_insertOrRemove* msg);
};
