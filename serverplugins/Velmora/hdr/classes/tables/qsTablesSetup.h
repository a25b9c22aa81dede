#pragma once
// Tables of setup classes, values, transitions, their overrides and start values
// (row kinds: qsTablesRoot.h).

#define QS_DEF_BOSetupClass(X, C, I, M, D) \
  C(X, primary, NOPARENT, "code") \
  I(X, primaryPV, 1, EXTENT) \
  I(X, productionResourceApplyPV, 1, RELEND, BO, By_ID, BOProductionResource) \
  I(X, setupClassOverridePV, 1, INVERSE, BOSetupClassOverride, primary, setupClassP) \
  I(X, setupValuePV, 1, INVERSE, BOSetupValue, primary, setupClassP) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, defaultDuration, DefaultDuration, VAL, BODuration, 0) \
  M(X, maxGradationLevel, MaxGradationLevel, VAL, BOUInt, 8)

// warehouseItemPV runs over the warehouse items' id collection; their setupValuePV over ours.
#define QS_DEF_BOSetupValue(X, C, I, M, D) \
  C(X, By_SetupValueID, NOPARENT, "id") \
  C(X, primary, NOPARENT, "setupClassP", "code") \
  I(X, setupValueOverridePV, 1, INVERSE, BOSetupValueOverride, primary, setupValueP) \
  I(X, startValuePV, 1, INVERSE, BOStartValue, primary, setupValueP) \
  I(X, valueTransitionFromPV, 1, INVERSE, BOValueTransition, primary, setupValueFromP) \
  I(X, valueTransitionToPV, 1, INVERSE, BOValueTransition, primary, setupValueToP) \
  I(X, warehouseItemPV, 1, RELEND, BOWarehouseItem, By_WarehouseItemID, None) \
  M(X, code, Code, VAL, BOCode, 74) \
  M(X, defaultDurationFrom, DefaultDurationFrom, VAL, BODuration, 0) \
  M(X, defaultDurationTo, DefaultDurationTo, VAL, BODuration, 0) \
  M(X, gradationLevel, GradationLevel, VAL, BOUlong, 0) \
  M(X, setupClassP, SetupClassP, LINK, BOSetupClass, 90)

#define QS_DEF_BOValueTransition(X, C, I, M, D) \
  C(X, primary, NOPARENT, "setupValueFromP", "setupValueToP") \
  M(X, duration, Duration, VAL, BODuration, 0) \
  M(X, setupValueFromP, SetupValueFromP, LINK, BOSetupValue, 90) \
  M(X, setupValueToP, SetupValueToP, LINK, BOSetupValue, 90)

#define QS_DEF_BOSetupClassOverride(X, C, I, M, D) \
  C(X, primary, NOPARENT, "setupClassP", "productionResourceP") \
  I(X, setupValueOverridePV, 1, INVERSE, BOSetupValueOverride, primary, setupClassOverrideP) \
  M(X, defaultDuration, DefaultDuration, VAL, BODuration, 0) \
  M(X, productionResourceP, ProductionResourceP, LINK, BOProductionResource, 90) \
  M(X, setupClassP, SetupClassP, LINK, BOSetupClass, 90)

#define QS_DEF_BOSetupValueOverride(X, C, I, M, D) \
  C(X, primary, NOPARENT, "setupClassOverrideP", "setupValueP") \
  I(X, valueTransitionOverrideFromPV, 1, INVERSE, BOValueTransitionOverride, primary, setupValueOverrideFromP) \
  I(X, valueTransitionOverrideToPV, 1, INVERSE, BOValueTransitionOverride, primary, setupValueOverrideToP) \
  M(X, defaultDurationFrom, DefaultDurationFrom, VAL, BODuration, 0) \
  M(X, defaultDurationTo, DefaultDurationTo, VAL, BODuration, 0) \
  M(X, setupClassOverrideP, SetupClassOverrideP, LINK, BOSetupClassOverride, 90) \
  M(X, setupValueP, SetupValueP, LINK, BOSetupValue, 90)

// The "to" link is the first key here, unlike the transitions of the setup values.
#define QS_DEF_BOValueTransitionOverride(X, C, I, M, D) \
  C(X, primary, NOPARENT, "setupValueOverrideToP", "setupValueOverrideFromP") \
  M(X, duration, Duration, VAL, BODuration, 0) \
  M(X, setupValueOverrideFromP, SetupValueOverrideFromP, LINK, BOSetupValueOverride, 90) \
  M(X, setupValueOverrideToP, SetupValueOverrideToP, LINK, BOSetupValueOverride, 90)

// The unit count is part of the key: one resource may start several unit counts in one value.
#define QS_DEF_BOStartValue(X, C, I, M, D) \
  C(X, primary, NOPARENT, "productionResourceP", "setupValueP", "numberUnits") \
  M(X, numberUnits, NumberUnits, VAL, BOUInt, 66) \
  M(X, productionResourceP, ProductionResourceP, LINK, BOProductionResource, 90) \
  M(X, setupValueP, SetupValueP, LINK, BOSetupValue, 90)
