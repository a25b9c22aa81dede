/*
 * Describes setup data as row lists: each macro takes the row macros C, I, M and D as parameters,
 * so one table can be expanded for different purposes. A setup class leads to its values, and a
 * value to the transitions that leave or enter it. A second layer repeats this chain for a single
 * production resource, from class override to value overrides to transition overrides, while start
 * values join a resource directly to a value. Keys name members as strings and INVERSE rows name
 * the link leading back, so renaming a link means changing its M row, those strings and the
 * inverse rows together.
 */
#pragma once
// Tables of setup classes, values, transitions, their overrides and start values
// (row kinds: qsTablesRoot.h).

#define QS_DEF_BOSetupClass(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "code") \
  I(Self, primaryPV, 1, EXTENT) \
  I(Self, productionResourceApplyPV, 1, RELEND, BO, By_ID, BOProductionResource) \
  I(Self, setupClassOverridePV, 1, INVERSE, BOSetupClassOverride, primary, setupClassP) \
  I(Self, setupValuePV, 1, INVERSE, BOSetupValue, primary, setupClassP) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, defaultDuration, DefaultDuration, VAL, BODuration, 0) \
  M(Self, maxGradationLevel, MaxGradationLevel, VAL, BOUInt, 8)

// warehouseItemPV runs over the warehouse items' id collection; their setupValuePV over ours.
#define QS_DEF_BOSetupValue(Self, C, I, M, D) \
  C(Self, By_SetupValueID, NOPARENT, "id") \
  C(Self, primary, NOPARENT, "setupClassP", "code") \
  I(Self, setupValueOverridePV, 1, INVERSE, BOSetupValueOverride, primary, setupValueP) \
  I(Self, startValuePV, 1, INVERSE, BOStartValue, primary, setupValueP) \
  I(Self, valueTransitionFromPV, 1, INVERSE, BOValueTransition, primary, setupValueFromP) \
  I(Self, valueTransitionToPV, 1, INVERSE, BOValueTransition, primary, setupValueToP) \
  I(Self, warehouseItemPV, 1, RELEND, BOWarehouseItem, By_WarehouseItemID, None) \
  M(Self, code, Code, VAL, BOCode, 74) \
  M(Self, defaultDurationFrom, DefaultDurationFrom, VAL, BODuration, 0) \
  M(Self, defaultDurationTo, DefaultDurationTo, VAL, BODuration, 0) \
  M(Self, gradationLevel, GradationLevel, VAL, BOUlong, 0) \
  M(Self, setupClassP, SetupClassP, LINK, BOSetupClass, 90)

// The key is an ordered pair: A to B and B to A are two transitions, each with its own duration.
// Both indexes of a setup value run over this one collection; valueTransitionFromPV fixes the
// first key, valueTransitionToPV the second.
#define QS_DEF_BOValueTransition(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "setupValueFromP", "setupValueToP") \
  M(Self, duration, Duration, VAL, BODuration, 0) \
  M(Self, setupValueFromP, SetupValueFromP, LINK, BOSetupValue, 90) \
  M(Self, setupValueToP, SetupValueToP, LINK, BOSetupValue, 90)

// Joins one setup class with one production resource and carries that resource's own default
// duration. There is no extent row; the class finds its overrides through setupClassOverridePV,
// and the value overrides hang below through setupValueOverridePV.
#define QS_DEF_BOSetupClassOverride(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "setupClassP", "productionResourceP") \
  I(Self, setupValueOverridePV, 1, INVERSE, BOSetupValueOverride, primary, setupClassOverrideP) \
  M(Self, defaultDuration, DefaultDuration, VAL, BODuration, 0) \
  M(Self, productionResourceP, ProductionResourceP, LINK, BOProductionResource, 90) \
  M(Self, setupClassP, SetupClassP, LINK, BOSetupClass, 90)

// Keyed by class override and then value, so one setup value can have different durations on
// different resources. Transitions below link two value overrides, not two setup values: A to B on
// one resource is found through that resource's overrides of A and B.
#define QS_DEF_BOSetupValueOverride(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "setupClassOverrideP", "setupValueP") \
  I(Self, valueTransitionOverrideFromPV, 1, INVERSE, BOValueTransitionOverride, primary, setupValueOverrideFromP) \
  I(Self, valueTransitionOverrideToPV, 1, INVERSE, BOValueTransitionOverride, primary, setupValueOverrideToP) \
  M(Self, defaultDurationFrom, DefaultDurationFrom, VAL, BODuration, 0) \
  M(Self, defaultDurationTo, DefaultDurationTo, VAL, BODuration, 0) \
  M(Self, setupClassOverrideP, SetupClassOverrideP, LINK, BOSetupClassOverride, 90) \
  M(Self, setupValueP, SetupValueP, LINK, BOSetupValue, 90)

// The "to" link is the first key here, unlike the transitions of the setup values.
#define QS_DEF_BOValueTransitionOverride(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "setupValueOverrideToP", "setupValueOverrideFromP") \
  M(Self, duration, Duration, VAL, BODuration, 0) \
  M(Self, setupValueOverrideFromP, SetupValueOverrideFromP, LINK, BOSetupValueOverride, 90) \
  M(Self, setupValueOverrideToP, SetupValueOverrideToP, LINK, BOSetupValueOverride, 90)

// The unit count is part of the key: one resource may start several unit counts in one value.
#define QS_DEF_BOStartValue(Self, C, I, M, D) \
  C(Self, primary, NOPARENT, "productionResourceP", "setupValueP", "numberUnits") \
  M(Self, numberUnits, NumberUnits, VAL, BOUInt, 66) \
  M(Self, productionResourceP, ProductionResourceP, LINK, BOProductionResource, 90) \
  M(Self, setupValueP, SetupValueP, LINK, BOSetupValue, 90)
