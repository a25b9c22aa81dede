// One transaction's temporaries and children used by several worker threads at once, and reads
// through GetFast while siblings on other threads write the same members, as the scheduler's runs do
// (ThreadSanitizer runs the tests whose names hold "Threads").
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "LodestoreFixture.h"
#include "tarvandcore/RKSystem.h"

namespace {

using WorkerThreadsTest = LodestoreTest;

const RKString& CodeRef(DBTransaction* t, const DBLObj* o, MTMember* code) {
  return *static_cast<const RKString*>(o->GetFast(t, code));
}

TEST_F(WorkerThreadsTest, TemporariesOfOneTransactionOnThreads) {
  DBTransaction* parent = Begin();
  static std::atomic<int> released{0};
  released = 0;
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      DBTransaction* child = DBTransaction::Begin(db.get(), nullptr, u"run", parent, 0, nullptr);
      for (int i = 0; i < 200; ++i) {
        const RKString name = RKString::Format("Thread%d", k);
        int mark[2] = {k, i};
        parent->AddTmp(name, nullptr, &mark[0]);
        parent->AddTmp(name, nullptr, &mark[1]);
        EXPECT_EQ(parent->FindTmp(name), &mark[1]);  // the newest of the name
        EXPECT_EQ(child->FindTrnTmp(name), &mark[1]);
        EXPECT_TRUE(parent->DelTmp(name));
        EXPECT_EQ(parent->FindTmp(name), &mark[0]);
        EXPECT_TRUE(parent->DelTmp(name));
        EXPECT_EQ(parent->FindTmp(name), nullptr);
      }
      // One left for the end of the transaction, whose release runs once.
      parent->AddTmp(RKString::Format("Left%d", k), +[](void*) { ++released; }, nullptr);
      EXPECT_FALSE(child->Commit(0));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(parent->FindTmp(u"Thread0"), nullptr);
  EXPECT_FALSE(parent->Commit(0));
  EXPECT_EQ(released.load(), 4);
}

// While the runs' caller holds its transaction open, a reader on a worker thread keeps what GetFast
// gave it while a sibling on another thread renames and requantifies the same object: the value
// stays whole and unchanged under the reader.
TEST_F(WorkerThreadsTest, GetFastWhileSiblingsOnThreadsWriteTheSameMembers) {
  DBLObj* a = MakeItem(u"A-0", 0);
  DBTransaction* caller = Begin();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int round = 1; !stop; ++round) {
      DBTransaction* t = DBTransaction::Begin(db.get(), nullptr, u"writer", nullptr, 0, nullptr);
      SetCode(t, a, RKString::Format("A-%d-%s", round, std::string(40, 'x').c_str()));
      SetQty(t, a, round);
      if (round % 3 == 0) t->Rollback(true);
      else t->Commit(0);
    }
  });
  std::vector<std::thread> readers;
  for (int k = 0; k < 3; ++k)
    readers.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        DBTransaction* t = DBTransaction::Begin(db.get(), nullptr, u"reader", nullptr, 0, nullptr);
        const RKString& code = CodeRef(t, a, s->itCode);
        const RKString held = code;
        const double qty = Qty(t, a);
        for (int i = 0; i < 5; ++i) std::this_thread::yield();
        EXPECT_EQ(code, held);  // not written under the reader
        EXPECT_EQ(held.AsUTF8().rfind("A-", 0), 0u) << held.AsUTF8();
        EXPECT_GE(qty, 0);
        t->Rollback(true);
      }
    });
  for (auto& th : readers) th.join();
  stop = true;
  writer.join();
  caller->Rollback(true);
}

// Runs on worker threads begin children of one transaction, write their own objects, read a shared
// one and commit into it; the parent then holds every write.
TEST_F(WorkerThreadsTest, ChildrenOfOneTransactionOnThreadsCommitIntoIt) {
  DBLObj* shared = MakeItem(u"SHARED", 1);
  std::vector<DBLObj*> own;
  for (int k = 0; k < 4; ++k) own.push_back(MakeItem(RKString::Format("OWN-%d", k), 0));
  DBTransaction* parent = Begin();
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (int i = 1; i <= 100; ++i) {
        DBTransaction* child = DBTransaction::Begin(db.get(), nullptr, u"end of run", parent, 0, nullptr);
        EXPECT_EQ(CodeRef(child, shared, s->itCode), RKString(u"SHARED"));
        const double seen = Qty(child, shared);  // thread 0 writes it meanwhile
        EXPECT_TRUE(seen >= 1 && seen <= 100) << seen;
        SetQty(child, own[static_cast<std::size_t>(k)], i);
        if (k == 0) SetQty(child, shared, i);  // one writer of the shared object, read by all
        EXPECT_FALSE(child->Commit(0));
      }
    });
  for (auto& th : threads) th.join();
  for (DBLObj* o : own) EXPECT_EQ(Qty(parent, o), 100);
  EXPECT_EQ(Qty(parent, shared), 100);
  EXPECT_FALSE(parent->Commit(0));
  DBTransaction* r = Begin();
  for (DBLObj* o : own) EXPECT_EQ(Qty(r, o), 100);
  r->Rollback(true);
}

// GetFast hands out the slot itself while one thread has the open transactions (a transaction a
// worker marks as its own counts for the worker), and copies while several have.
TEST_F(WorkerThreadsTest, GetFastCopiesOnlyWhileTransactionsAreOpenOnSeveralThreads) {
  DBLObj* a = MakeItem(u"A", 1);
  auto isSlot = [&](DBTransaction* t) { return a->GetFast(t, s->itQty) == a->GetFast(t, s->itQty); };
  DBTransaction* mine = Begin();
  ASSERT_EQ(lodestore::g_sharedDatabases.load(), 0u);
  const void* slot = a->GetFast(mine, s->itQty);
  SetQty(mine, a, 2);
  EXPECT_EQ(a->GetFast(mine, s->itQty), slot);  // the slot, which shows the write
  DBTransaction* handed = Begin(mine);  // of the same tree: it may write what `mine` wrote
  std::thread worker([&] {
    handed->SetThreadID(1);  // used by the worker from now on
    EXPECT_EQ(lodestore::g_sharedDatabases.load(), 1u);
    const void* copy = a->GetFast(handed, s->itQty);
    EXPECT_NE(copy, slot);
    EXPECT_EQ(static_cast<const RKDouble*>(copy)->GetValue(), 2);
    EXPECT_TRUE(isSlot(handed));  // the same value: the same copy
    // A write gets a copy of its own; the one handed out before keeps the value it had.
    SetQty(handed, a, 3);
    EXPECT_EQ(Qty(handed, a), 3);
    EXPECT_EQ(static_cast<const RKDouble*>(copy)->GetValue(), 2);
    handed->Rollback(true);
    EXPECT_EQ(lodestore::g_sharedDatabases.load(), 0u);
  });
  worker.join();
  EXPECT_EQ(a->GetFast(mine, s->itQty), slot);
  mine->Rollback(true);
}

// A run on a worker thread uses its transaction while another thread deletes it: the delete trap
// takes the run's mark away, waits for the run to end (a poll that the run's end wakes) and passes
// on; the deletion then undoes what the run wrote.
std::atomic<bool> g_runEnded{false};

TEST_F(WorkerThreadsTest, DeletingARunsTransactionWaitsForItsWorkerThread) {
  g_runEnded = false;
  DBLObj* a = MakeItem(u"A", 1);
  DBTransaction* run = Begin();
  int event = 0;
  run->AddTmp(u"Event", nullptr, &event);
  MTTrap* trap = dbDBTransaction_MetaInfoP->_delete->AddTrap(u"wait for the run", +[](DBTransaction_Traps_common* msg) {
    DBTransaction* t = msg->trnP;
    if (t->GetState() == DBTransactionI::READWRITE && t->FindTmp(u"Event")) {
      t->DelTmp(u"Event");
      RKPollPoint::Global().WaitUntil([] { return g_runEnded.load(); }, 60'000);
    }
    msg->PassOn();
  });
  std::atomic<bool> working{false};
  std::thread worker([&] {
    run->SetThreadID(1);
    SetQty(run, a, 2);
    working = true;
    while (run->FindTmp(u"Event")) std::this_thread::yield();  // the run goes on until stopped
    g_runEnded = true;
    RKPollPoint::Global().Notify();
  });
  while (!working) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  run->Delete();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  worker.join();
  trap->Delete();
  EXPECT_TRUE(g_runEnded.load());
  EXPECT_NE(run->GetState(), DBTransactionI::READWRITE);
  DBTransaction* r = Begin();
  EXPECT_EQ(Qty(r, a), 1);
  r->Rollback(true);
}

// Another thread deletes a run's transaction while the run commits it: the deletion reads the
// transaction's state as the commit moves it on, then its trap waits for the run's end; the
// deletion then finds the transaction committed and undoes nothing.
std::atomic<bool> g_committing{false};
std::atomic<bool> g_commitEnded{false};

TEST_F(WorkerThreadsTest, DeletingARunsTransactionWhileItCommits) {
  g_committing = false;
  g_commitEnded = false;
  DBLObj* a = MakeItem(u"A", 1);
  DBTransaction* run = Begin();
  MTTrap* trap = dbDBTransaction_MetaInfoP->_delete->AddTrap(u"wait for the commit", +[](DBTransaction_Traps_common* msg) {
    if (g_committing) RKPollPoint::Global().WaitUntil([] { return g_commitEnded.load(); }, 60'000);
    msg->PassOn();
  });
  std::thread worker([&] {
    run->SetThreadID(1);
    SetQty(run, a, 2);
    g_committing = true;
    EXPECT_FALSE(run->Commit(0));
    g_commitEnded = true;
    RKPollPoint::Global().Notify();
  });
  while (!g_committing) std::this_thread::yield();
  run->Delete();
  worker.join();
  trap->Delete();
  EXPECT_EQ(run->GetState(), DBTransactionI::SECOND_PHASE_OK);
  DBTransaction* r = Begin();
  EXPECT_EQ(Qty(r, a), 2);
  r->Rollback(true);
}

}  // namespace
