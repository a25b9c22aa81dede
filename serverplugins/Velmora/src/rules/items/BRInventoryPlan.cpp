// Inventory plan policies: a change to one of a policy's dated parameters that the requirement
// engine plans with (its effectivity date, a demand coverage's duration, a minimum quantity, a
// safety stock multiplier) marks the warehouse items that use the policy for re-planning. Other
// members (a demand coverage's bucket type) mark nothing.
//
// Triggers, all registered by BOInventoryPlanPolicyParameter, in registration order:
//   "BOInventoryPlanPolicyParameter::SetFireTrigger"  set (any member)  fire-triggers  the parameter and its kinds
//   "BODemandCoverageInventoryPlan::SetFireTrigger"   set (any member)  fire-triggers  demand coverage plans
//   "BOMinQuantityInventoryPlan::SetFireTrigger"      set (any member)  fire-triggers  minimum quantity plans
//   "BOSafetyStockInventoryPlan::SetFireTrigger"      set (any member)  fire-triggers  safety stock plans
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRTrigger.h"

namespace {

// Marks the policy's warehouse items when the member changed in the transaction.
void MarkWhenChanged(DBLObj_Traps_set* msg, MTMemberI* member) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* parameter =
      qsAsClass<BOInventoryPlanPolicyParameter>(msg->objP, qs_MetaInfo_.BOInventoryPlanPolicyParameterP);
  if (!parameter || parameter->IsDeleted(trn, false)) return;
  if (parameter->HasChanged(trn, member, false)) parameter->SetReqToUpdateFlag(trn, true);
}

void ParameterSetFireTrigger(DBLObj_Traps_set* msg) {
  MarkWhenChanged(msg, qsBOInventoryPlanPolicyParameter_MetaInfo_.effectivityDate);
}
void DemandCoverageSetFireTrigger(DBLObj_Traps_set* msg) {
  MarkWhenChanged(msg, qsBODemandCoverageInventoryPlan_MetaInfo_.duration);
}
void MinQuantitySetFireTrigger(DBLObj_Traps_set* msg) {
  MarkWhenChanged(msg, qsBOMinQuantityInventoryPlan_MetaInfo_.minQty);
}
void SafetyStockSetFireTrigger(DBLObj_Traps_set* msg) {
  MarkWhenChanged(msg, qsBOSafetyStockInventoryPlan_MetaInfo_.safetyStockMultiplier);
}

}  // namespace

void BOInventoryPlanPolicyParameter::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOInventoryPlanPolicyParameter>(
      meta, u"BOInventoryPlanPolicyParameter::SetFireTrigger", &ParameterSetFireTrigger,
      BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BODemandCoverageInventoryPlan>(
      meta, u"BODemandCoverageInventoryPlan::SetFireTrigger", &DemandCoverageSetFireTrigger,
      BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOMinQuantityInventoryPlan>(
      meta, u"BOMinQuantityInventoryPlan::SetFireTrigger", &MinQuantitySetFireTrigger, BRTriggerBase::FIRE_TRIGGERS,
      true));
  container->Add(new (std::nothrow) BRTrigger<BOSafetyStockInventoryPlan>(
      meta, u"BOSafetyStockInventoryPlan::SetFireTrigger", &SafetyStockSetFireTrigger, BRTriggerBase::FIRE_TRIGGERS,
      true));
}

void BOInventoryPlanPolicyParameter::SetReqToUpdateFlag(DBTransaction* trn, bool flag) {
  BOInventoryPlanPolicyI* policy = GetInventoryPlanPolicyP(trn);
  if (!policy) return;
  for (DBLObj* item : qsEntries(trn, policy, qsBOInventoryPlanPolicy_MetaInfo_.warehouseItemPV))
    static_cast<BOWarehouseItem*>(item)->SetReqToUpdateFlag(trn, flag);
}
