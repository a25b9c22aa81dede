// Business objects created, read and changed through their interface classes only.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "classes/DBIteratorE.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "qsSchemaFixture.h"
#include "tarvandcore/RKDateTime.h"

namespace {

using WarehouseItems = DBIteratorE<BOWarehouseItemI, 67656>;

// A computed member has a setter exactly when it registers a setter callback.
template <class T>
concept SetsSite = requires(T* t, DBTransactionI* trn) { t->SetSiteP(trn, nullptr); };
// The requires expression asks whether the call would compile and is never run, so the arguments
// merely supply types.
template <class T>
concept SetsOnHand = requires(T* t, DBTransactionI* trn) { t->SetOnHandQty(trn, RKDouble()); };
template <class T>
concept SetsEndDate = requires(T* t, DBTransactionI* trn) { t->SetEndDate(trn, RKDateTime()); };
// These fail at compile time. They mirror the registration test, where onHandQty of a warehouse
// item has a setter.
static_assert(SetsOnHand<BOWarehouseItemI> && !SetsOnHand<BOItemI>);
// A warehouse item computes its site and cannot be given one; a warehouse can.
static_assert(!SetsSite<BOWarehouseItemI> && SetsSite<BOWarehouseI>);
static_assert(!SetsEndDate<BOOperationCostI> && !SetsEndDate<BOBucketPeriodI> && SetsEndDate<BOPeriodI>);

using qsInterfacesTest = qsSchemaFixture;

// Writes and reads go through one transaction that is never committed, so each getter must see the
// uncommitted value. One member stands for each kind of value.
TEST_F(qsInterfacesTest, EveryMemberKindIsWrittenAndReadBack) {
  BOSiteI* site = AddSite(u"S1");
  BOWarehouseI* warehouse = AddWarehouse(site, u"W1");
  BOSKUItemI* sku = BOSKUItemI::Add(trn_);
  sku->SetCode(trn_, RKString(u"SKU"));
  BOWarehouseSKUItemI* item = AddItem(warehouse, u"I1", 3600);
  item->SetSKUItemP(trn_, sku);
  item->SetDescription(trn_, RKString(u"an item"));       // string
  item->SetLowLevelCode(trn_, 7u);                         // unsigned
  item->SetSafetyStock(trn_, RKDouble(12.5));              // quantity
  item->SetSalesPrice(trn_, RKDouble(3.25));               // price (plain double)
  item->SetConstraintType(trn_, CT_WithinTimeFence);       // enumeration
  item->SetProjectTemplate(trn_, 1);                       // core bool
  item->SetUseUpEffectivityDate(trn_, RKDateTime(1700003600));  // date
  EXPECT_EQ(item->GetCode(trn_), RKString(u"I1"));
  EXPECT_EQ(item->GetDescription(trn_), RKString(u"an item"));
  EXPECT_EQ(item->GetLeadTime(trn_), 3600);
  EXPECT_EQ(item->GetLowLevelCode(trn_), 7u);
  EXPECT_DOUBLE_EQ(item->GetSafetyStock(trn_).GetValue(), 12.5);
  EXPECT_DOUBLE_EQ(item->GetSalesPrice(trn_).GetValue(), 3.25);
  EXPECT_EQ(item->GetConstraintType(trn_), CT_WithinTimeFence);
  EXPECT_EQ(item->GetProjectTemplate(trn_), 1);
  EXPECT_EQ(item->GetUseUpEffectivityDate(trn_), RKDateTime(1700003600));
  EXPECT_EQ(item->GetWarehouseP(trn_), warehouse);  // link
  EXPECT_EQ(item->GetSKUItemP(trn_), sku);
  // Nothing set ItemP directly: the getter derives it from the SKU item linked above. The cast
  // brings both sides to the same interface type before the addresses are compared.
  EXPECT_EQ(item->GetItemP(trn_), static_cast<BOItemI*>(sku));  // computed object pointer: the SKU item
  EXPECT_EQ(item->GetDefaultSupplierP(trn_), nullptr);

  BOSetupClassI* setupClass = BOSetupClassI::Add(trn_);
  BOSetupValueI* value = BOSetupValueI::Add(trn_);
  value->SetSetupClassP(trn_, setupClass);
  // Above 2147483647, so passing through a signed 32-bit value would show; it still fits in 32
  // unsigned bits.
  value->SetGradationLevel(trn_, 4000000000u);  // unsigned long
  EXPECT_EQ(value->GetGradationLevel(trn_), 4000000000u);

  BOCoordinateSetI* coordinates = BOCoordinateSetI::Add(trn_);
  // Negative, to show that the sign survives storage.
  coordinates->SetX(trn_, -40);  // int
  EXPECT_EQ(coordinates->GetX(trn_), -40);

  BOMapBackgroundI* map = BOMapBackgroundI::Add(trn_);
  const unsigned char bytes[] = {1, 2, 3};
  map->SetMap(trn_, RKBlob(bytes, sizeof bytes));  // blob
  EXPECT_EQ(map->GetMap(trn_), RKBlob(bytes, sizeof bytes));

  BOCalendarBucketTypeI* buckets = BOCalendarBucketTypeI::Add(trn_);
  buckets->SetTimeZone(trn_, RKTimeZone(12));  // time zone
  EXPECT_EQ(buckets->GetTimeZone(trn_).GetNumber(), 12);

  BOCustomerI* customer = BOCustomerI::Add(trn_);
  customer->SetPriority(trn_, 9u);  // priority
  EXPECT_EQ(customer->GetPriority(trn_), 9u);

  BOVXCTPSelectedI* selected = BOVXCTPSelectedI::Add(trn_);
  selected->SetWarehouseItemP(trn_, item);  // stored object pointer
  EXPECT_EQ(selected->GetWarehouseItemP(trn_), item);

  // Dispatch to the object's own class.
  EXPECT_TRUE(item->GetIsSKU());
  // Called through the base interface, the getter must still reach the SKU item's own
  // implementation. A plain SKU item belongs to no family and is derived from nothing, hence null.
  EXPECT_EQ(static_cast<BOWarehouseItemI*>(item)->GetFamilyP(trn_), nullptr);
  EXPECT_EQ(static_cast<BOWarehouseItemI*>(item)->GetDerivedFromP(trn_), nullptr);
}

TEST_F(qsInterfacesTest, NewObjectsCarryTheDeclaredDefaults) {
  // No setter runs between Add and the getters in this test, so each value read is the one the
  // class tables declare.
  BOWarehouseSKUItemI* item = BOWarehouseSKUItemI::Add(trn_);
  EXPECT_EQ(item->GetOrderQuantityMethod(trn_), OQM_BasedOnDemand);
  EXPECT_EQ(item->GetREQToUpdate(trn_), 1);
  EXPECT_EQ(item->GetConstraintType(trn_), CT_WithinPlanningHorizon);
  EXPECT_EQ(item->GetProjectTemplate(trn_), 0);
  EXPECT_EQ(BOCustomerI::Add(trn_)->GetType(trn_), CT_SellTo_ShipTo);
  EXPECT_EQ(BOSupplierI::Add(trn_)->GetType(trn_), ST_BuyFrom_ShipFrom);
  EXPECT_EQ(BOSupplierI::Add(trn_)->GetPriority(trn_), 5u);
  BOProductionResourceI* resource = BOProductionResourceI::Add(trn_);
  EXPECT_EQ(resource->GetDefNbrUnits(trn_), 1u);
  EXPECT_DOUBLE_EQ(resource->GetOperatingEfficiency(trn_).GetValue(), 1.0);
  EXPECT_DOUBLE_EQ(resource->GetHourlyCost(trn_).GetValue(), 0.0);
  // This getter is called on the implementation class, which is why the interface pointer is cast
  // down.
  EXPECT_DOUBLE_EQ(static_cast<BOProductionResource*>(resource)->GetCalculatedOperatingEfficiency(trn_).GetValue(), 1.0);
  EXPECT_EQ(BOCalendarBucketTypeI::Add(trn_)->GetPeriodType(trn_), PT_Weekly);
  // The largest signed 32-bit value: adding anything positive to it in 32 bits overflows.
  EXPECT_EQ(BOFixedDurationBucketTypeI::Add(trn_)->GetDuration(trn_), 2147483647);
  EXPECT_DOUBLE_EQ(BOSafetyStockInventoryPlanI::Add(trn_)->GetSafetyStockMultiplier(trn_).GetValue(), 1.0);
  EXPECT_DOUBLE_EQ(BOMinQuantityInventoryPlanI::Add(trn_)->GetMinQty(trn_).GetValue(), 0.0);
}

TEST_F(qsInterfacesTest, AbstractClassesCannotBeAdded) {
  // Adding an abstract class returns null and leaves an error on the transaction instead of
  // throwing, so callers must test the pointer.
  EXPECT_EQ(BOResourceI::Add(trn_), nullptr);
  EXPECT_EQ(BOWarehouseItemI::Add(trn_), nullptr);
  EXPECT_EQ(BOGeoLocationI::Add(trn_), nullptr);
  EXPECT_TRUE(trn_->HasErrors());
  // The transaction already holds errors here, yet a concrete class can still be added.
  EXPECT_NE(BOStorageResourceI::Add(trn_), nullptr);
}

TEST_F(qsInterfacesTest, CodesThatDifferOnlyInCaseAreDuplicates) {
  BOBucketTypeI::Add(trn_)->SetCode(trn_, RKString(u"WEEK"));
  BOBucketTypeI::Add(trn_)->SetCode(trn_, RKString(u"week"));
  // Neither SetCode call reports the clash; it appears when the commit checks the codes. Commit
  // returns true on failure.
  EXPECT_TRUE(trn_->Commit(0));  // failed
  // The whole error list is searched, since the duplicate need not be the first or the sole entry.
  bool duplicate = false;
  for (const RKSmartPtr<RKErrorI>& error : trn_->GetErrors())
    if (error->GetNumber() == LS_ERR_DUPLICATE) duplicate = true;
  EXPECT_TRUE(duplicate);
}

TEST_F(qsInterfacesTest, DistinctCodesCommit) {
  BOBucketTypeI::Add(trn_)->SetCode(trn_, RKString(u"WEEK"));
  BOBucketTypeI::Add(trn_)->SetCode(trn_, RKString(u"MONTH"));
  // The counterpart of the test above: with distinct codes the same steps commit, so the failure
  // there comes from the codes alone.
  EXPECT_FALSE(trn_->Commit(0));
}

TEST_F(qsInterfacesTest, QueryInterfaceByClassId) {
  BOWarehouseSKUItemI* item = AddItem(AddWarehouse(AddSite(u"S"), u"W"), u"I");
  DBLObjI* object = item;
  RKSmartPtr<RKObjectI> asWarehouseItem = object->QueryInterface(qsClassIdOfSlot(qsSlot_BOWarehouseItem));
  ASSERT_NE(asWarehouseItem.GetPtr(), nullptr);
  // Pointers to different bases of one object may hold different addresses. Both sides are
  // therefore brought to DBLObj before they are compared.
  EXPECT_EQ(static_cast<DBLObj*>(static_cast<DBLObjI*>(asWarehouseItem.GetPtr())), static_cast<DBLObj*>(item));
  EXPECT_NE(object->QueryInterface(65556).GetPtr(), nullptr);  // BO
  EXPECT_EQ(object->QueryInterface(qsClassIdOfSlot(qsSlot_BOSite)).GetPtr(), nullptr);
  // An object answers for its own class and its ancestors, not for a subclass: a plain SKU item is
  // no project SKU item.
  EXPECT_EQ(object->QueryInterface(qsClassIdOfSlot(qsSlot_BOProjectWarehouseSKUItem)).GetPtr(), nullptr);
}

TEST_F(qsInterfacesTest, IteratorFiltersAndSorts) {
  BOSiteI* site = AddSite(u"S");
  BOWarehouseI* w1 = AddWarehouse(site, u"W1");
  BOWarehouseI* w2 = AddWarehouse(site, u"W2");
  BOWarehouseSKUItemI* a = AddItem(w1, u"A", 10);
  AddItem(w2, u"B", 50);
  BOWarehouseSKUItemI* c = AddItem(w1, u"C", 30);
  BOWarehouseSKUItemI* d = AddItem(w1, u"D", 20);

  // The value 1 is a marker that is never dereferenced. A null here could not show whether setting
  // up the iterator had already written to the variable.
  BOWarehouseItemI* item = reinterpret_cast<BOWarehouseItemI*>(1);  // kept until the first move
  WarehouseItems it(item);
  // The sort is added before Construct and the filter after it; neither step moves the iterator,
  // as the check on the marker shows.
  it.AddSortCriteria(qsBOWarehouseItem_MetaInfoP->leadTime, DBIteratorI::REVERSE);
  it.Construct(trn_, BOWarehouseItemI::GetMTClassP(trn_).GetPtr());
  it.AddFilter(DBCondition(qsBOWarehouseItem_MetaInfoP->warehouseP, trn_) == static_cast<const DBLObjI*>(w1));
  EXPECT_EQ(item, reinterpret_cast<BOWarehouseItemI*>(1));
  std::vector<BOWarehouseItemI*> seen;
  while (it.FetchNext()) seen.push_back(item);
  // Lead times 30, 20 and 10 in descending order give c, d, a. B, with 50, would lead the list if
  // the warehouse filter did not hold.
  EXPECT_EQ(seen, (std::vector<BOWarehouseItemI*>{c, d, a}));
  // The fetch that runs past the end sets the typed pointer to null, so it must not be used after
  // the loop.
  EXPECT_EQ(item, nullptr);
  // GotoFirst stops before the first object; the FetchNext after it delivers c.
  it.GotoFirst();
  ASSERT_TRUE(it.FetchNext());
  EXPECT_EQ(item, c);

  // An owner's index, walked backwards.
  WarehouseItems owned(item);
  owned.Construct(trn_, w1, qsBOWarehouse_MetaInfoP->warehouseItemPV);
  // GotoLast likewise stops behind the last object, so the first PreviousFetch returns D rather
  // than skipping it.
  owned.GotoLast();
  seen.clear();
  while (owned.PreviousFetch()) seen.push_back(item);
  // The index orders by code, not lead time: A, C, D read backwards. B is missing because it
  // belongs to the other warehouse.
  EXPECT_EQ(seen, (std::vector<BOWarehouseItemI*>{d, c, a}));
}

// warehouseItemPV orders by (warehouseP, code): the keyed search of one warehouse's items takes the
// code alone.
TEST_F(qsInterfacesTest, WarehouseFindsItsItemByExactCode) {
  BOSiteI* site = AddSite(u"S");
  BOWarehouseI* w1 = AddWarehouse(site, u"W1");
  BOWarehouseI* w2 = AddWarehouse(site, u"W2");
  BOWarehouseSKUItemI* apple = AddItem(w1, u"APPLE");
  AddItem(w1, u"CHERRY");
  AddItem(w2, u"DATE");
  RKString code(u"APPLE");
  EXPECT_EQ(w1->FindWarehouseItemP(trn_, code), apple);
  RKString between(u"BANANA");  // the keyed search stops on CHERRY
  EXPECT_EQ(w1->FindWarehouseItemP(trn_, between), nullptr);
  // DATE exists, but in W2: the search must not run on from the end of W1's items into those of
  // the next warehouse.
  RKString elsewhere(u"DATE");
  EXPECT_EQ(w1->FindWarehouseItemP(trn_, elsewhere), nullptr);
  RKString lower(u"apple");  // equal under the code comparison, not exactly
  EXPECT_EQ(w1->FindWarehouseItemP(trn_, lower), nullptr);
  // With no items the search has nothing to stop on and must return null as well.
  BOWarehouseI* empty = AddWarehouse(site, u"W3");
  EXPECT_EQ(empty->FindWarehouseItemP(trn_, code), nullptr);
}

TEST_F(qsInterfacesTest, TypedPointerFollowsOnlyTheMoves) {
  using BucketTypes = DBIteratorE<BOBucketTypeI, 65716>;
  BOBucketTypeI* day = BOBucketTypeI::Add(trn_);
  day->SetCode(trn_, RKString(u"DAY"));
  BOBucketTypeI* week = BOBucketTypeI::Add(trn_);
  week->SetCode(trn_, RKString(u"WEEK"));

  // All bucket types through the global index, by code.
  BOBucketTypeI* current = nullptr;
  BucketTypes it(current);
  it.Construct(trn_, nullptr, qsBOBucketType_MetaInfoP->primaryPV);
  // Asks for one object and passes no array for it; the fetch still moves the typed pointer to the
  // first code, DAY.
  it.Fetch(1, nullptr, DBIteratorI::FORWARD);
  EXPECT_EQ(current, day);
  int position = -1;
  RKString key(u"WEEK");
  // Find reports the place through its first argument. The DBValue is given the address of key, so
  // key has to live until the call returns.
  it.Find(position, DBIteratorI::FORWARD, DBValue(DBValue::STRINGI, 0, &key));
  EXPECT_EQ(current, day);  // Find does not move the typed pointer
  // Goto places the iterator just before the found object, so a FetchNext is needed to deliver
  // WEEK itself.
  it.Goto(position, DBIteratorI::FORWARD, DBIteratorI::ABSOL);
  ASSERT_TRUE(it.FetchNext());
  EXPECT_EQ(current, week);
  DBLObjI* untyped = nullptr;
  // Reads the current object without moving. WEEK is the last code, so the FetchNext that follows
  // finds nothing and clears current.
  it.FetchCurrent(untyped);
  EXPECT_EQ(untyped, static_cast<DBLObjI*>(week));
  EXPECT_FALSE(it.FetchNext());
  EXPECT_EQ(current, nullptr);

  // A search by condition refreshes through PostProcessObj.
  it.GotoFirst();
  BOBucketTypeI* found = nullptr;
  DBCondition isWeek(qsBOBucketType_MetaInfoP->code, trn_);
  // Not a comparison with a lost result: the overloaded operator records the test in isWeek, which
  // the search below applies.
  isWeek == RKString(u"WEEK");
  // FindNextObj returns the object, and PostProcessObj then writes it to the typed pointer passed
  // in and returns it too.
  EXPECT_EQ(it.PostProcessObj(&found, it.FindNextObj(trn_, isWeek)), week);
  EXPECT_EQ(found, week);

  // Re-pointing the core's slot cuts the typed pointer off.
  DBLObjI* elsewhere = nullptr;
  // From here on the core writes the fetched object to elsewhere, and the iterator can no longer
  // derive current from it.
  it.SetCurrentPlaceHolder(elsewhere);
  it.GotoFirst();
  // Set to a real object so that the null expected after the fetch is known to have been written
  // by it.
  current = week;
  ASSERT_TRUE(it.FetchNext());
  EXPECT_EQ(elsewhere, static_cast<DBLObjI*>(day));
  EXPECT_EQ(current, nullptr);
}

TEST_F(qsInterfacesTest, IteratorsOnTheHeapCountTheirReferences) {
  BOBucketTypeI* current = nullptr;
  auto* it = new DBIteratorE<BOBucketTypeI, 65716>(trn_, current);
  // The first AddRef returns 1, so a new iterator starts with no references and its creator must
  // take one.
  EXPECT_EQ(it->AddRef(), 1u);
  EXPECT_EQ(it->AddRef(), 2u);
  EXPECT_EQ(it->Release(), 1u);
  EXPECT_FALSE(it->FetchNext());  // no bucket type: the set is empty
  // The last Release destroys the iterator, so the pointer must be neither used nor deleted after
  // this line.
  EXPECT_EQ(it->Release(), 0u);   // and the iterator is gone
}

}  // namespace
