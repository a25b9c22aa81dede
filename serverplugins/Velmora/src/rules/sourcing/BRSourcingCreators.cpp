// The plain creators of the sourcing network: each adds its object and sets its members in the
// order given, so that the traps of every set see the members set before it.
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

namespace {

// T and cls must name the same class: cls decides what is added to the transaction, T decides the
// pointer type handed back, and nothing here ties the two together. Callers test the result for
// null before the first set.
template <class T>
T* AddOf(DBTransaction* trn, MTClassI* cls) {
  return qsAsClass<T>(DBLObj::Add(trn, cls), cls);
}

// Lists the process on the item, when there is one.
void ListOnItem(DBTransaction* trn, BOSourcingProcess* process, BOWarehouseItem* item, bool makeDefault) {
  // The project copies pass a null item and end here without a listing;
  // CreateProjectSourcingProcess lists the copy on the project item and makes it the default
  // itself.
  if (item) process->AddWarehouseItem(trn, item, makeDefault);
}

}  // namespace

// The code may be empty: a project copy is made with an empty one and gets its real code later
// from ProjectProcessCode.
BODistributionProcess* BODistributionProcess::AddDistributionProcess(DBTransaction* trn, const RKString& code,
                                                                     BOWarehouse* supplying, BOWarehouse* receiving) {
  auto* process = AddOf<BODistributionProcess>(trn, qs_MetaInfo_.BODistributionProcessP);
  if (!process) return nullptr;
  process->SetCode(trn, code);
  // Receiving goes before supplying, the reverse of the parameter order, so traps on the supplying
  // warehouse already find the receiving one.
  process->SetWarehouseReceivingP(trn, receiving);
  process->SetWarehouseSupplyingP(trn, supplying);
  return process;
}

BOManufacturingProcess* BOManufacturingProcess::AddManufacturingProcess(DBTransaction* trn, const RKString& code,
                                                                        BOSite* site, BOWarehouseItem* item,
                                                                        bool makeDefault) {
  auto* process = AddOf<BOManufacturingProcess>(trn, qs_MetaInfo_.BOManufacturingProcessP);
  if (!process) return nullptr;
  process->SetCode(trn, code);
  process->SetSiteP(trn, site);
  // Listing comes last, so that whatever it triggers finds the process with its code and site.
  ListOnItem(trn, process, item, makeDefault);
  return process;
}

// No step is made here. CompleteFields adds the reception step when there is none, and
// PostValidate raises an error for a process still lacking it.
BOPurchasingProcess* BOPurchasingProcess::AddPurchasingProcess(DBTransaction* trn, const RKString& code,
                                                               BOSupplier* supplier, BOWarehouseItem* item,
                                                               bool makeDefault) {
  auto* process = AddOf<BOPurchasingProcess>(trn, qs_MetaInfo_.BOPurchasingProcessP);
  if (!process) return nullptr;
  process->SetCode(trn, code);
  process->SetSupplierBuyFromP(trn, supplier);
  ListOnItem(trn, process, item, makeDefault);
  return process;
}

BOProcessStep* BOProcessStep::AddProcessStep(DBTransaction* trn, const RKString& code, BOProcessStepType type,
                                             BOSourcingProcess* process, bool supplying) {
  auto* step = AddOf<BOProcessStep>(trn, qs_MetaInfo_.BOProcessStepP);
  if (!step) return nullptr;
  step->SetCode(trn, code);
  // While the step has no process, SetModifyState finds nothing to pass a change to, so this
  // starting value causes no recalculation. Creators that need another multiplier set it
  // afterwards.
  step->SetMultiplier(trn, 1.0);
  step->SetType(trn, type);
  // This set makes the process regenerate through SetSourceProcessPFireTrigger; code, multiplier
  // and type are in place by then.
  step->SetSourcingProcessP(trn, process);
  // The supplying link names the same process as the step's own link, which SetValidate demands
  // when both are set.
  if (supplying) step->SetSourcingProcessSupplyingP(trn, process);
  return step;
}

// Works in two ways. With a process it also makes a production step that takes the code and the
// multiplier. With a null process both arguments go unused and the caller links the operation to a
// step itself, as SetValuesafetyTime does: its multiplier of 0.0 reaches no step.
BOStandardOperation* BOStandardOperation::AddStandardMOperation(DBTransaction* trn, const RKString& code,
                                                                BOSourcingProcess* process,
                                                                BOOperationDurationQualifier qualifier,
                                                                const RKDouble& multiplier,
                                                                const RKDouble& transferLot, const long& transferTime,
                                                                const RKDouble& yield,
                                                                const RKDouble& rejectConstant) {
  auto* operation = AddOf<BOStandardOperation>(trn, qs_MetaInfo_.BOStandardOperationP);
  if (!operation) return nullptr;
  if (process) {
    BOProcessStep* step = BOProcessStep::AddProcessStep(trn, code, PST_Production, process, false);
    // Replaces the 1.0 given by AddProcessStep. The step already has its process here, so
    // SetMultiplierFireTrigger can pass a quantity recalculation on to it.
    if (step) step->SetMultiplier(trn, multiplier);
    operation->SetProcessStepP(trn, step);
  }
  operation->SetOperationDurationQualifier(trn, qualifier);
  operation->SetTransferLot(trn, transferLot);
  operation->SetTransferTime(trn, transferTime);
  operation->SetYield(trn, yield);
  operation->SetRejectConstant(trn, rejectConstant);
  return operation;
}

// The multiplier is kept on the operation itself, whereas AddStandardMOperation puts it on the
// step. The values come from the arguments; none is read from the standard operation.
BOSpecializedOperation* BOSpecializedOperation::AddSpecializedMOperation(
    DBTransaction* trn, const RKString& code, const RKString& description, BOStandardOperation* standard,
    BOSite* site, BOOperationDurationQualifier qualifier, const RKDouble& transferLot, const long& transferTime,
    const RKDouble& yield, const RKDouble& rejectConstant, const RKDouble& multiplier) {
  auto* operation = AddOf<BOSpecializedOperation>(trn, qs_MetaInfo_.BOSpecializedOperationP);
  if (!operation) return nullptr;
  operation->SetCode(trn, code);
  operation->SetDescription(trn, description);
  operation->SetStandardOperationP(trn, standard);
  operation->SetSiteP(trn, site);
  operation->SetOperationDurationQualifier(trn, qualifier);
  operation->SetTransferLot(trn, transferLot);
  operation->SetTransferTime(trn, transferTime);
  operation->SetYield(trn, yield);
  operation->SetRejectConstant(trn, rejectConstant);
  operation->SetMultiplier(trn, multiplier);
  return operation;
}

BOStandardBOMItem* BOStandardBOMItem::AddStandardBOMItem(DBTransaction* trn, BOProcessStep* step,
                                                         BOWarehouseItem* item, RKDouble quantity,
                                                         BOBOMQuantityQualifier quantityQualifier,
                                                         RKDouble constantQuantity, bool consumption,
                                                         const RKDateTime& effectivityDate,
                                                         const RKDateTime& expiryDate,
                                                         BOStandardBOMItem* predecessor) {
  auto* bomItem = AddOf<BOStandardBOMItem>(trn, qs_MetaInfo_.BOStandardBOMItemP);
  if (!bomItem) return nullptr;
  // The code is the object's own number, so it can be set only once the object exists. It is
  // padded with zeros to nine digits: 4711 gives 000004711.
  bomItem->SetCode(trn, RKString::Format("%09d", bomItem->GetObjectID()));
  bomItem->SetWarehouseItemP(trn, item);
  bomItem->SetQuantity(trn, quantity);
  bomItem->SetQuantityQualifier(trn, quantityQualifier);
  bomItem->SetConstantQuantity(trn, constantQuantity);
  // Traps of the step link see the item and its quantities, but not yet the dates, the qualifier
  // type or the predecessor given here.
  bomItem->SetProcessStepP(trn, step);
  bomItem->SetEffectivityDate(trn, effectivityDate);
  bomItem->SetExpiryDate(trn, expiryDate);
  bomItem->SetQualifierType(trn, consumption ? QT_Consumption : QT_Production);
  bomItem->SetStandardBOMItemPredP(trn, predecessor);
  return bomItem;
}

// The resource may be null. A safety time of 3600 on an operation without a default arrives as
// quantity 0.0, duration 3600, setup 0, no resource and makeDefault true, and GetValuesafetyTime
// then reads the 3600 back.
BOPotentialResource* BOPotentialResource::AddPotentialResource(DBTransaction* trn, const RKDouble& quantity,
                                                               const long& operationDuration,
                                                               const long& setupDuration, BOOperation* operation,
                                                               BOResource* resource, bool makeDefault) {
  auto* potential = AddOf<BOPotentialResource>(trn, qs_MetaInfo_.BOPotentialResourceP);
  if (!potential) return nullptr;
  potential->SetQuantity(trn, quantity);
  potential->SetOperationDuration(trn, operationDuration);
  potential->SetSetupDuration(trn, setupDuration);
  potential->SetOperationP(trn, operation);
  // Being the default is a second link to the same operation, set after the ordinary one; without
  // it the resource belongs to the operation but is not its default.
  if (makeDefault) potential->SetOperationDefaultP(trn, operation);
  potential->SetResourceP(trn, resource);
  return potential;
}
