// A trigger's schedule in the database: the checks of start and end dates and of selected days
// (20501-20505), the consistent form the fire-triggers phase gives a schedule, and next execution
// dates read through the trigger's selected days and through the groups that run an event.
#include <cstdint>
#include <limits>
#include <vector>

#include "BRAutomationRulesFixture.h"

namespace {

class ScheduleTrapsTest : public BRAutomationRulesTest {
 protected:
  BOEventTrigger* AddTrigger(const char16_t* code, const RKDateTime& start, const RKDateTime& end,
                             std::int32_t frequency, BORepetitionType type, std::vector<std::uint32_t> days = {}) {
    BOEventTrigger* trigger =
        BOEventTrigger::AddEventTrigger(trn_, RKString(code), RKString(u""), start, end, frequency, type);
    for (std::uint32_t day : days) BOSelectedDay::AddSelectedDay(trn_, day, trigger);
    return trigger;
  }
  std::vector<std::uint32_t> Days(BOEventTrigger* trigger) {
    std::vector<std::uint32_t> days;
    for (DBLObj* obj : Entries(trn_, trigger, static_cast<MTIndex*>(qsBOEventTrigger_MetaInfo_.selectedDayPV)))
      days.push_back(static_cast<BOSelectedDay*>(obj)->GetDay(trn_));
    return days;
  }

  const RKDateTime start_{RKDateTime::FromParts(2030, 1, 7, 9, 0, 0)};  // a Monday
  const RKDateTime end_{RKDateTime::FromParts(2030, 6, 1, 0, 0, 0)};
};

TEST_F(ScheduleTrapsTest, BadSchedulesAreRefusedWith20501To20505) {
  const struct {
    const char* what;
    std::int32_t frequency;
    BORepetitionType type;
    bool endBeforeStart;
    std::vector<std::uint32_t> days;
    std::vector<std::string> errors;
  } cases[] = {
      {"start after the end", 3600, RT_EverySeconds, true, {}, {"20501 on T"}},
      {"week days without a day", 1, RT_SelectedWeekDays, false, {}, {"20502 on T"}},
      {"month days without a day", 1, RT_SelectedMonthDays, false, {}, {"20502 on T"}},
      {"week day 0 and 8", 1, RT_SelectedWeekDays, false, {0, 1, 7, 8}, {"20503 on T/0", "20503 on T/8"}},
      {"month day 0 and 32", 1, RT_SelectedMonthDays, false, {0, 1, 31, 32}, {"20504 on T/0", "20504 on T/32"}},
      {"good week days", 1, RT_SelectedWeekDays, false, {1, 7}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AddTrigger(u"T", start_, c.endBeforeStart ? start_ - 1 : end_, c.frequency, c.type, c.days);
    EXPECT_EQ(CommitErrors(), c.errors);
  }
}

// Days given with a schedule that does not repeat on days are removed with it; a day added later is
// refused.
TEST_F(ScheduleTrapsTest, ADayOnATriggerThatDoesNotRepeatOnDaysIsRefusedWith20505) {
  BOEventTrigger* once = AddTrigger(u"ONCE", start_, RKDateTime::minimum, 0, RT_Once, {3});
  BOEventTrigger* hourly = AddTrigger(u"HOURLY", start_, end_, 3600, RT_EverySeconds, {4});
  Commit();
  EXPECT_TRUE(Days(once).empty());
  EXPECT_TRUE(Days(hourly).empty());
  BOSelectedDay::AddSelectedDay(trn_, 3, once);
  BOSelectedDay::AddSelectedDay(trn_, 4, hourly);
  EXPECT_EQ(CommitErrors(), (std::vector<std::string>{"20505 on HOURLY/4", "20505 on ONCE/3"}));
}

// A trigger that repeats on days may lose a day, not its last one.
TEST_F(ScheduleTrapsTest, RemovingTheLastSelectedDayIsRefusedWith20502) {
  BOEventTrigger* trigger = AddTrigger(u"T", start_, end_, 1, RT_SelectedMonthDays, {5, 20});
  Commit();
  std::vector<DBLObj*> days = Entries(trn_, trigger, static_cast<MTIndex*>(qsBOEventTrigger_MetaInfo_.selectedDayPV));
  ASSERT_EQ(days.size(), 2u);
  days[0]->Delete(trn_);
  Commit();
  Entries(trn_, trigger, static_cast<MTIndex*>(qsBOEventTrigger_MetaInfo_.selectedDayPV)).at(0)->Delete(trn_);
  EXPECT_EQ(CommitErrors(), std::vector<std::string>{"20502 on T"});
  EXPECT_EQ(Days(trigger), std::vector<std::uint32_t>{20});
}

TEST_F(ScheduleTrapsTest, TheFireTriggersPhaseMakesTheScheduleConsistent) {
  constexpr std::int32_t kTyped = std::numeric_limits<std::int32_t>::max();
  BOEventTrigger* weekly = AddTrigger(u"W", start_, end_, 0, RT_SelectedWeekDays, {2, 4});
  BOEventTrigger* hourly = AddTrigger(u"H", start_, end_, kTyped, RT_EverySeconds);
  Commit();
  // Frequency 0 on days: 1. Frequency typed as the largest number: none, so a single run.
  EXPECT_EQ(weekly->GetFrequency(trn_), 1);
  EXPECT_EQ(hourly->GetFrequency(trn_), 0);
  EXPECT_EQ(hourly->GetRepetitionType(trn_), RT_Once);
  EXPECT_TRUE(hourly->GetEndDate(trn_).IsMinimum());

  // Every so many seconds at frequency 0 becomes a single run, without days and without end.
  weekly->SetRepetitionType(trn_, RT_EverySeconds);
  weekly->SetFrequency(trn_, 0);
  Commit();
  EXPECT_EQ(weekly->GetRepetitionType(trn_), RT_Once);
  EXPECT_TRUE(Days(weekly).empty());
  EXPECT_TRUE(weekly->GetEndDate(trn_).IsMinimum());
}

TEST_F(ScheduleTrapsTest, NextDatesReadTheSelectedDaysOfTheTrigger) {
  const RKDateTime nine = RKDateTime::FromParts(2030, 1, 7, 9, 0, 0);
  BOEventTrigger* saturdays = AddTrigger(u"SAT", nine, RKDateTime::minimum, 1, RT_SelectedWeekDays, {WD_Saturday});
  BOEventTrigger* monthly = AddTrigger(u"MON", nine, RKDateTime::minimum, 1, RT_SelectedMonthDays, {3, 12, 31});
  Commit();
  RKClock::SetFixed(RKDateTime::FromParts(2030, 1, 12, 10, 0, 0));  // a Saturday, after 09:00
  EXPECT_EQ(saturdays->CalculateNextExecutionDate(trn_), RKDateTime::FromParts(2030, 1, 19, 9, 0, 0));
  EXPECT_EQ(monthly->CalculateNextExecutionDate(trn_), RKDateTime::FromParts(2030, 1, 31, 9, 0, 0));
  RKClock::SetFixed(RKDateTime::FromParts(2030, 1, 12, 8, 0, 0));
  EXPECT_EQ(saturdays->CalculateNextExecutionDate(trn_), RKDateTime::FromParts(2030, 1, 12, 9, 0, 0));
  EXPECT_EQ(monthly->CalculateNextExecutionDate(trn_), RKDateTime::FromParts(2030, 1, 12, 9, 0, 0));
}

// An event's next date is the soonest of its triggers' and of the groups that run it as a step.
TEST_F(ScheduleTrapsTest, AnEventRunsAtTheSoonestOfItsTriggersAndItsGroups) {
  auto* shell = BOShellEvent::AddShellEvent(trn_, RKString(u"S1"), RKString(u""), RKString(u"true"));
  auto* group = BOEventGroup::AddEventGroup(trn_, RKString(u"G"), RKString(u""));
  auto* outer = BOEventGroup::AddEventGroup(trn_, RKString(u"OUTER"), RKString(u""));
  BOEventStep::AddEventStep(trn_, RKString(u"A"), group, shell);
  BOEventStep::AddEventStep(trn_, RKString(u"INNER"), outer, group);
  const RKDateTime now = RKClock::Now();
  auto link = [this](BOEventTrigger* trigger, BOEvent* event) {
    DBIndex::InsertRemove(trn_, trigger, qsBOEventTrigger_MetaInfo_.eventPV, event, true);
  };
  EXPECT_TRUE(shell->CalculateNextExecutionDate(trn_).IsMinimum());
  link(AddTrigger(u"LATE", now + 7200, RKDateTime::minimum, 0, RT_Once), shell);
  link(AddTrigger(u"PAST", now - 7200, RKDateTime::minimum, 0, RT_Once), shell);
  EXPECT_EQ(shell->CalculateNextExecutionDate(trn_), now + 7200);
  link(AddTrigger(u"OUTER", now + 600, RKDateTime::minimum, 0, RT_Once), outer);
  EXPECT_EQ(shell->CalculateNextExecutionDate(trn_), now + 600);
  link(AddTrigger(u"GROUP", now + 60, RKDateTime::minimum, 0, RT_Once), group);
  EXPECT_EQ(shell->CalculateNextExecutionDate(trn_), now + 60);
  EXPECT_EQ(outer->CalculateNextExecutionDate(trn_), now + 600);
}

// A nesting of groups that loops (refused at commit) does not make the next date run for ever.
TEST_F(ScheduleTrapsTest, AGroupThatContainsItselfStillHasANextDate) {
  auto* group = BOEventGroup::AddEventGroup(trn_, RKString(u"G"), RKString(u""));
  BOEventStep::AddEventStep(trn_, RKString(u"SELF"), group, group);
  const RKDateTime now = RKClock::Now();
  DBIndex::InsertRemove(trn_, AddTrigger(u"T", now + 60, RKDateTime::minimum, 0, RT_Once),
                        qsBOEventTrigger_MetaInfo_.eventPV, group, true);
  EXPECT_EQ(group->CalculateNextExecutionDate(trn_), now + 60);
  EXPECT_EQ(CommitErrors(), std::vector<std::string>{"20507 on G"});
}

}  // namespace
