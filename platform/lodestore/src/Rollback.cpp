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

void CoreRollbackPhase(DBTrapMessage*) {}
}  // namespace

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
