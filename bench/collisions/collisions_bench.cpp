// The renumbering pass of a site's order codes (BOSite::ResolveCollisions) at two sizes of the
// site, on the work of the fire-triggers phase after a planning run added orders:
//  collisions_10k / collisions_100k: a site holding M = 10^4 or 10^5 committed purchase orders
//    numbered 1 to M in a shuffled order (codes "%08d", 100 orders to a warehouse item, so the
//    indexes hold their keys in any order of the numbers); in a new transaction 100 orders are
//    added whose codes repeat numbers already taken, then the site's pass runs: it takes the M
//    numbers, finds the 100 duplicates and hands each the counter's next free number, starting from
//    the counter's value 1 (every number up to M is taken, so the first search passes all of them).
// The pass walks every order of the site and sorts their numbers: its cost may grow as M log M,
// not more. The line "ratio collisions <cost at 10^5 / cost at 10^4>" must stay at or below 13.
// Each time is the best of seven runs; the two sizes run in turn, so that both are measured under
// the same machine load. The databases are built once, before the clock starts; each run adds its
// 100 orders in a transaction of its own, times the pass, and rolls the transaction back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"

namespace {

constexpr int kAdded = 100;
constexpr int kOrdersPerItem = 100;
const RKDateTime kDay(1700006400);

struct Site {
  std::unique_ptr<DBDatabase> db;
  BOSite* site = nullptr;
  std::vector<BOWarehouseItemI*> items;
  std::vector<int> numbers;  // the numbers taken, in the order of the orders added
};

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
std::map<int, Site> g_sites;      // by M
std::map<int, double> g_best;     // M -> seconds of the pass

DBTransaction* Begin(DBDatabase* db) {
  return DBTransaction::Begin(db, nullptr, RKString(u"bench"), nullptr, 0, nullptr);
}

// A planned purchase order with its supplying step and the step's output.
BOPurchaseOrderI* AddOrder(DBTransaction* trn, BOWarehouseItemI* item, int number) {
  BOPurchaseOrderI* order = BOPurchaseOrderI::Add(trn);
  order->SetCode(trn, RKString::Format("%08d", number));
  order->SetWarehouseItemP(trn, item);
  order->SetQuantity(trn, RKDouble(10.0));
  order->SetDueDate(trn, kDay);
  BOBOMStepI* step = BOBOMStepI::Add(trn);
  step->SetCode(trn, RKString(u"10"));
  step->SetPlannedSupplyOrderP(trn, order);
  order->SetSOStepSupplyingP(trn, step);
  // The step's output, the supplying transaction a planned order must have.
  BOSOStepSupplyTransactionI* output = BOSOStepSupplyTransactionI::Add(trn);
  output->SetCode(trn, RKString::Format("%08d-OUT", number));
  output->SetDate(trn, kDay);
  output->SetQuantity(trn, RKDouble(10.0));
  output->SetType(trn, order->GetTransactionType());
  output->SetWarehouseItemP(trn, item);
  output->SetSOStepP(trn, step);
  return order;
}

bool Build(int m, Site& s) {
  s.db = std::make_unique<DBDatabase>(g_meta.get(), RKString(u"collisions"));
  s.db->Create();
  DBTransaction* trn = Begin(s.db.get());
  s.site = static_cast<BOSite*>(BOSiteI::Add(trn));
  s.site->SetCode(trn, RKString(u"PLANT"));
  BOWarehouseI* warehouse = BOWarehouseI::Add(trn);
  warehouse->SetCode(trn, RKString(u"W"));
  warehouse->SetSiteP(trn, s.site);
  for (int i = 0; i < m / kOrdersPerItem; ++i) {
    BOWarehouseSKUItemI* item = BOWarehouseSKUItemI::Add(trn);
    item->SetCode(trn, RKString::Format("ITEM-%05d", i));
    item->SetWarehouseP(trn, warehouse);
    s.items.push_back(item);
  }
  s.numbers.resize(static_cast<std::size_t>(m));
  std::iota(s.numbers.begin(), s.numbers.end(), 1);
  std::shuffle(s.numbers.begin(), s.numbers.end(), std::mt19937(20261216));
  for (int i = 0; i < m; ++i) AddOrder(trn, s.items[static_cast<std::size_t>(i / kOrdersPerItem)], s.numbers[i]);
  if (trn->Commit(0)) {
    std::fprintf(stderr, "the site of %d orders could not be committed\n", m);
    for (const RKSmartPtr<RKErrorI>& e : trn->GetErrors()) std::fprintf(stderr, "  error %d\n", static_cast<int>(e->GetNumber()));
    return false;
  }
  return true;
}

// The seconds of one pass at size m; 0 when the pass did not renumber what it should.
double PassRun(int m) {
  Site& s = g_sites.at(m);
  DBTransaction* trn = Begin(s.db.get());
  std::vector<BOPurchaseOrderI*> added;
  for (int i = 0; i < kAdded; ++i)
    added.push_back(AddOrder(trn, s.items[static_cast<std::size_t>(i) % s.items.size()],
                             s.numbers[static_cast<std::size_t>(i) * 97 % s.numbers.size()]));
  const auto t0 = std::chrono::steady_clock::now();
  const bool done = s.site->ResolveCollisions(trn, false);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Every added order holds a number past M: the M + 1 onwards that the pass handed out.
  bool renumbered = done;
  for (BOPurchaseOrderI* order : added) renumbered = renumbered && order->GetCode(trn).AsInt() > m;
  trn->Rollback(true);
  return renumbered ? secs : 0;
}

void KeepBest(int m, double secs) {
  const auto it = g_best.find(m);
  if (it == g_best.end() || secs < it->second) g_best[m] = secs;
}

void Collisions(benchmark::State& state) {
  for (auto _ : state) {
    const double small = PassRun(10000);
    const double large = PassRun(100000);
    if (small <= 0 || large <= 0) {
      state.SkipWithError("the pass did not renumber the added orders");
      return;
    }
    KeepBest(10000, small);
    KeepBest(100000, large);
    state.SetIterationTime(large);
  }
}

}  // namespace

// The time reported is the 10^5 run's.
BENCHMARK(Collisions)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  g_meta = std::make_unique<MTMeta>();
  g_plugin = std::make_unique<qsMTPlugin>(g_meta.get());
  g_plugin->Load();
  for (int m : {10000, 100000})
    if (!Build(m, g_sites[m])) return 1;
  PassRun(10000);  // one untimed run first: the process's one-time costs count for neither size
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best.count(10000) && g_best.count(100000) && g_best[10000] > 0) {
    std::printf("ratio collisions %.3f\n", g_best[100000] / g_best[10000]);
    std::printf("renumbering pass: 10^4 orders %.2f ms, 10^5 orders %.2f ms\n", g_best[10000] * 1e3,
                g_best[100000] * 1e3);
  }
  g_sites.clear();
  return 0;
}
