/*
 * Expands macro lists of name and value pairs into int-based enumerations. A list does nothing
 * alone: it applies whatever macro it is given as V to each of its pairs, and QS_ENUMERATOR near
 * the end turns those pairs into C++ enumerators. QS_ENUMERATIONS repeats the highest value of
 * each list by hand, so a value added at the end of a list needs the matching bound raised too.
 * The enumerations are unscoped, so all their enumerators share one namespace and must stay
 * distinct across lists, even where lists share a prefix such as CT_, PT_ or ST_. A few constants
 * are written directly into an enumeration and so never reach code that walks the lists.
 */
#pragma once
// The schema's enumerations: their value names are both the names registered on the enumeration
// domain types and the integer constants the module's code uses. Each list below is the one source
// of a C++ enumeration and of the names registered for it (see qsEnumerations.cpp).

// Value lists, V(name, value), in ascending order of value.
#define QS_VALUES_BOAllocationOrigin(V) \
  V(AO_User, 1) \
  V(AO_MRP_DRP, 2) \
  V(AO_ATP, 3) \
  V(AO_CTP, 4) \
  V(AO_Planning, 5) \
  V(AO_DOA, 6) \
  V(AO_Phantom, 7) \
  V(AO_None, 8) \
  V(AO_ForecastConsumption, 9)

// The spelling of an entry is registered text as well as a C++ identifier, so renaming one changes
// what a lookup by value returns, not just the source.
#define QS_VALUES_BOBOMQuantityQualifier(V) \
  V(BQQ_SO, 1) \
  V(BQQ_SOStep, 2)

#define QS_VALUES_BOProcessStepType(V) \
  V(PST_Production, 1) \
  V(PST_Shipment, 2) \
  V(PST_Reception, 3) \
  V(PST_Transportation, 4)

// Numbered differently from BOAllocType, because RAT_None takes 1. RAT_Temporary is 2 while
// AT_Temporary is 1, so a cast between the two would turn a temporary allocation into AT_Firm.
// Convert by name.
#define QS_VALUES_BORcmAllocType(V) \
  V(RAT_None, 1) \
  V(RAT_Temporary, 2) \
  V(RAT_Firm, 3)

// Direction can't be worked out from the number. From 9 to 14 the odd values increase and the even
// ones decrease, but earlier values break the pattern: TT_ToReceiveDO is 4 and TT_ToShipCO is 5.
// Test for the individual values.
#define QS_VALUES_BOTransactionType(V) \
  V(TT_ToProduce, 1) \
  V(TT_ToConsume, 2) \
  V(TT_ToReceivePO, 3) \
  V(TT_ToReceiveDO, 4) \
  V(TT_ToShipCO, 5) \
  V(TT_ToShipDO, 6) \
  V(TT_ToShipForecast, 7) \
  V(TT_OnHandQty, 8) \
  V(TT_ToIncrease, 9) \
  V(TT_ToDecrease, 10) \
  V(TT_ToIncreaseInventoryPlan, 11) \
  V(TT_ToDecreaseInventoryPlan, 12) \
  V(TT_ToIncreaseSubstitution, 13) \
  V(TT_ToDecreaseSubstitution, 14)

#define QS_VALUES_BOOperationDurationQualifier(V) \
  V(ODQ_Rated, 1) \
  V(ODQ_Fix, 2)

// The values follow the order from planned to released, so inserting a status in the middle would
// renumber the later ones. BOOrderStatusMix names combinations of these four statuses but has its
// own numbers.
#define QS_VALUES_BOSOStatus(V) \
  V(SOS_Planned, 1) \
  V(SOS_FirmPlanned, 2) \
  V(SOS_Confirmed, 3) \
  V(SOS_Released, 4)

#define QS_VALUES_BORepetitionType(V) \
  V(RT_Once, 1) \
  V(RT_EverySeconds, 2) \
  V(RT_SelectedWeekDays, 3) \
  V(RT_SelectedMonthDays, 4)

// ES_Waiting is the highest registered status. The enumeration itself goes one further, with
// ES_Locking added where it is declared.
#define QS_VALUES_BOEventStatus(V) \
  V(ES_Done, 1) \
  V(ES_Running, 2) \
  V(ES_Warning, 3) \
  V(ES_Error, 4) \
  V(ES_Waiting, 5)

// The order is no scale: CT_Never sits between the two horizon-bound choices, so a less-than or
// greater-than test on these values means nothing.
#define QS_VALUES_BOConstraintType(V) \
  V(CT_WithinPlanningHorizon, 1) \
  V(CT_Never, 2) \
  V(CT_WithinTimeFence, 3)

// Shares the ST_ prefix and the numbers 1 to 3 with BOSupplierType: ST_Purchasing and ST_ShipFrom
// are both 2. Once either is held as a plain int, the compiler can't tell them apart.
#define QS_VALUES_BOSupplyType(V) \
  V(ST_Manufacturing, 1) \
  V(ST_Purchasing, 2) \
  V(ST_Distribution, 3)

// The type decides how BOParameter reads a value text: PT_BODateTime as a decimal count of
// seconds, PT_BODouble as a finite number, and PT_BODuration, PT_Int and PT_BOSDuration as 32-bit
// whole numbers. PT_BOString accepts any text. A type added here without a row in kParamTypes is
// treated like a string, so its values and limits go unchecked.
#define QS_VALUES_BOParamType(V) \
  V(PT_BODateTime, 1) \
  V(PT_BODouble, 2) \
  V(PT_BODuration, 3) \
  V(PT_BOString, 4) \
  V(PT_Int, 5) \
  V(PT_BOSDuration, 6)

// Not interchangeable with BOGroupMode, although both start with day and week: PT_Monthly is 4
// because PT_BiWeekly takes 3, while GM_Month is 3.
#define QS_VALUES_BOPeriodType(V) \
  V(PT_Daily, 1) \
  V(PT_Weekly, 2) \
  V(PT_BiWeekly, 3) \
  V(PT_Monthly, 4)

#define QS_VALUES_BORecommendationStatus(V) \
  V(RS_New, 1) \
  V(RS_AutomaticallyAccepted, 2) \
  V(RS_Accepted, 3) \
  V(RS_Rejected, 4)

#define QS_VALUES_BOCapacityType(V) \
  V(CT_Infinite, 1) \
  V(CT_Finite, 2)

// The combined role, 3, equals the bitwise OR of 1 and 2, so a customer that is both matches
// neither CT_SellTo nor CT_ShipTo in an equality test. Code asking for one role has to accept
// CT_SellTo_ShipTo as well.
#define QS_VALUES_BOCustomerType(V) \
  V(CT_SellTo, 1) \
  V(CT_ShipTo, 2) \
  V(CT_SellTo_ShipTo, 3)

// CT_None is 4, not 0, so a test for a non-zero value doesn't tell whether anything is consumed.
#define QS_VALUES_BOConsumptionType(V) \
  V(CT_Forecast, 1) \
  V(CT_Channel, 2) \
  V(CT_Forecast_Channel, 3) \
  V(CT_None, 4)

#define QS_VALUES_BOChangeType(V) \
  V(CT_DoNothing, 1) \
  V(CT_RecaculateDate, 2) \
  V(CT_RecaculateQuantity, 3) \
  V(CT_Regenerate, 4)

// Both answers are non-zero, so this can't be used as a boolean: QIM_No also converts to true.
// Compare with QIM_Yes.
#define QS_VALUES_BOQDSIntegrationMethod(V) \
  V(QIM_No, 1) \
  V(QIM_Yes, 2)

#define QS_VALUES_BOSafetyStockUse(V) \
  V(SSU_Ignore, 1) \
  V(SSU_Enforce, 2) \
  V(SSU_AddToInventoryPlan, 3)

#define QS_VALUES_BOSupplierType(V) \
  V(ST_BuyFrom, 1) \
  V(ST_ShipFrom, 2) \
  V(ST_BuyFrom_ShipFrom, 3)

// The numbers jump from 171 to 173, so the list has 182 entries for a range that ends at 183. From
// there on position and value differ: CT_BOCalendarBucketType is the 172nd entry but has the value
// 173. Use the value given with each name, never its position. The number left out is taken by an
// enumerator added in the enumeration itself.
#define QS_VALUES_BOClassType(V) \
  V(CT_BO, 1) \
  V(CT_BOAllocation, 2) \
  V(CT_BOBOMItem, 3) \
  V(CT_BOBusinessPartner, 4) \
  V(CT_BOCalendar, 5) \
  V(CT_BOConstraint, 6) \
  V(CT_BOCustomer, 7) \
  V(CT_BOCustomerOrderLine, 8) \
  V(CT_BODemandOrder, 9) \
  V(CT_BODemandTransaction, 10) \
  V(CT_BODistributionOrder, 11) \
  V(CT_BOForecast, 12) \
  V(CT_BOIntShippingStep, 13) \
  V(CT_BOItem, 14) \
  V(CT_BOItemFamily, 15) \
  V(CT_BOWarehouseItemFamily, 16) \
  V(CT_BOWarehouseItem, 17) \
  V(CT_BOManufacturingOrder, 18) \
  V(CT_BOOperation, 19) \
  V(CT_BOOperationStep, 20) \
  V(CT_BOATP, 21) \
  V(CT_BOOperationCost, 22) \
  V(CT_BOOrder, 23) \
  V(CT_BOParameter, 24) \
  V(CT_BOCapacity, 25) \
  V(CT_BOPeriod, 26) \
  V(CT_BOPlanningConstraint, 27) \
  V(CT_BOPotentialResource, 28) \
  V(CT_BOPurchaseOrder, 29) \
  V(CT_BOReceivingStep, 30) \
  V(CT_BOResource, 31) \
  V(CT_BOResourceGroup, 32) \
  V(CT_BOSourcingProcess, 33) \
  V(CT_BOUnitException, 34) \
  V(CT_BORscExceptionPeriod, 35) \
  V(CT_BOSetupClass, 36) \
  V(CT_BOSetupClassOverride, 37) \
  V(CT_BOSetupValue, 38) \
  V(CT_BOSetupValueOverride, 39) \
  V(CT_BOSite, 40) \
  V(CT_BOSiteGroup, 41) \
  V(CT_BOSKUItem, 42) \
  V(CT_BOWarehouseSKUItem, 43) \
  V(CT_BOSOChangeRcm, 44) \
  V(CT_BOSOStep, 45) \
  V(CT_BOStartValue, 46) \
  V(CT_BOSupplier, 47) \
  V(CT_BOSupplyOrder, 48) \
  V(CT_BOSupplyTransaction, 49) \
  V(CT_BOTransaction, 50) \
  V(CT_BOUDF, 51) \
  V(CT_BOUDFValue, 52) \
  V(CT_BOUser, 53) \
  V(CT_BOValueTransition, 54) \
  V(CT_BOValueTransitionOverride, 55) \
  V(CT_BOCapacityUsed, 56) \
  V(CT_BOAccessRight, 57) \
  V(CT_BOBaseTransaction, 58) \
  V(CT_BOForecastConsumption, 59) \
  V(CT_BOWarehouse, 60) \
  V(CT_BOProcessStep, 61) \
  V(CT_BOBuyerPlanner, 62) \
  V(CT_BOWarehouseDemandOrder, 63) \
  V(CT_BOHistoricalDemandTransaction, 64) \
  V(CT_BOWarehouseSupplyOrder, 65) \
  V(CT_BOCapacityUOMConversion, 66) \
  V(CT_BOEventLastError, 67) \
  V(CT_BOParameterValueOverride, 68) \
  V(CT_BOWarehouseItemSetupValue, 69) \
  V(CT_BOResourceSetupClassApply, 70) \
  V(CT_BOSourceStepPredSucc, 71) \
  V(CT_BOSOStepPredSucc, 72) \
  V(CT_BOCoordinateSet, 73) \
  V(CT_BOGeoLocation, 74) \
  V(CT_BOMapBackground, 75) \
  V(CT_BOStorageResource, 76) \
  V(CT_BOManufacturingProcess, 77) \
  V(CT_BOPurchasingProcess, 78) \
  V(CT_BOSpecializedOperation, 79) \
  V(CT_BOStandardOperation, 80) \
  V(CT_BODistributionProcess, 81) \
  V(CT_BOPlannedSupplyOrder, 82) \
  V(CT_BOSubstitutionOrder, 83) \
  V(CT_BODemandOrderTransaction, 84) \
  V(CT_BOSOStepDemandTransaction, 85) \
  V(CT_BOSupplyOrderTransaction, 86) \
  V(CT_BOSOStepSupplyTransaction, 87) \
  V(CT_BOEvent, 88) \
  V(CT_BOEventLink, 89) \
  V(CT_BOEventParameter, 90) \
  V(CT_BOEventStep, 91) \
  V(CT_BOEventTrigger, 92) \
  V(CT_BOSelectedDay, 93) \
  V(CT_BOServiceEvent, 94) \
  V(CT_BOEventGroup, 95) \
  V(CT_BOBOMStep, 96) \
  V(CT_BOShellEvent, 97) \
  V(CT_BOCapacityCategory, 98) \
  V(CT_BOEventTriggerEvent, 99) \
  V(CT_BOAlternativeWarehouseItem, 100) \
  V(CT_BOChannelWarehouseItemGroup, 101) \
  V(CT_BOSubstitutionSupplyRcm, 102) \
  V(CT_BOCancelRcm, 103) \
  V(CT_BOChannel, 104) \
  V(CT_BOChannelConstraint, 105) \
  V(CT_BOCoProduct, 106) \
  V(CT_BOCustomerOrder, 107) \
  V(CT_BOCapacityProfile, 108) \
  V(CT_BODeltaEvent, 109) \
  V(CT_BOPlanningWarehouseItemGroup, 110) \
  V(CT_BOWarehouseItemGroup, 111) \
  V(CT_BOParameterValueOverrideInt, 112) \
  V(CT_BOParameterValueOverrideLong, 113) \
  V(CT_BOStandardBOMItem, 114) \
  V(CT_BOProject, 115) \
  V(CT_BOProductionResource, 116) \
  V(CT_BORecommendation, 117) \
  V(CT_BOResourceAssignment, 118) \
  V(CT_BOSONewRcm, 119) \
  V(CT_BOInventoryPlanPolicy, 120) \
  V(CT_BOInventoryPlanPolicyParameter, 121) \
  V(CT_BOSourcingProfile, 122) \
  V(CT_BOChannelConstraintConsumption, 123) \
  V(CT_BOUseTargetInventoryRcm, 124) \
  V(CT_BOSourcingProcessWarehouseItemGroup, 125) \
  V(CT_BOSkipDemandRcm, 126) \
  V(CT_BODateChangeRcm, 127) \
  V(CT_BOQuantityChangeRcm, 128) \
  V(CT_BOCapacityUOM, 129) \
  V(CT_BOCustomerCustomerOrderSellTo, 130) \
  V(CT_BOSourcingProcessWarehouseItem, 131) \
  V(CT_BOCustomerAlternativeWarehouseItem, 132) \
  V(CT_BOExpediteRcm, 133) \
  V(CT_BODecreaseRcm, 134) \
  V(CT_BOIncreaseRcm, 135) \
  V(CT_BOPostponeRcm, 136) \
  V(CT_BOProjectWarehouseSKUItem, 137) \
  V(CT_BORemaiderChannel, 138) \
  V(CT_BOCustomerChannel, 139) \
  V(CT_BOBaseCustomerOrderLine, 140) \
  V(CT_BONonRootChannel, 141) \
  V(CT_BORootChannel, 142) \
  V(CT_BOReservation, 143) \
  V(CT_BOCapacityResource, 144) \
  V(CT_BOTransportResource, 145) \
  V(CT_BOActionParameterDefinition, 146) \
  V(CT_BORule, 147) \
  V(CT_BORuleAction, 148) \
  V(CT_BORuleActionDefinition, 149) \
  V(CT_BORuleActionParameterValue, 150) \
  V(CT_BORuleFilter, 151) \
  V(CT_BOActionParameterDefinitionDouble, 152) \
  V(CT_BOActionParameterDefinitionDuration, 153) \
  V(CT_BOOrderLineCustomerFilter, 154) \
  V(CT_BOOrderLineItemFilter, 155) \
  V(CT_BOOrderLinePriorityFilter, 156) \
  V(CT_BOOrderLineSizeFilter, 157) \
  V(CT_BORuleActionParameterValueDouble, 158) \
  V(CT_BORuleActionParameterValueDuration, 159) \
  V(CT_BOChannelFilter, 160) \
  V(CT_BOChannelWarehouseItemGroupFilter, 161) \
  V(CT_BOItemFilter, 162) \
  V(CT_BOQuantityFilter, 163) \
  V(CT_BOSellToFilter, 164) \
  V(CT_BOShipToFilter, 165) \
  V(CT_BOSiteFilter, 166) \
  V(CT_BOValueFilter, 167) \
  V(CT_BOWarehouseFilter, 168) \
  V(CT_BOWarehouseItemFilter, 169) \
  V(CT_BOBucketPeriod, 170) \
  V(CT_BOBucketType, 171) \
  V(CT_BOCalendarBucketType, 173) \
  V(CT_BODemandCoverageInventoryPlan, 174) \
  V(CT_BOFixedDurationBucketType, 175) \
  V(CT_BOMinQuantityInventoryPlan, 176) \
  V(CT_BOSafetyStockInventoryPlan, 177) \
  V(CT_BOTransportMode, 178) \
  V(CT_BOBaseSONewRcm, 179) \
  V(CT_BOSkipSupplyRcm, 180) \
  V(CT_SIGInstance, 181) \
  V(CT_SIGInstanceParam, 182) \
  V(CT_SIGResult, 183)

// BOParameter::RemoveObsolete works on one of these groups at a time and deletes its parameters
// that were not declared in the same transaction. Outside a declaration, a new parameter is
// refused in the groups listed in BOParameter::CleanedGroups. Moving a parameter to another group
// can therefore change whether it survives.
#define QS_VALUES_BOParamGroup(V) \
  V(PG_DynamicPlanning, 1) \
  V(PG_PlanningEngine, 2) \
  V(PG_REQEngine, 3) \
  V(PG_System, 4) \
  V(PG_PlanAssessment, 5) \
  V(PG_NetChange, 6) \
  V(PG_Integration, 7) \
  V(PG_ForecastConsumption, 8)

#define QS_VALUES_BOAllocType(V) \
  V(AT_Temporary, 1) \
  V(AT_Firm, 2)

#define QS_VALUES_BOPropagationType(V) \
  V(PT_NoPropagation, 1) \
  V(PT_PropagateAddAndChanges, 2) \
  V(PT_PropagateChanges, 3)

// The numbers are identifiers, not offsets from UTC: TZ_Gmt is 22, not 0. Similar names are
// separate zones with separate numbers, such as TZ_CentralEurope at 23 and TZ_CentralEuropean at
// 24.
#define QS_VALUES_BOTimeZone(V) \
  V(TZ_DateLine, 1) \
  V(TZ_Samoa, 2) \
  V(TZ_Hawaiian, 3) \
  V(TZ_Alaskan, 4) \
  V(TZ_Pacific, 5) \
  V(TZ_Mountain, 6) \
  V(TZ_UnitedStatesMountain, 7) \
  V(TZ_CanadaCentral, 8) \
  V(TZ_Central, 9) \
  V(TZ_Mexico, 10) \
  V(TZ_Eastern, 11) \
  V(TZ_SouthAmericaPacific, 12) \
  V(TZ_UnitedStatesEastern, 13) \
  V(TZ_Atlantic, 14) \
  V(TZ_SouthAmericaWestern, 15) \
  V(TZ_Newfoundland, 16) \
  V(TZ_Brasilia, 17) \
  V(TZ_SouthAmericaEastern, 18) \
  V(TZ_MidAtlantic, 19) \
  V(TZ_Azores, 20) \
  V(TZ_British, 21) \
  V(TZ_Gmt, 22) \
  V(TZ_CentralEurope, 23) \
  V(TZ_CentralEuropean, 24) \
  V(TZ_Romance, 25) \
  V(TZ_WesternEurope, 26) \
  V(TZ_EasternEurope, 27) \
  V(TZ_Egypt, 28) \
  V(TZ_Fle, 29) \
  V(TZ_Gtb, 30) \
  V(TZ_Israel, 31) \
  V(TZ_SouthAfrica, 32) \
  V(TZ_Arab, 33) \
  V(TZ_EasternAfrica, 34) \
  V(TZ_Russian, 35) \
  V(TZ_Iran, 36) \
  V(TZ_Arabian, 37) \
  V(TZ_Caucasus, 38) \
  V(TZ_Afghanistan, 39) \
  V(TZ_Ekaterinburg, 40) \
  V(TZ_WestAsia, 41) \
  V(TZ_India, 42) \
  V(TZ_CentralAsia, 43) \
  V(TZ_SriLanka, 44) \
  V(TZ_SouthEasternAsia, 45) \
  V(TZ_China, 46) \
  V(TZ_Singapore, 47) \
  V(TZ_Taipei, 48) \
  V(TZ_WesternAustralia, 49) \
  V(TZ_Korea, 50) \
  V(TZ_Tokyo, 51) \
  V(TZ_Yakutsk, 52) \
  V(TZ_Adelaide, 53) \
  V(TZ_CentralAustralia, 54) \
  V(TZ_EasternAUS, 55) \
  V(TZ_EasternAustralia, 56) \
  V(TZ_Tasmania, 57) \
  V(TZ_Vladivostok, 58) \
  V(TZ_WestPacific, 59) \
  V(TZ_CentralPacific, 60) \
  V(TZ_Fiji, 61) \
  V(TZ_NewZealand, 62)

// These are action numbers, unrelated to the class numbers of similarly named recommendations:
// CRA_Cancel is 4, while CT_BOCancelRcm is 103.
#define QS_VALUES_BOChangeRcmAction(V) \
  V(CRA_Postpone, 1) \
  V(CRA_Expedite, 2) \
  V(CRA_Decrease, 3) \
  V(CRA_Cancel, 4) \
  V(CRA_Increase, 5) \
  V(CRA_SONew, 6) \
  V(CRA_SubstitutionSupply, 7) \
  V(CRA_SkipDemand, 8) \
  V(CRA_UseTargetInventoryRcm, 9) \
  V(CRA_SkipSupply, 10)

// Consumption comes first here, the reverse of BOTransactionType, where TT_ToProduce is 1 and
// TT_ToConsume is 2. A cast between them would swap the two.
#define QS_VALUES_BOQualifierType(V) \
  V(QT_Consumption, 1) \
  V(QT_Production, 2) \
  V(QT_Phantom, 3)

// Counts from Sunday as 1. The C library's tm_wday counts from Sunday as 0, so converting from it
// adds one: Wednesday is 3 there and 4 here.
#define QS_VALUES_BOWeekDay(V) \
  V(WD_Sunday, 1) \
  V(WD_Monday, 2) \
  V(WD_Tuesday, 3) \
  V(WD_Wednesday, 4) \
  V(WD_Thursday, 5) \
  V(WD_Friday, 6) \
  V(WD_Saturday, 7)

#define QS_VALUES_BOCOLineDueDateSelection(V) \
  V(CDDS_CommittedDate, 1) \
  V(CDDS_RequestedDate, 2)

#define QS_VALUES_BOMOStepStatus(V) \
  V(MSS_ToProduce, 1) \
  V(MSS_InProcess, 2)

// PCT_Both is 3 and has to be accepted wherever material or capacity alone is tested. PCT_None is
// 4, so zero doesn't stand for "no constraint".
#define QS_VALUES_BOPlanConstraintType(V) \
  V(PCT_Material, 1) \
  V(PCT_Capacity, 2) \
  V(PCT_Both, 3) \
  V(PCT_None, 4)

// The widest access has the lowest number and AC_Denied the highest, so a "greater or equal" test
// would grant in the wrong direction.
#define QS_VALUES_BOAccessType(V) \
  V(AC_Write, 1) \
  V(AC_Read, 2) \
  V(AC_Denied, 3)

#define QS_VALUES_BOSourcingSelectionMethod(V) \
  V(SSM_Default, 1) \
  V(SSM_MaxWeight, 2) \
  V(SSM_BalanceLoad, 3) \
  V(SSM_MaxATP, 4) \
  V(SSM_MinCost, 5) \
  V(SSM_MinSupplyTime, 6)

// Not aligned with BOEventStatus: ELT_RunOnWarning is 2 while ES_Warning is 3, so a link type and
// a status can't be compared as numbers.
#define QS_VALUES_BOEventLinkType(V) \
  V(ELT_StopOnAnyError, 1) \
  V(ELT_RunOnWarning, 2) \
  V(ELT_RunOnError, 3)

#define QS_VALUES_BOOrderQuantityMethod(V) \
  V(OQM_BasedOnMaxLevel, 1) \
  V(OQM_BasedOnBucketType, 2) \
  V(OQM_BasedOnDemand, 3)

// The values are plain numbers, not a bit set of statuses: OSM_PlannedFirmPlannedConfirmed is 3,
// which is not the union of values 1 and 2. Values 1 to 3 widen from the planned end and 5 to 7
// from the released end, with OSM_All between them.
#define QS_VALUES_BOOrderStatusMix(V) \
  V(OSM_Planned, 1) \
  V(OSM_PlannedFirmPlanned, 2) \
  V(OSM_PlannedFirmPlannedConfirmed, 3) \
  V(OSM_All, 4) \
  V(OSM_Released, 5) \
  V(OSM_ReleasedConfirmed, 6) \
  V(OSM_ReleasedConfirmedFirmPlanned, 7)

#define QS_VALUES_BODateType(V) \
  V(DT_DueDate, 1) \
  V(DT_PlannedDate, 2)

#define QS_VALUES_BOGroupMode(V) \
  V(GM_Day, 1) \
  V(GM_Week, 2) \
  V(GM_Month, 3) \
  V(GM_Year, 4)

// The enumerations whose ranges are registered, X(domain type, highest value), in the order of
// registration (the class numbers come after BOSupplierType: the object-class member is typed
// just before them). Every range starts at 1.
#define QS_ENUMERATIONS(X) \
  X(BOAllocationOrigin, 9) \
  X(BOBOMQuantityQualifier, 2) \
  X(BOProcessStepType, 4) \
  X(BORcmAllocType, 3) \
  X(BOTransactionType, 14) \
  X(BOOperationDurationQualifier, 2) \
  X(BOSOStatus, 4) \
  X(BORepetitionType, 4) \
  X(BOEventStatus, 5) \
  X(BOConstraintType, 3) \
  X(BOSupplyType, 3) \
  X(BOParamType, 6) \
  X(BOPeriodType, 4) \
  X(BORecommendationStatus, 4) \
  X(BOCapacityType, 2) \
  X(BOCustomerType, 3) \
  X(BOConsumptionType, 4) \
  X(BOChangeType, 4) \
  X(BOQDSIntegrationMethod, 2) \
  X(BOSafetyStockUse, 3) \
  X(BOSupplierType, 3) \
  X(BOClassType, 183) \
  X(BOParamGroup, 8) \
  X(BOAllocType, 2) \
  X(BOPropagationType, 3) \
  X(BOTimeZone, 62) \
  X(BOChangeRcmAction, 10) \
  X(BOQualifierType, 3) \
  X(BOWeekDay, 7) \
  X(BOCOLineDueDateSelection, 2) \
  X(BOMOStepStatus, 2) \
  X(BOPlanConstraintType, 4) \
  X(BOAccessType, 3) \
  X(BOSourcingSelectionMethod, 6) \
  X(BOEventLinkType, 3) \
  X(BOOrderQuantityMethod, 3) \
  X(BOOrderStatusMix, 7) \
  X(BODateType, 2) \
  X(BOGroupMode, 4)

// Turns V(SOS_Planned, 1) into "SOS_Planned = 1,". The comma after the last entry is legal in an
// enumeration, and it lets extra enumerators follow a list directly.
#define QS_ENUMERATOR(name, value) name = value,

// The fixed underlying type makes every int a valid value of the enumeration, including 0, which
// none of the lists names. A switch over a stored value therefore needs to cope with numbers that
// have no enumerator.
enum BOAllocationOrigin : int { QS_VALUES_BOAllocationOrigin(QS_ENUMERATOR) };
enum BOBOMQuantityQualifier : int { QS_VALUES_BOBOMQuantityQualifier(QS_ENUMERATOR) };
enum BOProcessStepType : int { QS_VALUES_BOProcessStepType(QS_ENUMERATOR) };
enum BORcmAllocType : int { QS_VALUES_BORcmAllocType(QS_ENUMERATOR) };
enum BOTransactionType : int { QS_VALUES_BOTransactionType(QS_ENUMERATOR) };
enum BOOperationDurationQualifier : int { QS_VALUES_BOOperationDurationQualifier(QS_ENUMERATOR) };
enum BOSOStatus : int { QS_VALUES_BOSOStatus(QS_ENUMERATOR) };
enum BORepetitionType : int { QS_VALUES_BORepetitionType(QS_ENUMERATOR) };
// ES_Locking continues after ES_Waiting at 5. A sixth value added to the list would also be 6. C++
// accepts such duplicates silently, and the two states would then compare equal.
enum BOEventStatus : int { QS_VALUES_BOEventStatus(QS_ENUMERATOR)
  ES_Locking = 6,  // outside the registered range
};
enum BOConstraintType : int { QS_VALUES_BOConstraintType(QS_ENUMERATOR) };
enum BOSupplyType : int { QS_VALUES_BOSupplyType(QS_ENUMERATOR) };
enum BOParamType : int { QS_VALUES_BOParamType(QS_ENUMERATOR) };
enum BOPeriodType : int { QS_VALUES_BOPeriodType(QS_ENUMERATOR) };
enum BORecommendationStatus : int { QS_VALUES_BORecommendationStatus(QS_ENUMERATOR) };
enum BOCapacityType : int { QS_VALUES_BOCapacityType(QS_ENUMERATOR) };
enum BOCustomerType : int { QS_VALUES_BOCustomerType(QS_ENUMERATOR) };
enum BOConsumptionType : int { QS_VALUES_BOConsumptionType(QS_ENUMERATOR) };
enum BOChangeType : int { QS_VALUES_BOChangeType(QS_ENUMERATOR) };
enum BOQDSIntegrationMethod : int { QS_VALUES_BOQDSIntegrationMethod(QS_ENUMERATOR) };
enum BOSafetyStockUse : int { QS_VALUES_BOSafetyStockUse(QS_ENUMERATOR) };
enum BOSupplierType : int { QS_VALUES_BOSupplierType(QS_ENUMERATOR) };
// The matching type class derives from MTType_dbClsType, where the other registered enumerations
// use MTType_int.
enum BOClassType : int { QS_VALUES_BOClassType(QS_ENUMERATOR)
  // Class numbers without a registered name: 172 lies inside the range, the others outside it.
  CT_BOSpecializedBOMItem = 172,
  // One past the registered maximum of 183. Extending the list to 184 would clash with this value.
  CT_BOCluster = 184,
  // The numbers from 185 to 499 are unused here, so the highest enumerator says nothing about how
  // many classes exist.
  CT_BOVXCTP = 500,
  CT_BOVXCTPSelected = 501,
  CT_BOREQSelectionService = 550,
  CT_BOREQSelectionWarehouseItem = 551,
};
enum BOParamGroup : int { QS_VALUES_BOParamGroup(QS_ENUMERATOR) };
enum BOAllocType : int { QS_VALUES_BOAllocType(QS_ENUMERATOR) };
enum BOPropagationType : int { QS_VALUES_BOPropagationType(QS_ENUMERATOR) };
// The only enumeration here whose name differs from that of its list, so code that derives the C++
// type from the list name has to treat it separately.
enum BOTimeZoneType : int { QS_VALUES_BOTimeZone(QS_ENUMERATOR) };
enum BOChangeRcmAction : int { QS_VALUES_BOChangeRcmAction(QS_ENUMERATOR) };
enum BOQualifierType : int { QS_VALUES_BOQualifierType(QS_ENUMERATOR) };
enum BOWeekDay : int { QS_VALUES_BOWeekDay(QS_ENUMERATOR) };
enum BOCOLineDueDateSelection : int { QS_VALUES_BOCOLineDueDateSelection(QS_ENUMERATOR) };
enum BOMOStepStatus : int { QS_VALUES_BOMOStepStatus(QS_ENUMERATOR) };
enum BOPlanConstraintType : int { QS_VALUES_BOPlanConstraintType(QS_ENUMERATOR) };
enum BOAccessType : int { QS_VALUES_BOAccessType(QS_ENUMERATOR) };
enum BOSourcingSelectionMethod : int { QS_VALUES_BOSourcingSelectionMethod(QS_ENUMERATOR) };
enum BOEventLinkType : int { QS_VALUES_BOEventLinkType(QS_ENUMERATOR) };
enum BOOrderQuantityMethod : int { QS_VALUES_BOOrderQuantityMethod(QS_ENUMERATOR) };
enum BOOrderStatusMix : int { QS_VALUES_BOOrderStatusMix(QS_ENUMERATOR) };
// DT_All can be used in code, but anything that walks the list sees only DT_DueDate and
// DT_PlannedDate. A third listed value would collide with it at 3.
enum BODateType : int { QS_VALUES_BODateType(QS_ENUMERATOR)
  DT_All = 3,  // outside the registered range
};
enum BOGroupMode : int { QS_VALUES_BOGroupMode(QS_ENUMERATOR) };

// The time zones are registered on the domain type BOTimeZone; their constants form BOTimeZoneType
// (declared above from the same list).

// Mode of the parameter-override lookups (no domain type, nothing registered).
enum BOGetParameterValueType : int { GPVT_Default = 1, GPVT_NoDefault = 2 };
