// Schema completion: what its tables change in the meta model, and what those changes make the
// database do.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "frame/qsCompleteMeta.h"
#include "../classes/qsSchemaFixture.h"

namespace {

using qsCompleteMetaTest = qsSchemaFixture;

// Compares whole strings, so a caller must build the entry exactly as completion notes it:
// "Class.member", "Class[index]" or "pair class Name: relation Relation".
bool IsPending(const std::string& what) {
  const auto& pending = qsPendingCompletion();
  return std::find(pending.begin(), pending.end(), what) != pending.end();
}

// The cast is unchecked: the slot must hold a class, not one of the types that qsTypeInSlot is
// used for.
MTClass* ClassIn(int slot) { return static_cast<MTClass*>(qsClassInSlot(slot)); }

// Keeps two cases apart: -1 means there is no length extra at all (a null pointer also ends here,
// as dynamic_cast of null gives null), while 0 is an extra that is present and sets no limit.
int MaxLenOf(const MTTypeExtra* extra) {
  auto* limit = dynamic_cast<const MTTypeExtra_MaxLen*>(extra);
  return limit ? limit->GetMaxLen() : -1;
}

// Every class, member, index and relation that completion names is declared.
TEST_F(qsCompleteMetaTest, NothingIsLeftPending) {
  // Adds one failure per entry instead of checking for an empty list, so a single run names
  // everything that is still undeclared.
  for (const std::string& what : qsPendingCompletion()) ADD_FAILURE() << what;
}

TEST_F(qsCompleteMetaTest, StringTypesHaveTheirLimitsAndTwoMembersNone) {
  const std::pair<int, int> limits[] = {{qsSlot_BOCode, 100},        {qsSlot_BOParamUnion, 1024},
                                        {qsSlot_BOString, 250},      {qsSlot_BODescription, 250},
                                        {qsSlot_BOComment, 250}};
  for (auto [slot, length] : limits)
    EXPECT_EQ(MaxLenOf(static_cast<MTType*>(qsTypeInSlot(slot))->GetTypeExtra()), length) << slot;
  MTMember* errorString = ClassIn(qsSlot_BOEventLastError)->FindMember(u"errorString");
  MTMember* lastErrors = ClassIn(qsSlot_BOEvent)->FindMember(u"realTimeLastErrors");
  MTMember* data = ClassIn(qsSlot_BOUser)->FindMember(u"data");
  for (MTMember* unlimited : {errorString, lastErrors}) {
    // The member keeps BOString as its type, whose limit is 250; only its own extra, with length
    // 0, lifts the limit. Changing the type itself would also free the other BOString members,
    // such as BOUser's data below.
    EXPECT_EQ(unlimited->GetTypeP(), qsTypeInSlot(qsSlot_BOString));
    EXPECT_EQ(MaxLenOf(unlimited->GetTypeExtraP()), 0);
  }
  EXPECT_EQ(MaxLenOf(data->GetTypeExtraP()), 250);  // another BOString member keeps the type's limit
  // The core's own string type is left alone.
  EXPECT_EQ(MaxLenOf(static_cast<MTType*>(db_MetaInfoP->DBStringP)->GetTypeExtra()), -1);
}

// Member and index status after completion: bits that must be set and bits that must be clear.
// A row whose class does not declare the member yet must be noted as pending instead.
TEST_F(qsCompleteMetaTest, FlagChangesLeaveTheirBitsAndNoOthers) {
  // NOIMP and NOEXP each combine a flag with its override bit, so a row that uses them expects
  // both bits to be set.
  constexpr int REQ = MTMemberI::IS_REQUIRED, NOUPD = MTMemberI::IS_NOUPDATE, LINK = MTMemberI::IS_LINK,
                PRIM = MTMemberI::IS_PRIMARY, NOIMP = MTMemberI::IS_NOIMPORT | MTMemberI::IS_NOIMPORT_OVERRIDE,
                NOEXP = MTMemberI::IS_NOEXPORT | MTMemberI::IS_NOEXPORT_OVERRIDE;
  struct Case {
    int slot;
    const char* member;
    int status;  // the whole status word expected
  } cases[] = {
      {qsSlot_BOParameter, "type", REQ | NOIMP},
      {qsSlot_BOParameter, "code", REQ | NOIMP},
      {qsSlot_BOParameter, "number", PRIM | NOUPD | REQ},
      {qsSlot_BOParameter, "typeBaseNumber", NOIMP | NOEXP},
      {qsSlot_BOParameter, "value", 0},
      {qsSlot_BOCalendarBucketType, "timeZone", NOUPD | REQ},
      {qsSlot_BOCalendarBucketType, "periodType", NOUPD | REQ},
      {qsSlot_BOFixedDurationBucketType, "duration", NOUPD | REQ},
      {qsSlot_BOEventParameter, "number", PRIM},
      {qsSlot_BOEventTrigger, "signalInstanceP", LINK | MTMemberI::IS_LOBJP | NOIMP | NOEXP},
      {qsSlot_BOEvent, "status", REQ | NOIMP | NOEXP},
      {qsSlot_BOEventStep, "status", REQ | NOIMP | NOEXP},
      {qsSlot_BOWarehouseSKUItem, "warehouseItemFamilyP", LINK},
      {qsSlot_BOWarehouseItem, "lowLevelCode", NOIMP},
      {qsSlot_BOProductionResource, "operatingEfficiency", REQ},  // declared 0
      {qsSlot_BOCustomerOrderLine, "requestedQuantity", REQ},
      {qsSlot_BOBOMItem, "quantity", 0},
      {qsSlot_BOSourcingProcess, "changeType", NOIMP | NOEXP},
  };
  // Each row looks its member up by name and then compares the complete flag word, so a stray
  // extra bit fails just as a missing one does.
  for (const Case& c : cases) {
    MTMember* member = ClassIn(c.slot)->FindMember(RKString(c.member));
    const std::string where = ClassIn(c.slot)->GetName().AsUTF8() + "." + c.member;
    // A missing member is accepted only if completion noted it under the same "Class.member" text;
    // a row can therefore not be skipped silently.
    if (!member) {
      EXPECT_TRUE(IsPending(where)) << where;
      continue;
    }
    // The link bit is masked out here and compared by itself on the next line, so a failure shows
    // which part is wrong. For warehouseItemFamilyP, expected as LINK alone, this line compares 0
    // with 0 and the next one compares the link bit.
    EXPECT_EQ(member->GetFlags() & ~MTMemberI::IS_LINK, c.status & ~MTMemberI::IS_LINK) << where;
    EXPECT_EQ(member->GetFlags() & MTMemberI::IS_LINK, c.status & MTMemberI::IS_LINK) << where;
  }
  // A change made through a subclass holds for the class that declares the member.
  if (MTMember* coPercent = ClassIn(qsSlot_BOSupplyOrder)->FindMember(u"coPercent"))
    EXPECT_TRUE(coPercent->GetFlags() & MTMemberI::IS_NOIMPORT);
  else
    EXPECT_TRUE(IsPending("BODistributionOrder.coPercent"));
  // Several order lines may share one key in this index, so completion has to leave it not unique.
  if (MTIndex* lines = ClassIn(qsSlot_BOCustomerOrder)->FindIndex(u"customerOrderLinePV"))
    EXPECT_FALSE(lines->IsUnique());
  else
    EXPECT_TRUE(IsPending("BOCustomerOrder[customerOrderLinePV]"));
}

TEST_F(qsCompleteMetaTest, ClassFlagsAreAdded) {
  const std::pair<int, int> cases[] = {
      {qsSlot_SIGResult, MTClassI::IS_NOIMPORT},
      {qsSlot_BOTransaction, MTClassI::IS_VIRTUAL},
      {qsSlot_BOSupplyOrderTransaction, MTClassI::IS_NOIMPORT},
      {qsSlot_BOResourceAssignment, MTClassI::IS_NOIMPORT},
      {qsSlot_BOInventoryPlanPolicyParameter, MTClassI::IS_VIRTUAL},
      {qsSlot_BOCoordinateSet, MTClassI::IS_NOIMPORT},
  };
  // Masks with the expected flags, so bits that a class already had are allowed here; the line
  // after the loop checks one class for its exact flags.
  for (auto [slot, flags] : cases) EXPECT_EQ(ClassIn(slot)->GetFlags() & flags, flags) << slot;
  EXPECT_EQ(ClassIn(qsSlot_BOInventoryPlanPolicyParameter)->GetFlags(), MTClassI::IS_VIRTUAL);
}

TEST_F(qsCompleteMetaTest, PairClassesOfTheManyToManyRelations) {
  struct Case {
    int number;
    const char* name;
    const char* relation;
    const char* members[4];
  } cases[] = {
      {99, "BOEventTriggerEvent", "EventTrigger_Event", {"ctPred", "predP", "ctSucc", "succP"}},
      {71, "BOSourceStepPredSucc", "ProcessStep_ProcessStep", {"ctPred", "predP", "ctsucc", "succP"}},
      {441, "BOSourcingProcessWarehouseItemExcluded", "SourcingProcess_WarehouseItem_excluded",
       {"ctWarehouseItem", "warehouseItemP", "ctSourceProcess", "sourcingProcessP"}},
      {438, "BOWarehouseItemGroupWarehouseItem", "WarehouseItemGroup_WarehouseItem",
       {"ctWarehouseItem", "warehouseItemP", "ctWarehouseItemGroup", "warehouseItemGroupP"}},
  };
  int pairClasses = 0;
  // The cast yields null for an ordinary class, and the comparison adds 1 for each pair class and
  // 0 for the rest.
  for (MTClass* cls : meta_->GetClasses()) pairClasses += dynamic_cast<MTClassNN*>(cls) != nullptr;
  int pending = 0;
  // rfind with start position 0 can match only at the beginning of the text, which makes it a
  // prefix test.
  for (const std::string& what : qsPendingCompletion()) pending += what.rfind("pair class ", 0) == 0;
  // Each of the ten pair classes is either created or noted as pending, so the sum stays 10
  // however many relations are declared. The table above checks four of them in detail.
  EXPECT_EQ(pairClasses + pending, 10);
  for (const Case& c : cases) {
    MTRelation* relation = meta_->FindRelation(RKString(c.relation));
    if (!relation) {
      EXPECT_TRUE(IsPending(std::string("pair class ") + c.name + ": relation " + c.relation)) << c.name;
      continue;
    }
    MTClassNN* pair = relation->GetNNClassP();
    // An ASSERT, since everything below dereferences the pair class.
    ASSERT_NE(pair, nullptr) << c.name;
    EXPECT_EQ(pair->GetName().AsUTF8(), c.name);
    EXPECT_EQ(pair->GetNo(), c.number);
    EXPECT_EQ(pair->GetFlags(), 0);
    // The members come as two pairs, each a class-type member followed by its link. Names are
    // matched with their exact case: one row has "ctSucc", another "ctsucc".
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pair->GetPairMember(i)->GetName().AsUTF8(), c.members[i]) << c.name;
    EXPECT_EQ(pair->GetPairMember(0)->GetTypeP(), qsTypeInSlot(qsSlot_BOClassType));
    // The pair class must also be registered under its number in the meta model, not just be
    // reachable from its relation.
    EXPECT_EQ(meta_->FindClassFromNo(c.number), pair);
  }
}

TEST_F(qsCompleteMetaTest, ComputedMembersAreAddedLastWithoutSetters) {
  for (int slot : {qsSlot_BOWarehouseItem, qsSlot_BOItem}) {
    auto* total = dynamic_cast<MTMemberComputed*>(ClassIn(slot)->FindMember(u"totalReleasedSupplyQty", false));
    ASSERT_NE(total, nullptr) << slot;
    EXPECT_EQ(total->GetSetter(), nullptr);
    EXPECT_EQ(total->GetTypeP(), qsTypeInSlot(qsSlot_BOQuantity));
    // The exact comparison also shows that no import or export bits are set, unlike on the
    // class-type members of the parameter overrides.
    EXPECT_EQ(total->GetFlags(), MTMemberI::IS_COMPUTED);
  }
  BOSiteI* site = BOSiteI::Add(trn_);
  BOWarehouseI* warehouse = BOWarehouseI::Add(trn_);
  warehouse->SetSiteP(trn_, site);
  BOWarehouseSKUItemI* item = BOWarehouseSKUItemI::Add(trn_);
  RKDouble quantity(5.0);
  // Writing through the general Set has to return false and leave LS_ERR_NO_SETTER on the
  // transaction. The member is looked up on BOWarehouseItem but written on a SKU item, so the
  // refusal holds for the subclass too.
  EXPECT_FALSE(item->Set(trn_, ClassIn(qsSlot_BOWarehouseItem)->FindMember(u"totalReleasedSupplyQty"),
                         DBValue(DBValue::DBDOUBLE, 0, &quantity)));
  EXPECT_TRUE(HasError(trn_, LS_ERR_NO_SETTER));
}

// 59 owner rows, each with a value member and a class-type member that import and export skip.
TEST_F(qsCompleteMetaTest, ParameterOverrideMembersOnTheirOwners) {
  const auto& table = qsParameterOverrideTable();
  ASSERT_EQ(table.size(), 59u);
  // Rows counted per owner: 0 is the warehouse item, 1 the project, 2 the planning warehouse item
  // group, and 3 takes every other owner. The expected counts 17, 6, 16 and 20 add up to the 59
  // rows, so a row moved to another counter changes two of them.
  int perOwner[4] = {};
  for (const qsParameterOverrideRow& row : table) {
    MTClass* owner = ClassIn(row.ownerSlot);
    auto* value = dynamic_cast<MTMemberComputed*>(owner->FindMember(RKString(row.member), false));
    auto* clsType = dynamic_cast<MTMemberComputed*>(owner->FindMember(RKString(row.clsTypeMember), false));
    // Both casts must succeed before the members are read; a member that exists but is not
    // computed gives null here as well.
    ASSERT_TRUE(value && clsType) << row.member;
    EXPECT_EQ(clsType->GetName().AsUTF8(), std::string(row.member) + "ClsType");
    EXPECT_EQ(value->GetFlags(), MTMemberI::IS_COMPUTED) << row.member;
    EXPECT_EQ(clsType->GetFlags(), MTMemberI::IS_COMPUTED | 0x7800) << row.member;
    EXPECT_EQ(clsType->GetTypeP(), qsTypeInSlot(qsSlot_BOClassType));
    // Override values can be written, in contrast to totalReleasedSupplyQty, which has no setter.
    EXPECT_NE(value->GetSetter(), nullptr);
    ++perOwner[row.ownerSlot == qsSlot_BOWarehouseItem ? 0 : row.ownerSlot == qsSlot_BOProject ? 1
               : row.ownerSlot == qsSlot_BOPlanningWarehouseItemGroup ? 2 : 3];
  }
  EXPECT_EQ(perOwner[0], 17);
  EXPECT_EQ(perOwner[1], 6);
  EXPECT_EQ(perOwner[2], 16);
  EXPECT_EQ(perOwner[3], 20);
  MTClass* item = ClassIn(qsSlot_BOWarehouseItem);
  EXPECT_EQ(item->FindMember(u"PVOExpediteTolerance")->GetTypeP(), qsTypeInSlot(qsSlot_BODuration));
  EXPECT_EQ(item->FindMember(u"PVOForecastTimeFence")->GetTypeP(), qsTypeInSlot(qsSlot_BOSDuration));
  EXPECT_EQ(item->FindMember(u"PVOGenerateRcm")->GetTypeP(), db_MetaInfoP->boolP);
  EXPECT_EQ(item->FindMember(u"PVOPercentLimitIncreaseWTF")->GetTypeP(), db_MetaInfoP->intP);
  // The owners do not share one set of overrides: this member exists on the warehouse item but
  // must not appear on the project.
  EXPECT_EQ(ClassIn(qsSlot_BOProject)->FindMember(u"PVOGenerateRcm"), nullptr);
}

// What the completed schema makes the database refuse or accept.
TEST_F(qsCompleteMetaTest, TheDatabaseHoldsToTheCompletedSchema) {
  // The two lengths lie on either side of BOCode's limit of 100: the first is the longest code
  // accepted, the second is one character too long.
  const RKString code100(std::u16string(100, u'A')), code101(std::u16string(101, u'A'));
  struct Case {
    const char* what;
    std::function<void(DBTransaction*)> change;
    int error;  // 0: commits
  } cases[] = {
      {"a code of 101 characters", [&](DBTransaction* t) {
         BOBucketTypeI* type = BOBucketTypeI::Add(t);
         type->SetCode(t, code101);
         EXPECT_EQ(type->GetCode(t), RKString());  // nothing stored
       }, LS_ERR_MAXLEN},
      {"a code of 100 characters", [&](DBTransaction* t) { BOBucketTypeI::Add(t)->SetCode(t, code100); }, 0},
      {"a parameter value of 1025 characters", [&](DBTransaction* t) {
         // Code, number and type are filled because completion marks them as required, which
         // leaves the value as the fault under test: 1025 characters against BOParamUnion's limit
         // of 1024.
         BOParameterI* parameter = BOParameterI::Add(t);
         parameter->SetCode(t, RKString(u"P"));
         parameter->SetNumber(t, 1);
         parameter->SetType(t, PT_BOString);
         parameter->SetValue(t, RKString(std::u16string(1025, u'x')));
       }, LS_ERR_MAXLEN},
      {"an unlimited error text", [&](DBTransaction* t) {
         BOEventGroupI* event = BOEventGroupI::Add(t);
         event->SetCode(t, RKString(u"E"));
         BOEventLastErrorI* error = BOEventLastErrorI::Add(t);
         error->SetEventP(t, event);
         // 5000 characters are twenty times BOString's limit of 250, so this commits only because
         // errorString carries its own extra of length 0.
         error->SetErrorString(t, RKString(std::u16string(5000, u'e')));
         EXPECT_EQ(error->GetErrorString(t).AsUTF8().size(), 5000u);
       }, 0},
      // Only empty texts and null links count as empty: a required number or enumeration (a calendar
      // bucket type's time zone) is not checked by the database.
      {"an access right without its user", [&](DBTransaction* t) {
         // Lasts only until the lambda returns; the commit in the loop below runs after it has
         // ended.
         const lodestore::ServerWork asServer;  // access rights are an administrator's
         BOAccessRightI::Add(t)->SetCode(t, RKString(u"READ"));
       }, LS_ERR_REQUIRED},
      {"a calendar bucket type without time zone", [&](DBTransaction* t) {
         BOCalendarBucketTypeI::Add(t)->SetCode(t, RKString(u"WEEK"));
       }, 0},
      {"an inventory plan policy parameter of the abstract base", [&](DBTransaction* t) {
         // Add returns null instead of an object, and the error it leaves on the transaction is
         // what makes the commit fail.
         EXPECT_EQ(BOInventoryPlanPolicyParameterI::Add(t), nullptr);
       }, LS_ERR_ABSTRACT},
      {"a transaction of the abstract base", [&](DBTransaction* t) { EXPECT_EQ(BOTransactionI::Add(t), nullptr); },
       LS_ERR_ABSTRACT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a transaction of its own, so an error raised by one case cannot fail the
    // next.
    DBTransaction* t = DBTransaction::Begin(db_.get(), nullptr, RKString(u"case"), nullptr, 0, nullptr);
    c.change(t);
    // Commit returns true on failure, so the result is compared with whether the case expects an
    // error.
    const bool failed = t->Commit(0);
    EXPECT_EQ(failed, c.error != 0);
    if (c.error) {
      // Errors are read before the rollback below, while the failed transaction still holds them.
      EXPECT_TRUE(HasError(t, c.error));
    }
    if (failed) t->Rollback();
  }
}

// No-update is a flag for import, export and editors: the database lets rules write such members
// after the first commit (their rules rely on it), so a committed time zone can still change.
TEST_F(qsCompleteMetaTest, NoUpdateMembersStayWritableAfterTheFirstCommit) {
  BOCalendarBucketTypeI* type = BOCalendarBucketTypeI::Add(trn_);
  type->SetCode(trn_, RKString(u"WEEK"));
  type->SetTimeZone(trn_, RKTimeZone(1));
  // This commit must succeed, since the test is about a change to an object that is already
  // committed; false means success.
  ASSERT_FALSE(trn_->Commit(0));
  DBTransaction* later = DBTransaction::Begin(db_.get(), nullptr, RKString(u"later"), nullptr, 0, nullptr);
  // Writes the no-update member in a second transaction; the commit below has to accept it without
  // an error.
  type->SetTimeZone(later, RKTimeZone(2));
  EXPECT_FALSE(later->Commit(0));
}

}  // namespace
