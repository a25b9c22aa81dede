// Objects and their sets: making objects, Add, Set with its index maintenance, logging and phase
// messages, the change tests, Get, and the sides of relations (DBIndex::InsertRemove).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "TrnState.h"

namespace lodestore {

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
    // An entry that follows a link goes in only while the link names the owner: a trap may have set
    // the link again meanwhile, and that set placed the object itself.
    if (index->GetRuntimeP()->kind == IndexRuntime::INVERSE && InverseOwner(msg->objP, index) != msg->ownerP) return;
    if (RawInsert(ds, index, key, msg->objP) && st) st->suspects.push_back({index, key, msg->objP});
    changed = true;
  } else {
    changed = RawRemove(ds, index, key, msg->objP);
  }
  if (st && changed && !(st->FlagsOf(msg->objP) & TRN_ADDED)) {
    st->log.LogIndex(msg->insert ? Undo::IDX_INS : Undo::IDX_REM, msg->objP, index, key);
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
  const OperationScope scope(trn);
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  const TrapSet& ts = mr->IndexTraps(index);
  msg.chainP = &ts.byPhase[PHASE_NOW];
  TrnState* st = trn->GetStateP();
  const TrnState::EntryChange change{index, owner, obj, insert};
  if (st) {
    // The same change asked again from its own traps (a trap that sets the link being moved) is
    // already under way: the outer one makes it.
    if (std::find(st->changing.begin(), st->changing.end(), change) != st->changing.end()) return true;
    st->changing.push_back(change);
  }
  msg.Run();
  if (st) st->changing.pop_back();  // (no trap can end the transaction meanwhile: OperationScope)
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

namespace {
// Places one object that waited for its first values in its class's extents (none of which has
// traps), unless it was deleted or rolled back meanwhile. Under the data mutex.
void Place(DatabaseState* ds, const DatabaseState::PendingAdd& p) {
  if ((StateOf(p.obj) & (OBJ_DELETED | OBJ_DEAD | OBJ_GONE)) || !(StateOf(p.obj) & OBJ_LIVE)) return;
  for (MTIndex* ext : p.obj->GetClassP()->GetRuntimeP()->extents)
    if (RawInsert(ds, ext, nullptr, p.obj)) p.st->suspects.push_back({ext, nullptr, p.obj});
}

// Whether an object of a class may wait for its first values: no extent of it has index traps.
bool MayWait(MetaRuntime* mr, const ClassRuntime* cr) {
  if (cr->extents.empty()) return false;
  for (MTIndex* ext : cr->extents) {
    const TrapSet& ts = mr->IndexTraps(ext);
    if (!ts.byPhase[PHASE_NOW].empty() || ts.phaseMask) return false;
  }
  return true;
}
}  // namespace

LS_HOT void PlacePending(DatabaseState* ds, const TrnState* st) {
  if (ds->pendingCount.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  const std::thread::id me = std::this_thread::get_id();
  for (std::size_t i = 0; i < ds->pending.size();) {
    const DatabaseState::PendingAdd p = ds->pending[i];
    if (p.st != st && p.thread != me) {
      ++i;
      continue;
    }
    // Out of the list first: placing it changes indexes, which places what waits.
    ds->pending.erase(ds->pending.begin() + static_cast<std::ptrdiff_t>(i));
    ds->pendingCount.fetch_sub(1, std::memory_order_release);
    p.st->pendingObj = nullptr;
    Place(ds, p);
  }
}

bool IndexInsert(DBTransaction* trn, MTIndex* index, DBLObj* owner, DBLObj* obj, bool runTraps, bool canRefuse) {
  return IndexChange(trn, index, owner, obj, true, runTraps, canRefuse);
}
bool IndexRemove(DBTransaction* trn, MTIndex* index, DBLObj* owner, DBLObj* obj, bool runTraps, bool canRefuse) {
  return IndexChange(trn, index, owner, obj, false, runTraps, canRefuse);
}

// The header of every object: vtable pointer and id (the rest of the 16 bytes holds value slots).
static_assert(sizeof(DBLObj) == 16, "objects are many: keep their header small");

// A new object with a new id (id 0) or the given one; null when no id is left (or the given one lies
// beyond the last).
LS_HOT DBLObj* NewObject(DBDatabase* db, MTClass* cls, std::uint32_t id, bool* threw) {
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
  bool failed = false;
  if (lctor) {
    try {
      lctor(obj);
    } catch (...) {
      // The class's constructor failed: the place holds a plain dead object (what closing the
      // database destroys), never a half-made one; its id is not reused.
      failed = true;
      new (mem) DBLObj();
    }
  } else {
    new (mem) DBLObj();
  }
  obj->itsId = id;
  unsigned char* slots = obj->Slots();
  for (MTMember* m : cr->stored) {
    const int kind = KindOf(m);
    SlotConstruct(kind, slots + m->slotOffset);
    if (m->defaultValueP && !failed) SlotCopy(kind, slots + m->slotOffset, m->defaultValueP);
  }
  if (failed) {
    ds->SetState(obj, OBJ_DEAD);
    if (threw) *threw = true;
    return nullptr;
  }
  return obj;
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

bool InIndexes(const DBLObj* o) {
  const std::uint32_t state = StateOf(o);
  return (state & OBJ_LIVE) && !(state & (OBJ_DEAD | OBJ_GONE));
}

LS_HOT void CoreAdd(DBTransaction* trn, DBLObj* obj) {
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  ClassRuntime* cr = obj->GetClassP()->GetRuntimeP();
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  TrnState* st = trn->GetStateP();
  const bool wait = st && MayWait(mr, cr);
  {
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    ClaimAdded(ds, st, obj);  // first: the tree's claim makes its new object's entries its own
    ds->SetStateLocked(obj, StateOf(obj) | OBJ_LIVE);
    if (wait) {
      // Its extents take it with its first values (see PlacePending).
      ds->pending.push_back({st, obj, std::this_thread::get_id()});
      ds->pendingCount.fetch_add(1, std::memory_order_release);
      st->pendingObj = obj;
    }
  }
  if (st) {
    st->log.LogObject(Undo::ADD, obj);
    TrnState::ObjRec& rec = st->Rec(obj);
    st->NoteAdded(rec);
    st->CheckRequired(rec);
  }
  if (!wait)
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

}  // namespace

namespace lodestore {
MTMember* PartnerLink(const MTMember* m) {
  MTRelation* rel = m->GetRelationP();
  if (!rel) return nullptr;
  MTRole* mine = nullptr;
  for (MTRole* r : {rel->GetRoleA(), rel->GetRoleB()})
    for (const auto& l : r->GetLinks())
      if (l->GetMemberP() == m) mine = r;
  MTRole* other = mine ? rel->GetOtherRole(mine) : nullptr;
  if (!other || !(mine->GetFlags() & MTRole::IS_MAX1) || !(other->GetFlags() & MTRole::IS_MAX1)) return nullptr;
  MTMember* partner = nullptr;
  for (const auto& l : other->GetLinks())
    if (l->GetMemberP()) partner = l->GetMemberP();
  return partner;
}
}  // namespace lodestore

namespace {

// Stores `v` (a value of the member's slot kind) with index maintenance, logging and phase messages.
LS_HOT void CoreSet(DBTransaction* trn, DBLObj* obj, MTMember* m, const void* v, const TrapSet* traps = nullptr) {
  const int kind = KindOf(m);
  unsigned char* slot = obj->Slots() + m->slotOffset;
  if (SlotEqual(kind, slot, v)) return;
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  TrnState* st = trn->GetStateP();
  const std::size_t seq = static_cast<std::size_t>(m->GetSeq());
  // A link's move runs index traps, which may look at the extents: what waits is placed first.
  if (kind == DBValue::OBJECTP) PlacePending(ds, st);
  const bool indexed = InIndexes(obj);
  const bool waiting = indexed && st && st->pendingObj == obj;  // not in its extents yet
  // An object added by this transaction logs nothing more: undoing its add removes it from the
  // indexes where its latest values put it (see Undo1).
  // (The record is made here: the write below marks it, and one lookup serves both.)
  const bool fresh = st && (st->Rec(obj).flags & TRN_ADDED);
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
    if (logSt) st->log.LogIndex(Undo::IDX_REM, obj, ix, owner);
    if (nplaced < 16) placed[nplaced++] = {ix, owner};
    else more.push_back({ix, owner});
  };
  // Indexes keyed on the member, and those with a computed key part, which is evaluated again
  // whenever a stored member of the object changes (it may read any of them).
  auto resort = [&](const std::vector<MTIndex*>& indexes) {
    for (MTIndex* ix : indexes) {
      IndexRuntime* rt = ix->GetRuntimeP();
      if (rt->kind == IndexRuntime::EXTENT) {
        if (!waiting && obj->GetClassP()->IsDescendentOf(ix->GetClassP())) unplace(ix, nullptr);
      } else if (rt->kind == IndexRuntime::INVERSE) {
        if (ix->GetLinkMemberP() == m) continue;  // moves below
        if (DBLObj* owner = InverseOwner(obj, ix)) unplace(ix, owner);
      } else if (rt->kind == IndexRuntime::RELATION) {
        if (const Memberships::List* list = ds->relMembers.Find(obj)) {
          auto copy = *list;
          for (auto& [rix, owner] : copy)
            if (rix == ix) unplace(ix, owner);
        }
      }
    }
  };
  if (indexed && seq < mr->keyByMember.size()) resort(mr->keyByMember[seq]);
  if (indexed && !mr->computedKeyIndexes.empty()) resort(mr->computedKeyIndexes);
  // The old value is read and logged before any trap can run (the index traps of a link's move may
  // set the member again): the undo entry sits after the re-sorted entries left and before anything
  // else, so that undoing backward restores each entry with the key it had.
  DBLObj* oldTarget = kind == DBValue::OBJECTP ? *reinterpret_cast<DBLObj**>(slot) : nullptr;
  DBLObj* const newTarget = kind == DBValue::OBJECTP ? *static_cast<DBLObj* const*>(v) : nullptr;
  // An object this transaction deleted is never checked for its required members: its delete
  // clearing them adds nothing to the commit's list.
  bool deletedHere = false;
  // The first write of the member in this transaction keeps its committed value for other trees,
  // unless the tree has it already.
  TrnState* tree = nullptr;
  if (st) {
    TrnState::ObjRec& rec = st->Rec(obj);
    deletedHere = rec.flags & TRN_DELETED;
    st->AddFlags(rec, TRN_UPDATED);
    const TrnState::FwNode* first = nullptr;
    if (!fresh) {
      const std::uint32_t pos = static_cast<std::uint32_t>(st->log.size());
      first = &st->NoteWrite(*mr, rec, m->GetSeq(), pos);
      st->log.LogSet(obj, m, slot);
      // (An object the tree added has no committed value.)
      if (first->logPos == pos && st->tree && !(ClaimOf(obj) & 1)) tree = st->tree->GetStateP();
    }
    if (st->inPass) st->KeepPassStart(rec, m->GetSeq(), kind, slot, first);
  }
  const TrapSet& ts = traps ? *traps : mr->SetTraps(obj->GetClassP(), m);
  if (st && ts.phaseMask) {
    PhaseMsg pm{DBLObj_MTMethod::SET};
    pm.obj = obj;
    pm.member = m;
    pm.old.Keep(kind, slot, st->msgOld);
    QueuePhase(trn, ts, std::move(pm), ObjMember{obj, m->GetSeq()});
  }
  // A link moves the object between its targets' inverse indexes (remove, then insert).
  const std::vector<MTIndex*>* inverses =
      kind == DBValue::OBJECTP && seq < mr->inverseByMember.size() ? &mr->inverseByMember[seq] : nullptr;
  if (indexed && inverses && oldTarget) {
    for (MTIndex* ix : *inverses)
      if (oldTarget->GetClassP()->IsDescendentOf(ix->GetClassP())) IndexRemove(trn, ix, oldTarget, obj, true, false);
    // A trap that set the link meanwhile moved the object under its own value: this set, which
    // started first, ends last, so the object leaves that target too.
    DBLObj* now = *reinterpret_cast<DBLObj**>(slot);
    if (now != oldTarget) {
      if (now)
        for (MTIndex* ix : *inverses)
          if (now->GetClassP()->IsDescendentOf(ix->GetClassP()) && RawRemove(ds, ix, now, obj) && logSt)
            st->log.LogIndex(Undo::IDX_REM, obj, ix, now);
      oldTarget = now;
    }
  }
  SlotWrite(ds, obj, m, v, tree);
  if (st && (m->flags & MTMemberI::IS_REQUIRED) && !deletedHere) st->CheckRequired(st->Rec(obj));
  auto replace = [&](const Placed& p) {
    if (RawInsert(ds, p.index, p.owner, obj) && st) st->suspects.push_back({p.index, p.owner, obj});
    if (logSt) st->log.LogIndex(Undo::IDX_INS, obj, p.index, p.owner);
  };
  for (std::size_t i = 0; i < nplaced; ++i) replace(placed[i]);
  for (const Placed& p : more) replace(p);
  if (indexed && inverses && newTarget)
    for (MTIndex* ix : *inverses)
      if (newTarget->GetClassP()->IsDescendentOf(ix->GetClassP())) IndexInsert(trn, ix, newTarget, obj, true, false);

  // One-to-one relations with links at both ends keep the other end in step, also when the
  // object is deleted (its links are then cleared, and so are its partners' links to it).
  if (kind == DBValue::OBJECTP && m->GetRelationP()) {
    MTMember* partner = PartnerLink(m);
    // A trap may have set the link again meanwhile: that set kept the partners of its own value.
    DBLObj* const now = *reinterpret_cast<DBLObj**>(slot);
    if (partner && now == newTarget) {
      DBLObj* none = nullptr;
      if (oldTarget && oldTarget != newTarget && oldTarget->GetClassP()->IsDescendentOf(partner->GetClassP())) {
        auto* back = reinterpret_cast<DBLObj* const*>(oldTarget->Slots() + partner->slotOffset);
        if (*back == obj) SetImpl(trn, oldTarget, partner, DBValue(DBValue::OBJECTP, 0, &none), true);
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

}  // namespace

namespace lodestore {
// The checks a value of member `m` passes before it is stored: numbers an index can order (no
// NaN; no infinity in the database's own double type, whose values are quantities and amounts with
// limits), the type's IsValid, the maximum length of a text. SUCCESS, or the error of the first one
// that fails.
LS_HOT RKErrorID CheckMemberValue(const MTMember* m, int kind, const void* value) {
  if (kind == DBValue::DOUBLE || kind == DBValue::DBDOUBLE) {
    double d;
    std::memcpy(&d, value, sizeof d);
    if (std::isnan(d) || (kind == DBValue::DBDOUBLE && std::isinf(d))) return LS_ERR_NOT_FINITE;
  }
  if (MTType* t = m->GetTypeP(); t && t->DoesIsValid()) {
    RKErrorID e = RKErrorID::SUCCESS;
    try {
      e = t->IsValid(const_cast<void*>(value));
    } catch (...) {
      e = LS_ERR_EXCEPTION;
    }
    if (e != RKErrorID::SUCCESS) return e;
  }
  if (kind == DBValue::STRINGI)
    if (auto* ml = dynamic_cast<MTTypeExtra_MaxLen*>(m->GetTypeExtraP());
        ml && ml->GetMaxLen() > 0 && static_cast<const RKString*>(value)->size() > static_cast<std::size_t>(ml->GetMaxLen()))
      return LS_ERR_MAXLEN;
  return RKErrorID::SUCCESS;
}

LS_HOT bool SetImpl(DBTransaction* trn, DBLObj* obj, MTMember* m, const DBValue& value, bool allowDeleted) {
  if (!trn->IsWritable()) {
    AddCoreError(trn, LS_ERR_READONLY, obj, m);
    return false;
  }
  const OperationScope scope(trn);
  const std::uint32_t state = StateOf(obj);
  if (state & OBJ_DEAD) return false;
  if (!Claim(trn, obj)) return false;  // another open tree holds it (or deleted it)
  if ((state & OBJ_DELETED) && !allowDeleted) return false;
  if (MTClass* cls = obj->GetClassP(); cls != m->GetClassP() && !cls->IsDescendentOf(m->GetClassP())) return false;
  if (!m->IsStored()) {
    // Computed members: the setter, no traps (nothing is stored for a trap to see).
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
  if (kind == DBValue::OBJECTP)
    if (const DBLObj* target = *static_cast<DBLObj* const*>(value.valueP)) {
      // A link names an object of its own database: one of another database would not be cleared
      // when that object goes, nor saved as what it names.
      if (target->GetDatabaseP() != obj->GetDatabaseP()) {
        AddCoreError(trn, LS_ERR_BAD_VALUE, obj, m);
        return false;
      }
      // A link to an object already deleted (or never made) would outlive it. One that another open
      // tree deleted or added may go with that tree: it is refused as held by it.
      const std::uint32_t targetState = StateOf(target);
      if (!(targetState & OBJ_LIVE) || (targetState & (OBJ_DELETED | OBJ_DEAD)) || HeldByOther(trn, target) < 0) {
        if ((targetState & OBJ_DEAD) || !RefuseHeld(trn, target)) AddCoreError(trn, LS_ERR_DELETED_LINK, obj, m);
        return false;
      }
    }
  if (const RKErrorID e = CheckMemberValue(m, kind, value.valueP); e != RKErrorID::SUCCESS) {
    AddCoreError(trn, e, obj, m);
    return false;
  }
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  const TrapSet& ts = mr->SetTraps(obj->GetClassP(), m);
  const auto& chain = ts.byPhase[PHASE_NOW];
  if (chain.empty()) {
    CoreSet(trn, obj, m, value.valueP, &ts);
    return true;
  }
  // Immediate traps may look at the extents: what waits is placed first.
  PlacePending(trn->GetDatabaseP()->GetStateP(), trn->GetStateP());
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
}  // namespace lodestore


DBLObj::~DBLObj() = default;

namespace lodestore {

// A relation's pair objects are made and deleted with its entries (DBIndex::InsertRemove, and the
// delete of an object it relates): an add, set or delete of one by itself would leave the relation
// as it was, and the two would disagree, also in the saved file.
bool RefuseEntryWrite(DBTransaction* trn, MTClass* cls, DBLObj* obj, MTMember* m) {
  if (!cls->GetRuntimeP()->relationEntries) return false;
  RKString indexes = static_cast<const MTClassNN*>(cls)->GetIndexNames();
  AddCoreError(trn, LS_ERR_RELATION_ENTRY, obj, m, indexes.empty() ? RKString(u"none") : indexes);
  return true;
}

}  // namespace lodestore

LS_HOT DBLObj* DBLObj::Add(DBTransactionI* trnI, MTClassI* clsI) {
  DBTransaction* trn = AsTrn(trnI);
  auto* cls = static_cast<MTClass*>(clsI);
  if (!trn || !cls || RefuseEntryWrite(trn, cls, nullptr)) return nullptr;
  return AddImpl(trn, cls);
}

LS_HOT DBLObj* lodestore::AddImpl(DBTransaction* trn, MTClass* cls) {
  if (!trn->IsWritable()) {
    AddCoreError(trn, LS_ERR_READONLY, nullptr);
    return nullptr;
  }
  DBDatabase* db = trn->GetDatabaseP();
  if (cls->IsVirtual() || cls->GetMetaP() != db->GetMetaP()) {
    AddCoreError(trn, LS_ERR_ABSTRACT, nullptr);
    return nullptr;
  }
  // The transaction's newest object takes its place before this one is made.
  PlacePending(db->GetStateP(), trn->GetStateP());
  bool threw = false;
  DBLObj* obj = NewObject(db, cls, 0, &threw);
  if (!obj) {
    AddCoreError(trn, threw ? LS_ERR_EXCEPTION : LS_ERR_NO_ID, nullptr);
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
  const OperationScope scope(trn);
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
  // Another open tree's delete is not seen until it commits.
  if (trn && (StateOf(this) & OBJ_DELETED) && HeldByOther(trn, this) > 0) return false;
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
  if (!GetClassP()->IsDescendentOf(m->GetClassP())) return false;  // a member of another class
  TrnState* st = trn->GetStateP();
  if (!st) return false;
  const int kind = KindOf(m);
  const void* cur = Slots() + m->slotOffset;
  // While a set message of this object is being delivered, the flag asks whether it is for `m`.
  if (flag && !st->delivering.empty()) {
    const TrnState::Delivery& d = st->delivering.back();
    if (d.member && d.obj == this) return d.member == m;
  }
  if (st->FlagsOf(this) & TRN_ADDED) {
    ValueBox initial;
    InitialValue(m, initial);
    return !SlotEqual(kind, initial.Ptr(), cur);
  }
  const std::uint32_t* pos = st->FirstWrite(this, m->GetSeq());
  return pos && !SlotEqual(kind, st->log[*pos].Old(), cur);
}

// Whether some stored member of the object already differed from the old view (an added object: from
// its value right after Add) when the current pass began; outside a pass, whether one differs now.
bool DBLObj::HasAlreadyChanged(DBTransactionI* trnI, MTMemberI*) const {
  DBTransaction* trn = AsTrn(trnI);
  if (!trn || trn->IsOldView()) return false;
  TrnState* st = trn->GetStateP();
  if (!st) return false;
  const TrnState::ObjRec* rec = st->FindRec(this);
  if (!rec) return false;  // neither added nor written by the transaction
  auto atPassStart = [&](const MTMember* m) -> const void* {
    if (st->inPass)
      if (const OldValue* p = st->passStart.Find(ObjMember{this, m->GetSeq()})) return p->Ptr(KindOf(m));
    return Slots() + m->slotOffset;
  };
  if (rec->flags & TRN_ADDED) {
    // Added in the pass (by a child that committed during it too): not there when the pass began.
    if (st->AddedInPass(*rec)) return false;
    ValueBox initial;
    for (const MTMember* m : GetClassP()->GetRuntimeP()->stored) {
      InitialValue(m, initial);
      if (!SlotEqual(KindOf(m), initial.Ptr(), atPassStart(m))) return true;
    }
    return false;
  }
  for (std::uint32_t n = rec->head; n != TrnState::kNone; n = st->fw[n].next) {
    if (st->FirstWrittenInPass(*rec, st->fw[n])) continue;  // unchanged until its first write, in the pass
    const Undo& u = st->log[st->fw[n].logPos];
    if (!SlotEqual(KindOf(u.member()), u.Old(), atPassStart(u.member()))) return true;
  }
  return false;
}

bool DBLObj::HasErrors(DBTransactionI* trn) const { return trn && AsTrn(trn)->HasErrors(this); }

const void* DBLObj::GetFastSlow(DBTransactionI* trnI, MTMemberI* memberI) const {
  auto* m = static_cast<MTMember*>(memberI);
  if (!m || !GetClassP()->IsDescendentOf(m->GetClassP())) return nullptr;
  if (!m->IsStored()) return nullptr;
  DBTransaction* trn = AsTrn(trnI);
  DatabaseState* ds = GetDatabaseP()->GetStateP();
  const bool shared = g_sharedDatabases.load(std::memory_order_acquire) != 0;
  // A version (the root) reads an open tree's objects as last committed, on whatever thread: the
  // claim and the committed value are read under the data mutex, and a committed value, which the
  // tree keeps only until it ends, is handed out as a copy.
  const bool asCommitted = trn && trn->IsParent() && ReadsAsCommitted(ds, trn);
  // The id and the class never change: their slots are read as they are.
  if (m->slotOffset < 0 || (!shared && !asCommitted)) return ReadSlot(trn, this, m);
  // A sibling on another thread may be writing the slot: hand out a copy made under the data mutex,
  // kept by the transaction (an old view's by the transaction it views).
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  const void* v = ReadSlot(trn, this, m);
  if (!v) return nullptr;
  if (!shared && v == Slots() + m->slotOffset) return v;
  DBTransaction* owner = trn && trn->IsOldView() ? trn->GetViewOfP() : trn;
  TrnState* st = owner ? owner->GetStateP() : nullptr;
  return (st ? st->readCache : VersionReadCache()).Copy(this, m, KindOf(m), v);
}

bool DBLObj::Get(DBTransactionI* trnI, MTMemberI* memberI, DBValue& value) const {
  DBTransaction* trn = AsTrn(trnI);
  auto* m = static_cast<MTMember*>(memberI);
  if (!m || !value.valueP || !GetClassP()->IsDescendentOf(m->GetClassP())) return false;
  if (!m->IsStored()) {
    try {
      if (auto* cm = dynamic_cast<MTMemberComputed*>(m)) {
        if (!cm->GetGetter()) return false;
        cm->GetGetter()(trn, const_cast<DBLObj*>(this), cm, value.valueP);
        return true;
      }
      if (auto* pm = dynamic_cast<MTMemberLObjP*>(m)) {
        if (!pm->GetGetter()) return false;
        pm->GetGetter()(trn, const_cast<DBLObj*>(this), pm, value.valueP);
        return true;
      }
    } catch (...) {
      AddCoreError(trn, LS_ERR_EXCEPTION, const_cast<DBLObj*>(this), m);
    }
    return false;
  }
  const int kind = m->GetValueKind();
  if (!KindsCompatible(kind, value.kind)) return false;
  // Copied under the data mutex: a sibling may be writing the same member.
  std::lock_guard<std::recursive_mutex> lock(GetDatabaseP()->GetStateP()->dataMutex);
  const void* v = ReadSlot(trn, this, m);
  if (!v) return false;
  SlotCopy(kind, value.valueP, v);
  return true;
}

LS_HOT bool DBLObj::Set(DBTransactionI* trnI, MTMemberI* memberI, const DBValue& value) {
  DBTransaction* trn = AsTrn(trnI);
  auto* m = static_cast<MTMember*>(memberI);
  if (!trn || !m || RefuseEntryWrite(trn, GetClassP(), this, m)) return false;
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
  // The entry moves both sides: each is claimed.
  if (!Claim(trn, obj) || (owner && !Claim(trn, owner))) return false;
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
        pair = AddImpl(trn, nn);
        if (pair) {
          const std::int32_t clsB = b->GetClassP()->GetNo(), clsA = a->GetClassP()->GetNo();
          SetImpl(trn, pair, nn->GetPairMember(0), DBValue(DBValue::INT, 0, &clsB), false);
          SetImpl(trn, pair, nn->GetPairMember(1), DBValue(DBValue::OBJECTP, 0, &b), false);
          SetImpl(trn, pair, nn->GetPairMember(2), DBValue(DBValue::INT, 0, &clsA), false);
          SetImpl(trn, pair, nn->GetPairMember(3), DBValue(DBValue::OBJECTP, 0, &a), false);
          std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
          ds->pairs[key] = pair;
        }
      } else if (!insert && pair) {
        DeleteImpl(trn, pair);
      }
    }
  }
  return true;
}
