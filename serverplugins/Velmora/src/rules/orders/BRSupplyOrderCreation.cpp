// Supply orders of one warehouse item made through a sourcing process: the choice of the process for
// a date and quantity or for a distribution origin, and the creation of one planned order through
// the process of the kind it gives.
#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

namespace {

// Whether the process's effectivity and expiry admit the quantity on the date: the quantity above
// the effectivity quantity and not above the expiry quantity (0: none), the date after the
// effectivity date and not after the expiry date (minimum: none).
bool Admits(DBTransaction* trn, BOSourcingProcess* process, const RKDouble& quantity, const RKDateTime& date) {
  if (RKDouble::Compare(quantity, process->GetEffectivityQty(trn)) <= 0) return false;
  const RKDouble expiryQty = process->GetExpiryQty(trn);
  if (!expiryQty.IsZero() && RKDouble::Compare(quantity, expiryQty) > 0) return false;
  if (!(process->GetEffectivityDate(trn) < date)) return false;
  const RKDateTime expiry = process->GetExpiryDate(trn);
  return expiry.IsMinimum() || expiry >= date;
}

}  // namespace

BOSourcingProcess* BOWarehouseItem::FindSourceProcess(DBTransaction* trn, const RKDateTime& date,
                                                      const RKDouble& quantity) {
  const DBVector available = qsEntries(trn, this, qsBOWarehouseItem_MetaInfo_.availableSourcingProcessPV);
  for (DBLObj* obj : available)
    if (Admits(trn, static_cast<BOSourcingProcess*>(obj), quantity, date)) return static_cast<BOSourcingProcess*>(obj);
  // None qualifies: the first available process is the default.
  return available.empty() ? nullptr : static_cast<BOSourcingProcess*>(available.front());
}

BOSourcingProcess* BOWarehouseItem::FindSourceProcess(DBTransaction* trn, BOWarehouseItem*& origin) {
  RKString code = GetCode(trn);
  for (DBLObj* obj : qsEntries(trn, this, qsBOWarehouseItem_MetaInfo_.availableSourcingProcessPV)) {
    if (!qsIsOfClass(obj, qs_MetaInfo_.BODistributionProcessP)) continue;
    auto* process = static_cast<BOSourcingProcess*>(obj);
    BOWarehouseItem* supplying = process->FindSourceWarehouseItemP(trn, code);
    if (!origin) {
      origin = supplying;
      return process;
    }
    if (supplying == origin) return process;
  }
  return nullptr;
}

BOSupplyOrder* BOWarehouseItem::AddSupplyOrder(DBTransaction* trn, const RKDouble& quantity, const RKDateTime& date,
                                               BOSourcingProcess* process) {
  if (!process) {
    const DBVector available = qsEntries(trn, this, qsBOWarehouseItem_MetaInfo_.availableSourcingProcessPV);
    if (available.empty()) return nullptr;
    process = static_cast<BOSourcingProcess*>(available.front());
  }
  return AddSupplyOrderOfKind(trn, process, quantity, date, process);
}

BOSupplyOrder* BOWarehouseItem::AddSupplyOrderOfKind(DBTransaction* trn, BOSourcingProcess* kind,
                                                     const RKDouble& quantity, const RKDateTime& date,
                                                     BOSourcingProcess* process) {
  // The empty code: the order is numbered from its site's counter.
  const RKString code;
  switch (kind->GetClass()->GetNo()) {
    case CT_BOManufacturingProcess:
      return BOManufacturingOrder::AddManufacturingOrder(trn, code, this, quantity, date, SOS_Planned, process);
    case CT_BOPurchasingProcess:
      return BOPurchaseOrder::AddPurchaseOrder(trn, code, this, quantity, date, SOS_Planned, process);
    case CT_BODistributionProcess:
      return BODistributionOrder::AddDistributionOrder(trn, code, this, quantity, date, SOS_Planned, nullptr, process);
    default:
      return nullptr;
  }
}
