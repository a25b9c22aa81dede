// Live signals: their operations, the archive calls, the schedule on a fixed clock, and the signal
// thread (the tests named *Threads* also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LodestoreFixture.h"
#include "lodestore/Signals.h"

namespace {

// Times in the tests are seconds counted from this instant: Make(100, 60) sets the next run to kT0
// + 100, RunAt(160) puts the clock at kT0 + 160, and the archive's "raise" line prints the date
// minus kT0, so a raise at kT0 + 5 reads "5".
constexpr std::int64_t kT0 = 1'900'000'000;  // the fixed clock's start

// A snapshot taken inside OnEvaluate. It holds the signal's identifier rather than a pointer, so a
// record can still be read once the signal is deleted, and the arguments as text, so they compare
// directly with expected strings.
struct Evaluation {
  std::uint32_t id;
  std::int64_t at;
  DBTransaction* trn;
  std::vector<std::string> args;
  // IsNowEvaluating() as the callback itself saw it. The case "owner and arguments as made"
  // expects true here and false once RunAt has returned.
  bool evaluatingFlag;
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<Evaluation> g_evals;               // guarded by g_mutex
std::function<void(DBSignalI*)> g_onEvaluate;  // set before the evaluations it serves
// Counts the TestImpl objects alive, independently of the handles to their signals, so a test can
// tell when the core frees an implementation. It is atomic because the signal thread may be the
// one that destroys it.
std::atomic<int> g_implsAlive{0};
// SetUp stores here the type it has just registered in that test's meta. MakeImpl receives nothing
// but the signal, so the TestImpl constructor has to take the type from this variable.
MTSignalI* g_type = nullptr;

class TestImpl : public DBSignalImplI {
 public:
  explicit TestImpl(DBSignalI* signal) : DBSignalImplI(signal, g_type) { ++g_implsAlive; }
  ~TestImpl() override { --g_implsAlive; }
  // Records first, then notifies, then runs the test's hook. An evaluation therefore counts as
  // soon as it begins: a waiter may wake while the hook is still blocked, and an evaluation whose
  // hook throws has been recorded too.
  void OnEvaluate(DBTransaction* trn, const std::vector<DBValueGeneric>& args) override {
    std::vector<std::string> texts;
    for (const DBValueGeneric& a : args) texts.push_back(a.AsString().AsUTF8());
    {
      // The lock ends with this block, before the hook runs. A hook may block until the test
      // releases it, while the test reads g_evals under the same mutex; holding it across the hook
      // would deadlock the two.
      std::lock_guard lock(g_mutex);
      g_evals.push_back({itsSignalP->GetID(), RKClock::Now().GetTime(), trn, texts, itsSignalP->IsNowEvaluating()});
    }
    g_changed.notify_all();
    // Runs on whichever thread evaluates the signal, without g_mutex, so the hook must not be
    // reassigned while an evaluation may be under way. What it throws leaves OnEvaluate and
    // reaches the caller.
    if (g_onEvaluate) g_onEvaluate(itsSignalP);
  }
};

RKSmartPtr<DBSignalImplI> MakeImpl(DBSignalI* signal) { return RKSmartPtr<DBSignalImplI>(new TestImpl(signal)); }

// Runs `step`; when it has not returned within a minute (a signal thread that never sleeps may keep
// the hub's lock from the test's thread for good), the program ends with a failure at once rather
// than at the test's time limit.
void WithinAMinute(const char* what, const std::function<void()>& step) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watch([&] {
    std::unique_lock lock(m);
    // The predicate is tested before the first sleep, so a step that ends before this thread gets
    // here is not missed. The result is false just when the minute has passed with `done` still
    // unset.
    if (!cv.wait_for(lock, std::chrono::minutes(1), [&] { return done; })) {
      std::fprintf(stderr, "FAILED: %s did not end within a minute\n", what);
      std::fflush(stderr);
      // Ends the process without running destructors or exit handlers, which could block on the
      // same stuck thread. The message is flushed first because _Exit need not flush streams.
      std::_Exit(1);
    }
  });
  step();
  {
    // Setting `done` under the mutex closes the gap between the watcher's test of the predicate
    // and its sleep. Without it the notification could fall into that gap, and the watcher would
    // sleep out the full minute and report a failure.
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  watch.join();
}

// The processor time the process has used so far.
std::chrono::nanoseconds ProcessorTime() {
  timespec t{};
  // This clock adds up the time of all threads of the process, so a signal thread that spins shows
  // up even though the test's own thread is the one that reads it.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Records the archive calls as text; identifiers from 100 on (0 when `refuse`).
class RecordingArchive : public MTPluginSignals {
 public:
  unsigned long SaveSignalToArchive(DBSignal*, DBTransaction* trn) override {
    Log("save " + Name(trn));
    // The call is logged before the refusal, which is why the refusing case still expects "save
    // test". Otherwise identifiers count up from 100, so the first signal saved in a fresh archive
    // is 100.
    return refuse ? 0 : nextId++;
  }
  void DeleteSignalFromArchive(DBSignal* sig, DBTransaction* trn) override {
    Log("delete " + std::to_string(sig->GetID()) + " " + Name(trn));
  }
  void RestoreSignalsFromArchive(DBDatabase* db) override {
    Log("restore");
    if (onRestore) onRestore(db);
  }
  int SaveSignalDataToArchive(DBSignal* sig, DBLObj* obj, DBTransaction* trn, const RKDateTime& date) override {
    Log("raise " + std::to_string(sig->GetID()) + " #" + std::to_string(obj->GetObjectID()) + " " +
        std::to_string(date.GetTime() - kT0) + " " + Name(trn));
    // ArchiveCalls expects Raise to return this same 7, which shows that the archive's result is
    // passed on to the caller.
    return 7;
  }
  void DeleteSignalDataFromArchive(DBSignal* sig, const RKPointerVector<DBLObj*>& objs, DBTransaction* trn) override {
    Log("clear " + std::to_string(sig->GetID()) + " " + std::to_string(objs.size()) + " " + Name(trn));
  }
  std::vector<DBLObj*> GetActualSignalData(DBSignal* sig, DBTransaction* trn, const RKDateTime& date) override {
    // Unlike "raise", this prints the time itself and not its distance from kT0: a default
    // RKDateTime is expected as "get 100 0 test".
    Log("get " + std::to_string(sig->GetID()) + " " + std::to_string(date.GetTime()) + " " + Name(trn));
    return raised;
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }

  bool refuse = false;
  unsigned long nextId = 100;
  std::vector<DBLObj*> raised;
  std::function<void(DBDatabase*)> onRestore;

 private:
  // A null transaction would appear as "none". ArchiveCalls passes nullptr to Delete, Raise and
  // ClearRaised and expects "root", so the signal must put in its owner version before it calls
  // the archive.
  static std::string Name(DBTransaction* trn) { return trn ? trn->GetName().AsUTF8() : "none"; }
  void Log(const std::string& line) {
    std::lock_guard lock(mutex);
    calls.push_back(line);
  }
  std::mutex mutex;
  std::vector<std::string> calls;
};

}  // namespace

class SignalTest : public LodestoreTest {
 protected:
  void SetUp() override {
    LodestoreTest::SetUp();
    // Registered after the base SetUp, which provides `s`, and before a test makes its first
    // signal through g_type. The globals are cleared next because they outlive each test, and the
    // clock is fixed before any signal exists.
    g_type = s->meta->AddSignalImpl(u"Test signal", new MTCreateSignalImplCallback(&MakeImpl), new ARGSignalImpl());
    std::lock_guard lock(g_mutex);
    g_evals.clear();
    g_onEvaluate = nullptr;
    RKClock::SetFixed(RKDateTime(kT0));
  }
  void TearDown() override {
    // Comes before the check of g_implsAlive, since the version's list keeps undeleted signals
    // alive, and before the hook is cleared, since an evaluation may still be using it. In the
    // close test db has already been moved from, and resetting an empty pointer does nothing.
    db.reset();  // stops the thread and drops the signals
    EXPECT_EQ(g_implsAlive.load(), 0);
    g_onEvaluate = nullptr;
    s->meta->pluginSignalsP = nullptr;
    LodestoreTest::TearDown();
    RKClock::Restore();
  }

  // `next` is counted from kT0 and not from the clock's present time, so after the clock has moved
  // on, Make(0, ...) gives a signal that is overdue. Without a transaction the signal is made in
  // the root version.
  RKSmartPtr<DBSignal> Make(std::int64_t next, std::int32_t interval, DBTransaction* trn = nullptr,
                            std::vector<DBValueGeneric> args = {}) {
    // Starts at 1 so that the check for SUCCESS below shows the call has written the code. The
    // tests of failing calls start from 0 for the same reason.
    RKErrorID code = 1;
    RKSmartPtr<DBSignal> sig =
        g_type->CreateInstance(&code, trn ? trn : db->GetRootP(), nullptr, args, interval, RKDateTime(kT0 + next));
    EXPECT_EQ(code, RKErrorID::SUCCESS);
    return sig;
  }
  // `t` is a position on the clock and not a step forward: RunAt(100) twice runs two passes at the
  // same instant, and a smaller value moves the clock back. The result is the number of
  // evaluations the pass made.
  std::size_t RunAt(std::int64_t t) {
    RKClock::SetFixed(RKDateTime(kT0 + t));
    return db->RunDueSignals();
  }
  // Returns a copy made under the lock, so the caller can go through it while the signal thread
  // goes on adding records.
  static std::vector<Evaluation> Evals() {
    std::lock_guard lock(g_mutex);
    return g_evals;
  }
  static std::size_t EvalCount() { return Evals().size(); }
  // Waits (without polling) until `n` evaluations have been recorded; false after 20 s.
  static bool WaitForEvals(std::size_t n) {
    std::unique_lock lock(g_mutex);
    // `n` is the total since SetUp, not the number still to come, so evaluations already recorded
    // satisfy it at once. A test that has records already must add to its own earlier count.
    return g_changed.wait_for(lock, std::chrono::seconds(60), [&] { return g_evals.size() >= n; });
  }
};

// The operations' edge cases, each on a fresh signal (next run +100 s, interval 60 s) of the root.
TEST_F(SignalTest, OperationEdgeCases) {
  // Shares the creator with g_type, so when FindInstance of this type does not find a signal of
  // g_type, the difference in type is the sole reason.
  auto* other = s->meta->AddSignalImpl(u"Other signal", new MTCreateSignalImplCallback(&MakeImpl), new ARGSignalImpl());
  auto* noCreator = s->meta->AddSignalImpl(u"No creator", nullptr, new ARGSignalImpl());
  DBTransaction* root = db->GetRootP();
  struct Case {
    const char* name;
    std::function<void(DBSignal*)> run;
  };
  const Case cases[] = {
      {"delete twice: non-zero the second time, gone from the version",
       [&](DBSignal* sig) {
         const std::uint32_t id = sig->GetID();
         EXPECT_EQ(sig->Delete(nullptr), 0);
         EXPECT_NE(sig->Delete(nullptr), 0);
         EXPECT_TRUE(sig->IsDeleted());
         EXPECT_FALSE(g_type->FindInstance(root, id));
         EXPECT_TRUE(root->signalPV.empty());
         EXPECT_TRUE(root->signalByID.empty());
       }},
      {"evaluate now once deleted",
       [&](DBSignal* sig) {
         EXPECT_EQ(sig->EvaluateNow(), 0);
         sig->Delete(nullptr);
         EXPECT_NE(sig->EvaluateNow(), 0);
       }},
      {"a deleted signal ignores changes and is never evaluated",
       [&](DBSignal* sig) {
         // Suspended before the delete so that the Resume after it would show if it took effect.
         // The three changes must leave the signal suspended, with next run kT0 + 100 and interval
         // 60.
         sig->Suspend();
         sig->Delete(nullptr);
         sig->Resume();
         sig->ChangeNextRunTime(RKDateTime(kT0));
         sig->ChangeCheckTimeInterval(1);
         EXPECT_TRUE(sig->IsSuspended());
         EXPECT_EQ(sig->GetNextRunTime().GetTime(), kT0 + 100);
         EXPECT_EQ(sig->GetCheckTimeInterval(), 60);
         EXPECT_EQ(RunAt(10'000), 0u);
       }},
      {"reload of a live identifier: that signal, unchanged",
       [&](DBSignal* sig) {
         RKErrorID code = 1;
         // Interval 5, suspended and next run +7 all differ from the live signal's values, so the
         // checks below would notice any of them being applied to it.
         RKSmartPtr<DBSignal> again = g_type->ReloadInstance(&code, root, nullptr, {}, 5, nullptr, true,
                                                             RKDateTime(kT0 + 7), sig->GetID());
         EXPECT_EQ(again.GetPtr(), sig);
         EXPECT_EQ(code, RKErrorID::SUCCESS);
         EXPECT_FALSE(sig->IsSuspended());
         EXPECT_EQ(sig->GetNextRunTime().GetTime(), kT0 + 100);
         EXPECT_EQ(root->signalPV.size(), 1u);
       }},
      {"reload keeps identifier and state; the core's numbering moves past it",
       [&](DBSignal*) {
         RKErrorID code = 1;
         RKSmartPtr<DBSignal> r =
             g_type->ReloadInstance(&code, root, nullptr, {}, 30, nullptr, true, RKDateTime(kT0 + 5), 77);
         ASSERT_TRUE(r);
         EXPECT_EQ(r->GetID(), 77u);
         EXPECT_TRUE(r->IsSuspended());
         EXPECT_EQ(r->GetCheckTimeInterval(), 30);
         EXPECT_EQ(r->ownerVersionP, root);
         EXPECT_EQ(g_type->FindInstance(root, 77).GetPtr(), r.GetPtr());
         // No archive is installed here, so the core numbers the signal itself: after the reload
         // of 77 the next one made must be 78, or a later signal could collide with a reloaded
         // one.
         EXPECT_EQ(Make(0, 0)->GetID(), 78u);
       }},
      {"reload without identifier or version, create without transaction: none, with a code",
       [&](DBSignal*) {
         RKErrorID code = 0;
         EXPECT_FALSE(g_type->ReloadInstance(&code, root, nullptr, {}, 0, nullptr, false, RKDateTime(), 0));
         EXPECT_NE(code, RKErrorID::SUCCESS);
         code = 0;
         EXPECT_FALSE(g_type->ReloadInstance(&code, nullptr, nullptr, {}, 0, nullptr, false, RKDateTime(), 9));
         EXPECT_NE(code, RKErrorID::SUCCESS);
         code = 0;
         EXPECT_FALSE(g_type->CreateInstance(&code, nullptr, nullptr, {}, 0, RKDateTime()));
         EXPECT_NE(code, RKErrorID::SUCCESS);
       }},
      {"a type without creator makes no signal",
       [&](DBSignal*) {
         RKErrorID code = 0;
         EXPECT_FALSE(noCreator->CreateInstance(&code, root, nullptr, {}, 0, RKDateTime()));
         EXPECT_NE(code, RKErrorID::SUCCESS);
         // The one signal left is the case's own; a failed creation must not leave an entry in the
         // version's list.
         EXPECT_EQ(root->signalPV.size(), 1u);
       }},
      {"found by identifier and type, from any transaction of the version",
       [&](DBSignal* sig) {
         DBTransaction* child = Begin();
         EXPECT_EQ(g_type->FindInstance(child, sig->GetID()).GetPtr(), sig);
         EXPECT_FALSE(other->FindInstance(root, sig->GetID()));
         EXPECT_FALSE(g_type->FindInstance(root, sig->GetID() + 1));
         EXPECT_FALSE(g_type->FindInstance(root, 0));
         child->Rollback(true);
       }},
      {"owner and arguments as made",
       [&](DBSignal*) {
         DBValueGeneric code(s->code);
         code.FromString(u"A1");
         RKSmartPtr<DBSignal> sig = Make(0, 0, nullptr, {code});
         EXPECT_EQ(sig->ownerVersionP, root);
         EXPECT_EQ(sig->GetOwnerSYSUser(), nullptr);
         EXPECT_EQ(sig->signalP, g_type);
         ASSERT_EQ(sig->GetArgV().size(), 1u);
         // An earlier case leaves the clock at +10'000, where the case's own signal would be due
         // as well. RunAt(0) moves it back to kT0: the new signal (+0) is due, the case's own
         // (+100) is not, which gives 1.
         EXPECT_EQ(RunAt(0), 1u);
         const Evaluation e = Evals().back();
         EXPECT_EQ(e.trn, root);
         EXPECT_EQ(e.args, std::vector<std::string>{"A1"});
         EXPECT_TRUE(e.evaluatingFlag);
         EXPECT_FALSE(sig->IsNowEvaluating());
       }},
      {"deleting many keeps the list and the map in step",
       [&](DBSignal* first) {
         std::vector<RKSmartPtr<DBSignal>> made;
         for (int i = 0; i < 5; ++i) made.push_back(Make(0, 0));
         made[2]->Delete(nullptr);
         first->Delete(nullptr);
         // With this, one from the middle, the oldest and the newest have been deleted. Of 1 + 5
         // signals 3 remain, made[0], made[1] and made[3], each of which must be found by
         // identifier and be the same object in the list and the map.
         made[4]->Delete(nullptr);
         ASSERT_EQ(root->signalPV.size(), 3u);
         for (int i : {0, 1, 3}) EXPECT_EQ(g_type->FindInstance(root, made[i]->GetID()).GetPtr(), made[i].GetPtr());
         for (DBSignal* sig : root->signalPV) EXPECT_EQ(root->signalByID.at(sig->GetID()), sig);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RKSmartPtr<DBSignal> sig = Make(100, 60);
    ASSERT_TRUE(sig);
    // A case may delete `sig` or leave further signals behind, so the loop after it deletes from
    // the front until the list is empty. The cases that check for a size of 1 depend on that.
    c.run(sig);
    while (!root->signalPV.empty()) root->signalPV.front()->Delete(nullptr);
  }
}

// The schedule on a fixed clock, with RunDueSignals on the test's thread. A signal made at T0 with
// its next run +100 s and the given interval; steps move the clock and count the evaluations.
TEST_F(SignalTest, ScheduleOnFixedClock) {
  struct Step {
    enum Op { AT, SUSPEND, RESUME, NOW } op;
    // Read by AT alone, as seconds after kT0; the other operations act without moving the clock,
    // so their steps can leave both numbers at the defaults.
    std::int64_t t = 0;
    std::size_t evaluated = 0;
  };
  using S = Step;
  struct Case {
    const char* name;
    std::int32_t interval;
    std::vector<Step> steps;
    std::int64_t nextAfter;
    bool suspendedAfter;
  };
  // After a pass the next run is the first point beyond the clock on the grid of the old next run
  // plus whole intervals. In the first case 100 leads to 160 and 160 to 220; the pass at 400
  // covers 220, 280, 340 and 400 with one evaluation and leads to 460. In the resume case the pass
  // at 500 leads to 520 (100 + 7 * 60), not to 560. Without an interval the next run stays at 100
  // although the signal has had its evaluation.
  const Case cases[] = {
      {"due at next run, then every interval; missed intervals make one evaluation",
       60,
       {{S::AT, 99, 0}, {S::AT, 100, 1}, {S::AT, 100, 0}, {S::AT, 159, 0}, {S::AT, 160, 1}, {S::AT, 400, 1},
        {S::AT, 459, 0}},
       460, false},
      {"no interval: once at the next run", 0, {{S::AT, 100, 1}, {S::AT, 100'000, 0}}, 100, false},
      {"suspended: never", 60, {{S::SUSPEND}, {S::AT, 100, 0}, {S::AT, 100'000, 0}}, 100, true},
      {"resume of a past next run: at once", 60,
       {{S::SUSPEND}, {S::AT, 500, 0}, {S::RESUME}, {S::AT, 500, 1}, {S::AT, 519, 0}, {S::AT, 520, 1}}, 580, false},
      {"resume of a future next run: at that time", 60,
       {{S::SUSPEND}, {S::RESUME}, {S::AT, 99, 0}, {S::AT, 100, 1}}, 160, false},
      {"evaluate now on a suspended one: once, still suspended, next run kept", 60,
       {{S::SUSPEND}, {S::NOW}, {S::NOW}, {S::AT, 0, 1}, {S::AT, 0, 0}, {S::AT, 1000, 0}}, 100, true},
      {"evaluate now before the next run leaves the schedule as it was", 60,
       {{S::NOW}, {S::AT, 0, 1}, {S::AT, 100, 1}}, 160, false},
      {"evaluate now of a due one counts as its due evaluation", 60,
       {{S::NOW}, {S::AT, 100, 1}, {S::AT, 100, 0}}, 160, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left the clock as late as +100'000, where a signal with its next
    // run at +100 would be due from the start.
    RKClock::SetFixed(RKDateTime(kT0));
    RKSmartPtr<DBSignal> sig = Make(100, c.interval);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.t);
      switch (step.op) {
        case S::AT: EXPECT_EQ(RunAt(step.t), step.evaluated); break;
        case S::SUSPEND: sig->Suspend(); break;
        case S::RESUME: sig->Resume(); break;
        // This only leaves a request, which the next AT step carries out, since no signal thread
        // runs here. Two requests before one pass make a single evaluation, as the suspended case
        // shows.
        case S::NOW: EXPECT_EQ(sig->EvaluateNow(), 0); break;
      }
    }
    EXPECT_EQ(sig->GetNextRunTime().GetTime(), kT0 + c.nextAfter);
    EXPECT_EQ(sig->IsSuspended(), c.suspendedAfter);
    sig->Delete(nullptr);
  }
}

TEST_F(SignalTest, SeveralDueAreEvaluatedInDueOrder) {
  RKSmartPtr<DBSignal> late = Make(30, 0);
  RKSmartPtr<DBSignal> early = Make(10, 0);
  RKSmartPtr<DBSignal> middle = Make(20, 0);
  RKSmartPtr<DBSignal> suspended = Make(5, 0);
  suspended->Suspend();
  RKSmartPtr<DBSignal> notYet = Make(31, 0);
  // Five signals exist: those at 10, 20 and 30 are due, the one at 5 is suspended and the one at
  // 31 is a second away. They were made in the order 30, 10, 20, so an evaluation in order of
  // creation would fail the check below.
  EXPECT_EQ(RunAt(30), 3u);
  std::vector<std::uint32_t> order;
  for (const Evaluation& e : Evals()) order.push_back(e.id);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{early->GetID(), middle->GetID(), late->GetID()}));
}

// What an evaluation changes on its own signal stands.
TEST_F(SignalTest, ChangesFromInsideTheEvaluation) {
  struct Case {
    const char* name;
    std::function<void(DBSignalI*)> inside;
    std::int64_t nextAfter;
    bool suspendedAfter;
    std::size_t evaluatedAt1000;
  };
  // All start with next run 100 and interval 60, so an evaluation at 100 that changes nothing
  // leads to 160, and so does one that throws. A next run of 1000 set inside must not be
  // overwritten by 160, and an interval of 10 set inside gives 110 at once.
  const Case cases[] = {
      {"a next run set during the evaluation", [](DBSignalI* s) { s->ChangeNextRunTime(RKDateTime(kT0 + 1000)); },
       1000, false, 1},
      {"suspended during the evaluation", [](DBSignalI* s) { s->Suspend(); }, 100, true, 0},
      {"a new interval applies from this evaluation", [](DBSignalI* s) { s->ChangeCheckTimeInterval(10); }, 110,
       false, 1},
      {"an exception ends the evaluation; the signal goes on", [](DBSignalI*) { throw std::runtime_error("x"); },
       160, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RKSmartPtr<DBSignal> sig = Make(100, 60);
    g_onEvaluate = c.inside;
    EXPECT_EQ(RunAt(100), 1u);
    // Cleared before the second pass, or the hook would make its change or throw again at 1000.
    g_onEvaluate = nullptr;
    EXPECT_EQ(sig->GetNextRunTime().GetTime(), kT0 + c.nextAfter);
    EXPECT_EQ(sig->IsSuspended(), c.suspendedAfter);
    EXPECT_EQ(RunAt(1000), c.evaluatedAt1000);
    sig->Delete(nullptr);
    RKClock::SetFixed(RKDateTime(kT0));
  }
}

// A signal deleting itself from its evaluation: the delete does not wait, the signal is never
// evaluated again and its implementation goes when OnEvaluate returns.
TEST_F(SignalTest, DeleteDuringItsOwnEvaluation) {
  RecordingArchive archive;
  s->meta->pluginSignalsP = &archive;
  // Due at once and again each second, so a signal that survived its own delete would be evaluated
  // in the pass at 100.
  RKSmartPtr<DBSignal> sig = Make(0, 1);
  const std::uint32_t id = sig->GetID();
  DBSignal* raw = sig.GetPtr();
  // With the test's handle gone, the lifetime of the signal and its implementation rests with the
  // core, which must keep both until the callback returns.
  sig = nullptr;  // only the version's list holds it now
  int deleteResult = -1;
  int implsDuring = -1;
  g_onEvaluate = [&](DBSignalI* self) {
    deleteResult = self->Delete(nullptr);
    EXPECT_TRUE(self->IsNowEvaluating());
    EXPECT_FALSE(g_type->FindInstance(db->GetRootP(), id));
    // The delete has already taken the signal out of FindInstance's reach, yet the implementation
    // whose OnEvaluate is running must still exist, so the count here is 1.
    implsDuring = g_implsAlive.load();
  };
  EXPECT_EQ(RunAt(0), 1u);
  EXPECT_EQ(deleteResult, 0);
  EXPECT_EQ(implsDuring, 1);
  EXPECT_EQ(g_implsAlive.load(), 0);  // freed when OnEvaluate returned
  EXPECT_TRUE(db->GetRootP()->signalPV.empty());
  EXPECT_EQ(RunAt(100), 0u);
  EXPECT_EQ(archive.Calls(), (std::vector<std::string>{"save root", "delete 100 root"}));
  (void)raw;
}

// The archive's calls: the creating transaction, the deleting one or the owner version.
TEST_F(SignalTest, ArchiveCalls) {
  RecordingArchive archive;
  s->meta->pluginSignalsP = &archive;
  // The first object in this database, which is why the raise case expects "#1".
  DBLObj* item = MakeItem(u"A");
  struct Case {
    const char* name;
    std::function<void(DBTransaction*)> run;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"create: saved in the creating transaction; its identifier from the archive",
       [&](DBTransaction* trn) { EXPECT_EQ(Make(0, 0, trn)->GetID(), 100u); }, {"save test"}},
      {"reload: nothing written",
       [&](DBTransaction*) {
         EXPECT_TRUE(g_type->ReloadInstance(nullptr, db->GetRootP(), nullptr, {}, 0, nullptr, false, RKDateTime(), 5));
       },
       {}},
      {"delete without transaction: the owner version; a second delete tells nothing",
       [&](DBTransaction* trn) {
         RKSmartPtr<DBSignal> sig = Make(0, 0, trn);
         sig->Delete(nullptr);
         sig->Delete(nullptr);
       },
       {"save test", "delete 100 root"}},
      {"delete in a transaction",
       [&](DBTransaction* trn) { Make(0, 0, trn)->Delete(trn); }, {"save test", "delete 100 test"}},
      {"raise, list and clear the raisings",
       [&](DBTransaction* trn) {
         RKSmartPtr<DBSignal> sig = Make(0, 0);
         EXPECT_EQ(sig->Raise(nullptr, item, RKDateTime(kT0 + 5)), 7);
         EXPECT_EQ(sig->GetRaisedObjects(trn, RKDateTime()), std::vector<DBLObj*>{item});
         RKPointerVector<DBLObj*> objs;
         objs.push_back(item);
         sig->ClearRaised(nullptr, objs);
         sig->Delete(nullptr);
         // A deleted signal refuses the raise and lists nothing without asking the archive: the
         // expected calls end with "delete 100 root".
         EXPECT_NE(sig->Raise(nullptr, item, RKDateTime()), 0);
         EXPECT_TRUE(sig->GetRaisedObjects(trn, RKDateTime()).empty());
       },
       {"save root", "raise 100 #1 5 root", "get 100 0 test", "clear 100 1 root", "delete 100 root"}},
      {"an archive giving no identifier: no signal",
       [&](DBTransaction* trn) {
         static_cast<RecordingArchive*>(s->meta->pluginSignalsP)->refuse = true;
         RKErrorID code = 0;
         EXPECT_FALSE(g_type->CreateInstance(&code, trn, nullptr, {}, 0, RKDateTime()));
         EXPECT_NE(code, RKErrorID::SUCCESS);
         EXPECT_TRUE(db->GetRootP()->signalPV.empty());
       },
       {"save test"}},
      {"a type without creator: the record goes again",
       [&](DBTransaction* trn) {
         MTSignalI* bare = s->meta->AddSignalImpl(u"Bare", nullptr, new ARGSignalImpl());
         // The record is saved before the missing creator is noticed, so the failed creation has
         // to delete it again, in the same transaction.
         EXPECT_FALSE(bare->CreateInstance(nullptr, trn, nullptr, {}, 0, RKDateTime()));
       },
       {"save test", "delete 100 test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new archive for each case starts its identifiers at 100 again and holds that case's calls
    // alone.
    RecordingArchive fresh;
    fresh.raised = {item};
    s->meta->pluginSignalsP = &fresh;
    DBTransaction* trn = Begin();
    c.run(trn);
    trn->Rollback(true);
    EXPECT_EQ(fresh.Calls(), c.calls);
    // Detached before the remaining signals are deleted, so that those deletes do not reach
    // `fresh`, which ends with this pass of the loop.
    s->meta->pluginSignalsP = nullptr;
    while (!db->GetRootP()->signalPV.empty()) db->GetRootP()->signalPV.front()->Delete(nullptr);
  }
}

// The write lock on a class: recursive on its thread, per class, released when an exception passes.
TEST_F(SignalTest, ClassWriteLockThreads) {
  DBTransaction* a = Begin();
  DBTransaction* b = Begin();
  {
    DBClassWriteLock held(a, s->sku);
    // If the lock were not recursive, this line would block on the one above it and the test would
    // hang.
    DBClassWriteLock nested(a, s->sku);
    std::thread([&] { DBClassWriteLock other(b, s->item); }).join();  // another class is free
  }
  try {
    DBClassWriteLock lock(a, s->sku);
    throw std::runtime_error("passes through");
  } catch (const std::runtime_error&) {
  }
  bool taken = false;
  // Has to be another thread: the lock is recursive, so this thread would get it even if the
  // exception had left it held. A lock still held would show as a hang in join.
  std::thread([&] {
    DBClassWriteLock lock(b, s->sku);
    taken = true;
  }).join();
  EXPECT_TRUE(taken);
  a->Rollback(true);
  b->Rollback(true);
}

// ---------------------------------------------------------------------------------------------
// The signal thread

TEST_F(SignalTest, SignalThreadsEvaluateWhenDueAndWhenWoken) {
  EXPECT_FALSE(db->IsSignalThreadRunning());
  db->StartSignalThread();
  db->StartSignalThread();  // a second start does nothing
  EXPECT_TRUE(db->IsSignalThreadRunning());
  RKSmartPtr<DBSignal> sig = Make(10, 10);
  std::atomic<bool> listFree{false};
  std::thread::id evaluatedOn;
  g_onEvaluate = [&](DBSignalI*) {
    // The list's lock is not held during the evaluation: another thread takes it.
    DBTransaction* root = db->GetRootP();
    // A try_lock from the evaluating thread would say nothing dependable about a lock that thread
    // might itself hold, so a separate thread tries, and it is joined before its result is used.
    std::thread probe([&] {
      if (root->signalCS.try_lock()) {
        listFree = true;
        root->signalCS.unlock();
      }
    });
    probe.join();
    evaluatedOn = std::this_thread::get_id();
  };
  EXPECT_EQ(db->RunDueSignals(), 0u);
  RKClock::Advance(10);
  // With the signal thread running, this call returns once the pass is done, but the evaluation
  // happened on another thread, as the check of evaluatedOn shows.
  EXPECT_EQ(db->RunDueSignals(), 1u);
  EXPECT_TRUE(listFree.load());
  EXPECT_NE(evaluatedOn, std::this_thread::get_id());
  // The clock stands at +10 and the next run is +20, so nothing is due; the evaluation can come
  // from this request alone.
  EXPECT_EQ(sig->EvaluateNow(), 0);  // wakes the thread: no RunDueSignals needed
  EXPECT_TRUE(WaitForEvals(2));
  // WaitForEvals may return before the hook has stored evaluatedOn. The stop waits for evaluations
  // under way, so the hook is finished before the test goes on.
  db->StopSignalThread();
  db->StopSignalThread();
  EXPECT_FALSE(db->IsSignalThreadRunning());
  RKClock::Advance(10);
  EXPECT_EQ(db->RunDueSignals(), 1u);  // now on the caller's thread
  EXPECT_EQ(evaluatedOn, std::this_thread::get_id());
}

TEST_F(SignalTest, SignalThreadsDeleteFromAnotherThreadDoesNotWait) {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  // Holds the evaluation open until the test sets `release`. The wait gives up `m`, so the test
  // can take it meanwhile to see `entered` and to set `release`.
  g_onEvaluate = [&](DBSignalI*) {
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  db->StartSignalThread();
  RKSmartPtr<DBSignal> sig = Make(0, 1);  // due at once: the thread evaluates it
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  EXPECT_TRUE(sig->IsNowEvaluating());
  EXPECT_EQ(sig->Delete(nullptr), 0);  // returns while OnEvaluate still runs
  EXPECT_TRUE(sig->IsNowEvaluating());
  // The signal is deleted, but its implementation must stay alive as long as its OnEvaluate runs;
  // it is gone after the next pass.
  EXPECT_EQ(g_implsAlive.load(), 1);
  EXPECT_NE(sig->EvaluateNow(), 0);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  db->RunDueSignals();  // a pass after the one that evaluated
  EXPECT_EQ(g_implsAlive.load(), 0);
  EXPECT_FALSE(sig->IsNowEvaluating());
  RKClock::Advance(100);
  EXPECT_EQ(db->RunDueSignals(), 0u);
  EXPECT_EQ(EvalCount(), 1u);
}

TEST_F(SignalTest, SignalThreadsSelfDeleteAndRaces) {
  // Eight signals every second; one deletes itself at its third evaluation. Three threads suspend,
  // resume, ask for evaluations and finally delete them all while the clock moves and passes run.
  std::vector<RKSmartPtr<DBSignal>> sigs;
  for (int i = 0; i < 8; ++i) sigs.push_back(Make(0, 1));
  const std::uint32_t selfDeleting = sigs[3]->GetID();
  std::atomic<int> seen{0};
  g_onEvaluate = [&](DBSignalI* self) {
    // `seen` counts evaluations of this one signal, because the identifier is compared first. The
    // test for exactly 3 makes the delete run once; a second one would return non-zero and fail
    // the check.
    if (self->GetID() == selfDeleting && ++seen == 3) {
      EXPECT_EQ(self->Delete(nullptr), 0);
    }
  };
  db->StartSignalThread();
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  workers.emplace_back([&] {
    while (!stop)
      for (auto& s : sigs) s->EvaluateNow();
  });
  workers.emplace_back([&] {
    while (!stop)
      for (auto& s : sigs) {
        s->Suspend();
        s->Resume();
        s->ChangeCheckTimeInterval(1);
      }
  });
  for (int i = 0; i < 50; ++i) {
    RKClock::Advance(1);
    db->RunDueSignals();
  }
  workers.emplace_back([&] {
    for (auto& s : sigs) s->Delete(nullptr);
  });
  // The deleting thread is joined while the other two still run, so they go on calling operations
  // on deleted signals. The handles in `sigs` keep those objects valid.
  workers.back().join();
  workers.pop_back();
  stop = true;
  for (auto& w : workers) w.join();
  // One more pass lets an evaluation that was under way at the delete finish, so the count taken
  // next is final. After 10 more seconds, ten intervals for each signal, it must not have changed.
  db->RunDueSignals();
  const std::size_t after = EvalCount();
  RKClock::Advance(10);
  EXPECT_EQ(db->RunDueSignals(), 0u);
  EXPECT_EQ(EvalCount(), after);
  EXPECT_TRUE(db->GetRootP()->signalPV.empty());
  EXPECT_EQ(g_implsAlive.load(), 0);
}

TEST_F(SignalTest, SignalThreadsCloseWaitsForTheEvaluation) {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  std::atomic<bool> finished{false};
  // The closing thread moves `db` away, so the hook and the test reach the database through this
  // pointer while the evaluation is held.
  DBDatabase* raw = db.get();
  g_onEvaluate = [&](DBSignalI*) {
    {
      std::unique_lock lock(m);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    EXPECT_EQ(raw->GetRootP()->GetName(), RKString(u"root"));  // the database is still there
    finished = true;
  };
  raw->StartSignalThread();
  // The returned handle is dropped at once; the version's list keeps the signal alive for the
  // thread.
  Make(0, 0);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  bool finishedAtClose = false;
  std::thread closer([&] {
    std::unique_ptr<DBDatabase> closing = std::move(db);
    closing.reset();
    // Read directly after the database's destructor returns, so it is true just when the
    // destructor waited for the hook to end. The release may come before or after the close
    // begins, and the result must be the same either way.
    finishedAtClose = finished;
  });
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  closer.join();
  EXPECT_TRUE(finishedAtClose);
}

// An evaluation under way holds back no other signal: while one is held, another is evaluated when
// due and when asked, on another thread. The held one is never evaluated twice at once: an evaluation
// asked for meanwhile follows its end. A stop waits for the evaluations under way.
TEST_F(SignalTest, SignalThreadsAnEvaluationUnderWayHoldsBackNoOtherSignal) {
  RKSmartPtr<DBSignal> held = Make(10, 0);
  RKSmartPtr<DBSignal> other = Make(10, 1);
  const std::uint32_t heldID = held->GetID();
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  std::atomic<int> heldEvaluations{0};
  g_onEvaluate = [&](DBSignalI* self) {
    // Blocks on the first evaluation of `held` alone: the identifier is compared first, so `other`
    // passes without being counted, and the second evaluation of `held` returns at once.
    if (self->GetID() != heldID || ++heldEvaluations > 1) return;
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  auto evaluationsOf = [](std::uint32_t id) {
    std::size_t n = 0;
    for (const Evaluation& e : Evals()) n += e.id == id ? 1 : 0;
    return n;
  };
  auto waitFor = [&](std::uint32_t id, std::size_t n) {
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(60), [&] {
      std::size_t seen = 0;
      for (const Evaluation& e : g_evals) seen += e.id == id ? 1 : 0;
      return seen >= n;
    });
  };
  RKClock::Advance(10);
  db->StartSignalThread();
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  EXPECT_TRUE(waitFor(other->GetID(), 1));
  EXPECT_EQ(other->EvaluateNow(), 0);
  EXPECT_TRUE(waitFor(other->GetID(), 2));
  EXPECT_EQ(held->EvaluateNow(), 0);
  EXPECT_EQ(other->EvaluateNow(), 0);
  EXPECT_TRUE(waitFor(other->GetID(), 3));
  // `held` was asked for before the third evaluation of `other`, which has now been recorded. A
  // count still at 1 shows that the request is waiting for the running evaluation to end.
  EXPECT_EQ(heldEvaluations.load(), 1);
  EXPECT_TRUE(held->IsNowEvaluating());
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(waitFor(heldID, 2));
  db->StopSignalThread();
  // `held` has no interval, so its due time accounts for one evaluation and the request made
  // during it for the other.
  EXPECT_EQ(evaluationsOf(heldID), 2u);
  EXPECT_FALSE(held->IsNowEvaluating());
  EXPECT_FALSE(other->IsNowEvaluating());
}

// On the system clock, with the earliest next run time far ahead: the first second the system
// clock's nanoseconds cannot hold (2262/04/11 23:47:17 UTC) and the range's last second. The thread
// sleeps between its passes (next to no processor time while the test's thread sleeps), leaves the
// hub's lock to the others (a signal made meanwhile and due now is evaluated), and a stop ends it
// at once.
TEST_F(SignalTest, SignalThreadsSleepWhileTheEarliestNextRunIsFarAhead) {
  RKClock::Restore();
  // A signed 64-bit count of nanoseconds ends at 9'223'372'036'854'775'807, that is
  // 9'223'372'036.85 seconds, so 9'223'372'037 is the first whole second beyond it.
  for (const std::int64_t far : {std::int64_t{9'223'372'037}, RKDateTime::kMaximum}) {
    SCOPED_TRACE(far);
    const std::size_t evaluated = EvalCount();
    RKErrorID code = 1;
    RKSmartPtr<DBSignal> later = g_type->CreateInstance(&code, db->GetRootP(), nullptr, {}, 60, RKDateTime(far));
    ASSERT_TRUE(later);
    WithinAMinute("the signal thread with a far next run", [&] {
      db->StartSignalThread();
      const auto wall = std::chrono::steady_clock::now();
      const auto used = ProcessorTime();
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      const auto elapsed = std::chrono::steady_clock::now() - wall;
      // A spinning thread would use about 1.5 s of processor time in these 1.5 s, and twice that
      // is more than the elapsed time. The check allows less than half of one processor, about
      // 0.75 s.
      EXPECT_LT((ProcessorTime() - used) * 2, elapsed) << "the signal thread did not sleep";
      RKSmartPtr<DBSignal> now = g_type->CreateInstance(&code, db->GetRootP(), nullptr, {}, 0, RKClock::Now());
      ASSERT_TRUE(now);
      // The thread is asleep until a far next run, so this succeeds if making the new signal wakes
      // it. `evaluated` is added because records from the first round of the loop are still there
      // in the second.
      EXPECT_TRUE(WaitForEvals(evaluated + 1));
      const auto stopping = std::chrono::steady_clock::now();
      db->StopSignalThread();
      EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
      EXPECT_EQ(Evals().back().id, now->GetID());
      now->Delete(nullptr);
    });
    EXPECT_EQ(EvalCount(), evaluated + 1);
    EXPECT_EQ(later->GetNextRunTime().GetTime(), far);
    later->Delete(nullptr);
  }
}
