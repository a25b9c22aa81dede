#pragma once
// Tables of the classes of this area (row kinds: qsTablesRoot.h). Their members, collections and
// indexes are declared with the area's own work; until then each class has its catalogue row only.

#define QS_DEF_BORecommendation(Self, C, I, M, D)
#define QS_DEF_BOBaseSONewRcm(Self, C, I, M, D)
#define QS_DEF_BOSkipDemandRcm(Self, C, I, M, D)
#define QS_DEF_BOSkipSupplyRcm(Self, C, I, M, D)
#define QS_DEF_BOSOChangeRcm(Self, C, I, M, D)
#define QS_DEF_BOUseTargetInventoryRcm(Self, C, I, M, D)
#define QS_DEF_BOCancelRcm(Self, C, I, M, D)
#define QS_DEF_BODateChangeRcm(Self, C, I, M, D)
#define QS_DEF_BOQuantityChangeRcm(Self, C, I, M, D)
#define QS_DEF_BOSONewRcm(Self, C, I, M, D)
#define QS_DEF_BOSubstitutionSupplyRcm(Self, C, I, M, D)
#define QS_DEF_BODecreaseRcm(Self, C, I, M, D)
#define QS_DEF_BOExpediteRcm(Self, C, I, M, D)
#define QS_DEF_BOIncreaseRcm(Self, C, I, M, D)
#define QS_DEF_BOPostponeRcm(Self, C, I, M, D)
