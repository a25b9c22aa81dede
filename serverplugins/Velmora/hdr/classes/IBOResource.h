#pragma once
// Calendars, periods, resource groups and resources: interface and business classes.
#include "classes/IBOItem.h"
#include "classes/tables/qsTablesResource.h"

QS_PLAIN_CLASS(BOCalendar, BO)
QS_PLAIN_CLASS(BOPeriod, BO)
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
