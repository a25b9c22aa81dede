// Files that lose data or mislead when read as they stand: each is turned from a saved sample by a
// few SQL statements, loaded, saved again and loaded back.
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <limits>

#include "PersistSchema.h"

using namespace lodestore;

namespace {

std::string Warnings(const PersistResult& r) {
  std::string all;
  for (const std::string& w : r.warnings) all += w + "\n";
  return all;
}

struct Loaded {
  std::unique_ptr<PersistSchema> schema = std::make_unique<PersistSchema>();
  std::unique_ptr<DBDatabase> db;
  PersistResult result;
  explicit Loaded(const std::string& path, LoadWrites writes = LoadWrites::SET_ROWS_ASIDE,
                  MTLoadCheckFn articleCheck = nullptr) {
    schema->article->SetLoadCheck(articleCheck);
    result = LoadDatabase(schema->meta.get(), path, u"loaded", db, writes);
  }
  DBLObj* Article(const char16_t* code) const {
    RKString key(code);
    return DBIndex::Find(db->GetRootP(), nullptr, schema->articlePrimary, &key);
  }
};

class PersistFileCases : public ::testing::Test {
 protected:
  void SetUp() override {
    PersistSchema schema;
    auto db = CreateDatabase(schema.meta.get(), u"sample");
    FillSample(schema, db.get());
    path = dir.File("sample.lsdb");
    ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
    saved = ReadBytes(path);
  }
  // Writes the saved sample back to `path`, then holds and loads it as the server does.
  std::unique_ptr<Loaded> HoldAndLoadSample(std::unique_ptr<FileHold>& hold) {
    WriteBytes(path, saved);
    const PersistResult held = FileHold::Take(path, false, hold);
    EXPECT_TRUE(held.Ok()) << held.message;
    auto l = std::make_unique<Loaded>(path);
    EXPECT_TRUE(l->result.Ok()) << l->result.message;
    if (hold) hold->NoteState();
    return l;
  }
  TempDir dir;
  std::string path;
  std::string saved;
};

TEST_F(PersistFileCases, DamagedContentLoadsWithNamedWarningsAndNothingIsLost) {
  struct Case {
    const char* name;
    const char* sql;                     // turns the saved sample into the case's file
    std::vector<std::string> warnings;   // each must be in one warning line
    std::function<void(Loaded&)> check;  // on the loaded database
    std::function<void(const std::string&)> afterSave;  // on the file saved from it
  };
  const Case cases[] = {
      {"a stored next id below the objects' ids",
       "UPDATE \"lodestore$meta\" SET value = '2' WHERE key = 'next_id'",
       {"the stored next object identifier 2 is not above the highest identifier found"},
       [](Loaded& l) {
         EXPECT_NE(l.Article(u"A1"), nullptr);
         EXPECT_NE(l.Article(u"B3"), nullptr);
         std::uint32_t highest = 0;
         l.db->ForEachCommittedObject([&](DBLObj* o) { highest = std::max(highest, o->GetObjectID()); });
         DBTransaction* t = BeginTrn(l.db.get());
         DBLObj* added = t->Add(l.schema->article);
         EXPECT_GT(added->GetObjectID(), highest);
         t->Rollback(true);
       },
       nullptr},
      {"a table the schema does not know",
       "CREATE TABLE \"Notes\" (t TEXT); INSERT INTO \"Notes\" VALUES ('keep me')",
       {"table 'Notes' has no persistent class in the schema; kept in the file, not loaded"}, nullptr,
       [](const std::string& p) { EXPECT_EQ(Rows(p, "SELECT t FROM \"Notes\""), std::vector<std::string>{"keep me"}); }},
      {"a link to an object of another class",
       "UPDATE \"Article\" SET \"siteP\" = (SELECT id FROM \"Article\" WHERE code = 'a2') WHERE code = 'B3'",
       {"table 'Article', row ", ", member 'siteP': links to #", ", a Article, which the link does not admit; the link is cleared"},
       [](Loaded& l) { EXPECT_EQ(Read<DBLObj*>(l.Article(u"B3"), l.schema->siteP), nullptr); }, nullptr},
      {"a link to a missing object", "UPDATE \"Article\" SET \"siteP\" = 9999 WHERE code = 'B3'",
       {", member 'siteP': links to #9999, which does not exist; the link is cleared"}, nullptr, nullptr},
      {"a required member left NULL", "UPDATE \"Site\" SET code = NULL WHERE code = 'south'",
       {"table 'Site', row ", ", member 'code': the member is required but empty"}, nullptr, nullptr},
      {"two objects behind one key",
       "UPDATE \"Article\" SET code = 'a2', \"text\" = 'the second' WHERE code = 'B3'",
       {"table 'Article', row ", " already exists (#", ") in the unique index 'primaryPV'; the row is set aside in table 'Article$aside'"},
       [](Loaded& l) {
         // The first object keeps the key; the other is no object any more, its row waits aside.
         DBLObj* kept = l.Article(u"a2");
         ASSERT_NE(kept, nullptr);
         EXPECT_EQ(Read<RKString>(kept, l.schema->code), RKString(u"a2"));
         std::size_t articles = 0;
         l.db->ForEachCommittedObject([&](DBLObj* o) { articles += o->GetClassP() == l.schema->article; });
         EXPECT_EQ(articles, 2u);
       },
       [](const std::string& p) {
         EXPECT_EQ(Rows(p, "SELECT \"text\" FROM \"Article$aside\""), std::vector<std::string>{"the second"});
         EXPECT_EQ(Rows(p, "SELECT count(*) FROM \"Article\" WHERE code = 'a2'"), std::vector<std::string>{"1"});
       }},
      {"a row whose id another table uses (the first table in class order keeps it)",
       "INSERT INTO \"Article\" (id, code) SELECT id, 'EXTRA' FROM \"Site\" WHERE code = 'south'",
       {"table 'Article', row ", ": the id is already used by row ", " of table 'Site'; the row is set aside in table 'Article$aside'"},
       nullptr,
       [](const std::string& p) { EXPECT_EQ(Rows(p, "SELECT code FROM \"Article$aside\""), std::vector<std::string>{"EXTRA"}); }},
      {"a text that is not UTF-8", "UPDATE \"Article\" SET \"text\" = CAST(x'41ff42' AS TEXT) WHERE code = 'a2'",
       {", member 'text': the text is not valid UTF-8; loaded with U+FFFD in place of the bad bytes"},
       [](Loaded& l) { EXPECT_EQ(Read<RKString>(l.Article(u"a2"), l.schema->text), RKString(u"A\uFFFDB")); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, saved);
    RunSql(path, c.sql);
    Loaded l(path);
    ASSERT_TRUE(l.result.Ok()) << l.result.message;
    const std::string warnings = Warnings(l.result);
    for (const std::string& w : c.warnings) EXPECT_NE(warnings.find(w), std::string::npos) << w << "\nin:\n" << warnings;
    if (c.check) c.check(l);
    const std::string state = Describe(l.db.get());
    ASSERT_TRUE(SaveDatabase(l.db.get(), path).Ok());
    if (c.afterSave) c.afterSave(path);
    // The saved file loads back the same, and says nothing new about rows it loads.
    Loaded again(path);
    ASSERT_TRUE(again.result.Ok()) << again.result.message;
    EXPECT_EQ(Describe(again.db.get()), state);
    for (const std::string& w : again.result.warnings)
      EXPECT_TRUE(w.find("kept in the file") != std::string::npos || w.find("set aside at an earlier load") != std::string::npos ||
                  w.find("is required but empty") != std::string::npos)
          << w;
  }
}

// A load that only reads leaves out the rows a load for use sets aside, and the file as it is.
TEST_F(PersistFileCases, ALoadThatOnlyReadsLeavesRowsWhereTheyAre) {
  const struct {
    const char* name;
    const char* sql;
    const char* warning;
  } cases[] = {
      {"two objects behind one key", "UPDATE \"Article\" SET code = 'a2' WHERE code = 'B3'",
       ") in the unique index 'primaryPV'; the row is left out and stays in the file (a server that opens the file "
       "sets it aside in table 'Article$aside')"},
      {"a row whose id another table uses",
       "INSERT INTO \"Article\" (id, code) SELECT id, 'EXTRA' FROM \"Site\" WHERE code = 'south'",
       " of table 'Site'; the row is left out and stays in the file (a server that opens the file sets it aside in "
       "table 'Article$aside')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, saved);
    RunSql(path, c.sql);
    const std::string bytes = ReadBytes(path);
    Loaded l(path, LoadWrites::NONE);
    ASSERT_TRUE(l.result.Ok()) << l.result.message;
    EXPECT_NE(Warnings(l.result).find(c.warning), std::string::npos) << Warnings(l.result);
    EXPECT_TRUE(ReadBytes(path) == bytes);
    Loaded forUse(path);
    ASSERT_TRUE(forUse.result.Ok()) << forUse.result.message;
    EXPECT_EQ(Describe(l.db.get()), Describe(forUse.db.get()));
    EXPECT_EQ(Rows(path, "SELECT count(*) FROM \"Article$aside\""), std::vector<std::string>{"1"});
  }
}

// A load check that refuses the articles of site "south": it reads the article's site, a row of
// another table.
std::string RefuseArticlesOfSouth(DBTransaction* trn, DBLObj* article) {
  const void* link = article->GetFast(trn, article->GetClassP()->FindMember(u"siteP"));
  DBLObj* site = link ? *static_cast<DBLObj* const*>(link) : nullptr;
  const void* code = site ? site->GetFast(trn, site->GetClassP()->FindMember(u"code")) : nullptr;
  return code && *static_cast<const RKString*>(code) == RKString(u"south") ? "its site is south" : "";
}

// A row that its class's load check refuses is set aside with the check's reason, as a row that
// repeats a key is; a load that only reads leaves it where it is, and later loads count it. A refused
// row holds no key: a row that shares its key only with a refused one loads, whichever id is lower.
TEST_F(PersistFileCases, ARowTheLoadCheckRefusesIsSetAside) {
  struct Case {
    const char* name;
    const char* sql;       // turns the saved sample into the case's file
    const char* refused;   // selects the id of the refused row
    const char16_t* kept;  // the code of an article that loads
  };
  const Case cases[] = {
      {"a refused row alone", "", "SELECT id FROM \"Article\" WHERE code = 'B3'", u"a2"},
      {"a refused row before a row of its key",
       "UPDATE \"Article\" SET \"siteP\" = (SELECT \"siteP\" FROM \"Article\" WHERE code = 'A1') WHERE code = 'B3';"
       "UPDATE \"Article\" SET code = 'a2', \"siteP\" = (SELECT id FROM \"Site\" WHERE code = 'south') WHERE code = 'A1'",
       "SELECT min(id) FROM \"Article\" WHERE code = 'a2'", u"a2"},
      {"a refused row after a row of its key", "UPDATE \"Article\" SET code = 'a2' WHERE code = 'B3'",
       "SELECT max(id) FROM \"Article\" WHERE code = 'a2'", u"a2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, saved);
    RunSql(path, c.sql);
    const std::string bytes = ReadBytes(path);
    const std::string refused = Rows(path, c.refused).at(0);
    const std::string reason = "table 'Article', row " + refused + ": its site is south; ";
    auto loadsAsItShould = [&](const Loaded& l) {
      ASSERT_TRUE(l.result.Ok()) << l.result.message;
      const std::string warnings = Warnings(l.result);
      EXPECT_EQ(warnings.find("already exists"), std::string::npos) << warnings;
      DBLObj* kept = l.Article(c.kept);
      ASSERT_NE(kept, nullptr);
      EXPECT_NE(std::to_string(kept->GetObjectID()), refused);
      EXPECT_EQ(DBLObj::GetPFromID(l.db->GetRootP(), static_cast<std::uint32_t>(std::stoul(refused))), nullptr);
    };
    {
      Loaded reading(path, LoadWrites::NONE, &RefuseArticlesOfSouth);
      loadsAsItShould(reading);
      EXPECT_NE(Warnings(reading.result).find(reason + "the row is left out and stays in the file"), std::string::npos)
          << Warnings(reading.result);
      EXPECT_TRUE(ReadBytes(path) == bytes);
    }
    {
      Loaded l(path, LoadWrites::SET_ROWS_ASIDE, &RefuseArticlesOfSouth);
      loadsAsItShould(l);
      EXPECT_NE(Warnings(l.result).find(reason + "the row is set aside in table 'Article$aside'\n"), std::string::npos)
          << Warnings(l.result);
    }
    EXPECT_EQ(Rows(path, "SELECT id FROM \"Article$aside\""), std::vector<std::string>{refused});
    Loaded next(path, LoadWrites::SET_ROWS_ASIDE, &RefuseArticlesOfSouth);
    loadsAsItShould(next);
    const std::string again = Warnings(next.result);
    EXPECT_NE(again.find("table 'Article$aside' holds 1 row set aside at an earlier load"), std::string::npos) << again;
    EXPECT_EQ(again.find(reason), std::string::npos) << again;
  }
}

// A load that meets an id clash and then a repeated key (two passes) reports every row it sets aside;
// a link to a row set aside names the table that holds the row, at this load and the next.
TEST_F(PersistFileCases, EveryRowSetAsideIsReportedAndLinksToItSayWhereItIs) {
  RunSql(path,
         "INSERT INTO \"Article\" (id, code) SELECT id, 'EXTRA' FROM \"Site\" WHERE code = 'NORTH';"
         "UPDATE \"Site\" SET code = 'NORTH' WHERE code = 'south'");
  const std::string north = Rows(path, "SELECT min(id) FROM \"Site\"").at(0);
  const std::string south = Rows(path, "SELECT max(id) FROM \"Site\"").at(0);
  const std::string b3 = Rows(path, "SELECT id FROM \"Article\" WHERE code = 'B3'").at(0);
  const std::string link = "table 'Article', row " + b3 + ", member 'siteP': links to #" + south +
                           ", whose row is set aside in table 'Site$aside'; the link is cleared\n";
  Loaded l(path);
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  const std::string warnings = Warnings(l.result);
  for (const std::string& w :
       {"table 'Article', row " + north + ": the id is already used by row " + north +
            " of table 'Site'; the row is set aside in table 'Article$aside'\n",
        "table 'Site', row " + south + ": ", " already exists (#" + north +
            ") in the unique index 'primaryPV'; the row is set aside in table 'Site$aside'\n",
        link})
    EXPECT_NE(warnings.find(w), std::string::npos) << w << "\nin:\n" << warnings;
  EXPECT_EQ(Rows(path, "SELECT code FROM \"Article$aside\""), std::vector<std::string>{"EXTRA"});
  EXPECT_EQ(Rows(path, "SELECT id FROM \"Site$aside\""), std::vector<std::string>{south});

  Loaded next(path);
  ASSERT_TRUE(next.result.Ok()) << next.result.message;
  const std::string again = Warnings(next.result);
  for (const std::string& w : {std::string("table 'Article$aside' holds 1 row set aside at an earlier load"),
                               std::string("table 'Site$aside' holds 1 row set aside at an earlier load"), link})
    EXPECT_NE(again.find(w), std::string::npos) << w << "\nin:\n" << again;
}

// A link cleared because its target's row is set aside is saved with its stored id while the memory
// leaves it empty, at every save into the file that holds the row; once a save found it set, the
// user's value stays, empty again included.
TEST_F(PersistFileCases, ALinkToARowSetAsideIsSavedUntilTheUserChangesIt) {
  RunSql(path, "UPDATE \"Site\" SET code = 'NORTH' WHERE code = 'south'");
  const std::string south = Rows(path, "SELECT max(id) FROM \"Site\"").at(0);
  const std::string prepared = ReadBytes(path);
  auto commit = [](Loaded& l, const std::function<void(DBTransaction*, DBLObj*)>& change) {
    DBTransaction* t = BeginTrn(l.db.get());
    change(t, l.Article(u"B3"));
    EXPECT_FALSE(t->Commit(0));
  };
  auto setSite = [&](Loaded& l, DBLObj* site) {
    commit(l, [&](DBTransaction* t, DBLObj* b3) { SetValue(t, b3, l.schema->siteP, DBValue::OBJECTP, &site); });
  };
  auto north = [](Loaded& l) {
    RKString key(u"NORTH");
    return DBIndex::Find(l.db->GetRootP(), nullptr, l.schema->sitePrimary, &key);
  };
  const struct {
    const char* name;
    std::function<void(Loaded&)> work;  // before the last save
    std::vector<std::string> stored;    // B3's siteP in the file then
  } cases[] = {
      {"left empty, saved twice", [&](Loaded& l) { ASSERT_TRUE(SaveDatabase(l.db.get(), path).Ok()); }, {south}},
      {"set", [&](Loaded& l) { setSite(l, north(l)); }, {Rows(path, "SELECT min(id) FROM \"Site\"").at(0)}},
      {"set, saved, then emptied",
       [&](Loaded& l) {
         setSite(l, north(l));
         ASSERT_TRUE(SaveDatabase(l.db.get(), path).Ok());
         setSite(l, nullptr);
       },
       {"NULL"}},
      {"its object deleted", [&](Loaded& l) { commit(l, [](DBTransaction* t, DBLObj* b3) { EXPECT_TRUE(b3->Delete(t)); }); },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, prepared);
    Loaded l(path);
    ASSERT_TRUE(l.result.Ok()) << l.result.message;
    c.work(l);
    ASSERT_TRUE(SaveDatabase(l.db.get(), path).Ok());
    EXPECT_EQ(Rows(path, "SELECT \"siteP\" FROM \"Article\" WHERE code = 'B3'"), c.stored);
  }
  // A file without the row aside gets the link empty; the file with it still keeps the link.
  WriteBytes(path, prepared);
  Loaded l(path);
  const std::string other = dir.File("other.lsdb");
  ASSERT_TRUE(SaveDatabase(l.db.get(), other).Ok());
  EXPECT_EQ(Rows(other, "SELECT \"siteP\" FROM \"Article\" WHERE code = 'B3'"), std::vector<std::string>{"NULL"});
  ASSERT_TRUE(SaveDatabase(l.db.get(), path).Ok());
  EXPECT_EQ(Rows(path, "SELECT \"siteP\" FROM \"Article\" WHERE code = 'B3'"), std::vector<std::string>{south});
}

// The relation entries of a row set aside (those it owns and those that name it) are left out with
// it and kept in the file at every save while the objects they name that loaded are alive, so that the
// load after the repair restores the whole state; the warnings name the table, the row and the index.
// An entry whose loaded object is deleted goes with it.
TEST_F(PersistFileCases, RelationEntriesOfARowSetAsideComeBackWithIt) {
  const std::string before = [&] {
    Loaded l(path);
    return Describe(l.db.get());
  }();
  RunSql(path, "UPDATE \"Site\" SET code = 'NORTH' WHERE code = 'south'");
  const std::string south = Rows(path, "SELECT max(id) FROM \"Site\"").at(0);
  const std::string a1 = Rows(path, "SELECT id FROM \"Article\" WHERE code = 'A1'").at(0);
  const std::string b3 = Rows(path, "SELECT id FROM \"Article\" WHERE code = 'B3'").at(0);
  const std::string prepared = ReadBytes(path);
  const std::string entriesOfSouth = "SELECT \"index\" || ' ' || owner || ' ' || element FROM \"lodestore$relation\" "
                                     "WHERE owner = " + south + " OR element = " + south + " ORDER BY 1";
  const std::vector<std::string> stored = Rows(path, entriesOfSouth);
  ASSERT_EQ(stored.size(), 4u);
  auto repair = [&] {
    RunSql(path, "UPDATE \"Site$aside\" SET code = 'south';"
                 "INSERT INTO \"Site\" SELECT * FROM \"Site$aside\";"
                 "DELETE FROM \"Site$aside\"");
  };
  {
    Loaded l(path);
    ASSERT_TRUE(l.result.Ok()) << l.result.message;
    const std::string warnings = Warnings(l.result);
    const std::string kept = " is left out, and kept in the file until the row is repaired\n";
    for (const std::string& w :
         {"table 'Site', row " + south + ", index 'partnerPV': the row is set aside in table 'Site$aside'; its entry for #" +
              b3 + kept,
          "table 'Site', row " + south + ", index 'partnerPV': the row is set aside in table 'Site$aside'; its entry for #" +
              a1 + kept,
          "table 'Article', row " + a1 + ", index 'sitePV': an entry for #" + south +
              ", whose row is set aside in table 'Site$aside'; the entry" + kept})
      EXPECT_NE(warnings.find(w), std::string::npos) << w << "\nin:\n" << warnings;
    EXPECT_EQ(warnings.find("relation entries"), std::string::npos) << warnings;
    // Saved twice, and loaded again before the repair: the entries stay.
    ASSERT_TRUE(SaveDatabase(l.db.get(), path).Ok());
    ASSERT_TRUE(SaveDatabase(l.db.get(), path).Ok());
    EXPECT_EQ(Rows(path, entriesOfSouth), stored);
    // Not into a file that does not hold the row.
    const std::string other = dir.File("other.lsdb");
    ASSERT_TRUE(SaveDatabase(l.db.get(), other).Ok());
    EXPECT_EQ(Rows(other, entriesOfSouth), std::vector<std::string>{});
  }
  {
    Loaded l(path);
    ASSERT_TRUE(l.result.Ok()) << l.result.message;
    ASSERT_TRUE(SaveDatabase(l.db.get(), path).Ok());
    EXPECT_EQ(Rows(path, entriesOfSouth), stored);
  }
  repair();
  {
    Loaded l(path);
    ASSERT_TRUE(l.result.Ok()) << l.result.message;
    EXPECT_EQ(Describe(l.db.get()), before);
  }

  // B3 deleted before the repair: its entries go, A1's come back.
  WriteBytes(path, prepared);
  {
    Loaded l(path);
    DBTransaction* t = BeginTrn(l.db.get());
    EXPECT_TRUE(l.Article(u"B3")->Delete(t));
    EXPECT_FALSE(t->Commit(0));
    ASSERT_TRUE(SaveDatabase(l.db.get(), path).Ok());
    EXPECT_EQ(Rows(path, entriesOfSouth),
              (std::vector<std::string>{"Article.sitePV " + a1 + " " + south, "Site.partnerPV " + south + " " + a1}));
  }
  repair();
  {
    Loaded l(path);
    ASSERT_TRUE(l.result.Ok()) << l.result.message;
    RKString key(u"south");
    DBLObj* site = DBIndex::Find(l.db->GetRootP(), nullptr, l.schema->sitePrimary, &key);
    ASSERT_NE(site, nullptr);
    DBVector partners;
    DBIndex::GetEntries(l.db->GetRootP(), site, l.schema->sitePartners, partners);
    ASSERT_EQ(partners.size(), 1u);
    EXPECT_EQ(std::to_string(partners[0]->GetObjectID()), a1);
  }
}

// Relation entries that name no object, an index the schema does not have, or an object the index
// does not take are ignored, each warning naming the table, the row and the index.
TEST_F(PersistFileCases, RelationEntriesThatFitNothingAreNamed) {
  const std::string north = Rows(path, "SELECT min(id) FROM \"Site\"").at(0);
  const std::string a1 = Rows(path, "SELECT id FROM \"Article\" WHERE code = 'A1'").at(0);
  RunSql(path, "INSERT INTO \"lodestore$relation\" VALUES ('Site.partnerPV', " + north + ", 999999);"
               "INSERT INTO \"lodestore$relation\" VALUES ('Article.sitePV', 999998, " + north + ");"
               "INSERT INTO \"lodestore$relation\" VALUES ('Site.nothing', " + north + ", " + a1 + ");"
               "INSERT INTO \"lodestore$relation\" VALUES ('Site.partnerPV', " + north + ", " + north + ");"
               "INSERT INTO \"lodestore$relation\" VALUES ('Site.partnerPV', " + a1 + ", " + a1 + ");");
  Loaded l(path);
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  const std::string warnings = Warnings(l.result);
  for (const std::string& w :
       {"table 'Site', row " + north + ", index 'partnerPV': an entry for #999999, which does not exist; ignored\n",
        "table 'Article', row 999998, index 'sitePV': the row does not exist; its entry for #" + north + " is ignored\n",
        "table 'Site', row " + north + ", index 'nothing': an entry for #" + a1 +
            " of an index the schema does not have as a relation index; ignored\n",
        "table 'Site', row " + north + ", index 'partnerPV': an entry for #" + north +
            ", a Site, which the index does not admit; ignored\n",
        "table 'Article', row " + a1 + ", index 'partnerPV': the index is one of class Site, which the row is not; its "
            "entry for #" + a1 + " is ignored\n"})
    EXPECT_NE(warnings.find(w), std::string::npos) << w << "\nin:\n" << warnings;
}

TEST_F(PersistFileCases, DamagedFilesAreCalledDamagedAndForeignOnesNot) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> bytes;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"a page of the file overwritten", [](std::string b) { return b.replace(4096, 4096, std::string(4096, '\x5a')); },
       PERSIST_DAMAGED, "is damaged"},
      {"the file cut in the middle", [](std::string b) { return b.substr(0, b.size() / 2 + 100); }, PERSIST_DAMAGED,
       "is damaged"},
      {"a text file", [](std::string) { return std::string("a = 1\nnot a database\n"); }, PERSIST_NOT_A_DATABASE,
       "is not a database file of this server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.bytes(saved));
    Loaded l(path);
    EXPECT_EQ(l.result.code, c.code) << l.result.message;
    EXPECT_NE(l.result.message.find(c.says), std::string::npos) << l.result.message;
    EXPECT_NE(l.result.message.find(path), std::string::npos) << l.result.message;
  }
}

TEST_F(PersistFileCases, PathsAreTakenLiterallyAndNewFilesAreTheOwnersOnly) {
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  ASSERT_EQ(symlink("nowhere.lsdb", "dangling.lsdb"), 0);
  std::filesystem::create_directory("folder");
  struct Case {
    const char* path;
    int code;            // of the save
    const char* create;  // the file that must then exist ("" = none)
  };
  const Case cases[] = {
      {"file:uri.lsdb", PERSIST_OK, "file:uri.lsdb"},
      {"file:x?mode=memory", PERSIST_OK, "file:x?mode=memory"},
      {":memory:", PERSIST_OK, ":memory:"},
      {"trailing/", PERSIST_BAD_PATH, ""},
      {"folder", PERSIST_BAD_PATH, ""},
      {"dangling.lsdb", PERSIST_BAD_PATH, ""},
      {"nofolder/x.lsdb", PERSIST_IO_ERROR, ""},
  };
  PersistSchema schema;
  auto db = CreateDatabase(schema.meta.get(), u"paths");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PersistResult r = SaveDatabase(db.get(), c.path);
    EXPECT_EQ(r.code, c.code) << r.message;
    if (*c.create) {
      struct stat st {};
      ASSERT_EQ(stat(c.create, &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      Loaded l(c.path);
      EXPECT_TRUE(l.result.Ok()) << l.result.message;
    }
  }
  EXPECT_FALSE(std::filesystem::exists("uri.lsdb"));
  EXPECT_FALSE(std::filesystem::exists("nowhere.lsdb"));
  EXPECT_FALSE(std::filesystem::exists("trailing"));
  // A first save that fails leaves no empty file behind.
  struct NoWrites : FileFaults {
    bool Allow(FileOp op, const char*, std::int64_t, int, int*) override { return op != FileOp::WRITE; }
  } noWrites;
  SetFileFaultsForTest(&noWrites);
  const PersistResult failed = SaveDatabase(db.get(), "new.lsdb");
  SetFileFaultsForTest(nullptr);
  EXPECT_EQ(failed.code, PERSIST_IO_ERROR);
  EXPECT_NE(failed.message.find("'new.lsdb' while saving the database"), std::string::npos) << failed.message;
  EXPECT_FALSE(std::filesystem::exists("new.lsdb"));
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(PersistFileCases, OneProcessHoldsTheFileAtATime) {
  std::unique_ptr<FileHold> first, second;
  ASSERT_TRUE(FileHold::Take(path, false, first).Ok());
  // Another hold, here or in another process, is refused with a line that names the file.
  PersistResult refused = FileHold::Take(path, false, second);
  EXPECT_EQ(refused.code, PERSIST_IN_USE);
  EXPECT_EQ(refused.message, "'" + path + "' is in use by another server");
  const pid_t child = fork();
  if (child == 0) {
    std::unique_ptr<FileHold> other;
    _exit(FileHold::Take(path, false, other).code == PERSIST_IN_USE ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Loads and saves of the holder are not hindered.
  Loaded l(path);
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  EXPECT_TRUE(SaveDatabase(l.db.get(), path).Ok());
  first.reset();
  EXPECT_TRUE(FileHold::Take(path, false, second).Ok());

  // A hold that creates the file makes it owner-only, and Abandon removes it.
  const std::string fresh = dir.File("fresh.lsdb");
  std::unique_ptr<FileHold> created;
  ASSERT_TRUE(FileHold::Take(fresh, true, created).Ok());
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::unique_ptr<FileHold> again;
  EXPECT_EQ(FileHold::Take(fresh, true, again).code, PERSIST_IN_USE);
  created->Abandon();
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

// A save through a hold writes nothing when the path no longer names the file held: moved away and
// nothing there, another file there, or another file put there while the save opens the path.
TEST_F(PersistFileCases, ASaveThroughAHoldRefusesAPathThatNamesAnotherFile) {
  std::unique_ptr<FileHold> hold;
  ASSERT_TRUE(FileHold::Take(path, false, hold).Ok());
  Loaded l(path);
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  EXPECT_TRUE(SaveDatabase(l.db.get(), path, hold.get()).Ok());
  const std::string refusal = "'" + path + "' is no longer the file this server opened (it was moved, removed or "
                              "replaced meanwhile): the changes are not saved, and the file now at the path is left "
                              "as it is; quit, and start the server again to work on that file";
  const std::string moved = dir.File("moved.lsdb");
  ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
  PersistResult r = SaveDatabase(l.db.get(), path, hold.get());
  EXPECT_EQ(r.code, PERSIST_REPLACED);
  EXPECT_EQ(r.message, refusal);
  EXPECT_FALSE(std::filesystem::exists(path));

  std::filesystem::copy_file(moved, path);
  const std::string other = ReadBytes(path);
  r = SaveDatabase(l.db.get(), path, hold.get());
  EXPECT_EQ(r.code, PERSIST_REPLACED);
  EXPECT_TRUE(ReadBytes(path) == other);

  // Replaced after the first check, while the save opens the file.
  ASSERT_EQ(std::rename(moved.c_str(), path.c_str()), 0);
  struct ReplaceOnOpen : FileFaults {
    std::string path, moved;
    bool done = false;
    bool Allow(FileOp op, const char* p, std::int64_t, int, int*) override {
      if (op == FileOp::OPEN && !done && path == p) {
        done = true;
        std::rename(path.c_str(), moved.c_str());
        std::filesystem::copy_file(moved, path);
      }
      return true;
    }
  } replace;
  replace.path = path;
  replace.moved = moved;
  SetFileFaultsForTest(&replace);
  r = SaveDatabase(l.db.get(), path, hold.get());
  SetFileFaultsForTest(nullptr);
  EXPECT_TRUE(replace.done);
  EXPECT_EQ(r.code, PERSIST_REPLACED);
  EXPECT_EQ(r.message, refusal);
  EXPECT_TRUE(ReadBytes(path) == ReadBytes(moved));
  // Saves without a hold are not checked.
  EXPECT_TRUE(SaveDatabase(l.db.get(), path).Ok());
}

// A save through a hold writes nothing to a file another program wrote to since this server loaded or
// saved it, at the same inode too (a copy written into the path); the server's own saves do not count.
TEST_F(PersistFileCases, ASaveThroughAHoldRefusesAFileAnotherProgramWrote) {
  const std::string other = dir.File("other.lsdb");
  {
    PersistSchema schema;
    auto db = CreateDatabase(schema.meta.get(), u"other");
    ASSERT_TRUE(SaveDatabase(db.get(), other).Ok());
  }
  const struct {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"a copy written into the path", [&] { WriteBytes(path, ReadBytes(other)); }},
      {"a change through SQLite", [&] { RunSql(path, "DELETE FROM Article WHERE code = 'A1'"); }},
      {"a write that keeps the change counter and the size",
       [&] {
         std::string bytes = ReadBytes(path);
         bytes[bytes.size() - 1] ^= 1;
         WriteBytes(path, bytes);
         const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FileHold> hold;
    const std::unique_ptr<Loaded> loaded = HoldAndLoadSample(hold);
    ASSERT_TRUE(hold && loaded->result.Ok());
    Loaded& l = *loaded;
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(SaveDatabase(l.db.get(), path, hold.get()).Ok());
    c.write();
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    const std::string written = ReadBytes(path);
    for (int i = 0; i < 2; ++i) {
      const PersistResult r = SaveDatabase(l.db.get(), path, hold.get());
      EXPECT_EQ(r.code, PERSIST_REPLACED);
      EXPECT_EQ(r.message, "'" + path + "' was written by another program since this server loaded or saved it (its "
                           "change counter, size or modification time differ): the changes are not saved, and the "
                           "file is left as it is; quit, and start the server again to work on that file");
      EXPECT_TRUE(ReadBytes(path) == written);
    }
  }
}

// A transaction begun while a save writes its image: the whole image does not fit SQLite's page cache,
// so pages reach the file before the commit, and the save takes the attempt back and tries again.
// What that did to the file is the server's own doing, never another program's write. The
// transactions are read-only (so that a later attempt can count) and end after the save.
struct RunsDuringTheImage : FileFaults {
  DBDatabase* db = nullptr;
  std::string path;
  int left = 0;  // writes into the file itself that still begin a transaction
  std::vector<DBTransaction*> begun;
  bool Allow(FileOp op, const char* p, std::int64_t, int, int*) override {
    if (op == FileOp::WRITE && left > 0 && path == p) {
      --left;
      begun.push_back(BeginTrn(db, nullptr, DBTransactionI::AS_READONLY | DBTransactionI::AS_NO_COMMIT));
    }
    return true;
  }
};

// Adds an article `code` in a transaction of its own and commits it.
void AddArticle(Loaded& l, const RKString& code, const std::string& bytes = std::string()) {
  DBTransaction* t = BeginTrn(l.db.get());
  DBLObj* added = t->Add(l.schema->article);
  SetValue(t, added, l.schema->code, DBValue::STRINGI, &code);
  const RKBlob blob(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (!bytes.empty()) SetValue(t, added, l.schema->data, DBValue::BLOB, &blob);
  EXPECT_FALSE(t->Commit(0));
}

// A save that runs meet keeps the file its own: once an attempt succeeds, or when none can (the
// transactions stay open, and the file keeps its image), the later saves and the shutdown's write
// what was committed; a file another program writes afterwards is refused still.
TEST_F(PersistFileCases, ASaveThatRunsMeetNeverTakesItsOwnRollbackForAnotherProgramsWrite) {
  const struct {
    const char* name;
    int runs;  // writes into the file during the save that a run meets
    int code;  // of the save
  } cases[] = {
      {"a run meets the first attempt", 1, PERSIST_OK},
      {"runs meet every attempt", std::numeric_limits<int>::max(), PERSIST_BUSY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FileHold> hold;
    const std::unique_ptr<Loaded> loaded = HoldAndLoadSample(hold);
    ASSERT_TRUE(hold && loaded->result.Ok());
    Loaded& l = *loaded;
    // Some MB, more than SQLite's page cache holds.
    std::string bytes(100'000, '\0');
    for (int n = 0; n < 40; ++n) {
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + n * 13) % 251);
      AddArticle(l, RKString::Format("BIG%d", n), bytes);
    }
    const std::string before = ReadBytes(path);
    RunsDuringTheImage runs;
    runs.db = l.db.get();
    runs.path = path;
    runs.left = c.runs;
    SetFileFaultsForTest(&runs);
    const PersistResult r = SaveDatabase(l.db.get(), path, hold.get());
    SetFileFaultsForTest(nullptr);
    EXPECT_EQ(r.code, c.code) << r.message;
    EXPECT_FALSE(runs.begun.empty());
    for (DBTransaction* t : runs.begun) t->Rollback(true);
    if (c.code == PERSIST_BUSY) {
      EXPECT_EQ(r.message, "cannot save '" + path + "': transactions stay open; the previous image is kept");
      EXPECT_TRUE(ReadBytes(path) == before);
    }

    AddArticle(l, u"AFTER");
    const PersistResult later = SaveDatabase(l.db.get(), path, hold.get());
    EXPECT_TRUE(later.Ok()) << later.message;
    AddArticle(l, u"LAST");
    const PersistResult last = SaveDatabaseAtShutdown(l.db.get(), path, hold.get());
    EXPECT_TRUE(last.Ok()) << last.message;
    {
      Loaded back(path);
      ASSERT_TRUE(back.result.Ok()) << back.result.message;
      EXPECT_TRUE(Describe(back.db.get()) == Describe(l.db.get()));
      EXPECT_NE(back.Article(u"LAST"), nullptr);
    }

    RunSql(path, "DELETE FROM Article WHERE code = 'AFTER'");
    const std::string written = ReadBytes(path);
    const PersistResult refused = SaveDatabase(l.db.get(), path, hold.get());
    EXPECT_EQ(refused.code, PERSIST_REPLACED);
    EXPECT_NE(refused.message.find("was written by another program"), std::string::npos) << refused.message;
    EXPECT_TRUE(ReadBytes(path) == written);
  }
}

// Columns of a class table that no member reads (an older version's, the user's own) are not loaded,
// and each save writes them back with their values: rows of objects added leave them NULL, rows of
// objects deleted go with theirs. Column names match members as SQLite matches them, ignoring case.
TEST_F(PersistFileCases, SavesKeepColumnsNoMemberReadsWithTheirValues) {
  RunSql(path, "ALTER TABLE Article ADD COLUMN legacy TEXT; UPDATE Article SET legacy = 'old ' || code;"
               "ALTER TABLE Article ADD COLUMN \"we\"\"ird\" VARCHAR(10); UPDATE Article SET \"we\"\"ird\" = 3;"
               "ALTER TABLE Article RENAME COLUMN count TO COUNT;");
  const char* listing = "SELECT code || '=' || ifnull(legacy, 'NULL') || '/' || ifnull(\"we\"\"ird\", 'NULL') || '/' || "
                        "typeof(\"we\"\"ird\") FROM Article ORDER BY code";
  std::vector<std::string> expected;
  for (const std::string& row : Rows(path, listing))
    if (row.rfind("A1=", 0) != 0) expected.push_back(row);
  expected.push_back("N1=NULL/NULL/null");
  std::sort(expected.begin(), expected.end());
  {
    Loaded l(path);
    ASSERT_TRUE(l.result.Ok()) << l.result.message;
    const std::string warnings = Warnings(l.result);
    for (const char* column : {"legacy", "we\"ird"})
      EXPECT_NE(warnings.find(std::string("table 'Article': column '") + column +
                              "' is not a stored member of the class; not loaded, kept in the file with its values\n"),
                std::string::npos)
          << warnings;
    EXPECT_EQ(warnings.find("COUNT"), std::string::npos) << warnings;
    EXPECT_EQ(Read<std::int32_t>(l.Article(u"A1"), l.schema->count), std::numeric_limits<std::int32_t>::min());
    DBTransaction* t = BeginTrn(l.db.get());
    DBLObj* added = t->Add(l.schema->article);
    const RKString code(u"N1");
    SetValue(t, added, l.schema->code, DBValue::STRINGI, &code);
    EXPECT_TRUE(l.Article(u"A1")->Delete(t));
    EXPECT_FALSE(t->Commit(0));
    ASSERT_TRUE(SaveDatabase(l.db.get(), path).Ok());
  }
  EXPECT_EQ(Rows(path, listing), expected);
  {
    Loaded again(path);  // and the next save keeps them again
    ASSERT_TRUE(again.result.Ok()) << again.result.message;
    ASSERT_TRUE(SaveDatabase(again.db.get(), path).Ok());
  }
  EXPECT_EQ(Rows(path, listing), expected);
}

// The declared type of a column of one's own is written back as SQLite read it, and as nothing more: a
// type whose words are those of a constraint stays a type, so that no save fails on it or makes the
// column refuse what it held (repeated values, NULL in the rows added).
TEST_F(PersistFileCases, ADeclaredTypeOfAColumnOfOnesOwnNeverBecomesAConstraint) {
  for (const char* type : {"PRIMARY KEY", "UNIQUE", "NOT NULL", "CHECK", "UNSIGNED BIG INT"}) {
    SCOPED_TRACE(type);
    WriteBytes(path, saved);
    RunSql(path, std::string("ALTER TABLE Article ADD COLUMN legacy \"") + type + "\"; UPDATE Article SET legacy = 'L';");
    {
      Loaded l(path);
      ASSERT_TRUE(l.result.Ok()) << l.result.message;
      DBTransaction* t = BeginTrn(l.db.get());
      DBLObj* added = t->Add(l.schema->article);
      const RKString code(u"N1");
      SetValue(t, added, l.schema->code, DBValue::STRINGI, &code);
      EXPECT_FALSE(t->Commit(0));
      const PersistResult written = SaveDatabase(l.db.get(), path);
      ASSERT_TRUE(written.Ok()) << written.message;
    }
    EXPECT_EQ(Rows(path, "SELECT type || '/' || \"notnull\" || '/' || pk FROM pragma_table_info('Article') WHERE name = 'legacy'"),
              std::vector<std::string>{std::string(type) + "/0/0"});
    EXPECT_EQ(Rows(path, "SELECT count(*) FROM pragma_index_list('Article')"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows(path, "SELECT ifnull(legacy, 'NULL') || ' ' || count(*) FROM Article GROUP BY legacy ORDER BY 1"),
              (std::vector<std::string>{"L 3", "NULL 1"}));
    // Another program's rows are held as before.
    RunSql(path, "INSERT INTO Article (id, code) VALUES (9000, 'X1'), (9001, 'X2')");
    EXPECT_EQ(Rows(path, "SELECT count(*) FROM Article WHERE id >= 9000"), std::vector<std::string>{"2"});
  }
}

// A loaded value passes the checks a write of its member makes; one that fails keeps the member's
// default, the warning naming table, row, member and value. What a write admits loads as stored.
TEST_F(PersistFileCases, LoadedValuesPassTheChecksOfAWrite) {
  const std::string longText(41, 'x');
  RunSql(path, "UPDATE Article SET qty = -9e999, ratio = 9e999, text = '" + longText +
                   "' WHERE code = 'A1'");
  PersistSchema schema;
  schema.text->SetTypeExtraP(new MTTypeExtra_MaxLen(nullptr, 40));
  std::unique_ptr<DBDatabase> db;
  const PersistResult r = LoadDatabase(schema.meta.get(), path, u"loaded", db);
  ASSERT_TRUE(r.Ok()) << r.message;
  RKString key(u"A1");
  DBLObj* a1 = DBIndex::Find(db->GetRootP(), nullptr, schema.articlePrimary, &key);
  ASSERT_NE(a1, nullptr);
  const std::string row = "table 'Article', row " + std::to_string(a1->GetObjectID()) + ", member '";
  const std::string warnings = Warnings(r);
  for (const std::string& line : {row + "qty': the value -inf is refused (error 2114); the default is kept\n",
                                  row + "text': the value '" + longText + "' is refused (error 2102); the default is kept\n"})
    EXPECT_NE(warnings.find(line), std::string::npos) << line << "\n" << warnings;
  EXPECT_EQ(Read<RKDouble>(a1, schema.qty).GetValue(), 0.0);
  EXPECT_EQ(Read<RKString>(a1, schema.text), RKString());
  EXPECT_EQ(Read<double>(a1, schema.ratio), std::numeric_limits<double>::infinity());  // a plain double may be infinite
  EXPECT_EQ(warnings.find("member 'ratio'"), std::string::npos) << warnings;
}

// The indexes and triggers the user made on the tables a save writes anew (class tables, the
// relation table) are made again once the rows are written, at every save, so that none fires at the
// save's own writes; views over those tables and the user's own tables with their triggers stay as
// they are. One that can no longer be made (the rows break it, a column it names is gone) is named at
// the save with its definition, the save going on without it.
TEST_F(PersistFileCases, SavesMakeTheUsersIndexesAndTriggersOnTheirTablesAgain) {
  RunSql(path,
         "CREATE TABLE audit (what TEXT);"
         "CREATE INDEX article_text ON Article(text);"
         "CREATE INDEX rel_owner ON \"lodestore$relation\"(owner);"
         "CREATE INDEX \"odd \"\"idx\"\"\" ON \"Odd \"\"Name\"\"; DROP TABLE Site\"(\"we\"\"ird col\") WHERE id > 0;"
         "CREATE INDEX site_code ON Site(lower(code));"
         "CREATE TRIGGER article_insert AFTER INSERT ON Article BEGIN INSERT INTO audit VALUES ('insert ' || new.code); END;"
         "CREATE TRIGGER article_update AFTER UPDATE OF code ON Article -- the user's note; END\n"
         "BEGIN\n  INSERT INTO audit VALUES ('update ' || new.code);\nEND;"
         "CREATE TRIGGER audit_kept BEFORE DELETE ON audit BEGIN SELECT RAISE(IGNORE); END;"
         "CREATE VIEW article_codes AS SELECT code FROM Article;"
         "CREATE UNIQUE INDEX one_flag ON Article(flag) WHERE flag = 1;"
         "ALTER TABLE Article ADD COLUMN twice INTEGER GENERATED ALWAYS AS (count * 2) VIRTUAL;"
         "CREATE INDEX article_twice ON Article(twice);");
  const char* schema = "SELECT type || ' ' || name || ' on ' || tbl_name || ': ' || sql FROM sqlite_master "
                       "WHERE type IN ('index', 'trigger', 'view') ORDER BY name";
  std::vector<std::string> expected = Rows(path, schema);
  ASSERT_EQ(expected.size(), 11u) << ::testing::PrintToString(expected);  // with the meta table's own index
  const std::string oneFlag = "CREATE UNIQUE INDEX one_flag ON Article(flag) WHERE flag = 1";
  const std::string twice = "CREATE INDEX article_twice ON Article(twice)";
  for (const std::string& lost : {"index one_flag on Article: " + oneFlag, "index article_twice on Article: " + twice})
    expected.erase(std::find(expected.begin(), expected.end(), lost));
  {
    Loaded l(path);
    ASSERT_TRUE(l.result.Ok()) << l.result.message;
    // The load does not promise to keep what the save will leave out.
    EXPECT_NE(Warnings(l.result).find("table 'Article': column 'twice' is a generated column, not a stored member of "
                                      "the class; not loaded, and a save leaves it out of the file\n"),
              std::string::npos)
        << Warnings(l.result);
    DBTransaction* t = BeginTrn(l.db.get());
    const unsigned char yes = 1;
    SetValue(t, l.Article(u"a2"), l.schema->flag, DBValue::BOOL, &yes);  // a second row for the unique index
    DBLObj* added = t->Add(l.schema->article);
    const RKString code(u"N1");
    SetValue(t, added, l.schema->code, DBValue::STRINGI, &code);
    EXPECT_FALSE(t->Commit(0));
    const PersistResult saved = SaveDatabase(l.db.get(), path);
    ASSERT_TRUE(saved.Ok()) << saved.message;
    EXPECT_EQ(Warnings(saved),
              "table 'Article': column 'twice' is a generated column, which a save does not keep; the save leaves it "
              "out of the file\n"
              "table 'Article': the index 'one_flag' cannot be made again (UNIQUE constraint failed: Article.flag); the "
              "save leaves it out of the file, and its definition was: " + oneFlag + "\n"
              "table 'Article': the index 'article_twice' cannot be made again (no such column: twice); the save "
              "leaves it out of the file, and its definition was: " + twice + "\n");
  }
  EXPECT_EQ(Rows(path, schema), expected);
  EXPECT_EQ(Rows(path, "SELECT count(*) FROM audit"), std::vector<std::string>{"0"});
  {
    Loaded again(path);
    ASSERT_TRUE(again.result.Ok()) << again.result.message;
    const PersistResult saved = SaveDatabase(again.db.get(), path);
    ASSERT_TRUE(saved.Ok()) << saved.message;
    EXPECT_EQ(Warnings(saved), "");
  }
  EXPECT_EQ(Rows(path, schema), expected);
  // They are the user's working objects again.
  RunSql(path, "UPDATE Article SET code = 'B4' WHERE code = 'B3';");
  EXPECT_EQ(Rows(path, "SELECT what FROM audit"), std::vector<std::string>{"update B4"});
  EXPECT_EQ(Rows(path, "SELECT count(*) FROM article_codes"), std::vector<std::string>{"4"});
}

// The user's triggers, which saves keep, fire at none of the load's own writes either: moving a row
// aside neither runs a trigger that refuses deletes (the load would fail, and no start could load the
// file) nor one that acts on other rows; the triggers stay in the file as they were.
TEST_F(PersistFileCases, SettingRowsAsideFiresNoTriggerOfTheUser) {
  RunSql(path,
         "CREATE TABLE audit (what TEXT);"
         "CREATE TRIGGER article_keep BEFORE DELETE ON Article WHEN old.code = 'nothing' BEGIN SELECT 1; END;"
         "CREATE TRIGGER article_audit AFTER DELETE ON Article BEGIN INSERT INTO audit VALUES ('delete ' || old.code); END;"
         "CREATE TRIGGER article_refuse BEFORE DELETE ON Article BEGIN SELECT RAISE(ABORT, 'rows stay'); END;");
  const char* schema = "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name";
  const std::vector<std::string> triggers = Rows(path, schema);
  const std::string refused = Rows(path, "SELECT id FROM \"Article\" WHERE code = 'B3'").at(0);
  Loaded l(path, LoadWrites::SET_ROWS_ASIDE, &RefuseArticlesOfSouth);
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  EXPECT_EQ(Rows(path, "SELECT id FROM \"Article$aside\""), std::vector<std::string>{refused});
  EXPECT_EQ(Rows(path, "SELECT count(*) FROM \"Article\" WHERE id = " + refused), std::vector<std::string>{"0"});
  EXPECT_EQ(Rows(path, "SELECT count(*) FROM audit"), std::vector<std::string>{"0"});
  EXPECT_EQ(Rows(path, schema), triggers);
}

// A definition in the file (SQLite reads only its first statement) is made again only when it creates
// the one object sqlite_master names it for, in the file, and nothing else; any other is named at the
// save and left out, and the file keeps the rest.
TEST_F(PersistFileCases, ADefinitionThatDoesMoreThanMakeItsObjectIsNotRun) {
  RunSql(path,
         "CREATE TABLE kept (x); INSERT INTO kept VALUES (1);"
         "CREATE INDEX two ON Article(code); CREATE INDEX plain ON Article(code);"
         "CREATE TRIGGER other AFTER INSERT ON Article BEGIN SELECT 1; END;"
         "CREATE TRIGGER temporary AFTER INSERT ON Article BEGIN SELECT 1; END;"
         "PRAGMA writable_schema = ON;"
         "UPDATE sqlite_master SET sql = 'CREATE INDEX two ON Article(code); DROP TABLE kept' WHERE name = 'two';"
         "UPDATE sqlite_master SET sql = sql || '; DELETE FROM kept' WHERE name = 'other';"
         "UPDATE sqlite_master SET sql = 'CREATE TEMP TRIGGER temporary AFTER INSERT ON Article BEGIN SELECT 1; END' "
         "WHERE name = 'temporary';");
  Loaded l(path);
  ASSERT_TRUE(l.result.Ok()) << l.result.message;
  const PersistResult saved = SaveDatabase(l.db.get(), path);
  ASSERT_TRUE(saved.Ok()) << saved.message;
  EXPECT_EQ(Warnings(saved),
            "table 'Article': the index 'two' cannot be made again (the definition is not a plain creation of this "
            "index); the save leaves it out of the file, and its definition was: CREATE INDEX two ON Article(code); "
            "DROP TABLE kept\n"
            "table 'Article': the trigger 'other' cannot be made again (the definition is not a plain creation of "
            "this trigger); the save leaves it out of the file, and its definition was: CREATE TRIGGER other AFTER "
            "INSERT ON Article BEGIN SELECT 1; END; DELETE FROM kept\n"
            "table 'Article': the trigger 'temporary' cannot be made again (the definition is not a plain creation of "
            "this trigger); the save leaves it out of the file, and its definition was: CREATE TEMP TRIGGER temporary "
            "AFTER INSERT ON Article BEGIN SELECT 1; END\n");
  EXPECT_EQ(Rows(path, "SELECT x FROM kept"), std::vector<std::string>{"1"});
  EXPECT_EQ(Rows(path, "SELECT name FROM sqlite_master WHERE type IN ('index', 'trigger') AND sql IS NOT NULL"),
            std::vector<std::string>{"plain"});
}

}  // namespace

// A class table the load cannot take would be emptied by the next save: the load is refused, naming
// the table, and the file is left as it is.
TEST_F(PersistFileCases, AClassTableThatCannotBeLoadedRefusesTheLoad) {
  RunSql(path, "ALTER TABLE Article RENAME COLUMN id TO ident;");
  const std::string damaged = ReadBytes(path);
  Loaded l(path);
  EXPECT_EQ(l.result.code, PERSIST_DAMAGED) << l.result.message;
  EXPECT_NE(l.result.message.find("table 'Article' has no column 'id'"), std::string::npos) << l.result.message;
  EXPECT_NE(l.result.message.find("would be lost at the next save"), std::string::npos) << l.result.message;
  EXPECT_EQ(ReadBytes(path), damaged);
}
