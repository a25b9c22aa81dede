// Project copies of sourcing processes: a project warehouse SKU item that needs a way of supply of
// its own gets a copy of its source item's process, coded after the project, with the steps, the
// operation and the bill of material in effect at the project's configuration date. Components
// that are project templates are replaced by the project's SKU items, made when missing and
// reported to the caller. Each class copies itself (CreateClone); the copies of steps, operations
// and BOM items go through the plain creators, so that the rules of every member set run.
#include <utility>
#include <vector>

#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

namespace {

constexpr unsigned int kSeparatorParameter = 4604;  // INT_Separator

// The project's SKU item derived from `item`, of the item's own code; made (and appended to
// `created`) when the project has none yet.
BOProjectWarehouseSKUItem* ProjectItemOf(DBTransaction* trn, BOWarehouseItem* item, BOProject* project,
                                         std::vector<BOProjectWarehouseSKUItemI*>& created) {
  const DBLObj* projectKey = project;
  const RKString code = item->GetCode(trn);
  if (DBLObj* found =
          DBIndex::Find(trn, item, qsBOWarehouseItem_MetaInfo_.derivedProjectWarehouseSKUItemPV, &projectKey, &code))
    return static_cast<BOProjectWarehouseSKUItem*>(found);
  BOProjectWarehouseSKUItem* made = BOProjectWarehouseSKUItem::AddProjectWarehouseSKUItem(trn, item, project);
  if (made) created.push_back(made);
  return made;
}

// The copy's code: the project's code and the source's, joined by the separator; when a process of
// the copy's class already holds it, the item's code is added after another separator.
RKString ProjectProcessCode(DBTransaction* trn, BOSourcingProcess* source, BOSourcingProcess* copy,
                            BOProject* project, BOWarehouseItem* item) {
  const RKString separator = BOParameter::GetValueAsString(trn, kSeparatorParameter, nullptr);
  RKString code = project->GetCode(trn);
  code.Append(separator).Append(source->GetCode(trn));
  const int cls = copy->GetClass()->GetNo();
  if (DBIndex::Find(trn, nullptr, qsBOSourcingProcess_MetaInfo_.primaryPV, &cls, &code))
    code.Append(separator).Append(item->GetCode(trn));
  return code;
}

// The standard BOM items of the step in effect at the date, copied onto `target`; a component that
// is a project template is replaced by the project's SKU item.
void CopyEffectiveBOMItems(DBTransaction* trn, BOProcessStep* step, BOProcessStep* target, const RKDateTime& date,
                           BOProject* project, std::vector<BOProjectWarehouseSKUItemI*>& created) {
  for (DBLObj* obj : qsEntries(trn, step, qsBOProcessStep_MetaInfo_.standardBOMItemPV)) {
    auto* bomItem = static_cast<BOStandardBOMItem*>(obj);
    if (!bomItem->IsEffective(trn, date)) continue;
    auto* component = static_cast<BOWarehouseItem*>(bomItem->GetWarehouseItemP(trn));
    if (component && component->GetProjectTemplate(trn)) component = ProjectItemOf(trn, component, project, created);
    bomItem->CreateClone(trn, target, component);
  }
}

// Each copied step takes as predecessors the copy's steps coded as its source's predecessors; a
// predecessor of a code the copy lacks (a step of another process) gives no link.
void LinkCopiedSteps(DBTransaction* trn, BOSourcingProcess* copy,
                     const std::vector<std::pair<BOProcessStep*, BOProcessStep*>>& steps) {
  for (const auto& [source, target] : steps)
    for (DBLObj* predecessor : qsEntries(trn, source, qsBOProcessStep_MetaInfo_.processStepPredPV)) {
      const RKString code = static_cast<BOProcessStep*>(predecessor)->GetCode(trn);
      if (DBLObj* copied = DBIndex::Find(trn, copy, qsBOSourcingProcess_MetaInfo_.processStepPV, &code))
        DBIndex::InsertRemove(trn, target, qsBOProcessStep_MetaInfo_.processStepPredPV, copied, true);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The process copy

BOSourcingProcess* BOSourcingProcess::CreateProjectSourcingProcess(DBTransaction* trn, BOProjectWarehouseSKUItem* item,
                                                                   std::vector<BOProjectWarehouseSKUItemI*>& created) {
  auto* project = item ? static_cast<BOProject*>(item->GetProjectP(trn)) : nullptr;
  if (!project) return nullptr;
  BOSourcingProcess* copy = CreateClone(trn, item, created);
  if (!copy) return nullptr;
  DBIndex::InsertRemove(trn, copy, qsBOSourcingProcess_MetaInfo_.warehouseItemPV, item, true);
  item->SetDefaultSourcingProcessP(trn, copy);
  copy->SetCode(trn, ProjectProcessCode(trn, this, copy, project, item));

  const RKDateTime date = project->GetConfigurationDate(trn);
  std::vector<std::pair<BOProcessStep*, BOProcessStep*>> steps;
  for (DBLObj* obj : qsEntries(trn, this, qsBOSourcingProcess_MetaInfo_.processStepPV)) {
    auto* step = static_cast<BOProcessStep*>(obj);
    BOProcessStep* target = step->CreateClone(trn, copy);
    if (!target) continue;
    steps.emplace_back(step, target);
    if (BOStandardOperation* operation = step->GetEffectiveOperationP(trn, date)) operation->CreateClone(trn, target);
    CopyEffectiveBOMItems(trn, step, target, date, project, created);
  }
  LinkCopiedSteps(trn, copy, steps);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// The copies of each process kind (the project copy sets the code)

BOSourcingProcess* BOManufacturingProcess::CreateClone(DBTransaction* trn, BOProjectWarehouseSKUItem*,
                                                       std::vector<BOProjectWarehouseSKUItemI*>&) {
  BOManufacturingProcess* copy =
      AddManufacturingProcess(trn, GetCode(trn), static_cast<BOSite*>(GetSiteP(trn)), nullptr, false);
  if (copy) CopyFieldsTo(trn, copy);
  return copy;
}

BOSourcingProcess* BOPurchasingProcess::CreateClone(DBTransaction* trn, BOProjectWarehouseSKUItem*,
                                                    std::vector<BOProjectWarehouseSKUItemI*>&) {
  BOPurchasingProcess* copy =
      AddPurchasingProcess(trn, RKString(), static_cast<BOSupplier*>(GetSupplierBuyFromP(trn)), nullptr, false);
  if (!copy) return nullptr;
  CopyFieldsTo(trn, copy);
  copy->SetSupplierShipFromP(trn, GetSupplierShipFromP(trn));
  return copy;
}

// No copy when the supplying warehouse has no item of the project item's code. A supplying item
// that is a project template gets its own project SKU item, for the project of the same code at its
// site, when that project exists.
BOSourcingProcess* BODistributionProcess::CreateClone(DBTransaction* trn, BOProjectWarehouseSKUItem* item,
                                                      std::vector<BOProjectWarehouseSKUItemI*>& created) {
  RKString code = item->GetCode(trn);
  BOWarehouseItem* supplying = FindSourceWarehouseItemP(trn, code);
  if (!supplying) return nullptr;
  if (supplying->GetProjectTemplate(trn)) {
    BOSiteI* site = supplying->GetSiteP(trn);
    BOProjectI* itemProject = item->GetProjectP(trn);
    const RKString projectCode = itemProject ? itemProject->GetCode(trn) : RKString();
    if (DBLObj* project = site && itemProject ? DBIndex::Find(trn, site, qsBOSite_MetaInfo_.projectPV, &projectCode)
                                              : nullptr)
      ProjectItemOf(trn, supplying, static_cast<BOProject*>(project), created);
  }
  BODistributionProcess* copy =
      AddDistributionProcess(trn, RKString(), static_cast<BOWarehouse*>(GetWarehouseSupplyingP(trn)),
                             static_cast<BOWarehouse*>(GetWarehouseReceivingP(trn)));
  if (!copy) return nullptr;
  CopyFieldsTo(trn, copy);
  copy->SetIsGeneric(trn, false);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// The copies of a process's steps, operations and BOM items

BOProcessStep* BOProcessStep::CreateClone(DBTransaction* trn, BOSourcingProcess* process) {
  BOProcessStep* copy =
      AddProcessStep(trn, GetCode(trn), GetType(trn), process, GetSourcingProcessSupplyingP(trn) != nullptr);
  if (copy) copy->SetMultiplier(trn, GetMultiplier(trn));
  return copy;
}

BOStandardOperation* BOStandardOperation::CreateClone(DBTransaction* trn, BOProcessStep* step) {
  BOStandardOperation* copy =
      AddStandardMOperation(trn, RKString(), nullptr, GetOperationDurationQualifier(trn), 1.0, GetTransferLot(trn),
                            GetTransferTime(trn), GetYield(trn), GetRejectConstant(trn));
  if (!copy) return nullptr;
  copy->SetDescription(trn, GetDescription(trn));
  copy->SetProcessStepP(trn, step);
  copy->SetSequenceNumber(trn, GetSequenceNumber(trn));
  copy->SetEffectivityDate(trn, GetEffectivityDate(trn));
  copy->SetExpiryDate(trn, GetExpiryDate(trn));
  for (DBLObj* obj : qsEntries(trn, this, qsBOOperation_MetaInfo_.potentialResourcePV)) {
    auto* potential = static_cast<BOPotentialResource*>(obj);
    BOPotentialResource::AddPotentialResource(trn, potential->GetQuantity(trn), potential->GetOperationDuration(trn),
                                              potential->GetSetupDuration(trn), copy,
                                              static_cast<BOResource*>(potential->GetResourceP(trn)),
                                              potential->GetOperationDefaultP(trn) != nullptr);
  }
  return copy;
}

// The copy has no dates and uses nothing up; anything but a consumption becomes a production.
BOStandardBOMItem* BOStandardBOMItem::CreateClone(DBTransaction* trn, BOProcessStep* step, BOWarehouseItem* item) {
  return AddStandardBOMItem(trn, step, item, GetQuantity(trn), GetQuantityQualifier(trn), GetConstantQuantity(trn),
                            GetQualifierType(trn) == QT_Consumption, RKDateTime::minimum, RKDateTime::minimum, nullptr);
}
