// Resource groups: the creator, the check that a new parent does not close a loop in the group
// tree, and the three computed indexes that split a group's resources by their exact kind.
//
// Triggers of BOResourceGroup, in registration order:
//   "BOResourceGroup::SetValidate"   set resourceGroupParentP   validate   after passing on
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrGroupLoop = 20214;

BOResourceGroup* AsResourceGroup(DBLObj* obj) {
  return qsAsClass<BOResourceGroup>(obj, qs_MetaInfo_.BOResourceGroupP);
}

}  // namespace

void BOResourceGroup::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOResourceGroup>(meta, u"BOResourceGroup::SetValidate", &SetValidate,
                                                               qsBOResourceGroup_MetaInfo_.resourceGroupParentP,
                                                               BRTriggerBase::VALIDATE, true));
}

void BOResourceGroup::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOResourceGroup* group = AsResourceGroup(msg->objP);
  if (!group || group->IsDeleted(trn, false)) return;
  if (group->CheckInfinateLoop(trn) > 0) BRError(trn, group, kErrGroupLoop, group->GetCode(trn));
}

unsigned BOResourceGroup::CheckInfinateLoop(DBTransaction* trn) {
  return qsParentChainLoop<BOResourceGroupI>(
      this, [trn](BOResourceGroupI* group) { return group->GetResourceGroupParentP(trn); });
}

BOResourceGroup* BOResourceGroup::AddResourceGroup(DBTransaction* trn, const RKString& code,
                                                   const RKString& description, BOResourceGroup* parent) {
  BOResourceGroup* group = AsResourceGroup(DBLObj::Add(trn, qs_MetaInfo_.BOResourceGroupP));
  if (!group) return nullptr;
  group->SetCode(trn, code);
  group->SetDescription(trn, description);
  group->SetResourceGroupParentP(trn, parent);
  return group;
}

// ---------------------------------------------------------------------------------------------
// The group's direct resources of exactly one class each (subclasses left out), in index order.

void BOResourceGroup::ComputeproductionResourcePV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*,
                                                  DBVector* out) {
  qsAppendEntriesOfClassNo(trn, AsResourceGroup(owner), qsBOResourceGroup_MetaInfo_.resourcePV,
                           CT_BOProductionResource, out);
}
void BOResourceGroup::ComputestorageResourcePV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  qsAppendEntriesOfClassNo(trn, AsResourceGroup(owner), qsBOResourceGroup_MetaInfo_.resourcePV,
                           CT_BOStorageResource, out);
}
void BOResourceGroup::ComputetransportResourcePV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*,
                                                 DBVector* out) {
  qsAppendEntriesOfClassNo(trn, AsResourceGroup(owner), qsBOResourceGroup_MetaInfo_.resourcePV,
                           CT_BOTransportResource, out);
}
