// The generated code of a co-product: the nine-digit text of its object id, which a scenario cannot
// choose. Objects take the database's ids in creation order; a database that was not created
// holds no system parameters, so its ids start low, and sites are added until the next id is 42.
#include "../BRRulesFixture.h"

namespace {

using BRCoProductCodeTest = BRRulesTest;

TEST_F(BRCoProductCodeTest, AnEmptyCodeIsTheNineDigitIdAndAGivenCodeIsKept) {
  DBDatabase bare(meta_.get(), RKString(u"bare"));
  DBTransaction* trn = DBTransaction::Begin(&bare, nullptr, RKString(u"test"), nullptr, 0, nullptr);
  ASSERT_NE(trn, nullptr);
  ASSERT_LE(bare.GetNextID(), 42u);
  for (int n = 0; bare.GetNextID() < 42u; ++n) AddSite(RKString::Format("S%d", n).str().c_str(), trn);
  BOCoProduct* generated = BOCoProduct::AddCoProduct(trn, RKString());
  ASSERT_NE(generated, nullptr);
  ASSERT_EQ(generated->GetObjectID(), 42u);
  EXPECT_EQ(generated->GetCode(trn).AsUTF8(), "000000042");

  BOCoProduct* named = BOCoProduct::AddCoProduct(trn, RKString(u"CP-1"));
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->GetCode(trn).AsUTF8(), "CP-1");
  trn->Rollback(true);
}

}  // namespace
