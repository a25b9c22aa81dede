// The undo log and rollback: every change a transaction made, undone in reverse order.
#include "TrnState.h"

using namespace lodestore;

namespace {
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
  // The dead object names nothing any more (its links leave the reverse store).
  DBLObj* none = nullptr;
  for (MTMember* link : cr->links) SlotWrite(ds, obj, link, &none);
}

// Puts an entry back into the set it left. In an inverse index the entry left its owner's set when
// its link moved away from the owner, and the undo step that restores the link comes later (it was
// logged first): the entry's key is built with the owner in the link, as it was when it left, since
// the key may hold the link itself.
void PutBack(DatabaseState* ds, const Undo& u) {
  MTMember* link = u.owner && u.index->GetRuntimeP()->kind == IndexRuntime::INVERSE ? u.index->GetLinkMemberP() : nullptr;
  if (!link || link->slotOffset < 0) {
    RawInsert(ds, u.index, u.owner, u.obj);
    return;
  }
  auto* slot = reinterpret_cast<DBLObj**>(u.obj->Slots() + link->slotOffset);
  DBLObj* const now = *slot;
  *slot = const_cast<DBLObj*>(u.owner);
  RawInsert(ds, u.index, u.owner, u.obj);
  *slot = now;
}

void Undo1(DatabaseState* ds, Undo& u) {
  switch (u.kind) {
    case Undo::SET:
      SlotWrite(ds, u.obj, u.member, u.old.Ptr());
      break;
    case Undo::ADD: break;  // see DoRollback
    case Undo::DEL: ds->SetState(u.obj, StateOf(u.obj) & ~(OBJ_DELETED | OBJ_GONE)); break;
    case Undo::IDX_INS: RawRemove(ds, u.index, u.owner, u.obj); break;
    case Undo::IDX_REM: PutBack(ds, u); break;
  }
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
    // Objects the transaction added (its committed children's included) leave every index first,
    // where their latest values put them, whatever path they took; the entries about them are then
    // skipped, so that no undo step can put them back where an older value had them.
    FlatMap<const DBLObj*, std::uint32_t, PtrHash> added;
    st->log.ForEach([&](Undo& u) {
      if (u.kind != Undo::ADD || !added.Insert(u.obj, 0).second) return;
      RemoveEverywhere(ds, u.obj);
      ds->SetState(u.obj, StateOf(u.obj) | OBJ_DEAD);
    });
    st->log.ForEachBackward([&](Undo& u) {
      if (!added.Find(u.obj)) Undo1(ds, u);
    });
  }
  st->Reset();
}

bool DBTransaction::Rollback(bool) {
  if (itsViewOfP || itsIsVersion) return false;
  if (itsState != READWRITE && itsState != COMMIT_FAILED && itsState != FIRST_PHASE_OK) return false;
  std::lock_guard<std::recursive_mutex> commitLock(itsDbP->GetCommitMutex());
  // Open children are rolled back first (newest first): their changes are part of this one's, and
  // none of them may commit into it afterwards.
  for (DBTransaction* child : OpenChildren()) child->Rollback(true);
  if (itsState == ROLLEDBACK) return true;  // a child's rollback trap rolled this one back
  DoRollback();
  // The state is final before the rollback traps run: they can no longer write, and a Commit or
  // phase that is running sees the transaction ended.
  itsState = ROLLEDBACK;
  RunTrnChain(this, PHASE_ROLLBACK, &CoreRollbackPhase);
  End(ROLLEDBACK);
  return true;
}
