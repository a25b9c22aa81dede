// Recommendations: what each kind answers, its computed changes, its status and its key.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "qsSchemaFixture.h"
#include "tarvandcore/RKDateTime.h"

namespace {

// Checks the recommendation records from four sides: their stored layout, the action and status a
// new one answers, the changes computed from its values, and their order under a warehouse item.
// The slot list drives the layout check, while compile-time asserts show that computed members
// have no setter. The other tests run on a fixture that builds one warehouse item per test. They
// add records through a kind's static Add with the fixture's transaction, set stored values and
// read computed ones back. One test changes a global RKDouble flag, which the fixture restores.
const int kRcmSlots[] = {qsSlot_BORecommendation, qsSlot_BOBaseSONewRcm,      qsSlot_BOSkipDemandRcm,
                         qsSlot_BOSkipSupplyRcm,  qsSlot_BOSOChangeRcm,       qsSlot_BOUseTargetInventoryRcm,
                         qsSlot_BOCancelRcm,      qsSlot_BODateChangeRcm,     qsSlot_BOQuantityChangeRcm,
                         qsSlot_BOSONewRcm,       qsSlot_BOSubstitutionSupplyRcm, qsSlot_BODecreaseRcm,
                         qsSlot_BOExpediteRcm,    qsSlot_BOIncreaseRcm,       qsSlot_BOPostponeRcm};

TEST(qsRecommendationTablesTest, RecordLengthsFollowFromTheMembers) {
  // The length computed from the member tables must equal the one written in the catalogue. A kind
  // missing from kRcmSlots is not compared here.
  for (int slot : kRcmSlots)
    EXPECT_EQ(qsComputeLayout(*qsTablesOfSlot(slot)).length, qsCatalogueOfSlot(slot)->recordLength)
        << qsCatalogueOfSlot(slot)->name;
  // rcmDate, then the gap before the double rcmQty.
  EXPECT_EQ(qsComputeLayout(*qsTablesOfSlot(qsSlot_BORecommendation)).offsets,
            (std::vector<int>{-1, 0, 8, 16, 20}));
}

// Computed members have getters only.
template <class T>
concept SetsAction = requires(T* t, DBTransactionI* trn) { t->SetAction(trn, CRA_Cancel); };
// The call depends on T, so a missing setter makes the concept false instead of stopping the
// build.
template <class T>
concept SetsModifyQty = requires(T* t, DBTransactionI* trn) { t->SetModifyQty(trn, RKDouble()); };
template <class T>
concept SetsModifyDuration = requires(T* t, DBTransactionI* trn) { t->SetModifyDuration(trn, 0); };
// Adding one of these setters breaks the build of this test, before anything runs.
static_assert(!SetsAction<BORecommendationI> && !SetsModifyQty<BOSOChangeRcmI> &&
              !SetsModifyDuration<BOSOChangeRcmI>);

// One warehouse item on the shared fixture.
class qsRecommendationsTest : public qsSchemaFixture {
 protected:
  void SetUp() override {
    qsSchemaFixture::SetUp();
    item_ = AddItem(AddWarehouse(AddSite(u"S"), u"W"), u"I");
  }
  // Runs after a failed assertion too, so a changed flag cannot leak into later tests of the same
  // process.
  void TearDown() override {
    qsSchemaFixture::TearDown();
    RKDouble::zeroValueOnAssign = savedZeroOnAssign_;
  }

  BOWarehouseItemI* item_ = nullptr;
  // Initialised when the fixture object is constructed, before SetUp and the test body, so it
  // holds the value from before the test changed it.
  const bool savedZeroOnAssign_ = RKDouble::zeroValueOnAssign;
};

TEST_F(qsRecommendationsTest, EveryKindAnswersItsAction) {
  const struct {
    std::function<BORecommendationI*(DBTransactionI*)> add;
    BOChangeRcmAction action;
  } cases[] = {
      {[](DBTransactionI* t) { return BOPostponeRcmI::Add(t); }, CRA_Postpone},
      {[](DBTransactionI* t) { return BOExpediteRcmI::Add(t); }, CRA_Expedite},
      {[](DBTransactionI* t) { return BODecreaseRcmI::Add(t); }, CRA_Decrease},
      {[](DBTransactionI* t) { return BOCancelRcmI::Add(t); }, CRA_Cancel},
      {[](DBTransactionI* t) { return BOIncreaseRcmI::Add(t); }, CRA_Increase},
      {[](DBTransactionI* t) { return BOSONewRcmI::Add(t); }, CRA_SONew},
      {[](DBTransactionI* t) { return BOSubstitutionSupplyRcmI::Add(t); }, CRA_SubstitutionSupply},
      {[](DBTransactionI* t) { return BOSkipDemandRcmI::Add(t); }, CRA_SkipDemand},
      {[](DBTransactionI* t) { return BOUseTargetInventoryRcmI::Add(t); }, CRA_UseTargetInventoryRcm},
      {[](DBTransactionI* t) { return BOSkipSupplyRcmI::Add(t); }, CRA_SkipSupply},
  };
  for (const auto& c : cases) {
    BORecommendationI* rcm = c.add(trn_);
    // A fatal check, because the lines below dereference the pointer.
    ASSERT_NE(rcm, nullptr) << c.action;
    EXPECT_EQ(rcm->GetAction(trn_), c.action);
    // The stored-member getter and the calculation behind it must agree.
    EXPECT_EQ(static_cast<BORecommendation*>(rcm)->GetCalculatedAction(), c.action);
    EXPECT_EQ(rcm->GetStatus(trn_), RS_New) << c.action;
  }
  // The abstract kinds answer the root's action.
  BOExpediteRcmI* expedite = BOExpediteRcmI::Add(trn_);
  // The qualified name switches off virtual dispatch, so the base version runs on an object whose
  // own answer is CRA_Expedite.
  EXPECT_EQ(expedite->BODateChangeRcm::GetCalculatedAction(), CRA_SONew);
  EXPECT_EQ(expedite->BOSOChangeRcm::GetCalculatedAction(), CRA_SONew);
  EXPECT_EQ(expedite->BORecommendation::GetCalculatedAction(), CRA_SONew);
  // The abstract kinds cannot be added.
  EXPECT_EQ(BOSOChangeRcmI::Add(trn_), nullptr);
  EXPECT_EQ(BOBaseSONewRcmI::Add(trn_), nullptr);
}

TEST_F(qsRecommendationsTest, ChangesAreMeasuredFromTheOrdersStateAtCreation) {
  const RKDateTime initial(1700000000);
  const struct {
    const char* kind;
    std::function<BOSOChangeRcmI*(DBTransactionI*)> add;
    std::int64_t rcmDateOffset;  // seconds after the initial date
    double rcmQty;
    double initialQty;
    double modifyQty;
    // Seconds from the initial date to the recommended one, negative when the order moves earlier.
    std::int32_t modifyDuration;
  } cases[] = {
      // A cancel changes neither: its initial values are its own.
      {"cancel", [](DBTransactionI* t) { return BOCancelRcmI::Add(t); }, -3600, 50, 100, 0, 0},
      {"expedite a day", [](DBTransactionI* t) { return BOExpediteRcmI::Add(t); }, -86400, 50, 100, 0, -86400},
      {"postpone an hour", [](DBTransactionI* t) { return BOPostponeRcmI::Add(t); }, 3600, 50, 100, 0, 3600},
      {"postpone nothing", [](DBTransactionI* t) { return BOPostponeRcmI::Add(t); }, 0, 50, 100, 0, 0},
      {"increase", [](DBTransactionI* t) { return BOIncreaseRcmI::Add(t); }, 3600, 120, 100, 20, 0},
      {"decrease", [](DBTransactionI* t) { return BODecreaseRcmI::Add(t); }, -3600, 80, 100, -20, 0},
      {"decrease below the precision", [](DBTransactionI* t) { return BODecreaseRcmI::Add(t); }, 0, 100, 100.0000004,
       0, 0},
  };
  // Matters for the last row: 100 - 100.0000004 is about -0.0000004 and has to read as 0, a
  // residue that EXPECT_DOUBLE_EQ would not forgive.
  RKDouble::zeroValueOnAssign = true;
  for (const auto& c : cases) {
    BOSOChangeRcmI* rcm = c.add(trn_);
    rcm->SetWarehouseItemP(trn_, item_);
    rcm->SetRcmDate(trn_, initial + c.rcmDateOffset);
    rcm->SetRcmQty(trn_, RKDouble(c.rcmQty));
    // The cast gives null for kinds that are not date changes, so they keep their own initial
    // date. That is why the increase row expects duration 0 although its date lies 3600 seconds
    // later.
    if (auto* date = dynamic_cast<BODateChangeRcm*>(static_cast<BOSOChangeRcm*>(rcm))) date->SetInitialDate(trn_, initial);
    // Likewise only quantity changes take the initial quantity: increase gives 120 - 100 = 20,
    // while expedite ignores its 50 against 100 and gives 0.
    if (auto* qty = dynamic_cast<BOQuantityChangeRcm*>(static_cast<BOSOChangeRcm*>(rcm)))
      qty->SetInitialQty(trn_, RKDouble(c.initialQty));
    EXPECT_DOUBLE_EQ(rcm->GetModifyQty(trn_).GetValue(), c.modifyQty) << c.kind;
    EXPECT_EQ(rcm->GetModifyDuration(trn_), c.modifyDuration) << c.kind;
  }
}

// Dates further apart than a 32-bit duration reaches read as the longest duration of that sign.
TEST_F(qsRecommendationsTest, DateChangeBeyondTheDurationRangeIsClamped) {
  BOPostponeRcmI* later = BOPostponeRcmI::Add(trn_);
  later->SetInitialDate(trn_, RKDateTime(1));
  later->SetRcmDate(trn_, RKDateTime(4000000000));
  // The gap is 3999999999 seconds, above the limit of 2147483647. Plain truncation to 32 bits
  // would give -294967297, turning a postponement into a move to an earlier date.
  EXPECT_EQ(later->GetModifyDuration(trn_), std::numeric_limits<std::int32_t>::max());
  BOExpediteRcmI* earlier = BOExpediteRcmI::Add(trn_);
  earlier->SetInitialDate(trn_, RKDateTime(4000000000));
  earlier->SetRcmDate(trn_, RKDateTime(1));
  EXPECT_EQ(earlier->GetModifyDuration(trn_), std::numeric_limits<std::int32_t>::min());
}

TEST_F(qsRecommendationsTest, AppliedMeansAcceptedByHandOrAutomatically) {
  const struct {
    BORecommendationStatus status;
    bool applied;
  } cases[] = {{RS_New, false}, {RS_AutomaticallyAccepted, true}, {RS_Accepted, true}, {RS_Rejected, false}};
  // A new record per row, so no status carries over from the row before. Rejected is a decision
  // too, but does not count as applied.
  for (const auto& c : cases) {
    BOSkipDemandRcmI* rcm = BOSkipDemandRcmI::Add(trn_);
    rcm->SetStatus(trn_, c.status);
    EXPECT_EQ(static_cast<BORecommendation*>(static_cast<BORecommendationI*>(rcm))->IsApplied(trn_), c.applied)
        << c.status;
  }
}

// The object id closes the key: recommendations of one item may share a date, ordered by date, then
// by id.
TEST_F(qsRecommendationsTest, OneItemHoldsRecommendationsOfTheSameDate) {
  const RKDateTime day(1700000000);
  // Created before first on purpose: creation order and the order of linking below differ, so the
  // expected result can only come from the ids.
  BOSkipSupplyRcmI* second = BOSkipSupplyRcmI::Add(trn_);
  BOCancelRcmI* first = BOCancelRcmI::Add(trn_);
  BOSONewRcmI* third = BOSONewRcmI::Add(trn_);
  BOUseTargetInventoryRcmI* earliest = BOUseTargetInventoryRcmI::Add(trn_);
  // The list type is spelled out because the four pointers have different types and share only the
  // base.
  for (BORecommendationI* rcm : std::initializer_list<BORecommendationI*>{first, second, third, earliest}) {
    rcm->SetWarehouseItemP(trn_, item_);
    rcm->SetRcmDate(trn_, day);
  }
  // Moves a record that is already linked, so the index has to reorder it. It was created last,
  // yet the date 60 seconds earlier puts it in front.
  earliest->SetRcmDate(trn_, day - 60);
  DBVector held;
  DBIndex::GetEntries(trn_, item_, qsBOWarehouseItem_MetaInfoP->recommendationPV, held);
  // The three records sharing a date follow in creation order: second, first, third.
  EXPECT_EQ(held, (DBVector{earliest, second, first, third}));
}

}  // namespace
