#pragma once
// Tables of the transient planning selections (row kinds: qsTablesRoot.h). Their members, and the
// indexes of BOVXCTP, keep the order given here rather than name order.

#define QS_DEF_BOVXCTP(X, C, I, M, D) \
  C(X, primary, NOPARENT, "id") \
  I(X, VXCTPSelectedPV, 1, INVERSE, BOVXCTPSelected, primary, VXCTPP) \
  I(X, primaryPV, 1, EXTENT)

#define QS_DEF_BOVXCTPSelected(X, C, I, M, D) \
  C(X, primary, NOPARENT, "VXCTPP", "id") \
  M(X, customerOrderLineP, CustomerOrderLineP, LOBJP, BOCustomerOrderLine, 1072) \
  M(X, VXCTPP, VXCTPP, LINK, BOVXCTP, 1106) \
  M(X, quantity, Quantity, VAL, BODouble, 1024) \
  M(X, startDate, StartDate, VAL, BODateTime, 1024) \
  M(X, warehouseItemP, WarehouseItemP, LOBJP, BOWarehouseItem, 1072)

#define QS_DEF_BOREQSelectionService(X, C, I, M, D) \
  C(X, primary, NOPARENT, "id") \
  I(X, primaryPV, 1, EXTENT) \
  I(X, REQSelectionWarehouseItemPV, 1, INVERSE, BOREQSelectionWarehouseItem, primary, REQSelectionServiceP)

#define QS_DEF_BOREQSelectionWarehouseItem(X, C, I, M, D) \
  C(X, primary, NOPARENT, "REQSelectionServiceP", "id") \
  M(X, REQSelectionServiceP, REQSelectionServiceP, LINK, BOREQSelectionService, 1106) \
  M(X, warehouseItemP, WarehouseItemP, LOBJP, BOWarehouseItem, 1072)
