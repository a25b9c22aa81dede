// The server's own parts that the scheduler relies on: the texts of its messages, the console's
// switches, and a quit that waits for the runs under way.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"
#include "lodestore/Runs.h"
#include "lodestore/Users.h"
#include "lumaris/LMConsole.h"
#include "lumaris/LMServer.h"
#include "tarvandcore/RKError.h"

namespace {

TEST(LMServer, CatalogueHoldsTheSchedulersTexts)
{
  lumaris::LMServer server;
  const RKMessageSourceI* source = server.Meta().GetMessageSource();
  ASSERT_NE(source, nullptr);
  for (int number = 20501; number <= 20525; ++number) {
    if (number == 20510 || number == 20517) continue;  // raised by nothing
    EXPECT_NE(source->GetMessage(number, {}).AsUTF8().rfind("Message ", 0), 0u) << number;
  }
  const struct {
    std::int32_t number;
    std::vector<RKString> params;
    const char* text;
  } cases[] = {
      {20509, {u"3"}, "The shell command ended with exit code 3"},
      {20508, {u"BR: Generate all buckets"}, "The operation \"BR: Generate all buckets\" does not exist or cannot be run by an event"},
      {20511, {u"planner", u"S1"}, "User planner has no right to run \"S1\""},
      {20521, {u"Site ID (optional)", u"999999"},
       "The parameter of argument \"Site ID (optional)\" holds \"999999\", which is no value of the argument's type"},
      {20522, {u"UG/SH2/1", u"AG/ASH/1"},
       "The step UG/SH2/1 cannot wait for the step AG/ASH/1 of another group: a step waits only for steps of its own "
       "group"},
      {20523, {u"147/planner/root", u"TP"},
       "The signal record 147/planner/root is the trigger TP's: a signal record belongs to one trigger"},
  };
  for (const auto& c : cases) EXPECT_EQ(source->GetMessage(c.number, c.params).AsUTF8(), c.text);
}

// Every message number the module raises (a five-digit number of its ranges 20000..21999 in its
// code, comments left out) has a text: one without renders as "Message <n>" and its parameters.
TEST(LMServer, CatalogueHoldsATextForEveryNumberTheModuleRaises)
{
  lumaris::LMServer server;
  const RKMessageSourceI* source = server.Meta().GetMessageSource();
  ASSERT_NE(source, nullptr);
  // The text with its comments blanked out.
  const auto code = [](const std::string& text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "//") == 0) {
        i = text.find('\n', i);
        if (i == std::string::npos) break;
      } else if (text.compare(i, 2, "/*") == 0) {
        i = text.find("*/", i + 2);
        if (i == std::string::npos) break;
        ++i;
        kept += ' ';
        continue;
      }
      kept += text[i];
    }
    return kept;
  };
  std::set<int> raised;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VELMORA_SOURCE_DIR)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    const std::string lines = code(text.str());
    // Every whole word of five digits from 20000 to 21999.
    const auto word = [&](std::size_t i) {
      return i < lines.size() && (std::isalnum(static_cast<unsigned char>(lines[i])) || lines[i] == '_');
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!word(i) || (i > 0 && word(i - 1))) continue;
      std::size_t end = i;
      while (word(end)) ++end;
      if (end - i == 5 && lines[i] == '2' && (lines[i + 1] == '0' || lines[i + 1] == '1') &&
          std::all_of(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(end),
                      [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        raised.insert(std::stoi(lines.substr(i, 5)));
      i = end;
    }
  }
  EXPECT_GT(raised.size(), 100u);  // the sources were read
  for (const int n : raised)
    EXPECT_NE(source->GetMessage(n, {}).AsUTF8().rfind("Message ", 0), 0u) << "message " << n << " has no text";
  EXPECT_EQ(source->GetMessage(20049, {u"100", u"10"}).AsUTF8(), "Only 10 of the 100 asked for could be moved");
}

// A database whose users carry a computed "start" member with a setter that counts its calls and a
// getter that always reads false, as an event's switches read back nothing of what they started.
std::atomic<int> g_starts{0};

class SwitchTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    LSRuns::ReopenForTest();
    g_starts = 0;
    MTClass* user = meta.GetSYSUserClass();
    start = new MTMemberComputed(
        user, u"start", static_cast<MTType*>(db_MetaInfoP->boolP),
        +[](DBTransaction*, DBLObj*, MTMemberComputed*, void* value) { *static_cast<unsigned char*>(value) = 0; },
        +[](DBTransaction*, DBLObj*, MTMemberComputed*, void* value) {
          if (*static_cast<const unsigned char*>(value)) ++g_starts;
        },
        0, 0);
    db = std::make_unique<DBDatabase>(&meta, RKString(u"switches"));
    db->Create();
    const lodestore::ServerWork asServer;
    DBTransaction* t = DBTransaction::Begin(db.get(), nullptr, u"users", nullptr, 0, nullptr);
    DBLObj* u = t->Add(user);
    const RKString name(u"admin");
    u->Set(t, user->FindMember(u"name", true), DBValue(DBValue::STRINGI, 0, &name));
    ASSERT_FALSE(t->Commit(0));
    // As a server's database once created or loaded: what it holds is in its file.
    db->NoteSavedChanges(db->GetStoredChanges());
  }
  void TearDown() override { LSRuns::ReopenForTest(); }

  MTMeta meta;
  MTMemberComputed* start = nullptr;
  std::unique_ptr<DBDatabase> db;
};

// A set of a switch reports what was switched: it is not compared with what the object reads back
// (which tells nothing of the run it started).
TEST_F(SwitchTest, SetOfASwitchIsReportedAsSwitched)
{
  const struct {
    bool isSwitch;
    const char* said;
  } cases[] = {
      {false, "unchanged SYSUser admin"},
      {true, "switched SYSUser admin #1 start=true (committed)\n"},
  };
  for (const auto& c : cases) {
    start->isSwitch = c.isSwitch;
    g_starts = 0;
    std::ostringstream out;
    lumaris::LMConsole console(*db, "switches.db", out);
    console.Execute("set SYSUser admin start=true");
    EXPECT_FALSE(console.HadErrors()) << out.str();
    EXPECT_EQ(g_starts.load(), 1);
    EXPECT_EQ(out.str().rfind(c.said, 0), 0u) << out.str();
  }
}

// A switch set in a transaction acts at once, before any commit: its line says so, and so does the
// rollback, which does not undo it. A rollback of a transaction without a switch says only that.
TEST_F(SwitchTest, ASwitchInATransactionActsAtOnceAndItsRollbackSaysSo)
{
  start->isSwitch = true;
  std::ostringstream out;
  lumaris::LMConsole console(*db, "switches.db", out);
  for (const char* line : {"begin", "set SYSUser admin start=true", "rollback", "begin", "rollback"})
    console.Execute(line);
  EXPECT_FALSE(console.HadErrors()) << out.str();
  EXPECT_EQ(g_starts.load(), 1);
  EXPECT_EQ(out.str(),
            "transaction begun\n"
            "switched SYSUser admin #1 start=true (it acts at once, not at the commit: a rollback does not undo it)\n"
            "rolled back; a switch acts at once, which a rollback does not undo: SYSUser admin #1 start=true\n"
            "transaction begun\n"
            "rolled back\n");
}

// quit refuses new runs and returns only once the runs under way have ended.
TEST_F(SwitchTest, QuitWaitsForTheRunsUnderWayAndRefusesNewOnes)
{
  ASSERT_TRUE(LSRuns::TryEnter());  // a run under way
  std::atomic<bool> ended{false};
  std::thread run([&] {
    while (!LSRuns::IsShuttingDown()) std::this_thread::yield();
    EXPECT_FALSE(LSRuns::TryEnter());  // a new start is refused now
    LSRuns::EnterNested();            // a thread of the run is not
    LSRuns::Leave();
    ended = true;
    LSRuns::Leave();
  });
  std::ostringstream out;
  {
    lumaris::LMConsole console(*db, "switches.db", out);
    console.Execute("quit");
  }
  EXPECT_TRUE(ended.load());
  run.join();
  EXPECT_EQ(out.str(), "waiting for the event runs under way to end (at most 20 s)\n");
  EXPECT_EQ(LSRuns::Count(), 0u);
}

}  // namespace
