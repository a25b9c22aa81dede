// Run time of the core: schema tables, traps, objects, transactions, databases and errors.
#include <algorithm>
#include <stdexcept>
#include <set>

#include <sys/mman.h>

#include "Internal.h"
#include "lodestore/Users.h"
#include "tarvandcore/RKConsole.h"

namespace lodestore {


// ---------------------------------------------------------------------------------------------
// Schema tables

MetaRuntime* RuntimeOf(MTMeta* meta) { return meta->GetRuntimeP(); }

void MetaRuntime::Prepare() {
  if (schemaGeneration == meta->GetSchemaGeneration()) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (schemaGeneration == meta->GetSchemaGeneration()) return;
  const std::size_t nm = static_cast<std::size_t>(meta->GetMemberCount());
  inverseByMember.assign(nm, {});
  keyByMember.assign(nm, {});
  computedKeyIndexes.clear();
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
        if (std::find(v.begin(), v.end(), ix) == v.end()) v.push_back(ix);
      }
      if (rt->HasComputedPart()) computedKeyIndexes.push_back(ix);
    }
  for (MTClass* cls : meta->GetClasses()) {
    ClassRuntime* cr = cls->GetRuntimeP();
    cr->extents.clear();
    cr->ownedInverse.clear();
    for (MTClass* c = cls; c; c = c->GetParentP())
      for (MTIndex* ix : c->GetOwnIndexes()) {
        const IndexRuntime::Kind kind = ix->GetRuntimeP()->kind;
        if (kind == IndexRuntime::EXTENT) cr->extents.push_back(ix);
        else if (kind == IndexRuntime::INVERSE || kind == IndexRuntime::RELATION) cr->ownedInverse.push_back(ix);
      }
  }
  schemaGeneration = meta->GetSchemaGeneration();
}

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
  std::size_t end = base + block;  // absolute offset of the first free byte
  auto place = [&](MTMember* m) {
    const int kind = m->GetValueKind();
    const std::size_t align = SlotAlign(kind);
    const std::size_t at = (end + align - 1) & ~(align - 1);
    m->slotOffset = static_cast<int>(at - base);
    m->slotKind = kind;
    end = at + SlotSize(kind);
  };
  std::vector<MTMember*> rest;
  for (MTMember* m : placed) {
    const std::size_t align = SlotAlign(m->GetValueKind());
    const std::size_t at = (end + align - 1) & ~(align - 1);
    if (end % 8 && align < 8 && at + SlotSize(m->GetValueKind()) <= ((end + 7) & ~std::size_t(7))) place(m);
    else rest.push_back(m);
  }
  for (MTMember* m : rest) place(m);
  for (MTMember* m : own) {
    cr->stored.push_back(m);
    if (m->slotKind == DBValue::OBJECTP) cr->links.push_back(m);
  }
  cr->slotEnd = static_cast<std::uint32_t>(end);
  cr->totalSize = static_cast<std::uint32_t>((end + 7) & ~std::size_t(7));
  // A slab holds at least a few objects of a class.
  if (cr->totalSize > DBSlab::kSize / 4) throw std::length_error("class too large for an object slab");
  cr->laidOut = true;
}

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
template <class Pred>
std::unique_ptr<TrapSet> BuildTraps(MTMeta* meta, Pred pred) {
  auto ts = std::make_unique<TrapSet>();
  for (const auto& t : meta->GetTrapList()) {
    if (!pred(t.get())) continue;
    const int phase = t->GetPhaseP() ? t->GetPhaseP()->GetPhase() : PHASE_NOW;
    ts->byPhase[phase].push_back(t.get());
    if (phase != PHASE_NOW) ts->phaseMask |= 1u << phase;
  }
  return ts;
}
bool ClassMatches(const MTTrap* t, const MTClass* cls) {
  if (!t->GetClassP()) return true;
  return t->IsHier() || t->GetMemberP() ? cls->IsDescendentOf(t->GetClassP()) : cls == t->GetClassP();
}
}  // namespace

const TrapSet& MetaRuntime::SetTraps(MTClass* cls, MTMember* member) {
  ClassRuntime* cr = cls->GetRuntimeP();
  const std::size_t seq = static_cast<std::size_t>(member->GetSeq());
  const std::uint64_t gen = meta->GetTrapGeneration();
  if (const ClassRuntime::FastTable* t = cr->setFast.load(std::memory_order_acquire);
      t && t->generation == gen && seq < t->size)
    if (const TrapSet* ts = t->entries[seq].load(std::memory_order_acquire)) return *ts;
  std::lock_guard<std::mutex> lock(mutex);
  CheckTrapGeneration();
  if (cr->setByMember.size() <= seq) cr->setByMember.resize(static_cast<std::size_t>(meta->GetMemberCount()) + 1);
  auto& slot = cr->setByMember[seq];
  if (!slot)
    slot = BuildTraps(meta, [&](const MTTrap* t) {
      if (t->GetOn() != MTTrap::ON_SET) return false;
      if (t->GetMemberP() && t->GetMemberP() != member) return false;
      return ClassMatches(t, cls);
    });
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
const TrapSet& ClassTraps(MetaRuntime* mr, std::unique_ptr<TrapSet>& slot, MTTrap::On on, MTClass* cls) {
  std::lock_guard<std::mutex> lock(mr->mutex);
  mr->CheckTrapGeneration();
  if (!slot) slot = BuildTraps(mr->meta, [&](const MTTrap* t) { return t->GetOn() == on && ClassMatches(t, cls); });
  return *slot;
}
}  // namespace

const TrapSet& MetaRuntime::AddTraps(MTClass* cls) {
  return ClassTraps(this, cls->GetRuntimeP()->add, MTTrap::ON_ADD, cls);
}
const TrapSet& MetaRuntime::DelTraps(MTClass* cls) {
  return ClassTraps(this, cls->GetRuntimeP()->del, MTTrap::ON_DELETE, cls);
}

const TrapSet& MetaRuntime::IndexTraps(MTIndex* index) {
  std::lock_guard<std::mutex> lock(mutex);
  CheckTrapGeneration();
  const std::size_t seq = static_cast<std::size_t>(index->GetSeq());
  if (indexTraps.size() <= seq) indexTraps.resize(static_cast<std::size_t>(meta->GetIndexCount()) + 1);
  auto& slot = indexTraps[seq];
  if (!slot)
    slot = BuildTraps(meta, [&](const MTTrap* t) { return t->GetOn() == MTTrap::ON_INDEX && t->GetIndexP() == index; });
  return *slot;
}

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

void AddCoreError(DBTransaction* trn, std::int32_t number, DBLObj* obj, MTMember* member) {
  if (!trn) return;
  if (trn->IsOldView()) trn = trn->GetViewOfP();
  const RKMessageSourceI* src = trn->GetMetaP() ? trn->GetMetaP()->GetMessageSource() : nullptr;
  RKSmartPtr<RKErrorI> e;
  if (member || obj) e = RKSmartPtr<RKErrorI>(new DBErrorFld(src, number, RKErrorI::E_NORMAL, obj, member));
  else e = RKSmartPtr<RKErrorI>(new DBErrorGeneric(src, number, RKErrorI::E_NORMAL));
  trn->AddError(e, obj);
}

void CallTrapSafe(const MTTrap* trap, DBTrapMessage* msg) {
  try {
    trap->Call(msg);
  } catch (...) {
    AddCoreError(msg->trnP, LS_ERR_EXCEPTION, nullptr);
  }
}

const void* ReadSlot(DBTransaction* trn, const DBLObj* obj, const MTMember* m) {
  const void* cur;
  if (m->slotOffset >= 0) cur = obj->Slots() + m->slotOffset;
  else if (m->slotOffset == -2) return &obj->itsId;
  else if (m->slotOffset == -3) return obj->GetClassP()->GetNoP();
  else return nullptr;
  if (trn && trn->IsOldView()) {
    if (TrnState* st = trn->GetViewOfP()->GetStateP())
      if (const std::uint32_t* pos = st->FirstWrite(obj, m->GetSeq())) return st->log[*pos].old.Ptr();
  }
  return cur;
}

void QueuePhase(DBTransaction* trn, const TrapSet& traps, PhaseMsg&& msg, ObjMember key) {
  TrnState* st = trn->GetStateP();
  if (!st || !traps.phaseMask) return;
  for (int phase = 0; phase < 9; ++phase) {
    if (!(traps.phaseMask & (1u << phase))) continue;
    PhaseQueue& q = st->queues[phase];
    if (key.obj) {
      auto [pos, inserted] = q.pos.Insert(key, static_cast<std::uint32_t>(q.msgs.size()));
      if (!inserted) continue;  // one message per (object, member, operation), earliest old value
    }
    q.msgs.push_back(msg);
  }
}

DatabaseState::DatabaseState(DBDatabase* db) : db(db) {}

DatabaseState::~DatabaseState() {
  for (DBSlab* slab : slabs) {
    if (!slab) continue;
    const ClassRuntime* cr = slab->cls->GetRuntimeP();
    for (std::uint32_t place = 0; place < slab->count; ++place) {
      DBLObj* o = slab->At(place);
      for (MTMember* m : cr->stored) SlotDestroy(KindOf(m), o->Slots() + m->slotOffset);
      o->~DBLObj();
    }
  }
  for (const Block& b : itsBlocks) munmap(b.base, b.size);
}

std::unique_ptr<TrnState> DatabaseState::AcquireTrnState() {
  std::lock_guard<std::mutex> lock(poolMutex);
  if (trnPool.empty()) return std::make_unique<TrnState>();
  std::unique_ptr<TrnState> st = std::move(trnPool.back());
  trnPool.pop_back();
  return st;
}

void DatabaseState::ReleaseTrnState(std::unique_ptr<TrnState> st) {
  if (!st) return;
  st->Reset();
  std::lock_guard<std::mutex> lock(poolMutex);
  if (trnPool.size() < 8) trnPool.push_back(std::move(st));
}

DBSlab* DatabaseState::OpenSlab(MTClass* cls) {
  const std::size_t record = cls->GetRuntimeP()->totalSize;
  if (itsBlocks.empty() || itsUsed + DBSlab::kSize > itsBlocks.back().size) {
    // Blocks grow with the database (2 MiB to 32 MiB), mapped 2 MiB-aligned (the excess is given
    // back) and asking for huge pages: objects are many and small, so page faults and TLB misses
    // would otherwise cost more than the objects. Untouched pages cost nothing.
    constexpr std::size_t kHuge = std::size_t(1) << 21;
    const std::size_t cap = itsBlocks.empty() ? kHuge : std::min(itsBlocks.back().size * 2, std::size_t(1) << 25);
    void* raw = mmap(nullptr, cap + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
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
  if (slabs.size() >> (32 - kPlaceBits)) throw std::bad_alloc();  // 2^20 slabs: 64 GiB of objects
  auto* slab = reinterpret_cast<DBSlab*>(static_cast<unsigned char*>(itsBlocks.back().base) + itsUsed);
  itsUsed += DBSlab::kSize;
  // Head, half a byte of state per object, then the objects (8-byte aligned).
  std::uint32_t capacity = static_cast<std::uint32_t>((DBSlab::kSize - sizeof(DBSlab) - 8) * 2 / (2 * record + 1));
  capacity = std::min<std::uint32_t>(capacity, 1u << kPlaceBits);
  slab->cls = cls;
  slab->db = db;
  slab->number = static_cast<std::uint32_t>(slabs.size());
  slab->recordSize = static_cast<std::uint32_t>(record);
  slab->reciprocal = static_cast<std::uint32_t>(((std::uint64_t(1) << 32) + record - 1) / record);
  slab->first = static_cast<std::uint32_t>((sizeof(DBSlab) + (capacity + 1) / 2 + 7) & ~std::size_t(7));
  slab->capacity = capacity;
  slab->count = 0;
  slabs.push_back(slab);
  const std::size_t seq = static_cast<std::size_t>(cls->GetSeq());
  if (slabsByClass.size() <= seq) slabsByClass.resize(seq + 1);
  slabsByClass[seq].numbers.push_back(slab->number);
  return slab;
}

void* DatabaseState::Allocate(MTClass* cls, std::uint32_t id) {
  const std::size_t seq = static_cast<std::size_t>(cls->GetSeq());
  DBSlab* slab =
      seq < slabsByClass.size() && !slabsByClass[seq].numbers.empty() ? slabs[slabsByClass[seq].numbers.back()] : nullptr;
  if (!slab || slab->count == slab->capacity) slab = OpenSlab(cls);
  ClassSlabs& mine = slabsByClass[seq];
  if (id < mine.lastId) mine.unordered = true;
  mine.lastId = std::max(mine.lastId, id);
  const std::uint32_t place = slab->count++;
  slab->SetState(place, 0);
  const std::size_t chunk = id >> kRefChunkBits;
  while (refChunks.size() <= chunk) {
    // Zeroed and mapped on first touch: ids skipped by a load cost nothing.
    auto* refs = static_cast<std::uint32_t*>(std::calloc(std::size_t(1) << kRefChunkBits, sizeof(std::uint32_t)));
    if (!refs) throw std::bad_alloc();
    refChunks.emplace_back(refs);
  }
  refChunks[chunk][id & ((1u << kRefChunkBits) - 1)] = slab->number << kPlaceBits | place;
  return slab->At(place);
}

// ---------------------------------------------------------------------------------------------
// Index maintenance inside transactions

namespace {
struct IndexOp {
  DBIndex_Traps_insertOrRemove msg;
};

void DoIndexOp(DBTrapMessage* m) {
  auto* msg = static_cast<DBIndex_Traps_insertOrRemove*>(m);
  DBTransaction* trn = msg->trnP;
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  MTIndex* index = msg->indexP;
  const DBLObj* key = index->GetRuntimeP()->kind == IndexRuntime::EXTENT ? nullptr : msg->ownerP;
  bool changed;
  TrnState* st = trn->GetStateP();
  if (msg->insert) {
    if (RawInsert(ds, index, key, msg->objP) && st) st->suspects.push_back({index, key, msg->objP});
    changed = true;
  } else {
    changed = RawRemove(ds, index, key, msg->objP);
  }
  if (st && changed && !(st->FlagsOf(msg->objP) & TRN_ADDED)) {
    Undo u{msg->insert ? Undo::IDX_INS : Undo::IDX_REM, msg->objP};
    u.index = index;
    u.owner = key;
    st->log.push_back(std::move(u));
  }
}

bool IndexChange(DBTransaction* trn, MTIndex* index, DBLObj* owner, DBLObj* obj, bool insert, bool runTraps,
                 bool canRefuse) {
  DBIndex_Traps_insertOrRemove msg;
  msg.trnP = trn;
  msg.ownerP = owner;
  msg.indexP = index;
  msg.objP = obj;
  msg.insert = insert;
  msg.operFn = &DoIndexOp;
  if (!runTraps) {
    DoIndexOp(&msg);
    return true;
  }
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  const TrapSet& ts = mr->IndexTraps(index);
  msg.chainP = &ts.byPhase[PHASE_NOW];
  msg.Run();
  if (!msg.operDone) {
    if (canRefuse) return false;
    DoIndexOp(&msg);
  }
  if (ts.phaseMask) {
    PhaseMsg pm{10};
    pm.obj = obj;
    pm.owner = owner;
    pm.index = index;
    pm.insert = insert;
    QueuePhase(trn, ts, std::move(pm), ObjMember{});
  }
  return true;
}
}  // namespace

bool IndexInsert(DBTransaction* trn, MTIndex* index, DBLObj* owner, DBLObj* obj, bool runTraps, bool canRefuse) {
  return IndexChange(trn, index, owner, obj, true, runTraps, canRefuse);
}
bool IndexRemove(DBTransaction* trn, MTIndex* index, DBLObj* owner, DBLObj* obj, bool runTraps, bool canRefuse) {
  return IndexChange(trn, index, owner, obj, false, runTraps, canRefuse);
}

}  // namespace lodestore

using namespace lodestore;

// ---------------------------------------------------------------------------------------------
// Trap messages

const MTTrap* DBTrapMessage::GetTrapP() const {
  if (!chainP || chainPos < 0 || chainPos >= static_cast<int>(chainP->size())) return nullptr;
  return (*chainP)[static_cast<std::size_t>(chainPos)];
}

void DBTrapMessage::PassOn() {
  if (chainPos <= 0) {
    if (operFn && !operDone) {
      operDone = true;
      operFn(this);
    }
    return;
  }
  const int saved = chainPos;
  --chainPos;
  CallTrapSafe((*chainP)[static_cast<std::size_t>(chainPos)], this);
  chainPos = saved;
}

void DBTrapMessage::Run() {
  if (!chainP || chainP->empty()) {
    chainPos = -1;
    if (operFn && !operDone) {
      operDone = true;
      operFn(this);
    }
    return;
  }
  chainPos = static_cast<int>(chainP->size()) - 1;
  CallTrapSafe((*chainP)[static_cast<std::size_t>(chainPos)], this);
}

// ---------------------------------------------------------------------------------------------
// Objects

namespace {

// The header of every object: vtable pointer and id (the rest of the 16 bytes holds value slots).
static_assert(sizeof(DBLObj) == 16, "objects are many: keep their header small");

// A new object with a new id (id 0) or the given one; null when no id is left (or the given one lies
// beyond the last).
DBLObj* NewObject(DBDatabase* db, MTClass* cls, std::uint32_t id) {
  ClassRuntime* cr = ReadyClass(cls);
  DatabaseState* ds = db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  if (id == 0) {
    if (ds->nextId > DatabaseState::kLastId) return nullptr;
    id = ds->nextId++;
  } else if (id > DatabaseState::kLastId) {
    return nullptr;
  } else if (id >= ds->nextId) {
    ds->nextId = id + 1;
  }
  void* mem = ds->Allocate(cls, id);
  MTLCtorFn lctor = nullptr;
  for (MTClass* c = cls; c && !lctor; c = c->GetParentP()) lctor = c->GetLCtor();
  DBLObj* obj = static_cast<DBLObj*>(mem);
  if (lctor) lctor(obj);
  else new (mem) DBLObj();
  obj->itsId = id;
  unsigned char* slots = obj->Slots();
  for (MTMember* m : cr->stored) {
    const int kind = KindOf(m);
    SlotConstruct(kind, slots + m->slotOffset);
    if (m->defaultValueP) SlotCopy(kind, slots + m->slotOffset, m->defaultValueP);
  }
  return obj;
}

std::uint8_t& FlagsOf(TrnState* st, const DBLObj* obj) { return st->Rec(obj).flags; }

bool InIndexes(const DBLObj* o) {
  const std::uint32_t state = StateOf(o);
  return (state & OBJ_LIVE) && !(state & (OBJ_DEAD | OBJ_GONE));
}

void CoreAdd(DBTransaction* trn, DBLObj* obj) {
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  ClassRuntime* cr = obj->GetClassP()->GetRuntimeP();
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  ds->SetState(obj, StateOf(obj) | OBJ_LIVE);
  if (TrnState* st = trn->GetStateP()) {
    st->log.push_back(Undo{Undo::ADD, obj});
    FlagsOf(st, obj) |= TRN_ADDED;
    st->requiredCheck.push_back(obj);
  }
  for (MTIndex* ext : cr->extents) IndexInsert(trn, ext, nullptr, obj, true, false);
  for (MTMember* link : cr->links) {
    DBLObj* target = *reinterpret_cast<DBLObj**>(obj->Slots() + link->slotOffset);
    if (!target) continue;
    for (MTIndex* ix : mr->inverseByMember[static_cast<std::size_t>(link->GetSeq())])
      if (target->GetClassP()->IsDescendentOf(ix->GetClassP())) IndexInsert(trn, ix, target, obj, true, false);
  }
  const TrapSet& ts = mr->AddTraps(obj->GetClassP());
  if (ts.phaseMask) {
    PhaseMsg pm{DBLObj_MTMethod::ADD};
    pm.obj = obj;
    QueuePhase(trn, ts, std::move(pm), ObjMember{});  // an object is added once
  }
}

void CoreAddOp(DBTrapMessage* m) {
  auto* msg = static_cast<DBLObj_Traps_add*>(m);
  CoreAdd(msg->trnP, msg->objP);
}

bool SetImpl(DBTransaction* trn, DBLObj* obj, MTMember* m, const DBValue& value, bool allowDeleted);

// Stores `v` (a value of the member's slot kind) with index maintenance, logging and phase messages.
void CoreSet(DBTransaction* trn, DBLObj* obj, MTMember* m, const void* v, const TrapSet* traps = nullptr) {
  const int kind = KindOf(m);
  unsigned char* slot = obj->Slots() + m->slotOffset;
  if (SlotEqual(kind, slot, v)) return;
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  TrnState* st = trn->GetStateP();
  const std::size_t seq = static_cast<std::size_t>(m->GetSeq());
  const bool indexed = InIndexes(obj);
  // An object added by this transaction logs nothing more: undoing its add removes it from the
  // indexes where its latest values put it (see Undo1).
  const bool fresh = st && (st->FlagsOf(obj) & TRN_ADDED);
  TrnState* logSt = fresh ? nullptr : st;

  // Entries whose order depends on the member leave their sets while it changes.
  struct Placed {
    MTIndex* index;
    const DBLObj* owner;
  };
  Placed placed[16];
  std::size_t nplaced = 0;
  std::vector<Placed> more;
  auto unplace = [&](MTIndex* ix, const DBLObj* owner) {
    if (!RawRemove(ds, ix, owner, obj)) return;
    if (logSt) {
      Undo u{Undo::IDX_REM, obj};
      u.index = ix;
      u.owner = owner;
      st->log.push_back(std::move(u));
    }
    if (nplaced < 16) placed[nplaced++] = {ix, owner};
    else more.push_back({ix, owner});
  };
  // Indexes keyed on the member, and those with a computed key part, which is evaluated again
  // whenever a stored member of the object changes (D30).
  auto resort = [&](const std::vector<MTIndex*>& indexes) {
    for (MTIndex* ix : indexes) {
      IndexRuntime* rt = ix->GetRuntimeP();
      if (rt->kind == IndexRuntime::EXTENT) {
        if (obj->GetClassP()->IsDescendentOf(ix->GetClassP())) unplace(ix, nullptr);
      } else if (rt->kind == IndexRuntime::INVERSE) {
        if (ix->GetLinkMemberP() == m) continue;  // moves below
        if (DBLObj* owner = InverseOwner(obj, ix)) unplace(ix, owner);
      } else if (rt->kind == IndexRuntime::RELATION) {
        auto it = ds->relMembers.find(obj);
        if (it != ds->relMembers.end()) {
          auto copy = it->second;
          for (auto& [rix, owner] : copy)
            if (rix == ix) unplace(ix, owner);
        }
      }
    }
  };
  if (indexed && seq < mr->keyByMember.size()) resort(mr->keyByMember[seq]);
  if (indexed && !mr->computedKeyIndexes.empty()) resort(mr->computedKeyIndexes);
  // A link moves the object between its targets' inverse indexes (remove, then insert).
  DBLObj* oldTarget = nullptr;
  DBLObj* newTarget = nullptr;
  const std::vector<MTIndex*>* inverses = nullptr;
  if (kind == DBValue::OBJECTP) {
    oldTarget = *reinterpret_cast<DBLObj**>(slot);
    newTarget = *static_cast<DBLObj* const*>(v);
    if (seq < mr->inverseByMember.size()) inverses = &mr->inverseByMember[seq];
    if (indexed && inverses && oldTarget)
      for (MTIndex* ix : *inverses)
        if (oldTarget->GetClassP()->IsDescendentOf(ix->GetClassP())) IndexRemove(trn, ix, oldTarget, obj, true, false);
  }
  if (st) {
    TrnState::ObjRec& rec = st->Rec(obj);
    rec.flags |= TRN_UPDATED;
    if (!fresh) {
      const std::uint32_t pos = static_cast<std::uint32_t>(st->log.size());
      st->NoteWrite(rec, m->GetSeq(), pos);
      Undo u{Undo::SET, obj};
      u.member = m;
      u.old.Set(kind, slot);
      st->log.push_back(std::move(u));
    }
    if (st->inPass) {
      auto [p, inserted] = st->passStart.Insert(ObjMember{obj, m->GetSeq()}, static_cast<std::uint32_t>(st->passValues.size()));
      if (inserted) st->passValues.emplace_back(kind, slot);
    }
  }
  const TrapSet& ts = traps ? *traps : mr->SetTraps(obj->GetClassP(), m);
  if (st && ts.phaseMask) {
    PhaseMsg pm{DBLObj_MTMethod::SET};
    pm.obj = obj;
    pm.member = m;
    pm.old.Set(kind, slot);
    QueuePhase(trn, ts, std::move(pm), ObjMember{obj, m->GetSeq()});
  }
  SlotCopy(kind, slot, v);
  if (st && (m->flags & MTMemberI::IS_REQUIRED)) st->requiredCheck.push_back(obj);
  for (std::size_t i = 0; i < nplaced; ++i) {
    if (RawInsert(ds, placed[i].index, placed[i].owner, obj) && st)
      st->suspects.push_back({placed[i].index, placed[i].owner, obj});
    if (logSt) {
      Undo u{Undo::IDX_INS, obj};
      u.index = placed[i].index;
      u.owner = placed[i].owner;
      st->log.push_back(std::move(u));
    }
  }
  for (const Placed& p : more) {
    if (RawInsert(ds, p.index, p.owner, obj) && st) st->suspects.push_back({p.index, p.owner, obj});
    if (logSt) {
      Undo u{Undo::IDX_INS, obj};
      u.index = p.index;
      u.owner = p.owner;
      st->log.push_back(std::move(u));
    }
  }
  if (indexed && inverses && newTarget)
    for (MTIndex* ix : *inverses)
      if (newTarget->GetClassP()->IsDescendentOf(ix->GetClassP())) IndexInsert(trn, ix, newTarget, obj, true, false);

  // One-to-one relations with links at both ends keep the other end in step (D29).
  if (kind == DBValue::OBJECTP && m->GetRelationP() && !(StateOf(obj) & OBJ_DELETED)) {
    MTRelation* rel = m->GetRelationP();
    MTRole* mine = nullptr;
    for (MTRole* r : {rel->GetRoleA(), rel->GetRoleB()})
      for (const auto& l : r->GetLinks())
        if (l->GetMemberP() == m) mine = r;
    MTRole* other = mine ? rel->GetOtherRole(mine) : nullptr;
    MTMember* partner = nullptr;
    if (other && (mine->GetFlags() & MTRole::IS_MAX1) && (other->GetFlags() & MTRole::IS_MAX1))
      for (const auto& l : other->GetLinks())
        if (l->GetMemberP()) partner = l->GetMemberP();
    if (partner) {
      DBLObj* none = nullptr;
      if (oldTarget && oldTarget != newTarget && oldTarget->GetClassP()->IsDescendentOf(partner->GetClassP())) {
        auto* back = reinterpret_cast<DBLObj* const*>(oldTarget->Slots() + partner->slotOffset);
        if (*back == obj) SetImpl(trn, oldTarget, partner, DBValue(DBValue::OBJECTP, 0, &none), false);
      }
      if (newTarget && newTarget->GetClassP()->IsDescendentOf(partner->GetClassP())) {
        auto* back = reinterpret_cast<DBLObj* const*>(newTarget->Slots() + partner->slotOffset);
        if (*back != obj) SetImpl(trn, newTarget, partner, DBValue(DBValue::OBJECTP, 0, &obj), false);
      }
    }
  }
}

void CoreSetOp(DBTrapMessage* m) {
  auto* msg = static_cast<DBLObj_Traps_set*>(m);
  if (!msg->newValueP || !msg->newValueP->valueP) return;
  CoreSet(msg->trnP, msg->objP, msg->memberP, msg->newValueP->valueP);
}

bool SetImpl(DBTransaction* trn, DBLObj* obj, MTMember* m, const DBValue& value, bool allowDeleted) {
  if (!trn->IsWritable()) {
    AddCoreError(trn, LS_ERR_READONLY, obj, m);
    return false;
  }
  if (StateOf(obj) & OBJ_DEAD) return false;
  if ((StateOf(obj) & OBJ_DELETED) && !allowDeleted) return false;
  if (!obj->GetClassP()->IsDescendentOf(m->GetClassP())) return false;
  if (!m->IsStored()) {
    // Computed members: the setter, no traps (D26).
    try {
      if (auto* cm = dynamic_cast<MTMemberComputed*>(m)) {
        if (!cm->GetSetter()) {
          AddCoreError(trn, LS_ERR_NO_SETTER, obj, m);
          return false;
        }
        cm->GetSetter()(trn, obj, cm, value.valueP);
        return true;
      }
      if (auto* pm = dynamic_cast<MTMemberLObjP*>(m)) {
        if (!pm->GetSetter()) {
          AddCoreError(trn, LS_ERR_NO_SETTER, obj, m);
          return false;
        }
        pm->GetSetter()(trn, obj, pm, value.valueP);
        return true;
      }
    } catch (...) {
      AddCoreError(trn, LS_ERR_EXCEPTION, obj, m);
      return false;
    }
    return false;
  }
  if (m->slotOffset < 0) return false;  // id and cls are the core's
  const int kind = KindOf(m);
  if (!value.valueP || !KindsCompatible(kind, value.kind)) {
    AddCoreError(trn, LS_ERR_BAD_VALUE, obj, m);
    return false;
  }
  // Checks (D8): a refused value is not stored and runs no trap.
  if (MTType* t = m->GetTypeP(); t && t->DoesIsValid()) {
    RKErrorID e = RKErrorID::SUCCESS;
    try {
      e = t->IsValid(value.valueP);
    } catch (...) {
      e = LS_ERR_EXCEPTION;
    }
    if (e != RKErrorID::SUCCESS) {
      AddCoreError(trn, e, obj, m);
      return false;
    }
  }
  if (kind == DBValue::STRINGI) {
    if (auto* ml = dynamic_cast<MTTypeExtra_MaxLen*>(m->GetTypeExtraP()); ml && ml->GetMaxLen() > 0 &&
                                                                          static_cast<const RKString*>(value.valueP)->size() >
                                                                              static_cast<std::size_t>(ml->GetMaxLen())) {
      AddCoreError(trn, LS_ERR_MAXLEN, obj, m);
      return false;
    }
  }
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  const TrapSet& ts = mr->SetTraps(obj->GetClassP(), m);
  const auto& chain = ts.byPhase[PHASE_NOW];
  if (chain.empty()) {
    CoreSet(trn, obj, m, value.valueP, &ts);
    return true;
  }
  ValueBox old(kind, obj->Slots() + m->slotOffset);
  DBLObj_Traps_set msg;
  msg.trnP = trn;
  msg.objP = obj;
  msg.clsP = obj->GetClassP();
  msg.memberP = m;
  msg.newValueP = &value;
  msg.oldValueP = old.Ptr();
  msg.chainP = &chain;
  msg.operFn = &CoreSetOp;
  msg.Run();
  return msg.operDone;
}

void CoreDelete(DBTransaction* trn, DBLObj* obj) {
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  ClassRuntime* cr = obj->GetClassP()->GetRuntimeP();
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  ds->SetState(obj, StateOf(obj) | OBJ_DELETED);
  if (TrnState* st = trn->GetStateP()) {
    st->log.push_back(Undo{Undo::DEL, obj});
    FlagsOf(st, obj) |= TRN_DELETED;
  }
  DBLObj* none = nullptr;
  const DBValue nullValue(DBValue::OBJECTP, 0, &none);
  // Its own links, as sets on it.
  for (MTMember* link : cr->links)
    if (*reinterpret_cast<DBLObj**>(obj->Slots() + link->slotOffset)) SetImpl(trn, obj, link, nullValue, true);
  // Links of other objects to it, as ordinary sets.
  for (MTIndex* ix : cr->ownedInverse) {
    if (ix->GetRuntimeP()->kind != IndexRuntime::INVERSE) continue;
    std::vector<DBLObj*> entries;
    {
      std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
      if (KeyedSet* set = ds->Store(ix)->Get(obj, false)) set->AppendTo(entries);
    }
    for (DBLObj* e : entries)
      if (!(StateOf(e) & OBJ_DELETED)) SetImpl(trn, e, ix->GetLinkMemberP(), nullValue, false);
  }
  // Relation entries without link: both sides, and the pairs naming it.
  {
    std::vector<std::pair<MTIndex*, DBLObj*>> memberships;
    {
      std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
      auto it = ds->relMembers.find(obj);
      if (it != ds->relMembers.end()) memberships = it->second;
    }
    for (auto& [ix, owner] : memberships) DBIndex::InsertRemove(trn, owner, ix, obj, false);
    for (MTIndex* ix : cr->ownedInverse) {
      if (ix->GetRuntimeP()->kind != IndexRuntime::RELATION) continue;
      std::vector<DBLObj*> entries;
      {
        std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
        if (KeyedSet* set = ds->Store(ix)->Get(obj, false)) set->AppendTo(entries);
      }
      for (DBLObj* e : entries) DBIndex::InsertRemove(trn, obj, ix, e, false);
    }
  }
  for (MTIndex* ext : cr->extents) IndexRemove(trn, ext, nullptr, obj, true, false);
  ds->SetState(obj, StateOf(obj) | OBJ_GONE);
  const TrapSet& ts = mr->DelTraps(obj->GetClassP());
  if (ts.phaseMask) {
    PhaseMsg pm{DBLObj_MTMethod::DEL};
    pm.obj = obj;
    QueuePhase(trn, ts, std::move(pm), ObjMember{obj, -11});
  }
}

void CoreDeleteOp(DBTrapMessage* m) {
  auto* msg = static_cast<DBLObj_Traps_del*>(m);
  CoreDelete(msg->trnP, msg->objP);
}

}  // namespace

DBLObj::~DBLObj() = default;

DBLObj* DBLObj::Add(DBTransactionI* trnI, MTClassI* clsI) {
  DBTransaction* trn = AsTrn(trnI);
  auto* cls = static_cast<MTClass*>(clsI);
  if (!trn || !cls) return nullptr;
  if (!trn->IsWritable()) {
    AddCoreError(trn, LS_ERR_READONLY, nullptr);
    return nullptr;
  }
  DBDatabase* db = trn->GetDatabaseP();
  if (cls->IsVirtual() || cls->GetMetaP() != db->GetMetaP()) {
    AddCoreError(trn, LS_ERR_ABSTRACT, nullptr);
    return nullptr;
  }
  DBLObj* obj = NewObject(db, cls, 0);
  if (!obj) {
    AddCoreError(trn, LS_ERR_NO_ID, nullptr);
    return nullptr;
  }
  MetaRuntime* mr = RuntimeOf(db->GetMetaP());
  const TrapSet& ts = mr->AddTraps(cls);
  DBLObj_Traps_add msg;
  msg.trnP = trn;
  msg.objP = obj;
  msg.clsP = cls;
  msg.chainP = &ts.byPhase[PHASE_NOW];
  msg.operFn = &CoreAddOp;
  msg.Run();
  if (!msg.operDone) {
    // Refused: the object never becomes visible (its id is not reused).
    db->GetStateP()->SetState(obj, StateOf(obj) | OBJ_DEAD);
    return nullptr;
  }
  return obj;
}

DBLObj* DBLObj::GetPFromID(DBTransactionI* trnI, std::uint32_t id, bool aliveOnly) {
  DBTransaction* trn = AsTrn(trnI);
  return trn ? trn->GetPFromID(id, aliveOnly) : nullptr;
}

bool DBLObj::IsKindOf(int iuid) const {
  if (iuid == DBLObjI::IUID || iuid == RKObjectI::IUID) return true;
  for (const MTClass* c = GetClassP(); c; c = c->GetParentP())
    if (c->GetID() == iuid && iuid != 0) return true;
  return false;
}

RKSmartPtr<RKObjectI> DBLObj::QueryInterface(int iuid) {
  return IsKindOf(iuid) ? RKSmartPtr<RKObjectI>(this) : RKSmartPtr<RKObjectI>();
}

DBDatabase* DBLObj::GetDatabaseP() const { return DBSlab::Of(this)->db; }

int DBLObj::GetClsID() const { return GetClassP() ? GetClassP()->GetID() : 0; }

bool DBLObj::Delete(DBTransactionI* trnI) {
  DBTransaction* trn = AsTrn(trnI);
  if (!trn) return false;
  if (!trn->IsWritable()) {
    AddCoreError(trn, LS_ERR_READONLY, this);
    return false;
  }
  if (!(StateOf(this) & OBJ_LIVE) || (StateOf(this) & (OBJ_DELETED | OBJ_DEAD))) return false;
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  const TrapSet& ts = mr->DelTraps(GetClassP());
  DBLObj_Traps_del msg;
  msg.trnP = trn;
  msg.objP = this;
  msg.clsP = GetClassP();
  msg.chainP = &ts.byPhase[PHASE_NOW];
  msg.operFn = &CoreDeleteOp;
  msg.Run();
  return msg.operDone;
}

bool DBLObj::Del(DBTransactionI* trn) { return Delete(trn); }

namespace {
DBTransaction* ChainStart(DBTransaction* trn) {
  if (trn && trn->IsOldView()) return nullptr;  // the parent's view: nothing of its own
  return trn;
}
bool AnyFlag(DBTransaction* trn, const DBLObj* obj, std::uint8_t flag, bool upToVersion) {
  for (DBTransaction* t = ChainStart(trn); t && !t->IsParent(); t = upToVersion ? t->GetParentP() : nullptr) {
    if (TrnState* st = t->GetStateP())
      if (st->FlagsOf(obj) & flag) return true;
  }
  return false;
}
}  // namespace

bool DBLObj::IsAdded(DBTransactionI* trn, bool flag) const { return AnyFlag(AsTrn(trn), this, TRN_ADDED, flag); }

bool DBLObj::IsUpdated(DBTransactionI* trn, bool flag) const {
  return AnyFlag(AsTrn(trn), this, TRN_UPDATED, flag) && !AnyFlag(AsTrn(trn), this, TRN_ADDED, flag);
}

bool DBLObj::IsDeleted(DBTransactionI* trnI, bool flag) const {
  if (StateOf(this) & OBJ_DEAD) return true;
  DBTransaction* trn = AsTrn(trnI);
  if (trn && trn->IsOldView()) return false;
  if (flag) return (StateOf(this) & OBJ_DELETED) != 0;
  return AnyFlag(trn, this, TRN_DELETED, false) || ((StateOf(this) & OBJ_DELETED) && !AnyFlag(trn, this, TRN_DELETED, true) &&
                                                    trn && !trn->GetStateP());
}

namespace {
// The value a member has right after Add: its default, else zero, empty or null.
void InitialValue(const MTMember* m, ValueBox& out) {
  const int kind = KindOf(m);
  alignas(8) unsigned char buf[32];
  SlotConstruct(kind, buf);
  out.Set(kind, m->defaultValueP ? m->defaultValueP : buf);
  SlotDestroy(kind, buf);
}
}  // namespace

bool DBLObj::HasChanged(DBTransactionI* trnI, MTMemberI* memberI, bool flag) const {
  DBTransaction* trn = AsTrn(trnI);
  auto* m = static_cast<MTMember*>(memberI);
  if (!trn || !m || m->slotOffset < 0 || trn->IsOldView()) return false;
  TrnState* st = trn->GetStateP();
  if (!st) return false;
  const int kind = KindOf(m);
  const void* cur = Slots() + m->slotOffset;
  const ObjMember key{this, m->GetSeq()};
  if (flag && st->inPass) {
    const std::uint32_t* p = st->passStart.Find(key);
    return p && !SlotEqual(kind, st->passValues[*p].Ptr(), cur);
  }
  if (st->FlagsOf(this) & TRN_ADDED) {
    ValueBox initial;
    InitialValue(m, initial);
    return !SlotEqual(kind, initial.Ptr(), cur);
  }
  const std::uint32_t* pos = st->FirstWrite(this, m->GetSeq());
  return pos && !SlotEqual(kind, st->log[*pos].old.Ptr(), cur);
}

bool DBLObj::HasAlreadyChanged(DBTransactionI* trnI, MTMemberI* memberI) const {
  DBTransaction* trn = AsTrn(trnI);
  auto* m = static_cast<MTMember*>(memberI);
  if (!trn || !m || m->slotOffset < 0 || trn->IsOldView()) return false;
  TrnState* st = trn->GetStateP();
  if (!st) return false;
  const int kind = KindOf(m);
  const ObjMember key{this, m->GetSeq()};
  ValueBox initial;
  const void* old;
  if (st->FlagsOf(this) & TRN_ADDED) {
    InitialValue(m, initial);
    old = initial.Ptr();
  } else {
    const std::uint32_t* pos = st->FirstWrite(this, m->GetSeq());
    if (!pos) return false;
    old = st->log[*pos].old.Ptr();
  }
  const void* atPassStart = Slots() + m->slotOffset;
  if (st->inPass)
    if (const std::uint32_t* p = st->passStart.Find(key)) atPassStart = st->passValues[*p].Ptr();
  return !SlotEqual(kind, old, atPassStart);
}

bool DBLObj::HasErrors(DBTransactionI* trn) const { return trn && AsTrn(trn)->HasErrors(this); }

const void* DBLObj::GetFastSlow(DBTransactionI* trnI, MTMemberI* memberI) const {
  auto* m = static_cast<MTMember*>(memberI);
  if (!m || !GetClassP()->IsDescendentOf(m->GetClassP())) return nullptr;
  if (!m->IsStored()) return nullptr;
  return ReadSlot(AsTrn(trnI), this, m);
}

bool DBLObj::Get(DBTransactionI* trnI, MTMemberI* memberI, DBValue& value) const {
  DBTransaction* trn = AsTrn(trnI);
  auto* m = static_cast<MTMember*>(memberI);
  if (!m || !value.valueP || !GetClassP()->IsDescendentOf(m->GetClassP())) return false;
  if (!m->IsStored()) {
    DBTransaction* work = trn && trn->IsOldView() ? trn : trn;
    try {
      if (auto* cm = dynamic_cast<MTMemberComputed*>(m)) {
        if (!cm->GetGetter()) return false;
        cm->GetGetter()(work, const_cast<DBLObj*>(this), cm, value.valueP);
        return true;
      }
      if (auto* pm = dynamic_cast<MTMemberLObjP*>(m)) {
        if (!pm->GetGetter()) return false;
        pm->GetGetter()(work, const_cast<DBLObj*>(this), pm, value.valueP);
        return true;
      }
    } catch (...) {
      AddCoreError(trn, LS_ERR_EXCEPTION, const_cast<DBLObj*>(this), m);
    }
    return false;
  }
  const void* v = ReadSlot(trn, this, m);
  if (!v) return false;
  const int kind = m->GetValueKind();
  if (!KindsCompatible(kind, value.kind)) return false;
  SlotCopy(kind, value.valueP, v);
  return true;
}

bool DBLObj::Set(DBTransactionI* trnI, MTMemberI* memberI, const DBValue& value) {
  DBTransaction* trn = AsTrn(trnI);
  auto* m = static_cast<MTMember*>(memberI);
  if (!trn || !m) return false;
  return SetImpl(trn, this, m, value, false);
}

bool DBLObj::SetN(DBTransactionI* trn, const std::vector<std::pair<MTMemberI*, DBValue>>& values) {
  for (const auto& [m, v] : values)
    if (!Set(trn, m, v)) return false;
  return true;
}

DBLObj* DBLObj::GetPObjP(DBTransactionI* trn, MTMemberI* member) const {
  auto* m = static_cast<MTMember*>(member);
  if (!m || m->GetValueKind() != DBValue::OBJECTP) return nullptr;
  DBLObj* out = nullptr;
  DBValue v(DBValue::OBJECTP, 0, &out);
  Get(trn, member, v);
  return out;
}
DBLObj* DBLObj::FindPObjP(DBTransactionI* trn, MTMemberI* member) const { return GetPObjP(trn, member); }

bool DBLObj::Matches(DBTransactionI* trn, MTMemberI* member, const DBValue& value) const {
  auto* m = static_cast<MTMember*>(member);
  if (!m || !value.valueP) return false;
  const int kind = m->GetValueKind();
  ValueBox tmp;
  alignas(8) unsigned char buf[32];
  SlotConstruct(kind, buf);
  DBValue v(static_cast<DBValue::Kind>(kind), 0, buf);
  bool ok = Get(trn, member, v) && KindsCompatible(kind, value.kind) && SlotEqual(kind, buf, value.valueP);
  SlotDestroy(kind, buf);
  return ok;
}

bool DBLObj::ResolveConflict(DBTransactionI*) { return true; }
bool DBLObj::IsTransient() const { return GetClassP() && GetClassP()->IsTransient(); }
void DBLObj::FireChange(DBTransactionI*, MTMemberI*) {}

RKString DBLObj::GetPrimaryAsString(const RKString& separator, const RKString& open, const RKString& close) const {
  RKString out = open;
  MTCollection* prim = GetClassP() ? GetClassP()->FindCollection(u"primary", true) : nullptr;
  bool first = true;
  if (prim) {
    for (MTCollectionMember* cm : prim->GetAllParts()) {
      MTMember* m = cm->GetMemberP();
      if (!first) out += separator;
      first = false;
      RKString part;
      if (m->GetValueKind() == DBValue::OBJECTP) {
        DBLObj* target = GetPObjP(nullptr, m);
        if (target) part = target->GetPrimaryAsString(separator, open, close);
      } else if (const void* v = ReadSlot(nullptr, this, m); v && m->GetTypeP()) {
        m->GetTypeP()->CvtToStr(v, part);
      } else if (m->GetTypeP()) {
        ValueBox tmp;
        alignas(8) unsigned char buf[32];
        const int kind = m->GetValueKind();
        SlotConstruct(kind, buf);
        DBValue dv(static_cast<DBValue::Kind>(kind), 0, buf);
        Get(GetDatabaseP() ? GetDatabaseP()->GetRootP() : nullptr, m, dv);
        m->GetTypeP()->CvtToStr(buf, part);
        SlotDestroy(kind, buf);
      }
      out += part;
    }
  }
  out += close;
  return out;
}

RKString DBLObj::GetPrimaryAsString(DBTransactionI*) const { return GetPrimaryAsString(u"/", u"", u""); }

RKString DBLObj::GetAsString(DBTransactionI* trn, MTCollectionI*) const {
  RKString out = GetClassP() ? GetClassP()->GetName() : RKString();
  out += RKString(u" ");
  out += GetPrimaryAsString(trn);
  return out;
}
RKString DBLObj::GetAsStringFull(DBTransactionI* trn) const { return GetAsString(trn, nullptr); }

// ---------------------------------------------------------------------------------------------
// DBIndex::InsertRemove (relation sides)

bool DBIndex::InsertRemove(DBTransactionI* trnI, DBLObj* owner, MTIndexI* indexI, DBLObj* obj, bool insert) {
  DBTransaction* trn = AsTrn(trnI);
  auto* index = static_cast<MTIndex*>(indexI);
  if (!trn || !index || !obj) return false;
  if (!trn->IsWritable()) {
    AddCoreError(trn, LS_ERR_READONLY, obj);
    return false;
  }
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  mr->Prepare();
  IndexRuntime* rt = index->GetRuntimeP();
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  if (rt->kind == IndexRuntime::INVERSE) {
    // The inverse side of a link: set (or clear) the link, which moves the entry.
    MTMember* link = index->GetLinkMemberP();
    if (insert) return obj->Set(trn, link, DBValue(DBValue::OBJECTP, 0, &owner));
    if (InverseOwner(obj, index) != owner) return false;
    DBLObj* none = nullptr;
    return obj->Set(trn, link, DBValue(DBValue::OBJECTP, 0, &none));
  }
  if (rt->kind != IndexRuntime::RELATION) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    KeyedSet* set = ds->Store(index)->Get(owner, false);
    const bool present = set && set->Contains(*rt, obj);
    if (present == insert) return true;
  }
  if (insert && rt->elementClass && !obj->GetClassP()->IsDescendentOf(rt->elementClass)) return false;
  if (!IndexChange(trn, index, owner, obj, insert, true, true)) return false;
  // The other side of the relation follows.
  if (MTRelation* rel = index->GetRelationP()) {
    MTRole* mine = nullptr;
    for (MTRole* r : {rel->GetRoleA(), rel->GetRoleB()})
      for (const auto& l : r->GetLinks())
        if (l->GetIndexP() == index) mine = r;
    MTRole* other = mine ? rel->GetOtherRole(mine) : nullptr;
    if (other)
      for (const auto& l : other->GetLinks()) {
        MTIndex* ox = l->GetIndexP();
        if (!ox || ox->GetRuntimeP()->kind != IndexRuntime::RELATION) continue;
        if (!obj->GetClassP()->IsDescendentOf(ox->GetClassP())) continue;
        bool present;
        {
          std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
          KeyedSet* set = ds->Store(ox)->Get(obj, false);
          present = set && set->Contains(*ox->GetRuntimeP(), owner);
        }
        if (present != insert) IndexChange(trn, ox, obj, owner, insert, true, false);
        break;
      }
    // The pair object of the relation's many-to-many class is made or deleted with the entries.
    if (MTClassNN* nn = rel->GetNNClassP(); nn && mine) {
      DBLObj* a = mine == rel->GetRoleA() ? owner : obj;
      DBLObj* b = mine == rel->GetRoleA() ? obj : owner;
      const auto key = std::make_tuple(static_cast<const MTRelation*>(rel), static_cast<const DBLObj*>(a),
                                       static_cast<const DBLObj*>(b));
      DBLObj* pair = nullptr;
      {
        std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
        auto it = ds->pairs.find(key);
        if (it != ds->pairs.end() && IsAlive(it->second)) pair = it->second;
      }
      if (insert && !pair) {
        pair = DBLObj::Add(trn, nn);
        if (pair) {
          const std::int32_t clsB = b->GetClassP()->GetNo(), clsA = a->GetClassP()->GetNo();
          pair->Set(trn, nn->GetPairMember(0), DBValue(DBValue::INT, 0, &clsB));
          pair->Set(trn, nn->GetPairMember(1), DBValue(DBValue::OBJECTP, 0, &b));
          pair->Set(trn, nn->GetPairMember(2), DBValue(DBValue::INT, 0, &clsA));
          pair->Set(trn, nn->GetPairMember(3), DBValue(DBValue::OBJECTP, 0, &a));
          std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
          ds->pairs[key] = pair;
        }
      } else if (!insert && pair) {
        pair->Delete(trn);
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Errors

DBError::DBError(const RKMessageSourceI* source, std::int32_t number, Severity severity)
    : itsSourceP(source), itsNumber(number), itsSeverity(severity) {}
DBError::~DBError() = default;
std::uint32_t DBError::AddRef() { return itsCounter.Increment(); }
std::uint32_t DBError::Release() {
  const std::uint32_t n = itsCounter.Decrement();
  if (n == 0) delete this;
  return n;
}
RKString DBError::AsString() const {
  return itsSourceP ? itsSourceP->GetMessage(itsNumber, itsParams) : RKUnknownMessage(itsNumber, itsParams);
}
void DBError::SetParam(int position, const RKString& value, MTMetaI*) {
  if (position < 0) return;
  if (itsParams.size() <= static_cast<std::size_t>(position)) itsParams.resize(static_cast<std::size_t>(position) + 1);
  itsParams[static_cast<std::size_t>(position)] = value;
}
void DBError::SetParam(int position, int value, MTMetaI* meta) { SetParam(position, RKString::FromInt(value), meta); }
void DBError::SetParam(int position, long value, MTMetaI* meta) { SetParam(position, RKString::FromInt(value), meta); }
void DBError::SetParam(int position, double value, MTMetaI* meta) {
  SetParam(position, RKString::Format("%g", value), meta);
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
  MTMeta* meta = trn ? AsTrn(trn)->GetMetaP() : nullptr;
  return RKSmartPtr<DBErrorFld>(new DBErrorFld(meta ? meta->GetMessageSource() : nullptr, number, severity, obj,
                                               static_cast<MTMember*>(member)));
}

DBErrorIdxDuplicate::DBErrorIdxDuplicate(const RKMessageSourceI* source, MTIndex* index, DBLObj* obj, DBLObj* other)
    : DBError(source, LS_ERR_DUPLICATE, E_NORMAL), itsIndexP(index) {
  SetOwnerP(obj);
  if (other) AddPlayer(other);
  if (index) SetParam(0, index->GetName());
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
// Transactions

DBTransaction::DBTransaction(DBDatabase* db, DBSessionI* session, const RKString& name, DBTransaction* parent,
                             int flags, bool isVersion)
    : itsDbP(db), itsSessionP(session), itsName(name), itsParentP(parent), itsFlags(flags), itsIsVersion(isVersion) {}

DBTransaction::~DBTransaction() = default;

namespace {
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

// Delivers the messages queued for `phase` before this call (later ones wait for the next round).
void DeliverQueue(DBTransaction* trn, DBTrapPhase phase) {
  TrnState* st = trn->GetStateP();
  if (!st) return;
  std::vector<PhaseMsg> msgs;
  msgs.swap(st->queues[phase].msgs);
  st->queues[phase].pos.Reset();
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  for (PhaseMsg& pm : msgs) {
    if (pm.op == DBLObj_MTMethod::SET) {
      const TrapSet& ts = mr->SetTraps(pm.obj->GetClassP(), pm.member);
      DBLObj_Traps_set msg;
      msg.trnP = trn;
      msg.objP = pm.obj;
      msg.clsP = pm.obj->GetClassP();
      msg.memberP = pm.member;
      const void* cur = pm.obj->Slots() + pm.member->slotOffset;
      DBValue nv(static_cast<DBValue::Kind>(KindOf(pm.member)), 0, cur);
      msg.newValueP = &nv;
      msg.oldValueP = pm.old.Ptr();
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
  }
  // Keep the storage for the next round when nothing new was queued meanwhile.
  if (st->queues[phase].msgs.empty()) {
    msgs.clear();
    st->queues[phase].msgs.swap(msgs);
  }
}

void CoreFireTriggers(DBTrapMessage* m) { DeliverQueue(m->trnP, PHASE_FIRE_TRIGGERS); }
void CoreValidate(DBTrapMessage* m) { DeliverQueue(m->trnP, PHASE_VALIDATE); }
void CoreResolveErrors(DBTrapMessage* m) { DeliverQueue(m->trnP, PHASE_RESOLVE_ERRORS); }
void CoreCommitPhase(DBTrapMessage* m) { DeliverQueue(m->trnP, PHASE_COMMIT); }
void CoreFireNotifs(DBTrapMessage* m) { DeliverQueue(m->trnP, PHASE_FIRE_NOTIFS); }
void CoreRollbackPhase(DBTrapMessage*) {}
void CoreBegin(DBTrapMessage*) {}

// One fire-triggers pass.
void RunPass(DBTransaction* trn) {
  TrnState* st = trn->GetStateP();
  const bool outer = !st->inPass;
  st->inPass = true;
  st->passStart.Clear();
  st->passValues.clear();
  RunTrnChain(trn, PHASE_FIRE_TRIGGERS, &CoreFireTriggers);
  if (outer) {
    st->inPass = false;
    st->passStart.Clear();
    st->passValues.clear();
  }
}

// The core's checks at commit (D8): required members of the objects added or whose required
// members were written, and unique keys of the entries inserted next to an equal key.
void CoreChecks(DBTransaction* trn) {
  TrnState* st = trn->GetStateP();
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  std::vector<const DBLObj*> objs = st->requiredCheck;
  auto byId = [](const DBLObj* a, const DBLObj* b) { return a->GetObjectID() < b->GetObjectID(); };
  if (!std::is_sorted(objs.begin(), objs.end(), byId)) std::sort(objs.begin(), objs.end(), byId);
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
  std::set<std::pair<std::uint32_t, std::uint32_t>> reported;
  for (const TrnState::Suspect& sp : st->suspects) {
    const DBLObj* o = sp.obj;
    if (!IsAlive(o)) continue;
    IndexRuntime* rt = sp.index->GetRuntimeP();
    DBLObj *prev = nullptr, *next = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
      KeyedSet* set = ds->Store(sp.index)->Get(sp.owner, false);
      if (!set || !set->Neighbours(*rt, o, &prev, &next)) continue;
    }
    for (DBLObj* other : {prev, next}) {
      if (!other || rt->CompareKeys(o, other) != 0) continue;
      const std::uint32_t x = o->GetObjectID(), y = other->GetObjectID();
      if (!reported.insert({std::min(x, y), std::max(x, y)}).second) continue;
      DBLObj* later = o->GetObjectID() > other->GetObjectID() ? const_cast<DBLObj*>(o) : other;
      DBLObj* earlier = later == o ? other : const_cast<DBLObj*>(o);
      trn->AddError(RKSmartPtr<RKErrorI>(DBErrorIdxDuplicate::Create(trn, sp.index, later, earlier).GetPtr()), later);
    }
  }
}

// Removes an object added by the rolled-back transaction from every index that holds it as an
// element, where its latest values put it.
void RemoveEverywhere(DatabaseState* ds, DBLObj* obj) {
  ClassRuntime* cr = obj->GetClassP()->GetRuntimeP();
  MetaRuntime* mr = RuntimeOf(obj->GetClassP()->GetMetaP());
  for (MTIndex* ext : cr->extents) RawRemove(ds, ext, nullptr, obj);
  for (MTMember* link : cr->links) {
    DBLObj* target = *reinterpret_cast<DBLObj**>(obj->Slots() + link->slotOffset);
    if (!target || static_cast<std::size_t>(link->GetSeq()) >= mr->inverseByMember.size()) continue;
    for (MTIndex* ix : mr->inverseByMember[static_cast<std::size_t>(link->GetSeq())]) RawRemove(ds, ix, target, obj);
  }
  auto it = ds->relMembers.find(obj);
  if (it != ds->relMembers.end()) {
    auto copy = it->second;
    for (auto& [ix, owner] : copy) RawRemove(ds, ix, owner, obj);
  }
}

void Undo1(DatabaseState* ds, Undo& u) {
  switch (u.kind) {
    case Undo::SET: SlotCopy(KindOf(u.member), u.obj->Slots() + u.member->slotOffset, u.old.Ptr()); break;
    case Undo::ADD:
      RemoveEverywhere(ds, u.obj);
      ds->SetState(u.obj, StateOf(u.obj) | OBJ_DEAD);
      break;
    case Undo::DEL: ds->SetState(u.obj, StateOf(u.obj) & ~(OBJ_DELETED | OBJ_GONE)); break;
    case Undo::IDX_INS: RawRemove(ds, u.index, u.owner, u.obj); break;
    case Undo::IDX_REM: RawInsert(ds, u.index, u.owner, u.obj); break;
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
  auto* t = new DBTransaction(db, session ? session : parent->itsSessionP, name, parent, flags, false);
  t->itsStateP = db->GetStateP()->AcquireTrnState();
  DatabaseState* ds = db->GetStateP();
  {
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    ds->transactions.emplace_back(t);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(db->trnListMutex);
    db->trnListPV.push_back(t);
  }
  RunTrnChain(t, PHASE_BEGIN, &CoreBegin);
  return t;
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

bool DBTransaction::IsWritable() const {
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

int DBTransaction::DeleteAll(DBLObj* owner, MTIndexI* index) {
  DBVector v;
  DBIndex::GetEntries(this, owner, index, v);
  int n = 0;
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if ((*it)->Delete(this)) ++n;
  return n;
}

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
    DeliverQueue(this, PHASE_FIRE_TRIGGERS);
    return;
  }
  while (!st->queues[PHASE_FIRE_TRIGGERS].Empty()) {
    if (++st->passCount > 1000) {
      AddCoreError(this, LS_ERR_PASS_LIMIT, nullptr);
      return;
    }
    RunPass(this);
  }
}

bool DBTransaction::RunPhases() {
  TrnState* st = itsStateP.get();
  bool validated = false;
  for (;;) {
    bool first = true;
    while (first || !st->queues[PHASE_FIRE_TRIGGERS].Empty()) {
      if (++st->passCount > 1000) {
        AddCoreError(this, LS_ERR_PASS_LIMIT, nullptr);
        return false;
      }
      RunPass(this);
      first = false;
    }
    if (validated && st->queues[PHASE_VALIDATE].Empty()) break;
    RunTrnChain(this, PHASE_VALIDATE, &CoreValidate);
    validated = true;
    if (st->queues[PHASE_FIRE_TRIGGERS].Empty() && st->queues[PHASE_VALIDATE].Empty()) break;
  }
  CoreChecks(this);
  bool any;
  {
    std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
    any = !itsErrors.empty();
  }
  if (any) RunTrnChain(this, PHASE_RESOLVE_ERRORS, &CoreResolveErrors);
  return true;
}

bool DBTransaction::Commit(int flags) {
  if (itsViewOfP || itsIsVersion) return itsIsVersion ? false : true;
  if (itsState != READWRITE) return true;
  std::lock_guard<std::recursive_mutex> commitLock(itsDbP->GetCommitMutex());
  if (itsFlags & AS_NO_COMMIT) {
    DoRollback();
    End(SECOND_PHASE_OK);
    return false;
  }
  RunPhases();
  bool failed;
  {
    std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
    failed = HasApplErrors() || ((flags & KEEP_IF_ANY_ERRORS) && !itsErrors.empty());
  }
  if (failed) {
    if (itsFlags & PRINT_ERRORS) PrintErrors();
    if (flags & KEEP_IF_ANY_ERRORS) {
      itsState = COMMIT_FAILED;
      return true;
    }
    DoRollback();
    End(ROLLEDBACK);
    return true;
  }
  itsState = FIRST_PHASE_OK;
  RunTrnChain(this, PHASE_COMMIT, &CoreCommitPhase);
  RunTrnChain(this, PHASE_FIRE_NOTIFS, &CoreFireNotifs);
  // Hand the changes to the parent (write-through: the values are already in place).
  TrnState* st = itsStateP.get();
  TrnState* pst = itsParentP ? itsParentP->itsStateP.get() : nullptr;
  if (pst) {
    const std::uint32_t base = static_cast<std::uint32_t>(pst->log.size());
    for (const TrnState::ObjRec& r : st->recs) {
      TrnState::ObjRec& pr = pst->Rec(r.obj);
      pr.flags |= r.flags;
      for (std::uint32_t n = r.head; n != TrnState::kNone; n = st->fw[n].next)
        pst->NoteWrite(pst->Rec(r.obj), st->fw[n].seq, base + st->fw[n].logPos);
    }
    st->log.ForEach([&](Undo& u) { pst->log.push_back(std::move(u)); });
  }
  if (flags & KEEP_ALIVE) {
    itsDbP->GetStateP()->ReleaseTrnState(std::move(itsStateP));
    itsStateP = itsDbP->GetStateP()->AcquireTrnState();
    itsState = READWRITE;
    return false;
  }
  End(SECOND_PHASE_OK);
  return false;
}

void DBTransaction::DoRollback() {
  TrnState* st = itsStateP.get();
  if (!st) return;
  DatabaseState* ds = itsDbP->GetStateP();
  {
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    st->log.ForEachBackward([&](Undo& u) { Undo1(ds, u); });
  }
  st->Reset();
}

bool DBTransaction::Rollback(bool) {
  if (itsViewOfP || itsIsVersion) return false;
  if (itsState != READWRITE && itsState != COMMIT_FAILED && itsState != FIRST_PHASE_OK) return false;
  std::lock_guard<std::recursive_mutex> commitLock(itsDbP->GetCommitMutex());
  DoRollback();
  RunTrnChain(this, PHASE_ROLLBACK, &CoreRollbackPhase);
  End(ROLLEDBACK);
  return true;
}

namespace {
void CoreTrnDelete(DBTrapMessage* m) {
  DBTransaction* t = m->trnP;
  if (t->GetState() == DBTransactionI::READWRITE || t->GetState() == DBTransactionI::COMMIT_FAILED) t->Rollback(true);
}
}  // namespace

void DBTransaction::Delete() {
  if (itsViewOfP || itsIsVersion) return;
  if ((itsState == ROLLEDBACK || itsState == COMMIT_FAILED) && (itsFlags & PRINT_ERRORS)) PrintErrors();
  RunTrnChain(this, PHASE_DELETE, &CoreTrnDelete);
}

void DBTransaction::End(State state) {
  itsState = state;
  ReleaseTemporaries();
  {
    std::lock_guard<std::recursive_mutex> lock(itsDbP->trnListMutex);
    auto& v = itsDbP->trnListPV;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  itsDbP->GetStateP()->ReleaseTrnState(std::move(itsStateP));
}

void DBTransaction::ReleaseTemporaries() {
  std::vector<Tmp> tmps = std::move(itsTmps);
  itsTmps.clear();
  for (auto it = tmps.rbegin(); it != tmps.rend(); ++it)
    if (it->release) {
      try {
        it->release(it->data);
      } catch (...) {
      }
    }
}

void DBTransaction::AddTmp(const RKString& name, DBTmpReleaseFn release, void* data) {
  itsTmps.push_back({name, release, data});
}
void* DBTransaction::FindTmp(const RKString& name) const {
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
  for (auto it = itsTmps.rbegin(); it != itsTmps.rend(); ++it)
    if (it->name == name) {
      itsTmps.erase(std::next(it).base());
      return true;
    }
  return false;
}

void DBTransaction::AddError(RKSmartPtr<RKErrorI> error, DBLObj* obj) {
  if (!error) return;
  if (auto* e = dynamic_cast<DBError*>(error.GetPtr())) e->SetOwnerP(obj);
  std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
  itsErrors.push_back(error);
}
std::vector<RKSmartPtr<RKErrorI>> DBTransaction::GetErrors() const {
  std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
  return itsErrors;
}
bool DBTransaction::HasErrors() const { return HasApplErrors(); }
bool DBTransaction::HasApplErrors() const {
  std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
  for (const auto& e : itsErrors)
    if (e->GetSeverity() >= RKErrorI::E_NORMAL) return true;
  return false;
}
bool DBTransaction::HasFatalErrors() const {
  std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
  for (const auto& e : itsErrors)
    if (e->GetSeverity() >= RKErrorI::E_FATAL) return true;
  return false;
}
bool DBTransaction::HasErrors(const DBLObj* obj) const {
  std::lock_guard<std::recursive_mutex> lock(itsErrorMutex);
  for (const auto& e : itsErrors)
    if (auto* d = dynamic_cast<DBError*>(e.GetPtr()); d && d->GetOwnerP() == obj) return true;
  return false;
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

// ---------------------------------------------------------------------------------------------
// Users and sessions (minimal)

SYSUser::SYSUser() = default;
// Sessions still connected when the user object goes (database close) hold no pointer to it.
SYSUser::~SYSUser() { lodestore::DisconnectUserSessions(this); }
void SYSUser::LCtor(DBLObj* p) {
  if (p) new (p) SYSUser();
}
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
    : itsMetaP(meta), itsName(name), itsStateP(std::make_unique<DatabaseState>(this)) {
  RuntimeOf(meta)->Prepare();
  trnRootP = new DBTransaction(this, nullptr, u"root", nullptr, 0, true);
  itsStateP->transactions.emplace_back(trnRootP);
  trnListPV.push_back(trnRootP);
}

DBDatabase::~DBDatabase() {
  std::vector<DBTransaction*> open;
  {
    std::lock_guard<std::recursive_mutex> lock(trnListMutex);
    open = trnListPV;
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (!(*it)->IsParent()) (*it)->Rollback(true);
  trnRootP->ReleaseTemporaries();
  itsStateP.reset();
}

void DBDatabase::RunChain(DBDatabase_MTMethod::Op op) {
  std::vector<MTTrap*> chain = RuntimeOf(itsMetaP)->PhaseTraps(itsMetaP->GetDatabaseMethod(op));
  DBDatabase_Traps_common1 msg;
  msg.trnP = trnRootP;
  msg.dbP = this;
  msg.isLoad = op == DBDatabase_MTMethod::LOAD;
  msg.op = op;
  msg.chainP = &chain;
  msg.operFn = [](DBTrapMessage*) {};
  msg.Run();
}

void DBDatabase::Create() { RunChain(DBDatabase_MTMethod::CREATE); }
void DBDatabase::Load() {
  RunChain(DBDatabase_MTMethod::LOAD);
  if (itsMetaP->pluginSignalsP) itsMetaP->pluginSignalsP->RestoreSignalsFromArchive(this);
}
void DBDatabase::Save() { RunChain(DBDatabase_MTMethod::SAVE); }

SYSUser* DBDatabase::FindUser(const RKString& name) { return SYSUser::Find(trnRootP, name); }

DBSessionI* DBDatabase::CreateSession(const RKString& user, const RKString& password) {
  return lodestore::OpenSession(this, user, password);
}

void DBDatabase::ForEachCommittedObject(const std::function<void(DBLObj*)>& visit) const {
  std::vector<DBLObj*> objs;
  {
    DatabaseState* ds = itsStateP.get();
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    const auto& classes = itsMetaP->GetClasses();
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

void DBDatabase::LoadSet(DBLObj* obj, MTMember* m, const void* value) {
  if (!obj || !m || !m->IsStored() || m->slotOffset < 0 || !value) return;
  MetaRuntime* mr = RuntimeOf(itsMetaP);
  DatabaseState* ds = itsStateP.get();
  const int kind = KindOf(m);
  unsigned char* slot = obj->Slots() + m->slotOffset;
  const std::size_t seq = static_cast<std::size_t>(m->GetSeq());
  std::vector<std::pair<MTIndex*, const DBLObj*>> placed;
  std::vector<MTIndex*> affected = mr->keyByMember[seq];
  affected.insert(affected.end(), mr->computedKeyIndexes.begin(), mr->computedKeyIndexes.end());
  for (MTIndex* ix : affected) {
    IndexRuntime* rt = ix->GetRuntimeP();
    const DBLObj* owner = nullptr;
    if (rt->kind == IndexRuntime::EXTENT) {
      if (!obj->GetClassP()->IsDescendentOf(ix->GetClassP())) continue;
    } else if (rt->kind == IndexRuntime::INVERSE && ix->GetLinkMemberP() != m) {
      owner = InverseOwner(obj, ix);
      if (!owner) continue;
    } else {
      continue;
    }
    if (RawRemove(ds, ix, owner, obj)) placed.emplace_back(ix, owner);
  }
  if (kind == DBValue::OBJECTP)
    if (DBLObj* old = *reinterpret_cast<DBLObj**>(slot))
      for (MTIndex* ix : mr->inverseByMember[seq]) RawRemove(ds, ix, old, obj);
  SlotCopy(kind, slot, value);
  for (auto& [ix, owner] : placed) RawInsert(ds, ix, owner, obj);
  // A loaded pair object of a many-to-many class is found again when its relation entry goes.
  if (auto* nn = dynamic_cast<MTClassNN*>(obj->GetClassP()); nn && nn->GetRelationP() && kind == DBValue::OBJECTP) {
    DBLObj* b = *reinterpret_cast<DBLObj**>(obj->Slots() + nn->GetPairMember(1)->slotOffset);
    DBLObj* a = *reinterpret_cast<DBLObj**>(obj->Slots() + nn->GetPairMember(3)->slotOffset);
    if (a && b) {
      std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
      ds->pairs[std::make_tuple(static_cast<const MTRelation*>(nn->GetRelationP()), static_cast<const DBLObj*>(a),
                                static_cast<const DBLObj*>(b))] = obj;
    }
  }
  if (kind == DBValue::OBJECTP)
    if (DBLObj* target = *reinterpret_cast<DBLObj**>(slot))
      for (MTIndex* ix : mr->inverseByMember[seq])
        if (target->GetClassP()->IsDescendentOf(ix->GetClassP())) RawInsert(ds, ix, target, obj);
}

std::uint32_t DBDatabase::GetNextID() const { return itsStateP->nextId; }
void DBDatabase::SetNextID(std::uint32_t next) {
  std::lock_guard<std::recursive_mutex> lock(itsStateP->dataMutex);
  if (next > itsStateP->nextId) itsStateP->nextId = next;
}
