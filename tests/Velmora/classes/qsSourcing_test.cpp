// Sourcing processes, process steps, operations and BOM items: their tables, the defaults of new
// objects, and the operations of the sourcing interfaces on a small supply network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "classes/qsInterfaces.h"
#include "qsLayoutCheck.h"
#include "frame/qsConstants.h"
#include "frame/qsMTPlugin.h"
#include "qsSchemaFixture.h"
#include "tarvandcore/RKDateTime.h"

namespace {

// Slots handed to qsExpectOffsets together with the offset rows of the test below. Manufacturing
// process, specialised BOM item and standard operation have no row there, so this list is the only
// place that test names them. A slot used in a row stands here too.
const int kSourcingSlots[] = {
    qsSlot_BOBOMItem,         qsSlot_BOOperation,           qsSlot_BOPotentialResource,   qsSlot_BOProcessStep,
    qsSlot_BOSourcingProcess, qsSlot_BOSourcingProfile,     qsSlot_BODistributionProcess, qsSlot_BOManufacturingProcess,
    qsSlot_BOPurchasingProcess, qsSlot_BOSpecializedBOMItem, qsSlot_BOSpecializedOperation, qsSlot_BOStandardBOMItem,
    qsSlot_BOStandardOperation};

TEST(qsSourcingTablesTest, RecordLengthsAndOffsetsFollowFromTheMembers) {
  // Offsets count within a class's own part of the record: changeType of the sourcing process and
  // isGeneric of the distribution process both stand at 0. The rows with -1 expect no offset;
  // among them are transportResourceP and safetyTime, which the schema test below finds to be of
  // the kinds MTMemberLObjP and MTMemberComputed. Adding, removing or moving a member can shift
  // the numbers of the members after it.
  const qsOffsetCase cases[] = {
      {qsSlot_BOSourcingProcess, "changeType", 0},      {qsSlot_BOSourcingProcess, "cost", 8},
      {qsSlot_BOSourcingProcess, "description", 16},    {qsSlot_BOSourcingProcess, "expiryQty", 40},
      {qsSlot_BOSourcingProcess, "orderGroupingBucketTypeP", 64},
      {qsSlot_BOSourcingProcess, "orderQuantityMethod", 80}, {qsSlot_BOSourcingProcess, "weight", 96},
      {qsSlot_BODistributionProcess, "isGeneric", 0},   {qsSlot_BODistributionProcess, "transportResourceP", -1},
      {qsSlot_BODistributionProcess, "warehouseReceivingP", 4},
      {qsSlot_BOPurchasingProcess, "safetyTime", -1},   {qsSlot_BOPurchasingProcess, "supplierShipFromP", 4},
      {qsSlot_BOProcessStep, "multiplier", 8},          {qsSlot_BOProcessStep, "type", 24},
      {qsSlot_BOSourcingProfile, "targetQuantity", 24}, {qsSlot_BOOperation, "baseOnStandardOperation", -1},
      {qsSlot_BOOperation, "rejectConstant", 16},       {qsSlot_BOOperation, "yield", 40},
      {qsSlot_BOSpecializedOperation, "siteP", 16},     {qsSlot_BOBOMItem, "warehouseItemP", 36},
      {qsSlot_BOStandardBOMItem, "standardBOMItemSuccP", 16}, {qsSlot_BOPotentialResource, "resourceP", 24},
  };
  qsExpectOffsets(kSourcingSlots, cases);
}

// Processes, steps and BOM items on the shared fixture.
class qsSourcingTest : public qsSchemaFixture {
 protected:
  // Either warehouse may be null; tests use that for a lane that supplies from nowhere or delivers
  // nowhere. The supply time stays unset and has to be written by the caller where it matters.
  BODistributionProcessI* AddDistribution(const char16_t* code, BOWarehouseI* from, BOWarehouseI* to) {
    BODistributionProcessI* process = BODistributionProcessI::Add(trn_);
    process->SetCode(trn_, RKString(code));
    process->SetWarehouseSupplyingP(trn_, from);
    process->SetWarehouseReceivingP(trn_, to);
    return process;
  }
  // The site given here is the one the process later answers with in GetCalculatedSiteP, and the
  // one its items are matched against in IsValidForWarehouseItem.
  BOManufacturingProcessI* AddManufacturing(const char16_t* code, BOSiteI* site) {
    BOManufacturingProcessI* process = BOManufacturingProcessI::Add(trn_);
    process->SetCode(trn_, RKString(code));
    process->SetSiteP(trn_, site);
    return process;
  }
  // The code places the step in the BOM walk: step "10" comes before step "20", whichever was
  // created first.
  BOProcessStepI* AddStep(BOSourcingProcessI* process, const char16_t* code) {
    BOProcessStepI* step = BOProcessStepI::Add(trn_);
    step->SetCode(trn_, RKString(code));
    step->SetSourcingProcessP(trn_, process);
    return step;
  }
  // Writes the qualifier in any case, so the consumption default of a new BOM item never decides a
  // test by accident. The item starts as the head of a chain, since no predecessor is set; a test
  // that needs a chain links it afterwards.
  BOStandardBOMItemI* AddBOMItem(BOProcessStepI* step, BOWarehouseItemI* item, const char16_t* code,
                                 BOQualifierType qualifier) {
    BOStandardBOMItemI* bomItem = BOStandardBOMItemI::Add(trn_);
    bomItem->SetCode(trn_, RKString(code));
    bomItem->SetWarehouseItemP(trn_, item);
    bomItem->SetProcessStepP(trn_, step);
    bomItem->SetQualifierType(trn_, qualifier);
    return bomItem;
  }
  // Lists a process on a warehouse item's or a planning group's own list.
  void List(BOWarehouseItemI* item, BOSourcingProcessI* process) {
    // The final true asks for an insert. A failed assertion leaves only this helper, not the test
    // that called it, so the test goes on and its later checks report the missing entry as well.
    ASSERT_TRUE(DBIndex::InsertRemove(trn_, item, qsBOWarehouseItem_MetaInfoP->sourcingProcessPV, process, true));
  }
  // The group keeps its list in an index member of its own class, hence a second overload with a
  // different handle. FindReceivingWarehouseItemP turns to this list when the item's own list is
  // empty.
  void List(BOPlanningWarehouseItemGroupI* group, BOSourcingProcessI* process) {
    ASSERT_TRUE(
        DBIndex::InsertRemove(trn_, group, qsBOPlanningWarehouseItemGroup_MetaInfoP->sourcingProcessPV, process, true));
  }
  // Takes the general group type, so that both planning groups and buyer planners can be joined.
  // An item may join several groups, one call for each.
  void Join(BOWarehouseItemI* item, BOWarehouseItemGroupI* group) {
    ASSERT_TRUE(DBIndex::InsertRemove(trn_, item, qsBOWarehouseItem_MetaInfoP->warehouseItemGroupPV, group, true));
  }
  // The new group lists no process; a test adds them with List.
  BOPlanningWarehouseItemGroupI* AddPlanningGroup(const char16_t* code) {
    BOPlanningWarehouseItemGroupI* group = BOPlanningWarehouseItemGroupI::Add(trn_);
    group->SetCode(trn_, RKString(code));
    return group;
  }
};

// Reads the objects straight after Add, with no more than codes, warehouses and sites written, so
// that a value seen here comes from the schema's defaults. A changed default has to be changed in
// this table too.
TEST_F(qsSourcingTest, NewObjectsCarryTheirDefaults) {
  BOSiteI* site = AddSite(u"S");
  BOWarehouseI* w = AddWarehouse(site, u"W");
  BODistributionProcessI* distribution = AddDistribution(u"D", w, w);
  BOManufacturingProcessI* manufacturing = AddManufacturing(u"M", site);
  BOPurchasingProcessI* purchasing = BOPurchasingProcessI::Add(trn_);
  BOProcessStepI* step = AddStep(manufacturing, u"10");
  BOStandardOperationI* standard = BOStandardOperationI::Add(trn_);
  BOSpecializedOperationI* specialized = BOSpecializedOperationI::Add(trn_);
  BOStandardBOMItemI* standardBOM = BOStandardBOMItemI::Add(trn_);
  BOSpecializedBOMItemI* specializedBOM = BOSpecializedBOMItemI::Add(trn_);
  BOPotentialResourceI* potential = BOPotentialResourceI::Add(trn_);
  BOSourcingProfileI* profile = BOSourcingProfileI::Add(trn_);
  DBTransaction* t = trn_;
  // The quantities are read back as plain numbers, so the constant is unwrapped once to compare
  // with them.
  const double invalid = BO_INVALID_QUANTITY.GetValue();
  // Each row reads its member through a function that returns double, which lets flags,
  // enumerations, integers and quantities share one table. The largest integer here, 2147483647,
  // is held exactly by a double, so comparing for equality is sound. The functions refer to the
  // locals above and must not outlive the test.
  const struct {
    const char* what;
    std::function<double()> read;
    double expected;
  } cases[] = {
      // Every kind of process starts the same way.
      {"distribution changeType", [&] { return distribution->GetChangeType(t); }, CT_DoNothing},
      {"manufacturing changeType", [&] { return manufacturing->GetChangeType(t); }, CT_DoNothing},
      {"purchasing orderGroupingHorizon", [&] { return purchasing->GetOrderGroupingHorizon(t); }, 2147483647},
      {"manufacturing maxOrderQuantity", [&] { return manufacturing->GetMaxOrderQuantity(t); }, invalid},
      {"purchasing minOrderQuantity", [&] { return purchasing->GetMinOrderQuantity(t); }, invalid},
      {"distribution orderQuantityIncrement", [&] { return distribution->GetOrderQuantityIncrement(t); }, invalid},
      {"distribution isGeneric", [&] { return distribution->GetIsGeneric(t); }, 1},
      {"distribution supplyTime (not set)", [&] { return distribution->GetSupplyTime(t); }, 0},
      {"manufacturing effectivityQty (not set)", [&] { return manufacturing->GetEffectivityQty(t); }, 0},
      {"manufacturing cost (not set)", [&] { return manufacturing->GetCost(t); }, 0},
      {"purchasing orderQuantityMethod (not set)", [&] { return purchasing->GetOrderQuantityMethod(t); }, 0},
      // Steps produce once per order.
      {"step type", [&] { return step->GetType(t); }, PST_Production},
      {"step multiplier", [&] { return step->GetMultiplier(t); }, 1.0},
      // Operations run rated, with their whole yield.
      {"standard operation qualifier", [&] { return standard->GetOperationDurationQualifier(t); }, ODQ_Rated},
      {"standard operation yield", [&] { return standard->GetYield(t); }, 1.0},
      {"standard operation transferTime (not set)", [&] { return standard->GetTransferTime(t); }, 0},
      {"standard operation transferLot (not set)", [&] { return standard->GetTransferLot(t); }, 0},
      {"standard operation baseOnStandardOperation", [&] { return standard->GetBaseOnStandardOperation(t); }, 0},
      {"specialised operation qualifier", [&] { return specialized->GetOperationDurationQualifier(t); }, ODQ_Rated},
      {"specialised operation yield", [&] { return specialized->GetYield(t); }, 1.0},
      {"specialised operation multiplier", [&] { return specialized->GetMultiplier(t); }, 1.0},
      {"specialised operation baseOnStandardOperation", [&] { return specialized->GetBaseOnStandardOperation(t); }, 0},
      // BOM items are consumed per order step.
      {"standard BOM qualifierType", [&] { return standardBOM->GetQualifierType(t); }, QT_Consumption},
      {"standard BOM quantityQualifier", [&] { return standardBOM->GetQuantityQualifier(t); }, BQQ_SOStep},
      {"standard BOM quantity (not set)", [&] { return standardBOM->GetQuantity(t); }, 0},
      {"specialised BOM qualifierType", [&] { return specializedBOM->GetQualifierType(t); }, QT_Consumption},
      {"specialised BOM quantityQualifier", [&] { return specializedBOM->GetQuantityQualifier(t); }, BQQ_SOStep},
      // A potential resource takes no time until told.
      {"potential operationDuration", [&] { return potential->GetOperationDuration(t); }, 2147483647},
      {"potential setupDuration (not set)", [&] { return potential->GetSetupDuration(t); }, 0},
      {"potential quantity (not set)", [&] { return potential->GetQuantity(t); }, 0},
      {"profile targetQuantity (not set)", [&] { return profile->GetTargetQuantity(t); }, 0},
      {"profile maxQuantity (not set)", [&] { return profile->GetMaxQuantity(t); }, 0},
  };
  // A failed row is reported under its label and the loop goes on, so one run shows each default
  // that differs.
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.expected) << c.what;
}

TEST_F(qsSourcingTest, SchemaKeepsKindsStatusesAndIndexLinks) {
  // The dynamic cast is itself the check: it gives null if the member is registered as another
  // kind, and the assertion then stops the test before the pointer is used.
  auto* transport = dynamic_cast<MTMemberLObjP*>(qsBODistributionProcess_MetaInfoP->transportResourceP);
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->GetFlags(), 52);
  EXPECT_EQ(transport->GetDestClassP(), qsClassInSlot(qsSlot_BOTransportResource));
  auto* safety = dynamic_cast<MTMemberComputed*>(qsBOPurchasingProcess_MetaInfoP->safetyTime);
  ASSERT_NE(safety, nullptr);
  // The safety time is computed yet has a setter, so it can be written as well as read.
  EXPECT_NE(safety->GetSetter(), nullptr);
  EXPECT_EQ(qsBOOperation_MetaInfoP->baseOnStandardOperation->GetTypeI(), db_MetaInfoP->boolP);
  EXPECT_EQ(static_cast<MTMember*>(qsBOPotentialResource_MetaInfoP->resourceP)->GetFlags(), 80);
  // Subclass records hold the parent's handles.
  EXPECT_EQ(qsBOPurchasingProcess_MetaInfoP->code, qsBOSourcingProcess_MetaInfoP->code);
  // Both handles are the same pointer, so a member reached through the subclass record can be used
  // wherever the parent's handle is expected.
  EXPECT_EQ(qsBOStandardBOMItem_MetaInfoP->warehouseItemP, qsBOBOMItem_MetaInfoP->warehouseItemP);
  // Inverse indexes follow the links of the classes they run over.
  const struct {
    // Each row ties an index on an owner to the collection it runs over and to the member of the
    // entries that points back at the owner.
    MTIndexI* index;
    MTCollectionI* collection;
    // Null where no link member feeds the index. Such an index gets its entries by an explicit
    // insert, as the BOM walk fixture does for processStepSuccPV. With a link member, setting the
    // link is enough: the last test of this file counts specialised operations without having
    // inserted one.
    MTMemberI* link;
    int status;
  } cases[] = {
      {qsBOSourcingProcess_MetaInfoP->processStepPV, qsBOProcessStep_MetaInfoP->primaryCollP,
       qsBOProcessStep_MetaInfoP->sourcingProcessP, 1},
      {qsBOSourcingProcess_MetaInfoP->sourcingProcessPV, qsBOSourcingProcess_MetaInfoP->By_ReferenceCollP,
       qsBOSourcingProcess_MetaInfoP->sourcingProcessReferenceP, 0},
      {qsBOSourcingProcess_MetaInfoP->SONewRcmPV, qsBOSONewRcm_MetaInfoP->By_SourcingProcessCollP,
       qsBOSONewRcm_MetaInfoP->sourcingProcessP, 0},
      {qsBOSourcingProcess_MetaInfoP->primaryPV, qsBOSourcingProcess_MetaInfoP->primaryCollP, nullptr, 1},
      {qsBOSourcingProcess_MetaInfoP->warehouseItemPV, qsBOWarehouseItem_MetaInfoP->By_WarehouseItemIDCollP, nullptr, 1},
      {qsBOProcessStep_MetaInfoP->processStepSuccPV, qsBOProcessStep_MetaInfoP->By_Parent_PredCollP, nullptr, 1},
      {qsBOProcessStep_MetaInfoP->standardBOMItemPV, qsBOStandardBOMItem_MetaInfoP->By_ProcessStepCollP,
       qsBOStandardBOMItem_MetaInfoP->processStepP, 0},
      {qsBOOperation_MetaInfoP->potentialResourcePV, qsBOPotentialResource_MetaInfoP->primaryCollP,
       qsBOPotentialResource_MetaInfoP->operationP, 1},
      {qsBOStandardOperation_MetaInfoP->specializedOperationPV,
       qsBOSpecializedOperation_MetaInfoP->By_StandardOperationCollP,
       qsBOSpecializedOperation_MetaInfoP->standardOperationP, 0},
      {qsBOWarehouseItem_MetaInfoP->BOMItemPV, qsBOBOMItem_MetaInfoP->primaryCollP,
       qsBOBOMItem_MetaInfoP->warehouseItemP, 1},
      {qsBOWarehouseItem_MetaInfoP->sourcingProfilePV, qsBOSourcingProfile_MetaInfoP->primaryCollP,
       qsBOSourcingProfile_MetaInfoP->warehouseItemP, 1},
  };
  for (const auto& c : cases) {
    auto* index = static_cast<MTIndex*>(c.index);
    // Stops at the first missing index, because the checks below dereference it even to build
    // their messages.
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetCollectionP(), c.collection) << index->GetName().AsUTF8();
    EXPECT_EQ(index->GetLinkMemberP(), c.link) << index->GetName().AsUTF8();
    EXPECT_EQ(index->flags, c.status) << index->GetName().AsUTF8();
  }
  // A standard BOM item's key adds its step to the BOM item's.
  auto* primary = static_cast<MTCollection*>(qsBOStandardBOMItem_MetaInfoP->primaryCollP);
  // The collection is compared with its parent by pointer, so a separate collection with the same
  // key would not pass.
  EXPECT_EQ(primary->GetParentP(), qsBOBOMItem_MetaInfoP->primaryCollP);
}

// One lane from S1 to S2, one lane without a destination, one manufacturing process at S1 and one
// purchasing process answer the same questions. The duration of a lane is its supply time, 7200
// here and 0 where none was set; the other kinds answer 2147483647.
TEST_F(qsSourcingTest, ProcessKindsAnswerTheirOwnWay) {
  BOSiteI* s1 = AddSite(u"S1");
  BOSiteI* s2 = AddSite(u"S2");
  BOWarehouseI* w1 = AddWarehouse(s1, u"W1");
  BOWarehouseI* w2 = AddWarehouse(s2, u"W2");
  BODistributionProcessI* d = AddDistribution(u"P", w1, w2);
  d->SetSupplyTime(trn_, 7200);
  BODistributionProcessI* noReceiving = AddDistribution(u"Q", w1, nullptr);
  BOManufacturingProcessI* m = AddManufacturing(u"P", s1);  // the key is the class and the code
  BOPurchasingProcessI* p = BOPurchasingProcessI::Add(trn_);
  p->SetCode(trn_, RKString(u"P"));
  // Both items carry the code I, so only their warehouses, and through them their sites, can make
  // the answers differ.
  BOWarehouseItemI* atS1 = AddItem(w1, u"I");
  BOWarehouseItemI* atS2 = AddItem(w2, u"I");
  // A lane takes its site from the receiving warehouse, so d answers S2 although it starts at S1,
  // and a lane without one has no site and suits neither item. The manufacturing process answers
  // its own site and suits the item there. The purchasing process has no site and suits both
  // items.
  const struct {
    BOSourcingProcessI* process;
    long duration;
    BOSiteI* site;
    bool validAtS1;
    bool validAtS2;
  } cases[] = {
      {d, 7200, s2, false, true},  // a lane serves the items of its receiving warehouse only
      {noReceiving, 0, nullptr, false, false},
      {m, 2147483647, s1, true, false},
      {p, 2147483647, nullptr, true, true},
  };
  for (const auto& c : cases) {
    // The interface pointer is cast to the implementation class, on which the methods below are
    // called.
    auto* process = static_cast<BOSourcingProcess*>(c.process);
    // Three of the processes share the code P, so the class name is added to tell the failed rows
    // apart.
    const std::string code = process->GetCode(trn_).AsUTF8() + " " + process->GetClass()->GetName().AsUTF8();
    EXPECT_EQ(process->CalculateDistributionDuration(trn_), c.duration) << code;
    EXPECT_EQ(process->GetCalculatedSiteP(trn_), c.site) << code;
    EXPECT_TRUE(process->MandatorySupplyingStep(trn_)) << code;
    EXPECT_EQ(process->IsValidForWarehouseItem(trn_, static_cast<BOWarehouseItem*>(atS1)), c.validAtS1) << code;
    EXPECT_EQ(process->IsValidForWarehouseItem(trn_, static_cast<BOWarehouseItem*>(atS2)), c.validAtS2) << code;
    EXPECT_EQ(process->GetParameterOverrideIndexP(trn_), qsBOSourcingProcess_MetaInfoP->parameterValueOverridePV);
  }
}

// Lookups by code treat codes as the warehouses' item indexes do: case and accents aside.
TEST_F(qsSourcingTest, SourceItemIsFoundInTheSupplyingWarehouse) {
  // The expected item lies in W1, the supplying side of d. Its neighbour 0003 in the same
  // warehouse and 0002 in W2 are there to catch a lookup that settles for a near key or searches
  // the receiving side.
  BOSiteI* site = AddSite(u"S");
  BOWarehouseI* w1 = AddWarehouse(site, u"W1");
  BOWarehouseI* w2 = AddWarehouse(site, u"W2");
  BOWarehouseItemI* apple = AddItem(w1, u"APPLE-RED-0001");
  AddItem(w1, u"APPLE-RED-0003");
  AddItem(w2, u"APPLE-RED-0002");
  BODistributionProcessI* d = AddDistribution(u"D", w1, w2);
  // With no supplying warehouse there is nothing to search, so the lookup has to end in null even
  // though the code exists in W1. The manufacturing and purchasing processes end the same way.
  BODistributionProcessI* orphan = AddDistribution(u"O", nullptr, w2);
  BOManufacturingProcessI* m = AddManufacturing(u"M", site);
  BOPurchasingProcessI* p = BOPurchasingProcessI::Add(trn_);
  const struct {
    BOSourcingProcessI* process;
    const char16_t* code;
    BOWarehouseItemI* expected;
  } cases[] = {
      {d, u"APPLE-RED-0001", apple},
      {d, u"apple-red-0001", apple},
      {d, u"\u00C1PPLE-R\u00C9D-0001", apple},
      {d, u"APPLE-RED-0002", nullptr},  // an item of the receiving warehouse
      {d, u"APPLE-RED-000", nullptr},   // a prefix is no match
      {d, u"", nullptr},
      {orphan, u"APPLE-RED-0001", nullptr},
      {m, u"APPLE-RED-0001", nullptr},
      {p, u"APPLE-RED-0001", nullptr},
  };
  for (const auto& c : cases) {
    RKString code(c.code);
    // Compares object pointers, so an item of equal code from another warehouse would not pass.
    EXPECT_EQ(c.process->FindSourceWarehouseItemP(trn_, code), c.expected) << code.AsUTF8();
  }
}

// The rule under test has two stages. An item with a process list of its own is judged by that
// list alone; only an item whose list is empty is judged by the list of its planning group. In
// either case the item must lie in the receiving warehouse of the lane.
TEST_F(qsSourcingTest, ReceivingItemIsJudgedByItsOwnListBeforeItsGroups) {
  BOSiteI* site = AddSite(u"S");
  BOWarehouseI* from = AddWarehouse(site, u"FROM");
  BOWarehouseI* to = AddWarehouse(site, u"TO");
  BODistributionProcessI* d = AddDistribution(u"D", from, to);
  BODistributionProcessI* other = AddDistribution(u"E", from, to);
  BODistributionProcessI* nowhere = AddDistribution(u"N", from, nullptr);
  BOManufacturingProcessI* m = AddManufacturing(u"M", site);
  BOPlanningWarehouseItemGroupI* withD = AddPlanningGroup(u"G-D");
  BOPlanningWarehouseItemGroupI* withoutD = AddPlanningGroup(u"G-E");
  BOBuyerPlannerI* buyer = BOBuyerPlannerI::Add(trn_);  // a group that plans nothing
  buyer->SetCode(trn_, RKString(u"B"));
  List(withD, d);
  List(withoutD, other);

  // The process asked for is listed second, so a search that looks at the first entry only would
  // miss it.
  BOWarehouseItemI* ownList = AddItem(to, u"OWN-LIST");
  List(ownList, other);
  List(ownList, d);
  BOWarehouseItemI* otherOnly = AddItem(to, u"OTHER-ONLY");  // its group lists d, its own list does not
  List(otherOnly, other);
  Join(otherOnly, withD);
  // Its own list is empty, so the groups decide. The buyer planner is joined first and has to be
  // passed over before the planning group that lists d is reached.
  BOWarehouseItemI* groupOnly = AddItem(to, u"GROUP-ONLY");
  Join(groupOnly, buyer);
  Join(groupOnly, withD);
  // The fallback asks what the group lists, not merely whether there is a group: this item is
  // refused for d, which its group lacks, and found for the other lane, which its group lists.
  BOWarehouseItemI* wrongGroup = AddItem(to, u"WRONG-GROUP");
  Join(wrongGroup, withoutD);
  BOWarehouseItemI* noGroup = AddItem(to, u"NO-GROUP");
  // The item lists d itself and still may not be found, because it lies in the warehouse the lane
  // starts from.
  BOWarehouseItemI* atSource = AddItem(from, u"AT-SOURCE");
  List(atSource, d);

  const struct {
    BOSourcingProcessI* process;
    const char16_t* code;
    BOWarehouseItemI* expected;
  } cases[] = {
      {d, u"OWN-LIST", ownList},
      {d, u"own-list", ownList},
      {d, u"OTHER-ONLY", nullptr},
      {d, u"GROUP-ONLY", groupOnly},
      {d, u"WRONG-GROUP", nullptr},
      {d, u"NO-GROUP", nullptr},
      {d, u"AT-SOURCE", nullptr},  // not in the receiving warehouse
      {d, u"MISSING", nullptr},
      {other, u"OTHER-ONLY", otherOnly},
      {other, u"WRONG-GROUP", wrongGroup},
      {nowhere, u"OWN-LIST", nullptr},
      {m, u"OWN-LIST", nullptr},
  };
  // The process code is printed with the item code, since the same item is asked for under several
  // processes.
  for (const auto& c : cases) {
    RKString code(c.code);
    EXPECT_EQ(c.process->FindReceivingWarehouseItemP(trn_, code), c.expected)
        << c.process->GetCode(trn_).AsUTF8() << " " << code.AsUTF8();
  }
  // The planning group is found behind the buyer planner, and an item without groups yields null.
  // The check after these two expects the implementation class to give the same group.
  EXPECT_EQ(groupOnly->GetCalculatedPlanningWarehouseItemGroupP(trn_), withD);
  EXPECT_EQ(noGroup->GetCalculatedPlanningWarehouseItemGroupP(trn_), nullptr);
  EXPECT_EQ(static_cast<BOWarehouseItem*>(groupOnly)->GetPlanningWarehouseItemGroupP(trn_), withD);
}

// The successors of a process through its BOM items: heads of chains only, at the given item's
// site, production items only when asked; appended in step order, then warehouse item, then code.
class qsBOMWalkTest : public qsSourcingTest {
 protected:
  // The base SetUp comes first because it opens the transaction that each helper below writes to.
  void SetUp() override {
    qsSourcingTest::SetUp();
    BOSiteI* s1 = AddSite(u"S1");
    BOSiteI* s2 = AddSite(u"S2");
    BOWarehouseI* w1 = AddWarehouse(s1, u"W1");
    BOWarehouseI* w2 = AddWarehouse(s2, u"W2");
    // The order of these four calls matters: the walk sorts BOM items of one step by warehouse
    // item as created, so MADE comes before X and X before Y in the expected lists.
    made_ = AddItem(w1, u"MADE");
    x_ = AddItem(w1, u"X");
    y_ = AddItem(w1, u"Y");
    far_ = AddItem(w2, u"FAR");
    process_ = AddManufacturing(u"M", s1);
    // Step 20 is created before step 10, so a walk in order of creation instead of step code gives
    // a different list.
    BOProcessStepI* s20 = AddStep(process_, u"20");
    BOProcessStepI* s10 = AddStep(process_, u"10");
    AddBOMItem(s20, x_, u"B1", QT_Production);
    AddBOMItem(s10, y_, u"B2", QT_Consumption);
    // B3 and B4 form a chain, linked in both directions by hand. B4 has a predecessor and is
    // therefore never appended, although it is a production item at the right site.
    BOStandardBOMItemI* head = AddBOMItem(s10, x_, u"B3", QT_Production);
    BOStandardBOMItemI* tail = AddBOMItem(s10, y_, u"B4", QT_Production);
    tail->SetStandardBOMItemPredP(trn_, head);
    head->SetStandardBOMItemSuccP(trn_, tail);
    // The only BOM item at S2. It is left out for items at S1 and is the sole answer when the walk
    // is asked for FAR.
    AddBOMItem(s10, far_, u"B5", QT_Production);
    AddBOMItem(s10, y_, u"B6", QT_Phantom);
    // A cycle: the process's own item among its BOM items, and steps that lead back to each other.
    AddBOMItem(s20, made_, u"B7", QT_Production);
    ASSERT_TRUE(DBIndex::InsertRemove(trn_, s10, qsBOProcessStep_MetaInfoP->processStepSuccPV, s20, true));
    ASSERT_TRUE(DBIndex::InsertRemove(trn_, s20, qsBOProcessStep_MetaInfoP->processStepSuccPV, s10, true));
    // Only MADE lists the process, so a walk through the network finds no further process at X or
    // Y.
    List(made_, process_);
  }
  BOWarehouseItemI *made_, *x_, *y_, *far_;
  BOManufacturingProcessI* process_;
};

TEST_F(qsBOMWalkTest, AppendsTheHeadsOfChainsAtTheItemsSite) {
  // With production items only, the consumed B2 and the phantom B6 drop out of step 10, which
  // leaves B3, then B7 and B1 of step 20: X, MADE, X. An item reached through two BOM items
  // appears twice; removing duplicates is left to the caller.
  const struct {
    bool productionOnly;
    BOWarehouseItemI* at;
    std::vector<BOWarehouseItemI*> appended;
  } cases[] = {
      // Sequence 10 by warehouse item (as created), then code: X (B3, head of B3-B4), Y (B2), Y (B6,
      // phantom); FAR lies elsewhere. Sequence 20: MADE (B7), X (B1).
      {false, made_, {x_, y_, y_, made_, x_}},
      {true, made_, {x_, made_, x_}},
      {true, far_, {far_}},
      {false, nullptr, {}},  // no site to match: items without a site only
  };
  for (const auto& c : cases) {
    std::vector<BOWarehouseItemI*> items{far_};  // what the caller holds already stays
    // The walk appends to the caller's vector, and its return value says whether this call added
    // something, not whether the vector holds something.
    const bool grew = process_->SuccWarehouseItemBOMItem(trn_, items, c.at, c.productionOnly);
    std::vector<BOWarehouseItemI*> expected{far_};
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(items, expected) << c.productionOnly;
    EXPECT_EQ(grew, !c.appended.empty()) << c.productionOnly;
  }
}

TEST_F(qsBOMWalkTest, EndsWithoutGrowingWhereNothingQualifies) {
  BOSiteI* site = static_cast<BOSiteI*>(made_->GetSiteP(trn_));
  BOManufacturingProcessI* empty = AddManufacturing(u"EMPTY", site);
  BOManufacturingProcessI* consuming = AddManufacturing(u"CONSUMING", site);
  BOProcessStepI* step = AddStep(consuming, u"10");
  AddBOMItem(step, x_, u"C1", QT_Consumption);
  BOStandardBOMItemI* head = AddBOMItem(step, y_, u"C2", QT_Consumption);
  // C3 is a production item but has a predecessor, and its predecessor C2 is a head but is
  // consumed. Asked for production only, the walk finds neither: filtering out a head does not
  // move its successor up.
  AddBOMItem(step, x_, u"C3", QT_Production)->SetStandardBOMItemPredP(trn_, head);
  BOManufacturingProcessI* chained = AddManufacturing(u"CHAINED", site);
  BOProcessStepI* chainedStep = AddStep(chained, u"10");
  BOStandardBOMItemI* first = AddBOMItem(chainedStep, x_, u"D1", QT_Production);
  BOStandardBOMItemI* second = AddBOMItem(chainedStep, y_, u"D2", QT_Production);
  first->SetStandardBOMItemPredP(trn_, second);
  second->SetStandardBOMItemPredP(trn_, first);  // a chain that closes on itself has no head
  const struct {
    BOSourcingProcessI* process;
    bool productionOnly;
  } cases[] = {{empty, false}, {consuming, true}, {chained, false}, {chained, true}};
  for (const auto& c : cases) {
    // Starts with one item, so that both a cleared vector and an appended item would show.
    std::vector<BOWarehouseItemI*> items{x_};
    EXPECT_FALSE(c.process->SuccWarehouseItemBOMItem(trn_, items, made_, c.productionOnly))
        << c.process->GetCode(trn_).AsUTF8();
    EXPECT_EQ(items, std::vector<BOWarehouseItemI*>{x_});
  }
}

// A network walk built on the interface visits each warehouse item once, however the BOM items and
// steps loop back.
TEST_F(qsBOMWalkTest, NetworkWithACycleIsWalkedOnce) {
  // The vector is the queue and the result at once. The loop goes by index because push_back may
  // move the elements, which would invalidate iterators.
  std::vector<BOWarehouseItemI*> visited{made_};
  for (std::size_t next = 0; next < visited.size(); ++next) {
    // A fresh vector for each item, since the walk appends and would otherwise carry over the
    // successors of the item before.
    std::vector<BOWarehouseItemI*> successors;
    DBVector processes;
    DBIndex::GetEntries(trn_, visited[next], qsBOWarehouseItem_MetaInfoP->sourcingProcessPV, processes);
    for (DBLObj* p : processes)
      static_cast<BOSourcingProcessI*>(p)->SuccWarehouseItemBOMItem(trn_, successors, visited[next], false);
    // For MADE the walk yields X, Y, Y, MADE, X. The search drops MADE and the repeats, which
    // leaves X and Y; neither lists a process, so the loop ends after three items.
    for (BOWarehouseItemI* s : successors)
      if (std::find(visited.begin(), visited.end(), s) == visited.end()) visited.push_back(s);
    // Ends the test if items start to be added again and again. The fixture holds four warehouse
    // items, so a correct walk stays well below this limit.
    ASSERT_LT(visited.size(), 10u);
  }
  // FAR is not reached: its BOM item lies at S2, while the walk starts from an item at S1.
  EXPECT_EQ(visited, (std::vector<BOWarehouseItemI*>{made_, x_, y_}));
}

// The BOM walk against a plain reference on random networks: random steps, BOM items, chains and
// sites; changes made in a child transaction (deletes, qualifiers, chain links) are seen by the walk
// and undone by its rollback.
TEST_F(qsSourcingTest, BOMWalkMatchesAPlainReferenceOnRandomNetworks) {
  // The seed is fixed and the sequence of this generator is laid down by the standard, so a
  // failure can be repeated. The order of the calls to pick is part of the network: one call more
  // or less changes what follows it.
  std::mt19937 random(20261214);
  // Gives 0 to n - 1. The argument must be above zero, because it is the divisor.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  BOSiteI* sites[] = {AddSite(u"NORTH"), AddSite(u"SOUTH")};
  BOWarehouseI* warehouses[] = {AddWarehouse(sites[0], u"N-1"), AddWarehouse(sites[0], u"N-2"),
                                AddWarehouse(sites[1], u"S-1")};
  std::vector<BOWarehouseItemI*> items;
  // Runs parallel to items: the same index gives an item and its site, 0 for the first two
  // warehouses and 1 for the third.
  std::vector<int> siteOf;
  for (int i = 0; i < 12; ++i) {
    const int w = pick(3);
    const char16_t code[] = {u'I', u'T', u'E', u'M', u'-', static_cast<char16_t>(u'A' + i), 0};
    items.push_back(AddItem(warehouses[w], code));
    siteOf.push_back(w == 2 ? 1 : 0);
  }
  // The plain model of one BOM item, kept in step with the database object. The reference below
  // decides from these fields, so a change to the object has to be made here too, or read back
  // into it. The pred field serves only while the network is built; the later rounds use head.
  struct Bom {
    BOStandardBOMItemI* obj;
    int process;
    std::u16string step;
    int item;
    BOQualifierType qualifier;
    bool head;
    bool alive;
    int pred = -1;  // the predecessor's place in boms
  };
  std::vector<Bom> boms;
  std::vector<BOManufacturingProcessI*> processes;
  const char16_t* stepCodes[] = {u"10", u"20", u"30"};
  const BOQualifierType qualifiers[] = {QT_Consumption, QT_Production, QT_Phantom};
  for (int p = 0; p < 5; ++p) {
    const char16_t code[] = {u'M', u'A', u'K', u'E', u'-', static_cast<char16_t>(u'0' + p), 0};
    processes.push_back(AddManufacturing(code, sites[pick(2)]));
    // Between none and three steps, so a process without steps is among the possible cases.
    const int steps = pick(4);
    for (int st = 0; st < steps; ++st) {
      BOProcessStepI* step = AddStep(processes.back(), stepCodes[2 - st]);  // added against their order
      for (int b = pick(6); b > 0; --b) {
        // The code is formed from the number of BOM items so far, which keeps the codes distinct:
        // number 0 gives B0A and number 13 gives B3B.
        const char16_t bomCode[] = {u'B', static_cast<char16_t>(u'0' + boms.size() % 10),
                                    static_cast<char16_t>(u'A' + boms.size() / 10), 0};
        Bom bom{nullptr, p, stepCodes[2 - st], pick(12), qualifiers[pick(3)], true, true};
        bom.obj = AddBOMItem(step, items[bom.item], bomCode, bom.qualifier);
        // About three in ten get a predecessor, taken from any BOM item made before, also one of
        // another step or process. The first has none to choose from.
        if (!boms.empty() && pick(10) < 3) {
          // One successor per predecessor: taking a predecessor frees its former successor.
          bom.pred = pick(static_cast<int>(boms.size()));
          // If item 4 follows item 2 and item 7 now picks item 2 as well, item 4 loses its
          // predecessor and is a head again in the model.
          for (Bom& other : boms)
            if (other.pred == bom.pred) {
              other.pred = -1;
              other.head = true;
            }
          bom.obj->SetStandardBOMItemPredP(trn_, boms[bom.pred].obj);
          bom.head = false;
        }
        // Added only after its predecessor was picked, so an item cannot pick itself and the
        // chains of the built network cannot close.
        boms.push_back(bom);
      }
    }
  }
  // Answers what the walk should append, by scanning the whole model: alive, of this process, head
  // of its chain, of the wanted qualifier and at the site of the given item. The item and process
  // arguments are indexes, not objects.
  auto reference = [&](int process, int at, bool productionOnly) {
    std::vector<const Bom*> kept;
    for (const Bom& b : boms)
      if (b.alive && b.process == process && b.head && (!productionOnly || b.qualifier == QT_Production) &&
          siteOf[b.item] == siteOf[at])
        kept.push_back(&b);
    // Step codes compare as text, so "10" comes before "20". Rows that tie on step and item name
    // the same warehouse item, so the last key fixes their order without changing the returned
    // list.
    std::stable_sort(kept.begin(), kept.end(), [&](const Bom* a, const Bom* b) {
      if (a->step != b->step) return a->step < b->step;
      if (a->item != b->item) return a->item < b->item;  // items were added in index order
      return a->obj->GetObjectID() < b->obj->GetObjectID();  // codes were given in id order
    });
    std::vector<BOWarehouseItemI*> out;
    for (const Bom* b : kept) out.push_back(items[b->item]);
    return out;
  };
  // The transaction is a parameter so that the same comparison can run on the parent and on a
  // child with uncommitted changes. A failed assertion leaves the lambda, not the test around it.
  auto checkAll = [&](DBTransactionI* trn, const char* when) {
    for (int p = 0; p < static_cast<int>(processes.size()); ++p)
      for (int at : {0, 1, 2, 3, 7, 11})
        for (bool productionOnly : {false, true}) {
          // Starts empty, so the walk's output can be compared with the reference directly.
          std::vector<BOWarehouseItemI*> walked;
          const bool grew = processes[p]->SuccWarehouseItemBOMItem(trn, walked, items[at], productionOnly);
          const std::vector<BOWarehouseItemI*> expected = reference(p, at, productionOnly);
          ASSERT_EQ(walked, expected) << when << " process " << p << " at " << at << " " << productionOnly;
          ASSERT_EQ(grew, !expected.empty());
        }
  };
  checkAll(trn_, "as built");
  // A copy of the model before the first change. It is put back after each rollback, so each round
  // starts from the same network.
  const std::vector<Bom> built = boms;
  for (int round = 0; round < 20; ++round) {
    // Passing trn_ as parent lets the child see the network, which has never been committed. Its
    // own changes stay apart from the parent until they are rolled back.
    DBTransaction* child = DBTransaction::Begin(db_.get(), nullptr, RKString(u"round"), trn_, 0, nullptr);
    ASSERT_NE(child, nullptr);
    // One to six changes a round. A draw that falls on a deleted item uses up its turn without a
    // change.
    for (int change = pick(6) + 1; change > 0; --change) {
      Bom& b = boms[pick(static_cast<int>(boms.size()))];
      if (!b.alive) continue;
      switch (pick(3)) {
        case 0:
          ASSERT_TRUE(b.obj->Delete(child));
          b.alive = false;
          break;
        case 1:
          b.qualifier = qualifiers[pick(3)];
          b.obj->SetQualifierType(child, b.qualifier);
          break;
        default:
          // The value set here is provisional. The drawn predecessor may be the item itself, a
          // deleted one or one that already has a successor, so the links are read back from the
          // child once the changes are made.
          b.head = !b.head;
          b.obj->SetStandardBOMItemPredP(child, b.head ? nullptr : built[pick(static_cast<int>(built.size()))].obj);
          break;
      }
    }
    // A deleted predecessor leaves its successors heads of their chains.
    for (Bom& b : boms) b.head = b.obj->GetStandardBOMItemPredP(child) == nullptr;
    checkAll(child, "changed");
    ASSERT_TRUE(child->Rollback(false));
    // The model has to go back together with the database; the check that follows then proves that
    // the parent sees none of the child's changes.
    boms = built;
    checkAll(trn_, "rolled back");
  }
}

// A standard BOM item counts as produced only if its qualifier says production and its step
// belongs to a process. A specialised one is judged by its qualifier alone. A phantom counts as
// consumed.
TEST_F(qsSourcingTest, BOMItemsProduceOrConsumeByTheirProcess) {
  BOSiteI* site = AddSite(u"S");
  BOWarehouseItemI* item = AddItem(AddWarehouse(site, u"W"), u"I");
  BOProcessStepI* step = AddStep(AddManufacturing(u"M", site), u"10");
  // A step that belongs to no process, which makes even a production item answer TT_ToConsume.
  BOProcessStepI* loose = BOProcessStepI::Add(trn_);
  const struct {
    BOProcessStepI* step;  // null: a specialised BOM item
    BOQualifierType qualifier;
    BOTransactionType expected;
  } cases[] = {
      {step, QT_Production, TT_ToProduce},   {step, QT_Consumption, TT_ToConsume},
      {step, QT_Phantom, TT_ToConsume},      {loose, QT_Production, TT_ToConsume},
      {nullptr, QT_Production, TT_ToProduce}, {nullptr, QT_Consumption, TT_ToConsume},
  };
  for (const auto& c : cases) {
    BOBOMItem* bomItem = nullptr;
    if (c.step) {
      bomItem = static_cast<BOBOMItem*>(AddBOMItem(c.step, item, u"B", c.qualifier));
    } else {
      bomItem = static_cast<BOBOMItem*>(BOSpecializedBOMItemI::Add(trn_));
      bomItem->SetQualifierType(trn_, c.qualifier);
    }
    EXPECT_EQ(bomItem->GetTransactionType(trn_), c.expected) << c.qualifier;
  }
  // One level further down: the BOM item has no step at all, and the answer is again to consume.
  BOStandardBOMItemI* stepless = BOStandardBOMItemI::Add(trn_);
  stepless->SetQualifierType(trn_, QT_Production);
  EXPECT_EQ(static_cast<BOStandardBOMItem*>(stepless)->GetTransactionType(trn_), TT_ToConsume);
}

TEST_F(qsSourcingTest, DeletingASpecialisedOperationTwiceChangesNothingTheSecondTime) {
  BOSiteI* site = AddSite(u"S");
  BOProcessStepI* step = AddStep(AddManufacturing(u"M", site), u"10");
  BOStandardOperationI* standard = BOStandardOperationI::Add(trn_);
  standard->SetProcessStepP(trn_, step);
  standard->SetSequenceNumber(trn_, 1u);
  BOSpecializedOperationI* specialized = BOSpecializedOperationI::Add(trn_);
  specialized->SetCode(trn_, RKString(u"OP"));
  specialized->SetSiteP(trn_, site);
  specialized->SetStandardOperationP(trn_, standard);
  // A second operation from the same standard one. It shows that deleting the first removes one
  // entry and leaves the other alone, and it is used again for the rollback below.
  BOSpecializedOperationI* keeper = BOSpecializedOperationI::Add(trn_);
  keeper->SetCode(trn_, RKString(u"OP2"));
  keeper->SetStandardOperationP(trn_, standard);
  BOSpecializedOperationI* free = BOSpecializedOperationI::Add(trn_);  // from no standard operation
  // Two entries without an explicit insert: setting the link to the standard operation filled its
  // index.
  ASSERT_EQ(trn_->GetIndexCount(standard, qsBOStandardOperation_MetaInfoP->specializedOperationPV), 2);

  // The return value is the standard operation the deleted one came from. The index count drops
  // from 2 to 1 along with it.
  EXPECT_EQ(specialized->DeleteSpecializedOperation(trn_), standard);
  EXPECT_TRUE(specialized->IsDeleted(trn_, false));
  EXPECT_EQ(trn_->GetIndexCount(standard, qsBOStandardOperation_MetaInfoP->specializedOperationPV), 1);
  // Null tells the caller that nothing was deleted this time, and the count stays at 1 instead of
  // dropping for the operation that is already gone.
  EXPECT_EQ(specialized->DeleteSpecializedOperation(trn_), nullptr);
  EXPECT_EQ(trn_->GetIndexCount(standard, qsBOStandardOperation_MetaInfoP->specializedOperationPV), 1);
  EXPECT_FALSE(keeper->IsDeleted(trn_, false));
  EXPECT_FALSE(standard->IsDeleted(trn_, false));

  // Without a standard operation the call does nothing: it returns null and the object lives on.
  // Null therefore does not mean that the operation is gone.
  EXPECT_EQ(free->DeleteSpecializedOperation(trn_), nullptr);
  EXPECT_FALSE(free->IsDeleted(trn_, false));

  // A delete that is rolled back leaves the operation as it was, link and index entry included.
  DBTransaction* child = DBTransaction::Begin(db_.get(), nullptr, RKString(u"child"), trn_, 0, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(keeper->DeleteSpecializedOperation(child), standard);
  // The child sees its own delete, so the count is 0 there. After the rollback the parent still
  // counts 1.
  EXPECT_EQ(child->GetIndexCount(standard, qsBOStandardOperation_MetaInfoP->specializedOperationPV), 0);
  EXPECT_TRUE(child->Rollback(false));
  EXPECT_FALSE(keeper->IsDeleted(trn_, false));
  EXPECT_EQ(keeper->GetStandardOperationP(trn_), standard);
  EXPECT_EQ(trn_->GetIndexCount(standard, qsBOStandardOperation_MetaInfoP->specializedOperationPV), 1);
}

}  // namespace
