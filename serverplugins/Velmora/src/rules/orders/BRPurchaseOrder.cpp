// Purchase orders: an order that buys the warehouse item from a supplier through a purchasing
// process. The class registers no trigger; its creator, then its overrides of the order hooks in
// the class's slot order (source, defaults, completion, earliest start, step generation, clone),
// then the supply time and the computed order dates. Its validation is the order's and its
// post-validation the supply order's (see the class declaration).
#include "admin/BOParameter.h"
#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRDates.h"
#include "rules/BRTrigger.h"
#include "rules/orders/BROrderKinds.h"

namespace {

// A purchase price of -1.0: not set.
constexpr double kPriceNotSet = -1.0;

// The supply time moves a date within the range of dates: a computed date never fails on a date
// that is not set.
using brdates::After;
using brdates::Before;

// The order's process when it is a purchasing process; null otherwise.
BOSourcingProcess* PurchasingProcessOf(DBTransaction* trn, BOSupplyOrder* order) {
  auto* process = static_cast<BOSourcingProcess*>(order->GetSourcingProcessP(trn));
  return qsIsOfClass(process, qs_MetaInfo_.BOPurchasingProcessP) ? process : nullptr;
}

// The computed members' object as a purchase order; null for an object of another class.
BOPurchaseOrder* AsPurchaseOrder(DBLObj* obj) { return qsAsClass<BOPurchaseOrder>(obj, qs_MetaInfo_.BOPurchaseOrderP); }

}  // namespace

void BOPurchaseOrder::InitTrigger(BRTriggerContainer*) {}

// ---------------------------------------------------------------------------------------------
// Creator

BOPurchaseOrder* BOPurchaseOrder::AddPurchaseOrder(DBTransaction* trn, const RKString& code, BOWarehouseItem* item,
                                                   const RKDouble& quantity, const RKDateTime& dueDate,
                                                   const BOSOStatus status, BOSourcingProcess* process) {
  auto* order = brorders::AddOrderOfKind<BOPurchaseOrder>(trn, code, item, quantity, dueDate);
  if (!order) return nullptr;
  order->SetStatus(trn, status);
  order->SetSourcingProcessP(trn, process);
  return order->AddNow(trn) ? order : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Hooks

void BOPurchaseOrder::GiveSource(DBTransaction* trn, RKString& text) {
  if (BOSupplierI* supplier = GetSupplierBuyFromP(trn)) text = supplier->GetCode(trn);
}

void BOPurchaseOrder::SetDefaultValues(DBTransaction* trn) {
  // The marker (price not set) is the member's default; a write of it would be refused.
  if (RKDouble::Compare(GetPurchasePrice(trn), kPriceNotSet) != 0) SetPurchasePrice(trn, RKDouble(kPriceNotSet));
}

// The process from the warehouse item's default when the order has none and that is a purchasing
// process; the suppliers from the purchasing process; the price from the standard cost.
void BOPurchaseOrder::CompleteFields(DBTransaction* trn) {
  BOPlannedSupplyOrder::CompleteFields(trn);
  BOWarehouseItemI* item = GetWarehouseItemP(trn);
  BOSourcingProcess* process = PurchasingProcessOf(trn, this);
  if (!GetSourcingProcessP(trn) && item) {
    auto* fallback = static_cast<BOSourcingProcess*>(item->GetDefaultSourcingProcessP(trn));
    if (qsIsOfClass(fallback, qs_MetaInfo_.BOPurchasingProcessP)) {
      SetSourcingProcessP(trn, fallback);
      process = fallback;
    }
  }
  if (process) {
    auto* purchasing = static_cast<BOPurchasingProcess*>(process);
    if (!GetSupplierBuyFromP(trn)) SetSupplierBuyFromP(trn, purchasing->GetSupplierBuyFromP(trn));
    if (!GetSupplierShipFromP(trn)) SetSupplierShipFromP(trn, purchasing->GetSupplierShipFromP(trn));
  }
  if (item && RKDouble::Compare(GetPurchasePrice(trn), kPriceNotSet) == 0)
    SetPurchasePrice(trn, RKDouble(item->GetStandardCost(trn).GetValue()));
}

// While only planned or firm planned, the order cannot start before the last on-hand update plus its
// supply time.
RKDateTime BOPurchaseOrder::GetEarliestStartDate(DBTransaction* trn) {
  const BOSOStatus status = GetStatus(trn);
  if (status != SOS_Planned && status != SOS_FirmPlanned) return GetDueStartDate(trn);
  return After(BOParameter::GetPlannerStartDate(trn), GetSupplyTime(trn));
}


// The process's steps, and a receiving step where the process makes none.
bool BOPurchaseOrder::GenerateSOStep(DBTransaction* trn) {
  if (!BOPlannedSupplyOrder::GenerateSOStep(trn)) return false;
  if (!brorders::LastReceivingStep(trn, this)) brorders::AddReceivingStep(trn, this, TT_ToReceivePO);
  return true;
}

// The clone carries the order's purchase data: price, suppliers and delivery dates.
BOPlannedSupplyOrder* BOPurchaseOrder::CreateClone(DBTransaction* trn) {
  BOPurchaseOrder* clone =
      AddPurchaseOrder(trn, GetCode(trn), static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn)), GetQuantity(trn),
                       GetDueDate(trn), GetStatus(trn), static_cast<BOSourcingProcess*>(GetSourcingProcessP(trn)));
  if (!clone) return nullptr;
  // A price not set is the clone's own default: it keeps what its completion gave it.
  if (RKDouble::Compare(GetPurchasePrice(trn), kPriceNotSet) != 0) clone->SetPurchasePrice(trn, GetPurchasePrice(trn));
  clone->SetSupplierBuyFromP(trn, GetSupplierBuyFromP(trn));
  clone->SetSupplierShipFromP(trn, GetSupplierShipFromP(trn));
  clone->SetPlannedDeliveryDate(trn, GetPlannedDeliveryDate(trn));
  clone->SetConfirmedDeliveryDate(trn, GetConfirmedDeliveryDate(trn));
  clone->SetChangedDeliveryDate(trn, GetChangedDeliveryDate(trn));
  CopyFieldsTo(trn, clone);
  return clone;
}

// ---------------------------------------------------------------------------------------------
// Supply time and order dates

std::int32_t BOPurchaseOrder::GetSupplyTime(DBTransaction* trn) {
  if (BOSourcingProcess* process = PurchasingProcessOf(trn, this))
    if (const std::int32_t supplyTime = process->GetSupplyTime(trn); supplyTime != 0) return supplyTime;
  BOWarehouseItemI* item = GetWarehouseItemP(trn);
  return item ? item->GetLeadTime(trn) : 0;
}

// A planned order arrives at the earliest after the last on-hand update plus its supply time (an
// item never constrained: after the update itself); any other order on its due date.
void BOPurchaseOrder::GetValueplannedDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOPurchaseOrder* order = AsPurchaseOrder(obj);
  if (!order) return;
  RKDateTime date = order->GetDueDate(trn);
  BOWarehouseItemI* item = order->GetWarehouseItemP(trn);
  if (order->GetStatus(trn) == SOS_Planned && item) {
    RKDateTime earliest = BOParameter::GetPlannerStartDate(trn);
    if (item->GetConstraintType(trn) != CT_Never) earliest = After(earliest, order->GetSupplyTime(trn));
    if (earliest > date) date = earliest;
  }
  *static_cast<RKDateTime*>(value) = date;
}
void BOPurchaseOrder::GetValueplannedOrderDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOPurchaseOrder* order = AsPurchaseOrder(obj);
  if (!order) return;
  *static_cast<RKDateTime*>(value) = Before(order->GetPlannedStartDate(trn), order->GetSupplyTime(trn));
}
void BOPurchaseOrder::GetValuedueOrderDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOPurchaseOrder* order = AsPurchaseOrder(obj);
  if (!order) return;
  *static_cast<RKDateTime*>(value) = Before(order->GetDueStartDate(trn), order->GetSupplyTime(trn));
}
void BOPurchaseOrder::GetValueactualOrderDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOPurchaseOrder* order = AsPurchaseOrder(obj);
  if (!order) return;
  *static_cast<RKDateTime*>(value) = Before(order->CalculateActualStartDate(trn), order->GetSupplyTime(trn));
}
