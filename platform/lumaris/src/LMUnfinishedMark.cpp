/*
 * Recognises the unfinished mark in a SQLite header and clears it: ClearMarkOfDatabase reads the
 * header through its own descriptor, closes that, and only for a marked file has
 * ClearUnfinishedMark open a SQLite connection to zero the field.
 */
#include "LMUnfinishedMark.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>

namespace lumaris {

namespace {

constexpr std::size_t kMarkAt = 68;

// `path` as SQLite must get it to take it literally (neither a URI nor a special name).
std::string LiteralPath(const std::string& path) { return path[0] == '/' ? path : "./" + path; }

}  // namespace

bool HeaderCarriesUnfinishedMark(const unsigned char (&header)[kFileHeaderSize])
{
  // Sixteen bytes take in the literal's terminating null; bytes 6C 6D 6E 77 at 68 to 71 then
  // assemble to 0x6C6D6E77, the mark.
  return std::memcmp(header, "SQLite format 3", 16) == 0 &&
         (std::uint32_t{header[kMarkAt]} << 24 | std::uint32_t{header[kMarkAt + 1]} << 16 |
          std::uint32_t{header[kMarkAt + 2]} << 8 | std::uint32_t{header[kMarkAt + 3]}) == kUnfinishedMark;
}

bool ClearUnfinishedMark(const std::string& path, std::string& why)
{
  sqlite3* conn = nullptr;
  int rc = sqlite3_open_v2(LiteralPath(path).c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_db_config(conn, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(conn, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    rc = sqlite3_exec(conn, "PRAGMA synchronous=FULL; PRAGMA application_id=0", nullptr, nullptr, nullptr);
  }
  // Copied before the close, which frees the connection's message; a failed open can still leave a
  // connection to close.
  if (rc != SQLITE_OK) why = conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
  sqlite3_close(conn);
  return rc == SQLITE_OK;
}

MarkClearing ClearMarkOfDatabase(const std::string& path, std::string& why)
{
  if (::access(path.c_str(), W_OK) != 0) return MarkClearing::NONE;
  // O_NONBLOCK keeps the open from waiting should the path be a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return MarkClearing::NONE;  // SQLite cannot read it either: what reads it next says why
  unsigned char header[kFileHeaderSize] = {};
  // A file shorter than 100 bytes counts as unmarked.
  const bool marked = ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
                      HeaderCarriesUnfinishedMark(header);
  ::close(fd);
  if (!marked) return MarkClearing::NONE;
  return ClearUnfinishedMark(path, why) ? MarkClearing::CLEARED : MarkClearing::FAILED;
}

}  // namespace lumaris
