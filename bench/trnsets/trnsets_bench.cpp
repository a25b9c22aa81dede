// The rules' named transaction sets (BRTrnTrigger) against a sorted vector of pointers
// (RKSortedVector), on the same work:
//  insert_remove_10k / insert_remove_100k: N objects of a transaction inserted into a named set in
//    random order through the rules' Insert, then removed in another random order through Remove;
//    the peer inserts and erases the same objects in the same orders in a sorted vector.
// A scaling line compares the sets with themselves: insert_remove_scaling (cost per object at 10k /
// at 100k; near 1 when an insertion and a removal cost O(log n)).
// Every time is the best of seven runs; the two sides run in turn at each size, so that what they
// compare ran under the same machine load.
// Ends with one line per comparison: "ratio <name> <the vector's cost / the set's>".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lodestore/Lodestore.h"
#include "rules/BRTrnTrigger.h"
#include "tarvandcore/RKVector.h"

namespace {

constexpr const char16_t* kName = u"BOSite_CheckCollisions";
using Sets = BRTrnTrigger<DBLObj>;

std::map<std::string, double> g_cost;  // "<name>/<set|vector>" -> seconds

void KeepBest(const std::string& key, double secs) {
  const auto it = g_cost.find(key);
  if (it == g_cost.end() || secs < it->second) g_cost[key] = secs;
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A database with N objects added by one transaction, and the two random orders of the work.
struct Work {
  std::unique_ptr<MTMeta> meta = std::make_unique<MTMeta>();
  std::unique_ptr<DBDatabase> db;
  std::vector<DBLObj*> inserts;
  std::vector<DBLObj*> removals;
};

Work& WorkOf(int n) {
  static std::map<int, std::unique_ptr<Work>> works;
  std::unique_ptr<Work>& w = works[n];
  if (w) return *w;
  w = std::make_unique<Work>();
  MTMeta* m = w->meta.get();
  auto* cls = new MTClassForeign(m, 14, u"BenchSite", 0, m->GetDBLObjClass(), 65620, 8, sizeof(DBLObj), nullptr);
  w->db = std::make_unique<DBDatabase>(m, RKString(u"bench"));
  DBTransaction* trn = DBTransaction::Begin(w->db.get(), nullptr, RKString(u"objects"), nullptr, 0, nullptr);
  for (int i = 0; i < n; ++i) w->inserts.push_back(DBLObj::Add(trn, cls));
  if (trn->Commit(0) || std::count(w->inserts.begin(), w->inserts.end(), nullptr) > 0) {
    std::fprintf(stderr, "the objects could not be added\n");
    std::exit(1);
  }
  std::mt19937 random(20261215 + n);
  std::shuffle(w->inserts.begin(), w->inserts.end(), random);
  w->removals = w->inserts;
  std::shuffle(w->removals.begin(), w->removals.end(), random);
  return *w;
}

double SetRun(Work& w) {
  DBTransaction* trn = DBTransaction::Begin(w.db.get(), nullptr, RKString(u"rule"), nullptr, 0, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  for (DBLObj* obj : w.inserts) Sets::Insert(trn, kName, obj);
  for (DBLObj* obj : w.removals) Sets::Remove(trn, kName, obj);
  const double secs = Since(t0);
  trn->Rollback(true);
  return secs;
}

double VectorRun(Work& w) {
  RKSortedVector<DBLObj*, bool (*)(const DBLObj*, const DBLObj*)> v(&Sets::Compare);
  const auto t0 = std::chrono::steady_clock::now();
  for (DBLObj* obj : w.inserts) v.insert(obj);
  for (DBLObj* obj : w.removals) v.erase(obj);
  return Since(t0);
}

void InsertRemove(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Work& w = WorkOf(n);
  const std::string name = "insert_remove_" + std::to_string(n / 1000) + "k";
  for (auto _ : state) {
    const double set = SetRun(w);
    KeepBest(name + "/set", set);
    KeepBest(name + "/vector", VectorRun(w));
    state.SetIterationTime(set);
  }
}
BENCHMARK(InsertRemove)->Arg(10000)->Arg(100000)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* name : {"insert_remove_10k", "insert_remove_100k"}) {
    const std::string key(name);
    if (!g_cost.count(key + "/set") || !g_cost.count(key + "/vector")) continue;
    std::printf("ratio %s %.3f\n", name, g_cost[key + "/vector"] / g_cost[key + "/set"]);
  }
  if (g_cost.count("insert_remove_10k/set") && g_cost.count("insert_remove_100k/set"))
    std::printf("ratio insert_remove_scaling %.3f\n",
                (g_cost["insert_remove_10k/set"] / 10000) / (g_cost["insert_remove_100k/set"] / 100000));
  return 0;
}
