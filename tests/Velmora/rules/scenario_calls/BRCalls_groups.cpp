// The operations of warehouse-item groups, inventory plans, constraints, operation costs and
// warehouses that the scenarios call: the creators, the re-planning marks, the combined setter of a
// constraint and the deletability test of a warehouse.
#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"

namespace {

// Static downcast with no run-time test. It holds as long as each row that calls it names the same
// class in its first column as in the template argument.
template <class X>
X* As(DBLObj* self) {
  return static_cast<X*>(self);
}

// Registered when this object is constructed, at static initialisation. Rows flagged true ignore
// the object and call a static creator; rows flagged false need one of the named class.
const BRCallRegistrar groups({
    {"BOCoProduct", "AddCoProduct", "text", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOCoProduct::AddCoProduct(trn, a.Text(0)));
     }},
    {"BOPlanningWarehouseItemGroup", "SetReqToUpdateFlag", "bool", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // The argument is passed through, so a scenario can clear the mark with false as well as
       // set it with true.
       As<BOPlanningWarehouseItemGroup>(self)->SetReqToUpdateFlag(trn, a.Bool(0));
       return BRCallResult::Done();
     }},
    {"BOInventoryPlanPolicyParameter", "SetReqToUpdateFlag", "bool", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       As<BOInventoryPlanPolicyParameter>(self)->SetReqToUpdateFlag(trn, a.Bool(0));
       return BRCallResult::Done();
     }},
    {"BOConstraint", "SetConstraintMembers", "text text BOConstraintType int", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // All four values go in one call, so a scenario has to give each of them, even those it
       // means to leave as they are.
       As<BOConstraint>(self)->SetConstraintMembers(trn, a.Text(0), a.Text(1), a.Enum<BOConstraintType>(2), a.Int(3));
       return BRCallResult::Done();
     }},
    {"BOOperationCost", "AddOperationCost", "date double BOSite", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOOperationCost::AddOperationCost(trn, a.Date(0), a.Double(1), a.Object<BOSite>(2)));
     }},
    {"BOWarehouse", "AddWarehouse", "text text BOSite", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOWarehouse::AddWarehouse(trn, a.Text(0), a.Text(1), a.Object<BOSite>(2)));
     }},
    {"BOWarehouse", "CanBeDelete", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // Only asks the question and returns the answer; this row deletes nothing itself.
       return BRCallResult::Of(As<BOWarehouse>(self)->CanBeDelete(trn));
     }},
});

}  // namespace
