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

}  // namespace
