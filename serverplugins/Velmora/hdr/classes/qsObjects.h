#pragma once
// Small reads of objects that the classes and the rules share: an owner's index entries and the
// class tests of an object.
#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"

// The owner's entries of an index, copied in index order; none without owner or index (an index
// that waits for its class).
inline DBVector qsEntries(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index) {
  DBVector entries;
  if (owner && index) DBIndex::GetEntries(trn, owner, index, entries);
  return entries;
}

// Whether the object is of the meta class `cls` or one of its subclasses.
inline bool qsIsOfClass(const DBLObj* obj, MTClassI* cls) {
  return obj && cls && obj->GetClass()->IsDescendentOf(cls);
}

// The object as an X when it is of the meta class `cls` or one of its subclasses, else null.
template <class X>
X* qsAsClass(DBLObj* obj, MTClassI* cls) {
  return qsIsOfClass(obj, cls) ? static_cast<X*>(obj) : nullptr;
}
