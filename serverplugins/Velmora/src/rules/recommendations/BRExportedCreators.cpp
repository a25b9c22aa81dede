// The creators and planning operations that other plug-ins of the server call through the exported
// interface classes. Each works in the caller's transaction (the smart pointer's reference goes
// when the call returns, an exception passing through included) and hands back the new object as
// its interface. Each first checks the transaction and the objects its creator reads: without
// them (null, or deleted in the transaction) it does nothing and returns null (or false), so that a
// plug-in's null cannot bring the server down. Arguments a creator takes as optional (a planned
// order, a sourcing process left to the order's own checks) may be null, but not deleted.
#include "classes/BODemandOrder.h"
#include "classes/BOSupplyOrder.h"
#include "classes/DBIteratorE.h"
#include "classes/IBORcm.h"
#include "classes/qsInterfaces.h"
#include "tarvandcore/RKDateTime.h"

namespace {

// The result is a plain pointer with no share in the reference: the trn parameter of the calling
// creator holds the transaction until that creator returns, so the pointer must not be kept beyond
// the call. The cast is unchecked and relies on each DBTransactionI handed in being a
// DBTransaction. Callers use it only after Given has shown that the transaction is not null.
DBTransaction* Raw(const RKSmartPtr<DBTransactionI>& trn) { return static_cast<DBTransaction*>(trn.GetPtr()); }

// Whether the object may be worked on in the transaction: an object deleted there (or in a
// transaction above it) is gone, as null is.
bool Live(const RKSmartPtr<DBTransactionI>& trn, const DBLObjI* obj) { return !obj->IsDeleted(trn.GetPtr(), true); }

// Whether the transaction and every object the creator reads are there.
template <class... Objects>
bool Given(const RKSmartPtr<DBTransactionI>& trn, const Objects*... objects) {
  // The order of the tests matters. A null transaction ends the expression before Live can pass it
  // to IsDeleted, and the null test of each object stands before Live, which calls through the
  // pointer. The fold stops at the first object that fails. With no objects the fold over the
  // empty pack is true, so Given(trn) tests the transaction alone.
  return trn && (... && (objects != nullptr && Live(trn, objects)));
}

// Whether each optional object is absent or there: a deleted one is refused rather than linked
// or worked on.
template <class... Objects>
bool Optional(const RKSmartPtr<DBTransactionI>& trn, const Objects*... objects) {
  // Null is accepted before Live is reached, so only objects that exist are asked whether they are
  // deleted: a null and a live object give true, a null and a deleted one give false. The
  // transaction itself is not tested here, so callers put Given first in the same condition and
  // its failure skips this call.
  return (... && (objects == nullptr || Live(trn, objects)));
}

// Goes from the interface a plug-in holds to the business class behind it. Nothing is checked at
// run time, so X must be the class that really implements the XI passed in; a wrong pairing that
// still compiles would give undefined behaviour. A null pointer stays null through the cast, which
// lets the optional arguments be converted without a test of their own.
template <class X, class XI>
X* As(XI* obj) {
  return static_cast<X*>(obj);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Forwarded to the business classes' creators and operations

BOForecastConsumptionI* BOForecastConsumptionI::AddForecastConsumption(RKSmartPtr<DBTransactionI> trn,
                                                                       const RKDouble& quantity, BOForecastI* forecast,
                                                                       BODemandTransactionI* demand,
                                                                       BOHistoricalDemandTransactionI* historical) {
  // A consumption consumes a forecast by a demand or by a historical demand.
  if (!Given(trn, forecast) || (!demand && !historical) || !Optional(trn, demand, historical)) return nullptr;
  // At this point at least one of the two demands is there. The other may be null and is passed on
  // as null; when both are given, both are passed on and the choice is left to the creator.
  return BOForecastConsumption::AddForecastConsumption(Raw(trn), quantity, As<BOForecast>(forecast),
                                                       As<BODemandTransaction>(demand),
                                                       As<BOHistoricalDemandTransaction>(historical));
}

// No object is read from the caller, so the transaction is the only precondition; the code goes to
// the creator as it is, empty or not.
BOCoProductI* BOCoProductI::AddCoProduct(RKSmartPtr<DBTransactionI> trn, const RKString& code) {
  if (!Given(trn)) return nullptr;
  return BOCoProduct::AddCoProduct(Raw(trn), code);
}

// Static, so it is not tied to one warehouse item. A caller gets the same false for a null
// transaction as for a false from the operation itself.
bool BOWarehouseItemI::GenerateAllSupplyOrders(RKSmartPtr<DBTransactionI> trn) {
  if (!Given(trn)) return false;
  return BOWarehouseItem::GenerateAllSupplyOrders(Raw(trn));
}

// Both ends of the allocation are required. The quantity is not capped here to what either side
// has available, whereas BOSupplyOrder::AddAllocationOnSupplyingTransaction reduces it to the
// smallest of supply, demand and its maximum before it calls the same creator.
BOAllocationI* BOAllocationI::AddAllocation(RKSmartPtr<DBTransactionI> trn, BOSupplyTransactionI* supply,
                                            BODemandTransactionI* demand, const RKDouble& quantity,
                                            const BOAllocType& type, const BOAllocationOrigin& origin) {
  if (!Given(trn, supply, demand)) return nullptr;
  return BOAllocation::AddAllocation(Raw(trn), As<BOSupplyTransaction>(supply), As<BODemandTransaction>(demand),
                                     quantity, type, origin);
}

// The same creator serves BOWarehouseItem::AddSupplyOrderOfKind, which fixes the status at planned
// and passes an empty code to have the order numbered from its site's counter. Here the caller
// chooses both.
BOManufacturingOrderI* BOManufacturingOrderI::AddManufacturingOrder(RKSmartPtr<DBTransactionI> trn,
                                                                    const RKString& code, BOWarehouseItemI* item,
                                                                    const RKDouble& quantity, const RKDateTime& dueDate,
                                                                    const BOSOStatus status,
                                                                    BOSourcingProcessI* process) {
  // The item must be there, while a null process passes and reaches the creator as null. A process
  // deleted in the transaction stops the call before an order is made.
  if (!Given(trn, item) || !Optional(trn, process)) return nullptr;
  return BOManufacturingOrder::AddManufacturingOrder(Raw(trn), code, As<BOWarehouseItem>(item), quantity, dueDate,
                                                     status, As<BOSourcingProcess>(process));
}

BOPurchaseOrderI* BOPurchaseOrderI::AddPurchaseOrder(RKSmartPtr<DBTransactionI> trn, const RKString& code,
                                                     BOWarehouseItemI* item, const RKDouble& quantity,
                                                     const RKDateTime& dueDate, const BOSOStatus status,
                                                     BOSourcingProcessI* process) {
  // The same split as for a manufacturing order: the item is required, the process may be null but
  // not deleted.
  if (!Given(trn, item) || !Optional(trn, process)) return nullptr;
  return BOPurchaseOrder::AddPurchaseOrder(Raw(trn), code, As<BOWarehouseItem>(item), quantity, dueDate, status,
                                           As<BOSourcingProcess>(process));
}

BOSubstitutionOrderI* BOSubstitutionOrderI::AddSubstitutionOrder(RKSmartPtr<DBTransactionI> trn, const RKString& code,
                                                                 BOWarehouseItemI* item, const RKDouble& quantity,
                                                                 const RKDateTime& dueDate, const BOSOStatus status,
                                                                 BOWarehouseItemI* substituted) {
  // The item that the order supplies is required; the substituted item may be null. Both have the
  // same type, so the compiler does not notice if they are exchanged in a call.
  if (!Given(trn, item) || !Optional(trn, substituted)) return nullptr;
  return BOSubstitutionOrder::AddSubstitutionOrder(Raw(trn), code, As<BOWarehouseItem>(item), quantity, dueDate,
                                                   status, As<BOWarehouseItem>(substituted));
}

BOSONewRcmI* BOSONewRcmI::AddSONewRcm(RKSmartPtr<DBTransactionI> trn, BOSourcingProcessI* process,
                                      BOWarehouseItemI* item, const RKDouble quantity, const RKDateTime date,
                                      const BORecommendationStatus status, BOPlannedSupplyOrderI* order) {
  // Only the item is required. The process and the planned order are independent of each other:
  // either, both or neither may be null.
  if (!Given(trn, item) || !Optional(trn, process, order)) return nullptr;
  return BOSONewRcm::AddSONewRcm(Raw(trn), As<BOSourcingProcess>(process), As<BOWarehouseItem>(item), quantity, date,
                                 status, As<BOPlannedSupplyOrder>(order));
}

BOSubstitutionSupplyRcmI* BOSubstitutionSupplyRcmI::AddSubstitutionSupplyRcm(RKSmartPtr<DBTransactionI> trn,
                                                                             BOWarehouseItemI* substitutionItem,
                                                                             BOWarehouseItemI* item,
                                                                             const RKDouble quantity,
                                                                             const RKDateTime date,
                                                                             const BORecommendationStatus status) {
  // The required item is the third parameter, not the second: substitutionItem may be null, item
  // may not. The creator takes them in the same order as this method, so exchanging them would
  // compile but move the null check to the wrong one.
  if (!Given(trn, item) || !Optional(trn, substitutionItem)) return nullptr;
  return BOSubstitutionSupplyRcm::AddSubstitutionSupplyRcm(Raw(trn), As<BOWarehouseItem>(substitutionItem),
                                                           As<BOWarehouseItem>(item), quantity, date, status);
}

BOSkipDemandRcmI* BOSkipDemandRcmI::AddSkipDemandRcm(RKSmartPtr<DBTransactionI> trn, BODemandTransactionI* transaction,
                                                     BOWarehouseItemI* item, const RKDouble quantity,
                                                     const RKDateTime date, const BORecommendationStatus status) {
  // The transaction is what the recommendation needs; the item may be null and is then passed on
  // as null, not looked up from the transaction here.
  if (!Given(trn, transaction) || !Optional(trn, item)) return nullptr;
  return BOSkipDemandRcm::AddSkipDemandRcm(Raw(trn), As<BODemandTransaction>(transaction), As<BOWarehouseItem>(item),
                                           quantity, date, status);
}

BOSkipSupplyRcmI* BOSkipSupplyRcmI::AddSkipSupplyRcm(RKSmartPtr<DBTransactionI> trn, BOSupplyTransactionI* transaction,
                                                     BOWarehouseItemI* item, const RKDouble quantity,
                                                     const RKDateTime date, const BORecommendationStatus status) {
  // The supply counterpart of the check for skipping a demand: transaction required, item
  // optional.
  if (!Given(trn, transaction) || !Optional(trn, item)) return nullptr;
  return BOSkipSupplyRcm::AddSkipSupplyRcm(Raw(trn), As<BOSupplyTransaction>(transaction), As<BOWarehouseItem>(item),
                                           quantity, date, status);
}

BOUseTargetInventoryRcmI* BOUseTargetInventoryRcmI::AddUseTargetInventoryRcm(RKSmartPtr<DBTransactionI> trn,
                                                                             BODemandTransactionI* transaction,
                                                                             BOWarehouseItemI* item,
                                                                             const RKDouble quantity,
                                                                             const RKDateTime date,
                                                                             const BORecommendationStatus status) {
  // Takes a demand transaction, with the same rule as for skipping a demand: without it nothing is
  // made, without the item the creator still runs.
  if (!Given(trn, transaction) || !Optional(trn, item)) return nullptr;
  return BOUseTargetInventoryRcm::AddUseTargetInventoryRcm(Raw(trn), As<BODemandTransaction>(transaction),
                                                           As<BOWarehouseItem>(item), quantity, date, status);
}

BOPostponeRcmI* BOPostponeRcmI::AddPostponeRcm(RKSmartPtr<DBTransactionI> trn, const RKDateTime& date,
                                               BOSupplyOrderI* order, const BORecommendationStatus status) {
  // The date is passed on unchecked; no comparison with the order's present due date is made here.
  if (!Given(trn, order)) return nullptr;
  return BOPostponeRcm::AddPostponeRcm(Raw(trn), date, As<BOSupplyOrder>(order), status);
}

BOExpediteRcmI* BOExpediteRcmI::AddExpediteRcm(RKSmartPtr<DBTransactionI> trn, const RKDateTime& date,
                                               BOSupplyOrderI* order, const BORecommendationStatus status) {
  // As with a postponement, the date goes on as given, so nothing at this level holds the caller
  // to an earlier one.
  if (!Given(trn, order)) return nullptr;
  return BOExpediteRcm::AddExpediteRcm(Raw(trn), date, As<BOSupplyOrder>(order), status);
}

BOIncreaseRcmI* BOIncreaseRcmI::AddIncreaseRcm(RKSmartPtr<DBTransactionI> trn, const RKDouble& quantity,
                                               BOSupplyOrderI* order, const BORecommendationStatus status) {
  // The quantity is passed on with its sign and size unchecked, and the order's own quantity is
  // not touched here.
  if (!Given(trn, order)) return nullptr;
  return BOIncreaseRcm::AddIncreaseRcm(Raw(trn), quantity, As<BOSupplyOrder>(order), status);
}

BODecreaseRcmI* BODecreaseRcmI::AddDecreaseRcm(RKSmartPtr<DBTransactionI> trn, const RKDouble& quantity,
                                               BOSupplyOrderI* order, const BORecommendationStatus status) {
  // The quantity goes on exactly as the caller gave it; no sign is turned here to mark it as a
  // decrease.
  if (!Given(trn, order)) return nullptr;
  return BODecreaseRcm::AddDecreaseRcm(Raw(trn), quantity, As<BOSupplyOrder>(order), status);
}

BOCancelRcmI* BOCancelRcmI::AddCancelRcm(RKSmartPtr<DBTransactionI> trn, BOSupplyOrderI* order,
                                         const BORecommendationStatus status) {
  // The order is the only object needed, as this recommendation carries neither date nor quantity.
  if (!Given(trn, order)) return nullptr;
  return BOCancelRcm::AddCancelRcm(Raw(trn), As<BOSupplyOrder>(order), status);
}

// ---------------------------------------------------------------------------------------------
// With logic of their own

// A distribution order without sourcing process; the last argument is not used.
BODistributionOrderI* BODistributionOrderI::AddDistributionOrder(RKSmartPtr<DBTransactionI> trn, const RKString& code,
                                                                 BOWarehouseItemI* item, const RKDouble& quantity,
                                                                 const RKDateTime& dueDate, const BOSOStatus status,
                                                                 BOWarehouseItemI* origin, bool) {
  if (!Given(trn, item) || !Optional(trn, origin)) return nullptr;
  // The closing null is the sourcing process, so the origin is the only source the creator is told
  // of, and it too may be null. BOWarehouseItem::AddSupplyOrderOfKind makes the opposite call,
  // with a null origin and a process.
  return BODistributionOrder::AddDistributionOrder(Raw(trn), code, As<BOWarehouseItem>(item), quantity, dueDate,
                                                   status, As<BOWarehouseItem>(origin), nullptr);
}

// Each demand order keeps the planned date of its demand-order transaction, where it has one, as
// its previous planned date.
void BOWarehouseItemI::SavePreviousPlannedDates(RKSmartPtr<DBTransactionI> trn) {
  if (!Given(trn)) return;
  BODemandOrderI* order = nullptr;
  // The iterator is bound to the variable order, and each successful FetchNext leaves the next
  // demand order there. The variable must therefore outlive the iterator and not be reused inside
  // the loop.
  DBIteratorE<BODemandOrderI, qsClassIdOfSlot(qsSlot_BODemandOrder)> orders(trn, order);
  while (orders.FetchNext()) {
    // A fetch can succeed and still leave no object, so the entry is passed over and the loop goes
    // on instead of ending.
    if (!order) continue;
    BODemandOrderTransactionI* transaction = order->GetDemandOrderTransactionP(trn);
    if (!transaction) continue;
    const RKDateTime planned = transaction->GetPlannedDate(trn);
    // The minimum date stands for no planned date. Such an order keeps the previous planned date
    // it already had, so a run made while nothing is planned does not wipe out the value of an
    // earlier run.
    if (!planned.IsMinimum()) order->SetPreviousPlannedDate(trn, planned);
  }
}

namespace {

// A transaction of class X with its type, warehouse item and code, then its quantity and date.
template <class X>
X* AddTransaction(DBTransaction* trn, BOTransactionType type, BOWarehouseItemI* item, const RKDouble& quantity,
                  const RKDateTime& date) {
  // X::Add makes the empty object in the transaction and may give null, which is handed to the
  // caller before any setter runs. X is the concrete class, so the exported creators below get
  // their interface by a plain upcast of the result.
  auto* transaction = static_cast<X*>(X::Add(trn));
  if (!transaction) return nullptr;
  transaction->SetBaseValues(trn, type, As<BOWarehouseItem>(item));
  transaction->SetQuantity(trn, quantity);
  transaction->SetDate(trn, date);
  return transaction;
}

}  // namespace

BODemandTransactionI* BODemandTransactionI::AddDemandTransaction(RKSmartPtr<DBTransactionI> trn,
                                                                 const BOTransactionType& type,
                                                                 BOWarehouseItemI* item, const RKDouble& quantity,
                                                                 const RKDateTime& date) {
  // The item is required because SetBaseValues receives it; the type, quantity and date are not
  // checked.
  if (!Given(trn, item)) return nullptr;
  return AddTransaction<BODemandTransaction>(Raw(trn), type, item, quantity, date);
}

BOSupplyTransactionI* BOSupplyTransactionI::AddSupplyTransaction(RKSmartPtr<DBTransactionI> trn,
                                                                 const BOTransactionType& type,
                                                                 BOWarehouseItemI* item, const RKDouble& quantity,
                                                                 const RKDateTime& date) {
  // Same precondition as for a demand transaction; the two creators differ only in the class they
  // instantiate.
  if (!Given(trn, item)) return nullptr;
  return AddTransaction<BOSupplyTransaction>(Raw(trn), type, item, quantity, date);
}

BOCustomerOrderI* BOCustomerOrderI::AddCustomerOrder(RKSmartPtr<DBTransactionI> trn, const RKString& code,
                                                     unsigned char synchronizeShipment, const BOCustomerI* sellTo,
                                                     const BOSiteI* site) {
  // Customer and site may be null, and the setters below then receive null for that link.
  if (!Given(trn) || !Optional(trn, sellTo, site)) return nullptr;
  DBTransaction* t = Raw(trn);
  BOCustomerOrderI* order = Add(t);
  if (!order) return nullptr;
  // The setters are the whole of the work on the new order; unlike the order line below, it gets
  // no CompleteFields or GenerateData call here.
  order->SetCode(t, code);
  order->SetSynchronizeShipment(t, synchronizeShipment);
  order->SetSellToCustomerP(t, sellTo);
  order->SetSiteP(t, site);
  return order;
}

// The line is made now (the clock in whole seconds), filled, completed and given its demand.
BOCustomerOrderLineI* BOCustomerOrderLineI::AddCustomerOrderLine(
    RKSmartPtr<DBTransactionI> trn, const RKDateTime& dueDate, const RKDouble& quantity, const RKString& code,
    const RKDateTime& requestedDate, const RKDouble& requestedQuantity, std::uint32_t priority,
    const RKDouble& salesPrice, BOWarehouseItemI* item, BOCustomerOrderI* order, std::uint32_t sequenceNumber,
    BOCustomerI* shipTo) {
  // The item is required, but the customer order is not: a line can be made with a null order, and
  // likewise with no ship-to customer.
  if (!Given(trn, item) || !Optional(trn, order, shipTo)) return nullptr;
  DBTransaction* t = Raw(trn);
  auto* line = static_cast<BOCustomerOrderLine*>(Add(t));
  if (!line) return nullptr;
  line->SetCreationDate(t, RKClock::Now());
  line->SetDueDate(t, dueDate);
  line->SetQuantity(t, quantity);
  line->SetCode(t, code);
  line->SetRequestedDate(t, requestedDate);
  line->SetRequestedQuantity(t, requestedQuantity);
  line->SetPriority(t, priority);
  line->SetSalesPrice(t, salesPrice);
  line->SetWarehouseItemP(t, item);
  line->SetShipToCustomerP(t, shipTo);
  line->SetCustomerOrderP(t, order);
  line->SetSequenceNumber(t, sequenceNumber);
  // Completion comes after all the setters so that it sees the caller's values, and before
  // generation so that the demand is made from a completed line. A setter moved below these two
  // calls would change the line only after its demand was generated.
  line->CompleteFields(t);
  line->GenerateData(t);
  return line;
}
