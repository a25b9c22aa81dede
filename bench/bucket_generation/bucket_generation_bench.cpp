// Daily bucket generation at two sizes, as the bucket rules handle it: a calendar bucket type with
// one used period (a capacity refers to it) generates its daily periods over n days (n = 3,650 and
// 36,500) and commits, then generates the same window again (the cleaning deletes the unused
// periods after the used one and the generation lays them again) and commits. Every added period
// is checked against the last used period and every deleted one against the used span, so the work
// stays in proportion to the periods only when neither check walks the grid. The line
// "ratio bucket_generation_10x <cost at 36,500 / cost at 3,650>" stays at 11 or below when it does.
// Each time is the running thread's CPU time, the best of five runs; both sizes run in turn within a
// run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"
#include "tarvandcore/RKDateTime.h"
#include "BenchSupport.h"

namespace {

using benchsupport::Begin;
using benchsupport::Commit;

constexpr std::int64_t kStart = 1704067200;  // 2024/01/01 00:00 UTC
constexpr std::int64_t kDay = 86400;
constexpr int kSizes[] = {3650, 36500};

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
std::map<int, double> g_best;  // days -> best seconds

void LoadSchema() {
  benchsupport::LoadSchema(g_meta, g_plugin);
}

struct Grid {
  std::unique_ptr<DBDatabase> db;
  BOCalendarBucketType* type = nullptr;
};

// A daily type in a zone without daylight saving, its first period used, a second one after it.
std::unique_ptr<Grid> UsedGrid() {
  auto grid = std::make_unique<Grid>();
  grid->db = std::make_unique<DBDatabase>(g_meta.get(), RKString(u"buckets"));
  grid->db->Create();
  DBTransaction* t = Begin(grid->db.get(), u"master data");
  BOSiteI* site = BOSiteI::Add(t);
  site->SetCode(t, RKString(u"SITE-0000001"));
  BOWarehouseI* warehouse = BOWarehouseI::Add(t);
  warehouse->SetCode(t, RKString(u"WH-0000001"));
  warehouse->SetSiteP(t, site);
  auto* type = static_cast<BOCalendarBucketType*>(BOCalendarBucketTypeI::Add(t));
  type->SetCode(t, RKString(u"BUCKET-0000001"));
  type->SetPeriodType(t, PT_Daily);
  type->SetDay(t, 0);
  type->SetTime(t, 0);
  type->SetTimeZone(t, RKTimeZone(22));  // TZ_Gmt
  BOBucketPeriod* used = BOBucketPeriod::AddBucketPeriod(t, type, RKDateTime(kStart));
  BOBucketPeriod::AddBucketPeriod(t, type, RKDateTime(kStart + kDay));
  BOStorageResourceI* shelf = BOStorageResourceI::Add(t);
  shelf->SetCode(t, RKString(u"SHELF-0000001"));
  shelf->SetToWarehouseP(t, warehouse);
  shelf->SetBucketTypeP(t, type);
  BOCapacityCategoryI* category = BOCapacityCategoryI::Add(t);
  category->SetCode(t, RKString(u"CAT-0000001"));
  BOCapacityUOMI* uom = BOCapacityUOMI::Add(t);
  uom->SetCode(t, RKString(u"UOM-0000001"));
  BOCapacityProfileI* profile = BOCapacityProfileI::Add(t);
  profile->SetCapacityResourceP(t, shelf);
  profile->SetCapacityCategoryP(t, category);
  profile->SetCapacityUOMP(t, uom);
  BOCapacityI* capacity = BOCapacityI::Add(t);
  capacity->SetCapacityProfileP(t, profile);
  capacity->SetBucketPeriodP(t, used);
  Commit(t, "master data");
  grid->type = type;
  return grid;
}

// Generation over n days, committed, then the same window generated again and committed.
double GenerateTwice(int n) {
  std::unique_ptr<Grid> grid = UsedGrid();
  const RKDateTime from(kStart), to(kStart + std::int64_t(n) * kDay);
  const double t0 = benchsupport::ThreadSeconds();
  for (const char16_t* name : {u"generate", u"regenerate"}) {
    DBTransaction* t = Begin(grid->db.get(), name);
    if (!grid->type->GenerateBucketPeriod(t, from, to)) {
      std::fprintf(stderr, "the generation over %d days added nothing\n", n);
      std::exit(1);
    }
    Commit(t, "generation");
  }
  const double secs = benchsupport::ThreadSeconds() - t0;
  DBTransaction* read = Begin(grid->db.get(), u"count");
  const int periods = DBIndex::Count(read, grid->type, qsBOBucketType_MetaInfo_.bucketPeriodPV);
  read->Rollback(true);
  if (periods != n + 1) {
    std::fprintf(stderr, "%d days gave %d periods\n", n, periods);
    std::exit(1);
  }
  return secs;
}

void Generation(benchmark::State& state) {
  for (auto _ : state) {
    double total = 0;
    for (int n : kSizes) {
      const double secs = GenerateTwice(n);
      benchsupport::KeepBest(g_best, n, secs);
      total += secs;
    }
    state.SetIterationTime(total);
  }
}

}  // namespace

BENCHMARK(Generation)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  RKScopedTimeZone zone("UTC");
  LoadSchema();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("ratio bucket_generation_10x %.3f\n", g_best[kSizes[1]] / g_best[kSizes[0]]);
  return 0;
}
