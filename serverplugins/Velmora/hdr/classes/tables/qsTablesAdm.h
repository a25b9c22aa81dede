#pragma once
// Tables of system parameters, parameter-value overrides, users and access rights (row kinds:
// qsTablesRoot.h).

// A parameter is found by its number; all its values are texts in the form of its type.
#define QS_DEF_BOParameter(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "number") \
  I(Self, parameterValueOverridePV, 1, INVERSE, BOParameterValueOverride, primary, parameterP) \
  I(Self, primaryPV, 1, EXTENT) \
  M(Self, code, Code, VAL, BOCode, 2) \
  M(Self, defaultValue, DefaultValue, VAL, BOParamUnion, 0) \
  M(Self, group, Group, VAL, BOParamGroup, 8) \
  M(Self, helpMsgBaseNumber, HelpMsgBaseNumber, VAL, BOUInt, 0) \
  M(Self, maxValue, MaxValue, VAL, BOParamUnion, 0) \
  M(Self, minValue, MinValue, VAL, BOParamUnion, 0) \
  M(Self, number, Number, VAL, BOUInt, 74) \
  M(Self, type, Type, VAL, BOParamType, 10) \
  M(Self, typeBaseNumber, TypeBaseNumber, VAL, BOUInt, 0) \
  M(Self, value, Value, VAL, BOParamUnion, 0)

// An owner's value of one parameter; the owner's index keeps one override per parameter.
#define QS_DEF_BOParameterValueOverride(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "parameterP", "boP") \
  M(Self, boP, BoP, LINK, BO, 90) \
  M(Self, parameterP, ParameterP, LINK, BOParameter, 90)

#define QS_DEF_BOParameterValueOverrideInt(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, value, Value, VAL, BOInt, 0)

#define QS_DEF_BOParameterValueOverrideLong(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  M(Self, value, Value, VAL, BOLong, 0)

// A user's rights, keyed by code; the levels mean what the clients that read them decide.
#define QS_DEF_BOAccessRight(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "userP", "code") \
  M(Self, access, Access, VAL, BOAccessType, 0) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, userP, UserP, LINK, BOUser, 90)

// The core's user with two planning attributes; its "primary" continues the core user's.
#define QS_DEF_BOUser(Self, C, I, M, D) \
  C(Self, primary, PARENT) \
  I(Self, accessRightPV, 1, INVERSE, BOAccessRight, primary, userP) \
  M(Self, data, Data, VAL, BOString, 0) \
  M(Self, defaultAccess, DefaultAccess, VAL, BOAccessType, 0)
