#pragma once
// Calendars, periods, resource groups and resources: interface and business classes.
#include "classes/IBOItem.h"
#include "classes/tables/qsTablesResource.h"

QS_PLAIN_CLASS(BOCalendar, BO)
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
