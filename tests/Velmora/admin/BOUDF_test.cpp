// User-defined fields: the classes that may carry them, names shared along a class line, and values
// hung on objects outside the field's class (errors 20218, 20219, 20230).
#include "admin/BOUDF.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../classes/qsSchemaFixture.h"

namespace {

// One rule error as the tests compare it: number and parameters.
struct RuleError {
  // The number picks the rule, and params hold its texts in the order the rule passes them: class
  // then field name for 20218, value text, field class and object class for 20219, the field name
  // alone for 20230.
  int number;
  std::vector<std::string> params;
  // Compares number and params member by member, so whole vectors of errors can go into EXPECT_EQ,
  // where order and repeats count too.
  bool operator==(const RuleError&) const = default;
};

// gtest finds this by argument-dependent lookup and uses it in failure messages; an error prints
// as 20230("Colour" ), with a space after each parameter.
std::ostream& operator<<(std::ostream& out, const RuleError& e) {
  out << e.number << "(";
  for (const std::string& p : e.params) out << '"' << p << "\" ";
  return out << ")";
}

// The errors of the user-defined-field rules in a transaction, in the order raised.
std::vector<RuleError> UDFErrors(const DBTransaction* trn) {
  std::vector<RuleError> found;
  for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) {
    const int number = error->GetNumber();
    // Errors of other rules are dropped here, so an empty result does not mean that the commit
    // succeeded.
    if (number != 20218 && number != 20219 && number != 20230) continue;
    // Checked in the helper so that each test reading errors also verifies their severity; a
    // mismatch fails the test but the collecting goes on.
    EXPECT_EQ(error->GetSeverity(), RKErrorI::E_NORMAL);
    RuleError e{number, {}};
    for (const RKString& p : error->GetParams()) e.params.push_back(p.AsUTF8());
    found.push_back(e);
  }
  return found;
}

class BOUDFTest : public qsSchemaFixture {
 protected:
  DBTransaction* Begin() { return DBTransaction::Begin(db_.get(), nullptr, RKString(u"udf"), nullptr, 0, nullptr); }
  // Commits definitions (name, class) that a case starts from; they must be accepted.
  std::vector<BOUDF*> Declare(const std::vector<std::pair<const char16_t*, BOClassType>>& fields) {
    // The returned pointers keep the order of the list passed in, which lets a test address a
    // field by its position. An empty list just commits an empty transaction.
    DBTransaction* trn = Begin();
    std::vector<BOUDF*> added;
    for (const auto& [name, cls] : fields) added.push_back(BOUDF::AddUDF(trn, RKString(name), cls));
    // Commit returns true on failure, hence EXPECT_FALSE for a commit that must go through. The
    // errors are still readable from the transaction afterwards.
    EXPECT_FALSE(trn->Commit(0)) << ::testing::PrintToString(UDFErrors(trn));
    return added;
  }
};

// A definition is tested against classes above and below its own at any depth, but not sideways: a
// name on BOConstraint blocks BOProjectWarehouseSKUItem, while one on BOWarehouseItem leaves
// BOResource free.
TEST_F(BOUDFTest, DefinitionsAreRefusedOffTheCarrierClassesAndForNamesOfRelatedClasses) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char16_t*, BOClassType>> existing;  // committed first
    const char16_t* name;
    // Held as a plain int so that the table can also carry 9999, a number that belongs to no
    // class; it is cast only when passed to AddUDF.
    int classType;
    std::vector<RuleError> expected;
  };
  const std::vector<Case> cases = {
      {"no class has the number", {}, u"Colour", 9999, {{20218, {"Unknown???", "Colour"}}}},
      {"calendars carry no fields", {}, u"Colour", CT_BOCalendar, {{20218, {"BOCalendar", "Colour"}}}},
      {"the constraint root", {}, u"Colour", CT_BOConstraint, {}},
      {"the order root", {}, u"Colour", CT_BOOrder, {}},
      {"the location root", {}, u"Colour", CT_BOGeoLocation, {}},
      {"a descendant of each root", {}, u"Colour", CT_BOProjectWarehouseSKUItem, {}},
      {"an order kind", {}, u"Colour", CT_BOPurchaseOrder, {}},
      {"a site", {}, u"Colour", CT_BOSite, {}},
      {"name on the parent", {{u"Colour", CT_BOConstraint}}, u"Colour", CT_BOWarehouseItem, {{20230, {"Colour"}}}},
      {"name on a child", {{u"Colour", CT_BOWarehouseSKUItem}}, u"Colour", CT_BOWarehouseItem,
       {{20230, {"Colour"}}}},
      {"name two levels down", {{u"Colour", CT_BOProjectWarehouseSKUItem}}, u"Colour", CT_BOWarehouseItem,
       {{20230, {"Colour"}}}},
      {"name two levels up", {{u"Colour", CT_BOConstraint}}, u"Colour", CT_BOProjectWarehouseSKUItem,
       {{20230, {"Colour"}}}},
      {"name on a sibling", {{u"Colour", CT_BOWarehouseItem}}, u"Colour", CT_BOResource, {}},
      {"name on a cousin", {{u"Colour", CT_BOSite}}, u"Colour", CT_BOWarehouse, {}},
      {"other name on the parent", {{u"Size", CT_BOConstraint}}, u"Colour", CT_BOWarehouseItem, {}},
      {"same name, unrelated root", {{u"Colour", CT_BOOrder}}, u"Colour", CT_BOWarehouseItem, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty database, or the "Colour" fields committed by earlier cases would
    // clash with its own. The fixture is torn down and set up by hand, with the plugin rebuilt
    // after the metadata because it is constructed on it. The loop ends in the set-up state that
    // gtest's own final TearDown expects.
    TearDown();
    meta_ = std::make_unique<MTMeta>();
    plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
    SetUp();
    Declare(c.existing);
    DBTransaction* trn = Begin();
    BOUDF* udf = BOUDF::AddUDF(trn, RKString(c.name), static_cast<BOClassType>(c.classType));
    // Even a definition that will be refused is created first; the refusal shows only at commit.
    ASSERT_NE(udf, nullptr);
    const bool failed = trn->Commit(0);
    EXPECT_EQ(UDFErrors(trn), c.expected);
    // Also catches a commit that fails for some reason outside the three filtered numbers.
    EXPECT_EQ(failed, !c.expected.empty());
  }
}

TEST_F(BOUDFTest, ANameDeclaredTwiceAlongOneLineInOneTransactionIsRefusedOnBoth) {
  DBTransaction* trn = Begin();
  BOUDF* parent = BOUDF::AddUDF(trn, RKString(u"Colour"), CT_BOConstraint);
  BOUDF* child = BOUDF::AddUDF(trn, RKString(u"Colour"), CT_BOWarehouseSKUItem);
  EXPECT_TRUE(trn->Commit(0));
  // Both definitions are new, so each is checked and finds the other: two equal errors, one per
  // definition.
  const std::vector<RuleError> expected = {{20230, {"Colour"}}, {20230, {"Colour"}}};
  EXPECT_EQ(UDFErrors(trn), expected);
  EXPECT_NE(parent, child);
}

TEST_F(BOUDFTest, OnlyASetOfTheClassRunsTheDefinitionRule) {
  const std::vector<BOUDF*> fields = Declare({{u"Colour", CT_BOConstraint}, {u"Size", CT_BOWarehouseItem}});
  // Renaming the child's field to the parent's name goes unchecked: only classType is watched.
  DBTransaction* trn = Begin();
  fields[1]->SetDescription(trn, RKString(u"Colour"));
  EXPECT_FALSE(trn->Commit(0));
  EXPECT_TRUE(UDFErrors(trn).empty());
  // A change of the class runs it.
  trn = Begin();
  // The new class still lies below BOConstraint, so the name clash left by the rename is now
  // found. Only the changed definition is checked, which gives one error and not two.
  fields[1]->SetClassType(trn, CT_BOWarehouseSKUItem);
  EXPECT_TRUE(trn->Commit(0));
  EXPECT_EQ(UDFErrors(trn), std::vector<RuleError>({{20230, {"Colour"}}}));
}

TEST_F(BOUDFTest, ADeletedDefinitionRaisesNothing) {
  DBTransaction* trn = Begin();
  BOUDF* udf = BOUDF::AddUDF(trn, RKString(u"Colour"), CT_BOCalendar);
  ASSERT_NE(udf, nullptr);
  // Without this deletion the commit would raise 20218, since BOCalendar carries no fields.
  udf->Delete(trn);
  EXPECT_FALSE(trn->Commit(0));
  EXPECT_TRUE(UDFErrors(trn).empty());
}

class BOUDFValueTest : public BOUDFTest {
 protected:
  DBLObj* AddOf(DBTransaction* trn, BOClassType classType) {
    return DBLObj::Add(trn, meta_->FindClassFromNo(classType));
  }
};

// The match goes one way: the object's class must be the field's class or descend from it. A
// BOPurchaseOrder passes for a BOSupplyOrder field, whereas BOWarehouse fails for BOSite although
// both are locations.
TEST_F(BOUDFValueTest, AValueMustHangOnAnObjectOfTheFieldsClass) {
  struct Case {
    const char* what;
    int fieldClass;
    BOClassType objectClass;
    std::vector<RuleError> expected;
  };
  const std::vector<Case> cases = {
      {"a customer order line is no supply order", CT_BOSupplyOrder, CT_BOCustomerOrderLine,
       {{20219, {"red", "BOSupplyOrder", "BOCustomerOrderLine"}}}},
      {"a purchase order is a supply order", CT_BOSupplyOrder, CT_BOPurchaseOrder, {}},
      {"the field's own class", CT_BOSite, CT_BOSite, {}},
      {"a warehouse is no site", CT_BOSite, CT_BOWarehouse, {{20219, {"red", "BOSite", "BOWarehouse"}}}},
      {"a field of no class", 9999, CT_BOSite, {{20219, {"red", "???", "BOSite"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DBTransaction* trn = Begin();
    // The field of no class is refused itself (20218): only the value's error is looked at.
    BOUDF* udf = BOUDF::AddUDF(trn, RKString(u"Colour"), static_cast<BOClassType>(c.fieldClass));
    DBLObj* carrier = AddOf(trn, c.objectClass);
    ASSERT_NE(carrier, nullptr);
    BOUDFValue* value = BOUDFValue::AddUDFValue(trn, RKString(u"red"), udf, static_cast<BO*>(carrier));
    ASSERT_NE(value, nullptr);
    trn->Commit(0);
    std::vector<RuleError> errors = UDFErrors(trn);
    // Only 20218 is removed, so a stray 20230 would still fail the comparison.
    std::erase_if(errors, [](const RuleError& e) { return e.number == 20218; });
    EXPECT_EQ(errors, c.expected);  // one 20219, though both links were set
  }
}

TEST_F(BOUDFValueTest, AValueWithALinkMissingOrDeletedRaisesNothing) {
  DBTransaction* trn = Begin();
  BOUDF* udf = BOUDF::AddUDF(trn, RKString(u"Colour"), CT_BOSupplyOrder);
  DBLObj* line = AddOf(trn, CT_BOCustomerOrderLine);
  BOUDFValue* noObject = BOUDFValue::AddUDFValue(trn, RKString(u"a"), udf, nullptr);
  BOUDFValue* noField = BOUDFValue::AddUDFValue(trn, RKString(u"b"), nullptr, static_cast<BO*>(line));
  // This pairing alone would raise 20219, as a customer order line is no supply order; only the
  // deletion below keeps it silent.
  BOUDFValue* deleted = BOUDFValue::AddUDFValue(trn, RKString(u"c"), udf, static_cast<BO*>(line));
  ASSERT_TRUE(noObject && noField && deleted);
  deleted->Delete(trn);
  trn->Commit(0);  // fails on the empty required links, which the core reports
  EXPECT_TRUE(UDFErrors(trn).empty());
}

TEST_F(BOUDFValueTest, ChangingTheTextAloneRunsNoRule) {
  DBTransaction* trn = Begin();
  BOUDF* udf = BOUDF::AddUDF(trn, RKString(u"Colour"), CT_BOSupplyOrder);
  BOUDFValue* value = BOUDFValue::AddUDFValue(trn, RKString(u"red"), udf, nullptr);
  ASSERT_NE(value, nullptr);
  value->SetValue(trn, RKString(u"blue"));
  // Read before the commit: the transaction already sees its own pending change.
  EXPECT_EQ(value->GetValue(trn), RKString(u"blue"));
  EXPECT_EQ(value->GetUDFP(trn), udf);
  trn->Commit(0);
  EXPECT_TRUE(UDFErrors(trn).empty());
}

TEST_F(BOUDFValueTest, AFieldsValuesAndAnObjectsValuesAreReachedThroughTheirIndexes) {
  DBTransaction* trn = Begin();
  BOUDF* colour = BOUDF::AddUDF(trn, RKString(u"Colour"), CT_BOSite);
  BOUDF* size = BOUDF::AddUDF(trn, RKString(u"Size"), CT_BOSite);
  DBTransaction* work = trn;
  auto* a = static_cast<BOSite*>(DBLObj::Add(work, qs_MetaInfo_.BOSiteP));
  a->SetCode(work, RKString(u"A"));
  BOUDFValue* v1 = BOUDFValue::AddUDFValue(work, RKString(u"red"), colour, a);
  BOUDFValue* v2 = BOUDFValue::AddUDFValue(work, RKString(u"XL"), size, a);
  ASSERT_TRUE(v1 && v2);
  // Reached from the field, the index gives only the value of that field, so the "XL" value of the
  // other field must not appear.
  EXPECT_EQ(Entries(work, colour, static_cast<MTIndex*>(qsBOUDF_MetaInfoP->UDFValuePV)), DBVector({v1}));
  // The index belongs to BOGeoLocation and serves the site as its descendant. It holds the values
  // of both fields; only their number is checked, not their order.
  EXPECT_EQ(Entries(work, a, static_cast<MTIndex*>(qsBOGeoLocation_MetaInfoP->UDFValuePV)).size(), 2u);
  EXPECT_FALSE(work->Commit(0)) << ::testing::PrintToString(UDFErrors(work));
}

}  // namespace
