#pragma once
// How a warehouse item is linked to its neighbours in the supply network: the records that the
// predecessor walks of BOWarehouseItemI return.
#include <cstdint>

class BOWarehouseItemI;
class BOSourcingProcessI;
class BOStandardBOMItemI;

// A duration that is not set (seconds).
inline constexpr std::int32_t BO_INVALID_DURATION = 2147483647;

enum BOPredecessorLinkType : int {
  PLT_None = 0,                  // never produced by the walks
  PLT_Consumption = 1,           // through a BOM item that is not of qualifier production
  PLT_Production = 2,            // through a BOM item of qualifier production
  PLT_SpecificDistribution = 3,  // through a distribution process that is not generic
  PLT_GenericDistribution = 4,   // through a generic distribution process
  PLT_DerivedFrom = 5,           // a project warehouse SKU item derived from the item
  PLT_Familly = 6,               // a SKU item of the warehouse item family
  PLT_UseUp = 7,                 // the item of the predecessor standard BOM item (use-up chain)
};

// One neighbour found by a predecessor walk; plain pointers into the caller's transaction.
struct BRBOWarehouseItemIPredLink {
  BRBOWarehouseItemIPredLink() = default;
  BRBOWarehouseItemIPredLink(BOPredecessorLinkType type, BOWarehouseItemI* whItem, BOSourcingProcessI* srcPrc,
                             BOStandardBOMItemI* stdBOMItem)
      : type_(type), whItemP_(whItem), srcPrcP_(srcPrc), stdBOMItemP_(stdBOMItem) {}
  bool operator==(const BRBOWarehouseItemIPredLink&) const = default;

  BOPredecessorLinkType type_ = PLT_None;
  BOWarehouseItemI* whItemP_ = nullptr;          // the neighbouring warehouse item
  BOSourcingProcessI* srcPrcP_ = nullptr;        // the process the link runs through, or null
  BOStandardBOMItemI* stdBOMItemP_ = nullptr;    // the standard BOM item it runs through, or null
};
