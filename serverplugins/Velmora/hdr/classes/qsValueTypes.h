#pragma once
// How the values of each domain type are stored, read and written by the interface accessors.
// Per type: the slot of its meta type (qsSlot_CoreBool: the core's bool), the C++ type of its value
// slot in the database (Stored), the DBValue kind its setters pass (kKind), its width in the stored
// record layout (kWidth), the getter's result for a stored (Get) and a computed member (Value), the
// setter's argument (Arg), and the conversions between them.
#include <cstdint>

#include "frame/qsMetaInfo.h"
#include "lodestore/DBCore.h"
#include "tarvandcore/RKBlob.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKDouble.h"
#include "tarvandcore/RKString.h"
#include "types/qsEnums.h"

// The core's own bool and int types (db_MetaInfo::boolP, intP) have no slot in qs_MetaInfo.
inline constexpr int qsSlot_CoreBool = -1;
inline constexpr int qsSlot_CoreInt = -2;
// No class (an index that admits objects of any class).
inline constexpr int qsSlot_None = 0;

// A value read and written as it is stored (strings, dates, doubles, integers).
template <int Slot, class T, int Kind, int Width>
struct qsPlainType {
  static constexpr int kSlot = Slot;
  static constexpr int kKind = Kind;
  static constexpr int kWidth = Width;
  using Stored = T;
  using Value = T;
  using Get = const T&;
  using Arg = const T&;
  static Get Read(const void* p) { return *static_cast<const T*>(p); }
  static const Stored& ToStored(Arg v) { return v; }
  static Value FromStored(const Stored& s) { return s; }
};

// A value stored as an int32 and handed out as a type of its own (enumerations, time zones).
template <int Slot, class T>
struct qsIntMappedType {
  static constexpr int kSlot = Slot;
  static constexpr int kKind = DBValue::INT;
  static constexpr int kWidth = 4;
  using Stored = std::int32_t;
  using Value = T;
  using Get = T;
  using Arg = const T&;
  static Get Read(const void* p) { return T(*static_cast<const std::int32_t*>(p)); }
  static Stored ToStored(Arg v) { return static_cast<std::int32_t>(v); }
  static Value FromStored(const Stored& s) { return T(s); }
};

// A money value: stored as an RKDouble, passed to setters as a plain double (kind DOUBLE).
template <int Slot>
struct qsMoneyType : qsPlainType<Slot, RKDouble, DBValue::DOUBLE, 8> {
  using Stored = double;
  static Stored ToStored(const RKDouble& v) { return v.GetValue(); }
};

using qsTy_CoreBool = qsPlainType<qsSlot_CoreBool, unsigned char, DBValue::BOOL, 1>;
using qsTy_CoreInt = qsPlainType<qsSlot_CoreInt, std::int32_t, DBValue::INT, 4>;
using qsTy_BOBoolean = qsPlainType<qsSlot_BOBoolean, unsigned char, DBValue::BOOL, 1>;
using qsTy_BOUInt = qsPlainType<qsSlot_BOUInt, std::uint32_t, DBValue::UINT, 4>;
using qsTy_BOPriority = qsPlainType<qsSlot_BOPriority, std::uint32_t, DBValue::UINT, 4>;
using qsTy_BOInt = qsPlainType<qsSlot_BOInt, std::int32_t, DBValue::LONG, 4>;
using qsTy_BOLong = qsPlainType<qsSlot_BOLong, std::int32_t, DBValue::LONG, 4>;
using qsTy_BOUlong = qsPlainType<qsSlot_BOUlong, std::uint32_t, DBValue::ULONG, 4>;
using qsTy_BOPrice = qsMoneyType<qsSlot_BOPrice>;
using qsTy_BOMoney = qsMoneyType<qsSlot_BOMoney>;
using qsTy_BODouble = qsPlainType<qsSlot_BODouble, RKDouble, DBValue::DBDOUBLE, 8>;
using qsTy_BOQuantity = qsPlainType<qsSlot_BOQuantity, RKDouble, DBValue::DBDOUBLE, 8>;
using qsTy_BOPercent = qsPlainType<qsSlot_BOPercent, RKDouble, DBValue::DBDOUBLE, 8>;
using qsTy_BOWeight = qsPlainType<qsSlot_BOWeight, RKDouble, DBValue::DBDOUBLE, 8>;
using qsTy_BODateTime = qsPlainType<qsSlot_BODateTime, RKDateTime, DBValue::DBDATETIME, 4>;
using qsTy_BOString = qsPlainType<qsSlot_BOString, RKString, DBValue::STRINGI, 4>;
using qsTy_BOCode = qsPlainType<qsSlot_BOCode, RKString, DBValue::STRINGI, 4>;
using qsTy_BODescription = qsPlainType<qsSlot_BODescription, RKString, DBValue::STRINGI, 4>;
using qsTy_BOComment = qsPlainType<qsSlot_BOComment, RKString, DBValue::STRINGI, 4>;
using qsTy_BOParamUnion = qsPlainType<qsSlot_BOParamUnion, RKString, DBValue::STRINGI, 4>;
using qsTy_BODuration = qsPlainType<qsSlot_BODuration, std::int32_t, DBValue::DBDURATION, 4>;
using qsTy_BOSDuration = qsPlainType<qsSlot_BOSDuration, std::int32_t, DBValue::DBDURATION, 4>;
using qsTy_BOBlob = qsPlainType<qsSlot_BOBlob, RKBlob, DBValue::BLOB, 4>;
using qsTy_BOTimeZone = qsIntMappedType<qsSlot_BOTimeZone, RKTimeZone>;
using qsTy_BOClassType = qsIntMappedType<qsSlot_BOClassType, BOClassType>;

// The enumeration types: stored as int32, read and written as the enumeration.
#define QS_ENUM_VALUE_TYPE(name, highest) using qsTy_##name = qsIntMappedType<qsSlot_##name, name>;
QS_ENUM_VALUE_TYPE(BOAccessType, 0)
QS_ENUM_VALUE_TYPE(BOAllocationOrigin, 0)
QS_ENUM_VALUE_TYPE(BOAllocType, 0)
QS_ENUM_VALUE_TYPE(BOBOMQuantityQualifier, 0)
QS_ENUM_VALUE_TYPE(BOCapacityType, 0)
QS_ENUM_VALUE_TYPE(BOChangeRcmAction, 0)
QS_ENUM_VALUE_TYPE(BOChangeType, 0)
QS_ENUM_VALUE_TYPE(BOCOLineDueDateSelection, 0)
QS_ENUM_VALUE_TYPE(BOConstraintType, 0)
QS_ENUM_VALUE_TYPE(BOConsumptionType, 0)
QS_ENUM_VALUE_TYPE(BOCustomerType, 0)
QS_ENUM_VALUE_TYPE(BODateType, 0)
QS_ENUM_VALUE_TYPE(BOEventLinkType, 0)
QS_ENUM_VALUE_TYPE(BOEventStatus, 0)
QS_ENUM_VALUE_TYPE(BOGroupMode, 0)
QS_ENUM_VALUE_TYPE(BOMOStepStatus, 0)
QS_ENUM_VALUE_TYPE(BOOperationDurationQualifier, 0)
QS_ENUM_VALUE_TYPE(BOQDSIntegrationMethod, 0)
QS_ENUM_VALUE_TYPE(BOOrderQuantityMethod, 0)
QS_ENUM_VALUE_TYPE(BOOrderStatusMix, 0)
QS_ENUM_VALUE_TYPE(BOParamGroup, 0)
QS_ENUM_VALUE_TYPE(BOParamType, 0)
QS_ENUM_VALUE_TYPE(BOPeriodType, 0)
QS_ENUM_VALUE_TYPE(BOPlanConstraintType, 0)
QS_ENUM_VALUE_TYPE(BOProcessStepType, 0)
QS_ENUM_VALUE_TYPE(BOPropagationType, 0)
QS_ENUM_VALUE_TYPE(BOQualifierType, 0)
QS_ENUM_VALUE_TYPE(BORcmAllocType, 0)
QS_ENUM_VALUE_TYPE(BORecommendationStatus, 0)
QS_ENUM_VALUE_TYPE(BORepetitionType, 0)
QS_ENUM_VALUE_TYPE(BOSafetyStockUse, 0)
QS_ENUM_VALUE_TYPE(BOSOStatus, 0)
QS_ENUM_VALUE_TYPE(BOSourcingSelectionMethod, 0)
QS_ENUM_VALUE_TYPE(BOSupplierType, 0)
QS_ENUM_VALUE_TYPE(BOSupplyType, 0)
QS_ENUM_VALUE_TYPE(BOTransactionType, 0)
QS_ENUM_VALUE_TYPE(BOWeekDay, 0)
#undef QS_ENUM_VALUE_TYPE
