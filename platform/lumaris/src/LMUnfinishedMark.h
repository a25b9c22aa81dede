#pragma once
// The mark of a database file under creation: SQLite's application id (bytes 68 to 71 of the file's
// header, big-endian), which a creation's new file carries from its first moment and which is cleared
// just before the file takes its name. A start removes a file named as a creation's new file only when
// it carries the mark (LMServer.cpp). A finished database has none (0), as every database this server
// wrote before, and other SQLite tools read it as any database; nothing reads the field on a load.
//
// A file a server takes on as its database is no leftover from then on, whatever its header said (a
// creation killed between its save and the clearing of its mark leaves a whole database that carries
// it): the server clears the mark before any work can be saved into the file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumaris {

constexpr std::uint32_t kUnfinishedMark = 0x6C6D6E77;  // "lmnw"
constexpr std::size_t kFileHeaderSize = 100;

// Whether `header`, the first kFileHeaderSize bytes of a file, is a SQLite header with the mark.
bool HeaderCarriesUnfinishedMark(const unsigned char (&header)[kFileHeaderSize]);

// Clears the mark of the SQLite file at `path` (through SQLite, so that the change is whole and on
// the disk when this returns). False, with SQLite's reason in `why`, when it cannot.
bool ClearUnfinishedMark(const std::string& path, std::string& why);

// What ClearMarkOfDatabase did.
enum class MarkClearing {
  NONE,     // the file carries no mark, or this process cannot write it (it keeps any change then)
  CLEARED,  // the file carried the mark and no longer does: this process wrote it
  FAILED,   // the file carries the mark and can be written, but the mark cannot be cleared
};

// Clears the mark of the database file at `path`, which this process holds as its database, when the
// file carries it and this process can write it; with FAILED, the reason is in `why`. No SQLite
// connection of this process may be open on the file (the header is read through a descriptor of its
// own, whose closing drops the process's locks on the file).
MarkClearing ClearMarkOfDatabase(const std::string& path, std::string& why);

}  // namespace lumaris
