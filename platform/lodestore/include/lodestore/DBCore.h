#pragma once
// The database core's run time: values, objects, trap messages, errors, transactions, databases,
// indexes and iterators.
//
// Decisions the core takes where the callers leave it open (each one is tested in tests/lodestore):
//  - A chain holds every applicable trap in registration order; delivery starts at the newest;
//    PassOn calls the one registered before; the oldest passes on to the core's operation
//    (immediate traps) or to nothing (phase traps).
//  - A member trap (class C, member m) fires for objects of C and its subclasses when m is set; a
//    trap without member fires for objects exactly of C; AddTrapHier for C and its subclasses.
//  - Fire-triggers runs in passes: a pass calls the fireTriggers chain whose core step delivers
//    the messages queued before the pass, in operation order, one per (object, member, operation)
//    with the earliest old value; the phase ends after a pass that queued nothing; 1000 passes at
//    most (then core error LS_ERR_PASS_LIMIT). FireTriggers() inside a pass drains the next queue;
//    for the change tests such a drain is a pass of its own (pass boundaries at its start and end),
//    and one with messages to deliver counts toward the pass limit while it runs (nested drains
//    add up, drains one after another do not; so do the passes of FireTriggers() called from a
//    delivery); once the limit is reached no pass or drain of the count runs. The phase ends when
//    the next queue is empty once the withdrawals of set messages (below) are made.
//  - Set always stores and runs the immediate chain; it queues phase messages only when the value
//    changes exactly (bits for numbers and dates, code units for text, identity for links). When
//    the delivery of a phase message ends, each set message it queued (any phase) is withdrawn if
//    the member is back at its value from the delivery's start and no message for it was pending
//    before; a value put back by another delivery is still delivered. A message's old value is
//    the member's value when its previous message was delivered (for the first, the value before
//    the transaction's first change): a message for the member that waits when an earlier one is
//    delivered is left with no change, and dropped.
//  - Commit: fire-triggers passes, validate (writes there send the commit back to fire-triggers),
//    the core's checks, resolve-errors when errors exist; fails on an error of severity >= 1, or on
//    any entry with KEEP_IF_ANY_ERRORS. Success: FIRST_PHASE_OK, commit and fire-notifs messages,
//    changes applied to the parent, SECOND_PHASE_OK, temporaries released (KEEP_ALIVE: stays
//    READWRITE). Failure: KEEP_IF_ANY_ERRORS, and KEEP_IF_FAILED (which does not fail on warnings
//    alone), keep changes and errors in state COMMIT_FAILED until Delete or Rollback; else rollback. AS_NO_COMMIT: commit discards and succeeds. AS_READONLY:
//    object writes refused. No writes after FIRST_PHASE_OK. A child that a trap of the phases
//    began and left open when they end fails the commit (LS_ERR_OPEN_CHILD naming it, one per
//    child) and goes with the transaction: rolled back after the checks, it would put back what
//    no check saw (a key another object took meanwhile, a required member empty again).
//  - Delete does not cascade. After the chain passes on, the object is marked deleted, its own
//    links are cleared (as sets on it; a one-to-one partner's link to it follows), other objects'
//    links and stored pointers to it are cleared as ordinary Sets (pointers without inverse index
//    are found through a reverse store), pairs naming it are deleted, its index entries removed
//    (index traps run), delete messages queued. A second delete, or Set on a deleted object, does
//    nothing. A link to a deleted object is refused (LS_ERR_DELETED_LINK), and a commit in which a
//    link still names an object it deleted (a trap refused the clearing) fails with that error.
//  - IS_NOUPDATE is not enforced; indexes re-sort when a key changes.
//  - DOES_ISVALID checks and maximum lengths run in Set: a refused value is not stored, a
//    DBErrorFld (severity 1) is added and no traps run. Required members and unique keys are checked
//    at commit on the objects alive then; meanwhile equal keys coexist, ordered by id. So is the
//    class of each link's target written: one its relation does not admit is LS_ERR_LINK_CLASS.
//  - Extents and filter classes admit the class and its subclasses.
//  - Iterators see the set as it was at construction; positions index it; deleted objects are
//    still delivered, later additions are not. Over a stored index the snapshot is a version of
//    the index that shares its nodes with the live one (an old view's: the live one with the
//    transaction's own changes undone), so construction, a keyed Find and each step cost
//    O(log n) or less. Filters are applied as the walk first reaches each entry, on the values
//    then, and their result is kept, so positions never move; a position or the size over a
//    filter is counted when first asked for. A sort builds its list at construction.
//  - HasChanged (flag false): differs from the old view (an added object: from its value right
//    after Add). HasChanged (flag true): while a set message of this object is being delivered
//    (the innermost delivery, drains nesting), whether that message is for the member; elsewhere
//    as flag false. HasAlreadyChanged is a test of the object: some stored member already differed
//    from the old view when the current pass began (the member argument is ignored); a child that
//    commits during a pass hands its first values to that record (its writes count from the next).
//    IsAdded/IsDeleted/IsUpdated: flag false relative to the parent's view, true relative to the
//    version. HasErrors(object): an entry of severity E_NORMAL or more owned by it.
//  Rollback can come from inside any phase (a trap): the transaction is then rolled back at once,
//  and a running Commit stops and returns true (failure) in state ROLLEDBACK. Rolling back a parent
//  first rolls back its open children, and so does a commit before its phases (one its traps left
//  open fails it, see above): no child outlives its parent; a child cannot commit into a parent
//  that has ended. A trap cannot commit its own transaction (from inside its Commit or
//  FireTriggers()): LS_ERR_API. The fire-triggers limit of 1000 passes counts the passes of one call (Commit, FireTriggers()).
//  Set refuses NaN, and infinities in DBDOUBLE members, with LS_ERR_NOT_FINITE.
//  A trap deleted while a chain runs it is passed over by that chain and freed with the meta model.
//  - Write-through: objects hold the newest value; each transaction keeps a typed undo log and the
//    first old value of each (object, member) it wrote, so rollback restores objects, links and
//    index entries exactly, and GetTrnOldP is a read-only view of the parent's state. A child
//    commit hands its log to the parent without re-running phases, and its errors and warnings
//    with it (they concern changes that are the parent's now: a parent committed with
//    KEEP_IF_ANY_ERRORS fails on them); a failed or rolled-back child keeps its own.
//  - Begin without parent makes a child of the root (the main version); IsParent is true for
//    versions only.
//  - Begin/Commit/Rollback take no transaction-list lock; commits are serialised by a recursive
//    per-database mutex. Structural changes (indexes, ids) are guarded by the database's data
//    mutex. Within a tree (a top-level transaction and its children) no write-conflict detection.
//    Between trees: a tree's first write to an object (a set, a delete, an add, a relation entry
//    that moves it) claims it until the tree ends; a write from another tree to a claimed object
//    is refused at once (false, error LS_ERR_HELD on the object naming the holder, never waiting).
//    An object a tree deleted or re-keyed keeps its committed key in unique indexes for the other
//    trees' commit checks (LS_ERR_DUPLICATE naming it) until the tree ends. While several trees are
//    open, the others read what a tree holds as last committed: its values, its entries
//    in sets and extents (walks, Find, Count, GetEntries, iterators, GetPFromID, IsDeleted): its new
//    objects are not there, those it deleted are, placed by their committed keys. Deleting an
//    object refuses (LS_ERR_HELD) while another tree holds an object its committed links name
//    (stored pointers without inverse index included, whatever the holder did to them), and
//    so does a link to an object another tree added or deleted. From FIRST_PHASE_OK of its commit
//    on, a tree reads as committed to the others (its claims refuse their writes until it ends),
//    and it ends before its temporaries are released. Since the others may have built on it by
//    then (its commit-phase traps may start work elsewhere that reads it), it can no longer be
//    rolled back: a Rollback of a top-level transaction in FIRST_PHASE_OK (from a trap of its
//    commit or fire-notifs phase) is refused (false, LS_ERR_API) and the commit goes on.
//  - Set on a computed member calls its setter (core error LS_ERR_NO_SETTER without) and runs no trap.
//  - An exception leaving a trap or callback is caught: core error LS_ERR_EXCEPTION, severity 1.
//  - One C++ object per persistent object at a stable address; ids 32-bit, from 1 per database,
//    never reused (once the last, 0xfffffffe, is given, Add is refused with LS_ERR_NO_ID). Objects of
//    a rolled-back add and deleted objects live until the database closes. Objects live in slabs of
//    one class (DBSlab); the id table holds 32-bit references into them.
//  - Setting a link moves the object between the targets' inverse indexes (index traps: remove,
//    then insert); in a one-to-one relation with links at both ends, setting one end sets the
//    other and clears former partners; InsertRemove on a many-to-many side makes or deletes the
//    entry on both sides and, when the relation has an MTClassNN, its pair object (an ordinary Add
//    or Delete in the transaction); deleting an object deletes its pairs. The pair objects are the
//    core's alone: a caller's Add of the class, Set or Delete of a pair is refused
//    (LS_ERR_RELATION_ENTRY, %1 naming the indexes to link and unlink) and changes nothing, since
//    the relation's entries would not follow.
//  - Key parts compare by their types (texts by collation key under the type's mask, links by
//    target id), ties by object id.
//  - Temporaries are released in reverse registration order once the final state is set.
//  - GetPrimaryAsString(separator, open, close) = open + key parts of the primary collection
//    joined by the separator + close (a link part as its target's primary string); GetAsString =
//    class name, a blank, the primary string (separator "/"); MTType::CvtFromStr/CvtToStr skip
//    blanks, need the whole rest to parse, dates as "YYYY/MM/DD HH:MM:SS".
//  Index traps on entries that follow a link (inverse indexes) cannot refuse: the entry always
//  follows the link. On InsertRemove of a relation side without link, not passing on cancels it.
//  Transaction traps (begin, fireTriggers, validate ...) that keep the message do not stop the
//  transaction's own phase work; only the _delete chain can keep a transaction from deletion.
//  Ended transactions stay readable (state, errors) while their caller holds the reference Begin
//  gave it, or any other (see DBTransaction::AddRef), at most until their database closes; Commit
//  without KEEP_ALIVE and Rollback end them. Rollback returns true when it rolled back.
//  Concurrency: one thread per transaction; siblings may add, delete and set different objects concurrently.
//  Children of one tree see each other's writes (write-through); other trees read held objects as committed (see
//  the isolation between trees above).
//  Object states are read and written atomically; stored values are written under the data mutex
//  and Get copies under it, so that a sibling reading with Get never sees a value half written or
//  freed. GetFast hands out the slot itself while the database's open transactions are all used
//  by one thread; while they are used by several (a transaction is used by the thread that began
//  it, or by the one that last called SetThreadID on it), it hands out a copy made under the data
//  mutex, which stays as it is until the transaction ends (a newer value gets a copy of its own);
//  one read through a version (the root, which never ends) or without transaction stays until the
//  reading thread begins its next top-level transaction.
//  A slot handed out while one thread had the open transactions stays the slot: a thread that
//  begins transactions later may write it (a run's caller keeps its transaction open while its
//  workers run, so that their reads are copies).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lodestore/LSExport.h"
#include "lodestore/MTMeta.h"
#include "tarvandcore/RKBlob.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKDouble.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKRefCount.h"
#include "tarvandcore/RKString.h"

class DBIteratorI;
class DBSession;
class DBSignal;
class SYSUser;
namespace lodestore {
class TrnState;
class DatabaseState;
class SignalHub;
// How many databases have open transactions on more than one thread now. While there is one,
// GetFast hands out copies that no sibling writes instead of the object's slot.
LS_API extern std::atomic<std::uint32_t> g_sharedDatabases;
}  // namespace lodestore

// Error numbers of the core (outside the module's 15000-21999).
enum LSErrorNumber {
  LS_ERR_API = 1009,             // generic API error
  LS_ERR_API_1022 = 1022,        // API error used by the module
  LS_ERR_REQUIRED = 2101,        // a required member is empty at commit
  LS_ERR_MAXLEN = 2102,          // text longer than the maximum length
  LS_ERR_DUPLICATE = 2103,       // duplicate key in a unique index at commit
  LS_ERR_READONLY = 2104,        // write in a read-only or finished transaction
  LS_ERR_ABSTRACT = 2105,        // Add of an abstract (IS_VIRTUAL) class
  LS_ERR_PASS_LIMIT = 2106,      // fire-triggers did not become quiet within 1000 passes
  LS_ERR_EXCEPTION = 2107,       // an exception left a trap or callback
  LS_ERR_NO_SETTER = 2108,       // Set on a computed member without setter
  LS_ERR_BAD_VALUE = 2109,       // value of the wrong kind
  LS_ERR_NO_ID = 2110,           // Add refused: every object id has been given (ids are never reused)
  LS_ERR_DELETED_LINK = 2113,    // a link would name (or at commit still names) a deleted object
  LS_ERR_NOT_FINITE = 2114,      // a number that is not a number (or infinite where the type has limits)
  LS_ERR_LINK_CLASS = 2115,      // at commit, a link names an object of a class its relation does not admit
  LS_ERR_HELD = 2117,            // the object is held by another open transaction (tree): %1 names it
  LS_ERR_OPEN_CHILD = 2118,      // a rule of the commit left a child transaction open: %1 names it
  LS_ERR_RELATION_ENTRY = 2119, // add, set or delete of a relation's pair object: %1 the indexes to link and unlink
  LS_ERR_2111 = 2111,
  LS_ERR_2112 = 2112,
  LS_ERR_2121 = 2121,
};

// ---------------------------------------------------------------------------------------------
// Values

// A typed pointer to a value owned by the caller (no copy).
class LS_API DBValue {
 public:
  enum Kind {
    UNDEFINED = 0,
    BOOL = 1,        // unsigned char
    INT = 2,         // int32
    UINT = 3,        // uint32
    LONG = 4,        // int32
    ULONG = 5,       // uint32
    DOUBLE = 6,      // double (RKDouble has its layout)
    DBDOUBLE = 7,    // RKDouble
    DBDATETIME = 8,  // RKDateTime
    STRINGI = 9,     // RKString
    OBJECTP = 10,    // DBLObj* (or an interface pointer of the object)
    DBDURATION = 11, // int32 seconds
    BLOB = 12,       // RKBlob
    LAST_USED = 13,
  };
  DBValue() = default;
  DBValue(Kind kind, int flags, const void* value) : kind(kind), flags(flags), valueP(const_cast<void*>(value)) {}
  Kind GetKind() const { return kind; }
  int GetFlags() const { return flags; }
  void* GetValueP() const { return valueP; }

  Kind kind = UNDEFINED;
  int flags = 0;
  void* valueP = nullptr;
};

// A value that owns its storage (optionally an array), typed by a meta type.
class LS_API DBValueGeneric {
 public:
  DBValueGeneric();
  explicit DBValueGeneric(MTTypeI* type, bool isArray = false);
  DBValueGeneric(const DBValueGeneric& other);
  DBValueGeneric& operator=(const DBValueGeneric& other);
  ~DBValueGeneric();

  // Sets the type (and clears the values).
  void SetType(MTTypeI* type, bool isArray = false);
  MTTypeI* GetTypeI() const { return itsTypeP; }
  bool IsArray() const { return itsArray; }
  DBValue::Kind GetKind() const;
  // Number of values (1 for a scalar).
  int GetCount() const { return static_cast<int>(itsValues.size()); }
  // Pointer to value i (a slot of the type's C++ type).
  void* GetValueP(int i = 0) const;
  DBValue AsDBValue(int i = 0) const;
  // Appends an element to an array (returns its index).
  int AddElement();
  // Parses `text` with the type's conversion (into element i; for an array -1 appends).
  bool FromString(const RKString& text, void* context = nullptr, int i = 0);
  RKString AsString(int i = 0) const;
  // Copies a value in (kinds must match the type's).
  void Set(const DBValue& value, int i = 0);

 private:
  struct Storage;
  MTTypeI* itsTypeP = nullptr;
  bool itsArray = false;
  std::vector<std::unique_ptr<Storage>> itsValues;
};

// A vector of objects (results of computed indexes, iterator snapshots).
class LS_API DBVector : public std::vector<DBLObj*> {
 public:
  using std::vector<DBLObj*>::vector;
};

// Argument values of a service operation.
class LS_API DBOperArgVals {
 public:
  DBOperArgVals();
  ~DBOperArgVals();
  void AddArgVal(int position, const DBValueGeneric& value);
  // The value at `position`, or null when none was given.
  const DBValueGeneric* GetArgVal(int position) const;

 private:
  std::vector<std::pair<int, DBValueGeneric>> itsVals;
};

// ---------------------------------------------------------------------------------------------
// Objects

class LS_API DBLObjI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5420;
  virtual int GetClsID() const = 0;
  virtual MTClassI* GetClass() const = 0;
  virtual std::uint32_t GetObjectID() const = 0;
  virtual bool Delete(DBTransactionI* trn) = 0;
  virtual bool IsAdded(DBTransactionI* trn, bool flag) const = 0;
  virtual bool IsUpdated(DBTransactionI* trn, bool flag) const = 0;
  virtual bool IsDeleted(DBTransactionI* trn, bool flag) const = 0;
  virtual bool HasChanged(DBTransactionI* trn, MTMemberI* member, bool flag) const = 0;
  virtual RKString GetPrimaryAsString(DBTransactionI* trn) const = 0;
  virtual bool Get(DBTransactionI* trn, MTMemberI* member, DBValue& value) const = 0;
  virtual bool Set(DBTransactionI* trn, MTMemberI* member, const DBValue& value) = 0;
  virtual DBLObj* ToDBLObjP() = 0;
  virtual DBLObj* GetPObjP(DBTransactionI* trn, MTMemberI* member) const = 0;
  virtual bool Matches(DBTransactionI* trn, MTMemberI* member, const DBValue& value) const = 0;
};

// A persistent object. One C++ object per persistent object, at a stable address, created by its
// class's placement constructor on memory of the registered object size followed by the value slots.
class LS_API DBLObj : public DBLObjI {
 public:
  static constexpr std::uint32_t InvalidID = 0;

  DBLObj() = default;
  DBLObj(const DBLObj&) = delete;
  DBLObj& operator=(const DBLObj&) = delete;
  ~DBLObj() override;

  // Creates an object of `cls` in `trn`: defaults applied, add traps run. Null when refused (abstract
  // class: error LS_ERR_ABSTRACT; read-only transaction; no id left: error LS_ERR_NO_ID; an add trap
  // that did not pass on).
  static DBLObj* Add(DBTransactionI* trn, MTClassI* cls);
  // The object with that id as `trn` sees it (deleted ones only when `includeDeleted`... false
  // means alive only), or null.
  static DBLObj* GetPFromID(DBTransactionI* trn, std::uint32_t id, bool aliveOnly = true);

  // RKObjectI: objects are owned by their database; counting does nothing.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  int GetIUID() const override { return DBLObjI::IUID; }
  bool IsKindOf(int iuid) const override;
  // The object itself when it is of the class with id `iuid` or a subclass (or iuid is DBLObjI's /
  // RKObjectI's), else null. No reference is taken.
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override;

  int GetClsID() const override;
  MTClassI* GetClass() const override { return GetClassP(); }
  inline MTClass* GetClassP() const;
  std::uint32_t GetObjectID() const override { return itsId; }
  bool Delete(DBTransactionI* trn) override;
  bool IsAdded(DBTransactionI* trn, bool flag) const override;
  bool IsUpdated(DBTransactionI* trn, bool flag) const override;
  bool IsDeleted(DBTransactionI* trn, bool flag) const override;
  bool HasChanged(DBTransactionI* trn, MTMemberI* member, bool flag) const override;
  RKString GetPrimaryAsString(DBTransactionI* trn) const override;
  bool Get(DBTransactionI* trn, MTMemberI* member, DBValue& value) const override;
  bool Set(DBTransactionI* trn, MTMemberI* member, const DBValue& value) override;
  DBLObj* ToDBLObjP() override { return this; }
  DBLObj* GetPObjP(DBTransactionI* trn, MTMemberI* member) const override;
  bool Matches(DBTransactionI* trn, MTMemberI* member, const DBValue& value) const override;

  // Object-side operations.
  virtual bool ResolveConflict(DBTransactionI* trn);
  virtual bool IsTransient() const;
  // Same as Delete.
  virtual bool Del(DBTransactionI* trn);
  virtual DBLObj* FindPObjP(DBTransactionI* trn, MTMemberI* member) const;
  // Class name, a blank, the primary string (collection null = primary).
  virtual RKString GetAsString(DBTransactionI* trn, MTCollectionI* collection = nullptr) const;
  virtual RKString GetAsStringFull(DBTransactionI* trn) const;
  // Open + key parts of the primary collection joined by `separator` + close; a link part is its
  // target's primary string.
  virtual RKString GetPrimaryAsString(const RKString& separator, const RKString& open, const RKString& close) const;
  virtual void FireChange(DBTransactionI* trn, MTMemberI* member);

  // Sets members in list order; stops at the first refusal (false).
  bool SetN(DBTransactionI* trn, const std::vector<std::pair<MTMemberI*, DBValue>>& values);
  // Pointer to the stored value as `trn` sees it (its own changes included), valid until `trn`
  // ends; null for computed members and members of other classes. Callers only read through it.
  inline const void* GetFast(DBTransactionI* trn, MTMemberI* member) const;
  const void* GetFastSlow(DBTransactionI* trn, MTMemberI* member) const;
  // Whether some stored member of the object already differed from the old view when the current
  // fire-triggers pass began (outside a pass: differs now); `member` is ignored: a test of the object.
  bool HasAlreadyChanged(DBTransactionI* trn, MTMemberI* member) const;
  bool HasErrors(DBTransactionI* trn) const;
  DBDatabase* GetDatabaseP() const;

  // Internal state (core use). The header is the vtable pointer and the id: there are millions of
  // objects, so what else an object needs (its class, its database, its state) is kept by the slab
  // that holds it (DBSlab), and a class that adds no data members to DBLObj has its first value slots
  // in the 4 bytes after the id.
  std::uint32_t itsId = InvalidID;
  // Start of the value slots.
  unsigned char* Slots() const {
    return reinterpret_cast<unsigned char*>(const_cast<DBLObj*>(this)) + GetClassP()->slotBase;
  }
};

// Objects live in slabs: kSize bytes aligned on kSize, each holding objects of one class of one
// database, one after the other, so that an object's slab (and with it its class and database) is its
// address with the low bits cleared. The slab starts with this head, then the objects' state bytes.
struct DBSlab {
  static constexpr std::size_t kSize = std::size_t(1) << 16;
  MTClass* cls;
  DBDatabase* db;
  std::uint32_t number;      // in its database's slab table
  std::uint32_t recordSize;  // bytes per object
  std::uint32_t reciprocal;  // ceil(2^32 / recordSize): an object's place without a division
  std::uint32_t first;       // offset of the first object
  std::uint32_t capacity;    // objects the slab can hold
  std::uint32_t count;       // objects made in it so far
  // The claims of its objects by open trees (a word per object, see the core's Claims.cpp): made at
  // the first claim of one of them, given back once no tree is open; null while it has none.
  std::uint64_t* claims;
  // The objects' states (lodestore::ObjState, 4 bits each, two to a byte) follow the head, in object
  // order. Written under the database's data mutex, read without it: each byte is read and written
  // whole and atomically, since its two halves belong to objects that other threads may be using.
  std::uint8_t* States() { return reinterpret_cast<std::uint8_t*>(this + 1); }
  const std::uint8_t* States() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
  std::uint32_t State(std::uint32_t place) const {
    const std::uint8_t b =
        std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(States()[place >> 1])).load(std::memory_order_acquire);
    return (b >> ((place & 1) * 4)) & 0xfu;
  }
  void SetState(std::uint32_t place, std::uint32_t state) {
    std::atomic_ref<std::uint8_t> b(States()[place >> 1]);
    const unsigned shift = (place & 1) * 4;
    const std::uint8_t old = b.load(std::memory_order_relaxed);
    b.store(static_cast<std::uint8_t>((old & ~(0xfu << shift)) | ((state & 0xfu) << shift)), std::memory_order_release);
  }
  static DBSlab* Of(const DBLObj* o) {
    return reinterpret_cast<DBSlab*>(reinterpret_cast<std::uintptr_t>(o) & ~(kSize - 1));
  }
  // The object's place in its slab.
  std::uint32_t PlaceOf(const DBLObj* o) const {
    const std::uint64_t offset = reinterpret_cast<std::uintptr_t>(o) - reinterpret_cast<std::uintptr_t>(this) - first;
    return static_cast<std::uint32_t>((offset * reciprocal) >> 32);
  }
  DBLObj* At(std::uint32_t place) {
    return reinterpret_cast<DBLObj*>(reinterpret_cast<unsigned char*>(this) + first +
                                     static_cast<std::size_t>(place) * recordSize);
  }
  std::uint32_t StateOf(const DBLObj* o) const { return State(PlaceOf(o)); }
};

inline MTClass* DBLObj::GetClassP() const { return DBSlab::Of(this)->cls; }

// ---------------------------------------------------------------------------------------------
// Trap messages

// Common part of every trap message: the chain (traps in registration order), the position of the
// trap now running, and the core's operation (null for phase chains).
struct LS_API DBTrapMessage {
  const std::vector<MTTrap*>* chainP = nullptr;
  int chainPos = -1;                           // index in *chainP of the trap now running
  void (*operFn)(DBTrapMessage*) = nullptr;    // the core's own operation, or null
  bool operDone = false;                       // set once the operation ran
  DBTransaction* trnP = nullptr;

  bool AtChainStart() const { return chainPos <= 0; }
  const MTTrap* GetTrapP() const;  // the trap now running
  // Calls the trap registered before the current one (then restores the position), or at the
  // chain's start the core's operation. The message then shows what the rest of the chain did.
  void PassOn();
  // Runs the whole chain from the newest trap (core use).
  void Run();
};

struct LS_API DBLObj_Traps_add : DBTrapMessage {
  DBLObj* objP = nullptr;
  MTClass* clsP = nullptr;
};
struct LS_API DBLObj_Traps_del : DBTrapMessage {
  DBLObj* objP = nullptr;
  MTClass* clsP = nullptr;
};
struct LS_API DBLObj_Traps_set : DBTrapMessage {
  DBLObj* objP = nullptr;
  MTClass* clsP = nullptr;
  MTMember* memberP = nullptr;
  const DBValue* newValueP = nullptr;  // the value being stored
  const void* oldValueP = nullptr;     // the value before (phase messages: earliest old value)
};
struct LS_API DBIndex_Traps_insertOrRemove : DBTrapMessage {
  DBLObj* ownerP = nullptr;
  MTIndex* indexP = nullptr;
  DBLObj* objP = nullptr;
  bool insert = true;
};
struct LS_API DBTransaction_Traps_common : DBTrapMessage {
  DBTrapPhase phase = PHASE_BEGIN;
};
using DBTransaction_Traps_fireTriggers = DBTransaction_Traps_common;
using DBTransaction_Traps_delete = DBTransaction_Traps_common;
struct LS_API DBDatabase_Traps_common1 : DBTrapMessage {
  DBDatabase* dbP = nullptr;
  bool isLoad = false;
  bool IsLoad() const { return isLoad; }
  DBDatabase_MTMethod::Op op = DBDatabase_MTMethod::CREATE;
};

// ---------------------------------------------------------------------------------------------
// Errors

class LS_API DBError : public RKErrorI {
 public:
  DBError(const RKMessageSourceI* source, std::int32_t number, Severity severity);
  ~DBError() override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  std::int32_t GetNumber() const override { return itsNumber; }
  std::int32_t GetCode() const { return itsNumber; }
  Severity GetSeverity() const override { return itsSeverity; }
  const std::vector<RKString>& GetParams() const override { return itsParams; }
  RKString AsString() const override;

  // Parameter at `position` (earlier empty positions become empty texts).
  void SetParam(int position, int value, MTMetaI* meta = nullptr);
  void SetParam(int position, long value, MTMetaI* meta = nullptr);
  void SetParam(int position, double value, MTMetaI* meta = nullptr);
  void SetParam(int position, const RKString& value, MTMetaI* meta = nullptr);
  void SetParam(int position, const RKDateTime& value, MTMetaI* meta = nullptr);
  void AddPlayer(DBLObj* obj);
  const std::vector<DBLObj*>& GetPlayers() const { return itsPlayers; }
  DBLObj* GetOwnerP() const { return itsOwnerP; }

 protected:
  // The owner is set when the error is made and when it is first attached to a transaction, and
  // fixed from then on: the transaction's index of its errors relies on it.
  void SetOwnerP(DBLObj* obj) { itsOwnerP = obj; }

 private:
  friend class DBTransaction;
  RKSafeCounter itsCounter;
  const RKMessageSourceI* itsSourceP;  // borrowed
  std::int32_t itsNumber;
  Severity itsSeverity;
  std::vector<RKString> itsParams;
  std::vector<DBLObj*> itsPlayers;
  DBLObj* itsOwnerP = nullptr;
  bool itsAttached = false;  // once in a transaction's list
};

class LS_API DBErrorGeneric : public DBError {
 public:
  using DBError::DBError;
  static RKSmartPtr<DBErrorGeneric> Create(const RKMessageSourceI* source, std::int32_t number, Severity severity);
};

// An error about one member of one object (refused value, required member).
class LS_API DBErrorFld : public DBError {
 public:
  DBErrorFld(const RKMessageSourceI* source, std::int32_t number, Severity severity, DBLObj* obj, MTMember* member);
  static RKSmartPtr<DBErrorFld> Create(DBTransactionI* trn, std::int32_t number, DBLObj* obj, MTMemberI* member,
                                       Severity severity = E_NORMAL);
  MTMember* GetMemberP() const { return itsMemberP; }

 private:
  MTMember* itsMemberP;
};

// A duplicate key of a unique index found at commit.
class LS_API DBErrorIdxDuplicate : public DBError {
 public:
  DBErrorIdxDuplicate(const RKMessageSourceI* source, MTIndex* index, DBLObj* obj, DBLObj* other);
  static RKSmartPtr<DBErrorIdxDuplicate> Create(DBTransactionI* trn, MTIndex* index, DBLObj* obj, DBLObj* other);
  MTIndex* GetIndexP() const { return itsIndexP; }
  // Whether, when the commit's check raised the error, the key was held by another open
  // transaction and by no committed object: the player is an object that transaction added.
  bool IsHeldOpen() const { return itsHeldOpen; }
  void SetHeldOpen(bool held) { itsHeldOpen = held; }

 private:
  MTIndex* itsIndexP;
  bool itsHeldOpen = false;
};

// A counted error of the meta model's message source, attached to nothing.
LS_API RKSmartPtr<RKErrorI> NewDBError(MTMetaI* meta, std::int32_t number, RKErrorI::Severity severity);
// A counted API error (no message source: renders as "Message <n>").
LS_API RKSmartPtr<RKErrorI> NewAPIError(std::int32_t number, RKErrorI::Severity severity);

// ---------------------------------------------------------------------------------------------
// Transactions

using DBTmpReleaseFn = void (*)(void*);

class LS_API DBTransactionI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5430;
  enum State { NOT_STARTED = 0, READWRITE = 2, FIRST_PHASE_OK = 6, SECOND_PHASE_OK = 7, ROLLEDBACK = 8,
               COMMIT_FAILED = 9 };
  enum BeginFlags { AS_READONLY = 2, AS_NO_COMMIT = 16, PRINT_ERRORS = 0x20000 };
  enum CommitFlags { NONE = 0, KEEP_IF_ANY_ERRORS = 1, KEEP_ALIVE = 2, KEEP_IF_FAILED = 4 };

  virtual DBLObj* Add(MTClassI* cls) = 0;
  virtual DBLObj* GetPFromID(std::uint32_t id, bool aliveOnly = true) = 0;
  virtual DBLObj* FindInPrimary(MTClassI* cls, const std::vector<DBValue>& key) = 0;
  virtual int GetIndexCount(const DBLObj* owner, MTIndexI* index) = 0;
  virtual int DeleteAll(DBLObj* owner, MTIndexI* index) = 0;
  virtual MTMetaI* GetMetaIP() const = 0;
  virtual RKString GetUserNameW() const = 0;
  virtual void SetThreadID(std::uint64_t id) = 0;
  virtual DBTransaction* GetTrnOldP() = 0;
  virtual bool Commit(int flags) = 0;
  virtual bool Rollback(bool flag) = 0;
  virtual void Delete() = 0;
  virtual State GetState() const = 0;
  virtual bool IsParent() const = 0;
  virtual DBTransaction* GetVersionTrnP() = 0;
  virtual DBTransaction* GetParentP() const = 0;
  virtual DBDatabase* GetDatabaseP() const = 0;
  virtual const RKString& GetName() const = 0;
  virtual int GetFlags() const = 0;
  virtual void FireTriggers() = 0;
  virtual bool HasErrors() const = 0;
  virtual bool HasApplErrors() const = 0;
  virtual bool HasFatalErrors() const = 0;
};

class LS_API DBTransaction final : public DBTransactionI {
 public:
  // Opens a transaction: a child of `parent`, or without parent a child of the root (the main version).
  // `errorOut` (may be null) receives SUCCESS or the refusal's number.
  static DBTransaction* Begin(DBDatabase* db, DBSessionI* session, const RKString& name, DBTransactionI* parent,
                              int flags, RKErrorID* errorOut);
  // Takes over the reference Begin handed out (null: none): it is given back when the pointer goes.
  static RKSmartPtr<DBTransaction> Adopt(DBTransaction* trn) {
    RKSmartPtr<DBTransaction> held;
    held.Attach(trn);
    return held;
  }
  // Begins a child of this transaction.
  DBTransaction* StartTransaction(RKErrorID* errorOut, const RKString& name, int flags, DBSessionI* session = nullptr);

  // Counted. Begin hands its caller one reference, which the caller gives back with Release (or a
  // smart pointer that attaches it) once it no longer reads the transaction; an open transaction
  // holds one of its own, given back when it ends; a child holds one on its parent, an iterator on
  // its transaction, an old view counts on the transaction it views. The last Release frees an
  // ended transaction (its state went when it ended). A version (the root) belongs to its database
  // and counts nothing. One whose references are not all given back when its database closes is
  // set aside, never to be used again, and freed when its last holder lets go.
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  int GetIUID() const override { return DBTransactionI::IUID; }
  bool IsKindOf(int iuid) const override { return iuid == DBTransactionI::IUID || iuid == RKObjectI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override {
    return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
  }

  DBLObj* Add(MTClassI* cls) override { return DBLObj::Add(this, cls); }
  DBLObj* GetPFromID(std::uint32_t id, bool aliveOnly = true) override;
  DBLObj* FindInPrimary(MTClassI* cls, const std::vector<DBValue>& key) override;
  int GetIndexCount(const DBLObj* owner, MTIndexI* index) override;
  // Deletes the owner's entries from last to first; returns how many were deleted.
  int DeleteAll(DBLObj* owner, MTIndexI* index) override;
  MTMetaI* GetMetaIP() const override;
  MTMeta* GetMetaP() const;
  RKString GetUserNameW() const override;
  // Marks the transaction as used by the calling thread from now on (see GetFast).
  void SetThreadID(std::uint64_t id) override;
  DBTransaction* GetTrnOldP() override;
  bool Commit(int flags) override;
  bool Rollback(bool flag = true) override;
  void Delete() override;
  State GetState() const override { return itsState; }
  bool IsParent() const override { return itsIsVersion; }
  DBTransaction* GetVersionTrnP() override;
  DBTransaction* GetParentP() const override { return itsParentP; }
  DBDatabase* GetDatabaseP() const override { return itsDbP; }
  const RKString& GetName() const override { return itsName; }
  int GetFlags() const override { return itsFlags; }
  void FireTriggers() override;
  bool HasErrors() const override;
  bool HasApplErrors() const override;
  bool HasFatalErrors() const override;
  DBSessionI* GetSessionP() const { return itsSessionP; }

  // The live signals of a version (empty for other transactions), each holding one reference, in
  // no particular order; signalByID finds them by identifier. Both guarded by signalCS (see
  // Signals.h).
  std::vector<DBSignal*> signalPV;
  std::unordered_map<std::uint32_t, DBSignal*> signalByID;
  std::recursive_mutex signalCS;

  // True for the read-only view returned by GetTrnOldP.
  bool IsOldView() const { return itsViewOfP != nullptr; }
  DBTransaction* GetViewOfP() const { return itsViewOfP; }

  // Temporaries: names may repeat; FindTmp returns the newest entry's data; DelTmp removes it
  // without calling its release; FindTrnTmp also searches the ancestors.
  void AddTmp(const RKString& name, DBTmpReleaseFn release, void* data);
  void* FindTmp(const RKString& name) const;
  void* FindTrnTmp(const RKString& name) const;
  bool DelTmp(const RKString& name);

  // Errors (every error is kept; de-duplication belongs to the rule layer). The list is indexed by
  // (number, owner) and by owner, so that none of the queries below walks it. A child's commit
  // appends the entries added since its last commit to its parent's list (they concern changes
  // that are the parent's now; not to a version's).
  void AddError(RKSmartPtr<RKErrorI> error, DBLObj* obj);
  std::recursive_mutex& GetErrorMutex() const { return itsErrorMutex; }
  // Copy of the error list (take GetErrorMutex to walk GetErrorsUnlocked).
  std::vector<RKSmartPtr<RKErrorI>> GetErrors() const;
  const std::vector<RKSmartPtr<RKErrorI>>& GetErrorsUnlocked() const { return itsErrors; }
  // An entry of severity E_NORMAL or more owned by the object (warnings do not count).
  bool HasErrors(const DBLObj* obj) const;
  // Whether the list holds an entry (a DBError) of `number` owned by `obj` (null: by no object) of
  // severity `atLeast` or more.
  bool HasEntry(std::int32_t number, const DBLObj* obj, RKErrorI::Severity atLeast) const;

  // Internal state of an open transaction (core use).
  lodestore::TrnState* GetStateP() const { return itsStateP.get(); }
  bool IsWritable() const;
  ~DBTransaction() override;
  // Holds a reference for the length of a call that may end the transaction (the transaction itself
  // counts nothing when it is a version or an old view's).
  struct Hold {
    explicit Hold(DBTransaction* t) : trn(t) { trn->AddRef(); }
    ~Hold() { trn->Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    DBTransaction* trn;
  };

 private:
  friend class DBDatabase;
  friend class lodestore::DatabaseState;
  DBTransaction(DBDatabase* db, DBSessionI* session, const RKString& name, DBTransaction* parent, int flags,
                bool isVersion);
  void End(State state);
  // The open children, newest first, each held.
  std::vector<RKSmartPtr<DBTransaction>> OpenChildren();
  // Rolls back the open children, newest first: their changes are part of this one's, and none of
  // them may outlive it (write into it, or undo what it handed on, after it ended).
  void RollbackChildren();
  // Whether the transaction ended (a trap rolled it back) while a phase of its commit ran.
  bool Ended() const { return itsState == ROLLEDBACK || !itsStateP; }
  bool RunPhases();
  bool DoCommit(int flags);
  void DoRollback();
  void ReleaseTemporaries();
  void PrintErrors() const;
  // Appends to the list and its index (the only way into the list); itsErrorMutex held.
  void AppendErrorUnlocked(const RKSmartPtr<RKErrorI>& error);
  // Appends to the parent's list the entries added since the last hand-over, but for those the
  // parent already holds (the same number and object, at least as severe).
  void HandErrorsToParent();

  DBDatabase* itsDbP;
  DBSessionI* itsSessionP;
  RKString itsName;
  DBTransaction* itsParentP;
  int itsFlags;
  bool itsIsVersion;
  // Read by other threads (a run's transaction deleted while it commits); a few writes per
  // transaction, reads as cheap as a plain field.
  std::atomic<State> itsState{READWRITE};
  std::uint64_t itsThreadId = 0;
  DBTransaction* itsViewOfP = nullptr;            // set on an old view
  std::unique_ptr<DBTransaction> itsOldViewP;     // the view GetTrnOldP hands out
  std::unique_ptr<lodestore::TrnState> itsStateP;  // undo log, change maps, phase queues
  std::atomic<std::uint32_t> itsRefs{1};           // references (see AddRef); unused by versions and old views
  bool itsOpenRef = false;      // the open transaction's own reference is held (given back by End)
  bool itsCountsParent = false;  // holds a reference on its parent (one that is not a version)
  struct Tmp {
    RKString name;
    DBTmpReleaseFn release;
    void* data;
  };
  // Registration order; guarded by itsTmpMutex (worker threads of a run add, find and remove
  // temporaries of the transaction that started them).
  std::vector<Tmp> itsTmps;
  mutable std::mutex itsTmpMutex;
  std::thread::id itsUseThread;  // the thread that uses it (see GetFast), guarded by the data mutex
  std::mutex itsChildMutex;               // children may begin and end on other threads
  std::vector<DBTransaction*> itsChildren;  // open children, guarded by itsChildMutex
  mutable std::recursive_mutex itsErrorMutex;
  std::vector<RKSmartPtr<RKErrorI>> itsErrors;  // guarded by itsErrorMutex
  struct ErrorIndex;
  std::unique_ptr<ErrorIndex> itsErrorIndexP;  // the list's index, made with its first entry; guarded likewise
};

// ---------------------------------------------------------------------------------------------
// Sessions and users (minimal run time)

class LS_API DBSessionI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5440;
  virtual SYSUser* GetUserP() const = 0;
  virtual void Disconnect() = 0;
};

class LS_API SYSUserI : public DBLObjI {};

// The core's user class part: members name, clsGroup (SYSDomain), password (a salted hash),
// isAdmin, lastLogin, currentLogin; sessionPV holds the user's sessions, newest last.
class LS_API SYSUser : public DBLObj {
 public:
  SYSUser();
  ~SYSUser() override;
  static void LCtor(DBLObj* p);
  // The user named `name` in `trn`, or null.
  static SYSUser* Find(DBTransactionI* trn, const RKString& name, bool flag = false);

  std::int32_t clsGroup = 0;
  std::uint32_t currentLogin = 0;
  std::vector<DBSession*> sessionPV;  // guarded by sessionCS
  std::recursive_mutex sessionCS;
};

// ---------------------------------------------------------------------------------------------
// Databases

class LS_API DBDatabaseI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5450;
  enum Flags { IN_SHUTDOWN = 1 };
  virtual const RKString& GetName() const = 0;
  virtual MTMeta* GetMetaP() const = 0;
  virtual DBTransaction* GetRootP() const = 0;
};

class LS_API DBDatabase : public DBDatabaseI {
 public:
  // An empty database of `meta` with its root transaction (the main version). Nothing runs yet:
  // Create() runs the create chain; a persistence layer fills it and runs Load().
  DBDatabase(MTMeta* meta, const RKString& name);
  ~DBDatabase() override;
  DBDatabase(const DBDatabase&) = delete;
  DBDatabase& operator=(const DBDatabase&) = delete;

  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  int GetIUID() const override { return DBDatabaseI::IUID; }
  bool IsKindOf(int iuid) const override { return iuid == DBDatabaseI::IUID || iuid == RKObjectI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override {
    return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
  }

  const RKString& GetName() const override { return itsName; }
  MTMeta* GetMetaP() const override { return itsMetaP; }
  DBTransaction* GetRootP() const override { return trnRootP; }

  // The create, load and save operations with their trap chains.
  void Create();
  void Load();
  void Save();

  // Failures of the create and load chains: a trap that cannot bring the database into a state fit
  // for use adds one line saying why (never a secret). CreateDatabase and LoadDatabase refuse a
  // database that has any.
  void AddChainFailure(const std::string& why);
  std::vector<std::string> GetChainFailures() const;

  // Open transactions (the root first), guarded by the core's data mutex: read them with
  // GetOpenTransactions. trnListMutex is the lock a module holds while it walks the versions and
  // begins and commits children of them; Begin, Commit and Rollback never take it (a module's walk
  // may begin and commit while it holds it).
  std::vector<DBTransaction*> trnListPV;
  std::recursive_mutex trnListMutex;
  // A copy of trnListPV.
  std::vector<DBTransaction*> GetOpenTransactions() const;
  DBTransaction* trnRootP = nullptr;  // the main version
  int flags = 0;                      // DBDatabaseI::Flags

  // Commits that changed what a save writes (an object of a stored class added or deleted, a stored
  // member or a relation's entry changed), whoever made them, counted from the database's making;
  // and the count its file holds, which the load and each save note (see Persist.h). Work is unsaved
  // while the two differ.
  std::uint64_t GetStoredChanges() const { return itsStoredChanges.load(std::memory_order_acquire); }
  std::uint64_t GetSavedChanges() const { return itsSavedChanges.load(std::memory_order_acquire); }
  bool HasUnsavedChanges() const { return GetStoredChanges() != GetSavedChanges(); }
  void NoteSavedChanges(std::uint64_t count) { itsSavedChanges.store(count, std::memory_order_release); }

  SYSUser* FindUser(const RKString& name);
  // A session of `user` (its password, or the configured scheduler password; see Users.h), or null.
  DBSessionI* CreateSession(const RKString& user, const RKString& password);

  // Persistence hooks. Committed objects of the root, by class, in id order (classes in
  // registration order; transient classes skipped). The visitor gets each object; read stored
  // members with GetFast(root, member) over MTClass::GetAllMembers filtered by IsStored.
  void ForEachCommittedObject(const std::function<void(DBLObj*)>& visit) const;
  // Creates an object of `cls` with id `id` in the root while loading: no traps, no undo, defaults
  // applied; members are then written with LoadSet. Null when the id is in use or beyond the last id
  // (0xfffffffe), or the class abstract.
  DBLObj* CreateLoadedObject(MTClass* cls, std::uint32_t id);
  // Writes a stored member of a loaded object (no traps, no undo; indexes follow).
  void LoadSet(DBLObj* obj, MTMember* member, const void* value);
  std::uint32_t GetNextID() const;
  void SetNextID(std::uint32_t next);

  // The signal thread (Signals.h): started after the create or load (and the restore of the
  // archived signals), stopped and joined before a shutdown save and before the database closes (a
  // stop waits for the evaluations under way).
  // Starting a running thread or stopping a stopped one does nothing.
  void StartSignalThread();
  void StopSignalThread();
  bool IsSignalThreadRunning() const;
  // Tests: runs, at the clock's current time (RKClock, fixed or not), every evaluation due then,
  // and returns how many ran. With the signal thread running, the thread makes the pass and the
  // call returns once no evaluation is under way any more; else the caller's thread makes it.
  std::size_t RunDueSignals();
  // Tests: a version other than the main one, begun as a child of the root and named `name` (the
  // server makes none). Transactions begun in it work on the same objects as the root's; it stays
  // open until the database closes.
  DBTransaction* BeginTestVersion(const RKString& name);

  // Core use.
  lodestore::DatabaseState* GetStateP() const { return itsStateP.get(); }
  lodestore::SignalHub* GetSignalHubP() const { return itsSignalsP.get(); }
  std::recursive_mutex& GetCommitMutex() { return itsCommitMutex; }
  // A commit into a version changed what a save writes (under the commit mutex).
  void NoteStoredChange() { itsStoredChanges.fetch_add(1, std::memory_order_acq_rel); }

 private:
  void RunChain(DBDatabase_MTMethod::Op op);
  MTMeta* itsMetaP;
  RKString itsName;
  std::recursive_mutex itsCommitMutex;  // serialises commits (a trap's commit of a child nests)
  mutable std::mutex itsFailureMutex;   // guards itsChainFailures
  std::vector<std::string> itsChainFailures;
  std::unique_ptr<lodestore::DatabaseState> itsStateP;
  std::unique_ptr<lodestore::SignalHub> itsSignalsP;  // live signals' schedule and the signal thread
  std::atomic<std::uint64_t> itsStoredChanges{0};
  std::atomic<std::uint64_t> itsSavedChanges{0};
};

// ---------------------------------------------------------------------------------------------
// Indexes

class LS_API DBIndex {
 public:
  // The owner's entry whose key equals k1..k3 (each a pointer to a key part's value, null = not
  // given), or null. Null owner: a global index. For an owner's index whose key parts hold its own
  // link (the owner in every entry), the values apply to the parts after the link; the same holds
  // for the keyed searches of an iterator over an owner's index.
  static DBLObj* Find(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index, const void* k1,
                      const void* k2 = nullptr, const void* k3 = nullptr);
  // Inserts or removes `obj` in the owner's index; the other side of the relation follows and index
  // traps run. False when refused.
  static bool InsertRemove(DBTransactionI* trn, DBLObj* owner, MTIndexI* index, DBLObj* obj, bool insert);
  static int Count(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index);
  // The owner's entries in index order (computed indexes filled).
  static void GetEntries(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index, DBVector& out);
};

// ---------------------------------------------------------------------------------------------
// Iterators

// A condition on one member: equality with a value.
class LS_API DBCondition {
 public:
  DBCondition(MTMemberI* member, DBTransactionI* trn, MTClassI* cls = nullptr);
  DBCondition& operator==(const DBLObj* obj);
  DBCondition& operator==(const DBLObjI* obj);
  DBCondition& operator==(const RKDateTime& date);
  DBCondition& operator==(int value);
  DBCondition& operator==(const RKString& text);
  bool Matches(DBTransactionI* trn, const DBLObj* obj) const;

 private:
  MTMember* itsMemberP;
  MTClass* itsClassP;
  enum { NONE, OBJ, DATE, INT, TEXT } itsKind = NONE;
  const DBLObj* itsObj = nullptr;
  RKDateTime itsDate;
  int itsInt = 0;
  RKString itsText;
};

class LS_API DBIteratorI : public RKObjectI {
 public:
  static constexpr int IUID = 0x4d5460;
  enum Direction { FORWARD = 0, REVERSE = 1 };
  enum From { ABSOL = 0, RELAT = 1 };

  // A counted iterator of the core (the argument is a kind tag, 384 for the standard one).
  static RKSmartPtr<DBIteratorI> CreateInstance(int kind);

  virtual bool AddFilter(const DBCondition& cond) = 0;
  virtual bool AddSortCriteria(MTMemberI* member, Direction dir) = 0;
  virtual bool SetDistinct(const RKSmartPtrVector<MTMemberI>& members, bool distinct) = 0;
  virtual void ClearModifiers() = 0;
  virtual bool Construct(DBTransactionI* trn, const DBLObjI* owner, MTClassI* cls, const char16_t* name,
                         MTClassI* filterClass) = 0;
  virtual bool Construct(DBTransactionI* trn, const DBLObjI* owner, MTIndexI* index, MTClassI* filterClass) = 0;
  virtual bool Construct(DBTransactionI* trn, MTClassI* cls) = 0;
  virtual RKSmartPtr<MTClassI> GetDstClass() = 0;
  virtual void SetCurrentPlaceHolder(DBLObjI*& slot) = 0;
  virtual int GetPosFirst() = 0;
  virtual int GetPosLast() = 0;
  virtual int GetPosCurrent() = 0;
  virtual int GetSize() = 0;
  virtual bool IsAtFirst() = 0;
  virtual bool IsAtLast() = 0;
  virtual bool GotoNext() = 0;
  virtual bool GotoPrevious() = 0;
  virtual void GotoFirst() = 0;
  virtual void GotoLast() = 0;
  virtual bool Find(int& pos, const DBLObjI* obj) = 0;
  virtual bool Find(int& pos, Direction dir, const DBValue& k1, const DBValue& k2, const DBValue& k3) = 0;
  virtual bool Find(int& pos, Direction dir, const DBValue& k1, const DBValue& k2) = 0;
  virtual bool Find(int& pos, Direction dir, const DBValue& k1) = 0;
  virtual bool FindEx(int& pos, const DBValueGeneric& key, Direction dir) = 0;
  virtual DBLObjI* FindNextObj(DBTransactionI* trn, const DBCondition& cond) = 0;
  virtual bool Goto(int pos, Direction dir, From from) = 0;
  virtual int Fetch(int count, DBLObjI** objects, Direction dir) = 0;
  virtual bool FetchNext() = 0;
  virtual bool FetchPrevious(DBLObjI*& obj) = 0;
  virtual bool FetchCurrent(DBLObjI*& obj) = 0;
  virtual bool PreviousFetch() = 0;
  virtual bool NextFetch(DBLObjI*& obj) = 0;
};

// The core iterator: a snapshot of the set as it was at construction and a cursor between its elements. The cursor
// position p lies before element p (0 = before the first, size = after the last). Over a stored
// index or a class the snapshot is a version of the index (of the class's objects in id order) that
// shares its nodes with the live one (made in O(1), or for an old view in proportion to what its
// transaction changed in that set; positioned by key or object in O(log n)); over a computed index
// or a sort it is a list of the elements.
// Filters over a version are evaluated lazily: the cursor then moves over the version's entries
// (the source), and positions among the entries that pass are counted when asked for.
class LS_API DBIteratorBase : public DBIteratorI {
 public:
  DBIteratorBase();
  ~DBIteratorBase() override;

  std::uint32_t AddRef() override { return itsCounter.Increment(); }
  std::uint32_t Release() override;
  int GetIUID() const override { return DBIteratorI::IUID; }
  bool IsKindOf(int iuid) const override { return iuid == DBIteratorI::IUID || iuid == RKObjectI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int iuid) override {
    return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
  }

  bool AddFilter(const DBCondition& cond) override;
  // A member or a chain such as "forecastP.dueDate" is given through AddSortCriteria(chain, dir).
  bool AddSortCriteria(MTMemberI* member, Direction dir) override;
  bool AddSortCriteria(const RKString& chain, Direction dir);
  bool SetDistinct(const RKSmartPtrVector<MTMemberI>& members, bool distinct) override;
  void ClearModifiers() override;
  // By a collection name of `cls` (its index of that name for `owner`).
  bool Construct(DBTransactionI* trn, const DBLObjI* owner, MTClassI* cls, const char16_t* name,
                 MTClassI* filterClass) override;
  bool Construct(DBTransactionI* trn, const DBLObjI* owner, MTIndexI* index, MTClassI* filterClass) override;
  // Every object of `cls` (and its subclasses), in id order.
  bool Construct(DBTransactionI* trn, MTClassI* cls) override;
  RKSmartPtr<MTClassI> GetDstClass() override;
  void SetCurrentPlaceHolder(DBLObjI*& slot) override { itsSlotI = &slot; }
  int GetPosFirst() override { return 0; }
  int GetPosLast() override { return Count() - 1; }
  int GetPosCurrent() override { return itsCurrent < 0 ? -1 : RankOf(itsCurrent); }
  int GetSize() override { return Count(); }
  bool IsAtFirst() override { return PrevPassing(itsPos) < 0; }
  bool IsAtLast() override { return NextPassing(itsPos) >= itsSize; }
  bool GotoNext() override;
  bool GotoPrevious() override;
  void GotoFirst() override;
  void GotoLast() override;
  bool Find(int& pos, const DBLObjI* obj) override;
  bool Find(int& pos, Direction dir, const DBValue& k1, const DBValue& k2, const DBValue& k3) override;
  bool Find(int& pos, Direction dir, const DBValue& k1, const DBValue& k2) override;
  bool Find(int& pos, Direction dir, const DBValue& k1) override;
  bool FindEx(int& pos, const DBValueGeneric& key, Direction dir) override;
  DBLObjI* FindNextObj(DBTransactionI* trn, const DBCondition& cond) override;
  // Puts the cursor before `pos` (ABSOL) or moves it by `pos` (RELAT); Goto(0, REVERSE, ABSOL) puts
  // it after the last element.
  bool Goto(int pos, Direction dir, From from) override;
  int Fetch(int count, DBLObjI** objects, Direction dir) override;
  bool FetchNext() override {
    const int at = itsFiltered ? NextPassing(itsPos) : itsPos;
    if (at < itsSize) {
      itsCurrent = at;
      itsPos = at + 1;
      SetCurrent(ObjAt(at));
      return true;
    }
    itsPos = itsSize;
    itsCurrent = -1;
    SetCurrent(nullptr);
    return false;
  }
  bool FetchPrevious(DBLObjI*& obj) override;
  bool FetchCurrent(DBLObjI*& obj) override;
  bool PreviousFetch() override;
  bool NextFetch(DBLObjI*& obj) override;

  // Positions on the first element whose key is not below k1..k3 (index order) and returns the
  // element with exactly that key, or null.
  DBLObj* Goto(const void* k1, const void* k2 = nullptr, const void* k3 = nullptr);
  // The elements as a list (made from the version on the first call).
  const DBVector* GetVP() const;
  DBLObj* GetCurrentP() const { return itsCurrent >= 0 ? ObjAt(itsCurrent) : nullptr; }

 protected:
  void SetCurrent(DBLObj* obj) {
    if (itsSlotP) *itsSlotP = obj;
    if (itsSlotI) *itsSlotI = obj;
  }
  void Rebuild();
  // Positions below are the source's (the version's entries or the list's elements).
  int Count() { return itsFiltered ? FilteredCount() : itsSize; }
  // A walked version is read a leaf at a time: the objects of the last leaf read are kept.
  DBLObj* ObjAt(int pos) const {
    if (pos >= itsRunStart && pos < itsRunEnd) return itsRunP[pos - itsRunStart];
    return itsWalk ? WalkAt(pos) : itsSnap[static_cast<std::size_t>(pos)];
  }
  DBLObj* WalkAt(int pos) const;
  // Whether the entry at `pos` passes the filters (evaluated once).
  bool Passes(int pos);
  // The first entry at or after `from` that passes (itsSize: none), the last one before `before`
  // (-1: none), the number that pass before `pos`, and the position of the k-th that passes
  // (itsSize when there are k; -1 when fewer).
  int NextPassing(int from) { return itsFiltered ? NextPassingSlow(from) : from; }
  int PrevPassing(int before) { return itsFiltered ? PrevPassingSlow(before) : before - 1; }
  int RankOf(int pos);
  int Select(int k);
  int NextPassingSlow(int from);
  int PrevPassingSlow(int before);
  int FilteredCount();
  bool Keep(const DBLObj* obj) const;
  // The lower bound of the key values (the source position of the first passing entry not below
  // them); true when that entry has exactly that key.
  bool FindKeySource(const void* const* given, int count, int& at);
  DBLObj** itsSlotP = nullptr;   // the caller's current-object slot
  DBLObjI** itsSlotI = nullptr;  // slot given by SetCurrentPlaceHolder

 private:
  struct Sort {
    std::vector<MTMember*> chain;
    Direction dir;
  };
  // Takes a reference on `trn` (null: none) and gives back the one held.
  void HoldTrn(DBTransaction* trn);
  RKSafeCounter itsCounter;
  DBTransaction* itsTrnP = nullptr;  // held (see DBTransaction::AddRef)
  const DBLObj* itsOwnerP = nullptr;
  MTIndex* itsIndexP = nullptr;      // null for a class extent
  MTClass* itsClassP = nullptr;      // class of a class extent
  MTClass* itsFilterClassP = nullptr;
  std::vector<DBCondition> itsFilters;
  std::vector<Sort> itsSorts;
  mutable DBVector itsSnap;   // the elements, when not walked from a version (else GetVP's list)
  struct Walk;
  std::unique_ptr<Walk> itsWalk;  // the version of the index walked, with the filters' results
  mutable DBLObj* const* itsRunP = nullptr;  // the objects of positions [itsRunStart, itsRunEnd)
  mutable int itsRunStart = 0;
  mutable int itsRunEnd = 0;
  int itsSize = 0;      // entries of the source
  int itsPos = 0;       // cursor: before the first passing entry at or after itsPos
  int itsCurrent = -1;  // source position of the current element, -1 none
  bool itsFiltered = false;  // filters are evaluated as the walk goes (over a version only)
  bool itsBound = false;
};

// Iterator over an owner's index (null owner: the index's global contents / the class extent),
// writing each delivered object into *current.
class LS_API DBIterator : public DBIteratorBase {
 public:
  DBIterator(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index, DBLObj** current);
  // Every object of `cls` and its subclasses, in id order.
  DBIterator(DBTransactionI* trn, MTClassI* cls, DBLObj** current);
  template <class T>
  DBIterator(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index, T** current)
      : DBIterator(trn, owner, index, reinterpret_cast<DBLObj**>(current)) {}
  ~DBIterator() override;
};

// The common case inline: a stored member of the object's class (or an ancestor) read in a
// transaction that is neither an old view nor a version (a version reads what open trees hold as
// last committed, see GetFastSlow).
inline const void* DBLObj::GetFast(DBTransactionI* trn, MTMemberI* member) const {
  const MTMember* m = static_cast<const MTMember*>(member);
  const DBTransaction* t = static_cast<const DBTransaction*>(trn);
  if (m && m->slotOffset >= 0 && !(t && (t->IsOldView() || t->IsParent())) &&
      lodestore::g_sharedDatabases.load(std::memory_order_acquire) == 0) {
    const MTClass* owner = m->GetClassP();
    const MTClass* cls = GetClassP();
    for (const MTClass* c = cls; c; c = c->GetParentP())
      if (c == owner) return reinterpret_cast<const unsigned char*>(this) + cls->slotBase + m->slotOffset;
    return nullptr;
  }
  return GetFastSlow(trn, member);
}
