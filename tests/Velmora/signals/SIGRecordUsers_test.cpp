// A signal record names a user who exists, or reads suspended: a write that names a user who does not
// exist, or resumes a record whose user does not exist, is refused (2111), whoever writes it and at
// whatever depth; a user who goes (deleted, renamed) leaves the records that named him suspended, and
// the console names their triggers once that is committed; a user added under the name they keep
// has them run again. The lines about triggers with nobody to run as are said from what a commit
// committed, once per trigger, and never for a commit refused or rolled back.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "SIGFixture.h"
#include "lodestore/Users.h"
#include "lumaris/LMConsole.h"

namespace {

class SIGRecordUserTest : public SIGFixture {
 protected:
  // The console lines that name a trigger (or a signal), without their ends.
  std::vector<std::string> CronLines() {
    std::vector<std::string> lines;
    for (const std::string& line : Lines())
      if (line.rfind("CRON: Trigger ", 0) == 0 || line.rfind("Warning: Signal ", 0) == 0) lines.push_back(line);
    return lines;
  }
  void ClearConsole() {
    std::lock_guard<std::mutex> lock(consoleMutex_);
    console_.clear();
  }
  // A trigger of `session`'s user, every minute from the next one, committed; the fixture's
  // transaction is a new one of the administrator.
  BOEventTrigger* AddTriggerOf(DBSessionI* session, const std::string& code) {
    DBTransaction* trn = Begin(session);
    BOEventTrigger* trigger = BOEventTrigger::AddEventTrigger(trn, RKString::FromUTF8(code), RKString(u""),
                                                              RKClock::Now() + 60, RKDateTime::minimum, 60,
                                                              RT_EverySeconds);
    EXPECT_FALSE(trn->Commit(0)) << Errors(trn);
    return trigger;
  }
  static SIGInstance* RecordOf(DBTransaction* trn, BOEventTrigger* trigger) {
    return static_cast<SIGInstance*>(trigger->GetSignalInstanceP(trn));
  }
  // A user of its own for a case, with a session (released at the end of the test).
  DBSessionI* NewUser(const std::string& name) {
    AddUser(trn_, RKString::FromUTF8(name), RKString(u"Pw-12345"));
    Commit();
    DBSessionI* session = db_->CreateSession(RKString::FromUTF8(name), RKString(u"Pw-12345"));
    EXPECT_NE(session, nullptr);
    sessions_.push_back(session);
    return session;
  }
  void TearDown() override {
    for (DBSessionI* session : sessions_) {
      session->Disconnect();
      session->Release();
    }
    SIGFixture::TearDown();
  }
  static std::string NoUserLine(const std::string& code, const std::string& user) {
    return "CRON: Trigger " + code + " has no user to run as: its signal record names user <" + user +
           ">, who does not exist; it is suspended until that user is added or a user sets its schedule.";
  }

  std::vector<DBSessionI*> sessions_;
};

// An administrator's write that leaves a record naming a user who does not exist is refused with
// 2111 on the record, in the transaction itself or in one nested in it; so is a resume of a record
// whose user is gone. A user added in the same transaction counts; one deleted there does not.
TEST_F(SIGRecordUserTest, ARecordNamingAUserWhoDoesNotExistIsRefused) {
  const struct {
    const char* what;
    void (*write)(DBTransaction*, SIGInstance*);
    bool nested;
    bool refused;
    const char16_t* user;  // the record's user afterwards
  } cases[] = {
      {"a user who does not exist", [](DBTransaction* t, SIGInstance* r) { r->SetUserName(t, RKString(u"nosuch")); },
       false, true, u"admin"},
      {"no user", [](DBTransaction* t, SIGInstance* r) { r->SetUserName(t, RKString()); }, false, true, u"admin"},
      {"a user who does not exist, nested",
       [](DBTransaction* t, SIGInstance* r) { r->SetUserName(t, RKString(u"nosuch")); }, true, true, u"admin"},
      {"a user deleted in the same transaction",
       [](DBTransaction* t, SIGInstance* r) {
         SYSUser::Find(t, RKString(u"planner"))->Delete(t);
         r->SetUserName(t, RKString(u"planner"));
       },
       false, true, u"admin"},
      {"a user added in the same transaction",
       [](DBTransaction* t, SIGInstance* r) {
         AddUser(t, RKString(u"dave"), RKString(u"Pw-12345"));
         r->SetUserName(t, RKString(u"dave"));
       },
       false, false, u"dave"},
      {"an existing user, nested", [](DBTransaction* t, SIGInstance* r) { r->SetUserName(t, RKString(u"planner")); },
       true, false, u"planner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SIGInstance* record = AddRecord();
    Commit();
    const RKSmartPtr<DBSignal> live = Live(record->GetObjectID());
    ASSERT_TRUE(live);
    DBTransaction* writer = c.nested ? trn_->StartTransaction(nullptr, RKString(u"nested"), 0) : trn_;
    c.write(writer, record);
    const bool failed = writer->Commit(DBTransaction::KEEP_IF_ANY_ERRORS);
    EXPECT_EQ(failed, c.refused) << Errors(writer);
    if (c.refused) {
      EXPECT_EQ(ErrorLines(writer), std::vector<std::string>{"2111 on " + record->GetPrimaryAsString(
                                                                               RKString(u"/"), RKString(), RKString())
                                                                               .AsUTF8()});
      writer->Rollback(true);
      if (c.nested) trn_->Rollback(true);
      trn_ = Begin();
    } else if (c.nested) {
      Commit();
    } else {
      trn_ = Begin();
    }
    EXPECT_EQ(record->GetUserName(Root()).AsUTF8(), RKString(c.user).AsUTF8());
    EXPECT_FALSE(record->GetIsSuspended(Root()));
    EXPECT_FALSE(live->IsSuspended());
    EXPECT_EQ(live->GetOwnerSYSUser(), db_->FindUser(RKString(c.user)));
    EXPECT_NE(db_->FindUser(RKString(u"planner")), nullptr);
  }
  // A record whose user went reads suspended, and stays so: a resume is refused too.
  SIGInstance* record = AddRecord(trn_, RKString(u"dave"));
  Commit();
  SYSUser::Find(trn_, RKString(u"dave"))->Delete(trn_);
  Commit();
  ASSERT_TRUE(record->GetIsSuspended(Root()));
  record->SetIsSuspended(trn_, 0);
  EXPECT_EQ(CommitErrors(), std::vector<std::string>{"2111 on " + record->GetPrimaryAsString(
                                                                       RKString(u"/"), RKString(), RKString())
                                                                       .AsUTF8()});
  EXPECT_TRUE(record->GetIsSuspended(Root()));
  EXPECT_TRUE(Live(record->GetObjectID())->IsSuspended());
}

// A user deleted or renamed: the records that named him read suspended from that commit on, their
// signals are suspended and no longer his, and the console names each trigger once. Rolled back, at
// whatever depth, nothing changes and nothing is said. Another user's trigger runs on.
TEST_F(SIGRecordUserTest, AUserWhoGoesLeavesHisRecordsSuspendedAndTheirTriggersNamed) {
  const struct {
    const char* what;
    void (*change)(DBTransaction*, SYSUser*);
    bool nested;
    bool commit;
  } cases[] = {
      {"deleted", [](DBTransaction* t, SYSUser* u) { u->Delete(t); }, false, true},
      {"deleted, rolled back", [](DBTransaction* t, SYSUser* u) { u->Delete(t); }, false, false},
      {"deleted in a nested transaction", [](DBTransaction* t, SYSUser* u) { u->Delete(t); }, true, true},
      {"deleted in a nested transaction, its parent rolled back", [](DBTransaction* t, SYSUser* u) { u->Delete(t); },
       true, false},
      {"renamed",
       [](DBTransaction* t, SYSUser* u) {
         const RKString name(u"someone else");
         u->Set(t, dbSYSUser_MetaInfoP->name, DBValue(DBValue::STRINGI, 0, &name));
       },
       false, true},
  };
  BOEventTrigger* admins = AddTriggerOf(session_, "TA");
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string n = std::to_string(++row);
    const std::string name = "user" + n;
    DBSessionI* session = NewUser(name);
    BOEventTrigger* first = AddTriggerOf(session, "T" + n);
    BOEventTrigger* second = AddTriggerOf(session, "U" + n);
    const RKSmartPtr<DBSignal> signal = first->GetSignalP(Root());
    ASSERT_TRUE(signal);
    SYSUser* user = db_->FindUser(RKString::FromUTF8(name));
    ASSERT_EQ(signal->GetOwnerSYSUser(), user);
    ClearConsole();
    DBTransaction* changing = c.nested ? trn_->StartTransaction(nullptr, RKString(u"nested"), 0) : trn_;
    c.change(changing, user);
    if (c.nested) {
      ASSERT_FALSE(changing->Commit(0)) << Errors(changing);
    }
    EXPECT_TRUE(CronLines().empty());  // not before the commit
    if (c.commit) {
      Commit();
    } else {
      trn_->Rollback(true);
      trn_ = Begin();
    }
    for (BOEventTrigger* trigger : {first, second}) {
      EXPECT_EQ(RecordOf(Root(), trigger)->GetIsSuspended(Root()) != 0, c.commit);
      EXPECT_EQ(RecordOf(Root(), trigger)->GetUserName(Root()).AsUTF8(), name);
      EXPECT_EQ(trigger->GetSignalP(Root())->IsSuspended(), c.commit);
    }
    EXPECT_EQ(signal->GetOwnerSYSUser(), c.commit ? nullptr : user);
    const std::vector<std::string> named{NoUserLine("T" + n, name), NoUserLine("U" + n, name)};
    EXPECT_EQ(CronLines(), c.commit ? named : std::vector<std::string>());
    EXPECT_FALSE(RecordOf(Root(), admins)->GetIsSuspended(Root()));
    EXPECT_FALSE(admins->GetSignalP(Root())->IsSuspended());
  }
}

// A user added again under the name a record keeps has the record run again, as its own: the
// administrator deletes planner by mistake and adds him back; planner renamed away and back likewise.
TEST_F(SIGRecordUserTest, AUserAddedUnderTheNameARecordKeepsHasItRunAgain) {
  BOEventTrigger* trigger = AddTriggerOf(PlannerSession(), "TP");
  const RKSmartPtr<DBSignal> signal = trigger->GetSignalP(Root());
  ASSERT_TRUE(signal);
  SIGInstance* record = RecordOf(Root(), trigger);
  const RKString planner(u"planner");
  SYSUser::Find(trn_, planner)->Delete(trn_);
  Commit();
  ASSERT_TRUE(record->GetIsSuspended(Root()));
  ASSERT_TRUE(signal->IsSuspended());
  AddUser(trn_, planner, RKString(u"Other-123"));
  Commit();
  SYSUser* again = db_->FindUser(planner);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(record->GetIsSuspended(Root()));
  EXPECT_FALSE(signal->IsSuspended());
  EXPECT_EQ(signal->GetOwnerSYSUser(), again);

  const RKString away(u"away");
  again->Set(trn_, dbSYSUser_MetaInfoP->name, DBValue(DBValue::STRINGI, 0, &away));
  Commit();
  EXPECT_TRUE(record->GetIsSuspended(Root()));
  EXPECT_TRUE(signal->IsSuspended());
  again->Set(trn_, dbSYSUser_MetaInfoP->name, DBValue(DBValue::STRINGI, 0, &planner));
  Commit();
  EXPECT_FALSE(record->GetIsSuspended(Root()));
  EXPECT_FALSE(signal->IsSuspended());
  EXPECT_EQ(signal->GetOwnerSYSUser(), again);
  // The signal runs as him at its time.
  RKClock::SetFixed(RKClock::Now() + 60);
  EXPECT_EQ(db_->RunDueSignals(), 1u);
  EXPECT_FALSE(signal->IsSuspended());
  for (const std::string& line : CronLines()) EXPECT_EQ(line.find("not evaluated"), std::string::npos) << line;
}

// A name that stands for another user after a commit, while the record keeps it (two users swapped
// by renames, a user deleted and added again under his name in one transaction): the record's signal
// goes to the user the record names, as a start would give it, at the commit and not before; rolled
// back, it stays with its owner.
TEST_F(SIGRecordUserTest, ANameThatStandsForAnotherUserHandsTheRecordsSignalToHim) {
  const auto rename = [](DBTransaction* t, const char16_t* from, const char16_t* to) {
    const RKString name(to);
    SYSUser::Find(t, RKString(from))->Set(t, dbSYSUser_MetaInfoP->name, DBValue(DBValue::STRINGI, 0, &name));
  };
  const auto swap = [&](DBTransaction* t) {
    rename(t, u"alice", u"swap");
    rename(t, u"bob", u"alice");
    rename(t, u"swap", u"bob");
  };
  const struct {
    const char* what;
    std::function<void(DBTransaction*)> change;
    bool commit;
  } cases[] = {
      {"swapped by renames", swap, true},
      {"swapped by renames, rolled back", swap, false},
      {"deleted and added again",
       [](DBTransaction* t) {
         SYSUser::Find(t, RKString(u"alice"))->Delete(t);
         AddUser(t, RKString(u"alice"), RKString(u"Other-123"));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BOEventTrigger*> triggers;
    for (const char* name : {"alice", "bob"}) {
      if (!db_->FindUser(RKString::FromUTF8(name))) NewUser(name);
      DBSessionI* session = db_->CreateSession(RKString::FromUTF8(name), RKString(u"Pw-12345"));
      if (!session) session = db_->CreateSession(RKString::FromUTF8(name), RKString(u"Other-123"));
      ASSERT_NE(session, nullptr);
      sessions_.push_back(session);
      triggers.push_back(AddTriggerOf(session, std::string("T") + name + std::to_string(triggers.size() + 10 * (&c - cases))));
    }
    const std::vector<SYSUser*> before{db_->FindUser(RKString(u"alice")), db_->FindUser(RKString(u"bob"))};
    c.change(trn_);
    // Not before the commit.
    for (std::size_t i = 0; i < triggers.size(); ++i)
      EXPECT_EQ(triggers[i]->GetSignalP(Root())->GetOwnerSYSUser(), before[i]);
    if (c.commit) {
      Commit();
    } else {
      trn_->Rollback(true);
      trn_ = Begin();
    }
    for (BOEventTrigger* trigger : triggers) {
      SIGInstance* record = RecordOf(Root(), trigger);
      const RKString name = record->GetUserName(Root());
      SYSUser* named = db_->FindUser(name);
      ASSERT_NE(named, nullptr) << name.AsUTF8();
      const RKSmartPtr<DBSignal> signal = trigger->GetSignalP(Root());
      EXPECT_EQ(signal->GetOwnerSYSUser(), named) << name.AsUTF8();
      EXPECT_FALSE(record->GetIsSuspended(Root())) << name.AsUTF8();
      EXPECT_FALSE(signal->IsSuspended()) << name.AsUTF8();
    }
    if (!c.commit) {
      EXPECT_EQ(before, (std::vector<SYSUser*>{db_->FindUser(RKString(u"alice")), db_->FindUser(RKString(u"bob"))}));
    }
  }
}

// A console whose user does not exist says which triggers it left with nobody to run as once its
// commit is in, once per trigger whatever it set; a commit refused (here 20501) or rolled back says
// nothing, and the record still names its user.
TEST_F(SIGRecordUserTest, TheConsolesNoUserLineIsSaidOncePerTriggerForWhatItCommitted) {
  BOEventTrigger* trigger = AddTriggerOf(session_, "TA");
  // Added by a client without user, a trigger has no signal record (none is left so by a commit: a
  // trigger that has a next date keeps its record).
  DBTransaction* nobody = DBTransaction::Begin(db_.get(), nullptr, RKString(u"console"), nullptr, 0, nullptr);
  BOEventTrigger* orphan = BOEventTrigger::AddEventTrigger(nobody, RKString(u"TB"), RKString(u""), RKClock::Now() + 60,
                                                           RKDateTime::minimum, 60, RT_EverySeconds);
  ASSERT_FALSE(nobody->Commit(0)) << Errors(nobody);
  ASSERT_EQ(RecordOf(Root(), orphan), nullptr);
  trn_->Rollback(true);
  LSServerConfig config = LSServerConfig::Get();
  config.consoleUser = RKString(u"nobody");
  LSServerConfig::Install(config);
  const std::string noUser = "CRON: Trigger TA has no user to run as: it is suspended until a user sets its schedule.";
  const std::string noRecord =
      "CRON: Trigger TB has no signal record and no user to run as: it is suspended until a user sets its schedule.";
  const struct {
    const char* what;
    std::vector<std::string> commands;
    std::vector<std::string> lines;
    bool suspended;
  } cases[] = {
      {"refused",
       {"set BOEventTrigger TA startDate=\"2031/01/02 00:00:00\" endDate=\"2031/01/01 00:00:00\" frequency=120"},
       {},
       false},
      {"rolled back", {"begin", "set BOEventTrigger TA frequency=120 startDate=\"2031/01/01 00:00:00\"", "rollback"}, {},
       false},
      {"three members", {"set BOEventTrigger TA frequency=180 startDate=\"2031/01/01 00:00:00\" endDate=\"2032/01/01 00:00:00\""},
       {noUser},
       true},
      {"two commands, one commit",
       {"begin", "set BOEventTrigger TB frequency=240", "set BOEventTrigger TB startDate=\"2031/02/01 00:00:00\"",
        "commit"},
       {noRecord},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearConsole();
    std::ostringstream out;
    {
      lumaris::LMConsole console(*db_, "records.db", out);
      for (const std::string& command : c.commands) console.Execute(command);
    }
    EXPECT_EQ(CronLines(), c.lines) << out.str();
    // Until a commit of the console's is in, the record is its user's and the trigger runs.
    SIGInstance* record = RecordOf(Root(), trigger);
    EXPECT_EQ(record->GetUserName(Root()), c.suspended ? RKString() : nameAdmin);
    EXPECT_EQ(record->GetIsSuspended(Root()) != 0, c.suspended);
    EXPECT_EQ(trigger->GetSignalP(Root())->IsSuspended(), c.suspended);
  }
  EXPECT_EQ(RecordOf(Root(), orphan), nullptr);
  trn_ = Begin();
}

}  // namespace
