// Isolation between trees (a top-level transaction and its children): claims on the objects a tree
// writes, and the committed keys it holds for the other trees' duplicate checks.
#include <algorithm>

#include "TrnState.h"

namespace lodestore {

DBTransaction* TreeOf(DBTransaction* trn) {
  if (!trn || trn->IsParent()) return nullptr;
  if (trn->IsOldView()) trn = trn->GetViewOfP();
  while (trn->GetParentP() && !trn->GetParentP()->IsParent()) trn = trn->GetParentP();
  return trn;
}

// How an error names a transaction: its name and its user, when it has them.
RKString TransactionText(DBTransaction* trn) {
  RKString out;
  if (trn->GetName().empty()) {
    out = RKString(u"an unnamed transaction");
  } else {
    out = RKString(u"transaction \"");
    out += trn->GetName();
    out += RKString(u"\"");
  }
  const RKString user = trn->GetUserNameW();
  if (!user.empty()) {
    out += RKString(u" of user ");
    out += user;
  }
  return out;
}

namespace {
// Adds to `trn` the error that refuses a write to `obj`, which open tree `holder` holds.
void AddHeldError(DBTransaction* trn, const DBLObj* obj, DBTransaction* holder) {
  const RKMessageSourceI* src = trn->GetMetaP() ? trn->GetMetaP()->GetMessageSource() : nullptr;
  auto* e = new DBErrorFld(src, LS_ERR_HELD, RKErrorI::E_NORMAL, const_cast<DBLObj*>(obj), nullptr);
  e->SetParam(0, TransactionText(holder));
  trn->AddError(RKSmartPtr<RKErrorI>(e), const_cast<DBLObj*>(obj));
}
}  // namespace

namespace {
// Tags name trees of every database: a word of one database never names a tree of another. Even
// numbers from 2; a tree's words are odd for the objects it added.
std::atomic<std::uint64_t> g_lastTag{0};
}  // namespace

std::uint64_t* DatabaseState::MakeClaimCells(DBSlab* slab) {
  std::atomic_ref<std::uint64_t*> ref(slab->claims);
  std::lock_guard<std::recursive_mutex> lock(dataMutex);
  std::uint64_t* cells = ref.load(std::memory_order_acquire);
  if (!cells) {
    cells = static_cast<std::uint64_t*>(std::calloc(slab->capacity, sizeof(std::uint64_t)));
    if (!cells) throw std::bad_alloc();
    claimSlabs.push_back(slab);
    ref.store(cells, std::memory_order_release);
  }
  return cells;
}

DBTransaction* DatabaseState::HolderOf(const DBLObj* obj, bool* added) const {
  const std::uint64_t word = ClaimOf(obj);
  DBTransaction* tree = word ? TreeOfTag(word) : nullptr;
  if (added) *added = tree && (word & 1);
  return tree;
}

void DatabaseState::FreeClaims() {
  for (DBSlab* slab : claimSlabs) {
    std::atomic_ref<std::uint64_t*> ref(slab->claims);
    std::free(ref.load(std::memory_order_relaxed));
    ref.store(nullptr, std::memory_order_release);
  }
  claimSlabs.clear();
  committedHeads = SlabCells<CommittedHead>();
}

void StartTree(DBTransaction* top) {
  TrnState* st = top->GetStateP();
  DatabaseState* ds = top->GetDatabaseP()->GetStateP();
  st->tree = top;
  st->treeDb = top->GetDatabaseP();
  st->claimTag = g_lastTag.fetch_add(2, std::memory_order_relaxed) + 2;
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  ds->liveTrees.emplace_back(st->claimTag, top);
  ++ds->treesChanged;
}

void DatabaseState::NoteClaimedSetChange(std::uint64_t word, const void* set, const DBLObj* owner, const DBLObj* obj,
                                         bool removal, MTIndex* unique) {
  DBTransaction* tree = TreeOfTag(word);
  if (!tree) return;
  TrnState* st = tree->GetStateP();
  st->setChanges.push_back({set, owner, obj, removal, (word & 1) != 0});
  // A committed entry left a unique index: the tree holds its key (see HeldBy).
  if (unique && !(word & 1) && std::find(st->heldIndexes.begin(), st->heldIndexes.end(), unique) == st->heldIndexes.end()) {
    st->heldIndexes.push_back(unique);
    ++Store(unique)->held;
  }
}

namespace {
// Sorts the set changes of tree `st` made since the last call by set (under dataMutex). An object's
// first change in a set tells whether its entry was there when last committed: no other tree changed
// it before (the tree claimed the object first), and an object the tree added was in none.
void SortSetChanges(TrnState* st) {
  for (; st->setChangesSorted < st->setChanges.size(); ++st->setChangesSorted) {
    const TrnState::SetChange& c = st->setChanges[st->setChangesSorted];
    if (!st->touchedEntries.Insert({c.set, c.owner, c.obj}, 0).second) continue;
    std::vector<TrnState::Touched>& objs = st->touched[{c.set, c.owner}];
    if (objs.empty() && !c.owner && c.set == c.obj->GetClassP()) st->touchedClasses.push_back(c.obj->GetClassP());
    objs.push_back({c.obj, c.removal && !c.added});
  }
}

// Calls visit(tree state) for each open tree other than `trn`'s, its set changes sorted; true when
// some visit returned true.
template <class Visit>
bool ForOtherTrees(DBTransaction* trn, DatabaseState* ds, Visit visit) {
  const DBTransaction* mine = TreeOf(trn);
  bool any = false;
  for (const auto& [tag, tree] : ds->liveTrees) {
    if (tree == mine) continue;
    TrnState* st = tree->GetStateP();
    if (!st || st->published) continue;
    SortSetChanges(st);
    if (visit(st)) any = true;
  }
  return any;
}

// The objects tree `st` added of `cls` and its subclasses, into `leave`; whether there were any.
bool TakeAdded(TrnState* st, const MTClass* cls, std::vector<const DBLObj*>& leave) {
  for (; st->addedSorted < st->addedObjs.size(); ++st->addedSorted) {
    const DBLObj* o = st->addedObjs[st->addedSorted];
    st->addedByClass[o->GetClassP()].push_back(o);
  }
  bool any = false;
  for (const auto& [c, objs] : st->addedByClass)
    if (c->IsDescendentOf(cls)) {
      leave.insert(leave.end(), objs.begin(), objs.end());
      any = true;
    }
  return any;
}

bool TakeTouched(const TrnState* st, const void* set, const DBLObj* owner, std::vector<const DBLObj*>& leave,
                 std::vector<DBLObj*>& back) {
  auto it = st->touched.find({set, owner});
  if (it == st->touched.end()) return false;
  for (const TrnState::Touched& t : it->second) {
    leave.push_back(t.obj);
    if (t.wasIn) back.push_back(const_cast<DBLObj*>(t.obj));
  }
  return true;
}
}  // namespace

int HeldByOtherTree(DBTransaction* trn, const DBLObj* obj) {
  DatabaseState* ds = DBSlab::Of(obj)->db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  bool added = false;
  DBTransaction* holder = ds->HolderOf(obj, &added);
  if (!holder || holder == TreeOf(trn)) return 0;
  if (const TrnState* st = holder->GetStateP(); st && st->published) return 0;
  return added ? -1 : 1;
}

void HeldBy(DBTransaction* trn, DatabaseState* ds, MTIndex* index, const DBLObj* owner, const DBLObj* obj,
            std::vector<DBLObj*>& holders) {
  const IndexRuntime* rt = index->GetRuntimeP();
  ForOtherTrees(trn, ds, [&](TrnState* st) {
    auto touched = st->touched.find({index, owner});
    if (touched == st->touched.end()) return false;
    // The objects that were in the set when committed, sorted by their committed keys (as any other
    // tree reads them) when the tree's changes there grew since the last check.
    TrnState::HeldKeys& held = st->heldKeys[{index, owner}];
    if (held.from != touched->second.size()) {
      held.objs.clear();
      for (const TrnState::Touched& t : touched->second)
        if (t.wasIn) held.objs.push_back(t.obj);
      std::sort(held.objs.begin(), held.objs.end(),
                [&](const DBLObj* a, const DBLObj* b) { return rt->CompareIn(trn, a, b) < 0; });
      held.from = touched->second.size();
    }
    auto at = std::partition_point(held.objs.begin(), held.objs.end(),
                                   [&](const DBLObj* x) { return rt->CompareSeen(trn, x, obj) < 0; });
    for (; at != held.objs.end() && rt->CompareSeen(trn, *at, obj) == 0; ++at)
      if (*at != obj && rt->SameKeySeen(trn, *at, obj)) holders.push_back(const_cast<DBLObj*>(*at));
    return false;
  });
}

bool OtherTrees(DBTransaction* trn, DatabaseState* ds, const MTIndex* index, const DBLObj* owner,
                std::vector<const DBLObj*>& leave, std::vector<DBLObj*>& back) {
  const bool extent = index->GetRuntimeP()->kind == IndexRuntime::EXTENT;
  return ForOtherTrees(trn, ds, [&](TrnState* st) {
    const bool added = extent && TakeAdded(st, index->GetClassP(), leave);
    return TakeTouched(st, index, owner, leave, back) || added;
  });
}

bool OtherTreesClass(DBTransaction* trn, DatabaseState* ds, const MTClass* cls, std::vector<const DBLObj*>& leave,
                     std::vector<DBLObj*>& back) {
  return ForOtherTrees(trn, ds, [&](TrnState* st) {
    bool any = TakeAdded(st, cls, leave);
    for (const MTClass* c : st->touchedClasses)
      if (c->IsDescendentOf(cls) && TakeTouched(st, c, nullptr, leave, back)) any = true;
    return any;
  });
}

bool ClaimSlow(DBTransaction* trn, const DBLObj* obj) {
  TrnState* st = trn->GetStateP();
  DBTransaction* tree = st ? st->tree : nullptr;
  TrnState* treeSt = tree ? tree->GetStateP() : nullptr;
  // A version's writes claim nothing; nor do those of a child whose tree has ended (it is rolled
  // back), nor writes to objects of another database.
  if (!treeSt || !treeSt->claimTag || obj->GetDatabaseP() != trn->GetDatabaseP()) return true;
  const std::uint64_t tag = treeSt->claimTag;
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  std::atomic_ref<std::uint64_t> word = ds->ClaimWord(obj);
  std::uint64_t seen = word.load(std::memory_order_acquire);
  DBTransaction* holder = nullptr;
  for (;;) {
    if (SameTree(seen, tag)) return true;
    if (seen) {
      // Another tag: its tree may have ended, leaving the object free.
      std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
      holder = ds->TreeOfTag(seen);
      if (holder) break;
    }
    if (word.compare_exchange_weak(seen, tag, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
  }
  // Refused at once, never waiting: the holder may stay open for as long as its user likes.
  AddHeldError(trn, obj, holder);
  return false;
}

bool RefuseHeld(DBTransaction* trn, const DBLObj* obj) {
  DatabaseState* ds = DBSlab::Of(obj)->db->GetStateP();
  if (!ds->isolating.load(std::memory_order_acquire)) return false;
  DBTransaction* holder;
  {
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    holder = ds->HolderOf(obj);
    if (!holder || holder == TreeOf(trn)) return false;
  }
  AddHeldError(trn, obj, holder);
  return true;
}

void ClaimAdded(DatabaseState* ds, TrnState* st, const DBLObj* obj) {
  TrnState* treeSt = st && st->tree ? st->tree->GetStateP() : nullptr;
  if (!treeSt || !treeSt->claimTag) return;
  ds->ClaimWord(obj).store(treeSt->claimTag | 1, std::memory_order_release);
  st->lastClaimed = obj;
  treeSt->addedObjs.push_back(obj);
}

void PublishTree(DBTransaction* top) {
  TrnState* st = top->GetStateP();
  if (!st) return;
  DatabaseState* ds = top->GetDatabaseP()->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  st->published = true;
  ++ds->treesChanged;
}

void EndTree(DBTransaction* top) {
  TrnState* st = top->GetStateP();
  if (!st) return;
  DatabaseState* ds = top->GetDatabaseP()->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  // Its tag names no open tree any more: what it claimed is free, without a walk of its objects.
  std::erase_if(ds->liveTrees, [&](const auto& live) { return live.second == top; });
  ++ds->treesChanged;
  st->claimTag = 0;
  st->published = false;
  st->setChanges.clear();
  st->setChangesSorted = 0;
  st->touched.clear();
  st->touchedEntries.Reset();
  st->touchedClasses.clear();
  st->addedObjs.clear();
  st->addedSorted = 0;
  st->addedByClass.clear();
  for (MTIndex* index : st->heldIndexes) --ds->Store(index)->held;
  st->heldIndexes.clear();
  st->heldKeys.clear();
  st->committed.clear();
  st->committedLinked = 0;
  st->committedBoxes.clear();
  // The sources kept for the other trees' reads go, unless the object names the target again.
  for (const auto& [obj, target] : st->keptSources) {
    const MetaRuntime* mr = RuntimeOf(obj->GetClassP()->GetMetaP());
    bool named = false;
    for (const MTMember* link : obj->GetClassP()->GetRuntimeP()->links)
      named = named || (*reinterpret_cast<DBLObj* const*>(obj->Slots() + link->slotOffset) == target &&
                        IsUntrackedLink(mr, link));
    if (!named)
      if (std::uint32_t* cell = ds->LinkCell(target, false)) ds->pointedBy.Remove(*cell, ds->RefOf(target), ds->RefOf(obj));
  }
  st->keptSources.clear();
}

void LinkCommitted(DatabaseState* ds, TrnState* st) {
  for (; st->committedLinked < st->committed.size(); ++st->committedLinked) {
    TrnState::Committed& c = st->committed[st->committedLinked];
    DatabaseState::CommittedHead& cell = ds->committedHeads.Make(c.obj);
    if (cell.tag != st->claimTag) cell = {st->claimTag, 0};  // the head of an ended tree
    std::uint32_t n = cell.head;
    while (n && st->committed[n - 1].seq != c.seq) n = st->committed[n - 1].next;
    if (n) continue;  // a later first write in another transaction of the tree
    c.next = cell.head;
    cell.head = static_cast<std::uint32_t>(st->committedLinked + 1);
  }
}

const void* CommittedSlot(DBTransaction* trn, const DBLObj* obj, const MTMember* m) {
  DatabaseState* ds = DBSlab::Of(obj)->db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  bool added = false;
  DBTransaction* holder = ds->HolderOf(obj, &added);
  if (!holder || added || holder == TreeOf(trn)) return nullptr;
  TrnState* st = holder->GetStateP();
  if (!st || st->published) return nullptr;
  LinkCommitted(ds, st);
  const DatabaseState::CommittedHead* head = ds->committedHeads.Find(obj);
  if (!head || head->tag != st->claimTag) return nullptr;
  for (std::uint32_t n = head->head; n; n = st->committed[n - 1].next)
    if (st->committed[n - 1].seq == m->GetSeq()) return st->committed[n - 1].value.Ptr(KindOf(m));
  return nullptr;
}

}  // namespace lodestore
