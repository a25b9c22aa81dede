// Users of the core: password hashes, sessions, rights; passwords never in a file or on the console.
#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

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
    const ServerWork asServer;
    DBLObj* u = t->Add(schema->appUser);
    SetValue(t, u, Member(u"name"), DBValue::STRINGI, &name);
    SetValue(t, u, Member(u"password"), DBValue::STRINGI, &password);
    const unsigned char flag = isAdmin ? 1 : 0;
    SetValue(t, u, Member(u"isAdmin"), DBValue::BOOL, &flag);
    return static_cast<SYSUser*>(u);
  }
  MTMember* Member(const char16_t* name) { return schema->appUser->FindMember(name); }
  const RKString& StoredPassword(SYSUser* u) { return Read<RKString>(u, Member(u"password")); }
  std::size_t CountUsers() {
    std::size_t n = 0;
    DBLObj* current = nullptr;
    DBIterator it(db->GetRootP(), schema->appUser, &current);
    while (it.FetchNext())
      if (current && !current->IsDeleted(db->GetRootP(), false)) ++n;
    return n;
  }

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
  const ServerWork asServer;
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
  const ServerWork asServer;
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

// A user's record is rights data: adding, deleting, renaming users, making them administrators,
// setting another's password or any other member of a user (its group, last login, a member the
// schema adds) take an administrator's session; a user sets on its own record its password alone.
// The transient currentLogin is the server's: no session writes it. A refusal is the refused-write
// error on the object and member, where it is written, and the commit changes nothing.
TEST_F(UsersTest, OnlyAnAdministratorChangesUsersAndAUserOnlyItsOwnPassword) {
  DBTransaction* setup = BeginTrn(db.get());
  AddUser(setup, u"guest", u"Guest-pw1", false);
  SYSUser* spare = AddUser(setup, u"spare", u"Spare-pw1", false);
  ASSERT_FALSE(setup->Commit(0));
  LSServerConfig config;
  config.deniedUsers = {u"guest"};
  const ScopedConfig scoped(config);
  auto set = [](DBTransaction* t, DBLObj* obj, MTMember* m, DBValue value) { return obj->Set(t, m, value); };
  const RKString pw(u"New-pw-1"), renamed(u"spare2"), note(u"seen");
  const unsigned char yes = 1;
  const std::int32_t group = 7;
  const RKDateTime when(1800000000);
  const std::uint32_t login = 5;
  // Who may do an action: an administrator, the user on its own record too, or the server alone.
  enum Who { ADMINISTRATOR, SELF, SERVER };
  struct Action {
    const char* name;
    Who who;
    MTMember* member;  // the member the refusal names (none for an add or a delete)
    bool own;          // on the session's own user
    std::function<bool(DBTransaction*, SYSUser* target)> run;
  };
  auto setting = [&](const char16_t* member, DBValue::Kind kind, const void* value) {
    return [&, member, kind, value](DBTransaction* t, SYSUser* target) {
      return set(t, target, Member(member), DBValue(kind, 0, value));
    };
  };
  const Action actions[] = {
      {"add a user", ADMINISTRATOR, nullptr, false,
       [&](DBTransaction* t, SYSUser*) { return t->Add(schema->appUser) != nullptr; }},
      {"delete a user", ADMINISTRATOR, nullptr, false,
       [&](DBTransaction* t, SYSUser* target) { return target->Delete(t) && target->IsDeleted(t, false); }},
      {"rename a user", ADMINISTRATOR, Member(u"name"), false, setting(u"name", DBValue::STRINGI, &renamed)},
      {"make a user an administrator", ADMINISTRATOR, Member(u"isAdmin"), false,
       setting(u"isAdmin", DBValue::BOOL, &yes)},
      {"set another's password", ADMINISTRATOR, Member(u"password"), false,
       setting(u"password", DBValue::STRINGI, &pw)},
      {"set another's group", ADMINISTRATOR, Member(u"clsGroup"), false, setting(u"clsGroup", DBValue::INT, &group)},
      {"set another's last login", ADMINISTRATOR, Member(u"lastLogin"), false,
       setting(u"lastLogin", DBValue::DBDATETIME, &when)},
      {"set another's member of the schema", ADMINISTRATOR, Member(u"note"), false,
       setting(u"note", DBValue::STRINGI, &note)},
      {"set another's current login", SERVER, Member(u"currentLogin"), false,
       setting(u"currentLogin", DBValue::UINT, &login)},
      {"set its own password", SELF, Member(u"password"), true, setting(u"password", DBValue::STRINGI, &pw)},
      {"rename itself", ADMINISTRATOR, Member(u"name"), true, setting(u"name", DBValue::STRINGI, &renamed)},
      {"make itself an administrator", ADMINISTRATOR, Member(u"isAdmin"), true,
       setting(u"isAdmin", DBValue::BOOL, &yes)},
      {"set its own group", ADMINISTRATOR, Member(u"clsGroup"), true, setting(u"clsGroup", DBValue::INT, &group)},
      {"set its own last login", ADMINISTRATOR, Member(u"lastLogin"), true,
       setting(u"lastLogin", DBValue::DBDATETIME, &when)},
      {"set its own member of the schema", ADMINISTRATOR, Member(u"note"), true,
       setting(u"note", DBValue::STRINGI, &note)},
      {"set its own current login", SERVER, Member(u"currentLogin"), true,
       setting(u"currentLogin", DBValue::UINT, &login)},
  };
  const struct {
    const char* name;
    RKString user, password;  // empty: no session (a console whose user does not exist)
    bool administers;
    bool server;  // the server's own work
  } sessions[] = {
      {"administrator", u"boss", u"Adm1n-pw", true, false},
      {"user", u"planner", u"Plan-pw!", false, false},
      {"denied user", u"guest", u"Guest-pw1", false, false},
      {"no session", u"", u"", false, false},
      {"the server's own work", u"", u"", true, true},
  };
  // Every stored member of a user as the root sees it.
  auto record = [&](SYSUser* u) {
    return Read<RKString>(u, Member(u"name")).AsUTF8() + "|" + Read<RKString>(u, Member(u"password")).AsUTF8() + "|" +
           std::to_string(Read<unsigned char>(u, Member(u"isAdmin"))) + "|" +
           std::to_string(Read<std::int32_t>(u, Member(u"clsGroup"))) + "|" +
           std::to_string(Read<RKDateTime>(u, Member(u"lastLogin")).GetTime()) + "|" +
           std::to_string(Read<std::uint32_t>(u, Member(u"currentLogin"))) + "|" +
           Read<RKString>(u, Member(u"note")).AsUTF8();
  };
  const std::size_t users = CountUsers();
  for (const auto& s : sessions)
    for (const Action& a : actions) {
      SCOPED_TRACE(std::string(s.name) + ": " + a.name);
      DBSessionI* session = s.user.empty() ? nullptr : OpenSession(db.get(), s.user, s.password);
      ASSERT_EQ(session != nullptr, !s.user.empty());
      SYSUser* self = session ? session->GetUserP() : nullptr;
      if (a.own && !self) continue;  // no self to write on
      SYSUser* target = a.own ? self : spare;
      const std::string spareBefore = record(spare), selfBefore = self ? record(self) : "";
      std::optional<ServerWork> asServer;
      if (s.server) asServer.emplace();
      DBTransaction* t = DBTransaction::Begin(db.get(), session, u"rights", nullptr, 0, nullptr);
      const bool allowed = s.server || (a.who != SERVER && s.administers) || (a.who == SELF && a.own && self);
      EXPECT_EQ(a.run(t, target), allowed);
      const std::vector<RKSmartPtr<RKErrorI>> errors = t->GetErrors();
      if (allowed) {
        EXPECT_TRUE(errors.empty());
        t->Rollback(true);
      } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]->GetNumber(), LS_ERR_READONLY);
        const auto* field = dynamic_cast<const DBErrorFld*>(errors[0].GetPtr());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetMemberP(), a.member);
        EXPECT_EQ(field->GetOwnerP(), a.member || std::string(a.name) == "delete a user" ? target : nullptr);
        EXPECT_NE(errors[0]->AsString().AsUTF8().find(a.who == SERVER ? "written by the server alone"
                                                                       : "only an administrator"),
                  std::string::npos)
            << errors[0]->AsString().AsUTF8();
        EXPECT_TRUE(t->Commit(0));  // refused: nothing changes
      }
      asServer.reset();
      EXPECT_EQ(CountUsers(), users);
      EXPECT_EQ(record(spare), spareBefore);
      if (self) {
        EXPECT_EQ(record(self), selfBefore);
      }
      if (session) {
        session->Disconnect();
        session->Release();
      }
    }
}

// A schema lets its users set a member of their own record as they set their password: the user
// sets its own, never another's, and only stored members of a user class can be let.
TEST_F(UsersTest, ASchemaLetsUsersSetAMemberOfTheirOwnRecord) {
  EXPECT_EQ(LetUsersSetTheirOwn(nullptr), nullptr);
  EXPECT_EQ(LetUsersSetTheirOwn(Member(u"currentLogin")), nullptr);  // the server's
  for (const char16_t* rights : {u"isAdmin", u"name", u"clsGroup", u"lastLogin"})  // the core's
    EXPECT_EQ(LetUsersSetTheirOwn(Member(rights)), nullptr) << RKString(rights).AsUTF8();
  EXPECT_EQ(LetUsersSetTheirOwn(schema->oddMember), nullptr);  // not a user's
  MTTrap* let = LetUsersSetTheirOwn(Member(u"note"));
  ASSERT_NE(let, nullptr);
  DBSessionI* session = OpenSession(db.get(), u"planner", u"Plan-pw!");
  ASSERT_NE(session, nullptr);
  const RKString note(u"mine");
  auto setNote = [&](SYSUser* u) {
    DBTransaction* t = DBTransaction::Begin(db.get(), session, u"note", nullptr, 0, nullptr);
    const bool set = u->Set(t, Member(u"note"), DBValue(DBValue::STRINGI, 0, &note));
    return !t->Commit(0) && set;
  };
  EXPECT_TRUE(setNote(planner));
  EXPECT_EQ(Read<RKString>(planner, Member(u"note")), note);
  EXPECT_FALSE(setNote(admin));
  EXPECT_TRUE(Read<RKString>(admin, Member(u"note")).empty());
  let->Delete();  // the leave taken back: the member is an administrator's again
  const RKString before = Read<RKString>(planner, Member(u"note"));
  EXPECT_FALSE(setNote(planner));
  EXPECT_EQ(Read<RKString>(planner, Member(u"note")), before);
  session->Disconnect();
  session->Release();
}

// A transaction that would leave no administrator fails at commit, also when another transaction
// takes the role from the other administrator meanwhile.
TEST_F(UsersTest, TheLastAdministratorStaysOne) {
  DBSessionI* session = OpenSession(db.get(), u"boss", u"Adm1n-pw");
  ASSERT_NE(session, nullptr);
  const unsigned char no = 0, yes = 1;
  auto begin = [&] { return DBTransaction::Begin(db.get(), session, u"admins", nullptr, 0, nullptr); };
  auto makeAdmin = [&](DBTransaction* t, SYSUser* u, const unsigned char& flag) {
    return u->Set(t, Member(u"isAdmin"), DBValue(DBValue::BOOL, 0, &flag));
  };
  auto refused = [&](DBTransaction* t, SYSUser* u) {
    const bool failed = t->Commit(0);
    const std::vector<RKSmartPtr<RKErrorI>> errors = t->GetErrors();
    return failed && errors.size() == 1 && errors[0]->GetNumber() == LS_ERR_READONLY &&
           static_cast<const DBError*>(errors[0].GetPtr())->GetOwnerP() == u &&
           errors[0]->AsString().AsUTF8().find("the last administrator") != std::string::npos;
  };
  const struct {
    const char* name;
    std::function<bool(DBTransaction*)> run;
  } cases[] = {
      {"delete it", [&](DBTransaction* t) { return admin->Delete(t); }},
      {"take its isAdmin", [&](DBTransaction* t) { return makeAdmin(t, admin, no); }},
  };
  for (const auto& c : cases) {
    DBTransaction* t = begin();
    EXPECT_TRUE(c.run(t)) << c.name;
    EXPECT_TRUE(refused(t, admin)) << c.name;
    EXPECT_FALSE(admin->IsDeleted(db->GetRootP(), false)) << c.name;
    EXPECT_EQ(Read<unsigned char>(admin, Member(u"isAdmin")), 1) << c.name;
  }
  // Two administrators: two transactions each take the role from one; one of them commits, the other
  // fails, and one administrator is left.
  DBTransaction* t = begin();
  ASSERT_TRUE(makeAdmin(t, planner, yes));
  ASSERT_FALSE(t->Commit(0));
  DBTransaction* first = begin();
  DBTransaction* second = begin();
  ASSERT_TRUE(makeAdmin(first, planner, no));
  ASSERT_TRUE(makeAdmin(second, admin, no));
  const bool firstFailed = first->Commit(0);
  const bool secondFailed = second->Commit(0);
  EXPECT_NE(firstFailed, secondFailed);
  EXPECT_EQ(Read<unsigned char>(admin, Member(u"isAdmin")) + Read<unsigned char>(planner, Member(u"isAdmin")), 1);
  session->Disconnect();
  session->Release();
}

// A change of a user that a transaction has not committed reaches no lookup of the committed users:
// neither on the transaction's thread nor on another, while it is the only one open as while others
// are; once rolled back it has left nothing.
TEST_F(UsersTest, ThreadsLookUpTheCommittedUsersWhateverAnOpenTransactionChanged) {
  const ServerWork asServer;
  LSServerConfig config;
  config.schedulerPassword = RKString();  // sessions open with the user's own password only
  config.deniedUsers = {u"planner"};
  ScopedConfig scoped(config);
  const RKString planned(u"planner"), bob(u"bob"), newPassword(u"New-pw-1");
  const unsigned char yes = 1;
  const struct {
    const char* name;
    std::function<bool(DBTransaction*)> change;
  } cases[] = {
      {"boss renamed planner", [&](DBTransaction* t) { return admin->Set(t, Member(u"name"), DBValue(DBValue::STRINGI, 0, &planned)); }},
      {"planner renamed bob", [&](DBTransaction* t) { return planner->Set(t, Member(u"name"), DBValue(DBValue::STRINGI, 0, &bob)); }},
      {"planner deleted", [&](DBTransaction* t) { return planner->Delete(t); }},
      {"planner's password set", [&](DBTransaction* t) { return planner->Set(t, Member(u"password"), DBValue(DBValue::STRINGI, 0, &newPassword)); }},
      {"planner made administrator", [&](DBTransaction* t) { return planner->Set(t, Member(u"isAdmin"), DBValue(DBValue::BOOL, 0, &yes)); }},
  };
  // What a lookup of the users finds: planner under its name, with its committed password and rights.
  auto expectCommitted = [&](const std::string& where) {
    EXPECT_EQ(db->FindUser(u"planner"), planner) << where;
    EXPECT_EQ(db->FindUser(u"boss"), admin) << where;
    EXPECT_EQ(db->FindUser(u"bob"), nullptr) << where;
    DBSessionI* s = OpenSession(db.get(), u"planner", u"Plan-pw!");
    EXPECT_NE(s, nullptr) << where;
    if (s) {
      EXPECT_EQ(s->GetUserP(), planner) << where;
      s->Disconnect();
      s->Release();
    }
    EXPECT_EQ(OpenSession(db.get(), u"planner", newPassword), nullptr) << where;
    EXPECT_EQ(GetOperAccess(planner), OA_NONE) << where;
  };
  for (const auto& c : cases)
    for (const bool other : {false, true}) {
      const std::string name = std::string(c.name) + (other ? ", another tree open" : ", alone");
      DBTransaction* t = BeginTrn(db.get());
      DBTransaction* second = other ? BeginTrn(db.get()) : nullptr;
      ASSERT_TRUE(c.change(t)) << name;
      expectCommitted(name + ", on its thread");
      std::thread([&] { expectCommitted(name + ", on another thread"); }).join();
      t->Rollback(true);
      if (second) second->Rollback(true);
      expectCommitted(name + ", rolled back");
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
