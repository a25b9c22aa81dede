// Users and access rights, and the built-in administrator that database creation and load ensure.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../classes/qsSchemaFixture.h"
#include "frame/qsDatabaseTraps.h"
#include "lodestore/Config.h"
#include "lodestore/Users.h"
#include "tarvandcore/RKConsole.h"

namespace {

class BOUserTest : public qsSchemaFixture {
 protected:
  void TearDown() override {
    RKConsoleStream::SetSinkForTest({});
    LSServerConfig::Install(LSServerConfig());
    qsSchemaFixture::TearDown();
  }

  static const qsBOUser_MetaInfo& Rec() { return *qsBOUser_MetaInfoP; }
  static const RKString& Text(DBTransaction* trn, const DBLObj* user, MTMemberI* member) {
    return *static_cast<const RKString*>(user->GetFast(trn, member));
  }
  static bool IsAdmin(DBTransaction* trn, const DBLObj* user) {
    return *static_cast<const unsigned char*>(user->GetFast(trn, Rec().isAdmin)) != 0;
  }
  static void SetText(DBTransaction* trn, DBLObj* user, MTMemberI* member, const RKString& text) {
    user->Set(trn, member, DBValue(DBValue::STRINGI, 0, &text));
  }
  static void SetAdmin(DBTransaction* trn, DBLObj* user, bool admin) {
    const unsigned char flag = admin ? 1 : 0;
    user->Set(trn, Rec().isAdmin, DBValue(DBValue::BOOL, 0, &flag));
  }
  BOUser* Admin() { return static_cast<BOUser*>(SYSUser::Find(db_->GetRootP(), nameAdmin, false)); }
  int UserCount() {
    DBVector users;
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
  EXPECT_EQ(DBIndex::Count(root, admin, qsBOUser_MetaInfoP->accessRightPV), 0);
  const RKString& stored = Text(root, admin, Rec().password);
  const RKString clear = LSServerConfig::Get().adminInitialPassword;
  EXPECT_NE(stored, clear);
  EXPECT_TRUE(lodestore::IsPasswordHash(stored));
  EXPECT_TRUE(lodestore::VerifyPassword(stored, clear));
  EXPECT_EQ(lodestore::GetOperAccess(admin), OA_EXEC);
  EXPECT_EQ(UserCount(), 1);
}

TEST_F(BOUserTest, TheInitialPasswordIsTheServersSettingAndNeverReachesTheConsole) {
  LSServerConfig config;
  ASSERT_TRUE(config.Set(LSServerConfig::kAdminPassword, "Kq7-vault-Zx"));
  LSServerConfig::Install(config);
  std::string console;
  RKConsoleStream::SetSinkForTest([&](std::string_view line) { console += line; });
  DBDatabase db(meta_.get(), RKString(u"second"));
  db.Create();
  SYSUser* admin = SYSUser::Find(db.GetRootP(), nameAdmin, false);
  ASSERT_NE(admin, nullptr);
  EXPECT_TRUE(lodestore::VerifyPassword(Text(db.GetRootP(), admin, Rec().password), RKString(u"Kq7-vault-Zx")));
  EXPECT_FALSE(lodestore::VerifyPassword(Text(db.GetRootP(), admin, Rec().password), RKString(u"start")));
  DBSessionI* session = db.CreateSession(nameAdmin, RKString(u"Kq7-vault-Zx"));
  ASSERT_NE(session, nullptr);
  session->Disconnect();
  session->Release();
  EXPECT_EQ(console.find("Kq7"), std::string::npos);
}

TEST_F(BOUserTest, ALoadMakesTheUserAnAdministratorAgainAndChangesNothingElse) {
  BOUser* admin = Admin();
  ASSERT_NE(admin, nullptr);
  std::optional<lodestore::ServerWork> asServer(std::in_place);  // a file changed by hand
  DBTransaction* trn = Begin();
  SetAdmin(trn, admin, false);
  admin->SetData(trn, RKString(u"night shift"));
  admin->SetDefaultAccess(trn, AC_Read);
  SetText(trn, admin, Rec().password, RKString(u"changed-pw"));
  ASSERT_FALSE(trn->Commit(0));
  DBTransaction* root = db_->GetRootP();
  const RKString hash = Text(root, admin, Rec().password);
  ASSERT_FALSE(IsAdmin(root, admin));
  asServer.reset();

  db_->Load();  // the load chain of the same database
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
  DBTransaction* trn = DBTransaction::Begin(&db, nullptr, RKString(u"import"), nullptr, 0, nullptr);
  auto* user = static_cast<BOUser*>(DBLObj::Add(trn, qs_MetaInfo_.BOUserP));
  SetText(trn, user, Rec().name, nameAdmin);
  user->SetData(trn, RKString(u"imported"));
  ASSERT_FALSE(trn->Commit(0));
  DBTransaction* root = db.GetRootP();
  ASSERT_FALSE(IsAdmin(root, user));
  asServer.reset();

  db.Load();
  EXPECT_EQ(SYSUser::Find(root, nameAdmin, false), user);
  EXPECT_TRUE(IsAdmin(root, user));
  EXPECT_EQ(user->GetData(root), RKString(u"imported"));
  EXPECT_EQ(user->GetDefaultAccess(root), 0);  // never set: the load does not give it one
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
  EXPECT_EQ(Entries(root, planner, rights), DBVector({calendars, orders, parameters}));
  EXPECT_EQ(Entries(root, buyer, rights), DBVector({buyerOrders}));
  EXPECT_TRUE(Entries(root, guest, rights).empty());
  EXPECT_EQ(orders->GetAccess(root), AC_Write);
  EXPECT_EQ(buyerOrders->GetAccess(root), AC_Read);
  EXPECT_EQ(buyerOrders->GetUserP(root), buyer);
  EXPECT_EQ(guest->GetDefaultAccess(root), 0);
  EXPECT_FALSE(IsAdmin(root, guest));
}

}  // namespace
