// The record traps: a record added in the main version makes its live signal when its transaction
// commits, its changes reach the live signal, and its deletion suspends it at once and deletes it at
// commit (a rollback leaves it as it was). No trap waits for an evaluation.
#include <atomic>
#include <thread>

#include "SIGFixture.h"

namespace {

class SIGRecordTrapTest : public SIGFixture {
 protected:
  // A committed record with its live signal.
  SIGInstance* AddLive(bool suspended = false) {
    SIGInstance* record = AddRecord(trn_, nameAdmin, kTestSignal, suspended);
    Commit();
    return record;
  }
};

TEST_F(SIGRecordTrapTest, AddInTheMainVersionMakesExactlyOneLiveSignal) {
  const std::size_t before = LiveCount();
  SIGInstance* record = AddRecord(trn_, nameAdmin, kTestSignal, true, 90);
  EXPECT_FALSE(Live(record->GetObjectID()));  // not before the commit
  Commit();
  RKSmartPtr<DBSignal> live = Live(record->GetObjectID());
  ASSERT_TRUE(live);
  EXPECT_EQ(LiveCount(), before + 1);
  EXPECT_TRUE(live->IsSuspended());
  EXPECT_EQ(live->GetCheckTimeInterval(), 90);
  EXPECT_EQ(live->GetNextRunTime(), RKClock::Now() + 3600);
  EXPECT_EQ(live->GetOwnerSYSUser(), db_->FindUser(nameAdmin));
}

// Added in a nested transaction, a record gets its live signal when the transaction it is nested in
// commits, and none when that one rolls back.
TEST_F(SIGRecordTrapTest, AddInANestedTransactionWaitsForTheMainVersion) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    DBTransaction* nested = trn_->StartTransaction(nullptr, RKString(u"nested"), 0);
    SIGInstance* record = AddRecord(nested);
    ASSERT_FALSE(nested->Commit(0)) << Errors(nested);
    EXPECT_FALSE(Live(record->GetObjectID()));
    if (commit) {
      Commit();
    } else {
      trn_->Rollback(true);
      trn_ = Begin();
    }
    EXPECT_EQ(static_cast<bool>(Live(record->GetObjectID())), commit);
  }
}

// A signal the core makes is archived in the making transaction; its record's add trap then finds
// it live and makes no second one.
TEST_F(SIGRecordTrapTest, AddOfARecordWhoseSignalIsLiveMakesNone) {
  const std::size_t before = LiveCount();
  RKErrorID code = RKErrorID::SUCCESS;
  RKSmartPtr<DBSignal> made = type_->CreateInstance(&code, trn_, session_, {}, 60, RKClock::Now() + 60);
  ASSERT_TRUE(made) << static_cast<int>(code);
  Commit();
  EXPECT_EQ(LiveCount(), before + 1);
  EXPECT_EQ(Live(made->GetID()).GetPtr(), made.GetPtr());
  auto* record = static_cast<SIGInstance*>(trn_->GetPFromID(made->GetID()));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetSignalID(trn_), made->GetID());
}

// Each change of a record reaches its live signal at commit; the suspension is applied again with
// every change.
TEST_F(SIGRecordTrapTest, ChangesReachTheLiveSignal) {
  struct Case {
    const char* what;
    bool suspendedBefore;
    void (*change)(DBTransaction*, SIGInstance*);
    bool suspended;
    std::int32_t interval;
    RKDateTime next;
    bool send;
    bool outOfStep = false;  // the live signal is resumed behind its suspended record's back first
    const char16_t* user = nullptr;  // the user the record names after the change (null: the administrator)
  };
  const RKDateTime next = RKDateTime(1894003200 + 3600);
  const RKDateTime moved = RKDateTime(1894003200 + 7200);
  const Case cases[] = {
      {"suspend", false, [](DBTransaction* t, SIGInstance* r) { r->SetIsSuspended(t, 1); }, true, 60, next, false},
      {"resume", true, [](DBTransaction* t, SIGInstance* r) { r->SetIsSuspended(t, 0); }, false, 60, next, false},
      {"interval", false, [](DBTransaction* t, SIGInstance* r) { r->SetTimeInterval(t, 300); }, false, 300, next,
       false},
      {"send on raise", false, [](DBTransaction* t, SIGInstance* r) { r->SetSendEventOnRaise(t, 1); }, false, 60, next,
       true},
      {"next run, stays suspended", true,
       [](DBTransaction* t, SIGInstance* r) { r->SetNextRun(t, RKDateTime(1894003200 + 7200)); }, true, 60, moved,
       false, true},
      // Another user: the signal runs as that one, as after a restart (a name no user has is refused:
      // SIGRecordUsers_test).
      {"user", false, [](DBTransaction* t, SIGInstance* r) { r->SetUserName(t, RKString(u"planner")); }, false, 60,
       next, false, false, u"planner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SIGInstance* record = AddLive(c.suspendedBefore);
    RKSmartPtr<DBSignal> live = Live(record->GetObjectID());
    ASSERT_TRUE(live);
    ASSERT_EQ(live->IsSuspended(), c.suspendedBefore);
    if (c.outOfStep) live->Resume();
    c.change(trn_, record);
    Commit();
    EXPECT_EQ(live->IsSuspended(), c.suspended);
    EXPECT_EQ(live->GetCheckTimeInterval(), c.interval);
    EXPECT_EQ(live->GetNextRunTime(), c.next);
    EXPECT_EQ(live->SendUserEventOnRaise(), c.send);
    EXPECT_EQ(live->GetOwnerSYSUser(), db_->FindUser(c.user ? RKString(c.user) : nameAdmin));
  }
}

// Changed in a nested transaction, a record's changes reach its live signal when the transaction it
// is nested in commits; a rollback of that one leaves the live signal as it was.
TEST_F(SIGRecordTrapTest, ChangeInANestedTransactionWaitsForTheMainVersion) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    SIGInstance* record = AddLive();
    RKSmartPtr<DBSignal> live = Live(record->GetObjectID());
    ASSERT_TRUE(live);
    const RKDateTime next = live->GetNextRunTime();
    DBTransaction* nested = trn_->StartTransaction(nullptr, RKString(u"nested"), 0);
    record->SetIsSuspended(nested, 1);
    record->SetTimeInterval(nested, 300);
    record->SetUserName(nested, RKString(u"planner"));
    ASSERT_FALSE(nested->Commit(0)) << Errors(nested);
    DBTransaction* again = trn_->StartTransaction(nullptr, RKString(u"nested again"), 0);
    record->SetNextRun(again, next + 60);
    ASSERT_FALSE(again->Commit(0)) << Errors(again);
    EXPECT_FALSE(live->IsSuspended());
    EXPECT_EQ(live->GetCheckTimeInterval(), 60);
    EXPECT_EQ(live->GetNextRunTime(), next);
    EXPECT_EQ(live->GetOwnerSYSUser(), db_->FindUser(nameAdmin));
    if (commit) {
      Commit();
    } else {
      trn_->Rollback(true);
      trn_ = Begin();
    }
    EXPECT_EQ(live->IsSuspended(), commit);
    EXPECT_EQ(live->GetCheckTimeInterval(), commit ? 300 : 60);
    EXPECT_EQ(live->GetNextRunTime(), commit ? next + 60 : next);
    EXPECT_EQ(live->GetOwnerSYSUser(), db_->FindUser(commit ? RKString(u"planner") : nameAdmin));
  }
}

// Deleting a record suspends its live signal at fire-triggers; the commit that hands the deletion to
// the main version deletes it, a rollback leaves it running or suspended as it was. A deletion in a
// nested transaction waits for the commit of the transaction it is nested in.
TEST_F(SIGRecordTrapTest, DeleteSuspendsThenDeletesOrRollsBack) {
  for (bool nested : {false, true})
    for (bool wasSuspended : {false, true})
      for (bool commit : {true, false}) {
        SCOPED_TRACE(std::string(nested ? "nested, " : "") + (wasSuspended ? "suspended" : "running") +
                     (commit ? ", commit" : ", rollback"));
        SIGInstance* record = AddLive(wasSuspended);
        const std::uint32_t id = record->GetObjectID();
        RKSmartPtr<DBSignal> live = Live(id);
        ASSERT_TRUE(live);
        const std::size_t before = LiveCount();
        DBTransaction* deleting = nested ? trn_->StartTransaction(nullptr, RKString(u"nested"), 0) : trn_;
        record->Delete(deleting);
        deleting->FireTriggers();
        EXPECT_TRUE(live->IsSuspended());
        if (nested) {
          ASSERT_FALSE(deleting->Commit(0)) << Errors(deleting);
          EXPECT_FALSE(live->IsDeleted());
          EXPECT_TRUE(live->IsSuspended());
        }
        if (commit) {
          Commit();
          EXPECT_FALSE(Live(id));
          EXPECT_TRUE(live->IsDeleted());
          EXPECT_EQ(LiveCount(), before - 1);
        } else {
          trn_->Rollback(true);
          trn_ = Begin();
          EXPECT_EQ(Live(id).GetPtr(), live.GetPtr());
          EXPECT_EQ(live->IsSuspended(), wasSuspended);
          EXPECT_FALSE(live->IsDeleted());
        }
      }
}

// A record deleted while its signal is being evaluated: neither the trap nor the commit waits for the
// evaluation; the signal is gone once it returns.
TEST_F(SIGRecordTrapTest, DeleteDuringAnEvaluationDoesNotWaitThreads) {
  SIGInstance* record = AddLive();
  const std::uint32_t id = record->GetObjectID();
  RKSmartPtr<DBSignal> live = Live(id);
  ASSERT_TRUE(live);
  {
    std::lock_guard<std::mutex> lock(g_testSignal.mutex);
    g_testSignal.hold = true;
  }
  ASSERT_EQ(live->EvaluateNow(), 0);
  std::thread evaluator([this] { db_->RunDueSignals(); });
  {
    std::unique_lock<std::mutex> lock(g_testSignal.mutex);
    ASSERT_TRUE(g_testSignal.changed.wait_for(lock, std::chrono::seconds(60), [] { return g_testSignal.evaluating; }));
  }
  EXPECT_TRUE(live->IsNowEvaluating());
  record->Delete(trn_);
  EXPECT_FALSE(trn_->Commit(0)) << Errors(trn_);  // returns while the evaluation still waits
  trn_ = Begin();
  EXPECT_FALSE(Live(id));
  {
    std::lock_guard<std::mutex> lock(g_testSignal.mutex);
    g_testSignal.hold = false;
  }
  g_testSignal.changed.notify_all();
  evaluator.join();
  EXPECT_TRUE(live->IsDeleted());
  EXPECT_EQ(g_testSignal.evaluations, 1);
}

// Records changed (their users too) and deleted in transactions of the test's thread while the
// signal thread evaluates their signals (reading their owners), one of which deletes itself (and its
// record, in a transaction of the signal thread) at its first evaluation: nothing waits, and
// afterwards no signal is left and none is evaluated.
class SIGSelfDeletingImpl : public DBSignalImplI {
 public:
  using DBSignalImplI::DBSignalImplI;
  void OnEvaluate(DBTransaction*, const std::vector<DBValueGeneric>&) override { itsSignalP->Delete(nullptr); }
};

TEST_F(SIGRecordTrapTest, RecordChangesRaceTheSignalThreadThreads) {
  MTSignalI* selfDeleting = plugin_->AddMTSignal(
      u"Self-deleting signal",
      [](DBSignalI* signal) -> RKSmartPtr<DBSignalImplI> {
        return RKSmartPtr<DBSignalImplI>(new SIGSelfDeletingImpl(signal, static_cast<DBSignal*>(signal)->signalP));
      },
      MTSignalI::PFNONLY_SIGNAL);
  ASSERT_NE(selfDeleting, nullptr);
  const std::size_t before = LiveCount();
  std::vector<SIGInstance*> records;
  for (int i = 0; i < 4; ++i) records.push_back(AddRecord(trn_, nameAdmin, kTestSignal, false, 1));
  SIGInstance* gone = AddRecord(trn_, nameAdmin, u"Self-deleting signal", false, 1);
  for (SIGInstance* r : records) r->SetNextRun(trn_, RKClock::Now());
  gone->SetNextRun(trn_, RKClock::Now() + 5);
  Commit();
  std::vector<RKSmartPtr<DBSignal>> live;
  for (SIGInstance* r : records) live.push_back(Live(r->GetObjectID()));
  const std::uint32_t goneID = gone->GetObjectID();
  ASSERT_TRUE(selfDeleting->FindInstance(Root(), goneID));
  db_->StartSignalThread();
  std::atomic<bool> stop{false};
  std::atomic<int> ticks{0};
  std::thread clock([&] {
    while (!stop) {
      ++ticks;
      RKClock::Advance(1);
      db_->RunDueSignals();
    }
  });
  for (int round = 0; round < 30; ++round) {
    for (SIGInstance* r : records) {
      r->SetIsSuspended(trn_, round % 3 == 1 ? 1 : 0);
      r->SetTimeInterval(trn_, 1 + round % 2);
      r->SetNextRun(trn_, RKClock::Now() + round % 4);
      r->SetUserName(trn_, round % 2 ? RKString(u"planner") : nameAdmin);
    }
    Commit();
    live[round % 4]->EvaluateNow();
    while (ticks <= round) std::this_thread::yield();  // the clock moves on with the changes
  }
  for (SIGInstance* r : records) r->Delete(trn_);
  Commit();
  stop = true;
  clock.join();
  db_->RunDueSignals();
  for (const RKSmartPtr<DBSignal>& s : live) EXPECT_TRUE(s->IsDeleted());
  EXPECT_FALSE(selfDeleting->FindInstance(Root(), goneID));
  EXPECT_EQ(Root()->GetPFromID(goneID), nullptr);
  EXPECT_EQ(LiveCount(), before);
  const int evaluations = g_testSignal.evaluations;
  RKClock::Advance(10);
  EXPECT_EQ(db_->RunDueSignals(), 0u);
  EXPECT_EQ(g_testSignal.evaluations, evaluations);
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
