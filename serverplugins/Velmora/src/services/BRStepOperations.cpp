// The operations on order steps, supply orders, allocations and one item's supply plan. Each reads
// its arguments, calls the rules of the objects it works on in the service's transaction and sets
// the result; what those rules refuse are errors of that transaction.
#include <algorithm>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "services/BRService.h"

namespace {

BOStandardOperation* AsStandardOperation(DBLObj* obj) {
  return qsAsClass<BOStandardOperation>(obj, qs_MetaInfo_.BOStandardOperationP);
}

BOPlannedSupplyOrder* PlannedOrderOf(DBTransaction* trn, BOOperationStep* step) {
  return qsAsClass<BOPlannedSupplyOrder>(step->GetPlannedSupplyOrderP(trn), qs_MetaInfo_.BOPlannedSupplyOrderP);
}

BOResourceAssignment* FiniteAssignmentOf(DBTransaction* trn, BOOperationStep* step) {
  return static_cast<BOResourceAssignment*>(step->GetFiniteResourceAssignmentP(trn));
}

// Warning 20049 on the item when the quantity moved is not the one asked for.
void WarnWhenShort(DBTransaction* trn, BOWarehouseItem* item, const RKDouble& requested, const RKDouble& moved) {
  if (requested == moved) return;  // equal under the precision
  BRWarning warning(trn, item, 20049);
  warning.AddParam(requested);
  warning.AddParam(moved);
}

// Whether what a window released lies between nothing and what was asked for (up to the precision).
bool WithinRequested(const RKDouble& requested, const RKDouble& released) {
  const double asked = requested.GetValue(), moved = released.GetValue(), precision = RKDouble::thePrecision;
  return moved > std::min(asked, 0.0) - precision && moved < std::max(asked, 0.0) + precision;
}

}  // namespace

RKErrorID BRService::ChangeResourceAssign(const DBOperArgVals& args) {
  using A = Meta::CreateSpecializeOperation;
  DBTransaction* trn = Trn();
  BOOperationStep* step = ReadObject<BOOperationStep>(args, A::moStepP);
  if (!step) return Failed();
  BOStandardOperation* standard = AsStandardOperation(step->GetOperationP(trn));
  if (!standard) return Failed();
  BOResource* resource = ReadObject<BOResource>(args, A::resourceP);
  const RKString code = ReadString(args, A::codeP);
  const long duration = ReadDuration(args, A::durationP, BO_INVALID_DURATION);
  BOSpecializedOperation* specialized = standard->CreateSpecializedOperation(trn, step, code, resource, duration);
  const RKErrorID result = BuildReturnString(trn, specialized);
  if (!specialized) return result;
  step->SetOperationP(trn, specialized);
  BOPlannedSupplyOrder* order = PlannedOrderOf(trn, step);
  if (order && resource) {
    if (BOResourceAssignment* assignment = FiniteAssignmentOf(trn, step)) {
      assignment->SetResourceP(trn, resource);
      assignment->SetPlannedUnitNumber(trn, 0);
    }
    order->CalculateDueDateNow(trn);
  }
  return result;
}

RKErrorID BRService::SubcontractStep(const DBOperArgVals& args) {
  using A = Meta::SubContractMOstep;
  DBTransaction* trn = Trn();
  BOOperationStep* step = ReadObject<BOOperationStep>(args, A::moStepP);
  if (!step) return Failed();
  BOStandardOperation* standard = AsStandardOperation(step->GetOperationP(trn));
  if (!standard) return Failed();
  const long duration = ReadDuration(args, A::durationP, 0);
  BOSpecializedOperation* specialized = standard->CreateSpecializedOperation(trn, step, RKString(), nullptr, duration);
  const RKErrorID result = BuildReturnString(trn, specialized);
  if (!specialized) return result;
  step->SetOperationP(trn, specialized);
  if (BOPlannedSupplyOrder* order = PlannedOrderOf(trn, step)) {
    if (BOResourceAssignment* assignment = FiniteAssignmentOf(trn, step)) assignment->Delete(trn);
    order->CalculateDueDateNow(trn);
  }
  return result;
}

RKErrorID BRService::DeleteSpecializedOperation(const DBOperArgVals& args) {
  DBTransaction* trn = Trn();
  BOOperationStep* step = ReadObject<BOOperationStep>(args, Meta::DeleteSpecializeOperation::moStepP);
  if (!step) return Failed();
  auto* specialized = qsAsClass<BOSpecializedOperation>(step->GetOperationP(trn), qs_MetaInfo_.BOSpecializedOperationP);
  if (!specialized) return Failed();
  BOStandardOperation* standard = specialized->DeleteSpecializedOperation(trn);
  const RKErrorID result = BuildReturnString(trn, standard);
  if (standard) step->SetOperationP(trn, standard);
  return result;
}

// A transfer never takes more than the order has: a quantity that is not positive, or above the
// order's by the precision, would make supply from nothing.
RKErrorID BRService::TransferSupplyOrder(const DBOperArgVals& args) {
  using A = Meta::TransferQtyToDO;
  DBTransaction* trn = Trn();
  BOSupplyOrder* order = ReadObject<BOSupplyOrder>(args, A::soP);
  BOWarehouseItem* origin = ReadObject<BOWarehouseItem>(args, A::warehouseItemP);
  BODistributionProcess* process = ReadObject<BODistributionProcess>(args, A::distributionProcessP);
  if (!order || (!origin && !process)) return Failed();
  const RKDouble quantity = ReadDouble(args, A::quantityP);
  const RKDouble available = order->GetQuantity(trn);
  if (!quantity.IsPositive() || (quantity - available).IsPositive()) return Failed();
  auto* item = static_cast<BOWarehouseItem*>(order->GetWarehouseItemP(trn));
  BODistributionOrder* transfer = BODistributionOrder::AddDistributionOrder(
      trn, RKString(), item, quantity, order->GetDueDate(trn), SOS_FirmPlanned, origin, process);
  const RKErrorID result = BuildReturnString(trn, transfer);
  if (!transfer) return result;
  order->SetQuantity(trn, available - quantity);
  return result;
}

RKErrorID BRService::ReplaceAllocations(const DBOperArgVals& args) {
  using A = Meta::ReplaceAllocation;
  DBTransaction* trn = Trn();
  BOSupplyTransaction* supply = ReadObject<BOSupplyTransaction>(args, A::supTrnP);
  BODemandTransaction* demand = ReadObject<BODemandTransaction>(args, A::demTrnP);
  if (!supply || !demand) return Failed();
  BOAllocation* allocation = nullptr;
  const bool replaced = supply->ReplaceAllocations(trn, demand, ReadDouble(args, A::quantityP), &allocation);
  BuildReturnString(trn, allocation);  // the text only: a replacement may leave no allocation
  if (!replaced) return NewAPIError(LS_ERR_API, RKErrorI::E_NORMAL)->GetNumber();
  return RKErrorID::SUCCESS;
}

RKErrorID BRService::GenerateAllocations(const DBOperArgVals& args) {
  DBTransaction* trn = Trn();
  BOTransaction* transaction = ReadObject<BOTransaction>(args, Meta::GenerateAllAllocations::transactionP);
  if (!transaction) return Failed();
  transaction->GenerateAllAllocation(trn);  // what it could not allocate is no failure of the operation
  return RKErrorID::SUCCESS;
}

// Moves a quantity of the item's supply from one window to another, then firms the plan up to the
// later window's end. A window is given by its end; the from-window may release less than asked
// (down to nothing), and the to-window then receives what it released. A move that moved nothing
// of a quantity asked for leaves the plan as it was: nothing is firmed.
RKErrorID BRService::EditMasterPlan(const DBOperArgVals& args) {
  using A = Meta::EditableMasterPlan;
  DBTransaction* trn = Trn();
  BOWarehouseItem* item = ReadObject<BOWarehouseItem>(args, A::warehouseItemP);
  if (!item) return Failed();
  RKDouble quantity = ReadDouble(args, A::quantityP);
  const RKDouble requested = quantity;
  const RKDateTime fromStart = ReadDate(args, A::startDateFromP), fromEnd = ReadDate(args, A::endDateFromP);
  const RKDateTime toStart = ReadDate(args, A::startDateToP), toEnd = ReadDate(args, A::endDateToP);
  const bool hasFrom = fromEnd > RKDateTime::minimum, hasTo = toEnd > RKDateTime::minimum;
  bool done = hasFrom || hasTo;
  if (hasFrom) {
    quantity = -quantity;
    done = item->ModifySupplyOrderQty(trn, quantity, fromStart, fromEnd);
    quantity = -quantity;
    // What the window released lies between nothing and what was asked for. Outside that range
    // its order-quantity rules turned the move round (an order above its maximum cut by more than
    // asked, what the cut gave back raised by the minimum): nothing can be handed on, the move fails.
    if (done && !WithinRequested(requested, quantity)) return Failed();
    WarnWhenShort(trn, item, requested, quantity);
  }
  if (!done) return Failed();
  if (hasTo) {
    done = item->ModifySupplyOrderQty(trn, quantity, toStart, toEnd);
    WarnWhenShort(trn, item, requested, quantity);
  }
  if (!done) return Failed();
  const bool nothingMoved = !requested.IsZero() && quantity.IsZero();
  if (!nothingMoved && !item->FirmPlannedSupplyOrder(trn, fromEnd > toEnd ? fromEnd : toEnd)) return Failed();
  DBValueGeneric text(db_MetaInfoP->RKDoubleP);
  text.Set(DBValue(DBValue::DOUBLE, 0, &quantity));
  returnString_ = text.AsString();
  return RKErrorID::SUCCESS;
}

RKErrorID BRService::GenerateSupplyOrders(const DBOperArgVals& args) {
  DBTransaction* trn = Trn();
  BOWarehouseItem* item = ReadObject<BOWarehouseItem>(args, Meta::GenerateAllSupplyOrders::warehouseItemP);
  const bool generated = item ? item->GenerateSupplyOrders(trn) : BOWarehouseItem::GenerateAllSupplyOrders(trn);
  return generated ? RKErrorID::SUCCESS : Failed();
}
