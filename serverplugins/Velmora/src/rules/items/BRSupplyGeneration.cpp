// Supply-order generation of a warehouse item and the editing of its master plan. The netting
// replaces the item's unfirmed planned orders by new planned orders covering its shortages day by
// day, and allocates the short demand to them; the run over all items repeats it in phases while
// orders made for one item leave others short. The master-plan edits spread a quantity change over
// the item's orders due in a window (making new orders for what is left) and firm its planned orders
// due up to a date. The warehouse item registers no trigger for these: they are operations, run in
// the caller's transaction, and every object they make, change or delete runs its own rules.
//
// Console lines (the console of level 1): " Phase # <n>" at each phase of the run over all items,
// " Rcm <phase> : <item> = <total>" for each short item, then " Error No sourcing process defined"
// or " Error Cannot create with : <process> type : <class>" when its netting could not order a
// shortage, and " Error " closing the item's line then.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "admin/BOParameter.h"
#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRDates.h"
#include "rules/BRIterator.h"
#include "rules/items/BRItemObjects.h"
#include "tarvandcore/RKConsole.h"

namespace {
using namespace britems;

constexpr unsigned int kPlannerStartDate = 4602;  // INT_LastOnHandUpdate
constexpr std::int64_t kDay = 86400;
// A new order of a master-plan edit is due this long before the window's end.
constexpr std::int64_t kBeforeWindowEnd = 60;

// Inventory-plan transactions do not count in the item's balance.
bool IsInventoryPlan(DBTransaction* trn, BOTransaction* transaction) {
  const BOTransactionType type = transaction->GetType(trn);
  return type == TT_ToIncreaseInventoryPlan || type == TT_ToDecreaseInventoryPlan;
}

// Whether the netting replaces the transaction's order: a supply of a planned (unfirmed) order of
// the item itself, unless that order is a phantom sub-order, which follows its parent.
BOSupplyOrder* ReplacedOrder(DBTransaction* trn, BOTransaction* transaction) {
  BOSupplyOrder* order = transaction->GetSupplyOrderP(trn);
  if (!order || !transaction->IsPlanned(trn) || transaction->IsByProduct(trn)) return nullptr;
  auto* planned = qsAsClass<BOPlannedSupplyOrder>(order, qs_MetaInfo_.BOPlannedSupplyOrderP);
  if (planned && planned->GetPhantomPlannedSupplyOrderP(trn)) return nullptr;
  return order;
}

// The planner start date; a database that has none starts at a fixed local date, which it keeps.
RKDateTime PlannerStartDate(DBTransaction* trn) {
  RKDateTime start = BOParameter::GetValueAsDateTime(trn, kPlannerStartDate, nullptr);
  if (!start.IsMinimum()) return start;
  start = RKDateTime::FromParts(1998, 10, 20, 9, 5, 0, RKDateTime::localTimeZone);
  BOParameter::SetValue(trn, kPlannerStartDate, start, nullptr);
  return start;
}

// The first available process of the item, read once per netting and only when a shortage needs it.
class FirstProcess {
 public:
  explicit FirstProcess(BOWarehouseItem* item) : item_(item) {}
  BOSourcingProcess* Get(DBTransaction* trn) {
    if (!read_) {
      const DBVector available = qsEntries(trn, item_, qsBOWarehouseItem_MetaInfo_.availableSourcingProcessPV);
      process_ = available.empty() ? nullptr : static_cast<BOSourcingProcess*>(available.front());
      read_ = true;
    }
    return process_;
  }

 private:
  BOWarehouseItem* item_;  // borrowed: the item netted
  BOSourcingProcess* process_ = nullptr;
  bool read_ = false;
};

// A planned order of the shortfall due on the date, of the kind of the item's first process, without
// process of its own (the order's completion chooses it); null, with the console line, when none
// could be made.
BOSupplyOrder* OrderShortfall(DBTransaction* trn, BOWarehouseItem* item, FirstProcess& first, const RKDouble& quantity,
                              const RKDateTime& due) {
  BOSourcingProcess* process = first.Get(trn);
  if (!process) {
    GlbGetCout(1) << RKEndl << " Error No sourcing process defined" << RKEndl;
    return nullptr;
  }
  BOSupplyOrder* order = item->AddSupplyOrderOfKind(trn, process, quantity, due, nullptr);
  if (!order)
    GlbGetCout(1) << RKEndl << " Error Cannot create with : " << process->GetUniqueCode(trn)
                  << " type : " << process->GetClass()->GetName() << RKEndl;
  return order;
}

// Allocates the new order to the bucket's demands in netting order, each for what it still needs
// and at most what is left of the shortfall; what the order does not allocate stays in `balance`.
void AllocateToDemands(DBTransaction* trn, BOSupplyOrder* order, const std::vector<BOTransaction*>& demands,
                       RKDouble& balance) {
  for (BOTransaction* demand : demands) {
    if (!balance.IsPositive()) return;
    const RKDouble available = demand->GetAvailableQty(trn);
    if (!available.IsPositive()) continue;
    const RKDouble amount = (balance - available).GetValue() < RKDouble::thePrecision ? balance : available;
    order->AddAllocationOnSupplyingTransaction(trn, demand, amount, AT_Temporary, AO_None);
    balance -= amount;
  }
}

// The item's supply orders by due date, the earliest first (equal dates in index order).
std::vector<BOSupplyOrder*> SupplyOrdersByDueDate(DBTransaction* trn, BOWarehouseItem* item) {
  struct Dated {
    BOSupplyOrder* order;
    RKDateTime due;
  };
  std::vector<Dated> dated;
  for (DBLObj* obj : qsEntries(trn, item, qsBOWarehouseItem_MetaInfo_.orderPV))
    if (auto* order = qsAsClass<BOSupplyOrder>(obj, qs_MetaInfo_.BOSupplyOrderP))
      dated.push_back({order, order->GetDueDate(trn)});
  std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) { return a.due < b.due; });
  std::vector<BOSupplyOrder*> orders;
  orders.reserve(dated.size());
  for (const Dated& d : dated) orders.push_back(d.order);
  return orders;
}

// Spreads `rest` over the orders of `status` due in [start, end), the latest first, each taking what
// its order-quantity rules let it; stops once nothing is left.
void SpreadOverOrders(DBTransaction* trn, const std::vector<BOSupplyOrder*>& orders, BOSOStatus status,
                      const RKDateTime& start, const RKDateTime& end, RKDouble& rest) {
  for (auto it = orders.rbegin(); it != orders.rend(); ++it) {
    const RKDateTime due = (*it)->GetDueDate(trn);
    if (due < start || rest.IsZero()) return;
    if (due < end && (*it)->CalculatedStatus(trn) == status) rest -= (*it)->ModifyQty(trn, rest);
  }
}

// Every warehouse item of every warehouse of every site, in index order.
std::vector<BOWarehouseItem*> AllWarehouseItems(DBTransaction* trn) {
  std::vector<BOWarehouseItem*> items;
  BRIterator<BOSite> site(trn, nullptr, qsBOSite_MetaInfo_.primaryPV);
  while (site.FetchNext()) {
    BRIterator<BOWarehouse> warehouse(trn, site.GetPtr(), qsBOSite_MetaInfo_.warehousePV);
    while (warehouse.FetchNext()) {
      BRIterator<BOWarehouseItem> item(trn, warehouse.GetPtr(), qsBOWarehouse_MetaInfo_.warehouseItemPV);
      while (item.FetchNext()) items.push_back(item.GetPtr());
    }
  }
  return items;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Netting

RKDouble BOWarehouseItem::TotalQty(DBTransaction* trn) {
  RKDouble total = 0.0;
  BRIterator<BOTransaction> it(trn, this, qsBOWarehouseItem_MetaInfo_.transactionPV);
  while (it.FetchNext())
    if (!IsInventoryPlan(trn, it.GetPtr())) total += it->GetSignedQuantity(trn);
  return total;
}

bool BOWarehouseItem::GenerateSupplyOrders(DBTransaction* trn) {
  // The transactions that stay, in date order, each read once here; the unfirmed planned orders go.
  struct Netted {
    BOTransaction* transaction;
    RKDateTime date;
    bool demand;
  };
  std::vector<Netted> kept;
  std::vector<BOSupplyOrder*> replaced;
  BRIterator<BOTransaction> it(trn, this, qsBOWarehouseItem_MetaInfo_.transactionPV);
  while (it.FetchNext()) {
    if (IsInventoryPlan(trn, it.GetPtr())) continue;
    if (BOSupplyOrder* order = ReplacedOrder(trn, it.GetPtr()))
      replaced.push_back(order);
    else
      kept.push_back({it.GetPtr(), it->GetDate(trn), IsDemand(it.GetPtr())});
  }
  if (!replaced.empty()) {
    for (BOSupplyOrder* order : replaced)
      if (!order->IsDeleted(trn, false)) order->DeleteNow(trn);
    // What went with the deleted orders (the demands of their steps) is no longer netted.
    std::erase_if(kept, [&](const Netted& n) { return n.transaction->IsDeleted(trn, false); });
  }

  RKDateTime date = PlannerStartDate(trn);
  if (kept.empty()) return true;

  // One-day buckets: the first ends at the planner start date (or at the first transaction, when
  // later), each next one a day after the later of the previous end and its first transaction. A
  // bucket's order is due a day before its end: on the bucket's start, and for the first bucket,
  // which holds what is due before the planner start, a day before that start. A bucket after the
  // first that would end past the range ends at the range's end and takes every transaction left;
  // an order that would be due before the range is due on its first date.
  FirstProcess first(this);
  RKDouble balance = 0.0;
  std::int64_t increment = 0;
  std::vector<BOTransaction*> demands;
  for (std::size_t next = 0; next < kept.size(); increment = kDay) {
    const RKDateTime start = std::max(date, kept[next].date);
    date = brdates::After(start, increment);
    demands.clear();
    for (; next < kept.size() && (kept[next].date < date || (increment != 0 && date.IsMaximum())); ++next) {
      BOTransaction* transaction = kept[next].transaction;
      if (kept[next].demand) {
        balance -= transaction->GetAvailableQty(trn);
        demands.push_back(transaction);
      } else {
        balance += transaction->GetAvailableQty(trn);
      }
    }
    if (!balance.IsNegative()) continue;
    balance = -balance;
    const RKDateTime due = increment == 0 ? brdates::BeforeKeptDated(start, kDay) : start;
    BOSupplyOrder* order = OrderShortfall(trn, this, first, balance, due);
    if (!order) return false;
    AllocateToDemands(trn, order, demands, balance);
  }
  return true;
}

bool BOWarehouseItem::GenerateAllSupplyOrders(DBTransaction* trn) {
  // Items supplying each other would keep every phase productive: a phase nets an item again only
  // when its total changed since its last netting, and the run stops after as many productive
  // phases as there are items (more are never needed while no item is its own supplier).
  struct Planned {
    BOWarehouseItem* item;
    bool netted = false;  // netted in this run, its total then in `total`
    bool dropped = false;  // its netting failed: left out of later phases
    RKDouble total;
  };
  std::vector<Planned> items;
  for (BOWarehouseItem* item : AllWarehouseItems(trn)) items.push_back({item, false, false, RKDouble(0.0)});
  const std::size_t phaseLimit = items.size();
  for (std::size_t phase = 0;; ++phase) {
    GlbGetCout(1) << " Phase # " << phase << RKEndl;
    bool productive = false;
    for (Planned& p : items) {
      if (p.dropped) continue;
      const RKDouble total = p.item->TotalQty(trn);
      if (!total.IsNegative() || (p.netted && p.total == total)) continue;
      if (phase == phaseLimit) {
        GlbGetCout(1) << " Error Phase limit reached: " << p.item->GetUniqueCode(trn) << " still short" << RKEndl;
        return false;
      }
      GlbGetCout(1) << " Rcm " << phase << " : " << p.item->GetUniqueCode(trn) << " = " << total.GetValue();
      if (!p.item->GenerateSupplyOrders(trn)) {
        GlbGetCout(1) << " Error " << RKEndl;
        p.dropped = true;
        continue;
      }
      GlbGetCout(1) << RKEndl;
      p.netted = true;
      p.total = p.item->TotalQty(trn);
      productive = true;
    }
    if (!productive) return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Master-plan editing

bool BOWarehouseItem::ModifySupplyOrderQty(DBTransaction* trn, RKDouble& quantity, const RKDateTime& windowStart,
                                           const RKDateTime& windowEnd) {
  // A change that is no number (or beyond every number) has nothing an order could take.
  if (!std::isfinite(quantity.GetValue())) return false;
  RKDouble rest = quantity.GetValue();
  const std::vector<BOSupplyOrder*> orders = SupplyOrdersByDueDate(trn, this);
  // Planned orders first, then firm planned ones.
  SpreadOverOrders(trn, orders, SOS_Planned, windowStart, windowEnd, rest);
  SpreadOverOrders(trn, orders, SOS_FirmPlanned, windowStart, windowEnd, rest);
  // An increase left over goes to new orders at the window's end (a window that ends within a minute
  // of the range's start: on its first date); what an order's quantity rules cut off goes to the
  // next one. A rest so large that what the rules leave an order does not lessen it
  // (to a double both are one value) could never be ordered: that fails like a missing order.
  while (rest.IsPositive()) {
    BOSupplyOrder* order = AddSupplyOrder(trn, rest, brdates::BeforeKeptDated(windowEnd, kBeforeWindowEnd), nullptr);
    if (!order) return false;
    const double before = rest.GetValue();
    rest = 0.0;
    rest -= order->ModifyQty(trn, RKDouble(0.0));
    if (rest.GetValue() >= before) return false;
  }
  quantity = quantity - rest;
  return true;
}

bool BOWarehouseItem::FirmPlannedSupplyOrder(DBTransaction* trn, const RKDateTime& date) {
  for (BOSupplyOrder* order : SupplyOrdersByDueDate(trn, this)) {
    if (order->GetDueDate(trn) > date) break;
    if (order->CalculatedStatus(trn) == SOS_Planned) order->FirmPlanned(trn);
  }
  return true;
}
