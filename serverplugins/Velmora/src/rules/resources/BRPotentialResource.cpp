// Potential resources: the checks of a potential resource against its operation (quantity for the
// duration qualifier, resource class for the process step, one site, no resource twice, no
// resource-less one among several), a fixed operation's quantities kept at 0, the orders following a
// change of the default one, an operation's last potential resource kept, and the duration of the
// work on the resource.
//
// Triggers of BOPotentialResource, in registration order (name; operation; phase; scope):
//   "BOPotentialResource::SetValidate"; set of quantity; validate
//   "BOPotentialResource::SetValidate"; set of resourceP; validate
//   "BOPotentialResource::SetValidate"; set of operationP; validate
//   "BOPotentialResource::SetValidate"; set of operationDuration; validate
//   "BOPotentialResource::SetFireTrigger"; set of any member; fire-triggers; class and subclasses
//   "BOPotentialResource::DeleteNow"; delete; immediate; class and subclasses; works first, and does
//     not pass the message on for the last potential resource of an operation
#include <cmath>
#include <new>
#include <set>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRSupplyNetwork.h"
#include "rules/BRTrigger.h"
#include "rules/resources/BROperationKinds.h"

namespace {

enum : long {
  kErrQuantityForQualifier = 20618,
  kErrWithoutResourceAmongSeveral = 20619,
  kErrResourceTwice = 20620,
  kErrResourcesAtSeveralSites = 20621,
  kErrResourceClassForStep = 20634,
  kErrDefaultOfAnotherOperation = 20638,
  kErrDurationNotPositive = 20727,
};

BOPotentialResource* AsPotential(DBLObj* obj) {
  return qsAsClass<BOPotentialResource>(obj, qs_MetaInfo_.BOPotentialResourceP);
}
bool IsExactly(const DBLObj* obj, BOClassType type) { return obj && obj->GetClass()->GetNo() == type; }

// The operation of the potential resource when it is there and not deleted.
BOOperation* LiveOperationOf(DBTransaction* trn, BOPotentialResource* potential) {
  auto* operation = static_cast<BOOperation*>(potential->GetOperationP(trn));
  return operation && !operation->IsDeleted(trn, false) ? operation : nullptr;
}

// Whether the resource's class suits a step of the type: a production resource for production,
// shipment and reception, a transport resource for transportation; no class for another type.
bool ResourceSuitsStep(const BOResourceI* resource, BOProcessStepType type) {
  if (type >= PST_Production && type <= PST_Reception) return IsExactly(resource, CT_BOProductionResource);
  if (type == PST_Transportation) return IsExactly(resource, CT_BOTransportResource);
  return false;
}

// A rated operation needs a positive quantity, a fixed one none.
void CheckQuantity(DBTransaction* trn, BOPotentialResource* potential, BOOperation* operation) {
  const RKDouble quantity = potential->GetQuantity(trn);
  const BOOperationDurationQualifier qualifier = operation->GetOperationDurationQualifier(trn);
  if ((qualifier == ODQ_Rated && !quantity.IsPositive()) || (qualifier == ODQ_Fix && !quantity.IsZero())) {
    BRError error(trn, potential, kErrQuantityForQualifier, quantity);
    error.AddParam(RKString(operation->GetUniqueCode(trn)));
  }
}

// The resource of a standard operation's process step fits the step's type.
void CheckResourceClass(DBTransaction* trn, BOPotentialResource* potential, BOOperation* operation) {
  BOResourceI* resource = potential->GetResourceP(trn);
  BOStandardOperation* standard = BRAsStandardOperation(operation);
  BOProcessStepI* step = standard ? standard->GetProcessStepP(trn) : nullptr;
  if (resource && step && !ResourceSuitsStep(resource, step->GetType(trn)))
    BRError wrongClass(trn, potential, kErrResourceClassForStep);
}

// Among several potential resources of the operation: each has a resource (the walk stops at the
// first without), the resources are at one site, and none comes twice.
void CheckSiblings(DBTransaction* trn, BOOperation* operation) {
  const DBVector potentials = qsEntries(trn, operation, qsBOOperation_MetaInfo_.potentialResourcePV);
  if (potentials.size() < 2) return;
  const RKString operationCode(operation->GetUniqueCode(trn));
  BOSiteI* firstSite = nullptr;
  std::set<const BOResourceI*> met;
  for (DBLObj* obj : potentials) {
    auto* potential = static_cast<BOPotentialResource*>(obj);
    BOResourceI* resource = potential->GetResourceP(trn);
    if (!resource) {
      BRError withoutResource(trn, potential, kErrWithoutResourceAmongSeveral, operationCode);
      withoutResource.AddParam(static_cast<int>(potentials.size()));
      return;
    }
    if (BOSiteI* site = resource->GetParentSiteP(trn)) {
      if (!firstSite) firstSite = site;
      else if (site != firstSite) BRError otherSite(trn, potential, kErrResourcesAtSeveralSites, operationCode);
    }
    if (!met.insert(resource).second) {
      BRError twice(trn, potential, kErrResourceTwice, RKString(resource->GetCode(trn)));
      twice.AddParam(operationCode);
    }
  }
}

// A transport resource on a standard operation of a distribution process's step gives the process
// its transport mode: the process's lane is checked again (a generic one against the other generic
// processes of its warehouses, a specific one against the other processes of its items and groups).
void CheckLane(DBTransaction* trn, BOPotentialResource* potential, BOOperation* operation) {
  if (!IsExactly(potential->GetResourceP(trn), CT_BOTransportResource) ||
      !IsExactly(operation, CT_BOStandardOperation))
    return;
  BOProcessStepI* step = static_cast<BOStandardOperation*>(operation)->GetProcessStepP(trn);
  BOSourcingProcessI* process = step ? step->GetSourcingProcessP(trn) : nullptr;
  if (IsExactly(process, CT_BODistributionProcess))
    static_cast<BODistributionProcess*>(process)->ValidateDuplicate(trn);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOPotentialResource::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of four members, validate: the potential resource against its operation.
  for (MTMemberI* member : {qsBOPotentialResource_MetaInfo_.quantity, qsBOPotentialResource_MetaInfo_.resourceP,
                            qsBOPotentialResource_MetaInfo_.operationP, qsBOPotentialResource_MetaInfo_.operationDuration})
    container->Add(new (std::nothrow) BRTrigger<BOPotentialResource>(meta, u"BOPotentialResource::SetValidate",
                                                                     &SetValidate, member, BRTriggerBase::VALIDATE, false));
  // set of any member, fire-triggers: a fixed operation's quantity stays 0; the orders follow.
  container->Add(new (std::nothrow) BRTrigger<BOPotentialResource>(
      meta, u"BOPotentialResource::SetFireTrigger", &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
  // delete, immediate: an operation keeps its last potential resource, and another one its default.
  container->Add(new (std::nothrow) BRTrigger<BOPotentialResource>(meta, u"BOPotentialResource::DeleteNow",
                                                                   &DeleteNow, BRTriggerBase::NOW, true));
}

void BOPotentialResource::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOPotentialResource* potential = AsPotential(msg->objP);
  if (!potential || potential->IsDeleted(trn, false)) return;
  auto* operation = static_cast<BOOperation*>(potential->GetOperationP(trn));
  if (!operation) return;
  const MTMember* member = msg->memberP;
  const auto& meta = qsBOPotentialResource_MetaInfo_;
  if (member == meta.operationDuration && potential->GetOperationDuration(trn) <= 0)
    BRError notPositive(trn, potential, kErrDurationNotPositive);
  if (member == meta.quantity || member == meta.operationP) CheckQuantity(trn, potential, operation);
  CheckResourceClass(trn, potential, operation);
  BOOperationI* defaultOf = potential->GetOperationDefaultP(trn);
  if (defaultOf && defaultOf != operation)
    BRError otherDefault(trn, potential, kErrDefaultOfAnotherOperation, RKString(defaultOf->GetUniqueCode(trn)));
  if (member == meta.operationP || member == meta.resourceP) {
    CheckSiblings(trn, operation);
    CheckLane(trn, potential, operation);
  }
}

void BOPotentialResource::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOPotentialResource* potential = AsPotential(msg->objP);
  if (!potential || potential->IsDeleted(trn, false)) return;
  BOOperation* operation = LiveOperationOf(trn, potential);
  if (operation && operation->GetOperationDurationQualifier(trn) == ODQ_Fix &&
      potential->GetQuantity(trn).GetValue() != 0.0)
    potential->SetQuantity(trn, 0.0);
  potential->RecalculateQuantity(trn);
}

void BOPotentialResource::DeleteNow(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  BOPotentialResource* potential = AsPotential(msg->objP);
  auto* operation = potential ? static_cast<BOOperation*>(potential->GetOperationP(trn)) : nullptr;
  if (operation) {
    const DBVector siblings = qsEntries(trn, operation, qsBOOperation_MetaInfo_.potentialResourcePV);
    // The last one stays: its delete goes no further.
    if (siblings.size() <= 1) return;
    potential->RecalculateQuantity(trn);
    if (potential->GetOperationDefaultP(trn)) {
      for (DBLObj* other : siblings)
        if (other != potential) {
          static_cast<BOPotentialResource*>(other)->SetOperationDefaultP(trn, operation);
          break;
        }
    }
  } else if (potential) {
    potential->RecalculateQuantity(trn);
  }
  msg->PassOn();
}

// ---------------------------------------------------------------------------------------------
// Orders and durations

void BOPotentialResource::RecalculateQuantity(DBTransaction* trn) {
  if (!GetOperationDefaultP(trn)) return;
  BOOperation* operation = LiveOperationOf(trn, this);
  if (!operation || operation->IsAdded(trn, false)) return;
  if (BOSpecializedOperation* specialized = BRAsSpecializedOperation(operation)) {
    const DBVector steps = qsEntries(trn, specialized, qsBOOperation_MetaInfo_.operationStepPV);
    if (steps.empty()) return;
    auto* order = static_cast<BOPlannedSupplyOrder*>(static_cast<BOOperationStep*>(steps.front())->GetPlannedSupplyOrderP(trn));
    if (order) order->CalculateDueDateNow(trn);
    return;
  }
  operation->SetModifyState(trn, CT_RecaculateQuantity);
}

// The run time is the quantity's share of the duration the resource takes for its own quantity (the
// whole duration when it has none), plus the setup. Whatever the signs and sizes of the inputs, the
// result is bounded before it is converted: at least 1, and a sum past 2147483646 seconds (or one
// that is not a number) is the duration that cannot be given.
long BOPotentialResource::CalculateDuration(DBTransaction* trn, const RKDouble& quantity) {
  const double duration = GetOperationDuration(trn);
  const RKDouble own = GetQuantity(trn);
  double run = duration;
  if (!own.IsZero()) {
    const RKDouble share = quantity / own;
    run = share.GetValue() * duration;
  }
  const double total = run + static_cast<double>(GetSetupDuration(trn));
  if (std::isnan(total) || total > 2147483646.0) return BO_INVALID_DURATION;
  if (total < 1.0) return 1;
  return static_cast<long>(total);
}
