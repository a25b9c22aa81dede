// The loop check over an order's step network (BOSOStep::ValidateInfiniteLoop) at two sizes of the
// network:
//  ladder_10 / ladder_20: a planned order whose steps form a ladder of N = 10 or 20 diamonds (each
//    diamond: a step, two steps after it, and one after both, which starts the next diamond), 3N + 1
//    steps. The check runs from the last step with the order's step count as its depth, as the rule
//    on a change of a step's predecessors does; it finds no loop.
// Following every chain would double its cost with every diamond; the check looks at each step once,
// so its cost may grow with the steps, not more. The line "ratio steps_loop <cost at 20 / cost at
// 10>" must stay at or below 3. Each time is the best of seven runs of 1,000 checks; the two sizes run
// in turn, so that both are measured under the same machine load. The networks are built once, in a
// transaction that is never committed, before the clock starts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "BenchSupport.h"
#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"

namespace {

constexpr int kChecks = 1000;

struct Ladder {
  std::unique_ptr<DBDatabase> db;
  DBTransaction* trn = nullptr;
  BOSOStep* last = nullptr;
  int steps = 0;
};

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
std::map<int, Ladder> g_ladders;  // by number of diamonds
std::map<int, double> g_best;     // diamonds -> seconds of kChecks checks

BOSOStep* AddStep(DBTransaction* trn, BOPlannedSupplyOrderI* order, int& number) {
  BOBOMStepI* step = BOBOMStepI::Add(trn);
  step->SetCode(trn, RKString::Format("%04d", number++));
  step->SetPlannedSupplyOrderP(trn, order);
  return static_cast<BOSOStep*>(static_cast<BOSOStepI*>(step));
}
void Link(DBTransaction* trn, BOSOStep* pred, BOSOStep* succ) {
  DBIndex::InsertRemove(trn, pred, qsBOSOStep_MetaInfo_.SOStepSuccPV, succ, true);
}

bool Build(int diamonds, Ladder& l) {
  l.db = std::make_unique<DBDatabase>(g_meta.get(), RKString(u"steps"));
  l.db->Create();
  l.trn = DBTransaction::Begin(l.db.get(), nullptr, RKString(u"bench"), nullptr, 0, nullptr);
  if (!l.trn) return false;
  BOPurchaseOrderI* order = BOPurchaseOrderI::Add(l.trn);
  order->SetCode(l.trn, RKString(u"PO"));
  int number = 0;
  BOSOStep* top = AddStep(l.trn, order, number);
  for (int i = 0; i < diamonds; ++i) {
    BOSOStep* left = AddStep(l.trn, order, number);
    BOSOStep* right = AddStep(l.trn, order, number);
    BOSOStep* bottom = AddStep(l.trn, order, number);
    Link(l.trn, top, left);
    Link(l.trn, top, right);
    Link(l.trn, left, bottom);
    Link(l.trn, right, bottom);
    top = bottom;
  }
  l.last = top;
  l.steps = number;
  return true;
}

// The seconds of kChecks checks on the ladder; 0 when a check finds a loop.
double CheckRun(int diamonds) {
  Ladder& l = g_ladders.at(diamonds);
  bool fine = true;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kChecks; ++i) fine = l.last->ValidateInfiniteLoop(l.trn, l.last, l.steps) && fine;
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return fine ? secs : 0;
}

void KeepBest(int diamonds, double secs) { benchsupport::KeepBest(g_best, diamonds, secs); }

void StepsLoop(benchmark::State& state) {
  for (auto _ : state) {
    const double small = CheckRun(10);
    const double large = CheckRun(20);
    if (small <= 0 || large <= 0) {
      state.SkipWithError("the check found a loop in a ladder");
      return;
    }
    KeepBest(10, small);
    KeepBest(20, large);
    state.SetIterationTime(large);
  }
}

}  // namespace

// The time reported is the 20 diamonds' run.
BENCHMARK(StepsLoop)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  g_meta = std::make_unique<MTMeta>();
  g_plugin = std::make_unique<qsMTPlugin>(g_meta.get());
  g_plugin->Load();
  for (int diamonds : {10, 20})
    if (!Build(diamonds, g_ladders[diamonds])) return 1;
  CheckRun(10);  // one untimed run first: the process's one-time costs count for neither size
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best.count(10) && g_best.count(20) && g_best[10] > 0) {
    std::printf("ratio steps_loop %.3f\n", g_best[20] / g_best[10]);
    std::printf("loop check: 10 diamonds %.3f us, 20 diamonds %.3f us\n", g_best[10] * 1e6 / kChecks,
                g_best[20] * 1e6 / kChecks);
  }
  for (auto& [diamonds, ladder] : g_ladders) ladder.trn->Rollback(true);
  g_ladders.clear();
  return 0;
}
