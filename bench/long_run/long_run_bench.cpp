// A server left running: its resident memory after many console changes and scheduled runs, each
// case in a fresh process (this program run again with "--measure=<case>"):
//  console_autocommit: `set BOSite S1 description=...` lines, each committed on its own (one change
//    each), after 10,000 and after 100,000 of them;
//  console_rollback: `begin`, `set BOSite S1 description=...`, `rollback` (one change each), after
//    10,000 and after 100,000 of them;
//  scheduled_runs: a trigger due every second whose shell event runs at once (the shell is a
//    stand-in that returns at once), the clock moved on a second before each pass of the due
//    signals, after 1,000 and after 10,000 runs.
// The data stops growing after the first change: what a case keeps beyond it is the memory its
// changes leave behind. Each case prints its growth per change between the two counts, and
// "ratio long_run_<case> <memory after the smaller count / after the larger>": 1 when memory
// follows the data, below 1 when it grows with the changes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "BenchSupport.h"
#include "classes/IBOAutomation.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Config.h"
#include "lodestore/Lodestore.h"
#include "lumaris/LMConsole.h"
#include "tarvandcore/RKConsole.h"
#include "tarvandcore/RKSystem.h"

namespace {

struct Case {
  const char* name;
  long small;
  long large;
};
constexpr Case kCases[] = {
    {"console_autocommit", 10000, 100000},
    {"console_rollback", 10000, 100000},
    {"scheduled_runs", 1000, 10000},
};

// Resident memory of the process (the core maps its object arena itself).
double Resident() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Discards what the console prints.
struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};

// Runs the console lines of change `i` of a console case.
bool ConsoleChange(lumaris::LMConsole& console, bool rollback, long i) {
  const std::string set = "set BOSite S1 description=v" + std::to_string(i % 2);
  if (!rollback) return console.Execute(set);
  return console.Execute("begin") && console.Execute(set) && console.Execute("rollback");
}

// One case in this process: prints the resident memory after `small` and after `large` changes.
int Measure(const std::string& name, const char* folder) {
  const Case* c = nullptr;
  for (const Case& k : kCases)
    if (name == k.name) c = &k;
  if (!c) return 1;
  RKConsoleStream::SetSinkForTest([](std::string_view) {});
  std::unique_ptr<MTMeta> meta;
  std::unique_ptr<qsMTPlugin> plugin;
  benchsupport::LoadSchema(meta, plugin);
  RKDateTime now(1894015800);  // 2030/01/07 11:30 UTC
  RKClock::SetFixed(now);
  auto db = std::make_unique<DBDatabase>(meta.get(), RKString(u"long-run"));
  db->Create();
  double atSmall = 0, atLarge = 0;
  auto note = [&](long done) {
    if (done == c->small) atSmall = Resident();
    if (done == c->large) atLarge = Resident();
  };
  if (name != "scheduled_runs") {
    NullBuffer nothing;
    std::ostream out(&nothing);
    {
      lumaris::LMConsole console(*db, std::string(folder) + "/long-run.db", out, &out);
      if (!console.Execute("add BOSite code=S1")) return 1;
      const bool rollback = name == "console_rollback";
      for (long i = 1; i <= c->large; ++i) {
        if (!ConsoleChange(console, rollback, i)) return 1;
        note(i);
      }
    }
  } else {
    RKShell::SetFakeForTest([](const std::string&) { return 0; });
    DBSessionI* session = benchsupport::AdministratorSession(db.get(), qs_MetaInfo_.BOUserP);
    if (!session) return 1;
    DBTransaction* trn = DBTransaction::Begin(db.get(), session, RKString(u"trigger"), nullptr, 0, nullptr);
    const RKString code(u"EVERY-SECOND");
    BOShellEvent* event = BOShellEvent::AddShellEvent(trn, code, RKString(u""), RKString(u"true"));
    BOEventTrigger* trigger =
        BOEventTrigger::AddEventTrigger(trn, code, RKString(u""), now + 1, RKDateTime::minimum, 1, RT_EverySeconds);
    DBIndex::InsertRemove(trn, trigger, qsBOEventTrigger_MetaInfo_.eventPV, event, true);
    benchsupport::Commit(trn, "trigger");
    trn->Release();
    long runs = 0;
    while (runs < c->large) {
      now = now + 1;
      RKClock::SetFixed(now);
      if (db->RunDueSignals() != 1) return 1;
      note(++runs);
    }
    session->Disconnect();
    session->Release();
    RKShell::Restore();
  }
  db.reset();
  RKClock::Restore();
  std::printf("%.0f %.0f\n", atSmall, atLarge);
  return 0;
}

struct Figures {
  double small = 0, large = 0;
};
std::map<std::string, Figures> g_figures;
std::string g_folder;

// The figures of a case, measured in a fresh process.
Figures InFreshProcess(const std::string& name) {
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  Figures f;
  if (len <= 0) return f;
  self[len] = 0;
  std::string command = "'";
  command.append(self);
  command.append("' --measure=");
  command.append(name);
  command.append(" --folder='");
  command.append(g_folder);
  command.append("'");
  FILE* p = popen(command.c_str(), "r");
  if (!p) return f;
  if (std::fscanf(p, "%lf %lf", &f.small, &f.large) != 2) f = Figures{};
  pclose(p);
  return f;
}

void LongRun(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const Figures f = InFreshProcess(c.name);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (f.small <= 0 || f.large <= 0) {
      state.SkipWithError("the measuring process failed");
      return;
    }
    g_figures[c.name] = f;
  }
}

}  // namespace

BENCHMARK(LongRun)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  char folder[] = "/tmp/velmora-long-run-XXXXXX";
  if (argc == 3 && std::strncmp(argv[1], "--measure=", 10) == 0 && std::strncmp(argv[2], "--folder=", 9) == 0) {
    LSServerConfig config;
    config.debugDirectory = argv[2] + 9;
    LSServerConfig::Install(config);
    return Measure(argv[1] + 10, argv[2] + 9);
  }
  if (!mkdtemp(folder)) return 1;
  g_folder = folder;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const Case& c : kCases) {
    const auto it = g_figures.find(c.name);
    if (it == g_figures.end()) continue;
    const Figures& f = it->second;
    std::printf("%s: %.1f MB after %ld changes, %.1f MB after %ld, growth %.1f bytes per change\n", c.name,
                f.small / 1e6, c.small, f.large / 1e6, c.large, (f.large - f.small) / static_cast<double>(c.large - c.small));
  }
  for (const Case& c : kCases) {
    const auto it = g_figures.find(c.name);
    if (it != g_figures.end()) std::printf("ratio long_run_%s %.3f\n", c.name, it->second.small / it->second.large);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
