// Production resources: the creator, the check of the number of units, the start values kept in
// line with the setup classes applied to the resource, the computed index of the classes not
// applied, and the setup effort of a changeover on the resource (its overrides before the class's
// own values).
//
// Triggers of BOProductionResource (class and subclasses), in registration order:
//   "BOProductionResource::AddValidate"                              add                      validate       after passing on
//   "BOProductionResource::SetValidate"                              set defNbrUnits          validate       after passing on
//   "BOProductionResource::InsertOrRemoveSetupClassApplyValidate"    index setupClassApplyPV  validate       after passing on
//   "BOProductionResource::InsertOrRemoveSetupClassApplyFireTrigger" index setupClassApplyPV  fire-triggers  after passing on
#include <new>
#include <unordered_set>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRIterator.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrNoUnits = 20631;

BOProductionResource* AsProductionResource(DBLObj* obj) {
  return qsAsClass<BOProductionResource>(obj, qs_MetaInfo_.BOProductionResourceP);
}

// The owner of an index message as a production resource that is not deleted, or null.
BOProductionResource* LiveOwner(DBIndex_Traps_insertOrRemove* msg) {
  BOProductionResource* resource = AsProductionResource(msg->ownerP);
  return resource && !resource->IsDeleted(msg->trnP, false) ? resource : nullptr;
}

void CheckUnits(DBTransaction* trn, BOProductionResource* resource) {
  if (resource->GetDefNbrUnits(trn) == 0) BRError(trn, resource, kErrNoUnits, resource->GetCode(trn));
}

bool IsApplied(DBTransaction* trn, BOProductionResource* resource, const DBLObj* setupClass) {
  const std::uint32_t id = setupClass->GetObjectID();
  return DBIndex::Find(trn, resource, qsBOProductionResource_MetaInfo_.setupClassApplyPV, &id) != nullptr;
}

// The setup classes applied to the resource before the transaction that are no longer applied.
std::unordered_set<const DBLObj*> ClassesNoLongerApplied(DBTransaction* trn, BOProductionResource* resource) {
  std::unordered_set<const DBLObj*> removed;
  DBTransaction* before = trn->GetTrnOldP();
  if (!before) return removed;
  for (DBLObj* setupClass : qsEntries(before, resource, qsBOProductionResource_MetaInfo_.setupClassApplyPV))
    if (!IsApplied(trn, resource, setupClass)) removed.insert(setupClass);
  return removed;
}

// A set duration: not BO_INVALID_DURATION.
bool IsSet(std::int32_t duration) { return duration != BO_INVALID_DURATION; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOProductionResource::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOProductionResource>(meta, u"BOProductionResource::AddValidate",
                                                                    &AddValidate, BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOProductionResource>(
      meta, u"BOProductionResource::SetValidate", &SetValidate, qsBOProductionResource_MetaInfo_.defNbrUnits,
      BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOProductionResource>(
      meta, u"BOProductionResource::InsertOrRemoveSetupClassApplyValidate", &InsertOrRemoveSetupClassApplyValidate,
      qsBOProductionResource_MetaInfo_.setupClassApplyPV, BRTriggerBase::VALIDATE));
  container->Add(new (std::nothrow) BRTrigger<BOProductionResource>(
      meta, u"BOProductionResource::InsertOrRemoveSetupClassApplyFireTrigger",
      &InsertOrRemoveSetupClassApplyFireTrigger, qsBOProductionResource_MetaInfo_.setupClassApplyPV,
      BRTriggerBase::FIRE_TRIGGERS));
}

void BOProductionResource::AddValidate(DBLObj_Traps_add* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOProductionResource* resource = AsProductionResource(msg->objP);
  if (!resource || resource->IsDeleted(trn, false)) return;
  CheckUnits(trn, resource);
}

void BOProductionResource::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOProductionResource* resource = AsProductionResource(msg->objP);
  if (!resource || resource->IsDeleted(trn, false)) return;
  CheckUnits(trn, resource);
}

// A class applied or removed: every start value must still be of an applied class (20405).
void BOProductionResource::InsertOrRemoveSetupClassApplyValidate(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOProductionResource* resource = LiveOwner(msg);
  if (!resource) return;
  for (DBLObj* start : qsEntries(trn, resource, qsBOProductionResource_MetaInfo_.startValuePV))
    static_cast<BOStartValue*>(start)->Validate(trn);
}

// The start values of a class that the resource had before the transaction and no longer has go,
// and so do those without a (living) setup value. A resource added in the transaction keeps its
// start values: the validation reports them instead.
void BOProductionResource::InsertOrRemoveSetupClassApplyFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOProductionResource* resource = LiveOwner(msg);
  if (!resource || resource->IsAdded(trn, false)) return;
  const std::unordered_set<const DBLObj*> removed = ClassesNoLongerApplied(trn, resource);
  if (removed.empty()) return;
  BRIterator<BOStartValue> it(trn, resource, qsBOProductionResource_MetaInfo_.startValuePV);
  it.GotoLast();
  while (it.PreviousFetch()) {
    BOStartValue* start = it.GetPtr();
    if (start->IsDeleted(trn, false)) continue;
    BOSetupValueI* value = start->GetSetupValueP(trn);
    if (!value || value->IsDeleted(trn, false) || removed.count(value->GetSetupClassP(trn))) start->Del(trn);
  }
}

// ---------------------------------------------------------------------------------------------
// Creator

BOProductionResource* BOProductionResource::AddProductionResource(DBTransaction* trn, const RKString& code,
                                                                  const RKString& description,
                                                                  std::int32_t planningBuffer,
                                                                  const RKDouble& hourlyCost,
                                                                  std::uint32_t defNbrUnits, BOCalendar* calendar,
                                                                  BOResourceGroup* group, BOSite* site) {
  BOProductionResource* resource = AsProductionResource(DBLObj::Add(trn, qs_MetaInfo_.BOProductionResourceP));
  if (!resource) return nullptr;
  resource->SetConstraintMembers(trn, code, description, CT_WithinPlanningHorizon, 0);
  resource->SetPlanningBuffer(trn, planningBuffer);
  resource->SetHourlyCost(trn, hourlyCost);
  resource->SetDefNbrUnits(trn, defNbrUnits);
  resource->SetCalendarP(trn, calendar);
  resource->SetResourceGroupP(trn, group);
  resource->SetSiteP(trn, site);
  return resource;
}

// ---------------------------------------------------------------------------------------------
// Setup classes not applied

// Every setup class, in the order of the classes' extent, that the resource does not apply.
void BOProductionResource::ComputesetupClassNotApplyPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*,
                                                       DBVector* out) {
  BOProductionResource* resource = AsProductionResource(owner);
  if (!resource || !out) return;
  BRIterator<BOSetupClass> it(trn, nullptr, qsBOSetupClass_MetaInfo_.primaryPV);
  while (it.FetchNext())
    if (!IsApplied(trn, resource, it.GetPtr())) out->push_back(it.GetPtr());
}

// ---------------------------------------------------------------------------------------------
// Setup effort

void BOProductionResource::EvaluateSetupEffort(DBTransaction* trn, BOSetupValue* from, BOSetupValue* to,
                                               std::int32_t& duration, std::uint32_t& gradation) {
  duration = LookupSetupDuration(trn, from, to);
  BOSetupValue* classValue = from ? from : to;
  auto* setupClass = static_cast<BOSetupClass*>(classValue ? classValue->GetSetupClassP(trn) : nullptr);
  gradation = setupClass ? setupClass->LookupGradation(trn, from, to) : 0;
}

// The override level reads the value overrides crosswise: the to-value's override contributes its
// defaultDurationFrom and the from-value's its defaultDurationTo.
std::int32_t BOProductionResource::LookupSetupDuration(DBTransaction* trn, BOSetupValue* from, BOSetupValue* to) {
  BOSetupValue* classValue = to ? to : from;
  auto* setupClass = static_cast<BOSetupClass*>(classValue ? classValue->GetSetupClassP(trn) : nullptr);
  if (!setupClass) return BO_INVALID_DURATION;
  BOSetupClassOverride* classOverride = FindSetupClassOverrideP(trn, setupClass);
  if (!classOverride) return setupClass->LookupSetupDuration(trn, from, to);
  BOSetupValueOverride* fromOverride = classOverride->FindSetupValueOverrideP(trn, from);
  BOSetupValueOverride* toOverride = classOverride->FindSetupValueOverrideP(trn, to);
  if (BOValueTransitionOverride* transition = classOverride->FindValueTransitionOverrideP(trn, fromOverride, toOverride))
    if (IsSet(transition->GetDuration(trn))) return transition->GetDuration(trn);
  if (toOverride && IsSet(toOverride->GetDefaultDurationFrom(trn))) return toOverride->GetDefaultDurationFrom(trn);
  if (fromOverride && IsSet(fromOverride->GetDefaultDurationTo(trn))) return fromOverride->GetDefaultDurationTo(trn);
  if (from && from == to) return 0;
  if (IsSet(classOverride->GetDefaultDuration(trn))) return classOverride->GetDefaultDuration(trn);
  return setupClass->LookupSetupDuration(trn, from, to);
}

// The resource's overrides are keyed by their setup class.
BOSetupClassOverride* BOProductionResource::FindSetupClassOverrideP(DBTransaction* trn, BOSetupClassI* setupClass) {
  if (!setupClass) return nullptr;
  const DBLObj* key = setupClass;
  return qsAsClass<BOSetupClassOverride>(
      DBIndex::Find(trn, this, qsBOProductionResource_MetaInfo_.setupClassOverridePV, &key),
      qs_MetaInfo_.BOSetupClassOverrideP);
}
