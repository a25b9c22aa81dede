// What the order rules take from the database core, on the real schema: the transaction's error
// test that stops a rule, FireTriggers called by a creator outside a pass and, re-entrant, from a
// rule inside one, the view before the transaction, and rules writing no-update key members (an
// order's code, an allocation's supply transaction) with every index over them re-sorted and
// found by key, and rollback undoing what the rules wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../rules/BRRulesFixture.h"
#include "../classes/qsTestOrders.h"
#include "lodestore/DBCore.h"
#include "rules/BRError.h"

namespace {

constexpr std::int64_t kDay = 1700006400;

class qsCoreForRulesTest;
qsCoreForRulesTest* g_test = nullptr;  // the running test, for its traps

class qsCoreForRulesTest : public BRRulesTest {
 protected:
  void SetUp() override {
    BRRulesTest::SetUp();
    g_test = this;
    site_ = AddSite(u"SITE-01");
    warehouse_ = AddWarehouse(site_, u"WH-01");
    item_ = AddItem(warehouse_, u"ITEM-0001");
    ASSERT_FALSE(trn_->Commit(0));
    ft_ = meta_->GetPhaseMethod(PHASE_FIRE_TRIGGERS);
    ft_->AddTrap(u"count passes", &CountPass);
  }
  void TearDown() override {
    g_test = nullptr;
    BRRulesTest::TearDown();
  }

  static MTClass* ClassOf(MTClassI* cls) { return static_cast<MTClass*>(cls); }
  DBLObj_MTMethod* Method(DBLObj_MTMethod::Op op) const { return meta_->GetLObjMethod(op); }

  // A planned order of class T on the item, with the supplying step and the step's output that it
  // needs to commit.
  template <class T = BOManufacturingOrderI>
  T* AddOrder(DBTransaction* trn, const RKString& code) {
    T* order = T::Add(trn);
    order->SetCode(trn, code);
    order->SetWarehouseItemP(trn, item_);
    order->SetQuantity(trn, RKDouble(10.0));
    order->SetDueDate(trn, RKDateTime(kDay));
    if constexpr (std::is_same_v<T, BOManufacturingOrderI>)
      order->SetSourcingProcessP(trn, qsManufacturingSourceOf(trn, item_));
    BOBOMStepI* step = BOBOMStepI::Add(trn);
    step->SetCode(trn, RKString(u"0010"));
    step->SetPlannedSupplyOrderP(trn, order);
    order->SetSOStepSupplyingP(trn, step);
    qsAddStepOutput(trn, order, step, item_, RKDouble(10.0), RKDateTime(kDay));
    return order;
  }
  // Deletes the order (its delete trap takes its steps and their transactions along).
  static void DeleteOrder(DBTransaction* trn, DBLObj* order) { order->Delete(trn); }
  std::vector<std::int32_t> ErrorNumbers(const DBTransaction* trn) const {
    std::vector<std::int32_t> numbers;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) numbers.push_back(error->GetNumber());
    return numbers;
  }

  // The item's orders as the index holds them: "class:code".
  std::vector<std::string> OrderKeys(DBTransactionI* trn) const {
    std::vector<std::string> keys;
    for (DBLObj* o : Entries(trn, item_, OrderIndex())) keys.push_back(KeyOf(trn, o));
    return keys;
  }
  // The same orders sorted as the index's key says (class number, code): the reference.
  std::vector<std::string> SortedOrderKeys(DBTransactionI* trn) const {
    DBVector v = Entries(trn, item_, OrderIndex());
    std::sort(v.begin(), v.end(), [&](const DBLObj* a, const DBLObj* b) {
      if (a->GetClassP()->GetNo() != b->GetClassP()->GetNo()) return a->GetClassP()->GetNo() < b->GetClassP()->GetNo();
      const int c = CodeOf(trn, a).Compare(CodeOf(trn, b), CodeMask());
      return c != 0 ? c < 0 : a->GetObjectID() < b->GetObjectID();
    });
    std::vector<std::string> keys;
    for (DBLObj* o : v) keys.push_back(KeyOf(trn, o));
    return keys;
  }
  // The collation of the order's code type.
  static int CodeMask() {
    return static_cast<MTMember*>(qsBOOrder_MetaInfoP->code)->GetTypeP()->GetCollationMask();
  }
  static RKString CodeOf(DBTransactionI* trn, const DBLObj* o) {
    return *static_cast<const RKString*>(o->GetFast(trn, qsBOOrder_MetaInfoP->code));
  }
  static std::string KeyOf(DBTransactionI* trn, const DBLObj* o) {
    return o->GetClassP()->GetName().AsUTF8() + ":" + CodeOf(trn, o).AsUTF8();
  }
  static MTIndex* OrderIndex() { return static_cast<MTIndex*>(qsBOWarehouseItem_MetaInfoP->orderPV); }
  // The order of class `cls` with `code`, found by key.
  DBLObj* FindOrder(DBTransactionI* trn, MTClassI* cls, const RKString& code) const {
    return DBIndex::Find(trn, item_, OrderIndex(), ClassOf(cls)->GetNoP(), &code);
  }

  static void CountPass(DBTransaction_Traps_common* msg) {
    ++g_test->passes_;
    msg->PassOn();
  }

  // The rules of the tests, each registered by the tests that need it.
  //
  // The order frame's add trap asks first whether the transaction has application errors.
  static void SeeApplErrors(DBLObj_Traps_add* msg) {
    g_test->seen_.push_back(msg->trnP->HasApplErrors());
    msg->PassOn();
  }
  // An add trap that marks its order (user priority 7) and, while sub-orders are asked for and the
  // order's code is short enough, creates a sub-order as a creator does: the sub-order's traps run
  // in the FireTriggers call before the creator goes on.
  static void MakeSubOrder(DBLObj_Traps_add* msg) {
    msg->PassOn();
    auto* order = static_cast<BOManufacturingOrder*>(msg->objP);
    DBTransaction* trn = msg->trnP;
    const RKString code = order->GetCode(trn);
    g_test->log_.push_back("add " + code.AsUTF8());
    order->SetUserPriority(trn, 7u);
    if (code.size() >= g_test->subOrdersUpTo_) return;
    BOManufacturingOrderI* sub = g_test->AddOrder(trn, code + RKString(u"-1"));
    trn->FireTriggers();
    g_test->log_.push_back("back " + code.AsUTF8() + ", sub-order marked " + std::to_string(sub->GetUserPriority(trn)));
  }
  // A status rule: what the message and the view before the transaction say; a planned order that
  // leaves the planned status carries its status to the order named in carryTo_.
  static void CarryStatus(DBLObj_Traps_set* msg) {
    msg->PassOn();
    DBTransaction* trn = msg->trnP;
    auto* order = static_cast<BOPlannedSupplyOrder*>(msg->objP);
    DBLObj* before = trn->GetTrnOldP()->GetPFromID(order->GetObjectID(), true);
    const int old = before ? static_cast<BOPlannedSupplyOrder*>(before)->GetStatus(trn->GetTrnOldP()) : 0;
    g_test->log_.push_back(order->GetCode(trn).AsUTF8() + " " + std::to_string(*static_cast<const int*>(msg->oldValueP)) +
                           "->" + std::to_string(order->GetStatus(trn)) + " before " + std::to_string(old));
    if (order == g_test->carryFrom_ && g_test->carryTo_ && order->GetStatus(trn) != old)
      g_test->carryTo_->SetStatus(trn, order->GetStatus(trn));
  }
  // The collision rule: an order whose code another order of its class at its item holds takes
  // the next free number (codes of eight digits).
  static void Renumber(DBTransaction* trn, BOOrder* order) {
    if (order->IsDeleted(trn, true)) return;
    RKString code = order->GetCode(trn);
    while (g_test->HeldByAnother(trn, order, code)) {
      char next[24];
      std::snprintf(next, sizeof next, "%08ld", std::atol(code.AsUTF8().c_str()) + 1);
      code = RKString(next);
    }
    if (code != order->GetCode(trn)) order->SetCode(trn, code);
  }
  static void RenumberAdded(DBLObj_Traps_add* msg) {
    msg->PassOn();
    Renumber(msg->trnP, static_cast<BOOrder*>(msg->objP));
  }
  static void RenumberChanged(DBLObj_Traps_set* msg) {
    msg->PassOn();
    Renumber(msg->trnP, static_cast<BOOrder*>(msg->objP));
  }
  // Whether an order other than `order`, of its class at its item, has `code`: a keyed walk of the
  // item's orders from the first entry with that key.
  bool HeldByAnother(DBTransaction* trn, BOOrder* order, const RKString& code) const {
    DBLObj* current = nullptr;
    DBIterator it(trn, item_, OrderIndex(), &current);
    if (!it.Goto(order->GetClassP()->GetNoP(), &code)) return false;
    while (it.FetchNext()) {
      if (current->GetClassP() != order->GetClassP() || CodeOf(trn, current) != code) return false;
      if (current != order) return true;
    }
    return false;
  }
  // Regeneration: a quantity change of the planned order moves the firm allocations of the old
  // supply transaction to the new one, walking the old one's allocations as they were.
  static void Regenerate(DBLObj_Traps_set* msg) {
    msg->PassOn();
    DBTransaction* trn = msg->trnP;
    BOAllocation* current = nullptr;
    DBIterator it(trn, g_test->oldSupply_, qsBOSupplyTransaction_MetaInfoP->allocationPV, &current);
    while (it.FetchNext())
      if (current->GetType(trn) == AT_Firm) current->SetSupplyTransactionP(trn, g_test->newSupply_);
  }

  BOSiteI* site_ = nullptr;
  BOWarehouseI* warehouse_ = nullptr;
  BOWarehouseSKUItemI* item_ = nullptr;
  DBTransaction_MTMethod* ft_ = nullptr;
  int passes_ = 0;
  std::vector<std::string> log_;
  std::vector<bool> seen_;
  std::size_t subOrdersUpTo_ = 0;
  BOPlannedSupplyOrder* carryFrom_ = nullptr;
  BOPlannedSupplyOrderI* carryTo_ = nullptr;
  BOSupplyTransactionI* oldSupply_ = nullptr;
  BOSupplyTransactionI* newSupply_ = nullptr;
};


// ---------------------------------------------------------------------------------------------
// HasApplErrors

// The order frame's add trap stops when the transaction has application errors: errors of any
// object or of none, a value the core refused, and a child's errors once the child committed into
// the transaction; warnings never, nor a child's errors while it is open or after it rolled back.
// The commit fails exactly when the trap saw errors.
TEST_F(qsCoreForRulesTest, HasApplErrorsCountsErrorsNotWarningsAndAChildsOnceItCommitted) {
  Method(DBLObj_MTMethod::ADD)->AddTrapHier(u"sees errors", &SeeApplErrors, ft_, qs_MetaInfoP->BOOrderP);
  const struct {
    const char* what;
    std::function<void(DBTransaction*, BOOrderI*)> raise;
    bool errors;
  } cases[] = {
      {"nothing", [](DBTransaction*, BOOrderI*) {}, false},
      {"a warning on the order", [](DBTransaction* t, BOOrderI* o) { BRWarning(t, o, 20933); }, false},
      {"an error on the order", [](DBTransaction* t, BOOrderI* o) { BRError(t, o, 20910); }, true},
      {"an error on another object",
       [this](DBTransaction* t, BOOrderI*) { BRError(t, static_cast<BOWarehouseSKUItem*>(item_), 20929); }, true},
      {"an error on no object", [](DBTransaction* t, BOOrderI*) { BRError(t, nullptr, 20209); }, true},
      {"a value the core refused", [](DBTransaction* t, BOOrderI* o) { o->SetQuantity(t, RKDouble(-1.0)); }, true},
      {"a child's error, the child open",
       [](DBTransaction* t, BOOrderI* o) { BRError(t->StartTransaction(nullptr, u"child", 0), o, 20910); }, false},
      {"a child's error, the child rolled back",
       [](DBTransaction* t, BOOrderI* o) {
         DBTransaction* child = t->StartTransaction(nullptr, u"child", 0);
         BRError(child, o, 20910);
         child->Rollback(true);
       },
       false},
      {"a child's warning, the child committed",
       [](DBTransaction* t, BOOrderI* o) {
         DBTransaction* child = t->StartTransaction(nullptr, u"child", 0);
         BRWarning(child, o, 20933);
         EXPECT_FALSE(child->Commit(0));
       },
       false},
      {"a child's error, the child committed with its errors kept",
       [](DBTransaction* t, BOOrderI* o) {
         DBTransaction* child = t->StartTransaction(nullptr, u"child", 0);
         BRError(child, o, 20910);
         EXPECT_TRUE(child->Commit(DBTransactionI::KEEP_IF_ANY_ERRORS));  // fails, stays open: nothing handed
         EXPECT_FALSE(t->HasApplErrors());
         child->Rollback(true);
       },
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seen_.clear();
    DBTransaction* trn = Begin();
    BOManufacturingOrderI* order = AddOrder(trn, RKString(("0000000" + std::to_string(++n)).c_str()));
    c.raise(trn, order);
    EXPECT_EQ(trn->HasApplErrors(), c.errors);
    EXPECT_EQ(trn->Commit(0), c.errors) << ::testing::PrintToString(ErrorNumbers(trn));
    EXPECT_EQ(seen_, std::vector<bool>{c.errors});
  }
}

// ---------------------------------------------------------------------------------------------
// FireTriggers from a creator

// A user's creator adds an order and calls FireTriggers outside any pass: the order's traps run in
// that call, in passes until nothing waits, and the commit does not deliver them again. Rollback
// takes the order and what its traps wrote away.
TEST_F(qsCoreForRulesTest, FireTriggersFromACreatorOutsideAPassDeliversAtOnceAndOnce) {
  Method(DBLObj_MTMethod::ADD)->AddTrapHier(u"sub-orders", &MakeSubOrder, ft_, qs_MetaInfoP->BOManufacturingOrderP);
  const struct {
    const char* what;
    std::size_t subOrdersUpTo;  // codes shorter than this make a sub-order
    std::vector<std::string> log;
  } cases[] = {
      {"no sub-order", 0, {"add MO-00000042"}},
      {"sub-orders two deep", 14,
       {"add MO-00000042", "add MO-00000042-1", "add MO-00000042-1-1", "back MO-00000042-1, sub-order marked 7",
        "back MO-00000042, sub-order marked 7"}},
  };
  // The passes of the case without sub-orders (the schema's own order rules may take a second
  // one): sub-orders drained inside a pass add none.
  int firstPasses = -1, commitPasses = -1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    subOrdersUpTo_ = c.subOrdersUpTo;
    for (const bool commit : {false, true}) {
      log_.clear();
      passes_ = 0;
      DBTransaction* trn = Begin();
      BOManufacturingOrderI* order = AddOrder(trn, RKString(u"MO-00000042"));
      trn->FireTriggers();
      EXPECT_EQ(log_, c.log);
      if (firstPasses < 0) firstPasses = passes_;
      EXPECT_EQ(passes_, firstPasses);
      EXPECT_EQ(order->GetUserPriority(trn), 7u);
      EXPECT_EQ(OrderKeys(trn).size(), c.log.size() / 2 + 1);
      trn->FireTriggers();  // nothing waits: no pass
      EXPECT_EQ(passes_, firstPasses);
      if (!commit) {
        EXPECT_TRUE(trn->Rollback(true));
        EXPECT_TRUE(OrderKeys(db_->GetRootP()).empty());
        EXPECT_EQ(FindOrder(db_->GetRootP(), qs_MetaInfoP->BOManufacturingOrderP, RKString(u"MO-00000042")), nullptr);
        continue;
      }
      passes_ = 0;
      EXPECT_FALSE(trn->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn));
      EXPECT_EQ(log_, c.log);  // nothing delivered twice
      if (commitPasses < 0) commitPasses = passes_;
      EXPECT_EQ(passes_, commitPasses);  // however deep the sub-orders went
      EXPECT_EQ(OrderKeys(db_->GetRootP()), SortedOrderKeys(db_->GetRootP()));
      // The next case starts from an empty item.
      DBTransaction* clean = Begin();
      for (DBLObj* o : Entries(clean, item_, OrderIndex())) DeleteOrder(clean, o);
      ASSERT_FALSE(clean->Commit(0)) << ::testing::PrintToString(ErrorNumbers(clean));
    }
  }
}

// A rule's trap that creates a sub-order inside a pass calls FireTriggers re-entrant: the call
// drains what waits, so the sub-order's traps (and theirs, nested) have run when the creator goes
// on. The drains run inside the commit's first pass: the commit runs one pass, whatever the depth.
TEST_F(qsCoreForRulesTest, FireTriggersInsideAPassDrainsTheSubOrdersNested) {
  Method(DBLObj_MTMethod::ADD)->AddTrapHier(u"sub-orders", &MakeSubOrder, ft_, qs_MetaInfoP->BOManufacturingOrderP);
  // The passes a commit takes for one order without sub-orders (the schema's own order rules may
  // take a second one): the nested drains add none.
  subOrdersUpTo_ = 0;
  passes_ = 0;
  DBTransaction* single = Begin();
  AddOrder(single, RKString(u"MO-00000001"));
  ASSERT_FALSE(single->Commit(0)) << ::testing::PrintToString(ErrorNumbers(single));
  const int singlePasses = passes_;
  single = Begin();
  for (DBLObj* o : Entries(single, item_, OrderIndex())) DeleteOrder(single, o);
  ASSERT_FALSE(single->Commit(0)) << ::testing::PrintToString(ErrorNumbers(single));
  subOrdersUpTo_ = 16;
  const std::vector<std::string> expected = {
      "add MO-00000042",        "add MO-00000042-1",
      "add MO-00000042-1-1",    "add MO-00000042-1-1-1",
      "back MO-00000042-1-1, sub-order marked 7", "back MO-00000042-1, sub-order marked 7",
      "back MO-00000042, sub-order marked 7"};
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    log_.clear();
    passes_ = 0;
    DBTransaction* trn = Begin();
    AddOrder(trn, RKString(u"MO-00000042"));
    if (!commit) {
      // A pass of its own (FireTriggers from outside), rolled back afterwards.
      trn->FireTriggers();
      EXPECT_EQ(log_, expected);
      EXPECT_EQ(OrderKeys(trn).size(), 4u);
      EXPECT_TRUE(trn->Rollback(true));
      EXPECT_TRUE(OrderKeys(db_->GetRootP()).empty());
      continue;
    }
    EXPECT_FALSE(trn->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn));
    EXPECT_EQ(log_, expected);
    EXPECT_EQ(passes_, singlePasses);
    EXPECT_EQ(OrderKeys(db_->GetRootP()),
              (std::vector<std::string>{"BOManufacturingOrder:MO-00000042", "BOManufacturingOrder:MO-00000042-1",
                                        "BOManufacturingOrder:MO-00000042-1-1",
                                        "BOManufacturingOrder:MO-00000042-1-1-1"}));
    for (const char16_t* code : {u"MO-00000042", u"MO-00000042-1-1-1"}) {
      DBLObj* found = FindOrder(db_->GetRootP(), qs_MetaInfoP->BOManufacturingOrderP, RKString(code));
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(static_cast<BOManufacturingOrder*>(found)->GetUserPriority(db_->GetRootP()), 7u);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The view before the transaction

// The status rule compares with the value before the transaction: the message's old value is the
// value at the member's previous delivery, the old view's is the one before the transaction's first
// change, for an order changed twice, one carried along by a rule, one added (absent before) and
// one deleted (readable, and found by its key, before). A child's commit into the transaction
// leaves the transaction's old view where it was.
TEST_F(qsCoreForRulesTest, TheOldViewHoldsTheValuesBeforeTheTransaction) {
  BOManufacturingOrderI* head = AddOrder(trn_ = Begin(), RKString(u"00000007"));
  BOManufacturingOrderI* carried = AddOrder(trn_, RKString(u"00000008"));
  BOManufacturingOrderI* gone = AddOrder(trn_, RKString(u"00000009"));
  ASSERT_FALSE(trn_->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn_));
  carryFrom_ = head;
  carryTo_ = carried;
  Method(DBLObj_MTMethod::SET)->AddTrap(u"status", &CarryStatus, ft_, qs_MetaInfoP->BOPlannedSupplyOrderP,
                                        qsBOPlannedSupplyOrder_MetaInfoP->status);

  DBTransaction* trn = Begin();
  head->SetStatus(trn, SOS_FirmPlanned);
  head->SetStatus(trn, SOS_Released);
  BOManufacturingOrderI* added = AddOrder(trn, RKString(u"00000010"));
  added->SetStatus(trn, SOS_Confirmed);
  DeleteOrder(trn, gone);
  trn->FireTriggers();
  EXPECT_EQ(log_, (std::vector<std::string>{"00000007 1->4 before 1", "00000010 1->3 before 0",
                                            "00000008 1->4 before 1"}));
  // Changed again after its delivery: the message starts from the delivered value, the view from
  // the value before the transaction.
  log_.clear();
  head->SetStatus(trn, SOS_Confirmed);
  trn->FireTriggers();
  EXPECT_EQ(log_, (std::vector<std::string>{"00000007 4->3 before 1", "00000008 4->3 before 1"}));

  DBTransaction* old = trn->GetTrnOldP();
  EXPECT_EQ(old->GetPFromID(added->GetObjectID(), true), nullptr);
  EXPECT_EQ(trn->GetPFromID(gone->GetObjectID(), true), nullptr);
  ASSERT_NE(old->GetPFromID(gone->GetObjectID(), true), nullptr);
  EXPECT_EQ(gone->GetStatus(old), SOS_Planned);
  EXPECT_EQ(FindOrder(old, qs_MetaInfoP->BOManufacturingOrderP, RKString(u"00000009")), gone);
  EXPECT_EQ(FindOrder(trn, qs_MetaInfoP->BOManufacturingOrderP, RKString(u"00000009")), nullptr);
  EXPECT_EQ(OrderKeys(old), (std::vector<std::string>{"BOManufacturingOrder:00000007", "BOManufacturingOrder:00000008",
                                                       "BOManufacturingOrder:00000009"}));

  // A child's change, committed into the transaction: the child's view was the transaction's state,
  // the transaction's view stays before both.
  log_.clear();
  DBTransaction* child = trn->StartTransaction(nullptr, u"child", 0);
  head->SetStatus(child, SOS_Released);
  EXPECT_EQ(head->GetStatus(child->GetTrnOldP()), SOS_Confirmed);
  child->FireTriggers();
  EXPECT_EQ(log_, (std::vector<std::string>{"00000007 3->4 before 3", "00000008 3->4 before 3"}));
  ASSERT_FALSE(child->Commit(0)) << ::testing::PrintToString(ErrorNumbers(child));
  EXPECT_EQ(head->GetStatus(trn), SOS_Released);
  EXPECT_EQ(head->GetStatus(trn->GetTrnOldP()), SOS_Planned);
  EXPECT_EQ(carried->GetStatus(trn->GetTrnOldP()), SOS_Planned);

  ASSERT_FALSE(trn->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn));
  EXPECT_EQ(head->GetStatus(db_->GetRootP()), SOS_Released);
  EXPECT_EQ(carried->GetStatus(db_->GetRootP()), SOS_Released);
  EXPECT_EQ(FindOrder(db_->GetRootP(), qs_MetaInfoP->BOManufacturingOrderP, RKString(u"00000009")), nullptr);
}

// ---------------------------------------------------------------------------------------------
// No-update key members written by rules

// An order's code is a no-update member and a part of the item's order key (item, class, code).
// The collision rule rewrites it in fire-triggers: the item's orders re-sort at once, each is found
// by its new key and no longer by the old one, the view before the transaction still finds it by
// the old one, the commit finds no duplicate, and a rollback puts codes and order back.
TEST_F(qsCoreForRulesTest, ARuleRewritesAnOrdersCodeAndTheItemsOrdersResort) {
  EXPECT_TRUE(static_cast<MTMember*>(qsBOOrder_MetaInfoP->code)->flags & MTMemberI::IS_NOUPDATE);
  BOManufacturingOrderI* mo7 = AddOrder(trn_ = Begin(), RKString(u"00000007"));
  BOManufacturingOrderI* mo9 = AddOrder(trn_, RKString(u"00000009"));
  AddOrder<BOPurchaseOrderI>(trn_, RKString(u"00000008"));  // another class: does not block 8
  ASSERT_FALSE(trn_->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn_));
  Method(DBLObj_MTMethod::ADD)->AddTrapHier(u"renumber added", &RenumberAdded, ft_, qs_MetaInfoP->BOOrderP);
  Method(DBLObj_MTMethod::SET)->AddTrap(u"renumber changed", &RenumberChanged, ft_, qs_MetaInfoP->BOOrderP,
                                        qsBOOrder_MetaInfoP->code);
  const std::vector<std::string> committed = OrderKeys(db_->GetRootP());
  ASSERT_EQ(committed, SortedOrderKeys(db_->GetRootP()));
  MTClassI* mo = qs_MetaInfoP->BOManufacturingOrderP;

  const struct {
    const char* what;
    // Makes the case's changes; returns the orders the rule renumbers, with the codes expected.
    std::function<std::vector<std::pair<DBLObj*, const char16_t*>>(DBTransaction*)> make;
  } cases[] = {
      {"an added order takes the next free number",
       [&](DBTransaction* t) -> std::vector<std::pair<DBLObj*, const char16_t*>> {
         return {{AddOrder(t, RKString(u"00000007")), u"00000008"}};
       }},
      {"two added with one code, in the order they were added",
       [&](DBTransaction* t) -> std::vector<std::pair<DBLObj*, const char16_t*>> {
         DBLObj* first = AddOrder(t, RKString(u"00000009"));
         return {{first, u"00000010"}, {AddOrder(t, RKString(u"00000009")), u"00000011"}};
       }},
      {"a committed order given a taken code",
       [&](DBTransaction* t) -> std::vector<std::pair<DBLObj*, const char16_t*>> {
         mo9->SetCode(t, RKString(u"00000007"));
         return {{mo9, u"00000008"}};
       }},
      {"a committed order moved past another",
       [&](DBTransaction* t) -> std::vector<std::pair<DBLObj*, const char16_t*>> {
         mo7->SetCode(t, RKString(u"00000009"));
         return {{mo7, u"00000010"}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool commit : {false, true}) {
      DBTransaction* trn = Begin();
      const auto renumbered = c.make(trn);
      trn->FireTriggers();
      DBTransaction* old = trn->GetTrnOldP();
      for (const auto& [order, code] : renumbered) {
        EXPECT_EQ(CodeOf(trn, order), RKString(code));
        EXPECT_EQ(FindOrder(trn, mo, RKString(code)), order);
        EXPECT_EQ(FindOrder(old, mo, RKString(code)), nullptr);
        if (DBLObj* before = old->GetPFromID(order->GetObjectID(), true)) {
          EXPECT_EQ(FindOrder(old, mo, CodeOf(old, before)), order);
          EXPECT_NE(FindOrder(trn, mo, CodeOf(old, before)), order);
        }
      }
      EXPECT_EQ(OrderKeys(trn), SortedOrderKeys(trn));
      EXPECT_EQ(OrderKeys(old), committed);
      if (!commit) {
        EXPECT_TRUE(trn->Rollback(true));
        EXPECT_EQ(OrderKeys(db_->GetRootP()), committed);
        EXPECT_EQ(FindOrder(db_->GetRootP(), mo, RKString(u"00000007")), mo7);
        EXPECT_EQ(FindOrder(db_->GetRootP(), mo, RKString(u"00000009")), mo9);
        continue;
      }
      EXPECT_FALSE(trn->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn));
      DBTransaction* root = db_->GetRootP();
      EXPECT_EQ(OrderKeys(root), SortedOrderKeys(root));
      for (const auto& [order, code] : renumbered) EXPECT_EQ(FindOrder(root, mo, RKString(code)), order);
      // Back to the committed orders for the next case.
      DBTransaction* undo = Begin();
      for (const auto& [order, code] : renumbered)
        if (order != mo7 && order != mo9) DeleteOrder(undo, order);
      mo7->SetCode(undo, RKString(u"00000007"));
      mo9->SetCode(undo, RKString(u"00000009"));
      ASSERT_FALSE(undo->Commit(0)) << ::testing::PrintToString(ErrorNumbers(undo));
      ASSERT_EQ(OrderKeys(root), committed);
    }
  }
}

// An allocation's supply transaction is a no-update member and a part of its key (type, origin,
// supply, demand), the key of both allocation indexes. Regeneration moves the firm allocations of
// the old supply transaction to the new one inside a pass, walking the old one's allocations while
// they leave it: the old and the new supply transaction's allocations and the demands' (whose order
// follows the supply transaction) re-sort, each allocation is found by its new key and not by the
// old one, the view before the transaction has them as they were, and rollback puts them back.
// A move onto a key another allocation holds fails the commit with the core's duplicate error.
TEST_F(qsCoreForRulesTest, RegenerationMovesFirmAllocationsAndEveryAllocationIndexResorts) {
  EXPECT_TRUE(static_cast<MTMember*>(qsBOAllocation_MetaInfoP->supplyTransactionP)->flags & MTMemberI::IS_NOUPDATE);
  trn_ = Begin();
  BOManufacturingOrderI* order = AddOrder(trn_, RKString(u"00000042"));
  // Both supplies come from another step than the supplying one: that one makes the order's item
  // once, and has that output already.
  BOBOMStepI* step = BOBOMStepI::Add(trn_);
  step->SetCode(trn_, RKString(u"0020"));
  step->SetPlannedSupplyOrderP(trn_, order);
  std::int64_t date = kDay;
  auto transaction = [&](auto* t, const char16_t* code, BOTransactionType type) {
    t->SetCode(trn_, RKString(code));
    t->SetDate(trn_, RKDateTime(date += 3600));
    t->SetQuantity(trn_, RKDouble(10.0));
    t->SetType(trn_, type);
    t->SetWarehouseItemP(trn_, item_);
    return t;
  };
  auto stepSupply = [&](const char16_t* code) {
    auto* t = transaction(BOSOStepSupplyTransactionI::Add(trn_), code, TT_ToProduce);
    t->SetSOStepP(trn_, step);
    return t;
  };
  // Ids rise in this order: old supply < other supply < new supply < first demand < second demand.
  BOSupplyTransactionI* sOld = stepSupply(u"00000042-0020-01");
  BOSupplyTransactionI* sOther = transaction(BOSupplyTransactionI::Add(trn_), u"OH-ITEM-0001", TT_OnHandQty);
  BOSupplyTransactionI* sNew = stepSupply(u"00000042-0020-02");
  BODemandTransactionI* d1 = transaction(BODemandTransactionI::Add(trn_), u"CO-00000017-01", TT_ToIncreaseInventoryPlan);
  BODemandTransactionI* d2 = transaction(BODemandTransactionI::Add(trn_), u"CO-00000017-02", TT_ToIncreaseInventoryPlan);
  auto allocate = [&](BOSupplyTransactionI* s, BODemandTransactionI* d, BOAllocType type) {
    BOAllocationI* a = BOAllocationI::Add(trn_);
    a->SetType(trn_, type);
    a->SetOrigin(trn_, AO_User);
    a->SetSupplyTransactionP(trn_, s);
    a->SetDemandTransactionP(trn_, d);
    a->SetQuantity(trn_, RKDouble(2.0));
    return static_cast<DBLObj*>(a);
  };
  DBLObj* firm1 = allocate(sOld, d1, AT_Firm);
  DBLObj* firm2 = allocate(sOld, d2, AT_Firm);
  DBLObj* tempOld = allocate(sOld, d1, AT_Temporary);  // stays
  DBLObj* tempNew = allocate(sNew, d2, AT_Temporary);
  DBLObj* other = allocate(sOther, d1, AT_Firm);
  ASSERT_FALSE(trn_->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn_));
  oldSupply_ = sOld;
  newSupply_ = sNew;
  Method(DBLObj_MTMethod::SET)->AddTrap(u"regenerate", &Regenerate, ft_, qs_MetaInfoP->BOPlannedSupplyOrderP,
                                        qsBOOrder_MetaInfoP->quantity);

  MTIndex* bySupply = static_cast<MTIndex*>(qsBOSupplyTransaction_MetaInfoP->allocationPV);
  MTIndex* byDemand = static_cast<MTIndex*>(qsBODemandTransaction_MetaInfoP->allocationPV);
  const DBLObj* owners[] = {sOld, sNew, sOther, d1, d2};
  using Sets = std::vector<DBVector>;
  auto sets = [&](DBTransactionI* t) {
    Sets out;
    for (const DBLObj* owner : owners)
      out.push_back(Entries(t, owner, owner == d1 || owner == d2 ? byDemand : bySupply));
    return out;
  };
  const int firm = AT_Firm, user = AO_User;
  // The allocation of (supply, demand) found by key from both ends, or null when the two ends
  // disagree.
  auto find = [&](DBTransactionI* t, const DBLObj* s, const DBLObj* d) -> DBLObj* {
    DBLObj* fromSupply = DBIndex::Find(t, s, bySupply, &firm, &user, &d);
    DBLObj* fromDemand = DBIndex::Find(t, d, byDemand, &firm, &user, &s);
    return fromSupply == fromDemand ? fromSupply : reinterpret_cast<DBLObj*>(1);
  };
  const Sets before = {{tempOld, firm1, firm2}, {tempNew}, {other}, {tempOld, firm1, other}, {tempNew, firm2}};
  // The demands' firm allocations follow the supply transaction's id: firm1 moves past `other`.
  const Sets after = {{tempOld}, {tempNew, firm1, firm2}, {other}, {tempOld, other, firm1}, {tempNew, firm2}};
  ASSERT_EQ(sets(db_->GetRootP()), before);

  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    DBTransaction* trn = Begin();
    order->SetQuantity(trn, RKDouble(12.0));
    trn->FireTriggers();
    EXPECT_EQ(sets(trn), after);
    EXPECT_EQ(find(trn, sNew, d1), firm1);
    EXPECT_EQ(find(trn, sNew, d2), firm2);
    EXPECT_EQ(find(trn, sOld, d1), nullptr);
    EXPECT_EQ(find(trn, sOther, d1), other);
    DBTransaction* old = trn->GetTrnOldP();
    EXPECT_EQ(sets(old), before);
    EXPECT_EQ(find(old, sOld, d1), firm1);
    EXPECT_EQ(find(old, sNew, d1), nullptr);
    if (!commit) {
      EXPECT_TRUE(trn->Rollback(true));
      EXPECT_EQ(sets(db_->GetRootP()), before);
      EXPECT_EQ(find(db_->GetRootP(), sOld, d1), firm1);
      EXPECT_EQ(find(db_->GetRootP(), sOld, d2), firm2);
      EXPECT_EQ(find(db_->GetRootP(), sNew, d1), nullptr);
      continue;
    }
    EXPECT_FALSE(trn->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn));
    EXPECT_EQ(sets(db_->GetRootP()), after);
    EXPECT_EQ(find(db_->GetRootP(), sNew, d1), firm1);
  }

  // The old supply gets a firm allocation to the first demand again: moved, it would join the two
  // transactions a second time with one type and origin.
  trn_ = Begin();
  DBLObj* again = allocate(sOld, d1, AT_Firm);
  order->SetQuantity(trn_, RKDouble(14.0));
  trn_->FireTriggers();
  EXPECT_EQ(static_cast<BOAllocation*>(again)->GetSupplyTransactionP(trn_), sNew);
  EXPECT_TRUE(trn_->Commit(0));
  EXPECT_TRUE(HasError(trn_, LS_ERR_DUPLICATE)) << ::testing::PrintToString(ErrorNumbers(trn_));
  EXPECT_EQ(sets(db_->GetRootP()), after);
}

}  // namespace
