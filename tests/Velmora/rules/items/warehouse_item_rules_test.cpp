// Warehouse item rules that the scenarios cannot show: the re-planning mark of each planning member,
// the horizon date of transaction generation, a list of processes left without default, the
// default-warehouse links that go with a deleted item, and the cluster check of default warehouses.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BRRulesFixture.h"
#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"

namespace {

std::vector<std::int32_t> Numbers(const DBTransaction* trn) {
  std::vector<std::int32_t> numbers;
  for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) numbers.push_back(error->GetNumber());
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

class WarehouseItemRulesTest : public BRRulesTest {
 protected:
  void SetUp() override {
    BRRulesTest::SetUp();
    site_ = AddSite(u"S1");
    warehouse_ = AddWarehouse(u"W1", site_);
    item_ = AddItem(warehouse_, u"ITEM-0001");
  }

  BOWarehouseI* AddWarehouse(const char16_t* code, BOSiteI* site, const char16_t* cluster = u"") {
    BOWarehouseI* warehouse = qsSchemaFixture::AddWarehouse(site, code);
    warehouse->SetERPCluster(trn_, RKString(cluster));
    return warehouse;
  }
  BOWarehouseSKUItemI* AddItemDefaultingTo(BOWarehouseI* warehouse, const char16_t* code, BOWarehouseI* byDefault) {
    BOWarehouseSKUItemI* item = AddItem(warehouse, code);
    item->SetWarehouseDefaultP(trn_, byDefault);
    return item;
  }
  BOProjectWarehouseSKUItemI* AddProjectItem(BOWarehouseI* warehouse, const char16_t* code, BOProjectI* project,
                                             BOWarehouseI* byDefault) {
    BOProjectWarehouseSKUItemI* item = BOProjectWarehouseSKUItemI::Add(trn_);
    item->SetCode(trn_, RKString(code));
    item->SetWarehouseP(trn_, warehouse);
    item->SetProjectP(trn_, project);
    item->SetWarehouseDefaultP(trn_, byDefault);
    return item;
  }
  BOProjectI* AddProject(const char16_t* code) {
    BOProjectI* project = BOProjectI::Add(trn_);
    project->SetCode(trn_, RKString(code));
    project->SetSiteP(trn_, site_);
    project->SetConfigurationDate(trn_, RKDateTime(1700000000));
    return project;
  }
  BOPurchasingProcessI* AddPurchasing(const char16_t* code) {
    if (!vendor_) {
      vendor_ = BOSupplierI::Add(trn_);
      vendor_->SetCode(trn_, RKString(u"V"));
    }
    BOPurchasingProcessI* process = BOPurchasingProcessI::Add(trn_);
    process->SetCode(trn_, RKString(code));
    process->SetSupplierBuyFromP(trn_, vendor_);
    return process;
  }
  void CommitAndBegin() {
    ASSERT_FALSE(trn_->Commit(0)) << ::testing::PrintToString(Numbers(trn_));
    trn_ = Begin();
  }
  // A child of the open transaction: what it deletes is there before it, uncommitted.
  DBTransaction* BeginChild() {
    return DBTransaction::Begin(db_.get(), nullptr, RKString(u"child"), trn_, 0, nullptr);
  }

  BOSiteI* site_ = nullptr;
  BOWarehouseI* warehouse_ = nullptr;
  BOWarehouseSKUItemI* item_ = nullptr;
  BOSupplierI* vendor_ = nullptr;
};

// Each change of a planning member marks the item for re-planning; other members leave the mark.
TEST_F(WarehouseItemRulesTest, APlanningMemberChangeMarksTheItemForReplanning) {
  BOBucketTypeI* weeks = BOBucketTypeI::Add(trn_);
  weeks->SetCode(trn_, RKString(u"WEEK"));
  BOInventoryPlanPolicyI* policy = BOInventoryPlanPolicyI::Add(trn_);
  policy->SetCode(trn_, RKString(u"POLICY"));
  BOPurchasingProcessI* buy = AddPurchasing(u"BUY");
  CommitAndBegin();
  BOWarehouseSKUItemI* item = item_;
  DBTransaction*& trn = trn_;
  const struct {
    const char* member;
    std::function<void()> change;
    bool marks;
  } cases[] = {
      {"orderGroupingHorizon", [&] { item->SetOrderGroupingHorizon(trn, 3600); }, true},
      {"orderQuantityIncrement", [&] { item->SetOrderQuantityIncrement(trn, RKDouble(2.0)); }, true},
      {"maxLevel", [&] { item->SetMaxLevel(trn, RKDouble(50.0)); }, true},
      {"minOrderQuantity", [&] { item->SetMinOrderQuantity(trn, RKDouble(1.0)); }, true},
      {"maxOrderQuantity", [&] { item->SetMaxOrderQuantity(trn, RKDouble(100.0)); }, true},
      {"orderQuantityMethod", [&] { item->SetOrderQuantityMethod(trn, OQM_BasedOnMaxLevel); }, true},
      {"leadTime", [&] { item->SetLeadTime(trn, 7200); }, true},
      {"safetyStock", [&] { item->SetSafetyStock(trn, RKDouble(5.0)); }, true},
      {"lowLevelCode", [&] { item->SetLowLevelCode(trn, 4); }, true},
      {"useUpEffectivityDate", [&] { item->SetUseUpEffectivityDate(trn, RKDateTime(1700086400)); }, true},
      {"orderGroupingBucketTypeP", [&] { item->SetOrderGroupingBucketTypeP(trn, weeks); }, true},
      {"inventoryPlanPolicyP", [&] { item->SetInventoryPlanPolicyP(trn, policy); }, true},
      {"defaultSourcingProcessP", [&] { item->SetDefaultSourcingProcessP(trn, buy); }, true},
      {"description", [&] { item->SetDescription(trn, RKString(u"text")); }, false},
      {"salesPrice", [&] { item->SetSalesPrice(trn, RKDouble(9.0)); }, false},
      {"standardCost", [&] { item->SetStandardCost(trn, RKDouble(3.0)); }, false},
      {"UOM", [&] { item->SetUOM(trn, RKString(u"KG")); }, false},
      {"buildQty", [&] { item->SetBuildQty(trn, RKDouble(2.0)); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    item->SetREQToUpdate(trn, 0);
    CommitAndBegin();
    c.change();
    CommitAndBegin();
    EXPECT_EQ(item->GetREQToUpdate(trn) != 0, c.marks);
  }
}

// The item made for a new code and deleted with its last warehouse item is the rules' work, which a
// rollback takes back like the caller's own.
TEST_F(WarehouseItemRulesTest, ARollbackTakesBackTheItemsTheRulesMadeAndDeleted) {
  BOSKUItemI* sku = item_->GetSKUItemP(trn_);
  ASSERT_NE(sku, nullptr);
  EXPECT_EQ(sku->GetCode(trn_), RKString(u"ITEM-0001"));
  CommitAndBegin();

  ASSERT_TRUE(item_->Delete(trn_));
  trn_->FireTriggers();
  EXPECT_TRUE(sku->IsDeleted(trn_, false));
  ASSERT_TRUE(trn_->Rollback(true));
  trn_ = Begin();
  EXPECT_FALSE(sku->IsDeleted(trn_, false));
  EXPECT_EQ(item_->GetSKUItemP(trn_), sku);

  BOWarehouseSKUItemI* added = AddItem(AddWarehouse(u"W2", site_), u"NEW");
  BOSKUItemI* made = added->GetSKUItemP(trn_);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(trn_->Rollback(true));
  trn_ = Begin();
  EXPECT_TRUE(made->IsDeleted(trn_, false));
}

// Transactions are generated up to the planning horizon (parameter 4327) or the item's time fence
// after the date; an item that is never constrained gives no date.
TEST_F(WarehouseItemRulesTest, TheGenerationDateFollowsTheConstraintType) {
  const RKDateTime date(1700000000);
  auto* item = static_cast<BOWarehouseItem*>(static_cast<BOWarehouseItemI*>(item_));
  item_->SetConstraintTimeFence(trn_, 7200);
  const struct {
    const char* what;
    BOConstraintType type;
    const char16_t* horizon;  // the parameter's value; null: its default, a year
    RKDateTime expected;
  } cases[] = {
      {"planning horizon by default", CT_WithinPlanningHorizon, nullptr, date + 31536000},
      {"planning horizon set", CT_WithinPlanningHorizon, u"86400", date + 86400},
      {"time fence", CT_WithinTimeFence, u"86400", date + 7200},
      {"never", CT_Never, u"86400", RKDateTime::minimum},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.horizon)
      BOParameter::GetParameterFromNumber(trn_, 4327)->SetParameterValue(trn_, nullptr, RKString(c.horizon));
    item_->SetConstraintType(trn_, c.type);
    EXPECT_EQ(item->GetTrnGenerationDate(trn_, date), c.expected);
  }
}

// The item's own process rule is what gives a list its default. Kept from it (a newer trap that
// does not pass the insertion on), two processes without default fail the commit with 20031.
void KeepInsertion(DBIndex_Traps_insertOrRemove*) {}
TEST_F(WarehouseItemRulesTest, ProcessesWithoutDefaultFailWith20031) {
  CommitAndBegin();
  meta_->GetIndexMethod()->AddTrap(RKString(u"keep"), &KeepInsertion, meta_->GetPhaseMethod(PHASE_FIRE_TRIGGERS),
                                   qsBOWarehouseItem_MetaInfo_.sourcingProcessPV);
  for (const char16_t* code : {u"BUY", u"BUY-2"})
    ASSERT_TRUE(DBIndex::InsertRemove(trn_, item_, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV,
                                      AddPurchasing(code), true));
  item_->SetDescription(trn_, RKString(u"checked"));
  EXPECT_TRUE(trn_->Commit(0));
  EXPECT_EQ(Numbers(trn_), std::vector<std::int32_t>{20031});
}

// A deleted item takes with it the default-warehouse links of the items of its code to its
// warehouse: of plain items for a plain item, of its project's items for a project item. Items of
// another code, of another project or of the other kind keep theirs. The items are made in the
// parent transaction and deleted in a child, so that the items exist before the deletion without a
// default warehouse being committed.
TEST_F(WarehouseItemRulesTest, ADeletedItemTakesTheDefaultWarehouseLinksToItsWarehouse) {
  BOWarehouseI* w2 = AddWarehouse(u"W2", site_);
  BOWarehouseI* w3 = AddWarehouse(u"W3", site_);
  BOWarehouseI* w4 = AddWarehouse(u"W4", site_);
  BOProjectI* project = AddProject(u"P");
  BOProjectI* other = AddProject(u"P2");
  BOWarehouseSKUItemI* plainSource = AddItem(warehouse_, u"A");
  BOWarehouseSKUItemI* plainA = AddItemDefaultingTo(w2, u"A", warehouse_);
  BOWarehouseSKUItemI* plainB = AddItemDefaultingTo(w2, u"B", warehouse_);
  BOProjectWarehouseSKUItemI* projectSource = AddProjectItem(w4, u"C", project, nullptr);
  BOProjectWarehouseSKUItemI* projectC = AddProjectItem(w2, u"C", project, w4);
  BOProjectWarehouseSKUItemI* otherC = AddProjectItem(w3, u"C", other, w4);
  BOProjectWarehouseSKUItemI* projectA = AddProjectItem(w3, u"A", project, warehouse_);
  BOWarehouseSKUItemI* plainC = AddItemDefaultingTo(w3, u"C", w4);

  DBTransaction* child = BeginChild();
  ASSERT_TRUE(plainSource->Delete(child));
  ASSERT_TRUE(projectSource->Delete(child));
  ASSERT_FALSE(child->Commit(0)) << ::testing::PrintToString(Numbers(child));

  EXPECT_EQ(plainA->GetWarehouseDefaultP(trn_), nullptr);
  EXPECT_EQ(plainB->GetWarehouseDefaultP(trn_), warehouse_);
  EXPECT_EQ(projectA->GetWarehouseDefaultP(trn_), warehouse_);
  EXPECT_EQ(projectC->GetWarehouseDefaultP(trn_), nullptr);
  EXPECT_EQ(otherC->GetWarehouseDefaultP(trn_), w4);
  EXPECT_EQ(plainC->GetWarehouseDefaultP(trn_), w4);
  trn_->Rollback(true);
}

// Two items of one item may not default to two warehouses of one site that share their cluster:
// 20064 on each, with the cluster. The default warehouses hold no item of the code, so each is also
// 20047 whatever their clusters.
TEST_F(WarehouseItemRulesTest, DefaultWarehousesOfOneSiteAndClusterFailWith20064) {
  BOSiteI* far = AddSite(u"S2");
  const struct {
    const char* what;
    BOSiteI* secondSite;
    const char16_t* secondCluster;
    bool refused;
  } cases[] = {
      {"same site and cluster", site_, u"C", true},
      {"another cluster", site_, u"D", false},
      {"another site", far, u"C", false},
  };
  CommitAndBegin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BOWarehouseI* first = AddWarehouse(u"D1", site_, u"C");
    BOWarehouseI* second = AddWarehouse(u"D2", c.secondSite, c.secondCluster);
    AddItemDefaultingTo(AddWarehouse(u"W2", site_), u"A", first);
    AddItemDefaultingTo(AddWarehouse(u"W3", site_), u"A", second);
    EXPECT_TRUE(trn_->Commit(0));
    const std::vector<std::int32_t> expected =
        c.refused ? std::vector<std::int32_t>{20047, 20047, 20064, 20064} : std::vector<std::int32_t>{20047, 20047};
    EXPECT_EQ(Numbers(trn_), expected);
    for (const RKSmartPtr<RKErrorI>& error : trn_->GetErrors())
      if (error->GetNumber() == 20064) {
        EXPECT_EQ(error->GetParams().at(0), RKString(u"C"));
      }
    trn_ = Begin();
  }
}

}  // namespace
