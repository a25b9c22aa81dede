// The tree nodes' memory: slots handed out against the slots known in use (random takes and frees,
// each slot filled with its own pattern so that two live slots that overlap are caught), blocks
// given back once wholly free, and slots taken after frees coming from the lowest block first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "NodePool.h"

using lodestore::BlockPool;

namespace {

constexpr std::size_t kSize = 548;  // a leaf's size: not a divisor of the block
constexpr std::size_t kPerBlock = (BlockPool::kBlock - 64) / 552;

void Fill(void* p, std::uint32_t tag) {
  auto* w = static_cast<std::uint32_t*>(p);
  for (std::size_t i = 0; i < kSize / 4; ++i) w[i] = tag + static_cast<std::uint32_t>(i);
}
bool Holds(const void* p, std::uint32_t tag) {
  const auto* w = static_cast<const std::uint32_t*>(p);
  for (std::size_t i = 0; i < kSize / 4; ++i)
    if (w[i] != tag + static_cast<std::uint32_t>(i)) return false;
  return true;
}

TEST(NodePoolTest, AgreesWithTheSlotsInUseUnderRandomTakesAndFrees) {
  BlockPool pool(kSize);
  std::mt19937 rng(7);
  std::map<void*, std::uint32_t> live;  // slot -> its pattern
  std::vector<void*> order;             // the live slots, for a random pick
  std::uint32_t next = 1;
  for (int round = 0; round < 6; ++round) {
    // Grow to several blocks, then shrink to a few slots, in random mixes.
    const std::size_t target = round % 2 ? 50 : 4 * kPerBlock;
    while (order.size() != target) {
      const bool take = order.size() < target ? rng() % 4 != 0 : rng() % 4 == 0;
      if (take) {
        void* p = pool.Get();
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        const auto after = live.upper_bound(p);
        ASSERT_TRUE(after == live.end() || static_cast<char*>(p) + kSize <= after->first);
        ASSERT_TRUE(after == live.begin() || static_cast<char*>(std::prev(after)->first) + kSize <= p);
        Fill(p, next);
        live[p] = next++;
        order.push_back(p);
      } else if (!order.empty()) {
        const std::size_t k = rng() % order.size();
        void* p = order[k];
        ASSERT_TRUE(Holds(p, live[p])) << "a slot in use was written by another";
        live.erase(p);
        order[k] = order.back();
        order.pop_back();
        pool.Put(p);
      }
    }
    for (const auto& [p, tag] : live) ASSERT_TRUE(Holds(p, tag));
  }
  for (void* p : order) pool.Put(p);
  // The current block and the few kept fresh remain; the others went back.
  EXPECT_LE(pool.Mapped(), BlockPool::kKeepFresh + 1);
}

TEST(NodePoolTest, GivesBlocksBackAndRefillsTheLowestFirst) {
  BlockPool pool(kSize);
  std::vector<void*> slots;
  for (std::size_t i = 0; i < 8 * kPerBlock; ++i) slots.push_back(pool.Get());
  EXPECT_EQ(pool.Mapped(), 8u);
  // Every other slot freed: no block is wholly free, all keep their memory.
  std::vector<void*> kept;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i % 2) pool.Put(slots[i]);
    else kept.push_back(slots[i]);
  }
  EXPECT_EQ(pool.Mapped(), 8u);
  // New slots fill the freed ones block by block: the current block's, then the lowest in memory.
  std::vector<void*> again;
  for (std::size_t i = 0; i < 2 * (kPerBlock / 2); ++i) again.push_back(pool.Get());
  auto blockOf = [](void* p) { return reinterpret_cast<std::uintptr_t>(p) / BlockPool::kBlock; };
  const std::uintptr_t current = blockOf(slots.back());
  std::vector<std::uintptr_t> others;
  for (void* p : slots)
    if (blockOf(p) != current) others.push_back(blockOf(p));
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  ASSERT_EQ(others.size(), 7u);
  for (void* p : again) EXPECT_TRUE(blockOf(p) == current || blockOf(p) <= others[1]);
  EXPECT_EQ(pool.Mapped(), 8u);
  // Everything freed: all but the current block and the few kept fresh go back.
  for (void* p : kept) pool.Put(p);
  for (void* p : again) pool.Put(p);
  EXPECT_LE(pool.Mapped(), BlockPool::kKeepFresh + 1);
  // A fresh block hands out its slots in order of memory.
  void* a = pool.Get();
  void* b = pool.Get();
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 552);
}

}  // namespace
