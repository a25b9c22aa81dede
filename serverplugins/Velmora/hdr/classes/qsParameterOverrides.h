#pragma once
#include "lodestore/MTMeta.h"

// The system parameters that single objects may override, one row per parameter in the order in
// which their members are registered:
//   X(member, parameter number, member type, override class, W, P, G, S)
// The owners W (BOWarehouseItem), P (BOProject), G (BOPlanningWarehouseItemGroup) and S (BOSite)
// are 1 when the class carries the row's two computed members: the value member and the
// class-type member (the member name followed by ClsType). The member type is the domain type of
// the value member (CoreInt, CoreBool: the core's own int and bool); the override class holds the
// value (BOParameterValueOverrideInt or ...Long).
#define QS_PARAMETER_OVERRIDES(X) \
  X(PVOExpediteTolerance, 4759, BODuration, Long, 1, 1, 1, 1) \
  X(PVOPostponeTolerance, 4760, BODuration, Long, 1, 1, 1, 1) \
  X(PVOPercentLimitUseTargetInventoryWTF, 4749, CoreInt, Int, 1, 1, 1, 1) \
  X(PVOPercentLimitUseTargetInventoryOTF, 4750, CoreInt, Int, 1, 1, 1, 1) \
  X(PVOPercentLimitIncreaseWTF, 4751, CoreInt, Int, 1, 1, 1, 1) \
  X(PVOPercentLimitIncreaseOTF, 4752, CoreInt, Int, 1, 1, 1, 1) \
  X(PVOGenerateRcm, 4331, CoreBool, Int, 1, 0, 1, 1) \
  X(PVORcmAllocType, 4332, BORcmAllocType, Int, 1, 0, 1, 1) \
  X(PVOSourcingSelectionMethod, 4333, BOSourcingSelectionMethod, Int, 1, 0, 1, 1) \
  X(PVODependentDemandConsumeForecast, 4334, CoreBool, Int, 1, 0, 1, 1) \
  X(PVOUserControlled, 4335, CoreBool, Int, 1, 0, 1, 1) \
  X(PVOSafetyStockUse, 4337, BOSafetyStockUse, Int, 1, 0, 1, 1) \
  X(PVOForecastTimeFence, 4329, BOSDuration, Long, 1, 0, 1, 1) \
  X(PVOFirmingTimeFence, 4330, BODuration, Long, 1, 0, 1, 1) \
  X(PVOConfirmingTimeFence, 4328, BODuration, Long, 1, 0, 1, 1) \
  X(PVOConfirmingTimeFencePO, 4342, BODuration, Long, 1, 0, 1, 1) \
  X(PVOQDSIntegration, 4336, BOQDSIntegrationMethod, Int, 1, 0, 0, 0) \
  X(PVONextPurchaseOrderNumber, 4307, CoreInt, Int, 0, 0, 0, 1) \
  X(PVONextDistributionOrderNumber, 4308, CoreInt, Int, 0, 0, 0, 1) \
  X(PVONextManufacturingOrderNumber, 4309, CoreInt, Int, 0, 0, 0, 1) \
  X(PVONextSubstitutionOrderNumber, 4325, CoreInt, Int, 0, 0, 0, 1)

#define QS_PVO_IF_0(...)
#define QS_PVO_IF_1(...) __VA_ARGS__

// The four callbacks of one row on its owner class (value getter and setter, class-type getter
// and setter), declared in the owner's business class.
#define QS_PVO_CALLBACKS_DECL(m)                                                                 \
  static void GetValue##m(DBTransaction* trn, DBLObj* obj, MTMemberComputed* member, void* value);          \
  static void SetValue##m(DBTransaction* trn, DBLObj* obj, MTMemberComputed* member, void* value);          \
  static void GetValue##m##ClsType(DBTransaction* trn, DBLObj* obj, MTMemberComputed* member, void* value); \
  static void SetValue##m##ClsType(DBTransaction* trn, DBLObj* obj, MTMemberComputed* member, void* value);
#define QS_PVO_DECL_W(m, n, t, o, w, p, g, s) QS_PVO_IF_##w(QS_PVO_CALLBACKS_DECL(m))
#define QS_PVO_DECL_P(m, n, t, o, w, p, g, s) QS_PVO_IF_##p(QS_PVO_CALLBACKS_DECL(m))
#define QS_PVO_DECL_G(m, n, t, o, w, p, g, s) QS_PVO_IF_##g(QS_PVO_CALLBACKS_DECL(m))
#define QS_PVO_DECL_S(m, n, t, o, w, p, g, s) QS_PVO_IF_##s(QS_PVO_CALLBACKS_DECL(m))

// The override members' rows, in registration order.
struct qsParameterOverrideRow {
  const char* member;         // the value member
  const char* clsTypeMember;  // the class-type member: the value member's name and "ClsType"
  unsigned number;      // the system parameter
  int typeSlot;         // the value member's domain type (qsSlot_CoreInt, qsSlot_CoreBool: the core's)
  int ownerSlot;        // the class that carries the two members
  MTComputedGetFn get;
  MTComputedSetFn set;
  MTComputedGetFn getClsType;
  MTComputedSetFn setClsType;
};
