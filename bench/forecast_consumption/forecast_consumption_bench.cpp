// Forecast consumptions loaded onto one forecast in one transaction, at two numbers of consumptions:
//  consumption_2k / consumption_20k: one forecast of the item "ITEM-0000001", due beyond the forecast
//    time fence with an original quantity of 2k (k = 2,000 or 20,000), and k historical demands of
//    quantity 1 ("HD-0000001" ... added in shuffled order), all committed. In a new transaction each
//    historical demand consumes 1 of the forecast (BOForecastConsumption::AddForecastConsumption)
//    and the transaction runs its phases: the forecast's quantity follows its consumptions, the
//    consumptions are checked against their demands.
// The forecast is recalculated once for the consumptions one fire-triggers pass delivers, not once
// per consumption: the cost per consumption stays flat (a recalculation per consumption would sum k
// consumptions k times). The line "ratio forecast_consumption <cost per consumption at 20,000 / at
// 2,000>" must stay at or below 2.
// Each time is the best of seven runs; the two sizes run in turn, so that both are measured under
// the same machine load. The databases are built once, before the clock starts; each run's
// transaction runs its phases and discards its changes (a transaction begun not to commit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "admin/BOParameter.h"
#include "classes/BODemandOrder.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"

namespace {

const RKDateTime kDay(1700006400);
constexpr int kSizes[] = {2000, 20000};

struct Demand {
  std::unique_ptr<DBDatabase> db;
  BOForecast* forecast = nullptr;
  std::vector<BOHistoricalDemandTransaction*> history;
};

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
std::map<int, Demand> g_demands;  // by k
std::map<int, double> g_best;     // k -> seconds of the run

bool Build(int k, Demand& d) {
  d.db = std::make_unique<DBDatabase>(g_meta.get(), RKString(u"forecast consumption"));
  d.db->Create();
  DBTransaction* trn = DBTransaction::Begin(d.db.get(), nullptr, RKString(u"build"), nullptr, 0, nullptr);
  BOSiteI* site = BOSiteI::Add(trn);
  site->SetCode(trn, RKString(u"PLANT"));
  BOWarehouseI* warehouse = BOWarehouseI::Add(trn);
  warehouse->SetCode(trn, RKString(u"W"));
  warehouse->SetSiteP(trn, site);
  BOSKUItemI* sku = BOSKUItemI::Add(trn);
  sku->SetCode(trn, RKString(u"ITEM-0000001"));
  auto* item = static_cast<BOWarehouseItem*>(static_cast<BOWarehouseItemI*>(BOWarehouseSKUItemI::Add(trn)));
  item->SetCode(trn, RKString(u"ITEM-0000001"));
  item->SetWarehouseP(trn, warehouse);
  static_cast<BOWarehouseSKUItemI*>(static_cast<BOWarehouseItemI*>(item))->SetSKUItemP(trn, sku);
  // A year after the planner start: beyond the fence, its remainder is demand.
  d.forecast = BOForecast::AddForecast(trn, BOParameter::GetPlannerStartDate(trn) + 365 * 86400, RKDouble(2.0 * k), RKDouble(2.0 * k), RKString(),
                                       item);
  std::vector<int> numbers(k);
  std::iota(numbers.begin(), numbers.end(), 1);
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(k));
  for (int number : numbers)
    d.history.push_back(BOHistoricalDemandTransaction::AddHistoricalDemandTransaction(
        trn, item, RKDouble(1.0), kDay - 86400, false, RKString::Format("HD-%07d", number)));
  if (trn->Commit(0)) {
    std::fprintf(stderr, "the forecast and its %d historical demands could not be committed\n", k);
    return false;
  }
  return true;
}

// The seconds of one run at size k; 0 when the forecast's quantity did not follow its consumptions
// or the transaction failed.
double ConsumeRun(int k) {
  Demand& d = g_demands.at(k);
  DBTransaction* trn = DBTransaction::Begin(d.db.get(), nullptr, RKString(u"consume"), nullptr,
                                            DBTransactionI::AS_NO_COMMIT, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  for (BOHistoricalDemandTransaction* history : d.history)
    BOForecastConsumption::AddForecastConsumption(trn, RKDouble(1.0), d.forecast, nullptr, history);
  trn->FireTriggers();
  const bool followed = RKDouble::Compare(d.forecast->GetQuantity(trn), RKDouble(1.0 * k)) == 0;
  const bool failed = trn->Commit(0);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return !failed && followed ? secs : 0;
}

void KeepBest(int k, double secs) {
  const auto it = g_best.find(k);
  if (it == g_best.end() || secs < it->second) g_best[k] = secs;
}

void ForecastConsumption(benchmark::State& state) {
  for (auto _ : state) {
    const double small = ConsumeRun(kSizes[0]);
    const double large = ConsumeRun(kSizes[1]);
    if (small <= 0 || large <= 0) {
      state.SkipWithError("the forecast's quantity did not follow its consumptions");
      return;
    }
    KeepBest(kSizes[0], small);
    KeepBest(kSizes[1], large);
    state.SetIterationTime(large);
  }
}

}  // namespace

// The time reported is the 20,000 run's.
BENCHMARK(ForecastConsumption)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  RKScopedTimeZone zone("UTC");
  g_meta = std::make_unique<MTMeta>();
  g_plugin = std::make_unique<qsMTPlugin>(g_meta.get());
  g_plugin->Load();
  for (int k : kSizes)
    if (!Build(k, g_demands[k])) return 1;
  ConsumeRun(kSizes[0]);  // one untimed run first: the process's one-time costs count for neither size
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best.count(kSizes[0]) && g_best.count(kSizes[1]) && g_best[kSizes[0]] > 0)
    std::printf("ratio forecast_consumption %.3f\n",
                (g_best[kSizes[1]] / kSizes[1]) / (g_best[kSizes[0]] / kSizes[0]));
  g_demands.clear();
  return 0;
}
