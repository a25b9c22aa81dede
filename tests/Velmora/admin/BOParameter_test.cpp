// The system parameters: the build from the parameter table, the removal of obsolete parameters,
// the checks with their numbered errors, the two triggers, the readers and writers by number, the
// planner dates, the unique code and the exported statics.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../classes/qsSchemaFixture.h"
#include "admin/BOParameter.h"
#include "admin/qsParameterTable.h"
#include "lodestore/Persist.h"
#include "lumaris/LMSchemaDump.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"

// Texts print as UTF-8 in failures.
inline void PrintTo(const RKString& text, std::ostream* out) { *out << '"' << text.AsUTF8() << '"'; }

namespace {

// One numbered error as a test compares it: number, severity and parameters as texts.
struct ErrorSeen {
  int number;
  int severity;
  std::vector<std::string> params;
  bool operator==(const ErrorSeen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ErrorSeen& e) {
  out << e.number << "/" << e.severity << "(";
  for (const std::string& p : e.params) out << '"' << p << "\" ";
  return out << ")";
}

// The errors of `trn` in the module's range (the core's own ones left out).
std::vector<ErrorSeen> ModuleErrors(const DBTransaction* trn) {
  std::vector<ErrorSeen> seen;
  for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) {
    if (error->GetNumber() < 15000) continue;
    ErrorSeen e{error->GetNumber(), static_cast<int>(error->GetSeverity()), {}};
    for (const RKString& p : error->GetParams()) e.params.push_back(p.AsUTF8());
    seen.push_back(e);
  }
  return seen;
}

std::string U8(const RKString& text) { return text.AsUTF8(); }

class BOParameterTest : public qsSchemaFixture {
 protected:
  void SetUp() override {
    qsSchemaFixture::SetUp();
    ASSERT_TRUE(plugin_->GetLoadErrors().empty());
    BuildParameters(db_.get());
    // The fixture's transaction began before the build; the tests start from a fresh one.
    trn_->Rollback(true);
    trn_ = Begin();
  }

  // What the database create and load traps do for the main version: the table declared and the
  // obsolete parameters removed in one child transaction.
  static void BuildParameters(DBDatabase* db) {
    DBTransaction* child =
        DBTransaction::Begin(db, nullptr, RKString(u"build"), db->trnRootP, DBTransactionI::PRINT_ERRORS, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(InitParameters(child), RKErrorID::SUCCESS);
    for (BOParamGroup group : {PG_PlanningEngine, PG_DynamicPlanning, PG_REQEngine, PG_System, PG_PlanAssessment,
                               PG_Integration})
      BOParameter::RemoveObsolete(child, group);
    EXPECT_TRUE(ModuleErrors(child).empty());
    ASSERT_FALSE(child->Commit(DBTransactionI::NONE));
  }

  DBTransaction* Begin() {
    DBTransaction* trn = DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr);
    EXPECT_NE(trn, nullptr);
    return trn;
  }

  BOParameter* Param(DBTransaction* trn, unsigned int number) {
    const std::uint32_t key = number;
    return static_cast<BOParameter*>(DBIndex::Find(trn, nullptr, qsBOParameter_MetaInfo_.primaryPV, &key));
  }
  std::vector<BOParameter*> AllParams(DBTransaction* trn) {
    std::vector<BOParameter*> all;
    for (DBLObj* obj : Entries(trn, nullptr, static_cast<MTIndex*>(qsBOParameter_MetaInfo_.primaryPV)))
      all.push_back(static_cast<BOParameter*>(obj));
    return all;
  }
  // Commits a transaction of its own in which `change` runs; returns the module errors of a refused
  // commit (empty when it committed).
  template <class F>
  std::vector<ErrorSeen> CommitChange(F change) {
    DBTransaction* trn = Begin();
    change(trn);
    if (!trn->Commit(DBTransactionI::NONE)) return {};
    std::vector<ErrorSeen> errors = ModuleErrors(trn);
    EXPECT_FALSE(errors.empty());
    return errors;
  }
  // A declaration of a table parameter with some of its texts or its type replaced.
  struct Changes {
    std::optional<BOParamType> type = std::nullopt;
    const char16_t* defaultText = nullptr;
    const char16_t* minText = nullptr;
    const char16_t* maxText = nullptr;
  };
  static BOParameter* Declare(DBTransaction* trn, unsigned int number, const Changes& changes) {
    const qsParameterRow* row = Row(number);
    EXPECT_NE(row, nullptr) << number;
    if (!row) return nullptr;
    const auto text = [](const char16_t* given, const char16_t* declared) {
      return RKString(given ? given : declared);
    };
    return BOParameter::AddParameter(trn, RKString(row->code), number, changes.type.value_or(row->type),
                                     text(changes.defaultText, row->defaultValue), text(changes.minText, row->minValue),
                                     text(changes.maxText, row->maxValue), row->group, row->typeBaseNumber,
                                     row->helpMsgBaseNumber);
  }
  static const qsParameterRow* Row(unsigned int number) {
    for (const qsParameterRow& row : qsParameterTable)
      if (row.number == number) return &row;
    return nullptr;
  }
};

// ---------------------------------------------------------------------------------------------
// The build

TEST_F(BOParameterTest, NewDatabaseHoldsTheTableWithEmptyValues) {
  const std::vector<BOParameter*> all = AllParams(trn_);
  ASSERT_EQ(all.size(), 137u);
  int perGroup[9] = {};
  for (BOParameter* p : all) {
    const qsParameterRow* row = Row(p->GetNumber(trn_));
    ASSERT_NE(row, nullptr) << p->GetNumber(trn_);
    SCOPED_TRACE(U8(RKString(row->code)));
    EXPECT_EQ(p->GetCode(trn_), RKString(row->code));
    EXPECT_EQ(p->GetType(trn_), row->type);
    EXPECT_EQ(p->GetDefaultValue(trn_), RKString(row->defaultValue));
    EXPECT_EQ(p->GetMinValue(trn_), RKString(row->minValue));
    EXPECT_EQ(p->GetMaxValue(trn_), RKString(row->maxValue));
    EXPECT_EQ(p->GetGroup(trn_), row->group);
    EXPECT_EQ(p->GetTypeBaseNumber(trn_), row->typeBaseNumber);
    EXPECT_EQ(p->GetHelpMsgBaseNumber(trn_), row->helpMsgBaseNumber);
    // 4602 is the planner start date, which the create trap sets; the others start empty.
    if (row->number != 4602) {
      EXPECT_EQ(p->GetValue(trn_), RKString());
    }
    ++perGroup[p->GetGroup(trn_)];
  }
  EXPECT_EQ(perGroup[PG_DynamicPlanning], 8);
  EXPECT_EQ(perGroup[PG_PlanningEngine], 27);
  EXPECT_EQ(perGroup[PG_REQEngine], 66);
  EXPECT_EQ(perGroup[PG_System], 33);
  EXPECT_EQ(perGroup[PG_PlanAssessment], 1);
  EXPECT_EQ(perGroup[PG_NetChange], 0);
  EXPECT_EQ(perGroup[PG_Integration], 2);
  EXPECT_EQ(perGroup[PG_ForecastConsumption], 0);
}

TEST_F(BOParameterTest, TheSchemaDumpListsTheParametersByNumber) {
  trn_->Rollback(true);
  std::ostringstream dump;
  lumaris::DumpParameters(*db_, dump);
  std::vector<std::string> lines;
  std::istringstream in(dump.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 137u);
  EXPECT_EQ(lines.front(),
            "parameter 4102 PE_DEFAULT_CONSISTENT_DISPATCHING type=PT_BODuration default=\"7200\" min=\"0\" max=\"\" "
            "group=2 typebase=0 help=15079");
  EXPECT_EQ(lines.back(),
            "parameter 4811 REQ_INFO_TotalAppliedRcm type=PT_Int default=\"0\" min=\"\" max=\"\" group=3 typebase=0 "
            "help=15101");
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("parameter 4330 SYS_FirmingTimeFence type=PT_BODuration default=\" 2419200\" min=\"0\" max=\"\" "
                  "group=4 typebase=0 help=15046"));
  EXPECT_TRUE(has("parameter 4329 SYS_ForecastTimeFence type=PT_BOSDuration default=\"604800\" min=\"\" max=\"\" "
                  "group=4 typebase=0 help=15045"));
  EXPECT_TRUE(has("parameter 4315 SYS_DefaultTimeZone type=PT_Int default=\"1\" min=\"1\" max=\"62\" group=4 "
                  "typebase=350 help=15011"));
  EXPECT_TRUE(has("parameter 4602 INT_LastOnHandUpdate type=PT_BODateTime default=\"\" min=\"\" max=\"\" group=7 "
                  "typebase=0 help=15024"));
}

TEST_F(BOParameterTest, ReadersGiveTheDefaultsOfANewDatabase) {
  EXPECT_DOUBLE_EQ(BOParameter::GetValueAsDouble(trn_, 4115, nullptr).GetValue(), 1.5);
  EXPECT_EQ(BOParameter::GetValueAsDuration(trn_, 4327, nullptr), 31536000);
  // The default with a leading blank reads as its number.
  EXPECT_EQ(BOParameter::GetValueAsDuration(trn_, 4330, nullptr), 2419200);
  EXPECT_EQ(BOParameter::GetValueAsString(trn_, 4322, nullptr), RKString(u" ("));
  EXPECT_EQ(BOParameter::GetValueAsInt(trn_, 4332, nullptr), 2);
  EXPECT_DOUBLE_EQ(BOParameter::GetValueAsDouble(trn_, 4751, nullptr).GetValue(), 2147483647.0);
  EXPECT_EQ(BOParameter::GetValueAsDateTime(trn_, 4113, nullptr), RKDateTime::minimum);
  EXPECT_TRUE(ModuleErrors(trn_).empty());
}

TEST_F(BOParameterTest, ABuildInAVersionWorksInAChildItCommits) {
  // Given the main version itself, InitParameters begins and commits a child of its own; the
  // version then sees the parameters.
  Param(trn_, 4327)->SetValue(trn_, RKString(u"90000"));
  ASSERT_FALSE(trn_->Commit(DBTransactionI::NONE));
  EXPECT_EQ(InitParameters(db_->trnRootP), RKErrorID::SUCCESS);
  trn_ = Begin();
  EXPECT_EQ(AllParams(trn_).size(), 137u);
  EXPECT_EQ(Param(trn_, 4327)->GetValue(trn_), RKString(u"90000"));
  // A removal in the version afterwards does not see the child's declarations: it removes nothing.
  BOParameter::RemoveObsolete(db_->trnRootP, PG_System);
  EXPECT_EQ(AllParams(trn_).size(), 137u);
}

// A value stored under an earlier declaration (here a wider maximum and a type that took texts)
// that the table refuses: the build commits, with the value reset to the default and a warning that
// names the parameter, the value and what it breaks.
TEST_F(BOParameterTest, ABuildResetsAStoredValueItsDeclarationRefuses) {
  ASSERT_TRUE(CommitChange([&](DBTransaction* t) {
                Declare(t, 4341, {.maxText = u"100000"});
                Param(t, 4341)->SetValue(t, RKString(u"5000"));
                Declare(t, 4342, {.minText = u""});
                Param(t, 4342)->SetValue(t, RKString(u"-60"));
                Declare(t, 4107, {.type = PT_BOString});
                Param(t, 4107)->SetValue(t, RKString(u"many"));
                Param(t, 4327)->SetValue(t, RKString(u"90000"));
              }).empty());
  trn_->Rollback(true);
  DBTransaction* child =
      DBTransaction::Begin(db_.get(), nullptr, RKString(u"build"), db_->trnRootP, DBTransactionI::NONE, nullptr);
  ASSERT_EQ(InitParameters(child), RKErrorID::SUCCESS);
  EXPECT_EQ(ModuleErrors(child), (std::vector<ErrorSeen>{
                                     {20215, 0, {"many", "4107", "PE_DEFAULT_BACKWARD_SCOPE", "10", "PT_Int"}},
                                     {20212, 0, {"5000", "4341", "SYS_LockTimeout", "60", "3600"}},
                                     {20213, 0, {"-60", "4342", "SYS_ConfirmingTimeFencePO", "0", "0"}},
                                 }));
  ASSERT_FALSE(child->Commit(DBTransactionI::NONE));
  trn_ = Begin();
  EXPECT_EQ(Param(trn_, 4341)->GetMaxValue(trn_), RKString(u"3600"));
  for (unsigned int number : {4341u, 4342u, 4107u}) EXPECT_EQ(Param(trn_, number)->GetValue(trn_), RKString());
  EXPECT_EQ(Param(trn_, 4327)->GetValue(trn_), RKString(u"90000"));
}

TEST_F(BOParameterTest, ReloadKeepsValuesRestoresRemovedAndResetsDeclarations) {
  ASSERT_TRUE(CommitChange([&](DBTransaction* t) {
                Param(t, 4327)->SetValue(t, RKString(u"90000"));
                Declare(t, 4327, {.defaultText = u"100000", .minText = u"1000"});
                Param(t, 4301)->SetValue(t, RKString(u"EUR"));
                Param(t, 4341)->Del(t);
                // An obsolete parameter of a cleaned group and one of a group that is never cleaned.
                BOParameter::AddParameter(t, RKString(u"SYS_Gone"), 4399, PT_Int, RKString(u"1"), RKString(),
                                          RKString(), PG_System, 0, 15999);
                BOParameter::AddParameter(t, RKString(u"NC_Kept"), 4999, PT_Int, RKString(u"1"), RKString(),
                                          RKString(), PG_NetChange, 0, 15998);
              }).empty());
  trn_->Rollback(true);  // no transaction stays open across the save
  const std::string path =
      (std::filesystem::temp_directory_path() / ("velmora_param_reload_" + std::to_string(getpid()) + ".db")).string();
  std::filesystem::remove(path);
  const lodestore::PersistResult saved = lodestore::SaveDatabase(db_.get(), path);
  ASSERT_TRUE(saved.Ok()) << saved.message;
  std::unique_ptr<DBDatabase> loaded;
  ASSERT_TRUE(lodestore::LoadDatabase(meta_.get(), path, RKString(u"reloaded"), loaded).Ok());
  BuildParameters(loaded.get());
  DBTransaction* t = DBTransaction::Begin(loaded.get(), nullptr, RKString(u"read"), nullptr, 0, nullptr);
  EXPECT_EQ(Param(t, 4327)->GetValue(t), RKString(u"90000"));
  EXPECT_EQ(Param(t, 4327)->GetDefaultValue(t), RKString(u"31536000"));
  EXPECT_EQ(Param(t, 4327)->GetMinValue(t), RKString(u"86400"));
  EXPECT_EQ(Param(t, 4301)->GetValue(t), RKString(u"EUR"));
  ASSERT_NE(Param(t, 4341), nullptr);
  EXPECT_EQ(Param(t, 4341)->GetValue(t), RKString());
  EXPECT_EQ(Param(t, 4399), nullptr);
  EXPECT_NE(Param(t, 4999), nullptr);
  t->Rollback(true);

  // Saved, reloaded and saved again: the same file contents.
  const std::string again = path + ".again";
  ASSERT_TRUE(lodestore::SaveDatabase(loaded.get(), again).Ok());
  std::unique_ptr<DBDatabase> third;
  ASSERT_TRUE(lodestore::LoadDatabase(meta_.get(), again, RKString(u"third"), third).Ok());
  BuildParameters(third.get());
  const std::string last = path + ".last";
  ASSERT_TRUE(lodestore::SaveDatabase(third.get(), last).Ok());
  const auto read = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(again), read(last));
  third.reset();
  loaded.reset();
  for (const std::string& file : {path, again, last}) std::filesystem::remove(file);
}

// ---------------------------------------------------------------------------------------------
// Declarations and the removal of obsolete parameters

TEST_F(BOParameterTest, DeclaringTwiceInOneTransactionUpdatesOneParameter) {
  BOParameter* first = BOParameter::AddParameter(trn_, RKString(u"SYS_LockTimeout"), 4341, PT_BODuration,
                                                 RKString(u"60"), RKString(u"1"), RKString(u"3600"), PG_System, 0,
                                                 15057);
  BOParameter* second = BOParameter::AddParameter(trn_, RKString(u"SYS_LockTimeout"), 4341, PT_BODuration,
                                                  RKString(u"90"), RKString(u"1"), RKString(u"3600"), PG_System,
                                                  0, 15057);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->GetDefaultValue(trn_), RKString(u"90"));
  auto* declared = BRTrnTrigger<DBLObj>::FindTmp(trn_, BOParameter::CheckObsolete, false);
  ASSERT_NE(declared, nullptr);
  EXPECT_EQ(declared->v.size(), 1u);
}

TEST_F(BOParameterTest, RedeclaredUnderANewCodeKeepsValueAndOverrides) {
  BOSiteI* site = AddSite(u"S1");
  BOParameterValueOverrideIntI* own = BOParameterValueOverrideIntI::Add(trn_);
  own->SetBoP(trn_, site);
  own->SetParameterP(trn_, Param(trn_, 4341));
  own->SetValue(trn_, 30);
  Param(trn_, 4341)->SetValue(trn_, RKString(u"120"));
  ASSERT_FALSE(trn_->Commit(DBTransactionI::NONE));
  BOParameter* before = Param(trn_ = Begin(), 4341);

  BOParameter* renamed = BOParameter::AddParameter(trn_, RKString(u"SYS_LockWait"), 4341, PT_BODuration,
                                                   RKString(u"60"), RKString(u"1"), RKString(u"3600"), PG_System,
                                                   0, 15057);
  EXPECT_EQ(renamed, before);
  EXPECT_EQ(renamed->GetCode(trn_), RKString(u"SYS_LockWait"));
  EXPECT_EQ(renamed->GetValue(trn_), RKString(u"120"));
  EXPECT_EQ(own->GetParameterP(trn_), renamed);
  EXPECT_FALSE(trn_->Commit(DBTransactionI::NONE)) << ModuleErrors(trn_).size();
}

TEST_F(BOParameterTest, RemovalWithoutDeclarationsDeletesNothing) {
  // No declaration in this transaction: no set, and nothing is taken for obsolete.
  BOParameter::RemoveObsolete(trn_, PG_System);
  EXPECT_EQ(AllParams(trn_).size(), 137u);
  // Declarations in this transaction: the group loses what was not declared, other groups stay.
  BOParameter::AddParameter(trn_, RKString(u"SYS_LockTimeout"), 4341, PT_BODuration, RKString(u"60"),
                            RKString(u"1"), RKString(u"3600"), PG_System, 0, 15057);
  BOParameter::RemoveObsolete(trn_, PG_System);
  EXPECT_EQ(AllParams(trn_).size(), 137u - 32u);
  EXPECT_NE(Param(trn_, 4341), nullptr);
  EXPECT_EQ(Param(trn_, 4301), nullptr);
  BOParameter::RemoveObsolete(trn_, PG_NetChange);
  EXPECT_EQ(AllParams(trn_).size(), 137u - 32u);
}

TEST_F(BOParameterTest, DeclarationChecksTheFormOfNewTexts) {
  // An Int without a default, a date with a date text as its default, a double with a bad limit.
  BOParameter* noDefault = BOParameter::AddParameter(trn_, RKString(u"X_Int"), 9001, PT_Int, RKString(),
                                                     RKString(), RKString(), PG_System, 0, 0);
  BOParameter* date = BOParameter::AddParameter(trn_, RKString(u"X_Date"), 9002, PT_BODateTime,
                                                RKString(u"2024/01/02 03:04:05"), RKString(), RKString(),
                                                PG_Integration, 0, 0);
  BOParameter* emptyDate = BOParameter::AddParameter(trn_, RKString(u"X_NoDate"), 9003, PT_BODateTime, RKString(),
                                                     RKString(), RKString(), PG_Integration, 0, 0);
  BOParameter* badMax = BOParameter::AddParameter(trn_, RKString(u"X_Double"), 9004, PT_BODouble, RKString(u"1"),
                                                  RKString(), RKString(u"lots"), PG_System, 0, 0);
  EXPECT_EQ(ModuleErrors(trn_), (std::vector<ErrorSeen>{{20227, 1, {"", "9001"}}, {20227, 1, {"lots", "9004"}}}));
  EXPECT_EQ(noDefault->GetDefaultValue(trn_), RKString());
  EXPECT_EQ(date->GetDefaultValue(trn_), RKString(u"1704164645"));  // the zone is UTC
  EXPECT_EQ(emptyDate->GetDefaultValue(trn_), RKString());
  EXPECT_EQ(badMax->GetMaxValue(trn_), RKString(u"lots"));  // stored as declared
  // Declared again with the same code: the text is stored as it stands.
  BOParameter::AddParameter(trn_, RKString(u"X_Date"), 9002, PT_BODateTime, RKString(u"2024/01/02 03:04:05"),
                            RKString(), RKString(), PG_Integration, 0, 0);
  EXPECT_EQ(date->GetDefaultValue(trn_), RKString(u"2024/01/02 03:04:05"));
}

// ---------------------------------------------------------------------------------------------
// Checks of values

TEST_F(BOParameterTest, ValuesOutsideLimitsOrOfTheWrongFormAreRefused) {
  struct Case {
    unsigned int number;
    const char16_t* value;
    std::vector<ErrorSeen> errors;  // empty: accepted
  };
  const Case cases[] = {
      // SYS_LockTimeout: duration, 1 .. 3600
      {4341, u"0", {{20208, 1, {"0", "4341", "1"}}}},
      {4341, u"7200", {{20207, 1, {"7200", "4341", "3600"}}}},
      {4341, u"abc", {{20227, 1, {"abc", "4341"}}}},
      {4341, u"1", {}},
      {4341, u"3600", {}},
      {4341, u" 120 ", {}},
      {4341, u"1.5", {{20227, 1, {"1.5", "4341"}}}},
      {4341, u"99999999999", {{20227, 1, {"99999999999", "4341"}}}},
      // PAE_WIPValueFactor: double, 0.0 .. 1.0
      {4403, u"1.5", {{20207, 1, {"1.5", "4403", "1.0"}}}},
      {4403, u"-0.1", {{20208, 1, {"-0.1", "4403", "0.0"}}}},
      {4403, u"1.0000000001", {}},  // within the precision of the limit
      {4403, u"nan", {{20227, 1, {"nan", "4403"}}}},
      {4403, u"inf", {{20227, 1, {"inf", "4403"}}}},
      {4115, u"1e999", {{20227, 1, {"1e999", "4115"}}}},
      // REQ_COPrdSimulNumber: int, 1 .. 5
      {4755, u"6", {{20207, 1, {"6", "4755", "5"}}}},
      {4755, u"0", {{20208, 1, {"0", "4755", "1"}}}},
      {4755, u"3", {}},
      // SYS_ForecastTimeFence: signed duration, no limits
      {4329, u"-604800", {}},
      {4329, u"x", {{20227, 1, {"x", "4329"}}}},
      // PE_DYNAMIC_SCOPE_MULTIPLIER: double, minimum 1.0 only
      {4123, u"0.5", {{20208, 1, {"0.5", "4123", "1.0"}}}},
      {4123, u"1e300", {}},
      // SYS_CurrencyString: any text
      {4301, u"any text at all", {}},
      // INT_LastOnHandUpdate: date, no limits
      {4602, u"-1", {{20227, 1, {"-1", "4602"}}}},
      {4602, u"253402300800", {{20227, 1, {"253402300800", "4602"}}}},
      {4602, u"4102444800", {}},  // 2100: beyond 32 bits of seconds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(RKString(c.value)) + " for " + std::to_string(c.number));
    const RKString before(Param(trn_, c.number)->GetValue(trn_));
    // Through the plain setter: the validate trigger refuses the commit.
    EXPECT_EQ(CommitChange([&](DBTransaction* t) { Param(t, c.number)->SetValue(t, RKString(c.value)); }),
              c.errors);
    DBTransaction* t = Begin();
    EXPECT_EQ(Param(t, c.number)->GetValue(t), c.errors.empty() ? RKString(c.value) : before);
    // Through the typed text writer: refused at once, the value untouched.
    Param(t, c.number)->SetValue(t, before);
    BOParameter::SetValue(t, c.number, RKString(c.value), nullptr);
    EXPECT_EQ(ModuleErrors(t), c.errors);
    EXPECT_EQ(Param(t, c.number)->GetValue(t), c.errors.empty() ? RKString(c.value) : before);
    t->Rollback(true);
  }
}

TEST_F(BOParameterTest, ADefaultOutsideTheLimitsIsReportedOnEveryCheck) {
  BOParameter* p = Param(trn_, 4341);
  p->SetDefaultValue(trn_, RKString(u"5000"));
  EXPECT_FALSE(p->CheckMinMax(trn_, RKString(u"60")));
  EXPECT_EQ(ModuleErrors(trn_), (std::vector<ErrorSeen>{{20205, 1, {"5000", "4341", "3600"}}}));
  p->SetDefaultValue(trn_, RKString(u"0"));
  EXPECT_FALSE(p->CheckMinMax(trn_, RKString(u"60")));
  EXPECT_EQ(ModuleErrors(trn_).back(), (ErrorSeen{20206, 1, {"0", "4341", "1"}}));
}

TEST_F(BOParameterTest, ADeclarationThatNarrowsALimitResetsAStoredValue) {
  ASSERT_TRUE(CommitChange([&](DBTransaction* t) { Param(t, 4341)->SetValue(t, RKString(u"600")); }).empty());
  DBTransaction* trn = Begin();
  Declare(trn, 4341, {.maxText = u"300"});
  EXPECT_EQ(ModuleErrors(trn), (std::vector<ErrorSeen>{{20212, 0, {"600", "4341", "SYS_LockTimeout", "60", "300"}}}));
  ASSERT_FALSE(trn->Commit(DBTransactionI::NONE));
  trn = Begin();
  EXPECT_EQ(Param(trn, 4341)->GetValue(trn), RKString());
  EXPECT_EQ(Param(trn, 4341)->GetMaxValue(trn), RKString(u"300"));
}

// A declared field changes only through a declaration: any other write of it is refused at commit,
// naming the parameter and the field; the value stays free.
TEST_F(BOParameterTest, ADeclaredFieldIsRefusedOutsideADeclaration) {
  const qsBOParameter_MetaInfo& m = qsBOParameter_MetaInfo_;
  const unsigned int newNumber = 9000, otherBase = 77;
  const std::int32_t rawType = PT_BOString, rawGroup = PG_NetChange;
  const RKString wider(u"100000"), lower(u"0"), otherDefault(u"61"), otherCode(u"SYS_Wait");
  const struct {
    MTMemberI* member;
    DBValue value;
    const char* name;
  } cases[] = {
      {m.maxValue, DBValue(DBValue::STRINGI, 0, &wider), "maxValue"},
      {m.minValue, DBValue(DBValue::STRINGI, 0, &lower), "minValue"},
      {m.defaultValue, DBValue(DBValue::STRINGI, 0, &otherDefault), "defaultValue"},
      {m.code, DBValue(DBValue::STRINGI, 0, &otherCode), "code"},
      {m.type, DBValue(DBValue::INT, 0, &rawType), "type"},
      {m.group, DBValue(DBValue::INT, 0, &rawGroup), "group"},
      {m.number, DBValue(DBValue::UINT, 0, &newNumber), "number"},
      // Declared as well: a change would be undone by the next load without a word.
      {m.typeBaseNumber, DBValue(DBValue::UINT, 0, &otherBase), "typeBaseNumber"},
      {m.helpMsgBaseNumber, DBValue(DBValue::UINT, 0, &otherBase), "helpMsgBaseNumber"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CommitChange([&](DBTransaction* t) {
                Param(t, 4341)->SetValue(t, RKString(u"120"));
                EXPECT_TRUE(Param(t, 4341)->Set(t, c.member, c.value));
              }),
              (std::vector<ErrorSeen>{{20210, 1, {"4341", "SYS_LockTimeout", c.name}}}));
  }
  // The same texts written again change nothing and pass.
  EXPECT_TRUE(CommitChange([&](DBTransaction* t) {
                BOParameter* p = Param(t, 4341);
                p->SetMaxValue(t, RKString(p->GetMaxValue(t)));
                p->SetValue(t, RKString(u"120"));
              }).empty());
}

// The default of a parameter whose value is empty is what readers get: it is checked like a value.
TEST_F(BOParameterTest, TheDefaultIsCheckedWhileTheValueIsEmpty) {
  const struct {
    const char16_t* defaultText;
    const char16_t* minText;
    const char16_t* maxText;
    std::vector<ErrorSeen> errors;
  } cases[] = {
      {u"5", u"10", u"", {{20206, 1, {"5", "9100", "10"}}}},
      {u"50", u"", u"10", {{20205, 1, {"50", "9100", "10"}}}},
      {u"soon", u"", u"", {{20227, 1, {"soon", "9100"}}}},
      // A limit that is no number bounds nothing: refused for its form, not compared.
      {u"5", u"", u"abc", {{20227, 1, {"abc", "9100"}}}},
      {u"5", u"1x", u"10", {{20227, 1, {"1x", "9100"}}}},
      {u"", u"", u"abc", {{20227, 1, {"abc", "9100"}}}},
      {u"5", u"1", u"10", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(RKString(c.defaultText)));
    EXPECT_EQ(CommitChange([&](DBTransaction* t) {
                auto* p = static_cast<BOParameter*>(DBLObj::Add(t, qs_MetaInfo_.BOParameterP));
                p->SetCode(t, RKString(u"NC_Wait"));
                p->SetNumber(t, 9100);
                p->SetType(t, PT_Int);
                p->SetGroup(t, PG_NetChange);
                p->SetDefaultValue(t, RKString(c.defaultText));
                p->SetMinValue(t, RKString(c.minText));
                p->SetMaxValue(t, RKString(c.maxText));
              }),
              c.errors);
    if (c.errors.empty()) {
      EXPECT_TRUE(CommitChange([&](DBTransaction* t) { Param(t, 9100)->Del(t); }).empty());
    }
  }
}

// A parameter added to a group that every load cleans would vanish at the next load: refused unless
// it is declared; the groups never cleaned take it.
TEST_F(BOParameterTest, AParameterOfACleanedGroupIsAddedOnlyByADeclaration) {
  const auto add = [&](BOParamGroup group) {
    return CommitChange([&](DBTransaction* t) {
      auto* p = static_cast<BOParameter*>(DBLObj::Add(t, qs_MetaInfo_.BOParameterP));
      p->SetCode(t, RKString(u"X_Mine"));
      p->SetNumber(t, 9200 + static_cast<unsigned int>(group));
      p->SetType(t, PT_Int);
      p->SetGroup(t, group);
      p->SetDefaultValue(t, RKString(u"1"));
    });
  };
  const std::pair<BOParamGroup, const char*> cleaned[] = {
      {PG_PlanningEngine, "PG_PlanningEngine"}, {PG_DynamicPlanning, "PG_DynamicPlanning"},
      {PG_REQEngine, "PG_REQEngine"},           {PG_System, "PG_System"},
      {PG_PlanAssessment, "PG_PlanAssessment"}, {PG_Integration, "PG_Integration"}};
  ASSERT_EQ(std::size(cleaned), std::size(BOParameter::CleanedGroups));
  for (const auto& [group, name] : cleaned) {
    const std::string number = std::to_string(9200 + static_cast<int>(group));
    EXPECT_EQ(add(group), (std::vector<ErrorSeen>{{20211, 1, {number, "X_Mine", name}}}));
  }
  EXPECT_TRUE(add(PG_NetChange).empty());
  EXPECT_TRUE(add(PG_ForecastConsumption).empty());
}

// A parameter the module declares is deleted only by the declaration work: any other deletion would
// leave its readers failing until the next start, and would let a parameter of the same number come
// back with declared fields of the user's choosing. A user's own parameter is deleted freely.
TEST_F(BOParameterTest, AParameterTheModuleDeclaresIsDeletedOnlyByADeclaration) {
  EXPECT_EQ(CommitChange([&](DBTransaction* t) { Param(t, 4341)->Del(t); }),
            (std::vector<ErrorSeen>{{20217, 1, {"4341", "SYS_LockTimeout"}}}));
  EXPECT_NE(Param(trn_, 4341), nullptr);
  ASSERT_TRUE(CommitChange([&](DBTransaction* t) {
                BOParameter::AddParameter(t, RKString(u"NC_Mine"), 9300, PT_Int, RKString(u"1"), RKString(),
                                          RKString(), PG_NetChange, 0, 0);
              }).empty());
  EXPECT_TRUE(CommitChange([&](DBTransaction* t) { Param(t, 9300)->Del(t); }).empty());
}

// Every declared field comes back at a load, the group too: a file may hold a declared parameter
// under another group (written before the group was locked).
TEST_F(BOParameterTest, ABuildDeclaresTheGroupAgain) {
  ASSERT_TRUE(CommitChange([&](DBTransaction* t) {
                Declare(t, 4341, {});
                Param(t, 4341)->SetGroup(t, PG_NetChange);
              }).empty());
  BuildParameters(db_.get());
  EXPECT_EQ(Param(trn_, 4341)->GetGroup(trn_), PG_System);
}

TEST_F(BOParameterTest, ADateTextBecomesSecondsWhenTheTriggersFire) {
  ASSERT_TRUE(CommitChange([&](DBTransaction* t) {
                Param(t, 4602)->SetValue(t, RKString(u"2024/01/02 03:04:05"));
              }).empty());
  DBTransaction* t = Begin();
  EXPECT_EQ(Param(t, 4602)->GetValue(t), RKString(u"1704164645"));
  EXPECT_EQ(BOParameter::GetValueAsDateTime(t, 4602, nullptr), RKDateTime(1704164645));
  // Text that is no date stays and is refused.
  EXPECT_EQ(CommitChange([&](DBTransaction* c) { Param(c, 4602)->SetValue(c, RKString(u"soon")); }),
            (std::vector<ErrorSeen>{{20227, 1, {"soon", "4602"}}}));
}

// Counts the writes of `value` while the test's trap is installed.
int gValueWrites = 0;
void CountValueWrite(DBLObj_Traps_set* msg) {
  ++gValueWrites;
  msg->PassOn();
}

TEST_F(BOParameterTest, TheFireTriggerWritesBackOnlyARewrittenText) {
  BRTriggerContainer container(meta_.get());
  container.Add(new BRTrigger<BOParameter>(meta_.get(), u"test.count", &CountValueWrite, u"value",
                                           BRTriggerBase::NOW, true));
  ASSERT_TRUE(container.GetFailures().empty());
  gValueWrites = 0;
  ASSERT_TRUE(CommitChange([&](DBTransaction* t) { Param(t, 4602)->SetValue(t, RKString(u"1704164645")); }).empty());
  EXPECT_EQ(gValueWrites, 1);  // the write of the test alone
  gValueWrites = 0;
  ASSERT_TRUE(CommitChange([&](DBTransaction* t) { Param(t, 4602)->SetValue(t, RKString(u"2024/01/02")); }).empty());
  EXPECT_EQ(gValueWrites, 2);  // and the rewrite into seconds
  container.GetTriggers().front()->GetTrapP()->Delete();
}

// ---------------------------------------------------------------------------------------------
// Unknown numbers, typed writers, planner dates

TEST_F(BOParameterTest, AnUnknownNumberReadsAsNothingAndRaises20209Once) {
  EXPECT_EQ(BOParameter::GetValueAsInt(trn_, 9999, nullptr), 0);
  EXPECT_EQ(ModuleErrors(trn_), (std::vector<ErrorSeen>{{20209, 1, {"", "9999"}}}));
  EXPECT_EQ(BOParameter::GetValueAsString(trn_, 9998, nullptr), RKString());
  EXPECT_DOUBLE_EQ(BOParameter::GetValueAsDouble(trn_, 9998, nullptr).GetValue(), 0.0);
  EXPECT_EQ(BOParameter::GetValueAsDuration(trn_, 9998, nullptr), 0);
  EXPECT_EQ(BOParameter::GetValueAsDateTime(trn_, 9998, nullptr), RKDateTime::minimum);
  BOParameter::SetValue(trn_, 9997, 1, nullptr);
  EXPECT_EQ(ModuleErrors(trn_).size(), 1u);
  EXPECT_EQ(BOParameter::GetParameterFromNumber(trn_, 9997), nullptr);
}

TEST_F(BOParameterTest, TypedWritersStoreOnlyValidValues) {
  BOParameter::SetValue(trn_, 4341, 0L, nullptr);
  EXPECT_EQ(ModuleErrors(trn_), (std::vector<ErrorSeen>{{20208, 1, {"0", "4341", "1"}}}));
  EXPECT_EQ(Param(trn_, 4341)->GetValue(trn_), RKString());
  trn_->Rollback(true);
  trn_ = Begin();
  BOParameter::SetValue(trn_, 4341, 120L, nullptr);
  EXPECT_EQ(Param(trn_, 4341)->GetValue(trn_), RKString(u"120"));
  BOParameter::SetValue(trn_, 4341, 5000000000L, nullptr);  // beyond the duration type
  EXPECT_EQ(Param(trn_, 4341)->GetValue(trn_), RKString(u"120"));
  EXPECT_EQ(ModuleErrors(trn_), (std::vector<ErrorSeen>{{20227, 1, {"5000000000", "4341"}}}));
  trn_->Rollback(true);
  trn_ = Begin();
  BOParameter::SetValue(trn_, 4403, RKDouble(0.25), nullptr);
  BOParameter::SetValue(trn_, 4755, 4, nullptr);
  BOParameter::SetValue(trn_, 4301, RKString(u"EUR"), nullptr);
  BOParameter::SetValue(trn_, 4602, RKDateTime(4102444800), nullptr);
  EXPECT_TRUE(ModuleErrors(trn_).empty());
  EXPECT_DOUBLE_EQ(BOParameter::GetValueAsDouble(trn_, 4403, nullptr).GetValue(), 0.25);
  EXPECT_EQ(BOParameter::GetValueAsInt(trn_, 4755, nullptr), 4);
  EXPECT_EQ(BOParameter::GetValueAsString(trn_, 4301, nullptr), RKString(u"EUR"));
  EXPECT_EQ(BOParameter::GetValueAsDateTime(trn_, 4602, nullptr), RKDateTime(4102444800));
  EXPECT_FALSE(trn_->Commit(DBTransactionI::NONE));
}

TEST_F(BOParameterTest, PlannerDatesFollowTheLastOnHandUpdate) {
  // Without a value (and with the empty default) there is no start date.
  Param(trn_, 4602)->SetValue(trn_, RKString());
  EXPECT_EQ(BOParameter::GetPlannerStartDate(trn_), RKDateTime::minimum);
  EXPECT_EQ(BOParameter::GetPlannerEndDate(trn_), RKDateTime(157680000));
  ASSERT_FALSE(trn_->Commit(DBTransactionI::NONE));
  trn_ = Begin();
  BOParameter::SetPlannerStartDate(trn_, RKDateTime(1700000000));
  EXPECT_EQ(Param(trn_, 4602)->GetValue(trn_), RKString(u"1700000000"));
  EXPECT_EQ(BOParameter::GetPlannerStartDate(trn_), RKDateTime(1700000000));
  EXPECT_EQ(BOParameter::GetPlannerEndDate(trn_), RKDateTime(1700000000 + 157680000));
  // The child's write belongs to the caller's transaction.
  trn_->Rollback(true);
  trn_ = Begin();
  EXPECT_EQ(BOParameter::GetPlannerStartDate(trn_), RKDateTime::minimum);
}

// A start date that validation accepts, however late: the end date stops at the latest date.
TEST_F(BOParameterTest, ThePlannerEndDateStopsAtTheLatestDate) {
  constexpr std::int64_t kLastStart = RKDateTime::kMaximum - BOParameter::PlannerHorizonSeconds;
  const struct {
    std::int64_t start;
    RKDateTime end;
  } cases[] = {
      {253402214400, RKDateTime::maximum},  // 9999/01/01
      {RKDateTime::kMaximum, RKDateTime::maximum},
      {kLastStart + 1, RKDateTime::maximum},
      {kLastStart, RKDateTime::maximum},
      {kLastStart - 1, RKDateTime(RKDateTime::kMaximum - 1)},
  };
  RKSmartPtr<DBTransactionI> trn(trn_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    BOParameter::SetValue(trn_, 4602, RKDateTime(c.start), nullptr);
    ASSERT_EQ(Param(trn_, 4602)->GetValue(trn_), RKString::FromInt(static_cast<long long>(c.start)));
    EXPECT_EQ(BOParameter::GetPlannerEndDate(trn_), c.end);
    EXPECT_EQ(BOParameterI::GetPlannerEndDate(trn), c.end);
  }
  EXPECT_TRUE(ModuleErrors(trn_).empty());
  EXPECT_FALSE(trn_->Commit(DBTransactionI::NONE));
}

TEST_F(BOParameterTest, UniqueCodeTakesSeparatorAndBracketsFromTheParameters) {
  BOSiteI* site = AddSite(u"S1");
  BOWarehouseI* warehouse = AddWarehouse(site, u"W1");
  // The site's part of the key is its own unique code.
  EXPECT_EQ(warehouse->GetUniqueCode(trn_), RKString(u" ( (S1),W1)"));
  BOParameter::SetValue(trn_, 4321, RKString(u";"), nullptr);
  BOParameter::SetValue(trn_, 4322, RKString(u"["), nullptr);
  BOParameter::SetValue(trn_, 4323, RKString(u"]"), nullptr);
  EXPECT_EQ(warehouse->GetUniqueCode(trn_), RKString(u"[[S1];W1]"));
  Param(trn_, 4321)->SetValue(trn_, RKString());
  EXPECT_EQ(warehouse->GetUniqueCode(trn_), RKString(u"[[S1],W1]"));
}

TEST_F(BOParameterTest, InvolvedWarehouseItemsAreThoseWithoutAnOverrideOfTheirOwn) {
  BOSiteI* site = AddSite(u"S1");
  BOWarehouseI* warehouse = AddWarehouse(site, u"W1");
  BOWarehouseSKUItemI* own = AddItem(warehouse, u"I1");
  BOWarehouseSKUItemI* plain = AddItem(warehouse, u"I2");
  BOWarehouseSKUItemI* other = AddItem(warehouse, u"I3");
  const auto addOverride = [&](BO* owner, unsigned int number) {
    BOParameterValueOverrideLongI* o = BOParameterValueOverrideLongI::Add(trn_);
    o->SetBoP(trn_, owner);
    o->SetParameterP(trn_, Param(trn_, number));
  };
  addOverride(own, 4329);
  addOverride(other, 4328);  // another parameter
  addOverride(site, 4329);   // the site's does not count
  std::vector<BOWarehouseItemI*> out;
  BOParameterI::GetInvolvedWarehouseItemPV(trn_, out, 4329);
  EXPECT_EQ(out, (std::vector<BOWarehouseItemI*>{plain, other}));
  BOParameterI::GetInvolvedWarehouseItemPV(trn_, out, 4329);
  EXPECT_EQ(out.size(), 4u);
  // An unknown number: every item, and 20209.
  out.clear();
  BOParameterI::GetInvolvedWarehouseItemPV(trn_, out, 9999);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(ModuleErrors(trn_).back().number, 20209);
}

TEST_F(BOParameterTest, ExportedStaticsForwardAndReleaseTheTransaction) {
  RKSmartPtr<DBTransactionI> trn(trn_);
  BOParameterI::SetValue(trn, 4341, 120L, nullptr);
  EXPECT_EQ(BOParameterI::GetValueAsDuration(trn, 4341, nullptr), 120);
  BOParameterI::SetValue(trn, 4403, RKDouble(0.75), nullptr);
  EXPECT_DOUBLE_EQ(BOParameterI::GetValueAsDouble(trn, 4403, nullptr).GetValue(), 0.75);
  BOParameterI::SetValue(trn, 4755, 2, nullptr);
  EXPECT_EQ(BOParameterI::GetValueAsInt(trn, 4755, nullptr), 2);
  BOParameterI::SetValue(trn, 4604, RKString(u"|"), nullptr);
  EXPECT_EQ(BOParameterI::GetValueAsString(trn, 4604, nullptr), RKString(u"|"));
  BOParameterI::SetValue(trn, 4602, RKDateTime(1700000000), nullptr);
  EXPECT_EQ(BOParameterI::GetValueAsDateTime(trn, 4602, nullptr), RKDateTime(1700000000));
  EXPECT_EQ(BOParameterI::GetPlannerStartDate(trn), RKDateTime(1700000000));
  EXPECT_EQ(BOParameterI::GetPlannerEndDate(trn), RKDateTime(1700000000 + 157680000));
  BOParameterI* added = BOParameterI::AddParameter(trn, RKString(u"SYS_X"), 4398, PT_Int, RKString(u"1"), RKString(),
                                                   RKString(), PG_System, 0, 15997);
  ASSERT_NE(added, nullptr);
  BOParameterI::RemoveObsolete(trn, PG_System);
  EXPECT_NE(Param(trn_, 4398), nullptr);
  EXPECT_EQ(Param(trn_, 4341), nullptr);
  // Each removed parameter is named in a warning, with the number of its overrides removed with it.
  const std::vector<ErrorSeen> seen = ModuleErrors(trn_);
  EXPECT_EQ(seen.size(), 33u);
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), ErrorSeen{20216, 0, {"4341", "SYS_LockTimeout", "PG_System", "0"}}) !=
              seen.end());
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const ErrorSeen& e) { return e.number == 20216; }));
}

// ---------------------------------------------------------------------------------------------
// Against a plain reference: random typed writes, plain sets, commits and rollbacks.

TEST_F(BOParameterTest, RandomWritesMatchAReferenceOfTheLimits) {
  struct Limits {
    unsigned int number;
    long min, max;  // whole-number parameters with both limits
  };
  const Limits params[] = {{4341, 1, 3600}, {4755, 1, 5}, {4202, 0, 10}, {4749, 0, 100}, {4316, 1, 7}};
  std::map<unsigned int, RKString> committed;  // the reference: each parameter's committed value
  for (const Limits& l : params) committed[l.number] = RKString();
  std::mt19937 random(20261215);
  for (int round = 0; round < 300; ++round) {
    DBTransaction* t = Begin();
    std::map<unsigned int, RKString> pending = committed;
    bool refused = false;
    const int writes = 1 + static_cast<int>(random() % 4);
    for (int w = 0; w < writes; ++w) {
      const Limits& l = params[random() % std::size(params)];
      const long value = l.min - 3 + static_cast<long>(random() % static_cast<unsigned>(l.max - l.min + 7));
      const bool valid = value >= l.min && value <= l.max;
      switch (random() % 3) {
        case 0:  // typed writer: a refused value stays out, but its error refuses the commit
          BOParameter::SetValue(t, l.number, static_cast<int>(value), nullptr);
          if (valid) pending[l.number] = RKString::FromInt(value);
          refused = refused || !valid;
          break;
        case 1:  // plain setter: stored, refused at validation
          Param(t, l.number)->SetValue(t, RKString::FromInt(value));
          pending[l.number] = RKString::FromInt(value);
          break;
        default:  // back to the default
          Param(t, l.number)->SetValue(t, RKString());
          pending[l.number] = RKString();
          break;
      }
    }
    for (const auto& [number, text] : pending) {
      const Limits* l = nullptr;
      for (const Limits& candidate : params)
        if (candidate.number == number) l = &candidate;
      const long v = text.AsLong();
      if (!text.IsEmpty() && (v < l->min || v > l->max)) refused = true;
    }
    const bool rollback = random() % 5 == 0;
    if (rollback) {
      t->Rollback(true);
    } else {
      const bool failed = t->Commit(DBTransactionI::NONE);
      EXPECT_EQ(failed, refused) << "round " << round;
      if (!failed) committed = pending;
    }
    DBTransaction* check = Begin();
    for (const auto& [number, text] : committed)
      ASSERT_EQ(Param(check, number)->GetValue(check), text) << "round " << round << " parameter " << number;
    check->Rollback(true);
  }
}

}  // namespace
