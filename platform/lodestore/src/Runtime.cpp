// Run time of the core: schema and trap tables, database state, errors, users and databases. Objects
// and their sets are in Objects.cpp, delete and the links it clears in Delete.cpp, transactions and
// their phases in Transaction.cpp, the undo log and rollback in Rollback.cpp.
#include <algorithm>
#include <bit>
#include <optional>
#include <stdexcept>
#include <set>

#include <sys/mman.h>

#include "SignalHub.h"
#include "TrnState.h"
#include "lodestore/Persist.h"
#include "lodestore/Services.h"
#include "lodestore/Users.h"
#include "tarvandcore/RKConsole.h"

namespace lodestore {


// ---------------------------------------------------------------------------------------------
// Schema tables

MetaRuntime* RuntimeOf(MTMeta* meta) { return meta->GetRuntimeP(); }

// Rebuilds the index tables of members and classes when the schema generation has moved on. The
// generation is compared once without the mutex and again under it, so that of several threads
// arriving together one does the work and the others find it done.
void MetaRuntime::Prepare() {
  if (schemaGeneration == meta->GetSchemaGeneration()) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (schemaGeneration == meta->GetSchemaGeneration()) return;
  const std::size_t nm = static_cast<std::size_t>(meta->GetMemberCount());
  inverseByMember.assign(nm, {});
  keyByMember.assign(nm, {});
  computedKeyIndexes.clear();
  // Indexed by sequence number; a number that no class's index uses stays null, which is why the
  // last loop below tests each entry.
  allIndexes.assign(static_cast<std::size_t>(meta->GetIndexCount()), nullptr);
  for (MTClass* cls : meta->GetClasses())
    for (MTIndex* ix : cls->GetOwnIndexes()) {
      allIndexes[static_cast<std::size_t>(ix->GetSeq())] = ix;
      IndexRuntime* rt = ix->GetRuntimeP();
      rt->Prepare();
      if (rt->kind == IndexRuntime::INVERSE) {
        auto& v = inverseByMember[static_cast<std::size_t>(ix->GetLinkMemberP()->GetSeq())];
        v.push_back(ix);
      }
      for (const KeyPart& p : rt->parts) {
        auto& v = keyByMember[static_cast<std::size_t>(p.member->GetSeq())];
        // An index whose key names the member in two parts is listed once, so that code walking
        // the list for a written member handles the index once.
        if (std::find(v.begin(), v.end(), ix) == v.end()) v.push_back(ix);
      }
      if (rt->HasComputedPart()) computedKeyIndexes.push_back(ix);
    }
  for (MTClass* cls : meta->GetClasses()) {
    ClassRuntime* cr = cls->GetRuntimeP();
    cr->extents.clear();
    cr->ownedInverse.clear();
    cr->extendedKeys.clear();
    // Climbs from the class to its root, so the lists hold the class's own indexes first and then
    // those of its ancestors. That is how an object of a subclass comes to enter the extents
    // declared on its parents too.
    for (MTClass* c = cls; c; c = c->GetParentP())
      for (MTIndex* ix : c->GetOwnIndexes()) {
        const IndexRuntime::Kind kind = ix->GetRuntimeP()->kind;
        if (kind == IndexRuntime::EXTENT) cr->extents.push_back(ix);
        else if (kind == IndexRuntime::INVERSE || kind == IndexRuntime::RELATION) cr->ownedInverse.push_back(ix);
      }
  }
  admittedByMember.assign(nm, {});
  checkOnWrite.assign(nm, 0);
  for (MTClass* cls : meta->GetClasses())
    for (MTMember* m : cls->GetOwnMembers()) {
      const std::size_t seq = static_cast<std::size_t>(m->GetSeq());
      if (m->GetValueKind() != DBValue::OBJECTP || seq >= nm) continue;
      // An empty list of admitted classes means that the link needs no class check, so
      // CHECK_LINK_CLASS is set only for a list with entries.
      admittedByMember[seq] = LinkAdmittedClasses(m);
      if (!admittedByMember[seq].empty()) checkOnWrite[seq] |= CHECK_LINK_CLASS;
    }
  for (MTIndex* ix : allIndexes)
    if (ix)
      for (const IndexRuntime::Extension& e : ix->GetRuntimeP()->extensions) {
        // An extension adds key parts for one class: that class is told of the index, and the
        // members in those parts are flagged so that a write of them triggers the key check.
        const_cast<MTClass*>(e.cls)->GetRuntimeP()->extendedKeys.push_back(ix);
        for (const KeyPart& p : e.parts)
          if (static_cast<std::size_t>(p.member->GetSeq()) < nm) checkOnWrite[static_cast<std::size_t>(p.member->GetSeq())] |= CHECK_OWN_KEY;
      }
  // Stored after the tables are filled, because the unlocked test at the top takes an equal
  // generation to mean that they are ready.
  schemaGeneration = meta->GetSchemaGeneration();
}

// Works out where each stored member of a class sits in its objects. The parent is laid out first
// by recursion, and the subclass starts from copies of its lists and from the size of its slot
// block. ReadyClass calls this with the mutex held; laidOut makes a second call return at once.
void MetaRuntime::LayOut(MTClass* cls) {
  ClassRuntime* cr = cls->GetRuntimeP();
  if (cr->laidOut) return;
  MTClass* parent = cls->GetParentP();
  std::uint32_t block = 0;
  if (parent) {
    LayOut(parent);
    ClassRuntime* pr = parent->GetRuntimeP();
    cr->stored = pr->stored;
    cr->links = pr->links;
    // The size of the parent's slot block with its padding but without the rounding of totalSize,
    // so the subclass's own members can use the room left at its end.
    block = pr->slotEnd - pr->slotBase;
  }
  // The slots start after the object's C++ data: right after the id when the class's C++ type is no
  // larger than DBLObj (it then adds no data members), else after its whole size. A subclass keeps its
  // parent's slots at the same offsets from its own start, which must have the same alignment mod 8.
  constexpr std::size_t kHeaderData = sizeof(void*) + sizeof(std::uint32_t);  // vtable pointer and id
  const std::size_t objectSize = static_cast<std::size_t>(std::max(cls->GetObjectSize(), 0));
  std::size_t base = objectSize <= sizeof(DBLObj) ? kHeaderData : objectSize;
  if (parent) {
    const std::size_t inherited = parent->GetRuntimeP()->slotBase;
    base = std::max(base, inherited);
    // Raises base to the next offset that agrees with the parent's modulo 8. With the parent's
    // slots at 12 and base at 24, (12 - 24) & 7 is 4 even though the unsigned subtraction wraps,
    // so base becomes 28; both leave 4 modulo 8, and an inherited 8-byte slot stays aligned.
    base += (inherited - base) & 7;
  }
  cr->slotBase = static_cast<std::uint32_t>(base);
  cls->slotBase = cr->slotBase;
  std::vector<MTMember*> own;
  for (MTMember* m : cls->GetOwnMembers())
    if (m->IsStored() && m->slotOffset >= -1 && SlotSize(m->GetValueKind())) own.push_back(m);
  // Slots are placed widest alignment first, so that small members (flags, 32-bit numbers) fill
  // one another's padding instead of each leaving a hole before the next 8-byte slot; the room left
  // before the first 8-byte boundary (after the id) takes small members first. The lists keep the
  // declaration order.
  std::vector<MTMember*> placed = own;
  std::stable_sort(placed.begin(), placed.end(), [](const MTMember* a, const MTMember* b) {
    return SlotAlign(a->GetValueKind()) > SlotAlign(b->GetValueKind());
  });
  // Slot offsets are stored relative to base but aligned as absolute offsets, since base itself
  // need not be a multiple of 8.
  std::size_t end = base + block;  // absolute offset of the first free byte
  auto place = [&](MTMember* m) {
    const int kind = m->GetValueKind();
    const std::size_t align = SlotAlign(kind);
    const std::size_t at = (end + align - 1) & ~(align - 1);
    // Being relative to the slot base, the offset stays valid for a subclass whose slots start
    // further into the object.
    m->slotOffset = static_cast<int>(at - base);
    m->slotKind = kind;
    end = at + SlotSize(kind);
  };
  std::vector<MTMember*> rest;
  // First pass: fills the gap before the next 8-byte boundary. With end at 12, a member of size
  // and alignment 4 goes to 12 and moves end to 16; end % 8 is then 0, so the members after it go
  // to the second pass, which places them in the sorted order.
  for (MTMember* m : placed) {
    const std::size_t align = SlotAlign(m->GetValueKind());
    const std::size_t at = (end + align - 1) & ~(align - 1);
    if (end % 8 && align < 8 && at + SlotSize(m->GetValueKind()) <= ((end + 7) & ~std::size_t(7))) place(m);
    else rest.push_back(m);
  }
  for (MTMember* m : rest) place(m);
  // Goes through `own`, not `placed`, which is what keeps stored and links in declaration order.
  // It has to follow the placing, since slotKind is set there.
  for (MTMember* m : own) {
    cr->stored.push_back(m);
    if (m->slotKind == DBValue::OBJECTP) cr->links.push_back(m);
  }
  cr->slotEnd = static_cast<std::uint32_t>(end);
  // Rounded up to a multiple of 8 so that the next record in the slab is aligned as well: an end
  // of 29 gives 32.
  cr->totalSize = static_cast<std::uint32_t>((end + 7) & ~std::size_t(7));
  // A slab holds at least a few objects of a class.
  if (cr->totalSize > DBSlab::kSize / 4) throw std::length_error("class too large for an object slab");
  cr->laidOut = true;
}

// Brings a class to the point where objects of it can be allocated: index tables first, then the
// layout. Prepare locks the same non-recursive mutex, so it must have returned before the lock is
// taken here. Two threads may both see laidOut false; LayOut tests it again under the lock.
ClassRuntime* ReadyClass(MTClass* cls) {
  MetaRuntime* mr = RuntimeOf(cls->GetMetaP());
  mr->Prepare();
  ClassRuntime* cr = cls->GetRuntimeP();
  if (!cr->laidOut) {
    std::lock_guard<std::mutex> lock(mr->mutex);
    mr->LayOut(cls);
  }
  return cr;
}

// Empties the trap slots of an older trap generation, so that the next request builds them anew.
// The old sets move to `retired` instead of being freed, because a thread may still be using a
// reference it was given, and Published reads the generation through a pointer that may be an old
// one. The callers hold the mutex.
void MetaRuntime::CheckTrapGeneration() {
  if (trapGeneration == meta->GetTrapGeneration()) return;
  for (MTClass* cls : meta->GetClasses()) {
    ClassRuntime* cr = cls->GetRuntimeP();
    if (cr->add) retired.push_back(std::move(cr->add));
    if (cr->del) retired.push_back(std::move(cr->del));
    if (cr->setAny) retired.push_back(std::move(cr->setAny));
    for (auto& s : cr->setByMember)
      if (s) retired.push_back(std::move(s));
  }
  for (auto& s : indexTraps)
    if (s) retired.push_back(std::move(s));
  trapGeneration = meta->GetTrapGeneration();
}

namespace {
// Gathers the traps that `pred` accepts into one chain per phase, in the order of the trap list. A
// trap without a phase object goes under PHASE_NOW and sets no bit in phaseMask, so QueuePhase
// does not queue messages for it.
template <class Pred>
std::unique_ptr<TrapSet> BuildTraps(MTMeta* meta, Pred pred) {
  auto ts = std::make_unique<TrapSet>();
  ts->generation = meta->GetTrapGeneration();
  for (const auto& t : meta->GetTrapList()) {
    if (!pred(t.get())) continue;
    const int phase = t->GetPhaseP() ? t->GetPhaseP()->GetPhase() : PHASE_NOW;
    ts->byPhase[phase].push_back(t.get());
    if (phase != PHASE_NOW) ts->phaseMask |= 1u << phase;
  }
  return ts;
}
// A trap without a class matches each class. The || binds tighter than the ?:, so a hierarchical
// trap, or one set on a member, matches descendants too, while a plain class trap matches that one
// class exactly.
bool ClassMatches(const MTTrap* t, const MTClass* cls) {
  if (!t->GetClassP()) return true;
  return t->IsHier() || t->GetMemberP() ? cls->IsDescendentOf(t->GetClassP()) : cls == t->GetClassP();
}
}  // namespace

// Returns the traps to run when `member` of an object of class `cls` is set. The usual path takes
// no lock: it reads an atomic table of the class, valid only for the trap generation in force. On
// a miss the set is found or built in setByMember under the mutex and then published in the table
// for later calls.
LS_HOT const TrapSet& MetaRuntime::SetTraps(MTClass* cls, MTMember* member) {
  ClassRuntime* cr = cls->GetRuntimeP();
  const std::size_t seq = static_cast<std::size_t>(member->GetSeq());
  const std::uint64_t gen = meta->GetTrapGeneration();
  if (const ClassRuntime::FastTable* t = cr->setFast.load(std::memory_order_acquire);
      t && t->generation == gen && seq < t->size)
    if (const TrapSet* ts = t->entries[seq].load(std::memory_order_acquire)) return *ts;
  std::lock_guard<std::mutex> lock(mutex);
  // Has to come before the slot is looked at: it empties slots of an older generation, which would
  // otherwise be returned as they are.
  CheckTrapGeneration();
  if (cr->setByMember.size() <= seq) cr->setByMember.resize(static_cast<std::size_t>(meta->GetMemberCount()) + 1);
  auto& slot = cr->setByMember[seq];
  if (!slot)
    slot = BuildTraps(meta, [&](const MTTrap* t) {
      if (t->GetOn() != MTTrap::ON_SET) return false;
      if (t->GetMemberP() && t->GetMemberP() != member) return false;
      return ClassMatches(t, cls);
    });
  // A table of this generation takes the new set in place. Otherwise a new one is filled
  // completely, with the sets already built, before its address is released to readers. Replaced
  // tables stay in fastTables, since a reader may have loaded their address just before.
  ClassRuntime::FastTable* t = cr->setFast.load(std::memory_order_relaxed);
  if (t && t->generation == gen && seq < t->size) {
    t->entries[seq].store(slot.get(), std::memory_order_release);
  } else {
    auto table = std::make_unique<ClassRuntime::FastTable>();
    table->generation = gen;
    table->size = std::max(cr->setByMember.size(), seq + 1);
    table->entries.reset(new std::atomic<const TrapSet*>[table->size]);
    for (std::size_t i = 0; i < table->size; ++i)
      table->entries[i].store(i < cr->setByMember.size() ? cr->setByMember[i].get() : nullptr, std::memory_order_relaxed);
    cr->setFast.store(table.get(), std::memory_order_release);
    fastTables.push_back(std::move(table));
  }
  return *slot;
}

namespace {
// The published table when it was built for the trap generation in force, else null.
const TrapSet* Published(const std::atomic<const TrapSet*>& fast, std::uint64_t generation) {
  const TrapSet* ts = fast.load(std::memory_order_acquire);
  return ts && ts->generation == generation ? ts : nullptr;
}

// Does the work for AddTraps and DelTraps: `slot` owns the set, and `fast` publishes its address
// to readers without the lock. After a change of traps, CheckTrapGeneration empties the slot, a
// new set is built and the pointer is overwritten.
const TrapSet& ClassTraps(MetaRuntime* mr, std::unique_ptr<TrapSet>& slot, std::atomic<const TrapSet*>& fast,
                          MTTrap::On on, MTClass* cls) {
  if (const TrapSet* ts = Published(fast, mr->meta->GetTrapGeneration())) return *ts;
  std::lock_guard<std::mutex> lock(mr->mutex);
  mr->CheckTrapGeneration();
  if (!slot) slot = BuildTraps(mr->meta, [&](const MTTrap* t) { return t->GetOn() == on && ClassMatches(t, cls); });
  fast.store(slot.get(), std::memory_order_release);
  return *slot;
}
}  // namespace

const TrapSet& MetaRuntime::AddTraps(MTClass* cls) {
  ClassRuntime* cr = cls->GetRuntimeP();
  return ClassTraps(this, cr->add, cr->addFast, MTTrap::ON_ADD, cls);
}
const TrapSet& MetaRuntime::DelTraps(MTClass* cls) {
  ClassRuntime* cr = cls->GetRuntimeP();
  return ClassTraps(this, cr->del, cr->delFast, MTTrap::ON_DELETE, cls);
}

// Works like SetTraps, but the table carries no generation of its own: Published checks the one
// inside each set. A change of traps therefore overwrites single entries, and the table is
// replaced only when the index number lies beyond its size.
const TrapSet& MetaRuntime::IndexTraps(MTIndex* index) {
  const std::size_t seq = static_cast<std::size_t>(index->GetSeq());
  if (const IndexFast* t = indexFast.load(std::memory_order_acquire); t && seq < t->size)
    if (const TrapSet* ts = Published(t->entries[seq], meta->GetTrapGeneration())) return *ts;
  std::lock_guard<std::mutex> lock(mutex);
  CheckTrapGeneration();
  if (indexTraps.size() <= seq) indexTraps.resize(static_cast<std::size_t>(meta->GetIndexCount()) + 1);
  auto& slot = indexTraps[seq];
  if (!slot)
    slot = BuildTraps(meta, [&](const MTTrap* t) { return t->GetOn() == MTTrap::ON_INDEX && t->GetIndexP() == index; });
  IndexFast* t = indexFast.load(std::memory_order_relaxed);
  if (!t || seq >= t->size) {
    auto table = std::make_unique<IndexFast>();
    table->size = std::max(indexTraps.size(), seq + 1);
    table->entries.reset(new std::atomic<const TrapSet*>[table->size]);
    for (std::size_t i = 0; i < table->size; ++i)
      table->entries[i].store(i < indexTraps.size() ? indexTraps[i].get() : nullptr, std::memory_order_relaxed);
    t = table.get();
    indexFast.store(t, std::memory_order_release);
    indexFastTables.push_back(std::move(table));
  }
  t->entries[seq].store(slot.get(), std::memory_order_release);
  return *slot;
}

// Builds a new list for each call, in trap list order; RunChain uses it as the chain of its
// message.
std::vector<MTTrap*> MetaRuntime::PhaseTraps(MTMethod* method) {
  std::vector<MTTrap*> out;
  for (const auto& t : meta->GetTrapList())
    if (t->GetMethodP() == method && (t->GetOn() == MTTrap::ON_TRANSACTION || t->GetOn() == MTTrap::ON_DATABASE))
      out.push_back(t.get());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Helpers

DBTransaction* AsTrn(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }

// Records an error on a transaction; without one the error is dropped. An error raised on an old
// view goes to the transaction it views. With an object or a member given, the error is a
// DBErrorFld that names them, else a generic one.
void AddCoreError(DBTransaction* trn, std::int32_t number, DBLObj* obj, MTMember* member, const RKString& param) {
  if (!trn) return;
  if (trn->IsOldView()) trn = trn->GetViewOfP();
  const RKMessageSourceI* src = trn->GetMetaP() ? trn->GetMetaP()->GetMessageSource() : nullptr;
  RKSmartPtr<RKErrorI> e;
  if (member || obj) e = RKSmartPtr<RKErrorI>(new DBErrorFld(src, number, RKErrorI::E_NORMAL, obj, member));
  else e = RKSmartPtr<RKErrorI>(new DBErrorGeneric(src, number, RKErrorI::E_NORMAL));
  // The parameter given; a refused write says why (the rights of users give other reasons, see Users.cpp).
  if (!param.empty()) static_cast<DBError*>(e.GetPtr())->SetParam(0, param);
  else if (number == LS_ERR_READONLY) static_cast<DBError*>(e.GetPtr())->SetParam(0, RKString(u"read-only or finished"));
  trn->AddError(e, obj);
}

void CallTrapSafe(const MTTrap* trap, DBTrapMessage* msg) {
  if (trap->IsDeleted()) {
    // Deleted while the chain ran: the message goes on to the trap registered before it.
    msg->PassOn();
    return;
  }
  // An exception must not unwind through the rest of the chain: it becomes an error on the
  // message's transaction, and the caller goes on as after an ordinary return.
  try {
    trap->Call(msg);
  } catch (...) {
    AddCoreError(msg->trnP, LS_ERR_EXCEPTION, nullptr);
  }
}

thread_local int t_rootReadsAsIs = 0;

// Returns the address of the member's value as `trn` is to see it. Offset -2 stands for the
// object's id and -3 for its class number; other negative offsets have no value and give null. For
// a stored member the choice runs from the committed value kept for other trees, through the undo
// log for an old view, to the slot itself.
const void* ReadSlot(DBTransaction* trn, const DBLObj* obj, const MTMember* m) {
  const void* cur;
  if (m->slotOffset >= 0) cur = obj->Slots() + m->slotOffset;
  else if (m->slotOffset == -2) return &obj->itsId;
  else if (m->slotOffset == -3) return obj->GetClassP()->GetNoP();
  else return nullptr;
  // Another open tree's claimed object reads as committed. A transaction of an open tree reads the
  // object's claim word first: unclaimed, or claimed by its own tree, it is read as it is.
  if (trn && ReadsAsCommitted(DBSlab::Of(obj)->db->GetStateP(), trn)) {
    // For an old view st is null, which makes asIs false: it takes no shortcut through the claim
    // word and always asks for the committed value here.
    const TrnState* st = trn->IsOldView() ? nullptr : trn->GetStateP();
    const TrnState* top = st && st->tree ? st->tree->GetStateP() : nullptr;
    const bool asIs = top && top->claimTag && DBSlab::Of(obj)->db == st->treeDb &&
                      [&] {
                        const std::uint64_t word = ClaimOf(obj);
                        return !word || SameTree(word, top->claimTag);
                      }();
    // A null from CommittedSlot means that no other value is to be shown, and the search goes on
    // below.
    if (!asIs)
      if (const void* committed = CommittedSlot(trn, obj, m)) return committed;
  }
  if (trn && trn->IsOldView()) {
    // The transaction's first write of the member logged the value from before it, which is what
    // an old view shows. Without such an entry the transaction has not written the member, and the
    // slot still holds that value.
    if (TrnState* st = trn->GetViewOfP()->GetStateP())
      if (const std::uint32_t* pos = st->FirstWrite(obj, m->GetSeq())) return st->log[*pos].Old();
  }
  return cur;
}

// The sources of a link with an inverse index can be found through that index; those of an
// untracked link are recorded in pointedBy. A sequence number beyond the table counts as
// untracked.
bool IsUntrackedLink(const MetaRuntime* mr, const MTMember* link) {
  const std::size_t seq = static_cast<std::size_t>(link->GetSeq());
  return seq >= mr->inverseByMember.size() || mr->inverseByMember[seq].empty();
}

namespace {
// Link `m` of `obj` (without inverse index) moves away from `target`: whether an open tree holds
// `obj` with `target` as the link's committed value, which the other trees still read. The object
// then stays among the target's sources (a delete of the target must find it), and the holder notes
// it, to drop it when it ends (under dataMutex).
bool KeepCommittedSource(DatabaseState* ds, const DBLObj* obj, const MTMember* m, const DBLObj* target) {
  const std::uint64_t word = ClaimOf(obj);
  if (!word || (word & 1)) return false;
  DBTransaction* holder = ds->TreeOfTag(word);
  TrnState* st = holder ? holder->GetStateP() : nullptr;
  if (!st) return false;
  LinkCommitted(ds, st);
  const DatabaseState::CommittedHead* head = ds->committedHeads.Find(obj);
  if (!head || head->tag != st->claimTag) return false;
  // Positions in the chain are one higher than the index into `committed`, so that 0 can end it: n
  // = 3 means committed[2]. The first record of this member decides the answer.
  for (std::uint32_t n = head->head; n; n = st->committed[n - 1].next) {
    if (st->committed[n - 1].seq != m->GetSeq()) continue;
    if (*static_cast<DBLObj* const*>(st->committed[n - 1].value.Ptr(DBValue::OBJECTP)) != target) return false;
    st->keptSources.push_back({obj, target});
    return true;
  }
  return false;
}
}  // namespace

namespace {
// The committed value of member `m` of `obj`, kept for the other trees at the tree's first write of it.
[[gnu::noinline]] void KeepCommitted(TrnState* tree, const DBLObj* obj, const MTMember* m, int kind, const unsigned char* slot) {
  tree->committed.emplace_back(TrnState::Committed{m->GetSeq(), 0, obj, OldValue{}}).value.Keep(kind, slot, tree->committedBoxes);
}

// Link `m` of `obj` moves from `before` to `after`: a link without inverse index keeps the record of
// the objects that name each target (under dataMutex).
[[gnu::noinline]] void MoveLinkSource(DatabaseState* ds, DBLObj* obj, const MTMember* m, const DBLObj* before,
                                      const DBLObj* after) {
  const MetaRuntime* mr = RuntimeOf(obj->GetClassP()->GetMetaP());
  if (!IsUntrackedLink(mr, m)) return;
  const std::uint32_t self = ds->RefOf(obj);
  // The object leaves the old target's sources unless another of its links names it too.
  bool stillNamed = false;
  if (before)
    for (const MTMember* other : obj->GetClassP()->GetRuntimeP()->links)
      if (other != m && *reinterpret_cast<DBLObj* const*>(obj->Slots() + other->slotOffset) == before &&
          IsUntrackedLink(mr, other))
        stillNamed = true;
  // Asked only when no other link of the object still names the target and some tree is live, so
  // that most moves avoid the lookup of claims.
  if (before && !stillNamed && !ds->liveTrees.empty()) stillNamed = KeepCommittedSource(ds, obj, m, before);
  if (before && !stillNamed)
    if (std::uint32_t* cell = ds->LinkCell(before, false)) ds->pointedBy.Remove(*cell, ds->RefOf(before), self);
  // Asked with true, LinkCell has to supply a cell, as the result is used untested; asked with
  // false above, null means that the old target has no sources recorded.
  if (after) ds->pointedBy.Add(*ds->LinkCell(after, true), ds->RefOf(after), self);
}
}  // namespace

// Writes a value into an object's slot under the data mutex. The order matters: the committed
// value is kept and the link records are moved while the slot still holds the old value, and
// SlotCopy overwrites it last. Without a tree, or with one that has no claim tag, no committed
// value is kept.
LS_HOT void SlotWrite(DatabaseState* ds, DBLObj* obj, const MTMember* m, const void* value, TrnState* tree) {
  const int kind = KindOf(m);
  unsigned char* slot = obj->Slots() + m->slotOffset;
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  if (tree && tree->claimTag && DBSlab::Of(obj)->db == ds->db) KeepCommitted(tree, obj, m, kind, slot);
  if (kind == DBValue::OBJECTP) {
    const DBLObj* before = *reinterpret_cast<DBLObj**>(slot);
    const DBLObj* after = *static_cast<DBLObj* const*>(value);
    if (before != after) MoveLinkSource(ds, obj, m, before, after);
  }
  SlotCopy(kind, slot, value);
}

LS_HOT void QueuePhase(DBTransaction* trn, const TrapSet& traps, PhaseMsg&& msg, ObjMember key) {
  TrnState* st = trn->GetStateP();
  if (!st || !traps.phaseMask) return;
  // The message is copied into every queue but the last one, which takes it.
  const int last = 31 - std::countl_zero(traps.phaseMask);
  // Without an object there is no record to look up earlier messages in, so such a message is
  // queued each time.
  TrnState::ObjRec* rec = key.obj ? &st->Rec(key.obj) : nullptr;
  for (int phase = 0; phase <= last; ++phase) {
    if (!(traps.phaseMask & (1u << phase))) continue;
    PhaseQueue& q = st->queues[phase];
    const auto index = static_cast<std::uint32_t>(q.msgs.size());
    if (rec) {
      auto [pos, inserted] = st->QueueIndex(*rec, key.seq, q.gen, index);
      if (!inserted) {
        // One message per (object, member, operation), with the earliest old value; a withdrawn
        // one is queued anew, at the end.
        if (q.msgs[*pos].op != PhaseMsg::kWithdrawn) continue;
        *pos = index;
      }
    }
    // Read before the move below, after which msg should no longer be relied on.
    const bool isSet = msg.op == DBLObj_MTMethod::SET;
    if (phase == last) q.msgs.push_back(std::move(msg));
    else q.msgs.push_back(msg);
    if (!st->delivering.empty() && isSet)
      st->queuedInDelivery.push_back({static_cast<std::uint8_t>(phase), index});
  }
}

SlabTable::SlabTable() {
  // Reserves address space for the largest table at once. Pages get memory, zeroed, when first
  // touched, so the table grows without moving its entries and needs no copying.
  void* p = mmap(nullptr, kMax * sizeof(Entry), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  itsEntries = static_cast<Entry*>(p);  // entry 0 (no slab) stays zero
}

SlabTable::~SlabTable() { munmap(itsEntries, kMax * sizeof(Entry)); }

void SlabTable::push_back(DBSlab* slab) {
  if (itsSize == kMax) throw std::bad_alloc();
  // The entry holds the address of the slab's first object and the record size, enough to find an
  // object from its place. OpenSlab must therefore set `first` and `recordSize` before it adds the
  // slab.
  itsEntries[itsSize++] = {reinterpret_cast<unsigned char*>(slab) + slab->first, slab->recordSize};
}

DatabaseState::DatabaseState(DBDatabase* db) : db(db) {}

std::atomic<std::uint32_t> g_sharedDatabases{0};

// Keeps a copy of a value and returns the address of the copy. If the latest copy for the same
// object and member is equal, it is reused, so repeated reads of an unchanged value add nothing. A
// changed value gets a new box, and the earlier one keeps its content for whoever still points to
// it.
const void* ReadCache::Copy(const DBLObj* obj, const MTMember* m, int kind, const void* value) {
  const ObjMember key{obj, m->GetSeq()};
  std::uint32_t* latest = itsLatest.Find(key);
  if (latest && SlotEqual(kind, itsBoxes[*latest].Ptr(), value)) return itsBoxes[*latest].Ptr();
  itsBoxes.emplace_back(kind, value);
  const auto newest = static_cast<std::uint32_t>(itsBoxes.size() - 1);
  if (latest) *latest = newest;
  else itsLatest.Insert(key, newest);
  return itsBoxes.back().Ptr();
}

namespace {
// One cache per thread, so copying and clearing need no lock.
thread_local ReadCache t_versionReads;
}  // namespace

ReadCache& VersionReadCache() { return t_versionReads; }
void ForgetVersionReads() { t_versionReads.Clear(); }

// Moves one use of the database between threads. A default-constructed id stands for no thread, so
// the call can also just add a use or just end one. A thread whose count falls to 0 is erased,
// because UpdateShared takes the size of the map as the number of threads.
void DatabaseState::MoveUse(std::thread::id from, std::thread::id to) {
  std::lock_guard<std::recursive_mutex> lock(dataMutex);
  if (from == to) return;
  if (from != std::thread::id()) {
    auto it = openOnThread.find(from);
    if (it != openOnThread.end() && --it->second == 0) openOnThread.erase(it);
  }
  if (to != std::thread::id()) ++openOnThread[to];
  UpdateShared();
}

void DatabaseState::TreeOpens(bool opens) {
  std::lock_guard<std::recursive_mutex> lock(dataMutex);
  openTrees += opens ? 1 : -1;
  treeOpen.store(openTrees > 0, std::memory_order_release);
  // GetFast reads through ReadSlot under the mutex whenever ReadSlot may hand out a committed value.
  if (openTrees > 1) {
    // On the way up the database is marked shared before isolating is set; on the way down
    // isolating is cleared first. So isolating is not set while the database counts as unshared.
    UpdateShared();
    isolating.store(true, std::memory_order_release);
  } else {
    isolating.store(false, std::memory_order_release);
    UpdateShared();
    // With the last tree closed there is no open tree left that a claim could belong to.
    if (openTrees == 0) FreeClaims();
  }
}

// Shared means uses on more than one thread or more than one open tree. The process-wide counter
// moves only when the answer changes, so a database adds at most 1 to it, which the destructor
// takes back. Both callers hold the data mutex.
void DatabaseState::UpdateShared() {
  const bool nowShared = openOnThread.size() > 1 || openTrees > 1;
  if (nowShared == shared) return;
  shared = nowShared;
  if (shared) g_sharedDatabases.fetch_add(1, std::memory_order_acq_rel);
  else g_sharedDatabases.fetch_sub(1, std::memory_order_acq_rel);
}

DatabaseState::~DatabaseState() {
  if (shared) g_sharedDatabases.fetch_sub(1, std::memory_order_acq_rel);
  FreeClaims();
  // Starts at 1, since slab number 0 means no slab.
  for (std::uint32_t n = 1; n < slabs.size(); ++n) {
    DBSlab* slab = slabs[n];
    const ClassRuntime* cr = slab->cls->GetRuntimeP();
    for (std::uint32_t place = 0; place < slab->count; ++place) {
      DBLObj* o = slab->At(place);
      // The slots lie beyond the C++ data members, where the destructor does not know of them, so
      // their values are destroyed here first. No storage is freed per object; it goes with the
      // blocks below.
      for (MTMember* m : cr->stored) SlotDestroy(KindOf(m), o->Slots() + m->slotOffset);
      o->~DBLObj();
    }
  }
  for (const Block& b : itsBlocks) munmap(b.base, b.size);
}

namespace {
// Reset transaction states, shared by the process's databases: a database opened after another
// closed starts with storage already grown.
struct TrnStatePool {
  std::mutex mutex;
  std::vector<std::unique_ptr<TrnState>> states;  // guarded by mutex
};
TrnStatePool& Pool() {
  static TrnStatePool* pool = new TrnStatePool();  // never destroyed: transactions may end at exit
  return *pool;
}
}  // namespace

std::unique_ptr<TrnState> DatabaseState::AcquireTrnState() {
  TrnStatePool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  if (pool.states.empty()) return std::make_unique<TrnState>();
  std::unique_ptr<TrnState> st = std::move(pool.states.back());
  pool.states.pop_back();
  return st;
}

void DatabaseState::ReleaseTrnState(std::unique_ptr<TrnState> st) {
  if (!st) return;
  // What still waits for its first values stays in the database: only its place was deferred.
  PlacePending(this, st.get());
  st->Reset();
  // The state may be handed to a transaction of another tree or database, which must not start
  // with the tree and claim tag of this one.
  st->tree = nullptr;
  st->treeDb = nullptr;
  st->claimTag = 0;
  TrnStatePool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  // At most 8 idle states are kept; a further one is freed when this call ends.
  if (pool.states.size() < 8) pool.states.push_back(std::move(st));
}

// Cuts a new slab for the class out of the last block, mapping a further block when that one has
// no room. It fills in the head, adds the slab to the table and makes it the class's current slab.
DBSlab* DatabaseState::OpenSlab(MTClass* cls) {
  const std::size_t record = cls->GetRuntimeP()->totalSize;
  if (itsBlocks.empty() || itsUsed + DBSlab::kSize > itsBlocks.back().size) {
    // Blocks grow with the database (2 MiB to 32 MiB), mapped 2 MiB-aligned (the excess is given
    // back) and asking for huge pages: objects are many and small, so page faults and TLB misses
    // would otherwise cost more than the objects. Untouched pages cost nothing.
    constexpr std::size_t kHuge = std::size_t(1) << 21;
    // Each block is twice the size of the one before: 2, 4, 8, 16 and 32 MiB, and 32 from then on.
    const std::size_t cap = itsBlocks.empty() ? kHuge : std::min(itsBlocks.back().size * 2, std::size_t(1) << 25);
    void* raw = mmap(nullptr, cap + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    // The extra 2 MiB guarantee an aligned start inside the mapping. If a mapping for a 2 MiB
    // block starts at 3 MiB, aligned is 4 MiB: the 1 MiB before it and the 1 MiB from 6 to 7 are
    // unmapped.
    const std::uintptr_t aligned = (start + kHuge - 1) & ~(kHuge - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (aligned + cap < start + cap + kHuge) munmap(reinterpret_cast<void*>(aligned + cap), start + kHuge - aligned);
    void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, cap, MADV_HUGEPAGE);
#endif
    itsBlocks.push_back({p, cap});
    itsUsed = 0;
  }
  // A reference holds the slab number above kPlaceBits: the table's 2^20 slabs (64 GiB of objects).
  static_assert(SlabTable::kMax << kPlaceBits == std::size_t(1) << 32);
  if (slabs.size() == SlabTable::kMax) throw std::bad_alloc();
  auto* slab = reinterpret_cast<DBSlab*>(static_cast<unsigned char*>(itsBlocks.back().base) + itsUsed);
  itsUsed += DBSlab::kSize;
  // Head, half a byte of state per object, then the objects (8-byte aligned).
  std::uint32_t capacity = static_cast<std::uint32_t>((DBSlab::kSize - sizeof(DBSlab) - 8) * 2 / (2 * record + 1));
  // The division above counts in half bytes: a record of 40 bytes and its half byte of state take
  // 81 of them. The 8 bytes held back cover the rounding of `first` below. The limit here keeps
  // each place within kPlaceBits.
  capacity = std::min<std::uint32_t>(capacity, 1u << kPlaceBits);
  slab->cls = cls;
  slab->db = db;
  slab->number = static_cast<std::uint32_t>(slabs.size());
  slab->recordSize = static_cast<std::uint32_t>(record);
  // 2^32 divided by the record size, rounded up, so that a division by that size can be done as a
  // multiplication and a shift. For 40 bytes it is 107374183; an offset of 120 times that, shifted
  // right by 32, gives 3.
  slab->reciprocal = static_cast<std::uint32_t>(((std::uint64_t(1) << 32) + record - 1) / record);
  slab->first = static_cast<std::uint32_t>((sizeof(DBSlab) + (capacity + 1) / 2 + 7) & ~std::size_t(7));
  slab->capacity = capacity;
  slab->count = 0;
  slab->claims = nullptr;
  slabs.push_back(slab);
  const std::size_t seq = static_cast<std::size_t>(cls->GetSeq());
  if (slabsByClass.size() <= seq) slabsByClass.resize(seq + 1);
  // Allocate looks at the last number only, so the new slab becomes the one it fills.
  slabsByClass[seq].numbers.push_back(slab->number);
  return slab;
}

// Hands out storage for one object: the next place of the class's current slab, or the first of a
// new slab when that is full or missing. It also records the object's reference under its id. The
// caller constructs the object there; places are not reused here.
LS_HOT void* DatabaseState::Allocate(MTClass* cls, std::uint32_t id) {
  const std::size_t seq = static_cast<std::size_t>(cls->GetSeq());
  DBSlab* slab =
      seq < slabsByClass.size() && !slabsByClass[seq].numbers.empty() ? slabs[slabsByClass[seq].numbers.back()] : nullptr;
  if (!slab || slab->count == slab->capacity) slab = OpenSlab(cls);
  // Bound only now: OpenSlab may resize slabsByClass, which would leave an earlier reference
  // dangling, and it also makes sure that the entry for seq exists.
  ClassSlabs& mine = slabsByClass[seq];
  // Notes that an id lower than the highest so far arrived, after which the class's places no
  // longer follow the order of ids.
  if (id < mine.lastId) mine.unordered = true;
  mine.lastId = std::max(mine.lastId, id);
  const std::uint32_t place = slab->count++;
  slab->SetState(place, 0);
  // The high bits of the id choose a chunk and the low bits a cell in it, so a wide gap between
  // ids costs no cells for the chunks skipped. Chunks are zeroed, and 0 is no object's reference
  // because slab numbers start at 1.
  const std::size_t chunk = id >> kRefChunkBits;
  if (refChunks.size() <= chunk) refChunks.resize(chunk + 1);
  if (!refChunks[chunk]) {
    auto* refs = static_cast<std::uint32_t*>(std::calloc(std::size_t(1) << kRefChunkBits, sizeof(std::uint32_t)));
    if (!refs) throw std::bad_alloc();
    refChunks[chunk].reset(refs);
  }
  // The shift binds tighter than the |. With the 12 place bits that 2^20 slabs leave of 32, slab 3
  // and place 5 give 3 * 4096 + 5 = 12293.
  refChunks[chunk][id & ((1u << kRefChunkBits) - 1)] = slab->number << kPlaceBits | place;
  return slab->At(place);
}

}  // namespace lodestore

using namespace lodestore;

// ---------------------------------------------------------------------------------------------
// Errors

DBError::DBError(const RKMessageSourceI* source, std::int32_t number, Severity severity)
    : itsSourceP(source), itsNumber(number), itsSeverity(severity) {}
DBError::~DBError() = default;
std::uint32_t DBError::AddRef() { return itsCounter.Increment(); }
// The new count is held in a local, because the object and its counter are gone once it has
// deleted itself.
std::uint32_t DBError::Release() {
  const std::uint32_t n = itsCounter.Decrement();
  if (n == 0) delete this;
  return n;
}
RKString DBError::AsString() const {
  return itsSourceP ? itsSourceP->GetMessage(itsNumber, itsParams) : RKUnknownMessage(itsNumber, itsParams);
}
void DBError::SetParam(int position, const RKString& value, MTMetaI*) {
  // A negative position is ignored; one beyond the end makes the list longer. Setting position 2
  // first leaves 0 and 1 as default strings until they are set.
  if (position < 0) return;
  if (itsParams.size() <= static_cast<std::size_t>(position)) itsParams.resize(static_cast<std::size_t>(position) + 1);
  itsParams[static_cast<std::size_t>(position)] = value;
}
void DBError::SetParam(int position, int value, MTMetaI* meta) { SetParam(position, RKString::FromInt(value), meta); }
void DBError::SetParam(int position, long value, MTMetaI* meta) { SetParam(position, RKString::FromInt(value), meta); }
void DBError::SetParam(int position, double value, MTMetaI* meta) {
  // As a quantity's text form (MTType::CvtToStr): "%g" would show 1234567.5 as 1.23457e+06.
  SetParam(position, RKString::FromDouble(value), meta);
}
void DBError::SetParam(int position, const RKDateTime& value, MTMetaI* meta) {
  SetParam(position, value.AsString(), meta);
}
void DBError::AddPlayer(DBLObj* obj) { itsPlayers.push_back(obj); }

RKSmartPtr<DBErrorGeneric> DBErrorGeneric::Create(const RKMessageSourceI* source, std::int32_t number,
                                                  Severity severity) {
  return RKSmartPtr<DBErrorGeneric>(new DBErrorGeneric(source, number, severity));
}

DBErrorFld::DBErrorFld(const RKMessageSourceI* source, std::int32_t number, Severity severity, DBLObj* obj,
                       MTMember* member)
    : DBError(source, number, severity), itsMemberP(member) {
  SetOwnerP(obj);
}
RKSmartPtr<DBErrorFld> DBErrorFld::Create(DBTransactionI* trn, std::int32_t number, DBLObj* obj, MTMemberI* member,
                                          Severity severity) {
  // Without a transaction there is no message source, and AsString then falls back to
  // RKUnknownMessage with the number and parameters.
  MTMeta* meta = trn ? AsTrn(trn)->GetMetaP() : nullptr;
  return RKSmartPtr<DBErrorFld>(new DBErrorFld(meta ? meta->GetMessageSource() : nullptr, number, severity, obj,
                                               static_cast<MTMember*>(member)));
}

DBErrorIdxDuplicate::DBErrorIdxDuplicate(const RKMessageSourceI* source, MTIndex* index, DBLObj* obj, DBLObj* other)
    : DBError(source, LS_ERR_DUPLICATE, E_NORMAL), itsIndexP(index) {
  SetOwnerP(obj);
  if (other) AddPlayer(other);
  if (index) SetParam(0, index->GetName());
  // The key is turned into text now, so the message shows the values that collided even if the
  // object changes later.
  if (index && obj) SetParam(1, index->GetRuntimeP()->KeyText(obj));
}
RKSmartPtr<DBErrorIdxDuplicate> DBErrorIdxDuplicate::Create(DBTransactionI* trn, MTIndex* index, DBLObj* obj,
                                                            DBLObj* other) {
  MTMeta* meta = trn ? AsTrn(trn)->GetMetaP() : nullptr;
  return RKSmartPtr<DBErrorIdxDuplicate>(
      new DBErrorIdxDuplicate(meta ? meta->GetMessageSource() : nullptr, index, obj, other));
}

RKSmartPtr<RKErrorI> NewDBError(MTMetaI* meta, std::int32_t number, RKErrorI::Severity severity) {
  return RKSmartPtr<RKErrorI>(new DBErrorGeneric(meta ? meta->GetMessageSource() : nullptr, number, severity));
}
RKSmartPtr<RKErrorI> NewAPIError(std::int32_t number, RKErrorI::Severity severity) {
  return RKSmartPtr<RKErrorI>(new DBErrorGeneric(nullptr, number, severity));
}

// ---------------------------------------------------------------------------------------------
// Users and sessions (minimal)

SYSUser::SYSUser() = default;
// Sessions still connected when the user object goes (database close) hold no pointer to it.
SYSUser::~SYSUser() { lodestore::DisconnectUserSessions(this); }
void SYSUser::LCtor(DBLObj* p) {
  // Runs the C++ constructor in storage that exists already; nothing is allocated here.
  if (p) new (p) SYSUser();
}
// Looks a user up by name through the user class's primary index. The result is null without a
// transaction, or when the schema lacks the user class or that index. The last parameter has no
// effect.
SYSUser* SYSUser::Find(DBTransactionI* trnI, const RKString& name, bool) {
  DBTransaction* trn = AsTrn(trnI);
  if (!trn) return nullptr;
  MTClass* user = trn->GetMetaP()->GetSYSUserClass();
  MTIndex* ix = user ? user->FindIndex(u"primaryPV", false) : nullptr;
  if (!ix) return nullptr;
  return static_cast<SYSUser*>(DBIndex::Find(trn, nullptr, ix, &name));
}

// ---------------------------------------------------------------------------------------------
// Databases

DBDatabase::DBDatabase(MTMeta* meta, const RKString& name)
    : itsMetaP(meta),
      itsName(name),
      itsStateP(std::make_unique<DatabaseState>(this)),
      itsSignalsP(std::make_unique<SignalHub>(this)) {
  RuntimeOf(meta)->Prepare();
  trnRootP = new DBTransaction(this, nullptr, u"root", nullptr, 0, true);
  itsStateP->versions.emplace_back(trnRootP);
  trnListPV.push_back(trnRootP);
}

DBTransaction* DBDatabase::BeginTestVersion(const RKString& name) {
  auto* version = new DBTransaction(this, nullptr, name, trnRootP, 0, true);
  std::lock_guard<std::recursive_mutex> lock(itsStateP->dataMutex);
  itsStateP->versions.emplace_back(version);
  trnListPV.push_back(version);
  return version;
}

// Takes the database down from the outside in: signals, worker runs, open transactions,
// temporaries, transactions still held by callers, and then the state with the objects. Each step
// relies on what the later ones remove, so the order must stay.
DBDatabase::~DBDatabase() {
  // The signal thread ends first (an evaluation under way finishes), then the live signals go.
  std::vector<DBTransaction*> versions;
  for (DBTransaction* t : GetOpenTransactions())
    if (t->IsParent()) versions.push_back(t);
  itsSignalsP->Close(versions);
  lodestore::WaitForServices(itsMetaP, this);  // a worker run still uses its transaction
  // Read anew after the waits above, and walked as a copy, so that a rollback may change the
  // database's own list meanwhile.
  const std::vector<DBTransaction*> open = GetOpenTransactions();
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (!(*it)->IsParent()) (*it)->Rollback(true);
  trnRootP->ReleaseTemporaries();
  // What callers still hold (all ended now) is set aside, and freed as they let go of it.
  {
    std::lock_guard<std::mutex> lock(itsStateP->heldMutex);
    lodestore::SetAside(std::vector<DBTransaction*>(itsStateP->held.begin(), itsStateP->held.end()));
    itsStateP->held.clear();
  }
  // Ends the state here, while the other members of the database still exist, instead of leaving
  // it to the order of member destruction.
  itsStateP.reset();
}

std::vector<DBTransaction*> DBDatabase::GetOpenTransactions() const {
  std::lock_guard<std::recursive_mutex> lock(itsStateP->dataMutex);
  return trnListPV;
}

void DBDatabase::RunChain(DBDatabase_MTMethod::Op op) {
  // What the create and load chains do (the built-in users, the schema's own objects) is the
  // server's work, whoever asked for the database.
  std::optional<lodestore::ServerWork> serverWork;
  // The optional keeps the guard alive until the chain has run; a save gets none and runs as
  // whoever asked for it.
  if (op != DBDatabase_MTMethod::SAVE) serverWork.emplace();
  std::vector<MTTrap*> chain = RuntimeOf(itsMetaP)->PhaseTraps(itsMetaP->GetDatabaseMethod(op));
  DBDatabase_Traps_common1 msg;
  msg.trnP = trnRootP;
  msg.dbP = this;
  msg.isLoad = op == DBDatabase_MTMethod::LOAD;
  msg.op = op;
  msg.chainP = &chain;
  // The built-in step of the chain is empty: the work of a create, load or save is done by the
  // traps.
  msg.operFn = [](DBTrapMessage*) {};
  msg.Run();
}

void DBDatabase::Create() { RunChain(DBDatabase_MTMethod::CREATE); }
void DBDatabase::Load() {
  RunChain(DBDatabase_MTMethod::LOAD);
  // Comes after the chain, so the load traps have run before signals are restored from the
  // archive.
  if (itsMetaP->pluginSignalsP) itsMetaP->pluginSignalsP->RestoreSignalsFromArchive(this);
}
void DBDatabase::Save() { RunChain(DBDatabase_MTMethod::SAVE); }

void DBDatabase::AddChainFailure(const std::string& why) {
  std::lock_guard<std::mutex> lock(itsFailureMutex);
  itsChainFailures.push_back(why);
}

std::vector<std::string> DBDatabase::GetChainFailures() const {
  std::lock_guard<std::mutex> lock(itsFailureMutex);
  return itsChainFailures;
}

SYSUser* DBDatabase::FindUser(const RKString& name) { return SYSUser::Find(trnRootP, name); }

DBSessionI* DBDatabase::CreateSession(const RKString& user, const RKString& password) {
  return lodestore::OpenSession(this, user, password);
}

// Gathers the live objects under the data mutex and visits them after releasing it, so that
// `visit` may run long without holding up other threads. Classes marked transient are left out,
// and objects that appear during the visits are not seen.
void DBDatabase::ForEachCommittedObject(const std::function<void(DBLObj*)>& visit) const {
  std::vector<DBLObj*> objs;
  {
    DatabaseState* ds = itsStateP.get();
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    const auto& classes = itsMetaP->GetClasses();
    // Raising one class's flag at a time makes the objects come out grouped by class, in the
    // schema's class order.
    std::vector<std::uint8_t> admit(classes.size(), 0);  // one class at a time
    for (MTClass* cls : classes) {
      if (cls->IsTransient()) continue;
      admit[static_cast<std::size_t>(cls->GetSeq())] = 1;
      ds->ForEachObject(admit, [&](DBLObj* o, std::uint32_t state) {
        if (IsLiveState(state)) objs.push_back(o);
      });
      admit[static_cast<std::size_t>(cls->GetSeq())] = 0;
    }
  }
  for (DBLObj* o : objs) visit(o);
}

// Makes an object with a given id while a database is loaded, with no transaction involved. It
// returns null for a missing or virtual class, for id 0 and for an id already in use. The object
// goes into its extents with its initial values; LoadSet moves its entries as values arrive.
DBLObj* DBDatabase::CreateLoadedObject(MTClass* cls, std::uint32_t id) {
  if (!cls || cls->IsVirtual() || id == 0) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(itsStateP->dataMutex);
    if (itsStateP->ObjectOfId(id)) return nullptr;
  }
  DBLObj* obj = NewObject(this, cls, id);
  if (!obj) return nullptr;
  itsStateP->SetState(obj, StateOf(obj) | OBJ_LIVE);
  for (MTIndex* ext : cls->GetRuntimeP()->extents) RawInsert(itsStateP.get(), ext, nullptr, obj);
  return obj;
}

// Writes a loaded value straight into its slot and keeps the indexes in step. Entries are found by
// their key, so the object leaves the affected sets while the old value is in place and enters
// them again after the write.
void DBDatabase::LoadSet(DBLObj* obj, MTMember* m, const void* value) {
  if (!obj || !m || !m->IsStored() || m->slotOffset < 0 || !value) return;
  MetaRuntime* mr = RuntimeOf(itsMetaP);
  DatabaseState* ds = itsStateP.get();
  const int kind = KindOf(m);
  unsigned char* slot = obj->Slots() + m->slotOffset;
  const std::size_t seq = static_cast<std::size_t>(m->GetSeq());
  std::vector<std::pair<MTIndex*, const DBLObj*>> placed;
  std::vector<MTIndex*> affected = mr->keyByMember[seq];
  // A computed key may depend on a member that its parts do not name, so these indexes are handled
  // at each write.
  affected.insert(affected.end(), mr->computedKeyIndexes.begin(), mr->computedKeyIndexes.end());
  for (MTIndex* ix : affected) {
    IndexRuntime* rt = ix->GetRuntimeP();
    const DBLObj* owner = nullptr;
    if (rt->kind == IndexRuntime::EXTENT) {
      if (!obj->GetClassP()->IsDescendentOf(ix->GetClassP())) continue;
    } else if (rt->kind == IndexRuntime::INVERSE && ix->GetLinkMemberP() != m) {
      // Here only the key changes and the owner stays. Inverse indexes over `m` itself are passed
      // over, because there the write changes the owner; they are handled below.
      owner = InverseOwner(obj, ix);
      if (!owner) continue;
    } else {
      continue;
    }
    // Only sets that held the entry are noted, so the write adds the object to none it was missing
    // from. An index listed both by member and as computed finds nothing to remove the second time
    // and is refilled once.
    if (RawRemove(ds, ix, owner, obj)) placed.emplace_back(ix, owner);
  }
  // The sets of the old target have to lose the object before the write, while the link still
  // names that target.
  if (kind == DBValue::OBJECTP)
    if (DBLObj* old = *reinterpret_cast<DBLObj**>(slot))
      for (MTIndex* ix : mr->inverseByMember[seq]) RawRemove(ds, ix, old, obj);
  SlotWrite(ds, obj, m, value);
  for (auto& [ix, owner] : placed) RawInsert(ds, ix, owner, obj);
  // A loaded pair object of a many-to-many class is found again when its relation entry goes.
  if (kind == DBValue::OBJECTP) NotePair(ds, obj);
  // The object joins the new target's set only where the target's class is, or descends from, the
  // class that declares the index.
  if (kind == DBValue::OBJECTP)
    if (DBLObj* target = *reinterpret_cast<DBLObj**>(slot))
      for (MTIndex* ix : mr->inverseByMember[seq])
        if (target->GetClassP()->IsDescendentOf(ix->GetClassP())) RawInsert(ds, ix, target, obj);
}

// Records the pair object of a many-to-many class under its relation and the two objects it joins.
// Objects of other classes are ignored. LoadSet calls this after each link it writes, so the first
// call may find the other link still null and leave the entry to a later one.
void lodestore::NotePair(DatabaseState* ds, DBLObj* obj) {
  auto* nn = dynamic_cast<MTClassNN*>(obj->GetClassP());
  if (!nn || !nn->GetRelationP()) return;
  // Pair member 1 supplies b and member 3 supplies a, while the key has a first; lookups need the
  // same order.
  DBLObj* b = *reinterpret_cast<DBLObj**>(obj->Slots() + nn->GetPairMember(1)->slotOffset);
  DBLObj* a = *reinterpret_cast<DBLObj**>(obj->Slots() + nn->GetPairMember(3)->slotOffset);
  if (!a || !b) return;
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  ds->pairs[std::make_tuple(static_cast<const MTRelation*>(nn->GetRelationP()), static_cast<const DBLObj*>(a),
                            static_cast<const DBLObj*>(b))] = obj;
}

std::uint32_t DBDatabase::GetNextID() const { return itsStateP->nextId; }
void DBDatabase::SetNextID(std::uint32_t next) {
  std::lock_guard<std::recursive_mutex> lock(itsStateP->dataMutex);
  // Moves forward only: with nextId at 500, a call with 300 changes nothing, so ids below 500 are
  // not handed out again.
  if (next > itsStateP->nextId) itsStateP->nextId = next;
}
