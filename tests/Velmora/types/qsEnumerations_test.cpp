// The enumeration ranges as attached to their types (the lists themselves are compared with the
// schema dump in the server's tests).
#include <gtest/gtest.h>

#include "frame/qsMetaInfo.h"
#include "types/qsEnums.h"
#include "types/qsTypes.h"

namespace {

// Checks which names and ranges the enumeration types carry once the meta data is filled. The
// fixture resets the meta info before and after each test, registers the types first and then the
// enumerations that attach to them. The tests reach the types through the global qs_MetaInfoP, so
// they depend on that setup having run.
class qsEnumerationsTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    qsResetMetaInfo(nullptr);
    qs_FillMetaTypes(&meta_);
    qs_FillMetaEnumerations(&meta_);
  }
  void TearDown() override { qsResetMetaInfo(nullptr); }

  // Null means either no extra at all or an extra of another kind. Tests that expect no range
  // therefore look at GetTypeExtra() directly, which is stricter.
  static MTTypeExtra_EnumRange* Range(MTTypeI* type) { return dynamic_cast<MTTypeExtra_EnumRange*>(type->GetTypeExtra()); }

  MTMeta meta_;
};

TEST_F(qsEnumerationsTest, ClassNumbersTypeTheObjectClassMember)
{
  MTTypeI* classType = qs_MetaInfoP->BOClassTypeP;
  EXPECT_EQ(dbDBLObj_MetaInfoP->cls->GetTypeI(), classType);
  MTTypeExtra_EnumRange* range = Range(classType);
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->GetLow(), 1);
  EXPECT_EQ(range->GetHigh(), 183);
  EXPECT_EQ(range->FindName(CT_BOSpecializedBOMItem), nullptr);  // 172: inside the range, no name
  ASSERT_NE(range->FindName(171), nullptr);
  EXPECT_EQ(*range->FindName(171), RKString(u"CT_BOBucketType"));
  EXPECT_EQ(*range->FindName(173), RKString(u"CT_BOCalendarBucketType"));
  // The bounds 1 to 183 span 183 numbers; the gap at 172 leaves 182 named values.
  EXPECT_EQ(range->GetValues().size(), 182u);
  // 0 and 184 lie directly beside the bounds, so an off-by-one at either end shows up here.
  for (int outside : {0, 184, 438, 441, 500, 551}) EXPECT_EQ(range->FindName(outside), nullptr) << outside;
}

TEST_F(qsEnumerationsTest, TimeZonesAreNamedOnBOTimeZoneOnly)
{
  ASSERT_NE(Range(qs_MetaInfoP->BOTimeZoneP), nullptr);
  EXPECT_EQ(Range(qs_MetaInfoP->BOTimeZoneP)->GetValues().size(), 62u);
  EXPECT_EQ(qs_MetaInfoP->BOTimeZoneTypeP->GetTypeExtra(), nullptr);
  // The integer types that are no enumerations get no range either.
  EXPECT_EQ(qs_MetaInfoP->BODistributionLinkOriginP->GetTypeExtra(), nullptr);
  EXPECT_EQ(qs_MetaInfoP->BODistributionLinkTypeP->GetTypeExtra(), nullptr);
}

TEST_F(qsEnumerationsTest, ConstantsOutsideTheRangesHaveNoName)
{
  EXPECT_EQ(Range(qs_MetaInfoP->BOEventStatusP)->FindName(ES_Locking), nullptr);
  EXPECT_EQ(Range(qs_MetaInfoP->BODateTypeP)->FindName(DT_All), nullptr);
  EXPECT_EQ(Range(qs_MetaInfoP->BOAllocationOriginP)->FindName(0), nullptr);
}

}  // namespace
