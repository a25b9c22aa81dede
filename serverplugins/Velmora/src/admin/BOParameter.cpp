// The system parameters: declaration, removal of obsolete ones, checks, triggers, readers and
// writers.
#include "admin/BOParameter.h"

#include "../classes/qsClassDefine.h"
#include "rules/BRTrigger.h"

QS_DEFINE_CLASS(BOParameter, BO)

const char16_t* const BOParameter::CheckObsolete = u"BOParameter_CheckObsolete";

RKErrorID InitParameters(DBTransactionI*) { return RKErrorID::SUCCESS; }

void BOParameter::InitTrigger(BRTriggerContainer*) {}

BOParameter* BOParameter::AddParameter(DBTransaction*, const RKString&, const unsigned int&, const BOParamType&,
                                       const RKString&, const RKString&, const RKString&, const BOParamGroup&,
                                       const unsigned int, const unsigned int) {
  return nullptr;
}
void BOParameter::RemoveObsolete(DBTransaction*, BOParamGroup) {}
unsigned char BOParameter::CheckMinMax(DBTransaction*, const RKString&) { return 1; }
void BOParameter::CheckDateTime(DBTransaction*, RKString&) {}
void BOParameter::SetFireTrigger(DBLObj_Traps_set*) {}
void BOParameter::SetValidate(DBLObj_Traps_set*) {}
BOParameter* BOParameter::GetParameterFromNumber(DBTransaction*, const unsigned int&) { return nullptr; }
void BOParameter::GetParameterValue(DBTransaction*, BOUser* const, RKString&) {}
RKString BOParameter::GetValueAsString(DBTransaction*, const unsigned int&, BOUser* const) { return {}; }
RKDateTime BOParameter::GetValueAsDateTime(DBTransaction*, const unsigned int&, BOUser* const) {
  return RKDateTime::minimum;
}
RKDouble BOParameter::GetValueAsDouble(DBTransaction*, const unsigned int&, BOUser* const) { return RKDouble(0.0); }
std::int32_t BOParameter::GetValueAsDuration(DBTransaction*, const unsigned int&, BOUser* const) { return 0; }
int BOParameter::GetValueAsInt(DBTransaction*, const unsigned int&, BOUser* const) { return 0; }
RKString BOParameter::GetAsString(DBTransaction*, RKString&) { return {}; }
RKDateTime BOParameter::GetAsDateTime(DBTransaction*, RKString&) { return RKDateTime::minimum; }
RKDouble BOParameter::GetAsDouble(DBTransaction*, RKString&) { return RKDouble(0.0); }
std::int32_t BOParameter::GetAsDuration(DBTransaction*, RKString&) { return 0; }
int BOParameter::GetAsInt(DBTransaction*, RKString&) { return 0; }
void BOParameter::SetParameterValue(DBTransaction*, BOUser* const, const RKString&) {}
void BOParameter::SetValue(DBTransaction* const, const RKString&) {}
void BOParameter::SetValue(DBTransaction*, const unsigned int&, const RKDateTime&, BOUser* const) {}
void BOParameter::SetValue(DBTransaction*, const unsigned int&, const RKDouble&, BOUser* const) {}
void BOParameter::SetValue(DBTransaction*, const unsigned int&, const long&, BOUser* const) {}
void BOParameter::SetValue(DBTransaction*, const unsigned int&, const int&, BOUser* const) {}
void BOParameter::SetValue(DBTransaction*, const unsigned int&, const RKString&, BOUser* const) {}
RKDateTime BOParameter::GetPlannerStartDate(DBTransaction*) { return RKDateTime::minimum; }
RKDateTime BOParameter::GetPlannerEndDate(DBTransaction*) { return RKDateTime::minimum; }
void BOParameter::SetPlannerStartDate(DBTransaction*, RKDateTime) {}
