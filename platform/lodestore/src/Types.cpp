// Types: the core type classes, value slots, text conversions and owned values.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Internal.h"

using lodestore::SlotCompare;
using lodestore::SlotConstruct;
using lodestore::SlotCopy;
using lodestore::SlotDestroy;

namespace lodestore {

// Falls back to the slot size as the alignment, which holds only for plain 1 and 4 byte numbers. A
// new kind with a larger or compound slot needs its own case here.
std::size_t SlotAlign(int kind) {
  switch (kind) {
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE: return alignof(RKDouble);
    case DBValue::DBDATETIME: return alignof(RKDateTime);
    case DBValue::STRINGI: return alignof(RKString);
    case DBValue::OBJECTP: return alignof(DBLObj*);
    case DBValue::BLOB: return alignof(RKBlob);
    default: return SlotSize(kind);  // 1 and 4 byte numbers
  }
}

// Expects raw memory of the right size and alignment. Strings and blobs are built in place, so
// each such call must be paired with SlotDestroy; kinds without a case of their own are zeroed,
// which makes numbers 0 and object pointers null.
LS_HOT void SlotConstruct(int kind, void* slot) {
  switch (kind) {
    case DBValue::STRINGI: new (slot) RKString(); break;
    case DBValue::BLOB: new (slot) RKBlob(); break;
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE: new (slot) RKDouble(); break;
    case DBValue::DBDATETIME: new (slot) RKDateTime(); break;
    default: std::memset(slot, 0, SlotSize(kind)); break;
  }
}

// Only strings and blobs have a destructor to run. An OBJECTP slot does not own its object, so
// nothing is deleted for it.
void SlotDestroy(int kind, void* slot) {
  if (kind == DBValue::STRINGI) static_cast<RKString*>(slot)->~RKString();
  else if (kind == DBValue::BLOB) static_cast<RKBlob*>(slot)->~RKBlob();
}

// The destination must already be constructed, because strings and blobs are assigned rather than
// built. An OBJECTP copy duplicates the pointer, not the object.
LS_HOT void SlotCopy(int kind, void* dst, const void* src) {
  switch (kind) {
    case DBValue::STRINGI: *static_cast<RKString*>(dst) = *static_cast<const RKString*>(src); break;
    case DBValue::BLOB: *static_cast<RKBlob*>(dst) = *static_cast<const RKBlob*>(src); break;
    default: std::memcpy(dst, src, SlotSize(kind)); break;
  }
}

// Kinds other than strings and blobs are equal when their bytes are. Two object slots therefore
// match by pointer here, while SlotCompare matches them by object ID.
LS_HOT bool SlotEqual(int kind, const void* a, const void* b) {
  switch (kind) {
    case DBValue::STRINGI: return *static_cast<const RKString*>(a) == *static_cast<const RKString*>(b);
    case DBValue::BLOB: return *static_cast<const RKBlob*>(a) == *static_cast<const RKBlob*>(b);
    default: return std::memcmp(a, b, SlotSize(kind)) == 0;
  }
}

// Tells whether a value of one kind may be copied bytewise into a slot of another. The integer
// kinds form one class regardless of sign, so a UINT of 4294967295 put into an INT slot reads back
// as -1.
bool KindsCompatible(int slotKind, int valueKind) {
  if (slotKind == valueKind) return true;
  auto cls = [](int k) {
    switch (k) {
      case DBValue::INT:
      case DBValue::UINT:
      case DBValue::LONG:
      case DBValue::ULONG:
      case DBValue::DBDURATION: return 1;
      case DBValue::DOUBLE:
      case DBValue::DBDOUBLE: return 2;
      // Gives each remaining kind a class of its own, so that it matches only itself.
      default: return 100 + k;
    }
  };
  return cls(slotKind) == cls(valueKind);
}

namespace {
// Needs only operator<. A result of 0 means that neither side is less, which is also what a NaN
// gives against any number.
template <class T>
int Cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}
}  // namespace

// The mask affects strings only. Signed and unsigned integers are read through their own types, so
// the bits of -1 sort below 0 as INT but above it as UINT.
int SlotCompare(int kind, int mask, const void* a, const void* b) {
  switch (kind) {
    case DBValue::BOOL: return Cmp(*static_cast<const unsigned char*>(a), *static_cast<const unsigned char*>(b));
    case DBValue::INT:
    case DBValue::LONG:
    case DBValue::DBDURATION: return Cmp(*static_cast<const std::int32_t*>(a), *static_cast<const std::int32_t*>(b));
    case DBValue::UINT:
    case DBValue::ULONG: return Cmp(*static_cast<const std::uint32_t*>(a), *static_cast<const std::uint32_t*>(b));
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE:
      return Cmp(static_cast<const RKDouble*>(a)->GetValue(), static_cast<const RKDouble*>(b)->GetValue());
    case DBValue::DBDATETIME:
      return Cmp(static_cast<const RKDateTime*>(a)->GetTime(), static_cast<const RKDateTime*>(b)->GetTime());
    case DBValue::STRINGI:
      return static_cast<const RKString*>(a)->Compare(*static_cast<const RKString*>(b), mask);
    case DBValue::OBJECTP: {
      const DBLObj* x = *static_cast<DBLObj* const*>(a);
      const DBLObj* y = *static_cast<DBLObj* const*>(b);
      // A null pointer counts as ID 0 and so sorts before every object with a nonzero ID.
      return Cmp(x ? x->GetObjectID() : 0u, y ? y->GetObjectID() : 0u);
    }
    case DBValue::BLOB: {
      const auto& x = static_cast<const RKBlob*>(a)->bytes();
      const auto& y = static_cast<const RKBlob*>(b)->bytes();
      return Cmp(x, y);
    }
    default: return 0;
  }
}

}  // namespace lodestore

// ---------------------------------------------------------------------------------------------
// MTType

MTType::MTType(MTMeta* meta, int number, const RKString& name, MTType* ancestor, int length, int flags,
               MTCls::Kind kind, void* nullValue)
    : itsMetaP(meta),
      itsNumber(number),
      itsName(name),
      itsAncestorP(ancestor),
      itsLength(length),
      itsFlags(flags | IS_BUILTIN) {
  // The family is inherited from the ancestor before the constructor bodies of derived classes
  // run, so they find it already set.
  if (ancestor) {
    itsFamily = ancestor->itsFamily;
    ancestor->itsDescendents.push_back(this);
  }
  // A null value is taken only together with a defined kind; with UNDEFINED it is ignored.
  if (kind != MTCls::UNDEFINED) {
    SetKind(kind);
    if (nullValue) itsNullP = nullValue;
  }
  // Registration happens while the base part is being built. The meta object receives a type whose
  // derived constructors have not run yet, so it must not depend on what they set.
  if (meta) meta->RegisterType(this);
}
MTType::~MTType() = default;

// Takes ownership of the extra. The test matters because resetting to the pointer already held
// would delete the object and keep its address.
void MTType::SetTypeExtraP(MTTypeExtra* extra) {
  if (itsExtraP.get() != extra) itsExtraP.reset(extra);
}

// Decided by the class of the attached extra, not by the family; without an extra the answer is
// false.
bool MTType::IsEnum() const { return dynamic_cast<MTTypeExtra_EnumRange*>(itsExtraP.get()) != nullptr; }

// A type without an ancestor returns itself, so the result is never null.
MTTypeI* MTType::GetTopAncestor() const {
  const MTType* t = this;
  while (t->itsAncestorP) t = t->itsAncestorP;
  return const_cast<MTType*>(t);
}

// Maps the family to the storage kind that the conversions and slot operations below switch on.
// Several families share a kind: TMONEY is stored as DOUBLE and TDBLOBJID as ULONG. Changing a
// mapping changes how existing slots are read.
int MTType::GetDBValueKind() const {
  switch (itsFamily) {
    case TINT:
    case TDBCLSTYPE: return DBValue::INT;
    case TUINT: return DBValue::UINT;
    case TLONG: return DBValue::LONG;
    case TULONG:
    case TDBLOBJID: return DBValue::ULONG;
    case TBOOL: return DBValue::BOOL;
    case TDOUBLE:
    case TMONEY: return DBValue::DOUBLE;
    case TDBDOUBLE: return DBValue::DBDOUBLE;
    case TDBDATETIME: return DBValue::DBDATETIME;
    case TDBSTRING: return DBValue::STRINGI;
    case TDBBLOB: return DBValue::BLOB;
    case TDBDURATION: return DBValue::DBDURATION;
    case TDBLOBJP: return DBValue::OBJECTP;
    default: return DBValue::UNDEFINED;
  }
}

// A type counts as its own descendant; a null argument gives false.
bool MTType::IsDescendentOf(const MTTypeI* type) const {
  for (const MTType* t = this; t; t = t->itsAncestorP)
    if (static_cast<const MTTypeI*>(t) == type) return true;
  return false;
}

void MTType::Construct(void* value) { SlotConstruct(GetDBValueKind(), value); }
void MTType::Destruct(void* value) { SlotDestroy(GetDBValueKind(), value); }
void MTType::Assign(void* dst, void* src) { SlotCopy(GetDBValueKind(), dst, src); }
RKErrorID MTType::IsValid(void*) { return RKErrorID::SUCCESS; }

// Doubles go through RKDouble::Compare instead of the plain ordering in SlotCompare. Strings are
// compared here with mask 0.
MTTypeI::CMP_VAL MTType::Compare(void* a, void* b) {
  const int kind = GetDBValueKind();
  int r;
  if (kind == DBValue::DOUBLE || kind == DBValue::DBDOUBLE)
    r = RKDouble::Compare(static_cast<RKDouble*>(a)->GetValue(), static_cast<RKDouble*>(b)->GetValue());
  else
    r = SlotCompare(kind, 0, a, b);
  return r < 0 ? CMP_LT : (r > 0 ? CMP_GT : CMP_EQ);
}

// Finds the mask by probing Compare once and caching the answer; a negative value means not probed
// yet. If Compare finds "a" equal to "A" but "e" different from "é", the mask is COLL_IGNORE_CASE
// alone.
int MTType::GetCollationMask() {
  if (itsCollationMask < 0) {
    // The probes are RKString objects, so Compare may only be given them when the type stores
    // strings.
    if (GetDBValueKind() != DBValue::STRINGI) {
      itsCollationMask = 0;
    } else {
      RKString a(u"a"), A(u"A"), e(u"e"), ea(u"\u00e9");
      int mask = 0;
      if (Compare(&a, &A) == CMP_EQ) mask |= RKString::COLL_IGNORE_CASE;
      if (Compare(&e, &ea) == CMP_EQ) mask |= RKString::COLL_IGNORE_ACCENT;
      itsCollationMask = mask;
    }
  }
  return itsCollationMask;
}
void MTType::SetCollationMask(int mask) { itsCollationMask = mask; }

// The value must be a constructed slot. Numbers and dates are written even when parsing fails, so
// callers must check the result and not count on the old value surviving.
bool MTType::CvtFromStr(const RKString& text, void* value) const {
  bool ok = false;
  switch (GetDBValueKind()) {
    // Any nonzero integer is stored as 1.
    case DBValue::BOOL: *static_cast<unsigned char*>(value) = text.AsInt(&ok) != 0; break;
    case DBValue::INT:
    case DBValue::LONG:
    case DBValue::DBDURATION: *static_cast<std::int32_t*>(value) = text.AsLong(&ok); break;
    case DBValue::UINT:
    case DBValue::ULONG: *static_cast<std::uint32_t*>(value) = text.AsULong(&ok); break;
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE: *static_cast<RKDouble*>(value) = text.AsDouble(&ok); break;
    case DBValue::DBDATETIME: *static_cast<RKDateTime*>(value) = text.AsRKDateTime(&ok); break;
    case DBValue::STRINGI:
      *static_cast<RKString*>(value) = text;
      ok = true;
      break;
    // Stores the text's UTF-8 bytes, so "é" becomes two bytes. This case cannot fail.
    case DBValue::BLOB: {
      std::string utf8 = text.AsUTF8();
      static_cast<RKBlob*>(value)->Assign(utf8.data(), utf8.size());
      ok = true;
      break;
    }
    // OBJECTP ends up here: CvtToStr can write an object's ID, but text is not turned back into a
    // pointer.
    default: ok = false; break;
  }
  return ok;
}

// For a kind without a case, returns false and leaves the text untouched.
bool MTType::CvtToStr(const void* value, RKString& text) const {
  switch (GetDBValueKind()) {
    case DBValue::BOOL: text = RKString::FromInt(*static_cast<const unsigned char*>(value) ? 1 : 0); return true;
    case DBValue::INT:
    case DBValue::LONG:
    case DBValue::DBDURATION: text = RKString::FromInt(*static_cast<const std::int32_t*>(value)); return true;
    case DBValue::UINT:
    case DBValue::ULONG: text = RKString::FromInt(*static_cast<const std::uint32_t*>(value)); return true;
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE: text = RKString::FromDouble(static_cast<const RKDouble*>(value)->GetValue()); return true;
    case DBValue::DBDATETIME: text = static_cast<const RKDateTime*>(value)->AsString(); return true;
    case DBValue::STRINGI: text = *static_cast<const RKString*>(value); return true;
    case DBValue::OBJECTP: {
      const DBLObj* o = *static_cast<DBLObj* const*>(value);
      // A null pointer is written as 0.
      text = RKString::FromInt(o ? o->GetObjectID() : 0);
      return true;
    }
    case DBValue::BLOB: {
      const RKBlob* b = static_cast<const RKBlob*>(value);
      text = RKString::FromUTF8(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
      return true;
    }
    default: return false;
  }
}

// Each constructor passes everything to its base, down to MTType, which links and registers the
// type. The family is then set only while GetTypeKind() is still TUNDEFINED, so an earlier one
// stays.
#define LS_DEFINE_CORE_TYPE(Name, Base, Family)                                                           \
  Name::Name(MTMeta* meta, int number, const RKString& name, MTType* ancestor, int length, int flags,     \
             MTCls::Kind kind, void* nullValue)                                                           \
      : Base(meta, number, name, ancestor, length, flags, kind, nullValue) {                              \
    if (Family != TUNDEFINED && GetTypeKind() == TUNDEFINED) SetFamily(Family);                           \
  }                                                                                                       \
  Name::~Name() = default;
// The second argument must be the direct base class, since the macro calls it in the initializer
// list. Passing TUNDEFINED as the family means the class sets none.
LS_DEFINE_CORE_TYPE(MTType_builtin, MTType, TUNDEFINED)
LS_DEFINE_CORE_TYPE(MTType_any, MTType_builtin, TUNDEFINED)
LS_DEFINE_CORE_TYPE(MTType_int, MTType_any, TINT)
LS_DEFINE_CORE_TYPE(MTType_uint, MTType_any, TUINT)
LS_DEFINE_CORE_TYPE(MTType_long, MTType_any, TLONG)
LS_DEFINE_CORE_TYPE(MTType_ulong, MTType_any, TULONG)
LS_DEFINE_CORE_TYPE(MTType_bool, MTType_any, TBOOL)
LS_DEFINE_CORE_TYPE(MTType_double, MTType_any, TDOUBLE)
LS_DEFINE_CORE_TYPE(MTType_DBDateTime, MTType_any, TDBDATETIME)
LS_DEFINE_CORE_TYPE(MTType_DBString, MTType_any, TDBSTRING)
LS_DEFINE_CORE_TYPE(MTType_DBBlob, MTType_any, TDBBLOB)
LS_DEFINE_CORE_TYPE(MTType_DBDouble, MTType_double, TDBDOUBLE)
LS_DEFINE_CORE_TYPE(MTType_money, MTType_DBDouble, TMONEY)
LS_DEFINE_CORE_TYPE(MTType_DBDuration, MTType_long, TDBDURATION)
LS_DEFINE_CORE_TYPE(MTType_DBLObjID, MTType_long, TDBLOBJID)
LS_DEFINE_CORE_TYPE(MTType_dbClsType, MTType_int, TDBCLSTYPE)
LS_DEFINE_CORE_TYPE(MTType_DBLObjP, MTType_any, TDBLOBJP)
#undef LS_DEFINE_CORE_TYPE

// ---------------------------------------------------------------------------------------------
// Owned values

struct DBValueGeneric::Storage {
  // Each element sits in its own heap allocation, so pointers from GetValueP stay valid when
  // AddElement grows the list, but not after SetType or an assignment.
  lodestore::ValueBox box;
};

DBValueGeneric::DBValueGeneric() = default;
DBValueGeneric::DBValueGeneric(MTTypeI* type, bool isArray) { SetType(type, isArray); }
DBValueGeneric::DBValueGeneric(const DBValueGeneric& other) { *this = other; }
DBValueGeneric& DBValueGeneric::operator=(const DBValueGeneric& other) {
  // Without this test, self-assignment would clear the values before copying them.
  if (this == &other) return *this;
  itsTypeP = other.itsTypeP;
  itsArray = other.itsArray;
  itsValues.clear();
  // Values are copied into new Storage objects, while the type pointer is shared.
  for (const auto& v : other.itsValues) itsValues.push_back(std::make_unique<Storage>(*v));
  return *this;
}
DBValueGeneric::~DBValueGeneric() = default;

// Drops all current values. A scalar gets one default element at once; an array, or a null type,
// starts empty.
void DBValueGeneric::SetType(MTTypeI* type, bool isArray) {
  itsTypeP = type;
  itsArray = isArray;
  itsValues.clear();
  // The type must be set by now, because AddElement takes the kind from it.
  if (!isArray && type) AddElement();
}

DBValue::Kind DBValueGeneric::GetKind() const {
  return itsTypeP ? static_cast<DBValue::Kind>(itsTypeP->GetDBValueKind()) : DBValue::UNDEFINED;
}

void* DBValueGeneric::GetValueP(int i) const {
  if (i < 0 || i >= GetCount()) return nullptr;
  return itsValues[static_cast<std::size_t>(i)]->box.Ptr();
}

// An index out of range yields a DBValue built on a null pointer.
DBValue DBValueGeneric::AsDBValue(int i) const { return DBValue(GetKind(), 0, GetValueP(i)); }

int DBValueGeneric::AddElement() {
  auto s = std::make_unique<Storage>();
  const int kind = GetKind();
  if (kind != DBValue::UNDEFINED) {
    lodestore::ValueBox zero;
    // Scratch slot for a default value. It must be large and aligned enough for every kind's slot,
    // so check it when adding a kind.
    alignas(8) unsigned char tmp[32];
    SlotConstruct(kind, tmp);
    s->box.Set(kind, tmp);
    // Releases what a string or blob holds; the box must have its own copy by then.
    SlotDestroy(kind, tmp);
  }
  itsValues.push_back(std::move(s));
  return GetCount() - 1;
}

bool DBValueGeneric::FromString(const RKString& text, void*, int i) {
  if (!itsTypeP) return false;
  // An index out of range appends instead of failing: with two elements, index 7 writes to the new
  // element 2. That element remains even if the conversion fails.
  if (i < 0 || i >= GetCount()) i = AddElement();
  return static_cast<MTType*>(itsTypeP)->CvtFromStr(text, GetValueP(i));
}

// Gives an empty string when there is no type or no such element.
RKString DBValueGeneric::AsString(int i) const {
  RKString out;
  if (itsTypeP && GetValueP(i)) static_cast<MTType*>(itsTypeP)->CvtToStr(GetValueP(i), out);
  return out;
}

void DBValueGeneric::Set(const DBValue& value, int i) {
  if (!itsTypeP || !value.valueP) return;
  if (i < 0 || i >= GetCount()) i = AddElement();
  // Copying with this object's own kind works because compatible kinds share a storage layout. An
  // incompatible value is silently ignored, leaving the element as it was.
  if (lodestore::KindsCompatible(GetKind(), value.kind)) SlotCopy(GetKind(), GetValueP(i), value.valueP);
}

DBOperArgVals::DBOperArgVals() = default;
DBOperArgVals::~DBOperArgVals() = default;
// Replaces the value if the position is already present, so each position occurs at most once.
void DBOperArgVals::AddArgVal(int position, const DBValueGeneric& value) {
  for (auto& [p, v] : itsVals)
    if (p == position) {
      v = value;
      return;
    }
  itsVals.emplace_back(position, value);
}
// Returns null for an unknown position. The pointer refers into itsVals, so do not keep it across
// a later AddArgVal.
const DBValueGeneric* DBOperArgVals::GetArgVal(int position) const {
  for (const auto& [p, v] : itsVals)
    if (p == position) return &v;
  return nullptr;
}
