// The scheduler's state across a restart, and a trigger's signal record: what a shutdown save keeps
// and a load gives back (statuses, error lines, last dates, step statuses, next dates from the time
// of the load), what a plain save leaves alone, runs that a restart interrupted, the record a
// trigger's schedule writes, its owner, and the record going with its trigger.
#include <string>
#include <vector>

#include "BOStepShell.h"
#include "BRTriggerFixture.h"

namespace {

const char* const kInterrupted = "The run was interrupted: the server stopped before it ended.";

class SchedulerStateTest : public BRTriggerFixture {
 protected:
  StepShell shell_;
};

// A shutdown save at 12:30 and a load at 12:30: every event's run-time state as it was, the steps of
// a group that failed, next dates from the load's time, the records and their owner kept; the group
// then resumes from its failed step.
TEST_F(SchedulerStateTest, AShutdownSaveAndALoadGiveTheSchedulersStateBack) {
  const struct {
    const char16_t* code;
    BOEventStatus status;
    std::vector<std::string> lines;
  } events[] = {
      {u"E1", ES_Error, {"first line", "second line"}},
      {u"E2", ES_Warning, {"a warning"}},
      {u"E3", ES_Done, {}},
  };
  std::vector<BOEvent*> made;
  for (const auto& row : events) {
    BOEvent* event = BOShellEvent::AddShellEvent(trn_, RKString(row.code), RKString(u""), RKString(row.code));
    made.push_back(event);
  }
  BOEventGroup* group = BOEventGroup::AddEventGroup(trn_, RKString(u"G"), RKString(u""));
  BOEventStep* a = BOEventStep::AddEventStep(
      trn_, RKString(u"A"), group, BOShellEvent::AddShellEvent(trn_, RKString(u"A"), RKString(u""), RKString(u"A")));
  BOEventStep* b = BOEventStep::AddEventStep(
      trn_, RKString(u"B"), group, BOShellEvent::AddShellEvent(trn_, RKString(u"B"), RKString(u""), RKString(u"B")));
  BOEventLink::AddEventLink(trn_, a, b, ELT_StopOnAnyError);
  BOEventTrigger* hourly = AddTrigger(u"HOURLY", At(10), 3600, RT_EverySeconds, {made[2]});
  BOEventTrigger* once = AddTrigger(u"ONCE", At(8), 0, RT_Once, {made[1]});
  Commit();
  for (std::size_t i = 0; i < made.size(); ++i) {
    std::vector<RKString> lines;
    for (const std::string& line : events[i].lines) lines.push_back(RKString::FromUTF8(line));
    made[i]->SetRealTimeStatus(events[i].status);
    made[i]->SetRealTimeLastErrors(lines);
    made[i]->SetRealTimeLastExecutionDate(At(9, static_cast<int>(i)));
  }
  shell_.ExitWith("A", 1);
  group->Run(trn_, false, nullptr, false);
  ASSERT_EQ(group->GetRealTimeStatus(), ES_Error);
  const std::vector<RKString> groupLines = group->GetRealTimeLastErrors();
  RKClock::SetFixed(At(12, 30));
  const std::uint32_t hourlySignal = RecordOf(trn_, hourly)->GetSignalID(trn_);
  const std::uint32_t onceSignal = RecordOf(trn_, once)->GetSignalID(trn_);

  Restart(true, At(12, 30));

  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(RKString(events[i].code).AsUTF8());
    BOEvent* event = Reloaded(made[i]);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetRealTimeStatus(), events[i].status);
    EXPECT_EQ(Texts(event->GetRealTimeLastErrors()), events[i].lines);
    EXPECT_EQ(event->GetRealTimeLastExecutionDate(), At(9, static_cast<int>(i)));
  }
  EXPECT_EQ(Reloaded(group)->GetRealTimeStatus(), ES_Error);
  EXPECT_EQ(Texts(Reloaded(group)->GetRealTimeLastErrors()), Texts(groupLines));
  EXPECT_EQ(Reloaded(a)->GetRealTimeStatus(), ES_Error);
  EXPECT_EQ(Reloaded(b)->GetRealTimeStatus(), ES_Waiting);

  DBTransaction* root = loaded_->trnRootP;
  BOEventTrigger* hourlyNow = Reloaded(hourly);
  EXPECT_EQ(hourlyNow->GetRealTimeNextExecutionDate(), At(13));
  EXPECT_EQ(RecordOf(root, hourlyNow)->GetSignalID(root), hourlySignal);
  EXPECT_EQ(RecordOf(root, hourlyNow)->GetNextRun(root), At(13));
  EXPECT_FALSE(RecordOf(root, hourlyNow)->GetIsSuspended(root));
  EXPECT_EQ(RecordOf(root, hourlyNow)->GetUserName(root), nameAdmin);
  BOEventTrigger* onceNow = Reloaded(once);
  EXPECT_TRUE(onceNow->GetRealTimeNextExecutionDate().IsMinimum());
  EXPECT_EQ(RecordOf(root, onceNow)->GetSignalID(root), onceSignal);
  EXPECT_TRUE(RecordOf(root, onceNow)->GetIsSuspended(root));
  EXPECT_EQ(RecordOf(root, onceNow)->GetUserName(root), nameAdmin);
  // The same signals live again: the hourly one due at 13:00, the one run once suspended.
  MTSignalI* type = meta_->FindSignal(RKString(CRON_SIGNAL_NAME));
  const RKSmartPtr<DBSignal> hourlyLive = type->FindInstance(root, hourlySignal);
  const RKSmartPtr<DBSignal> onceLive = type->FindInstance(root, onceSignal);
  ASSERT_TRUE(hourlyLive && onceLive);
  EXPECT_FALSE(hourlyLive->IsSuspended());
  EXPECT_EQ(hourlyLive->GetNextRunTime(), At(13));
  EXPECT_TRUE(onceLive->IsSuspended());
  EXPECT_TRUE(loaded_->IsSignalThreadRunning());

  shell_.ExitWith("A", 0);
  DBTransaction* resume = BeginReloaded();
  Reloaded(group)->Run(resume, false, nullptr, true);
  resume->Rollback(true);
  EXPECT_EQ(shell_.Ran(), (std::vector<std::string>{"A", "A", "B"}));
  EXPECT_EQ(Reloaded(group)->GetRealTimeStatus(), ES_Done);
}

// Loaded an hour after the save: the next date is the next one from the load's time; the one missed
// while the server was down is skipped.
// A trigger left without record (an administrator cleared its link) gets no record from the load,
// which has no user to give it, and the others are restored all the same.
TEST_F(SchedulerStateTest, ALoadAfterAMissedExecutionTakesTheNextOneFromItsOwnTime) {
  BOShellEvent* event = BOShellEvent::AddShellEvent(trn_, RKString(u"E"), RKString(u""), RKString(u"E"));
  BOEventTrigger* hourly = AddTrigger(u"HOURLY", At(10), 3600, RT_EverySeconds, {event});
  BOEventTrigger* bare = AddTrigger(u"BARE", At(10), 3600, RT_EverySeconds, {event});
  Commit();
  ClearRecord(bare);
  RKClock::SetFixed(At(12, 30));
  Restart(true, At(13, 30));
  DBTransaction* root = loaded_->trnRootP;
  EXPECT_EQ(Reloaded(hourly)->GetRealTimeNextExecutionDate(), At(14));
  EXPECT_EQ(RecordOf(root, Reloaded(hourly))->GetNextRun(root), At(14));
  EXPECT_EQ(Reloaded(bare)->GetRealTimeNextExecutionDate(), At(14));
  EXPECT_EQ(RecordOf(root, Reloaded(bare)), nullptr);
  // Nothing runs for 13:00; the record the bare trigger left behind has no trigger: its signal,
  // due since 10:00, deletes itself and its record.
  loaded_->RunDueSignals();
  EXPECT_TRUE(shell_.Ran().empty());
  EXPECT_EQ(DBIndex::Count(root, nullptr, qsSIGInstance_MetaInfo_.primaryPV), 1);
}

// A trigger whose owner is gone at the restart: the load keeps the record's owner (it has no user of
// its own to put there), the restored signal waits suspended, and nothing runs.
TEST_F(SchedulerStateTest, ATriggerWhoseOwnerIsGoneAtTheRestartWaitsSuspended) {
  trn_->Rollback(true);
  trn_ = Begin(PlannerSession());
  BOEventTrigger* trigger = AddTrigger(u"PLANNED", At(10), 3600, RT_EverySeconds);
  Commit();
  DBIndex::InsertRemove(trn_, trigger, qsBOEventTrigger_MetaInfo_.eventPV,
                        BOShellEvent::AddShellEvent(trn_, RKString(u"E"), RKString(u""), RKString(u"E")), true);
  db_->FindUser(RKString(u"planner"))->Delete(trn_);
  Commit();
  RKClock::SetFixed(At(12, 30));
  Restart(true, At(13));
  DBTransaction* root = loaded_->trnRootP;
  SIGInstance* record = RecordOf(root, Reloaded(trigger));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetUserName(root), RKString(u"planner"));
  const RKSmartPtr<DBSignal> live =
      meta_->FindSignal(RKString(CRON_SIGNAL_NAME))->FindInstance(root, record->GetSignalID(root));
  ASSERT_TRUE(live);
  EXPECT_TRUE(live->IsSuspended());
  loaded_->RunDueSignals();
  EXPECT_TRUE(shell_.Ran().empty());
}

// A save while the server keeps running copies nothing into the stored members. Stored statuses of a
// run in progress (a client may write them) load as failed with one line, and the event starts; a
// running step loads as failed, a waiting one keeps waiting.
TEST_F(SchedulerStateTest, APlainSaveCopiesNothingAndRunsInProgressLoadAsInterrupted) {
  const struct {
    const char16_t* code;
    BOEventStatus stored;
    BOEventStatus loaded;
    std::vector<std::string> lines;
  } cases[] = {
      {u"RUNNING", ES_Running, ES_Error, {kInterrupted}},
      {u"WAITING", ES_Waiting, ES_Error, {kInterrupted}},
      {u"LOCKING", ES_Locking, ES_Error, {kInterrupted}},
      {u"DONE", ES_Done, ES_Done, {}},
  };
  std::vector<BOEvent*> made;
  for (const auto& row : cases) {
    BOEvent* event = BOShellEvent::AddShellEvent(trn_, RKString(row.code), RKString(u""), RKString(row.code));
    event->SetStatus(trn_, row.stored);
    made.push_back(event);
  }
  BOEventGroup* group = BOEventGroup::AddEventGroup(trn_, RKString(u"G"), RKString(u""));
  const struct {
    const char16_t* code;
    BOEventStatus stored;
    BOEventStatus loaded;
  } steps[] = {{u"S1", ES_Running, ES_Error}, {u"S2", ES_Waiting, ES_Waiting}, {u"S3", ES_Warning, ES_Warning}};
  std::vector<BOEventStep*> madeSteps;
  for (const auto& row : steps) {
    BOEventStep* step = BOEventStep::AddEventStep(trn_, RKString(row.code), group, made.back());
    step->SetStatus(trn_, row.stored);
    madeSteps.push_back(step);
  }
  Commit();
  made.back()->SetRealTimeStatus(ES_Warning);  // a run-time state that a plain save does not copy
  made.back()->SetRealTimeLastErrors({RKString(u"not saved")});

  Restart(false, At(9));

  DBTransaction* root = loaded_->trnRootP;
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(RKString(cases[i].code).AsUTF8());
    BOEvent* event = Reloaded(made[i]);
    EXPECT_EQ(event->GetStatus(root), cases[i].stored);
    EXPECT_EQ(event->GetRealTimeStatus(), cases[i].loaded);
    EXPECT_EQ(Texts(event->GetRealTimeLastErrors()), cases[i].lines);
    EXPECT_EQ(DBIndex::Count(root, event, qsBOEvent_MetaInfo_.eventLastErrorPV), 0);
  }
  for (std::size_t i = 0; i < madeSteps.size(); ++i)
    EXPECT_EQ(Reloaded(madeSteps[i])->GetRealTimeStatus(), steps[i].loaded) << RKString(steps[i].code).AsUTF8();

  // The interrupted event can be started again.
  DBTransaction* start = BeginReloaded();
  Reloaded(made[0])->Run(start, false, nullptr, false);
  start->Rollback(true);
  EXPECT_EQ(shell_.Ran(), std::vector<std::string>{"RUNNING"});
  EXPECT_EQ(Reloaded(made[0])->GetRealTimeStatus(), ES_Done);
}

// The record a schedule writes: the signal type's name, its own identifier, the next date, the check
// interval (the frequency, or a day), the user of the transaction, suspended without next date.
TEST_F(SchedulerStateTest, AScheduleWritesTheTriggersSignalRecord) {
  const struct {
    const char16_t* code;
    RKDateTime start;
    std::int32_t frequency;
    BORepetitionType type;
    RKDateTime next;
    std::int32_t interval;
    bool suspended;
  } cases[] = {
      {u"EVERY", At(10), 2, RT_EverySeconds, At(10), 2, false},
      {u"ONCE", At(11), 0, RT_Once, At(11), 86400, false},
      {u"PAST", At(8), 0, RT_Once, RKDateTime::minimum, 86400, true},
      {u"DAYS", At(10), 1, RT_SelectedMonthDays, At(10), 86400, false},
  };
  std::vector<BOEventTrigger*> made;
  for (const auto& row : cases) {
    made.push_back(AddTrigger(row.code, row.start, row.frequency, row.type));
    if (row.type == RT_SelectedMonthDays) BOSelectedDay::AddSelectedDay(trn_, 7, made.back());
  }
  Commit();
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(RKString(cases[i].code).AsUTF8());
    SIGInstance* record = RecordOf(trn_, made[i]);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetSignalname(trn_), RKString(CRON_SIGNAL_NAME));
    EXPECT_EQ(record->GetSignalID(trn_), record->GetObjectID());
    EXPECT_EQ(record->GetNextRun(trn_), cases[i].next);
    EXPECT_EQ(made[i]->GetRealTimeNextExecutionDate(), cases[i].next);
    EXPECT_EQ(record->GetTimeInterval(trn_), cases[i].interval);
    EXPECT_EQ(record->GetUserName(trn_), nameAdmin);
    EXPECT_EQ(record->GetIsSuspended(trn_) != 0, cases[i].suspended);
  }

  // A later change keeps the record and brings a suspended one back.
  SIGInstance* pastRecord = RecordOf(trn_, made[2]);
  made[2]->SetStartDate(trn_, At(15));
  Commit();
  EXPECT_EQ(RecordOf(trn_, made[2]), pastRecord);
  EXPECT_EQ(pastRecord->GetNextRun(trn_), At(15));
  EXPECT_FALSE(pastRecord->GetIsSuspended(trn_));
  EXPECT_EQ(DBIndex::Count(trn_, nullptr, qsSIGInstance_MetaInfo_.primaryPV), static_cast<int>(made.size()));

  // The record goes with its trigger.
  made[0]->Delete(trn_);
  Commit();
  EXPECT_EQ(DBIndex::Count(trn_, nullptr, qsSIGInstance_MetaInfo_.primaryPV), static_cast<int>(made.size()) - 1);
}

// A user who is no administrator may not point a trigger at a record another user owns: the signal
// would run as that user. The core's refused write names the member. The records are no trigger's.
TEST_F(SchedulerStateTest, ATriggerPointedAtAnotherUsersRecordIsRefused) {
  BOEventTrigger* admins = AddTrigger(u"ADMIN", At(10), 60, RT_EverySeconds);
  Commit();
  SIGInstance* adminRecord = RecordOf(trn_, admins);
  trn_->Rollback(true);
  trn_ = Begin(PlannerSession());
  BOEventTrigger* planners = AddTrigger(u"PLANNER", At(10), 60, RT_EverySeconds);
  BOEventTrigger* second = AddTrigger(u"SECOND", At(10), 60, RT_EverySeconds);
  Commit();
  SIGInstance* plannerRecord = RecordOf(trn_, planners);
  ASSERT_EQ(plannerRecord->GetUserName(trn_), RKString(u"planner"));
  // The records are left to no trigger: a record belongs to one trigger (SIGRecords_test).
  ClearRecord(admins);
  ClearRecord(planners);
  trn_->Rollback(true);

  const struct {
    const char* what;
    bool asPlanner;
    SIGInstance* record;
    std::vector<std::string> errors;
  } cases[] = {
      {"planner, the administrator's record", true, adminRecord, {"2104 on SECOND"}},
      {"planner, a record of its own", true, plannerRecord, {}},
      {"administrator, its own record", false, adminRecord, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    trn_ = Begin(row.asPlanner ? PlannerSession() : nullptr);
    second->SetSignalInstanceP(trn_, row.record);
    const std::vector<std::string> errors = CommitErrors();
    EXPECT_EQ(errors, row.errors);
    trn_->Rollback(true);
  }
  trn_ = Begin();
}

}  // namespace
