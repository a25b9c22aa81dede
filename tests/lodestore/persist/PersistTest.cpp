// The database file: round trip, interrupted saves, foreign files, changed schemas.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "PersistSchema.h"

using namespace lodestore;

namespace {


struct Loaded {
  std::unique_ptr<PersistSchema> schema;
  std::unique_ptr<DBDatabase> db;
  PersistResult result;
};

Loaded Load(const std::string& path, const RKString& schemaName = u"PersistTest", const RKString& version = u"1_000") {
  Loaded l;
  l.schema = std::make_unique<PersistSchema>(schemaName, version);
  l.result = LoadDatabase(l.schema->meta.get(), path, u"loaded", l.db);
  return l;
}

std::vector<std::string> Columns(const std::string& path, const std::string& table) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  const std::string sql = "SELECT name FROM pragma_table_info(?)";
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

bool Contains(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

bool AnyWarningHas(const PersistResult& r, const std::string& what) {
  for (const auto& w : r.warnings)
    if (w.find(what) != std::string::npos) return true;
  return false;
}

class PersistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    schema = std::make_unique<PersistSchema>();
    db = CreateDatabase(schema->meta.get(), u"sample");
    a1 = FillSample(*schema, db.get());
    path = dir.File("sample.lsdb");
  }
  TempDir dir;
  std::unique_ptr<PersistSchema> schema;
  std::unique_ptr<DBDatabase> db;
  DBLObj* a1 = nullptr;
  std::string path;
};

TEST_F(PersistTest, SaveAndLoadKeepEveryMemberLinkAndIndex) {
  EXPECT_EQ(schema->creates, 1);
  const std::string before = Describe(db.get());
  PersistResult saved = SaveDatabase(db.get(), path);
  ASSERT_TRUE(saved.Ok()) << saved.message;
  EXPECT_EQ(schema->saves, 1);
  const auto mode = std::filesystem::status(path).permissions();
  EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);

  Loaded l = Load(path);
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  EXPECT_TRUE(l.result.warnings.empty());
  EXPECT_EQ(Describe(l.db.get()), before);
  // The load chain ran once, on the loaded objects.
  EXPECT_EQ(l.schema->loads, 1);
  EXPECT_EQ(l.schema->creates, 0);
  EXPECT_EQ(l.schema->objectsSeenByLoad, 7u);

  // Keys work in the loaded indexes; new objects continue the ids.
  DBTransaction* t = BeginTrn(l.db.get());
  RKString key(u"a2");
  DBLObj* a2 = DBIndex::Find(t, nullptr, l.schema->articlePrimary, &key);
  ASSERT_NE(a2, nullptr);
  EXPECT_EQ(Read<std::int32_t>(a2, l.schema->count), 7);
  DBLObj* added = t->Add(l.schema->article);
  EXPECT_EQ(added->GetObjectID(), db->GetNextID());
  t->Rollback(true);

  // Neither computed nor transient members are stored; the quoted names are kept as they are.
  const auto columns = Columns(path, "Article");
  EXPECT_TRUE(Contains(columns, "partnerP"));
  EXPECT_FALSE(Contains(columns, "doubled"));
  EXPECT_FALSE(Contains(columns, "scratch"));
  EXPECT_TRUE(Contains(Columns(path, "Odd \"Name\"; DROP TABLE Site"), "we\"ird col"));
}

TEST_F(PersistTest, SaveOverwritesThePreviousImageOfTheSameSchema) {
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  DBTransaction* t = BeginTrn(db.get());
  EXPECT_TRUE(a1->Delete(t));
  EXPECT_FALSE(t->Commit(0));
  const std::string after = Describe(db.get());
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  Loaded l = Load(path);
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  EXPECT_EQ(Describe(l.db.get()), after);
}

// Work is unsaved from a commit that changed what a save writes, whoever made it, until the next save;
// a commit of nothing or of a transient member only, and a rollback, leave it saved, and so does a load.
TEST_F(PersistTest, UnsavedWorkIsWhatCommitsChangedInTheFileStateSinceTheLastSave) {
  EXPECT_TRUE(db->HasUnsavedChanges());  // created, never saved
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  EXPECT_FALSE(db->HasUnsavedChanges());
  DBLObj* north = DBLObj::GetPFromID(db->GetRootP(), a1->GetObjectID())->GetPObjP(db->GetRootP(), schema->siteP);
  const std::int32_t number = 5;
  const struct {
    const char* name;
    std::function<void(DBTransaction*)> write;
    bool commit;
    bool unsaved;
  } cases[] = {
      {"nothing written", [](DBTransaction*) {}, true, false},
      {"a transient member", [&](DBTransaction* t) { SetValue(t, a1, schema->scratch, DBValue::INT, &number); }, true,
       false},
      {"a stored member, rolled back", [&](DBTransaction* t) { SetValue(t, a1, schema->count, DBValue::INT, &number); },
       false, false},
      {"a stored member", [&](DBTransaction* t) { SetValue(t, a1, schema->count, DBValue::INT, &number); }, true, true},
      {"an object added",
       [&](DBTransaction* t) {
         const RKString code(u"EAST");
         SetValue(t, t->Add(schema->site), schema->siteCode, DBValue::STRINGI, &code);
       },
       true, true},
      {"a relation's entry", [&](DBTransaction* t) { DBIndex::InsertRemove(t, north, schema->sitePartners, a1, true); },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DBTransaction* t = BeginTrn(db.get());
    c.write(t);
    if (c.commit) {
      EXPECT_FALSE(t->Commit(0));
    } else {
      t->Rollback(true);
    }
    EXPECT_EQ(db->HasUnsavedChanges(), c.unsaved);
    ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
    EXPECT_FALSE(db->HasUnsavedChanges());
  }
  Loaded l = Load(path);
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  EXPECT_FALSE(l.db->HasUnsavedChanges());
}

// A save is killed at its n-th file operation (n = 1, 2, ... until a save runs to its end): the
// next load finds the previous image or, once the save committed, the new one - never anything else.
// `saveKilledAt(n)` saves and returns whether the save ran to its end without being killed, and
// whether it reported success.
struct KillResult {
  bool finished;
  bool ok;
};

class PersistKillTest : public PersistTest {
 protected:
  void Check(const std::function<KillResult(int n)>& saveKilledAt) {
    ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
    const std::string imageA = ReadBytes(path);
    const std::string stateA = Describe(db.get());
    // State B: changed, added and deleted objects.
    DBTransaction* t = BeginTrn(db.get());
    const RKString text(u"changed");
    SetValue(t, a1, schema->text, DBValue::STRINGI, &text);
    DBLObj* added = t->Add(schema->article);
    const RKString code(u"NEW");
    SetValue(t, added, schema->code, DBValue::STRINGI, &code);
    RKString key(u"B3");
    EXPECT_TRUE(DBIndex::Find(t, nullptr, schema->articlePrimary, &key)->Delete(t));
    EXPECT_FALSE(t->Commit(0));
    const std::string stateB = Describe(db.get());
    ASSERT_NE(stateA, stateB);

    int sawA = 0, sawB = 0;
    bool finished = false;
    for (int n = 1; n < 400 && !finished; ++n) {
      std::filesystem::remove(path + "-journal");
      WriteBytes(path, imageA);
      const KillResult r = saveKilledAt(n);
      finished = r.finished;
      if (finished) {
        EXPECT_TRUE(r.ok);
      }
      Loaded l = Load(path);
      ASSERT_TRUE(l.result.Ok()) << "killed at operation " << n << ": " << l.result.message;
      const std::string state = Describe(l.db.get());
      EXPECT_TRUE(state == stateA || state == stateB) << "killed at operation " << n;
      if (r.ok) {
        EXPECT_EQ(state, stateB) << "killed at operation " << n;
      }
      (state == stateA ? sawA : sawB)++;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(sawA, 3);  // the kill hit the save before its commit point several times
    EXPECT_GE(sawB, 1);
  }
};

// In the process: from the n-th operation on nothing reaches the disk (optionally the n-th write is
// torn: half of it is written), as when the process dies there.
class CrashAfter : public FileFaults {
 public:
  CrashAfter(int n, bool torn) : itsN(n), itsTorn(torn) {}
  bool Allow(FileOp op, const char*, std::int64_t, int size, int* partial) override {
    if (crashed) return false;
    if (op == FileOp::OPEN || op == FileOp::READ) return true;
    if (++itsSeen < itsN) return true;
    crashed = true;
    if (itsTorn && op == FileOp::WRITE && partial) *partial = size / 2;
    return false;
  }
  bool crashed = false;

 private:
  int itsN;
  bool itsTorn;
  int itsSeen = 0;
};

class PersistCrashTest : public PersistKillTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PersistCrashTest, SaveFailingAtAnyFileOperationLeavesAnImageThatLoads) {
  const bool torn = GetParam();
  Check([&](int n) {
    CrashAfter crash(n, torn);
    SetFileFaultsForTest(&crash);
    const PersistResult r = SaveDatabase(db.get(), path);
    SetFileFaultsForTest(nullptr);
    if (!r.Ok()) {
      EXPECT_EQ(r.code, PERSIST_IO_ERROR) << r.message;
    }
    return KillResult{!crash.crashed, r.Ok()};
  });
}
INSTANTIATE_TEST_SUITE_P(WholeAndTornWrites, PersistCrashTest, ::testing::Bool());

// The indexes and triggers a save makes again are part of its transaction: a save that fails at any
// file operation leaves the file with those of the previous image, one that ends leaves them too.
TEST_F(PersistTest, ASaveFailingAtAnyFileOperationKeepsTheUsersIndexesAndTriggers) {
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  RunSql(path, "CREATE INDEX article_text ON Article(text);"
               "CREATE TRIGGER article_insert AFTER INSERT ON Article BEGIN SELECT 1; END;"
               "CREATE INDEX rel_owner ON \"lodestore$relation\"(owner);");
  const std::string image = ReadBytes(path);
  const char* listing = "SELECT name FROM sqlite_master WHERE type IN ('index', 'trigger') AND sql IS NOT NULL "
                        "ORDER BY name";
  const std::vector<std::string> expected = {"article_insert", "article_text", "rel_owner"};
  ASSERT_EQ(Rows(path, listing), expected);
  DBTransaction* t = BeginTrn(db.get());
  EXPECT_TRUE(a1->Delete(t));
  EXPECT_FALSE(t->Commit(0));
  bool finished = false;
  for (int n = 1; n < 400 && !finished; ++n) {
    std::filesystem::remove(path + "-journal");
    WriteBytes(path, image);
    CrashAfter crash(n, false);
    SetFileFaultsForTest(&crash);
    const PersistResult r = SaveDatabase(db.get(), path);
    SetFileFaultsForTest(nullptr);
    finished = !crash.crashed;
    EXPECT_EQ(r.Ok(), finished) << "failed at operation " << n << ": " << r.message;
    Loaded l = Load(path);  // rolls an interrupted save back
    ASSERT_TRUE(l.result.Ok()) << "failed at operation " << n << ": " << l.result.message;
    EXPECT_EQ(Rows(path, listing), expected) << "failed at operation " << n;
  }
  EXPECT_TRUE(finished);
}

// Each connection opened meanwhile reads and writes no value longer than `bytes`, as a limit of SQLite
// would have it: a statement that meets a longer one fails.
class LengthLimit {
 public:
  explicit LengthLimit(int bytes) {
    theBytes = bytes;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Apply));
  }
  ~LengthLimit() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Apply)); }

 private:
  static int Apply(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, theBytes);
    return SQLITE_OK;
  }
  static inline int theBytes = 0;
};

// A save whose statement fails inside the image's write names SQLite's reason and the table, taken
// where the statement failed (the end of the statements run before it clears the connection's message).
TEST_F(PersistTest, AFailedSaveNamesSQLitesReasonAndTheTable) {
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  const std::string image = ReadBytes(path);
  DBTransaction* t = BeginTrn(db.get());
  const RKBlob big(std::string(20000, 'x').data(), 20000);
  SetValue(t, a1, schema->data, DBValue::BLOB, &big);
  EXPECT_FALSE(t->Commit(0));
  LengthLimit limit(10000);
  const PersistResult save = SaveDatabase(db.get(), path);
  EXPECT_EQ(save.code, PERSIST_IO_ERROR);
  EXPECT_NE(save.message.find("while saving the database: table 'Article': string or blob too big; the previous image "
                              "is kept"),
            std::string::npos)
      << save.message;
  EXPECT_EQ(ReadBytes(path), image);
}

// A real process: a child saves and ends (_exit) at its n-th file operation.
class ExitAt : public FileFaults {
 public:
  explicit ExitAt(int n) : itsN(n) {}
  bool Allow(FileOp op, const char*, std::int64_t, int, int*) override {
    if (op != FileOp::OPEN && op != FileOp::READ && ++itsSeen == itsN) _exit(0);
    return true;
  }

 private:
  int itsN;
  int itsSeen = 0;
};

TEST_F(PersistKillTest, SaveOfAProcessKilledAtAnyFileOperationLeavesAnImageThatLoads) {
  Check([&](int n) {
    const pid_t child = fork();
    if (child == 0) {
      ExitAt exitAt(n);
      SetFileFaultsForTest(&exitAt);
      _exit(SaveDatabase(db.get(), path).Ok() ? 3 : 4);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 3;
    return KillResult{finished, finished};
  });
}

TEST_F(PersistTest, ForeignFilesAreRefusedAndLeftAsTheyAre) {
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // turns the saved file into the case's file
    int code;
  };
  const Case cases[] = {
      {"another schema", [](const std::string&) {}, PERSIST_OTHER_SCHEMA},
      {"a newer format",
       [](const std::string& p) { RunSql(p, "UPDATE \"lodestore$meta\" SET value='2' WHERE key='format'"); },
       PERSIST_NEWER_FORMAT},
      {"a newer schema version",
       [](const std::string& p) { RunSql(p, "UPDATE \"lodestore$meta\" SET value='1_001' WHERE key='version'"); },
       PERSIST_NEWER_SCHEMA},
      {"text", [](const std::string& p) { WriteBytes(p, "module_path = x\nnot a database at all\n"); },
       PERSIST_NOT_A_DATABASE},
      {"an SQLite file of another program",
       [](const std::string& p) {
         std::filesystem::remove(p);
         RunSql(p, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES ('keep me')");
       },
       PERSIST_NOT_A_DATABASE},
      {"an SQLite file of another program in WAL mode",
       [](const std::string& p) {
         std::filesystem::remove(p);
         RunSql(p, "PRAGMA journal_mode=WAL; CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES ('keep me')");
       },
       PERSIST_IO_ERROR},  // the file seam offers no shared memory: such a file cannot even be read
      {"no next identifier",
       [](const std::string& p) { RunSql(p, "DELETE FROM \"lodestore$meta\" WHERE key='next_id'"); },
       PERSIST_DAMAGED},
  };
  const std::string original = ReadBytes(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, original);
    c.make(path);
    const std::string bytes = ReadBytes(path);
    const bool other = c.code == PERSIST_OTHER_SCHEMA;
    Loaded l = Load(path, other ? u"OtherSchema" : u"PersistTest");
    EXPECT_EQ(l.result.code, c.code) << l.result.message;
    EXPECT_EQ(l.db, nullptr);
    EXPECT_EQ(l.schema->loads, 0);
    if (other) {
      EXPECT_NE(l.result.message.find("'PersistTest'"), std::string::npos) << l.result.message;
    }
    if (std::string(c.name) == "no next identifier") continue;
    // A save of this schema (or, for the first case, of the other one) does not overwrite it.
    auto other_db = other ? CreateDatabase(l.schema->meta.get(), u"other") : nullptr;
    const PersistResult r = SaveDatabase(other ? other_db.get() : db.get(), path);
    EXPECT_EQ(r.code, c.code) << r.message;
    EXPECT_TRUE(ReadBytes(path) == bytes);
  }
  Loaded missing = Load(dir.File("missing.lsdb"));
  EXPECT_EQ(missing.result.code, PERSIST_IO_ERROR);
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.lsdb")));
}

// A trap of the create or load chain that cannot make its database fit for use says so.
void ReportUnfit(DBDatabase_Traps_common1* msg) {
  msg->PassOn();
  msg->dbP->AddChainFailure("the test's trap finds it unfit");
}

TEST_F(PersistTest, ADatabaseThatAChainTrapFindsUnfitIsRefusedAndTheFileKept) {
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  const std::string bytes = ReadBytes(path);
  PersistSchema strict;
  for (auto op : {DBDatabase_MTMethod::CREATE, DBDatabase_MTMethod::LOAD})
    strict.meta->GetDatabaseMethod(op)->AddTrap(u"unfit", &ReportUnfit);
  std::unique_ptr<DBDatabase> loaded;
  const PersistResult r = LoadDatabase(strict.meta.get(), path, u"loaded", loaded);
  EXPECT_EQ(r.code, PERSIST_REFUSED);
  EXPECT_NE(r.message.find("the test's trap finds it unfit"), std::string::npos) << r.message;
  EXPECT_EQ(loaded, nullptr);
  EXPECT_EQ(strict.loads, 1);  // the whole chain ran
  EXPECT_TRUE(ReadBytes(path) == bytes);
  EXPECT_EQ(CreateDatabase(strict.meta.get(), u"new"), nullptr);
  EXPECT_EQ(strict.creates, 1);
}

TEST_F(PersistTest, AnotherVersionLoadsWithAWarning) {
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  ConsoleCapture console;
  Loaded l = Load(path, u"PersistTest", u"1_001");
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  EXPECT_TRUE(AnyWarningHas(l.result, "version '1_000'"));
  // The caller shows the warnings: the loader prints nothing itself, so that each shows once.
  EXPECT_EQ(console.text, "");
}

// Versions compare by their numbers; a file of a newer one is refused with both versions named, an
// older or equal one loads.
TEST_F(PersistTest, AFileOfANewerSchemaVersionIsRefusedNamingBothVersions) {
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  const std::string original = ReadBytes(path);
  const struct {
    const char* stored;
    const char16_t* current;
    bool refused;
  } cases[] = {
      {"1_001", u"1_000", true},  {"2_0", u"1_999", true},   {"1_10", u"1_9", true},  {"1_000_1", u"1_000", true},
      {"1_000", u"1_001", false}, {"1_9", u"1_10", false},   {"1_0", u"1_000", false}, {"01_000", u"1_000", false},
      {"", u"1_000", false},      {"beta", u"1_000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteBytes(path, original);
    RunSql(path, std::string("UPDATE \"lodestore$meta\" SET value='") + c.stored + "' WHERE key='version'");
    Loaded l = Load(path, u"PersistTest", c.current);
    if (!c.refused) {
      EXPECT_TRUE(l.result.Ok()) << l.result.message;
      continue;
    }
    EXPECT_EQ(l.result.code, PERSIST_NEWER_SCHEMA);
    EXPECT_EQ(l.result.message, "'" + path + "': the file holds schema version '" + c.stored +
                                    "', newer than this server's version '" + RKString(c.current).AsUTF8() +
                                    "'; a server of that version or later opens it");
    EXPECT_EQ(l.db, nullptr);
    EXPECT_EQ(l.schema->loads, 0);
  }
}

TEST_F(PersistTest, ColumnsAndValuesTheSchemaNoLongerFitsKeepTheRest) {
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  const std::string a1Id = std::to_string(a1->GetObjectID());
  RunSql(path,
         "ALTER TABLE \"Article\" ADD COLUMN \"obsolete\" INTEGER;"
         "UPDATE \"Article\" SET \"obsolete\" = 5;"
         "ALTER TABLE \"Article\" DROP COLUMN \"count\";"
         "CREATE TABLE \"Retired\" (id INTEGER PRIMARY KEY, x);"
         "INSERT INTO \"Retired\" VALUES (1, 2);"
         // Wrong kinds and ranges, a link to nothing and a link to an object of another class.
         "UPDATE \"Article\" SET \"ucount\" = 'text', \"flag\" = 2, \"due\" = -1, \"lcount\" = 4294967296 WHERE id = " +
             a1Id +
             ";"
             "UPDATE \"Article\" SET \"siteP\" = 9999 WHERE code = 'a2';"
             "UPDATE \"Article\" SET \"siteP\" = " +
             a1Id + " WHERE code = 'B3';");
  ConsoleCapture console;
  Loaded l = Load(path);
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  for (const std::string& what :
       {std::string("'obsolete'"), std::string("member 'count'"), std::string("'Retired'"),
        "row " + a1Id + ", member 'ucount'", "row " + a1Id + ", member 'flag'", "row " + a1Id + ", member 'due'",
        "row " + a1Id + ", member 'lcount'", std::string("member 'siteP': links to #9999, which does not exist"),
        "member 'siteP': links to #" + a1Id + ", a Article, which the link does not admit; the link is cleared"})
    EXPECT_TRUE(AnyWarningHas(l.result, what)) << what;
  EXPECT_EQ(console.text, "");

  DBTransaction* t = BeginTrn(l.db.get());
  const PersistSchema& s = *l.schema;
  DBLObj* la1 = t->GetPFromID(a1->GetObjectID());
  ASSERT_NE(la1, nullptr);
  EXPECT_EQ(Read<std::int32_t>(la1, s.count), 7);  // the default of a member without column
  EXPECT_EQ(Read<std::uint32_t>(la1, s.ucount), 0u);
  EXPECT_EQ(Read<unsigned char>(la1, s.flag), 0);
  EXPECT_EQ(Read<RKDateTime>(la1, s.due), RKDateTime::minimum);
  EXPECT_EQ(Read<std::int32_t>(la1, s.lcount), 0);
  // The rest is there.
  EXPECT_EQ(Read<std::uint32_t>(la1, s.ulcount), UINT32_MAX);
  EXPECT_EQ(Read<RKBlob>(la1, s.data).size(), 6u);
  EXPECT_NE(Read<DBLObj*>(la1, s.siteP), nullptr);
  RKString key(u"NORTH");
  DBLObj* north = DBIndex::Find(t, nullptr, s.sitePrimary, &key);
  ASSERT_NE(north, nullptr);
  EXPECT_EQ(DBIndex::Count(t, north, s.siteArticles), 1);  // a2's link is gone
  EXPECT_EQ(DBIndex::Count(t, north, s.sitePartners), 1);
  t->Rollback(true);
}

TEST_F(PersistTest, ASaveWaitsForOpenTransactionsAndGivesUpWithoutWriting) {
  // A read-only transaction does not hold a save up.
  DBTransaction* reader = BeginTrn(db.get(), nullptr, DBTransactionI::AS_READONLY | DBTransactionI::AS_NO_COMMIT);
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  reader->Rollback(true);
  const std::string image = ReadBytes(path);
  DBTransaction* t = BeginTrn(db.get());
  const RKString text(u"uncommitted");
  SetValue(t, a1, schema->text, DBValue::STRINGI, &text);
  const PersistResult busy = SaveDatabase(db.get(), path);
  EXPECT_EQ(busy.code, PERSIST_BUSY);
  EXPECT_TRUE(ReadBytes(path) == image);
  t->Rollback(true);
  EXPECT_TRUE(SaveDatabase(db.get(), path).Ok());
}

// Saves beside a thread that makes objects: each writes an image of committed work or says that the
// transactions stay open, none takes the file for another program's, and the save after the thread
// has ended holds all it made.
TEST_F(PersistTest, SavesBesideThreadsMakingObjectsKeepTheFileAndWhatWasCommitted) {
  std::unique_ptr<FileHold> hold;
  ASSERT_TRUE(FileHold::Take(path, true, hold).Ok());
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  std::thread maker([&] {
    for (int n = 0; !stop.load(); ++n) {
      DBTransaction* t = BeginTrn(db.get());
      DBLObj* added = t->Add(schema->article);
      const RKString code = RKString::Format("T%d", n);
      SetValue(t, added, schema->code, DBValue::STRINGI, &code);
      EXPECT_FALSE(t->Commit(0));
      ++made;
      if (n % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // now and then a quiet moment
    }
  });
  for (int i = 0; i < 10; ++i) {
    const PersistResult r = SaveDatabase(db.get(), path, hold.get());
    EXPECT_TRUE(r.Ok() || r.code == PERSIST_BUSY) << r.message;
  }
  // Some objects are made while the saves run.
  for (int waited = 0; made.load() < 20 && waited < 60'000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  maker.join();
  EXPECT_GE(made.load(), 20);
  const PersistResult last = SaveDatabase(db.get(), path, hold.get());
  ASSERT_TRUE(last.Ok()) << last.message;
  Loaded l = Load(path);
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  EXPECT_TRUE(Describe(l.db.get()) == Describe(db.get()));
}

TEST_F(PersistTest, SchemasWhoseNamesCollideInSqlAreRefused) {
  PersistSchema clash;
  new MTClassForeign(clash.meta.get(), 13, u"site", 0, clash.meta->GetDBLObjClass(), 70080, 4, sizeof(DBLObj),
                     nullptr);
  auto other = CreateDatabase(clash.meta.get(), u"clash");
  const PersistResult r = SaveDatabase(other.get(), path);
  EXPECT_EQ(r.code, PERSIST_BAD_SCHEMA);
  EXPECT_NE(r.message.find("'site'"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Live signals around create, load and save: the archived signals are restored after the load
// chain and before the signal thread starts; a shutdown save stops the thread and sets IN_SHUTDOWN.

namespace {

std::vector<std::string> g_order;  // what the chains and the archive saw, in order
std::atomic<int> g_evaluations{0};

std::string ThreadState(DBDatabase* db) { return db->IsSignalThreadRunning() ? "thread running" : "thread stopped"; }
void NoteChain(DBDatabase_Traps_common1* msg) {
  msg->PassOn();
  const char* op = msg->op == DBDatabase_MTMethod::LOAD   ? "load"
                   : msg->op == DBDatabase_MTMethod::SAVE ? "save"
                                                          : "create";
  const bool inShutdown = (msg->dbP->flags & DBDatabaseI::IN_SHUTDOWN) != 0;
  g_order.push_back(std::string(op) + ", " + ThreadState(msg->dbP) + (inShutdown ? ", in shutdown" : ""));
}

class CountingImpl : public DBSignalImplI {
 public:
  using DBSignalImplI::DBSignalImplI;
  void OnEvaluate(DBTransaction*, const std::vector<DBValueGeneric>&) override { ++g_evaluations; }
};
MTSignalI* g_restoredType = nullptr;
RKSmartPtr<DBSignalImplI> MakeCounting(DBSignalI* s) {
  return RKSmartPtr<DBSignalImplI>(new CountingImpl(s, g_restoredType));
}

// Restores one signal (identifier 42), due at the fixed clock's time.
class RestoringArchive : public MTPluginSignals {
 public:
  void RestoreSignalsFromArchive(DBDatabase* db) override {
    g_order.push_back("restore, " + ThreadState(db));
    g_restoredType->ReloadInstance(nullptr, db->GetRootP(), nullptr, {}, 60, nullptr, false, RKClock::Now(), 42);
  }
};

}  // namespace

TEST_F(PersistTest, SignalsAroundCreateLoadAndSave) {
  RKFixedClock clock(RKDateTime(1'900'000'000));
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  PersistSchema second;
  RestoringArchive archive;
  second.meta->pluginSignalsP = &archive;
  g_restoredType = second.meta->AddSignalImpl(u"Restored", new MTCreateSignalImplCallback(&MakeCounting),
                                              new ARGSignalImpl());
  for (auto op : {DBDatabase_MTMethod::CREATE, DBDatabase_MTMethod::LOAD, DBDatabase_MTMethod::SAVE})
    second.meta->GetDatabaseMethod(op)->AddTrap(u"note", &NoteChain);
  g_order.clear();
  g_evaluations = 0;

  std::unique_ptr<DBDatabase> loaded;
  ASSERT_TRUE(LoadDatabase(second.meta.get(), path, u"loaded", loaded).Ok());
  EXPECT_EQ(g_order, (std::vector<std::string>{"load, thread stopped", "restore, thread stopped"}));
  EXPECT_TRUE(loaded->IsSignalThreadRunning());
  loaded->RunDueSignals();  // the thread's first pass has evaluated the restored signal
  EXPECT_EQ(g_evaluations.load(), 1);

  g_order.clear();
  ASSERT_TRUE(SaveDatabase(loaded.get(), path).Ok());
  ASSERT_TRUE(SaveDatabaseAtShutdown(loaded.get(), path).Ok());
  EXPECT_EQ(g_order, (std::vector<std::string>{"save, thread running", "save, thread stopped, in shutdown"}));
  EXPECT_FALSE(loaded->IsSignalThreadRunning());
  loaded.reset();

  // A load that only reads restores the signals but evaluates none; a new database starts its thread.
  g_order.clear();
  ASSERT_TRUE(LoadDatabase(second.meta.get(), path, u"read", loaded, LoadWrites::NONE).Ok());
  EXPECT_FALSE(loaded->IsSignalThreadRunning());
  loaded.reset();
  std::unique_ptr<DBDatabase> created = CreateDatabase(second.meta.get(), u"new");
  EXPECT_TRUE(created->IsSignalThreadRunning());
  EXPECT_EQ(g_order,
            (std::vector<std::string>{"load, thread stopped", "restore, thread stopped", "create, thread stopped"}));
  created.reset();
  second.meta->pluginSignalsP = nullptr;
}
