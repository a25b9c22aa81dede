// Transactions, allocations and forecast consumptions, through their interface classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "classes/qsInterfaces.h"
#include "qsLayoutCheck.h"
#include "frame/qsMTPlugin.h"
#include "tarvandcore/RKDateTime.h"

namespace {

// The classes of this area, in slot order.
const int kTransactionSlots[] = {qsSlot_BOAllocation,
                                 qsSlot_BOBaseTransaction,
                                 qsSlot_BOForecastConsumption,
                                 qsSlot_BOHistoricalDemandTransaction,
                                 qsSlot_BOTransaction,
                                 qsSlot_BODemandTransaction,
                                 qsSlot_BOSupplyTransaction,
                                 qsSlot_BODemandOrderTransaction,
                                 qsSlot_BOSOStepDemandTransaction,
                                 qsSlot_BOSOStepSupplyTransaction,
                                 qsSlot_BOSupplyOrderTransaction};

TEST(qsTransactionTablesTest, RecordLengthsAndOffsetsFollowFromTheMembers) {
  const qsOffsetCase cases[] = {
      {qsSlot_BOBaseTransaction, "date", 4},
      {qsSlot_BOBaseTransaction, "quantity", 8},  // a double on the next multiple of 8
      {qsSlot_BOTransaction, "actualDate", -1},
      {qsSlot_BOTransaction, "type", 0},
      {qsSlot_BOTransaction, "warehouseItemP", 4},
      {qsSlot_BOSOStepSupplyTransaction, "SOStepP", 4},
      {qsSlot_BOSOStepDemandTransaction, "BOMItemP", 0},
      {qsSlot_BODemandOrderTransaction, "earliestShippingDate", -1},
      {qsSlot_BOHistoricalDemandTransaction, "dependent", 0},
      {qsSlot_BOHistoricalDemandTransaction, "warehouseItemP", 4},
      {qsSlot_BOAllocation, "quantity", 8},
      {qsSlot_BOAllocation, "supplyTransactionP", 16},
      {qsSlot_BOAllocation, "type", 20},
      {qsSlot_BOForecastConsumption, "forecastP", 4},
  };
  qsExpectOffsets(kTransactionSlots, cases);
}

class qsTransactionsTest : public ::testing::Test {
 public:  // the case tables' builders reach the fixture
  void SetUp() override {
    plugin_->Load();
    db_ = std::make_unique<DBDatabase>(meta_.get(), RKString(u"transactions"));
    db_->Create();
    trn_ = Begin();
    site_ = BOSiteI::Add(trn_);
    site_->SetCode(trn_, RKString(u"S"));
    warehouse_ = BOWarehouseI::Add(trn_);
    warehouse_->SetCode(trn_, RKString(u"W"));
    warehouse_->SetSiteP(trn_, site_);
    item_ = AddItem(u"ITEM-0001");
  }
  void TearDown() override {
    RKDouble::zeroValueOnAssign = true;
    db_.reset();
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
  }

  DBTransaction* Begin() { return DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr); }

  BOWarehouseSKUItemI* AddItem(const char16_t* code) {
    BOWarehouseSKUItemI* item = BOWarehouseSKUItemI::Add(trn_);
    item->SetCode(trn_, RKString(code));
    item->SetWarehouseP(trn_, warehouse_);
    BOSKUItemI* sku = BOSKUItemI::Add(trn_);
    sku->SetCode(trn_, RKString(code));
    item->SetSKUItemP(trn_, sku);
    return item;
  }

  // A transaction of class XI with every required member set.
  template <class XI>
  XI* Add(const char16_t* code, double quantity, BOTransactionType type = TT_OnHandQty, std::int64_t date = kDay) {
    XI* t = XI::Add(trn_);
    t->SetCode(trn_, RKString(code));
    t->SetDate(trn_, RKDateTime(date));
    t->SetQuantity(trn_, RKDouble(quantity));
    t->SetType(trn_, type);
    t->SetWarehouseItemP(trn_, item_);
    return t;
  }
  BOSupplyTransactionI* Supply(const char16_t* code, double quantity) { return Add<BOSupplyTransactionI>(code, quantity); }
  BODemandTransactionI* Demand(const char16_t* code, double quantity) { return Add<BODemandTransactionI>(code, quantity); }

  BOAllocationI* Allocate(BOSupplyTransactionI* supply, BODemandTransactionI* demand, double quantity,
                          BOAllocType type = AT_Firm, BOAllocationOrigin origin = AO_User) {
    BOAllocationI* a = BOAllocationI::Add(trn_);
    a->SetType(trn_, type);
    a->SetOrigin(trn_, origin);
    a->SetSupplyTransactionP(trn_, supply);
    a->SetDemandTransactionP(trn_, demand);
    a->SetQuantity(trn_, RKDouble(quantity));
    return a;
  }

  BOForecastConsumptionI* Consume(BOForecastI* forecast, BOBaseTransactionI* base, double quantity) {
    BOForecastConsumptionI* c = BOForecastConsumptionI::Add(trn_);
    c->SetForecastP(trn_, forecast);
    c->SetBaseDemandTransactionP(trn_, base);
    c->SetQuantity(trn_, RKDouble(quantity));
    return c;
  }

  std::vector<DBLObj*> Entries(const DBLObj* owner, MTIndexI* index) {
    DBVector entries;
    DBIndex::GetEntries(trn_, owner, index, entries);
    return {entries.begin(), entries.end()};
  }

  // The numbers of the commit's errors (the commit must fail when `fails`).
  std::vector<int> CommitErrors(bool fails = true) {
    EXPECT_EQ(trn_->Commit(0), fails);
    std::vector<int> numbers;
    for (const RKSmartPtr<RKErrorI>& error : trn_->GetErrors()) numbers.push_back(error->GetNumber());
    return numbers;
  }

  static constexpr std::int64_t kDay = 1700006400;

  RKScopedTimeZone zone_{"UTC"};
  RKFixedClock clock_{RKDateTime(1700000000)};
  std::unique_ptr<MTMeta> meta_ = std::make_unique<MTMeta>();
  std::unique_ptr<qsMTPlugin> plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
  std::unique_ptr<DBDatabase> db_;
  DBTransaction* trn_ = nullptr;
  BOSiteI* site_ = nullptr;
  BOWarehouseI* warehouse_ = nullptr;
  BOWarehouseSKUItemI* item_ = nullptr;
};

TEST_F(qsTransactionsTest, SignedQuantityCountsSupplyUpAndDemandDown) {
  const struct {
    double stored;    // written with the zero-on-assign switch off
    double supply;    // signed, read with the switch on
    double demand;
  } cases[] = {
      {10.0, 10.0, -10.0},
      {0.25, 0.25, -0.25},
      {0.0, 0.0, 0.0},
      {5e-7, 0.0, 0.0},  // below the precision: none on either side
  };
  int n = 0;
  for (const auto& c : cases) {
    RKDouble::zeroValueOnAssign = false;
    std::u16string code = u"T0";  // built in place: GCC 12 misreads a concatenation (-Wrestrict)
    code[1] = static_cast<char16_t>(u'0' + n++);
    BOSupplyTransactionI* supply = Supply(code.c_str(), c.stored);
    BODemandTransactionI* demand = Demand(code.c_str(), c.stored);
    RKDouble::zeroValueOnAssign = true;
    EXPECT_EQ(supply->GetSignedQuantity(trn_).GetValue(), c.supply) << c.stored;
    EXPECT_EQ(demand->GetSignedQuantity(trn_).GetValue(), c.demand) << c.stored;
    // The interface and the object's own operation agree.
    EXPECT_EQ(static_cast<BOTransactionI*>(demand)->GetSignedQuantity(static_cast<DBTransactionI*>(trn_)).GetValue(),
              c.demand);
  }
}

// Supply S (10) and demands D1 (4), D2 (8), D3 (6, nothing allocated): S gives D1 3 firm and 1
// temporary, D2 5 firm.
TEST_F(qsTransactionsTest, AllocationSumsAndAvailableQuantities) {
  BOSupplyTransactionI* s = Supply(u"S", 10);
  BODemandTransactionI* d1 = Demand(u"D1", 4);
  BODemandTransactionI* d2 = Demand(u"D2", 8);
  BODemandTransactionI* d3 = Demand(u"D3", 6);
  BOSupplyTransactionI* idle = Supply(u"IDLE", 7);
  Allocate(s, d1, 3, AT_Firm);
  Allocate(s, d1, 1, AT_Temporary);
  Allocate(s, d2, 5, AT_Firm);
  const struct {
    BOTransactionI* t;
    double firm, temp, available, notFirm;
  } cases[] = {
      {s, 8, 1, 1, 2},
      {d1, 3, 1, 0, 1},
      {d2, 5, 0, 3, 3},
      {d3, 0, 0, 6, 6},      // no allocation: its whole quantity
      {idle, 0, 0, 7, 7},
  };
  for (const auto& c : cases) {
    const std::string name = c.t->GetCode(trn_).AsUTF8();
    EXPECT_DOUBLE_EQ(c.t->GetFirmAllocatedQty(trn_).GetValue(), c.firm) << name;
    EXPECT_DOUBLE_EQ(c.t->GetTempAllocatedQty(trn_).GetValue(), c.temp) << name;
    EXPECT_DOUBLE_EQ(c.t->GetAvailableQty(trn_).GetValue(), c.available) << name;
    // The computed members read through the database say the same.
    EXPECT_DOUBLE_EQ(c.t->GetTotalFirmAllocatedQty(trn_).GetValue(), c.firm) << name;
    EXPECT_DOUBLE_EQ(c.t->GetTotalTempAllocatedQty(trn_).GetValue(), c.temp) << name;
    EXPECT_DOUBLE_EQ(c.t->GetQtyNotFirmlyAllocated(trn_).GetValue(), c.notFirm) << name;
  }
  // The demand interface's own available quantity.
  EXPECT_DOUBLE_EQ(static_cast<BODemandTransactionI*>(d2)->GetAvailableQty(trn_).GetValue(), 3);

  // The other ends of the allocations, one entry per allocation in index order (temporary first).
  EXPECT_EQ(Entries(s, qsBOSupplyTransaction_MetaInfoP->demandTransactionPV),
            (std::vector<DBLObj*>{d1, d1, d2}));
  EXPECT_EQ(Entries(d1, qsBODemandTransaction_MetaInfoP->supplyTransactionPV), (std::vector<DBLObj*>{s, s}));
  EXPECT_TRUE(Entries(d3, qsBODemandTransaction_MetaInfoP->supplyTransactionPV).empty());
  EXPECT_TRUE(Entries(s, qsBOSupplyTransaction_MetaInfoP->demandOrderPV).empty());  // plain demands: no order

  // Changing and deleting allocations show at once.
  Allocate(s, d2, 2, AT_Temporary);
  EXPECT_DOUBLE_EQ(s->GetAvailableQty(trn_).GetValue(), -1);  // allocated beyond its quantity
  EXPECT_DOUBLE_EQ(s->GetQtyNotFirmlyAllocated(trn_).GetValue(), 2);
}

// Every partial sum goes through RKDouble: two allocations each below the precision add up to
// nothing, although their plain sum would count.
TEST_F(qsTransactionsTest, PartialSumsBelowThePrecisionCountAsNone) {
  BOSupplyTransactionI* s = Supply(u"S", 10);
  BODemandTransactionI* d1 = Demand(u"D1", 10);
  BODemandTransactionI* d2 = Demand(u"D2", 10);
  RKDouble::zeroValueOnAssign = false;
  Allocate(s, d1, 6e-7);
  Allocate(s, d2, 6e-7);
  RKDouble::zeroValueOnAssign = true;
  EXPECT_EQ(s->GetFirmAllocatedQty(trn_).GetValue(), 0.0);
  EXPECT_EQ(s->GetAvailableQty(trn_).GetValue(), 10.0);
  EXPECT_EQ(s->GetQtyNotFirmlyAllocated(trn_).GetValue(), 10.0);
}

// The virtual operations: each class's answer, by its defaults and its overrides.
TEST_F(qsTransactionsTest, DefaultsAndOverridesOfEachClass) {
  BOManufacturingOrderI* planned = BOManufacturingOrderI::Add(trn_);
  planned->SetWarehouseItemP(trn_, item_);
  planned->SetStatus(trn_, SOS_Released);
  BOBOMStepI* step = BOBOMStepI::Add(trn_);
  step->SetPlannedSupplyOrderP(trn_, planned);
  BOWarehouseSupplyOrderI* receipt = BOWarehouseSupplyOrderI::Add(trn_);
  receipt->SetWarehouseItemP(trn_, item_);
  BOForecastI* forecast = BOForecastI::Add(trn_);
  forecast->SetWarehouseItemP(trn_, item_);

  auto* supply = Supply(u"SUP", 3);
  auto* demand = Demand(u"DEM", 3);
  auto* stepSupply = Add<BOSOStepSupplyTransactionI>(u"SSUP", 3, TT_ToProduce);
  stepSupply->SetSOStepP(trn_, step);
  auto* stepDemand = Add<BOSOStepDemandTransactionI>(u"SDEM", 3, TT_ToConsume);
  stepDemand->SetSOStepP(trn_, step);
  auto* orderSupply = Add<BOSupplyOrderTransactionI>(u"OSUP", 3, TT_ToIncrease);
  orderSupply->SetWarehouseSupplyOrderP(trn_, receipt);
  auto* orderDemand = Add<BODemandOrderTransactionI>(u"ODEM", 3, TT_ToShipForecast);
  orderDemand->SetDemandOrderP(trn_, forecast);

  const struct {
    BOTransaction* t;
    bool supplySide;
    DBLObj* step;         // calculatedSOStepP
    DBLObj* order;        // orderP
    DBLObj* supplyOrder;  // GetSupplyOrderP
    DBLObj* demandOrder;  // GetDemandOrderP
    MTIndexI* allocations;
    MTIndexI* consumptions;
  } cases[] = {
      {supply, true, nullptr, nullptr, nullptr, nullptr, qsBOSupplyTransaction_MetaInfoP->allocationPV, nullptr},
      {demand, false, nullptr, nullptr, nullptr, nullptr, qsBODemandTransaction_MetaInfoP->allocationPV,
       qsBODemandTransaction_MetaInfoP->forecastConsumptionPV},
      {stepSupply, true, step, planned, planned, nullptr, qsBOSupplyTransaction_MetaInfoP->allocationPV, nullptr},
      {stepDemand, false, step, planned, planned, nullptr, qsBODemandTransaction_MetaInfoP->allocationPV,
       qsBODemandTransaction_MetaInfoP->forecastConsumptionPV},
      {orderSupply, true, nullptr, receipt, receipt, nullptr, qsBOSupplyTransaction_MetaInfoP->allocationPV, nullptr},
      {orderDemand, false, nullptr, forecast, nullptr, forecast, qsBODemandTransaction_MetaInfoP->allocationPV,
       qsBODemandTransaction_MetaInfoP->forecastConsumptionPV},
  };
  std::int64_t target = kDay;
  for (const auto& c : cases) {
    const std::string name = c.t->GetClass()->GetName().AsUTF8();
    BOTransactionI* i = c.t;
    EXPECT_EQ(c.t->IsSupplyTransaction(trn_), c.supplySide) << name;
    EXPECT_EQ(c.t->IsSupplyingTransaction(trn_), c.supplySide) << name;  // of its order's warehouse item
    EXPECT_FALSE(c.t->IsByProduct(trn_)) << name;
    EXPECT_EQ(i->GetIsByProduct(trn_), 0) << name;
    EXPECT_FALSE(c.t->IsPlanned(trn_)) << name;  // released orders or none
    EXPECT_FALSE(c.t->IsSupplyToOrder(trn_)) << name;
    // A supply transaction is checked against its supply order (the supply rules' own tests).
    if (!c.supplySide) {
      EXPECT_TRUE(c.t->PostValidate(trn_)) << name;
    }
    EXPECT_EQ(i->GetCalculatedPriority(trn_), 5u) << name;
    // A step demand without BOM item is demanded per step.
    const bool stepDemand = name == "BOSOStepDemandTransaction";
    EXPECT_EQ(c.t->CalculateBomItemType(trn_), stepDemand ? BQQ_SOStep : BQQ_SO) << name;
    EXPECT_EQ(c.t->CalculateBomItemQty(trn_).GetValue(), 1.0) << name;
    EXPECT_EQ(c.t->CalculateBomItemConstantQty(trn_).GetValue(), 0.0) << name;
    EXPECT_EQ(c.t->GetAllocationIndexP(trn_), c.allocations) << name;
    EXPECT_EQ(c.t->GetFCIndexP(trn_), c.consumptions) << name;
    EXPECT_EQ(static_cast<DBLObj*>(c.t->GetBaseWarehouseItemP(trn_)), static_cast<DBLObj*>(item_)) << name;
    EXPECT_EQ(static_cast<DBLObj*>(i->GetCalculatedSOStepP(trn_)), c.step) << name;
    EXPECT_EQ(static_cast<DBLObj*>(i->GetOrderP(trn_)), c.order) << name;
    EXPECT_EQ(static_cast<DBLObj*>(i->GetSupplyOrderP(static_cast<DBTransactionI*>(trn_))), c.supplyOrder) << name;
    EXPECT_EQ(static_cast<DBLObj*>(i->GetDemandOrderP(static_cast<DBTransactionI*>(trn_))), c.demandOrder) << name;
    EXPECT_EQ(i->GetSource(trn_), RKString()) << name;
    // Only an order-step component leads to a successor's warehouse item (its BOM item is not set).
    if (!c.supplySide) {
      EXPECT_EQ(static_cast<BODemandTransaction*>(c.t)->GetSuccWarehouseItemP(trn_), nullptr) << name;
    }
    // A target date reaches the planned supply order of an order step; it changes nothing else.
    i->SetTargetDate(trn_, RKDateTime(++target));
    EXPECT_EQ(i->GetDate(trn_), RKDateTime(kDay)) << name;
  }
  EXPECT_EQ(planned->GetTargetDate(trn_), RKDateTime(kDay + 4));  // from the order-step component

  // The demand order's transaction is its order's in the supply's computed index.
  Allocate(supply, orderDemand, 1);
  EXPECT_EQ(Entries(supply, qsBOSupplyTransaction_MetaInfoP->demandOrderPV), (std::vector<DBLObj*>{forecast}));
  Allocate(orderSupply, demand, 1);
  Allocate(stepSupply, demand, 1);
  EXPECT_EQ(Entries(demand, qsBODemandTransaction_MetaInfoP->supplyOrderPV), (std::vector<DBLObj*>{planned, receipt}));  // by supply

  // A historical demand has a warehouse item and consumptions, and no allocations.
  auto* history = BOHistoricalDemandTransactionI::Add(trn_);
  history->SetWarehouseItemP(trn_, item_);
  history->SetDependent(trn_, 1);
  EXPECT_EQ(history->GetDependent(trn_), 1);
  EXPECT_EQ(static_cast<DBLObj*>(history->GetBaseWarehouseItemP(trn_)), static_cast<DBLObj*>(item_));
  EXPECT_EQ(history->GetFCIndexP(trn_), qsBOHistoricalDemandTransaction_MetaInfoP->forecastConsumptionPV);
}

// What a transaction takes from its order: source text, priority, by-product, planning and dates.
TEST_F(qsTransactionsTest, TransactionsAnswerFromTheirOrders) {
  BOSupplierI* supplier = BOSupplierI::Add(trn_);
  supplier->SetCode(trn_, RKString(u"SUPPLIER-0042"));
  BOPurchaseOrderI* purchase = BOPurchaseOrderI::Add(trn_);
  purchase->SetWarehouseItemP(trn_, item_);
  purchase->SetSupplierBuyFromP(trn_, supplier);
  purchase->SetStatus(trn_, SOS_Planned);
  purchase->SetDueDate(trn_, RKDateTime(kDay + 7200));
  BOReceivingStepI* step = BOReceivingStepI::Add(trn_);
  step->SetPlannedSupplyOrderP(trn_, purchase);
  auto* receipt = Add<BOSOStepSupplyTransactionI>(u"RCV", 5, TT_ToReceivePO);
  receipt->SetSOStepP(trn_, step);
  auto* byProduct = Add<BOSOStepSupplyTransactionI>(u"BYP", 1, TT_ToReceivePO);
  byProduct->SetSOStepP(trn_, step);
  byProduct->SetWarehouseItemP(trn_, AddItem(u"ITEM-0002"));

  BOCustomerI* customer = BOCustomerI::Add(trn_);
  customer->SetCode(trn_, RKString(u"CUSTOMER-7"));
  BOCustomerOrderLineI* line = BOCustomerOrderLineI::Add(trn_);
  line->SetWarehouseItemP(trn_, item_);
  line->SetShipToCustomerP(trn_, customer);
  line->SetPriority(trn_, 2u);
  line->SetDueDate(trn_, RKDateTime(kDay + 3600));
  auto* shipment = Add<BODemandOrderTransactionI>(u"SHIP", 5, TT_ToShipCO);
  shipment->SetDemandOrderP(trn_, line);

  BOWarehouseSupplyOrderI* increase = BOWarehouseSupplyOrderI::Add(trn_);
  increase->SetWarehouseItemP(trn_, item_);
  increase->SetDueDate(trn_, RKDateTime(kDay + 600));
  auto* increaseTrn = Add<BOSupplyOrderTransactionI>(u"INC", 5, TT_ToIncrease);
  increaseTrn->SetWarehouseSupplyOrderP(trn_, increase);
  // A supply without order that is not an on-hand quantity (that one is dated by the planner start).
  auto* plain = Add<BOSupplyTransactionI>(u"PLAIN", 5, TT_ToDecreaseInventoryPlan);

  const struct {
    BOTransaction* t;
    const char16_t* source;
    unsigned int priority;
    bool byProduct, planned;
    std::int64_t dueDate;  // with its actual date, while no planned date is known
  } cases[] = {
      {receipt, u"SUPPLIER-0042", 5, false, true, -1},  // the step's due date comes with the step rules
      {byProduct, u"SUPPLIER-0042", 5, true, true, -1},
      {shipment, u"CUSTOMER-7", 2, false, false, -1},  // a demand's dates come with the demand rules
      {increaseTrn, u"", 5, false, false, kDay + 600},
      {plain, u"", 5, false, false, kDay},  // no order: its own date
  };
  for (const auto& c : cases) {
    const std::string name = c.t->GetCode(trn_).AsUTF8();
    BOTransactionI* i = c.t;
    EXPECT_EQ(i->GetSource(trn_), RKString(c.source)) << name;
    EXPECT_EQ(i->GetCalculatedPriority(static_cast<DBTransactionI*>(trn_)), c.priority) << name;
    EXPECT_EQ(c.t->IsByProduct(trn_), c.byProduct) << name;
    EXPECT_EQ(c.t->IsSupplyingTransaction(trn_), c.t->IsSupplyTransaction(trn_) && !c.byProduct) << name;
    EXPECT_EQ(c.t->IsPlanned(trn_), c.planned) << name;
    if (c.dueDate >= 0) {
      EXPECT_EQ(i->GetDueDate(trn_), RKDateTime(c.dueDate)) << name;
      EXPECT_EQ(i->GetActualDate(trn_), RKDateTime(c.dueDate)) << name;
    }
  }
  // A component whose BOM item is specialised, not standard, leads to no successor.
  auto* component = Add<BOSOStepDemandTransactionI>(u"COMP", 1, TT_ToConsume);
  component->SetSOStepP(trn_, step);
  component->SetBOMItemP(trn_, BOSpecializedBOMItemI::Add(trn_));
  EXPECT_NE(component->GetBOMItemP(trn_), nullptr);
  EXPECT_EQ(component->GetSuccWarehouseItemP(trn_), nullptr);
  // A demand without allocations falls back on its actual date.
  EXPECT_EQ(static_cast<BODemandTransactionI*>(shipment)->GetLatestAllocationDate(trn_), shipment->GetActualDate(trn_));
}

// A step is ready to start when the latest supply allocated to its components is; a supply without
// order is there at its own date.
TEST_F(qsTransactionsTest, StepIsReadyWhenItsAllocatedSuppliesAre) {
  BOBOMStepI* step = BOBOMStepI::Add(trn_);
  EXPECT_EQ(step->GetReadyToStartDate(trn_), RKDateTime::minimum);  // no component
  auto* first = Add<BOSOStepDemandTransactionI>(u"C1", 4, TT_ToConsume);
  first->SetSOStepP(trn_, step);
  auto* second = Add<BOSOStepDemandTransactionI>(u"C2", 4, TT_ToConsume);
  second->SetSOStepP(trn_, step);
  EXPECT_EQ(step->GetReadyToStartDate(trn_), RKDateTime::minimum);  // components without allocations
  BOSupplyTransactionI* late = Add<BOSupplyTransactionI>(u"LATE", 4, TT_ToDecreaseInventoryPlan, kDay + 7200);
  BOSupplyTransactionI* early = Add<BOSupplyTransactionI>(u"EARLY", 4, TT_ToDecreaseInventoryPlan, kDay + 60);
  Allocate(early, first, 2);
  EXPECT_EQ(step->GetReadyToStartDate(trn_), RKDateTime(kDay + 60));
  Allocate(late, second, 2);
  Allocate(early, second, 2);
  EXPECT_EQ(step->GetReadyToStartDate(trn_), RKDateTime(kDay + 7200));
}

// The transaction's own AddAllocation: a new allocation joining the two sides, quantity not set.
TEST_F(qsTransactionsTest, TransactionsAddAllocationsBetweenTheTwoSides) {
  auto* supply = static_cast<BOSupplyTransaction*>(Supply(u"S", 5));
  auto* demand = static_cast<BODemandTransaction*>(Demand(u"D", 5));
  const struct {
    BOTransaction* self;
    BOTransaction* other;
    DBLObj* supplyEnd;
    DBLObj* demandEnd;
  } cases[] = {
      {supply, demand, supply, demand},
      {demand, supply, supply, demand},
      {supply, supply, supply, nullptr},  // the other is no demand: only this side is set
      {demand, nullptr, nullptr, demand},
  };
  for (const auto& c : cases) {
    BOAllocation* a = c.self->AddAllocation(trn_, c.other);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<DBLObj*>(a->GetSupplyTransactionP(trn_)), c.supplyEnd);
    EXPECT_EQ(static_cast<DBLObj*>(a->GetDemandTransactionP(trn_)), c.demandEnd);
    EXPECT_EQ(a->GetQuantity(trn_).GetValue(), 0.0);
    a->Delete(trn_);
  }
}

TEST_F(qsTransactionsTest, AllocateAvailableSupplyAllocatesNothingWhenNothingIsLeft) {
  BOSupplyTransactionI* s = Supply(u"S", 10);
  BODemandTransactionI* d1 = Demand(u"D1", 10);
  BODemandTransactionI* d2 = Demand(u"D2", 10);
  Allocate(s, d1, 10);
  EXPECT_EQ(s->AllocateAvailableSupply(trn_, d2, RKDouble(5), AO_ATP, AT_Temporary).GetValue(), 0.0);
  Allocate(s, d2, 3, AT_Temporary);  // now allocated beyond its quantity: still nothing, not a negative quantity
  EXPECT_EQ(s->AllocateAvailableSupply(trn_, d2, RKDouble(5), AO_ATP, AT_Temporary).GetValue(), 0.0);
  EXPECT_EQ(Entries(s, qsBOSupplyTransaction_MetaInfoP->allocationPV).size(), 2u);
  EXPECT_EQ(s->AllocateAvailableSupply(trn_, nullptr, RKDouble(5), AO_ATP, AT_Temporary).GetValue(), 0.0);
}

TEST_F(qsTransactionsTest, ForecastConsumptionQuantities) {
  BOWarehouseItemFamilyI* family = BOWarehouseItemFamilyI::Add(trn_);
  family->SetPVOForecastTimeFence(trn_, 0);  // the fence ends at the planner start date
  BOForecastI* f1 = BOForecastI::Add(trn_);
  f1->SetWarehouseItemP(trn_, item_);
  BOForecastI* f2 = BOForecastI::Add(trn_);
  f2->SetWarehouseItemP(trn_, item_);
  BOForecastI* f3 = BOForecastI::Add(trn_);  // a family's, due at the end of the fence: beyond it
  f3->SetWarehouseItemP(trn_, family);
  const RKDateTime plannerStart = BOParameter::GetPlannerStartDate(trn_);
  ASSERT_NE(plannerStart, RKDateTime::minimum);
  f3->SetDueDate(trn_, plannerStart);
  BOForecastI* f4 = BOForecastI::Add(trn_);  // a family's, due before the planner start: within the fence
  f4->SetWarehouseItemP(trn_, family);
  f4->SetDueDate(trn_, plannerStart - 1);
  BODemandTransactionI* demand = Demand(u"D", 10);
  BODemandTransactionI* idle = Demand(u"IDLE", 10);
  BOSupplyTransactionI* supply = Supply(u"S", 10);
  BOHistoricalDemandTransactionI* history = BOHistoricalDemandTransactionI::Add(trn_);
  history->SetWarehouseItemP(trn_, item_);
  Consume(f1, demand, 2);
  Consume(f2, demand, 3.5);
  Consume(f2, history, 1.25);
  BODemandTransactionI* familyDemand = Demand(u"FAM", 10);
  Consume(f3, familyDemand, 0.75);
  Consume(f1, familyDemand, 0.5);
  Consume(f4, familyDemand, 0.25);
  RKDouble onFamily(4);  // only ever added to; forecasts of plain warehouse items add nothing
  const struct {
    BOBaseTransactionI* t;
    BOForecastI* forecast;
    RKDouble* family;
    double consumed;
  } cases[] = {
      {demand, nullptr, nullptr, 5.5}, {demand, f1, nullptr, 2},  {demand, f2, &onFamily, 3.5},
      {history, nullptr, nullptr, 1.25}, {history, f1, nullptr, 0}, {idle, nullptr, &onFamily, 0},
      {supply, nullptr, &onFamily, 0},  // no consumption index: nothing consumed
      {familyDemand, f1, &onFamily, 0.5},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(c.t->CalculateForecastConsumptionQuantity(trn_, c.forecast, c.family).GetValue(), c.consumed)
        << c.t->GetClass()->GetName().AsUTF8();
  EXPECT_DOUBLE_EQ(onFamily.GetValue(), 4);
  // The family's forecast beyond the fence adds its consumption once it is summed; the one due
  // before the planner start does not.
  EXPECT_DOUBLE_EQ(familyDemand->CalculateForecastConsumptionQuantity(trn_, nullptr, &onFamily).GetValue(), 1.5);
  EXPECT_DOUBLE_EQ(onFamily.GetValue(), 4.75);
  EXPECT_DOUBLE_EQ(familyDemand->CalculateForecastConsumptionQuantity(trn_, f3, nullptr).GetValue(), 0.75);
  EXPECT_DOUBLE_EQ(onFamily.GetValue(), 4.75);
}

TEST_F(qsTransactionsTest, AbstractBaseTransactionIsNotAdded) {
  EXPECT_EQ(BOBaseTransactionI::Add(trn_), nullptr);
  bool abstract = false;
  for (const RKSmartPtr<RKErrorI>& error : trn_->GetErrors())
    if (error->GetNumber() == LS_ERR_ABSTRACT) abstract = true;
  EXPECT_TRUE(abstract);
}

// Each required text or link left empty fails the commit with the core's error on that member (the
// transactions have a quantity: one of quantity 0 would delete itself).
TEST_F(qsTransactionsTest, RequiredMemberLeftEmptyFailsTheCommit) {
  ASSERT_FALSE(trn_->Commit(0));
  const struct {
    const char* member;
    std::function<void(qsTransactionsTest&, DBTransaction*)> build;
  } cases[] = {
      {"code",
       [](qsTransactionsTest& t, DBTransaction* trn) {
         auto* s = BOSupplyTransactionI::Add(trn);
         s->SetType(trn, TT_OnHandQty);
         s->SetQuantity(trn, RKDouble(1.0));
         s->SetWarehouseItemP(trn, t.item_);
       }},
      {"warehouseItemP",
       [](qsTransactionsTest&, DBTransaction* trn) {
         auto* d = BODemandTransactionI::Add(trn);
         d->SetCode(trn, RKString(u"D"));
         d->SetType(trn, TT_OnHandQty);
       }},
      {"SOStepP",
       [](qsTransactionsTest& t, DBTransaction* trn) {
         auto* d = BOSOStepDemandTransactionI::Add(trn);
         d->SetCode(trn, RKString(u"D"));
         d->SetType(trn, TT_ToConsume);
         d->SetQuantity(trn, RKDouble(1.0));
         d->SetWarehouseItemP(trn, t.item_);
       }},
      {"demandOrderP",
       [](qsTransactionsTest& t, DBTransaction* trn) {
         auto* d = BODemandOrderTransactionI::Add(trn);
         d->SetCode(trn, RKString(u"D"));
         d->SetType(trn, TT_ToShipCO);
         d->SetQuantity(trn, RKDouble(1.0));
         d->SetWarehouseItemP(trn, t.item_);
       }},
      {"warehouseSupplyOrderP",
       [](qsTransactionsTest& t, DBTransaction* trn) {
         auto* s = BOSupplyOrderTransactionI::Add(trn);
         s->SetCode(trn, RKString(u"S"));
         s->SetType(trn, TT_ToIncrease);
         s->SetQuantity(trn, RKDouble(1.0));
         s->SetWarehouseItemP(trn, t.item_);
       }},
      {"forecastP",
       [](qsTransactionsTest& t, DBTransaction* trn) {
         std::swap(t.trn_, trn);
         t.Consume(nullptr, t.Demand(u"D", 1), 1);
         std::swap(t.trn_, trn);
       }},
      {"baseDemandTransactionP",
       [](qsTransactionsTest& t, DBTransaction* trn) {
         BOForecastI* forecast = BOForecastI::Add(trn);
         std::swap(t.trn_, trn);
         t.Consume(forecast, nullptr, 1);
         std::swap(t.trn_, trn);
       }},
  };
  for (const auto& c : cases) {
    DBTransaction* trn = Begin();
    c.build(*this, trn);
    EXPECT_TRUE(trn->Commit(0)) << c.member;  // failed
    bool required = false;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) {
      auto* field = dynamic_cast<DBErrorFld*>(error.GetPtr());
      if (error->GetNumber() == LS_ERR_REQUIRED && field &&
          field->GetMemberP()->GetName().AsUTF8() == std::string(c.member))
        required = true;
    }
    EXPECT_TRUE(required) << c.member;
  }
}

// The warehouse item's transactions are unique by (date, code), whatever their class; the
// historical demands likewise among themselves.
TEST_F(qsTransactionsTest, DateAndCodeAreUniquePerWarehouseItem) {
  ASSERT_FALSE(trn_->Commit(0));
  BOWarehouseSKUItemI* other = nullptr;
  {
    trn_ = Begin();
    other = AddItem(u"ITEM-0002");
    ASSERT_FALSE(trn_->Commit(0));
  }
  const struct {
    const char* what;
    bool secondIsDemand;
    const char16_t* code;
    std::int64_t date;
    bool otherItem;
    bool duplicate;
  } cases[] = {
      {"same code and date, supply and demand", true, u"000000001", kDay, false, true},
      {"same code and date, two supplies", false, u"000000001", kDay, false, true},
      {"same code, another date", true, u"000000001", kDay + 60, false, false},
      {"same date, another code", false, u"000000002", kDay, false, false},
      {"code differing in case only", true, u"a-1", kDay, false, true},
      {"same code and date, another warehouse item", false, u"000000001", kDay, true, false},
  };
  for (const auto& c : cases) {
    trn_ = Begin();
    const std::u16string first = c.code == std::u16string(u"a-1") ? u"A-1" : u"000000001";
    Add<BOSupplyTransactionI>(first.c_str(), 1, TT_OnHandQty, kDay);
    BOTransactionI* second = c.secondIsDemand ? static_cast<BOTransactionI*>(Add<BODemandTransactionI>(c.code, 1))
                                              : static_cast<BOTransactionI*>(Add<BOSupplyTransactionI>(c.code, 1));
    second->SetDate(trn_, RKDateTime(c.date));
    if (c.otherItem) second->SetWarehouseItemP(trn_, other);
    const std::vector<int> errors = CommitErrors(c.duplicate);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), LS_ERR_DUPLICATE) > 0, c.duplicate) << c.what;
    if (!c.duplicate) {  // take them away again for the next case
      trn_ = Begin();
      DBVector all;
      DBIndex::GetEntries(trn_, item_, qsBOWarehouseItem_MetaInfoP->transactionPV, all);
      DBIndex::GetEntries(trn_, other, qsBOWarehouseItem_MetaInfoP->transactionPV, all);
      for (DBLObj* t : all) t->Delete(trn_);
      ASSERT_FALSE(trn_->Commit(0)) << c.what;
    }
  }
  trn_ = Begin();
  for (const char16_t* code : {u"H1", u"H1"}) {
    auto* history = BOHistoricalDemandTransactionI::Add(trn_);
    history->SetCode(trn_, RKString(code));
    history->SetDate(trn_, RKDateTime(kDay));
    history->SetWarehouseItemP(trn_, item_);
  }
  const std::vector<int> errors = CommitErrors(true);
  EXPECT_NE(std::find(errors.begin(), errors.end(), LS_ERR_DUPLICATE), errors.end());
}

// Allocation sums against a plain reference, over random adds, changes and deletes of allocations
// in transactions that commit, roll back or fail (allocated beyond a transaction's quantity).
TEST_F(qsTransactionsTest, AllocationSumsFollowAPlainReference) {
  std::vector<BOSupplyTransactionI*> supplies;
  std::vector<BODemandTransactionI*> demands;
  for (int i = 0; i < 3; ++i) {
    std::u16string supply = u"S1", demand = u"D1";
    supply[1] = demand[1] = static_cast<char16_t>(u'1' + i);
    supplies.push_back(Supply(supply.c_str(), 4 + 3 * i));
    demands.push_back(Demand(demand.c_str(), 5 + 2 * i));
  }
  ASSERT_FALSE(trn_->Commit(0));

  using Key = std::tuple<int, int, int, int>;  // type, origin, supply, demand
  struct Entry {
    BOAllocationI* object;
    double quantity;
  };
  std::map<Key, Entry> reference;

  auto check = [&](const char* when, int round) {
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 3; ++i) {
        BOTransactionI* t = side == 0 ? static_cast<BOTransactionI*>(supplies[i]) : demands[i];
        double firm = 0, temp = 0;
        std::size_t count = 0;
        for (const auto& [key, entry] : reference)
          if ((side == 0 ? std::get<2>(key) : std::get<3>(key)) == i) {
            (std::get<0>(key) == AT_Firm ? firm : temp) += entry.quantity;
            ++count;
          }
        const double quantity = t->GetQuantity(trn_).GetValue();
        EXPECT_DOUBLE_EQ(t->GetFirmAllocatedQty(trn_).GetValue(), firm) << when << " round " << round;
        EXPECT_DOUBLE_EQ(t->GetTempAllocatedQty(trn_).GetValue(), temp) << when << " round " << round;
        EXPECT_DOUBLE_EQ(t->GetAvailableQty(trn_).GetValue(), quantity - firm - temp) << when << " round " << round;
        EXPECT_DOUBLE_EQ(t->GetQtyNotFirmlyAllocated(trn_).GetValue(), quantity - firm) << when << " round " << round;
        MTIndexI* others = side == 0 ? qsBOSupplyTransaction_MetaInfoP->demandTransactionPV
                                     : qsBODemandTransaction_MetaInfoP->supplyTransactionPV;
        EXPECT_EQ(Entries(t, others).size(), count) << when << " round " << round;
      }
  };

  std::mt19937 random(20261214);
  int committed = 0;
  for (int round = 0; round < 60; ++round) {
    trn_ = Begin();
    check("committed", round);
    const std::map<Key, Entry> before = reference;
    for (int op = 0; op < 6; ++op) {
      const int what = static_cast<int>(random() % 3);
      const double quantity = 0.5 * static_cast<double>(1 + random() % 8);
      if (what == 0 || reference.empty()) {
        const Key key{1 + static_cast<int>(random() % 2), 1 + static_cast<int>(random() % 3),
                      static_cast<int>(random() % 3), static_cast<int>(random() % 3)};
        if (reference.count(key)) continue;  // one allocation per type, origin and pair
        BOAllocationI* a = Allocate(supplies[std::get<2>(key)], demands[std::get<3>(key)], quantity,
                                    BOAllocType(std::get<0>(key)), BOAllocationOrigin(std::get<1>(key)));
        reference[key] = {a, quantity};
        continue;
      }
      auto it = reference.begin();
      std::advance(it, random() % reference.size());
      if (what == 1) {
        it->second.object->SetQuantity(trn_, RKDouble(quantity));
        it->second.quantity = quantity;
      } else {
        it->second.object->Delete(trn_);
        reference.erase(it);
      }
    }
    check("in transaction", round);
    if (random() % 3 == 0) {
      trn_->Rollback();
      reference = before;
    } else if (trn_->Commit(0)) {
      reference = before;  // refused: an allocation beyond a transaction's quantity
    } else {
      ++committed;
    }
  }
  EXPECT_GE(committed, 10);
  trn_ = Begin();
  check("at the end", 60);
}

}  // namespace
