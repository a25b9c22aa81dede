// A warehouse's transport and storage resources: the capacity resources attached to it, each list
// holding only its own class, in the order of the warehouse's index (by code). The scenarios
// cannot print an index.
#include <string>
#include <vector>

#include "../BRRulesFixture.h"

namespace {

// Builds resources in the fixture's open transaction and reads a warehouse's index back as a list
// of codes, so one comparison covers both membership and order. Nothing is committed between the
// two steps.
class BRWarehouseResourcesTest : public BRRulesTest {
 protected:
  // X needs a static Add, SetCode and SetToWarehouseP. The result keeps its own type so that a
  // caller can go on to set members of that class, as the lorry does.
  template <class X>
  X* AddResource(BOWarehouseI* warehouse, const char16_t* code) {
    auto* resource = static_cast<X*>(X::Add(trn_));
    resource->SetCode(trn_, RKString(code));
    resource->SetToWarehouseP(trn_, warehouse);
    return resource;
  }
  std::vector<std::string> Codes(BOWarehouseI* warehouse, MTIndexI* index) {
    std::vector<std::string> codes;
    // Codes are collected in index order and not sorted here, since sorting would hide a wrong
    // order. The cast is unchecked, so the index must hold BOConstraint objects.
    for (DBLObj* obj : Entries(trn_, warehouse, static_cast<MTIndex*>(index)))
      codes.push_back(static_cast<BOConstraint*>(obj)->GetCode(trn_).AsUTF8());
    return codes;
  }
};

TEST_F(BRWarehouseResourcesTest, EachListHoldsTheAttachedResourcesOfItsClassInCodeOrder) {
  BOSiteI* site = AddSite(u"S");
  BOWarehouseI* warehouse = AddWarehouse(site, u"W");
  BOWarehouseI* far = AddWarehouse(site, u"FAR");
  BOWarehouseI* empty = AddWarehouse(site, u"EMPTY");
  auto* mode = static_cast<BOTransportModeI*>(BOTransportModeI::Add(trn_));
  mode->SetCode(trn_, RKString(u"TRUCK"));
  // B is added before A, so an index in creation order would fail the comparison.
  AddResource<BOStorageResourceI>(warehouse, u"SHELF-B");
  AddResource<BOStorageResourceI>(warehouse, u"SHELF-A");
  AddResource<BOStorageResourceI>(far, u"SHELF-FAR");
  auto* lorry = AddResource<BOTransportResourceI>(warehouse, u"LORRY");
  // Source and destination differ, which shows that only the destination's transport list gets the
  // lorry.
  lorry->SetFromWarehouseP(trn_, far);
  lorry->SetTransportModeP(trn_, mode);

  EXPECT_EQ(Codes(warehouse, qsBOWarehouse_MetaInfo_.storageResourcePV),
            (std::vector<std::string>{"SHELF-A", "SHELF-B"}));
  EXPECT_EQ(Codes(warehouse, qsBOWarehouse_MetaInfo_.transportResourcePV), (std::vector<std::string>{"LORRY"}));
  EXPECT_EQ(Codes(far, qsBOWarehouse_MetaInfo_.storageResourcePV), (std::vector<std::string>{"SHELF-FAR"}));
  EXPECT_TRUE(Codes(far, qsBOWarehouse_MetaInfo_.transportResourcePV).empty());  // it only supplies the lorry
  EXPECT_TRUE(Codes(empty, qsBOWarehouse_MetaInfo_.storageResourcePV).empty());
  EXPECT_TRUE(Codes(empty, qsBOWarehouse_MetaInfo_.transportResourcePV).empty());
}

}  // namespace
