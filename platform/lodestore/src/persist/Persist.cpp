// The database file: one SQLite file per database (see lodestore/Persist.h for the format).
#include "lodestore/Persist.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <set>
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
#include "tarvandcore/RKSystem.h"
#include "tarvandcore/RKUTF8.h"

namespace lodestore {

namespace {

constexpr const char* kMetaTable = "lodestore$meta";
constexpr const char* kRelationTable = "lodestore$relation";
constexpr int kFormat = 1;
constexpr int kSaveAttempts = 5;  // saves retried while transactions are open
constexpr const char* kAsideSuffix = "$aside";  // table of the rows set aside at a load
constexpr std::uint32_t kLastId = 0xfffffffe;
constexpr std::size_t kWarningsPerKind = 20;  // row warnings of one kind per column, then a count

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

// The reason of the failure `rc` of a statement on `conn`. Taken where the statement failed: finalizing
// or resetting it, or running another, clears the connection's message.
std::string Reason(sqlite3* conn, int rc) {
  return sqlite3_extended_errcode(conn) == rc ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
}

// Notes in `why` the failure `rc` of a statement on `table`, with its reason; returns `rc`.
int Failed(sqlite3* conn, int rc, const std::string& table, std::string& why) {
  why = "table '" + Printable(table) + "': " + Reason(conn, rc);
  return rc;
}

std::string ColumnText(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  const int n = sqlite3_column_bytes(s, i);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n)) : std::string();
}

// The columns of a table in the file; with `types`, their declared types too.
std::vector<std::string> TableColumns(sqlite3* conn, const std::string& table, std::vector<std::string>* types = nullptr) {
  std::vector<std::string> out;
  Stmt s;
  if (PrepareSql(conn, "SELECT name, type FROM pragma_table_info(?)", s) != SQLITE_OK) return out;
  sqlite3_bind_text(s.p, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(s.p) == SQLITE_ROW) {
    out.push_back(ColumnText(s.p, 0));
    if (types) types->push_back(ColumnText(s.p, 1));
  }
  return out;
}

// `path` as SQLite must get it to take it literally: a relative path starts with "./", so that
// neither a URI ("file:...") nor a special name (":memory:") is recognised.
std::string LiteralPath(const std::string& path) { return path[0] == '/' ? path : "./" + path; }

// Opens `path` through the file seam; hostile schema content (triggers, views) is never trusted.
int OpenFile(const std::string& path, int flags, Connection& c) {
  int rc = sqlite3_open_v2(LiteralPath(path).c_str(), &c.p, flags & ~SQLITE_OPEN_URI, SeamVfsName());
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

// The failure of a file SQLite could not read as a database: damaged when it starts as an SQLite file
// does, else not a database file at all.
PersistResult NotReadable(const std::string& path, int rc, const std::string& doing) {
  char header[16] = {};
  bool sqliteFile = (rc & 0xff) == SQLITE_CORRUPT;
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    sqliteFile = sqliteFile || (::read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header) &&
                                std::memcmp(header, "SQLite format 3", sizeof header) == 0);
    ::close(fd);
  }
  PersistResult r;
  if (sqliteFile) {
    r.code = PERSIST_DAMAGED;
    r.message = "'" + path + "' is damaged (" + sqlite3_errstr(rc) + ") while " + doing;
  } else {
    r.code = PERSIST_NOT_A_DATABASE;
    r.message = "'" + path + "' is not a database file of this server";
  }
  return r;
}

// What to add to the failure `rc` of a read of the file at `path` when SQLite could not roll back
// the journal beside it, which a save left when it was interrupted: the file could not be written
// (SQLITE_READONLY_ROLLBACK), or the journal could not be removed from the folder after the rollback
// (SQLITE_IOERR_DELETE). Empty for any other failure.
std::string UnrolledJournalNote(const std::string& path, int rc) {
  const std::string journal = path + "-journal";
  struct stat info {};
  if ((rc != SQLITE_READONLY_ROLLBACK && rc != SQLITE_IOERR_DELETE) || ::lstat(journal.c_str(), &info) != 0)
    return {};
  return " ('" + journal + "' was left by an interrupted save: the file and its folder must be writable once for it "
         "to be rolled back)";
}

// Whether `path` names a plain file (see Persist.h); else the reason.
bool CheckPlainPath(const std::string& path, std::string& why) {
  if (path.empty()) {
    why = "no file given";
    return false;
  }
  if (path.find('\0') != std::string::npos) {
    why = "the path holds a NUL byte";
    return false;
  }
  if (path.back() == '/') {
    why = "'" + path + "' ends with '/': a file path is expected";
    return false;
  }
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return true;  // a new file
    why = "'" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat target {};
  if (S_ISLNK(link.st_mode) && ::stat(path.c_str(), &target) != 0) {
    why = "'" + path + "' is a link to nothing";
    return false;
  }
  if (!S_ISLNK(link.st_mode)) target = link;
  if (S_ISDIR(target.st_mode)) {
    why = "'" + path + "' is a directory";
    return false;
  }
  if (!S_ISREG(target.st_mode)) {
    why = "'" + path + "' is not a plain file";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// What is stored of a schema

// The classes a link or object pointer admits (see LinkAdmits); empty = any.
std::vector<MTClass*> AdmittedClasses(const MTMember* member);

struct Column {
  MTMember* member;
  int kind;  // DBValue::Kind
  std::string name;
  std::vector<MTClass*> admits;  // links: the classes admitted (with subclasses); empty = any
  // A pair object's pointer: the member whose class number names the class the pointer admits.
  const MTMember* classMember = nullptr;
};

// Whether a link that admits `admits` (with subclasses; empty = any) takes an object of `cls`.
bool Admits(const std::vector<MTClass*>& admits, const MTClass* cls) {
  return admits.empty() || std::any_of(admits.begin(), admits.end(), [&](const MTClass* c) { return cls->IsDescendentOf(c); });
}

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
      Column c{m, m->GetValueKind(), m->GetName().AsUTF8(), {}};
      if (c.kind == DBValue::OBJECTP) c.admits = AdmittedClasses(m);
      if (const auto* nn = dynamic_cast<const MTClassNN*>(cls))
        for (int object : {1, 3})
          if (m == nn->GetPairMember(object)) c.classMember = nn->GetPairMember(object - 1);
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

void Warn(PersistResult& r, const std::string& text) { r.warnings.push_back(text); }

PersistResult Fail(int code, std::string message) {
  PersistResult r;
  r.code = code;
  r.message = std::move(message);
  if (const std::string refused = TakeRefusedFile(); !refused.empty())
    r.message += " ('" + refused + "' is not a regular file: it is not opened)";
  return r;
}

// ---------------------------------------------------------------------------------------------
// The stored meta data

struct FileMeta {
  bool present = false;  // the meta table exists
  std::map<std::string, std::string> values;
};

// Reads the table names and the meta table. SQLITE_OK, or the error of the first statement, its
// reason in `why`.
int ReadFileMeta(sqlite3* db, std::vector<std::pair<std::string, std::string>>& objects, FileMeta& meta,
                 std::string& why) {
  Stmt s;
  int rc = PrepareSql(db, "SELECT type, name FROM sqlite_master", s);
  if (rc == SQLITE_OK)
    while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) objects.emplace_back(ColumnText(s.p, 0), ColumnText(s.p, 1));
  if (rc != SQLITE_DONE) {
    why = Reason(db, rc);
    return rc;
  }
  for (const auto& [type, name] : objects)
    if (type == "table" && name == kMetaTable) meta.present = true;
  if (!meta.present) return SQLITE_OK;
  rc = PrepareSql(db, "SELECT key, value FROM " + Quote(kMetaTable), s);
  if (rc == SQLITE_OK)
    while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) meta.values[ColumnText(s.p, 0)] = ColumnText(s.p, 1);
  if (rc == SQLITE_DONE) return SQLITE_OK;
  why = Reason(db, rc);
  return rc;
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

// The numbers of a version text ("2_009", "1.4.2"): its runs of digits, without leading zeros.
std::vector<std::string> VersionNumbers(const std::string& version) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < version.size();) {
    if (version[i] < '0' || version[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < version.size() && version[end] >= '0' && version[end] <= '9') ++end;
    std::size_t first = i;
    while (first + 1 < end && version[first] == '0') ++first;
    out.push_back(version.substr(first, end - first));
    i = end;
  }
  return out;
}

// Whether `stored` names a later version than `current`: number by number, a missing one counting 0.
bool IsNewerVersion(const std::string& stored, const std::string& current) {
  const std::vector<std::string> a = VersionNumbers(stored);
  const std::vector<std::string> b = VersionNumbers(current);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string& x = i < a.size() ? a[i] : "0";
    const std::string& y = i < b.size() ? b[i] : "0";
    if (x.size() != y.size()) return x.size() > y.size();
    if (x != y) return x > y;
  }
  return false;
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
  if (IsNewerVersion(version, schema.version.AsUTF8()))
    return Fail(PERSIST_NEWER_SCHEMA, "the file holds schema version '" + Printable(version) +
                                          "', newer than this server's version '" + schema.version.AsUTF8() +
                                          "'; a server of that version or later opens it");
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

// What ReadValue found.
enum class ReadStatus {
  VALUE,        // a value that fits
  BAD_TEXT,     // a text that is not valid UTF-8: read with U+FFFD in place of the bad bytes
  NUL,          // NULL: the member keeps its default
  BAD_VALUE,    // wrong kind or out of range: the member keeps its default
  NO_TARGET,    // a link to a missing object: cleared
  WRONG_CLASS,  // a link to an object of a class the link does not admit: cleared
};

// The value of column `i` as it is stored, fit for a console line: a text quoted.
std::string StoredText(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(s, i);
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
      return Printable(ColumnText(s, i));
    }
    case SQLITE_TEXT: return "'" + Printable(ColumnText(s, i)) + "'";
    case SQLITE_BLOB: return "(a blob of " + std::to_string(sqlite3_column_bytes(s, i)) + " bytes)";
    default: return Printable(ColumnText(s, i));
  }
}

// Reads column `i` as a value of `column`'s kind into `out`; `v` gets the value's address for VALUE
// and BAD_TEXT. A link takes an object of the classes `admits` names.
ReadStatus ReadValue(sqlite3_stmt* s, int i, const Column& column, const std::vector<MTClass*>& admits,
                     const std::unordered_map<std::uint32_t, DBLObj*>& objects, LoadedValue& out, const void*& v) {
  v = nullptr;
  const int type = sqlite3_column_type(s, i);
  if (type == SQLITE_NULL) return ReadStatus::NUL;
  const sqlite3_int64 n = sqlite3_column_int64(s, i);
  switch (column.kind) {
    case DBValue::BOOL:
      if (type != SQLITE_INTEGER || !InRange(n, 0, 1)) return ReadStatus::BAD_VALUE;
      out.b = static_cast<unsigned char>(n);
      v = &out.b;
      return ReadStatus::VALUE;
    case DBValue::INT:
    case DBValue::LONG:
    case DBValue::DBDURATION:
      if (type != SQLITE_INTEGER || !InRange(n, std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max()))
        return ReadStatus::BAD_VALUE;
      out.i32 = static_cast<std::int32_t>(n);
      v = &out.i32;
      return ReadStatus::VALUE;
    case DBValue::UINT:
    case DBValue::ULONG:
      if (type != SQLITE_INTEGER || !InRange(n, 0, std::numeric_limits<std::uint32_t>::max()))
        return ReadStatus::BAD_VALUE;
      out.u32 = static_cast<std::uint32_t>(n);
      v = &out.u32;
      return ReadStatus::VALUE;
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE: {
      if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return ReadStatus::BAD_VALUE;
      const double d = sqlite3_column_double(s, i);
      if (column.kind == DBValue::DOUBLE) {
        out.d = d;
        v = &out.d;
        return ReadStatus::VALUE;
      }
      std::memcpy(static_cast<void*>(&out.rd), &d, sizeof d);  // the stored bits, not re-rounded under the precision
      v = &out.rd;
      return ReadStatus::VALUE;
    }
    case DBValue::DBDATETIME:
      if (type != SQLITE_INTEGER || !InRange(n, RKDateTime::kMinimum, RKDateTime::kMaximum))
        return ReadStatus::BAD_VALUE;
      out.t = RKDateTime(n);
      v = &out.t;
      return ReadStatus::VALUE;
    case DBValue::STRINGI: {
      if (type != SQLITE_TEXT) return ReadStatus::BAD_VALUE;
      const std::string text = ColumnText(s, i);
      out.text = RKString::FromUTF8(text);
      v = &out.text;
      return RKIsValidUTF8(text) ? ReadStatus::VALUE : ReadStatus::BAD_TEXT;
    }
    case DBValue::BLOB: {
      if (type != SQLITE_BLOB) return ReadStatus::BAD_VALUE;
      const void* p = sqlite3_column_blob(s, i);
      const int size = sqlite3_column_bytes(s, i);
      out.blob = p ? RKBlob(p, static_cast<std::size_t>(size)) : RKBlob();
      v = &out.blob;
      return ReadStatus::VALUE;
    }
    case DBValue::OBJECTP: {
      if (type != SQLITE_INTEGER) return ReadStatus::BAD_VALUE;
      auto it = InRange(n, 1, kLastId) ? objects.find(static_cast<std::uint32_t>(n)) : objects.end();
      if (it == objects.end()) return ReadStatus::NO_TARGET;
      if (!Admits(admits, it->second->GetClassP())) return ReadStatus::WRONG_CLASS;
      out.obj = it->second;
      v = &out.obj;
      return ReadStatus::VALUE;
    }
    default: return ReadStatus::BAD_VALUE;
  }
}

// ---------------------------------------------------------------------------------------------
// Links to rows set aside

// A link that a load cleared because its target's row is set aside: the object, its member, the
// stored target id, the table that holds the target's row and the classes the link admits.
struct AsideLink {
  std::uint32_t object;
  MTMember* member;
  std::uint32_t target;
  std::string asideTable;
  std::vector<MTClass*> admits;
};

// The links a load cleared for rows set aside, kept as a temporary of the root transaction (released
// with the database). While such a link stays empty in memory, each save into a file whose aside
// table still holds the target's row writes the stored id back, so that the file keeps the link and
// the load after the row's repair restores it. A save that finds the link set (the user's value), its
// object deleted or the target's id taken by an object the link admits (the next load would link
// that object) drops the entry for good: from then on the memory's value is written. An empty link
// cannot tell whether the user wrote it empty again before the first such save; it counts as never
// written.
//
// Relation entries (index entries without link member) that name a row set aside are kept the same
// way: a load leaves them out of memory, and each save writes them back while every object they
// name that loaded is alive, and every row they name that is aside is still so and its id not taken
// by an object the index admits there. A pair object of the relation keeps its link to the row as
// any link does, so that after the repair the entries, the pair and the link load together.
struct AsideEntry {
  std::string index;        // as the file names it: "<class>.<index>"
  const MTIndex* ix;
  std::uint32_t owner;
  std::uint32_t element;
  std::string ownerAside;   // the table that holds the owner's row aside; empty: the owner loaded
  std::string elementAside; // the same for the element
};

// Whether an object with `id` that the root holds, alive or deleted, is one a link admitting `admits`
// takes: the id then names that object, not a row set aside under it.
bool TakenFor(DBTransaction* root, std::uint32_t id, const std::vector<MTClass*>& admits) {
  const DBLObj* holder = DBLObj::GetPFromID(root, id, false);
  return holder && Admits(admits, holder->GetClassP());
}
struct AsideLinks {
  std::vector<AsideLink> links;
  std::vector<AsideEntry> entries;
};
constexpr const char16_t* kAsideLinksTmp = u"lodestore$asideLinks";

AsideLinks* CarriedAsideLinks(DBTransaction* root) { return static_cast<AsideLinks*>(root->FindTmp(kAsideLinksTmp)); }

// The ids of the rows each aside table holds, read once per table and save.
class AsideIds {
 public:
  explicit AsideIds(sqlite3* conn) : itsConn(conn) {}
  bool Holds(const std::string& asideTable, std::uint32_t id) {
    auto [ids, made] = itsIds.try_emplace(asideTable);
    Stmt s;
    if (made && PrepareSql(itsConn, "SELECT " + Quote("id") + " FROM " + Quote(asideTable), s) == SQLITE_OK)
      while (sqlite3_step(s.p) == SQLITE_ROW)
        if (const sqlite3_int64 id = sqlite3_column_int64(s.p, 0); InRange(id, 1, kLastId))
          ids->second.insert(static_cast<std::uint32_t>(id));
    return ids->second.count(id) > 0;
  }

 private:
  sqlite3* itsConn;
  std::unordered_map<std::string, std::unordered_set<std::uint32_t>> itsIds;
};

// Writes the relation entries of the root that name rows set aside back into the relation table
// just written (see AsideEntry), and drops those that no longer hold: an object named that loaded is
// deleted, or the id of a row aside is taken. An entry whose row aside is no longer in this file
// holds, but is not written into it. Dropping is final either way, so it needs no consistent image.
int KeepAsideEntries(sqlite3* conn, DBTransaction* root, AsideIds& asideIds, std::string& why) {
  AsideLinks* carried = CarriedAsideLinks(root);
  if (!carried || carried->entries.empty()) return SQLITE_OK;
  auto holds = [&](std::uint32_t id, const std::string& asideTable, MTClass* side) {
    return asideTable.empty() ? DBLObj::GetPFromID(root, id) != nullptr : !TakenFor(root, id, {side});
  };
  std::erase_if(carried->entries, [&](const AsideEntry& e) {
    return !holds(e.owner, e.ownerAside, e.ix->GetClassP()) || !holds(e.element, e.elementAside, e.ix->GetElementClassP());
  });
  Stmt insert;
  int rc = PrepareSql(conn, "INSERT INTO " + Quote(kRelationTable) + " VALUES (?, ?, ?)", insert);
  if (rc != SQLITE_OK) return Failed(conn, rc, kRelationTable, why);
  for (const AsideEntry& e : carried->entries) {
    if ((!e.ownerAside.empty() && !asideIds.Holds(e.ownerAside, e.owner)) ||
        (!e.elementAside.empty() && !asideIds.Holds(e.elementAside, e.element)))
      continue;  // another file, or the row is gone: the entry cannot come back from it
    sqlite3_reset(insert.p);
    sqlite3_bind_text(insert.p, 1, e.index.data(), static_cast<int>(e.index.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert.p, 2, e.owner);
    sqlite3_bind_int64(insert.p, 3, e.element);
    if (rc = sqlite3_step(insert.p); rc != SQLITE_DONE) return Failed(conn, rc, kRelationTable, why);
  }
  return SQLITE_OK;
}

// Writes the stored ids of the root's links to rows set aside that still hold (see AsideLinks) into
// the rows just written, where the file still holds the target's row aside; `holding` gets the entries
// that hold. A look-up per entry, and one read of each aside table named. The relation entries that
// name rows set aside follow (KeepAsideEntries).
int KeepAsideLinks(sqlite3* conn, DBTransaction* root, const std::vector<ClassPlan>& plans,
                   std::vector<AsideLink>& holding, std::string& why) {
  const AsideLinks* carried = CarriedAsideLinks(root);
  if (!carried) return SQLITE_OK;
  AsideIds asideIds(conn);
  std::map<std::pair<const MTClass*, const MTMember*>, Stmt> updates;
  for (const AsideLink& link : carried->links) {
    const DBLObj* obj = DBLObj::GetPFromID(root, link.object);
    const void* v = obj ? obj->GetFast(root, link.member) : nullptr;
    if (!v || *static_cast<DBLObj* const*>(v) || TakenFor(root, link.target, link.admits)) continue;
    holding.push_back(link);
    if (!asideIds.Holds(link.asideTable, link.target)) continue;  // another file, or the row is gone: the link cannot come back from it
    auto [update, made] = updates.try_emplace({obj->GetClassP(), link.member});
    if (made) {
      auto plan = std::find_if(plans.begin(), plans.end(), [&](const ClassPlan& p) { return p.cls == obj->GetClassP(); });
      if (plan == plans.end()) continue;
      auto column = std::find_if(plan->columns.begin(), plan->columns.end(),
                                 [&](const Column& c) { return c.member == link.member; });
      if (column == plan->columns.end()) continue;
      const int rc = PrepareSql(conn, "UPDATE " + Quote(plan->table) + " SET " + Quote(column->name) + " = ? WHERE " +
                                          Quote("id") + " = ?", update->second);
      if (rc != SQLITE_OK) return Failed(conn, rc, plan->table, why);
    }
    sqlite3_stmt* s = update->second.p;
    if (!s) continue;  // not a stored member of a stored class
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, link.target);
    sqlite3_bind_int64(s, 2, link.object);
    if (const int rc = sqlite3_step(s); rc != SQLITE_DONE) return Failed(conn, rc, obj->GetClassP()->GetName().AsUTF8(), why);
  }
  return KeepAsideEntries(conn, root, asideIds, why);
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
  const std::vector<DBTransaction*> open = db->GetOpenTransactions();
  a.quiet = std::all_of(open.begin(), open.end(), [](DBTransaction* t) {
    return t->IsParent() || (t->GetFlags() & DBTransactionI::AS_READONLY);
  });
  {
    std::lock_guard<std::recursive_mutex> lock(db->GetStateP()->dataMutex);
    a.begun = db->GetStateP()->transactionsBegun;
  }
  a.nextId = db->GetNextID();
  return a;
}

// Checks that the file at hand may be overwritten: empty, or a database of `schema` in a format
// this code writes.
PersistResult CheckTarget(sqlite3* db, const SchemaId& schema, const std::string& path,
                          std::vector<std::pair<std::string, std::string>>& objects) {
  FileMeta meta;
  std::string why;
  const int rc = ReadFileMeta(db, objects, meta, why);
  PersistResult r;
  if (IsNotADatabase(rc)) {
    r = NotReadable(path, rc, "saving the database");
    r.message += "; the file is left as it is";
    return r;
  }
  if (rc != SQLITE_OK) r = Fail(PERSIST_IO_ERROR, "cannot read the file: " + why);
  else if (!objects.empty()) r = CheckFileMeta(meta, schema, r);
  r.warnings.clear();  // a version change is what a save is for
  if (!r.Ok()) r.message = "'" + path + "': " + r.message + "; the file is left as it is";
  return r;
}

// A value copied out of a row.
struct ValueFree {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using ValueCopy = std::unique_ptr<sqlite3_value, ValueFree>;

// The columns of a class table that no member of the class reads, and their values by row id: a save
// writes them back, so that what a load did not read stays in the file.
struct KeptColumns {
  std::vector<std::string> names;
  std::vector<std::string> types;  // declared types, when plain words; else none (values kept as they are)
  std::unordered_map<std::uint32_t, std::vector<ValueCopy>> rows;
};

// A declared column type that can be written back: words of letters, digits and '_'. It is written
// quoted, as one name: SQLite reads it back as the same type, and none of its words as a constraint
// (a type 'PRIMARY KEY' or 'NOT NULL', as pragma_table_info gives it without its quotes).
bool IsPlainType(const std::string& type) {
  return std::all_of(type.begin(), type.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ' ';
  });
}

// Reads the columns of `table` (the class table of `plan` in the file) that are neither "id" nor a
// member's, with their values.
int ReadKeptColumns(sqlite3* conn, const std::string& table, const ClassPlan& plan, KeptColumns& out, std::string& why) {
  std::unordered_set<std::string> known = {"id"};
  for (const Column& c : plan.columns) known.insert(AsciiLower(c.name));
  std::vector<std::string> types;
  const std::vector<std::string> columns = TableColumns(conn, table, &types);
  bool hasId = false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (AsciiLower(columns[i]) == "id") hasId = true;
    if (known.count(AsciiLower(columns[i]))) continue;
    out.names.push_back(columns[i]);
    out.types.push_back(IsPlainType(types[i]) ? types[i] : std::string());
  }
  if (out.names.empty() || !hasId) return SQLITE_OK;
  std::string list = Quote("id");
  for (const std::string& n : out.names) list += ", " + Quote(n);
  Stmt s;
  int rc = PrepareSql(conn, "SELECT " + list + " FROM " + Quote(table), s);
  if (rc != SQLITE_OK) return Failed(conn, rc, table, why);
  while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) {
    const sqlite3_int64 id = sqlite3_column_int64(s.p, 0);
    if (sqlite3_column_type(s.p, 0) != SQLITE_INTEGER || !InRange(id, 1, kLastId)) continue;
    std::vector<ValueCopy>& values = out.rows[static_cast<std::uint32_t>(id)];
    values.clear();
    for (int i = 1; i <= static_cast<int>(out.names.size()); ++i) {
      values.emplace_back(sqlite3_value_dup(sqlite3_column_value(s.p, i)));
      if (!values.back()) return Failed(conn, SQLITE_NOMEM, table, why);
    }
  }
  return rc == SQLITE_DONE ? SQLITE_OK : Failed(conn, rc, table, why);
}

// An index or trigger of the file on a table a save writes anew (dropping the table drops it): its
// definition as sqlite_master holds it, made again once the table is written.
struct Dependent {
  std::string type;  // "index" or "trigger"
  std::string name;
  std::string table;
  std::string sql;
};

// Reads the indexes and triggers on the tables named in `ours` (lower case), in the file's order.
// Those SQLite makes itself (sqlite_autoindex_*, no definition) come back with their tables.
int ReadDependents(sqlite3* conn, const std::unordered_set<std::string>& ours, std::vector<Dependent>& out,
                   std::string& why) {
  Stmt s;
  int rc = PrepareSql(conn,
                      "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE type IN ('index', 'trigger') "
                      "AND sql IS NOT NULL ORDER BY rowid",
                      s);
  if (rc != SQLITE_OK) return Failed(conn, rc, "sqlite_master", why);
  while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) {
    Dependent d{ColumnText(s.p, 0), ColumnText(s.p, 1), ColumnText(s.p, 2), ColumnText(s.p, 3)};
    if (ours.count(AsciiLower(d.table))) out.push_back(std::move(d));
  }
  return rc == SQLITE_DONE ? SQLITE_OK : Failed(conn, rc, "sqlite_master", why);
}

// What a definition from the file may do while it is prepared: create the one object sqlite_master
// names it for (the index or trigger of that name on that table, in the file itself) and what
// creating it takes (reading the table, writing the schema table); nothing else (no other object,
// no temporary one, no pragma, no attach, no write to a table).
struct OneCreation {
  int action;
  const Dependent* object;
  bool created = false;  // the statement is that creation
};

bool SameName(const char* a, const std::string& b) { return a && AsciiLower(a) == AsciiLower(b); }

int AuthorizeOneCreation(void* arg, int action, const char* first, const char* second, const char* database,
                         const char*) {
  auto* expected = static_cast<OneCreation*>(arg);
  switch (action) {
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      return SameName(first, "sqlite_master") || SameName(first, "sqlite_schema") ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_REINDEX:
      return expected->action == SQLITE_CREATE_INDEX && SameName(first, expected->object->name) ? SQLITE_OK
                                                                                                : SQLITE_DENY;
    default: break;
  }
  if (action != expected->action || !SameName(first, expected->object->name) ||
      !SameName(second, expected->object->table) || !SameName(database, "main"))
    return SQLITE_DENY;
  expected->created = true;
  return SQLITE_OK;
}

// A definition fit for a console line: its line breaks and tabs as they stand (a "--" comment ends at
// its line's end), any other control character as '?'.
std::string PrintableDefinition(const std::string& sql) {
  std::string out = sql;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f) c = '?';
  }
  return out;
}

// Makes `d` again after its table was written. One that can no longer be made (a column or function
// it names is gone, the rows break a unique index, or its definition does more than create it) is
// left out and named in `warnings` with its definition; the save goes on. Any other failure (of the
// file) is returned and fails the save.
int MakeAgain(sqlite3* conn, const Dependent& d, std::vector<std::string>& warnings, std::string& failure) {
  OneCreation expected{d.type == "index" ? SQLITE_CREATE_INDEX : SQLITE_CREATE_TRIGGER, &d};
  sqlite3_set_authorizer(conn, AuthorizeOneCreation, &expected);
  Stmt s;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(conn, d.sql.c_str(), static_cast<int>(d.sql.size()), &s.p, &tail);
  sqlite3_set_authorizer(conn, nullptr, nullptr);
  std::string why;
  if (rc == SQLITE_OK && (!s.p || !expected.created || std::any_of(tail, d.sql.c_str() + d.sql.size(), [](char c) {
                            return c != ' ' && c != '\n' && c != '\t' && c != '\r';
                          })))
    why = "the definition is not a plain creation of this " + d.type;
  else if (rc == SQLITE_OK && (rc = sqlite3_step(s.p)) == SQLITE_DONE)
    return SQLITE_OK;
  else if (sqlite3_get_autocommit(conn))  // the transaction is gone
    return Failed(conn, rc == SQLITE_OK || rc == SQLITE_DONE ? SQLITE_ERROR : rc, d.table, failure);
  else if (const int primary = rc & 0xff; primary == SQLITE_ERROR || primary == SQLITE_CONSTRAINT || primary == SQLITE_AUTH)
    why = primary == SQLITE_AUTH ? "the definition is not a plain creation of this " + d.type : sqlite3_errmsg(conn);
  else
    return Failed(conn, rc, d.table, failure);
  warnings.push_back("table '" + Printable(d.table) + "': the " + d.type + " '" + Printable(d.name) +
                     "' cannot be made again (" + Printable(why) +
                     "); the save leaves it out of the file, and its definition was: " + PrintableDefinition(d.sql));
  return SQLITE_OK;
}

// Runs `visit` on the name of each generated column of `table`: its values are the expression's,
// which a save does not write back, so the column goes with the save. SQLITE_OK, or the failure, its
// reason in `why`.
int ForEachGeneratedColumn(sqlite3* conn, const std::string& table, const std::function<void(std::string)>& visit,
                           std::string& why) {
  Stmt s;
  int rc = PrepareSql(conn, "SELECT name FROM pragma_table_xinfo(?) WHERE hidden IN (2, 3)", s);
  if (rc == SQLITE_OK) sqlite3_bind_text(s.p, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  if (rc == SQLITE_OK)
    while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) visit(ColumnText(s.p, 0));
  return rc == SQLITE_DONE ? SQLITE_OK : Failed(conn, rc, table, why);
}

// Names in `warnings` the generated columns of `table`, a class table in the file.
int NoteGeneratedColumns(sqlite3* conn, const std::string& table, std::vector<std::string>& warnings, std::string& why) {
  return ForEachGeneratedColumn(
      conn, table,
      [&](const std::string& column) {
        warnings.push_back("table '" + Printable(table) + "': column '" + Printable(column) +
                           "' is a generated column, which a save does not keep; the save leaves it out of the file");
      },
      why);
}

// Writes the whole image inside the open SQLite transaction.
// Tables the schema does not know (of classes since removed, rows set aside at a load, the user's
// own) are left as they are; columns of a class table that no member reads are kept with their
// values (rows of new objects leave them NULL, rows of objects deleted go with theirs), but for
// generated ones, which `warnings` names. Links to rows set aside keep their stored ids while they
// hold; `asideLinks` gets the entries that still do. The indexes and triggers the file held on the
// tables written are made again after every row is written (a trigger fires at none of the save's
// own writes); `warnings` names those that can no longer be made. A failure's reason, with the table,
// goes to `why`.
int WriteImage(sqlite3* conn, DBDatabase* db, const std::vector<ClassPlan>& plans,
               const std::vector<std::pair<std::string, std::string>>& oldObjects, const SchemaId& schema,
               std::vector<AsideLink>& asideLinks, std::vector<std::string>& warnings, std::string& why) {
  int rc = SQLITE_OK;
  std::unordered_set<std::string> ours = {AsciiLower(kMetaTable), AsciiLower(kRelationTable)};
  std::unordered_map<std::string, const ClassPlan*> planOf;  // by the table's name in lower case
  for (const ClassPlan& plan : plans) {
    ours.insert(AsciiLower(plan.table));
    planOf.emplace(AsciiLower(plan.table), &plan);
  }
  std::unordered_map<const ClassPlan*, KeptColumns> kept;
  for (const auto& [type, name] : oldObjects) {
    if (type != "table") continue;
    if (auto plan = planOf.find(AsciiLower(name)); plan != planOf.end()) {
      rc = ReadKeptColumns(conn, name, *plan->second, kept[plan->second], why);
      if (rc == SQLITE_OK) rc = NoteGeneratedColumns(conn, name, warnings, why);
      if (rc != SQLITE_OK) return rc;
    }
  }
  std::vector<Dependent> dependents;
  rc = ReadDependents(conn, ours, dependents, why);
  if (rc != SQLITE_OK) return rc;
  for (const auto& [type, name] : oldObjects) {
    if (!ours.count(AsciiLower(name))) continue;
    if (type == "table") rc = Exec(conn, "DROP TABLE IF EXISTS " + Quote(name));
    else if (type == "view") rc = Exec(conn, "DROP VIEW IF EXISTS " + Quote(name));
    else continue;
    if (rc != SQLITE_OK) return Failed(conn, rc, name, why);
  }
  rc = Exec(conn, "CREATE TABLE " + Quote(kMetaTable) + " (key TEXT PRIMARY KEY, value TEXT)");
  if (rc != SQLITE_OK) return Failed(conn, rc, kMetaTable, why);
  rc = Exec(conn, "CREATE TABLE " + Quote(kRelationTable) + " (" + Quote("index") + " TEXT, owner INTEGER, element INTEGER)");
  if (rc != SQLITE_OK) return Failed(conn, rc, kRelationTable, why);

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
    if (auto k = kept.find(&plan); k != kept.end())
      for (std::size_t i = 0; i < k->second.names.size(); ++i) {
        create += ", " + Quote(k->second.names[i]) + (k->second.types[i].empty() ? "" : " " + Quote(k->second.types[i]));
        insert += ", ?";
      }
    rc = Exec(conn, create + ")");
    if (rc == SQLITE_OK) {
      Insert& ins = inserts[plan.cls];
      ins.plan = &plan;
      rc = PrepareSql(conn, insert + ")", ins.stmt);
    }
    if (rc != SQLITE_OK) return Failed(conn, rc, plan.table, why);
  }

  // Relation sides carried by an index (no link member), per class that owns them.
  std::unordered_map<const MTClass*, std::vector<MTIndex*>> relationsOf;
  const std::vector<MTIndex*> relationIndexes = RelationIndexes(db->GetMetaP());
  Stmt relInsert;
  rc = PrepareSql(conn, "INSERT INTO " + Quote(kRelationTable) + " VALUES (?, ?, ?)", relInsert);
  if (rc != SQLITE_OK) return Failed(conn, rc, kRelationTable, why);

  DBTransaction* root = db->GetRootP();
  db->ForEachCommittedObject([&](DBLObj* obj) {
    if (rc != SQLITE_OK) return;
    auto it = inserts.find(obj->GetClassP());
    if (it == inserts.end()) return;
    sqlite3_stmt* s = it->second.stmt.p;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    const std::string& table = it->second.plan->table;
    rc = sqlite3_bind_int64(s, 1, obj->GetObjectID());
    int param = 2;
    for (const Column& c : it->second.plan->columns) {
      if (rc != SQLITE_OK) break;
      const void* v = obj->GetFast(root, c.member);
      rc = v ? BindValue(s, param, c.kind, v, root) : sqlite3_bind_null(s, param);
      ++param;
    }
    if (auto k = kept.find(it->second.plan); k != kept.end())
      if (auto values = k->second.rows.find(obj->GetObjectID()); values != k->second.rows.end())
        for (const ValueCopy& value : values->second) {
          if (rc != SQLITE_OK) break;
          rc = sqlite3_bind_value(s, param++, value.get());
        }
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) {
      Failed(conn, rc, table, why);
      return;
    }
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
        if (rc != SQLITE_DONE) {
          Failed(conn, rc, kRelationTable, why);
          return;
        }
        rc = SQLITE_OK;
      }
    }
  });
  if (rc != SQLITE_OK) return rc;
  rc = KeepAsideLinks(conn, root, plans, asideLinks, why);
  if (rc != SQLITE_OK) return rc;

  Stmt meta;
  rc = PrepareSql(conn, "INSERT INTO " + Quote(kMetaTable) + " VALUES (?, ?)", meta);
  if (rc != SQLITE_OK) return Failed(conn, rc, kMetaTable, why);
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
    if (rc != SQLITE_DONE) return Failed(conn, rc, kMetaTable, why);
  }
  for (const Dependent& d : dependents) {
    rc = MakeAgain(conn, d, warnings, why);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// The refusal of a save to a path that no longer names the file held, or whose file another program
// wrote to: nothing is written.
PersistResult Replaced(const std::string& path) {
  return Fail(PERSIST_REPLACED, "'" + path + "' is no longer the file this server opened (it was moved, removed or "
                                "replaced meanwhile): the changes are not saved, and the file now at the path is "
                                "left as it is; quit, and start the server again to work on that file");
}
PersistResult WrittenOver(const std::string& path) {
  return Fail(PERSIST_REPLACED, "'" + path + "' was written by another program since this server loaded or saved "
                                "it (its change counter, size or modification time differ): the changes are not "
                                "saved, and the file is left as it is; quit, and start the server again to work on "
                                "that file");
}

// The refusal of a save through `held` before it writes, else success.
PersistResult CheckHeld(const FileHold* held, const std::string& path) {
  if (!held) return PersistResult();
  if (!held->Names(path)) return Replaced(path);
  if (!held->Unchanged()) return WrittenOver(path);
  return PersistResult();
}

// Writes the committed state of `db` to the file at `path` (see SaveDatabase).
PersistResult WriteFile(DBDatabase* db, const std::string& path, const std::vector<ClassPlan>& plans,
                        const SchemaId& schema, const FileHold* held) {
  const std::string doing = "saving the database";
  Connection conn;
  int rc = OpenFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, conn);
  if (rc != SQLITE_OK)
    return Fail(PERSIST_IO_ERROR, "cannot open '" + path + "' for " + doing + ": " + sqlite3_errstr(rc));
  {
    // A file that is not ours is refused before anything (the journal mode included) changes it.
    std::vector<std::pair<std::string, std::string>> objects;
    PersistResult check = CheckTarget(conn.p, schema, path, objects);
    if (!check.Ok()) return check;
  }
  rc = Exec(conn.p, "PRAGMA journal_mode=DELETE");
  if (rc == SQLITE_OK) rc = Exec(conn.p, "PRAGMA synchronous=FULL");
  if (rc != SQLITE_OK)
    return Fail(PERSIST_IO_ERROR, "cannot write '" + path + "' while " + doing + ": " + sqlite3_errmsg(conn.p));

  std::vector<std::string> warnings;  // of the attempt that writes the image
  std::string why;                    // of a failure of the image's write
  std::uint64_t imaged = 0;           // the database's stored changes the image holds
  for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    rc = Exec(conn.p, "BEGIN IMMEDIATE");
    if (IsNotADatabase(rc)) {
      PersistResult r = NotReadable(path, rc, doing);
      r.message += "; the file is left as it is";
      return r;
    }
    if (rc != SQLITE_OK)
      return Fail(PERSIST_IO_ERROR, "cannot write '" + path + "' while " + doing + ": " + sqlite3_errmsg(conn.p));
    // Checked again under the write lock: the connection may have opened a file that replaced the
    // one held after the first check, or another program may have written to it meanwhile.
    if (PersistResult refused = CheckHeld(held, path); !refused.Ok()) {
      Exec(conn.p, "ROLLBACK");
      return refused;
    }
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
      imaged = db->GetStoredChanges();
      if (before.quiet) {
        std::vector<AsideLink> asideLinks;
        warnings.clear();
        rc = WriteImage(conn.p, db, plans, oldObjects, schema, asideLinks, warnings, why);
        consistent = rc == SQLITE_OK && ReadActivity(db) == before;
        // Entries the memory no longer leaves empty go for good (the image read is the committed state).
        if (AsideLinks* carried = CarriedAsideLinks(db->GetRootP()); carried && consistent)
          carried->links = std::move(asideLinks);
      }
    }
    if (rc != SQLITE_OK) {
      Exec(conn.p, "ROLLBACK");
      return Fail(PERSIST_IO_ERROR,
                  "cannot write '" + path + "' while " + doing + ": " + why + "; the previous image is kept");
    }
    if (!consistent) {
      Exec(conn.p, "ROLLBACK");
      continue;
    }
    rc = Exec(conn.p, "COMMIT");
    if (rc != SQLITE_OK) {
      why = Reason(conn.p, rc);  // before the rollback clears it
      Exec(conn.p, "ROLLBACK");
      return Fail(PERSIST_IO_ERROR,
                  "cannot write '" + path + "' while " + doing + ": " + why + "; the previous image is kept");
    }
    db->NoteSavedChanges(imaged);
    PersistResult written;
    written.warnings = std::move(warnings);
    return written;
  }
  return Fail(PERSIST_BUSY, "cannot save '" + path + "': transactions stay open; the previous image is kept");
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
  if (!db->GetChainFailures().empty()) return nullptr;
  db->StartSignalThread();
  return db;
}

PersistResult SaveDatabaseAtShutdown(DBDatabase* db, const std::string& path, FileHold* held) {
  if (!db || path.empty()) return Fail(PERSIST_BAD_ARGUMENT, "no database or no file given");
  db->StopSignalThread();
  db->flags |= DBDatabaseI::IN_SHUTDOWN;
  return SaveDatabase(db, path, held);
}

PersistResult SaveDatabase(DBDatabase* db, const std::string& path, FileHold* held) {
  TakeRefusedFile();
  if (!db || path.empty()) return Fail(PERSIST_BAD_ARGUMENT, "no database or no file given");
  // Before anything, the journal mode included, may write to the file.
  if (PersistResult refused = CheckHeld(held, path); !refused.Ok()) return refused;
  std::string why;
  if (!CheckPlainPath(path, why)) return Fail(PERSIST_BAD_PATH, "cannot save the database: " + why);
  MTMeta* meta = db->GetMetaP();
  std::vector<ClassPlan> plans;
  std::string error;
  if (!BuildPlans(meta, plans, error)) return Fail(PERSIST_BAD_SCHEMA, error);
  const SchemaId schema = GetSchemaId(meta);

  db->Save();  // the save chain: rules store their run-time state first

  // A new file is readable by its owner only (it holds the password hashes); its journal gets the
  // same mode. A file this save created goes again when the save fails.
  bool created = false;
  if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0) {
    ::close(fd);
    created = true;
  }
  PersistResult result = WriteFile(db, path, plans, schema, held);
  // The file is as this save left it, written or rolled back; a refused one stays refused.
  if (held && result.code != PERSIST_REPLACED) held->NoteState();
  if (!result.Ok() && created) {
    ::unlink(path.c_str());
    ::unlink((path + "-journal").c_str());
  }
  return result;
}

namespace {

// A table's columns matched with the class's members.
struct TableRead {
  const ClassPlan* plan;
  std::vector<const Column*> columns;  // by file column; null = not read
  int idColumn = -1;
  std::vector<int> classColumns;  // by file column: that of its class member (Column::classMember); -1 = none
};

// A row set aside at this load: its table and id.
using RowKey = std::pair<std::string, std::uint32_t>;

// Warnings about rows: the first few of each kind per table and member are written out, the rest
// counted on one line.
class RowWarnings {
 public:
  explicit RowWarnings(PersistResult& r) : itsResult(r) {}
  // `member` names a member, or with `part` "index" an index.
  void Add(const std::string& table, std::uint32_t id, const std::string& member, const std::string& kind,
           const std::string& text, const char* part = "member") {
    const std::string named = member.empty() ? std::string() : ", " + std::string(part) + " '" + member + "'";
    Count& c = itsCounts[table + '\n' + named + '\n' + kind];
    if (++c.n <= kWarningsPerKind) {
      Warn(itsResult, "table '" + table + "', row " + std::to_string(id) + named + ": " + text);
    } else if (c.n == kWarningsPerKind + 1) {
      c.table = table;
      c.named = named;
      c.kind = kind;
      itsOrder.push_back(&c);
    }
  }
  void Finish() {
    for (const Count* c : itsOrder)
      Warn(itsResult, "table '" + c->table + "'" + c->named + ": " + std::to_string(c->n - kWarningsPerKind) +
                          " more rows " + c->kind);
  }

 private:
  struct Count {
    std::size_t n = 0;
    std::string table, named, kind;
  };
  PersistResult& itsResult;
  std::map<std::string, Count> itsCounts;
  std::vector<const Count*> itsOrder;
};

std::string ClassName(const DBLObj* obj) { return obj->GetClassP()->GetName().AsUTF8(); }

// What happens to a row a load leaves out: set aside, or (a load that only reads) left where it is.
std::string AsideNote(const std::string& table, bool setAside) {
  const std::string aside = "'" + table + kAsideSuffix + "'";
  return setAside ? "the row is set aside in table " + aside
                  : "the row is left out and stays in the file (a server that opens the file sets it aside in table " +
                        aside + ")";
}

// The values a load could not take, of the objects whose class has a load check (see
// FindUnreadValue), kept as a temporary of the root while the load checks run.
struct UnreadValues {
  std::map<std::pair<std::uint32_t, const MTMember*>, UnreadValue> values;
};
constexpr const char16_t* kUnreadValuesTmp = u"lodestore$unreadValues";

// Whether a load check (MTClass::SetLoadCheck) judges the objects of `cls`.
bool IsLoadChecked(const MTClass* cls) {
  for (const MTClass* c = cls; c; c = c->GetParentP())
    if (c->GetLoadCheck()) return true;
  return false;
}

// Runs `visit` on each row of the table `read` reads, with its id (0 for a row without a valid one).
// Empty when every row was read, else the reason.
std::string ForEachRow(sqlite3* conn, const TableRead& read,
                       const std::function<void(sqlite3_stmt*, std::uint32_t)>& visit) {
  Stmt s;
  int rc = PrepareSql(conn, "SELECT * FROM " + Quote(read.plan->table), s);
  if (rc != SQLITE_OK) return Reason(conn, rc);
  while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) {
    const sqlite3_int64 id = sqlite3_column_int64(s.p, read.idColumn);
    const bool valid = sqlite3_column_type(s.p, read.idColumn) == SQLITE_INTEGER && InRange(id, 1, kLastId);
    visit(s.p, valid ? static_cast<std::uint32_t>(id) : 0);
  }
  return rc == SQLITE_DONE ? std::string() : Reason(conn, rc);
}

// Reads the rows of `reads` (but those in `aside`) into a new database: objects, members, relation
// entries. Rows whose id another table already took are added to `aside` and reported to
// `asideRows` (which outlives the passes of a load, so that each row set aside is reported once);
// other warnings go to `rows`. A link to a row of `aside` or of `earlierAside` (id to the table that
// holds it) says so; when rows are set aside, the database keeps the stored id (see AsideLinks).
// `maxId` gets the highest valid id of any row read.
std::unique_ptr<DBDatabase> ReadObjects(sqlite3* conn, MTMeta* meta, const RKString& name,
                                        const std::vector<TableRead>& reads, bool relationTable,
                                        std::set<RowKey>& aside, bool setAside,
                                        const std::unordered_map<std::uint32_t, std::string>& earlierAside,
                                        RowWarnings& asideRows, RowWarnings& rows, PersistResult& result,
                                        std::uint32_t idLimit, std::uint32_t& maxId) {
  auto db = std::make_unique<DBDatabase>(meta, name);
  std::unordered_map<std::uint32_t, DBLObj*> loaded;
  std::unordered_map<std::uint32_t, const std::string*> tableOf;
  std::size_t badIds = 0;
  int rc = SQLITE_OK;

  // First the objects, so that links find their targets.
  for (const TableRead& read : reads) {
    const std::string& table = read.plan->table;
    const std::string unread = ForEachRow(conn, read, [&](sqlite3_stmt*, std::uint32_t uid) {
      if (!uid) {
        ++badIds;
        return;
      }
      if (aside.count({table, uid})) return;
      if (uid > idLimit) {
        // Ids come from a counter: one far beyond it and beyond the rows there are is damage, and
        // would cost the core memory for every id below it.
        aside.insert({table, uid});
        asideRows.Add(table, uid, "", "with ids far beyond the next identifier",
                 "the id is far beyond the file's next object identifier; " + AsideNote(table, setAside));
        return;
      }
      maxId = std::max(maxId, uid);
      if (auto other = tableOf.find(uid); other != tableOf.end()) {
        aside.insert({table, uid});
        asideRows.Add(table, uid, "", "whose id another table uses",
                 "the id is already used by row " + std::to_string(uid) + " of table '" + *other->second + "'; " +
                     AsideNote(table, setAside));
        return;
      }
      DBLObj* obj = db->CreateLoadedObject(read.plan->cls, uid);
      if (!obj) {
        ++badIds;
        return;
      }
      loaded.emplace(uid, obj);
      tableOf.emplace(uid, &table);
    });
    if (!unread.empty()) Warn(result, "table '" + table + "' could not be read to its end (" + unread + ")");
  }
  if (badIds) Warn(result, std::to_string(badIds) + " rows without a valid object identifier; ignored");

  // Then the members; a link to a row left out says where that row is.
  struct LeftOut {
    std::string where;
    std::string asideTable;  // the table that holds the row aside; empty: none (a load that only reads)
    std::string table;       // the row's class table
    const MTClass* cls;      // its class; null: none of the schema
  };
  std::unordered_map<std::string, const MTClass*> classOfTable;  // by the name in lower case
  std::unordered_map<int, MTClass*> classOfNo;                   // as a pair object's class member names it
  for (MTClass* cls : meta->GetClasses()) {
    if (IsStoredClass(cls)) classOfTable.emplace(AsciiLower(cls->GetName().AsUTF8()), cls);
    if (cls != meta->GetDBLObjClass() && cls->GetNo() != 0) classOfNo.emplace(cls->GetNo(), cls);
  }
  auto classOf = [&](const std::string& table) {
    auto it = classOfTable.find(AsciiLower(table));
    return it == classOfTable.end() ? nullptr : it->second;
  };
  std::unordered_map<std::uint32_t, LeftOut> leftOut;
  for (const RowKey& row : aside)
    leftOut.emplace(row.second, setAside ? LeftOut{"is set aside in table '" + row.first + kAsideSuffix + "'",
                                                   row.first + kAsideSuffix, row.first, classOf(row.first)}
                                         : LeftOut{"is left out of this load (table '" + row.first + "')", "", row.first,
                                                   classOf(row.first)});
  for (const auto& [id, table] : earlierAside) {
    const std::string classTable = table.substr(0, table.size() - std::strlen(kAsideSuffix));
    leftOut.emplace(id, LeftOut{"is set aside in table '" + table + "'", setAside ? table : "", classTable,
                                classOf(classTable)});
  }
  // The row left out under `id` when a link admitting `admits` does not take the object loaded under
  // it (another table's row took the id) but takes the row: the link is the row's. Else none.
  auto rowInstead = [&](std::uint32_t id, const std::vector<MTClass*>& admits) {
    auto out = leftOut.find(id);
    return out != leftOut.end() && out->second.cls && Admits(admits, out->second.cls) ? out : leftOut.end();
  };
  DBTransaction* root = db->GetRootP();
  auto asideLinks = std::make_unique<AsideLinks>();  // the links cleared for them (see AsideLinks)
  std::vector<MTClass*> namedAdmits;                 // the class a pair object's class member names
  auto unread = std::make_unique<UnreadValues>();
  for (const TableRead& read : reads) {
    const std::string& table = read.plan->table;
    const bool checked = IsLoadChecked(read.plan->cls);
    ForEachRow(conn, read, [&](sqlite3_stmt* row, std::uint32_t uid) {
      auto it = loaded.find(uid);
      if (!uid || it == loaded.end() || it->second->GetClassP() != read.plan->cls || aside.count({table, uid})) return;
      DBLObj* obj = it->second;
      for (std::size_t i = 0; i < read.columns.size(); ++i) {
        const Column* c = read.columns[i];
        if (!c) continue;
        // A pair object's pointer admits the class its class member names, where it names one.
        MTClass* named = nullptr;
        if (const int at = read.classColumns[i]; at >= 0 && sqlite3_column_type(row, at) == SQLITE_INTEGER) {
          const sqlite3_int64 no = sqlite3_column_int64(row, at);
          auto cls = InRange(no, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
                         ? classOfNo.find(static_cast<int>(no))
                         : classOfNo.end();
          if (cls != classOfNo.end()) named = cls->second;
        }
        if (named) namedAdmits.assign(1, named);
        const std::vector<MTClass*>& admits = named ? namedAdmits : c->admits;
        LoadedValue value;
        const void* v = nullptr;
        ReadStatus status = ReadValue(row, static_cast<int>(i), *c, admits, loaded, value, v);
        // A value a write would refuse is refused here too; enumerations stay as stored.
        RKErrorID refused = RKErrorID::SUCCESS;
        if (v && (status == ReadStatus::VALUE || status == ReadStatus::BAD_TEXT) &&
            !(c->member->GetTypeP() && c->member->GetTypeP()->IsEnum()))
          refused = CheckMemberValue(c->member, KindOf(c->member), v);
        if (refused != RKErrorID::SUCCESS) {
          rows.Add(table, uid, c->name, "with values a write refuses",
                   "the value " + StoredText(row, static_cast<int>(i)) + " is refused (error " +
                       std::to_string(static_cast<std::int32_t>(refused)) + "); the default is kept");
          continue;
        }
        if (v) db->LoadSet(obj, c->member, v);
        if (checked && (status == ReadStatus::NUL || status == ReadStatus::BAD_VALUE))
          unread->values.emplace(std::make_pair(uid, c->member),
                                 UnreadValue{status == ReadStatus::NUL,
                                             status == ReadStatus::NUL ? std::string() : StoredText(row, static_cast<int>(i))});
        const sqlite3_int64 target = sqlite3_column_int64(row, static_cast<int>(i));
        switch (status) {
          case ReadStatus::VALUE:
          case ReadStatus::NUL: break;
          case ReadStatus::BAD_TEXT:
            rows.Add(table, uid, c->name, "with texts that are not valid UTF-8",
                     "the text is not valid UTF-8; loaded with U+FFFD in place of the bad bytes");
            break;
          case ReadStatus::BAD_VALUE:
            rows.Add(table, uid, c->name, "with values of the wrong kind or out of range",
                     "a value of the wrong kind or out of range; the default is kept");
            break;
          case ReadStatus::NO_TARGET:
          case ReadStatus::WRONG_CLASS:
            // A link to a row left out, also under an id that an object the link does not admit took.
            if (auto where = !InRange(target, 1, kLastId)             ? leftOut.end()
                             : status == ReadStatus::WRONG_CLASS ? rowInstead(static_cast<std::uint32_t>(target), admits)
                                                                 : leftOut.find(static_cast<std::uint32_t>(target));
                where != leftOut.end()) {
              rows.Add(table, uid, c->name, "with links to rows set aside",
                       "links to #" + std::to_string(target) + ", whose row " + where->second.where + "; the link is cleared");
              if (!where->second.asideTable.empty())
                asideLinks->links.push_back(
                    {uid, c->member, static_cast<std::uint32_t>(target), where->second.asideTable, admits});
            } else if (status == ReadStatus::NO_TARGET)
              rows.Add(table, uid, c->name, "with links to missing objects",
                       "links to #" + std::to_string(target) + ", which does not exist; the link is cleared");
            else
              rows.Add(table, uid, c->name, "with links to objects of the wrong class",
                       "links to #" + std::to_string(target) + ", a " + ClassName(loaded.at(static_cast<std::uint32_t>(target))) +
                           ", which the link does not admit; the link is cleared");
            break;
        }
      }
      // Required members: after the row, so that defaults count too.
      for (const Column& c : read.plan->columns) {
        if (!(c.member->GetFlags() & MTMemberI::IS_REQUIRED)) continue;
        const void* v = obj->GetFast(root, c.member);
        const bool empty = !v || (c.kind == DBValue::STRINGI && static_cast<const RKString*>(v)->empty()) ||
                           (c.kind == DBValue::OBJECTP && !*static_cast<DBLObj* const*>(v));
        if (empty)
          rows.Add(table, uid, c.name, "with a required member empty",
                   "the member is required but empty; a commit that checks the object refuses it until it is set");
      }
    });
  }

  // Relation sides carried by indexes. An entry naming a row left out is left out too (and kept,
  // see AsideEntry); one naming no object, or one the index does not admit, is ignored.
  if (relationTable) {
    std::unordered_map<std::string, MTIndex*> indexes;
    for (MTIndex* ix : RelationIndexes(meta)) indexes[IndexKey(ix)] = ix;
    Stmt s;
    rc = PrepareSql(conn, "SELECT " + Quote("index") + ", owner, element FROM " + Quote(kRelationTable), s);
    std::size_t unnamed = 0;  // entries whose owner is no id at all
    // The object an id names for the side of an entry that admits `cls`; else the row left out under
    // it. An id a loaded object holds names that object, though another table's row of the id is
    // left out, unless the side does not admit the object but admits the row (see rowInstead).
    auto sideOf = [&](std::uint32_t id, MTClass* cls) {
      auto obj = loaded.find(id);
      auto out = leftOut.end();
      if (obj == loaded.end())
        out = leftOut.find(id);
      else if (cls && !obj->second->GetClassP()->IsDescendentOf(cls) && (out = rowInstead(id, {cls})) != leftOut.end())
        obj = loaded.end();
      return std::make_pair(obj, out);
    };
    if (rc == SQLITE_OK) {
      DatabaseState* ds = db->GetStateP();
      while ((rc = sqlite3_step(s.p)) == SQLITE_ROW) {
        const std::string key = ColumnText(s.p, 0);
        const sqlite3_int64 ownerId = sqlite3_column_int64(s.p, 1);
        const sqlite3_int64 elemId = sqlite3_column_int64(s.p, 2);
        if (sqlite3_column_type(s.p, 1) != SQLITE_INTEGER || !InRange(ownerId, 1, kLastId)) {
          ++unnamed;
          continue;
        }
        const auto owner = static_cast<std::uint32_t>(ownerId);
        // The warning names the owner's table (as the index names its class when the owner is no
        // object), the owner and the index.
        const std::size_t dot = key.find('.');
        const std::string indexName = Printable(dot == std::string::npos ? key : key.substr(dot + 1));
        auto ix = indexes.find(key);
        auto [ownerObj, ownerOut] = sideOf(owner, ix == indexes.end() ? nullptr : ix->second->GetClassP());
        const std::string ownerTable = ownerObj != loaded.end() ? ClassName(ownerObj->second)
                                       : ownerOut != leftOut.end() ? ownerOut->second.table
                                       : ix != indexes.end()       ? ix->second->GetClassP()->GetName().AsUTF8()
                                                                   : Printable(key.substr(0, dot == std::string::npos ? 0 : dot));
        auto warn = [&](const char* kind, const std::string& text) {
          rows.Add(ownerTable, owner, indexName, kind, text, "index");
        };
        const std::string element = sqlite3_column_type(s.p, 2) == SQLITE_INTEGER ? "#" + std::to_string(elemId)
                                                                                   : StoredText(s.p, 2);
        if (ix == indexes.end()) {
          warn("with entries of an index the schema does not have",
               "an entry for " + element + " of an index the schema does not have as a relation index; ignored");
          continue;
        }
        const MTIndex* index = ix->second;
        const bool elemValid = sqlite3_column_type(s.p, 2) == SQLITE_INTEGER && InRange(elemId, 1, kLastId);
        auto [elemObj, elemOut] = elemValid ? sideOf(static_cast<std::uint32_t>(elemId), index->GetElementClassP())
                                            : std::make_pair(loaded.end(), leftOut.end());
        if (ownerObj == loaded.end() && ownerOut == leftOut.end()) {
          warn("with entries of missing objects", "the row does not exist; its entry for " + element + " is ignored");
          continue;
        }
        if (ownerObj != loaded.end() && !ownerObj->second->GetClassP()->IsDescendentOf(index->GetClassP())) {
          warn("with entries of an index of another class",
               "the index is one of class " + index->GetClassP()->GetName().AsUTF8() + ", which the row is not; its entry for " +
                   element + " is ignored");
          continue;
        }
        if (elemObj == loaded.end() && elemOut == leftOut.end()) {
          warn("with entries for missing objects", "an entry for " + element + ", which does not exist; ignored");
          continue;
        }
        if (elemObj != loaded.end() && !elemObj->second->GetClassP()->IsDescendentOf(index->GetElementClassP())) {
          warn("with entries for objects of the wrong class",
               "an entry for " + element + ", a " + ClassName(elemObj->second) + ", which the index does not admit; ignored");
          continue;
        }
        if (ownerOut != leftOut.end() || elemOut != leftOut.end()) {
          // A row it names is left out: so is the entry, which the file keeps while it holds.
          const bool kept = (ownerOut == leftOut.end() || !ownerOut->second.asideTable.empty()) &&
                            (elemOut == leftOut.end() || !elemOut->second.asideTable.empty());
          const std::string note = kept ? " is left out, and kept in the file until the row is repaired" : " is left out";
          if (ownerOut != leftOut.end())
            warn("set aside with entries", "the row " + ownerOut->second.where + "; its entry for " + element + note);
          else
            warn("with entries for rows set aside",
                 "an entry for " + element + ", whose row " + elemOut->second.where + "; the entry" + note);
          if (kept)
            asideLinks->entries.push_back({key, index, owner, static_cast<std::uint32_t>(elemId),
                                           ownerOut == leftOut.end() ? std::string() : ownerOut->second.asideTable,
                                           elemOut == leftOut.end() ? std::string() : elemOut->second.asideTable});
          continue;
        }
        IndexStore* store = ds->Store(ix->second);
        KeyedSet* set = store->Get(ownerObj->second, false);
        if (set && set->Contains(*ix->second->GetRuntimeP(), elemObj->second)) continue;
        RawInsert(ds, ix->second, ownerObj->second, elemObj->second);
      }
    }
    if (rc != SQLITE_DONE)
      Warn(result, "table '" + std::string(kRelationTable) + "' could not be read to its end (" + Reason(conn, rc) + ")");
    if (unnamed) Warn(result, "table '" + std::string(kRelationTable) + "': " + std::to_string(unnamed) +
                                  " relation entries without a valid owner identifier; ignored");
  }

  if (!asideLinks->links.empty() || !asideLinks->entries.empty())
    root->AddTmp(kAsideLinksTmp, [](void* p) { delete static_cast<AsideLinks*>(p); }, asideLinks.release());
  if (!unread->values.empty())
    root->AddTmp(kUnreadValuesTmp, [](void* p) { delete static_cast<UnreadValues*>(p); }, unread.release());
  return db;
}

// A key of a unique index held by two objects: the first (lower id) keeps it.
struct Duplicate {
  MTIndex* index;
  DBLObj* keeper;
  DBLObj* other;
};

// The duplicate keys of the unique indexes: each set of each index, in key order, by runs of equal
// key parts (equal keys are ordered by id; see IndexRuntime::Extension for the classes that extend
// the key).
std::vector<Duplicate> FindDuplicates(DBDatabase* db) {
  std::vector<Duplicate> out;
  DatabaseState* ds = db->GetStateP();
  std::vector<DBLObj*> entries, run;
  for (MTClass* cls : db->GetMetaP()->GetClasses()) {
    for (MTIndex* ix : cls->GetOwnIndexes()) {
      if (!ix->IsUnique() || ix->IsComputed() || (ix->GetFlags() & MTIndexI::IS_TRANSIENT)) continue;
      const IndexRuntime& rt = *ix->GetRuntimeP();
      IndexStore* store = ds->Store(ix);
      auto scan = [&](const KeyedSet& set) {
        entries.clear();
        set.AppendTo(entries);
        for (std::size_t first = 0, end = 1; first < entries.size(); first = end++) {
          while (end < entries.size() && rt.CompareKeys(entries[first], entries[end]) == 0) ++end;
          if (end - first < 2) continue;
          run.assign(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.begin() + static_cast<std::ptrdiff_t>(end));
          rt.DuplicatesIn(run, [&](DBLObj* keeper, DBLObj* other) { out.push_back({ix, keeper, other}); });
        }
      };
      store->ForEachSet(scan);
    }
  }
  return out;
}

// An object a load check refuses (MTClass::GetLoadCheck), and why.
struct Misfit {
  DBLObj* obj;
  std::string why;
};

// The objects of the classes with a load check that their check refuses, class by class in id order.
std::vector<Misfit> FindMisfits(DBDatabase* db) {
  std::vector<Misfit> out;
  DBTransaction* root = db->GetRootP();
  for (MTClass* cls : db->GetMetaP()->GetClasses()) {
    const MTLoadCheckFn check = cls->GetLoadCheck();
    if (!check) continue;
    DBLObj* current = nullptr;
    DBIterator objects(root, cls, &current);
    while (objects.FetchNext())
      if (current)
        if (std::string why = check(root, current); !why.empty()) out.push_back({current, std::move(why)});
  }
  return out;
}

// Moves the rows set aside from their tables to "<table>$aside" (created with the table's columns,
// or given the columns it lacks), inside the open transaction. A failure's reason, with the table,
// goes to `why`.
int MoveAside(sqlite3* conn, const std::set<RowKey>& aside, std::string& why) {
  for (auto it = aside.begin(); it != aside.end();) {
    const std::string table = it->first;
    const std::string target = table + kAsideSuffix;
    int rc = Exec(conn, "CREATE TABLE IF NOT EXISTS " + Quote(target) + " AS SELECT * FROM " + Quote(table) + " WHERE 0");
    if (rc != SQLITE_OK) return Failed(conn, rc, target, why);
    const std::vector<std::string> columns = TableColumns(conn, table);
    const std::vector<std::string> existing = TableColumns(conn, target);
    std::string list;
    for (const std::string& c : columns) {
      if (std::find(existing.begin(), existing.end(), c) == existing.end()) {
        rc = Exec(conn, "ALTER TABLE " + Quote(target) + " ADD COLUMN " + Quote(c));
        if (rc != SQLITE_OK) return Failed(conn, rc, target, why);
      }
      list += (list.empty() ? "" : ", ") + Quote(c);
    }
    Stmt copy, remove;
    rc = PrepareSql(conn, "INSERT INTO " + Quote(target) + " (" + list + ") SELECT " + list + " FROM " + Quote(table) +
                              " WHERE " + Quote("id") + " = ?", copy);
    if (rc == SQLITE_OK) rc = PrepareSql(conn, "DELETE FROM " + Quote(table) + " WHERE " + Quote("id") + " = ?", remove);
    if (rc != SQLITE_OK) return Failed(conn, rc, table, why);
    for (; it != aside.end() && it->first == table; ++it) {
      for (sqlite3_stmt* st : {copy.p, remove.p}) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, it->second);
        rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) return Failed(conn, rc, st == copy.p ? target : table, why);
      }
    }
  }
  return SQLITE_OK;
}

}  // namespace

// What a refusal of a damaged table tells the user to do.
constexpr const char* kRepairHint =
    "; its rows would be lost at the next save: repair the table with sqlite3, or restore a copy of the file";

PersistResult LoadDatabase(MTMeta* meta, const std::string& path, const RKString& name,
                           std::unique_ptr<DBDatabase>& out, LoadWrites writes) {
  const bool setAside = writes == LoadWrites::SET_ROWS_ASIDE;
  out.reset();
  TakeRefusedFile();
  if (!meta || path.empty()) return Fail(PERSIST_BAD_ARGUMENT, "no meta model or no file given");
  std::string why;
  if (!CheckPlainPath(path, why)) return Fail(PERSIST_BAD_PATH, "cannot load the database: " + why);
  const SchemaId schema = GetSchemaId(meta);
  std::vector<ClassPlan> plans;
  std::string error;
  if (!BuildPlans(meta, plans, error)) return Fail(PERSIST_BAD_SCHEMA, error);

  // Read-write, so that SQLite can roll back what an interrupted save left in the journal (a load
  // that only reads sees the same image), and rows can be set aside.
  Connection conn;
  int rc = OpenFile(path, SQLITE_OPEN_READWRITE, conn);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(conn.p);
    conn.p = nullptr;
    rc = OpenFile(path, SQLITE_OPEN_READONLY, conn);
  }
  if (rc != SQLITE_OK)
    return Fail(PERSIST_IO_ERROR, "cannot open '" + path + "' to load the database: " + sqlite3_errstr(rc));
  rc = Exec(conn.p, "BEGIN");  // one read snapshot
  if (rc != SQLITE_OK)
    return Fail(PERSIST_IO_ERROR, "cannot read '" + path + "' to load the database: " + sqlite3_errmsg(conn.p));

  std::vector<std::pair<std::string, std::string>> objects;
  FileMeta fileMeta;
  rc = ReadFileMeta(conn.p, objects, fileMeta, why);
  if (IsNotADatabase(rc)) return NotReadable(path, rc, "loading the database");
  if (rc != SQLITE_OK)
    return Fail(PERSIST_IO_ERROR, "cannot read '" + path + "' to load the database: " + why + UnrolledJournalNote(path, rc));
  PersistResult result;
  result = CheckFileMeta(fileMeta, schema, result);
  if (!result.Ok()) {
    result.message = "'" + path + "': " + result.message;
    return result;
  }
  long long storedNextId = 0;
  if (!ParseNumber(fileMeta.values["next_id"], 1, std::numeric_limits<std::uint32_t>::max(), storedNextId))
    return Fail(PERSIST_DAMAGED, "'" + path + "' is damaged: no valid next object identifier");

  // Tables to classes, in the order of the classes; other tables stay in the file.
  std::unordered_map<std::string, const ClassPlan*> planOfTable;
  for (const ClassPlan& p : plans) planOfTable[AsciiLower(p.table)] = &p;  // SQLite's names ignore ASCII case
  std::vector<const ClassPlan*> tables;
  bool relationTable = false;
  std::uint32_t maxId = 0;
  std::unordered_map<std::uint32_t, std::string> earlierAside;  // ids of rows set aside, to their table
  for (const auto& [type, table] : objects) {
    if (type != "table" || table.rfind("sqlite_", 0) == 0 || table == kMetaTable) continue;
    if (table == kRelationTable) {
      relationTable = true;
      continue;
    }
    if (auto it = planOfTable.find(AsciiLower(table)); it != planOfTable.end()) {
      tables.push_back(it->second);
      continue;
    }
    const std::size_t suffix = table.size() - std::min(table.size(), std::strlen(kAsideSuffix));
    if (table.compare(suffix, std::string::npos, kAsideSuffix) == 0 && suffix > 0) {
      // Rows set aside at an earlier load: their ids stay taken.
      Stmt s;
      if (PrepareSql(conn.p, "SELECT count(*), max(" + Quote("id") + ") FROM " + Quote(table), s) == SQLITE_OK &&
          sqlite3_step(s.p) == SQLITE_ROW) {
        const sqlite3_int64 top = sqlite3_column_int64(s.p, 1);
        if (InRange(top, 1, kLastId)) maxId = std::max(maxId, static_cast<std::uint32_t>(top));
        const sqlite3_int64 count = sqlite3_column_int64(s.p, 0);
        Stmt ids;
        if (count > 0 && PrepareSql(conn.p, "SELECT " + Quote("id") + " FROM " + Quote(table), ids) == SQLITE_OK)
          while (sqlite3_step(ids.p) == SQLITE_ROW)
            if (const sqlite3_int64 id = sqlite3_column_int64(ids.p, 0); InRange(id, 1, kLastId))
              earlierAside.emplace(static_cast<std::uint32_t>(id), table);
        if (count > 0)
          Warn(result, "table '" + Printable(table) + "' holds " + std::to_string(count) +
                           (count == 1 ? " row" : " rows") + " set aside at an earlier load; kept in the file, not loaded");
      }
      continue;
    }
    Warn(result, "table '" + Printable(table) + "' has no persistent class in the schema; kept in the file, not loaded");
  }
  std::sort(tables.begin(), tables.end(),
            [](const ClassPlan* a, const ClassPlan* b) { return a->cls->GetSeq() < b->cls->GetSeq(); });

  std::vector<TableRead> reads;
  std::uint64_t rowCount = 0;
  for (const ClassPlan* plan : tables) {
    Stmt rowsOf;
    if (PrepareSql(conn.p, "SELECT count(*) FROM " + Quote(plan->table), rowsOf) == SQLITE_OK &&
        sqlite3_step(rowsOf.p) == SQLITE_ROW)
      rowCount += static_cast<std::uint64_t>(std::max<sqlite3_int64>(0, sqlite3_column_int64(rowsOf.p, 0)));
    Stmt s;
    rc = PrepareSql(conn.p, "SELECT * FROM " + Quote(plan->table), s);
    // A class table that cannot be loaded would be emptied by the next save: the file cannot be used
    // as it stands.
    if (rc != SQLITE_OK)
      return Fail(PERSIST_DAMAGED, "'" + path + "' is damaged: table '" + Printable(plan->table) +
                                       "' cannot be read (" + sqlite3_errmsg(conn.p) + ")" + kRepairHint);
    TableRead read{plan, {}, -1, {}};
    std::unordered_set<const Column*> seen;
    // A generated column holds its expression's values, which a save does not write back.
    std::unordered_set<std::string> generated;
    std::string unread;  // without them, each is named as a column of one's own
    ForEachGeneratedColumn(conn.p, plan->table, [&](std::string column) { generated.insert(std::move(column)); }, unread);
    const int count = sqlite3_column_count(s.p);
    for (int i = 0; i < count; ++i) {
      const char* cn = sqlite3_column_name(s.p, i);
      const std::string column = cn ? cn : "";
      const Column* match = nullptr;
      if (AsciiLower(column) == "id" && read.idColumn < 0) {
        read.idColumn = i;
      } else {
        for (const Column& c : plan->columns)
          if (AsciiLower(c.name) == AsciiLower(column) && !seen.count(&c)) match = &c;
        if (match) seen.insert(match);
        else if (generated.count(column))
          Warn(result, "table '" + plan->table + "': column '" + Printable(column) +
                           "' is a generated column, not a stored member of the class; not loaded, and a save "
                           "leaves it out of the file");
        else
          Warn(result, "table '" + plan->table + "': column '" + Printable(column) +
                           "' is not a stored member of the class; not loaded, kept in the file with its values");
      }
      read.columns.push_back(match);
    }
    if (read.idColumn < 0)
      return Fail(PERSIST_DAMAGED, "'" + path + "' is damaged: table '" + Printable(plan->table) +
                                       "' has no column 'id'" + kRepairHint);
    for (const Column& c : plan->columns)
      if (!seen.count(&c))
        Warn(result, "table '" + plan->table + "': no column for member '" + c.name + "'; its default is kept");
    read.classColumns.assign(read.columns.size(), -1);
    for (std::size_t i = 0; i < read.columns.size(); ++i) {
      const MTMember* classMember = read.columns[i] ? read.columns[i]->classMember : nullptr;
      for (std::size_t j = 0; classMember && j < read.columns.size(); ++j)
        if (read.columns[j] && read.columns[j]->member == classMember) read.classColumns[i] = static_cast<int>(j);
    }
    reads.push_back(std::move(read));
  }

  // Ids above the stored next id are taken as long as they stay within reach of the rows there are.
  const auto idLimit = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(kLastId, std::max<std::uint64_t>(static_cast<std::uint64_t>(storedNextId) - 1,
                                                               2 * rowCount + 65536)));
  maxId = std::min(maxId, idLimit);

  // The objects; again without the rows set aside as long as load checks refuse rows or unique keys repeat.
  std::set<RowKey> aside;
  std::vector<std::string> asideLines;
  std::unique_ptr<DBDatabase> db;
  PersistResult pass;
  PersistResult asideResult;
  RowWarnings asideRows(asideResult);
  for (;;) {
    pass = PersistResult();
    RowWarnings rows(pass);
    db = ReadObjects(conn.p, meta, name, reads, relationTable, aside, setAside, earlierAside, asideRows, rows, pass,
                     idLimit, maxId);
    rows.Finish();
    bool moved = false;
    for (const Misfit& m : FindMisfits(db.get())) {
      const std::string table = ClassName(m.obj);
      if (!aside.insert({table, m.obj->GetObjectID()}).second) continue;
      moved = true;
      asideLines.push_back("table '" + table + "', row " + std::to_string(m.obj->GetObjectID()) + ": " + m.why + "; " +
                           AsideNote(table, setAside));
    }
    // Keys are judged only among the rows the load checks keep: a refused row holds no key against
    // a row that loads.
    if (moved) continue;
    DBTransaction* root = db->GetRootP();
    for (const Duplicate& d : FindDuplicates(db.get())) {
      const std::string table = d.other->GetClassP()->GetName().AsUTF8();
      if (!aside.insert({table, d.other->GetObjectID()}).second) continue;
      moved = true;
      const std::string id = std::to_string(d.other->GetObjectID());
      asideLines.push_back("table '" + table + "', row " + id + ": " + d.keeper->GetAsString(root).AsUTF8() +
                           " already exists (#" + std::to_string(d.keeper->GetObjectID()) + ") in the unique index '" +
                           d.index->GetName().AsUTF8() + "'; " + AsideNote(table, setAside));
    }
    if (!moved) break;  // each pass sets at least one row aside, or is the last
  }
  // The values not taken serve the load checks only.
  if (void* unread = db->GetRootP()->FindTmp(kUnreadValuesTmp)) {
    db->GetRootP()->DelTmp(kUnreadValuesTmp);
    delete static_cast<UnreadValues*>(unread);
  }
  asideRows.Finish();
  for (std::string& w : pass.warnings) result.warnings.push_back(std::move(w));
  for (std::string& w : asideResult.warnings) result.warnings.push_back(std::move(w));
  for (std::string& w : asideLines) result.warnings.push_back(std::move(w));

  std::uint32_t nextId = static_cast<std::uint32_t>(storedNextId);
  if (maxId >= nextId) {
    Warn(result, "the stored next object identifier " + std::to_string(nextId) +
                     " is not above the highest identifier found, " + std::to_string(maxId) + "; raised to " +
                     std::to_string(maxId + 1));
    nextId = maxId + 1;
  }
  db->SetNextID(nextId);

  if (setAside && !aside.empty()) {
    // The user's triggers on the tables (kept by saves) fire at none of the load's own moves.
    sqlite3_db_config(conn.p, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    rc = MoveAside(conn.p, aside, why);
    if (rc != SQLITE_OK) {
      Exec(conn.p, "ROLLBACK");
      return Fail(PERSIST_IO_ERROR,
                  "cannot set rows aside in '" + path + "' while loading the database: " + why + "; the file is left as it was");
    }
  }
  rc = Exec(conn.p, setAside ? "COMMIT" : "ROLLBACK");
  if (rc != SQLITE_OK && setAside && !aside.empty()) {
    why = Reason(conn.p, rc);  // before the rollback clears it
    Exec(conn.p, "ROLLBACK");
    return Fail(PERSIST_IO_ERROR,
                "cannot set rows aside in '" + path + "' while loading the database: " + why + "; the file is left as it was");
  }
  sqlite3_close_v2(conn.p);  // closed before the load chain runs
  conn.p = nullptr;

  db->Load();  // the load chain, then the archived signals
  if (const std::vector<std::string> failures = db->GetChainFailures(); !failures.empty()) {
    std::string why;
    for (const std::string& f : failures) why += (why.empty() ? "" : "; ") + f;
    return Fail(PERSIST_REFUSED, "the database in '" + path + "' cannot be used: " + why);
  }
  // What the load and its chain made is what the file holds: work is unsaved from the next commit on.
  db->NoteSavedChanges(db->GetStoredChanges());
  // The signals restored above start being evaluated now; a load that only reads evaluates none.
  if (setAside) db->StartSignalThread();
  out = std::move(db);
  return result;
}

const UnreadValue* FindUnreadValue(DBTransaction* root, const DBLObj* obj, const MTMember* member) {
  const auto* unread = root && obj ? static_cast<const UnreadValues*>(root->FindTmp(kUnreadValuesTmp)) : nullptr;
  if (!unread) return nullptr;
  auto it = unread->values.find({obj->GetObjectID(), member});
  return it == unread->values.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------
// Holding the file

PersistResult CheckDatabasePath(const std::string& path) {
  std::string why;
  return CheckPlainPath(path, why) ? PersistResult() : Fail(PERSIST_BAD_PATH, why);
}

PersistResult FileHold::Take(const std::string& path, bool create, std::unique_ptr<FileHold>& out) {
  out.reset();
  std::string why;
  if (!CheckPlainPath(path, why)) return Fail(PERSIST_BAD_PATH, why);
  // Never waits on what is at the path (a FIFO put there meanwhile), and holds nothing but a regular
  // file; a file this process cannot write is held as it can be read.
  std::string cannot;
  int fd = RKOpenRegularForWriting(AT_FDCWD, path, O_RDWR | (create ? O_CREAT | O_EXCL | O_NOFOLLOW : 0), 0600, &cannot);
  if (fd < 0 && !create && ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
    fd = RKOpenRegularForWriting(AT_FDCWD, path, O_RDONLY, 0, &cannot);
  struct stat there {};
  if (fd < 0 && create && ::lstat(path.c_str(), &there) == 0)
    return Fail(PERSIST_IN_USE, "'" + path + "' was created by another process meanwhile");
  if (fd < 0)
    return Fail(PERSIST_IO_ERROR, "cannot " + std::string(create ? "create '" : "open '") + path + "': " + cannot);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (create) ::unlink(path.c_str());
    if (e == EWOULDBLOCK) return Fail(PERSIST_IN_USE, "'" + path + "' is in use by another server");
    return Fail(PERSIST_IO_ERROR, "cannot lock '" + path + "': " + std::strerror(e));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int e = errno;
    ::close(fd);
    if (create) ::unlink(path.c_str());
    return Fail(PERSIST_IO_ERROR, "cannot read the state of '" + path + "': " + std::strerror(e));
  }
  out.reset(new FileHold(path, fd, create, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)));
  out->NoteState();
  return PersistResult();
}

bool FileHold::ReadState(State& out) const {
  struct stat info {};
  if (itsFd < 0 || ::fstat(itsFd, &info) != 0) return false;
  // Read through the descriptor held: opening and closing another one would drop SQLite's locks.
  unsigned char counter[4] = {};
  const ssize_t n = ::pread(itsFd, counter, sizeof counter, 24);
  if (n < 0) return false;
  out.changeCounter = n == static_cast<ssize_t>(sizeof counter)
                          ? std::uint32_t{counter[0]} << 24 | std::uint32_t{counter[1]} << 16 |
                                std::uint32_t{counter[2]} << 8 | std::uint32_t{counter[3]}
                          : 0;
  out.size = static_cast<std::int64_t>(info.st_size);
  out.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

void FileHold::NoteState() {
  if (!ReadState(itsState)) itsState = State{};
}

bool FileHold::Unchanged() const {
  State now;
  return ReadState(now) && now == itsState;
}

bool FileHold::Names(const std::string& path) const {
  struct stat info {};
  return itsFd >= 0 && ::stat(path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_dev) == itsDevice &&
         static_cast<std::uint64_t>(info.st_ino) == itsInode;
}

FileHold::~FileHold() {
  if (itsFd >= 0) ::close(itsFd);  // the lock goes with the descriptor
}

void FileHold::Abandon() {
  if (itsFd < 0) return;
  if (itsCreated) {
    ::unlink(itsPath.c_str());
    ::unlink((itsPath + "-journal").c_str());
  }
  ::close(itsFd);
  itsFd = -1;
}

// ---------------------------------------------------------------------------------------------
// Link targets

namespace {
// The classes of the role opposite the one `member` is an end of, else the link's target class.
std::vector<MTClass*> AdmittedClasses(const MTMember* member) {
  std::vector<MTClass*> out;
  MTRelation* relation = member->GetRelationP();
  if (!relation) {
    if (MTClass* target = LinkTargetClass(member)) out.push_back(target);
    return out;
  }
  for (MTRole* role : {relation->GetRoleA(), relation->GetRoleB()}) {
    if (!role) continue;
    for (const auto& link : role->GetLinks()) {
      if (link->GetMemberP() != member) continue;
      if (MTRole* other = relation->GetOtherRole(role))
        for (const auto& end : other->GetLinks())
          if (end->GetClassP() && std::find(out.begin(), out.end(), end->GetClassP()) == out.end())
            out.push_back(end->GetClassP());
      return out;
    }
  }
  return out;
}
}  // namespace

MTClass* LinkTargetClass(const MTMember* member) {
  if (!member) return nullptr;
  if (member->GetDestClassP()) return member->GetDestClassP();
  for (MTClass* cls : member->GetClassP()->GetMetaP()->GetClasses())
    for (MTIndex* index : cls->GetOwnIndexes())
      if (index->GetLinkMemberP() == member) return cls;
  return nullptr;
}

std::vector<MTClass*> LinkAdmittedClasses(const MTMember* member) {
  return member ? AdmittedClasses(member) : std::vector<MTClass*>();
}

bool LinkAdmits(const MTMember* member, const MTClass* cls) {
  return member && cls && Admits(AdmittedClasses(member), cls);
}

}  // namespace lodestore
