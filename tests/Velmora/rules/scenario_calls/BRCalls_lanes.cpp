// The operations of distribution, manufacturing and purchasing processes that the scenarios call:
// their creators, checks, completion, validity for a warehouse item and transaction types.
#include <string>

#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

namespace {

// Shorthand for the rows of BODistributionProcess. The cast is unchecked, so use it only in rows
// registered under that class.
BODistributionProcess* Lane(DBLObj* self) { return static_cast<BODistributionProcess*>(self); }
BOPurchasingProcess* Purchasing(DBLObj* self) { return static_cast<BOPurchasingProcess*>(self); }

// Turns a transaction type into the spelling of its enumerator, so that a scenario compares a
// readable word. A value that matches no enumerator in the list falls through to its number: 99,
// if nothing in the list had that value, would give "99".
std::string TransactionTypeName(BOTransactionType type) {
// The list macro applies this once per enumerator, giving a chain of tests that each return the
// name as text; the value parameter is not needed. An enumerator added to the list is covered
// without a change here. The definition must stand before the list is expanded, and the #undef
// keeps the helper from reaching further down.
#define BR_TYPE_NAME(name, value) \
  if (type == name) return #name;
  QS_VALUES_BOTransactionType(BR_TYPE_NAME)
#undef BR_TYPE_NAME
  return std::to_string(static_cast<int>(type));
}

// The index of the owner's sourcing processes: a warehouse item's or a planning group's.
MTIndexI* SourcesOf(DBLObj* owner) {
  // Only the group is tested for; any other owner is taken for a warehouse item. Callers must
  // therefore pass one of those two, since an object of a third class would be paired with an
  // index that is not its own.
  return qsIsOfClass(owner, qs_MetaInfo_.BOPlanningWarehouseItemGroupP)
             ? qsBOPlanningWarehouseItemGroup_MetaInfo_.sourcingProcessPV
             : qsBOWarehouseItem_MetaInfo_.sourcingProcessPV;
}

// Constructing the object registers the rows at static initialisation. The three creators carry
// true and ignore the object; the other rows carry false and cast it to the class they are listed
// under.
const BRCallRegistrar lanes({
    // Creators: code, then the supplying and receiving warehouses, or the site or supplier, the
    // warehouse item (or -) and whether the process becomes its default.
    {"BODistributionProcess", "AddDistributionProcess", "text BOWarehouse BOWarehouse", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // Supplying warehouse at 1, receiving warehouse at 2. They share a type, so the compiler
       // would not notice an exchange that turned the lane round.
       return BRCallResult::Of(BODistributionProcess::AddDistributionProcess(
           trn, a.Text(0), a.Object<BOWarehouse>(1), a.Object<BOWarehouse>(2)));
     }},
    {"BOManufacturingProcess", "AddManufacturingProcess", "text BOSite BOWarehouseItem bool", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOManufacturingProcess::AddManufacturingProcess(
           trn, a.Text(0), a.Object<BOSite>(1), a.Object<BOWarehouseItem>(2), a.Bool(3)));
     }},
    {"BOPurchasingProcess", "AddPurchasingProcess", "text BOSupplier BOWarehouseItem bool", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOPurchasingProcess::AddPurchasingProcess(
           trn, a.Text(0), a.Object<BOSupplier>(1), a.Object<BOWarehouseItem>(2), a.Bool(3)));
     }},
    {"BODistributionProcess", "PostValidate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(Lane(self)->PostValidate(trn));
     }},
    {"BODistributionProcess", "ValidateLane", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // No verdict is passed on here, in contrast to PostValidate and ValidateDuplicate, whose
       // results the scenario gets back.
       Lane(self)->ValidateLane(trn);
       return BRCallResult::Done();
     }},
    {"BODistributionProcess", "CompleteFields", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       Lane(self)->CompleteFields(trn);
       return BRCallResult::Done();
     }},
    {"BODistributionProcess", "ValidateDuplicate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(Lane(self)->ValidateDuplicate(trn));
     }},
    {"BODistributionProcess", "ValidateCompareAll", "BO", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // Kept in a variable because it is used twice: as the owner to compare within and to choose
       // the matching index. The argument is declared as the broad BO so that both a warehouse
       // item and a planning group can be given.
       BO* owner = a.Object<BO>(0);
       // Given a planning group, this compares against the group's sourcingProcessPV; given a
       // warehouse item, against the item's member of the same name.
       return BRCallResult::Of(Lane(self)->ValidateCompareAll(trn, owner, SourcesOf(owner)));
     }},
    {"BODistributionProcess", "IsValidForWarehouseItem", "BOWarehouseItem", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(Lane(self)->IsValidForWarehouseItem(trn, a.Object<BOWarehouseItem>(0)));
     }},
    {"BODistributionProcess", "GetTransactionType", "BOBOMItem", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // The enum is turned into its name first and put in the result as ready text. BRCallResult
       // is spelled out because a lambda without a declared return type cannot deduce one from a
       // bare braced list.
       return BRCallResult{TransactionTypeName(Lane(self)->GetTransactionType(trn, a.Object<BOBOMItem>(0))),
                           nullptr, false};
     }},
    {"BOManufacturingProcess", "IsValidForWarehouseItem", "BOWarehouseItem", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // Cast in place, as no other row of this class uses the object.
       return BRCallResult::Of(static_cast<BOManufacturingProcess*>(self)->IsValidForWarehouseItem(
           trn, a.Object<BOWarehouseItem>(0)));
     }},
    // The step's predecessors by code, in index order, or none.
    {"BOProcessStep", "processStepPredPV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // The template argument is the class of the listed entries, not of the owner; here both
       // happen to be steps.
       return BRCallResult::CodesOf<BOProcessStep>(trn, self, qsBOProcessStep_MetaInfo_.processStepPredPV);
     }},
    {"BOPurchasingProcess", "PostValidate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(Purchasing(self)->PostValidate(trn));
     }},
    {"BOPurchasingProcess", "CompleteFields", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // Completion alone is reported, so a scenario has to read the process's fields afterwards
       // to see what was filled in.
       Purchasing(self)->CompleteFields(trn);
       return BRCallResult::Done();
     }},
});

}  // namespace
