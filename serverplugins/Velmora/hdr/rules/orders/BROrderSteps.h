#pragma once
// What the order rules share: the class tests of a trap's object, and the phantom allocations that
// join an order's steps to the phantom sub-orders that supply them.
#include <vector>

#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

namespace brorders {

inline BOOrder* AsOrder(DBLObj* obj) { return qsAsClass<BOOrder>(obj, qs_MetaInfo_.BOOrderP); }
inline BOSupplyOrder* AsSupplyOrder(DBLObj* obj) { return qsAsClass<BOSupplyOrder>(obj, qs_MetaInfo_.BOSupplyOrderP); }
inline BOPlannedSupplyOrder* AsPlannedOrder(DBLObj* obj) {
  return qsAsClass<BOPlannedSupplyOrder>(obj, qs_MetaInfo_.BOPlannedSupplyOrderP);
}

// A manufacturing order that propagates nothing (propagation type PT_NoPropagation).
inline bool PropagatesNothing(DBTransaction* trn, BOPlannedSupplyOrder* order) {
  return qsIsOfClass(order, qs_MetaInfo_.BOManufacturingOrderP) &&
         static_cast<BOManufacturingOrder*>(order)->GetPropagationType(trn) == PT_NoPropagation;
}

// The allocations of origin AO_Phantom of the demand transactions of the order's steps, steps in
// SOStepPV order, each step's demands and each demand's allocations in index order.
std::vector<BOAllocation*> PhantomAllocationsOfSteps(DBTransaction* trn, BOPlannedSupplyOrder* order);

// The planned order whose step produces the allocation's supply transaction; null when the supply
// is not an order-step supply or its step has no order.
BOPlannedSupplyOrder* PhantomSubOrderOf(DBTransaction* trn, BOAllocation* allocation);

}  // namespace brorders
