// The one routine that registers the schema's classes from their tables, phase by phase.
#include "classes/qsClassRegistry.h"

#include <cstring>
#include <string>
#include <vector>

#include "classes/qsCatalogue.h"
#include "classes/qsClassDef.h"

namespace {

// Parents that are core classes.
constexpr int qsSlot_DBLObj = 0;
// Both core values must stay below QS_FIRST_CLASS_SLOT. The loops that climb parentSlot end when
// IsClassSlot rejects the value they reach.
constexpr int qsSlot_SYSUser = -1;

// This first expansion produces checks only. Lookups index the arrays by slot, so a row whose slot
// disagreed with its constant would pair a class with another's tables.
#define QS_CATALOGUE_ROW(slot, X, Parent, number, status, length)                \
  static_assert(slot == qsSlot_##X, "catalogue row out of slot order: " #X);     \
  static_assert(number == CT_##X, "class number differs from its constant: " #X);
QS_CATALOGUE(QS_CATALOGUE_ROW)
#undef QS_CATALOGUE_ROW

const qsCatalogueRow kCatalogue[] = {
#define QS_CATALOGUE_ROW(slot, X, Parent, number, status, length) {slot, #X, qsSlot_##Parent, number, status, length},
    QS_CATALOGUE(QS_CATALOGUE_ROW)
#undef QS_CATALOGUE_ROW
};
static_assert(std::size(kCatalogue) == QS_CLASS_SLOT_COUNT);

}  // namespace

// Declared outside the unnamed namespace so that the names refer to the external definitions made
// by QS_DEFINE_CLASS. A slot without such a definition fails at link time.
#define QS_DECLARE_TABLES(X) extern const qsClassTables qsTables_##X;
QS_CLASS_SLOTS(QS_DECLARE_TABLES)
#undef QS_DECLARE_TABLES

namespace {

const qsClassTables* const kTables[] = {
#define QS_TABLES_ADDRESS(X) &qsTables_##X,
    QS_CLASS_SLOTS(QS_TABLES_ADDRESS)
#undef QS_TABLES_ADDRESS
};

// Holds the addresses of the class handles, not their values, because the handles are filled only
// when CreateClass writes through them.
MTClassI** const kClassSlots[] = {
#define QS_CLASS_SLOT_ADDRESS(X) &qs_MetaInfo_.X##P,
    QS_CLASS_SLOTS(QS_CLASS_SLOT_ADDRESS)
#undef QS_CLASS_SLOT_ADDRESS
};

// The list is built on first use, so it does not depend on the order in which static objects are
// initialised.
std::vector<std::string>& Pending() {
  static std::vector<std::string> pending;
  return pending;
}

bool IsClassSlot(int slot) { return slot >= QS_FIRST_CLASS_SLOT && slot < QS_FIRST_CLASS_SLOT + QS_CLASS_SLOT_COUNT; }

// Gives null for a slot outside the class range, and also for a class that phase 'c' has not yet
// created.
MTClass* ClassOf(int slot) {
  return IsClassSlot(slot) ? static_cast<MTClass*>(*kClassSlots[slot - QS_FIRST_CLASS_SLOT]) : nullptr;
}

MTType* TypeOf(int slot) { return qsValueTypeOfSlot(slot); }

// The handle of a member of the class in `slot` or one of its ancestors, or of the core's id and cls.
MTMemberI* ResolveMember(int slot, const char* name) {
  // The two core members appear in no class table, so they are answered before the climb and
  // resolve for any slot.
  if (std::strcmp(name, "id") == 0) return dbDBLObj_MetaInfoP->id;
  if (std::strcmp(name, "cls") == 0) return dbDBLObj_MetaInfoP->cls;
  // The search starts at the class itself, so its own member wins over an ancestor's of the same
  // name. A match returns the handle as it stands, which is null before phase 'm' has filled it.
  for (; IsClassSlot(slot); slot = kCatalogue[slot - QS_FIRST_CLASS_SLOT].parentSlot) {
    const qsClassTables& t = *kTables[slot - QS_FIRST_CLASS_SLOT];
    for (int i = 0; i < t.memberCount; ++i)
      if (std::strcmp(t.members[i].name, name) == 0) return *t.members[i].field;
  }
  return nullptr;
}

// The handle of a collection of the class in `slot` or one of its ancestors.
MTCollection* ResolveCollection(int slot, const char* name) {
  // Core classes have no tables here, so the climb ends with null on reaching one.
  // CreateCollections therefore fetches the SYSUser primary collection itself.
  for (; IsClassSlot(slot); slot = kCatalogue[slot - QS_FIRST_CLASS_SLOT].parentSlot) {
    const qsClassTables& t = *kTables[slot - QS_FIRST_CLASS_SLOT];
    for (int i = 0; i < t.collectionCount; ++i)
      if (std::strcmp(t.collections[i].name, name) == 0) return static_cast<MTCollection*>(*t.collections[i].field);
  }
  return nullptr;
}

void CreateClass(const qsCatalogueRow& row, const qsClassTables& t, MTMeta* meta) {
  MTClassI*& slot = *kClassSlots[row.slot - QS_FIRST_CLASS_SLOT];
  if (slot) return;  // registered once
  // A parent from the catalogue must already be registered, so it needs a lower slot than its
  // children; otherwise ClassOf would supply null.
  MTClass* parent = row.parentSlot == qsSlot_DBLObj    ? meta->GetDBLObjClass()
                    : row.parentSlot == qsSlot_SYSUser ? meta->GetSYSUserClass()
                                                       : ClassOf(row.parentSlot);
  slot = new MTClassForeign(meta, row.number, RKString(row.name), row.status, parent, qsClassIdOfSlot(row.slot),
                            row.recordLength, static_cast<int>(t.objectSize), t.lctor, MTCls::STRUCT);
}

void CreateMembers(MTClass* cls, const qsClassTables& t) {
  // Copies the inherited handles into the base part of this class's record, leaving its own fields
  // alone. The parent must have gone through this phase first, or null handles would be copied.
  t.copyParentRecord();
  const qsRecordLayout layout = qsComputeLayout(t);
  for (int i = 0; i < t.memberCount; ++i) {
    const qsMemberDef& d = t.members[i];
    const RKString name(d.name);
    // Members without storage carry offset -1 in the layout; it becomes 0 here, and the computed
    // kinds do not use it.
    const int offset = layout.offsets[i] < 0 ? 0 : layout.offsets[i];
    MTMember* member = nullptr;
    switch (d.kind) {
      case qsM_VAL:
        member = new MTMember(cls, name, offset, TypeOf(d.typeSlot), d.status);
        break;
      case qsM_LINK:
        member = new MTMemberLink(cls, name, offset, d.status);
        break;
      case qsM_LOBJP:
        // The destination may be any class, even one in a later slot, because phase 'c' has
        // created them before members are made.
        member = new MTMemberLObjP(cls, name, nullptr, nullptr, offset, ClassOf(d.destSlot), d.status);
        break;
      case qsM_CVAL:
      case qsM_CVALRW:
        member = new MTMemberComputed(cls, name, TypeOf(d.typeSlot), d.getter, d.setter, 0, d.status);
        break;
      case qsM_CPTR:
      case qsM_CPTRRW:
        member = new MTMemberLObjP(cls, name, d.ptrGetter, d.ptrSetter, 0, ClassOf(d.destSlot), d.status);
        break;
    }
    *d.field = member;
  }
  // Only the address of the default is stored, which works because the defaults are statics. Names
  // are sought among this class's own members, so a default naming an inherited one has no effect.
  for (int i = 0; i < t.defaultCount; ++i)
    for (int j = 0; j < t.memberCount; ++j)
      if (std::strcmp(t.members[j].name, t.defaults[i].member) == 0 && *t.members[j].field)
        static_cast<MTMember*>(*t.members[j].field)->defaultValueP = const_cast<void*>(t.defaults[i].value);
}

void CreateCollections(int slot, MTClass* cls, const qsClassTables& t) {
  const int parentSlot = kCatalogue[slot - QS_FIRST_CLASS_SLOT].parentSlot;
  for (int i = 0; i < t.collectionCount; ++i) {
    const qsCollectionDef& d = t.collections[i];
    MTCollection* parent = nullptr;
    // A DBLObj parent yields null here, which leaves the collection without a parent.
    if (d.parentPrimary)
      parent = parentSlot == qsSlot_SYSUser ? cls->GetMetaP()->GetSYSUserClass()->FindCollection(u"primary", false)
                                            : ResolveCollection(parentSlot, "primary");
    auto* collection = new MTCollection(cls, RKString(d.name), parent);
    *d.field = collection;
    // A key may be inherited. One that cannot be resolved is left out while the rest are still
    // added, and it is noted in the form Class.collection:key.
    for (const char* key : d.keys) {
      if (!key) break;
      if (MTMemberI* member = ResolveMember(slot, key))
        new MTCollectionMember(collection, static_cast<MTMember*>(member), true);
      else
        Pending().push_back(std::string(kCatalogue[slot - QS_FIRST_CLASS_SLOT].name) + "." + d.name + ":" + key);
    }
  }
}

void CreateIndexes(int slot, MTClass* cls, const qsClassTables& t) {
  // Copied again because the parent's record has gained collection and index handles since the
  // member phase.
  t.copyParentRecord();
  for (int i = 0; i < t.indexCount; ++i) {
    const qsIndexDef& d = t.indexes[i];
    const RKString name(d.name);
    MTIndex* index = nullptr;
    switch (d.kind) {
      case qsI_EXTENT:
      case qsI_RELEND:
        if (MTCollection* collection = ResolveCollection(d.classSlot, d.collection))
          index = new MTIndex(cls, name, d.status, collection, nullptr, ClassOf(d.destSlot));
        break;
      case qsI_INVERSE: {
        MTCollection* collection = ResolveCollection(d.classSlot, d.collection);
        // The cast turns a missing member, or one that is not a link, into null, so the index is
        // noted as pending instead of being built on the wrong kind.
        auto* link = dynamic_cast<MTMemberLink*>(ResolveMember(d.classSlot, d.link));
        if (collection && link) index = new MTIndex(cls, name, d.status, collection, link, nullptr);
        break;
      }
      case qsI_COMPUTED:
        index = new MTIndexComputed(cls, name, d.status, ClassOf(d.classSlot), d.fill);
        break;
    }
    // An index over a class whose members are not declared yet waits for them.
    if (!index) Pending().push_back(std::string(kCatalogue[slot - QS_FIRST_CLASS_SLOT].name) + "." + d.name);
    *d.field = index;
  }
}

}  // namespace

// Bool and int belong to the core's own record; other slots are looked up among the schema's
// types.
MTType* qsValueTypeOfSlot(int slot) {
  MTTypeI* type = slot == qsSlot_CoreBool  ? db_MetaInfoP->boolP
                  : slot == qsSlot_CoreInt ? db_MetaInfoP->intP
                                           : qsTypeInSlot(slot);
  return static_cast<MTType*>(type);
}

const qsClassTables* qsTablesOfSlot(int slot) {
  return IsClassSlot(slot) ? kTables[slot - QS_FIRST_CLASS_SLOT] : nullptr;
}

const qsCatalogueRow* qsCatalogueOfSlot(int slot) {
  return IsClassSlot(slot) ? &kCatalogue[slot - QS_FIRST_CLASS_SLOT] : nullptr;
}

// Refers to the live list, which the next phase 'l' empties. Besides indexes it holds collection
// keys that could not be resolved.
const std::vector<std::string>& qsPendingIndexes() { return Pending(); }

// Places members in table order, each aligned to its own width, starting from 0 without counting
// the parent's members. Widths 1, 4, 0, 2 give offsets 0, 4, -1, 8; the end is 10, and rounding up
// to the widest member, 4, makes the length 12.
qsRecordLayout qsComputeLayout(const qsClassTables& t) {
  qsRecordLayout layout;
  int end = 0;
  int widest = 1;
  for (int i = 0; i < t.memberCount; ++i) {
    const int width = t.members[i].width;
    if (width == 0) {
      // The placeholder keeps offsets parallel to the member table, so both can be read with one
      // index.
      layout.offsets.push_back(-1);
      continue;
    }
    const int offset = (end + width - 1) / width * width;
    layout.offsets.push_back(offset);
    end = offset + width;
    if (width > widest) widest = width;
  }
  // A class with no stored members still gets length 1, never 0.
  layout.length = end == 0 ? 1 : (end + widest - 1) / widest * widest;
  return layout;
}

void qsInitClass(int slot, MTMeta* meta, char phase) {
  const qsCatalogueRow* row = qsCatalogueOfSlot(slot);
  if (!row) return;
  const qsClassTables& t = *kTables[slot - QS_FIRST_CLASS_SLOT];
  // Handled before the ClassOf check, since the class does not exist until this phase creates it.
  if (phase == 'c') {
    CreateClass(*row, t, meta);
    return;
  }
  MTClass* cls = ClassOf(slot);
  if (!cls) return;  // the later phases presuppose a class registered in phase 'c'
  switch (phase) {
    case 'm':
      CreateMembers(cls, t);
      break;
    case 'l':
      CreateCollections(slot, cls, t);
      break;
    case 'i':
      CreateIndexes(slot, cls, t);
      break;
    default:
      break;
  }
}

// Run the phases in the order 'c', 'm', 'l', 'i', each over the whole schema, because a later
// phase resolves handles that an earlier one made, often in other classes.
void qsInitClasses(MTMeta* meta, char phase) {
  // Phases 'l' and 'i' both add to the list, so it is emptied only at the start of the first.
  if (phase == 'l') Pending().clear();
  for (int slot = QS_FIRST_CLASS_SLOT; slot < QS_FIRST_CLASS_SLOT + QS_CLASS_SLOT_COUNT; ++slot)
    qsInitClass(slot, meta, phase);
}
