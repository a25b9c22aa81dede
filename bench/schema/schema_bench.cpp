// The module's schema load against SQLite building the same schema:
//  schema_load: the module's initialisation, which loads its meta plug-in (types, classes, relations,
//    completion, traps, services, signals), against opening an
//    in-memory SQLite database and creating, in one transaction, one table per class of the loaded
//    schema (every stored member a column) and one index per index of the schema (its link and its
//    collection's keys as columns; unique where the index is unique).
// Each side is measured as the best of its runs: the machine's other load only ever adds time.
// Ends with "ratio schema_load <SQLite's time / ours>" and the best absolute time of the load.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "frame/VelmoraPlugIn.h"
#include "frame/qsMTPlugin.h"
#include "frame/qsMetaInfo.h"
#include "lodestore/Lodestore.h"

namespace {

double g_best[2] = {1e9, 1e9};  // seconds: ours, SQLite's
std::string g_ddl;             // the SQLite schema, written once from the loaded meta model

void KeepBest(int side, double secs) {
  if (secs < g_best[side]) g_best[side] = secs;
}

// Texts are appended step by step: release builds misread "literal" + string as an overlapping copy.
std::string Quoted(const RKString& name) {
  std::string quoted = "\"";
  quoted += name.AsUTF8();
  quoted += '"';
  return quoted;
}

const char* SqlType(const MTMember* member) {
  switch (member->GetValueKind()) {
    case DBValue::STRINGI: return "TEXT";
    case DBValue::BLOB: return "BLOB";
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE: return "REAL";
    default: return "INTEGER";
  }
}

bool IsCoreClass(const MTMeta& meta, const MTClass* cls) {
  return cls == meta.GetDBLObjClass() || cls == meta.GetSYSUserClass() || cls == meta.GetSYSUserClass()->GetParentP();
}

// Column name of a key part or link: the core's id is the table's rowid.
std::string Column(const MTMember* member) {
  return member->GetName() == RKString(u"id") ? std::string("rowid") : Quoted(member->GetName());
}

std::string WriteDdl(const MTMeta& meta) {
  std::string ddl = "BEGIN;";
  ddl.reserve(1 << 16);
  for (const MTClass* cls : meta.GetClasses()) {
    if (IsCoreClass(meta, cls)) continue;
    ddl += "CREATE TABLE ";
    ddl += Quoted(cls->GetName());
    ddl += "(rowid INTEGER PRIMARY KEY";
    for (const MTMember* member : cls->GetAllMembers())
      if (member->IsStored() && member->GetName() != RKString(u"id")) {
        ddl += ',';
        ddl += Quoted(member->GetName());
        ddl += ' ';
        ddl += SqlType(member);
      }
    ddl += ");";
  }
  int n = 0;
  for (const MTClass* cls : meta.GetClasses())
    for (const MTIndex* index : cls->GetOwnIndexes()) {
      const MTCollection* collection = index->GetCollectionP();
      if (index->IsComputed() || !collection || IsCoreClass(meta, collection->GetClassP())) continue;
      std::string columns;
      if (const MTMember* link = index->GetLinkMemberP()) columns = Column(link);
      for (const MTCollectionMember* part : collection->GetAllParts())
        if (part->GetMemberP()) {
          if (!columns.empty()) columns += ',';
          columns += Column(part->GetMemberP());
        }
      if (columns.empty()) columns = "rowid";
      ddl += index->IsUnique() ? "CREATE UNIQUE INDEX i" : "CREATE INDEX i";
      ddl += std::to_string(++n);
      ddl += " ON ";
      ddl += Quoted(collection->GetClassP()->GetName());
      ddl += '(';
      ddl += columns;
      ddl += ");";
    }
  ddl += "COMMIT;";
  return ddl;
}

void SchemaLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto meta = std::make_unique<MTMeta>();
    const auto t0 = std::chrono::steady_clock::now();
    // Init loads the plug-in it registers: loading it again would register the schema twice.
    GetPlugInObject()->Init(RKApplicationWithPlugIns());
    auto* plugin = static_cast<qsMTPlugin*>(meta->GetPlugins().front());
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(secs);
    KeepBest(0, secs);
    if (g_ddl.empty()) g_ddl = WriteDdl(*meta);
    delete plugin;  // the host deletes the meta plug-ins before the meta model
    meta.reset();
    qsResetMetaInfo(nullptr);
  }
}

void SqliteSchema(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_open(":memory:", &db);
    char* err = nullptr;
    if (sqlite3_exec(db, g_ddl.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // A schema SQLite refuses would time a failure: no figure is better than a wrong one.
      state.SkipWithError(err ? err : "sqlite refused the schema");
      sqlite3_free(err);
      sqlite3_close(db);
      return;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(secs);
    KeepBest(1, secs);
    sqlite3_close(db);
  }
}

BENCHMARK(SchemaLoad)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteSchema)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best[0] < 1e9 && g_best[1] < 1e9) {
    std::printf("ratio schema_load %.2f\n", g_best[1] / g_best[0]);
    std::printf("schema load: %.2f ms, SQLite schema: %.2f ms (best runs)\n", g_best[0] * 1e3, g_best[1] * 1e3);
  }
  return 0;
}
