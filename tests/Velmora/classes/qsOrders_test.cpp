// Orders, order steps, resource assignments, capacity use and planning constraints, created, read
// and changed through their interface classes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qsTestOrders.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "rules/BRTrnTrigger.h"
#include "tarvandcore/RKDateTime.h"

namespace {

// The largest signed 32-bit value. The tests expect it where no lateness can be given and where a
// transfer time is not set; a real span too long for 32 bits is expected as kInfinite - 1, so the
// two stay apart.
constexpr std::int32_t kInfinite = 2147483647;
// The fixed clock below stands at 1700000000, so this due date lies 6400 seconds ahead of the
// current time in the tests.
const RKDateTime kDay(1700006400);  // 2023-11-15 00:00 UTC

// Gives each test its own meta, plugin and database, plus an open transaction holding a site, a
// warehouse in it and one item. The helpers read trn_ and item_ at the moment they are called, so
// a test redirects them by assigning or swapping trn_; the lambdas in the case tables follow along
// for the same reason. Nothing is committed until a test or NextCase does it, so objects made in
// SetUp are at first visible only to trn_ and its children.
class qsOrdersTest : public ::testing::Test {
 protected:
  // The plugin is loaded before the database is built on the same meta, and the database is
  // created before the first transaction begins. The site must exist before the warehouse that
  // points to it, and the warehouse before AddItem, which places the item there.
  void SetUp() override {
    plugin_->Load();
    db_ = std::make_unique<DBDatabase>(meta_.get(), RKString(u"orders"));
    db_->Create();
    trn_ = Begin();
    site_ = BOSiteI::Add(trn_);
    site_->SetCode(trn_, RKString(u"S1"));
    warehouse_ = BOWarehouseI::Add(trn_);
    warehouse_->SetCode(trn_, RKString(u"W1"));
    warehouse_->SetSiteP(trn_, site_);
    item_ = AddItem(RKString(u"ITEM-0001"));
  }
  // The database and the plugin were both given a raw pointer to the meta, so they go first and
  // the meta after them. The resets are spelled out, rather than left to the destructors, so that
  // qsResetMetaInfo runs once all three are gone.
  void TearDown() override {
    db_.reset();
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
  }

  // Opens a further transaction on the database without touching trn_; the caller stores the
  // result. Tests use it to go on after a commit or rollback, and also to hold a second
  // transaction beside trn_.
  DBTransaction* Begin() { return DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr); }
  // An operation for an operation step (a step without one fails its validation with 20906), with
  // its default potential resource: an hour, whatever the quantity.
  BOSpecializedOperationI* AddOperation() {
    BOSpecializedOperationI* operation = BOSpecializedOperationI::Add(trn_);
    // The code is made from the object's own ID, so a test can add several operations at one site
    // without their codes colliding.
    operation->SetCode(trn_, RKString::FromInt(static_cast<long long>(operation->GetObjectID())));
    operation->SetSiteP(trn_, site_);
    operation->SetOperationDurationQualifier(trn_, ODQ_Fix);
    BOPotentialResourceI* potential = BOPotentialResourceI::Add(trn_);
    // Two separate links join the pair: the potential resource names its operation here, and the
    // operation names it as its default below. The operation needs the second one to have a
    // default at all.
    potential->SetOperationP(trn_, operation);
    potential->SetOperationDuration(trn_, 3600);
    operation->SetDefaultPotentialResourceP(trn_, potential);
    return operation;
  }
  // Places the new item in the fixture's warehouse and returns it without changing item_, so later
  // orders still go to the old item unless the caller assigns the result.
  BOWarehouseSKUItemI* AddItem(const RKString& code) {
    BOWarehouseSKUItemI* item = BOWarehouseSKUItemI::Add(trn_);
    item->SetCode(trn_, code);
    item->SetWarehouseP(trn_, warehouse_);
    return item;
  }
  // An order of the interface class T on the fixture's item, due at kDay.
  template <class T>
  T* AddOrder(const char16_t* code, double quantity = 10.0) {
    // The order lands in whatever trn_ and item_ are at this moment, so after NextCase or a swap
    // it belongs to the new transaction and, after NextCase, to that case's item.
    return qsAddOrder<T>(trn_, RKString(code), item_, RKDouble(quantity), kDay);
  }
  template <class T = BOBOMStepI>
  T* AddStep(BOPlannedSupplyOrderI* order, const char16_t* code) {
    // With no template argument the step is a BOM step; operation, shipping and receiving steps
    // are asked for by class.
    return qsAddStep<T>(trn_, order, code);
  }
  // The order's output on the step: a supply transaction of the order's item, which the order's
  // post-validation requires of every order with a quantity.
  BOSOStepSupplyTransactionI* AddOutput(BOPlannedSupplyOrderI* order, BOSOStepI* step) {
    // Item and quantity are read from the order at the time of the call, so both must be set
    // before it. A test that wants the order's item missing clears it after the output is made.
    return qsAddStepOutput(trn_, order, step, order->GetWarehouseItemP(trn_), order->GetQuantity(trn_), kDay);
  }
  // Keeps the transaction's order and its repeats. Comparing the whole vector with a one-element
  // list therefore shows that the expected error came, came once and came alone.
  std::vector<std::int32_t> ErrorNumbers(DBTransaction* trn) const {
    std::vector<std::int32_t> numbers;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) numbers.push_back(error->GetNumber());
    return numbers;
  }
  // Commits the fixture and opens the transaction of the next case of a table, with an item of its
  // own (so that what one case commits leaves the next one alone).
  void NextCase() {
    // A case that committed has already ended its transaction, which must not be committed again;
    // only one still open for writing is. In the first case of a table this is the commit that
    // makes the site and warehouse visible to the transactions that follow.
    if (trn_->GetState() == DBTransactionI::READWRITE) {
      // Commit returns true when it fails, hence ASSERT_FALSE here and the comparisons with
      // !commits in the tests. The error numbers are printed because the result alone does not
      // tell the cause.
      ASSERT_FALSE(trn_->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn_));
    }
    trn_ = Begin();
    // case_ rises before it is used, so the items are ITEM-CASE-1, ITEM-CASE-2 and so on, each
    // distinct within the test's database.
    item_ = AddItem(RKString(u"ITEM-CASE-") + RKString(std::to_string(++case_).c_str()));
  }
  // For checks where other errors may stand beside the expected one; where the list must hold
  // nothing else, the tests compare ErrorNumbers instead.
  bool HasError(DBTransaction* trn, std::int32_t number) const {
    for (std::int32_t n : ErrorNumbers(trn))
      if (n == number) return true;
    return false;
  }

  // Zone and clock are declared ahead of the meta, plugin and database, so they are constructed
  // before them and destroyed after them. With both fixed, dates do not depend on the machine or
  // the moment of the run.
  RKScopedTimeZone zone_{"UTC"};
  RKFixedClock clock_{RKDateTime(1700000000)};
  // Must stay declared above plugin_, whose initialiser takes meta_.get(); members are initialised
  // in the order of declaration.
  std::unique_ptr<MTMeta> meta_ = std::make_unique<MTMeta>();
  std::unique_ptr<qsMTPlugin> plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
  std::unique_ptr<DBDatabase> db_;
  // A raw pointer that tests replace freely and never delete. It is still read after a commit, for
  // the error numbers, and must be pointed at a new transaction before more objects are added.
  DBTransaction* trn_ = nullptr;
  BOSiteI* site_ = nullptr;
  BOWarehouseI* warehouse_ = nullptr;
  int case_ = 0;
  BOWarehouseSKUItemI* item_ = nullptr;
};

// What every order kind answers by its class alone: the defaults and the kinds' overrides.
TEST_F(qsOrdersTest, EachOrderKindAnswersItsOwnDefaultsAndOverrides) {
  struct Case {
    const char* kind;
    // A function rather than a finished order, so that each order is added when the loop reaches
    // its row. The lambdas return the different interface classes, which convert to the common
    // BOOrder.
    std::function<BOOrder*()> add;
    int transactionType;
    int nextNumber;  // planned orders: GetNextNumberID; others: not asked (0)
    bool mandatory;  // QuantityIsMandatory
    std::uint32_t priority;
    // Compared with the status as a number, so the table relies on the enumerators rising from
    // planned to released. With 2 the purchase order freezes one value earlier than the kinds with
    // 3.
    int frozenFrom;  // first status that is frozen (0: always frozen, 9: not a planned order)
  };
  const Case cases[] = {
      {"warehouse supply", [&] { return AddOrder<BOWarehouseSupplyOrderI>(u"A"); }, TT_ToIncrease, 0, true, 5, 0},
      {"distribution", [&] { return AddOrder<BODistributionOrderI>(u"A"); }, TT_ToReceiveDO, 4308, true, 5, 3},
      {"manufacturing", [&] { return AddOrder<BOManufacturingOrderI>(u"A"); }, TT_ToProduce, 4309, true, 5, 3},
      {"purchase", [&] { return AddOrder<BOPurchaseOrderI>(u"A"); }, TT_ToReceivePO, 4307, true, 5, 2},
      {"substitution", [&] { return AddOrder<BOSubstitutionOrderI>(u"A"); }, TT_ToIncreaseSubstitution, 4325, true, 5,
       3},
      {"customer order line", [&] { return AddOrder<BOCustomerOrderLineI>(u"A"); }, TT_ToShipCO, 0, true, 5, 9},
      {"forecast", [&] { return AddOrder<BOForecastI>(u"A"); }, TT_ToShipForecast, 0, false, 5, 9},
      {"warehouse demand", [&] { return AddOrder<BOWarehouseDemandOrderI>(u"A"); }, TT_ToDecrease, 0, true, 5, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    BOOrder* order = c.add();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->GetTransactionType(), c.transactionType);
    EXPECT_EQ(order->QuantityIsMandatory(trn_), c.mandatory);
    EXPECT_EQ(static_cast<BOOrderI*>(order)->GetCalculatedPriority(trn_), c.priority);
    EXPECT_FALSE(static_cast<BOOrderI*>(order)->HasPlannedDates(trn_));
    // The text starts as "x" so that three outcomes can be told apart: replaced by the warehouse's
    // code, cleared, or not touched. Starting empty, the last two would look the same.
    RKString destination(u"x");
    order->GiveDestination(trn_, destination);  // no ship-to customer; receipts go to the warehouse
    const bool intoWarehouse = std::string(c.kind) == "distribution" || std::string(c.kind) == "substitution";
    // A line without ship-to customer leaves the text as it was.
    const bool line = std::string(c.kind) == "customer order line";
    // Distribution and substitution orders give the warehouse's unique code, the customer order
    // line keeps "x", and the remaining kinds clear the text.
    EXPECT_EQ(destination, intoWarehouse ? warehouse_->GetUniqueCode(trn_) : line ? RKString(u"x") : RKString());
    EXPECT_EQ(destination.IsEmpty(), !intoWarehouse && !line);
    // The casts sort the rows into three groups: demand orders give null here and are done after
    // the check, the warehouse supply order is a supply order but no planned one, and the rest go
    // on to the status checks.
    auto* supply = dynamic_cast<BOSupplyOrder*>(order);
    if (c.frozenFrom == 9) {
      EXPECT_EQ(supply, nullptr);
      continue;
    }
    ASSERT_NE(supply, nullptr);
    auto* planned = dynamic_cast<BOPlannedSupplyOrder*>(order);
    if (!planned) {  // the warehouse supply order counts as released
      EXPECT_TRUE(static_cast<BOSupplyOrderI*>(supply)->IsFrozen(trn_));
      EXPECT_EQ(supply->CalculatedStatus(trn_), SOS_Released);
      EXPECT_FALSE(supply->IsPlanned(trn_));
      EXPECT_EQ(supply->ComputeTransferDelay(trn_), 0);
      continue;
    }
    EXPECT_EQ(planned->GetNextNumberID(), c.nextNumber);
    EXPECT_EQ(planned->GetStatus(trn_), SOS_Planned);
    EXPECT_EQ(planned->GetPlanningPriority(trn_), 5u);
    EXPECT_EQ(planned->GetUserPriority(trn_), 5u);
    EXPECT_TRUE(planned->IsPlanned(trn_));
    // A planned purchase order starts at the earliest at the last on-hand update plus its supply time
    // (none here); the other kinds have no such bound.
    const bool purchase = std::string(c.kind) == "purchase";
    EXPECT_EQ(planned->GetEarliestStartDate(trn_),
              purchase ? BOParameter::GetPlannerStartDate(trn_) : RKDateTime::minimum);
    // Each status is set and read back in turn. A planned order reports its stored status as the
    // calculated one, and only SOS_Planned counts as planned, although a firm planned order is not
    // yet frozen.
    for (BOSOStatus status : {SOS_Planned, SOS_FirmPlanned, SOS_Confirmed, SOS_Released}) {
      planned->SetStatus(trn_, status);
      EXPECT_EQ(static_cast<BOSupplyOrderI*>(planned)->IsFrozen(trn_), status >= c.frozenFrom) << status;
      EXPECT_EQ(planned->CalculatedStatus(trn_), status);
      EXPECT_EQ(planned->IsPlanned(trn_), status == SOS_Planned);
    }
    // The loop leaves the order released, so it is put back to planned first; FirmPlanned then has
    // to make the change itself for the check to pass.
    planned->SetStatus(trn_, SOS_Planned);
    planned->FirmPlanned(trn_);
    EXPECT_EQ(planned->GetStatus(trn_), SOS_FirmPlanned);
  }
}

// The values each kind sets as it is added (the add trap calls SetDefaultValues).
TEST_F(qsOrdersTest, KindsSetTheirInitialValues) {
  BODistributionOrderI* distribution = AddOrder<BODistributionOrderI>(u"D");
  BOManufacturingOrderI* manufacturing = AddOrder<BOManufacturingOrderI>(u"M");
  BOPurchaseOrderI* purchase = AddOrder<BOPurchaseOrderI>(u"P");
  BOSubstitutionOrderI* substitution = AddOrder<BOSubstitutionOrderI>(u"S");
  // Called directly on each kind, so the values expected below rest on this method, whatever the
  // add and the helper have set before.
  for (BOOrder* order : std::initializer_list<BOOrder*>{distribution, manufacturing, purchase, substitution})
    order->SetDefaultValues(trn_);
  EXPECT_EQ(distribution->GetTransferTime(trn_), kInfinite);
  // The transfer delay is the order's transfer time passed on as it is, the infinite value
  // included; callers that add it to a date must expect that value.
  EXPECT_EQ(static_cast<BODistributionOrder*>(distribution)->ComputeTransferDelay(trn_), kInfinite);
  EXPECT_EQ(manufacturing->GetPropagationType(trn_), PT_PropagateAddAndChanges);
  EXPECT_DOUBLE_EQ(purchase->GetPurchasePrice(trn_).GetValue(), -1.0);
  // A substitution order is not cloned: the call answers null instead of a new order, so a caller
  // has to test the result.
  EXPECT_EQ(static_cast<BOPlannedSupplyOrder*>(substitution)->CreateClone(trn_), nullptr);
  // A new customer order line and resource assignment carry their schema defaults.
  BOCustomerOrderLineI* line = BOCustomerOrderLineI::Add(trn_);
  // This line comes from a bare Add, not from AddOrder, so nothing but the defaults can have set
  // its priority and consumption type.
  EXPECT_EQ(line->GetPriority(trn_), 5u);
  EXPECT_EQ(line->GetConsumptionType(trn_), CT_Forecast);
  EXPECT_EQ(BOResourceAssignmentI::Add(trn_)->GetType(trn_), CT_Infinite);
}

// In sync with its sourcing process: planned always; firm planned or confirmed without a
// specialised operation; released never.
TEST_F(qsOrdersTest, PlannedOrderStaysInSyncUntilSpecialisedOrReleased) {
  BOManufacturingOrderI* order = AddOrder<BOManufacturingOrderI>(u"M");
  // The same order seen through its business class, which carries the methods the checks need.
  // Setters go through the interface pointer, and both views act on one object.
  auto* business = static_cast<BOPlannedSupplyOrder*>(static_cast<BOPlannedSupplyOrderI*>(order));
  BOOperationStepI* step = AddStep<BOOperationStepI>(order, u"10");
  const struct {
    BOSOStatus status;
    bool specialised;
    bool inSync;
  } cases[] = {
      {SOS_Planned, false, true},    {SOS_Planned, true, true},    {SOS_FirmPlanned, false, true},
      {SOS_FirmPlanned, true, false}, {SOS_Confirmed, false, true}, {SOS_Confirmed, true, false},
      {SOS_Released, false, false},   {SOS_Released, true, false},
  };
  for (const auto& c : cases) {
    order->SetStatus(trn_, c.status);
    // The step gets a fresh operation in each case, and the newest link replaces the last. Both
    // branches are cast to BOOperationI because the conditional operator needs one common type.
    step->SetOperationP(trn_, c.specialised ? static_cast<BOOperationI*>(BOSpecializedOperationI::Add(trn_))
                                            : static_cast<BOOperationI*>(BOStandardOperationI::Add(trn_)));
    EXPECT_EQ(business->HasSpecializedOperation(trn_), c.specialised);
    // Status and operation decide together: a planned order with a specialised operation is still
    // in sync, a firm planned one with the same operation is not, and a released one is out of
    // sync even with a standard operation.
    EXPECT_EQ(business->IsInSyncWithSourcingProcess(trn_), c.inSync) << c.status << " " << c.specialised;
    // A released order's quantity stays mandatory while no step has a transaction.
    EXPECT_TRUE(business->QuantityIsMandatory(trn_));
  }
  // A specialised operation that is deleted no longer counts.
  BOSpecializedOperationI* deleted = BOSpecializedOperationI::Add(trn_);
  step->SetOperationP(trn_, deleted);
  // Checked before the deletion, so that the false below can only come from Del and not from a
  // link that never counted.
  ASSERT_TRUE(business->HasSpecializedOperation(trn_));
  deleted->Del(trn_);
  EXPECT_FALSE(business->HasSpecializedOperation(trn_));
}

// The copied members get values on the source that a new order does not have, such as priorities 2
// and 4 against the default 5, so a member left out of the copy shows up. The source's status is
// changed as well, to prove that the target keeps its own.
TEST_F(qsOrdersTest, CopyFieldsToHandsOverQuantitiesPrioritiesAndProcess) {
  BOPurchaseOrderI* source = AddOrder<BOPurchaseOrderI>(u"P1");
  BOPurchaseOrderI* target = AddOrder<BOPurchaseOrderI>(u"P2");
  BOPurchasingProcessI* process = BOPurchasingProcessI::Add(trn_);
  source->SetQtyInProcess(trn_, RKDouble(2.0));
  source->SetQtySupplied(trn_, RKDouble(3.0));
  source->SetPlanningPriority(trn_, 2u);
  source->SetUserPriority(trn_, 4u);
  source->SetSourcingProcessP(trn_, process);
  source->SetStatus(trn_, SOS_Confirmed);
  static_cast<BOPlannedSupplyOrder*>(static_cast<BOPlannedSupplyOrderI*>(source))
      ->CopyFieldsTo(trn_, static_cast<BOPlannedSupplyOrder*>(static_cast<BOPlannedSupplyOrderI*>(target)));
  EXPECT_DOUBLE_EQ(target->GetQtyInProcess(trn_).GetValue(), 2.0);
  EXPECT_DOUBLE_EQ(target->GetQtySupplied(trn_).GetValue(), 3.0);
  EXPECT_EQ(target->GetPlanningPriority(trn_), 2u);
  EXPECT_EQ(target->GetUserPriority(trn_), 4u);
  EXPECT_EQ(target->GetSourcingProcessP(trn_), static_cast<BOSourcingProcessI*>(process));
  EXPECT_EQ(target->GetStatus(trn_), SOS_Planned);  // not among the copied members
  EXPECT_DOUBLE_EQ(target->GetQuantity(trn_).GetValue(), 10.0);
}

// The smaller number wins from either side: 7 and 2 give 2, while 1 and 10 give 1 just as 10 and 1
// do. A customer order line has a single priority and reports that one.
TEST_F(qsOrdersTest, PlannedOrderPriorityIsTheSmallerOfItsTwo) {
  const struct {
    std::uint32_t user, planning, expected;
  } cases[] = {{5, 5, 5}, {3, 5, 3}, {7, 2, 2}, {1, 10, 1}, {10, 1, 1}};
  BOPurchaseOrderI* order = AddOrder<BOPurchaseOrderI>(u"P");
  for (const auto& c : cases) {
    order->SetUserPriority(trn_, c.user);
    order->SetPlanningPriority(trn_, c.planning);
    EXPECT_EQ(static_cast<BOOrderI*>(order)->GetCalculatedPriority(trn_), c.expected) << c.user << "/" << c.planning;
  }
  BOCustomerOrderLineI* line = AddOrder<BOCustomerOrderLineI>(u"L");
  line->SetPriority(trn_, 2u);
  EXPECT_EQ(static_cast<BOOrderI*>(line)->GetCalculatedPriority(trn_), 2u);
}

// The limit for a quantity is 1e-6 and is itself allowed: 5e-7 fails and 1e-6 passes. Zero is
// accepted from a forecast, whose quantity is not mandatory, but not from a warehouse demand
// order.
TEST_F(qsOrdersTest, OrderValidationNeedsItemQuantityAndDueDate) {
  const struct {
    const char* what;
    std::function<BOOrder*()> make;
    bool valid;
  } cases[] = {
      {"complete", [&] { return AddOrder<BOPurchaseOrderI>(u"1"); }, true},
      {"no warehouse item",
       [&] {
         auto* order = AddOrder<BOPurchaseOrderI>(u"2");
         order->SetWarehouseItemP(trn_, nullptr);
         return order;
       },
       false},
      {"no due date",
       [&] {
         auto* order = AddOrder<BOPurchaseOrderI>(u"3");
         order->SetDueDate(trn_, RKDateTime::minimum);
         return order;
       },
       false},
      {"quantity below the precision", [&] { return AddOrder<BOPurchaseOrderI>(u"4", 5e-7); }, false},
      {"quantity of exactly the precision", [&] { return AddOrder<BOWarehouseDemandOrderI>(u"6", 1e-6); }, true},
      {"forecast without quantity", [&] { return AddOrder<BOForecastI>(u"7", 0.0); }, true},
      {"warehouse demand without quantity", [&] { return AddOrder<BOWarehouseDemandOrderI>(u"8", 0.0); }, false},
      {"customer order line", [&] { return AddOrder<BOCustomerOrderLineI>(u"9"); }, true},
  };
  // All cases validate in one transaction, so errors of the failing ones gather there. For that
  // reason the check for 20932 below searches the list instead of comparing all of it.
  for (const auto& c : cases) EXPECT_EQ(c.make()->Validate(trn_), c.valid) << c.what;

  // A warehouse supply order refuses a sourcing process with error 20932.
  BOWarehouseSupplyOrderI* manual = AddOrder<BOWarehouseSupplyOrderI>(u"W");
  // Valid before the process is linked, so the refusal that follows is due to the process alone.
  EXPECT_TRUE(manual->Validate(trn_));
  manual->SetSourcingProcessP(trn_, BOManufacturingProcessI::Add(trn_));
  EXPECT_FALSE(manual->Validate(trn_));
  EXPECT_TRUE(HasError(trn_, 20932));
}

TEST_F(qsOrdersTest, DistributionOrderNeedsAnOriginOfTheSameItemAndATransferTime) {
  // The same item at a second warehouse: a warehouse item's code makes its item.
  BOWarehouseSKUItemI* sameItem = AddItem(RKString(u"ITEM-0001"));
  BOWarehouseI* second = BOWarehouseI::Add(trn_);
  second->SetCode(trn_, RKString(u"W2"));
  second->SetSiteP(trn_, site_);
  // AddItem put this item into the fixture's warehouse; moving it to W2 gives two warehouse items
  // with one code in two warehouses, which is what a valid origin needs.
  sameItem->SetWarehouseP(trn_, second);
  BOWarehouseSKUItemI* otherItem = AddItem(RKString(u"ITEM-0002"));
  // Each row breaks one condition and keeps the others, so exactly one error can be expected. A
  // transfer time of 0 is a valid value; only the infinite one counts as not set.
  const struct {
    const char* what;
    BOWarehouseItemI* origin;
    std::int32_t transferTime;
    std::int32_t error;  // 0: valid
  } cases[] = {
      {"complete", sameItem, 0, 0},
      {"no origin", nullptr, 0, 20913},
      {"origin of another item", otherItem, 0, 20912},
      {"transfer time not set", sameItem, kInfinite, 20923},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // (a child: the items above are the open transaction's, which no other transaction sees yet)
    DBTransaction* trn = trn_->StartTransaction(nullptr, u"case", 0);
    // AddOrder works on trn_, so the child takes its place for the case while the local variable
    // holds the parent. The swap below reverses this, after which the local one is the child again
    // and can be rolled back.
    std::swap(trn, trn_);
    BODistributionOrderI* order = AddOrder<BODistributionOrderI>(u"D");
    order->SetWarehouseItemDistributionOriginP(trn_, c.origin);
    order->SetTransferTime(trn_, c.transferTime);
    EXPECT_EQ(order->Validate(trn_), c.error == 0);
    // The full list is compared: a distribution order with one defect reports that defect and no
    // follow-up errors.
    EXPECT_EQ(ErrorNumbers(trn_), c.error ? std::vector<std::int32_t>{c.error} : std::vector<std::int32_t>{});
    std::swap(trn, trn_);
    // Discards the case's order, so the next case can use code D again while the parent keeps the
    // items they share.
    trn->Rollback(true);
  }
}

// Runs through three stages in separate transactions: the reset of planned dates, the same reset
// with a planning constraint present, and a deletion that is rolled back. The first stage is
// committed, so that the later ones start from stored, complete data.
TEST_F(qsOrdersTest, DeletingAndResettingAPlannedOrderReachesItsSteps) {
  BOManufacturingOrderI* order = AddOrder<BOManufacturingOrderI>(u"M");
  order->SetPlannedStartDate(trn_, kDay - 3600);
  order->SetPlannedEndDate(trn_, kDay);
  BOBOMStepI* bom = AddStep(order, u"10");
  bom->SetPlannedDate(trn_, kDay - 60);
  BOOperationStepI* operation = AddStep<BOOperationStepI>(order, u"20");
  operation->SetOperationP(trn_, AddOperation());
  operation->SetPlannedDate(trn_, kDay);
  operation->SetPlannedStartDate(trn_, kDay - 600);
  // The order needs both a supplying step and an output to pass the commit below; AddOutput reads
  // item and quantity from the order.
  order->SetSOStepSupplyingP(trn_, operation);
  AddOutput(order, operation);
  // The date an operation step's own rules compute (the order's due start date is read from it).
  operation->SetDueStartDate(trn_, kDay - 600);
  // A finite assignment belongs to the planned dates and is expected to go when they are reset.
  // The step itself stays, with its planned dates back at the minimum.
  BOResourceAssignmentI* finite = BOResourceAssignmentI::Add(trn_);
  finite->SetType(trn_, CT_Finite);
  finite->SetOperationStepP(trn_, operation);

  auto* business = static_cast<BOPlannedSupplyOrder*>(static_cast<BOPlannedSupplyOrderI*>(order));
  business->ResetPlannedDates(trn_);
  EXPECT_EQ(order->GetPlannedStartDate(trn_), RKDateTime::minimum);
  EXPECT_EQ(order->GetPlannedEndDate(trn_), RKDateTime::minimum);
  EXPECT_EQ(bom->GetPlannedDate(trn_), RKDateTime::minimum);
  EXPECT_EQ(operation->GetPlannedStartDate(trn_), RKDateTime::minimum);
  EXPECT_TRUE(finite->IsDeleted(trn_, false));
  // The order has to be complete here: the operation with its default resource, the supplying
  // step, the output and the due start date were all set so that this commit can succeed.
  ASSERT_FALSE(trn_->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn_));

  // A planning constraint comes once its step is dated (a step's new due date clears them);
  // resetting the planned dates keeps it.
  trn_ = Begin();
  BOPlanningConstraintI* constraint = BOPlanningConstraintI::Add(trn_);
  constraint->SetSOStepP(trn_, bom);
  constraint->SetConstraintP(trn_, item_);
  ASSERT_FALSE(trn_->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn_));
  trn_ = Begin();
  // Repeated only to see that the constraint survives. The rollback ends this transaction, so the
  // deletion below starts from the committed state.
  business->ResetPlannedDates(trn_);
  EXPECT_FALSE(constraint->IsDeleted(trn_, false));
  trn_->Rollback(true);

  // Deleting the order takes its steps and their planning constraints along; a rollback brings all
  // back.
  trn_ = Begin();
  // One call on the order marks steps, constraint and order as deleted inside this transaction.
  // The order's step index is read as well, since it must not keep entries for steps that are
  // gone.
  EXPECT_TRUE(static_cast<BOSupplyOrderI*>(order)->DeleteNow(trn_));
  EXPECT_TRUE(bom->IsDeleted(trn_, false));
  EXPECT_TRUE(operation->IsDeleted(trn_, false));
  EXPECT_TRUE(constraint->IsDeleted(trn_, false));
  EXPECT_TRUE(order->IsDeleted(trn_, false));
  EXPECT_EQ(trn_->GetIndexCount(order, qsBOPlannedSupplyOrder_MetaInfoP->SOStepPV), 0);
  trn_->Rollback(true);
  // A new transaction sees the state from before the deletion: two steps, 10 and 20, in the
  // order's index and one constraint in the BOM step's index. The indexes must be restored along
  // with the objects.
  trn_ = Begin();
  EXPECT_FALSE(bom->IsDeleted(trn_, false));
  EXPECT_EQ(trn_->GetIndexCount(order, qsBOPlannedSupplyOrder_MetaInfoP->SOStepPV), 2);
  EXPECT_EQ(trn_->GetIndexCount(bom, qsBOSOStep_MetaInfoP->planningConstraintPV), 1);
}

// Covers the demand side without a transaction: lateness is infinite, the dates are at the minimum
// and the actual date falls back to the due date, for an order with quantity 10 as well as for
// those with 0.
TEST_F(qsOrdersTest, DemandOrdersWithoutTransactionHaveNoDatesAndInfiniteLateness) {
  BOCustomerOrderLineI* line = AddOrder<BOCustomerOrderLineI>(u"L", 0.0);
  BOForecastI* forecast = AddOrder<BOForecastI>(u"F", 0.0);
  BOWarehouseDemandOrderI* demand = AddOrder<BOWarehouseDemandOrderI>(u"D");
  for (BODemandOrderI* order : std::initializer_list<BODemandOrderI*>{line, forecast, demand}) {
    EXPECT_EQ(order->GetLateness(trn_), kInfinite);
    EXPECT_EQ(order->GetEarliestShippingDate(trn_), RKDateTime::minimum);
    EXPECT_EQ(order->GetPlannedDate(trn_), RKDateTime::minimum);
    EXPECT_EQ(order->GetTransactionP(trn_), nullptr);
    EXPECT_FALSE(static_cast<BOOrderI*>(order)->HasPlannedDates(trn_));
    EXPECT_EQ(order->GetActualDate(trn_), kDay);  // no transaction: the due date
  }
  EXPECT_EQ(line->GetRequestedDateLateness(trn_), kInfinite);
  EXPECT_EQ(line->GetCommittedDateLateness(trn_), kInfinite);
  // A forecast consumed to nothing needs no transaction; a customer order line does (20803).
  EXPECT_TRUE(static_cast<BOOrder*>(forecast)->PostValidate(trn_));
  EXPECT_TRUE(ErrorNumbers(trn_).empty());
  EXPECT_FALSE(static_cast<BOOrder*>(line)->PostValidate(trn_));
  EXPECT_EQ(ErrorNumbers(trn_), std::vector<std::int32_t>{20803});
  // The exemption hangs on the quantity, not on the class: with 1.0 to deliver, the same forecast
  // needs a transaction too.
  forecast->SetQuantity(trn_, RKDouble(1.0));
  EXPECT_FALSE(static_cast<BOOrder*>(forecast)->PostValidate(trn_));

  // With its demand-order transaction the order reports it as its transaction and passes.
  BODemandOrderTransactionI* transaction = BODemandOrderTransactionI::Add(trn_);
  line->SetDemandOrderTransactionP(trn_, transaction);
  EXPECT_EQ(line->GetDemandOrderTransactionP(trn_), transaction);
  EXPECT_EQ(static_cast<BOOrderI*>(line)->GetTransactionP(trn_), static_cast<BOTransactionI*>(transaction));
  EXPECT_TRUE(static_cast<BOOrder*>(line)->PostValidate(trn_));
  // The link belongs to the line alone; another demand order on the same item still has no
  // transaction.
  EXPECT_EQ(demand->GetTransactionP(trn_), nullptr);
}

// A warehouse supply order has no planning of its own: start, end and due start all read as its
// due date, so its lateness is 0. The manufacturing order below is the contrast, with stored dates
// and a lateness that depends on them.
TEST_F(qsOrdersTest, SupplyOrderDatesQuantitiesAndLateness) {
  BOWarehouseSupplyOrderI* manual = AddOrder<BOWarehouseSupplyOrderI>(u"W", 10.0);
  manual->SetQtySupplied(trn_, RKDouble(2.5));
  EXPECT_DOUBLE_EQ(manual->GetTotalQty(trn_).GetValue(), 12.5);
  EXPECT_EQ(manual->GetCalculatedPlannedStartDate(trn_), kDay);
  EXPECT_EQ(manual->GetCalculatedPlannedEndDate(trn_), kDay);
  EXPECT_EQ(manual->GetCalculatedDueStartDate(trn_), kDay);
  EXPECT_EQ(manual->GetCalculatedStatus(trn_), SOS_Released);
  EXPECT_EQ(manual->GetActualStartDate(trn_), kDay);
  EXPECT_EQ(manual->GetLateness(trn_), 0);
  EXPECT_EQ(manual->GetSupplyingTransactionP(trn_), nullptr);
  // The total is assigned through RKDouble: below the precision it reads as 0.
  RKDouble::zeroValueOnAssign = false;
  manual->SetQuantity(trn_, RKDouble(4e-7));
  manual->SetQtySupplied(trn_, RKDouble(5e-7));
  RKDouble::zeroValueOnAssign = true;
  EXPECT_EQ(manual->GetTotalQty(trn_).GetValue(), 0.0);

  BOManufacturingOrderI* order = AddOrder<BOManufacturingOrderI>(u"M");
  EXPECT_EQ(order->GetLateness(trn_), kInfinite);  // no planned end date
  // Requested and due date are both kDay, so lateness is the planned end less kDay: an hour after
  // gives 3600, two hours before gives -7200. Early orders are negative and are not cut to 0.
  order->SetRequestedDate(trn_, kDay);
  order->SetPlannedEndDate(trn_, kDay + 3600);
  EXPECT_EQ(order->GetLateness(trn_), 3600);
  order->SetPlannedEndDate(trn_, kDay - 7200);
  EXPECT_EQ(order->GetLateness(trn_), -7200);
  EXPECT_TRUE(static_cast<BOOrderI*>(order)->HasPlannedDates(trn_));
  // Planned orders report their stored dates; the actual start falls back to the due start.
  order->SetDueStartDate(trn_, kDay - 86400);
  EXPECT_EQ(order->GetCalculatedPlannedEndDate(trn_), kDay - 7200);
  EXPECT_EQ(order->GetCalculatedDueStartDate(trn_), kDay - 86400);
  EXPECT_EQ(order->GetActualStartDate(trn_), kDay - 86400);
  // Once a planned start exists it wins over the due start, even though it is the later date here:
  // kDay - 3600 against kDay - 86400.
  order->SetPlannedStartDate(trn_, kDay - 3600);
  EXPECT_EQ(order->GetActualStartDate(trn_), kDay - 3600);

  // Completion takes the due date as requested date only while none is set.
  BOPurchaseOrderI* purchase = AddOrder<BOPurchaseOrderI>(u"P");
  // The qualified name bypasses virtual dispatch, so only the BOSupplyOrder part of the completion
  // runs and no override can set the requested date.
  static_cast<BOSupplyOrder*>(purchase)->BOSupplyOrder::CompleteFields(trn_);
  EXPECT_EQ(purchase->GetRequestedDate(trn_), kDay);
  // Moves the due date by a minute, so a second completion that overwrote the requested date would
  // be seen; it has to remain kDay.
  purchase->SetDueDate(trn_, kDay + 60);
  static_cast<BOSupplyOrder*>(purchase)->BOSupplyOrder::CompleteFields(trn_);
  EXPECT_EQ(purchase->GetRequestedDate(trn_), kDay);
}

// Reading an order date must not go below the minimum date when no start is set. The last check
// makes sure that none of these reads left an error on the transaction.
TEST_F(qsOrdersTest, PurchaseOrderDatesNeverFallBeforeTheMinimum) {
  BOPurchaseOrderI* order = AddOrder<BOPurchaseOrderI>(u"P");
  // No supply time and no planned start: the minimum date, and no failure on reading.
  EXPECT_EQ(order->GetPlannedOrderDate(trn_), RKDateTime::minimum);
  EXPECT_EQ(order->GetDueOrderDate(trn_), RKDateTime::minimum);
  // Without a supply time the order dates equal the start dates. The actual order date follows the
  // planned start, kDay, rather than the due start a minute earlier.
  order->SetPlannedStartDate(trn_, kDay);
  order->SetDueStartDate(trn_, kDay - 60);
  EXPECT_EQ(order->GetPlannedOrderDate(trn_), kDay);
  EXPECT_EQ(order->GetDueOrderDate(trn_), kDay - 60);
  EXPECT_EQ(order->GetActualOrderDate(trn_), kDay);
  EXPECT_FALSE(trn_->HasErrors());
}

// An order without lines totals 0 in each sum. The two extra lines at the end are not linked to
// the customer order and serve only the destination checks.
TEST_F(qsOrdersTest, CustomerOrderTotalsSumItsLines) {
  BOCustomerI* customer = BOCustomerI::Add(trn_);
  customer->SetCode(trn_, RKString(u"C1"));
  BOCustomerOrderI* order = BOCustomerOrderI::Add(trn_);
  order->SetCode(trn_, RKString(u"CO-1"));
  order->SetSiteP(trn_, site_);
  order->SetSellToCustomerP(trn_, customer);
  EXPECT_EQ(order->GetTotalRevenue(trn_).GetValue(), 0.0);
  EXPECT_EQ(order->GetTotalValue(trn_).GetValue(), 0.0);
  EXPECT_EQ(order->GetTotalProfit(trn_).GetValue(), 0.0);
  item_->SetStandardCost(trn_, RKDouble(2.0));
  // Requested and ordered quantity differ in the first line, 5 against 4, to show which one a
  // total uses. Revenue is 4 x 3.5 + 1 x 0.25 = 14.25; value is the requested quantity at standard
  // cost, 5 x 2 + 1 x 2 = 12, where the ordered one would give 10.
  const struct { double quantity, price, requested; } lines[] = {{4.0, 3.5, 5.0}, {1.0, 0.25, 1.0}};
  std::uint32_t sequence = 0;
  for (const auto& l : lines) {
    BOCustomerOrderLineI* line = AddOrder<BOCustomerOrderLineI>(u"L", l.quantity);
    line->SetCustomerOrderP(trn_, order);
    line->SetSequenceNumber(trn_, ++sequence);
    line->SetSalesPrice(trn_, RKDouble(l.price));
    line->SetRequestedQuantity(trn_, RKDouble(l.requested));
    line->SetShipToCustomerP(trn_, customer);
  }
  EXPECT_DOUBLE_EQ(order->GetTotalRevenue(trn_).GetValue(), 14.25);
  EXPECT_DOUBLE_EQ(order->GetTotalValue(trn_).GetValue(), 12.0);
  // Profit is revenue less value: 14.25 - 12 = 2.25.
  EXPECT_DOUBLE_EQ(order->GetTotalProfit(trn_).GetValue(), 2.25);
  RKString destination;
  static_cast<BOCustomerOrderLine*>(AddOrder<BOCustomerOrderLineI>(u"X"))->GiveDestination(trn_, destination);
  EXPECT_EQ(destination, RKString());
  // With a ship-to customer the line writes that customer's code into the text, in contrast to
  // line X, which left it empty.
  BOCustomerOrderLineI* shipped = AddOrder<BOCustomerOrderLineI>(u"Y");
  shipped->SetShipToCustomerP(trn_, customer);
  static_cast<BOCustomerOrderLine*>(shipped)->GiveDestination(trn_, destination);
  EXPECT_EQ(destination, RKString(u"C1"));
}

// Each Add runs in a transaction of its own, so the error list can be compared as a whole and no
// error carries over to the next class.
TEST_F(qsOrdersTest, AbstractOrderAndStepClassesRefuseAdd) {
  const std::function<DBLObj*()> adds[] = {
      [&] { return BOOrderI::Add(trn_); },       [&] { return BODemandOrderI::Add(trn_); },
      [&] { return BOSupplyOrderI::Add(trn_); }, [&] { return BOPlannedSupplyOrderI::Add(trn_); },
      [&] { return BOSOStepI::Add(trn_); },
  };
  for (const auto& add : adds) {
    DBTransaction* trn = Begin();
    // The lambdas read trn_, so the new transaction has to stand there while add runs. After the
    // second swap the local variable holds it again, for the error check and the rollback.
    std::swap(trn, trn_);
    EXPECT_EQ(add(), nullptr);
    std::swap(trn, trn_);
    EXPECT_EQ(ErrorNumbers(trn), std::vector<std::int32_t>{LS_ERR_ABSTRACT});
    trn->Rollback(true);
  }
}

// Within one warehouse item an order's code is unique among the orders of its class, compared
// without case and accents; orders of different classes or items may share it.
TEST_F(qsOrdersTest, OrderCodesAreUniquePerItemAndClass) {
  // Complete orders: a supplying step with its supply transaction each, so that only the code can
  // fail the commit.
  auto complete = [&](BOPlannedSupplyOrderI* order) {
    // Gives a planned order one step, makes that the supplying step and books the order's output
    // on it. Calling it twice on an order would add a second step 10, so the loop below tests for
    // a supplying step first.
    BOBOMStepI* step = AddStep(order, u"10");
    order->SetSOStepSupplyingP(trn_, step);
    AddOutput(order, step);
  };
  const struct {
    const char* what;
    // Adds the order that competes with the first one. Whatever it leaves incomplete among the
    // planned orders of the case's item is completed later in the loop.
    std::function<void()> second;
    bool commits;
  } cases[] = {
      {"same class, same code", [&] { AddOrder<BOManufacturingOrderI>(u"MO-\u00c9T\u00c9"); }, false},
      {"same class, case differs", [&] { AddOrder<BOManufacturingOrderI>(u"mo-\u00e9t\u00e9"); }, false},
      {"same class, accents differ", [&] { AddOrder<BOManufacturingOrderI>(u"MO-ETE"); }, false},
      {"another class", [&] { AddOrder<BOPurchaseOrderI>(u"MO-\u00c9T\u00c9"); }, true},
      {"another demand class",
       [&] {
         // A demand order cannot be completed with steps; it needs a demand transaction instead.
         // This one takes its quantity from the order and gets a type, date and item, so that the
         // commit does not fail for other reasons.
         auto* order = AddOrder<BOWarehouseDemandOrderI>(u"MO-\u00c9T\u00c9");
         auto* demand = BODemandOrderTransactionI::Add(trn_);
         demand->SetCode(trn_, RKString(u"D"));
         demand->SetDate(trn_, kDay);
         demand->SetQuantity(trn_, order->GetQuantity(trn_));
         demand->SetType(trn_, TT_ToDecrease);
         demand->SetWarehouseItemP(trn_, item_);
         order->SetDemandOrderTransactionP(trn_, demand);
       },
       true},
      {"another item",
       [&] {
         // AddOrder places the order on the case's item, so it is moved to the other item and
         // given a source belonging to that item. It is completed here because the loop below
         // looks only at orders of item_.
         auto* order = AddOrder<BOManufacturingOrderI>(u"MO-\u00c9T\u00c9");
         BOWarehouseItemI* other = AddItem(RKString(u"OTHER"));
         order->SetWarehouseItemP(trn_, other);
         order->SetSourcingProcessP(trn_, qsManufacturingSourceOf(trn_, other));
         complete(order);
       },
       true},
      {"another code", [&] { AddOrder<BOManufacturingOrderI>(u"MO-ETE-2"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NextCase();
    complete(AddOrder<BOManufacturingOrderI>(u"MO-\u00c9T\u00c9"));
    c.second();
    DBVector orders;
    // Reads the orders back through the item's index. Demand orders drop out at the cast, and
    // orders that already have a supplying step, like the first one, are skipped; only a bare
    // second order is completed.
    DBIndex::GetEntries(trn_, item_, qsBOWarehouseItem_MetaInfoP->orderPV, orders);
    for (DBLObj* order : orders)
      if (auto* planned = dynamic_cast<BOPlannedSupplyOrder*>(order); planned && !planned->GetSOStepSupplyingP(trn_))
        complete(planned);
    EXPECT_EQ(trn_->Commit(0), !c.commits) << ::testing::PrintToString(ErrorNumbers(trn_));
    // Ties the failure to the code: a case that must fail has to report the duplicate error, and
    // one that commits must not show it.
    EXPECT_EQ(HasError(trn_, LS_ERR_DUPLICATE), !c.commits);
  }
}

// A required member left empty fails the commit with the core's error; the complete object commits.
TEST_F(qsOrdersTest, RequiredMembersLeftEmptyFailTheCommit) {
  // Every case builds the same complete order and then clears one member. The first row clears
  // nothing and proves that the order would commit, so the failures in the others come from the
  // missing member.
  const struct {
    const char* missing;
    std::function<void(BOManufacturingOrderI*, BOBOMStepI*)> clear;
  } cases[] = {
      {"nothing", [](BOManufacturingOrderI*, BOBOMStepI*) {}},
      {"warehouse item", [&](BOManufacturingOrderI* o, BOBOMStepI*) { o->SetWarehouseItemP(trn_, nullptr); }},
      {"supplying step", [&](BOManufacturingOrderI* o, BOBOMStepI*) { o->SetSOStepSupplyingP(trn_, nullptr); }},
      {"step code", [&](BOManufacturingOrderI*, BOBOMStepI* s) { s->SetCode(trn_, RKString()); }},
      {"step's order", [&](BOManufacturingOrderI*, BOBOMStepI* s) { s->SetPlannedSupplyOrderP(trn_, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    NextCase();
    BOManufacturingOrderI* order = AddOrder<BOManufacturingOrderI>(u"MO");
    BOBOMStepI* step = AddStep(order, u"10");
    order->SetSOStepSupplyingP(trn_, step);
    AddOutput(order, step);
    // Comes last on purpose: AddOutput reads the order's item, so clearing the item earlier would
    // change what is built and not only what is missing.
    c.clear(order, step);
    const bool complete = std::string(c.missing) == "nothing";
    EXPECT_EQ(trn_->Commit(0), !complete) << ::testing::PrintToString(ErrorNumbers(trn_));
    EXPECT_EQ(HasError(trn_, LS_ERR_REQUIRED), !complete);
  }
}

// The transaction's named object sets live exactly as long as their transaction.
TEST_F(qsOrdersTest, NamedSetsLiveAndDieWithTheirTransaction) {
  // These strings are the keys under which a transaction keeps its sets. Two of them do not match
  // the class that declares the constant, so they are pinned here; code that used the literal text
  // would miss the set if one changed.
  EXPECT_EQ(std::u16string(BOOrderI::SkipPropagation), u"BOSupplyOrder_SkipPropagation");
  EXPECT_EQ(std::u16string(BOPlannedSupplyOrder::NetChange), u"BOPlannedSupplyOrder_NetChange");
  EXPECT_EQ(std::u16string(BOOperationStep::SkipOperationValidation), u"BOMOperationStep_SkipOperationValidation");
  using Sets = BRTrnTrigger<DBLObj>;

  BOManufacturingOrderI* order = AddOrder<BOManufacturingOrderI>(u"M");
  BOPurchaseOrderI* other = AddOrder<BOPurchaseOrderI>(u"P");
  auto* business = static_cast<BOManufacturingOrder*>(order);
  business->SetPropagationType(trn_, PT_PropagateAddAndChanges);
  // With false, the lookup only looks and gives null while the set does not exist. No set means
  // the order is not in it, so it counts as not yet added and its propagation type applies in
  // full.
  EXPECT_EQ(Sets::FindTmp(trn_, BOOrderI::SkipPropagation, false), nullptr);
  EXPECT_FALSE(business->IsAlreadyAdded(trn_));
  EXPECT_TRUE(business->IsPropagateAdd(trn_));
  EXPECT_TRUE(business->IsPropagateChanges(trn_));

  // Removing from a set the transaction does not hold creates it, empty.
  order->RemoveTrnTrigger(trn_, BOOrderI::SkipPropagation);
  Sets* skip = Sets::FindTmp(trn_, BOOrderI::SkipPropagation, false);
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(skip->v.size(), 0u);

  // Three inserts of two orders leave two entries, since the set holds an object once. Propagation
  // of adds and of changes is then off, whatever the order's propagation type says.
  Sets::Insert(trn_, BOOrderI::SkipPropagation, order);
  Sets::Insert(trn_, BOOrderI::SkipPropagation, other);
  Sets::Insert(trn_, BOOrderI::SkipPropagation, order);  // once only
  Sets::Insert(trn_, BOPlannedSupplyOrder::NetChange, order);
  EXPECT_EQ(skip->v.size(), 2u);
  EXPECT_TRUE(business->IsAlreadyAdded(trn_));
  EXPECT_FALSE(business->IsPropagateAdd(trn_));
  EXPECT_FALSE(business->IsPropagateChanges(trn_));

  // Takes out this order only. The set stays in the transaction as the same object, and the
  // purchase order is still in it.
  order->RemoveTrnTrigger(trn_, BOOrderI::SkipPropagation);
  EXPECT_EQ(Sets::FindTmp(trn_, BOOrderI::SkipPropagation, false), skip);
  EXPECT_EQ(skip->v.size(), 1u);
  EXPECT_FALSE(business->IsAlreadyAdded(trn_));
  EXPECT_TRUE(static_cast<BOPurchaseOrder*>(other)->IsAlreadyAdded(trn_));
  order->RemoveTrnTrigger(trn_, BOOrderI::SkipPropagation);  // a second time: nothing changes
  EXPECT_EQ(skip->v.size(), 1u);
  // The order is still in the second set while IsAlreadyAdded is already false, so that answer
  // depends on the skip set alone.
  EXPECT_TRUE(Sets::Contains(trn_, BOPlannedSupplyOrder::NetChange, order));
  order->RemoveTrnTrigger(trn_, BOPlannedSupplyOrder::NetChange);
  EXPECT_FALSE(Sets::Contains(trn_, BOPlannedSupplyOrder::NetChange, order));

  // Another name is no order set: whatever the transaction keeps under it is left alone.
  int flag = 7;
  // Stores the address of a plain int under a name that is no order set. Treating it as a set
  // would write into that int, so flag must still be 7 afterwards; the unknown name and the null
  // name must also pass without creating an entry.
  trn_->AddTmp(RKString(u"BRFlag_MrpIsRunning"), nullptr, &flag);
  order->RemoveTrnTrigger(trn_, u"BRFlag_MrpIsRunning");
  order->RemoveTrnTrigger(trn_, u"BOSite_CheckCollisions");
  order->RemoveTrnTrigger(trn_, nullptr);
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(trn_->FindTmp(RKString(u"BOSite_CheckCollisions")), nullptr);

  // Propagation follows the propagation type of a manufacturing order.
  business->SetPropagationType(trn_, PT_PropagateChanges);
  EXPECT_FALSE(business->IsPropagateAdd(trn_));
  EXPECT_TRUE(business->IsPropagateChanges(trn_));
  business->SetPropagationType(trn_, PT_NoPropagation);
  EXPECT_FALSE(business->IsPropagateChanges(trn_));

  // The sets end with the transaction, committed or rolled back; a sibling never sees them.
  DBTransaction* sibling = Begin();
  EXPECT_EQ(Sets::FindTmp(sibling, BOOrderI::SkipPropagation, false), nullptr);
  sibling->Rollback(true);
  // Both ways of ending a transaction are tried. The object is read afterwards, so the lookup must
  // work on an ended transaction and find nothing.
  for (bool commit : {true, false}) {
    DBTransaction* trn = Begin();
    Sets::Insert(trn, BOOrderI::SkipPropagation, order);
    EXPECT_TRUE(Sets::Contains(trn, BOOrderI::SkipPropagation, order));
    if (commit)
      trn->Commit(0);
    else
      trn->Rollback(true);
    EXPECT_EQ(trn->FindTmp(RKString(BOOrderI::SkipPropagation)), nullptr) << commit;
    // An ended transaction takes no new set: it would never release it.
    order->RemoveTrnTrigger(trn, BOOrderI::SkipPropagation);
    // Asks for the set to be created and still gets null, so callers cannot take a non-null result
    // for granted. The same holds for a null transaction, checked below.
    EXPECT_EQ(Sets::FindTmp(trn, BOOrderI::SkipPropagation, true), nullptr) << commit;
  }
  EXPECT_EQ(Sets::FindTmp(nullptr, BOOrderI::SkipPropagation, true), nullptr);
}

// The named sets against a plain reference (a std::set per name), under random inserts, removals
// and transaction ends.
TEST_F(qsOrdersTest, NamedSetsFollowAPlainReference) {
  using Sets = BRTrnTrigger<DBLObj>;
  std::vector<BOSupplyOrderI*> orders;
  // Twelve orders with codes ORD-A to ORD-L, purchase orders at the odd places and warehouse
  // supply orders at the even ones, so the sets hold objects of both classes.
  for (int i = 0; i < 12; ++i) {
    const std::u16string code = u"ORD-" + std::u16string(1, static_cast<char16_t>(u'A' + i));
    orders.push_back(i % 2 ? static_cast<BOSupplyOrderI*>(AddOrder<BOPurchaseOrderI>(code.c_str()))
                           : static_cast<BOSupplyOrderI*>(AddOrder<BOWarehouseSupplyOrderI>(code.c_str())));
  }
  const char16_t* const names[] = {BOOrderI::SkipPropagation, BOPlannedSupplyOrder::NetChange};
  // The fixed seed makes each run take the same path, so the step number printed on a failure can
  // be reproduced.
  std::mt19937 random(20261214);
  // Keyed by the address of the name constant, which is enough because every access goes through
  // the names array or the same constant. An entry with an empty set means that the transaction's
  // set exists but holds nothing.
  std::map<const char16_t*, std::set<DBLObj*>> reference;
  DBTransaction* trn = trn_;
  for (int step = 0; step < 4000; ++step) {
    const char16_t* name = names[random() % 2];
    BOSupplyOrderI* order = orders[random() % orders.size()];
    // Out of ten draws, one ends the transaction, four insert and five remove. Removals therefore
    // often hit orders that are not in the set, or a set that does not exist yet.
    switch (random() % 10) {
      case 0:  // the transaction ends: its sets go with it
        if (random() % 2) {
          trn->Commit(0);
        } else {
          trn->Rollback(true);
        }
        trn = Begin();
        // Forgets the sets altogether instead of emptying them, since the new transaction must
        // have none until it is asked for one.
        reference.clear();
        break;
      case 1:
      case 2:
      case 3:
      case 4:
        Sets::Insert(trn, name, order);
        reference[name].insert(order);
        break;
      default:
        order->RemoveTrnTrigger(trn, name);
        // The index operator creates an empty entry when there is none, which matches the real
        // removal: it too creates the set it finds missing.
        reference[name].erase(order);
        break;
    }
    // A set exists once an insert or a removal has named it; a lookup creates nothing.
    for (const char16_t* n : names) {
      Sets* set = Sets::FindTmp(trn, n, false);
      const auto expected = reference.find(n);
      ASSERT_EQ(set != nullptr, expected != reference.end()) << step;
      if (!set) continue;
      // Compared element by element, so the order counts as well. std::set walks its pointers in
      // ascending order, and the transaction's set has to hold them in that same order.
      const std::vector<DBLObj*> held(set->v.begin(), set->v.end());
      ASSERT_EQ(held, std::vector<DBLObj*>(expected->second.begin(), expected->second.end())) << step;
    }
    // Looks at the order drawn in this step and expects IsAlreadyAdded to be true exactly when the
    // reference has it under SkipPropagation; its presence in the other set must not matter.
    const auto skip = reference.find(BOOrderI::SkipPropagation);
    ASSERT_EQ(static_cast<BOSupplyOrder*>(order)->IsAlreadyAdded(trn),
              skip != reference.end() && skip->second.count(order))
        << step;
  }
  trn->Rollback(true);
}

// The planned date, once set, takes precedence over the due date. Without it the due date serves
// as actual date and actual start, but lateness is infinite rather than 0.
TEST_F(qsOrdersTest, StepDatesLatenessAndQuantities) {
  BOManufacturingOrderI* order = AddOrder<BOManufacturingOrderI>(u"M");
  BOBOMStepI* step = AddStep(order, u"10");
  step->SetDueDate(trn_, kDay);
  EXPECT_EQ(step->GetActualDate(trn_), kDay);
  EXPECT_EQ(step->GetActualStartDate(trn_), kDay);
  EXPECT_EQ(step->GetLateness(trn_), kInfinite);
  step->SetPlannedDate(trn_, kDay + 3600);
  EXPECT_EQ(step->GetActualDate(trn_), kDay + 3600);
  EXPECT_EQ(step->GetLateness(trn_), 3600);
  step->SetPlannedDate(trn_, kDay - 3600);
  EXPECT_EQ(step->GetLateness(trn_), -3600);
  // The span to the year 2200 is over five thousand million seconds and does not fit 32 bits. It
  // reads as 2147483646, one less than the infinite value, so a very late step is not taken for
  // one without a planned date.
  step->SetPlannedDate(trn_, RKDateTime::FromParts(2200, 1, 1, 0, 0, 0));
  EXPECT_EQ(step->GetLateness(trn_), kInfinite - 1);
  step->SetPlannedDate(trn_, kDay - 3600);

  step->SetQtyToSupply(trn_, RKDouble(4.0));
  step->SetQtySupplied(trn_, RKDouble(1.5));
  EXPECT_DOUBLE_EQ(step->GetTotalQty(trn_).GetValue(), 5.5);
  // Lets 4e-7 and 5e-7 be stored unchanged; with the flag on again their total of 9e-7 is below
  // the precision and reads as 0. The flag is static, so it has to be restored at once.
  RKDouble::zeroValueOnAssign = false;
  step->SetQtyToSupply(trn_, RKDouble(4e-7));
  step->SetQtySupplied(trn_, RKDouble(5e-7));
  RKDouble::zeroValueOnAssign = true;
  EXPECT_EQ(step->GetTotalQty(trn_).GetValue(), 0.0);

  // The step's order's target date; none without an order.
  order->SetTargetDate(trn_, kDay + 86400);
  EXPECT_EQ(step->GetTargetEndDate(trn_), kDay + 86400);
  // A step without an order: the questions that go through the order must give the minimum date
  // and false instead of failing.
  BOBOMStepI* loose = BOBOMStepI::Add(trn_);
  EXPECT_EQ(loose->GetTargetEndDate(trn_), RKDateTime::minimum);
  EXPECT_FALSE(loose->IsPurchaseOrderStep(trn_));
  EXPECT_FALSE(step->IsPurchaseOrderStep(trn_));
  EXPECT_TRUE(AddStep(AddOrder<BOPurchaseOrderI>(u"P"), u"10")->IsPurchaseOrderStep(trn_));
  EXPECT_EQ(step->GetCalendarP(trn_), nullptr);
  EXPECT_EQ(step->GetEarliestStartDate(trn_), RKDateTime::minimum);
  EXPECT_EQ(step->CalculateTransferDelay(trn_), 0);
}

// The result is the latest of the predecessors' actual dates, each with its own transfer delay
// added; a step without any gives the minimum date.
TEST_F(qsOrdersTest, ReadyToStartDateIsTheLatestPredecessorDate) {
  BODistributionOrderI* order = AddOrder<BODistributionOrderI>(u"D");
  order->SetTransferTime(trn_, 600);
  BOBOMStepI* step = AddStep(order, u"30");
  EXPECT_EQ(step->GetReadyToStartDate(trn_), RKDateTime::minimum);  // neither predecessors nor supplies

  BOBOMStepI* early = AddStep(order, u"10");
  early->SetDueDate(trn_, kDay - 7200);
  BOIntShippingStepI* shipping = AddStep<BOIntShippingStepI>(order, u"20");
  shipping->SetPlannedDate(trn_, kDay - 3600);  // ready 600 s later
  BOReceivingStepI* same = AddStep<BOReceivingStepI>(order, u"25");
  same->SetDueDate(trn_, kDay - 3000);  // equal to the shipping step's date with delay
  EXPECT_EQ(shipping->GetTransferTime(trn_), 600);
  EXPECT_EQ(shipping->CalculateTransferDelay(trn_), 600);
  // The last argument true inserts the link; unlike Commit, this call returns true on success. The
  // insert goes directly to the predecessor index of the step.
  for (BOSOStepI* predecessor : std::initializer_list<BOSOStepI*>{early, shipping, same})
    ASSERT_TRUE(DBIndex::InsertRemove(trn_, step, qsBOSOStep_MetaInfoP->SOStepPredPV, predecessor, true));
  // The candidates are kDay - 7200 for the early step, -3600 + 600 = -3000 for the shipping step
  // and -3000 for the receiving one. The tie must not disturb the maximum.
  EXPECT_EQ(step->GetReadyToStartDate(trn_), kDay - 3000);
  // Moves one predecessor without touching the step itself: 60 + 600 = 660, so the date is worked
  // out anew on each reading.
  shipping->SetPlannedDate(trn_, kDay + 60);
  EXPECT_EQ(step->GetReadyToStartDate(trn_), kDay + 660);
}

TEST_F(qsOrdersTest, StepKindsAnswerTheirCalendarsAndQuantities) {
  BOCalendarI* shippingCalendar = BOCalendarI::Add(trn_);
  BOCalendarI* receivingCalendar = BOCalendarI::Add(trn_);
  warehouse_->SetShippingCalendarP(trn_, shippingCalendar);
  warehouse_->SetReceivingCalendarP(trn_, receivingCalendar);
  BODistributionOrderI* distribution = AddOrder<BODistributionOrderI>(u"D");
  // The origin is the item itself, so origin and destination share one warehouse, and its two
  // calendars tell which of them each step kind asks for. The steps without a distribution order
  // below have no calendar.
  distribution->SetWarehouseItemDistributionOriginP(trn_, item_);
  distribution->SetQtyInProcess(trn_, RKDouble(3.0));
  distribution->SetQtySupplied(trn_, RKDouble(1.0));
  auto* shipping = AddStep<BOIntShippingStepI>(distribution, u"10");
  auto* receiving = AddStep<BOReceivingStepI>(distribution, u"20");
  EXPECT_EQ(shipping->GetCalendarP(trn_), shippingCalendar);
  EXPECT_EQ(receiving->GetCalendarP(trn_), receivingCalendar);
  EXPECT_EQ(AddStep<BOIntShippingStepI>(AddOrder<BOManufacturingOrderI>(u"M"), u"10")->GetCalendarP(trn_), nullptr);
  EXPECT_EQ(BOReceivingStepI::Add(trn_)->GetCalendarP(trn_), nullptr);

  RKDouble quantity(10.0);
  // The shipping step takes off what is under way: 10 - 3 = 7 to supply, and it counts 3 + 1 = 4
  // as supplied, since goods in process have left already. The receiving step keeps 10 to supply
  // and 1 supplied.
  static_cast<BOSOStep*>(static_cast<BOSOStepI*>(shipping))->CalculateQuantity(trn_, quantity);
  EXPECT_DOUBLE_EQ(shipping->GetQtyToSupply(trn_).GetValue(), 7.0);
  EXPECT_DOUBLE_EQ(shipping->GetQtySupplied(trn_).GetValue(), 4.0);
  static_cast<BOSOStep*>(static_cast<BOSOStepI*>(receiving))->CalculateQuantity(trn_, quantity);
  EXPECT_DOUBLE_EQ(receiving->GetQtyToSupply(trn_).GetValue(), 10.0);
  EXPECT_DOUBLE_EQ(receiving->GetQtySupplied(trn_).GetValue(), 1.0);
  // The quantity to ship is the shipping step's, once the order has two steps.
  EXPECT_DOUBLE_EQ(distribution->GetQtyToShip(trn_).GetValue(), 7.0);
  EXPECT_TRUE(static_cast<BOSOStep*>(static_cast<BOSOStepI*>(receiving))->IsReceivingStep(trn_));
}

// Uses four different dates so that each getter shows its source, then goes on to assignments,
// validation and the reset on the same step; the later parts depend on what the earlier ones have
// set.
TEST_F(qsOrdersTest, OperationStepsReadTheirOwnStartDatesAndAssignments) {
  BOManufacturingOrderI* order = AddOrder<BOManufacturingOrderI>(u"M");
  BOOperationStepI* step = AddStep<BOOperationStepI>(order, u"10");
  step->SetPlannedDate(trn_, kDay);
  step->SetPlannedStartDate(trn_, kDay - 3600);
  step->SetDueDate(trn_, kDay + 60);
  step->SetDueStartDate(trn_, kDay - 60);
  // The pointer's class decides here: asked as a plain step, the start reads as the planned date;
  // asked as an operation step, it is the step's own start an hour earlier. The due start behaves
  // the same way.
  EXPECT_EQ(static_cast<BOSOStepI*>(step)->GetPlannedStartDate(trn_), kDay);
  EXPECT_EQ(step->GetPlannedStartDate(trn_), kDay - 3600);
  EXPECT_EQ(static_cast<BOSOStepI*>(step)->GetDueStartDate(trn_), kDay + 60);
  EXPECT_EQ(step->GetDueStartDate(trn_), kDay - 60);
  EXPECT_EQ(step->GetActualStartDate(trn_), kDay - 3600);  // through the virtual start date
  step->SetPlannedStartDate(trn_, RKDateTime::minimum);
  EXPECT_EQ(step->GetActualStartDate(trn_), kDay - 60);

  // Status by the quantity supplied.
  EXPECT_EQ(step->GetStatus(trn_), MSS_ToProduce);
  // The smallest quantity that counts, 1e-6, already moves the step from to produce to in process.
  step->SetQtySupplied(trn_, RKDouble(1e-6));
  EXPECT_EQ(step->GetStatus(trn_), MSS_InProcess);

  // Assignments by capacity type.
  EXPECT_EQ(step->GetActualResourceAssignmentP(trn_), nullptr);
  EXPECT_EQ(step->GetInfiniteResourceAssignmentP(trn_), nullptr);
  EXPECT_EQ(step->GetFiniteResourceAssignmentP(trn_), nullptr);
  // Its type is left at the default, which is infinite, so it appears as the infinite and as the
  // actual assignment but not as a finite one.
  BOResourceAssignmentI* infinite = BOResourceAssignmentI::Add(trn_);
  infinite->SetOperationStepP(trn_, step);
  EXPECT_EQ(step->GetActualResourceAssignmentP(trn_), infinite);
  EXPECT_EQ(step->GetInfiniteResourceAssignmentP(trn_), infinite);
  EXPECT_EQ(step->GetResourceAssignment(trn_, CT_Finite), nullptr);
  BOResourceAssignmentI* finite = BOResourceAssignmentI::Add(trn_);
  finite->SetType(trn_, CT_Finite);
  finite->SetOperationStepP(trn_, step);
  // With both present the finite assignment is the actual one, and the infinite one can still be
  // reached by its type.
  EXPECT_EQ(step->GetActualResourceAssignmentP(trn_), finite);
  EXPECT_EQ(step->GetFiniteResourceAssignmentP(trn_), finite);
  EXPECT_EQ(step->GetResourceAssignment(trn_, CT_Infinite), infinite);

  // Without operation: no delay, no transfer, and validation fails with 20906 alone.
  auto* business = static_cast<BOOperationStep*>(step);
  EXPECT_EQ(step->CalculateTransferDelay(trn_), 0);
  EXPECT_EQ(business->GetDueDateWithDelay(trn_), kDay + 60);
  EXPECT_FALSE(business->HasSpecializedOperation(trn_));
  // Puts the planned start one second after the planned date, while the due dates stay in order.
  // Without an operation, validation reports only the missing operation; once one is linked, 20907
  // appears and 20908 does not.
  step->SetPlannedStartDate(trn_, kDay + 1);  // after the planned date
  EXPECT_FALSE(business->Validate(trn_));
  EXPECT_EQ(ErrorNumbers(trn_), std::vector<std::int32_t>{20906});
  BOSpecializedOperationI* operation = BOSpecializedOperationI::Add(trn_);
  step->SetOperationP(trn_, operation);
  EXPECT_TRUE(business->HasSpecializedOperation(trn_));
  EXPECT_FALSE(business->Validate(trn_));
  EXPECT_TRUE(HasError(trn_, 20907));
  EXPECT_FALSE(HasError(trn_, 20908));
  step->SetOperationP(trn_, BOStandardOperationI::Add(trn_));
  EXPECT_FALSE(business->HasSpecializedOperation(trn_));

  // Resetting the planned dates drops the finite assignment.
  business->ResetPlannedDate(trn_);
  EXPECT_EQ(step->GetPlannedStartDate(trn_), RKDateTime::minimum);
  EXPECT_EQ(step->GetPlannedDate(trn_), RKDateTime::minimum);
  EXPECT_EQ(step->GetFiniteResourceAssignmentP(trn_), nullptr);
  EXPECT_EQ(step->GetActualResourceAssignmentP(trn_), infinite);
}

// Covers both levels of reuse: a step keeps one assignment per capacity type, and an assignment
// keeps its capacity uses when it is booked anew, creating or deleting only the difference.
TEST_F(qsOrdersTest, AssignmentsAreReusedByTypeAndRebookTheirCapacityUses) {
  BOOperationStepI* step = AddStep<BOOperationStepI>(AddOrder<BOManufacturingOrderI>(u"M"), u"10");
  auto* business = static_cast<BOOperationStep*>(step);
  BOProductionResourceI* resource = BOProductionResourceI::Add(trn_);
  auto* resourceB = static_cast<BOResource*>(static_cast<BOResourceI*>(resource));
  BOResourceAssignment* infinite =
      BOResourceAssignment::AddResourceAssignment(trn_, business, resourceB, 3600, 600, 2u, CT_Infinite);
  ASSERT_NE(infinite, nullptr);
  EXPECT_EQ(infinite->GetOperationStepP(trn_), step);
  EXPECT_EQ(infinite->GetResourceP(trn_), static_cast<BOResourceI*>(resource));
  EXPECT_EQ(infinite->GetOperationDuration(trn_), 3600);
  EXPECT_EQ(infinite->GetSetupDuration(trn_), 600);
  EXPECT_EQ(infinite->GetPlannedUnitNumber(trn_), 2u);
  // The same type again: the same assignment with the new values; another type: a second one.
  EXPECT_EQ(BOResourceAssignment::AddResourceAssignment(trn_, business, resourceB, 60, 0, 1u, CT_Infinite), infinite);
  EXPECT_EQ(infinite->GetOperationDuration(trn_), 60);
  BOResourceAssignment* finite =
      BOResourceAssignment::AddResourceAssignment(trn_, business, resourceB, 60, 0, 1u, CT_Finite);
  EXPECT_NE(finite, infinite);
  EXPECT_EQ(finite->GetType(trn_), CT_Finite);

  // Three uses rebooked as two: the first two are reused in index order, the third deleted.
  std::vector<BOCapacityUsed*> old;
  // Added in the order of hours 2, 0 and 1, so old[1] starts first, then old[2], then old[0]. The
  // collection must return them by start date and not by the order of adding.
  for (std::int64_t hour : {2, 0, 1})
    old.push_back(BOCapacityUsed::AddCapacityUsed(trn_, kDay + hour * 3600, kDay + hour * 3600 + 1800, infinite));
  RKPointerVector<BOCapacityUsed*> uses;
  infinite->CollectCapacityUsed(trn_, uses);
  ASSERT_EQ(uses.size(), 3u);
  EXPECT_EQ(std::vector<BOCapacityUsed*>(uses.begin(), uses.end()),
            (std::vector<BOCapacityUsed*>{old[1], old[2], old[0]}));
  // Each call takes the first use left in the vector and gives it the new dates: old[1], then
  // old[2]. That leaves old[0], which DelCapacityUsed deletes, so it must be called after the last
  // booking.
  EXPECT_EQ(infinite->AddCapacityUsed(trn_, kDay + 86400, kDay + 90000, uses), old[1]);
  EXPECT_EQ(infinite->AddCapacityUsed(trn_, kDay + 90000, kDay + 93600, uses), old[2]);
  infinite->DelCapacityUsed(trn_, uses);
  EXPECT_TRUE(old[0]->IsDeleted(trn_, false));
  // With an empty vector there is nothing to reuse, so a new use is created and linked to the
  // assignment. Together with the two reused ones this makes the three counted below.
  RKPointerVector<BOCapacityUsed*> none;
  BOCapacityUsed* added = infinite->AddCapacityUsed(trn_, kDay + 93600, kDay + 97200, none);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetResourceAssignmentP(trn_), static_cast<BOResourceAssignmentI*>(infinite));
  EXPECT_EQ(trn_->GetIndexCount(infinite, qsBOResourceAssignment_MetaInfoP->capacityUsedPV), 3);
  EXPECT_EQ(old[2]->GetStartDate(trn_), kDay + 90000);
  // The use was half an hour long before; its duration follows the new dates, 93600 - 90000 =
  // 3600.
  EXPECT_EQ(old[2]->GetDuration(trn_), 3600);
}

// The step's span is 1000 seconds, so half a lot ends 500 before the due date and a quantity of 0
// gives the due date itself.
TEST_F(qsOrdersTest, OperationStepLastLotDueDate) {
  BOOperationStepI* step = AddStep<BOOperationStepI>(AddOrder<BOManufacturingOrderI>(u"M"), u"10");
  auto* business = static_cast<BOOperationStep*>(step);
  step->SetDueDate(trn_, kDay);
  step->SetDueStartDate(trn_, kDay - 1000);
  // Without an infinite assignment: the due date less the quantity times the step's span.
  EXPECT_EQ(business->GetLastLotDueDate(trn_, RKDouble(0.5)), kDay - 500);
  EXPECT_EQ(business->GetLastLotDueDate(trn_, RKDouble(0.0)), kDay);
  // With one: the end of its last capacity use (the due date without any) less the operation time.
  BOResourceAssignment* infinite = BOResourceAssignment::AddResourceAssignment(
      trn_, business, static_cast<BOResource*>(static_cast<BOResourceI*>(BOProductionResourceI::Add(trn_))), 100, 0, 1u,
      CT_Infinite);
  // The duration is now the assignment's 100 seconds instead of the step's span: 3 x 100 = 300
  // before the due date, because there is no capacity use yet.
  EXPECT_EQ(business->GetLastLotDueDate(trn_, RKDouble(3.0)), kDay - 300);
  BOCapacityUsed::AddCapacityUsed(trn_, kDay - 7200, kDay - 3600, infinite);
  // Added last but lying earlier, so the result shows that the latest end counts: kDay - 3600 less
  // 300 is kDay - 3900.
  BOCapacityUsed::AddCapacityUsed(trn_, kDay - 20000, kDay - 10000, infinite);
  EXPECT_EQ(business->GetLastLotDueDate(trn_, RKDouble(3.0)), kDay - 3900);
}

// Two unique keys are tested on one step: the capacity type among its assignments and the start
// date among an assignment's uses. Each failing row breaks only one, as its other value differs
// from the first.
TEST_F(qsOrdersTest, OneAssignmentPerCapacityTypeAndOneCapacityUsePerStart) {
  const struct {
    const char* what;
    BOCapacityType second;
    RKDateTime secondStart;
    bool commits;
  } cases[] = {
      {"infinite and finite", CT_Finite, kDay + 3600, true},
      {"two infinite", CT_Infinite, kDay + 3600, false},
      {"two uses starting together", CT_Finite, kDay, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NextCase();
    BOManufacturingOrderI* order = AddOrder<BOManufacturingOrderI>(u"M");
    BOOperationStepI* step = AddStep<BOOperationStepI>(order, u"10");
    // The step needs an operation to pass validation, and the order a supplying step with an
    // output; otherwise the first commit would fail before any key is tested.
    step->SetOperationP(trn_, AddOperation());
    order->SetSOStepSupplyingP(trn_, step);
    AddOutput(order, step);
    step->SetDueStartDate(trn_, kDay - 600);  // what the operation step's own rules compute
    // The order is dated (its step scheduled) as it is committed; the assignments come after.
    ASSERT_FALSE(trn_->Commit(0)) << ::testing::PrintToString(ErrorNumbers(trn_));
    trn_ = Begin();
    BOProductionResourceI* resource = BOProductionResourceI::Add(trn_);
    // Built from the case's item code, as in R-ITEM-CASE-1, because resources of earlier cases may
    // already be committed at the same site.
    resource->SetCode(trn_, RKString(u"R-") + item_->GetCode(trn_));
    resource->SetSiteP(trn_, site_);
    BOResourceAssignmentI* first = BOResourceAssignmentI::Add(trn_);
    first->SetOperationStepP(trn_, step);
    first->SetResourceP(trn_, resource);
    BOResourceAssignmentI* second = BOResourceAssignmentI::Add(trn_);
    second->SetOperationStepP(trn_, step);
    second->SetResourceP(trn_, resource);
    second->SetType(trn_, c.second);
    // Both uses hang on the first assignment, which is what makes an equal start a clash; on
    // different assignments it would not test this key.
    for (const RKDateTime& start : {kDay, c.secondStart}) {
      BOCapacityUsedI* used = BOCapacityUsedI::Add(trn_);
      used->SetResourceAssignmentP(trn_, first);
      used->SetStartDate(trn_, start);
      used->SetEndDate(trn_, start + 1800);
    }
    EXPECT_EQ(trn_->Commit(0), !c.commits) << ::testing::PrintToString(ErrorNumbers(trn_));
    EXPECT_EQ(HasError(trn_, LS_ERR_DUPLICATE), !c.commits);
  }
}

// Duration is end less start with its sign kept, so a use that ends before it starts gives a
// negative value. A start at the minimum date counts as second 0, which makes the duration the
// end's own number of seconds.
TEST_F(qsOrdersTest, CapacityDurationsAndPlanningConstraintDates) {
  const struct {
    RKDateTime start, end;
    std::int32_t duration;
  } cases[] = {
      {RKDateTime::FromParts(2026, 3, 2, 8, 0, 0), RKDateTime::FromParts(2026, 3, 2, 10, 0, 0), 7200},
      {RKDateTime::FromParts(2026, 3, 2, 10, 0, 0), RKDateTime::FromParts(2026, 3, 2, 8, 0, 0), -7200},
      {kDay, kDay, 0},
      {RKDateTime::minimum, kDay + 1, static_cast<std::int32_t>(kDay.Seconds() + 1)},
      // Spans beyond a 32-bit long read as its nearest end, short of the infinite lateness.
      {RKDateTime::FromParts(1971, 1, 1, 0, 0, 0), RKDateTime::FromParts(2100, 1, 1, 0, 0, 0), kInfinite - 1},
      {RKDateTime::FromParts(2100, 1, 1, 0, 0, 0), RKDateTime::FromParts(1971, 1, 1, 0, 0, 0), -(kInfinite - 1)},
  };
  for (const auto& c : cases) {
    BOCapacityUsedI* used = BOCapacityUsedI::Add(trn_);
    used->SetStartDate(trn_, c.start);
    used->SetEndDate(trn_, c.end);
    EXPECT_EQ(used->GetDuration(trn_), c.duration);
  }

  // The used date follows the step's dates without a write to the constraint.
  BOPlanningConstraintI* constraint = BOPlanningConstraintI::Add(trn_);
  // Without a step there is nothing to take a date from, so the used date is the minimum.
  EXPECT_EQ(constraint->GetUsedDate(trn_), RKDateTime::minimum);
  BOOperationStepI* step = AddStep<BOOperationStepI>(AddOrder<BOManufacturingOrderI>(u"M"), u"10");
  step->SetDueStartDate(trn_, kDay - 600);
  constraint->SetSOStepP(trn_, step);
  constraint->SetConstraintP(trn_, item_);
  EXPECT_EQ(constraint->GetUsedDate(trn_), kDay - 600);
  // Only the step is written, yet the constraint's date moves from the due start to the planned
  // start: it is read through the link each time.
  step->SetPlannedStartDate(trn_, kDay - 1200);
  EXPECT_EQ(constraint->GetUsedDate(trn_), kDay - 1200);
  BOBOMStepI* bomStep = AddStep(AddOrder<BOPurchaseOrderI>(u"P"), u"10");
  bomStep->SetDueDate(trn_, kDay);
  // The constraint is moved to a step that has no start date of its own, so its due date is used.
  constraint->SetSOStepP(trn_, bomStep);
  EXPECT_EQ(constraint->GetUsedDate(trn_), kDay);
}

}  // namespace

namespace {

// Slots of the classes whose layout is checked below. A class gets its record length tested only
// when it is listed here, and its slot must be known to both the class tables and the catalogue.
const int kOrderAndStepClasses[] = {qsSlot_BOOrder,
                                    qsSlot_BODemandOrder,
                                    qsSlot_BOSupplyOrder,
                                    qsSlot_BOWarehouseSupplyOrder,
                                    qsSlot_BOPlannedSupplyOrder,
                                    qsSlot_BODistributionOrder,
                                    qsSlot_BOManufacturingOrder,
                                    qsSlot_BOPurchaseOrder,
                                    qsSlot_BOSubstitutionOrder,
                                    qsSlot_BOCustomerOrder,
                                    qsSlot_BOCustomerOrderLine,
                                    qsSlot_BOForecast,
                                    qsSlot_BOWarehouseDemandOrder,
                                    qsSlot_BOSOStep,
                                    qsSlot_BOBOMStep,
                                    qsSlot_BOIntShippingStep,
                                    qsSlot_BOReceivingStep,
                                    qsSlot_BOOperationStep,
                                    qsSlot_BOResourceAssignment,
                                    qsSlot_BOCapacityUsed,
                                    qsSlot_BOPlanningConstraint};

// The catalogue's record lengths follow from the members the tables give.
TEST(qsOrderTablesTest, RecordLengthsFollowFromTheMembers) {
  for (int slot : kOrderAndStepClasses) {
    // The length is worked out from the member table and compared with the one the catalogue
    // states for the same slot. A member added or retyped in one place only shows up here; EXPECT
    // lets the remaining classes be checked too.
    const qsRecordLayout layout = qsComputeLayout(*qsTablesOfSlot(slot));
    EXPECT_EQ(layout.length, qsCatalogueOfSlot(slot)->recordLength) << qsCatalogueOfSlot(slot)->name;
  }
}

// Registers the metadata without building a database, which is enough to inspect handles, indexes
// and defaults. The teardown drops the plugin before the meta it points to and resets the shared
// records last.
class qsOrderRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { plugin_->FillMeta(); }
  void TearDown() override {
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
  }
  std::unique_ptr<MTMeta> meta_ = std::make_unique<MTMeta>();
  std::unique_ptr<qsMTPlugin> plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
};

// The inverse indexes over the orders' and steps' collections, the master data's among them,
// run over the collection and link their Parts name.
TEST_F(qsOrderRegistrationTest, InverseIndexesRunOverTheirCollectionsAndLinks) {
  // Each row holds handles read from the records that FillMeta has filled, so the table must be
  // built inside the test. The status is compared with the index's flags as a number.
  const struct {
    const char* name;
    MTIndexI* index;
    MTCollectionI* collection;
    MTMemberI* link;
    int status;
  } cases[] = {
      {"BOWarehouseItem.orderPV", qsBOWarehouseItem_MetaInfoP->orderPV, qsBOOrder_MetaInfoP->primaryCollP,
       qsBOOrder_MetaInfoP->warehouseItemP, 1},
      {"BOWarehouseItem.distributionOrderDistributionOriginPV",
       qsBOWarehouseItem_MetaInfoP->distributionOrderDistributionOriginPV,
       qsBODistributionOrder_MetaInfoP->By_OriginCollP,
       qsBODistributionOrder_MetaInfoP->warehouseItemDistributionOriginP, 0},
      {"BOWarehouseItem.SubstitutionOrderForPV", qsBOWarehouseItem_MetaInfoP->SubstitutionOrderForPV,
       qsBOSubstitutionOrder_MetaInfoP->By_SubstitutForCollP,
       qsBOSubstitutionOrder_MetaInfoP->warehouseItemSubstitutForP, 0},
      {"BOConstraint.planningConstraintPV", qsBOConstraint_MetaInfoP->planningConstraintPV,
       qsBOPlanningConstraint_MetaInfoP->primaryCollP, qsBOPlanningConstraint_MetaInfoP->constraintP, 1},
      {"BOResource.resourceAssignmentPV", qsBOResource_MetaInfoP->resourceAssignmentPV,
       qsBOResourceAssignment_MetaInfoP->By_ResourceCollP, qsBOResourceAssignment_MetaInfoP->resourceP, 0},
      {"BOSite.customerOrderPV", qsBOSite_MetaInfoP->customerOrderPV, qsBOCustomerOrder_MetaInfoP->primaryCollP,
       qsBOCustomerOrder_MetaInfoP->siteP, 1},
      {"BOCustomer.sellToCustomerOrderPV", qsBOCustomer_MetaInfoP->sellToCustomerOrderPV,
       qsBOCustomerOrder_MetaInfoP->By_CustomerSellToCollP, qsBOCustomerOrder_MetaInfoP->sellToCustomerP, 0},
      {"BOCustomer.shipToCustomerOrderLinePV", qsBOCustomer_MetaInfoP->shipToCustomerOrderLinePV,
       qsBOCustomerOrderLine_MetaInfoP->By_CustomerShipToCollP, qsBOCustomerOrderLine_MetaInfoP->shipToCustomerP, 0},
      {"BOSupplier.purchaseOrderBuyFromPV", qsBOSupplier_MetaInfoP->purchaseOrderBuyFromPV,
       qsBOPurchaseOrder_MetaInfoP->By_SupplierBuyFromCollP, qsBOPurchaseOrder_MetaInfoP->supplierBuyFromP, 0},
      {"BOSupplier.purchaseOrderShipFromPV", qsBOSupplier_MetaInfoP->purchaseOrderShipFromPV,
       qsBOPurchaseOrder_MetaInfoP->By_SupplierShipFromCollP, qsBOPurchaseOrder_MetaInfoP->supplierShipFromP, 0},
      {"BOPlannedSupplyOrder.SOStepPV", qsBOPlannedSupplyOrder_MetaInfoP->SOStepPV, qsBOSOStep_MetaInfoP->primaryCollP,
       qsBOSOStep_MetaInfoP->plannedSupplyOrderP, 1},
      {"BOSOStep.planningConstraintPV", qsBOSOStep_MetaInfoP->planningConstraintPV,
       qsBOPlanningConstraint_MetaInfoP->primaryCollP, qsBOPlanningConstraint_MetaInfoP->SOStepP, 1},
      {"BOOperationStep.resourceAssignmentPV", qsBOOperationStep_MetaInfoP->resourceAssignmentPV,
       qsBOResourceAssignment_MetaInfoP->primaryCollP, qsBOResourceAssignment_MetaInfoP->operationStepP, 1},
      {"BOResourceAssignment.capacityUsedPV", qsBOResourceAssignment_MetaInfoP->capacityUsedPV,
       qsBOCapacityUsed_MetaInfoP->primaryCollP, qsBOCapacityUsed_MetaInfoP->resourceAssignmentP, 1},
      {"BOCustomerOrder.customerOrderLinePV", qsBOCustomerOrder_MetaInfoP->customerOrderLinePV,
       qsBOCustomerOrderLine_MetaInfoP->By_CustomerOrderCollP, qsBOCustomerOrderLine_MetaInfoP->customerOrderP, 1},
      // The step's predecessors and successors: relation ends over its own id collection.
      {"BOSOStep.SOStepPredPV", qsBOSOStep_MetaInfoP->SOStepPredPV, qsBOSOStep_MetaInfoP->By_SOStepIDCollP, nullptr, 1},
      {"BOSOStep.SOStepSuccPV", qsBOSOStep_MetaInfoP->SOStepSuccPV, qsBOSOStep_MetaInfoP->By_SOStepIDCollP, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* index = static_cast<MTIndex*>(c.index);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetCollectionP(), c.collection);
    // For the two relation ends the expected link is null: predecessors and successors are entered
    // directly in the index and do not follow from a member of the other object.
    EXPECT_EQ(index->GetLinkMemberP(), c.link);
    EXPECT_EQ(index->flags, c.status);
  }
  // Subclass records hold the parents' handles; the order kinds share the order's primary.
  EXPECT_EQ(qsBOPurchaseOrder_MetaInfoP->code, qsBOOrder_MetaInfoP->code);
  EXPECT_EQ(qsBOOperationStep_MetaInfoP->SOStepPredPV, qsBOSOStep_MetaInfoP->SOStepPredPV);
  // The collections form a chain that mirrors the classes: the purchase orders' primary collection
  // has that of the planned supply orders as its parent.
  EXPECT_EQ(static_cast<MTCollection*>(qsBOPurchaseOrder_MetaInfoP->primaryCollP)->GetParentP(),
            qsBOPlannedSupplyOrder_MetaInfoP->primaryCollP);
  // The defaults as registered on their members (each the address of a module global).
  const struct {
    MTMemberI* member;
    std::int32_t value;
  } defaults[] = {
      {qsBOPlannedSupplyOrder_MetaInfoP->planningPriority, 5},
      {qsBOPlannedSupplyOrder_MetaInfoP->status, SOS_Planned},
      {qsBOPlannedSupplyOrder_MetaInfoP->userPriority, 5},
      {qsBOCustomerOrderLine_MetaInfoP->consumptionType, CT_Forecast},
      {qsBOCustomerOrderLine_MetaInfoP->priority, 5},
      {qsBOResourceAssignment_MetaInfoP->type, CT_Infinite},
  };
  for (const auto& d : defaults) {
    // The default is stored as an untyped address, so the reader must know the type; for these
    // members it is a 32-bit integer. The null check stops the test before the address is read.
    const void* value = static_cast<MTMember*>(d.member)->defaultValueP;
    ASSERT_NE(value, nullptr) << d.member->GetName().AsUTF8();
    EXPECT_EQ(*static_cast<const std::int32_t*>(value), d.value) << d.member->GetName().AsUTF8();
  }
  // Read apart from the table because this default is a double, and reading it as an integer would
  // give a meaningless number.
  const void* price = static_cast<MTMember*>(qsBOPurchaseOrder_MetaInfoP->purchasePrice)->defaultValueP;
  ASSERT_NE(price, nullptr);
  EXPECT_DOUBLE_EQ(*static_cast<const double*>(price), -1.0);
  // No default is registered for the transfer time; the infinite value that a new distribution
  // order carries is set by SetDefaultValues.
  EXPECT_EQ(static_cast<MTMember*>(qsBODistributionOrder_MetaInfoP->transferTime)->defaultValueP, nullptr);
}

}  // namespace

// A forecast's key adds its due date to the order's: forecasts of one item (whose codes stay empty)
// on different days commit, two on one day are one key.
TEST_F(qsOrdersTest, ForecastsOfOneItemAreUniqueByDueDate) {
  // Both forecasts share item and empty code, so the due date is the only part of the key that
  // differs between the two rows.
  const struct {
    const char* what;
    RKDateTime secondDue;
    bool commits;
  } cases[] = {
      {"another day", RKDateTime(kDay.GetTime() + 86400), true},
      {"the same day", kDay, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NextCase();
    // Consumed to nothing: a forecast then needs no demand transaction.
    AddOrder<BOForecastI>(u"", 0.0);
    // Created with the due date kDay like the first and then moved, so in the second row the two
    // keys end up equal. The clash is judged at the commit, not at the add.
    AddOrder<BOForecastI>(u"", 0.0)->SetDueDate(trn_, c.secondDue);
    EXPECT_EQ(trn_->Commit(0), !c.commits) << ::testing::PrintToString(ErrorNumbers(trn_));
    // The whole list is compared, so in the failing case the duplicate must be the only error.
    EXPECT_EQ(ErrorNumbers(trn_), c.commits ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{LS_ERR_DUPLICATE});
  }
}
