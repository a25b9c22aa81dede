#pragma once
// Recommendations. Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesRcm.h"

QS_PLAIN_CLASS(BORecommendation, BO)
QS_PLAIN_CLASS(BOBaseSONewRcm, BORecommendation)
QS_PLAIN_CLASS(BOSkipDemandRcm, BORecommendation)
QS_PLAIN_CLASS(BOSkipSupplyRcm, BORecommendation)
QS_PLAIN_CLASS(BOSOChangeRcm, BORecommendation)
QS_PLAIN_CLASS(BOUseTargetInventoryRcm, BORecommendation)
QS_PLAIN_CLASS(BOCancelRcm, BOSOChangeRcm)
QS_PLAIN_CLASS(BODateChangeRcm, BOSOChangeRcm)
QS_PLAIN_CLASS(BOQuantityChangeRcm, BOSOChangeRcm)
QS_PLAIN_CLASS(BOSONewRcm, BOBaseSONewRcm)
QS_PLAIN_CLASS(BOSubstitutionSupplyRcm, BOBaseSONewRcm)
QS_PLAIN_CLASS(BODecreaseRcm, BOQuantityChangeRcm)
QS_PLAIN_CLASS(BOExpediteRcm, BODateChangeRcm)
QS_PLAIN_CLASS(BOIncreaseRcm, BOQuantityChangeRcm)
QS_PLAIN_CLASS(BOPostponeRcm, BODateChangeRcm)
