// Definitions of the classes declared in IBOResource.h, expanded from their tables.
#include "classes/IBOResource.h"

#include "qsClassDefine.h"

// Expands the class tables for calendars, periods and resources, and answers a resource's
// operating efficiency.
QS_DEFINE_CLASS(BOCalendar, BO)
QS_DEFINE_CLASS(BOPeriod, BO)
QS_DEFINE_CLASS(BOResourceGroup, BO)
QS_DEFINE_CLASS(BORscExceptionPeriod, BO)
QS_DEFINE_CLASS(BOUnitException, BO)
QS_DEFINE_CLASS(BOResource, BOConstraint)
QS_DEFINE_CLASS(BOProductionResource, BOResource)

RKDouble BOResource::GetCalculatedOperatingEfficiency(DBTransaction*) { return RKDouble(1.0); }

// A production resource replaces the neutral factor 1.0 of BOResource with the efficiency held on
// the object itself.
RKDouble BOProductionResource::GetCalculatedOperatingEfficiency(DBTransaction* trn) {
  return RKDouble(GetOperatingEfficiency(trn).GetValue());
}
