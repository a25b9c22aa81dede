// The first and last used periods of a bucket type are kept for the transaction once found; a
// change of use in a child transaction reaches the parent's, whether the child commits or rolls
// back, so the checks of later periods never rest on a used span that no longer holds.
#include "../BRRulesFixture.h"
#include "classes/qsInterfaces.h"

namespace {

using BRBucketUsedSpanTest = BRRulesTest;

constexpr std::int64_t kJan1 = 1704067200;  // 2024/01/01 00:00 UTC

TEST_F(BRBucketUsedSpanTest, AChildsChangeOfUseReachesTheParent) {
  DBTransaction* trn = Begin();
  auto* type = static_cast<BOCalendarBucketType*>(BOCalendarBucketTypeI::Add(trn));
  type->SetCode(trn, RKString(u"DAY"));
  BOBucketPeriod* p[4];
  for (int i = 0; i < 4; ++i) p[i] = BOBucketPeriod::AddBucketPeriod(trn, type, RKDateTime(kJan1 + i * 86400));
  BOWarehouseI* warehouse = BOWarehouseI::Add(trn);
  warehouse->SetCode(trn, RKString(u"W"));
  warehouse->SetSiteP(trn, AddSite(u"S", trn));
  BOStorageResourceI* shelf = BOStorageResourceI::Add(trn);
  shelf->SetCode(trn, RKString(u"SHELF"));
  shelf->SetToWarehouseP(trn, warehouse);
  BOCapacityProfileI* profile = BOCapacityProfileI::Add(trn);
  profile->SetCapacityResourceP(trn, shelf);
  const auto useIn = [&](DBTransaction* t, BOBucketPeriod* period) {
    BOCapacityI* capacity = BOCapacityI::Add(t);
    capacity->SetCapacityProfileP(t, profile);
    capacity->SetBucketPeriodP(t, period);
  };
  useIn(trn, p[0]);
  ASSERT_EQ(type->LastUsedPeriod(trn), p[0]);

  DBTransaction* child = DBTransaction::Begin(db_.get(), nullptr, RKString(u"child"), trn, 0, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(type->LastUsedPeriod(child), p[0]);
  useIn(child, p[2]);
  EXPECT_EQ(type->LastUsedPeriod(child), p[2]);
  ASSERT_FALSE(child->Commit(0));
  EXPECT_EQ(type->LastUsedPeriod(trn), p[2]);
  EXPECT_EQ(p[0]->GotoLastInUse(trn), p[2]);

  child = DBTransaction::Begin(db_.get(), nullptr, RKString(u"child"), trn, 0, nullptr);
  ASSERT_NE(child, nullptr);
  useIn(child, p[1]);
  EXPECT_EQ(type->FirstUsedPeriod(child), p[0]);
  child->Rollback(true);
  EXPECT_EQ(type->LastUsedPeriod(trn), p[2]);
  EXPECT_FALSE(p[1]->IsUsed(trn));
  trn->Rollback(true);
}

}  // namespace
