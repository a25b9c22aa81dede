// The domain types as registered: their checks with error numbers, the comparison of codes, and
// the ancestors that link them.
#include "types/qsTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "frame/qsMetaInfo.h"
#include "tarvandcore/RKDouble.h"
#include "types/qsTypeChecks.h"

namespace {

// Registers the domain types afresh for each test and checks what registration produced. SetUp
// fills a new MTMeta, after which tests reach a type through the global qs_MetaInfo_, naming it by
// a pointer to member so that tables can list slots as data. Check runs a type's IsValid on one
// value and returns the error number, 0 meaning accepted. The numeric checks depend on the global
// RKDouble::thePrecision, which one test changes and TearDown restores.
class qsTypesTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The registration is global and outlives a test, so it is reset before meta_ is filled and
    // again in TearDown, while meta_ still exists.
    qsResetMetaInfo(nullptr);
    qs_FillMetaTypes(&meta_);
  }
  void TearDown() override
  {
    RKDouble::thePrecision = savedPrecision_;
    qsResetMetaInfo(nullptr);
  }

  static MTTypeI* Type(MTTypeI* qs_MetaInfo::* slot) { return qs_MetaInfo_.*slot; }

  // IsValid receives a bare address, so T must be exactly what the slot's type stores. That is why
  // callers spell out std::int32_t{-1} or build an RKString instead of relying on a conversion.
  template <class T>
  static int Check(MTTypeI* qs_MetaInfo::* slot, T value)
  {
    return Type(slot)->IsValid(&value);
  }

  // Initialised when the fixture is constructed, before the test body can change the precision.
  const double savedPrecision_ = RKDouble::thePrecision;
  MTMeta meta_;
};

TEST_F(qsTypesTest, ChecksRefuseWithTheirErrorNumbers)
{
  // Two precisions show that the tolerance is read when the check runs: -0.25 passes as -p / 2 at
  // 0.5, yet lies far beyond a tolerance of 1e-6.
  for (double p : {1e-6, 0.5}) {
    RKDouble::thePrecision = p;
    // The limit itself is refused: at p = 0.5 a quantity of -0.5 fails and -0.25 passes. There is
    // no upper bound in these rows, as 250 percent and 1.7e308 pass.
    const struct {
      MTTypeI* qs_MetaInfo::* type;
      double value;
      int error;
    } doubles[] = {
        {&qs_MetaInfo::BOQuantityP, -p, QS_ERR_INVALID_QUANTITY},
        {&qs_MetaInfo::BOQuantityP, -p / 2, 0},
        {&qs_MetaInfo::BOQuantityP, 0.0, 0},
        {&qs_MetaInfo::BOQuantityP, 1.7e308, 0},
        {&qs_MetaInfo::BOPercentP, 250.0, 0},
        {&qs_MetaInfo::BOPercentP, -1.0, QS_ERR_INVALID_PERCENT},
        {&qs_MetaInfo::BOPriceP, -1.0, QS_ERR_INVALID_PRICE},
        {&qs_MetaInfo::BOPriceP, -p / 2, 0},
        {&qs_MetaInfo::BOWeightP, -1.0, QS_ERR_INVALID_WEIGHT},
        {&qs_MetaInfo::BOWeightP, -p, QS_ERR_INVALID_WEIGHT},
        {&qs_MetaInfo::BOMoneyP, -1.0, 0},   // money and plain doubles have no check
        {&qs_MetaInfo::BODoubleP, -1.0, 0},
    };
    for (const auto& c : doubles)
      EXPECT_EQ(Check(c.type, c.value), c.error)
          << Type(c.type)->GetTypeName().AsUTF8() << ' ' << c.value << " precision " << p;

    // Priorities run from 1 to 9. The largest unsigned value would be -1 if read as signed, and
    // must fail as 10 does. BOUIntP accepts 0, so the range belongs to the priority type and not
    // to its ancestor.
    const struct {
      MTTypeI* qs_MetaInfo::* type;
      std::uint32_t value;
      int error;
    } unsigneds[] = {
        {&qs_MetaInfo::BOPriorityP, 0, QS_ERR_INVALID_PRIORITY},
        {&qs_MetaInfo::BOPriorityP, 1, 0},
        {&qs_MetaInfo::BOPriorityP, 9, 0},
        {&qs_MetaInfo::BOPriorityP, 10, QS_ERR_INVALID_PRIORITY},
        {&qs_MetaInfo::BOPriorityP, std::numeric_limits<std::uint32_t>::max(), QS_ERR_INVALID_PRIORITY},
        {&qs_MetaInfo::BOUIntP, 0, 0},
    };
    for (const auto& c : unsigneds) EXPECT_EQ(Check(c.type, c.value), c.error) << c.value << " precision " << p;
  }

  EXPECT_EQ(Check(&qs_MetaInfo::BODurationP, std::int32_t{-1}), QS_ERR_INVALID_DURATION);
  EXPECT_EQ(Check(&qs_MetaInfo::BODurationP, std::numeric_limits<std::int32_t>::min()), QS_ERR_INVALID_DURATION);
  EXPECT_EQ(Check(&qs_MetaInfo::BODurationP, std::int32_t{0}), 0);
  EXPECT_EQ(Check(&qs_MetaInfo::BOSDurationP, std::int32_t{-1}), 0);  // signed durations may be negative

  // Each wildcard is tried first, in the middle and last, so a check that looked at one position
  // only would fail here. The empty code is valid.
  const struct {
    const char16_t* code;
    int error;
  } codes[] = {
      {u"", 0},           {u"A-1/2 B", 0},
      {u"*AB", QS_ERR_INVALID_CODE}, {u"A*B", QS_ERR_INVALID_CODE}, {u"AB*", QS_ERR_INVALID_CODE},
      {u"?AB", QS_ERR_INVALID_CODE}, {u"A?B", QS_ERR_INVALID_CODE}, {u"AB?", QS_ERR_INVALID_CODE},
  };
  for (const auto& c : codes) EXPECT_EQ(Check(&qs_MetaInfo::BOCodeP, RKString(c.code)), c.error);
  // Other text types take any character.
  EXPECT_EQ(Check(&qs_MetaInfo::BODescriptionP, RKString(u"A*?")), 0);
}

TEST_F(qsTypesTest, CodesCompareIgnoringCaseAndAccents)
{
  const struct {
    const char16_t* a;
    const char16_t* b;
    MTTypeI::CMP_VAL order;
  } cases[] = {
      {u"ABC", u"abc", MTTypeI::CMP_EQ},    {u"\u00e9", u"e", MTTypeI::CMP_EQ},
      {u"\u00c9T\u00c9", u"ete", MTTypeI::CMP_EQ}, {u"A", u"B", MTTypeI::CMP_LT},
      {u"b", u"A", MTTypeI::CMP_GT},        {u"AB", u"ABC", MTTypeI::CMP_LT},
      {u"", u"A", MTTypeI::CMP_LT},         {u"", u"", MTTypeI::CMP_EQ},
  };
  MTTypeI* code = Type(&qs_MetaInfo::BOCodeP);
  MTTypeI* description = Type(&qs_MetaInfo::BODescriptionP);
  for (const auto& c : cases) {
    RKString a(c.a), b(c.b);
    EXPECT_EQ(code->Compare(&a, &b), c.order) << a.AsUTF8() << " / " << b.AsUTF8();
  }
  // Other text types keep the exact comparison.
  RKString upper(u"ABC"), lower(u"abc");
  // Only inequality is asserted; which of the two sorts first is left open.
  EXPECT_NE(description->Compare(&upper, &lower), MTTypeI::CMP_EQ);
}

TEST_F(qsTypesTest, DomainAncestorsAreTheRegisteredObjects)
{
  // These compare pointers, so an ancestor must be the very object registered, not merely a type
  // of the same name.
  EXPECT_EQ(Type(&qs_MetaInfo::BOCodeP)->GetAncestor(), Type(&qs_MetaInfo::BOStringP));
  EXPECT_EQ(Type(&qs_MetaInfo::BOParamUnionP)->GetAncestor(), Type(&qs_MetaInfo::BOStringP));
  EXPECT_EQ(Type(&qs_MetaInfo::BOPriorityP)->GetAncestor(), Type(&qs_MetaInfo::BOUIntP));
  // From here the expected ancestors come from db_MetaInfoP: the chain leaves the domain types for
  // the database layer's own.
  EXPECT_EQ(Type(&qs_MetaInfo::BOIntP)->GetAncestor(), db_MetaInfoP->longP);
  EXPECT_EQ(Type(&qs_MetaInfo::BOQuantityP)->GetAncestor(), db_MetaInfoP->DBDoubleP);
  // Shared numbers: the type registered first answers.
  EXPECT_EQ(meta_.FindTypeFromNo(350), Type(&qs_MetaInfo::BOTimeZoneP));
}

TEST_F(qsTypesTest, TypesDeclaredForOthersAreNotRegistered)
{
  // EXPECT_EQ lets the loop continue after a failure, so one run reports every name that is
  // wrongly registered.
  for (const char16_t* name :
       {u"BOApplicabilityType", u"BOBOMItemType", u"BOBoundType", u"BOBucketType", u"BOCalculationMethod",
        u"BOChannelPeriodBucket", u"BOCustomerOrderLineStatus", u"BOForecastStatus", u"BOGroupingReviewPeriod",
        u"BOOffsetDateType", u"BOOperationType", u"BOOrderType", u"BOPolicyType", u"BOResourceType",
        u"BORoutingType", u"BORuleActionType", u"BOServiceEventType", u"BOSiteConstraint", u"BOSiteType",
        u"BOTraverseDirection"})
    EXPECT_EQ(meta_.FindType(RKString(name)), nullptr) << RKString(name).AsUTF8();
}

}  // namespace
