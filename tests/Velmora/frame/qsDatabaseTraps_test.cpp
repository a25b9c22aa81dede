// The module's traps: their installation, database creation and load (which versions are served,
// which databases, what a failed commit does), the fire-triggers trap, the round trip through the
// database file, and the module's unload.
#include "frame/qsDatabaseTraps.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/BOParameter.h"
#include "admin/BOUDF.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Persist.h"
#include "lodestore/Users.h"
#include "rules/BRTrnTrigger.h"
#include "tarvandcore/RKConsole.h"
#include "tarvandcore/RKDateTime.h"

namespace {

// The core's own traps (those of its users), which the module neither registers nor keeps.
bool IsCoreTrap(const MTTrap* t) { return t->GetName().AsUTF8().rfind("SYSUser::", 0) == 0; }

// What a begin-phase trap of the tests saw: each transaction begun, with its parent.
struct Begun {
  std::string name;
  DBTransaction* parent;
};
std::vector<Begun> g_begun;
void RecordBegin(DBTransaction_Traps_common* msg) {
  msg->PassOn();
  g_begun.push_back({msg->trnP->GetName().AsUTF8(), msg->trnP->GetParentP()});
}

// The name of the transactions that a validate-phase trap of the tests makes fail.
std::string g_failName;
void FailNamedTransaction(DBTransaction_Traps_common* msg) {
  msg->PassOn();
  if (msg->trnP->GetName().AsUTF8() == g_failName)
    msg->trnP->AddError(NewDBError(msg->trnP->GetMetaIP(), 20999, RKErrorI::E_NORMAL), nullptr);
}

// A fire-triggers trap of the tests on the sites, so that changing a site makes a pass happen.
int g_siteChanges = 0;
void CountSiteChange(DBLObj_Traps_set* msg) {
  msg->PassOn();
  ++g_siteChanges;
}

// Stand-ins for the site rule that the fire-triggers trap calls: each records the sites it is given.
std::vector<BOSite*> g_resolvedSites;
void RollBackTheTransaction(DBTransaction* trn, BOSite* site) {
  g_resolvedSites.push_back(site);
  trn->Rollback(true);  // which releases the transaction's sets
}
// A rule that fires the triggers while it resolves its site: the pass it starts resolves the set
// again, as the fire-triggers trap does (once: the nested pass does not nest further).
bool g_nested = false;
void FireTheTriggersFromTheRule(DBTransaction* trn, BOSite* site) {
  g_resolvedSites.push_back(site);
  if (!std::exchange(g_nested, true)) ResolveCollidingSites(trn, &FireTheTriggersFromTheRule);
}
BOSite* g_siteToAdd = nullptr;
void AddASiteToTheSet(DBTransaction* trn, BOSite* site) {
  g_resolvedSites.push_back(site);
  if (g_siteToAdd) BRTrnTrigger<BOSite>::Insert(trn, BOSiteI::CheckCollisions, std::exchange(g_siteToAdd, nullptr));
}

// Every row of every table of a database file, as text, by table.
std::map<std::string, std::vector<std::string>> Rows(const std::string& path) {
  std::map<std::string, std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const std::string& table : tables) {
    const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY 1, 2, 3";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\" ORDER BY 1").c_str(), -1, &st, nullptr);
    }
    std::vector<std::string>& out = rows[table];
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* text = sqlite3_column_text(st, c);
        row += (text ? reinterpret_cast<const char*>(text) : "NULL") + std::string("|");
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

class qsDatabaseTrapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_->Load();
    ASSERT_TRUE(plugin_->GetLoadErrors().empty());
    g_begun.clear();
    g_failName.clear();
    g_siteChanges = 0;
    g_resolvedSites.clear();
    g_siteToAdd = nullptr;
    g_nested = false;
    char dir[] = "/tmp/velmora-traps-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    RKConsoleStream::SetSinkForTest({});
    for (const char* f : {"/a.db", "/b.db"}) std::remove((dir_ + f).c_str());
    rmdir(dir_.c_str());
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
  }

  std::vector<MTTrap*> TrapsNamed(const char16_t* name) const {
    std::vector<MTTrap*> found;
    for (MTTrap* t : meta_->GetTraps())
      if (t->GetName() == RKString(name)) found.push_back(t);
    return found;
  }
  // Makes every change of a site's code queue a fire-triggers message, so that FireTriggers runs a
  // pass (the code only: the sites' own rule sets the time zone of each new site too).
  void WatchSites() {
    meta_->GetLObjMethod(DBLObj_MTMethod::SET)
        ->AddTrap(RKString(u"watch"), &CountSiteChange, meta_->GetPhaseMethod(PHASE_FIRE_TRIGGERS),
                  qs_MetaInfo_.BOSiteP, qsBOGeoLocation_MetaInfo_.code);
  }
  static BOSite* AddSite(DBTransaction* trn, const char16_t* code) {
    auto* site = static_cast<BOSite*>(DBLObj::Add(trn, qs_MetaInfo_.BOSiteP));
    site->SetCode(trn, RKString(code));
    return site;
  }
  static SYSUser* Admin(DBDatabase& db) { return SYSUser::Find(db.GetRootP(), nameAdmin, false); }
  static DBTransaction* Begin(DBDatabase& db, const char16_t* name = u"test") {
    return DBTransaction::Begin(&db, nullptr, RKString(name), nullptr, 0, nullptr);
  }

  RKScopedTimeZone zone_{"UTC"};
  RKFixedClock clock_{RKDateTime(1700000000)};
  std::unique_ptr<MTMeta> meta_ = std::make_unique<MTMeta>();
  std::unique_ptr<qsMTPlugin> plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
  std::string dir_;
};

TEST_F(qsDatabaseTrapsTest, InstallationAddsTheRuleTrapsThenTheThreeTrapsOfTheModuleAndKeepsThemAll) {
  const std::vector<MTTrap*> traps = meta_->GetTraps();
  ASSERT_EQ(TrapsNamed(u"BOUDF::SetValidate").size(), 1u);
  ASSERT_EQ(TrapsNamed(u"BOUDFValue::SetValidate").size(), 2u);
  EXPECT_EQ(TrapsNamed(u"BOUDFValue::SetValidate")[0]->GetMemberP(), qsBOUDFValue_MetaInfoP->boP);
  EXPECT_EQ(TrapsNamed(u"BOUDFValue::SetValidate")[1]->GetMemberP(), qsBOUDFValue_MetaInfoP->UDFP);
  for (MTTrap* rule : {TrapsNamed(u"BOUDF::SetValidate")[0], TrapsNamed(u"BOUDFValue::SetValidate")[0]})
    EXPECT_EQ(rule->GetPhaseP(), meta_->GetPhaseMethod(PHASE_VALIDATE));
  // After the rule traps, these three in this order (the scheduler's follow), each carrying the
  // meta model.
  auto at = std::find_if(traps.begin(), traps.end(),
                         [](const MTTrap* t) { return t->GetName() == RKString(u"CreateDatabaseTrigger"); });
  ASSERT_LE(at + 3, traps.end());
  const MTTrap* create = at[0];
  const MTTrap* load = at[1];
  const MTTrap* fire = at[2];
  EXPECT_EQ(create->GetName(), RKString(u"CreateDatabaseTrigger"));
  EXPECT_EQ(create->GetMethodP(), meta_->GetDatabaseMethod(DBDatabase_MTMethod::CREATE));
  EXPECT_EQ(load->GetName(), RKString(u"LoadDatabaseTrigger"));
  EXPECT_EQ(load->GetMethodP(), meta_->GetDatabaseMethod(DBDatabase_MTMethod::LOAD));
  EXPECT_EQ(fire->GetName(), RKString(u"DatabaseFireTrigger"));
  EXPECT_EQ(fire->GetMethodP(), meta_->GetPhaseMethod(PHASE_FIRE_TRIGGERS));
  for (const MTTrap* t : {create, load, fire}) EXPECT_EQ(t->extraInfoP, meta_.get());
  // Everything but the core's own traps (those of its users) is kept for the unload.
  std::vector<MTTrap*> module;
  for (MTTrap* t : traps)
    if (!IsCoreTrap(t)) module.push_back(t);
  EXPECT_EQ(plugin_->GetKeptTraps(), module);
}

TEST_F(qsDatabaseTrapsTest, ANewDatabaseHasItsParametersItsPlannerStartAndTheAdministrator) {
  DBDatabase db(meta_.get(), RKString(u"new"));
  db.Create();
  EXPECT_TRUE(db.GetChainFailures().empty());
  int parameters = 0;
  DBIterator it(db.GetRootP(), qs_MetaInfo_.BOParameterP, nullptr);
  while (it.FetchNext()) ++parameters;
  EXPECT_EQ(parameters, 137);
  EXPECT_EQ(BOParameter::GetPlannerStartDate(db.GetRootP()), RKDateTime(1700000000));  // the moment of creation
  EXPECT_NE(Admin(db), nullptr);
}

TEST_F(qsDatabaseTrapsTest, OnlyVersionTransactionsAreServed) {
  DBDatabase db(meta_.get(), RKString(u"versions"));
  DBTransaction* open = Begin(db, u"open before the creation");
  ASSERT_NE(open, nullptr);
  meta_->GetPhaseMethod(PHASE_BEGIN)->AddTrap(RKString(u"record"), &RecordBegin);
  db.Create();
  std::vector<std::string> names;
  for (const Begun& b : g_begun) {
    EXPECT_EQ(b.parent, db.GetRootP()) << b.name;  // never a child of the open transaction
    names.push_back(b.name);
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "CreateOrLoadDatabaseTrigger"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "CreateUserAdmin"), 1);
  EXPECT_NE(Admin(db), nullptr);
  EXPECT_TRUE(db.GetChainFailures().empty());
  open->Rollback(true);
}

TEST_F(qsDatabaseTrapsTest, ADatabaseOfAnotherSchemaIsLeftUntouched) {
  MTMeta other;
  DBDatabase db(&other, RKString(u"other schema"));
  // The module's create trap handed a database of another meta model, as a shared chain would.
  std::vector<MTTrap*> chain = TrapsNamed(u"CreateDatabaseTrigger");
  ASSERT_EQ(chain.size(), 1u);
  meta_->GetPhaseMethod(PHASE_BEGIN)->AddTrap(RKString(u"record"), &RecordBegin);
  DBDatabase_Traps_common1 msg;
  msg.chainP = &chain;
  msg.operFn = [](DBTrapMessage*) {};
  msg.dbP = &db;
  msg.trnP = db.GetRootP();
  msg.Run();
  EXPECT_TRUE(msg.operDone);  // the rest of the chain ran
  EXPECT_EQ(SYSUser::Find(db.GetRootP(), nameAdmin, false), nullptr);
  EXPECT_TRUE(g_begun.empty());
  // And through the other meta model's own chains: nothing of the module is there.
  db.Create();
  db.Load();
  EXPECT_EQ(SYSUser::Find(db.GetRootP(), nameAdmin, false), nullptr);
}

TEST_F(qsDatabaseTrapsTest, AFailedCommitOfTheParametersIsReportedAndTheDatabaseRefused) {
  // A database file made while everything works.
  std::unique_ptr<DBDatabase> good = lodestore::CreateDatabase(meta_.get(), RKString(u"good"));
  ASSERT_NE(good, nullptr);
  const std::string path = dir_ + "/a.db";
  ASSERT_TRUE(lodestore::SaveDatabase(good.get(), path).Ok());
  good.reset();

  meta_->GetPhaseMethod(PHASE_VALIDATE)->AddTrap(RKString(u"fail"), &FailNamedTransaction);
  g_failName = "CreateOrLoadDatabaseTrigger";
  std::string console;
  RKConsoleStream::SetSinkForTest([&](std::string_view line) { console += line; });

  DBDatabase db(meta_.get(), RKString(u"failing"));
  db.Create();
  ASSERT_EQ(db.GetChainFailures().size(), 1u);
  EXPECT_NE(db.GetChainFailures()[0].find("system parameters"), std::string::npos);
  EXPECT_EQ(Admin(db), nullptr);  // that version gets nothing more
  EXPECT_NE(console.find("Message 20999"), std::string::npos);  // the child's errors are printed
  EXPECT_NE(console.find("system parameters of the database 'failing' could not be committed"), std::string::npos);

  EXPECT_EQ(lodestore::CreateDatabase(meta_.get(), RKString(u"refused")), nullptr);
  std::unique_ptr<DBDatabase> loaded;
  const lodestore::PersistResult result = lodestore::LoadDatabase(meta_.get(), path, RKString(u"a"), loaded);
  EXPECT_EQ(result.code, lodestore::PERSIST_REFUSED);
  EXPECT_NE(result.message.find("system parameters"), std::string::npos);
  EXPECT_EQ(loaded, nullptr);
}

TEST_F(qsDatabaseTrapsTest, AFailedCommitOfTheAdministratorIsReportedToo) {
  meta_->GetPhaseMethod(PHASE_VALIDATE)->AddTrap(RKString(u"fail"), &FailNamedTransaction);
  g_failName = "CreateUserAdmin";
  RKConsoleStream::SetSinkForTest([](std::string_view) {});
  DBDatabase db(meta_.get(), RKString(u"no admin"));
  db.Create();
  ASSERT_EQ(db.GetChainFailures().size(), 1u);
  EXPECT_NE(db.GetChainFailures()[0].find("built-in administrator"), std::string::npos);
  EXPECT_EQ(Admin(db), nullptr);
}

TEST_F(qsDatabaseTrapsTest, TheFireTriggersTrapEmptiesTheSetOfCollidingSitesAndNeedsNone) {
  DBDatabase db(meta_.get(), RKString(u"sites"));
  db.Create();
  WatchSites();
  using Sites = BRTrnTrigger<BOSite>;
  // Without the set: nothing is made.
  DBTransaction* plain = Begin(db);
  AddSite(plain, u"Plain");
  plain->FireTriggers();
  EXPECT_EQ(Sites::FindTmp(plain, BOSiteI::CheckCollisions, false), nullptr);
  plain->Rollback(true);
  g_siteChanges = 0;

  // With sites in it: emptied at the pass, and the set stays on the transaction.
  DBTransaction* trn = Begin(db);
  BOSite* plant = AddSite(trn, u"Plant");
  BOSite* depot = AddSite(trn, u"Depot");
  ASSERT_TRUE(Sites::Insert(trn, BOSiteI::CheckCollisions, plant));
  ASSERT_TRUE(Sites::Insert(trn, BOSiteI::CheckCollisions, depot));
  // A rule's cursor left on the set: the pass that empties the set leaves it at the end.
  Sites* walked = Sites::FindTmp(trn, BOSiteI::CheckCollisions, false);
  walked->itr = walked->v.begin();
  trn->FireTriggers();
  ASSERT_EQ(g_siteChanges, 2);
  Sites* set = Sites::FindTmp(trn, BOSiteI::CheckCollisions, false);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->v.empty());
  EXPECT_EQ(set->itr, set->v.end());
  // An empty set stays empty.
  AddSite(trn, u"Hub");
  trn->FireTriggers();
  EXPECT_EQ(g_siteChanges, 3);
  EXPECT_EQ(Sites::FindTmp(trn, BOSiteI::CheckCollisions, false), set);
  EXPECT_TRUE(set->v.empty());
  // The fire-triggers phase of the commit empties it too.
  ASSERT_TRUE(Sites::Insert(trn, BOSiteI::CheckCollisions, plant));
  plant->SetCode(trn, RKString(u"Plant 2"));
  EXPECT_FALSE(trn->Commit(0));
  EXPECT_EQ(g_siteChanges, 4);
}

// The site rule may roll the transaction back, which releases the set being resolved: the
// resolution stops there. A site that the rule adds to the set is resolved in the same call.
TEST_F(qsDatabaseTrapsTest, ResolvingTheSitesStopsWhenTheSiteRuleEndsTheTransaction) {
  DBDatabase db(meta_.get(), RKString(u"sites"));
  db.Create();
  using Sites = BRTrnTrigger<BOSite>;
  DBTransaction* trn = Begin(db);
  BOSite* plant = AddSite(trn, u"Plant");
  BOSite* depot = AddSite(trn, u"Depot");
  BOSite* hub = AddSite(trn, u"Hub");
  g_siteToAdd = hub;
  ASSERT_TRUE(Sites::Insert(trn, BOSiteI::CheckCollisions, plant));
  ASSERT_TRUE(Sites::Insert(trn, BOSiteI::CheckCollisions, depot));
  ResolveCollidingSites(trn, &AddASiteToTheSet);
  std::vector<BOSite*> all{plant, depot, hub};
  std::sort(all.begin(), all.begin() + 2, Sites::Compare);  // the two of the set in set order, then the one added
  EXPECT_EQ(g_resolvedSites, all);
  EXPECT_TRUE(Sites::FindTmp(trn, BOSiteI::CheckCollisions, false)->v.empty());

  g_resolvedSites.clear();
  ASSERT_TRUE(Sites::Insert(trn, BOSiteI::CheckCollisions, plant));
  ASSERT_TRUE(Sites::Insert(trn, BOSiteI::CheckCollisions, depot));
  ResolveCollidingSites(trn, &RollBackTheTransaction);
  EXPECT_EQ(trn->GetState(), DBTransactionI::ROLLEDBACK);
  EXPECT_EQ(g_resolvedSites.size(), 1u);  // nothing more after the end
  EXPECT_EQ(Sites::FindTmp(trn, BOSiteI::CheckCollisions, false), nullptr);
}

// A site rule that fires the triggers starts a nested resolution of the set: the sites that pass
// resolves are not resolved again by the one that called the rule. Each site once.
TEST_F(qsDatabaseTrapsTest, ASiteRuleThatFiresTheTriggersResolvesNoSiteTwice) {
  DBDatabase db(meta_.get(), RKString(u"sites"));
  db.Create();
  using Sites = BRTrnTrigger<BOSite>;
  DBTransaction* trn = Begin(db);
  std::vector<BOSite*> sites{AddSite(trn, u"Plant"), AddSite(trn, u"Depot"), AddSite(trn, u"Hub")};
  for (BOSite* site : sites) ASSERT_TRUE(Sites::Insert(trn, BOSiteI::CheckCollisions, site));
  ResolveCollidingSites(trn, &FireTheTriggersFromTheRule);
  std::sort(sites.begin(), sites.end(), Sites::Compare);
  EXPECT_EQ(g_resolvedSites, sites);
  EXPECT_TRUE(Sites::FindTmp(trn, BOSiteI::CheckCollisions, false)->v.empty());
  trn->Rollback(true);
}

TEST_F(qsDatabaseTrapsTest, ADatabaseSavedLoadedAndSavedAgainIsUnchanged) {
  std::unique_ptr<DBDatabase> db = lodestore::CreateDatabase(meta_.get(), RKString(u"round trip"));
  ASSERT_NE(db, nullptr);
  DBTransaction* trn = Begin(*db);
  BOSite* site = AddSite(trn, u"Plant");
  BOUDF* colour = BOUDF::AddUDF(trn, RKString(u"Colour"), CT_BOSite);
  ASSERT_NE(BOUDFValue::AddUDFValue(trn, RKString(u"red"), colour, site), nullptr);
  {
    const lodestore::ServerWork asServer;  // access rights are an administrator's
    BOAccessRightI* right = BOAccessRightI::Add(trn);
    right->SetCode(trn, RKString(u"orders"));
    right->SetUserP(trn, static_cast<BOUser*>(Admin(*db)));
    right->SetAccess(trn, AC_Read);
  }
  ASSERT_FALSE(trn->Commit(0));
  const std::string first = dir_ + "/a.db";
  const std::string second = dir_ + "/b.db";
  ASSERT_TRUE(lodestore::SaveDatabase(db.get(), first).Ok());
  db.reset();

  RKClock::Advance(100000000);  // a later day: the load takes nothing stored from the clock
  std::unique_ptr<DBDatabase> loaded;
  const lodestore::PersistResult result = lodestore::LoadDatabase(meta_.get(), first, RKString(u"a"), loaded);
  ASSERT_TRUE(result.Ok()) << result.message;
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(BOParameter::GetPlannerStartDate(loaded->GetRootP()), RKDateTime(1700000000));  // kept by the load
  ASSERT_TRUE(lodestore::SaveDatabase(loaded.get(), second).Ok());
  const auto before = Rows(first);
  const auto after = Rows(second);
  EXPECT_EQ(before, after);
  EXPECT_EQ(before.at("BOUser").size(), 1u);
  EXPECT_EQ(before.at("BOParameter").size(), 137u);
  EXPECT_EQ(before.at("BOUDFValue").size(), 1u);
}

TEST_F(qsDatabaseTrapsTest, AfterTheUnloadNoTrapOfTheModuleRunsWhenTheDatabaseIsUsedAgain) {
  DBDatabase db(meta_.get(), RKString(u"kept"));
  db.Create();
  ASSERT_NE(Admin(db), nullptr);
  plugin_->Unload();
  for (MTTrap* t : meta_->GetTraps()) EXPECT_TRUE(IsCoreTrap(t)) << t->GetName().AsUTF8();
  WatchSites();
  EXPECT_TRUE(plugin_->GetKeptTraps().empty());

  // A definition the rule would refuse, a set the fire-triggers trap would empty, a load that would
  // make the user an administrator again: none of it happens.
  const lodestore::ServerWork asServer;  // the last administrator is made a user
  DBTransaction* trn = Begin(db);
  SYSUser* admin = Admin(db);
  const unsigned char no = 0;
  admin->Set(trn, qsBOUser_MetaInfoP->isAdmin, DBValue(DBValue::BOOL, 0, &no));
  BOUDF::AddUDF(trn, RKString(u"Colour"), CT_BOCalendar);
  BOSite* site = AddSite(trn, u"Plant");
  ASSERT_TRUE(BRTrnTrigger<BOSite>::Insert(trn, BOSiteI::CheckCollisions, site));
  trn->FireTriggers();
  EXPECT_EQ(g_siteChanges, 1);  // a pass ran
  EXPECT_FALSE(BRTrnTrigger<BOSite>::FindTmp(trn, BOSiteI::CheckCollisions, false)->v.empty());
  EXPECT_FALSE(trn->Commit(0));
  db.Load();
  EXPECT_EQ(*static_cast<const unsigned char*>(admin->GetFast(db.GetRootP(), qsBOUser_MetaInfoP->isAdmin)), 0);
  DBDatabase fresh(meta_.get(), RKString(u"after the unload"));
  fresh.Create();
  EXPECT_EQ(Admin(fresh), nullptr);
}

}  // namespace
