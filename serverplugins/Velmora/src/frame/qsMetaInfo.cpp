/*
 * Keeps the module's one table of type and class meta objects and makes it reachable by slot
 * number. Arrays of member pointers, laid out from the slot lists, turn a number into a field, so
 * a lookup is a range check and an indexed read. The schema dump reads the table through these
 * same lookups.
 */
#include "frame/qsMetaInfo.h"

#include <iterator>

#include "lumaris/LMSchemaSlots.h"

qs_MetaInfo qs_MetaInfo_{};
qs_MetaInfo* qs_MetaInfoP = &qs_MetaInfo_;

namespace {

// The slot fields in slot order, so that code can walk them by number.
constexpr MTTypeI* qs_MetaInfo::* kTypeSlots[] = {
#define QS_TYPE_SLOT_MEMBER(name) &qs_MetaInfo::name##P,
    QS_DOMAIN_TYPE_SLOTS(QS_TYPE_SLOT_MEMBER)
#undef QS_TYPE_SLOT_MEMBER
};
constexpr MTClassI* qs_MetaInfo::* kClassSlots[] = {
#define QS_CLASS_SLOT_MEMBER(name) &qs_MetaInfo::name##P,
    QS_CLASS_SLOTS(QS_CLASS_SLOT_MEMBER)
#undef QS_CLASS_SLOT_MEMBER
};
static_assert(std::size(kTypeSlots) == QS_TYPE_SLOT_COUNT);
static_assert(std::size(kClassSlots) == QS_CLASS_SLOT_COUNT);

}  // namespace

MTTypeI* qsTypeInSlot(int slot)
{
  if (slot < 1 || slot > QS_TYPE_SLOT_COUNT) return nullptr;
  return qs_MetaInfo_.*kTypeSlots[slot - 1];
}

MTClassI* qsClassInSlot(int slot)
{
  if (slot < QS_FIRST_CLASS_SLOT || slot >= QS_FIRST_CLASS_SLOT + QS_CLASS_SLOT_COUNT) return nullptr;
  return qs_MetaInfo_.*kClassSlots[slot - QS_FIRST_CLASS_SLOT];
}

void qsResetMetaInfo(MTPluginI* plugin)
{
  // Puts every slot back to its initial value, so a new plugin finds nothing of an earlier one.
  qs_MetaInfo_ = qs_MetaInfo{};
  qs_MetaInfo_.pluginP = plugin;
}

// The order of the schema's meta objects for the server's schema dump.
extern "C" VELMORA_API const LMSchemaSlots* GetSchemaSlots()
{
  static MTTypeI* types[QS_TYPE_SLOT_COUNT];
  static MTClassI* classes[QS_CLASS_SLOT_COUNT];
  static LMSchemaSlots slots{types, QS_TYPE_SLOT_COUNT, classes, QS_CLASS_SLOT_COUNT};
  // Refilled on each call: type slots count from 1, so types[0] is slot 1. The arrays are static
  // and stay the module's.
  for (int i = 0; i < QS_TYPE_SLOT_COUNT; ++i) types[i] = qsTypeInSlot(i + 1);
  for (int i = 0; i < QS_CLASS_SLOT_COUNT; ++i) classes[i] = qsClassInSlot(QS_FIRST_CLASS_SLOT + i);
  return &slots;
}
