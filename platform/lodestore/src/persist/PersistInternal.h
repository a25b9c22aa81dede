#pragma once
// Internals of the database file shared by its sources.

namespace lodestore {

// Name of the SQLite VFS through which every database file is opened (registered on first use).
const char* SeamVfsName();

}  // namespace lodestore
