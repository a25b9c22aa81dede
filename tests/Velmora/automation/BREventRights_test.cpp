// Rights through triggers: a change that has an administrator's trigger run something - an event
// linked into it, a step put into a group it runs, a link that has a step run after one the trigger
// runs, another operation or other arguments for a service event it runs - is refused at commit with
// 20511 unless the committing user may run what it adds, as if it started it by hand.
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

  // The administrator's objects: a trigger that runs a group and a service event, the group running
  // an inner group that runs a second service event; beside them, unlinked: a shell event, a group
  // running it, a service event and an empty group. Joined to them by links: behind the trigger's
  // group's step, a step of another group that runs a group running a third service event; and
  // ahead of the shell event's step, a step of a group of its own running the unlinked service
  // event. The shell event's group is nested in a further group.
  struct World {
    BOEventTrigger* trigger;
    BOEventGroup *group, *inner, *shellGroup, *freeGroup, *linked, *reached, *spare, *outer;
    BOServiceEvent *service, *nested, *loose, *linkedService;
    BOShellEvent* shell;
    BOEventStep *groupStep, *nestedStep, *shellStep, *linkedStep, *spareStep;
    BOEventLink *link, *shellLink;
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
    w.linked = BOEventGroup::AddEventGroup(trn_, code("LINKED"), RKString(u""));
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
    w.shellStep = BOEventStep::AddEventStep(trn_, RKString(u"S"), w.shellGroup, w.shell);
    w.linkedStep = BOEventStep::AddEventStep(trn_, RKString(u"L"), w.linked, w.reached);
    BOEventStep::AddEventStep(trn_, RKString(u"R"), w.reached, w.linkedService);
    w.spareStep = BOEventStep::AddEventStep(trn_, RKString(u"P"), w.spare, w.loose);
    BOEventStep::AddEventStep(trn_, RKString(u"Q"), w.outer, w.shellGroup);
    w.link = BOEventLink::AddEventLink(trn_, w.groupStep, w.linkedStep, ELT_RunOnError);
    w.shellLink = BOEventLink::AddEventLink(trn_, w.spareStep, w.shellStep, ELT_RunOnError);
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
  std::string ConsoleOf(const char16_t* user, const std::string& command) {
    LSServerConfig config = LSServerConfig::Get();
    config.consoleUser = RKString(user);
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
  // A new step of the empty group running the unlinked service event.
  auto freeStep = [](DBTransaction* trn, World& w) {
    return BOEventStep::AddEventStep(trn, RKString(u"X"), w.freeGroup, w.loose);
  };
  const PickStep groupStep = [](World& w) { return w.groupStep; };
  const PickStep nestedStep = [](World& w) { return w.nestedStep; };
  const PickStep shellStep = [](World& w) { return w.shellStep; };
  const PickStep linkedStep = [](World& w) { return w.linkedStep; };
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
      // Links: a step runs after the step it waits for, whatever group each is in.
      {"link a group whose step has a shell step of another group waiting behind it",
       link([](World& w) -> BOEvent* { return w.spare; }),
       {"20511 on loose by denied"}, {"20511 on shell by planner"}},
      {"a link from the trigger's group to a shell step of another group",
       after(groupStep, shellStep, ELT_RunOnError),
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a stop-on-any-error link from the trigger's group to a service step of another group",
       [freeStep](DBTransaction* trn, World& w) {
         BOEventLink::AddEventLink(trn, w.groupStep, freeStep(trn, w), ELT_StopOnAnyError);
       },
       {"20511 on loose by denied"}, none},
      {"a run-on-warning link between groups nested in the trigger's group and in another",
       after(nestedStep, shellStep, ELT_RunOnWarning),
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a chain of links from the trigger's group through another to a shell step",
       [freeStep](DBTransaction* trn, World& w) {
         BOEventStep* x = freeStep(trn, w);
         BOEventLink::AddEventLink(trn, w.groupStep, x, ELT_RunOnWarning);
         BOEventLink::AddEventLink(trn, x, w.shellStep, ELT_StopOnAnyError);
       },
       {"20511 on loose by denied", "20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a link from a step reached only through a link to a shell step",
       after(linkedStep, shellStep, ELT_RunOnError),
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a link of the trigger's group given a shell step to wait",
       [](DBTransaction* trn, World& w) { w.link->SetEventStepPredP(trn, w.shellStep); },
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a link of the trigger's group given a shell step to wait, from the step's side",
       [](DBTransaction* trn, World& w) {
         DBIndex::InsertRemove(trn, w.shellStep, qsBOEventStep_MetaInfo_.eventLinkPredPV, w.link, true);
       },
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a link to a shell step given a step of the trigger's group to run first",
       [](DBTransaction* trn, World& w) { w.shellLink->SetEventStepSuccP(trn, w.groupStep); },
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a step moved into the trigger's group with a shell step waiting behind it",
       [](DBTransaction* trn, World& w) { w.spareStep->SetEventGroupP(trn, w.group); },
       {"20511 on loose by denied"}, {"20511 on shell by planner"}},
      {"a link that has the trigger's step wait for a shell step no trigger runs",
       after(shellStep, groupStep, ELT_RunOnError), none, none},
      // Changes below a step that only a link reaches.
      {"a shell step into a group that a step reached through a link runs",
       step([](World& w) { return w.reached; }, shell),
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"a step reached through a link given a shell event",
       [](DBTransaction* trn, World& w) { w.linkedStep->SetEventP(trn, w.shell); },
       {"20511 on shell by denied"}, {"20511 on shell by planner"}},
      {"another operation for a service event reached through a link",
       rename([](World& w) { return w.linkedService; }),
       {"20511 on linked by denied"}, none},
      {"a shell step beside a step reached through a link", step([](World& w) { return w.linked; }, shell), none,
       none},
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
  BOEventLink::AddEventLink(trn, w.nestedStep, w.shellStep, ELT_RunOnError);
  BOEventLink::AddEventLink(trn, w.shellStep, w.nestedStep, ELT_RunOnError);
  w.names[w.nestedStep] = "N";
  w.names[w.shellStep] = "S";
  EXPECT_EQ(Refusals(trn, w), (std::vector<std::string>{"20506 on N", "20506 on S", "20511 on shell by planner"}));
}

// The whole way, as the hostile user would go: the planner's console links the step of the
// administrator's trigger's group to a step of another group running a shell event. The commit is
// refused and nothing changes; the trigger then runs in the administrator's session, and the shell
// command (which makes a file) never runs. The same link made by the administrator does run it.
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
  ExpectRefused(ConsoleOf(u"planner", add), "BOShellEvent SH", "planner");
  EXPECT_EQ(DBIndex::Count(db_->trnRootP, a, qsBOEventStep_MetaInfo_.eventLinkSuccPV), 0);
  EXPECT_EQ(DBIndex::Count(db_->trnRootP, s, qsBOEventStep_MetaInfo_.eventLinkPredPV), 0);

  trn_ = Begin();
  trigger->Run(trn_);
  EXPECT_TRUE(std::filesystem::exists(okRan));
  EXPECT_FALSE(std::filesystem::exists(shRan));

  BOEventLink::AddEventLink(trn_, a, s, ELT_RunOnError);
  Commit();
  trigger->Run(trn_);
  EXPECT_TRUE(std::filesystem::exists(shRan));
}

}  // namespace
