// The operations of the order kinds the scenarios call: the choice of a sourcing process and the
// creation of one order by a warehouse item, the source and destination texts, the purchase order's
// supply time and earliest start, the substitution order's forecast test and the distribution
// order's transport resource.
#include <string>

#include "BRScenarioCalls.h"
#include "BRScenarioWords.h"
#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"

namespace {

template <class X>
X* As(DBLObj* self) {
  return static_cast<X*>(self);
}

BRCallResult Text(const RKString& text) { return {brscn::Quote(text.AsUTF8()), nullptr, false}; }
BRCallResult Date(const RKDateTime& date) { return {brscn::Quote(date.AsString().AsUTF8()), nullptr, false}; }

const BRCallRegistrar kinds({
    {"BOWarehouseItem", "FindSourceProcess", "date double", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(As<BOWarehouseItem>(self)->FindSourceProcess(trn, a.Date(0), a.Double(1)));
     }},
    {"BOWarehouseItem", "AddSupplyOrder", "double date BOSourcingProcess", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(
           As<BOWarehouseItem>(self)->AddSupplyOrder(trn, a.Double(0), a.Date(1), a.Object<BOSourcingProcess>(2)));
     }},
    // The text given in is "?", so that a text left as it was shows.
    {"BOOrder", "GiveSource", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       RKString text(u"?");
       As<BOOrder>(self)->GiveSource(trn, text);
       return Text(text);
     }},
    {"BOOrder", "GiveDestination", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       RKString text(u"?");
       As<BOOrder>(self)->GiveDestination(trn, text);
       return Text(text);
     }},
    {"BOPurchaseOrder", "GetSupplyTime", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) -> BRCallResult {
       return {std::to_string(As<BOPurchaseOrder>(self)->GetSupplyTime(trn)), nullptr, false};
     }},
    {"BOPlannedSupplyOrder", "GetEarliestStartDate", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return Date(As<BOPlannedSupplyOrder>(self)->GetEarliestStartDate(trn));
     }},
    {"BOSubstitutionOrder", "IsForecastSubstitute", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BOSubstitutionOrder>(self)->IsForecastSubstitute(trn));
     }},
    {"BODistributionOrder", "ComputeTransportP", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(As<BODistributionOrder>(self)->ComputeTransportP(trn));
     }},
});

}  // namespace
