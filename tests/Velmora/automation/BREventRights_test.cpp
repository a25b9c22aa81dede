// Rights through triggers: a change that has an administrator's trigger run something - an event
// linked into it, a step put into a group it runs, another operation or other arguments for a service
// event it runs - is refused at commit with 20511 unless the committing user may run what it adds, as
// if it started it by hand.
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
  // running it, a service event and an empty group.
  struct World {
    BOEventTrigger* trigger;
    BOEventGroup *group, *inner, *shellGroup, *freeGroup;
    BOServiceEvent *service, *nested, *loose;
    BOShellEvent* shell;
    BOEventStep* nestedStep;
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
    w.service = BOServiceEvent::AddServiceEvent(trn_, code("SVC"), RKString(u""), RKString(u"Test: warn"));
    w.nested = BOServiceEvent::AddServiceEvent(trn_, code("NESTED"), RKString(u""), RKString(u"Test: warn"));
    w.loose = BOServiceEvent::AddServiceEvent(trn_, code("LOOSE"), RKString(u""), RKString(u"Test: warn"));
    w.shell = BOShellEvent::AddShellEvent(trn_, code("SH"), RKString(u""), RKString(u"true"));
    w.parameter = BOEventParameter::AddEventParameter(trn_, 0, BOParamType(1), RKString(u"7"), w.service);
    BOEventStep::AddEventStep(trn_, RKString(u"I"), w.group, w.inner);
    w.nestedStep = BOEventStep::AddEventStep(trn_, RKString(u"N"), w.inner, w.nested);
    BOEventStep::AddEventStep(trn_, RKString(u"S"), w.shellGroup, w.shell);
    for (BOEvent* event : {static_cast<BOEvent*>(w.group), static_cast<BOEvent*>(w.service)})
      DBIndex::InsertRemove(trn_, w.trigger, qsBOEventTrigger_MetaInfo_.eventPV, event, true);
    Commit();
    w.names = {{w.service, "service"}, {w.nested, "nested"}, {w.loose, "loose"}, {w.shell, "shell"}};
    return w;
  }

  // Commits `trn`; its errors as "<number> on <event> by <user>", each also checked to name the
  // event's code.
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
    return lines;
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
  LSServerConfig config = LSServerConfig::Get();
  config.consoleUser = RKString(u"denied");
  LSServerConfig::Install(config);
  std::ostringstream out;
  lumaris::LMConsole console(*db_, root_ + "/rights.db", out);
  out.str("");
  console.Execute("link BOEventTrigger T1 eventPV LOOSE1");
  const std::string printed = out.str();
  EXPECT_EQ(printed.rfind("commit refused (1 error); nothing was changed\n", 0), 0u) << printed;
  const std::size_t line = printed.find("error 20511 on BOServiceEvent LOOSE1 #");
  ASSERT_NE(line, std::string::npos) << printed;
  EXPECT_NE(printed.find("denied", line), std::string::npos) << printed;
  EXPECT_EQ(DBIndex::Count(db_->trnRootP, w.loose, qsBOEvent_MetaInfo_.eventTriggerPV), 0);
  trn_ = Begin();
}

}  // namespace
