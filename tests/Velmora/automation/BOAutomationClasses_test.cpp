// The scheduler's classes: the creators write their members in the caller's transaction, new objects
// take their defaults and start at rest (a trigger with its next date), the abstract event, and the keys the database holds to.
#include "BOAutomationFixture.h"

// Builds scheduler objects through their creators and reads them back through the getters, then
// looks at the defaults of bare objects and at keys that collide. The fixture's Commit stores the
// work and puts a new transaction into trn_, so reads after it come from a later transaction than
// the writes. The duplicate cases each use a transaction of their own, because theirs has to fail
// at the commit.
class BOAutomationClassesTest : public BOAutomationFixture {};

TEST_F(BOAutomationClassesTest, CreatorsWriteTheirMembersAndNewObjectsStartAtRest) {
  // Creation follows the links: events come before the steps that run them, steps before the link
  // that joins them, and the trigger before its day, because each creator takes pointers to
  // objects that already exist.
  BOEventGroup* group = BOEventGroup::AddEventGroup(trn_, RKString(u"G"), RKString(u"group"));
  BOShellEvent* shell = BOShellEvent::AddShellEvent(trn_, RKString(u"S"), RKString(u"shell"), RKString(u"true"));
  BOServiceEvent* service =
      BOServiceEvent::AddServiceEvent(trn_, RKString(u"V"), RKString(u"service"), RKString(u"Test: warn"));
  BOEventParameter* parameter = BOEventParameter::AddEventParameter(trn_, 2, BOParamType(1), RKString(u"1;2"), service);
  BOEventStep* a = BOEventStep::AddEventStep(trn_, RKString(u"A"), group, shell);
  BOEventStep* b = BOEventStep::AddEventStep(trn_, RKString(u"B"), group, service);
  BOEventLink* link = BOEventLink::AddEventLink(trn_, a, b, ELT_RunOnWarning);
  // The start date equals the time at which the fixture fixes the clock, so the trigger starts
  // exactly now.
  BOEventTrigger* trigger = BOEventTrigger::AddEventTrigger(trn_, RKString(u"T"), RKString(u"trigger"),
                                                            RKDateTime(1894003200), RKDateTime(), 0, RT_SelectedWeekDays);
  BOSelectedDay* day = BOSelectedDay::AddSelectedDay(trn_, 7, trigger);
  Commit();

  EXPECT_EQ(group->GetCode(trn_), RKString(u"G"));
  EXPECT_EQ(group->GetDescription(trn_), RKString(u"group"));
  EXPECT_EQ(shell->GetCommandString(trn_), RKString(u"true"));
  EXPECT_EQ(service->GetServiceName(trn_), RKString(u"Test: warn"));
  EXPECT_EQ(parameter->GetNumber(trn_), 2u);
  EXPECT_EQ(parameter->GetValue(trn_), RKString(u"1;2"));
  EXPECT_EQ(parameter->GetServiceEventP(trn_), service);
  EXPECT_EQ(a->GetEventGroupP(trn_), group);
  EXPECT_EQ(b->GetEventP(trn_), service);
  // The first step runs first: it is the link's eventStepSuccP.
  EXPECT_EQ(link->GetEventStepSuccP(trn_), a);
  EXPECT_EQ(link->GetEventStepPredP(trn_), b);
  EXPECT_EQ(link->GetType(trn_), ELT_RunOnWarning);
  EXPECT_EQ(trigger->GetStartDate(trn_), RKDateTime(1894003200));
  EXPECT_EQ(trigger->GetRepetitionType(trn_), RT_SelectedWeekDays);
  EXPECT_EQ(day->GetDay(trn_), 7u);
  EXPECT_EQ(day->GetEventTriggerP(trn_), trigger);

  for (BOEvent* event : std::initializer_list<BOEvent*>{group, shell, service}) {
    // The status is checked twice: GetStatus reads it through the transaction, while the real-time
    // getters take none and report the running state. Both must be at rest, and an event that
    // never ran has the default date as its last execution.
    EXPECT_EQ(event->GetStatus(trn_), ES_Done);
    EXPECT_EQ(event->GetRealTimeStatus(), ES_Done);
    EXPECT_EQ(event->GetNbRunning(), 0u);
    EXPECT_TRUE(event->GetRealTimeLastErrors().empty());
    EXPECT_EQ(event->GetRealTimeLastExecutionDate(), RKDateTime());
  }
  EXPECT_FALSE(group->IsStopRequested());
  EXPECT_EQ(a->GetRealTimeStatus(), ES_Done);
  // The trigger's schedule gave it its next date and its signal record at the commit.
  EXPECT_FALSE(trigger->GetRealTimeNextExecutionDate().IsMinimum());
  // Calculating again gives the same date because the clock stands still; with a running clock the
  // two could differ.
  EXPECT_EQ(trigger->GetRealTimeNextExecutionDate(), trigger->CalculateNextExecutionDate(trn_));
  EXPECT_NE(trigger->GetSignalInstanceP(trn_), nullptr);
  // The extent of the abstract event holds every kind.
  EXPECT_EQ(Entries(trn_, nullptr, static_cast<MTIndex*>(qsBOEvent_MetaInfo_.primaryPV)).size(), 3u);
}

TEST_F(BOAutomationClassesTest, NewLinksAndTriggersTakeTheirDefaultsAndTheEventIsAbstract) {
  // An abstract class gives null and leaves an error in the transaction, so that one is rolled
  // back and the defaults are checked in a new one.
  EXPECT_EQ(BOEventI::Add(trn_), nullptr);
  EXPECT_TRUE(HasError(trn_, LS_ERR_ABSTRACT));
  trn_->Rollback(true);
  trn_ = Begin();
  // These objects have no code or links yet and are not committed; the defaults are already there
  // right after Add.
  EXPECT_EQ(BOEventLinkI::Add(trn_)->GetType(trn_), ELT_StopOnAnyError);
  EXPECT_EQ(BOEventTriggerI::Add(trn_)->GetRepetitionType(trn_), RT_Once);
  EXPECT_EQ(BOEventStepI::Add(trn_)->GetStatus(trn_), ES_Done);
}

// Each pair is a duplicate of a primary key, refused at commit.
TEST_F(BOAutomationClassesTest, DuplicateKeysAreRefusedByTheDatabase) {
  struct Case {
    const char* what;
    // Only adds the objects. The loop commits, so every case is judged in the same way.
    std::function<void(DBTransaction*)> add;
  };
  const Case cases[] = {
      {"two events of different kinds with one code",
       [](DBTransaction* t) {
         // A group and a shell event both take the code E, which shows that the key spans all
         // kinds of event and not each class alone.
         BOEventGroup::AddEventGroup(t, RKString(u"E"), RKString());
         BOShellEvent::AddShellEvent(t, RKString(u"E"), RKString(), RKString(u"true"));
       }},
      {"two triggers with one code",
       [](DBTransaction* t) {
         for (int i = 0; i < 2; ++i)
           BOEventTrigger::AddEventTrigger(t, RKString(u"T"), RKString(), RKDateTime(1894003200), RKDateTime(), 0, RT_Once);
       }},
      {"two selected days with one day on one trigger",
       [](DBTransaction* t) {
         BOEventTrigger* trigger = BOEventTrigger::AddEventTrigger(t, RKString(u"T"), RKString(), RKDateTime(1894003200),
                                                                   RKDateTime(), 0, RT_SelectedWeekDays);
         BOSelectedDay::AddSelectedDay(t, 2, trigger);
         // Only the day repeats; the trigger itself is valid, so the duplicate can come from
         // nothing but the pair of trigger and day.
         BOSelectedDay::AddSelectedDay(t, 2, trigger);
       }},
      {"two parameters with one number on one service event",
       [](DBTransaction* t) {
         BOServiceEvent* event = BOServiceEvent::AddServiceEvent(t, RKString(u"V"), RKString(), RKString(u"Test: warn"));
         BOEventParameter::AddEventParameter(t, 1, BOParamType(1), RKString(u"1"), event);
         // The values 1 and 2 differ while the number is the same, so the value is no part of the
         // key.
         BOEventParameter::AddEventParameter(t, 1, BOParamType(1), RKString(u"2"), event);
       }},
      {"two links between the same two steps",
       [](DBTransaction* t) {
         BOEventGroup* group = BOEventGroup::AddEventGroup(t, RKString(u"G"), RKString());
         BOShellEvent* shell = BOShellEvent::AddShellEvent(t, RKString(u"S"), RKString(), RKString(u"true"));
         BOEventStep* a = BOEventStep::AddEventStep(t, RKString(u"A"), group, shell);
         BOEventStep* b = BOEventStep::AddEventStep(t, RKString(u"B"), group, shell);
         BOEventLink::AddEventLink(t, a, b, ELT_StopOnAnyError);
         // A different link type does not make a second link between the same steps acceptable:
         // the key is the pair of steps.
         BOEventLink::AddEventLink(t, a, b, ELT_RunOnError);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DBTransaction* t = Begin();
    c.add(t);
    // True means the commit was refused. The next check looks for the duplicate error itself, so a
    // case refused for another reason does not pass.
    EXPECT_TRUE(t->Commit(0));
    EXPECT_TRUE(HasError(t, LS_ERR_DUPLICATE)) << Errors(t);
    // Discards the refused objects, since later cases use the same codes again, such as T for a
    // trigger and S for a shell event.
    t->Rollback(true);
  }
}
