// Definitions of the classes declared in IBOTransaction.h, expanded from their tables, with the
// operations that belong to the classes themselves.
#include "classes/IBOTransaction.h"

#include <vector>

#include "classes/DBIteratorE.h"
#include "qsClassDefine.h"
#include "qsTransactionHandOver.h"
#include "rules/BRDates.h"

// Expands the class tables for transactions, allocations and forecast consumptions, and derives a
// transaction's order, dates and quantities from its links. Interface calls are cast to the
// implementation class, where supply and demand kinds give their own answers. Allocations join the
// two sides: each side names its own allocation index, and the shared helpers walk it to sum
// quantities or to reach the transactions opposite. Dates and sources are found through the order
// step or the order at each read. Deletion works from the outside in, with consumptions and
// allocations going before the transaction they hang on.
QS_DEFINE_CLASS(BOAllocation, BO)
QS_DEFINE_CLASS(BOBaseTransaction, BO)
QS_DEFINE_CLASS(BOForecastConsumption, BO)
QS_DEFINE_CLASS(BOHistoricalDemandTransaction, BOBaseTransaction)
QS_DEFINE_CLASS(BOTransaction, BOBaseTransaction)
QS_DEFINE_CLASS(BODemandTransaction, BOTransaction)
QS_DEFINE_CLASS(BOSupplyTransaction, BOTransaction)
QS_DEFINE_CLASS(BODemandOrderTransaction, BODemandTransaction)
QS_DEFINE_CLASS(BOSOStepDemandTransaction, BODemandTransaction)
QS_DEFINE_CLASS(BOSOStepSupplyTransaction, BOSupplyTransaction)
QS_DEFINE_CLASS(BOSupplyOrderTransaction, BOSupplyTransaction)

namespace {

// The raw transaction behind an interface transaction (the core's only implementation).
DBTransaction* Raw(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }

// The object as an XI when it is of the class in `slot` or a subclass, else null. The counted
// pointer of the cast is released at once: business objects belong to the database.
template <class XI>
XI* Cast(const DBLObj* obj, int slot) {
  // A null object is answered here, so callers can pass the result of a link getter without
  // testing it first.
  if (!obj) return nullptr;
  RKSmartPtr<RKObjectI> found = const_cast<DBLObj*>(obj)->QueryInterface(qsClassIdOfSlot(slot));
  // The pointer steps down through DBLObjI and DBLObj before it becomes an XI. When the query
  // found nothing the pointer is null, and each cast keeps it null.
  return static_cast<XI*>(static_cast<DBLObj*>(static_cast<DBLObjI*>(found.GetPtr())));
}

// The allocations of a transaction, in the order of its allocation index (none without one).
DBVector AllocationsOf(DBTransaction* trn, BOTransaction* transaction) {
  // The entries are collected in full before a caller walks them. BOTransaction::DeleteNow depends
  // on this, as it deletes the allocations while going through the list.
  DBVector allocations;
  if (MTIndexI* index = transaction->GetAllocationIndexP(trn)) DBIndex::GetEntries(trn, transaction, index, allocations);
  return allocations;
}

// The sum of the quantities of a transaction's allocations of one type, or of all when `type` is
// null; each partial sum is assigned through RKDouble.
RKDouble SumOfAllocations(DBTransaction* trn, BOTransaction* transaction, const BOAllocType* type) {
  // For allocations of 4 firm and 3 temporary, asking for the firm type gives 4 and passing null
  // gives 7. Without allocations the sum is 0.
  RKDouble sum = 0.0;
  for (DBLObj* obj : AllocationsOf(trn, transaction)) {
    auto* allocation = static_cast<BOAllocation*>(obj);
    if (!type || allocation->GetType(trn) == *type) sum = sum + allocation->GetQuantity(trn);
  }
  return sum;
}

// The transaction at one end of each of a transaction's allocations, in index order (one entry per
// allocation, so a transaction can appear more than once); allocations without it are skipped.
enum AllocationEnd { kSupplyEnd, kDemandEnd };
std::vector<BOTransaction*> Counterparts(DBTransaction* trn, BOTransaction* transaction, AllocationEnd end) {
  std::vector<BOTransaction*> counterparts;
  for (DBLObj* obj : AllocationsOf(trn, transaction)) {
    auto* allocation = static_cast<BOAllocation*>(obj);
    // The caller names the end opposite its own: a demand asks for the supply end and a supply for
    // the demand end. Asking for its own end would bring back the transaction itself, once per
    // allocation.
    BOTransaction* other = end == kSupplyEnd ? static_cast<BOTransaction*>(allocation->GetSupplyTransactionP(trn))
                                             : static_cast<BOTransaction*>(allocation->GetDemandTransactionP(trn));
    if (other) counterparts.push_back(other);
  }
  return counterparts;
}

// The step of an order-step transaction; null for every other transaction.
BOSOStep* StepOf(DBTransaction* trn, BOTransaction* transaction) {
  // Order-step transactions sit in two separate branches, supply and demand, so both classes have
  // to be tried.
  if (auto* supply = Cast<BOSOStepSupplyTransactionI>(transaction, qsSlot_BOSOStepSupplyTransaction))
    return static_cast<BOSOStep*>(supply->GetSOStepP(trn));
  if (auto* demand = Cast<BOSOStepDemandTransactionI>(transaction, qsSlot_BOSOStepDemandTransaction))
    return static_cast<BOSOStep*>(demand->GetSOStepP(trn));
  return nullptr;
}

// The planned supply order of an order step (null without a step).
BOSupplyOrder* PlannedOrderOf(DBTransaction* trn, BOSOStepI* step) {
  // Accepting a null step lets callers pass a transaction's step link straight in.
  return step ? static_cast<BOPlannedSupplyOrder*>(step->GetPlannedSupplyOrderP(trn)) : nullptr;
}

// The order a transaction belongs to: the planned supply order of its step, else the warehouse
// supply order of a supply-order transaction, else the demand order of a demand-order transaction.
BOOrder* OrderOf(DBTransaction* trn, BOTransaction* transaction) {
  // The step is tested first and its answer is final: a step without a planned supply order gives
  // null, and the later cases are not tried.
  if (StepOf(trn, transaction)) return transaction->GetSupplyOrderP(trn);  // the step's planned supply order
  if (auto* receipt = Cast<BOSupplyOrderTransactionI>(transaction, qsSlot_BOSupplyOrderTransaction))
    return static_cast<BOWarehouseSupplyOrder*>(receipt->GetWarehouseSupplyOrderP(trn));
  if (Cast<BODemandOrderTransactionI>(transaction, qsSlot_BODemandOrderTransaction))
    return transaction->GetDemandOrderP(trn);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Base transaction

BOWarehouseItem* BOBaseTransaction::GetBaseWarehouseItemP(DBTransactionI*) { return nullptr; }
// A null index says that this kind has no forecast consumptions, and
// CalculateForecastConsumptionQuantity then returns 0.
MTIndexI* BOBaseTransaction::GetFCIndexP(DBTransactionI*) { return nullptr; }

BOWarehouseItemI* BOBaseTransactionI::GetBaseWarehouseItemP(DBTransactionI* trn) {
  return static_cast<BOBaseTransaction*>(this)->GetBaseWarehouseItemP(trn);
}
MTIndexI* BOBaseTransactionI::GetFCIndexP(DBTransactionI* trn) {
  return static_cast<BOBaseTransaction*>(this)->GetFCIndexP(trn);
}

// Adds up the consumptions of one forecast, or of all when prmForecastP is null. When
// prmQtyOnFamilyP is given, the part that falls on family forecasts due on or after the surplus
// date is added to it as well. That value is added to and not reset, so the caller must set it
// beforehand.
RKDouble BOBaseTransactionI::CalculateForecastConsumptionQuantity(DBTransactionI* prmTrnP, BOForecastI* prmForecastP,
                                                                  RKDouble* prmQtyOnFamilyP) {
  RKDouble consumedQty = 0.0;
  MTIndexI* index = static_cast<BOBaseTransaction*>(this)->GetFCIndexP(prmTrnP);
  if (!index) return consumedQty;
  BOForecastConsumptionI* fcP = nullptr;
  DBIteratorE<BOForecastConsumptionI, 66056> itrFC(fcP);
  itrFC.Construct(prmTrnP, this, index);
  // The planner's start date is needed only for the family part, so it is not looked up when that
  // part is not wanted.
  const RKDateTime now = prmQtyOnFamilyP ? qsPlannerStartDate(prmTrnP) : RKDateTime::minimum;
  while (itrFC.FetchNext()) {
    BOForecastI* forecast = fcP->GetForecastP(prmTrnP);
    if (prmForecastP && forecast != prmForecastP) continue;
    // The total is raised before the family tests, so consumptions that fail those tests still
    // count in the returned quantity.
    consumedQty = consumedQty + fcP->GetQuantity(prmTrnP);
    if (!prmQtyOnFamilyP || !forecast) continue;
    BOWarehouseItemI* item = forecast->GetWarehouseItemP(prmTrnP);
    if (!item || item->GetClass() != qs_MetaInfo_.BOWarehouseItemFamilyP) continue;  // families exactly
    // The fence is taken per item, so the date is worked out anew for each consumption. With
    // family consumptions of 4 due before this date and 6 due exactly on it, the method returns 10
    // and adds 6 to the family quantity.
    const RKDateTime surplusDate = brdates::After(now, static_cast<std::int64_t>(qsForecastTimeFence(prmTrnP, item)));
    if (forecast->GetDueDate(prmTrnP) >= surplusDate)
      *prmQtyOnFamilyP = *prmQtyOnFamilyP + fcP->GetQuantity(prmTrnP);
  }
  return consumedQty;
}

// ---------------------------------------------------------------------------------------------
// Transaction

BOWarehouseItem* BOTransaction::GetBaseWarehouseItemP(DBTransactionI* trn) {
  return static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn));
}

// The general case counts as positive; demand transactions override it with the negated quantity.
RKDouble BOTransaction::GetSignedQuantity(DBTransaction* trn) { return RKDouble(GetQuantity(trn).GetValue()); }

RKDouble BOTransaction::GetAllocatedQty(DBTransaction* trn, const BOAllocType& type) {
  return SumOfAllocations(trn, this, &type);
}

// Allocations of every type are subtracted, temporary ones included. A quantity of 10 with 4 firm
// and 3 temporary leaves 3; with 12 allocated the result is -2, as nothing here stops it at zero.
RKDouble BOTransaction::GetAvailableQty(DBTransaction* trn) {
  return GetQuantity(trn) - SumOfAllocations(trn, this, nullptr);
}

void BOTransaction::GiveSource(DBTransaction* trn, RKString& source) {
  // Without an order the string is left as the caller passed it.
  if (BOOrder* order = OrderOf(trn, this)) order->GiveSource(trn, source);
}

// The minimum date stands for "no planned date"; CalculateActualDate and GetLatestAllocationDate
// both test for it.
RKDateTime BOTransaction::CalculatePlannedDate(DBTransaction*) { return RKDateTime::minimum; }

// The due date (with transfer delay) of the transaction's step, else its order's due date, else
// its own date.
RKDateTime BOTransaction::CalculateDueDate(DBTransaction* trn) {
  if (BOSOStep* step = StepOf(trn, this)) return step->GetDueDateWithDelay(trn);
  if (BOOrder* order = OrderOf(trn, this)) return order->GetDueDate(trn);
  return GetDate(trn);
}

// The planned date wins whenever there is one, even if it is later than the due date. A kind that
// keeps the default CalculatePlannedDate therefore always reads its due date here.
RKDateTime BOTransaction::CalculateActualDate(DBTransaction* trn) {
  const RKDateTime planned = CalculatePlannedDate(trn);
  return planned == RKDateTime::minimum ? CalculateDueDate(trn) : planned;
}

void BOTransaction::GetValueactualDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  *static_cast<RKDateTime*>(value) = static_cast<BOTransaction*>(obj)->CalculateActualDate(trn);
}
void BOTransaction::GetValuedueDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  *static_cast<RKDateTime*>(value) = static_cast<BOTransaction*>(obj)->CalculateDueDate(trn);
}
void BOTransaction::GetValueplannedDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  *static_cast<RKDateTime*>(value) = static_cast<BOTransaction*>(obj)->CalculatePlannedDate(trn);
}
void BOTransaction::GetValueisByProduct(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  *static_cast<unsigned char*>(value) = static_cast<BOTransaction*>(obj)->IsByProduct(trn) ? 1 : 0;
}
void BOTransaction::GetValuecalculatedSOStepP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  *static_cast<DBLObj**>(value) = StepOf(trn, static_cast<BOTransaction*>(obj));
}
void BOTransaction::GetValueorderP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  *static_cast<DBLObj**>(value) = OrderOf(trn, static_cast<BOTransaction*>(obj));
}
void BOTransaction::GetValuesource(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  // The source is built in a fresh string, because GiveSource writes nothing when there is no
  // order and the target would otherwise keep its earlier content.
  RKString source;
  static_cast<BOTransaction*>(obj)->GiveSource(trn, source);
  *static_cast<RKString*>(value) = source;
}
void BOTransaction::GetValueqtyNotFirmlyAllocated(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  // Only firm allocations are subtracted, unlike in GetAvailableQty: a quantity of 10 with 4 firm
  // and 3 temporary reads 6 here and 3 there.
  auto* transaction = static_cast<BOTransaction*>(obj);
  *static_cast<RKDouble*>(value) = transaction->GetQuantity(trn) - transaction->GetAllocatedQty(trn, AT_Firm);
}
void BOTransaction::GetValuetotalFirmAllocatedQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  *static_cast<RKDouble*>(value) = static_cast<BOTransaction*>(obj)->GetAllocatedQty(trn, AT_Firm);
}
void BOTransaction::GetValuetotalTempAllocatedQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  *static_cast<RKDouble*>(value) = static_cast<BOTransaction*>(obj)->GetAllocatedQty(trn, AT_Temporary);
}

// In this and the following hand-overs the cast selects the method of the same name in
// BOTransaction. Without it, the name would be looked up in the interface and the call would
// return to itself.
void BOTransactionI::CalculateQuantity(DBTransactionI* trn) {
  static_cast<BOTransaction*>(this)->CalculateQuantity(Raw(trn));
}
void BOTransactionI::CalculateDate(DBTransactionI* trn) { static_cast<BOTransaction*>(this)->CalculateDate(Raw(trn)); }
BOSupplyOrderI* BOTransactionI::GetSupplyOrderP(DBTransactionI* trn) {
  return static_cast<BOTransaction*>(this)->GetSupplyOrderP(Raw(trn));
}
BODemandOrderI* BOTransactionI::GetDemandOrderP(DBTransactionI* trn) {
  return static_cast<BOTransaction*>(this)->GetDemandOrderP(Raw(trn));
}
RKDouble BOTransactionI::GetSignedQuantity(DBTransactionI* trn) {
  return static_cast<BOTransaction*>(this)->GetSignedQuantity(Raw(trn));
}
unsigned int BOTransactionI::GetCalculatedPriority(DBTransactionI* trn) {
  return static_cast<BOTransaction*>(this)->GetCalculatedPriority(Raw(trn));
}
RKDouble BOTransactionI::GetFirmAllocatedQty(DBTransactionI* trn) {
  return static_cast<BOTransaction*>(this)->GetAllocatedQty(Raw(trn), AT_Firm);
}
RKDouble BOTransactionI::GetTempAllocatedQty(DBTransactionI* trn) {
  return static_cast<BOTransaction*>(this)->GetAllocatedQty(Raw(trn), AT_Temporary);
}
RKDouble BOTransactionI::GetAvailableQty(DBTransactionI* trn) {
  // The class name in the call pins the general calculation, quantity minus all allocations,
  // whatever the kind of the object.
  return static_cast<BOTransaction*>(this)->BOTransaction::GetAvailableQty(Raw(trn));
}
void BOTransactionI::SetTargetDate(DBTransactionI* trn, const RKDateTime& date) {
  // Only a planned supply order takes a target date. For another order, or none, the cast gives
  // null and the call does nothing.
  if (auto* planned = Cast<BOPlannedSupplyOrderI>(GetOrderP(trn), qsSlot_BOPlannedSupplyOrder))
    planned->SetTargetDate(trn, date);
}
bool BOTransactionI::GenerateAllAllocation(RKSmartPtr<DBTransactionI> prmTrnP) {
  return static_cast<BOTransaction*>(this)->GenerateAllAllocation(Raw(prmTrnP.GetPtr()));
}

// ---------------------------------------------------------------------------------------------
// Supply transactions

// A supply of another warehouse item than its order's.
bool BOSupplyTransaction::IsByProduct(DBTransaction* trn) {
  BOSupplyOrder* order = GetSupplyOrderP(trn);
  // Both items are compared as DBLObj pointers, so the test is one of identity and not of equal
  // codes. Without an order the transaction is not a by-product.
  return order && static_cast<DBLObj*>(order->GetWarehouseItemP(trn)) != static_cast<DBLObj*>(GetWarehouseItemP(trn));
}
bool BOSupplyTransaction::IsPlanned(DBTransaction* trn) {
  BOSupplyOrder* order = GetSupplyOrderP(trn);
  // A supply that belongs to no order counts as not planned.
  return order && order->IsPlanned(trn);
}
bool BOSupplyTransaction::IsSupplyToOrder(DBTransaction*) { return false; }

MTIndexI* BOSupplyTransaction::GetAllocationIndexP(DBTransactionI*) { return qsBOSupplyTransaction_MetaInfo_.allocationPV; }

// Creates the allocation and links its two ends, the demand first when there is one. Quantity and
// type are not set here, so that is left to the caller. Null means that the allocation could not
// be created.
BOAllocation* BOSupplyTransaction::AddAllocation(DBTransaction* trn, BOTransaction* other) {
  auto* allocation = static_cast<BOAllocation*>(BOAllocationI::Add(trn));
  if (!allocation) return nullptr;
  // If the other transaction is null or not a demand, the allocation is still returned, with only
  // its supply end set by this method.
  if (auto* demand = Cast<BODemandTransactionI>(other, qsSlot_BODemandTransaction))
    allocation->SetDemandTransactionP(trn, demand);
  allocation->SetSupplyTransactionP(trn, this);
  return allocation;
}

// One entry is added per allocation, so an order served through two allocations appears twice.
// Demands without a demand order, such as those of order steps, are left out.
void BOSupplyTransaction::ComputedemandOrderPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  for (BOTransaction* demand : Counterparts(trn, static_cast<BOTransaction*>(owner), kDemandEnd))
    if (BODemandOrder* order = demand->GetDemandOrderP(trn)) out->push_back(order);
}
void BOSupplyTransaction::ComputedemandTransactionPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*,
                                                     DBVector* out) {
  for (BOTransaction* demand : Counterparts(trn, static_cast<BOTransaction*>(owner), kDemandEnd)) out->push_back(demand);
}

bool BOSupplyTransactionI::ReplaceAllocations(RKSmartPtr<DBTransactionI> prmTrnP, BODemandTransactionI* prmDTP,
                                              const RKDouble& prmQty, BOAllocationI** prmAllPR) {
  // A local pointer of the implementation type is needed because a BOAllocationI** cannot be
  // passed as a BOAllocation**. It starts as null, so the caller's pointer is always assigned when
  // one was given, even if the call reports false.
  BOAllocation* allP = nullptr;
  const bool result = static_cast<BOSupplyTransaction*>(this)->ReplaceAllocations(
      Raw(prmTrnP.GetPtr()), static_cast<BODemandTransaction*>(prmDTP), prmQty, &allP);
  if (prmAllPR) *prmAllPR = allP;
  return result;
}

// Allocates as much of the requested quantity as this supply still has free and returns the amount
// allocated. A request for 8 against 5 available allocates 5, and a request for 3 allocates 3. The
// result is 0 when nothing is free, when there is no demand or when the allocation cannot be
// added.
RKDouble BOSupplyTransactionI::AllocateAvailableSupply(RKSmartPtr<DBTransactionI> prmTrnP,
                                                       const BODemandTransactionI* prmDemTrnP,
                                                       const RKDouble& prmMaxQuantity,
                                                       const BOAllocationOrigin& prmAllocOrigin,
                                                       const BOAllocType& prmAllocType) {
  DBTransaction* trn = Raw(prmTrnP.GetPtr());
  auto* supply = static_cast<BOSupplyTransaction*>(this);
  // The free quantity counts existing allocations of every type, whatever type is being requested
  // now.
  const RKDouble availableQty = supply->BOTransaction::GetAvailableQty(trn);
  // The smaller of the two; the requested quantity when they differ by less than the precision.
  RKDouble qtyToAllocate = RKDouble::Compare(prmMaxQuantity, availableQty) > 0 ? availableQty : prmMaxQuantity;
  // Nothing left (or a supply allocated beyond its quantity): nothing is allocated.
  if (!qtyToAllocate.IsPositive() || !prmDemTrnP) return RKDouble(0.0);
  // The const is dropped because the allocation is created between the two transactions and takes
  // the demand as a non-const object.
  auto* demand = const_cast<BODemandTransaction*>(static_cast<const BODemandTransaction*>(prmDemTrnP));
  // A failed creation must report 0, or the caller would count a quantity that no allocation
  // holds.
  if (!BOAllocation::AddAllocation(trn, supply, demand, qtyToAllocate, prmAllocType, prmAllocOrigin))
    qtyToAllocate = 0.0;
  return qtyToAllocate;
}

BOSupplyOrder* BOSOStepSupplyTransaction::GetSupplyOrderP(DBTransaction* trn) {
  // The order is reached through the step; a transaction without a step has none.
  return PlannedOrderOf(trn, GetSOStepP(trn));
}

BOSupplyOrder* BOSupplyOrderTransaction::GetSupplyOrderP(DBTransaction* trn) {
  return static_cast<BOWarehouseSupplyOrder*>(GetWarehouseSupplyOrderP(trn));
}

// ---------------------------------------------------------------------------------------------
// Demand transactions

MTIndexI* BODemandTransaction::GetFCIndexP(DBTransactionI*) {
  return qsBODemandTransaction_MetaInfo_.forecastConsumptionPV;
}
unsigned int BODemandTransaction::GetCalculatedPriority(DBTransaction* trn) {
  BOOrder* order = OrderOf(trn, this);
  // The order decides the priority, and a demand without an order gets 5.
  return order ? order->GetCalculatedPriority(trn) : 5;
}
// The same reading seen from the demand side: a demand reports its order's destination where other
// transactions report the source. The string stays untouched without an order.
void BODemandTransaction::GiveSource(DBTransaction* trn, RKString& source) {
  if (BOOrder* order = OrderOf(trn, this)) order->GiveDestination(trn, source);
}

MTIndexI* BODemandTransaction::GetAllocationIndexP(DBTransactionI*) { return qsBODemandTransaction_MetaInfo_.allocationPV; }
// Demand counts as negative, so signed quantities can be added up directly: a supply of 10 and a
// demand of 4 give 6.
RKDouble BODemandTransaction::GetSignedQuantity(DBTransaction* trn) { return RKDouble(-GetQuantity(trn).GetValue()); }

BOAllocation* BODemandTransaction::AddAllocation(DBTransaction* trn, BOTransaction* other) {
  auto* allocation = static_cast<BOAllocation*>(BOAllocationI::Add(trn));
  if (!allocation) return nullptr;
  allocation->SetDemandTransactionP(trn, this);
  // The counterpart of the supply version: a null or non-supply transaction leaves the supply end
  // unset, and the allocation is returned all the same.
  if (auto* supply = Cast<BOSupplyTransactionI>(other, qsSlot_BOSupplyTransaction))
    allocation->SetSupplyTransactionP(trn, supply);
  return allocation;
}

// Repeats are kept here too: two allocations from supplies of the same order add that order twice.
// Supplies without an order are skipped.
void BODemandTransaction::ComputesupplyOrderPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  for (BOTransaction* supply : Counterparts(trn, static_cast<BOTransaction*>(owner), kSupplyEnd))
    if (BOSupplyOrder* order = supply->GetSupplyOrderP(trn)) out->push_back(order);
}
void BODemandTransaction::ComputesupplyTransactionPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*,
                                                     DBVector* out) {
  for (BOTransaction* supply : Counterparts(trn, static_cast<BOTransaction*>(owner), kSupplyEnd)) out->push_back(supply);
}

RKDouble BODemandTransactionI::GetAvailableQty(DBTransactionI* trn) {
  // Pinned to the general calculation, as in BOTransactionI, so the quantity is not negated for a
  // demand.
  return static_cast<BODemandTransaction*>(this)->BOTransaction::GetAvailableQty(Raw(trn));
}
RKDateTime BODemandTransactionI::GetDeliveryDate(DBTransactionI* trn) {
  return static_cast<BODemandTransaction*>(this)->GetDeliveryDate(Raw(trn));
}

// Only the demand of an order step can have a successor item, and only when its BOM item is a
// standard one; otherwise the answer is null.
BOWarehouseItemI* BODemandTransactionI::GetSuccWarehouseItemP(DBTransactionI* trn) {
  auto* component = Cast<BOSOStepDemandTransactionI>(this, qsSlot_BOSOStepDemandTransaction);
  if (!component) return nullptr;
  auto* standard = Cast<BOStandardBOMItemI>(component->GetBOMItemP(trn), qsSlot_BOStandardBOMItem);
  return standard ? qsStandardBOMItemSuccWarehouseItemP(trn, standard) : nullptr;
}

// Finds the latest planned date among the supplies allocated to this demand. Supplies planned on
// day 3 and day 7 give day 7. When no supply has a planned date, the demand's own actual date is
// returned instead.
RKDateTime BODemandTransactionI::GetLatestAllocationDate(DBTransactionI* prmTrnP) {
  RKDateTime date = RKDateTime::minimum;
  BOAllocationI* allocP = nullptr;
  DBIteratorE<BOAllocationI, 65636> allocItr(allocP);
  allocItr.Construct(prmTrnP, this, qsBODemandTransaction_MetaInfo_.allocationPV);
  while (allocItr.FetchNext()) {
    BOSupplyTransactionI* supply = allocP->GetSupplyTransactionP(prmTrnP);
    if (!supply) continue;
    // A supply without a planned date reads as the minimum and cannot raise the running date, so
    // it has no effect beside supplies that have one.
    const RKDateTime plnDate = supply->GetPlannedDate(prmTrnP);
    if (plnDate >= date) date = plnDate;
  }
  // Still being at the minimum covers both cases: no allocated supply at all, and supplies without
  // planned dates.
  if (date == RKDateTime::minimum) date = GetActualDate(prmTrnP);
  return date;
}

BOSupplyOrder* BOSOStepDemandTransaction::GetSupplyOrderP(DBTransaction* trn) {
  return PlannedOrderOf(trn, GetSOStepP(trn));
}

BODemandOrder* BODemandOrderTransaction::GetDemandOrderP(DBTransaction* trn) {
  // The class-qualified call reads the link through the interface's getter. Unqualified, it would
  // find this very method and recurse.
  return static_cast<BODemandOrder*>(BODemandOrderTransactionI::GetDemandOrderP(trn));
}
void BODemandOrderTransaction::GetValueearliestShippingDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*,
                                                            void* value) {
  *static_cast<RKDateTime*>(value) = static_cast<BODemandOrderTransaction*>(obj)->CalculateEarliestShippingDate(trn);
}

// ---------------------------------------------------------------------------------------------
// Historical demand

BOWarehouseItem* BOHistoricalDemandTransaction::GetBaseWarehouseItemP(DBTransactionI* trn) {
  return static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn));
}
MTIndexI* BOHistoricalDemandTransaction::GetFCIndexP(DBTransactionI*) {
  return qsBOHistoricalDemandTransaction_MetaInfo_.forecastConsumptionPV;
}

// ---------------------------------------------------------------------------------------------
// Forecast consumptions: the interface hands over to the rules.

void BOForecastConsumptionI::DeleteNow(RKSmartPtr<DBTransactionI> prmTrnP) {
  static_cast<BOForecastConsumption*>(this)->DeleteNow(Raw(prmTrnP.GetPtr()));
}
// ---------------------------------------------------------------------------------------------
// What the orders and their steps read of their transactions.

RKDateTime BOOrder::TransactionActualDate(DBTransaction* trn, BOTransaction* transaction) {
  // The transaction is used without a test, here and in the two methods that follow, so the caller
  // must pass an existing one.
  return transaction->CalculateActualDate(trn);
}
RKDateTime BOOrder::TransactionPlannedDate(DBTransaction* trn, BOTransaction* transaction) {
  return transaction->CalculatePlannedDate(trn);
}
RKDateTime BOOrder::EarliestShippingDate(DBTransaction* trn, BODemandOrderTransaction* transaction) {
  return transaction->CalculateEarliestShippingDate(trn);
}

// Walks from the step's demands to the supplies allocated to them and keeps the latest actual
// date. The search starts from the date passed in, so the result is never earlier than that. With
// day 5 passed in, supplies on days 3 and 8 give day 8, while one on day 3 alone gives day 5.
// Unlike GetLatestAllocationDate, it reads actual dates, so a supply without a planned date counts
// with its due date.
RKDateTime BOSOStep::LatestAllocatedSupplyDate(DBTransaction* trn, const RKDateTime& running) {
  RKDateTime latest = running;
  DBVector demands;
  DBIndex::GetEntries(trn, this, qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV, demands);
  for (DBLObj* demand : demands)
    for (BOTransaction* supply : Counterparts(trn, static_cast<BOTransaction*>(demand), kSupplyEnd)) {
      const RKDateTime date = supply->CalculateActualDate(trn);
      if (date >= latest) latest = date;
    }
  return latest;
}

// The allocations go first, so that none is left pointing at a deleted transaction. They are taken
// from the end of the index order, out of a list collected beforehand. The results of the single
// deletions are not looked at, and the method returns true.
bool BOTransaction::DeleteNow(DBTransaction* trn) {
  const DBVector allocations = AllocationsOf(trn, this);
  for (auto allocation = allocations.rbegin(); allocation != allocations.rend(); ++allocation) (*allocation)->Del(trn);
  Del(trn);
  return true;
}
// Adds the forecast consumptions, which must go while the demand they refer to still exists. They
// are removed through their own DeleteNow and not through a bare Del, so that the consumption's
// rules run.
bool BODemandTransaction::DeleteNow(DBTransaction* trn) {
  DBVector consumptions;
  DBIndex::GetEntries(trn, this, qsBODemandTransaction_MetaInfo_.forecastConsumptionPV, consumptions);
  for (auto consumption = consumptions.rbegin(); consumption != consumptions.rend(); ++consumption)
    static_cast<BOForecastConsumption*>(*consumption)->DeleteNow(trn);
  // The general version then removes the allocations and the demand itself; the class name keeps
  // the call from returning to this method.
  return BOTransaction::DeleteNow(trn);
}

void BOSOStep::DeleteTransaction(DBTransaction* trn, DBLObj* transaction) {
  // The cast is unchecked: the object passed in must be a BOTransaction and not null.
  static_cast<BOTransaction*>(transaction)->DeleteNow(trn);
}
