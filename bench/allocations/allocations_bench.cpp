// The trimming of a supply transaction's allocations when its quantity is halved, at two numbers of
// allocations:
//  allocations_1k / allocations_10k: one on-hand supply of quantity N (N = 10^3 or 10^4) firmly
//    allocated, 1 each, to N demands of quantity 1, all committed; in a new transaction the
//    supply's quantity becomes N / 2 and the transaction runs its phases (fire-triggers: the supply
//    trims its allocations, the last N / 2 keep theirs and the others are deleted; validate: the
//    checks of the allocations and transactions changed).
// The cost per allocation may grow as log N, not more: the available quantities are read once per
// transaction and phase, never once per allocation. The line "ratio allocations <cost per
// allocation at 10^4 / cost per allocation at 10^3>" must stay at or below 1.5.
// Each time is the best of seven runs; the two sizes run in turn, so that both are measured under
// the same machine load. The databases are built once, before the clock starts; each run's
// transaction runs its phases and discards its changes (a transaction begun not to commit).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"

namespace {

const RKDateTime kDay(1700006400);

struct Stock {
  std::unique_ptr<DBDatabase> db;
  BOSupplyTransactionI* supply = nullptr;
};

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
std::map<int, Stock> g_stocks;  // by N
std::map<int, double> g_best;   // N -> seconds of the run

template <class T>
T* AddTransaction(DBTransaction* trn, BOWarehouseItemI* item, BOTransactionType type, int number, double quantity) {
  T* transaction = T::Add(trn);
  transaction->SetCode(trn, RKString::Format("%09d", number));
  transaction->SetType(trn, type);
  transaction->SetWarehouseItemP(trn, item);
  transaction->SetDate(trn, kDay);
  transaction->SetQuantity(trn, RKDouble(quantity));
  return transaction;
}

bool Build(int n, Stock& s) {
  s.db = std::make_unique<DBDatabase>(g_meta.get(), RKString(u"allocations"));
  s.db->Create();
  DBTransaction* trn = DBTransaction::Begin(s.db.get(), nullptr, RKString(u"build"), nullptr, 0, nullptr);
  BOSiteI* site = BOSiteI::Add(trn);
  site->SetCode(trn, RKString(u"PLANT"));
  BOWarehouseI* warehouse = BOWarehouseI::Add(trn);
  warehouse->SetCode(trn, RKString(u"W"));
  warehouse->SetSiteP(trn, site);
  BOSKUItemI* sku = BOSKUItemI::Add(trn);
  sku->SetCode(trn, RKString(u"SKU"));
  BOWarehouseSKUItemI* item = BOWarehouseSKUItemI::Add(trn);
  item->SetCode(trn, RKString(u"ITEM"));
  item->SetWarehouseP(trn, warehouse);
  item->SetSKUItemP(trn, sku);
  s.supply = AddTransaction<BOSupplyTransactionI>(trn, item, TT_OnHandQty, 0, n);
  for (int i = 1; i <= n; ++i) {
    BODemandTransactionI* demand = AddTransaction<BODemandTransactionI>(trn, item, TT_ToIncreaseInventoryPlan, i, 1.0);
    BOAllocationI* allocation = BOAllocationI::Add(trn);
    allocation->SetType(trn, AT_Firm);
    allocation->SetOrigin(trn, AO_User);
    allocation->SetSupplyTransactionP(trn, s.supply);
    allocation->SetDemandTransactionP(trn, demand);
    allocation->SetQuantity(trn, RKDouble(1.0));
  }
  if (trn->Commit(0)) {
    std::fprintf(stderr, "the supply of %d allocations could not be committed\n", n);
    return false;
  }
  return true;
}

// The seconds of one run at size n; 0 when the supply did not keep exactly half its allocations.
double HalveRun(int n) {
  Stock& s = g_stocks.at(n);
  DBTransaction* trn =
      DBTransaction::Begin(s.db.get(), nullptr, RKString(u"halve"), nullptr, DBTransactionI::AS_NO_COMMIT, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  s.supply->SetQuantity(trn, RKDouble(n / 2));
  trn->FireTriggers();
  const int kept = DBIndex::Count(trn, s.supply, qsBOSupplyTransaction_MetaInfoP->allocationPV);
  const bool failed = trn->Commit(0);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return !failed && kept == n / 2 ? secs : 0;
}

void KeepBest(int n, double secs) {
  const auto it = g_best.find(n);
  if (it == g_best.end() || secs < it->second) g_best[n] = secs;
}

void Allocations(benchmark::State& state) {
  for (auto _ : state) {
    const double small = HalveRun(1000);
    const double large = HalveRun(10000);
    if (small <= 0 || large <= 0) {
      state.SkipWithError("the supply did not keep half its allocations");
      return;
    }
    KeepBest(1000, small);
    KeepBest(10000, large);
    state.SetIterationTime(large);
  }
}

}  // namespace

// The time reported is the 10^4 run's.
BENCHMARK(Allocations)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  g_meta = std::make_unique<MTMeta>();
  g_plugin = std::make_unique<qsMTPlugin>(g_meta.get());
  g_plugin->Load();
  for (int n : {1000, 10000})
    if (!Build(n, g_stocks[n])) return 1;
  HalveRun(1000);  // one untimed run first: the process's one-time costs count for neither size
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best.count(1000) && g_best.count(10000) && g_best[1000] > 0) {
    std::printf("ratio allocations %.3f\n", (g_best[10000] / 10000) / (g_best[1000] / 1000));
    std::printf("halving the supply: 10^3 allocations %.2f ms, 10^4 allocations %.2f ms\n", g_best[1000] * 1e3,
                g_best[10000] * 1e3);
  }
  g_stocks.clear();
  return 0;
}
