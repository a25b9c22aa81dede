// The error list at two sizes, on the work of a rule that finds something on each of many objects:
//  raise_10k / raise_100k: for each of N objects, ask whether the object has errors (as a rule does
//    before it looks at it), raise a warning on it with one parameter, then a second number's
//    warning; then, as a later pass of the same rule does, ask again and raise the first warning
//    again on every object (a repeat, suppressed). The cost is per object.
// The cost per object should not grow with the number of errors already in the list: the line
// "ratio errors_scaling <cost per object at 10k / at 100k>" is about 1 when it does not (a list
// walked on each raise makes it about 0.1). What is left below 1 is the memory a larger index
// spreads over: the line "hash_set_scaling" shows it for a peer measured in the same runs, a
// std::unordered_set taking two keys per object and asked for one of them again.
// Each time is the best of nine runs; the two sizes run in turn, so that both are measured under
// the same machine load. Each run has a database of its own, built before the clock starts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "lodestore/Lodestore.h"
#include "rules/BRError.h"

namespace {

std::map<int, double> g_best;     // objects -> seconds per object
std::map<int, double> g_bestSet;  // the same for the hash set

struct Schema {
  std::unique_ptr<MTMeta> meta = std::make_unique<MTMeta>();
  MTClassForeign* cls = nullptr;
};

Schema* MakeSchema() {
  auto* s = new Schema();
  s->cls = new MTClassForeign(s->meta.get(), 14, u"BenchItem", 0, s->meta->GetDBLObjClass(), 65620, 8,
                              sizeof(DBLObj), nullptr);
  return s;
}
Schema* g_schema = nullptr;

void KeepBest(std::map<int, double>& best, int n, double perObject) {
  const auto it = best.find(n);
  if (it == best.end() || perObject < it->second) best[n] = perObject;
}

// The seconds per object of one run on n objects of a new database (the peer's go to g_bestSet).
double RaiseRun(int n) {
  DBDatabase db(g_schema->meta.get(), u"bench");
  std::vector<DBLObj*> objs;
  objs.reserve(static_cast<std::size_t>(n));
  {
    DBTransaction* t = DBTransaction::Begin(&db, nullptr, u"add", nullptr, 0, nullptr);
    for (int i = 0; i < n; ++i) objs.push_back(t->Add(g_schema->cls));
    if (t->Commit(0)) std::fprintf(stderr, "commit failed\n");
  }
  DBTransaction* t = DBTransaction::Begin(&db, nullptr, u"rules", nullptr, 0, nullptr);
  const RKDouble quantity(2.5);
  std::size_t suppressed = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (DBLObj* o : objs) {
    if (o->HasErrors(t)) continue;
    BRWarning(t, o, 20228, quantity);
    BRWarning(t, o, 20933);
  }
  for (DBLObj* o : objs) {
    if (o->HasErrors(t)) continue;
    suppressed += BRWarning(t, o, 20228, quantity).GetErrorP() == nullptr;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // A run that did not do the work it claims would time something else: no figure is better.
  if (suppressed != objs.size() || t->GetErrors().size() != 2 * objs.size()) return 0;
  t->Rollback(true);
  // The peer: the same keys, the same order, in a node-based hash set.
  std::unordered_set<std::uintptr_t> keys;
  std::size_t found = 0;
  const auto t1 = std::chrono::steady_clock::now();
  for (DBLObj* o : objs) {
    keys.insert(reinterpret_cast<std::uintptr_t>(o) * 2);
    keys.insert(reinterpret_cast<std::uintptr_t>(o) * 2 + 1);
  }
  for (DBLObj* o : objs) found += keys.count(reinterpret_cast<std::uintptr_t>(o) * 2);
  const double setSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  if (found != objs.size()) return 0;
  KeepBest(g_bestSet, n, setSecs / n);
  return secs / n;
}

void Raise(benchmark::State& state) {
  for (auto _ : state) {
    const double small = RaiseRun(10000);
    const double large = RaiseRun(100000);
    if (small <= 0 || large <= 0) {
      state.SkipWithError("the runs did not attach and suppress what they should");
      return;
    }
    KeepBest(g_best, 10000, small);
    KeepBest(g_best, 100000, large);
    state.SetIterationTime(large * 100000);
  }
}

}  // namespace

// The time reported is the 100k run's.
BENCHMARK(Raise)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  g_schema = MakeSchema();
  RaiseRun(10000);  // one untimed run first: the process's one-time costs count for neither size
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best.count(10000) && g_best.count(100000) && g_best[100000] > 0) {
    std::printf("ratio errors_scaling %.3f\n", g_best[10000] / g_best[100000]);
    std::printf("cost per object (two warnings, one repeat, three HasErrors): 10k %.0f ns, 100k %.0f ns\n",
                g_best[10000] * 1e9, g_best[100000] * 1e9);
  }
  if (g_bestSet.count(10000) && g_bestSet.count(100000) && g_bestSet[100000] > 0)
    std::printf("hash_set_scaling %.3f (10k %.0f ns, 100k %.0f ns per object)\n", g_bestSet[10000] / g_bestSet[100000],
                g_bestSet[10000] * 1e9, g_bestSet[100000] * 1e9);
  return 0;
}
