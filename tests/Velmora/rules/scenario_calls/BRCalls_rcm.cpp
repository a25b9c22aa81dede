// The recommendations and the exported creators the scenarios call. Each creator is called as
// another plug-in calls it: the exported static of the interface class, given the transaction as a
// smart pointer. Where the business class registers a creator of the same name (the order kinds,
// the customer order line), the exported one is registered with the suffix I.
#include "BRScenarioCalls.h"
#include "classes/BODemandOrder.h"
#include "classes/BOSupplyOrder.h"
#include "classes/IBORcm.h"
#include "classes/qsInterfaces.h"

namespace {

template <class X>
X* As(DBLObj* self) {
  return static_cast<X*>(self);
}

// The caller's transaction as the exported statics take it.
RKSmartPtr<DBTransactionI> Shared(DBTransaction* trn) { return RKSmartPtr<DBTransactionI>(trn); }

BRCallResult Object(BO* obj) { return BRCallResult::Of(static_cast<DBLObj*>(obj)); }

const BRCallRegistrar rcm({
    // Changes of one supply order: (date or quantity,) order, status.
    {"BOCancelRcm", "AddCancelRcm", "BOSupplyOrder BORecommendationStatus", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOCancelRcmI::AddCancelRcm(Shared(trn), a.Object<BOSupplyOrder>(0),
                                                a.Enum<BORecommendationStatus>(1)));
     }},
    {"BOExpediteRcm", "AddExpediteRcm", "date BOSupplyOrder BORecommendationStatus", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOExpediteRcmI::AddExpediteRcm(Shared(trn), a.Date(0), a.Object<BOSupplyOrder>(1),
                                                    a.Enum<BORecommendationStatus>(2)));
     }},
    {"BOPostponeRcm", "AddPostponeRcm", "date BOSupplyOrder BORecommendationStatus", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOPostponeRcmI::AddPostponeRcm(Shared(trn), a.Date(0), a.Object<BOSupplyOrder>(1),
                                                    a.Enum<BORecommendationStatus>(2)));
     }},
    {"BOIncreaseRcm", "AddIncreaseRcm", "double BOSupplyOrder BORecommendationStatus", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOIncreaseRcmI::AddIncreaseRcm(Shared(trn), a.Double(0), a.Object<BOSupplyOrder>(1),
                                                    a.Enum<BORecommendationStatus>(2)));
     }},
    {"BODecreaseRcm", "AddDecreaseRcm", "double BOSupplyOrder BORecommendationStatus", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BODecreaseRcmI::AddDecreaseRcm(Shared(trn), a.Double(0), a.Object<BOSupplyOrder>(1),
                                                    a.Enum<BORecommendationStatus>(2)));
     }},
    // New supply: process, item, quantity, date, status, planned order or "-".
    {"BOSONewRcm", "AddSONewRcm",
     "BOSourcingProcess BOWarehouseItem double date BORecommendationStatus BOPlannedSupplyOrder", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOSONewRcmI::AddSONewRcm(Shared(trn), a.Object<BOSourcingProcess>(0),
                                              a.Object<BOWarehouseItem>(1), a.Double(2), a.Date(3),
                                              a.Enum<BORecommendationStatus>(4), a.Object<BOPlannedSupplyOrder>(5)));
     }},
    // Substitution item, item, quantity, date, status.
    {"BOSubstitutionSupplyRcm", "AddSubstitutionSupplyRcm",
     "BOWarehouseItem BOWarehouseItem double date BORecommendationStatus", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOSubstitutionSupplyRcmI::AddSubstitutionSupplyRcm(
           Shared(trn), a.Object<BOWarehouseItem>(0), a.Object<BOWarehouseItem>(1), a.Double(2), a.Date(3),
           a.Enum<BORecommendationStatus>(4)));
     }},
    // Transaction, item, quantity, date, status.
    {"BOSkipDemandRcm", "AddSkipDemandRcm", "BODemandTransaction BOWarehouseItem double date BORecommendationStatus",
     true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOSkipDemandRcmI::AddSkipDemandRcm(Shared(trn), a.Object<BODemandTransaction>(0),
                                                        a.Object<BOWarehouseItem>(1), a.Double(2), a.Date(3),
                                                        a.Enum<BORecommendationStatus>(4)));
     }},
    {"BOUseTargetInventoryRcm", "AddUseTargetInventoryRcm",
     "BODemandTransaction BOWarehouseItem double date BORecommendationStatus", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOUseTargetInventoryRcmI::AddUseTargetInventoryRcm(
           Shared(trn), a.Object<BODemandTransaction>(0), a.Object<BOWarehouseItem>(1), a.Double(2), a.Date(3),
           a.Enum<BORecommendationStatus>(4)));
     }},
    {"BOSkipSupplyRcm", "AddSkipSupplyRcm", "BOSupplyTransaction BOWarehouseItem double date BORecommendationStatus",
     true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOSkipSupplyRcmI::AddSkipSupplyRcm(Shared(trn), a.Object<BOSupplyTransaction>(0),
                                                        a.Object<BOWarehouseItem>(1), a.Double(2), a.Date(3),
                                                        a.Enum<BORecommendationStatus>(4)));
     }},
    {"BORecommendation", "ApplyRcm", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       As<BORecommendation>(self)->ApplyRcm(trn);
       return BRCallResult::Done();
     }},

    // The exported creators with logic of their own, and the planning operation.
    {"BOWarehouseItem", "SavePreviousPlannedDates", "", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs&) {
       BOWarehouseItemI::SavePreviousPlannedDates(Shared(trn));
       return BRCallResult::Done();
     }},
    // Type, item, quantity, date.
    {"BOSupplyTransaction", "AddSupplyTransaction", "BOTransactionType BOWarehouseItem double date", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOSupplyTransactionI::AddSupplyTransaction(
           Shared(trn), a.Enum<BOTransactionType>(0), a.Object<BOWarehouseItem>(1), a.Double(2), a.Date(3)));
     }},
    {"BODemandTransaction", "AddDemandTransaction", "BOTransactionType BOWarehouseItem double date", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BODemandTransactionI::AddDemandTransaction(
           Shared(trn), a.Enum<BOTransactionType>(0), a.Object<BOWarehouseItem>(1), a.Double(2), a.Date(3)));
     }},
    // Code, synchronize shipment, sell-to customer, site.
    {"BOCustomerOrder", "AddCustomerOrder", "text bool BOCustomer BOSite", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOCustomerOrderI::AddCustomerOrder(Shared(trn), a.Text(0), a.Bool(1) ? 1 : 0,
                                                        a.Object<BOCustomer>(2), a.Object<BOSite>(3)));
     }},
    // Due date, quantity, code, requested date, requested quantity, priority, sales price, item,
    // customer order, sequence number, ship-to customer.
    {"BOCustomerOrderLine", "AddCustomerOrderLineI",
     "date double text date double int double BOWarehouseItem BOCustomerOrder int BOCustomer", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BOCustomerOrderLineI::AddCustomerOrderLine(
           Shared(trn), a.Date(0), a.Double(1), a.Text(2), a.Date(3), a.Double(4),
           static_cast<std::uint32_t>(a.Int(5)), a.Double(6), a.Object<BOWarehouseItem>(7),
           a.Object<BOCustomerOrder>(8), static_cast<std::uint32_t>(a.Int(9)), a.Object<BOCustomer>(10)));
     }},
    // Code, item, quantity, due date, status, origin item, and the truth value it does not use.
    {"BODistributionOrder", "AddDistributionOrderI", "text BOWarehouseItem double date BOSOStatus BOWarehouseItem bool",
     true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return Object(BODistributionOrderI::AddDistributionOrder(Shared(trn), a.Text(0), a.Object<BOWarehouseItem>(1),
                                                                a.Double(2), a.Date(3), a.Enum<BOSOStatus>(4),
                                                                a.Object<BOWarehouseItem>(5), a.Bool(6)));
     }},
});

}  // namespace
