#pragma once
// Tables of the classes of this area (row kinds: qsTablesRoot.h). Their members, collections and
// indexes are declared with the area's own work; until then each class has its catalogue row only.

#define QS_DEF_BOBOMItem(Self, C, I, M, D)
#define QS_DEF_BOOperation(Self, C, I, M, D)
#define QS_DEF_BOPotentialResource(Self, C, I, M, D)
#define QS_DEF_BOProcessStep(Self, C, I, M, D)
#define QS_DEF_BOSourcingProcess(Self, C, I, M, D)
#define QS_DEF_BOSourcingProfile(Self, C, I, M, D)
#define QS_DEF_BODistributionProcess(Self, C, I, M, D)
#define QS_DEF_BOManufacturingProcess(Self, C, I, M, D)
#define QS_DEF_BOPurchasingProcess(Self, C, I, M, D)
#define QS_DEF_BOSpecializedBOMItem(Self, C, I, M, D)
#define QS_DEF_BOSpecializedOperation(Self, C, I, M, D)
#define QS_DEF_BOStandardBOMItem(Self, C, I, M, D)
#define QS_DEF_BOStandardOperation(Self, C, I, M, D)
