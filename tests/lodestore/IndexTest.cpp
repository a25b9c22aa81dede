// Indexes: unique keys under the code collation, delete and links, key changes, relation sides and
// the old view of entries.
#include <functional>
#include <map>
#include <random>
#include <tuple>

#include "Internal.h"
#include "LodestoreFixture.h"

TEST_F(LodestoreTest, UniqueKeysRefuseDuplicatesIgnoringCaseAndAccents) {
  MakeItem(u"abc", 0);
  MakeItem(u"\u00e9t\u00e9", 0);
  struct Case {
    const char16_t* code;
    bool duplicate;
  };
  const Case cases[] = {{u"ABC", true}, {u"Abc", true}, {u"ete", true}, {u"\u00c9T\u00c9", true},
                        {u"abd", false}, {u"ab", false}};
  for (const Case& c : cases) {
    DBTransaction* t = Begin();
    DBLObj* o = t->Add(s->sku);
    SetCode(t, o, c.code);
    // Meanwhile equal keys coexist, ordered by id: the lookup finds the older one.
    RKString key(c.code);
    DBLObj* found = DBIndex::Find(t, nullptr, s->itPrimary, &key);
    if (c.duplicate) EXPECT_NE(found, o);
    else EXPECT_EQ(found, o);
    EXPECT_EQ(t->Commit(0), c.duplicate) << RKString(c.code).AsUTF8();
    if (c.duplicate) {
      ASSERT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{LS_ERR_DUPLICATE});
      auto* dup = dynamic_cast<DBErrorIdxDuplicate*>(t->GetErrors().front().GetPtr());
      ASSERT_NE(dup, nullptr);
      EXPECT_EQ(dup->GetOwnerP(), o);
      EXPECT_EQ(dup->GetIndexP()->GetName(), RKString(u"primaryPV"));
    } else {
      DBTransaction* d = Begin();
      o->Delete(d);
      EXPECT_FALSE(d->Commit(0));
    }
  }
}

// A duplicate is reported on the object the committing transaction added, with the one that holds
// the key as player, whichever has the lower id: here a sibling committed an object added after it,
// whose key the object then takes.
TEST_F(LodestoreTest, ADuplicateIsOnTheObjectAddedWithTheHolderAsPlayer) {
  DBTransaction* first = Begin();
  DBLObj* mine = first->Add(s->sku);
  SetCode(first, mine, u"mine");
  DBTransaction* sibling = Begin();
  DBLObj* holder = sibling->Add(s->sku);
  SetCode(sibling, holder, u"DUP");
  ASSERT_FALSE(sibling->Commit(0));
  SetCode(first, mine, u"dup");
  ASSERT_LT(mine->GetObjectID(), holder->GetObjectID());
  EXPECT_TRUE(first->Commit(DBTransaction::KEEP_IF_ANY_ERRORS));
  ASSERT_EQ(ErrorNumbers(first), std::vector<std::int32_t>{LS_ERR_DUPLICATE});
  auto* duplicate = dynamic_cast<DBErrorIdxDuplicate*>(first->GetErrors().front().GetPtr());
  ASSERT_NE(duplicate, nullptr);
  EXPECT_EQ(duplicate->GetOwnerP(), mine);
  EXPECT_EQ(duplicate->GetPlayers(), std::vector<DBLObj*>{holder});
  first->Rollback(true);
}

TEST_F(LodestoreTest, IndexOrderFollowsTheCollationAndKeyChanges) {
  const char16_t* codes[] = {u"b", u"\u00c1a", u"C", u"a1", u"ab", u"item-10", u"item-9"};
  for (const char16_t* c : codes) MakeItem(c, 0);
  auto order = [&](DBTransaction* t) {
    DBVector v;
    DBIndex::GetEntries(t, nullptr, s->itPrimary, v);
    std::string out;
    for (DBLObj* o : v) out += Code(t, o).AsUTF8() + " ";
    return out;
  };
  DBTransaction* t = Begin();
  EXPECT_EQ(order(t), "a1 \u00c1a ab b C item-10 item-9 ");
  // A key change re-sorts the index; rollback restores the order.
  RKString key(u"C");
  DBLObj* c = DBIndex::Find(t, nullptr, s->itPrimary, &key);
  SetCode(t, c, u"0");
  EXPECT_EQ(order(t), "0 a1 \u00c1a ab b item-10 item-9 ");
  t->Rollback(true);
  DBTransaction* r = Begin();
  EXPECT_EQ(order(r), "a1 \u00c1a ab b C item-10 item-9 ");
  r->Rollback(true);
}

TEST_F(LodestoreTest, ACodeWithAnAccentedFirstLetterLandsInOrderWhereARemovalTookALeafsLastEntry) {
  // Enough codes for two leaves of the code index; "f" ends the first. Its move to "z" leaves the
  // leaf's bound where "f" was; "éa" (known to the leaf only up to its accent) then starts the next
  // leaf and "eb" ends the first.
  DBTransaction* t = Begin();
  for (int i = 0; i <= 62; ++i) {
    DBLObj* o = t->Add(s->sku);
    SetCode(t, o, RKString::Format("a%02d", i));
  }
  for (const char16_t* code : {u"f", u"g"}) SetCode(t, t->Add(s->sku), code);
  ASSERT_FALSE(t->Commit(0));
  auto find = [&](DBTransaction* in, const char16_t* code) {
    RKString key(code);
    return DBIndex::Find(in, nullptr, s->itPrimary, &key);
  };
  auto tail = [&](DBTransaction* in) {
    DBVector v;
    DBIndex::GetEntries(in, nullptr, s->itPrimary, v);
    std::string out;
    for (std::size_t i = v.size() > 5 ? v.size() - 5 : 0; i < v.size(); ++i) out += Code(in, v[i]).AsUTF8() + " ";
    return out;
  };
  DBTransaction* change = Begin();
  SetCode(change, find(change, u"f"), u"z");
  DBLObj* ea = change->Add(s->sku);
  SetCode(change, ea, u"\u00e9a");
  SetCode(change, change->Add(s->sku), u"eb");
  ASSERT_FALSE(change->Commit(0));
  DBTransaction* r = Begin();
  EXPECT_EQ(tail(r), "a62 \u00e9a eb g z ");
  EXPECT_EQ(find(r, u"\u00e9a"), ea);
  EXPECT_EQ(find(r, u"EA"), ea);
  // A duplicate of "éa" is refused.
  SetCode(r, r->Add(s->sku), u"EA");
  EXPECT_TRUE(r->Commit(0));
  EXPECT_EQ(ErrorNumbers(r), std::vector<std::int32_t>{LS_ERR_DUPLICATE});
}

namespace {
std::vector<std::string> g_cleared;
void LogLinkSet(DBLObj_Traps_set* msg) {
  DBLObj* v = *static_cast<DBLObj* const*>(msg->newValueP->valueP);
  const auto* code =
      static_cast<const RKString*>(msg->objP->GetFast(msg->trnP, msg->objP->GetClassP()->FindMember(u"code")));
  g_cleared.push_back(code->AsUTF8() +
                      (v ? "=set" : "=null") + (msg->objP->IsDeleted(msg->trnP, false) ? " deleted" : ""));
  msg->PassOn();
}
}  // namespace

TEST_F(LodestoreTest, DeleteClearsLinksAndEntries) {
  g_cleared.clear();
  DBLObj* w = MakeWarehouse(u"W");
  DBLObj* a = MakeItem(u"A", 0, w);
  DBLObj* b = MakeItem(u"B", 0, w);
  dbDBLObj_MetaInfoP->set->AddTrap(u"link", &LogLinkSet, nullptr, s->item, s->itWarehouse);
  DBTransaction* t = Begin();
  EXPECT_TRUE(w->Delete(t));
  EXPECT_FALSE(w->Delete(t));  // a second delete does nothing
  EXPECT_EQ(g_cleared, (std::vector<std::string>{"A=null", "B=null"}));
  EXPECT_EQ(Link(t, a, s->itWarehouse), nullptr);
  EXPECT_TRUE(w->IsDeleted(t, false));
  EXPECT_EQ(t->GetPFromID(w->GetObjectID()), nullptr);
  RKString key(u"W");
  EXPECT_EQ(DBIndex::Find(t, nullptr, s->whPrimary, &key), nullptr);
  // The old view still shows the object, its entries and the links to it.
  DBTransaction* old = t->GetTrnOldP();
  EXPECT_EQ(old->GetPFromID(w->GetObjectID()), w);
  EXPECT_EQ(Link(old, a, s->itWarehouse), w);
  EXPECT_EQ(DBIndex::Count(old, w, s->whItems), 2);
  EXPECT_EQ(DBIndex::Count(old, nullptr, s->whPrimary), 1);
  // Deleting the item removes it from the extent; set on a deleted object does nothing.
  EXPECT_TRUE(a->Delete(t));
  RKDouble q(3);
  EXPECT_FALSE(a->Set(t, s->itQty, DBValue(DBValue::DBDOUBLE, 0, &q)));
  t->Rollback(true);
  DBTransaction* r = Begin();
  EXPECT_EQ(DBIndex::Count(r, w, s->whItems), 2);
  EXPECT_EQ(Link(r, b, s->itWarehouse), w);
  EXPECT_EQ(DBIndex::Find(r, nullptr, s->whPrimary, &key), w);
  EXPECT_FALSE(a->IsDeleted(r, true));
  r->Rollback(true);
}

TEST_F(LodestoreTest, InsertRemoveOnAnInverseIndexSetsTheLink) {
  DBLObj* w = MakeWarehouse(u"W");
  DBLObj* a = MakeItem(u"A", 0);
  DBTransaction* t = Begin();
  EXPECT_TRUE(DBIndex::InsertRemove(t, w, s->whItems, a, true));
  EXPECT_EQ(Link(t, a, s->itWarehouse), w);
  RKString key(u"a");
  EXPECT_EQ(DBIndex::Find(t, w, s->whItems, &key), a);
  EXPECT_EQ(t->GetIndexCount(w, s->whItems), 1);
  EXPECT_TRUE(DBIndex::InsertRemove(t, w, s->whItems, a, false));
  EXPECT_EQ(Link(t, a, s->itWarehouse), nullptr);
  EXPECT_EQ(t->DeleteAll(nullptr, s->itPrimary), 1);
  t->Rollback(true);
}

class RelationTest : public LodestoreTest {
 protected:
  void SetUp() override {
    LodestoreTest::SetUp();
    MTMeta* m = s->meta.get();
    MTClass* root = static_cast<MTClass*>(db_MetaInfoP->DBLObj);
    order = new MTClassForeign(m, 70, u"Order", 0, root, 65700, 8, sizeof(DBLObj), nullptr);
    trn = new MTClassForeign(m, 71, u"Trn", 0, root, 65720, 8, sizeof(DBLObj), nullptr);
    oCode = new MTMember(order, u"code", 0, s->code, MTMemberI::IS_PRIMARY);
    tCode = new MTMember(trn, u"code", 0, s->code, MTMemberI::IS_PRIMARY);
    oTrn = new MTMemberLink(order, u"trnP", 4, MTMemberI::IS_LINK);
    tOrder = new MTMemberLink(trn, u"orderP", 4, MTMemberI::IS_LINK);
    auto* a = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAX1);
    new MTLink(a, order, oTrn, nullptr);
    auto* b = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAX1);
    new MTLink(b, trn, tOrder, nullptr);
    new MTRelation(m, u"Order_Trn", a, b);
    const GroupItemRelation gr(*s, MTMemberI::IS_PRIMARY);
    group = gr.group;
    gCode = gr.code;
    groupItems = gr.groupItems;
    itemGroups = gr.itemGroups;
    pairClass = gr.pairClass;
  }
  // The pair objects as "<group>-<item>".
  std::vector<std::string> Pairs(DBTransaction* t) {
    std::vector<std::string> out;
    DBLObj* cur = nullptr;
    DBIterator it(t, pairClass, &cur);
    while (it.FetchNext()) {
      DBLObj* g = Link(t, cur, pairClass->GetPairMember(3));
      DBLObj* i = Link(t, cur, pairClass->GetPairMember(1));
      EXPECT_EQ(*static_cast<const std::int32_t*>(cur->GetFast(t, pairClass->GetPairMember(0))), 42);
      out.push_back(Code(t, g).AsUTF8() + "-" + Code(t, i).AsUTF8());
    }
    return out;
  }
  DBLObj* Make(DBTransaction* t, MTClass* cls, MTMember* code, const char16_t* text) {
    DBLObj* o = t->Add(cls);
    RKString c(text);
    o->Set(t, code, DBValue(DBValue::STRINGI, 0, &c));
    return o;
  }
  MTClassForeign *order, *trn, *group;
  MTMember *oCode, *tCode, *gCode, *oTrn, *tOrder;
  MTIndex *groupItems, *itemGroups;
  MTClassNN* pairClass;
};

TEST_F(RelationTest, OneToOneKeepsBothEndsInStep) {
  DBTransaction* t = Begin();
  DBLObj* o1 = Make(t, order, oCode, u"O1");
  DBLObj* o2 = Make(t, order, oCode, u"O2");
  DBLObj* t1 = Make(t, trn, tCode, u"T1");
  SetLink(t, o1, oTrn, t1);
  EXPECT_EQ(Link(t, t1, tOrder), o1);
  // Moving the other end clears the former partner.
  SetLink(t, t1, tOrder, o2);
  EXPECT_EQ(Link(t, o2, oTrn), t1);
  EXPECT_EQ(Link(t, o1, oTrn), nullptr);
  t->Rollback(true);
}

TEST_F(RelationTest, ManyToManySidesFollowEachOther) {
  DBLObj* a = MakeItem(u"A", 0);
  DBLObj* b = MakeItem(u"B", 0);
  DBTransaction* t = Begin();
  DBLObj* g = Make(t, group, gCode, u"G");
  EXPECT_TRUE(DBIndex::InsertRemove(t, g, groupItems, a, true));
  EXPECT_TRUE(DBIndex::InsertRemove(t, b, itemGroups, g, true));
  EXPECT_EQ(DBIndex::Count(t, g, groupItems), 2);
  EXPECT_EQ(DBIndex::Count(t, a, itemGroups), 1);
  EXPECT_EQ(DBIndex::Count(t, b, itemGroups), 1);
  EXPECT_EQ(Pairs(t), (std::vector<std::string>{"G-A", "G-B"}));  // one pair object per linked pair
  // Deleting an item removes it from the group, and its pair.
  EXPECT_TRUE(a->Delete(t));
  EXPECT_EQ(DBIndex::Count(t, g, groupItems), 1);
  EXPECT_EQ(Pairs(t), std::vector<std::string>{"G-B"});
  EXPECT_FALSE(t->Commit(0));
  DBTransaction* r = Begin();
  RKString key(u"B");
  EXPECT_EQ(DBIndex::Find(r, g, groupItems, &key), b);
  EXPECT_TRUE(DBIndex::InsertRemove(r, g, groupItems, b, false));
  EXPECT_TRUE(Pairs(r).empty());
  r->Rollback(true);
  DBTransaction* r2 = Begin();
  EXPECT_EQ(Pairs(r2), std::vector<std::string>{"G-B"});
  EXPECT_EQ(DBIndex::Count(r2, b, itemGroups), 1);
  r2->Rollback(true);
}

// A relation's pair objects are made and deleted with its entries alone: a caller's add of the pair
// class, or set or delete of a pair, is refused with an error that names the indexes to link and
// unlink, and the relation and its pairs stay as they were (the commit fails on the error). Link,
// unlink and the delete of a related object still make and remove them.
TEST_F(RelationTest, PairsAreWrittenByTheRelationsEntriesAlone) {
  DBLObj* a = MakeItem(u"A", 0);
  DBLObj* b = MakeItem(u"B", 0);
  DBTransaction* t = Begin();
  DBLObj* g = Make(t, group, gCode, u"G");
  DBLObj* g2 = Make(t, group, gCode, u"G2");
  ASSERT_TRUE(DBIndex::InsertRemove(t, g, groupItems, a, true));
  ASSERT_FALSE(t->Commit(0));
  DBLObj* pair = nullptr;
  DBIterator(db->trnRootP, pairClass, &pair).FetchNext();
  ASSERT_NE(pair, nullptr);
  const std::int32_t classType = 7;
  const struct {
    const char* what;
    std::function<bool(DBTransaction*)> write;
    DBLObj* on;
    MTMember* member;
  } cases[] = {
      {"add", [&](DBTransaction* w) { return w->Add(pairClass) != nullptr; }, nullptr, nullptr},
      {"set its group",
       [&](DBTransaction* w) { return pair->Set(w, pairClass->GetPairMember(3), DBValue(DBValue::OBJECTP, 0, &g2)); },
       pair, pairClass->GetPairMember(3)},
      {"set a class type",
       [&](DBTransaction* w) { return pair->Set(w, pairClass->GetPairMember(0), DBValue(DBValue::INT, 0, &classType)); },
       pair, pairClass->GetPairMember(0)},
      {"delete", [&](DBTransaction* w) { return pair->Delete(w); }, pair, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DBTransaction* w = Begin();
    EXPECT_FALSE(c.write(w));
    ASSERT_EQ(w->GetErrors().size(), 1u);
    const auto* error = dynamic_cast<const DBError*>(w->GetErrors().front().GetPtr());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetNumber(), LS_ERR_RELATION_ENTRY);
    EXPECT_EQ(error->GetOwnerP(), c.on);
    const auto* field = dynamic_cast<const DBErrorFld*>(error);
    EXPECT_EQ(field ? field->GetMemberP() : nullptr, c.member);
    ASSERT_EQ(error->GetParams().size(), 1u);
    EXPECT_EQ(error->GetParams()[0].AsUTF8(), "Group itemPV or Item groupPV");
    EXPECT_FALSE(pair->IsDeleted(w, false));
    EXPECT_EQ(Link(w, pair, pairClass->GetPairMember(3)), g);
    EXPECT_EQ(Pairs(w), std::vector<std::string>{"G-A"});
    EXPECT_TRUE(w->Commit(0));
    DBTransaction* r = Begin();
    EXPECT_EQ(Pairs(r), std::vector<std::string>{"G-A"});
    EXPECT_EQ(DBIndex::Count(r, g, groupItems), 1);
    EXPECT_EQ(DBIndex::Count(r, g2, groupItems), 0);
    EXPECT_EQ(DBIndex::Count(r, a, itemGroups), 1);
    r->Rollback(true);
  }
  DBTransaction* u = Begin();
  EXPECT_TRUE(DBIndex::InsertRemove(u, g, groupItems, a, false));
  EXPECT_TRUE(pair->IsDeleted(u, false));
  EXPECT_TRUE(DBIndex::InsertRemove(u, b, itemGroups, g2, true));
  EXPECT_TRUE(DBIndex::InsertRemove(u, g, groupItems, b, true));
  EXPECT_EQ(Pairs(u), (std::vector<std::string>{"G2-B", "G-B"}));
  EXPECT_TRUE(g->Delete(u));  // its pairs go with it
  EXPECT_EQ(Pairs(u), std::vector<std::string>{"G2-B"});
  EXPECT_TRUE(u->GetErrors().empty());
  EXPECT_FALSE(u->Commit(0));
  DBTransaction* r = Begin();
  EXPECT_EQ(Pairs(r), std::vector<std::string>{"G2-B"});
  EXPECT_EQ(DBIndex::Count(r, b, itemGroups), 1);
  r->Rollback(true);
}

// The sets and memberships of a database are found by object without hashing; an object of
// another database given to a relation set (nothing refuses it) is kept apart and found all the
// same, on both sides, and leaves without a trace.
TEST_F(RelationTest, AnObjectOfAnotherDatabaseIsFoundInRelationSets) {
  auto other = std::make_unique<DBDatabase>(s->meta.get(), u"other");
  DBTransaction* o = DBTransaction::Begin(other.get(), nullptr, RKString(u"other"), nullptr, 0, nullptr);
  DBLObj* foreign = o->Add(s->sku);
  SetCode(o, foreign, u"F");
  ASSERT_FALSE(o->Commit(0));
  DBLObj* own = MakeItem(u"A", 0);
  DBTransaction* t = Begin();
  DBLObj* g = Make(t, group, gCode, u"G");
  for (DBLObj* item : {own, foreign}) EXPECT_TRUE(DBIndex::InsertRemove(t, g, groupItems, item, true));
  EXPECT_EQ(DBIndex::Count(t, g, groupItems), 2);
  lodestore::DatabaseState* ds = db->GetStateP();
  for (DBLObj* item : {own, foreign}) {
    EXPECT_EQ(DBIndex::Count(t, item, itemGroups), 1);
    ASSERT_NE(ds->relMembers.Find(item), nullptr);
    EXPECT_EQ(ds->relMembers.Find(item)->size(), 1u);
    EXPECT_TRUE(DBIndex::InsertRemove(t, g, groupItems, item, false));
    EXPECT_EQ(ds->relMembers.Find(item), nullptr);
    EXPECT_EQ(DBIndex::Count(t, item, itemGroups), 0);
  }
  EXPECT_EQ(DBIndex::Count(t, g, groupItems), 0);
  t->Rollback(true);
}

// Owners of one slab keep their sets apart: an owner without entries has no set (asking does not
// make one), a set keeps its address and entries while its neighbours get theirs, and the database
// closes with all of them (the sanitizer build sees each one released).
TEST_F(RelationTest, OwnersOfOneSlabKeepTheirOwnSets) {
  DBLObj* items[] = {MakeItem(u"A", 0), MakeItem(u"B", 0), MakeItem(u"C", 0)};
  DBTransaction* t = Begin();
  DBLObj* groups[] = {Make(t, group, gCode, u"G1"), Make(t, group, gCode, u"G2"), Make(t, group, gCode, u"G3")};
  lodestore::IndexStore* store = db->GetStateP()->Store(groupItems);
  EXPECT_TRUE(DBIndex::InsertRemove(t, groups[1], groupItems, items[0], true));
  lodestore::KeyedSet* middle = store->Get(groups[1], false);
  ASSERT_NE(middle, nullptr);
  for (DBLObj* g : {groups[0], groups[2]}) EXPECT_EQ(store->Get(g, false), nullptr);
  struct Case {
    int group;
    int item;
  };
  const Case cases[] = {{0, 1}, {2, 2}, {2, 0}, {1, 2}};
  for (const Case& c : cases) EXPECT_TRUE(DBIndex::InsertRemove(t, groups[c.group], groupItems, items[c.item], true));
  EXPECT_EQ(store->Get(groups[1], false), middle);
  const std::int64_t counts[] = {1, 2, 2};
  for (int g = 0; g < 3; ++g) EXPECT_EQ(DBIndex::Count(t, groups[g], groupItems), counts[g]) << g;
  EXPECT_EQ(middle->Size(), 2u);
  EXPECT_FALSE(t->Commit(0));
}

namespace {
// Fills a warehouse's computed index with the items whose quantity is above 1.
void FillLargeItems(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  MTMember* link = owner->GetClassP()->GetMetaP()->FindClass(u"Item")->FindMember(u"warehouseP");
  MTMember* qty = owner->GetClassP()->GetMetaP()->FindClass(u"Item")->FindMember(u"quantity");
  DBLObj* cur = nullptr;
  DBIterator it(trn, owner, owner->GetClassP()->FindIndex(u"itemPV"), &cur);
  while (it.FetchNext())
    if (*static_cast<DBLObj* const*>(cur->GetFast(trn, link)) == owner &&
        static_cast<const RKDouble*>(cur->GetFast(trn, qty))->GetValue() > 1)
      out->push_back(cur);
}
}  // namespace

TEST_F(LodestoreTest, ComputedIndexKeepsItsStatusWordAndFillsAtEachRead) {
  auto* large = new MTIndexComputed(s->warehouse, u"largeItemPV", 0, s->item, &FillLargeItems);
  auto* unique = new MTIndexComputed(s->warehouse, u"uniqueLargeItemPV", MTIndexI::IS_UNIQUE, s->item,
                                     &FillLargeItems);
  EXPECT_EQ(large->GetFlags(), 0);  // as registered: being computed is the index's kind
  EXPECT_EQ(unique->GetFlags(), MTIndexI::IS_UNIQUE);
  EXPECT_TRUE(large->IsComputed() && unique->IsComputed());
  EXPECT_FALSE(s->whItems->IsComputed());
  DBLObj* w = MakeWarehouse(u"W");
  MakeItem(u"A", 1, w);
  DBLObj* b = MakeItem(u"B", 2, w);
  DBTransaction* t = Begin();
  EXPECT_EQ(DBIndex::Count(t, w, large), 1);
  DBVector v;
  DBIndex::GetEntries(t, w, large, v);
  EXPECT_EQ(v, DBVector{b});
  t->Rollback(true);
}

TEST_F(LodestoreTest, ComputedKeyPartIsEvaluatedWhenTheObjectChanges) {
  // A global index of items ordered by the computed member "double" (2 x quantity).
  auto* coll = new MTCollection(s->item, u"By_double", nullptr);
  new MTCollectionMember(coll, s->itDouble, true);
  auto* byDouble = new MTIndex(s->item, u"byDoublePV", MTIndexI::IS_GLOBAL, coll, nullptr, nullptr);
  MakeItem(u"A", 3);
  DBLObj* b = MakeItem(u"B", 1);
  MakeItem(u"C", 2);
  auto order = [&](DBTransaction* t) {
    DBVector v;
    DBIndex::GetEntries(t, nullptr, byDouble, v);
    std::string out;
    for (DBLObj* o : v) out += Code(t, o).AsUTF8();
    return out;
  };
  // Alone, and beside another open transaction: the index keeps the key the change gives.
  for (const bool another : {false, true}) {
    DBTransaction* other = another ? Begin() : nullptr;
    DBTransaction* t = Begin();
    EXPECT_EQ(order(t), "BCA");
    SetQty(t, b, 5);  // its key becomes 10
    EXPECT_EQ(order(t), "CAB") << another;
    RKDouble ten(10);
    EXPECT_EQ(DBIndex::Find(t, nullptr, byDouble, &ten), b) << another;
    t->Rollback(true);
    if (other) other->Rollback(true);
    DBTransaction* r = Begin();
    EXPECT_EQ(order(r), "BCA");
    r->Rollback(true);
  }
}

namespace {
std::vector<std::string> g_seenByTrap;
// An immediate trap on the quantity that looks the object up by its code in the extent.
void LookUpOnQuantity(DBLObj_Traps_set* msg) {
  const RKString& code = *static_cast<const RKString*>(msg->objP->GetFast(msg->trnP, msg->objP->GetClassP()->FindMember(u"code")));
  MTIndex* ext = msg->objP->GetClassP()->FindIndex(u"primaryPV", true);
  g_seenByTrap.push_back(DBIndex::Find(msg->trnP, nullptr, ext, &code) == msg->objP ? "found" : "missing");
  msg->PassOn();
}
}  // namespace

// An added object enters the extents once, with the values its creator sets right after the Add;
// whatever looks at the extents before that (a lookup, an iterator, an immediate trap, a child
// transaction, the next Add, the commit's key check, a rollback) finds it where its values put it.
TEST_F(LodestoreTest, AnAddedObjectEntersTheExtentsWithItsFirstValues) {
  MakeItem(u"m");
  dbDBLObj_MetaInfoP->set->AddTrap(u"lookup", &LookUpOnQuantity, nullptr, s->sku, s->itQty);
  g_seenByTrap.clear();
  DBTransaction* t = Begin();
  DBLObj* a = t->Add(s->sku);
  SetCode(t, a, u"k");
  SetQty(t, a, 2);  // the trap finds it under "k"
  DBLObj* b = t->Add(s->sku);
  SetCode(t, b, u"z");
  DBLObj* cur = nullptr;
  DBIterator it(t, nullptr, s->itPrimary, &cur);
  std::string seen;
  while (it.FetchNext()) seen += Code(t, cur).AsUTF8();
  EXPECT_EQ(seen, "kmz");
  EXPECT_EQ(g_seenByTrap, std::vector<std::string>{"found"});
  DBLObj* c = t->Add(s->sku);
  SetCode(t, c, u"M");  // a duplicate of "m", found by the commit's check
  DBTransaction* child = Begin(t);
  EXPECT_EQ(DBIndex::Count(child, nullptr, s->itPrimary), 4);
  child->Rollback(true);
  EXPECT_TRUE(t->Commit(0));
  EXPECT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{LS_ERR_DUPLICATE});
  // The failed commit rolled back: none of the three is left in the extent.
  EXPECT_EQ(DBIndex::Count(db->GetRootP(), nullptr, s->itPrimary), 1);
  // Rolled back while still waiting for its values.
  DBTransaction* r = Begin();
  DBLObj* d = r->Add(s->sku);
  SetCode(r, d, u"q");
  EXPECT_TRUE(r->Rollback(true));
  RKString q(u"q");
  EXPECT_EQ(DBIndex::Find(db->GetRootP(), nullptr, s->itPrimary, &q), nullptr);
  EXPECT_EQ(DBIndex::Count(db->GetRootP(), nullptr, s->itPrimary), 1);
}

// A rollback takes the objects it added out of the relation sets without link they joined, and
// their memberships with them: with many added (the group's set is rebuilt without them) and with
// one added to a large group (it leaves alone). The pairs and the other side are as before.
TEST_F(RelationTest, RollbackTakesAddedMembersOutOfRelationSets) {
  DBLObj* old = MakeItem(u"OLD", 0);
  DBTransaction* t0 = Begin();
  DBLObj* big = Make(t0, group, gCode, u"BIG");
  DBLObj* small = Make(t0, group, gCode, u"SMALL");
  ASSERT_TRUE(DBIndex::InsertRemove(t0, small, groupItems, old, true));
  for (int i = 0; i < 40; ++i) {
    DBLObj* o = t0->Add(s->sku);
    ASSERT_NE(o, nullptr);
    SetCode(t0, o, RKString::Format("B%02d", i));
    ASSERT_TRUE(DBIndex::InsertRemove(t0, big, groupItems, o, true));
  }
  ASSERT_FALSE(t0->Commit(0));
  const std::vector<std::string> pairsBefore = Pairs(db->GetRootP());

  DBTransaction* t = Begin();
  std::vector<DBLObj*> added;
  for (int i = 0; i < 30; ++i) {
    DBLObj* o = t->Add(s->sku);
    ASSERT_NE(o, nullptr);
    SetCode(t, o, RKString::Format("N%02d", i));
    ASSERT_TRUE(DBIndex::InsertRemove(t, small, groupItems, o, true));
    added.push_back(o);
  }
  DBLObj* one = t->Add(s->sku);
  ASSERT_NE(one, nullptr);
  SetCode(t, one, RKString(u"ONE"));
  ASSERT_TRUE(DBIndex::InsertRemove(t, big, groupItems, one, true));
  added.push_back(one);
  // A group added in the transaction takes an old item: the item's side loses it again.
  DBLObj* fresh = Make(t, group, gCode, u"FRESH");
  ASSERT_TRUE(DBIndex::InsertRemove(t, fresh, groupItems, old, true));
  EXPECT_EQ(DBIndex::Count(t, small, groupItems), 31);
  EXPECT_EQ(DBIndex::Count(t, old, itemGroups), 2);
  ASSERT_TRUE(t->Rollback(true));

  DBTransaction* r = Begin();
  EXPECT_EQ(DBIndex::Count(r, small, groupItems), 1);
  EXPECT_EQ(DBIndex::Count(r, big, groupItems), 40);
  EXPECT_EQ(DBIndex::Count(r, old, itemGroups), 1);
  EXPECT_EQ(Pairs(r), pairsBefore);
  RKString key(u"OLD");
  EXPECT_EQ(DBIndex::Find(r, small, groupItems, &key), old);
  lodestore::DatabaseState* ds = db->GetStateP();
  for (DBLObj* o : added) EXPECT_EQ(ds->relMembers.Find(o), nullptr) << o->GetObjectID();
  ASSERT_NE(ds->relMembers.Find(old), nullptr);
  EXPECT_EQ(ds->relMembers.Find(old)->size(), 1u);
  // The groups go on working: the old item leaves its group, and comes back.
  EXPECT_TRUE(DBIndex::InsertRemove(r, small, groupItems, old, false));
  EXPECT_EQ(DBIndex::Count(r, small, groupItems), 0);
  EXPECT_TRUE(DBIndex::InsertRemove(r, small, groupItems, old, true));
  EXPECT_FALSE(r->Commit(0));
}

// A unique index over a collection that a subclass extends: warehouses own orders by (warehouse,
// code); a forecast adds its due date to that key (and so does an urgent forecast, which keeps the
// forecast's primary collection), a purchase and a transfer add nothing.
namespace {
struct ExtendedKeySchema {
  ExtendedKeySchema() : meta(std::make_unique<MTMeta>()) {
    MTMeta* m = meta.get();
    auto* code = new TestCodeType(m, m->FindType(u"DBString"));
    MTClass* root = static_cast<MTClass*>(db_MetaInfoP->DBLObj);
    warehouse = new MTClassForeign(m, 60, u"Warehouse", 0, root, 65600, 4, sizeof(DBLObj), nullptr);
    order = new MTClassForeign(m, 23, u"Order", MTClassI::IS_VIRTUAL, root, 65620, 8, sizeof(DBLObj), nullptr);
    forecast = new MTClassForeign(m, 12, u"Forecast", 0, order, 65640, 8, sizeof(DBLObj), nullptr);
    purchase = new MTClassForeign(m, 29, u"Purchase", 0, order, 65660, 1, sizeof(DBLObj), nullptr);
    transfer = new MTClassForeign(m, 31, u"Transfer", 0, order, 65680, 1, sizeof(DBLObj), nullptr);
    urgent = new MTClassForeign(m, 13, u"UrgentForecast", 0, forecast, 65700, 1, sizeof(DBLObj), nullptr);
    whCode = new MTMember(warehouse, u"code", 0, code, MTMemberI::IS_PRIMARY | MTMemberI::IS_REQUIRED);
    code_ = new MTMember(order, u"code", 0, code, MTMemberI::IS_PRIMARY);
    warehouseP = new MTMemberLink(order, u"warehouseP", 4, MTMemberI::IS_LINK | MTMemberI::IS_PRIMARY);
    due = new MTMember(forecast, u"due", 0, m->FindType(u"RKDateTime"), MTMemberI::IS_PRIMARY);
    auto* whPrim = new MTCollection(warehouse, u"primary", nullptr);
    new MTCollectionMember(whPrim, whCode, true);
    auto* orderPrim = new MTCollection(order, u"primary", nullptr);
    new MTCollectionMember(orderPrim, warehouseP, true);
    new MTCollectionMember(orderPrim, code_, true);
    auto* forecastPrim = new MTCollection(forecast, u"primary", orderPrim);
    new MTCollectionMember(forecastPrim, due, true);
    new MTCollection(purchase, u"primary", orderPrim);
    new MTCollection(transfer, u"primary", orderPrim);
    new MTIndex(warehouse, u"primaryPV", MTIndexI::IS_UNIQUE, whPrim, nullptr, nullptr);
    orderPV = new MTIndex(warehouse, u"orderPV", MTIndexI::IS_UNIQUE, orderPrim, static_cast<MTMemberLink*>(warehouseP),
                          nullptr);
    auto* roleA = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAXN);
    new MTLink(roleA, warehouse, nullptr, orderPV);
    auto* roleB = new MTRole(MTRole::IS_MIN1 | MTRole::IS_MAX1);
    new MTLink(roleB, order, warehouseP, nullptr);
    new MTRelation(m, u"Warehouse_Order", roleA, roleB);
  }
  std::unique_ptr<MTMeta> meta;
  MTClassForeign *warehouse, *order, *forecast, *purchase, *transfer, *urgent;
  MTMember *whCode, *code_, *warehouseP, *due;
  MTIndex* orderPV;
};

class ExtendedKeyTest : public ::testing::Test {
 protected:
  ExtendedKeySchema s;
  DBDatabase db{s.meta.get(), u"extended"};
  DBLObj* wh = nullptr;

  DBTransaction* Begin() {
    RKErrorID err;
    return DBTransaction::Begin(&db, nullptr, u"test", nullptr, 0, &err);
  }
  // An order of `cls` in the warehouse (a forecast with its due day, counted from 1970).
  DBLObj* Add(DBTransaction* t, MTClass* cls, const char16_t* code, int day = 0) {
    DBLObj* o = t->Add(cls);
    const RKString c(code);
    o->Set(t, s.code_, DBValue(DBValue::STRINGI, 0, &c));
    if (cls->IsDescendentOf(s.forecast)) SetDue(t, o, day);
    o->Set(t, s.warehouseP, DBValue(DBValue::OBJECTP, 0, &wh));
    return o;
  }
  void SetDue(DBTransaction* t, DBLObj* o, int day) {
    const RKDateTime d(std::int64_t{day} * 86400);
    o->Set(t, s.due, DBValue(DBValue::DBDATETIME, 0, &d));
  }
  void SetUp() override {
    DBTransaction* t = Begin();
    wh = t->Add(s.warehouse);
    const RKString c(u"W");
    wh->Set(t, s.whCode, DBValue(DBValue::STRINGI, 0, &c));
    ASSERT_FALSE(t->Commit(0));
  }
  // The class of a case letter: f(orecast), u(rgent forecast), p(urchase), t(ransfer).
  MTClass* ClassOf(char kind) const {
    return kind == 'f' ? s.forecast : kind == 'u' ? s.urgent : kind == 'p' ? s.purchase : s.transfer;
  }
  // The (later, earlier) ids of the duplicates the transaction's commit reported.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> Duplicates(DBTransaction* t) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& e : t->GetErrors()) {
      EXPECT_EQ(e->GetNumber(), LS_ERR_DUPLICATE);
      if (auto* d = dynamic_cast<DBErrorIdxDuplicate*>(e.GetPtr()); d && !d->GetPlayers().empty())
        out.emplace_back(d->GetOwnerP()->GetObjectID(), d->GetPlayers().front()->GetObjectID());
    }
    return out;
  }
};
}  // namespace

// Objects of classes that extend the index's key with the same parts compare on that whole key; an
// object of such a class never holds the key of an object of a class that lacks those parts (a copy
// beside its source); objects of classes that add nothing compare on the index's parts.
TEST_F(ExtendedKeyTest, ObjectsCompareOnTheKeyTheirClassesGive) {
  const struct {
    const char* what;
    std::vector<std::tuple<char, const char16_t*, int>> orders;  // class letter (see ClassOf), code, day
    std::vector<std::pair<int, int>> duplicates;                  // (later, earlier) by position
  } cases[] = {
      {"forecasts on two days", {{'f', u"", 1}, {'f', u"", 2}}, {}},
      {"forecasts on one day", {{'f', u"", 1}, {'f', u"", 1}}, {{1, 0}}},
      {"codes equal under the collation", {{'f', u"A", 1}, {'f', u"a", 1}}, {{1, 0}}},
      {"a forecast beside a purchase", {{'p', u"X", 0}, {'f', u"X", 1}}, {}},
      {"a purchase beside a forecast", {{'f', u"X", 1}, {'p', u"X", 0}}, {}},
      {"two purchases", {{'p', u"X", 0}, {'p', u"X", 0}}, {{1, 0}}},
      {"a purchase and a transfer", {{'p', u"X", 0}, {'t', u"X", 0}}, {{1, 0}}},
      {"a forecast and an urgent one on one day", {{'f', u"", 1}, {'u', u"", 1}}, {{1, 0}}},
      {"a forecast and an urgent one on two days", {{'u', u"", 1}, {'f', u"", 2}}, {}},
      // The two of one day are apart in the index (equal parts are ordered by id).
      {"a day again after another", {{'f', u"", 1}, {'f', u"", 2}, {'f', u"", 1}}, {{2, 0}}},
      {"a purchase between forecasts of one day", {{'f', u"", 1}, {'p', u"", 0}, {'f', u"", 1}}, {{2, 0}}},
      {"a forecast between a purchase and a transfer", {{'p', u"", 0}, {'f', u"", 1}, {'t', u"", 0}}, {{2, 0}}},
      // Each object that holds a key already held is reported once, with the lowest id holding it.
      {"a mix",
       {{'p', u"", 0}, {'f', u"", 1}, {'f', u"", 2}, {'t', u"", 0}, {'u', u"", 1}, {'f', u"", 1}},
       {{3, 0}, {4, 1}, {5, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DBTransaction* t = Begin();
    std::vector<DBLObj*> made;
    for (const auto& [kind, code, day] : c.orders)
      made.push_back(Add(t, ClassOf(kind), code, day));
    EXPECT_EQ(t->Commit(0), !c.duplicates.empty());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (const auto& [later, earlier] : c.duplicates)
      expected.emplace_back(made[static_cast<std::size_t>(later)]->GetObjectID(),
                            made[static_cast<std::size_t>(earlier)]->GetObjectID());
    EXPECT_EQ(Duplicates(t), expected);
    if (c.duplicates.empty()) {
      DBTransaction* d = Begin();
      for (DBLObj* o : made) o->Delete(d);
      ASSERT_FALSE(d->Commit(0));
    }
  }
}

// Moving a committed forecast to the day another holds is a duplicate, though its entry does not
// move; the message names the whole key.
TEST_F(ExtendedKeyTest, ChangingAnOwnKeyPartIsChecked) {
  DBTransaction* t = Begin();
  DBLObj* first = Add(t, s.forecast, u"", 1);
  DBLObj* second = Add(t, s.forecast, u"", 2);
  ASSERT_FALSE(t->Commit(0));
  DBTransaction* u = Begin();
  SetDue(u, second, 1);
  EXPECT_TRUE(u->Commit(0));
  EXPECT_EQ(Duplicates(u), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                               {second->GetObjectID(), first->GetObjectID()}}));
  ASSERT_EQ(u->GetErrors().size(), 1u);
  const std::vector<RKString>& params = u->GetErrors().front()->GetParams();
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].AsUTF8(), "orderPV");
  EXPECT_EQ(params[1].AsUTF8(), "warehouseP=W, code=, due=1970/01/02 00:00:00");
  // Another day commits.
  DBTransaction* v = Begin();
  SetDue(v, second, 3);
  EXPECT_FALSE(v->Commit(0));
}

// A link whose relation admits several classes: its target is their common ancestor, every object
// of an admitted class commits, and an object of another class is refused at commit.
TEST(LinkToSeveralClassesTest, TargetIsTheCommonAncestorAndOtherClassesAreRefusedAtCommit) {
  auto meta = std::make_unique<MTMeta>();
  MTMeta* m = meta.get();
  MTClass* root = static_cast<MTClass*>(db_MetaInfoP->DBLObj);
  auto* base = new MTClassForeign(m, 1, u"Base", MTClassI::IS_VIRTUAL, root, 65600, 1, sizeof(DBLObj), nullptr);
  auto* place = new MTClassForeign(m, 2, u"Place", MTClassI::IS_VIRTUAL, base, 65620, 1, sizeof(DBLObj), nullptr);
  auto* site = new MTClassForeign(m, 3, u"Site", 0, place, 65640, 1, sizeof(DBLObj), nullptr);
  auto* item = new MTClassForeign(m, 4, u"Item", 0, base, 65660, 1, sizeof(DBLObj), nullptr);
  auto* calendar = new MTClassForeign(m, 5, u"Calendar", 0, base, 65680, 1, sizeof(DBLObj), nullptr);
  auto* note = new MTClassForeign(m, 6, u"Note", 0, root, 65700, 4, sizeof(DBLObj), nullptr);
  auto* onP = new MTMemberLink(note, u"onP", 0, MTMemberI::IS_LINK | MTMemberI::IS_REQUIRED);
  auto* notes = new MTCollection(note, u"primary", nullptr);
  new MTCollectionMember(notes, onP, true);
  auto* roleA = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAXN);
  for (MTClass* c : std::initializer_list<MTClass*>{place, item})
    new MTLink(roleA, c, nullptr, new MTIndex(c, u"notePV", 0, notes, onP, nullptr));
  auto* roleB = new MTRole(MTRole::IS_MIN1 | MTRole::IS_MAX1);
  new MTLink(roleB, note, onP, nullptr);
  new MTRelation(m, u"Base_Note", roleA, roleB);
  EXPECT_EQ(onP->GetDestClassP(), base);

  DBDatabase db(m, u"links");
  const struct {
    MTClass* target;
    bool commits;
  } cases[] = {{site, true}, {item, true}, {calendar, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target->GetName().AsUTF8());
    DBTransaction* t = DBTransaction::Begin(&db, nullptr, u"test", nullptr, 0, nullptr);
    DBLObj* target = t->Add(c.target);
    DBLObj* n = t->Add(note);
    EXPECT_TRUE(n->Set(t, onP, DBValue(DBValue::OBJECTP, 0, &target)));  // accepted by Set
    EXPECT_EQ(t->Commit(0), !c.commits);
    std::vector<std::int32_t> numbers;
    for (const auto& e : t->GetErrors()) numbers.push_back(e->GetNumber());
    EXPECT_EQ(numbers, c.commits ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{LS_ERR_LINK_CLASS});
  }
  // A committed note moved to an object of another class: refused too.
  DBTransaction* t = DBTransaction::Begin(&db, nullptr, u"test", nullptr, 0, nullptr);
  DBLObj* s = t->Add(site);
  DBLObj* n = t->Add(note);
  n->Set(t, onP, DBValue(DBValue::OBJECTP, 0, &s));
  ASSERT_FALSE(t->Commit(0));
  DBTransaction* u = DBTransaction::Begin(&db, nullptr, u"test", nullptr, 0, nullptr);
  DBLObj* cal = u->Add(calendar);
  n->Set(u, onP, DBValue(DBValue::OBJECTP, 0, &cal));
  EXPECT_TRUE(u->Commit(0));
  ASSERT_EQ(u->GetErrors().size(), 1u);
  EXPECT_EQ(u->GetErrors().front()->GetNumber(), LS_ERR_LINK_CLASS);
}

// Many objects of one run in one transaction: the run is walked once, not once per object (a walk
// per object would make this commit take minutes).
TEST_F(ExtendedKeyTest, ARunOfManyIsCheckedOnce) {
  constexpr int kMany = 20000;
  DBTransaction* t = Begin();
  for (int day = 0; day < kMany; ++day) Add(t, s.forecast, u"", day);
  Add(t, s.forecast, u"", kMany / 2);
  EXPECT_TRUE(t->Commit(0));
  EXPECT_EQ(Duplicates(t).size(), 1u);
}

// Keys that change within one transaction: only what they end as counts.
TEST_F(ExtendedKeyTest, OnlyTheKeysATransactionEndsWithCount) {
  DBTransaction* t = Begin();
  DBLObj* a = Add(t, s.forecast, u"", 1);
  DBLObj* b = Add(t, s.forecast, u"", 2);
  ASSERT_FALSE(t->Commit(0));
  // Moved onto one day and apart again.
  DBTransaction* u = Begin();
  SetDue(u, a, 5);
  SetDue(u, b, 5);
  SetDue(u, b, 6);
  EXPECT_FALSE(u->Commit(0));
  // A duplicate made and resolved in one transaction.
  DBTransaction* v = Begin();
  DBLObj* c = Add(v, s.forecast, u"", 5);
  SetDue(v, c, 7);
  EXPECT_FALSE(v->Commit(0));
  // Both moved onto one day: refused, each named once.
  DBTransaction* w = Begin();
  SetDue(w, a, 9);
  SetDue(w, b, 9);
  SetDue(w, c, 9);
  EXPECT_TRUE(w->Commit(0));
  EXPECT_EQ(Duplicates(w).size(), 2u);
}

// A copy beside its source: the plain order keeps being the one found by code, in the transaction,
// in its old view, after a rollback and after the commit; the message of a duplicate names the key
// its class gives.
TEST_F(ExtendedKeyTest, ACopyBesideItsSourceCommitsAndLookupsFindTheSource) {
  DBTransaction* t = Begin();
  DBLObj* source = Add(t, s.purchase, u"X");
  ASSERT_FALSE(t->Commit(0));
  const RKString code(u"X");
  auto found = [&](DBTransaction* in) { return DBIndex::Find(in, wh, s.orderPV, &code); };
  DBTransaction* u = Begin();
  Add(u, s.forecast, u"X", 1);
  EXPECT_EQ(DBIndex::Count(u, wh, s.orderPV), 2);
  EXPECT_EQ(found(u), source);
  EXPECT_EQ(DBIndex::Count(u->GetTrnOldP(), wh, s.orderPV), 1);
  EXPECT_EQ(found(u->GetTrnOldP()), source);
  ASSERT_TRUE(u->Rollback(true));
  EXPECT_EQ(DBIndex::Count(db.GetRootP(), wh, s.orderPV), 1);
  DBTransaction* v = Begin();
  DBLObj* copy = Add(v, s.urgent, u"X", 1);
  EXPECT_EQ(found(v->GetTrnOldP()), source);
  EXPECT_FALSE(v->Commit(0));
  EXPECT_EQ(DBIndex::Count(db.GetRootP(), wh, s.orderPV), 2);
  EXPECT_EQ(found(db.GetRootP()), source);
  // Another copy of that day, and another order that adds nothing: each a duplicate of its own kind.
  const struct {
    MTClass* cls;
    DBLObj* holder;
    const char* key;
  } cases[] = {{s.forecast, copy, "warehouseP=W, code=X, due=1970/01/02 00:00:00"},
               {s.transfer, source, "warehouseP=W, code=X"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    DBTransaction* w = Begin();
    DBLObj* o = Add(w, c.cls, u"X", 1);
    EXPECT_TRUE(w->Commit(0));
    EXPECT_EQ(Duplicates(w), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                 {o->GetObjectID(), c.holder->GetObjectID()}}));
    ASSERT_EQ(w->GetErrors().size(), 1u);
    ASSERT_EQ(w->GetErrors().front()->GetParams().size(), 2u);
    EXPECT_EQ(w->GetErrors().front()->GetParams()[1].AsUTF8(), c.key);
  }
  EXPECT_EQ(DBIndex::Count(db.GetRootP(), wh, s.orderPV), 2);
}

// Seeded random work on orders of every class, few codes and days: each commit succeeds exactly when
// no two live orders hold one key as the classes give it (a reference model), and reports each
// object that holds a key already held once.
TEST_F(ExtendedKeyTest, RandomOrdersCommitExactlyWhenTheirKeysAreDistinct) {
  struct Order {
    DBLObj* obj;
    char kind;
    char code;  // 'A' or 'B'; 'a' is stored for some 'A'
    int day;
  };
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<Order> live;
    int commits = 0, refusals = 0;
    {
      DBTransaction* d = Begin();
      DBVector all;
      DBIndex::GetEntries(d, wh, s.orderPV, all);
      for (DBLObj* o : all) o->Delete(d);
      ASSERT_FALSE(d->Commit(0));
    }
    for (int round = 0; round < 300; ++round) {
      std::vector<Order> next = live;
      DBTransaction* t = Begin();
      for (int n = 1 + pick(4); n > 0; --n) {
        const int what = pick(6);
        std::vector<std::size_t> forecasts;
        for (std::size_t i = 0; i < next.size(); ++i)
          if (next[i].kind == 'f' || next[i].kind == 'u') forecasts.push_back(i);
        if (what < 3 || next.empty()) {
          const char kind = "fupt"[pick(4)];
          const char code = pick(2) ? 'A' : 'B';
          const int day = 1 + pick(3);
          const char16_t text[] = {static_cast<char16_t>(code == 'A' && pick(3) == 0 ? u'a' : code), 0};
          next.push_back({Add(t, ClassOf(kind), text, day), kind, code, kind == 'f' || kind == 'u' ? day : 0});
        } else if (what < 5 && !forecasts.empty()) {
          Order& o = next[forecasts[static_cast<std::size_t>(pick(static_cast<int>(forecasts.size())))]];
          o.day = 1 + pick(3);
          SetDue(t, o.obj, o.day);
        } else {
          const std::size_t i = static_cast<std::size_t>(pick(static_cast<int>(next.size())));
          next[i].obj->Delete(t);
          next.erase(next.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      // The reference: the key of an order is its code, whether its class adds the due date (the
      // urgent forecast adds the forecast's), and that date.
      std::map<std::tuple<char, bool, int>, int> holders;
      std::size_t expected = 0;
      for (const Order& o : next)
        if (holders[{o.code, o.kind == 'f' || o.kind == 'u', o.day}]++ > 0) ++expected;
      const bool failed = t->Commit(0);
      ASSERT_EQ(failed, expected > 0) << "round " << round;
      ASSERT_EQ(Duplicates(t).size(), expected) << "round " << round;
      ++(failed ? refusals : commits);
      if (!failed) live = std::move(next);
      ASSERT_EQ(DBIndex::Count(db.GetRootP(), wh, s.orderPV), static_cast<int>(live.size())) << "round " << round;
    }
    EXPECT_GT(commits, 50);
    EXPECT_GT(refusals, 50);
  }
}

// An entry unlinked and linked again in a child that rolls back keeps its pair object: the pair the
// rollback brings back is the one found when the entry is unlinked after, so that no pair is left
// behind without its entry, and a later link makes exactly one.
TEST_F(RelationTest, PairComesBackWithItsEntryAfterAChildRollsBackARelink) {
  DBLObj* a = MakeItem(u"A", 0);
  DBTransaction* t0 = Begin();
  DBLObj* g = Make(t0, group, gCode, u"G");
  ASSERT_TRUE(DBIndex::InsertRemove(t0, g, groupItems, a, true));
  ASSERT_FALSE(t0->Commit(0));
  DBTransaction* t = Begin();
  DBTransaction* c = Begin(t);
  ASSERT_TRUE(DBIndex::InsertRemove(c, g, groupItems, a, false));
  ASSERT_TRUE(DBIndex::InsertRemove(c, a, itemGroups, g, true));
  ASSERT_TRUE(c->Rollback(true));
  EXPECT_EQ(Pairs(t), std::vector<std::string>{"G-A"});
  ASSERT_TRUE(DBIndex::InsertRemove(t, g, groupItems, a, false));
  EXPECT_TRUE(Pairs(t).empty());
  ASSERT_TRUE(DBIndex::InsertRemove(t, g, groupItems, a, true));
  EXPECT_EQ(Pairs(t), std::vector<std::string>{"G-A"});
  EXPECT_FALSE(t->Commit(0));
  DBTransaction* r = Begin();
  EXPECT_EQ(Pairs(r), std::vector<std::string>{"G-A"});
  r->Rollback(true);
}
