// Orders and supply orders: definitions expanded from their tables, and the bodies of the
// operations the order kinds declare.
#include "classes/BOSupplyOrder.h"

#include <string_view>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRTrnTrigger.h"
#include "qsClassDefine.h"

// Gives the order kinds their default answers and the rules that demand orders and planned supply
// orders put in their place. Calls through the interface classes cast the object to its
// implementation class and unwrap the transaction where the target needs the raw one, then run the
// operation there. Demand orders read their dates from their demand order transaction, while
// planned supply orders use their own fields and walk their steps. Throughout, RKDateTime::minimum
// stands for a date that is not set, and lateness without a usable date is BO_INFINITE_LATENESS.
QS_DEFINE_CLASS(BOOrder, BO)
QS_DEFINE_CLASS(BODemandOrder, BOOrder)
QS_DEFINE_CLASS(BOSupplyOrder, BOOrder)
QS_DEFINE_CLASS(BOWarehouseSupplyOrder, BOSupplyOrder)
QS_DEFINE_CLASS(BOPlannedSupplyOrder, BOSupplyOrder)
QS_DEFINE_CLASS(BODistributionOrder, BOPlannedSupplyOrder)
QS_DEFINE_CLASS(BOManufacturingOrder, BOPlannedSupplyOrder)
QS_DEFINE_CLASS(BOPurchaseOrder, BOPlannedSupplyOrder)
QS_DEFINE_CLASS(BOSubstitutionOrder, BOPlannedSupplyOrder)

const char16_t* const BOOrderI::SkipPropagation = u"BOSupplyOrder_SkipPropagation";
// One of the two names that RemoveTrnTrigger accepts, so a set kept under a further name needs
// adding to the test there too.
const char16_t* const BOPlannedSupplyOrder::NetChange = u"BOPlannedSupplyOrder_NetChange";

namespace {
// The raw transaction behind an interface transaction (the core's only implementation).
DBTransaction* Raw(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// BOOrder

bool BOOrderI::GenerateData(DBTransactionI* trn) { return static_cast<BOOrder*>(this)->GenerateData(Raw(trn)); }
// The implementation takes the interface transaction as well, so this one is passed on without
// Raw.
bool BOOrderI::HasPlannedDates(DBTransactionI* trn) { return static_cast<BOOrder*>(this)->HasPlannedDates(trn); }
std::uint32_t BOOrderI::GetCalculatedPriority(DBTransactionI* trn) {
  return static_cast<BOOrder*>(this)->GetCalculatedPriority(Raw(trn));
}

std::int32_t BOOrder::ComputeLateness(DBTransaction*) { return 0; }
// The base CalculateTransactionP returns null, so a plain order is dated by its due date. An order
// kind that supplies a transaction there gets that transaction's actual date instead, without
// overriding this method.
RKDateTime BOOrder::CalculateActualDate(DBTransaction* trn) {
  if (BOTransaction* transaction = CalculateTransactionP(trn)) return TransactionActualDate(trn, transaction);
  return GetDueDate(trn);
}
// Start and end coincide here: an order at this level has no duration of its own.
RKDateTime BOOrder::CalculateActualStartDate(DBTransaction* trn) { return CalculateActualDate(trn); }
void BOOrder::GiveSource(DBTransaction*, RKString& text) { text = RKString(); }
void BOOrder::GiveDestination(DBTransaction*, RKString& text) { text = RKString(); }
std::uint32_t BOOrder::GetCalculatedPriority(DBTransaction*) { return 5; }
BOTransaction* BOOrder::CalculateTransactionP(DBTransaction*) { return nullptr; }
void BOOrder::SetDefaultValues(DBTransaction*) {}
bool BOOrder::IsAlreadyAdded(DBTransaction*) { return false; }
void BOOrder::CompleteFields(DBTransaction*) {}
bool BOOrder::GenerateData(DBTransaction*) { return true; }
bool BOOrder::PostValidate(DBTransaction*) { return true; }
bool BOOrder::HasPlannedDates(DBTransactionI*) { return false; }
bool BOOrder::QuantityIsMandatory(DBTransaction*) { return true; }
BOTransactionType BOOrder::GetTransactionType() { return static_cast<BOTransactionType>(0); }

// Narrows the interface's result to the implementation class. The qualified call is needed, since
// an unqualified one would call this method again.
BOTransaction* BOOrder::GetTransactionP(DBTransaction* trn) {
  return static_cast<BOTransaction*>(BOOrderI::GetTransactionP(trn));
}

// ---------------------------------------------------------------------------------------------
// BODemandOrder

std::int32_t BODemandOrder::LatenessAgainst(DBTransaction* trn, const RKDateTime& date) {
  // Lateness counts from the earliest shipping date of the demand transaction to the given date.
  // It is positive when shipping comes after that date: shipping at 10:00 against 09:00 gives
  // 3600, and shipping at 08:30 gives -1800.
  auto* transaction = static_cast<BODemandOrderTransaction*>(GetDemandOrderTransactionP(trn));
  if (!transaction) return BO_INFINITE_LATENESS;
  const RKDateTime shipping = EarliestShippingDate(trn, transaction);
  // The minimum means that no shipping date is known. Subtracting it as if it were real would make
  // the order look extremely early, so it counts as infinitely late.
  if (shipping.IsMinimum()) return BO_INFINITE_LATENESS;
  return qsSecondsBetween(shipping, date);
}
std::int32_t BODemandOrder::ComputeLateness(DBTransaction* trn) { return LatenessAgainst(trn, GetDueDate(trn)); }
// Supplying the transaction here is what makes BOOrder::CalculateActualDate use the transaction's
// date for demand orders.
BOTransaction* BODemandOrder::CalculateTransactionP(DBTransaction* trn) {
  return static_cast<BODemandOrderTransaction*>(GetDemandOrderTransactionP(trn));
}
// Success means that a demand transaction came back; a null result is reported to the caller as
// false.
bool BODemandOrder::GenerateData(DBTransaction* trn) { return CreateDemandTransaction(trn) != nullptr; }
// Both conditions are needed: a transaction may exist before planning has given it a date.
bool BODemandOrder::HasPlannedDates(DBTransactionI* trn) {
  auto* transaction = static_cast<BODemandOrderTransaction*>(GetDemandOrderTransactionP(trn));
  return transaction && !TransactionPlannedDate(Raw(trn), transaction).IsMinimum();
}

// Writes the computed member through the untyped value pointer, which must point to an RKDateTime.
// Without a transaction the result is the minimum, the same mark LatenessAgainst tests for.
void BODemandOrder::GetValueearliestShippingDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* transaction =
      static_cast<BODemandOrderTransaction*>(static_cast<BODemandOrder*>(obj)->GetDemandOrderTransactionP(trn));
  *static_cast<RKDateTime*>(value) = transaction ? EarliestShippingDate(trn, transaction) : RKDateTime::minimum;
}
// Same contract as the earliest shipping date, but for the planned date; HasPlannedDates reads the
// same source and treats the minimum as unplanned.
void BODemandOrder::GetValueplannedDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* transaction =
      static_cast<BODemandOrderTransaction*>(static_cast<BODemandOrder*>(obj)->GetDemandOrderTransactionP(trn));
  *static_cast<RKDateTime*>(value) = transaction ? TransactionPlannedDate(trn, transaction) : RKDateTime::minimum;
}

// ---------------------------------------------------------------------------------------------
// BOSupplyOrder

bool BOSupplyOrderI::DeleteNow(DBTransactionI* trn) { return static_cast<BOSupplyOrder*>(this)->DeleteNow(Raw(trn)); }
bool BOSupplyOrderI::CalculateQuantityNow(DBTransactionI* trn) {
  return static_cast<BOSupplyOrder*>(this)->CalculateQuantityNow(Raw(trn));
}
bool BOSupplyOrderI::CalculateDueDateNow(DBTransactionI* trn) {
  return static_cast<BOSupplyOrder*>(this)->CalculateDueDateNow(Raw(trn));
}
bool BOSupplyOrderI::IsFrozen(DBTransactionI* trn) { return static_cast<BOSupplyOrder*>(this)->IsFrozen(Raw(trn)); }
void BOSupplyOrderI::RemoveTrnTrigger(DBTransactionI* trn, const char16_t* name) {
  // Only the two order sets: a temporary of another name may be no set at all (a flag, another
  // plug-in's data) and must not be read as one.
  if (!name) return;
  // The view is built after the null test because it measures the string's length at once. It also
  // makes the comparison go by characters, so a caller's own copy of a name matches, not just the
  // constant's pointer.
  const std::u16string_view named(name);
  if (named != SkipPropagation && named != BOPlannedSupplyOrder::NetChange) return;
  BRTrnTrigger<DBLObj>::Remove(Raw(trn), name, this);
}

std::int32_t BOSupplyOrder::ComputeLateness(DBTransaction*) { return 0; }
std::int32_t BOSupplyOrder::ComputeTransferDelay(DBTransaction*) { return 0; }
bool BOSupplyOrder::HasSpecializedOperation(DBTransaction*) { return false; }
bool BOSupplyOrder::IsInSyncWithSourcingProcess(DBTransaction*) { return true; }
// Goes through CalculatedStatus rather than a stored field, so with the default status of
// SOS_Released the answer is false.
bool BOSupplyOrder::IsPlanned(DBTransaction* trn) { return CalculatedStatus(trn) == SOS_Planned; }
// The planned start, planned end and due start all fall back on the due date, so a supply order
// without dates of its own spans no time.
RKDateTime BOSupplyOrder::CalculatedPlannedStartDate(DBTransaction* trn) { return GetDueDate(trn); }
RKDateTime BOSupplyOrder::CalculatedPlannedEndDate(DBTransaction* trn) { return GetDueDate(trn); }
RKDateTime BOSupplyOrder::CalculatedDueStartDate(DBTransaction* trn) { return GetDueDate(trn); }
BOSOStatus BOSupplyOrder::CalculatedStatus(DBTransaction*) { return SOS_Released; }
// False tells the caller that nothing was calculated; the same holds for the due date below.
bool BOSupplyOrder::CalculateQuantityNow(DBTransaction*) { return false; }
bool BOSupplyOrder::CalculateDueDateNow(DBTransaction*) { return false; }
// Returns true without deleting anything at this level.
bool BOSupplyOrder::DeleteNow(DBTransaction*) { return true; }
// Together with the released status, this makes a supply order count as fixed unless its kind says
// otherwise.
bool BOSupplyOrder::IsFrozen(DBTransaction*) { return true; }
void BOSupplyOrder::ResetPlannedDates(DBTransaction*) {}
void BOSupplyOrder::FirmPlanned(DBTransaction*) {}

// ---------------------------------------------------------------------------------------------
// BOPlannedSupplyOrder

RKDateTime BOPlannedSupplyOrder::GetEarliestStartDate(DBTransaction*) { return RKDateTime::minimum; }
BOPlannedSupplyOrder* BOPlannedSupplyOrder::CreateClone(DBTransaction*) { return nullptr; }
// Copies quantities, both priorities and the sourcing process. Dates, status and steps are not
// carried over, so a caller that wants them on the target must set them itself. A null target is
// ignored.
void BOPlannedSupplyOrder::CopyFieldsTo(DBTransaction* trn, BOPlannedSupplyOrder* target) {
  if (!target) return;
  target->SetQtyInProcess(trn, GetQtyInProcess(trn));
  target->SetQtySupplied(trn, GetQtySupplied(trn));
  target->SetPlanningPriority(trn, GetPlanningPriority(trn));
  target->SetSourcingProcessP(trn, GetSourcingProcessP(trn));
  target->SetUserPriority(trn, GetUserPriority(trn));
}

// The lower number wins: user 3 with planning 7 gives 3, and user 9 with planning 7 gives 7. This
// replaces the fixed 5 of the base order.
std::uint32_t BOPlannedSupplyOrder::GetCalculatedPriority(DBTransaction* trn) {
  const std::uint32_t user = GetUserPriority(trn);
  const std::uint32_t planning = GetPlanningPriority(trn);
  return user < planning ? user : planning;
}
// Measured against the requested date, not the due date. An end one hour after the requested date
// gives 3600.
std::int32_t BOPlannedSupplyOrder::ComputeLateness(DBTransaction* trn) {
  const RKDateTime end = GetPlannedEndDate(trn);
  return end.IsMinimum() ? BO_INFINITE_LATENESS : qsSecondsBetween(end, GetRequestedDate(trn));
}
bool BOPlannedSupplyOrder::HasPlannedDates(DBTransactionI* trn) { return !GetPlannedEndDate(trn).IsMinimum(); }
// Only a released order can do without a quantity, and only once one of its steps has a supply or
// demand transaction. A released order whose steps have none still needs it.
bool BOPlannedSupplyOrder::QuantityIsMandatory(DBTransaction* trn) {
  if (GetStatus(trn) != SOS_Released) return true;
  for (DBLObj* step : qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV))
    if (trn->GetIndexCount(step, qsBOSOStep_MetaInfo_.SOStepSupplyTransactionPV) > 0 ||
        trn->GetIndexCount(step, qsBOSOStep_MetaInfo_.SOStepDemandTransactionPV) > 0)
      return false;
  return true;
}
// One such step is enough, and the walk stops at the first. An order without steps gives false.
bool BOPlannedSupplyOrder::HasSpecializedOperation(DBTransaction* trn) {
  for (DBLObj* step : qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV))
    if (static_cast<BOSOStep*>(step)->HasSpecializedOperation(trn)) return true;
  return false;
}
// A planned order counts as in sync whatever its steps hold. Once firm planned or confirmed, a
// specialized operation on one step breaks the sync, and in the remaining statuses the order is
// never in sync.
bool BOPlannedSupplyOrder::IsInSyncWithSourcingProcess(DBTransaction* trn) {
  switch (GetStatus(trn)) {
    case SOS_Planned:
      return true;
    case SOS_FirmPlanned:
    case SOS_Confirmed:
      return !HasSpecializedOperation(trn);
    default:
      return false;
  }
}

// Each step clears its own dates first, which for an operation step also drops its finite resource
// assignment. The order's two dates then go back to the minimum, after which HasPlannedDates
// answers false.
void BOPlannedSupplyOrder::ResetPlannedDates(DBTransaction* trn) {
  for (DBLObj* step : qsEntries(trn, this, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV))
    static_cast<BOSOStep*>(step)->ResetPlannedDate(trn);
  SetPlannedStartDate(trn, RKDateTime::minimum);
  SetPlannedEndDate(trn, RKDateTime::minimum);
}

int GetBOPlannedSupplyOrderI_SOStepPV_Count(DBTransactionI* trn, BOPlannedSupplyOrderI* order) {
  // A caller of a plain name may hand any object: only a planned order has the index.
  if (!trn || !qsAsClass<BOPlannedSupplyOrder>(order, qs_MetaInfo_.BOPlannedSupplyOrderP)) return 0;
  return trn->GetIndexCount(order, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV);
}

// Follows the order's supplying step through its phantom allocation to the step that consumes the
// output, then to that step's order. A gap at any of these links gives null.
void BOPlannedSupplyOrder::GetValuephantomPlannedSupplyOrderP(DBTransaction* trn, DBLObj* obj, MTMember*, void* value) {
  BOSOStep* supplying = static_cast<BOSOStep*>(static_cast<BOPlannedSupplyOrder*>(obj)->GetSOStepSupplyingP(trn));
  BOSOStep* phantom = supplying ? supplying->GetPhantomSOStepSuccP(trn) : nullptr;
  *static_cast<DBLObj**>(value) =
      phantom ? static_cast<BOPlannedSupplyOrder*>(phantom->GetPlannedSupplyOrderP(trn)) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The planned order kinds: the interfaces' operations (the kinds' rules are in
// src/rules/orders/BR<Kind>.cpp)

BOTransportResourceI* BODistributionOrderI::ComputeTransportP(DBTransactionI* trn) {
  return static_cast<BODistributionOrder*>(this)->ComputeTransportP(Raw(trn));
}
