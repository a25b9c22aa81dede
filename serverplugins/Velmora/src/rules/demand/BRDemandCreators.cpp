// The exported creators of the demand side that other plug-ins call: a plain demand transaction, a
// customer order, and a customer order line that is completed and generated at once. Each works in
// the caller's transaction and gives back the new object as its interface.
#include "classes/BODemandOrder.h"
#include "classes/qsInterfaces.h"

namespace {
// The cast is unchecked, so the interface must really be a DBTransaction. The raw pointer is used
// only while the creator's by-value smart pointer still holds the transaction.
DBTransaction* Raw(const RKSmartPtr<DBTransactionI>& trn) { return static_cast<DBTransaction*>(trn.GetPtr()); }
}  // namespace

// Links no order. As long as GetOrderP finds none, ValidateType accepts only TT_OnHandQty and
// TT_ToIncreaseInventoryPlan, so a caller passing another type has to link a fitting order.
BODemandTransactionI* BODemandTransactionI::AddDemandTransaction(RKSmartPtr<DBTransactionI> prmTrnP,
                                                                 const BOTransactionType& prmType,
                                                                 BOWarehouseItemI* prmWarehouseItemP,
                                                                 const RKDouble& prmQty, const RKDateTime& prmDate) {
  DBTransaction* trn = Raw(prmTrnP);
  auto* demand = static_cast<BODemandTransaction*>(Add(trn));
  if (!demand) return nullptr;
  demand->SetBaseValues(trn, prmType, static_cast<BOWarehouseItem*>(prmWarehouseItemP));
  demand->SetQuantity(trn, prmQty);
  demand->SetDate(trn, prmDate);
  return demand;
}

BOCustomerOrderI* BOCustomerOrderI::AddCustomerOrder(RKSmartPtr<DBTransactionI> trn, const RKString& code,
                                                     unsigned char synchronizeShipment, const BOCustomerI* sellTo,
                                                     const BOSiteI* site) {
  DBTransaction* t = Raw(trn);
  BOCustomerOrderI* order = Add(t);
  if (!order) return nullptr;
  order->SetCode(t, code);
  order->SetSynchronizeShipment(t, synchronizeShipment);
  order->SetSellToCustomerP(t, sellTo);
  order->SetSiteP(t, site);
  return order;
}

// Attaches the line to the caller's order, where BOCustomerOrderLine::AddCustomerOrderLine makes a
// new order for each line.
BOCustomerOrderLineI* BOCustomerOrderLineI::AddCustomerOrderLine(
    RKSmartPtr<DBTransactionI> trn, const RKDateTime& dueDate, const RKDouble& quantity, const RKString& code,
    const RKDateTime& requestedDate, const RKDouble& requestedQuantity, std::uint32_t priority,
    const RKDouble& salesPrice, BOWarehouseItemI* item, BOCustomerOrderI* order, std::uint32_t sequenceNumber,
    BOCustomerI* shipTo) {
  DBTransaction* t = Raw(trn);
  auto* line = static_cast<BOCustomerOrderLine*>(Add(t));
  if (!line) return nullptr;
  line->SetCreationDate(t, RKClock::Now());
  // Provisional: CompleteFields sets the due date again from the requested or committed date. With
  // dueDate 12 May, requestedDate 10 May and parameter 4310 not 1, the line ends up due on 10 May.
  line->SetDueDate(t, dueDate);
  // A zero quantity is replaced in CompleteFields by the requested one: 0 with 40 requested
  // becomes 40.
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
  // Has to follow the setters, since it fills only gaps in quantity and committed date, and
  // precede GenerateData, so that the demand is generated from the final date and quantity.
  line->CompleteFields(t);
  line->GenerateData(t);
  return line;
}
