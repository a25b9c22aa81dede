// Iterators: snapshots, filters and extents, sort on member chains, go-to-key, both
// directions, and deletion of the current object during the walk.
#include <random>

#include "LodestoreFixture.h"

class IteratorTest : public LodestoreTest {
 protected:
  void SetUp() override {
    LodestoreTest::SetUp();
    ExtendSchema();
    w1 = MakeWarehouse(u"W1");
    w2 = MakeWarehouse(u"W2");
    const struct {
      const char16_t* code;
      double qty;
      DBLObj* wh;
    } items[] = {{u"d", 4, w1}, {u"b", 2, w2}, {u"a", 1, w1}, {u"c", 3, w2}, {u"e", 5, w1}};
    for (const auto& i : items) MakeItem(i.code, i.qty, i.wh);
  }
  std::string Walk(DBIteratorBase& it, DBLObj*& cur, bool backward = false) {
    std::string out;
    while (backward ? it.PreviousFetch() : it.FetchNext()) out += Code(trn, cur).AsUTF8();
    EXPECT_EQ(cur, nullptr);
    return out;
  }
  // Schema of one test, registered before the objects are made.
  virtual void ExtendSchema() {}
  // The condition that an item lies in warehouse `w`.
  DBCondition InWarehouse(DBLObj* w) const {
    DBCondition c(s->itWarehouse, trn);
    c == w;
    return c;
  }
  DBLObj *w1, *w2;
  DBTransaction* trn = nullptr;
};

TEST_F(IteratorTest, EmptyIndex) {
  trn = Begin();
  DBLObj* w3 = trn->Add(s->warehouse);
  DBLObj* cur = reinterpret_cast<DBLObj*>(0x1);
  DBIterator it(trn, w3, s->whItems, &cur);
  EXPECT_EQ(it.GetSize(), 0);
  EXPECT_FALSE(it.FetchNext());
  EXPECT_EQ(cur, nullptr);
  trn->Rollback(true);
}

TEST_F(IteratorTest, OwnerIndexInKeyOrderBothDirections) {
  trn = Begin();
  DBLObj* cur = nullptr;
  DBIterator it(trn, w1, s->whItems, &cur);
  EXPECT_EQ(Walk(it, cur), "ade");
  it.GotoFirst();
  EXPECT_EQ(Walk(it, cur), "ade");
  it.Goto(0, DBIteratorI::REVERSE, DBIteratorI::ABSOL);
  EXPECT_EQ(Walk(it, cur, true), "eda");
  trn->Rollback(true);
}

TEST_F(IteratorTest, GotoKeyFindsExactOrPositionsAtLowerBound) {
  trn = Begin();
  DBLObj* cur = nullptr;
  DBIterator it(trn, nullptr, s->itPrimary, &cur);
  RKString c(u"C");
  EXPECT_EQ(Code(trn, it.Goto(&c)), RKString(u"c"));
  EXPECT_EQ(Walk(it, cur), "cde");
  RKString bb(u"bb");
  EXPECT_EQ(it.Goto(&bb), nullptr);
  ASSERT_TRUE(it.FetchNext());  // the next object after the miss
  EXPECT_EQ(Code(trn, cur), RKString(u"c"));
  int pos = -1;
  RKString b(u"B");
  EXPECT_TRUE(it.Find(pos, DBIteratorI::FORWARD, DBValue(DBValue::STRINGI, 0, &b)));
  EXPECT_EQ(pos, 1);
  it.Goto(pos, DBIteratorI::FORWARD, DBIteratorI::ABSOL);
  EXPECT_EQ(Walk(it, cur), "bcde");
  trn->Rollback(true);
}

// The warehouse's items ordered by (warehouseP, code): within one warehouse the link is the owner,
// so a key given for the owner's index is the code; the full key (link, code) is accepted too.
class OwnerKeyTest : public IteratorTest {
 protected:
  void ExtendSchema() override {
    auto* byWarehouse = new MTCollection(s->item, u"By_warehouse", nullptr);
    new MTCollectionMember(byWarehouse, s->itWarehouse, true);
    new MTCollectionMember(byWarehouse, s->itCode, true);
    items = new MTIndex(s->warehouse, u"itemByCodePV", 0, byWarehouse, static_cast<MTMemberLink*>(s->itWarehouse),
                        nullptr);
  }
  MTIndex* items = nullptr;
};

TEST_F(OwnerKeyTest, SearchAppliesTheKeyToThePartsAfterTheOwnersLink) {
  trn = Begin();
  const RKString d(u"D"), b(u"b"), between(u"bb");
  EXPECT_EQ(Code(trn, DBIndex::Find(trn, w1, items, &d)), RKString(u"d"));
  EXPECT_EQ(DBIndex::Find(trn, w1, items, &b), nullptr);  // w2's item
  EXPECT_EQ(Code(trn, DBIndex::Find(trn, w2, items, &b)), RKString(u"b"));
  EXPECT_EQ(Code(trn, DBIndex::Find(trn, w1, items, &w1, &d)), RKString(u"d"));
  EXPECT_EQ(DBIndex::Find(trn, w2, items, &w2, &d), nullptr);
  DBLObj* cur = nullptr;
  DBIterator it(trn, w1, items, &cur);
  EXPECT_EQ(Code(trn, it.Goto(&d)), RKString(u"d"));
  EXPECT_EQ(Walk(it, cur), "de");
  EXPECT_EQ(it.Goto(&between), nullptr);
  EXPECT_EQ(Walk(it, cur), "de");  // the cursor at the lower bound
  int pos = -1;
  EXPECT_FALSE(it.Find(pos, DBIteratorI::FORWARD, DBValue(DBValue::STRINGI, 0, &b)));
  EXPECT_EQ(pos, 1);
  // The same search in the parent's view.
  EXPECT_EQ(Code(trn, DBIndex::Find(trn->GetTrnOldP(), w1, items, &d)), RKString(u"d"));
  trn->Rollback(true);
}

TEST_F(IteratorTest, FiltersAndFilterClass) {
  trn = Begin();
  DBLObj* cur = nullptr;
  DBIterator it(trn, nullptr, s->itPrimary, &cur);
  const DBCondition cond = InWarehouse(w2);
  it.AddFilter(cond);
  EXPECT_EQ(Walk(it, cur), "bc");
  DBIterator it2(trn, nullptr, s->itPrimary, &cur);
  DBCondition q(s->itCount, trn);
  q == 0;
  it2.AddFilter(q);
  EXPECT_EQ(it2.GetSize(), 5);
  RKString b(u"b");
  EXPECT_EQ(it2.FindNextObj(trn, cond), DBIndex::Find(trn, nullptr, s->itPrimary, &b));
  // The extent of the abstract base admits its subclass.
  RKSmartPtr<DBIteratorI> ext = DBIteratorI::CreateInstance(384);
  DBLObjI* slot = nullptr;
  ext->SetCurrentPlaceHolder(slot);
  ASSERT_TRUE(ext->Construct(trn, s->item));
  EXPECT_EQ(ext->GetSize(), 5);
  ASSERT_TRUE(ext->Construct(trn, nullptr, s->itPrimary, s->sku));
  EXPECT_EQ(ext->Fetch(1, nullptr, DBIteratorI::FORWARD), 1);
  EXPECT_EQ(Code(trn, static_cast<DBLObj*>(slot)), RKString(u"a"));
  ASSERT_TRUE(ext->Construct(trn, nullptr, s->itPrimary, s->warehouse));
  EXPECT_EQ(ext->GetSize(), 0);
  trn->Rollback(true);
}

TEST_F(IteratorTest, SortOnMemberAndChain) {
  trn = Begin();
  DBLObj* cur = nullptr;
  RKSmartPtr<DBIteratorI> it = DBIteratorI::CreateInstance(384);
  DBLObjI* slot = nullptr;
  it->SetCurrentPlaceHolder(slot);
  auto* base = static_cast<DBIteratorBase*>(it.GetPtr());
  base->AddSortCriteria(s->itQty, DBIteratorI::REVERSE);  // before Construct
  base->Construct(trn, nullptr, s->itPrimary, nullptr);
  std::string out;
  while (it->FetchNext()) out += Code(trn, static_cast<DBLObj*>(slot)).AsUTF8();
  EXPECT_EQ(out, "edcba");
  // Warehouse code descending, then quantity (a chain through the link).
  DBIterator chain(trn, nullptr, s->itPrimary, &cur);
  chain.AddSortCriteria(RKString(u"warehouseP.code"), DBIteratorI::REVERSE);
  chain.AddSortCriteria(s->itQty, DBIteratorI::FORWARD);
  EXPECT_EQ(Walk(chain, cur), "bcade");
  trn->Rollback(true);
}

TEST_F(IteratorTest, BackwardWalkDeletingTheCurrentObject) {
  trn = Begin();
  DBLObj* cur = nullptr;
  DBIterator it(trn, w1, s->whItems, &cur);
  it.GotoLast();
  std::string seen;
  while (it.PreviousFetch()) {
    seen += Code(trn, cur).AsUTF8();
    EXPECT_TRUE(cur->Delete(trn));
  }
  EXPECT_EQ(seen, "eda");
  EXPECT_EQ(DBIndex::Count(trn, w1, s->whItems), 0);
  EXPECT_EQ(DBIndex::Count(trn, nullptr, s->itPrimary), 2);
  trn->Rollback(true);
}

TEST_F(IteratorTest, SnapshotKeepsDeletedAndIgnoresLaterAdditions) {
  trn = Begin();
  DBLObj* cur = nullptr;
  DBIterator it(trn, nullptr, s->itPrimary, &cur);
  ASSERT_TRUE(it.FetchNext());
  DBLObj* b = it.GetVP()->at(1);
  b->Delete(trn);
  DBLObj* f = trn->Add(s->sku);
  SetCode(trn, f, u"f");
  std::string out;
  while (it.FetchNext()) out += Code(trn, cur).AsUTF8() + (cur->IsDeleted(trn, false) ? "!" : "");
  EXPECT_EQ(out, "b!cde");
  trn->Rollback(true);
}

// Iterators made at random points over the code index and one warehouse's index, walked both ways
// and positioned by key while the items are added, deleted, re-coded and moved between warehouses
// (in child transactions that commit or roll back): each delivers exactly the copy of its set taken
// when it was made, deleted items included, later ones left out.
TEST_F(IteratorTest, VersionsAgreeWithCopiesTakenAtCreation) {
  std::mt19937 rng(1812);
  trn = Begin();
  std::vector<DBLObj*> items;
  auto code = [&rng] {
    static const char16_t* kStarts[] = {u"ITEM-00", u"item-01", u"ITEM-0", u"b", u"\u00c9T"};
    std::u16string c = kStarts[rng() % std::size(kStarts)];
    for (int i = 0; i < 3; ++i) c += static_cast<char16_t>(u'0' + rng() % 10);
    return RKString(c);
  };
  struct Made {
    std::unique_ptr<DBIterator> it;
    DBLObj* cur = nullptr;
    const DBLObj* owner;
    MTIndex* index;
    DBVector copy;
    std::vector<RKString> codes;  // of the copy's items when it was taken
  };
  std::vector<std::unique_ptr<Made>> made;
  for (int round = 0; round < 3000; ++round) {
    DBTransaction* child = rng() % 4 == 0 ? Begin(trn) : nullptr;
    DBTransaction* t = child ? child : trn;
    // Items alive in t: those of a child that rolls back are not kept.
    std::vector<DBLObj*> live = items;
    for (int n = 0; n < 3; ++n) {
      const unsigned op = rng() % 8;
      if (op < 3 || live.empty()) {
        DBLObj* o = t->Add(s->sku);
        SetCode(t, o, code());
        if (rng() % 2) SetLink(t, o, s->itWarehouse, rng() % 2 ? w1 : w2);
        live.push_back(o);
      } else {
        const std::size_t i = rng() % live.size();
        DBLObj* o = live[i];
        if (op == 3) {
          o->Delete(t);
          live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (op < 6) {
          SetCode(t, o, code());
        } else {
          SetLink(t, o, s->itWarehouse, rng() % 3 ? w1 : nullptr);
        }
      }
    }
    if (!child || (rng() % 2 && !child->Commit(0))) items = live;
    else child->Rollback(true);
    if (rng() % 16 == 0 && made.size() < 6) {
      auto m = std::make_unique<Made>();
      m->owner = rng() % 2 ? w1 : nullptr;
      m->index = m->owner ? s->whItems : s->itPrimary;
      DBIndex::GetEntries(trn, m->owner, m->index, m->copy);
      for (DBLObj* o : m->copy) m->codes.push_back(Code(trn, o));
      m->it = std::make_unique<DBIterator>(trn, m->owner, m->index, &m->cur);
      made.push_back(std::move(m));
    }
    if (made.empty() || rng() % 4) continue;
    Made& m = *made[rng() % made.size()];
    ASSERT_EQ(m.it->GetSize(), static_cast<int>(m.copy.size()));
    switch (rng() % 3) {
      case 0:  // a few steps forward from where the cursor is, then back
        for (int k = 0; k < 5 && m.it->FetchNext(); ++k)
          ASSERT_EQ(m.cur, m.copy[static_cast<std::size_t>(m.it->GetPosCurrent())]);
        if (m.it->PreviousFetch()) {
          ASSERT_EQ(m.cur, m.copy[static_cast<std::size_t>(m.it->GetPosCurrent())]);
        }
        break;
      case 1: {  // the whole walk, backward
        m.it->GotoLast();
        std::vector<DBLObj*> back;
        while (m.it->PreviousFetch()) back.push_back(m.cur);
        std::reverse(back.begin(), back.end());
        ASSERT_TRUE(std::equal(back.begin(), back.end(), m.copy.begin(), m.copy.end()));
        break;
      }
      default: {  // by key: the first entry of the copy not below it, while no code changed since
        const RKString key = code();
        int pos = -1;
        const bool hit = m.it->Find(pos, DBIterator::FORWARD, DBValue(DBValue::STRINGI, 0, &key));
        ASSERT_GE(pos, 0);
        ASSERT_LE(pos, static_cast<int>(m.copy.size()));
        bool unchanged = true;
        for (std::size_t k = 0; k < m.copy.size(); ++k) unchanged = unchanged && Code(trn, m.copy[k]) == m.codes[k];
        if (!unchanged) break;
        const int mask = RKString::COLL_IGNORE_CASE | RKString::COLL_IGNORE_ACCENT;
        const auto at = std::partition_point(m.codes.begin(), m.codes.end(),
                                             [&](const RKString& c) { return c.Compare(key, mask) < 0; });
        ASSERT_EQ(pos, static_cast<int>(at - m.codes.begin()));
        ASSERT_EQ(hit, at != m.codes.end() && at->Compare(key, mask) == 0);
        break;
      }
    }
    if (rng() % 8 == 0) made.erase(made.begin() + static_cast<std::ptrdiff_t>(rng() % made.size()));
  }
  trn->Rollback(true);
}

// Seeks followed by walks of any length in either direction, over many leaves: every step
// delivers the entry a sorted copy has there, however the walk's runs are cut.
TEST_F(IteratorTest, SeeksThenWalksOfAnyLengthBothWays) {
  std::mt19937 rng(4711);
  trn = Begin();
  std::vector<std::string> codes;
  for (int i = 0; i < 3000; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "ITM-%07u", static_cast<unsigned>(rng() % 10000000));
    codes.push_back(buf);
  }
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  std::vector<std::string> shuffled = codes;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (const std::string& c : shuffled) SetCode(trn, trn->Add(s->sku), RKString(c.c_str()));
  // The five items of the fixture have one-letter codes, before all of these (case is ignored).
  codes.insert(codes.begin(), {"a", "b", "c", "d", "e"});
  const int size = static_cast<int>(codes.size());
  for (int round = 0; round < 300; ++round) {
    DBLObj* cur = nullptr;
    DBIterator it(trn, nullptr, s->itPrimary, &cur);
    int pos;
    if (round % 3) {
      const std::string key = codes[5 + rng() % (codes.size() - 5)].substr(0, 4 + rng() % 8);
      const RKString k(key.c_str());
      it.Goto(&k);
      pos = static_cast<int>(std::lower_bound(codes.begin() + 5, codes.end(), key) - codes.begin());
    } else {
      pos = static_cast<int>(rng() % static_cast<unsigned>(size));
      it.Goto(pos, DBIteratorI::FORWARD, DBIteratorI::ABSOL);
    }
    // FetchNext delivers the entry at `pos`, PreviousFetch the one before: stretches of either.
    for (int leg = 0; leg < 4; ++leg) {
      const int steps = static_cast<int>(rng() % (leg % 2 ? 40 : 150));
      for (int k = 0; k < steps; ++k) {
        if (leg % 2 == 0) {
          if (pos >= size) {
            ASSERT_FALSE(it.FetchNext());
            break;
          }
          ASSERT_TRUE(it.FetchNext());
          ASSERT_EQ(Code(trn, cur).AsUTF8(), codes[static_cast<std::size_t>(pos)]);
          ++pos;
        } else {
          if (pos == 0) {
            ASSERT_FALSE(it.PreviousFetch());
            break;
          }
          ASSERT_TRUE(it.PreviousFetch());
          --pos;
          ASSERT_EQ(Code(trn, cur).AsUTF8(), codes[static_cast<std::size_t>(pos)]);
        }
      }
    }
  }
  trn->Rollback(true);
}

// A filter is applied as the walk first reaches each entry, and its result is kept: a value changed
// behind the cursor moves nothing; positions and the size, counted when asked for, stay exact; a
// keyed search goes to the first entry from its key that passes.
TEST_F(IteratorTest, FiltersAreAppliedAsTheWalkGoesAndKeepTheirResults) {
  trn = Begin();
  DBLObj* cur = nullptr;
  DBIterator it(trn, nullptr, s->itPrimary, &cur);
  it.AddFilter(InWarehouse(w1));  // a, d, e
  ASSERT_TRUE(it.FetchNext());
  EXPECT_EQ(Code(trn, cur), RKString(u"a"));
  // a leaves w1 behind the cursor; d leaves it ahead of the cursor, before the walk reaches it.
  RKString a(u"a"), d(u"d"), c(u"c");
  SetLink(trn, DBIndex::Find(trn, nullptr, s->itPrimary, &a), s->itWarehouse, w2);
  SetLink(trn, DBIndex::Find(trn, nullptr, s->itPrimary, &d), s->itWarehouse, w2);
  EXPECT_EQ(Walk(it, cur), "e");
  EXPECT_EQ(it.GetSize(), 2);
  EXPECT_EQ(Walk(it, cur, true), "ea");
  EXPECT_EQ(it.GetPosLast(), 1);
  // Lower bound of "c" among those that pass: e, at position 1.
  int pos = -1;
  EXPECT_FALSE(it.Find(pos, DBIteratorI::FORWARD, DBValue(DBValue::STRINGI, 0, &c)));
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(it.Goto(&c), nullptr);
  ASSERT_TRUE(it.FetchNext());
  EXPECT_EQ(Code(trn, cur), RKString(u"e"));
  EXPECT_EQ(it.GetPosCurrent(), 1);
  EXPECT_TRUE(it.Goto(1, DBIteratorI::FORWARD, DBIteratorI::ABSOL));
  EXPECT_FALSE(it.Goto(3, DBIteratorI::FORWARD, DBIteratorI::ABSOL));
  EXPECT_TRUE(it.Goto(0, DBIteratorI::REVERSE, DBIteratorI::ABSOL));
  EXPECT_EQ(Walk(it, cur, true), "ea");
  trn->Rollback(true);
}

// The old view's iterator walks the parent's state from a version of the index (its transaction's
// changes undone), in both directions, and finds by the keys the parent sees.
TEST_F(IteratorTest, OldViewWalksAndFindsTheParentsState) {
  trn = Begin();
  RKString a(u"a"), b(u"b"), x(u"x");
  DBLObj* oa = DBIndex::Find(trn, nullptr, s->itPrimary, &a);
  DBLObj* ob = DBIndex::Find(trn, nullptr, s->itPrimary, &b);
  SetCode(trn, oa, u"z");          // a moves to the end
  ob->Delete(trn);                 // b goes
  DBLObj* added = trn->Add(s->sku);  // x comes
  SetCode(trn, added, u"x");
  DBTransaction* old = trn->GetTrnOldP();
  DBLObj* cur = nullptr;
  DBIterator live(trn, nullptr, s->itPrimary, &cur);
  EXPECT_EQ(Walk(live, cur), "cdexz");
  DBIterator it(old, nullptr, s->itPrimary, &cur);
  std::string seen;
  while (it.FetchNext()) seen += Code(old, cur).AsUTF8();
  EXPECT_EQ(seen, "abcde");
  seen.clear();
  while (it.PreviousFetch()) seen += Code(old, cur).AsUTF8();
  EXPECT_EQ(seen, "edcba");
  EXPECT_EQ(it.Goto(&a), oa);
  EXPECT_EQ(it.Goto(&b), ob);
  EXPECT_EQ(it.Goto(&x), nullptr);
  EXPECT_EQ(DBIndex::Find(old, nullptr, s->itPrimary, &a), oa);
  RKString z(u"z");
  EXPECT_EQ(DBIndex::Find(old, nullptr, s->itPrimary, &z), nullptr);
  EXPECT_EQ(DBIndex::Count(old, nullptr, s->itPrimary), 5);
  EXPECT_EQ(DBIndex::Count(old, w1, s->whItems), 3);
  int pos = -1;
  EXPECT_TRUE(it.Find(pos, ob));
  EXPECT_EQ(pos, 1);
  // The transaction goes on: the view, and the iterator made on it, stay as they were.
  SetCode(trn, DBIndex::Find(trn, nullptr, s->itPrimary, &x), u"0");
  EXPECT_EQ(DBIndex::Count(old, nullptr, s->itPrimary), 5);
  EXPECT_EQ(it.Goto(&a), oa);
  EXPECT_EQ(it.GetSize(), 5);
  trn->Rollback(true);
}

// Entries whose keys the transaction moved leave the old view's version from where their keys put
// them now. Two moved past all others, the last one first: once it has left, the other is the last
// entry of its node, and the node must still be found by the key it has now, not the one the view
// sees. Each entry is then in the version once, where the parent had it.
TEST_F(IteratorTest, OldViewOfKeysMovedToTheEndHoldsEachEntryOnce) {
  std::vector<DBLObj*> parent;  // the parent's order: the fixture's items, then these
  for (const char* c : {"a", "b", "c", "d", "e"}) {
    RKString code(c);
    parent.push_back(DBIndex::Find(db->GetRootP(), nullptr, s->itPrimary, &code));
  }
  for (int i = 0; i < 100; ++i) parent.push_back(MakeItem(RKString::Format("m%03d", i), 1, nullptr));
  trn = Begin();
  SetCode(trn, parent[15], u"zz2");
  SetCode(trn, parent[25], u"zz1");
  DBLObj* cur = nullptr;
  DBIterator it(trn->GetTrnOldP(), nullptr, s->itPrimary, &cur);
  EXPECT_EQ(it.GetSize(), 105);
  EXPECT_EQ(*it.GetVP(), parent);
  RKString moved(u"m020");
  EXPECT_EQ(it.Goto(&moved), parent[25]);
  trn->Rollback(true);
}

// A class's objects (its subclasses' included) in id order: a version like an index's, made before
// and after the class's objects change, walked both ways, positioned and searched by object; its
// old view is the parent's state.
TEST_F(IteratorTest, ClassIteratorIsAVersionOfTheClassesObjects) {
  MTClass* all = static_cast<MTClass*>(db_MetaInfoP->DBLObj);
  auto ids = [](DBIteratorBase& it, DBLObj*& cur, bool backward = false) {
    std::vector<std::uint32_t> out;
    while (backward ? it.PreviousFetch() : it.FetchNext()) out.push_back(cur->GetObjectID());
    return out;
  };
  trn = Begin();
  DBLObj* cur = nullptr;
  DBIterator items(trn, s->item, &cur);
  const std::vector<std::uint32_t> itemIds = ids(items, cur);
  ASSERT_EQ(itemIds.size(), 5u);
  ASSERT_TRUE(std::is_sorted(itemIds.begin(), itemIds.end()));
  // Warehouses were made first: every object's iterator has them before the items.
  DBIterator every(trn, all, &cur);
  std::vector<std::uint32_t> everyIds = ids(every, cur);
  ASSERT_GE(everyIds.size(), 7u);
  EXPECT_TRUE(std::equal(itemIds.begin(), itemIds.end(), everyIds.end() - 5));
  EXPECT_EQ(everyIds[everyIds.size() - 7], w1->GetObjectID());

  // Objects added and deleted after the iterators were made change neither.
  DBLObj* second = trn->GetPFromID(itemIds[1], false);
  ASSERT_TRUE(second->Delete(trn));
  ASSERT_TRUE(w2->Delete(trn));
  DBLObj* f = trn->Add(s->sku);
  SetCode(trn, f, u"f");
  DBLObj* w3 = MakeWarehouse(u"W3");  // another transaction's, committed
  items.GotoLast();
  std::vector<std::uint32_t> back = ids(items, cur, true);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, itemIds);
  every.GotoFirst();
  EXPECT_EQ(ids(every, cur), everyIds);
  int pos = -1;
  EXPECT_TRUE(items.Find(pos, second));
  EXPECT_EQ(pos, 1);
  EXPECT_FALSE(items.Find(pos, f));
  EXPECT_EQ(pos, 5);
  EXPECT_FALSE(items.Find(pos, w1));  // not of the class
  EXPECT_TRUE(every.Find(pos, w2));
  EXPECT_EQ(pos, static_cast<int>(everyIds.size()) - 6);
  ASSERT_TRUE(items.Goto(3, DBIteratorI::FORWARD, DBIteratorI::ABSOL));
  ASSERT_TRUE(items.FetchNext());
  EXPECT_EQ(cur->GetObjectID(), itemIds[3]);
  EXPECT_EQ(items.GetPosCurrent(), 3);

  // Made now: the deleted ones are gone, the new ones are there, in id order.
  DBIterator now(trn, all, &cur);
  std::vector<std::uint32_t> expect = everyIds;
  std::erase(expect, second->GetObjectID());
  std::erase(expect, w2->GetObjectID());
  expect.push_back(f->GetObjectID());
  expect.push_back(w3->GetObjectID());
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(ids(now, cur), expect);
  EXPECT_EQ(now.GetSize(), static_cast<int>(expect.size()));

  // The old view: the deleted ones are back, the transaction's own addition left out, what other
  // transactions committed meanwhile shown.
  DBIterator old(trn->GetTrnOldP(), all, &cur);
  std::vector<std::uint32_t> parent = everyIds;
  parent.push_back(w3->GetObjectID());
  EXPECT_EQ(ids(old, cur), parent);
  EXPECT_TRUE(old.Find(pos, second));
  EXPECT_FALSE(old.Find(pos, f));

  // A filter over the class's objects, evaluated as the walk goes.
  DBIterator filtered(trn, s->item, &cur);
  DBCondition inW1 = InWarehouse(w1);
  filtered.AddFilter(inW1);
  EXPECT_EQ(Walk(filtered, cur), "dae");
  EXPECT_EQ(filtered.GetSize(), 3);
  trn->Rollback(true);

  // After the rollback the class's objects are those committed.
  trn = Begin();
  DBIterator after(trn, all, &cur);
  parent = everyIds;
  parent.push_back(w3->GetObjectID());
  EXPECT_EQ(ids(after, cur), parent);
  trn->Rollback(true);
}
