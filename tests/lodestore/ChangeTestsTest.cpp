// Change tests and phase delivery: withdrawn transient writes, HasChanged with the flag set and
// the object form of HasAlreadyChanged, drains inside a pass; then rules shaped like the
// planning rules (an order with three steps A -> B -> C that reset and recompute, a supply
// transaction whose allocations are trimmed), which must settle in a known number of passes, and a
// seeded random run of such changes that must never reach the pass limit.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "LodestoreFixture.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The core's mechanics, on the test schema's items

TestSchema* g_s = nullptr;
// Deliveries of quantity messages: (item code, old value, new value).
std::vector<std::tuple<std::string, double, double>> g_qtyDeliveries;
// What a count rule does, by the count written.
std::map<int, std::function<void(DBTransaction*, DBLObj*)>> g_countRule;
int g_passes = 0;

double QtyOf(DBTransaction* t, const DBLObj* o) {
  return static_cast<const RKDouble*>(o->GetFast(t, g_s->itQty))->GetValue();
}
void PutQty(DBTransaction* t, DBLObj* o, double q) {
  RKDouble v(q);
  o->Set(t, g_s->itQty, DBValue(DBValue::DBDOUBLE, 0, &v));
}
void PutCount(DBTransaction* t, DBLObj* o, std::int32_t n) { o->Set(t, g_s->itCount, DBValue(DBValue::INT, 0, &n)); }

void QtyLogger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  const double old = static_cast<const RKDouble*>(msg->oldValueP)->GetValue();
  const double now = static_cast<const RKDouble*>(msg->newValueP->valueP)->GetValue();
  g_qtyDeliveries.emplace_back(static_cast<const RKString*>(msg->objP->GetFast(msg->trnP, g_s->itCode))->AsUTF8(), old,
                               now);
}
void CountRule(DBLObj_Traps_set* msg) {
  msg->PassOn();
  const std::int32_t n = *static_cast<const std::int32_t*>(msg->objP->GetFast(msg->trnP, g_s->itCount));
  if (auto it = g_countRule.find(n); it != g_countRule.end()) it->second(msg->trnP, msg->objP);
}
void CountPass(DBTransaction_Traps_common* msg) {
  ++g_passes;
  msg->PassOn();
}

using Delivered = std::vector<std::tuple<std::string, double, double>>;

class PhaseDeliveryTest : public LodestoreTest {
 protected:
  void SetUp() override {
    LodestoreTest::SetUp();
    g_s = s.get();
    g_countRule.clear();
    ft = dbDBTransaction_MetaInfoP->fireTriggers;
    dbDBLObj_MetaInfoP->set->AddTrap(u"qty", &QtyLogger, ft, s->sku, s->itQty);
    dbDBLObj_MetaInfoP->set->AddTrap(u"count", &CountRule, ft, s->sku, s->itCount);
    ft->AddTrap(u"pass", &CountPass);
    a = MakeItem(u"A", 1);
    b = MakeItem(u"B", 1);
    x = MakeItem(u"X", 1);
    y = MakeItem(u"Y", 1);
    g_qtyDeliveries.clear();
    g_passes = 0;
  }
  // Commits `t` and checks the quantity messages delivered and the passes run; then puts a's and b's
  // counts and x's quantity back.
  void CommitExpecting(DBTransaction* t, const Delivered& delivered, int passes) {
    g_qtyDeliveries.clear();
    g_passes = 0;
    EXPECT_FALSE(t->Commit(0));
    EXPECT_EQ(g_qtyDeliveries, delivered);
    EXPECT_EQ(g_passes, passes);
    DBTransaction* undo = Begin();
    PutCount(undo, a, 0);
    PutCount(undo, b, 0);
    PutQty(undo, x, 1);
    EXPECT_FALSE(undo->Commit(0));
  }
  DBTransaction_MTMethod* ft = nullptr;
  DBLObj *a = nullptr, *b = nullptr, *x = nullptr, *y = nullptr;
};

TEST_F(PhaseDeliveryTest, WritesPutBackWithinTheirDeliveryAreWithdrawn) {
  struct Case {
    const char* what;
    std::function<void(DBTransaction*, DBLObj*)> rule;  // run while a's count message is delivered
    Delivered delivered;
    int passes;
  };
  const Case cases[] = {
      // The walks' pattern: reset to 0, then recompute the same value: nothing to deliver, and the
      // phase ends after the first pass.
      {"reset and recompute", [this](DBTransaction* t, DBLObj*) {
         PutQty(t, x, 0);
         PutQty(t, x, 1);
       }, {}, 1},
      {"a real change", [this](DBTransaction* t, DBLObj*) {
         PutQty(t, x, 0);
         PutQty(t, x, 4);
       }, {{"X", 1, 4}}, 2},
      // Its own transient write is withdrawn; another's is not: x's change stays.
      {"two members", [this](DBTransaction* t, DBLObj*) {
         PutQty(t, y, 7);
         PutQty(t, x, 3);
         PutQty(t, y, 1);
       },
       {{"X", 1, 3}}, 2},
      // A child's commit delivered x's change between: put back, it is a change again.
      {"put back after a child's commit", [this](DBTransaction* t, DBLObj*) {
         PutQty(t, x, 0);
         DBTransaction* child = t->StartTransaction(nullptr, u"child", 0, nullptr);
         PutQty(child, x, 9);
         EXPECT_FALSE(child->Commit(0));
         PutQty(t, x, 1);
       },
       {{"X", 0, 9}, {"X", 1, 1}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_countRule[5] = c.rule;
    DBTransaction* t = Begin();
    PutCount(t, a, 5);
    CommitExpecting(t, c.delivered, c.passes);
  }
}

TEST_F(PhaseDeliveryTest, AValuePutBackByAnotherDeliveryIsDelivered) {
  // a's delivery moves x from 1 to 5, b's puts it back: the message stays, and carries the value
  // of x when its previous message was delivered (none: before the transaction).
  g_countRule[5] = [this](DBTransaction* t, DBLObj*) { PutQty(t, x, 5); };
  g_countRule[6] = [this](DBTransaction* t, DBLObj*) { PutQty(t, x, 1); };
  DBTransaction* t = Begin();
  PutCount(t, a, 5);
  PutCount(t, b, 6);
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(g_qtyDeliveries, (Delivered{{"X", 1, 1}}));
}

TEST_F(PhaseDeliveryTest, APendingMessageIsNotWithdrawnAndOldValuesFollowDeliveries) {
  // Pass 1 delivers x (1 -> 2), then a's delivery writes x 2 -> 0 -> 2 (withdrawn) and b's 2 -> 4
  // (queued again, old value 2: the value when x's previous message was delivered). a's delivery
  // also moves y 1 -> 9; b's writes y 9 -> 8 -> 9 while y's message is pending: still delivered.
  g_countRule[5] = [this](DBTransaction* t, DBLObj*) {
    PutQty(t, x, 0);
    PutQty(t, x, 2);
    PutQty(t, y, 9);
  };
  g_countRule[6] = [this](DBTransaction* t, DBLObj*) {
    PutQty(t, x, 4);
    PutQty(t, y, 8);
    PutQty(t, y, 9);
  };
  DBTransaction* t = Begin();
  PutQty(t, x, 2);
  PutCount(t, a, 5);
  PutCount(t, b, 6);
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(g_qtyDeliveries, (Delivered{{"X", 1, 2}, {"Y", 1, 9}, {"X", 2, 4}}));
  EXPECT_EQ(g_passes, 2);
}

TEST_F(PhaseDeliveryTest, WithdrawalCoversEveryPhaseQueue) {
  static int validated;
  validated = 0;
  dbDBLObj_MetaInfoP->set->AddTrap(
      u"v",
      +[](DBLObj_Traps_set* m) {
        ++validated;
        m->PassOn();
      }, dbDBTransaction_MetaInfoP->validate, s->sku,
      s->itQty);
  g_countRule[5] = [this](DBTransaction* t, DBLObj*) {
    PutQty(t, x, 3);
    PutQty(t, x, 1);
  };
  DBTransaction* t = Begin();
  PutCount(t, a, 5);
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(validated, 0);
  EXPECT_TRUE(g_qtyDeliveries.empty());
}

TEST_F(PhaseDeliveryTest, AChangeADrainDeliveredIsNotWithdrawnWhenPutBack) {
  // a's delivery sets x, drains the queue (x's message is delivered), then puts x back: the traps saw
  // the change, so they must see its undoing too.
  g_countRule[5] = [this](DBTransaction* t, DBLObj*) {
    PutQty(t, x, 5);
    t->FireTriggers();
    PutQty(t, x, 1);
  };
  DBTransaction* t = Begin();
  PutCount(t, a, 5);
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(g_qtyDeliveries, (Delivered{{"X", 1, 5}, {"X", 5, 1}}));
}

TEST_F(PhaseDeliveryTest, AWaitingMessageMovesOnWhenAnEarlierOneIsDelivered) {
  // x is set 1 -> 2 before the commit; pass 1 delivers a's count, then x's message. a's rule sets x
  // to 3: the message that waits for the next pass (or that a drain delivers first) carries a change
  // the traps see with x's other message, so each transition is seen once.
  struct Case {
    const char* what;
    std::function<void(DBTransaction*, DBLObj*)> rule;  // a's count rule
    bool laterSet;                                      // b's rule, delivered after x, sets x to 4
    Delivered delivered;
    int passes;
  };
  const Case cases[] = {
      // x's message delivers 1 -> 3; the one waiting for pass 2 is left with no change: dropped.
      {"waiting for the next pass", [this](DBTransaction* t, DBLObj*) { PutQty(t, x, 3); }, false, {{"X", 1, 3}}, 1},
      // Moved on to 3, then set again: delivered from 3.
      {"set again after the move", [this](DBTransaction* t, DBLObj*) { PutQty(t, x, 3); }, true,
       {{"X", 1, 3}, {"X", 3, 4}}, 2},
      // A drain delivers x first, from the value its traps last saw (1: they never saw 2); x's
      // message of pass 1, still to come, is dropped.
      {"delivered first by a drain", [this](DBTransaction* t, DBLObj*) {
         PutQty(t, x, 3);
         t->FireTriggers();
       },
       false, {{"X", 1, 3}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_countRule[5] = c.rule;
    g_countRule[6] = [this, &c](DBTransaction* t, DBLObj*) {
      if (c.laterSet) PutQty(t, x, 4);
    };
    DBTransaction* t = Begin();
    PutCount(t, a, 5);
    PutQty(t, x, 2);
    PutCount(t, b, 6);
    CommitExpecting(t, c.delivered, c.passes);
  }
}

TEST_F(PhaseDeliveryTest, ADrainDeliversFromTheValueTheTrapsLastSaw) {
  // x is set 1 -> 5 after a's count, whose rule sets x and drains while x's message of pass 1 still
  // waits: the drain's message for x carries that message's old value (the traps never saw 5), and
  // carries nothing when x is back at it.
  struct Case {
    const char* what;
    std::function<void(DBTransaction*, DBLObj*)> rule;  // a's count rule
    Delivered delivered;
    int passes;  // a child's commit runs its own
  };
  // A child writes `o` 9 and commits; then x is put back and drained.
  auto backAfterChild = [this](DBLObj* o) {
    return [this, o](DBTransaction* t, DBLObj*) {
      DBTransaction* child = t->StartTransaction(nullptr, u"child", 0, nullptr);
      PutQty(child, o, 9);
      EXPECT_FALSE(child->Commit(0));
      PutQty(t, x, 1);
      t->FireTriggers();
    };
  };
  const Case cases[] = {
      {"moved on", [this](DBTransaction* t, DBLObj*) {
         PutQty(t, x, 3);
         t->FireTriggers();
       },
       {{"X", 1, 3}}, 1},
      {"back where it started", [this](DBTransaction* t, DBLObj*) {
         PutQty(t, x, 1);
         t->FireTriggers();
       },
       {}, 1},
      // b's rule, delivered by a's drain, puts x back and drains again: two messages wait for x
      // then, and the first one's old value is what the traps saw.
      {"back in a nested drain", [this](DBTransaction* t, DBLObj*) {
         PutCount(t, b, 6);
         PutQty(t, x, 3);
         t->FireTriggers();
       },
       {}, 1},
      // A child committed x's change (its traps saw 9): putting x back is a change again.
      {"back after a child's commit", backAfterChild(x), {{"X", 5, 9}, {"X", 1, 1}}, 2},
      // A child that committed another member changes nothing of that.
      {"back after a child's commit of y", backAfterChild(y), {{"Y", 1, 9}}, 2},
  };
  g_countRule[6] = [this](DBTransaction* t, DBLObj*) {
    PutQty(t, x, 1);
    t->FireTriggers();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_countRule[5] = c.rule;
    DBTransaction* t = Begin();
    PutCount(t, a, 5);
    PutQty(t, x, 5);
    CommitExpecting(t, c.delivered, c.passes);
    DBTransaction* undo = Begin();
    PutQty(undo, y, 1);
    EXPECT_FALSE(undo->Commit(0));
  }
}

// Random scenarios of rules that set members, put them back, call further rules, drain, and
// commit or roll back children, checked for what the traps of each phase that watches a member
// (fire-triggers and validate) are delivered in a transaction: every old value is one they saw (the
// value when the transaction began, or one delivered in it or in a child it took the changes of),
// and at its commit the last value delivered is the member's final value.
struct DeliveryCheck {
  // What the traps of one transaction saw of (phase, item): the values, and the last one.
  struct Seen {
    std::set<double> values;
    double last = 0;
    bool delivered = false;  // in the transaction itself or a committed child
  };
  struct Watch {
    std::map<std::pair<int, const DBLObj*>, Seen> seen;
  };
  std::map<const DBTransaction*, Watch> watches;
  std::vector<DBLObj*> items;
  std::vector<std::string> faults;

  void Begin(DBTransaction* t) {
    Watch& w = watches[t];
    for (int phase : {PHASE_FIRE_TRIGGERS, PHASE_VALIDATE})
      for (DBLObj* o : items) {
        Seen& s = w.seen[{phase, o}];
        s.last = QtyOf(t, o);
        s.values = {s.last};
      }
  }
  void Delivered(DBLObj_Traps_set* msg, int phase) {
    const auto it = watches.find(msg->trnP);
    if (it == watches.end()) return;
    Seen& s = it->second.seen[{phase, msg->objP}];
    const double old = static_cast<const RKDouble*>(msg->oldValueP)->GetValue();
    const double now = static_cast<const RKDouble*>(msg->newValueP->valueP)->GetValue();
    if (!s.values.count(old))
      faults.push_back("phase " + std::to_string(phase) + " delivered " + std::to_string(old) + " -> " +
                       std::to_string(now) + ", last seen " + std::to_string(s.last));
    s.values.insert(now);
    s.last = now;
    s.delivered = true;
  }
  // `t` committed (into `into`, null for the database): its final values were delivered; a parent
  // takes what the child's traps saw.
  void Committed(DBTransaction* t, DBTransaction* into) {
    const Watch& w = watches.at(t);
    DBTransaction* after = into ? into : t->GetDatabaseP()->GetRootP();
    for (const auto& [key, s] : w.seen)
      if (QtyOf(after, key.second) != s.last)
        faults.push_back("phase " + std::to_string(key.first) + " last delivered " + std::to_string(s.last) +
                         ", final " + std::to_string(QtyOf(after, key.second)));
    if (into)
      for (const auto& [key, s] : w.seen) {
        if (!s.delivered) continue;
        Seen& p = watches.at(into).seen[key];
        p.values.insert(s.last);
        p.last = s.last;
        p.delivered = true;
      }
    watches.erase(t);
  }
};
DeliveryCheck* g_check = nullptr;

TEST_F(PhaseDeliveryTest, RandomRulesWithDrainsAndChildrenDeliverSeenValuesAndLoseNoChange) {
  g_check = nullptr;
  dbDBLObj_MetaInfoP->set->AddTrap(
      u"check ft", +[](DBLObj_Traps_set* m) {
        m->PassOn();
        if (g_check) g_check->Delivered(m, PHASE_FIRE_TRIGGERS);
      },
      ft, s->sku, s->itQty);
  dbDBLObj_MetaInfoP->set->AddTrap(
      u"check v", +[](DBLObj_Traps_set* m) {
        m->PassOn();
        if (g_check) g_check->Delivered(m, PHASE_VALIDATE);
      },
      dbDBTransaction_MetaInfoP->validate, s->sku, s->itQty);
  // A step of a script: set an item's quantity to a new value or one it held before, fire a rule
  // (its count message runs its script), drain, or run a child's script and commit or roll it back.
  struct Step {
    enum Kind { SET, BACK, FIRE, DRAIN, CHILD } kind = DRAIN;
    int target = 0;         // the item (SET, BACK) or the rule (FIRE)
    bool commit = true;     // a child's end
    std::vector<Step> sub;  // a child's script
  };
  const std::vector<DBLObj*> items{x, y};
  std::vector<DBLObj*> rules{a, b};
  for (int k = 2; k < 4; ++k) rules.push_back(MakeItem(RKString::Format("R%d", k)));
  std::mt19937 rng(20261216);
  // A script of `n` steps for rule `k` (-1: the caller), children `depth` deep at most; rules fire
  // only the rules after them, so that every scenario ends.
  std::function<std::vector<Step>(int, int, int)> script = [&](int k, int n, int depth) {
    std::vector<Step> steps;
    while (n-- > 0) {
      Step& st = steps.emplace_back();
      const unsigned what = rng() % 10;
      const int later = static_cast<int>(rules.size()) - 1 - k;  // rules this one may fire
      if (what < 6) {
        st.kind = what < 3 ? Step::SET : Step::BACK;
        st.target = static_cast<int>(rng() % items.size());
      } else if (what < 8 && later > 0) {
        st.kind = Step::FIRE;
        st.target = k + 1 + static_cast<int>(rng() % static_cast<unsigned>(later));
      } else if (what == 9 && depth > 0) {
        st.kind = Step::CHILD;
        st.commit = rng() % 5 != 0;
        st.sub = script(k, 1 + static_cast<int>(rng() % 3), depth - 1);
      } else {
        st.kind = Step::DRAIN;
      }
    }
    return steps;
  };
  std::map<const DBLObj*, std::vector<Step>> scripts;  // each rule's, run when its count is written
  std::map<const DBLObj*, std::vector<double>> held;   // the values each item held, with repeats
  double fresh = 100;
  std::int32_t count = 100;
  std::function<void(DBTransaction*, const std::vector<Step>&)> run = [&](DBTransaction* t,
                                                                        const std::vector<Step>& steps) {
    for (const Step& st : steps) {
      if (st.kind == Step::SET || st.kind == Step::BACK) {
        DBLObj* o = items[static_cast<std::size_t>(st.target)];
        std::vector<double>& h = held[o];
        // Put back: one of the last few values it held.
        const double v =
            st.kind == Step::SET || h.empty() ? fresh++ : h[h.size() - 1 - rng() % std::min<std::size_t>(3, h.size())];
        h.push_back(QtyOf(t, o));
        PutQty(t, o, v);
      } else if (st.kind == Step::FIRE) {
        g_countRule[count] = [&](DBTransaction* tt, DBLObj* rule) { run(tt, scripts.at(rule)); };
        PutCount(t, rules[static_cast<std::size_t>(st.target)], count++);
      } else if (st.kind == Step::DRAIN) {
        t->FireTriggers();
      } else {
        DBTransaction* child = t->StartTransaction(nullptr, u"child", 0, nullptr);
        g_check->Begin(child);
        run(child, st.sub);
        if (st.commit) {
          EXPECT_FALSE(child->Commit(0));
          g_check->Committed(child, t);
        } else {
          child->Rollback(true);
          g_check->watches.erase(child);
        }
      }
    }
  };
  for (int scenario = 0; scenario < 20000; ++scenario) {
    SCOPED_TRACE("scenario " + std::to_string(scenario));
    scripts.clear();
    held.clear();
    g_countRule.clear();
    g_qtyDeliveries.clear();
    for (std::size_t k = 0; k < rules.size(); ++k)
      scripts[rules[k]] = script(static_cast<int>(k), 1 + static_cast<int>(rng() % 5), 1);
    const std::vector<Step> top = script(-1, 2 + static_cast<int>(rng() % 4), 1);
    DeliveryCheck check;
    check.items = items;
    g_check = &check;
    DBTransaction* t = Begin();
    check.Begin(t);
    run(t, top);
    EXPECT_FALSE(t->Commit(0));
    check.Committed(t, nullptr);
    g_check = nullptr;
    ASSERT_EQ(check.faults, std::vector<std::string>{});
  }
}

TEST_F(PhaseDeliveryTest, AMemberSetInEveryPassIsDeliveredOnceAPassFromTheValueBefore) {
  // a's count rule sets x and the next count, pass after pass: x's message of each pass carries the
  // value the pass before delivered.
  for (int n = 1; n <= 5; ++n)
    g_countRule[n] = [this, n](DBTransaction* t, DBLObj* o) {
      PutQty(t, x, 10.0 * n);
      PutCount(t, o, n + 1);
    };
  DBTransaction* t = Begin();
  PutCount(t, a, 1);
  CommitExpecting(t, {{"X", 1, 10}, {"X", 10, 20}, {"X", 20, 30}, {"X", 30, 40}, {"X", 40, 50}}, 6);
}

TEST_F(PhaseDeliveryTest, AnOldTextReachesEveryPhaseThatWatchesIt) {
  // Each phase's message of one set of a text member carries the text before it.
  static std::vector<std::string> seen;
  seen.clear();
  auto watch = +[](DBLObj_Traps_set* m) {
    m->PassOn();
    seen.push_back(static_cast<const RKString*>(m->oldValueP)->AsUTF8() + ">" +
                   static_cast<const RKString*>(m->newValueP->valueP)->AsUTF8());
  };
  dbDBLObj_MetaInfoP->set->AddTrap(u"code ft", watch, ft, s->sku, s->itCode);
  dbDBLObj_MetaInfoP->set->AddTrap(u"code v", watch, dbDBTransaction_MetaInfoP->validate, s->sku, s->itCode);
  DBTransaction* t = Begin();
  RKString code(u"A-2");
  a->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &code));
  code = RKString(u"A-3");
  a->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &code));
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"A>A-3", "A>A-3"}));
}

TEST_F(PhaseDeliveryTest, HasChangedWithTheFlagAsksForTheMessageBeingDelivered) {
  // While a's count message is delivered, a's count is the member asked for, a's quantity is not
  // (though it changed); inside a drain the innermost message (x's quantity) decides, and a's tests
  // fall back to the old view; after the drain a's message is current again, and x's test falls back.
  std::vector<std::string> seen;
  auto probe = [&](const char* where, DBTransaction* t) {
    seen.push_back(std::string(where) + (a->HasChanged(t, s->itCount, true) ? " count" : "") +
                   (a->HasChanged(t, s->itQty, true) ? " qty" : "") + (x->HasChanged(t, s->itQty, true) ? " x" : ""));
  };
  g_countRule[5] = [&](DBTransaction* t, DBLObj*) {
    probe("before", t);
    PutQty(t, x, 5);
    t->FireTriggers();
    probe("after", t);
  };
  dbDBLObj_MetaInfoP->set->AddTrap(
      u"probe", +[](DBLObj_Traps_set* m) {
        m->PassOn();
        if (QtyOf(m->trnP, m->objP) == 5) g_countRule[-1](m->trnP, m->objP);
      },
      ft, s->sku, s->itQty);
  g_countRule[-1] = [&](DBTransaction* t, DBLObj*) { probe("inside", t); };
  DBTransaction* t = Begin();
  PutQty(t, a, 2);
  PutCount(t, a, 5);
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"before count", "inside count qty x", "after count x"}));
}

TEST_F(PhaseDeliveryTest, HasAlreadyChangedTestsTheObjectAtThePassStart) {
  // y is first written inside pass 1: not yet "already changed" there; a drain is a pass of its own,
  // so inside it and after it y counts as changed before. a, written before the commit, counts from
  // the start; b was written and put back: unchanged.
  std::vector<std::string> seen;
  auto probe = [&](const char* where, DBTransaction* t) {
    std::string line = where;
    for (auto [name, o] : {std::pair{"a", a}, {"b", b}, {"y", y}})
      if (o->HasAlreadyChanged(t, s->itName)) line += std::string(" ") + name;
    seen.push_back(line);
  };
  g_countRule[5] = [&](DBTransaction* t, DBLObj*) {
    probe("before", t);
    PutQty(t, y, 3);
    probe("written", t);
    PutCount(t, x, 6);  // its message, delivered by the drain, probes from inside
    t->FireTriggers();
    probe("after", t);
  };
  g_countRule[6] = [&](DBTransaction* t, DBLObj*) { probe("inside", t); };
  DBTransaction* t = Begin();
  PutQty(t, b, 4);
  PutQty(t, b, 1);
  PutCount(t, a, 5);
  EXPECT_TRUE(a->HasAlreadyChanged(t, nullptr));  // outside a pass: differs now
  EXPECT_FALSE(b->HasAlreadyChanged(t, nullptr));
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"before a", "written a", "inside a y", "after a y"}));
}

TEST_F(PhaseDeliveryTest, HasAlreadyChangedCountsAChildsCommitAndADrainsWritesFromTheNextPass) {
  // In pass 1, a's rule commits a child that writes y and adds z: the child's first values are the
  // pass start's, so neither counts as changed before this pass. Then it drains: b's count message,
  // delivered inside the drain, writes b's quantity; the drain is a pass boundary, so after it b, y
  // and z all count as changed before, as they do in pass 2 (x's delivery).
  std::vector<std::string> seen;
  DBLObj* z = nullptr;
  auto probe = [&](const char* where, DBTransaction* t) {
    std::string line = where;
    for (auto [name, o] : {std::pair{"b", b}, {"y", y}, {"z", z}})
      if (o && o->HasAlreadyChanged(t, nullptr)) line += std::string(" ") + name;
    seen.push_back(line);
  };
  g_countRule[5] = [&](DBTransaction* t, DBLObj*) {
    DBTransaction* child = t->StartTransaction(nullptr, u"child", 0, nullptr);
    PutQty(child, y, 3);
    z = child->Add(s->sku);
    RKString code(u"Z");
    z->Set(child, s->itCode, DBValue(DBValue::STRINGI, 0, &code));
    EXPECT_FALSE(child->Commit(0));
    probe("committed", t);
    PutCount(t, b, 7);
    t->FireTriggers();
    probe("drained", t);
    PutCount(t, x, 6);
  };
  g_countRule[7] = [&](DBTransaction* t, DBLObj*) { PutQty(t, b, 8); };
  g_countRule[6] = [&](DBTransaction* t, DBLObj*) { probe("next pass", t); };
  DBTransaction* t = Begin();
  PutCount(t, a, 5);
  EXPECT_FALSE(t->Commit(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"committed", "drained b y z", "next pass b y z"}));
}

TEST_F(PhaseDeliveryTest, HasAlreadyChangedOfAnAddedObjectComparesWithItsValuesAfterAdd) {
  static std::vector<bool> seen;
  seen.clear();
  dbDBLObj_MetaInfoP->add->AddTrap(
      u"added", +[](DBLObj_Traps_add* m) {
        m->PassOn();
        seen.push_back(m->objP->HasAlreadyChanged(m->trnP, nullptr));
      },
      ft, s->sku);
  g_countRule[5] = [&](DBTransaction* t, DBLObj*) {
    DBLObj* fresh = t->Add(s->sku);
    RKString code(u"F");
    fresh->Set(t, s->itCode, DBValue(DBValue::STRINGI, 0, &code));
  };
  DBTransaction* t = Begin();
  DBLObj* plain = t->Add(s->sku);  // nothing set beyond its defaults
  EXPECT_FALSE(plain->HasAlreadyChanged(t, nullptr));
  PutCount(t, a, 5);
  // Pass 1: the plain object is unchanged; pass 2: the object added in pass 1 got its code then.
  t->FireTriggers();
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  t->Rollback(true);
}

TEST_F(PhaseDeliveryTest, PassStartValuesStayWithTheirPassAndTransaction) {
  // The values kept at a pass's start are dropped at its end, their room kept for the next pass and
  // transaction: nothing of them may show through. Pass 1 writes some items and adds objects; pass 2
  // sees all of them changed before it, and writes more items than pass 1 did; a second transaction
  // writes the items again and sees none changed before its first pass.
  std::vector<DBLObj*> items;
  for (int i = 0; i < 150; ++i) items.push_back(MakeItem(RKString::Format("I%d", i), 1));
  std::vector<DBLObj*> added;
  std::vector<std::string> seen;
  auto probe = [&](const char* where, DBTransaction* t, const std::vector<DBLObj*>& objs) {
    int changed = 0;
    for (DBLObj* o : objs) changed += o->HasAlreadyChanged(t, nullptr);
    seen.push_back(std::string(where) + " " + std::to_string(changed) + "/" + std::to_string(objs.size()));
  };
  int round = 0;
  g_countRule[5] = [&](DBTransaction* t, DBLObj*) {
    std::vector<DBLObj*> firstItems(items.begin(), items.begin() + 40);
    for (DBLObj* o : firstItems) PutQty(t, o, 2 + round);
    added.clear();
    for (int i = 0; i < 40; ++i) {
      added.push_back(t->Add(s->sku));
      SetCode(t, added.back(), RKString::Format("N%d-%d", round, i));
      PutQty(t, added.back(), 3);
    }
    probe("pass 1 items", t, firstItems);
    probe("pass 1 added", t, added);
    PutCount(t, b, 6);
  };
  g_countRule[6] = [&](DBTransaction* t, DBLObj*) {
    probe("pass 2 items", t, std::vector<DBLObj*>(items.begin(), items.begin() + 40));
    probe("pass 2 added", t, added);
    for (DBLObj* o : items) PutQty(t, o, 5 + round);
    probe("pass 2 all items", t, items);
  };
  for (round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    seen.clear();
    DBTransaction* t = Begin();
    PutCount(t, a, 5);
    EXPECT_FALSE(t->Commit(0));
    EXPECT_EQ(seen, (std::vector<std::string>{"pass 1 items 0/40", "pass 1 added 0/40", "pass 2 items 40/40",
                                              "pass 2 added 40/40", "pass 2 all items 40/150"}));
    DBTransaction* undo = Begin();
    PutCount(undo, a, 0);
    PutCount(undo, b, 0);
    EXPECT_FALSE(undo->Commit(0));
  }
}

// ---------------------------------------------------------------------------------------------
// Rules shaped like the planning rules: an order with steps A -> B -> C (C supplies the order), one
// demand transaction per step and C's supply transaction, which carries a firm and a temporary
// allocation. The order's walks write every step to 0 or the minimum date and then recompute it;
// each step's rule invalidates the order's dates; the transactions' rule trims allocations when
// the message delivered is for their quantity. The structure (successors, lead times, the process
// factors, the allocation types) lives here; the values live in the database.

constexpr std::int64_t kMin = RKDateTime::kMinimum;
constexpr std::int64_t kMax = RKDateTime::kMaximum;
constexpr double kP = 1e-6;

enum Cls { ORDER, STEP, TRN, ALLOC, WHITEM, PROC, NCLS };
enum Mem { O_QTY, O_DUE, O_DUESTART, O_PSTART, O_PEND, O_CODE, S_QTY, S_SUPPLIED, S_DUE, S_PLANNED, S_CODE, T_QTY,
           T_DATE, A_QTY, W_REQ, P_CHANGE, NMEM };

// The values right after Add are the order's as a creator fills it in before its rules run.
RKDouble g_defQty(10.0);
RKDateTime g_defDue(1000), g_defNever(kMax);
RKString g_defCode(u"1");

struct ClassRow {
  const char16_t* name;
  int number;
};
constexpr ClassRow kClasses[NCLS] = {{u"Order", 70}, {u"Step", 71}, {u"Trn", 72}, {u"Alloc", 73}, {u"WhItem", 74},
                                     {u"Proc", 75}};
struct MemberRow {
  Cls cls;
  const char16_t* name;
  const char16_t* type;
  void* def;
};
const MemberRow kMembers[NMEM] = {
    {ORDER, u"quantity", u"RKDouble", &g_defQty},      {ORDER, u"dueDate", u"RKDateTime", &g_defDue},
    {ORDER, u"dueStartDate", u"RKDateTime", &g_defNever}, {ORDER, u"plannedStartDate", u"RKDateTime", nullptr},
    {ORDER, u"plannedEndDate", u"RKDateTime", nullptr}, {ORDER, u"code", u"DBString", &g_defCode},
    {STEP, u"qtyToSupply", u"RKDouble", nullptr},      {STEP, u"qtySupplied", u"RKDouble", nullptr},
    {STEP, u"dueDate", u"RKDateTime", nullptr},        {STEP, u"plannedDate", u"RKDateTime", nullptr},
    {STEP, u"code", u"DBString", nullptr},             {TRN, u"quantity", u"RKDouble", nullptr},
    {TRN, u"date", u"RKDateTime", nullptr},            {ALLOC, u"quantity", u"RKDouble", nullptr},
    {WHITEM, u"REQToUpdate", u"bool", nullptr},        {PROC, u"changeType", u"int", nullptr},
};

struct PlanSchema {
  explicit PlanSchema(MTMeta* m) {
    MTClass* root = static_cast<MTClass*>(db_MetaInfoP->DBLObj);
    int count[NCLS] = {};
    for (const MemberRow& r : kMembers) ++count[r.cls];
    for (int c = 0; c < NCLS; ++c)
      cls[c] = new MTClassForeign(m, kClasses[c].number, kClasses[c].name, 0, root, 65700 + 20 * c, 8 * count[c],
                                  sizeof(DBLObj), nullptr);
    int offset[NCLS] = {};
    for (int i = 0; i < NMEM; ++i) {
      const MemberRow& r = kMembers[i];
      mem[i] = new MTMember(cls[r.cls], r.name, offset[r.cls], m->FindType(r.type), 0);
      mem[i]->defaultValueP = r.def;
      offset[r.cls] += 8;
    }
  }
  MTClassForeign* cls[NCLS];
  MTMember* mem[NMEM];
};

PlanSchema* g_p = nullptr;

double Num(DBTransaction* t, const DBLObj* o, Mem m) {
  return static_cast<const RKDouble*>(o->GetFast(t, g_p->mem[m]))->GetValue();
}
std::int64_t Date(DBTransaction* t, const DBLObj* o, Mem m) {
  return static_cast<const RKDateTime*>(o->GetFast(t, g_p->mem[m]))->GetTime();
}
void SetNum(DBTransaction* t, DBLObj* o, Mem m, double v) {
  RKDouble d(v);
  o->Set(t, g_p->mem[m], DBValue(DBValue::DBDOUBLE, 0, &d));
}
void SetDate(DBTransaction* t, DBLObj* o, Mem m, std::int64_t v) {
  RKDateTime d(v);
  o->Set(t, g_p->mem[m], DBValue(DBValue::DBDATETIME, 0, &d));
}
void SetText(DBTransaction* t, DBLObj* o, Mem m, const RKString& v) {
  o->Set(t, g_p->mem[m], DBValue(DBValue::STRINGI, 0, &v));
}
bool Gone(DBTransaction* t, const DBLObj* o) { return o->IsDeleted(t, true); }
bool Changed(DBTransaction* t, const DBLObj* o, Mem m, bool flag) { return o->HasChanged(t, g_p->mem[m], flag); }

struct Net;
struct StepNode {
  DBLObj* obj = nullptr;
  std::int64_t lead = 10;
  double factor = 1;  // process data, read by the quantity walk
  std::vector<int> succ, pred;
  std::vector<DBLObj*> trns;
};
struct Net {
  DBLObj* order = nullptr;
  StepNode steps[3];
  DBLObj* out = nullptr;  // C's supply transaction
  DBLObj* wi = nullptr;
  std::map<const DBLObj*, std::vector<DBLObj*>> allocs;  // transaction -> its allocations
  std::set<const DBLObj*> firm;                           // the firm allocations
};

// The rules' state of one transaction.
struct Rules {
  bool on = false;
  bool nested = false;  // the step rule invalidates the order's due start date only when propagating
  std::set<const DBLObj*> skip;  // orders a creator already computed
  std::map<const DBLObj*, Net*> netOf;
  std::map<const DBLObj*, int> stepOf;
  std::map<const DBLObj*, DBLObj*> trnStep;
  std::map<const DBLObj*, std::function<void(DBTransaction*)>> procs;  // what a process change runs
  int pass = 0;
  std::vector<int> propagations;  // the passes in which an order propagated
};
Rules* g_r = nullptr;

std::vector<int> AliveSteps(DBTransaction* t, const Net& n) {
  std::vector<int> out;
  for (int i = 0; i < 3; ++i)
    if (!Gone(t, n.steps[i].obj)) out.push_back(i);
  return out;
}
std::vector<int> AliveOf(DBTransaction* t, const Net& n, const std::vector<int>& v) {
  std::vector<int> out;
  for (int i : v)
    if (!Gone(t, n.steps[i].obj)) out.push_back(i);
  return out;
}

void CalculateQuantities(DBTransaction* t, Net& n) {
  const double q = Num(t, n.order, O_QTY);
  const std::vector<int> steps = AliveSteps(t, n);
  for (int i : steps) SetNum(t, n.steps[i].obj, S_QTY, 0);
  if (q < kP) return;
  auto ready = [&](int i) {
    for (int x : AliveOf(t, n, n.steps[i].succ))
      if (Num(t, n.steps[x].obj, S_QTY) < kP) return false;
    return true;
  };
  std::vector<int> work;
  for (int i : steps)
    if (ready(i)) work.push_back(i);
  while (!work.empty()) {
    const int i = work.front();
    work.erase(work.begin());
    double base = q;
    const std::vector<int> succ = AliveOf(t, n, n.steps[i].succ);
    if (!succ.empty()) {
      base = Num(t, n.steps[succ[0]].obj, S_QTY);
      for (int x : succ) base = std::max(base, Num(t, n.steps[x].obj, S_QTY));
    }
    SetNum(t, n.steps[i].obj, S_QTY, base * n.steps[i].factor);
    if (std::abs(Num(t, n.steps[i].obj, S_QTY)) < kP) return;
    for (int p : AliveOf(t, n, n.steps[i].pred))
      if (ready(p) && std::find(work.begin(), work.end(), p) == work.end()) work.push_back(p);
  }
}

void CalculateDueDates(DBTransaction* t, Net& n) {
  const std::int64_t d = Date(t, n.order, O_DUE);
  const std::vector<int> steps = AliveSteps(t, n);
  for (int i : steps) SetDate(t, n.steps[i].obj, S_DUE, kMin);
  auto ready = [&](int i) {
    for (int x : AliveOf(t, n, n.steps[i].succ))
      if (Date(t, n.steps[x].obj, S_DUE) <= kMin) return false;
    return true;
  };
  std::vector<int> work;
  for (int i : steps)
    if (ready(i)) work.push_back(i);
  std::int64_t start = kMax;
  while (!work.empty()) {
    const int i = work.front();
    std::int64_t dd = d;
    const std::vector<int> succ = AliveOf(t, n, n.steps[i].succ);
    if (!succ.empty()) {
      dd = kMax;
      for (int x : succ) dd = std::min(dd, Date(t, n.steps[x].obj, S_DUE));
    }
    SetDate(t, n.steps[i].obj, S_DUE, dd - n.steps[i].lead);
    if (Date(t, n.steps[i].obj, S_DUE) < start) {
      start = Date(t, n.steps[i].obj, S_DUE);
      if (start == kMin) break;
    }
    work.erase(work.begin());
    for (int p : AliveOf(t, n, n.steps[i].pred))
      if (ready(p) && std::find(work.begin(), work.end(), p) == work.end()) work.push_back(p);
  }
  SetDate(t, n.order, O_DUESTART, start);
}

void CalculatePlannedDates(DBTransaction* t, Net& n) {
  const std::vector<int> steps = AliveSteps(t, n);
  std::int64_t end = Gone(t, n.steps[2].obj) ? kMin : Date(t, n.steps[2].obj, S_PLANNED);
  std::int64_t start = kMax;
  bool anyPlanned = false;
  for (int i : steps) {
    start = std::min(start, Date(t, n.steps[i].obj, S_PLANNED));
    anyPlanned |= Date(t, n.steps[i].obj, S_PLANNED) != kMin;
  }
  if (start == kMin) {
    if (anyPlanned)
      for (int i : steps) SetDate(t, n.steps[i].obj, S_PLANNED, kMin);
    start = end = kMin;
  }
  SetDate(t, n.order, O_PSTART, start);
  SetDate(t, n.order, O_PEND, end);
}

void DeleteTransaction(DBTransaction* t, Net& n, DBLObj* trn) {
  auto& as = n.allocs[trn];
  for (auto it = as.rbegin(); it != as.rend(); ++it) (*it)->Delete(t);
  trn->Delete(t);
}

void TrimAllocations(DBTransaction* t, Net& n, DBLObj* trn) {
  if (Gone(t, trn)) return;
  double rem = Num(t, trn, T_QTY);
  for (bool firm : {true, false}) {
    const auto& as = n.allocs[trn];
    for (auto it = as.rbegin(); it != as.rend(); ++it) {
      DBLObj* a = *it;
      if (Gone(t, a) || n.firm.count(a) != static_cast<std::size_t>(firm)) continue;
      double q = Num(t, a, A_QTY);
      if (q - rem >= kP) {
        if (rem >= kP) SetNum(t, a, A_QTY, rem);
        else a->Delete(t);
        q = rem;
      }
      rem -= q;
    }
  }
}

void TransactionsQuantity(DBTransaction* t, Net& n, int i) {
  for (DBLObj* trn : n.steps[i].trns) {
    if (Gone(t, trn)) continue;
    const double q = Num(t, n.steps[i].obj, S_QTY);
    if (q <= -kP) {
      DeleteTransaction(t, n, trn);
    } else {
      SetNum(t, trn, T_QTY, q);
      TrimAllocations(t, n, trn);
    }
  }
}

void TransactionsDate(DBTransaction* t, Net& n, int i) {
  for (DBLObj* trn : n.steps[i].trns) {
    if (Gone(t, trn)) continue;
    std::int64_t d = Date(t, n.steps[i].obj, S_PLANNED);
    if (d == kMin) d = Date(t, n.steps[i].obj, S_DUE);
    SetDate(t, trn, T_DATE, d);
  }
}

// The order's "calculate the quantity now": computes everything at once and marks the order so that
// its rule does not repeat it.
void CalculateNow(DBTransaction* t, Net& n) {
  g_r->skip.insert(n.order);
  CalculateQuantities(t, n);
  CalculateDueDates(t, n);
  for (int i : AliveSteps(t, n)) {
    TransactionsQuantity(t, n, i);
    TransactionsDate(t, n, i);
  }
}

void OrderRule(DBTransaction* t, DBLObj* o) {
  Net& n = *g_r->netOf.at(o);
  if (Gone(t, o) || o->HasErrors(t)) return;
  const bool skipped = g_r->skip.count(o) != 0;
  const bool propagateAdd = o->IsAdded(t, false) && !skipped;
  if ((!propagateAdd && !skipped) || o->HasAlreadyChanged(t, nullptr)) {
    g_r->propagations.push_back(g_r->pass);
    const bool qtyChanged = Changed(t, o, O_QTY, false);
    const bool dueChanged = Changed(t, o, O_DUE, false);
    if (qtyChanged) CalculateQuantities(t, n);
    if (dueChanged || Date(t, o, O_DUESTART) == kMax) CalculateDueDates(t, n);
  }
  if (Date(t, o, O_PSTART) == kMax) CalculatePlannedDates(t, n);
}

void StepRule(DBTransaction* t, DBLObj* s) {
  if (Gone(t, s)) return;
  Net& n = *g_r->netOf.at(s);
  const int i = g_r->stepOf.at(s);
  DBLObj* o = n.order;
  const bool qtyChanged = Changed(t, s, S_QTY, false);
  if (qtyChanged && Num(t, s, S_QTY) < kP) {
    s->Delete(t);
    return;
  }
  const bool propagate = g_r->skip.count(o) == 0;
  const bool added = s->IsAdded(t, false);
  if (qtyChanged) {
    if (propagate) TransactionsQuantity(t, n, i);
    if ((propagate || !g_r->nested) && !added) SetDate(t, o, O_DUESTART, kMax);
    if (!added) SetDate(t, s, S_PLANNED, kMin);
  } else if (!added && propagate && Changed(t, s, S_SUPPLIED, false)) {
    TransactionsQuantity(t, n, i);
  }
  const bool moved = Changed(t, s, S_PLANNED, false) ||
                     (Date(t, s, S_PLANNED) == kMin && Date(t, o, O_PSTART) != kMin);
  if (moved) {
    TransactionsDate(t, n, i);
    SetDate(t, o, O_PSTART, kMax);
    if (Date(t, s, S_PLANNED) == kMin) SetDate(t, s, S_PLANNED, kMin);
  } else if (propagate && Changed(t, s, S_DUE, false) && Date(t, s, S_PLANNED) == kMin) {
    TransactionsDate(t, n, i);
  }
}

void TransactionRule(DBTransaction* t, DBLObj* trn) {
  if (Gone(t, trn)) return;
  Net& n = *g_r->netOf.at(trn);
  unsigned char yes = 1;
  if (Changed(t, trn, T_DATE, true)) n.wi->Set(t, g_p->mem[W_REQ], DBValue(DBValue::BOOL, 0, &yes));
  if (!Changed(t, trn, T_QTY, true)) return;
  n.wi->Set(t, g_p->mem[W_REQ], DBValue(DBValue::BOOL, 0, &yes));
  const double q = Num(t, trn, T_QTY);
  if (q >= kP) TrimAllocations(t, n, trn);
  else if (std::abs(q) < kP) DeleteTransaction(t, n, trn);
}

void AllocationRule(DBTransaction* t, DBLObj* a) {
  if (!Gone(t, a) && Num(t, a, A_QTY) < kP) a->Delete(t);
}

void OnSet(DBLObj_Traps_set* msg) {
  msg->PassOn();
  if (!g_r->on) return;
  DBTransaction* t = msg->trnP;
  DBLObj* o = msg->objP;
  MTClass* c = o->GetClassP();
  if (c == g_p->cls[ORDER]) OrderRule(t, o);
  else if (c == g_p->cls[STEP]) StepRule(t, o);
  else if (c == g_p->cls[TRN]) TransactionRule(t, o);
  else if (c == g_p->cls[ALLOC]) AllocationRule(t, o);
  else if (c == g_p->cls[PROC]) g_r->procs.at(o)(t);
}

// An order added through the database is completed and computed by its add rule, unless a creator
// did that already.
void OnAddOrder(DBLObj_Traps_add* msg) {
  msg->PassOn();
  if (!g_r->on) return;
  DBTransaction* t = msg->trnP;
  DBLObj* o = msg->objP;
  if (Gone(t, o) || g_r->skip.count(o)) return;
  SetText(t, o, O_CODE, u"N1");
  CalculateNow(t, *g_r->netOf.at(o));
}

void OnPass(DBTransaction_Traps_common* msg) {
  ++g_r->pass;
  msg->PassOn();
}

class PlanningRulesTest : public LodestoreTest {
 protected:
  void SetUp() override {
    LodestoreTest::SetUp();
    plan = std::make_unique<PlanSchema>(s->meta.get());
    g_p = plan.get();
    g_r = &rules;
    auto* ft = dbDBTransaction_MetaInfoP->fireTriggers;
    for (Cls c : {ORDER, STEP, TRN, ALLOC, PROC}) dbDBLObj_MetaInfoP->set->AddTrap(u"rule", &OnSet, ft, plan->cls[c], nullptr);
    dbDBLObj_MetaInfoP->add->AddTrap(u"rule", &OnAddOrder, ft, plan->cls[ORDER]);
    ft->AddTrap(u"pass", &OnPass);
  }
  void TearDown() override {
    g_r = nullptr;
    g_p = nullptr;
    LodestoreTest::TearDown();
  }

  // A new transaction for the rules.
  DBTransaction* Start(bool nested) {
    rules.on = true;
    rules.nested = nested;
    rules.skip.clear();
    rules.pass = 0;
    rules.propagations.clear();
    return Begin();
  }

  DBLObj* Make(DBTransaction* t, Cls c, Net& n) {
    DBLObj* o = t->Add(plan->cls[c]);
    rules.netOf[o] = &n;
    return o;
  }

  // The objects of an order (values right after Add), in `t`.
  Net& Build(DBTransaction* t) {
    nets.push_back(std::make_unique<Net>());
    Net& n = *nets.back();
    n.order = Make(t, ORDER, n);
    for (int i = 0; i < 3; ++i) {
      n.steps[i].obj = Make(t, STEP, n);
      rules.stepOf[n.steps[i].obj] = i;
    }
    n.steps[0].succ = {1};
    n.steps[1].succ = {2};
    n.steps[1].pred = {0};
    n.steps[2].pred = {1};
    n.wi = Make(t, WHITEM, n);
    for (int i = 0; i < 3; ++i) {
      DBLObj* demand = Make(t, TRN, n);
      n.steps[i].trns.push_back(demand);
    }
    n.out = Make(t, TRN, n);
    n.steps[2].trns.insert(n.steps[2].trns.begin(), n.out);
    return n;
  }

  // A committed, consistent order of quantity 10 due at 1000, its steps planned 5 before their due
  // dates when `planned`, C's supply transaction allocated firm 5 and temporary 5.
  Net& Committed(bool planned) {
    rules.on = false;
    DBTransaction* t = Begin();
    Net& n = Build(t);
    CalculateQuantities(t, n);
    CalculateDueDates(t, n);
    for (int i = 0; i < 3; ++i) {
      TransactionsQuantity(t, n, i);
      TransactionsDate(t, n, i);
    }
    if (planned) {
      for (StepNode& s : n.steps) SetDate(t, s.obj, S_PLANNED, Date(t, s.obj, S_DUE) - 5);
      CalculatePlannedDates(t, n);
    }
    for (bool firm : {true, false}) {
      DBLObj* a = Make(t, ALLOC, n);
      SetNum(t, a, A_QTY, 5);
      n.allocs[n.out].push_back(a);
      if (firm) n.firm.insert(a);
    }
    EXPECT_FALSE(t->Commit(0));
    return n;
  }

  // An order made in `t` as a creator makes it (computed at once, marked), or added for its add rule.
  Net& Created(DBTransaction* t, bool byCreator) {
    Net& n = Build(t);
    for (int i = 0; i < 3; ++i) SetText(t, n.steps[i].obj, S_CODE, RKString(std::u16string(1, u"ABC"[i])));
    if (byCreator) {
      SetText(t, n.order, O_CODE, u"N1");
      CalculateNow(t, n);
    }
    return n;
  }

  // A committed process object whose change runs `what`.
  DBLObj* Process(std::function<void(DBTransaction*)> what) {
    const bool was = rules.on;
    rules.on = false;
    DBTransaction* t = Begin();
    DBLObj* p = t->Add(plan->cls[PROC]);
    std::int32_t one = 1;
    p->Set(t, plan->mem[P_CHANGE], DBValue(DBValue::INT, 0, &one));
    EXPECT_FALSE(t->Commit(0));
    rules.procs[p] = std::move(what);
    rules.on = was;
    return p;
  }
  void Change(DBTransaction* t, DBLObj* process) {
    std::int32_t three = 3;
    process->Set(t, plan->mem[P_CHANGE], DBValue(DBValue::INT, 0, &three));
  }

  // What an order and its steps, transactions and allocations end with.
  struct Outcome {
    std::vector<double> qty;
    std::vector<std::int64_t> due, planned;
    std::int64_t dueStart, plannedStart, plannedEnd;
    std::vector<double> trns;    // dA, dB, sC, dC (-1: deleted)
    std::vector<double> allocs;  // firm, temporary (-1: deleted)
    bool operator==(const Outcome&) const = default;
    friend void PrintTo(const Outcome& o, std::ostream* os) {
      auto list = [&](const char* name, const auto& v) {
        *os << name << " {";
        for (auto x : v) *os << " " << x;
        *os << " } ";
      };
      list("qty", o.qty);
      list("due", o.due);
      list("planned", o.planned);
      *os << "dueStart " << o.dueStart << " plannedStart " << o.plannedStart << " plannedEnd " << o.plannedEnd << " ";
      list("trns", o.trns);
      list("allocs", o.allocs);
    }
  };
  Outcome Read(DBTransaction* t, const Net& n) {
    Outcome r;
    for (const StepNode& s : n.steps) {
      r.qty.push_back(Num(t, s.obj, S_QTY));
      r.due.push_back(Date(t, s.obj, S_DUE));
      r.planned.push_back(Date(t, s.obj, S_PLANNED));
    }
    r.dueStart = Date(t, n.order, O_DUESTART);
    r.plannedStart = Date(t, n.order, O_PSTART);
    r.plannedEnd = Date(t, n.order, O_PEND);
    for (const DBLObj* trn : {n.steps[0].trns[0], n.steps[1].trns[0], n.out, n.steps[2].trns[1]})
      r.trns.push_back(Gone(t, trn) ? -1 : Num(t, trn, T_QTY));
    auto it = n.allocs.find(n.out);
    if (it != n.allocs.end())
      for (const DBLObj* a : it->second) r.allocs.push_back(Gone(t, a) ? -1 : Num(t, a, A_QTY));
    return r;
  }

  std::unique_ptr<PlanSchema> plan;
  Rules rules;
  std::vector<std::unique_ptr<Net>> nets;
  Net* latest = nullptr;  // the order a scenario's rule made
};

TEST_F(PlanningRulesTest, ScenariosSettleInTheirPassesWithTheirValues) {
  using Acts = std::function<Net&(DBTransaction*&, bool nested)>;
  const Outcome q20{{20, 20, 20}, {970, 980, 990}, {0, 0, 0}, 970, 0, 0, {20, 20, 20, 20}, {5, 5}};
  const Outcome s5{{20, 20, 10}, {970, 980, 990}, {0, 0, 0}, 970, 0, 0, {20, 20, 10, 10}, {5, 5}};
  const Outcome fresh{{10, 10, 10}, {970, 980, 990}, {0, 0, 0}, 970, 0, 0, {10, 10, 10, 10}, {}};
  const Outcome moved{{10, 10, 10}, {1470, 1480, 1490}, {0, 0, 0}, 1470, 0, 0, {10, 10, 10, 10}, {}};
  auto setQty = [this](bool planned, Mem m, double v, bool onOrder) -> Acts {
    return [=, this](DBTransaction*& t, bool nested) -> Net& {
      Net& n = Committed(planned);
      t = Start(nested);
      SetNum(t, onOrder ? n.order : n.out, m, v);
      return n;
    };
  };
  // A process change whose rule changes B's factor and computes the order at once.
  auto process = [this](bool planned) -> Acts {
    return [=, this](DBTransaction*& t, bool nested) -> Net& {
      Net& n = Committed(planned);
      DBLObj* p = Process([&n](DBTransaction* tt) {
        n.steps[1].factor = 2;
        CalculateNow(tt, n);
      });
      t = Start(nested);
      Change(t, p);
      return n;
    };
  };
  struct Case {
    const char* name;
    Acts acts;
    int passes[2];  // step rule reading: flat, nested
    std::vector<int> propagations[2];
    Outcome outcome;
  };
  const Case cases[] = {
      {"S1 existing order, unplanned, quantity 10 -> 20", setQty(false, O_QTY, 20, true), {4, 4}, {{1, 3, 4}, {1, 3, 4}},
       q20},
      {"S2 existing order, planned, quantity 10 -> 20", setQty(true, O_QTY, 20, true), {5, 5},
       {{1, 3, 4, 5}, {1, 3, 4, 5}}, q20},
      {"S3 existing order, planned, due date 1000 -> 2000",
       [this](DBTransaction*& t, bool nested) -> Net& {
         Net& n = Committed(true);
         t = Start(nested);
         SetDate(t, n.order, O_DUE, 2000);
         return n;
       },
       {2, 2}, {{1, 2}, {1, 2}},
       {{10, 10, 10}, {1970, 1980, 1990}, {965, 975, 985}, 1970, 965, 985, {10, 10, 10, 10}, {5, 5}}},
      // The transactions' rule trims the allocations: firm 5 stays, the temporary one goes to 1.
      {"S4 supply transaction set 10 -> 6", setQty(false, T_QTY, 6, false), {2, 2}, {{}, {}},
       {{10, 10, 10}, {970, 980, 990}, {0, 0, 0}, 970, 0, 0, {10, 10, 6, 10}, {5, 1}}},
      {"S5 process change computes at once, planned", process(true), {5, 5}, {{3, 4, 5}, {3, 4, 5}}, s5},
      {"S5u the same, unplanned", process(false), {4, 2}, {{3}, {}}, s5},
      {"S6 order made by a creator",
       [this](DBTransaction*& t, bool nested) -> Net& {
         t = Start(nested);
         return Created(t, true);
       },
       {1, 1}, {{1}, {1}}, fresh},
      {"S7 order added through the database",
       [this](DBTransaction*& t, bool nested) -> Net& {
         t = Start(nested);
         return Created(t, false);
       },
       {2, 2}, {{2}, {2}}, fresh},
      // The creator's mark keeps the step rule from carrying the new quantity to the transactions:
      // a fault of the rules, not of the core (they stay at 10). The steps' messages the order's
      // delivery queues are moved on by their own earlier messages, delivered later in pass 1.
      {"S8 order made by a creator, then its quantity changed",
       [this](DBTransaction*& t, bool nested) -> Net& {
         t = Start(nested);
         Net& n = Created(t, true);
         SetNum(t, n.order, O_QTY, 15);
         return n;
       },
       {1, 1}, {{1}, {1}}, {{15, 15, 15}, {970, 980, 990}, {0, 0, 0}, 970, 0, 0, {10, 10, 10, 10}, {}}},
      {"S9 a rule delivered first moves the new order's due date",
       [this](DBTransaction*& t, bool nested) -> Net& {
         DBLObj* p = Process([this](DBTransaction* tt) { SetDate(tt, latest->order, O_DUE, 1500); });
         t = Start(nested);
         Change(t, p);
         latest = &Created(t, true);
         return *latest;
       },
       {2, 2}, {{1, 2}, {1, 2}}, moved},
      // The order's pass-2 recomputation is moved on by the order's own messages from pass 1.
      {"S10 a creator makes the order inside pass 1, a later rule moves its due date",
       [this](DBTransaction*& t, bool nested) -> Net& {
         DBLObj* creator = Process([this](DBTransaction* tt) { latest = &Created(tt, true); });
         DBLObj* later = Process([this](DBTransaction* tt) { SetDate(tt, latest->order, O_DUE, 1500); });
         t = Start(nested);
         Change(t, creator);
         Change(t, later);
         // The order exists once the transaction has run its rules.
         EXPECT_FALSE(t->Commit(0));
         EXPECT_TRUE(ErrorNumbers(t).empty());
         t = nullptr;
         return *latest;
       },
       {2, 2}, {{2}, {2}}, moved},
  };
  for (const Case& c : cases)
    for (bool nested : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (nested ? ", nested reading" : ", flat reading"));
      DBTransaction* t = nullptr;
      Net& n = c.acts(t, nested);
      if (t) {
        EXPECT_FALSE(t->Commit(0));
        EXPECT_TRUE(ErrorNumbers(t).empty());
      }
      EXPECT_EQ(rules.pass, c.passes[nested]);
      std::vector<int> props = rules.propagations;
      props.erase(std::unique(props.begin(), props.end()), props.end());
      EXPECT_EQ(props, c.propagations[nested]);
      EXPECT_EQ(Read(db->GetRootP(), n), c.outcome);
      rules.on = false;
    }
}

// What a settled order must show: steps and transactions following the order's quantity, due date
// and process factors, the order's start dates computed (never left at the maximum).
std::vector<std::string> Unsettled(DBTransaction* t, const Net& n) {
  std::vector<std::string> bad;
  const DBLObj* o = n.order;
  if (Date(t, o, O_DUESTART) == kMax) bad.push_back("due start date left at the maximum");
  if (Date(t, o, O_PSTART) == kMax) bad.push_back("planned start date left at the maximum");
  const std::vector<int> alive = AliveSteps(t, n);
  if (alive.size() == 3) {
    double qty = Num(t, o, O_QTY);
    std::int64_t due = Date(t, o, O_DUE);
    bool anyUnplanned = false;
    std::int64_t first = kMax;
    for (int i = 2; i >= 0; --i) {
      const DBLObj* s = n.steps[i].obj;
      qty *= n.steps[i].factor;
      due -= n.steps[i].lead;
      if (std::abs(Num(t, s, S_QTY) - qty) >= kP) bad.push_back("step " + std::to_string(i) + " quantity");
      if (Date(t, s, S_DUE) != due) bad.push_back("step " + std::to_string(i) + " due date");
      anyUnplanned |= Date(t, s, S_PLANNED) == kMin;
      first = std::min(first, Date(t, s, S_PLANNED));
    }
    if (Date(t, o, O_DUESTART) != due) bad.push_back("due start date");
    if (Date(t, o, O_PSTART) != (anyUnplanned ? kMin : first)) bad.push_back("planned start date");
  }
  for (int i : alive)
    for (const DBLObj* trn : n.steps[i].trns)
      if (!Gone(t, trn) && std::abs(Num(t, trn, T_QTY) - Num(t, n.steps[i].obj, S_QTY)) >= kP)
        bad.push_back("transaction of step " + std::to_string(i) + " quantity");
  return bad;
}

TEST_F(PlanningRulesTest, RandomChangesSettleFarFromThePassLimit) {
  // Orders planned or not; one to three changes of the order's quantity, its due date, a step's
  // planned date, or a process (which computes the order at once); both readings of the step rule
  // never approach the pass limit.
  std::mt19937 rng(7);
  auto chance = [&] { return std::uniform_real_distribution<double>(0, 1)(rng); };
  enum Act { QTY, DUE, STEP_PLANNED, PROCESS };
  int most = 0;
  for (int run = 0; run < 1000; ++run) {
    const bool planned = chance() < 0.5;
    std::vector<Act> acts(1 + rng() % 3);
    for (Act& a : acts) a = static_cast<Act>(rng() % 4);
    const double r = chance();
    const int k = static_cast<int>(rng() % 3);
    for (bool nested : {true, false}) {
      Net& n = Committed(planned);
      std::vector<DBLObj*> processes;
      for (Act a : acts)
        if (a == PROCESS)
          processes.push_back(Process([&n, k](DBTransaction* tt) {
            n.steps[k].factor = 2;
            CalculateNow(tt, n);
          }));
      DBTransaction* t = Start(nested);
      std::size_t next = 0;
      for (Act a : acts) {
        const int level = 1 + static_cast<int>(r * 3);
        if (a == QTY) SetNum(t, n.order, O_QTY, 10.0 + 10 * level);
        if (a == DUE) SetDate(t, n.order, O_DUE, 1000 + 100 * level);
        if (a == STEP_PLANNED) SetDate(t, n.steps[k].obj, S_PLANNED, 500 + 7 * k);
        if (a == PROCESS) Change(t, processes[next++]);
      }
      const std::string trace = "run " + std::to_string(run) + (nested ? " nested" : " flat");
      ASSERT_FALSE(t->Commit(0)) << trace << ": " << ::testing::PrintToString(ErrorNumbers(t));
      // The flat reading of the step rule invalidates an order its creator computed; when the
      // order's own message shows it the maximum in a pass where it has not changed yet, its rule
      // passes, and the step's message that would show it again in the next pass has been moved on
      // (left with no change, and dropped): the order keeps the maximum (a process, a step's
      // planned date, a process, on an unplanned order: 5 runs in 1000). The nested reading always
      // settles.
      if (nested) {
        EXPECT_EQ(Unsettled(db->GetRootP(), n), std::vector<std::string>{}) << trace;
      }
      most = std::max(most, rules.pass);
      rules.on = false;
    }
  }
  // These rules settle within 5 passes whatever the change.
  EXPECT_LE(most, 5);
  RecordProperty("most_passes", most);
}

TEST_F(PlanningRulesTest, AWarningOnTheOrderDoesNotStopItsRule) {
  // The order's rule stops on errors of the order; a warning (as the phantom resynchronisation
  // raises) is none, so the new quantity still reaches the steps.
  for (RKErrorI::Severity severity : {RKErrorI::E_WARNING, RKErrorI::E_NORMAL}) {
    SCOPED_TRACE(severity);
    Net& n = Committed(false);
    DBTransaction* t = Start(false);
    t->AddError(NewAPIError(20933, severity), n.order);
    SetNum(t, n.order, O_QTY, 20);
    t->FireTriggers();
    EXPECT_EQ(Num(t, n.steps[0].obj, S_QTY), severity == RKErrorI::E_WARNING ? 20 : 10);
    EXPECT_EQ(t->Commit(0), severity != RKErrorI::E_WARNING);
    rules.on = false;
  }
}

}  // namespace
