// The reverse store of links without inverse index, and the hash table of object references it is
// made of.
#include <bit>

#include "Internal.h"

namespace lodestore {

namespace {
constexpr std::size_t kSmallest = 4;  // slots of a table's first block
}  // namespace

std::uint32_t* RefTable::Find(std::uint32_t key) {
  if (itsCount == 0) return nullptr;
  const std::size_t mask = itsSlots.size() - 1;
  for (std::size_t i = Home(key);; i = (i + 1) & mask) {
    Slot& s = itsSlots[i];
    if (s.key == key) return &s.value;
    if (!s.key) return nullptr;
  }
}

std::pair<std::uint32_t*, bool> RefTable::Insert(std::uint32_t key, std::uint32_t value) {
  if ((itsCount + 1) * 4 > itsSlots.size() * 3) Rehash(itsSlots.empty() ? kSmallest : itsSlots.size() * 2);
  const std::size_t mask = itsSlots.size() - 1;
  for (std::size_t i = Home(key);; i = (i + 1) & mask) {
    Slot& s = itsSlots[i];
    if (s.key == key) return {&s.value, false};
    if (!s.key) {
      s = Slot{key, value};
      ++itsCount;
      return {&s.value, true};
    }
  }
}

bool RefTable::Erase(std::uint32_t key) {
  if (itsCount == 0) return false;
  const std::size_t mask = itsSlots.size() - 1;
  std::size_t hole = Home(key);
  for (;; hole = (hole + 1) & mask) {
    if (itsSlots[hole].key == key) break;
    if (!itsSlots[hole].key) return false;
  }
  // Moves back the entries after the hole that may take it (their home is not between the hole and
  // them), so that every entry stays reachable from its home without tombstones.
  for (std::size_t i = (hole + 1) & mask; itsSlots[i].key; i = (i + 1) & mask) {
    const std::size_t home = Home(itsSlots[i].key);
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      itsSlots[hole] = itsSlots[i];
      hole = i;
    }
  }
  itsSlots[hole] = Slot{0, 0};
  --itsCount;
  if (itsCount == 0) {
    std::vector<Slot>().swap(itsSlots);
    itsShift = 64;
  } else if (itsSlots.size() > kSmallest && itsCount * 8 <= itsSlots.size()) {
    Rehash(itsSlots.size() / 2);
  }
  return true;
}

void RefTable::Rehash(std::size_t capacity) {
  std::vector<Slot> old(capacity, Slot{0, 0});
  old.swap(itsSlots);
  itsShift = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  const std::size_t mask = capacity - 1;
  for (const Slot& s : old) {
    if (!s.key) continue;
    std::size_t i = Home(s.key);
    while (itsSlots[i].key) i = (i + 1) & mask;
    itsSlots[i] = s;
  }
}

void LinkSources::Add(std::uint32_t& cell, std::uint32_t target, std::uint32_t source) {
  if (!cell) {
    cell = source;
    return;
  }
  if (cell == source) return;
  if (cell != kMany) {
    // A second object: the target gets a set.
    std::uint32_t place;
    if (itsUnused.empty()) {
      place = static_cast<std::uint32_t>(itsSets.size());
      itsSets.emplace_back();
    } else {
      place = itsUnused.back();
      itsUnused.pop_back();
    }
    itsSets[place].Insert(cell, 0);
    cell = kMany;
    itsMany.Insert(target, place);
  }
  itsSets[*itsMany.Find(target)].Insert(source, 0);
}

void LinkSources::Remove(std::uint32_t& cell, std::uint32_t target, std::uint32_t source) {
  if (cell != kMany) {
    if (cell == source) cell = 0;
    return;
  }
  const std::uint32_t place = *itsMany.Find(target);
  RefTable& set = itsSets[place];
  if (!set.Erase(source) || set.Size() > 1) return;
  // One object left: back in the cell.
  std::uint32_t last = 0;
  set.ForEach([&](std::uint32_t s, std::uint32_t) { last = s; });
  set.Erase(last);
  cell = last;
  itsMany.Erase(target);
  itsUnused.push_back(place);
}

}  // namespace lodestore
