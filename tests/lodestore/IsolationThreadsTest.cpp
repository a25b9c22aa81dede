// Isolation between transaction trees (a top-level transaction and its children): two trees on two
// threads, driven step by step so that the order of their operations is fixed. A write to an object
// another open tree holds is refused at once with an error naming the holder; keys an open tree
// deleted or re-keyed stay held for the other trees' commits; a rollback never undoes another tree's
// committed work. (ThreadSanitizer runs the tests whose names hold "Threads".)
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <thread>

#include "LodestoreFixture.h"

namespace {

// A thread that runs the steps it is given, one at a time: Run returns once the step has ended, so
// that steps given to several such threads run in the order they are given.
class StepThread {
 public:
  StepThread() : itsThread([this] { Loop(); }) {}
  ~StepThread() {
    {
      std::lock_guard<std::mutex> lock(itsMutex);
      itsStop = true;
    }
    itsWake.notify_all();
    itsThread.join();
  }
  void Run(std::function<void()> step) {
    std::unique_lock<std::mutex> lock(itsMutex);
    itsStep = std::move(step);
    itsDone = false;
    itsWake.notify_all();
    // The bound only ends a hang: a step never waits for another thread.
    ASSERT_TRUE(itsWake.wait_for(lock, std::chrono::seconds(60), [this] { return itsDone; })) << "a step hangs";
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(itsMutex);
    for (;;) {
      itsWake.wait(lock, [this] { return itsStop || itsStep; });
      if (itsStop) return;
      std::function<void()> step = std::move(itsStep);
      itsStep = nullptr;
      lock.unlock();
      step();
      lock.lock();
      itsDone = true;
      itsWake.notify_all();
    }
  }
  std::mutex itsMutex;
  std::condition_variable itsWake;
  std::function<void()> itsStep;
  bool itsDone = false;
  bool itsStop = false;
  std::thread itsThread;
};

struct RandomMix;
struct Reference;

class IsolationThreadsTest : public LodestoreTest {
 public:
  // For the cases' steps.
  using LodestoreTest::Code;
  using LodestoreTest::ErrorNumbers;
  using LodestoreTest::Link;
  using LodestoreTest::Qty;
  using LodestoreTest::s;
  using LodestoreTest::SetCode;
  using LodestoreTest::SetLink;
  using LodestoreTest::SetQty;
  void SetUp() override {
    LodestoreTest::SetUp();
    w1 = MakeWarehouse(u"W1");
    w2 = MakeWarehouse(u"W2");
    x = MakeItem(u"X", 0, w1);
  }
  // Whether the write is taken.
  bool TrySetQty(DBTransaction* t, DBLObj* o, double q) {
    RKDouble v(q);
    return o->Set(t, s->itQty, DBValue(DBValue::DBDOUBLE, 0, &v));
  }
  std::vector<DBLObj*> ItemsOf(DBTransaction* t, DBLObj* w) {
    DBVector v;
    DBIndex::GetEntries(t, w, s->whItems, v);
    return std::vector<DBLObj*>(v.begin(), v.end());
  }
  std::vector<DBLObj*> ItemsWithCode(DBTransaction* t, const RKString& code) {
    DBVector all;
    DBIndex::GetEntries(t, nullptr, s->itPrimary, all);
    std::vector<DBLObj*> out;
    for (DBLObj* o : all)
      if (Code(t, o).Compare(code, RKString::COLL_IGNORE_CASE) == 0) out.push_back(o);
    return out;
  }
  // The items of the class's objects, walked by an iterator.
  std::set<DBLObj*> ClassItems(DBTransaction* t) {
    std::set<DBLObj*> out;
    DBLObj* cur = nullptr;
    DBIterator it(t, s->sku, &cur);
    while (it.FetchNext()) out.insert(cur);
    return out;
  }
  DBLObj* ByCode(DBTransaction* t, const RKString& code) { return DBIndex::Find(t, nullptr, s->itPrimary, &code); }
  // What `t` reads of the sets, lookups and extents when they hold `items` (of codes X, Y, ...).
  void ExpectSets(DBTransaction* t, const std::map<DBLObj*, DBLObj*>& items) {
    std::map<DBLObj*, std::set<DBLObj*>> byWarehouse;
    for (const auto& [o, w] : items) byWarehouse[w].insert(o);
    for (DBLObj* w : {w1, w2}) {
      const std::vector<DBLObj*> in = ItemsOf(t, w);
      EXPECT_EQ(std::set<DBLObj*>(in.begin(), in.end()), byWarehouse[w]);
      EXPECT_EQ(in.size(), byWarehouse[w].size());
      EXPECT_EQ(static_cast<std::size_t>(DBIndex::Count(t, w, s->whItems)), byWarehouse[w].size());
      std::set<DBLObj*> walked;
      DBLObj* cur = nullptr;
      DBIterator it(t, w, s->whItems, &cur);
      while (it.FetchNext()) walked.insert(cur);
      EXPECT_EQ(walked, byWarehouse[w]);
    }
    std::set<DBLObj*> all;
    for (const auto& [o, w] : items) all.insert(o);
    EXPECT_EQ(ClassItems(t), all);
    EXPECT_EQ(static_cast<std::size_t>(DBIndex::Count(t, nullptr, s->itPrimary)), all.size());
    for (DBLObj* o : {x, y}) {
      if (!o) continue;
      const bool there = items.count(o) != 0;
      EXPECT_EQ(t->GetPFromID(o->GetObjectID(), true), there ? o : nullptr);
      EXPECT_EQ(ByCode(t, o == x ? RKString(u"X") : RKString(u"Y")), there ? o : nullptr);
      if (there) {
        EXPECT_FALSE(o->IsDeleted(t, true));
      }
    }
  }
  // A commit-phase trap on the set of an item's quantity that runs `duringCommit` once (then empties
  // it): the work a tree's commit-phase traps start elsewhere.
  inline static std::function<void()> duringCommit;
  MTTrap* AddDuringCommitTrap() {
    auto trap = +[](DBLObj_Traps_set* m) {
      m->PassOn();
      if (duringCommit) std::exchange(duringCommit, nullptr)();
    };
    return dbDBLObj_MetaInfoP->set->AddTrap(u"during commit", trap, dbDBTransaction_MetaInfoP->commit, s->sku, s->itQty);
  }
  // A tree that added item Y, of quantity 5.
  DBTransaction* BeginWithNewY() {
    DBTransaction* a = Begin();
    y = a->Add(s->sku);
    SetCode(a, y, u"Y");
    SetQty(a, y, 5);
    return a;
  }
  void RandomTrees(const RandomMix& mix);
  // What the root reads is the committed state `ref`, whatever trees are open: values, links, sets,
  // lookups, the extent; none of `objects` that `ref` does not hold alive is there.
  void ExpectRootReads(const Reference& ref, const std::vector<DBLObj*>& objects);
  DBLObj* w1 = nullptr;
  DBLObj* w2 = nullptr;
  DBLObj* x = nullptr;
  DBLObj* y = nullptr;  // made by a case
};

// A case: tree A writes first and stays open; tree B then writes (bWrite: whether its write is taken),
// commits (failing with the error `bError` on it, 0: succeeding); A then commits or rolls back; the
// committed state is checked.
struct TwoTreeCase {
  const char* name;
  std::function<void(IsolationThreadsTest&, DBTransaction*)> a;
  std::function<bool(IsolationThreadsTest&, DBTransaction*)> b;
  std::int32_t bError;
  bool aCommits;
  std::function<void(IsolationThreadsTest&, DBTransaction*)> check;  // on the root, both trees ended
};

}  // namespace

TEST_F(IsolationThreadsTest, ASecondTreeIsRefusedWhatTheFirstHoldsInEveryOrderOfEnding) {
  using T = IsolationThreadsTest;
  const TwoTreeCase cases[] = {
      {"lost update: A's rollback keeps what was committed",
       [](T& f, DBTransaction* a) { f.SetQty(a, f.x, 1); },
       [](T& f, DBTransaction* b) { return f.TrySetQty(b, f.x, 2); },
       LS_ERR_HELD, false, [](T& f, DBTransaction* r) { EXPECT_DOUBLE_EQ(f.Qty(r, f.x), 0); }},
      {"uncommitted value: A's commit shows A's value",
       [](T& f, DBTransaction* a) { f.SetQty(a, f.x, 1); },
       [](T& f, DBTransaction* b) { return f.TrySetQty(b, f.x, 2); },
       LS_ERR_HELD, true, [](T& f, DBTransaction* r) { EXPECT_DOUBLE_EQ(f.Qty(r, f.x), 1); }},
      {"member written again in A's children: the value before A's first write reads as committed",
       [](T& f, DBTransaction* a) {
         DBTransaction* kept = a->StartTransaction(nullptr, u"A child", 0);
         f.SetQty(kept, f.x, 1);
         EXPECT_FALSE(kept->Commit(0));
         f.SetQty(a, f.x, 2);
         DBTransaction* undone = a->StartTransaction(nullptr, u"A child undone", 0);
         f.SetQty(undone, f.x, 3);
         EXPECT_TRUE(undone->Rollback(true));
         DBTransaction* open = a->StartTransaction(nullptr, u"A child open", 0);
         f.SetQty(open, f.x, 4);
       },
       [](T& f, DBTransaction* b) { return f.TrySetQty(b, f.x, 5); },
       LS_ERR_HELD, false, [](T& f, DBTransaction* r) { EXPECT_DOUBLE_EQ(f.Qty(r, f.x), 0); }},
      {"link moved by another tree: the link and the sets agree",
       [](T& f, DBTransaction* a) { f.SetLink(a, f.x, f.s->itWarehouse, nullptr); },
       [](T& f, DBTransaction* b) { return f.x->Set(b, f.s->itWarehouse, DBValue(DBValue::OBJECTP, 0, &f.w2)); },
       LS_ERR_HELD, false,
       [](T& f, DBTransaction* r) {
         EXPECT_EQ(f.Link(r, f.x, f.s->itWarehouse), f.w1);
         EXPECT_EQ(f.ItemsOf(r, f.w1), std::vector<DBLObj*>{f.x});
         EXPECT_TRUE(f.ItemsOf(r, f.w2).empty());
       }},
      {"re-keyed object deleted by another tree: it stays whole",
       [](T& f, DBTransaction* a) { f.SetCode(a, f.x, u"X2"); },
       [](T& f, DBTransaction* b) { return f.x->Delete(b); },
       LS_ERR_HELD, false,
       [](T& f, DBTransaction* r) {
         EXPECT_FALSE(f.x->IsDeleted(r, true));
         EXPECT_EQ(f.Code(r, f.x), RKString(u"X"));
         EXPECT_EQ(f.ItemsOf(r, f.w1), std::vector<DBLObj*>{f.x});
       }},
      {"deleted object's key taken by another tree: the key stays unique",
       [](T& f, DBTransaction* a) { EXPECT_TRUE(f.x->Delete(a)); },
       [](T& f, DBTransaction* b) {
         DBLObj* z = b->Add(f.s->sku);
         f.SetCode(b, z, u"x");  // equal ignoring case
         return z != nullptr;
       },
       LS_ERR_DUPLICATE, false,
       [](T& f, DBTransaction* r) { EXPECT_EQ(f.ItemsWithCode(r, u"X"), std::vector<DBLObj*>{f.x}); }},
      {"re-keyed object's committed key taken by another tree: the key stays unique",
       [](T& f, DBTransaction* a) { f.SetCode(a, f.x, u"X2"); },
       [](T& f, DBTransaction* b) {
         DBLObj* z = b->Add(f.s->sku);
         f.SetCode(b, z, u"X");
         return z != nullptr;
       },
       LS_ERR_DUPLICATE, false,
       [](T& f, DBTransaction* r) { EXPECT_EQ(f.ItemsWithCode(r, u"X"), std::vector<DBLObj*>{f.x}); }},
      {"write to an object another tree deleted: refused with an error",
       [](T& f, DBTransaction* a) { EXPECT_TRUE(f.x->Delete(a)); },
       [](T& f, DBTransaction* b) { return f.TrySetQty(b, f.x, 3); },
       LS_ERR_HELD, true,
       [](T& f, DBTransaction* r) {
         EXPECT_TRUE(f.x->IsDeleted(r, true));
         EXPECT_TRUE(f.ItemsWithCode(r, u"X").empty());
       }},
      {"owner deleted while another tree moved its item away: the item's committed link keeps it",
       [](T& f, DBTransaction* a) { f.SetLink(a, f.x, f.s->itWarehouse, f.w2); },
       [](T& f, DBTransaction* b) { return f.w1->Delete(b) && f.ErrorNumbers(b).empty(); },
       LS_ERR_HELD, false,
       [](T& f, DBTransaction* r) {
         EXPECT_FALSE(f.w1->IsDeleted(r, true));
         EXPECT_EQ(f.Link(r, f.x, f.s->itWarehouse), f.w1);
         EXPECT_EQ(f.ItemsOf(r, f.w1), std::vector<DBLObj*>{f.x});
       }},
      {"link to an object another tree deleted: refused as held, not as deleted",
       [](T& f, DBTransaction* a) { EXPECT_TRUE(f.w2->Delete(a)); },
       [](T& f, DBTransaction* b) { return f.x->Set(b, f.s->itWarehouse, DBValue(DBValue::OBJECTP, 0, &f.w2)); },
       LS_ERR_HELD, true,
       [](T& f, DBTransaction* r) {
         EXPECT_TRUE(f.w2->IsDeleted(r, true));
         EXPECT_EQ(f.Link(r, f.x, f.s->itWarehouse), f.w1);
       }},
      {"new object of another tree: it cannot be deleted before its commit",
       [](T& f, DBTransaction* a) {
         f.y = a->Add(f.s->sku);
         f.SetCode(a, f.y, u"Y");
       },
       [](T& f, DBTransaction* b) { return f.y->Delete(b); },
       LS_ERR_HELD, true, [](T& f, DBTransaction* r) { EXPECT_EQ(f.ItemsWithCode(r, u"Y").size(), 1u); }},
  };
  for (const TwoTreeCase& c : cases)
    for (const bool bIsChild : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bIsChild ? " (B a child of another tree)" : " (B a tree)"));
      StepThread threadA, threadB;
      DBTransaction* a = nullptr;
      DBTransaction* b = nullptr;
      DBTransaction* bTop = nullptr;
      threadA.Run([&] {
        a = DBTransaction::Begin(db.get(), nullptr, u"A", nullptr, 0, nullptr);
        c.a(*this, a);
      });
      threadB.Run([&] {
        bTop = DBTransaction::Begin(db.get(), nullptr, u"B", nullptr, 0, nullptr);
        b = bIsChild ? bTop->StartTransaction(nullptr, u"B child", 0) : bTop;
        // A's writes are not seen: X reads as committed, and so do the sets, lookups and extents
        // (A's new object is not there; X is, whatever A did to it).
        EXPECT_DOUBLE_EQ(Qty(b, x), 0);
        EXPECT_EQ(Code(b, x), RKString(u"X"));
        EXPECT_EQ(Link(b, x, s->itWarehouse), w1);
        ExpectSets(b, {{x, w1}});
        ExpectSets(b->GetTrnOldP(), {{x, w1}});
        const bool taken = c.b(*this, b);
        if (c.bError == LS_ERR_HELD) {
          EXPECT_FALSE(taken);
          // The error names the object and the holder.
          bool named = false;
          for (const auto& e : b->GetErrors())
            if (auto* d = dynamic_cast<DBError*>(e.GetPtr()); d && d->GetCode() == LS_ERR_HELD)
              named = d->GetParams().at(0).Find(u"\"A\"") != RKString::npos && d->GetOwnerP();
          EXPECT_TRUE(named);
        }
        EXPECT_TRUE(b->Commit(0));  // the refusal fails the commit unless handled
        const std::vector<std::int32_t> numbers = ErrorNumbers(b);
        EXPECT_TRUE(!numbers.empty() && numbers.back() == c.bError);
        if (bIsChild) {
          EXPECT_FALSE(bTop->Commit(0));
        }
      });
      threadA.Run([&] {
        if (c.aCommits) {
          EXPECT_FALSE(a->Commit(0));
        } else {
          EXPECT_TRUE(a->Rollback(true));
        }
      });
      c.check(*this, db->GetRootP());
      // The claims went with the trees: a new tree writes the object.
      if (!x->IsDeleted(db->GetRootP(), true)) {
        DBTransaction* t = Begin();
        SetQty(t, x, 9);
        EXPECT_DOUBLE_EQ(Qty(t, x), 9);
        t->Rollback(true);
      }
      TearDown();  // fresh objects for the next case
      SetUp();
    }
}

// A stored pointer (a link no index inverts) that tree A moved away from its committed target P (to
// nothing or to another object, or cleared by deleting its holder) still names P for the other trees:
// tree B, which reads it so, cannot delete P (its clearing of the pointer is refused as held by A),
// whether A then rolls back or commits; the committed state never has a pointer naming a deleted object.
TEST_F(IsolationThreadsTest, ThreadsADeleteSeesTheCommittedTargetOfAStoredPointerAnotherTreeMoved) {
  enum Move { CLEAR, TO_OTHER, DELETE_HOLDER };
  for (const Move move : {CLEAR, TO_OTHER, DELETE_HOLDER})
    for (const bool aCommits : {false, true}) {
      SCOPED_TRACE("move " + std::to_string(move) + (aCommits ? ", A commits" : ", A rolls back"));
      DBLObj* p = MakeItem(u"P");
      DBLObj* q = MakeItem(u"Q");
      {
        DBTransaction* t = Begin();
        SetLink(t, x, s->itPartner, p);
        ASSERT_FALSE(t->Commit(0));
      }
      StepThread threadA, threadB;
      DBTransaction* a = nullptr;
      threadA.Run([&] {
        a = DBTransaction::Begin(db.get(), nullptr, u"A", nullptr, 0, nullptr);
        if (move == DELETE_HOLDER) {
          EXPECT_TRUE(x->Delete(a));
        } else {
          SetLink(a, x, s->itPartner, move == TO_OTHER ? q : nullptr);
        }
      });
      threadB.Run([&] {
        DBTransaction* b = DBTransaction::Begin(db.get(), nullptr, u"B", nullptr, 0, nullptr);
        EXPECT_EQ(Link(b, x, s->itPartner), p);
        p->Delete(b);
        EXPECT_EQ(ErrorNumbers(b), std::vector<std::int32_t>{LS_ERR_HELD});
        EXPECT_TRUE(b->Commit(0));
      });
      threadA.Run([&] {
        if (aCommits) {
          EXPECT_FALSE(a->Commit(0));
        } else {
          EXPECT_TRUE(a->Rollback(true));
        }
      });
      DBTransaction* r = db->GetRootP();
      EXPECT_FALSE(p->IsDeleted(r, true));
      DBLObj* const partner = !aCommits ? p : move == TO_OTHER ? q : nullptr;
      if (!x->IsDeleted(r, true)) {
        EXPECT_EQ(Link(r, x, s->itPartner), partner);
      }
      // Once A has ended, a delete of P clears what still names it.
      DBTransaction* t = Begin();
      EXPECT_TRUE(p->Delete(t));
      if (!x->IsDeleted(t, true)) {
        EXPECT_EQ(Link(t, x, s->itPartner), partner == p ? nullptr : partner);
      }
      EXPECT_FALSE(t->Commit(0));
      TearDown();
      SetUp();
    }
}

// A transaction that commits while a child of it is still open (the top of tree A, or a child of the
// top with a grandchild open, the top then rolled back) rolls the child back first: the child writes
// nothing after that, another tree B never reads its value, and its late rollback undoes nothing B
// committed.
TEST_F(IsolationThreadsTest, ThreadsACommitEndsTheChildrenStillOpen) {
  for (const bool topCommits : {true, false}) {
    SCOPED_TRACE(topCommits ? "the top commits" : "a child commits, the top rolls back");
    StepThread threadA, threadB;
    DBTransaction* a = nullptr;
    DBTransaction* late = nullptr;  // the child left open
    threadA.Run([&] {
      a = DBTransaction::Begin(db.get(), nullptr, u"A", nullptr, 0, nullptr);
      DBTransaction* committing = topCommits ? a : a->StartTransaction(nullptr, u"child", 0);
      late = committing->StartTransaction(nullptr, u"late", 0);
      SetQty(late, x, 1);
      EXPECT_FALSE(committing->Commit(0));
      EXPECT_EQ(late->GetState(), DBTransactionI::ROLLEDBACK);
      EXPECT_FALSE(TrySetQty(late, x, 2));
      if (!topCommits) {
        EXPECT_DOUBLE_EQ(Qty(a, x), 0);
        EXPECT_TRUE(a->Rollback(true));
      }
    });
    threadB.Run([&] {
      DBTransaction* b = DBTransaction::Begin(db.get(), nullptr, u"B", nullptr, 0, nullptr);
      EXPECT_DOUBLE_EQ(Qty(b, x), 0);
      EXPECT_TRUE(TrySetQty(b, x, 3));
      EXPECT_FALSE(b->Commit(0));
    });
    threadA.Run([&] { late->Rollback(true); });
    EXPECT_DOUBLE_EQ(Qty(db->GetRootP(), x), 3);
    TearDown();
    SetUp();
  }
}

// A commit that keeps its transaction alive ends its tree: what it wrote is free for others, and the
// transaction, going on as a new tree, claims an object again before it writes it.
TEST_F(IsolationThreadsTest, ThreadsATransactionKeptAliveByItsCommitClaimsAgain) {
  StepThread threadA, threadB;
  DBTransaction* a = nullptr;
  DBTransaction* b = nullptr;
  threadA.Run([&] {
    a = DBTransaction::Begin(db.get(), nullptr, u"A", nullptr, 0, nullptr);
    SetQty(a, x, 1);
    EXPECT_FALSE(a->Commit(DBTransactionI::KEEP_ALIVE));
  });
  threadB.Run([&] {
    b = DBTransaction::Begin(db.get(), nullptr, u"B", nullptr, 0, nullptr);
    EXPECT_TRUE(TrySetQty(b, x, 2));
  });
  threadA.Run([&] {
    EXPECT_FALSE(TrySetQty(a, x, 3));
    EXPECT_EQ(ErrorNumbers(a), std::vector<std::int32_t>{LS_ERR_HELD});
    EXPECT_TRUE(a->Rollback(true));
  });
  threadB.Run([&] { EXPECT_FALSE(b->Commit(0)); });
  EXPECT_DOUBLE_EQ(Qty(db->GetRootP(), x), 2);
}

// A child of tree A moves A's new object N off its key; meanwhile another tree B (or a sibling of the
// child) brings an object to that key, which then is free, and commits. The child's rollback puts N
// back next to it: A's commit checks it and fails on the duplicate.
TEST_F(IsolationThreadsTest, ThreadsARolledBackChildLeavesItsPutBackKeysToItsParentsCheck) {
  for (const bool otherTree : {true, false}) {
    SCOPED_TRACE(otherTree ? "another tree takes the key" : "a sibling takes the key");
    StepThread threadA, threadB;
    DBTransaction* a = nullptr;
    DBTransaction* child = nullptr;
    threadA.Run([&] {
      a = DBTransaction::Begin(db.get(), nullptr, u"A", nullptr, 0, nullptr);
      y = a->Add(s->sku);
      SetCode(a, y, u"N");
      child = a->StartTransaction(nullptr, u"child", 0);
      SetCode(child, y, u"M");
      if (!otherTree) {
        DBTransaction* sibling = a->StartTransaction(nullptr, u"sibling", 0);
        SetCode(sibling, x, u"N");
        EXPECT_FALSE(sibling->Commit(0));
      }
    });
    if (otherTree)
      threadB.Run([&] {
        DBTransaction* b = DBTransaction::Begin(db.get(), nullptr, u"B", nullptr, 0, nullptr);
        SetCode(b, x, u"N");
        EXPECT_FALSE(b->Commit(0));
      });
    threadA.Run([&] {
      EXPECT_TRUE(child->Rollback(true));
      EXPECT_EQ(Code(a, y), RKString(u"N"));
      EXPECT_TRUE(a->Commit(0));
      EXPECT_EQ(ErrorNumbers(a), std::vector<std::int32_t>{LS_ERR_DUPLICATE});
    });
    EXPECT_EQ(ItemsWithCode(db->GetRootP(), u"N").size(), otherTree ? 1u : 0u);
    TearDown();
    SetUp();
  }
}

namespace {

// The committed state a serial run of the committed trees gives: the items by object, and what a tree
// has done so far (its children's work kept by their commits only).
struct Reference {
  struct Item {
    bool alive = true;
    RKString code;
    double qty = 0;
    DBLObj* warehouse = nullptr;
    DBLObj* partner = nullptr;
  };
  struct Op {
    enum Kind { ADD, CODE, QTY, LINK, DEL, PARTNER } kind;
    DBLObj* obj;
    RKString code;
    double qty = 0;
    DBLObj* warehouse = nullptr;
    DBLObj* partner = nullptr;
  };
  std::map<DBLObj*, Item> items;
  void Apply(const std::vector<Op>& ops) {
    for (const Op& op : ops) {
      Item& it = items[op.obj];
      switch (op.kind) {
        case Op::ADD: it = Item{}; break;
        case Op::CODE: it.code = op.code; break;
        case Op::QTY: it.qty = op.qty; break;
        case Op::LINK: it.warehouse = op.warehouse; break;
        case Op::PARTNER: it.partner = op.partner; break;
        case Op::DEL:
          // A delete clears the stored pointers that name the object.
          it.alive = false;
          for (auto& [o, other] : items)
            if (other.partner == op.obj) other.partner = nullptr;
          break;
      }
    }
  }
};

// One open tree: its transactions (the top first) and, for each, the work it did, and whether a write
// of it was refused (its commit then fails, and what it reads is no longer the reference's).
struct Tree {
  std::vector<DBTransaction*> trns;
  std::vector<std::vector<Reference::Op>> work;
  std::vector<char> refused;
  bool Doomed() const { return std::find(refused.begin(), refused.end(), 1) != refused.end(); }
};

// What the random trees do: their number, rounds and steps, and the operation of each of the twelve
// values a step draws.
struct RandomMix {
  enum Step { CHILD_BEGIN, CHILD_END, QTY, CODE, LINK, DEL, ADD, PARTNER };
  unsigned seeds;  // run by default (LODESTORE_ISOLATION_SEEDS sets how many, LODESTORE_ISOLATION_SEED the first)
  std::size_t minTrees, maxTrees;
  int rounds, steps;
  bool partners;  // the items start with committed stored pointers between them
  Step ops[12];
};

}  // namespace

void IsolationThreadsTest::ExpectRootReads(const Reference& ref, const std::vector<DBLObj*>& objects) {
  DBTransaction* r = db->GetRootP();
  std::map<DBLObj*, std::set<DBLObj*>> sets;
  std::set<DBLObj*> all;
  std::set<std::u16string> codes;
  for (DBLObj* o : objects) {
    const auto found = ref.items.find(o);
    const bool alive = found != ref.items.end() && found->second.alive;
    ASSERT_EQ(r->GetPFromID(o->GetObjectID(), true), alive ? o : nullptr) << o->GetObjectID();
    if (found == ref.items.end()) continue;
    ASSERT_EQ(!o->IsDeleted(r, true), alive) << o->GetObjectID();
    if (!alive) continue;
    const Reference::Item& it = found->second;
    all.insert(o);
    EXPECT_EQ(Code(r, o), it.code) << o->GetObjectID();
    EXPECT_EQ(ByCode(r, it.code), o) << o->GetObjectID();
    EXPECT_DOUBLE_EQ(Qty(r, o), it.qty) << o->GetObjectID();
    EXPECT_EQ(Link(r, o, s->itWarehouse), it.warehouse) << o->GetObjectID();
    EXPECT_EQ(Link(r, o, s->itPartner), it.partner) << o->GetObjectID();
    if (DBLObj* p = Link(r, o, s->itPartner)) {
      EXPECT_FALSE(p->IsDeleted(r, true)) << o->GetObjectID();
    }
    if (it.warehouse) sets[it.warehouse].insert(o);
    EXPECT_TRUE(codes.insert(std::u16string(it.code.str())).second) << "code held twice: " << o->GetObjectID();
  }
  for (DBLObj* w : {w1, w2}) {
    const std::vector<DBLObj*> in = ItemsOf(r, w);
    EXPECT_EQ(std::set<DBLObj*>(in.begin(), in.end()), sets[w]);
    EXPECT_EQ(in.size(), sets[w].size());
  }
  EXPECT_EQ(ClassItems(r), all);
  EXPECT_EQ(static_cast<std::size_t>(DBIndex::Count(r, nullptr, s->itPrimary)), all.size());
}

// Trees on threads, their writes interleaved step by step in a random order (children now and then,
// committed or rolled back), each tree committed or rolled back at the end of a round: the committed
// state is always what applying the committed trees' work in commit order gives (values, links,
// stored pointers, warehouses' sets, the extent), codes stay unique, no pointer names a deleted
// object, and a refused write fails its transaction.
void IsolationThreadsTest::RandomTrees(const RandomMix& mix) {
  const char* firstEnv = std::getenv("LODESTORE_ISOLATION_SEED");
  const char* countEnv = std::getenv("LODESTORE_ISOLATION_SEEDS");
  const unsigned firstSeed = firstEnv ? static_cast<unsigned>(std::atol(firstEnv)) : 1u;
  const unsigned seeds = countEnv ? static_cast<unsigned>(std::atol(countEnv)) : firstEnv ? 1u : mix.seeds;
  StepThread threads[4];
  for (unsigned seed = firstSeed; seed < firstSeed + seeds; ++seed) {
    TearDown();
    SetUp();
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::vector<DBLObj*> warehouses{w1, w2, nullptr};
    Reference ref;
    ref.items[x] = {true, u"X", 0, w1, nullptr};
    std::vector<DBLObj*> objects{x};
    {
      DBTransaction* t = Begin();
      for (int i = 0; i < 8; ++i) {
        DBLObj* o = t->Add(s->sku);
        const RKString c = RKString::FromInt(i);
        SetCode(t, o, c);
        objects.push_back(o);
        ref.items[o] = {true, c, 0, nullptr, nullptr};
      }
      if (mix.partners)
        for (std::size_t i = 0; i < objects.size(); i += 2) {
          DBLObj* to = objects[(i + 3) % objects.size()];
          SetLink(t, objects[i], s->itPartner, to);
          ref.items[objects[i]].partner = to;
        }
      ASSERT_FALSE(t->Commit(0));
    }
    for (int round = 0; round < mix.rounds; ++round) {
      const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      SCOPED_TRACE(where);  // (and on the step threads)
      const std::size_t count = mix.minTrees + pick(mix.maxTrees - mix.minTrees + 1);
      std::vector<Tree> trees(count);
      for (std::size_t i = 0; i < count; ++i)
        threads[i].Run([&, i] {
          trees[i].trns.push_back(DBTransaction::Begin(db.get(), nullptr, u"tree", nullptr, 0, nullptr));
          trees[i].work.emplace_back();
          trees[i].refused.push_back(0);
        });
      for (int step = 0; step < mix.steps; ++step) {
        const std::size_t i = pick(count);
        const RandomMix::Step what = mix.ops[pick(12)];
        const std::size_t target = pick(objects.size());
        const RKString code = RKString::FromInt(static_cast<int>(pick(30)));
        const double qty = static_cast<double>(pick(100));
        DBLObj* warehouse = warehouses[pick(warehouses.size())];
        const std::size_t pointAt = pick(1000);
        threads[i].Run([&, i, step, what, target, code, qty, warehouse, pointAt] {
          SCOPED_TRACE(where + " step " + std::to_string(step));
          Tree& tree = trees[i];
          if (what == RandomMix::CHILD_BEGIN) {
            if (tree.trns.size() < 3) {
              tree.trns.push_back(tree.trns.back()->StartTransaction(nullptr, u"child", 0));
              tree.work.emplace_back();
              tree.refused.push_back(0);
            }
            return;
          }
          DBTransaction* t = tree.trns.back();
          if (what == RandomMix::CHILD_END) {  // the innermost child ends
            if (tree.trns.size() == 1) return;
            const bool commit = pick(3) != 0;
            std::vector<Reference::Op> done = std::move(tree.work.back());
            tree.work.pop_back();
            tree.trns.pop_back();
            const bool refused = tree.refused.back();
            tree.refused.pop_back();
            const bool failed = commit ? t->Commit(0) : (t->Rollback(true), true);
            EXPECT_TRUE(failed || !refused);
            if (!failed) tree.work.back().insert(tree.work.back().end(), done.begin(), done.end());
            return;
          }
          // The tree's sets, extent and lookups are the committed ones with its own work applied.
          Reference view = ref;
          for (const auto& work : tree.work) view.Apply(work);
          std::map<DBLObj*, DBLObj*> seen;
          for (const auto& [obj, it] : view.items)
            if (it.alive) seen[obj] = it.warehouse;
          DBLObj* o = objects[target];
          if (!tree.Doomed()) {
            for (DBLObj* w : {w1, w2}) {
              std::set<DBLObj*> expected;
              for (const auto& [obj, wh] : seen)
                if (wh == w) expected.insert(obj);
              const std::vector<DBLObj*> in = ItemsOf(t, w);
              EXPECT_EQ(std::set<DBLObj*>(in.begin(), in.end()), expected);
            }
            EXPECT_EQ(static_cast<std::size_t>(DBIndex::Count(t, nullptr, s->itPrimary)), seen.size());
            {
              std::set<DBLObj*> all;
              for (const auto& [obj, wh] : seen) all.insert(obj);
              EXPECT_EQ(ClassItems(t), all);
            }
            if (const DBLObj* found = ByCode(t, code)) {
              ASSERT_TRUE(seen.count(const_cast<DBLObj*>(found)));
              EXPECT_EQ(view.items[const_cast<DBLObj*>(found)].code, code);
            } else {
              for (const auto& [obj, it] : view.items) EXPECT_FALSE(it.alive && it.code == code) << obj->GetObjectID();
            }
            // The tree reads its own writes, and the committed values of what it did not write.
            if (seen.count(o)) {
              EXPECT_DOUBLE_EQ(Qty(t, o), view.items[o].qty) << o->GetObjectID();
              EXPECT_EQ(Link(t, o, s->itPartner), view.items[o].partner) << o->GetObjectID();
            }
          }
          if (!t->GetPFromID(o->GetObjectID(), true)) return;
          const std::size_t errors = t->GetErrors().size();
          Reference::Op op{Reference::Op::QTY, o, code, qty, warehouse};
          bool taken;
          switch (what) {
            case RandomMix::QTY: taken = TrySetQty(t, o, qty); break;
            case RandomMix::CODE:
              op.kind = Reference::Op::CODE;
              taken = o->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &code));
              break;
            case RandomMix::LINK:
              op.kind = Reference::Op::LINK;
              taken = o->Set(t, s->itWarehouse, DBValue(DBValue::OBJECTP, 0, &warehouse));
              break;
            case RandomMix::PARTNER: {
              // To an item the tree reads as there, or to nothing.
              std::vector<DBLObj*> to{nullptr};
              for (const auto& [obj, wh] : seen) to.push_back(obj);
              op.kind = Reference::Op::PARTNER;
              op.partner = to[pointAt % to.size()];
              taken = o->Set(t, s->itPartner, DBValue(DBValue::OBJECTP, 0, &op.partner));
              break;
            }
            case RandomMix::DEL:
              op.kind = Reference::Op::DEL;
              taken = o->Delete(t);
              break;
            default: {
              DBLObj* n = t->Add(s->sku);
              tree.work.back().push_back({Reference::Op::ADD, n, {}, 0, nullptr});
              objects.push_back(n);  // (the main thread waits while the step runs)
              op = {Reference::Op::CODE, n, code, 0, nullptr};
              taken = n->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &code));
            }
          }
          const std::vector<std::int32_t> numbers = ErrorNumbers(t);
          const bool refused = numbers.size() > errors;
          if (taken && !refused) tree.work.back().push_back(op);
          // A refused write is refused as held, and leaves nothing (a delete may have gone on: the
          // transaction fails; what it reads then is not the reference's any more).
          if (!tree.Doomed()) {
            for (std::size_t e = errors; e < numbers.size(); ++e) EXPECT_EQ(numbers[e], LS_ERR_HELD);
            EXPECT_TRUE(!refused || !taken || what == RandomMix::DEL);
          }
          if (refused) tree.refused.back() = 1;
          // Read through the root on the thread of a tree, and (below) on another: the committed state.
          ExpectRootReads(ref, objects);
        });
        ExpectRootReads(ref, objects);
      }
      // The trees end in a random order: their children first, or rolled back by the top's end.
      std::vector<std::size_t> order(count);
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), rng);
      for (std::size_t i : order) {
        const bool commit = pick(4) != 0;
        const bool childrenFirst = !mix.partners || pick(3) != 0;
        threads[i].Run([&, i, commit, childrenFirst] {
          SCOPED_TRACE(where + " end");
          Tree& tree = trees[i];
          while (tree.trns.size() > 1 && childrenFirst) {
            DBTransaction* child = tree.trns.back();
            std::vector<Reference::Op> done = std::move(tree.work.back());
            tree.trns.pop_back();
            tree.work.pop_back();
            const bool refused = tree.refused.back();
            tree.refused.pop_back();
            const bool failed = child->Commit(0);
            EXPECT_TRUE(failed || !refused);
            if (!failed) tree.work.back().insert(tree.work.back().end(), done.begin(), done.end());
          }
          DBTransaction* top = tree.trns.front();
          if (!commit) {
            top->Rollback(true);
            return;
          }
          const bool failed = top->Commit(0);
          EXPECT_TRUE(failed || !tree.refused[0]);
          for (DBTransaction* child : tree.trns) EXPECT_TRUE(child->GetState() != DBTransactionI::READWRITE);
          if (!failed) {
            ref.Apply(tree.work.front());
            return;
          }
          // (A delete whose clearing of a pointer was refused leaves the pointer naming it.)
          const std::vector<std::int32_t> numbers = ErrorNumbers(top);
          const bool held = std::find(numbers.begin(), numbers.end(), LS_ERR_HELD) != numbers.end();
          for (std::int32_t n : numbers)
            EXPECT_TRUE(n == LS_ERR_HELD || n == LS_ERR_DUPLICATE || (n == LS_ERR_DELETED_LINK && held)) << n;
        });
      }
      // The committed state, read with every tree ended.
      ExpectRootReads(ref, objects);
      if (HasFailure()) return;
    }
  }
}

// Two or three trees with every kind of write (codes, links, adds, deletes), many rounds.
TEST_F(IsolationThreadsTest, RandomTreesOnThreadsAgreeWithTheirCommitsAppliedInOrder) {
  using M = RandomMix;
  RandomTrees({12, 2, 3, 25, 40, false, {M::CHILD_BEGIN, M::CHILD_END, M::QTY, M::QTY, M::QTY, M::CODE, M::CODE,
                                         M::LINK, M::LINK, M::DEL, M::ADD, M::ADD}});
}

// One tree alone, with the same work: the root still reads the committed state, on the tree's thread
// and on another.
TEST_F(IsolationThreadsTest, RandomTreeAloneOnAThreadLeavesTheRootCommitted) {
  using M = RandomMix;
  RandomTrees({12, 1, 1, 25, 40, false, {M::CHILD_BEGIN, M::CHILD_END, M::QTY, M::QTY, M::QTY, M::CODE, M::CODE,
                                         M::LINK, M::LINK, M::DEL, M::ADD, M::ADD}});
}

// Three or four trees moving stored pointers between items and deleting items, in children now and
// then: short runs, many seeds.
TEST_F(IsolationThreadsTest, RandomTreesOnThreadsKeepStoredPointersToLiveObjects) {
  using M = RandomMix;
  RandomTrees({300, 3, 4, 2, 12, true, {M::CHILD_BEGIN, M::CHILD_END, M::QTY, M::PARTNER, M::PARTNER, M::PARTNER,
                                        M::PARTNER, M::DEL, M::DEL, M::LINK, M::CHILD_BEGIN, M::CHILD_END}});
}

// Once a tree's commit has passed its checks, its commit-phase traps may start work elsewhere (a live
// signal that another thread evaluates at once): that work reads what the tree holds as committed,
// while the tree's claims still refuse its writes until the tree ends.
TEST_F(IsolationThreadsTest, ThreadsATreeInItsCommitPhaseReadsAsCommittedToOthers) {
  MTTrap* commitTrap = AddDuringCommitTrap();
  StepThread other;
  DBTransaction* a = BeginWithNewY();
  EXPECT_TRUE(x->Delete(a));
  DBTransaction* b = nullptr;
  duringCommit = [&] {
    // (B only reads and writes here: its end waits for A's commit, which serialises with it)
    other.Run([&] {
      b = DBTransaction::Begin(db.get(), nullptr, u"B", nullptr, 0, nullptr);
      ExpectSets(b, {{y, nullptr}});
      EXPECT_DOUBLE_EQ(Qty(b, y), 5);
      EXPECT_FALSE(TrySetQty(b, y, 6));  // still held
      EXPECT_EQ(ErrorNumbers(b), std::vector<std::int32_t>{LS_ERR_HELD});
    });
  };
  EXPECT_FALSE(a->Commit(0));
  commitTrap->Delete();
  ASSERT_NE(b, nullptr);
  other.Run([&] { b->Rollback(true); });
  DBTransaction* t = Begin();
  EXPECT_TRUE(TrySetQty(t, y, 6));
  t->Rollback(true);
}

// What another tree builds from a tree in its commit phase stands: a commit-phase trap can no longer
// roll the tree back (refused with an error, the commit goes on), so that B's committed pointer to
// A's new object and the value it read from it name a committed object.
TEST_F(IsolationThreadsTest, ThreadsATreeReadAsCommittedCannotBeRolledBack) {
  MTTrap* commitTrap = AddDuringCommitTrap();
  StepThread other;
  DBTransaction* a = BeginWithNewY();
  DBTransaction* b = nullptr;
  duringCommit = [&] {
    other.Run([&] {
      b = DBTransaction::Begin(db.get(), nullptr, u"B", nullptr, 0, nullptr);
      SetLink(b, x, s->itPartner, y);
      SetQty(b, x, Qty(b, y));
    });
    EXPECT_FALSE(a->Rollback(true));
    EXPECT_EQ(ErrorNumbers(a), std::vector<std::int32_t>{LS_ERR_API});
  };
  EXPECT_FALSE(a->Commit(0));
  commitTrap->Delete();
  ASSERT_NE(b, nullptr);
  other.Run([&] { EXPECT_FALSE(b->Commit(0)); });
  DBTransaction* r = db->GetRootP();
  EXPECT_FALSE(y->IsDeleted(r, true));
  EXPECT_EQ(Link(r, x, s->itPartner), y);
  EXPECT_DOUBLE_EQ(Qty(r, x), 5);
  EXPECT_DOUBLE_EQ(Qty(r, y), 5);
}
