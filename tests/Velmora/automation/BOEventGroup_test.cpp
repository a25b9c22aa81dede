// Rules on event groups, steps and links that need no run: loops of links (20506) and of nested
// groups (20507), links across groups (20522), duplicate step codes in a group, the steps that may not
// be deleted (20516) or leave their group (20525), the link rule after a step's outcome, the group's
// combined outcome (20512, 20513) and its stop.
#include <string>
#include <vector>

#include "BRAutomationRulesFixture.h"

namespace {

class EventGroupRulesTest : public BRAutomationRulesTest {
 protected:
  static std::string Key(const DBLObj* obj) {
    return obj->GetPrimaryAsString(RKString(u"/"), RKString(), RKString()).AsUTF8();
  }
  void SetUp() override {
    BRAutomationRulesTest::SetUp();
    catalog_.Add(20512, RKString(u"A step of the group failed."));
    catalog_.Add(20513, RKString(u"A step of the group ended with warnings."));
    meta_->SetMessageSource(&catalog_);
    group_ = BOEventGroup::AddEventGroup(trn_, RKString(u"G"), RKString(u""));
    shell_ = BOShellEvent::AddShellEvent(trn_, RKString(u"S1"), RKString(u""), RKString(u"true"));
    Commit();
  }
  void TearDown() override {
    meta_->SetMessageSource(nullptr);
    BRAutomationRulesTest::TearDown();
  }
  BOEventStep* Step(const char16_t* code, BOEvent* event = nullptr) {
    return BOEventStep::AddEventStep(trn_, RKString(code), group_, event ? event : shell_);
  }
  BOEventLink* Link(BOEventStep* first, BOEventStep* second, BOEventLinkType type = ELT_StopOnAnyError) {
    return BOEventLink::AddEventLink(trn_, first, second, type);
  }

  RKMessageCatalog catalog_;
  BOEventGroup* group_ = nullptr;
  BOShellEvent* shell_ = nullptr;
};

TEST_F(EventGroupRulesTest, ALinkThatClosesALoopIsRefusedWith20506) {
  BOEventStep* a = Step(u"A");
  Link(a, a);
  EXPECT_EQ(CommitErrors(), std::vector<std::string>{"20506 on G/S1/A"});

  a = Step(u"A");
  BOEventStep* b = Step(u"B");
  BOEventStep* c = Step(u"C");
  Link(a, b);
  Link(b, c);
  Link(c, a);
  EXPECT_EQ(CommitErrors(), (std::vector<std::string>{"20506 on G/S1/A", "20506 on G/S1/B", "20506 on G/S1/C"}));

  // A diamond joins two paths without a loop.
  a = Step(u"A");
  b = Step(u"B");
  c = Step(u"C");
  BOEventStep* d = Step(u"D");
  Link(a, b);
  Link(a, c);
  Link(b, d);
  Link(c, d);
  EXPECT_EQ(CommitErrors(), std::vector<std::string>{});
}

// A link orders two steps of one group: one whose steps lie in different groups is refused with
// 20522 on the link, naming the waiting step (eventStepPredP) and the step it would wait for
// (eventStepSuccP) - whether the link is added so, re-pointed, or one of its steps moves away. Steps
// moved to another group together with the link between them, or a link whose steps end the commit
// in one group, pass. Each case starts from groups G (steps A, B; B waits for A) and H (step C).
TEST_F(EventGroupRulesTest, ALinkBetweenStepsOfTwoGroupsIsRefusedWith20522) {
  struct World {
    BOEventGroup *g, *h;
    BOEventStep *a, *b, *c;
    BOEventLink* link;
  };
  using Change = void (*)(DBTransaction*, World&);
  const struct {
    const char* what;
    Change change;
    std::vector<std::string> errors;  // "<number>: <parameters>"
  } cases[] = {
      {"a link added across groups",
       [](DBTransaction* t, World& w) { BOEventLink::AddEventLink(t, w.a, w.c, ELT_StopOnAnyError); },
       {"20522: H/S1/C G/S1/A"}},
      {"the waiting end re-pointed to a step of another group",
       [](DBTransaction* t, World& w) { w.link->SetEventStepPredP(t, w.c); }, {"20522: H/S1/C G/S1/A"}},
      {"the waiting end re-pointed from the step's side",
       [](DBTransaction* t, World& w) {
         DBIndex::InsertRemove(t, w.c, qsBOEventStep_MetaInfo_.eventLinkPredPV, w.link, true);
       },
       {"20522: H/S1/C G/S1/A"}},
      {"the first end re-pointed to a step of another group",
       [](DBTransaction* t, World& w) { w.link->SetEventStepSuccP(t, w.c); }, {"20522: G/S1/B H/S1/C"}},
      {"the waiting step moved to another group", [](DBTransaction* t, World& w) { w.b->SetEventGroupP(t, w.h); },
       {"20522: H/S1/B G/S1/A"}},
      {"the first step moved to another group", [](DBTransaction* t, World& w) { w.a->SetEventGroupP(t, w.h); },
       {"20522: G/S1/B H/S1/A"}},
      {"the first step moved from the group's side",
       [](DBTransaction* t, World& w) {
         DBIndex::InsertRemove(t, w.h, qsBOEventGroup_MetaInfo_.eventStepParentPV, w.a, true);
       },
       {"20522: G/S1/B H/S1/A"}},
      {"both steps moved together",
       [](DBTransaction* t, World& w) {
         w.a->SetEventGroupP(t, w.h);
         w.b->SetEventGroupP(t, w.h);
       },
       {}},
      {"a link across groups whose waiting step joins the first one's group",
       [](DBTransaction* t, World& w) {
         BOEventLink::AddEventLink(t, w.a, w.c, ELT_StopOnAnyError);
         w.c->SetEventGroupP(t, w.g);
       },
       {}},
      {"a step moved away with its link deleted",
       [](DBTransaction* t, World& w) {
         w.link->Delete(t);
         w.b->SetEventGroupP(t, w.h);
       },
       {}},
      {"a step moved away and back",
       [](DBTransaction* t, World& w) {
         w.b->SetEventGroupP(t, w.h);
         w.b->SetEventGroupP(t, w.g);
       },
       {}},
      {"a link within the other group",
       [](DBTransaction* t, World& w) {
         BOEventLink::AddEventLink(t, w.c, BOEventStep::AddEventStep(t, RKString(u"D"), w.h, static_cast<BOEvent*>(w.c->GetEventP(t))),
                                   ELT_RunOnError);
       },
       {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Groups G<n> and H<n>, shown as G and H.
    const std::string g = "G" + std::to_string(++n), h = "H" + std::to_string(n);
    World w{};
    w.g = BOEventGroup::AddEventGroup(trn_, RKString::FromUTF8(g), RKString(u""));
    w.h = BOEventGroup::AddEventGroup(trn_, RKString::FromUTF8(h), RKString(u""));
    w.a = BOEventStep::AddEventStep(trn_, RKString(u"A"), w.g, shell_);
    w.b = BOEventStep::AddEventStep(trn_, RKString(u"B"), w.g, shell_);
    w.c = BOEventStep::AddEventStep(trn_, RKString(u"C"), w.h, shell_);
    w.link = Link(w.a, w.b);
    Commit();
    c.change(trn_, w);
    const bool failed = trn_->Commit(DBTransaction::KEEP_IF_ANY_ERRORS);
    std::vector<std::string> errors;
    for (const RKSmartPtr<RKErrorI>& error : trn_->GetErrors()) {
      std::string line = std::to_string(error->GetNumber()) + ":";
      for (const RKString& param : error->GetParams()) {
        std::string text = param.AsUTF8();
        for (const auto& [from, to] : {std::pair{g, std::string("G")}, std::pair{h, std::string("H")}})
          if (text.rfind(from + "/", 0) == 0) text = to + text.substr(from.size());
        line += " " + text;
      }
      errors.push_back(line);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(failed, !c.errors.empty());
    if (failed) trn_->Rollback(true);
    trn_ = Begin();
  }
}

TEST_F(EventGroupRulesTest, AGroupContainingItselfIsRefusedWith20507) {
  auto* inner = BOEventGroup::AddEventGroup(trn_, RKString(u"INNER"), RKString(u""));
  Step(u"A", inner);
  BOEventStep::AddEventStep(trn_, RKString(u"BACK"), inner, group_);
  EXPECT_EQ(CommitErrors(), (std::vector<std::string>{"20507 on G", "20507 on INNER"}));
}

// Two steps of a group with one code, whatever their events: a duplicate key of the group's steps,
// once, on the step refused (the one added, or the later of two added) with the step that holds the
// code as player - also where the core's own check finds the same pair (same event too).
TEST_F(EventGroupRulesTest, TwoStepsOfAGroupWithOneCodeAreADuplicateKey) {
  auto* other = BOShellEvent::AddShellEvent(trn_, RKString(u"S2"), RKString(u""), RKString(u"true"));
  // The refused step and the holder of each duplicate, as primary keys.
  auto duplicates = [this] {
    std::vector<std::string> pairs;
    for (const RKSmartPtr<RKErrorI>& error : trn_->GetErrors())
      if (auto* duplicate = dynamic_cast<DBErrorIdxDuplicate*>(error.GetPtr()))
        pairs.push_back(Key(duplicate->GetOwnerP()) + " holds " + Key(duplicate->GetPlayers().front()));
    return pairs;
  };
  BOEventStep* first = Step(u"A");
  BOEventStep* added = Step(u"A", other);
  EXPECT_TRUE(trn_->Commit(DBTransaction::KEEP_IF_ANY_ERRORS));
  EXPECT_EQ(duplicates(), std::vector<std::string>{"G/S2/A holds G/S1/A"});
  trn_->Rollback(true);
  trn_ = Begin();
  // A step committed before holds the code.
  first = Step(u"A");
  Commit();
  for (BOEvent* event : std::vector<BOEvent*>{other, shell_}) {
    SCOPED_TRACE(RKString(event == shell_ ? u"same event" : u"other event").AsUTF8());
    added = BOEventStep::AddEventStep(trn_, RKString(u"A"), group_, event);
    EXPECT_TRUE(trn_->Commit(DBTransaction::KEEP_IF_ANY_ERRORS));
    EXPECT_EQ(duplicates(), std::vector<std::string>{Key(added) + " holds G/S1/A"});
    trn_->Rollback(true);
    trn_ = Begin();
  }
  first->Delete(trn_);
  Commit();

  // One code in two groups is fine.
  auto* second = BOEventGroup::AddEventGroup(trn_, RKString(u"G2"), RKString(u""));
  Step(u"A");
  BOEventStep::AddEventStep(trn_, RKString(u"A"), second, shell_);
  EXPECT_EQ(CommitErrors(), std::vector<std::string>{});
}

TEST_F(EventGroupRulesTest, ARunningOrWaitingStepIsNotDeleted20516) {
  BOEventStep* step = Step(u"A");
  ASSERT_FALSE(trn_->Commit(0));
  const struct {
    BOEventStatus status;
    bool deleted;
  } cases[] = {{ES_Running, false}, {ES_Waiting, false}, {ES_Error, true}, {ES_Done, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    trn_ = Begin();
    step->SetRealTimeStatus(c.status);
    step->Delete(trn_);
    EXPECT_EQ(step->IsDeleted(trn_, false), c.deleted);
    EXPECT_EQ(trn_->HasEntry(20516, step, RKErrorI::E_NORMAL), !c.deleted);
    trn_->Rollback(true);
  }
}

// A step that runs or waits in a run of its group stays in the group until that run ends: the run
// hands over only to steps of the group it runs. A step left waiting by a run that has ended moves;
// so does one put back into its group in the same commit.
TEST_F(EventGroupRulesTest, AStepThatRunsOrWaitsInItsGroupsRunStaysInTheGroup20525) {
  BOEventStep* step = Step(u"A");
  auto* other = BOEventGroup::AddEventGroup(trn_, RKString(u"H"), RKString(u""));
  Commit();
  const struct {
    BOEventStatus status;
    bool groupRuns;
    bool back;  // put back into its group in the same commit
    bool moved;
  } cases[] = {{ES_Running, true, false, false}, {ES_Waiting, true, false, false}, {ES_Done, true, false, true},
               {ES_Error, true, false, true},    {ES_Waiting, false, false, true}, {ES_Running, true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.groupRuns ? " in a run" : "") + (c.back ? " and back" : ""));
    step->SetRealTimeStatus(c.status);
    group_->SetRealTimeStatus(c.groupRuns ? ES_Running : ES_Done);
    step->SetEventGroupP(trn_, other);
    if (c.back) step->SetEventGroupP(trn_, group_);
    EXPECT_EQ(CommitErrors(), c.moved ? std::vector<std::string>{} : std::vector<std::string>{"20525 on H/S1/A"});
    step->SetRealTimeStatus(ES_Done);
    group_->SetRealTimeStatus(ES_Done);
    step->SetEventGroupP(trn_, group_);
    Commit();
  }
}

TEST_F(EventGroupRulesTest, ALinkLetsItsWaitingStepRunByItsTypeAndTheFirstStepsOutcome) {
  BOEventStep* first = Step(u"A");
  BOEventStep* second = Step(u"B");
  const struct {
    BOEventLinkType type;
    BOEventStatus outcome;
    bool runs;
  } cases[] = {
      {ELT_StopOnAnyError, ES_Done, true},    {ELT_StopOnAnyError, ES_Warning, false},
      {ELT_StopOnAnyError, ES_Error, false},  {ELT_RunOnWarning, ES_Done, true},
      {ELT_RunOnWarning, ES_Warning, true},   {ELT_RunOnWarning, ES_Error, false},
      {ELT_RunOnError, ES_Error, true},       {ELT_RunOnError, ES_Warning, true},
  };
  BOEventLink* link = Link(first, second);
  for (const auto& c : cases) {
    link->SetType(trn_, c.type);
    first->SetRealTimeStatus(c.outcome);
    EXPECT_EQ(link->CanRunSuccessors(trn_), c.runs) << c.type << " after " << c.outcome;
  }
}

// An error anywhere makes the group fail with the line of 20512; warnings alone give 20513; a group
// whose steps are done keeps the status and lines it has.
TEST_F(EventGroupRulesTest, TheGroupTakesTheWorstOutcomeOfItsSteps) {
  BOEventStep* a = Step(u"A");
  BOEventStep* b = Step(u"B");
  BOEventStep* c = Step(u"C");
  const struct {
    BOEventStatus a, b, c;
    BOEventStatus group;
    std::vector<RKString> lines;
  } cases[] = {
      {ES_Done, ES_Done, ES_Done, ES_Done, {RKString(u"kept")}},
      {ES_Done, ES_Warning, ES_Waiting, ES_Warning, {RKString(u"A step of the group ended with warnings.")}},
      {ES_Warning, ES_Error, ES_Warning, ES_Error, {RKString(u"A step of the group failed.")}},
      {ES_Error, ES_Waiting, ES_Done, ES_Error, {RKString(u"A step of the group failed.")}},
  };
  for (const auto& k : cases) {
    group_->SetRealTimeStatus(ES_Done);
    group_->SetRealTimeLastErrors({RKString(u"kept")});
    a->SetRealTimeStatus(k.a);
    b->SetRealTimeStatus(k.b);
    c->SetRealTimeStatus(k.c);
    group_->EndRunNow(trn_);
    EXPECT_EQ(group_->GetRealTimeStatus(), k.group);
    EXPECT_EQ(group_->GetRealTimeLastErrors(), k.lines);
  }
}

// A stop is asked once: the group can no longer be stopped, and nested groups are asked too.
TEST_F(EventGroupRulesTest, AStopIsAskedOnceAndReachesNestedGroups) {
  auto* inner = BOEventGroup::AddEventGroup(trn_, RKString(u"INNER"), RKString(u""));
  Step(u"A", inner);
  Step(u"B");
  EXPECT_TRUE(group_->CanBeStopped());
  group_->StopNow(trn_);
  EXPECT_FALSE(group_->CanBeStopped());
  EXPECT_FALSE(inner->CanBeStopped());
  group_->StopNow(trn_);
  EXPECT_TRUE(group_->IsStopRequested());
}

}  // namespace
