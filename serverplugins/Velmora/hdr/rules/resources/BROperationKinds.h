#pragma once
// The two kinds of operation, as the rules of operations and potential resources tell them apart.
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

// The object as a standard operation, or null when it is none.
inline BOStandardOperation* BRAsStandardOperation(DBLObj* obj) {
  return qsAsClass<BOStandardOperation>(obj, qs_MetaInfo_.BOStandardOperationP);
}
// The object as a specialised operation, or null when it is none.
inline BOSpecializedOperation* BRAsSpecializedOperation(DBLObj* obj) {
  return qsAsClass<BOSpecializedOperation>(obj, qs_MetaInfo_.BOSpecializedOperationP);
}
