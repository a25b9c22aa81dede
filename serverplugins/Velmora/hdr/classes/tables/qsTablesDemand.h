#pragma once
// Tables of demand orders and customer orders (row kinds: qsTablesRoot.h). Forecast consumptions
// and demand transactions: qsTablesTransaction.h.

// A customer order's code is unique within its site (the site's customerOrderPV is unique over
// this primary). customerOrderLinePV is declared unique; the completion of the schema clears it.
#define QS_DEF_BOCustomerOrder(Self, C, I, M, D) \
  C(Self, By_CustomerSellTo, NOPARENT, "sellToCustomerP", "code") \
  C(Self, primary, NOPARENT, "siteP", "code") \
  I(Self, customerOrderLinePV, 1, INVERSE, BOCustomerOrderLine, By_CustomerOrder, customerOrderP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, sellToCustomerP, SellToCustomerP, LINK, BOCustomer, 26) \
  M(Self, siteP, SiteP, LINK, BOSite, 90) \
  M(Self, synchronizeShipment, SynchronizeShipment, VAL, BOBoolean, 0) \
  M(Self, totalProfit, TotalProfit, CVAL, BOQuantity, 4) \
  M(Self, totalRevenue, TotalRevenue, CVAL, BOQuantity, 4) \
  M(Self, totalValue, TotalValue, CVAL, BOQuantity, 4)
// The three no-import members get their flags with the completion of the schema.
#define QS_DEF_BODemandOrder(Self, C, I, M, D) \
  C(Self, demandOrderTransactionP, NOPARENT, "demandOrderTransactionP") \
  C(Self, primary, PARENT) \
  M(Self, creationDate, CreationDate, VAL, BODateTime, 0) \
  M(Self, demandOrderTransactionP, DemandOrderTransactionP, LINK, BODemandOrderTransaction, 24) \
  M(Self, earliestShippingDate, EarliestShippingDate, CVAL, BODateTime, 4) \
  M(Self, plannedDate, PlannedDate, CVAL, BODateTime, 4) \
  M(Self, previousPlannedDate, PreviousPlannedDate, VAL, BODateTime, 0)
// priority and requestedQuantity become required with the completion of the schema.
#define QS_DEF_BOCustomerOrderLine(Self, C, I, M, D) \
  C(Self, By_CustomerOrder, NOPARENT, "customerOrderP", "code") \
  C(Self, By_CustomerShipTo, NOPARENT, "shipToCustomerP", "code") \
  C(Self, primary, PARENT, "customerOrderP", "sequenceNumber") \
  M(Self, committedDate, CommittedDate, VAL, BODateTime, 2) \
  M(Self, committedDateLateness, CommittedDateLateness, CVAL, BODuration, 4) \
  M(Self, consumptionType, ConsumptionType, VAL, BOConsumptionType, 10) \
  M(Self, customerOrderP, CustomerOrderP, LINK, BOCustomerOrder, 82) \
  M(Self, priority, Priority, VAL, BOPriority, 0) \
  M(Self, requestedDate, RequestedDate, VAL, BODateTime, 2) \
  M(Self, requestedDateLateness, RequestedDateLateness, CVAL, BODuration, 4) \
  M(Self, requestedQuantity, RequestedQuantity, VAL, BOQuantity, 0) \
  M(Self, salesPrice, SalesPrice, VAL, BOPrice, 0) \
  M(Self, sequenceNumber, SequenceNumber, VAL, BOUInt, 64) \
  M(Self, shipToCustomerP, ShipToCustomerP, LINK, BOCustomer, 18) \
  D(Self, consumptionType, BOConsumptionType, CT_Forecast) \
  D(Self, priority, BOPriority, 5)
#define QS_DEF_BOForecast(Self, C, I, M, D) \
  C(Self, primary, PARENT, "dueDate") \
  I(Self, forecastConsumptionPV, 1, INVERSE, BOForecastConsumption, primary, forecastP) \
  M(Self, comment, Comment, VAL, BOComment, 0) \
  M(Self, originalQty, OriginalQty, VAL, BOQuantity, 0) \
  M(Self, surplusQty, SurplusQty, VAL, BOQuantity, 0)
#define QS_DEF_BOWarehouseDemandOrder(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, comment, Comment, VAL, BOComment, 0)
