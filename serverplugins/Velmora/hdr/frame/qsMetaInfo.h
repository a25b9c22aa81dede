#pragma once
// The schema's table of meta objects: slot 0 the meta plug-in, slots 1 to 64 the domain types,
// slots 65 to 205 the business classes. The meta plug-in clears it when it is created; the type
// registration fills the type slots and each class's pass 'c' its class slot. The slots hold plain
// pointers: the meta model owns the objects.
#include "VelmoraExport.h"
#include "frame/qsSlotLists.h"

class MTPluginI;
class MTTypeI;
class MTClassI;

struct qs_MetaInfo {
  MTPluginI* pluginP;
#define QS_TYPE_SLOT_FIELD(name) MTTypeI* name##P;
  QS_DOMAIN_TYPE_SLOTS(QS_TYPE_SLOT_FIELD)
#undef QS_TYPE_SLOT_FIELD
#define QS_CLASS_SLOT_FIELD(name) MTClassI* name##P;
  QS_CLASS_SLOTS(QS_CLASS_SLOT_FIELD)
#undef QS_CLASS_SLOT_FIELD
};

extern VELMORA_API qs_MetaInfo qs_MetaInfo_;
extern VELMORA_API qs_MetaInfo* qs_MetaInfoP;  // always &qs_MetaInfo_

// Slot numbers: qsSlot_BOQuantity is 47, qsSlot_BO is 65.
enum qsSlot : int {
  qsSlot_Plugin = 0,
#define QS_SLOT_NUMBER(name) qsSlot_##name,
  QS_DOMAIN_TYPE_SLOTS(QS_SLOT_NUMBER)
  QS_CLASS_SLOTS(QS_SLOT_NUMBER)
#undef QS_SLOT_NUMBER
  qsSlot_Count
};

inline constexpr int QS_TYPE_SLOT_COUNT = 64;
inline constexpr int QS_FIRST_CLASS_SLOT = 65;
inline constexpr int QS_CLASS_SLOT_COUNT = 141;
static_assert(qsSlot_Count == 1 + QS_TYPE_SLOT_COUNT + QS_CLASS_SLOT_COUNT);
static_assert(qsSlot_BO == QS_FIRST_CLASS_SLOT);

// The class id of the class in a slot (BO, slot 65: 65556); it is also its interface id.
constexpr int qsClassIdOfSlot(int slot) { return 65536 + 20 * (slot - 64); }

// The meta object in a slot, by slot number (null outside the type, resp. class, slots).
VELMORA_API MTTypeI* qsTypeInSlot(int slot);
VELMORA_API MTClassI* qsClassInSlot(int slot);
// Clears every slot and puts `plugin` in slot 0.
void qsResetMetaInfo(MTPluginI* plugin);
