// libFuzzer target of the database loader: every input loads or is refused without a sanitizer
// report; what loads saves and loads back unchanged.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "PersistSchema.h"

namespace {

struct Files {
  TempDir dir;
  std::string base = dir.File("base.lsdb");
  std::string input = dir.File("input.lsdb");
  std::string copy = dir.File("copy.lsdb");
  std::string baseBytes;
  ConsoleCapture quiet;  // warning lines are expected
  Files() {
    PersistSchema schema;
    auto db = lodestore::CreateDatabase(schema.meta.get(), u"base");
    FillSample(schema, db.get());
    if (!lodestore::SaveDatabase(db.get(), base).Ok()) std::abort();
    baseBytes = ReadBytes(base);
    // The saved sample as a seed of the corpus.
    if (const char* seed = std::getenv("LOADER_FUZZ_SEED")) WriteBytes(seed, baseBytes);
  }
};

Files& files() {
  static Files* f = new Files();  // lives for the whole run
  return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Files& f = files();
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::filesystem::remove(f.input + "-journal");
  if (in.rfind("SQL:", 0) == 0) {
    WriteBytes(f.input, f.baseBytes);
    sqlite3* db = nullptr;
    if (sqlite3_open(f.input.c_str(), &db) == SQLITE_OK) sqlite3_exec(db, in.c_str() + 4, nullptr, nullptr, nullptr);
    sqlite3_close(db);
  } else {
    WriteBytes(f.input, in);
  }
  PersistSchema schema;
  std::unique_ptr<DBDatabase> db;
  const lodestore::PersistResult r = lodestore::LoadDatabase(schema.meta.get(), f.input, u"fuzz", db);
  if (!r.Ok()) {
    if (db) std::abort();
    return 0;
  }
  const std::string state = Describe(db.get());
  std::filesystem::remove(f.copy);
  if (!lodestore::SaveDatabase(db.get(), f.copy).Ok()) std::abort();
  PersistSchema again;
  std::unique_ptr<DBDatabase> db2;
  if (!lodestore::LoadDatabase(again.meta.get(), f.copy, u"fuzz", db2).Ok()) std::abort();
  if (Describe(db2.get()) != state) std::abort();
  return 0;
}
