#pragma once
#include <cstdint>

#include "classes/qsValueTypes.h"
#include "lodestore/MTMeta.h"
#include "tarvandcore/RKRefCount.h"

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

// The value of a row as the exported accessors hand it over (Exported) and as the override classes
// carry it (Carried), by the row's member type: durations are the schema's 32-bit long and travel
// as the language's long inside; truth values are bool; the others are their member type's value.
template <class Ty>
struct qsPVOValue {
  using Exported = typename Ty::Value;
  using Carried = typename Ty::Value;
};
template <>
struct qsPVOValue<qsTy_CoreBool> {
  using Exported = bool;
  using Carried = bool;
};
template <>
struct qsPVOValue<qsTy_BODuration> {
  using Exported = std::int32_t;
  using Carried = long;
};
template <>
struct qsPVOValue<qsTy_BOSDuration> {
  using Exported = std::int32_t;
  using Carried = long;
};

// The four exported accessors of one row on its owner's interface class: the effective value, a
// new value for the object's own override, the class number of the object that supplies the value
// (CT_BOParameter for the system value), and the removal of the object's own override. Each takes
// over the caller's reference to the transaction and gives it up on return.
#define QS_PVO_ACCESSORS_DECL(m, t)                                                       \
  qsPVOValue<qsTy_##t>::Exported Get##m(RKSmartPtr<DBTransactionI> trn) const;            \
  void Set##m(RKSmartPtr<DBTransactionI> trn, qsPVOValue<qsTy_##t>::Exported value);      \
  BOClassType Get##m##ClsType(RKSmartPtr<DBTransactionI> trn) const;                      \
  void Reset##m(RKSmartPtr<DBTransactionI> trn);
#define QS_PVO_ACC_W(m, n, t, o, w, p, g, s) QS_PVO_IF_##w(QS_PVO_ACCESSORS_DECL(m, t))
#define QS_PVO_ACC_P(m, n, t, o, w, p, g, s) QS_PVO_IF_##p(QS_PVO_ACCESSORS_DECL(m, t))
#define QS_PVO_ACC_G(m, n, t, o, w, p, g, s) QS_PVO_IF_##g(QS_PVO_ACCESSORS_DECL(m, t))
#define QS_PVO_ACC_S(m, n, t, o, w, p, g, s) QS_PVO_IF_##s(QS_PVO_ACCESSORS_DECL(m, t))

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
