// The database file: one SQLite file per database (see lodestore/Persist.h for the format).
#include "lodestore/Persist.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "../Internal.h"
#include "PersistInternal.h"
#include "lodestore/Users.h"
#include "tarvandcore/RKBlob.h"
#include "tarvandcore/RKConsole.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKDouble.h"

namespace lodestore {

namespace {

constexpr const char* kMetaTable = "lodestore$meta";
constexpr const char* kRelationTable = "lodestore$relation";
constexpr int kFormat = 1;
constexpr int kSaveAttempts = 5;  // saves retried while transactions are open

// ---------------------------------------------------------------------------------------------
// SQLite helpers

// An identifier as SQL text: always quoted, inner quotes doubled.
std::string Quote(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A name read from a file, fit for a console line.
std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (out.size() >= 80) {
      out += "...";
      break;
    }
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? '?' : c;
  }
  return out;
}

struct Connection {
  sqlite3* p = nullptr;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (p) sqlite3_close_v2(p);
  }
};

struct Stmt {
  sqlite3_stmt* p = nullptr;
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept : p(o.p) { o.p = nullptr; }
  ~Stmt() { sqlite3_finalize(p); }
};

int PrepareSql(sqlite3* db, const std::string& sql, Stmt& s) {
  sqlite3_finalize(s.p);
  s.p = nullptr;
  return sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s.p, nullptr);
}

int Exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

std::string ColumnText(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  const int n = sqlite3_column_bytes(s, i);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n)) : std::string();
}

// Opens `path` through the file seam; hostile schema content (triggers, views) is never trusted.
int OpenFile(const std::string& path, int flags, Connection& c) {
  int rc = sqlite3_open_v2(path.c_str(), &c.p, flags, SeamVfsName());
  if (rc != SQLITE_OK) return rc;
  sqlite3_extended_result_codes(c.p, 1);
  sqlite3_db_config(c.p, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(c.p, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_busy_timeout(c.p, 5000);
  return SQLITE_OK;
}

bool IsNotADatabase(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

// ---------------------------------------------------------------------------------------------
// What is stored of a schema

struct Column {
  MTMember* member;
  int kind;  // DBValue::Kind
  std::string name;
};

struct ClassPlan {
  MTClass* cls;
  std::string table;
  std::vector<Column> columns;
};

bool IsPersistedMember(const MTMeta* meta, const MTMember* m) {
  if (!m->IsStored() || m->IsComputed() || (m->GetFlags() & MTMemberI::IS_TRANSIENT)) return false;
  if (m->GetClassP() == meta->GetDBLObjClass()) return false;  // id and cls are the row's own
  return m->GetValueKind() != DBValue::UNDEFINED;
}

bool IsStoredClass(const MTClass* cls) { return !cls->IsVirtual() && !cls->IsTransient(); }

bool IsRelationIndex(MTIndex* ix) {
  return ix && !ix->IsComputed() && !ix->IsExtent() && !ix->GetLinkMemberP() &&
         !(ix->GetFlags() & MTIndexI::IS_TRANSIENT);
}

const char* SqlType(int kind) {
  switch (kind) {
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE: return "REAL";
    case DBValue::STRINGI: return "TEXT";
    case DBValue::BLOB: return "BLOB";
    default: return "INTEGER";
  }
}

std::string IndexKey(MTIndex* ix) { return ix->GetClassP()->GetName().AsUTF8() + "." + ix->GetName().AsUTF8(); }

// The tables of the classes; false (with `error`) when names collide as SQLite compares them.
bool BuildPlans(MTMeta* meta, std::vector<ClassPlan>& plans, std::string& error) {
  std::unordered_set<std::string> tables = {AsciiLower(kMetaTable), AsciiLower(kRelationTable)};
  for (MTClass* cls : meta->GetClasses()) {
    if (!IsStoredClass(cls)) continue;
    ClassPlan plan{cls, cls->GetName().AsUTF8(), {}};
    const std::string lower = AsciiLower(plan.table);
    if (plan.table.empty() || plan.table.find('\0') != std::string::npos || lower.rfind("sqlite_", 0) == 0 ||
        !tables.insert(lower).second) {
      error = "class '" + plan.table + "' cannot be stored: its table name is taken or reserved";
      return false;
    }
    std::unordered_set<std::string> columns = {"id"};
    for (MTMember* m : cls->GetAllMembers()) {
      if (!IsPersistedMember(meta, m)) continue;
      Column c{m, m->GetValueKind(), m->GetName().AsUTF8()};
      if (c.name.empty() || c.name.find('\0') != std::string::npos || !columns.insert(AsciiLower(c.name)).second) {
        error = "member '" + c.name + "' of class '" + plan.table + "' cannot be stored: its column name is taken";
        return false;
      }
      plan.columns.push_back(std::move(c));
    }
    plans.push_back(std::move(plan));
  }
  return true;
}

std::vector<MTIndex*> RelationIndexes(MTMeta* meta) {
  std::vector<MTIndex*> out;
  for (MTClass* cls : meta->GetClasses())
    for (MTIndex* ix : cls->GetOwnIndexes())
      if (IsRelationIndex(ix)) out.push_back(ix);
  return out;
}

void Warn(PersistResult& r, const std::string& text) {
  r.warnings.push_back(text);
  GlbGetCout(1) << "Warning: " << text << RKEndl;
}

PersistResult Fail(int code, std::string message) {
  PersistResult r;
  r.code = code;
  r.message = std::move(message);
  return r;
}

// ---------------------------------------------------------------------------------------------
// The stored meta data

struct FileMeta {
  bool present = false;  // the meta table exists
  std::map<std::string, std::string> values;
};

// Reads the table names and the meta table. SQLITE_OK, or the error of the first statement.
int ReadFileMeta(sqlite3* db, std::vector<std::pair<std::string, std::string>>& objects, FileMeta& meta) {
  Stmt s;
  int rc = PrepareSql(db, "SELECT type, name FROM sqlite_master", s);
  if (rc != SQLITE_OK) return rc;
  while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) objects.emplace_back(ColumnText(s.p, 0), ColumnText(s.p, 1));
  if (rc != SQLITE_DONE) return rc;
  for (const auto& [type, name] : objects)
    if (type == "table" && name == kMetaTable) meta.present = true;
  if (!meta.present) return SQLITE_OK;
  rc = PrepareSql(db, "SELECT key, value FROM " + Quote(kMetaTable), s);
  if (rc != SQLITE_OK) return rc;
  while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) meta.values[ColumnText(s.p, 0)] = ColumnText(s.p, 1);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// A whole decimal number within [lo, hi].
bool ParseNumber(const std::string& text, long long lo, long long hi, long long& out) {
  if (text.empty() || text.size() > 18) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Checks that the file's meta data describe a database of `schema` that this code can read.
PersistResult CheckFileMeta(const FileMeta& meta, const SchemaId& schema, PersistResult& r) {
  if (!meta.present) return Fail(PERSIST_NOT_A_DATABASE, "the file is not a database file of this server");
  auto get = [&](const char* key) {
    auto it = meta.values.find(key);
    return it == meta.values.end() ? std::string() : it->second;
  };
  long long format = 0;
  if (!ParseNumber(get("format"), 1, std::numeric_limits<int>::max(), format))
    return Fail(PERSIST_NOT_A_DATABASE, "the file is not a database file of this server (no format)");
  if (format > kFormat)
    return Fail(PERSIST_NEWER_FORMAT, "the file was written in format " + std::to_string(format) +
                                          ", newer than this server's format " + std::to_string(kFormat));
  const std::string name = get("schema");
  const std::string version = get("version");
  if (name != schema.name.AsUTF8())
    return Fail(PERSIST_OTHER_SCHEMA, "the file holds a database of schema '" + Printable(name) + "' version '" +
                                          Printable(version) + "', not of schema '" + schema.name.AsUTF8() + "'");
  if (version != schema.version.AsUTF8())
    Warn(r, "the file holds schema version '" + Printable(version) + "'; loading it into version '" +
                schema.version.AsUTF8() + "'");
  return r;
}

// ---------------------------------------------------------------------------------------------
// Values

// Binds the stored value `v` of kind `kind` as parameter `i`.
int BindValue(sqlite3_stmt* s, int i, int kind, const void* v, DBTransaction* root) {
  switch (kind) {
    case DBValue::BOOL: return sqlite3_bind_int64(s, i, *static_cast<const unsigned char*>(v) ? 1 : 0);
    case DBValue::INT:
    case DBValue::LONG:
    case DBValue::DBDURATION: return sqlite3_bind_int64(s, i, *static_cast<const std::int32_t*>(v));
    case DBValue::UINT:
    case DBValue::ULONG: return sqlite3_bind_int64(s, i, *static_cast<const std::uint32_t*>(v));
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE: {
      double d;
      std::memcpy(&d, v, sizeof d);
      return sqlite3_bind_double(s, i, d);
    }
    case DBValue::DBDATETIME: return sqlite3_bind_int64(s, i, static_cast<const RKDateTime*>(v)->GetTime());
    case DBValue::STRINGI: {
      const std::string text = static_cast<const RKString*>(v)->AsUTF8();
      return sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    case DBValue::BLOB: {
      const auto* b = static_cast<const RKBlob*>(v);
      return sqlite3_bind_blob64(s, i, b->data(), b->size(), SQLITE_TRANSIENT);
    }
    case DBValue::OBJECTP: {
      const DBLObj* target = *static_cast<DBLObj* const*>(v);
      // Only a link to an object alive in the committed state is kept.
      if (target && DBLObj::GetPFromID(root, target->GetObjectID()) == target)
        return sqlite3_bind_int64(s, i, target->GetObjectID());
      return sqlite3_bind_null(s, i);
    }
    default: return sqlite3_bind_null(s, i);
  }
}

// A value read from the file into a slot of its kind.
struct LoadedValue {
  unsigned char b = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  double d = 0;
  RKDouble rd;
  RKDateTime t;
  RKString text;
  RKBlob blob;
  DBLObj* obj = nullptr;
};

bool InRange(sqlite3_int64 v, long long lo, long long hi) { return v >= lo && v <= hi; }

// Reads column `i` as a value of `column`'s kind. Returns the value's address, or null when the
// stored value does not fit (wrong kind, out of range, a link to a missing object or one of another
// class). A NULL keeps the default: `isNull` is set.
const void* ReadValue(sqlite3_stmt* s, int i, const Column& column,
                      const std::unordered_map<std::uint32_t, DBLObj*>& objects, LoadedValue& out, bool& isNull) {
  const int type = sqlite3_column_type(s, i);
  isNull = type == SQLITE_NULL;
  if (isNull) return nullptr;
  const sqlite3_int64 n = sqlite3_column_int64(s, i);
  switch (column.kind) {
    case DBValue::BOOL:
      if (type != SQLITE_INTEGER || !InRange(n, 0, 1)) return nullptr;
      out.b = static_cast<unsigned char>(n);
      return &out.b;
    case DBValue::INT:
    case DBValue::LONG:
    case DBValue::DBDURATION:
      if (type != SQLITE_INTEGER || !InRange(n, std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max()))
        return nullptr;
      out.i32 = static_cast<std::int32_t>(n);
      return &out.i32;
    case DBValue::UINT:
    case DBValue::ULONG:
      if (type != SQLITE_INTEGER || !InRange(n, 0, std::numeric_limits<std::uint32_t>::max())) return nullptr;
      out.u32 = static_cast<std::uint32_t>(n);
      return &out.u32;
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE: {
      if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return nullptr;
      const double d = sqlite3_column_double(s, i);
      if (column.kind == DBValue::DOUBLE) {
        out.d = d;
        return &out.d;
      }
      std::memcpy(static_cast<void*>(&out.rd), &d, sizeof d);  // the stored bits, not re-rounded under the precision
      return &out.rd;
    }
    case DBValue::DBDATETIME:
      if (type != SQLITE_INTEGER || !InRange(n, RKDateTime::kMinimum, RKDateTime::kMaximum)) return nullptr;
      out.t = RKDateTime(n);
      return &out.t;
    case DBValue::STRINGI:
      if (type != SQLITE_TEXT) return nullptr;
      out.text = RKString::FromUTF8(ColumnText(s, i));
      return &out.text;
    case DBValue::BLOB: {
      if (type != SQLITE_BLOB) return nullptr;
      const void* p = sqlite3_column_blob(s, i);
      const int size = sqlite3_column_bytes(s, i);
      out.blob = p ? RKBlob(p, static_cast<std::size_t>(size)) : RKBlob();
      return &out.blob;
    }
    case DBValue::OBJECTP: {
      if (type != SQLITE_INTEGER || !InRange(n, 1, std::numeric_limits<std::uint32_t>::max())) return nullptr;
      auto it = objects.find(static_cast<std::uint32_t>(n));
      if (it == objects.end()) return nullptr;
      MTClass* dest = column.member->GetDestClassP();
      if (dest && !it->second->GetClassP()->IsDescendentOf(dest)) return nullptr;
      out.obj = it->second;
      return &out.obj;
    }
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Saving

// What tells whether transactions ran while a save read the database.
struct Activity {
  bool quiet = false;          // no transaction that can write is open (versions and read-only ones can't)
  std::size_t begun = 0;       // transactions ever begun
  std::uint32_t nextId = 0;
  bool operator==(const Activity&) const = default;
};

Activity ReadActivity(DBDatabase* db) {
  Activity a;
  {
    std::lock_guard<std::recursive_mutex> lock(db->trnListMutex);
    a.quiet = std::all_of(db->trnListPV.begin(), db->trnListPV.end(), [](DBTransaction* t) {
      return t->IsParent() || (t->GetFlags() & DBTransactionI::AS_READONLY);
    });
  }
  {
    std::lock_guard<std::recursive_mutex> lock(db->GetStateP()->dataMutex);
    a.begun = db->GetStateP()->transactions.size();
  }
  a.nextId = db->GetNextID();
  return a;
}

// Checks that the file at hand may be overwritten: empty, or a database of `schema` in a format
// this code writes.
PersistResult CheckTarget(sqlite3* db, const SchemaId& schema, const std::string& path,
                          std::vector<std::pair<std::string, std::string>>& objects) {
  FileMeta meta;
  const int rc = ReadFileMeta(db, objects, meta);
  PersistResult r;
  if (IsNotADatabase(rc)) r = Fail(PERSIST_NOT_A_DATABASE, "the file is not a database file of this server");
  else if (rc != SQLITE_OK) r = Fail(PERSIST_IO_ERROR, std::string("cannot read the file: ") + sqlite3_errstr(rc));
  else if (!objects.empty()) r = CheckFileMeta(meta, schema, r);
  r.warnings.clear();  // a version change is what a save is for
  if (!r.Ok()) r.message = "'" + path + "': " + r.message + "; the file is left as it is";
  return r;
}

// Writes the whole image inside the open SQLite transaction.
int WriteImage(sqlite3* conn, DBDatabase* db, const std::vector<ClassPlan>& plans,
               const std::vector<std::pair<std::string, std::string>>& oldObjects, const SchemaId& schema) {
  int rc = SQLITE_OK;
  for (const auto& [type, name] : oldObjects) {
    if (name.rfind("sqlite_", 0) == 0) continue;
    if (type == "table") rc = Exec(conn, "DROP TABLE IF EXISTS " + Quote(name));
    else if (type == "view") rc = Exec(conn, "DROP VIEW IF EXISTS " + Quote(name));
    else continue;
    if (rc != SQLITE_OK) return rc;
  }
  rc = Exec(conn, "CREATE TABLE " + Quote(kMetaTable) + " (key TEXT PRIMARY KEY, value TEXT)");
  if (rc != SQLITE_OK) return rc;
  rc = Exec(conn, "CREATE TABLE " + Quote(kRelationTable) + " (" + Quote("index") + " TEXT, owner INTEGER, element INTEGER)");
  if (rc != SQLITE_OK) return rc;

  struct Insert {
    const ClassPlan* plan;
    Stmt stmt;
  };
  std::unordered_map<const MTClass*, Insert> inserts;
  for (const ClassPlan& plan : plans) {
    std::string create = "CREATE TABLE " + Quote(plan.table) + " (" + Quote("id") + " INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO " + Quote(plan.table) + " VALUES (?";
    for (const Column& c : plan.columns) {
      create += ", " + Quote(c.name) + " " + SqlType(c.kind);
      insert += ", ?";
    }
    rc = Exec(conn, create + ")");
    if (rc != SQLITE_OK) return rc;
    Insert& ins = inserts[plan.cls];
    ins.plan = &plan;
    rc = PrepareSql(conn, insert + ")", ins.stmt);
    if (rc != SQLITE_OK) return rc;
  }

  // Relation sides carried by an index (no link member), per class that owns them.
  std::unordered_map<const MTClass*, std::vector<MTIndex*>> relationsOf;
  const std::vector<MTIndex*> relationIndexes = RelationIndexes(db->GetMetaP());
  Stmt relInsert;
  rc = PrepareSql(conn, "INSERT INTO " + Quote(kRelationTable) + " VALUES (?, ?, ?)", relInsert);
  if (rc != SQLITE_OK) return rc;

  DBTransaction* root = db->GetRootP();
  db->ForEachCommittedObject([&](DBLObj* obj) {
    if (rc != SQLITE_OK) return;
    auto it = inserts.find(obj->GetClassP());
    if (it == inserts.end()) return;
    sqlite3_stmt* s = it->second.stmt.p;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    rc = sqlite3_bind_int64(s, 1, obj->GetObjectID());
    int param = 2;
    for (const Column& c : it->second.plan->columns) {
      if (rc != SQLITE_OK) return;
      const void* v = obj->GetFast(root, c.member);
      rc = v ? BindValue(s, param, c.kind, v, root) : sqlite3_bind_null(s, param);
      ++param;
    }
    if (rc != SQLITE_OK) return;
    rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return;
    rc = SQLITE_OK;

    auto rel = relationsOf.find(obj->GetClassP());
    if (rel == relationsOf.end()) {
      std::vector<MTIndex*> mine;
      for (MTIndex* ix : relationIndexes)
        if (obj->GetClassP()->IsDescendentOf(ix->GetClassP())) mine.push_back(ix);
      rel = relationsOf.emplace(obj->GetClassP(), std::move(mine)).first;
    }
    for (MTIndex* ix : rel->second) {
      DBVector entries;
      DBIndex::GetEntries(root, obj, ix, entries);
      const std::string key = IndexKey(ix);
      for (DBLObj* e : entries) {
        if (!e || DBLObj::GetPFromID(root, e->GetObjectID()) != e) continue;
        sqlite3_reset(relInsert.p);
        sqlite3_bind_text(relInsert.p, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(relInsert.p, 2, obj->GetObjectID());
        sqlite3_bind_int64(relInsert.p, 3, e->GetObjectID());
        rc = sqlite3_step(relInsert.p);
        if (rc != SQLITE_DONE) return;
        rc = SQLITE_OK;
      }
    }
  });
  if (rc != SQLITE_OK) return rc;

  Stmt meta;
  rc = PrepareSql(conn, "INSERT INTO " + Quote(kMetaTable) + " VALUES (?, ?)", meta);
  if (rc != SQLITE_OK) return rc;
  const std::pair<std::string, std::string> rows[] = {
      {"format", std::to_string(kFormat)},
      {"schema", schema.name.AsUTF8()},
      {"version", schema.version.AsUTF8()},
      {"next_id", std::to_string(db->GetNextID())},
  };
  for (const auto& [key, value] : rows) {
    sqlite3_reset(meta.p);
    sqlite3_bind_text(meta.p, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(meta.p, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(meta.p);
    if (rc != SQLITE_DONE) return rc;
  }
  return SQLITE_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public functions

SchemaId GetSchemaId(const MTMeta* meta) {
  SchemaId id;
  if (!meta) return id;
  for (MTPlugin* p : meta->GetPlugins()) {
    if (p && !p->IsBuiltin()) {
      id.name = p->GetName();
      id.version = p->GetVersion();
      break;
    }
  }
  return id;
}

std::unique_ptr<DBDatabase> CreateDatabase(MTMeta* meta, const RKString& name) {
  if (!meta) return nullptr;
  auto db = std::make_unique<DBDatabase>(meta, name);
  db->Create();
  return db;
}

PersistResult SaveDatabase(DBDatabase* db, const std::string& path) {
  if (!db || path.empty()) return Fail(PERSIST_BAD_ARGUMENT, "no database or no file given");
  MTMeta* meta = db->GetMetaP();
  std::vector<ClassPlan> plans;
  std::string error;
  if (!BuildPlans(meta, plans, error)) return Fail(PERSIST_BAD_SCHEMA, error);
  const SchemaId schema = GetSchemaId(meta);

  db->Save();  // the save chain: rules store their run-time state first

  // A new file is readable by its owner only (it holds the password hashes); its journal gets the
  // same mode.
  if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  Connection conn;
  int rc = OpenFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, conn);
  if (rc != SQLITE_OK) return Fail(PERSIST_IO_ERROR, "cannot open '" + path + "' for writing: " + sqlite3_errstr(rc));
  {
    // A file that is not ours is refused before anything (the journal mode included) changes it.
    std::vector<std::pair<std::string, std::string>> objects;
    PersistResult check = CheckTarget(conn.p, schema, path, objects);
    if (!check.Ok()) return check;
  }
  rc = Exec(conn.p, "PRAGMA journal_mode=DELETE");
  if (rc == SQLITE_OK) rc = Exec(conn.p, "PRAGMA synchronous=FULL");
  if (rc != SQLITE_OK) return Fail(PERSIST_IO_ERROR, "cannot write '" + path + "': " + sqlite3_errmsg(conn.p));

  for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    rc = Exec(conn.p, "BEGIN IMMEDIATE");
    if (IsNotADatabase(rc)) return Fail(PERSIST_NOT_A_DATABASE, "'" + path + "' is not a database file of this server");
    if (rc != SQLITE_OK) return Fail(PERSIST_IO_ERROR, "cannot write '" + path + "': " + sqlite3_errmsg(conn.p));
    std::vector<std::pair<std::string, std::string>> oldObjects;
    PersistResult check = CheckTarget(conn.p, schema, path, oldObjects);
    if (!check.Ok()) {
      Exec(conn.p, "ROLLBACK");
      return check;
    }
    bool consistent = false;
    {
      // No commit runs while the image is read; the image counts when no transaction began or was
      // open meanwhile (objects hold the newest values).
      std::lock_guard<std::recursive_mutex> commits(db->GetCommitMutex());
      const Activity before = ReadActivity(db);
      if (before.quiet) {
        rc = WriteImage(conn.p, db, plans, oldObjects, schema);
        consistent = rc == SQLITE_OK && ReadActivity(db) == before;
      }
    }
    if (rc != SQLITE_OK) {
      const std::string why = sqlite3_errmsg(conn.p);
      Exec(conn.p, "ROLLBACK");
      return Fail(PERSIST_IO_ERROR, "cannot write '" + path + "': " + why + "; the previous image is kept");
    }
    if (!consistent) {
      Exec(conn.p, "ROLLBACK");
      continue;
    }
    rc = Exec(conn.p, "COMMIT");
    if (rc != SQLITE_OK) {
      const std::string why = sqlite3_errmsg(conn.p);
      Exec(conn.p, "ROLLBACK");
      return Fail(PERSIST_IO_ERROR, "cannot write '" + path + "': " + why + "; the previous image is kept");
    }
    return PersistResult();
  }
  return Fail(PERSIST_BUSY, "cannot save '" + path + "': transactions stay open; the previous image is kept");
}

PersistResult LoadDatabase(MTMeta* meta, const std::string& path, const RKString& name,
                           std::unique_ptr<DBDatabase>& out) {
  out.reset();
  if (!meta || path.empty()) return Fail(PERSIST_BAD_ARGUMENT, "no meta model or no file given");
  const SchemaId schema = GetSchemaId(meta);
  std::vector<ClassPlan> plans;
  std::string error;
  if (!BuildPlans(meta, plans, error)) return Fail(PERSIST_BAD_SCHEMA, error);

  // Read-write, so that SQLite can roll back what an interrupted save left in the journal.
  Connection conn;
  int rc = OpenFile(path, SQLITE_OPEN_READWRITE, conn);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(conn.p);
    conn.p = nullptr;
    rc = OpenFile(path, SQLITE_OPEN_READONLY, conn);
  }
  if (rc != SQLITE_OK) return Fail(PERSIST_IO_ERROR, "cannot open '" + path + "': " + sqlite3_errstr(rc));
  rc = Exec(conn.p, "BEGIN");  // one read snapshot
  if (rc != SQLITE_OK) return Fail(PERSIST_IO_ERROR, "cannot read '" + path + "': " + sqlite3_errmsg(conn.p));

  std::vector<std::pair<std::string, std::string>> objects;
  FileMeta fileMeta;
  rc = ReadFileMeta(conn.p, objects, fileMeta);
  if (IsNotADatabase(rc)) return Fail(PERSIST_NOT_A_DATABASE, "'" + path + "' is not a database file of this server");
  if (rc != SQLITE_OK) return Fail(PERSIST_IO_ERROR, "cannot read '" + path + "': " + sqlite3_errmsg(conn.p));
  PersistResult result;
  result = CheckFileMeta(fileMeta, schema, result);
  if (!result.Ok()) {
    result.message = "'" + path + "': " + result.message;
    return result;
  }
  long long nextId = 0;
  if (!ParseNumber(fileMeta.values["next_id"], 1, std::numeric_limits<std::uint32_t>::max(), nextId))
    return Fail(PERSIST_NOT_A_DATABASE, "'" + path + "' is damaged: no valid next object identifier");

  // Tables to classes, in the order of the classes.
  std::unordered_map<std::string, const ClassPlan*> planOfTable;
  for (const ClassPlan& p : plans) planOfTable[p.table] = &p;
  std::vector<const ClassPlan*> tables;
  bool relationTable = false;
  for (const auto& [type, table] : objects) {
    if (type != "table" || table.rfind("sqlite_", 0) == 0 || table == kMetaTable) continue;
    if (table == kRelationTable) {
      relationTable = true;
      continue;
    }
    auto it = planOfTable.find(table);
    if (it == planOfTable.end()) {
      Warn(result, "table '" + Printable(table) + "' has no persistent class in the schema; ignored");
      continue;
    }
    tables.push_back(it->second);
  }
  std::sort(tables.begin(), tables.end(),
            [](const ClassPlan* a, const ClassPlan* b) { return a->cls->GetSeq() < b->cls->GetSeq(); });

  auto db = std::make_unique<DBDatabase>(meta, name);
  std::unordered_map<std::uint32_t, DBLObj*> loaded;

  // Columns of each table matched with the class's members.
  struct TableRead {
    const ClassPlan* plan;
    std::vector<const Column*> columns;  // by file column; null = not read
    int idColumn = -1;
  };
  std::vector<TableRead> reads;
  for (const ClassPlan* plan : tables) {
    Stmt s;
    rc = PrepareSql(conn.p, "SELECT * FROM " + Quote(plan->table), s);
    if (rc != SQLITE_OK) {
      Warn(result, "table '" + plan->table + "' cannot be read (" + sqlite3_errmsg(conn.p) + "); ignored");
      continue;
    }
    TableRead read{plan, {}, -1};
    std::unordered_set<const Column*> seen;
    const int count = sqlite3_column_count(s.p);
    for (int i = 0; i < count; ++i) {
      const char* cn = sqlite3_column_name(s.p, i);
      const std::string column = cn ? cn : "";
      const Column* match = nullptr;
      if (column == "id" && read.idColumn < 0) {
        read.idColumn = i;
      } else {
        for (const Column& c : plan->columns)
          if (c.name == column && !seen.count(&c)) match = &c;
        if (match) seen.insert(match);
        else
          Warn(result, "table '" + plan->table + "': column '" + Printable(column) +
                           "' is not a stored member of the class; ignored");
      }
      read.columns.push_back(match);
    }
    if (read.idColumn < 0) {
      Warn(result, "table '" + plan->table + "' has no column 'id'; ignored");
      continue;
    }
    for (const Column& c : plan->columns)
      if (!seen.count(&c))
        Warn(result, "table '" + plan->table + "': no column for member '" + c.name + "'; its default is kept");
    reads.push_back(std::move(read));
  }

  // First the objects, so that links find their targets.
  std::size_t refusedRows = 0;
  for (const TableRead& read : reads) {
    Stmt s;
    rc = PrepareSql(conn.p, "SELECT * FROM " + Quote(read.plan->table), s);
    if (rc != SQLITE_OK) continue;
    while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) {
      const sqlite3_int64 id = sqlite3_column_int64(s.p, read.idColumn);
      if (sqlite3_column_type(s.p, read.idColumn) != SQLITE_INTEGER || id < 1 || id >= nextId ||
          loaded.count(static_cast<std::uint32_t>(id))) {
        ++refusedRows;
        continue;
      }
      DBLObj* obj = db->CreateLoadedObject(read.plan->cls, static_cast<std::uint32_t>(id));
      if (!obj) {
        ++refusedRows;
        continue;
      }
      loaded.emplace(static_cast<std::uint32_t>(id), obj);
    }
    if (rc != SQLITE_DONE) Warn(result, "table '" + read.plan->table + "' could not be read to its end");
  }
  if (refusedRows)
    Warn(result, std::to_string(refusedRows) + " rows without a valid, unused object identifier; ignored");

  // Then the members.
  for (const TableRead& read : reads) {
    Stmt s;
    rc = PrepareSql(conn.p, "SELECT * FROM " + Quote(read.plan->table), s);
    if (rc != SQLITE_OK) continue;
    std::vector<std::size_t> bad(read.columns.size(), 0);
    while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) {
      if (sqlite3_column_type(s.p, read.idColumn) != SQLITE_INTEGER) continue;
      const sqlite3_int64 id = sqlite3_column_int64(s.p, read.idColumn);
      if (id < 1 || id >= nextId) continue;
      auto it = loaded.find(static_cast<std::uint32_t>(id));
      if (it == loaded.end() || it->second->GetClassP() != read.plan->cls) continue;
      for (std::size_t i = 0; i < read.columns.size(); ++i) {
        const Column* c = read.columns[i];
        if (!c) continue;
        LoadedValue value;
        bool isNull = false;
        const void* v = ReadValue(s.p, static_cast<int>(i), *c, loaded, value, isNull);
        if (v) db->LoadSet(it->second, c->member, v);
        else if (!isNull) ++bad[i];
      }
    }
    for (std::size_t i = 0; i < read.columns.size(); ++i)
      if (bad[i])
        Warn(result, "table '" + read.plan->table + "', column '" + read.columns[i]->name + "': " +
                         std::to_string(bad[i]) + " values of the wrong kind, out of range or linking no fitting object; defaults kept");
  }

  // Relation sides carried by indexes.
  if (relationTable) {
    std::unordered_map<std::string, MTIndex*> indexes;
    for (MTIndex* ix : RelationIndexes(meta)) indexes[IndexKey(ix)] = ix;
    Stmt s;
    rc = PrepareSql(conn.p,
                    "SELECT " + Quote("index") + ", owner, element FROM " + Quote(kRelationTable), s);
    std::size_t refused = 0;
    if (rc == SQLITE_OK) {
      DatabaseState* ds = db->GetStateP();
      while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) {
        auto ix = indexes.find(ColumnText(s.p, 0));
        const sqlite3_int64 ownerId = sqlite3_column_int64(s.p, 1);
        const sqlite3_int64 elemId = sqlite3_column_int64(s.p, 2);
        auto owner = loaded.find(static_cast<std::uint32_t>(ownerId));
        auto elem = loaded.find(static_cast<std::uint32_t>(elemId));
        if (ix == indexes.end() || sqlite3_column_type(s.p, 1) != SQLITE_INTEGER ||
            sqlite3_column_type(s.p, 2) != SQLITE_INTEGER || !InRange(ownerId, 1, nextId - 1) ||
            !InRange(elemId, 1, nextId - 1) || owner == loaded.end() || elem == loaded.end() ||
            !owner->second->GetClassP()->IsDescendentOf(ix->second->GetClassP()) ||
            !elem->second->GetClassP()->IsDescendentOf(ix->second->GetElementClassP())) {
          ++refused;
          continue;
        }
        IndexStore* store = ds->Store(ix->second);
        KeyedSet* set = store->Get(owner->second, false);
        if (set && set->Contains(*ix->second->GetRuntimeP(), elem->second)) continue;
        RawInsert(ds, ix->second, owner->second, elem->second);
      }
    }
    if (refused) Warn(result, std::to_string(refused) + " relation entries name no fitting index or object; ignored");
  }
  db->SetNextID(static_cast<std::uint32_t>(nextId));
  Exec(conn.p, "COMMIT");
  sqlite3_close_v2(conn.p);  // closed before the load chain runs
  conn.p = nullptr;

  db->Load();  // the load chain, then the archived signals
  out = std::move(db);
  return result;
}

}  // namespace lodestore
