#pragma once
// A small schema for the database-file and user tests: sites and articles with a member of every
// stored value kind, a link with its inverse index, a many-to-many relation carried by two indexes,
// a user class derived from SYSUser, and a class whose names need quoting in SQL.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lodestore/Lodestore.h"
#include "lodestore/Persist.h"
#include "lodestore/Users.h"
#include "tarvandcore/RKConsole.h"

struct PersistSchema {
  // `schemaName`/`version` name the schema plug-in (the file records them).
  explicit PersistSchema(const RKString& schemaName = u"PersistTest", const RKString& version = u"1_000");
  ~PersistSchema();

  std::unique_ptr<MTMeta> meta;
  std::unique_ptr<MTPlugin> plugin;

  // Site: code (primary key, required); extent primaryPV; articlePV inverse of Article.siteP;
  // partnerPV: articles of the many-to-many relation "Site_Partner" (no link member).
  MTClassForeign* site;
  MTMember* siteCode;
  MTIndex* sitePrimary;
  MTIndex* siteArticles;
  MTIndex* sitePartners;

  // Article: code (primary key) and one member per stored value kind; siteP (link), partnerP
  // (stored object pointer to an article), doubled (computed), scratch (transient);
  // sitePV: the sites of "Site_Partner".
  MTClassForeign* article;
  MTMember* code;
  MTMember* flag;
  MTMember* count;     // int, default 7
  MTMember* ucount;    // uint
  MTMember* lcount;    // long
  MTMember* ulcount;   // ulong
  MTMember* ratio;     // double
  MTMember* qty;       // RKDouble
  MTMember* price;     // money
  MTMember* due;       // RKDateTime
  MTMember* text;      // DBString
  MTMember* data;      // DBBlob
  MTMember* span;      // RKDuration
  MTMember* ref;       // DBLObjID
  MTMember* kind;      // dbClsType
  MTMember* siteP;     // link to Site
  MTMember* partnerP;  // stored object pointer to Article
  MTMember* doubled;   // computed
  MTMember* scratch;   // transient
  MTIndex* articlePrimary;
  MTIndex* articleSites;

  // AppUser: the schema's user class (SYSUser and a free text `note`).
  MTClassForeign* appUser;
  MTMember* note;

  // A class and member whose names hold quotes and blanks.
  MTClassForeign* odd;
  MTMember* oddMember;

  // Traps of the database operations, counted per kind.
  int creates = 0, loads = 0, saves = 0;
  std::size_t objectsSeenByLoad = 0;  // objects the load trap found (after passing on)
};

// A temporary folder removed at the end of the test.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string File(const std::string& name) const { return (path / name).string(); }
  std::filesystem::path path;
};

// Collects the console lines written during its life.
struct ConsoleCapture {
  ConsoleCapture() {
    RKConsoleStream::SetSinkForTest([this](std::string_view line) { text += line; });
  }
  ~ConsoleCapture() { RKConsoleStream::SetSinkForTest({}); }
  std::string text;
};

// Access to members of an object as the root sees them.
template <class T>
const T& Read(DBLObj* obj, MTMember* m) {
  return *static_cast<const T*>(obj->GetFast(obj->GetDatabaseP()->GetRootP(), m));
}

// Fills a database with a few sites, articles (every kind, edge values), relation entries, a
// deleted article (a gap in the ids) and a user. Returns the committed article "A1".
DBLObj* FillSample(PersistSchema& s, DBDatabase* db);

// A text describing every committed object (class, id, every stored member) and the contents of
// every index owned by an object; equal texts = equal stored states.
std::string Describe(DBDatabase* db);

// Sets member `m` of `obj` in `trn` from a C++ value of the slot's type.
void SetValue(DBTransaction* trn, DBLObj* obj, MTMember* m, DBValue::Kind kind, const void* value);
DBTransaction* BeginTrn(DBDatabase* db, DBTransaction* parent = nullptr, int flags = 0);
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// Runs SQL on a database file directly (test set-up of foreign or changed files).
void RunSql(const std::string& path, const std::string& sql);
// The first column of each row a query of a database file gives ("NULL" for a null); read-only.
std::vector<std::string> Rows(const std::string& path, const std::string& sql);
