#pragma once
// The database core's meta model: types, classes, members, collections, indexes, relations,
// operation and signal declarations, and the registration of traps.
//
// Ownership: every meta object registers itself on the meta model given to its constructor (or on
// the class or collection that belongs to it) and from then on belongs to that meta model, which
// deletes it when it is destroyed. Callers keep plain pointers. AddRef/Release on meta objects count
// but never delete.
//
// Decisions of the meta model (tested in tests/lodestore/MetaTest.cpp):
//  - FindRelation ignores ASCII case; a relation whose name differs from a registered one only in
//    case is refused (MTRelation::IsRegistered false). Other lookups are exact.
//  - Core types use numbers from 1000; duplicate numbers are accepted and FindTypeFromNo returns
//    the first type registered with the number.
//  - One type object each under two names: DBDoubleP/RKDoubleP ("RKDouble"), DBDateTimeP/
//    RKDateTimeP ("RKDateTime"), DBDurationP/RKDurationP ("RKDuration"); FindType knows both.
//  A domain type takes its family (and so its DBValue kind) from its ancestor, a type without
//  ancestor from its core class. Text types order in indexes under the collation their Compare
//  shows (GetCollationMask).
//  Method objects, core types and the classes DBLObj, SYSDomain and SYSUser belong to each meta
//  model; db_MetaInfoP and the dbXXX_MetaInfoP records describe the meta model created last.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lodestore/LSExport.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKRefCount.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKString.h"
#include "tarvandcore/RKVector.h"

class MTMeta;
class MTMetaI;
class MTType;
class MTTypeI;
class MTTypeExtra;
class MTClass;
class MTClassI;
class MTClassForeign;
class MTMember;
class MTMemberI;
class MTMemberLink;
class MTMemberComputed;
class MTCollection;
class MTCollectionI;
class MTCollectionMember;
class MTIndex;
class MTIndexI;
class MTIndexComputed;
class MTRelation;
class MTRole;
class MTLink;
class MTTrap;
class MTMethod;
class DBLObj_MTMethod;
class DBIndex_MTMethod;
class DBTransaction_MTMethod;
class DBDatabase_MTMethod;
class MTPlugin;
class MTOperI;
class MTOperArgI;
class MTSignalI;
class MTCallbackI;
class DBLObj;
class DBTransaction;
class DBTransactionI;
class DBVector;
class DBValue;
class DBValueGeneric;
class DBDatabase;
class DBSignal;
class DBSignalI;
class DBSignalImplI;
class DBServiceImplI;
class DBSessionI;
class SYSUserI;
class SYSUser;
struct DBTrapMessage;
struct DBLObj_Traps_add;
struct DBLObj_Traps_del;
struct DBLObj_Traps_set;
struct DBIndex_Traps_insertOrRemove;
struct DBTransaction_Traps_common;
struct DBDatabase_Traps_common1;
namespace lodestore {
class MetaRuntime;
class ClassRuntime;
class IndexRuntime;
class TrapTable;
}  // namespace lodestore

// Implements the counting and interface query of a meta object: the count is kept for the callers'
// smart pointers, but the meta model alone deletes its objects.
template <class Base, int Iuid>
class MTCounted : public Base {
 public:
  using Base::Base;
  std::uint32_t AddRef() override { return itsCounter.Increment(); }
  std::uint32_t Release() override { return itsCounter.Decrement(); }
  int GetIUID() const override { return Iuid; }
  bool IsKindOf(int iuid) const override { return iuid == Iuid || iuid == RKObjectI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override {
    return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
  }

 private:
  RKSafeCounter itsCounter;
};

// ---------------------------------------------------------------------------------------------
// Types

// Families of the core types (MTTypeI::GetTypeKind); a domain type belongs to its ancestor's family.
enum MTTypeKind {
  TUNDEFINED = 0,
  TINT = 1,
  TUINT = 2,
  TLONG = 3,
  TULONG = 4,
  TBOOL = 5,
  TDOUBLE = 6,
  TDBDOUBLE = 7,
  TMONEY = 8,
  TDBDATETIME = 9,
  TDBSTRING = 10,
  TDBBLOB = 11,
  TDBDURATION = 12,
  TDBLOBJID = 13,
  TDBLOBJP = 14,
  TDBCLSTYPE = 15,
};

// The meta-class side of a type.
class LS_API MTCls {
 public:
  enum Kind { UNDEFINED = 0, STRUCT = 28 };
  virtual ~MTCls();
  Kind GetKind() const { return itsKind; }

 protected:
  Kind itsKind = UNDEFINED;
};

class LS_API MTTypeI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5401;
  enum Status { IS_COMPLEX = 1, IS_BUILTIN = 2, DOES_ISVALID = 4, IS_ENDIAN_BASED = 8 };
  enum CMP_VAL { CMP_LT = -1, CMP_EQ = 0, CMP_GT = 1 };

  virtual int GetTypeNo() const = 0;
  virtual int GetSeq() const = 0;  // registration order in the meta model, from 0
  virtual const RKString& GetTypeName() const = 0;
  virtual int GetFlags() const = 0;
  virtual int GetTypeKind() const = 0;  // MTTypeKind
  virtual bool IsOfKind(int kind) const = 0;
  virtual const void* GetNull() const = 0;
  virtual int GetTypeLength() const = 0;
  virtual bool IsComplex() const = 0;
  virtual bool IsBuiltin() const = 0;
  virtual bool IsEndianBased() const = 0;
  virtual bool IsEnum() const = 0;
  virtual bool DoesIsValid() const = 0;
  virtual MTTypeExtra* GetTypeExtra() const = 0;
  virtual MTTypeI* GetAncestor() const = 0;
  virtual MTTypeI* GetTopAncestor() const = 0;
  virtual const std::vector<MTTypeI*>& GetDescendentPV() const = 0;
  virtual int GetDBValueKind() const = 0;  // DBValue::Kind of values of this type
  // True for the type itself and every type below it.
  virtual bool IsDescendentOf(const MTTypeI* type) const = 0;
  virtual void Construct(void* value) = 0;
  virtual void Destruct(void* value) = 0;
  virtual void Assign(void* dst, void* src) = 0;
  // SUCCESS, or the number of the error that refuses the value.
  virtual RKErrorID IsValid(void* value) = 0;
  virtual CMP_VAL Compare(void* a, void* b) = 0;
};

// A type of the meta model. Values live in slots of the C++ type of their family: int32 for int,
// long, duration and class types, uint32 for uint, ulong and object ids, unsigned char for bool,
// RKDouble for the double and money types, RKDateTime, RKString, RKBlob, DBLObj* for object pointers.
class LS_API MTType : public MTCls, public MTCounted<MTTypeI, MTTypeI::IUID> {
 public:
  // Registers the type on `meta`; IS_BUILTIN is added to `flags`. A null ancestor is allowed.
  MTType(MTMeta* meta, int number, const RKString& name, MTType* ancestor, int length, int flags,
         MTCls::Kind kind = MTCls::UNDEFINED, void* nullValue = nullptr);
  ~MTType() override;

  void SetKind(MTCls::Kind kind) { itsKind = kind; }
  void SetNull(void* nullValue) { itsNullP = nullValue; }
  void SetFlags(int flags) { itsFlags = flags; }
  // Attaches an extra (enumeration range, maximum length); the type owns it and drops the previous one.
  void SetTypeExtraP(MTTypeExtra* extra);
  MTMeta* GetMetaP() const { return itsMetaP; }

  // Text conversions (blanks around numbers skipped; the whole rest must parse, else false and 0).
  // Dates read and write "YYYY/MM/DD HH:MM:SS" (also "YYYY/MM/DD"); object pointers as ids.
  bool CvtFromStr(const RKString& text, void* value) const;
  bool CvtToStr(const void* value, RKString& text) const;

  // Text values of this type order and compare in indexes by RKString::CollationKey under this mask
  // (0 = exact). By default it is read once from the type's Compare ("a" against "A", "e" against "é").
  int GetCollationMask();
  void SetCollationMask(int mask);

  int GetTypeNo() const override { return itsNumber; }
  int GetSeq() const override { return itsSeq; }
  const RKString& GetTypeName() const override { return itsName; }
  int GetFlags() const override { return itsFlags; }
  int GetTypeKind() const override { return itsFamily; }
  bool IsOfKind(int kind) const override { return itsFamily == kind; }
  const void* GetNull() const override { return itsNullP; }
  int GetTypeLength() const override { return itsLength; }
  bool IsComplex() const override { return (itsFlags & IS_COMPLEX) != 0; }
  bool IsBuiltin() const override { return (itsFlags & IS_BUILTIN) != 0; }
  bool IsEndianBased() const override { return (itsFlags & IS_ENDIAN_BASED) != 0; }
  bool IsEnum() const override;
  bool DoesIsValid() const override { return (itsFlags & DOES_ISVALID) != 0; }
  MTTypeExtra* GetTypeExtra() const override { return itsExtraP.get(); }
  MTTypeI* GetAncestor() const override { return itsAncestorP; }
  MTTypeI* GetTopAncestor() const override;
  const std::vector<MTTypeI*>& GetDescendentPV() const override { return itsDescendents; }
  int GetDBValueKind() const override;
  bool IsDescendentOf(const MTTypeI* type) const override;
  void Construct(void* value) override;
  void Destruct(void* value) override;
  void Assign(void* dst, void* src) override;
  RKErrorID IsValid(void* value) override;
  CMP_VAL Compare(void* a, void* b) override;

 protected:
  // Core type classes set their family.
  void SetFamily(int family) { itsFamily = family; }

 private:
  friend class MTMeta;
  MTMeta* itsMetaP;
  int itsNumber;
  int itsSeq = 0;
  RKString itsName;
  MTType* itsAncestorP;
  int itsLength;
  int itsFlags;
  int itsFamily = TUNDEFINED;
  void* itsNullP = nullptr;
  int itsCollationMask = -1;  // -1 until read from Compare
  std::unique_ptr<MTTypeExtra> itsExtraP;
  std::vector<MTTypeI*> itsDescendents;
};

// The core type classes. Domain types derive from them (MTType_BOQuantity from MTType_DBDouble ...).
#define LS_DECLARE_CORE_TYPE(Name, Base)                                                                \
  class LS_API Name : public Base {                                                                     \
   public:                                                                                              \
    Name(MTMeta* meta, int number, const RKString& name, MTType* ancestor, int length, int flags,       \
         MTCls::Kind kind = MTCls::UNDEFINED, void* nullValue = nullptr);                               \
    ~Name() override;                                                                                   \
  };
LS_DECLARE_CORE_TYPE(MTType_builtin, MTType)
LS_DECLARE_CORE_TYPE(MTType_any, MTType_builtin)
LS_DECLARE_CORE_TYPE(MTType_int, MTType_any)
LS_DECLARE_CORE_TYPE(MTType_uint, MTType_any)
LS_DECLARE_CORE_TYPE(MTType_long, MTType_any)
LS_DECLARE_CORE_TYPE(MTType_ulong, MTType_any)
LS_DECLARE_CORE_TYPE(MTType_bool, MTType_any)
LS_DECLARE_CORE_TYPE(MTType_double, MTType_any)
LS_DECLARE_CORE_TYPE(MTType_DBDateTime, MTType_any)
LS_DECLARE_CORE_TYPE(MTType_DBString, MTType_any)
LS_DECLARE_CORE_TYPE(MTType_DBBlob, MTType_any)
LS_DECLARE_CORE_TYPE(MTType_DBDouble, MTType_double)
LS_DECLARE_CORE_TYPE(MTType_money, MTType_DBDouble)
LS_DECLARE_CORE_TYPE(MTType_DBDuration, MTType_long)
LS_DECLARE_CORE_TYPE(MTType_DBLObjID, MTType_long)
LS_DECLARE_CORE_TYPE(MTType_dbClsType, MTType_int)
LS_DECLARE_CORE_TYPE(MTType_DBLObjP, MTType_any)
#undef LS_DECLARE_CORE_TYPE

// Extra information attached to a type or a member.
class LS_API MTTypeExtra {
 public:
  virtual ~MTTypeExtra();
};

// Enumeration range: values lo..hi, and names for some of them (metadata: not enforced by Set).
class LS_API MTTypeExtra_EnumRange : public MTTypeExtra {
 public:
  struct Value {
    RKString name;
    int value;
  };
  // Attaches itself to `type` (SetTypeExtraP) when `type` is not null.
  MTTypeExtra_EnumRange(MTType* type, int lo, int hi);
  ~MTTypeExtra_EnumRange() override;
  void AddValue(const RKString& name, int value);
  int GetLow() const { return itsLow; }
  int GetHigh() const { return itsHigh; }
  const std::vector<Value>& GetValues() const { return itsValues; }
  // Name of `value`, or null.
  const RKString* FindName(int value) const;
  // Value of `name` (exact); false when there is none.
  bool FindValue(const RKString& name, int& value) const;

 private:
  int itsLow;
  int itsHigh;
  std::vector<Value> itsValues;  // in registration order
};

// Maximum length of a text in code units (0 = none). Checked by Set (a refused value is not stored).
class LS_API MTTypeExtra_MaxLen : public MTTypeExtra {
 public:
  // Attaches itself to `type` (SetTypeExtraP) when `type` is not null.
  MTTypeExtra_MaxLen(MTType* type, int maxLength);
  ~MTTypeExtra_MaxLen() override;
  int GetMaxLen() const { return itsMaxLen; }

 private:
  int itsMaxLen;
};

// ---------------------------------------------------------------------------------------------
// Classes

using MTLCtorFn = void (*)(DBLObj*);
// A class's check of the objects a load reads (MTClass::SetLoadCheck): why `obj`, read as `trn` (the
// root) sees it with every row of the file in place, cannot be kept; empty when it can.
using MTLoadCheckFn = std::string (*)(DBTransaction* trn, DBLObj* obj);

class LS_API MTClassI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5402;
  enum Status {
    IS_VIRTUAL = 1,
    IS_COMPUTED = 2,
    IS_STRUCT = 4,
    IS_TRANSIENT = 8,
    IS_BUILTIN = 16,
    IS_NOIMPORT = 32,
    IS_NOEXPORT = 64,
    IS_NN = 128,
    IS_PRIVATE = 256,
    IS_READONLY = 512,
    NO_NULLS = 1024,
    IS_POBJ_AGGR = 2048,
    IS_DYNAMIC = 4096,
    IS_POBJ_ONLY = 8192,
  };
  virtual int GetNo() const = 0;  // class number
  virtual int GetID() const = 0;  // class id: the interface id of QueryInterface
  virtual const RKString& GetName() const = 0;
  virtual MTClassI* GetAncestor() const = 0;
  virtual const std::vector<MTClassI*>& GetDescendentPV() const = 0;
  // True for the class itself and its subclasses.
  virtual bool IsDescendentOf(const MTClassI* cls) const = 0;
  virtual int GetFlags() const = 0;
  virtual void SetFlags(int flags) = 0;
};

class LS_API MTClass : public MTCounted<MTClassI, MTClassI::IUID> {
 public:
  ~MTClass() override;

  int GetNo() const override { return itsNumber; }
  int GetID() const override { return itsId; }
  const RKString& GetName() const override { return itsName; }
  MTClassI* GetAncestor() const override { return itsParentP; }
  const std::vector<MTClassI*>& GetDescendentPV() const override { return itsDescendents; }
  bool IsDescendentOf(const MTClassI* cls) const override;
  int GetFlags() const override { return itsStatus; }
  void SetFlags(int flags) override { itsStatus = flags; }

  MTMeta* GetMetaP() const { return itsMetaP; }
  MTClass* GetParentP() const { return itsParentP; }
  int GetSeq() const { return itsSeq; }
  int GetOwnRecordLength() const { return itsOwnRecordLength; }
  int GetObjectSize() const { return itsObjectSize; }
  MTLCtorFn GetLCtor() const { return itsLCtor; }
  // The check a load runs on each object of the class and its subclasses: a row it refuses is set
  // aside as a row that repeats a unique key is (Persist.h). None by default; a module sets it while
  // it completes the meta model.
  MTLoadCheckFn GetLoadCheck() const { return itsLoadCheck; }
  void SetLoadCheck(MTLoadCheckFn check) { itsLoadCheck = check; }
  bool IsVirtual() const { return (itsStatus & IS_VIRTUAL) != 0; }
  bool IsTransient() const { return (itsStatus & IS_TRANSIENT) != 0; }

  // Exact name; `inherited` also searches the ancestors (nearest first).
  MTMember* FindMember(const RKString& name, bool inherited = true) const;
  MTCollection* FindCollection(const RKString& name, bool inherited = true) const;
  MTIndex* FindIndex(const RKString& name, bool inherited = true) const;
  // Own meta objects, in registration order.
  const std::vector<MTMember*>& GetOwnMembers() const { return itsMembers; }
  const std::vector<MTCollection*>& GetOwnCollections() const { return itsCollections; }
  const std::vector<MTIndex*>& GetOwnIndexes() const { return itsIndexes; }
  // All members (inherited first), in registration order.
  std::vector<MTMember*> GetAllMembers() const;

  // The run-time data of the class (layout, extents, trap tables); internal to the core.
  lodestore::ClassRuntime* GetRuntimeP() const { return itsRuntimeP.get(); }
  // Internal: the class number as stored value of the member `cls` of its objects.
  const std::int32_t* GetNoP() const { return &itsNumber; }
  // Internal: offset of the value slots in objects of the class (set when the class is laid out).
  std::uint32_t slotBase = 0;

 protected:
  MTClass(MTMeta* meta, int number, const RKString& name, int status, MTClass* parent, int id,
          int ownRecordLength, int objectSize, MTLCtorFn lctor, MTCls::Kind kind);

 private:
  friend class MTMeta;
  friend class MTMember;
  friend class MTCollection;
  friend class MTIndex;
  template <class T>
  T* FindByName(std::vector<T*> MTClass::*list, const RKString& name, bool inherited) const;
  MTMeta* itsMetaP;
  std::int32_t itsNumber;
  RKString itsName;
  int itsStatus;
  MTClass* itsParentP;
  int itsId;
  int itsOwnRecordLength;
  int itsObjectSize;
  MTLCtorFn itsLCtor;
  MTLoadCheckFn itsLoadCheck = nullptr;
  MTCls::Kind itsKind;
  int itsSeq = 0;
  std::vector<MTClassI*> itsDescendents;      // direct subclasses
  std::vector<MTMember*> itsMembers;          // own, owned by the meta model
  std::vector<MTCollection*> itsCollections;  // own, owned by the meta model
  std::vector<MTIndex*> itsIndexes;           // own, owned by the meta model
  std::unique_ptr<lodestore::ClassRuntime> itsRuntimeP;
};

// A class of persistent objects registered by a schema module.
class LS_API MTClassForeign : public MTClass {
 public:
  MTClassForeign(MTMeta* meta, int number, const RKString& name, int status, MTClass* parent, int id,
                 int ownRecordLength, int objectSize, MTLCtorFn lctor, MTCls::Kind kind = MTCls::STRUCT);
  ~MTClassForeign() override;
};

// Base of the schema's declaration classes (MTClassBO ...): they add no data and are never
// instantiated; their phase operations run on the registered MTClassForeign object.
class LS_API MTClassDBLObj : public MTClassForeign {
 public:
  using MTClassForeign::MTClassForeign;
  ~MTClassDBLObj() override;
};

// The many-to-many class of a relation: pair objects whose members are role B's class type and
// object, then role A's class type and object (`names` in that order). Its class number is `number`.
class LS_API MTClassNN : public MTClass {
 public:
  MTClassNN(MTRelation* relation, int number, const RKString& name, int status, MTType* classTypeType,
            const RKString& clsB, const RKString& objB, const RKString& clsA, const RKString& objA);
  ~MTClassNN() override;
  MTRelation* GetRelationP() const { return itsRelationP; }
  // The four members: 0 = B's class type, 1 = B's object, 2 = A's class type, 3 = A's object.
  MTMember* GetPairMember(int i) const { return itsPair[i]; }
  // The relation's indexes whose entries make and remove the pair objects (DBIndex::InsertRemove),
  // as "<Class> <index>" joined by " or "; empty when neither role has one.
  RKString GetIndexNames() const;

 private:
  MTRelation* itsRelationP;
  MTMember* itsPair[4] = {};
};

// ---------------------------------------------------------------------------------------------
// Members

// Getter and setter of computed and object-pointer members: (transaction, object, member, value).
using MTMemberGetFn = void (*)(DBTransaction*, DBLObj*, MTMember*, void*);
using MTMemberSetFn = void (*)(DBTransaction*, DBLObj*, MTMember*, void*);
using MTComputedGetFn = void (*)(DBTransaction*, DBLObj*, MTMemberComputed*, void*);
using MTComputedSetFn = void (*)(DBTransaction*, DBLObj*, MTMemberComputed*, void*);

class LS_API MTMemberI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5403;
  enum Status {
    IS_READONLY = 1,
    IS_REQUIRED = 2,
    IS_COMPUTED = 4,
    IS_NOUPDATE = 8,
    IS_LINK = 16,
    IS_LOBJP = 32,
    IS_PRIMARY = 64,
    IS_OBJECTCLASS = 128,
    IS_OBJECTID = 256,
    IS_CHAIN = 512,
    IS_TRANSIENT = 1024,
    IS_NOIMPORT = 2048,
    IS_NOEXPORT = 4096,
    IS_NOIMPORT_OVERRIDE = 8192,
    IS_NOEXPORT_OVERRIDE = 16384,
    IS_PRIVATE = 32768,
  };
  virtual const RKString& GetName() const = 0;
  virtual MTClassI* GetClassI() const = 0;
  virtual MTTypeI* GetTypeI() const = 0;
  virtual int GetFlags() const = 0;
  virtual void SetFlags(int flags) = 0;
};

class LS_API MTMember : public MTCounted<MTMemberI, MTMemberI::IUID> {
 public:
  // A stored value. Registers on `cls`.
  MTMember(MTClass* cls, const RKString& name, int offset, MTType* type, int status);
  ~MTMember() override;

  const RKString& GetName() const override { return itsName; }
  MTClassI* GetClassI() const override { return itsClassP; }
  MTTypeI* GetTypeI() const override { return itsTypeP; }
  int GetFlags() const override { return flags; }
  void SetFlags(int f) override { flags = f; }

  MTClass* GetClassP() const { return itsClassP; }
  MTType* GetTypeP() const { return itsTypeP; }
  // Replaces the type (DBLObj.cls becomes BOClassType). Only before objects of the class exist.
  void SetTypeP(MTType* type);
  int GetOffset() const { return itsOffset; }
  // Extra of the member (replaces the type's), owned by the member.
  void SetTypeExtraP(MTTypeExtra* extra);
  MTTypeExtra* GetTypeExtraP() const;  // the member's, else the type's
  int GetSeq() const { return itsSeq; }
  // DBValue::Kind of the member's values.
  int GetValueKind() const;
  bool IsComputed() const { return (flags & IS_COMPUTED) != 0; }
  bool IsLink() const { return (flags & IS_LINK) != 0; }
  // Stored in the object (stored values, links, object pointers without getter).
  bool IsStored() const { return itsStored; }
  // The target class of a link or object pointer.
  MTClass* GetDestClassP() const { return itsDestClassP; }
  void SetDestClassP(MTClass* cls) { itsDestClassP = cls; }
  // The relation whose end this link is, if any.
  MTRelation* GetRelationP() const { return itsRelationP; }

  void* defaultValueP = nullptr;  // address of the default value (a module static), or null
  int flags;                      // MTMemberI::Status bits, shared by the class and its subclasses
  // Set by the module on a computed member whose set starts or stops work instead of storing a
  // value (an event's start, resume and stop switches): what it reads back afterwards does not
  // tell what the set did, so the server's console does not compare it.
  bool isSwitch = false;

  // Internal: byte offset of the value slot in the object, -1 for computed members; the slot's
  // DBValue::Kind once the class is laid out (-1 before).
  int slotOffset = -1;
  int slotKind = -1;

 protected:
  MTMember(MTClass* cls, const RKString& name, int offset, MTType* type, int status, bool stored);

 private:
  friend class MTRelation;
  friend class MTMeta;
  MTClass* itsClassP;
  RKString itsName;
  int itsOffset;
  MTType* itsTypeP;
  bool itsStored;
  int itsSeq = 0;
  MTClass* itsDestClassP = nullptr;
  MTRelation* itsRelationP = nullptr;
  std::unique_ptr<MTTypeExtra> itsExtraP;
};

// A stored link; its target class is set by the relation that uses it.
class LS_API MTMemberLink : public MTMember {
 public:
  MTMemberLink(MTClass* cls, const RKString& name, int offset, int status);
  ~MTMemberLink() override;
};

// A typed object pointer: stored when it has no getter, else computed through the callbacks.
class LS_API MTMemberLObjP : public MTMember {
 public:
  MTMemberLObjP(MTClass* cls, const RKString& name, MTMemberGetFn getter, MTMemberSetFn setter, int offset,
                MTClass* destClass, int status);
  ~MTMemberLObjP() override;
  MTMemberGetFn GetGetter() const { return itsGetter; }
  MTMemberSetFn GetSetter() const { return itsSetter; }

 private:
  MTMemberGetFn itsGetter;
  MTMemberSetFn itsSetter;
};

// A computed value: Get calls the getter, Set the setter (an error when there is none); no storage.
class LS_API MTMemberComputed : public MTMember {
 public:
  MTMemberComputed(MTClass* cls, const RKString& name, MTType* type, MTComputedGetFn getter,
                   MTComputedSetFn setter, int offset, int status);
  ~MTMemberComputed() override;
  MTComputedGetFn GetGetter() const { return itsGetter; }
  MTComputedSetFn GetSetter() const { return itsSetter; }

 private:
  MTComputedGetFn itsGetter;
  MTComputedSetFn itsSetter;
};

// A member chain such as "forecastP.dueDate" (links followed, then a value).
class LS_API MTMemberChainI : public RKObjectI {
 public:
  virtual const std::vector<MTMember*>& GetMembers() const = 0;
};

// ---------------------------------------------------------------------------------------------
// Collections and indexes

class LS_API MTCollectionI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5404;
  virtual const RKString& GetName() const = 0;
  virtual MTClassI* GetClassI() const = 0;
};

// An ordering of a class's objects by key parts (the parent's parts first).
class LS_API MTCollection : public MTCounted<MTCollectionI, MTCollectionI::IUID> {
 public:
  MTCollection(MTClass* cls, const RKString& name, MTCollection* parent);
  ~MTCollection() override;
  const RKString& GetName() const override { return itsName; }
  MTClassI* GetClassI() const override { return itsClassP; }
  MTClass* GetClassP() const { return itsClassP; }
  MTCollection* GetParentP() const { return itsParentP; }
  // Own key parts, in order.
  const std::vector<MTCollectionMember*>& GetOwnParts() const { return itsParts; }
  // Key parts with the parent's first.
  std::vector<MTCollectionMember*> GetAllParts() const;

 private:
  friend class MTCollectionMember;
  MTClass* itsClassP;
  RKString itsName;
  MTCollection* itsParentP;
  std::vector<MTCollectionMember*> itsParts;  // owned by the meta model
};

class LS_API MTCollectionMember {
 public:
  // Registers on `collection`.
  MTCollectionMember(MTCollection* collection, MTMember* member, bool ascending);
  ~MTCollectionMember();
  MTMember* GetMemberP() const { return itsMemberP; }
  bool IsAscending() const { return itsAscending; }

 private:
  MTMember* itsMemberP;
  bool itsAscending;
};

class LS_API MTIndexI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5405;
  enum Status { IS_UNIQUE = 1, IS_GLOBAL = 2, IS_COMPUTED = 4, IS_BUILTIN = 8, IS_TRANSIENT = 16, IS_DYNAMIC = 32 };
  virtual const RKString& GetName() const = 0;
  virtual MTClassI* GetClassI() const = 0;
  virtual int GetFlags() const = 0;
  virtual void SetFlags(int flags) = 0;
};

// An index of an owner class. Kinds (decided from the arguments):
// - extent: no link, no destination, the owner class's own collection named "primary" (or
//   IS_GLOBAL): the objects of the class and its subclasses, read with a null owner;
// - inverse of a link: `linkMember` (a link of the collection's class pointing at the owner class);
// - relation end without link: filled by MTRelation sides and DBIndex::InsertRemove; with a
//   destination class only objects of that class are admitted.
class LS_API MTIndex : public MTCounted<MTIndexI, MTIndexI::IUID> {
 public:
  MTIndex(MTClass* cls, const RKString& name, int status, MTCollection* collection, MTMemberLink* linkMember,
          MTClass* destClass);
  ~MTIndex() override;

  const RKString& GetName() const override { return itsName; }
  MTClassI* GetClassI() const override { return itsClassP; }
  int GetFlags() const override { return flags; }
  void SetFlags(int f) override { flags = f; }

  MTClass* GetClassP() const { return itsClassP; }
  MTCollection* GetCollectionP() const { return itsCollectionP; }
  MTMember* GetLinkMemberP() const { return itsLinkP; }
  MTClass* GetDestClassP() const { return itsDestClassP; }
  // Class of the index's elements (collection's class, or the destination class when given).
  MTClass* GetElementClassP() const;
  bool IsExtent() const;
  bool IsUnique() const { return (flags & IS_UNIQUE) != 0; }
  // An MTIndexComputed (whatever its status word says).
  bool IsComputed() const { return itsComputed; }
  // The other end when this index is a relation side (inverse index of a link or pair index).
  MTRelation* GetRelationP() const { return itsRelationP; }
  int GetSeq() const { return itsSeq; }
  lodestore::IndexRuntime* GetRuntimeP() const { return itsRuntimeP.get(); }

  int flags;  // MTIndexI::Status bits, as registered

 protected:
  // A computed index (MTIndexComputed).
  MTIndex(MTClass* cls, const RKString& name, int status, MTClass* elementClass);

 private:
  friend class MTRelation;
  friend class MTMeta;
  MTClass* itsClassP;
  RKString itsName;
  MTCollection* itsCollectionP = nullptr;
  MTMember* itsLinkP = nullptr;
  MTClass* itsDestClassP = nullptr;
  MTRelation* itsRelationP = nullptr;
  int itsSeq = 0;
  bool itsComputed = false;  // filled at each read, no stored entries
  std::unique_ptr<lodestore::IndexRuntime> itsRuntimeP;
};

using MTIndexFillFn = void (*)(DBTransaction*, DBLObj*, MTIndexComputed*, DBVector*);

// An index without stored contents: the fill callback produces them at each read.
class LS_API MTIndexComputed : public MTIndex {
 public:
  MTIndexComputed(MTClass* cls, const RKString& name, int status, MTClass* elementClass, MTIndexFillFn fill);
  ~MTIndexComputed() override;
  MTIndexFillFn GetFill() const { return itsFill; }

 private:
  MTIndexFillFn itsFill;
};

// ---------------------------------------------------------------------------------------------
// Relations (multiplicities are metadata)

class LS_API MTRole {
 public:
  enum Flags { IS_MIN0 = 1, IS_MIN1 = 2, IS_MAX1 = 4, IS_MAXN = 8 };
  explicit MTRole(int flags);
  ~MTRole();
  int GetFlags() const { return itsFlags; }
  // The role's ends in registration order (owned by the role).
  const std::vector<std::unique_ptr<MTLink>>& GetLinks() const { return itsLinks; }

 private:
  friend class MTLink;
  friend class MTRelation;
  int itsFlags;
  MTRelation* itsRelationP = nullptr;
  std::vector<std::unique_ptr<MTLink>> itsLinks;
};

// One end of a role: a class with the link member or the index that carries it. The role owns it.
class LS_API MTLink {
 public:
  MTLink(MTRole* role, MTClass* cls, MTMember* member, MTIndex* index);
  ~MTLink();
  MTRole* GetRoleP() const { return itsRoleP; }
  MTClass* GetClassP() const { return itsClassP; }
  MTMember* GetMemberP() const { return itsMemberP; }
  MTIndex* GetIndexP() const { return itsIndexP; }

 private:
  MTRole* itsRoleP;
  MTClass* itsClassP;
  MTMember* itsMemberP;
  MTIndex* itsIndexP;
};

// A relation between two roles. Registers on `meta` (names differing only in ASCII case are
// refused: the constructor then registers nothing and IsRegistered is false) and sets the target
// classes of the link members: a link of one role targets the other role's (first) class.
// Takes ownership of the roles.
class LS_API MTRelation {
 public:
  MTRelation(MTMeta* meta, const RKString& name, MTRole* roleA, MTRole* roleB);
  ~MTRelation();
  const RKString& GetName() const { return itsName; }
  MTRole* GetRoleA() const { return itsRoleA.get(); }
  MTRole* GetRoleB() const { return itsRoleB.get(); }
  bool IsRegistered() const { return itsRegistered; }
  // The many-to-many class of this relation, once created.
  MTClassNN* GetNNClassP() const { return itsNNClassP; }
  // The role opposite the one `link` belongs to.
  MTRole* GetOtherRole(const MTRole* role) const;

 private:
  friend class MTClassNN;
  friend class MTMeta;
  MTMeta* itsMetaP;
  RKString itsName;
  std::unique_ptr<MTRole> itsRoleA;
  std::unique_ptr<MTRole> itsRoleB;
  bool itsRegistered = false;
  MTClassNN* itsNNClassP = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Traps

// The phases of a transaction, numbered as the rule framework numbers its events.
enum DBTrapPhase {
  PHASE_BEGIN = 0,
  PHASE_COMMIT = 1,
  PHASE_ROLLBACK = 2,
  PHASE_FIRE_TRIGGERS = 3,
  PHASE_VALIDATE = 4,
  PHASE_FIRE_NOTIFS = 5,
  PHASE_RESOLVE_ERRORS = 6,
  PHASE_NOW = 7,  // immediate
  PHASE_DELETE = 8,
};

// A trap function with the message type it was declared with; it is always called through that
// type (the message the core builds for the trap's operation).
class MTTrapFn {
 public:
  MTTrapFn() = default;
  template <class Msg>
  MTTrapFn(void (*fn)(Msg*)) : itsFn(reinterpret_cast<void (*)()>(fn)), itsInvoke(&Invoke<Msg>) {}
  void operator()(DBTrapMessage* msg) const { itsInvoke(itsFn, msg); }

 private:
  template <class Msg>
  static void Invoke(void (*fn)(), DBTrapMessage* msg) {
    reinterpret_cast<void (*)(Msg*)>(fn)(static_cast<Msg*>(msg));
  }
  void (*itsFn)() = nullptr;                             // the function, as registered
  void (*itsInvoke)(void (*)(), DBTrapMessage*) = nullptr;  // calls it with its own type
};

// A registered trap. The meta model owns it; Delete removes and frees it.
class LS_API MTTrap {
 public:
  enum On { ON_ADD, ON_DELETE, ON_SET, ON_INDEX, ON_DATABASE, ON_TRANSACTION };
  const RKString& GetName() const { return itsName; }
  On GetOn() const { return itsOn; }
  MTMethod* GetMethodP() const { return itsMethodP; }
  // Phase method object, or null for an immediate trap.
  DBTransaction_MTMethod* GetPhaseP() const { return itsPhaseP; }
  MTClass* GetClassP() const { return itsClassP; }
  MTMember* GetMemberP() const { return itsMemberP; }
  MTIndex* GetIndexP() const { return itsIndexP; }
  bool IsHier() const { return itsHier; }
  std::uint64_t GetSeq() const { return itsSeq; }
  // Removes the trap from its meta model. A chain that is running it (or holds it further down) may
  // still reach it: it is then passed over, and freed with the meta model.
  void Delete();
  bool IsDeleted() const { return itsDeleted; }
  // Calls the trap's function with a message of its kind.
  void Call(DBTrapMessage* msg) const { itsFn(msg); }

  void* extraInfoP = nullptr;  // free for the registering module

 private:
  friend class MTMeta;
  MTTrap() = default;
  RKString itsName;
  On itsOn = ON_ADD;
  MTMethod* itsMethodP = nullptr;
  DBTransaction_MTMethod* itsPhaseP = nullptr;
  MTClass* itsClassP = nullptr;
  MTMember* itsMemberP = nullptr;
  MTIndex* itsIndexP = nullptr;
  bool itsHier = false;
  std::uint64_t itsSeq = 0;
  MTTrapFn itsFn;
  MTMeta* itsMetaP = nullptr;
  bool itsDeleted = false;
};

// An operation of the core on which traps can be set.
class LS_API MTMethod {
 public:
  virtual ~MTMethod();
  const RKString& GetName() const { return itsName; }
  MTMeta* GetMetaP() const { return itsMetaP; }

 protected:
  MTMethod(MTMeta* meta, const RKString& name);

 private:
  MTMeta* itsMetaP;
  RKString itsName;
};

// A transaction operation: begin, commit, rollback, fireTriggers, validate, fireNotifs,
// resolveErrors, _delete. Also serves as the phase argument of object and index traps.
class LS_API DBTransaction_MTMethod : public MTMethod {
 public:
  DBTransaction_MTMethod(MTMeta* meta, const RKString& name, DBTrapPhase phase);
  DBTrapPhase GetPhase() const { return itsPhase; }
  // A trap on the operation itself: it runs when a transaction reaches it.
  MTTrap* AddTrap(const RKString& name, void (*fn)(DBTransaction_Traps_common*));

 private:
  DBTrapPhase itsPhase;
};

// The object operations add, del, set (get takes no traps).
class LS_API DBLObj_MTMethod : public MTMethod {
 public:
  enum Op { ADD, DEL, SET, GET };
  DBLObj_MTMethod(MTMeta* meta, const RKString& name, Op op);
  Op GetOp() const { return itsOp; }
  // A trap for objects exactly of `cls`; with `member` (set only) for objects of `cls` and its
  // subclasses whenever that member is set. `phase` null = immediate.
  MTTrap* AddTrap(const RKString& name, void (*fn)(DBLObj_Traps_add*), DBTransaction_MTMethod* phase,
                  MTClassI* cls, MTMemberI* member = nullptr);
  MTTrap* AddTrap(const RKString& name, void (*fn)(DBLObj_Traps_del*), DBTransaction_MTMethod* phase,
                  MTClassI* cls, MTMemberI* member = nullptr);
  MTTrap* AddTrap(const RKString& name, void (*fn)(DBLObj_Traps_set*), DBTransaction_MTMethod* phase,
                  MTClassI* cls, MTMemberI* member = nullptr);
  // A trap for objects of `cls` and all its subclasses.
  MTTrap* AddTrapHier(const RKString& name, void (*fn)(DBLObj_Traps_add*), DBTransaction_MTMethod* phase,
                      MTClassI* cls);
  MTTrap* AddTrapHier(const RKString& name, void (*fn)(DBLObj_Traps_del*), DBTransaction_MTMethod* phase,
                      MTClassI* cls);
  MTTrap* AddTrapHier(const RKString& name, void (*fn)(DBLObj_Traps_set*), DBTransaction_MTMethod* phase,
                      MTClassI* cls);
  // Same as AddTrapHier, the function taking the generic message.
  MTTrap* AddTrapHierI(const RKString& name, void (*fn)(DBTrapMessage*), DBTransaction_MTMethod* phase,
                       MTClassI* cls);

 private:
  MTTrap* Register(const RKString& name, MTTrapFn fn, DBTransaction_MTMethod* phase,
                   MTClassI* cls, MTMemberI* member, bool hier);
  Op itsOp;
};

// The index operation insertOrRemove.
class LS_API DBIndex_MTMethod : public MTMethod {
 public:
  DBIndex_MTMethod(MTMeta* meta, const RKString& name);
  MTTrap* AddTrap(const RKString& name, void (*fn)(DBIndex_Traps_insertOrRemove*), DBTransaction_MTMethod* phase,
                  MTIndexI* index);
};

// The database operations create, load, save.
class LS_API DBDatabase_MTMethod : public MTMethod {
 public:
  enum Op { CREATE, LOAD, SAVE };
  DBDatabase_MTMethod(MTMeta* meta, const RKString& name, Op op);
  Op GetOp() const { return itsOp; }
  MTTrap* AddTrap(const RKString& name, void (*fn)(DBDatabase_Traps_common1*));

 private:
  Op itsOp;
};

// ---------------------------------------------------------------------------------------------
// Operations (services) and signals: declarations

class LS_API MTCallbackI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5406;
};

// Arguments of AddNormalOperImpl.
class LS_API ARGServiceImpl : public RKRefCounted<RKObjectI> {
 public:
  ARGServiceImpl() = default;
  explicit ARGServiceImpl(int flags) : inInitFlags(flags) {}
  int GetIUID() const override { return 0x4d5407; }
  bool IsKindOf(int iuid) const override { return iuid == 0x4d5407 || iuid == RKObjectI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override {
    return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
  }
  int inInitFlags = 0;
  MTOperI* outOperIP = nullptr;
};

// The creator of a service implementation: (operation, transaction) -> implementation.
class LS_API MTCreateServiceImplCallback : public RKRefCounted<MTCallbackI> {
 public:
  using Fn = RKSmartPtr<DBServiceImplI> (*)(const MTOperI*, RKSmartPtr<DBTransactionI>);
  explicit MTCreateServiceImplCallback(Fn fn) : itsFn(fn) {}
  int GetIUID() const override { return 0x4d5408; }
  bool IsKindOf(int iuid) const override { return iuid == 0x4d5408 || iuid == MTCallbackI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override {
    return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
  }
  Fn GetFn() const { return itsFn; }

 private:
  Fn itsFn;
};

class LS_API MTOperArgI {
 public:
  enum Status { IS_IN = 1, IS_OUT = 2, IS_MANDATORY = 4, IS_ARRAY = 8 };
  virtual ~MTOperArgI();
  virtual const RKString& GetName() const = 0;
  virtual MTTypeI* GetTypeI() const = 0;
  virtual int GetStatus() const = 0;
  virtual MTClassI* GetClassI() const = 0;
  bool IsIn() const { return (GetStatus() & IS_IN) != 0; }
  bool IsOut() const { return (GetStatus() & IS_OUT) != 0; }
  bool IsArray() const { return (GetStatus() & IS_ARRAY) != 0; }
  bool IsMandatory() const { return (GetStatus() & IS_MANDATORY) != 0; }
};

enum MTOperAccess { OA_NONE = 0, OA_READ = 1, OA_EXEC = 2 };

class LS_API MTOperI {
 public:
  enum Status { IS_BUILTIN = 1, IS_READONLY = 2, IS_BLOCKING = 4, IS_PRIVATE = 8 };
  virtual ~MTOperI();
  virtual const RKString& GetName() const = 0;
  virtual int GetStatus() const = 0;
  virtual void SetStatus(int status) = 0;
  bool IsPrivate() const { return (GetStatus() & IS_PRIVATE) != 0; }
  bool IsBlocking() const { return (GetStatus() & IS_BLOCKING) != 0; }
  // OA_EXEC for administrators and users not denied by the server's configuration, OA_NONE else
  // (lodestore::GetOperAccess).
  virtual MTOperAccess GetAccess(SYSUserI* user) const = 0;
  // Appends an argument (names byte-exact, declaration order kept); the operation owns it.
  virtual MTOperArgI* AddMTOperArgI(const RKString& name, MTTypeI* type, int status, MTClassI* cls) = 0;
  virtual const std::vector<MTOperArgI*>& GetArgs() const = 0;
  virtual MTTypeI* GetResultTypeI() const = 0;
  virtual void SetResultTypeI(MTTypeI* type) = 0;
  virtual RKSmartPtr<MTCallbackI> GetCallback() const = 0;
  virtual int GetInitFlags() const = 0;
};

class LS_API MTSignalI {
 public:
  enum Kind { PFNONLY_SIGNAL = 0 };
  virtual ~MTSignalI();
  virtual const RKString& GetName() const = 0;
  virtual Kind GetKind() const = 0;
  virtual RKSmartPtr<MTCallbackI> GetCallback() const = 0;

  // The live signal of this type with identifier `id` in the version of `trn`, or null.
  virtual RKSmartPtr<DBSignal> FindInstance(DBTransaction* trn, std::uint32_t id) const = 0;
  // Makes a live signal of this type in the version of `trn`, owned by the session's user (none
  // without session); the archive's SaveSignalToArchive(signal, trn) gives its identifier. Null, with
  // the reason in `code`, when it cannot be made.
  virtual RKSmartPtr<DBSignal> CreateInstance(RKErrorID* code, DBTransaction* trn, DBSessionI* session,
                                              const std::vector<DBValueGeneric>& args, std::int32_t timeInterval,
                                              const RKDateTime& nextRun) = 0;
  // Rebuilds an archived signal in `ownerVersion` with its former identifier and state (the archive
  // is not written). When the version already holds a live signal with that identifier, that one,
  // unchanged. Null, with the reason in `code`, when it cannot be made.
  virtual RKSmartPtr<DBSignal> ReloadInstance(RKErrorID* code, DBTransaction* ownerVersion, DBSessionI* session,
                                              const std::vector<DBValueGeneric>& args, std::int32_t timeInterval,
                                              SYSUser* user, bool isSuspended, const RKDateTime& nextRun,
                                              std::uint32_t signalID) = 0;
};

class LS_API ARGSignalImpl : public RKRefCounted<RKObjectI> {
 public:
  ARGSignalImpl() = default;
  explicit ARGSignalImpl(MTSignalI::Kind kind) : inKind(kind) {}
  int GetIUID() const override { return 0x4d5409; }
  bool IsKindOf(int iuid) const override { return iuid == 0x4d5409 || iuid == RKObjectI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override {
    return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
  }
  MTSignalI::Kind inKind = MTSignalI::PFNONLY_SIGNAL;
  MTSignalI* outSignalIP = nullptr;
};

// The creator of a signal implementation: live signal -> implementation.
class LS_API MTCreateSignalImplCallback : public RKRefCounted<MTCallbackI> {
 public:
  using Fn = RKSmartPtr<DBSignalImplI> (*)(DBSignalI*);
  explicit MTCreateSignalImplCallback(Fn fn) : itsFn(fn) {}
  int GetIUID() const override { return 0x4d540a; }
  bool IsKindOf(int iuid) const override { return iuid == 0x4d540a || iuid == MTCallbackI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override {
    return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
  }
  Fn GetFn() const { return itsFn; }

 private:
  Fn itsFn;
};

// ---------------------------------------------------------------------------------------------
// Plug-ins of the meta model

class LS_API MTPluginI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d540b;
  virtual const RKString& GetName() const = 0;
  virtual const RKString& GetVersion() const = 0;
};

// A schema plug-in. The core calls Load once after the server's Init and before any database is
// created or loaded, and Unload at shutdown. Registered on `meta`, which does not own it.
class LS_API MTPlugin : public MTCounted<MTPluginI, MTPluginI::IUID> {
 public:
  MTPlugin(MTMeta* meta, const RKString& name, const RKString& version, const RKString& abbr, bool builtin);
  ~MTPlugin() override;
  const RKString& GetName() const override { return itsName; }
  const RKString& GetVersion() const override { return itsVersion; }
  const RKString& GetAbbr() const { return itsAbbr; }
  bool IsBuiltin() const { return itsBuiltin; }
  virtual void Load();
  virtual void Unload();

  MTMeta* metaP;
  std::vector<MTPlugin*> usedPV;   // plug-ins this one uses (borrowed)
  std::vector<MTPlugin*> usingPV;  // plug-ins using this one (borrowed)

 private:
  RKString itsName;
  RKString itsVersion;
  RKString itsAbbr;
  bool itsBuiltin;
};

// The signal-archive hook of a meta model (MTMeta::pluginSignalsP). The core calls it on the thread
// of the operation concerned: SaveSignalToArchive when a signal is made through CreateInstance (its
// result is the new signal's identifier), DeleteSignalFromArchive on every deletion (`trn` the
// deleting transaction, or the owner version), RestoreSignalsFromArchive after a database's load
// chain, and the three others for raisings (DBSignalI::Raise, GetRaisedObjects, ClearRaised).
// Without a hook the core numbers signals itself and records nothing.
class LS_API MTPluginSignals {
 public:
  MTPluginSignals();
  virtual ~MTPluginSignals();
  virtual unsigned long SaveSignalToArchive(DBSignal* signal, DBTransaction* trn);
  virtual void DeleteSignalFromArchive(DBSignal* signal, DBTransaction* trn);
  virtual void RestoreSignalsFromArchive(DBDatabase* db);
  virtual int SaveSignalDataToArchive(DBSignal* signal, DBLObj* obj, DBTransaction* trn, const RKDateTime& date);
  virtual void DeleteSignalDataFromArchive(DBSignal* signal, const RKPointerVector<DBLObj*>& objs,
                                           DBTransaction* trn);
  virtual std::vector<DBLObj*> GetActualSignalData(DBSignal* signal, DBTransaction* trn, const RKDateTime& date);
};

// ---------------------------------------------------------------------------------------------
// The meta model

class LS_API MTMetaI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d540c;
  virtual const RKMessageSourceI* GetMessageSource() const = 0;
  virtual MTClassI* FindMTClassIFromNo(int number) const = 0;
};

class LS_API MTMeta : public MTCounted<MTMetaI, MTMetaI::IUID> {
 public:
  // Creates the core types, the classes DBLObj, SYSDomain and SYSUser and the method objects, and
  // makes db_MetaInfoP and the dbXXX_MetaInfoP records describe this meta model.
  MTMeta();
  ~MTMeta() override;
  MTMeta(const MTMeta&) = delete;
  MTMeta& operator=(const MTMeta&) = delete;

  const RKMessageSourceI* GetMessageSource() const override { return itsMessageSourceP; }
  // The server's catalogue; borrowed.
  void SetMessageSource(const RKMessageSourceI* source) { itsMessageSourceP = source; }

  // Lookups. Class and type names are exact (the flag changes nothing); relation names ignore
  // ASCII case. FindTypeFromNo returns the first type registered with the number.
  MTClass* FindClass(const RKString& name, bool flag = false) const;
  MTClass* FindClassFromNo(int number) const;
  MTClassI* FindMTClassIFromNo(int number) const override { return FindClassFromNo(number); }
  MTClass* FindClassFromID(int id) const;
  MTType* FindType(const RKString& name) const;
  MTType* FindTypeFromNo(int number) const;
  MTRelation* FindRelation(const RKString& name) const;
  MTOperI* FindOper(const RKString& name) const;
  MTSignalI* FindSignal(const RKString& name) const;

  // Everything registered, in registration order.
  const std::vector<MTType*>& GetTypes() const { return itsTypes; }
  const std::vector<MTClass*>& GetClasses() const { return itsClasses; }
  const std::vector<MTRelation*>& GetRelations() const { return itsRelations; }
  const std::vector<MTOperI*>& GetOpers() const { return itsOpers; }
  const std::vector<MTSignalI*>& GetSignals() const { return itsSignals; }
  // Live traps in registration order.
  std::vector<MTTrap*> GetTraps() const;
  const std::vector<MTPlugin*>& GetPlugins() const { return itsPlugins; }

  // Declares a service operation; `args` is an ARGServiceImpl whose outOperIP is set.
  MTOperI* AddNormalOperImpl(const RKString& name, RKSmartPtr<MTCallbackI> creator, RKSmartPtr<RKObjectI> args);
  // Declares a signal type; `args` is an ARGSignalImpl whose outSignalIP is set.
  MTSignalI* AddSignalImpl(const RKString& name, RKSmartPtr<MTCallbackI> creator, RKSmartPtr<RKObjectI> args);

  // Runs Load of every registered plug-in (once) / Unload (once).
  void LoadPlugins();
  void UnloadPlugins();

  MTPluginSignals* pluginSignalsP = nullptr;  // the signal-archive hook; borrowed

  // Method objects of this meta model.
  DBLObj_MTMethod* GetLObjMethod(DBLObj_MTMethod::Op op) const;
  DBTransaction_MTMethod* GetPhaseMethod(DBTrapPhase phase) const;
  DBIndex_MTMethod* GetIndexMethod() const;
  DBDatabase_MTMethod* GetDatabaseMethod(DBDatabase_MTMethod::Op op) const;

  // Internal registration (called by the meta objects' constructors).
  void RegisterType(MTType* type);
  void RegisterClass(MTClass* cls);
  void RegisterMember(MTMember* member);
  void RegisterIndex(MTIndex* index);
  bool RegisterRelation(MTRelation* relation);
  void RegisterPlugin(MTPlugin* plugin);
  void UnregisterPlugin(MTPlugin* plugin);
  MTTrap* AddTrapInternal(const RKString& name, MTTrap::On on, MTMethod* method, MTTrapFn fn,
                          DBTransaction_MTMethod* phase, MTClass* cls, MTMember* member, MTIndex* index, bool hier);
  void DeleteTrap(MTTrap* trap);
  // Bumped whenever traps change; run-time trap tables rebuild when it moves.
  std::uint64_t GetTrapGeneration() const { return itsTrapGeneration; }
  int GetMemberCount() const { return itsMemberCount; }
  int GetIndexCount() const { return itsIndexCount; }
  // Traps in registration order (internal; read while no trap is being registered).
  const std::vector<std::unique_ptr<MTTrap>>& GetTrapList() const { return itsTraps; }

  // Core classes of this meta model.
  MTClass* GetDBLObjClass() const { return itsDBLObjClassP; }
  MTClass* GetSYSUserClass() const { return itsSYSUserClassP; }
  // Run-time tables derived from the schema (internal to the core).
  lodestore::MetaRuntime* GetRuntimeP() const { return itsRuntimeP.get(); }
  // Bumped whenever a class, member, collection part or index is registered.
  std::uint64_t GetSchemaGeneration() const { return itsSchemaGeneration; }
  void BumpSchemaGeneration() { ++itsSchemaGeneration; }

 private:
  void CreateCoreTypes();
  void CreateCoreClasses();

  const RKMessageSourceI* itsMessageSourceP = nullptr;  // borrowed
  std::vector<MTType*> itsTypes;                        // owned (deleted by the destructor)
  std::vector<MTClass*> itsClasses;                     // owned
  std::vector<MTRelation*> itsRelations;                // owned
  std::vector<std::unique_ptr<MTOperI>> itsOperStore;
  std::vector<MTOperI*> itsOpers;
  std::vector<std::unique_ptr<MTSignalI>> itsSignalStore;
  std::vector<MTSignalI*> itsSignals;
  std::vector<std::unique_ptr<MTMethod>> itsMethods;
  std::vector<std::unique_ptr<MTTrap>> itsTraps;  // live traps, registration order
  std::vector<std::unique_ptr<MTTrap>> itsDeletedTraps;  // kept: running chains may still hold them
  std::vector<MTPlugin*> itsPlugins;              // borrowed
  std::vector<MTMember*> itsMemberStore;          // owned members (all classes)
  std::vector<MTIndex*> itsIndexStore;            // owned indexes (all classes)
  std::uint64_t itsTrapSeq = 0;
  std::uint64_t itsTrapGeneration = 1;
  int itsMemberCount = 0;
  int itsIndexCount = 0;
  bool itsPluginsLoaded = false;
  MTClass* itsDBLObjClassP = nullptr;
  MTClass* itsSYSUserClassP = nullptr;
  friend class MTClass;
  friend class MTCollection;
  friend class MTCollectionMember;
  std::vector<MTCollection*> itsCollectionStore;  // owned
  std::vector<MTCollectionMember*> itsCollectionMemberStore;  // owned
  std::uint64_t itsSchemaGeneration = 1;
  std::unique_ptr<lodestore::MetaRuntime> itsRuntimeP;
};

// ---------------------------------------------------------------------------------------------
// The core's meta-info records (they describe the meta model created last).

struct db_MetaInfo {
  MTMeta* metaP;
  MTTypeI* intP;
  MTTypeI* uintP;
  MTTypeI* longP;
  MTTypeI* ulongP;
  MTTypeI* boolP;
  MTTypeI* doubleP;
  MTTypeI* DBStringP;
  MTTypeI* DBBlobP;
  MTTypeI* DBDateTimeP;
  MTTypeI* DBDoubleP;
  MTTypeI* DBDurationP;
  MTTypeI* DBLObjIDP;
  MTTypeI* DBLObjPP;
  MTTypeI* dbClsTypeP;
  MTTypeI* moneyP;
  // The same type objects under their second names.
  MTTypeI* RKDateTimeP;
  MTTypeI* RKDoubleP;
  MTTypeI* RKDurationP;
  MTClass* DBLObj;
  MTClass* SYSDomain;
  MTClass* SYSUser;
};
extern LS_API db_MetaInfo* db_MetaInfoP;

// Members and operations of the root class DBLObj (the first fields of every schema class record).
struct dbDBLObj_MetaInfo {
  MTMemberI* id;
  MTMemberI* cls;
  DBLObj_MTMethod* add;
  DBLObj_MTMethod* del;
  DBLObj_MTMethod* get;
  DBLObj_MTMethod* set;
};
extern LS_API dbDBLObj_MetaInfo* dbDBLObj_MetaInfoP;

// SYSDomain: name, clsGroup; SYSUser (its subclass): password, isAdmin, lastLogin, currentLogin;
// indexes of SYSUser: partOfPV, primaryPV, privArgPV, privilegePV.
struct dbSYSUser_MetaInfo {
  dbDBLObj_MetaInfo base;
  MTCollectionI* primaryCollP;
  MTIndexI* partOfPV;
  MTIndexI* primaryPV;
  MTIndexI* privArgPV;
  MTIndexI* privilegePV;
  MTMemberI* name;
  MTMemberI* clsGroup;
  MTMemberI* password;
  MTMemberI* isAdmin;
  MTMemberI* lastLogin;
  MTMemberI* currentLogin;
};
extern LS_API dbSYSUser_MetaInfo* dbSYSUser_MetaInfoP;

// Transaction operations (phases) and database and index operations.
struct dbDBTransaction_MetaInfo {
  DBTransaction_MTMethod* begin;
  DBTransaction_MTMethod* commit;
  DBTransaction_MTMethod* rollback;
  DBTransaction_MTMethod* fireTriggers;
  DBTransaction_MTMethod* validate;
  DBTransaction_MTMethod* fireNotifs;
  DBTransaction_MTMethod* resolveErrors;
  DBTransaction_MTMethod* _delete;
};
extern LS_API dbDBTransaction_MetaInfo* dbDBTransaction_MetaInfoP;

struct dbDBDatabase_MetaInfo {
  DBDatabase_MTMethod* create;
  DBDatabase_MTMethod* load;
  DBDatabase_MTMethod* save;
};
extern LS_API dbDBDatabase_MetaInfo* dbDBDatabase_MetaInfoP;

struct dbDBIndex_MetaInfo {
  DBIndex_MTMethod* insertOrRemove;
};
extern LS_API dbDBIndex_MetaInfo* dbDBIndex_MetaInfoP;
