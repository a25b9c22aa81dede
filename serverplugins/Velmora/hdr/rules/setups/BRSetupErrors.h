#pragma once
// How the setup rules report: every error of theirs names two objects by code.
#include "classes/qsInterfaces.h"
#include "rules/BRError.h"

// The value's code; "???" without value.
inline RKString qsSetupValueCode(DBTransactionI* trn, const BOSetupValueI* value) {
  return value ? RKString(value->GetCode(trn)) : RKString(u"???");
}

// Error `number` on `obj` with the two codes as its parameters.
inline void qsSetupError(DBTransactionI* trn, DBLObj* obj, long number, const RKString& first, const RKString& second) {
  BRError error(trn, obj, number, first);
  error.AddParam(second);
}
