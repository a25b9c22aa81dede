#pragma once
// What the order rules share: the class test of a trap's object and the walks of an owner's index.
#include "classes/qsInterfaces.h"
#include "lodestore/DBCore.h"

// The object as an X when it is of the meta class `cls` or a subclass, else null.
template <class X>
X* BRAsClass(DBLObj* obj, MTClassI* cls) {
  return obj && cls && obj->GetClass()->IsDescendentOf(cls) ? static_cast<X*>(obj) : nullptr;
}

// The owner's entries of an index, copied (none while the index waits for its class).
inline DBVector BREntries(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index) {
  DBVector entries;
  if (owner && index) DBIndex::GetEntries(trn, owner, index, entries);
  return entries;
}
