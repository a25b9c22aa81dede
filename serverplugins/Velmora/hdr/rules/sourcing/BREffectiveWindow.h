#pragma once
// The window in which a standard operation or a standard BOM item is in effect: from its
// effectivity date up to its expiry date, the expiry excluded; an expiry at the minimum date leaves
// the window open.
#include "classes/qsInterfaces.h"
#include "rules/BRError.h"

// A window that holds no moment (the expiry set and not after the effectivity): error 20712 on the
// object, with the effectivity date twice, then the expiry date twice.
inline void BRCheckEffectiveWindow(DBTransaction* trn, DBLObj* obj, const RKDateTime& effectivity,
                                   const RKDateTime& expiry) {
  constexpr long kErrWindowEmpty = 20712;
  if (expiry == RKDateTime::minimum || effectivity < expiry) return;
  BRError empty(trn, obj, kErrWindowEmpty);
  empty.AddParam(effectivity);
  empty.AddParam(effectivity);
  empty.AddParam(expiry);
  empty.AddParam(expiry);
}
