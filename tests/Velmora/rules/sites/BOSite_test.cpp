// Sites and site groups: the order-code collisions of a site (the renumbering pass that the
// fire-triggers phase runs for the queued sites, the report-only pass of every site change), the
// default time zone, the creators and the loop check of the site-group tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BRRulesFixture.h"
#include "../../classes/qsTestOrders.h"
#include "admin/BOParameter.h"
#include "frame/qsDatabaseTraps.h"
#include "classes/qsInterfaces.h"
#include "rules/BRTrnTrigger.h"
#include "rules/sites/BRSiteNumber.h"

namespace {

// Stands in for the planned-order numbering: a supply order added puts its site into the set of
// sites to check, at the fire-triggers phase.
void QueueTheSite(DBLObj_Traps_add* msg) {
  msg->PassOn();
  BOWarehouseItemI* item = static_cast<BOOrder*>(msg->objP)->GetWarehouseItemP(msg->trnP);
  BOSiteI* site = item ? item->GetSiteP(msg->trnP) : nullptr;
  if (site) BRTrnTrigger<BOSite>::Insert(msg->trnP, BOSiteI::CheckCollisions, static_cast<BOSite*>(site));
}

const RKDateTime kDay(1700006400);
constexpr unsigned kNextPurchaseOrderNumber = 4307;
constexpr unsigned kDefaultTimeZone = 4315;

RKString Code(const std::string& text) { return RKString(std::u16string(text.begin(), text.end())); }

class BOSiteTest : public BRRulesTest {
 protected:
  void SetUp() override {
    BRRulesTest::SetUp();
    UseNewSite(u"S");
  }

  // A site of its own for a test or a case: warehouse W with the items A and B, warehouse W2 with
  // the items C and D (walked in that order).
  void UseNewSite(const char16_t* code) {
    site_ = static_cast<BOSite*>(AddSite(code));
    BOWarehouseI* first = AddWarehouse(site_, u"W");
    BOWarehouseI* second = AddWarehouse(site_, u"W2");
    itemA_ = AddSKU(first, u"A");
    itemB_ = AddSKU(first, u"B");
    itemC_ = AddSKU(second, u"C");
    itemD_ = AddSKU(second, u"D");
  }

  BOWarehouseSKUItemI* AddSKU(BOWarehouseI* warehouse, const char16_t* code) {
    return AddItem(warehouse, code);
  }
  // A planned order of the interface class T (a purchase order unless said) on the item.
  template <class T = BOPurchaseOrderI>
  static BOSupplyOrder* AddOrder(DBTransaction* trn, BOWarehouseItemI* item, const RKString& code,
                                 BOSOStatus status = SOS_Planned) {
    T* order = T::Add(trn);
    order->SetCode(trn, code);
    order->SetWarehouseItemP(trn, item);
    order->SetQuantity(trn, RKDouble(10.0));
    order->SetDueDate(trn, kDay);
    order->SetStatus(trn, status);
    if constexpr (std::is_same_v<T, BOManufacturingOrderI>)
      order->SetSourcingProcessP(trn, qsManufacturingSourceOf(trn, item));
    // Its supplying step with the step's output, which a planned order requires.
    BOBOMStepI* step = BOBOMStepI::Add(trn);
    step->SetCode(trn, RKString(u"10"));
    step->SetPlannedSupplyOrderP(trn, order);
    order->SetSOStepSupplyingP(trn, step);
    qsAddStepOutput(trn, order, step, item, RKDouble(10.0), kDay);
    return order;
  }
  // Commits what the fixture and the test added so far (the orders that exist before the
  // transaction under test) and begins that transaction.
  DBTransaction* Next() {
    EXPECT_FALSE(trn_->Commit(0));
    trn_ = Begin();
    return trn_;
  }
  // Queues the site as the planned-order numbering does and resolves the queued sites as the
  // fire-triggers phase does.
  void Renumber(DBTransaction* trn) {
    ASSERT_TRUE(BRTrnTrigger<BOSite>::Insert(trn, BOSiteI::CheckCollisions, site_));
    ResolveCollidingSites(trn, &qsResolveSiteCollisions);
  }
  static void SetBounds(DBTransaction* trn, const char16_t* min, const char16_t* max) {
    BOParameter* param = BOParameter::GetParameterFromNumber(trn, kNextPurchaseOrderNumber);
    ASSERT_NE(param, nullptr);
    param->SetMinValue(trn, RKString(min));
    param->SetMaxValue(trn, RKString(max));
  }
  void SetCounter(DBTransaction* trn, int value) {
    site_->SetPVONextPurchaseOrderNumber(RKSmartPtr<DBTransactionI>(trn), value);
  }
  // The site's own value of the purchase-order counter; none when it has no override.
  std::optional<int> Counter(DBTransaction* trn) const {
    const RKSmartPtr<DBTransactionI> t(trn);
    if (site_->GetPVONextPurchaseOrderNumberClsType(t) != CT_BOSite) return std::nullopt;
    return site_->GetPVONextPurchaseOrderNumber(t);
  }
  // The numbers and first parameters of the transaction's errors and warnings.
  static std::vector<std::string> Reported(const DBTransaction* trn) {
    std::vector<std::string> out;
    for (const RKSmartPtr<RKErrorI>& e : trn->GetErrors()) {
      std::string line = std::to_string(e->GetNumber());
      if (!e->GetParams().empty()) line += ' ' + e->GetParams().front().AsUTF8();
      out.push_back(line);
    }
    return out;
  }

  BOSite* site_ = nullptr;
  BOWarehouseSKUItemI* itemA_ = nullptr;
  BOWarehouseSKUItemI* itemB_ = nullptr;
  BOWarehouseSKUItemI* itemC_ = nullptr;
  BOWarehouseSKUItemI* itemD_ = nullptr;
};

// The renumbering pass on the purchase-order counter: bounds, the site's counter, the numbers of
// older orders (on the items A and B), and the codes of two orders added in the transaction (on C,
// then D, in walk order).
struct RenumberCase {
  const char* what;
  const char16_t* min;
  const char16_t* max;
  std::optional<int> counter;  // the site's override before the pass
  std::vector<std::string> older;
  std::vector<std::string> added;
  std::vector<std::string> after;  // the added orders' codes after the pass
  std::optional<int> counterAfter;
};

TEST_F(BOSiteTest, RenumberingGivesEachAddedDuplicateTheCountersNextFreeNumber) {
  const RenumberCase cases[] = {
      {"counter at 120 in [100, 150], 120 and 121 taken", u"100", u"150", 120, {"00000120", "00000121"},
       {"00000120", "00000120"}, {"00000122", "00000123"}, 124},
      {"the first holder of a new number keeps it", u"", u"", 7, {}, {"00000042", "00000042"},
       {"00000042", "00000007"}, 8},
      {"every number of [1, 5] taken: nothing changes", u"1", u"5", std::nullopt,
       {"00000001", "00000002", "00000003", "00000004", "00000005"}, {"00000003", "00000006"},
       {"00000003", "00000006"}, std::nullopt},
      {"100 and 1 to 9 taken in [1, 100]: wraps to 10", u"1", u"100", 100,
       {"00000100", "00000001", "00000002", "00000003", "00000004", "00000005", "00000006", "00000007", "00000008",
        "00000009"},
       {"00000100", "00000500"}, {"00000010", "00000500"}, 11},
      {"no bounds: 1 to 99999999", u"", u"", 99999999, {"99999999", "00000001"}, {"00000001", "00000077"},
       {"00000002", "00000077"}, 3},
      {"bounds that are no integers read as 0", u"low", u"9x", 99999999, {"99999999", "00000001"},
       {"00000001", "00000077"}, {"00000002", "00000077"}, 3},
      {"a negative lower bound is 1, an upper bound of 0 is 99999999", u"-5", u"0", -3, {"00000001", "00000002"},
       {"00000001", "00000077"}, {"00000003", "00000077"}, 4},
      {"an upper bound not above the lower one + 1 becomes it: [1, 2], full", u"-5", u"-1", std::nullopt,
       {"00000001", "00000002"}, {"00000001", "00000077"}, {"00000001", "00000077"}, std::nullopt},
      {"a counter above the upper bound starts at the lower one", u"100", u"150", 200, {"00000100"},
       {"00000100", "00000077"}, {"00000101", "00000077"}, 102},
      {"without override: the parameter's value", u"", u"", std::nullopt, {"00000001"}, {"00000001", "00000077"},
       {"00000002", "00000077"}, 3},
      {"the largest integer has no next number", u"2147483646", u"2147483647", 2147483646, {"2147483646"},
       {"2147483646", "00000077"}, {"2147483647", "00000077"}, INT_MAX},
      {"nine digits and more are written in full", u"", u"999999999", 123456789, {"123456789"},
       {"123456789", "00000077"}, {"123456790", "00000077"}, 123456791},
  };
  int n = 0;
  for (const RenumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    UseNewSite(Code('S' + std::to_string(++n)).str().c_str());
    for (std::size_t i = 0; i < c.older.size(); ++i) AddOrder(trn_, i % 2 ? itemB_ : itemA_, Code(c.older[i]));
    DBTransaction* trn = Next();
    SetBounds(trn, c.min, c.max);
    if (c.counter) SetCounter(trn, *c.counter);
    const std::optional<int> counterBefore = Counter(trn);
    BOSupplyOrder* first = AddOrder(trn, itemC_, Code(c.added[0]));
    BOSupplyOrder* second = AddOrder(trn, itemD_, Code(c.added[1]));
    Renumber(trn);
    EXPECT_EQ(first->GetCode(trn).AsUTF8(), c.after[0]);
    EXPECT_EQ(second->GetCode(trn).AsUTF8(), c.after[1]);
    EXPECT_EQ(Counter(trn), c.counterAfter ? c.counterAfter : counterBefore);
    EXPECT_EQ(Reported(trn), std::vector<std::string>{});
    trn->Rollback(true);
    trn_ = Begin();
  }
}

// The whole path: the site that an added order queues is renumbered in the fire-triggers phase of
// the commit, and the new code commits; a rollback takes back the code and the counter.
TEST_F(BOSiteTest, TheCommitRenumbersTheQueuedSitesAndARollbackUndoesIt) {
  AddOrder(trn_, itemA_, RKString(u"00000001"));
  DBTransaction* trn = Next();
  meta_->GetLObjMethod(DBLObj_MTMethod::ADD)
      ->AddTrapHier(RKString(u"queue the site"), &QueueTheSite, meta_->GetPhaseMethod(PHASE_FIRE_TRIGGERS),
                    qs_MetaInfo_.BOSupplyOrderP);
  BOSupplyOrder* added = AddOrder(trn, itemB_, RKString(u"00000001"));
  trn->FireTriggers();
  EXPECT_EQ(added->GetCode(trn), RKString(u"00000002"));
  EXPECT_EQ(Counter(trn), 3);
  trn->Rollback(true);
  EXPECT_EQ(Counter(db_->GetRootP()), std::nullopt);

  trn = trn_ = Begin();
  added = AddOrder(trn, itemB_, RKString(u"00000001"));
  ASSERT_FALSE(trn->Commit(0));
  EXPECT_EQ(added->GetCode(db_->GetRootP()), RKString(u"00000002"));
  EXPECT_EQ(Counter(db_->GetRootP()), 3);
}

// A released order is never renumbered: warning 20228 with the number it would have received,
// which stays taken and which the counter moves past.
TEST_F(BOSiteTest, AReleasedDuplicateKeepsItsCodeWithWarning20228) {
  AddOrder(trn_, itemA_, RKString(u"00000007"));
  DBTransaction* trn = Next();
  SetCounter(trn, 7);
  BOSupplyOrder* released = AddOrder(trn, itemA_, RKString(u"7"), SOS_Released);  // the same number
  BOSupplyOrder* planned = AddOrder(trn, itemB_, RKString(u"00000007"));
  Renumber(trn);
  EXPECT_EQ(released->GetCode(trn), RKString(u"7"));
  EXPECT_EQ(planned->GetCode(trn), RKString(u"00000009"));
  EXPECT_EQ(Counter(trn), 10);
  EXPECT_EQ(Reported(trn), std::vector<std::string>{"20228 8"});
  EXPECT_FALSE(trn->Commit(0));  // a warning does not refuse the commit
}

// The report-only pass of a site change: one warning 20228 per site and transaction, for the
// first number found twice in walk order; no code or counter is written.
TEST_F(BOSiteTest, ASiteChangeReportsTheFirstDuplicateNumberOnly) {
  std::vector<BOSupplyOrder*> orders;
  for (BOWarehouseItemI* item : {itemA_, itemB_})
    for (const char16_t* code : {u"00000007", u"00000009"})  // confirmed: the site is not queued
      orders.push_back(AddOrder(trn_, item, RKString(code), SOS_Confirmed));
  DBTransaction* trn = Next();
  site_->SetDescription(trn, RKString(u"renamed"));
  EXPECT_FALSE(trn->Commit(0));
  EXPECT_EQ(Reported(trn), std::vector<std::string>{"20228 7"});
  for (std::size_t i = 0; i < orders.size(); ++i)
    EXPECT_EQ(orders[i]->GetCode(db_->GetRootP()), RKString(i % 2 ? u"00000009" : u"00000007"));
  EXPECT_EQ(Counter(db_->GetRootP()), std::nullopt);
}

// Codes that do not read as a 32-bit integer, and numbers of different counters, never collide:
// neither pass reports or changes anything.
TEST_F(BOSiteTest, CodesThatAreNoNumbersAndOtherCountersNeverCollide) {
  const struct {
    const char* what;
    const char16_t* code;
    bool manufacturing;  // the added order is a manufacturing order (a counter of its own)
  } cases[] = {
      {"not an integer", u"PO-17", false},
      {"beyond 32 bits", u"4294967296", false},
      {"a purchase and a manufacturing order share a number", u"00000005", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseNewSite(Code('S' + std::to_string(++n)).str().c_str());
    AddOrder(trn_, itemA_, RKString(c.code));
    DBTransaction* trn = Next();
    BOSupplyOrder* added = c.manufacturing ? AddOrder<BOManufacturingOrderI>(trn, itemB_, RKString(c.code))
                                           : AddOrder(trn, itemB_, RKString(c.code));
    Renumber(trn);
    EXPECT_EQ(added->GetCode(trn), RKString(c.code));
    EXPECT_TRUE(site_->ResolveCollisions(trn, true));
    site_->SetDescription(trn, RKString(u"changed"));
    EXPECT_FALSE(trn->Commit(0));
    EXPECT_EQ(Reported(trn), std::vector<std::string>{});
    trn_ = Begin();
  }
}

// The counter's search for a free number: upward from the current number, then from the lower
// bound; every number handed out is taken, so that none is handed out twice.
TEST(BRSiteNumberTest, FindNextNumberHandsOutEachFreeNumberOnce) {
  BRSiteNumber counter(kNextPurchaseOrderNumber);
  for (int taken : {10, 4, 3, 6, 4}) counter.AddUsedNumber(taken);
  const struct {
    int from;
    int expected;
  } calls[] = {{5, 5}, {3, 7}, {7, 8}, {8, 9}, {9, 1}, {1, 2}, {2, 0}};
  for (const auto& call : calls) EXPECT_EQ(counter.FindNextNumber(call.from, 1, 10), call.expected) << call.from;

  BRSiteNumber top(kNextPurchaseOrderNumber);
  top.AddUsedNumber(INT_MAX);
  EXPECT_EQ(top.FindNextNumber(INT_MAX, INT_MAX - 1, INT_MAX), INT_MAX - 1);
  EXPECT_EQ(top.FindNextNumber(INT_MAX - 1, INT_MAX - 1, INT_MAX), 0);
}

// A site of thousands of numbers, negative ones and repeats among them, in any order: the numbers
// are found taken wherever they lie.
TEST(BRSiteNumberTest, ManyNumbersInAnyOrderAreAllFoundTaken) {
  std::vector<int> numbers;
  for (int n = -3000; n <= 6000; ++n)
    if (n != 0 && n != 2500) numbers.push_back(n);
  numbers.insert(numbers.end(), {7, 7, 6000, -3000, INT_MIN, INT_MAX});
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
  BRSiteNumber counter(kNextPurchaseOrderNumber);
  for (int n : numbers) counter.AddUsedNumber(n);
  EXPECT_EQ(counter.FindNextNumber(1, 1, 7000), 2500);
  EXPECT_EQ(counter.FindNextNumber(2500, 1, 7000), 6001);
  EXPECT_EQ(counter.FindNextNumber(-3000, -3000, -1), 0);
  EXPECT_EQ(counter.FindNextNumber(INT_MIN, INT_MIN, INT_MIN + 1), INT_MIN + 1);
  EXPECT_EQ(counter.FindNextNumber(INT_MAX, INT_MAX - 1, INT_MAX), INT_MAX - 1);
}

TEST_F(BOSiteTest, ANewSiteTakesTheDefaultTimeZoneAndAddSiteKeepsAGivenOne) {
  BOParameter::SetValue(trn_, kDefaultTimeZone, 7, nullptr);
  BOSiteI* plain = BOSiteI::Add(trn_);
  EXPECT_EQ(static_cast<int>(plain->GetTimeZone(trn_)), 7);

  BOSiteGroup* group = BOSiteGroup::AddSiteGroup(trn_, RKString(u"G"), RKString(u"group"), nullptr);
  BOSite* site = BOSite::AddSite(trn_, RKString(u"S2"), RKString(u"second"), RKTimeZone(12), group);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->GetCode(trn_), RKString(u"S2"));
  EXPECT_EQ(site->GetDescription(trn_), RKString(u"second"));
  EXPECT_EQ(static_cast<int>(site->GetTimeZone(trn_)), 12);
  EXPECT_EQ(site->GetSiteGroupP(trn_), group);
  plain->SetCode(trn_, RKString(u"S3"));
  EXPECT_FALSE(trn_->Commit(0));
}

// The parent chain of a site group must end: a loop is error 20202 on the group whose parent was
// set, with its code, and refuses the commit.
TEST_F(BOSiteTest, AGroupWhoseParentChainLoopsIsError20202) {
  BOSiteGroup* eu = BOSiteGroup::AddSiteGroup(trn_, RKString(u"EU"), RKString(), nullptr);
  BOSiteGroup* west = BOSiteGroup::AddSiteGroup(trn_, RKString(u"WEST"), RKString(), eu);
  BOSiteGroup* city = BOSiteGroup::AddSiteGroup(trn_, RKString(u"CITY"), RKString(), west);
  EXPECT_EQ(city->CheckInfinateLoop(trn_), 0);
  DBTransaction* trn = Next();
  EXPECT_EQ(Reported(trn), std::vector<std::string>{});

  const struct {
    const char* what;
    BOSiteGroup* group;
    BOSiteGroup* parent;
    BOSiteGroup* checked;  // the group whose walk is counted
    int walked;
  } cases[] = {
      {"its own parent", eu, eu, eu, 1},
      {"parent of its own ancestor", eu, west, eu, 2},
      {"a loop above the group", eu, west, city, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    trn = trn_ = Begin();
    c.group->SetSiteGroupParentP(trn, c.parent);
    EXPECT_EQ(c.checked->CheckInfinateLoop(trn), c.walked);
    EXPECT_TRUE(trn->Commit(0));
    EXPECT_EQ(Reported(trn), std::vector<std::string>{"20202 " + c.group->GetCode(trn).AsUTF8()});
  }
  trn = trn_ = Begin();
}

}  // namespace
