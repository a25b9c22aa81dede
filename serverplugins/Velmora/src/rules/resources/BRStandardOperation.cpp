// Standard and specialised operations: a standard operation's changes reach the orders of its
// process through the process's change type; an order that must keep an operation of its own gets a
// specialised copy for its operation step (when the standard operation goes, when it is given another
// resource or duration); a specialised operation's changes reach its order at once, and it belongs to
// exactly one operation step.
//
// Triggers of BOStandardOperation, in registration order (name; operation; phase; scope):
//   "BOStandardOperation::SetFireTrigger"; set of any member; fire-triggers; this class only
//   "BOStandardOperation::SetValidate"; set of any member; validate; this class only
//   "BOStandardOperation::DeleteNow"; delete; immediate; class and subclasses; works first
// Triggers of BOSpecializedOperation, in registration order:
//   "BOSpecializedOperation::SetFireTrigger"; set of any member; fire-triggers; this class only
//   "BOSpecializedOperation::InsertOrRemoveOperationStepFireTrigger"; index operationStepPV of
//     BOOperation; fire-triggers; acts on specialised operations only
//   "BOSpecializedOperation::AddValidate"; add; validate; class and subclasses
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRSupplyNetwork.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"
#include "rules/resources/BROperationKinds.h"
#include "rules/sourcing/BREffectiveWindow.h"

namespace {

enum : long {
  kErrResourceNotPotential = 20715,
  kErrNotOneOperationStep = 20728,
};


// Whether the member differs from its value before the transaction.
bool Changed(DBTransaction* trn, DBLObj* obj, MTMemberI* member) { return obj->HasChanged(trn, member, false); }
bool AnyChanged(DBTransaction* trn, DBLObj* obj, std::initializer_list<MTMemberI*> members) {
  for (MTMemberI* member : members)
    if (Changed(trn, obj, member)) return true;
  return false;
}

// The planned order of the operation's first operation step, or null.
BOPlannedSupplyOrder* FirstStepOrder(DBTransaction* trn, BOOperation* operation) {
  const DBVector steps = qsEntries(trn, operation, qsBOOperation_MetaInfo_.operationStepPV);
  if (steps.empty()) return nullptr;
  return static_cast<BOPlannedSupplyOrder*>(static_cast<BOOperationStep*>(steps.front())->GetPlannedSupplyOrderP(trn));
}

// The site of a copy: the one the step's process works for, else the site of the order's item.
BOSite* SiteOfCopy(DBTransaction* trn, BOProcessStep* processStep, BOPlannedSupplyOrderI* order) {
  auto* process = static_cast<BOSourcingProcess*>(processStep->GetSourcingProcessP(trn));
  if (BOSite* site = process ? process->GetCalculatedSiteP(trn) : nullptr) return site;
  BOWarehouseItemI* item = order ? order->GetWarehouseItemP(trn) : nullptr;
  return item ? static_cast<BOSite*>(item->GetSiteP(trn)) : nullptr;
}

// Copies the standard operation's potential resources onto the copy: only those of the resource,
// each the default, when one is given; else all, the default one and those without resource as
// defaults. False when a resource was given that none of them has.
bool CopyPotentialResources(DBTransaction* trn, BOStandardOperation* standard, BOSpecializedOperation* copy,
                            BOResource* resource) {
  bool copied = false;
  for (DBLObj* obj : qsEntries(trn, standard, qsBOOperation_MetaInfo_.potentialResourcePV)) {
    auto* source = static_cast<BOPotentialResource*>(obj);
    auto* own = static_cast<BOResource*>(source->GetResourceP(trn));
    if (resource && own != resource) continue;
    const bool makeDefault = resource || source->GetOperationDefaultP(trn) || !own;
    BOPotentialResource::AddPotentialResource(trn, source->GetQuantity(trn), source->GetOperationDuration(trn),
                                              source->GetSetupDuration(trn), copy, own, makeDefault);
    copied = true;
  }
  return copied || !resource;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers of standard operations

void BOStandardOperation::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of any member, fire-triggers: the process's orders follow the change.
  container->Add(new (std::nothrow) BRTrigger<BOStandardOperation>(
      meta, u"BOStandardOperation::SetFireTrigger", &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, false));
  // set of any member, validate: effective before it expires.
  container->Add(new (std::nothrow) BRTrigger<BOStandardOperation>(meta, u"BOStandardOperation::SetValidate",
                                                                   &SetValidate, BRTriggerBase::VALIDATE, false));
  // delete, immediate: the orders out of sync keep a copy; the process regenerates the others.
  container->Add(new (std::nothrow) BRTrigger<BOStandardOperation>(meta, u"BOStandardOperation::DeleteNow",
                                                                   &DeleteNow, BRTriggerBase::NOW, true));
}

void BOStandardOperation::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOStandardOperation* operation = BRAsStandardOperation(msg->objP);
  if (!operation || operation->IsDeleted(trn, false) || !operation->IsUpdated(trn, false)) return;
  const auto& own = qsBOStandardOperation_MetaInfo_;
  const auto& base = qsBOOperation_MetaInfo_;
  if (AnyChanged(trn, operation, {own.sequenceNumber, own.effectivityDate, own.expiryDate}))
    operation->SetModifyState(trn, CT_Regenerate);
  else if (AnyChanged(trn, operation, {base.yield, base.rejectConstant}))
    operation->SetModifyState(trn, CT_RecaculateQuantity);
  else if (AnyChanged(trn, operation, {base.transferLot, base.transferTime}))
    operation->SetModifyState(trn, CT_RecaculateDate);
}

void BOStandardOperation::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOStandardOperation* operation = BRAsStandardOperation(msg->objP);
  if (!operation || operation->IsDeleted(trn, false)) return;
  BRCheckEffectiveWindow(trn, operation, operation->GetEffectivityDate(trn), operation->GetExpiryDate(trn));
}

void BOStandardOperation::DeleteNow(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  if (BOStandardOperation* operation = BRAsStandardOperation(msg->objP)) {
    operation->CreateSpecializedOperation(trn);
    operation->SetModifyState(trn, CT_Regenerate);
  }
  msg->PassOn();
}

// ---------------------------------------------------------------------------------------------
// Specialising

void BOStandardOperation::CreateSpecializedOperation(DBTransaction* trn) {
  for (DBLObj* obj : qsEntries(trn, this, qsBOOperation_MetaInfo_.operationStepPV)) {
    auto* step = static_cast<BOOperationStep*>(obj);
    auto* order = static_cast<BOPlannedSupplyOrder*>(step->GetPlannedSupplyOrderP(trn));
    if (order && !order->IsInSyncWithSourcingProcess(trn))
      CreateSpecializedOperation(trn, step, RKString(), nullptr, BO_INVALID_DURATION);
    else
      BRTrnTrigger<DBLObj>::Insert(trn, BOOperationStep::SkipOperationValidation, step);
  }
}

// The copy is coded after the order and the process step unless a code is given. Without duration
// it has the standard operation's qualifier and potential resources (see CopyPotentialResources);
// with one it is fixed, on one resource-less potential resource of that duration. A resource that no
// potential resource has: 20715, and the step keeps its operation (the copy, on no step, is refused
// in its turn).
BOSpecializedOperation* BOStandardOperation::CreateSpecializedOperation(DBTransaction* trn, BOOperationStep* step,
                                                                        const RKString& code, BOResource* resource,
                                                                        const long& duration) {
  auto* processStep = static_cast<BOProcessStep*>(GetProcessStepP(trn));
  if (!processStep || !step) return nullptr;
  BOPlannedSupplyOrderI* order = step->GetPlannedSupplyOrderP(trn);
  RKString copyCode = code;
  if (copyCode.IsEmpty() && order) {
    copyCode = order->GetCode(trn);
    copyCode += processStep->GetCode(trn);
  }
  const bool ownDuration = duration != BO_INVALID_DURATION;
  BOSpecializedOperation* copy = BOSpecializedOperation::AddSpecializedMOperation(
      trn, copyCode, GetDescription(trn), this, SiteOfCopy(trn, processStep, order),
      ownDuration ? ODQ_Fix : GetOperationDurationQualifier(trn), GetTransferLot(trn), GetTransferTime(trn),
      GetYield(trn), GetRejectConstant(trn), processStep->GetMultiplier(trn));
  if (!copy) return nullptr;
  if (ownDuration) {
    BOPotentialResource::AddPotentialResource(trn, 0.0, static_cast<long>(duration), 0, copy, nullptr, true);
  } else if (!CopyPotentialResources(trn, this, copy, resource)) {
    BRError notPotential(trn, this, kErrResourceNotPotential, RKString(resource->GetCode(trn)));
    return nullptr;
  }
  step->SetOperationP(trn, copy);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Triggers of specialised operations

void BOSpecializedOperation::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of any member, fire-triggers: the order of its step follows at once.
  container->Add(new (std::nothrow) BRTrigger<BOSpecializedOperation>(
      meta, u"BOSpecializedOperation::SetFireTrigger", &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, false));
  // index operationStepPV, fire-triggers: without step it goes; it serves one step only.
  container->Add(new (std::nothrow) BRTrigger<BOSpecializedOperation>(
      meta, u"BOSpecializedOperation::InsertOrRemoveOperationStepFireTrigger", &InsertOrRemoveOperationStepFireTrigger,
      qsBOOperation_MetaInfo_.operationStepPV, BRTriggerBase::FIRE_TRIGGERS));
  // add, validate: one operation step.
  container->Add(new (std::nothrow) BRTrigger<BOSpecializedOperation>(meta, u"BOSpecializedOperation::AddValidate",
                                                                      &AddValidate, BRTriggerBase::VALIDATE, true));
}

void BOSpecializedOperation::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSpecializedOperation* operation = BRAsSpecializedOperation(msg->objP);
  if (!operation || operation->IsDeleted(trn, false) || operation->IsAdded(trn, false)) return;
  BOPlannedSupplyOrder* order = FirstStepOrder(trn, operation);
  if (!order || !operation->IsUpdated(trn, false)) return;
  const auto& own = qsBOSpecializedOperation_MetaInfo_;
  const auto& base = qsBOOperation_MetaInfo_;
  if (AnyChanged(trn, operation, {base.yield, own.multiplier, base.rejectConstant}))
    order->CalculateQuantityNow(trn);
  else if (AnyChanged(trn, operation, {base.transferLot, base.transferTime}))
    order->CalculateDueDateNow(trn);
}

void BOSpecializedOperation::InsertOrRemoveOperationStepFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSpecializedOperation* operation = BRAsSpecializedOperation(msg->ownerP);
  if (!operation || operation->IsDeleted(trn, false)) return;
  const int steps = trn->GetIndexCount(operation, qsBOOperation_MetaInfo_.operationStepPV);
  if (steps == 0)
    operation->Del(trn);
  else if (steps >= 2 && operation->IsAdded(trn, false))
    BRError notOne(trn, operation, kErrNotOneOperationStep);
}

void BOSpecializedOperation::AddValidate(DBLObj_Traps_add* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSpecializedOperation* operation = BRAsSpecializedOperation(msg->objP);
  if (!operation || operation->IsDeleted(trn, false)) return;
  if (trn->GetIndexCount(operation, qsBOOperation_MetaInfo_.operationStepPV) != 1)
    BRError notOne(trn, operation, kErrNotOneOperationStep);
}
