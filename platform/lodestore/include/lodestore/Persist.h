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
// A path is used as it stands: no URI form, no special names (":memory:"). It must name a plain file:
// not empty, no trailing "/", not a directory or another kind of file, not a link that points at
// nothing.
//
// Save writes the root's committed state in one SQLite transaction (rollback journal, full sync):
// a save interrupted at any point leaves the previous image, which the next open restores. The image
// is read while no commit runs and no transaction that can write is open (objects hold the newest
// values; versions and read-only transactions do not count); a save retries a few times and then
// gives up (PERSIST_BUSY) without writing. Tables the schema does not know are kept as they are.
// Load refuses a file of another schema (other schema name), of a newer format or of a newer schema
// version (versions compare by their numbers: "2_010" is newer than "2_9"); an older schema version
// loads with a warning. A save refuses such a file the same way and leaves it as it is. Warning lines (in the result only; the caller shows them) name the
// table, the row (its id) and the member where one is at fault:
// - a table without persistent class is kept in the file and not loaded;
// - a column the class no longer has is not loaded, and kept in the file with its values (a save
//   writes them back; new rows leave it NULL, the rows of deleted objects go); a member without
//   column keeps its default; table and column names match as SQLite's do, ignoring ASCII case;
// - a value of the wrong kind or out of range keeps the member's default; a text that is not valid
//   UTF-8 loads with U+FFFD in place of the bad bytes;
// - a value that a write of the member refuses (the checks of DBLObj::Set: no NaN, no infinity in a
//   DBDOUBLE, the type's IsValid, the maximum length of a text) keeps the member's default, the
//   warning naming the value; enumerations load as stored;
// - a link to a missing object or to an object of a class the link does not admit is cleared;
// - a required member left empty is reported (the next commit that checks the object refuses it);
// - a stored next id not above the highest id found is raised past it;
// - two objects with one key of a unique index: the one with the lower id keeps the key; each other
//   one is set aside: its row moves from table "<T>" to table "<T>$aside" (same columns), which the
//   server never reads or changes again, so that the user can repair it (change the key and move the
//   row back) with any SQLite tool while no server holds the file. Rows whose id another table
//   already uses are set aside the same way, and so are the rows of objects that their class's load
//   check (MTClass::SetLoadCheck) refuses once every row is read, the warning giving the check's
//   reason; those leave before keys are judged, so a row that shares a key only with a refused row
//   loads. Ids of set-aside rows are never handed out again. Each
//   row set aside is reported once per load, and each link to a row set aside (at this load or an
//   earlier one) names the table that holds the row. Such a link is cleared, and each save writes its
//   stored id back while the memory leaves it empty; relation entries (index entries without link
//   member) that name such a row are left out, and each save writes them back while every object they
//   name that loaded is alive: the load after the row's repair restores both;
// - a relation entry that names no object, an index the schema does not have as a relation index, or
//   an object the index does not take is ignored, the warning naming the table, the row and the index.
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
  PERSIST_IN_USE = 3008,         // another process holds the file (FileHold)
  PERSIST_BAD_PATH = 3009,       // the path does not name a plain file
  PERSIST_DAMAGED = 3010,        // the file is a database file, but damaged
  PERSIST_REFUSED = 3011,        // a trap of the load chain could not make the database fit for use
  PERSIST_NEWER_SCHEMA = 3012,   // the file holds a newer version of the schema
  PERSIST_REPLACED = 3013,       // the path no longer names the file held (FileHold::Names)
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

// A new database of `meta`: the user support installed, the create chain run, the signal thread
// started. Null when a trap of the create chain reported a failure (DBDatabase::GetChainFailures).
LS_API std::unique_ptr<DBDatabase> CreateDatabase(MTMeta* meta, const RKString& name);

// What a load may write to its file: a load for a server that works on the file sets aside the rows
// it leaves out (see above); a load that only reads (a dump) leaves the same rows out of the database
// and the file as it is.
enum class LoadWrites { SET_ROWS_ASIDE, NONE };

// Reads the database in the file at `path` (UTF-8) into a new database of `meta`, then runs the load
// chain, the restoring of archived signals and (with LoadWrites::SET_ROWS_ASIDE) starts the signal
// thread. On failure `out` stays empty and nothing ran, except
// when a trap of the load chain reports a failure: then the load is refused (PERSIST_REFUSED, the
// message naming the failures) after the chain ran. A load changes the file only to set rows aside,
// and with LoadWrites::NONE not at all (but for SQLite's own rollback of a save that was interrupted,
// which restores the image before it). A file whose journal that rollback cannot finish, as the file
// or its folder cannot be written, is refused (PERSIST_IO_ERROR), the message naming the journal.
LS_API PersistResult LoadDatabase(MTMeta* meta, const std::string& path, const RKString& name,
                                  std::unique_ptr<DBDatabase>& out, LoadWrites writes = LoadWrites::SET_ROWS_ASIDE);

// A stored value that a load could not take for a member, which kept its default in its place.
struct LS_API UnreadValue {
  bool null = false;   // NULL
  std::string stored;  // else the value as it is stored, fit for a message (a text quoted)
};
// While a load runs the load checks (MTClass::SetLoadCheck), the value of `member` of `obj` (read as
// `root`) that the load could not take: NULL, or a value of the wrong kind or out of range for the
// member. Null when the member took its stored value, for the objects of classes without a load check,
// and outside a load. A check that refuses the object for it has the row set aside, value and all,
// where the member's default would otherwise stand in for the value.
LS_API const UnreadValue* FindUnreadValue(DBTransaction* root, const DBLObj* obj, const MTMember* member);

class FileHold;

// Runs the save chain of `db`, then writes its committed state to the file at `path` (created when
// missing, owner-only, and removed again when that first save fails; a file of another schema or
// that is not a database file of this server is refused and left as it is). With `held` (the hold
// on the file the database was loaded from or created in) the save refuses, writing nothing, when
// `path` no longer names that file or when another program wrote to it since this server last loaded
// or saved it (FileHold::Unchanged) (PERSIST_REPLACED): it was moved, removed, replaced or written
// over, and writing to the path would overwrite another file, perhaps another server's work. A save
// that wrote notes the file's state in `held` again, and in `db` the stored changes its image holds
// (DBDatabase::NoteSavedChanges; so does a load, for what it made).
LS_API PersistResult SaveDatabase(DBDatabase* db, const std::string& path, FileHold* held = nullptr);
// The save of a server that ends: stops the signal thread (an evaluation under way ends first), sets
// DBDatabaseI::IN_SHUTDOWN in `db->flags` for the save chain, then saves as SaveDatabase. The flag
// stays set and the thread stopped, whatever the result.
LS_API PersistResult SaveDatabaseAtShutdown(DBDatabase* db, const std::string& path,
                                            FileHold* held = nullptr);

// Whether `path` can name a database file (a plain file, or nothing yet): PERSIST_BAD_PATH, saying
// why, when not.
LS_API PersistResult CheckDatabasePath(const std::string& path);

// A database file held by one process for a whole session: an exclusive lock on the file (flock, which
// SQLite's own locks do not touch), kept until the hold is destroyed. A second hold on the same file,
// from this process or another, is refused with PERSIST_IN_USE.
class LS_API FileHold {
 public:
  // Holds the file at `path`. With `create` the file must not exist: it is created empty, readable
  // and writable by its owner only; then Abandon() removes it again. The path is checked as for
  // LoadDatabase.
  static PersistResult Take(const std::string& path, bool create, std::unique_ptr<FileHold>& out);
  ~FileHold();
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;
  // Removes a file this hold created (a creation that failed) and lets it go.
  void Abandon();
  // Whether `path` names the file held: the device and inode it was opened as.
  bool Names(const std::string& path) const;
  // Notes the state of the file held as this server's own: after a load and after a save (Take
  // notes it first). The state is SQLite's file change counter (bytes 24 to 27 of the header, which
  // every SQLite write raises), the size and the modification time (in nanoseconds).
  void NoteState();
  // Whether the file held is in the state noted last: false when another program wrote to it since
  // (a copy written into the path keeps its inode: `cp other.db v.db`), or when it cannot be read.
  bool Unchanged() const;

 private:
  struct State {
    std::uint32_t changeCounter = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const State&) const = default;
  };
  FileHold(std::string path, int fd, bool created, std::uint64_t device, std::uint64_t inode)
      : itsPath(std::move(path)), itsFd(fd), itsCreated(created), itsDevice(device), itsInode(inode) {}
  bool ReadState(State& out) const;
  std::string itsPath;
  int itsFd;
  bool itsCreated;
  std::uint64_t itsDevice;
  std::uint64_t itsInode;
  State itsState;
};

// Whether a link or object pointer `member` admits an object of `cls`: a class of the relation's other
// role (or a subclass), else the member's target class, else the owner class of the index that
// follows the link; a member without any of these admits every class.
LS_API bool LinkAdmits(const MTMember* member, const MTClass* cls);
// The class named as the target of `member` (see LinkAdmits), or null.
LS_API MTClass* LinkTargetClass(const MTMember* member);
// The classes `member` admits, each with its subclasses (see LinkAdmits); empty: every class.
LS_API std::vector<MTClass*> LinkAdmittedClasses(const MTMember* member);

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

// True when a write of the calling thread met the process's file-size limit (EFBIG; the server ignores
// SIGXFSZ) since the last call, which clears it: a failed save then says so.
LS_API bool TakeFileSizeLimitHit();

}  // namespace lodestore
