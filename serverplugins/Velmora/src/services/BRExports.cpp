// The three exports for an outside planning system: the items each customer receives, the items
// each supplier delivers, and the sourcing processes of every warehouse item. They only read the
// service's transaction and write one file each (BRExportFile: UTF-8, confined to the export
// directory, replaced only when complete).
//
// Result: 0 when the file is written; 1022 when the separator cannot be used or the file cannot be
// written, with one console line naming the path and the reason (no file is left, an older one is
// unchanged).
#include <algorithm>
#include <vector>

#include "classes/qsInterfaces.h"
#include "rules/BRIterator.h"
#include "BRExportFile.h"
#include "services/BRService.h"
#include "tarvandcore/RKConsole.h"
#include "types/qsEnums.h"

namespace {

// The items of one partner, each once: a vector sorted by object identifier, searched by bisection.
class BRItemSet {
 public:
  void Add(BOItemI* item)
  {
    if (!item) return;
    const auto at = std::lower_bound(itsItems.begin(), itsItems.end(), item, CompareItem);
    if (at == itsItems.end() || *at != item) itsItems.insert(at, item);
  }
  void Clear() { itsItems.clear(); }
  const std::vector<BOItemI*>& Items() const { return itsItems; }

 private:
  static bool CompareItem(const BOItemI* a, const BOItemI* b) { return a->GetObjectID() < b->GetObjectID(); }
  std::vector<BOItemI*> itsItems;
};

BOItemI* ItemOf(DBTransaction* trn, BOWarehouseItemI* warehouseItem)
{
  return warehouseItem ? static_cast<BOWarehouseItem*>(warehouseItem)->GetItemP(trn) : nullptr;
}

// One line per item of the set: the partner's code, then the item's code.
void WritePartnerItems(BRExportFile& file, DBTransaction* trn, const BOGeoLocationI* partner, const BRItemSet& items)
{
  for (BOItemI* item : items.Items()) {
    file.Field(partner->GetCode(trn));
    file.Field(item->GetCode(trn));
    file.EndLine();
  }
}

template <class X>
RKString CodeOf(DBTransaction* trn, const X* object)
{
  return object ? RKString(object->GetCode(trn)) : RKString();
}

}  // namespace

// Reads the path and the separator, lets `fill` write the lines, and writes the file.
template <class Group, class Fill>
static RKErrorID RunExport(const BRService& service, const DBOperArgVals& args, Fill fill)
{
  const RKString path = service.ReadString(args, Group::filePathP);
  const RKString separator = service.ReadString(args, Group::separatorP);
  std::string refusal;
  if (!BRExportFile::SeparatorAllowed(separator)) {
    refusal = "the separator holds a double quote or a line break";
  } else {
    BRExportFile file(separator);
    fill(file);
    refusal = file.WriteUnderExportDirectory(path);
  }
  if (refusal.empty()) return RKErrorID::SUCCESS;
  GlbGetCout(1) << "export " << BRService::OnOneLine(path.AsUTF8()) << " not written: "
                << BRService::OnOneLine(refusal) << RKEndl;
  return BRService::Failed();
}

RKErrorID BRService::WriteCustomerItems(const DBOperArgVals& args)
{
  DBTransaction* trn = Trn();
  return RunExport<Meta::ExportCustomerItems>(*this, args, [trn](BRExportFile& file) {
    BRItemSet items;
    BRIterator<BOCustomer> customer(trn, nullptr, qsBOCustomer_MetaInfo_.primaryPV);
    while (customer.FetchNext()) {
      items.Clear();
      BRIterator<BOCustomerOrderLine> line(trn, customer.GetPtr(), qsBOCustomer_MetaInfo_.shipToCustomerOrderLinePV);
      while (line.FetchNext()) items.Add(ItemOf(trn, line->GetWarehouseItemP(trn)));
      WritePartnerItems(file, trn, customer.GetPtr(), items);
    }
  });
}

RKErrorID BRService::WriteSupplierItems(const DBOperArgVals& args)
{
  DBTransaction* trn = Trn();
  return RunExport<Meta::ExportSupplierItems>(*this, args, [trn](BRExportFile& file) {
    BRItemSet items;
    BRIterator<BOSupplier> supplier(trn, nullptr, qsBOSupplier_MetaInfo_.primaryPV);
    while (supplier.FetchNext()) {
      items.Clear();
      BRIterator<BOPurchasingProcess> process(trn, supplier.GetPtr(), qsBOSupplier_MetaInfo_.purchasingSourceShipFromPV);
      while (process.FetchNext()) {
        BRIterator<BOWarehouseItem> direct(trn, process.GetPtr(), qsBOSourcingProcess_MetaInfo_.warehouseItemPV);
        while (direct.FetchNext()) items.Add(ItemOf(trn, direct.GetPtr()));
        BRIterator<BOPlanningWarehouseItemGroup> group(trn, process.GetPtr(),
                                                       qsBOSourcingProcess_MetaInfo_.planningWarehouseItemGroupPV);
        while (group.FetchNext()) {
          BRIterator<BOWarehouseItem> member(trn, group.GetPtr(), qsBOWarehouseItemGroup_MetaInfo_.warehouseItemPV);
          while (member.FetchNext()) items.Add(ItemOf(trn, member.GetPtr()));
        }
      }
      WritePartnerItems(file, trn, supplier.GetPtr(), items);
    }
  });
}

RKErrorID BRService::WriteProcesses(const DBOperArgVals& args)
{
  DBTransaction* trn = Trn();
  return RunExport<Meta::ExportProcesses>(*this, args, [trn](BRExportFile& file) {
    BRIterator<BOWarehouseItem> warehouseItem(trn, BOWarehouseItemI::GetMTClassP(trn).GetPtr());
    while (warehouseItem.FetchNext()) {
      // Without item or warehouse no process of the item is written, nor for a warehouse without
      // site.
      BOItemI* item = ItemOf(trn, warehouseItem.GetPtr());
      BOWarehouseI* warehouse = warehouseItem->GetWarehouseP(trn);
      BOSiteI* site = warehouse ? warehouse->GetSiteP(trn) : nullptr;
      if (!item || !site) continue;
      BRIterator<BOSourcingProcess> process(trn, warehouseItem.GetPtr(),
                                            qsBOWarehouseItem_MetaInfo_.availableSourcingProcessPV);
      while (process.FetchNext()) {
        file.Field(item->GetCode(trn));
        file.Field(warehouse->GetCode(trn));
        file.Field(site->GetCode(trn));
        file.Field(process->GetCode(trn));
        // The kind of process and its partner. A purchasing process without supplier, or a
        // distribution process without supplying warehouse (or its site), leaves those fields empty.
        switch (process->GetClassP()->GetNo()) {
          case CT_BOManufacturingProcess:
            file.Field(u"M");
            file.Field(RKString());
            file.Field(RKString());
            break;
          case CT_BOPurchasingProcess: {
            const auto* purchasing = static_cast<const BOPurchasingProcess*>(process.GetPtr());
            const BOSupplierI* supplier = purchasing->GetSupplierShipFromP(trn);
            if (!supplier) supplier = purchasing->GetSupplierBuyFromP(trn);
            file.Field(u"P");
            file.Field(CodeOf(trn, supplier));
            file.Field(RKString());
            break;
          }
          case CT_BODistributionProcess: {
            const auto* distribution = static_cast<const BODistributionProcess*>(process.GetPtr());
            const BOWarehouseI* supplying = distribution->GetWarehouseSupplyingP(trn);
            file.Field(u"D");
            file.Field(CodeOf(trn, supplying));
            file.Field(CodeOf(trn, supplying ? supplying->GetSiteP(trn) : nullptr));
            break;
          }
          default:  // no other kind of sourcing process exists
            file.Field(RKString());
            file.Field(RKString());
            file.Field(RKString());
            break;
        }
        file.EndLine();
      }
    }
  });
}
