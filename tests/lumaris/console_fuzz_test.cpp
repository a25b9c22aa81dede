// The console's command parser under random and mutated command lines (fixed seed, bounded count):
// the word splitter in the process, then whole sessions of the real lumaris on a database file. No
// input may crash the server or make it write to standard error (where the sanitizers report).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lumaris/LMConsole.h"

namespace {

// A small generator of our own: the same sequence on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Next()
  {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::size_t Below(std::size_t n) { return n ? Next() % n : 0; }

 private:
  std::uint64_t state_;
};

// Valid commands over the classes of the master data: the seeds of the mutations.
const char* const kCorpus[] = {
    "classes",
    "help",
    "show BOSite",
    "show BOSite S1",
    "show BOSite #1",
    "show BOWarehouse S1/W1",
    "show BOItem I1",
    "show BOOperationCost \"S1/2026/01/01 00:00:00\"",
    "add BOSite code=S1 description=\"Main site\" timeZone=3",
    "add BOSite code=S2",
    "add BOWarehouse siteP=S1 code=W1 nettable=1 ERPCluster=\"a b\"",
    "add BOWarehouse siteP=#1 code=W2",
    "add BOSKUItem code=I1",
    "add BOOperationCost siteP=S1 startDate=\"2026/01/01\" dailyCost=1.5",
    "set BOSite S1 description=\"x\\ty\\x41\"",
    "set BOWarehouse S1/W1 siteP=S2",
    "set BOWarehouse #2 siteP=-",
    "delete BOWarehouse S1/W1",
    "delete BOSite #1",
    "delete BOSKUItem I1",
    "begin",
    "commit",
    "rollback",
    "run \"Generate orders\" site=S1",
    "save",
    "# a comment",
};

// Words the mutations put in: names of the schema, values, and the characters of the grammar.
const char* const kDictionary[] = {
    "BOSite", "BOWarehouse", "BOSKUItem", "BOItem", "BOOperationCost", "BOCalendar", "DBLObj", "BO",
    "code", "description", "siteP", "nettable", "timeZone", "dailyCost", "startDate", "id", "cls",
    "#0", "#1", "#2", "#4294967295", "#99999999999", "-", "S1", "S1/W1", "/", "//", "=", "==", "\"", "\\",
    "\\x", "\\x4", "\\q", "1e308", "-1", "nan", "inf", "2026/02/30", "9999/12/31 23:59:59", "\xc3\xa9",
    "\xff", "*", "?", "show", "add", "set", "delete", "begin", "commit", "rollback", "run", "save", "classes",
};

std::string Mutate(Random& random, std::string line)
{
  const int count = 1 + static_cast<int>(random.Below(4));
  for (int i = 0; i < count; ++i) {
    const std::size_t at = random.Below(line.size() + 1);
    switch (random.Below(6)) {
      case 0:  // a random byte (never a line end)
        line.insert(at, 1, static_cast<char>(random.Below(2) ? 1 + random.Below(255) : 32 + random.Below(95)));
        break;
      case 1:  // a dictionary word
        line.insert(at, kDictionary[random.Below(std::size(kDictionary))]);
        break;
      case 2:  // a deletion
        if (!line.empty()) line.erase(at == line.size() ? at - 1 : at, 1 + random.Below(4));
        break;
      case 3:  // a truncation
        line.resize(at);
        break;
      case 4:  // a blank or a quote
        line.insert(at, 1, random.Below(2) ? ' ' : '"');
        break;
      default: {  // a piece of another seed
        const std::string other = kCorpus[random.Below(std::size(kCorpus))];
        const std::size_t from = random.Below(other.size());
        line.insert(at, other.substr(from, random.Below(other.size() - from + 1)));
        break;
      }
    }
  }
  line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
  return line;
}

std::string RandomLine(Random& random)
{
  const int kind = static_cast<int>(random.Below(10));
  if (kind < 4) return Mutate(random, kCorpus[random.Below(std::size(kCorpus))]);
  if (kind < 8) return kCorpus[random.Below(std::size(kCorpus))];
  std::string line;  // bytes from everywhere
  const std::size_t length = random.Below(60);
  for (std::size_t i = 0; i < length; ++i) line += static_cast<char>(1 + random.Below(255));
  line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
  return line;
}

bool IsQuit(const std::string& line)
{
  std::vector<lumaris::LMWord> words;
  std::string error;
  return lumaris::SplitCommandLine(line, words, error) && !words.empty() && !words[0].assignment &&
         words[0].text == "quit";
}

// Splitting never fails on anything but a quote or an escape, and a quoted word reads back as itself.
TEST(ConsoleFuzz, SplitterReadsBackWhatQuoteWordWrites)
{
  Random random(20261214);
  constexpr int kInputs = 200000;
  for (int i = 0; i < kInputs; ++i) {
    std::string text;
    const std::size_t length = random.Below(24);
    for (std::size_t k = 0; k < length; ++k) text += static_cast<char>(random.Below(256));
    std::vector<lumaris::LMWord> words;
    std::string error;
    const bool split = lumaris::SplitCommandLine(text, words, error);
    if (!split) {
      EXPECT_TRUE(text.find('"') != std::string::npos) << "refused without a quote: " << error;
    }
    const std::string quoted = lumaris::QuoteWord(text);
    ASSERT_TRUE(lumaris::SplitCommandLine(quoted, words, error)) << quoted << ": " << error;
    ASSERT_EQ(words.size(), 1u) << quoted;
    EXPECT_FALSE(words[0].assignment) << quoted;
    EXPECT_EQ(words[0].text, text) << quoted;
  }
}

// Sessions of random and mutated lines on a real database, read from standard input (a script would
// stop at its first error): the server ends normally (0, or 1 after a failed command) and writes
// nothing to standard error but the note on unsaved changes.
TEST(ConsoleFuzz, ServerSurvivesRandomSessions)
{
  Random random(7);
  // LUMARIS_FUZZ_SESSIONS=<n> runs longer (the seed stays fixed: the first sessions are the same).
  const char* more = std::getenv("LUMARIS_FUZZ_SESSIONS");
  const int kSessions = more ? std::max(1, std::atoi(more)) : 12;
  constexpr int kLinesPerSession = 600;
  const std::string dir = ::testing::TempDir() + "lumaris_console_fuzz_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (int session = 0; session < kSessions; ++session) {
    const std::string script = dir + "/session" + std::to_string(session) + ".txt";
    {
      std::ofstream out(script, std::ios::binary);
      // A little master data first, so that the mutations meet existing objects.
      out << "add BOSite code=S1\nadd BOSite code=S2\nadd BOWarehouse siteP=S1 code=W1\nadd BOSKUItem code=I1\n";
      for (int i = 0; i < kLinesPerSession; ++i) {
        std::string line = RandomLine(random);
        if (!IsQuit(line)) out << line << '\n';
      }
    }
    const std::string base = dir + "/session" + std::to_string(session);
    const std::string command = "cd '" + dir + "' && TZ=UTC '" + LUMARIS_PATH + "' --echo --db session" +
                                std::to_string(session) + ".db <'" + script + "' >'" + base +
                                ".out' 2>'" + base + ".err'";
    const int status = std::system(command.c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream errFile(base + ".err");
    std::stringstream err;
    err << errFile.rdbuf();
    EXPECT_TRUE(code == 0 || code == 1) << "session " << script << " ended with " << code
                                        << " (the last command echoed in " << base << ".out)";
    const std::string unsaved = "lumaris: unsaved changes were discarded (save before quit keeps them)\n";
    EXPECT_TRUE(err.str().empty() || err.str() == unsaved) << "session " << script << ": " << err.str();
  }
  if (!HasFailure()) std::filesystem::remove_all(dir);  // kept for a look when a session failed
}

}  // namespace
