// The database core against SQLite's in-memory database, on the same work:
//  add_trap_100k / add_trap_1m: add N objects with a unique code key (SQLite: a unique index with
//    case-insensitive collation) and one validating trap (SQLite: a BEFORE INSERT trigger), committed
//    in batches of 10,000;
//  set_trap: set one member of every object through a trap that propagates to a second object
//    (SQLite: an AFTER UPDATE trigger), committed in batches of 10,000;
//  iterate: a full iteration in natural order (ids, rowids) reading the code and the quantity of every object;
//  memory: growth of the resident memory per object over the 1,000,000 adds, each side in a fresh
//    process;
//  add_trap_1m_long, memory_long: the same with 12-character codes sharing a leading part
//    ("ITEM-0000001");
//  add_check_1m_long: the same add, SQLite validating by a CHECK constraint instead of a trigger;
//  lookup_1m_long: 1,000,000 lookups by code in random order (SQLite: its indexed SELECT);
//  seek_1m: 1,000,000 times an iterator on the code index, a seek to a random code and 10 entries
//    fetched (SQLite: SELECT ... WHERE code >= ? ORDER BY code LIMIT 10, prepared once);
//  owner_lookup_100k: an item found by code among the 100,000 items of one warehouse through the
//    warehouse's index (SQLite: its unique index on (warehouse, code));
//  descending_2m, descending_rollback_2m: 2,000,000 adds in one transaction with codes in
//    descending order, then their rollback (SQLite: the same inserts, then ROLLBACK).
//  rollback_mix_1m: the rollback of one transaction on the 1,000,000 objects with 12-character
//    codes that added 50,000 objects, changed the codes of 50,000 others and deleted 50,000 more
//    (SQLite: the same INSERTs, UPDATEs and DELETEs, then ROLLBACK).
//  rollback_add_delete_1m: the rollback of one transaction on the same database that added 2,000
//    objects and deleted each right after (SQLite: INSERT and DELETE, then ROLLBACK).
// Scaling lines compare the core with itself: add_scaling_4m (cost per add at 1M / at 4M),
// seek_scaling (cost per seek at 100k / at 1M), descending_scaling and descending_rollback_scaling
// (cost per object at 200k / at 2M).
// SQLite runs in single-thread mode without memory statistics; every time is the best of several runs
// (three of the long ones, seven or nine of the short ones, fifteen of the seeks). The adds of the two
// sides, and our seeks at the two sizes, run in turn, so that what they compare ran under the same
// machine load.
// Ends with one line per comparison: "ratio <name> <SQLite's cost / ours>".
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// The codes: 7 characters ("C000123"), or 12 sharing a leading part ("ITEM-0000123"); the i-th
// of n in a permuted order.
bool g_long = false;
std::string CodeOf(int i, int n) {
  char buf[24];
  const int k = static_cast<int>((static_cast<std::uint64_t>(i) * kPermute) % static_cast<std::uint64_t>(n));
  std::snprintf(buf, sizeof buf, g_long ? "ITEM-%07d" : "C%06d", k);
  return buf;
}
std::string CodeOfRank(int k) {
  char buf[24];
  std::snprintf(buf, sizeof buf, g_long ? "ITEM-%07d" : "C%06d", k);
  return buf;
}
RKString Wide(const std::string& s) { return RKString(std::u16string(s.begin(), s.end())); }

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
  MTClassForeign* warehouse = nullptr;
  MTClassForeign* stock = nullptr;  // a warehouse's items
  MTMember* stockCode = nullptr;
  MTMember* code = nullptr;
  MTMember* qty = nullptr;
  MTMember* count = nullptr;
  MTMember* partner = nullptr;
  MTMember* due = nullptr;
  MTMember* warehouseP = nullptr;
  MTIndex* primary = nullptr;
  MTIndex* items = nullptr;  // a warehouse's items by (warehouse, code)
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
  s->warehouse = new MTClassForeign(m, 60, u"BenchWarehouse", 0, root, 65600, 4, sizeof(DBLObj), nullptr);
  s->cls = new MTClassForeign(m, 14, u"BenchItem", 0, root, 65620, 32, sizeof(DBLObj), nullptr);
  s->stock = new MTClassForeign(m, 15, u"BenchStock", 0, root, 65640, 24, sizeof(DBLObj), nullptr);
  s->code = new MTMember(s->cls, u"code", 0, code, MTMemberI::IS_PRIMARY | MTMemberI::IS_REQUIRED);
  s->qty = new MTMember(s->cls, u"quantity", 8, m->FindType(u"RKDouble"), 0);
  s->count = new MTMember(s->cls, u"count", 16, m->FindType(u"int"), 0);
  s->partner = new MTMemberLObjP(s->cls, u"partnerP", nullptr, nullptr, 20, s->cls, MTMemberI::IS_LINK | MTMemberI::IS_LOBJP);
  s->due = new MTMember(s->cls, u"due", 24, m->FindType(u"RKDateTime"), 0);
  s->stockCode = new MTMember(s->stock, u"code", 0, code, MTMemberI::IS_PRIMARY | MTMemberI::IS_REQUIRED);
  s->warehouseP = new MTMemberLink(s->stock, u"warehouseP", 16, MTMemberI::IS_LINK);
  auto* prim = new MTCollection(s->cls, u"primary", nullptr);
  new MTCollectionMember(prim, s->code, true);
  s->primary = new MTIndex(s->cls, u"primaryPV", MTIndexI::IS_UNIQUE, prim, nullptr, nullptr);
  auto* byWarehouse = new MTCollection(s->stock, u"byWarehouse", nullptr);
  new MTCollectionMember(byWarehouse, s->warehouseP, true);
  new MTCollectionMember(byWarehouse, s->stockCode, true);
  s->items = new MTIndex(s->warehouse, u"itemPV", MTIndexI::IS_UNIQUE, byWarehouse,
                         static_cast<MTMemberLink*>(s->warehouseP), nullptr);
  auto* roleA = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAXN);
  new MTLink(roleA, s->warehouse, nullptr, s->items);
  auto* roleB = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAX1);
  new MTLink(roleB, s->stock, static_cast<MTMemberLink*>(s->warehouseP), nullptr);
  new MTRelation(m, u"BenchWarehouse_Item", roleA, roleB);
  m->GetLObjMethod(DBLObj_MTMethod::ADD)->AddTrap(u"ValidateAdd", &ValidateAdd,
                                                  m->GetPhaseMethod(PHASE_VALIDATE), s->cls);
  return s;
}

std::vector<RKString> Codes(int n) {
  std::vector<RKString> codes;
  codes.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) codes.push_back(Wide(CodeOf(i, n)));
  return codes;
}

// Adds n objects with the given codes, in batches of kBatch; returns the seconds taken.
double CoreAddAll(DBDatabase* db, const std::vector<RKString>& codes) {
  const int n = static_cast<int>(codes.size());
  const auto t0 = std::chrono::steady_clock::now();
  DBTransaction* t = nullptr;
  const RKDateTime due(1700000000);
  DBLObj* prev = nullptr;
  for (int i = 0; i < n; ++i) {
    if (i % kBatch == 0) t = DBTransaction::Begin(db, nullptr, u"add", nullptr, 0, nullptr);
    DBLObj* o = t->Add(g_schema->cls);
    const RKDouble qty(1.5);
    const std::int32_t count = i;
    DBLObj* partner = prev ? prev : o;
    o->Set(t, g_schema->code, DBValue(DBValue::STRINGI, 0, &codes[static_cast<std::size_t>(i)]));
    o->Set(t, g_schema->qty, DBValue(DBValue::DBDOUBLE, 0, &qty));
    o->Set(t, g_schema->count, DBValue(DBValue::INT, 0, &count));
    o->Set(t, g_schema->partner, DBValue(DBValue::OBJECTP, 0, &partner));
    o->Set(t, g_schema->due, DBValue(DBValue::DBDATETIME, 0, &due));
    prev = o;
    if (i % kBatch == kBatch - 1 || i == n - 1) {
      if (t->Commit(0)) std::fprintf(stderr, "commit failed\n");
    }
  }
  return Since(t0);
}

std::map<std::string, std::unique_ptr<DBDatabase>> g_core;  // by "<size>[L]"

std::string DbKey(int n) { return std::to_string(n) + (g_long ? "L" : ""); }

// The database an add benchmark of this process built, or null (the benchmark is then skipped: a
// filter left out the add that builds it).
template <class Map>
auto BuiltDb(benchmark::State& state, Map& map, const std::string& key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->second) {
    state.SkipWithError(("no database " + key + ": the add benchmark of that size builds it (an L: of 12-character codes); filter it in too").c_str());
    return decltype(&*it->second)(nullptr);
  }
  return &*it->second;
}

// One add of n objects into a new database, kept for the benchmarks that read it (but for 4M: only
// timed); returns the seconds taken.
double CoreAddRound(int n) {
  g_core.erase(DbKey(n));
  // The inputs are made before the clock starts (for SQLite too): what is measured is the
  // database's work.
  const std::vector<RKString> codes = Codes(n);
  auto db = std::make_unique<DBDatabase>(g_schema->meta.get(), u"bench");
  const double secs = CoreAddAll(db.get(), codes);
  if (n <= 1000000) g_core[DbKey(n)] = std::move(db);
  std::string name = n == 100000 ? "add_trap_100k" : (n == 1000000 ? "add_trap_1m" : "add_4m");
  if (g_long) name += "_long";
  KeepBest(name + "/core", secs / n);
  return secs;
}

void CoreSet(benchmark::State& state) {
  const int n = 1000000;
  DBDatabase* db = BuiltDb(state, g_core, DbKey(n));
  if (!db) return;
  MTTrap* trap = g_schema->meta->GetLObjMethod(DBLObj_MTMethod::SET)
                     ->AddTrap(u"Propagate", &Propagate, nullptr, g_schema->cls, g_schema->qty);
  std::vector<DBLObj*> objs;
  for (std::uint32_t id = 1; objs.size() < static_cast<std::size_t>(n); ++id)
    if (DBLObj* o = db->GetRootP()->GetPFromID(id)) objs.push_back(o);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    DBTransaction* t = nullptr;
    const RKDouble qty(2.5);
    for (int i = 0; i < n; ++i) {
      if (i % kBatch == 0) t = DBTransaction::Begin(db, nullptr, u"set", nullptr, 0, nullptr);
      objs[static_cast<std::size_t>(i)]->Set(t, g_schema->qty, DBValue(DBValue::DBDOUBLE, 0, &qty));
      if (i % kBatch == kBatch - 1 || i == n - 1) t->Commit(0);
    }
    const double secs = Since(t0);
    state.SetIterationTime(secs);
    KeepBest("set_trap/core", secs);
  }
  trap->Delete();
}

void CoreIterate(benchmark::State& state) {
  DBDatabase* db = BuiltDb(state, g_core, DbKey(1000000));
  if (!db) return;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    DBTransaction* t = DBTransaction::Begin(db, nullptr, u"read", nullptr, 0, nullptr);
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
    const double secs = Since(t0);
    state.SetIterationTime(secs);
    KeepBest("iterate/core", secs);
  }
}

// Lookups by code in random order.
void CoreLookup(benchmark::State& state) {
  g_long = true;
  const int n = 1000000;
  DBDatabase* db = BuiltDb(state, g_core, DbKey(n));
  if (!db) {
    g_long = false;
    return;
  }
  const std::vector<RKString> codes = Codes(n);
  for (auto _ : state) {
    DBTransaction* t = DBTransaction::Begin(db, nullptr, u"read", nullptr, 0, nullptr);
    std::size_t found = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) found += DBIndex::Find(t, nullptr, g_schema->primary, &codes[static_cast<std::size_t>((i * 7919LL) % n)]) != nullptr;
    const double secs = Since(t0);
    t->Commit(0);
    if (found != static_cast<std::size_t>(n)) state.SkipWithError("lookup missed");
    state.SetIterationTime(secs);
    KeepBest("lookup_1m_long/core", secs);
  }
  g_long = false;
}

// Iterators made on the code index, positioned on a random code, 10 entries fetched.
double CoreSeeks(DBDatabase* db, int n, int seeks) {
  std::vector<RKString> keys;
  keys.reserve(static_cast<std::size_t>(seeks));
  for (int i = 0; i < seeks; ++i) keys.push_back(Wide(CodeOfRank(static_cast<int>((i * 104729LL) % n))));
  DBTransaction* t = DBTransaction::Begin(db, nullptr, u"read", nullptr, 0, nullptr);
  std::size_t chars = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < seeks; ++i) {
    DBLObj* cur = nullptr;
    DBIterator it(t, nullptr, g_schema->primary, &cur);
    it.Goto(&keys[static_cast<std::size_t>(i)]);
    for (int k = 0; k < 10 && it.FetchNext(); ++k)
      chars += static_cast<const RKString*>(cur->GetFast(t, g_schema->code))->size();
  }
  const double secs = Since(t0);
  benchmark::DoNotOptimize(chars);
  t->Commit(0);
  return secs;
}

// The seeks at 1M and at 100k objects, a run of each in turn: seek_scaling compares the two, and
// the machine's other load moves memory's speed from one minute to the next, so both sizes are
// measured under the same load. The time reported is the 1M run's.
void CoreSeek(benchmark::State& state) {
  g_long = true;
  for (const int n : {1000000, 100000})
    if (!g_core.count(DbKey(n))) {
      auto db = std::make_unique<DBDatabase>(g_schema->meta.get(), u"bench");
      CoreAddAll(db.get(), Codes(n));
      g_core[DbKey(n)] = std::move(db);
    }
  // Each run follows a short one on its own database, which brings what the other size's run
  // pushed out back into the caches.
  auto run = [](int n) {
    DBDatabase* db = g_core[DbKey(n)].get();
    CoreSeeks(db, n, 20000);
    return CoreSeeks(db, n, 1000000);
  };
  for (auto _ : state) {
    const double secs = run(1000000);
    KeepBest("seek_1m/core", secs);
    KeepBest("seek_100k/core", run(100000));
    state.SetIterationTime(secs);
  }
  g_long = false;
}

// One warehouse's 100,000 items among those of other warehouses, found by code through its index.
void CoreOwnerLookup(benchmark::State& state) {
  g_long = true;
  const int n = 100000;
  auto db = std::make_unique<DBDatabase>(g_schema->meta.get(), u"bench");
  std::vector<DBLObj*> warehouses;
  {
    DBTransaction* t = DBTransaction::Begin(db.get(), nullptr, u"add", nullptr, 0, nullptr);
    for (int w = 0; w < 3; ++w) warehouses.push_back(t->Add(g_schema->warehouse));
    t->Commit(0);
  }
  const std::vector<RKString> codes = Codes(n);
  for (DBLObj* w : warehouses) {
    DBTransaction* t = DBTransaction::Begin(db.get(), nullptr, u"add", nullptr, 0, nullptr);
    for (const RKString& c : codes) {
      DBLObj* o = t->Add(g_schema->stock);
      o->Set(t, g_schema->stockCode, DBValue(DBValue::STRINGI, 0, &c));
      o->Set(t, g_schema->warehouseP, DBValue(DBValue::OBJECTP, 0, &w));
    }
    t->Commit(0);
  }
  for (auto _ : state) {
    DBTransaction* t = DBTransaction::Begin(db.get(), nullptr, u"read", nullptr, 0, nullptr);
    std::size_t found = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
      found += DBIndex::Find(t, warehouses[1], g_schema->items, &codes[static_cast<std::size_t>((i * 7919LL) % n)]) != nullptr;
    const double secs = Since(t0);
    t->Commit(0);
    if (found != static_cast<std::size_t>(n)) state.SkipWithError("owner lookup missed");
    state.SetIterationTime(secs);
    KeepBest("owner_lookup_100k/core", secs);
  }
  g_long = false;
}

// Adds in one transaction with codes in descending order, then their rollback.
void CoreDescending(benchmark::State& state) {
  g_long = true;
  const int n = static_cast<int>(state.range(0));
  std::vector<RKString> codes;
  codes.reserve(static_cast<std::size_t>(n));
  for (int i = n; i-- > 0;) codes.push_back(Wide(CodeOfRank(i)));
  for (auto _ : state) {
    DBDatabase db(g_schema->meta.get(), u"bench");
    DBTransaction* t = DBTransaction::Begin(&db, nullptr, u"add", nullptr, 0, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    for (const RKString& code : codes) {
      DBLObj* o = t->Add(g_schema->cls);
      o->Set(t, g_schema->code, DBValue(DBValue::STRINGI, 0, &code));
    }
    const double add = Since(t0);
    const auto t1 = std::chrono::steady_clock::now();
    t->Rollback(true);
    const double rollback = Since(t1);
    state.SetIterationTime(add + rollback);
    const std::string size = n == 200000 ? "200k" : "2m";
    KeepBest("descending_" + size + "/core", add / n);
    KeepBest("descending_rollback_" + size + "/core", rollback / n);
  }
  g_long = false;
}

// The work of one transaction on a database of 1,000,000 objects (12-character codes), then its
// rollback: kMixAdds adds, as many codes changed (the objects move in the code index) and as many
// objects deleted, in random order.
constexpr int kMixBase = 1000000;
constexpr int kMixAdds = 50000;
// The i-th new code of the mix: after the database's own, in a permuted order.
std::string MixCode(int i) { return CodeOfRank(kMixBase * 2 + static_cast<int>((i * kPermute) % kMixAdds)); }
// The place (from 0, in adding order) of the i-th object the mix moves; the next one it deletes.
std::size_t MixPlace(int i) { return 2 * static_cast<std::size_t>((i * kPermute) % (kMixBase / 2)); }

// Runs `work` in a transaction, then times its rollback, as the best of the runs of `name`.
template <class Work>
void CoreRollbackOf(benchmark::State& state, DBDatabase* db, const std::string& name, Work work) {
  for (auto _ : state) {
    DBTransaction* t = DBTransaction::Begin(db, nullptr, u"work", nullptr, 0, nullptr);
    work(t);
    const auto t0 = std::chrono::steady_clock::now();
    t->Rollback(true);
    const double secs = Since(t0);
    state.SetIterationTime(secs);
    KeepBest(name + "/core", secs);
  }
}

// The database of 1,000,000 objects with 12-character codes (made when no earlier benchmark made it).
DBDatabase* MixDatabase() {
  const std::string key = DbKey(kMixBase);
  if (!g_core.count(key)) {
    g_core[key] = std::make_unique<DBDatabase>(g_schema->meta.get(), u"bench");
    CoreAddAll(g_core[key].get(), Codes(kMixBase));
  }
  return g_core[key].get();
}

void CoreRollbackMix(benchmark::State& state) {
  g_long = true;
  DBDatabase* db = MixDatabase();
  std::vector<DBLObj*> objs;
  for (std::uint32_t id = 1; objs.size() < static_cast<std::size_t>(kMixBase); ++id)
    if (DBLObj* o = db->GetRootP()->GetPFromID(id)) objs.push_back(o);
  std::vector<RKString> added, moved;
  for (int i = 0; i < kMixAdds; ++i) {
    added.push_back(Wide(MixCode(i)));
    moved.push_back(Wide(CodeOfRank(kMixBase + static_cast<int>((i * kPermute) % kMixAdds))));
  }
  CoreRollbackOf(state, db, "rollback_mix_1m", [&](DBTransaction* t) {
    for (int i = 0; i < kMixAdds; ++i) {
      DBLObj* o = t->Add(g_schema->cls);
      o->Set(t, g_schema->code, DBValue(DBValue::STRINGI, 0, &added[static_cast<std::size_t>(i)]));
      // Pairs of neighbours spread over the whole database: the first moves, the second goes.
      const std::size_t at = MixPlace(i);
      objs[at]->Set(t, g_schema->code, DBValue(DBValue::STRINGI, 0, &moved[static_cast<std::size_t>(i)]));
      objs[at + 1]->Delete(t);
    }
  });
  g_long = false;
}

// Adds deleted again in the same transaction, on the same database, then their rollback: the
// deleted objects have left their indexes already.
constexpr int kAddDeletes = 2000;

void CoreRollbackAddDelete(benchmark::State& state) {
  g_long = true;
  DBDatabase* db = MixDatabase();
  std::vector<RKString> codes;
  for (int i = 0; i < kAddDeletes; ++i) codes.push_back(Wide(MixCode(i)));
  CoreRollbackOf(state, db, "rollback_add_delete_1m", [&](DBTransaction* t) {
    for (const RKString& code : codes) {
      DBLObj* o = t->Add(g_schema->cls);
      o->Set(t, g_schema->code, DBValue(DBValue::STRINGI, 0, &code));
      o->Delete(t);
    }
  });
  g_long = false;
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

std::map<std::string, sqlite3*> g_sqlite;

// The table of the core's objects; validation by trigger or by CHECK constraint.
sqlite3* SqliteOpen(bool check) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  Exec(db, check ? "CREATE TABLE obj(id INTEGER PRIMARY KEY, code TEXT NOT NULL COLLATE NOCASE UNIQUE, "
                   "qty REAL CHECK(qty >= 0), count INTEGER, partner INTEGER, due INTEGER);"
                 : "CREATE TABLE obj(id INTEGER PRIMARY KEY, code TEXT NOT NULL COLLATE NOCASE UNIQUE, qty REAL, "
                   "count INTEGER, partner INTEGER, due INTEGER);"
                   "CREATE TRIGGER validate BEFORE INSERT ON obj WHEN NEW.qty < 0 BEGIN "
                   "SELECT RAISE(ABORT, 'negative'); END;");
  return db;
}

double SqliteAddAll(sqlite3* db, const std::vector<std::string>& codes) {
  const int n = static_cast<int>(codes.size());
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
    if (sqlite3_step(st) != SQLITE_DONE) std::fprintf(stderr, "insert failed\n");
    sqlite3_reset(st);
    if (i % kBatch == kBatch - 1 || i == n - 1) Exec(db, "COMMIT");
  }
  const double secs = Since(t0);
  sqlite3_finalize(st);
  return secs;
}

std::vector<std::string> NarrowCodes(int n) {
  std::vector<std::string> codes;
  codes.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) codes.push_back(CodeOf(i, n));
  return codes;
}

double SqliteAddRound(int n, bool check) {
  const std::string key = DbKey(n) + (check ? "C" : "");
  if (g_sqlite.count(key)) sqlite3_close(g_sqlite[key]);
  const std::vector<std::string> codes = NarrowCodes(n);
  sqlite3* db = SqliteOpen(check);
  g_sqlite[key] = db;
  const double secs = SqliteAddAll(db, codes);
  std::string name = check ? "add_check_1m" : (n == 100000 ? "add_trap_100k" : "add_trap_1m");
  if (g_long) name += "_long";
  KeepBest(name + "/sqlite", secs / n);
  return secs;
}

// The adds of both sides at one size, a run of each in turn (with 12-character codes at 1M, SQLite's
// CHECK constraint too): the machine's other load moves its speed from one minute to the next, and
// each ratio compares runs made under the same load. The time reported is ours; SQLite's is the
// counter.
void Add(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  g_long = state.range(1) != 0;
  double lite = 0;
  for (auto _ : state) {
    state.SetIterationTime(CoreAddRound(n));
    if (n > 1000000) continue;
    lite += SqliteAddRound(n, false);
    if (g_long) SqliteAddRound(n, true);
  }
  if (n <= 1000000) state.counters["sqlite_ms"] = lite * 1000 / static_cast<double>(state.iterations());
  g_long = false;
}

void SqliteSet(benchmark::State& state) {
  sqlite3* db = BuiltDb(state, g_sqlite, DbKey(1000000));
  if (!db) return;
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
    const double secs = Since(t0);
    state.SetIterationTime(secs);
    KeepBest("set_trap/sqlite", secs);
  }
  sqlite3_finalize(st);
}

void SqliteIterate(benchmark::State& state) {
  sqlite3* db = BuiltDb(state, g_sqlite, DbKey(1000000));
  if (!db) return;
  sqlite3_stmt* st = nullptr;
  // The whole table in its natural order (the core's class extent: id order).
  sqlite3_prepare_v2(db, "SELECT code, qty FROM obj", -1, &st, nullptr);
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
    const double secs = Since(t0);
    state.SetIterationTime(secs);
    KeepBest("iterate/sqlite", secs);
  }
  sqlite3_finalize(st);
}

void SqliteLookup(benchmark::State& state) {
  g_long = true;
  const int n = 1000000;
  sqlite3* db = BuiltDb(state, g_sqlite, DbKey(n));
  if (!db) {
    g_long = false;
    return;
  }
  const std::vector<std::string> codes = NarrowCodes(n);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM obj WHERE code = ?", -1, &st, nullptr);
  for (auto _ : state) {
    std::size_t found = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      const std::string& code = codes[static_cast<std::size_t>((i * 7919LL) % n)];
      sqlite3_bind_text(st, 1, code.c_str(), static_cast<int>(code.size()), SQLITE_STATIC);
      found += sqlite3_step(st) == SQLITE_ROW;
      sqlite3_reset(st);
    }
    const double secs = Since(t0);
    if (found != static_cast<std::size_t>(n)) state.SkipWithError("lookup missed");
    state.SetIterationTime(secs);
    KeepBest("lookup_1m_long/sqlite", secs);
  }
  sqlite3_finalize(st);
  g_long = false;
}

void SqliteSeek(benchmark::State& state) {
  g_long = true;
  const int n = 1000000;
  sqlite3* db = BuiltDb(state, g_sqlite, DbKey(n));
  if (!db) {
    g_long = false;
    return;
  }
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) keys.push_back(CodeOfRank(static_cast<int>((i * 104729LL) % n)));
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, code FROM obj WHERE code >= ? ORDER BY code LIMIT 10", -1, &st, nullptr);
  for (auto _ : state) {
    std::size_t chars = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& k : keys) {
      sqlite3_bind_text(st, 1, k.c_str(), static_cast<int>(k.size()), SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW) chars += static_cast<std::size_t>(sqlite3_column_bytes(st, 1));
      sqlite3_reset(st);
    }
    const double secs = Since(t0);
    benchmark::DoNotOptimize(chars);
    state.SetIterationTime(secs);
    KeepBest("seek_1m/sqlite", secs);
  }
  sqlite3_finalize(st);
  g_long = false;
}

void SqliteOwnerLookup(benchmark::State& state) {
  g_long = true;
  const int n = 100000;
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  Exec(db, "CREATE TABLE item(id INTEGER PRIMARY KEY, warehouse INTEGER NOT NULL, code TEXT NOT NULL COLLATE NOCASE, "
           "UNIQUE(warehouse, code)); BEGIN;");
  const std::vector<std::string> codes = NarrowCodes(n);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO item(warehouse, code) VALUES(?, ?)", -1, &ins, nullptr);
  for (int w = 1; w <= 3; ++w)
    for (const std::string& c : codes) {
      sqlite3_bind_int(ins, 1, w);
      sqlite3_bind_text(ins, 2, c.c_str(), static_cast<int>(c.size()), SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM item WHERE warehouse = ? AND code = ?", -1, &st, nullptr);
  for (auto _ : state) {
    std::size_t found = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      const std::string& code = codes[static_cast<std::size_t>((i * 7919LL) % n)];
      sqlite3_bind_int(st, 1, 2);
      sqlite3_bind_text(st, 2, code.c_str(), static_cast<int>(code.size()), SQLITE_STATIC);
      found += sqlite3_step(st) == SQLITE_ROW;
      sqlite3_reset(st);
    }
    const double secs = Since(t0);
    if (found != static_cast<std::size_t>(n)) state.SkipWithError("owner lookup missed");
    state.SetIterationTime(secs);
    KeepBest("owner_lookup_100k/sqlite", secs);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  g_long = false;
}

void SqliteDescending(benchmark::State& state) {
  g_long = true;
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> codes;
  for (int i = n; i-- > 0;) codes.push_back(CodeOfRank(i));
  for (auto _ : state) {
    sqlite3* db = SqliteOpen(false);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO obj(code) VALUES(?)", -1, &st, nullptr);
    Exec(db, "BEGIN");
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& c : codes) {
      sqlite3_bind_text(st, 1, c.c_str(), static_cast<int>(c.size()), SQLITE_STATIC);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    const double add = Since(t0);
    sqlite3_finalize(st);
    const auto t1 = std::chrono::steady_clock::now();
    Exec(db, "ROLLBACK");
    const double rollback = Since(t1);
    sqlite3_close(db);
    state.SetIterationTime(add + rollback);
    KeepBest("descending_2m/sqlite", add / n);
    KeepBest("descending_rollback_2m/sqlite", rollback / n);
  }
  g_long = false;
}

// SQLite's table of the same 1,000,000 objects.
sqlite3* SqliteMixDatabase() {
  const std::string key = DbKey(kMixBase);
  if (!g_sqlite.count(key)) {
    g_sqlite[key] = SqliteOpen(false);
    SqliteAddAll(g_sqlite[key], NarrowCodes(kMixBase));
  }
  return g_sqlite[key];
}

// The statements of the rollback measures, prepared once.
class MixStatements {
 public:
  explicit MixStatements(sqlite3* db) {
    sqlite3_prepare_v2(db, "INSERT INTO obj(code, qty, count, partner, due) VALUES(?, 1.5, 0, NULL, 1700000000)", -1,
                       &itsAdd, nullptr);
    sqlite3_prepare_v2(db, "UPDATE obj SET code = ? WHERE id = ?", -1, &itsMove, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM obj WHERE id = ?", -1, &itsDelete, nullptr);
  }
  MixStatements(const MixStatements&) = delete;
  MixStatements& operator=(const MixStatements&) = delete;
  ~MixStatements() {
    sqlite3_finalize(itsAdd);
    sqlite3_finalize(itsMove);
    sqlite3_finalize(itsDelete);
  }
  void Add(const std::string& code) { Run(itsAdd, &code, 0); }
  void Move(std::int64_t id, const std::string& code) { Run(itsMove, &code, id); }
  void Delete(std::int64_t id) { Run(itsDelete, nullptr, id); }

 private:
  // Binds the code (when given) then the id (when not 0), and steps.
  static void Run(sqlite3_stmt* st, const std::string* code, std::int64_t id) {
    int at = 1;
    if (code) sqlite3_bind_text(st, at++, code->c_str(), static_cast<int>(code->size()), SQLITE_STATIC);
    if (id) sqlite3_bind_int64(st, at, id);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_stmt* itsAdd = nullptr;
  sqlite3_stmt* itsMove = nullptr;
  sqlite3_stmt* itsDelete = nullptr;
};

// Runs `work` in a transaction, then times its ROLLBACK, as the best of the runs of `name`.
template <class Work>
void SqliteRollbackOf(benchmark::State& state, sqlite3* db, const std::string& name, Work work) {
  for (auto _ : state) {
    Exec(db, "BEGIN");
    work();
    const auto t0 = std::chrono::steady_clock::now();
    Exec(db, "ROLLBACK");
    const double secs = Since(t0);
    state.SetIterationTime(secs);
    KeepBest(name + "/sqlite", secs);
  }
}

void SqliteRollbackMix(benchmark::State& state) {
  g_long = true;
  sqlite3* db = SqliteMixDatabase();
  std::vector<std::string> added, moved;
  for (int i = 0; i < kMixAdds; ++i) {
    added.push_back(MixCode(i));
    moved.push_back(CodeOfRank(kMixBase + static_cast<int>((i * kPermute) % kMixAdds)));
  }
  MixStatements sql(db);
  SqliteRollbackOf(state, db, "rollback_mix_1m", [&] {
    for (int i = 0; i < kMixAdds; ++i) {
      sql.Add(added[static_cast<std::size_t>(i)]);
      // The rows of the same objects as the core's (ids from 1 in adding order).
      const std::int64_t at = static_cast<std::int64_t>(MixPlace(i));
      sql.Move(at + 1, moved[static_cast<std::size_t>(i)]);
      sql.Delete(at + 2);
    }
  });
  g_long = false;
}

void SqliteRollbackAddDelete(benchmark::State& state) {
  g_long = true;
  sqlite3* db = SqliteMixDatabase();
  std::vector<std::string> codes;
  for (int i = 0; i < kAddDeletes; ++i) codes.push_back(MixCode(i));
  MixStatements sql(db);
  SqliteRollbackOf(state, db, "rollback_add_delete_1m", [&] {
    for (const std::string& c : codes) {
      sql.Add(c);
      sql.Delete(sqlite3_last_insert_rowid(db));
    }
  });
  g_long = false;
}

// ---------------------------------------------------------------------------------------------
// Memory, each side in a fresh process: this program run again with "--memory=<side>".

// Growth of the resident memory per object over 1,000,000 adds.
double MemoryPerObject(const std::string& side) {
  const int n = 1000000;
  g_long = side.find("long") != std::string::npos;
  if (side.rfind("core", 0) == 0) {
    const std::vector<RKString> codes = Codes(n);
    const std::size_t heap0 = HeapInUse();
    DBDatabase db(g_schema->meta.get(), u"bench");
    CoreAddAll(&db, codes);
    return static_cast<double>(HeapInUse() - heap0) / n;
  }
  const std::vector<std::string> codes = NarrowCodes(n);
  const std::size_t heap0 = HeapInUse();
  sqlite3* db = SqliteOpen(false);
  SqliteAddAll(db, codes);
  const double per = static_cast<double>(HeapInUse() - heap0) / n;
  sqlite3_close(db);
  return per;
}

double MeasureInFreshProcess(const std::string& side) {
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 0;
  self[len] = 0;
  // Built step by step: release builds warn about operator+ of a literal and a temporary.
  std::string command = "'";
  command.append(self);
  command.append("' --memory=");
  command.append(side);
  FILE* p = popen(command.c_str(), "r");
  if (!p) return 0;
  double per = 0;
  if (std::fscanf(p, "%lf", &per) != 1) per = 0;
  pclose(p);
  return per;
}

}  // namespace

// Arguments of the adds: size, long codes.
// The short runs are repeated more: a single run on a shared machine varies by a fifth or more.
BENCHMARK(Add)->Args({100000, 0})->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Add)->Args({1000000, 0})->Args({1000000, 1})->Args({4000000, 1})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreSet)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteSet)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreIterate)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteIterate)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreLookup)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteLookup)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreSeek)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteSeek)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreOwnerLookup)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteOwnerLookup)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreDescending)->Arg(200000)->Arg(2000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteDescending)->Arg(2000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreRollbackMix)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteRollbackMix)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CoreRollbackAddDelete)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteRollbackAddDelete)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// One untimed round of each engine first, so that one-time costs of the process (collation tables,
// the allocator's first growth) count for neither. A process that measures the memory of one side
// warms up that side alone: memory the other side freed would otherwise be reused and not counted.
void WarmUp(bool core = true, bool sqlite = true) {
  if (core) {
    DBDatabase db(g_schema->meta.get(), u"warm-up");
    CoreAddAll(&db, Codes(20000));
  }
  if (sqlite) {
    sqlite3* db = SqliteOpen(false);
    SqliteAddAll(db, NarrowCodes(20000));
    sqlite3_close(db);
  }
}

int main(int argc, char** argv) {
  // SQLite's best fair configuration for one thread: no mutexes, no memory statistics.
  sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_initialize();
  g_schema = MakeSchema();
  if (argc == 2 && std::strncmp(argv[1], "--memory=", 9) == 0) {
    const bool core = std::strncmp(argv[1] + 9, "core", 4) == 0;
    WarmUp(core, !core);
    std::printf("%.3f\n", MemoryPerObject(argv[1] + 9));
    return 0;
  }
  WarmUp();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* side : {"core", "sqlite", "core-long", "sqlite-long"}) {
    const std::string s(side);
    const std::string name = s.find("long") != std::string::npos ? "memory_long" : "memory";
    g_cost[name + "/" + s.substr(0, s.find('-'))] = MeasureInFreshProcess(s);
  }
  auto ratio = [](const char* name, const std::string& lite, const std::string& core) {
    const auto c = g_cost.find(core);
    const auto l = g_cost.find(lite);
    if (c == g_cost.end() || l == g_cost.end() || c->second <= 0) return;
    std::printf("ratio %s %.3f\n", name, l->second / c->second);
  };
  for (const char* name : {"add_trap_100k", "add_trap_1m", "set_trap", "iterate", "memory", "add_trap_1m_long",
                           "memory_long", "lookup_1m_long", "seek_1m", "owner_lookup_100k", "descending_2m",
                           "descending_rollback_2m", "rollback_mix_1m", "rollback_add_delete_1m"})
    ratio(name, std::string(name) + "/sqlite", std::string(name) + "/core");
  ratio("add_check_1m_long", "add_check_1m_long/sqlite", "add_trap_1m_long/core");
  // The core against itself: cost per object (or per seek) at the smaller size / at the larger.
  ratio("add_scaling_4m", "add_trap_1m_long/core", "add_4m_long/core");
  if (g_cost.count("seek_100k/core") && g_cost.count("seek_1m/core"))
    std::printf("ratio seek_scaling %.3f\n", g_cost["seek_100k/core"] / g_cost["seek_1m/core"]);
  ratio("descending_scaling", "descending_200k/core", "descending_2m/core");
  ratio("descending_rollback_scaling", "descending_rollback_200k/core", "descending_rollback_2m/core");
  std::printf("memory per object: core %.1f bytes, sqlite %.1f bytes; 12-character codes: core %.1f, sqlite %.1f\n",
              g_cost["memory/core"], g_cost["memory/sqlite"], g_cost["memory_long/core"], g_cost["memory_long/sqlite"]);
  for (auto& [key, db] : g_sqlite) sqlite3_close(db);
  g_core.clear();
  return 0;
}
