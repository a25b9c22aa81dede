#pragma once
// The class tables and the macros that expand them.
//
// Each business class X is described once, by its catalogue row (qsCatalogue.h) and its table macro
// QS_DEF_X (tables/qsTables*.h). The macros below expand the table into
// - the descriptor record qsX_MetaInfo (one handle per own collection, index and member, after a
//   copy of the parent's record), with its static instance qsX_MetaInfo_ and pointer qsX_MetaInfoP;
// - the declaration class MTClassX with its static Init(meta, phase);
// - the interface class's accessors (Get/Set + member name) and the business class's callbacks;
// - the rows that the one registration routine (qsClassRegistry.cpp) walks in the four phases.
#include <cstddef>
#include <string>
#include <vector>

#include "VelmoraExport.h"
#include "classes/qsValueTypes.h"
#include "frame/qsMetaInfo.h"
#include "frame/qsSlotLists.h"
#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"
#include "tarvandcore/RKRefCount.h"

// Every business class and interface class, declared ahead so that tables and accessors can name
// any of them.
#define QS_FORWARD_CLASS(X) \
  class X;                  \
  class X##I;
QS_CLASS_SLOTS(QS_FORWARD_CLASS)
#undef QS_FORWARD_CLASS

// ---------------------------------------------------------------------------------------------
// Table rows, as the registration routine reads them.

enum qsMemberKind {
  qsM_VAL,     // MTMember: a stored value
  qsM_LINK,    // MTMemberLink: a stored link (its target is set by its relation)
  qsM_LOBJP,   // MTMemberLObjP without callbacks: a stored object pointer
  qsM_CVAL,    // MTMemberComputed without setter
  qsM_CVALRW,  // MTMemberComputed with setter
  qsM_CPTR,    // MTMemberLObjP with getter: a computed object pointer
  qsM_CPTRRW,  // the same with a setter
};

struct qsMemberDef {
  const char* name;
  qsMemberKind kind;
  int typeSlot;  // value types: the domain type's slot (qsSlot_CoreBool, qsSlot_CoreInt: the core's own)
  int destSlot;  // object pointers: the target class's slot
  int status;    // MTMemberI::Status bits as declared
  int width;     // bytes in the stored record (0: not stored)
  MTMemberI** field;  // the handle in the class's descriptor record
  MTMemberGetFn ptrGetter;
  MTMemberSetFn ptrSetter;
  MTComputedGetFn getter;
  MTComputedSetFn setter;
};

struct qsCollectionDef {
  const char* name;
  bool parentPrimary;   // the parent class's "primary" is the parent collection
  const char* keys[4];  // key parts in order: members of the class (own or inherited), id, cls
  MTCollectionI** field;
};

enum qsIndexKind {
  qsI_EXTENT,    // the class's objects in the order of its own "primary"
  qsI_INVERSE,   // objects of another class whose link points at the owner
  qsI_RELEND,    // a relation end without link member
  qsI_COMPUTED,  // filled by a callback at each read
};

struct qsIndexDef {
  const char* name;
  qsIndexKind kind;
  int status;               // MTIndexI::Status bits
  int classSlot;            // class of the collection (extent: the class itself; computed: element class)
  const char* collection;   // collection name in that class (or an ancestor)
  const char* link;         // inverse: the link member of that class
  int destSlot;             // relation end: the destination class, or qsSlot_None
  MTIndexFillFn fill;       // computed: the fill callback
  MTIndexI** field;
};

struct qsDefaultDef {
  const char* member;
  const void* value;  // address of the module's static default_<class>_<member>
};

// The tables of one class.
struct qsClassTables {
  const qsMemberDef* members;
  int memberCount;
  const qsCollectionDef* collections;
  int collectionCount;
  const qsIndexDef* indexes;
  int indexCount;
  const qsDefaultDef* defaults;
  int defaultCount;
  void (*copyParentRecord)();  // copies the parent's record over the start of the class's own
  std::size_t objectSize;
  MTLCtorFn lctor;
};

// The domain type of a value member's type slot: a slot of qs_MetaInfo, or qsSlot_CoreBool and
// qsSlot_CoreInt for the core's own bool and int.
VELMORA_API MTType* qsValueTypeOfSlot(int slot);

// The tables of the class in a slot (null outside the class slots).
VELMORA_API const qsClassTables* qsTablesOfSlot(int slot);

// The catalogue row of a class.
struct qsCatalogueRow {
  int slot;
  const char* name;
  int parentSlot;  // 0: the core's DBLObj; -1: the core's SYSUser
  int number;
  int status;
  int recordLength;
};
VELMORA_API const qsCatalogueRow* qsCatalogueOfSlot(int slot);

// Registers one class in one phase ('c', 'm', 'l', 'i'; anything else does nothing).
VELMORA_API void qsInitClass(int slot, MTMeta* meta, char phase);

// What the last registration pass could not declare: indexes over collections or link members of
// classes whose members are not declared yet ("BOWarehouseItem.BOMItemPV" ...).
VELMORA_API const std::vector<std::string>& qsPendingIndexes();

// The stored record layout of a class's own members: offsets in registration order (-1 for
// computed members) and the record length (1 when nothing is stored).
struct qsRecordLayout {
  std::vector<int> offsets;
  int length;
};
VELMORA_API qsRecordLayout qsComputeLayout(const qsClassTables& tables);

// ---------------------------------------------------------------------------------------------
// Descriptor records and declaration classes.

// The core's classes as parents.
using qsDBLObj_MetaInfo = dbDBLObj_MetaInfo;
using qsSYSUser_MetaInfo = dbSYSUser_MetaInfo;
inline dbDBLObj_MetaInfo*& qsDBLObj_MetaInfoP = dbDBLObj_MetaInfoP;
inline dbSYSUser_MetaInfo*& qsSYSUser_MetaInfoP = dbSYSUser_MetaInfoP;
using MTClassSYSUser = MTClassDBLObj;

#define QS_NONE(...)
#define QS_FIELD_C(X, name, ...) MTCollectionI* name##CollP = nullptr;
#define QS_FIELD_I(X, name, ...) MTIndexI* name = nullptr;
#define QS_FIELD_M(X, name, ...) MTMemberI* name = nullptr;

// The descriptor record and the declaration class of X (child of Parent).
#define QS_DECLARE_RECORD(X, Parent)                                          \
  struct VELMORA_API qs##X##_MetaInfo : qs##Parent##_MetaInfo {               \
    QS_DEF_##X(X, QS_FIELD_C, QS_FIELD_I, QS_FIELD_M, QS_NONE)                \
  };                                                                          \
  extern VELMORA_API qs##X##_MetaInfo qs##X##_MetaInfo_;                      \
  extern VELMORA_API qs##X##_MetaInfo* qs##X##_MetaInfoP;                     \
  class VELMORA_API MTClass##X : public MTClass##Parent {                     \
   public:                                                                    \
    MTClass##X() = delete;                                                    \
    static void Init(MTMeta* meta, char phase);                               \
  };

// ---------------------------------------------------------------------------------------------
// Interface accessors (declarations in the interface class; definitions by QS_DEFINE_CLASS).

#define QS_ACC_DECL(X, name, Cap, kind, type, status) QS_ACC_DECL_##kind(name, Cap, type)
#define QS_ACC_DECL_VAL(name, Cap, type)              \
  qsTy_##type::Get Get##Cap(DBTransactionI* trn) const; \
  void Set##Cap(DBTransactionI* trn, qsTy_##type::Arg value);
#define QS_ACC_DECL_CVAL(name, Cap, type) qsTy_##type::Value Get##Cap(DBTransactionI* trn) const;
#define QS_ACC_DECL_CVALRW(name, Cap, type) \
  QS_ACC_DECL_CVAL(name, Cap, type)         \
  void Set##Cap(DBTransactionI* trn, qsTy_##type::Arg value);
#define QS_ACC_DECL_LINK(name, Cap, type)   \
  type##I* Get##Cap(DBTransactionI* trn) const; \
  void Set##Cap(DBTransactionI* trn, const type##I* value);
#define QS_ACC_DECL_LOBJP QS_ACC_DECL_LINK
#define QS_ACC_DECL_CPTR(name, Cap, type) type##I* Get##Cap(DBTransactionI* trn) const;
#define QS_ACC_DECL_CPTRRW QS_ACC_DECL_LINK

// The part common to every interface class: X##I derives from the parent's business class (so an
// interface pointer is the business object's address), has no data, and reaches its class through
// its slot.
#define QS_INTERFACE(X)                                                       \
 public:                                                                      \
  using qsRecord = qs##X##_MetaInfo;                                          \
  static RKSmartPtr<MTClassI> GetMTClassP(DBTransactionI* trn);               \
  static X##I* Add(DBTransactionI* trn);                                      \
  QS_DEF_##X(X, QS_NONE, QS_NONE, QS_ACC_DECL, QS_NONE)

// Business-class callbacks of computed members and indexes.
#define QS_CB_M_DECL(X, name, Cap, kind, type, status) QS_CB_M_DECL_##kind(name)
#define QS_CB_M_DECL_VAL(name)
#define QS_CB_M_DECL_LINK(name)
#define QS_CB_M_DECL_LOBJP(name)
#define QS_CB_M_DECL_CVAL(name) \
  static void GetValue##name(DBTransaction* trn, DBLObj* obj, MTMemberComputed* member, void* value);
#define QS_CB_M_DECL_CVALRW(name) \
  QS_CB_M_DECL_CVAL(name)         \
  static void SetValue##name(DBTransaction* trn, DBLObj* obj, MTMemberComputed* member, void* value);
#define QS_CB_M_DECL_CPTR(name) \
  static void GetValue##name(DBTransaction* trn, DBLObj* obj, MTMember* member, void* value);
#define QS_CB_M_DECL_CPTRRW(name) \
  QS_CB_M_DECL_CPTR(name)         \
  static void SetValue##name(DBTransaction* trn, DBLObj* obj, MTMember* member, void* value);
#define QS_CB_I_DECL(X, name, status, how, ...) QS_CB_I_DECL_##how(name)
#define QS_CB_I_DECL_EXTENT(name)
#define QS_CB_I_DECL_INVERSE(name)
#define QS_CB_I_DECL_RELEND(name)
#define QS_CB_I_DECL_COMPUTED(name) \
  static void Compute##name(DBTransaction* trn, DBLObj* owner, MTIndexComputed* index, DBVector* out);

class BRTriggerContainer;

// The part common to every business class: its placement constructor, its callbacks and the
// registration of its rules' triggers (defined by the classes that have rules).
#define QS_BUSINESS(X)                                            \
 public:                                                          \
  static void LCtor(DBLObj* p);                                   \
  static void InitTrigger(BRTriggerContainer* container);         \
  QS_DEF_##X(X, QS_NONE, QS_CB_I_DECL, QS_CB_M_DECL, QS_NONE)

// A class with nothing of its own beyond its table: record, interface class and business class.
#define QS_PLAIN_CLASS(X, Parent)                 \
  QS_DECLARE_RECORD(X, Parent)                    \
  class VELMORA_API X##I : public Parent {        \
    QS_INTERFACE(X)                               \
  };                                              \
  class VELMORA_API X : public X##I {             \
    QS_BUSINESS(X)                                \
  };
