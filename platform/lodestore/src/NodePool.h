// Memory for the nodes of the index trees: slots of one size, carved from blocks of their own.
//
// A set of a million entries has tens of thousands of nodes, reached in no particular order: from
// the general heap, after a long life of other allocations, they would lie scattered over many more
// pages, and a search or a walk would pay for it in TLB and cache misses. Each block keeps its own
// freed slots; slots come from one block until it is used up, and then from the free slots of the
// block lowest in memory, so that nodes made together lie together. A block whose slots are all
// free is fresh again: a few are kept, the others go back to the system (a database that closes
// gives its memory back, and the next one's nodes lie in order rather than in the freed slots of
// the last). Any thread may free a node (the last version that holds it may end anywhere).
// Blocks are one huge page each, asked for as such: the nodes of a set of a million entries span
// more memory than the TLB reaches in small pages, and a seek would otherwise pay a page walk for
// its leaf on top of the leaf's own fetch.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace lodestore {

class BlockPool {
 public:
  static constexpr std::size_t kBlock = std::size_t(1) << 21;  // mapped at a multiple of its size
  static constexpr std::size_t kKeepFresh = 2;                  // wholly free blocks kept for reuse

  explicit BlockPool(std::size_t size) : itsSlot((size + 7) & ~std::size_t(7)) {}
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool() {
    for (Block* b : itsFresh) Unmap(b);
    if (itsCurrent && itsCurrent->live == 0) Unmap(itsCurrent);
    // Blocks with slots in use stay: their nodes may outlive the pool (they are freed at exit).
  }

  void* Get() {
    std::lock_guard<std::mutex> lock(itsMutex);
    Block* b = itsCurrent;
    if (!b || (!b->free && static_cast<std::size_t>(b->End() - b->next) < itsSlot)) b = itsCurrent = Next();
    void* p;
    if (b->free) {
      p = b->free;
      b->free = *static_cast<void**>(p);
    } else {
      p = b->next;
      b->next += itsSlot;
    }
    ++b->live;
    return p;
  }

  void Put(void* p) {
    std::lock_guard<std::mutex> lock(itsMutex);
    Block* b = BlockOf(p);
    *static_cast<void**>(p) = b->free;
    b->free = p;
    --b->live;
    if (b == itsCurrent) {
      if (b->live == 0) Reset(b);  // its slots go out in order of memory again
      return;
    }
    if (b->live == 0) {
      if (b->partial) itsPartial.erase(b);
      b->partial = false;
      Refresh(b);
    } else if (!b->partial) {
      // Called from operator delete: out of memory, the block's free slots wait until it is empty.
      try {
        itsPartial.insert(b);
        b->partial = true;
      } catch (const std::bad_alloc&) {
      }
    }
  }

  // Blocks mapped now (for tests).
  std::size_t Mapped() const {
    std::lock_guard<std::mutex> lock(itsMutex);
    return itsMapped;
  }

 private:
  struct alignas(64) Block {
    void* free = nullptr;  // freed slots, linked through their first word
    char* next = nullptr;  // the first slot never used
    std::uint32_t live = 0;
    bool partial = false;  // in itsPartial
    char* End() { return reinterpret_cast<char*>(this) + kBlock; }
    char* First() { return reinterpret_cast<char*>(this + 1); }
  };
  static Block* BlockOf(void* p) {
    return reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(p) & ~(kBlock - 1));
  }

  // The block to take slots from once the current one is used up.
  Block* Next() {
    if (!itsPartial.empty()) {
      Block* b = *itsPartial.begin();
      itsPartial.erase(itsPartial.begin());
      b->partial = false;
      return b;
    }
    if (!itsFresh.empty()) {
      Block* b = itsFresh.back();
      itsFresh.pop_back();
      return b;
    }
    return Map();
  }

  // A wholly free block (not the current one): kept fresh, or given back.
  void Refresh(Block* b) {
    if (itsFresh.size() >= kKeepFresh) {
      Unmap(b);
      return;
    }
    Reset(b);
    itsFresh.push_back(b);
  }
  static void Reset(Block* b) {
    b->free = nullptr;
    b->next = b->First();
  }

  Block* Map() {
    // Twice the size, trimmed to an aligned block: a slot's block is its address rounded down.
    void* raw = mmap(nullptr, 2 * kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kBlock - 1) & ~(kBlock - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (aligned + kBlock < start + 2 * kBlock)
      munmap(reinterpret_cast<void*>(aligned + kBlock), start + 2 * kBlock - aligned - kBlock);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), kBlock, MADV_HUGEPAGE);
#endif
    auto* b = new (reinterpret_cast<void*>(aligned)) Block();
    b->next = b->First();
    ++itsMapped;
    return b;
  }
  void Unmap(Block* b) {
    munmap(b, kBlock);
    --itsMapped;
  }

  const std::size_t itsSlot;
  mutable std::mutex itsMutex;
  Block* itsCurrent = nullptr;
  std::set<Block*> itsPartial;  // other blocks with free slots, lowest in memory first
  std::vector<Block*> itsFresh;
  std::size_t itsMapped = 0;
};

// The pool of the nodes of one size. Under the address sanitizer nodes come from the heap, so that
// it sees every use after free.
template <std::size_t Size>
struct NodePool {
  static void* Get() {
#if defined(__SANITIZE_ADDRESS__)
    return ::operator new(Size);
#else
    return Instance().Get();
#endif
  }
  static void Put(void* p) {
#if defined(__SANITIZE_ADDRESS__)
    ::operator delete(p);
#else
    Instance().Put(p);
#endif
  }

 private:
  static BlockPool& Instance() {
    static BlockPool* pool = new BlockPool(Size);  // never destroyed: nodes may be freed during exit
    return *pool;
  }
};

}  // namespace lodestore
