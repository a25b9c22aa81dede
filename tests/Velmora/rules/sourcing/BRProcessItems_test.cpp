// The warehouse items attached to a sourcing process: the items it holds at the end of the pass are
// checked (a component of the process, an item of another site), what was attached and taken off
// again in the transaction is not, and attaching many items in one transaction costs in proportion
// to them.
#include <time.h>

#include <functional>
#include <vector>

#include "../BRRulesFixture.h"

namespace {

// The processor time this thread has used, in seconds.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class BRProcessItemsTest : public BRRulesTest {
 protected:
  // MAKE works at site S with one supplying step consuming FRAME; BIKE and FRAME are stocked at S,
  // WHEEL at site T. Committed.
  void SetUp() override {
    BRRulesTest::SetUp();
    BOSiteI* site = AddSite(u"S");
    BOWarehouseI* stock = AddWarehouse(site, u"W");
    stock_ = static_cast<BOWarehouse*>(stock);
    bike_ = static_cast<BOWarehouseItem*>(AddItem(stock, u"BIKE"));
    frame_ = static_cast<BOWarehouseItem*>(AddItem(stock, u"FRAME"));
    wheel_ = static_cast<BOWarehouseItem*>(AddItem(AddWarehouse(AddSite(u"T"), u"R"), u"WHEEL"));
    make_ = BOManufacturingProcess::AddManufacturingProcess(trn_, RKString(u"MAKE"), static_cast<BOSite*>(site),
                                                            nullptr, false);
    BOProcessStep* step = BOProcessStep::AddProcessStep(trn_, RKString(u"10"), PST_Production, make_, true);
    BOStandardBOMItem::AddStandardBOMItem(trn_, step, frame_, RKDouble(1.0), BQQ_SOStep, RKDouble(0.0), true,
                                          RKDateTime::minimum, RKDateTime::minimum, nullptr);
    ASSERT_FALSE(trn_->Commit(0));
    trn_ = Begin();
  }

  BOWarehouse* stock_ = nullptr;
  BOWarehouseItem* bike_ = nullptr;
  BOWarehouseItem* frame_ = nullptr;
  BOWarehouseItem* wheel_ = nullptr;
  BOManufacturingProcess* make_ = nullptr;
};

TEST_F(BRProcessItemsTest, TheAttachedItemIsChecked) {
  struct Case {
    const char* name;
    std::function<void()> attach;
    std::vector<long> errors;
  };
  const std::vector<Case> cases = {
      {"its own component", [&] { make_->AddWarehouseItem(trn_, frame_, false); }, {20711}},
      {"an item of another site", [&] { make_->AddWarehouseItem(trn_, wheel_, false); }, {20705}},
      {"a plain item", [&] { make_->AddWarehouseItem(trn_, bike_, false); }, {}},
      {"its component, taken off again",
       [&] {
         make_->AddWarehouseItem(trn_, frame_, false);
         DBIndex::InsertRemove(trn_, make_, qsBOSourcingProcess_MetaInfo_.warehouseItemPV, frame_, false);
       },
       {}},
      {"a plain item beside its component",
       [&] {
         make_->AddWarehouseItem(trn_, frame_, false);
         make_->AddWarehouseItem(trn_, bike_, false);
       },
       {20711}},
  };
  for (const Case& c : cases) {
    c.attach();
    trn_->FireTriggers();
    EXPECT_EQ(ErrorNumbers(trn_), c.errors) << c.name;
    ASSERT_TRUE(trn_->Rollback(true));
    trn_ = Begin();
  }
}

// The process is checked once for all its attaches: 20,000 items attached in one transaction take a
// time in proportion (well under a second of this thread's processor time, a few seconds under the
// sanitizers), where checking every item it holds at each attach takes minutes. Processor time, not
// the clock: a loaded machine does not stretch it.
TEST_F(BRProcessItemsTest, ManyItemsAttachedInOneTransaction) {
  constexpr int kItems = 20000;
  std::vector<BOWarehouseItem*> items;
  for (int k = 0; k < kItems; ++k) {
    BOWarehouseSKUItemI* item = BOWarehouseSKUItemI::Add(trn_);
    item->SetCode(trn_, RKString::Format("I-%06d", k));
    item->SetWarehouseP(trn_, stock_);
    items.push_back(static_cast<BOWarehouseItem*>(item));
  }
  ASSERT_FALSE(trn_->Commit(0));
  trn_ = Begin();
  const double start = ThreadSeconds();
  for (BOWarehouseItem* item : items) make_->AddWarehouseItem(trn_, item, false);
  trn_->FireTriggers();
  const double seconds = ThreadSeconds() - start;
  EXPECT_TRUE(ErrorNumbers(trn_).empty());
  EXPECT_EQ(trn_->GetIndexCount(make_, qsBOSourcingProcess_MetaInfo_.warehouseItemPV), kItems);
  EXPECT_LT(seconds, 10.0);
  ASSERT_TRUE(trn_->Rollback(true));
  trn_ = Begin();
}

}  // namespace
