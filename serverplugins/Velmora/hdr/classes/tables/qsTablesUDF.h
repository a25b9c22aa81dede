#pragma once
// Tables of user-defined fields and their values (row kinds: qsTablesRoot.h).

// A field is a name on one class (its class number); the pair is the key.
#define QS_DEF_BOUDF(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "classType", "description") \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, UDFValuePV, 1, INVERSE, BOUDFValue, primary, UDFP) \
  M(Self, classType, ClassType, VAL, BOClassType, 74) \
  M(Self, description, Description, VAL, BOCode, 74)

// One field's text on one object; the carriers declare the inverse index of boP themselves.
#define QS_DEF_BOUDFValue(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "UDFP", "boP") \
  M(Self, boP, BoP, LINK, BO, 90) \
  M(Self, UDFP, UDFP, LINK, BOUDF, 90) \
  M(Self, value, Value, VAL, BOComment, 0)
