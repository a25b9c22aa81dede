// Triggers: each registration form sets its trap on the right scope and phase, and a trigger whose
// class, member or index is missing, or that could never fire, registers nothing and says why.
#include "rules/BRTrigger.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "BRRulesFixture.h"

// Derives from DBLObj so that it can stand as a trigger's class, though the schema does not know
// it. It is declared outside the unnamed namespace, and r1 below expects its bare name in the
// failure line.
class NotInTheSchema : public DBLObj {};

namespace {

// One handler run: the trap that fired and the object it fired for. The defaulted comparison lets
// whole lists be compared in order; obj is compared as an address and not followed, so it may name
// a deleted object.
struct Fired {
  std::string trap;
  DBLObj* obj;
  bool operator==(const Fired&) const = default;
};
// Shared by the whole file because the handlers are plain functions that cannot reach the fixture.
// SetUp empties it for each test.
std::vector<Fired> fired;

std::string TrapName(const DBTrapMessage* msg) { return msg->GetTrapP()->GetName().AsUTF8(); }
// Like the other handlers, it passes the message on before it records anything. The traps further
// down the chain have then added their records already, so the list runs from the oldest trap to
// the newest. Recording first would turn the expected lists around.
void OnAdd(DBLObj_Traps_add* msg) {
  msg->PassOn();
  fired.push_back({TrapName(msg), msg->objP});
}
void OnDel(DBLObj_Traps_del* msg) {
  msg->PassOn();
  fired.push_back({TrapName(msg), msg->objP});
}
void OnSet(DBLObj_Traps_set* msg) {
  msg->PassOn();
  fired.push_back({TrapName(msg), msg->objP});
}
void OnIndex(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  // An insertion is recorded with the owner of the index, a removal with null, which lets a test
  // tell the two apart. Whose index an object was removed from is not recorded.
  fired.push_back({TrapName(msg), msg->insert ? msg->ownerP : nullptr});
}

// Each test registers its triggers on the schema in meta_, changes objects in a transaction, and
// compares what Take returns with the records it expects.
class BRTriggerTest : public BRRulesTest {
 protected:
  void SetUp() override {
    BRRulesTest::SetUp();
    fired.clear();
  }
  std::size_t TrapCount() const { return meta_->GetTraps().size(); }
  // Hands over the records and leaves the list empty, so each check sees only what fired since the
  // last one.
  std::vector<Fired> Take() { return std::exchange(fired, {}); }
};

TEST_F(BRTriggerTest, ClassTriggersReachTheClassOrItsSubclassesAsTheFlagSays) {
  {
    BRTriggerContainer container(meta_.get());
    // The three triggers share one handler and differ in class and flag, so the trap's name in a
    // record is what tells them apart.
    container.Add(new BRTrigger<BOGeoLocation>(meta_.get(), u"geo.hier", &OnAdd, BRTriggerBase::NOW, true));
    container.Add(new BRTrigger<BOGeoLocation>(meta_.get(), u"geo.exact", &OnAdd, BRTriggerBase::NOW, false));
    container.Add(new BRTrigger<BOSite>(meta_.get(), u"site.exact", &OnAdd, BRTriggerBase::NOW, false));
    ASSERT_TRUE(container.GetFailures().empty());
    // GetTriggers keeps the order of the Add calls: 0 is geo.hier, 1 is geo.exact. The traps are
    // asked for inside this block because the triggers are gone after it.
    EXPECT_TRUE(container.GetTriggers()[0]->GetTrapP()->IsHier());
    EXPECT_FALSE(container.GetTriggers()[1]->GetTrapP()->IsHier());
  }  // the container frees the triggers; the traps stay
  BOSiteI* site = BOSiteI::Add(trn_);
  // A warehouse is a BOGeoLocation but not a BOSite, so of the three traps only geo.hier records
  // it.
  BOWarehouseI* warehouse = BOWarehouseI::Add(trn_);
  // Newest trap first; the abstract class's exact trap reaches nothing.
  EXPECT_EQ(Take(), (std::vector<Fired>{{"geo.hier", site}, {"site.exact", site}, {"geo.hier", warehouse}}));
}

TEST_F(BRTriggerTest, AMemberTriggerIsAnOrdinaryTrapThatReachesSubclassObjects) {
  {
    BRTriggerContainer container(meta_.get());
    // The hierarchical flag changes nothing for a member trigger.
    container.Add(new BRTrigger<BOGeoLocation>(meta_.get(), u"code.flagTrue", &OnSet,
                                               qsBOGeoLocation_MetaInfo_.code, BRTriggerBase::NOW, true));
    // The member code belongs to BOGeoLocation and is found here by name through the subclass
    // BOSite, so both traps end up on the same member.
    container.Add(new BRTrigger<BOSite>(meta_.get(), u"code.byName", &OnSet, u"code", BRTriggerBase::NOW, false));
    ASSERT_TRUE(container.GetFailures().empty());
    for (BRTriggerBase* t : container.GetTriggers()) {
      EXPECT_FALSE(t->GetTrapP()->IsHier());
      EXPECT_EQ(t->GetTrapP()->GetMemberP(), qsBOGeoLocation_MetaInfo_.code);
    }
    // The trap keeps the class it was registered for, not the one that declares the member. That
    // is why setting the warehouse's code below reaches code.flagTrue alone.
    EXPECT_EQ(container.GetTriggers()[1]->GetTrapP()->GetClassP(), qs_MetaInfo_.BOSiteP);
  }
  BOSiteI* site = AddSite(u"S1");
  BOWarehouseI* warehouse = BOWarehouseI::Add(trn_);
  // Drops whatever creating the two objects recorded, so that the checks below see only the sets
  // that follow.
  Take();
  warehouse->SetCode(trn_, RKString(u"W1"));
  site->SetDescription(trn_, RKString(u"other member"));
  EXPECT_EQ(Take(), (std::vector<Fired>{{"code.flagTrue", warehouse}}));
  site->SetCode(trn_, RKString(u"S2"));
  // The newest trap passes on first, so the older one is done before it.
  EXPECT_EQ(Take(), (std::vector<Fired>{{"code.flagTrue", site}, {"code.byName", site}}));
}

TEST_F(BRTriggerTest, PhaseTriggersRunWhenTheTransactionReachesTheirPhase) {
  {
    BRTriggerContainer container(meta_.get());
    container.Add(new BRTrigger<BOSite>(meta_.get(), u"anySet.validate", &OnSet, BRTriggerBase::VALIDATE, true));
    container.Add(new BRTrigger<BOSite>(meta_.get(), u"del.fire", &OnDel, BRTriggerBase::FIRE_TRIGGERS, true));
    container.Add(new BRTrigger<BOSite>(meta_.get(), u"add.now", &OnAdd, BRTriggerBase::NOW, true));
    ASSERT_TRUE(container.GetFailures().empty());
    // The first two traps hold the phase method they wait for. A NOW trigger has none, hence the
    // null for add.now: it runs within the change itself.
    EXPECT_EQ(container.GetTriggers()[0]->GetTrapP()->GetPhaseP(), meta_->GetPhaseMethod(PHASE_VALIDATE));
    EXPECT_EQ(container.GetTriggers()[1]->GetTrapP()->GetPhaseP(), meta_->GetPhaseMethod(PHASE_FIRE_TRIGGERS));
    EXPECT_EQ(container.GetTriggers()[2]->GetTrapP()->GetPhaseP(), nullptr);
  }
  // This site is committed in a transaction of its own, so the next one deletes an object that
  // already exists rather than one it has just added.
  BOSiteI* gone = AddSite(u"S2");
  ASSERT_FALSE(trn_->Commit(0));
  // The first transaction has fired these triggers too; its records must not mix with those of the
  // second.
  Take();
  DBTransaction* trn = Begin();
  BOSiteI* site = AddSite(u"S1", trn);
  EXPECT_EQ(Take(), (std::vector<Fired>{{"add.now", site}}));  // the set waits for validate
  gone->Delete(trn);
  // The deletion leaves no record yet, because del.fire waits until the commit reaches its phase.
  EXPECT_TRUE(Take().empty());
  ASSERT_FALSE(trn->Commit(0));
  const std::vector<Fired> atCommit = Take();
  EXPECT_EQ(atCommit.front(), (Fired{"del.fire", gone}));  // fire-triggers before validate
  // The record is searched for instead of being expected at a fixed place: the trigger names no
  // member, so it answers to every set on a site, and AddSite may make several.
  EXPECT_NE(std::find(atCommit.begin(), atCommit.end(), Fired{"anySet.validate", site}), atCommit.end());
}

TEST_F(BRTriggerTest, IndexTriggersFireOnInsertionAndRemovalWithoutAClassLookup) {
  {
    BRTriggerContainer container(meta_.get());
    container.Add(new BRTrigger<BOSite>(meta_.get(), u"warehouses", &OnIndex, qsBOSite_MetaInfo_.warehousePV,
                                        BRTriggerBase::NOW));
    // The class given is not looked up when the index is: the trap is the index's.
    container.Add(new BRTrigger<NotInTheSchema>(meta_.get(), u"warehouses.again", &OnIndex,
                                                qsBOSite_MetaInfo_.warehousePV, BRTriggerBase::NOW));
    // The failure text is read only when the assertion fails, so an empty list is not indexed
    // here.
    ASSERT_TRUE(container.GetFailures().empty()) << container.GetFailures()[0];
    EXPECT_TRUE(container.GetTriggers()[0]->GetTrapP()->GetIndexP() != nullptr);
  }
  BOSiteI* site = AddSite(u"S1");
  BOSiteI* other = AddSite(u"S2");
  BOWarehouseI* warehouse = AddWarehouse(site, u"W1");
  EXPECT_EQ(Take(), (std::vector<Fired>{{"warehouses", site}, {"warehouses.again", site}}));
  // One call gives four records, two for each trap. Both traps see the removal from S1, recorded
  // as null, before either sees the insertion into the index of S2.
  warehouse->SetSiteP(trn_, other);  // removal from one site's index, insertion into the other's
  EXPECT_EQ(Take(), (std::vector<Fired>{{"warehouses", nullptr},
                                        {"warehouses.again", nullptr},
                                        {"warehouses", other},
                                        {"warehouses.again", other}}));
}

TEST_F(BRTriggerTest, NameIsAPrivateCopy) {
  std::u16string name = u"BOSite::Rule";
  BRTrigger<BOSite> trigger(meta_.get(), name.c_str(), &OnAdd, BRTriggerBase::NOW, true);
  // Changes the caller's buffer after the trigger is built. The trigger and its trap must both
  // still give the old text, so neither may point into this buffer.
  name[0] = u'X';
  EXPECT_EQ(RKString(trigger.GetName()), RKString(u"BOSite::Rule"));
  EXPECT_EQ(trigger.GetTrapP()->GetName(), RKString(u"BOSite::Rule"));
  // What typeid gives as a name depends on the compiler; the schema needs the bare class name.
  EXPECT_EQ(BRTriggerBase::ClassNameOfType(typeid(BOSite)), "BOSite");
}

// Every way a trigger can name something that is not there or never fire: nothing is registered,
// and the line names the trigger and what was wrong.
TEST_F(BRTriggerTest, AMissingNameOrATriggerThatCouldNeverFireRegistersNothingAndSaysWhy) {
  MTMeta* m = meta_.get();
  // The schema already holds the traps of the rule classes, so the check below compares with this
  // count and not with zero.
  const std::size_t before = TrapCount();
  BRTriggerContainer container(m);
  container.Add(new BRTrigger<NotInTheSchema>(m, u"r1", &OnAdd, BRTriggerBase::NOW, true));
  container.Add(new BRTrigger<BOSite>(m, u"r2", &OnSet, u"noSuchMember", BRTriggerBase::NOW, true));
  // The cast selects the form that takes a member object rather than a member's name; r6 does the
  // same for an index.
  container.Add(new BRTrigger<BOSite>(m, u"r3", &OnSet, static_cast<MTMemberI*>(nullptr), BRTriggerBase::NOW, true));
  // A registered member is not enough: it must belong to the trigger's class or to one above it.
  // The member code of BOGeoLocation passes for BOSite in an earlier test, while siteP of
  // BOWarehouse does not.
  container.Add(new BRTrigger<BOSite>(m, u"r4", &OnSet, qsBOWarehouse_MetaInfo_.siteP, BRTriggerBase::NOW, true));
  container.Add(new BRTrigger<BOSite>(m, u"r5", &OnIndex, u"noSuchPV", BRTriggerBase::NOW));
  container.Add(new BRTrigger<BOSite>(m, u"r6", &OnIndex, static_cast<MTIndexI*>(nullptr), BRTriggerBase::NOW));
  container.Add(new BRTrigger<BOSite>(m, u"r7", &OnAdd, static_cast<BRTriggerBase::BRTriggerEventType>(9), true));
  // A null trigger has no name to quote, so its line in the list below, between r7 and r8, is the
  // only one without a name.
  container.Add(nullptr);
  // Registrations that could never fire: objects and indexes change only inside a begun
  // transaction and a rollback delivers nothing; setting a computed member runs no trap.
  container.Add(new BRTrigger<BOSite>(m, u"r8", &OnAdd, BRTriggerBase::BEGIN, true));
  container.Add(new BRTrigger<BOSite>(m, u"r9", &OnDel, BRTriggerBase::ROLLBACK, false));
  // r8 to r13 spread the two phases over triggers on adding, deleting, setting and indexes, with
  // members and indexes given both by name and by pointer, so that each of these forms is seen to
  // refuse them.
  container.Add(new BRTrigger<BOSite>(m, u"r10", &OnSet, BRTriggerBase::BEGIN, true));
  container.Add(new BRTrigger<BOSite>(m, u"r11", &OnSet, u"code", BRTriggerBase::ROLLBACK, true));
  container.Add(new BRTrigger<BOSite>(m, u"r12", &OnIndex, qsBOSite_MetaInfo_.warehousePV, BRTriggerBase::BEGIN));
  container.Add(new BRTrigger<BOSite>(m, u"r13", &OnIndex, u"warehousePV", BRTriggerBase::ROLLBACK));
  // A computed member is refused however it is given and whatever the phase: r14 names it by text
  // at NOW, r15 by pointer at VALIDATE.
  container.Add(new BRTrigger<BOOperationCost>(m, u"r14", &OnSet, u"endDate", BRTriggerBase::NOW, true));
  container.Add(new BRTrigger<BOOperationCost>(m, u"r15", &OnSet, qsBOOperationCost_MetaInfo_.endDate,
                                               BRTriggerBase::VALIDATE, true));
  container.Add(new BRTrigger<BOConstraint>(m, u"r16", &OnSet, u"parentSiteP", BRTriggerBase::NOW, true));
  EXPECT_EQ(TrapCount(), before);
  // One line for each refused trigger, in the order of the Add calls: sixteen named ones and the
  // null, seventeen in all. A new case above needs its line at the same place here.
  EXPECT_EQ(container.GetFailures(), (std::vector<std::string>{
                                         "trigger \"r1\": class NotInTheSchema is not in the schema",
                                         "trigger \"r2\": class BOSite has no member noSuchMember",
                                         "trigger \"r3\": member of class BOSite is not registered",
                                         "trigger \"r4\": member siteP belongs to BOWarehouse, not to BOSite or a "
                                         "class it derives from",
                                         "trigger \"r5\": class BOSite has no index noSuchPV",
                                         "trigger \"r6\": index of class BOSite is not registered",
                                         "trigger \"r7\": unknown event 9",
                                         "a trigger could not be allocated",
                                         "trigger \"r8\": a trigger on objects or an index never fires at the begin "
                                         "phase",
                                         "trigger \"r9\": a trigger on objects or an index never fires at the "
                                         "rollback phase",
                                         "trigger \"r10\": a trigger on objects or an index never fires at the begin "
                                         "phase",
                                         "trigger \"r11\": a trigger on objects or an index never fires at the "
                                         "rollback phase",
                                         "trigger \"r12\": a trigger on objects or an index never fires at the begin "
                                         "phase",
                                         "trigger \"r13\": a trigger on objects or an index never fires at the "
                                         "rollback phase",
                                         "trigger \"r14\": member endDate of BOOperationCost is computed: setting it "
                                         "runs no trigger",
                                         "trigger \"r15\": member endDate of BOOperationCost is computed: setting it "
                                         "runs no trigger",
                                         "trigger \"r16\": member parentSiteP of BOConstraint is computed: setting "
                                         "it runs no trigger",
                                     }));
  // A refused trigger may still be held by the container, but it must have no trap. The null check
  // is there for the null added above.
  for (BRTriggerBase* t : container.GetTriggers()) {
    if (t) {
      EXPECT_EQ(t->GetTrapP(), nullptr);
    }
  }
}

// A refused trigger sets no trap, so its rule would simply stay silent at run time. This test
// makes such a refusal visible, for instance after a member that a rule names has been renamed in
// the schema.
TEST_F(BRTriggerTest, TheSchemaLoadInstallsTheRuleClassesTriggersWithoutFailure) {
  // SetUp loaded the schema: every rule class was asked for its triggers and none failed.
  EXPECT_TRUE(plugin_->GetLoadErrors().empty());
}

}  // namespace
