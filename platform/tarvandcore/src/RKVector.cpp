/*
 * Keeps an array of untyped pointers in one block from the C allocator, bounded by begin, end and
 * capacity pointers. Appending and inserting grow it through reserve, which may move the block and
 * invalidate earlier positions, so insert returns the new one. Only the pointers are copied or
 * freed with the block, not what they point to.
 */
#include "tarvandcore/RKVector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

RKVoidPtrVector::RKVoidPtrVector(const RKVoidPtrVector& other) {
  reserve(other.size());
  if (!other.empty()) std::memcpy(begin_, other.begin_, other.size() * sizeof(void*));
  end_ = begin_ + other.size();
}

RKVoidPtrVector::RKVoidPtrVector(RKVoidPtrVector&& other) noexcept { swap(other); }

RKVoidPtrVector& RKVoidPtrVector::operator=(const RKVoidPtrVector& other) {
  if (this != &other) {
    RKVoidPtrVector copy(other);
    swap(copy);
  }
  return *this;
}

RKVoidPtrVector& RKVoidPtrVector::operator=(RKVoidPtrVector&& other) noexcept {
  if (this != &other) {
    RKVoidPtrVector moved(std::move(other));
    swap(moved);
  }
  return *this;
}

RKVoidPtrVector::~RKVoidPtrVector() { std::free(begin_); }

void RKVoidPtrVector::swap(RKVoidPtrVector& other) noexcept {
  std::swap(begin_, other.begin_);
  std::swap(end_, other.end_);
  std::swap(max_, other.max_);
}

void RKVoidPtrVector::reserve(std::size_t n) {
  if (n <= capacity()) return;
  const std::size_t used = size();
  // If realloc fails, the old block survives and the members still describe it when bad_alloc is
  // thrown.
  void* storage = std::realloc(begin_, n * sizeof(void*));
  if (!storage) throw std::bad_alloc();
  begin_ = static_cast<void**>(storage);
  end_ = begin_ + used;
  max_ = begin_ + n;
}

void RKVoidPtrVector::push_back(void* p) {
  if (end_ == max_) reserve(std::max<std::size_t>(8, capacity() * 2));
  *end_++ = p;
}

void** RKVoidPtrVector::insert(void** pos, std::size_t n, void* p) {
  const std::size_t at = static_cast<std::size_t>(pos - begin_);
  // Takes the larger of the exact need and double the capacity: 8 full slots plus 3 grow to 16,
  // plus 20 to 28.
  if (size() + n > capacity()) reserve(std::max(size() + n, capacity() * 2));
  pos = begin_ + at;
  std::memmove(pos + n, pos, static_cast<std::size_t>(end_ - pos) * sizeof(void*));
  std::fill(pos, pos + n, p);
  end_ += n;
  return pos;
}

// The source range must lie outside this vector, since growing may free the old block and the
// shift overwrites slots.
void** RKVoidPtrVector::insert(void** pos, void* const* first, void* const* last) {
  const std::size_t at = static_cast<std::size_t>(pos - begin_);
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (size() + n > capacity()) reserve(std::max(size() + n, capacity() * 2));
  pos = begin_ + at;
  std::memmove(pos + n, pos, static_cast<std::size_t>(end_ - pos) * sizeof(void*));
  if (n) std::memcpy(pos, first, n * sizeof(void*));
  end_ += n;
  return pos;
}

void** RKVoidPtrVector::erase(void** first, void** last) {
  if (first == last) return first;
  // The tail may overlap the gap it fills, hence memmove.
  std::memmove(first, last, static_cast<std::size_t>(end_ - last) * sizeof(void*));
  end_ -= last - first;
  return first;
}
