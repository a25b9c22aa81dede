// Planned supply orders: specialisation and regeneration after a change of the sourcing process,
// and the list of the steps of an order and of its phantom sub-orders.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRSupplyNetwork.h"
#include "rules/orders/BROrderSteps.h"


namespace {

// The BOM item of an order-step demand transaction, or null.
BOBOMItemI* BOMItemOfDemand(DBTransaction* trn, BODemandTransactionI* demand) {
  if (!qsIsOfClass(demand, qs_MetaInfo_.BOSOStepDemandTransactionP)) return nullptr;
  return static_cast<BOSOStepDemandTransactionI*>(static_cast<BODemandTransaction*>(demand))->GetBOMItemP(trn);
}

// The order's steps sorted by code, then depth first each phantom sub-order's list; an order
// already listed is not listed again, so that a cycle of phantom sub-orders ends.
void AppendAllSOSteps(DBTransaction* trn, BOPlannedSupplyOrder* order, RKPointerVector<BOSOStep*>& steps,
                      std::unordered_set<const DBLObj*>& listed) {
  if (!listed.insert(order).second) return;
  const std::size_t first = steps.size();
  for (DBLObj* step : qsEntries(trn, order, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV))
    steps.push_back(static_cast<BOSOStep*>(step));
  if (steps.size() - first > 1)
    std::sort(steps.begin() + first, steps.end(), BOPlannedSupplyOrder::CompareSOStep(trn));
  std::vector<BOAllocation*> phantoms = brorders::PhantomAllocationsOfSteps(trn, order);
  std::sort(phantoms.begin(), phantoms.end(), BOPlannedSupplyOrder::CompareAllocation(trn));
  for (BOAllocation* allocation : phantoms)
    if (BOPlannedSupplyOrder* sub = brorders::PhantomSubOrderOf(trn, allocation))
      AppendAllSOSteps(trn, sub, steps, listed);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Specialisation and regeneration

void BOPlannedSupplyOrder::Specialize(DBTransaction* trn) {
  for (DBLObj* obj : qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV)) {
    if (qsIsOfClass(obj, qs_MetaInfo_.BOOperationStepP)) {
      auto* step = static_cast<BOOperationStep*>(obj);
      BOOperationI* operation = step->GetOperationP(trn);
      if (qsIsOfClass(operation, qs_MetaInfo_.BOStandardOperationP))
        static_cast<BOStandardOperation*>(static_cast<BOOperation*>(operation))
            ->CreateSpecializedOperation(trn, step, RKString(), nullptr, BO_INVALID_DURATION);
    }
    for (MTIndexI* index :
         {qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV, qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV})
      for (DBLObj* transaction : qsEntries(trn, obj, index)) {
        MTMemberI* link = index == qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV
                              ? qsBOSOStepSupplyTransaction_MetaInfo_.BOMItemP
                              : qsBOSOStepDemandTransaction_MetaInfo_.BOMItemP;
        DBLObj* item = transaction->GetPObjP(trn, link);
        if (!qsIsOfClass(item, qs_MetaInfo_.BOStandardBOMItemP)) continue;
        // A copy that could not be made leaves the standard item in place.
        if (BOBOMItem* copy = static_cast<BOStandardBOMItem*>(item)->CreateBOMItem(trn)) {
          DBLObj* target = copy;
          transaction->Set(trn, link, DBValue(DBValue::OBJECTP, 0, &target));
        }
      }
  }
}

void BOPlannedSupplyOrder::Regenerate(DBTransaction* trn) {
  if (IsAdded(trn, false)) return;
  BOPlannedSupplyOrder* clone = CreateClone(trn);
  if (!clone) return;
  BOSupplyTransactionI* from = GetSupplyingTransactionP(trn);
  BOSupplyTransactionI* to = clone->GetSupplyingTransactionP(trn);
  for (DBLObj* obj : qsEntries(trn, from, qsBOSupplyTransaction_MetaInfo_.allocationPV)) {
    auto* allocation = static_cast<BOAllocationI*>(static_cast<BOAllocation*>(obj));
    if (allocation->GetType(trn) == AT_Firm) allocation->SetSupplyTransactionP(trn, to);
  }
  Del(trn);
}

// ---------------------------------------------------------------------------------------------
// Phantom step lists

bool BOPlannedSupplyOrder::CompareSOStep::operator()(BOSOStep* a, BOSOStep* b) const {
  return a->GetCode(trnP).Compare(b->GetCode(trnP), 0) < 0;
}

// Demands with BOM items by the items' codes, before the others, which follow by identity; ties by
// identity, so that the order is total.
bool BOPlannedSupplyOrder::CompareAllocation::operator()(BOAllocation* a, BOAllocation* b) const {
  BODemandTransactionI* demandA = a->GetDemandTransactionP(trnP);
  BODemandTransactionI* demandB = b->GetDemandTransactionP(trnP);
  BOBOMItemI* itemA = BOMItemOfDemand(trnP, demandA);
  BOBOMItemI* itemB = BOMItemOfDemand(trnP, demandB);
  if (itemA && itemB) {
    const int byCode = itemA->GetCode(trnP).Compare(itemB->GetCode(trnP), 0);
    if (byCode != 0) return byCode < 0;
  } else if (itemA || itemB) {
    return itemA != nullptr;
  }
  const std::uint32_t idA = demandA ? demandA->GetObjectID() : 0;
  const std::uint32_t idB = demandB ? demandB->GetObjectID() : 0;
  return idA != idB ? idA < idB : a->GetObjectID() < b->GetObjectID();
}

void BOPlannedSupplyOrder::GetAllSOStepPV(DBTransaction* trn, RKPointerVector<BOSOStep*>& steps) {
  std::unordered_set<const DBLObj*> listed;
  AppendAllSOSteps(trn, this, steps, listed);
}

void BOPlannedSupplyOrder::ComputephantomSOStepPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*,
                                                  DBVector* out) {
  BOPlannedSupplyOrder* order = brorders::AsPlannedOrder(owner);
  if (!order) return;
  RKPointerVector<BOSOStep*> steps;
  order->GetAllSOStepPV(trn, steps);
  for (BOSOStep* step : steps) out->push_back(step);
}
