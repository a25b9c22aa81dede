// Setup overrides of a production resource: the defaults of new overrides, the checks that a value
// override stays in its class override's setup class and that a transition override joins value
// overrides of one class override, and the keyed lookups inside a class override.
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRSupplyNetwork.h"
#include "rules/BRTrigger.h"
#include "rules/setups/BRSetupErrors.h"

namespace {

// As in BRSetup.cpp, each number belongs to one check, here for the overrides of a resource.
constexpr long kErrTransitionOverrideWithoutDuration = 20401;
constexpr long kErrValueOverrideOtherClass = 20407;
constexpr long kErrTransitionOverrideAcrossOverrides = 20408;

// A null from these casts means there is no override to work on: the triggers then do nothing, the
// Add functions return null, and the lookups report "not found".
BOSetupClassOverride* AsClassOverride(DBLObj* obj) {
  return qsAsClass<BOSetupClassOverride>(obj, qs_MetaInfo_.BOSetupClassOverrideP);
}
BOSetupValueOverride* AsValueOverride(DBLObj* obj) {
  return qsAsClass<BOSetupValueOverride>(obj, qs_MetaInfo_.BOSetupValueOverrideP);
}
BOValueTransitionOverride* AsTransitionOverride(DBLObj* obj) {
  return qsAsClass<BOValueTransitionOverride>(obj, qs_MetaInfo_.BOValueTransitionOverrideP);
}

// The code of the value a value override overrides; "???" without override or value.
RKString OverriddenValueCode(DBTransactionI* trn, const BOSetupValueOverrideI* valueOverride) {
  return qsSetupValueCode(trn, valueOverride ? valueOverride->GetSetupValueP(trn) : nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Setup class overrides

void BOSetupClassOverride::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOSetupClassOverride>(meta, u"BOSetupClassOverride::AddNow", &AddNow,
                                                                    BRTriggerBase::NOW, true));
}

// A new class override starts without a duration of its own. The marker keeps "nothing overridden"
// apart from a duration of 0, which is a real setting.
void BOSetupClassOverride::AddNow(DBLObj_Traps_add* msg) {
  msg->PassOn();
  if (BOSetupClassOverride* classOverride = AsClassOverride(msg->objP))
    classOverride->SetDefaultDuration(msg->trnP, BO_INVALID_DURATION);
}

BOSetupClassOverride* BOSetupClassOverride::AddSetupClassOverride(DBTransaction* trn, std::int32_t defaultDuration,
                                                                  BOSetupClass* setupClass,
                                                                  BOProductionResource* resource) {
  // The duration is written after the add, so it replaces the marker from AddNow. A null class or
  // resource is handed on to the setters unchecked.
  BOSetupClassOverride* classOverride = AsClassOverride(DBLObj::Add(trn, qs_MetaInfo_.BOSetupClassOverrideP));
  if (!classOverride) return nullptr;
  classOverride->SetDefaultDuration(trn, defaultDuration);
  classOverride->SetSetupClassP(trn, setupClass);
  classOverride->SetProductionResourceP(trn, resource);
  return classOverride;
}

// The class override's value overrides are keyed by their value.
BOSetupValueOverride* BOSetupClassOverride::FindSetupValueOverrideP(DBTransactionI* trn, BOSetupValue* value) {
  if (!value) return nullptr;
  // The index compares object pointers and takes the key by address, hence the local variable of
  // type DBLObj pointer.
  const DBLObj* key = value;
  return AsValueOverride(DBIndex::Find(trn, this, qsBOSetupClassOverride_MetaInfo_.setupValueOverridePV, &key));
}

// The from-override's transition overrides are keyed by their to-override.
BOValueTransitionOverride* BOSetupClassOverride::FindValueTransitionOverrideP(DBTransactionI* trn,
                                                                              BOSetupValueOverride* from,
                                                                              BOSetupValueOverride* to) {
  // A value without an override gives null in FindSetupValueOverrideP, and that null can be passed
  // in here directly: no override at one end means no transition override.
  if (!from || !to) return nullptr;
  const DBLObj* key = to;
  return AsTransitionOverride(
      DBIndex::Find(trn, from, qsBOSetupValueOverride_MetaInfo_.valueTransitionOverrideFromPV, &key));
}

// ---------------------------------------------------------------------------------------------
// Setup value overrides

void BOSetupValueOverride::InitTrigger(BRTriggerContainer* container) {
  // SetValidate is registered once for each reference, because the match it checks can be broken
  // from either side: by moving the override to another class override or by pointing it to
  // another value.
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOSetupValueOverride>(meta, u"BOSetupValueOverride::AddNow", &AddNow,
                                                                    BRTriggerBase::NOW, true));
  container->Add(new (std::nothrow) BRTrigger<BOSetupValueOverride>(
      meta, u"BOSetupValueOverride::SetValidate", &SetValidate, qsBOSetupValueOverride_MetaInfo_.setupClassOverrideP,
      BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOSetupValueOverride>(
      meta, u"BOSetupValueOverride::SetValidate", &SetValidate, qsBOSetupValueOverride_MetaInfo_.setupValueP,
      BRTriggerBase::VALIDATE, true));
}

// Marks both directions as not overridden. AddSetupValueOverride writes its two durations
// afterwards, so a caller that wants only one direction overridden passes BO_INVALID_DURATION for
// the other.
void BOSetupValueOverride::AddNow(DBLObj_Traps_add* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSetupValueOverride* valueOverride = AsValueOverride(msg->objP);
  if (!valueOverride) return;
  valueOverride->SetDefaultDurationTo(trn, BO_INVALID_DURATION);
  valueOverride->SetDefaultDurationFrom(trn, BO_INVALID_DURATION);
}

// Keeps a value override inside the class its class override stands for. If the class override is
// for class A and the value belongs to class B, error 20407 is raised with the code of A and the
// code of the value.
void BOSetupValueOverride::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSetupValueOverride* valueOverride = AsValueOverride(msg->objP);
  if (!valueOverride || valueOverride->IsDeleted(trn, false)) return;
  BOSetupClassOverrideI* classOverride = valueOverride->GetSetupClassOverrideP(trn);
  BOSetupValueI* value = valueOverride->GetSetupValueP(trn);
  // With one reference still missing there is nothing to compare. This also covers the moment in
  // AddSetupValueOverride when the class override is set and the value is not.
  if (!classOverride || !value) return;
  BOSetupClassI* overriddenClass = classOverride->GetSetupClassP(trn);
  // A pointer comparison, so a class override without a class matches only a value that has no
  // class either.
  if (overriddenClass == value->GetSetupClassP(trn)) return;
  qsSetupError(trn, valueOverride, kErrValueOverrideOtherClass,
               overriddenClass ? RKString(overriddenClass->GetCode(trn)) : RKString(u"???"), value->GetCode(trn));
}

BOSetupValueOverride* BOSetupValueOverride::AddSetupValueOverride(DBTransaction* trn, std::int32_t defaultDurationFrom,
                                                                  std::int32_t defaultDurationTo,
                                                                  BOSetupClassOverride* classOverride,
                                                                  BOSetupValue* value) {
  // The references are set last, class override before value, so the comparison in SetValidate has
  // both sides only after the final write.
  BOSetupValueOverride* valueOverride = AsValueOverride(DBLObj::Add(trn, qs_MetaInfo_.BOSetupValueOverrideP));
  if (!valueOverride) return nullptr;
  valueOverride->SetDefaultDurationFrom(trn, defaultDurationFrom);
  valueOverride->SetDefaultDurationTo(trn, defaultDurationTo);
  valueOverride->SetSetupClassOverrideP(trn, classOverride);
  valueOverride->SetSetupValueP(trn, value);
  return valueOverride;
}

// ---------------------------------------------------------------------------------------------
// Value transition overrides

void BOValueTransitionOverride::InitTrigger(BRTriggerContainer* container) {
  // Three kinds of registration: the default on adding, the duration check on adding, and the
  // check of the ends, which is needed once for the from-override and once for the to-override.
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOValueTransitionOverride>(
      meta, u"BOValueTransitionOverride::AddNow", &AddNow, BRTriggerBase::NOW, true));
  container->Add(new (std::nothrow) BRTrigger<BOValueTransitionOverride>(
      meta, u"BOValueTransitionOverride::AddValidate", &AddValidate, BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOValueTransitionOverride>(
      meta, u"BOValueTransitionOverride::SetValidate", &SetValidate,
      qsBOValueTransitionOverride_MetaInfo_.setupValueOverrideFromP, BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOValueTransitionOverride>(
      meta, u"BOValueTransitionOverride::SetValidate", &SetValidate,
      qsBOValueTransitionOverride_MetaInfo_.setupValueOverrideToP, BRTriggerBase::VALIDATE, true));
}

// The marker lets AddValidate tell a transition override that never got a duration from one that
// was deliberately set to 0.
void BOValueTransitionOverride::AddNow(DBLObj_Traps_add* msg) {
  msg->PassOn();
  if (BOValueTransitionOverride* transition = AsTransitionOverride(msg->objP))
    transition->SetDuration(msg->trnP, BO_INVALID_DURATION);
}

// A transition override exists to state a duration, so one that still carries the marker from
// AddNow is an error. This is stricter than for class and value overrides, which may leave their
// defaults unset. A duration of 0 passes, as only the marker is tested.
void BOValueTransitionOverride::AddValidate(DBLObj_Traps_add* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOValueTransitionOverride* transition = AsTransitionOverride(msg->objP);
  // An override that was added and deleted again in the same transaction is not reported.
  if (!transition || transition->IsDeleted(trn, false)) return;
  if (transition->GetDuration(trn) != BO_INVALID_DURATION) return;
  // The message names the overridden values, since the overrides are identified by them.
  // OverriddenValueCode accepts a missing override at either end, which is possible here because
  // the ends have not been tested.
  qsSetupError(trn, transition, kErrTransitionOverrideWithoutDuration,
               OverriddenValueCode(trn, transition->GetSetupValueOverrideFromP(trn)),
               OverriddenValueCode(trn, transition->GetSetupValueOverrideToP(trn)));
}

// Compares the class overrides of the two ends, not their setup classes. Two resources can each
// override class A; a transition override from a value override of the first to one of the second
// is reported although the class is the same.
void BOValueTransitionOverride::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOValueTransitionOverride* transition = AsTransitionOverride(msg->objP);
  if (!transition || transition->IsDeleted(trn, false)) return;
  BOSetupValueOverrideI* from = transition->GetSetupValueOverrideFromP(trn);
  BOSetupValueOverrideI* to = transition->GetSetupValueOverrideToP(trn);
  // An end that is not yet set ends the check without an error. Two ends that both have no class
  // override compare as equal and pass.
  if (!from || !to || from->GetSetupClassOverrideP(trn) == to->GetSetupClassOverrideP(trn)) return;
  qsSetupError(trn, transition, kErrTransitionOverrideAcrossOverrides, OverriddenValueCode(trn, from),
               OverriddenValueCode(trn, to));
}

BOValueTransitionOverride* BOValueTransitionOverride::AddValueTransitionOverride(DBTransaction* trn,
                                                                                 std::int32_t duration,
                                                                                 BOSetupValueOverride* from,
                                                                                 BOSetupValueOverride* to) {
  BOValueTransitionOverride* transition =
      AsTransitionOverride(DBLObj::Add(trn, qs_MetaInfo_.BOValueTransitionOverrideP));
  if (!transition) return nullptr;
  // The duration must be a real one for AddValidate to accept the object. The ends follow one by
  // one, and SetValidate compares them only when both are present.
  transition->SetDuration(trn, duration);
  transition->SetSetupValueOverrideFromP(trn, from);
  transition->SetSetupValueOverrideToP(trn, to);
  return transition;
}
