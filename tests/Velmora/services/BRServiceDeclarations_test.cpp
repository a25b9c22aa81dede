// The fifteen service operations as the meta model holds them, against their table: names (two
// argument names end in a blank), argument names, types and status bits, flags, and the result.
#include <gtest/gtest.h>

#include <vector>

#include "BRServiceFixture.h"

namespace {

using TypeOf = MTTypeI* db_MetaInfo::*;
// The type is a pointer to a member of db_MetaInfo and not a type object, so the table can be
// built during static initialisation, before the fixture has loaded the schema. The test resolves
// it with db_MetaInfoP->*type.
struct Arg {
  const char16_t* name;
  TypeOf type;
  // Compared as a whole number, so a surplus bit fails like a missing one. The value 2 marks the
  // result: the loop below recognises it by equality with MTOperArgI::IS_OUT.
  int status;
};
struct Row {
  const char16_t* name;
  // Also compared whole, with GetStatus(). The one row with 4 instead of 12 is the operation that
  // the test of IsPrivate() below expects to find.
  int flags;
  std::vector<Arg> args;  // the result "ret" included, with status 2
};

constexpr TypeOf Obj = &db_MetaInfo::DBLObjIDP;
constexpr TypeOf Str = &db_MetaInfo::DBStringP;
constexpr TypeOf Dbl = &db_MetaInfo::RKDoubleP;
constexpr TypeOf Date = &db_MetaInfo::RKDateTimeP;
constexpr TypeOf Dur = &db_MetaInfo::RKDurationP;
constexpr TypeOf Int = &db_MetaInfo::intP;
constexpr TypeOf Bool = &db_MetaInfo::boolP;

// The order of the rows matters: row n is compared with the n-th declared operation. Names are
// looked up and compared letter by letter, blanks at the end included, so a spelling changed here
// but not in the declaration makes FindOper miss the operation.
const std::vector<Row> kTable = {
    {u"BR: Change Resource Assign To MO Step", 12,
     {{u"Manufacturing Operation Step ID", Obj, 5}, {u"Resource ID (optional)", Obj, 1},
      {u"Code (optional)", Str, 1}, {u"Duration (optional)", Dur, 1}, {u"ret", Obj, 2}}},
    {u"BR: Subcontract MO Step", 12,
     {{u"Manufacturing Operation Step ID", Obj, 5}, {u"Duration", Dur, 5}, {u"ret", Obj, 2}}},
    {u"BR: Transfer Supply Order To Another Site", 12,
     {{u"Supply Order ID", Obj, 5}, {u"Quantity", Dbl, 5}, {u"Warehouse Item Origin ID", Obj, 1},
      {u"Distribution process ID", Obj, 1}, {u"ret", Obj, 2}}},
    {u"BR: Add the system parameters to the database", 12, {}},
    {u"BR: Replace allocations", 12,
     {{u"Supply Transaction ID", Obj, 5}, {u"Demand Transaction ID", Obj, 5}, {u"Quantity", Dbl, 5}, {u"ret", Obj, 2}}},
    {u"BR: Delete the specialized operation of MO Step", 12,
     {{u"Manufacturing Operation Step ID", Obj, 5}, {u"ret", Obj, 2}}},
    {u"BR: Generate all the allocation on a transaction", 12, {{u"Transaction ID", Obj, 5}}},
    {u"BR: Editable master plan", 12,
     {{u"Warehouse Item ID", Obj, 5}, {u"Quantity", Dbl, 5}, {u"From start date", Date, 1}, {u"From end date", Date, 1},
      {u"To start date", Date, 1}, {u"To end date", Date, 1}, {u"ret", Dbl, 2}}},
    {u"BR: Generate all suppy orders", 12, {{u"Warehouse Item ID (optional)", Obj, 1}}},
    {u"BR: Generate all buckets", 4,
     {{u"Start date", Date, 5}, {u"End date", Date, 5}, {u"Bucket type ID (optional)", Obj, 1}, {u"ret", Bool, 2}}},
    {u"BR: Set all constraint", 12, {{u"Site ID (optional)", Obj, 1}, {u"Constraint type", Int, 1}}},
    {u"BR: Create distribution process", 12,
     {{u"Code ", Str, 5}, {u"Transport mode ID ", Obj, 1}, {u"From Warehouse ID", Obj, 5}, {u"To Warehouse ID", Obj, 5},
      {u"WI or planningWIG ID (optional)", Obj, 1}, {u"Duration", Dur, 5}, {u"ret", Obj, 2}}},
    {u"QELT: Export Customer Items", 12, {{u"File Path", Str, 5}, {u"Separator", Str, 5}}},
    {u"QELT: Export Supplier Items", 12, {{u"File Path", Str, 5}, {u"Separator", Str, 5}}},
    {u"QELT: Export Processes", 12, {{u"File Path", Str, 5}, {u"Separator", Str, 5}}},
};

using BRServiceDeclarationTest = BRServiceFixture;

TEST_F(BRServiceDeclarationTest, TheMetaModelHoldsTheFifteenOperationsOfTheTable) {
  // Both sides must have the same length before the loop, which uses the row number as an index
  // into GetOpers().
  ASSERT_EQ(kTable.size(), static_cast<std::size_t>(BRService::OperationCount));
  for (std::size_t row = 0; row < kTable.size(); ++row) {
    const Row& expected = kTable[row];
    SCOPED_TRACE(RKString(expected.name).AsUTF8());
    const MTOperI* oper = meta_->FindOper(RKString(expected.name));
    ASSERT_NE(oper, nullptr);
    EXPECT_EQ(oper->GetName(), RKString(expected.name));
    EXPECT_EQ(oper->GetStatus(), expected.flags);
    // Stops the test on a different count, because the loop below takes GetArgs()[i] for each
    // expected argument.
    ASSERT_EQ(oper->GetArgs().size(), expected.args.size());
    // Stays null for a row without an argument of status 2, such as "BR: Set all constraint"; that
    // operation must then declare no result type.
    MTTypeI* result = nullptr;
    for (std::size_t i = 0; i < expected.args.size(); ++i) {
      const MTOperArgI* arg = oper->GetArgs()[i];
      EXPECT_EQ(arg->GetName(), RKString(expected.args[i].name)) << i;
      EXPECT_EQ(arg->GetTypeI(), db_MetaInfoP->*expected.args[i].type) << i;
      EXPECT_EQ(arg->GetStatus(), expected.args[i].status) << i;
      // Object arguments declare no class either, so the declaration alone does not tell a site
      // from a warehouse. That distinction is made when the service reads the argument.
      EXPECT_EQ(arg->GetClassI(), nullptr);
      if (expected.args[i].status == MTOperArgI::IS_OUT) result = db_MetaInfoP->*expected.args[i].type;
    }
    // The result type is declared apart from the "ret" argument, and the two have to agree.
    EXPECT_EQ(oper->GetResultTypeI(), result);
    // The declaration order is the order of the service types.
    EXPECT_EQ(meta_->GetOpers()[row], oper);
  }
}

// Comparing the complete list catches both a further operation that is not private and the loss of
// this one.
TEST_F(BRServiceDeclarationTest, OnlyGenerateAllBucketsIsNotPrivate) {
  std::vector<std::string> notPrivate;
  for (const MTOperI* oper : meta_->GetOpers())
    if (!oper->IsPrivate()) notPrivate.push_back(oper->GetName().AsUTF8());
  EXPECT_EQ(notPrivate, std::vector<std::string>{"BR: Generate all buckets"});
}

// Service code reads its arguments through these descriptors, so one bound to the wrong position
// would read another argument's value. The samples take positions in the middle and at the end of
// the lists.
TEST_F(BRServiceDeclarationTest, TheDescriptorsNameTheDeclaredOperationAndArguments) {
  using M = BRService::Meta;
  const MTOperI* plan = meta_->FindOper(RKString(u"BR: Editable master plan"));
  EXPECT_EQ(M::EditableMasterPlan::operP, plan);
  // Positions count from 0: item, quantity, two "From" dates and "To start date" take 0 to 4, so 5
  // is "To end date"; "ret" follows at 6.
  EXPECT_EQ(M::EditableMasterPlan::endDateToP, plan->GetArgs()[5]);
  const MTOperI* dp = meta_->FindOper(RKString(u"BR: Create distribution process"));
  EXPECT_EQ(M::CreateDistributionProcess::transportModeP, dp->GetArgs()[1]);
  EXPECT_EQ(M::CreateDistributionProcess::durationP, dp->GetArgs()[5]);
  EXPECT_EQ(M::InitParameters::operP, meta_->FindOper(RKString(u"BR: Add the system parameters to the database")));
  EXPECT_EQ(M::ExportProcesses::separatorP, meta_->FindOper(RKString(u"QELT: Export Processes"))->GetArgs()[1]);
}

}  // namespace
