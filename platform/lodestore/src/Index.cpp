// Indexes: key order, the ordered storage of entries, DBIndex and the iterators.
#include <algorithm>
#include <array>

#include "TrnState.h"

namespace lodestore {

namespace {

// Primary ranks of the ASCII characters under the collation that ignores case and accents (0 for
// characters the collation ignores), read from the library's sort keys so that the prefixes order
// exactly like RKString::Compare.
struct AsciiRanks {
  std::array<std::uint8_t, 128> rank{};
  AsciiRanks() {
    const int mask = RKString::COLL_IGNORE_CASE | RKString::COLL_IGNORE_ACCENT;
    std::vector<std::pair<std::string, char16_t>> keys;
    const std::string empty = RKString(u"").CollationKey(mask);
    for (char16_t c = 0; c < 128; ++c) {
      std::string k = RKString(&c, 1).CollationKey(mask);
      if (k != empty) keys.emplace_back(k, c);
    }
    std::sort(keys.begin(), keys.end());
    std::uint8_t next = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i == 0 || keys[i].first != keys[i - 1].first) ++next;
      rank[keys[i].second] = next;
    }
  }
};
const AsciiRanks& Ranks() {
  static const AsciiRanks ranks;
  return ranks;
}

// The prefix tag lives in the two top bits: 0 = no prefix (compare the objects), 1 = a prefix that
// orders but does not decide equality, 2 = a prefix that is the whole first key part.
constexpr std::uint64_t kTagShift = 62;
constexpr std::uint64_t kPartial = 1ULL << kTagShift;
constexpr std::uint64_t kComplete = 2ULL << kTagShift;
constexpr std::uint64_t kValueMask = (1ULL << kTagShift) - 1;

const void* RawSlot(const DBLObj* obj, const MTMember* m) {
  if (m->slotOffset >= 0) return obj->Slots() + m->slotOffset;
  if (m->slotOffset == -2) return &obj->itsId;
  if (m->slotOffset == -3) return obj->GetClassP()->GetNoP();
  return nullptr;
}

}  // namespace

IndexRuntime::IndexRuntime(MTIndex* index) : index(index) {}

void IndexRuntime::Prepare() {
  parts.clear();
  if (index->IsComputed()) kind = COMPUTED;
  else if (index->IsExtent()) kind = EXTENT;
  else if (index->GetLinkMemberP()) kind = INVERSE;
  else kind = RELATION;
  unique = index->IsUnique();
  elementClass = index->GetElementClassP();
  if (MTCollection* c = index->GetCollectionP()) {
    for (MTCollectionMember* cm : c->GetAllParts()) {
      MTMember* m = cm->GetMemberP();
      if (!m) continue;
      KeyPart p{m, m->GetValueKind(), 0, cm->IsAscending(), !m->IsStored() && m->slotOffset > -2};
      if (p.kind == DBValue::STRINGI && m->GetTypeP()) p.mask = m->GetTypeP()->GetCollationMask();
      parts.push_back(p);
    }
  }
  linkPart = -1;
  if (kind == INVERSE && parts.size() <= static_cast<std::size_t>(kMaxKeyParts))
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (parts[i].member == index->GetLinkMemberP()) {
        linkPart = static_cast<int>(i);
        break;
      }
}

int IndexRuntime::OwnerKeys(const void* const* given, int count, const void** out) const {
  const int n = static_cast<int>(parts.size());
  if (linkPart < 0 || count >= n) {
    for (int i = 0; i < count && i < kMaxKeyParts; ++i) out[i] = given[i];
    return std::min(count, kMaxKeyParts);
  }
  // The values go to the other parts in order; the link part is left out of the comparison.
  int part = 0;
  for (int i = 0; i < count; ++i, ++part) {
    if (part == linkPart) out[part++] = nullptr;
    out[part] = given[i];
  }
  if (part == linkPart) out[part++] = nullptr;
  return part;
}

bool IndexRuntime::HasKeyMember(const MTMember* m) const {
  for (const KeyPart& p : parts)
    if (p.member == m) return true;
  return false;
}

bool IndexRuntime::HasComputedPart() const {
  for (const KeyPart& p : parts)
    if (p.computed) return true;
  return false;
}

namespace {
// Evaluates a computed key part of `obj` into `out` (in the database's root transaction).
void EvaluatePart(const KeyPart& p, const DBLObj* obj, ValueBox& out) {
  alignas(8) unsigned char buf[32];
  SlotConstruct(p.kind, buf);
  if (auto* cm = dynamic_cast<MTMemberComputed*>(p.member); cm && cm->GetGetter()) {
    DBDatabase* db = obj->GetDatabaseP();
    try {
      cm->GetGetter()(db ? db->GetRootP() : nullptr, const_cast<DBLObj*>(obj), cm, buf);
    } catch (...) {
    }
  }
  out.Set(p.kind, buf);
  SlotDestroy(p.kind, buf);
}

// Value of key part `p` (the i-th computed one when computed) of `obj`: the slot, or the value
// evaluated when the object entered the index.
const void* PartValue(const IndexRuntime& rt, const KeyPart& p, const DBLObj* obj, ValueBox& tmp) {
  if (!p.computed) return RawSlot(obj, p.member);
  if (DBDatabase* db = obj->GetDatabaseP()) {
    IndexStore* store = db->GetStateP()->Store(rt.index);
    auto it = store->computedKeys.find(obj);
    if (it != store->computedKeys.end()) {
      std::size_t ordinal = 0;
      for (const KeyPart& q : rt.parts) {
        if (&q == &p) break;
        if (q.computed) ++ordinal;
      }
      if (ordinal < it->second.size()) return it->second[ordinal].Ptr();
    }
  }
  EvaluatePart(p, obj, tmp);
  return tmp.Ptr();
}
}  // namespace

std::uint64_t IndexRuntime::Prefix(const DBLObj* obj) const {
  return parts.empty() ? 0 : ValuePrefix(RawSlot(obj, parts[0].member));
}

std::uint64_t IndexRuntime::ValuePrefix(const void* v) const {
  if (!v || parts.empty() || parts[0].computed || !parts[0].ascending) return 0;
  const KeyPart& p = parts[0];
  auto biased = [](std::int64_t x) { return (static_cast<std::uint64_t>(x) ^ (1ULL << 63)) >> 2; };
  switch (p.kind) {
    case DBValue::BOOL: return kComplete | *static_cast<const unsigned char*>(v);
    case DBValue::INT:
    case DBValue::LONG:
    case DBValue::DBDURATION:
      return kComplete | (static_cast<std::uint64_t>(static_cast<std::int64_t>(*static_cast<const std::int32_t*>(v)) +
                                                     (1LL << 31)));
    case DBValue::UINT:
    case DBValue::ULONG: return kComplete | *static_cast<const std::uint32_t*>(v);
    case DBValue::DBDATETIME: return kPartial | biased(static_cast<const RKDateTime*>(v)->GetTime());
    case DBValue::OBJECTP: {
      const DBLObj* o = *static_cast<DBLObj* const*>(v);
      return kComplete | (o ? o->GetObjectID() : 0u);
    }
    case DBValue::STRINGI: {
      const RKString& s = *static_cast<const RKString*>(v);
      if (p.mask == (RKString::COLL_IGNORE_CASE | RKString::COLL_IGNORE_ACCENT)) {
        // Up to 8 significant characters, 7 bits each (ranks < 128), in 56 bits.
        const AsciiRanks& r = Ranks();
        std::uint64_t acc = 0;
        int n = 0;
        bool more = false;
        for (char16_t c : s.view()) {
          if (c >= 128) return 0;
          std::uint8_t rk = r.rank[c];
          if (rk == 0) continue;
          if (n == 8) {
            more = true;
            continue;
          }
          acc = (acc << 7) | rk;
          ++n;
        }
        acc <<= 7 * (8 - n);
        return (more ? kPartial : kComplete) | acc;
      }
      if (p.mask == 0) {
        // Up to 3 code units, 20 bits each is not enough for 16-bit units: 3 x 16 bits + count.
        std::uint64_t acc = 0;
        std::size_t n = std::min<std::size_t>(s.size(), 3);
        for (std::size_t i = 0; i < 3; ++i) acc = (acc << 17) | (i < n ? (static_cast<std::uint64_t>(s[i]) + 1) : 0);
        return (s.size() <= 3 ? kComplete : kPartial) | acc;
      }
      return 0;
    }
    default: return 0;
  }
}

int IndexRuntime::CompareKeys(const DBLObj* a, const DBLObj* b) const {
  for (const KeyPart& p : parts) {
    ValueBox ta, tb;
    int r = SlotCompare(p.kind, p.mask, PartValue(*this, p, a, ta), PartValue(*this, p, b, tb));
    if (r) return p.ascending ? r : -r;
  }
  return 0;
}

int IndexRuntime::Compare(std::uint64_t prefixA, const DBLObj* a, std::uint64_t prefixB, const DBLObj* b) const {
  if (a == b) return 0;
  const std::uint64_t ta = prefixA >> kTagShift, tb = prefixB >> kTagShift;
  int r = 0;
  if (ta && tb) {
    const std::uint64_t va = prefixA & kValueMask, vb = prefixB & kValueMask;
    if (va != vb) return va < vb ? -1 : 1;
    if (ta == 2 && tb == 2) {
      // First part equal: compare the remaining parts.
      for (std::size_t i = 1; i < parts.size() && r == 0; ++i) {
        const KeyPart& p = parts[i];
        ValueBox x, y;
        r = SlotCompare(p.kind, p.mask, PartValue(*this, p, a, x), PartValue(*this, p, b, y));
        if (!p.ascending) r = -r;
      }
    } else {
      r = CompareKeys(a, b);
    }
  } else {
    r = CompareKeys(a, b);
  }
  if (r) return r;
  const std::uint32_t ia = a->GetObjectID(), ib = b->GetObjectID();
  return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

namespace {
// A key part's value as an old view sees it (the current one without a view).
const void* PartValueIn(DBTransaction* view, const IndexRuntime& rt, const KeyPart& p, const DBLObj* obj, ValueBox& tmp) {
  if (view && !p.computed)
    if (const void* v = ReadSlot(view, obj, p.member)) return v;
  return PartValue(rt, p, obj, tmp);
}
}  // namespace

int IndexRuntime::CompareToKey(const DBLObj* obj, const void* const* keys, int count, DBTransaction* view) const {
  for (int i = 0; i < count && i < static_cast<int>(parts.size()); ++i) {
    if (!keys[i]) continue;
    const KeyPart& p = parts[static_cast<std::size_t>(i)];
    ValueBox t;
    int r = SlotCompare(p.kind, p.mask, PartValueIn(view, *this, p, obj, t), keys[i]);
    if (r) return p.ascending ? r : -r;
  }
  return 0;
}

int IndexRuntime::CompareIn(DBTransaction* view, const DBLObj* a, const DBLObj* b) const {
  for (const KeyPart& p : parts) {
    ValueBox ta, tb;
    int r = SlotCompare(p.kind, p.mask, PartValueIn(view, *this, p, a, ta), PartValueIn(view, *this, p, b, tb));
    if (r) return p.ascending ? r : -r;
  }
  const std::uint32_t ia = a->GetObjectID(), ib = b->GetObjectID();
  return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// KeyedSet
//
// Within one chunk the keys are close, so the prefix values of its tagged entries share their top
// bits: the chunk keeps those once (`shared`, `k`) and each entry the next 31 bits (its window).
// Two tagged entries of one chunk order by their windows unless these are equal; a tagged probe
// whose top k bits differ from the chunk's is below or above all of its tagged entries. Entries
// without a tagged prefix, and equal windows, compare through the objects.

namespace {
// The 62 bits of a prefix's value, left-aligned.
inline std::uint64_t Aligned(std::uint64_t prefix) { return (prefix & kValueMask) << 2; }
inline bool Tagged(std::uint64_t prefix) { return (prefix >> kTagShift) != 0; }
// The top k bits (k <= 62).
inline std::uint64_t TopMask(unsigned k) { return k == 0 ? 0 : ~0ULL << (64 - k); }
// Length of the common start of two aligned values.
inline unsigned CommonLength(std::uint64_t a, std::uint64_t b) {
  return a == b ? 62u : std::min(62u, static_cast<unsigned>(__builtin_clzll(a ^ b)));
}
// The stored word of aligned value v in a chunk whose windows start at bit k: bits [k, k+31), low bit set.
inline std::uint32_t Word(std::uint64_t v, unsigned k) { return static_cast<std::uint32_t>((v << k) >> 32) | 1u; }
// The aligned value a word stands for, given the chunk's shared bits (the bits after its window are 0).
inline std::uint64_t Expand(std::uint32_t word, std::uint64_t shared, unsigned k) {
  return (shared & TopMask(k)) | ((static_cast<std::uint64_t>(word & ~1u) << 32) >> k);
}
}  // namespace

struct KeyedSet::Probe {
  IndexEntry e;
  const DBLObj* obj;
  bool tagged;
  int side;            // tagged probe: -1 / 1 when below / above every tagged entry of the chunk
  std::uint32_t word;  // tagged probe with side 0: its word in the chunk
  mutable unsigned misses = 0;  // comparisons that the words could not decide but the prefixes could
};

DBLObj* KeyedSet::Obj(std::uint32_t ref) const { return itsDs->Deref(ref); }

KeyedSet::Probe KeyedSet::MakeProbe(const Chunk& c, const IndexEntry& e) const {
  Probe p{e, nullptr, Tagged(e.Prefix()), 0, 0};
  if (p.tagged && c.k != kNoTagged) {
    const std::uint64_t v = Aligned(e.Prefix());
    if ((v ^ c.shared) & TopMask(c.k)) p.side = v < c.shared ? -1 : 1;
    else p.word = Word(v, c.k);
  }
  return p;
}

inline int KeyedSet::Order(const IndexRuntime& rt, const ChunkEntry& x, const Probe& p) const {
  if (p.tagged && x.Tagged()) {
    if (p.side) return -p.side;
    if (x.word != p.word) return x.word < p.word ? -1 : 1;
  }
  if (x.ref == p.e.ref) return 0;
  const DBLObj* o = Obj(x.ref);
  const std::uint64_t px = x.Tagged() ? rt.Prefix(o) : 0;
  // Equal windows of different prefixes: the window is too short for the chunk's keys.
  if (p.tagged && x.Tagged() && ((px ^ p.e.Prefix()) & kValueMask)) ++p.misses;
  return rt.Compare(px, o, p.e.Prefix(), p.obj);
}

// Decides on the prefixes alone whenever they can (no object read).
inline int KeyedSet::Order(const IndexRuntime& rt, const IndexEntry& a, const IndexEntry& b, const DBLObj* objB) const {
  const std::uint64_t pa = a.Prefix(), pb = b.Prefix();
  if (Tagged(pa) && Tagged(pb)) {
    const std::uint64_t va = pa & kValueMask, vb = pb & kValueMask;
    if (va != vb) return va < vb ? -1 : 1;
  }
  if (a.ref == b.ref) return 0;
  return rt.Compare(pa, Obj(a.ref), pb, objB);
}

void KeyedSet::AppendTo(std::vector<DBLObj*>& out) const {
  out.reserve(out.size() + itsSize);
  for (const Chunk& c : itsChunks)
    for (const ChunkEntry& x : c.entries) out.push_back(Obj(x.ref));
}

void KeyedSet::Lower(Chunk& c, std::uint8_t k) {
  for (ChunkEntry& x : c.entries)
    if (x.Tagged()) x.word = Word(Expand(x.word, c.shared, c.k), k);
  c.k = k;
}

void KeyedSet::Admit(Chunk& c, std::uint64_t v) {
  if (c.k == kNoTagged) {
    c.shared = v;
    c.k = 62;
    return;
  }
  if (const std::uint64_t diff = (v ^ c.shared) & TopMask(c.k))
    Lower(c, static_cast<std::uint8_t>(__builtin_clzll(diff)));
}

void KeyedSet::SyncLast(const IndexRuntime& rt, std::size_t ci) {
  const ChunkEntry& x = itsChunks[ci].entries.back();
  itsLast[ci] = IndexEntry(x.Tagged() ? rt.Prefix(Obj(x.ref)) : 0, x.ref);
}

void KeyedSet::Refill(const IndexRuntime& rt, Chunk& c) {
  auto& v = c.entries;
  std::size_t first = v.size(), last = v.size();
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i].Tagged()) {
      if (first == v.size()) first = i;
      last = i;
    }
  if (first == v.size()) {
    c.k = kNoTagged;
    return;
  }
  // The prefixes being monotone, the entries between the first and the last tagged one share the
  // bits these two share: the windows only move when that length does.
  const std::uint64_t vFirst = Aligned(rt.Prefix(Obj(v[first].ref))), vLast = Aligned(rt.Prefix(Obj(v[last].ref)));
  const auto k = static_cast<std::uint8_t>(CommonLength(vFirst, vLast));
  if (k != c.k) {
    c.shared = vFirst;
    c.k = k;
    for (std::size_t i = first; i <= last; ++i)
      if (v[i].Tagged())
        v[i].word = Word(i == first ? vFirst : (i == last ? vLast : Aligned(rt.Prefix(Obj(v[i].ref)))), k);
  }
}

std::pair<std::size_t, std::size_t> KeyedSet::LowerBound(const IndexRuntime& rt, const IndexEntry& e,
                                                         const DBLObj* obj) const {
  // Chunk: the first whose last entry is not below e.
  std::size_t lo = 0, hi = itsChunks.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (Order(rt, itsLast[mid], e, obj) < 0) lo = mid + 1;
    else hi = mid;
  }
  if (lo == itsChunks.size()) return {lo, 0};
  const Chunk& c = itsChunks[lo];
  const ChunkEntry* x = c.entries.data();
  std::size_t l = 0, h = c.entries.size();
  // Fetch the whole chunk at once: the binary search below then waits for one miss, not one per probe.
  for (std::size_t i = 0; i < h; i += 8) __builtin_prefetch(x + i);
  Probe p = MakeProbe(c, e);
  p.obj = obj;
  while (l < h) {
    std::size_t mid = (l + h) / 2;
    if (Order(rt, x[mid], p) < 0) l = mid + 1;
    else h = mid;
  }
  if (p.misses) c.misses = static_cast<std::uint8_t>(std::min(255u, c.misses + p.misses));
  return {lo, l};
}

bool KeyedSet::SameKey(const IndexRuntime& rt, std::size_t ci, const ChunkEntry& x, const IndexEntry& e,
                       const DBLObj* obj) const {
  if (x.Tagged() && Tagged(e.Prefix())) {
    // Different prefixes are different keys.
    const Probe p = MakeProbe(itsChunks[ci], e);
    if (p.side || p.word != x.word) return false;
  }
  return rt.CompareKeys(Obj(x.ref), obj) == 0;
}

namespace {
// Chunks hold their entries with room for up to kStep more, so that an index takes about its
// entries' size: growing by steps copies a chunk once per kStep insertions, which costs less than
// the insertions' own moves.
constexpr std::size_t kStep = 16;
std::size_t StepRoom(std::size_t n, std::size_t most) { return std::min(most, (n + kStep - 1) / kStep * kStep); }
}  // namespace

void KeyedSet::Room(std::vector<ChunkEntry>& v, std::size_t n) {
  if (v.capacity() < n) v.reserve(StepRoom(n, kMaxChunk + 1));
}

void KeyedSet::Fit(std::vector<ChunkEntry>& v) {
  const std::size_t room = StepRoom(v.size() + 1, kMaxChunk + 1);
  if (v.capacity() <= room + kStep) return;
  std::vector<ChunkEntry> fitted;
  fitted.reserve(room);
  fitted.assign(v.begin(), v.end());
  v.swap(fitted);
}

bool KeyedSet::Insert(const IndexRuntime& rt, DBLObj* obj) {
  const IndexEntry e{rt.Prefix(obj), itsDs->RefOf(obj)};
  const bool tagged = Tagged(e.Prefix());
  if (itsChunks.empty()) {
    // The first chunk grows with the set (most sets of one owner hold a few entries); it never holds
    // more than kMaxChunk / 4 + 1 (see below). The chunks split off it get their whole room at once.
    Chunk& c = itsChunks.emplace_back();
    if (tagged) Admit(c, Aligned(e.Prefix()));
    c.entries.push_back({e.ref, tagged ? Word(Aligned(e.Prefix()), c.k) : 0});
    itsLast.push_back(e);
    itsSize = 1;
    return false;
  }
  auto [ci, pos] = LowerBound(rt, e, obj);
  if (ci == itsChunks.size()) {
    ci = itsChunks.size() - 1;
    pos = itsChunks[ci].entries.size();
  }
  Chunk& c = itsChunks[ci];
  auto& v = c.entries;
  if (pos < v.size() && v[pos].ref == e.ref) return false;  // already there
  // Windows that often fail to decide start too early: the chunk's keys were further apart when
  // they were set (splits keep the windows, moving entries between chunks moves them up). They are
  // read again from the objects; reading only when needed costs far less than at every split.
  if (c.misses >= kRefillAfter) {
    Refill(rt, c);
    c.misses = 0;
  }
  // Equal keys end up next to each other: compare with the neighbours while the chunk is at hand.
  bool equal = false;
  if (rt.unique) {
    if (pos < v.size()) equal = SameKey(rt, ci, v[pos], e, obj);
    else if (ci + 1 < itsChunks.size()) equal = SameKey(rt, ci + 1, itsChunks[ci + 1].entries.front(), e, obj);
    if (!equal && pos > 0) equal = SameKey(rt, ci, v[pos - 1], e, obj);
    else if (!equal && ci > 0) equal = SameKey(rt, ci - 1, itsChunks[ci - 1].entries.back(), e, obj);
  }
  std::uint32_t word = 0;
  if (tagged) {
    Admit(c, Aligned(e.Prefix()));
    word = Word(Aligned(e.Prefix()), c.k);
  }
  Room(v, v.size() + 1);
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(pos), ChunkEntry{e.ref, word});
  ++itsSize;
  if (pos + 1 == v.size()) itsLast[ci] = e;
  // The first chunk is kept small: entries with the smallest key (a new object's empty code, say)
  // come and go there, and each insertion moves the whole chunk.
  const std::size_t limit = ci == 0 ? kMaxChunk / 4 : kMaxChunk;
  if (v.size() > limit && !(ci > 0 && Share(rt, ci))) Split(rt, ci, ci == 0 ? 8 : kMaxChunk / 2);
  return equal;
}

void KeyedSet::Split(const IndexRuntime& rt, std::size_t ci, std::size_t at) {
  Chunk& c = itsChunks[ci];
  // Both halves keep the windows (see Insert for when they are read again).
  Chunk tail;
  Room(tail.entries, c.entries.size() - at + 1);
  tail.entries.assign(c.entries.begin() + static_cast<std::ptrdiff_t>(at), c.entries.end());
  tail.shared = c.shared;
  tail.k = c.k;
  c.entries.resize(at);
  Fit(c.entries);
  const IndexEntry last = itsLast[ci];
  itsChunks.insert(itsChunks.begin() + static_cast<std::ptrdiff_t>(ci) + 1, std::move(tail));
  itsLast.insert(itsLast.begin() + static_cast<std::ptrdiff_t>(ci) + 1, last);
  SyncLast(rt, ci);
}

bool KeyedSet::Share(const IndexRuntime& rt, std::size_t ci) {
  // A neighbour takes half the difference when it has room for a good part of it (the small first
  // chunk takes none).
  constexpr std::size_t kRoom = kMaxChunk / 8;
  Chunk& c = itsChunks[ci];
  // The receiver's windows start where its own, the giver's and the common start of both shared
  // values allow; the moved entries are re-expressed from the giver's.
  auto move = [](Chunk& to, const Chunk& from, auto begin, auto end, auto at) {
    if (from.k == kNoTagged) {
      const std::ptrdiff_t first = at - to.entries.begin();
      Room(to.entries, to.entries.size() + static_cast<std::size_t>(end - begin));
      to.entries.insert(to.entries.begin() + first, begin, end);
      return;
    }
    if (to.k == kNoTagged) {
      to.shared = from.shared;
      to.k = from.k;
    }
    const auto k = static_cast<std::uint8_t>(std::min({to.k, from.k, static_cast<std::uint8_t>(CommonLength(to.shared, from.shared))}));
    if (k < to.k) Lower(to, k);
    const std::size_t first = static_cast<std::size_t>(at - to.entries.begin());
    Room(to.entries, to.entries.size() + static_cast<std::size_t>(end - begin));
    to.entries.insert(to.entries.begin() + static_cast<std::ptrdiff_t>(first), begin, end);
    for (std::size_t i = first; i < first + static_cast<std::size_t>(end - begin); ++i)
      if (ChunkEntry& x = to.entries[i]; x.Tagged()) x.word = Word(Expand(x.word, from.shared, from.k), k);
  };
  if (ci + 1 < itsChunks.size() && itsChunks[ci + 1].entries.size() + kRoom <= kMaxChunk) {
    Chunk& next = itsChunks[ci + 1];
    const auto n = static_cast<std::ptrdiff_t>((c.entries.size() - next.entries.size() + 1) / 2);
    move(next, c, c.entries.end() - n, c.entries.end(), next.entries.begin());
    c.entries.erase(c.entries.end() - n, c.entries.end());
    Fit(c.entries);
    SyncLast(rt, ci);
    return true;
  }
  if (ci > 1 && itsChunks[ci - 1].entries.size() + kRoom <= kMaxChunk) {
    Chunk& prev = itsChunks[ci - 1];
    const auto n = static_cast<std::ptrdiff_t>((c.entries.size() - prev.entries.size() + 1) / 2);
    move(prev, c, c.entries.begin(), c.entries.begin() + n, prev.entries.end());
    c.entries.erase(c.entries.begin(), c.entries.begin() + n);
    Fit(c.entries);
    SyncLast(rt, ci - 1);
    return true;
  }
  return false;
}

bool KeyedSet::Locate(const IndexRuntime& rt, const IndexEntry& e, const DBLObj* obj, std::size_t* ci,
                      std::size_t* pos) const {
  auto [c, p] = LowerBound(rt, e, obj);
  if (c < itsChunks.size() && p < itsChunks[c].entries.size() && itsChunks[c].entries[p].ref == e.ref) {
    *ci = c;
    *pos = p;
    return true;
  }
  return false;
}

bool KeyedSet::Remove(const IndexRuntime& rt, DBLObj* obj) {
  if (itsChunks.empty()) return false;
  const IndexEntry e{rt.Prefix(obj), itsDs->RefOf(obj)};
  std::size_t ci = 0, pos = 0;
  if (!Locate(rt, e, obj, &ci, &pos)) {
    // Not where its key says (the key changed without re-sorting): search the whole set.
    for (ci = 0; ci < itsChunks.size(); ++ci) {
      const auto& v = itsChunks[ci].entries;
      auto it = std::find_if(v.begin(), v.end(), [&e](const ChunkEntry& x) { return x.ref == e.ref; });
      if (it != v.end()) {
        pos = static_cast<std::size_t>(it - v.begin());
        break;
      }
    }
    if (ci == itsChunks.size()) return false;
  }
  auto& v = itsChunks[ci].entries;
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(pos));
  --itsSize;
  if (v.empty()) {
    itsChunks.erase(itsChunks.begin() + static_cast<std::ptrdiff_t>(ci));
    itsLast.erase(itsLast.begin() + static_cast<std::ptrdiff_t>(ci));
  } else if (pos == v.size()) {
    SyncLast(rt, ci);
  }
  return true;
}

bool KeyedSet::Contains(const IndexRuntime& rt, const DBLObj* obj) const {
  if (itsChunks.empty()) return false;
  std::size_t ci = 0, pos = 0;
  return Locate(rt, IndexEntry{rt.Prefix(obj), itsDs->RefOf(obj)}, obj, &ci, &pos);
}

bool KeyedSet::Neighbours(const IndexRuntime& rt, const DBLObj* obj, DBLObj** prev, DBLObj** next) const {
  *prev = *next = nullptr;
  std::size_t ci = 0, pos = 0;
  if (itsChunks.empty() || !Locate(rt, IndexEntry{rt.Prefix(obj), itsDs->RefOf(obj)}, obj, &ci, &pos)) return false;
  const auto& v = itsChunks[ci].entries;
  if (pos > 0) *prev = Obj(v[pos - 1].ref);
  else if (ci > 0) *prev = Obj(itsChunks[ci - 1].entries.back().ref);
  if (pos + 1 < v.size()) *next = Obj(v[pos + 1].ref);
  else if (ci + 1 < itsChunks.size()) *next = Obj(itsChunks[ci + 1].entries.front().ref);
  return true;
}

DBLObj* KeyedSet::FindKey(const IndexRuntime& rt, const void* const* keys, int count, std::size_t* lowerPos) const {
  // Binary search over chunks then entries with "key below" as the predicate; the prefix of the
  // first key value decides wherever it differs from the entry's.
  const IndexEntry key(count > 0 ? rt.ValuePrefix(keys[0]) : 0, 0);
  const bool tagged = Tagged(key.Prefix());
  auto objectBelow = [&](std::uint32_t ref) { return rt.CompareToKey(Obj(ref), keys, count) < 0; };
  std::size_t before = 0, ci = 0;
  {
    std::size_t lo = 0, hi = itsChunks.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const IndexEntry& last = itsLast[mid];
      const std::uint64_t a = last.Prefix() & kValueMask, b = key.Prefix() & kValueMask;
      if (tagged && Tagged(last.Prefix()) && a != b ? a < b : objectBelow(last.ref)) lo = mid + 1;
      else hi = mid;
    }
    ci = lo;
  }
  for (std::size_t i = 0; i < ci; ++i) before += itsChunks[i].entries.size();
  if (ci == itsChunks.size()) {
    if (lowerPos) *lowerPos = itsSize;
    return nullptr;
  }
  const auto& v = itsChunks[ci].entries;
  const Probe p = MakeProbe(itsChunks[ci], key);
  std::size_t l = 0, h = v.size();
  while (l < h) {
    const std::size_t mid = (l + h) / 2;
    const ChunkEntry& x = v[mid];
    bool below;
    if (tagged && x.Tagged() && p.side) below = p.side > 0;
    else if (tagged && x.Tagged() && x.word != p.word) below = x.word < p.word;
    else below = objectBelow(x.ref);
    if (below) l = mid + 1;
    else h = mid;
  }
  if (lowerPos) *lowerPos = before + l;
  if (l < v.size() && rt.CompareToKey(Obj(v[l].ref), keys, count) == 0) return Obj(v[l].ref);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Raw index operations

IndexStore* DatabaseState::Store(MTIndex* index) {
  const std::size_t seq = static_cast<std::size_t>(index->GetSeq());
  if (stores.size() <= seq) stores.resize(seq + 1);
  if (!stores[seq]) stores[seq] = std::make_unique<IndexStore>(this);
  return stores[seq].get();
}

bool RawInsert(DatabaseState* ds, MTIndex* index, const DBLObj* owner, DBLObj* obj) {
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  IndexRuntime* rt = index->GetRuntimeP();
  if (rt->HasComputedPart()) {
    std::vector<ValueBox> values;
    for (const KeyPart& p : rt->parts)
      if (p.computed) EvaluatePart(p, obj, values.emplace_back());
    ds->Store(index)->computedKeys[obj] = std::move(values);
  }
  const bool suspect = ds->Store(index)->Get(owner, true)->Insert(*rt, obj);
  if (rt->kind == IndexRuntime::RELATION && owner) ds->relMembers[obj].emplace_back(index, const_cast<DBLObj*>(owner));
  return suspect;
}

bool RawRemove(DatabaseState* ds, MTIndex* index, const DBLObj* owner, DBLObj* obj) {
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  IndexRuntime* rt = index->GetRuntimeP();
  KeyedSet* set = ds->Store(index)->Get(owner, false);
  bool removed = set && set->Remove(*rt, obj);
  if (removed && rt->kind == IndexRuntime::RELATION && owner) {
    auto it = ds->relMembers.find(obj);
    if (it != ds->relMembers.end()) {
      auto& v = it->second;
      for (auto i = v.begin(); i != v.end(); ++i)
        if (i->first == index && i->second == owner) {
          v.erase(i);
          break;
        }
      if (v.empty()) ds->relMembers.erase(it);
    }
  }
  return removed;
}

DBLObj* InverseOwner(const DBLObj* obj, MTIndex* index) {
  MTMember* link = index->GetLinkMemberP();
  if (!link || link->slotOffset < 0 || !obj->GetClassP()->IsDescendentOf(link->GetClassP())) return nullptr;
  return *reinterpret_cast<DBLObj* const*>(obj->Slots() + link->slotOffset);
}

}  // namespace lodestore

using namespace lodestore;

// ---------------------------------------------------------------------------------------------
// DBIndex

namespace {
// Entries of `owner` in `index` as `trn` sees them, in index order.
void Entries(DBTransaction* trn, const DBLObj* owner, MTIndex* index, DBVector& out) {
  DBDatabase* db = trn->GetDatabaseP();
  RuntimeOf(db->GetMetaP())->Prepare();
  IndexRuntime* rt = index->GetRuntimeP();
  if (rt->kind == IndexRuntime::COMPUTED) {
    auto* ci = static_cast<MTIndexComputed*>(index);
    if (ci->GetFill()) {
      try {
        ci->GetFill()(trn, const_cast<DBLObj*>(owner), ci, &out);
      } catch (...) {
        AddCoreError(trn->IsOldView() ? trn->GetViewOfP() : trn, LS_ERR_EXCEPTION, const_cast<DBLObj*>(owner));
      }
    }
    return;
  }
  DatabaseState* ds = db->GetStateP();
  {
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    if (KeyedSet* set = ds->Store(index)->Get(rt->kind == IndexRuntime::EXTENT ? nullptr : owner, false))
      set->AppendTo(out);
  }
  if (trn->IsOldView()) {
    // The parent's view: entries added by the transaction disappear, removed ones come back.
    TrnState* st = trn->GetViewOfP()->GetStateP();
    if (!st) return;
    const DBLObj* key = rt->kind == IndexRuntime::EXTENT ? nullptr : owner;
    std::vector<DBLObj*> added, removed;
    st->log.ForEach([&](const Undo& u) {
      if ((u.kind != Undo::IDX_INS && u.kind != Undo::IDX_REM) || u.index != index || u.owner != key) return;
      auto& mine = u.kind == Undo::IDX_INS ? added : removed;
      auto& other = u.kind == Undo::IDX_INS ? removed : added;
      auto it = std::find(other.begin(), other.end(), u.obj);
      if (it != other.end()) other.erase(it);
      else mine.push_back(u.obj);
    });
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](DBLObj* o) {
                               return (st->FlagsOf(o) & TRN_ADDED) ||
                                      std::find(added.begin(), added.end(), o) != added.end();
                             }),
              out.end());
    out.insert(out.end(), removed.begin(), removed.end());
    // In the order the index had before the transaction: by the keys the view sees.
    auto before = [&](const DBLObj* a, const DBLObj* b) { return rt->CompareIn(trn, a, b) < 0; };
    if (!std::is_sorted(out.begin(), out.end(), before)) std::sort(out.begin(), out.end(), before);
  }
}

// The key values of a keyed search by part: over one owner's entries the values given skip the
// index's own link part (see IndexRuntime::OwnerKeys). Trailing values not given are dropped.
int KeysFor(const IndexRuntime& rt, const DBLObj* owner, const void* const* given, int count, const void** keys) {
  while (count > 0 && !given[count - 1]) --count;
  if (owner && rt.kind == IndexRuntime::INVERSE) return rt.OwnerKeys(given, count, keys);
  for (int i = 0; i < count; ++i) keys[i] = given[i];
  return count;
}
}  // namespace

void DBIndex::GetEntries(DBTransactionI* trnI, const DBLObj* owner, MTIndexI* indexI, DBVector& out) {
  DBTransaction* trn = AsTrn(trnI);
  if (!trn || !indexI) return;
  Entries(trn, owner, static_cast<MTIndex*>(indexI), out);
}

DBLObj* DBIndex::Find(DBTransactionI* trnI, const DBLObj* owner, MTIndexI* indexI, const void* k1, const void* k2,
                      const void* k3) {
  DBTransaction* trn = AsTrn(trnI);
  auto* index = static_cast<MTIndex*>(indexI);
  if (!trn || !index) return nullptr;
  DBDatabase* db = trn->GetDatabaseP();
  RuntimeOf(db->GetMetaP())->Prepare();
  IndexRuntime* rt = index->GetRuntimeP();
  const void* given[3] = {k1, k2, k3};
  const void* keys[IndexRuntime::kMaxKeyParts];
  const int count = KeysFor(*rt, owner, given, k3 ? 3 : (k2 ? 2 : 1), keys);
  if (rt->kind == IndexRuntime::COMPUTED || trn->IsOldView()) {
    DBVector v;
    Entries(trn, owner, index, v);
    for (DBLObj* o : v)
      if (rt->CompareToKey(o, keys, count, trn->IsOldView() ? trn : nullptr) == 0) return o;
    return nullptr;
  }
  DatabaseState* ds = db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  KeyedSet* set = ds->Store(index)->Get(rt->kind == IndexRuntime::EXTENT ? nullptr : owner, false);
  if (!set) return nullptr;
  return set->FindKey(*rt, keys, count, nullptr);
}

int DBIndex::Count(DBTransactionI* trnI, const DBLObj* owner, MTIndexI* indexI) {
  DBTransaction* trn = AsTrn(trnI);
  auto* index = static_cast<MTIndex*>(indexI);
  if (!trn || !index) return 0;
  DBDatabase* db = trn->GetDatabaseP();
  RuntimeOf(db->GetMetaP())->Prepare();
  IndexRuntime* rt = index->GetRuntimeP();
  if (rt->kind == IndexRuntime::COMPUTED || trn->IsOldView()) {
    DBVector v;
    Entries(trn, owner, index, v);
    return static_cast<int>(v.size());
  }
  DatabaseState* ds = db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  KeyedSet* set = ds->Store(index)->Get(rt->kind == IndexRuntime::EXTENT ? nullptr : owner, false);
  return set ? static_cast<int>(set->Size()) : 0;
}

// ---------------------------------------------------------------------------------------------
// Conditions

DBCondition::DBCondition(MTMemberI* member, DBTransactionI*, MTClassI* cls)
    : itsMemberP(static_cast<MTMember*>(member)), itsClassP(static_cast<MTClass*>(cls)) {}
DBCondition& DBCondition::operator==(const DBLObj* obj) {
  itsKind = OBJ;
  itsObj = obj;
  return *this;
}
DBCondition& DBCondition::operator==(const DBLObjI* obj) {
  itsKind = OBJ;
  itsObj = static_cast<const DBLObj*>(obj);
  return *this;
}
DBCondition& DBCondition::operator==(const RKDateTime& date) {
  itsKind = DATE;
  itsDate = date;
  return *this;
}
DBCondition& DBCondition::operator==(int value) {
  itsKind = INT;
  itsInt = value;
  return *this;
}
DBCondition& DBCondition::operator==(const RKString& text) {
  itsKind = TEXT;
  itsText = text;
  return *this;
}

bool DBCondition::Matches(DBTransactionI* trn, const DBLObj* obj) const {
  if (!obj || !itsMemberP) return false;
  if (itsClassP && !obj->GetClassP()->IsDescendentOf(itsClassP)) return false;
  if (!obj->GetClassP()->IsDescendentOf(itsMemberP->GetClassP())) return false;
  const int kind = itsMemberP->GetValueKind();
  ValueBox tmp;
  const void* v = obj->GetFast(trn, itsMemberP);
  if (!v) {
    alignas(8) unsigned char buf[32];
    SlotConstruct(kind, buf);
    DBValue dv(static_cast<DBValue::Kind>(kind), 0, buf);
    obj->Get(trn, itsMemberP, dv);
    tmp.Set(kind, buf);
    SlotDestroy(kind, buf);
    v = tmp.Ptr();
  }
  switch (itsKind) {
    case OBJ: return kind == DBValue::OBJECTP && *static_cast<DBLObj* const*>(v) == itsObj;
    case DATE: return kind == DBValue::DBDATETIME && *static_cast<const RKDateTime*>(v) == itsDate;
    case INT:
      if (kind == DBValue::BOOL) return (*static_cast<const unsigned char*>(v) != 0) == (itsInt != 0);
      if (SlotSize(kind) == 4 && kind != DBValue::OBJECTP) return *static_cast<const std::int32_t*>(v) == itsInt;
      return false;
    case TEXT: return kind == DBValue::STRINGI && *static_cast<const RKString*>(v) == itsText;
    default: return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Iterators

RKSmartPtr<DBIteratorI> DBIteratorI::CreateInstance(int) { return RKSmartPtr<DBIteratorI>(new DBIteratorBase()); }

DBIteratorBase::DBIteratorBase() = default;
DBIteratorBase::~DBIteratorBase() = default;

std::uint32_t DBIteratorBase::Release() {
  const std::uint32_t n = itsCounter.Decrement();
  if (n == 0) delete this;
  return n;
}

bool DBIteratorBase::AddFilter(const DBCondition& cond) {
  itsFilters.push_back(cond);
  if (itsBound) Rebuild();
  return true;
}

bool DBIteratorBase::AddSortCriteria(MTMemberI* member, Direction dir) {
  if (!member) return false;
  itsSorts.push_back({{static_cast<MTMember*>(member)}, dir});
  if (itsBound) Rebuild();
  return true;
}

bool DBIteratorBase::AddSortCriteria(const RKString& chain, Direction dir) {
  MTClass* cls = itsIndexP ? itsIndexP->GetElementClassP() : itsClassP;
  if (itsFilterClassP) cls = itsFilterClassP;
  Sort s{{}, dir};
  std::size_t start = 0;
  while (cls && start <= chain.size()) {
    std::size_t dot = chain.Find(u'.', start);
    RKString part = chain.SubString(start, dot == RKString::npos ? RKString::npos : dot - start);
    MTMember* m = cls->FindMember(part, true);
    if (!m) return false;
    s.chain.push_back(m);
    if (dot == RKString::npos) break;
    cls = m->GetDestClassP();
    start = dot + 1;
  }
  if (s.chain.empty()) return false;
  itsSorts.push_back(s);
  if (itsBound) Rebuild();
  return true;
}

bool DBIteratorBase::SetDistinct(const RKSmartPtrVector<MTMemberI>&, bool) { return false; }

void DBIteratorBase::ClearModifiers() {
  itsFilters.clear();
  itsSorts.clear();
  if (itsBound) Rebuild();
}

bool DBIteratorBase::Construct(DBTransactionI* trn, const DBLObjI* owner, MTClassI* cls, const char16_t* name,
                               MTClassI* filterClass) {
  auto* c = static_cast<MTClass*>(cls);
  if (!c || !name) return false;
  MTIndex* index = c->FindIndex(name, true);
  if (!index) return false;
  return Construct(trn, owner, index, filterClass);
}

bool DBIteratorBase::Construct(DBTransactionI* trn, const DBLObjI* owner, MTIndexI* index, MTClassI* filterClass) {
  itsTrnP = AsTrn(trn);
  itsOwnerP = static_cast<const DBLObj*>(owner);
  itsIndexP = static_cast<MTIndex*>(index);
  itsClassP = nullptr;
  itsFilterClassP = static_cast<MTClass*>(filterClass);
  itsBound = itsTrnP && itsIndexP;
  Rebuild();
  return itsBound;
}

bool DBIteratorBase::Construct(DBTransactionI* trn, MTClassI* cls) {
  itsTrnP = AsTrn(trn);
  itsOwnerP = nullptr;
  itsIndexP = nullptr;
  itsClassP = static_cast<MTClass*>(cls);
  itsFilterClassP = nullptr;
  itsBound = itsTrnP && itsClassP;
  Rebuild();
  return itsBound;
}

RKSmartPtr<MTClassI> DBIteratorBase::GetDstClass() {
  MTClass* c = itsFilterClassP ? itsFilterClassP : (itsIndexP ? itsIndexP->GetElementClassP() : itsClassP);
  return RKSmartPtr<MTClassI>(c);
}

void DBIteratorBase::Rebuild() {
  itsSnap.clear();
  itsPos = 0;
  itsCurrent = -1;
  if (!itsBound) return;
  DBDatabase* db = itsTrnP->GetDatabaseP();
  if (itsIndexP) {
    Entries(itsTrnP, itsOwnerP, itsIndexP, itsSnap);
  } else {
    // Every object of the class and its subclasses, in id order.
    DatabaseState* ds = db->GetStateP();
    MTClass* cls = itsClassP;
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    const bool old = itsTrnP->IsOldView();
    TrnState* st = old ? itsTrnP->GetViewOfP()->GetStateP() : nullptr;
    // Classes admitted, by sequence (the class and its subclasses).
    const auto& classes = db->GetMetaP()->GetClasses();
    std::vector<std::uint8_t> admit(classes.size(), 0);
    for (MTClass* c : classes)
      if (c->IsDescendentOf(cls)) admit[static_cast<std::size_t>(c->GetSeq())] = 1;
    if (!st) {
      ds->ForEachObject(admit, [&](DBLObj* o, std::uint32_t state) {
        if (IsLiveState(state)) itsSnap.push_back(o);
      });
    } else {
      ds->ForEachObject(admit, [&](DBLObj* o, std::uint32_t state) {
        const std::uint8_t f = st->FlagsOf(o);
        if (IsLiveState(state) ? !(f & TRN_ADDED)
                       : ((state & OBJ_DELETED) && !(state & OBJ_DEAD) && (f & TRN_DELETED) && !(f & TRN_ADDED)))
          itsSnap.push_back(o);
      });
    }
  }
  if (itsFilterClassP || !itsFilters.empty()) {
    DBTransaction* trn = itsTrnP;
    auto keep = [&](DBLObj* o) {
      if (itsFilterClassP && !o->GetClassP()->IsDescendentOf(itsFilterClassP)) return false;
      for (const DBCondition& c : itsFilters)
        if (!c.Matches(trn, o)) return false;
      return true;
    };
    itsSnap.erase(std::remove_if(itsSnap.begin(), itsSnap.end(), [&](DBLObj* o) { return !keep(o); }), itsSnap.end());
  }
  if (!itsSorts.empty()) {
    DBTransaction* trn = itsTrnP;
    // Resolve each chain's final value once per object.
    struct Keyed {
      DBLObj* obj;
      std::vector<ValueBox> vals;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(itsSnap.size());
    for (DBLObj* o : itsSnap) {
      Keyed k{o, {}};
      for (const Sort& s : itsSorts) {
        const DBLObj* cur = o;
        ValueBox v;
        for (std::size_t i = 0; i < s.chain.size() && cur; ++i) {
          MTMember* m = s.chain[i];
          const int kind = m->GetValueKind();
          alignas(8) unsigned char buf[32];
          SlotConstruct(kind, buf);
          DBValue dv(static_cast<DBValue::Kind>(kind), 0, buf);
          if (cur->GetClassP()->IsDescendentOf(m->GetClassP())) cur->Get(trn, m, dv);
          if (i + 1 < s.chain.size()) {
            cur = kind == DBValue::OBJECTP ? *reinterpret_cast<DBLObj**>(buf) : nullptr;
            SlotDestroy(kind, buf);
          } else {
            v.Set(kind, buf);
            SlotDestroy(kind, buf);
          }
        }
        k.vals.push_back(std::move(v));
      }
      keyed.push_back(std::move(k));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
      for (std::size_t i = 0; i < itsSorts.size(); ++i) {
        const ValueBox& x = a.vals[i];
        const ValueBox& y = b.vals[i];
        if (x.Kind() != y.Kind()) {
          if (x.Kind() == 0 || y.Kind() == 0) {
            int r = x.Kind() == 0 ? -1 : 1;
            return itsSorts[i].dir == REVERSE ? r > 0 : r < 0;
          }
          continue;
        }
        if (!x.Kind()) continue;
        int mask = 0;
        if (x.Kind() == DBValue::STRINGI && itsSorts[i].chain.back()->GetTypeP())
          mask = itsSorts[i].chain.back()->GetTypeP()->GetCollationMask();
        int r = SlotCompare(x.Kind(), mask, x.Ptr(), y.Ptr());
        if (r) return itsSorts[i].dir == REVERSE ? r > 0 : r < 0;
      }
      return false;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) itsSnap[i] = keyed[i].obj;
  }
}

bool DBIteratorBase::GotoNext() { return FetchNext(); }
bool DBIteratorBase::GotoPrevious() { return PreviousFetch(); }
void DBIteratorBase::GotoFirst() {
  itsPos = 0;
  itsCurrent = -1;
  SetCurrent(nullptr);
}
void DBIteratorBase::GotoLast() {
  itsPos = static_cast<int>(itsSnap.size());
  itsCurrent = -1;
  SetCurrent(nullptr);
}

bool DBIteratorBase::Find(int& pos, const DBLObjI* obj) {
  for (std::size_t i = 0; i < itsSnap.size(); ++i)
    if (itsSnap[i] == static_cast<const DBLObj*>(obj)) {
      pos = static_cast<int>(i);
      return true;
    }
  pos = static_cast<int>(itsSnap.size());
  return false;
}

namespace {
// Lower bound of the key over a snapshot in index order (of `owner`'s entries when given).
bool FindInSnap(const DBVector& snap, MTIndex* index, const DBLObj* owner, const void* const* given, int count,
                int& pos, DBTransaction* trn) {
  DBTransaction* view = trn && trn->IsOldView() ? trn : nullptr;
  if (!index) {
    pos = 0;
    return false;
  }
  const IndexRuntime* rt = index->GetRuntimeP();
  const void* keys[IndexRuntime::kMaxKeyParts];
  count = KeysFor(*rt, owner, given, count, keys);
  auto it = std::partition_point(snap.begin(), snap.end(),
                                 [&](DBLObj* o) { return rt->CompareToKey(o, keys, count, view) < 0; });
  pos = static_cast<int>(it - snap.begin());
  return it != snap.end() && rt->CompareToKey(*it, keys, count, view) == 0;
}
}  // namespace

bool DBIteratorBase::Find(int& pos, Direction, const DBValue& k1, const DBValue& k2, const DBValue& k3) {
  const void* keys[3] = {k1.valueP, k2.valueP, k3.valueP};
  return FindInSnap(itsSnap, itsIndexP, itsOwnerP, keys, 3, pos, itsTrnP);
}
bool DBIteratorBase::Find(int& pos, Direction, const DBValue& k1, const DBValue& k2) {
  const void* keys[2] = {k1.valueP, k2.valueP};
  return FindInSnap(itsSnap, itsIndexP, itsOwnerP, keys, 2, pos, itsTrnP);
}
bool DBIteratorBase::Find(int& pos, Direction, const DBValue& k1) {
  const void* keys[1] = {k1.valueP};
  return FindInSnap(itsSnap, itsIndexP, itsOwnerP, keys, 1, pos, itsTrnP);
}
bool DBIteratorBase::FindEx(int& pos, const DBValueGeneric& key, Direction) {
  const void* keys[3] = {key.GetValueP(0), key.GetValueP(1), key.GetValueP(2)};
  int n = std::min(3, key.GetCount());
  return FindInSnap(itsSnap, itsIndexP, itsOwnerP, keys, n, pos, itsTrnP);
}

DBLObjI* DBIteratorBase::FindNextObj(DBTransactionI* trn, const DBCondition& cond) {
  for (int i = itsPos; i < static_cast<int>(itsSnap.size()); ++i)
    if (cond.Matches(trn, itsSnap[static_cast<std::size_t>(i)])) return itsSnap[static_cast<std::size_t>(i)];
  return nullptr;
}

bool DBIteratorBase::Goto(int pos, Direction dir, From from) {
  const int size = static_cast<int>(itsSnap.size());
  int target;
  if (from == ABSOL) target = (dir == REVERSE && pos == 0) ? size : (dir == REVERSE ? size - pos : pos);
  else target = dir == REVERSE ? itsPos - pos : itsPos + pos;
  if (from == RELAT && pos == 0 && dir == FORWARD) target = itsPos;
  itsPos = std::clamp(target, 0, size);
  itsCurrent = -1;
  SetCurrent(nullptr);
  return target >= 0 && target <= size;
}

int DBIteratorBase::Fetch(int count, DBLObjI** objects, Direction dir) {
  int n = 0;
  for (; n < count; ++n) {
    bool ok = dir == FORWARD ? FetchNext() : PreviousFetch();
    if (!ok) break;
    if (objects) objects[n] = itsSnap[static_cast<std::size_t>(itsCurrent)];
  }
  return n;
}

bool DBIteratorBase::FetchPrevious(DBLObjI*& obj) {
  if (itsPos > 0) {
    obj = itsSnap[static_cast<std::size_t>(itsPos - 1)];
    return true;
  }
  obj = nullptr;
  return false;
}
bool DBIteratorBase::FetchCurrent(DBLObjI*& obj) {
  obj = GetCurrentP();
  return obj != nullptr;
}
bool DBIteratorBase::NextFetch(DBLObjI*& obj) {
  if (itsPos < static_cast<int>(itsSnap.size())) {
    obj = itsSnap[static_cast<std::size_t>(itsPos)];
    return true;
  }
  obj = nullptr;
  return false;
}

bool DBIteratorBase::PreviousFetch() {
  if (itsPos > 0) {
    --itsPos;
    itsCurrent = itsPos;
    SetCurrent(itsSnap[static_cast<std::size_t>(itsPos)]);
    return true;
  }
  itsCurrent = -1;
  SetCurrent(nullptr);
  return false;
}

DBLObj* DBIteratorBase::Goto(const void* k1, const void* k2, const void* k3) {
  const void* keys[3] = {k1, k2, k3};
  int count = k3 ? 3 : (k2 ? 2 : 1);
  int pos = 0;
  bool found = FindInSnap(itsSnap, itsIndexP, itsOwnerP, keys, count, pos, itsTrnP);
  itsPos = pos;
  itsCurrent = -1;
  SetCurrent(nullptr);
  return found ? itsSnap[static_cast<std::size_t>(pos)] : nullptr;
}

DBIterator::DBIterator(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index, DBLObj** current) {
  itsSlotP = current;
  if (current) *current = nullptr;
  Construct(trn, owner, index, nullptr);
}
DBIterator::DBIterator(DBTransactionI* trn, MTClassI* cls, DBLObj** current) {
  itsSlotP = current;
  if (current) *current = nullptr;
  Construct(trn, cls);
}
DBIterator::~DBIterator() = default;
