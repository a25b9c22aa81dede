// Rule scenarios: every file under scenarios/ (*.scn) is one worked example, run on a fresh database
// of the schema by BRScenarioRunner. The format is described in scenarios/README.md. Each file's
// "expect" part must be exactly what the run prints; with UPDATE_GOLDEN=1 in the environment the
// test rewrites it instead (after a deliberate change: check the diff). A line the runner cannot
// read or run fails the test, and is never written into an expect part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BRScenarioRunner.h"
#include "scenario_calls/BRScenarioCalls.h"
#include "tarvandcore/RKDateTime.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> ScenarioFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(SCENARIO_DIR))
    if (entry.path().extension() == ".scn") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class BRScenario : public ::testing::TestWithParam<fs::path> {};

TEST_P(BRScenario, RunsAsWritten) {
  std::ifstream in(GetParam());
  std::vector<std::string> head;
  std::string expected;
  bool inExpect = false;
  for (std::string line; std::getline(in, line);) {
    if (!inExpect && line == "expect") {
      inExpect = true;
      continue;
    }
    (inExpect ? expected += line + "\n" : (head.push_back(line), expected));
  }
  const BRScenarioRun run = BRRunScenario(head);
  for (const std::string& failure : run.failures) ADD_FAILURE() << GetParam().filename().string() << ": " << failure;
  if (!run.failures.empty()) return;
  if (std::getenv("UPDATE_GOLDEN")) {
    std::ofstream out(GetParam(), std::ios::trunc);
    for (const std::string& line : head) out << line << '\n';
    out << "expect\n" << run.printed;
    return;
  }
  EXPECT_TRUE(inExpect) << GetParam() << " has no expect part";
  EXPECT_EQ(run.printed, expected) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Files, BRScenario, ::testing::ValuesIn(ScenarioFiles()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A line the runner cannot read or run fails the file, with its number and the reason, and prints
// nothing into the expect part.
TEST(BRScenarioLines, WhatCannotBeRunFails) {
  const struct {
    std::vector<std::string> lines;
    std::string failure;
  } cases[] = {
      {{"fixture", "  ad Plant BOSite code=P1"}, "line 2: cannot read \"ad\""},
      {{"fixture", "  add Plant BOSit code=P1"}, "line 2: no class BOSit"},
      {{"fixture", "  add Plant BOSite cod=P1"}, "line 2: BOSite has no member cod"},
      {{"fixture", "  add Plant BOSite code=P1", "  show Plant descripton"}, "line 3: BOSite has no member descripton"},
      {{"fixture", "  set Plnt code=P2"}, "line 2: no object named Plnt"},
      {{"fixture", "  add PO BOPurchaseOrder status=SOS_Relased"},
       "line 2: status: \"SOS_Relased\" is not a value of BOSOStatus"},
      {{"fixture", "  add Plant BOSite code=P1", "  call Plant.Regenerate"}, "line 3: no operation Regenerate of BOSite"},
      {{"fixture", "  call Plnt.Validate"}, "line 2: no object or class named Plnt"},
      {{"fixture", "  call BOPurchaseOrder.AddPurchaseOrder x"}, "line 2: BOPurchaseOrder.AddPurchaseOrder takes 6 arguments"},
      {{"fixture", "  call BOPurchaseOrder.AddPurchaseOrder x - 1 2024/03/01 SOS_Relased -"},
       "line 2: \"SOS_Relased\" is not a value of BOSOStatus"},
      {{"fixture", "  add Plant BOSite code=P1", "  call BOPurchaseOrder.AddPurchaseOrder x Plant 1 2024/03/01 SOS_Planned -"},
       "line 3: BOPurchaseOrder.AddPurchaseOrder: argument 2 must be a BOWarehouseItem"},
      {{"find P BOParameter 99999"}, "line 1: no BOParameter 99999"},
      {{"fixture", "  add Plant BOSite code=P1", "  override Plant 4602 = 1"},
       "line 3: BOSite has no override of parameter 4602"},
      {{"watch Nobody", "fixture"}, "watch: no object or class is named Nobody"},
      {{"fixture", "clock 2024/03/01"}, "line 2: \"clock\" belongs before the first fixture or transaction"},
      {{"clock 2024/13/01"}, "line 1: clock YYYY/MM/DD [HH:MM[:SS]] expected"},
      {{"timezone Mars/Olympus"}, "line 1: timezone <zone of the time-zone database> expected"},
      {{"parameter 4307 = many"}, "header: error"},
      {{"fixture", "  add Plant BOSite code=P1", "  raise warning 2O228 on Plant"}, "line 3: \"2O228\" is not an error number"},
      {{"rule error 2O202 on add BOSite", "fixture"}, "line 1: rule: \"2O202\" is not an error number"},
      {{"fixture", "  commit it"}, "line 2: commit takes no words after it"},
      {{"fixture", "  add Plant BOSite code=P1", "  set Plant"}, "line 3: cannot read \"set\""},
      // A rule naming what the schema does not have is a slip, never an example's output.
      {{"rule log on set BOSite.descripton", "fixture"}, "line 1: rule: BOSite has no member descripton"},
      {{"rule log on index BOSite.warehousesPV", "fixture"}, "line 1: rule: BOSite has no index warehousesPV"},
      {{"rule log on index BOSite", "fixture"}, "line 1: rule: BOSite has no index"},
      {{"rule log on add BOSiteGroupe", "fixture"}, "line 1: rule: no class BOSiteGroupe"},
      {{"rule log on set BOSite.siteGroupParentP", "fixture"}, "line 1: rule: BOSite has no member siteGroupParentP"},
      {{"rule log on add BOSite.code", "fixture"}, "line 1: rule: add names a class, not BOSite.code"},
  };
  for (const auto& c : cases) {
    const BRScenarioRun run = BRRunScenario(c.lines);
    ASSERT_FALSE(run.failures.empty()) << c.lines.back();
    EXPECT_EQ(run.failures.front().substr(0, c.failure.size()), c.failure) << run.failures.front();
    EXPECT_EQ(run.printed.find("line "), std::string::npos) << run.printed;
  }
}

// An operation that throws the date exception prints it as its result.
const BRCallRegistrar dateException({
    {"BOSite", "ThrowsTheDateException", "", false,
     [](DBTransaction*, DBLObj*, const BRCallArgs&) -> BRCallResult { throw RKDateException(RKDateTime::maximum); }},
});

TEST(BRScenarioLines, ADateExceptionIsTheCallsResult) {
  const BRScenarioRun run = BRRunScenario({"fixture", "  add Plant BOSite code=P1", "  call Plant.ThrowsTheDateException"});
  EXPECT_TRUE(run.failures.empty());
  EXPECT_NE(run.printed.find("    Plant.ThrowsTheDateException: RKDateException 9999/12/31 23:59:59\n    committed\n"),
            std::string::npos)
      << run.printed;
}

}  // namespace
