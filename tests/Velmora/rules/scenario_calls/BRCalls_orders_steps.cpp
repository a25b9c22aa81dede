// The planned-order step operations the scenarios call: the walks over the step network, the
// planned dates, the step lookups and the list of an order's steps with its phantom sub-orders'.
#include <string>

#include "BRScenarioCalls.h"
#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"

namespace {

// Runs step calculations and lookups on a planned supply order and turns their outcome into
// scenario results. Every row works on an existing order, so each lambda first goes through the
// unchecked cast in Order. The calculations change state and answer Done, the lookups pass their
// return value to Of, and the step list is collected in a vector that StepList turns into one line
// of text.
BOPlannedSupplyOrder* Order(DBLObj* self) { return static_cast<BOPlannedSupplyOrder*>(self); }

// The steps as "<order code>/<step code>", separated by blanks.
std::string StepList(DBTransaction* trn, const RKPointerVector<BOSOStep*>& steps) {
  // Stays empty for an empty vector, so an order without steps gives an empty text and not a
  // placeholder.
  std::string text;
  for (BOSOStep* step : steps) {
    // A step may have no planned order; it then shows "-" for the order code, as in "-/20".
    BOPlannedSupplyOrderI* order = step->GetPlannedSupplyOrderP(trn);
    if (!text.empty()) text += ' ';
    // The parentheses are needed because + binds tighter than ?:. Without them a step that has an
    // order would add only the order code and lose "/" and its own code.
    text += (order ? order->GetCode(trn).AsUTF8() : std::string("-")) + "/" + step->GetCode(trn).AsUTF8();
  }
  return text;
}

const BRCallRegistrar ordersSteps({
    {"BOPlannedSupplyOrder", "CalculateSOStepsQuantity", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       Order(self)->CalculateSOStepsQuantity(trn);
       return BRCallResult::Done();
     }},
    {"BOPlannedSupplyOrder", "CalculateSOStepsDueDate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       Order(self)->CalculateSOStepsDueDate(trn);
       return BRCallResult::Done();
     }},
    {"BOPlannedSupplyOrder", "CalculatePlannedDates", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       Order(self)->CalculatePlannedDates(trn);
       return BRCallResult::Done();
     }},
    {"BOPlannedSupplyOrder", "FindSOStepWithOpr", "text", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(Order(self)->FindSOStepWithOpr(trn, a.Text(0)));
     }},
    {"BOPlannedSupplyOrder", "IsSuccQtySet", "BOSOStep", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(Order(self)->IsSuccQtySet(trn, a.Object<BOSOStep>(0)));
     }},
    {"BOPlannedSupplyOrder", "IsSuccDueDateSet", "BOSOStep", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(Order(self)->IsSuccDueDateSet(trn, a.Object<BOSOStep>(0)));
     }},
    {"BOPlannedSupplyOrder", "GetPhantomSOStepDemandTransactionP", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(static_cast<DBLObj*>(Order(self)->GetPhantomSOStepDemandTransactionP(trn)));
     }},
    {"BOPlannedSupplyOrder", "GetAllSOStepPV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // GetAllSOStepPV hands its steps back through this vector, so it must be filled before
       // StepList reads it; the vector's order is the printed order.
       RKPointerVector<BOSOStep*> steps;
       Order(self)->GetAllSOStepPV(trn, steps);
       return BRCallResult{StepList(trn, steps), nullptr, false};
     }},
});

}  // namespace
