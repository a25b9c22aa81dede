// The system parameters: the building of a database's parameters, the removal of obsolete ones,
// the checks of values against types and limits, the two triggers, the readers and writers by
// number, the planner dates, and the exported statics.
#include "admin/BOParameter.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "../classes/qsClassDefine.h"
#include "admin/qsParameterTable.h"
#include "classes/DBIteratorE.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"

QS_DEFINE_CLASS(BOParameter, BO)

const char16_t* const BOParameter::CheckObsolete = u"BOParameter_CheckObsolete";

namespace {

// Error numbers of the parameter checks.
enum : long {
  kErrDefaultAboveMax = 20205,
  kErrDefaultBelowMin = 20206,
  kErrAboveMax = 20207,
  kErrBelowMin = 20208,
  kErrUnknownNumber = 20209,
  kErrDeclaredField = 20210,
  kErrCleanedGroup = 20211,
  kErrDeclaredDeleted = 20217,
  kWarnResetAboveMax = 20212,
  kWarnResetBelowMin = 20213,
  kWarnResetBadForm = 20215,
  kWarnRemovedObsolete = 20216,
  kErrBadForm = 20227,
};

// The warning of a stored value that a load resets, by the error that the value's check raises.
struct qsResetWarning {
  long refusal;
  long warning;
};
constexpr qsResetWarning kResetWarnings[] = {
    {kErrAboveMax, kWarnResetAboveMax}, {kErrBelowMin, kWarnResetBelowMin}, {kErrBadForm, kWarnResetBadForm}};

// The name under which the schema registers a value of an enumerated member of the parameter (for
// the texts of the messages), else the value's number.
RKString EnumeratorName(MTMemberI* member, int value) {
  const auto* range =
      member ? dynamic_cast<const MTTypeExtra_EnumRange*>(static_cast<MTMember*>(member)->GetTypeExtraP()) : nullptr;
  const RKString* name = range ? range->FindName(value) : nullptr;
  return name ? *name : RKString::FromInt(value);
}
RKString NameOf(BOParamType type) { return EnumeratorName(qsBOParameter_MetaInfo_.type, type); }
RKString NameOf(BOParamGroup group) { return EnumeratorName(qsBOParameter_MetaInfo_.group, group); }

// Parameters with a fixed role.
constexpr unsigned int kPlannerStartDate = 4602;  // INT_LastOnHandUpdate
constexpr unsigned int kUniqueCodeSeparator = 4321;
constexpr unsigned int kUniqueCodeOpen = 4322;
constexpr unsigned int kUniqueCodeClose = 4323;

DBTransaction* Raw(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }
DBTransaction* Raw(const RKSmartPtr<DBTransactionI>& trn) { return Raw(trn.GetPtr()); }
// The internal user behind a caller's user (an interface pointer is the object itself).
BOUser* Raw(const BOUserI* user) { return const_cast<BOUser*>(static_cast<const BOUser*>(user)); }

// How the value texts of a parameter type read and compare.
enum class qsTextForm {
  Any,     // every text is valid; nothing is compared
  Date,    // the decimal number of seconds of a date: 64 bits, within [minimum, maximum]
  Double,  // a finite decimal number, compared under RKDouble's precision
  Whole,   // a 32-bit whole number
};

struct qsParamTypeRow {
  BOParamType type;
  qsTextForm form;
};
constexpr qsParamTypeRow kParamTypes[] = {
    {PT_BODateTime, qsTextForm::Date}, {PT_BODouble, qsTextForm::Double}, {PT_BODuration, qsTextForm::Whole},
    {PT_BOString, qsTextForm::Any},    {PT_Int, qsTextForm::Whole},       {PT_BOSDuration, qsTextForm::Whole},
};

qsTextForm FormOf(BOParamType type) {
  for (const qsParamTypeRow& row : kParamTypes)
    if (row.type == type) return row.form;
  return qsTextForm::Any;
}

// A text read in the form of its type. An unreadable or empty text reads as 0 (what a fresh value
// holds) with `ok` false.
struct qsParsed {
  bool ok = false;
  std::int64_t whole = 0;
  double real = 0;
};

// The seconds of a date text, when it is the decimal number of a date within the range.
bool ReadSeconds(const RKString& text, std::int64_t& seconds) {
  bool ok = false;
  seconds = text.AsInt64(&ok);
  if (!ok || seconds < RKDateTime::kMinimum || seconds > RKDateTime::kMaximum) {
    seconds = 0;
    return false;
  }
  return true;
}

qsParsed Parse(qsTextForm form, const RKString& text) {
  qsParsed parsed;
  switch (form) {
    case qsTextForm::Any: parsed.ok = true; break;
    case qsTextForm::Date: parsed.ok = !text.IsEmpty() && ReadSeconds(text, parsed.whole); break;
    case qsTextForm::Double: {
      const double value = text.AsDouble(&parsed.ok);
      parsed.ok = parsed.ok && std::isfinite(value);
      parsed.real = parsed.ok ? RKDouble(value).GetValue() : 0;
      break;
    }
    case qsTextForm::Whole: parsed.whole = text.AsLong(&parsed.ok); break;
  }
  return parsed;
}

// Signed order of two values of one form.
int Compare(qsTextForm form, const qsParsed& a, const qsParsed& b) {
  if (form == qsTextForm::Double) return RKDouble::Compare(a.real, b.real);
  return (a.whole > b.whole) - (a.whole < b.whole);
}

// Conversions with the core's built-in types.
MTType* CoreType(MTTypeI* db_MetaInfo::* field) { return static_cast<MTType*>(db_MetaInfoP->*field); }
template <class T>
T FromText(MTTypeI* db_MetaInfo::* field, const RKString& text, T start) {
  T value = start;
  CoreType(field)->CvtFromStr(text, &value);
  return value;
}
template <class T>
RKString ToText(MTTypeI* db_MetaInfo::* field, const T& value) {
  RKString text;
  CoreType(field)->CvtToStr(&value, text);
  return text;
}

// The date of a seconds text; no date when the text is empty or no such date.
RKDateTime DateOfSeconds(const RKString& text) {
  std::int64_t seconds = 0;
  return !text.IsEmpty() && ReadSeconds(text, seconds) ? RKDateTime(seconds) : RKDateTime::minimum;
}

BOParameter* AsParameter(DBLObj* obj) {
  MTClassI* cls = qs_MetaInfo_.BOParameterP;
  return obj && cls && obj->GetClass()->IsDescendentOf(cls) ? static_cast<BOParameter*>(obj) : nullptr;
}

// The parameter stored under `number`, without a report when there is none.
BOParameter* FindParameter(DBTransaction* trn, const unsigned int& number) {
  if (!trn || !qsBOParameter_MetaInfo_.primaryPV) return nullptr;
  const std::uint32_t key = number;
  return static_cast<BOParameter*>(DBIndex::Find(trn, nullptr, qsBOParameter_MetaInfo_.primaryPV, &key));
}

// The first error that made a transaction fail, for its caller.
RKErrorID FirstError(const DBTransaction* trn) {
  for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors())
    if (error->GetSeverity() >= RKErrorI::E_NORMAL) return RKErrorID(error->GetNumber());
  return RKErrorID(LS_ERR_API);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building the parameters

RKErrorID InitParameters(DBTransactionI* trn) {
  if (!trn) return RKErrorID(LS_ERR_API);
  RKSmartPtr<DBTransaction> child;
  if (trn->IsParent()) {
    RKErrorID begun = RKErrorID::SUCCESS;
    child = DBTransaction::Adopt(DBTransaction::Begin(trn->GetDatabaseP(), nullptr, RKString(u"BuildParameters"), trn,
                                                      DBTransactionI::PRINT_ERRORS, &begun));
    if (!child) return begun != RKErrorID::SUCCESS ? begun : RKErrorID(LS_ERR_API);
  }
  DBTransaction* work = child ? child.GetPtr() : Raw(trn);
  for (const qsParameterRow& row : qsParameterTable)
    BOParameter::AddParameter(work, RKString(row.code), row.number, row.type, RKString(row.defaultValue),
                              RKString(row.minValue), RKString(row.maxValue), row.group, row.typeBaseNumber,
                              row.helpMsgBaseNumber);
  if (child && child->Commit(DBTransactionI::NONE)) return FirstError(child);
  return RKErrorID::SUCCESS;
}

BOParameter* BOParameter::AddParameter(DBTransaction* trn, const RKString& code, const unsigned int& number,
                                       const BOParamType& type, const RKString& defaultValue,
                                       const RKString& minValue, const RKString& maxValue, const BOParamGroup& group,
                                       const unsigned int typeBaseNumber, const unsigned int helpMsgBaseNumber) {
  RKString defaultText(defaultValue), minText(minValue), maxText(maxValue);
  BOParameter* param = FindParameter(trn, number);
  const bool stored = param != nullptr;
  if (param && param->GetCode(trn).Compare(code, RKString::EXACT_MATCH) != 0) {
    // Declared under another code: the same parameter renamed. It keeps its value and the
    // overrides that point at it, and takes the declared code.
    param->SetCode(trn, code);
  } else if (!param) {
    param = static_cast<BOParameter*>(DBLObj::Add(trn, qs_MetaInfo_.BOParameterP));
    if (!param) return nullptr;
    param->SetCode(trn, code);
    param->SetNumber(trn, number);
    param->SetType(trn, type);
    param->SetGroup(trn, group);
    // Checked while the new parameter's own default and limits are still empty: only the form of
    // each text counts. A text that fails is reported and stored as declared.
    for (RKString* text : {&defaultText, &minText, &maxText}) {
      if (text->IsEmpty() && (text != &defaultText || type == PT_BODateTime)) continue;
      if (type == PT_BODateTime) param->CheckDateTime(trn, *text);
      param->CheckMinMax(trn, *text);
    }
  }
  // Every declared field is written again: a file may hold a parameter under another group (one
  // written before the group was locked, or a parameter re-added by hand), which would else keep it.
  param->SetGroup(trn, group);
  param->SetType(trn, type);
  param->SetDefaultValue(trn, defaultText);
  param->SetMinValue(trn, minText);
  param->SetMaxValue(trn, maxText);
  param->SetTypeBaseNumber(trn, typeBaseNumber);
  param->SetHelpMsgBaseNumber(trn, helpMsgBaseNumber);
  // A value stored under an earlier declaration that this one refuses gives way to the default:
  // the database opens with a warning rather than not at all.
  if (stored) param->ResetValueOutsideDeclaration(trn);
  BRTrnTrigger<DBLObj>::Insert(trn, CheckObsolete, param);
  return param;
}

void BOParameter::RemoveObsolete(DBTransaction* trn, BOParamGroup group) {
  // Without declarations in this transaction every parameter would look obsolete: a removal that
  // does not see the declarations deletes nothing.
  BRTrnTrigger<DBLObj>* declared = BRTrnTrigger<DBLObj>::FindTmp(trn, CheckObsolete, false);
  if (!declared || declared->v.empty() || !qsBOParameter_MetaInfo_.primaryPV) return;
  DBVector all;  // a copy: the walk deletes
  DBIndex::GetEntries(trn, nullptr, qsBOParameter_MetaInfo_.primaryPV, all);
  for (DBLObj* obj : all) {
    BOParameter* param = AsParameter(obj);
    if (!param || param->GetGroup(trn) != group || declared->Has(obj)) continue;
    // The overrides of the parameter go with it: their link to it is required.
    DBVector overrides;
    DBIndex::GetEntries(trn, param, qsBOParameter_MetaInfo_.parameterValueOverridePV, overrides);
    BRWarning removed(trn, param, kWarnRemovedObsolete);
    removed.AddParam(static_cast<int>(param->GetNumber(trn)));
    removed.AddParam(param->GetCode(trn));
    removed.AddParam(NameOf(group));
    removed.AddParam(static_cast<int>(overrides.size()));
    for (DBLObj* pvo : overrides) pvo->Del(trn);
    param->Del(trn);
  }
}

// ---------------------------------------------------------------------------------------------
// Checks

namespace {

// One violation of a parameter's declaration: the error, the text under check and the limit it
// breaks (empty for a text not of the type's form).
struct qsViolation {
  long error;
  RKString checked;
  RKString limit;
};

// The checks of a parameter's texts against its type and its declared default and limits.
class qsParamCheck {
 public:
  qsParamCheck(BOParameter* param, DBTransaction* trn)
      : form_(FormOf(param->GetType(trn))),
        defaultText_(param->GetDefaultValue(trn)),
        minText_(param->GetMinValue(trn)),
        maxText_(param->GetMaxValue(trn)) {}

  // Whether the type checks anything (any text is a string parameter's value).
  bool Checks() const { return form_ != qsTextForm::Any; }
  // The form of the default and of each limit (20227): a limit that is no value of the type bounds
  // nothing, so it is refused for what it is rather than compared.
  void Declaration(std::vector<qsViolation>& out) const {
    for (const RKString* text : {&defaultText_, &minText_, &maxText_})
      if (!text->IsEmpty() && !Parse(form_, *text).ok) out.push_back({kErrBadForm, *text, RKString()});
  }
  // The default against the limits (20205, 20206).
  void Default(std::vector<qsViolation>& out) const {
    const qsParsed value = Parse(form_, defaultText_);
    if (value.ok) Limits(value, defaultText_, kErrDefaultAboveMax, kErrDefaultBelowMin, out);
  }
  // The text's form (20227, and nothing more when it fails), then, when `limits`, the text against
  // the limits (20207, 20208).
  void Text(const RKString& text, bool limits, std::vector<qsViolation>& out) const {
    const qsParsed value = Parse(form_, text);
    if (!value.ok) {
      out.push_back({kErrBadForm, text, RKString()});
      return;
    }
    if (limits) Limits(value, text, kErrAboveMax, kErrBelowMin, out);
  }

 private:
  void Limits(const qsParsed& value, const RKString& text, long aboveMax, long belowMin,
              std::vector<qsViolation>& out) const {
    const qsParsed max = Parse(form_, maxText_), min = Parse(form_, minText_);
    if (max.ok && Compare(form_, value, max) > 0) out.push_back({aboveMax, text, maxText_});
    if (min.ok && Compare(form_, value, min) < 0) out.push_back({belowMin, text, minText_});
  }

  qsTextForm form_;
  RKString defaultText_, minText_, maxText_;
};

// Raises each violation on the parameter: the text under check, the number, then the limit.
void Report(DBTransaction* trn, BOParameter* param, const std::vector<qsViolation>& found) {
  const int number = static_cast<int>(param->GetNumber(trn));
  for (const qsViolation& v : found) {
    BRError reported(trn, param, v.error);
    reported.AddParam(v.checked);
    reported.AddParam(number);
    if (v.error != kErrBadForm) reported.AddParam(v.limit);
  }
}

bool IsDeclaredField(const MTMemberI* member) {
  const qsBOParameter_MetaInfo& m = qsBOParameter_MetaInfo_;
  for (const MTMemberI* field : {m.number, m.code, m.group, m.type, m.minValue, m.maxValue, m.defaultValue,
                                 m.typeBaseNumber, m.helpMsgBaseNumber})
    if (member == field) return true;
  return false;
}

// Whether the module declares a parameter of this number.
bool IsDeclaredNumber(unsigned int number) {
  static const std::unordered_set<unsigned int> declared = [] {
    std::unordered_set<unsigned int> numbers;
    for (const qsParameterRow& row : qsParameterTable) numbers.insert(row.number);
    return numbers;
  }();
  return declared.contains(number);
}

bool IsCleanedGroup(BOParamGroup group) {
  for (BOParamGroup cleaned : BOParameter::CleanedGroups)
    if (cleaned == group) return true;
  return false;
}

// Whether the parameter was declared in this transaction (BOParameter::AddParameter).
bool DeclaredIn(DBTransaction* trn, BOParameter* param) {
  return BRTrnTrigger<DBLObj>::Contains(trn, BOParameter::CheckObsolete, param);
}

}  // namespace

unsigned char BOParameter::CheckMinMax(DBTransaction* trn, const RKString& text) {
  const qsParamCheck check(this, trn);
  if (!check.Checks()) return true;
  std::vector<qsViolation> found;
  check.Declaration(found);
  check.Default(found);
  check.Text(text, true, found);
  Report(trn, this, found);
  return found.empty();
}

unsigned char BOParameter::CheckDefault(DBTransaction* trn) {
  const qsParamCheck check(this, trn);
  if (!check.Checks()) return true;
  std::vector<qsViolation> found;
  check.Declaration(found);
  check.Default(found);
  Report(trn, this, found);
  return found.empty();
}

void BOParameter::ResetValueOutsideDeclaration(DBTransaction* trn) {
  const RKString stored(GetValue(trn));
  if (stored.IsEmpty()) return;
  const qsParamCheck check(this, trn);
  if (!check.Checks()) return;
  // Checked as the commit will check it: a date text is rewritten into seconds first.
  RKString text(stored);
  if (GetType(trn) == PT_BODateTime) CheckDateTime(trn, text);
  std::vector<qsViolation> found;
  check.Text(text, true, found);
  if (found.empty()) return;
  const qsViolation& why = found.front();
  long warning = kWarnResetBadForm;
  for (const qsResetWarning& row : kResetWarnings)
    if (row.refusal == why.error) warning = row.warning;
  BRWarning reset(trn, this, warning);
  reset.AddParam(stored);
  reset.AddParam(static_cast<int>(GetNumber(trn)));
  reset.AddParam(GetCode(trn));
  reset.AddParam(GetDefaultValue(trn));
  reset.AddParam(why.error == kErrBadForm ? NameOf(GetType(trn)) : why.limit);
  SetValue(trn, RKString());
}

void BOParameter::CheckDateTime(DBTransaction*, RKString& text) {
  bool whole = false;
  text.AsInt64(&whole);
  if (whole || text.IsEmpty()) return;
  bool isDate = false;
  const RKDateTime date = text.AsRKDateTime(&isDate);
  if (isDate) text = RKString::FromInt(date.Seconds());
}

// ---------------------------------------------------------------------------------------------
// Triggers

void BOParameter::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOParameter>(meta, u"BOParameter::SetFireTrigger", &SetFireTrigger,
                                                           BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOParameter>(meta, u"BOParameter::SetValidate", &SetValidate,
                                                           BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOParameter>(meta, u"BOParameter::DelValidate", &DelValidate,
                                                           BRTriggerBase::VALIDATE, true));
}

void BOParameter::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOParameter* param = AsParameter(msg->objP);
  if (!param || param->IsDeleted(trn, false) || param->GetType(trn) != PT_BODateTime) return;
  const RKString& stored = param->GetValue(trn);
  RKString text(stored);
  param->CheckDateTime(trn, text);
  // Only a rewritten text is written back: a write of the same text would change nothing.
  if (text.Compare(stored, RKString::EXACT_MATCH) != 0) param->SetValue(trn, text);
}

void BOParameter::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOParameter* param = AsParameter(msg->objP);
  if (!param || param->IsDeleted(trn, false)) return;
  RefuseUndeclaredChange(trn, param, msg->memberP);
  // While the value is empty the default is what readers get: it is checked in its place.
  const RKString value(param->GetValue(trn));
  if (value.IsEmpty())
    param->CheckDefault(trn);
  else
    param->CheckMinMax(trn, value);
}

void BOParameter::RefuseUndeclaredChange(DBTransaction* trn, BOParameter* param, MTMemberI* member) {
  // A parameter's number, code, group, type, default, limits, type base and help numbers are its
  // declaration: they are written when it is added or declared (AddParameter), never edited
  // afterwards, since every load declares the module's parameters again. Parameters of the groups that a load cleans come from
  // declarations only: any other one would be removed at the next load.
  if (DeclaredIn(trn, param)) return;
  if (!param->IsAdded(trn, false)) {
    if (!IsDeclaredField(member) || !param->HasChanged(trn, member, false)) return;
    // Named as it stands before the change: its number and code may be what was changed.
    DBTransaction* before = trn->GetTrnOldP();
    BRError refused(trn, param, kErrDeclaredField);
    refused.AddParam(static_cast<int>(param->GetNumber(before ? before : trn)));
    refused.AddParam(param->GetCode(before ? before : trn));
    refused.AddParam(member->GetName());
    return;
  }
  if (!IsCleanedGroup(param->GetGroup(trn))) return;
  BRError refused(trn, param, kErrCleanedGroup);
  refused.AddParam(static_cast<int>(param->GetNumber(trn)));
  refused.AddParam(param->GetCode(trn));
  refused.AddParam(NameOf(param->GetGroup(trn)));
}

void BOParameter::DelValidate(DBLObj_Traps_del* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOParameter* param = AsParameter(msg->objP);
  // The declaration work (AddParameter, RemoveObsolete) deletes what it no longer declares.
  if (!param || BRTrnTrigger<DBLObj>::FindTmp(trn, CheckObsolete, false)) return;
  DBTransaction* before = trn->GetTrnOldP();
  DBTransaction* read = before ? before : trn;
  const unsigned int number = param->GetNumber(read);
  if (!IsDeclaredNumber(number)) return;
  BRError refused(trn, param, kErrDeclaredDeleted);
  refused.AddParam(static_cast<int>(number));
  refused.AddParam(param->GetCode(read));
}

// ---------------------------------------------------------------------------------------------
// Lookup and readers

BOParameter* BOParameter::GetParameterFromNumber(DBTransaction* trn, const unsigned int& number) {
  BOParameter* param = FindParameter(trn, number);
  if (!param && trn) BRError unknown(trn, nullptr, kErrUnknownNumber, static_cast<int>(number));
  return param;
}

void BOParameter::GetParameterValue(DBTransaction* trn, BOUser* const, RKString& out) {
  out = GetValue(trn);
  if (out.IsEmpty()) out = GetDefaultValue(trn);
}

namespace {
// The effective text of the parameter `number`; false (error 20209) when there is none.
bool EffectiveText(DBTransaction* trn, const unsigned int& number, BOUser* const user, RKString& text) {
  BOParameter* param = BOParameter::GetParameterFromNumber(trn, number);
  if (param) param->GetParameterValue(trn, user, text);
  return param != nullptr;
}
}  // namespace

RKString BOParameter::GetValueAsString(DBTransaction* trn, const unsigned int& number, BOUser* const user) {
  RKString text;
  return EffectiveText(trn, number, user, text) ? GetAsString(trn, text) : RKString();
}
RKDateTime BOParameter::GetValueAsDateTime(DBTransaction* trn, const unsigned int& number, BOUser* const user) {
  RKString text;
  return EffectiveText(trn, number, user, text) ? DateOfSeconds(text) : RKDateTime::minimum;
}
RKDouble BOParameter::GetValueAsDouble(DBTransaction* trn, const unsigned int& number, BOUser* const user) {
  RKString text;
  return EffectiveText(trn, number, user, text) ? GetAsDouble(trn, text) : RKDouble(0.0);
}
std::int32_t BOParameter::GetValueAsDuration(DBTransaction* trn, const unsigned int& number, BOUser* const user) {
  RKString text;
  return EffectiveText(trn, number, user, text) ? GetAsDuration(trn, text) : 0;
}
int BOParameter::GetValueAsInt(DBTransaction* trn, const unsigned int& number, BOUser* const user) {
  RKString text;
  return EffectiveText(trn, number, user, text) ? GetAsInt(trn, text) : 0;
}

RKString BOParameter::GetAsString(DBTransaction*, RKString& text) {
  return FromText(&db_MetaInfo::DBStringP, text, RKString());
}
RKDateTime BOParameter::GetAsDateTime(DBTransaction*, RKString& text) {
  return FromText(&db_MetaInfo::RKDateTimeP, text, RKDateTime(0));
}
RKDouble BOParameter::GetAsDouble(DBTransaction*, RKString& text) {
  return FromText(&db_MetaInfo::RKDoubleP, text, RKDouble(0.0));
}
std::int32_t BOParameter::GetAsDuration(DBTransaction*, RKString& text) {
  return FromText(&db_MetaInfo::RKDurationP, text, std::int32_t(0));
}
int BOParameter::GetAsInt(DBTransaction*, RKString& text) { return FromText(&db_MetaInfo::intP, text, 0); }

// ---------------------------------------------------------------------------------------------
// Writers

void BOParameter::SetParameterValue(DBTransaction* trn, BOUser* const, const RKString& text) {
  if (CheckMinMax(trn, text)) SetValue(trn, text);
}

void BOParameter::SetValue(DBTransaction* const trn, const RKString& text) { BOParameterI::SetValue(trn, text); }

namespace {
// Stores the text of a typed value in the parameter `number` when it is valid there.
void WriteText(DBTransaction* trn, const unsigned int& number, const RKString& text, BOUser* const user) {
  if (BOParameter* param = BOParameter::GetParameterFromNumber(trn, number))
    param->SetParameterValue(trn, user, text);
}
}  // namespace

void BOParameter::SetValue(DBTransaction* trn, const unsigned int& number, const RKDateTime& value,
                           BOUser* const user) {
  WriteText(trn, number, RKString::FromInt(value.Seconds()), user);
}
void BOParameter::SetValue(DBTransaction* trn, const unsigned int& number, const RKDouble& value,
                           BOUser* const user) {
  WriteText(trn, number, ToText(&db_MetaInfo::RKDoubleP, value), user);
}
void BOParameter::SetValue(DBTransaction* trn, const unsigned int& number, const long& seconds, BOUser* const user) {
  // A duration beyond the 32 bits of the duration type is written as it is and refused by the
  // check of the form.
  const bool fits =
      seconds >= std::numeric_limits<std::int32_t>::min() && seconds <= std::numeric_limits<std::int32_t>::max();
  WriteText(trn, number,
            fits ? ToText(&db_MetaInfo::RKDurationP, static_cast<std::int32_t>(seconds))
                 : RKString::FromInt(static_cast<long long>(seconds)),
            user);
}
void BOParameter::SetValue(DBTransaction* trn, const unsigned int& number, const int& value, BOUser* const user) {
  WriteText(trn, number, ToText(&db_MetaInfo::intP, static_cast<std::int32_t>(value)), user);
}
void BOParameter::SetValue(DBTransaction* trn, const unsigned int& number, const RKString& value,
                           BOUser* const user) {
  WriteText(trn, number, ToText(&db_MetaInfo::DBStringP, value), user);
}

// ---------------------------------------------------------------------------------------------
// Planner dates

RKDateTime BOParameter::GetPlannerStartDate(DBTransaction* trn) {
  return GetValueAsDateTime(trn, kPlannerStartDate, nullptr);
}

RKDateTime BOParameter::GetPlannerEndDate(DBTransaction* trn) {
  RKDateTime end = GetPlannerStartDate(trn);
  // A start date within the horizon of the latest date ends the planning at the latest date.
  if (end.Seconds() > RKDateTime::kMaximum - PlannerHorizonSeconds) return RKDateTime::maximum;
  end += PlannerHorizonSeconds;
  return end;
}

void BOParameter::SetPlannerStartDate(DBTransaction* trn, RKDateTime date) {
  if (!trn) return;
  const RKSmartPtr<DBTransaction> child = DBTransaction::Adopt(DBTransaction::Begin(
      trn->GetDatabaseP(), nullptr, RKString(u"SetPlannerStartDate"), trn, DBTransactionI::PRINT_ERRORS, nullptr));
  if (!child) return;
  SetValue(child, kPlannerStartDate, date, nullptr);
  child->Commit(DBTransactionI::NONE);
}

// ---------------------------------------------------------------------------------------------
// The unique code of every business object: its primary key with the separator and brackets of
// the parameters 4321 to 4323.

void BO::GetValueuniqueCode(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  const RKString separator = BOParameter::GetValueAsString(trn, kUniqueCodeSeparator, nullptr);
  const RKString open = BOParameter::GetValueAsString(trn, kUniqueCodeOpen, nullptr);
  const RKString close = BOParameter::GetValueAsString(trn, kUniqueCodeClose, nullptr);
  *static_cast<RKString*>(value) = obj->GetPrimaryAsString(separator, open, close);
}

// ---------------------------------------------------------------------------------------------
// Exported statics

void BOParameterI::RemoveObsolete(RKSmartPtr<DBTransactionI> trn, BOParamGroup group) {
  BOParameter::RemoveObsolete(Raw(trn), group);
}
// The readers and writers hand the caller's transaction and user on as the internal ones.
#define QS_EXPORT_READER(Result, Reader)                                                                  \
  Result BOParameterI::Reader(RKSmartPtr<DBTransactionI> trn, const unsigned int& number, const BOUserI* user) { \
    return BOParameter::Reader(Raw(trn), number, Raw(user));                                             \
  }
QS_EXPORT_READER(RKString, GetValueAsString)
QS_EXPORT_READER(RKDateTime, GetValueAsDateTime)
QS_EXPORT_READER(RKDouble, GetValueAsDouble)
QS_EXPORT_READER(std::int32_t, GetValueAsDuration)
QS_EXPORT_READER(int, GetValueAsInt)
#undef QS_EXPORT_READER

#define QS_EXPORT_WRITER(T)                                                                                \
  void BOParameterI::SetValue(RKSmartPtr<DBTransactionI> trn, const unsigned int& number, const T& value, \
                              const BOUserI* user) {                                                      \
    BOParameter::SetValue(Raw(trn), number, value, Raw(user));                                            \
  }
QS_EXPORT_WRITER(RKDateTime)
QS_EXPORT_WRITER(RKDouble)
QS_EXPORT_WRITER(long)
QS_EXPORT_WRITER(int)
QS_EXPORT_WRITER(RKString)
#undef QS_EXPORT_WRITER

BOParameterI* BOParameterI::AddParameter(RKSmartPtr<DBTransactionI> trn, const RKString& code,
                                         const unsigned int& number, const BOParamType& type,
                                         const RKString& defaultValue, const RKString& minValue,
                                         const RKString& maxValue, const BOParamGroup& group,
                                         unsigned int typeBaseNumber, unsigned int helpMsgBaseNumber) {
  return BOParameter::AddParameter(Raw(trn), code, number, type, defaultValue, minValue, maxValue, group,
                                   typeBaseNumber, helpMsgBaseNumber);
}
RKDateTime BOParameterI::GetPlannerStartDate(RKSmartPtr<DBTransactionI> trn) {
  return BOParameter::GetPlannerStartDate(Raw(trn));
}
RKDateTime BOParameterI::GetPlannerEndDate(RKSmartPtr<DBTransactionI> trn) {
  return BOParameter::GetPlannerEndDate(Raw(trn));
}

void BOParameterI::GetInvolvedWarehouseItemPV(RKSmartPtr<DBTransactionI> trn, std::vector<BOWarehouseItemI*>& out,
                                              const unsigned int& number) {
  if (!trn) return;
  BOWarehouseItemI* item = nullptr;
  DBIteratorE<BOWarehouseItemI, qsClassIdOfSlot(qsSlot_BOWarehouseItem)> items(trn, item);
  DBLObj* param = BOParameter::GetParameterFromNumber(Raw(trn), number);
  while (items.FetchNext()) {
    if (!item) continue;
    // The item's own overrides, keyed by parameter.
    MTIndexI* overrides = param ? static_cast<BO*>(item)->GetParameterOverrideIndexP(Raw(trn)) : nullptr;
    if (!overrides || !DBIndex::Find(trn, item, overrides, &param)) out.push_back(item);
  }
}
