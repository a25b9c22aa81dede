// The exported creators and operations as another plug-in calls them: given a null transaction, or
// null for an object their creator reads, each does nothing and returns null (false); given what it
// needs, each reaches its creator. Optional arguments (a planned order, a sourcing process, the
// substituted item, a customer order, the other base transaction of a consumption) may be null.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "classes/BODemandOrder.h"
#include "classes/BOSupplyOrder.h"
#include "classes/IBORcm.h"
#include "orders/propagation_fixture.h"

namespace {

using Shared = RKSmartPtr<DBTransactionI>;

class ExportedCreatorsTest : public OrdersPropagationTest {
 protected:
  void SetUp() override {
    OrdersPropagationTest::SetUp();
    supplier_ = BOSupplierI::Add(trn_);
    supplier_->SetCode(trn_, RKString(u"ACME"));
    process_ = BOPurchasingProcessI::Add(trn_);
    process_->SetCode(trn_, RKString(u"BUY"));
    process_->SetSupplierBuyFromP(trn_, supplier_);
    item_->SetDefaultSourcingProcessP(trn_, nullptr);
    order_ = AddOrder<BOPurchaseOrderI>(RKString(u"PO"), 10.0);
    demand_ = BODemandTransactionI::AddDemandTransaction(Shared(trn_), TT_ToIncreaseInventoryPlan, item_,
                                                         RKDouble(3.0), kDay);
    supply_ = BOSupplyTransactionI::AddSupplyTransaction(Shared(trn_), TT_OnHandQty, item_, RKDouble(4.0), kDay);
    forecast_ = BOForecastI::Add(trn_);
    forecast_->SetWarehouseItemP(trn_, item_);
    forecast_->SetDueDate(trn_, kDay);
    forecast_->SetQuantity(trn_, RKDouble(5.0));
    customer_ = BOCustomerI::Add(trn_);
    customer_->SetCode(trn_, RKString(u"C"));
    customerOrder_ = BOCustomerOrderI::AddCustomerOrder(Shared(trn_), RKString(u"CO"), 0, customer_, site_);
    ASSERT_TRUE(order_ && demand_ && supply_ && customerOrder_);
    CommitAndBegin();
  }

  // Every object the transaction sees.
  int ObjectCount() {
    RKSmartPtr<DBIteratorI> all(DBIteratorI::CreateInstance(384));
    all->Construct(trn_, qs_MetaInfo_.BOP);
    return all->GetSize();
  }

  // One call of an exported static: whether it made its object (or reported true). `given` false
  // passes null for the object named in `missing`; an empty `missing`: the static reads no object.
  struct Call {
    std::string name;
    std::string missing;
    std::function<bool(Shared, bool given)> made;
  };

  std::vector<Call> Calls() {
    const RKDouble qty(2.0);
    BOSupplyOrderI* order = order_;
    auto orNull = [](bool given, auto* obj) { return given ? obj : nullptr; };
    return {
        {"AddCancelRcm", "order",
         [=](Shared t, bool g) { return BOCancelRcmI::AddCancelRcm(t, orNull(g, order), RS_Accepted); }},
        {"AddExpediteRcm", "order",
         [=, this](Shared t, bool g) {
           return BOExpediteRcmI::AddExpediteRcm(t, kDay, orNull(g, order), RS_Accepted);
         }},
        {"AddPostponeRcm", "order",
         [=, this](Shared t, bool g) {
           return BOPostponeRcmI::AddPostponeRcm(t, kDay, orNull(g, order), RS_Accepted);
         }},
        {"AddIncreaseRcm", "order",
         [=](Shared t, bool g) { return BOIncreaseRcmI::AddIncreaseRcm(t, qty, orNull(g, order), RS_Accepted); }},
        {"AddDecreaseRcm", "order",
         [=](Shared t, bool g) { return BODecreaseRcmI::AddDecreaseRcm(t, qty, orNull(g, order), RS_Accepted); }},
        {"AddSONewRcm", "item",
         [=, this](Shared t, bool g) {
           return BOSONewRcmI::AddSONewRcm(t, process_, orNull(g, item_), qty, kDay, RS_Accepted, nullptr);
         }},
        {"AddSubstitutionSupplyRcm", "item",
         [=, this](Shared t, bool g) {
           return BOSubstitutionSupplyRcmI::AddSubstitutionSupplyRcm(t, component_, orNull(g, item_), qty, kDay,
                                                                     RS_Accepted);
         }},
        {"AddSkipDemandRcm", "transaction",
         [=, this](Shared t, bool g) {
           return BOSkipDemandRcmI::AddSkipDemandRcm(t, orNull(g, demand_), item_, qty, kDay, RS_New);
         }},
        {"AddUseTargetInventoryRcm", "transaction",
         [=, this](Shared t, bool g) {
           return BOUseTargetInventoryRcmI::AddUseTargetInventoryRcm(t, orNull(g, demand_), item_, qty, kDay, RS_New);
         }},
        {"AddSkipSupplyRcm", "transaction",
         [=, this](Shared t, bool g) {
           return BOSkipSupplyRcmI::AddSkipSupplyRcm(t, orNull(g, supply_), item_, qty, kDay, RS_New);
         }},
        {"AddForecastConsumption", "forecast",
         [=, this](Shared t, bool g) {
           return BOForecastConsumptionI::AddForecastConsumption(t, qty, orNull(g, forecast_), demand_, nullptr);
         }},
        {"AddForecastConsumption", "demand",
         [=, this](Shared t, bool g) {
           return BOForecastConsumptionI::AddForecastConsumption(t, qty, forecast_, orNull(g, demand_), nullptr);
         }},
        {"AddAllocation", "supply",
         [=, this](Shared t, bool g) {
           return BOAllocationI::AddAllocation(t, orNull(g, supply_), demand_, qty, AT_Firm, AO_User);
         }},
        {"AddAllocation", "demand",
         [=, this](Shared t, bool g) {
           return BOAllocationI::AddAllocation(t, supply_, orNull(g, demand_), qty, AT_Firm, AO_User);
         }},
        {"AddManufacturingOrder", "item",
         [=, this](Shared t, bool g) {
           return BOManufacturingOrderI::AddManufacturingOrder(t, RKString(u"MO"), orNull(g, item_), qty, kDay,
                                                               SOS_Planned, nullptr);
         }},
        {"AddPurchaseOrder", "item",
         [=, this](Shared t, bool g) {
           return BOPurchaseOrderI::AddPurchaseOrder(t, RKString(u"PO2"), orNull(g, item_), qty, kDay, SOS_Planned,
                                                     process_);
         }},
        {"AddSubstitutionOrder", "item",
         [=, this](Shared t, bool g) {
           return BOSubstitutionOrderI::AddSubstitutionOrder(t, RKString(u"SO"), orNull(g, item_), qty, kDay,
                                                             SOS_Planned, component_);
         }},
        {"AddDistributionOrder", "item",
         [=, this](Shared t, bool g) {
           return BODistributionOrderI::AddDistributionOrder(t, RKString(u"DO"), orNull(g, item_), qty, kDay,
                                                             SOS_Planned, nullptr, true);
         }},
        {"AddDemandTransaction", "item",
         [=, this](Shared t, bool g) {
           return BODemandTransactionI::AddDemandTransaction(t, TT_ToIncreaseInventoryPlan, orNull(g, item_), qty,
                                                             kDay);
         }},
        {"AddSupplyTransaction", "item",
         [=, this](Shared t, bool g) {
           return BOSupplyTransactionI::AddSupplyTransaction(t, TT_OnHandQty, orNull(g, item_), qty, kDay);
         }},
        {"AddCustomerOrderLine", "item",
         [=, this](Shared t, bool g) {
           return BOCustomerOrderLineI::AddCustomerOrderLine(t, kDay, qty, RKString(u"L"), kDay, qty, 5,
                                                             RKDouble(1.0), orNull(g, item_), customerOrder_, 1,
                                                             customer_);
         }},
        {"AddCoProduct", "", [=](Shared t, bool) { return BOCoProductI::AddCoProduct(t, RKString(u"CP")); }},
        {"AddCustomerOrder", "",
         [=, this](Shared t, bool) {
           return BOCustomerOrderI::AddCustomerOrder(t, RKString(u"CO2"), 0, customer_, site_);
         }},
    };
  }

  // The object a call names as `missing`.
  DBLObj* Named(const Call& call) {
    if (call.missing == "order") return order_;
    if (call.missing == "item") return item_;
    if (call.missing == "forecast") return forecast_;
    if (call.missing == "supply") return supply_;
    if (call.missing == "transaction" && call.name == "AddSkipSupplyRcm") return supply_;
    return demand_;  // "demand", or the demand transaction of a recommendation
  }

  void RollbackAndBegin() {
    trn_->Rollback(true);
    trn_ = Begin();
  }

  BOSupplierI* supplier_ = nullptr;
  BOPurchasingProcessI* process_ = nullptr;
  BOPurchaseOrderI* order_ = nullptr;
  BODemandTransactionI* demand_ = nullptr;
  BOSupplyTransactionI* supply_ = nullptr;
  BOForecastI* forecast_ = nullptr;
  BOCustomerI* customer_ = nullptr;
  BOCustomerOrderI* customerOrder_ = nullptr;
};

// Each returns its object, or (a manufacturing order without process, a distribution order
// without origin) the order's own rules refuse it once it is made. Each call has a transaction of
// its own: the accepted cancel deletes the order the next calls name.
TEST_F(ExportedCreatorsTest, EachReachesItsCreatorGivenWhatItNeeds) {
  for (const Call& call : Calls()) {
    const int before = ObjectCount();
    const bool made = call.made(Shared(trn_), true);
    EXPECT_TRUE(made || ObjectCount() > before) << call.name;
    RollbackAndBegin();
  }
}

TEST_F(ExportedCreatorsTest, WithoutTransactionEachDoesNothing) {
  const int before = ObjectCount();
  for (const Call& call : Calls()) EXPECT_FALSE(call.made(Shared(), true)) << call.name;
  EXPECT_FALSE(BOWarehouseItemI::GenerateAllSupplyOrders(Shared()));
  BOWarehouseItemI::SavePreviousPlannedDates(Shared());
  EXPECT_EQ(ObjectCount(), before);
  EXPECT_TRUE(trn_->GetErrors().empty());
}

// Applied at once had they been made, the change recommendations would have reached the order.
TEST_F(ExportedCreatorsTest, WithoutAnObjectItsCreatorReadsEachDoesNothing) {
  const int before = ObjectCount();
  for (const Call& call : Calls()) {
    if (call.missing.empty()) continue;
    EXPECT_FALSE(call.made(Shared(trn_), false)) << call.name << " without " << call.missing;
    EXPECT_EQ(ObjectCount(), before) << call.name << " without " << call.missing;
  }
  EXPECT_TRUE(trn_->GetErrors().empty()) << Texts(trn_);
  EXPECT_FALSE(static_cast<DBLObj*>(order_)->IsUpdated(trn_, false));
}

// An object deleted in the caller's transaction is as absent as null: nothing is made, and nothing
// is linked to it or worked on (a cancel accepted at once would delete the order a second time).
TEST_F(ExportedCreatorsTest, GivenAnObjectDeletedInTheTransactionEachDoesNothing) {
  for (const Call& call : Calls()) {
    if (call.missing.empty()) continue;
    ASSERT_TRUE(Named(call)->Delete(trn_)) << call.missing;
    const int before = ObjectCount();
    EXPECT_FALSE(call.made(Shared(trn_), true)) << call.name << " with a deleted " << call.missing;
    EXPECT_EQ(ObjectCount(), before) << call.name << " with a deleted " << call.missing;
    RollbackAndBegin();
  }
}

// An optional object may be null, but a deleted one is refused: an accepted new supply would
// otherwise plan the deleted order again.
TEST_F(ExportedCreatorsTest, GivenADeletedOptionalObjectItDoesNothing) {
  auto* planned = static_cast<BOPlannedSupplyOrderI*>(static_cast<BOSupplyOrderI*>(order_));
  ASSERT_TRUE(static_cast<DBLObj*>(order_)->Delete(trn_));
  const int before = ObjectCount();
  EXPECT_FALSE(BOSONewRcmI::AddSONewRcm(Shared(trn_), process_, item_, RKDouble(2.0), kDay, RS_Accepted, planned));
  EXPECT_EQ(ObjectCount(), before);
  EXPECT_TRUE(trn_->GetErrors().empty()) << Texts(trn_);
}

}  // namespace
