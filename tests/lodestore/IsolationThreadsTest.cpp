// Isolation between transaction trees (a top-level transaction and its children): two trees on two
// threads, driven step by step so that the order of their operations is fixed. A write to an object
// another open tree holds is refused at once with an error naming the holder; keys an open tree
// deleted or re-keyed stay held for the other trees' commits; a rollback never undoes another tree's
// committed work. (ThreadSanitizer runs the tests whose names hold "Threads".)
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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

class IsolationThreadsTest : public LodestoreTest {
 public:
  // For the cases' steps.
  using LodestoreTest::Code;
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
      {"write to an object another tree deleted: refused with an error",
       [](T& f, DBTransaction* a) { EXPECT_TRUE(f.x->Delete(a)); },
       [](T& f, DBTransaction* b) { return f.TrySetQty(b, f.x, 3); },
       LS_ERR_HELD, true,
       [](T& f, DBTransaction* r) {
         EXPECT_TRUE(f.x->IsDeleted(r, true));
         EXPECT_TRUE(f.ItemsWithCode(r, u"X").empty());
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
        EXPECT_EQ(ErrorNumbers(b).back(), c.bError);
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
