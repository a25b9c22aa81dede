// Registration of the enumeration ranges and their names, from the lists of qsEnums.h.
#include <cstddef>
#include <iterator>

#include "frame/qsMetaInfo.h"
#include "types/qsEnums.h"
#include "types/qsTypes.h"

namespace {

struct qsEnumValue {
  const char16_t* name;
  int value;
};

struct qsEnumRange {
  MTTypeI* qs_MetaInfo::* type;
  int highest;  // every range starts at 1
  const qsEnumValue* values;
  std::size_t count;
};

#define QS_ENUM_VALUE(name, value) {u"" #name, value},
#define QS_ENUM_VALUES(type, highest) const qsEnumValue kValues_##type[] = {QS_VALUES_##type(QS_ENUM_VALUE)};
QS_ENUMERATIONS(QS_ENUM_VALUES)
#undef QS_ENUM_VALUES
#undef QS_ENUM_VALUE

#define QS_ENUM_RANGE(type, highest) {&qs_MetaInfo::type##P, highest, kValues_##type, std::size(kValues_##type)},
const qsEnumRange kRanges[] = {QS_ENUMERATIONS(QS_ENUM_RANGE)};
#undef QS_ENUM_RANGE

static_assert(std::size(kRanges) == 39);

}  // namespace

void qs_FillMetaEnumerations(MTMeta* /*meta*/)
{
  for (const qsEnumRange& range : kRanges) {
    MTType* type = static_cast<MTType*>(qs_MetaInfo_.*range.type);
    if (!type) continue;  // the type could not be created
    if (range.type == &qs_MetaInfo::BOClassTypeP && dbDBLObj_MetaInfoP && dbDBLObj_MetaInfoP->cls) {
      // Every object's class number is a BOClassType value.
      static_cast<MTMember*>(dbDBLObj_MetaInfoP->cls)->SetTypeP(type);
    }
    // The range attaches itself to the type at construction, before any value is added.
    auto* enumRange = new MTTypeExtra_EnumRange(type, 1, range.highest);
    for (std::size_t i = 0; i < range.count; ++i)
      enumRange->AddValue(RKString(range.values[i].name), range.values[i].value);
  }
}
