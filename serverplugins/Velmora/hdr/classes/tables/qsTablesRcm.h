#pragma once
// Tables of the recommendation classes (row kinds: qsTablesRoot.h). Members are listed in name
// order: that order gives the stored record layout. None of these classes declares an index: the
// indexes over their collections belong to the classes they point at.

// The object id closes the key, so that recommendations of one warehouse item may share a date.
#define QS_DEF_BORecommendation(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "warehouseItemP", "rcmDate", "id") \
  M(Self, action, Action, CVAL, BOChangeRcmAction, 4) \
  M(Self, rcmDate, RcmDate, VAL, BODateTime, 64) \
  M(Self, rcmQty, RcmQty, VAL, BOQuantity, 0) \
  M(Self, status, Status, VAL, BORecommendationStatus, 2) \
  M(Self, warehouseItemP, WarehouseItemP, LINK, BOWarehouseItem, 82) \
  D(Self, status, BORecommendationStatus, RS_New)

#define QS_DEF_BOBaseSONewRcm(Self, C, I, M, D) \
  C(Self, plannedSupplyOrderP, NOPARENT, "plannedSupplyOrderP") \
  C(Self, primary, PARENT) \
  M(Self, plannedSupplyOrderP, PlannedSupplyOrderP, LINK, BOPlannedSupplyOrder, 16)

#define QS_DEF_BOSkipDemandRcm(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, transactionCode, TransactionCode, VAL, BODescription, 0)

#define QS_DEF_BOSkipSupplyRcm(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, transactionCode, TransactionCode, VAL, BODescription, 0)

#define QS_DEF_BOSOChangeRcm(Self, C, I, M, D) \
  C(Self, By_SupplyOrder, NOPARENT, "supplyOrderP", "rcmDate") \
  C(Self, primary, PARENT) \
  M(Self, modifyDuration, ModifyDuration, CVAL, BODuration, 4) \
  M(Self, modifyQty, ModifyQty, CVAL, BOQuantity, 4) \
  M(Self, supplyOrderP, SupplyOrderP, LINK, BOSupplyOrder, 16)

#define QS_DEF_BOUseTargetInventoryRcm(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, transactionCode, TransactionCode, VAL, BODescription, 0)

#define QS_DEF_BOCancelRcm(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, deletedSupplyOrder, DeletedSupplyOrder, VAL, BOCode, 8)

#define QS_DEF_BODateChangeRcm(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, initialDate, InitialDate, VAL, BODateTime, 8)

#define QS_DEF_BOQuantityChangeRcm(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, initialQty, InitialQty, VAL, BOQuantity, 8)

#define QS_DEF_BOSONewRcm(Self, C, I, M, D) \
  C(Self, By_SourcingProcess, NOPARENT, "sourcingProcessP", "id") \
  C(Self, primary, PARENT) \
  M(Self, sourcingProcessP, SourcingProcessP, LINK, BOSourcingProcess, 18)

#define QS_DEF_BOSubstitutionSupplyRcm(Self, C, I, M, D) \
  C(Self, By_SubstitutionWarehouseItem, NOPARENT, "substitutionWarehouseItemP", "id") \
  C(Self, primary, PARENT) \
  M(Self, substitutionWarehouseItemP, SubstitutionWarehouseItemP, LINK, BOWarehouseItem, 18)

#define QS_DEF_BODecreaseRcm(Self, C, I, M, D) \
  C(Self, primary, PARENT)

#define QS_DEF_BOExpediteRcm(Self, C, I, M, D) \
  C(Self, primary, PARENT)

#define QS_DEF_BOIncreaseRcm(Self, C, I, M, D) \
  C(Self, primary, PARENT)

#define QS_DEF_BOPostponeRcm(Self, C, I, M, D) \
  C(Self, primary, PARENT)
