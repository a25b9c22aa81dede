// The meta model: registration and lookups of types, classes, members, collections, indexes,
// relations, traps, operations, signals and plug-ins.
#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "Internal.h"
#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"
#include "lodestore/Services.h"
#include "lodestore/Signals.h"
#include "SignalHub.h"
#include "lodestore/Users.h"

namespace {
// One set of these tables serves the whole process. They start zeroed and are filled while an
// MTMeta is constructed, so their fields stay null until a meta model exists. A later model
// overwrites the entries of an earlier one, which is why ~MTMeta compares metaP with itself before
// it clears them.
db_MetaInfo g_dbMetaInfo{};
dbDBLObj_MetaInfo g_dbDBLObjMetaInfo{};
dbSYSUser_MetaInfo g_dbSYSUserMetaInfo{};
dbDBTransaction_MetaInfo g_dbTrnMetaInfo{};
dbDBDatabase_MetaInfo g_dbDbMetaInfo{};
dbDBIndex_MetaInfo g_dbIndexMetaInfo{};

// Folds only A to Z, by adding 32: 'A' (65) becomes 'a' (97). Letters outside ASCII must match
// exactly, so the result does not depend on a locale. RegisterRelation and FindRelation both
// compare with it; class, type, member and index names are compared with case.
bool EqualsIgnoreAsciiCase(const RKString& a, const RKString& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The meta model's own operation object, made by AddNormalOperImpl and owned by itsOperStore. Its
// declared flags are kept twice: itsFlags stays as given and is what GetInitFlags reports, while
// itsStatus starts equal to it and is replaced as a whole by SetStatus.
class OperImpl : public MTOperI {
 public:
  // An immutable description of one argument. The type and class are plain pointers that the
  // argument does not own, so both have to live as long as the operation is used.
  class Arg : public MTOperArgI {
   public:
    Arg(const RKString& name, MTTypeI* type, int status, MTClassI* cls)
        : itsName(name), itsType(type), itsStatus(status), itsClass(cls) {}
    const RKString& GetName() const override { return itsName; }
    MTTypeI* GetTypeI() const override { return itsType; }
    int GetStatus() const override { return itsStatus; }
    MTClassI* GetClassI() const override { return itsClass; }

   private:
    RKString itsName;
    MTTypeI* itsType;
    int itsStatus;
    MTClassI* itsClass;
  };
  // The status starts as the declared flags (IS_BLOCKING, IS_PRIVATE ...).
  OperImpl(const RKString& name, RKSmartPtr<MTCallbackI> cb, int flags)
      : itsName(name), itsCb(cb), itsFlags(flags), itsStatus(flags) {}
  const RKString& GetName() const override { return itsName; }
  int GetStatus() const override { return itsStatus; }
  void SetStatus(int s) override { itsStatus = s; }
  MTOperAccess GetAccess(SYSUserI* user) const override { return lodestore::GetOperAccess(user); }
  MTOperArgI* AddMTOperArgI(const RKString& name, MTTypeI* type, int status, MTClassI* cls) override {
    // The argument lives on the heap under itsArgStore, and itsArgs holds plain pointers to the
    // same objects in the same order. Growth of either vector therefore leaves the pointers handed
    // out earlier valid. Both must be extended together, since GetArgs shows only the second.
    itsArgStore.push_back(std::make_unique<Arg>(name, type, status, cls));
    itsArgs.push_back(itsArgStore.back().get());
    // The first output-only argument ("ret") declares the operation's result type.
    if (!itsResult && (status & (MTOperArgI::IS_IN | MTOperArgI::IS_OUT)) == MTOperArgI::IS_OUT) itsResult = type;
    return itsArgs.back();
  }
  const std::vector<MTOperArgI*>& GetArgs() const override { return itsArgs; }
  MTTypeI* GetResultTypeI() const override { return itsResult; }
  // Replaces whatever AddMTOperArgI derived. When a result type is set before the arguments are
  // added, it stays, because an output-only argument fills itsResult only while that is null.
  void SetResultTypeI(MTTypeI* t) override { itsResult = t; }
  RKSmartPtr<MTCallbackI> GetCallback() const override { return itsCb; }
  int GetInitFlags() const override { return itsFlags; }

 private:
  RKString itsName;
  RKSmartPtr<MTCallbackI> itsCb;
  int itsFlags;
  int itsStatus = 0;
  MTTypeI* itsResult = nullptr;
  std::vector<std::unique_ptr<Arg>> itsArgStore;
  std::vector<MTOperArgI*> itsArgs;
};

}  // namespace

// These pointers hold the fixed addresses of the tables above, so they can be dereferenced even
// before a meta model exists; it is the fields behind them that are null then, and that change
// when a model is built or destroyed.
db_MetaInfo* db_MetaInfoP = &g_dbMetaInfo;
dbDBLObj_MetaInfo* dbDBLObj_MetaInfoP = &g_dbDBLObjMetaInfo;
dbSYSUser_MetaInfo* dbSYSUser_MetaInfoP = &g_dbSYSUserMetaInfo;
dbDBTransaction_MetaInfo* dbDBTransaction_MetaInfoP = &g_dbTrnMetaInfo;
dbDBDatabase_MetaInfo* dbDBDatabase_MetaInfoP = &g_dbDbMetaInfo;
dbDBIndex_MetaInfo* dbDBIndex_MetaInfoP = &g_dbIndexMetaInfo;

MTCls::~MTCls() = default;
MTTypeExtra::~MTTypeExtra() = default;
MTOperArgI::~MTOperArgI() = default;
MTOperI::~MTOperI() = default;
MTSignalI::~MTSignalI() = default;
MTMethod::~MTMethod() = default;

// ---------------------------------------------------------------------------------------------
// Extras

MTTypeExtra_EnumRange::MTTypeExtra_EnumRange(MTType* type, int lo, int hi) : itsLow(lo), itsHigh(hi) {
  // Hands the new extra to the type it restricts. A null type leaves it unattached, which allows
  // it to be given to a single member through MTMember::SetTypeExtraP instead.
  if (type) type->SetTypeExtraP(this);
}
MTTypeExtra_EnumRange::~MTTypeExtra_EnumRange() = default;
void MTTypeExtra_EnumRange::AddValue(const RKString& name, int value) { itsValues.push_back({name, value}); }
// Searches in the order of AddValue, so of several names for one value the first added wins. The
// result points into this extra's own list and must not be kept longer than the extra; null means
// the value has no name.
const RKString* MTTypeExtra_EnumRange::FindName(int value) const {
  for (const Value& v : itsValues)
    if (v.value == value) return &v.name;
  return nullptr;
}
// The name must match exactly, case included. When it is not found, value keeps what the caller
// had in it, so the returned bool has to be checked before value is used.
bool MTTypeExtra_EnumRange::FindValue(const RKString& name, int& value) const {
  for (const Value& v : itsValues)
    if (v.name == name) {
      value = v.value;
      return true;
    }
  return false;
}

MTTypeExtra_MaxLen::MTTypeExtra_MaxLen(MTType* type, int maxLength) : itsMaxLen(maxLength) {
  if (type) type->SetTypeExtraP(this);
}
MTTypeExtra_MaxLen::~MTTypeExtra_MaxLen() = default;

// ---------------------------------------------------------------------------------------------
// Classes


MTClass::MTClass(MTMeta* meta, int number, const RKString& name, int status, MTClass* parent, int id,
                 int ownRecordLength, int objectSize, MTLCtorFn lctor, MTCls::Kind kind)
    : itsMetaP(meta),
      itsNumber(number),
      itsName(name),
      itsStatus(status),
      itsParentP(parent),
      itsId(id),
      itsOwnRecordLength(ownRecordLength),
      itsObjectSize(objectSize),
      itsLCtor(lctor),
      itsKind(kind),
      itsRuntimeP(std::make_unique<lodestore::ClassRuntime>(this)) {
  // Links the class into the tree from the parent's side and then registers it, which gives it its
  // sequence number and makes the meta model its owner. This runs in the base constructor, so a
  // derived class such as MTClassNN is already registered before its own members are created.
  if (parent) parent->itsDescendents.push_back(this);
  if (meta) meta->RegisterClass(this);
}

MTClass::~MTClass() = default;

// A class counts as its own descendent, since the walk starts at this. A null cls gives false: the
// loop ends before it would compare a null class. IsExtent and the common class search in
// MTRelation rely on the first point.
bool MTClass::IsDescendentOf(const MTClassI* cls) const {
  for (const MTClass* c = this; c; c = c->itsParentP)
    if (c == cls) return true;
  return false;
}

// The class's own list named by `list`, then (when inherited) its ancestors' lists, searched by name.
template <class T>
T* MTClass::FindByName(std::vector<T*> MTClass::*list, const RKString& name, bool inherited) const {
  // With inherited false the step goes to null after the first round, so only the class's own list
  // is read. With inherited true the nearest class wins: a member that has the name of an
  // ancestor's member hides it.
  for (const MTClass* c = this; c; c = inherited ? c->itsParentP : nullptr)
    for (T* m : c->*list)
      if (m->GetName() == name) return m;
  return nullptr;
}

MTMember* MTClass::FindMember(const RKString& name, bool inherited) const {
  return FindByName(&MTClass::itsMembers, name, inherited);
}

MTCollection* MTClass::FindCollection(const RKString& name, bool inherited) const {
  return FindByName(&MTClass::itsCollections, name, inherited);
}

MTIndex* MTClass::FindIndex(const RKString& name, bool inherited) const {
  return FindByName(&MTClass::itsIndexes, name, inherited);
}

// Recurses to the root first, so the result starts with the members of the topmost ancestor and
// ends with those of this class, each group in order of creation. Nothing is merged by name: a
// member hidden in FindMember is still listed here next to the one hiding it.
std::vector<MTMember*> MTClass::GetAllMembers() const {
  std::vector<MTMember*> out = itsParentP ? itsParentP->GetAllMembers() : std::vector<MTMember*>();
  out.insert(out.end(), itsMembers.begin(), itsMembers.end());
  return out;
}

MTClassForeign::MTClassForeign(MTMeta* meta, int number, const RKString& name, int status, MTClass* parent, int id,
                               int ownRecordLength, int objectSize, MTLCtorFn lctor, MTCls::Kind kind)
    : MTClass(meta, number, name, status, parent, id, ownRecordLength, objectSize, lctor, kind) {}
MTClassForeign::~MTClassForeign() = default;
MTClassDBLObj::~MTClassDBLObj() = default;

// Makes the class that stands for the entries of a relation. The meta model comes from the
// relation and the parent is its DBLObj class; without a relation both are null, and the four
// members then get no object type and are not registered with a meta model.
MTClassNN::MTClassNN(MTRelation* relation, int number, const RKString& name, int status, MTType* classTypeType,
                     const RKString& clsB, const RKString& objB, const RKString& clsA, const RKString& objA)
    : MTClass(relation ? relation->itsMetaP : nullptr, number, name, status,
              relation && relation->itsMetaP ? relation->itsMetaP->GetDBLObjClass() : nullptr, 0, 1,
              static_cast<int>(sizeof(DBLObj)), nullptr, MTCls::STRUCT),
      itsRelationP(relation) {
  MTMeta* meta = GetMetaP();
  MTType* objType = meta ? meta->FindType(u"DBLObjP") : nullptr;
  // Each pair is a class type and an object reference of 4 bytes each, with the B end first: B
  // takes offsets 0 and 4, A takes 8 and 12. The position in itsPair follows the same order, so
  // offsets and array places have to be changed together.
  itsPair[0] = new MTMember(this, clsB, 0, classTypeType, 0);
  itsPair[1] = new MTMember(this, objB, 4, objType, 0);
  itsPair[2] = new MTMember(this, clsA, 8, classTypeType, 0);
  itsPair[3] = new MTMember(this, objA, 12, objType, 0);
  if (relation) relation->itsNNClassP = this;
  GetRuntimeP()->relationEntries = relation != nullptr;
}
MTClassNN::~MTClassNN() = default;

// Lists the indexes at both ends of the relation, role A before role B, as class name, blank and
// index name. If class Order has index lines at one end and class Item has index orders at the
// other, the result is "Order lines or Item orders". Ends without an index are skipped, and
// without a relation the text is empty.
RKString MTClassNN::GetIndexNames() const {
  RKString names;
  if (!itsRelationP) return names;
  for (const MTRole* role : {itsRelationP->GetRoleA(), itsRelationP->GetRoleB()})
    for (const std::unique_ptr<MTLink>& end : role->GetLinks())
      if (end->GetIndexP()) {
        if (!names.empty()) names += RKString(u" or ");
        names += end->GetClassP()->GetName();
        names += RKString(u" ");
        names += end->GetIndexP()->GetName();
      }
  return names;
}

// ---------------------------------------------------------------------------------------------
// Members

MTMember::MTMember(MTClass* cls, const RKString& name, int offset, MTType* type, int status)
    : MTMember(cls, name, offset, type, status, true) {}

// The shared constructor behind all kinds of members; stored is false for those whose value comes
// from a function instead of the record. The member joins its class's list and, through
// RegisterMember, the store from which the meta model deletes it, so it must be created with new
// when the class has a meta model.
MTMember::MTMember(MTClass* cls, const RKString& name, int offset, MTType* type, int status, bool stored)
    : flags(status), itsClassP(cls), itsName(name), itsOffset(offset), itsTypeP(type), itsStored(stored) {
  if (cls) {
    cls->itsMembers.push_back(this);
    if (cls->GetMetaP()) cls->GetMetaP()->RegisterMember(this);
  }
}
MTMember::~MTMember() = default;

void MTMember::SetTypeP(MTType* type) {
  itsTypeP = type;
  // The type is part of the schema, so the generation has to move here just as it does when a
  // member is registered; otherwise anything remembered under the old number would still look
  // current.
  if (itsClassP && itsClassP->GetMetaP()) itsClassP->GetMetaP()->BumpSchemaGeneration();
}
// Takes ownership of extra and deletes the one held before. Passing null removes the member's own
// extra and makes that of its type visible again through GetTypeExtraP.
void MTMember::SetTypeExtraP(MTTypeExtra* extra) { itsExtraP.reset(extra); }
MTTypeExtra* MTMember::GetTypeExtraP() const {
  // The member's own extra takes the place of the type's; the two are not combined. If a type has
  // a maximum length of 40 and the member has its own of 20, only the 20 is seen here.
  if (itsExtraP) return itsExtraP.get();
  return itsTypeP ? itsTypeP->GetTypeExtra() : nullptr;
}
int MTMember::GetValueKind() const {
  // Links and object pointers are decided by their flags before the type is looked at. They report
  // OBJECTP even when itsTypeP is null, as happens when the class has no meta model in which
  // ObjPType could find DBLObjP.
  if (IsLink() || (flags & IS_LOBJP)) return DBValue::OBJECTP;
  return itsTypeP ? itsTypeP->GetDBValueKind() : DBValue::UNDEFINED;
}

namespace {
// Runs while the arguments for the MTMember constructor are evaluated, so it can use only cls and
// not the member being built. Null simply leaves the member without a type.
MTType* ObjPType(MTClass* cls) {
  return cls && cls->GetMetaP() ? cls->GetMetaP()->FindType(u"DBLObjP") : nullptr;
}
}  // namespace

MTMemberLink::MTMemberLink(MTClass* cls, const RKString& name, int offset, int status)
    : MTMember(cls, name, offset, ObjPType(cls), status | IS_LINK, true) {}
MTMemberLink::~MTMemberLink() = default;

MTMemberLObjP::MTMemberLObjP(MTClass* cls, const RKString& name, MTMemberGetFn getter, MTMemberSetFn setter,
                             int offset, MTClass* destClass, int status)
    : MTMember(cls, name, offset, ObjPType(cls), status | IS_LOBJP, getter == nullptr),
      itsGetter(getter),
      itsSetter(setter) {
  // A destination class given here is final as far as relations go: the MTRelation constructor
  // fills it in only where it is still null. The member counts as stored exactly when it has no
  // getter.
  SetDestClassP(destClass);
}
MTMemberLObjP::~MTMemberLObjP() = default;

MTMemberComputed::MTMemberComputed(MTClass* cls, const RKString& name, MTType* type, MTComputedGetFn getter,
                                   MTComputedSetFn setter, int offset, int status)
    : MTMember(cls, name, offset, type, status | IS_COMPUTED, false), itsGetter(getter), itsSetter(setter) {}
MTMemberComputed::~MTMemberComputed() = default;

// ---------------------------------------------------------------------------------------------
// Collections and indexes

MTCollection::MTCollection(MTClass* cls, const RKString& name, MTCollection* parent)
    : itsClassP(cls), itsName(name), itsParentP(parent) {
  if (cls) {
    cls->itsCollections.push_back(this);
    if (cls->GetMetaP()) {
      // The class's list is used for lookups, while the meta model's store is the one that owns
      // the collection and deletes it. A collection without a class or meta model stays in the
      // hands of its creator.
      cls->GetMetaP()->itsCollectionStore.push_back(this);
      cls->GetMetaP()->BumpSchemaGeneration();
    }
  }
}
MTCollection::~MTCollection() = default;

// Puts the parts of the parent collection in front of its own, down from the outermost parent.
// With a parent on (a, b) and own part c the result is a, b, c, so an extended collection keeps
// its parent's parts as a prefix.
std::vector<MTCollectionMember*> MTCollection::GetAllParts() const {
  std::vector<MTCollectionMember*> out = itsParentP ? itsParentP->GetAllParts() : std::vector<MTCollectionMember*>();
  out.insert(out.end(), itsParts.begin(), itsParts.end());
  return out;
}

MTCollectionMember::MTCollectionMember(MTCollection* collection, MTMember* member, bool ascending)
    : itsMemberP(member), itsAscending(ascending) {
  if (collection) {
    // Parts are appended in the order in which they are constructed, and that order is the order
    // of the parts in the collection. Rearranging the statements that create them therefore
    // changes the collection.
    collection->itsParts.push_back(this);
    MTClass* cls = collection->GetClassP();
    if (cls && cls->GetMetaP()) {
      cls->GetMetaP()->itsCollectionMemberStore.push_back(this);
      cls->GetMetaP()->BumpSchemaGeneration();
    }
  }
}
MTCollectionMember::~MTCollectionMember() = default;

// An index over a collection. The link member and destination class may be null, and these nulls
// carry meaning: IsExtent tests for them, and MTRelation may fill in the link later. The runtime
// part is created with the index, and the meta model becomes its owner on registration.
MTIndex::MTIndex(MTClass* cls, const RKString& name, int status, MTCollection* collection, MTMemberLink* linkMember,
                 MTClass* destClass)
    : flags(status),
      itsClassP(cls),
      itsName(name),
      itsCollectionP(collection),
      itsLinkP(linkMember),
      itsDestClassP(destClass),
      itsRuntimeP(std::make_unique<lodestore::IndexRuntime>(this)) {
  if (cls) {
    cls->itsIndexes.push_back(this);
    if (cls->GetMetaP()) cls->GetMetaP()->RegisterIndex(this);
  }
}

// Used for computed indexes: it has neither collection nor link, and itsComputed makes IsExtent
// answer false whatever the flags are. Its elements are of elementClass or, if that is null, of
// the class that holds the index.
MTIndex::MTIndex(MTClass* cls, const RKString& name, int status, MTClass* elementClass)
    : flags(status),
      itsClassP(cls),
      itsName(name),
      itsDestClassP(elementClass),
      itsComputed(true),
      itsRuntimeP(std::make_unique<lodestore::IndexRuntime>(this)) {
  if (cls) {
    cls->itsIndexes.push_back(this);
    if (cls->GetMetaP()) cls->GetMetaP()->RegisterIndex(this);
  }
}
MTIndex::~MTIndex() = default;

MTClass* MTIndex::GetElementClassP() const {
  // The most specific statement wins: an explicit destination class, then the class over which the
  // collection is defined, and last the class that owns the index.
  if (itsDestClassP) return itsDestClassP;
  return itsCollectionP ? itsCollectionP->GetClassP() : itsClassP;
}

bool MTIndex::IsExtent() const {
  if (IsComputed()) return false;
  if (flags & IS_GLOBAL) return true;
  // Without the global flag, an index is an extent only if it runs over a collection named exactly
  // "primary" of its own class or an ancestor, with neither link nor destination class. In
  // CreateCoreClasses, primaryPV has that shape, whereas partOfPV uses the same collection but
  // names a destination class. Getting a link from an MTRelation also ends this case.
  return !itsLinkP && !itsDestClassP && itsCollectionP && itsCollectionP->GetName() == RKString(u"primary") &&
         itsClassP && itsClassP->IsDescendentOf(itsCollectionP->GetClassP());
}

MTIndexComputed::MTIndexComputed(MTClass* cls, const RKString& name, int status, MTClass* elementClass,
                                 MTIndexFillFn fill)
    : MTIndex(cls, name, status, elementClass), itsFill(fill) {}
MTIndexComputed::~MTIndexComputed() = default;

// ---------------------------------------------------------------------------------------------
// Relations

MTRole::MTRole(int flags) : itsFlags(flags) {}
MTRole::~MTRole() = default;

MTLink::MTLink(MTRole* role, MTClass* cls, MTMember* member, MTIndex* index)
    : itsRoleP(role), itsClassP(cls), itsMemberP(member), itsIndexP(index) {
  // The role takes ownership, so a link must be created with new and not be deleted by its
  // creator. Links have to be in their roles before the MTRelation is constructed, because that
  // constructor goes through them once to connect members and indexes.
  if (role) role->itsLinks.emplace_back(this);
}
MTLink::~MTLink() = default;

MTRelation::MTRelation(MTMeta* meta, const RKString& name, MTRole* roleA, MTRole* roleB)
    : itsMetaP(meta), itsName(name), itsRoleA(roleA), itsRoleB(roleB) {
  // Roles learn their relation even if registration then fails. On a missing meta model or a name
  // already taken, the constructor stops right after this: itsRegistered is not set, members and
  // indexes are left unconnected, and the meta model does not own the relation.
  if (itsRoleA) itsRoleA->itsRelationP = this;
  if (itsRoleB) itsRoleB->itsRelationP = this;
  if (!meta || !meta->RegisterRelation(this)) return;
  itsRegistered = true;
  // A link's target: the nearest class that all classes of the other role descend from (a role of
  // several classes admits each of them; the link is declared with their common ancestor).
  auto commonClass = [](MTRole* r) -> MTClass* {
    MTClass* common = nullptr;
    if (!r) return nullptr;
    for (const auto& l : r->GetLinks()) {
      // Starts from the first class and climbs only as far as needed. For Car and Truck, both
      // derived from Vehicle, common is first Car; Truck does not descend from it, so common moves
      // up to Vehicle, which Truck does descend from.
      MTClass* c = l->GetClassP();
      if (!c) continue;
      if (!common) common = c;
      while (common && !c->IsDescendentOf(common)) common = common->GetParentP();
    }
    return common;
  };
  auto firstLinkMember = [](MTRole* r) -> MTMember* {
    if (!r) return nullptr;
    // Ends that have only an index are passed over, so the result may belong to a later link than
    // the first. Null means that no end of this role has a member.
    for (const auto& l : r->GetLinks())
      if (l->GetMemberP()) return l->GetMemberP();
    return nullptr;
  };
  // Handles each role against the opposite one, since both the destination of a member and the
  // inverse link of an index are found at the other end. A null role is skipped, and the two
  // lambdas accept a null counterpart.
  for (int side = 0; side < 2; ++side) {
    MTRole* role = side == 0 ? itsRoleA.get() : itsRoleB.get();
    MTRole* other = side == 0 ? itsRoleB.get() : itsRoleA.get();
    if (!role) continue;
    for (const auto& l : role->GetLinks()) {
      if (MTMember* m = l->GetMemberP()) {
        if (!m->GetDestClassP()) m->SetDestClassP(commonClass(other));
        m->itsRelationP = this;
      }
      if (MTIndex* ix = l->GetIndexP()) {
        ix->itsRelationP = this;
        // A relation end without link whose other end is a link acts as that link's inverse.
        if (!ix->itsLinkP) {
          MTMember* m = firstLinkMember(other);
          if (m) ix->itsLinkP = m;
        }
      }
    }
  }
  // Comes after the loop, so the new generation number already covers the destination classes and
  // index links set above. RegisterRelation itself does not raise it.
  meta->BumpSchemaGeneration();
}
MTRelation::~MTRelation() = default;

MTRole* MTRelation::GetOtherRole(const MTRole* role) const {
  // Compares with role A alone: role A gives role B, and a role that belongs to neither end gives
  // role A. The caller has to pass a role of this relation.
  return role == itsRoleA.get() ? itsRoleB.get() : itsRoleA.get();
}

// ---------------------------------------------------------------------------------------------
// Methods and traps

MTMethod::MTMethod(MTMeta* meta, const RKString& name) : itsMetaP(meta), itsName(name) {}

DBTransaction_MTMethod::DBTransaction_MTMethod(MTMeta* meta, const RKString& name, DBTrapPhase phase)
    : MTMethod(meta, name), itsPhase(phase) {}
MTTrap* DBTransaction_MTMethod::AddTrap(const RKString& name, void (*fn)(DBTransaction_Traps_common*)) {
  // The method itself carries the phase here, so no separate phase is passed, nor a class, member
  // or index: the trap is not narrowed to a part of the schema. Database traps are registered in
  // the same way.
  return GetMetaP()->AddTrapInternal(name, MTTrap::ON_TRANSACTION, this, fn,
                                     nullptr, nullptr, nullptr, nullptr, false);
}

DBLObj_MTMethod::DBLObj_MTMethod(MTMeta* meta, const RKString& name, Op op) : MTMethod(meta, name), itsOp(op) {}

// All AddTrap and AddTrapHier variants end here. The kind of event follows from the method on
// which the trap is registered, and hier tells the two groups apart; the hierarchical ones pass no
// member. The interface pointers are cast statically, so cls and member must be real MTClass and
// MTMember objects or null.
MTTrap* DBLObj_MTMethod::Register(const RKString& name, MTTrapFn fn, DBTransaction_MTMethod* phase,
                                  MTClassI* cls, MTMemberI* member, bool hier) {
  MTTrap::On on = itsOp == ADD ? MTTrap::ON_ADD : itsOp == DEL ? MTTrap::ON_DELETE : MTTrap::ON_SET;
  return GetMetaP()->AddTrapInternal(name, on, this, fn, phase, static_cast<MTClass*>(cls),
                                     static_cast<MTMember*>(member), nullptr, hier);
}
MTTrap* DBLObj_MTMethod::AddTrap(const RKString& name, void (*fn)(DBLObj_Traps_add*), DBTransaction_MTMethod* phase,
                                 MTClassI* cls, MTMemberI* member) {
  return Register(name, fn, phase, cls, member, false);
}
MTTrap* DBLObj_MTMethod::AddTrap(const RKString& name, void (*fn)(DBLObj_Traps_del*), DBTransaction_MTMethod* phase,
                                 MTClassI* cls, MTMemberI* member) {
  return Register(name, fn, phase, cls, member, false);
}
MTTrap* DBLObj_MTMethod::AddTrap(const RKString& name, void (*fn)(DBLObj_Traps_set*), DBTransaction_MTMethod* phase,
                                 MTClassI* cls, MTMemberI* member) {
  return Register(name, fn, phase, cls, member, false);
}
MTTrap* DBLObj_MTMethod::AddTrapHier(const RKString& name, void (*fn)(DBLObj_Traps_add*),
                                     DBTransaction_MTMethod* phase, MTClassI* cls) {
  return Register(name, fn, phase, cls, nullptr, true);
}
MTTrap* DBLObj_MTMethod::AddTrapHier(const RKString& name, void (*fn)(DBLObj_Traps_del*),
                                     DBTransaction_MTMethod* phase, MTClassI* cls) {
  return Register(name, fn, phase, cls, nullptr, true);
}
MTTrap* DBLObj_MTMethod::AddTrapHier(const RKString& name, void (*fn)(DBLObj_Traps_set*),
                                     DBTransaction_MTMethod* phase, MTClassI* cls) {
  return Register(name, fn, phase, cls, nullptr, true);
}
MTTrap* DBLObj_MTMethod::AddTrapHierI(const RKString& name, void (*fn)(DBTrapMessage*), DBTransaction_MTMethod* phase,
                                      MTClassI* cls) {
  return Register(name, fn, phase, cls, nullptr, true);
}

DBIndex_MTMethod::DBIndex_MTMethod(MTMeta* meta, const RKString& name) : MTMethod(meta, name) {}
MTTrap* DBIndex_MTMethod::AddTrap(const RKString& name, void (*fn)(DBIndex_Traps_insertOrRemove*),
                                  DBTransaction_MTMethod* phase, MTIndexI* index) {
  return GetMetaP()->AddTrapInternal(name, MTTrap::ON_INDEX, this, fn,
                                     phase, nullptr, nullptr, static_cast<MTIndex*>(index), true);
}

DBDatabase_MTMethod::DBDatabase_MTMethod(MTMeta* meta, const RKString& name, Op op) : MTMethod(meta, name), itsOp(op) {}
MTTrap* DBDatabase_MTMethod::AddTrap(const RKString& name, void (*fn)(DBDatabase_Traps_common1*)) {
  return GetMetaP()->AddTrapInternal(name, MTTrap::ON_DATABASE, this, fn,
                                     nullptr, nullptr, nullptr, nullptr, false);
}

void MTTrap::Delete() {
  // The trap object survives this call, because DeleteTrap only moves it to another list. The
  // pointer remains usable until the meta model goes.
  if (itsMetaP) itsMetaP->DeleteTrap(this);
}

// ---------------------------------------------------------------------------------------------
// Plug-ins

MTPlugin::MTPlugin(MTMeta* meta, const RKString& name, const RKString& version, const RKString& abbr, bool builtin)
    : metaP(meta), itsName(name), itsVersion(version), itsAbbr(abbr), itsBuiltin(builtin) {
  // Only a plain pointer is recorded and nothing is loaded yet: Load is virtual and runs later
  // from LoadPlugins, when the derived object is complete. The meta model never deletes plug-ins,
  // and UnregisterPlugin is what takes one off its list.
  if (meta) meta->RegisterPlugin(this);
}
// The meta model may already be gone: the destructor does not touch it.
MTPlugin::~MTPlugin() = default;
void MTPlugin::Load() {}
void MTPlugin::Unload() {}

MTPluginSignals::MTPluginSignals() = default;
MTPluginSignals::~MTPluginSignals() = default;
// These defaults let a signal plug-in override only what it supports: saving reports 0, deleting
// and restoring do nothing, and the actual signal data is empty.
unsigned long MTPluginSignals::SaveSignalToArchive(DBSignal*, DBTransaction*) { return 0; }
void MTPluginSignals::DeleteSignalFromArchive(DBSignal*, DBTransaction*) {}
void MTPluginSignals::RestoreSignalsFromArchive(DBDatabase*) {}
int MTPluginSignals::SaveSignalDataToArchive(DBSignal*, DBLObj*, DBTransaction*, const RKDateTime&) { return 0; }
void MTPluginSignals::DeleteSignalDataFromArchive(DBSignal*, const RKPointerVector<DBLObj*>&, DBTransaction*) {}
std::vector<DBLObj*> MTPluginSignals::GetActualSignalData(DBSignal*, DBTransaction*, const RKDateTime&) { return {}; }

// ---------------------------------------------------------------------------------------------
// The meta model

MTMeta::MTMeta() : itsRuntimeP(std::make_unique<lodestore::MetaRuntime>(this)) {
  using Op = DBLObj_MTMethod::Op;
  // The helpers put each method into itsMethods, which owns it, and return it with its exact type
  // for the global tables. The pointers stay valid as the vector grows, since the elements are
  // separate heap objects.
  auto addLObj = [this](const char16_t* n, Op op) {
    itsMethods.push_back(std::make_unique<DBLObj_MTMethod>(this, n, op));
    return static_cast<DBLObj_MTMethod*>(itsMethods.back().get());
  };
  auto addPhase = [this](const char16_t* n, DBTrapPhase p) {
    itsMethods.push_back(std::make_unique<DBTransaction_MTMethod>(this, n, p));
    return static_cast<DBTransaction_MTMethod*>(itsMethods.back().get());
  };
  auto addDb = [this](const char16_t* n, DBDatabase_MTMethod::Op op) {
    itsMethods.push_back(std::make_unique<DBDatabase_MTMethod>(this, n, op));
    return static_cast<DBDatabase_MTMethod*>(itsMethods.back().get());
  };
  // The four object methods must be the first entries of itsMethods and stand in the order of the
  // Op values, because GetLObjMethod uses the value as an index. The other kinds are found by
  // searching and can stand anywhere after them.
  g_dbDBLObjMetaInfo.add = addLObj(u"add", Op::ADD);
  g_dbDBLObjMetaInfo.del = addLObj(u"del", Op::DEL);
  g_dbDBLObjMetaInfo.set = addLObj(u"set", Op::SET);
  g_dbDBLObjMetaInfo.get = addLObj(u"get", Op::GET);
  g_dbTrnMetaInfo.begin = addPhase(u"begin", PHASE_BEGIN);
  g_dbTrnMetaInfo.commit = addPhase(u"commit", PHASE_COMMIT);
  g_dbTrnMetaInfo.rollback = addPhase(u"rollback", PHASE_ROLLBACK);
  g_dbTrnMetaInfo.fireTriggers = addPhase(u"fireTriggers", PHASE_FIRE_TRIGGERS);
  g_dbTrnMetaInfo.validate = addPhase(u"validate", PHASE_VALIDATE);
  g_dbTrnMetaInfo.fireNotifs = addPhase(u"fireNotifs", PHASE_FIRE_NOTIFS);
  g_dbTrnMetaInfo.resolveErrors = addPhase(u"resolveErrors", PHASE_RESOLVE_ERRORS);
  g_dbTrnMetaInfo._delete = addPhase(u"_delete", PHASE_DELETE);
  g_dbDbMetaInfo.create = addDb(u"create", DBDatabase_MTMethod::CREATE);
  g_dbDbMetaInfo.load = addDb(u"load", DBDatabase_MTMethod::LOAD);
  g_dbDbMetaInfo.save = addDb(u"save", DBDatabase_MTMethod::SAVE);
  itsMethods.push_back(std::make_unique<DBIndex_MTMethod>(this, u"insertOrRemove"));
  g_dbIndexMetaInfo.insertOrRemove = static_cast<DBIndex_MTMethod*>(itsMethods.back().get());
  g_dbMetaInfo.metaP = this;
  // Types come before classes, since CreateCoreClasses looks its member types up by name and would
  // otherwise get null for them.
  CreateCoreTypes();
  CreateCoreClasses();
  // Every database of this meta model stores passwords only as hashes (however it is made).
  lodestore::InstallUserSupport(this);
}

MTMeta::~MTMeta() {
  // Clears the tables only if they still describe this model. If another one was built in the
  // meantime, its entries are left as they are.
  if (g_dbMetaInfo.metaP == this) {
    g_dbMetaInfo = db_MetaInfo{};
    g_dbDBLObjMetaInfo = dbDBLObj_MetaInfo{};
    g_dbSYSUserMetaInfo = dbSYSUser_MetaInfo{};
    g_dbTrnMetaInfo = dbDBTransaction_MetaInfo{};
    g_dbDbMetaInfo = dbDBDatabase_MetaInfo{};
    g_dbIndexMetaInfo = dbDBIndex_MetaInfo{};
  }
  itsTraps.clear();
  // Goes from the users to what they use: relations, which own their roles and through them the
  // links, then collection parts, collections, indexes, members, classes and finally types. Only
  // what is in these lists is deleted, so each object must be registered exactly once.
  for (MTRelation* r : itsRelations) delete r;
  for (MTCollectionMember* p : itsCollectionMemberStore) delete p;
  for (MTCollection* c : itsCollectionStore) delete c;
  for (MTIndex* i : itsIndexStore) delete i;
  for (MTMember* m : itsMemberStore) delete m;
  for (MTClass* c : itsClasses) delete c;
  for (MTType* t : itsTypes) delete t;
}

void MTMeta::CreateCoreTypes() {
  // The fourth argument names the type on which another is built, so the order matters: double
  // must exist before RKDouble, and RKDouble before money. Likewise long precedes RKDuration and
  // DBLObjID, and int precedes dbClsType.
  auto* intT = new MTType_int(this, 1000, u"int", nullptr, 4, 0);
  auto* uintT = new MTType_uint(this, 1001, u"uint", nullptr, 4, 0);
  auto* longT = new MTType_long(this, 1002, u"long", nullptr, 4, 0);
  auto* ulongT = new MTType_ulong(this, 1003, u"ulong", nullptr, 4, 0);
  auto* boolT = new MTType_bool(this, 1004, u"bool", nullptr, 1, 0);
  auto* doubleT = new MTType_double(this, 1005, u"double", nullptr, 8, 0);
  auto* strT = new MTType_DBString(this, 1006, u"DBString", nullptr, 4, MTTypeI::IS_COMPLEX);
  auto* blobT = new MTType_DBBlob(this, 1007, u"DBBlob", nullptr, 4, MTTypeI::IS_COMPLEX);
  auto* dateT = new MTType_DBDateTime(this, 1008, u"RKDateTime", nullptr, 4, 0);
  auto* dblT = new MTType_DBDouble(this, 1009, u"RKDouble", doubleT, 8, 0);
  auto* durT = new MTType_DBDuration(this, 1010, u"RKDuration", longT, 4, 0);
  auto* idT = new MTType_DBLObjID(this, 1011, u"DBLObjID", longT, 4, 0);
  auto* objT = new MTType_DBLObjP(this, 1012, u"DBLObjP", nullptr, 4, 0);
  auto* clsT = new MTType_dbClsType(this, 1013, u"dbClsType", intT, 4, 0);
  auto* moneyT = new MTType_money(this, 1014, u"money", dblT, 8, 0);
  // Core types built on another core type keep their own family (domain types take their ancestor's).
  dblT->itsFamily = TDBDOUBLE;
  durT->itsFamily = TDBDURATION;
  idT->itsFamily = TDBLOBJID;
  clsT->itsFamily = TDBCLSTYPE;
  moneyT->itsFamily = TMONEY;
  // The second family of names: the same objects, so that either name finds the type.
  g_dbMetaInfo.intP = intT;
  g_dbMetaInfo.uintP = uintT;
  g_dbMetaInfo.longP = longT;
  g_dbMetaInfo.ulongP = ulongT;
  g_dbMetaInfo.boolP = boolT;
  g_dbMetaInfo.doubleP = doubleT;
  g_dbMetaInfo.DBStringP = strT;
  g_dbMetaInfo.DBBlobP = blobT;
  g_dbMetaInfo.DBDateTimeP = dateT;
  g_dbMetaInfo.DBDoubleP = dblT;
  g_dbMetaInfo.DBDurationP = durT;
  g_dbMetaInfo.DBLObjIDP = idT;
  g_dbMetaInfo.DBLObjPP = objT;
  g_dbMetaInfo.dbClsTypeP = clsT;
  g_dbMetaInfo.moneyP = moneyT;
  g_dbMetaInfo.RKDateTimeP = dateT;
  g_dbMetaInfo.RKDoubleP = dblT;
  g_dbMetaInfo.RKDurationP = durT;
}

void MTMeta::CreateCoreClasses() {
  auto* dblobj = new MTClassForeign(this, 0, u"DBLObj", MTClassI::IS_VIRTUAL | MTClassI::IS_BUILTIN, nullptr, 0, 1,
                                    static_cast<int>(sizeof(DBLObj)), nullptr, MTCls::STRUCT);
  itsDBLObjClassP = dblobj;
  auto* idM = new MTMember(dblobj, u"id", 0, FindType(u"DBLObjID"), MTMemberI::IS_OBJECTID | MTMemberI::IS_READONLY);
  auto* clsM = new MTMember(dblobj, u"cls", 4, FindType(u"dbClsType"),
                            MTMemberI::IS_OBJECTCLASS | MTMemberI::IS_READONLY);
  idM->slotOffset = -2;
  clsM->slotOffset = -3;
  g_dbDBLObjMetaInfo.id = idM;
  g_dbDBLObjMetaInfo.cls = clsM;

  auto* domain = new MTClassForeign(this, 0, u"SYSDomain", MTClassI::IS_VIRTUAL | MTClassI::IS_BUILTIN, dblobj, 0, 8,
                                    static_cast<int>(sizeof(DBLObj)), nullptr, MTCls::STRUCT);
  auto* user = new MTClassForeign(this, 0, u"SYSUser", MTClassI::IS_BUILTIN, domain, 0, 16,
                                  static_cast<int>(sizeof(SYSUser)), &SYSUser::LCtor, MTCls::STRUCT);
  itsSYSUserClassP = user;
  MTType* str = FindType(u"DBString");
  // Offsets count from the start of the class's own part of the record, so name in SYSDomain and
  // password in SYSUser are both at 0. SYSDomain's 8 bytes are name at 0 and clsGroup at 4;
  // SYSUser's 16 are password at 0, isAdmin at 4, lastLogin at 8 and currentLogin at 12, with
  // three bytes unused after the one-byte isAdmin.
  auto* nameM = new MTMember(domain, u"name", 0, str, MTMemberI::IS_PRIMARY | MTMemberI::IS_REQUIRED);
  auto* groupM = new MTMember(domain, u"clsGroup", 4, FindType(u"int"), 0);
  auto* pwM = new MTMember(user, u"password", 0, str, 0);
  auto* adminM = new MTMember(user, u"isAdmin", 4, FindType(u"bool"), 0);
  auto* lastM = new MTMember(user, u"lastLogin", 8, FindType(u"RKDateTime"), 0);
  auto* curM = new MTMember(user, u"currentLogin", 12, FindType(u"uint"), MTMemberI::IS_TRANSIENT);
  // The collection belongs to SYSUser although its only part, name, is a member of the parent
  // SYSDomain. All four indexes below share it and differ in flags and destination class.
  auto* prim = new MTCollection(user, u"primary", nullptr);
  new MTCollectionMember(prim, nameM, true);
  g_dbSYSUserMetaInfo.base = g_dbDBLObjMetaInfo;
  g_dbSYSUserMetaInfo.primaryCollP = prim;
  g_dbSYSUserMetaInfo.partOfPV = new MTIndex(user, u"partOfPV", 0, prim, nullptr, user);
  g_dbSYSUserMetaInfo.primaryPV = new MTIndex(user, u"primaryPV", MTIndexI::IS_UNIQUE, prim, nullptr, nullptr);
  g_dbSYSUserMetaInfo.privArgPV = new MTIndex(user, u"privArgPV", 0, prim, nullptr, user);
  g_dbSYSUserMetaInfo.privilegePV = new MTIndex(user, u"privilegePV", 0, prim, nullptr, user);
  g_dbSYSUserMetaInfo.name = nameM;
  g_dbSYSUserMetaInfo.clsGroup = groupM;
  g_dbSYSUserMetaInfo.password = pwM;
  g_dbSYSUserMetaInfo.isAdmin = adminM;
  g_dbSYSUserMetaInfo.lastLogin = lastM;
  g_dbSYSUserMetaInfo.currentLogin = curM;
  g_dbMetaInfo.DBLObj = dblobj;
  g_dbMetaInfo.SYSDomain = domain;
  g_dbMetaInfo.SYSUser = user;
}

void MTMeta::RegisterType(MTType* type) {
  // The sequence number equals the position in itsTypes, as it does for classes in theirs. It is
  // taken before the push, so the first type gets 0. Unlike classes, members and indexes, a new
  // type does not raise the schema generation.
  type->itsSeq = static_cast<int>(itsTypes.size());
  itsTypes.push_back(type);
}
void MTMeta::RegisterClass(MTClass* cls) {
  cls->itsSeq = static_cast<int>(itsClasses.size());
  itsClasses.push_back(cls);
  ++itsSchemaGeneration;
}
void MTMeta::RegisterMember(MTMember* member) {
  member->itsSeq = itsMemberCount++;
  itsMemberStore.push_back(member);
  ++itsSchemaGeneration;
}
void MTMeta::RegisterIndex(MTIndex* index) {
  index->itsSeq = itsIndexCount++;
  itsIndexStore.push_back(index);
  ++itsSchemaGeneration;
}
bool MTMeta::RegisterRelation(MTRelation* relation) {
  // Names that differ only in ASCII case count as equal, in line with FindRelation, so at most one
  // relation can match a lookup. On false nothing is stored and ownership stays with the caller.
  for (MTRelation* r : itsRelations)
    if (EqualsIgnoreAsciiCase(r->GetName(), relation->GetName())) return false;
  itsRelations.push_back(relation);
  return true;
}
void MTMeta::RegisterPlugin(MTPlugin* plugin) { itsPlugins.push_back(plugin); }
void MTMeta::UnregisterPlugin(MTPlugin* plugin) {
  itsPlugins.erase(std::remove(itsPlugins.begin(), itsPlugins.end(), plugin), itsPlugins.end());
}

MTClass* MTMeta::FindClass(const RKString& name, bool) const {
  for (MTClass* c : itsClasses)
    if (c->GetName() == name) return c;
  return nullptr;
}
MTClass* MTMeta::FindClassFromNo(int number) const {
  for (MTClass* c : itsClasses)
    if (c->GetNo() == number && c != itsDBLObjClassP && number != 0) return c;
  return nullptr;
}
MTClass* MTMeta::FindClassFromID(int id) const {
  if (id == 0) return nullptr;
  for (MTClass* c : itsClasses)
    if (c->GetID() == id) return c;
  return nullptr;
}
MTType* MTMeta::FindType(const RKString& name) const {
  // Three DB names are accepted as other spellings of the RK types. A request for DBDouble becomes
  // RKDouble before the search, so both names return the same object; other names are searched as
  // given.
  static const std::pair<const char16_t*, const char16_t*> aliases[] = {
      {u"DBDouble", u"RKDouble"}, {u"DBDateTime", u"RKDateTime"}, {u"DBDuration", u"RKDuration"}};
  RKString wanted = name;
  for (const auto& [alias, real] : aliases)
    if (name == RKString(alias)) wanted = real;
  for (MTType* t : itsTypes)
    if (t->GetTypeName() == wanted) return t;
  return nullptr;
}
MTType* MTMeta::FindTypeFromNo(int number) const {
  for (MTType* t : itsTypes)
    if (t->GetTypeNo() == number) return t;
  return nullptr;
}
MTRelation* MTMeta::FindRelation(const RKString& name) const {
  for (MTRelation* r : itsRelations)
    if (EqualsIgnoreAsciiCase(r->GetName(), name)) return r;
  return nullptr;
}
MTOperI* MTMeta::FindOper(const RKString& name) const {
  for (MTOperI* o : itsOpers)
    if (o->GetName() == name) return o;
  return nullptr;
}
MTSignalI* MTMeta::FindSignal(const RKString& name) const {
  for (MTSignalI* s : itsSignals)
    if (s->GetName() == name) return s;
  return nullptr;
}

std::vector<MTTrap*> MTMeta::GetTraps() const {
  std::vector<MTTrap*> out;
  for (const auto& t : itsTraps) out.push_back(t.get());
  return out;
}

MTOperI* MTMeta::AddNormalOperImpl(const RKString& name, RKSmartPtr<MTCallbackI> creator, RKSmartPtr<RKObjectI> args) {
  // The argument object works in both directions: it supplies the initial flags and receives the
  // new operation in outOperIP. If args is null or of another class, the cast gives null, the
  // flags are 0 and only the return value reports the operation.
  auto* a = dynamic_cast<ARGServiceImpl*>(args.GetPtr());
  itsOperStore.push_back(std::make_unique<OperImpl>(name, creator, a ? a->inInitFlags : 0));
  MTOperI* op = itsOperStore.back().get();
  itsOpers.push_back(op);
  if (a) a->outOperIP = op;
  return op;
}

MTSignalI* MTMeta::AddSignalImpl(const RKString& name, RKSmartPtr<MTCallbackI> creator, RKSmartPtr<RKObjectI> args) {
  auto* a = dynamic_cast<ARGSignalImpl*>(args.GetPtr());
  // Without a matching argument object the signal is of kind PFNONLY_SIGNAL. The store owns the
  // signal, while itsSignals holds the plain pointers that FindSignal searches in order of
  // registration.
  itsSignalStore.push_back(lodestore::NewMetaSignal(name, creator, a ? a->inKind : MTSignalI::PFNONLY_SIGNAL));
  MTSignalI* s = itsSignalStore.back().get();
  itsSignals.push_back(s);
  if (a) a->outSignalIP = s;
  return s;
}

void MTMeta::LoadPlugins() {
  if (itsPluginsLoaded) return;
  // Set before any plug-in runs, so a nested call from within Load returns at once. The loop uses
  // a copy of the list, because a Load that registers another plug-in would otherwise disturb the
  // iteration; a plug-in added that way is not loaded by this pass.
  itsPluginsLoaded = true;
  std::vector<MTPlugin*> plugins = itsPlugins;
  for (MTPlugin* p : plugins) p->Load();
}
void MTMeta::UnloadPlugins() {
  if (!itsPluginsLoaded) return;
  // Resetting the flag lets LoadPlugins load the plug-ins again later, and makes a second unload
  // return without effect. As with loading, the loop runs over a copy, so a plug-in may change the
  // registered list from its Unload.
  itsPluginsLoaded = false;
  // No service of the plug-ins' operations runs past their unload.
  lodestore::WaitForServices(this, nullptr);
  std::vector<MTPlugin*> plugins = itsPlugins;
  for (MTPlugin* p : plugins) p->Unload();
}

DBLObj_MTMethod* MTMeta::GetLObjMethod(DBLObj_MTMethod::Op op) const {
  // Direct indexing, valid only because the constructor stores the object methods first. The
  // static cast is unchecked, so an entry of another kind in one of these places would be misread.
  return static_cast<DBLObj_MTMethod*>(itsMethods[static_cast<std::size_t>(op)].get());
}
DBTransaction_MTMethod* MTMeta::GetPhaseMethod(DBTrapPhase phase) const {
  for (const auto& m : itsMethods)
    if (auto* p = dynamic_cast<DBTransaction_MTMethod*>(m.get()); p && p->GetPhase() == phase) return p;
  return nullptr;
}
DBIndex_MTMethod* MTMeta::GetIndexMethod() const {
  for (const auto& m : itsMethods)
    if (auto* p = dynamic_cast<DBIndex_MTMethod*>(m.get())) return p;
  return nullptr;
}
DBDatabase_MTMethod* MTMeta::GetDatabaseMethod(DBDatabase_MTMethod::Op op) const {
  for (const auto& m : itsMethods)
    if (auto* p = dynamic_cast<DBDatabase_MTMethod*>(m.get()); p && p->GetOp() == op) return p;
  return nullptr;
}

// The common end of all trap registrations. Null for phase, class, member or index means that the
// kind of trap does not use it or that none was given. The sequence number only grows and is not
// handed out again after a deletion, so it keeps the order of registration.
MTTrap* MTMeta::AddTrapInternal(const RKString& name, MTTrap::On on, MTMethod* method, MTTrapFn fn,
                                DBTransaction_MTMethod* phase, MTClass* cls, MTMember* member, MTIndex* index,
                                bool hier) {
  std::unique_ptr<MTTrap> t(new MTTrap());
  t->itsName = name;
  t->itsOn = on;
  t->itsMethodP = method;
  t->itsPhaseP = phase;
  t->itsClassP = cls;
  t->itsMemberP = member;
  t->itsIndexP = index;
  t->itsHier = hier;
  t->itsSeq = ++itsTrapSeq;
  t->itsFn = fn;
  t->itsMetaP = this;
  itsTraps.push_back(std::move(t));
  ++itsTrapGeneration;
  return itsTraps.back().get();
}

void MTMeta::DeleteTrap(MTTrap* trap) {
  for (auto it = itsTraps.begin(); it != itsTraps.end(); ++it)
    if (it->get() == trap) {
      trap->itsDeleted = true;
      // Moves the trap aside instead of destroying it, so code that still holds the pointer, such
      // as a caller in the middle of a list from GetTraps, can read itsDeleted. The generation
      // changes as it does on adding. A trap that is not in the list, or was already deleted, is
      // ignored.
      itsDeletedTraps.push_back(std::move(*it));
      itsTraps.erase(it);
      ++itsTrapGeneration;
      return;
    }
}
