// Distribution orders: an order that moves a quantity of an item from an origin warehouse item to
// the ordered one. Its creator, then its overrides of the order hooks in the class's slot order
// (source and destination, defaults, completion, validation, step generation, clone), then the
// transport resource and the quantity to ship. The order has no triggers of its own.
#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/orders/BROrderKinds.h"

namespace {

enum : long {
  kErrOtherItem = 20912,
  kErrNoOrigin = 20913,
  kErrNoTransferTime = 20923,
};

// A transfer time that is not set.
constexpr std::int32_t kDurationNotSet = BO_INVALID_DURATION;

// ---------------------------------------------------------------------------------------------
// Creator

// The creator, and the clone's: a transfer time given (not kDurationNotSet) is the order's own and is
// kept by its completion, so that its steps are dated with it.
BODistributionOrder* AddOrder(DBTransaction* trn, const RKString& code, BOWarehouseItem* item, const RKDouble& quantity,
                              const RKDateTime& dueDate, const BOSOStatus status, BOWarehouseItem* origin,
                              BOSourcingProcess* process, std::int32_t transfer) {
  auto* order = brorders::AddOrderOfKind<BODistributionOrder>(trn, code, item, quantity, dueDate);
  if (!order) return nullptr;
  order->SetStatus(trn, status);
  order->SetWarehouseItemDistributionOriginP(trn, origin);
  order->SetSourcingProcessP(trn, process);
  if (transfer != kDurationNotSet) order->SetTransferTime(trn, transfer);
  return order->AddNow(trn) ? order : nullptr;
}

}  // namespace

BODistributionOrder* BODistributionOrder::AddDistributionOrder(DBTransaction* trn, const RKString& code,
                                                               BOWarehouseItem* item, const RKDouble& quantity,
                                                               const RKDateTime& dueDate, const BOSOStatus status,
                                                               BOWarehouseItem* origin, BOSourcingProcess* process) {
  return AddOrder(trn, code, item, quantity, dueDate, status, origin, process, kDurationNotSet);
}

// ---------------------------------------------------------------------------------------------
// Hooks

void BODistributionOrder::GiveSource(DBTransaction* trn, RKString& text) {
  brorders::GiveWarehouseCode(trn, GetWarehouseItemDistributionOriginP(trn), text);
}

void BODistributionOrder::GiveDestination(DBTransaction* trn, RKString& text) {
  brorders::GiveWarehouseCode(trn, GetWarehouseItemP(trn), text);
}

void BODistributionOrder::SetDefaultValues(DBTransaction* trn) { SetTransferTime(trn, kDurationNotSet); }

// The origin and the process from the warehouse item when they are missing, and the transfer time
// from the process.
void BODistributionOrder::CompleteFields(DBTransaction* trn) {
  BOPlannedSupplyOrder::CompleteFields(trn);
  std::int32_t transfer = GetTransferTime(trn);
  if (auto* item = static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn))) {
    auto* process = static_cast<BOSourcingProcess*>(GetSourcingProcessP(trn));
    auto* origin = static_cast<BOWarehouseItem*>(GetWarehouseItemDistributionOriginP(trn));
    if (!process) {
      if (BOSourcingProcess* found = item->FindSourceProcess(trn, origin)) {
        SetWarehouseItemDistributionOriginP(trn, origin);
        SetSourcingProcessP(trn, found);
        process = found;
      }
    } else if (!origin) {
      RKString code = item->GetCode(trn);
      origin = process->FindSourceWarehouseItemP(trn, code);
      SetWarehouseItemDistributionOriginP(trn, origin);
    }
    if (transfer == kDurationNotSet && origin) {
      const long duration = process ? process->CalculateDistributionDuration(trn) : 0;
      transfer = duration == kDurationNotSet ? 0 : static_cast<std::int32_t>(duration);
    }
  }
  SetTransferTime(trn, transfer);
}

bool BODistributionOrder::Validate(DBTransaction* trn) {
  if (!BOOrder::Validate(trn)) return false;
  auto* origin = static_cast<BOWarehouseItem*>(GetWarehouseItemDistributionOriginP(trn));
  if (!origin) {
    BRError noOrigin(trn, this, kErrNoOrigin);
    return false;
  }
  // The order checks above make sure of the warehouse item.
  BOItem* item = static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn))->GetItemP(trn);
  if (!item || item != origin->GetItemP(trn)) {
    BRError otherItem(trn, this, kErrOtherItem);
    return false;
  }
  if (GetTransferTime(trn) == kDurationNotSet) {
    BRError noTransferTime(trn, this, kErrNoTransferTime);
    return false;
  }
  return true;
}

// The steps of the process, then a receiving step at the destination and a shipping step at the
// origin where the process made none; the shipping step ships the quantity out of the origin.
bool BODistributionOrder::GenerateSOStep(DBTransaction* trn) {
  if (!BOPlannedSupplyOrder::GenerateSOStep(trn)) return false;
  BOSOStep* receiving = brorders::LastReceivingStep(trn, this);
  BOSOStep* shipping = brorders::LastShippingStep(trn, this);
  if (!receiving) receiving = brorders::AddReceivingStep(trn, this, TT_ToReceiveDO);
  if (!shipping) {
    shipping = brorders::AddCodedStep(trn, this, qs_MetaInfo_.BOIntShippingStepP);
    // The goods shipped are the goods received: the added shipping step precedes the receiving step,
    // the added one or the process's.
    if (shipping && receiving) DBIndex::InsertRemove(trn, shipping, qsBOSOStep_MetaInfo_.SOStepSuccPV, receiving, true);
  }
  if (shipping)
    BOSOStepDemandTransaction::AddSOStepDemandTransaction(
        trn, TT_ToShipDO, static_cast<BOWarehouseItem*>(GetWarehouseItemDistributionOriginP(trn)), nullptr, shipping);
  return true;
}

BOPlannedSupplyOrder* BODistributionOrder::CreateClone(DBTransaction* trn) {
  // The clone keeps the order's own transfer time, a time set by hand included.
  BODistributionOrder* clone =
      AddOrder(trn, GetCode(trn), static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn)), GetQuantity(trn),
               GetDueDate(trn), GetStatus(trn), static_cast<BOWarehouseItem*>(GetWarehouseItemDistributionOriginP(trn)),
               static_cast<BOSourcingProcess*>(GetSourcingProcessP(trn)), GetTransferTime(trn));
  if (clone) CopyFieldsTo(trn, clone);
  return clone;
}

// ---------------------------------------------------------------------------------------------
// Transport and quantity to ship

// The transport resource of the first assignment of the order's operation steps (exactly that class)
// that books one.
BOTransportResource* BODistributionOrder::ComputeTransportP(DBTransaction* trn) {
  for (DBLObj* step : qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV)) {
    if (step->GetClass()->GetID() != qsClassIdOfSlot(qsSlot_BOOperationStep)) continue;
    for (DBLObj* obj : qsEntries(trn, step, qsBOOperationStep_MetaInfo_.resourceAssignmentPV)) {
      BOResourceI* resource = static_cast<BOResourceAssignment*>(obj)->GetResourceP(trn);
      if (qsIsOfClass(resource, qs_MetaInfo_.BOTransportResourceP))
        return static_cast<BOTransportResource*>(static_cast<BOResource*>(resource));
    }
  }
  return nullptr;
}

// The quantity the first shipping step supplies; 0 for an order of fewer than two steps.
void BODistributionOrder::GetValueqtyToShip(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  RKDouble quantity;
  const DBVector steps = qsEntries(trn, obj, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV);
  if (steps.size() >= 2)
    for (DBLObj* step : steps)
      if (static_cast<BOSOStep*>(step)->IsShippingStep(trn)) {
        quantity = static_cast<BOSOStep*>(step)->GetQtyToSupply(trn);
        break;
      }
  *static_cast<RKDouble*>(value) = quantity;
}
