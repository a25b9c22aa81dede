// The database core against SQLite's in-memory database, on the same work:
//  add_trap_100k / add_trap_1m: add N objects with a unique code key (SQLite: a unique index with
//    case-insensitive collation) and one validating trap (SQLite: a BEFORE INSERT trigger), committed
//    in batches of 10,000;
//  set_trap: set one member of every object through a trap that propagates to a second object
//    (SQLite: an AFTER UPDATE trigger), committed in batches of 10,000;
//  iterate: a full iteration in natural order (ids, rowids) reading the code and the quantity of every object;
//  memory: growth of the resident memory per object over the 1,000,000 adds.
// Ends with one line per comparison: "ratio <name> <SQLite's cost / ours>".
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lodestore/Lodestore.h"

namespace {

constexpr int kBatch = 10000;
constexpr std::uint64_t kPermute = 2654435761u;  // odd and not a multiple of 5: a permutation of 0..N-1

std::map<std::string, double> g_cost;  // "<name>/<core|sqlite>" -> seconds (or bytes for memory)

// The best of the runs of a measurement: the machine's other load only ever adds time.
void KeepBest(const std::string& key, double secs) {
  const auto it = g_cost.find(key);
  if (it == g_cost.end() || secs < it->second) g_cost[key] = secs;
}

// Resident memory of the process: the core maps its object arena itself, so counting malloc's heap
// alone would leave the objects out.
std::size_t HeapInUse() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<std::size_t>(resident) * 4096;
}

std::string CodeOf(int i, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "C%06d", static_cast<int>((static_cast<std::uint64_t>(i) * kPermute) % n));
  return buf;
}

// ---------------------------------------------------------------------------------------------
// The core

class CodeType : public MTType_DBString {
 public:
  CodeType(MTMeta* meta, MTType* ancestor)
      : MTType_DBString(meta, 9, u"BenchCode", ancestor, 4, MTTypeI::IS_COMPLEX) {}
  CMP_VAL Compare(void* a, void* b) override {
    const int r = static_cast<RKString*>(a)->Compare(*static_cast<RKString*>(b),
                                                     RKString::COLL_IGNORE_CASE | RKString::COLL_IGNORE_ACCENT);
    return r < 0 ? CMP_LT : (r > 0 ? CMP_GT : CMP_EQ);
  }
};

struct CoreSchema {
  std::unique_ptr<MTMeta> meta = std::make_unique<MTMeta>();
  MTClassForeign* cls = nullptr;
  MTMember* code = nullptr;
  MTMember* qty = nullptr;
  MTMember* count = nullptr;
  MTMember* partner = nullptr;
  MTMember* due = nullptr;
  MTIndex* primary = nullptr;
};
CoreSchema* g_schema = nullptr;

// The validating trap: at the validate phase, an added object's quantity must not be negative.
void ValidateAdd(DBLObj_Traps_add* msg) {
  msg->PassOn();
  const auto* q = static_cast<const RKDouble*>(msg->objP->GetFast(msg->trnP, g_schema->qty));
  if (q->IsNegative()) msg->trnP->AddError(NewAPIError(20852, RKErrorI::E_NORMAL), msg->objP);
}

// The propagating trap: a change of quantity counts on the partner object.
void Propagate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBLObj* partner = *static_cast<DBLObj* const*>(msg->objP->GetFast(msg->trnP, g_schema->partner));
  if (!partner) return;
  std::int32_t n = *static_cast<const std::int32_t*>(partner->GetFast(msg->trnP, g_schema->count)) + 1;
  partner->Set(msg->trnP, g_schema->count, DBValue(DBValue::INT, 0, &n));
}

CoreSchema* MakeSchema() {
  auto* s = new CoreSchema();
  MTMeta* m = s->meta.get();
  auto* code = new CodeType(m, m->FindType(u"DBString"));
  MTClass* root = m->GetDBLObjClass();
  s->cls = new MTClassForeign(m, 14, u"BenchItem", 0, root, 65620, 32, sizeof(DBLObj), nullptr);
  s->code = new MTMember(s->cls, u"code", 0, code, MTMemberI::IS_PRIMARY | MTMemberI::IS_REQUIRED);
  s->qty = new MTMember(s->cls, u"quantity", 8, m->FindType(u"RKDouble"), 0);
  s->count = new MTMember(s->cls, u"count", 16, m->FindType(u"int"), 0);
  s->partner = new MTMemberLObjP(s->cls, u"partnerP", nullptr, nullptr, 20, s->cls, MTMemberI::IS_LINK | MTMemberI::IS_LOBJP);
  s->due = new MTMember(s->cls, u"due", 24, m->FindType(u"RKDateTime"), 0);
  auto* prim = new MTCollection(s->cls, u"primary", nullptr);
  new MTCollectionMember(prim, s->code, true);
  s->primary = new MTIndex(s->cls, u"primaryPV", MTIndexI::IS_UNIQUE, prim, nullptr, nullptr);
  m->GetLObjMethod(DBLObj_MTMethod::ADD)->AddTrap(u"ValidateAdd", &ValidateAdd,
                                                  m->GetPhaseMethod(PHASE_VALIDATE), s->cls);
  return s;
}

struct CoreDb {
  std::unique_ptr<DBDatabase> db;
  std::vector<DBLObj*> objs;
};
std::map<int, CoreDb> g_core;

void CoreAdd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    g_core.erase(n);
    // The inputs are made before the clock starts and before the memory is read (for SQLite too):
    // what is measured is the database's work and memory.
    std::vector<RKString> codes;
    codes.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const std::string code = CodeOf(i, n);
      codes.emplace_back(std::u16string(code.begin(), code.end()));
    }
    const std::size_t heap0 = HeapInUse();
    CoreDb& c = g_core[n];
    c.db = std::make_unique<DBDatabase>(g_schema->meta.get(), u"bench");
    c.objs.reserve(static_cast<std::size_t>(n));
    const auto t0 = std::chrono::steady_clock::now();
    DBTransaction* t = nullptr;
    const RKDateTime due(1700000000);
    for (int i = 0; i < n; ++i) {
      if (i % kBatch == 0) t = DBTransaction::Begin(c.db.get(), nullptr, u"add", nullptr, 0, nullptr);
      DBLObj* o = t->Add(g_schema->cls);
      const RKString& text = codes[static_cast<std::size_t>(i)];
      const RKDouble qty(1.5);
      const std::int32_t count = i;
      DBLObj* partner = c.objs.empty() ? o : c.objs.back();
      o->Set(t, g_schema->code, DBValue(DBValue::STRINGI, 0, &text));
      o->Set(t, g_schema->qty, DBValue(DBValue::DBDOUBLE, 0, &qty));
      o->Set(t, g_schema->count, DBValue(DBValue::INT, 0, &count));
      o->Set(t, g_schema->partner, DBValue(DBValue::OBJECTP, 0, &partner));
      o->Set(t, g_schema->due, DBValue(DBValue::DBDATETIME, 0, &due));
      c.objs.push_back(o);
      if (i % kBatch == kBatch - 1 || i == n - 1) {
        if (t->Commit(0)) state.SkipWithError("commit failed");
      }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(secs);
    KeepBest((n == 100000 ? "add_trap_100k" : "add_trap_1m") + std::string("/core"), secs);
    if (n == 1000000) {
      std::vector<DBLObj*>().swap(c.objs);  // the caller's vector is not the database's memory
      g_cost["memory/core"] = static_cast<double>(HeapInUse() - heap0) / n;
      c.objs.reserve(0);
    }
  }
}

void CoreSet(benchmark::State& state) {
  const int n = 1000000;
  CoreDb& c = g_core[n];
  MTTrap* trap = g_schema->meta->GetLObjMethod(DBLObj_MTMethod::SET)
                     ->AddTrap(u"Propagate", &Propagate, nullptr, g_schema->cls, g_schema->qty);
  // The objects in id order, read through the core (the vector kept by CoreAdd was released).
  std::vector<DBLObj*> objs;
  for (std::uint32_t id = 1; objs.size() < static_cast<std::size_t>(n); ++id)
    if (DBLObj* o = c.db->GetRootP()->GetPFromID(id)) objs.push_back(o);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    DBTransaction* t = nullptr;
    const RKDouble qty(2.5);
    for (int i = 0; i < n; ++i) {
      if (i % kBatch == 0) t = DBTransaction::Begin(c.db.get(), nullptr, u"set", nullptr, 0, nullptr);
      objs[static_cast<std::size_t>(i)]->Set(t, g_schema->qty, DBValue(DBValue::DBDOUBLE, 0, &qty));
      if (i % kBatch == kBatch - 1 || i == n - 1) t->Commit(0);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(secs);
    g_cost["set_trap/core"] = secs;
  }
  trap->Delete();
}

void CoreIterate(benchmark::State& state) {
  CoreDb& c = g_core[1000000];
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    DBTransaction* t = DBTransaction::Begin(c.db.get(), nullptr, u"read", nullptr, 0, nullptr);
    DBLObj* cur = nullptr;
    DBIterator it(t, g_schema->cls, &cur);
    double sum = 0;
    std::size_t chars = 0;
    while (it.FetchNext()) {
      sum += static_cast<const RKDouble*>(cur->GetFast(t, g_schema->qty))->GetValue();
      chars += static_cast<const RKString*>(cur->GetFast(t, g_schema->code))->size();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
    t->Commit(0);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(secs);
    best = std::min(best, secs);
  }
  g_cost["iterate/core"] = best;
}

// ---------------------------------------------------------------------------------------------
// SQLite

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
    sqlite3_free(err);
  }
}

std::map<int, sqlite3*> g_sqlite;

void SqliteAdd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (g_sqlite.count(n)) sqlite3_close(g_sqlite[n]);
    std::vector<std::string> codes;
    codes.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) codes.push_back(CodeOf(i, n));
    const std::size_t heap0 = HeapInUse();
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    g_sqlite[n] = db;
    Exec(db,
         "CREATE TABLE obj(id INTEGER PRIMARY KEY, code TEXT NOT NULL COLLATE NOCASE UNIQUE, qty REAL, "
         "count INTEGER, partner INTEGER, due INTEGER);"
         "CREATE TRIGGER validate BEFORE INSERT ON obj WHEN NEW.qty < 0 BEGIN SELECT RAISE(ABORT, 'negative'); END;");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO obj(id, code, qty, count, partner, due) VALUES(?, ?, ?, ?, ?, ?)", -1, &st,
                       nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      if (i % kBatch == 0) Exec(db, "BEGIN");
      const std::string& code = codes[static_cast<std::size_t>(i)];
      sqlite3_bind_int(st, 1, i + 1);
      sqlite3_bind_text(st, 2, code.c_str(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 3, 1.5);
      sqlite3_bind_int(st, 4, i);
      sqlite3_bind_int(st, 5, i > 0 ? i : 1);
      sqlite3_bind_int64(st, 6, 1700000000);
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(st);
      if (i % kBatch == kBatch - 1 || i == n - 1) Exec(db, "COMMIT");
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sqlite3_finalize(st);
    state.SetIterationTime(secs);
    KeepBest((n == 100000 ? "add_trap_100k" : "add_trap_1m") + std::string("/sqlite"), secs);
    if (n == 1000000) g_cost["memory/sqlite"] = static_cast<double>(HeapInUse() - heap0) / n;
  }
}

void SqliteSet(benchmark::State& state) {
  sqlite3* db = g_sqlite[1000000];
  const int n = 1000000;
  Exec(db, "CREATE TRIGGER propagate AFTER UPDATE OF qty ON obj BEGIN "
           "UPDATE obj SET count = count + 1 WHERE id = NEW.partner; END;");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "UPDATE obj SET qty = ? WHERE id = ?", -1, &st, nullptr);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      if (i % kBatch == 0) Exec(db, "BEGIN");
      sqlite3_bind_double(st, 1, 2.5);
      sqlite3_bind_int(st, 2, i + 1);
      sqlite3_step(st);
      sqlite3_reset(st);
      if (i % kBatch == kBatch - 1 || i == n - 1) Exec(db, "COMMIT");
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(secs);
    g_cost["set_trap/sqlite"] = secs;
  }
  sqlite3_finalize(st);
}

void SqliteIterate(benchmark::State& state) {
  sqlite3* db = g_sqlite[1000000];
  sqlite3_stmt* st = nullptr;
  // The whole table in its natural order (the core's class extent: id order).
  sqlite3_prepare_v2(db, "SELECT code, qty FROM obj", -1, &st, nullptr);
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    double sum = 0;
    std::size_t chars = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      chars += static_cast<std::size_t>(sqlite3_column_bytes(st, 0));
      sum += sqlite3_column_double(st, 1);
    }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(secs);
    best = std::min(best, secs);
  }
  sqlite3_finalize(st);
  g_cost["iterate/sqlite"] = best;
}

}  // namespace

// The small adds run three times each (the best counts), the large ones once.
BENCHMARK(CoreAdd)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreAdd)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteAdd)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteAdd)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreSet)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteSet)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreIterate)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteIterate)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One untimed round of each engine first, so that one-time costs of the process (collation tables,
// the allocator's first growth) count for neither.
void WarmUp() {
  {
    DBDatabase db(g_schema->meta.get(), u"warm-up");
    DBTransaction* t = DBTransaction::Begin(&db, nullptr, u"warm-up", nullptr, 0, nullptr);
    for (int i = 0; i < 20000; ++i) {
      DBLObj* o = t->Add(g_schema->cls);
      const std::string code = CodeOf(i, 20000);
      const RKString text(std::u16string(code.begin(), code.end()));
      o->Set(t, g_schema->code, DBValue(DBValue::STRINGI, 0, &text));
    }
    t->Commit(0);
  }
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  Exec(db, "CREATE TABLE w(id INTEGER PRIMARY KEY, code TEXT COLLATE NOCASE UNIQUE); BEGIN;");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO w(code) VALUES(?)", -1, &st, nullptr);
  for (int i = 0; i < 20000; ++i) {
    const std::string code = CodeOf(i, 20000);
    sqlite3_bind_text(st, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(db, "COMMIT;");
  sqlite3_close(db);
}

int main(int argc, char** argv) {
  g_schema = MakeSchema();
  WarmUp();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* name : {"add_trap_100k", "add_trap_1m", "set_trap", "iterate", "memory"}) {
    const auto core = g_cost.find(std::string(name) + "/core");
    const auto lite = g_cost.find(std::string(name) + "/sqlite");
    if (core == g_cost.end() || lite == g_cost.end() || core->second <= 0) continue;
    std::printf("ratio %s %.2f\n", name, lite->second / core->second);
  }
  if (g_cost.count("memory/core"))
    std::printf("memory per object: core %.1f bytes, sqlite %.1f bytes\n", g_cost["memory/core"],
                g_cost["memory/sqlite"]);
  for (auto& [n, db] : g_sqlite) sqlite3_close(db);
  g_core.clear();
  return 0;
}
