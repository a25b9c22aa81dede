#pragma once
// A typed walk over the objects that an owner's index holds (or, with a null owner, over an extent
// or a global index), for the rules: a thin shell around the core's iterator that delivers each
// object as the business class T. It lives on the rule's stack, inside the rule's transaction, takes
// no reference and allocates nothing of its own. The walk sees the index as it was when the
// iterator was built: objects deleted during the walk are still delivered, objects added are not.
#include "lodestore/DBCore.h"

template <class T>
class BRIterator {
 public:
  BRIterator(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index) : itr(trn, owner, index, &current) {}
  // Every object of `cls` and its subclasses, in id order.
  BRIterator(DBTransactionI* trn, MTClassI* cls) : itr(trn, cls, &current) {}
  BRIterator(const BRIterator&) = delete;
  BRIterator& operator=(const BRIterator&) = delete;

  // Delivers the next object; false (and no current object) when none is left.
  bool FetchNext() {
    if (itr.FetchNext()) return true;
    current = nullptr;
    return false;
  }
  // The same backwards.
  bool PreviousFetch() {
    if (itr.PreviousFetch()) return true;
    current = nullptr;
    return false;
  }
  // The next FetchNext delivers the first object again; the next PreviousFetch the last one.
  void GotoFirst() { itr.Goto(0, DBIteratorI::FORWARD, DBIteratorI::ABSOL); }
  void GotoLast() { itr.Goto(0, DBIteratorI::REVERSE, DBIteratorI::ABSOL); }
  // The object whose key parts equal the given values (each points at one part's value; null for a
  // part not given), or null.
  T* Find(const void* key1, const void* key2 = nullptr, const void* key3 = nullptr) {
    return static_cast<T*>(itr.Goto(key1, key2, key3));
  }

  T* GetPtr() const { return static_cast<T*>(current); }
  T* operator->() const { return GetPtr(); }
  long GetSize() { return itr.GetSize(); }
  const DBVector* GetVP() const { return itr.GetVP(); }

 private:
  DBLObj* current = nullptr;  // the core writes each delivered object here
  DBIterator itr;
};
