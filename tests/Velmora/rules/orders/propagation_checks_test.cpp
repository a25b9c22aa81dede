// Planned orders: the post-validation checks, the status carried to phantom sub-orders, a phantom
// sub-order put back in line, and quantity and due-date changes reaching the steps.
#include <functional>

#include "propagation_fixture.h"

namespace {

using PropagationChecksTest = OrdersPropagationTest;

TEST_F(PropagationChecksTest, PostValidationRaises20910Then20929Then20930) {
  const struct {
    const char* what;
    std::function<BOPlannedSupplyOrderI*()> make;
    const char* error;  // null: passes
  } cases[] = {
      {"no supplying step (released, with a transaction, quantity 0: no supplying transaction needed)",
       [&] {
         BOManufacturingOrderI* order = AddOrder<BOManufacturingOrderI>(u"A", 0.0);
         order->SetStatus(trn_, SOS_Released);
         AddOutput(AddStep(order, u"10"), item_, 0.0);
         order->SetDueStartDate(trn_, kDay);
         return order;
       },
       "20910/1"},
      {"no due start date",
       [&] {
         HandMade made = AddHandMade<BOManufacturingOrderI>(u"B");
         made.order->SetDueStartDate(trn_, RKDateTime::minimum);
         return made.order;
       },
       "20929/1"},
      {"planned with quantity in process",
       [&] {
         HandMade made = AddHandMade<BOManufacturingOrderI>(u"C");
         made.order->SetDueStartDate(trn_, kDay);
         made.order->SetQtyInProcess(trn_, RKDouble(5.0));
         return made.order;
       },
       "20930/1"},
      {"firm planned with quantity supplied",
       [&] {
         HandMade made = AddHandMade<BOManufacturingOrderI>(u"D");
         made.order->SetDueStartDate(trn_, kDay);
         made.order->SetStatus(trn_, SOS_FirmPlanned);
         made.order->SetQtySupplied(trn_, RKDouble(5.0));
         return made.order;
       },
       "20930/1"},
      {"released with quantity in process",
       [&] {
         HandMade made = AddHandMade<BOManufacturingOrderI>(u"E");
         made.order->SetDueStartDate(trn_, kDay);
         made.order->SetStatus(trn_, SOS_Released);
         made.order->SetQtyInProcess(trn_, RKDouble(5.0));
         return made.order;
       },
       nullptr},
      {"planned, quantity below the precision in process",
       [&] {
         HandMade made = AddHandMade<BOManufacturingOrderI>(u"F");
         made.order->SetDueStartDate(trn_, kDay);
         made.order->SetQtyInProcess(trn_, RKDouble(RKDouble::thePrecision / 2));
         return made.order;
       },
       nullptr},
  };
  CommitAndBegin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BOPlannedSupplyOrderI* order = c.make();
    EXPECT_EQ(Business(order)->PostValidate(trn_), c.error == nullptr);
    EXPECT_EQ(Errors(trn_), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    trn_->Rollback(true);
    trn_ = Begin();
  }
}

// A parent order with a step "10" whose component is supplied by a phantom sub-order; the
// allocation is committed apart, after both orders, so that neither order's creation saw it.
class PhantomStatusTest : public OrdersPropagationTest {
 protected:
  void Build(BOWarehouseItemI* parentItem, BOSOStatus subStatus) {
    HandMade parent = AddHandMade(u"P", 10.0, parentItem);
    parent_ = parent.order;
    step_ = AddStep(parent_, u"10");
    Link(step_, parent.supplying);
    sub_ = AddHandMade(u"SUB");
    sub_.order->SetStatus(trn_, subStatus);
    CommitAndBegin();
    component_ = AddComponent(step_, item_, 10.0);
    Allocate(sub_.output, component_, 10.0);
    CommitAndBegin();
  }
  BOPlannedSupplyOrderI* parent_ = nullptr;
  BOBOMStepI* step_ = nullptr;
  HandMade sub_{};
  BOSOStepDemandTransactionI* component_ = nullptr;
};

TEST_F(PhantomStatusTest, StatusIsCarriedOnlyWhenItChangesAnOrderThatExistedBefore) {
  Build(item_, SOS_FirmPlanned);
  HandMade lone = AddHandMade(u"LONE");
  CommitAndBegin();
  const struct {
    const char* what;
    std::function<void()> change;
    BOPlannedSupplyOrderI* watched;
    BOSOStatus expected;
  } cases[] = {
      {"changed", [&] { parent_->SetStatus(trn_, SOS_Confirmed); }, sub_.order, SOS_Confirmed},
      {"changed and back",
       [&] {
         parent_->SetStatus(trn_, SOS_Confirmed);
         parent_->SetStatus(trn_, SOS_Planned);
       },
       sub_.order, SOS_FirmPlanned},
      {"set on a parent added in the transaction",
       [&] {
         HandMade added = AddHandMade(u"NEW");
         BOSOStepDemandTransactionI* demand = AddComponent(added.supplying, item_, 10.0);
         Allocate(lone.output, demand, 10.0);
         added.order->SetStatus(trn_, SOS_Confirmed);
       },
       lone.order, SOS_Planned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    trn_->FireTriggers();
    EXPECT_EQ(c.watched->GetStatus(trn_), c.expected);
    trn_->Rollback(true);
    trn_ = Begin();
  }
}

// A and B each supply a step of the other as a phantom: a status change goes round once and the
// commit settles, both orders at the new status.
TEST_F(OrdersPropagationTest, AStatusCarriedRoundALoopOfPhantomSubOrdersSettles) {
  HandMade a = AddHandMade(u"A");
  BOBOMStepI* a10 = AddStep(a.order, u"10");
  Link(a10, a.supplying);
  HandMade b = AddHandMade(u"B");
  BOBOMStepI* b10 = AddStep(b.order, u"10");
  Link(b10, b.supplying);
  CommitAndBegin();
  BOSOStepDemandTransactionI* fromB = AddComponent(a10, item_, 10.0);
  BOSOStepDemandTransactionI* fromA = AddComponent(b10, item_, 10.0);
  Allocate(b.output, fromB, 10.0);
  Allocate(a.output, fromA, 10.0);
  CommitAndBegin();
  // Each sub-order is put in line with the due date of the demand it supplies; its supplying step
  // is due then too, so that its output stays in line with it.
  a.supplying->SetDueDate(trn_, fromA->GetDueDate(trn_));
  b.supplying->SetDueDate(trn_, fromB->GetDueDate(trn_));
  a.order->SetStatus(trn_, SOS_FirmPlanned);
  CommitAndBegin();
  EXPECT_EQ(a.order->GetStatus(trn_), SOS_FirmPlanned);
  EXPECT_EQ(b.order->GetStatus(trn_), SOS_FirmPlanned);
}

TEST_F(PhantomStatusTest, ConfirmingAFamilysOrderRaises20934AndStillCarriesTheStatus) {
  BOWarehouseItemFamilyI* family = BOWarehouseItemFamilyI::Add(trn_);
  family->SetCode(trn_, RKString(u"FAMILY"));
  family->SetWarehouseP(trn_, warehouse_);
  BOItemFamilyI* itemFamily = BOItemFamilyI::Add(trn_);
  itemFamily->SetCode(trn_, RKString(u"FAMILY"));
  family->SetItemFamilyP(trn_, itemFamily);
  Build(family, SOS_Planned);
  parent_->SetStatus(trn_, SOS_Confirmed);
  trn_->FireTriggers();
  EXPECT_EQ(CountOf(trn_, 20934), 1);
  EXPECT_EQ(sub_.order->GetStatus(trn_), SOS_Confirmed);
  EXPECT_TRUE(trn_->Commit(0));
}

TEST_F(PhantomStatusTest, APhantomSubOrderChangedByHandIsPutBackWith20933UnlessInLine) {
  Build(item_, SOS_Planned);
  EXPECT_EQ(static_cast<DBLObj*>(Business(sub_.order)->GetPhantomSOStepDemandTransactionP(trn_)), component_);
  sub_.order->SetQuantity(trn_, RKDouble(25.0));
  trn_->FireTriggers();
  EXPECT_EQ(sub_.order->GetQuantity(trn_).GetValue(), 10.0);
  EXPECT_EQ(sub_.order->GetDueDate(trn_), component_->GetDueDate(trn_));
  EXPECT_EQ(Errors(trn_), std::vector<std::string>{"20933/0"});
  trn_->Rollback(true);
  trn_ = Begin();

  // Changed by hand to what its demand needs (quantity and due date): in line, nothing to put
  // back, no warning.
  component_->SetQuantity(trn_, RKDouble(6.0));
  sub_.order->SetQuantity(trn_, RKDouble(6.0));
  sub_.order->SetDueDate(trn_, component_->GetDueDate(trn_));
  trn_->FireTriggers();
  EXPECT_EQ(sub_.order->GetQuantity(trn_).GetValue(), 6.0);
  EXPECT_TRUE(Errors(trn_).empty()) << Texts(trn_);
}

// A chain 10 -> 20 -> OUT: a committed change of the order's quantity or due date reaches every step.
TEST_F(OrdersPropagationTest, QuantityAndDueDateChangesReachEveryStep) {
  HandMade made = AddHandMade(u"M");
  BOBOMStepI* first = AddStep(made.order, u"10");
  BOBOMStepI* second = AddStep(made.order, u"20");
  Link(first, second);
  Link(second, made.supplying);
  CommitAndBegin();
  for (BOSOStepI* step : {static_cast<BOSOStepI*>(first), static_cast<BOSOStepI*>(second),
                          static_cast<BOSOStepI*>(made.supplying)}) {
    EXPECT_EQ(step->GetQtyToSupply(trn_).GetValue(), 10.0);
    EXPECT_EQ(step->GetDueDate(trn_), kDay);
  }
  EXPECT_EQ(made.order->GetDueStartDate(trn_), kDay);

  made.order->SetQuantity(trn_, RKDouble(25.0));
  made.order->SetDueDate(trn_, kDay + 3600);
  CommitAndBegin();
  for (BOSOStepI* step : {static_cast<BOSOStepI*>(first), static_cast<BOSOStepI*>(second),
                          static_cast<BOSOStepI*>(made.supplying)}) {
    EXPECT_EQ(step->GetQtyToSupply(trn_).GetValue(), 25.0);
    EXPECT_EQ(step->GetDueDate(trn_), kDay + 3600);
  }
  EXPECT_EQ(made.output->GetQuantity(trn_).GetValue(), 25.0);  // the output follows its step
  EXPECT_EQ(made.order->GetDueStartDate(trn_), kDay + 3600);
}

// An order its creator handled (in the skip set) and changed again propagates the change to its
// steps; a manufacturing order that propagates nothing never does, yet an order's planned dates still
// to be computed (the maximum) are computed.
TEST_F(OrdersPropagationTest, AnOrderChangedAfterItsCreatorPropagatesUnlessItPropagatesNothing) {
  const struct {
    const char* what;
    const char16_t* code;
    bool propagatesNothing;
    double stepQuantity;
  } cases[] = {
      {"handled by its creator", u"M-1", false, 14.0},
      {"propagates nothing", u"M-2", true, 10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandMade made = AddHandMade<BOManufacturingOrderI>(c.code);
    if (c.propagatesNothing) {
      // Its step and due start date are its own.
      static_cast<BOManufacturingOrderI*>(made.order)->SetPropagationType(trn_, PT_NoPropagation);
      made.supplying->SetQtyToSupply(trn_, RKDouble(10.0));
      made.order->SetDueStartDate(trn_, kDay);
    }
    CommitAndBegin();
    BRTrnTrigger<DBLObj>::Insert(trn_, BOOrderI::SkipPropagation, made.order);
    made.order->SetQuantity(trn_, RKDouble(12.0));
    trn_->FireTriggers();
    made.order->SetQuantity(trn_, RKDouble(14.0));
    made.order->SetPlannedStartDate(trn_, RKDateTime::maximum);
    trn_->FireTriggers();
    EXPECT_EQ(made.supplying->GetQtyToSupply(trn_).GetValue(), c.stepQuantity);
    EXPECT_EQ(made.order->GetPlannedStartDate(trn_), RKDateTime::minimum);  // its one step is not planned
    trn_->Rollback(true);
    trn_ = Begin();
  }
}

}  // namespace
