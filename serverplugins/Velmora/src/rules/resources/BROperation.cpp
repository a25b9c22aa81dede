// Operations, standard and specialised alike: a single potential resource is the default, a fixed
// operation's potential resources have no quantity, and an operation's potential resources go with
// it when it is deleted.
//
// Triggers of BOOperation, in registration order (name; operation; phase; scope):
//   "BOOperation::InsertOrRemovePotentialResourceFireTrigger"; index potentialResourcePV;
//     fire-triggers
//   "BOOperation::SetFireTrigger"; set of operationDurationQualifier; fire-triggers
//   "BOOperation::DeleteNow"; delete; immediate; class and subclasses; the operation goes first,
//     then its potential resources
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRTrigger.h"

namespace {

BOOperation* AsOperation(DBLObj* obj) { return qsAsClass<BOOperation>(obj, qs_MetaInfo_.BOOperationP); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOOperation::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // index potentialResourcePV, fire-triggers: the only potential resource is the default.
  container->Add(new (std::nothrow) BRTrigger<BOOperation>(
      meta, u"BOOperation::InsertOrRemovePotentialResourceFireTrigger", &InsertOrRemovePotentialResourceFireTrigger,
      qsBOOperation_MetaInfo_.potentialResourcePV, BRTriggerBase::FIRE_TRIGGERS));
  // set of operationDurationQualifier, fire-triggers: a fixed operation's quantities are 0.
  container->Add(new (std::nothrow) BRTrigger<BOOperation>(meta, u"BOOperation::SetFireTrigger", &SetFireTrigger,
                                                           qsBOOperation_MetaInfo_.operationDurationQualifier,
                                                           BRTriggerBase::FIRE_TRIGGERS, false));
  // delete, immediate: the potential resources follow their operation.
  container->Add(
      new (std::nothrow) BRTrigger<BOOperation>(meta, u"BOOperation::DeleteNow", &DeleteNow, BRTriggerBase::NOW, true));
}

void BOOperation::InsertOrRemovePotentialResourceFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOOperation* operation = AsOperation(msg->ownerP);
  if (!operation || operation->IsDeleted(trn, false)) return;
  if (trn->GetIndexCount(operation, qsBOOperation_MetaInfo_.potentialResourcePV) != 1) return;
  auto* only = static_cast<BOPotentialResource*>(
      qsEntries(trn, operation, qsBOOperation_MetaInfo_.potentialResourcePV).front());
  if (operation->GetDefaultPotentialResourceP(trn) != only) operation->SetDefaultPotentialResourceP(trn, only);
}

void BOOperation::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOOperation* operation = AsOperation(msg->objP);
  if (!operation || operation->IsDeleted(trn, false)) return;
  if (msg->memberP != qsBOOperation_MetaInfo_.operationDurationQualifier ||
      operation->GetOperationDurationQualifier(trn) != ODQ_Fix)
    return;
  for (DBLObj* obj : qsEntries(trn, operation, qsBOOperation_MetaInfo_.potentialResourcePV)) {
    auto* potential = static_cast<BOPotentialResource*>(obj);
    if (potential->GetQuantity(trn).GetValue() != 0.0) potential->SetQuantity(trn, 0.0);
  }
}

// A potential resource has its operation as a required link, and no rule would delete it later. Its
// delete comes after the operation's: by then the operation has let go of it, so that the rule that
// keeps an operation's last potential resource lets it go too.
void BOOperation::DeleteNow(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  BOOperation* operation = AsOperation(msg->objP);
  const DBVector potentials =
      operation ? qsEntries(trn, operation, qsBOOperation_MetaInfo_.potentialResourcePV) : DBVector();
  msg->PassOn();
  if (!operation || !operation->IsDeleted(trn, false)) return;
  for (auto it = potentials.rbegin(); it != potentials.rend(); ++it)
    if (!(*it)->IsDeleted(trn, false)) (*it)->Del(trn);
}
