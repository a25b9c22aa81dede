// Allocations: an allocation reserves part of a supply transaction for a demand transaction of the
// same warehouse item. Its rules keep it within both transactions' quantities, delete it once its
// quantity is gone, lower the planning priority of a planned order to its new demand's, and take a
// phantom sub-order along when it goes. Beside the traps: the creator, and the transactions'
// allocation operations (trimming to a smaller quantity, replacing the allocations between two
// transactions by one firm allocation, firm allocations across a warehouse item).
//
// Triggers of BOAllocation, in registration order:
//   "AllocSetFireTrigger"      set (any member)  fire-triggers  BOAllocation and subclasses
//   "AllocSetValidate"         set (any member)  validate       BOAllocation and subclasses
//   "BOAllocation::DeleteNow"  delete            immediate      BOAllocation and subclasses
#include <cstdint>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/transactions/BRAvailableQty.h"

namespace {

enum : long {
  kErrOtherWarehouseItem = 20034,
  kErrOverDemand = 20036,
  kErrDemandOverAllocated = 20037,
  kErrOverSupply = 20038,
  kErrSupplyOverAllocated = 20039,
};

// Planning priorities run from 1 (the most urgent) to 9.
constexpr long kHighestPriority = 1;
constexpr long kLowestPriority = 9;

BOAllocation* AsAllocation(DBLObj* obj) { return qsAsClass<BOAllocation>(obj, qs_MetaInfo_.BOAllocationP); }
BOSupplyTransaction* SupplyOf(DBTransaction* trn, BOAllocation* allocation) {
  return static_cast<BOSupplyTransaction*>(allocation->GetSupplyTransactionP(trn));
}
BODemandTransaction* DemandOf(DBTransaction* trn, BOAllocation* allocation) {
  return static_cast<BODemandTransaction*>(allocation->GetDemandTransactionP(trn));
}

// A temporary or firm allocation between transactions of two warehouse items (both set).
bool IsAcrossItems(DBTransaction* trn, BOAllocation* allocation) {
  const BOAllocType type = allocation->GetType(trn);
  if (type != AT_Temporary && type != AT_Firm) return false;
  BODemandTransaction* demand = DemandOf(trn, allocation);
  BOSupplyTransaction* supply = SupplyOf(trn, allocation);
  BOWarehouseItemI* demandItem = demand ? demand->GetWarehouseItemP(trn) : nullptr;
  BOWarehouseItemI* supplyItem = supply ? supply->GetWarehouseItemP(trn) : nullptr;
  return demandItem && supplyItem && demandItem != supplyItem;
}

// The smaller of two quantities (the first when they are equal within the precision).
RKDouble Smaller(const RKDouble& a, const RKDouble& b) { return RKDouble::Compare(a, b) > 0 ? b : a; }

// A new allocation on a planned supply order lowers the order's planning priority to its demand's.
// Priorities are compared as signed numbers, and only a priority from 1 to 9 is written.
void LowerPlanningPriority(DBTransaction* trn, BOAllocation* allocation) {
  BOSupplyTransaction* supply = SupplyOf(trn, allocation);
  BODemandTransaction* demand = DemandOf(trn, allocation);
  if (!supply || !demand) return;
  auto* order = qsAsClass<BOPlannedSupplyOrder>(supply->GetOrderP(trn), qs_MetaInfo_.BOPlannedSupplyOrderP);
  if (!order) return;
  const long wanted = static_cast<std::int32_t>(demand->GetCalculatedPriority(trn));
  const long current = static_cast<std::int32_t>(order->GetPlanningPriority(trn));
  if (wanted < kHighestPriority || wanted > kLowestPriority || wanted >= current) return;
  order->SetPlanningPriority(trn, static_cast<std::uint32_t>(wanted));
}

// The allocations between the supply and the demand whose type and origin are given, in the order of
// the supply's index from the last to the first: a keyed lookup per type and origin.
std::vector<BOAllocation*> AllocationsBetween(DBTransaction* trn, BOSupplyTransaction* supply,
                                              BODemandTransaction* demand) {
  std::vector<BOAllocation*> between;
  MTIndexI* index = qsBOSupplyTransaction_MetaInfo_.allocationPV;
  const DBLObj* other = demand;
  for (std::int32_t type = AT_Firm; type >= AT_Temporary; --type)
    for (std::int32_t origin = AO_ForecastConsumption; origin >= AO_User; --origin)
      if (DBLObj* found = DBIndex::Find(trn, supply, index, &type, &origin, &other))
        between.push_back(static_cast<BOAllocation*>(found));
  return between;
}

// The available quantities of one validate phase (see BRAvailableQty.h), a temporary of the
// transaction.
using AvailableQuantities = std::unordered_map<const BOTransaction*, RKDouble>;
constexpr const char16_t* kAvailableQuantities = u"BOTransaction_AvailableQty";
AvailableQuantities* FindAvailableQuantities(DBTransaction* trn) {
  return static_cast<AvailableQuantities*>(trn->FindTmp(RKString(kAvailableQuantities)));
}

}  // namespace

namespace brtransactions {

RKDouble AvailableQty(DBTransaction* trn, BOTransaction* transaction) {
  AvailableQuantities* known = FindAvailableQuantities(trn);
  if (!known) {
    known = new AvailableQuantities();
    trn->AddTmp(RKString(kAvailableQuantities), [](void* data) { delete static_cast<AvailableQuantities*>(data); },
                known);
  }
  const auto [at, added] = known->try_emplace(transaction);
  if (added) at->second = transaction->GetAvailableQty(trn);
  return at->second;
}

void ForgetAvailableQuantities(DBTransaction* trn) {
  AvailableQuantities* known = FindAvailableQuantities(trn);
  if (known && !known->empty()) known->clear();
}

void CheckAllocationItems(DBTransaction* trn, BOTransaction* transaction) {
  for (DBLObj* obj : qsEntries(trn, transaction, transaction->GetAllocationIndexP(trn))) {
    auto* allocation = static_cast<BOAllocation*>(obj);
    if (allocation->IsDeleted(trn, false) || allocation->HasErrors(trn)) continue;
    if (IsAcrossItems(trn, allocation)) BRError otherItem(trn, allocation, kErrOtherWarehouseItem);
  }
}

}  // namespace brtransactions

// ---------------------------------------------------------------------------------------------
// Triggers

void BOAllocation::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of any member, fire-triggers: deletion below the precision, the planned order's priority.
  container->Add(new (std::nothrow) BRTrigger<BOAllocation>(meta, u"AllocSetFireTrigger", &SetFireTrigger,
                                                            BRTriggerBase::FIRE_TRIGGERS, true));
  // set of any member, validate: one warehouse item, within both transactions' quantities.
  container->Add(new (std::nothrow) BRTrigger<BOAllocation>(meta, u"AllocSetValidate", &SetValidate,
                                                            BRTriggerBase::VALIDATE, true));
  // delete, immediate: a phantom sub-order goes with its allocation.
  container->Add(new (std::nothrow) BRTrigger<BOAllocation>(meta, u"BOAllocation::DeleteNow", &DeleteNow,
                                                            BRTriggerBase::NOW, true));
}

void BOAllocation::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOAllocation* allocation = AsAllocation(msg->objP);
  if (!allocation || allocation->IsDeleted(trn, false)) return;
  brtransactions::ForgetAvailableQuantities(trn);
  if (!allocation->GetQuantity(trn).IsPositive()) {
    allocation->Del(trn);
    return;
  }
  if (allocation->IsAdded(trn, false)) LowerPlanningPriority(trn, allocation);
}

void BOAllocation::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOAllocation* allocation = AsAllocation(msg->objP);
  if (!allocation || allocation->IsDeleted(trn, false) || allocation->HasErrors(trn)) return;
  BODemandTransaction* demand = DemandOf(trn, allocation);
  BOSupplyTransaction* supply = SupplyOf(trn, allocation);
  BOWarehouseItemI* demandItem = demand ? demand->GetWarehouseItemP(trn) : nullptr;
  BOWarehouseItemI* supplyItem = supply ? supply->GetWarehouseItemP(trn) : nullptr;
  if (!demandItem || !supplyItem) return;

  // An allocation moved to another supply or demand is checked as a new one: its new side may be of
  // another item, or have less room.
  const bool moved = allocation->HasChanged(trn, qsBOAllocation_MetaInfo_.supplyTransactionP, false) ||
                     allocation->HasChanged(trn, qsBOAllocation_MetaInfo_.demandTransactionP, false);
  if ((moved || allocation->IsAdded(trn, false)) && IsAcrossItems(trn, allocation)) {
    BRError otherItem(trn, allocation, kErrOtherWarehouseItem);
    return;
  }
  const RKDouble quantity = allocation->GetQuantity(trn);
  if (!(moved || allocation->HasChanged(trn, qsBOAllocation_MetaInfo_.quantity, false)) || !quantity.IsPositive())
    return;

  if ((quantity - demand->GetQuantity(trn)).IsPositive())
    BRError overDemand(trn, allocation, kErrOverDemand);
  else if (brtransactions::AvailableQty(trn, demand).IsNegative())
    BRError demandOverAllocated(trn, allocation, kErrDemandOverAllocated);

  if ((quantity - supply->GetQuantity(trn)).IsPositive())
    BRError overSupply(trn, allocation, kErrOverSupply);
  else if (brtransactions::AvailableQty(trn, supply).IsNegative())
    BRError supplyOverAllocated(trn, allocation, kErrSupplyOverAllocated);
}

// Works first: the phantom sub-order is read while the allocation still names its supply.
void BOAllocation::DeleteNow(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  BOAllocation* allocation = AsAllocation(msg->objP);
  if (!allocation) return msg->PassOn();
  if (allocation->IsDeleted(trn, false)) return;
  BOSupplyOrder* phantom = nullptr;
  if (allocation->GetOrigin(trn) == AO_Phantom)
    if (BOSupplyTransaction* supply = SupplyOf(trn, allocation)) phantom = supply->GetSupplyOrderP(trn);
  brtransactions::ForgetAvailableQuantities(trn);
  msg->PassOn();
  if (phantom && !phantom->IsDeleted(trn, false)) phantom->DeleteNow(trn);
}

// ---------------------------------------------------------------------------------------------
// The creator

BOAllocation* BOAllocation::AddAllocation(DBTransaction* trn, BOSupplyTransaction* supply, BODemandTransaction* demand,
                                          const RKDouble& quantity, const BOAllocType& type,
                                          const BOAllocationOrigin& origin) {
  if (!supply || !demand) return nullptr;
  const std::int32_t typeKey = type;
  const std::int32_t originKey = origin;
  const DBLObj* demandKey = demand;
  if (DBLObj* found = DBIndex::Find(trn, supply, qsBOSupplyTransaction_MetaInfo_.allocationPV, &typeKey, &originKey,
                                    &demandKey)) {
    auto* existing = static_cast<BOAllocation*>(found);
    existing->SetQuantity(trn, existing->GetQuantity(trn) + quantity);
    return existing;
  }
  // A SKU item's supply is not allocated to a demand on the item's family.
  auto* supplyItem = static_cast<BOWarehouseItem*>(supply->GetWarehouseItemP(trn));
  DBLObj* family = supplyItem ? supplyItem->GetFamilyP(trn) : nullptr;
  if (family == static_cast<DBLObj*>(demand->GetWarehouseItemP(trn))) return nullptr;

  auto* allocation = static_cast<BOAllocation*>(BOAllocationI::Add(trn));
  if (!allocation) return nullptr;
  DBLObj* demandValue = demand;
  DBLObj* supplyValue = supply;
  RKDouble quantityValue = quantity;
  std::int32_t typeValue = type;
  std::int32_t originValue = origin;
  allocation->SetN(trn, {{qsBOAllocation_MetaInfo_.demandTransactionP, DBValue(DBValue::OBJECTP, 0, &demandValue)},
                         {qsBOAllocation_MetaInfo_.supplyTransactionP, DBValue(DBValue::OBJECTP, 0, &supplyValue)},
                         {qsBOAllocation_MetaInfo_.quantity, DBValue(DBValue::DBDOUBLE, 0, &quantityValue)},
                         {qsBOAllocation_MetaInfo_.type, DBValue(DBValue::INT, 0, &typeValue)},
                         {qsBOAllocation_MetaInfo_.origin, DBValue(DBValue::INT, 0, &originValue)}});
  return allocation;
}

// ---------------------------------------------------------------------------------------------
// Allocation operations of the transactions

// Firm allocations keep their quantity first, then the temporary ones; within a type, the last of
// the index first. No allocation grows.
void BOTransaction::CalculateAllocationsQuantity(DBTransaction* trn) {
  if (IsDeleted(trn, false)) return;
  RKDouble remaining = GetQuantity(trn);
  const DBVector allocations = qsEntries(trn, this, GetAllocationIndexP(trn));
  for (const bool firmPass : {true, false})
    for (auto entry = allocations.rbegin(); entry != allocations.rend(); ++entry) {
      auto* allocation = static_cast<BOAllocation*>(*entry);
      if (allocation->IsDeleted(trn, false) || (allocation->GetType(trn) != AT_Temporary) != firmPass) continue;
      RKDouble quantity = allocation->GetQuantity(trn);
      if ((quantity - remaining).IsPositive()) {
        if (remaining.IsPositive())
          allocation->SetQuantity(trn, remaining);
        else
          allocation->Del(trn);
        quantity = remaining;
      }
      remaining = remaining - quantity;
    }
}

// Each new firm allocation takes the smaller of what this transaction still has available and what
// the other one has; none is made below the precision.
bool BOTransaction::GenerateAllAllocation(DBTransaction* trn) {
  auto* item = static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn));
  if (!item || !GetQtyNotFirmlyAllocated(trn).IsPositive()) return true;

  std::unordered_set<const DBLObj*> joined;
  for (DBLObj* obj : qsEntries(trn, this, GetAllocationIndexP(trn))) {
    auto* allocation = static_cast<BOAllocation*>(obj);
    joined.insert(allocation->GetSupplyTransactionP(trn));
    joined.insert(allocation->GetDemandTransactionP(trn));
  }
  const bool isSupply = qsIsOfClass(this, qs_MetaInfo_.BOSupplyTransactionP);
  const bool isDemand = qsIsOfClass(this, qs_MetaInfo_.BODemandTransactionP);
  MTClassI* oppositeClass = isSupply ? qs_MetaInfo_.BODemandTransactionP
                                     : (isDemand ? qs_MetaInfo_.BOSupplyTransactionP : nullptr);
  if (!oppositeClass) return true;

  RKDouble available = GetAvailableQty(trn);
  for (DBLObj* obj : qsEntries(trn, item, qsBOWarehouseItem_MetaInfo_.transactionPV)) {
    if (!available.IsPositive()) break;
    auto* other = qsAsClass<BOTransaction>(obj, oppositeClass);
    if (!other || joined.count(other) || !other->GetQtyNotFirmlyAllocated(trn).IsPositive()) continue;
    const RKDouble quantity = Smaller(available, other->GetAvailableQty(trn));
    if (!quantity.IsPositive()) continue;
    BOAllocation* allocation = AddAllocation(trn, other);
    if (!allocation) continue;
    allocation->SetType(trn, AT_Firm);
    allocation->SetOrigin(trn, AO_None);
    allocation->SetQuantity(trn, quantity);
    available = available - quantity;
  }
  return true;
}

bool BOSupplyTransaction::ReplaceAllocations(DBTransaction* trn, BODemandTransaction* demand, const RKDouble& quantity,
                                             BOAllocation** allocation) {
  if (allocation) *allocation = nullptr;
  if (!demand) return true;
  const std::vector<BOAllocation*> between = AllocationsBetween(trn, this, demand);
  RKDouble firmBetween = 0.0;
  for (BOAllocation* existing : between)
    if (existing->GetType(trn) == AT_Firm) firmBetween = firmBetween + existing->GetQuantity(trn);

  RKDouble replacing = quantity;
  const RKDouble supplyLimit = firmBetween + GetQtyNotFirmlyAllocated(trn);
  if ((replacing - supplyLimit).IsPositive()) replacing = supplyLimit;
  const RKDouble demandLimit = firmBetween + demand->GetQtyNotFirmlyAllocated(trn);
  if ((replacing - demandLimit).IsPositive()) replacing = demandLimit;

  for (BOAllocation* existing : between)
    if (!existing->IsDeleted(trn, false)) existing->Del(trn);
  // A phantom allocation takes its sub-order along, and with it this supply: nothing is left to
  // allocate.
  if (!replacing.IsPositive() || IsDeleted(trn, false) || demand->IsDeleted(trn, false)) return true;

  BOAllocation* added = BOAllocation::AddAllocation(trn, this, demand, replacing, AT_Firm, AO_User);
  if (allocation) *allocation = added;
  for (BOSupplyOrder* order : {GetSupplyOrderP(trn), demand->GetSupplyOrderP(trn)})
    if (order && order->CalculatedStatus(trn) == SOS_Planned) order->FirmPlanned(trn);
  CalculateAllocationsQuantity(trn);
  demand->CalculateAllocationsQuantity(trn);
  return true;
}
