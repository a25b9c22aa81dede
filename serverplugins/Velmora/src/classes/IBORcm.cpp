// Definitions of the classes declared in IBORcm.h, expanded from their tables.
#include "classes/IBORcm.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BORecommendation, BO)
QS_DEFINE_CLASS(BOBaseSONewRcm, BORecommendation)
QS_DEFINE_CLASS(BOSkipDemandRcm, BORecommendation)
QS_DEFINE_CLASS(BOSkipSupplyRcm, BORecommendation)
QS_DEFINE_CLASS(BOSOChangeRcm, BORecommendation)
QS_DEFINE_CLASS(BOUseTargetInventoryRcm, BORecommendation)
QS_DEFINE_CLASS(BOCancelRcm, BOSOChangeRcm)
QS_DEFINE_CLASS(BODateChangeRcm, BOSOChangeRcm)
QS_DEFINE_CLASS(BOQuantityChangeRcm, BOSOChangeRcm)
QS_DEFINE_CLASS(BOSONewRcm, BOBaseSONewRcm)
QS_DEFINE_CLASS(BOSubstitutionSupplyRcm, BOBaseSONewRcm)
QS_DEFINE_CLASS(BODecreaseRcm, BOQuantityChangeRcm)
QS_DEFINE_CLASS(BOExpediteRcm, BODateChangeRcm)
QS_DEFINE_CLASS(BOIncreaseRcm, BOQuantityChangeRcm)
QS_DEFINE_CLASS(BOPostponeRcm, BODateChangeRcm)
