// Transactions: commit and its result, rollback of rule side effects, child transactions,
// temporaries, checks, change tests, ids.
#include <algorithm>
#include <atomic>
#include <thread>

#include "Internal.h"
#include "LodestoreFixture.h"

namespace {
TestSchema* g_s = nullptr;

void RaiseError(DBLObj_Traps_set* msg) {
  msg->PassOn();
  const double q = static_cast<const RKDouble*>(msg->objP->GetFast(msg->trnP, g_s->itQty))->GetValue();
  RKErrorI::Severity sev = q > 100 ? RKErrorI::E_NORMAL : RKErrorI::E_WARNING;
  auto e = DBErrorGeneric::Create(msg->trnP->GetMetaP()->GetMessageSource(), 20202, sev);
  e->SetParam(0, RKString(u"A"));
  msg->trnP->AddError(RKSmartPtr<RKErrorI>(e.GetPtr()), msg->objP);
}

// A rule that, on a change of quantity, adds a new item linked to the same warehouse, links the
// item to it and counts on the warehouse's first item.
void SideEffects(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* t = msg->trnP;
  DBLObj* extra = t->Add(g_s->sku);
  RKString code(u"EXTRA");
  extra->Set(t, g_s->itCode, DBValue(DBValue::STRINGI, 0, &code));
  DBLObj* wh = *static_cast<DBLObj* const*>(msg->objP->GetFast(t, g_s->itWarehouse));
  extra->Set(t, g_s->itWarehouse, DBValue(DBValue::OBJECTP, 0, &wh));
  msg->objP->Set(t, g_s->itPartner, DBValue(DBValue::OBJECTP, 0, &extra));
  std::int32_t n = *static_cast<const std::int32_t*>(msg->objP->GetFast(t, g_s->itCount)) + 1;
  msg->objP->Set(t, g_s->itCount, DBValue(DBValue::INT, 0, &n));
}

std::vector<std::string> g_released;
void Release(void* data) { g_released.push_back(static_cast<const char*>(data)); }
}  // namespace

class TransactionTest : public LodestoreTest {
 protected:
  void SetUp() override {
    LodestoreTest::SetUp();
    g_s = s.get();
    g_released.clear();
  }
};

TEST_F(TransactionTest, CommitFailsOnErrorNotOnWarning) {
  dbDBLObj_MetaInfoP->set->AddTrap(u"err", &RaiseError, dbDBTransaction_MetaInfoP->validate, s->sku, s->itQty);
  DBLObj* a = MakeItem(u"A", 0);
  struct Case {
    double qty;
    int flags;
    bool fails;
    DBTransactionI::State state;
  };
  const Case cases[] = {
      {5, 0, false, DBTransactionI::SECOND_PHASE_OK},  // warning only
      {500, 0, true, DBTransactionI::ROLLEDBACK},      // error of severity 1
      {6, DBTransactionI::KEEP_IF_ANY_ERRORS, true, DBTransactionI::COMMIT_FAILED},
      {600, DBTransactionI::KEEP_IF_FAILED, true, DBTransactionI::COMMIT_FAILED},
      {7, DBTransactionI::KEEP_IF_FAILED, false, DBTransactionI::SECOND_PHASE_OK},  // a warning does not fail it
  };
  for (const Case& c : cases) {
    DBTransaction* t = Begin();
    SetQty(t, a, c.qty);
    EXPECT_EQ(t->Commit(c.flags), c.fails) << c.qty;
    EXPECT_EQ(t->GetState(), c.state) << c.qty;
    EXPECT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{20202});
    EXPECT_EQ(t->HasErrors(), c.qty > 100);
    if (c.state == DBTransactionI::COMMIT_FAILED) {
      // Changes and errors stay until delete.
      EXPECT_DOUBLE_EQ(Qty(t, a), c.qty);
      t->Delete();
      EXPECT_EQ(t->GetState(), DBTransactionI::ROLLEDBACK);
    }
    DBTransaction* r = Begin();
    EXPECT_DOUBLE_EQ(Qty(r, a), c.fails ? 5 : c.qty);
    r->Rollback(true);
  }
}

TEST_F(TransactionTest, RollbackUndoesTrapSideEffects) {
  dbDBLObj_MetaInfoP->set->AddTrap(u"side", &SideEffects, nullptr, s->sku, s->itQty);
  DBLObj* w = MakeWarehouse(u"W");
  DBLObj* a = MakeItem(u"A", 0, w);  // the trap already ran once here
  DBTransaction* t0 = Begin();
  const int objects = DBIndex::Count(t0, nullptr, s->itPrimary);
  const int items = DBIndex::Count(t0, w, s->whItems);
  DBLObj* partner = Link(t0, a, s->itPartner);
  t0->Rollback(true);

  DBTransaction* t = Begin();
  SetQty(t, a, 3);
  EXPECT_EQ(DBIndex::Count(t, nullptr, s->itPrimary), objects + 1);
  EXPECT_EQ(DBIndex::Count(t, w, s->whItems), items + 1);
  EXPECT_NE(Link(t, a, s->itPartner), partner);
  EXPECT_TRUE(t->Rollback(true));

  DBTransaction* r = Begin();
  EXPECT_EQ(DBIndex::Count(r, nullptr, s->itPrimary), objects);
  EXPECT_EQ(DBIndex::Count(r, w, s->whItems), items);
  EXPECT_EQ(Link(r, a, s->itPartner), partner);
  EXPECT_EQ(Count(r, a), 1);
  EXPECT_DOUBLE_EQ(Qty(r, a), 0);
  // The index order is intact: both EXTRA objects are found by key, none twice.
  DBVector all;
  DBIndex::GetEntries(r, nullptr, s->itPrimary, all);
  EXPECT_EQ(static_cast<int>(all.size()), objects);
  r->Rollback(true);
}

TEST_F(TransactionTest, ChildTransactions) {
  DBLObj* a = MakeItem(u"A", 1);
  DBTransaction* top = Begin();
  DBTransaction* child = Begin(top);
  EXPECT_FALSE(child->IsParent());
  EXPECT_TRUE(db->GetRootP()->IsParent());
  EXPECT_EQ(child->GetVersionTrnP(), db->GetRootP());
  SetQty(child, a, 2);
  SetCode(child, a, u"A2");  // a text's old value is kept apart from its log entry
  DBLObj* b = child->Add(s->sku);
  SetCode(child, b, u"B");
  // The child's old view is the parent's state.
  EXPECT_DOUBLE_EQ(Qty(child->GetTrnOldP(), a), 1);
  EXPECT_EQ(Code(child->GetTrnOldP(), a), RKString(u"A"));
  EXPECT_EQ(child->GetTrnOldP()->GetPFromID(b->GetObjectID()), nullptr);
  EXPECT_TRUE(b->IsAdded(child, false));
  EXPECT_FALSE(b->IsAdded(top, false));
  EXPECT_FALSE(child->Commit(0));
  EXPECT_EQ(child->GetState(), DBTransactionI::SECOND_PHASE_OK);
  // The parent now holds the child's changes, relative to the version.
  EXPECT_TRUE(b->IsAdded(top, false));
  EXPECT_TRUE(a->IsUpdated(top, false));
  EXPECT_DOUBLE_EQ(Qty(top->GetTrnOldP(), a), 1);
  EXPECT_EQ(Code(top->GetTrnOldP(), a), RKString(u"A"));
  EXPECT_TRUE(a->HasChanged(top, s->itCode, false));
  // A rolled-back child leaves the parent as it was.
  DBTransaction* child2 = Begin(top);
  SetQty(child2, a, 9);
  SetCode(child2, a, u"A3");
  child2->Rollback(true);
  EXPECT_DOUBLE_EQ(Qty(top, a), 2);
  EXPECT_EQ(Code(top, a), RKString(u"A2"));
  // Rolling the parent back undoes the committed child too.
  top->Rollback(true);
  DBTransaction* r = Begin();
  EXPECT_DOUBLE_EQ(Qty(r, a), 1);
  EXPECT_EQ(Code(r, a), RKString(u"A"));
  EXPECT_EQ(r->GetPFromID(b->GetObjectID()), nullptr);
  RKString key(u"B");
  EXPECT_EQ(DBIndex::Find(r, nullptr, s->itPrimary, &key), nullptr);
  r->Rollback(true);
}

// An ended transaction that nothing holds is freed: however many transactions begin and end, with
// children, commits, rollbacks and failed commits, the database holds the same number of them. One
// that something holds past its end (an iterator, its old view, a counted reference) stays readable
// until the last of them lets go.
TEST_F(TransactionTest, AnEndedTransactionThatNothingHoldsIsFreed) {
  DBLObj* a = MakeItem(u"A", 1);
  lodestore::DatabaseState* ds = db->GetStateP();
  const std::size_t before = ds->HeldTransactions();
  for (int i = 0; i < 300; ++i) {
    const RKSmartPtr<DBTransaction> top = DBTransaction::Adopt(Begin());
    const RKSmartPtr<DBTransaction> child = DBTransaction::Adopt(Begin(top));
    SetQty(child, a, 2 + i % 7);
    child->Commit(0);
    const RKSmartPtr<DBTransaction> open = DBTransaction::Adopt(Begin(top));  // ended by its parent's end
    SetQty(top, a, i % 3 == 2 ? -1 : 1);  // a refused value fails the commit
    if (i % 2) top->Rollback(true);
    else top->Commit(0);
    EXPECT_EQ(open->GetState(), DBTransactionI::ROLLEDBACK);
  }
  EXPECT_EQ(ds->HeldTransactions(), before);
  DBTransaction* t = Begin();
  SetQty(t, a, 5);
  {
    const RKSmartPtr<DBTransaction> counted(t);
    DBLObj* current = nullptr;
    DBIterator items(t, nullptr, s->itPrimary, &current);
    DBTransaction* old = t->GetTrnOldP();
    old->AddRef();
    t->Release();  // the caller's reference
    EXPECT_FALSE(t->Commit(0));
    EXPECT_EQ(ds->HeldTransactions(), before + 1);
    ASSERT_TRUE(items.FetchNext());
    EXPECT_EQ(current, a);
    EXPECT_EQ(old->GetViewOfP(), t);
    EXPECT_EQ(t->GetState(), DBTransactionI::SECOND_PHASE_OK);
    old->Release();
  }
  EXPECT_EQ(ds->HeldTransactions(), before);
}

// A trap that adds an object and gives it its code as the last work of a phase: the object is in
// its class's extent and found by its key once the commit is done, whichever way the transaction
// ends its work (a top-level commit, a child's commit into its parent, a commit kept alive).
// A transaction finds what it did to an object by the object's slab and place: an object of another
// database (nothing refuses one), at the place of one of this database's objects in a slab of the
// same number, keeps a record of its own, whichever of the two slabs the transaction touches first.
TEST_F(TransactionTest, AnObjectOfAnotherDatabaseKeepsItsOwnRecord) {
  auto other = std::make_unique<DBDatabase>(s->meta.get(), u"other");
  DBTransaction* o = DBTransaction::Begin(other.get(), nullptr, RKString(u"other"), nullptr, 0, nullptr);
  DBLObj* foreignA = o->Add(s->sku);
  DBLObj* foreignB = o->Add(s->sku);
  SetCode(o, foreignA, u"F");
  SetCode(o, foreignB, u"G");
  ASSERT_FALSE(o->Commit(0));
  DBLObj* ownA = MakeItem(u"A", 1);
  DBLObj* ownB = MakeItem(u"B", 1);
  // The case shown: the two objects of each pair have the same slab number and place.
  for (auto [f, own] : {std::pair{foreignA, ownA}, std::pair{foreignB, ownB}}) {
    ASSERT_EQ(DBSlab::Of(f)->number, DBSlab::Of(own)->number);
    ASSERT_EQ(DBSlab::Of(f)->PlaceOf(f), DBSlab::Of(own)->PlaceOf(own));
  }
  for (bool foreignFirst : {true, false}) {
    SCOPED_TRACE(foreignFirst ? "foreign first" : "own first");
    DBTransaction* t = Begin();
    if (foreignFirst) SetQty(t, foreignA, 5);
    SetQty(t, ownB, 5);
    if (!foreignFirst) SetQty(t, foreignA, 5);
    DBLObj* added = t->Add(s->sku);
    SetCode(t, added, u"N");
    for (DBLObj* x : {foreignA, ownB}) {
      EXPECT_TRUE(x->IsUpdated(t, false));
      EXPECT_TRUE(x->HasChanged(t, s->itQty, false));
    }
    for (DBLObj* x : {ownA, foreignB}) {
      EXPECT_FALSE(x->IsUpdated(t, false));
      EXPECT_FALSE(x->HasChanged(t, s->itQty, false));
    }
    EXPECT_TRUE(added->IsAdded(t, false));
    EXPECT_TRUE(added->Delete(t));
    EXPECT_TRUE(added->IsDeleted(t, false));
    t->Rollback(true);
    EXPECT_DOUBLE_EQ(Qty(db->GetRootP(), ownB), 1);
    EXPECT_DOUBLE_EQ(Qty(other->GetRootP(), foreignA), 0);
  }
}

TEST_F(TransactionTest, AnObjectAddedAsAPhaseLastWorkEntersItsClassSets) {
  static DBLObj* added;
  auto addOne = +[](DBLObj_Traps_set* m) {
    m->PassOn();
    DBTransaction* t = m->trnP;
    added = t->Add(g_s->sku);
    RKString code = RKString::Format("NEW%u", added->GetObjectID());
    added->Set(t, g_s->itCode, DBValue(DBValue::STRINGI, 0, &code));
  };
  struct Case {
    const char* what;
    DBTransaction_MTMethod* phase;
    bool child;
    int flags;
  };
  const Case cases[] = {
      {"fire-triggers, top-level", dbDBTransaction_MetaInfoP->fireTriggers, false, 0},
      {"validate, top-level", dbDBTransaction_MetaInfoP->validate, false, 0},
      {"fire-triggers, child", dbDBTransaction_MetaInfoP->fireTriggers, true, 0},
      {"validate, child", dbDBTransaction_MetaInfoP->validate, true, 0},
      {"fire-triggers, kept alive", dbDBTransaction_MetaInfoP->fireTriggers, false, DBTransactionI::KEEP_ALIVE},
  };
  DBLObj* a = MakeItem(u"A", 1);
  int items = 1;
  std::int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MTTrap* trap = dbDBLObj_MetaInfoP->set->AddTrap(u"add last", addOne, c.phase, s->sku, s->itCount);
    DBTransaction* top = Begin();
    DBTransaction* t = c.child ? Begin(top) : top;
    ++n;
    a->Set(t, s->itCount, DBValue(DBValue::INT, 0, &n));
    added = nullptr;
    EXPECT_FALSE(t->Commit(c.flags));
    trap->Delete();
    ASSERT_NE(added, nullptr);
    ++items;
    // Seen from the transaction the commit went into, then from a new one once everything committed.
    for (DBTransaction* r : {c.child ? top : static_cast<DBTransaction*>(nullptr), static_cast<DBTransaction*>(nullptr)}) {
      if (!r) {
        if (top->GetState() == DBTransactionI::READWRITE) {
          EXPECT_FALSE(top->Commit(0));
        }
        r = Begin();
      }
      const RKString code = Code(r, added);
      EXPECT_EQ(DBIndex::Find(r, nullptr, s->itPrimary, &code), added);
      EXPECT_EQ(DBIndex::Find(r, nullptr, s->skuPrimary, &code), added);
      EXPECT_EQ(DBIndex::Count(r, nullptr, s->itPrimary), items);
      if (r != top) r->Rollback(true);
    }
  }
}

TEST_F(TransactionTest, TemporariesReleasedAtTheEnd) {
  static char first[] = "first", second[] = "second", kept[] = "kept", inner[] = "inner";
  for (bool commit : {true, false}) {
    g_released.clear();
    DBTransaction* t = Begin();
    t->AddTmp(u"set", &Release, first);
    t->AddTmp(u"set", &Release, second);
    t->AddTmp(u"flag", nullptr, kept);
    t->AddTmp(u"gone", &Release, kept);
    EXPECT_EQ(t->FindTmp(u"set"), second);  // the newest entry of a name
    EXPECT_TRUE(t->DelTmp(u"gone"));        // removed without release
    EXPECT_EQ(t->FindTmp(u"gone"), nullptr);
    DBTransaction* c = Begin(t);
    c->AddTmp(u"inner", &Release, inner);
    EXPECT_EQ(c->FindTmp(u"set"), nullptr);
    EXPECT_EQ(c->FindTrnTmp(u"set"), second);
    EXPECT_FALSE(c->Commit(0));
    EXPECT_EQ(g_released, std::vector<std::string>{"inner"});
    if (commit) EXPECT_FALSE(t->Commit(0));
    else t->Rollback(true);
    EXPECT_EQ(g_released, (std::vector<std::string>{"inner", "second", "first"}));
  }
}

TEST_F(TransactionTest, ReadOnlyAndNoCommitFlags) {
  DBLObj* a = MakeItem(u"A", 1);
  DBTransaction* ro = Begin(nullptr, DBTransactionI::AS_READONLY | DBTransactionI::AS_NO_COMMIT);
  RKDouble v(5);
  EXPECT_FALSE(a->Set(ro, s->itQty, DBValue(DBValue::DBDOUBLE, 0, &v)));
  EXPECT_EQ(ro->Add(s->sku), nullptr);
  ro->AddTmp(u"Event", nullptr, nullptr);  // temporaries and children stay allowed
  DBTransaction* child = Begin(ro);
  SetQty(child, a, 4);
  EXPECT_FALSE(child->Commit(0));
  EXPECT_FALSE(ro->Commit(0));  // discards and succeeds
  DBTransaction* nc = Begin(nullptr, DBTransactionI::AS_NO_COMMIT);
  SetQty(nc, a, 6);
  EXPECT_FALSE(nc->Commit(0));
  DBTransaction* r = Begin();
  EXPECT_DOUBLE_EQ(Qty(r, a), 1);
  r->Rollback(true);
}

TEST_F(TransactionTest, ChecksInSetAndAtCommit) {
  int count = 0;
  static int* counter;
  counter = &count;
  dbDBLObj_MetaInfoP->set->AddTrap(u"count", +[](DBLObj_Traps_set* m) { ++*counter; m->PassOn(); }, nullptr, s->sku,
                                   nullptr);
  s->itName->SetTypeExtraP(new MTTypeExtra_MaxLen(nullptr, 3));
  DBLObj* a = MakeItem(u"A", 1);
  count = 0;
  DBTransaction* t = Begin();
  struct Case {
    MTMember* member;
    DBValue::Kind kind;
    const void* value;
    std::int32_t error;
  };
  RKString star(u"A*"), longName(u"abcd");
  RKDouble negative(-1);
  const Case cases[] = {
      {s->itCode, DBValue::STRINGI, &star, 20856},
      {s->itQty, DBValue::DBDOUBLE, &negative, 20852},
      {s->itName, DBValue::STRINGI, &longName, LS_ERR_MAXLEN},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(a->Set(t, c.member, DBValue(c.kind, 0, c.value)));
    auto errs = t->GetErrors();
    ASSERT_FALSE(errs.empty());
    auto* fld = dynamic_cast<DBErrorFld*>(errs.back().GetPtr());
    ASSERT_NE(fld, nullptr);
    EXPECT_EQ(fld->GetNumber(), c.error);
    EXPECT_EQ(fld->GetSeverity(), RKErrorI::E_NORMAL);
    EXPECT_EQ(fld->GetOwnerP(), a);
    EXPECT_EQ(fld->GetMemberP(), c.member);
  }
  EXPECT_EQ(count, 0);  // no traps for refused values
  EXPECT_EQ(Code(t, a), RKString(u"A"));
  t->Rollback(true);
  // A required member still empty at commit.
  DBTransaction* t2 = Begin();
  t2->Add(s->sku);
  EXPECT_TRUE(t2->Commit(0));
  EXPECT_EQ(ErrorNumbers(t2), std::vector<std::int32_t>{LS_ERR_REQUIRED});
}

// A commit checks each written object once, in id order, however many there are and in whatever
// order they were written (few and many objects sort differently).
TEST_F(TransactionTest, RequiredChecksInIdOrderAtAnySize) {
  for (int n : {40, 5000}) {
    DBTransaction* t = Begin();
    std::vector<DBLObj*> objs;
    for (int i = 0; i < n; ++i) {
      objs.push_back(t->Add(s->sku));
      SetCode(t, objs.back(), RKString::Format("R%d-%d", n, i));
    }
    ASSERT_FALSE(t->Commit(0));
    DBTransaction* t2 = Begin();
    std::vector<const DBLObj*> expected;
    // Written backward, twice over, every seventh left empty.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = n; i-- > 0;) SetCode(t2, objs[i], i % 7 ? RKString::Format("S%d-%d-%d", n, pass, i) : RKString());
    for (int i = 0; i < n; i += 7) expected.push_back(objs[i]);
    EXPECT_TRUE(t2->Commit(0));
    std::vector<const DBLObj*> owners;  // (the empty codes are duplicate keys too)
    for (const auto& e : t2->GetErrors())
      if (e->GetNumber() == LS_ERR_REQUIRED) owners.push_back(dynamic_cast<DBError&>(*e).GetOwnerP());
    EXPECT_EQ(owners, expected) << n;
  }
}

TEST_F(TransactionTest, ComputedMembers) {
  DBLObj* a = MakeItem(u"A", 1.5);
  DBTransaction* t = Begin();
  RKDouble d;
  DBValue v(DBValue::DBDOUBLE, 0, &d);
  EXPECT_TRUE(a->Get(t, s->itDouble, v));
  EXPECT_DOUBLE_EQ(d.GetValue(), 3.0);
  EXPECT_EQ(a->GetFast(t, s->itDouble), nullptr);
  EXPECT_FALSE(a->Set(t, s->itDouble, v));  // no setter
  EXPECT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{LS_ERR_NO_SETTER});
  t->Rollback(true);
}

TEST_F(TransactionTest, ChangeTests) {
  // What a fire-triggers trap on the quantity sees: the message being delivered is for the
  // quantity, not for the code; the object differed from the old view before the pass.
  static bool seenQty, seenCode, seenAlready;
  dbDBLObj_MetaInfoP->set->AddTrap(
      u"hc",
      +[](DBLObj_Traps_set* m) {
        m->PassOn();
        seenQty = m->objP->HasChanged(m->trnP, g_s->itQty, true);
        seenCode = m->objP->HasChanged(m->trnP, g_s->itCode, true);
        seenAlready = m->objP->HasAlreadyChanged(m->trnP, m->memberP);
      },
      dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itQty);
  DBLObj* a = MakeItem(u"A", 1);
  DBTransaction* t = Begin();
  EXPECT_FALSE(a->HasChanged(t, s->itQty, false));
  EXPECT_FALSE(a->HasAlreadyChanged(t, s->itQty));
  SetQty(t, a, 2);
  EXPECT_TRUE(a->HasChanged(t, s->itQty, false));
  EXPECT_TRUE(a->HasChanged(t, s->itQty, true));  // no delivery under way: as flag false
  EXPECT_FALSE(a->HasChanged(t, s->itCode, false));
  EXPECT_TRUE(a->HasAlreadyChanged(t, s->itCode));  // a test of the object: the member is not asked
  SetQty(t, a, 1);  // back to the old value: no longer changed
  EXPECT_FALSE(a->HasChanged(t, s->itQty, false));
  EXPECT_FALSE(a->HasAlreadyChanged(t, s->itQty));
  // A member of another class is never changed (its slot would lie elsewhere in the object).
  DBLObj* fresh = t->Add(s->warehouse);
  SetCode(t, fresh, u"ZZ");
  EXPECT_TRUE(fresh->HasChanged(t, s->whCode, false));
  for (MTMember* m : {s->itCode, s->itQty, s->itName}) EXPECT_FALSE(fresh->HasChanged(t, m, false));
  EXPECT_FALSE(a->HasChanged(t, s->whCode, true));
  fresh->Delete(t);
  SetQty(t, a, 3);
  t->FireTriggers();
  EXPECT_TRUE(seenQty);
  EXPECT_FALSE(seenCode);
  EXPECT_TRUE(seenAlready);
  EXPECT_FALSE(t->Commit(0));
}

TEST_F(TransactionTest, LargeTransactionsKeepEveryMessageUndoStepAndFlag) {
  // More phase messages and undo steps than one block of storage holds, in a transaction whose sets
  // alternate between two objects (a set and the one its rule makes on a partner).
  static int validated;
  validated = 0;
  dbDBLObj_MetaInfoP->set->AddTrap(
      u"count", +[](DBLObj_Traps_set* m) { ++validated; m->PassOn(); }, dbDBTransaction_MetaInfoP->validate, s->sku,
      s->itQty);
  constexpr int kItems = 1500;
  std::vector<DBLObj*> items;
  for (int round = 0; round < 2; ++round) {
    DBTransaction* t = Begin();
    for (int i = 0; i < kItems; ++i) {
      DBLObj* o = t->Add(s->sku);
      SetCode(t, o, RKString::FromInt(round * kItems + i));
      if (round == 0) items.push_back(o);
    }
    EXPECT_FALSE(t->Commit(0));
  }
  validated = 0;
  DBTransaction* t = Begin();
  for (int i = 1; i < kItems; ++i) {
    SetQty(t, items[static_cast<std::size_t>(i)], i);
    SetLink(t, items[static_cast<std::size_t>(i - 1)], s->itPartner, items[static_cast<std::size_t>(i)]);
  }
  DBLObj* added = t->Add(s->sku);
  SetCode(t, added, u"NEW");
  for (int i = 1; i < kItems; ++i) {
    const DBLObj* o = items[static_cast<std::size_t>(i)];
    ASSERT_TRUE(o->IsUpdated(t, false)) << i;
    ASSERT_FALSE(o->IsAdded(t, false)) << i;
    ASSERT_TRUE(o->HasChanged(t, s->itQty, false)) << i;
    ASSERT_EQ(o->HasChanged(t, s->itPartner, false), i < kItems - 1) << i;
  }
  EXPECT_TRUE(added->IsAdded(t, false));
  EXPECT_FALSE(items[0]->HasChanged(t, s->itQty, false));
  t->Rollback(true);
  for (int i = 0; i < kItems; ++i) {
    ASSERT_EQ(Qty(db->GetRootP(), items[static_cast<std::size_t>(i)]), 0) << i;
    ASSERT_EQ(Link(db->GetRootP(), items[static_cast<std::size_t>(i)], s->itPartner), nullptr) << i;
  }
  // The same sets committed: each object's set message is delivered once at validate.
  t = Begin();
  for (int i = 1; i < kItems; ++i) SetQty(t, items[static_cast<std::size_t>(i)], i);
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(validated, kItems - 1);
  EXPECT_EQ(Qty(db->GetRootP(), items[kItems - 1]), kItems - 1);
}

TEST_F(TransactionTest, IdentifiersIncreaseAndAreNeverReused) {
  DBTransaction* t = Begin();
  DBLObj* a = t->Add(s->sku);
  DBLObj* b = t->Add(s->sku);
  EXPECT_EQ(a->GetObjectID(), 1u);
  EXPECT_EQ(b->GetObjectID(), 2u);
  t->Rollback(true);
  EXPECT_TRUE(a->IsDeleted(t, true));
  DBTransaction* t2 = Begin();
  DBLObj* c = t2->Add(s->sku);
  EXPECT_EQ(c->GetObjectID(), 3u);
  EXPECT_EQ(t2->GetPFromID(1), nullptr);
  EXPECT_EQ(t2->GetPFromID(3), c);
  t2->Rollback(true);
}

TEST_F(TransactionTest, AddIsRefusedOnceEveryIdentifierIsGiven) {
  // The last id (0xfffffffe) has been given: no id wraps round to 0 or to ids in use.
  db->SetNextID(0xffffffffu);
  DBTransaction* t = Begin();
  EXPECT_EQ(t->Add(s->sku), nullptr);
  EXPECT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{LS_ERR_NO_ID});
  t->Rollback(true);
  EXPECT_EQ(db->CreateLoadedObject(s->sku, 0xffffffffu), nullptr);
  EXPECT_EQ(db->GetNextID(), 0xffffffffu);
}

// Objects keep their class and database as small handles: they must stay right while other meta
// models and databases are made and closed (and their handles taken again).
TEST_F(TransactionTest, ObjectsKnowTheirClassAndDatabaseWhileOthersComeAndGo) {
  DBLObj* mine = MakeItem(u"MINE");
  auto addIn = [](DBDatabase* d, TestSchema* sc, const RKString& code) {
    DBTransaction* t = DBTransaction::Begin(d, nullptr, u"other", nullptr, 0, nullptr);
    DBLObj* o = t->Add(sc->sku);
    o->Set(t, sc->itCode, DBValue(DBValue::STRINGI, 0, &code));
    EXPECT_FALSE(t->Commit(0));
    return o;
  };
  for (int round = 0; round < 3; ++round) {
    auto other = std::make_unique<TestSchema>();
    auto otherDb = std::make_unique<DBDatabase>(other->meta.get(), u"other");
    DBLObj* theirs = addIn(otherDb.get(), other.get(), u"THEIRS");
    EXPECT_EQ(theirs->GetDatabaseP(), otherDb.get());
    EXPECT_EQ(theirs->GetClassP(), other->sku);
    EXPECT_EQ(*static_cast<const RKString*>(theirs->GetFast(otherDb->GetRootP(), other->itCode)), RKString(u"THEIRS"));
    EXPECT_EQ(theirs->GetFast(otherDb->GetRootP(), s->itCode), nullptr);  // a member of another meta model
    EXPECT_EQ(mine->GetDatabaseP(), db.get());
    EXPECT_EQ(mine->GetClassP(), s->sku);
    EXPECT_EQ(mine->GetClsID(), s->sku->GetID());
  }
  DBTransaction* t = Begin();
  EXPECT_EQ(Code(t, mine), RKString(u"MINE"));
  t->Rollback(true);
}

TEST_F(TransactionTest, ErrorsKeepParametersPlayersAndSeverity) {
  DBLObj* a = MakeItem(u"A", 1);
  RKMessageCatalog catalog;
  catalog.Add(20202, u"Site group %1 has %2 sites");
  s->meta->SetMessageSource(&catalog);
  DBTransaction* t = Begin();
  auto e = DBErrorGeneric::Create(s->meta->GetMessageSource(), 20202, RKErrorI::E_WARNING);
  e->SetParam(0, RKString(u"G1"));
  e->SetParam(1, 3);
  e->AddPlayer(a);
  t->AddError(RKSmartPtr<RKErrorI>(e.GetPtr()), a);
  EXPECT_EQ(e->AsString(), RKString(u"Site group G1 has 3 sites"));
  // An object's errors are entries of severity normal or fatal: a warning is none.
  EXPECT_FALSE(t->HasErrors(a));
  EXPECT_FALSE(a->HasErrors(t));
  EXPECT_FALSE(t->HasErrors());
  t->AddError(NewAPIError(20203, RKErrorI::E_NORMAL), a);
  EXPECT_TRUE(t->HasErrors(a));
  EXPECT_TRUE(a->HasErrors(t));
  EXPECT_TRUE(t->HasErrors());
  EXPECT_FALSE(t->HasErrors(nullptr));
  EXPECT_FALSE(t->HasFatalErrors());
  t->AddError(NewAPIError(1022, RKErrorI::E_FATAL), nullptr);
  EXPECT_TRUE(t->HasFatalErrors());
  EXPECT_EQ(t->GetErrors().back()->AsString(), RKString(u"Message 1022"));
  t->Rollback(true);
  s->meta->SetMessageSource(nullptr);
}

TEST_F(TransactionTest, RollbackOfAddedObjectsRestoresEveryIndex) {
  DBLObj* w1 = MakeWarehouse(u"W1");
  DBLObj* w2 = MakeWarehouse(u"W2");
  DBTransaction* t = Begin();
  DBLObj* a = t->Add(s->sku);
  SetCode(t, a, u"N1");
  SetLink(t, a, s->itWarehouse, w1);
  SetCode(t, a, u"N2");
  SetLink(t, a, s->itWarehouse, w2);
  DBTransaction* c = Begin(t);
  DBLObj* b = c->Add(s->sku);
  SetCode(c, b, u"N3");
  SetLink(c, b, s->itWarehouse, w2);
  SetCode(c, a, u"N4");  // the parent's object, written by the child
  EXPECT_FALSE(c->Commit(0));
  EXPECT_EQ(DBIndex::Count(t, w2, s->whItems), 2);
  RKString n4(u"n4");
  EXPECT_EQ(DBIndex::Find(t, w2, s->whItems, &n4), a);
  EXPECT_TRUE(t->Rollback(true));
  DBTransaction* r = Begin();
  EXPECT_EQ(DBIndex::Count(r, w1, s->whItems), 0);
  EXPECT_EQ(DBIndex::Count(r, w2, s->whItems), 0);
  EXPECT_EQ(DBIndex::Count(r, nullptr, s->itPrimary), 0);
  EXPECT_EQ(r->GetPFromID(b->GetObjectID()), nullptr);
  r->Rollback(true);
}

TEST_F(TransactionTest, FireTriggersStopsAtThePassLimit) {
  // A rule that never settles: each delivery of the count sets it again, and with `drain` calls
  // FireTriggers at once from inside its delivery. Passes and drains count alike, and so do the
  // passes a validate rule runs: exactly 1000 deliveries, then the commit fails with the pass-limit
  // error (once), instead of nesting until the stack overflows or validating without end.
  static int deliveries;
  static bool drain;
  auto forever = +[](DBLObj_Traps_set* m) {
    m->PassOn();
    ++deliveries;
    std::int32_t n = *static_cast<const std::int32_t*>(m->objP->GetFast(m->trnP, g_s->itCount)) + 1;
    m->objP->Set(m->trnP, g_s->itCount, DBValue(DBValue::INT, 0, &n));
    if (drain) m->trnP->FireTriggers();
  };
  struct Case {
    const char* what;
    DBTransaction_MTMethod* phase;
    bool drain;
  };
  const Case cases[] = {
      {"passes", dbDBTransaction_MetaInfoP->fireTriggers, false},
      {"drains", dbDBTransaction_MetaInfoP->fireTriggers, true},
      {"validate, calling FireTriggers", dbDBTransaction_MetaInfoP->validate, true},
  };
  DBLObj* a = MakeItem(u"A", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MTTrap* trap = dbDBLObj_MetaInfoP->set->AddTrap(u"forever", forever, c.phase, s->sku, s->itCount);
    drain = c.drain;
    deliveries = 0;
    DBTransaction* t = Begin();
    std::int32_t one = 1;
    a->Set(t, s->itCount, DBValue(DBValue::INT, 0, &one));
    EXPECT_TRUE(t->Commit(0));
    trap->Delete();
    EXPECT_EQ(deliveries, 1000);
    EXPECT_EQ(t->GetState(), DBTransactionI::ROLLEDBACK);
    EXPECT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{LS_ERR_PASS_LIMIT});
  }
}

TEST_F(TransactionTest, PrintErrorsWritesOwnerAndTextOnFailure) {
  DBLObj* a = MakeItem(u"A", 1);
  DBTransaction* t = Begin(nullptr, DBTransactionI::PRINT_ERRORS);
  RKDouble v(500);
  a->Set(t, s->itQty, DBValue(DBValue::DBDOUBLE, 0, &v));
  t->AddError(NewAPIError(20202, RKErrorI::E_NORMAL), a);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(t->Commit(0));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SKUItem A: Message 20202"), std::string::npos) << out;
}

TEST_F(TransactionTest, SiblingTransactionsOnThreads) {
  // Siblings run and commit concurrently; each adds its own objects.
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([this, k] {
      for (int round = 0; round < 10; ++round) {
        DBTransaction* t = DBTransaction::Begin(db.get(), nullptr, u"worker", nullptr, 0, nullptr);
        for (int i = 0; i < 50; ++i) {
          DBLObj* o = t->Add(s->sku);
          RKString code = RKString::Format("T%d-%d-%d", k, round, i);
          o->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &code));
        }
        if (round % 3 == 2) t->Rollback(true);
        else t->Commit(0);
      }
    });
  for (auto& th : threads) th.join();
  DBTransaction* r = Begin();
  EXPECT_EQ(DBIndex::Count(r, nullptr, s->itPrimary), 4 * 7 * 50);
  r->Rollback(true);
}

// A module's create and load traps walk the versions under the transaction-list lock, beginning and
// committing a child of each, while other threads commit and roll back, and a reader that
// holds the commit mutex (as a save does) looks at the open transactions: no two locks are ever
// taken in both orders (ThreadSanitizer runs this).
TEST_F(TransactionTest, CreateAndLoadChainsBesideTransactionsOnThreads) {
  static TestSchema* schema;
  schema = s.get();
  auto walk = +[](DBDatabase_Traps_common1* msg) {
    msg->PassOn();
    DBDatabase* d = msg->dbP;
    std::lock_guard<std::recursive_mutex> lock(d->trnListMutex);
    for (DBTransaction* v : d->GetOpenTransactions()) {
      if (v->GetVersionTrnP() != v) continue;
      DBTransaction* child = v->StartTransaction(nullptr, u"walk", 0, nullptr);
      ASSERT_NE(child, nullptr);
      DBLObj* o = child->Add(schema->sku);
      RKString code = RKString::Format("V%u", o->GetObjectID());
      o->Set(child, schema->itCode, DBValue(DBValue::STRINGI, 0, &code));
      EXPECT_FALSE(child->Commit(0));
    }
  };
  dbDBDatabase_MetaInfoP->create->AddTrap(u"walk", walk);
  dbDBDatabase_MetaInfoP->load->AddTrap(u"walk", walk);
  std::atomic<bool> stop{false};
  std::atomic<int> committed{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int round = 0; !stop; ++round) {
      DBTransaction* t = DBTransaction::Begin(db.get(), nullptr, u"worker", nullptr, 0, nullptr);
      DBLObj* o = t->Add(s->sku);
      RKString code = RKString::Format("W%d", round);
      o->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &code));
      if (round % 3 == 2) t->Rollback(true);
      else if (!t->Commit(0)) ++committed;
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      std::lock_guard<std::recursive_mutex> commits(db->GetCommitMutex());
      EXPECT_EQ(db->GetOpenTransactions().front(), db->GetRootP());
    }
  });
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) {
    db->Create();
    db->Load();
  }
  stop = true;
  for (auto& th : threads) th.join();
  DBTransaction* r = Begin();
  EXPECT_EQ(DBIndex::Count(r, nullptr, s->itPrimary), 2 * kRounds + committed);
  r->Rollback(true);
}

// An inverse index whose key holds its own link (entries of one owner ordered by (number, owner)):
// a rollback that puts an entry back into its owner's set gives it its owner's key, though the link
// itself is restored only by a later undo step. Lookups by key then find every entry again, in sets
// of one entry (whose key bytes the set keeps whole) as in larger ones.
TEST(RollbackKeys, AnInverseIndexKeyedOnItsOwnLinkFindsEveryEntryAfterARollback) {
  auto meta = std::make_unique<MTMeta>();
  MTMeta* m = meta.get();
  MTClass* root = static_cast<MTClass*>(db_MetaInfoP->DBLObj);
  auto* owner = new MTClassForeign(m, 70, u"Owner", 0, root, 65700, 4, sizeof(DBLObj), nullptr);
  auto* entry = new MTClassForeign(m, 71, u"Entry", 0, root, 65720, 8, sizeof(DBLObj), nullptr);
  auto* number = new MTMember(entry, u"number", 0, m->FindType(u"int"), MTMemberI::IS_PRIMARY);
  auto* link = new MTMemberLink(entry, u"ownerP", 4, MTMemberI::IS_LINK | MTMemberI::IS_PRIMARY);
  auto* entryPrim = new MTCollection(entry, u"primary", nullptr);
  new MTCollectionMember(entryPrim, number, true);
  new MTCollectionMember(entryPrim, link, true);
  auto* entries = new MTIndex(owner, u"entryPV", MTIndexI::IS_UNIQUE, entryPrim, link, nullptr);
  auto* roleA = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAXN);
  new MTLink(roleA, owner, nullptr, entries);
  auto* roleB = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAX1);
  new MTLink(roleB, entry, link, nullptr);
  new MTRelation(m, u"Owner_Entry", roleA, roleB);
  auto db = std::make_unique<DBDatabase>(m, u"keys");

  // Owner k holds k % 3 + 1 entries; the entry numbers are those of the owner's position.
  struct Made {
    DBLObj* obj;
    DBLObj* owner;
    std::int32_t number;
  };
  std::vector<Made> made;
  std::vector<DBLObj*> ownerObjs;
  DBTransaction* t = DBTransaction::Begin(db.get(), nullptr, u"build", nullptr, 0, nullptr);
  for (int k = 0; k < 40; ++k) {
    DBLObj* o = t->Add(owner);
    ownerObjs.push_back(o);
    for (std::int32_t n = 0; n <= k % 3; ++n) {
      DBLObj* e = t->Add(entry);
      std::int32_t value = 4300 + n;
      e->Set(t, number, DBValue(DBValue::INT, 0, &value));
      e->Set(t, link, DBValue(DBValue::OBJECTP, 0, &o));
      made.push_back({e, o, value});
    }
  }
  ASSERT_FALSE(t->Commit(0));

  auto missing = [&](DBTransaction* trn) {
    int count = 0;
    for (const Made& e : made)
      if (DBIndex::Find(trn, e.owner, entries, &e.number) != e.obj) ++count;
    return count;
  };
  // Deleted (its links cleared), moved to another owner, unlinked: each rolled back.
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    t = DBTransaction::Begin(db.get(), nullptr, u"change", nullptr, 0, nullptr);
    for (const Made& e : made) {
      if (how == 0) {
        ASSERT_TRUE(e.obj->Delete(t));
      } else {
        DBLObj* target = how == 1 ? ownerObjs[0] : nullptr;
        if (target != e.owner) e.obj->Set(t, link, DBValue(DBValue::OBJECTP, 0, &target));
      }
    }
    ASSERT_TRUE(t->Rollback());
    t = DBTransaction::Begin(db.get(), nullptr, u"read", nullptr, 0, nullptr);
    EXPECT_EQ(missing(t), 0);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(DBIndex::Count(t, ownerObjs[static_cast<std::size_t>(k)], entries), k % 3 + 1);
    t->Rollback();
  }
}

// Transaction states are reused by the databases of the process: a database opened after another
// closed (its objects at the same addresses, as often as not) starts with nothing of the last
// transaction it saw.
TEST_F(TransactionTest, StatesReusedAfterADatabaseClosesStartClean) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    DBTransaction* t = Begin();
    for (int i = 0; i < 40; ++i) {
      DBLObj* o = t->Add(s->sku);
      SetCode(t, o, RKString::Format("R%d-%d", round, i));
      SetQty(t, o, i);
    }
    DBTransaction* open = Begin();
    DBLObj* pending = open->Add(s->sku);
    SetCode(open, pending, u"PENDING");
    ASSERT_FALSE(t->Commit(0));
    open->Rollback(true);
    db = std::make_unique<DBDatabase>(s->meta.get(), u"again");
    DBLObj* a = MakeItem(u"A", 1);
    DBTransaction* u = Begin();
    EXPECT_FALSE(a->IsAdded(u, false));
    EXPECT_FALSE(a->IsUpdated(u, false));
    SetQty(u, a, 5);
    EXPECT_TRUE(a->IsUpdated(u, false));
    DBLObj* b = u->Add(s->sku);
    SetCode(u, b, u"B");
    EXPECT_TRUE(b->IsAdded(u, false));
    u->Rollback(true);
    DBTransaction* r = Begin();
    EXPECT_DOUBLE_EQ(Qty(r, a), 1);
    const RKString code(u"B");
    EXPECT_EQ(DBIndex::Find(r, nullptr, s->itPrimary, &code), nullptr);
    r->Rollback(true);
  }
}

// A rule that drains after each of its deliveries, with nothing queued: a drain that delivers
// nothing is no pass, and a pass of more deliveries than the pass limit commits.
TEST_F(TransactionTest, DrainsWithNothingToDeliverDoNotCountTowardThePassLimit) {
  auto drain = +[](DBLObj_Traps_set* m) {
    m->PassOn();
    m->trnP->FireTriggers();
  };
  dbDBLObj_MetaInfoP->set->AddTrap(u"drain", drain, dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itCount);
  DBTransaction* t = Begin();
  for (std::int32_t i = 1; i <= 1200; ++i) {
    DBLObj* o = t->Add(s->sku);
    SetCode(t, o, RKString::Format("D%d", i));
    o->Set(t, s->itCount, DBValue(DBValue::INT, 0, &i));
  }
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{});
}

// Drains and FireTriggers calls from deliveries count toward the pass limit while they run: one after
// another they do not add up. Each delivery of the count sets the quantity and drains (a fire-triggers
// rule), or fires the triggers (a validate rule); the quantity's rule settles at once. Many more
// deliveries than the limit commit.
TEST_F(TransactionTest, DrainsThatSettleDoNotAddUpTowardThePassLimit) {
  static int settled;
  auto setAndDrain = +[](DBLObj_Traps_set* m) {
    m->PassOn();
    RKDouble q(*static_cast<const std::int32_t*>(m->objP->GetFast(m->trnP, g_s->itCount)));
    m->objP->Set(m->trnP, g_s->itQty, DBValue(DBValue::DBDOUBLE, 0, &q));
    m->trnP->FireTriggers();
  };
  auto settle = +[](DBLObj_Traps_set* m) {
    m->PassOn();
    ++settled;
  };
  for (DBTransaction_MTMethod* phase : {dbDBTransaction_MetaInfoP->fireTriggers, dbDBTransaction_MetaInfoP->validate}) {
    SCOPED_TRACE(phase == dbDBTransaction_MetaInfoP->validate ? "validate" : "fire-triggers");
    MTTrap* first = dbDBLObj_MetaInfoP->set->AddTrap(u"setAndDrain", setAndDrain, phase, s->sku, s->itCount);
    MTTrap* second =
        dbDBLObj_MetaInfoP->set->AddTrap(u"settle", settle, dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itQty);
    settled = 0;
    DBTransaction* t = Begin();
    for (std::int32_t i = 1; i <= 1500; ++i) {
      DBLObj* o = t->Add(s->sku);
      SetCode(t, o, RKString::Format("S%d", i));
      o->Set(t, s->itCount, DBValue(DBValue::INT, 0, &i));
    }
    EXPECT_FALSE(t->Commit(0));
    EXPECT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{});
    EXPECT_EQ(settled, 1500);
    first->Delete();
    second->Delete();
    DBTransaction* d = Begin();
    for (std::int32_t i = 1; i <= 1500; ++i) {
      RKString code = RKString::Format("S%d", i);
      DBIndex::Find(d, nullptr, s->itPrimary, &code)->Delete(d);
    }
    ASSERT_FALSE(d->Commit(0));
  }
}

// A rule that never settles and drains twice from each delivery: the nesting branches, but once the
// limit is reached no drain runs, so the commit ends after as many deliveries as the limit, with one
// pass-limit error.
TEST_F(TransactionTest, BranchingDrainsStopAtThePassLimit) {
  static int deliveries;
  auto twice = +[](DBLObj_Traps_set* m) {
    m->PassOn();
    ++deliveries;
    for (int k = 0; k < 2; ++k) {
      std::int32_t n = *static_cast<const std::int32_t*>(m->objP->GetFast(m->trnP, g_s->itCount)) + 1;
      m->objP->Set(m->trnP, g_s->itCount, DBValue(DBValue::INT, 0, &n));
      m->trnP->FireTriggers();
    }
  };
  dbDBLObj_MetaInfoP->set->AddTrap(u"twice", twice, dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itCount);
  DBLObj* a = MakeItem(u"A", 1);
  deliveries = 0;
  DBTransaction* t = Begin();
  std::int32_t one = 2;
  a->Set(t, s->itCount, DBValue(DBValue::INT, 0, &one));
  EXPECT_TRUE(t->Commit(0));
  EXPECT_EQ(deliveries, 1000);
  EXPECT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{LS_ERR_PASS_LIMIT});
}

// A trap of a FireTriggers call commits its transaction: refused as a commit from inside its own
// commit is (the rest of the batch being delivered, b's message, would never reach its traps), and
// the transaction's commit then fails.
TEST_F(TransactionTest, ACommitFromInsideAFireTriggersDeliveryIsRefused) {
  static std::vector<std::string> delivered;
  static int flags;
  auto commitFirst = +[](DBLObj_Traps_set* m) {
    m->PassOn();
    delivered.push_back(static_cast<const RKString*>(m->objP->GetFast(m->trnP, g_s->itCode))->AsUTF8());
    if (delivered.size() == 1) {
      EXPECT_TRUE(m->trnP->Commit(flags));
    }
  };
  dbDBLObj_MetaInfoP->set->AddTrap(u"commit", commitFirst, dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itCount);
  DBLObj* a = MakeItem(u"A", 1);
  DBLObj* b = MakeItem(u"B", 1);
  for (int f : {0, static_cast<int>(DBTransactionI::KEEP_ALIVE)}) {
    SCOPED_TRACE(f);
    flags = f;
    delivered.clear();
    DBTransaction* t = Begin();
    std::int32_t n = 3;
    a->Set(t, s->itCount, DBValue(DBValue::INT, 0, &n));
    b->Set(t, s->itCount, DBValue(DBValue::INT, 0, &n));
    t->FireTriggers();
    EXPECT_EQ(delivered, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(t->GetState(), DBTransactionI::READWRITE);
    EXPECT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{LS_ERR_API});
    EXPECT_TRUE(t->Commit(0));
    EXPECT_EQ(t->GetState(), DBTransactionI::ROLLEDBACK);
    EXPECT_EQ(Count(db->GetRootP(), b), 0);
  }
}

// A committed child hands the entries added since its last commit to its parent (a transaction, not
// a version): a child kept alive hands each once, a grandchild's reach the top through its parent,
// and the parent's KEEP_IF_ANY_ERRORS commit fails on a warning handed to it.
TEST_F(TransactionTest, ACommittedChildsEntriesReachItsParentOnce) {
  DBLObj* a = MakeItem(u"A", 1);
  auto warn = [&](DBTransaction* t, std::int32_t number) { t->AddError(NewAPIError(number, RKErrorI::E_WARNING), a); };
  DBTransaction* top = Begin();
  DBTransaction* child = Begin(top);
  warn(child, 20001);
  EXPECT_FALSE(child->Commit(DBTransactionI::KEEP_ALIVE));
  EXPECT_FALSE(child->Commit(DBTransactionI::KEEP_ALIVE));
  warn(child, 20002);
  DBTransaction* grandchild = Begin(child);
  warn(grandchild, 20003);
  EXPECT_FALSE(grandchild->Commit(0));
  EXPECT_FALSE(child->Commit(0));
  EXPECT_EQ(ErrorNumbers(top), (std::vector<std::int32_t>{20001, 20002, 20003}));
  EXPECT_TRUE(top->HasEntry(20003, a, RKErrorI::E_WARNING));
  EXPECT_FALSE(top->HasErrors(a));
  EXPECT_TRUE(top->Commit(DBTransactionI::KEEP_IF_ANY_ERRORS));
  EXPECT_EQ(top->GetState(), DBTransactionI::COMMIT_FAILED);
  top->Rollback(true);
  // A top-level transaction keeps its own: the version's list stays empty.
  DBTransaction* t = Begin();
  warn(t, 20004);
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(ErrorNumbers(db->GetRootP()), std::vector<std::int32_t>{});
}

// Children on several threads hand their entries to one parent while the threads add to it
// directly: every entry is in the parent's list and its index, an entry handed again (the same
// number and object) once (ThreadSanitizer runs this).
TEST_F(TransactionTest, ChildrenOnThreadsHandTheirEntriesToOneParent) {
  DBLObj* a = MakeItem(u"A", 1);
  DBTransaction* top = Begin();
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 200; ++i) {
        DBTransaction* c = DBTransaction::Begin(db.get(), nullptr, u"c", top, 0, nullptr);
        c->AddError(NewAPIError(21000 + k, RKErrorI::E_NORMAL), a);
        top->AddError(NewAPIError(22000 + k, RKErrorI::E_WARNING), nullptr);
        EXPECT_TRUE(c->Commit(DBTransactionI::KEEP_IF_ANY_ERRORS));
        c->Rollback(true);
        c = DBTransaction::Begin(db.get(), nullptr, u"c", top, 0, nullptr);
        c->AddError(NewAPIError(23000 + k, RKErrorI::E_WARNING), a);
        EXPECT_FALSE(c->Commit(0));
        EXPECT_TRUE(top->HasEntry(23000 + k, a, RKErrorI::E_WARNING));
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(top->GetErrors().size(), 4u * 200u + 4u);
  EXPECT_FALSE(top->HasErrors(a));
  EXPECT_FALSE(top->HasEntry(21000, a, RKErrorI::E_WARNING));
  top->Rollback(true);
}

// A trap of a child's commit commits the parent, in each phase of the child's commit that runs
// traps: the child has nothing left to commit into, and is rolled back (its change and its warning
// reach neither the parent nor the version) as when the parent ended before its commit began.
TEST_F(TransactionTest, AChildWhoseParentEndsDuringItsCommitIsRolledBack) {
  static DBTransaction* parent;
  auto commitParent = +[](DBLObj_Traps_set* m) {
    m->PassOn();
    if (m->trnP->GetParentP() == parent && parent->GetState() == DBTransactionI::READWRITE) {
      EXPECT_FALSE(parent->Commit(0));
    }
  };
  DBLObj* a = MakeItem(u"A", 1);
  for (DBTransaction_MTMethod* phase : {dbDBTransaction_MetaInfoP->validate, dbDBTransaction_MetaInfoP->commit,
                                        dbDBTransaction_MetaInfoP->fireNotifs}) {
    SCOPED_TRACE(phase == dbDBTransaction_MetaInfoP->validate ? "validate" : phase == dbDBTransaction_MetaInfoP->commit ? "commit" : "fire-notifs");
    MTTrap* trap = dbDBLObj_MetaInfoP->set->AddTrap(u"commit parent", commitParent, phase, s->sku, s->itQty);
    parent = Begin();
    SetCode(parent, a, u"B");
    DBTransaction* c = Begin(parent);
    SetQty(c, a, 7);
    c->AddError(NewAPIError(20001, RKErrorI::E_WARNING), a);
    EXPECT_TRUE(c->Commit(0));
    trap->Delete();
    EXPECT_EQ(c->GetState(), DBTransactionI::ROLLEDBACK);
    EXPECT_EQ(parent->GetState(), DBTransactionI::SECOND_PHASE_OK);
    EXPECT_EQ(ErrorNumbers(parent), std::vector<std::int32_t>{});
    DBTransaction* r = Begin();
    EXPECT_DOUBLE_EQ(Qty(r, a), 1);
    EXPECT_EQ(Code(r, a), RKString(u"B"));
    SetCode(r, a, u"A");
    EXPECT_FALSE(r->Commit(0));
  }
}

// Children of T that leave their work undone: one renames item X to "M" and stays open, and a
// second adds another item "X" and commits; or one gives the item Y, which T added without its
// required code, a code and stays open. Made by a rule of T's commit (in fire-triggers or validate),
// the open child would be rolled back only after the checks ran on its values, putting back what no
// check saw: the commit fails, naming it, and nothing of T reaches the version. Made before the
// commit, the children are rolled back before its phases, whose checks then fail.
namespace {
enum class OpenWork { kDuplicateKey, kRequiredCode };
struct OpenChildCase {
  DBTransaction* target = nullptr;  // the transaction whose rule does the work
  OpenWork work = OpenWork::kDuplicateKey;
  DBLObj* x = nullptr;
  DBLObj* y = nullptr;
  int ran = 0;
};
OpenChildCase g_open;

void LeaveChildOpen(DBTransaction* t) {
  ++g_open.ran;
  auto setCode = [](DBTransaction* in, DBLObj* o, const char16_t* code) {
    RKString c(code);
    EXPECT_TRUE(o->Set(in, g_s->itCode, DBValue(DBValue::STRINGI, 0, &c)));
  };
  DBTransaction* open = t->StartTransaction(nullptr, u"left open", 0);
  ASSERT_NE(open, nullptr);
  if (g_open.work == OpenWork::kRequiredCode) {
    setCode(open, g_open.y, u"Y");
    return;
  }
  setCode(open, g_open.x, u"M");
  DBTransaction* adds = t->StartTransaction(nullptr, u"adds", 0);
  ASSERT_NE(adds, nullptr);
  DBLObj* other = adds->Add(g_s->sku);
  ASSERT_NE(other, nullptr);
  setCode(adds, other, u"X");
  EXPECT_FALSE(adds->Commit(0));
}
void LeaveChildOpenRule(DBLObj_Traps_set* m) {
  m->PassOn();
  if (m->trnP == g_open.target && g_open.ran == 0) LeaveChildOpen(m->trnP);
}
}  // namespace

TEST_F(TransactionTest, ACommitTakesEffectOnlyInAStateItsChecksSaw) {
  enum class When { kBeforeCommit, kFireTriggersRule, kValidateRule };
  struct Case {
    const char* name;
    OpenWork work;
    When when;
    int flags;
    std::int32_t error;  // the error that fails the commit
  };
  const Case cases[] = {
      {"duplicate key, child before the commit", OpenWork::kDuplicateKey, When::kBeforeCommit, 0, LS_ERR_DUPLICATE},
      {"duplicate key, fire-triggers rule", OpenWork::kDuplicateKey, When::kFireTriggersRule, 0, LS_ERR_OPEN_CHILD},
      {"duplicate key, validate rule", OpenWork::kDuplicateKey, When::kValidateRule, 0, LS_ERR_OPEN_CHILD},
      {"required code, child before the commit", OpenWork::kRequiredCode, When::kBeforeCommit, 0, LS_ERR_REQUIRED},
      {"required code, fire-triggers rule", OpenWork::kRequiredCode, When::kFireTriggersRule, 0, LS_ERR_OPEN_CHILD},
      {"required code, validate rule", OpenWork::kRequiredCode, When::kValidateRule, 0, LS_ERR_OPEN_CHILD},
      // Kept with its errors: the open child goes with the transaction.
      {"duplicate key, validate rule, kept", OpenWork::kDuplicateKey, When::kValidateRule,
       DBTransactionI::KEEP_IF_ANY_ERRORS, LS_ERR_OPEN_CHILD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_open = OpenChildCase{};
    g_open.work = c.work;
    g_open.x = MakeItem(u"X", 1);
    DBTransaction* r = Begin();
    const int items = DBIndex::Count(r, nullptr, s->itPrimary);
    r->Rollback(true);
    MTTrap* trap = nullptr;
    if (c.when != When::kBeforeCommit)
      trap = dbDBLObj_MetaInfoP->set->AddTrap(u"leave open", &LeaveChildOpenRule,
                                              c.when == When::kValidateRule ? dbDBTransaction_MetaInfoP->validate
                                                                            : dbDBTransaction_MetaInfoP->fireTriggers,
                                              s->sku, s->itQty);
    DBTransaction* t = Begin();
    g_open.target = t;
    SetQty(t, g_open.x, 5);
    if (c.work == OpenWork::kRequiredCode) g_open.y = t->Add(s->sku);
    if (c.when == When::kBeforeCommit) LeaveChildOpen(t);
    EXPECT_TRUE(t->Commit(c.flags));
    if (trap) trap->Delete();
    EXPECT_EQ(g_open.ran, 1);
    const std::vector<std::int32_t> errors = ErrorNumbers(t);
    EXPECT_NE(std::find(errors.begin(), errors.end(), c.error), errors.end());
    if (c.error == LS_ERR_OPEN_CHILD) {
      // The error names the child in the user's words.
      for (const auto& e : t->GetErrors())
        if (e->GetNumber() == LS_ERR_OPEN_CHILD) {
          ASSERT_EQ(e->GetParams().size(), 1u);
          EXPECT_EQ(e->GetParams()[0], RKString(u"transaction \"left open\""));
        }
    }
    if (c.flags & DBTransactionI::KEEP_IF_ANY_ERRORS) {
      EXPECT_EQ(t->GetState(), DBTransactionI::COMMIT_FAILED);
      t->Delete();
    }
    EXPECT_EQ(t->GetState(), DBTransactionI::ROLLEDBACK);
    // Nothing of T reached the version: X keeps its code and quantity, no other item took "X",
    // and Y is not there.
    r = Begin();
    EXPECT_EQ(DBIndex::Count(r, nullptr, s->itPrimary), items);
    EXPECT_EQ(Code(r, g_open.x), RKString(u"X"));
    EXPECT_DOUBLE_EQ(Qty(r, g_open.x), 1);
    RKString key(u"X");
    EXPECT_EQ(DBIndex::Find(r, nullptr, s->itPrimary, &key), g_open.x);
    if (g_open.y) {
      EXPECT_EQ(r->GetPFromID(g_open.y->GetObjectID()), nullptr);
    }
    r->Rollback(true);
    TearDown();
    SetUp();
  }
}

// The child a rule of the commit left open is rolled back with the failed commit (whether or not
// another rule's error fails it too); a rollback trap of that child rolls the committing transaction
// back itself: the commit stops there, and its tree ends once (another tree, open meanwhile, still
// keeps what it has not committed to itself).
TEST_F(TransactionTest, TheOpenChildsRollbackTrapMayEndTheFailingCommit) {
  g_open = OpenChildCase{};
  g_open.work = OpenWork::kRequiredCode;
  g_open.x = MakeItem(u"X", 1);
  DBLObj* z = MakeItem(u"Z", 1);
  DBTransaction* other = Begin();
  SetQty(other, z, 9);
  static int parentRollbacks;
  parentRollbacks = 0;
  MTTrap* rule = dbDBLObj_MetaInfoP->set->AddTrap(u"leave open", &LeaveChildOpenRule,
                                                  dbDBTransaction_MetaInfoP->validate, s->sku, s->itQty);
  MTTrap* undo = dbDBTransaction_MetaInfoP->rollback->AddTrap(u"end parent", +[](DBTransaction_Traps_common* m) {
    m->PassOn();
    if (m->trnP->GetName() == RKString(u"left open") && m->trnP->GetParentP()->Rollback(true)) ++parentRollbacks;
  });
  MTTrap* error = dbDBLObj_MetaInfoP->set->AddTrap(u"err", &RaiseError, dbDBTransaction_MetaInfoP->validate, s->sku, s->itQty);
  DBTransaction* t = Begin();
  g_open.target = t;
  SetQty(t, g_open.x, 500);
  g_open.y = t->Add(s->sku);
  EXPECT_TRUE(t->Commit(0));
  rule->Delete();
  undo->Delete();
  error->Delete();
  EXPECT_EQ(parentRollbacks, 1);
  EXPECT_EQ(t->GetState(), DBTransactionI::ROLLEDBACK);
  DBTransaction* r = Begin();
  EXPECT_DOUBLE_EQ(Qty(r, g_open.x), 1);
  EXPECT_EQ(r->GetPFromID(g_open.y->GetObjectID()), nullptr);
  EXPECT_DOUBLE_EQ(Qty(r, z), 1);
  SetQty(r, g_open.x, 2);
  EXPECT_FALSE(r->Commit(0));
  EXPECT_FALSE(other->Commit(0));
  r = Begin();
  EXPECT_DOUBLE_EQ(Qty(r, z), 9);
  EXPECT_DOUBLE_EQ(Qty(r, g_open.x), 2);
  r->Rollback(true);
}
