// The core under a hostile caller: rollbacks from inside phases, throwing constructors, traps that
// delete traps or move what the core is moving, deletes that would leave links behind, values an
// index cannot order, ids near the end of their range, and siblings on threads. One case per fault.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "LodestoreFixture.h"
#include "TrnState.h"

namespace {

// Drives a transactional object store through a table of named cases, each run as its own test on
// a freshly set-up fixture. A row's function installs traps on the core's set or index messages,
// works through transactions, and then compares states, error numbers, links and index counts,
// often in the root transaction, where only committed work shows. Traps are plain functions
// without captures, so the schema and the objects they act on reach them through the globals here,
// which SetUp resets before each case. Commit returns true when it fails, whereas Set, Delete and
// Rollback return true when they succeed.
TestSchema* g_ss = nullptr;
// Holds the trap that DeleteVictim is to delete; null means there is nothing left to delete.
MTTrap* g_victim = nullptr;
// Null switches Hop off while its trap stays registered.
DBLObj* g_hopTo = nullptr;
int g_victimRuns = 0;

// Passes the message on first, so the rest of the chain has run by the time the transaction is
// rolled back under the phase that is delivering it.
void RollBackHere(DBLObj_Traps_set* msg) {
  msg->PassOn();
  msg->trnP->Rollback(true);
}
// Calls Commit on the transaction whose commit is delivering this message. The expectation is that
// this inner call reports failure.
void CommitHere(DBLObj_Traps_set* msg) {
  msg->PassOn();
  EXPECT_TRUE(msg->trnP->Commit(0));
}
void Victim(DBLObj_Traps_set* msg) {
  ++g_victimRuns;
  msg->PassOn();
}
// Deletes before passing on, so the chain changes while the message is still at this trap.
// Clearing the pointer keeps a later delivery from deleting the same trap twice.
void DeleteVictim(DBLObj_Traps_set* msg) {
  if (g_victim) g_victim->Delete();
  g_victim = nullptr;
  msg->PassOn();
}
// Sends an item leaving any warehouse but g_hopTo to g_hopTo, from inside the move.
void Hop(DBIndex_Traps_insertOrRemove* msg) {
  // Acts on the removal half of a move only. The owner test stops a removal from g_hopTo itself
  // from starting another hop. An OBJECTP value carries the address of a pointer variable, hence
  // &g_hopTo.
  if (!msg->insert && g_hopTo && msg->ownerP != g_hopTo)
    msg->objP->Set(msg->trnP, g_ss->itWarehouse, DBValue(DBValue::OBJECTP, 0, &g_hopTo));
  // The interrupted removal goes on only after the nested set has finished, so the outer set is
  // the last to write the link.
  msg->PassOn();
}
// Refuses to clear the warehouse link of an item named "keep".
void KeepWarehouse(DBLObj_Traps_set* msg) {
  // valueP points to a variable holding the object pointer, so it is dereferenced once more; a
  // null there means the link is being cleared.
  const bool clearing = !*static_cast<DBLObj* const*>(msg->newValueP->valueP);
  // Returning without PassOn keeps the message from reaching the core's set, which leaves the old
  // link in place. Setting a link to an object, and clearing it on items with other names, go
  // through.
  if (clearing && *static_cast<const RKString*>(msg->objP->GetFast(msg->trnP, g_ss->itName)) == RKString(u"keep")) return;
  msg->PassOn();
}
// Changes nothing, but its registration gives the fire-triggers phase a message to deliver; a
// FireTriggers call with nothing to deliver would not count as a pass.
void Quiet(DBLObj_Traps_set* msg) { msg->PassOn(); }

// The DBLObj part is already built when this constructor throws, and the language destroys that
// part again while the exception leaves.
struct Fragile : DBLObj {
  Fragile() { throw std::runtime_error("cannot build"); }
};
// Builds in storage supplied by the caller. When the constructor throws, the exception passes
// through here and the storage remains the caller's to deal with.
void FragileCtor(DBLObj* p) { new (p) Fragile(); }

// Declared ahead because the fixture names Case as its parameter type, while Case in turn holds a
// function taking the fixture.
struct Case;

// Members are public: the cases of the table below use them.
class SoundnessCases : public LodestoreTest, public ::testing::WithParamInterface<Case> {
 public:
  using LodestoreTest::Begin;
  using LodestoreTest::Code;
  using LodestoreTest::db;
  using LodestoreTest::ErrorNumbers;
  using LodestoreTest::Link;
  using LodestoreTest::MakeItem;
  using LodestoreTest::MakeWarehouse;
  using LodestoreTest::Qty;
  using LodestoreTest::s;
  using LodestoreTest::SetCode;
  using LodestoreTest::SetLink;
  using LodestoreTest::SetQty;

 protected:
  // The base class runs first because it provides s, which the rest reads. The globals are reset
  // here since a case may leave them set.
  void SetUp() override {
    LodestoreTest::SetUp();
    g_ss = s.get();
    g_victim = nullptr;
    g_hopTo = nullptr;
    g_victimRuns = 0;
    // A one-to-one relation with links at both ends, without inverse index.
    MTMeta* m = s->meta.get();
    MTClass* root = static_cast<MTClass*>(db_MetaInfoP->DBLObj);
    order = new MTClassForeign(m, 80, u"Order", 0, root, 65800, 8, sizeof(DBLObj), nullptr);
    supply = new MTClassForeign(m, 81, u"Supply", 0, root, 65810, 8, sizeof(DBLObj), nullptr);
    oSupply = new MTMemberLink(order, u"supplyP", 4, MTMemberI::IS_LINK);
    sOrder = new MTMemberLink(supply, u"orderP", 4, MTMemberI::IS_LINK);
    // IS_MAX1 on both roles makes the relation one-to-one, and IS_MIN0 lets either side stand
    // alone, which a supply must do once its order is deleted.
    auto* a = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAX1);
    new MTLink(a, order, oSupply, nullptr);
    auto* b = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAX1);
    new MTLink(b, supply, sOrder, nullptr);
    new MTRelation(m, u"Order_Supply", a, b);
    // Gives the class FragileCtor as the function that builds its objects, so adding one runs into
    // the exception.
    fragile = new MTClassForeign(m, 82, u"Fragile", 0, root, 65820, 4, sizeof(Fragile), &FragileCtor);
  }
  // g_ss only borrows the schema that s owns, so it is dropped before the base class tears down.
  void TearDown() override {
    g_ss = nullptr;
    LodestoreTest::TearDown();
  }

 public:
  // A null owner selects an index that belongs to no object, such as itPrimary; whItems needs the
  // warehouse whose set is counted.
  int Entries(DBTransaction* t, const DBLObj* owner, MTIndex* index) { return DBIndex::Count(t, owner, index); }
  // Passes if the number occurs anywhere in the list, whatever other errors are there. Cases that
  // need the exact list compare ErrorNumbers directly.
  bool HasError(DBTransaction* t, std::int32_t number) {
    for (std::int32_t n : ErrorNumbers(t))
      if (n == number) return true;
    return false;
  }
  // Set anew by each SetUp, since they belong to that test's schema.
  MTClassForeign *order, *supply, *fragile;
  MTMember *oSupply, *sOrder;
};

// run is a plain function pointer, so a row's lambda cannot capture and reaches everything through
// f. The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Case {
  const char* name;
  void (*run)(SoundnessCases& f);
};
// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"RollbackFromValidateEndsTheCommit",
     [](SoundnessCases& f) {
       DBLObj* a = f.MakeItem(u"A", 1);
       // Installed after the item is made, because the commit that creates the item with its
       // quantity could otherwise be rolled back by the same trap.
       dbDBLObj_MetaInfoP->set->AddTrap(u"rb", &RollBackHere, dbDBTransaction_MetaInfoP->validate, f.s->sku, f.s->itQty);
       DBTransaction* t = f.Begin();
       f.SetQty(t, a, 5);
       EXPECT_TRUE(t->Commit(0));  // failed: rolled back inside the commit
       EXPECT_EQ(t->GetState(), DBTransactionI::ROLLEDBACK);
       EXPECT_EQ(f.Qty(f.db->GetRootP(), a), 1);
     }},
    {"RollbackFromAChildsCommitPhaseEndsOnlyTheChild",
     [](SoundnessCases& f) {
       DBLObj* a = f.MakeItem(u"A", 1);
       dbDBLObj_MetaInfoP->set->AddTrap(u"rb", &RollBackHere, dbDBTransaction_MetaInfoP->commit, f.s->sku, f.s->itQty);
       DBTransaction* t = f.Begin();
       // The parent's own change, made before the child begins, must outlive the child's rollback.
       f.SetCode(t, a, u"B");
       DBTransaction* c = f.Begin(t);
       f.SetQty(c, a, 5);
       EXPECT_TRUE(c->Commit(0));
       EXPECT_EQ(c->GetState(), DBTransactionI::ROLLEDBACK);
       EXPECT_EQ(f.Qty(t, a), 1);
       EXPECT_EQ(t->GetState(), DBTransactionI::READWRITE);
       // Succeeds although the trap is still installed: it listens to the quantity, and the only
       // change t has left is the code.
       EXPECT_FALSE(t->Commit(0));
       EXPECT_EQ(f.Code(f.db->GetRootP(), a), RKString(u"B"));
     }},
    {"CommitFromInsideItsOwnCommitIsRefused",
     [](SoundnessCases& f) {
       DBLObj* a = f.MakeItem(u"A", 1);
       dbDBLObj_MetaInfoP->set->AddTrap(u"again", &CommitHere, dbDBTransaction_MetaInfoP->validate, f.s->sku, f.s->itQty);
       DBTransaction* t = f.Begin();
       f.SetQty(t, a, 5);
       // The refused inner commit leaves an LS_ERR_API entry on t, and that error makes the outer
       // commit fail and roll back.
       EXPECT_TRUE(t->Commit(0));
       EXPECT_TRUE(f.HasError(t, LS_ERR_API));
       EXPECT_EQ(t->GetState(), DBTransactionI::ROLLEDBACK);
       EXPECT_EQ(f.Qty(f.db->GetRootP(), a), 1);
     }},
    {"ThrowingConstructorLeavesNoObject",
     [](SoundnessCases& f) {
       DBTransaction* t = f.Begin();
       EXPECT_EQ(t->Add(f.fragile), nullptr);
       EXPECT_TRUE(f.HasError(t, LS_ERR_EXCEPTION));
       // Asks the class's set of objects as well, so a half-built object that was counted there
       // would show even though Add returned null.
       DBIterator it(t, f.fragile, nullptr);
       EXPECT_EQ(it.GetSize(), 0);
       t->Rollback(true);
       f.db.reset();  // closing destroys only whole objects
     }},
    {"TrapDeletingAnOlderTrapOfItsChainPassesOverIt",
     [](SoundnessCases& f) {
       g_victim = dbDBLObj_MetaInfoP->set->AddTrap(u"victim", &Victim, nullptr, f.s->sku, f.s->itQty);
       // The newer trap gets the message first, so the victim is still waiting further down the
       // chain when it is deleted. That is why its run count must stay 0.
       dbDBLObj_MetaInfoP->set->AddTrap(u"killer", &DeleteVictim, nullptr, f.s->sku, f.s->itQty);
       DBLObj* a = f.MakeItem(u"A", 0);
       DBTransaction* t = f.Begin();
       f.SetQty(t, a, 3);
       EXPECT_EQ(f.Qty(t, a), 3);  // the chain reached the core's set
       EXPECT_EQ(g_victimRuns, 0);
       EXPECT_FALSE(t->Commit(0));
     }},
    {"RollbackRemovesAnAddedObjectMovedByAChildAndAgain",
     [](SoundnessCases& f) {
       DBLObj* w1 = f.MakeWarehouse(u"W1");
       DBLObj* w2 = f.MakeWarehouse(u"W2");
       DBLObj* w3 = f.MakeWarehouse(u"W3");
       DBTransaction* t = f.Begin();
       DBLObj* a = t->Add(f.s->sku);
       f.SetCode(t, a, u"A");
       f.SetLink(t, a, f.s->itWarehouse, w1);
       DBTransaction* c = f.Begin(t);
       f.SetLink(c, a, f.s->itWarehouse, w2);
       EXPECT_FALSE(c->Commit(0));
       // The item has now moved from w1 to w2 in the child and on to w3 in the parent. The
       // rollback must undo the parent's steps and those taken over from the committed child,
       // leaving no entry at any of the three.
       f.SetLink(t, a, f.s->itWarehouse, w3);
       EXPECT_TRUE(t->Rollback(true));
       DBTransaction* r = f.db->GetRootP();
       for (DBLObj* w : {w1, w2, w3}) {
         EXPECT_EQ(f.Entries(r, w, f.s->whItems), 0);
         // Walks the set as well as counting it, so an entry and a count that disagree are
         // noticed.
         DBIterator it(r, w, f.s->whItems, nullptr);
         EXPECT_EQ(it.GetSize(), 0);
       }
       EXPECT_EQ(f.Entries(r, nullptr, f.s->itPrimary), 0);
     }},
    {"ParentRollbackRollsBackItsOpenChildren",
     [](SoundnessCases& f) {
       DBLObj* a = f.MakeItem(u"A", 1);
       DBTransaction* t = f.Begin();
       DBTransaction* c = f.Begin(t);
       DBTransaction* g = f.Begin(c);
       // The change sits two levels down; t itself has written nothing.
       f.SetQty(g, a, 7);
       EXPECT_TRUE(t->Rollback(true));
       EXPECT_EQ(c->GetState(), DBTransactionI::ROLLEDBACK);
       EXPECT_EQ(g->GetState(), DBTransactionI::ROLLEDBACK);
       // Committing a transaction that has already been rolled back reports failure.
       EXPECT_TRUE(g->Commit(0));
       EXPECT_TRUE(c->Commit(0));
       EXPECT_EQ(f.Qty(f.db->GetRootP(), a), 1);
     }},
    {"ChildCannotCommitIntoACommittedParent",
     [](SoundnessCases& f) {
       DBLObj* a = f.MakeItem(u"A", 1);
       DBTransaction* t = f.Begin();
       DBTransaction* c = f.Begin(t);
       // A child left open before the commit does not fail it; it is rolled back with its parent's
       // end. What is written to c afterwards must not reach the root.
       EXPECT_FALSE(t->Commit(0));
       f.SetQty(c, a, 7);
       EXPECT_TRUE(c->Commit(0));
       EXPECT_EQ(c->GetState(), DBTransactionI::ROLLEDBACK);
       EXPECT_EQ(f.Qty(f.db->GetRootP(), a), 1);
     }},
    {"SetFromAnIndexTrapDuringAMoveLeavesOneEntry",
     [](SoundnessCases& f) {
       DBLObj* w1 = f.MakeWarehouse(u"W1");
       DBLObj* w2 = f.MakeWarehouse(u"W2");
       DBLObj* w3 = f.MakeWarehouse(u"W3");
       DBLObj* a = f.MakeItem(u"A", 0, w1);
       g_hopTo = w3;
       dbDBIndex_MetaInfoP->insertOrRemove->AddTrap(u"hop", &Hop, nullptr, f.s->whItems);
       // The first round rolls back, which returns the item to w1, so the committing round starts
       // from the same place.
       for (bool commit : {false, true}) {
         DBTransaction* t = f.Begin();
         // Removing the item from w1 makes Hop send it to w3 in the middle of this set. When the
         // set returns, the counts for w1, w2 and w3 must be 0, 1 and 0.
         f.SetLink(t, a, f.s->itWarehouse, w2);
         // The set that started first ends last: the object is where its link says, once.
         EXPECT_EQ(f.Link(t, a, f.s->itWarehouse), w2);
         EXPECT_EQ(f.Entries(t, w1, f.s->whItems), 0);
         EXPECT_EQ(f.Entries(t, w2, f.s->whItems), 1);
         EXPECT_EQ(f.Entries(t, w3, f.s->whItems), 0);
         if (commit) {
           EXPECT_FALSE(t->Commit(0));
           break;
         }
         EXPECT_TRUE(t->Rollback(true));
         EXPECT_EQ(f.Link(f.db->GetRootP(), a, f.s->itWarehouse), w1);
         EXPECT_EQ(f.Entries(f.db->GetRootP(), w1, f.s->whItems), 1);
         EXPECT_EQ(f.Entries(f.db->GetRootP(), w2, f.s->whItems) + f.Entries(f.db->GetRootP(), w3, f.s->whItems), 0);
       }
       g_hopTo = nullptr;
       EXPECT_EQ(f.Entries(f.db->GetRootP(), w2, f.s->whItems), 1);
       EXPECT_EQ(f.Entries(f.db->GetRootP(), w3, f.s->whItems), 0);
     }},
    {"DeleteClearsTheOneToOnePartnersLink",
     [](SoundnessCases& f) {
       DBTransaction* t = f.Begin();
       DBLObj* o = t->Add(f.order);
       DBLObj* p = t->Add(f.supply);
       // Only the order's side is set; the relation fills in the supply's link, which the next
       // check reads.
       f.SetLink(t, o, f.oSupply, p);
       EXPECT_EQ(f.Link(t, p, f.sOrder), o);
       EXPECT_FALSE(t->Commit(0));
       t = f.Begin();
       EXPECT_TRUE(o->Delete(t));
       EXPECT_FALSE(t->Commit(0));
       EXPECT_EQ(f.Link(f.db->GetRootP(), p, f.sOrder), nullptr);
     }},
    {"DeleteClearsStoredPointersWithoutInverse",
     [](SoundnessCases& f) {
       DBLObj* a = f.MakeItem(u"A");
       DBLObj* b = f.MakeItem(u"B");
       DBTransaction* t = f.Begin();
       f.SetLink(t, b, f.s->itPartner, a);
       EXPECT_FALSE(t->Commit(0));
       t = f.Begin();
       EXPECT_TRUE(a->Delete(t));
       // The pointer is cleared within the deleting transaction at once, not first at its commit.
       EXPECT_EQ(f.Link(t, b, f.s->itPartner), nullptr);
       EXPECT_FALSE(t->Commit(0));
       EXPECT_EQ(f.Link(f.db->GetRootP(), b, f.s->itPartner), nullptr);
     }},
    {"DeleteClearsEveryPointerNamingIt",
     [](SoundnessCases& f) {
       // Several objects naming one target, and one object naming it by two links: moving one link
       // away keeps the other, a rollback forgets what it undid, and a delete clears exactly what
       // still names the deleted object.
       MTClass* root = static_cast<MTClass*>(db_MetaInfoP->DBLObj);
       // A twin can name the same target through two members, which an item with its single
       // partner link cannot.
       auto* twin = new MTClassForeign(f.s->meta.get(), 83, u"Twin", 0, root, 65830, 16, sizeof(DBLObj), nullptr);
       MTMember* left = new MTMemberLObjP(twin, u"leftP", nullptr, nullptr, 0, f.s->sku, 48);
       MTMember* right = new MTMemberLObjP(twin, u"rightP", nullptr, nullptr, 8, f.s->sku, 48);
       DBLObj* a = f.MakeItem(u"A");
       DBLObj* b = f.MakeItem(u"B");
       DBTransaction* t = f.Begin();
       std::vector<DBLObj*> items;
       for (int i = 0; i < 6; ++i) {
         items.push_back(t->Add(f.s->sku));
         f.SetCode(t, items.back(), RKString::Format("I%d", i));
         f.SetLink(t, items.back(), f.s->itPartner, a);
       }
       f.SetLink(t, items[1], f.s->itPartner, b);
       DBLObj* tw = t->Add(twin);
       f.SetLink(t, tw, left, a);
       f.SetLink(t, tw, right, a);
       f.SetLink(t, tw, left, b);
       // At this commit a is named by items 0, 2, 3, 4 and 5 and by the twin's right link, while b
       // is named by item 1 and the twin's left link.
       EXPECT_FALSE(t->Commit(0));
       t = f.Begin();
       f.SetLink(t, items[2], f.s->itPartner, b);
       f.SetLink(t, tw, right, b);
       // Item 2 and the right link name a again after this. Deleting a must therefore clear both,
       // even though they named b for a while.
       EXPECT_TRUE(t->Rollback(true));
       t = f.Begin();
       EXPECT_TRUE(a->Delete(t));
       EXPECT_FALSE(t->Commit(0));
       DBTransaction* r = f.db->GetRootP();
       for (int i = 0; i < 6; ++i) EXPECT_EQ(f.Link(r, items[i], f.s->itPartner), i == 1 ? b : nullptr) << i;
       EXPECT_EQ(f.Link(r, tw, left), b);
       EXPECT_EQ(f.Link(r, tw, right), nullptr);
       t = f.Begin();
       EXPECT_TRUE(b->Delete(t));
       EXPECT_FALSE(t->Commit(0));
       EXPECT_EQ(f.Link(r, items[1], f.s->itPartner), nullptr);
       EXPECT_EQ(f.Link(r, tw, left), nullptr);
     }},
    {"LinkToAnObjectOfAnotherDatabaseIsRefused",
     [](SoundnessCases& f) {
       // Shares the meta model with the fixture's database, so the classes and members fit and
       // only the database of the target is wrong.
       DBDatabase other(f.s->meta.get(), u"other");
       DBTransaction* o = DBTransaction::Begin(&other, nullptr, u"other", nullptr, 0, nullptr);
       DBLObj* foreignItem = o->Add(f.s->sku);
       DBLObj* foreignWarehouse = o->Add(f.s->warehouse);
       ASSERT_TRUE(foreignItem && foreignWarehouse);
       f.SetCode(o, foreignItem, u"F");
       f.SetCode(o, foreignWarehouse, u"F");
       EXPECT_FALSE(o->Commit(0));
       DBLObj* a = f.MakeItem(u"A");
       DBTransaction* t = f.Begin();
       // Tries one link without an inverse index and one with, since the warehouse link also feeds
       // whItems.
       for (auto [m, foreign] : {std::pair(f.s->itPartner, foreignItem), std::pair(f.s->itWarehouse, foreignWarehouse)}) {
         EXPECT_FALSE(a->Set(t, m, DBValue(DBValue::OBJECTP, 0, &foreign)));
         EXPECT_EQ(f.Link(t, a, m), nullptr);
       }
       // Each refused set adds exactly one error, so two are expected.
       EXPECT_EQ(f.ErrorNumbers(t), (std::vector<std::int32_t>{LS_ERR_BAD_VALUE, LS_ERR_BAD_VALUE}));
       t->Rollback(true);
     }},
    {"RefusedClearingFailsTheCommit",
     [](SoundnessCases& f) {
       DBLObj* w = f.MakeWarehouse(u"W");
       DBLObj* a = f.MakeItem(u"A", 0, w);
       DBTransaction* t = f.Begin();
       RKString keep(u"keep");
       a->Set(t, f.s->itName, DBValue(DBValue::STRINGI, 0, &keep));
       EXPECT_FALSE(t->Commit(0));
       // The name "keep" is already committed here, so the trap finds it when the warehouse's
       // delete tries to clear the link.
       dbDBLObj_MetaInfoP->set->AddTrap(u"keep", &KeepWarehouse, nullptr, f.s->sku, f.s->itWarehouse);
       t = f.Begin();
       // The delete itself succeeds despite the refused clearing. The link still naming w is
       // caught at the commit, which fails and brings w back.
       EXPECT_TRUE(w->Delete(t));
       EXPECT_TRUE(t->Commit(0));
       EXPECT_TRUE(f.HasError(t, LS_ERR_DELETED_LINK));
       EXPECT_EQ(t->GetState(), DBTransactionI::ROLLEDBACK);
       EXPECT_NE(f.db->GetRootP()->GetPFromID(w->GetObjectID(), true), nullptr);
       EXPECT_EQ(f.Link(f.db->GetRootP(), a, f.s->itWarehouse), w);
     }},
    {"LinkToAnObjectDeletedInTheTransactionIsRefused",
     [](SoundnessCases& f) {
       DBLObj* w = f.MakeWarehouse(u"W");
       DBLObj* a = f.MakeItem(u"A");
       DBTransaction* t = f.Begin();
       EXPECT_TRUE(w->Delete(t));
       // Refused at the set itself, unlike a link that was there before the delete and is checked
       // at commit.
       EXPECT_FALSE(a->Set(t, f.s->itWarehouse, DBValue(DBValue::OBJECTP, 0, &w)));
       EXPECT_FALSE(a->Set(t, f.s->itPartner, DBValue(DBValue::OBJECTP, 0, &w)));
       EXPECT_EQ(f.Link(t, a, f.s->itWarehouse), nullptr);
       EXPECT_TRUE(f.HasError(t, LS_ERR_DELETED_LINK));
       t->Rollback(true);
     }},
    {"PassLimitCountsEachFireTriggersCall",
     [](SoundnessCases& f) {
       dbDBLObj_MetaInfoP->set->AddTrap(u"quiet", &Quiet, dbDBTransaction_MetaInfoP->fireTriggers, f.s->sku, f.s->itCount);
       DBLObj* a = f.MakeItem(u"A");
       DBTransaction* t = f.Begin();
       // Makes 1500 separate calls with one changed count each, more than the limit of 1000. They
       // commit because one finished call does not add to the next; only passes running inside one
       // another or without end reach the limit.
       for (std::int32_t n = 1; n <= 1500; ++n) {
         a->Set(t, f.s->itCount, DBValue(DBValue::INT, 0, &n));
         t->FireTriggers();
       }
       EXPECT_FALSE(f.HasError(t, LS_ERR_PASS_LIMIT));
       EXPECT_FALSE(t->Commit(0));
     }},
    {"NumbersAnIndexCannotOrderAreRefused",
     [](SoundnessCases& f) {
       DBLObj* a = f.MakeItem(u"A", 2);
       struct Row {
         double value;
         bool stored;
       };
       const double inf = std::numeric_limits<double>::infinity();
       // The two accepted values lie at the edges of the finite range: one close to the largest
       // double, the other the smallest positive one.
       for (const Row& row : {Row{std::numeric_limits<double>::quiet_NaN(), false}, Row{inf, false}, Row{-inf, false},
                              Row{1.7e308, true}, Row{std::numeric_limits<double>::denorm_min(), true}}) {
         // A transaction per row keeps the error of one value from being found while checking the
         // next.
         DBTransaction* t = f.Begin();
         RKDouble v(row.value);
         EXPECT_EQ(a->Set(t, f.s->itQty, DBValue(DBValue::DBDOUBLE, 0, &v)), row.stored) << row.value;
         EXPECT_EQ(f.HasError(t, LS_ERR_NOT_FINITE), !row.stored) << row.value;
         if (!row.stored) {
           EXPECT_EQ(f.Qty(t, a), 2);
         }
         t->Rollback(true);
       }
     }},
    {"OldViewKeepsTheIndexOrderBeforeRenamesAndDeletes",
     [](SoundnessCases& f) {
       DBLObj* a = f.MakeItem(u"A");
       DBLObj* b = f.MakeItem(u"B");
       DBLObj* c = f.MakeItem(u"C");
       DBLObj* d = f.MakeItem(u"D");
       DBTransaction* t = f.Begin();
       f.SetCode(t, a, u"Z");
       f.SetCode(t, d, u"0");
       // In t the order is now d ("0"), c ("C"), a ("Z"). The old view must still give a, b, c, d
       // under their former codes.
       EXPECT_TRUE(b->Delete(t));
       DBTransaction* old = t->GetTrnOldP();
       DBVector v;
       DBIndex::GetEntries(old, nullptr, f.s->itPrimary, v);
       EXPECT_EQ(v, (DBVector{a, b, c, d}));
       const struct {
         const char16_t* key;
         // The lower-case "b" must find B, as keys compare without regard to case. "Z" and "0"
         // exist only in t, so the old view finds nothing for them.
         DBLObj* found;
       } rows[] = {{u"A", a}, {u"b", b}, {u"C", c}, {u"D", d}, {u"Z", nullptr}, {u"0", nullptr}};
       for (const auto& row : rows) {
         RKString key(row.key);
         EXPECT_EQ(DBIndex::Find(old, nullptr, f.s->itPrimary, &key), row.found);
         DBIterator it(old, nullptr, f.s->itPrimary, nullptr);
         // Goto positions an iterator in the old view, a second way to the entry that must agree
         // with Find.
         EXPECT_EQ(it.Goto(&key), row.found);
       }
       t->Rollback(true);
     }},
    {"IdNearTheEndCostsOneChunkOfTheIdTable",
     [](SoundnessCases& f) {
       // Sets the id that the next Add hands out, which avoids creating billions of objects to get
       // there.
       f.db->SetNextID(0xfffffff0u);
       DBTransaction* t = f.Begin();
       DBLObj* a = t->Add(f.s->sku);
       ASSERT_NE(a, nullptr);
       EXPECT_EQ(a->GetObjectID(), 0xfffffff0u);
       f.SetCode(t, a, u"HIGH");
       EXPECT_FALSE(t->Commit(0));
       EXPECT_EQ(f.db->GetRootP()->GetPFromID(0xfffffff0u), a);
       // An id far below the used one, with no object behind it, must give null.
       EXPECT_EQ(f.db->GetRootP()->GetPFromID(0x7ffffff0u), nullptr);
       std::size_t chunks = 0;
       // Adds 1 for each chunk that exists. A table filled up to this id would have far more than
       // the two allowed.
       for (const auto& c : f.db->GetStateP()->refChunks) chunks += c != nullptr;
       EXPECT_LE(chunks, 2u);
     }},
    {"SiblingsOnThreadsReadWhatOthersRename",
     [](SoundnessCases& f) {
       std::vector<DBLObj*> items;
       for (int i = 0; i < 8; ++i) items.push_back(f.MakeItem(RKString::Format("SHARED-ITEM-%02d", i)));
       DBDatabase* db = f.db.get();
       TestSchema* s = f.s.get();
       std::thread writer([&] {
         for (int round = 0; round < 200; ++round) {
           DBTransaction* t = DBTransaction::Begin(db, nullptr, u"writer", nullptr, 0, nullptr);
           for (DBLObj* o : items) {
             // The round and the object's address keep the codes distinct, as duplicate keys would
             // fail the writer's commits.
             RKString code = RKString::Format("RENAMED-ITEM-%03d-%p", round, static_cast<void*>(o));
             o->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &code));
           }
           DBLObj* extra = t->Add(s->sku);
           RKString code = RKString::Format("EXTRA-%d", round);
           extra->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &code));
           // Odd rounds roll back, so of 200 rounds the 100 even ones commit.
           if (round % 2) t->Rollback(true);
           else t->Commit(0);
         }
       });
       std::thread reader([&] {
         for (int round = 0; round < 200; ++round) {
           DBTransaction* t = DBTransaction::Begin(db, nullptr, u"reader", nullptr, 0, nullptr);
           for (DBLObj* o : items) {
             RKString code;
             DBValue v(DBValue::STRINGI, 0, &code);
             EXPECT_TRUE(o->Get(t, s->itCode, v));
             // Which code the reader sees depends on timing, so only a present, non-empty text is
             // required.
             EXPECT_FALSE(code.empty());
             EXPECT_FALSE(o->IsDeleted(t, true));
           }
           DBLObj* mine = t->Add(s->sku);
           RKString code = RKString::Format("MINE-%d", round);
           mine->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &code));
           t->Rollback(true);
         }
       });
       writer.join();
       reader.join();
       // Eight shared items plus one extra from each of the writer's 100 commits; the reader rolls
       // back every round and adds none.
       EXPECT_EQ(DBIndex::Count(db->GetRootP(), nullptr, s->itPrimary), 8 + 100);
     }},
    {"ClassIteratorsOnThreadsSeeOneStateWhileAnotherAddsAndDeletes",
     [](SoundnessCases& f) {
       for (int i = 0; i < 50; ++i) f.MakeItem(RKString::Format("BASE-%02d", i));
       DBDatabase* db = f.db.get();
       TestSchema* s = f.s.get();
       std::thread writer([&] {
         std::vector<DBLObj*> mine;
         for (int round = 0; round < 200; ++round) {
           DBTransaction* t = DBTransaction::Begin(db, nullptr, u"writer", nullptr, 0, nullptr);
           // Enough objects that new slabs open while the reader walks.
           for (int k = 0; k < 30; ++k) {
             // One object in 30 is a warehouse, so a walk over the item class has to leave out
             // objects that a walk over the root class includes.
             DBLObj* o = t->Add(k == 2 ? s->warehouse : s->sku);
             RKString code = RKString::Format("W-%d-%d", round, k);
             o->Set(t, k == 2 ? s->whCode : s->itCode, DBValue(DBValue::STRINGI, 0, &code));
             mine.push_back(o);
           }
           if (round % 3 == 0 && mine.size() > 3) mine[mine.size() / 2]->Delete(t);
           if (round % 2) t->Rollback(true);
           else t->Commit(0);
         }
       });
       std::thread reader([&] {
         for (int round = 0; round < 200; ++round) {
           DBTransaction* t = DBTransaction::Begin(db, nullptr, u"reader", nullptr, 0, nullptr);
           // Odd rounds walk the item class, even rounds the root class of all objects.
           MTClass* cls = round % 2 ? s->item : static_cast<MTClass*>(db_MetaInfoP->DBLObj);
           DBLObj* cur = nullptr;
           DBIterator it(t, cls, &cur);
           std::vector<DBLObj*> forward, backward;
           while (it.FetchNext()) forward.push_back(cur);
           while (it.PreviousFetch()) backward.push_back(cur);
           std::reverse(backward.begin(), backward.end());
           // Size, forward walk and backward walk are taken at different moments while the writer
           // commits, yet must describe the same set.
           EXPECT_EQ(static_cast<int>(forward.size()), it.GetSize());
           EXPECT_EQ(forward, backward);
           EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end(), [](const DBLObj* a, const DBLObj* b) {
             return a->GetObjectID() < b->GetObjectID();
           }));
           if (!forward.empty()) {
             int pos = -1;
             // Picks a different place from round to round: with 50 objects, round 57 looks for
             // the one at 7. Find must report that same place, counted from 0.
             const std::size_t i = static_cast<std::size_t>(round) % forward.size();
             EXPECT_TRUE(it.Find(pos, forward[i]));
             EXPECT_EQ(pos, static_cast<int>(i));
           }
           t->Rollback(true);
         }
       });
       writer.join();
       reader.join();
       DBLObj* cur = nullptr;
       DBIterator items(db->GetRootP(), f.s->item, &cur);
       // Compares two independent sources rather than a fixed number: the class's own set of
       // objects and the primary index must agree on how many items remain.
       EXPECT_EQ(items.GetSize(), DBIndex::Count(db->GetRootP(), nullptr, f.s->itPrimary));
     }},
};

// One body serves all rows; the fixture passes itself so that the row's function can use its
// public members.
TEST_P(SoundnessCases, Holds) { GetParam().run(*this); }

// Names each test after its row, as in
// Faults/SoundnessCases.Holds/ThrowingConstructorLeavesNoObject, instead of by its position, so
// adding a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Faults, SoundnessCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
