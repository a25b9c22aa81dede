// The transaction and allocation operations the scenarios call: the base values, quantity and date
// of a transaction, the forecast consumptions it gives back, and the allocation operations (the
// creator, trimming, replacement, generation across a warehouse item).
#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"

namespace {

BOTransaction* Transaction(DBLObj* self) { return static_cast<BOTransaction*>(self); }

// BOTransaction and BOSOStep both have a CalculateQuantity entry; the class name in the key keeps
// them apart, and this one takes no argument.
const BRCallRegistrar transactions({
    {"BOTransaction", "SetBaseValues", "BOTransactionType BOWarehouseItem", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       Transaction(self)->SetBaseValues(trn, a.Enum<BOTransactionType>(0), a.Object<BOWarehouseItem>(1));
       return BRCallResult::Done();
     }},
    {"BOTransaction", "CalculateQuantity", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // The method's effect stays on the transaction object. The printed "done" says only that
       // the call returned, so a scenario reads the quantity afterwards to check it.
       Transaction(self)->CalculateQuantity(trn);
       return BRCallResult::Done();
     }},
    {"BOTransaction", "CalculateDate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       Transaction(self)->CalculateDate(trn);
       return BRCallResult::Done();
     }},
    {"BOTransaction", "CalculateAllocationsQuantity", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       Transaction(self)->CalculateAllocationsQuantity(trn);
       return BRCallResult::Done();
     }},
    {"BOTransaction", "GenerateAllAllocation", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(Transaction(self)->GenerateAllAllocation(trn));
     }},
    {"BOBaseTransaction", "AdjustForecastConsumption", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // Registered on the base class, so objects of its subclasses reach it through the parent
       // walk in BRFindCall. The cast goes to BOBaseTransaction and not through Transaction(),
       // which would be wrong for an object that is no BOTransaction.
       static_cast<BOBaseTransaction*>(self)->AdjustForecastConsumption(trn);
       return BRCallResult::Done();
     }},
    {"BOSupplyTransaction", "ReplaceAllocations", "BODemandTransaction double", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // Receives the allocation through the method's last parameter. It starts as null, so if the
       // method sets nothing, the call returns an object result holding null instead of an
       // undefined pointer.
       BOAllocation* allocation = nullptr;
       static_cast<BOSupplyTransaction*>(self)->ReplaceAllocations(trn, a.Object<BODemandTransaction>(0), a.Double(1),
                                                                   &allocation);
       return BRCallResult::Of(static_cast<DBLObj*>(allocation));
     }},
    {"BOAllocation", "AddAllocation", "BOSupplyTransaction BODemandTransaction double BOAllocType BOAllocationOrigin",
     true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // The cast names the object overload of Of explicitly; a pointer can also convert to bool,
       // which would print "true" and lose the allocation that `as <name>` is to name.
       return BRCallResult::Of(static_cast<DBLObj*>(
           BOAllocation::AddAllocation(trn, a.Object<BOSupplyTransaction>(0), a.Object<BODemandTransaction>(1),
                                       a.Double(2), a.Enum<BOAllocType>(3), a.Enum<BOAllocationOrigin>(4))));
     }},
});

}  // namespace
