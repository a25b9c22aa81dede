// Distribution processes: lanes from a supplying to a receiving warehouse, run as a shipment step,
// an optional transportation step and a reception step. The rules check the order of those steps,
// the warehouses and the lanes that another process already serves, complete the missing steps of
// a new process, and carry a change of the supply time to the orders' due dates.
//
// Triggers of BODistributionProcess, in registration order:
//   "BODistributionProcess::SetDurationFireTrigger"   set supplyTime   fire-triggers
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRIterator.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrStepsOutOfOrder = 20729;
constexpr long kErrShipmentOrReceptionMissing = 20730;
constexpr long kErrGenericLaneTaken = 20736;
constexpr long kErrLaneTakenForOwner = 20737;
constexpr long kErrSameWarehouses = 20742;

BODistributionProcess* AsDistributionProcess(DBLObj* obj) {
  return qsAsClass<BODistributionProcess>(obj, qs_MetaInfo_.BODistributionProcessP);
}

// The transport mode of the process's transport resource; null without one.
BOTransportMode* TransportModeOf(DBTransaction* trn, BODistributionProcess* process) {
  BOTransportResourceI* resource = process->GetTransportResourceP(trn);
  return resource ? static_cast<BOTransportMode*>(resource->GetTransportModeP(trn)) : nullptr;
}

// Whether any step is out of order: a shipment step after a reception or transportation step, or
// a transportation step after a reception step. Also tells which of shipment and reception exist.
bool StepsOutOfOrder(DBTransaction* trn, BODistributionProcess* process, bool& shipment, bool& reception) {
  bool outOfOrder = false;
  BRIterator<BOProcessStep> step(trn, process, qsBOSourcingProcess_MetaInfo_.processStepPV);
  while (step.FetchNext()) {
    switch (step->GetType(trn)) {
      case PST_Shipment:
        shipment = true;
        outOfOrder = outOfOrder || step->FindPredProcessStepType(trn, PST_Reception) ||
                     step->FindPredProcessStepType(trn, PST_Transportation);
        break;
      case PST_Reception:
        reception = true;
        break;
      case PST_Transportation:
        outOfOrder = outOfOrder || step->FindPredProcessStepType(trn, PST_Reception);
        break;
      default:
        break;
    }
  }
  return outOfOrder;
}

// A new step of the process, coded by its object identifier.
BOProcessStep* AddCodedStep(DBTransaction* trn, BODistributionProcess* process, BOProcessStepType type,
                            bool supplying) {
  BOProcessStep* step = BOProcessStep::AddProcessStep(trn, RKString(), type, process, supplying);
  if (step) step->SetCode(trn, RKString::Format("%09d", step->GetObjectID()));
  return step;
}

void AddPred(DBTransaction* trn, BOProcessStep* step, BOProcessStep* pred) {
  DBIndex::InsertRemove(trn, step, qsBOProcessStep_MetaInfo_.processStepPredPV, pred, true);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BODistributionProcess::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BODistributionProcess>(
      meta, u"BODistributionProcess::SetDurationFireTrigger", &SetDurationFireTrigger,
      qsBOSourcingProcess_MetaInfo_.supplyTime, BRTriggerBase::FIRE_TRIGGERS, true));
}

void BODistributionProcess::SetDurationFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BODistributionProcess* process = AsDistributionProcess(msg->objP);
  if (!process || process->IsDeleted(trn, false)) return;
  process->SetModifyState(trn, CT_RecaculateDate);
}

// ---------------------------------------------------------------------------------------------
// Checks

// The lane's own checks run only on a process that passes the checks of every process.
bool BODistributionProcess::PostValidate(DBTransaction* trn) {
  if (!BOSourcingProcess::PostValidate(trn)) return true;
  ValidateLane(trn);
  return true;
}

void BODistributionProcess::ValidateLane(DBTransaction* trn) {
  bool shipment = false;
  bool reception = false;
  if (StepsOutOfOrder(trn, this, shipment, reception)) BRError outOfOrder(trn, this, kErrStepsOutOfOrder);
  if (!shipment || !reception) BRError missing(trn, this, kErrShipmentOrReceptionMissing);
  if (IsAdded(trn, false) && GetIsGeneric(trn)) ValidateDuplicateGeneric(trn);
  BOWarehouseI* receiving = GetWarehouseReceivingP(trn);
  if (receiving && receiving == GetWarehouseSupplyingP(trn)) BRError same(trn, this, kErrSameWarehouses);
}

bool BODistributionProcess::Compare(DBTransaction* trn, BODistributionProcess* other, BOWarehouse* supplying,
                                    BOWarehouse* receiving, BOTransportMode* mode) {
  return this != other && GetWarehouseSupplyingP(trn) == supplying && GetWarehouseReceivingP(trn) == receiving &&
         GetIsGeneric(trn) == other->GetIsGeneric(trn) && TransportModeOf(trn, this) == mode;
}

bool BODistributionProcess::ValidateDuplicate(DBTransaction* trn) {
  return GetIsGeneric(trn) ? ValidateDuplicateGeneric(trn) : ValidateDuplicateSpecific(trn);
}

// Only the supplying warehouse's processes into the same receiving warehouse are read: its index is
// ordered by receiving warehouse.
bool BODistributionProcess::ValidateDuplicateGeneric(DBTransaction* trn) {
  auto* supplying = static_cast<BOWarehouse*>(GetWarehouseSupplyingP(trn));
  auto* receiving = static_cast<BOWarehouse*>(GetWarehouseReceivingP(trn));
  if (!supplying || !receiving) return true;
  BOTransportMode* mode = TransportModeOf(trn, this);
  BRIterator<BODistributionProcess> other(trn, supplying, qsBOWarehouse_MetaInfo_.supplyingDistributionProcessPV);
  const DBLObj* key = receiving;
  other.Find(&key);
  while (other.FetchNext() && other->GetWarehouseReceivingP(trn) == receiving) {
    if (!other->Compare(trn, this, supplying, receiving, mode)) continue;
    BRError taken(trn, this, kErrGenericLaneTaken, other->GetCode(trn));
    return false;
  }
  return true;
}

bool BODistributionProcess::ValidateDuplicateSpecific(DBTransaction* trn) {
  bool unique = true;
  for (DBLObj* item : qsEntries(trn, this, qsBOSourcingProcess_MetaInfo_.warehouseItemPV))
    unique = ValidateCompareAll(trn, static_cast<BO*>(item), qsBOWarehouseItem_MetaInfo_.sourcingProcessPV) && unique;
  for (DBLObj* group : qsEntries(trn, this, qsBOSourcingProcess_MetaInfo_.planningWarehouseItemGroupPV))
    unique = ValidateCompareAll(trn, static_cast<BO*>(group),
                                qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV) &&
             unique;
  return unique;
}

bool BODistributionProcess::ValidateCompareAll(DBTransaction* trn, BO* owner, MTIndexI* index) {
  auto* supplying = static_cast<BOWarehouse*>(GetWarehouseSupplyingP(trn));
  auto* receiving = static_cast<BOWarehouse*>(GetWarehouseReceivingP(trn));
  if (!supplying || !receiving) return true;
  BOTransportMode* mode = TransportModeOf(trn, this);
  for (DBLObj* entry : qsEntries(trn, owner, index)) {
    BODistributionProcess* other = AsDistributionProcess(entry);
    if (!other || !other->Compare(trn, this, supplying, receiving, mode)) continue;
    BRError taken(trn, this, kErrLaneTakenForOwner, other->GetCode(trn));
    taken.AddParam(RKString(owner->GetUniqueCode(trn)));
    return false;
  }
  return true;
}

// A warehouse item of the receiving warehouse that the supplying warehouse stocks too.
bool BODistributionProcess::IsValidForWarehouseItem(DBTransaction* trn, BOWarehouseItem* item) {
  BOWarehouseI* receiving = GetWarehouseReceivingP(trn);
  if (!item || receiving == GetWarehouseSupplyingP(trn) || item->GetWarehouseP(trn) != receiving) return false;
  RKString code = item->GetCode(trn);
  return FindSourceWarehouseItemP(trn, code) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Completion and transaction types

// A shipment step made here precedes the transportation step when there is one, else the reception
// step made here; a reception step made beside a shipment step of the user's stays unlinked.
void BODistributionProcess::CompleteFields(DBTransaction* trn) {
  BOProcessStep* shipment = FindProcessStepWithType(trn, PST_Shipment);
  BOProcessStep* transportation = FindProcessStepWithType(trn, PST_Transportation);
  BOProcessStep* reception = FindProcessStepWithType(trn, PST_Reception);
  BOProcessStep* madeShipment = shipment ? nullptr : AddCodedStep(trn, this, PST_Shipment, false);
  BOProcessStep* receptionPred = transportation ? transportation : madeShipment;
  if (transportation && madeShipment) AddPred(trn, transportation, madeShipment);
  if (reception) return;
  BOProcessStep* madeReception = AddCodedStep(trn, this, PST_Reception, true);
  if (madeReception && receptionPred) AddPred(trn, madeReception, receptionPred);
}

// A BOM item with an opposite among the process's items moves the goods between the warehouses:
// the producing side is received, the consuming side shipped.
BOTransactionType BODistributionProcess::GetTransactionType(DBTransaction* trn, const BOBOMItem* item) {
  if (!item) return BOSourcingProcess::GetTransactionType(trn, item);
  BRIterator<BOProcessStep> step(trn, this, qsBOSourcingProcess_MetaInfo_.processStepPV);
  while (step.FetchNext()) {
    BRIterator<BOStandardBOMItem> other(trn, step.GetPtr(), qsBOProcessStep_MetaInfo_.standardBOMItemPV);
    while (other.FetchNext())
      if (item->IsOpposite(trn, other.GetPtr()))
        return item->GetQualifierType(trn) == QT_Production ? TT_ToReceiveDO : TT_ToShipDO;
  }
  return BOSourcingProcess::GetTransactionType(trn, item);
}

// ---------------------------------------------------------------------------------------------
// Computed members

// The resource of the default potential resource of the first operation that has one, on the first
// transportation step, when it is a transport resource.
void BODistributionProcess::GetValuetransportResourceP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  BODistributionProcess* process = AsDistributionProcess(obj);
  if (!process) return;
  auto* result = static_cast<DBLObj**>(value);
  *result = nullptr;
  BOProcessStep* step = process->FindProcessStepWithType(trn, PST_Transportation);
  if (!step) return;
  BRIterator<BOStandardOperation> operation(trn, step, qsBOProcessStep_MetaInfo_.standardOperationPV);
  while (operation.FetchNext()) {
    BOPotentialResourceI* potential = operation->GetDefaultPotentialResourceP(trn);
    if (!potential) continue;
    *result = qsAsClass<DBLObj>(potential->GetResourceP(trn), qs_MetaInfo_.BOTransportResourceP);
    return;
  }
}
