// Purchasing processes: goods bought from a supplier arrive through one reception step, made with
// the process and coded "Reception". The process's safety time lives in the operation duration of
// the default potential resource of the operation of sequence 1 on its supplying step: writing it
// makes, changes or deletes that operation.
#include <cstdint>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"

namespace {

constexpr long kErrNoReceptionStep = 20732;

BOPurchasingProcess* AsPurchasingProcess(DBLObj* obj) {
  return qsAsClass<BOPurchasingProcess>(obj, qs_MetaInfo_.BOPurchasingProcessP);
}

// The operation of sequence 1 of the process's supplying step, found by its key; null without step
// or operation.
BOStandardOperation* SafetyTimeOperation(DBTransaction* trn, BOPurchasingProcess* process) {
  BOProcessStepI* step = process->GetProcessStepSupplyingP(trn);
  if (!step) return nullptr;
  const std::uint32_t first = 1;
  return static_cast<BOStandardOperation*>(
      DBIndex::Find(trn, step, qsBOProcessStep_MetaInfo_.standardOperationPV, &first));
}

}  // namespace

bool BOPurchasingProcess::PostValidate(DBTransaction* trn) {
  if (BOSourcingProcess::PostValidate(trn) && !FindProcessStepWithType(trn, PST_Reception))
    BRError noReception(trn, this, kErrNoReceptionStep);
  return true;
}

void BOPurchasingProcess::CompleteFields(DBTransaction* trn) {
  if (!FindProcessStepWithType(trn, PST_Reception))
    BOProcessStep::AddProcessStep(trn, RKString(u"Reception"), PST_Reception, this, true);
}

// 0 without that operation or without its default potential resource.
void BOPurchasingProcess::GetValuesafetyTime(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOPurchasingProcess* process = AsPurchasingProcess(obj);
  if (!process) return;
  auto* seconds = static_cast<std::int32_t*>(value);
  *seconds = 0;
  BOStandardOperation* operation = SafetyTimeOperation(trn, process);
  BOPotentialResourceI* potential = operation ? operation->GetDefaultPotentialResourceP(trn) : nullptr;
  if (potential) *seconds = potential->GetOperationDuration(trn);
}

// A value below 1 second deletes the operation (its potential resources go with it); another value
// is given to its default potential resource, made without resource when the operation has none
// or the operation itself is missing. Without a supplying step nothing is written.
void BOPurchasingProcess::SetValuesafetyTime(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOPurchasingProcess* process = AsPurchasingProcess(obj);
  if (!process || !value) return;
  const std::int32_t seconds = *static_cast<const std::int32_t*>(value);
  process->CompleteFields(trn);
  BOStandardOperation* operation = SafetyTimeOperation(trn, process);
  if (operation && seconds < 1) {
    operation->Delete(trn);
    return;
  }
  if (seconds < 1) return;
  if (!operation) {
    auto* step = static_cast<BOProcessStep*>(process->GetProcessStepSupplyingP(trn));
    if (!step) return;
    operation = BOStandardOperation::AddStandardMOperation(trn, RKString(), nullptr, ODQ_Fix, 0.0, 0.0, 0, 1.0, 0.0);
    if (!operation) return;
    operation->SetProcessStepP(trn, step);
    operation->SetSequenceNumber(trn, 1);
  }
  if (BOPotentialResourceI* potential = operation->GetDefaultPotentialResourceP(trn))
    potential->SetOperationDuration(trn, seconds);
  else
    BOPotentialResource::AddPotentialResource(trn, 0.0, seconds, 0, operation, nullptr, true);
}
