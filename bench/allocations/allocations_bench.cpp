// A supply transaction's quantity halved, at two numbers of allocations:
//  allocations_1k / allocations_10k: one on-hand supply of quantity N (N = 10^3 or 10^4) firmly
//    allocated, 1 each, to N demands of quantity 1, all committed. In a new transaction the
//    supply's quantity becomes N / 2 and each of its allocations is cut to 3/4 (a re-plan that
//    spreads the shortfall over its demands), and the transaction runs its phases:
//      fire-triggers: the supply trims its allocations to its new quantity: those last in its
//        index keep their 3/4, one is cut to what is left, the first third or so is deleted;
//      validate: each allocation kept (about two thirds of them) is checked against its demand's
//        quantity and available quantity and against the supply's quantity and available quantity.
// The cost per allocation may grow as log N, not more: the available quantities are read once per
// transaction and phase, never once per allocation (the supply's would otherwise be a walk of its
// N allocations for each of them). The line "ratio allocations <cost per allocation at 10^4 / cost
// per allocation at 10^3>" must stay at or below 1.5.
// Each time is the best of fifteen runs, in CPU seconds of the running thread (the rules run on it
// alone), so that other work on the machine does not count; the two sizes run in turn. The
// databases are built once, before the clock starts. Each run makes its changes in a child
// transaction and commits it, so that both phases run; the parent, begun not to commit, then
// discards them. Before the clock starts, one run with an allocation set beyond its demand must
// fail its commit with 20036: the validate phase does run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"
#include "BenchSupport.h"

namespace {

using benchsupport::ThreadSeconds;

const RKDateTime kDay(1700006400);
constexpr double kCut = 0.75;  // each allocation's new quantity

struct Stock {
  std::unique_ptr<DBDatabase> db;
  BOSupplyTransactionI* supply = nullptr;
  std::vector<BOAllocationI*> allocations;
};

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
std::map<int, Stock> g_stocks;  // by N
std::map<int, double> g_best;   // N -> seconds of the run

template <class T>
T* AddTransaction(DBTransaction* trn, BOWarehouseItemI* item, BOTransactionType type, const char* code,
                  double quantity) {
  T* transaction = T::Add(trn);
  transaction->SetCode(trn, RKString(code));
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
  BOWarehouseSKUItemI* item = BOWarehouseSKUItemI::Add(trn);
  item->SetCode(trn, RKString(u"ITEM"));
  item->SetWarehouseP(trn, warehouse);
  s.supply = AddTransaction<BOSupplyTransactionI>(trn, item, TT_OnHandQty, "SUPPLY-0000000", n);
  // The demands come in shuffled order of their codes, so that the supply's index is not filled
  // from one end.
  std::vector<int> numbers(n);
  std::iota(numbers.begin(), numbers.end(), 1);
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(20240301u + n));
  char code[32];
  for (int number : numbers) {
    std::snprintf(code, sizeof code, "DEMAND-%07d", number);
    BODemandTransactionI* demand = AddTransaction<BODemandTransactionI>(trn, item, TT_ToIncreaseInventoryPlan, code, 1.0);
    BOAllocationI* allocation = BOAllocationI::Add(trn);
    allocation->SetType(trn, AT_Firm);
    allocation->SetOrigin(trn, AO_User);
    allocation->SetSupplyTransactionP(trn, s.supply);
    allocation->SetDemandTransactionP(trn, demand);
    allocation->SetQuantity(trn, RKDouble(1.0));
    s.allocations.push_back(allocation);
  }
  if (trn->Commit(0)) {
    std::fprintf(stderr, "the supply of %d allocations could not be committed\n", n);
    return false;
  }
  return true;
}

// The allocations the supply keeps once halved: whole ones of 3/4, and one cut to what is left.
int KeptAfterHalving(int n) {
  const double half = n / 2;
  const int whole = static_cast<int>(half / kCut);
  return whole + (half - whole * kCut > 1e-6 ? 1 : 0);
}

// Runs `change` in a child transaction, commits the child (both phases run) and discards it with
// its parent. Returns the seconds this took and whether the child's commit failed; `kept` receives
// the supply's allocations after the fire-triggers phase, `refused` whether 20036 was raised.
struct Run {
  double secs = 0;
  bool failed = false;
  bool refused = false;
  int kept = 0;
};
template <class Change>
Run InChild(Stock& s, Change change) {
  Run run;
  DBTransaction* outer =
      DBTransaction::Begin(s.db.get(), nullptr, RKString(u"discard"), nullptr, DBTransactionI::AS_NO_COMMIT, nullptr);
  const double t0 = ThreadSeconds();
  DBTransaction* trn = DBTransaction::Begin(s.db.get(), nullptr, RKString(u"halve"), outer, 0, nullptr);
  change(trn);
  trn->FireTriggers();
  run.kept = DBIndex::Count(trn, s.supply, qsBOSupplyTransaction_MetaInfoP->allocationPV);
  run.failed = trn->Commit(0);
  if (run.failed)
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) run.refused = run.refused || error->GetNumber() == 20036;
  outer->Commit(0);
  run.secs = ThreadSeconds() - t0;
  return run;
}

// The seconds of one halving at size n; 0 when the supply did not keep what it should or the
// commit failed.
double HalveRun(int n) {
  Stock& s = g_stocks.at(n);
  const Run run = InChild(s, [&](DBTransaction* trn) {
    s.supply->SetQuantity(trn, RKDouble(n / 2));
    for (BOAllocationI* allocation : s.allocations) allocation->SetQuantity(trn, RKDouble(kCut));
  });
  return !run.failed && run.kept == KeptAfterHalving(n) ? run.secs : 0;
}

// Whether the validate phase runs in the child: an allocation set beyond its demand (the supply
// given room for it) fails the commit with 20036.
bool ValidatePhaseRuns(int n) {
  Stock& s = g_stocks.at(n);
  const Run run = InChild(s, [&](DBTransaction* trn) {
    s.supply->SetQuantity(trn, RKDouble(n + 1));
    s.allocations.front()->SetQuantity(trn, RKDouble(1.5));
  });
  return run.failed && run.refused;
}

void KeepBest(int n, double secs) { benchsupport::KeepBest(g_best, n, secs); }

void Allocations(benchmark::State& state) {
  for (auto _ : state) {
    const double small = HalveRun(1000);
    const double large = HalveRun(10000);
    if (small <= 0 || large <= 0) {
      state.SkipWithError("the supply did not keep what it should, or its commit failed");
      return;
    }
    KeepBest(1000, small);
    KeepBest(10000, large);
    state.SetIterationTime(large);
  }
}

}  // namespace

// The time reported is the 10^4 run's.
BENCHMARK(Allocations)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  g_meta = std::make_unique<MTMeta>();
  g_plugin = std::make_unique<qsMTPlugin>(g_meta.get());
  g_plugin->Load();
  for (int n : {1000, 10000})
    if (!Build(n, g_stocks[n])) return 1;
  if (!ValidatePhaseRuns(1000)) {
    std::fprintf(stderr, "an allocation beyond its demand was not refused: the validate phase did not run\n");
    return 1;
  }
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
