// Console scenarios: each file under scenarios/ is a transcript of one or more lumaris processes.
//
//   <description lines>
//   === <arguments of lumaris>
//   > <command>
//   <expected output of the command>
//   ...
//   [exit <code>]
//   === <arguments of the next process, in the same working folder>
//   ...
//
// A process block starts with "=== "; lumaris runs with `--echo` and those arguments in a working
// folder of its own (shared by the blocks of one file, empty at the start), with the lines starting
// with "> " as its standard input. Its standard output, its standard error (lines prefixed with
// "stderr: ") and "[exit <code>]" must be the block exactly, but for object identifiers: outside the
// echoed commands each "#<number>" that no command names is written "#<k>", k counting the distinct numbers of the file in
// order of appearance, so that the transcripts do not depend on how many objects the database starts
// with (the same object keeps its k across the processes of a file). With UPDATE_GOLDEN=1 in the environment
// the files are rewritten with what the processes printed (after a deliberate change: check the diff).
// The processes work in UTC; a block whose arguments start with "TZ=<zone> " works in that zone.
// A command whose echo is not the line as typed (the echo masks values) is written as typed on a line
// "typed: <command>" just before its echo "> <echo>"; the typed line is what lumaris reads.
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

constexpr std::string_view kTyped = "typed: ";

// Whether `line` (or the text from a line's start) is a command: its echo, or as typed.
bool Command(std::string_view line) { return line.starts_with("> ") || line.starts_with(kTyped); }

// Object identifiers outside the echoed commands, numbered in order of appearance (see above).
class IdNames {
 public:
  std::string Apply(const std::string& text)
  {
    // Numbers the commands name stay as they are.
    for (const std::string& line : Lines(text))
      for (std::size_t i = Command(line) ? line.find('#') : std::string::npos; i != std::string::npos;
           i = line.find('#', i + 1)) {
        std::size_t end = i + 1;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
        if (end > i + 1) named_.push_back(line.substr(i + 1, end - i - 1));
      }
    std::string out;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] == '\n') lineStart = i + 1;
      const bool echo = Command(std::string_view(text).substr(lineStart));
      if (text[i] != '#' || echo || i + 1 == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
        out += text[i++];
        continue;
      }
      std::size_t end = i + 1;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      const std::string id = text.substr(i + 1, end - i - 1);
      if (std::find(named_.begin(), named_.end(), id) != named_.end()) {
        out += text.substr(i, end - i);
        i = end;
        continue;
      }
      std::size_t k = 0;
      while (k < seen_.size() && seen_[k] != id) ++k;
      if (k == seen_.size()) seen_.push_back(id);
      out += "#<" + std::to_string(k + 1) + ">";
      i = end;
    }
    return out;
  }

 private:
  std::vector<std::string> seen_;   // numbers written #<k>, k - 1 their index
  std::vector<std::string> named_;  // numbers named by the commands
};

// Runs one process block; returns what it printed in the block's form.
std::string RunBlock(const fs::path& dir, std::string args, const std::vector<std::string>& body)
{
  std::string zone = "UTC";
  if (args.starts_with("TZ=")) {
    const std::size_t end = std::min(args.find(' '), args.size());
    zone = args.substr(3, end - 3);
    args.erase(0, std::min(end + 1, args.size()));
  }
  std::ofstream input(dir / "stdin.txt", std::ios::binary | std::ios::trunc);
  std::vector<std::string> typed;  // by command: its "typed: " line, or empty
  for (std::size_t i = 0; i < body.size(); ++i) {
    const std::string& line = body[i];
    if (line.rfind(kTyped, 0) == 0) {
      input << line.substr(kTyped.size()) << '\n';
      typed.push_back(line);
      if (i + 1 < body.size() && body[i + 1].rfind("> ", 0) == 0) ++i;  // its echo
    } else if (line.rfind("> ", 0) == 0) {
      input << line.substr(2) << '\n';
      if (line.find_first_not_of(" \t\r", 2) != std::string::npos) typed.emplace_back();  // a blank line has no echo
    }
  }
  input.close();
  const std::string command = "cd '" + dir.string() + "' && TZ='" + zone + "' '" + LUMARIS_PATH + "' --echo " + args +
                              " <stdin.txt >stdout.txt 2>stderr.txt";
  const int status = std::system(command.c_str());
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::string printed = ReadFile(dir / "stdout.txt");
  if (!printed.empty() && printed.back() != '\n') printed += '\n';
  // Each command typed otherwise than echoed stands as typed before its echo.
  std::string out;
  std::size_t echoed = 0;
  for (const std::string& line : Lines(printed)) {
    if (line.rfind("> ", 0) == 0 && echoed < typed.size() && !typed[echoed++].empty())
      out += typed[echoed - 1] + '\n';
    out += line + '\n';
  }
  for (const std::string& line : Lines(ReadFile(dir / "stderr.txt"))) out += "stderr: " + line + '\n';
  return out + "[exit " + std::to_string(code) + "]\n";
}

class Scenario : public ::testing::TestWithParam<std::string> {};

TEST_P(Scenario, PrintsItsTranscript)
{
  const fs::path file = fs::path(SCENARIO_DIR) / (GetParam() + ".scn");
  const std::string expected = ReadFile(file);
  ASSERT_FALSE(expected.empty()) << file;
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("lumaris_scenario_" + GetParam() + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);

  std::string actual;
  IdNames ids;
  const std::vector<std::string> lines = Lines(expected);
  std::size_t i = 0;
  for (; i < lines.size() && lines[i].rfind("=== ", 0) != 0; ++i) actual += lines[i] + '\n';
  ASSERT_LT(i, lines.size()) << file << ": no process block (a line starting with \"=== \")";
  while (i < lines.size()) {
    const std::string header = lines[i++];
    std::vector<std::string> body;
    for (; i < lines.size() && lines[i].rfind("=== ", 0) != 0; ++i) body.push_back(lines[i]);
    actual += header + '\n' + ids.Apply(RunBlock(dir, header.substr(4), body));
  }
  const char* update = std::getenv("UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << actual;
    fs::remove_all(dir);
    return;
  }
  EXPECT_EQ(actual, expected) << "transcript of " << file << " differs (UPDATE_GOLDEN=1 rewrites it)";
  if (!HasFailure()) fs::remove_all(dir);
}

std::vector<std::string> ScenarioNames()
{
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(SCENARIO_DIR))
    if (entry.path().extension() == ".scn") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Console, Scenario, ::testing::ValuesIn(ScenarioNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
