// Signal records: their keys and required links, their validation (signal type, user, forged owner
// members) and the completion of a new record; its rows written only by who may write it; a deleted
// record takes its triggers and its rows with it.
#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>

#include "SIGFixture.h"
#include "classes/IBOSite.h"
#include "lodestore/Users.h"
#include "lumaris/LMConsole.h"

namespace {

class SIGRecordTest : public SIGFixture {
 protected:
  // The administrator's trigger `code`, every minute from the next one, committed, and its record.
  std::pair<BOEventTrigger*, SIGInstance*> AdministratorsTrigger(const RKString& code) {
    BOEventTrigger* trigger = BOEventTrigger::AddEventTrigger(trn_, code, RKString(u""), RKClock::Now() + 60,
                                                              RKDateTime::minimum, 60, RT_EverySeconds);
    Commit();
    return {trigger, static_cast<SIGInstance*>(trigger->GetSignalInstanceP(trn_))};
  }
  // An argument and a result of `record`, committed.
  std::pair<SIGInstanceParamI*, SIGResultI*> AddRows(SIGInstance* record) {
    SIGInstanceParamI* param = SIGInstanceParamI::Add(trn_);
    param->SetParamSeq(trn_, 0);
    param->SetSigInstanceP(trn_, record);
    SIGResultI* result = SIGResultI::Add(trn_);
    result->SetSigInstanceP(trn_, record);
    result->SetRaisedOn(trn_, RKClock::Now());
    Commit();
    return {param, result};
  }
};

TEST_F(SIGRecordTest, SameIdentifierUserAndVersionIsADuplicate) {
  SIGInstance* first = AddRecord();
  SIGInstance* second = AddRecord();
  second->SetSignalID(trn_, first->GetObjectID());
  first->SetSignalID(trn_, first->GetObjectID());
  const std::vector<std::string> errors = CommitErrors();
  EXPECT_NE(std::find_if(errors.begin(), errors.end(),
                         [](const std::string& e) { return e.rfind(std::to_string(LS_ERR_DUPLICATE), 0) == 0; }),
            errors.end());
}

TEST_F(SIGRecordTest, ArgumentsAndResultsNeedTheirRecord) {
  struct Case {
    const char* what;
    bool withRecord;
    bool withDate;
    bool ok;
  };
  for (const Case& c : {Case{"argument without record", false, false, false}, Case{"argument with record", true, false, true},
                        Case{"result without record", false, true, false},
                        Case{"result with record and date", true, true, true}}) {
    SCOPED_TRACE(c.what);
    SIGInstance* record = AddRecord();
    if (std::string(c.what).rfind("argument", 0) == 0) {
      SIGInstanceParamI* param = SIGInstanceParamI::Add(trn_);
      param->SetParamSeq(trn_, 0);
      if (c.withRecord) param->SetSigInstanceP(trn_, record);
    } else {
      SIGResultI* result = SIGResultI::Add(trn_);
      if (c.withRecord) result->SetSigInstanceP(trn_, record);
      if (c.withDate) result->SetRaisedOn(trn_, RKClock::Now());
    }
    const std::vector<std::string> errors = CommitErrors();
    EXPECT_EQ(errors.empty(), c.ok) << ::testing::PrintToString(errors);
    if (!c.ok && !errors.empty()) {
      EXPECT_EQ(errors.front().substr(0, 4), std::to_string(LS_ERR_REQUIRED));
    }
  }
}

TEST_F(SIGRecordTest, AddValidatesSignalTypeAndUser) {
  struct Case {
    const char16_t* type;
    const char16_t* user;
    std::vector<std::string> errors;
  };
  for (const Case& c : {Case{kTestSignal, u"planner", {}}, Case{u"No such signal", u"planner", {"2112"}},
                        Case{kTestSignal, u"nobody", {"2111"}}, Case{u"No such signal", u"nobody", {"2112"}}}) {
    SCOPED_TRACE(RKString(c.type).AsUTF8() + " / " + RKString(c.user).AsUTF8());
    AddRecord(trn_, RKString(c.user), c.type);
    std::vector<std::string> numbers;  // 2111 names the record
    for (const std::string& error : CommitErrors()) numbers.push_back(error.substr(0, error.find(' ')));
    EXPECT_EQ(numbers, c.errors);
  }
}

// Records live in the main version only: adding, changing or deleting one in another version is
// refused with 2121 and changes nothing.
TEST_F(SIGRecordTest, OtherVersionsRefuseRecordChanges) {
  SIGInstance* record = AddRecord();
  Commit();
  const std::size_t live = LiveCount();
  DBTransaction* version = db_->BeginTestVersion(RKString(u"what-if"));
  ASSERT_NE(version, nullptr);
  struct Case {
    const char* what;
    std::function<void(DBTransaction*)> change;
  };
  const Case cases[] = {
      {"add", [this](DBTransaction* t) { AddRecord(t); }},
      {"set", [record](DBTransaction* t) { record->SetTimeInterval(t, 300); }},
      {"delete", [record](DBTransaction* t) { record->Delete(t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DBTransaction* trn = DBTransaction::Begin(db_.get(), session_, RKString(u"test"), version, 0, nullptr);
    ASSERT_NE(trn, nullptr);
    ASSERT_EQ(trn->GetVersionTrnP(), version);
    c.change(trn);
    EXPECT_TRUE(trn->Commit(0));
    std::vector<std::string> errors = ErrorLines(trn);  // one per record message validated
    errors.erase(std::unique(errors.begin(), errors.end()), errors.end());
    EXPECT_EQ(errors, std::vector<std::string>{"2121"});
    EXPECT_EQ(trn_->GetPFromID(record->GetObjectID()), record);
    EXPECT_EQ(record->GetTimeInterval(trn_), 60);
    EXPECT_EQ(LiveCount(), live);
  }
}

TEST_F(SIGRecordTest, NewRecordIsCompletedAtFireTriggers) {
  SIGInstance* own = AddRecord();
  SIGInstance* named = AddRecord();
  named->SetSignalID(trn_, 4242);
  DBTransaction* trn = trn_;
  Commit();
  EXPECT_EQ(own->GetSignalID(trn_), own->GetObjectID());
  EXPECT_EQ(named->GetSignalID(trn_), 4242u);
  EXPECT_EQ(own->GetTrnName(trn_), Root()->GetName());
  EXPECT_EQ(trn->GetState(), DBTransactionI::SECOND_PHASE_OK);
}

// A session that is no administrator's writes only its own records; an administrator writes any.
TEST_F(SIGRecordTest, ForgedOwnerMembersAreRefusedNamingTheMember) {
  struct Case {
    const char* what;
    bool administrator;
    void (*forge)(DBTransaction*, SIGInstance*);
    const char16_t* member;  // refused member, or null: allowed
    bool setOnly = false;    // a new record gets its version's name at fire-triggers anyway
  };
  const Case cases[] = {
      {"own record", false, [](DBTransaction*, SIGInstance*) {}, nullptr},
      {"another user's name", false, [](DBTransaction* t, SIGInstance* r) { r->SetUserName(t, nameAdmin); }, u"userName"},
      {"another identifier", false, [](DBTransaction* t, SIGInstance* r) { r->SetSignalID(t, r->GetObjectID() + 1000); },
       u"signalID"},
      {"another version's name", false, [](DBTransaction* t, SIGInstance* r) { r->SetTrnName(t, RKString(u"what-if")); },
       u"trnName", true},
      {"administrator: another user's name", true,
       [](DBTransaction* t, SIGInstance* r) { r->SetUserName(t, RKString(u"planner")); }, nullptr},
      {"administrator: another identifier", true,
       [](DBTransaction* t, SIGInstance* r) { r->SetSignalID(t, r->GetObjectID() + 1000); }, nullptr},
  };
  for (const Case& c : cases) {
    for (bool onAdd : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (onAdd ? " (add)" : " (set)"));
      DBTransaction* trn = Begin(c.administrator ? session_ : PlannerSession());
      SIGInstance* record = AddRecord(trn, c.administrator ? nameAdmin : RKString(u"planner"));
      if (!onAdd) {
        ASSERT_FALSE(trn->Commit(0)) << Errors(trn);
        trn = Begin(c.administrator ? session_ : PlannerSession());
      }
      c.forge(trn, record);
      const bool failed = trn->Commit(DBTransaction::KEEP_IF_ANY_ERRORS);
      const std::vector<std::string> refused = RefusedMembers(trn);
      if (c.member && !(onAdd && c.setOnly)) {
        EXPECT_TRUE(failed);
        EXPECT_EQ(refused, std::vector<std::string>{RKString(c.member).AsUTF8()});
        trn->Rollback(true);
      } else {
        EXPECT_FALSE(failed) << Errors(trn);
        EXPECT_TRUE(refused.empty());
      }
    }
  }
}

// Another user's record is not the planner's to change, whatever the member: the refusal names the
// member written and says whose the record is and who may change it.
TEST_F(SIGRecordTest, ChangingAnotherUsersRecordIsRefusedNamingTheMemberWritten) {
  SIGInstance* record = AddRecord();
  Commit();
  const struct {
    const char* member;
    void (*write)(DBTransaction*, SIGInstance*);
  } cases[] = {
      {"isSuspended", [](DBTransaction* t, SIGInstance* r) { r->SetIsSuspended(t, 1); }},
      {"timeInterval", [](DBTransaction* t, SIGInstance* r) { r->SetTimeInterval(t, 1); }},
      {"nextRun", [](DBTransaction* t, SIGInstance* r) { r->SetNextRun(t, RKClock::Now() + 60); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    DBTransaction* trn = Begin(PlannerSession());
    c.write(trn, record);
    EXPECT_TRUE(trn->Commit(DBTransaction::KEEP_IF_ANY_ERRORS));
    EXPECT_EQ(RefusedMembers(trn), std::vector<std::string>{c.member});
    ASSERT_EQ(trn->GetErrors().size(), 1u);
    const std::vector<RKString>& params = trn->GetErrors().front()->GetParams();
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].AsUTF8(), "the signal record is user " + nameAdmin.AsUTF8() +
                                      "'s: only an administrator or the user a signal record names may change it");
    trn->Rollback(true);
  }
  EXPECT_EQ(record->GetTimeInterval(trn_), 60);
}

// The planner's console prints that refusal as one line naming the member given, with the reason.
TEST_F(SIGRecordTest, ThePlannersConsoleNamesTheMemberGivenAndTheReason) {
  SIGInstance* record = AddRecord();
  Commit();
  trn_->Rollback(true);
  LSServerConfig config = LSServerConfig::Get();
  config.consoleUser = RKString(u"planner");
  LSServerConfig::Install(config);
  PlannerSession();  // the planner exists
  std::ostringstream out;
  {
    lumaris::LMConsole console(*db_, "records.db", out);
    console.Execute("set SIGInstance #" + std::to_string(record->GetObjectID()) + " timeInterval=1");
  }
  const std::string printed = out.str();
  EXPECT_EQ(printed.rfind("commit refused (1 error); nothing was changed\n", 0), 0u) << printed;
  EXPECT_NE(printed.find("  1. error 2104 on SIGInstance " + std::to_string(record->GetObjectID()) + "/" +
                         nameAdmin.AsUTF8() + "/"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find(" member timeInterval: "), std::string::npos) << printed;
  // (Without the server's message texts the console shows the error's number and its parameter.)
  EXPECT_NE(printed.find("the signal record is user " + nameAdmin.AsUTF8() +
                         "'s: only an administrator or the user a signal record names may change it\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("userName"), std::string::npos) << printed;
  trn_ = Begin();
  EXPECT_EQ(record->GetTimeInterval(trn_), 60);
}

// The server's own work writes records for anyone.
TEST_F(SIGRecordTest, TheServersOwnWorkIsNotChecked) {
  const lodestore::ServerWork asServer;
  DBTransaction* trn = DBTransaction::Begin(db_.get(), nullptr, RKString(u"server"), nullptr, 0, nullptr);
  SIGInstance* record = AddRecord(trn, RKString(u"planner"));
  record->SetSignalID(trn, 77);
  EXPECT_FALSE(trn->Commit(0)) << Errors(trn);
}

// A record is checked as it stood: a write or a delete of a record that was another user's as last
// committed is refused, whatever the write makes of it, naming the member and the reason, and nothing
// changes. What a user may do to a trigger stays: set its schedule (the record becomes that user's),
// delete it (its record goes with it). A transaction without user that is not the server's own - a
// console whose user does not exist - acts for nobody: it writes no record, and a schedule it sets
// leaves the trigger with no owner, suspended, until a user sets the schedule. The administrator's
// trigger runs every minute from the next one.
TEST_F(SIGRecordTest, ARecordIsCheckedAsItStoodAndAClientWithoutUserActsForNobody) {
  enum Outcome { REFUSED, PLANNERS, GONE, OWNERLESS };
  const struct {
    const char* what;
    bool withoutUser;
    void (*write)(DBTransaction*, BOEventTrigger*, SIGInstance*);
    Outcome outcome;
    std::vector<std::string> members;  // refused
    const char* doing;                 // in the reason
  } cases[] = {
      {"planner takes it over", false,
       [](DBTransaction* t, BOEventTrigger*, SIGInstance* r) {
         r->SetUserName(t, RKString(u"planner"));
         r->SetTimeInterval(t, 30);
         r->SetIsSuspended(t, 1);
       },
       REFUSED, {"userName", "timeInterval", "isSuspended"}, "change"},
      {"planner deletes it", false, [](DBTransaction* t, BOEventTrigger*, SIGInstance* r) { r->Delete(t); }, REFUSED,
       {"userName"}, "delete"},
      {"planner sets the trigger's schedule", false,
       [](DBTransaction* t, BOEventTrigger* a, SIGInstance*) { a->SetFrequency(t, 120); }, PLANNERS, {}, nullptr},
      {"planner deletes the trigger", false, [](DBTransaction* t, BOEventTrigger* a, SIGInstance*) { a->Delete(t); },
       GONE, {}, nullptr},
      {"without user: suspends it", true,
       [](DBTransaction* t, BOEventTrigger*, SIGInstance* r) { r->SetIsSuspended(t, 1); }, REFUSED, {"isSuspended"},
       "change"},
      {"without user: deletes it", true, [](DBTransaction* t, BOEventTrigger*, SIGInstance* r) { r->Delete(t); },
       REFUSED, {"userName"}, "delete"},
      {"without user: sets the trigger's schedule", true,
       [](DBTransaction* t, BOEventTrigger* a, SIGInstance*) { a->SetStartDate(t, RKClock::Now() - 86400); },
       OWNERLESS, {}, nullptr},
      {"without user: sets the schedule, then gives the record back its owner", true,
       [](DBTransaction* t, BOEventTrigger* a, SIGInstance* r) {
         a->SetStartDate(t, RKClock::Now() - 86400);
         t->FireTriggers();
         r->SetUserName(t, nameAdmin);
         r->SetIsSuspended(t, 0);
       },
       REFUSED, {"userName", "isSuspended"}, "change"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [trigger, record] = AdministratorsTrigger(RKString::FromInt(++row));
    ASSERT_NE(record, nullptr);
    const RKSmartPtr<DBSignal> signal = trigger->GetSignalP(trn_);
    ASSERT_TRUE(signal);
    DBTransaction* trn = c.withoutUser ? DBTransaction::Begin(db_.get(), nullptr, RKString(u"console"), nullptr, 0, nullptr)
                                       : Begin(PlannerSession());
    c.write(trn, trigger, record);
    const bool failed = trn->Commit(DBTransaction::KEEP_IF_ANY_ERRORS);
    EXPECT_EQ(failed, c.outcome == REFUSED) << Errors(trn);
    EXPECT_EQ(RefusedMembers(trn), c.members);
    if (c.doing) {
      for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors())
        EXPECT_EQ(error->GetParams().at(0).AsUTF8(),
                  "the signal record is user " + nameAdmin.AsUTF8() +
                      "'s: only an administrator or the user a signal record names may " + c.doing + " it");
      trn->Rollback(true);
    }
    DBTransaction* root = Root();
    const bool gone = c.outcome == GONE;
    EXPECT_EQ(root->GetPFromID(trigger->GetObjectID()) == nullptr, gone);
    EXPECT_EQ(root->GetPFromID(record->GetObjectID()) == nullptr, gone);
    if (gone) continue;
    const RKString owner = c.outcome == PLANNERS ? RKString(u"planner") : c.outcome == OWNERLESS ? RKString() : nameAdmin;
    EXPECT_EQ(record->GetUserName(root), owner);
    EXPECT_EQ(record->GetIsSuspended(root) != 0, c.outcome == OWNERLESS);
    EXPECT_EQ(record->GetTimeInterval(root), c.outcome == PLANNERS ? 120 : 60);
    EXPECT_EQ(signal->GetOwnerSYSUser(), db_->FindUser(owner));
    EXPECT_EQ(signal->IsSuspended(), c.outcome == OWNERLESS);
  }
}

// A record goes with its trigger only when it was that trigger's as last committed: planner points his
// own trigger at the administrator's record, then deletes the trigger in a nested transaction. The
// record's deletion is his own write, refused, and the record stays.
TEST_F(SIGRecordTest, ARecordGoesWithItsTriggerOnlyWhenItWasTheTriggersAsCommitted) {
  BOEventTrigger* admins = BOEventTrigger::AddEventTrigger(trn_, RKString(u"A"), RKString(u""), RKClock::Now() + 60,
                                                           RKDateTime::minimum, 60, RT_EverySeconds);
  Commit();
  DBTransaction* trn = Begin(PlannerSession());
  BOEventTrigger* own = BOEventTrigger::AddEventTrigger(trn, RKString(u"P"), RKString(u""), RKClock::Now() + 60,
                                                        RKDateTime::minimum, 60, RT_EverySeconds);
  ASSERT_FALSE(trn->Commit(0)) << Errors(trn);
  auto* record = static_cast<SIGInstance*>(admins->GetSignalInstanceP(trn_));
  ASSERT_NE(record, nullptr);
  trn = Begin(PlannerSession());
  own->SetSignalInstanceP(trn, record);
  DBTransaction* nested = trn->StartTransaction(nullptr, RKString(u"nested"), 0);
  own->Delete(nested);
  EXPECT_TRUE(nested->Commit(DBTransaction::KEEP_IF_ANY_ERRORS));
  EXPECT_EQ(RefusedMembers(nested), std::vector<std::string>{"userName"});
  trn->Rollback(true);
  EXPECT_EQ(Root()->GetPFromID(record->GetObjectID()), record);
  EXPECT_EQ(Root()->GetPFromID(admins->GetObjectID()), admins);
}

// A record's rows (its arguments, the objects its signal was raised on) are the record's: a session
// writes or deletes one only where it may write the record, as last committed and as it would be
// (an administrator any, another user his own records', a client without user none), naming the
// member written, and nothing changes.
TEST_F(SIGRecordTest, ARecordsRowsAreWrittenOnlyByWhoMayWriteTheRecord) {
  SIGInstance* admins = AddRecord();
  SIGInstance* planners = AddRecord(trn_, RKString(u"planner"));
  auto argument = [](DBTransaction* t, SIGInstance* record, std::int32_t seq) {
    SIGInstanceParamI* param = SIGInstanceParamI::Add(t);
    param->SetParamSeq(t, seq);
    param->SetValueAsStr(t, RKString(u"x"));
    param->SetSigInstanceP(t, record);
    return static_cast<SIGInstanceParam*>(param);
  };
  SIGInstanceParam* adminsArgument = argument(trn_, admins, 0);
  SIGInstanceParam* plannersArgument = argument(trn_, planners, 0);
  SIGResultI* adminsResult = SIGResultI::Add(trn_);
  adminsResult->SetSigInstanceP(trn_, admins);
  adminsResult->SetRaisedOn(trn_, RKClock::Now());
  Commit();
  enum Writer { PLANNER, ADMINISTRATOR, NO_USER, SERVER };
  std::int32_t seq = 1;  // each argument added has a key of its own
  const struct {
    const char* what;
    Writer writer;
    std::function<void(DBTransaction*)> write;
    std::vector<std::string> refused;  // members, or none: committed
  } cases[] = {
      {"an argument added to another user's record", PLANNER, [&](DBTransaction* t) { argument(t, admins, seq++); },
       {"sigInstanceP"}},
      {"a result added to another user's record", PLANNER,
       [&](DBTransaction* t) {
         SIGResultI* result = SIGResultI::Add(t);
         result->SetSigInstanceP(t, admins);
         result->SetRaisedOn(t, RKClock::Now());
       },
       {"sigInstanceP"}},
      {"another user's argument changed", PLANNER,
       [&](DBTransaction* t) { adminsArgument->SetValueAsStr(t, RKString(u"y")); }, {"valueAsStr"}},
      {"another user's argument deleted", PLANNER, [&](DBTransaction* t) { adminsArgument->Delete(t); },
       {"sigInstanceP"}},
      {"another user's result deleted", PLANNER, [&](DBTransaction* t) { adminsResult->Delete(t); }, {"sigInstanceP"}},
      {"another user's argument taken to his own record", PLANNER,
       [&](DBTransaction* t) { adminsArgument->SetSigInstanceP(t, planners); }, {"sigInstanceP"}},
      {"his own argument given to another user's record", PLANNER,
       [&](DBTransaction* t) { plannersArgument->SetSigInstanceP(t, admins); }, {"sigInstanceP"}},
      {"his own record's rows", PLANNER,
       [&](DBTransaction* t) {
         argument(t, planners, seq++);
         plannersArgument->SetValueAsStr(t, RKString(u"y"));
       },
       {}},
      {"administrator: another user's rows", ADMINISTRATOR,
       [&](DBTransaction* t) {
         argument(t, planners, seq++);
         plannersArgument->SetValueAsStr(t, RKString(u"z"));
       },
       {}},
      {"without user: an argument added", NO_USER, [&](DBTransaction* t) { argument(t, planners, seq++); },
       {"sigInstanceP"}},
      {"without user: an argument changed", NO_USER,
       [&](DBTransaction* t) { plannersArgument->SetValueAsStr(t, RKString(u"w")); }, {"valueAsStr"}},
      {"the server's own work", SERVER, [&](DBTransaction* t) { argument(t, admins, seq++); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<lodestore::ServerWork> asServer;
    if (c.writer == SERVER) asServer.emplace();
    DBSessionI* session = c.writer == PLANNER ? PlannerSession() : c.writer == ADMINISTRATOR ? session_ : nullptr;
    DBTransaction* trn = DBTransaction::Begin(db_.get(), session, RKString(u"rows"), nullptr, 0, nullptr);
    c.write(trn);
    const bool failed = trn->Commit(DBTransaction::KEEP_IF_ANY_ERRORS);
    EXPECT_EQ(failed, !c.refused.empty()) << Errors(trn);
    EXPECT_EQ(RefusedMembers(trn), c.refused);
    if (!failed) {
      trn_->Rollback(true);  // the fixture's transaction reads what the case committed
      trn_ = Begin();
      continue;
    }
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors())
      if (error->GetNumber() == LS_ERR_READONLY) {  // (a row moved may also take a key its new record's row holds)
        EXPECT_NE(error->GetParams().at(0).AsUTF8().find("only an administrator or the user a signal record names may"),
                  std::string::npos);
      }
    trn->Rollback(true);
    EXPECT_EQ(adminsArgument->GetSigInstanceP(Root()), admins);
    EXPECT_EQ(adminsArgument->GetValueAsStr(Root()), RKString(u"x"));
    EXPECT_EQ(adminsResult->GetSigInstanceP(Root()), admins);
  }
}

// A record goes with its rows, whoever deletes it or its trigger, so that a trigger whose record has
// rows can be deleted: the administrator's record, its trigger deleted by himself or by the planner,
// or the record deleted itself.
TEST_F(SIGRecordTest, ARecordDeletedTakesItsRowsWithIt) {
  const struct {
    const char* what;
    bool byPlanner;
    bool recordItself;
  } cases[] = {{"the trigger, by the administrator", false, false},
               {"the trigger, by the planner", true, false},
               {"the record itself", false, true}};
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [trigger, record] = AdministratorsTrigger(RKString::FromInt(++row));
    ASSERT_NE(record, nullptr);
    const auto [param, result] = AddRows(record);
    DBTransaction* trn = c.byPlanner ? Begin(PlannerSession()) : trn_;
    if (c.recordItself)
      record->Delete(trn);
    else
      trigger->Delete(trn);
    ASSERT_FALSE(trn->Commit(0)) << Errors(trn);
    if (trn == trn_) trn_ = Begin();
    for (const DBLObj* gone : {static_cast<const DBLObj*>(trigger), static_cast<const DBLObj*>(record),
                               static_cast<const DBLObj*>(param), static_cast<const DBLObj*>(result)})
      EXPECT_EQ(Root()->GetPFromID(gone->GetObjectID()), nullptr);
  }
}

// Deleting an object that a row points at is no write of the row by the deleting user: whoever may
// delete the object deletes it, and the row stays with its link cleared, as it does when an
// administrator deletes the object. A user's own write of another user's row stays refused.
TEST_F(SIGRecordTest, DeletingAnObjectARowPointsAtIsNoWriteOfTheRow) {
  AddUser(trn_, RKString(u"planner2"), RKString(u"Pw-12345"));
  Commit();
  DBSessionI* planner2 = db_->CreateSession(RKString(u"planner2"), RKString(u"Pw-12345"));
  ASSERT_NE(planner2, nullptr);
  enum Writer { PLANNER, PLANNER2, ADMINISTRATOR };
  const struct {
    const char* what;
    RKString owner;  // of the record
    Writer deleter;
    bool result;   // the row is a result (boP), else an argument (valueAsObjP)
    bool direct;   // the user clears the link himself instead of deleting the object
  } cases[] = {
      {"planner's result, the site deleted by planner2", RKString(u"planner"), PLANNER2, true, false},
      {"planner's argument, the site deleted by planner2", RKString(u"planner"), PLANNER2, false, false},
      {"the administrator's result, the site deleted by planner", nameAdmin, PLANNER, true, false},
      {"planner's result, the site deleted by the administrator", RKString(u"planner"), ADMINISTRATOR, true, false},
      {"planner's result, its link cleared by planner2", RKString(u"planner"), PLANNER2, true, true},
      {"planner's argument, its link cleared by planner2", RKString(u"planner"), PLANNER2, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RKString code = RKString(u"SITE") + RKString::FromInt(++n);
    BOSite* site = BOSite::AddSite(trn_, code, RKString(u"site"), RKTimeZone(), nullptr);
    SIGInstance* record = AddRecord(trn_, c.owner);
    DBLObj* row = nullptr;
    MTMemberI* link = nullptr;
    if (c.result) {
      SIGResultI* result = SIGResultI::Add(trn_);
      result->SetSigInstanceP(trn_, record);
      result->SetRaisedOn(trn_, RKClock::Now());
      result->SetBoP(trn_, site);
      row = result;
      link = qsSIGResult_MetaInfo_.boP;
    } else {
      SIGInstanceParamI* param = SIGInstanceParamI::Add(trn_);
      param->SetParamSeq(trn_, 1);
      param->SetSigInstanceP(trn_, record);
      param->SetValueAsObjP(trn_, site);
      row = param;
      link = qsSIGInstanceParam_MetaInfo_.valueAsObjP;
    }
    Commit();
    DBSessionI* session = c.deleter == PLANNER ? PlannerSession() : c.deleter == PLANNER2 ? planner2 : session_;
    DBTransaction* trn = Begin(session);
    if (c.direct) {
      DBLObj* none = nullptr;
      row->Set(trn, link, DBValue(DBValue::OBJECTP, 0, &none));
    } else {
      site->Delete(trn);
    }
    const bool failed = trn->Commit(DBTransaction::KEEP_IF_ANY_ERRORS);
    EXPECT_EQ(failed, c.direct) << Errors(trn);
    EXPECT_EQ(RefusedMembers(trn), c.direct ? std::vector<std::string>{link->GetName().AsUTF8()}
                                            : std::vector<std::string>{});
    if (failed) trn->Rollback(true);
    EXPECT_EQ(Root()->GetPFromID(site->GetObjectID()) == nullptr, !c.direct);
    EXPECT_EQ(Root()->GetPFromID(row->GetObjectID()), row);
    DBLObj* const* target = static_cast<DBLObj* const*>(row->GetFast(Root(), link));
    EXPECT_EQ(*target, c.direct ? static_cast<DBLObj*>(site) : nullptr);
    trn_->Rollback(true);
    trn_ = Begin();
  }
  planner2->Disconnect();
  planner2->Release();
}

// A row is checked against its record as last committed, also when the same commit deletes that
// record: planner moves the rows of the administrator's record to his own and deletes the
// administrator's trigger, whose record goes with it. The rows went with their record only where they
// were not moved; moved, the commit is refused and nothing changes.
TEST_F(SIGRecordTest, ARowIsCheckedAgainstItsRecordAsCommittedAlsoWhenTheCommitDeletesIt) {
  const struct {
    const char* what;
    bool moveArgument;
    bool moveResult;
  } cases[] = {{"both rows moved", true, true}, {"the argument moved", true, false},
               {"the result moved", false, true}, {"no row moved", false, false}};
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [trigger, record] = AdministratorsTrigger(RKString(u"TA") + RKString::FromInt(++row));
    ASSERT_NE(record, nullptr);
    const auto [param, result] = AddRows(record);
    DBTransaction* trn = Begin(PlannerSession());
    BOEventTrigger* own = BOEventTrigger::AddEventTrigger(trn, RKString(u"TP") + RKString::FromInt(row), RKString(u""),
                                                          RKClock::Now() + 60, RKDateTime::minimum, 60, RT_EverySeconds);
    ASSERT_FALSE(trn->Commit(0)) << Errors(trn);
    auto* planners = static_cast<SIGInstance*>(own->GetSignalInstanceP(Root()));
    ASSERT_NE(planners, nullptr);
    trn = Begin(PlannerSession());
    if (c.moveArgument) param->SetSigInstanceP(trn, planners);
    if (c.moveResult) result->SetSigInstanceP(trn, planners);
    trigger->Delete(trn);
    const bool refused = c.moveArgument || c.moveResult;
    const bool failed = trn->Commit(DBTransaction::KEEP_IF_ANY_ERRORS);
    EXPECT_EQ(failed, refused) << Errors(trn);
    std::vector<std::string> members;
    if (c.moveArgument) members.push_back("sigInstanceP");
    if (c.moveResult) members.push_back("sigInstanceP");
    std::vector<std::string> refusedMembers = RefusedMembers(trn);
    std::sort(refusedMembers.begin(), refusedMembers.end());
    EXPECT_EQ(refusedMembers, members);
    if (failed) trn->Rollback(true);
    for (const DBLObj* obj : {static_cast<const DBLObj*>(trigger), static_cast<const DBLObj*>(record),
                              static_cast<const DBLObj*>(param), static_cast<const DBLObj*>(result)})
      EXPECT_EQ(Root()->GetPFromID(obj->GetObjectID()) == nullptr, !refused);
    if (refused) {
      EXPECT_EQ(param->GetSigInstanceP(Root()), record);
      EXPECT_EQ(result->GetSigInstanceP(Root()), record);
    }
    EXPECT_EQ(DBIndex::Count(Root(), planners, qsSIGInstance_MetaInfo_.SIGInstanceParamPV), 0);
    EXPECT_EQ(DBIndex::Count(Root(), planners, qsSIGInstance_MetaInfo_.SIGResultPV), 0);
    trn_->Rollback(true);
    trn_ = Begin();
  }
}

// A record belongs to one trigger: a commit that points a trigger at the record of another trigger
// is refused (20523), and so is one that leaves a trigger that has a next date without a record
// (20524), whoever commits; a user who may not delete a trigger's record does not leave it without
// its trigger (the scheduler would delete it). Refused, nothing changes: each trigger keeps its
// record and its signal.
TEST_F(SIGRecordTest, ARecordBelongsToOneTrigger) {
  enum Writer { PLANNER, ADMINISTRATOR };
  struct World {
    BOEventTrigger* admins;
    SIGInstance* adminsRecord;
    BOEventTrigger* planners;
    SIGInstance* plannersRecord;
  };
  const struct {
    const char* what;
    Writer writer;
    std::function<void(DBTransaction*, const World&)> write;
    std::vector<std::string> errors;  // numbers, sorted; none: committed
  } cases[] = {
      {"planner points the administrator's trigger at his own trigger's record", PLANNER,
       [](DBTransaction* t, const World& w) { w.admins->SetSignalInstanceP(t, w.plannersRecord); },
       {"20523", "2104"}},
      {"the administrator points his trigger at planner's trigger's record", ADMINISTRATOR,
       [](DBTransaction* t, const World& w) { w.admins->SetSignalInstanceP(t, w.plannersRecord); }, {"20523"}},
      {"the administrator adds a trigger on planner's trigger's record", ADMINISTRATOR,
       [](DBTransaction* t, const World& w) {
         BOEventTrigger* added = BOEventTrigger::AddEventTrigger(t, RKString(u"NEW"), RKString(u""), RKClock::Now() + 60,
                                                                 RKDateTime::minimum, 60, RT_EverySeconds);
         added->SetSignalInstanceP(t, w.plannersRecord);
       },
       {"20523"}},
      {"the administrator leaves his trigger without record", ADMINISTRATOR,
       [](DBTransaction* t, const World& w) { w.admins->SetSignalInstanceP(t, nullptr); }, {"20524"}},
      {"planner leaves his own trigger without record", PLANNER,
       [](DBTransaction* t, const World& w) { w.planners->SetSignalInstanceP(t, nullptr); }, {"20524"}},
      {"planner points the administrator's trigger at a new record of his own", PLANNER,
       [this](DBTransaction* t, const World& w) { w.admins->SetSignalInstanceP(t, AddRecord(t, RKString(u"planner"))); },
       {"2104"}},
      {"the two triggers swap their records", ADMINISTRATOR,
       [](DBTransaction* t, const World& w) {
         w.admins->SetSignalInstanceP(t, w.plannersRecord);
         w.planners->SetSignalInstanceP(t, w.adminsRecord);
       },
       {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    const auto [admins, adminsRecord] = AdministratorsTrigger(RKString(u"TA") + RKString::FromInt(n));
    DBTransaction* trn = Begin(PlannerSession());
    BOEventTrigger* planners = BOEventTrigger::AddEventTrigger(trn, RKString(u"TP") + RKString::FromInt(n), RKString(u""),
                                                               RKClock::Now() + 60, RKDateTime::minimum, 60,
                                                               RT_EverySeconds);
    ASSERT_FALSE(trn->Commit(0)) << Errors(trn);
    const World w{admins, adminsRecord, planners, static_cast<SIGInstance*>(planners->GetSignalInstanceP(Root()))};
    ASSERT_NE(w.plannersRecord, nullptr);
    trn = Begin(c.writer == PLANNER ? PlannerSession() : session_);
    c.write(trn, w);
    const bool failed = trn->Commit(DBTransaction::KEEP_IF_ANY_ERRORS);
    EXPECT_EQ(failed, !c.errors.empty()) << Errors(trn);
    std::vector<std::string> numbers;
    for (const std::string& line : ErrorLines(trn)) numbers.push_back(line.substr(0, line.find(' ')));
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_EQ(numbers, c.errors);
    if (!failed) {
      EXPECT_EQ(admins->GetSignalInstanceP(Root()), w.plannersRecord);
      EXPECT_EQ(planners->GetSignalInstanceP(Root()), w.adminsRecord);
      continue;
    }
    trn->Rollback(true);
    EXPECT_EQ(admins->GetSignalInstanceP(Root()), w.adminsRecord);
    EXPECT_EQ(planners->GetSignalInstanceP(Root()), w.plannersRecord);
    EXPECT_TRUE(admins->GetSignalP(Root()));
    EXPECT_TRUE(planners->GetSignalP(Root()));
  }
}

// Deleting a record deletes the triggers that point at it, and only those.
TEST_F(SIGRecordTest, DeletingARecordDeletesItsTriggers) {
  SIGInstance* record = AddRecord();
  SIGInstance* other = AddRecord();
  auto trigger = [&](const char16_t* code, SIGInstance* target) {
    BOEventTrigger* t = BOEventTrigger::AddEventTrigger(trn_, RKString(code), RKString(u"t"), RKClock::Now() + 60,
                                                        RKDateTime::minimum, 0, RT_Once);
    t->SetSignalInstanceP(trn_, target);
    return t;
  };
  BOEventTrigger* mine = trigger(u"MINE", record);
  BOEventTrigger* theirs = trigger(u"THEIRS", other);
  BOEventTrigger* none = trigger(u"NONE", nullptr);
  Commit();
  record->Delete(trn_);
  Commit();
  EXPECT_EQ(trn_->GetPFromID(mine->GetObjectID()), nullptr);
  EXPECT_EQ(trn_->GetPFromID(theirs->GetObjectID()), theirs);
  EXPECT_EQ(trn_->GetPFromID(none->GetObjectID()), none);
  EXPECT_EQ(theirs->GetSignalInstanceP(trn_), other);
}

}  // namespace
