// The classes as the four registration passes leave them in the meta model.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"

namespace {

// Fills a new meta model through the plugin before each test and compares the result with the
// catalogue rows and class tables it was built from. The tests reach a class by its slot, and a
// member, collection or index through the global MetaInfo record of its class, so FillMeta() must
// have run before either is read. Those records outlive a single test while the model and plugin
// do not, which is why TearDown drops both objects and then resets the records. The last test
// works from the tables instead, counting which indexes must still be waiting and tracing each
// waiting name back to its definition.
class qsClassRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { plugin_->FillMeta(); }
  void TearDown() override {
    // The plugin was built on the raw pointer held by meta_, so it goes while the model still
    // exists.
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
  }

  // The cast is unchecked and a null passes through it. The catalogue test asserts each slot
  // non-null; the other tests dereference the result directly.
  static MTClass* Class(int slot) { return static_cast<MTClass*>(qsClassInSlot(slot)); }
  static std::vector<std::string> Names(const std::vector<MTMember*>& members) {
    std::vector<std::string> names;
    for (const MTMember* m : members) names.push_back(m->GetName().AsUTF8());
    return names;
  }
  // GetAllParts() includes the keys taken over from parent collections, so the expected lists
  // below start with the parent's keys.
  static std::vector<std::string> Keys(const MTCollection* c) {
    std::vector<std::string> keys;
    for (const MTCollectionMember* part : c->GetAllParts()) keys.push_back(part->GetMemberP()->GetName().AsUTF8());
    return keys;
  }

  // Declared before plugin_ because members are constructed in declaration order and the plugin's
  // constructor needs meta_.get().
  std::unique_ptr<MTMeta> meta_ = std::make_unique<MTMeta>();
  std::unique_ptr<qsMTPlugin> plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
};

TEST_F(qsClassRegistrationTest, EveryClassIsRegisteredWithItsCatalogueValues) {
  for (int slot = QS_FIRST_CLASS_SLOT; slot < qsSlot_Count; ++slot) {
    const qsCatalogueRow& row = *qsCatalogueOfSlot(slot);
    MTClass* cls = Class(slot);
    ASSERT_NE(cls, nullptr) << row.name;
    EXPECT_EQ(cls->GetName().AsUTF8(), row.name);
    EXPECT_EQ(cls->GetNo(), row.number) << row.name;
    EXPECT_EQ(cls->GetID(), qsClassIdOfSlot(slot)) << row.name;
    EXPECT_EQ(cls->GetOwnRecordLength(), row.recordLength) << row.name;
    // A positive parentSlot is another catalogue class, 0 is the core's DBLObj class and a
    // negative value is the core's SYSUser class. Row 0 is thus never looked up as a parent.
    MTClass* parent = row.parentSlot > 0 ? Class(row.parentSlot)
                      : row.parentSlot == 0 ? meta_->GetDBLObjClass()
                                            : meta_->GetSYSUserClass();
    EXPECT_EQ(cls->GetParentP(), parent) << row.name;
  }
  // 0x68 is 64 + 32 + 8. Masking before comparing demands all three bits and tolerates others.
  EXPECT_EQ(Class(qsSlot_BOVXCTP)->GetFlags() & 0x68, 0x68);
  EXPECT_TRUE(Class(qsSlot_BOWarehouseItem)->IsVirtual());
}

TEST_F(qsClassRegistrationTest, PhaseCTwiceRegistersOnceAndUnknownPhasesDoNothing) {
  // SetUp has already registered every class, so the 'c' call is a repeat. A second BOItem, or
  // anything added for the unknown letter 'x', would raise this count.
  const std::size_t classes = meta_->GetClasses().size();
  MTClassBOItem::Init(meta_.get(), 'c');
  MTClassBOItem::Init(meta_.get(), 'x');
  EXPECT_EQ(meta_->GetClasses().size(), classes);
}

TEST_F(qsClassRegistrationTest, MembersHaveTheirKindsTypesStatusesAndDefaults) {
  MTClass* wi = Class(qsSlot_BOWarehouseItem);
  const std::vector<std::string> names = Names(wi->GetOwnMembers());
  // Asserted, not expected: names[7], front() and back() below would read outside a shorter list.
  ASSERT_EQ(names.size(), 46u);
  EXPECT_EQ(names.front(), "bucketTypeP");
  EXPECT_EQ(names[7], "ERPItemType");
  EXPECT_EQ(names.back(), "warehouseP");

  auto* warehouseP = static_cast<MTMember*>(qsBOWarehouseItem_MetaInfoP->warehouseP);
  // Compared whole, unlike the masked check on BOVXCTP: 90 is 64 + 16 + 8 + 2, and one bit more or
  // less fails.
  EXPECT_EQ(warehouseP->GetFlags(), 90);
  EXPECT_NE(dynamic_cast<MTMemberLink*>(warehouseP), nullptr);
  // The dynamic_cast tests the kind of member that was really created. A getter without a setter
  // makes siteP read-only, matching the interface, which has no SetSiteP for warehouse items.
  auto* siteP = dynamic_cast<MTMemberLObjP*>(qsBOWarehouseItem_MetaInfoP->siteP);
  ASSERT_NE(siteP, nullptr);
  EXPECT_EQ(siteP->GetDestClassP(), Class(qsSlot_BOSite));
  EXPECT_NE(siteP->GetGetter(), nullptr);
  EXPECT_EQ(siteP->GetSetter(), nullptr);
  auto* onHand = dynamic_cast<MTMemberComputed*>(qsBOWarehouseItem_MetaInfoP->onHandQty);
  ASSERT_NE(onHand, nullptr);
  EXPECT_NE(onHand->GetSetter(), nullptr);
  // Types are compared by address: members of one type share a single type object.
  EXPECT_EQ(onHand->GetTypeI(), qs_MetaInfoP->BOQuantityP);
  EXPECT_EQ(qsBOWarehouseItem_MetaInfoP->projectTemplate->GetTypeI(), db_MetaInfoP->boolP);
  EXPECT_EQ(qsBOWarehouseItem_MetaInfoP->salesPrice->GetTypeI(), qs_MetaInfoP->BOPriceP);

  // defaultValueP is untyped, so each reader must cast to the type stored for that member: a
  // 32-bit integer for this enumeration, an RKDouble for the efficiency. Null, as for buildQty,
  // means that no default is declared.
  const void* orderQuantityMethod = static_cast<MTMember*>(qsBOWarehouseItem_MetaInfoP->orderQuantityMethod)->defaultValueP;
  ASSERT_NE(orderQuantityMethod, nullptr);
  EXPECT_EQ(*static_cast<const std::int32_t*>(orderQuantityMethod), OQM_BasedOnDemand);
  const void* efficiency = static_cast<MTMember*>(qsBOProductionResource_MetaInfoP->operatingEfficiency)->defaultValueP;
  ASSERT_NE(efficiency, nullptr);
  EXPECT_DOUBLE_EQ(static_cast<const RKDouble*>(efficiency)->GetValue(), 1.0);
  EXPECT_EQ(static_cast<MTMember*>(qsBOWarehouseItem_MetaInfoP->buildQty)->defaultValueP, nullptr);

  // The transient selections keep their declared member order.
  EXPECT_EQ(Names(Class(qsSlot_BOVXCTPSelected)->GetOwnMembers()),
            (std::vector<std::string>{"customerOrderLineP", "VXCTPP", "quantity", "startDate", "warehouseItemP"}));
}

TEST_F(qsClassRegistrationTest, CollectionsOrderByTheirKeysAfterTheParentsKeys) {
  auto* primary = static_cast<MTCollection*>(qsBOProjectWarehouseSKUItem_MetaInfoP->primaryCollP);
  EXPECT_EQ(primary->GetParentP(), qsBOWarehouseSKUItem_MetaInfoP->primaryCollP);
  EXPECT_EQ(Keys(primary), (std::vector<std::string>{"warehouseP", "code", "projectP"}));
  EXPECT_EQ(Keys(static_cast<MTCollection*>(qsBOItem_MetaInfoP->primaryCollP)), (std::vector<std::string>{"cls", "code"}));
  EXPECT_EQ(Keys(static_cast<MTCollection*>(qsBO_MetaInfoP->By_IDCollP)), (std::vector<std::string>{"id"}));
  EXPECT_EQ(Keys(static_cast<MTCollection*>(qsBOStartValue_MetaInfoP->primaryCollP)),
            (std::vector<std::string>{"productionResourceP", "setupValueP", "numberUnits"}));
}

TEST_F(qsClassRegistrationTest, IndexesRunOverTheirCollectionsAndLinks) {
  auto* items = static_cast<MTIndex*>(qsBOWarehouse_MetaInfoP->warehouseItemPV);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->GetCollectionP(), qsBOWarehouseItem_MetaInfoP->primaryCollP);
  // The link member ties the index to an owner: a warehouse's items are those whose warehouseP
  // names it.
  EXPECT_EQ(items->GetLinkMemberP(), qsBOWarehouseItem_MetaInfoP->warehouseP);
  EXPECT_EQ(items->flags, 1);
  auto* extent = static_cast<MTIndex*>(qsBOBucketType_MetaInfoP->primaryPV);
  EXPECT_EQ(extent->GetCollectionP(), qsBOBucketType_MetaInfoP->primaryCollP);
  // Without a link there is no owner, and the index runs over every bucket type.
  EXPECT_EQ(extent->GetLinkMemberP(), nullptr);
  auto* applied = static_cast<MTIndex*>(qsBOProductionResource_MetaInfoP->setupClassApplyPV);
  // The collection belongs to the base class BO, so it is the destination class that tells which
  // objects the index leads to.
  EXPECT_EQ(applied->GetCollectionP(), qsBO_MetaInfoP->By_IDCollP);
  EXPECT_EQ(applied->GetDestClassP(), Class(qsSlot_BOSetupClass));
  auto* computed = dynamic_cast<MTIndexComputed*>(qsBOCapacityResource_MetaInfoP->capacityUOMPV);
  ASSERT_NE(computed, nullptr);
  EXPECT_EQ(computed->GetElementClassP(), Class(qsSlot_BOCapacityUOM));
  // The computed indexes are registered last.
  EXPECT_EQ(Class(qsSlot_BOWarehouseItem)->GetOwnIndexes().back()->GetName().AsUTF8(), "validSourcingProcessPV");
}

TEST_F(qsClassRegistrationTest, SubclassRecordsHoldTheParentsHandles) {
  // Same address, not merely same name: the subclass record repeats the handle that BOConstraint
  // registered, so code can be reached through either record.
  EXPECT_EQ(qsBOProjectWarehouseSKUItem_MetaInfoP->code, qsBOConstraint_MetaInfoP->code);
  EXPECT_EQ(qsBOProjectWarehouseSKUItem_MetaInfoP->capacityUOMConversionPV,
            qsBOWarehouseItem_MetaInfoP->capacityUOMConversionPV);
  EXPECT_NE(qsBOTransportResource_MetaInfoP->capacityProfilePV, nullptr);
  EXPECT_EQ(qsBOCustomer_MetaInfoP->id, dbDBLObj_MetaInfoP->id);
}

TEST_F(qsClassRegistrationTest, OnlyIndexesOverClassesDeclaredLaterWait) {
  // An index waits only when the class it runs over declares nothing yet (orders, transactions,
  // processes ...): a misspelt collection or link of a declared class would show here.
  const std::vector<std::string>& pending = qsPendingIndexes();
  std::size_t waiting = 0;  // indexes over classes that declare no collection yet
  for (int slot = QS_FIRST_CLASS_SLOT; slot < qsSlot_Count; ++slot) {
    const qsClassTables& t = *qsTablesOfSlot(slot);
    for (int i = 0; i < t.indexCount; ++i)
      if (t.indexes[i].kind != qsI_COMPUTED && qsTablesOfSlot(t.indexes[i].classSlot)->collectionCount == 0) ++waiting;
  }
  EXPECT_EQ(pending.size(), waiting);
  for (const std::string& name : pending) {
    // Pending names read "Class.index": "BOWarehouseItem.orderPV" splits at the first dot into
    // "BOWarehouseItem" and "orderPV".
    const std::string owner = name.substr(0, name.find('.'));
    const std::string index = name.substr(name.find('.') + 1);
    // The search stops at qsSlot_Count for an unknown owner, which the assertion below turns into
    // a failure before that slot is used.
    int slot = QS_FIRST_CLASS_SLOT;
    while (slot < qsSlot_Count && owner != qsCatalogueOfSlot(slot)->name) ++slot;
    ASSERT_LT(slot, qsSlot_Count) << name;
    const qsClassTables& t = *qsTablesOfSlot(slot);
    const qsIndexDef* def = nullptr;
    for (int i = 0; i < t.indexCount; ++i)
      if (index == t.indexes[i].name) def = &t.indexes[i];
    ASSERT_NE(def, nullptr) << name;
    // Equal totals could hide one wrong index standing in for another, so each name is checked
    // too: its target class declares no collection, and its handle is still null.
    EXPECT_EQ(qsTablesOfSlot(def->classSlot)->collectionCount, 0) << name;
    EXPECT_EQ(*def->field, nullptr) << name;
  }
  // The orders are declared: the warehouse item's orders no longer wait.
  EXPECT_EQ(std::find(pending.begin(), pending.end(), "BOWarehouseItem.orderPV"), pending.end());
  // Being absent from the pending list would also fit an index that was never declared; the
  // non-null handle proves it was registered.
  EXPECT_NE(qsBOWarehouseItem_MetaInfoP->orderPV, nullptr);
  // The warehouse item's transactions and historical demands are declared.
  EXPECT_EQ(std::find(pending.begin(), pending.end(), "BOWarehouseItem.transactionPV"), pending.end());
  EXPECT_NE(qsBOWarehouseItem_MetaInfoP->transactionPV, nullptr);
  EXPECT_NE(qsBOWarehouseItem_MetaInfoP->historicalDemandTransactionPV, nullptr);
}

}  // namespace
