#pragma once
// A loaded schema, a created database and an open transaction, for the rule framework's tests.
#include <gtest/gtest.h>

#include <memory>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "tarvandcore/RKDateTime.h"

class BRRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_->Load();
    ASSERT_TRUE(plugin_->GetLoadErrors().empty());
    db_ = std::make_unique<DBDatabase>(meta_.get(), RKString(u"rules"));
    db_->Create();
    trn_ = Begin();
  }
  void TearDown() override {
    db_.reset();
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
  }

  DBTransaction* Begin() {
    DBTransaction* trn = DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr);
    EXPECT_NE(trn, nullptr);
    return trn;
  }
  BOSiteI* AddSite(const char16_t* code, DBTransaction* trn = nullptr) {
    trn = trn ? trn : trn_;
    BOSiteI* site = BOSiteI::Add(trn);
    site->SetCode(trn, RKString(code));
    return site;
  }
  BOWarehouseI* AddWarehouse(BOSiteI* site, const char16_t* code, DBTransaction* trn = nullptr) {
    trn = trn ? trn : trn_;
    BOWarehouseI* warehouse = BOWarehouseI::Add(trn);
    warehouse->SetCode(trn, RKString(code));
    warehouse->SetSiteP(trn, site);
    return warehouse;
  }

  RKScopedTimeZone zone_{"UTC"};
  RKFixedClock clock_{RKDateTime(1700000000)};
  std::unique_ptr<MTMeta> meta_ = std::make_unique<MTMeta>();
  std::unique_ptr<qsMTPlugin> plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
  std::unique_ptr<DBDatabase> db_;
  DBTransaction* trn_ = nullptr;
};
