// The order-step operations the scenarios call: a step's quantity and due date from its successors,
// its delays, the loop check over its predecessors, whether its changes propagate, and its delete.
#include <string>

#include "BRScenarioCalls.h"
#include "BRScenarioWords.h"
#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"

namespace {

BOSOStep* Step(DBLObj* self) { return static_cast<BOSOStep*>(self); }

// A date as `show` prints it.
BRCallResult Date(const RKDateTime& date) { return {brscn::Quote(date.AsString().AsUTF8()), nullptr, false}; }

const BRCallRegistrar steps({
    {"BOSOStep", "CalculateQuantity", "double", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // A named variable is needed if the method takes its quantity by non-const reference, since
       // the temporary that Double returns could not bind to one. Whatever the method writes into
       // it is dropped, as the call prints only "done".
       RKDouble quantity = a.Double(0);
       Step(self)->CalculateQuantity(trn, quantity);
       return BRCallResult::Done();
     }},
    {"BOSOStep", "CalculateDueDate", "date", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // As with the quantity above, the copy keeps the scenario's argument unchanged and its
       // value after the call is not printed.
       RKDateTime date = a.Date(0);
       Step(self)->CalculateDueDate(trn, date);
       return BRCallResult::Done();
     }},
    {"BOSOStep", "GetActualDateWithDelay", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return Date(Step(self)->GetActualDateWithDelay(trn)); }},
    {"BOSOStep", "GetLastLotDueDate", "double", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return Date(Step(self)->GetLastLotDueDate(trn, a.Double(0)));
     }},
    {"BOSOStep", "GetMinSuccDueStartDate", "date", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // The date goes in and comes out through the same variable: the scenario's argument is the
       // starting value, and what the method leaves in it is the result. If the method does not
       // change it, the call prints the given date back.
       RKDateTime date = a.Date(0);
       Step(self)->GetMinSuccDueStartDate(trn, date);
       return Date(date);
     }},
    {"BOSOStep", "ValidateInfiniteLoop", "BOSOStep int", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // The first argument may be "-", which reaches the method as a null step.
       return BRCallResult::Of(Step(self)->ValidateInfiniteLoop(trn, a.Object<BOSOStep>(0), a.Int(1)));
     }},
    {"BOSOStep", "IsPropagateMode", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(Step(self)->IsPropagateMode(trn));
     }},
    {"BOSOStep", "DeleteNow", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return BRCallResult::Of(Step(self)->DeleteNow(trn)); }},
});

}  // namespace
