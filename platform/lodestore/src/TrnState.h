#pragma once
// The state of an open transaction (its undo log, the objects and members it wrote, its phase queues
// and pass values), and the functions the run-time files share over it.
#include "Internal.h"

namespace lodestore {

// An old value in 8 bytes: a number, a date or a link in place (trivially copied); a text or a blob
// in a ValueBox of a side store the holder's owner keeps, the 8 bytes pointing to it. Undo entries
// and phase messages keep their old values so, which leaves both small and trivially destructible.
class OldValue {
 public:
  // Whether an old value of slot kind `kind` is kept in place.
  static bool Inline(int kind) { return kind != DBValue::STRINGI && kind != DBValue::BLOB; }
  // Keeps `src`, of slot kind `kind`; a text or a blob goes to `boxes`.
  template <class Boxes>
  void Keep(int kind, const void* src, Boxes& boxes) {
    if (Inline(kind)) std::memcpy(itsBytes, src, SlotSize(kind));
    else SetBoxed(&boxes.emplace_back(kind, src));
  }
  const void* Ptr(int kind) const { return Inline(kind) ? static_cast<const void*>(itsBytes) : Boxed()->Ptr(); }
  ValueBox* Boxed() const {
    ValueBox* b;
    std::memcpy(&b, itsBytes, sizeof b);
    return b;
  }
  void SetBoxed(ValueBox* b) { std::memcpy(itsBytes, &b, sizeof b); }

 private:
  alignas(8) unsigned char itsBytes[8];
};
static_assert(std::is_trivially_copyable_v<RKDouble> && sizeof(RKDouble) <= 8 && alignof(RKDouble) <= 8 &&
              std::is_trivially_copyable_v<RKDateTime> && sizeof(RKDateTime) <= 8 && alignof(RKDateTime) <= 8 &&
              sizeof(DBLObj*) <= 8 && sizeof(OldValue) == 8 && std::is_trivial_v<OldValue>,
              "the old values kept in place");

// An entry of the undo log: 24 bytes whatever its kind, since a large transaction logs millions of
// them. The kind sits in the low bits of the member or index pointer (ADD and DEL have neither).
// A SET keeps the old value as an OldValue, its texts and blobs in the log's side store.
class Undo {
 public:
  enum Kind : std::uint8_t { SET, ADD, DEL, IDX_INS, IDX_REM };

  Undo(Kind k, DBLObj* o) : itsTagged(k), itsObj(o) {}
  Undo(Kind k, DBLObj* o, MTIndex* ix, const DBLObj* owner) : itsTagged(Tag(ix, k)), itsObj(o), itsOwner(owner) {}
  Undo(DBLObj* o, MTMember* m) : itsTagged(Tag(m, SET)), itsObj(o) {}

  Kind kind() const { return static_cast<Kind>(itsTagged & kKindMask); }
  DBLObj* obj() const { return itsObj; }
  MTMember* member() const { return reinterpret_cast<MTMember*>(itsTagged & ~kKindMask); }  // SET
  MTIndex* index() const { return reinterpret_cast<MTIndex*>(itsTagged & ~kKindMask); }     // IDX_*
  const DBLObj* owner() const { return itsOwner; }                                          // IDX_*
  // SET: the value before (of the member's slot kind).
  const void* Old() const { return itsOld.Ptr(KindOf(member())); }

 private:
  friend class UndoLog;
  static constexpr std::uintptr_t kKindMask = 7;
  static_assert(alignof(MTMember) > kKindMask && alignof(MTIndex) > kKindMask);
  static std::uintptr_t Tag(const void* p, Kind k) { return reinterpret_cast<std::uintptr_t>(p) | k; }

  std::uintptr_t itsTagged;
  DBLObj* itsObj;
  union {
    const DBLObj* itsOwner = nullptr;  // IDX_*
    OldValue itsOld;                   // SET
  };
};
static_assert(sizeof(Undo) == 24 && std::is_trivially_copyable_v<Undo> && std::is_trivially_destructible_v<Undo>);

enum ObjFlags : std::uint8_t { TRN_ADDED = 1, TRN_DELETED = 2, TRN_UPDATED = 4 };

// A message waiting in a phase queue: 32 bytes, trivially destructible, so that a queue of a large
// transaction costs little memory and is emptied without reading its messages again. A set message's
// old text or blob is kept in the transaction's side store (TrnState::msgOld).
struct PhaseMsg {
  // A set message taken back at the end of the delivery that queued it (the member was put back).
  static constexpr int kWithdrawn = -1;
  explicit PhaseMsg(int o) : op(o) {}
  int op;  // DBLObj_MTMethod::Op, 10 for an index message, or kWithdrawn
  bool insert = false;  // index messages
  DBLObj* obj = nullptr;
  union {
    MTMember* member = nullptr;  // set messages
    MTIndex* index;              // index messages
  };
  union {
    DBLObj* owner = nullptr;  // index messages
    OldValue old;             // set messages: the member's value before
  };
};
static_assert(sizeof(PhaseMsg) == 32 && std::is_trivially_copyable_v<PhaseMsg> && std::is_trivially_destructible_v<PhaseMsg>);

// Entries at stable addresses, in chunks: growing never moves or copies them (old views point into
// the undo log), and the chunks an ordinary transaction needs are kept when the log is cleared for
// the next one.
template <class T, std::size_t kChunk>
class ChunkedLog {
 public:
  ChunkedLog() = default;
  ChunkedLog(const ChunkedLog&) = delete;
  ChunkedLog& operator=(const ChunkedLog&) = delete;
  ~ChunkedLog() { clear(); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    const std::size_t c = itsSize / kChunk;
    if (c == itsChunks.size()) itsChunks.emplace_back(static_cast<T*>(::operator new(sizeof(T) * kChunk)));
    T* p = new (itsChunks[c].get() + itsSize % kChunk) T(std::forward<Args>(args)...);
    ++itsSize;
    return *p;
  }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  void push_back(const T& v) { emplace_back(v); }
  std::size_t size() const { return itsSize; }
  bool empty() const { return itsSize == 0; }
  T& operator[](std::size_t i) { return itsChunks[i / kChunk].get()[i % kChunk]; }
  const T& operator[](std::size_t i) const { return itsChunks[i / kChunk].get()[i % kChunk]; }
  void clear() {
    if constexpr (!std::is_trivially_destructible_v<T>)
      for (std::size_t i = 0; i < itsSize; ++i) (*this)[i].~T();
    itsSize = 0;
    if (itsChunks.size() > kKeptChunks) itsChunks.resize(kKeptChunks);
  }
  void swap(ChunkedLog& o) noexcept {
    itsChunks.swap(o.itsChunks);
    std::swap(itsSize, o.itsSize);
  }
  // In order (range for).
  template <class Log, class Ref>
  struct Iter {
    Log* log;
    std::size_t i;
    Ref operator*() const { return (*log)[i]; }
    Iter& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const Iter& o) const { return i != o.i; }
  };
  Iter<ChunkedLog, T&> begin() { return {this, 0}; }
  Iter<ChunkedLog, T&> end() { return {this, itsSize}; }
  Iter<const ChunkedLog, const T&> begin() const { return {this, 0}; }
  Iter<const ChunkedLog, const T&> end() const { return {this, itsSize}; }
  template <class F>
  void ForEach(F f) {
    for (std::size_t i = 0; i < itsSize; ++i) f((*this)[i]);
  }
  template <class F>
  void ForEach(F f) const {
    for (std::size_t i = 0; i < itsSize; ++i) f((*this)[i]);
  }
  template <class F>
  void ForEachBackward(F f) const {
    for (std::size_t i = itsSize; i-- > 0;) f((*this)[i]);
  }

 private:
  // Chunks kept for the next transaction: a large transaction's storage is given back.
  static constexpr std::size_t kKeptChunks = std::max<std::size_t>(1, kKeptBytes / (kChunk * sizeof(T)));
  struct Free {
    void operator()(T* p) const { ::operator delete(p); }
  };
  std::vector<std::unique_ptr<T, Free>> itsChunks;
  std::size_t itsSize = 0;
};

// The undo log: its entries, and the texts and blobs of its SET entries' old values.
class UndoLog {
 public:
  void LogSet(DBLObj* obj, MTMember* m, const void* old) {
    itsEntries.emplace_back(obj, m).itsOld.Keep(KindOf(m), old, itsBoxes);
  }
  void LogIndex(Undo::Kind k, DBLObj* obj, MTIndex* ix, const DBLObj* owner) { itsEntries.emplace_back(k, obj, ix, owner); }
  void LogObject(Undo::Kind k, DBLObj* obj) { itsEntries.emplace_back(k, obj); }
  std::size_t size() const { return itsEntries.size(); }
  const Undo& operator[](std::size_t i) const { return itsEntries[i]; }
  template <class F>
  void ForEach(F f) const {
    itsEntries.ForEach(f);
  }
  template <class F>
  void ForEachBackward(F f) const {
    itsEntries.ForEachBackward(f);
  }
  // Takes over the entries of `child` (a committed child's log), after this log's.
  void Append(UndoLog& child) {
    child.itsEntries.ForEach([&](const Undo& u) {
      Undo& mine = itsEntries.emplace_back(u);
      if (u.kind() == Undo::SET && !OldValue::Inline(KindOf(u.member())))
        mine.itsOld.SetBoxed(&itsBoxes.emplace_back(std::move(*u.itsOld.Boxed())));
    });
  }
  void clear() {
    itsEntries.clear();
    itsBoxes.clear();
  }

 private:
  ChunkedLog<Undo, 2048> itsEntries;
  ChunkedLog<ValueBox, 256> itsBoxes;  // at stable addresses: entries point to them
};

// Where a transaction finds the record of each object it touched: a cell per object, found by the
// object's slab (by number) and its place there, without hashing. Objects side by side in a slab
// have their cells side by side, so that many new objects, or objects visited in id order, share
// the cache lines of their cells, and a large transaction's cells take 8 bytes an object of the
// slabs it touched. A cell repeats its record's flags: whether an object was added or deleted here
// is read from the cell alone. A slab whose number another slab took first (one of another
// database: states are reused by the databases' transactions in turn) keeps its objects' cells in a
// hash table.
class RecTable {
 public:
  struct Cell {
    std::uint32_t rec;  // the record's index + 1 (0: no record)
    std::uint8_t flags;  // ObjFlags, as in the record
  };
  RecTable() = default;
  RecTable(const RecTable&) = delete;
  RecTable& operator=(const RecTable&) = delete;
  // The cell of `obj`, or null when it has none.
  Cell* Find(const DBLObj* obj) {
    if (obj) {
      const DBSlab* slab = DBSlab::Of(obj);
      if (slab->number >= itsSlabs.size()) return nullptr;
      const SlabCells& s = itsSlabs[slab->number];
      if (s.slab == slab) return &s.cells[slab->PlaceOf(obj)];
      if (!s.slab) return nullptr;
    }
    return itsOthers.Find(obj);
  }
  const Cell* Find(const DBLObj* obj) const { return const_cast<RecTable*>(this)->Find(obj); }
  // The cell of `obj`, made (empty) when it has none.
  Cell& Make(const DBLObj* obj) {
    if (obj) {
      const DBSlab* slab = DBSlab::Of(obj);
      if (slab->number >= itsSlabs.size()) itsSlabs.resize(slab->number + 1);
      SlabCells& s = itsSlabs[slab->number];
      if (s.slab == slab) return s.cells[slab->PlaceOf(obj)];
      if (!s.slab) {
        if (s.capacity < slab->capacity) {
          Cell* cells = static_cast<Cell*>(std::calloc(slab->capacity, sizeof(Cell)));
          if (!cells) throw std::bad_alloc();
          std::free(s.cells);
          itsBytes += (slab->capacity - s.capacity) * sizeof(Cell);
          s.cells = cells;
          s.capacity = slab->capacity;
        }
        itsClaimed.push_back(slab->number);
        s.slab = slab;
        return s.cells[slab->PlaceOf(obj)];
      }
    }
    return *itsOthers.Insert(obj, Cell{0, 0}).first;
  }
  // Empties the table for the next transaction: `objs` are the objects that have cells. Storage
  // beyond an ordinary transaction's needs is given back.
  template <class Objects>
  void Reset(const Objects& objs) {
    if (itsBytes + itsSlabs.capacity() * sizeof(SlabCells) > kKeptBytes) {
      Free();
    } else {
      objs.ForEach([&](const auto& r) {
        if (Cell* c = Find(r.obj)) *c = Cell{0, 0};
      });
      for (std::uint32_t n : itsClaimed) itsSlabs[n].slab = nullptr;
    }
    itsClaimed.clear();
    itsOthers.Reset();
  }
  ~RecTable() { Free(); }

 private:
  struct SlabCells {
    const DBSlab* slab = nullptr;  // the slab whose objects' cells these are now (null: none)
    Cell* cells = nullptr;         // zeroed when unclaimed
    std::uint32_t capacity = 0;
  };
  void Free() {
    for (SlabCells& s : itsSlabs) std::free(s.cells);
    std::vector<SlabCells>().swap(itsSlabs);
    itsBytes = 0;
  }
  std::vector<SlabCells> itsSlabs;       // by slab number
  std::vector<std::uint32_t> itsClaimed;  // the numbers whose slab is set
  std::size_t itsBytes = 0;               // of the cells
  FlatMap<const DBLObj*, Cell, PtrHash> itsOthers;
};

struct PhaseQueue {
  // The messages in queue order (a delivery takes them all at once; growing never copies them).
  ChunkedLog<PhaseMsg, 512> msgs;
  // Names this queue's messages in the transaction's chains of waiting messages (see
  // TrnState::QueuedNode): a delivery hands the messages over to a batch with their generation, and
  // the queue takes a new one.
  std::uint32_t gen = 0;
  std::uint32_t withdrawn = 0;  // messages of msgs that were withdrawn
  // The transaction's count of child commits (TrnState::childCommits) when the queue took its
  // generation: a child that wrote a member since may have delivered a change of it.
  std::uint32_t childCommitsAtStart = 0;
  bool Empty() const { return msgs.size() == withdrawn; }
  // Empties the queue for the next transaction, keeping an ordinary transaction's storage.
  void Reset() {
    msgs.clear();
    withdrawn = 0;
    childCommitsAtStart = 0;
  }
};

// Empties `v`, giving its storage back when it grew beyond kKeptBytes.
template <class T>
void ClearKeepingSome(std::vector<T>& v) {
  if (v.capacity() * sizeof(T) > kKeptBytes) std::vector<T>().swap(v);
  else v.clear();
}

class TrnState {
 public:
  UndoLog log;
  // One record per object the transaction touched: its ObjFlags and the log positions of the first
  // SET of each member (a short list), so that the writes to one object share one hash probe.
  struct ObjRec {
    const DBLObj* obj;
    std::uint8_t flags;
    std::uint8_t checks;  // what its written members ask of the commit (CHECK_* bits)
    std::uint8_t lists;   // the lists of the commit's checks that hold it (LIST_* bits)
    std::uint32_t head;    // first FwNode, kNone when no member was written
    std::uint32_t queued;  // first QueuedNode, kNone when no message for the object waits
    std::uint32_t addedPass;  // the pass (TrnState::passId) the object was added in, 0 when none
  };
  static_assert(sizeof(ObjRec) == 24);
  enum : std::uint8_t { LIST_REQUIRED = 1, LIST_COMMIT = 2 };
  struct FwNode {
    int seq;
    std::uint32_t logPos;
    std::uint32_t next;
    std::uint32_t pass;  // passId when it was made
  };
  static constexpr std::uint32_t kNone = 0xffffffffu;
  // Records and nodes in chunks: a large transaction's growth never copies them.
  RecTable recTable;
  ChunkedLog<ObjRec, 2048> recs;
  ChunkedLog<FwNode, 2048> fw;

  // The two objects whose records were looked up last (the newest first): an add and the sets
  // that give the new object its values, or a set and the one its trap makes on a partner, find
  // their records without a hash probe. A hit does not reorder them, so that a run of sets that
  // each reach the object before keeps finding it.
  const DBLObj* lastObj[2] = {nullptr, nullptr};
  std::uint32_t lastRec[2] = {0, 0};

  ObjRec& Rec(const DBLObj* obj) {
    if (obj && obj == lastObj[0]) return recs[lastRec[0]];
    if (obj && obj == lastObj[1]) return recs[lastRec[1]];
    RecTable::Cell& cell = recTable.Make(obj);
    if (!cell.rec) {
      recs.push_back({obj, 0, 0, 0, kNone, kNone, 0});
      cell.rec = static_cast<std::uint32_t>(recs.size());
    }
    lastObj[1] = lastObj[0];
    lastRec[1] = lastRec[0];
    lastObj[0] = obj;
    lastRec[0] = cell.rec - 1;
    return recs[cell.rec - 1];
  }
  const ObjRec* FindRec(const DBLObj* obj) const {
    if (obj && obj == lastObj[0]) return &recs[lastRec[0]];
    if (obj && obj == lastObj[1]) return &recs[lastRec[1]];
    const RecTable::Cell* cell = recTable.Find(obj);
    return cell && cell->rec ? &recs[cell->rec - 1] : nullptr;
  }
  std::uint8_t FlagsOf(const DBLObj* obj) const {
    if (obj && obj == lastObj[0]) return recs[lastRec[0]].flags;
    if (obj && obj == lastObj[1]) return recs[lastRec[1]].flags;
    const RecTable::Cell* cell = recTable.Find(obj);
    return cell ? cell->flags : 0;
  }
  // Adds `flags` to the object of record `r`, in the record and in its cell.
  void AddFlags(ObjRec& r, std::uint8_t flags) {
    if ((r.flags & flags) == flags) return;
    r.flags |= flags;
    RecTable::Cell* cell = recTable.Find(r.obj);
    cell->flags |= flags;
    if (flags & TRN_ADDED) ListForCommit(r, *cell);
  }
  // The records the commit's checks of links and extended keys read: those of objects added, or
  // with a written member that asks for a check (ObjRec::checks), by index in `recs`, each once.
  std::vector<std::uint32_t> commitCheck;
  void ListForCommit(ObjRec& r, const RecTable::Cell& cell) {
    if (r.lists & LIST_COMMIT) return;
    r.lists |= LIST_COMMIT;
    commitCheck.push_back(cell.rec - 1);
  }
  // Log position of the first SET of (obj, seq) in this transaction, or null.
  const std::uint32_t* FirstWrite(const DBLObj* obj, int seq) const {
    const ObjRec* r = FindRec(obj);
    for (std::uint32_t n = r ? r->head : kNone; n != kNone; n = fw[n].next)
      if (fw[n].seq == seq) return &fw[n].logPos;
    return nullptr;
  }
  // Records the first SET of a member (`mr`: the meta's run time); later ones change nothing. Its node.
  const FwNode& NoteWrite(const MetaRuntime& mr, ObjRec& r, int seq, std::uint32_t logPos) {
    for (std::uint32_t n = r.head; n != kNone; n = fw[n].next)
      if (fw[n].seq == seq) return fw[n];
    if (static_cast<std::size_t>(seq) < mr.checkOnWrite.size() && mr.checkOnWrite[static_cast<std::size_t>(seq)]) {
      r.checks |= mr.checkOnWrite[static_cast<std::size_t>(seq)];
      ListForCommit(r, *recTable.Find(r.obj));
    }
    fw.push_back({seq, logPos, r.head, passId});
    r.head = static_cast<std::uint32_t>(fw.size() - 1);
    return fw[r.head];
  }
  PhaseQueue queues[9];                                         // by phase
  // One message waits per (object, member or operation) in a queue: a set joins the message that
  // waits, which keeps the earliest old value. The messages that wait for an object are found from
  // its record, which the set has just read, in a short chain (one node per member or operation and
  // queue generation): nothing spread over the whole transaction is probed. A node whose generation
  // no queue or batch has any more is reused.
  struct QueuedNode {
    int key;             // member seq, or the operation's tag
    std::uint32_t gen;   // the queue's generation
    std::uint32_t index; // the message's index in that queue
    std::uint32_t next;
  };
  ChunkedLog<QueuedNode, 4096> queuedNodes;  // growing never copies them
  std::uint32_t genCount = 0;
  // A new generation for a queue of `phase` (the phase is kept in its low bits).
  std::uint32_t NewGen(int phase) { return ++genCount << 4 | static_cast<std::uint32_t>(phase); }
  void NewGens() {
    genCount = 0;
    for (int p = 0; p < 9; ++p) queues[p].gen = NewGen(p);
  }
  TrnState() { NewGens(); }
  // Whether the queue of generation `gen`, or a batch taken from it, still holds its messages.
  bool GenLive(std::uint32_t gen) const {
    if (queues[gen & 15].gen == gen) return true;
    for (const Batch& b : batches)
      if (b.queue->gen == gen) return true;
    return false;
  }
  // The index of the message for (obj, key) in the queue or batch of generation `gen`, or null.
  std::uint32_t* QueuedIndex(const DBLObj* obj, int key, std::uint32_t gen) {
    const ObjRec* r = FindRec(obj);
    for (std::uint32_t n = r ? r->queued : kNone; n != kNone; n = queuedNodes[n].next)
      if (queuedNodes[n].key == key && queuedNodes[n].gen == gen) return &queuedNodes[n].index;
    return nullptr;
  }
  // The same, adding a node with `index` when there is none: whether it was added.
  std::pair<std::uint32_t*, bool> QueueIndex(ObjRec& r, int key, std::uint32_t gen, std::uint32_t index) {
    std::uint32_t reuse = kNone;
    for (std::uint32_t n = r.queued; n != kNone; n = queuedNodes[n].next) {
      QueuedNode& q = queuedNodes[n];
      if (q.key == key && q.gen == gen) return {&q.index, false};
      if (reuse == kNone && !GenLive(q.gen)) reuse = n;
    }
    if (reuse == kNone) {
      queuedNodes.push_back({key, gen, index, r.queued});
      reuse = r.queued = static_cast<std::uint32_t>(queuedNodes.size() - 1);
    } else {
      queuedNodes[reuse].key = key;
      queuedNodes[reuse].gen = gen;
      queuedNodes[reuse].index = index;
    }
    return {&queuedNodes[reuse].index, true};
  }
  // The old texts and blobs of the set messages queued in this transaction (the copies of a message
  // in several queues share one).
  ChunkedLog<ValueBox, 256> msgOld;
  // Phase messages being delivered, innermost last (a FireTriggers() drain inside a delivery nests).
  struct Delivery {
    const DBLObj* obj;
    const MTMember* member;     // set messages only
    std::uint32_t firstQueued;  // its part of `queuedInDelivery`
    std::uint32_t childCommits;  // the transaction's count of child commits when it began
  };
  std::vector<Delivery> delivering;
  // The queues whose messages are being delivered, innermost last (a drain inside a delivery opens
  // another), each with the index of the message it delivers: a waiting message of such a batch is
  // one after that index.
  struct Batch {
    std::uint8_t phase;
    PhaseQueue* queue;
    std::size_t current;
  };
  std::vector<Batch> batches;
  // The set messages queued while a delivery runs, by (phase, index in its queue): the delivery
  // withdraws those whose member is back at the message's old value when it ends (kDrained: the
  // message has been delivered meanwhile by a drain).
  struct Queued {
    static constexpr std::uint8_t kDrained = 0xff;
    std::uint8_t phase;
    std::uint32_t index;
  };
  std::vector<Queued> queuedInDelivery;
  // Commits of children into this transaction, and for each member a child wrote, the number of the
  // last commit that wrote it: the child's own phases delivered its changes to the traps, which the
  // waiting messages of this transaction know nothing of.
  std::uint32_t childCommits = 0;
  FlatMap<ObjMember, std::uint32_t, ObjMemberHash> childWrites;
  void NoteChildWrite(const DBLObj* obj, int seq) {
    *childWrites.Insert(ObjMember{obj, seq}, 0).first = childCommits;
  }
  // Whether a child committed a write of (obj, seq) after the child commit numbered `since`.
  bool ChildWroteSince(ObjMember key, std::uint32_t since) const {
    if (childCommits == since) return false;
    const std::uint32_t* last = childWrites.Find(key);
    return last && *last > since;
  }
  // A Commit of the transaction is running (a trap cannot commit it from inside).
  bool committing = false;
  // Fire-triggers passes, and the drains running inside them, counted toward the limit; whether the
  // count has gone beyond it (then no pass or drain of the count runs again).
  static constexpr int kPassLimit = 1000;
  bool inPass = false;
  int passCount = 0;
  bool passLimitReached = false;
  // The values members had when the current pass began, for those written since: (obj, member
  // seq) -> the value (of the member's slot kind; a text or a blob in passBoxes). An object added
  // in the pass (its record's addedPass is passId) has none: it did not exist when the pass began.
  // Nor has a member of an object not added by the transaction whose first write in it was made in
  // the pass (its FwNode's pass is passId): its value then is the undo log's old value of that
  // write. A pass's entries are dropped at its end, their storage kept for the next pass.
  FlatMap<ObjMember, OldValue, ObjMemberHash> passStart;
  ChunkedLog<ValueBox, 256> passBoxes;
  std::uint32_t passId = 1;  // names the current pass (and any since the last one)
  // Starts a new pass for the change tests: the values now are those at its start.
  void NewPass() {
    passStart.ClearKeepingStorage();
    passBoxes.clear();
    ++passId;
  }
  // Whether the object of `r` was added in the current pass.
  bool AddedInPass(const ObjRec& r) const { return inPass && r.addedPass == passId; }
  // Marks the object of `r` added now (in the current pass, when one runs).
  void NoteAdded(ObjRec& r) {
    AddFlags(r, TRN_ADDED);
    if (inPass) r.addedPass = passId;
  }
  // Whether the first write of a member, of node `n`, tells the member's value at the pass start
  // (the undo log's old value) for the object of `r`: it was made in the pass, and no write the log
  // does not hold (one to an object the transaction added) came before it.
  bool FirstWrittenInPass(const ObjRec& r, const FwNode& n) const {
    return inPass && n.pass == passId && !(r.flags & TRN_ADDED);
  }
  // Keeps the value `value` (of slot kind `kind`) of (obj, seq) as at the pass start, unless the
  // object was added in the pass, the member's first write `first` (null: none logged) tells it, or
  // the member has a value kept already.
  void KeepPassStart(const ObjRec& r, int seq, int kind, const void* value, const FwNode* first) {
    if (AddedInPass(r) || (first && FirstWrittenInPass(r, *first))) return;
    auto [old, inserted] = passStart.Insert(ObjMember{r.obj, seq}, OldValue{});
    if (inserted) old->Keep(kind, value, passBoxes);
  }
  // Entries of unique indexes inserted next to an equal key, and objects whose required members
  // must be checked: the commit checks these only (equal keys coexist until then).
  struct Suspect {
    MTIndex* index;
    const DBLObj* owner;
    const DBLObj* obj;
  };
  std::vector<Suspect> suspects;
  std::vector<const DBLObj*> requiredCheck;  // each object once
  void CheckRequired(ObjRec& r) {
    if (r.lists & LIST_REQUIRED) return;
    r.lists |= LIST_REQUIRED;
    requiredCheck.push_back(r.obj);
  }
  // Index entry changes whose immediate traps are running (innermost last).
  struct EntryChange {
    MTIndex* index;
    const DBLObj* owner;
    const DBLObj* obj;
    bool insert;
    bool operator==(const EntryChange&) const = default;
  };
  std::vector<EntryChange> changing;
  // Versions of sets as the transaction's old view sees them (see OldVersion in Index.cpp), by
  // (index, owner), with the count of changes of the index's storage they were made at.
  struct OldVersion {
    SetView version;
    std::uint64_t changes;
    std::uint64_t trees;  // DatabaseState::treesChanged then
  };
  std::map<std::pair<const MTIndex*, const DBLObj*>, OldVersion> oldVersions;
  // The versions of sets this transaction read without other open trees' changes (see OthersVersion
  // in Index.cpp), by (index, owner), as OldVersion; read and written under the data mutex.
  std::map<std::pair<const MTIndex*, const DBLObj*>, OldVersion> othersVersions;
  // The object this transaction added that waits for its first values (see PlacePending), the
  // same as its entry in DatabaseState::pending; written under the data mutex.
  const DBLObj* pendingObj = nullptr;
  // The copies GetFast handed out in this transaction while it was shared between threads.
  ReadCache readCache;
  // The top-level transaction of the transaction's tree (null for a version's), and a top-level
  // transaction's tag (see DatabaseState::liveTrees): what its tree claims is named by it. Kept by a
  // rollback's Reset, until the transaction ends.
  DBTransaction* tree = nullptr;
  const DBDatabase* treeDb = nullptr;  // its database
  std::uint64_t claimTag = 0;
  // The object of the tree's database this transaction last claimed for its tree (or found claimed by
  // it): a run of writes to one object tests its claim word once. A claim lasts as long as the tree, which outlives the
  // transaction's state (a commit that goes on takes a new state).
  const DBLObj* lastClaimed = nullptr;
  // A top-level transaction's (under the database's dataMutex): its commit has passed its checks and
  // writes nothing more; the other trees read what it holds as it is, as committed (its claims still
  // refuse their writes until it ends).
  bool published = false;
  // A top-level transaction's: the committed values of the members its tree wrote on objects it
  // claimed, kept at each member's first write in a transaction of the tree: what other trees read
  // (see ReadSlot). Appended in the order of the writes, under the database's dataMutex; whoever
  // reads them chains each object's entries from its DatabaseState::committedHeads cell first (see
  // LinkCommitted), so that a tree alone pays for no chain. Of the entries of one member, the first
  // holds the committed value.
  struct Committed {
    int seq;
    std::uint32_t next;  // index + 1 of the object's next entry (0: none)
    const DBLObj* obj;
    OldValue value;
  };
  ChunkedLog<Committed, 1024> committed;
  std::size_t committedLinked = 0;  // the entries chained so far
  ChunkedLog<ValueBox, 256> committedBoxes;
  // A top-level transaction's: (object, target) where a link without inverse index of an object its
  // tree claimed moved away from its committed target, the object kept among the target's sources in
  // DatabaseState::pointedBy while the tree is open (see SlotWrite); EndTree drops those the object
  // no longer names. Under the database's dataMutex.
  std::vector<std::pair<const DBLObj*, const DBLObj*>> keptSources;
  // A top-level transaction's: the changes of set memberships (index entries, and liveness for the
  // sets of a class's objects) of the objects its tree claimed, in the order the set operations made
  // them. Appended under the database's dataMutex by whatever thread made them; read under it by the
  // other trees, which sort them by set when they read (see SortSetChanges in Claims.cpp).
  struct SetChange {
    const void* set;  // the index, or the object's class for its liveness
    const DBLObj* owner;
    const DBLObj* obj;
    bool removal;
    bool added;  // the tree added the object
  };
  std::vector<SetChange> setChanges;
  std::size_t setChangesSorted = 0;
  // By set (index and owner; class and null): each object whose entry the tree changed, once, and
  // whether the entry was there when last committed.
  struct Touched {
    const DBLObj* obj;
    bool wasIn;
  };
  using SetKey = std::pair<const void*, const DBLObj*>;
  struct SetKeyHash {
    std::size_t operator()(const SetKey& k) const { return PtrHash()(k.first) ^ PtrHash()(k.second) * 31; }
  };
  std::unordered_map<SetKey, std::vector<Touched>, SetKeyHash> touched;
  struct EntryKey {
    const void* set = nullptr;
    const DBLObj* owner = nullptr;
    const DBLObj* obj = nullptr;
    bool operator==(const EntryKey&) const = default;
  };
  struct EntryKeyHash {
    std::size_t operator()(const EntryKey& k) const {
      return PtrHash()(k.obj) ^ PtrHash()(k.set) * 31 ^ PtrHash()(k.owner) * 7;
    }
  };
  FlatMap<EntryKey, char, EntryKeyHash> touchedEntries;
  std::vector<const MTClass*> touchedClasses;  // the classes with a key in `touched`
  // The objects the tree added (appended under dataMutex), and by class once other trees read them:
  // their entries in extents and in the sets of their classes' objects are not in setChanges.
  std::vector<const DBLObj*> addedObjs;
  std::size_t addedSorted = 0;
  std::unordered_map<const MTClass*, std::vector<const DBLObj*>> addedByClass;
  // A top-level transaction's: the unique indexes its tree removed committed entries of (each
  // counted in its IndexStore::held), and, made when another tree's commit checks them, by set: the
  // objects that were there when committed, in the order of their committed keys, with the size of
  // the set's `touched` list then. Under the database's dataMutex; EndTree empties them.
  std::vector<MTIndex*> heldIndexes;
  struct HeldKeys {
    std::vector<const DBLObj*> objs;
    std::size_t from = 0;
  };
  std::unordered_map<SetKey, HeldKeys, SetKeyHash> heldKeys;
  // Empties the state for reuse by another transaction: the storage an ordinary transaction needs
  // stays, what a large one needed beyond that is given back.
  void Reset() {
    ClearKeepingSome(suspects);
    ClearKeepingSome(requiredCheck);
    ClearKeepingSome(commitCheck);
    changing.clear();
    oldVersions.clear();
    othersVersions.clear();
    pendingObj = nullptr;
    log.clear();
    recTable.Reset(recs);
    recs.clear();
    lastObj[0] = lastObj[1] = nullptr;
    fw.clear();
    for (PhaseQueue& q : queues) q.Reset();
    queuedNodes.clear();
    msgOld.clear();
    delivering.clear();
    batches.clear();
    NewGens();
    queuedInDelivery.clear();
    childCommits = 0;
    childWrites.Reset();
    committing = false;
    inPass = false;
    passCount = 0;
    passLimitReached = false;
    passStart.Reset();
    passBoxes.clear();
    passId = 1;
    readCache.Clear();
    lastClaimed = nullptr;
  }
};


inline void AddFlags(TrnState* st, const DBLObj* obj, std::uint8_t flags) { st->AddFlags(st->Rec(obj), flags); }

// Before a write of `trn` to `obj`: whether its tree holds the object (claiming it on the tree's first
// write). Once claimed, a write reads the object's claim word and compares it with its tree's tag:
// no lock, no lookup.
inline bool Claim(DBTransaction* trn, const DBLObj* obj) {
  TrnState* st = trn->GetStateP();
  if (!st || !st->tree || obj == st->lastClaimed) return true;
  const TrnState* top = st->tree->GetStateP();
  DBSlab* slab = DBSlab::Of(obj);
  if (top && top->claimTag && slab->db == st->treeDb)
    if (std::uint64_t* cells = std::atomic_ref<std::uint64_t*>(slab->claims).load(std::memory_order_acquire)) {
      // A free word is taken at once; the slow way makes the cells, and frees the word of an ended tree.
      std::atomic_ref<std::uint64_t> word(cells[slab->PlaceOf(obj)]);
      std::uint64_t seen = word.load(std::memory_order_acquire);
      if (SameTree(seen, top->claimTag) ||
          (!seen && word.compare_exchange_strong(seen, top->claimTag, std::memory_order_acq_rel, std::memory_order_acquire))) {
        st->lastClaimed = obj;
        return true;
      }
    }
  // (Not remembered here: what the slow way lets through may hold no claim, such as an object of
  // another database; the next write finds the claim, if any, the quick way.)
  return ClaimSlow(trn, obj);
}

void QueuePhase(DBTransaction* trn, const TrapSet& traps, PhaseMsg&& msg, ObjMember key);
// A new object with a new id (id 0) or the given one; null when no id is left (or the given one lies
// beyond the last), or when the class's constructor threw (then `*threw` is set).
DBLObj* NewObject(DBDatabase* db, MTClass* cls, std::uint32_t id, bool* threw = nullptr);
// Set with its checks and immediate traps (`allowDeleted`: the core clearing a deleted object's links).
bool SetImpl(DBTransaction* trn, DBLObj* obj, MTMember* m, const DBValue& value, bool allowDeleted);
// Add and Delete with their checks and immediate traps, for the core's own objects too (a
// relation's pairs, which DBLObj::Add and Delete refuse to callers).
DBLObj* AddImpl(DBTransaction* trn, MTClass* cls);
bool DeleteImpl(DBTransaction* trn, DBLObj* obj);
// Whether a caller's write of an object of `cls` (`obj`, `m` when given) is refused as a write of a
// relation's pair object (LS_ERR_RELATION_ENTRY added to `trn`).
bool RefuseEntryWrite(DBTransaction* trn, MTClass* cls, DBLObj* obj, MTMember* m = nullptr);
// The other end of a one-to-one relation with links at both ends (null for any other link).
MTMember* PartnerLink(const MTMember* m);
// The live objects whose links name `obj`, with the link; with `trn` while trees are isolated, also
// those that name it as last committed for other open trees.
std::vector<std::pair<DBLObj*, MTMember*>> LinksTo(DatabaseState* ds, const DBLObj* obj, DBTransaction* trn = nullptr);
// Runs the transaction-operation chain of `phase` around `core` (the phase's own step).
void RunTrnChain(DBTransaction* trn, DBTrapPhase phase, void (*core)(DBTrapMessage*));

}  // namespace lodestore
