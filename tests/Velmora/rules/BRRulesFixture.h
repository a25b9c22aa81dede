#pragma once
// The schema fixture of the class tests (loaded schema, new database, open transaction), with the
// few extra helpers the rule framework's tests use.
#include <vector>

#include "../classes/qsSchemaFixture.h"

class BRRulesTest : public qsSchemaFixture {
 protected:
  void SetUp() override {
    qsSchemaFixture::SetUp();
    ASSERT_TRUE(plugin_->GetLoadErrors().empty());
  }

  DBTransaction* Begin() {
    DBTransaction* trn = DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr);
    EXPECT_NE(trn, nullptr);
    return trn;
  }
  // The numbers of the transaction's errors, in the order raised.
  static std::vector<long> ErrorNumbers(const DBTransaction* trn) {
    std::vector<long> numbers;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) numbers.push_back(error->GetNumber());
    return numbers;
  }
  using qsSchemaFixture::AddSite;
  using qsSchemaFixture::AddWarehouse;
  BOSiteI* AddSite(const char16_t* code, DBTransaction* trn) {
    BOSiteI* site = BOSiteI::Add(trn);
    site->SetCode(trn, RKString(code));
    return site;
  }
};
