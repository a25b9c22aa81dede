#pragma once
// What the order rules share about the objects around a planned supply order: the entries of an
// index, the class tests, and the phantom allocations that join an order's steps to the phantom
// sub-orders that supply them.
#include <vector>

#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"

namespace brorders {

// The owner's entries of an index, in index order.
inline DBVector Entries(DBTransaction* trn, const DBLObj* owner, MTIndexI* index) {
  DBVector entries;
  if (owner && index) DBIndex::GetEntries(trn, owner, index, entries);
  return entries;
}

// Whether the object is of the class or one of its subclasses.
inline bool IsOfClass(const DBLObj* obj, MTClassI* cls) {
  return obj && cls && obj->GetClass()->IsDescendentOf(cls);
}

inline BOPlannedSupplyOrder* AsPlannedOrder(DBLObj* obj) {
  return IsOfClass(obj, qs_MetaInfo_.BOPlannedSupplyOrderP) ? static_cast<BOPlannedSupplyOrder*>(obj) : nullptr;
}

// The allocations of origin AO_Phantom of the demand transactions of the order's steps, steps in
// SOStepPV order, each step's demands and each demand's allocations in index order.
std::vector<BOAllocation*> PhantomAllocationsOfSteps(DBTransaction* trn, BOPlannedSupplyOrder* order);

// The planned order whose step produces the allocation's supply transaction; null when the supply
// is not an order-step supply or its step has no order.
BOPlannedSupplyOrder* PhantomSubOrderOf(DBTransaction* trn, BOAllocation* allocation);

}  // namespace brorders
