#pragma once
// Sourcing processes, process steps, operations and bills of material. Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesProcess.h"

QS_PLAIN_CLASS(BOBOMItem, BO)
QS_PLAIN_CLASS(BOOperation, BO)
QS_PLAIN_CLASS(BOPotentialResource, BO)
QS_PLAIN_CLASS(BOProcessStep, BO)
QS_PLAIN_CLASS(BOSourcingProcess, BO)
QS_PLAIN_CLASS(BOSourcingProfile, BO)
QS_PLAIN_CLASS(BODistributionProcess, BOSourcingProcess)
QS_PLAIN_CLASS(BOManufacturingProcess, BOSourcingProcess)
QS_PLAIN_CLASS(BOPurchasingProcess, BOSourcingProcess)
QS_PLAIN_CLASS(BOSpecializedBOMItem, BOBOMItem)
QS_PLAIN_CLASS(BOSpecializedOperation, BOOperation)
QS_PLAIN_CLASS(BOStandardBOMItem, BOBOMItem)
QS_PLAIN_CLASS(BOStandardOperation, BOOperation)
