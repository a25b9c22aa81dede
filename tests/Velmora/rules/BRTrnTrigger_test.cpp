// Named working sets of a transaction: found by name, free of repeats, walked safely while rules
// change them, and gone with their transaction.
#include "rules/BRTrnTrigger.h"

#include "rules/BRError.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "BRRulesFixture.h"

namespace {

constexpr const char16_t* kName = u"BOSite_CheckCollisions";
using Sites = BRTrnTrigger<DBLObj>;

class BRTrnTriggerTest : public BRRulesTest {
 protected:
  std::vector<DBLObj*> MakeSites(int n) {
    std::vector<DBLObj*> sites;
    for (int i = 0; i < n; ++i) sites.push_back(AddSite(RKString::Format("S%d", i).str().c_str()));
    return sites;
  }
};

TEST_F(BRTrnTriggerTest, FindCreatesOnlyWhenAskedAndAlwaysFindsTheSameSet) {
  EXPECT_EQ(Sites::FindTmp(trn_, kName, false), nullptr);
  EXPECT_EQ(Sites::FindTmp(trn_, kName, false), nullptr);  // the first call made nothing
  Sites* set = Sites::FindTmp(trn_, kName, true);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->itr, set->v.end());
  EXPECT_EQ(Sites::FindTmp(trn_, kName, true), set);
  EXPECT_EQ(Sites::FindTmp(trn_, kName, false), set);
  EXPECT_EQ(Sites::FindTmp(Begin(), kName, false), nullptr);  // another transaction's sets are its own
  EXPECT_EQ(Sites::FindTmp(trn_, u"BOSupplyOrder_SkipPropagation", false), nullptr);
  // A flag of the same name is not taken for a set; whichever comes first, the set is found. A set
  // counts as a flag, as any temporary of the name does.
  BRFlag(trn_, u"flagged");
  EXPECT_EQ(Sites::FindTmp(trn_, u"flagged", false), nullptr);
  Sites* made = Sites::FindTmp(trn_, u"flagged", true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Sites::FindTmp(trn_, u"flagged", false), made);
  EXPECT_TRUE(BRFlag::Find(trn_, u"flagged"));
  EXPECT_TRUE(BRFlag::Find(trn_, kName));
  BRFlag(trn_, kName);
  BRFlag(trn_, kName);
  EXPECT_EQ(Sites::FindTmp(trn_, kName, true), set);
  EXPECT_EQ(Sites::FindTmp(trn_, kName, false), set);
  EXPECT_TRUE(BRFlag::Find(trn_, kName));
}

TEST_F(BRTrnTriggerTest, InsertKeepsOneOfEachAndRemoveOfAnAbsentObjectChangesNothing) {
  std::vector<DBLObj*> s = MakeSites(3);
  EXPECT_FALSE(Sites::Contains(trn_, kName, s[0]));
  EXPECT_TRUE(Sites::Insert(trn_, kName, s[1]));
  EXPECT_FALSE(Sites::Insert(trn_, kName, s[1]));
  EXPECT_TRUE(Sites::Insert(trn_, kName, s[0]));
  EXPECT_FALSE(Sites::Remove(trn_, kName, s[2]));
  Sites* set = Sites::FindTmp(trn_, kName, false);
  ASSERT_EQ(set->v.size(), 2u);
  EXPECT_TRUE(Sites::Compare(set->Snapshot()[0], set->Snapshot()[1]));  // address order
  EXPECT_TRUE(Sites::Remove(trn_, kName, s[1]));
  EXPECT_FALSE(Sites::Contains(trn_, kName, s[1]));
  EXPECT_TRUE(Sites::Contains(trn_, kName, s[0]));
  bool found = true;
  Sites* empty = Sites::FindTmp(trn_, u"another", true);
  EXPECT_EQ(empty->v.lower_bound(s[0], found), empty->v.end());
  EXPECT_FALSE(found);
}

// A rule walking a set may make other rules add to it or remove from it: the walk goes over a copy,
// which the changes cannot invalidate; emptying the set does not remove it.
TEST_F(BRTrnTriggerTest, AWalkOverASnapshotSurvivesChangesToTheSet) {
  std::vector<DBLObj*> s = MakeSites(40);
  for (int i = 0; i < 10; ++i) Sites::Insert(trn_, kName, s[i]);
  Sites* set = Sites::FindTmp(trn_, kName, false);
  std::vector<DBLObj*> walked;
  for (DBLObj* site : set->Snapshot()) {
    walked.push_back(site);
    for (int i = 10; i < 40; ++i) Sites::Insert(trn_, kName, s[i]);  // the storage moves
    Sites::Remove(trn_, kName, site);
  }
  EXPECT_EQ(walked.size(), 10u);
  EXPECT_EQ(set->v.size(), 30u);
  while (!set->v.empty()) set->v.erase(set->v.begin());
  EXPECT_EQ(Sites::FindTmp(trn_, kName, false), set);
}

// A rule that walks the set with its cursor: the cursor stays on its element while others are added
// and removed, and moves on to the next one when its own element is removed.
TEST_F(BRTrnTriggerTest, TheCursorSurvivesChangesToTheSet) {
  std::vector<DBLObj*> s = MakeSites(20);
  std::sort(s.begin(), s.end(), Sites::Compare);
  for (int i = 0; i < 20; i += 2) Sites::Insert(trn_, kName, s[i]);
  Sites* set = Sites::FindTmp(trn_, kName, false);
  std::vector<DBLObj*> walked;
  for (set->itr = set->v.begin(); set->itr != set->v.end();) {
    DBLObj* current = *set->itr;
    walked.push_back(current);
    if (walked.size() == 1)
      for (int i = 1; i < 20; i += 2) Sites::Insert(trn_, kName, s[i]);  // after the cursor, and between
    Sites::Remove(trn_, kName, current);  // the cursor's own element: it moves on
  }
  // Every element once, in order, the ones added during the walk included.
  EXPECT_EQ(walked, s);
  EXPECT_TRUE(set->v.empty());
}

// The cursor is kept by every removal, whichever way a rule makes it: an element taken out through
// the elements themselves moves the cursor on as Remove does, and an emptied set leaves it at the end.
TEST_F(BRTrnTriggerTest, TheCursorSurvivesEveryRemoval) {
  std::vector<DBLObj*> s = MakeSites(3);
  std::sort(s.begin(), s.end(), Sites::Compare);
  const struct {
    const char* name;
    void (*remove)(Sites*, DBLObj*);
  } removals[] = {
      {"erase of the object", [](Sites* set, DBLObj* obj) { set->v.erase(obj); }},
      {"erase of its position", [](Sites* set, DBLObj* obj) {
         bool found = false;
         set->v.erase(set->v.lower_bound(obj, found));
       }},
  };
  for (const auto& r : removals) {
    SCOPED_TRACE(r.name);
    DBTransaction* trn = Begin();
    for (DBLObj* site : s) Sites::Insert(trn, kName, site);
    Sites* set = Sites::FindTmp(trn, kName, false);
    set->itr = std::next(set->v.begin());
    r.remove(set, s[1]);
    ASSERT_NE(set->itr, set->v.end());
    EXPECT_EQ(*set->itr, s[2]);
    set->v.clear();
    EXPECT_EQ(set->itr, set->v.end());
    trn->Rollback(true);
  }
}

TEST_F(BRTrnTriggerTest, ASetEndsWithItsTransactionWhateverTheEnd) {
  std::vector<DBLObj*> s = MakeSites(1);
  ASSERT_FALSE(trn_->Commit(0));
  for (int end = 0; end < 3; ++end) {
    DBTransaction* trn = Begin();
    ASSERT_TRUE(Sites::Insert(trn, kName, s[0]));
    ASSERT_NE(Sites::FindTmp(trn, u"made", true), nullptr);  // owned by the transaction from here on
    if (end == 0) {
      EXPECT_FALSE(trn->Commit(0));
    } else if (end == 1) {
      EXPECT_TRUE(trn->Rollback(true));
    } else {
      BRError(trn, s[0], 17);
      EXPECT_TRUE(trn->Commit(0));  // a failed commit ends it too
    }
    EXPECT_EQ(Sites::FindTmp(trn, kName, false), nullptr) << end;
    EXPECT_EQ(Sites::FindTmp(trn, u"made", false), nullptr) << end;
    // An ended transaction takes no new set: it would never release it.
    EXPECT_EQ(Sites::FindTmp(trn, kName, true), nullptr) << end;
    EXPECT_FALSE(Sites::Insert(trn, kName, s[0])) << end;
    EXPECT_FALSE(Sites::Remove(trn, kName, s[0])) << end;
    EXPECT_EQ(trn->FindTmp(RKString(kName)), nullptr) << end;
  }
}

// The set against a plain std::set under random inserts, removals, lookups, walks and transaction
// ends. Walks are rare, so that long runs of membership-only use come before each ordered read.
TEST_F(BRTrnTriggerTest, BehavesLikeAnOrderedSetUnderRandomOperations) {
  std::vector<DBLObj*> s = MakeSites(300);
  s.push_back(nullptr);
  ASSERT_FALSE(trn_->Commit(0));
  std::mt19937 random(20261214);
  DBTransaction* trn = Begin();
  std::set<DBLObj*> reference;
  for (int step = 0; step < 20000; ++step) {
    DBLObj* obj = s[random() % s.size()];
    const unsigned what = random() % 1000;
    if (what < 450) {
      EXPECT_EQ(Sites::Insert(trn, kName, obj), reference.insert(obj).second) << step;
    } else if (what < 700) {
      EXPECT_EQ(Sites::Remove(trn, kName, obj), reference.erase(obj) == 1) << step;
    } else if (what < 990) {
      EXPECT_EQ(Sites::Contains(trn, kName, obj), reference.count(obj) == 1) << step;
    } else if (what < 995) {
      if (Sites* set = Sites::FindTmp(trn, kName, false)) {
        ASSERT_EQ(set->Snapshot(), std::vector<DBLObj*>(reference.begin(), reference.end()))
            << step;
      }
    } else {
      if (random() % 2) {
        EXPECT_FALSE(trn->Commit(0));
      } else {
        EXPECT_TRUE(trn->Rollback(true));
      }
      EXPECT_EQ(Sites::FindTmp(trn, kName, false), nullptr);
      reference.clear();
      trn = Begin();
    }
  }
}

}  // namespace
