// Definitions of the classes declared in IBOProcess.h, expanded from their tables, with the default
// bodies of their virtual operations and the sourcing interfaces' own operations.
#include "classes/IBOProcess.h"

#include "classes/DBIteratorE.h"
#include "frame/qsConstants.h"
#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOBOMItem, BO)
QS_DEFINE_CLASS(BOOperation, BO)
QS_DEFINE_CLASS(BOPotentialResource, BO)
QS_DEFINE_CLASS(BOProcessStep, BO)
QS_DEFINE_CLASS(BOSourcingProcess, BO)
QS_DEFINE_CLASS(BOSourcingProfile, BO)
QS_DEFINE_CLASS(BODistributionProcess, BOSourcingProcess)
QS_DEFINE_CLASS(BOManufacturingProcess, BOSourcingProcess)
QS_DEFINE_CLASS(BOPurchasingProcess, BOSourcingProcess)
QS_DEFINE_CLASS(BOSpecializedBOMItem, BOBOMItem)
QS_DEFINE_CLASS(BOSpecializedOperation, BOOperation)
QS_DEFINE_CLASS(BOStandardBOMItem, BOBOMItem)
QS_DEFINE_CLASS(BOStandardOperation, BOOperation)

namespace {
// The raw transaction behind an interface transaction (the core's only implementation).
DBTransaction* Raw(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }

// The transaction type of a BOM item of that qualifier.
BOTransactionType TransactionTypeOf(BOQualifierType qualifier) {
  return qualifier == QT_Production ? TT_ToProduce : TT_ToConsume;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Sourcing processes: the defaults every kind starts from.

MTIndexI* BOSourcingProcess::GetParameterOverrideIndexP(DBTransaction*) const {
  return qsBOSourcingProcess_MetaInfo_.parameterValueOverridePV;
}
bool BOSourcingProcess::MandatorySupplyingStep(DBTransaction*) { return true; }
BOSite* BOSourcingProcess::GetCalculatedSiteP(DBTransaction*) { return nullptr; }
BOWarehouseItem* BOSourcingProcess::FindSourceWarehouseItemP(DBTransaction*, RKString&) { return nullptr; }
long BOSourcingProcess::CalculateDistributionDuration(DBTransaction*) { return 2147483647; }
void BOSourcingProcess::CompleteFields(DBTransaction*) {}
bool BOSourcingProcess::IsValidForWarehouseItem(DBTransaction*, BOWarehouseItem*) { return true; }
BOTransactionType BOSourcingProcess::GetTransactionType(DBTransaction* trn, const BOBOMItem* item) {
  return item ? TransactionTypeOf(item->GetQualifierType(trn)) : TT_ToConsume;
}
BOSourcingProcess* BOSourcingProcess::CreateClone(DBTransaction*, BOProjectWarehouseSKUItem*,
                                                  std::vector<BOProjectWarehouseSKUItemI*>&) {
  return nullptr;
}
void BOSourcingProcess::SetHasChanged(DBTransaction*, const unsigned char&) {}

// A distribution process transfers from its supplying to its receiving warehouse.
bool BODistributionProcess::MandatorySupplyingStep(DBTransaction*) { return true; }
BOSite* BODistributionProcess::GetCalculatedSiteP(DBTransaction* trn) {
  BOWarehouse* receiving = static_cast<BOWarehouse*>(GetWarehouseReceivingP(trn));
  return receiving ? static_cast<BOSite*>(receiving->GetSiteP(trn)) : nullptr;
}
// The supplying warehouse's item index is keyed by code as codes compare (case and accents aside).
BOWarehouseItem* BODistributionProcess::FindSourceWarehouseItemP(DBTransaction* trn, RKString& code) {
  BOWarehouseI* supplying = GetWarehouseSupplyingP(trn);
  if (!supplying) return nullptr;
  return static_cast<BOWarehouseItem*>(DBIndex::Find(trn, supplying, qsBOWarehouse_MetaInfo_.warehouseItemPV, &code));
}
long BODistributionProcess::CalculateDistributionDuration(DBTransaction* trn) { return GetSupplyTime(trn); }

BOSite* BOManufacturingProcess::GetCalculatedSiteP(DBTransaction* trn) { return static_cast<BOSite*>(GetSiteP(trn)); }
bool BOManufacturingProcess::IsValidForWarehouseItem(DBTransaction* trn, BOWarehouseItem* item) {
  return item && item->GetSiteP(trn) == GetSiteP(trn);
}

// ---------------------------------------------------------------------------------------------
// BOSourcingProcessI

BOWarehouseItemI* BOSourcingProcessI::FindSourceWarehouseItemP(RKSmartPtr<DBTransactionI> trn, RKString& code) {
  return static_cast<BOSourcingProcess*>(this)->FindSourceWarehouseItemP(Raw(trn.GetPtr()), code);
}

// The item's own list of processes decides when it has one; its planning group's list only when it
// has none. Each list is searched by the process's id, not walked.
BOWarehouseItemI* BOSourcingProcessI::FindReceivingWarehouseItemP(RKSmartPtr<DBTransactionI> trn, RKString& code) {
  DBTransactionI* t = trn.GetPtr();
  RKSmartPtr<RKObjectI> found = QueryInterface(qsClassIdOfSlot(qsSlot_BODistributionProcess));
  if (!found.GetPtr()) return nullptr;
  auto* distribution = static_cast<BODistributionProcessI*>(static_cast<DBLObj*>(static_cast<DBLObjI*>(found.GetPtr())));
  BOWarehouseI* receiving = distribution->GetWarehouseReceivingP(t);
  if (!receiving) return nullptr;
  auto* item = static_cast<BOWarehouseItem*>(DBIndex::Find(t, receiving, qsBOWarehouse_MetaInfo_.warehouseItemPV, &code));
  if (!item) return nullptr;
  const std::uint32_t id = GetObjectID();
  if (t->GetIndexCount(item, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV) >= 1)
    return DBIndex::Find(t, item, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV, &id) ? item : nullptr;
  BOPlanningWarehouseItemGroupI* group = item->GetCalculatedPlanningWarehouseItemGroupP(t);
  if (!group) return nullptr;
  return DBIndex::Find(t, group, qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV, &id) ? item : nullptr;
}

// Steps in code order, each step's standard BOM items by warehouse item and code; only the head of
// each chain of BOM items counts. The vector is only appended to.
bool BOSourcingProcessI::SuccWarehouseItemBOMItem(RKSmartPtr<DBTransactionI> trn, std::vector<BOWarehouseItemI*>& items,
                                                  BOWarehouseItemI* item, bool productionOnly) {
  DBTransactionI* t = trn.GetPtr();
  const std::size_t before = items.size();
  BOSiteI* site = item ? item->GetSiteP(t) : nullptr;
  BOProcessStepI* step = nullptr;
  DBIteratorE<BOProcessStepI, qsClassIdOfSlot(qsSlot_BOProcessStep)> steps(step);
  steps.Construct(t, this, qsBOSourcingProcess_MetaInfo_.processStepPV);
  while (steps.FetchNext()) {
    if (!step) continue;
    BOStandardBOMItemI* bomItem = nullptr;
    DBIteratorE<BOStandardBOMItemI, qsClassIdOfSlot(qsSlot_BOStandardBOMItem)> bomItems(bomItem);
    bomItems.Construct(t, step, qsBOProcessStep_MetaInfo_.standardBOMItemPV);
    while (bomItems.FetchNext()) {
      if (!bomItem || bomItem->GetStandardBOMItemPredP(t)) continue;
      if (productionOnly && bomItem->GetQualifierType(t) != QT_Production) continue;
      BOWarehouseItemI* target = bomItem->GetWarehouseItemP(t);
      if (!target || target->GetSiteP(t) != site) continue;
      items.push_back(target);
    }
  }
  return items.size() > before;
}

BOSourcingProcessI* BOSourcingProcessI::CreateProjectSourcingProcess(RKSmartPtr<DBTransactionI> trn,
                                                                     BOProjectWarehouseSKUItemI* item,
                                                                     std::vector<BOProjectWarehouseSKUItemI*>& created) {
  return static_cast<BOSourcingProcess*>(this)->CreateProjectSourcingProcess(
      Raw(trn.GetPtr()), static_cast<BOProjectWarehouseSKUItem*>(item), created);
}

// ---------------------------------------------------------------------------------------------
// Operations

void BOOperation::SetModifyState(DBTransaction*, const BOChangeType&) {}
// The member reads false on every operation, standard or specialised.
void BOOperation::GetValuebaseOnStandardOperation(DBTransaction*, DBLObj*, MTMemberComputed*, void* value) {
  *static_cast<unsigned char*>(value) = 0;
}

void BOStandardOperation::SetModifyState(DBTransaction* trn, const BOChangeType& change) {
  if (auto* step = static_cast<BOProcessStep*>(GetProcessStepP(trn))) step->SetModifyState(trn, change);
}

BOSpecializedOperationI* BOStandardOperationI::CreateSpecializedOperation(DBTransactionI* trn, BOOperationStepI* step,
                                                                         const RKString& code,
                                                                         const BOResourceI* resource,
                                                                         const long& duration) {
  return static_cast<BOStandardOperation*>(this)->CreateSpecializedOperation(
      Raw(trn), static_cast<BOOperationStep*>(step), code,
      const_cast<BOResource*>(static_cast<const BOResource*>(resource)), duration);
}

// Deleting what is already deleted, or what came from no standard operation, changes nothing.
BOStandardOperation* BOSpecializedOperation::DeleteSpecializedOperation(DBTransaction* trn) {
  if (IsDeleted(trn, false)) return nullptr;
  auto* standard = static_cast<BOStandardOperation*>(GetStandardOperationP(trn));
  if (!standard) return nullptr;
  if (!Delete(trn)) return nullptr;
  return standard;
}
BOStandardOperationI* BOSpecializedOperationI::DeleteSpecializedOperation(DBTransactionI* trn) {
  return static_cast<BOSpecializedOperation*>(this)->DeleteSpecializedOperation(Raw(trn));
}

// ---------------------------------------------------------------------------------------------
// BOM items and potential resources

BOTransactionType BOBOMItem::GetTransactionType(DBTransaction* trn) const {
  return TransactionTypeOf(GetQualifierType(trn));
}
// A standard BOM item asks the process of its step; without one it is consumed.
BOTransactionType BOStandardBOMItem::GetTransactionType(DBTransaction* trn) const {
  BOProcessStepI* step = GetProcessStepP(trn);
  auto* process = step ? static_cast<BOSourcingProcess*>(step->GetSourcingProcessP(trn)) : nullptr;
  return process ? process->GetTransactionType(trn, this) : TT_ToConsume;
}

void BOPotentialResource::SetModifyState(DBTransaction* trn, const BOChangeType& change) {
  if (auto* operation = static_cast<BOOperation*>(GetOperationP(trn))) operation->SetModifyState(trn, change);
}
