// The calendar walk BOCalendar::CalculateEnd at two sizes of the calendar:
//  walk_10000 / walk_100000: a calendar of n working days (one period of eight hours a day, added
//    in shuffled order and committed, as a site's calendar is loaded). Each walk starts in the first
//    hour of a random working day and adds nine and a half shifts of work: it crosses ten periods.
// A walk starts with a lookup of its date among the period starts and then steps from period to
// period: its cost grows with the logarithm of the calendar's size, not with the size. The line
// "ratio calendar_walk_10x <cost at 100,000 / cost at 10,000>" must stay at or below 3. Each time is
// the running thread's CPU time of 10,000 walks, the best of seven runs; both sizes run in turn
// within a run, so that both are measured under the same machine load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"
#include "tarvandcore/RKDateTime.h"

namespace {

constexpr std::int64_t kFirstDay = 1700006400;  // 2023/11/15 00:00 UTC
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kShift = 8 * 3600;
constexpr int kWalks = 10000;
constexpr int kSizes[] = {10000, 100000};

struct Calendar {
  std::unique_ptr<DBDatabase> db;
  BOCalendar* calendar = nullptr;
  std::vector<RKDateTime> starts;  // where the walks start, in the order they run
};

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
std::map<int, Calendar> g_calendars;  // by number of periods
std::map<int, double> g_best;         // periods -> seconds of kWalks walks

void Build(int days, Calendar& c) {
  c.db = std::make_unique<DBDatabase>(g_meta.get(), RKString(u"calendar_walk"));
  c.db->Create();
  DBTransaction* trn = benchsupport::Begin(c.db.get(), u"build");
  auto* site = static_cast<BOSite*>(BOSiteI::Add(trn));
  site->SetCode(trn, RKString(u"SITE-0000001"));
  c.calendar = BOCalendar::AddCalendar(trn, RKString(u"CAL-0000001"), RKString(u"Working days"), site);
  std::vector<int> order(static_cast<std::size_t>(days));
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(42);
  std::shuffle(order.begin(), order.end(), random);
  for (int day : order) {
    const RKDateTime start(kFirstDay + day * kDay);
    BOPeriod::AddPeriod(trn, start, start + kShift, c.calendar);
  }
  benchsupport::Commit(trn, "calendar");
  std::uniform_int_distribution<int> pick(0, days - 20);
  for (int i = 0; i < kWalks; ++i) c.starts.emplace_back(kFirstDay + pick(random) * kDay + 3600);
}

// The thread's CPU seconds of kWalks walks across ten periods each.
double WalkRun(int days) {
  Calendar& c = g_calendars.at(days);
  DBTransaction* trn = benchsupport::Begin(c.db.get(), u"walk");
  const long duration = 9 * kShift + kShift / 2;
  std::int64_t sum = 0;
  const double t0 = benchsupport::ThreadSeconds();
  for (const RKDateTime& start : c.starts) sum += c.calendar->CalculateEnd(trn, start, duration).GetTime();
  const double secs = benchsupport::ThreadSeconds() - t0;
  trn->Rollback(true);
  benchmark::DoNotOptimize(sum);
  return secs;
}

void KeepBest(int days, double secs) {
  const auto it = g_best.find(days);
  if (it == g_best.end() || secs < it->second) g_best[days] = secs;
}

void CalendarWalk(benchmark::State& state) {
  for (auto _ : state) {
    double large = 0;
    for (int days : kSizes) {
      const double secs = WalkRun(days);
      KeepBest(days, secs);
      large = secs;
    }
    state.SetIterationTime(large);
  }
}

}  // namespace

// The time reported is the 100,000 periods' run.
BENCHMARK(CalendarWalk)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchsupport::LoadSchema(g_meta, g_plugin);
  for (int days : kSizes) Build(days, g_calendars[days]);
  WalkRun(kSizes[0]);  // one untimed run first: the process's one-time costs count for neither size
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best[kSizes[0]] > 0) {
    std::printf("ratio calendar_walk_10x %.3f\n", g_best[kSizes[1]] / g_best[kSizes[0]]);
    std::printf("walk across ten periods: 10,000 periods %.3f us, 100,000 periods %.3f us\n",
                g_best[kSizes[0]] * 1e6 / kWalks, g_best[kSizes[1]] * 1e6 / kWalks);
  }
  g_calendars.clear();
  return 0;
}
