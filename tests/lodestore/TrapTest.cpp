// Traps: the chain, which objects a trap reaches, phases and exceptions.
#include "LodestoreFixture.h"

namespace {
MTMember* g_qty = nullptr;
MTMember* g_count = nullptr;

template <char Name>
void LogAround(DBLObj_Traps_add* msg) {
  g_trapLog.push_back(std::string(1, Name) + "<");
  msg->PassOn();
  g_trapLog.push_back(std::string(1, Name) + ">");
}
void RefuseAdd(DBLObj_Traps_add*) { g_trapLog.push_back("refused"); }
void RefuseSet(DBLObj_Traps_set*) {}
void RefuseDel(DBLObj_Traps_del*) {}
// Deletes the object again from inside its own delete, as a rule that deletes what depends on an
// object may reach the object itself (two orders that supply each other).
void DeleteAgain(DBLObj_Traps_del* msg) {
  g_trapLog.push_back(msg->objP->Delete(msg->trnP) ? "deleted again" : "not again");
  msg->PassOn();
}

// Records the stored value before and after passing the message on.
void SeeBeforeAfter(DBLObj_Traps_set* msg) {
  auto q = [&] { return static_cast<const RKDouble*>(msg->objP->GetFast(msg->trnP, g_qty))->GetValue(); };
  g_trapLog.push_back("before " + std::to_string(q()));
  msg->PassOn();
  g_trapLog.push_back("after " + std::to_string(q()));
}
void LogSet(DBLObj_Traps_set* msg) {
  g_trapLog.push_back("set " + msg->memberP->GetName().AsUTF8() + " on " + msg->objP->GetClassP()->GetName().AsUTF8());
  msg->PassOn();
}
void LogAdd(DBLObj_Traps_add* msg) {
  g_trapLog.push_back("add " + msg->objP->GetClassP()->GetName().AsUTF8());
  msg->PassOn();
}

// Fire-triggers: raises the quantity by one while it is below 3.
void Raise(DBLObj_Traps_set* msg) {
  msg->PassOn();
  double q = static_cast<const RKDouble*>(msg->objP->GetFast(msg->trnP, g_qty))->GetValue();
  g_trapLog.push_back("ft " + std::to_string(static_cast<int>(q)));
  if (q < 3) {
    RKDouble v(q + 1);
    msg->objP->Set(msg->trnP, g_qty, DBValue(DBValue::DBDOUBLE, 0, &v));
  }
}
void Validate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  double q = static_cast<const RKDouble*>(msg->objP->GetFast(msg->trnP, g_qty))->GetValue();
  g_trapLog.push_back("validate " + std::to_string(static_cast<int>(q)));
}
void TrnFireTriggers(DBTransaction_Traps_common* msg) {
  msg->PassOn();
  g_trapLog.push_back("pass");
}
void Throw(DBLObj_Traps_set*) { throw std::runtime_error("rule failed"); }

std::vector<std::string> g_index;
void LogIndex(DBIndex_Traps_insertOrRemove* msg) {
  g_index.push_back(std::string(msg->insert ? "+" : "-") + msg->ownerP->GetPrimaryAsString(nullptr).AsUTF8() + ":" +
                    msg->objP->GetPrimaryAsString(nullptr).AsUTF8());
  msg->PassOn();
}
// Ends a transaction from inside an operation's trap, then lets the operation go on: the trap's own
// transaction, or its parent when g_endParent holds; by commit when g_endByCommit holds.
bool g_endByCommit = false;
bool g_endParent = false;
std::vector<bool> g_endings;  // what each call answered: whether the transaction ended
template <class Msg>
void EndThenPassOn(Msg* msg) {
  DBTransaction* t = g_endParent ? msg->trnP->GetParentP() : msg->trnP;
  g_endings.push_back(g_endByCommit ? !t->Commit(0) : t->Rollback(true));
  msg->PassOn();
}
void LogDb(DBDatabase_Traps_common1* msg) {
  g_trapLog.push_back(msg->IsLoad() ? "load" : "db");
  msg->PassOn();
}
}  // namespace

class TrapTest : public LodestoreTest {
 protected:
  void SetUp() override {
    LodestoreTest::SetUp();
    g_qty = s->itQty;
    g_count = s->itCount;
    g_index.clear();
  }
  DBLObj_MTMethod* add() { return dbDBLObj_MetaInfoP->add; }
  DBLObj_MTMethod* set() { return dbDBLObj_MetaInfoP->set; }
  DBLObj_MTMethod* del() { return dbDBLObj_MetaInfoP->del; }
};

TEST_F(TrapTest, ChainRunsNewestFirstAndPassesToTheOperation) {
  add()->AddTrap(u"A", &LogAround<'A'>, nullptr, s->sku);
  add()->AddTrap(u"B", &LogAround<'B'>, nullptr, s->sku);
  add()->AddTrap(u"C", &LogAround<'C'>, nullptr, s->sku);
  DBTransaction* t = Begin();
  ASSERT_NE(t->Add(s->sku), nullptr);
  EXPECT_EQ(g_trapLog, (std::vector<std::string>{"C<", "B<", "A<", "A>", "B>", "C>"}));
  t->Rollback(true);
}

TEST_F(TrapTest, WorkBeforePassingOnSeesThePriorState) {
  DBLObj* a = MakeItem(u"A", 1);
  set()->AddTrap(u"see", &SeeBeforeAfter, nullptr, s->sku, s->itQty);
  DBTransaction* t = Begin();
  SetQty(t, a, 5);
  EXPECT_EQ(g_trapLog, (std::vector<std::string>{"before 1.000000", "after 5.000000"}));
  t->Rollback(true);
}

TEST_F(TrapTest, NotPassingOnStopsTheOperation) {
  DBLObj* a = MakeItem(u"A", 1);
  MTTrap* ts = set()->AddTrap(u"no", &RefuseSet, nullptr, s->sku, s->itQty);
  MTTrap* td = del()->AddTrap(u"no", &RefuseDel, nullptr, s->sku);
  MTTrap* ta = add()->AddTrap(u"no", &RefuseAdd, nullptr, s->sku);
  DBTransaction* t = Begin();
  RKDouble v(9);
  EXPECT_FALSE(a->Set(t, s->itQty, DBValue(DBValue::DBDOUBLE, 0, &v)));
  EXPECT_DOUBLE_EQ(Qty(t, a), 1);
  EXPECT_FALSE(a->Delete(t));
  EXPECT_FALSE(a->IsDeleted(t, false));
  EXPECT_EQ(t->Add(s->sku), nullptr);
  EXPECT_TRUE(t->GetErrors().empty());  // a refusal is not an error
  // The refused object is never visible.
  EXPECT_EQ(t->GetPFromID(a->GetObjectID() + 1), nullptr);
  EXPECT_FALSE(t->Commit(0));
  ts->Delete();
  td->Delete();
  ta->Delete();
  t = Begin();
  EXPECT_TRUE(a->Set(t, s->itQty, DBValue(DBValue::DBDOUBLE, 0, &v)));
  EXPECT_NE(t->Add(s->sku), nullptr);
  t->Rollback(true);
}

// A delete reached again from inside the object's own delete trap does nothing (it recursed without
// end before): the object is deleted once, and one rollback brings it back whole.
TEST_F(TrapTest, ADeleteReachedAgainFromItsOwnTrapDeletesOnce) {
  DBLObj* a = MakeItem(u"A", 1);
  MTTrap* td = del()->AddTrap(u"again", &DeleteAgain, nullptr, s->sku);
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    g_trapLog.clear();
    DBTransaction* t = Begin();
    EXPECT_TRUE(a->Delete(t));
    EXPECT_TRUE(a->IsDeleted(t, false));
    // The inner delete is the one under way: it neither runs the chain again nor deletes.
    EXPECT_EQ(g_trapLog, (std::vector<std::string>{"not again"}));
    if (!commit) {
      EXPECT_TRUE(t->Rollback(true));
      EXPECT_FALSE(a->IsDeleted(db->GetRootP(), false));
      EXPECT_DOUBLE_EQ(Qty(db->GetRootP(), a), 1);
      const RKString code(u"A");
      EXPECT_EQ(DBIndex::Find(db->GetRootP(), nullptr, s->itPrimary, &code), a);
      continue;
    }
    EXPECT_FALSE(t->Commit(0));
    const RKString code(u"A");
    EXPECT_EQ(DBIndex::Find(db->GetRootP(), nullptr, s->itPrimary, &code), nullptr);
  }
  td->Delete();
}

TEST_F(TrapTest, WhichObjectsATrapReaches) {
  // A member trap on the abstract base fires for the subclass; a class trap without member only
  // for the exact class; a hierarchical trap for the subclasses too.
  set()->AddTrap(u"member", &LogSet, nullptr, s->item, s->itQty);
  set()->AddTrap(u"exact", &LogSet, nullptr, s->item, nullptr);
  add()->AddTrap(u"exact", &LogAdd, nullptr, s->item);
  add()->AddTrapHier(u"hier", &LogAdd, nullptr, s->item);
  DBTransaction* t = Begin();
  DBLObj* o = t->Add(s->sku);
  SetQty(t, o, 2);
  EXPECT_EQ(g_trapLog, (std::vector<std::string>{"add SKUItem", "set quantity on SKUItem"}));
  t->Rollback(true);
}

TEST_F(TrapTest, FireTriggersRepeatsUntilQuietThenValidates) {
  set()->AddTrap(u"raise", &Raise, dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itQty);
  set()->AddTrap(u"validate", &Validate, dbDBTransaction_MetaInfoP->validate, s->sku, s->itQty);
  dbDBTransaction_MetaInfoP->fireTriggers->AddTrap(u"pass", &TrnFireTriggers);
  DBLObj* a = MakeItem(u"A", 0);
  g_trapLog.clear();
  DBTransaction* t = Begin();
  SetQty(t, a, 1);
  EXPECT_FALSE(t->Commit(0));
  // Each pass delivers what was queued before it; a quiet pass ends the phase; validate follows.
  EXPECT_EQ(g_trapLog, (std::vector<std::string>{"ft 1", "pass", "ft 2", "pass", "ft 3", "pass", "validate 3"}));
}

TEST_F(TrapTest, SetOfAnEqualValueQueuesNoPhaseTrap) {
  set()->AddTrap(u"now", &LogSet, nullptr, s->sku, s->itQty);
  set()->AddTrap(u"ft", &Raise, dbDBTransaction_MetaInfoP->fireTriggers, s->sku, s->itQty);
  DBLObj* a = MakeItem(u"A", 7);
  g_trapLog.clear();
  DBTransaction* t = Begin();
  SetQty(t, a, 7);
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(g_trapLog, std::vector<std::string>{"set quantity on SKUItem"});
}

TEST_F(TrapTest, PhaseMessageCarriesTheEarliestOldValueOncePerMember) {
  static std::vector<double> olds;
  olds.clear();
  set()->AddTrap(
      u"old",
      +[](DBLObj_Traps_set* msg) {
        olds.push_back(static_cast<const RKDouble*>(msg->oldValueP)->GetValue());
        msg->PassOn();
      },
      dbDBTransaction_MetaInfoP->validate, s->sku, s->itQty);
  DBLObj* a = MakeItem(u"A", 1);
  olds.clear();
  DBTransaction* t = Begin();
  SetQty(t, a, 2);
  SetQty(t, a, 3);
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(olds, std::vector<double>{1});
}

TEST_F(TrapTest, ExceptionLeavingATrapBecomesAnError) {
  DBLObj* a = MakeItem(u"A", 1);
  set()->AddTrap(u"throw", &Throw, nullptr, s->sku, s->itQty);
  DBTransaction* t = Begin();
  SetQty(t, a, 4);
  EXPECT_EQ(ErrorNumbers(t), std::vector<std::int32_t>{LS_ERR_EXCEPTION});
  EXPECT_TRUE(t->Commit(0));
  EXPECT_EQ(t->GetState(), DBTransactionI::ROLLEDBACK);
}

// A trap cannot end its transaction (or the parent it would commit into) in the middle of the
// operation that runs it: the operation would go on writing into a released state, and its value
// would stay after the rollback. The call is refused with an API error, the operation completes,
// and the error fails the commit, so that nothing of the transaction reaches the database.
TEST_F(TrapTest, ATrapCannotEndItsTransactionInTheMiddleOfAnOperation) {
  DBLObj* w1 = MakeWarehouse(u"W1");
  DBLObj* w2 = MakeWarehouse(u"W2");
  DBLObj* a = MakeItem(u"A", 1, w1);
  DBTransaction* root = db->GetRootP();
  const int items = root->GetIndexCount(w1, s->whItems);
  enum Op { SET, ADD, DELETE, INDEX };
  for (const Op op : {SET, ADD, DELETE, INDEX})
    for (const bool byCommit : {false, true})
      for (const bool parent : {false, true}) {
        SCOPED_TRACE(testing::Message() << "op " << op << (byCommit ? " commit" : " rollback")
                                        << (parent ? " of the parent" : ""));
        g_endByCommit = byCommit;
        g_endParent = parent;
        g_endings.clear();
        MTTrap* trap = nullptr;
        switch (op) {
          case SET: trap = set()->AddTrap(u"end", &EndThenPassOn<DBLObj_Traps_set>, nullptr, s->sku, s->itQty); break;
          case ADD: trap = add()->AddTrap(u"end", &EndThenPassOn<DBLObj_Traps_add>, nullptr, s->sku); break;
          case DELETE: trap = del()->AddTrap(u"end", &EndThenPassOn<DBLObj_Traps_del>, nullptr, s->sku); break;
          case INDEX:
            trap = dbDBIndex_MetaInfoP->insertOrRemove->AddTrap(
                u"end", &EndThenPassOn<DBIndex_Traps_insertOrRemove>, nullptr, s->whItems);
            break;
        }
        DBTransaction* outer = Begin();
        DBTransaction* t = parent ? Begin(outer) : outer;
        switch (op) {
          case SET: SetQty(t, a, 7); break;
          case ADD: {
            DBLObj* b = t->Add(s->sku);
            SetCode(t, b, u"B");
            SetLink(t, b, s->itWarehouse, w1);
            break;
          }
          case DELETE: EXPECT_TRUE(a->Delete(t)); break;
          case INDEX: SetLink(t, a, s->itWarehouse, w2); break;
        }
        trap->Delete();
        ASSERT_FALSE(g_endings.empty());
        EXPECT_EQ(g_endings, std::vector<bool>(g_endings.size(), false));
        EXPECT_EQ(outer->GetState(), DBTransactionI::READWRITE);
        EXPECT_EQ(ErrorNumbers(outer).front(), LS_ERR_API);
        if (parent) {
          EXPECT_FALSE(t->Commit(0));
        }
        EXPECT_TRUE(outer->Commit(0));
        EXPECT_EQ(outer->GetState(), DBTransactionI::ROLLEDBACK);
        EXPECT_DOUBLE_EQ(Qty(root, a), 1);
        EXPECT_FALSE(a->IsDeleted(root, false));
        EXPECT_EQ(Link(root, a, s->itWarehouse), w1);
        EXPECT_EQ(root->GetIndexCount(w1, s->whItems), items);
      }
}

TEST_F(TrapTest, LinkMovesRunIndexTrapsRemoveThenInsert) {
  dbDBIndex_MetaInfoP->insertOrRemove->AddTrap(u"idx", &LogIndex, nullptr, s->whItems);
  DBLObj* w1 = MakeWarehouse(u"W1");
  DBLObj* w2 = MakeWarehouse(u"W2");
  DBLObj* a = MakeItem(u"A", 0, w1);
  DBTransaction* t = Begin();
  SetLink(t, a, s->itWarehouse, w2);
  EXPECT_EQ(g_index, (std::vector<std::string>{"+W1:A", "-W1:A", "+W2:A"}));
  t->Rollback(true);
}

TEST_F(TrapTest, TrapsAddedOrDeletedAfterTheirTablesWereReadApplyFromTheNextOperation) {
  // These operations read (and keep) the tables of add and index traps.
  DBLObj* w1 = MakeWarehouse(u"W1");
  DBLObj* w2 = MakeWarehouse(u"W2");
  MakeItem(u"A", 0, w1);
  MTTrap* onAdd = add()->AddTrap(u"add", &LogAdd, nullptr, s->sku);
  MTTrap* onIndex = dbDBIndex_MetaInfoP->insertOrRemove->AddTrap(u"idx", &LogIndex, nullptr, s->whItems);
  DBLObj* b = MakeItem(u"B", 0, w1);
  EXPECT_EQ(g_trapLog, (std::vector<std::string>{"add SKUItem"}));
  EXPECT_EQ(g_index, (std::vector<std::string>{"+W1:B"}));
  onAdd->Delete();
  onIndex->Delete();
  DBTransaction* t = Begin();
  ASSERT_NE(t->Add(s->sku), nullptr);
  SetLink(t, b, s->itWarehouse, w2);
  EXPECT_EQ(g_trapLog.size(), 1u);
  EXPECT_EQ(g_index.size(), 1u);
  t->Rollback(true);
}

TEST_F(TrapTest, DatabaseChainsAndTrapDelete) {
  MTTrap* c = dbDBDatabase_MetaInfoP->create->AddTrap(u"CreateDatabaseTrigger", &LogDb);
  dbDBDatabase_MetaInfoP->load->AddTrap(u"LoadDatabaseTrigger", &LogDb);
  c->extraInfoP = s->meta.get();
  db->Create();
  db->Load();
  c->Delete();
  db->Create();
  EXPECT_EQ(g_trapLog, (std::vector<std::string>{"db", "load"}));
  // Left: the core's own traps of its users (registered with the meta model) and the load trap.
  std::vector<std::string> names;
  for (const MTTrap* t : s->meta->GetTraps())
    if (t->GetName().AsUTF8().rfind("SYSUser::", 0) != 0) names.push_back(t->GetName().AsUTF8());
  EXPECT_EQ(names, (std::vector<std::string>{"LoadDatabaseTrigger"}));
}
