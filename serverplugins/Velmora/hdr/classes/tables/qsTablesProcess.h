#pragma once
// Tables of the classes of this area (row kinds: qsTablesRoot.h). Their members, collections and
// indexes are declared with the area's own work; until then each class has its catalogue row only.

#define QS_DEF_BOBOMItem(X, C, I, M, D)
#define QS_DEF_BOOperation(X, C, I, M, D)
#define QS_DEF_BOPotentialResource(X, C, I, M, D)
#define QS_DEF_BOProcessStep(X, C, I, M, D)
#define QS_DEF_BOSourcingProcess(X, C, I, M, D)
#define QS_DEF_BOSourcingProfile(X, C, I, M, D)
#define QS_DEF_BODistributionProcess(X, C, I, M, D)
#define QS_DEF_BOManufacturingProcess(X, C, I, M, D)
#define QS_DEF_BOPurchasingProcess(X, C, I, M, D)
#define QS_DEF_BOSpecializedBOMItem(X, C, I, M, D)
#define QS_DEF_BOSpecializedOperation(X, C, I, M, D)
#define QS_DEF_BOStandardBOMItem(X, C, I, M, D)
#define QS_DEF_BOStandardOperation(X, C, I, M, D)
