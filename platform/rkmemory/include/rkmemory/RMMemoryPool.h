#pragma once
// The process's allocator: a thin, thread-safe layer over malloc/free, so that memory allocated in one
// module can be freed in another.
#include <cstddef>
#include <new>

#define RM_API __attribute__((visibility("default")))

class RM_API RMMemoryPool {
 public:
  // `size` bytes aligned for any fundamental type (size 0 gives a unique block, counted as one byte),
  // or null when memory is exhausted (or the test limit would be passed).
  static void* New(std::size_t size) noexcept;
  // Frees a block of New; null is ignored.
  static void Delete(void* p) noexcept;

  // Bytes of the blocks alive now.
  static std::size_t BytesInUse() noexcept;
  // Tests: New fails while the bytes in use would pass `limit`; NoLimit lifts it.
  static constexpr std::size_t NoLimit = static_cast<std::size_t>(-1);
  static void SetByteLimit(std::size_t limit) noexcept;
  static std::size_t GetByteLimit() noexcept;
};

// The allocation routine of a global operator new over the pool, with the standard's contract:
// size 0 gives a unique non-null pointer; on exhaustion the current new-handler is called and the
// allocation retried for as long as a handler is installed; without one std::bad_alloc is thrown.
RM_API void* RMOperatorNew(std::size_t size);
// The nothrow form: the same, null in place of the exception.
RM_API void* RMOperatorNewNothrow(std::size_t size) noexcept;
// Frees a block of RMOperatorNew; null is ignored.
RM_API void RMOperatorDelete(void* p) noexcept;
