#pragma once
// Small reads of objects that the classes and the rules share: an owner's index entries and the
// class tests of an object.
#include <unordered_set>

#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"

// The owner's entries of an index, copied in index order; none without owner or index (an index
// that waits for its class).
inline DBVector qsEntries(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index) {
  DBVector entries;
  if (owner && index) DBIndex::GetEntries(trn, owner, index, entries);
  return entries;
}

// Asks for the object's first lines ahead of its use: a walk over many objects in index order (not
// memory order) then finds them in the cache, the reads of the ones before it hiding the wait.
inline void qsPrefetch(const DBLObj* obj) {
  constexpr int kLine = 64, kLines = 4;
  for (int line = 0; line < kLines; ++line) __builtin_prefetch(reinterpret_cast<const char*>(obj) + line * kLine);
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

// Appends to `out` the owner's entries of the index whose class is exactly the one numbered
// `classNo` (objects of its subclasses are left out), in index order.
inline void qsAppendEntriesOfClassNo(DBTransactionI* trn, const DBLObj* owner, MTIndexI* index, int classNo,
                                     DBVector* out) {
  if (!out) return;
  for (DBLObj* obj : qsEntries(trn, owner, index))
    if (obj->GetClass()->GetNo() == classNo) out->push_back(obj);
}

// Climbs a tree of groups from `start` through `parentOf` (a group's parent, null at the top): 0 when
// the climb ends at a group without parent; otherwise the number of groups met before the climb came
// back to one of them (1 for a group that is its own parent).
template <class T, class ParentOf>
unsigned qsParentChainLoop(T* start, ParentOf parentOf) {
  std::unordered_set<const T*> scanned;
  for (T* current = start; T* parent = parentOf(current); current = parent)
    if (!scanned.insert(current).second) return static_cast<unsigned>(scanned.size());
  return 0;
}
