// The ordered storage of an index's entries: a counted B+-tree with nodes shared by versions
// (see Internal.h for the decisions).
#include <algorithm>
#include <cstdlib>
#include <new>

#include "Internal.h"
#include "NodePool.h"

namespace lodestore {

namespace {

constexpr int kLeafCap = SetView::kLeafEntries;
constexpr int kInnerCap = 32;
// Bytes a leaf's entries may share beyond which windows start (the window is 4 bytes).
constexpr int kMaxSkip = KeyImage::kMax - 4;
constexpr std::uint8_t kNoTagged = 0xff;

// An entry: the object reference and, for a tagged entry, its window (image bytes [skip, skip + 4)
// of its leaf, big-endian); 0 for an entry whose order needs its object.
struct LeafEntry {
  std::uint32_t ref;
  std::uint32_t word;
  bool Tagged() const { return word != 0; }
};

// The image of a child's last entry.
struct Sep {
  std::uint32_t ref;
  KeyImage img;
};

}  // namespace

struct TreeNode {
  std::atomic<std::uint32_t> refs{1};
  std::uint16_t n = 0;
  bool leaf = true;
  std::uint8_t cap = 0;  // a leaf's room for entries (see NewLeaf)
};

namespace {

struct TreeLeaf : TreeNode {
  // Bytes every tagged entry's image starts with (kNoTagged: no tagged entry).
  std::uint8_t skip = kNoTagged;
  // Comparisons the windows could not decide since they were last set (written by insertions only).
  std::uint8_t misses = 0;
  // The length of every tagged entry's key image and its last byte (keyEnd 0: not one for all):
  // keys of one length (codes end with the same byte) then need one byte less of window.
  std::uint8_t keyEnd = 0;
  std::uint8_t keyLast = 0;
  std::uint8_t shared[kMaxSkip];
  LeafEntry e[kLeafCap];  // the first `cap` of them are there (see NewLeaf)
};

// Bytes of a leaf before its entries.
constexpr std::size_t kLeafHead = sizeof(TreeLeaf) - kLeafCap * sizeof(LeafEntry);
// Most sets of an owner hold an entry or a few (a step's predecessors, its transactions): a set's
// first leaf has room for that many only, one cache line with its header, and takes the room of a
// whole leaf when it fills. Such a small leaf is only ever a set's root: a root leaf splits when it
// holds a whole leaf's entries, and the leaves under inner nodes are whole ones.
constexpr int kSmallCap = 3;
constexpr std::size_t kSmallLeafBytes = kLeafHead + kSmallCap * sizeof(LeafEntry);
static_assert(kSmallLeafBytes == 64, "a small leaf fills one cache line");

struct TreeInner : TreeNode {
  // The bytes all separators share, and the next 8 bytes of each separator (its head,
  // big-endian), so that a search reads a few cache lines at the node's start; headKnown says
  // which heads are known (an incomplete image may stop before).
  std::uint8_t skip = 0;
  std::uint32_t headKnown = 0;
  std::uint8_t shared[KeyImage::kMax];
  std::uint64_t head[kInnerCap];
  TreeNode* child[kInnerCap];
  std::uint32_t count[kInnerCap];  // entries under each child
  Sep sep[kInnerCap];
  static void* operator new(std::size_t) { return NodePool<sizeof(TreeInner)>::Get(); }
  static void operator delete(void* p) { NodePool<sizeof(TreeInner)>::Put(p); }
};

// The 8 bytes of an image from `skip`; false when some are unknown.
bool HeadOf(const KeyImage& img, int skip, std::uint64_t* out) {
  std::uint64_t h = 0;
  for (int i = 0; i < 8; ++i) {
    const int b = img.At(skip + i);
    if (b < 0) return false;
    h = h << 8 | static_cast<std::uint64_t>(b);
  }
  *out = h;
  return true;
}

void SetHead(TreeInner& in, int i) {
  const std::uint32_t bit = 1u << i;
  if (HeadOf(in.sep[i].img, in.skip, &in.head[i])) in.headKnown |= bit;
  else in.headKnown &= ~bit;
}

// Sets the shared length and every head from the separators (no object read).
void SetHeads(TreeInner& in) {
  in.headKnown = 0;
  in.skip = 0;
  if (in.n == 0) return;
  const KeyImage& a = in.sep[0].img;
  const KeyImage& b = in.sep[in.n - 1].img;
  int k = 0;
  while (k < KeyImage::kMax && a.At(k) > 0 && a.At(k) == b.At(k)) ++k;
  in.skip = static_cast<std::uint8_t>(k);
  std::copy(a.bytes, a.bytes + k, in.shared);
  for (int i = 0; i < in.n; ++i) SetHead(in, i);
}

TreeLeaf* AsLeaf(TreeNode* n) { return static_cast<TreeLeaf*>(n); }
const TreeLeaf* AsLeaf(const TreeNode* n) { return static_cast<const TreeLeaf*>(n); }
TreeInner* AsInner(TreeNode* n) { return static_cast<TreeInner*>(n); }
const TreeInner* AsInner(const TreeNode* n) { return static_cast<const TreeInner*>(n); }

// A leaf with room for `cap` entries (kLeafCap or kSmallCap). A small one is given the bytes of its
// entries only: nothing reads or writes past e[cap - 1].
TreeLeaf* NewLeaf(int cap = kLeafCap) {
  void* p = cap == kLeafCap ? NodePool<sizeof(TreeLeaf)>::Get() : NodePool<kSmallLeafBytes>::Get();
  auto* l = new (p) TreeLeaf;  // the header only: the entries are written as they come
  l->leaf = true;
  l->cap = static_cast<std::uint8_t>(cap);
  std::fill(l->shared, l->shared + kMaxSkip, 0);
  return l;
}
void FreeLeaf(TreeLeaf* l) {
  const bool whole = l->cap == kLeafCap;
  l->~TreeLeaf();
  if (whole) NodePool<sizeof(TreeLeaf)>::Put(l);
  else NodePool<kSmallLeafBytes>::Put(l);
}
TreeInner* NewInner() {
  auto* in = new TreeInner();
  in->leaf = false;
  return in;
}

std::size_t Total(const TreeNode* n) {
  if (n->leaf) return n->n;
  std::size_t s = 0;
  const TreeInner* in = AsInner(n);
  for (int i = 0; i < in->n; ++i) s += in->count[i];
  return s;
}

std::uint32_t LastRef(const TreeNode* n) {
  return n->leaf ? AsLeaf(n)->e[n->n - 1].ref : AsInner(n)->sep[n->n - 1].ref;
}

// A copy of leaf `l` with room for `cap` entries.
TreeLeaf* CopyLeaf(const TreeLeaf* l, int cap) {
  TreeLeaf* c = NewLeaf(cap);
  c->n = l->n;
  c->skip = l->skip;
  c->misses = l->misses;
  c->keyEnd = l->keyEnd;
  c->keyLast = l->keyLast;
  std::copy(l->shared, l->shared + kMaxSkip, c->shared);
  std::copy(l->e, l->e + l->n, c->e);
  return c;
}

// A copy of a shared node for the live set (its children become shared).
TreeNode* Clone(const TreeNode* n) {
  if (n->leaf) return CopyLeaf(AsLeaf(n), n->cap);
  TreeInner* c = NewInner();
  const TreeInner* in = AsInner(n);
  c->n = in->n;
  for (int i = 0; i < in->n; ++i) {
    c->count[i] = in->count[i];
    c->child[i] = in->child[i];
    c->sep[i] = in->sep[i];
    c->head[i] = in->head[i];
    RetainNode(in->child[i]);
  }
  c->skip = in->skip;
  c->headKnown = in->headKnown;
  std::copy(in->shared, in->shared + KeyImage::kMax, c->shared);
  return c;
}

// The small leaf at `slot` (the live set's own) replaced by a whole one with its entries.
TreeLeaf* Grow(TreeNode*& slot) {
  TreeLeaf* l = AsLeaf(slot);
  TreeLeaf* g = CopyLeaf(l, kLeafCap);
  FreeLeaf(l);
  slot = g;
  return g;
}

// Makes the node at `slot` the live set's own (copying it when a version shares it).
TreeNode* Own(TreeNode*& slot) {
  if (slot->refs.load(std::memory_order_acquire) != 1) {
    TreeNode* c = Clone(slot);
    ReleaseNode(slot);
    slot = c;
  }
  return slot;
}

// ---------------------------------------------------------------------------------------------
// Windows

// Byte i of a tagged entry's image as its leaf knows it (-1: unknown).
int ByteOf(const TreeLeaf& l, const LeafEntry& x, int i) {
  if (i < l.skip) return l.shared[i];
  const std::uint32_t w = x.word;
  if (i < l.skip + 4) return static_cast<int>((w >> (24 - 8 * (i - l.skip))) & 0xff);
  // Past the window: known (0) only when the image ended inside it.
  const bool ended = !((w >> 24) & 0xff) || !((w >> 16) & 0xff) || !((w >> 8) & 0xff) || !(w & 0xff);
  return ended ? 0 : -1;
}

std::uint32_t WindowOf(const KeyImage& img, int skip) {
  std::uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= static_cast<std::uint32_t>(img.At(skip + i)) << (24 - 8 * i);
  return w;
}

// Lowers the leaf's shared length to k (the windows are re-expressed; no object read).
void Lower(TreeLeaf& l, int k) {
  for (int i = 0; i < l.n; ++i) {
    LeafEntry& x = l.e[i];
    if (!x.Tagged()) continue;
    std::uint32_t w = 0;
    for (int j = 0; j < 4; ++j) w |= static_cast<std::uint32_t>(ByteOf(l, x, k + j)) << (24 - 8 * j);
    x.word = w;
  }
  l.skip = static_cast<std::uint8_t>(k);
}

// Whether the image is known far enough to be tagged in a leaf sharing `skip` bytes.
bool Taggable(const KeyImage& img, int skip) { return img.complete || img.len >= skip + 4; }

// Notes the key of an entry tagged in the leaf (`first`: the leaf's first tagged entry).
void NoteKeyEnd(TreeLeaf& l, const KeyImage& img, bool first) {
  const bool known = img.keyLen > 0 && img.keyLen <= img.len;
  if (first) {
    l.keyEnd = known ? img.keyLen : 0;
    l.keyLast = known ? img.bytes[img.keyLen - 1] : 0;
  } else if (!known || img.keyLen != l.keyEnd || img.bytes[img.keyLen - 1] != l.keyLast) {
    l.keyEnd = 0;
  }
}

// The word of an image entering the leaf, lowering its shared length when needed.
std::uint32_t Admit(TreeLeaf& l, const KeyImage& img) {
  if (l.skip == kNoTagged) {
    // The window starts at the last byte at the latest (an all-zero word is an untagged entry).
    const int known = img.complete ? img.len - 1 : img.len - 4;
    if (known < 0) return 0;
    const int k = std::min(known, kMaxSkip);
    std::copy(img.bytes, img.bytes + k, l.shared);
    l.skip = static_cast<std::uint8_t>(k);
    NoteKeyEnd(l, img, true);
    return WindowOf(img, k);
  }
  if (!Taggable(img, l.skip)) return 0;
  NoteKeyEnd(l, img, false);
  int k = 0;
  while (k < l.skip && img.At(k) == l.shared[k]) ++k;
  if (k < l.skip) Lower(l, k);
  return WindowOf(img, l.skip);
}

// Reads the leaf's windows again from its objects when its entries share more than it says.
void Refill(TreeLeaf& l, const IndexRuntime& rt, const DatabaseState* ds, DBTransaction* view) {
  l.misses = 0;
  int first = -1, last = -1;
  for (int i = 0; i < l.n; ++i)
    if (l.e[i].Tagged()) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return;
  KeyImage a, b;
  rt.ImageOf(ds->Deref(l.e[first].ref), a, view);
  rt.ImageOf(ds->Deref(l.e[last].ref), b, view);
  int k = 0;
  while (k < kMaxSkip && a.At(k) >= 0 && a.At(k) == b.At(k) && a.At(k) != 0) ++k;
  if (k <= l.skip) return;
  std::copy(a.bytes, a.bytes + k, l.shared);
  l.skip = static_cast<std::uint8_t>(k);
  for (int i = first; i <= last; ++i) {
    LeafEntry& x = l.e[i];
    if (!x.Tagged()) continue;
    KeyImage img;
    if (i == first) img = a;
    else if (i == last) img = b;
    else rt.ImageOf(ds->Deref(x.ref), img, view);
    x.word = Taggable(img, k) ? WindowOf(img, k) : 0;
  }
}

// Puts an entry for the image at position `at` of a leaf with room.
LS_HOT void PutEntry(TreeLeaf& l, int at, std::uint32_t ref, const KeyImage& img) {
  const std::uint32_t word = Admit(l, img);
  std::copy_backward(l.e + at, l.e + l.n, l.e + l.n + 1);
  l.e[at] = LeafEntry{ref, word};
  ++l.n;
}

// Moves entries [begin, end) of `from` to position `at` of `to`, re-expressing their windows.
void MoveEntries(TreeLeaf& to, int at, const TreeLeaf& from, int begin, int end) {
  const int m = end - begin;
  if (from.skip != kNoTagged) {
    if (to.skip == kNoTagged) {
      std::copy(from.shared, from.shared + from.skip, to.shared);
      to.skip = from.skip;
      to.keyEnd = from.keyEnd;
      to.keyLast = from.keyLast;
    } else {
      if (to.keyEnd != from.keyEnd || to.keyLast != from.keyLast) to.keyEnd = 0;
      int k = 0;
      const int most = std::min(to.skip, from.skip);
      while (k < most && to.shared[k] == from.shared[k]) ++k;
      if (k < to.skip) Lower(to, k);
    }
  }
  std::copy_backward(to.e + at, to.e + to.n, to.e + to.n + m);
  for (int i = 0; i < m; ++i) {
    const LeafEntry& x = from.e[begin + i];
    LeafEntry y{x.ref, 0};
    if (x.Tagged()) {
      for (int j = 0; j < 4; ++j) y.word |= static_cast<std::uint32_t>(ByteOf(from, x, to.skip + j)) << (24 - 8 * j);
    }
    to.e[at + i] = y;
  }
  to.n = static_cast<std::uint16_t>(to.n + m);
}

// ---------------------------------------------------------------------------------------------
// Comparisons

// A searched entry: an object (ref, its image) or key values (ref 0).
struct Probe {
  KeyImage img;
  const DBLObj* obj = nullptr;
  std::uint32_t ref = 0;
  const void* const* keys = nullptr;
  int count = 0;

  // A probe for the given key values (the first `count` key parts).
  static Probe ForKeys(const IndexRuntime& rt, const void* const* keys, int count) {
    Probe p;
    rt.ImageOfKeys(keys, count, p.img);
    p.keys = keys;
    p.count = count;
    return p;
  }
  // A probe for an object: its own keys, then its reference.
  static Probe ForObject(const IndexRuntime& rt, const DatabaseState* ds, const DBLObj* obj,
                         DBTransaction* view = nullptr) {
    Probe p;
    rt.ImageOf(obj, p.img, view);
    p.obj = obj;
    p.ref = ds->RefOf(obj);
    return p;
  }
};

// The probe against one leaf's tagged entries.
struct LeafProbe {
  bool tagged = false;
  int side = 0;             // -1 / 1: below / above every tagged entry
  int diff = 0;             // with a side: the first byte where the probe differs from them
  std::uint32_t word = 0;   // without: its window
  bool keyDecides = false;
};

LeafProbe Prepare(const TreeLeaf& l, const KeyImage& img) {
  LeafProbe lp;
  if (l.skip == kNoTagged) return lp;
  for (int i = 0; i < l.skip; ++i) {
    const int b = img.At(i);
    if (b < 0) return lp;
    if (b != l.shared[i]) {
      lp.tagged = true;
      lp.side = b < l.shared[i] ? -1 : 1;
      lp.diff = i;
      return lp;
    }
  }
  for (int i = 0; i < 4; ++i)
    if (img.At(l.skip + i) < 0) return lp;
  lp.tagged = true;
  lp.word = WindowOf(img, l.skip);
  // A search by key whose key bytes lie within the window (or end one byte after it, where the
  // leaf knows that byte): equal windows are equal keys.
  lp.keyDecides = img.complete && (img.keyLen <= l.skip + 4 || (img.keyLen == l.skip + 5 && img.keyLen == l.keyEnd &&
                                                                 img.bytes[img.keyLen - 1] == l.keyLast));
  return lp;
}

class Comparer {
 public:
  Comparer(const IndexRuntime& rt, const DatabaseState* ds, const Probe& p, DBTransaction* view = nullptr)
      : rt(rt), ds(ds), p(p), view(view) {}
  // Order of an entry's object against the probe (< 0: below), by the keys `view` sees. The
  // object's image decides where it can (reading the object once); the key types' comparisons
  // decide the rest.
  int Full(std::uint32_t ref) const {
    if (ref == p.ref) return 0;
    const DBLObj* o = ds->Deref(ref);
    KeyImage img;
    rt.ImageOf(o, img, view);
    if (p.obj) {
      const int n = std::min(img.len, p.img.len);
      if (const int c = std::memcmp(img.bytes, p.img.bytes, static_cast<std::size_t>(n))) return c < 0 ? -1 : 1;
      const int x = img.At(n), y = p.img.At(n);
      if (x >= 0 && y >= 0 && x != y) return x < y ? -1 : 1;
      return view ? rt.CompareIn(view, o, p.obj) : rt.Compare(o, p.obj);
    }
    if (p.img.complete) {
      // The key parts searched are the first keyLen bytes of the entry's image.
      const int k = p.img.keyLen;
      const int n = std::min<int>(img.len, k);
      if (const int c = std::memcmp(img.bytes, p.img.bytes, static_cast<std::size_t>(n))) return c < 0 ? -1 : 1;
      if (n == k) return 0;
    }
    return rt.CompareToKey(o, p.keys, p.count, view);
  }
  int Entry(const LeafEntry& x, const LeafProbe& lp) const {
    if (lp.tagged && x.Tagged()) {
      if (lp.side) return -lp.side;
      if (x.word != lp.word) return x.word < lp.word ? -1 : 1;
      if (x.ref == p.ref) return 0;
      if (lp.keyDecides && !p.obj) return 0;  // the key searched: not below it
      ++misses;
    }
    return Full(x.ref);
  }
  int Separator(const Sep& s) const {
    const KeyImage& a = s.img;
    const int n = std::min(a.len, p.img.len);
    if (const int c = std::memcmp(a.bytes, p.img.bytes, static_cast<std::size_t>(n))) return c < 0 ? -1 : 1;
    const int x = a.At(n), y = p.img.At(n);
    if (x >= 0 && y >= 0 && x != y) return x < y ? -1 : 1;
    return Full(s.ref);
  }
  const IndexRuntime& rt;
  const DatabaseState* ds;
  const Probe& p;
  DBTransaction* view;  // an old view whose keys order the entries (null: the objects' own)
  mutable unsigned misses = 0;
};

// The lower bound of `key` among the m values get(0) .. get(m - 1), assumed ascending, found
// without branching on the comparisons (a search in a node mispredicts half of them otherwise).
// Callers check the result against its two neighbours: values that are not in order (entries
// without a window) can only make it wrong, and the check then fails.
template <class T, class Get>
int LowerBoundBranchFree(int m, T key, Get get) {
  if (m == 0) return 0;
  int base = 0;
  while (m > 1) {
    const int half = m / 2;
    base = get(base + half) < key ? base + half : base;
    m -= half;
  }
  return base + (get(base) < key ? 1 : 0);
}

// The child of an inner node that holds the lower bound of the probe (the last one when the
// probe is above all).
int ChildFor(const TreeInner& in, const Comparer& cmp) {
  // The probe against the shared bytes, then its head.
  const KeyImage& img = cmp.p.img;
  bool tagged = true;
  int side = 0;
  std::uint64_t head = 0;
  for (int i = 0; i < in.skip; ++i) {
    const int b = img.At(i);
    if (b < 0) {
      tagged = false;
      break;
    }
    if (b != in.shared[i]) {
      side = b < in.shared[i] ? -1 : 1;
      break;
    }
  }
  // Below or above every separator: the shared bytes decide.
  if (tagged && side) return side < 0 ? 0 : in.n - 1;
  if (tagged) tagged = HeadOf(img, in.skip, &head);
  if (tagged) {
    // The heads decide where the separators on both sides of the bound have known heads that
    // differ from the probe's.
    const int m = in.n - 1;
    const int i = LowerBoundBranchFree(m, head, [&](int k) { return in.head[k]; });
    const bool belowOk = i == 0 || ((in.headKnown >> (i - 1) & 1u) && in.head[i - 1] < head);
    const bool aboveOk = i == m || ((in.headKnown >> i & 1u) && in.head[i] > head);
    if (belowOk && aboveOk) return i;
  }
  int lo = 0, hi = in.n - 1;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    int order;
    if (tagged && (in.headKnown >> mid & 1u) && in.head[mid] != head) {
      order = in.head[mid] < head ? -1 : 1;
    } else {
      order = cmp.Separator(in.sep[mid]);
    }
    if (order < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

LS_HOT int LeafLowerBound(const TreeLeaf& l, const Comparer& cmp) {
  const LeafProbe lp = Prepare(l, cmp.p.img);
  if (lp.tagged) {
    // The windows decide where the entries on both sides of the bound have windows that order
    // them against the probe (an entry whose window equals it, when it is the probe itself or
    // the key searched).
    const int n = l.n;
    const int i = lp.side < 0 ? 0 : (lp.side > 0 ? n : LowerBoundBranchFree(n, lp.word, [&](int k) { return l.e[k].word; }));
    const bool belowOk = i == 0 || (l.e[i - 1].Tagged() && (lp.side > 0 || l.e[i - 1].word < lp.word));
    bool aboveOk = i == n;
    if (!aboveOk && l.e[i].Tagged()) {
      const LeafEntry& x = l.e[i];
      aboveOk = lp.side < 0 || x.word > lp.word ||
                (x.word == lp.word && (x.ref == cmp.p.ref || (lp.keyDecides && !cmp.p.obj)));
    }
    if (belowOk && aboveOk) return i;
  }
  int lo = 0, hi = l.n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (cmp.Entry(l.e[mid], lp) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Asks for the cache lines of [p, p + bytes).
void PrefetchLines(const void* p, std::size_t bytes) {
  const auto end = reinterpret_cast<std::uintptr_t>(p) + bytes;
  for (auto line = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(63); line < end; line += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

// Asks for the cache lines a search reads in a node at once, rather than one after the other as
// the search finds it needs them: an inner node's header, heads, children and counts, or a leaf's
// header and entries. A child that holds no more entries than a leaf can is (nearly always) a
// leaf, and only the lines of those entries are asked for.
std::size_t PrefetchBytes() {
  const TreeInner probe{};
  const auto inner = static_cast<std::size_t>(reinterpret_cast<const char*>(&probe.sep) - reinterpret_cast<const char*>(&probe));
  return std::max(inner, sizeof(TreeLeaf));
}
const std::size_t kPrefetchBytes = PrefetchBytes();

void Prefetch(const TreeNode* n, std::uint32_t entries) {
  PrefetchLines(n, entries <= kLeafCap ? kLeafHead + entries * sizeof(LeafEntry) : kPrefetchBytes);
}

// The inner nodes a search went down through, and the child it took in each (`depth` is -1 when
// the tree was deeper than the path holds).
struct Path {
  static constexpr int kMax = 16;
  int depth = 0;
  const TreeInner* node[kMax];
  int child[kMax];
  // The leaf's parent (null: a root leaf, or not noted) and the leaf's place in it.
  const TreeNode* Parent() const { return depth > 0 ? node[depth - 1] : nullptr; }
  int Child() const { return depth > 0 ? child[depth - 1] : 0; }
};

// The leaf that holds the lower bound of the probe in the tree under `root`, and the entries before
// it in *before (counted only when `counted`); null when the probe is above every entry. With a
// path, the way to the leaf is noted in it.
LS_HOT const TreeLeaf* Descend(const TreeNode* root, const Comparer& cmp, std::size_t* before, bool counted, Path* path) {
  const TreeNode* n = root;
  while (!n->leaf) {
    const TreeInner* in = AsInner(n);
    const int c = ChildFor(*in, cmp);
    if (c == in->n - 1 && n == root && cmp.Separator(in->sep[c]) < 0) return nullptr;
    if (path && path->depth >= 0) {
      if (path->depth == Path::kMax) {
        path->depth = -1;
      } else {
        path->node[path->depth] = in;
        path->child[path->depth++] = c;
      }
    }
    n = in->child[c];
    Prefetch(n, in->count[c]);
    if (counted)
      for (int i = 0; i < c; ++i) *before += in->count[i];
  }
  return AsLeaf(n);
}

// Position of the first entry not below the probe, in the tree under `root` of `size` entries.
// With a leaf asked for, the position is counted only when `counted`; with a path, the way to
// the leaf is noted in it.
std::size_t LowerBoundIn(const TreeNode* root, std::size_t size, const Comparer& cmp,
                         const TreeLeaf** leafOut = nullptr, int* indexOut = nullptr, bool counted = true,
                         Path* path = nullptr) {
  if (!root) return 0;
  std::size_t before = 0;
  const TreeLeaf* leaf = Descend(root, cmp, &before, !leafOut || counted, path);
  if (!leaf) return size;
  const int at = LeafLowerBound(*leaf, cmp);
  if (leafOut) {
    *leafOut = leaf;
    *indexOut = at;
  }
  return before + static_cast<std::size_t>(at);
}

std::uint32_t RefAt(const TreeNode* root, std::size_t pos);

// Whether the entry's key is the key of the probe's complete image (1), is not (0), or the leaf
// cannot tell (-1). Key images of whole keys never start one another, so equal leading key bytes
// are equal keys.
LS_HOT int KeyMatch(const TreeLeaf& l, const LeafEntry& x, const KeyImage& img) {
  if (!img.complete || !x.Tagged() || l.skip == kNoTagged) return -1;
  for (int i = 0; i < img.keyLen; ++i) {
    int b = ByteOf(l, x, i);
    if (b < 0 && i + 1 == l.keyEnd) b = l.keyLast;
    if (b < 0) return -1;
    if (b != img.bytes[i]) return 0;
  }
  return 1;
}

// The object at the lower bound `pos` of a key search if it has exactly that key, else null.
DBLObj* ExactAt(const TreeNode* root, std::size_t pos, const TreeLeaf* leaf, int index, const Comparer& cmp) {
  if (leaf && index < leaf->n) {
    const int m = KeyMatch(*leaf, leaf->e[index], cmp.p.img);
    if (m == 0) return nullptr;
    DBLObj* o = cmp.ds->Deref(leaf->e[index].ref);
    if (m == 1) return o;
    return cmp.Full(leaf->e[index].ref) == 0 ? o : nullptr;
  }
  const std::uint32_t ref = RefAt(root, pos);
  return cmp.Full(ref) == 0 ? cmp.ds->Deref(ref) : nullptr;
}

// Position of `obj` in the tree where its key says; false when it is not there.
bool PositionIn(const TreeNode* root, std::size_t size, const IndexRuntime& rt, const DatabaseState* ds,
                const DBLObj* obj, std::size_t* pos, DBTransaction* view = nullptr);

// Leaves are allocated wherever their splits happened, so a walk that reaches one cold waits for
// memory: the leaf a walk will read next is fetched while it reads the current one.
void PrefetchChild(const TreeInner* in, int i) { Prefetch(in->child[i], in->count[i]); }

// The leaf holding position `pos`, and the position of its first entry; with `parent`, the leaf's
// parent (null for a root leaf) and the leaf's place in it.
const TreeLeaf* LeafAt(const TreeNode* n, std::size_t pos, std::size_t* start, const TreeNode** parent = nullptr,
                       int* child = nullptr) {
  std::size_t before = 0;
  const TreeNode* up = nullptr;
  int i = 0;
  while (!n->leaf) {
    const TreeInner* in = AsInner(n);
    i = 0;
    while (i + 1 < in->n && pos - before >= in->count[i]) before += in->count[i++];
    up = n;
    n = in->child[i];
  }
  *start = before;
  if (parent) {
    *parent = up;
    *child = i;
  }
  return AsLeaf(n);
}

std::uint32_t RefAt(const TreeNode* root, std::size_t pos) {
  std::size_t start = 0;
  const TreeLeaf* l = LeafAt(root, pos, &start);
  return l->e[pos - start].ref;
}

void AppendAll(const TreeNode* n, const DatabaseState* ds, std::vector<DBLObj*>& out) {
  if (n->leaf) {
    const TreeLeaf* l = AsLeaf(n);
    for (int i = 0; i < l->n; ++i) out.push_back(ds->Deref(l->e[i].ref));
    return;
  }
  const TreeInner* in = AsInner(n);
  for (int i = 0; i < in->n; ++i) {
    if (i + 1 < in->n && in->child[i]->leaf) PrefetchChild(in, i + 1);
    AppendAll(in->child[i], ds, out);
  }
}

bool PositionIn(const TreeNode* root, std::size_t size, const IndexRuntime& rt, const DatabaseState* ds,
                const DBLObj* obj, std::size_t* pos, DBTransaction* view) {
  if (!root) return false;
  const Probe p = Probe::ForObject(rt, ds, obj, view);
  const Comparer cmp(rt, ds, p, view);
  // An entry in the set is in the leaf its key leads to: its reference finds it there, with no
  // comparison of the leaf's entries (a window that cannot order two entries reads their objects).
  std::size_t before = 0;
  const TreeLeaf* leaf = Descend(root, cmp, &before, true, nullptr);
  if (!leaf) return false;
  // An object of another database, or another database's object among the entries, has a
  // reference that may be one of this database's.
  if (!ds->foreignEntries.load(std::memory_order_relaxed) && DBSlab::Of(obj)->db == ds->db)
    for (int i = 0; i < leaf->n; ++i)
      if (leaf->e[i].ref == p.ref) {
        *pos = before + static_cast<std::size_t>(i);
        return true;
      }
  // By key: its bound in the leaf, or past the leaf's end.
  const int index = LeafLowerBound(*leaf, cmp);
  const std::size_t at = before + static_cast<std::size_t>(index);
  if (at >= size || (index < leaf->n ? leaf->e[index].ref : RefAt(root, at)) != p.ref) return false;
  *pos = at;
  return true;
}

// Position of `ref` by a walk of the whole tree (an entry whose key changed without re-sorting).
bool FindRefByWalk(const TreeNode* n, std::uint32_t ref, std::size_t* pos) {
  if (n->leaf) {
    const TreeLeaf* l = AsLeaf(n);
    for (int i = 0; i < l->n; ++i)
      if (l->e[i].ref == ref) {
        *pos += static_cast<std::size_t>(i);
        return true;
      }
    *pos += l->n;
    return false;
  }
  const TreeInner* in = AsInner(n);
  for (int i = 0; i < in->n; ++i)
    if (FindRefByWalk(in->child[i], ref, pos)) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Changes (on nodes the live set owns)

struct Context {
  const IndexRuntime& rt;
  const DatabaseState* ds;
  const Probe* probe;          // insertions: the new entry
  DBTransaction* view = nullptr;  // an old view whose keys order the entries
  // The last separator read from an object: a removal that takes a node's last entry makes the
  // same entry the last of every node above it too.
  mutable Sep last{0, {}};
};

Sep SepOf(const Context& cx, std::uint32_t ref) {
  if (cx.probe && ref == cx.probe->ref) return Sep{ref, cx.probe->img};
  if (ref != cx.last.ref) {
    cx.last.ref = ref;
    cx.rt.ImageOf(cx.ds->Deref(ref), cx.last.img, cx.view);
  }
  return cx.last;
}

// Sets the separator of child i after its last entry may have changed.
LS_HOT void SyncSep(const Context& cx, TreeInner& in, int i) {
  const std::uint32_t last = LastRef(in.child[i]);
  if (in.sep[i].ref == last) return;
  in.sep[i] = SepOf(cx, last);
  // The ends decide the shared bytes; between them a separator shares them. A new end that
  // leaves the shared length as it was changes its own head only.
  if (i > 0 && i < in.n - 1) {
    SetHead(in, i);
    return;
  }
  const KeyImage& a = in.sep[0].img;
  const KeyImage& b = in.sep[in.n - 1].img;
  int k = 0;
  while (k < KeyImage::kMax && a.At(k) > 0 && a.At(k) == b.At(k)) ++k;
  if (k == in.skip && std::equal(a.bytes, a.bytes + k, in.shared)) SetHead(in, i);
  else SetHeads(in);
}

// The child of an inner node holding position `pos` (at a boundary the later one: an entry
// inserted there starts it, the earlier one keeps its last entry); `before` gets the entries
// under the children before it.
int ChildAt(const TreeInner& in, std::size_t pos, std::size_t* before) {
  int i = 0;
  std::size_t b = 0;
  while (i + 1 < in.n && pos - b >= in.count[i]) b += in.count[i++];
  *before = b;
  return i;
}

// Moves m entries (children) between the siblings at i and i + 1 of `in`, both the live set's own:
// from the front of i + 1 to the end of i (m > 0), or from the end of i to the front of i + 1
// (m < 0). Both must have the room.
void Shift(const Context& cx, TreeInner& in, int i, int m) {
  TreeNode* a = in.child[i];
  TreeNode* b = in.child[i + 1];
  std::uint32_t moved = 0;  // entries under what moved
  if (a->leaf) {
    TreeLeaf* la = AsLeaf(a);
    TreeLeaf* lb = AsLeaf(b);
    if (m > 0) {
      MoveEntries(*la, la->n, *lb, 0, m);
      std::copy(lb->e + m, lb->e + lb->n, lb->e);
      lb->n = static_cast<std::uint16_t>(lb->n - m);
    } else {
      MoveEntries(*lb, 0, *la, la->n + m, la->n);
      la->n = static_cast<std::uint16_t>(la->n + m);
    }
    moved = static_cast<std::uint32_t>(m > 0 ? m : -m);
  } else {
    TreeInner* ia = AsInner(a);
    TreeInner* ib = AsInner(b);
    if (m > 0) {
      for (int j = 0; j < m; ++j) {
        ia->count[ia->n + j] = ib->count[j];
        ia->child[ia->n + j] = ib->child[j];
        ia->sep[ia->n + j] = ib->sep[j];
        moved += ib->count[j];
      }
      std::copy(ib->count + m, ib->count + ib->n, ib->count);
      std::copy(ib->child + m, ib->child + ib->n, ib->child);
      std::copy(ib->sep + m, ib->sep + ib->n, ib->sep);
      ia->n = static_cast<std::uint16_t>(ia->n + m);
      ib->n = static_cast<std::uint16_t>(ib->n - m);
    } else {
      const int k = -m;
      std::copy_backward(ib->count, ib->count + ib->n, ib->count + ib->n + k);
      std::copy_backward(ib->child, ib->child + ib->n, ib->child + ib->n + k);
      std::copy_backward(ib->sep, ib->sep + ib->n, ib->sep + ib->n + k);
      for (int j = 0; j < k; ++j) {
        ib->count[j] = ia->count[ia->n - k + j];
        ib->child[j] = ia->child[ia->n - k + j];
        ib->sep[j] = ia->sep[ia->n - k + j];
        moved += ib->count[j];
      }
      ia->n = static_cast<std::uint16_t>(ia->n - k);
      ib->n = static_cast<std::uint16_t>(ib->n + k);
    }
    SetHeads(*ia);
    SetHeads(*ib);
  }
  if (m > 0) {
    in.count[i] += moved;
    in.count[i + 1] -= moved;
  } else {
    in.count[i] -= moved;
    in.count[i + 1] += moved;
  }
  SyncSep(cx, in, i);
  if (b->n) SyncSep(cx, in, i + 1);
}

// Where a full node splits. `keep` nodes are what the parent planned (or -1); the ends of the set
// come first: entries added in order there (ascending or descending loads) leave full nodes behind
// them. Elsewhere an insertion at a node's end leaves most room on its side.
constexpr int kLeftEdge = 1, kRightEdge = 2;
int KeepFor(bool leaf, int at, int cap, int edge, int planned) {
  if ((edge & kRightEdge) && at >= cap) return cap;
  if ((edge & kLeftEdge) && at == (leaf ? 0 : 1)) return at;
  if (planned >= 0) return planned;
  if (at >= cap) return cap - cap / 8;
  if (at == 0) return cap / 8;
  return cap / 2;
}

// Splits a full node, keeping `keep` entries; returns the new right node.
TreeNode* SplitNode(TreeNode* n, int keep) {
  if (n->leaf) {
    TreeLeaf* l = AsLeaf(n);
    TreeLeaf* r = NewLeaf();
    r->skip = l->skip;
    r->keyEnd = l->keyEnd;
    r->keyLast = l->keyLast;
    std::copy(l->shared, l->shared + kMaxSkip, r->shared);
    std::copy(l->e + keep, l->e + l->n, r->e);
    r->n = static_cast<std::uint16_t>(l->n - keep);
    l->n = static_cast<std::uint16_t>(keep);
    return r;
  }
  TreeInner* in = AsInner(n);
  TreeInner* r = NewInner();
  const int m = in->n - keep;
  for (int i = 0; i < m; ++i) {
    r->count[i] = in->count[keep + i];
    r->child[i] = in->child[keep + i];
    r->sep[i] = in->sep[keep + i];
  }
  r->n = static_cast<std::uint16_t>(m);
  in->n = static_cast<std::uint16_t>(keep);
  return r;
}

// Makes room in the full leaf at child i by moving entries to a neighbour with room (half of its
// room, so that both keep some); false when neither has room for two.
bool ShiftToNeighbour(const Context& cx, TreeInner& in, int i) {
  const int left = i > 0 ? kLeafCap - in.child[i - 1]->n : 0;
  const int right = i + 1 < in.n ? kLeafCap - in.child[i + 1]->n : 0;
  if (std::max(left, right) < 2) return false;
  Own(in.child[i]);
  if (left >= right) {
    Own(in.child[i - 1]);
    Shift(cx, in, i - 1, left / 2);
  } else {
    Own(in.child[i + 1]);
    Shift(cx, in, i, -(right / 2));
  }
  return true;
}

// How the parent wants a full child to split when its neighbours are full too: the two become
// three, each two thirds full (the new node takes a third of the child, then is evened out with
// the neighbour).
enum class Third { NONE, RIGHT, LEFT };

// Inserts the probe's entry at position `pos` of the subtree in `slot`; returns the new right
// sibling when the node split. `edge` says whether the node is the first (kLeftEdge) or the last
// (kRightEdge) of its level; `planned` is where the parent wants it to split (-1: no plan).
LS_HOT TreeNode* InsertAt(const Context& cx, TreeNode*& slot, std::size_t pos, int edge, int planned, int* leafPos,
                   TreeLeaf** leafOut) {
  TreeNode* n = Own(slot);
  if (n->leaf) {
    TreeLeaf* l = AsLeaf(n);
    if (l->n == l->cap && l->cap < kLeafCap) l = Grow(slot);
    int at = static_cast<int>(pos);
    TreeNode* right = nullptr;
    if (l->n == kLeafCap) {
      const int keep = KeepFor(true, at, kLeafCap, edge, planned);
      right = SplitNode(l, keep);
      // At the split point the entry goes to the side with room.
      if (at > keep || keep == kLeafCap) {
        l = AsLeaf(right);
        at -= keep;
      }
    }
    PutEntry(*l, at, cx.probe->ref, cx.probe->img);
    *leafPos = at;
    *leafOut = l;
    return right;
  }
  TreeInner* in = AsInner(n);
  std::size_t before = 0;
  int i = ChildAt(*in, pos, &before);
  TreeNode* c = in->child[i];
  const int cap = c->leaf ? kLeafCap : kInnerCap;
  Third third = Third::NONE;
  int childPlan = -1;
  int childEdge = ((edge & kLeftEdge) && i == 0 ? kLeftEdge : 0) | ((edge & kRightEdge) && i + 1 == in->n ? kRightEdge : 0);
  if (c->n == cap) {
    if (c->leaf && ShiftToNeighbour(cx, *in, i)) {
      i = ChildAt(*in, pos, &before);
      childEdge = ((edge & kLeftEdge) && i == 0 ? kLeftEdge : 0) | ((edge & kRightEdge) && i + 1 == in->n ? kRightEdge : 0);
    } else if (i + 1 < in->n && in->child[i + 1]->n >= cap - 1) {
      third = Third::RIGHT;
      childPlan = cap - cap / 3;
    } else if (i > 0 && in->child[i - 1]->n >= cap - 1) {
      third = Third::LEFT;
      childPlan = cap / 3;
    }
  }
  TreeNode* split = InsertAt(cx, in->child[i], pos - before, childEdge, childPlan, leafPos, leafOut);
  ++in->count[i];
  if (!split) {
    SyncSep(cx, *in, i);
    return nullptr;
  }
  // The child split: its left part stays at i, its right part goes after it.
  TreeNode* left = in->child[i];
  in->count[i] = static_cast<std::uint32_t>(Total(left));
  in->sep[i] = SepOf(cx, LastRef(left));
  TreeNode* right = nullptr;
  int at = i + 1;
  TreeInner* target = in;
  if (in->n == kInnerCap) {
    const int keep = KeepFor(false, at, kInnerCap, edge, planned);
    right = SplitNode(in, keep);
    // At the split point the new child starts the right node: at the left end of the set that
    // leaves the right node full.
    if (at >= keep) {
      target = AsInner(right);
      at -= keep;
    }
  }
  for (int j = target->n; j > at; --j) {
    target->count[j] = target->count[j - 1];
    target->child[j] = target->child[j - 1];
    target->sep[j] = target->sep[j - 1];
  }
  target->child[at] = split;
  target->count[at] = static_cast<std::uint32_t>(Total(split));
  target->sep[at] = SepOf(cx, LastRef(split));
  ++target->n;
  SetHeads(*in);
  if (right) SetHeads(*AsInner(right));
  // Two full nodes become three: the new one is evened out with the full neighbour.
  if (third == Third::RIGHT && at + 1 < target->n) {
    TreeNode* b = Own(target->child[at + 1]);
    const int m = (b->n - split->n) / 2;
    if (m > 0) Shift(cx, *target, at, m);
  } else if (third == Third::LEFT && at >= 2 && target->child[at - 1] == left) {
    TreeNode* l = Own(target->child[at - 2]);
    const int m = (l->n - left->n) / 2;
    if (m > 0) {
      Shift(cx, *target, at - 2, -m);
      if (left->leaf && *leafOut == AsLeaf(left)) *leafPos += m;
    }
  }
  return right;
}

// Inserts the probe at entry `at` of the leaf a search ended in, when the leaf has room and no
// version shares a node on the way to it (the usual case): no second descent by position.
bool InsertOnPath(const Context& cx, const Path& path, const TreeLeaf* found, int at, int* leafPos,
                  TreeLeaf** leafOut) {
  if (!found || path.depth < 0 || found->n == found->cap || found->refs.load(std::memory_order_acquire) != 1) return false;
  for (int d = 0; d < path.depth; ++d)
    if (path.node[d]->refs.load(std::memory_order_acquire) != 1) return false;
  // Every node on the way is the live set's own: the search's const pointers are its nodes.
  TreeLeaf* l = const_cast<TreeLeaf*>(found);
  PutEntry(*l, at, cx.probe->ref, cx.probe->img);
  for (int d = path.depth; d-- > 0;) {
    TreeInner* in = const_cast<TreeInner*>(path.node[d]);
    ++in->count[path.child[d]];
    SyncSep(cx, *in, path.child[d]);
  }
  *leafPos = at;
  *leafOut = l;
  return true;
}

// Merges or balances child i of `in` with a neighbour when it holds too few entries.
void Rebalance(const Context& cx, TreeInner& in, int i) {
  TreeNode* c = in.child[i];
  const int cap = c->leaf ? kLeafCap : kInnerCap;
  if (c->n >= cap / 4 || in.n < 2) return;
  const int li = i > 0 ? i - 1 : i;  // the pair (li, li + 1)
  TreeNode* a = Own(in.child[li]);
  TreeNode* b = Own(in.child[li + 1]);
  const int total = a->n + b->n;
  const int want = total <= cap * 3 / 4 ? total : total / 2;  // entries left in a
  if (want != a->n) Shift(cx, in, li, want - a->n);
  if (b->n == 0) {
    ReleaseNode(b);
    for (int j = li + 1; j + 1 < in.n; ++j) {
      in.count[j] = in.count[j + 1];
      in.child[j] = in.child[j + 1];
      in.sep[j] = in.sep[j + 1];
    }
    --in.n;
    SetHeads(in);
  }
}

// Removes the entry at position `pos` of the subtree in `slot`.
void RemoveAt(const Context& cx, TreeNode*& slot, std::size_t pos) {
  TreeNode* n = Own(slot);
  if (n->leaf) {
    TreeLeaf* l = AsLeaf(n);
    std::copy(l->e + pos + 1, l->e + l->n, l->e + pos);
    --l->n;
    return;
  }
  TreeInner* in = AsInner(n);
  std::size_t before = 0;
  const int i = ChildAt(*in, pos, &before);
  RemoveAt(cx, in->child[i], pos - before);
  --in->count[i];
  if (in->child[i]->n == 0) {
    ReleaseNode(in->child[i]);
    for (int j = i; j + 1 < in->n; ++j) {
      in->count[j] = in->count[j + 1];
      in->child[j] = in->child[j + 1];
      in->sep[j] = in->sep[j + 1];
    }
    --in->n;
    SetHeads(*in);
    return;
  }
  // A separator is its child's last entry, image and reference: one that kept the image of the
  // entry removed would order a probe by two different keys (the image where it decides, the
  // object where it cannot), and an entry between the two could land beyond it. A removal of a
  // child's last entry reads the new one's image once for every level.
  SyncSep(cx, *in, i);
  Rebalance(cx, *in, i);
}

}  // namespace

void RetainNode(TreeNode* node) { node->refs.fetch_add(1, std::memory_order_relaxed); }

void ReleaseNode(TreeNode* node) {
  if (node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (node->leaf) {
    FreeLeaf(AsLeaf(node));
    return;
  }
  TreeInner* in = AsInner(node);
  for (int i = 0; i < in->n; ++i) ReleaseNode(in->child[i]);
  delete in;
}

// ---------------------------------------------------------------------------------------------
// SetView

// A walk asks for the two leaves after the one it steps to (reading a leaf's entries takes less
// time than a leaf takes to arrive from memory). A search that lands on a leaf asks for none, nor
// does its first step to a sibling: a seek reads a few entries and goes elsewhere.
namespace {
void PrefetchAhead(const TreeInner* in, int child, int step) {
  for (int k = child + step; k != child + 3 * step && k >= 0 && k < in->n; k += step) PrefetchChild(in, k);
}
}  // namespace

void SetView::MoveToLeafOf(std::size_t pos) const {
  if (itsLeaf && itsParent) {
    // A walk steps to a sibling under the same parent without a search from the root.
    const TreeInner* in = AsInner(itsParent);
    const bool searched = itsSearched;
    itsSearched = false;
    if (pos == itsLeafStart + itsLeaf->n && itsChild + 1 < in->n) {
      itsLeafStart = pos;
      itsLeaf = in->child[++itsChild];
      if (!searched) PrefetchAhead(in, itsChild, 1);
      return;
    }
    if (pos + 1 == itsLeafStart && itsChild > 0) {
      itsLeaf = in->child[--itsChild];
      itsLeafStart -= in->count[itsChild];
      if (!searched) PrefetchAhead(in, itsChild, -1);
      return;
    }
  }
  itsSearched = false;
  itsLeaf = LeafAt(itsRoot, pos, &itsLeafStart, &itsParent, &itsChild);
}

void SetView::PrefetchNext(int entries) const {
  const TreeInner* in = itsParent ? AsInner(itsParent) : nullptr;
  if (!itsLeaf || !in || itsChild + 1 >= in->n) return;
  const auto n = std::min(static_cast<std::uint32_t>(entries), in->count[itsChild + 1]);
  PrefetchLines(in->child[itsChild + 1], kLeafHead + n * sizeof(LeafEntry));
}

DBLObj* SetView::At(std::size_t pos) const {
  if (!itsLeaf || pos < itsLeafStart || pos >= itsLeafStart + itsLeaf->n) MoveToLeafOf(pos);
  return itsDs->Deref(AsLeaf(itsLeaf)->e[pos - itsLeafStart].ref);
}

int SetView::LeafRun(std::size_t pos, std::size_t from, std::size_t to, DBLObj** out, std::size_t* start) const {
  if (!itsLeaf || pos < itsLeafStart || pos >= itsLeafStart + itsLeaf->n) MoveToLeafOf(pos);
  const TreeLeaf* leaf = AsLeaf(itsLeaf);
  const int first = from > itsLeafStart ? static_cast<int>(from - itsLeafStart) : 0;
  const int last = static_cast<int>(std::min<std::size_t>(leaf->n, to - itsLeafStart));
  for (int i = first; i < last; ++i) out[i - first] = itsDs->Deref(leaf->e[i].ref);
  *start = itsLeafStart + static_cast<std::size_t>(first);
  return last - first;
}

std::unique_lock<std::recursive_mutex> SetView::KeysLock() const {
  if (!itsView || itsView->IsOldView()) return {};
  return std::unique_lock<std::recursive_mutex>(const_cast<DatabaseState*>(itsDs)->dataMutex);
}

std::size_t SetView::LowerBound(const IndexRuntime& rt, const void* const* keys, int count) const {
  const auto lock = KeysLock();
  const Probe p = Probe::ForKeys(rt, keys, count);
  const TreeLeaf* leaf = nullptr;
  int index = 0;
  Path path;
  const std::size_t pos = LowerBoundIn(itsRoot, itsSize, Comparer(rt, itsDs, p, itsView), &leaf, &index, true, &path);
  KeepLeaf(leaf, pos - static_cast<std::size_t>(index), path.Parent(), path.Child());
  return pos;
}

// A search ends in the leaf that the reads after it want first; the walk after it steps to the
// leaf's siblings through its parent.
void SetView::KeepLeaf(const TreeNode* leaf, std::size_t start, const TreeNode* parent, int child) const {
  if (!leaf) return;
  itsLeaf = leaf;
  itsLeafStart = start;
  itsParent = parent;
  itsChild = child;
  itsSearched = true;
}

DBLObj* SetView::Find(const IndexRuntime& rt, const void* const* keys, int count, std::size_t* pos) const {
  const auto lock = KeysLock();
  const Probe p = Probe::ForKeys(rt, keys, count);
  const Comparer cmp(rt, itsDs, p, itsView);
  const TreeLeaf* leaf = nullptr;
  int index = 0;
  Path path;
  *pos = LowerBoundIn(itsRoot, itsSize, cmp, &leaf, &index, true, &path);
  KeepLeaf(leaf, *pos - static_cast<std::size_t>(index), path.Parent(), path.Child());
  if (*pos >= itsSize) return nullptr;
  return ExactAt(itsRoot, *pos, leaf, index, cmp);
}

bool SetView::PositionOf(const IndexRuntime& rt, const DBLObj* obj, std::size_t* pos) const {
  const auto lock = KeysLock();
  return PositionIn(itsRoot, itsSize, rt, itsDs, obj, pos, itsView);
}

void SetView::AppendTo(std::vector<DBLObj*>& out) const {
  if (!itsRoot) return;
  out.reserve(out.size() + itsSize);
  AppendAll(itsRoot, itsDs, out);
}

// ---------------------------------------------------------------------------------------------
// KeyedSet

KeyedSet::~KeyedSet() {
  if (itsRoot) ReleaseNode(itsRoot);
}

SetView KeyedSet::View() const {
  SetView v;
  v.itsDs = itsDs;
  v.itsSize = itsSize;
  v.itsRoot = itsRoot;
  if (itsRoot) RetainNode(itsRoot);
  return v;
}

SetView KeyedSet::Snapshot() const { return View(); }

LS_HOT bool KeyedSet::Insert(const IndexRuntime& rt, DBLObj* obj, DBTransaction* view) {
  const Probe p = Probe::ForObject(rt, itsDs, obj, view);
  if (DBSlab::Of(obj)->db != itsDs->db) itsDs->foreignEntries.store(true, std::memory_order_relaxed);
  if (!itsRoot) {
    TreeLeaf* l = NewLeaf(kSmallCap);
    PutEntry(*l, 0, p.ref, p.img);
    itsRoot = l;
    itsSize = 1;
    KeepOnly();
    return false;
  }
  const Comparer cmp(rt, itsDs, p, view);
  const TreeLeaf* found = nullptr;
  int index = 0;
  Path path;
  const std::size_t pos = LowerBoundIn(itsRoot, itsSize, cmp, &found, &index, true, &path);
  if (pos < itsSize && (index < found->n ? found->e[index].ref : RefAt(itsRoot, pos)) == p.ref) return false;  // already there
  if (!found) {
    // Above every entry (an append): at the end of the last leaf, the last child all the way down.
    const TreeNode* n = itsRoot;
    for (; !n->leaf && path.depth < Path::kMax; n = AsInner(n)->child[n->n - 1]) {
      path.node[path.depth] = AsInner(n);
      path.child[path.depth++] = n->n - 1;
    }
    if (n->leaf) {
      found = AsLeaf(n);
      index = n->n;
    }
  }
  const Context cx{rt, itsDs, &p, view};
  int leafPos = 0;
  TreeLeaf* leaf = nullptr;
  if (InsertOnPath(cx, path, found, index, &leafPos, &leaf)) {
    // Inserted where the search ended.
  } else if (TreeNode* right = InsertAt(cx, itsRoot, pos, kLeftEdge | kRightEdge, -1, &leafPos, &leaf)) {
    TreeInner* root = NewInner();
    root->n = 2;
    root->child[0] = itsRoot;
    root->child[1] = right;
    for (int i = 0; i < 2; ++i) {
      root->count[i] = static_cast<std::uint32_t>(Total(root->child[i]));
      root->sep[i] = SepOf(cx, LastRef(root->child[i]));
    }
    SetHeads(*root);
    itsRoot = root;
  }
  ++itsSize;
  KeepOnly();
  // Windows that often fail to decide start too early: the leaf's keys were further apart when
  // they were set. They are read again from the objects only then.
  leaf->misses = static_cast<std::uint8_t>(std::min(255u, leaf->misses + cmp.misses));
  if (leaf->misses >= 8) Refill(*leaf, rt, itsDs, view);
  if (!rt.unique || view) return false;
  // Equal keys end up next to each other: the leaf's bytes tell most neighbours apart.
  for (const int d : {1, -1}) {
    const std::size_t at = pos + static_cast<std::size_t>(d);
    if (at >= itsSize) continue;
    const int i = leafPos + d;
    const int m = i >= 0 && i < leaf->n ? KeyMatch(*leaf, leaf->e[i], p.img) : -1;
    if (m == 1) return true;
    if (m == 0) continue;
    if (rt.CompareKeys(itsDs->Deref(RefAt(itsRoot, at)), obj) == 0) return true;
  }
  return false;
}

bool KeyedSet::Remove(const IndexRuntime& rt, DBLObj* obj) {
  // A set of one holds `obj` when its entry is `obj`'s reference, wherever its key puts it: no
  // search, no key image of the object.
  if (itsSize == 1 && !itsDs->foreignEntries.load(std::memory_order_relaxed) && DBSlab::Of(obj)->db == itsDs->db) {
    if (itsOnly != itsDs->RefOf(obj)) return false;
    RemoveAtPos(rt, 0);
    return true;
  }
  std::size_t pos = 0;
  if (!PositionIn(itsRoot, itsSize, rt, itsDs, obj, &pos)) {
    // Not where its key says (the key changed without re-sorting): look through the whole set.
    pos = 0;
    if (!itsRoot || !FindRefByWalk(itsRoot, itsDs->RefOf(obj), &pos)) return false;
  }
  RemoveAtPos(rt, pos);
  return true;
}

void KeyedSet::RemoveAtPos(const IndexRuntime& rt, std::size_t pos) {
  const Context cx{rt, itsDs, nullptr, nullptr};
  RemoveAt(cx, itsRoot, pos);
  --itsSize;
  if (itsRoot->n == 0) {
    ReleaseNode(itsRoot);
    itsRoot = nullptr;
  } else if (!itsRoot->leaf && itsRoot->n == 1) {
    TreeNode* only = AsInner(itsRoot)->child[0];
    RetainNode(only);
    ReleaseNode(itsRoot);
    itsRoot = only;
  }
  KeepOnly();
}

void KeyedSet::KeepOnly() { itsOnly = itsSize == 1 ? RefAt(itsRoot, 0) : 0; }

SetView KeyedSet::VersionFor(const IndexRuntime& rt, DBTransaction* view, const std::vector<const DBLObj*>& leave,
                             const std::vector<DBLObj*>& back) const {
  // A scratch set sharing this one's nodes: its changes copy what they touch.
  KeyedSet scratch(itsDs);
  scratch.itsRoot = itsRoot;
  scratch.itsSize = itsSize;
  scratch.itsOnly = itsOnly;
  if (itsRoot) RetainNode(itsRoot);
  // The entries leave from where their keys put them now: until the last has left, the set is in
  // the order of the keys now, and so are the separators the removals write (an entry still to
  // leave may become a node's last, and its key in the view lies elsewhere). The keys that stay are
  // the same in the view and now; those that come back are placed by the view's keys.
  for (const DBLObj* o : leave) {
    std::size_t pos = 0;
    if (PositionIn(scratch.itsRoot, scratch.itsSize, rt, itsDs, o, &pos)) scratch.RemoveAtPos(rt, pos);
  }
  for (DBLObj* o : back) scratch.Insert(rt, o, view);
  SetView v = scratch.View();
  v.itsView = view;
  return v;
}

bool KeyedSet::Contains(const IndexRuntime& rt, const DBLObj* obj) const {
  std::size_t pos = 0;
  return PositionIn(itsRoot, itsSize, rt, itsDs, obj, &pos);
}

bool KeyedSet::Neighbours(const IndexRuntime& rt, const DBLObj* obj, DBLObj** prev, DBLObj** next) const {
  *prev = *next = nullptr;
  std::size_t pos = 0;
  if (!PositionIn(itsRoot, itsSize, rt, itsDs, obj, &pos)) return false;
  if (pos > 0) *prev = itsDs->Deref(RefAt(itsRoot, pos - 1));
  if (pos + 1 < itsSize) *next = itsDs->Deref(RefAt(itsRoot, pos + 1));
  return true;
}

void KeyedSet::EqualKeyRun(const IndexRuntime& rt, const DBLObj* obj, std::vector<DBLObj*>& out) const {
  std::size_t pos = 0;
  if (!PositionIn(itsRoot, itsSize, rt, itsDs, obj, &pos)) return;
  const SetView v = View();
  std::size_t first = pos;
  while (first > 0 && rt.CompareKeys(v.At(first - 1), obj) == 0) --first;
  std::size_t end = pos + 1;
  while (end < itsSize && rt.CompareKeys(v.At(end), obj) == 0) ++end;
  for (std::size_t i = first; i < end; ++i) out.push_back(v.At(i));
}

DBLObj* KeyedSet::FindKey(const IndexRuntime& rt, const void* const* keys, int count, std::size_t* lowerPos) const {
  const Probe p = Probe::ForKeys(rt, keys, count);
  const Comparer cmp(rt, itsDs, p);
  const TreeLeaf* leaf = nullptr;
  int index = 0;
  std::size_t pos = LowerBoundIn(itsRoot, itsSize, cmp, &leaf, &index, lowerPos != nullptr);
  if (lowerPos) *lowerPos = pos;
  if (pos >= itsSize || !leaf) return nullptr;
  // The bound past its leaf's end (a separator above its child's last entry, as a key changed
  // without re-sorting leaves one): by position.
  if (index >= leaf->n && !lowerPos) {
    pos = LowerBoundIn(itsRoot, itsSize, cmp);
    if (pos >= itsSize) return nullptr;
  }
  return ExactAt(itsRoot, pos, leaf, index, cmp);
}

void KeyedSet::AppendTo(std::vector<DBLObj*>& out) const {
  if (itsSize == 1) {
    out.push_back(itsDs->Deref(itsOnly));
    return;
  }
  if (!itsRoot) return;
  out.reserve(out.size() + itsSize);
  AppendAll(itsRoot, itsDs, out);
}

// ---------------------------------------------------------------------------------------------
// Removal of many entries at once

namespace {

// Leaves and inner nodes built anew hold this many entries (as those an ascending insertion
// leaves behind), so that later insertions do not split them at once.
constexpr int kBuiltLeafFill = kLeafCap - kLeafCap / 8;
constexpr int kBuiltInnerFill = kInnerCap - kInnerCap / 8;

// Calls f(leaf) for the leaves under `n` in order.
template <class F>
void ForEachLeaf(const TreeNode* n, F& f) {
  if (n->leaf) {
    f(*AsLeaf(n));
    return;
  }
  const TreeInner* in = AsInner(n);
  for (int i = 0; i < in->n; ++i) ForEachLeaf(in->child[i], f);
}

// Inner nodes over `level` (in order), up to one root; the nodes of `level` pass to them.
TreeNode* BuildUp(const Context& cx, std::vector<TreeNode*> level) {
  while (level.size() > 1) {
    const std::size_t groups = (level.size() + kBuiltInnerFill - 1) / kBuiltInnerFill;
    std::vector<TreeNode*> up;
    up.reserve(groups);
    std::size_t at = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      // Spread evenly: no node ends below a quarter of its capacity.
      const std::size_t take = level.size() / groups + (g < level.size() % groups ? 1 : 0);
      TreeInner* in = NewInner();
      for (std::size_t i = 0; i < take; ++i) {
        TreeNode* c = level[at++];
        in->child[i] = c;
        in->count[i] = static_cast<std::uint32_t>(Total(c));
        in->sep[i] = SepOf(cx, LastRef(c));
      }
      in->n = static_cast<std::uint16_t>(take);
      SetHeads(*in);
      up.push_back(in);
    }
    level = std::move(up);
  }
  return level.empty() ? nullptr : level[0];
}

}  // namespace

std::size_t KeyedSet::RemoveWhere(const IndexRuntime& rt, const std::function<bool(std::uint32_t)>& drop) {
  if (!itsRoot) return 0;
  // The kept entries, in order, go to new leaves (versions keep the old nodes); each run of kept
  // entries of one old leaf moves at once, its windows re-expressed for the new leaf.
  std::vector<TreeNode*> leaves;
  TreeLeaf* cur = nullptr;
  std::size_t kept = 0;
  auto move = [&](const TreeLeaf& from, int begin, int end) {
    while (begin < end) {
      if (!cur || cur->n == kBuiltLeafFill) {
        cur = NewLeaf();
        leaves.push_back(cur);
      }
      const int m = std::min(end - begin, kBuiltLeafFill - cur->n);
      MoveEntries(*cur, cur->n, from, begin, begin + m);
      begin += m;
      kept += static_cast<std::size_t>(m);
    }
  };
  auto visit = [&](const TreeLeaf& l) {
    int run = 0;
    for (int i = 0; i < l.n; ++i) {
      if (!drop(l.e[i].ref)) continue;
      move(l, run, i);
      run = i + 1;
    }
    move(l, run, l.n);
  };
  ForEachLeaf(itsRoot, visit);
  const std::size_t removed = itsSize - kept;
  if (removed == 0) {
    for (TreeNode* l : leaves) ReleaseNode(l);
    return 0;
  }
  // A short last leaf takes entries from the one before it.
  if (leaves.size() > 1 && cur->n < kLeafCap / 4) {
    TreeLeaf* prev = AsLeaf(leaves[leaves.size() - 2]);
    const int m = (prev->n - cur->n) / 2;
    MoveEntries(*cur, 0, *prev, prev->n - m, prev->n);
    prev->n = static_cast<std::uint16_t>(prev->n - m);
  }
  const Context cx{rt, itsDs, nullptr, nullptr};
  TreeNode* root = BuildUp(cx, std::move(leaves));
  ReleaseNode(itsRoot);
  itsRoot = root;
  itsSize = static_cast<std::uint32_t>(kept);
  KeepOnly();
  return removed;
}

}  // namespace lodestore
