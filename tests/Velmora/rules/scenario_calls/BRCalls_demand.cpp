// The demand operations the scenarios call: the forecast's quantity, consumptions, the demand
// transactions' dates, deletion and allocation, the demand order's transaction, and the creators of
// forecasts, customer order lines, step demands, historical demands and suppliers.
#include "BRScenarioCalls.h"
#include "BRScenarioWords.h"
#include "classes/BODemandOrder.h"
#include "classes/qsInterfaces.h"

namespace {

// Unchecked downcast: the compiler accepts it for a complete class derived from DBLObj, but
// nothing here tests that the object really is an X. The rows below keep it right by casting to
// the class named in their own first column, so change the two together.
template <class X>
X* As(DBLObj* self) {
  return static_cast<X*>(self);
}

// A date as `show` prints it.
BRCallResult Date(const RKDateTime& date) { return {brscn::Quote(date.AsString().AsUTF8()), nullptr, false}; }

// Constructing this namespace-scope object hands over the table, during static initialisation. A
// row holds the class, the call, the argument types parted by spaces, a flag and the function. The
// flag is true in the rows whose function leaves the object unnamed and calls a static creator,
// and false where the function works on self. The number given to a.Date, a.Double, a.Object and
// the like is the zero-based place of that type in the argument text, so reordering the text means
// renumbering the reads.
const BRCallRegistrar demand({
    {"BOForecast", "CalculateQuantity", "date", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // Nothing the calculation returns is passed on, so the row reports only that it ran;
       // CalculateQuantityNow below does hand back its result.
       As<BOForecast>(self)->CalculateQuantity(trn, a.Date(0));
       return BRCallResult::Done();
     }},
    {"BOForecast", "CalculateQuantityNow", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOForecast>(self)->CalculateQuantityNow(trn));
     }},
    {"BOForecast", "DeleteNow", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOForecast>(self)->DeleteNow(trn));
     }},
    // Due date, quantity, original quantity, comment, warehouse item.
    {"BOForecast", "AddForecast", "date double double text BOWarehouseItem", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // Places 1 and 2 are both doubles, quantity before original quantity, so exchanging them
       // would still compile and store the wrong figures.
       return BRCallResult::Of(BOForecast::AddForecast(trn, a.Date(0), a.Double(1), a.Double(2), a.Text(3),
                                                       a.Object<BOWarehouseItem>(4)));
     }},
    // Quantity, forecast, demand transaction, historical demand transaction.
    {"BOForecastConsumption", "AddForecastConsumption",
     "double BOForecast BODemandTransaction BOHistoricalDemandTransaction", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOForecastConsumption::AddForecastConsumption(
           trn, a.Double(0), a.Object<BOForecast>(1), a.Object<BODemandTransaction>(2),
           a.Object<BOHistoricalDemandTransaction>(3)));
     }},
    {"BOForecastConsumption", "DeleteNow", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // Unlike the DeleteNow rows of the forecast and the demand transaction, this one reports
       // plain completion instead of a result.
       As<BOForecastConsumption>(self)->DeleteNow(trn);
       return BRCallResult::Done();
     }},
    {"BODemandTransaction", "GetDeliveryDate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return Date(As<BODemandTransaction>(self)->GetDeliveryDate(trn));
     }},
    {"BODemandTransaction", "DeleteNow", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BODemandTransaction>(self)->DeleteNow(trn));
     }},
    {"BODemandTransaction", "AddAllocation", "BOTransaction", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(As<BODemandTransaction>(self)->AddAllocation(trn, a.Object<BOTransaction>(0)));
     }},
    {"BODemandOrder", "CreateDemandTransaction", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BODemandOrder>(self)->CreateDemandTransaction(trn));
     }},
    // Due date, quantity, code, requested date, urgent, sales price, (unused), (unused), item, customer.
    {"BOCustomerOrderLine", "AddCustomerOrderLine",
     "date double text date bool double bool BOSupplyType BOWarehouseItem BOCustomer", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // Places 6 and 7 are still read and passed although marked unused: the creator takes them
       // by position, and the item and customer are found at 8 and 9 only because those two words
       // are counted.
       return BRCallResult::Of(BOCustomerOrderLine::AddCustomerOrderLine(
           trn, a.Date(0), a.Double(1), a.Text(2), a.Date(3), a.Bool(4), a.Double(5), a.Bool(6),
           a.Enum<BOSupplyType>(7), a.Object<BOWarehouseItem>(8), a.Object<BOCustomer>(9)));
     }},
    // Type, warehouse item, BOM item, step.
    {"BOSOStepDemandTransaction", "AddSOStepDemandTransaction", "BOTransactionType BOWarehouseItem BOBOMItem BOSOStep",
     true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // The class in each a.Enum and a.Object repeats the word at the same place in the argument
       // text: BOTransactionType at 0, BOSOStep at 3. A change to one needs the same change to the
       // other.
       return BRCallResult::Of(BOSOStepDemandTransaction::AddSOStepDemandTransaction(
           trn, a.Enum<BOTransactionType>(0), a.Object<BOWarehouseItem>(1), a.Object<BOBOMItem>(2),
           a.Object<BOSOStep>(3)));
     }},
    // Warehouse item, quantity, date, dependent, code.
    {"BOHistoricalDemandTransaction", "AddHistoricalDemandTransaction", "BOWarehouseItem double date bool text", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOHistoricalDemandTransaction::AddHistoricalDemandTransaction(
           trn, a.Object<BOWarehouseItem>(0), a.Double(1), a.Date(2), a.Bool(3), a.Text(4)));
     }},
    {"BOSupplier", "AddSupplier", "text text", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // Both arguments are text, so only the order of the indexes keeps them apart.
       return BRCallResult::Of(BOSupplier::AddSupplier(trn, a.Text(0), a.Text(1)));
     }},
});

}  // namespace
