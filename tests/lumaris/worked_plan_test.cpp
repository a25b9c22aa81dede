// The README's worked plan: worked_plan/plan.lms builds a plan on a new database and shuts the server
// down, worked_plan/restart.lms shows it again from a second server. Both run through
// `lumaris --echo --script` in an empty folder; what they print (and the export they write) must be
// worked_plan/transcript.txt exactly (UPDATE_GOLDEN=1 rewrites it). The README quotes both scripts
// as they stand, and its excerpts of their output ("> " blocks) must be found in the transcript.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "transcript_files.h"

namespace {

namespace fs = std::filesystem;

using transcript::Lines;
using transcript::ReadFile;

// Runs the script in `dir` as a user would: standard output, then standard error ("stderr: "
// lines), then "[exit <code>]".
std::string RunScript(const fs::path& dir, const std::string& script)
{
  const std::string command = "cd '" + dir.string() + "' && TZ=UTC '" + LUMARIS_PATH +
                              "' --db plan.db --echo --script '" + WORKED_PLAN_DIR + "/" + script +
                              "' </dev/null >stdout.txt 2>stderr.txt";
  const int status = std::system(command.c_str());
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::string out = "$ lumaris --db plan.db --echo --script " + script + "\n" + ReadFile(dir / "stdout.txt");
  if (out.back() != '\n') out += '\n';
  for (const std::string& line : Lines(ReadFile(dir / "stderr.txt"))) out += "stderr: " + line + '\n';
  return out + "[exit " + std::to_string(code) + "]\n";
}

std::string Transcript()
{
  const fs::path dir = fs::path(::testing::TempDir()) / ("lumaris_worked_plan_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string out = RunScript(dir, "plan.lms");
  out += "$ cat exports/processes.txt\n" + ReadFile(dir / "exports" / "processes.txt");
  out += RunScript(dir, "restart.lms");
  fs::remove_all(dir);
  return out;
}

// The indented blocks of the README's section `heading`, each without its indent.
std::vector<std::string> ReadmeBlocks(const std::string& heading)
{
  std::vector<std::string> blocks;
  bool inSection = false;
  bool inBlock = false;
  for (const std::string& line : Lines(ReadFile(README_PATH))) {
    if (line.rfind("## ", 0) == 0) inSection = line == heading;
    if (!inSection) continue;
    const bool code = line.rfind("    ", 0) == 0;
    if (code && !inBlock) blocks.emplace_back();
    if (code) blocks.back() += line.substr(4) + '\n';
    if (code || !line.empty()) inBlock = code;
  }
  return blocks;
}

// The text with each object identifier ("#" and digits) written "#<id>".
std::string WithoutIds(const std::string& text)
{
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != '#' || i + 1 == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 1]))) continue;
    out += "<id>";
    while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
  }
  return out;
}

TEST(WorkedPlan, PrintsItsTranscript)
{
  const fs::path kept = fs::path(WORKED_PLAN_DIR) / "transcript.txt";
  const std::string actual = Transcript();
  const char* update = std::getenv("UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(kept, std::ios::binary | std::ios::trunc) << actual;
    return;
  }
  EXPECT_EQ(actual, ReadFile(kept)) << "the worked plan's transcript differs (UPDATE_GOLDEN=1 rewrites it)";
}

TEST(WorkedPlan, TheReadmeQuotesTheScriptsAndTheirOutput)
{
  const std::vector<std::string> blocks = ReadmeBlocks("## A worked plan");
  ASSERT_FALSE(blocks.empty()) << "README.md has no section \"## A worked plan\" with indented blocks";
  const std::string transcript = WithoutIds(ReadFile(fs::path(WORKED_PLAN_DIR) / "transcript.txt"));
  for (const char* script : {"plan.lms", "restart.lms"}) {
    const std::string text = ReadFile(fs::path(WORKED_PLAN_DIR) / script);
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), text), blocks.end())
        << "the README does not quote " << script << " as it stands";
  }
  for (const std::string& block : blocks) {
    if (block.rfind("> ", 0) != 0) continue;
    EXPECT_NE(transcript.find(WithoutIds(block)), std::string::npos)
        << "this excerpt of the README is not in the worked plan's transcript:\n" << block;
  }
}

}  // namespace
