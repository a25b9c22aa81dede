#include "types/qsTypes.h"

#include <new>

#include "frame/qsMetaInfo.h"
#include "tarvandcore/RKDouble.h"
#include "types/qsTypeChecks.h"

namespace {

// What every constructor does after the core's: apply a kind and a null value when given, and add
// the flags of the class (DOES_ISVALID for the seven checked types).
void qsFinishType(MTType& type, MTCls::Kind kind, void* nullValue, int addedFlags)
{
  if (kind != MTCls::UNDEFINED) {
    type.SetKind(kind);
    if (nullValue) type.SetNull(nullValue);
  }
  if (addedFlags) type.SetFlags(type.GetFlags() | addedFlags);
}

// Refusal of a check: the error number; severity E_NORMAL and no parameters (the core reports it
// as a field error of that number).
RKErrorID qsRefuse(qsTypeCheckError number)
{
  return RKErrorID(number);
}

RKErrorID qsCheckNotNegative(void* value, qsTypeCheckError number)
{
  const double x = *static_cast<const double*>(value);
  return qsTypeCheck::IsNotNegative(x, RKDouble::thePrecision) ? RKErrorID::SUCCESS : qsRefuse(number);
}

}  // namespace

#define QS_TYPE_CTOR(Name, Base, addedFlags)                                                          \
  MTType_##Name::MTType_##Name(MTMeta* meta, int number, const RKString& name, MTType* ancestor,     \
                               int length, int flags, MTCls::Kind kind, void* nullValue)            \
      : Base(meta, number, name, ancestor, length, flags, kind, nullValue)                           \
  {                                                                                                  \
    qsFinishType(*this, kind, nullValue, addedFlags);                                                \
  }                                                                                                  \
  MTType_##Name::~MTType_##Name() = default;

#define QS_TYPE_CTOR_PLAIN(Name, Base) QS_TYPE_CTOR(Name, Base, 0)
#define QS_TYPE_CTOR_CHECKED(Name, Base) QS_TYPE_CTOR(Name, Base, MTTypeI::DOES_ISVALID)
QS_TYPE_CLASSES(QS_TYPE_CTOR_PLAIN, QS_TYPE_CTOR_CHECKED, QS_TYPE_CTOR_CHECKED)
#undef QS_TYPE_CTOR_CHECKED
#undef QS_TYPE_CTOR_PLAIN
#undef QS_TYPE_CTOR

// Values of the four double types are 8-byte doubles (RKDouble has the same layout).
RKErrorID MTType_BOQuantity::IsValid(void* value) { return qsCheckNotNegative(value, QS_ERR_INVALID_QUANTITY); }
RKErrorID MTType_BOPercent::IsValid(void* value) { return qsCheckNotNegative(value, QS_ERR_INVALID_PERCENT); }
RKErrorID MTType_BOPrice::IsValid(void* value) { return qsCheckNotNegative(value, QS_ERR_INVALID_PRICE); }
RKErrorID MTType_BOWeight::IsValid(void* value) { return qsCheckNotNegative(value, QS_ERR_INVALID_WEIGHT); }

RKErrorID MTType_BODuration::IsValid(void* value)
{
  return qsTypeCheck::IsNotNegative(*static_cast<const std::int32_t*>(value)) ? RKErrorID::SUCCESS
                                                                               : qsRefuse(QS_ERR_INVALID_DURATION);
}

RKErrorID MTType_BOPriority::IsValid(void* value)
{
  return qsTypeCheck::IsValidPriority(*static_cast<const std::uint32_t*>(value), RKDouble::thePrecision)
             ? RKErrorID::SUCCESS
             : qsRefuse(QS_ERR_INVALID_PRIORITY);
}

RKErrorID MTType_BOCode::IsValid(void* value)
{
  const RKString& code = *static_cast<const RKString*>(value);
  const RKString::Units units = code.view();
  return qsTypeCheck::IsValidCode(units) ? RKErrorID::SUCCESS : qsRefuse(QS_ERR_INVALID_CODE);
}

// Codes that differ only in case or accents are equal.
MTTypeI::CMP_VAL MTType_BOCode::Compare(void* a, void* b)
{
  const int order = static_cast<const RKString*>(a)->Compare(
      *static_cast<const RKString*>(b), RKString::COLL_IGNORE_CASE | RKString::COLL_IGNORE_ACCENT);
  return order < 0 ? CMP_LT : (order > 0 ? CMP_GT : CMP_EQ);
}
