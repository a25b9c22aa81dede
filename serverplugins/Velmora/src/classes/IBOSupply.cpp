// Definitions of the classes declared in IBOSupply.h, expanded from their tables.
#include "classes/IBOSupply.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOCapacityUsed, BO)
QS_DEFINE_CLASS(BOOrder, BO)
QS_DEFINE_CLASS(BOPlanningConstraint, BO)
QS_DEFINE_CLASS(BOResourceAssignment, BO)
QS_DEFINE_CLASS(BOSOStep, BO)
QS_DEFINE_CLASS(BOBOMStep, BOSOStep)
QS_DEFINE_CLASS(BOIntShippingStep, BOSOStep)
QS_DEFINE_CLASS(BOReceivingStep, BOSOStep)
QS_DEFINE_CLASS(BOSupplyOrder, BOOrder)
QS_DEFINE_CLASS(BOOperationStep, BOBOMStep)
QS_DEFINE_CLASS(BOPlannedSupplyOrder, BOSupplyOrder)
QS_DEFINE_CLASS(BOWarehouseSupplyOrder, BOSupplyOrder)
QS_DEFINE_CLASS(BODistributionOrder, BOPlannedSupplyOrder)
QS_DEFINE_CLASS(BOManufacturingOrder, BOPlannedSupplyOrder)
QS_DEFINE_CLASS(BOPurchaseOrder, BOPlannedSupplyOrder)
QS_DEFINE_CLASS(BOSubstitutionOrder, BOPlannedSupplyOrder)
