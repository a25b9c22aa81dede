#pragma once
// Named working sets of a transaction: sets of object pointers that rules keep for the rest of the
// transaction (objects already handled, objects to handle at a later phase). A set is a temporary
// of the transaction, found by its name by any rule or plug-in working on that same transaction,
// and deleted by the transaction when it ends. It holds plain pointers: it takes no reference and
// deletes no object. A set belongs to the thread that runs its transaction; it has no lock.
#include <functional>
#include <new>
#include <set>
#include <vector>

#include "lodestore/DBCore.h"
#include "rules/BRError.h"
#include "tarvandcore/RKString.h"

template <class T>
class BRTrnTrigger {
 public:
  // Ordered by the objects' addresses: stable within one run, meaning nothing else.
  static bool Compare(const T* a, const T* b) { return std::less<const T*>()(a, b); }

  // The elements in Compare order, each once. A balanced tree: an insertion or a removal costs
  // O(log n) whatever the size, and a position stays valid while other elements come and go. It
  // keeps the set's cursor: every removal of the cursor's element moves it on to the next one, and
  // emptying the set leaves it at the end.
  class Elements {
    struct Less {
      bool operator()(const T* a, const T* b) const { return Compare(a, b); }
    };
    using Tree = std::set<T*, Less>;

   public:
    using iterator = typename Tree::const_iterator;

    Elements() = default;
    Elements(const Elements&) = delete;
    Elements& operator=(const Elements&) = delete;

    // First position whose element is not less than `obj`; `found` tells whether it is `obj`.
    iterator lower_bound(T* obj, bool& found) const {
      const iterator pos = tree_.lower_bound(obj);
      found = pos != tree_.end() && !Compare(obj, *pos);
      return pos;
    }
    // Adds `obj`; false (nothing added) when it is there already.
    bool insert(T* obj) { return tree_.insert(obj).second; }
    // Takes `obj` out; false when it is not there.
    bool erase(T* obj) {
      const iterator pos = tree_.find(obj);
      if (pos == tree_.end()) return false;
      erase(pos);
      return true;
    }
    // Takes out the element at `pos`; the position that follows it.
    iterator erase(iterator pos) {
      const bool onCursor = cursor_ == pos;
      const iterator next = tree_.erase(pos);
      if (onCursor) cursor_ = next;
      return next;
    }
    void clear() {
      tree_.clear();
      cursor_ = tree_.end();
    }

    iterator begin() const { return tree_.begin(); }
    iterator end() const { return tree_.end(); }
    std::size_t size() const { return tree_.size(); }
    bool empty() const { return tree_.empty(); }

    // The set's cursor (BRTrnTrigger::itr).
    iterator& cursor() { return cursor_; }

   private:
    Tree tree_;
    iterator cursor_ = tree_.end();
  };

  BRTrnTrigger(const BRTrnTrigger&) = delete;
  BRTrnTrigger& operator=(const BRTrnTrigger&) = delete;

  // Whether `trn` has ended (committed or rolled back): it holds no set any more and would never
  // release one registered now.
  static bool HasEnded(const DBTransactionI* trn) {
    const DBTransactionI::State state = trn->GetState();
    return state == DBTransactionI::SECOND_PHASE_OK || state == DBTransactionI::ROLLEDBACK;
  }

  // The set registered on `trn` under `name`; when there is none, a new empty one when `create`
  // holds, else null. Null also when the set cannot be allocated and on a transaction that has
  // ended. A flag of that name is not a set, and a flag set after the set does not hide it.
  static BRTrnTrigger* FindTmp(DBTransactionI* trn, const char16_t* name, bool create) {
    if (!trn || !name) return nullptr;
    auto* concrete = static_cast<DBTransaction*>(trn);
    const RKString key(name);
    if (void* data = BRFlag::FindBelowFlags(concrete, key)) return static_cast<BRTrnTrigger*>(data);
    if (!create || HasEnded(trn)) return nullptr;
    auto* set = new (std::nothrow) BRTrnTrigger;
    if (set) BRFlag::AddBelowFlags(concrete, key, &Delete, set);
    return set;
  }
  // The release function the transaction calls when it ends.
  static void Delete(void* set) { delete static_cast<BRTrnTrigger*>(set); }

  // Whether the object is in the set `name` of `trn` (false when there is no such set).
  static bool Contains(DBTransactionI* trn, const char16_t* name, T* obj) {
    BRTrnTrigger* set = FindTmp(trn, name, false);
    return set && set->Has(obj);
  }
  // Adds the object, making the set when needed. True when the object was added (false when it was
  // there already or the set cannot be made).
  static bool Insert(DBTransactionI* trn, const char16_t* name, T* obj) {
    BRTrnTrigger* set = FindTmp(trn, name, true);
    return set && set->v.insert(obj);
  }
  // Takes the object out, making an empty set when there is none. True when the object was there.
  // A cursor on the object moves on to the next element.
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
  std::vector<T*> Snapshot() const { return std::vector<T*>(v.begin(), v.end()); }

  Elements v;
  // A cursor for the rules that keep one; at the end (on no element) when the set is made. It lives
  // in `v`, which moves it on when its element is removed by any path.
  typename Elements::iterator& itr = v.cursor();

 private:
  // Sets are made by FindTmp only, which registers them on a transaction that has not ended.
  BRTrnTrigger() = default;
  ~BRTrnTrigger() = default;
};
