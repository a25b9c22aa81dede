// Delete of objects and the links it clears (other objects' links to it, its own links, the pairs
// naming it), and DeleteAll.
#include <algorithm>
#include <vector>

#include "TrnState.h"

using namespace lodestore;

namespace lodestore {

std::vector<std::pair<DBLObj*, MTMember*>> LinksTo(DatabaseState* ds, const DBLObj* obj, DBTransaction* trn) {
  std::vector<std::pair<DBLObj*, MTMember*>> out;
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  const bool others = trn && ds->isolating.load(std::memory_order_acquire);
  // Links that have an inverse index: the entries it owns.
  for (MTIndex* ix : obj->GetClassP()->GetRuntimeP()->ownedInverse) {
    if (ix->GetRuntimeP()->kind != IndexRuntime::INVERSE) continue;
    std::vector<DBLObj*> entries;
    if (KeyedSet* set = ds->Store(ix)->Get(obj, false)) set->AppendTo(entries);
    for (DBLObj* e : entries)
      if (IsAlive(e)) out.emplace_back(e, ix->GetLinkMemberP());
    // Objects other open trees moved away from it still name it as last committed: clearing
    // their links is refused (they are held), so that it is not deleted from under them.
    std::vector<const DBLObj*> leave;
    std::vector<DBLObj*> back;
    if (others && OtherTrees(trn, ds, ix, obj, leave, back))
      for (DBLObj* e : back)
        if (InverseOwner(e, ix) != obj) out.emplace_back(e, ix->GetLinkMemberP());
  }
  // The others: the objects the reverse store names, each with its links that name obj. With other
  // trees open, also those that name it as `trn` reads them: objects another tree holds read as last
  // committed (their clearing is refused, as above).
  const MetaRuntime* mr = RuntimeOf(obj->GetClassP()->GetMetaP());
  if (const std::uint32_t* cell = ds->LinkCell(obj, false))
    ds->pointedBy.ForEach(*cell, ds->RefOf(obj), [&](std::uint32_t ref) {
      DBLObj* from = ds->Deref(ref);
      const bool alive = IsAlive(from);
      if (!alive && !(others && !(StateOf(from) & OBJ_DEAD) && HeldByOther(trn, from) > 0)) return;
      for (MTMember* link : from->GetClassP()->GetRuntimeP()->links) {
        if (!IsUntrackedLink(mr, link)) continue;
        const DBLObj* named = *reinterpret_cast<DBLObj* const*>(from->Slots() + link->slotOffset);
        if ((alive && named == obj) ||
            (others && *static_cast<DBLObj* const*>(ReadSlot(trn, from, link)) == obj))
          out.emplace_back(from, link);
      }
    });
  return out;
}

}  // namespace lodestore

namespace {

void CoreDelete(DBTransaction* trn, DBLObj* obj) {
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  ClassRuntime* cr = obj->GetClassP()->GetRuntimeP();
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  ds->SetState(obj, StateOf(obj) | OBJ_DELETED);
  if (TrnState* st = trn->GetStateP()) {
    st->log.LogObject(Undo::DEL, obj);
    AddFlags(st, obj, TRN_DELETED);
  }
  DBLObj* none = nullptr;
  const DBValue nullValue(DBValue::OBJECTP, 0, &none);
  // Its own links, as sets on it.
  for (MTMember* link : cr->links)
    if (*reinterpret_cast<DBLObj**>(obj->Slots() + link->slotOffset)) SetImpl(trn, obj, link, nullValue, true);
  // Links of other objects to it, as ordinary sets (a trap that refuses leaves one, which fails the
  // commit: see LinksTo). The pair objects of many-to-many classes among them go below.
  std::vector<DBLObj*> pairs;
  for (const auto& [from, link] : LinksTo(ds, obj, trn)) {
    SetImpl(trn, from, link, nullValue, false);
    if (from->GetClassP()->GetRuntimeP()->relationEntries) pairs.push_back(from);
  }
  // Relation entries without link: both sides, and the pairs naming it.
  {
    std::vector<std::pair<MTIndex*, DBLObj*>> memberships;
    {
      std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
      if (const Memberships::List* list = ds->relMembers.Find(obj)) memberships = *list;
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
  // A pair naming it that no entry took along (its other end was left out of the load: see
  // LoadDatabase) goes too, as the pairs of its entries did.
  for (DBLObj* pair : pairs)
    if (IsAlive(pair)) DeleteImpl(trn, pair);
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

bool DBLObj::Delete(DBTransactionI* trnI) {
  DBTransaction* trn = AsTrn(trnI);
  return trn && !RefuseEntryWrite(trn, GetClassP(), this) && DeleteImpl(trn, this);
}

bool lodestore::DeleteImpl(DBTransaction* trn, DBLObj* obj) {
  if (!trn->IsWritable()) {
    AddCoreError(trn, LS_ERR_READONLY, obj);
    return false;
  }
  if (!(StateOf(obj) & OBJ_LIVE) || (StateOf(obj) & OBJ_DEAD)) return false;
  if (!Claim(trn, obj)) return false;  // another open tree holds it (or deleted it)
  if (StateOf(obj) & OBJ_DELETED) return false;
  const OperationScope scope(trn);
  // A delete reached again from inside this object's own delete chain (a rule deleting what depends
  // on it that leads back to it) is the one already under way: it does nothing, so that the object
  // is deleted once and its traps do not recurse without end.
  thread_local std::vector<const DBLObj*> deleting;
  if (std::find(deleting.begin(), deleting.end(), obj) != deleting.end()) return false;
  deleting.push_back(obj);
  struct Done {
    std::vector<const DBLObj*>& v;
    ~Done() { v.pop_back(); }
  } done{deleting};
  // An object still waiting for its first values enters its extents first, so that it leaves them
  // by its key like any other.
  PlacePending(trn->GetDatabaseP()->GetStateP(), trn->GetStateP());
  MetaRuntime* mr = RuntimeOf(trn->GetMetaP());
  const TrapSet& ts = mr->DelTraps(obj->GetClassP());
  DBLObj_Traps_del msg;
  msg.trnP = trn;
  msg.objP = obj;
  msg.clsP = obj->GetClassP();
  msg.chainP = &ts.byPhase[PHASE_NOW];
  msg.operFn = &CoreDeleteOp;
  msg.Run();
  return msg.operDone;
}

bool DBLObj::Del(DBTransactionI* trn) { return Delete(trn); }
int DBTransaction::DeleteAll(DBLObj* owner, MTIndexI* index) {
  DBVector v;
  DBIndex::GetEntries(this, owner, index, v);
  int n = 0;
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if ((*it)->Delete(this)) ++n;
  return n;
}
