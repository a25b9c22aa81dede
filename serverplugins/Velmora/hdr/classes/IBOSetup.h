#pragma once
// Setup classes, values, transitions, their overrides and start values: interface and business
// classes.
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesSetup.h"

QS_DECLARE_RECORD(BOSetupClass, BO)
class VELMORA_API BOSetupClassI : public BO {
  QS_INTERFACE(BOSetupClass)
  // The setup duration (seconds) and the gradation steps from one value to another (either may be
  // null), as the setup class's rules compute them.
  std::int32_t LookupSetupDuration(DBTransactionI* trn, const BOSetupValueI* from, const BOSetupValueI* to);
  std::uint32_t LookupGradation(DBTransactionI* trn, const BOSetupValueI* from, const BOSetupValueI* to);
};
class VELMORA_API BOSetupClass : public BOSetupClassI {
  QS_BUSINESS(BOSetupClass)
 public:
  using BOSetupClassI::LookupGradation;
  using BOSetupClassI::LookupSetupDuration;
  std::int32_t LookupSetupDuration(DBTransactionI* trn, BOSetupValue* from, BOSetupValue* to);
  std::uint32_t LookupGradation(DBTransactionI* trn, BOSetupValue* from, BOSetupValue* to);
};

QS_PLAIN_CLASS(BOSetupClassOverride, BO)
QS_PLAIN_CLASS(BOSetupValue, BO)
QS_PLAIN_CLASS(BOSetupValueOverride, BO)
QS_PLAIN_CLASS(BOStartValue, BO)
QS_PLAIN_CLASS(BOValueTransition, BO)
QS_PLAIN_CLASS(BOValueTransitionOverride, BO)
