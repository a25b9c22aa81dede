// The used span of a grid read by one transaction while another changes which periods are used:
// a sibling's new used period, once committed, and a child's that the parent saw and that then went
// back. The
// checks of the periods around it follow what holds when they run.
#include "../BRRulesFixture.h"
#include "classes/qsInterfaces.h"
#include "rules/BRError.h"

namespace {

constexpr std::int64_t kJan1 = 1704067200;  // 2024/01/01 00:00 UTC
constexpr long kErrInsideUsedSpan = 21004;

class BRBucketUsedSpanAcrossTest : public BRRulesTest {
 protected:
  // Daily periods p_[0..5] from 1 January, committed, p_[1] used.
  void SetUp() override {
    BRRulesTest::SetUp();
    DBTransaction* trn = Begin();
    type_ = static_cast<BOCalendarBucketType*>(BOCalendarBucketTypeI::Add(trn));
    type_->SetCode(trn, RKString(u"DAY"));
    for (int i = 0; i < 6; ++i) p_[i] = BOBucketPeriod::AddBucketPeriod(trn, type_, RKDateTime(kJan1 + i * 86400));
    BOWarehouseI* warehouse = BOWarehouseI::Add(trn);
    warehouse->SetCode(trn, RKString(u"W"));
    warehouse->SetSiteP(trn, AddSite(u"S", trn));
    BOStorageResourceI* shelf = BOStorageResourceI::Add(trn);
    shelf->SetCode(trn, RKString(u"SHELF"));
    shelf->SetToWarehouseP(trn, warehouse);
    shelf->SetBucketTypeP(trn, type_);
    BOCapacityCategoryI* category = BOCapacityCategoryI::Add(trn);
    category->SetCode(trn, RKString(u"CAT"));
    BOCapacityUOMI* unit = BOCapacityUOMI::Add(trn);
    unit->SetCode(trn, RKString(u"UNIT"));
    profile_ = BOCapacityProfileI::Add(trn);
    profile_->SetCapacityResourceP(trn, shelf);
    profile_->SetCapacityCategoryP(trn, category);
    profile_->SetCapacityUOMP(trn, unit);
    Use(trn, p_[1]);
    ASSERT_FALSE(trn->Commit(0));
  }

  void Use(DBTransaction* trn, BOBucketPeriod* period) {
    BOCapacityI* capacity = BOCapacityI::Add(trn);
    capacity->SetCapacityProfileP(trn, profile_);
    capacity->SetBucketPeriodP(trn, period);
  }

  BOCalendarBucketType* type_ = nullptr;
  BOBucketPeriod* p_[6] = {};
  BOCapacityProfileI* profile_ = nullptr;
};

// Another transaction uses p_[3]: while it is open the reader's span is as committed (p_[4] may
// go); once it commits, p_[4] closes the used span and stays.
TEST_F(BRBucketUsedSpanAcrossTest, ASiblingsUsedPeriodIsSeenOnceCommitted) {
  DBTransaction* reader = Begin();
  ASSERT_EQ(type_->LastUsedPeriod(reader), p_[1]);
  DBTransaction* writer = Begin();
  Use(writer, p_[3]);
  EXPECT_FALSE(p_[3]->IsUsed(reader));
  EXPECT_EQ(type_->LastUsedPeriod(reader), p_[1]);
  ASSERT_FALSE(writer->Commit(0));
  ASSERT_TRUE(p_[3]->IsUsed(reader));
  EXPECT_EQ(type_->LastUsedPeriod(reader), p_[3]);
  EXPECT_FALSE(p_[4]->Delete(reader));
  EXPECT_TRUE(reader->HasErrors(p_[4]));
  reader->Rollback(true);
}

// The parent read the span while its child used p_[3]; the child rolled back: p_[3] and p_[4] are
// outside the span again and p_[4] may go.
TEST_F(BRBucketUsedSpanAcrossTest, AChildsUseRolledBackLeavesTheParentsSpan) {
  DBTransaction* trn = Begin();
  DBTransaction* child = DBTransaction::Begin(db_.get(), nullptr, RKString(u"child"), trn, 0, nullptr);
  ASSERT_NE(child, nullptr);
  Use(child, p_[3]);
  ASSERT_EQ(type_->LastUsedPeriod(trn), p_[3]);
  child->Rollback(true);
  ASSERT_FALSE(p_[3]->IsUsed(trn));
  EXPECT_EQ(type_->LastUsedPeriod(trn), p_[1]);
  EXPECT_TRUE(p_[4]->Delete(trn));
  EXPECT_FALSE(trn->HasErrors(p_[4]));
  trn->Rollback(true);
}

}  // namespace
