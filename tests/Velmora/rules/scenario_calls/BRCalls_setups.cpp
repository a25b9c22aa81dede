// The operations of setup classes, values, transitions and their overrides that the scenarios call:
// the creators, the two lookups between values (called as other plug-ins call them, through the
// setup class's interface), the keyed finds and the recomputed maximum gradation level.
#include <string>

#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"

namespace {

// Nothing is checked at run time here. The cast holds because BRFindCall climbs from the class it
// is given, so the entry it finds for an object's class names that class or an ancestor. X must
// therefore be the entry's className or a base of it; a sibling or subclass would make the cast
// undefined behaviour.
template <class X>
X* As(DBLObj* self) {
  return static_cast<X*>(self);
}

// The indexes in each function must match the positions in its params string: "text int int" is
// read as Text(0), Int(1), Int(2). An index past the last value throws from at(), but a wrong
// accessor goes unnoticed, since Int on a text argument just reads whole, which is 0 unless set.
// The functions capture nothing, because BRCallFn is a plain function pointer.
const BRCallRegistrar setups({
    {"BOSetupClass", "AddSetupClass", "text int int", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // Int narrows to a signed int before the cast to unsigned, so a scenario's -1 arrives as
       // 4294967295.
       return BRCallResult::Of(
           BOSetupClass::AddSetupClass(trn, a.Text(0), a.Int(1), static_cast<std::uint32_t>(a.Int(2))));
     }},
    {"BOSetupClass", "LookupSetupDuration", "BOSetupValue BOSetupValue", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // Name lookup starts at the pointer's static type, so the call resolves to what
       // BOSetupClassI declares, and the values are converted to their interface type to match. An
       // argument "-" stays null through both casts.
       BOSetupClassI* setupClass = As<BOSetupClass>(self);
       return BRCallResult::Number(
           setupClass->LookupSetupDuration(trn, static_cast<const BOSetupValueI*>(a.Object<BOSetupValue>(0)),
                                           static_cast<const BOSetupValueI*>(a.Object<BOSetupValue>(1))));
     }},
    {"BOSetupClass", "LookupGradation", "BOSetupValue BOSetupValue", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       BOSetupClassI* setupClass = As<BOSetupClass>(self);
       return BRCallResult::Number(
           setupClass->LookupGradation(trn, static_cast<const BOSetupValueI*>(a.Object<BOSetupValue>(0)),
                                       static_cast<const BOSetupValueI*>(a.Object<BOSetupValue>(1))));
     }},
    {"BOSetupClass", "FindValueTransitionP", "BOSetupValue BOSetupValue", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // A pointer to a class derived from DBLObj prefers the DBLObj* overload of Of to the bool
       // one. A search that finds nothing thus gives an object result holding null, not the text
       // "false".
       return BRCallResult::Of(
           As<BOSetupClass>(self)->FindValueTransitionP(trn, a.Object<BOSetupValue>(0), a.Object<BOSetupValue>(1)));
     }},
    {"BOSetupClass", "RecalculateMaxGradationLevel", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Number(As<BOSetupClass>(self)->RecalculateMaxGradationLevel(trn));
     }},
    {"BOSetupValue", "AddSetupValue", "text int int int BOSetupClass", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOSetupValue::AddSetupValue(trn, a.Text(0), a.Int(1), a.Int(2),
                                                           static_cast<std::uint32_t>(a.Int(3)),
                                                           a.Object<BOSetupClass>(4)));
     }},
    {"BOValueTransition", "AddValueTransition", "int BOSetupValue BOSetupValue", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOValueTransition::AddValueTransition(trn, a.Int(0), a.Object<BOSetupValue>(1),
                                                                     a.Object<BOSetupValue>(2)));
     }},
    {"BOStartValue", "AddStartValue", "int BOProductionResource BOSetupValue", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOStartValue::AddStartValue(trn, static_cast<std::uint32_t>(a.Int(0)),
                                                           a.Object<BOProductionResource>(1),
                                                           a.Object<BOSetupValue>(2)));
     }},
    {"BOStartValue", "Validate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // The call prints "done" whatever Validate finds, so a scenario has to look at the object
       // or the transaction for the effect.
       As<BOStartValue>(self)->Validate(trn);
       return BRCallResult::Done();
     }},
    {"BOSetupClassOverride", "AddSetupClassOverride", "int BOSetupClass BOProductionResource", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOSetupClassOverride::AddSetupClassOverride(
           trn, a.Int(0), a.Object<BOSetupClass>(1), a.Object<BOProductionResource>(2)));
     }},
    {"BOSetupClassOverride", "FindSetupValueOverrideP", "BOSetupValue", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(As<BOSetupClassOverride>(self)->FindSetupValueOverrideP(trn, a.Object<BOSetupValue>(0)));
     }},
    {"BOSetupClassOverride", "FindValueTransitionOverrideP", "BOSetupValueOverride BOSetupValueOverride", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // The arguments are value overrides, not the setup values that FindValueTransitionP takes;
       // FindSetupValueOverrideP above leads from a setup value to its override.
       return BRCallResult::Of(As<BOSetupClassOverride>(self)->FindValueTransitionOverrideP(
           trn, a.Object<BOSetupValueOverride>(0), a.Object<BOSetupValueOverride>(1)));
     }},
    {"BOSetupValueOverride", "AddSetupValueOverride", "int int BOSetupClassOverride BOSetupValue", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOSetupValueOverride::AddSetupValueOverride(
           trn, a.Int(0), a.Int(1), a.Object<BOSetupClassOverride>(2), a.Object<BOSetupValue>(3)));
     }},
    {"BOValueTransitionOverride", "AddValueTransitionOverride", "int BOSetupValueOverride BOSetupValueOverride", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // This is the last link of a chain of creators: AddSetupClassOverride gives the class
       // override that AddSetupValueOverride takes, and two value overrides made that way are the
       // arguments here.
       return BRCallResult::Of(BOValueTransitionOverride::AddValueTransitionOverride(
           trn, a.Int(0), a.Object<BOSetupValueOverride>(1), a.Object<BOSetupValueOverride>(2)));
     }},
});

}  // namespace
