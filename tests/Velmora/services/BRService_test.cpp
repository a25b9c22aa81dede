// The service object: creators, reading arguments (defaults, objects cast to their class), the
// result text and return value, the result of an operation that lacks its required object, and the
// rights checked before anything runs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "BRServiceFixture.h"
#include "lodestore/Users.h"
#include "rules/BRIterator.h"

namespace {

// Make and As reach the service object itself, for its argument readers and return text. Tests
// that need the whole path, with creation through DBOper and Start, use the fixture's Run instead.
class BRServiceTest : public BRServiceFixture {
 protected:
  // A service of the operation `name` for the fixture's transaction, made by its creator.
  RKSmartPtr<DBServiceImplI> Make(const char16_t* name) {
    const MTOperI* oper = meta_->FindOper(RKString(name));
    // The creator function sits behind the operation's general callback, hence the cast. Calling
    // it directly goes past DBOper::CreateService, where a denied user is refused.
    auto* creator = dynamic_cast<MTCreateServiceImplCallback*>(oper->GetCallback().GetPtr());
    return creator->GetFn()(oper, RKSmartPtr<DBTransactionI>(trn_));
  }
  // The result is a plain pointer that holds no reference, so impl has to outlive its use. It is
  // null when the implementation is not a BRService.
  static BRService* As(const RKSmartPtr<DBServiceImplI>& impl) { return dynamic_cast<BRService*>(impl.GetPtr()); }
  // Counts the sourcing processes seen by the fixture's transaction. Taken before and after a
  // refused call, the number shows whether a process was created.
  int Processes() {
    int count = 0;
    for (BRIterator<DBLObj> it(trn_, qs_MetaInfo_.BOSourcingProcessP); it.FetchNext();) ++count;
    return count;
  }
};

TEST_F(BRServiceTest, EachCreatorMakesAServiceOfItsOperationsType) {
  for (int type = 0; type < BRService::OperationCount; ++type) {
    // The service type serves as the index here, which holds because operations are declared in
    // the order of the service types.
    const MTOperI* oper = meta_->GetOpers()[static_cast<std::size_t>(type)];
    SCOPED_TRACE(oper->GetName().AsUTF8());
    RKSmartPtr<DBServiceImplI> impl = Make(oper->GetName().str().c_str());
    ASSERT_NE(As(impl), nullptr);
    EXPECT_EQ(As(impl)->GetServiceType(), type);
    EXPECT_EQ(impl->GetOperP(), oper);
    EXPECT_EQ(impl->GetTransactionP(), trn_);
    // The return text is filled by BuildReturnString, so a service that has not run yet has none.
    EXPECT_TRUE(As(impl)->GetReturnString().IsEmpty());
  }
}

// The readers get an empty set of values. They do not insist on required arguments: the quantity
// of the master plan is declared as required, yet it reads as 0.0 here, so an operation has to
// check for itself what it cannot do without.
TEST_F(BRServiceTest, ArgumentsNotGivenReadAsTheirDefaults) {
  using M = BRService::Meta;
  RKSmartPtr<DBServiceImplI> assign = Make(u"BR: Change Resource Assign To MO Step");
  const DBOperArgVals none;
  // The duration's default comes from the caller. The largest 32-bit value is returned unchanged,
  // which lets an operation tell "not given" from a duration of 0.
  EXPECT_EQ(As(assign)->ReadDuration(none, M::CreateSpecializeOperation::durationP, 2147483647), 2147483647);
  EXPECT_TRUE(As(assign)->ReadString(none, M::CreateSpecializeOperation::codeP).IsEmpty());
  RKSmartPtr<DBServiceImplI> plan = Make(u"BR: Editable master plan");
  EXPECT_EQ(As(plan)->ReadDate(none, M::EditableMasterPlan::startDateFromP), RKDateTime::minimum);
  EXPECT_EQ(static_cast<double>(As(plan)->ReadDouble(none, M::EditableMasterPlan::quantityP)), 0.0);
  RKSmartPtr<DBServiceImplI> constraint = Make(u"BR: Set all constraint");
  EXPECT_EQ(As(constraint)->ReadInt(none, M::SetAllConstraint::constraintTypeP), 0);
  EXPECT_EQ(As(constraint)->ReadObject<BOSite>(none, M::SetAllConstraint::siteP), nullptr);

  // Given values are read as given.
  const DBOperArgVals given = Args(u"BR: Change Resource Assign To MO Step",
                                   {{u"Code (optional)", Text(u"X1")}});
  // With a value present the default gives way: the same reader that returned an empty text above
  // now returns "X1".
  EXPECT_EQ(As(assign)->ReadString(given, M::CreateSpecializeOperation::codeP), RKString(u"X1"));
}

// ReadObject answers null for a wrong class, the invalid identifier and an unknown one alike. The
// reader alone therefore cannot say why an argument is unusable, or whether it was given at all.
TEST_F(BRServiceTest, AnObjectOfAnotherClassOrOfNoObjectCountsAsNotGiven) {
  BOSiteI* site = AddSite(u"S1");
  BOWarehouseI* warehouse = AddWarehouse(site, u"W1");
  RKSmartPtr<DBServiceImplI> service = Make(u"BR: Set all constraint");
  const MTOperArgI* siteArg = BRService::Meta::SetAllConstraint::siteP;
  // Each value goes through the same argument and the same requested class, so the differing
  // answers come from the identifier alone.
  auto read = [&](const DBValueGeneric& value) {
    return As(service)->ReadObject<BOSite>(Args(u"BR: Set all constraint", {{u"Site ID (optional)", value}}), siteArg);
  };
  EXPECT_EQ(read(Id(site)), static_cast<BOSite*>(site));
  EXPECT_EQ(read(Id(warehouse)), nullptr);  // a warehouse is no site
  EXPECT_EQ(read(Id(nullptr)), nullptr);
  DBValueGeneric unknown(db_MetaInfoP->DBLObjIDP);
  // Far above the identifiers this small new database has handed out, so it belongs to no object.
  const std::uint32_t noSuchId = 999999;
  unknown.Set(DBValue(DBValue::ULONG, 0, &noSuchId));
  EXPECT_EQ(read(unknown), nullptr);
  // A subclass is of the class: a site is a geo-location.
  EXPECT_NE((As(service)->ReadObject<BOGeoLocation>(Args(u"BR: Set all constraint", {{u"Site ID (optional)", Id(site)}}),
                                                     siteArg)),
            nullptr);
}

TEST_F(BRServiceTest, TheReturnStringNamesTheObjectOrTheInvalidIdentifierWith1009) {
  BOSiteI* site = AddSite(u"S1");
  RKSmartPtr<DBServiceImplI> service = Make(u"BR: Change Resource Assign To MO Step");
  // A null object gives an error number and still leaves a readable result: the text "0" and,
  // below, a value of the object identifier type holding InvalidID.
  EXPECT_EQ(As(service)->BuildReturnString(trn_, nullptr), 1009);
  EXPECT_EQ(As(service)->GetReturnString(), RKString(u"0"));
  DBValueGeneric none = service->GetReturnValue();
  ASSERT_EQ(none.GetTypeI(), db_MetaInfoP->DBLObjIDP);
  // GetValueP points to untyped bytes, so the type is asserted first; reading them as 32 bits is
  // right only for an identifier.
  EXPECT_EQ(*static_cast<const std::uint32_t*>(none.GetValueP()), DBLObj::InvalidID);

  // The same service is used again on purpose: the second call has to replace the "0" left by the
  // first, in the text as well as in the value.
  EXPECT_EQ(As(service)->BuildReturnString(trn_, site), RKErrorID::SUCCESS);
  EXPECT_EQ(As(service)->GetReturnString(), RKString::FromInt(site->GetObjectID()));
  DBValueGeneric value = service->GetReturnValue();
  ASSERT_EQ(value.GetTypeI(), db_MetaInfoP->DBLObjIDP);
  EXPECT_EQ(*static_cast<const std::uint32_t*>(value.GetValueP()), site->GetObjectID());
}

TEST_F(BRServiceTest, TheReturnValueTakesTheDeclaredTypeOrIsEmpty) {
  struct Case {
    const char16_t* operation;
    MTTypeI* type;
  };
  const Case cases[] = {
      {u"BR: Editable master plan", db_MetaInfoP->RKDoubleP},
      {u"BR: Generate all buckets", db_MetaInfoP->boolP},
      {u"BR: Add the system parameters to the database", nullptr},
      {u"QELT: Export Processes", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RKString(c.operation).AsUTF8());
    // Nothing has been started, so the type can come only from the operation's declaration. A null
    // type stands for the empty value of an operation that declares no result.
    EXPECT_EQ(Make(c.operation)->GetReturnValue().GetTypeI(), c.type);
  }
}

// The refusal has to come from the operation, since the arguments are well formed and name a live
// object, just not one of the class needed.
TEST_F(BRServiceTest, AnOperationWithoutItsRequiredObjectAnswers1022AndChangesNothing) {
  BOSiteI* site = AddSite(u"S1");
  for (const char16_t* name : {u"BR: Change Resource Assign To MO Step", u"BR: Subcontract MO Step",
                               u"BR: Transfer Supply Order To Another Site", u"BR: Replace allocations",
                               u"BR: Delete the specialized operation of MO Step", u"BR: Editable master plan"}) {
    SCOPED_TRACE(RKString(name).AsUTF8());
    const MTOperI* oper = meta_->FindOper(RKString(name));
    // Every object argument names the site, an object of another class.
    DBOperArgVals args;
    // Fills the object inputs by position. IsIn() leaves out "ret", which has the object type as
    // well. For "BR: Replace allocations" this sets arguments 0 and 1 and leaves the quantity out.
    for (std::size_t i = 0; i < oper->GetArgs().size(); ++i)
      if (oper->GetArgs()[i]->GetTypeI() == db_MetaInfoP->DBLObjIDP && oper->GetArgs()[i]->IsIn())
        args.AddArgVal(static_cast<int>(i), Id(site));
    EXPECT_EQ(Run(name, args).result, 1022);
    // The refusal is reported through the result alone and puts no error on the transaction, which
    // the next operation in the loop goes on using.
    EXPECT_FALSE(trn_->HasErrors());
  }
}

// An object argument given must name a live object of the class the operation takes there: one that
// names no object, a deleted object or an object of another class is 1022 with one console line
// naming the argument and why, and nothing changes (an optional one does not fall back to "all").
// Left out, an optional one still means every object.
TEST_F(BRServiceTest, AnObjectArgumentThatNamesNothingUsableIs1022AndChangesNothing) {
  BOSiteI* site = AddSite(u"S1");
  BOWarehouseI* warehouse = AddWarehouse(site, u"W1");
  BOWarehouseSKUItemI* item = AddItem(warehouse, u"BIKE");
  BOSiteI* gone = AddSite(u"GONE");
  BOProductionResource* press = BOProductionResource::AddProductionResource(
      trn_, RKString(u"PRESS"), RKString(), 0, 0.0, 1, nullptr, nullptr, static_cast<BOSite*>(site));
  ASSERT_NE(press, nullptr);
  // Commit answers true when there are errors, so false is success here. The objects are committed
  // first so that the deletion below happens in a later transaction and "GONE" is a deleted object
  // rather than one that was never stored.
  ASSERT_FALSE(trn_->Commit(0));
  // The committed transaction is finished. The fixture's pointer has to be replaced before
  // anything else runs, because Run and the helpers work in trn_.
  trn_ = DBTransaction::Begin(db_.get(), session_, RKString(u"services"), nullptr, 0, nullptr);
  ASSERT_TRUE(gone->Delete(trn_));
  // The value to compare with after each refused call: had an unusable site been taken for "not
  // given", the constraint would have been set on this resource too.
  const BOConstraintType before = press->GetConstraintType(trn_);
  DBValueGeneric nothing(db_MetaInfoP->DBLObjIDP);
  const std::uint32_t noSuchId = 999999;
  nothing.Set(DBValue(DBValue::ULONG, 0, &noSuchId));
  DBValueGeneric two(db_MetaInfoP->intP);
  const std::int32_t withinTimeFence = CT_WithinTimeFence;
  two.Set(DBValue(DBValue::INT, 0, &withinTimeFence));
  // The console line quotes the identifier, so the expected text is built from the real ones: a
  // warehouse with identifier 17 would give "#17 names a BOWarehouse, not a BOSite".
  const std::string goneId = std::to_string(gone->GetObjectID()), warehouseId = std::to_string(warehouse->GetObjectID());
  const struct {
    const char16_t* operation;
    const char16_t* argument;
    DBValueGeneric value;
    std::string why;
  } cases[] = {
      {u"BR: Set all constraint", u"Site ID (optional)", nothing, "#999999 names no object"},
      {u"BR: Set all constraint", u"Site ID (optional)", Id(gone), "#" + goneId + " names a deleted object"},
      {u"BR: Set all constraint", u"Site ID (optional)", Id(warehouse),
       "#" + warehouseId + " names a BOWarehouse, not a BOSite"},
      {u"BR: Set all constraint", u"Site ID (optional)", Id(nullptr), "#0 names no object"},
      {u"BR: Generate all suppy orders", u"Warehouse Item ID (optional)", nothing, "#999999 names no object"},
      {u"BR: Generate all suppy orders", u"Warehouse Item ID (optional)", Id(warehouse),
       "#" + warehouseId + " names a BOWarehouse, not a BOWarehouseItem"},
      {u"BR: Create distribution process", u"WI or planningWIG ID (optional)", Id(site),
       "#" + std::to_string(site->GetObjectID()) + " names a BOSite, not a BOWarehouseItem or a "
                                                   "BOPlanningWarehouseItemGroup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(RKString(c.operation).AsUTF8() + " " + c.why);
    // Without this the lines of earlier cases would be counted too, and the check for exactly one
    // line would fail from the second case on.
    console_.clear();
    const int processes = Processes();
    // One set of arguments serves the three operations, because Args drops names the operation
    // does not declare. For the distribution process, code and warehouses are usable, which leaves
    // the owner as the object argument to be refused.
    const Outcome outcome =
        Run(c.operation, Args(c.operation, {{c.argument, c.value}, {u"Constraint type", two}, {u"Code ", Text(u"L")},
                                            {u"From Warehouse ID", Id(warehouse)}, {u"To Warehouse ID", Id(warehouse)}}));
    EXPECT_EQ(outcome.result, 1022);
    ASSERT_EQ(console_.size(), 1u);
    // Cuts the line break at the end before comparing. For a line of nothing but line breaks,
    // find_last_not_of gives npos, and npos + 1 wraps to 0, so the text compared is empty.
    EXPECT_EQ(console_[0].substr(0, console_[0].find_last_not_of('\n') + 1),
              "\"" + RKString(c.operation).AsUTF8() + "\": argument \"" + RKString(c.argument).AsUTF8() + "\" = " +
                  c.why + "; nothing was done.");
    EXPECT_EQ(press->GetConstraintType(trn_), before);
    EXPECT_EQ(Processes(), processes);
  }
  // Checked once after the seven refusals, which share one transaction: none of them may have left
  // an error that would disturb the runs below.
  EXPECT_FALSE(trn_->HasErrors());
  // Left out: every production resource.
  EXPECT_EQ(Run(u"BR: Set all constraint", Args(u"BR: Set all constraint", {{u"Constraint type", two}})).result,
            RKErrorID::SUCCESS);
  // Shows that the same constraint type does reach the resource when the site is left out, so the
  // unchanged values above were due to the refusals.
  EXPECT_EQ(press->GetConstraintType(trn_), CT_WithinTimeFence);
  // A warehouse item is one: the operation runs.
  EXPECT_EQ(Run(u"BR: Generate all suppy orders",
                Args(u"BR: Generate all suppy orders", {{u"Warehouse Item ID (optional)", Id(item)}}))
                .result,
            RKErrorID::SUCCESS);
}

// The owner of a new distribution process: an item or a planning group lists the process; an owned
// process is not generic. (An owner of another class is refused, above.)
TEST_F(BRServiceTest, ADistributionProcessIsListedOnTheItemOrPlanningGroupThatOwnsIt) {
  BOSiteI* s = AddSite(u"S");
  BOSiteI* t = AddSite(u"T");
  // Both warehouses have the code "W" and differ by site; the operation receives them by
  // identifier, so the equal codes do not matter.
  BOWarehouseI* from = AddWarehouse(s, u"W");
  BOWarehouseI* to = AddWarehouse(t, u"W");
  DBLObj* item = AddItem(to, u"BIKE");
  // Held as DBLObj, like the item, so that both kinds of owner fit the same field of Case.
  DBLObj* group = AddOf(trn_, static_cast<MTClass*>(qs_MetaInfo_.BOPlanningWarehouseItemGroupP));
  static_cast<BOPlanningWarehouseItemGroup*>(group)->SetCode(trn_, RKString(u"G"));
  struct Case {
    const char16_t* code;
    DBLObj* owner;
    MTIndex* listed;  // the process's index that lists the owner, or null
  };
  const Case cases[] = {
      {u"LANE-I", item, static_cast<MTIndex*>(qsBOSourcingProcess_MetaInfo_.warehouseItemPV)},
      {u"LANE-G", group, static_cast<MTIndex*>(qsBOSourcingProcess_MetaInfo_.planningWarehouseItemGroupPV)},
  };
  DBValueGeneric hour(db_MetaInfoP->DBDurationP);
  // The duration is passed as a 32-bit count of seconds, here 3600 for one hour.
  const std::int32_t seconds = 3600;
  hour.Set(DBValue(DBValue::DBDURATION, 0, &seconds));
  for (const Case& c : cases) {
    SCOPED_TRACE(RKString(c.code).AsUTF8());
    const Outcome outcome = Run(u"BR: Create distribution process",
                                Args(u"BR: Create distribution process",
                                     {{u"Code ", Text(c.code)},
                                      {u"From Warehouse ID", Id(from)},
                                      {u"To Warehouse ID", Id(to)},
                                      {u"WI or planningWIG ID (optional)", Id(c.owner)},
                                      {u"Duration", hour}}));
    // A failed run may return no identifier, so the test stops here instead of copying from the
    // value below.
    ASSERT_EQ(outcome.result, RKErrorID::SUCCESS);
    std::uint32_t id = DBLObj::InvalidID;
    // The return value holds the new process's identifier as raw bytes. It is copied out and then
    // resolved in the same transaction, where the process exists although nothing has been
    // committed.
    std::memcpy(&id, outcome.ret.GetValueP(), sizeof id);
    auto* process = static_cast<BODistributionProcess*>(DBLObj::GetPFromID(trn_, id, true));
    ASSERT_NE(process, nullptr);
    EXPECT_FALSE(process->GetIsGeneric(trn_));
    // Both indexes are looked at for each owner: one must hold exactly that owner and the other
    // nothing, so an item filed as a planning group, or in both places, fails.
    for (MTIndexI* index : {qsBOSourcingProcess_MetaInfo_.warehouseItemPV,
                            qsBOSourcingProcess_MetaInfo_.planningWarehouseItemGroupPV}) {
      const DBVector listed = Entries(trn_, process, static_cast<MTIndex*>(index));
      if (index == c.listed)
        EXPECT_EQ(listed, DBVector{c.owner});
      else
        EXPECT_TRUE(listed.empty());
    }
  }
}

// The same operation and arguments are tried by two users. The file at the end proves the
// arguments good, so its absence after the first try is due to the refusal.
TEST_F(BRServiceTest, ADeniedUserIsRefusedAndNothingRunsWhileAnAdministratorRuns) {
  {
    // The user is added in a transaction of its own and committed, so that the account is there
    // when CreateSession looks it up.
    DBTransaction* users = DBTransaction::Begin(db_.get(), nullptr, RKString(u"users"), nullptr, 0, nullptr);
    AddUser(users, RKString(u"planner"), RKString(u"Pw-12345"));
    ASSERT_FALSE(users->Commit(0));
  }
  // Starts from a copy of the installed configuration to keep the export directory set by the
  // fixture; a newly built one would lose it and the export at the end would miss its folder.
  LSServerConfig config = LSServerConfig::Get();
  config.deniedUsers = {RKString(u"planner"), nameAdmin};  // an administrator is never refused
  LSServerConfig::Install(config);
  DBSessionI* session = db_->CreateSession(RKString(u"planner"), RKString(u"Pw-12345"));
  ASSERT_NE(session, nullptr);
  // The rights are those of the session the transaction began with, so the denied user needs a
  // separate transaction beside the administrator's trn_.
  DBTransaction* denied = DBTransaction::Begin(db_.get(), session, RKString(u"planner"), nullptr, 0, nullptr);
  const DBOperArgVals args =
      Args(u"QELT: Export Customer Items", {{u"File Path", Text(u"customers.txt")}, {u"Separator", Text(u";")}});
  RKSmartPtr<RKErrorI> refusal;
  // The refusal comes while the service is being created: the caller gets null and the reason
  // through the last argument, and has no service to start.
  EXPECT_EQ(DBOper::CreateService(meta_->FindOper(RKString(u"QELT: Export Customer Items")), denied, &refusal), nullptr);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->GetNumber(), LS_ERR_NO_RIGHT);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/exports/customers.txt"));
  // The transaction began on this session, so it is ended before the session is disconnected and
  // its reference given back.
  denied->Rollback(true);
  session->Disconnect();
  session->Release();

  // Run uses the fixture's transaction and with it the administrator's session. It succeeds
  // although nameAdmin is on the denied list installed above.
  EXPECT_EQ(Run(u"QELT: Export Customer Items", args).result, RKErrorID::SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/exports/customers.txt"));
}

}  // namespace
