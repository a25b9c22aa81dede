// Users of the core: password hashes, sessions, rights; passwords never in a file or on the console.
#include <algorithm>

#include "../persist/PersistSchema.h"
#include "lodestore/Config.h"

using namespace lodestore;

namespace {

// Installs a configuration for one test and restores the defaults after it.
struct ScopedConfig {
  explicit ScopedConfig(const LSServerConfig& c) { LSServerConfig::Install(c); }
  ~ScopedConfig() { LSServerConfig::Install(LSServerConfig()); }
};


TEST(PasswordHashTest, VerifiesOnlyTheRightPasswordAgainstWellFormedHashes) {
  const RKString hash = HashPassword(u"s3cret \u00e9");
  EXPECT_TRUE(IsPasswordHash(hash));
  EXPECT_EQ(hash.AsUTF8().rfind("pbkdf2-sha256$100000$", 0), 0u);
  EXPECT_EQ(hash.Find(RKString(u"s3cret")), RKString::npos);
  EXPECT_NE(HashPassword(u"s3cret \u00e9"), hash);  // salted
  const std::string h = hash.AsUTF8();
  const std::string salt = h.substr(21, 32), key = h.substr(54);
  struct Case {
    const char* name;
    RKString stored;
    RKString clear;
    bool ok;
  };
  const Case cases[] = {
      {"right password", hash, u"s3cret \u00e9", true},
      {"other accent", hash, u"s3cret e", false},
      {"other case", hash, u"S3cret \u00e9", false},
      {"empty password", hash, u"", false},
      {"empty hash", u"", u"", false},
      {"clear text stored", u"s3cret \u00e9", u"s3cret \u00e9", false},
      {"other prefix", RKString::FromUTF8("pbkdf2-sha1$100000$" + salt + "$" + key), u"s3cret \u00e9", false},
      {"no iterations", RKString::FromUTF8("pbkdf2-sha256$0$" + salt + "$" + key), u"s3cret \u00e9", false},
      {"too many iterations", RKString::FromUTF8("pbkdf2-sha256$99999999$" + salt + "$" + key), u"s3cret \u00e9",
       false},
      {"short salt", RKString::FromUTF8("pbkdf2-sha256$100000$" + salt.substr(2) + "$" + key), u"s3cret \u00e9",
       false},
      {"upper-case hex", RKString::FromUTF8("pbkdf2-sha256$100000$" + salt + "$" + key.substr(0, 62) + "AB"),
       u"s3cret \u00e9", false},
      {"truncated", RKString::FromUTF8(h.substr(0, h.size() - 1)), u"s3cret \u00e9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(VerifyPassword(c.stored, c.clear), c.ok) << c.name;
}

class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    schema = std::make_unique<PersistSchema>();
    db = CreateDatabase(schema->meta.get(), u"users");
    DBTransaction* t = BeginTrn(db.get());
    admin = AddUser(t, u"boss", u"Adm1n-pw", true);
    planner = AddUser(t, u"planner", u"Plan-pw!", false);
    EXPECT_FALSE(t->Commit(0));
  }
  SYSUser* AddUser(DBTransaction* t, const RKString& name, const RKString& password, bool isAdmin) {
    DBLObj* u = t->Add(schema->appUser);
    SetValue(t, u, Member(u"name"), DBValue::STRINGI, &name);
    SetValue(t, u, Member(u"password"), DBValue::STRINGI, &password);
    const unsigned char flag = isAdmin ? 1 : 0;
    SetValue(t, u, Member(u"isAdmin"), DBValue::BOOL, &flag);
    return static_cast<SYSUser*>(u);
  }
  MTMember* Member(const char16_t* name) { return schema->appUser->FindMember(name); }
  const RKString& StoredPassword(SYSUser* u) { return Read<RKString>(u, Member(u"password")); }

  std::unique_ptr<PersistSchema> schema;
  std::unique_ptr<DBDatabase> db;
  SYSUser* admin = nullptr;
  SYSUser* planner = nullptr;
};

TEST(UserSupportTest, ADatabaseMadeWithoutThePersistenceFunctionsStoresHashesToo) {
  PersistSchema schema;
  auto db = std::make_unique<DBDatabase>(schema.meta.get(), u"direct");
  db->Create();
  DBTransaction* t = BeginTrn(db.get());
  DBLObj* u = t->Add(schema.appUser);
  const RKString name(u"planner"), password(u"Plan-pw!");
  SetValue(t, u, schema.appUser->FindMember(u"name"), DBValue::STRINGI, &name);
  SetValue(t, u, schema.appUser->FindMember(u"password"), DBValue::STRINGI, &password);
  EXPECT_FALSE(t->Commit(0));
  const RKString& stored = Read<RKString>(u, schema.appUser->FindMember(u"password"));
  EXPECT_TRUE(IsPasswordHash(stored));
  EXPECT_TRUE(VerifyPassword(stored, password));
}

TEST_F(UsersTest, SettingThePasswordStoresASaltedHashThatRollbackRestores) {
  const RKString stored = StoredPassword(planner);
  EXPECT_TRUE(IsPasswordHash(stored));
  EXPECT_TRUE(VerifyPassword(stored, u"Plan-pw!"));
  DBTransaction* t = BeginTrn(db.get());
  const RKString other(u"Other-pw");
  SetValue(t, planner, Member(u"password"), DBValue::STRINGI, &other);
  const RKString changed = *static_cast<const RKString*>(planner->GetFast(t, Member(u"password")));
  EXPECT_TRUE(VerifyPassword(changed, u"Other-pw"));
  // The old view and the rollback show the former hash, never the clear text.
  EXPECT_EQ(*static_cast<const RKString*>(planner->GetFast(t->GetTrnOldP(), Member(u"password"))), stored);
  t->Rollback(true);
  EXPECT_EQ(StoredPassword(planner), stored);
  // An empty password is kept empty: no session opens with it.
  t = BeginTrn(db.get());
  const RKString none;
  SetValue(t, planner, Member(u"password"), DBValue::STRINGI, &none);
  EXPECT_FALSE(t->Commit(0));
  EXPECT_TRUE(StoredPassword(planner).empty());
  EXPECT_EQ(OpenSession(db.get(), u"planner", u""), nullptr);
}

TEST_F(UsersTest, SessionsOpenWithTheUsersOrTheSchedulersPassword) {
  struct Case {
    const char* name;
    RKString scheduler;  // configured scheduler password
    RKString user;
    RKString password;
    bool opens;
  };
  const Case cases[] = {
      {"own password", u"runner", u"planner", u"Plan-pw!", true},
      {"wrong password", u"runner", u"planner", u"plan-pw!", false},
      {"empty password", u"runner", u"planner", u"", false},
      {"unknown user", u"runner", u"ghost", u"Plan-pw!", false},
      {"scheduler password", u"runner", u"planner", u"runner", true},
      {"scheduler password, admin", u"runner", u"boss", u"runner", true},
      {"scheduler password, unknown user", u"runner", u"ghost", u"runner", false},
      {"scheduler password disabled", u"", u"planner", u"", false},
      {"another user's password", u"runner", u"boss", u"Plan-pw!", false},
  };
  for (const Case& c : cases) {
    LSServerConfig config;
    config.schedulerPassword = c.scheduler;
    ScopedConfig scoped(config);
    DBSessionI* s = OpenSession(db.get(), c.user, c.password);
    EXPECT_EQ(s != nullptr, c.opens) << c.name;
    if (!s) continue;
    EXPECT_EQ(s->GetUserP(), db->FindUser(c.user)) << c.name;
    s->Disconnect();
    s->Release();
  }
}

TEST_F(UsersTest, ASessionLivesWhileConnectedOrReferenced) {
  DBSessionI* first = OpenSession(db.get(), u"planner", u"Plan-pw!");
  DBSessionI* second = OpenSession(db.get(), u"planner", u"Plan-pw!");
  ASSERT_TRUE(first && second);
  ASSERT_EQ(planner->sessionPV.size(), 2u);
  EXPECT_EQ(planner->sessionPV.back(), second);  // newest last
  // Released first, disconnected later: it stays with its user until then.
  first->Release();
  EXPECT_EQ(planner->sessionPV.front(), first);
  first->Disconnect();
  EXPECT_EQ(planner->sessionPV.size(), 1u);
  // Disconnected first, then released; a second Disconnect changes nothing.
  {
    RKSmartPtr<DBSessionI> held(second);
    second->Release();  // the creator's reference; the smart pointer keeps it
    second->Disconnect();
    second->Disconnect();
    EXPECT_TRUE(planner->sessionPV.empty());
    EXPECT_EQ(second->GetUserP(), nullptr);
  }
  // Sessions still open when their user goes are disconnected then.
  DBSessionI* third = OpenSession(db.get(), u"boss", u"Adm1n-pw");
  ASSERT_NE(third, nullptr);
  DisconnectUserSessions(admin);
  EXPECT_TRUE(admin->sessionPV.empty());
  EXPECT_EQ(third->GetUserP(), nullptr);
  third->Release();
}

TEST_F(UsersTest, ClosingTheDatabaseDisconnectsItsSessions) {
  DBSessionI* held = OpenSession(db.get(), u"planner", u"Plan-pw!");
  DBSessionI* released = OpenSession(db.get(), u"boss", u"Adm1n-pw");
  ASSERT_TRUE(held && released);
  released->Release();  // still connected: its user holds it
  db.reset();           // the users go with the database; `released` goes with its user
  EXPECT_EQ(held->GetUserP(), nullptr);
  held->Disconnect();   // nothing left to disconnect from
  held->Release();
}

TEST_F(UsersTest, RightsGoToAdministratorsAndUsersNotDenied) {
  // A declared operation answers with the same rights.
  auto args = RKSmartPtr<RKObjectI>(new ARGServiceImpl(0));
  MTOperI* oper = schema->meta->AddNormalOperImpl(u"Plan", RKSmartPtr<MTCallbackI>(), args);
  ASSERT_NE(oper, nullptr);
  struct Case {
    const char* name;
    std::vector<RKString> denied;
    SYSUser* user;
    MTOperAccess access;
  };
  const Case cases[] = {
      {"user", {}, planner, OA_EXEC},
      {"administrator", {}, admin, OA_EXEC},
      {"denied user", {u"other", u"planner"}, planner, OA_NONE},
      {"denied administrator", {u"boss"}, admin, OA_EXEC},
      {"no user", {}, nullptr, OA_NONE},
  };
  for (const Case& c : cases) {
    LSServerConfig config;
    config.deniedUsers = c.denied;
    ScopedConfig scoped(config);
    EXPECT_EQ(GetOperAccess(c.user), c.access) << c.name;
    SYSUserView user(c.user);
    EXPECT_EQ(oper->GetAccess(c.user ? &user : nullptr), c.access) << c.name;
  }
}

TEST_F(UsersTest, PasswordsReachNeitherTheFileNorTheConsole) {
  TempDir dir;
  const std::string path = dir.File("users.lsdb");
  ConsoleCapture console;
  DBTransaction* t = BeginTrn(db.get(), nullptr, DBTransactionI::PRINT_ERRORS);
  // A failing commit prints its errors: the password set in it must not be among them.
  SYSUser* u = AddUser(t, u"", u"Plan-pw!", false);  // the name is required
  (void)u;
  EXPECT_TRUE(t->Commit(0));
  t->Delete();
  EXPECT_EQ(OpenSession(db.get(), u"planner", u"wrong-Plan-pw!"), nullptr);
  ASSERT_TRUE(SaveDatabase(db.get(), path).Ok());
  PersistSchema schema2;
  std::unique_ptr<DBDatabase> loaded;
  ASSERT_TRUE(LoadDatabase(schema2.meta.get(), path, u"loaded", loaded).Ok());

  const std::string bytes = ReadBytes(path);
  for (const RKString& pw : {RKString(u"Plan-pw!"), RKString(u"Adm1n-pw")}) {
    const std::string utf8 = pw.AsUTF8();
    const RKString::Units units = pw.view();
    const std::string utf16(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    EXPECT_EQ(bytes.find(utf8), std::string::npos);
    EXPECT_EQ(bytes.find(utf16), std::string::npos);
    EXPECT_EQ(console.text.find(utf8), std::string::npos);
  }
  EXPECT_NE(bytes.find("pbkdf2-sha256$"), std::string::npos);
  EXPECT_FALSE(console.text.empty());  // the failed commit's errors were printed
  // The hashes survive the file: the users log in to the loaded database.
  DBSessionI* s = OpenSession(loaded.get(), u"planner", u"Plan-pw!");
  ASSERT_NE(s, nullptr);
  s->Disconnect();
  s->Release();
}

}  // namespace
