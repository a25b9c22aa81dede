// The rules' typed walk over an extent and over an owner's index.
#include "rules/BRIterator.h"

#include <vector>

#include "BRRulesFixture.h"

namespace {

class BRIteratorTest : public BRRulesTest {
 protected:
  // Drains the iterator in one direction from where it stands and checks that the end leaves no
  // current object. A caller that walks again or backwards has to position it first.
  template <class T>
  std::vector<std::string> Codes(BRIterator<T>& it, bool backwards = false) {
    std::vector<std::string> codes;
    while (backwards ? it.PreviousFetch() : it.FetchNext()) codes.push_back(it->GetCode(trn_).AsUTF8());
    EXPECT_EQ(it.GetPtr(), nullptr);
    return codes;
  }
};

// Both directions, the size and a search with a null key are tried on an owner without a single
// entry.
TEST_F(BRIteratorTest, AnEmptyIndexDeliversNothing) {
  BOSiteI* site = AddSite(u"S1");
  BRIterator<BOWarehouse> it(trn_, site, qsBOSite_MetaInfo_.warehousePV);
  EXPECT_FALSE(it.FetchNext());
  EXPECT_EQ(it.GetPtr(), nullptr);
  EXPECT_FALSE(it.PreviousFetch());
  EXPECT_EQ(it.GetSize(), 0);
  EXPECT_EQ(it.Find(nullptr), nullptr);
}

TEST_F(BRIteratorTest, WalksAnExtentForwardTwiceAndBackward) {
  // Added out of order, so S1, S2, S3 below can only come from the index and not from the order of
  // adding.
  for (const char16_t* code : {u"S3", u"S1", u"S2"}) AddSite(code);
  BRIterator<BOSite> it(trn_, nullptr, qsBOSite_MetaInfo_.primaryPV);
  EXPECT_EQ(it.GetSize(), 3);
  EXPECT_EQ(Codes(it), (std::vector<std::string>{"S1", "S2", "S3"}));
  EXPECT_FALSE(it.FetchNext());  // stays ended
  it.GotoFirst();
  EXPECT_EQ(Codes(it), (std::vector<std::string>{"S1", "S2", "S3"}));
  // Moves behind the last object, so that the first PreviousFetch delivers S3 and not S2.
  it.GotoLast();
  EXPECT_EQ(Codes(it, true), (std::vector<std::string>{"S3", "S2", "S1"}));
  BRIterator<BOSite> byClass(trn_, qs_MetaInfo_.BOSiteP);  // the class extent, in id order
  EXPECT_EQ(Codes(byClass), (std::vector<std::string>{"S3", "S1", "S2"}));
}

TEST_F(BRIteratorTest, FindsAnOwnersObjectByKey) {
  BOSiteI* site = AddSite(u"S1");
  BOSiteI* other = AddSite(u"S2");
  // W2 is added before W1 so that the walk shows the order of the keys, and W3 goes to the other
  // owner so that Find can be seen to keep to its own.
  AddWarehouse(site, u"W2");
  BOWarehouseI* w1 = AddWarehouse(site, u"W1");
  AddWarehouse(other, u"W3");
  BRIterator<BOWarehouse> it(trn_, site, qsBOSite_MetaInfo_.warehousePV);
  EXPECT_EQ(Codes(it), (std::vector<std::string>{"W1", "W2"}));
  const RKString w1Code(u"W1"), w3Code(u"W3"), none(u"W9");
  EXPECT_EQ(it.Find(&w1Code), w1);
  EXPECT_EQ(it.Find(&w3Code), nullptr);  // another owner's
  EXPECT_EQ(it.Find(&none), nullptr);
  ASSERT_NE(it.GetVP(), nullptr);
  EXPECT_EQ(it.GetVP()->size(), 2u);
}

// Deleting what the backward walk delivers removes everything and leaves the rest of the walk alone.
TEST_F(BRIteratorTest, DeletingWhileWalkingBackwardsRemovesAll) {
  BOSiteI* site = AddSite(u"S1");
  for (const char16_t* code : {u"W1", u"W2", u"W3", u"W4"}) AddWarehouse(site, code);
  BRIterator<BOWarehouse> it(trn_, site, qsBOSite_MetaInfo_.warehousePV);
  it.GotoLast();
  std::vector<std::string> deleted;
  // Each object is deleted only after it was fetched. W4 goes first, so the ones still to come, W3
  // down to W1, keep their places in front of it.
  while (it.PreviousFetch()) {
    deleted.push_back(it->GetCode(trn_).AsUTF8());
    EXPECT_TRUE(it->Delete(trn_));
  }
  EXPECT_EQ(deleted, (std::vector<std::string>{"W4", "W3", "W2", "W1"}));
  // Counted in the same transaction, so the four deletions show without a commit.
  EXPECT_EQ(trn_->GetIndexCount(site, qsBOSite_MetaInfo_.warehousePV), 0);
}

}  // namespace
