// Customer orders and the concrete demand orders: definitions expanded from their tables, and the
// bodies of the operations they declare.
#include "classes/BODemandOrder.h"

#include "classes/qsInterfaces.h"
#include "frame/qsConstants.h"  // this module's own copies of the quantity constants
#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOCustomerOrder, BO)
QS_DEFINE_CLASS(BOCustomerOrderLine, BODemandOrder)
QS_DEFINE_CLASS(BOForecast, BODemandOrder)
QS_DEFINE_CLASS(BOWarehouseDemandOrder, BODemandOrder)

namespace {
// The downcast is unchecked, so each transaction handed to the interface methods below must really
// be a DBTransaction.
DBTransaction* Raw(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }
// The customer order's lines.
DBVector Lines(DBTransaction* trn, const DBLObj* order) {
  DBVector lines;
  // If the index pointer is null the vector stays empty, and both totals below then return their
  // default-constructed sum.
  if (MTIndexI* index = qsBOCustomerOrder_MetaInfo_.customerOrderLinePV) DBIndex::GetEntries(trn, order, index, lines);
  return lines;
}
// Adds up quantity times sales price over the order's lines: 2 at 10 and 3 at 5 give 20 + 15 = 35.
RKDouble Revenue(DBTransaction* trn, const DBLObj* order) {
  RKDouble sum;
  for (DBLObj* obj : Lines(trn, order)) {
    // The static cast relies on the index holding only BOCustomerOrderLine objects; nothing is
    // checked at run time.
    auto* line = static_cast<BOCustomerOrderLine*>(obj);
    const RKDouble term = line->GetQuantity(trn) * line->GetSalesPrice(trn);
    sum = sum + term;
  }
  return sum;
}
RKDouble Value(DBTransaction* trn, const DBLObj* order) {
  RKDouble sum;
  for (DBLObj* obj : Lines(trn, order)) {
    auto* line = static_cast<BOCustomerOrderLine*>(obj);
    BOWarehouseItemI* item = line->GetWarehouseItemP(trn);
    // A line without a warehouse item falls back to a default RKDouble as its cost, which avoids
    // calling through a null pointer.
    const RKDouble cost = item ? item->GetStandardCost(trn) : RKDouble();
    const RKDouble term = cost * line->GetRequestedQuantity(trn);
    sum = sum + term;
  }
  return sum;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// BOCustomerOrder

void BOCustomerOrder::GetValuetotalRevenue(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  *static_cast<RKDouble*>(value) = Revenue(trn, obj);
}
// The result is written through an untyped pointer, so the caller must pass storage for an
// RKDouble, as for the other two totals.
void BOCustomerOrder::GetValuetotalValue(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  *static_cast<RKDouble*>(value) = Value(trn, obj);
}
// Nothing is cached: both helpers walk the lines again on each call. Revenue of 35 and value of 20
// give 15.
void BOCustomerOrder::GetValuetotalProfit(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  *static_cast<RKDouble*>(value) = Revenue(trn, obj) - Value(trn, obj);
}

// ---------------------------------------------------------------------------------------------
// BOCustomerOrderLine

void BOCustomerOrderLine::GiveDestination(DBTransaction* trn, RKString& text) {
  // Without a ship-to customer the text is left untouched, so the caller's earlier content
  // remains.
  if (BOCustomerI* customer = GetShipToCustomerP(trn)) text = customer->GetCode(trn);
}
bool BOCustomerOrderLine::GenerateData(DBTransaction* trn) {
  // The base class does the generating; whatever it may return is ignored and the caller gets
  // true.
  BODemandOrder::GenerateData(trn);
  return true;
}
void BOCustomerOrderLine::GetValuerequestedDateLateness(DBTransaction* trn, DBLObj* obj, MTMemberComputed*,
                                                        void* value) {
  // Both lateness getters share LatenessAgainst and differ only in the date passed. The value slot
  // here must hold a 32-bit integer, not an RKDouble.
  auto* line = static_cast<BOCustomerOrderLine*>(obj);
  *static_cast<std::int32_t*>(value) = line->LatenessAgainst(trn, line->GetRequestedDate(trn));
}
void BOCustomerOrderLine::GetValuecommittedDateLateness(DBTransaction* trn, DBLObj* obj, MTMemberComputed*,
                                                        void* value) {
  auto* line = static_cast<BOCustomerOrderLine*>(obj);
  *static_cast<std::int32_t*>(value) = line->LatenessAgainst(trn, line->GetCommittedDate(trn));
}

// ---------------------------------------------------------------------------------------------
// BOForecast

void BOForecastI::CalculateQuantity(DBTransactionI* trn, const RKDateTime& start) {
  // The interface object must actually be a BOForecast, since this cast is unchecked too. The
  // concrete method then does the work with the unwrapped transaction.
  static_cast<BOForecast*>(this)->CalculateQuantity(Raw(trn), start);
}
bool BOForecastI::CalculateQuantityNow(DBTransactionI* trn) {
  return static_cast<BOForecast*>(this)->CalculateQuantityNow(Raw(trn));
}
// Passes the concrete method's result straight back and does not touch the object after the call.
bool BOForecastI::DeleteNow(DBTransactionI* trn) { return static_cast<BOForecast*>(this)->DeleteNow(Raw(trn)); }
