// The console's open transaction against an event run that ends meanwhile: the run builds on what is
// committed, a rollback of the console gives back what it held, and neither undoes or loses the
// other's work without saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "running_server.h"
#include "watched_file.h"

namespace {

using watched::ReadFile;
using watched::WaitForFile;

// The lines of `text` that name a bucket period, each object identifier "#<number>" written "#", in
// the order of their codes (a listing is in the order of the identifiers, which a run renews).
std::vector<std::string> PeriodLines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("BOBucketPeriod ", 0) != 0) continue;
    lines.push_back(line.substr(0, line.rfind(" #")) + " #");
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> Hourly(std::vector<std::string> extra = {})
{
  std::vector<std::string> lines;
  for (const char* hour : {"00", "01", "02", "03", "04", "05"})
    lines.push_back(std::string("BOBucketPeriod \"BT/2024/01/01 ") + hour + ":00:00\" #");
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

// Whether a run's block in CRON.log holds one of the lines of a write that another open transaction
// (`holder`, as the lines name it) refused: to an object it holds, or of a key it deleted or took (a
// key of an object it added is held by it, one of an object it deleted still by that object).
bool Refused(const std::string& block, const std::string& holder)
{
  return block.find("The object is held by " + holder + " until it commits or rolls back") != std::string::npos ||
         block.find("Another object already holds the key bucketTypeP=BT, startDate=") != std::string::npos ||
         (block.find("The key bucketTypeP=BT, startDate=") != std::string::npos &&
          block.find(" is held by a transaction still open\n") != std::string::npos);
}

const std::string kConsole = "transaction \"console\" of user admin";

// A database v.db in a folder of the test's own: the bucket type BT lays hourly periods from
// 2024/01/01 00:00, its grid holds those of that day's first six hours, and the service event GEN
// generates them again.
class ConsoleAgainstRunsTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("TZ", "UTC", 1);
    dir_ = ::testing::TempDir() + "console_runs_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           "_" + std::to_string(getpid());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    RunningServer server(dir_, {"--db", "v.db"});
    server.Send(
        "add BOFixedDurationBucketType code=BT startDate=\"2024/01/01 00:00:00\" duration=3600\n"
        "add BOServiceEvent code=GEN serviceName=\"BR: Generate all buckets\"\n"
        "add BOEventParameter serviceEventP=GEN number=0 value=1704067200\n"
        "add BOEventParameter serviceEventP=GEN number=1 value=1704088800\n"
        "run \"BR: Generate all buckets\" \"Start date\"=\"2024/01/01 00:00:00\" \"End date\"=\"2024/01/01 06:00:00\"\n"
        "save\n");
    server.CloseInput();
    ASSERT_EQ(server.Wait(), 0) << server.Seen();
    ASSERT_EQ(PeriodLines(Listing()), Hourly());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Sends `commands` and waits for `end` in what the server prints; what it printed from the send on.
  static std::string Ask(RunningServer& server, const std::string& commands, const std::string& end)
  {
    const std::size_t from = server.Seen().size();
    server.Send(commands);
    EXPECT_TRUE(server.WaitFor(end)) << server.Seen();
    return server.Seen().substr(from);
  }

  // Starts GEN from the console and waits for the end of its run (committed or not); the end block the
  // run wrote to CRON.log.
  std::string RunGen(RunningServer& server)
  {
    Ask(server, "set BOServiceEvent GEN realTimeStart=true\n", " committed at ");
    EXPECT_TRUE(WaitForFile(dir_, "CRON.log", "Event GEN finished at"));
    const std::string log = ReadFile(dir_ + "/CRON.log");
    const std::size_t end = log.find("Event GEN finished at");
    return end == std::string::npos ? log : log.substr(end);
  }

  // What a new server on the saved file prints for `commands` (by default, its bucket periods).
  std::string Listing(const std::string& commands = "show BOBucketPeriod\n")
  {
    RunningServer server(dir_, {"--db", "v.db"});
    server.Send(commands);
    server.CloseInput();
    EXPECT_EQ(server.Wait(), 0) << server.Seen();
    return server.Seen();
  }

  std::string dir_;
};

// The console changes the bucket type's duration to two hours and rolls back; the run that ended
// meanwhile laid its grid from the committed hour, not from the console's two hours.
TEST_F(ConsoleAgainstRunsTest, ARunBuildsOnCommittedValuesNotOnTheConsolesOpenChange)
{
  RunningServer server(dir_, {"--db", "v.db"});
  Ask(server, "begin\nset BOFixedDurationBucketType BT duration=7200\n", "changed BOFixedDurationBucketType BT");
  const std::string block = RunGen(server);
  EXPECT_NE(block.find("\n\nNo errors.\n"), std::string::npos) << block;
  const std::string shown =
      Ask(server, "rollback\nshow BOFixedDurationBucketType BT duration\nshow BOBucketPeriod\n", " objects\n");
  EXPECT_NE(shown.find("\n  duration=3600\n"), std::string::npos) << shown;
  EXPECT_EQ(PeriodLines(shown), Hourly()) << shown;
  Ask(server, "save\n", "saved v.db\n");
  server.CloseInput();
  EXPECT_EQ(server.Wait(), 0) << server.Seen();
  EXPECT_EQ(PeriodLines(Listing()), Hourly());
}

// The console deletes a period and rolls back: the run that ended meanwhile was refused the period's
// key (or the period itself), and says that its work was not committed, and why; the grid has each
// period once, before and after a save and restart.
TEST_F(ConsoleAgainstRunsTest, ARolledBackDeleteLeavesOnePeriodPerCode)
{
  RunningServer server(dir_, {"--db", "v.db"});
  Ask(server, "begin\ndelete BOBucketPeriod \"BT/2024/01/01 03:00:00\"\n", "deleted BOBucketPeriod");
  const std::string block = RunGen(server);
  EXPECT_TRUE(Refused(block, kConsole)) << block;
  const std::string endLine = block.substr(0, block.find('\n'));
  EXPECT_NE(endLine.find(", not committed at "), std::string::npos) << block;
  EXPECT_NE(endLine.find(": its commit failed with "), std::string::npos) << block;
  EXPECT_NE(server.Seen().find("CRON: Event GEN is not committed at "), std::string::npos) << server.Seen();
  EXPECT_EQ(server.Seen().find("CRON: Event GEN is committed at "), std::string::npos) << server.Seen();
  const std::string shown = Ask(server, "rollback\nshow BOBucketPeriod\n", " objects\n");
  EXPECT_EQ(PeriodLines(shown), Hourly()) << shown;
  Ask(server, "save\n", "saved v.db\n");
  server.CloseInput();
  EXPECT_EQ(server.Wait(), 0) << server.Seen();
  EXPECT_EQ(PeriodLines(Listing()), Hourly());
}

// The console adds a period and commits after the run ended: either both commit and the period is
// there with the grid, or one of them is refused and says so. The console never says "committed"
// while its period is gone.
TEST_F(ConsoleAgainstRunsTest, AnAddedPeriodIsCommittedOrItsRefusalIsReported)
{
  RunningServer server(dir_, {"--db", "v.db"});
  Ask(server, "begin\nadd BOBucketPeriod bucketTypeP=BT startDate=\"2024/01/01 05:30:00\"\n", "added BOBucketPeriod");
  const std::string block = RunGen(server);
  const bool runCommitted = block.find("\n\nNo errors.\n") != std::string::npos;
  EXPECT_TRUE(runCommitted || Refused(block, kConsole)) << block;
  const std::string shown = Ask(server, "commit\nshow BOBucketPeriod\n", " objects\n");
  const bool consoleCommitted = ("\n" + shown).find("\ncommitted\n") != std::string::npos;
  EXPECT_TRUE(consoleCommitted || (shown.find("commit refused") != std::string::npos &&
                                   (shown.find("error 2117") != std::string::npos ||
                                    shown.find("error 2103") != std::string::npos)))
      << shown;
  EXPECT_TRUE(runCommitted || consoleCommitted) << block << shown;
  const std::vector<std::string> expected =
      consoleCommitted ? Hourly({"BOBucketPeriod \"BT/2024/01/01 05:30:00\" #"}) : Hourly();
  EXPECT_EQ(PeriodLines(shown), expected) << shown;
  Ask(server, "save\n", "saved v.db\n");
  server.CloseInput();
  EXPECT_EQ(server.Wait(), 0) << server.Seen();
  EXPECT_EQ(PeriodLines(Listing()), expected);
}

// What a run commits after the last save is unsaved work, whoever started it: a trigger, or a switch
// set in a transaction the console rolled back. Piped input that ends with `quit` says on the error
// stream that it was discarded; at a terminal `quit` asks to be given again first.
TEST_F(ConsoleAgainstRunsTest, WorkARunCommittedSinceTheLastSaveIsNotDiscardedWithoutAWord)
{
  const struct {
    const char* name;
    const char* start;  // what the console does for a run to commit: nothing, with the trigger
    RunningServer::Input input;
  } cases[] = {
      {"a switch in a transaction rolled back, piped input", "begin\nset BOServiceEvent GEN realTimeStart=true\n",
       RunningServer::Input::pipe},
      {"a trigger's run, piped input", "", RunningServer::Input::pipe},
      {"a trigger's run, at a terminal", "", RunningServer::Input::terminal},
  };
  bool triggered = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!*c.start && !triggered) {
      // The trigger T runs GEN every second from the start of a server on the saved file on.
      triggered = true;
      RunningServer server(dir_, {"--db", "v.db"});
      server.Send("add BOEventTrigger code=T repetitionType=RT_EverySeconds frequency=1 "
                  "startDate=\"2020/01/01 00:00:00\"\nlink BOEventTrigger T eventPV GEN\nshutdown\n");
      server.CloseInput();
      ASSERT_EQ(server.Wait(), 0) << server.Seen();
      ASSERT_NE(server.Seen().find("saved v.db"), std::string::npos) << server.Seen();
    }
    RunningServer server(dir_, {"--db", "v.db"}, c.input);
    ASSERT_TRUE(server.WaitFor("lumaris: opened database v.db")) << server.Seen();
    server.Send(c.start);
    ASSERT_TRUE(server.WaitFor("CRON: Event GEN is committed at ")) << server.Seen();
    if (*c.start) server.Send("rollback\n");
    server.Send("quit\n");
    if (c.input == RunningServer::Input::terminal) {
      ASSERT_TRUE(server.WaitFor("there are unsaved changes: save, or quit again to discard them")) << server.Seen();
      server.Send("quit\n");  // (a terminal closed before it is read would save, as a hang-up does)
    } else {
      server.CloseInput();
    }
    EXPECT_EQ(server.Wait(), 0) << server.Seen();
    EXPECT_NE(server.Seen().find("unsaved changes were discarded (save before quit keeps them)"), std::string::npos)
        << server.Seen();
  }
}

// A second service event, GEN7, generates the grid up to 07:00: one period more than GEN.
const std::string kGen7 = "add BOServiceEvent code=GEN7 serviceName=\"BR: Generate all buckets\"\n"
                          "add BOEventParameter serviceEventP=GEN7 number=0 value=1704067200\n"
                          "add BOEventParameter serviceEventP=GEN7 number=1 value=1704092400\n";

// At a terminal `quit` decides after its wait for the runs under way: a run that commits meanwhile
// makes it ask again, as any unsaved change does, even after a quit was given twice for the changes
// before; `save` then keeps the run's work. The group G runs GEN7 once its first step, a command that
// waits for the file "go", has ended.
TEST_F(ConsoleAgainstRunsTest, AQuitAtATerminalAsksAgainWhenARunCommitsWhileItWaits)
{
  RunningServer server(dir_, {"--db", "v.db"}, RunningServer::Input::terminal);
  ASSERT_TRUE(server.WaitFor("lumaris> ")) << server.Seen();
  server.Send(kGen7 +
              "add BOShellEvent code=GATE commandString=\"while [ ! -e go ]; do sleep 0.05; done\"\n"
              "add BOEventGroup code=G\n"
              "add BOEventStep eventGroupP=G eventP=GATE code=S1\n"
              "add BOEventStep eventGroupP=G eventP=GEN7 code=S2\n"
              "add BOEventLink eventStepPredP=G/GEN7/S2 eventStepSuccP=G/GATE/S1 type=ELT_RunOnError\n"
              "set BOEventGroup G realTimeStart=true\n");
  ASSERT_TRUE(server.WaitFor(". Starting event GATE")) << server.Seen();
  const std::string asked = "there are unsaved changes: save, or quit again to discard them";
  server.Send("quit\n");
  ASSERT_TRUE(server.WaitFor(asked)) << server.Seen();
  ASSERT_TRUE(server.WaitFor("lumaris> ")) << server.Seen();
  server.Send("quit\n");
  ASSERT_TRUE(server.WaitFor("waiting for the event runs under way to end")) << server.Seen();
  std::ofstream(dir_ + "/go").close();
  ASSERT_TRUE(server.WaitFor(asked)) << server.Seen();
  ASSERT_TRUE(server.WaitFor("lumaris> ")) << server.Seen();
  server.Send("save\nquit\n");
  EXPECT_EQ(server.Wait(), 0) << server.Seen();
  EXPECT_EQ(server.Seen().find("unsaved changes were discarded"), std::string::npos) << server.Seen();
  EXPECT_EQ(PeriodLines(Listing()), Hourly({"BOBucketPeriod \"BT/2024/01/01 06:00:00\" #"}));
}

// A run refused a key that the console's open transaction holds (a period it added) names the key as
// held by a transaction still open, as the console does, in its block of CRON.log and in its
// realTimeLastErrors: no committed object holds it.
TEST_F(ConsoleAgainstRunsTest, ARunRefusedAKeyAnOpenTransactionHoldsSaysItIsHeld)
{
  RunningServer server(dir_, {"--db", "v.db"});
  Ask(server, kGen7, "added BOEventParameter");
  Ask(server, "begin\nadd BOBucketPeriod bucketTypeP=BT startDate=\"2024/01/01 06:00:00\"\n", "added BOBucketPeriod");
  Ask(server, "set BOServiceEvent GEN7 realTimeStart=true\n", "CRON: Event GEN7 is ");
  ASSERT_TRUE(WaitForFile(dir_, "CRON.log", "Event GEN7 finished at"));
  const std::string log = ReadFile(dir_ + "/CRON.log");
  const std::string block = log.substr(log.find("Event GEN7 finished at"));
  const std::string held = ": The key bucketTypeP=BT, startDate=2024/01/01 06:00:00 is held by a transaction still open\n";
  EXPECT_NE(block.find(held), std::string::npos) << block;
  EXPECT_EQ(block.find("already holds"), std::string::npos) << block;
  Ask(server, "show BOServiceEvent GEN7 realTimeLastErrors\n", "realTimeLastErrors=");
  ASSERT_TRUE(server.WaitFor("\n")) << server.Seen();
  const std::string errors = server.Seen().substr(server.Seen().rfind("realTimeLastErrors="));
  EXPECT_NE(errors.find("is held by a transaction still open"), std::string::npos) << errors;
  Ask(server, "rollback\n", "rolled back");
}

// Two steps of a group generate the grid at once, each on a worker thread in a transaction of its
// own. A step that meets what the other holds is refused at once: it fails with the refusal in its
// block of CRON.log, and fails the group. Either may, or both (each meeting the other's), or neither
// (one ended before the other began). The grid has each period once.
TEST_F(ConsoleAgainstRunsTest, StepsOnWorkerThreadsCommitOneAfterTheOtherOrReportTheRefusal)
{
  RunningServer server(dir_, {"--db", "v.db"});
  Ask(server,
      "add BOServiceEvent code=GEN2 serviceName=\"BR: Generate all buckets\"\n"
      "add BOEventParameter serviceEventP=GEN2 number=0 value=1704067200\n"
      "add BOEventParameter serviceEventP=GEN2 number=1 value=1704088800\n"
      "add BOEventGroup code=G\n"
      "add BOEventStep eventGroupP=G eventP=GEN code=S1\n"
      "add BOEventStep eventGroupP=G eventP=GEN2 code=S2\n"
      "set BOEventGroup G realTimeStart=true\n",
      "CRON: Event G is committed at");
  ASSERT_TRUE(WaitForFile(dir_, "CRON.log", "Event G finished at"));
  const std::string log = ReadFile(dir_ + "/CRON.log");
  int failed = 0;
  for (const char* step : {"Event GEN finished at", "Event GEN2 finished at"}) {
    const std::size_t at = log.find(step);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string block = log.substr(at, log.find("Event ", at + 1) - at);
    if (block.find("\n\nNo errors.\n") != std::string::npos) continue;
    EXPECT_TRUE(Refused(block, "an unnamed transaction of user admin")) << block;
    ++failed;
  }
  // The group's status is final once its thread has ended: a shutdown waits for that, and keeps it.
  server.Send("shutdown\n");
  server.CloseInput();
  ASSERT_EQ(server.Wait(), 0) << server.Seen();
  const std::string shown = Listing("show BOEventGroup G realTimeStatus\nshow BOBucketPeriod\n");
  EXPECT_NE(shown.find(failed ? "realTimeStatus=ES_Error" : "realTimeStatus=ES_Done"), std::string::npos) << shown;
  EXPECT_EQ(PeriodLines(shown), Hourly()) << shown;
}

}  // namespace
