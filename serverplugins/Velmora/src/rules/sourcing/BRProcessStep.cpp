// Process steps: the checks of a step's links and of the supplying step, the network checks of a
// manufacturing process when successors change, the operation effective at a date, and the
// passing of every change that reaches the orders on to the step's process as a change type.
//
// Triggers of BOProcessStep, in registration order (name; operation; phase; scope):
//   "BOProcessStep::SetValidate"; set of any member; validate; the class and its subclasses
//   "BOProcessStep::DeleteNow"; delete; now; the class and its subclasses; works before passing on
//   "BOProcessStep::SetSourceProcessPFireTrigger"; set of sourcingProcessP; fire-triggers
//   "BOProcessStep::SetSourceProcessSupplyingPFireTrigger"; set of sourcingProcessSupplyingP;
//     fire-triggers
//   "BOProcessStep::SetMultiplierFireTrigger"; set of multiplier; fire-triggers
//   "BOProcessStep::InsertOrRemoveSuccFireTrigger"; index processStepSuccPV; fire-triggers
//   "BOProcessStep::InsertOrRemoveSuccValidate"; index processStepSuccPV; validate
//   "BOProcessStep::InsertOrRemoveBomItemFireTrigger"; index standardBOMItemPV; fire-triggers
#include <new>
#include <unordered_set>
#include <vector>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"

namespace {

enum : long {
  kErrSuccessorOfOtherProcess = 20706,
  kErrSupplyingStepWithSuccessor = 20720,
  kErrSupplyingStepOfOtherProcess = 20726,
};

BOProcessStep* LiveStep(DBTransaction* trn, DBLObj* obj) {
  auto* step = qsAsClass<BOProcessStep>(obj, qs_MetaInfo_.BOProcessStepP);
  return step && !step->IsDeleted(trn, false) ? step : nullptr;
}

bool HasSuccessors(DBTransaction* trn, BOProcessStep* step) {
  return trn->GetIndexCount(step, qsBOProcessStep_MetaInfo_.processStepSuccPV) > 0;
}

void CheckSupplyingWithoutSuccessors(DBTransaction* trn, BOProcessStep* step) {
  if (step->GetSourcingProcessSupplyingP(trn) && HasSuccessors(trn, step))
    BRError withSuccessor(trn, step, kErrSupplyingStepWithSuccessor);
}

// The rule of the set traps on members that make the process regenerate its orders.
void RegenerateOnSet(DBLObj_Traps_set* msg) {
  msg->PassOn();
  if (BOProcessStep* step = LiveStep(msg->trnP, msg->objP)) step->SetModifyState(msg->trnP, CT_Regenerate);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOProcessStep::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  const auto& info = qsBOProcessStep_MetaInfo_;
  container->Add(new (std::nothrow) BRTrigger<BOProcessStep>(meta, u"BOProcessStep::SetValidate", &SetValidate,
                                                             BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOProcessStep>(meta, u"BOProcessStep::DeleteNow", &DeleteNow,
                                                             BRTriggerBase::NOW, true));
  container->Add(new (std::nothrow) BRTrigger<BOProcessStep>(
      meta, u"BOProcessStep::SetSourceProcessPFireTrigger", &SetSourceProcessPFireTrigger, info.sourcingProcessP,
      BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOProcessStep>(
      meta, u"BOProcessStep::SetSourceProcessSupplyingPFireTrigger", &SetSourceProcessSupplyingPFireTrigger,
      info.sourcingProcessSupplyingP, BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOProcessStep>(
      meta, u"BOProcessStep::SetMultiplierFireTrigger", &SetMultiplierFireTrigger, info.multiplier,
      BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOProcessStep>(
      meta, u"BOProcessStep::InsertOrRemoveSuccFireTrigger", &InsertOrRemoveSuccFireTrigger, info.processStepSuccPV,
      BRTriggerBase::FIRE_TRIGGERS));
  container->Add(new (std::nothrow) BRTrigger<BOProcessStep>(
      meta, u"BOProcessStep::InsertOrRemoveSuccValidate", &InsertOrRemoveSuccValidate, info.processStepSuccPV,
      BRTriggerBase::VALIDATE));
  container->Add(new (std::nothrow) BRTrigger<BOProcessStep>(
      meta, u"BOProcessStep::InsertOrRemoveBomItemFireTrigger", &InsertOrRemoveBomItemFireTrigger,
      info.standardBOMItemPV, BRTriggerBase::FIRE_TRIGGERS));
}

void BOProcessStep::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOProcessStep* step = LiveStep(trn, msg->objP);
  if (!step) return;
  CheckSupplyingWithoutSuccessors(trn, step);
  BOSourcingProcessI* supplied = step->GetSourcingProcessSupplyingP(trn);
  BOSourcingProcessI* own = step->GetSourcingProcessP(trn);
  if (supplied && own && supplied != own) {
    BRError otherProcess(trn, step, kErrSupplyingStepOfOtherProcess, supplied->GetCode(trn));
    otherProcess.AddParam(own->GetCode(trn));
  }
}

// Before the step goes: its process is to regenerate, and the orders out of sync keep copies of
// the step's operations.
void BOProcessStep::DeleteNow(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  if (BOProcessStep* step = LiveStep(trn, msg->objP)) {
    step->SetModifyState(trn, CT_Regenerate);
    for (DBLObj* operation : qsEntries(trn, step, qsBOProcessStep_MetaInfo_.standardOperationPV))
      static_cast<BOStandardOperation*>(operation)->CreateSpecializedOperation(trn);
  }
  msg->PassOn();
}

void BOProcessStep::SetSourceProcessPFireTrigger(DBLObj_Traps_set* msg) { RegenerateOnSet(msg); }

void BOProcessStep::SetSourceProcessSupplyingPFireTrigger(DBLObj_Traps_set* msg) { RegenerateOnSet(msg); }

void BOProcessStep::SetMultiplierFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOProcessStep* step = LiveStep(trn, msg->objP);
  if (step && step->IsUpdated(trn, false)) step->SetModifyState(trn, CT_RecaculateQuantity);
}

void BOProcessStep::InsertOrRemoveSuccFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOProcessStep* step = LiveStep(trn, msg->ownerP);
  if (!step) return;
  BOSourcingProcessI* own = step->GetSourcingProcessP(trn);
  for (DBLObj* obj : qsEntries(trn, step, qsBOProcessStep_MetaInfo_.processStepSuccPV)) {
    auto* successor = static_cast<BOProcessStep*>(obj);
    if (successor->GetSourcingProcessP(trn) != own) {
      BRError otherProcess(trn, step, kErrSuccessorOfOtherProcess, successor->GetCode(trn));
      return;
    }
  }
  step->SetModifyState(trn, CT_Regenerate);
}

void BOProcessStep::InsertOrRemoveSuccValidate(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOProcessStep* step = LiveStep(trn, msg->ownerP);
  if (!step) return;
  auto* process = qsAsClass<BOManufacturingProcess>(static_cast<BOSourcingProcess*>(step->GetSourcingProcessP(trn)),
                                                    qs_MetaInfo_.BOManufacturingProcessP);
  const char16_t* checkedSet = BOSourcingProcess::ValidateCircular_Str;
  if (process && !BRTrnTrigger<DBLObj>::Contains(trn, checkedSet, process)) {
    if (process->ValidateCircularDef(trn)) process->ValidateUnlinkedOperation(trn);
    BRTrnTrigger<DBLObj>::Insert(trn, checkedSet, process);
  }
  CheckSupplyingWithoutSuccessors(trn, step);
}

void BOProcessStep::InsertOrRemoveBomItemFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  if (BOProcessStep* step = LiveStep(msg->trnP, msg->ownerP)) step->SetModifyState(msg->trnP, CT_Regenerate);
}

// ---------------------------------------------------------------------------------------------
// Operations

void BOProcessStep::SetModifyState(DBTransaction* trn, const BOChangeType& change) {
  if (auto* process = static_cast<BOSourcingProcess*>(GetSourcingProcessP(trn))) process->SetModifyState(trn, change);
}

// An operation is effective from its effectivity date up to and including its expiry date; one
// without expiry date from its effectivity date on.
BOStandardOperation* BOProcessStep::GetEffectiveOperationP(DBTransaction* trn, const RKDateTime& date) {
  for (DBLObj* obj : qsEntries(trn, this, qsBOProcessStep_MetaInfo_.standardOperationPV)) {
    auto* operation = static_cast<BOStandardOperation*>(obj);
    if (operation->GetEffectivityDate(trn) > date) continue;
    const RKDateTime expiry = operation->GetExpiryDate(trn);
    if (expiry.IsMinimum() || expiry >= date) return operation;
  }
  return nullptr;
}

void BOProcessStep::AddPred(DBTransaction* trn, BOProcessStep* step) {
  DBIndex::InsertRemove(trn, this, qsBOProcessStep_MetaInfo_.processStepPredPV, step, true);
}

void BOProcessStep::AddSucc(DBTransaction* trn, BOProcessStep* step) {
  DBIndex::InsertRemove(trn, this, qsBOProcessStep_MetaInfo_.processStepSuccPV, step, true);
}

// Depth first along the predecessors in index order, each predecessor's type looked at before its
// own predecessors; a step's predecessors are searched once, so the search ends on a looped network.
BOProcessStep* BOProcessStep::FindPredProcessStepType(DBTransaction* trn, const BOProcessStepType& type) {
  MTIndexI* preds = qsBOProcessStep_MetaInfo_.processStepPredPV;
  struct Frame {
    DBVector predecessors;
    std::size_t next;
  };
  std::unordered_set<const DBLObj*> searched{this};
  std::vector<Frame> frames;
  frames.push_back({qsEntries(trn, this, preds), 0});
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next == top.predecessors.size()) {
      frames.pop_back();
      continue;
    }
    auto* pred = static_cast<BOProcessStep*>(top.predecessors[top.next++]);
    if (pred->GetType(trn) == type) return pred;
    if (searched.insert(pred).second) frames.push_back({qsEntries(trn, pred, preds), 0});
  }
  return nullptr;
}
