#pragma once
// Tables of the classes of this area (row kinds: qsTablesRoot.h). Their members, collections and
// indexes are declared with the area's own work; until then each class has its catalogue row only.

#define QS_DEF_BORecommendation(X, C, I, M, D)
#define QS_DEF_BOBaseSONewRcm(X, C, I, M, D)
#define QS_DEF_BOSkipDemandRcm(X, C, I, M, D)
#define QS_DEF_BOSkipSupplyRcm(X, C, I, M, D)
#define QS_DEF_BOSOChangeRcm(X, C, I, M, D)
#define QS_DEF_BOUseTargetInventoryRcm(X, C, I, M, D)
#define QS_DEF_BOCancelRcm(X, C, I, M, D)
#define QS_DEF_BODateChangeRcm(X, C, I, M, D)
#define QS_DEF_BOQuantityChangeRcm(X, C, I, M, D)
#define QS_DEF_BOSONewRcm(X, C, I, M, D)
#define QS_DEF_BOSubstitutionSupplyRcm(X, C, I, M, D)
#define QS_DEF_BODecreaseRcm(X, C, I, M, D)
#define QS_DEF_BOExpediteRcm(X, C, I, M, D)
#define QS_DEF_BOIncreaseRcm(X, C, I, M, D)
#define QS_DEF_BOPostponeRcm(X, C, I, M, D)
