// The computed members of warehouse items and items, each at two sizes:
//  wi_qty_db_growth: toProduceQty, totalSupplyQty and totalReleasedSupplyQty of a warehouse item of
//    200 transactions while the other warehouse items hold 20,000 transactions (10 items) or
//    2,000,000 (1,000 items). A quantity walks the item's own transactions only: ceiling 1.5.
//  wi_qty_own_growth: the same three members of a warehouse item of 1,000 or 10,000 transactions:
//    ceiling 12 (the cost follows the item's own transactions).
//  item_sum_growth: onHandQty of an item over 10 or 100 warehouse items (each with its on-hand
//    transaction and 20 others): ceiling 12.
//  onhand_lookup_growth: onHandQty and HasForecasts of a warehouse item of 100 or 100,000
//    transactions and as many orders: both are keyed look-ups, ceiling 2. A walk from the first
//    entry would not do: one transaction in ten is undated and coded with nine digits, so that it
//    sorts before the on-hand transaction, and nine orders in ten are customer order lines (each
//    with its own customer order and demand), whose class sorts before the forecasts'.
// Codes are realistic ("ITEM-0000001", "TRN-0000001") and share their leading parts; each set is
// inserted in a shuffled order, committed in transactions of at most 50,000 objects. The databases
// are built before the clock starts. The line "ratio <name> <cost at the larger size / at the
// smaller>" follows each case; each cost is the best of three runs, both sizes measured in turn
// within a run so that they share the machine's load. The reads run in a transaction that is
// rolled back. The transactions carry no orders (plain supplies and demands): the released-supply
// sum then asks each supply for its order and finds none, which is the walk the measure is about.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "classes/BODemandOrder.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"
#include "tarvandcore/RKDateTime.h"
#include "BenchSupport.h"

namespace {

using benchsupport::Begin;
using benchsupport::Code;
using benchsupport::Commit;
using benchsupport::Shuffled;

constexpr std::int64_t kDay = 1700006400;
constexpr int kChunk = 50000;  // objects per building transaction
constexpr int kRuns = 3;

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
std::map<std::string, double> g_best;  // "<name>_<size>" -> best seconds

void LoadSchema() {
  benchsupport::LoadSchema(g_meta, g_plugin);
}

RKString Text9(long number) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%09ld", number);
  return RKString(buffer);
}

// A database with a site and a warehouse; items are added to it.
struct Store {
  std::unique_ptr<DBDatabase> db;
  BOSiteI* site = nullptr;
  BOWarehouseI* warehouse = nullptr;
  long nextItem = 0;         // item codes handed out
  long nextTransaction = 0;  // transaction codes handed out
};

std::unique_ptr<Store> NewStore(const char16_t* name) {
  auto store = std::make_unique<Store>();
  store->db = std::make_unique<DBDatabase>(g_meta.get(), RKString(name));
  store->db->Create();
  DBTransaction* t = Begin(store->db.get(), u"master data");
  store->site = BOSiteI::Add(t);
  store->site->SetCode(t, RKString(u"SITE-01"));
  store->warehouse = BOWarehouseI::Add(t);
  store->warehouse->SetCode(t, RKString(u"WH-0000000"));
  store->warehouse->SetSiteP(t, store->site);
  Commit(t, "master data");
  return store;
}

BOWarehouseItemFamilyI* AddWarehouseItem(DBTransaction* t, BOWarehouseI* warehouse, BOItemFamilyI* family) {
  BOWarehouseItemFamilyI* item = BOWarehouseItemFamilyI::Add(t);
  item->SetCode(t, family->GetCode(t));
  item->SetWarehouseP(t, warehouse);
  item->SetItemFamilyP(t, family);
  return item;
}

// `count` items at the store's warehouse, each of its own item family, in a shuffled order of
// their codes.
std::vector<BOWarehouseItemFamilyI*> AddItems(Store& store, long count) {
  std::vector<BOWarehouseItemFamilyI*> items;
  DBTransaction* t = Begin(store.db.get(), u"items");
  const long first = store.nextItem;
  store.nextItem += count;
  for (long i : Shuffled(count, 7)) {
    BOItemFamilyI* family = BOItemFamilyI::Add(t);
    family->SetCode(t, Code("ITEM", first + i + 1));
    items.push_back(AddWarehouseItem(t, store.warehouse, family));
  }
  Commit(t, "items");
  return items;
}

// One item family stocked at `count` warehouses of its own, added in a shuffled order.
std::vector<BOWarehouseItemFamilyI*> AddStockedFamily(Store& store, long count, BOItemFamilyI** family) {
  std::vector<BOWarehouseItemFamilyI*> items;
  DBTransaction* t = Begin(store.db.get(), u"family");
  *family = BOItemFamilyI::Add(t);
  (*family)->SetCode(t, Code("ITEM", ++store.nextItem));
  for (long i : Shuffled(count, 7)) {
    BOWarehouseI* warehouse = BOWarehouseI::Add(t);
    warehouse->SetCode(t, Code("WH", i + 1));
    warehouse->SetSiteP(t, store.site);
    items.push_back(AddWarehouseItem(t, warehouse, *family));
  }
  Commit(t, "family");
  return items;
}

// The item's stock: its on-hand supply.
void AddOnHand(DBTransaction* t, BOWarehouseItemI* item, double quantity) {
  BOSupplyTransactionI* onHand = BOSupplyTransactionI::Add(t);
  onHand->SetWarehouseItemP(t, item);
  onHand->SetType(t, TT_OnHandQty);
  onHand->SetCode(t, item->GetCode(t));
  onHand->SetDate(t, RKDateTime::minimum);
  onHand->SetQuantity(t, RKDouble(quantity));
}

// `count` transactions of each item: plain stock supplies, inventory-plan supplies and plain stock
// demands (a demand without order is of the stock's type) in turn, dated over a year, all the items' transactions inserted in one shuffled order.
void AddTransactions(Store& store, const std::vector<BOWarehouseItemFamilyI*>& items, long count) {
  const long total = count * static_cast<long>(items.size());
  const long first = store.nextTransaction;
  store.nextTransaction += total;
  DBTransaction* t = Begin(store.db.get(), u"transactions");
  long inTransaction = 0;
  for (long i : Shuffled(total, 11)) {
    BOWarehouseItemI* item = items[static_cast<std::size_t>(i / count)];
    BOTransaction* transaction = nullptr;
    BOTransactionType type = TT_OnHandQty;
    switch (i % 3) {
      case 0:
        transaction = BOSupplyTransactionI::Add(t);
        break;
      case 1:
        transaction = BOSupplyTransactionI::Add(t);
        type = TT_ToDecreaseInventoryPlan;
        break;
      default:
        transaction = BODemandTransactionI::Add(t);
        break;
    }
    transaction->SetWarehouseItemP(t, item);
    transaction->SetType(t, type);
    // One in ten is undated and coded with nine digits, as generated transactions are: those sort
    // before the item's on-hand transaction.
    if (i % 10 == 9) {
      transaction->SetCode(t, Text9(first + i + 1));
      transaction->SetDate(t, RKDateTime::minimum);
    } else {
      transaction->SetCode(t, Code("TRN", first + i + 1));
      transaction->SetDate(t, RKDateTime(kDay + (i % 365) * 86400));
    }
    transaction->SetQuantity(t, RKDouble(1.0 + static_cast<double>(i % 5)));
    if (++inTransaction == kChunk) {
      Commit(t, "transactions");
      t = Begin(store.db.get(), u"transactions");
      inTransaction = 0;
    }
  }
  Commit(t, "transactions");
}

// `count` orders of the item: customer order lines, whose class sorts before the forecasts' in the
// item's order index, and one forecast in ten (of quantity 0, which needs no demand transaction).
void AddOrders(Store& store, BOWarehouseItemFamilyI* item, long count) {
  DBTransaction* t = Begin(store.db.get(), u"orders");
  auto* customer = static_cast<BOCustomer*>(DBLObj::Add(t, qs_MetaInfo_.BOCustomerP));
  customer->SetCode(t, RKString(u"CUST-0001"));
  long inTransaction = 0;
  for (long i : Shuffled(count, 13)) {
    const bool forecast = i % 10 == 0;
    const RKDateTime due(kDay + (i % 365) * 86400);
    if (forecast) {
      // Forecasts keep no code: they are told apart by their due dates, an hour apart.
      BOOrder* order = BOForecastI::Add(t);
      order->SetWarehouseItemP(t, item);
      order->SetQuantity(t, RKDouble(0.0));
      order->SetDueDate(t, RKDateTime(kDay + i * 3600));
    } else {
      BOCustomerOrderLine::AddCustomerOrderLine(t, due, RKDouble(1.0), Code("ORD", i + 1), due, false, RKDouble(1.0),
                                                false, ST_Distribution,
                                                static_cast<BOWarehouseItem*>(static_cast<BOWarehouseItemI*>(item)),
                                                customer);
    }
    if (++inTransaction == kChunk) {
      Commit(t, "orders");
      t = Begin(store.db.get(), u"orders");
      inTransaction = 0;
    }
  }
  Commit(t, "orders");
}

// Runs `read` `reps` times in a transaction that is rolled back; keeps the best time under `key`.
template <class Read>
double Measure(DBDatabase* db, const std::string& key, int reps, Read read) {
  DBTransaction* t = Begin(db, u"read");
  const auto t0 = std::chrono::steady_clock::now();
  double sink = 0;
  for (int r = 0; r < reps; ++r) sink += read(t);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t->Rollback(true);
  benchmark::DoNotOptimize(sink);
  const auto it = g_best.find(key);
  if (it == g_best.end() || secs < it->second) g_best[key] = secs;
  return secs;
}

std::string Key(const char* name, long size) { return std::string(name) + "_" + std::to_string(size); }

// The three sums a planner reads of one warehouse item, each through the database (the released
// supply is a member of the completed schema, without accessor of its own).
double ThreeSums(DBTransaction* t, BOWarehouseItemI* item) {
  static MTMember* const released = item->GetClassP()->FindMember(RKString(u"totalReleasedSupplyQty"));
  RKDouble releasedQty = 0.0;
  DBValue value(DBValue::DBDOUBLE, 0, &releasedQty);
  item->Get(t, released, value);
  return item->GetToProduceQty(t) + item->GetTotalSupplyQty(t) + releasedQty;
}

// A case: its name, the two sizes, and one database per size with the object the reads start from.
struct Case {
  const char* name;
  long sizes[2];
  int reps;
  std::unique_ptr<Store> stores[2];
  DBLObj* subject[2] = {nullptr, nullptr};
  double (*read)(DBTransaction*, DBLObj*);
};

void RunCase(benchmark::State& state, Case& c) {
  for (auto _ : state) {
    double total = 0;
    for (int s = 0; s < 2; ++s)
      total += Measure(c.stores[s]->db.get(), Key(c.name, c.sizes[s]), c.reps,
                       [&](DBTransaction* t) { return c.read(t, c.subject[s]); });
    state.SetIterationTime(total);
  }
}

Case g_dbGrowth{"wi_qty_db_growth", {20000, 2000000}, 200, {}, {}, [](DBTransaction* t, DBLObj* o) {
                  return ThreeSums(t, static_cast<BOWarehouseItemI*>(o));
                }};
Case g_ownGrowth{"wi_qty_own_growth", {1000, 10000}, 20, {}, {}, [](DBTransaction* t, DBLObj* o) {
                   return ThreeSums(t, static_cast<BOWarehouseItemI*>(o));
                 }};
Case g_itemSum{"item_sum_growth", {10, 100}, 2000, {}, {}, [](DBTransaction* t, DBLObj* o) {
                 return static_cast<double>(static_cast<BOItemI*>(o)->GetOnHandQty(t));
               }};
Case g_lookup{"onhand_lookup_growth", {100, 100000}, 50000, {}, {}, [](DBTransaction* t, DBLObj* o) {
                auto* item = static_cast<BOWarehouseItemI*>(o);
                return static_cast<double>(item->GetOnHandQty(t)) + (item->HasForecasts(t) ? 1.0 : 0.0);
              }};

void BuildDbGrowth() {
  for (int s = 0; s < 2; ++s) {
    Store& store = *(g_dbGrowth.stores[s] = NewStore(u"db_growth"));
    const long others = g_dbGrowth.sizes[s] / 2000;
    std::vector<BOWarehouseItemFamilyI*> items = AddItems(store, others);
    AddTransactions(store, items, 2000);
    std::vector<BOWarehouseItemFamilyI*> subject = AddItems(store, 1);
    AddTransactions(store, subject, 200);
    g_dbGrowth.subject[s] = subject.front();
  }
}

void BuildOwnGrowth() {
  for (int s = 0; s < 2; ++s) {
    Store& store = *(g_ownGrowth.stores[s] = NewStore(u"own_growth"));
    std::vector<BOWarehouseItemFamilyI*> subject = AddItems(store, 1);
    AddTransactions(store, subject, g_ownGrowth.sizes[s]);
    g_ownGrowth.subject[s] = subject.front();
  }
}

void BuildItemSum() {
  for (int s = 0; s < 2; ++s) {
    Store& store = *(g_itemSum.stores[s] = NewStore(u"item_sum"));
    BOItemFamilyI* family = nullptr;
    std::vector<BOWarehouseItemFamilyI*> items = AddStockedFamily(store, g_itemSum.sizes[s], &family);
    AddTransactions(store, items, 20);
    DBTransaction* t = Begin(store.db.get(), u"on hand");
    for (BOWarehouseItemFamilyI* item : items) AddOnHand(t, item, 3.0);
    Commit(t, "on hand");
    g_itemSum.subject[s] = family;
  }
}

void BuildLookup() {
  for (int s = 0; s < 2; ++s) {
    Store& store = *(g_lookup.stores[s] = NewStore(u"lookup"));
    std::vector<BOWarehouseItemFamilyI*> subject = AddItems(store, 1);
    AddTransactions(store, subject, g_lookup.sizes[s]);
    DBTransaction* t = Begin(store.db.get(), u"on hand");
    AddOnHand(t, subject.front(), 5.0);
    Commit(t, "on hand");
    AddOrders(store, subject.front(), g_lookup.sizes[s]);
    g_lookup.subject[s] = subject.front();
  }
}

// Each case's databases are built on its first run, outside the measured reads.
template <Case* C, void (*Build)()>
void Bench(benchmark::State& state) {
  if (!C->stores[0]) {
    const auto t0 = std::chrono::steady_clock::now();
    Build();
    std::printf("built %s in %.1f s\n", C->name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  RunCase(state, *C);
  // The databases are large: released once the case is measured.
  for (auto& store : C->stores) store.reset();
}

BENCHMARK(Bench<&g_lookup, &BuildLookup>)->Name("onhand_lookup")->Iterations(kRuns)->UseManualTime();
BENCHMARK(Bench<&g_itemSum, &BuildItemSum>)->Name("item_sum")->Iterations(kRuns)->UseManualTime();
BENCHMARK(Bench<&g_ownGrowth, &BuildOwnGrowth>)->Name("wi_qty_own")->Iterations(kRuns)->UseManualTime();
BENCHMARK(Bench<&g_dbGrowth, &BuildDbGrowth>)->Name("wi_qty_db")->Iterations(kRuns)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  RKScopedTimeZone zone("UTC");
  LoadSchema();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const Case* c : {&g_dbGrowth, &g_ownGrowth, &g_itemSum, &g_lookup}) {
    const std::string small = Key(c->name, c->sizes[0]), large = Key(c->name, c->sizes[1]);
    if (!g_best.count(small) || !g_best.count(large)) continue;
    std::printf("ratio %s %.3f\n", c->name, g_best[large] / g_best[small]);
  }
  return 0;
}
