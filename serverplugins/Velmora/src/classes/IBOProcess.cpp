// Definitions of the classes declared in IBOProcess.h, expanded from their tables.
#include "classes/IBOProcess.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BOBOMItem, BO)
QS_DEFINE_CLASS(BOOperation, BO)
QS_DEFINE_CLASS(BOPotentialResource, BO)
QS_DEFINE_CLASS(BOProcessStep, BO)
QS_DEFINE_CLASS(BOSourcingProcess, BO)
QS_DEFINE_CLASS(BOSourcingProfile, BO)
QS_DEFINE_CLASS(BODistributionProcess, BOSourcingProcess)
QS_DEFINE_CLASS(BOManufacturingProcess, BOSourcingProcess)
QS_DEFINE_CLASS(BOPurchasingProcess, BOSourcingProcess)
QS_DEFINE_CLASS(BOSpecializedBOMItem, BOBOMItem)
QS_DEFINE_CLASS(BOSpecializedOperation, BOOperation)
QS_DEFINE_CLASS(BOStandardBOMItem, BOBOMItem)
QS_DEFINE_CLASS(BOStandardOperation, BOOperation)
