// Rescheduling one resource assignment (BOResource::Schedule) on a calendar of 100,000 working days
// (one period of eight hours a day, added in shuffled order and committed), at two sizes of work:
//  reschedule_100 / reschedule_1000: the assignment of an operation step was scheduled once across
//    n periods (n capacity uses); it is scheduled again from a later start, across n periods, so
//    that each capacity use is rebooked onto a new period. Each reschedule runs in a transaction of
//    its own, which is rolled back (the order is a bare one, held in an open parent transaction).
// Scheduling starts with a lookup of the start among the period starts and then steps from period
// to period, booking one capacity use per period it crosses: its cost grows with the periods the
// work crosses, not with the calendar. The line "ratio scheduling_10x <cost at 1,000 / cost at
// 100>" must stay at or below 11. Each time is the running thread's CPU time of 50 Schedule calls,
// the best of seven runs; both sizes run in turn within a run, so that both are measured under the
// same machine load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"
#include "tarvandcore/RKDateTime.h"

namespace {

constexpr std::int64_t kFirstDay = 1700006400;  // 2023/11/15 00:00 UTC
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kShift = 8 * 3600;
constexpr int kDays = 100000;
constexpr int kWork[] = {100, 1000};  // periods crossed
constexpr int kRepeats = 50;          // reschedules timed per size and run

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
std::unique_ptr<DBDatabase> g_db;
DBTransaction* g_setup = nullptr;  // holds the order, its steps and their assignments; never committed
BOResource* g_resource = nullptr;
std::map<int, BOResourceAssignment*> g_assignments;  // by periods crossed
std::map<int, double> g_best;                        // periods crossed -> seconds of kRepeats schedules

BOResourceAssignment* AddAssignment(DBTransaction* trn, BOPurchaseOrder* order, int number) {
  auto* step = static_cast<BOOperationStep*>(BOOperationStepI::Add(trn));
  step->SetCode(trn, RKString::Format("STEP-%07d", number));
  step->SetPlannedSupplyOrderP(trn, order);
  return BOResourceAssignment::AddResourceAssignment(trn, step, g_resource, 0, 0, 0, CT_Infinite);
}

// Work of n periods from the first hour of day `day`: n - 1 whole shifts and seven hours.
void Schedule(DBTransaction* trn, BOResourceAssignment* assignment, int day, int periods) {
  RKDateTime start(kFirstDay + day * kDay + 3600);
  RKDateTime end = RKDateTime::maximum;
  g_resource->Schedule(trn, assignment, start, end, 0, (periods - 1) * kShift + 7 * 3600);
}

void Build() {
  g_db = std::make_unique<DBDatabase>(g_meta.get(), RKString(u"scheduling"));
  g_db->Create();
  DBTransaction* trn = benchsupport::Begin(g_db.get(), u"build");
  auto* site = static_cast<BOSite*>(BOSiteI::Add(trn));
  site->SetCode(trn, RKString(u"SITE-0000001"));
  BOCalendar* calendar = BOCalendar::AddCalendar(trn, RKString(u"CAL-0000001"), RKString(u"Working days"), site);
  std::vector<int> order(static_cast<std::size_t>(kDays));
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(42);
  std::shuffle(order.begin(), order.end(), random);
  for (int day : order) {
    const RKDateTime start(kFirstDay + day * kDay);
    BOPeriod::AddPeriod(trn, start, start + kShift, calendar);
  }
  auto* resource = static_cast<BOProductionResource*>(BOProductionResourceI::Add(trn));
  resource->SetCode(trn, RKString(u"RES-0000001"));
  resource->SetSiteP(trn, site);
  resource->SetCalendarP(trn, calendar);
  g_resource = resource;
  benchsupport::Commit(trn, "calendar");

  // The order and its steps stay in an open transaction: each run works in a child of it.
  g_setup = benchsupport::Begin(g_db.get(), u"setup");
  auto* po = static_cast<BOPurchaseOrder*>(BOPurchaseOrderI::Add(g_setup));
  po->SetCode(g_setup, RKString(u"PO-0000001"));
  int number = 0;
  for (int periods : kWork) {
    BOResourceAssignment* assignment = AddAssignment(g_setup, po, ++number);
    Schedule(g_setup, assignment, 10, periods);
    g_assignments[periods] = assignment;
  }
}

// The thread's CPU seconds of kRepeats reschedules across n periods, each from another day; the
// transaction is rolled back, so that each run starts from the same capacity uses.
double ScheduleRun(int periods) {
  BOResourceAssignment* assignment = g_assignments.at(periods);
  double secs = 0;
  for (int i = 1; i <= kRepeats; ++i) {
    DBTransaction* trn = DBTransaction::Begin(g_db.get(), nullptr, RKString(u"reschedule"), g_setup, 0, nullptr);
    const double t0 = benchsupport::ThreadSeconds();
    Schedule(trn, assignment, 10 + i * 4001, periods);
    secs += benchsupport::ThreadSeconds() - t0;
    trn->Rollback(true);
  }
  return secs;
}

void KeepBest(int periods, double secs) {
  const auto it = g_best.find(periods);
  if (it == g_best.end() || secs < it->second) g_best[periods] = secs;
}

void Reschedule(benchmark::State& state) {
  for (auto _ : state) {
    double large = 0;
    for (int periods : kWork) {
      const double secs = ScheduleRun(periods);
      KeepBest(periods, secs);
      large = secs;
    }
    state.SetIterationTime(large);
  }
}

}  // namespace

// The time reported is the 1,000 periods' run.
BENCHMARK(Reschedule)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchsupport::LoadSchema(g_meta, g_plugin);
  Build();
  ScheduleRun(kWork[0]);  // one untimed run first: the process's one-time costs count for neither size
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best[kWork[0]] > 0) {
    std::printf("ratio scheduling_10x %.3f\n", g_best[kWork[1]] / g_best[kWork[0]]);
    std::printf("reschedule: across 100 periods %.3f us, across 1,000 periods %.3f us\n",
                g_best[kWork[0]] * 1e6 / kRepeats, g_best[kWork[1]] * 1e6 / kRepeats);
  }
  g_assignments.clear();
  g_setup->Rollback(true);
  g_db.reset();
  return 0;
}
