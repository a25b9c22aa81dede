#include "rkmemory/RMMemoryPool.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Each block starts with a header holding its size, so that Delete can account for it. The header
// keeps the user part aligned like malloc's own blocks.
struct alignas(alignof(std::max_align_t)) BlockHeader {
  std::size_t size;
};

std::atomic<std::size_t> gBytesInUse{0};
std::atomic<std::size_t> gByteLimit{RMMemoryPool::NoLimit};

// Reserves `size` bytes against the limit; false when it would be passed.
bool Reserve(std::size_t size) {
  std::size_t used = gBytesInUse.load(std::memory_order_relaxed);
  for (;;) {
    const std::size_t limit = gByteLimit.load(std::memory_order_relaxed);
    if (used > limit || size > limit - used) return false;
    if (gBytesInUse.compare_exchange_weak(used, used + size, std::memory_order_relaxed)) return true;
  }
}

}  // namespace

void* RMMemoryPool::New(std::size_t size) noexcept {
  if (size > static_cast<std::size_t>(-1) - sizeof(BlockHeader)) return nullptr;
  // An empty block still counts as one byte: it is a block of its own.
  size = size ? size : 1;
  if (!Reserve(size)) return nullptr;
  void* raw = std::malloc(sizeof(BlockHeader) + size);
  if (!raw) {
    gBytesInUse.fetch_sub(size, std::memory_order_relaxed);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = size;
  return header + 1;
}

void RMMemoryPool::Delete(void* p) noexcept {
  if (!p) return;
  BlockHeader* header = static_cast<BlockHeader*>(p) - 1;
  gBytesInUse.fetch_sub(header->size, std::memory_order_relaxed);
  std::free(header);
}

std::size_t RMMemoryPool::BytesInUse() noexcept { return gBytesInUse.load(std::memory_order_relaxed); }

void RMMemoryPool::SetByteLimit(std::size_t limit) noexcept { gByteLimit.store(limit, std::memory_order_relaxed); }

std::size_t RMMemoryPool::GetByteLimit() noexcept { return gByteLimit.load(std::memory_order_relaxed); }

void* RMOperatorNew(std::size_t size) {
  // Size 0 still takes a block of its own, so that every result is distinct.
  for (;;) {
    if (void* p = RMMemoryPool::New(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* RMOperatorNewNothrow(std::size_t size) noexcept {
  try {
    return RMOperatorNew(size);
  } catch (...) {
    return nullptr;
  }
}

void RMOperatorDelete(void* p) noexcept { RMMemoryPool::Delete(p); }
