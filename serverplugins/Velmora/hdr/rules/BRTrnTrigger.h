#pragma once
// Named working sets of a transaction: sorted sets of object pointers that rules keep for the rest of
// the transaction (objects already handled, objects to handle at a later phase). A set is a
// temporary of the transaction, found by its name by any rule or plug-in working on that same
// transaction, and deleted by the transaction when it ends. It holds plain pointers: it takes no
// reference and deletes no object. A set belongs to the thread that runs its transaction; it has no
// lock.
#include <functional>
#include <new>
#include <vector>

#include "lodestore/DBCore.h"
#include "rules/BRError.h"
#include "tarvandcore/RKString.h"
#include "tarvandcore/RKVector.h"

template <class T>
class BRTrnTrigger {
 public:
  // Ordered by the objects' addresses: stable within one run, meaning nothing else.
  static bool Compare(const T* a, const T* b) { return std::less<const T*>()(a, b); }
  using Vector = RKSortedVector<T*, bool (*)(const T*, const T*)>;

  // An empty set registered on `trn` under `name`; from then on the transaction owns it.
  BRTrnTrigger(DBTransactionI* trn, const char16_t* name) {
    if (trn && name) static_cast<DBTransaction*>(trn)->AddTmp(RKString(name), &Delete, this);
  }
  BRTrnTrigger(const BRTrnTrigger&) = delete;
  BRTrnTrigger& operator=(const BRTrnTrigger&) = delete;

  // The set registered on `trn` under `name`; when there is none, a new one when `create`, else
  // null. Null also when the set cannot be allocated. A flag of that name is not a set.
  static BRTrnTrigger* FindTmp(DBTransactionI* trn, const char16_t* name, bool create) {
    if (!trn || !name) return nullptr;
    void* data = static_cast<DBTransaction*>(trn)->FindTmp(RKString(name));
    auto* set = data == &BRFlag::marker ? nullptr : static_cast<BRTrnTrigger*>(data);
    if (!set && create) set = new (std::nothrow) BRTrnTrigger(trn, name);
    return set;
  }
  // The release function the transaction calls when it ends.
  static void Delete(void* set) { delete static_cast<BRTrnTrigger*>(set); }

  // The three operations of the rules on a named set.
  static bool Contains(DBTransactionI* trn, const char16_t* name, T* obj) {
    BRTrnTrigger* set = FindTmp(trn, name, false);
    return set && set->Has(obj);
  }
  // True when the object was added (false when it was there already or the set cannot be made).
  static bool Insert(DBTransactionI* trn, const char16_t* name, T* obj) {
    BRTrnTrigger* set = FindTmp(trn, name, true);
    return set && set->v.insert(obj);
  }
  // True when the object was there and is removed.
  static bool Remove(DBTransactionI* trn, const char16_t* name, T* obj) {
    BRTrnTrigger* set = FindTmp(trn, name, true);
    return set && set->v.erase(obj);
  }

  bool Has(T* obj) const {
    bool found = false;
    v.lower_bound(obj, found);
    return found;
  }
  // The elements in set order, copied: a walk over the copy stays valid while the rules it calls
  // insert into or remove from the set.
  std::vector<T*> Snapshot() const {
    std::vector<T*> out;
    out.reserve(v.size());
    for (T* obj : v) out.push_back(obj);
    return out;
  }

  Vector v{&Compare};
  typename Vector::iterator itr = nullptr;  // a cursor for the rules that keep one; null at first

 private:
  ~BRTrnTrigger() = default;
};
