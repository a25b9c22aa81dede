// Setup classes, setup values, value transitions and start values: the defaults of new objects, the
// maximum gradation level that follows the values' levels, the checks of transitions and start
// values, and the two lookups between values (setup duration and gradation).
#include <algorithm>
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRSupplyNetwork.h"
#include "rules/BRTrigger.h"
#include "rules/setups/BRSetupErrors.h"

namespace {

// Each number is passed to qsSetupError by one check below, so the number in a report tells which
// rule the object broke.
constexpr long kErrTransitionWithoutDuration = 20402;
constexpr long kErrStartValueClassNotApplied = 20405;
constexpr long kErrTransitionAcrossClasses = 20409;

// These casts take the plain DBLObj pointers that triggers, DBLObj::Add and index lookups hand
// over. The triggers and Add functions test the result for null before they use it; the transition
// lookup passes a null on to its caller.
BOSetupClass* AsSetupClass(DBLObj* obj) { return qsAsClass<BOSetupClass>(obj, qs_MetaInfo_.BOSetupClassP); }
BOSetupValue* AsSetupValue(DBLObj* obj) { return qsAsClass<BOSetupValue>(obj, qs_MetaInfo_.BOSetupValueP); }
BOStartValue* AsStartValue(DBLObj* obj) { return qsAsClass<BOStartValue>(obj, qs_MetaInfo_.BOStartValueP); }
BOValueTransition* AsTransition(DBLObj* obj) {
  return qsAsClass<BOValueTransition>(obj, qs_MetaInfo_.BOValueTransitionP);
}

// The largest gradation level of the class's values; 0 without values.
std::uint32_t LargestGradationLevel(DBTransactionI* trn, BOSetupClass* setupClass) {
  // Starting from 0 gives a class without values a usable level instead of the invalid marker. The
  // type is spelled out in std::max below so that both arguments are compared as unsigned 32-bit
  // numbers.
  std::uint32_t largest = 0;
  for (DBLObj* value : qsEntries(trn, setupClass, qsBOSetupClass_MetaInfo_.setupValuePV))
    largest = std::max<std::uint32_t>(largest, static_cast<BOSetupValue*>(value)->GetGradationLevel(trn));
  return largest;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Setup classes

void BOSetupClass::InitTrigger(BRTriggerContainer* container) {
  // The second trigger is bound to maxGradationLevel alone, so writes to other attributes of the
  // class do not start a recalculation.
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow)
                     BRTrigger<BOSetupClass>(meta, u"BOSetupClass::AddNow", &AddNow, BRTriggerBase::NOW, true));
  container->Add(new (std::nothrow) BRTrigger<BOSetupClass>(
      meta, u"BOSetupClass::SetMaxGradationLevelFireTrigger", &SetMaxGradationLevelFireTrigger,
      qsBOSetupClass_MetaInfo_.maxGradationLevel, BRTriggerBase::FIRE_TRIGGERS, true));
}

// Gives a new class an explicit "no default duration" marker. AddSetupClass writes its own
// duration after DBLObj::Add has returned, so the caller's value replaces this one.
void BOSetupClass::AddNow(DBLObj_Traps_add* msg) {
  msg->PassOn();
  if (BOSetupClass* setupClass = AsSetupClass(msg->objP))
    setupClass->SetDefaultDuration(msg->trnP, BO_INVALID_DURATION);
}

// Second half of the maximum's upkeep: BOSetupValue::SetGradationLevelFireTrigger writes the
// invalid marker, and this trigger answers it by scanning the values again. A maximum set to a
// real level is left as it is, which lets a caller choose one above the values' levels.
void BOSetupClass::SetMaxGradationLevelFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSetupClass* setupClass = AsSetupClass(msg->objP);
  // A class deleted in this transaction gets no new maximum.
  if (!setupClass || setupClass->IsDeleted(trn, false)) return;
  // Only the marker leads to a recalculation. The recalculation itself writes maxGradationLevel,
  // the attribute this trigger watches, so without this test each write would ask for another one.
  if (setupClass->GetMaxGradationLevel(trn) == BO_INVALID_GRADATION_LEVEL)
    setupClass->RecalculateMaxGradationLevel(trn);
}

// Scans all values of the class instead of adjusting the old maximum, because a lowered level may
// have been the largest one. With levels 2 and 5, lowering the 5 to 1 must give 2, which only the
// other value can tell. The result is read back after the write, so the caller gets what the
// object holds.
std::uint32_t BOSetupClass::RecalculateMaxGradationLevel(DBTransaction* trn) {
  SetMaxGradationLevel(trn, LargestGradationLevel(trn, this));
  return GetMaxGradationLevel(trn);
}

BOSetupClass* BOSetupClass::AddSetupClass(DBTransaction* trn, const RKString& code, std::int32_t defaultDuration,
                                          std::uint32_t maxGradationLevel) {
  // The attributes are set after the object exists, so these writes come after the add and
  // override the default of AddNow. Null is returned if no setup class came back, and nothing is
  // set then.
  BOSetupClass* setupClass = AsSetupClass(DBLObj::Add(trn, qs_MetaInfo_.BOSetupClassP));
  if (!setupClass) return nullptr;
  setupClass->SetCode(trn, code);
  setupClass->SetDefaultDuration(trn, defaultDuration);
  setupClass->SetMaxGradationLevel(trn, maxGradationLevel);
  return setupClass;
}

// The from-value's transitions are keyed by their to-value.
BOValueTransition* BOSetupClass::FindValueTransitionP(DBTransactionI* trn, BOSetupValue* from, BOSetupValue* to) {
  // Without both ends there is no key to search with, so a missing value counts as "no
  // transition". The search starts at the from-value and uses nothing of this class; it does not
  // check that the values belong to it.
  if (!from || !to) return nullptr;
  // The lookup takes the address of the key, so the to-value is first stored as a DBLObj pointer;
  // the address of the parameter would point to a pointer of another type.
  const DBLObj* key = to;
  return AsTransition(DBIndex::Find(trn, from, qsBOSetupValue_MetaInfo_.valueTransitionFromPV, &key));
}

// Goes from the most specific duration to the most general: the transition, zero for an unchanged
// value, the to-value's default, the from-value's default, the class's default.
// BO_INVALID_DURATION at one stage means "not set here" and leads on to the next. If the
// transition has none, the to-value has 30 and the from-value 20, the result is 30. The last stage
// is returned untested, so a caller can receive BO_INVALID_DURATION.
std::int32_t BOSetupClass::LookupSetupDuration(DBTransactionI* trn, BOSetupValue* from, BOSetupValue* to) {
  if (from && to) {
    if (BOValueTransition* transition = FindValueTransitionP(trn, from, to)) {
      const std::int32_t duration = transition->GetDuration(trn);
      if (duration != BO_INVALID_DURATION) return duration;
    }
    // This stands after the transition lookup so that a transition from a value to itself can
    // still demand a duration. It stands before the defaults, since otherwise staying on the same
    // value would cost the value's default duration.
    if (from == to) return 0;
  }
  if (to) {
    const std::int32_t duration = to->GetDefaultDurationTo(trn);
    if (duration != BO_INVALID_DURATION) return duration;
  }
  if (from) {
    const std::int32_t duration = from->GetDefaultDurationFrom(trn);
    if (duration != BO_INVALID_DURATION) return duration;
  }
  return GetDefaultDuration(trn);
}

// Counts the levels climbed from one value to the other. Going up it is the plain difference: from
// 1 to 4 gives 3. Going down it climbs to the top and then starts again from 0: from 3 to 1 with a
// maximum of 5 gives 5 - 3 + 1 = 3. A missing value counts as level 0.
std::uint32_t BOSetupClass::LookupGradation(DBTransactionI* trn, BOSetupValue* from, BOSetupValue* to) {
  const std::uint32_t fromLevel = from ? static_cast<std::uint32_t>(from->GetGradationLevel(trn)) : 0;
  const std::uint32_t toLevel = to ? static_cast<std::uint32_t>(to->GetGradationLevel(trn)) : 0;
  // The levels are unsigned, so the subtraction is done only where the to-level is at least as
  // large. Equal levels give 0.
  if (fromLevel <= toLevel) return toLevel - fromLevel;
  std::uint32_t top = GetMaxGradationLevel(trn);
  // While the stored maximum is marked invalid, the level is worked out from the values for this
  // call only and is not written back.
  if (top == BO_INVALID_GRADATION_LEVEL) top = LargestGradationLevel(trn, this);
  // Round the larger of the maximum and the from-level: a maximum kept below the from-value's level
  // would otherwise wrap below zero.
  return std::max(top, fromLevel) - fromLevel + toLevel;
}

// ---------------------------------------------------------------------------------------------
// Setup values

void BOSetupValue::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow)
                     BRTrigger<BOSetupValue>(meta, u"BOSetupValue::AddNow", &AddNow, BRTriggerBase::NOW, true));
  container->Add(new (std::nothrow) BRTrigger<BOSetupValue>(
      meta, u"BOSetupValue::SetGradationLevelFireTrigger", &SetGradationLevelFireTrigger,
      qsBOSetupValue_MetaInfo_.gradationLevel, BRTriggerBase::FIRE_TRIGGERS, true));
}

// Both directions start as "not set", so LookupSetupDuration passes over this value until a
// default is given.
void BOSetupValue::AddNow(DBLObj_Traps_add* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSetupValue* value = AsSetupValue(msg->objP);
  if (!value) return;
  value->SetDefaultDurationTo(trn, BO_INVALID_DURATION);
  value->SetDefaultDurationFrom(trn, BO_INVALID_DURATION);
}

// Marks the class's maximum as invalid instead of comparing the new level with it. That write
// reaches the class's own trigger on maxGradationLevel, which does the scan, so the calculation
// stays in one place. A value without a class has no maximum to refresh.
void BOSetupValue::SetGradationLevelFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSetupValue* value = AsSetupValue(msg->objP);
  if (!value || value->IsDeleted(trn, false)) return;
  if (BOSetupClassI* setupClass = value->GetSetupClassP(trn))
    setupClass->SetMaxGradationLevel(trn, BO_INVALID_GRADATION_LEVEL);
}

BOSetupValue* BOSetupValue::AddSetupValue(DBTransaction* trn, const RKString& code, std::int32_t defaultDurationFrom,
                                          std::int32_t defaultDurationTo, std::uint32_t gradationLevel,
                                          BOSetupClass* setupClass) {
  BOSetupValue* value = AsSetupValue(DBLObj::Add(trn, qs_MetaInfo_.BOSetupValueP));
  if (!value) return nullptr;
  value->SetCode(trn, code);
  value->SetDefaultDurationFrom(trn, defaultDurationFrom);
  value->SetDefaultDurationTo(trn, defaultDurationTo);
  value->SetGradationLevel(trn, gradationLevel);
  value->SetSetupClassP(trn, setupClass);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Start values

void BOStartValue::InitTrigger(BRTriggerContainer* container) {
  // The same check hangs on both references, since changing either the value or the resource can
  // break the match between them.
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOStartValue>(meta, u"BOStartValue::SetValidate", &SetValidate,
                                                            qsBOStartValue_MetaInfo_.setupValueP,
                                                            BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOStartValue>(meta, u"BOStartValue::SetValidate", &SetValidate,
                                                            qsBOStartValue_MetaInfo_.productionResourceP,
                                                            BRTriggerBase::VALIDATE, true));
}

void BOStartValue::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOStartValue* start = AsStartValue(msg->objP);
  if (!start || start->IsDeleted(trn, false)) return;
  start->Validate(trn);
}

// The resource's applied classes are keyed by the class's identifier.
void BOStartValue::Validate(DBTransaction* trn) {
  BOSetupValueI* value = GetSetupValueP(trn);
  BOSetupClassI* setupClass = value ? value->GetSetupClassP(trn) : nullptr;
  BOProductionResourceI* resource = GetProductionResourceP(trn);
  if (!setupClass || !resource) return;
  // This index is searched by a number, so the key is the address of the identifier and not of an
  // object pointer as in FindValueTransitionP.
  const std::uint32_t id = setupClass->GetObjectID();
  if (DBIndex::Find(trn, resource, qsBOProductionResource_MetaInfo_.setupClassApplyPV, &id)) return;
  qsSetupError(trn, this, kErrStartValueClassNotApplied, value->GetCode(trn), resource->GetCode(trn));
}

BOStartValue* BOStartValue::AddStartValue(DBTransaction* trn, std::uint32_t numberUnits, BOProductionResource* resource,
                                          BOSetupValue* value) {
  BOStartValue* start = AsStartValue(DBLObj::Add(trn, qs_MetaInfo_.BOStartValueP));
  if (!start) return nullptr;
  // The resource and the value are set one after the other. Validate returns early as long as one
  // of them is missing, so the half-filled object raises no error.
  start->SetNumberUnits(trn, numberUnits);
  start->SetProductionResourceP(trn, resource);
  start->SetSetupValueP(trn, value);
  return start;
}

// ---------------------------------------------------------------------------------------------
// Value transitions

void BOValueTransition::InitTrigger(BRTriggerContainer* container) {
  // The duration is checked when a transition is added, the two ends whenever one of them is set.
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOValueTransition>(meta, u"BOValueTransition::AddNow", &AddNow,
                                                                 BRTriggerBase::NOW, true));
  container->Add(new (std::nothrow) BRTrigger<BOValueTransition>(meta, u"BOValueTransition::AddValidate",
                                                                 &AddValidate, BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOValueTransition>(meta, u"BOValueTransition::SetValidate",
                                                                 &SetValidate,
                                                                 qsBOValueTransition_MetaInfo_.setupValueFromP,
                                                                 BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOValueTransition>(meta, u"BOValueTransition::SetValidate",
                                                                 &SetValidate,
                                                                 qsBOValueTransition_MetaInfo_.setupValueToP,
                                                                 BRTriggerBase::VALIDATE, true));
}

void BOValueTransition::AddNow(DBLObj_Traps_add* msg) {
  msg->PassOn();
  if (BOValueTransition* transition = AsTransition(msg->objP)) transition->SetDuration(msg->trnP, BO_INVALID_DURATION);
}

// AddNow leaves BO_INVALID_DURATION in each new transition, so this check passes only if a real
// duration has been written by the time it runs. AddValueTransition does that with the duration it
// is given; passing the marker on leads to the error.
void BOValueTransition::AddValidate(DBLObj_Traps_add* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOValueTransition* transition = AsTransition(msg->objP);
  if (!transition || transition->IsDeleted(trn, false)) return;
  if (transition->GetDuration(trn) != BO_INVALID_DURATION) return;
  // The two codes name the transition in the message by its ends. They go through qsSetupValueCode
  // because either end may still be unset here.
  qsSetupError(trn, transition, kErrTransitionWithoutDuration,
               qsSetupValueCode(trn, transition->GetSetupValueFromP(trn)),
               qsSetupValueCode(trn, transition->GetSetupValueToP(trn)));
}

void BOValueTransition::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOValueTransition* transition = AsTransition(msg->objP);
  if (!transition || transition->IsDeleted(trn, false)) return;
  BOSetupValueI* from = transition->GetSetupValueFromP(trn);
  BOSetupValueI* to = transition->GetSetupValueToP(trn);
  // The classes are compared by pointer. Two values that both lack a class count as equal and
  // pass, while one with a class and one without are reported.
  if (!from || !to || from->GetSetupClassP(trn) == to->GetSetupClassP(trn)) return;
  qsSetupError(trn, transition, kErrTransitionAcrossClasses, from->GetCode(trn), to->GetCode(trn));
}

BOValueTransition* BOValueTransition::AddValueTransition(DBTransaction* trn, std::int32_t duration, BOSetupValue* from,
                                                         BOSetupValue* to) {
  BOValueTransition* transition = AsTransition(DBLObj::Add(trn, qs_MetaInfo_.BOValueTransitionP));
  if (!transition) return nullptr;
  transition->SetDuration(trn, duration);
  transition->SetSetupValueFromP(trn, from);
  transition->SetSetupValueToP(trn, to);
  return transition;
}
