// Isolation between trees (a top-level transaction and its children): claims on the objects a tree
// writes, and the committed keys it holds for the other trees' duplicate checks.
#include "TrnState.h"

namespace lodestore {

DBTransaction* TreeOf(DBTransaction* trn) {
  if (!trn || trn->IsParent()) return nullptr;
  if (trn->IsOldView()) trn = trn->GetViewOfP();
  while (trn->GetParentP() && !trn->GetParentP()->IsParent()) trn = trn->GetParentP();
  return trn;
}

namespace {
// How an error names the transaction that holds an object: its name and its user, when it has them.
RKString HolderText(DBTransaction* holder) {
  RKString out;
  if (holder->GetName().empty()) {
    out = RKString(u"an unnamed transaction");
  } else {
    out = RKString(u"transaction \"");
    out += holder->GetName();
    out += RKString(u"\"");
  }
  const RKString user = holder->GetUserNameW();
  if (!user.empty()) {
    out += RKString(u" of user ");
    out += user;
  }
  return out;
}
}  // namespace

bool ClaimSlow(DBTransaction* trn, const DBLObj* obj) {
  DBTransaction* tree = TreeOf(trn);
  TrnState* treeSt = tree ? tree->GetStateP() : nullptr;
  // A version's writes claim nothing; nor do those of a child whose tree has ended (it is rolled back).
  if (!treeSt || obj->GetDatabaseP() != trn->GetDatabaseP()) return true;
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  DBTransaction* holder;
  {
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    std::uintptr_t& cell = ds->claims.Make(obj);
    holder = reinterpret_cast<DBTransaction*>(cell & ~DatabaseState::kAddedClaim);
    if (!holder) {
      treeSt->claimed.push_back(obj);
      ++ds->claimCount;
      cell = reinterpret_cast<std::uintptr_t>(tree);
      holder = tree;
    }
  }
  if (holder != tree) {
    // Refused at once, never waiting: the holder may stay open for as long as its user likes.
    const RKMessageSourceI* src = trn->GetMetaP() ? trn->GetMetaP()->GetMessageSource() : nullptr;
    auto* e = new DBErrorFld(src, LS_ERR_HELD, RKErrorI::E_NORMAL, const_cast<DBLObj*>(obj), nullptr);
    e->SetParam(0, HolderText(holder));
    trn->AddError(RKSmartPtr<RKErrorI>(e), const_cast<DBLObj*>(obj));
    return false;
  }
  TrnState* st = trn->GetStateP();
  st->AddFlags(st->Rec(obj), TRN_CLAIMED);
  return true;
}

void ClaimAdded(DBTransaction* trn, const DBLObj* obj) {
  DBTransaction* tree = TreeOf(trn);
  TrnState* treeSt = tree ? tree->GetStateP() : nullptr;
  if (!treeSt) return;
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  treeSt->claimed.push_back(obj);
  ++ds->claimCount;
  ds->claims.Make(obj) = reinterpret_cast<std::uintptr_t>(tree) | DatabaseState::kAddedClaim;
}

void HoldKey(DBTransaction* trn, MTIndex* index, const DBLObj* owner, const DBLObj* obj) {
  const IndexRuntime* rt = index->GetRuntimeP();
  if (!rt->unique) return;
  DBTransaction* tree = TreeOf(trn);
  TrnState* treeSt = tree ? tree->GetStateP() : nullptr;
  if (!treeSt) return;
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  bool added = false;
  // An object the tree added has no committed key; an entry that left before (re-keyed twice) left
  // with the committed one.
  if (ds->HolderOf(obj, &added) != tree || added) return;
  auto [it, made] = ds->heldKeys.try_emplace(DatabaseState::HeldAt{index, owner, obj});
  if (!made) return;
  it->second.tree = tree;
  rt->KeyValues(obj, it->second.key);
  ++ds->Store(index)->held;
  treeSt->held.push_back(it->first);
}

void EndTree(DBTransaction* top) {
  TrnState* st = top->GetStateP();
  if (!st || (st->claimed.empty() && st->held.empty())) return;
  DatabaseState* ds = top->GetDatabaseP()->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  ds->claimCount -= st->claimed.size();
  if (ds->claimCount == 0) {  // no claim left: no cell needed
    ds->claims = SlabCells<std::uintptr_t>();
    ds->committedHeads = SlabCells<std::uint32_t>();
  } else {
    for (const DBLObj* obj : st->claimed) {
      if (std::uintptr_t* cell = ds->claims.Find(obj)) *cell = 0;
      if (std::uint32_t* head = ds->committedHeads.Find(obj)) *head = 0;
    }
  }
  for (const DatabaseState::HeldAt& at : st->held) {
    auto it = ds->heldKeys.find(at);
    if (it == ds->heldKeys.end()) continue;
    --ds->Store(const_cast<MTIndex*>(std::get<0>(at)))->held;
    ds->heldKeys.erase(it);
  }
  st->claimed.clear();
  st->held.clear();
  st->committed.clear();
  st->committedBoxes.clear();
}

const void* CommittedSlot(DBTransaction* trn, const DBLObj* obj, const MTMember* m) {
  DatabaseState* ds = DBSlab::Of(obj)->db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  bool added = false;
  DBTransaction* holder = ds->HolderOf(obj, &added);
  if (!holder || added || holder == TreeOf(trn)) return nullptr;
  TrnState* st = holder->GetStateP();
  const std::uint32_t* head = ds->committedHeads.Find(obj);
  if (!st || !head) return nullptr;
  for (std::uint32_t n = *head; n; n = st->committed[n - 1].next)
    if (st->committed[n - 1].seq == m->GetSeq()) return st->committed[n - 1].value.Ptr(KindOf(m));
  return nullptr;
}

}  // namespace lodestore
