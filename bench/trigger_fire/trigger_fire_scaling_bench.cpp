// Firing triggers at two sizes: N = 100 and 1,000 triggers every hour, all due at one instant, one
// shell event each (the shell is a stand-in that returns at once). One pass of due signals
// evaluates every trigger's signal: a session of the triggers' owner, the run of its event (a
// transaction, its commit, the log's two blocks) and the next date. Finding a signal's trigger is a
// lookup, so the cost per trigger should not grow with the number of triggers: "ratio
// trigger_fire_scaling <cost per trigger at 100 / at 1,000>" is about 1, and below 0.7 when it grows
// (the floor). The pass runs on the measuring thread (the signal thread is not started), whose CPU
// time is taken; each figure is the best of seven passes, the two sizes in turn, the clock moved on
// an hour before each so that every trigger is due again. The triggers' owner is a user with a
// password of its own, as users have (an administrator: only they may have shell commands run); the
// scheduler's sessions open with the scheduler's password.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "classes/IBOAutomation.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Config.h"
#include "lodestore/Lodestore.h"
#include "tarvandcore/RKSystem.h"

namespace {

constexpr std::int64_t kHour = 3600;

struct Database {
  std::unique_ptr<DBDatabase> db;
  DBSessionI* session = nullptr;
  int triggers = 0;
};

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
std::map<int, Database> g_databases;  // by number of triggers
std::map<int, double> g_best;         // triggers -> CPU seconds of one pass
RKDateTime g_now(1894015800);         // 2030/01/07 11:30 UTC
std::atomic<long> g_commands{0};      // commands the stand-in shell ran

bool Build(int triggers, Database& d) {
  d.db = std::make_unique<DBDatabase>(g_meta.get(), RKString(u"triggers"));
  d.db->Create();
  d.triggers = triggers;
  d.session = benchsupport::AdministratorSession(d.db.get(), qs_MetaInfo_.BOUserP);
  if (!d.session) return false;
  DBTransaction* trn = DBTransaction::Begin(d.db.get(), d.session, RKString(u"triggers"), nullptr, 0, nullptr);
  for (long i : benchsupport::Shuffled(triggers, 7)) {
    const RKString code = benchsupport::Code("TRIG", i + 1);
    BOShellEvent* event = BOShellEvent::AddShellEvent(trn, code, RKString(u""), code);
    BOEventTrigger* trigger = BOEventTrigger::AddEventTrigger(trn, code, RKString(u""), g_now, RKDateTime::minimum,
                                                              static_cast<std::int32_t>(kHour), RT_EverySeconds);
    DBIndex::InsertRemove(trn, trigger, qsBOEventTrigger_MetaInfo_.eventPV, event, true);
  }
  benchsupport::Commit(trn, "triggers");
  return true;
}

// The CPU seconds of one pass over the database's due signals; 0 when not every trigger fired and
// ran its event.
double FireRun(int triggers) {
  Database& d = g_databases.at(triggers);
  const long before = g_commands.load();
  const double t0 = benchsupport::ThreadSeconds();
  const std::size_t fired = d.db->RunDueSignals();
  const double secs = benchsupport::ThreadSeconds() - t0;
  const bool all = fired == static_cast<std::size_t>(d.triggers) && g_commands.load() - before == d.triggers;
  return all ? secs : 0;
}

void TriggerFireScaling(benchmark::State& state) {
  for (auto _ : state) {
    g_now = g_now + kHour;
    RKClock::SetFixed(g_now);
    const double small = FireRun(100);
    const double large = FireRun(1000);
    if (small <= 0 || large <= 0) {
      state.SkipWithError("a pass did not fire every trigger");
      return;
    }
    benchsupport::KeepBest(g_best, 100, small);
    benchsupport::KeepBest(g_best, 1000, large);
    state.SetIterationTime(large);
  }
}

}  // namespace

// The time reported is the 1,000 triggers' pass.
BENCHMARK(TriggerFireScaling)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  char folder[] = "/tmp/velmora-trigger-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  LSServerConfig config;
  config.debugDirectory = folder;
  LSServerConfig::Install(config);
  RKShell::SetFakeForTest([](const std::string&) {
    ++g_commands;
    return 0;
  });
  RKClock::SetFixed(g_now);
  benchsupport::LoadSchema(g_meta, g_plugin);
  for (int triggers : {100, 1000})
    if (!Build(triggers, g_databases[triggers])) return 1;
  FireRun(100);  // the first pass, untimed: the process's one-time costs count for neither size
  FireRun(1000);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best.count(100) && g_best.count(1000) && g_best[1000] > 0) {
    std::printf("ratio trigger_fire_scaling %.3f\n", (g_best[100] / 100) / (g_best[1000] / 1000));
    std::printf("cost per trigger: 100 triggers %.1f us, 1,000 triggers %.1f us\n", g_best[100] * 1e6 / 100,
                g_best[1000] * 1e6 / 1000);
  }
  for (auto& [triggers, d] : g_databases) {
    d.session->Disconnect();
    d.session->Release();
  }
  g_databases.clear();
  RKShell::Restore();
  RKClock::Restore();
  std::filesystem::remove_all(folder);
  return 0;
}
