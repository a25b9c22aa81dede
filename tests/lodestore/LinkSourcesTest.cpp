// The reverse store of links (its cells and its sets) against a plain set of (target, object) pairs: random additions and
// removals (present and absent pairs, targets going from one object to many and back), over few
// targets with many objects and many targets with one, so that the tables grow, shrink, reuse their
// sets and move entries back over the holes removals leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "Internal.h"

using lodestore::LinkSources;
using lodestore::RefTable;

namespace {

// The targets' cells, as the database keeps them beside its objects.
using Cells = std::map<std::uint32_t, std::uint32_t>;

std::vector<std::uint32_t> SourcesOf(const LinkSources& store, Cells& cells, std::uint32_t target) {
  std::vector<std::uint32_t> out;
  store.ForEach(cells[target], target, [&](std::uint32_t source) { out.push_back(source); });
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint32_t> SourcesOf(const std::set<std::pair<std::uint32_t, std::uint32_t>>& pairs, std::uint32_t target) {
  std::vector<std::uint32_t> out;
  for (auto it = pairs.lower_bound({target, 0}); it != pairs.end() && it->first == target; ++it) out.push_back(it->second);
  return out;
}

TEST(LinkSourcesTest, RandomWorkMatchesAPlainSetOfPairs) {
  struct Shape {
    const char* name;
    std::uint32_t targets;  // distinct targets drawn from
    std::uint32_t sources;  // distinct objects drawn from
    int steps;
  };
  // References as the database makes them: slab number (from 1) above 12 bits of place; the last
  // shape also uses the top of the range.
  for (const Shape& shape : {Shape{"few targets, many objects", 3, 3000, 40000},
                             Shape{"many targets, one object each", 20000, 20000, 60000},
                             Shape{"mixed", 400, 50, 60000}}) {
    SCOPED_TRACE(shape.name);
    std::mt19937 rng(20261215);
    auto ref = [&](std::uint32_t range, std::uint32_t salt) {
      const std::uint32_t k = static_cast<std::uint32_t>(rng() % range);
      return salt ? 0xFFFFFFFFu - k * 7 : (1u << 12) + k * 4099u;
    };
    LinkSources store;
    Cells cells;
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::set<std::uint32_t> seen;  // targets ever named
    for (int step = 0; step < shape.steps; ++step) {
      // Adds win at first, removals later: the store fills, then empties again.
      const bool filling = step < shape.steps / 2;
      const std::uint32_t salt = shape.targets == 400 ? rng() % 2 : 0;
      const std::uint32_t target = ref(shape.targets, salt), source = ref(shape.sources, salt);
      if (rng() % 10 < (filling ? 7u : 2u)) {
        store.Add(cells[target], target, source);
        pairs.insert({target, source});
        seen.insert(target);
      } else if (!pairs.empty() && rng() % 3) {
        // A present pair (the interesting removal), else an absent one.
        auto it = pairs.lower_bound({target, source});
        if (it == pairs.end()) it = pairs.begin();
        store.Remove(cells[it->first], it->first, it->second);
        pairs.erase(it);
      } else {
        store.Remove(cells[target], target, source);
        pairs.erase({target, source});
      }
      if (step % 4999 == 0 || step == shape.steps - 1) {
        std::map<std::uint32_t, int> named;
        for (const auto& p : pairs) ++named[p.first];
        std::size_t shared = 0;
        for (const auto& [t, n] : named) shared += n > 1;
        ASSERT_EQ(store.Shared(), shared) << step;
        for (std::uint32_t t : seen) ASSERT_EQ(SourcesOf(store, cells, t), SourcesOf(pairs, t)) << step << " target " << t;
      }
    }
    while (!pairs.empty()) {
      store.Remove(cells[pairs.begin()->first], pairs.begin()->first, pairs.begin()->second);
      pairs.erase(pairs.begin());
    }
    EXPECT_EQ(store.Shared(), 0u);
    for (std::uint32_t t : seen) {
      EXPECT_EQ(cells[t], 0u);
      EXPECT_TRUE(SourcesOf(store, cells, t).empty());
    }
  }
}

TEST(LinkSourcesTest, TableGivesMemoryBackAsEntriesGo) {
  RefTable table;
  for (std::uint32_t k = 1; k <= 100000; ++k) ASSERT_TRUE(table.Insert(k << 12, k).second);
  const std::size_t full = table.Bytes();
  EXPECT_LE(full, 100000u * 8 * 8 / 3);  // at least three eighths full
  for (std::uint32_t k = 1; k <= 99990; ++k) ASSERT_TRUE(table.Erase(k << 12));
  EXPECT_LE(table.Bytes(), 10u * 8 * 8);
  for (std::uint32_t k = 99991; k <= 100000; ++k) ASSERT_EQ(*table.Find(k << 12), k);
  EXPECT_FALSE(table.Erase(5u << 12));
}

}  // namespace
