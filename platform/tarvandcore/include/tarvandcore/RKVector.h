#pragma once
// Vectors of pointers. They own their storage only, never the objects pointed to.
#include <cstddef>
#include <functional>
#include <utility>

#include "tarvandcore/RKExport.h"

// Untyped vector of pointers: [begin_, end_) used, [end_, max_) reserved.
class RK_API RKVoidPtrVector {
 public:
  RKVoidPtrVector() = default;
  RKVoidPtrVector(const RKVoidPtrVector& other);
  RKVoidPtrVector(RKVoidPtrVector&& other) noexcept;
  RKVoidPtrVector& operator=(const RKVoidPtrVector& other);
  RKVoidPtrVector& operator=(RKVoidPtrVector&& other) noexcept;
  ~RKVoidPtrVector();

  void** begin() const { return begin_; }
  void** end() const { return end_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t capacity() const { return static_cast<std::size_t>(max_ - begin_); }
  bool empty() const { return begin_ == end_; }

  void reserve(std::size_t n);
  void push_back(void* p);
  // Insert `n` copies of `p` before `pos`; returns the position of the first inserted element.
  void** insert(void** pos, std::size_t n, void* p);
  // Insert [first, last) before `pos` (the range may not lie inside this vector).
  void** insert(void** pos, void* const* first, void* const* last);
  // Remove [first, last); returns the position after the removed ones.
  void** erase(void** first, void** last);
  void clear() { end_ = begin_; }
  void swap(RKVoidPtrVector& other) noexcept;

 protected:
  void** begin_ = nullptr;
  void** end_ = nullptr;
  void** max_ = nullptr;
};

template <class P>
class RKPointerVector;

// Vector of T pointers over RKVoidPtrVector.
template <class T>
class RKPointerVector<T*> : private RKVoidPtrVector {
 public:
  using value_type = T*;
  using iterator = T**;
  using const_iterator = T* const*;
  using size_type = std::size_t;

  RKPointerVector() = default;

  iterator begin() const { return reinterpret_cast<iterator>(begin_); }
  iterator end() const { return reinterpret_cast<iterator>(end_); }
  using RKVoidPtrVector::capacity;
  using RKVoidPtrVector::clear;
  using RKVoidPtrVector::empty;
  using RKVoidPtrVector::reserve;
  using RKVoidPtrVector::size;
  T*& operator[](std::size_t i) const { return begin()[i]; }
  T*& front() const { return *begin(); }
  T*& back() const { return end()[-1]; }

  void push_back(T* p) { RKVoidPtrVector::push_back(ToVoid(p)); }
  void pop_back() { --end_; }
  iterator insert(iterator pos, T* p) { return insert(pos, 1, p); }
  iterator insert(iterator pos, std::size_t n, T* p) {
    return reinterpret_cast<iterator>(RKVoidPtrVector::insert(reinterpret_cast<void**>(pos), n, ToVoid(p)));
  }
  iterator insert(iterator pos, const_iterator first, const_iterator last) {
    // Copy first so that a range of this very vector stays valid while the storage moves.
    RKPointerVector copy;
    for (const_iterator it = first; it != last; ++it) copy.push_back(*it);
    return reinterpret_cast<iterator>(RKVoidPtrVector::insert(reinterpret_cast<void**>(pos), copy.begin_, copy.end_));
  }
  iterator erase(iterator pos) { return erase(pos, pos + 1); }
  iterator erase(iterator first, iterator last) {
    return reinterpret_cast<iterator>(
        RKVoidPtrVector::erase(reinterpret_cast<void**>(first), reinterpret_cast<void**>(last)));
  }
  void swap(RKPointerVector& other) noexcept { RKVoidPtrVector::swap(other); }

 private:
  static void* ToVoid(T* p) { return const_cast<void*>(static_cast<const void*>(p)); }
};

template <class P, class Less = std::less<P>>
class RKSortedVector;

// Vector of T pointers kept in the order of `Less` (a function object or a function pointer
// bool(const T*, const T*)); no two elements are equal under it.
template <class T, class Less>
class RKSortedVector<T*, Less> : public RKPointerVector<T*> {
 public:
  using iterator = typename RKPointerVector<T*>::iterator;

  RKSortedVector() = default;
  explicit RKSortedVector(Less less) : less_(std::move(less)) {}

  // First position whose element is not less than `v`; `found` tells whether it is equal to `v`.
  iterator lower_bound(T* v, bool& found) const {
    iterator lo = this->begin();
    std::size_t n = this->size();
    while (n > 0) {
      const std::size_t half = n / 2;
      if (less_(lo[half], v)) {
        lo += half + 1;
        n -= half + 1;
      } else {
        n = half;
      }
    }
    found = lo != this->end() && !less_(v, *lo);
    return lo;
  }
  iterator lower_bound(T* v) const {
    bool found = false;
    return lower_bound(v, found);
  }
  // Adds `v` in order; false (nothing added) when an equal element is there.
  bool insert(T* v) {
    bool found = false;
    iterator pos = lower_bound(v, found);
    if (found) return false;
    RKPointerVector<T*>::insert(pos, v);
    return true;
  }
  // The element equal to `v`, or null.
  T* find(T* v) const {
    bool found = false;
    iterator pos = lower_bound(v, found);
    return found ? *pos : nullptr;
  }
  // Removes the element equal to `v`; false when there is none.
  bool erase(T* v) {
    bool found = false;
    iterator pos = lower_bound(v, found);
    if (!found) return false;
    RKPointerVector<T*>::erase(pos);
    return true;
  }
  iterator erase(iterator pos) { return RKPointerVector<T*>::erase(pos); }
  iterator erase(iterator first, iterator last) { return RKPointerVector<T*>::erase(first, last); }

 private:
  using RKPointerVector<T*>::push_back;  // would break the order
  Less less_{};
};
