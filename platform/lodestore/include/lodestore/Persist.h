#pragma once
// The database file: create, load and save a database of a meta model.
//
// A database is kept in one SQLite file:
// - table "lodestore$meta" (key TEXT PRIMARY KEY, value TEXT): "format" (file format, "1"),
//   "schema" and "version" (name and version of the schema plug-in), "next_id" (the next object id);
// - one table per persistent class that can have objects (not abstract, not transient), named as the
//   class, with the column "id" (INTEGER PRIMARY KEY) and one column per stored member of the class,
//   inherited ones first, named as the member: numbers, flags, durations and dates (seconds) as
//   INTEGER, doubles as REAL, texts as UTF-8 TEXT, blobs as BLOB, links and object pointers as the
//   target's id (NULL for none);
// - table "lodestore$relation" ("index" TEXT, owner INTEGER, element INTEGER): the entries of the
//   relation sides that no link member carries (many-to-many sides), "index" being
//   "<owner class>.<index name>".
// Computed and transient members, run-time state and live signals are not stored. A new file is
// created readable by its owner only.
// Table and column names come from the meta model and are always quoted as identifiers; values are
// bound parameters.
//
// Save writes the root's committed state in one SQLite transaction (rollback journal, full sync):
// a save interrupted at any point leaves the previous image, which the next open restores. The image
// is read while no commit runs and no transaction that can write is open (objects hold the newest
// values; versions and read-only transactions do not count); a save retries a few times and then
// gives up (PERSIST_BUSY) without writing.
// Load refuses a file of another schema (other schema name) or of a newer format; a different schema
// version loads with a warning. A column the class no longer has is ignored with a warning line; a
// member without column, a value of the wrong kind or out of range, and a link to a missing object or
// an object of another class keep the member's default, with a warning line. Warning lines go to the
// console (GlbGetCout(1)) and into the result.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lodestore/DBCore.h"
#include "lodestore/LSExport.h"
#include "lodestore/MTMeta.h"
#include "tarvandcore/RKString.h"

namespace lodestore {

// Result codes of the persistence functions (0 = success).
enum PersistCode {
  PERSIST_OK = 0,
  PERSIST_IO_ERROR = 3001,       // the file cannot be opened, read or written
  PERSIST_NOT_A_DATABASE = 3002, // the file is not a database file of this server
  PERSIST_OTHER_SCHEMA = 3003,   // the file holds a database of another schema
  PERSIST_NEWER_FORMAT = 3004,   // the file was written in a newer format
  PERSIST_BAD_SCHEMA = 3005,     // the schema cannot be stored (names equal ignoring case ...)
  PERSIST_BAD_ARGUMENT = 3006,   // no database, meta model or path
  PERSIST_BUSY = 3007,           // transactions stayed open during every attempt to save
};

struct LS_API PersistResult {
  int code = PERSIST_OK;              // PersistCode
  std::string message;                // the error, empty on success
  std::vector<std::string> warnings;  // warning lines (also written to the console)
  bool Ok() const { return code == PERSIST_OK; }
};

// Name and version of the schema a meta model holds: its first plug-in that is not built in.
struct LS_API SchemaId {
  RKString name;
  RKString version;
};
LS_API SchemaId GetSchemaId(const MTMeta* meta);

// A new database of `meta`: the user support installed, the create chain run.
LS_API std::unique_ptr<DBDatabase> CreateDatabase(MTMeta* meta, const RKString& name);

// Reads the database in the file at `path` (UTF-8) into a new database of `meta`, then runs the load
// chain (and the restoring of archived signals). On failure `out` stays empty and nothing ran.
LS_API PersistResult LoadDatabase(MTMeta* meta, const std::string& path, const RKString& name,
                                  std::unique_ptr<DBDatabase>& out);

// Runs the save chain of `db`, then writes its committed state to the file at `path` (created when
// missing; a file of another schema or that is not a database file of this server is refused and
// left as it is).
LS_API PersistResult SaveDatabase(DBDatabase* db, const std::string& path);

// ---------------------------------------------------------------------------------------------
// The file seam: every file operation of the persistence functions passes through it, so tests can
// inject faults.

enum class FileOp { OPEN, READ, WRITE, SYNC, TRUNCATE, REMOVE };

// Decides each file operation. Return true to let it happen, false to make it fail with an I/O error.
// A failed WRITE first writes `partialBytes` of its data (a torn write) when that is set below size.
class LS_API FileFaults {
 public:
  virtual ~FileFaults();
  virtual bool Allow(FileOp op, const char* path, std::int64_t offset, int size, int* partialBytes) = 0;
};

// Installs `faults` (borrowed; null = none) for the operations of every later persistence call.
LS_API void SetFileFaultsForTest(FileFaults* faults);

}  // namespace lodestore
