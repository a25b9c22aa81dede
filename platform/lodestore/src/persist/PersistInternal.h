#pragma once
// Internals of the database file shared by its sources.

#include <string>

namespace lodestore {

// Name of the SQLite VFS through which every database file is opened (registered on first use).
// It opens nothing but regular files.
const char* SeamVfsName();

// The file (as SQLite named it) an open of the calling thread last refused for not being a regular
// file, since the last call, which clears it; empty when none.
std::string TakeRefusedFile();

}  // namespace lodestore
