// The forecast look-through of project items: a copy consumes on its source's forecasts, and a copy
// whose source is itself a copy (refused at validation with 20058, but seen by the rules of the
// transaction before then) answers from its own forecasts only, however the copies point at each
// other.
#include "BRRulesFixture.h"
#include "classes/qsInterfaces.h"

namespace {

class ProjectItemForecastsTest : public BRRulesTest {
 protected:
  void SetUp() override {
    BRRulesTest::SetUp();
    BOSiteI* site = AddSite(u"S1");
    warehouse_ = AddWarehouse(site, u"W1");
    project_ = BOProjectI::Add(trn_);
    project_->SetCode(trn_, RKString(u"P"));
    project_->SetSiteP(trn_, site);
    project_->SetConfigurationDate(trn_, RKDateTime(1700000000));
  }
  BOProjectWarehouseSKUItemI* AddCopy(const char16_t* code) {
    BOProjectWarehouseSKUItemI* copy = BOProjectWarehouseSKUItemI::Add(trn_);
    copy->SetCode(trn_, RKString(code));
    copy->SetWarehouseP(trn_, warehouse_);
    copy->SetProjectP(trn_, project_);
    return copy;
  }

  BOWarehouseI* warehouse_ = nullptr;
  BOProjectI* project_ = nullptr;
};

TEST_F(ProjectItemForecastsTest, CopiesDerivedFromCopiesDoNotLookThroughInACircle) {
  BOProjectWarehouseSKUItemI* self = AddCopy(u"A");
  self->SetDerivedFromWarehouseItemP(trn_, self);
  EXPECT_FALSE(self->HasForecastsToConsume(trn_));

  BOProjectWarehouseSKUItemI* first = AddCopy(u"B");
  BOProjectWarehouseSKUItemI* second = AddCopy(u"C");
  first->SetDerivedFromWarehouseItemP(trn_, second);
  second->SetDerivedFromWarehouseItemP(trn_, first);
  EXPECT_FALSE(first->HasForecastsToConsume(trn_));
  EXPECT_FALSE(second->HasForecastsToConsume(trn_));
  trn_->Rollback(true);
}

}  // namespace
