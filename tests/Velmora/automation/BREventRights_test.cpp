// Rights through triggers: a change that has an administrator's trigger run something - an event
// linked into it, a step put into a group it runs, a link that has a step run after one the trigger
// runs, a link loosened, deleted or given another waiting step, which lets the step it held run,
// another operation or other arguments for a service event it runs - is refused at commit with
// 20511 unless the committing user may run what it adds, as if it started it by hand; so is a change
// to what a run under way has still to do.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BRAutomationRulesFixture.h"
#include "lumaris/LMConsole.h"

namespace {

class EventRightsTest : public BRAutomationRulesTest {
 protected:
  void SetUp() override {
    BRAutomationRulesTest::SetUp();
    LSServerConfig config = LSServerConfig::Get();
    config.deniedUsers = {RKString(u"denied")};
    LSServerConfig::Install(config);
    AddUser(trn_, RKString(u"denied"), RKString(u"Pw-12345"));
    Commit();
    deniedSession_ = db_->CreateSession(RKString(u"denied"), RKString(u"Pw-12345"));
    ASSERT_NE(deniedSession_, nullptr);
  }
  void TearDown() override {
    if (deniedSession_) {
      deniedSession_->Disconnect();
      deniedSession_->Release();
    }
    BRAutomationRulesTest::TearDown();
  }

  // The administrator's objects: a trigger that runs a group and a service event. The group runs an
  // inner group (step I) that runs a second service event and the shell event, then - each waiting
  // behind the one before through a link - a group (step L) running a third service event, and the
  // shell event (step K), which runs only when L ended done. Beside them, unlinked: a group running
  // the shell event, nested in a further group; an empty group; and a group whose step running a
  // service event (P) has a step running the shell event (W) wait behind it until P ended done.
  struct World {
    BOEventTrigger* trigger;
    BOEventGroup *group, *inner, *shellGroup, *freeGroup, *reached, *spare, *outer;
    BOServiceEvent *service, *nested, *loose, *linkedService;
    BOShellEvent* shell;
    BOEventStep *groupStep, *nestedStep, *innerShellStep, *shellStep, *linkedStep, *groupShellStep, *spareStep,
        *spareShellStep;
    BOEventLink *link, *shellLink, *spareLink;
    BOEventParameter* parameter;
    std::map<const DBLObj*, std::string> names;
  };
  World Build(int n) {
    auto code = [n](const char* base) { return RKString::FromUTF8(base + std::to_string(n)); };
    World w{};
    w.trigger = BOEventTrigger::AddEventTrigger(trn_, code("T"), RKString(u""), RKClock::Now() + 86400,
                                                RKDateTime::minimum, 0, RT_Once);
    w.group = BOEventGroup::AddEventGroup(trn_, code("G"), RKString(u""));
    w.inner = BOEventGroup::AddEventGroup(trn_, code("INNER"), RKString(u""));
    w.shellGroup = BOEventGroup::AddEventGroup(trn_, code("GSH"), RKString(u""));
    w.freeGroup = BOEventGroup::AddEventGroup(trn_, code("FREE"), RKString(u""));
    w.reached = BOEventGroup::AddEventGroup(trn_, code("REACHED"), RKString(u""));
    w.spare = BOEventGroup::AddEventGroup(trn_, code("SPARE"), RKString(u""));
    w.outer = BOEventGroup::AddEventGroup(trn_, code("OUTER"), RKString(u""));
    w.service = BOServiceEvent::AddServiceEvent(trn_, code("SVC"), RKString(u""), RKString(u"Test: warn"));
    w.nested = BOServiceEvent::AddServiceEvent(trn_, code("NESTED"), RKString(u""), RKString(u"Test: warn"));
    w.loose = BOServiceEvent::AddServiceEvent(trn_, code("LOOSE"), RKString(u""), RKString(u"Test: warn"));
    w.linkedService = BOServiceEvent::AddServiceEvent(trn_, code("LSVC"), RKString(u""), RKString(u"Test: warn"));
    w.shell = BOShellEvent::AddShellEvent(trn_, code("SH"), RKString(u""), RKString(u"true"));
    w.parameter = BOEventParameter::AddEventParameter(trn_, 0, BOParamType(1), RKString(u"7"), w.service);
    w.groupStep = BOEventStep::AddEventStep(trn_, RKString(u"I"), w.group, w.inner);
    w.nestedStep = BOEventStep::AddEventStep(trn_, RKString(u"N"), w.inner, w.nested);
    w.innerShellStep = BOEventStep::AddEventStep(trn_, RKString(u"V"), w.inner, w.shell);
    w.shellStep = BOEventStep::AddEventStep(trn_, RKString(u"S"), w.shellGroup, w.shell);
    w.linkedStep = BOEventStep::AddEventStep(trn_, RKString(u"L"), w.group, w.reached);
    w.groupShellStep = BOEventStep::AddEventStep(trn_, RKString(u"K"), w.group, w.shell);
    BOEventStep::AddEventStep(trn_, RKString(u"R"), w.reached, w.linkedService);
    w.spareStep = BOEventStep::AddEventStep(trn_, RKString(u"P"), w.spare, w.loose);
    w.spareShellStep = BOEventStep::AddEventStep(trn_, RKString(u"W"), w.spare, w.shell);
    BOEventStep::AddEventStep(trn_, RKString(u"Q"), w.outer, w.shellGroup);
    w.link = BOEventLink::AddEventLink(trn_, w.groupStep, w.linkedStep, ELT_RunOnError);
    w.shellLink = BOEventLink::AddEventLink(trn_, w.linkedStep, w.groupShellStep, ELT_StopOnAnyError);
    w.spareLink = BOEventLink::AddEventLink(trn_, w.spareStep, w.spareShellStep, ELT_StopOnAnyError);
    for (BOEvent* event : {static_cast<BOEvent*>(w.group), static_cast<BOEvent*>(w.service)})
      DBIndex::InsertRemove(trn_, w.trigger, qsBOEventTrigger_MetaInfo_.eventPV, event, true);
    Commit();
    w.names = {{w.service, "service"}, {w.nested, "nested"},       {w.loose, "loose"},
               {w.shell, "shell"},     {w.linkedService, "linked"}};
    return w;
  }

  // Commits `trn`; its errors as "<number> on <event> by <user>", each also checked to name the
  // event's code, sorted.
  static std::vector<std::string> Refusals(DBTransaction* trn, const World& w) {
    const bool failed = trn->Commit(DBTransaction::KEEP_IF_ANY_ERRORS);
    std::vector<std::string> lines;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) {
      auto* dbError = dynamic_cast<DBError*>(error.GetPtr());
      const DBLObj* owner = dbError ? dbError->GetOwnerP() : nullptr;
      const auto name = w.names.find(owner);
      std::string line = std::to_string(error->GetNumber()) + " on " + (name == w.names.end() ? "?" : name->second);
      const std::vector<RKString>& params = error->GetParams();
      if (params.size() == 2 && owner && params[1] == static_cast<const BOEvent*>(owner)->GetCode(trn))
        line += " by " + params[0].AsUTF8();
      lines.push_back(line);
    }
    if (failed) trn->Rollback(true);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // What the console of `user` prints for `command` (committed at once, in the console's own
  // transaction).
  std::string ConsoleOf(const RKString& user, const std::string& command) {
    LSServerConfig config = LSServerConfig::Get();
    config.consoleUser = user;
    LSServerConfig::Install(config);
    std::ostringstream out;
    lumaris::LMConsole console(*db_, root_ + "/rights.db", out);
    out.str("");
    console.Execute(command);
    return out.str();
  }
  // `printed` is a refused commit with one error, 20511 on `object`, in a line that names `user`.
  static void ExpectRefused(const std::string& printed, const std::string& object, const std::string& user) {
    EXPECT_EQ(printed.rfind("commit refused (1 error); nothing was changed\n", 0), 0u) << printed;
    const std::size_t line = printed.find("error 20511 on " + object + " #");
    EXPECT_NE(line, std::string::npos) << printed;
    if (line != std::string::npos) {
      EXPECT_NE(printed.find(user, line), std::string::npos) << printed;
    }
  }

  DBSessionI* deniedSession_ = nullptr;
};

TEST_F(EventRightsTest, WhatATriggerRunsIsCheckedAgainstTheRightsOfWhoeverChangesIt) {
  using Change = std::function<void(DBTransaction*, World&)>;
  using Pick = BOEvent* (*)(World&);
  using PickGroup = BOEventGroup* (*)(World&);
  auto link = [](Pick event) {
    return [event](DBTransaction* trn, World& w) {
      DBIndex::InsertRemove(trn, w.trigger, qsBOEventTrigger_MetaInfo_.eventPV, event(w), true);
    };
  };
  auto step = [](PickGroup group, Pick event) {
    return [group, event](DBTransaction* trn, World& w) {
      BOEventStep::AddEventStep(trn, RKString(u"NEW"), group(w), event(w));
    };
  };
  auto rename = [](BOServiceEvent* (*event)(World&)) {
    return [event](DBTransaction* trn, World& w) { event(w)->SetServiceName(trn, RKString(u"Test: refuse")); };
  };
  using PickStep = BOEventStep* (*)(World&);
  // A link that has `waiting` run after `first`.
  auto after = [](PickStep first, PickStep waiting, BOEventLinkType type) {
    return [first, waiting, type](DBTransaction* trn, World& w) {
      BOEventLink::AddEventLink(trn, first(w), waiting(w), type);
    };
  };
  // A new step of the trigger's group running the unlinked service event.
  auto newStep = [](DBTransaction* trn, World& w) {
    return BOEventStep::AddEventStep(trn, RKString(u"X"), w.group, w.loose);
  };
  const PickStep groupStep = [](World& w) { return w.groupStep; };
  const PickStep nestedStep = [](World& w) { return w.nestedStep; };
  const PickStep innerShellStep = [](World& w) { return w.innerShellStep; };
  const PickStep groupShellStep = [](World& w) { return w.groupShellStep; };
  const Pick loose = [](World& w) -> BOEvent* { return w.loose; };
  const Pick shell = [](World& w) -> BOEvent* { return w.shell; };
  const Pick shellGroup = [](World& w) -> BOEvent* { return w.shellGroup; };
  struct Case {
    const char* what;
    Change change;
    std::vector<std::string> denied;   // a user that denied_users names
    std::vector<std::string> planner;  // a user who is no administrator, not denied
  };
  const std::vector<std::string> none;
  const Case cases[] = {
      {"link a service event into the trigger", link(loose),
       {"20511 on loose by denied"}, none},
      {"link a shell event into the trigger", link(shell),
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"link a group that runs a shell event", link(shellGroup),
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"link from the event's side",
       [](DBTransaction* trn, World& w) {
         DBIndex::InsertRemove(trn, w.loose, qsBOEvent_MetaInfo_.eventTriggerPV, w.trigger, true);
       },
       {"20511 on loose by denied"}, none},
      {"link and unlink again",
       [](DBTransaction* trn, World& w) {
         DBIndex::InsertRemove(trn, w.trigger, qsBOEventTrigger_MetaInfo_.eventPV, w.shell, true);
         DBIndex::InsertRemove(trn, w.trigger, qsBOEventTrigger_MetaInfo_.eventPV, w.shell, false);
       },
       none, none},
      {"a service step into the trigger's group",
       step([](World& w) { return w.group; }, loose),
       {"20511 on loose by denied"}, none},
      {"a shell step into a group inside the trigger's group",
       step([](World& w) { return w.inner; }, shell),
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a shell step into a group no trigger runs",
       step([](World& w) { return w.freeGroup; }, shell),
       none, none},
      {"a step of the trigger's groups given a shell event",
       [](DBTransaction* trn, World& w) { w.nestedStep->SetEventP(trn, w.shell); },
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"another operation for the trigger's service event", rename([](World& w) { return w.service; }), {"20511 on service by denied"},
       none},
      {"another operation for a service event of the trigger's groups", rename([](World& w) { return w.nested; }),
       {"20511 on nested by denied"}, none},
      {"another operation for a service event no trigger runs", rename([](World& w) { return w.loose; }), none, none},
      {"another argument value",
       [](DBTransaction* trn, World& w) { w.parameter->SetValue(trn, RKString(u"8")); },
       {"20511 on service by denied"}, none},
      {"an argument added",
       [](DBTransaction* trn, World& w) {
         BOEventParameter::AddEventParameter(trn, 1, BOParamType(1), RKString(u"9"), w.service);
       },
       {"20511 on service by denied"}, none},
      {"an argument removed", [](DBTransaction* trn, World& w) { w.parameter->Delete(trn); },
       {"20511 on service by denied"}, none},
      // Links: a step runs after the step of its group it waits for.
      {"link a group whose step has a shell step waiting behind it",
       link([](World& w) -> BOEvent* { return w.spare; }),
       {"20511 on loose by denied"}, {"20511 on shell by planner"}},
      {"a link in the trigger's group that has its shell step wait for the group's first step",
       after(groupStep, groupShellStep, ELT_RunOnError),
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a stop-on-any-error link behind the trigger's step to a new service step of its group",
       [newStep](DBTransaction* trn, World& w) {
         BOEventLink::AddEventLink(trn, w.groupStep, newStep(trn, w), ELT_StopOnAnyError);
       },
       {"20511 on loose by denied"}, none},
      {"a run-on-warning link in a group nested in the trigger's group",
       after(nestedStep, innerShellStep, ELT_RunOnWarning),
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a chain of links in the trigger's group through a new service step to its shell step",
       [newStep](DBTransaction* trn, World& w) {
         BOEventStep* x = newStep(trn, w);
         BOEventLink::AddEventLink(trn, w.groupStep, x, ELT_RunOnWarning);
         BOEventLink::AddEventLink(trn, x, w.groupShellStep, ELT_StopOnAnyError);
       },
       {"20511 on loose by denied", "20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a link of the trigger's group given the group's shell step to wait",
       [](DBTransaction* trn, World& w) { w.link->SetEventStepPredP(trn, w.groupShellStep); },
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a link of the trigger's group given the group's shell step to wait, from the step's side",
       [](DBTransaction* trn, World& w) {
         DBIndex::InsertRemove(trn, w.groupShellStep, qsBOEventStep_MetaInfo_.eventLinkPredPV, w.link, true);
       },
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a link to the shell step of the trigger's group given another step to run first",
       [](DBTransaction* trn, World& w) { w.shellLink->SetEventStepSuccP(trn, w.groupStep); },
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"steps moved together into the trigger's group, a shell step waiting behind the other",
       [](DBTransaction* trn, World& w) {
         w.spareStep->SetEventGroupP(trn, w.group);
         w.spareShellStep->SetEventGroupP(trn, w.group);
       },
       {"20511 on loose by denied", "20511 on shell by denied"}, {"20511 on shell by planner"}},
      // A link's type and its deletion decide whether its waiting step runs.
      {"the link that holds the trigger's shell step given a looser type",
       [](DBTransaction* trn, World& w) { w.shellLink->SetType(trn, ELT_RunOnWarning); },
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a link of the trigger's group given a stricter type",
       [](DBTransaction* trn, World& w) { w.link->SetType(trn, ELT_StopOnAnyError); }, none, none},
      {"the link that holds the trigger's shell step deleted",
       [](DBTransaction* trn, World& w) { w.shellLink->Delete(trn); },
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"the link that holds the trigger's shell step given another waiting step",
       [](DBTransaction* trn, World& w) {
         w.shellLink->SetEventStepPredP(trn, BOEventStep::AddEventStep(trn, RKString(u"X"), w.group, w.loose));
       },
       {"20511 on loose by denied", "20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"the link that holds a shell step of a group no trigger runs given a looser type, then deleted",
       [](DBTransaction* trn, World& w) {
         w.spareLink->SetType(trn, ELT_RunOnError);
         w.spareLink->Delete(trn);
       },
       none, none},
      {"a link in a group no trigger runs that has its shell step wait for a new step",
       [](DBTransaction* trn, World& w) {
         BOEventLink::AddEventLink(trn, BOEventStep::AddEventStep(trn, RKString(u"Y"), w.shellGroup, w.loose),
                                   w.shellStep, ELT_RunOnError);
       },
       none, none},
      // Changes below a step that waits behind a link.
      {"a shell step into a group that a waiting step of the trigger's group runs",
       step([](World& w) { return w.reached; }, shell),
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a waiting step of the trigger's group given a shell event",
       [](DBTransaction* trn, World& w) { w.linkedStep->SetEventP(trn, w.shell); },
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"another operation for a service event of a group that a waiting step runs",
       rename([](World& w) { return w.linkedService; }),
       {"20511 on linked by denied"}, none},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct User {
      DBSessionI* session;
      const std::vector<std::string>* expected;
    };
    for (const User& user : {User{deniedSession_, &c.denied}, User{PlannerSession(), &c.planner},
                             User{session_, &none}}) {
      World w = Build(++n);
      DBTransaction* trn = Begin(user.session);
      c.change(trn, w);
      EXPECT_EQ(Refusals(trn, w), *user.expected);
    }
  }
}

// A run under way counts as a trigger does, linked or not: while the administrator's group runs
// (no trigger runs it any more), a change to what it has still to do is checked against the rights of
// whoever makes it; once the run has ended, the same change is free again. A change made in the
// commit that unlinks the trigger is checked as well, run under way or not: the trigger may start a
// run before the commit is in.
TEST_F(EventRightsTest, WhatARunUnderWayHasStillToDoIsCheckedAsATriggersIs) {
  const struct {
    const char* what;
    bool denied;         // else the planner
    bool unlinkWithIt;   // the change unlinks the trigger itself, else it was unlinked before
    void (*change)(DBTransaction*, World&);
    std::vector<std::string> refused;
  } cases[] = {
      {"a waiting step of the group given a shell event", false, false,
       [](DBTransaction* trn, World& w) { w.linkedStep->SetEventP(trn, w.shell); }, {"20511 on shell by planner"}},
      {"another operation for a service event of a group inside it", true, false,
       [](DBTransaction* trn, World& w) { w.nested->SetServiceName(trn, RKString(u"Test: refuse")); },
       {"20511 on nested by denied"}},
      {"the link that holds the group's shell step given a looser type", false, false,
       [](DBTransaction* trn, World& w) { w.shellLink->SetType(trn, ELT_RunOnError); }, {"20511 on shell by planner"}},
      {"the link that holds the group's shell step deleted", true, false,
       [](DBTransaction* trn, World& w) { w.shellLink->Delete(trn); }, {"20511 on shell by denied"}},
      {"a waiting step of the group given a shell event, with the unlink", false, true,
       [](DBTransaction* trn, World& w) { w.linkedStep->SetEventP(trn, w.shell); }, {"20511 on shell by planner"}},
  };
  int n = 0;
  for (const auto& c : cases)
    for (const bool underWay : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (underWay ? " (under way)" : " (ended)"));
      World w = Build(++n);
      auto unlink = [&w](DBTransaction* t) {
        DBIndex::InsertRemove(t, w.trigger, qsBOEventTrigger_MetaInfo_.eventPV, w.group, false);
      };
      if (!c.unlinkWithIt) {
        unlink(trn_);
        Commit();
      }
      DBTransaction* trn = Begin(c.denied ? deniedSession_ : PlannerSession());
      if (c.unlinkWithIt) unlink(trn);
      w.group->SetRealTimeStatus(underWay ? ES_Running : ES_Done);
      c.change(trn, w);
      EXPECT_EQ(Refusals(trn, w), underWay || c.unlinkWithIt ? c.refused : std::vector<std::string>{});
      w.group->SetRealTimeStatus(ES_Done);
    }
}

// The console of a denied user: the link is refused with one line that names the user and the event,
// and the trigger keeps its events.
TEST_F(EventRightsTest, TheConsoleOfADeniedUserCannotLinkAServiceEventIntoATrigger) {
  World w = Build(1);
  trn_->Rollback(true);
  ExpectRefused(ConsoleOf(u"denied", "link BOEventTrigger T1 eventPV LOOSE1"), "BOServiceEvent LOOSE1", "denied");
  EXPECT_EQ(DBIndex::Count(db_->trnRootP, w.loose, qsBOEvent_MetaInfo_.eventTriggerPV), 0);
  trn_ = Begin();
}

// Links that form a loop through a shell step, made in one commit: the walks end, and the commit is
// refused for the loop and for the shell event.
TEST_F(EventRightsTest, ALoopOfLinksThroughAShellStepIsRefusedForTheLoopAndTheRight) {
  World w = Build(1);
  DBTransaction* trn = Begin(PlannerSession());
  BOEventLink::AddEventLink(trn, w.nestedStep, w.innerShellStep, ELT_RunOnError);
  BOEventLink::AddEventLink(trn, w.innerShellStep, w.nestedStep, ELT_RunOnError);
  w.names[w.nestedStep] = "N";
  w.names[w.innerShellStep] = "V";
  EXPECT_EQ(Refusals(trn, w), (std::vector<std::string>{"20506 on N", "20506 on V", "20511 on shell by planner"}));
}

// The whole way, as the hostile user would go: the planner's console links the step of the
// administrator's trigger's group to a step of another group running a shell event. The commit is
// refused, for the right and for the groups, and nothing changes; the trigger then runs in the
// administrator's session, and the shell command (which makes a file) never runs. The administrator's
// own link across the groups is refused as well; once the shell step is in the trigger's group, the
// administrator's link has it run after the group's first step.
TEST_F(EventRightsTest, ALinkToAShellStepMadeByAPlannerNeverRunsItsCommandOnTheAdministratorsTrigger) {
  const std::string okRan = root_ + "/ok-ran", shRan = root_ + "/sh-ran";
  auto* ok = BOShellEvent::AddShellEvent(trn_, RKString(u"OK"), RKString(u""), RKString::FromUTF8("touch " + okRan));
  auto* sh = BOShellEvent::AddShellEvent(trn_, RKString(u"SH"), RKString(u""), RKString::FromUTF8("touch " + shRan));
  BOEventGroup* group = BOEventGroup::AddEventGroup(trn_, RKString(u"G"), RKString(u""));
  BOEventGroup* shellGroup = BOEventGroup::AddEventGroup(trn_, RKString(u"GSH"), RKString(u""));
  BOEventStep* a = BOEventStep::AddEventStep(trn_, RKString(u"A"), group, ok);
  BOEventStep* s = BOEventStep::AddEventStep(trn_, RKString(u"S"), shellGroup, sh);
  BOEventTrigger* trigger = BOEventTrigger::AddEventTrigger(trn_, RKString(u"T"), RKString(u""),
                                                            RKClock::Now() + 86400, RKDateTime::minimum, 0, RT_Once);
  DBIndex::InsertRemove(trn_, trigger, qsBOEventTrigger_MetaInfo_.eventPV, group, true);
  Commit();
  trn_->Rollback(true);

  const std::string add = "add BOEventLink eventStepSuccP=G/OK/A eventStepPredP=GSH/SH/S type=ELT_RunOnError";
  const std::string byPlanner = ConsoleOf(u"planner", add);
  EXPECT_EQ(byPlanner.rfind("commit refused (2 errors); nothing was changed\n", 0), 0u) << byPlanner;
  const std::size_t right = byPlanner.find("error 20511 on BOShellEvent SH #");
  ASSERT_NE(right, std::string::npos) << byPlanner;
  EXPECT_NE(byPlanner.find("planner", right), std::string::npos) << byPlanner;
  EXPECT_NE(byPlanner.find("error 20522 on BOEventLink "), std::string::npos) << byPlanner;
  const std::string byAdministrator = ConsoleOf(nameAdmin, add);
  EXPECT_EQ(byAdministrator.rfind("commit refused (1 error); nothing was changed\n", 0), 0u) << byAdministrator;
  EXPECT_NE(byAdministrator.find("error 20522 on BOEventLink "), std::string::npos) << byAdministrator;
  EXPECT_EQ(DBIndex::Count(db_->trnRootP, a, qsBOEventStep_MetaInfo_.eventLinkSuccPV), 0);
  EXPECT_EQ(DBIndex::Count(db_->trnRootP, s, qsBOEventStep_MetaInfo_.eventLinkPredPV), 0);

  trn_ = Begin();
  trigger->Run(trn_);
  EXPECT_TRUE(std::filesystem::exists(okRan));
  EXPECT_FALSE(std::filesystem::exists(shRan));

  s->SetEventGroupP(trn_, group);
  BOEventLink::AddEventLink(trn_, a, s, ELT_RunOnError);
  Commit();
  std::filesystem::remove(okRan);
  trigger->Run(trn_);
  EXPECT_TRUE(std::filesystem::exists(okRan));
  EXPECT_TRUE(std::filesystem::exists(shRan));
}

}  // namespace
