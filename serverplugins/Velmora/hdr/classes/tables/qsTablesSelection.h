#pragma once
// Tables of the transient planning selections (row kinds: qsTablesRoot.h). Their members, and the
// indexes of BOVXCTP, keep the order given here rather than name order.

#define QS_DEF_BOVXCTP(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "id") \
  I(Self, VXCTPSelectedPV, 1, INVERSE, BOVXCTPSelected, primary, VXCTPP) \
  I(Self, primaryPV, 1, EXTENT)

#define QS_DEF_BOVXCTPSelected(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "VXCTPP", "id") \
  M(Self, customerOrderLineP, CustomerOrderLineP, LOBJP, BOCustomerOrderLine, 1072) \
  M(Self, VXCTPP, VXCTPP, LINK, BOVXCTP, 1106) \
  M(Self, quantity, Quantity, VAL, BODouble, 1024) \
  M(Self, startDate, StartDate, VAL, BODateTime, 1024) \
  M(Self, warehouseItemP, WarehouseItemP, LOBJP, BOWarehouseItem, 1072)

#define QS_DEF_BOREQSelectionService(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "id") \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, REQSelectionWarehouseItemPV, 1, INVERSE, BOREQSelectionWarehouseItem, primary, REQSelectionServiceP)

#define QS_DEF_BOREQSelectionWarehouseItem(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "REQSelectionServiceP", "id") \
  M(Self, REQSelectionServiceP, REQSelectionServiceP, LINK, BOREQSelectionService, 1106) \
  M(Self, warehouseItemP, WarehouseItemP, LOBJP, BOWarehouseItem, 1072)
