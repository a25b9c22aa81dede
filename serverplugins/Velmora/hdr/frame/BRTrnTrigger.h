#pragma once
// Named sets of objects kept on a transaction: a rule remembers there, for the rest of the
// transaction, which objects it has handled or must still handle. Any rule, and any plug-in that
// knows the name, finds the set on the same transaction; the transaction deletes it when it ends.
#include <new>

#include "lodestore/DBCore.h"
#include "tarvandcore/RKString.h"
#include "tarvandcore/RKVector.h"

template <class T>
class BRTrnTrigger {
 public:
  // Objects ordered by address: stable within one run, meaning nothing else.
  static bool Compare(const T* a, const T* b) { return a < b; }
  using Set = RKSortedVector<T*, bool (*)(const T*, const T*)>;

  // An empty set that the transaction owns from now on.
  BRTrnTrigger(DBTransaction* trn, const char16_t* name) : v(&Compare) { trn->AddTmp(RKString(name), &Delete, this); }

  // The set registered on `trn` under `name`; when there is none, a new empty one when `create`
  // holds, else null (null also when the set cannot be allocated, and on a transaction that has
  // ended: it would never release a set registered now).
  static BRTrnTrigger* FindTmp(DBTransaction* trn, const char16_t* name, bool create) {
    if (!trn || !name) return nullptr;
    if (void* found = trn->FindTmp(RKString(name))) return static_cast<BRTrnTrigger*>(found);
    const DBTransactionI::State state = trn->GetState();
    if (!create || state == DBTransactionI::SECOND_PHASE_OK || state == DBTransactionI::ROLLEDBACK) return nullptr;
    return new (std::nothrow) BRTrnTrigger(trn, name);
  }
  // The transaction's release function.
  static void Delete(void* set) { delete static_cast<BRTrnTrigger*>(set); }

  // Whether the object is in the set named `name` on `trn` (false when there is no such set).
  static bool Contains(DBTransaction* trn, const char16_t* name, T* obj) {
    BRTrnTrigger* set = FindTmp(trn, name, false);
    return set && set->v.find(obj) != nullptr;
  }
  // Adds the object to the set, creating the set when needed; nothing when it is there already.
  static void Insert(DBTransaction* trn, const char16_t* name, T* obj) {
    if (BRTrnTrigger* set = FindTmp(trn, name, true)) set->v.insert(obj);
  }
  // Takes the object out of the set, creating an empty set when there is none.
  static void Remove(DBTransaction* trn, const char16_t* name, T* obj) {
    if (BRTrnTrigger* set = FindTmp(trn, name, true)) set->v.erase(obj);
  }

  Set v;
  typename Set::iterator itr = nullptr;  // a walker's cursor into v
};
