// The operations of sourcing processes and process steps the scenarios call: the change requests,
// the checks of a process and of its step network, and the lookups of steps and operations.
#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"

namespace {

// The unnamed namespace matters for these short helpers: BRCalls_steps.cpp has its own
// Step(DBLObj*) that returns another type, and two external functions differing only in return
// type would clash at link time.
BOSourcingProcess* Process(DBLObj* self) { return static_cast<BOSourcingProcess*>(self); }
BOProcessStep* Step(DBLObj* self) { return static_cast<BOProcessStep*>(self); }

// SetModifyState appears twice without being a duplicate, because the registry key is the pair of
// class name and operation.
const BRCallRegistrar sourcing({
    {"BOSourcingProcess", "SetModifyState", "BOChangeType", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // Enum casts the stored number without a range check, so a scenario that gives a number
       // instead of a name can pass a value the enumeration does not name.
       Process(self)->SetModifyState(trn, a.Enum<BOChangeType>(0));
       return BRCallResult::Done();
     }},
    {"BOSourcingProcess", "PostValidate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(Process(self)->PostValidate(trn));
     }},
    {"BOSourcingProcess", "ValidateCircularDef", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // Of turns a result that is not a pointer into "true" or "false", so a count returned here
       // would lose its value; an entry that has to show a number uses BRCallResult::Number.
       return BRCallResult::Of(Process(self)->ValidateCircularDef(trn));
     }},
    {"BOSourcingProcess", "ValidateUnlinkedOperation", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(Process(self)->ValidateUnlinkedOperation(trn));
     }},
    {"BOSourcingProcess", "FindProcessStepWithType", "BOProcessStepType", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(Process(self)->FindProcessStepWithType(trn, a.Enum<BOProcessStepType>(0)));
     }},
    {"BOProcessStep", "SetModifyState", "BOChangeType", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       Step(self)->SetModifyState(trn, a.Enum<BOChangeType>(0));
       return BRCallResult::Done();
     }},
    {"BOProcessStep", "GetEffectiveOperationP", "date", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(Step(self)->GetEffectiveOperationP(trn, a.Date(0)));
     }},
    {"BOProcessStep", "FindPredProcessStepType", "BOProcessStepType", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(Step(self)->FindPredProcessStepType(trn, a.Enum<BOProcessStepType>(0)));
     }},
});

}  // namespace
