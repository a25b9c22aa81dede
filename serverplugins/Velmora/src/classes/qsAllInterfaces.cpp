// Definitions of the classes declared in qsAllInterfaces.h, expanded from their tables.
#include "classes/qsAllInterfaces.h"

#include "qsClassDefine.h"

QS_DEFINE_CLASS(BO, DBLObj)
QS_DEFINE_CLASS(SIGInstance, DBLObj)
QS_DEFINE_CLASS(SIGResult, DBLObj)
QS_DEFINE_CLASS(SIGInstanceParam, BO)

MTIndexI* BO::GetParameterOverrideIndexP(DBTransaction*) const { return nullptr; }

BOClassType BO::GetClsType() const { return static_cast<BOClassType>(GetClass()->GetNo()); }
