// The class tables on their own: catalogue values and the stored record layout.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "classes/qsClassDef.h"
#include "qsLayoutCheck.h"

namespace {

// Checks the static catalogue and class tables without building a meta model. The catalogue tests
// walk the slots from QS_FIRST_CLASS_SLOT up to qsSlot_Count and compare numbers, names, parents,
// ids and statuses with fixed values. The layout tests hand either the list of fully described
// classes or single member offsets to qsExpectOffsets, and read qsComputeLayout directly for
// classes that store nothing. Since offsets follow from member order and width, inserting or
// moving a member in a table shifts the expected values of those after it.
const qsClassTables& TablesOf(int slot) { return *qsTablesOfSlot(slot); }

// The classes whose members, collections and indexes the tables give in full.
const int kMasterData[] = {
    qsSlot_BO, qsSlot_BOBucketPeriod, qsSlot_BOBucketType, qsSlot_BOCalendar, qsSlot_BOCapacity,
    qsSlot_BOCapacityCategory, qsSlot_BOCapacityProfile, qsSlot_BOCapacityUOM, qsSlot_BOCapacityUOMConversion,
    qsSlot_BOConstraint, qsSlot_BOCoordinateSet, qsSlot_BOGeoLocation, qsSlot_BOVXCTP, qsSlot_BOVXCTPSelected,
    qsSlot_BOInventoryPlanPolicy, qsSlot_BOInventoryPlanPolicyParameter, qsSlot_BOItem, qsSlot_BOMapBackground,
    qsSlot_BOOperationCost, qsSlot_BOPeriod, qsSlot_BOProject, qsSlot_BOREQSelectionService,
    qsSlot_BOREQSelectionWarehouseItem, qsSlot_BOResourceGroup, qsSlot_BORscExceptionPeriod, qsSlot_BOSetupClass,
    qsSlot_BOSetupClassOverride, qsSlot_BOSetupValue, qsSlot_BOSetupValueOverride, qsSlot_BOSiteGroup,
    qsSlot_BOStartValue, qsSlot_BOTransportMode, qsSlot_BOUnitException, qsSlot_BOValueTransition,
    qsSlot_BOValueTransitionOverride, qsSlot_BOWarehouseItemGroup, qsSlot_BOBusinessPartner, qsSlot_BOBuyerPlanner,
    qsSlot_BOCalendarBucketType, qsSlot_BOCoProduct, qsSlot_BODemandCoverageInventoryPlan,
    qsSlot_BOFixedDurationBucketType, qsSlot_BOItemFamily, qsSlot_BOMinQuantityInventoryPlan,
    qsSlot_BOPlanningWarehouseItemGroup, qsSlot_BOResource, qsSlot_BOSafetyStockInventoryPlan, qsSlot_BOSite,
    qsSlot_BOSKUItem, qsSlot_BOWarehouse, qsSlot_BOWarehouseItem, qsSlot_BOCapacityResource, qsSlot_BOCustomer,
    qsSlot_BOProductionResource, qsSlot_BOSupplier, qsSlot_BOWarehouseItemFamily, qsSlot_BOWarehouseSKUItem,
    qsSlot_BOProjectWarehouseSKUItem, qsSlot_BOStorageResource, qsSlot_BOTransportResource};

TEST(qsCatalogueTest, SlotsIdsNumbersAndParentsAreConsistent) {
  std::set<int> numbers;
  std::set<std::string> names;
  for (int slot = QS_FIRST_CLASS_SLOT; slot < qsSlot_Count; ++slot) {
    const qsCatalogueRow* row = qsCatalogueOfSlot(slot);
    ASSERT_NE(row, nullptr) << slot;
    // The row must carry the slot it was fetched by, so a row inserted out of order shows up here.
    EXPECT_EQ(row->slot, slot);
    // insert().second is false for a value already in the set, so the message names the second
    // class that uses the number.
    EXPECT_TRUE(numbers.insert(row->number).second) << row->name;
    EXPECT_TRUE(names.insert(row->name).second) << row->name;
    // Every parent precedes its children; BO, SIGInstance and SIGResult sit on DBLObj, BOUser on SYSUser.
    if (row->parentSlot > 0) {
      EXPECT_LT(row->parentSlot, slot) << row->name;
    }
  }
  EXPECT_EQ(names.size(), 141u);
  EXPECT_EQ(qsCatalogueOfSlot(qsSlot_BOUser)->parentSlot, -1);
  EXPECT_EQ(qsCatalogueOfSlot(qsSlot_SIGResult)->parentSlot, 0);
  // Ids are written out because callers use them as literals: 67656 is the template argument of
  // the warehouse item iterator in the interface tests, and 65556 is passed there to
  // QueryInterface. A changed id must be changed in both places.
  EXPECT_EQ(qsClassIdOfSlot(qsSlot_BO), 65556);
  EXPECT_EQ(qsClassIdOfSlot(qsSlot_SIGInstance), 65576);
  EXPECT_EQ(qsClassIdOfSlot(qsSlot_BOWarehouseItem), 67656);
  EXPECT_EQ(qsClassIdOfSlot(qsSlot_BOTransportResource), 68356);
  EXPECT_EQ(qsCatalogueOfSlot(qsSlot_BOSpecializedBOMItem)->number, 172);
  EXPECT_EQ(qsCatalogueOfSlot(qsSlot_BOREQSelectionWarehouseItem)->number, 551);
  EXPECT_EQ(qsCatalogueOfSlot(qsSlot_BOWarehouseItem)->parentSlot, qsSlot_BOConstraint);
}

TEST(qsCatalogueTest, StatusesAtDeclarationAreCountedAsRegistered) {
  std::map<int, int> counts;
  // operator[] starts a status not met before at 0, so no status needs listing beforehand and an
  // unexpected one makes the maps differ.
  for (int slot = QS_FIRST_CLASS_SLOT; slot < qsSlot_Count; ++slot) ++counts[qsCatalogueOfSlot(slot)->status];
  // The counts add up to the number of classes: 90 + 20 + 4 + 18 + 5 + 4 = 141. A new class
  // changes one of them and the total above.
  const std::map<int, int> expected = {{0, 90}, {1, 20}, {33, 4}, {32, 18}, {96, 5}, {104, 4}};
  EXPECT_EQ(counts, expected);
}

TEST(qsLayoutTest, RecordLengthsFollowFromTheMembers) { qsExpectOffsets(kMasterData, {}); }

TEST(qsLayoutTest, OffsetsAlignEachMemberOnItsWidth) {
  // In BOWarehouseItem, orderQuantityMethod takes bytes 80 to 83, the two bools take 84 and 85,
  // and safetyStock moves from 86 up to 88. Narrower members align on less: after nettable at 8,
  // receivingCalendarP starts at 12. An offset of -1 marks a member with no place in the record,
  // such as the computed endDate of an operation cost.
  const qsOffsetCase cases[] = {
      // Two bools share consecutive bytes; the next quantity starts at the next multiple of 8.
      {qsSlot_BOWarehouseItem, "bucketTypeP", 0},
      {qsSlot_BOWarehouseItem, "buildQty", 8},
      {qsSlot_BOWarehouseItem, "coProductP", -1},
      {qsSlot_BOWarehouseItem, "orderQuantityMethod", 80},
      {qsSlot_BOWarehouseItem, "projectTemplate", 84},
      {qsSlot_BOWarehouseItem, "REQToUpdate", 85},
      {qsSlot_BOWarehouseItem, "safetyStock", 88},
      {qsSlot_BOWarehouseItem, "warehouseP", 128},
      // A class's offsets start at 0 whatever its parent stores.
      {qsSlot_BOProductionResource, "defNbrUnits", 0},
      {qsSlot_BOProductionResource, "hourlyCost", 8},
      {qsSlot_BOProductionResource, "operatingEfficiency", 16},
      {qsSlot_BOProductionResource, "siteP", 24},
      {qsSlot_BOWarehouse, "nettable", 8},
      {qsSlot_BOWarehouse, "receivingCalendarP", 12},
      {qsSlot_BOVXCTPSelected, "quantity", 8},
      {qsSlot_BOVXCTPSelected, "warehouseItemP", 20},
      {qsSlot_BOOperationCost, "endDate", -1},
      {qsSlot_BOOperationCost, "siteP", 8},
      {qsSlot_BOBucketPeriod, "startDate", 4},
  };
  qsExpectOffsets({}, cases);
  // Nothing stored: length 1, not 0.
  EXPECT_EQ(qsComputeLayout(TablesOf(qsSlot_BOBuyerPlanner)).length, 1);
  EXPECT_EQ(qsComputeLayout(TablesOf(qsSlot_BOItemFamily)).length, 1);
}

}  // namespace
