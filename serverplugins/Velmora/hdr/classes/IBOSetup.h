#pragma once
// Setup classes, values, transitions, their overrides and start values: interface and business
// classes.
#include <cstdint>

#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesSetup.h"

// A maximum gradation level that is to be recomputed from the class's values (all bits set).
inline constexpr std::uint32_t BO_INVALID_GRADATION_LEVEL = 0xFFFFFFFFu;

QS_DECLARE_RECORD(BOSetupClass, BO)
class VELMORA_API BOSetupClassI : public BO {
  QS_INTERFACE(BOSetupClass)
  // The setup duration (seconds) and the gradation steps from one value to another (either may be
  // null), as the setup class's rules compute them.
  std::int32_t LookupSetupDuration(DBTransactionI* trn, const BOSetupValueI* from, const BOSetupValueI* to);
  std::uint32_t LookupGradation(DBTransactionI* trn, const BOSetupValueI* from, const BOSetupValueI* to);
};
class VELMORA_API BOSetupClass : public BOSetupClassI {
  QS_BUSINESS(BOSetupClass)
 public:
  using BOSetupClassI::LookupGradation;
  using BOSetupClassI::LookupSetupDuration;

  // Adds a class, then sets its code, default duration and maximum gradation level in this order.
  static BOSetupClass* AddSetupClass(DBTransaction* trn, const RKString& code, std::int32_t defaultDuration,
                                     std::uint32_t maxGradationLevel);

  // The duration of changing over from `from` (the value in place) to `to` (the value wanted):
  // the transition's duration when it is set; 0 from a value to itself; else the to-value's
  // defaultDurationTo, the from-value's defaultDurationFrom, the class's defaultDuration, the first
  // that is set (the last as stored).
  std::int32_t LookupSetupDuration(DBTransactionI* trn, BOSetupValue* from, BOSetupValue* to);
  // The steps from the from-value's level up to the to-value's (a null value counts as level 0);
  // downwards the distance wraps round the class's maximum level, or round the from-value's level
  // when the maximum was kept below it. A maximum still to be recomputed reads as the values'
  // largest level.
  std::uint32_t LookupGradation(DBTransactionI* trn, BOSetupValue* from, BOSetupValue* to);
  // The transition from `from` to `to` (a keyed lookup in the from-value's transitions), or null.
  BOValueTransition* FindValueTransitionP(DBTransactionI* trn, BOSetupValue* from, BOSetupValue* to);
  // Stores the largest gradation level of the class's values (0 without values) as its maximum and
  // returns the stored maximum.
  std::uint32_t RecalculateMaxGradationLevel(DBTransaction* trn);

  // Trap "BOSetupClass::AddNow" (add, immediate): no default duration yet.
  static void AddNow(DBLObj_Traps_add* msg);
  // Trap "BOSetupClass::SetMaxGradationLevelFireTrigger" (set of maxGradationLevel,
  // fire-triggers): a maximum set to BO_INVALID_GRADATION_LEVEL is recomputed.
  static void SetMaxGradationLevelFireTrigger(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOSetupClassOverride, BO)
class VELMORA_API BOSetupClassOverrideI : public BO {
  QS_INTERFACE(BOSetupClassOverride)
};
class VELMORA_API BOSetupClassOverride : public BOSetupClassOverrideI {
  QS_BUSINESS(BOSetupClassOverride)
 public:
  // Adds an override, then sets its default duration, setup class and production resource in this
  // order.
  static BOSetupClassOverride* AddSetupClassOverride(DBTransaction* trn, std::int32_t defaultDuration,
                                                     BOSetupClass* setupClass, BOProductionResource* resource);
  // This override's override of the value (a keyed lookup), or null.
  BOSetupValueOverride* FindSetupValueOverrideP(DBTransactionI* trn, BOSetupValue* value);
  // The transition override from `from` to `to` (a keyed lookup in the from-override's
  // transitions), or null.
  BOValueTransitionOverride* FindValueTransitionOverrideP(DBTransactionI* trn, BOSetupValueOverride* from,
                                                          BOSetupValueOverride* to);

  // Trap "BOSetupClassOverride::AddNow" (add, immediate): no default duration yet.
  static void AddNow(DBLObj_Traps_add* msg);
};

QS_DECLARE_RECORD(BOSetupValue, BO)
class VELMORA_API BOSetupValueI : public BO {
  QS_INTERFACE(BOSetupValue)
};
class VELMORA_API BOSetupValue : public BOSetupValueI {
  QS_BUSINESS(BOSetupValue)
 public:
  // Adds a value, then sets its code, default durations from and to, gradation level and setup
  // class in this order.
  static BOSetupValue* AddSetupValue(DBTransaction* trn, const RKString& code, std::int32_t defaultDurationFrom,
                                     std::int32_t defaultDurationTo, std::uint32_t gradationLevel,
                                     BOSetupClass* setupClass);

  // Trap "BOSetupValue::AddNow" (add, immediate): no default durations yet.
  static void AddNow(DBLObj_Traps_add* msg);
  // Trap "BOSetupValue::SetGradationLevelFireTrigger" (set of gradationLevel, fire-triggers): the
  // class's maximum is to be recomputed.
  static void SetGradationLevelFireTrigger(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOSetupValueOverride, BO)
class VELMORA_API BOSetupValueOverrideI : public BO {
  QS_INTERFACE(BOSetupValueOverride)
};
class VELMORA_API BOSetupValueOverride : public BOSetupValueOverrideI {
  QS_BUSINESS(BOSetupValueOverride)
 public:
  // Adds a value override, then sets its default durations from and to, class override and setup
  // value in this order.
  static BOSetupValueOverride* AddSetupValueOverride(DBTransaction* trn, std::int32_t defaultDurationFrom,
                                                     std::int32_t defaultDurationTo,
                                                     BOSetupClassOverride* classOverride, BOSetupValue* value);

  // Trap "BOSetupValueOverride::AddNow" (add, immediate): no default durations yet.
  static void AddNow(DBLObj_Traps_add* msg);
  // Trap "BOSetupValueOverride::SetValidate" (set of setupClassOverrideP or setupValueP, validate):
  // a value of another class than the class override's is error 20407.
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOStartValue, BO)
class VELMORA_API BOStartValueI : public BO {
  QS_INTERFACE(BOStartValue)
};
class VELMORA_API BOStartValue : public BOStartValueI {
  QS_BUSINESS(BOStartValue)
 public:
  // Adds a start value, then sets its number of units, production resource and setup value in this
  // order.
  static BOStartValue* AddStartValue(DBTransaction* trn, std::uint32_t numberUnits, BOProductionResource* resource,
                                     BOSetupValue* value);
  // Error 20405 when the value's setup class is not applied to the resource; nothing while the
  // value, its class or the resource is not set.
  void Validate(DBTransaction* trn);

  // Trap "BOStartValue::SetValidate" (set of setupValueP or productionResourceP, validate).
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOValueTransition, BO)
class VELMORA_API BOValueTransitionI : public BO {
  QS_INTERFACE(BOValueTransition)
};
class VELMORA_API BOValueTransition : public BOValueTransitionI {
  QS_BUSINESS(BOValueTransition)
 public:
  // Adds a transition, then sets its duration, from-value and to-value in this order.
  static BOValueTransition* AddValueTransition(DBTransaction* trn, std::int32_t duration, BOSetupValue* from,
                                               BOSetupValue* to);

  // Trap "BOValueTransition::AddNow" (add, immediate): no duration yet.
  static void AddNow(DBLObj_Traps_add* msg);
  // Trap "BOValueTransition::AddValidate" (add, validate): a transition without duration is error
  // 20402.
  static void AddValidate(DBLObj_Traps_add* msg);
  // Trap "BOValueTransition::SetValidate" (set of setupValueFromP or setupValueToP, validate): values
  // of two classes are error 20409.
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOValueTransitionOverride, BO)
class VELMORA_API BOValueTransitionOverrideI : public BO {
  QS_INTERFACE(BOValueTransitionOverride)
};
class VELMORA_API BOValueTransitionOverride : public BOValueTransitionOverrideI {
  QS_BUSINESS(BOValueTransitionOverride)
 public:
  // Adds a transition override, then sets its duration, from-override and to-override in this
  // order.
  static BOValueTransitionOverride* AddValueTransitionOverride(DBTransaction* trn, std::int32_t duration,
                                                               BOSetupValueOverride* from, BOSetupValueOverride* to);

  // Trap "BOValueTransitionOverride::AddNow" (add, immediate): no duration yet.
  static void AddNow(DBLObj_Traps_add* msg);
  // Trap "BOValueTransitionOverride::AddValidate" (add, validate): a transition override without
  // duration is error 20401.
  static void AddValidate(DBLObj_Traps_add* msg);
  // Trap "BOValueTransitionOverride::SetValidate" (set of either link, validate): value overrides of
  // two class overrides are error 20408.
  static void SetValidate(DBLObj_Traps_set* msg);
};
