// The supply-transaction and capacity-use operations the scenarios call: the supply transaction's
// checks, the creators of order outputs, the resource assignment's booking and rebooking, and the
// shared overlap test.
#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"

namespace {

// The cast is unchecked, so X has to agree with the className of the entry that uses it.
template <class X>
X* As(DBLObj* self) {
  return static_cast<X*>(self);
}

// Rebooks the assignment onto the one interval [start, end] through the schedulers' protocol:
// collect its slices, reuse the first for the interval, delete the others.
void RebookOnto(DBTransaction* trn, BOResourceAssignment* assignment, const RKDateTime& start, const RKDateTime& end) {
  // One vector passes through all three calls: the collect fills it, and the booking and the
  // delete each work on what the step before left there.
  RKPointerVector<BOCapacityUsed*> slices;
  assignment->CollectCapacityUsed(trn, slices);
  // This has to come before the delete, which would otherwise take away the slice to be reused.
  // With three slices collected, one ends up on [start, end] and two are left to delete.
  assignment->AddCapacityUsed(trn, start, end, slices);
  assignment->DelCapacityUsed(trn, slices);
}

// These entries are copied into the registry while static objects are initialised, so the
// functions may use only their arguments and not other static objects at that time.
const BRCallRegistrar supply({
    {"BOSupplyTransaction", "ValidateType", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       As<BOSupplyTransaction>(self)->ValidateType(trn);
       return BRCallResult::Done();
     }},
    {"BOSupplyTransaction", "PostValidate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOSupplyTransaction>(self)->PostValidate(trn));
     }},
    {"BOSOStepSupplyTransaction", "AddSOStepSupplyTransaction", "BOTransactionType BOWarehouseItem BOBOMItem BOSOStep",
     true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOSOStepSupplyTransaction::AddSOStepSupplyTransaction(
           trn, a.Enum<BOTransactionType>(0), a.Object<BOWarehouseItem>(1), a.Object<BOBOMItem>(2),
           a.Object<BOSOStep>(3)));
     }},
    {"BOSupplyOrderTransaction", "AddSupplyOrderTransaction", "BOTransactionType BOWarehouseSupplyOrder", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOSupplyOrderTransaction::AddSupplyOrderTransaction(
           trn, a.Enum<BOTransactionType>(0), a.Object<BOWarehouseSupplyOrder>(1)));
     }},
    {"BOResourceAssignment", "AddResourceAssignment", "BOOperationStep BOResource int int int BOCapacityType", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // The two plain ints and the unsigned one are told apart only by position, so swapping
       // indexes 2, 3 and 4 would still compile.
       return BRCallResult::Of(BOResourceAssignment::AddResourceAssignment(
           trn, a.Object<BOOperationStep>(0), a.Object<BOResource>(1), a.Int(2), a.Int(3),
           static_cast<std::uint32_t>(a.Int(4)), a.Enum<BOCapacityType>(5)));
     }},
    {"BOResourceAssignment", "Rebook", "date date", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // The operation name is only a registry key and need not be a method of the class: "Rebook"
       // runs the helper above, which makes three calls on the assignment.
       RebookOnto(trn, As<BOResourceAssignment>(self), a.Date(0), a.Date(1));
       return BRCallResult::Done();
     }},
    {"BOResourceAssignment", "DeleteWithCapacityUsed", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       As<BOResourceAssignment>(self)->DeleteWithCapacityUsed(trn);
       return BRCallResult::Done();
     }},
    {"BOCapacityUsed", "AddCapacityUsed", "date date BOResourceAssignment", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(
           BOCapacityUsed::AddCapacityUsed(trn, a.Date(0), a.Date(1), a.Object<BOResourceAssignment>(2)));
     }},
    {"BOPeriod", "CheckPeriodOverlapping", "date date date date", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // The entry is static without being a creator: it is called on the class, self is null, and
       // the four dates are passed on in the order the scenario writes them.
       return BRCallResult::Of(BOPeriod::CheckPeriodOverlapping(trn, a.Date(0), a.Date(1), a.Date(2), a.Date(3)));
     }},
});

}  // namespace
