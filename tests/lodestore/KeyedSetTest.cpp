// The ordered storage of index entries against a plain ordered set of the same objects under the
// same comparison: random insertions, removals, lookups, neighbours, key searches, positions, whole
// walks and versions taken at random points (compared with a sorted copy taken with them while the
// set goes on changing), over keys that collide in their first characters or share long leading
// parts (or compare through the objects), so that nodes split, merge, share entries with their
// neighbours and re-express their windows many times.
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

#include "Internal.h"
#include "LodestoreFixture.h"

using lodestore::IndexRuntime;
using lodestore::KeyedSet;

namespace {

struct Layout {
  const char* name;
  bool unique;
  // Key parts: member name and direction.
  std::vector<std::pair<const char16_t*, bool>> parts;
};

// First parts of every kind the prefixes treat differently: collated texts (7-bit ranks), exact
// texts (code units), integers, dates, a computed part and descending first parts (no prefix).
const Layout kLayouts[] = {
    {"code", true, {{u"code", true}}},
    {"code+count", false, {{u"code", true}, {u"count", true}}},
    {"code desc", false, {{u"code", false}}},
    {"count+code desc", false, {{u"count", true}, {u"code", false}}},
    {"due+count", false, {{u"due", true}, {u"count", true}}},
    {"name", true, {{u"name", true}}},
    {"double+code", false, {{u"double", true}, {u"code", true}}},
    {"count+due+code", true, {{u"count", true}, {u"due", true}, {u"code", true}}},
};

class KeyedSetTest : public LodestoreTest {
 protected:
  void SetUp() override {
    LodestoreTest::SetUp();
    // Indexes without link nor extent collection: the core leaves them empty, the test fills its own sets.
    db.reset();
    int n = 0;
    for (const Layout& l : kLayouts) {
      const std::u16string name = u"fuzz" + std::u16string(1, static_cast<char16_t>(u'a' + n++));
      auto* coll = new MTCollection(s->item, RKString(name), nullptr);
      for (const auto& [member, ascending] : l.parts)
        new MTCollectionMember(coll, s->item->FindMember(member, true), ascending);
      indexes.push_back(new MTIndex(s->item, RKString(name + u"PV"), l.unique ? MTIndexI::IS_UNIQUE : 0, coll,
                                    nullptr, nullptr));
    }
    db = std::make_unique<DBDatabase>(s->meta.get(), u"test");
    lodestore::RuntimeOf(s->meta.get())->Prepare();
  }

  // A code that often shares its first characters with others, in any case, sometimes with an
  // accent, a character outside ASCII or nothing at all.
  RKString RandomCode(std::mt19937& rng) {
    static const char16_t* kStarts[] = {u"", u"ABCDEFGH", u"abcdefgh", u"ABCDEFG", u"ABCDEFGHIJ", u"ab",
                                        u"\u00c0BCD", u"Z", u"item-", u"\u0100x",
                                        u"ITEM-0000", u"item-00001", u"ITEM-000010"};
    static const char16_t kChars[] = u"aAbBzZ09-_ .\u00e9\u00c9\u0416";
    std::u16string text = kStarts[rng() % std::size(kStarts)];
    const std::size_t extra = rng() % 6;
    for (std::size_t i = 0; i < extra; ++i) text += kChars[rng() % (std::size(kChars) - 1)];
    return RKString(text);
  }

  // Gives `o` new random key members in `t`.
  void Randomize(DBTransaction* t, DBLObj* o, std::mt19937& rng) {
    SetCode(t, o, RandomCode(rng));
    static const std::int32_t kCounts[] = {INT_MIN, -1, 0, 1, 2, 7, INT_MAX};
    const std::int32_t count = kCounts[rng() % std::size(kCounts)];
    o->Set(t, s->itCount, DBValue(DBValue::INT, 0, &count));
    static const std::int64_t kDates[] = {0, 1, 1700000000, 1700000001, 253402300799};
    const RKDateTime due(kDates[rng() % std::size(kDates)]);
    o->Set(t, s->itDue, DBValue(DBValue::DBDATETIME, 0, &due));
    static const char16_t* kNames[] = {u"", u"a", u"ab", u"abc", u"abcd", u"abce", u"B", u"\u0416", u"abc\u0416"};
    const RKString name(kNames[rng() % std::size(kNames)]);
    o->Set(t, s->itName, DBValue(DBValue::STRINGI, 0, &name));
    SetQty(t, o, static_cast<double>(rng() % 4) / 2);
  }

  std::vector<MTIndex*> indexes;
};

// The reference order: key parts through the objects, then object id.
struct RefLess {
  const IndexRuntime* rt;
  bool operator()(const DBLObj* a, const DBLObj* b) const {
    const int r = rt->CompareKeys(a, b);
    return r ? r < 0 : a->GetObjectID() < b->GetObjectID();
  }
};

struct Subject {
  const IndexRuntime* rt;
  KeyedSet set;
  std::set<DBLObj*, RefLess> ref;
  Subject(const IndexRuntime* rt, const lodestore::DatabaseState* ds) : rt(rt), set(ds), ref(RefLess{rt}) {}
  // Versions of the set with a sorted copy of what it held then.
  std::vector<std::pair<lodestore::SetView, std::vector<DBLObj*>>> versions;
};

}  // namespace

TEST_F(KeyedSetTest, AgreesWithAReferenceOrderUnderRandomOperations) {
  std::mt19937 rng(20261214);
  constexpr int kObjects = 6000;
  std::vector<DBLObj*> objs;
  {
    DBTransaction* t = Begin();
    for (int i = 0; i < kObjects; ++i) {
      DBLObj* o = t->Add(s->sku);
      Randomize(t, o, rng);
      objs.push_back(o);
    }
    // Equal codes are refused by the items' own unique index: these objects live in the open
    // transaction, as far as the sets are concerned they are ordinary objects with keys.
    lodestore::DatabaseState* ds = db->GetStateP();
    std::vector<std::unique_ptr<Subject>> subjects;
    for (MTIndex* ix : indexes) subjects.push_back(std::make_unique<Subject>(ix->GetRuntimeP(), ds));
    std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);

    auto check_walk = [&](Subject& sub, const char* layout) {
      std::vector<DBLObj*> walked;
      sub.set.AppendTo(walked);
      ASSERT_EQ(sub.set.Size(), sub.ref.size()) << layout;
      ASSERT_TRUE(std::equal(walked.begin(), walked.end(), sub.ref.begin(), sub.ref.end())) << layout;
    };
    // A version holds what the set held when it was taken, by walk, by position and by key.
    auto check_version = [&](Subject& sub, std::size_t v, const char* layout, std::mt19937& r) {
      const lodestore::SetView& view = sub.versions[v].first;
      const std::vector<DBLObj*>& copy = sub.versions[v].second;
      ASSERT_EQ(view.Size(), copy.size()) << layout;
      std::vector<DBLObj*> walked;
      view.AppendTo(walked);
      ASSERT_EQ(walked, copy) << layout;
      for (std::size_t i = copy.size(); i-- > 0;) ASSERT_EQ(view.At(i), copy[i]) << layout;
      for (std::size_t i = 0; i < copy.size(); ++i) ASSERT_EQ(view.At(i), copy[i]) << layout;
      if (copy.empty()) return;
      // Steps back and forth across leaves, and jumps.
      for (std::size_t k = 0, j = r() % copy.size(); k < 300; ++k) {
        ASSERT_EQ(view.At(j), copy[j]) << layout;
        const unsigned step = r() % 8;
        if (step == 0) j = r() % copy.size();
        else if (step < 4) j = j > 0 ? j - 1 : j;
        else j = j + 1 < copy.size() ? j + 1 : j;
      }
      // Runs of a leaf: whole, from a position on, up to it, a window around it.
      {
        const std::size_t at = r() % copy.size();
        const std::size_t windows[][2] = {{0, SIZE_MAX}, {at, SIZE_MAX}, {0, at + 1}, {at > 3 ? at - 3 : 0, at + 5}};
        for (const auto& w : windows) {
          DBLObj* run[lodestore::SetView::kLeafEntries];
          std::size_t start = 0;
          const int n = view.LeafRun(at, w[0], w[1], run, &start);
          ASSERT_TRUE(start <= at && at < start + static_cast<std::size_t>(n) && start >= w[0]) << layout;
          ASSERT_LE(start + static_cast<std::size_t>(n), std::min(w[1], copy.size())) << layout;
          ASSERT_TRUE(std::equal(run, run + n, copy.begin() + static_cast<std::ptrdiff_t>(start))) << layout;
        }
      }
      const std::size_t i = r() % copy.size();
      std::size_t pos = 0;
      ASSERT_TRUE(view.PositionOf(*sub.rt, copy[i], &pos)) << layout;
      ASSERT_EQ(pos, i) << layout;
      if (sub.rt->parts[0].computed) return;
      const void* keys[1] = {copy[i]->GetFast(t, sub.rt->parts[0].member)};
      const auto it = std::partition_point(copy.begin(), copy.end(),
                                           [&](DBLObj* x) { return sub.rt->CompareToKey(x, keys, 1) < 0; });
      ASSERT_EQ(view.LowerBound(*sub.rt, keys, 1), static_cast<std::size_t>(it - copy.begin())) << layout;
      std::size_t at = 0;
      DBLObj* found = view.Find(*sub.rt, keys, 1, &at);
      ASSERT_EQ(at, static_cast<std::size_t>(it - copy.begin())) << layout;
      ASSERT_EQ(found, it != copy.end() && sub.rt->CompareToKey(*it, keys, 1) == 0 ? *it : nullptr) << layout;
      // Reads right after a search start from the leaf it ended in, forwards and backwards.
      for (std::size_t j = at; j < std::min(copy.size(), at + 3); ++j) ASSERT_EQ(view.At(j), copy[j]) << layout;
      const std::size_t lower = view.LowerBound(*sub.rt, keys, 1);
      for (std::size_t j = std::min(copy.size(), lower + 3); j-- > (lower > 3 ? lower - 3 : 0);)
        ASSERT_EQ(view.At(j), copy[j]) << layout;
    };
    for (int round = 0; round < 40000; ++round) {
      const std::size_t which = rng() % subjects.size();
      Subject& sub = *subjects[which];
      const char* layout = kLayouts[which].name;
      DBLObj* o = objs[rng() % objs.size()];
      const bool present = sub.ref.count(o) != 0;
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2: {  // insert (often); a unique index tells of an equal key beside the new entry
          const auto it = sub.ref.insert(o).first;
          const bool equalKey = (it != sub.ref.begin() && sub.rt->CompareKeys(*std::prev(it), o) == 0) ||
                                (std::next(it) != sub.ref.end() && sub.rt->CompareKeys(*std::next(it), o) == 0);
          const bool suspect = sub.set.Insert(*sub.rt, o);
          if (!present && sub.rt->unique) {
            ASSERT_EQ(suspect, equalKey) << layout;
          }
          break;
        }
        case 3:
        case 4:  // remove
          ASSERT_EQ(sub.set.Remove(*sub.rt, o), present) << layout;
          sub.ref.erase(o);
          break;
        case 5: {  // membership and neighbours
          DBLObj *prev = nullptr, *next = nullptr;
          ASSERT_EQ(sub.set.Contains(*sub.rt, o), present) << layout;
          ASSERT_EQ(sub.set.Neighbours(*sub.rt, o, &prev, &next), present) << layout;
          if (present) {
            auto it = sub.ref.find(o);
            ASSERT_EQ(prev, it == sub.ref.begin() ? nullptr : *std::prev(it)) << layout;
            ASSERT_EQ(next, std::next(it) == sub.ref.end() ? nullptr : *std::next(it)) << layout;
          }
          break;
        }
        case 6: {  // search by the first key part of any object, or by any code
          if (rng() % 2 && sub.rt->parts.size() >= 2 && !sub.rt->parts[0].computed && !sub.rt->parts[1].computed) {
            // By two parts: the position of the first entry with both.
            const void* keys[2] = {o->GetFast(t, sub.rt->parts[0].member), o->GetFast(t, sub.rt->parts[1].member)};
            std::size_t lower = 0;
            DBLObj* found = sub.set.FindKey(*sub.rt, keys, 2, &lower);
            auto it = std::partition_point(sub.ref.begin(), sub.ref.end(),
                                           [&](DBLObj* x) { return sub.rt->CompareToKey(x, keys, 2) < 0; });
            ASSERT_EQ(lower, static_cast<std::size_t>(std::distance(sub.ref.begin(), it))) << layout;
            ASSERT_EQ(found, it != sub.ref.end() && sub.rt->CompareToKey(*it, keys, 2) == 0 ? *it : nullptr) << layout;
            break;
          }
          MTMember* m = sub.rt->parts[0].member;
          lodestore::ValueBox key;
          if (m == s->itCode && rng() % 2) {
            // Codes between the groups of codes too: searches that land before a chunk's first entry.
            const RKString code = rng() % 2 ? RandomCode(rng) : RKString(std::u16string(1, u'A' + rng() % 26));
            key.Set(DBValue::STRINGI, &code);
          } else if (!sub.rt->parts[0].computed) key.Set(sub.rt->parts[0].kind, o->GetFast(t, m));
          else {
            const RKDouble twice(static_cast<const RKDouble*>(o->GetFast(t, s->itQty))->GetValue() * 2);
            key.Set(sub.rt->parts[0].kind, &twice);
          }
          const void* keys[1] = {key.Ptr()};
          std::size_t lower = 0;
          DBLObj* found = sub.set.FindKey(*sub.rt, keys, 1, &lower);
          auto it = std::partition_point(sub.ref.begin(), sub.ref.end(),
                                         [&](DBLObj* x) { return sub.rt->CompareToKey(x, keys, 1) < 0; });
          ASSERT_EQ(lower, static_cast<std::size_t>(std::distance(sub.ref.begin(), it))) << layout;
          const bool hit = it != sub.ref.end() && sub.rt->CompareToKey(*it, keys, 1) == 0;
          ASSERT_EQ(found, hit ? *it : nullptr) << layout;
          break;
        }
        case 7:  // versions: taken, checked while the set changes, dropped
          if (sub.versions.size() < 3 && rng() % 8 == 0) {
            sub.versions.emplace_back(sub.set.Snapshot(), std::vector<DBLObj*>(sub.ref.begin(), sub.ref.end()));
          } else if (!sub.versions.empty()) {
            const std::size_t v = rng() % sub.versions.size();
            check_version(sub, v, layout, rng);
            if (rng() % 4 == 0) sub.versions.erase(sub.versions.begin() + static_cast<std::ptrdiff_t>(v));
          }
          break;
        default:  // now and then a whole walk
          if (rng() % 64 == 0) check_walk(sub, layout);
          break;
      }
      // Key changes: the object leaves every set first, changes, and comes back.
      if (round % 500 == 499) {
        // Versions are in the order of the keys they were taken with: checked, then dropped.
        for (std::size_t i = 0; i < subjects.size(); ++i) {
          for (std::size_t v = 0; v < subjects[i]->versions.size(); ++v) check_version(*subjects[i], v, kLayouts[i].name, rng);
          subjects[i]->versions.clear();
        }
        for (int n = 0; n < 20; ++n) {
          DBLObj* x = objs[rng() % objs.size()];
          std::vector<Subject*> had;
          for (auto& sp : subjects)
            if (sp->ref.erase(x)) {
              ASSERT_TRUE(sp->set.Remove(*sp->rt, x));
              had.push_back(sp.get());
            }
          Randomize(t, x, rng);
          for (Subject* sp : had) {
            sp->set.Insert(*sp->rt, x);
            sp->ref.insert(x);
          }
        }
      }
      // Emptied from the front, then filled in order (appends at the end) and in reverse order
      // (insertions at the front of chunks).
      if (round == 20000) {
        for (std::size_t i = 0; i < subjects.size(); ++i) {
          Subject& sp = *subjects[i];
          std::vector<DBLObj*> all(objs);
          std::sort(all.begin(), all.end(), RefLess{sp.rt});
          for (DBLObj* x : all) sp.set.Remove(*sp.rt, x);
          sp.ref.clear();
          ASSERT_EQ(sp.set.Size(), 0u);
          for (std::size_t j = 0; j < all.size(); j += 2) sp.set.Insert(*sp.rt, all[j]);
          for (std::size_t j = all.size(); j-- > 0;)
            if (j % 2) sp.set.Insert(*sp.rt, all[j]);
          sp.ref.insert(all.begin(), all.end());
          check_walk(sp, kLayouts[i].name);
        }
      }
    }
    for (std::size_t i = 0; i < subjects.size(); ++i) check_walk(*subjects[i], kLayouts[i].name);
    t->Rollback(true);
  }
}

// Many entries removed at once (as a rollback of many adds does): the set rebuilt without them
// holds the reference's entries in its order, finds them by key and position, goes on taking
// insertions and removals, and the versions taken before hold what they held. Shares from a few
// entries to all of them, in runs and scattered, over sets of one leaf to several levels.
TEST_F(KeyedSetTest, RemovingManyAtOnceKeepsOrderLookupsAndVersions) {
  std::mt19937 rng(20261215);
  DBTransaction* t = Begin();
  std::vector<DBLObj*> objs;
  for (int i = 0; i < 5000; ++i) {
    DBLObj* o = t->Add(s->sku);
    Randomize(t, o, rng);
    objs.push_back(o);
  }
  lodestore::DatabaseState* ds = db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  auto check = [&](Subject& sub, const std::string& where) {
    std::vector<DBLObj*> walked;
    sub.set.AppendTo(walked);
    ASSERT_EQ(sub.set.Size(), sub.ref.size()) << where;
    ASSERT_TRUE(std::equal(walked.begin(), walked.end(), sub.ref.begin(), sub.ref.end())) << where;
    for (int k = 0; k < 40 && !walked.empty(); ++k) {
      const std::size_t i = rng() % walked.size();
      DBLObj *prev = nullptr, *next = nullptr;
      ASSERT_TRUE(sub.set.Neighbours(*sub.rt, walked[i], &prev, &next)) << where;
      ASSERT_EQ(prev, i ? walked[i - 1] : nullptr) << where;
      ASSERT_EQ(next, i + 1 < walked.size() ? walked[i + 1] : nullptr) << where;
      if (sub.rt->parts[0].computed) continue;
      const void* keys[1] = {walked[i]->GetFast(t, sub.rt->parts[0].member)};
      std::size_t lower = 0;
      DBLObj* found = sub.set.FindKey(*sub.rt, keys, 1, &lower);
      const auto it = std::partition_point(walked.begin(), walked.end(),
                                           [&](DBLObj* x) { return sub.rt->CompareToKey(x, keys, 1) < 0; });
      ASSERT_EQ(lower, static_cast<std::size_t>(it - walked.begin())) << where;
      ASSERT_EQ(found, *it) << where;
    }
  };
  // Sizes around one leaf, a few leaves and several levels; the share removed and how it lies.
  const std::size_t kSizes[] = {1, 40, 64, 65, 300, 5000};
  enum Pattern { SCATTERED, RUN, ALL_BUT_ONE, ALL, NONE, EVERY_OTHER };
  for (std::size_t which = 0; which < std::size(kLayouts); ++which) {
    const IndexRuntime* rt = indexes[which]->GetRuntimeP();
    for (const std::size_t size : kSizes) {
      for (const Pattern pattern : {SCATTERED, RUN, ALL_BUT_ONE, ALL, NONE, EVERY_OTHER}) {
        const std::string where = std::string(kLayouts[which].name) + " size " + std::to_string(size) + " pattern " +
                                  std::to_string(pattern);
        Subject sub(rt, ds);
        std::vector<DBLObj*> pool(objs);
        std::shuffle(pool.begin(), pool.end(), rng);
        pool.resize(size);
        for (DBLObj* o : pool) {
          sub.set.Insert(*rt, o);
          sub.ref.insert(o);
        }
        const std::vector<DBLObj*> before(sub.ref.begin(), sub.ref.end());
        const lodestore::SetView version = sub.set.Snapshot();
        // What leaves, by position in the order.
        std::set<std::uint32_t> leave;
        const std::size_t share = 2 + rng() % 7;  // a half to an eighth
        const std::size_t from = rng() % size, length = size / share + 1;
        for (std::size_t i = 0; i < size; ++i) {
          const bool out = pattern == SCATTERED ? rng() % share == 0
                           : pattern == RUN     ? i >= from && i < from + length
                           : pattern == ALL_BUT_ONE ? i != from
                           : pattern == ALL         ? true
                           : pattern == NONE        ? false
                                                    : i % 2 == 0;
          if (out) leave.insert(ds->RefOf(before[i]));
        }
        std::vector<std::uint32_t> asked;
        const std::size_t removed = sub.set.RemoveWhere(*rt, [&](std::uint32_t ref) {
          asked.push_back(ref);
          return leave.count(ref) != 0;
        });
        ASSERT_EQ(removed, leave.size()) << where;
        // Each entry asked once, in order.
        ASSERT_EQ(asked.size(), before.size()) << where;
        for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(asked[i], ds->RefOf(before[i])) << where;
        std::erase_if(sub.ref, [&](DBLObj* o) { return leave.count(ds->RefOf(o)) != 0; });
        check(sub, where);
        // The version still holds everything, by walk and position.
        std::vector<DBLObj*> walked;
        version.AppendTo(walked);
        ASSERT_EQ(walked, before) << where;
        for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(version.At(i), before[i]) << where;
        // The rebuilt nodes split and merge like any: insertions and removals at random.
        for (int k = 0; k < 600; ++k) {
          DBLObj* o = objs[rng() % objs.size()];
          if (rng() % 2) {
            sub.set.Insert(*rt, o);
            sub.ref.insert(o);
          } else {
            ASSERT_EQ(sub.set.Remove(*rt, o), sub.ref.erase(o) != 0) << where;
          }
        }
        check(sub, where);
      }
    }
  }
  t->Rollback(true);
}

// Loads in key order, in reverse key order and at random, with versions taken all along: full nodes
// at the ends of the set split unevenly, full nodes in the middle pass entries to a neighbour or
// split two into three; the versions must not see any of it. Then removals empty and merge nodes,
// from the front, from the back and at random, with versions alive again.
TEST_F(KeyedSetTest, OrderedAndRandomLoadsKeepVersionsIntact) {
  constexpr int kObjects = 20000;
  DBTransaction* t = Begin();
  std::vector<DBLObj*> objs;
  for (int i = 0; i < kObjects; ++i) {
    DBLObj* o = t->Add(s->sku);
    char code[16];
    std::snprintf(code, sizeof code, "ITEM-%07d", (i * 7919) % kObjects);
    SetCode(t, o, RKString(std::u16string(code, code + std::strlen(code))));
    objs.push_back(o);
  }
  lodestore::DatabaseState* ds = db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  const IndexRuntime& rt = *indexes[0]->GetRuntimeP();  // the unique code index
  std::vector<DBLObj*> sorted(objs);
  std::sort(sorted.begin(), sorted.end(), RefLess{&rt});
  std::mt19937 rng(7);

  struct Version {
    lodestore::SetView view;
    std::vector<DBLObj*> copy;
  };
  auto check = [&](const Version& v) {
    std::vector<DBLObj*> walked;
    v.view.AppendTo(walked);
    ASSERT_EQ(walked, v.copy);
    for (std::size_t i = 0; i < v.copy.size(); i += 1 + rng() % 97) {
      ASSERT_EQ(v.view.At(i), v.copy[i]);
      std::size_t pos = 0;
      ASSERT_TRUE(v.view.PositionOf(rt, v.copy[i], &pos));
      ASSERT_EQ(pos, i);
    }
  };
  // Each load into its own set; the set is then emptied in another order.
  const std::vector<DBLObj*> reversed(sorted.rbegin(), sorted.rend());
  std::vector<DBLObj*> shuffled(sorted);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  const std::vector<DBLObj*>* loads[] = {&sorted, &reversed, &shuffled};
  const std::vector<DBLObj*>* removals[] = {&shuffled, &sorted, &reversed};
  for (int l = 0; l < 3; ++l) {
    SCOPED_TRACE(l);
    KeyedSet set(ds);
    std::set<DBLObj*, RefLess> ref(RefLess{&rt});
    std::vector<Version> versions;
    auto step = [&](int i) {
      if (i % 1500 == 0) versions.push_back({set.Snapshot(), std::vector<DBLObj*>(ref.begin(), ref.end())});
    };
    for (int i = 0; i < kObjects; ++i) {
      step(i);
      DBLObj* o = (*loads[l])[static_cast<std::size_t>(i)];
      ASSERT_FALSE(set.Insert(rt, o));  // no equal code beside it
      ref.insert(o);
    }
    ASSERT_EQ(set.Size(), ref.size());
    for (const Version& v : versions) check(v);
    versions.clear();
    // A key search of every object finds it where the reference puts it.
    for (std::size_t i = 0; i < sorted.size(); i += 1 + rng() % 13) {
      const void* keys[1] = {sorted[i]->GetFast(t, rt.parts[0].member)};
      std::size_t lower = 0;
      ASSERT_EQ(set.FindKey(rt, keys, 1, &lower), sorted[i]);
      ASSERT_EQ(lower, i);
    }
    for (int i = 0; i < kObjects; ++i) {
      step(i);
      DBLObj* o = (*removals[l])[static_cast<std::size_t>(i)];
      ASSERT_TRUE(set.Remove(rt, o));
      ref.erase(o);
      // Now and then an entry comes back: removals and insertions in the same nodes.
      if (i % 7 == 3) {
        DBLObj* back = (*removals[l])[static_cast<std::size_t>(rng() % static_cast<unsigned>(i + 1))];
        if (!ref.count(back)) {
          set.Insert(rt, back);
          ref.insert(back);
        }
      }
    }
    for (const Version& v : versions) check(v);
    std::vector<DBLObj*> left;
    set.AppendTo(left);
    ASSERT_EQ(left, std::vector<DBLObj*>(ref.begin(), ref.end()));
  }
  t->Rollback(true);
}

// Codes of one length end one byte past the windows of leaves whose entries share all but their
// last few characters: the leaves then decide searches by code themselves. Codes one character
// longer or shorter sit among them, and the searches ask for codes that are absent but differ
// from present ones only in their last character or their length.
TEST_F(KeyedSetTest, SearchesByCodesEndingPastTheWindowsAreExact) {
  constexpr int kCodes = 6000;
  DBTransaction* t = Begin();
  auto code = [](int k, const char* tail) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "ITEM-%07d%s", k, tail);
    return RKString(std::u16string(buf, buf + std::strlen(buf)));
  };
  std::vector<DBLObj*> objs;
  for (int k = 0; k < 2 * kCodes; k += 2) {
    DBLObj* o = t->Add(s->sku);
    SetCode(t, o, k % 100 == 0 ? code(k / 10, "") : (k % 150 == 0 ? code(k, "X") : code(k, "")));
    objs.push_back(o);
  }
  lodestore::DatabaseState* ds = db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  const IndexRuntime& rt = *indexes[0]->GetRuntimeP();  // the unique code index
  std::mt19937 rng(11);
  std::shuffle(objs.begin(), objs.end(), rng);
  KeyedSet set(ds);
  for (DBLObj* o : objs) set.Insert(rt, o);
  std::sort(objs.begin(), objs.end(), RefLess{&rt});
  auto search = [&](const RKString& key) {
    const void* keys[1] = {&key};
    const auto it = std::partition_point(objs.begin(), objs.end(),
                                         [&](DBLObj* o) { return rt.CompareToKey(o, keys, 1) < 0; });
    DBLObj* exact = it != objs.end() && rt.CompareToKey(*it, keys, 1) == 0 ? *it : nullptr;
    std::size_t lower = 0;
    ASSERT_EQ(set.FindKey(rt, keys, 1, &lower), exact) << key.AsUTF8();
    ASSERT_EQ(lower, static_cast<std::size_t>(it - objs.begin())) << key.AsUTF8();
  };
  for (int k = 0; k < 2 * kCodes + 2; ++k)
    for (const char* tail : {"", "X", "0"}) search(code(k, tail));
  for (int k = 0; k < 2 * kCodes; k += 7) search(code(k, "").SubString(0, 11));
  t->Rollback(true);
}

// Removals that take nodes' last entries (a range removed from its end down, as a delete of many
// takes them) leave separators above what their nodes hold: searches for the keys removed and for
// keys between the entries left stay exact, by key and by object, and entries inserted into the
// gaps land in order.
TEST_F(KeyedSetTest, SearchesAndInsertionsStayExactWhereRemovalsTookNodesLastEntries) {
  DBTransaction* t = Begin();
  auto code = [](int k) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "ITEM-%07d", k);
    return RKString(std::u16string(buf, buf + std::strlen(buf)));
  };
  auto add = [&](int k) {
    DBLObj* o = t->Add(s->sku);
    SetCode(t, o, code(k));
    return o;
  };
  constexpr int kCodes = 6000;
  std::vector<DBLObj*> byCode(kCodes, nullptr);  // the object of each even code
  for (int k = 0; k < kCodes; k += 2) byCode[static_cast<std::size_t>(k)] = add(k);
  lodestore::DatabaseState* ds = db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  const IndexRuntime& rt = *indexes[0]->GetRuntimeP();  // the unique code index
  std::mt19937 rng(17);
  std::vector<DBLObj*> order;
  for (DBLObj* o : byCode)
    if (o) order.push_back(o);
  std::shuffle(order.begin(), order.end(), rng);
  KeyedSet set(ds);
  for (DBLObj* o : order) set.Insert(rt, o);
  std::set<DBLObj*, RefLess> ref(RefLess{&rt});
  ref.insert(order.begin(), order.end());
  const lodestore::SetView before = set.Snapshot();
  const std::vector<DBLObj*> beforeCopy(ref.begin(), ref.end());
  auto check = [&](const char* when) {
    std::vector<DBLObj*> walked;
    set.AppendTo(walked);
    ASSERT_TRUE(std::equal(walked.begin(), walked.end(), ref.begin(), ref.end())) << when;
    for (int k = 0; k < kCodes + 2; ++k) {
      const RKString key = code(k);
      const void* keys[1] = {&key};
      const auto it = std::partition_point(walked.begin(), walked.end(),
                                           [&](DBLObj* o) { return rt.CompareToKey(o, keys, 1) < 0; });
      DBLObj* exact = it != walked.end() && rt.CompareToKey(*it, keys, 1) == 0 ? *it : nullptr;
      std::size_t lower = 0;
      ASSERT_EQ(set.FindKey(rt, keys, 1, &lower), exact) << when << " " << k;
      ASSERT_EQ(lower, static_cast<std::size_t>(it - walked.begin())) << when << " " << k;
      ASSERT_EQ(set.FindKey(rt, keys, 1, nullptr), exact) << when << " " << k;
      const lodestore::SetView view = set.Snapshot();
      std::size_t at = 0;
      ASSERT_EQ(view.Find(rt, keys, 1, &at), exact) << when << " " << k;
      ASSERT_EQ(at, lower) << when << " " << k;
    }
    for (std::size_t i = 0; i < walked.size(); i += 3) {
      DBLObj *prev = nullptr, *next = nullptr;
      ASSERT_TRUE(set.Neighbours(rt, walked[i], &prev, &next)) << when;
      ASSERT_EQ(prev, i ? walked[i - 1] : nullptr) << when;
      ASSERT_EQ(next, i + 1 < walked.size() ? walked[i + 1] : nullptr) << when;
    }
  };
  // A range taken from its end down, the set's last entries the same way, and a random few.
  for (int k = 3998; k >= 2000; k -= 2) {
    ASSERT_TRUE(set.Remove(rt, byCode[static_cast<std::size_t>(k)]));
    ref.erase(byCode[static_cast<std::size_t>(k)]);
  }
  for (int k = kCodes - 2; k >= kCodes - 400; k -= 2) {
    ASSERT_TRUE(set.Remove(rt, byCode[static_cast<std::size_t>(k)]));
    ref.erase(byCode[static_cast<std::size_t>(k)]);
  }
  for (int k = 0; k < 2000; k += 2)
    if (rng() % 3 == 0) {
      ASSERT_TRUE(set.Remove(rt, byCode[static_cast<std::size_t>(k)]));
      ref.erase(byCode[static_cast<std::size_t>(k)]);
    }
  ASSERT_FALSE(set.Remove(rt, byCode[3000]));
  check("after the removals");
  // New entries between those left, and in the gaps the removals made.
  for (int k = 1; k < kCodes; k += 6) {
    DBLObj* o = add(k);
    ASSERT_FALSE(set.Insert(rt, o));
    ref.insert(o);
  }
  check("after the insertions");
  std::vector<DBLObj*> walked;
  before.AppendTo(walked);
  ASSERT_EQ(walked, beforeCopy);
  t->Rollback(true);
}

// Small sets (most owners' sets hold an entry or a few): filled one entry at a time past the room
// of a small first node and emptied again, in random orders, with a version taken at every size.
// The live set is walked, searched and asked for neighbours after each change, and every version
// holds at the end what the set held when it was taken.
TEST_F(KeyedSetTest, SmallSetsGrowAndShrinkWithTheirVersionsIntact) {
  std::mt19937 rng(20261216);
  DBTransaction* t = Begin();
  std::vector<DBLObj*> objs;
  for (int i = 0; i < 8; ++i) {
    DBLObj* o = t->Add(s->sku);
    Randomize(t, o, rng);
    objs.push_back(o);
  }
  lodestore::DatabaseState* ds = db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  for (std::size_t which = 0; which < std::size(kLayouts); ++which) {
    const IndexRuntime* rt = indexes[which]->GetRuntimeP();
    for (int round = 0; round < 20; ++round) {
      const std::string where = std::string(kLayouts[which].name) + " round " + std::to_string(round);
      Subject sub(rt, ds);
      auto check = [&](const std::string& at) {
        std::vector<DBLObj*> walked;
        sub.set.AppendTo(walked);
        ASSERT_EQ(sub.set.Size(), sub.ref.size()) << at;
        ASSERT_TRUE(std::equal(walked.begin(), walked.end(), sub.ref.begin(), sub.ref.end())) << at;
        for (std::size_t i = 0; i < walked.size(); ++i) {
          DBLObj *prev = nullptr, *next = nullptr;
          ASSERT_TRUE(sub.set.Contains(*rt, walked[i])) << at;
          ASSERT_TRUE(sub.set.Neighbours(*rt, walked[i], &prev, &next)) << at;
          ASSERT_EQ(prev, i ? walked[i - 1] : nullptr) << at;
          ASSERT_EQ(next, i + 1 < walked.size() ? walked[i + 1] : nullptr) << at;
        }
        sub.versions.emplace_back(sub.set.Snapshot(), walked);
      };
      const std::size_t top = 1 + rng() % objs.size();
      std::vector<DBLObj*> order(objs);
      std::shuffle(order.begin(), order.end(), rng);
      for (std::size_t i = 0; i < top; ++i) {
        sub.set.Insert(*rt, order[i]);
        sub.ref.insert(order[i]);
        check(where + " after inserting " + std::to_string(i));
      }
      // Down to one entry, by removals or at once, then empty.
      std::shuffle(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top), rng);
      if (round % 2) {
        for (std::size_t i = 0; i + 1 < top; ++i) {
          ASSERT_TRUE(sub.set.Remove(*rt, order[i])) << where;
          sub.ref.erase(order[i]);
          check(where + " after removing " + std::to_string(i));
        }
      } else {
        const std::uint32_t kept = ds->RefOf(order[top - 1]);
        ASSERT_EQ(sub.set.RemoveWhere(*rt, [&](std::uint32_t ref) { return ref != kept; }), top - 1) << where;
        sub.ref = {order[top - 1]};
        check(where + " after removing all but one at once");
      }
      // A set of one removes its own entry only.
      const std::size_t other = (top - 1 + 1 + rng() % (objs.size() - 1)) % objs.size();
      ASSERT_FALSE(sub.set.Remove(*rt, order[other])) << where;
      ASSERT_TRUE(sub.set.Remove(*rt, order[top - 1])) << where;
      ASSERT_FALSE(sub.set.Remove(*rt, order[top - 1])) << where;
      sub.ref.clear();
      check(where + " emptied");
      for (const auto& [version, copy] : sub.versions) {
        std::vector<DBLObj*> walked;
        version.AppendTo(walked);
        ASSERT_EQ(walked, copy) << where;
        for (std::size_t i = 0; i < copy.size(); ++i) ASSERT_EQ(version.At(i), copy[i]) << where;
      }
    }
  }
  t->Rollback(true);
}

// Codes equal under the collation ("e", "E", "é", "è"), codes that start with an accented letter
// (their images stop before it), and empty codes, in sets of several levels: random insertions,
// removals (single, and runs taken from their end down, which take nodes' last entries) and
// re-insertions under another such code. After every operation the set holds the reference's
// order, finds the object changed and a random code by key, and gives its neighbours.
TEST_F(KeyedSetTest, KeysEqualUnderTheCollationStayInOrderThroughRemovalsAndReinsertions) {
  std::mt19937 rng(20261216);
  static const char16_t* kFirsts[] = {u"", u"e", u"E", u"\u00e9", u"\u00e8", u"a", u"f", u"\u00c9"};
  static const char16_t* kNexts[] = {u"e", u"E", u"\u00e9", u"\u00e8", u"a", u"b"};
  auto randomCode = [&] {
    std::u16string text = kFirsts[rng() % std::size(kFirsts)];
    for (std::size_t n = rng() % 3; n-- > 0;) text += kNexts[rng() % std::size(kNexts)];
    return RKString(text);
  };
  DBTransaction* t = Begin();
  std::vector<DBLObj*> objs;
  for (int i = 0; i < 3000; ++i) {
    DBLObj* o = t->Add(s->sku);
    SetCode(t, o, randomCode());
    objs.push_back(o);
  }
  lodestore::DatabaseState* ds = db->GetStateP();
  std::lock_guard<std::recursive_mutex> lock(ds->dataMutex);
  for (const std::size_t which : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {  // code, code+count, code desc
    const char* layout = kLayouts[which].name;
    Subject sub(indexes[which]->GetRuntimeP(), ds);
    const IndexRuntime& rt = *sub.rt;
    auto lookup = [&](const RKString& code, const std::string& at) {
      const void* keys[1] = {&code};
      const auto it = std::partition_point(sub.ref.begin(), sub.ref.end(),
                                           [&](DBLObj* x) { return rt.CompareToKey(x, keys, 1) < 0; });
      std::size_t lower = 0;
      ASSERT_EQ(sub.set.FindKey(rt, keys, 1, &lower),
                it != sub.ref.end() && rt.CompareToKey(*it, keys, 1) == 0 ? *it : nullptr) << at;
      ASSERT_EQ(lower, static_cast<std::size_t>(std::distance(sub.ref.begin(), it))) << at;
    };
    auto check = [&](DBLObj* o, const std::string& at) {
      std::vector<DBLObj*> walked;
      sub.set.AppendTo(walked);
      ASSERT_TRUE(std::equal(walked.begin(), walked.end(), sub.ref.begin(), sub.ref.end())) << at;
      const auto it = sub.ref.find(o);
      DBLObj *prev = nullptr, *next = nullptr;
      ASSERT_EQ(sub.set.Neighbours(rt, o, &prev, &next), it != sub.ref.end()) << at;
      if (it != sub.ref.end()) {
        ASSERT_EQ(prev, it == sub.ref.begin() ? nullptr : *std::prev(it)) << at;
        ASSERT_EQ(next, std::next(it) == sub.ref.end() ? nullptr : *std::next(it)) << at;
      }
      lookup(Code(t, o), at);
      lookup(randomCode(), at);
    };
    for (int round = 0; round < 12000; ++round) {
      const std::string at = std::string(layout) + " round " + std::to_string(round);
      DBLObj* o = objs[rng() % objs.size()];
      const bool present = sub.ref.count(o) != 0;
      const unsigned what = rng() % 16;
      if (what < 7) {  // insertion
        sub.set.Insert(rt, o);
        sub.ref.insert(o);
      } else if (what < 12) {  // removal
        ASSERT_EQ(sub.set.Remove(rt, o), present) << at;
        sub.ref.erase(o);
      } else if (what < 15) {  // another code: out, changed, back in
        if (present) {
          ASSERT_TRUE(sub.set.Remove(rt, o)) << at;
          sub.ref.erase(o);
        }
        SetCode(t, o, randomCode());
        sub.set.Insert(rt, o);
        sub.ref.insert(o);
      } else if (present) {  // a run from o's place down, the last first
        auto it = std::next(sub.ref.find(o));
        for (std::size_t n = 1 + rng() % 40; n-- > 0 && it != sub.ref.begin();) {
          it = std::prev(it);
          ASSERT_TRUE(sub.set.Remove(rt, *it)) << at;
          it = sub.ref.erase(it);
        }
      }
      check(o, at);
      if (HasFatalFailure()) return;
    }
  }
  t->Rollback(true);
}
