// The order frame, supply orders and planned-order numbering: what the triggers do to orders added
// and changed through the database, the supply-order checks 20911 and 20918, the site counters and
// the net-change set, the supply-order computed indexes and ModifyQty.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "../../classes/qsTestOrders.h"
#include "BRRulesFixture.h"
#include "admin/BOParameter.h"
#include "admin/BOParameterOverride.h"
#include "classes/BOSupplyOrder.h"
#include "rules/BRError.h"
#include "rules/BRTrnTrigger.h"

namespace {

const RKDateTime kDue(1700000000 + 10 * 86400);

class BROrdersTest : public BRRulesTest {
 protected:
  void SetUp() override {
    BRRulesTest::SetUp();
    site_ = AddSite(u"S");
    item_ = AddItem(AddWarehouse(site_, u"W"), u"I");
    BOSKUItemI* sku = BOSKUItemI::Add(trn_);
    sku->SetCode(trn_, RKString(u"I"));
    item_->SetSKUItemP(trn_, sku);
    ASSERT_FALSE(trn_->Commit(0)) << Errors();
    trn_ = Begin();
  }

  // An order of the kind X on the fixture's item (or none), quantity and due date set.
  template <class X>
  X* Order(const char16_t* code, double quantity = 10.0, RKDateTime due = kDue, bool onItem = true) {
    X* order = X::Add(trn_);
    order->SetCode(trn_, RKString(code));
    if (onItem) order->SetWarehouseItemP(trn_, item_);
    order->SetQuantity(trn_, RKDouble(quantity));
    order->SetDueDate(trn_, due);
    if constexpr (std::is_same_v<X, BOManufacturingOrderI>)
      if (onItem) order->SetSourcingProcessP(trn_, qsManufacturingSourceOf(trn_, item_));
    return order;
  }
  // A manufacturing order that generates no steps (none are needed to number it).
  BOManufacturingOrderI* Unpropagated(BOManufacturingOrderI* order) {
    order->SetPropagationType(trn_, PT_NoPropagation);
    return order;
  }
  // A supply transaction of the order's item and quantity, coded by its id.
  template <class X>
  X* Transaction(BOOrder* order) {
    X* supply = X::Add(trn_);
    supply->SetCode(trn_, RKString::FromInt(static_cast<long long>(supply->GetObjectID())));
    supply->SetDate(trn_, kDue);
    supply->SetQuantity(trn_, order->GetQuantity(trn_));
    supply->SetType(trn_, order->GetTransactionType());
    supply->SetWarehouseItemP(trn_, order->GetWarehouseItemP(trn_));
    return supply;
  }
  // What the step rules will generate, by hand: a supplying step with its supply transaction.
  // Without `transaction` the step alone.
  BOSOStepSupplyTransactionI* Supply(BOPlannedSupplyOrderI* order, bool transaction = true) {
    BOBOMStepI* step = BOBOMStepI::Add(trn_);
    step->SetCode(trn_, RKString(u"10"));
    step->SetPlannedSupplyOrderP(trn_, order);
    order->SetSOStepSupplyingP(trn_, step);
    if (!transaction) return nullptr;
    auto* supply = Transaction<BOSOStepSupplyTransactionI>(order);
    supply->SetSOStepP(trn_, step);
    return supply;
  }
  BOSupplyOrderTransactionI* Supply(BOWarehouseSupplyOrderI* order) {
    auto* supply = Transaction<BOSupplyOrderTransactionI>(order);
    order->SetSupplyOrderTransactionP(trn_, supply);
    return supply;
  }

  void Parameter(unsigned int number, int value) { BOParameter::SetValue(trn_, number, value, nullptr); }
  // The site's counter of a next-number parameter; -1 when the site has none.
  int Counter(unsigned int number) {
    auto* pvo = static_cast<BOParameterValueOverride*>(static_cast<BOSite*>(site_)->FindParameterOverrideP(trn_, number));
    int value = -1;
    if (pvo) pvo->GetCalculatedValue(trn_, value);
    return value;
  }
  void SetCounter(unsigned int number, int value) {
    auto* pvo = static_cast<BOParameterValueOverride*>(DBLObj::Add(trn_, qs_MetaInfo_.BOParameterValueOverrideIntP));
    pvo->SetBoP(trn_, static_cast<BOSite*>(site_));
    pvo->SetParameterP(trn_, BOParameter::GetParameterFromNumber(trn_, number));
    pvo->SetCalculatedValue(trn_, value);
  }

  bool InSet(const char16_t* name, DBLObj* obj) { return BRTrnTrigger<DBLObj>::Contains(trn_, name, obj); }
  std::vector<std::int32_t> ErrorNumbers() const {
    std::vector<std::int32_t> numbers;
    for (const RKSmartPtr<RKErrorI>& error : trn_->GetErrors()) numbers.push_back(error->GetNumber());
    return numbers;
  }
  std::string Errors() const { return ::testing::PrintToString(ErrorNumbers()); }
  int Count(std::int32_t number) const {
    int n = 0;
    for (std::int32_t e : ErrorNumbers()) n += e == number;
    return n;
  }
  // Commits and opens the next transaction; whether the commit went through.
  bool CommitAndBegin() {
    const bool failed = trn_->Commit(0);
    last_ = trn_;
    trn_ = Begin();
    return !failed;
  }

  BOSiteI* site_ = nullptr;
  BOWarehouseSKUItemI* item_ = nullptr;
  DBTransaction* last_ = nullptr;
};

constexpr unsigned int kNextMO = 4309;

// ---------------------------------------------------------------------------------------------
// Numbering

// A new order without code takes the first free code of its class at the warehouse item from the
// site's counter (its override, else the parameter), and the counter moves past it.
TEST_F(BROrdersTest, NumberingTakesTheFirstFreeCodeFromTheSiteCounter) {
  const struct {
    const char* what;
    int parameter;
    int override;  // -1: none
    std::vector<const char16_t*> taken;
    bool takenByAnotherClass;
    const char16_t* code;
    int counter;
  } cases[] = {
      {"parameter 7, 7 and 8 taken", 7, -1, {u"00000007", u"00000008"}, false, u"00000009", 10},
      {"override 10 before the parameter", 7, 10, {}, false, u"00000010", 11},
      {"another class does not block", 7, -1, {u"00000007"}, true, u"00000007", 8},
      {"nine digits in full", 123456789, -1, {}, false, u"123456789", 123456790},
      {"the largest integer: the counter stays", 1, INT_MAX, {}, false, u"2147483647", INT_MAX},
      {"the largest integer taken: no next number", 1, INT_MAX, {u"2147483647"}, false, u"", INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    trn_->Rollback(true);
    trn_ = Begin();
    Parameter(kNextMO, c.parameter);
    if (c.override >= 0) SetCounter(kNextMO, c.override);
    for (const char16_t* code : c.taken) {
      if (c.takenByAnotherClass)
        Order<BOPurchaseOrderI>(code);
      else
        Unpropagated(Order<BOManufacturingOrderI>(code));
    }
    auto* order = Unpropagated(Order<BOManufacturingOrderI>(u""));
    trn_->FireTriggers();
    EXPECT_EQ(order->GetCode(trn_), RKString(c.code));
    EXPECT_EQ(Counter(kNextMO), c.counter);
  }
}

// The counter a numbering makes goes with a rollback, and the next transaction counts from the
// parameter again.
TEST_F(BROrdersTest, RollbackTakesTheCounterBack) {
  Parameter(kNextMO, 7);
  ASSERT_TRUE(CommitAndBegin()) << Errors();
  Order<BOManufacturingOrderI>(u"");
  trn_->FireTriggers();
  EXPECT_EQ(Counter(kNextMO), 8);
  trn_->Rollback(true);
  trn_ = Begin();
  EXPECT_EQ(Counter(kNextMO), -1);
  EXPECT_EQ(Order<BOManufacturingOrderI>(u"")->GetCode(trn_), RKString());
  trn_->FireTriggers();
  EXPECT_EQ(Counter(kNextMO), 8);
}

// An order added with a code keeps it and reads no counter; without its counter parameter the
// order stays without code (20209) and post-validation refuses it (20918).
TEST_F(BROrdersTest, GivenCodeKeepsItAndMissingCounterParameterLeavesNone) {
  auto* coded = Unpropagated(Order<BOManufacturingOrderI>(u"MO-1"));
  trn_->FireTriggers();
  EXPECT_EQ(coded->GetCode(trn_), RKString(u"MO-1"));
  EXPECT_EQ(Counter(kNextMO), -1);

  // Without the parameter (its deletion is refused at the commit, 20217, long after).
  BOParameter::GetParameterFromNumber(trn_, 4307)->Del(trn_);
  auto* order = Order<BOPurchaseOrderI>(u"");
  Supply(order);
  trn_->FireTriggers();
  EXPECT_TRUE(order->GetCode(trn_).IsEmpty());
  EXPECT_EQ(Count(20209), 1) << Errors();
  EXPECT_TRUE(trn_->Commit(0));
  EXPECT_EQ(Count(20918), 1) << Errors();
}

// Completion: requested date from the due date, the default priority of a released order, and the
// site's collision check for planned and firm-planned orders only.
TEST_F(BROrdersTest, CompletionByStatus) {
  const struct {
    BOSOStatus status;
    std::uint32_t priority;
    std::uint32_t completedPriority;
    bool checksSite;
  } cases[] = {
      {SOS_Planned, 5, 5, true},   {SOS_FirmPlanned, 5, 5, true}, {SOS_Confirmed, 5, 5, false},
      {SOS_Released, 5, 3, false}, {SOS_Released, 4, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "status " << c.status << ", priority " << c.priority);
    trn_->Rollback(true);
    trn_ = Begin();
    auto* order = Order<BOManufacturingOrderI>(u"");
    order->SetStatus(trn_, c.status);
    order->SetUserPriority(trn_, c.priority);
    static_cast<BOManufacturingOrder*>(order)->CompleteFields(trn_);
    EXPECT_EQ(order->GetRequestedDate(trn_), kDue);
    EXPECT_EQ(order->GetUserPriority(trn_), c.completedPriority);
    EXPECT_EQ(BRTrnTrigger<BOSite>::Contains(trn_, BOSiteI::CheckCollisions, static_cast<BOSite*>(site_)),
              c.checksSite);
  }
}

// ---------------------------------------------------------------------------------------------
// The frame

// Added through the database, an order is completed at fire-triggers and generated only when it
// validates; in a transaction that already failed it is neither.
TEST_F(BROrdersTest, AddedOrderIsCompletedThenGeneratedWhenValid) {
  Parameter(4201, 1);  // dynamic planning: generation enters planned orders into the net change
  const struct {
    const char* what;
    bool onItem;
    RKDateTime due;
    bool failedBefore;
    bool completed;
    bool generated;
  } cases[] = {
      {"valid", true, kDue, false, true, true},
      {"no warehouse item", false, kDue, false, true, false},
      {"due date at the minimum", true, RKDateTime::minimum, false, true, false},
      {"application error before", true, kDue, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.failedBefore) BRError(trn_, nullptr, 20999);
    auto* order = Order<BOManufacturingOrderI>(u"", 10.0, c.due, c.onItem);
    order->SetDueDate(trn_, c.due);
    trn_->FireTriggers();
    // Completion: the requested date (set from the due date; the minimum stays the minimum) and, on
    // the item, a code.
    EXPECT_EQ(!order->GetCode(trn_).IsEmpty(), c.completed && c.onItem);
    if (!c.due.IsMinimum()) {
      EXPECT_EQ(order->GetRequestedDate(trn_) == c.due, c.completed);
    }
    EXPECT_EQ(InSet(BOPlannedSupplyOrder::NetChange, order), c.generated);
    trn_->Rollback(true);
    trn_ = Begin();
    Parameter(4201, 1);
  }
}

// A creator's AddNow completes the order (its code from the counter); the add trigger then leaves an
// order with a code alone, and one in the skip set is not completed again at all.
TEST_F(BROrdersTest, AddNowCompletesOnceAndTheCounterMovesOnce) {
  Parameter(kNextMO, 7);
  auto* order = Order<BOManufacturingOrderI>(u"");
  Supply(order);
  static_cast<BOManufacturingOrder*>(order)->AddNow(trn_);
  EXPECT_EQ(order->GetCode(trn_), RKString(u"00000007"));
  EXPECT_EQ(Counter(kNextMO), 8);
  auto* skipped = Order<BOManufacturingOrderI>(u"");
  BRTrnTrigger<DBLObj>::Insert(trn_, BOOrderI::SkipPropagation, skipped);
  trn_->FireTriggers();
  EXPECT_EQ(order->GetCode(trn_), RKString(u"00000007"));
  EXPECT_EQ(Counter(kNextMO), 8);
  EXPECT_TRUE(skipped->GetCode(trn_).IsEmpty());
  EXPECT_TRUE(skipped->GetRequestedDate(trn_).IsMinimum());
}

// The skip-propagation tests only read the set: asking them leaves the transaction without one.
TEST_F(BROrdersTest, SkipSetTestsNeverCreateTheSet) {
  auto* order = static_cast<BOManufacturingOrder*>(Order<BOManufacturingOrderI>(u"MO"));
  EXPECT_FALSE(order->IsAlreadyAdded(trn_));
  EXPECT_TRUE(order->IsPropagateAdd(trn_));
  EXPECT_TRUE(order->IsPropagateChanges(trn_));
  EXPECT_EQ(BRTrnTrigger<DBLObj>::FindTmp(trn_, BOOrderI::SkipPropagation, false), nullptr);
  BRTrnTrigger<DBLObj>::Insert(trn_, BOOrderI::SkipPropagation, order);
  EXPECT_TRUE(order->IsAlreadyAdded(trn_));
  EXPECT_FALSE(order->IsPropagateAdd(trn_));
  EXPECT_FALSE(order->IsPropagateChanges(trn_));
}

// An order whose quantity is required goes when its quantity becomes 0; a released order with
// transactions on its steps does not require one, yet its steps, at quantity 0, go with their
// transactions, and then the order goes too.
TEST_F(BROrdersTest, QuantityZeroDeletesAnOrderThatRequiresOne) {
  auto* planned = Order<BOPurchaseOrderI>(u"P");
  Supply(planned);
  auto* released = Order<BOPurchaseOrderI>(u"R");
  released->SetStatus(trn_, SOS_Released);
  Supply(released);
  auto* warehouse = Order<BOWarehouseSupplyOrderI>(u"W");
  Supply(warehouse);
  ASSERT_TRUE(CommitAndBegin()) << Errors();

  for (BOOrderI* order : std::vector<BOOrderI*>{planned, released, warehouse})
    order->SetQuantity(trn_, RKDouble(0.0));
  EXPECT_FALSE(static_cast<BOOrder*>(static_cast<BOOrderI*>(released))->QuantityIsMandatory(trn_));
  trn_->FireTriggers();
  EXPECT_TRUE(planned->IsDeleted(trn_, false));
  EXPECT_TRUE(warehouse->IsDeleted(trn_, false));
  EXPECT_TRUE(released->IsDeleted(trn_, false));
}

// ---------------------------------------------------------------------------------------------
// Supply-order checks

// Post-validation of a supply order: a supplying transaction while the quantity is required or
// present (20911), then a code (20918); each error once per order however many changes it sees.
// A purchase order runs the supply-order checks alone; a warehouse supply order has no counter to
// give it a code.
TEST_F(BROrdersTest, SupplyOrderPostValidation) {
  const struct {
    const char* what;
    bool purchase;
    const char16_t* code;
    bool supplied;
    std::vector<std::int32_t> errors;
  } cases[] = {
      {"supplied", true, u"P1", true, {}},
      {"no supplying transaction", true, u"P2", false, {20911}},
      {"no code", false, u"", true, {20918}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BOSupplyOrder* order = nullptr;
    BOSupplyTransactionI* supply = nullptr;
    if (c.purchase) {
      auto* purchase = Order<BOPurchaseOrderI>(c.code);
      supply = Supply(purchase, c.supplied);
      order = purchase;
    } else {
      auto* warehouse = Order<BOWarehouseSupplyOrderI>(c.code);
      supply = Supply(warehouse);
      order = warehouse;
    }
    // Changes on two more members: more post-validations, one error. The supplying transaction
    // follows the quantity (its own post-validation compares the two).
    order->SetDueDate(trn_, RKDateTime(kDue.GetTime() + 3600));
    order->SetQuantity(trn_, RKDouble(11.0));
    if (supply) supply->SetQuantity(trn_, RKDouble(11.0));
    EXPECT_EQ(trn_->Commit(0), !c.errors.empty());
    EXPECT_EQ(ErrorNumbers(), c.errors);
    trn_ = Begin();
  }
}

// A purchase order runs the supply-order checks alone: released with transactions on its steps
// (quantity not required) it passes at quantity 0 without a supplying transaction.
TEST_F(BROrdersTest, NoSupplyingTransactionPassesWhenTheQuantityIsNotRequired) {
  auto* order = Order<BOPurchaseOrderI>(u"P");
  order->SetStatus(trn_, SOS_Released);
  BOBOMStepI* step = BOBOMStepI::Add(trn_);
  step->SetCode(trn_, RKString(u"10"));
  step->SetPlannedSupplyOrderP(trn_, order);
  order->SetSOStepSupplyingP(trn_, step);
  Transaction<BOSOStepDemandTransactionI>(order)->SetSOStepP(trn_, step);
  order->SetQuantity(trn_, RKDouble(0.0));
  EXPECT_FALSE(trn_->Commit(0)) << Errors();
}

// ---------------------------------------------------------------------------------------------
// Net change

// A later increase of a planned order's quantity enters it into the net-change set; a decrease, a
// requirements run, dynamic planning off or an order added in the transaction do not.
TEST_F(BROrdersTest, QuantityIncreaseEntersTheNetChange) {
  auto* order = Order<BOManufacturingOrderI>(u"MO");
  Supply(order);
  ASSERT_TRUE(CommitAndBegin()) << Errors();
  const struct {
    const char* what;
    double quantity;
    int dynamicPlanning;
    bool mrpRunning;
    bool entered;
  } cases[] = {
      {"increase", 12.0, 1, false, true},
      {"decrease", 8.0, 1, false, false},
      {"dynamic planning off", 12.0, 0, false, false},
      {"requirements run", 12.0, 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Parameter(4201, c.dynamicPlanning);
    if (c.mrpRunning) BRFlag(trn_, BRFlag::MrpIsRunning);
    order->SetQuantity(trn_, RKDouble(c.quantity));
    trn_->FireTriggers();
    EXPECT_EQ(InSet(BOPlannedSupplyOrder::NetChange, order), c.entered);
    trn_->Rollback(true);
    trn_ = Begin();
  }

  // Added in this transaction (and not valid, so that generation does not enter it either).
  Parameter(4201, 1);
  auto* added = Order<BOManufacturingOrderI>(u"NEW", 10.0, RKDateTime::minimum);
  trn_->FireTriggers();
  added->SetQuantity(trn_, RKDouble(12.0));
  trn_->FireTriggers();
  EXPECT_FALSE(InSet(BOPlannedSupplyOrder::NetChange, added));
}

// ---------------------------------------------------------------------------------------------
// Computed indexes

// Predecessors: the orders behind the allocations of the steps' demand, once per allocation;
// successors: the supply orders whose demand the supplying transaction serves.
TEST_F(BROrdersTest, PredecessorsAndSuccessorsOncePerAllocation) {
  auto* supplier = Order<BOWarehouseSupplyOrderI>(u"W");
  BOSupplyOrderTransactionI* supply = Supply(supplier);
  auto* order = Order<BOPurchaseOrderI>(u"P");
  Supply(order);
  auto* demand = Transaction<BOSOStepDemandTransactionI>(order);
  demand->SetSOStepP(trn_, order->GetSOStepSupplyingP(trn_));
  for (BOAllocType type : {AT_Temporary, AT_Firm}) {
    BOAllocationI* allocation = BOAllocationI::Add(trn_);
    allocation->SetType(trn_, type);
    allocation->SetOrigin(trn_, AO_User);
    allocation->SetQuantity(trn_, RKDouble(1.0));
    allocation->SetSupplyTransactionP(trn_, supply);
    allocation->SetDemandTransactionP(trn_, demand);
  }
  auto entries = [&](DBLObj* owner, MTIndexI* index) {
    DBVector out;
    DBIndex::GetEntries(trn_, owner, index, out);
    return std::vector<DBLObj*>(out.begin(), out.end());
  };
  MTIndexI* pred = qsBOSupplyOrder_MetaInfo_.predSupplyOrderPV;
  MTIndexI* succ = qsBOSupplyOrder_MetaInfo_.succSupplyOrderPV;
  EXPECT_EQ(entries(order, pred), (std::vector<DBLObj*>{supplier, supplier}));
  EXPECT_EQ(entries(supplier, succ), (std::vector<DBLObj*>{order, order}));
  EXPECT_TRUE(entries(supplier, pred).empty());
  EXPECT_TRUE(entries(order, succ).empty());
}

// ---------------------------------------------------------------------------------------------
// ModifyQty

// The change stays within what is not firmly allocated and the warehouse item's order-quantity
// rules, on the order and its supplying transaction; the change made is returned.
TEST_F(BROrdersTest, ModifyQtyWithinFirmAllocationsAndOrderQuantityRules) {
  const struct {
    const char* what;
    double quantity, firm, delta, increment, minimum, maximum;
    double result, change;
  } cases[] = {
      {"decrease past what is not firm", 10, 4, -15, 0, 0, 0, 4, -6},
      {"wholly firm: nothing", 10, 10, 0, 0, 0, 0, 10, 0},
      {"zero change applies the rules", 30, 0, 0, 0, 50, 0, 50, 20},
      {"minimum", 20, 0, 10, 0, 50, 0, 50, 30},
      {"maximum", 20, 0, 40, 0, 0, 40, 40, 20},
      {"up to the increment", 20, 0, 11, 10, 0, 0, 40, 20},
      {"on the increment stays", 20, 0, 10, 10, 0, 0, 30, 10},
      {"to 0: written as 0", 10, 0, -10, 0, 0, 0, 0, -10},
      // Beyond what a double counts in increments the quantity is on a multiple already; a
      // quantity the database refuses is no change made.
      {"huge on a fine increment", 20, 0, 1e306, 0.001, 0, 0, 1e306, 1e306},
      {"beyond the largest double: nothing", 1.7e308, 0, 1.7e308, 0, 0, 0, 1.7e308, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    item_->SetOrderQuantityIncrement(trn_, RKDouble(c.increment));
    item_->SetMinOrderQuantity(trn_, RKDouble(c.minimum));
    item_->SetMaxOrderQuantity(trn_, RKDouble(c.maximum));
    auto* order = Order<BOWarehouseSupplyOrderI>(u"W", c.quantity);
    BOSupplyOrderTransactionI* supply = Supply(order);
    if (c.firm > 0) {
      BOAllocationI* allocation = BOAllocationI::Add(trn_);
      allocation->SetType(trn_, AT_Firm);
      allocation->SetOrigin(trn_, AO_User);
      allocation->SetQuantity(trn_, RKDouble(c.firm));
      allocation->SetSupplyTransactionP(trn_, supply);
      allocation->SetDemandTransactionP(trn_, Transaction<BODemandTransactionI>(order));
    }
    const RKDouble change = static_cast<BOWarehouseSupplyOrder*>(order)->ModifyQty(trn_, RKDouble(c.delta));
    EXPECT_DOUBLE_EQ(change, c.change);
    EXPECT_DOUBLE_EQ(order->GetQuantity(trn_), c.result);
    EXPECT_DOUBLE_EQ(supply->GetQuantity(trn_), c.result);
    trn_->Rollback(true);
    trn_ = Begin();
  }
}

}  // namespace
