#pragma once
// Internals of the database core: value slots, run-time tables of the schema, index storage and
// database state. The state of an open transaction is in TrnState.h.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"

// The path every add, set and keyed lookup takes: its functions are laid out together, so that the
// code a run of writes goes through stays in the instruction cache.
#define LS_HOT [[gnu::hot]]

namespace lodestore {

// ---------------------------------------------------------------------------------------------
// Object states

enum ObjState : std::uint32_t {
  OBJ_LIVE = 1,     // in the database (passed its add chain)
  OBJ_DELETED = 2,  // deleted (in an open transaction or committed)
  OBJ_DEAD = 4,     // refused add or rolled-back add: never visible again
  OBJ_GONE = 8,     // a deleted object whose index entries are removed
};

// An object's state bits, kept by its slab.
inline std::uint32_t StateOf(const DBLObj* o) { return DBSlab::Of(o)->StateOf(o); }
inline bool IsLiveState(std::uint32_t state) { return (state & (OBJ_LIVE | OBJ_DELETED | OBJ_DEAD)) == OBJ_LIVE; }
inline bool IsAlive(const DBLObj* o) { return IsLiveState(StateOf(o)); }

// ---------------------------------------------------------------------------------------------
// Value slots: each stored member lives in a slot of its C++ type (see MTType).

inline std::size_t SlotSize(int kind) {
  switch (kind) {
    case DBValue::BOOL: return 1;
    case DBValue::INT:
    case DBValue::UINT:
    case DBValue::LONG:
    case DBValue::ULONG:
    case DBValue::DBDURATION: return 4;
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE: return sizeof(RKDouble);
    case DBValue::DBDATETIME: return sizeof(RKDateTime);
    case DBValue::STRINGI: return sizeof(RKString);
    case DBValue::OBJECTP: return sizeof(DBLObj*);
    case DBValue::BLOB: return sizeof(RKBlob);
    default: return 0;
  }
}
std::size_t SlotAlign(int kind);
void SlotConstruct(int kind, void* slot);
void SlotDestroy(int kind, void* slot);
void SlotCopy(int kind, void* dst, const void* src);
// Exact equality, which decides whether a set queues a message: bits for numbers and dates, code units for text, identity for links.
bool SlotEqual(int kind, const void* a, const void* b);
// Whether a DBValue of kind `valueKind` can be stored in a slot of kind `slotKind`.
bool KindsCompatible(int slotKind, int valueKind);
// Total order used by indexes (texts under `mask`; links by target id).
int SlotCompare(int kind, int mask, const void* a, const void* b);

// The slot kind of a stored member (cached once its class is laid out).
inline int KindOf(const MTMember* m) { return m->slotKind >= 0 ? m->slotKind : m->GetValueKind(); }

// The checks Set makes of a value of member `m` (slot kind `kind`) before it stores it; the load
// makes the same. SUCCESS, or the error of the first check that fails.
RKErrorID CheckMemberValue(const MTMember* m, int kind, const void* value);

// A value with its own storage (old values of the undo log and of phase messages).
class ValueBox {
 public:
  ValueBox() = default;
  ValueBox(int kind, const void* src) { Set(kind, src); }
  ValueBox(const ValueBox& o) {
    if (o.itsKind) Set(o.itsKind, o.Ptr());
  }
  ValueBox(ValueBox&& o) noexcept {
    if (!o.itsKind) return;
    itsKind = o.itsKind;
    if (itsKind == DBValue::STRINGI) new (itsBuf) RKString(std::move(*static_cast<RKString*>(o.Ptr())));
    else if (itsKind == DBValue::BLOB) new (itsBuf) RKBlob(std::move(*static_cast<RKBlob*>(o.Ptr())));
    else std::memcpy(itsBuf, o.itsBuf, sizeof itsBuf);
  }
  ValueBox& operator=(const ValueBox& o) {
    if (this != &o) {
      Clear();
      if (o.itsKind) Set(o.itsKind, o.Ptr());
    }
    return *this;
  }
  ~ValueBox() { Clear(); }
  void Set(int kind, const void* src) {
    Clear();
    itsKind = kind;
    SlotConstruct(kind, itsBuf);
    SlotCopy(kind, itsBuf, src);
  }
  void Clear() {
    if (itsKind) SlotDestroy(itsKind, itsBuf);
    itsKind = 0;
  }
  int Kind() const { return itsKind; }
  void* Ptr() { return itsBuf; }
  const void* Ptr() const { return itsBuf; }

 private:
  // The largest slot values are a text and a blob; the others are at most 8 bytes.
  static constexpr std::size_t kBufSize = sizeof(RKString) > sizeof(RKBlob) ? sizeof(RKString) : sizeof(RKBlob);
  static_assert(alignof(RKString) <= 8 && alignof(RKBlob) <= 8 && sizeof(RKDouble) <= kBufSize &&
                sizeof(RKDateTime) <= kBufSize);

  int itsKind = 0;
  alignas(8) unsigned char itsBuf[kBufSize];  // the value, of kind itsKind (none when 0)
};

// Storage a reused transaction state keeps per container: what an ordinary transaction needs. A large
// transaction's storage beyond it is given back when the state is reused.
constexpr std::size_t kKeptBytes = std::size_t(256) << 10;

// ---------------------------------------------------------------------------------------------
// A small open-addressing hash map for hot paths (keys hashed by the caller's functor).

template <class K, class V, class Hash>
class FlatMap {
 public:
  V* Find(const K& k) {
    if (itsCount == 0) return nullptr;
    std::size_t mask = itsSlots.size() - 1;
    for (std::size_t i = Hash()(k) & mask;; i = (i + 1) & mask) {
      Slot& s = itsSlots[i];
      if (s.stamp != itsStamp) return nullptr;
      if (s.key == k) return &s.value;
    }
  }
  const V* Find(const K& k) const { return const_cast<FlatMap*>(this)->Find(k); }
  // Inserts when absent; returns the value and whether it was inserted.
  std::pair<V*, bool> Insert(const K& k, const V& v) {
    if ((itsCount + 1) * 4 > itsSlots.size() * 3) Grow();
    std::size_t mask = itsSlots.size() - 1;
    for (std::size_t i = Hash()(k) & mask;; i = (i + 1) & mask) {
      Slot& s = itsSlots[i];
      if (s.stamp != itsStamp) {
        s.stamp = itsStamp;
        s.key = k;
        s.value = v;
        ++itsCount;
        return {&s.value, true};
      }
      if (s.key == k) return {&s.value, false};
    }
  }
  std::size_t Size() const { return itsCount; }
  void swap(FlatMap& o) noexcept {
    itsSlots.swap(o.itsSlots);
    std::swap(itsCount, o.itsCount);
    std::swap(itsStamp, o.itsStamp);
  }
  // Makes room for `count` entries: inserting up to them then allocates nothing, and so cannot throw.
  void Reserve(std::size_t count) {
    while (count * 4 > itsSlots.size() * 3) Grow();
  }
  void Clear() {
    std::vector<Slot>().swap(itsSlots);
    itsCount = 0;
    itsStamp = 1;
  }
  // Empties the map at once, keeping all its storage (for a map emptied again and again while one
  // transaction runs): the slots of the entries before are told apart by their stamp.
  void ClearKeepingStorage() {
    if (itsCount == 0) return;
    itsCount = 0;
    if (++itsStamp == 0) {  // the stamps wrapped: no slot may keep one that looks current
      std::fill(itsSlots.begin(), itsSlots.end(), Slot());
      itsStamp = 1;
    }
  }
  // Empties the map, keeping its storage unless it grew beyond an ordinary transaction's needs.
  void Reset() {
    if (itsSlots.size() * sizeof(Slot) > kKeptBytes) Clear();
    else ClearKeepingStorage();
  }
  template <class F>
  void ForEach(F f) const {
    for (const Slot& s : itsSlots)
      if (s.stamp == itsStamp) f(s.key, s.value);
  }

 private:
  struct Slot {
    K key{};
    V value{};
    std::uint32_t stamp = 0;  // the slot holds an entry when it equals the map's
  };
  void Grow() {
    std::vector<Slot> old(itsSlots.empty() ? 64 : itsSlots.size() * 2);  // a failure leaves the map as it was
    old.swap(itsSlots);
    const std::uint32_t stamp = itsStamp;
    itsCount = 0;
    itsStamp = 1;
    for (Slot& s : old)
      if (s.stamp == stamp) Insert(s.key, s.value);
  }
  std::vector<Slot> itsSlots;
  std::size_t itsCount = 0;
  std::uint32_t itsStamp = 1;  // of the slots that hold entries (never 0, the stamp of a new slot)
};

struct PtrHash {
  std::size_t operator()(const void* p) const {
    std::uint64_t x = reinterpret_cast<std::uintptr_t>(p);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
  }
};
struct ObjMember {
  const DBLObj* obj = nullptr;
  int seq = -1;
  bool operator==(const ObjMember& o) const { return obj == o.obj && seq == o.seq; }
};
struct ObjMemberHash {
  std::size_t operator()(const ObjMember& k) const {
    return PtrHash()(reinterpret_cast<const char*>(k.obj) + static_cast<std::size_t>(k.seq) * 0x9E3779B1u);
  }
};

// Copies of the values GetFast hands out while transactions are open on several threads: a copy is
// never changed once handed out (a newer value of the member gets a copy of its own), so a reader
// keeps reading it while a sibling writes the slot, until the cache is cleared. A transaction's is
// used under the database's dataMutex; a thread's reads through versions have one of their own
// (see VersionReadCache).
class ReadCache {
 public:
  const void* Copy(const DBLObj* obj, const MTMember* m, int kind, const void* value);
  void Clear() {
    itsLatest.Reset();
    itsBoxes.clear();
  }

 private:
  FlatMap<ObjMember, std::uint32_t, ObjMemberHash> itsLatest;  // the newest copy of each member
  std::deque<ValueBox> itsBoxes;                                // never moved
};

// The copies GetFast hands out for reads without a transaction state of their own (through a
// version, the root, or without transaction), by the reading thread: a version never ends, so a
// copy stays as it is until the thread that read it begins its next top-level transaction (or
// ends). Only that thread uses its cache.
ReadCache& VersionReadCache();
// The database of the transactions `held` closes: what their holders still hold of them (all ended
// by then) is set aside, no longer the database's, reachable until the last holder lets go of it
// (one never given back stays so: nothing may use it any more).
void SetAside(const std::vector<DBTransaction*>& held);
// The thread begins a top-level transaction: the copies it was handed through versions go.
void ForgetVersionReads();

// ---------------------------------------------------------------------------------------------
// Index storage: an ordered set of objects, kept as a counted B+-tree whose nodes are shared
// between the live set and the read-only versions iterators hold (copy on write).
//
// Decision (iterators): an iterator takes a version of the set at construction (SetView): the
// tree's root, whose reference count keeps every node of that moment alive. A change of the live
// set copies the nodes on its path that a version still shares (at most one node per level), so
// a version costs nothing until the set changes, and then only the nodes that changed. A version
// is exactly the set as it was: objects deleted later are still in it, objects added later are
// not, positions never move. Inner nodes count the entries below each child, so a position is
// found and computed in O(log n), and a walk reads each leaf once.
//
// Fill: a full leaf first passes entries to a neighbour with room (half of that room); when its
// neighbours are full too, the two full nodes become three. Nodes at the ends of the set split
// where the insertion falls, so that loads in key order (ascending or descending) leave full nodes
// behind them. Every change moves a bounded number of entries (at most two nodes' worth) and
// copies a neighbour a version shares before it changes, like the nodes on the path.
//
// An old view (the parent's state, GetTrnOldP) walks and searches a version too: the live set's,
// from which the entries the transaction touched or added leave and those it removed come back,
// placed by the keys the view sees (KeyedSet::VersionFor). It costs O(t log n) for t entries the
// transaction changed in that set, shares the rest with the live set, orders and searches by the
// view's keys (SetView::itsView), and is kept by the transaction until that index changes again.
// What an open child of the transaction changes shows through, as in the view's member values.
//
// A class's objects (an iterator over a class and its subclasses, in id order) are a set of the
// same kind, ordered by id alone and kept from the objects' states (DatabaseState::classSets): a
// class iterator holds a version of it like an index iterator, and an old view's version leaves out
// what its transaction added and brings back what it deleted (O(t log n) for its t objects).
//
// Key comparison: each entry's key has an image (KeyImage), bytes whose order is the index
// order. Inner nodes keep the whole image of each child's last entry; leaves keep the bytes all
// their entries share once and, per entry, the next four bytes (its window) beside the 32-bit
// object reference: 8 bytes an entry. Most comparisons end on these bytes without reading the
// object; codes that share long leading parts are told apart by the bytes after what the leaf's
// entries share.

// The slabs of a database by number (0: none), in a table that never moves: a version's walk on any
// thread resolves references without the data mutex while a writer opens new slabs. Each entry
// also says where its slab's objects start and their size, so that a reference is resolved without
// reading the slab's head. The table is address space reserved once; its pages are touched as
// slabs open.
class SlabTable {
 public:
  static constexpr std::size_t kMax = std::size_t(1) << 20;
  SlabTable();
  ~SlabTable();
  SlabTable(const SlabTable&) = delete;
  SlabTable& operator=(const SlabTable&) = delete;
  std::uint32_t size() const { return itsSize; }  // under the data mutex
  DBSlab* operator[](std::uint32_t n) const {
    return reinterpret_cast<DBSlab*>(reinterpret_cast<std::uintptr_t>(itsEntries[n].objects) & ~(DBSlab::kSize - 1));
  }
  DBLObj* At(std::uint32_t n, std::uint32_t place) const {
    const Entry& e = itsEntries[n];
    return reinterpret_cast<DBLObj*>(e.objects + static_cast<std::size_t>(place) * e.recordSize);
  }
  // Under the data mutex; the slab's head is filled in.
  void push_back(DBSlab* slab);

 private:
  struct Entry {
    unsigned char* objects;
    std::size_t recordSize;
  };
  Entry* itsEntries;
  std::uint32_t itsSize = 1;
};

class IndexRuntime;
class DatabaseState;

// An order-preserving image of an entry's key: bytes (never 0) whose byte order is the index
// order (key parts, then object id). A complete image is followed by an implicit 0, so that an
// image sorts before its longer continuations; an incomplete one stops where a part has no image
// (a computed or descending part, a number kind without one, a text outside the encoded range)
// and decides nothing beyond its bytes.
struct KeyImage {
  static constexpr int kMax = 32;
  std::uint8_t len = 0;
  std::uint8_t keyLen = 0;  // bytes of the key parts (an object's image goes on with its id)
  bool complete = false;
  std::uint8_t bytes[kMax];
  // Byte i: past the end 0 for a complete image, -1 (unknown) for an incomplete one.
  int At(int i) const { return i < len ? bytes[i] : (complete ? 0 : -1); }
  bool Push(std::uint8_t b) {
    if (len == kMax) return false;
    bytes[len++] = b;
    return true;
  }
};

struct TreeNode;
void RetainNode(TreeNode* node);
void ReleaseNode(TreeNode* node);

// A read-only version of a KeyedSet (see above): it reads without the database's mutex.
class SetView {
 public:
  SetView() = default;
  SetView(const SetView& o) : itsRoot(o.itsRoot), itsSize(o.itsSize), itsDs(o.itsDs), itsView(o.itsView) {
    if (itsRoot) RetainNode(itsRoot);
  }
  SetView& operator=(const SetView& o) {
    SetView copy(o);
    std::swap(itsRoot, copy.itsRoot);
    std::swap(itsSize, copy.itsSize);
    std::swap(itsDs, copy.itsDs);
    std::swap(itsView, copy.itsView);
    itsLeaf = nullptr;
    itsParent = nullptr;
    return *this;
  }
  ~SetView() {
    if (itsRoot) ReleaseNode(itsRoot);
  }
  std::size_t Size() const { return itsSize; }
  // The object at `pos` (< Size()). Consecutive positions cost O(1) each: the last leaf read is kept.
  DBLObj* At(std::size_t pos) const;
  // The objects at the positions of [from, to) in the leaf that holds `pos` (from <= pos < to,
  // pos < Size()), in order, into `out` (room for kLeafEntries); their count, and the first one's
  // position in *start.
  static constexpr int kLeafEntries = 64;
  int LeafRun(std::size_t pos, std::size_t from, std::size_t to, DBLObj** out, std::size_t* start) const;
  // Asks for the header and first `entries` entries of the leaf after the last one read, when the
  // walk can step there without a search (a seek that reads past its leaf's end).
  void PrefetchNext(int entries) const;
  // Position of the first entry whose key is not below `keys` (see KeyedSet::FindKey).
  std::size_t LowerBound(const IndexRuntime& rt, const void* const* keys, int count) const;
  // The same position, and the entry there when it has exactly that key (or null).
  DBLObj* Find(const IndexRuntime& rt, const void* const* keys, int count, std::size_t* pos) const;
  // Position of `obj` where its key says; false when it is not there.
  bool PositionOf(const IndexRuntime& rt, const DBLObj* obj, std::size_t* pos) const;
  void AppendTo(std::vector<DBLObj*>& out) const;
  // A version ordered by the keys a transaction reads while other trees hold some of its objects
  // (not an old view's): their keys are the committed values their holders keep until they end, so
  // that a search reads them under the database's mutex. Unlocked for any other version.
  std::unique_lock<std::recursive_mutex> KeysLock() const;

 private:
  friend class KeyedSet;
  // `parent` (null: not known) and `child` place the leaf in its parent.
  void KeepLeaf(const TreeNode* leaf, std::size_t start, const TreeNode* parent, int child) const;
  // Makes the leaf that holds `pos` (< Size()) the one kept.
  void MoveToLeafOf(std::size_t pos) const;
  TreeNode* itsRoot = nullptr;
  std::size_t itsSize = 0;
  const DatabaseState* itsDs = nullptr;
  // The old view whose keys order this version (see KeyedSet::VersionFor); null: the objects' own.
  DBTransaction* itsView = nullptr;
  mutable const TreeNode* itsLeaf = nullptr;  // the leaf last read (At, a search), and its first position
  mutable std::size_t itsLeafStart = 0;
  mutable const TreeNode* itsParent = nullptr;  // the kept leaf's parent (null: not known), and
  mutable int itsChild = 0;                     // the leaf's place in it
  mutable bool itsSearched = false;             // the kept leaf is where a search ended
};

// An ordered set of one index's entries in one database (of one owner for inverse and relation
// indexes). Its operations run under the database's data mutex.
class KeyedSet {
 public:
  explicit KeyedSet(const DatabaseState* ds) : itsDs(ds) {}
  KeyedSet(const KeyedSet&) = delete;
  KeyedSet& operator=(const KeyedSet&) = delete;
  ~KeyedSet();
  // Inserts `obj`; true when an entry next to it has an equal key (a possible duplicate). With
  // `view`, the entries are ordered by the keys that old view sees.
  bool Insert(const IndexRuntime& rt, DBLObj* obj, DBTransaction* view = nullptr);
  bool Remove(const IndexRuntime& rt, DBLObj* obj);
  bool Contains(const IndexRuntime& rt, const DBLObj* obj) const;
  // The first entry whose key is not below `keys` (count parts given), and the entry with exactly
  // that key (or null).
  DBLObj* FindKey(const IndexRuntime& rt, const void* const* keys, int count, std::size_t* lowerPos) const;
  std::size_t Size() const { return itsSize; }
  // Appends the objects in order.
  void AppendTo(std::vector<DBLObj*>& out) const;
  // Neighbours of `obj` in order (null at the ends); false when obj is not present.
  bool Neighbours(const IndexRuntime& rt, const DBLObj* obj, DBLObj** prev, DBLObj** next) const;
  // The set as it is now, unchanged by later changes of this one.
  SetView Snapshot() const;
  // A version of the set as an old view sees it: without the entries of `leave` that are in it now,
  // with those of `back` placed by the keys the view sees. It shares this set's nodes and costs
  // O((leave + back) log n); the other entries' keys must be the same in the view and now.
  SetView VersionFor(const IndexRuntime& rt, DBTransaction* view, const std::vector<const DBLObj*>& leave,
                     const std::vector<DBLObj*>& back) const;
  // Removes the entries whose reference `drop` says yes to (asked once per entry, in order) and
  // returns how many left. One pass over the set, O(size): for removing a large part of it.
  std::size_t RemoveWhere(const IndexRuntime& rt, const std::function<bool(std::uint32_t)>& drop);
  // The entries whose key parts equal those of `obj` (present), in order, into `out`.
  void EqualKeyRun(const IndexRuntime& rt, const DBLObj* obj, std::vector<DBLObj*>& out) const;

 private:
  SetView View() const;
  void RemoveAtPos(const IndexRuntime& rt, std::size_t pos);
  // Sets itsOnly after a change.
  void KeepOnly();
  const DatabaseState* itsDs;  // the database whose objects the references name
  TreeNode* itsRoot = nullptr;
  std::uint32_t itsSize = 0;  // entries are 32-bit references: fewer than 2^32 of them
  // The reference of the one entry of a set of one (0 otherwise). Most owners' sets hold one entry
  // (a step's predecessor, an order's step): AppendTo and Remove read it here, beside the set's
  // root in the owner's cell, with no node to fetch.
  std::uint32_t itsOnly = 0;
};

struct KeyPart {
  MTMember* member;
  int kind;  // slot kind
  int mask;  // collation mask for texts
  bool ascending;
  bool computed;
};

// Run-time data of one index (shared by the databases of the meta model).
class IndexRuntime {
 public:
  enum Kind { EXTENT, INVERSE, RELATION, COMPUTED };
  IndexRuntime(MTIndex* index);
  void Prepare();

  MTIndex* index;
  Kind kind = RELATION;
  std::vector<KeyPart> parts;
  bool unique = false;
  MTClass* elementClass = nullptr;

  // The image of `obj`'s key and id (see KeyImage); with `view`, of the key that old view sees.
  void ImageOf(const DBLObj* obj, KeyImage& out, DBTransaction* view = nullptr) const;
  // The image of the key values of a search (first `count` parts): complete when every value
  // given has one, so that it sorts before every entry with that key.
  void ImageOfKeys(const void* const* keys, int count, KeyImage& out) const;
  // Order of two objects: key parts, then object id.
  int Compare(const DBLObj* a, const DBLObj* b) const;
  // Key parts only.
  int CompareKeys(const DBLObj* a, const DBLObj* b) const;
  // Key parts of `obj` against given key values (first `count` parts; a null value is not compared).
  // With `view` (an old view), the stored parts are read as the view sees them.
  int CompareToKey(const DBLObj* obj, const void* const* keys, int count, DBTransaction* view = nullptr) const;
  // Order of two objects as `view` (an old view) sees their stored key parts: key parts, then id.
  int CompareIn(DBTransaction* view, const DBLObj* a, const DBLObj* b) const;
  // Position of the index's own link member among the key parts (-1: none). Within one owner's
  // entries that part always holds the owner.
  int linkPart = -1;
  static constexpr int kMaxKeyParts = 8;
  // The key values for a search of one owner's entries: the `count` values given apply to the key
  // parts after the link part (with a link part that is not the first: to the parts other than the
  // link part; to all parts when as many values are given as there are parts). Writes the values by
  // part into `out` (kMaxKeyParts entries) and returns how many parts they cover.
  int OwnerKeys(const void* const* given, int count, const void** out) const;
  bool HasKeyMember(const MTMember* m) const;
  bool HasComputedPart() const;
  // Unique indexes: the classes whose primary collection extends the index's collection with parts
  // of its own (the forecast adds its due date to the order's key; a subclass that keeps that
  // primary adds the same parts). Objects whose classes add the same parts hold the same key only
  // when those parts are equal too; an object whose class adds parts never holds the key of an
  // object whose class adds none or others (the other lacks them); objects of classes that add
  // nothing compare on the index's parts alone. The order of the entries does not use them.
  struct Extension {
    const MTClass* cls;
    std::vector<KeyPart> parts;
    std::size_t shape = 0;  // the first extension that adds the same parts (classes sharing a key shape)
  };
  std::vector<Extension> extensions;
  // The parts `cls` adds to the index's key, or null; classes that add the same parts get the same
  // pointer.
  const std::vector<KeyPart>* ExtensionOf(const MTClass* cls) const;
  // Whether two objects hold the same key of the index (see Extension).
  bool SameKey(const DBLObj* a, const DBLObj* b) const;
  // Order of the key parts of `x` as `view` reads them (see ReadSlot) against those `obj` holds now;
  // and whether the two hold the same key, the parts their classes add included.
  int CompareSeen(DBTransaction* view, const DBLObj* x, const DBLObj* obj) const;
  bool SameKeySeen(DBTransaction* view, const DBLObj* x, const DBLObj* obj) const;
  // The key `obj` holds, with the parts its class adds: "member=value, ..." (a link as its target's
  // primary string, the object's class by name).
  RKString KeyText(const DBLObj* obj) const;
  // Reports the duplicate keys among `run`, objects with equal key parts (see Extension): each object
  // that holds the key of an object with a lower id, once, with one such object, as (lower id,
  // higher id); O(n log n). Reorders `run`.
  void DuplicatesIn(std::vector<DBLObj*>& run, const std::function<void(DBLObj*, DBLObj*)>& report) const;
};

// A value per object of one database (`T` trivially copyable, all bits zero: none), found by the
// object's slab (by number) and place without hashing: a lookup costs the same however many objects
// have one, and neighbouring objects' cells share cache lines. A slab's cells are made, zeroed, when
// one of its objects first needs one (sizeof(T) bytes an object of such slabs).
template <class T>
class SlabCells {
 public:
  // The cell of `obj`; null when its slab has none.
  T* Find(const DBLObj* obj) {
    const DBSlab* slab = DBSlab::Of(obj);
    if (slab->number >= itsCells.size() || !itsCells[slab->number].cells) return nullptr;
    return &itsCells[slab->number].cells[slab->PlaceOf(obj)];
  }
  // The cell of `obj`, made when its slab has none. Cells never move.
  T& Make(const DBLObj* obj) {
    const DBSlab* slab = DBSlab::Of(obj);
    if (itsCells.size() <= slab->number) itsCells.resize(slab->number + 1);
    Slab& s = itsCells[slab->number];
    if (!s.cells) {
      s.cells.reset(static_cast<T*>(std::calloc(slab->capacity, sizeof(T))));
      if (!s.cells) throw std::bad_alloc();
      s.count = slab->capacity;
    }
    return s.cells[slab->PlaceOf(obj)];
  }
  // Calls f(cell) for every cell made (those of objects without a value included).
  template <class F>
  void ForEach(F f) {
    for (Slab& s : itsCells)
      for (std::size_t i = 0; i < s.count; ++i) f(s.cells[i]);
  }

 private:
  static_assert(std::is_trivially_copyable_v<T>);
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  struct Slab {
    std::unique_ptr<T[], Free> cells;
    std::size_t count = 0;
  };
  std::vector<Slab> itsCells;  // by slab number
};

// The storage of one index in one database.
struct IndexStore {
  explicit IndexStore(const DatabaseState* ds) : global(ds), ds(ds) {}
  IndexStore(const IndexStore&) = delete;
  IndexStore& operator=(const IndexStore&) = delete;
  ~IndexStore();
  KeyedSet global;
  const DatabaseState* ds;  // the database: the owners' sets are made on demand
  std::uint64_t changes = 0;  // entries inserted or removed so far, in any of the sets
  std::uint32_t held = 0;     // open trees that hold committed keys of this (unique) index (see HeldBy)
  // The sets of owners of other databases (never removed: their addresses stay).
  std::unordered_map<const DBLObj*, KeyedSet> owners;
  // Values of computed key parts, evaluated when the object is inserted, in part order
  // (the set compares by them until the object is re-sorted).
  std::unordered_map<const DBLObj*, std::vector<ValueBox>> computedKeys;
  // The set of `owner` (null: the global set), or null when it has none and `create` is false.
  KeyedSet* Get(const DBLObj* owner, bool create);
  // Calls f(set) for every set made: the global one, each owner's (in its cell or of another
  // database).
  template <class F>
  void ForEachSet(F f) {
    f(static_cast<const KeyedSet&>(global));
    itsCells.ForEach([&](OwnerCell& cell) {
      if (cell.made) f(static_cast<const KeyedSet&>(*cell.Set()));
    });
    for (const auto& [owner, set] : owners) f(set);
  }

 private:
  // The set of an object of another database (kept by the map alone).
  KeyedSet* Foreign(const DBLObj* owner, bool create);
  // An owner's set lives in its cell (see SlabCells): opening it reads the cell, then the set's root
  // node, with no separately allocated set between them. All bits zero: no set yet. Sets are never
  // removed and cells never move, so a set's address stays.
  struct OwnerCell {
    bool made;
    alignas(KeyedSet) unsigned char bytes[sizeof(KeyedSet)];
    KeyedSet* Set() { return std::launder(reinterpret_cast<KeyedSet*>(bytes)); }
  };
  SlabCells<OwnerCell> itsCells;
};

// ---------------------------------------------------------------------------------------------
// Trap tables

// Applicable traps of one (operation, class, member) or one index, by phase, in registration order.
struct TrapSet {
  std::vector<MTTrap*> byPhase[9];
  std::uint32_t phaseMask = 0;  // phases (other than NOW) that have traps
  std::uint64_t generation = 0;  // the meta model's trap generation it was built for
};

// Run-time data of one class: slot layout and trap tables.
class ClassRuntime {
 public:
  explicit ClassRuntime(MTClass* cls) : cls(cls) {}
  MTClass* cls;
  bool laidOut = false;
  std::uint32_t slotBase = 0;  // offset of the first slot in the object
  std::uint32_t slotEnd = 0;    // end of the last slot (a subclass's slots may start there)
  std::uint32_t totalSize = 0;  // object size: slotEnd rounded up to 8
  std::vector<MTMember*> stored;     // all stored members (inherited first)
  std::vector<MTMember*> links;      // stored links and object pointers
  std::vector<MTIndex*> extents;     // extents of the class and its ancestors
  std::vector<MTIndex*> ownedInverse;   // inverse and relation indexes its objects own (own and inherited)
  std::vector<MTIndex*> extendedKeys;   // unique indexes whose key the class extends (IndexRuntime::Extension)
  bool relationEntries = false;  // an MTClassNN's: its objects are a relation's pairs, written by the core alone
  std::uint64_t indexGeneration = 0;

  std::uint64_t trapGeneration = 0;
  std::unique_ptr<TrapSet> add, del, setAny;
  // Lock-free reads of add and del: the tables last published (a table of an older generation is
  // retired, never freed, while the meta model lives).
  std::atomic<const TrapSet*> addFast{nullptr}, delFast{nullptr};
  std::vector<std::unique_ptr<TrapSet>> setByMember;  // by member seq; owns the tables
  // Lock-free reads of setByMember: a table of published pointers for one trap generation. A table
  // is replaced (never changed in size) when the generation moves or a larger one is needed; the
  // replaced ones stay allocated until the meta model goes, since readers may still hold them.
  struct FastTable {
    std::uint64_t generation;
    std::size_t size;
    std::unique_ptr<std::atomic<const TrapSet*>[]> entries;
  };
  std::atomic<FastTable*> setFast{nullptr};
};

// Run-time tables derived from the whole schema.
class MetaRuntime {
 public:
  explicit MetaRuntime(MTMeta* meta) : meta(meta) {}
  // Brings the tables up to date with the schema (cheap when nothing changed).
  void Prepare();
  void LayOut(MTClass* cls);
  const TrapSet& SetTraps(MTClass* cls, MTMember* member);
  const TrapSet& AddTraps(MTClass* cls);
  const TrapSet& DelTraps(MTClass* cls);
  const TrapSet& IndexTraps(MTIndex* index);
  std::vector<MTTrap*> PhaseTraps(MTMethod* method);

  MTMeta* meta;
  std::mutex mutex;  // guards Prepare, LayOut and the trap caches
  std::atomic<std::uint64_t> schemaGeneration{0};
  std::vector<std::vector<MTIndex*>> inverseByMember;  // by member seq: indexes whose link it is
  std::vector<std::vector<MTIndex*>> keyByMember;      // by member seq: indexes keyed on it
  std::vector<MTIndex*> computedKeyIndexes;            // indexes with a computed key part
  std::vector<std::vector<MTClass*>> admittedByMember; // by member seq: the classes a link admits (empty: any)
  // By member seq: what a commit checks when the member was written (CHECK_* bits), so that the
  // objects whose writes need no check are not read.
  enum : std::uint8_t { CHECK_LINK_CLASS = 1, CHECK_OWN_KEY = 2 };
  std::vector<std::uint8_t> checkOnWrite;
  std::vector<MTIndex*> allIndexes;                    // by index seq
  std::uint64_t trapGeneration = 0;
  std::vector<std::unique_ptr<TrapSet>> indexTraps;    // by index seq
  // Lock-free reads of indexTraps (see ClassRuntime::addFast): one published pointer per index seq,
  // in a table replaced (never changed in size) when a larger one is needed.
  struct IndexFast {
    std::size_t size;
    std::unique_ptr<std::atomic<const TrapSet*>[]> entries;
  };
  std::atomic<IndexFast*> indexFast{nullptr};
  std::vector<std::unique_ptr<IndexFast>> indexFastTables;  // all published tables
  std::vector<std::unique_ptr<TrapSet>> retired;       // tables replaced while possibly in use
  std::vector<std::unique_ptr<ClassRuntime::FastTable>> fastTables;  // all published tables
  void CheckTrapGeneration();
};

MetaRuntime* RuntimeOf(MTMeta* meta);
ClassRuntime* ReadyClass(MTClass* cls);

// ---------------------------------------------------------------------------------------------
// A hash table of 32-bit object references (never 0) to 32-bit values: open addressing with linear
// probing, 8 bytes a slot, at most three quarters full and at least an eighth (beyond its smallest
// size), so that it gives memory back when entries go.

class RefTable {
 public:
  // The value of `key`, or null.
  std::uint32_t* Find(std::uint32_t key);
  const std::uint32_t* Find(std::uint32_t key) const { return const_cast<RefTable*>(this)->Find(key); }
  // Inserts `key` with `value` when absent; returns its value and whether it was inserted.
  std::pair<std::uint32_t*, bool> Insert(std::uint32_t key, std::uint32_t value);
  bool Erase(std::uint32_t key);
  std::size_t Size() const { return itsCount; }
  std::size_t Bytes() const { return itsSlots.size() * sizeof(Slot); }
  template <class F>
  void ForEach(F f) const {
    for (const Slot& s : itsSlots)
      if (s.key) f(s.key, s.value);
  }

 private:
  struct Slot {
    std::uint32_t key;  // 0: free
    std::uint32_t value;
  };
  std::size_t Home(std::uint32_t key) const {
    // Fibonacci hashing spreads the references of one slab (consecutive numbers) over the table.
    return static_cast<std::size_t>((key * std::uint64_t(0x9E3779B97F4A7C15ULL)) >> itsShift);
  }
  void Rehash(std::size_t capacity);
  std::vector<Slot> itsSlots;  // a power of two, or empty
  std::size_t itsCount = 0;
  unsigned itsShift = 64;  // 64 - log2(capacity)
};

// Which objects have a link without inverse index naming a target: a set of (target, object) pairs
// of object references. Each target has a cell (kept by the caller, see DatabaseState::LinkCell): 0
// when no object names it, the object when one does, kMany when several do; then a RefTable of them
// is kept here.
class LinkSources {
 public:
  // In a cell: several objects (references are never below 1 << DatabaseState::kPlaceBits).
  static constexpr std::uint32_t kMany = 1;
  // Adds the pair; nothing when present.
  void Add(std::uint32_t& cell, std::uint32_t target, std::uint32_t source);
  // Removes the pair; nothing when absent.
  void Remove(std::uint32_t& cell, std::uint32_t target, std::uint32_t source);
  // Calls f(source) for the objects of the target's pairs.
  template <class F>
  void ForEach(std::uint32_t cell, std::uint32_t target, F f) const {
    if (cell != kMany) {
      if (cell) f(cell);
      return;
    }
    itsSets[*itsMany.Find(target)].ForEach([&](std::uint32_t source, std::uint32_t) { f(source); });
  }
  // Targets named by several objects.
  std::size_t Shared() const { return itsMany.Size(); }

 private:
  RefTable itsMany;                      // target named by several -> its set in itsSets
  std::vector<RefTable> itsSets;         // sets of objects (keys; values unused)
  std::vector<std::uint32_t> itsUnused;  // places in itsSets free for reuse
};

// Memberships of objects in relation indexes without link: obj -> its (index, owner) pairs.
class Memberships {
 public:
  using List = std::vector<std::pair<MTIndex*, DBLObj*>>;
  explicit Memberships(const DBDatabase* db) : itsDb(db) {}
  // The memberships of `obj`; null when it has none.
  List* Find(const DBLObj* obj) {
    if (!itsCount) return nullptr;
    if (DBSlab::Of(obj)->db != itsDb) {
      auto it = itsMap.find(obj);
      return it == itsMap.end() ? nullptr : &it->second;
    }
    List** cell = itsCells.Find(obj);
    return cell ? *cell : nullptr;
  }
  void Add(const DBLObj* obj, MTIndex* index, DBLObj* owner);
  // Removes the one of (index, owner); nothing when absent.
  void Remove(const DBLObj* obj, MTIndex* index, const DBLObj* owner);

 private:
  const DBDatabase* itsDb;
  // The lists of the database's objects, by object (see SlabCells), in a pool that never moves
  // them; a list that empties goes back to the pool.
  SlabCells<List*> itsCells;
  std::deque<List> itsPool;
  std::vector<List*> itsUnused;
  std::size_t itsCount = 0;  // objects with memberships (those of itsMap included)
  std::unordered_map<const DBLObj*, List> itsMap;  // those of objects of other databases
};

// ---------------------------------------------------------------------------------------------
// Databases

class DatabaseState {
 public:
  explicit DatabaseState(DBDatabase* db);
  ~DatabaseState();
  DBDatabase* db;
  std::recursive_mutex dataMutex;  // guards the id table, the slabs and the index stores

  // Open transactions by the thread that uses them (under dataMutex). While more than one thread
  // has some, the database counts in g_sharedDatabases and GetFast hands out copies.
  std::unordered_map<std::thread::id, std::uint32_t> openOnThread;
  bool shared = false;
  // A transaction stops being used on `from` (none: it opens) and is used on `to` (none: it ends).
  void MoveUse(std::thread::id from, std::thread::id to);
  // Open trees (top-level transactions). While there are several, other trees' claimed objects read
  // as committed (see ReadSlot): `isolating` says so, and the database counts as shared, so that
  // GetFast reads through ReadSlot. While there is one, `treeOpen` says so: reads through a version
  // (the root) take its claimed objects as committed too (see ReadsAsCommitted). Under dataMutex.
  int openTrees = 0;
  std::atomic<bool> isolating{false};
  std::atomic<bool> treeOpen{false};
  void TreeOpens(bool opens);
  void UpdateShared();  // under dataMutex

  // Objects: slabs by number (from 1), and each class's slabs in the order they were opened. New
  // objects get increasing ids, so a class's objects, slab after slab, are in id order, unless a load
  // made them with ids out of order (then `unordered` says so for the class).
  SlabTable slabs;
  struct ClassSlabs {
    std::vector<std::uint32_t> numbers;
    std::uint32_t lastId = 0;
    bool unordered = false;
  };
  std::vector<ClassSlabs> slabsByClass;  // by class sequence
  // The object with an id: a 32-bit reference (slab number << kPlaceBits | place; 0 = none) per id,
  // in chunks that never move (readers under dataMutex; growth does not copy).
  static constexpr std::uint32_t kPlaceBits = 12;
  static constexpr std::uint32_t kRefChunkBits = 16;
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  // Chunks of ids no object has are never made (null): the table costs memory in proportion to the
  // ids in use, whatever ids a load or SetNextID skipped.
  std::vector<std::unique_ptr<std::uint32_t[], Free>> refChunks;
  std::uint32_t RefOfId(std::uint32_t id) const {
    const std::size_t c = id >> kRefChunkBits;
    return c < refChunks.size() && refChunks[c] ? refChunks[c][id & ((1u << kRefChunkBits) - 1)] : 0;
  }
  // A 32-bit reference to an object of this database, and back (index entries hold references).
  std::uint32_t RefOf(const DBLObj* o) const {
    const DBSlab* slab = DBSlab::Of(o);
    return slab->number << kPlaceBits | slab->PlaceOf(o);
  }
  DBLObj* Deref(std::uint32_t ref) const { return slabs.At(ref >> kPlaceBits, ref & ((1u << kPlaceBits) - 1)); }
  // The object with that id (whatever its state), or null.
  DBLObj* ObjectOfId(std::uint32_t id) const {
    const std::uint32_t ref = RefOfId(id);
    return ref ? Deref(ref) : nullptr;
  }
  void SetState(DBLObj* o, std::uint32_t state) {
    std::lock_guard<std::recursive_mutex> lock(dataMutex);
    SetStateLocked(o, state);
  }
  // The same, for a caller that holds dataMutex. Every state change goes through one of the two,
  // which keep the class sets.
  void SetStateLocked(DBLObj* o, std::uint32_t state) {
    DBSlab* slab = DBSlab::Of(o);
    const std::uint32_t place = slab->PlaceOf(o);
    const bool was = IsLiveState(slab->State(place));
    slab->SetState(place, state);
    if (was == IsLiveState(state)) return;
    if (!classSets.empty()) LiveChanged(o, !was);
    if (!liveTrees.empty()) NoteSetChange(o->GetClassP(), nullptr, o, was, true);
  }
  // The live objects of a class and its subclasses, in id order, by class sequence: the versions
  // class iterators walk. A class's set is made when its first iterator is (ClassSet) and is kept
  // from then on by SetState; classes never iterated cost nothing.
  std::vector<std::unique_ptr<KeyedSet>> classSets;
  IndexRuntime idOrder{nullptr};  // orders them: no key parts, by id
  // Under dataMutex: `o` became alive or stopped being alive.
  void LiveChanged(DBLObj* o, bool live);
  // Calls visit(obj, state) for every object made of the classes `admit` says yes to (by class
  // sequence), in id order, whatever its state. Under dataMutex.
  template <class Visit>
  void ForEachObject(const std::vector<std::uint8_t>& admit, Visit visit);
  // The id the next new object gets; kIdsExhausted once the last id is given (ids are never reused).
  std::uint32_t nextId = 1;
  static constexpr std::uint32_t kLastId = 0xfffffffeu;
  static constexpr std::uint32_t kIdsExhausted = kLastId + 1;
  std::vector<std::unique_ptr<IndexStore>> stores;  // by index seq
  // Whether a set of this database has held an object of another one (nothing refuses it): that
  // object's reference may be one of this database's, so no set finds an entry by reference alone.
  // Written under the data mutex before the entry is in any version; versions read it without.
  mutable std::atomic<bool> foreignEntries{false};
  std::uint64_t transactionsBegun = 0;  // transactions ever begun (under dataMutex)
  // The database's own transactions: the root and the test versions.
  std::vector<std::unique_ptr<DBTransaction>> versions;
  // The transactions begun and not freed yet: the open ones, and the ended ones something still
  // holds (see DBTransaction::AddRef). What is left of them goes when the database closes.
  std::mutex heldMutex;
  std::unordered_set<DBTransaction*> held;  // guarded by heldMutex (see SetAside)
  std::size_t HeldTransactions() {
    std::lock_guard<std::mutex> lock(heldMutex);
    return held.size();
  }
  // Links without inverse index (stored object pointers, one-to-one links), from their targets, so
  // that deleting the target finds them: which objects have such a link naming the target (the links
  // themselves are the object's slots). Kept by SlotWrite, with the targets' cells in linkCells.
  LinkSources pointedBy;
  // The cells of pointedBy, made when an object of the slab is first named (see SlabCells).
  SlabCells<std::uint32_t> linkCells;
  // The cell of `target` (in this database); null when its slab has none and `create` is false.
  std::uint32_t* LinkCell(const DBLObj* target, bool create) {
    return create ? &linkCells.Make(target) : linkCells.Find(target);
  }
  // Memberships of objects in relation indexes without link.
  Memberships relMembers{db};
  // The pair objects of many-to-many classes by (relation, role A's object, role B's object). An
  // entry is replaced when a new pair is made, and by a pair a rollback brings back (see
  // NotePair); a pair found dead or deleted counts as none.
  using PairKey = std::tuple<const MTRelation*, const DBLObj*, const DBLObj*>;
  struct PairKeyHash {
    std::size_t operator()(const PairKey& k) const {
      return PtrHash()(std::get<1>(k)) ^ (PtrHash()(std::get<2>(k)) * 31) ^ PtrHash()(std::get<0>(k)) * 7;
    }
  };
  std::unordered_map<PairKey, DBLObj*, PairKeyHash> pairs;
  // Objects just added that wait for their first values before they enter their class's extents
  // (see PlacePending): at most one per transaction. Guarded by dataMutex; `pendingCount` lets the
  // hot paths skip the mutex when there is none.
  struct PendingAdd {
    TrnState* st;         // the adding transaction's state
    DBLObj* obj;
    std::thread::id thread;  // the thread that added it
  };
  std::vector<PendingAdd> pending;
  std::atomic<int> pendingCount{0};

  // Isolation between trees (a top-level transaction and its children). The first write of a tree to
  // an object claims it until the tree ends: the object's claim word (in its slab's cells, see
  // DBSlab::claims) takes the tree's tag (TrnState::claimTag), odd when the tree added the object. A
  // tag names one tree until it ends (or commits and goes on), never another: a word whose tag names
  // no open tree is free, so that ending a tree touches none of its objects. A write from another
  // tree is refused (see Claim). Words are claimed and read without the lock; the cells are made
  // under dataMutex and given back when no tree is open (then nothing reads them).
  // The open trees by tag, and the slabs that have claim cells (under dataMutex).
  std::vector<std::pair<std::uint64_t, DBTransaction*>> liveTrees;
  std::vector<DBSlab*> claimSlabs;
  // Counts the trees' starts and ends (under dataMutex): a version made for a read that left out
  // other trees' changes holds while it is the same.
  std::uint64_t treesChanged = 0;
  // Under dataMutex: a set operation changed `obj`'s entry in `set` (an index, with the entry's owner;
  // or the object's class, with none, for its liveness; `extent` for these and extents). When an
  // open tree claims the object, the change is its tree's: other trees' reads leave it out (see
  // TrnState::setChanges). Nothing is noted while a rollback undoes (what it puts back was noted
  // when it changed), nor for the extents of an object the tree added (see TrnState::addedObjs).
  // An entry that leaves a unique index makes its tree hold the index's committed keys (see HeldBy).
  inline void NoteSetChange(const void* set, const DBLObj* owner, const DBLObj* obj, bool removal, bool extent,
                            MTIndex* unique = nullptr);
  // Notes the change of an object claimed with `word` (see NoteSetChange).
  void NoteClaimedSetChange(std::uint64_t word, const void* set, const DBLObj* owner, const DBLObj* obj,
                            bool removal, MTIndex* unique);
  bool undoing = false;  // a rollback is under way (under dataMutex)
  // The open tree of tag `tag` (the added bit ignored), or null (under dataMutex).
  DBTransaction* TreeOfTag(std::uint64_t tag) const {
    for (const auto& [t, tree] : liveTrees)
      if ((t | 1) == (tag | 1)) return tree;
    return nullptr;
  }
  // The claim word of `obj` (of this database), its slab's cells made when it has none.
  inline std::atomic_ref<std::uint64_t> ClaimWord(const DBLObj* obj);
  std::uint64_t* MakeClaimCells(DBSlab* slab);  // those of `slab`, made when it has none
  // The tree that holds `obj` (null: none), and whether it added it (under dataMutex).
  DBTransaction* HolderOf(const DBLObj* obj, bool* added = nullptr) const;
  // No tree is open: the claim cells and the committed heads are given back (under dataMutex).
  void FreeClaims();
  // Per claimed object, where its holder keeps the committed values of the members it wrote (an
  // index + 1 into TrnState::committed of the holder of tag `tag`; a head of another tag is none).
  // Under dataMutex.
  struct CommittedHead {
    std::uint64_t tag;
    std::uint32_t head;
  };
  SlabCells<CommittedHead> committedHeads;

  // The storage of `index`, made on first use.
  IndexStore* Store(MTIndex* index) {
    const std::size_t seq = static_cast<std::size_t>(index->GetSeq());
    return seq < stores.size() && stores[seq] ? stores[seq].get() : MakeStore(seq);
  }
  // Memory for a new object of `cls` (laid out), in the class's current slab; registers `id`.
  void* Allocate(MTClass* cls, std::uint32_t id);
  // Transaction states are reused (by all databases): their maps keep their storage between
  // transactions.
  std::unique_ptr<TrnState> AcquireTrnState();
  void ReleaseTrnState(std::unique_ptr<TrnState> st);

 private:
  IndexStore* MakeStore(std::size_t seq);
  DBSlab* OpenSlab(MTClass* cls);
  struct Block {
    void* base;
    std::size_t size;
  };
  std::vector<Block> itsBlocks;  // mapped memory the slabs are cut from, unmapped at close
  std::size_t itsUsed = 0;       // of the last block
};

inline KeyedSet* IndexStore::Get(const DBLObj* owner, bool create) {
  if (!owner) return &global;
  if (DBSlab::Of(owner)->db != ds->db) return Foreign(owner, create);
  OwnerCell* cell = create ? &itsCells.Make(owner) : itsCells.Find(owner);
  if (!cell) return nullptr;
  if (!cell->made) {
    if (!create) return nullptr;
    new (cell->bytes) KeyedSet(ds);
    cell->made = true;
  }
  return cell->Set();
}

template <class Visit>
void DatabaseState::ForEachObject(const std::vector<std::uint8_t>& admit, Visit visit) {
  // One run of slabs per admitted class, each in id order; merged by id.
  struct Run {
    const std::vector<std::uint32_t>* numbers;
    std::size_t slab = 0;
    std::uint32_t place = 0;
  };
  std::vector<Run> runs;
  bool unordered = false;
  for (std::size_t seq = 0; seq < slabsByClass.size() && seq < admit.size(); ++seq)
    if (admit[seq] && !slabsByClass[seq].numbers.empty()) {
      runs.push_back({&slabsByClass[seq].numbers});
      unordered = unordered || slabsByClass[seq].unordered;
    }
  if (runs.size() == 1 && !unordered) {
    for (std::uint32_t number : *runs[0].numbers) {
      DBSlab* slab = slabs[number];
      for (std::uint32_t place = 0; place < slab->count; ++place) visit(slab->At(place), slab->State(place));
    }
    return;
  }
  if (unordered) {
    std::vector<std::pair<DBLObj*, std::uint32_t>> all;
    for (const Run& r : runs)
      for (std::uint32_t number : *r.numbers) {
        DBSlab* slab = slabs[number];
        for (std::uint32_t place = 0; place < slab->count; ++place) all.emplace_back(slab->At(place), slab->State(place));
      }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first->itsId < b.first->itsId; });
    for (const auto& [o, state] : all) visit(o, state);
    return;
  }
  // Few classes of one extent have objects: take the smallest id among the runs each time.
  for (;;) {
    Run* best = nullptr;
    DBLObj* bestObj = nullptr;
    for (Run& r : runs) {
      if (r.slab == r.numbers->size()) continue;
      DBLObj* o = slabs[(*r.numbers)[r.slab]]->At(r.place);
      if (!best || o->itsId < bestObj->itsId) {
        best = &r;
        bestObj = o;
      }
    }
    if (!best) return;
    DBSlab* slab = slabs[(*best->numbers)[best->slab]];
    visit(bestObj, slab->State(best->place));
    if (++best->place == slab->count) {
      ++best->slab;
      best->place = 0;
    }
  }
}

// Marks an operation of `trn` (an add, set, delete or index change, with its traps) as under way
// on this thread for its lifetime: a trap it runs cannot end the transaction, nor one it is nested
// in, while the operation goes on writing into it.
class OperationScope {
 public:
  explicit OperationScope(DBTransaction* trn) : trn_(trn), outer_(innermost_) { innermost_ = this; }
  ~OperationScope() { innermost_ = outer_; }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

  // Whether an operation of `trn`, or of a transaction nested in it, is under way on this thread.
  // (Other threads are not asked: a transaction is used by one thread at a time.)
  static bool UnderWay(const DBTransaction* trn);

 private:
  DBTransaction* trn_;
  OperationScope* outer_;  // the scope this one is nested in, on this thread
  inline static thread_local OperationScope* innermost_ = nullptr;
};

// Isolation between trees (see DatabaseState::liveTrees).
// The top-level transaction of `trn`'s tree; null for a version (and the root).
DBTransaction* TreeOf(DBTransaction* trn);
// The claim word of `obj`: the tag of the tree that claimed it (possibly ended), or 0. No lock: a
// caller that belongs to no open tree holds dataMutex (the cells go when no tree is open).
inline std::uint64_t ClaimOf(const DBLObj* obj) {
  DBSlab* slab = DBSlab::Of(obj);
  std::uint64_t* cells = std::atomic_ref<std::uint64_t*>(slab->claims).load(std::memory_order_acquire);
  return cells ? std::atomic_ref<std::uint64_t>(cells[slab->PlaceOf(obj)]).load(std::memory_order_acquire) : 0;
}
// Whether claim word `word` names the tree of tag `tag` (whether or not it added the object).
inline bool SameTree(std::uint64_t word, std::uint64_t tag) { return (word | 1) == (tag | 1); }
inline std::atomic_ref<std::uint64_t> DatabaseState::ClaimWord(const DBLObj* obj) {
  DBSlab* slab = DBSlab::Of(obj);
  std::uint64_t* cells = std::atomic_ref<std::uint64_t*>(slab->claims).load(std::memory_order_acquire);
  return std::atomic_ref<std::uint64_t>((cells ? cells : MakeClaimCells(slab))[slab->PlaceOf(obj)]);
}
inline void DatabaseState::NoteSetChange(const void* set, const DBLObj* owner, const DBLObj* obj, bool removal,
                                         bool extent, MTIndex* unique) {
  if (undoing || DBSlab::Of(obj)->db != db) return;
  const std::uint64_t word = ClaimOf(obj);
  if (word && !((word & 1) && extent)) NoteClaimedSetChange(word, set, owner, obj, removal, unique);
}
// Top-level transaction `top` (with its state) starts a tree: it takes a new tag.
void StartTree(DBTransaction* top);
// Claims `obj` for the tree of `trn` before the tree's first write to it (see Claim). False when
// another open tree holds it: the write is refused and the error naming the holder is added to `trn`.
bool ClaimSlow(DBTransaction* trn, const DBLObj* obj);
// When another open tree than `trn`'s holds `obj`: adds the error that names the holder to `trn`
// and returns true (a link to an object the holder deleted is refused so, not as a link to a deleted
// object: for `trn` the object is still there).
bool RefuseHeld(DBTransaction* trn, const DBLObj* obj);
// A new object of the tree of the transaction of state `st` is claimed as added (under dataMutex).
void ClaimAdded(DatabaseState* ds, TrnState* st, const DBLObj* obj);
// The objects whose committed keys open trees other than `trn`'s hold in `owner`'s set of unique
// index `index` (under dataMutex): those the trees deleted or re-keyed keep their committed keys for
// the other trees' duplicate checks until their trees end. Into `holders`, those whose committed key
// `obj` holds now.
void HeldBy(DBTransaction* trn, DatabaseState* ds, MTIndex* index, const DBLObj* owner, const DBLObj* obj,
            std::vector<DBLObj*>& holders);
// The commit of top-level transaction `top` has passed its checks: the other trees read what its tree
// holds as committed from now on (its commit-phase traps may start work elsewhere that reads it).
void PublishTree(DBTransaction* top);
// The tree of top-level transaction `top` ends (or commits and goes on): what it claimed and held goes.
void EndTree(DBTransaction* top);
// Whether another open tree than `trn`'s holds `obj`: -1 when it added it (not there for `trn`), 1
// when it holds an object last committed alive (there for `trn`, whatever the holder did), else 0.
int HeldByOtherTree(DBTransaction* trn, const DBLObj* obj);
// Whether `trn` must look for what open trees other than its own hold, to read it as last committed:
// while several trees are open, and for a read through a version (the root, which is no tree's)
// while one is. The one open tree alone reads its objects as they are: no other tree holds any.
// Not while the core evaluates a computed key part for the index storage (see RootReadsAsIs).
extern thread_local int t_rootReadsAsIs;
inline bool ReadsAsCommitted(const DatabaseState* ds, const DBTransaction* trn) {
  if (trn && trn->IsParent()) return ds->treeOpen.load(std::memory_order_acquire) && !t_rootReadsAsIs;
  return ds->isolating.load(std::memory_order_acquire);
}
// While one lives, the root's reads on this thread take the objects as they are: the index storage
// keeps every object by its values of now, whichever open tree wrote them.
struct RootReadsAsIs {
  RootReadsAsIs() { ++t_rootReadsAsIs; }
  ~RootReadsAsIs() { --t_rootReadsAsIs; }
  RootReadsAsIs(const RootReadsAsIs&) = delete;
  RootReadsAsIs& operator=(const RootReadsAsIs&) = delete;
};
inline int HeldByOther(DBTransaction* trn, const DBLObj* obj) {
  return ReadsAsCommitted(DBSlab::Of(obj)->db->GetStateP(), trn) ? HeldByOtherTree(trn, obj) : 0;
}
// What open trees other than `trn`'s changed in a set (under dataMutex): into `leave`, the objects
// whose entries they changed; into `back`, those of them that were in it when last committed. False
// when they changed nothing there. The set is an index's with the owner `owner`, or (OtherTreesClass)
// the set of the objects of class `cls` and its subclasses.
bool OtherTrees(DBTransaction* trn, DatabaseState* ds, const MTIndex* index, const DBLObj* owner,
                std::vector<const DBLObj*>& leave, std::vector<DBLObj*>& back);
bool OtherTreesClass(DBTransaction* trn, DatabaseState* ds, const MTClass* cls, std::vector<const DBLObj*>& leave,
                     std::vector<DBLObj*>& back);
// The committed value of member `m` of `obj` when another open tree than `trn`'s holds the object and
// wrote the member (under dataMutex: the caller copies it before letting go); else null.
const void* CommittedSlot(DBTransaction* trn, const DBLObj* obj, const MTMember* m);
// Chains the committed values tree `st` kept since the last call from their objects'
// DatabaseState::committedHeads cells (under dataMutex).
void LinkCommitted(DatabaseState* ds, TrnState* st);

// Helpers shared by the run-time files.
DBTransaction* AsTrn(DBTransactionI* trn);
// Adds the core's error `number` on `obj` (and `member`) to `trn`, with `param` as its %1 when given
// (LS_ERR_READONLY's says why: by default that the transaction is read-only or finished).
void AddCoreError(DBTransaction* trn, std::int32_t number, DBLObj* obj, MTMember* member = nullptr,
                  const RKString& param = RKString());
// How an error names a transaction: `transaction "<name>"` (or `an unnamed transaction`), and its
// user when it has one.
RKString TransactionText(DBTransaction* trn);
void CallTrapSafe(const MTTrap* trap, DBTrapMessage* msg);
// Index maintenance inside a transaction (logs and runs index traps; `canRefuse` for relation sides).
bool IndexInsert(DBTransaction* trn, MTIndex* index, DBLObj* owner, DBLObj* obj, bool runTraps, bool canRefuse);
bool IndexRemove(DBTransaction* trn, MTIndex* index, DBLObj* owner, DBLObj* obj, bool runTraps, bool canRefuse);
// Raw storage operations (no log, no traps). RawInsert returns true when the entry sits next to an
// equal key of a unique index.
bool RawInsert(DatabaseState* ds, MTIndex* index, const DBLObj* owner, DBLObj* obj);
bool RawRemove(DatabaseState* ds, MTIndex* index, const DBLObj* owner, DBLObj* obj);
// Forgets that `obj` is in `owner`'s set of a relation index without link (under dataMutex).
void DropMembership(DatabaseState* ds, MTIndex* index, const DBLObj* owner, const DBLObj* obj);
// Owner of `obj` in an inverse index (the link's target), or null.
DBLObj* InverseOwner(const DBLObj* obj, MTIndex* index);
// Whether a stored link has no inverse index (the reverse store keeps track of it).
bool IsUntrackedLink(const MetaRuntime* mr, const MTMember* link);
// Writes stored member `m` of `obj` (under the data mutex, so that readers copying under it never see
// a value half written or freed) and keeps DatabaseState::pointedBy up to date. With `tree` (the state
// of the writer's top-level transaction), the value before is kept as the committed one when the tree
// has none for the member yet (see TrnState::committed).
void SlotWrite(DatabaseState* ds, DBLObj* obj, const MTMember* m, const void* value, TrnState* tree = nullptr);
// Makes `obj`, when a pair object of a many-to-many relation naming both its ends, the pair that
// DatabaseState::pairs finds for them: one loaded, or one a rollback undeletes (a pair made for
// the same ends since, which the rollback took away, may still hold the place).
void NotePair(DatabaseState* ds, DBLObj* obj);
// Reads member `m` of `obj` as `trn` sees it (old views included).
const void* ReadSlot(DBTransaction* trn, const DBLObj* obj, const MTMember* m);
// An object just added enters its class's extents once, with its first values: the creator's Sets
// that follow the Add store them without moving it. It is placed before anything could see the
// extents without it: the next operation of its transaction other than a plain Set of it (an Add,
// a delete, a commit, a rollback, a child's begin, a Set that runs immediate traps or moves a link),
// and any index read or change on the thread that added it. Extents with index traps are not
// deferred (their traps see each entry as it is made). PlacePending places those of `st` (when
// given) and those added on this thread; an object rolled back or deleted meanwhile is only
// forgotten. A state is never given back with an object still waiting: one a trap added as its
// transaction's last work is placed before the commit's checks, and again when the state goes.
void PlacePending(DatabaseState* ds, const TrnState* st = nullptr);

}  // namespace lodestore
