// The order operations the scenarios call: the order frame's checks, the supply order's immediate
// operations, the planned order's generation and numbering, and the order kinds' creators.
#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"

namespace {

// Fills a call table for orders: each row pairs a class name and a call name with the words for
// its arguments, a flag and a lambda that makes the call. Rows flagged false work on the object
// handed in, which As casts to the row's class; rows flagged true ignore that object and call a
// static creator of the order class. Values that come back are wrapped by BRCallResult::Of, while
// calls made only for their effect answer with BRCallResult::Done.
template <class X>
X* As(DBLObj* self) {
  // static_cast checks nothing at run time, so the type a lambda asks for must fit the class named
  // in its row. A mismatch still compiles, and the call would then run on an object of the wrong
  // type.
  return static_cast<X*>(self);
}

// Nothing refers to this object by name: its constructor does the work during static
// initialization. The order of that across source files is not fixed, so rows should not depend on
// another file's globals being ready.
const BRCallRegistrar orders({
    {"BOOrder", "Validate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return BRCallResult::Of(As<BOOrder>(self)->Validate(trn)); }},
    {"BOOrder", "PostValidate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOOrder>(self)->PostValidate(trn));
     }},
    {"BOSupplyOrder", "AddNow", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOSupplyOrder>(self)->AddNow(trn));
     }},
    {"BOSupplyOrder", "CalculateQuantityNow", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOSupplyOrder>(self)->CalculateQuantityNow(trn));
     }},
    {"BOSupplyOrder", "CalculateDueDateNow", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOSupplyOrder>(self)->CalculateDueDateNow(trn));
     }},
    {"BOSupplyOrder", "DeleteNow", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOSupplyOrder>(self)->DeleteNow(trn));
     }},
    {"BOPlannedSupplyOrder", "GenerateSOStep", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOPlannedSupplyOrder>(self)->GenerateSOStep(trn));
     }},
    {"BOPlannedSupplyOrder", "Regenerate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // Called as a statement, so a result, if there were one, would be dropped; Done only tells
       // that the call came back.
       As<BOPlannedSupplyOrder>(self)->Regenerate(trn);
       return BRCallResult::Done();
     }},
    {"BOPlannedSupplyOrder", "Specialize", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       As<BOPlannedSupplyOrder>(self)->Specialize(trn);
       return BRCallResult::Done();
     }},
    {"BOPlannedSupplyOrder", "SetCodeToNextNumber", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       As<BOPlannedSupplyOrder>(self)->SetCodeToNextNumber(trn);
       return BRCallResult::Done();
     }},
    {"BOPlannedSupplyOrder", "ValidForNetChange", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOPlannedSupplyOrder>(self)->ValidForNetChange(trn));
     }},
    // Creators: code, item, quantity, due date, status, then the kind's own argument.
    {"BOPurchaseOrder", "AddPurchaseOrder", "text BOWarehouseItem double date BOSOStatus BOSourcingProcess", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) -> BRCallResult {
       // The numbers are zero-based positions in the row's argument words: text is 0, the item 1,
       // double 2, date 3, status 4 and process 5. The compiler cannot check them against that
       // string, so change both together.
       return BRCallResult::Of(BOPurchaseOrder::AddPurchaseOrder(trn, a.Text(0), a.Object<BOWarehouseItem>(1),
                                                                 a.Double(2), a.Date(3), a.Enum<BOSOStatus>(4),
                                                                 a.Object<BOSourcingProcess>(5)));
     }},
    {"BOManufacturingOrder", "AddManufacturingOrder",
     "text BOWarehouseItem double date BOSOStatus BOSourcingProcess", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) -> BRCallResult {
       return BRCallResult::Of(BOManufacturingOrder::AddManufacturingOrder(
           trn, a.Text(0), a.Object<BOWarehouseItem>(1), a.Double(2), a.Date(3), a.Enum<BOSOStatus>(4),
           a.Object<BOSourcingProcess>(5)));
     }},
    {"BODistributionOrder", "AddDistributionOrder",
     "text BOWarehouseItem double date BOSOStatus BOWarehouseItem BOSourcingProcess", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) -> BRCallResult {
       // Two arguments are warehouse items, at 1 and 5, so swapping them would still compile. The
       // second item moves the process to 6, where the purchase and manufacturing rows have it at
       // 5.
       return BRCallResult::Of(BODistributionOrder::AddDistributionOrder(
           trn, a.Text(0), a.Object<BOWarehouseItem>(1), a.Double(2), a.Date(3), a.Enum<BOSOStatus>(4),
           a.Object<BOWarehouseItem>(5), a.Object<BOSourcingProcess>(6)));
     }},
    {"BOSubstitutionOrder", "AddSubstitutionOrder", "text BOWarehouseItem double date BOSOStatus BOWarehouseItem",
     true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) -> BRCallResult {
       // Position 5 holds a second warehouse item here, and no process is passed.
       return BRCallResult::Of(BOSubstitutionOrder::AddSubstitutionOrder(trn, a.Text(0), a.Object<BOWarehouseItem>(1),
                                                                         a.Double(2), a.Date(3), a.Enum<BOSOStatus>(4),
                                                                         a.Object<BOWarehouseItem>(5)));
     }},
});

}  // namespace
