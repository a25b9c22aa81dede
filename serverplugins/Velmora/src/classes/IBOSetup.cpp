// Definitions of the classes declared in IBOSetup.h, expanded from their tables.
#include "classes/IBOSetup.h"

#include "qsClassDefine.h"

// Expands the class tables for setup classes, values and transitions, and passes the two lookup
// calls of the setup class interface on to its implementation.
QS_DEFINE_CLASS(BOSetupClass, BO)
QS_DEFINE_CLASS(BOSetupClassOverride, BO)
QS_DEFINE_CLASS(BOSetupValue, BO)
QS_DEFINE_CLASS(BOSetupValueOverride, BO)
QS_DEFINE_CLASS(BOStartValue, BO)
QS_DEFINE_CLASS(BOValueTransition, BO)
QS_DEFINE_CLASS(BOValueTransitionOverride, BO)

namespace {
// Drops the const of the interface, since the lookups are handed non-const values; a null value
// stays null.
BOSetupValue* Business(const BOSetupValueI* value) {
  return const_cast<BOSetupValue*>(static_cast<const BOSetupValue*>(value));
}
}  // namespace

// The order of the values matters: the first is the one left, the second the one entered.
std::int32_t BOSetupClassI::LookupSetupDuration(DBTransactionI* trn, const BOSetupValueI* from,
                                                const BOSetupValueI* to) {
  return static_cast<BOSetupClass*>(this)->LookupSetupDuration(trn, Business(from), Business(to));
}
std::uint32_t BOSetupClassI::LookupGradation(DBTransactionI* trn, const BOSetupValueI* from, const BOSetupValueI* to) {
  return static_cast<BOSetupClass*>(this)->LookupGradation(trn, Business(from), Business(to));
}
