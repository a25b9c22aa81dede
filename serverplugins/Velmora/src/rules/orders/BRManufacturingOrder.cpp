// Manufacturing orders: an order that produces the warehouse item through a manufacturing process.
// Its creator, then its overrides of the order hooks in the class's slot order (defaults,
// completion, validation, the propagation tests, step generation, clone). The order has no
// triggers of its own.
#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/orders/BROrderKinds.h"

namespace {

enum : long {
  kErrNoSupplyingStep = 20910,
  kErrNoManufacturingSource = 20919,
};

// The order's process when it is a manufacturing process; null otherwise.
BOSourcingProcess* ManufacturingProcessOf(DBTransaction* trn, BOSupplyOrder* order) {
  auto* process = static_cast<BOSourcingProcess*>(order->GetSourcingProcessP(trn));
  return qsIsOfClass(process, qs_MetaInfo_.BOManufacturingProcessP) ? process : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creator

BOManufacturingOrder* BOManufacturingOrder::AddManufacturingOrder(DBTransaction* trn, const RKString& code,
                                                                  BOWarehouseItem* item, const RKDouble& quantity,
                                                                  const RKDateTime& dueDate, const BOSOStatus status,
                                                                  BOSourcingProcess* process) {
  auto* order = brorders::AddOrderOfKind<BOManufacturingOrder>(trn, code, item, quantity, dueDate);
  if (!order) return nullptr;
  order->SetSourcingProcessP(trn, process);
  order->SetStatus(trn, status);
  order->SetPropagationType(trn, PT_PropagateAddAndChanges);
  return order->AddNow(trn) ? order : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Hooks

void BOManufacturingOrder::SetDefaultValues(DBTransaction* trn) { SetPropagationType(trn, PT_PropagateAddAndChanges); }

// An order that propagates takes the warehouse item's default process when that is a manufacturing
// process.
void BOManufacturingOrder::CompleteFields(DBTransaction* trn) {
  BOPlannedSupplyOrder::CompleteFields(trn);
  BOWarehouseItemI* item = GetWarehouseItemP(trn);
  if (!item || GetSourcingProcessP(trn) || GetPropagationType(trn) == PT_NoPropagation) return;
  BOSourcingProcessI* fallback = item->GetDefaultSourcingProcessP(trn);
  if (qsIsOfClass(fallback, qs_MetaInfo_.BOManufacturingProcessP)) SetSourcingProcessP(trn, fallback);
}


// A new order that generates its steps needs a manufacturing process; a manufacturing process must
// be a source of the warehouse item.
bool BOManufacturingOrder::Validate(DBTransaction* trn) {
  if (!BOOrder::Validate(trn)) return false;
  BOSourcingProcess* process = ManufacturingProcessOf(trn, this);
  auto* item = static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn));
  if ((!process && IsPropagateAdd(trn)) || (process && !(item && item->HasSource(trn, process)))) {
    BRError noSource(trn, this, kErrNoManufacturingSource);
    return false;
  }
  return true;
}

bool BOManufacturingOrder::IsPropagateAdd(DBTransaction* trn) {
  return GetPropagationType(trn) == PT_PropagateAddAndChanges && BOSupplyOrder::IsPropagateAdd(trn);
}

bool BOManufacturingOrder::IsPropagateChanges(DBTransaction* trn) {
  const BOPropagationType type = GetPropagationType(trn);
  return (type == PT_PropagateAddAndChanges || type == PT_PropagateChanges) && BOSupplyOrder::IsPropagateChanges(trn);
}


// The process's steps, one of which must deliver the order.
bool BOManufacturingOrder::GenerateSOStep(DBTransaction* trn) {
  if (!BOPlannedSupplyOrder::GenerateSOStep(trn)) return false;
  if (GetSOStepSupplyingP(trn)) return true;
  BRError noSupplyingStep(trn, this, kErrNoSupplyingStep);
  return false;
}

BOPlannedSupplyOrder* BOManufacturingOrder::CreateClone(DBTransaction* trn) {
  BOManufacturingOrder* clone =
      AddManufacturingOrder(trn, GetCode(trn), static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn)), GetQuantity(trn),
                            GetDueDate(trn), GetStatus(trn), static_cast<BOSourcingProcess*>(GetSourcingProcessP(trn)));
  if (!clone) return nullptr;
  clone->SetPropagationType(trn, GetPropagationType(trn));
  CopyFieldsTo(trn, clone);
  return clone;
}
