// Users and access rights, and the built-in administrator that database creation and load ensure.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../classes/qsSchemaFixture.h"
#include "frame/qsDatabaseTraps.h"
#include "lodestore/Config.h"
#include "lodestore/Users.h"
#include "lumaris/LMConsole.h"
#include "tarvandcore/RKConsole.h"

namespace {

// Checks who may change user records and access rights, and what the creation and load of a
// database do with the user named nameAdmin. The static helpers write and read members directly
// through the class's meta information, so a test can set up states and see stored values as they
// are. Writes go into a transaction of their own, and results are read through the root
// transaction, which shows what was committed. Begin opens transactions without a session, so
// tests that change user records through it hold a ServerWork meanwhile. Commit returns true when
// it fails, hence the ASSERT_FALSE around successful commits.
class BOUserTest : public qsSchemaFixture {
 protected:
  void TearDown() override {
    // The sink and the configuration outlive a test, so they are put back here, where a failed
    // ASSERT cannot skip it. The sink goes first: its lambda refers to a string local to the test,
    // which no longer exists when the base fixture shuts down.
    RKConsoleStream::SetSinkForTest({});
    LSServerConfig::Install(LSServerConfig());
    qsSchemaFixture::TearDown();
  }

  static const qsBOUser_MetaInfo& Rec() { return *qsBOUser_MetaInfoP; }
  // Returns a reference to the stored string, not a copy. The cast is unchecked, so the member
  // must be a string member.
  static const RKString& Text(DBTransaction* trn, const DBLObj* user, MTMemberI* member) {
    return *static_cast<const RKString*>(user->GetFast(trn, member));
  }
  static bool IsAdmin(DBTransaction* trn, const DBLObj* user) {
    // The flag is read as one byte, the same width SetAdmin writes.
    return *static_cast<const unsigned char*>(user->GetFast(trn, Rec().isAdmin)) != 0;
  }
  static void SetText(DBTransaction* trn, DBLObj* user, MTMemberI* member, const RKString& text) {
    // The value carries the address of the text, and the result of Set is dropped. Callers learn
    // of a refused write from the commit.
    user->Set(trn, member, DBValue(DBValue::STRINGI, 0, &text));
  }
  static void SetAdmin(DBTransaction* trn, DBLObj* user, bool admin) {
    const unsigned char flag = admin ? 1 : 0;
    user->Set(trn, Rec().isAdmin, DBValue(DBValue::BOOL, 0, &flag));
  }
  // Looks the user up anew on each call and gives null when there is none. The cast relies on the
  // administrator being a BOUser, which the first test verifies by its class.
  BOUser* Admin() { return static_cast<BOUser*>(SYSUser::Find(db_->GetRootP(), nameAdmin, false)); }
  int UserCount() {
    DBVector users;
    // Iterating SYSUser takes in BOUser records too, so a second administrator added by a load
    // would raise the count whichever of the two classes it had.
    DBIterator it(db_->GetRootP(), meta_->GetSYSUserClass(), nullptr);
    while (it.FetchNext()) users.push_back(it.GetCurrentP());
    return static_cast<int>(users.size());
  }
  DBTransaction* Begin() { return DBTransaction::Begin(db_.get(), nullptr, RKString(u"users"), nullptr, 0, nullptr); }
};

TEST_F(BOUserTest, ANewDatabaseHasTheAdministratorWithTheConfiguredPasswordHashed) {
  DBTransaction* root = db_->GetRootP();
  BOUser* admin = Admin();
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->GetClassP(), qs_MetaInfo_.BOUserP);
  EXPECT_TRUE(IsAdmin(root, admin));
  EXPECT_EQ(admin->GetDefaultAccess(root), AC_Write);
  EXPECT_TRUE(admin->GetData(root).empty());
  // The administrator has no access right records; its flag and default access are all that is
  // stored, and OA_EXEC is still expected below.
  EXPECT_EQ(DBIndex::Count(root, admin, qsBOUser_MetaInfoP->accessRightPV), 0);
  const RKString& stored = Text(root, admin, Rec().password);
  const RKString clear = LSServerConfig::Get().adminInitialPassword;
  // The three checks complete each other: a hash of some other password would pass the first two,
  // and only verifying the clear text shows that it is the configured one.
  EXPECT_NE(stored, clear);
  EXPECT_TRUE(lodestore::IsPasswordHash(stored));
  EXPECT_TRUE(lodestore::VerifyPassword(stored, clear));
  EXPECT_EQ(lodestore::GetOperAccess(admin), OA_EXEC);
  EXPECT_EQ(UserCount(), 1);
}

TEST_F(BOUserTest, TheInitialPasswordIsTheServersSettingAndNeverReachesTheConsole) {
  LSServerConfig config;
  ASSERT_TRUE(config.Set(LSServerConfig::kAdminPassword, "Kq7-vault-Zx"));
  // Has to be installed before Create, which takes the administrator's password from the installed
  // configuration. The fixture's own database already exists by now, so a second one is created on
  // the same schema.
  LSServerConfig::Install(config);
  std::string console;
  // Set before Create and left in place through the login, so lines printed by either are caught.
  RKConsoleStream::SetSinkForTest([&](std::string_view line) { console += line; });
  DBDatabase db(meta_.get(), RKString(u"second"));
  db.Create();
  SYSUser* admin = SYSUser::Find(db.GetRootP(), nameAdmin, false);
  ASSERT_NE(admin, nullptr);
  EXPECT_TRUE(lodestore::VerifyPassword(Text(db.GetRootP(), admin, Rec().password), RKString(u"Kq7-vault-Zx")));
  // A password that must fail, since a VerifyPassword that accepted everything would pass the
  // check above.
  EXPECT_FALSE(lodestore::VerifyPassword(Text(db.GetRootP(), admin, Rec().password), RKString(u"start")));
  DBSessionI* session = db.CreateSession(nameAdmin, RKString(u"Kq7-vault-Zx"));
  ASSERT_NE(session, nullptr);
  // The session is closed and its reference given back before the local database is destroyed at
  // the end of the test.
  session->Disconnect();
  session->Release();
  // Searching for the first characters alone also catches a password printed only in part.
  EXPECT_EQ(console.find("Kq7"), std::string::npos);
}

TEST_F(BOUserTest, ALoadMakesTheUserAnAdministratorAgainAndChangesNothingElse) {
  BOUser* admin = Admin();
  ASSERT_NE(admin, nullptr);
  // Held in an optional so that it can end before the load, which must restore the flag without
  // the test's ServerWork.
  std::optional<lodestore::ServerWork> asServer(std::in_place);  // a file changed by hand
  DBTransaction* trn = Begin();
  SetAdmin(trn, admin, false);
  admin->SetData(trn, RKString(u"night shift"));
  admin->SetDefaultAccess(trn, AC_Read);
  // Clear text goes in, but the stored value verifies as a hash further down, so the hashing
  // happens on the way into the database.
  SetText(trn, admin, Rec().password, RKString(u"changed-pw"));
  ASSERT_FALSE(trn->Commit(0));
  DBTransaction* root = db_->GetRootP();
  // Copied on purpose: a reference to the stored string would compare the value with itself after
  // the load and could not show a change.
  const RKString hash = Text(root, admin, Rec().password);
  // Makes sure the flag really was cleared; otherwise the check after the load would prove
  // nothing.
  ASSERT_FALSE(IsAdmin(root, admin));
  asServer.reset();

  db_->Load();  // the load chain of the same database
  // The same object is expected, not just an equal one, so the pointer taken before the load can
  // still be used below.
  EXPECT_EQ(Admin(), admin);
  EXPECT_TRUE(IsAdmin(root, admin));
  EXPECT_EQ(admin->GetData(root), RKString(u"night shift"));
  EXPECT_EQ(admin->GetDefaultAccess(root), AC_Read);
  EXPECT_EQ(Text(root, admin, Rec().password), hash);
  EXPECT_TRUE(lodestore::VerifyPassword(hash, RKString(u"changed-pw")));
  EXPECT_EQ(UserCount(), 1);
}

TEST_F(BOUserTest, AUserOfTheAdministratorsNameMadeOtherwiseIsKeptAndMadeAdministrator) {
  DBDatabase db(meta_.get(), RKString(u"made elsewhere"));  // no chain has run yet
  std::optional<lodestore::ServerWork> asServer(std::in_place);  // an import of the server's
  // Begin is bound to db_, so the transaction on this local database is opened directly.
  DBTransaction* trn = DBTransaction::Begin(&db, nullptr, RKString(u"import"), nullptr, 0, nullptr);
  auto* user = static_cast<BOUser*>(DBLObj::Add(trn, qs_MetaInfo_.BOUserP));
  SetText(trn, user, Rec().name, nameAdmin);
  user->SetData(trn, RKString(u"imported"));
  ASSERT_FALSE(trn->Commit(0));
  DBTransaction* root = db.GetRootP();
  // A new user is no administrator until something sets the flag, so the later true value can only
  // come from the load.
  ASSERT_FALSE(IsAdmin(root, user));
  asServer.reset();

  db.Load();
  EXPECT_EQ(SYSUser::Find(root, nameAdmin, false), user);
  EXPECT_TRUE(IsAdmin(root, user));
  EXPECT_EQ(user->GetData(root), RKString(u"imported"));
  EXPECT_EQ(user->GetDefaultAccess(root), 0);  // never set: the load does not give it one
  // The configured initial password goes to an administrator that creation adds itself; a user
  // that was already there keeps its password member, here still empty.
  EXPECT_TRUE(Text(root, user, Rec().password).empty());
}

TEST_F(BOUserTest, RightsAreReachedPerUserInCodeOrderAndACodeMayBeGrantedToSeveralUsers) {
  const lodestore::ServerWork asServer;
  DBTransaction* trn = Begin();
  auto addUser = [&](const char16_t* name) {
    auto* user = static_cast<BOUser*>(DBLObj::Add(trn, qs_MetaInfo_.BOUserP));
    SetText(trn, user, Rec().name, RKString(name));
    return user;
  };
  auto grant = [&](BOUser* user, const char16_t* code, BOAccessType level) {
    BOAccessRightI* right = BOAccessRightI::Add(trn);
    right->SetCode(trn, RKString(code));
    // Setting the link is enough to put the right into that user's accessRightPV index, where it
    // is looked up below.
    right->SetUserP(trn, user);
    right->SetAccess(trn, level);
    return right;
  };
  BOUser* planner = addUser(u"planner");
  BOUser* buyer = addUser(u"buyer");
  BOUser* guest = addUser(u"guest");  // no rights, no default access: accepted as it is
  BOAccessRightI* orders = grant(planner, u"orders", AC_Write);
  BOAccessRightI* calendars = grant(planner, u"calendars", AC_Read);
  BOAccessRightI* parameters = grant(planner, u"parameters", AC_Denied);
  BOAccessRightI* buyerOrders = grant(buyer, u"orders", AC_Read);
  ASSERT_FALSE(trn->Commit(0));

  DBTransaction* root = db_->GetRootP();
  MTIndex* rights = static_cast<MTIndex*>(qsBOUser_MetaInfoP->accessRightPV);
  // The rights were granted as orders, calendars, parameters but come back as calendars, orders,
  // parameters, so the index sorts by code and not by time of creation.
  EXPECT_EQ(Entries(root, planner, rights), DBVector({calendars, orders, parameters}));
  // Both users hold a right with the code orders, and each index lists only its own user's.
  EXPECT_EQ(Entries(root, buyer, rights), DBVector({buyerOrders}));
  EXPECT_TRUE(Entries(root, guest, rights).empty());
  EXPECT_EQ(orders->GetAccess(root), AC_Write);
  EXPECT_EQ(buyerOrders->GetAccess(root), AC_Read);
  EXPECT_EQ(buyerOrders->GetUserP(root), buyer);
  EXPECT_EQ(guest->GetDefaultAccess(root), 0);
  EXPECT_FALSE(IsAdmin(root, guest));
}

// Access rights and a user's record are rights data: a user who is no administrator sets its own
// data and password only; adding, changing, moving (by its link or by the other user's index) or
// deleting an access right, a default access, or anything of another user's record takes an
// administrator (or the server's own work). A refusal is the core's refused write, and the commit
// changes nothing.
class BOUserRightsTest : public BOUserTest {
 protected:
  void SetUp() override {
    BOUserTest::SetUp();
    // Ends the transaction opened by the base fixture before the users are added in a separate
    // one.
    trn_->Rollback(true);
    // Lasts until SetUp returns, so the test bodies start without it and have to ask for it
    // themselves.
    const lodestore::ServerWork asServer;
    DBTransaction* trn = Begin();
    planner_ = static_cast<BOUser*>(AddUser(trn, RKString(u"planner"), RKString(u"Pw-12345")));
    buyer_ = static_cast<BOUser*>(AddUser(trn, RKString(u"buyer"), RKString(u"Pw-67890")));
    right_ = Grant(trn, planner_, u"orders", AC_Read);
    ASSERT_FALSE(trn->Commit(0));
    trn_ = Begin();
  }
  static BOAccessRightI* Grant(DBTransaction* trn, BOUser* user, const char16_t* code, BOAccessType level) {
    BOAccessRightI* right = BOAccessRightI::Add(trn);
    // A refused Add gives null, which the action table takes as the refusal. Going on would use a
    // null pointer.
    if (!right) return nullptr;
    right->SetCode(trn, RKString(code));
    right->SetUserP(trn, user);
    right->SetAccess(trn, level);
    return right;
  }
  // The users and access rights as committed, one line each.
  std::string Committed() {
    // Read through the root, so changes of a transaction still open do not appear. Comparing two
    // of these texts shows whether anything was committed in between.
    DBTransaction* root = db_->GetRootP();
    std::string text;
    DBLObj* current = nullptr;
    // The iterator puts each object it fetches into current; the cast is right because only BOUser
    // records are iterated.
    DBIterator users(root, qs_MetaInfo_.BOUserP, &current);
    while (users.FetchNext()) {
      auto* u = static_cast<BOUser*>(current);
      // The stored password is part of the line, so even a change of the hash alone makes the
      // texts differ.
      text += Text(root, u, Rec().name).AsUTF8() + " " + Text(root, u, Rec().password).AsUTF8() + " " +
              std::to_string(IsAdmin(root, u)) + " " + u->GetData(root).AsUTF8() + " " +
              std::to_string(u->GetDefaultAccess(root)) + " " +
              std::to_string(*static_cast<const std::int32_t*>(u->GetFast(root, Rec().clsGroup))) + " " +
              std::to_string(static_cast<const RKDateTime*>(u->GetFast(root, Rec().lastLogin))->GetTime()) + "\n";
    }
    DBIterator rights(root, qs_MetaInfo_.BOAccessRightP, &current);
    while (rights.FetchNext()) {
      auto* r = static_cast<BOAccessRight*>(current);
      text += "right " + r->GetCode(root).AsUTF8() + " " + std::to_string(r->GetAccess(root)) + " " +
              (r->GetUserP(root) ? Text(root, r->GetUserP(root), Rec().name).AsUTF8() : "-") + "\n";
    }
    return text;
  }

  BOUser* planner_ = nullptr;
  BOUser* buyer_ = nullptr;
  BOAccessRightI* right_ = nullptr;
};

TEST_F(BOUserRightsTest, AUserSetsOnlyItsOwnDataAndPasswordAndAnAdministratorTheRest) {
  trn_->Rollback(true);
  const RKString text(u"night shift");
  const std::int32_t group = 3;
  const RKDateTime when(1800000000);
  auto right = [&] { return static_cast<BOAccessRight*>(right_); };
  enum Who { ADMINISTRATOR, SELF };
  const struct {
    const char* name;
    Who who;
    // Gives true when the write was accepted; the loop compares this with what the session may do.
    std::function<bool(DBTransaction*)> run;
  } actions[] = {
      {"its own data", SELF, [&](DBTransaction* t) { return planner_->Set(t, Rec().data, DBValue(DBValue::STRINGI, 0, &text)); }},
      {"its own password", SELF,
       [&](DBTransaction* t) { return planner_->Set(t, Rec().password, DBValue(DBValue::STRINGI, 0, &text)); }},
      {"its own default access", ADMINISTRATOR, [&](DBTransaction* t) {
         const int level = AC_Write;
         return planner_->Set(t, Rec().defaultAccess, DBValue(DBValue::INT, 0, &level));
       }},
      {"its own group", ADMINISTRATOR,
       [&](DBTransaction* t) { return planner_->Set(t, Rec().clsGroup, DBValue(DBValue::INT, 0, &group)); }},
      {"its own last login", ADMINISTRATOR,
       [&](DBTransaction* t) { return planner_->Set(t, Rec().lastLogin, DBValue(DBValue::DBDATETIME, 0, &when)); }},
      {"another's data", ADMINISTRATOR,
       [&](DBTransaction* t) { return Admin()->Set(t, Rec().data, DBValue(DBValue::STRINGI, 0, &text)); }},
      {"another's default access", ADMINISTRATOR, [&](DBTransaction* t) {
         const int level = AC_Denied;
         return buyer_->Set(t, Rec().defaultAccess, DBValue(DBValue::INT, 0, &level));
       }},
      {"add an access right", ADMINISTRATOR, [&](DBTransaction* t) { return Grant(t, planner_, u"X", AC_Write) != nullptr; }},
      {"raise an access right", ADMINISTRATOR, [&](DBTransaction* t) {
         const int level = AC_Write;
         return right()->Set(t, qsBOAccessRight_MetaInfoP->access, DBValue(DBValue::INT, 0, &level));
       }},
      {"rename an access right", ADMINISTRATOR, [&](DBTransaction* t) {
         const RKString code(u"all");
         return right()->Set(t, qsBOAccessRight_MetaInfoP->code, DBValue(DBValue::STRINGI, 0, &code));
       }},
      {"move an access right by its link", ADMINISTRATOR, [&](DBTransaction* t) {
         // An OBJECTP value takes the address of a pointer, so the target needs a variable of its
         // own of type DBLObj*.
         DBLObj* to = buyer_;
         return right()->Set(t, qsBOAccessRight_MetaInfoP->userP, DBValue(DBValue::OBJECTP, 0, &to));
       }},
      {"move an access right by the other user's index", ADMINISTRATOR,
       [&](DBTransaction* t) { return DBIndex::InsertRemove(t, buyer_, Rec().accessRightPV, right(), true); }},
      {"delete an access right", ADMINISTRATOR,
       [&](DBTransaction* t) { return right()->Delete(t) && right()->IsDeleted(t, false); }},
  };
  const struct {
    const char* name;
    RKString user, password;  // empty: the server's own work, without a session
    bool administers;
  } sessions[] = {
      {"administrator", nameAdmin, LSServerConfig::Get().adminInitialPassword, true},
      {"planner", u"planner", u"Pw-12345", false},
      {"the server's own work", u"", u"", true},
  };
  // Runs 3 sessions against 13 actions, 39 pairs in all. The administrator and the server's own
  // work may do all 13, the planner only the 2 marked SELF, which leaves 11 refusals.
  for (const auto& s : sessions)
    for (const auto& a : actions) {
      SCOPED_TRACE(std::string(s.name) + ": " + a.name);
      DBSessionI* session = s.user.empty() ? nullptr : db_->CreateSession(s.user, s.password);
      ASSERT_EQ(session != nullptr, !s.user.empty());
      std::optional<lodestore::ServerWork> asServer;
      if (!session) asServer.emplace();
      // Taken after the login, so that whatever the login writes to the user is already in it and
      // does not look like an effect of the action.
      const std::string before = Committed();
      DBTransaction* t = DBTransaction::Begin(db_.get(), session, RKString(u"rights"), nullptr, 0, nullptr);
      // SELF means planner_, so it helps only the planner's session; the other two are allowed by
      // administers.
      const bool allowed = s.administers || (a.who == SELF && s.user == RKString(u"planner"));
      EXPECT_EQ(a.run(t), allowed);
      if (allowed) {
        EXPECT_TRUE(t->GetErrors().empty());
        // Undoes the accepted action, so the next pair finds the same right and users again, even
        // after a delete.
        t->Rollback(true);
      } else {
        // Without this, an empty error list would skip the loop and pass unnoticed.
        ASSERT_FALSE(t->GetErrors().empty());
        for (const RKSmartPtr<RKErrorI>& e : t->GetErrors()) {
          EXPECT_EQ(e->GetNumber(), LS_ERR_READONLY);
          EXPECT_NE(e->AsString().AsUTF8().find("only an administrator"), std::string::npos) << e->AsString().AsUTF8();
        }
        EXPECT_TRUE(t->Commit(0));  // refused: nothing changes
      }
      asServer.reset();
      EXPECT_EQ(Committed(), before);
      if (session) {
        session->Disconnect();
        session->Release();
      }
    }
  // Leaves an open transaction in trn_ again, as SetUp did.
  trn_ = Begin();
}

// The same from the server's console working for a user who is no administrator: each refusal is
// one numbered error and nothing changes; the user's own data and password are set.
TEST_F(BOUserRightsTest, TheConsoleOfAUserWhoIsNoAdministratorChangesNoRights) {
  trn_->Rollback(true);
  LSServerConfig config;
  config.consoleUser = RKString(u"planner");
  // Installed before the console is made, so that it works as the planner instead of the default
  // user.
  LSServerConfig::Install(config);
  std::ostringstream out;
  lumaris::LMConsole console(*db_, "rights.db", out);
  const std::string before = Committed();
  // Ten commands, each of which must be refused. An access right is addressed by its user and
  // code, so planner/orders is the one granted in SetUp.
  for (const char* line : {"add BOAccessRight code=X access=AC_Write userP=planner",
                           "set BOUser planner defaultAccess=AC_Write", "set BOUser admin data=hacked",
                           "set BOUser admin lastLogin=\"2030/01/01 00:00:00\"", "set BOUser buyer clsGroup=4",
                           "set BOUser admin currentLogin=5", "set BOUser planner currentLogin=5",
                           "set BOAccessRight planner/orders access=AC_Write",
                           "set BOAccessRight planner/orders userP=buyer", "delete BOAccessRight planner/orders"}) {
    SCOPED_TRACE(line);
    // Emptied for each command, or the error of an earlier one would satisfy the checks of the
    // next.
    out.str("");
    console.Execute(line);
    const std::string printed = out.str();
    EXPECT_NE(printed.find("error 2104"), std::string::npos) << printed;
    EXPECT_NE(printed.find("nothing was changed"), std::string::npos) << printed;
    EXPECT_EQ(Committed(), before);
  }
  out.str("");
  console.Execute("set BOUser planner data=mine");
  console.Execute("set BOUser planner password=Other-pw1");
  // The output was not emptied between the two commands, so this covers both.
  EXPECT_EQ(out.str().find("error"), std::string::npos) << out.str();
  EXPECT_EQ(planner_->GetData(db_->GetRootP()), RKString(u"mine"));
  EXPECT_TRUE(lodestore::VerifyPassword(Text(db_->GetRootP(), planner_, Rec().password), RKString(u"Other-pw1")));
  trn_ = Begin();
}

}  // namespace
