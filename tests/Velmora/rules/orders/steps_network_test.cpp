// Planned orders: the steps generated from the sourcing process, the backward quantity and date
// walks, the planned dates and lateness, regeneration, and the list of an order's steps with its
// phantom sub-orders' steps.
#include <functional>
#include <string>
#include <vector>

#include "propagation_fixture.h"

namespace {

using StepsNetworkTest = OrdersPropagationTest;

BOProcessStepI* AddProcessStep(DBTransaction* trn, BOSourcingProcessI* process, const char16_t* code,
                               BOProcessStepType type) {
  BOProcessStepI* step = BOProcessStepI::Add(trn);
  step->SetCode(trn, RKString(code));
  step->SetSourcingProcessP(trn, process);
  step->SetType(trn, type);
  return step;
}

std::string ClassOf(DBLObj* obj) { return obj->GetClassP()->GetName().AsUTF8(); }

TEST_F(StepsNetworkTest, AFourStepProcessGivesStepsOfItsKindsLinkedAsItsSteps) {
  BOManufacturingProcessI* process = BOManufacturingProcessI::Add(trn_);
  process->SetCode(trn_, RKString(u"PROC"));
  BOProcessStepI* produce = AddProcessStep(trn_, process, u"10", PST_Production);
  BOProcessStepI* ship = AddProcessStep(trn_, process, u"20", PST_Shipment);
  BOProcessStepI* carry = AddProcessStep(trn_, process, u"30", PST_Transportation);
  BOProcessStepI* receive = AddProcessStep(trn_, process, u"40", PST_Reception);
  receive->SetSourcingProcessSupplyingP(trn_, process);
  // 10 and 20 both precede 30, which precedes 40.
  for (auto [pred, succ] : {std::pair{produce, carry}, std::pair{ship, carry}, std::pair{carry, receive}})
    ASSERT_TRUE(DBIndex::InsertRemove(trn_, succ, qsBOProcessStep_MetaInfoP->processStepPredPV, pred, true));
  BOPurchaseOrderI* order = AddOrder(u"A");
  order->SetSourcingProcessP(trn_, process);

  ASSERT_TRUE(Business(order)->BOPlannedSupplyOrder::GenerateSOStep(trn_));
  const DBVector steps = Entries(trn_, order, qsBOPlannedSupplyOrder_MetaInfoP->SOStepPV);
  EXPECT_EQ(CodesOf(trn_, steps), (std::vector<std::string>{"10", "20", "30", "40"}));
  std::vector<std::string> classes;
  for (DBLObj* step : steps) classes.push_back(ClassOf(step));
  EXPECT_EQ(classes, (std::vector<std::string>{"BOBOMStep", "BOIntShippingStep", "BOBOMStep", "BOReceivingStep"}));
  BOSOStep* last = Business(order)->FindSOStepWithOpr(trn_, RKString(u"40"));
  EXPECT_EQ(static_cast<DBLObj*>(order->GetSOStepSupplyingP(trn_)), last);
  EXPECT_EQ(CodesOf(trn_, Entries(trn_, last, qsBOSOStep_MetaInfoP->SOStepPredPV)), std::vector<std::string>{"30"});
  EXPECT_EQ(CodesOf(trn_, Entries(trn_, Business(order)->FindSOStepWithOpr(trn_, RKString(u"30")),
                                  qsBOSOStep_MetaInfoP->SOStepPredPV)),
            (std::vector<std::string>{"10", "20"}));
  EXPECT_EQ(Business(order)->FindSOStepWithOpr(trn_, RKString(u"50")), nullptr);

  // Without a sourcing process: no step, and success.
  BOPurchaseOrderI* bare = AddOrder(u"B");
  EXPECT_TRUE(Business(bare)->BOPlannedSupplyOrder::GenerateSOStep(trn_));
  EXPECT_EQ(trn_->GetIndexCount(bare, qsBOPlannedSupplyOrder_MetaInfoP->SOStepPV), 0);
}

// A fan-in: 10 and 20 precede SHIP, which precedes OUT. The shipping step supplies the order's
// quantity less its quantity in process.
class StepsWalkTest : public OrdersPropagationTest {
 protected:
  void SetUp() override {
    OrdersPropagationTest::SetUp();
    made_ = AddHandMade(u"M");
    first_ = AddStep(made_.order, u"10");
    second_ = AddStep(made_.order, u"20");
    ship_ = AddStep<BOIntShippingStepI>(made_.order, u"SHIP");
    Link(first_, ship_);
    Link(second_, ship_);
    Link(ship_, made_.supplying);
    order_ = Business(made_.order);
  }
  std::vector<double> Quantities() {
    std::vector<double> quantities;
    for (BOSOStepI* step : Steps()) quantities.push_back(step->GetQtyToSupply(trn_).GetValue());
    return quantities;
  }
  std::vector<BOSOStepI*> Steps() { return {first_, second_, ship_, made_.supplying}; }
  HandMade made_{};
  BOBOMStepI* first_ = nullptr;
  BOBOMStepI* second_ = nullptr;
  BOIntShippingStepI* ship_ = nullptr;
  BOPlannedSupplyOrder* order_ = nullptr;
};

TEST_F(StepsWalkTest, QuantitiesFlowBackFromTheOrderAndStopAtAStepOfNothing) {
  const struct {
    const char* what;
    double quantity;
    double inProcess;
    std::vector<double> expected;  // 10, 20, SHIP, OUT
  } cases[] = {
      {"all", 12.0, 0.0, {12.0, 12.0, 12.0, 12.0}},
      {"part in process", 12.0, 2.0, {10.0, 10.0, 10.0, 12.0}},
      {"shipping step of nothing: its predecessors keep 0", 12.0, 12.0, {0.0, 0.0, 0.0, 12.0}},
      {"quantity 0: every step 0", 0.0, 0.0, {0.0, 0.0, 0.0, 0.0}},
  };
  for (BOSOStepI* step : Steps()) step->SetQtyToSupply(trn_, RKDouble(99.0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    made_.order->SetQuantity(trn_, RKDouble(c.quantity));
    made_.order->SetQtyInProcess(trn_, RKDouble(c.inProcess));
    order_->CalculateSOStepsQuantity(trn_);
    EXPECT_EQ(Quantities(), c.expected);
  }
  EXPECT_FALSE(order_->IsSuccQtySet(trn_, first_));  // SHIP is 0 after the last case
  EXPECT_TRUE(order_->IsSuccQtySet(trn_, Business(made_.supplying)));  // no successor
}

TEST_F(StepsWalkTest, DueDatesFlowBackAndGiveTheOrdersDueStartDate) {
  made_.order->SetDueDate(trn_, kDay + 3600);
  order_->CalculateSOStepsDueDate(trn_);
  for (BOSOStepI* step : Steps()) EXPECT_EQ(step->GetDueDate(trn_), kDay + 3600);
  EXPECT_EQ(made_.order->GetDueStartDate(trn_), kDay + 3600);
  EXPECT_TRUE(order_->IsSuccDueDateSet(trn_, first_));

  // Without steps the due start date is still to be computed.
  BOPurchaseOrderI* bare = AddOrder(u"B");
  Business(bare)->CalculateSOStepsDueDate(trn_);
  EXPECT_EQ(bare->GetDueStartDate(trn_), RKDateTime::maximum);
}

TEST_F(StepsWalkTest, PlannedDatesComeFromTheStepsAndOneUnplannedStepClearsThemAll) {
  made_.order->SetRequestedDate(trn_, kDay);
  EXPECT_EQ(made_.order->GetLateness(trn_), kLatenessUnknown);
  const RKDateTime planned[] = {kDay - 7200, kDay - 3600, kDay - 600, kDay + 60};
  int i = 0;
  for (BOSOStepI* step : Steps()) step->SetPlannedDate(trn_, planned[i++]);
  order_->CalculatePlannedDates(trn_);
  EXPECT_EQ(made_.order->GetPlannedStartDate(trn_), kDay - 7200);
  EXPECT_EQ(made_.order->GetPlannedEndDate(trn_), kDay + 60);
  EXPECT_EQ(made_.order->GetLateness(trn_), 60);
  EXPECT_TRUE(static_cast<BOOrderI*>(made_.order)->HasPlannedDates(trn_));

  ship_->SetPlannedDate(trn_, RKDateTime::minimum);
  order_->CalculatePlannedDates(trn_);
  EXPECT_EQ(made_.order->GetPlannedStartDate(trn_), RKDateTime::minimum);
  EXPECT_EQ(made_.order->GetPlannedEndDate(trn_), RKDateTime::minimum);
  for (BOSOStepI* step : Steps()) EXPECT_EQ(step->GetPlannedDate(trn_), RKDateTime::minimum);
  EXPECT_EQ(made_.order->GetLateness(trn_), kLatenessUnknown);
}

TEST_F(StepsWalkTest, TheOrdersTransactionIsTheSupplyingStepsOutputOfItsItem) {
  AddOutput(made_.supplying, component_, 1.0);  // a by-product first: not it
  const DBVector outputs = Entries(trn_, made_.supplying, qsBOSOStep_MetaInfoP->SOStepSupplyTransactionPV);
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(static_cast<DBLObj*>(made_.order->GetTransactionP(trn_)), made_.output);
  EXPECT_EQ(static_cast<DBLObj*>(made_.order->GetSupplyingTransactionP(trn_)), made_.output);
}

TEST_F(StepsNetworkTest, RegenerateKeepsAnOrderAddedInTheTransactionOrWithoutClone) {
  HandMade added = AddHandMade(u"ADDED");
  Business(added.order)->Regenerate(trn_);
  EXPECT_FALSE(added.order->IsDeleted(trn_, false));
  // A substitution order makes no clone: it stays, with its steps.
  HandMade unique = AddHandMade<BOSubstitutionOrderI>(u"UNIQUE");
  static_cast<BOSubstitutionOrderI*>(unique.order)->SetWarehouseItemSubstitutForP(trn_, component_);
  CommitAndBegin();
  Business(unique.order)->Regenerate(trn_);
  EXPECT_FALSE(unique.order->IsDeleted(trn_, false));
  EXPECT_FALSE(unique.supplying->IsDeleted(trn_, false));
}

// Orders A and B each supply a step of the other as a phantom: the list ends, each order once.
// A's own steps come by code, then its sub-orders' lists in the order of the BOM item codes of the
// demands they supply.
TEST_F(StepsNetworkTest, PhantomStepListsNestByBOMItemCodeAndEndOnACycle) {
  auto bomItem = [&](const char16_t* code) {
    BOSpecializedBOMItemI* item = BOSpecializedBOMItemI::Add(trn_);
    item->SetCode(trn_, RKString(code));
    item->SetWarehouseItemP(trn_, item_);
    return item;
  };
  HandMade a = AddHandMade(u"A");
  BOBOMStepI* a10 = AddStep(a.order, u"10");
  HandMade b = AddHandMade(u"B");
  BOBOMStepI* b20 = AddStep(b.order, u"20");
  HandMade c = AddHandMade(u"C");
  // A's step "10" takes C's output for BOM item "X" and B's for "Y"; B's step "20" takes A's output.
  BOSOStepDemandTransactionI* fromC = AddComponent(a10, item_, 1.0);
  fromC->SetBOMItemP(trn_, bomItem(u"X"));
  BOSOStepDemandTransactionI* fromB = AddComponent(a10, item_, 1.0);
  fromB->SetBOMItemP(trn_, bomItem(u"W"));
  Allocate(b.output, fromB, 1.0);
  Allocate(c.output, fromC, 1.0);
  Allocate(a.output, AddComponent(b20, item_, 1.0), 1.0);
  Allocate(c.output, AddComponent(a10, item_, 1.0), 1.0, AO_User);  // not a phantom: not followed

  RKPointerVector<BOSOStep*> steps;
  Business(a.order)->GetAllSOStepPV(trn_, steps);
  const std::vector<std::string> expected{"10", "OUT", "20", "OUT", "OUT"};  // A, then B, then C
  EXPECT_EQ(CodesOf(trn_, steps), expected);
  EXPECT_EQ(static_cast<DBLObj*>(steps[2]->GetPlannedSupplyOrderP(trn_)), b.order);
  EXPECT_EQ(static_cast<DBLObj*>(steps[4]->GetPlannedSupplyOrderP(trn_)), c.order);
  EXPECT_EQ(CodesOf(trn_, Entries(trn_, a.order, qsBOPlannedSupplyOrder_MetaInfoP->phantomSOStepPV)), expected);

  // C supplies a step of A as a phantom, through A's component of BOM item "X".
  EXPECT_EQ(static_cast<DBLObj*>(c.order->GetPhantomPlannedSupplyOrderP(trn_)), a.order);
  EXPECT_EQ(static_cast<DBLObj*>(Business(c.order)->GetPhantomSOStepDemandTransactionP(trn_)), fromC);
}

// Steps linked in a loop (10 -> 20 -> 10, and 20 -> OUT): both walks of the order end; the steps
// of the loop are never ready and keep nothing, the order and its supplying step are in line
// otherwise, and the loop itself is refused at commit (20915).
TEST_F(StepsNetworkTest, WalksOverALoopOfStepsEnd) {
  HandMade made = AddHandMade(u"M");
  BOBOMStepI* first = AddStep(made.order, u"10");
  BOBOMStepI* second = AddStep(made.order, u"20");
  Link(second, made.supplying);
  CommitAndBegin();
  Link(first, second);
  Link(second, first);
  made.order->SetQuantity(trn_, RKDouble(12.0));
  made.order->SetDueDate(trn_, kDay + 3600);
  trn_->FireTriggers();
  EXPECT_EQ(made.supplying->GetQtyToSupply(trn_).GetValue(), 12.0);
  EXPECT_EQ(made.supplying->GetDueDate(trn_), kDay + 3600);
  EXPECT_EQ(made.output->GetQuantity(trn_).GetValue(), 12.0);
  for (BOSOStepI* step : {static_cast<BOSOStepI*>(first), static_cast<BOSOStepI*>(second)}) {
    EXPECT_EQ(step->GetQtyToSupply(trn_).GetValue(), 0.0);
    EXPECT_EQ(step->GetDueDate(trn_), RKDateTime::minimum);
  }
  EXPECT_TRUE(trn_->Commit(0));
  EXPECT_GE(CountOf(trn_, 20915), 1) << Texts(trn_);
}

}  // namespace
