#pragma once
// Tables of the classes of this area (row kinds: qsTablesRoot.h). Their members, collections and
// indexes are declared with the area's own work; until then each class has its catalogue row only.

#define QS_DEF_BOCapacityUsed(Self, C, I, M, D)
#define QS_DEF_BOOrder(Self, C, I, M, D)
#define QS_DEF_BOPlanningConstraint(Self, C, I, M, D)
#define QS_DEF_BOResourceAssignment(Self, C, I, M, D)
#define QS_DEF_BOSOStep(Self, C, I, M, D)
#define QS_DEF_BOBOMStep(Self, C, I, M, D)
#define QS_DEF_BOIntShippingStep(Self, C, I, M, D)
#define QS_DEF_BOReceivingStep(Self, C, I, M, D)
#define QS_DEF_BOSupplyOrder(Self, C, I, M, D)
#define QS_DEF_BOOperationStep(Self, C, I, M, D)
#define QS_DEF_BOPlannedSupplyOrder(Self, C, I, M, D)
#define QS_DEF_BOWarehouseSupplyOrder(Self, C, I, M, D)
#define QS_DEF_BODistributionOrder(Self, C, I, M, D)
#define QS_DEF_BOManufacturingOrder(Self, C, I, M, D)
#define QS_DEF_BOPurchaseOrder(Self, C, I, M, D)
#define QS_DEF_BOSubstitutionOrder(Self, C, I, M, D)
