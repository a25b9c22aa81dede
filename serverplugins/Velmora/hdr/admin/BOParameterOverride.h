#pragma once
// Parameter value overrides: a value of its own for one of the overridable system parameters
// (qsParameterOverrides.h) on a single business object. An override links its owner (boP) and the
// parameter (parameterP) and holds one integer; the owner's index "parameterValueOverridePV" keeps
// at most one override per parameter.
//
// Each parameter of the override table has one override class (its row's override column), the only
// class whose overrides of it the owners read, and an override holds only what the owners' value
// member takes. The commit that adds an override, points it at the parameter or sets its value
// refuses an override of another class (error 20220: parameter number and code, the override's
// class, the parameter's override class), and else a value the member type refuses: the error the
// member's setter gives, the type's own (20855 for a negative duration) or 20221 for a value outside
// an enumeration or a truth value other than 0 and 1 (value, parameter number, member type, the
// values it takes). The parameter's minimum and maximum do not bound its overrides. A load sets aside
// such a row found in a file (qsParameterOverrideLoadCheck). Overrides of a parameter outside the
// table are of any class and value.
//
// The override classes carry their value through overloads of GetCalculatedValue and
// SetCalculatedValue, one per value kind: BOParameterValueOverrideInt answers the integers, truth
// values and enumerations, BOParameterValueOverrideLong the durations, and every other combination
// does nothing (the value passed in stays as it was). Durations travel as the language's own
// `long`: the schema's long is 32 bits wide like int (the stored value is a std::int32_t), so a
// type of their own keeps the two overloads apart.
#include <cstdint>
#include <string>

#include "VelmoraExport.h"
#include "classes/qsAllInterfaces.h"
#include "classes/qsClassDef.h"
#include "classes/tables/qsTablesAdm.h"
#include "lodestore/DBCore.h"
#include "types/qsEnums.h"

// The value kinds an override carries, in the order of its operations.
#define QS_PVO_VALUE_KINDS(X) \
  X(BOSafetyStockUse)         \
  X(BOQDSIntegrationMethod)   \
  X(BOSourcingSelectionMethod) \
  X(BORcmAllocType)           \
  X(long)                     \
  X(int)                      \
  X(bool)

#define QS_PVO_GET_DECL(T) virtual void GetCalculatedValue(DBTransaction* trn, T& value);
#define QS_PVO_SET_DECL(T) virtual void SetCalculatedValue(DBTransaction* trn, const T& value);

QS_DECLARE_RECORD(BOParameterValueOverride, BO)
class VELMORA_API BOParameterValueOverrideI : public BO {
  QS_INTERFACE(BOParameterValueOverride)
};
class VELMORA_API BOParameterValueOverride : public BOParameterValueOverrideI {
  QS_BUSINESS(BOParameterValueOverride)

 public:
  // The base class holds no value: every operation returns at once.
  QS_PVO_VALUE_KINDS(QS_PVO_GET_DECL)
  QS_PVO_VALUE_KINDS(QS_PVO_SET_DECL)

  // The links, each set once right after the override is added (object-pointer values).
  using BOParameterValueOverrideI::SetBoP;
  using BOParameterValueOverrideI::SetParameterP;
  void SetBoP(DBTransaction* trn, BO* owner);
  void SetParameterP(DBTransaction* trn, BOParameter* parameter);

  // Validate, on an override added or whose parameterP or value changes: error 20220 when it is of
  // another class than its parameter's override class, else the error of a value its parameter's
  // member type refuses.
  static void AddValidate(DBLObj_Traps_add* msg);
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOParameterValueOverrideInt, BOParameterValueOverride)
class VELMORA_API BOParameterValueOverrideIntI : public BOParameterValueOverride {
  QS_INTERFACE(BOParameterValueOverrideInt)
};
class VELMORA_API BOParameterValueOverrideInt : public BOParameterValueOverrideIntI {
  QS_BUSINESS(BOParameterValueOverrideInt)

 public:
  using BOParameterValueOverride::GetCalculatedValue;
  using BOParameterValueOverride::SetCalculatedValue;
  // The integer kinds read and write `value`; a truth value is true when `value` is not 0 and is
  // written as 1 or 0.
  void GetCalculatedValue(DBTransaction* trn, BOSafetyStockUse& value) override;
  void GetCalculatedValue(DBTransaction* trn, BOQDSIntegrationMethod& value) override;
  void GetCalculatedValue(DBTransaction* trn, BOSourcingSelectionMethod& value) override;
  void GetCalculatedValue(DBTransaction* trn, BORcmAllocType& value) override;
  void GetCalculatedValue(DBTransaction* trn, int& value) override;
  void GetCalculatedValue(DBTransaction* trn, bool& value) override;
  void SetCalculatedValue(DBTransaction* trn, const BOSafetyStockUse& value) override;
  void SetCalculatedValue(DBTransaction* trn, const BOQDSIntegrationMethod& value) override;
  void SetCalculatedValue(DBTransaction* trn, const BOSourcingSelectionMethod& value) override;
  void SetCalculatedValue(DBTransaction* trn, const BORcmAllocType& value) override;
  void SetCalculatedValue(DBTransaction* trn, const int& value) override;
  void SetCalculatedValue(DBTransaction* trn, const bool& value) override;
};

QS_DECLARE_RECORD(BOParameterValueOverrideLong, BOParameterValueOverride)
class VELMORA_API BOParameterValueOverrideLongI : public BOParameterValueOverride {
  QS_INTERFACE(BOParameterValueOverrideLong)
};
class VELMORA_API BOParameterValueOverrideLong : public BOParameterValueOverrideLongI {
  QS_BUSINESS(BOParameterValueOverrideLong)

 public:
  using BOParameterValueOverride::GetCalculatedValue;
  using BOParameterValueOverride::SetCalculatedValue;
  // Durations in seconds; a value beyond the stored 32 bits is not written.
  void GetCalculatedValue(DBTransaction* trn, long& value) override;
  void SetCalculatedValue(DBTransaction* trn, const long& value) override;
};

#undef QS_PVO_GET_DECL
#undef QS_PVO_SET_DECL

// The owner's override of a parameter: true with the override's value when `owner` (not null)
// holds one; otherwise false, and with GPVT_Default the value becomes the system value (its text
// read as an integer; 0 when the parameter is not stored), with GPVT_NoDefault it stays as it was.
// T is one of the value kinds above.
template <class T>
VELMORA_API bool FindGetParameterOverride(DBTransaction* trn, BO* owner, const unsigned int& number, T& value,
                                          const BOGetParameterValueType& mode);

// The class of the overrides of the parameter `number` (BOParameterValueOverrideInt or ...Long, by
// the override table), or null for a parameter that no owner overrides.
VELMORA_API MTClassI* qsParameterOverrideClass(unsigned number);

// The load check of the override classes (MTClass::SetLoadCheck): why the override `obj` read from a
// file cannot be kept (its class is not its parameter's override class, or its value is none that
// the member type takes), or an empty text.
VELMORA_API std::string qsParameterOverrideLoadCheck(DBTransaction* trn, DBLObj* obj);
