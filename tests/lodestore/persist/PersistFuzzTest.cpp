// The loader on damaged files: byte-level and SQL-level mutations of a saved database, from a fixed
// seed. Every input must load or be refused without crash; what loads must save and load back
// unchanged.
#include <sqlite3.h>

#include <random>

#include "PersistSchema.h"

using namespace lodestore;

namespace {

constexpr int kByteInputs = 1000;
constexpr int kSqlInputs = 1000;
// One generator feeds both loops, so adding, removing or reordering a draw anywhere changes the
// inputs that follow it.
constexpr std::uint32_t kSeed = 20261214;

// Returns the first column of each row as text, with SQL NULL turned into an empty string. A
// statement that does not prepare gives an empty list, the same as one without rows.
std::vector<std::string> Query(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(s, 0);
    out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
  }
  sqlite3_finalize(s);
  return out;
}

std::vector<std::string> ColumnsOf(sqlite3* db, const std::string& table) {
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?)", -1, &s, nullptr) != SQLITE_OK) return out;
  sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  return out;
}

std::string QuoteId(const std::string& n) {
  std::string q = "\"";
  // An embedded double quote is doubled, as SQL identifiers require: a"b becomes "a""b".
  for (char c : n) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// A random SQL literal of any kind, with edge values.
std::string RandomLiteral(std::mt19937& rng) {
  // Each entry is pasted into the SQL as it stands, so text and blob entries carry their own
  // quotes. Several integers sit on both sides of a limit, such as 2147483647 and 2147483648 for
  // signed 32 bits.
  static const char* fixed[] = {"NULL", "0", "1", "-1", "2147483647", "-2147483648", "2147483648", "4294967295",
                                "4294967296", "9223372036854775807", "-9223372036854775808", "253402300799",
                                "253402300800", "1e308", "-1e308", "0.5", "'text'", "''", "x'00ff'", "x''",
                                "'\xff\xfe broken utf8'", "3", "5", "8"};
  return fixed[rng() % (sizeof fixed / sizeof *fixed)];
}

// Applies one random SQL-level change to the file.
void MutateSql(const std::string& path, std::mt19937& rng) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return;
  std::vector<std::string> tables = Query(db, "SELECT name FROM sqlite_master WHERE type='table'");
  // An earlier mutation of the same file may have dropped the last table, and the modulo below
  // needs a non-zero size.
  if (tables.empty()) {
    sqlite3_close(db);
    return;
  }
  const std::string table = tables[rng() % tables.size()];
  std::vector<std::string> columns = ColumnsOf(db, table);
  std::string sql;
  // Three of the eight values lead to the column update, which makes it the most frequent change.
  switch (rng() % 8) {
    case 0:
    case 1:
    case 2:
      if (!columns.empty())
        sql = "UPDATE " + QuoteId(table) + " SET " + QuoteId(columns[rng() % columns.size()]) + " = " +
              RandomLiteral(rng) + (rng() % 2 ? "" : " WHERE rowid % 2 = 0");
      break;
    case 3:
      sql = "INSERT INTO " + QuoteId(table) + " (" + QuoteId(columns.empty() ? "id" : columns[0]) + ") VALUES (" +
            RandomLiteral(rng) + ")";
      break;
    // With remainder 1, for example, rows 1, 4 and 7 go.
    case 4: sql = "DELETE FROM " + QuoteId(table) + " WHERE rowid % 3 = " + std::to_string(rng() % 3); break;
    case 5: sql = "DROP TABLE " + QuoteId(table); break;
    case 6:
      // The table picked above is ignored here; the change goes to one entry of the metadata
      // table.
      sql = "UPDATE \"lodestore$meta\" SET value = " + RandomLiteral(rng) + " WHERE key = '" +
            (rng() % 2 ? "next_id" : "format") + "'";
      break;
    case 7:
      // The rebuilt table has two columns without types or constraints, so any literal is stored
      // in either one, and both rows may get the same id.
      sql = "DROP TABLE " + QuoteId(table) + "; CREATE TABLE " + QuoteId(table) + " (id, " +
            (columns.size() > 1 ? QuoteId(columns[1]) : std::string("x")) + "); INSERT INTO " + QuoteId(table) +
            " VALUES (" + RandomLiteral(rng) + ", " + RandomLiteral(rng) + "), (" + RandomLiteral(rng) + ", " +
            RandomLiteral(rng) + ")";
      break;
  }
  // The result is ignored on purpose: a statement SQLite rejects, say for a constraint or a table
  // already dropped, just leaves that change out, and the file is still a valid input for the
  // check.
  if (!sql.empty()) sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void MutateBytes(std::string& bytes, std::mt19937& rng) {
  switch (rng() % 4) {
    case 0:  // truncated
      // The new length runs from 0 to the full size, so both an empty file and an unchanged one
      // can come out.
      bytes.resize(rng() % (bytes.size() + 1));
      break;
    case 1:  // garbage appended
      for (int i = 0, n = static_cast<int>(rng() % 5000); i < n; ++i) bytes += static_cast<char>(rng());
      break;
    default: {  // bytes changed; the header and the page headers are hit often
      const int n = 1 + static_cast<int>(rng() % 16);
      for (int i = 0; i < n && !bytes.empty(); ++i) {
        // About a third of the positions fall in the first 128 bytes of one of the first 16 blocks
        // of 4096 bytes: offset 5 in block 2 gives 8197. Positions past the end are skipped below.
        std::size_t pos = rng() % 3 == 0 ? (rng() % 128) + (rng() % 16) * 4096 : rng() % bytes.size();
        if (pos < bytes.size()) bytes[pos] = static_cast<char>(rng());
      }
    }
  }
}

// Loads `path`; when it loads, checks that the database is usable and saves and loads back the same.
void CheckInput(const std::string& path, const std::string& copy, int& loaded) {
  PersistSchema schema;
  std::unique_ptr<DBDatabase> db;
  const PersistResult r = LoadDatabase(schema.meta.get(), path, u"fuzz", db);
  // A refusal must leave no database behind and must say why.
  if (!r.Ok()) {
    EXPECT_EQ(db, nullptr);
    EXPECT_FALSE(r.message.empty());
    return;
  }
  ++loaded;
  // A failed ASSERT leaves only this function, so the caller goes on to its next input.
  ASSERT_NE(db, nullptr);
  // The reference is what the loader made of the damaged file, not the sample data, since a
  // mutation may rightly change the content.
  const std::string state = Describe(db.get());
  // The same copy path serves every input, so the previous file has to go before the save.
  std::filesystem::remove(copy);
  const PersistResult saved = SaveDatabase(db.get(), copy);
  ASSERT_TRUE(saved.Ok()) << saved.message;
  PersistSchema again;
  std::unique_ptr<DBDatabase> db2;
  const PersistResult r2 = LoadDatabase(again.meta.get(), copy, u"fuzz", db2);
  ASSERT_TRUE(r2.Ok()) << r2.message;
  // Only what the data still holds is reported again: required members left empty.
  for (const std::string& w : r2.warnings) EXPECT_NE(w.find("is required but empty"), std::string::npos) << w;
  EXPECT_EQ(Describe(db2.get()), state);
}

TEST(PersistFuzzTest, DamagedFilesLoadOrAreRefusedWithoutHarm) {
  TempDir dir;
  const std::string base = dir.File("base.lsdb");
  {
    // The inner scope destroys the database, then its schema, before the saved file is read back.
    PersistSchema schema;
    auto db = CreateDatabase(schema.meta.get(), u"base");
    FillSample(schema, db.get());
    ASSERT_TRUE(SaveDatabase(db.get(), base).Ok());
  }
  const std::string original = ReadBytes(base);
  const std::string input = dir.File("input.lsdb");
  const std::string copy = dir.File("copy.lsdb");
  ConsoleCapture quiet;  // the loader's warning lines stay out of the test output
  std::mt19937 rng(kSeed);
  int loadedBytes = 0, loadedSql = 0;
  for (int i = 0; i < kByteInputs; ++i) {
    SCOPED_TRACE("byte input " + std::to_string(i));
    std::string bytes = original;
    MutateBytes(bytes, rng);
    WriteBytes(input, bytes);
    CheckInput(input, copy, loadedBytes);
  }
  for (int i = 0; i < kSqlInputs; ++i) {
    SCOPED_TRACE("SQL input " + std::to_string(i));
    WriteBytes(input, original);
    // One to four changes pile up on the same file; each call opens it again and picks from the
    // tables and columns left by the one before.
    for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) MutateSql(input, rng);
    CheckInput(input, copy, loadedSql);
  }
  // Both kinds of input reach the loader's checks beyond the file header.
  EXPECT_GT(loadedBytes, 10);
  // Without these lower bounds the test would also pass if every input were refused at once and
  // the save and reload checks never ran.
  EXPECT_GT(loadedSql, 50);
  RecordProperty("loadedAfterByteMutation", loadedBytes);
  RecordProperty("loadedAfterSqlMutation", loadedSql);
}

}  // namespace
