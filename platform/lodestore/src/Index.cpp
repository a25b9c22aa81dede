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

const void* RawSlot(const DBLObj* obj, const MTMember* m) {
  if (m->slotOffset >= 0) return obj->Slots() + m->slotOffset;
  if (m->slotOffset == -2) return &obj->itsId;
  if (m->slotOffset == -3) return obj->GetClassP()->GetNoP();
  return nullptr;
}

}  // namespace

IndexRuntime::IndexRuntime(MTIndex* index) : index(index) {}

namespace {
KeyPart KeyPartOf(const MTCollectionMember* cm) {
  MTMember* m = cm->GetMemberP();
  KeyPart p{m, m->GetValueKind(), 0, cm->IsAscending(), !m->IsStored() && m->slotOffset > -2};
  if (p.kind == DBValue::STRINGI && m->GetTypeP()) p.mask = m->GetTypeP()->GetCollationMask();
  return p;
}

// The parts by which the primary collection of `cls` extends `base` (empty when it does not).
std::vector<KeyPart> ExtendingParts(const MTClass* cls, const MTCollection* base) {
  std::vector<KeyPart> out;
  const MTCollection* primary = cls->FindCollection(u"primary", true);
  if (!primary || primary == base) return out;
  const MTCollection* c = primary->GetParentP();
  while (c && c != base) c = c->GetParentP();
  if (!c) return out;
  const std::vector<MTCollectionMember*> all = primary->GetAllParts();
  for (std::size_t i = base->GetAllParts().size(); i < all.size(); ++i)
    if (all[i]->GetMemberP()) out.push_back(KeyPartOf(all[i]));
  return out;
}

void AddExtensions(const MTClass* cls, const MTCollection* base, std::vector<IndexRuntime::Extension>& out) {
  if (std::vector<KeyPart> parts = ExtendingParts(cls, base); !parts.empty()) out.push_back({cls, std::move(parts)});
  for (MTClassI* sub : cls->GetDescendentPV()) AddExtensions(static_cast<const MTClass*>(sub), base, out);
}
}  // namespace

void IndexRuntime::Prepare() {
  parts.clear();
  if (index->IsComputed()) kind = COMPUTED;
  else if (index->IsExtent()) kind = EXTENT;
  else if (index->GetLinkMemberP()) kind = INVERSE;
  else kind = RELATION;
  unique = index->IsUnique();
  elementClass = index->GetElementClassP();
  if (MTCollection* c = index->GetCollectionP()) {
    for (MTCollectionMember* cm : c->GetAllParts())
      if (cm->GetMemberP()) parts.push_back(KeyPartOf(cm));
  }
  extensions.clear();
  if (unique && kind != COMPUTED && elementClass && index->GetCollectionP())
    AddExtensions(elementClass, index->GetCollectionP(), extensions);
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    auto sameParts = [&](const Extension& e) {
      return std::equal(e.parts.begin(), e.parts.end(), extensions[i].parts.begin(), extensions[i].parts.end(),
                        [](const KeyPart& a, const KeyPart& b) { return a.member == b.member && a.ascending == b.ascending; });
    };
    extensions[i].shape = static_cast<std::size_t>(
        std::find_if(extensions.begin(), extensions.begin() + static_cast<std::ptrdiff_t>(i), sameParts) - extensions.begin());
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
// Evaluates a computed key part of `obj` into `out` (in the database's root transaction, which reads
// the objects as they are now).
void EvaluatePart(const KeyPart& p, const DBLObj* obj, ValueBox& out) {
  alignas(8) unsigned char buf[32];
  SlotConstruct(p.kind, buf);
  if (auto* cm = dynamic_cast<MTMemberComputed*>(p.member); cm && cm->GetGetter()) {
    DBDatabase* db = obj->GetDatabaseP();
    const RootReadsAsIs asIs;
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

namespace {
// Appends the image of one key value (see KeyImage); false when the value has none (the image
// stops there).
LS_HOT bool AppendImage(const KeyPart& p, const void* v, KeyImage& out) {
  if (!v || p.computed || !p.ascending) return false;
  // Fixed-size numbers in groups of 7 bits with the top bit set: never 0, in order.
  auto number = [&out](std::uint64_t x, int bits) {
    for (int shift = (bits - 1) / 7 * 7; shift >= 0; shift -= 7)
      if (!out.Push(static_cast<std::uint8_t>(0x80 | ((x >> shift) & 0x7f)))) return false;
    return true;
  };
  switch (p.kind) {
    case DBValue::BOOL: return out.Push(static_cast<std::uint8_t>(1 + (*static_cast<const unsigned char*>(v) != 0)));
    case DBValue::INT:
    case DBValue::LONG:
    case DBValue::DBDURATION:
      return number(static_cast<std::uint32_t>(*static_cast<const std::int32_t*>(v)) ^ 0x80000000u, 32);
    case DBValue::UINT:
    case DBValue::ULONG: return number(*static_cast<const std::uint32_t*>(v), 32);
    case DBValue::DBDATETIME:
      return number(static_cast<std::uint64_t>(static_cast<const RKDateTime*>(v)->GetTime()) ^ (1ULL << 63), 64);
    case DBValue::OBJECTP: {
      const DBLObj* o = *static_cast<DBLObj* const*>(v);
      return number(o ? o->GetObjectID() : 0u, 32);
    }
    case DBValue::STRINGI: {
      // Texts: one byte per character (its primary rank for codes, which ignore case and accents;
      // its code unit for exact texts), then 1. ASCII only: elsewhere the image stops.
      const RKString& s = *static_cast<const RKString*>(v);
      const bool coded = p.mask == (RKString::COLL_IGNORE_CASE | RKString::COLL_IGNORE_ACCENT);
      if (!coded && p.mask != 0) return false;
      const AsciiRanks& r = Ranks();
      const RKString::Units units = s.view();
      // The length is kept in a local: stores to the bytes could otherwise change it.
      int len = out.len;
      bool whole = true;
      for (char16_t c : units) {
        int b = c + 1;
        if (c >= 128 || (!coded && c == 0)) {
          whole = false;
          break;
        }
        if (coded) {
          b = r.rank[c] + 1;
          if (b == 1) continue;
        }
        if (len == KeyImage::kMax) {
          whole = false;
          break;
        }
        out.bytes[len++] = static_cast<std::uint8_t>(b);
      }
      out.len = static_cast<std::uint8_t>(len);
      return whole && out.Push(1);
    }
    default: return false;
  }
}
}  // namespace

LS_HOT void IndexRuntime::ImageOf(const DBLObj* obj, KeyImage& out, DBTransaction* view) const {
  out.len = 0;
  out.complete = false;
  out.keyLen = 0;
  for (const KeyPart& p : parts)
    if (!AppendImage(p, view ? ReadSlot(view, obj, p.member) : RawSlot(obj, p.member), out)) return;
  out.keyLen = out.len;
  const std::uint32_t id = obj->GetObjectID();
  for (int shift = 28; shift >= 0; shift -= 7)
    if (!out.Push(static_cast<std::uint8_t>(0x80 | ((id >> shift) & 0x7f)))) return;
  out.complete = true;
}

void IndexRuntime::ImageOfKeys(const void* const* keys, int count, KeyImage& out) const {
  out.len = 0;
  out.complete = false;
  count = std::min(count, static_cast<int>(parts.size()));
  out.keyLen = 0;
  for (int i = 0; i < count; ++i)
    if (!AppendImage(parts[static_cast<std::size_t>(i)], keys[i], out)) return;
  out.keyLen = out.len;
  out.complete = true;
}

namespace {
int CompareParts(const IndexRuntime& rt, const std::vector<KeyPart>& parts, const DBLObj* a, const DBLObj* b) {
  for (const KeyPart& p : parts) {
    ValueBox ta, tb;
    int r = SlotCompare(p.kind, p.mask, PartValue(rt, p, a, ta), PartValue(rt, p, b, tb));
    if (r) return p.ascending ? r : -r;
  }
  return 0;
}
}  // namespace

int IndexRuntime::CompareKeys(const DBLObj* a, const DBLObj* b) const { return CompareParts(*this, parts, a, b); }

namespace {
// The key shape of `cls` in the index: the first extension that adds the parts it adds, -1 if none.
std::ptrdiff_t ShapeOf(const IndexRuntime& rt, const MTClass* cls) {
  for (const IndexRuntime::Extension& e : rt.extensions)
    if (e.cls == cls) return static_cast<std::ptrdiff_t>(e.shape);
  return -1;
}
}  // namespace

const std::vector<KeyPart>* IndexRuntime::ExtensionOf(const MTClass* cls) const {
  const std::ptrdiff_t shape = ShapeOf(*this, cls);
  return shape < 0 ? nullptr : &extensions[static_cast<std::size_t>(shape)].parts;
}

bool IndexRuntime::SameKey(const DBLObj* a, const DBLObj* b) const {
  if (CompareKeys(a, b) != 0) return false;
  const std::vector<KeyPart>* ext = ExtensionOf(a->GetClassP());
  if (ext != ExtensionOf(b->GetClassP())) return false;
  return !ext || CompareParts(*this, *ext, a, b) == 0;
}

RKString IndexRuntime::KeyText(const DBLObj* obj) const {
  RKString out;
  auto append = [&](const std::vector<KeyPart>& list) {
    for (const KeyPart& p : list) {
      if (!out.empty()) out += RKString(u", ");
      out += p.member->GetName();
      out += RKString(u"=");
      ValueBox tmp;
      const void* v = PartValue(*this, p, obj, tmp);
      RKString text;
      if (p.member->slotOffset == -3) {
        text = obj->GetClassP()->GetName();
      } else if (p.kind == DBValue::OBJECTP) {
        if (const DBLObj* target = v ? *static_cast<DBLObj* const*>(v) : nullptr) text = target->GetPrimaryAsString(nullptr);
      } else if (v && p.member->GetTypeP()) {
        p.member->GetTypeP()->CvtToStr(v, text);
      }
      out += text;
    }
  };
  append(parts);
  if (const std::vector<KeyPart>* ext = ExtensionOf(obj->GetClassP())) append(*ext);
  return out;
}

void IndexRuntime::DuplicatesIn(std::vector<DBLObj*>& run,
                                const std::function<void(DBLObj*, DBLObj*)>& report) const {
  if (run.size() < 2) return;
  // By the parts the class adds (none first), then by their values, then by id: equal keys end up
  // side by side, the lowest id first, and each object is reported with that one.
  std::sort(run.begin(), run.end(), [this](const DBLObj* a, const DBLObj* b) {
    const std::ptrdiff_t sa = ShapeOf(*this, a->GetClassP()), sb = ShapeOf(*this, b->GetClassP());
    if (sa != sb) return sa < sb;
    if (sa >= 0)
      if (const int r = CompareParts(*this, extensions[static_cast<std::size_t>(sa)].parts, a, b)) return r < 0;
    return a->GetObjectID() < b->GetObjectID();
  });
  DBLObj* first = run[0];
  for (std::size_t i = 1; i < run.size(); ++i) {
    if (SameKey(first, run[i])) report(first, run[i]);
    else first = run[i];
  }
}

int IndexRuntime::Compare(const DBLObj* a, const DBLObj* b) const {
  if (a == b) return 0;
  if (const int r = CompareKeys(a, b)) return r;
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

int IndexRuntime::CompareSeen(DBTransaction* view, const DBLObj* x, const DBLObj* obj) const {
  for (const KeyPart& p : parts) {
    ValueBox tx, to;
    const int r = SlotCompare(p.kind, p.mask, PartValueIn(view, *this, p, x, tx), PartValue(*this, p, obj, to));
    if (r) return p.ascending ? r : -r;
  }
  return 0;
}

bool IndexRuntime::SameKeySeen(DBTransaction* view, const DBLObj* x, const DBLObj* obj) const {
  const std::vector<KeyPart>* ext = ExtensionOf(obj->GetClassP());
  if (ext != ExtensionOf(x->GetClassP()) || CompareSeen(view, x, obj) != 0) return false;
  if (ext)
    for (const KeyPart& p : *ext) {
      ValueBox tx, to;
      if (SlotCompare(p.kind, p.mask, PartValueIn(view, *this, p, x, tx), PartValue(*this, p, obj, to)) != 0) return false;
    }
  return true;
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
// Raw index operations

IndexStore* DatabaseState::MakeStore(std::size_t seq) {
  if (stores.size() <= seq) stores.resize(seq + 1);
  if (!stores[seq]) stores[seq] = std::make_unique<IndexStore>(this);
  return stores[seq].get();
}

IndexStore::~IndexStore() {
  itsCells.ForEach([](OwnerCell& cell) {
    if (cell.made) cell.Set()->~KeyedSet();
  });
}

KeyedSet* IndexStore::Foreign(const DBLObj* owner, bool create) {
  auto it = owners.find(owner);
  if (it != owners.end()) return &it->second;
  return create ? &owners.try_emplace(owner, ds).first->second : nullptr;
}

LS_HOT bool RawInsert(DatabaseState* ds, MTIndex* index, const DBLObj* owner, DBLObj* obj) {
  PlacePending(ds);
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  IndexRuntime* rt = index->GetRuntimeP();
  if (rt->HasComputedPart()) {
    std::vector<ValueBox> values;
    for (const KeyPart& p : rt->parts)
      if (p.computed) EvaluatePart(p, obj, values.emplace_back());
    ds->Store(index)->computedKeys[obj] = std::move(values);
  }
  IndexStore* store = ds->Store(index);
  ++store->changes;
  const bool suspect = store->Get(owner, true)->Insert(*rt, obj);
  if (rt->kind == IndexRuntime::RELATION && owner) ds->relMembers.Add(obj, index, const_cast<DBLObj*>(owner));
  if (!ds->liveTrees.empty()) ds->NoteSetChange(index, owner, obj, false, rt->kind == IndexRuntime::EXTENT);
  // While open trees hold keys of the index, every entry is checked against them at commit.
  return suspect || store->held;
}

void DropMembership(DatabaseState* ds, MTIndex* index, const DBLObj* owner, const DBLObj* obj) {
  ds->relMembers.Remove(obj, index, owner);
}

void Memberships::Add(const DBLObj* obj, MTIndex* index, DBLObj* owner) {
  List* list;
  if (DBSlab::Of(obj)->db != itsDb) {
    list = &itsMap[obj];
  } else {
    List*& cell = itsCells.Make(obj);
    if (!cell) {
      if (itsUnused.empty()) {
        cell = &itsPool.emplace_back();
      } else {
        cell = itsUnused.back();
        itsUnused.pop_back();
      }
    }
    list = cell;
  }
  const bool first = list->empty();
  list->emplace_back(index, owner);
  if (first) ++itsCount;
}

void Memberships::Remove(const DBLObj* obj, MTIndex* index, const DBLObj* owner) {
  List* list = Find(obj);
  if (!list) return;
  for (auto i = list->begin(); i != list->end(); ++i)
    if (i->first == index && i->second == owner) {
      list->erase(i);
      break;
    }
  if (!list->empty()) return;
  --itsCount;
  if (DBSlab::Of(obj)->db != itsDb) {
    itsMap.erase(obj);
    return;
  }
  *itsCells.Find(obj) = nullptr;
  itsUnused.push_back(list);
}

bool RawRemove(DatabaseState* ds, MTIndex* index, const DBLObj* owner, DBLObj* obj) {
  PlacePending(ds);
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  IndexRuntime* rt = index->GetRuntimeP();
  IndexStore* store = ds->Store(index);
  KeyedSet* set = store->Get(owner, false);
  bool removed = set && set->Remove(*rt, obj);
  if (removed) ++store->changes;
  if (removed && rt->kind == IndexRuntime::RELATION && owner) DropMembership(ds, index, owner, obj);
  if (removed && !ds->liveTrees.empty())
    ds->NoteSetChange(index, owner, obj, true, rt->kind == IndexRuntime::EXTENT, rt->unique ? index : nullptr);
  return removed;
}

DBLObj* InverseOwner(const DBLObj* obj, MTIndex* index) {
  MTMember* link = index->GetLinkMemberP();
  if (!link || link->slotOffset < 0 || !obj->GetClassP()->IsDescendentOf(link->GetClassP())) return nullptr;
  return *reinterpret_cast<DBLObj* const*>(obj->Slots() + link->slotOffset);
}

void DatabaseState::LiveChanged(DBLObj* o, bool live) {
  for (MTClass* c = o->GetClassP(); c; c = c->GetParentP()) {
    const std::size_t seq = static_cast<std::size_t>(c->GetSeq());
    if (seq >= classSets.size() || !classSets[seq]) continue;
    if (live) classSets[seq]->Insert(idOrder, o);
    else classSets[seq]->Remove(idOrder, o);
  }
}

namespace {
// The live objects of `cls` and its subclasses in id order, made on the first call from the slabs
// (under dataMutex).
KeyedSet* ClassSet(DatabaseState* ds, MTClass* cls) {
  const std::size_t seq = static_cast<std::size_t>(cls->GetSeq());
  if (seq < ds->classSets.size() && ds->classSets[seq]) return ds->classSets[seq].get();
  const auto& classes = ds->db->GetMetaP()->GetClasses();
  std::vector<std::uint8_t> admit(classes.size(), 0);
  for (MTClass* c : classes)
    if (c->IsDescendentOf(cls)) admit[static_cast<std::size_t>(c->GetSeq())] = 1;
  auto set = std::make_unique<KeyedSet>(ds);
  ds->ForEachObject(admit, [&](DBLObj* o, std::uint32_t state) {
    if (IsLiveState(state)) set->Insert(ds->idOrder, o);
  });
  if (ds->classSets.size() <= seq) ds->classSets.resize(seq + 1);
  ds->classSets[seq] = std::move(set);
  return ds->classSets[seq].get();
}
}  // namespace

}  // namespace lodestore

using namespace lodestore;

// ---------------------------------------------------------------------------------------------
// DBIndex

namespace {
// Under dataMutex: the version of `set` (`index`'s, of owner `key`) that `trn` reads while other open
// trees changed it, as last committed for them: what they added leaves, what they removed comes back
// where the keys `trn` reads place it. False (and `out` unchanged) when no other tree changed it.
bool OthersVersion(DBTransaction* trn, DatabaseState* ds, MTIndex* index, const DBLObj* key, const KeyedSet& set,
                   SetView& out) {
  if (!ReadsAsCommitted(ds, trn)) return false;
  // A transaction keeps the versions it made while neither the index's storage nor the open trees
  // change (those of sets no other tree changed cost a lookup per tree: none is kept).
  TrnState* st = trn->GetStateP();
  const std::uint64_t changes = ds->Store(index)->changes;
  if (st)
    if (auto found = st->othersVersions.find({index, key});
        found != st->othersVersions.end() && found->second.changes == changes &&
        found->second.trees == ds->treesChanged) {
      out = found->second.version;
      return true;
    }
  std::vector<const DBLObj*> leave;
  std::vector<DBLObj*> back;
  if (!OtherTrees(trn, ds, index, key, leave, back)) return false;
  out = set.VersionFor(*index->GetRuntimeP(), trn, leave, back);
  if (st) st->othersVersions[{index, key}] = {out, changes, ds->treesChanged};
  return true;
}

// The version of `owner`'s entries in a stored index that `trn` sees: the set itself (an old view:
// the parent's, see above) as it is now, without what other open trees changed in it.
SetView VersionOf(DBTransaction* trn, MTIndex* index, const DBLObj* owner) {
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  const IndexRuntime* rt = index->GetRuntimeP();
  const DBLObj* key = rt->kind == IndexRuntime::EXTENT ? nullptr : owner;
  PlacePending(ds, trn->IsOldView() ? nullptr : trn->GetStateP());
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  IndexStore* store = ds->Store(index);
  KeyedSet* set = store->Get(key, false);
  if (!set) return SetView();
  TrnState* st = trn->IsOldView() ? trn->GetViewOfP()->GetStateP() : nullptr;
  if (!st) {
    if (SetView v; OthersVersion(trn, ds, index, key, *set, v)) return v;
    return set->Snapshot();
  }
  // The parent's view is made once and kept while the index's storage and the open trees do not change.
  auto found = st->oldVersions.find({index, key});
  if (found != st->oldVersions.end() && found->second.changes == store->changes &&
      found->second.trees == ds->treesChanged)
    return found->second.version;
  // The entries the transaction touched leave, and those that were there before it (their first
  // change was a removal) come back where their keys as the parent sees them put them. Entries of
  // objects the transaction added leave too.
  FlatMap<const DBLObj*, std::uint8_t, PtrHash> touched;
  std::vector<const DBLObj*> leave;
  std::vector<DBLObj*> back;
  st->log.ForEach([&](const Undo& u) {
    if ((u.kind() != Undo::IDX_INS && u.kind() != Undo::IDX_REM) || u.index() != index || u.owner() != key) return;
    if (!touched.Insert(u.obj(), 0).second) return;
    leave.push_back(u.obj());
    // An object the transaction added may have been moved by a child, whose log it took over.
    if (u.kind() == Undo::IDX_REM && !(st->FlagsOf(u.obj()) & TRN_ADDED)) back.push_back(u.obj());
  });
  for (const TrnState::ObjRec& r : st->recs) {
    if (!(r.flags & TRN_ADDED) || touched.Find(r.obj)) continue;
    if (rt->kind == IndexRuntime::EXTENT && !r.obj->GetClassP()->IsDescendentOf(index->GetClassP())) continue;
    if (rt->kind == IndexRuntime::INVERSE && InverseOwner(r.obj, index) != key) continue;
    leave.push_back(r.obj);
  }
  // Nor does it see what other open trees changed there.
  if (ds->isolating.load(std::memory_order_acquire)) OtherTrees(trn, ds, index, key, leave, back);
  // Its keys are read as the view sees them, also when nothing left it: the transaction may change
  // them later.
  SetView v = set->VersionFor(*rt, trn, leave, back);
  st->oldVersions[{index, key}] = {v, store->changes, ds->treesChanged};
  return v;
}

// The version of the objects of `cls` and its subclasses that `trn` sees, in id order. An old view
// leaves out what its transaction added and brings back what it deleted.
SetView ClassVersionOf(DBTransaction* trn, MTClass* cls) {
  DatabaseState* ds = trn->GetDatabaseP()->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  KeyedSet* set = ClassSet(ds, cls);
  TrnState* st = trn->IsOldView() ? trn->GetViewOfP()->GetStateP() : nullptr;
  std::vector<const DBLObj*> leave;
  std::vector<DBLObj*> back;
  // Objects other open trees added or deleted are as last committed.
  const bool others = ReadsAsCommitted(ds, trn) && OtherTreesClass(trn, ds, cls, leave, back);
  if (!st && !others) return set->Snapshot();
  if (st)
    for (const TrnState::ObjRec& r : st->recs) {
      if (!(r.flags & (TRN_ADDED | TRN_DELETED)) || !r.obj->GetClassP()->IsDescendentOf(cls)) continue;
      const std::uint32_t state = StateOf(r.obj);
      if (r.flags & TRN_ADDED) leave.push_back(r.obj);
      else if ((state & OBJ_DELETED) && !(state & OBJ_DEAD)) back.push_back(const_cast<DBLObj*>(r.obj));
    }
  return set->VersionFor(ds->idOrder, trn, leave, back);
}
}  // namespace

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
  if (trn->IsOldView()) {
    VersionOf(trn, index, owner).AppendTo(out);
    return;
  }
  // The live set: a small one is read under the data mutex (as Find and Count read it), with no
  // version taken (a version retains and releases the root node, a write to its cache line); a
  // larger one is read from a version, without holding the mutex the while.
  DatabaseState* ds = db->GetStateP();
  PlacePending(ds, trn->GetStateP());
  SetView version;
  {
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
    const DBLObj* key = rt->kind == IndexRuntime::EXTENT ? nullptr : owner;
    const KeyedSet* set = ds->Store(index)->Get(key, false);
    if (!set) return;
    if (OthersVersion(trn, ds, index, key, *set, version)) {
      version.AppendTo(out);
      return;
    }
    if (set->Size() <= static_cast<std::size_t>(SetView::kLeafEntries)) {
      set->AppendTo(out);
      return;
    }
    version = set->Snapshot();
  }
  version.AppendTo(out);
}

// The key values of a keyed search by part: over one owner's entries the values given skip the
// index's own link part (see IndexRuntime::OwnerKeys). Trailing values not given are dropped.
int KeysFor(const IndexRuntime& rt, const DBLObj* const& owner, const void* const* given, int count,
            const void** keys) {
  while (count > 0 && !given[count - 1]) --count;
  if (owner && rt.kind == IndexRuntime::INVERSE) {
    const int n = rt.OwnerKeys(given, count, keys);
    // The link part of one owner's entries holds the owner: the search says so, which lets the
    // key images decide.
    if (rt.linkPart >= 0 && rt.linkPart < n && !keys[rt.linkPart]) keys[rt.linkPart] = &owner;
    return n;
  }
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
  if (rt->kind == IndexRuntime::COMPUTED) {
    DBVector v;
    Entries(trn, owner, index, v);
    for (DBLObj* o : v)
      if (rt->CompareToKey(o, keys, count) == 0) return o;
    return nullptr;
  }
  if (trn->IsOldView()) {
    std::size_t pos = 0;
    return VersionOf(trn, index, owner).Find(*rt, keys, count, &pos);
  }
  DatabaseState* ds = db->GetStateP();
  PlacePending(ds, trn->GetStateP());
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  const DBLObj* key = rt->kind == IndexRuntime::EXTENT ? nullptr : owner;
  KeyedSet* set = ds->Store(index)->Get(key, false);
  if (!set) return nullptr;
  // With no other tree open the set is what every tree sees: no version is made.
  if (ReadsAsCommitted(ds, trn))
    if (SetView v; OthersVersion(trn, ds, index, key, *set, v)) {
      std::size_t pos = 0;
      return v.Find(*rt, keys, count, &pos);
    }
  return set->FindKey(*rt, keys, count, nullptr);
}

int DBIndex::Count(DBTransactionI* trnI, const DBLObj* owner, MTIndexI* indexI) {
  DBTransaction* trn = AsTrn(trnI);
  auto* index = static_cast<MTIndex*>(indexI);
  if (!trn || !index) return 0;
  DBDatabase* db = trn->GetDatabaseP();
  RuntimeOf(db->GetMetaP())->Prepare();
  IndexRuntime* rt = index->GetRuntimeP();
  if (rt->kind == IndexRuntime::COMPUTED) {
    DBVector v;
    Entries(trn, owner, index, v);
    return static_cast<int>(v.size());
  }
  if (trn->IsOldView()) return static_cast<int>(VersionOf(trn, index, owner).Size());
  DatabaseState* ds = db->GetStateP();
  PlacePending(ds, trn->GetStateP());
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  const DBLObj* key = rt->kind == IndexRuntime::EXTENT ? nullptr : owner;
  KeyedSet* set = ds->Store(index)->Get(key, false);
  if (!set) return 0;
  if (ReadsAsCommitted(ds, trn))
    if (SetView v; OthersVersion(trn, ds, index, key, *set, v)) return static_cast<int>(v.Size());
  return static_cast<int>(set->Size());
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

struct IntHash {
  std::size_t operator()(std::uint32_t x) const { return PtrHash()(reinterpret_cast<const void*>(std::uintptr_t{x})); }
};

struct DBIteratorBase::Walk {
  // The version is made in place (a copy would retain and release its root once more).
  template <class MakeView>
  Walk(MakeView make, const IndexRuntime* rt) : view(make()), rt(rt) {}
  SetView view;
  const IndexRuntime* rt;  // the version's order
  // Filters' results: the passing positions of [0, scanned), and results found beyond scanned
  // (a keyed seek or a backward walk gets there first), 1 passing, 2 not.
  std::vector<int> passing;
  int scanned = 0;
  FlatMap<std::uint32_t, std::uint8_t, IntHash> later;
  bool listed = false;  // GetVP's list is made
  DBLObj* run[SetView::kLeafEntries];  // the objects of the leaf read last (see ObjAt)
  int jumpedAt = 0;                    // the position of the last jump (see WalkAt)
};

DBIteratorBase::DBIteratorBase() = default;
DBIteratorBase::~DBIteratorBase() {
  if (itsTrnP) itsTrnP->Release();
}

// The iterator holds its transaction: an old view's versions are ordered by that transaction's keys.
void DBIteratorBase::HoldTrn(DBTransaction* trn) {
  if (trn) trn->AddRef();
  if (DBTransaction* old = std::exchange(itsTrnP, trn)) old->Release();
}

// Entries read at once after a jump (a quarter of them before the position).
constexpr int kJumpRun = 16;

DBLObj* DBIteratorBase::WalkAt(int pos) const {
  // After a jump (a search, a Goto) a few entries around the position are read: a seek reads a
  // handful, and each entry read costs a visit to its object's slab. A walk that goes on from the
  // last run reads the rest of the leaf in its direction; forward within the jump's run (a seek
  // that runs past its leaf's end), only what is left of that run.
  const bool ran = itsRunEnd > itsRunStart;
  const auto at = static_cast<std::size_t>(pos);
  std::size_t from = at, to = SIZE_MAX;
  const bool jump = !(ran && (pos + 1 == itsRunStart || pos == itsRunEnd));
  if (jump) {
    from = at > kJumpRun / 4 ? at - kJumpRun / 4 : 0;
    to = at + kJumpRun;
    itsWalk->jumpedAt = pos;
  } else if (pos + 1 == itsRunStart) {
    from = 0;
    to = at + 1;
  } else if (pos < itsWalk->jumpedAt + kJumpRun) {
    to = static_cast<std::size_t>(itsWalk->jumpedAt + kJumpRun);
  }
  std::size_t start = 0;
  const int n = itsWalk->view.LeafRun(at, from, to, itsWalk->run, &start);
  itsRunP = itsWalk->run;
  itsRunStart = static_cast<int>(start);
  itsRunEnd = itsRunStart + n;
  if (itsIndexP) {
    // The caller reads the objects next, and an index holds them in no order of memory: their
    // fetches are asked for together rather than one after the other (after a jump, those from
    // the position on). Memory serves only so many at once, and each object asked for and not
    // read delays the others: hence the short run of a seek. A jump whose run stops at its
    // leaf's end asks for the start of the next leaf.
    for (int i = jump ? pos - itsRunStart : 0; i < n; ++i) __builtin_prefetch(itsRunP[i]);
    if (jump && itsRunEnd < itsSize && static_cast<std::size_t>(itsRunEnd) < to)
      itsWalk->view.PrefetchNext(static_cast<int>(to) - itsRunEnd);
  }
  return itsRunP[pos - itsRunStart];
}

const DBVector* DBIteratorBase::GetVP() const {
  if (itsWalk && !itsWalk->listed) {
    itsSnap.clear();
    if (!itsFiltered) {
      itsWalk->view.AppendTo(itsSnap);
    } else {
      auto* self = const_cast<DBIteratorBase*>(this);
      for (int q = self->NextPassing(0); q < itsSize; q = self->NextPassing(q + 1)) itsSnap.push_back(ObjAt(q));
    }
    itsWalk->listed = true;
  }
  return &itsSnap;
}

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
  HoldTrn(AsTrn(trn));
  itsOwnerP = static_cast<const DBLObj*>(owner);
  itsIndexP = static_cast<MTIndex*>(index);
  itsClassP = nullptr;
  itsFilterClassP = static_cast<MTClass*>(filterClass);
  itsBound = itsTrnP && itsIndexP;
  Rebuild();
  return itsBound;
}

bool DBIteratorBase::Construct(DBTransactionI* trn, MTClassI* cls) {
  HoldTrn(AsTrn(trn));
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
  itsWalk.reset();
  itsRunEnd = itsRunStart = 0;
  itsSize = 0;
  itsPos = 0;
  itsCurrent = -1;
  itsFiltered = false;
  if (!itsBound) return;
  DBDatabase* db = itsTrnP->GetDatabaseP();
  RuntimeOf(db->GetMetaP())->Prepare();
  const bool filtered = itsFilterClassP || !itsFilters.empty();
  if (!itsIndexP || itsIndexP->GetRuntimeP()->kind != IndexRuntime::COMPUTED) {
    // A version of the index, or of the class's objects: it shares their nodes until either changes.
    if (itsIndexP)
      itsWalk = std::make_unique<Walk>([&] { return VersionOf(itsTrnP, itsIndexP, itsOwnerP); }, itsIndexP->GetRuntimeP());
    else
      itsWalk = std::make_unique<Walk>([&] { return ClassVersionOf(itsTrnP, itsClassP); }, &db->GetStateP()->idOrder);
    itsSize = static_cast<int>(itsWalk->view.Size());
    itsFiltered = filtered;
  } else {
    Entries(itsTrnP, itsOwnerP, itsIndexP, itsSnap);
    // A list is made whole anyway: its filters are applied at once.
    if (filtered)
      itsSnap.erase(std::remove_if(itsSnap.begin(), itsSnap.end(), [&](DBLObj* o) { return !Keep(o); }), itsSnap.end());
    itsSize = static_cast<int>(itsSnap.size());
  }
  if (itsSorts.empty()) return;
  // A sort that is not the index's order: the list of the entries that pass, sorted.
  DBVector all;
  if (itsWalk) {
    for (int q = NextPassing(0); q < itsSize; q = NextPassing(q + 1)) all.push_back(ObjAt(q));
  } else {
    all.swap(itsSnap);
  }
  itsWalk.reset();
  itsRunEnd = itsRunStart = 0;
  itsFiltered = false;
  DBTransaction* trn = itsTrnP;
  // Resolve each chain's final value once per object.
  struct Keyed {
    DBLObj* obj;
    std::vector<ValueBox> vals;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(all.size());
  for (DBLObj* o : all) {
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
  itsSnap.clear();
  itsSnap.reserve(keyed.size());
  for (const Keyed& k : keyed) itsSnap.push_back(k.obj);
  itsSize = static_cast<int>(itsSnap.size());
}

bool DBIteratorBase::GotoNext() { return FetchNext(); }
bool DBIteratorBase::GotoPrevious() { return PreviousFetch(); }
void DBIteratorBase::GotoFirst() {
  itsPos = 0;
  itsCurrent = -1;
  SetCurrent(nullptr);
}
void DBIteratorBase::GotoLast() {
  itsPos = itsSize;
  itsCurrent = -1;
  SetCurrent(nullptr);
}

bool DBIteratorBase::Find(int& pos, const DBLObjI* obj) {
  const auto* o = static_cast<const DBLObj*>(obj);
  int at = -1;
  if (o && itsWalk) {
    std::size_t p = 0;
    if (itsWalk->view.PositionOf(*itsWalk->rt, o, &p)) at = static_cast<int>(p);
  }
  if (at < 0 && o && (itsIndexP || !itsSorts.empty())) {
    // A list in another order, or an object whose key changed since the version was made (ids,
    // which order a class's objects, never change).
    for (int q = 0; q < itsSize; ++q)
      if (ObjAt(q) == o) {
        at = q;
        break;
      }
  }
  if (at >= 0 && Passes(at)) {
    pos = RankOf(at);
    return true;
  }
  pos = Count();
  return false;
}

bool DBIteratorBase::FindKeySource(const void* const* given, int count, int& at) {
  at = 0;
  if (!itsIndexP) return false;
  const IndexRuntime* rt = itsIndexP->GetRuntimeP();
  const void* keys[IndexRuntime::kMaxKeyParts];
  count = KeysFor(*rt, itsOwnerP, given, count, keys);
  if (itsWalk) {
    std::size_t p = 0;
    DBLObj* exact = itsWalk->view.Find(*rt, keys, count, &p);
    at = static_cast<int>(p);
    if (!itsFiltered) return exact != nullptr;
    // The first entry that passes from there; it has the key when its key equals the one searched.
    at = NextPassing(at);
    // Keys as the transaction reads them: an old view's, or as other open trees last committed them.
    const auto lock = itsWalk->view.KeysLock();
    return at < itsSize && rt->CompareToKey(ObjAt(at), keys, count, itsTrnP) == 0;
  }
  // A list in index order (a computed index's).
  auto it = std::partition_point(itsSnap.begin(), itsSnap.end(),
                                 [&](DBLObj* o) { return rt->CompareToKey(o, keys, count) < 0; });
  at = static_cast<int>(it - itsSnap.begin());
  return it != itsSnap.end() && rt->CompareToKey(*it, keys, count) == 0;
}

bool DBIteratorBase::Find(int& pos, Direction, const DBValue& k1, const DBValue& k2, const DBValue& k3) {
  const void* keys[3] = {k1.valueP, k2.valueP, k3.valueP};
  int at = 0;
  const bool found = FindKeySource(keys, 3, at);
  pos = RankOf(at);
  return found;
}
bool DBIteratorBase::Find(int& pos, Direction, const DBValue& k1, const DBValue& k2) {
  const void* keys[2] = {k1.valueP, k2.valueP};
  int at = 0;
  const bool found = FindKeySource(keys, 2, at);
  pos = RankOf(at);
  return found;
}
bool DBIteratorBase::Find(int& pos, Direction, const DBValue& k1) {
  const void* keys[1] = {k1.valueP};
  int at = 0;
  const bool found = FindKeySource(keys, 1, at);
  pos = RankOf(at);
  return found;
}
bool DBIteratorBase::FindEx(int& pos, const DBValueGeneric& key, Direction) {
  const void* keys[3] = {key.GetValueP(0), key.GetValueP(1), key.GetValueP(2)};
  int n = std::min(3, key.GetCount());
  int at = 0;
  const bool found = FindKeySource(keys, n, at);
  pos = RankOf(at);
  return found;
}

DBLObjI* DBIteratorBase::FindNextObj(DBTransactionI* trn, const DBCondition& cond) {
  for (int q = NextPassing(itsPos); q < itsSize; q = NextPassing(q + 1))
    if (DBLObj* o = ObjAt(q); cond.Matches(trn, o)) return o;
  return nullptr;
}

bool DBIteratorBase::Goto(int pos, Direction dir, From from) {
  // The target among the entries that pass; the size is counted only when the target needs it.
  int target;
  if (from == ABSOL) {
    if (dir == FORWARD) target = pos;
    else target = pos == 0 ? Count() : Count() - pos;
  } else {
    const int here = RankOf(itsPos);
    target = dir == REVERSE ? here - pos : here + pos;
  }
  itsCurrent = -1;
  SetCurrent(nullptr);
  if (target < 0) {
    itsPos = 0;
    return false;
  }
  const int at = Select(target);
  itsPos = at < 0 ? itsSize : at;
  return at >= 0;
}

int DBIteratorBase::Fetch(int count, DBLObjI** objects, Direction dir) {
  int n = 0;
  for (; n < count; ++n) {
    bool ok = dir == FORWARD ? FetchNext() : PreviousFetch();
    if (!ok) break;
    if (objects) objects[n] = ObjAt(itsCurrent);
  }
  return n;
}

bool DBIteratorBase::FetchPrevious(DBLObjI*& obj) {
  const int q = PrevPassing(itsPos);
  obj = q >= 0 ? ObjAt(q) : nullptr;
  return obj != nullptr;
}
bool DBIteratorBase::FetchCurrent(DBLObjI*& obj) {
  obj = GetCurrentP();
  return obj != nullptr;
}
bool DBIteratorBase::NextFetch(DBLObjI*& obj) {
  const int q = NextPassing(itsPos);
  obj = q < itsSize ? ObjAt(q) : nullptr;
  return obj != nullptr;
}

bool DBIteratorBase::PreviousFetch() {
  const int q = PrevPassing(itsPos);
  if (q >= 0) {
    itsPos = q;
    itsCurrent = q;
    SetCurrent(ObjAt(q));
    return true;
  }
  itsPos = 0;
  itsCurrent = -1;
  SetCurrent(nullptr);
  return false;
}

DBLObj* DBIteratorBase::Goto(const void* k1, const void* k2, const void* k3) {
  const void* keys[3] = {k1, k2, k3};
  int count = k3 ? 3 : (k2 ? 2 : 1);
  int at = 0;
  const bool found = FindKeySource(keys, count, at);
  itsPos = at;
  itsCurrent = -1;
  SetCurrent(nullptr);
  return found ? ObjAt(at) : nullptr;
}

bool DBIteratorBase::Keep(const DBLObj* o) const {
  if (itsFilterClassP && !o->GetClassP()->IsDescendentOf(itsFilterClassP)) return false;
  for (const DBCondition& c : itsFilters)
    if (!c.Matches(itsTrnP, o)) return false;
  return true;
}

bool DBIteratorBase::Passes(int pos) {
  if (!itsFiltered) return true;
  Walk& w = *itsWalk;
  if (pos < w.scanned) return std::binary_search(w.passing.begin(), w.passing.end(), pos);
  const std::uint32_t key = static_cast<std::uint32_t>(pos);
  if (const std::uint8_t* r = w.later.Find(key)) return *r == 1;
  const bool keep = Keep(ObjAt(pos));
  w.later.Insert(key, keep ? 1 : 2);
  return keep;
}

int DBIteratorBase::NextPassingSlow(int from) {
  Walk& w = *itsWalk;
  from = std::max(from, 0);
  if (from < w.scanned) {
    const auto it = std::lower_bound(w.passing.begin(), w.passing.end(), from);
    if (it != w.passing.end()) return *it;
    from = w.scanned;
  }
  // Beyond the counted part: extended while the walk goes on from its end.
  for (int q = from; q < itsSize; ++q) {
    const bool keep = Passes(q);
    if (q == w.scanned) {
      if (keep) w.passing.push_back(q);
      ++w.scanned;
    }
    if (keep) return q;
  }
  return itsSize;
}

int DBIteratorBase::PrevPassingSlow(int before) {
  Walk& w = *itsWalk;
  before = std::min(before, itsSize);
  for (int q = before - 1; q >= w.scanned; --q)
    if (Passes(q)) return q;
  const int upto = std::min(before, w.scanned);
  const auto it = std::lower_bound(w.passing.begin(), w.passing.end(), upto);
  return it == w.passing.begin() ? -1 : *(it - 1);
}

int DBIteratorBase::RankOf(int pos) {
  if (!itsFiltered) return pos;
  Walk& w = *itsWalk;
  while (w.scanned < pos && w.scanned < itsSize) {
    if (Passes(w.scanned)) w.passing.push_back(w.scanned);
    ++w.scanned;
  }
  return static_cast<int>(std::lower_bound(w.passing.begin(), w.passing.end(), pos) - w.passing.begin());
}

int DBIteratorBase::Select(int k) {
  if (k < 0) return -1;
  if (!itsFiltered) return k <= itsSize ? k : -1;
  Walk& w = *itsWalk;
  while (static_cast<int>(w.passing.size()) <= k && w.scanned < itsSize) {
    if (Passes(w.scanned)) w.passing.push_back(w.scanned);
    ++w.scanned;
  }
  if (k < static_cast<int>(w.passing.size())) return w.passing[static_cast<std::size_t>(k)];
  return k == static_cast<int>(w.passing.size()) ? itsSize : -1;
}

int DBIteratorBase::FilteredCount() { return RankOf(itsSize); }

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
