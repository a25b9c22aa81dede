/*
 * Turns a class's table macro into code by expanding it several times, with a different row macro
 * passed in on each pass. The first pass yields accessors and default values, and later passes
 * fill constant arrays of members, collections, indexes and defaults. Each array ends in an empty
 * row, so an empty table still compiles, and the stored count is the array size less one. The
 * accessors and the registration rows share the handles in the class's MetaInfo record:
 * registration writes them through the row's field address, and the accessors read them at call
 * time. Registration must therefore have run before an accessor is used.
 */
#pragma once
// Expands a class's table into its definitions (used once per class, by the area's source).
#include <iterator>
#include <new>

#include "classes/qsClassDef.h"
#include "classes/qsInterfaces.h"

// Reads and writes of members through the database, shared by every accessor.
template <class T>
inline void qsSetMember(DBLObj* obj, DBTransactionI* trn, MTMemberI* member, typename T::Arg value) {
  decltype(auto) stored = T::ToStored(value);  // a reference to the caller's value when no conversion
  // The DBValue holds the address of the stored form, not the value itself. That address stays
  // good through the Set call, whether it names a converted local or the caller's own value.
  obj->Set(trn, member, DBValue(static_cast<DBValue::Kind>(T::kKind), 0, &stored));
}
// Computed members have no place in the record to point at, so the result goes through a local
// buffer whose address is handed to Get. The buffer is value-initialised, so if Get writes nothing
// the caller receives the converted form of an empty Stored, not an indeterminate one.
template <class T>
inline typename T::Value qsGetComputed(const DBLObj* obj, DBTransactionI* trn, MTMemberI* member) {
  typename T::Stored stored{};
  DBValue value(static_cast<DBValue::Kind>(T::kKind), 0, &stored);
  obj->Get(trn, member, value);
  return T::FromStored(stored);
}
// An OBJECTP value points at a pointer, so the address of the local p is passed rather than the
// target itself. The const_cast is there because p must be a plain DBLObj*. A null target travels
// as a valid address that holds null.
inline void qsSetObject(DBLObj* obj, DBTransactionI* trn, MTMemberI* member, const DBLObj* target) {
  DBLObj* p = const_cast<DBLObj*>(target);
  obj->Set(trn, member, DBValue(DBValue::OBJECTP, 0, &p));
}
// GetFast gives the address of the slot in the record, and the object pointer is read out of that
// slot. An empty link comes back as null, but the slot address itself must not be null.
inline DBLObj* qsGetStoredObject(const DBLObj* obj, DBTransactionI* trn, MTMemberI* member) {
  return *static_cast<DBLObj* const*>(obj->GetFast(trn, member));
}
// Counterpart of qsGetStoredObject for pointers that are computed on demand. Because p starts as
// null, the result is null unless Get stores an object in it.
inline DBLObj* qsGetComputedObject(const DBLObj* obj, DBTransactionI* trn, MTMemberI* member) {
  DBLObj* p = nullptr;
  DBValue value(DBValue::OBJECTP, 0, &p);
  obj->Get(trn, member, value);
  return p;
}

// Accessor definitions.
#define QS_ACC_DEF(X, name, Cap, kind, type, status) QS_ACC_DEF_##kind(X, name, Cap, type)
// Reads and writes take different routes: the getter decodes the value straight from the record
// through GetFast, while the setter goes through Set on the object.
#define QS_ACC_DEF_VAL(X, name, Cap, type)                                            \
  qsTy_##type::Get X##I::Get##Cap(DBTransactionI* trn) const {                        \
    return qsTy_##type::Read(GetFast(trn, qs##X##_MetaInfo_.name));                   \
  }                                                                                   \
  void X##I::Set##Cap(DBTransactionI* trn, qsTy_##type::Arg value) {                 \
    qsSetMember<qsTy_##type>(this, trn, qs##X##_MetaInfo_.name, value);               \
  }
// Returns the type's Value, converted from a local buffer, where the stored kind returns whatever
// Read makes of the record's own memory. No setter is defined, so the member is read-only at
// compile time.
#define QS_ACC_DEF_CVAL(X, name, Cap, type)                                           \
  qsTy_##type::Value X##I::Get##Cap(DBTransactionI* trn) const {                      \
    return qsGetComputed<qsTy_##type>(this, trn, qs##X##_MetaInfo_.name);             \
  }
#define QS_ACC_DEF_CVALRW(X, name, Cap, type)                                         \
  QS_ACC_DEF_CVAL(X, name, Cap, type)                                                 \
  void X##I::Set##Cap(DBTransactionI* trn, qsTy_##type::Arg value) {                 \
    qsSetMember<qsTy_##type>(this, trn, qs##X##_MetaInfo_.name, value);               \
  }
// Setter shared by the link, object pointer and writable computed pointer kinds. Its typed
// parameter is the only check on the target's class, since qsSetObject accepts any DBLObj. The
// target's interface must be fully declared here so that it converts to its DBLObj base.
#define QS_ACC_DEF_OBJSET(X, name, Cap, type)                                         \
  void X##I::Set##Cap(DBTransactionI* trn, const type##I* value) {                    \
    qsSetObject(this, trn, qs##X##_MetaInfo_.name, value);                            \
  }
// The static_cast does no check at run time, so the result is right only if the slot holds an
// object of the declared class.
#define QS_ACC_DEF_LINK(X, name, Cap, type)                                           \
  type##I* X##I::Get##Cap(DBTransactionI* trn) const {                                \
    return static_cast<type##I*>(qsGetStoredObject(this, trn, qs##X##_MetaInfo_.name)); \
  }                                                                                   \
  QS_ACC_DEF_OBJSET(X, name, Cap, type)
// Defined without parameters, so the argument list that follows the pasted name is passed on to
// QS_ACC_DEF_LINK unchanged.
#define QS_ACC_DEF_LOBJP QS_ACC_DEF_LINK
#define QS_ACC_DEF_CPTR(X, name, Cap, type)                                           \
  type##I* X##I::Get##Cap(DBTransactionI* trn) const {                                \
    return static_cast<type##I*>(qsGetComputedObject(this, trn, qs##X##_MetaInfo_.name)); \
  }
// Writing uses the same setter as a stored link; it is the member's registered setter function
// that makes the difference.
#define QS_ACC_DEF_CPTRRW(X, name, Cap, type) \
  QS_ACC_DEF_CPTR(X, name, Cap, type)         \
  QS_ACC_DEF_OBJSET(X, name, Cap, type)

// Default values: module statics named default_<class>_<member>.
#define QS_DEFAULT_STATIC(X, member, type, value) \
  qsTy_##type::Stored default_##X##_##member = qsTy_##type::ToStored(value);

// Registration rows.
#define QS_ROW_M(X, name, Cap, kind, type, status) QS_ROW_M_##kind(X, name, type, status)
// The width from the type traits drives the record layout: qsComputeLayout aligns the member to it
// and reserves that many bytes.
#define QS_ROW_M_VAL(X, name, type, status)                                                          \
  {#name, qsM_VAL, qsTy_##type::kSlot, qsSlot_None, status, qsTy_##type::kWidth, &qs##X##_MetaInfo_.name, \
   nullptr, nullptr, nullptr, nullptr},
// A link takes 4 bytes in the record, the size of one object pointer on a 32-bit build.
#define QS_ROW_M_LINK(X, name, type, status) \
  {#name, qsM_LINK, 0, qsSlot_##type, status, 4, &qs##X##_MetaInfo_.name, nullptr, nullptr, nullptr, nullptr},
#define QS_ROW_M_LOBJP(X, name, type, status) \
  {#name, qsM_LOBJP, 0, qsSlot_##type, status, 4, &qs##X##_MetaInfo_.name, nullptr, nullptr, nullptr, nullptr},
// Width 0 marks a member without storage, so qsComputeLayout gives it no offset. The class must
// provide a GetValue function with the member's exact name; the empty last column leaves it
// without a setter.
#define QS_ROW_M_CVAL(X, name, type, status)                                                      \
  {#name, qsM_CVAL, qsTy_##type::kSlot, qsSlot_None, status, 0, &qs##X##_MetaInfo_.name, nullptr, \
   nullptr, &X::GetValue##name, nullptr},
#define QS_ROW_M_CVALRW(X, name, type, status)                                                      \
  {#name, qsM_CVALRW, qsTy_##type::kSlot, qsSlot_None, status, 0, &qs##X##_MetaInfo_.name, nullptr, \
   nullptr, &X::GetValue##name, &X::SetValue##name},
// Pointer getters and setters sit in the two columns before the value getter and setter.
// CreateMembers reads only the pair that fits the kind, so a function put in the wrong column
// would not be used.
#define QS_ROW_M_CPTR(X, name, type, status)                                                     \
  {#name, qsM_CPTR, 0, qsSlot_##type, status, 0, &qs##X##_MetaInfo_.name, &X::GetValue##name, \
   nullptr, nullptr, nullptr},
#define QS_ROW_M_CPTRRW(X, name, type, status)                                                     \
  {#name, qsM_CPTRRW, 0, qsSlot_##type, status, 0, &qs##X##_MetaInfo_.name, &X::GetValue##name, \
   &X::SetValue##name, nullptr, nullptr},
// The table writes the bare word PARENT or NOPARENT, and pasting it onto QS_PARENT_ yields the
// boolean stored in the row.
#define QS_PARENT_PARENT true
#define QS_PARENT_NOPARENT false
// Keys keep the order in which the table lists them. Unused places in the key array are filled
// with null, which is where CreateCollections stops reading.
#define QS_ROW_C(X, name, parent, ...) \
  {#name, QS_PARENT_##parent, {__VA_ARGS__}, &qs##X##_MetaInfo_.name##CollP},
// The comma is emitted only when extra arguments follow. An extent row has none, and a stray comma
// would give QS_ROW_I_EXTENT one argument too many.
#define QS_ROW_I(X, name, status, how, ...) QS_ROW_I_##how(X, name, status __VA_OPT__(, ) __VA_ARGS__)
// Names the class's own slot with the collection "primary". The lookup climbs to ancestors, so a
// class that declares no primary collection uses an inherited one.
#define QS_ROW_I_EXTENT(X, name, status) \
  {#name, qsI_EXTENT, status, qsSlot_##X, "primary", nullptr, qsSlot_None, nullptr, &qs##X##_MetaInfo_.name},
// Cls is the class that holds the link, and both coll and link are looked up by name there or in
// its ancestors. A misspelt name compiles and shows up only as a pending index.
#define QS_ROW_I_INVERSE(X, name, status, Cls, coll, link) \
  {#name, qsI_INVERSE, status, qsSlot_##Cls, #coll, #link, qsSlot_None, nullptr, &qs##X##_MetaInfo_.name},
#define QS_ROW_I_RELEND(X, name, status, Cls, coll, Dest) \
  {#name, qsI_RELEND, status, qsSlot_##Cls, #coll, nullptr, qsSlot_##Dest, nullptr, &qs##X##_MetaInfo_.name},
// Needs no collection, only the class of the elements and a Compute function on X that bears the
// index's name.
#define QS_ROW_I_COMPUTED(X, name, status, Element)                                      \
  {#name, qsI_COMPUTED, status, qsSlot_##Element, nullptr, nullptr, qsSlot_None, &X::Compute##name, \
   &qs##X##_MetaInfo_.name},
// Stores the address of the static made by QS_DEFAULT_STATIC, so that expansion has to come
// earlier in QS_DEFINE_CLASS. The member is matched by its name as text during registration.
#define QS_ROW_D(X, member, type, value) {#member, &default_##X##_##member},

// Everything a class defines: record, declaration class, interface statics and accessors, placement
// constructor, defaults and registration tables.
#define QS_DEFINE_CLASS(X, Parent)                                                                     \
  qs##X##_MetaInfo qs##X##_MetaInfo_;                                                                  \
  qs##X##_MetaInfo* qs##X##_MetaInfoP = &qs##X##_MetaInfo_;                                            \
  void MTClass##X::Init(MTMeta* meta, char phase) { qsInitClass(qsSlot_##X, meta, phase); }            \
  RKSmartPtr<MTClassI> X##I::GetMTClassP(DBTransactionI*) { return RKSmartPtr<MTClassI>(qs_MetaInfo_.X##P); } \
  X##I* X##I::Add(DBTransactionI* trn) { return static_cast<X##I*>(DBLObj::Add(trn, qs_MetaInfo_.X##P)); } \
  void X::LCtor(DBLObj* p) {                                                                           \
    if (p) ::new (static_cast<void*>(p)) X();                                                          \
  }                                                                                                    \
  /* A class the size of DBLObj gets its value slots right after the object id: it adds no data. */    \
  struct X##_AddsNoData : X {                                                                          \
    std::uint32_t probe;                                                                               \
  };                                                                                                   \
  static_assert(sizeof(X) > sizeof(DBLObj) || sizeof(X##_AddsNoData) == sizeof(DBLObj),               \
                #X " adds data members within DBLObj's size");                                         \
  QS_DEF_##X(X, QS_NONE, QS_NONE, QS_ACC_DEF, QS_DEFAULT_STATIC)                                       \
  namespace qsTablesOf##X {                                                                            \
  const qsMemberDef members[] = {QS_DEF_##X(X, QS_NONE, QS_NONE, QS_ROW_M, QS_NONE){}};                \
  const qsCollectionDef collections[] = {QS_DEF_##X(X, QS_ROW_C, QS_NONE, QS_NONE, QS_NONE){}};        \
  const qsIndexDef indexes[] = {QS_DEF_##X(X, QS_NONE, QS_ROW_I, QS_NONE, QS_NONE){}};                 \
  const qsDefaultDef defaults[] = {QS_DEF_##X(X, QS_NONE, QS_NONE, QS_NONE, QS_ROW_D){}};              \
  void CopyParentRecord() {                                                                            \
    static_cast<qs##Parent##_MetaInfo&>(qs##X##_MetaInfo_) = *qs##Parent##_MetaInfoP;                  \
  }                                                                                                    \
  }                                                                                                    \
  extern const qsClassTables qsTables_##X;                                                             \
  const qsClassTables qsTables_##X = {                                                                 \
      qsTablesOf##X::members,     static_cast<int>(std::size(qsTablesOf##X::members)) - 1,            \
      qsTablesOf##X::collections, static_cast<int>(std::size(qsTablesOf##X::collections)) - 1,        \
      qsTablesOf##X::indexes,     static_cast<int>(std::size(qsTablesOf##X::indexes)) - 1,            \
      qsTablesOf##X::defaults,    static_cast<int>(std::size(qsTablesOf##X::defaults)) - 1,           \
      &qsTablesOf##X::CopyParentRecord, sizeof(X), &X::LCtor};
