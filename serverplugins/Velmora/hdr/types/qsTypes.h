#pragma once
// The classes of the schema's domain types. Each domain type is an object of its own class
// (BOQuantity of MTType_BOQuantity), derived from one of the core's type classes; seven classes
// add a validity check and MTType_BOCode a comparison that ignores case and accents. All are
// exported so that other modules can name them; 20 are declared for them but never created here.
#include "VelmoraExport.h"
#include "lodestore/MTMeta.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKString.h"

// The 84 type classes with their bases, bases first: X(name, base) adds nothing to its base,
// V(name, base) adds a validity check, C(name, base) a check and a comparison. The last 20 are
// declared for other modules and never created by this schema.
#define QS_TYPE_CLASSES(X, V, C) \
  X(BODouble, MTType_DBDouble) \
  X(BOString, MTType_DBString) \
  X(BOAccessType, MTType_int) \
  X(BOAllocationOrigin, MTType_int) \
  X(BOAllocType, MTType_int) \
  X(BOBlob, MTType_DBBlob) \
  X(BOBOMQuantityQualifier, MTType_int) \
  X(BOBoolean, MTType_bool) \
  X(BOCapacityType, MTType_int) \
  X(BOChangeRcmAction, MTType_int) \
  X(BOChangeType, MTType_int) \
  X(BOClassType, MTType_dbClsType) \
  C(BOCode, MTType_BOString) \
  X(BOCOLineDueDateSelection, MTType_int) \
  X(BOComment, MTType_BOString) \
  X(BOConstraintType, MTType_int) \
  X(BOConsumptionType, MTType_int) \
  X(BOCustomerType, MTType_int) \
  X(BODateTime, MTType_DBDateTime) \
  X(BODateType, MTType_int) \
  X(BODescription, MTType_BOString) \
  X(BODistributionLinkOrigin, MTType_int) \
  X(BODistributionLinkType, MTType_int) \
  V(BODuration, MTType_DBDuration) \
  X(BOEventLinkType, MTType_int) \
  X(BOEventStatus, MTType_int) \
  X(BOGroupMode, MTType_int) \
  X(BOID, MTType_DBLObjID) \
  X(BOInt, MTType_int) \
  X(BOLong, MTType_long) \
  X(BOMoney, MTType_money) \
  X(BOMOStepStatus, MTType_int) \
  X(BOOperationDurationQualifier, MTType_int) \
  X(BOQDSIntegrationMethod, MTType_int) \
  X(BOOrderQuantityMethod, MTType_int) \
  X(BOOrderStatusMix, MTType_int) \
  X(BOParamGroup, MTType_int) \
  X(BOParamType, MTType_int) \
  X(BOParamUnion, MTType_BOString) \
  V(BOPercent, MTType_BODouble) \
  X(BOPeriodType, MTType_int) \
  X(BOPlanConstraintType, MTType_int) \
  V(BOPrice, MTType_money) \
  V(BOPriority, MTType_uint) \
  X(BOProcessStepType, MTType_int) \
  X(BOPropagationType, MTType_int) \
  X(BOQualifierType, MTType_int) \
  V(BOQuantity, MTType_BODouble) \
  X(BORcmAllocType, MTType_int) \
  X(BORecommendationStatus, MTType_int) \
  X(BORepetitionType, MTType_int) \
  X(BOSafetyStockUse, MTType_int) \
  X(BOSDuration, MTType_DBDuration) \
  X(BOSOStatus, MTType_int) \
  X(BOSourcingSelectionMethod, MTType_int) \
  X(BOSupplierType, MTType_int) \
  X(BOSupplyType, MTType_int) \
  X(BOTimeZone, MTType_int) \
  X(BOTimeZoneType, MTType_int) \
  X(BOTransactionType, MTType_int) \
  X(BOUInt, MTType_uint) \
  X(BOUlong, MTType_ulong) \
  X(BOWeekDay, MTType_int) \
  V(BOWeight, MTType_BODouble) \
  X(BOApplicabilityType, MTType_int) \
  X(BOBOMItemType, MTType_int) \
  X(BOBoundType, MTType_int) \
  X(BOBucketType, MTType_int) \
  X(BOCalculationMethod, MTType_int) \
  X(BOChannelPeriodBucket, MTType_int) \
  X(BOCustomerOrderLineStatus, MTType_int) \
  X(BOForecastStatus, MTType_int) \
  X(BOGroupingReviewPeriod, MTType_int) \
  X(BOOffsetDateType, MTType_int) \
  X(BOOperationType, MTType_int) \
  X(BOOrderType, MTType_int) \
  X(BOPolicyType, MTType_int) \
  X(BOResourceType, MTType_int) \
  X(BORoutingType, MTType_int) \
  X(BORuleActionType, MTType_int) \
  X(BOServiceEventType, MTType_int) \
  X(BOSiteConstraint, MTType_int) \
  X(BOSiteType, MTType_int) \
  X(BOTraverseDirection, MTType_int)

// Every class has the core's constructor: meta model, number, name, ancestor (or null), length in
// bytes, flags (IS_BUILTIN is added), kind (UNDEFINED for none) and null value (or null). The
// object enters the meta model, which owns it from then on.
#define QS_TYPE_CLASS_BEGIN(Name, Base)                                                              \
  class VELMORA_API MTType_##Name : public Base {                                                    \
   public:                                                                                           \
    MTType_##Name(MTMeta* meta, int number, const RKString& name, MTType* ancestor, int length,     \
                  int flags, MTCls::Kind kind = MTCls::UNDEFINED, void* nullValue = nullptr);       \
    ~MTType_##Name() override;
#define QS_TYPE_CLASS(Name, Base) QS_TYPE_CLASS_BEGIN(Name, Base) };
#define QS_TYPE_CLASS_CHECKED(Name, Base) QS_TYPE_CLASS_BEGIN(Name, Base) RKErrorID IsValid(void* value) override; };
#define QS_TYPE_CLASS_COMPARED(Name, Base) \
  QS_TYPE_CLASS_BEGIN(Name, Base) RKErrorID IsValid(void* value) override; CMP_VAL Compare(void* a, void* b) override; };
QS_TYPE_CLASSES(QS_TYPE_CLASS, QS_TYPE_CLASS_CHECKED, QS_TYPE_CLASS_COMPARED)
#undef QS_TYPE_CLASS_COMPARED
#undef QS_TYPE_CLASS_CHECKED
#undef QS_TYPE_CLASS
#undef QS_TYPE_CLASS_BEGIN

// Creates the 64 domain types in `meta` and fills slots 1 to 64 of qs_MetaInfo. A type whose
// ancestor is another domain type is created after it; a type that cannot be allocated leaves its
// slot null (and a type built on it gets a null ancestor).
VELMORA_API void qs_FillMetaTypes(MTMeta* meta);

// Attaches the 39 enumeration ranges with their value names (qsEnums.h) to their domain types, in
// registration order, and gives the object-class member of DBLObj the type BOClassType before the
// class numbers. Part of the schema completion: the types must exist.
VELMORA_API void qs_FillMetaEnumerations(MTMeta* meta);
