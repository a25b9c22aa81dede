// The walks of a warehouse item's supply network over a small network: which neighbours each walk
// finds and how, what it leaves alone, and that cycles end.
#include "rules/BRSupplyNetwork.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "BRRulesFixture.h"

namespace {

using Links = std::vector<BRBOWarehouseItemIPredLink>;
using Items = std::vector<BOWarehouseItemI*>;

class BRSupplyNetworkTest : public BRRulesTest {
 protected:
  void SetUp() override {
    BRRulesTest::SetUp();
    site_ = AddSite(u"S");
    plant_ = AddWarehouse(site_, u"PLANT");
    depot_ = AddWarehouse(site_, u"DEPOT");
  }

  BOManufacturingProcessI* Manufacturing(const char16_t* code) {
    BOManufacturingProcessI* process = BOManufacturingProcessI::Add(trn_);
    process->SetCode(trn_, RKString(code));
    process->SetSiteP(trn_, site_);
    return process;
  }
  BODistributionProcessI* Distribution(const char16_t* code, BOWarehouseI* from, BOWarehouseI* to, bool generic) {
    BODistributionProcessI* process = BODistributionProcessI::Add(trn_);
    process->SetCode(trn_, RKString(code));
    process->SetWarehouseSupplyingP(trn_, from);
    process->SetWarehouseReceivingP(trn_, to);
    process->SetIsGeneric(trn_, generic ? 1 : 0);
    return process;
  }
  BOProcessStepI* Step(BOSourcingProcessI* process, const char16_t* code) {
    BOProcessStepI* step = BOProcessStepI::Add(trn_);
    step->SetCode(trn_, RKString(code));
    step->SetSourcingProcessP(trn_, process);
    return step;
  }
  BOStandardBOMItemI* BOM(BOProcessStepI* step, BOWarehouseItemI* item, BOQualifierType qualifier = QT_Consumption) {
    BOStandardBOMItemI* bom = BOStandardBOMItemI::Add(trn_);
    bom->SetCode(trn_, RKString::FromInt(static_cast<int>(++boms_)));
    bom->SetWarehouseItemP(trn_, item);
    bom->SetProcessStepP(trn_, step);
    bom->SetQualifierType(trn_, qualifier);
    return bom;
  }
  // Joins two objects through the two ends of a relation without link members: both indexes get their
  // entry, whether or not the schema fills the other end by itself.
  void Join(DBLObj* a, MTIndexI* aIndex, DBLObj* b, MTIndexI* bIndex) {
    ASSERT_TRUE(DBIndex::InsertRemove(trn_, a, aIndex, b, true));
    DBVector entries;
    DBIndex::GetEntries(trn_, b, bIndex, entries);
    if (std::find(entries.begin(), entries.end(), a) == entries.end()) {
      ASSERT_TRUE(DBIndex::InsertRemove(trn_, b, bIndex, a, true));
    }
  }
  void Attach(BOWarehouseItemI* item, BOSourcingProcessI* process) {
    Join(item, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV, process, qsBOSourcingProcess_MetaInfo_.warehouseItemPV);
  }
  void Attach(BOPlanningWarehouseItemGroupI* group, BOSourcingProcessI* process) {
    Join(group, qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV, process,
         qsBOSourcingProcess_MetaInfo_.planningWarehouseItemGroupPV);
  }
  BOPlanningWarehouseItemGroupI* Group(const char16_t* code, std::vector<BOWarehouseItemI*> members) {
    BOPlanningWarehouseItemGroupI* group = BOPlanningWarehouseItemGroupI::Add(trn_);
    group->SetCode(trn_, RKString(code));
    for (BOWarehouseItemI* item : members)
      Join(item, qsBOWarehouseItem_MetaInfo_.warehouseItemGroupPV, group, qsBOWarehouseItemGroup_MetaInfo_.warehouseItemPV);
    return group;
  }

  Links Pred(BOWarehouseItemI* item) {
    Links links;
    item->PredWarehouseItem(trn_, links);
    return links;
  }
  Items Succ(BOWarehouseItemI* item) {
    Items items;
    item->SuccWarehouseItem(trn_, items);
    return items;
  }

  BOSiteI* site_ = nullptr;
  BOWarehouseI* plant_ = nullptr;
  BOWarehouseI* depot_ = nullptr;
  int boms_ = 0;
};

TEST_F(BRSupplyNetworkTest, AnItemWithoutNeighboursLeavesTheVectorAsItWas) {
  BOWarehouseSKUItemI* lonely = AddItem(plant_, u"LONELY");
  BOWarehouseSKUItemI* other = AddItem(plant_, u"OTHER");
  Links links = {{PLT_None, other, nullptr, nullptr}};
  Items items = {other};
  EXPECT_FALSE(lonely->PredWarehouseItem(trn_, links));
  EXPECT_FALSE(lonely->PredWarehouseItemBOMItem(trn_, links, true));
  EXPECT_FALSE(lonely->PredWarehouseItemDistribution(trn_, links));
  EXPECT_FALSE(lonely->SuccWarehouseItem(trn_, items));
  EXPECT_FALSE(lonely->SuccWarehouseItemBOMItem(trn_, items, false));
  EXPECT_FALSE(lonely->SuccWarehouseItemDistribution(trn_, items));
  EXPECT_EQ(links, (Links{{PLT_None, other, nullptr, nullptr}}));
  EXPECT_EQ(items, (Items{other}));
  EXPECT_FALSE(lonely->HasProcess(trn_));
  EXPECT_TRUE(lonely->PlanningWIGHasProcess(trn_));  // no planning group at all
}

// A bicycle is made by process M: its step with sequence 10 consumes frames (twice, in two BOM items) and produces a
// box as a by-product. The links of a component name the items the process is attached to.
TEST_F(BRSupplyNetworkTest, BOMItemsLinkComponentsToTheItemsOfTheirProcess) {
  BOWarehouseSKUItemI* bike = AddItem(plant_, u"BIKE");
  BOWarehouseSKUItemI* frame = AddItem(plant_, u"FRAME");
  BOWarehouseSKUItemI* box = AddItem(plant_, u"BOX");
  BOManufacturingProcessI* m = Manufacturing(u"M");
  Attach(bike, m);
  BOProcessStepI* s10 = Step(m, u"10");
  BOStandardBOMItemI* frameA = BOM(s10, frame);
  BOStandardBOMItemI* frameB = BOM(Step(m, u"20"), frame);
  BOStandardBOMItemI* boxOut = BOM(s10, box, QT_Production);
  BOM(Step(Manufacturing(u"NOITEM"), u"10"), frame);  // a process no item uses: nothing
  BOStandardBOMItemI* noStep = BOStandardBOMItemI::Add(trn_);
  noStep->SetWarehouseItemP(trn_, frame);  // without step: nothing

  EXPECT_EQ(Pred(frame), (Links{{PLT_Consumption, bike, m, frameA}, {PLT_Consumption, bike, m, frameB}}));
  Links links;
  EXPECT_TRUE(box->PredWarehouseItemBOMItem(trn_, links, false));
  EXPECT_EQ(links, (Links{{PLT_Production, bike, m, boxOut}}));
  EXPECT_FALSE(box->PredWarehouseItemBOMItem(trn_, links, true));  // production skipped
  EXPECT_EQ(links.size(), 1u);
  EXPECT_TRUE(bike->HasProcess(trn_));
  // The bike's process lists the components of its steps.
  Items items;
  EXPECT_TRUE(bike->SuccWarehouseItemBOMItem(trn_, items, false));
  EXPECT_EQ(std::multiset<BOWarehouseItemI*>(items.begin(), items.end()),
            (std::multiset<BOWarehouseItemI*>{frame, frame, box}));
}

// A planning group attached to a process stands for its first member (lowest id), and only when that
// member has no process of its own.
TEST_F(BRSupplyNetworkTest, AGroupOnTheProcessStandsForItsFirstMemberWithoutProcess) {
  BOWarehouseSKUItemI* first = AddItem(plant_, u"G1");
  BOWarehouseSKUItemI* second = AddItem(plant_, u"G2");
  BOWarehouseSKUItemI* part = AddItem(plant_, u"PART");
  BOManufacturingProcessI* m = Manufacturing(u"M");
  BOPlanningWarehouseItemGroupI* group = Group(u"G", {second, first});
  Attach(group, m);
  BOStandardBOMItemI* bom = BOM(Step(m, u"10"), part);
  EXPECT_EQ(Pred(part), (Links{{PLT_Consumption, first, m, bom}}));
  Attach(first, Manufacturing(u"OWN"));
  EXPECT_TRUE(Pred(part).empty());  // the first member has its own process; the second is not asked
}

// Use-up: a BOM item with a predecessor links nothing through its process, but its own item's
// predecessors include the predecessor's item; successors the other way round.
TEST_F(BRSupplyNetworkTest, UseUpChainsLinkOldAndNewComponent) {
  BOWarehouseSKUItemI* bike = AddItem(plant_, u"BIKE");
  BOWarehouseSKUItemI* oldFrame = AddItem(plant_, u"FRAME-OLD");
  BOWarehouseSKUItemI* newFrame = AddItem(plant_, u"FRAME-NEW");
  BOManufacturingProcessI* m = Manufacturing(u"M");
  Attach(bike, m);
  BOProcessStepI* step = Step(m, u"10");
  BOStandardBOMItemI* used = BOM(step, oldFrame);
  BOStandardBOMItemI* next = BOM(step, newFrame);
  next->SetStandardBOMItemPredP(trn_, used);
  used->SetStandardBOMItemSuccP(trn_, next);
  Links bomOnly;
  EXPECT_FALSE(newFrame->PredWarehouseItemBOMItem(trn_, bomOnly, false));
  EXPECT_EQ(Pred(newFrame), (Links{{PLT_UseUp, oldFrame, m, used}}));
  EXPECT_EQ(Pred(oldFrame), (Links{{PLT_Consumption, bike, m, used}}));
  EXPECT_EQ(Succ(oldFrame), (Items{newFrame}));
}

// Distribution: the depot receives from the plant. A specific process links the depot's item of the
// same code when that item lists the process; a generic one links it only when the item has no
// process and its planning group has none either.
TEST_F(BRSupplyNetworkTest, DistributionLinksTheReceivingItemOfTheSameCode) {
  BOWarehouseI* shop = AddWarehouse(site_, u"SHOP");
  BOWarehouseSKUItemI* plantBolt = AddItem(plant_, u"BOLT");
  BOWarehouseSKUItemI* depotBolt = AddItem(depot_, u"BOLT");
  BOWarehouseSKUItemI* shopBolt = AddItem(shop, u"BOLT");
  BOWarehouseSKUItemI* plantNut = AddItem(plant_, u"NUT");
  BOWarehouseSKUItemI* shopNut = AddItem(shop, u"NUT");
  BODistributionProcessI* toDepot = Distribution(u"TO-DEPOT", plant_, depot_, false);
  BODistributionProcessI* toShop = Distribution(u"TO-SHOP", plant_, shop, true);
  Attach(depotBolt, toDepot);
  // The shop's bolt is in a planning group without process; its nut in no group.
  Group(u"SHOPGROUP", {shopBolt});
  Links links;
  EXPECT_TRUE(plantBolt->PredWarehouseItemDistribution(trn_, links));
  EXPECT_EQ(links, (Links{{PLT_SpecificDistribution, depotBolt, toDepot, nullptr},
                          {PLT_GenericDistribution, shopBolt, toShop, nullptr}}));
  EXPECT_TRUE(Pred(plantNut).empty());  // no group: not linked by the generic process
  EXPECT_TRUE(shopNut->PlanningWIGHasProcess(trn_));
  EXPECT_FALSE(shopBolt->PlanningWIGHasProcess(trn_));
  // Successors: the item that supplies each receiving item.
  EXPECT_EQ(Succ(depotBolt), (Items{plantBolt}));             // through its own process
  EXPECT_EQ(Succ(shopBolt), (Items{plantBolt}));              // through its warehouse's receiving processes
  EXPECT_EQ(Succ(plantBolt), (Items{}));
}

TEST_F(BRSupplyNetworkTest, FamiliesAndProjectCopiesLinkBothWays) {
  BOWarehouseItemFamilyI* family = BOWarehouseItemFamilyI::Add(trn_);
  family->SetCode(trn_, RKString(u"WHEELS"));
  family->SetWarehouseP(trn_, plant_);
  BOWarehouseSKUItemI* small = AddItem(plant_, u"WHEEL-S");
  BOWarehouseSKUItemI* large = AddItem(plant_, u"WHEEL-L");
  small->SetWarehouseItemFamilyP(trn_, family);
  large->SetWarehouseItemFamilyP(trn_, family);
  BOProjectWarehouseSKUItemI* copy = BOProjectWarehouseSKUItemI::Add(trn_);
  copy->SetCode(trn_, RKString(u"WHEEL-S-P1"));
  copy->SetWarehouseP(trn_, plant_);
  copy->SetDerivedFromWarehouseItemP(trn_, small);

  const Links familyLinks = Pred(family);
  ASSERT_EQ(familyLinks.size(), 2u);
  for (const BRBOWarehouseItemIPredLink& link : familyLinks) EXPECT_EQ(link.type_, PLT_Familly);
  EXPECT_EQ(Pred(small), (Links{{PLT_DerivedFrom, copy, nullptr, nullptr}}));
  EXPECT_EQ(Succ(small), (Items{family}));
  EXPECT_EQ(Succ(copy), (Items{small}));  // its derived-from item (the copy has no family)
}

// Two items that consume each other: each walk looks one step away, so walking the whole network
// with a visited set ends, and every single walk ends.
TEST_F(BRSupplyNetworkTest, ACycleEndsInBoundedTime) {
  BOWarehouseSKUItemI* a = AddItem(plant_, u"A");
  BOWarehouseSKUItemI* b = AddItem(plant_, u"B");
  BOManufacturingProcessI* ma = Manufacturing(u"MA");
  BOManufacturingProcessI* mb = Manufacturing(u"MB");
  Attach(a, ma);
  Attach(b, mb);
  BOStandardBOMItemI* bInA = BOM(Step(ma, u"10"), b);
  BOStandardBOMItemI* aInB = BOM(Step(mb, u"10"), a);
  // A use-up chain that runs in a circle.
  bInA->SetStandardBOMItemPredP(trn_, aInB);
  aInB->SetStandardBOMItemPredP(trn_, bInA);
  bInA->SetStandardBOMItemSuccP(trn_, aInB);
  aInB->SetStandardBOMItemSuccP(trn_, bInA);
  std::set<BOWarehouseItemI*> seen = {a};
  std::vector<BOWarehouseItemI*> queue = {a};
  int walks = 0;
  while (!queue.empty()) {
    BOWarehouseItemI* item = queue.back();
    queue.pop_back();
    ++walks;
    for (const BRBOWarehouseItemIPredLink& link : Pred(item))
      if (seen.insert(link.whItemP_).second) queue.push_back(link.whItemP_);
    for (BOWarehouseItemI* next : Succ(item))
      if (seen.insert(next).second) queue.push_back(next);
  }
  EXPECT_EQ(seen, (std::set<BOWarehouseItemI*>{a, b}));
  EXPECT_EQ(walks, 2);
  EXPECT_EQ(Pred(a), (Links{{PLT_UseUp, b, ma, bInA}}));
}

TEST_F(BRSupplyNetworkTest, RecommendationsAreClearedByStatusOrByKind) {
  BOWarehouseSKUItemI* item = AddItem(plant_, u"ITEM");
  BOWarehouseSKUItemI* other = AddItem(plant_, u"OTHER");
  const struct {
    int cls;  // slot
    BORecommendationStatus status;
  } rcms[] = {{qsSlot_BOExpediteRcm, RS_New},
              {qsSlot_BOPostponeRcm, RS_AutomaticallyAccepted},
              {qsSlot_BOCancelRcm, RS_AutomaticallyAccepted},
              {qsSlot_BOSONewRcm, RS_Accepted},
              {qsSlot_BOSONewRcm, RS_Rejected}};
  auto fill = [&](BOWarehouseItemI* owner) {
    for (const auto& r : rcms) {
      auto* rcm = static_cast<BORecommendationI*>(DBLObj::Add(trn_, qsClassInSlot(r.cls)));
      ASSERT_NE(rcm, nullptr);
      rcm->SetWarehouseItemP(trn_, owner);
      rcm->SetStatus(trn_, r.status);
    }
  };
  auto left = [&](BOWarehouseItemI* owner) {
    std::multiset<std::string> kinds;
    DBVector entries;
    DBIndex::GetEntries(trn_, owner, qsBOWarehouseItem_MetaInfo_.recommendationPV, entries);
    for (DBLObj* obj : entries) kinds.insert(obj->GetClassP()->GetName().AsUTF8());
    return kinds;
  };
  fill(item);
  fill(other);
  item->DeleteAllDateChangeRecommendation(trn_);
  EXPECT_EQ(left(item), (std::multiset<std::string>{"BOCancelRcm", "BOSONewRcm", "BOSONewRcm"}));
  item->DeleteAllRecommendation(trn_, false);
  EXPECT_EQ(left(item), (std::multiset<std::string>{"BOCancelRcm"}));  // automatically accepted
  other->DeleteAllRecommendation(trn_, false);
  EXPECT_EQ(left(other), (std::multiset<std::string>{"BOPostponeRcm", "BOCancelRcm"}));
  other->DeleteAllRecommendation(trn_, true);
  EXPECT_TRUE(left(other).empty());
}

}  // namespace
