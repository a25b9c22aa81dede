// The undo log and rollback: every change a transaction made, undone in reverse order.
#include "TrnState.h"

using namespace lodestore;

namespace {

struct RefHash {
  std::size_t operator()(std::uint32_t k) const { return static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ULL) >> 32); }
};

// A set of object references: a bit per place of each slab that holds one of them, so that a test
// costs a few instructions and the marks of a large rollback stay in the cache.
class RefMarks {
 public:
  void Set(std::uint32_t ref) {
    std::uint64_t* w = Words(ref);
    if (!w) {
      itsSlabs.Insert(ref >> DatabaseState::kPlaceBits, static_cast<std::uint32_t>(itsBits.size()));
      itsBits.resize(itsBits.size() + kWords);
      itsLastSlab = kNone;  // the words may have moved
      w = Words(ref);
    }
    *w |= Bit(ref);
  }
  bool Test(std::uint32_t ref) {
    const std::uint64_t* w = Words(ref);
    return w && (*w & Bit(ref));
  }

 private:
  static constexpr std::uint32_t kPlaceMask = (1u << DatabaseState::kPlaceBits) - 1;
  static constexpr std::size_t kWords = (std::size_t(1) << DatabaseState::kPlaceBits) / 64;
  static constexpr std::uint32_t kNone = 0xffffffffu;
  static std::uint64_t Bit(std::uint32_t ref) { return std::uint64_t(1) << (ref & 63); }
  // The word of `ref`, or null when its slab has no mark. Neighbouring references are mostly of
  // one slab: the last slab found is kept.
  std::uint64_t* Words(std::uint32_t ref) {
    const std::uint32_t slab = ref >> DatabaseState::kPlaceBits;
    if (slab != itsLastSlab) {
      const std::uint32_t* at = itsSlabs.Find(slab);
      if (!at) return nullptr;
      itsLastSlab = slab;
      itsLastWords = itsBits.data() + *at;
    }
    return itsLastWords + (ref & kPlaceMask) / 64;
  }
  FlatMap<std::uint32_t, std::uint32_t, RefHash> itsSlabs;  // slab number -> its first word in itsBits
  std::vector<std::uint64_t> itsBits;
  std::uint32_t itsLastSlab = kNone;
  std::uint64_t* itsLastWords = nullptr;
};

// Calls f(index, owner) for each set that holds `obj` as an element: its extents (unless its
// delete took it out of them: looking for it there would walk the whole set), the inverse indexes
// of its links' targets and its relation memberships without link.
template <class F>
void ForEachMembership(DatabaseState* ds, DBLObj* obj, F f) {
  ClassRuntime* cr = obj->GetClassP()->GetRuntimeP();
  if (!(StateOf(obj) & OBJ_GONE))
    for (MTIndex* ext : cr->extents) f(ext, static_cast<const DBLObj*>(nullptr));
  if (!cr->links.empty()) {
    MetaRuntime* mr = RuntimeOf(obj->GetClassP()->GetMetaP());
    for (MTMember* link : cr->links) {
      const std::size_t seq = static_cast<std::size_t>(link->GetSeq());
      if (seq >= mr->inverseByMember.size() || mr->inverseByMember[seq].empty()) continue;
      const DBLObj* target = *reinterpret_cast<DBLObj* const*>(obj->Slots() + link->slotOffset);
      if (!target) continue;
      for (MTIndex* ix : mr->inverseByMember[seq]) f(ix, target);
    }
  }
  const Memberships::List* list = ds->relMembers.Find(obj);
  if (!list) return;
  // A copy: removing an entry changes the memberships.
  const auto copy = *list;
  for (auto& [ix, owner] : copy) f(ix, static_cast<const DBLObj*>(owner));
}

// A set that entries of added objects leave.
struct Leaving {
  MTIndex* index;
  const DBLObj* owner;
  KeyedSet* set;
  std::size_t count;  // entries of added objects it may hold
  bool rebuild;
};

// A set loses its entries one by one below this share of its size (each removal costs O(log n));
// at or above it the set is rebuilt without them in one pass (O(n)).
constexpr std::size_t kRebuildShare = 8;

// Objects the rolled-back transaction added (`added`, marked in `marks`) leave every index that
// holds them as an element, where their latest values put them, and die. A set that loses a large
// part of its entries is rebuilt without them in one pass; versions that iterators hold keep their
// nodes.
void RemoveAdded(DatabaseState* ds, const std::vector<DBLObj*>& added, RefMarks& marks) {
  std::vector<Leaving> sets;
  FlatMap<const KeyedSet*, std::uint32_t, PtrHash> setOf;
  // Consecutive objects are mostly of one class and owner: the last set found is kept.
  MTIndex* lastIndex = nullptr;
  const DBLObj* lastOwner = nullptr;
  Leaving* last = nullptr;
  auto find = [&](MTIndex* ix, const DBLObj* owner) -> Leaving* {
    if (ix == lastIndex && owner == lastOwner) return last;
    KeyedSet* set = ds->Store(ix)->Get(owner, false);
    if (!set) return nullptr;
    auto [at, made] = setOf.Insert(set, static_cast<std::uint32_t>(sets.size()));
    if (made) sets.push_back({ix, owner, set, 0, false});
    lastIndex = ix;
    lastOwner = owner;
    last = &sets[*at];
    return last;
  };
  // Dead at once (under the data mutex); what follows reads only their OBJ_GONE bit, which this
  // leaves as it is.
  for (DBLObj* obj : added) {
    ForEachMembership(ds, obj, [&](MTIndex* ix, const DBLObj* owner) {
      if (Leaving* l = find(ix, owner)) ++l->count;
    });
    ds->SetStateLocked(obj, StateOf(obj) | OBJ_DEAD);
  }
  bool oneByOne = false;
  for (Leaving& l : sets) {
    l.rebuild = l.count * kRebuildShare >= l.set->Size();
    oneByOne = oneByOne || !l.rebuild;
  }
  if (oneByOne)
    for (DBLObj* obj : added)
      ForEachMembership(ds, obj, [&](MTIndex* ix, const DBLObj* owner) {
        if (Leaving* l = find(ix, owner); l && !l->rebuild) RawRemove(ds, ix, owner, obj);
      });
  // In a set, the entries of added objects are those of the objects above: the set of a link's
  // target holds the objects whose link names it, a relation's set those whose memberships say so.
  std::vector<DBLObj*> dropped;
  for (Leaving& l : sets) {
    if (!l.rebuild) continue;
    const IndexRuntime* rt = l.index->GetRuntimeP();
    const bool related = rt->kind == IndexRuntime::RELATION && l.owner;
    dropped.clear();
    const std::size_t removed = l.set->RemoveWhere(*rt, [&](std::uint32_t ref) {
      if (!marks.Test(ref)) return false;
      if (related) dropped.push_back(ds->Deref(ref));
      return true;
    });
    ds->Store(l.index)->changes += removed;
    // Memberships of relation indexes without link go with their entries.
    for (DBLObj* obj : dropped) DropMembership(ds, l.index, l.owner, obj);
  }
  // The dead objects name nothing any more (their links leave the reverse store).
  DBLObj* none = nullptr;
  for (DBLObj* obj : added)
    for (MTMember* link : obj->GetClassP()->GetRuntimeP()->links)
      if (*reinterpret_cast<DBLObj* const*>(obj->Slots() + link->slotOffset)) SlotWrite(ds, obj, link, &none);
}

// Puts an entry back into the set it left. In an inverse index the entry left its owner's set when
// its link moved away from the owner, and the undo step that restores the link comes later (it was
// logged first): the entry's key is built with the owner in the link, as it was when it left, since
// the key may hold the link itself.
// Returns whether the entry sits next to an equal key of a unique index (see RawInsert).
bool PutBack(DatabaseState* ds, const Undo& u) {
  MTIndex* const ix = u.index();
  DBLObj* const obj = u.obj();
  MTMember* link = u.owner() && ix->GetRuntimeP()->kind == IndexRuntime::INVERSE ? ix->GetLinkMemberP() : nullptr;
  if (!link || link->slotOffset < 0) return RawInsert(ds, ix, u.owner(), obj);
  auto* slot = reinterpret_cast<DBLObj**>(obj->Slots() + link->slotOffset);
  DBLObj* const now = *slot;
  *slot = const_cast<DBLObj*>(u.owner());
  const bool suspect = RawInsert(ds, ix, u.owner(), obj);
  *slot = now;
  return suspect;
}

// Undoes `u`; true when it put an entry back next to an equal key of a unique index.
bool Undo1(DatabaseState* ds, const Undo& u) {
  switch (u.kind()) {
    case Undo::SET:
      SlotWrite(ds, u.obj(), u.member(), u.Old());
      break;
    case Undo::ADD: break;  // see DoRollback
    case Undo::DEL:
      // Its links are back (their clearing was logged after the delete).
      ds->SetState(u.obj(), StateOf(u.obj()) & ~(OBJ_DELETED | OBJ_GONE));
      if (u.obj()->GetClassP()->GetRuntimeP()->relationEntries) NotePair(ds, u.obj());
      break;
    case Undo::IDX_INS: RawRemove(ds, u.index(), u.owner(), u.obj()); break;
    case Undo::IDX_REM: return PutBack(ds, u);
  }
  return false;
}

void CoreRollbackPhase(DBTrapMessage*) {}
}  // namespace

void DBTransaction::DoRollback() {
  TrnState* st = itsStateP.get();
  if (!st) return;
  DatabaseState* ds = itsDbP->GetStateP();
  // An object still waiting for its first values enters its extents, to leave them with the rest.
  PlacePending(ds, st);
  {
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    ds->undoing = true;
    struct Done {
      DatabaseState* ds;
      ~Done() { ds->undoing = false; }
    } done{ds};
    // Objects the transaction added (its committed children's included) leave every index first,
    // where their latest values put them, whatever path they took; the entries about them are then
    // skipped, so that no undo step can put them back where an older value had them.
    // They are those of the transaction's records (one an object) flagged as added, as each add
    // is logged: the records are read rather than the longer log.
    RefMarks marks;
    std::vector<DBLObj*> added;
    added.reserve(st->recs.size());  // the pages of the part left unused are never touched
    for (const TrnState::ObjRec& r : st->recs) {
      if (!(r.flags & TRN_ADDED)) continue;
      added.push_back(const_cast<DBLObj*>(r.obj));
      marks.Set(ds->RefOf(r.obj));
    }
    RemoveAdded(ds, added, marks);
    // An entry put back next to an equal key (one a sibling, or another tree, brought there since)
    // is the parent's to check at its commit.
    TrnState* pst = itsParentP && !itsParentP->itsIsVersion ? itsParentP->GetStateP() : nullptr;
    st->log.ForEachBackward([&](const Undo& u) {
      if (u.kind() != Undo::ADD && !marks.Test(ds->RefOf(u.obj())) && Undo1(ds, u) && pst)
        pst->suspects.push_back({u.index(), u.owner(), u.obj()});
    });
  }
  st->Reset();
}

bool DBTransaction::Rollback(bool) {
  if (itsViewOfP || itsIsVersion) return false;
  if (itsState != READWRITE && itsState != COMMIT_FAILED && itsState != FIRST_PHASE_OK) return false;
  // Asked by a trap in the middle of an operation that goes on writing into the transaction:
  // refused, and the error fails its commit, which then rolls it back whole.
  if (OperationScope::UnderWay(this)) {
    AddCoreError(this, LS_ERR_API, nullptr);
    return false;
  }
  // A tree whose commit has passed its checks reads as committed to the other trees, which may have
  // built on it already: a trap of its commit phase can no longer roll it back.
  if (itsState == FIRST_PHASE_OK && TreeOf(this) == this) {
    AddCoreError(this, LS_ERR_API, nullptr);
    return false;
  }
  const Hold hold(this);  // its end may give back the last other reference
  std::lock_guard<std::recursive_mutex> commitLock(itsDbP->GetCommitMutex());
  RollbackChildren();
  if (itsState == ROLLEDBACK) return true;  // a child's rollback trap rolled this one back
  DoRollback();
  // The state is final before the rollback traps run: they can no longer write, and a Commit or
  // phase that is running sees the transaction ended.
  itsState = ROLLEDBACK;
  RunTrnChain(this, PHASE_ROLLBACK, &CoreRollbackPhase);
  End(ROLLEDBACK);
  return true;
}
