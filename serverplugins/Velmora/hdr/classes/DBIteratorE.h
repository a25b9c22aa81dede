#pragma once
// A typed cursor over the objects of one interface class XI (class id `id`): a class extent, an
// owner's relation index or a global index, in one transaction. It forwards every operation to a
// core iterator and, after each move, stores the current object as XI in the caller's pointer.
// Instances live on the caller's stack; the pointers they deliver are borrowed.
#include <atomic>

#include "lodestore/DBCore.h"
#include "tarvandcore/RKRefCount.h"

template <class XI, int id>
class DBIteratorE : public DBIteratorI {
 public:
  // Over every object of XI's class in `trn` (the class extent).
  DBIteratorE(DBTransactionI* trn, XI*& out) : DBIteratorE(out) {
    itsFilterClassP = XI::GetMTClassP(trn);
    itsIteratorP->Construct(trn, itsFilterClassP.GetPtr());
  }
  // Not bound yet: a Construct form binds it.
  explicit DBIteratorE(XI*& out)
      : itsIteratorP(DBIteratorI::CreateInstance(384)), itsSpecificPlaceHolderPP(&out) {
    itsIteratorP->SetCurrentPlaceHolder(itsPlaceHolderP);
  }
  ~DBIteratorE() override = default;  // releases the core iterator, then the filter class
  DBIteratorE(const DBIteratorE&) = delete;
  DBIteratorE& operator=(const DBIteratorE&) = delete;

  std::uint32_t AddRef() override { return _itsCounter.Increment(); }
  std::uint32_t Release() override {
    const std::uint32_t count = _itsCounter.Decrement();
    if (count == 0) delete this;
    return count;
  }
  int GetIUID() const override { return DBIteratorI::IUID; }
  bool IsKindOf(int iuid) const override { return iuid == DBIteratorI::IUID || iuid == RKObjectI::IUID; }
  RKSmartPtr<RKObjectI> QueryInterface(int) override { return RKSmartPtr<RKObjectI>(); }

  // Binds to what `index` holds for `owner` (null owner: the global index), restricted to XI's class.
  bool Construct(DBTransactionI* trn, const DBLObjI* owner, MTIndexI* index) {
    itsFilterClassP = XI::GetMTClassP(trn);
    return itsIteratorP->Construct(trn, owner, index, itsFilterClassP.GetPtr());
  }

  // Stores into *destination the XI of `obj`, or of the current object when `obj` is null.
  XI* PostProcessObj(XI** destination, DBLObjI* obj) {
    if (!obj) obj = itsPlaceHolderP;
    XI* typed = nullptr;
    if (obj) {
      RKSmartPtr<RKObjectI> found = obj->QueryInterface(id);
      typed = static_cast<XI*>(static_cast<DBLObj*>(static_cast<DBLObjI*>(found.GetPtr())));
    }
    *destination = typed;
    return typed;
  }

  // Forwarded operations.
  bool AddFilter(const DBCondition& cond) override { return itsIteratorP->AddFilter(cond); }
  bool AddSortCriteria(MTMemberI* member, Direction dir) override { return itsIteratorP->AddSortCriteria(member, dir); }
  bool SetDistinct(const RKSmartPtrVector<MTMemberI>& members, bool distinct) override {
    return itsIteratorP->SetDistinct(members, distinct);
  }
  void ClearModifiers() override { itsIteratorP->ClearModifiers(); }
  bool Construct(DBTransactionI* trn, const DBLObjI* owner, MTClassI* cls, const char16_t* name,
                 MTClassI* filterClass) override {
    return itsIteratorP->Construct(trn, owner, cls, name, filterClass);
  }
  bool Construct(DBTransactionI* trn, const DBLObjI* owner, MTIndexI* index, MTClassI* filterClass) override {
    return itsIteratorP->Construct(trn, owner, index, filterClass);
  }
  bool Construct(DBTransactionI* trn, MTClassI* cls) override { return itsIteratorP->Construct(trn, cls); }
  RKSmartPtr<MTClassI> GetDstClass() override { return itsIteratorP->GetDstClass(); }
  void SetCurrentPlaceHolder(DBLObjI*& slot) override { itsIteratorP->SetCurrentPlaceHolder(slot); }
  int GetPosFirst() override { return itsIteratorP->GetPosFirst(); }
  int GetPosLast() override { return itsIteratorP->GetPosLast(); }
  int GetPosCurrent() override { return itsIteratorP->GetPosCurrent(); }
  int GetSize() override { return itsIteratorP->GetSize(); }
  bool IsAtFirst() override { return itsIteratorP->IsAtFirst(); }
  bool IsAtLast() override { return itsIteratorP->IsAtLast(); }
  bool Find(int& pos, const DBLObjI* obj) override { return itsIteratorP->Find(pos, obj); }
  bool Find(int& pos, Direction dir, const DBValue& k1, const DBValue& k2, const DBValue& k3) override {
    return itsIteratorP->Find(pos, dir, k1, k2, k3);
  }
  bool Find(int& pos, Direction dir, const DBValue& k1, const DBValue& k2) override {
    return itsIteratorP->Find(pos, dir, k1, k2);
  }
  bool Find(int& pos, Direction dir, const DBValue& k1) override { return itsIteratorP->Find(pos, dir, k1); }
  bool FindEx(int& pos, const DBValueGeneric& key, Direction dir) override { return itsIteratorP->FindEx(pos, key, dir); }
  DBLObjI* FindNextObj(DBTransactionI* trn, const DBCondition& cond) override {
    return itsIteratorP->FindNextObj(trn, cond);
  }
  bool FetchPrevious(DBLObjI*& obj) override { return itsIteratorP->FetchPrevious(obj); }
  bool FetchCurrent(DBLObjI*& obj) override { return itsIteratorP->FetchCurrent(obj); }
  bool NextFetch(DBLObjI*& obj) override { return itsIteratorP->NextFetch(obj); }

  // Forwarded, then the typed pointer refreshed.
  bool GotoNext() override { return Refreshed(itsIteratorP->GotoNext()); }
  bool GotoPrevious() override { return Refreshed(itsIteratorP->GotoPrevious()); }
  void GotoFirst() override {
    itsIteratorP->GotoFirst();
    Refresh();
  }
  void GotoLast() override {
    itsIteratorP->GotoLast();
    Refresh();
  }
  bool Goto(int pos, Direction dir, From from) override { return Refreshed(itsIteratorP->Goto(pos, dir, from)); }
  int Fetch(int count, DBLObjI** objects, Direction dir) override {
    return Refreshed(itsIteratorP->Fetch(count, objects, dir));
  }
  bool FetchNext() override { return Refreshed(itsIteratorP->FetchNext()); }
  bool PreviousFetch() override { return Refreshed(itsIteratorP->PreviousFetch()); }

 private:
  void Refresh() { PostProcessObj(itsSpecificPlaceHolderPP, nullptr); }
  template <class R>
  R Refreshed(R result) {
    Refresh();
    return result;
  }

  RKSafeCounter _itsCounter;               // references of an iterator handed out on the heap
  RKSmartPtr<MTClassI> itsFilterClassP;    // XI's class, once bound
  RKSmartPtr<DBIteratorI> itsIteratorP;    // the core iterator doing the work (declared after the
                                           // filter class, so it is released first)
  XI** itsSpecificPlaceHolderPP;           // the caller's typed pointer (borrowed)
  DBLObjI* itsPlaceHolderP = nullptr;      // the core's current-object slot
};
