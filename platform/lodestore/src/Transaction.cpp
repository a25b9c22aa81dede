// Transactions and their phases: Begin, fire-triggers passes, validate, the core's checks, Commit,
// Delete, temporaries and the error list.
#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>

#include "TrnState.h"
#include "tarvandcore/RKConsole.h"

using namespace lodestore;

// ---------------------------------------------------------------------------------------------
// Transactions

// The index of a transaction's error list, in flat tables: a lookup probes an array rather than
// walking a bucket's nodes.
struct DBTransaction::ErrorIndex {
  struct Key {
    std::int32_t number;
    const DBLObj* owner;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      const std::uint64_t mixed = reinterpret_cast<std::uintptr_t>(k.owner) ^
                                  static_cast<std::uint32_t>(k.number) * std::uint64_t(0x9E3779B97F4A7C15ULL);
      return PtrHash()(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(mixed)));
    }
  };
  FlatMap<Key, RKErrorI::Severity, KeyHash> highest;  // the highest severity of each (number, owner)
  FlatMap<const DBLObj*, bool, PtrHash> owners;      // owners of an entry of severity E_NORMAL or more
  std::size_t applErrors = 0;                          // entries of severity E_NORMAL or more
  std::size_t fatalErrors = 0;                         // entries of severity E_FATAL
  std::size_t handed = 0;  // entries handed to the parent by commits that kept the transaction open
};

DBTransaction::DBTransaction(DBDatabase* db, DBSessionI* session, const RKString& name, DBTransaction* parent,
                             int flags, bool isVersion)
    : itsDbP(db), itsSessionP(session), itsName(name), itsParentP(parent), itsFlags(flags), itsIsVersion(isVersion) {}

DBTransaction::~DBTransaction() {
  if (itsCountsParent) itsParentP->Release();
}

std::uint32_t DBTransaction::AddRef() {
  if (itsViewOfP) return itsViewOfP->AddRef();
  if (itsIsVersion) return 1;
  return itsRefs.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {
// The transactions something still held when their database closed (reachable, so that one never
// given back is no leak), each freed when its last holder lets go.
struct SetAsideTransactions {
  std::mutex mutex;
  std::unordered_set<DBTransaction*> set;  // guarded by mutex
};
SetAsideTransactions& SetAsideOnes() {
  static auto* ones = new SetAsideTransactions();  // never destroyed: holders may let go at exit
  return *ones;
}
}  // namespace

void lodestore::SetAside(const std::vector<DBTransaction*>& held) {
  SetAsideTransactions& ones = SetAsideOnes();
  std::lock_guard<std::mutex> lock(ones.mutex);
  ones.set.insert(held.begin(), held.end());
}

std::uint32_t DBTransaction::Release() {
  if (itsViewOfP) return itsViewOfP->Release();
  if (itsIsVersion) return 1;
  const std::uint32_t n = itsRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) {
    // The last reference: the transaction has ended (an open one holds its own), nothing reads it.
    // One set aside at its database's close is no longer the database's.
    bool setAside;
    {
      SetAsideTransactions& ones = SetAsideOnes();
      std::lock_guard<std::mutex> lock(ones.mutex);
      setAside = ones.set.erase(this) > 0;
    }
    if (!setAside) {
      DatabaseState* ds = itsDbP->GetStateP();
      std::lock_guard<std::mutex> lock(ds->heldMutex);
      ds->held.erase(this);
    }
    delete this;
  }
  return n;
}

namespace lodestore {
// Runs the transaction-operation chain of `phase` around `core` (the phase's own step).
void RunTrnChain(DBTransaction* trn, DBTrapPhase phase, void (*core)(DBTrapMessage*)) {
  MTMeta* meta = trn->GetMetaP();
  std::vector<MTTrap*> chain = RuntimeOf(meta)->PhaseTraps(meta->GetPhaseMethod(phase));
  DBTransaction_Traps_common msg;
  msg.trnP = trn;
  msg.phase = phase;
  msg.chainP = &chain;
  msg.operFn = core;
  msg.Run();
  if (!msg.operDone && core) {
    // A transaction trap that keeps the message does not stop the transaction's own phase work.
    msg.operDone = true;
    core(&msg);
  }
}
}  // namespace lodestore

namespace {

// Runs an add or delete message for `obj` along `chain`.
template <class Msg>
void RunObjectMessage(DBTransaction* trn, DBLObj* obj, const std::vector<MTTrap*>& chain) {
  Msg msg;
  msg.trnP = trn;
  msg.objP = obj;
  msg.clsP = obj->GetClassP();
  msg.chainP = &chain;
  msg.Run();
}

// Ends the innermost delivery: each set message it queued is withdrawn when its member is back at
// the message's old value, the value the member had when the delivery began (no message for it was
// pending then, or the set would not have queued one). A value put back by another delivery, after
// a drain delivered the message, or after a child committed a change of the member (its own phases
// delivered that change), is still delivered.
void EndDelivery(TrnState* st) {
  const std::uint32_t first = st->delivering.back().firstQueued;
  const std::uint32_t childCommits = st->delivering.back().childCommits;
  st->delivering.pop_back();
  for (std::size_t i = first; i < st->queuedInDelivery.size(); ++i) {
    const TrnState::Queued& qd = st->queuedInDelivery[i];
    if (qd.phase == TrnState::Queued::kDrained) continue;
    PhaseQueue& q = st->queues[qd.phase];
    PhaseMsg& pm = q.msgs[qd.index];
    if (pm.op != DBLObj_MTMethod::SET) continue;
    if (!SlotEqual(KindOf(pm.member), pm.obj->Slots() + pm.member->slotOffset, pm.old.Ptr(KindOf(pm.member)))) continue;
    if (st->ChildWroteSince(ObjMember{pm.obj, pm.member->GetSeq()}, childCommits)) continue;
    pm.op = PhaseMsg::kWithdrawn;
    ++q.withdrawn;
  }
  st->queuedInDelivery.resize(first);
}

// A set message of `phase` for `key` is being delivered: the messages for the same member that
// wait in this phase (queued since its batch was taken, or in the part of an outer batch not yet
// delivered, when a drain runs) would carry a change their traps are now seeing. Their old value
// moves on to the value delivered, which leaves them with no change: they are dropped, and a later
// set of the member queues a message anew. Returns the outermost message dropped from an outer
// batch, and its queue, or nulls: its old value is the one the traps saw last (the message being
// delivered was queued later, from a value they never saw).
std::pair<const PhaseMsg*, const PhaseQueue*> MoveOnWaiting(TrnState* st, DBTrapPhase phase, ObjMember key) {
  auto drop = [&](PhaseQueue& q, std::size_t from) -> const PhaseMsg* {
    if (q.msgs.size() <= from) return nullptr;  // none waits there
    const std::uint32_t* index = st->QueuedIndex(key.obj, key.seq, q.gen);
    if (!index || *index < from) return nullptr;
    PhaseMsg& w = q.msgs[*index];
    if (w.op != DBLObj_MTMethod::SET) return nullptr;
    w.op = PhaseMsg::kWithdrawn;
    ++q.withdrawn;
    return &w;
  };
  drop(st->queues[phase], 0);
  std::pair<const PhaseMsg*, const PhaseQueue*> outer{nullptr, nullptr};
  // The innermost batch is the one delivering this message.
  for (std::size_t b = 0; b + 1 < st->batches.size(); ++b)
    if (st->batches[b].phase == phase)
      if (const PhaseMsg* w = drop(*st->batches[b].queue, st->batches[b].current + 1); w && !outer.first)
        outer = {w, st->batches[b].queue};
  return outer;
}

// Delivers the messages queued for `phase` before this call (later ones wait for the next round).
LS_HOT void DeliverQueue(DBTransaction* trn, DBTrapPhase phase) {
  TrnState* st = trn->GetStateP();
  if (!st) return;
  PhaseQueue batch;
  PhaseQueue& queue = st->queues[phase];
  batch.msgs.swap(queue.msgs);
  batch.gen = queue.gen;
  queue.gen = st->NewGen(phase);
  batch.withdrawn = queue.withdrawn;
  queue.withdrawn = 0;
  batch.childCommitsAtStart = std::exchange(queue.childCommitsAtStart, st->childCommits);
  auto& msgs = batch.msgs;
  // The messages of this queue that open deliveries queued are delivered now: no longer theirs.
  for (TrnState::Queued& qd : st->queuedInDelivery)
    if (qd.phase == phase) qd.phase = TrnState::Queued::kDrained;
  st->batches.push_back({static_cast<std::uint8_t>(phase), &batch, 0});
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    PhaseMsg& pm = msgs[i];
    if (pm.op == PhaseMsg::kWithdrawn) continue;
    const bool isSet = pm.op == DBLObj_MTMethod::SET;
    st->batches.back().current = i;
    const void* old = nullptr;
    if (isSet) {
      const ObjMember key{pm.obj, pm.member->GetSeq()};
      const int kind = KindOf(pm.member);
      old = pm.old.Ptr(kind);
      // A drain delivers a member whose message of an outer batch still waited: from that
      // message's old value, and not at all when the member is back at it (unless a child
      // committed a change of it meanwhile, which its traps saw).
      if (const auto [waited, waitedIn] = MoveOnWaiting(st, phase, key); waited) {
        old = waited->old.Ptr(kind);
        if (SlotEqual(kind, pm.obj->Slots() + pm.member->slotOffset, old) &&
            !st->ChildWroteSince(key, waitedIn->childCommitsAtStart))
          continue;
      }
    }
    st->delivering.push_back(
        {pm.obj, isSet ? pm.member : nullptr, static_cast<std::uint32_t>(st->queuedInDelivery.size()), st->childCommits});
    if (isSet) {
      const TrapSet& ts = mr->SetTraps(pm.obj->GetClassP(), pm.member);
      DBLObj_Traps_set msg;
      msg.trnP = trn;
      msg.objP = pm.obj;
      msg.clsP = pm.obj->GetClassP();
      msg.memberP = pm.member;
      const void* cur = pm.obj->Slots() + pm.member->slotOffset;
      DBValue nv(static_cast<DBValue::Kind>(KindOf(pm.member)), 0, cur);
      msg.newValueP = &nv;
      msg.oldValueP = old;
      msg.chainP = &ts.byPhase[phase];
      msg.Run();
    } else if (pm.op == DBLObj_MTMethod::ADD) {
      RunObjectMessage<DBLObj_Traps_add>(trn, pm.obj, mr->AddTraps(pm.obj->GetClassP()).byPhase[phase]);
    } else if (pm.op == DBLObj_MTMethod::DEL) {
      RunObjectMessage<DBLObj_Traps_del>(trn, pm.obj, mr->DelTraps(pm.obj->GetClassP()).byPhase[phase]);
    } else {
      const TrapSet& ts = mr->IndexTraps(pm.index);
      DBIndex_Traps_insertOrRemove msg;
      msg.trnP = trn;
      msg.ownerP = pm.owner;
      msg.indexP = pm.index;
      msg.objP = pm.obj;
      msg.insert = pm.insert;
      msg.chainP = &ts.byPhase[phase];
      msg.Run();
    }
    if (trn->GetStateP() != st) return;  // a trap rolled the transaction back: nothing more to deliver
    EndDelivery(st);
  }
  st->batches.pop_back();
  // Keep the storage for the next round when nothing new was queued meanwhile.
  if (queue.msgs.empty()) {
    batch.Reset();
    queue.msgs.swap(batch.msgs);
  }
}

// Counts a pass, or a drain inside one, toward the limit; the first one beyond it adds the error, and
// from then on no pass or drain of the count runs.
bool PassLimitReached(DBTransaction* trn, TrnState* st) {
  if (st->passLimitReached) return true;
  if (++st->passCount <= TrnState::kPassLimit) return false;
  st->passLimitReached = true;
  AddCoreError(trn, LS_ERR_PASS_LIMIT, nullptr);
  return true;
}

// Starts the count of a FireTriggers call or of a commit.
void StartPassCount(TrnState* st) {
  st->passCount = 0;
  st->passLimitReached = false;
}

void CoreFireTriggers(DBTrapMessage* m) { DeliverQueue(m->trnP, PHASE_FIRE_TRIGGERS); }
void CoreValidate(DBTrapMessage* m) { DeliverQueue(m->trnP, PHASE_VALIDATE); }
void CoreResolveErrors(DBTrapMessage* m) { DeliverQueue(m->trnP, PHASE_RESOLVE_ERRORS); }
void CoreCommitPhase(DBTrapMessage* m) { DeliverQueue(m->trnP, PHASE_COMMIT); }
void CoreFireNotifs(DBTrapMessage* m) { DeliverQueue(m->trnP, PHASE_FIRE_NOTIFS); }
void CoreBegin(DBTrapMessage*) {}

// One fire-triggers pass.
void RunPass(DBTransaction* trn) {
  TrnState* st = trn->GetStateP();
  const bool outer = !st->inPass;
  st->inPass = true;
  st->NewPass();
  RunTrnChain(trn, PHASE_FIRE_TRIGGERS, &CoreFireTriggers);
  if (trn->GetStateP() != st) return;  // rolled back by a trap
  if (outer) {
    st->inPass = false;
    st->NewPass();
  }
}

// An object with its id, read once.
struct IdKeyed {
  std::uint32_t id;
  const DBLObj* obj;
};

// From this count on, objects are sorted by the bytes of their ids: the cost stays linear in their
// number (a comparison sort's grows by a log factor, and a large commit checks many objects).
constexpr std::size_t kRadixSortFrom = 2048;

// Sorts `v` by id (an object listed twice keeps both places, side by side). Above kRadixSortFrom a
// byte at a time, the least significant first, each pass stable; a byte all ids share (the high
// bytes of a small database's ids) costs no pass.
void SortById(std::vector<IdKeyed>& v) {
  if (v.size() < kRadixSortFrom) {
    std::sort(v.begin(), v.end(), [](const IdKeyed& a, const IdKeyed& b) { return a.id < b.id; });
    return;
  }
  std::array<std::array<std::size_t, 256>, 4> counts{};
  for (const IdKeyed& k : v)
    for (int d = 0; d < 4; ++d) ++counts[d][(k.id >> (8 * d)) & 0xFFu];
  std::vector<IdKeyed> buffer(v.size());
  for (int d = 0; d < 4; ++d) {
    std::array<std::size_t, 256>& start = counts[d];
    if (std::find(start.begin(), start.end(), v.size()) != start.end()) continue;
    std::size_t sum = 0;
    for (std::size_t& c : start) sum += std::exchange(c, sum);
    for (const IdKeyed& k : v) buffer[start[(k.id >> (8 * d)) & 0xFFu]++] = k;
    v.swap(buffer);
  }
}

// The pairs of objects (ids, lower first) of the duplicate-key errors the transaction holds.
std::set<std::pair<std::uint32_t, std::uint32_t>> DuplicatePairs(DBTransaction* trn) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::lock_guard<std::recursive_mutex> lock(trn->GetErrorMutex());
  for (const RKSmartPtr<RKErrorI>& error : trn->GetErrorsUnlocked()) {
    const auto* duplicate = dynamic_cast<const DBErrorIdxDuplicate*>(error.GetPtr());
    if (duplicate && duplicate->GetOwnerP() && !duplicate->GetPlayers().empty())
      pairs.insert(std::minmax(duplicate->GetOwnerP()->GetObjectID(), duplicate->GetPlayers().front()->GetObjectID()));
  }
  return pairs;
}

// Whether the log holds a change that a save writes: an object of a stored class added or deleted, a
// stored member of one written, or an entry of a relation's index (one no link member holds) changed.
// The walk ends at the first such change: a commit of stored work pays for one entry.
bool ChangesStoredState(const UndoLog& log) {
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Undo& u = log[i];
    if (u.obj()->GetClassP()->IsTransient()) continue;
    switch (u.kind()) {
      case Undo::ADD:
      case Undo::DEL:
        return true;
      case Undo::SET: {
        const MTMember* m = u.member();
        if (m->IsStored() && !m->IsComputed() && !(m->GetFlags() & MTMemberI::IS_TRANSIENT)) return true;
        break;
      }
      case Undo::IDX_INS:
      case Undo::IDX_REM: {
        const MTIndex* ix = u.index();
        if (!ix->IsComputed() && !ix->IsExtent() && !ix->GetLinkMemberP() && !(ix->GetFlags() & MTIndexI::IS_TRANSIENT))
          return true;
        break;
      }
    }
  }
  return false;
}

// The core's checks at commit (until then equal keys coexist and required members may be empty):
// required members of the objects added or whose required members were written, and unique keys
// of the entries inserted next to an equal key.
LS_HOT void CoreChecks(DBTransaction* trn) {
  TrnState* st = trn->GetStateP();
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  // Sorted and made unique in place: the list stays what it means for a later commit of the same
  // transaction (one kept after its errors).
  std::vector<const DBLObj*>& objs = st->requiredCheck;
  auto byId = [](const DBLObj* a, const DBLObj* b) { return a->GetObjectID() < b->GetObjectID(); };
  if (!std::is_sorted(objs.begin(), objs.end(), byId)) {
    // Sorted by ids read once each: the comparisons do not read the objects (in a large transaction
    // each such read is a cache miss, n log n of them).
    std::vector<IdKeyed> keyed;
    keyed.reserve(objs.size());
    for (const DBLObj* o : objs) keyed.push_back({o->GetObjectID(), o});
    SortById(keyed);
    for (std::size_t i = 0; i < keyed.size(); ++i) objs[i] = keyed[i].obj;
  }
  objs.erase(std::unique(objs.begin(), objs.end()), objs.end());
  for (const DBLObj* o : objs) {
    if (!IsAlive(o)) continue;
    for (MTMember* m : o->GetClassP()->GetRuntimeP()->stored) {
      if (!(m->flags & MTMemberI::IS_REQUIRED)) continue;
      const void* v = o->Slots() + m->slotOffset;
      const int kind = KindOf(m);
      const bool empty = (kind == DBValue::STRINGI && static_cast<const RKString*>(v)->empty()) ||
                         (kind == DBValue::OBJECTP && !*static_cast<DBLObj* const*>(v));
      if (empty) AddCoreError(trn, LS_ERR_REQUIRED, const_cast<DBLObj*>(o), m);
    }
  }
  // Per object written: the links written must name objects of classes their relations admit (Set
  // and the interfaces take any object of the link's declared class, which may have classes the
  // relation leaves out); an object whose class extends an index's key and had one of those own
  // parts written is checked in that index like an entry inserted there (its entry did not move).
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  // Whether the transaction wrote member `seq` of the object of record `r` (not for added objects).
  auto wrote = [st](const TrnState::ObjRec& r, int seq) {
    for (std::uint32_t n = r.head; n != TrnState::kNone; n = st->fw[n].next)
      if (st->fw[n].seq == seq) return true;
    return false;
  };
  std::vector<TrnState::Suspect> extended;
  // In the records' order (the order of the errors they give).
  std::vector<std::uint32_t>& listed = st->commitCheck;
  if (!std::is_sorted(listed.begin(), listed.end())) std::sort(listed.begin(), listed.end());
  for (std::uint32_t i : listed) {
    const TrnState::ObjRec& r = st->recs[i];
    const bool added = r.flags & TRN_ADDED;
    if ((!added && r.checks == 0) || !IsAlive(r.obj)) continue;
    const MTClass* cls = r.obj->GetClassP();
    const ClassRuntime* cr = cls->GetRuntimeP();
    for (MTMember* m : cr->links) {
      const std::size_t seq = static_cast<std::size_t>(m->GetSeq());
      if (seq >= mr->admittedByMember.size()) continue;
      const std::vector<MTClass*>& admitted = mr->admittedByMember[seq];
      if (admitted.empty() || (!added && !wrote(r, m->GetSeq()))) continue;
      const DBLObj* target = *reinterpret_cast<DBLObj* const*>(r.obj->Slots() + m->slotOffset);
      if (target && std::none_of(admitted.begin(), admitted.end(),
                                 [&](const MTClass* c) { return target->GetClassP()->IsDescendentOf(c); }))
        AddCoreError(trn, LS_ERR_LINK_CLASS, const_cast<DBLObj*>(r.obj), m);
    }
    if (added) continue;  // placed in its indexes as it got its values
    for (MTIndex* ix : cr->extendedKeys) {
      IndexRuntime* rt = ix->GetRuntimeP();
      const std::vector<KeyPart>* own = rt->ExtensionOf(cls);
      if (!own || std::none_of(own->begin(), own->end(), [&](const KeyPart& p) { return wrote(r, p.member->GetSeq()); }))
        continue;
      if (rt->kind == IndexRuntime::EXTENT) {
        extended.push_back({ix, nullptr, r.obj});
      } else if (rt->kind == IndexRuntime::INVERSE) {
        if (const DBLObj* owner = InverseOwner(r.obj, ix)) extended.push_back({ix, owner, r.obj});
      } else {
        std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
        if (const Memberships::List* list = ds->relMembers.Find(r.obj))
          for (const auto& [rix, owner] : *list)
            if (rix == ix) extended.push_back({ix, owner, r.obj});
      }
    }
  }
  // A duplicate is reported on the object the transaction brought to the key (one it added before one
  // it changed, before one it left alone; between equals the later by id), with the object that holds
  // the key as player: its text names the holder. A pair is reported once, and not at all when a rule
  // of the transaction reported it already.
  std::set<std::pair<std::uint32_t, std::uint32_t>> reported;
  std::optional<std::set<std::pair<std::uint32_t, std::uint32_t>>> byRules;  // read once, when first asked
  auto rank = [st](const DBLObj* o) {
    const std::uint8_t flags = st->FlagsOf(o);
    return (flags & TRN_ADDED) ? 2 : (flags & TRN_UPDATED) ? 1 : 0;
  };
  auto report = [&](MTIndex* index, DBLObj* earlier, DBLObj* later) {
    const std::pair<std::uint32_t, std::uint32_t> pair = std::minmax(earlier->GetObjectID(), later->GetObjectID());
    if (!reported.insert(pair).second) return;
    if (rank(earlier) > rank(later)) std::swap(earlier, later);
    if (trn->HasEntry(LS_ERR_DUPLICATE, later, RKErrorI::E_NORMAL) ||
        trn->HasEntry(LS_ERR_DUPLICATE, earlier, RKErrorI::E_NORMAL)) {
      if (!byRules) byRules = DuplicatePairs(trn);
      if (byRules->count(pair)) return;
    }
    RKSmartPtr<DBErrorIdxDuplicate> e = DBErrorIdxDuplicate::Create(trn, index, later, earlier);
    // The holder may be an object another open tree added: no committed object holds the key.
    e->SetHeldOpen(HeldByOther(trn, earlier) < 0);
    trn->AddError(RKSmartPtr<RKErrorI>(e.GetPtr()), later);
  };
  // In an index that a class extends, objects with equal key parts need not lie side by side: the
  // whole run of them is checked, once.
  std::set<std::tuple<const MTIndex*, const DBLObj*, const DBLObj*>> runsChecked;  // (index, owner, object)
  std::vector<DBLObj*> run;
  // Keys other open trees hold (of objects they deleted or re-keyed) are taken too.
  auto checkHeld = [&](const TrnState::Suspect& sp) {
    std::vector<DBLObj*> holders;
    {
      std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
      if (!ds->Store(sp.index)->held) return;
      HeldBy(trn, ds, sp.index, sp.owner, sp.obj, holders);
    }
    DBLObj* self = const_cast<DBLObj*>(sp.obj);
    for (DBLObj* x : holders)
      if (reported.insert({std::min(x->GetObjectID(), self->GetObjectID()), std::max(x->GetObjectID(), self->GetObjectID())}).second)
        trn->AddError(RKSmartPtr<RKErrorI>(DBErrorIdxDuplicate::Create(trn, sp.index, self, x).GetPtr()), self);
  };
  auto check = [&](const TrnState::Suspect& sp) {
    const DBLObj* o = sp.obj;
    if (!IsAlive(o) || runsChecked.count({sp.index, sp.owner, o})) return;
    checkHeld(sp);
    IndexRuntime* rt = sp.index->GetRuntimeP();
    DBLObj *prev = nullptr, *next = nullptr;
    run.clear();
    {
      std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
      KeyedSet* set = ds->Store(sp.index)->Get(sp.owner, false);
      if (!set) return;
      if (!rt->extensions.empty()) set->EqualKeyRun(*rt, o, run);
      else if (!set->Neighbours(*rt, o, &prev, &next)) return;
    }
    if (rt->extensions.empty()) {
      DBLObj* self = const_cast<DBLObj*>(o);
      for (DBLObj* other : {prev, next})
        if (other && rt->CompareKeys(o, other) == 0)
          report(sp.index, std::min(self, other, byId), std::max(self, other, byId));
      return;
    }
    // Each run once: its objects are not walked from again.
    for (const DBLObj* x : run) runsChecked.insert({sp.index, sp.owner, x});
    std::erase_if(run, [](const DBLObj* x) { return !IsAlive(x); });
    rt->DuplicatesIn(run, [&](DBLObj* earlier, DBLObj* later) { report(sp.index, earlier, later); });
  };
  for (const TrnState::Suspect& sp : st->suspects) check(sp);
  for (const TrnState::Suspect& sp : extended) check(sp);
  // No link may name an object the transaction deleted (a trap refused to clear it, or set it again).
  for (const TrnState::ObjRec& r : st->recs) {
    if (!(r.flags & TRN_DELETED) || !(StateOf(r.obj) & OBJ_DELETED)) continue;
    for (const auto& [from, link] : LinksTo(ds, r.obj)) AddCoreError(trn, LS_ERR_DELETED_LINK, from, link);
  }
}
}  // namespace


DBTransaction* DBTransaction::Begin(DBDatabase* db, DBSessionI* session, const RKString& name, DBTransactionI* parentI,
                                    int flags, RKErrorID* errorOut) {
  if (errorOut) *errorOut = RKErrorID::SUCCESS;
  if (!db) {
    if (errorOut) *errorOut = LS_ERR_API;
    return nullptr;
  }
  DBTransaction* parent = parentI ? AsTrn(parentI) : db->GetRootP();
  if (parent->IsOldView() || parent->GetState() != READWRITE || parent->GetDatabaseP() != db) {
    if (errorOut) *errorOut = LS_ERR_READONLY;
    return nullptr;
  }
  RuntimeOf(db->GetMetaP())->Prepare();
  if (parent->itsIsVersion) ForgetVersionReads();
  // The parent's newest object is placed before the child can look for it (on any thread).
  PlacePending(db->GetStateP(), parent->GetStateP());
  auto* t = new DBTransaction(db, session ? session : parent->itsSessionP, name, parent, flags, false);
  t->itsStateP = db->GetStateP()->AcquireTrnState();
  DatabaseState* ds = db->GetStateP();
  // The caller's reference and the open transaction's own; a child keeps its parent while it lives.
  t->itsRefs.store(2, std::memory_order_relaxed);
  t->itsOpenRef = true;
  if (!parent->itsIsVersion) {
    parent->AddRef();
    t->itsCountsParent = true;
  }
  {
    std::lock_guard<std::mutex> lock(ds->heldMutex);
    ds->held.insert(t);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    ++ds->transactionsBegun;
    db->trnListPV.push_back(t);
    if (parent->itsIsVersion) {
      ds->TreeOpens(true);
      StartTree(t);
    } else if (const TrnState* pst = parent->GetStateP()) {
      t->itsStateP->tree = pst->tree;
      t->itsStateP->treeDb = pst->treeDb;
    }
    t->itsUseThread = std::this_thread::get_id();
    ds->MoveUse(std::thread::id(), t->itsUseThread);
  }
  if (!parent->itsIsVersion) {
    std::lock_guard<std::mutex> lock(parent->itsChildMutex);
    parent->itsChildren.push_back(t);
  }
  RunTrnChain(t, PHASE_BEGIN, &CoreBegin);
  return t;
}

bool lodestore::OperationScope::UnderWay(const DBTransaction* trn) {
  for (const OperationScope* s = innermost_; s; s = s->outer_)
    for (const DBTransaction* t = s->trn_; t; t = t->GetParentP())
      if (t == trn) return true;
  return false;
}

std::vector<RKSmartPtr<DBTransaction>> DBTransaction::OpenChildren() {
  std::lock_guard<std::mutex> lock(itsChildMutex);
  return std::vector<RKSmartPtr<DBTransaction>>(itsChildren.rbegin(), itsChildren.rend());
}

void DBTransaction::RollbackChildren() {
  for (const RKSmartPtr<DBTransaction>& child : OpenChildren()) child->Rollback(true);
}

DBTransaction* DBTransaction::StartTransaction(RKErrorID* errorOut, const RKString& name, int flags,
                                               DBSessionI* session) {
  return Begin(itsDbP, session, name, this, flags, errorOut);
}

MTMetaI* DBTransaction::GetMetaIP() const { return itsDbP->GetMetaP(); }
MTMeta* DBTransaction::GetMetaP() const { return itsDbP->GetMetaP(); }

RKString DBTransaction::GetUserNameW() const {
  if (itsSessionP)
    if (SYSUser* u = itsSessionP->GetUserP()) {
      const void* v = u->GetFast(itsDbP->GetRootP(), dbSYSUser_MetaInfoP->name);
      if (v) return *static_cast<const RKString*>(v);
    }
  return RKString();
}

LS_HOT bool DBTransaction::IsWritable() const {
  return itsState == READWRITE && !(itsFlags & AS_READONLY) && !itsViewOfP;
}

DBLObj* DBTransaction::GetPFromID(std::uint32_t id, bool aliveOnly) {
  DatabaseState* ds = itsDbP->GetStateP();
  DBLObj* o;
  {
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    if (id == 0) return nullptr;
    o = ds->ObjectOfId(id);
  }
  if (!o || (StateOf(o) & OBJ_DEAD) || !(StateOf(o) & OBJ_LIVE)) return nullptr;
  // Another open tree's new object is not there yet; one it deleted is, until it commits.
  if (const int held = HeldByOther(this, o)) return held > 0 ? o : nullptr;
  if (itsViewOfP) {
    TrnState* st = itsViewOfP->GetStateP();
    const std::uint8_t f = st ? st->FlagsOf(o) : 0;
    if (f & TRN_ADDED) return nullptr;
    if (StateOf(o) & OBJ_DELETED) return (f & TRN_DELETED) ? o : (aliveOnly ? nullptr : o);
    return o;
  }
  if (aliveOnly && (StateOf(o) & OBJ_DELETED)) return nullptr;
  return o;
}

DBLObj* DBTransaction::FindInPrimary(MTClassI* clsI, const std::vector<DBValue>& key) {
  auto* cls = static_cast<MTClass*>(clsI);
  if (!cls) return nullptr;
  MTIndex* ext = nullptr;
  for (MTClass* c = cls; c && !ext; c = c->GetParentP())
    for (MTIndex* ix : c->GetOwnIndexes())
      if (ix->IsExtent() && c == cls) ext = ix;
  if (!ext) ext = cls->FindIndex(u"primaryPV", true);
  if (!ext) return nullptr;
  const void* k[3] = {key.size() > 0 ? key[0].valueP : nullptr, key.size() > 1 ? key[1].valueP : nullptr,
                      key.size() > 2 ? key[2].valueP : nullptr};
  DBLObj* o = DBIndex::Find(this, nullptr, ext, k[0], k[1], k[2]);
  return o && o->GetClassP()->IsDescendentOf(cls) ? o : nullptr;
}

int DBTransaction::GetIndexCount(const DBLObj* owner, MTIndexI* index) { return DBIndex::Count(this, owner, index); }

DBTransaction* DBTransaction::GetTrnOldP() {
  if (itsViewOfP) return this;
  if (!itsOldViewP) {
    itsOldViewP.reset(new DBTransaction(itsDbP, itsSessionP, itsName, itsParentP, itsFlags | AS_READONLY, false));
    itsOldViewP->itsViewOfP = this;
  }
  return itsOldViewP.get();
}

DBTransaction* DBTransaction::GetVersionTrnP() {
  DBTransaction* t = itsViewOfP ? itsViewOfP : this;
  while (t && !t->itsIsVersion) t = t->itsParentP;
  return t;
}

void DBTransaction::FireTriggers() {
  TrnState* st = itsStateP.get();
  if (!st || !IsWritable()) return;
  if (st->inPass) {
    // A drain that delivers something counts toward the pass limit while it runs: drains nested in
    // deliveries add up, so a rule that goes on changing a member and draining fails its transaction
    // instead of nesting without end (and once the limit is reached no drain runs, however the
    // nesting branches); drains one after another do not, so a rule may drain after each of its
    // deliveries, however many a pass holds. One with nothing to deliver is no pass.
    const bool counts = !st->queues[PHASE_FIRE_TRIGGERS].Empty();
    if (counts && PassLimitReached(this, st)) return;
    // A drain inside a pass is a pass of its own for the change tests: what was set before it, and
    // what it set, was set before the current pass of what follows.
    st->NewPass();
    DeliverQueue(this, PHASE_FIRE_TRIGGERS);
    if (itsStateP.get() != st) return;
    if (counts) --st->passCount;
    st->NewPass();
    return;
  }
  // The limit counts the passes of this call: a rule may call FireTriggers as often as it needs.
  // Called from a delivery (a validate trap), the passes count toward those of the running commit
  // while they run, as a drain's do.
  const bool fromDelivery = !st->delivering.empty() || st->committing;
  if (!fromDelivery) StartPassCount(st);
  const int counted = st->passCount;
  while (!st->queues[PHASE_FIRE_TRIGGERS].Empty()) {
    if (PassLimitReached(this, st)) return;
    RunPass(this);
    if (Ended()) return;
  }
  if (fromDelivery) st->passCount = counted;
}

bool DBTransaction::RunPhases() {
  TrnState* st = itsStateP.get();
  // The limit counts the passes of this commit (validate's writes send it back within the limit).
  StartPassCount(st);
  bool validated = false;
  for (;;) {
    bool first = true;
    while (first || !st->queues[PHASE_FIRE_TRIGGERS].Empty()) {
      if (PassLimitReached(this, st)) return false;
      RunPass(this);
      if (Ended()) return false;
      first = false;
    }
    if (validated && st->queues[PHASE_VALIDATE].Empty()) break;
    RunTrnChain(this, PHASE_VALIDATE, &CoreValidate);
    if (Ended()) return false;
    validated = true;
    if (st->queues[PHASE_FIRE_TRIGGERS].Empty() && st->queues[PHASE_VALIDATE].Empty()) break;
  }
  // An object a trap added as the phases' last work enters its extents, and their key checks.
  PlacePending(itsDbP->GetStateP(), st);
  CoreChecks(this);
  bool any;
  {
    std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
    any = !itsErrors.empty();
  }
  if (any) RunTrnChain(this, PHASE_RESOLVE_ERRORS, &CoreResolveErrors);
  return !Ended();
}

bool DBTransaction::Commit(int flags) {
  if (itsViewOfP || itsIsVersion) return itsIsVersion ? false : true;
  if (itsState != READWRITE) return true;
  const Hold hold(this);  // its end, or a trap's rollback, may give back the last other reference
  // A trap cannot commit the transaction in the middle of an operation that goes on writing into
  // it: refused, and the commit fails (as a later one will, for the error).
  if (OperationScope::UnderWay(this)) {
    AddCoreError(this, LS_ERR_API, nullptr);
    return true;
  }
  std::lock_guard<std::recursive_mutex> commitLock(itsDbP->GetCommitMutex());
  PlacePending(itsDbP->GetStateP(), itsStateP.get());
  // A child cannot commit into a parent that ended meanwhile: it is rolled back.
  if (itsParentP && !itsParentP->itsIsVersion && itsParentP->itsState != READWRITE) {
    Rollback(true);
    return true;
  }
  // Children still open end first, rolled back as by a rollback of this one: the phases check
  // and hand on only what was committed into it, and a child cannot write, nor undo, after it ended.
  RollbackChildren();
  if (Ended()) return true;  // a child's rollback trap rolled this one back
  if (itsFlags & AS_NO_COMMIT) {
    DoRollback();
    End(SECOND_PHASE_OK);
    return false;
  }
  // A trap of this commit cannot commit the transaction again, nor can a trap of a FireTriggers
  // call of it (the messages of the batch being delivered would never reach their traps): refused,
  // and the commit fails.
  TrnState* const started = itsStateP.get();
  if (started->committing || started->inPass || !started->delivering.empty()) {
    AddCoreError(this, LS_ERR_API, nullptr);
    return true;
  }
  started->committing = true;
  struct Done {
    DBTransaction* trn;
    TrnState* st;
    ~Done() {
      if (trn->GetStateP() == st) st->committing = false;
    }
  } done{this, started};
  // A trap may roll the transaction back inside any phase: the commit then stops there and fails,
  // touching nothing of the released state.
  if (!RunPhases() && Ended()) return true;
  // A child a rule of the phases began and left open would end only after the checks, and its
  // rollback would put back what no check saw (a key another object took meanwhile, a required
  // member emptied again): the commit fails, naming it, and the child goes with the transaction.
  for (const RKSmartPtr<DBTransaction>& child : OpenChildren()) {
    RKSmartPtr<RKErrorI> e = NewDBError(GetMetaP(), LS_ERR_OPEN_CHILD, RKErrorI::E_NORMAL);
    static_cast<DBError*>(e.GetPtr())->SetParam(0, TransactionText(child));
    AddError(e, nullptr);
  }
  bool failed;
  {
    std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
    failed = HasApplErrors() || ((flags & KEEP_IF_ANY_ERRORS) && !itsErrors.empty());
  }
  if (failed) {
    if (itsFlags & PRINT_ERRORS) PrintErrors();
    if (flags & (KEEP_IF_ANY_ERRORS | KEEP_IF_FAILED)) {
      itsState = COMMIT_FAILED;
      return true;
    }
    RollbackChildren();
    if (Ended()) return true;  // a child's rollback trap rolled this one back
    DoRollback();
    End(ROLLEDBACK);
    return true;
  }
  itsState = FIRST_PHASE_OK;
  if (TreeOf(this) == this) PublishTree(this);
  RunTrnChain(this, PHASE_COMMIT, &CoreCommitPhase);
  if (Ended()) return true;
  RunTrnChain(this, PHASE_FIRE_NOTIFS, &CoreFireNotifs);
  if (Ended()) return true;
  // A trap of this commit may have ended the parent (committed or failed it): there is nothing left
  // to hand the changes to, and the child is rolled back as when its parent ended before.
  if (itsParentP && !itsParentP->itsIsVersion && itsParentP->itsState != READWRITE) {
    Rollback(true);
    return true;
  }
  if (itsParentP && !itsParentP->itsIsVersion) HandErrorsToParent();
  // Hand the changes to the parent (write-through: the values are already in place).
  TrnState* st = itsStateP.get();
  // Committed into a version: what a save writes has changed, whoever the client (see GetStoredChanges).
  if ((!itsParentP || itsParentP->itsIsVersion) && ChangesStoredState(st->log)) itsDbP->NoteStoredChange();
  TrnState* pst = itsParentP ? itsParentP->itsStateP.get() : nullptr;
  if (pst) {
    const std::uint32_t base = static_cast<std::uint32_t>(pst->log.size());
    const MetaRuntime* mr = RuntimeOf(itsDbP->GetMetaP());
    ++pst->childCommits;
    for (const TrnState::ObjRec& r : st->recs) {
      TrnState::ObjRec& pr = pst->Rec(r.obj);
      // An object the child added did not exist when a pass of the parent that runs began.
      if (r.flags & TRN_ADDED) pst->NoteAdded(pr);
      pst->AddFlags(pr, r.flags);
      for (std::uint32_t n = r.head; n != TrnState::kNone; n = st->fw[n].next) {
        const TrnState::FwNode& first = pst->NoteWrite(*mr, pr, st->fw[n].seq, base + st->fw[n].logPos);
        pst->NoteChildWrite(r.obj, st->fw[n].seq);
        // Committed during a pass of the parent: the child's writes count from its next pass on.
        if (pst->inPass) {
          const Undo& u = st->log[st->fw[n].logPos];
          pst->KeepPassStart(pr, st->fw[n].seq, KindOf(u.member()), u.Old(), &first);
        }
      }
    }
    pst->log.Append(st->log);
  }
  if (flags & KEEP_ALIVE) {
    const bool top = TreeOf(this) == this;
    if (top) EndTree(this);  // committed: what the tree held is released
    itsDbP->GetStateP()->ReleaseTrnState(std::move(itsStateP));
    itsStateP = itsDbP->GetStateP()->AcquireTrnState();
    if (top) {
      StartTree(this);  // it goes on as a new tree
    } else if (const TrnState* pst = itsParentP->GetStateP()) {
      itsStateP->tree = pst->tree;
      itsStateP->treeDb = pst->treeDb;
    }
    itsState = READWRITE;
    return false;
  }
  End(SECOND_PHASE_OK);
  return false;
}

namespace {
void CoreTrnDelete(DBTrapMessage* m) {
  DBTransaction* t = m->trnP;
  if (t->GetState() == DBTransactionI::READWRITE || t->GetState() == DBTransactionI::COMMIT_FAILED) t->Rollback(true);
}
}  // namespace

void DBTransaction::Delete() {
  if (itsViewOfP || itsIsVersion) return;
  const Hold hold(this);
  if ((itsState == ROLLEDBACK || itsState == COMMIT_FAILED) && (itsFlags & PRINT_ERRORS)) PrintErrors();
  RunTrnChain(this, PHASE_DELETE, &CoreTrnDelete);
}

void DBTransaction::End(State state) {
  itsState = state;
  // A top-level transaction's tree ends with it: its claims and held keys go, so that what it
  // committed reads as committed everywhere before the temporaries' callbacks (which may make live
  // signals that other threads evaluate at once) run.
  if (TreeOf(this) == this) {
    EndTree(this);
    itsDbP->GetStateP()->TreeOpens(false);
  }
  if (itsParentP && !itsParentP->itsIsVersion) {
    std::lock_guard<std::mutex> lock(itsParentP->itsChildMutex);
    auto& v = itsParentP->itsChildren;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  ReleaseTemporaries();
  {
    std::lock_guard<std::recursive_mutex> lock(itsDbP->GetStateP()->dataMutex);
    auto& v = itsDbP->trnListPV;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    itsDbP->GetStateP()->MoveUse(std::exchange(itsUseThread, std::thread::id()), std::thread::id());
  }
  // The copies GetFast handed out go with the state: they are valid until the transaction ends.
  itsDbP->GetStateP()->ReleaseTrnState(std::move(itsStateP));
  // Ended: the transaction lives on while something holds it (the caller of the call that ended it
  // holds it until that call returns).
  if (std::exchange(itsOpenRef, false)) Release();
}

void DBTransaction::SetThreadID(std::uint64_t id) {
  itsThreadId = id;
  std::lock_guard<std::recursive_mutex> lock(itsDbP->GetStateP()->dataMutex);
  if (itsUseThread == std::thread::id()) return;  // ended, or not begun (a version)
  const std::thread::id me = std::this_thread::get_id();
  itsDbP->GetStateP()->MoveUse(std::exchange(itsUseThread, me), me);
}

void DBTransaction::ReleaseTemporaries() {
  std::vector<Tmp> tmps;
  {
    std::lock_guard<std::mutex> lock(itsTmpMutex);
    tmps = std::move(itsTmps);
    itsTmps.clear();
  }
  for (auto it = tmps.rbegin(); it != tmps.rend(); ++it)
    if (it->release) {
      try {
        it->release(it->data);
      } catch (...) {
      }
    }
}

void DBTransaction::AddTmp(const RKString& name, DBTmpReleaseFn release, void* data) {
  std::lock_guard<std::mutex> lock(itsTmpMutex);
  itsTmps.push_back({name, release, data});
}
void* DBTransaction::FindTmp(const RKString& name) const {
  std::lock_guard<std::mutex> lock(itsTmpMutex);
  for (auto it = itsTmps.rbegin(); it != itsTmps.rend(); ++it)
    if (it->name == name) return it->data;
  return nullptr;
}
void* DBTransaction::FindTrnTmp(const RKString& name) const {
  for (const DBTransaction* t = this; t; t = t->itsParentP)
    if (void* d = t->FindTmp(name)) return d;
  return nullptr;
}
bool DBTransaction::DelTmp(const RKString& name) {
  std::lock_guard<std::mutex> lock(itsTmpMutex);
  for (auto it = itsTmps.rbegin(); it != itsTmps.rend(); ++it)
    if (it->name == name) {
      itsTmps.erase(std::next(it).base());
      return true;
    }
  return false;
}

void DBTransaction::AddError(RKSmartPtr<RKErrorI> error, DBLObj* obj) {
  if (!error) return;
  std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
  // An error already attached keeps its owner: the indexes of the lists that hold it rely on it.
  if (auto* e = dynamic_cast<DBError*>(error.GetPtr()); e && !e->itsAttached) {
    e->SetOwnerP(obj);
    e->itsAttached = true;
  }
  AppendErrorUnlocked(error);
}

void DBTransaction::AppendErrorUnlocked(const RKSmartPtr<RKErrorI>& error) {
  if (!itsErrorIndexP) itsErrorIndexP = std::make_unique<ErrorIndex>();
  ErrorIndex& index = *itsErrorIndexP;
  const auto* e = dynamic_cast<const DBError*>(error.GetPtr());
  const RKErrorI::Severity severity = error->GetSeverity();
  // Room first: once the entry is in the list, the index takes it without allocating (the two never
  // disagree, even when memory runs out).
  if (e) {
    index.highest.Reserve(index.highest.Size() + 1);
    index.owners.Reserve(index.owners.Size() + 1);
  }
  itsErrors.push_back(error);
  if (e) {
    RKErrorI::Severity& highest = *index.highest.Insert(ErrorIndex::Key{e->GetCode(), e->GetOwnerP()}, severity).first;
    if (highest < severity) highest = severity;
    if (severity >= RKErrorI::E_NORMAL) index.owners.Insert(e->GetOwnerP(), true);
  }
  if (severity >= RKErrorI::E_NORMAL) ++index.applErrors;
  if (severity >= RKErrorI::E_FATAL) ++index.fatalErrors;
}

void DBTransaction::HandErrorsToParent() {
  // The two lists are never locked together: a sibling may be handing its own to the same parent.
  std::vector<RKSmartPtr<RKErrorI>> handed;
  {
    std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
    if (!itsErrorIndexP) return;
    handed.assign(itsErrors.begin() + static_cast<std::ptrdiff_t>(itsErrorIndexP->handed), itsErrors.end());
    itsErrorIndexP->handed = itsErrors.size();
  }
  // The parent keeps one entry per number and object: one it holds already, at least as severe, is
  // not added again (its index answers, whatever the length of its list).
  std::lock_guard<std::recursive_mutex> lock(itsParentP->itsErrorMutex);
  for (const RKSmartPtr<RKErrorI>& error : handed) {
    const auto* e = dynamic_cast<const DBError*>(error.GetPtr());
    if (e && itsParentP->HasEntry(e->GetCode(), e->GetOwnerP(), error->GetSeverity())) continue;
    itsParentP->AppendErrorUnlocked(error);
  }
}

std::vector<RKSmartPtr<RKErrorI>> DBTransaction::GetErrors() const {
  std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
  return itsErrors;
}
bool DBTransaction::HasErrors() const { return HasApplErrors(); }
bool DBTransaction::HasApplErrors() const {
  std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
  return itsErrorIndexP && itsErrorIndexP->applErrors > 0;
}
bool DBTransaction::HasFatalErrors() const {
  std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
  return itsErrorIndexP && itsErrorIndexP->fatalErrors > 0;
}
bool DBTransaction::HasErrors(const DBLObj* obj) const {
  // Errors only: an object with nothing but warnings goes on being propagated and validated.
  std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
  return itsErrorIndexP && itsErrorIndexP->owners.Find(obj);
}
bool DBTransaction::HasEntry(std::int32_t number, const DBLObj* obj, RKErrorI::Severity atLeast) const {
  std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
  if (!itsErrorIndexP) return false;
  const RKErrorI::Severity* highest = itsErrorIndexP->highest.Find(ErrorIndex::Key{number, obj});
  return highest && *highest >= atLeast;
}

void DBTransaction::PrintErrors() const {
  std::vector<RKSmartPtr<RKErrorI>> errs = GetErrors();
  for (const auto& e : errs) {
    RKString owner;
    if (auto* d = dynamic_cast<DBError*>(e.GetPtr()); d && d->GetOwnerP())
      owner = d->GetOwnerP()->GetAsString(const_cast<DBTransaction*>(this));
    GlbGetCout(1) << owner << ": " << e->AsString() << RKEndl;
  }
}
