// A trigger runs as the user its signal record names; where that user does not exist, the record
// reads suspended and the console names the trigger: for a user deleted while the trigger is due, and
// for a file whose record names a user the file does not hold.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "BRTriggerFixture.h"
#include "lodestore/Config.h"

namespace {

class TriggerUserTest : public BRTriggerFixture {
 protected:
  void SetUp() override {
    BRTriggerFixture::SetUp();
    RKClock::SetFixed(At(12, 30));
  }
  void TearDown() override {
    db_->StopSignalThread();
    if (loaded_) loaded_->StopSignalThread();
    BRTriggerFixture::TearDown();
  }
  // The console lines that name a trigger, without their ends.
  std::vector<std::string> TriggerLines() {
    std::vector<std::string> lines;
    for (std::string line : Console()) {
      while (!line.empty() && line.back() == '\n') line.pop_back();
      if (line.rfind("CRON: Trigger ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  void ClearConsole() {
    std::lock_guard<std::mutex> lock(consoleMutex_);
    console_.clear();
  }
  // The planner's trigger TP, every minute from 12:31, and the administrator's TA alike, committed.
  void AddTriggers() {
    trn_->Rollback(true);
    trn_ = Begin(PlannerSession());
    planners_ = AddTrigger(u"TP", At(12, 31), 60, RT_EverySeconds);
    Commit();
    admins_ = AddTrigger(u"TA", At(12, 31), 60, RT_EverySeconds);
    Commit();
  }

  BOEventTrigger* planners_ = nullptr;
  BOEventTrigger* admins_ = nullptr;
};

// The administrator deletes planner while planner's trigger is due: it does not run, its record reads
// suspended, and the console names it; the administrator's runs on.
TEST_F(TriggerUserTest, AUserDeletedWhileHisTriggerIsDueLeavesItSuspendedAndNamed) {
  AddTriggers();
  RKClock::SetFixed(At(12, 31));
  ClearConsole();
  db_->FindUser(RKString(u"planner"))->Delete(trn_);
  Commit();
  DBTransaction* root = db_->trnRootP;
  EXPECT_TRUE(RecordOf(root, planners_)->GetIsSuspended(root));
  EXPECT_TRUE(planners_->GetSignalP(root)->IsSuspended());
  EXPECT_EQ(db_->RunDueSignals(), 1u);  // the administrator's alone
  EXPECT_EQ(planners_->GetRealTimeNextExecutionDate(), At(12, 31));
  EXPECT_EQ(admins_->GetRealTimeNextExecutionDate(), At(12, 32));
  EXPECT_EQ(TriggerLines(), std::vector<std::string>{"CRON: Trigger TP has no user to run as: its signal record names "
                                                     "user <planner>, who does not exist; it is suspended until that "
                                                     "user is added or a user sets its schedule."});
}

// A file whose trigger record names a user the file does not hold, however it was saved: the load
// names the trigger, and its record reads suspended as its signal is; once that user is added, it
// runs again.
TEST_F(TriggerUserTest, ARecordNamingAUserWhoDoesNotExistInAFileLoadsSuspendedAndNamed) {
  AddTriggers();
  ASSERT_FALSE(trn_->Commit(0)) << Errors(trn_);
  for (bool shutdown : {true, false}) {
    SCOPED_TRACE(shutdown ? "shutdown save" : "plain save");
    const std::string path = root_ + "/nosuch" + std::to_string(shutdown) + ".db";
    const lodestore::PersistResult saved = shutdown ? lodestore::SaveDatabaseAtShutdown(db_.get(), path)
                                                    : lodestore::SaveDatabase(db_.get(), path);
    ASSERT_TRUE(saved.Ok()) << saved.message;
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &file), SQLITE_OK);
    const std::string sql = "UPDATE \"SIGInstance\" SET \"userName\" = 'nosuch' WHERE \"userName\" = 'planner'";
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(file, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    EXPECT_EQ(sqlite3_changes(file), 1);
    sqlite3_close(file);

    ClearConsole();
    if (loadedSession_) {
      loadedSession_->Disconnect();
      loadedSession_->Release();
      loadedSession_ = nullptr;
    }
    if (loaded_) loaded_->StopSignalThread();
    loaded_.reset();
    const lodestore::PersistResult load = lodestore::LoadDatabase(meta_.get(), path, RKString(u"reloaded"), loaded_);
    ASSERT_TRUE(load.Ok()) << load.message;
    loaded_->StopSignalThread();
    EXPECT_EQ(TriggerLines(), std::vector<std::string>{"CRON: Trigger TP has no user to run as: its signal record "
                                                       "names user <nosuch>, who does not exist; it is suspended "
                                                       "until that user is added or a user sets its schedule."});
    DBTransaction* root = loaded_->trnRootP;
    BOEventTrigger* planners = Reloaded(planners_);
    BOEventTrigger* admins = Reloaded(admins_);
    EXPECT_TRUE(RecordOf(root, planners)->GetIsSuspended(root));
    EXPECT_TRUE(planners->GetSignalP(root)->IsSuspended());
    EXPECT_FALSE(RecordOf(root, admins)->GetIsSuspended(root));
    EXPECT_FALSE(admins->GetSignalP(root)->IsSuspended());

    DBTransaction* trn = BeginReloaded();
    AddUser(trn, RKString(u"nosuch"), RKString(u"Pw-12345"));
    ASSERT_FALSE(trn->Commit(0)) << Errors(trn);
    EXPECT_FALSE(RecordOf(root, planners)->GetIsSuspended(root));
    EXPECT_FALSE(planners->GetSignalP(root)->IsSuspended());
    EXPECT_EQ(planners->GetSignalP(root)->GetOwnerSYSUser(), loaded_->FindUser(RKString(u"nosuch")));
  }
}

}  // namespace
