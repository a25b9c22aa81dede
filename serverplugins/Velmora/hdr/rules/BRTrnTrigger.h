#pragma once
// Named working sets of a transaction: sets of object pointers that rules keep for the rest of the
// transaction (objects already handled, objects to handle at a later phase). A set is a temporary
// of the transaction, found by its name by any rule or plug-in working on that same transaction,
// and deleted by the transaction when it ends. It holds plain pointers: it takes no reference and
// deletes no object. A set belongs to the thread that runs its transaction; it has no lock.
#include <cstdint>
#include <functional>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "lodestore/DBCore.h"
#include "rules/BRError.h"
#include "tarvandcore/RKString.h"

template <class T>
class BRTrnTrigger {
 public:
  // Ordered by the objects' addresses: stable within one run, meaning nothing else.
  static bool Compare(const T* a, const T* b) { return std::less<const T*>()(a, b); }

  // The elements in Compare order, each once. Until something asks for the order (a walk, a
  // position, the cursor), they are kept unordered in one flat table: a set used for membership
  // alone (orders already handled) costs a probe per insertion or test, whatever its size, and one
  // block to free. The first ordered read moves them into a balanced tree, kept from then on: an
  // insertion or a removal costs O(log n), and a position stays valid while other elements come and
  // go. It keeps the set's cursor: every removal of the cursor's element moves it on to the next
  // one, and emptying the set leaves it at the end.
  class Elements {
    struct Less {
      bool operator()(const T* a, const T* b) const { return Compare(a, b); }
    };
    using Tree = std::set<T*, Less>;

    // Pointers in open addressing with linear probing (half full at most); a removal shifts the
    // entries after it back, so that no tombstone is left.
    class Table {
     public:
      bool contains(const T* p) const {
        if (!p) return hasNull_;
        if (count_ == 0) return false;
        for (std::size_t i = Home(p);; i = Next(i)) {
          if (!slots_[i]) return false;
          if (slots_[i] == p) return true;
        }
      }
      bool insert(T* p) {
        if (!p) return !std::exchange(hasNull_, true);
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        for (std::size_t i = Home(p);; i = Next(i)) {
          if (slots_[i] == p) return false;
          if (!slots_[i]) {
            slots_[i] = p;
            ++count_;
            return true;
          }
        }
      }
      bool erase(const T* p) {
        if (!p) return std::exchange(hasNull_, false);
        if (count_ == 0) return false;
        std::size_t hole = Home(p);
        for (; slots_[hole] != p; hole = Next(hole))
          if (!slots_[hole]) return false;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t j = Next(hole); slots_[j]; j = Next(j))
          // An entry moves back into the hole unless its home lies after the hole on its way to j.
          if (((j - Home(slots_[j])) & mask) >= ((j - hole) & mask)) {
            slots_[hole] = slots_[j];
            hole = j;
          }
        slots_[hole] = nullptr;
        --count_;
        return true;
      }
      std::size_t size() const { return count_ + (hasNull_ ? 1 : 0); }
      template <class F>
      void ForEach(F f) const {
        if (hasNull_) f(nullptr);
        for (T* p : slots_)
          if (p) f(p);
      }
      void clear() {
        std::vector<T*>().swap(slots_);
        count_ = 0;
        hasNull_ = false;
      }

     private:
      std::size_t Home(const T* p) const {
        std::uint64_t x = reinterpret_cast<std::uintptr_t>(p);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<std::size_t>(x) & (slots_.size() - 1);
      }
      std::size_t Next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }
      void Grow() {
        std::vector<T*> old(slots_.empty() ? 16 : slots_.size() * 2);
        old.swap(slots_);
        count_ = 0;
        for (T* p : old)
          if (p) insert(p);
      }
      std::vector<T*> slots_;
      std::size_t count_ = 0;
      bool hasNull_ = false;
    };

   public:
    using iterator = typename Tree::const_iterator;

    Elements() = default;
    Elements(const Elements&) = delete;
    Elements& operator=(const Elements&) = delete;

    // First position whose element is not less than `obj`; `found` tells whether it is `obj`.
    iterator lower_bound(T* obj, bool& found) const {
      const iterator pos = Ordered().lower_bound(obj);
      found = pos != tree_.end() && !Compare(obj, *pos);
      return pos;
    }
    bool contains(T* obj) const { return ordered_ ? tree_.count(obj) != 0 : table_.contains(obj); }
    // Adds `obj`; false (nothing added) when it is there already.
    bool insert(T* obj) { return ordered_ ? tree_.insert(obj).second : table_.insert(obj); }
    // Takes `obj` out; false when it is not there.
    bool erase(T* obj) {
      if (!ordered_) return table_.erase(obj);
      const iterator pos = tree_.find(obj);
      if (pos == tree_.end()) return false;
      erase(pos);
      return true;
    }
    // Takes out the element at `pos` (a position of an ordered read); the position that follows it.
    iterator erase(iterator pos) {
      const bool onCursor = cursor_ == pos;
      const iterator next = tree_.erase(pos);
      if (onCursor) cursor_ = next;
      return next;
    }
    void clear() {
      tree_.clear();
      table_.clear();
      ordered_ = false;
      cursor_ = tree_.end();
    }

    iterator begin() const { return Ordered().begin(); }
    iterator end() const { return Ordered().end(); }
    std::size_t size() const { return ordered_ ? tree_.size() : table_.size(); }
    bool empty() const { return size() == 0; }

    // The set's cursor (BRTrnTrigger::itr): at the end until an ordered read places it.
    iterator& cursor() { return cursor_; }

   private:
    // The tree, made from the table on the first ordered read. The tree's end stays the same
    // position throughout, so a cursor left at the end is still there.
    const Tree& Ordered() const {
      if (!ordered_) {
        table_.ForEach([this](T* p) { tree_.insert(p); });
        table_.clear();
        ordered_ = true;
      }
      return tree_;
    }
    mutable Tree tree_;
    mutable Table table_;
    mutable bool ordered_ = false;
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

  bool Has(T* obj) const { return v.contains(obj); }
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
