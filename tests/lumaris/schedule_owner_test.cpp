// Whose rights a trigger runs with once a user who is no administrator changes when an
// administrator's trigger runs: the changing user's, from the commit on, in the running server and
// after a restart. The administrator's shell event would create the file "ran" in the server's
// folder; run with the changing user's rights it is refused (the line of error 20511 in CRON.log)
// and creates nothing. A group's run under way goes on in the administrator's session, so a change
// that would steer it is refused at its commit instead, and it hands over only to steps of its group.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "running_server.h"
#include "watched_file.h"

namespace {

using watched::ReadFile;
using watched::WaitForFile;

std::time_t Now() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

// "YYYY/MM/DD HH:MM:SS" of `t` (the tests and their servers work in UTC).
std::string DateText(std::time_t t)
{
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &parts);
  return text;
}

// The week day of `t` as a selected day counts it: 1 for Sunday to 7 for Saturday.
int WeekDay(std::time_t t)
{
  std::tm parts{};
  gmtime_r(&t, &parts);
  return parts.tm_wday + 1;
}

// The administrator's database in a folder of the test's own: the user planner, whom the setting
// denied_users names, and the shell event SH2, which only an administrator may run.
class ScheduleOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("TZ", "UTC", 1);
    dir_ = ::testing::TempDir() + "schedule_owner_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The settings of the servers from now on: the console works for `user`, and `denied` (planner
  // unless said) may run no service.
  void ConsoleFor(const std::string& user, const std::string& denied = "planner")
  {
    const std::string path = dir_ + "/lumaris.conf";
    std::ofstream(path, std::ios::trunc) << "console_user = " << user << "\ndenied_users = " << denied << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  // Runs `commands` in a server of its own, then shuts it down (which waits for a run under way, as a
  // save does not); what it printed.
  std::string Session(const std::string& commands)
  {
    RunningServer server(dir_, {"--db", "v.db"});
    server.Send(commands + "shutdown\n");
    server.CloseInput();
    EXPECT_EQ(server.Wait(), 0) << server.Seen();
    return server.Seen();
  }

  // The administrator's database with the trigger `trigger` (added by `triggerLine`) running SH2.
  void AdministratorsTrigger(const std::string& triggerLine, const std::string& trigger)
  {
    ConsoleFor("admin");
    const std::string out = Session("add BOUser name=planner password=Planner88\n"
                                    "add BOShellEvent code=SH2 commandString=\"touch ran\"\n" +
                                    triggerLine + "link BOEventTrigger " + trigger + " eventPV SH2\n");
    ASSERT_NE(out.find("linked BOEventTrigger " + trigger), std::string::npos) << out;
    ASSERT_NE(out.find("saved v.db"), std::string::npos) << out;
  }

  // Waits for the end of a run of SH2 in `server`, refused: its work is not committed; the CRON.log
  // block of that run's end.
  std::string RunOfSH2(RunningServer& server)
  {
    if (!server.WaitFor("CRON: Event SH2 is not committed at")) {
      ADD_FAILURE() << "SH2 did not run: " << server.Seen();
      return std::string();
    }
    EXPECT_TRUE(WaitForFile(dir_, "CRON.log", "Event SH2 finished at"));
    const std::string log = ReadFile(dir_ + "/CRON.log");
    const std::size_t end = log.find("Event SH2 finished at");
    return end == std::string::npos ? log : log.substr(end);
  }

  // The run was refused to planner (the line of error 20511) and its command did not run.
  void ExpectRefused(const std::string& block)
  {
    EXPECT_NE(block.find("BOShellEvent SH2: User planner has no right to run \"SH2\""), std::string::npos) << block;
    EXPECT_EQ(block.find("No errors."), std::string::npos) << block;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/ran"));
  }

  // In a fresh folder, the administrator's database: the user planner, then what `commands` add,
  // among them the trigger TA. The file "go" exists while they run, so that the set-up's own runs of
  // SLOW do not wait.
  void AdministratorsGroup(const std::string& commands)
  {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/go").close();
    ConsoleFor("admin");
    const std::string setUp = Session("add BOUser name=planner password=Planner88\n" + commands);
    ASSERT_NE(setUp.find("linked BOEventTrigger TA"), std::string::npos) << setUp;
    ASSERT_NE(setUp.find("saved v.db"), std::string::npos) << setUp;
    std::filesystem::remove(dir_ + "/go");
    std::filesystem::remove(dir_ + "/ran");
  }

  // Planner's console in `server`: once a run waits on SLOW, gives `commands`, which print `refusal`
  // (a show of the shell events, `shells` of them, marks their end); then SLOW may end.
  static void SteerTheRunUnderWay(RunningServer& server, const std::string& commands, const std::string& shells,
                                  const std::string& refusal, const std::string& dir)
  {
    ASSERT_TRUE(server.WaitFor("Starting event SLOW")) << server.Seen();
    server.Send(commands + "show BOShellEvent\n");
    ASSERT_TRUE(server.WaitFor(shells + " objects\n")) << server.Seen();
    EXPECT_NE(server.Seen().find(refusal), std::string::npos) << server.Seen();
    std::ofstream(dir + "/go").close();
  }

  std::string dir_;
};

// The administrator's trigger T waits for its start next year; planner moves it to every second.
// Its first run, at once in the running server, runs as planner; so does the run after a restart.
TEST_F(ScheduleOwnerTest, AMovedTriggerRunsAsTheUserWhoMovedItFromTheCommitOn)
{
  const std::time_t nextYear = Now() + 366 * 86400;
  AdministratorsTrigger("add BOEventTrigger code=T repetitionType=RT_Once startDate=\"" + DateText(nextYear) + "\"\n",
                        "T");
  ConsoleFor("planner");
  {
    RunningServer server(dir_, {"--db", "v.db"});
    ASSERT_TRUE(server.WaitFor("lumaris: opened database v.db\n")) << server.Seen();
    server.Send("set BOEventTrigger T startDate=\"2020/01/01 00:00:00\" repetitionType=RT_EverySeconds frequency=1\n"
                "show BOEventTrigger T\n");
    ASSERT_TRUE(server.WaitFor("/planner/root")) << server.Seen();
    ExpectRefused(RunOfSH2(server));
    server.Send("shutdown\n");
    ASSERT_TRUE(server.WaitFor("saved v.db")) << server.Seen();
    EXPECT_EQ(server.Wait(), 0) << server.Seen();
  }
  std::filesystem::remove(dir_ + "/CRON.log");
  ConsoleFor("admin");
  RunningServer restarted(dir_, {"--db", "v.db"});
  ExpectRefused(RunOfSH2(restarted));
}

// The administrator's weekly trigger TW runs at a time of day a few seconds ahead, on another day
// than today's; planner adds today's. The run that day adds runs as planner, in the running server and
// after a restart. A machine too busy to start and commit before that time is given a later one.
TEST_F(ScheduleOwnerTest, ADayAddedToATriggerRunsAsTheUserWhoAddedIt)
{
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "in the running server");
    bool inTime = false;
    for (const int ahead : {8, 30, 90}) {
      if (inTime || HasFatalFailure()) break;
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_);
      const std::time_t run = Now() + ahead + (restart ? 4 : 0);
      const int day = WeekDay(run);
      const int other = (day + 2) % 7 + 1;
      AdministratorsTrigger("begin\nadd BOEventTrigger code=TW repetitionType=RT_SelectedWeekDays frequency=1 "
                            "startDate=\"" + DateText(run - 7 * 86400) + "\"\nadd BOSelectedDay eventTriggerP=TW day=" +
                                std::to_string(other) + "\ncommit\n",
                            "TW");
      ConsoleFor("planner");
      const std::string add = "add BOSelectedDay eventTriggerP=TW day=" + std::to_string(day) + "\n";
      if (restart) {
        const std::string out = Session(add);
        ASSERT_NE(out.find("(committed)"), std::string::npos) << out;
        ConsoleFor("admin");
        RunningServer restarted(dir_, {"--db", "v.db"});
        ASSERT_TRUE(restarted.WaitFor("lumaris: opened database v.db\n")) << restarted.Seen();
        if ((inTime = Now() < run)) ExpectRefused(RunOfSH2(restarted));
        continue;
      }
      RunningServer server(dir_, {"--db", "v.db"});
      server.Send(add);
      ASSERT_TRUE(server.WaitFor("(committed)")) << server.Seen();
      if ((inTime = Now() < run)) ExpectRefused(RunOfSH2(server));
    }
    EXPECT_TRUE(inTime) << "the server never committed before the run under test";
  }
}

// Waits for `runs` more ends of runs of the event `code` in `server`, committed or not; false when
// one does not come.
bool NextRuns(RunningServer& server, const std::string& code, int runs)
{
  for (int i = 0; i < runs; ++i)
    if (!server.WaitFor("CRON: Event " + code + " is ")) return false;
  return true;
}

// Planner's trigger T runs SH2 every second, refused to planner. An administrator renames itself
// planner in a transaction that stays open, then commits it (refused: two users would be named
// planner), and again with a rollback: no run meanwhile or after runs as the administrator.
TEST_F(ScheduleOwnerTest, ARenameOpenOrRefusedRunsNoTriggerAsTheUserItWouldName)
{
  AdministratorsTrigger("add BOEventTrigger code=T repetitionType=RT_Once startDate=\"" +
                            DateText(Now() + 366 * 86400) + "\"\n",
                        "T");
  ConsoleFor("planner");
  const std::string moved =
      Session("set BOEventTrigger T startDate=\"2020/01/01 00:00:00\" repetitionType=RT_EverySeconds frequency=1\n");
  ASSERT_NE(moved.find("(committed)"), std::string::npos) << moved;
  ConsoleFor("admin");
  RunningServer server(dir_, {"--db", "v.db"});
  ASSERT_TRUE(NextRuns(server, "SH2", 1)) << server.Seen();
  for (const std::string end : {"commit", "rollback"}) {
    server.Send("begin\nset BOUser admin name=planner\n");
    ASSERT_TRUE(server.WaitFor("changed BOUser planner")) << server.Seen();
    ASSERT_TRUE(NextRuns(server, "SH2", 2)) << server.Seen();
    server.Send(end + "\n");
    ASSERT_TRUE(server.WaitFor(end == "commit" ? "error 2103 on BOUser planner" : "rolled back")) << server.Seen();
    ASSERT_TRUE(NextRuns(server, "SH2", 1)) << server.Seen();
  }
  server.Send("shutdown\n");
  server.Wait();  // (the refused commit is a failed command: the exit code says so)
  const std::string log = ReadFile(dir_ + "/CRON.log");
  EXPECT_NE(log.find("BOShellEvent SH2: User planner has no right to run \"SH2\""), std::string::npos) << log;
  EXPECT_EQ(log.find("No errors."), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/ran"));
}

// The administrator boss's trigger T runs every second. Its deletion, open, lets T run on as boss;
// rolled back, it leaves T running and its record not suspended, and the console says nothing of it.
TEST_F(ScheduleOwnerTest, ADeletionOfItsUserRolledBackLeavesATriggerRunning)
{
  ConsoleFor("admin");
  const std::string made = Session("add BOUser name=boss password=Boss-pw-1 isAdmin=true\n"
                                   "add BOShellEvent code=SH commandString=\"echo ran >> runs.out\"\n"
                                   "add BOEventTrigger code=T repetitionType=RT_Once startDate=\"" +
                                   DateText(Now() + 366 * 86400) + "\"\nlink BOEventTrigger T eventPV SH\n");
  ASSERT_NE(made.find("linked BOEventTrigger T"), std::string::npos) << made;
  ConsoleFor("boss");
  const std::string moved =
      Session("set BOEventTrigger T startDate=\"2020/01/01 00:00:00\" repetitionType=RT_EverySeconds frequency=1\n");
  ASSERT_NE(moved.find("(committed)"), std::string::npos) << moved;
  ConsoleFor("admin");
  RunningServer server(dir_, {"--db", "v.db"});
  ASSERT_TRUE(NextRuns(server, "SH", 1)) << server.Seen();
  server.Send("begin\ndelete BOUser boss\n");
  ASSERT_TRUE(server.WaitFor("deleted BOUser boss")) << server.Seen();
  ASSERT_TRUE(NextRuns(server, "SH", 2)) << server.Seen();
  server.Send("rollback\n");
  ASSERT_TRUE(server.WaitFor("rolled back")) << server.Seen();
  ASSERT_TRUE(NextRuns(server, "SH", 2)) << server.Seen();
  // Its record, which names boss, is not suspended.
  server.Send("show SIGInstance\n");
  ASSERT_TRUE(server.WaitFor(" object")) << server.Seen();
  const std::string& seen = server.Seen();
  const std::size_t name = seen.rfind("/boss/");
  ASSERT_NE(name, std::string::npos) << seen;
  const std::size_t from = seen.rfind("SIGInstance ", name) + 12;
  const std::string record = seen.substr(from, seen.find(' ', name) - from);
  server.Send("show SIGInstance " + record + " isSuspended\n");
  ASSERT_TRUE(server.WaitFor("isSuspended=false")) << server.Seen();
  server.Send("shutdown\n");
  EXPECT_EQ(server.Wait(), 0) << server.Seen();
  EXPECT_EQ(server.Seen().find("not evaluated"), std::string::npos) << server.Seen();
  EXPECT_EQ(server.Seen().find("suspended"), std::string::npos) << server.Seen();
}

// The administrator's trigger TA runs the group AG every second: step S1 runs SLOW, which waits until
// the file "go" exists, then S2, waiting behind S1 whatever its outcome, runs OK. While a run waits
// on SLOW, planner unlinks TA from AG and gives S2 the shell event SH (which would create "ran"), in
// one commit or in two: the run under way would go on to S2 in the administrator's session, so the
// change is checked against planner's rights and refused, and SH never runs.
TEST_F(ScheduleOwnerTest, AGroupUnderWayRunsNothingThatTheUserWhoChangesItMayNotRun)
{
  const struct {
    const char* what;
    std::string commands;
  } forms[] = {
      {"one commit",
       "begin\nunlink BOEventTrigger TA eventPV AG\nset BOEventStep AG/OK/S2 eventP=SH\ncommit\n"},
      {"two commits", "unlink BOEventTrigger TA eventPV AG\nset BOEventStep AG/OK/S2 eventP=SH\n"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    ASSERT_NO_FATAL_FAILURE(
        AdministratorsGroup("add BOShellEvent code=SLOW commandString=\"while [ ! -e go ]; do sleep 0.05; done\"\n"
                            "add BOShellEvent code=OK commandString=true\n"
                            "add BOShellEvent code=SH commandString=\"touch ran\"\n"
                            "add BOEventGroup code=AG\n"
                            "add BOEventStep code=S1 eventGroupP=AG eventP=SLOW\n"
                            "add BOEventStep code=S2 eventGroupP=AG eventP=OK\n"
                            "add BOEventLink eventStepPredP=AG/OK/S2 eventStepSuccP=AG/SLOW/S1 type=ELT_RunOnError\n"
                            "add BOEventTrigger code=TA startDate=\"2020/01/01 00:00:00\" "
                            "repetitionType=RT_EverySeconds frequency=1\n"
                            "link BOEventTrigger TA eventPV AG\n"));
    ConsoleFor("planner");
    RunningServer server(dir_, {"--db", "v.db"});
    ASSERT_NO_FATAL_FAILURE(SteerTheRunUnderWay(server, form.commands, "3", "error 20511 on BOShellEvent SH #", dir_));
    EXPECT_TRUE(server.WaitFor("CRON: Event AG is committed at")) << server.Seen();
    server.Send("shutdown\n");
    EXPECT_TRUE(server.WaitFor("saved v.db")) << server.Seen();
    server.Wait();  // (1: a command was refused)
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/ran")) << server.Seen();
  }
}

// The administrator's group AG: step S1 runs SLOW, which waits until the file "go" exists and then
// fails; S2 runs the shell event SH (which would create "ran") only when S1 ended done. The
// administrator's trigger TA runs AG every second, itself or as the step N of the group OG. While a
// run waits on SLOW, planner tries, in one commit or in several, to have that run go on to SH: by
// moving S1 and S2 to a group of his own where S2 runs after S1 whatever its outcome (or where a new
// step runs SH behind S1), by loosening the link's type, or by deleting the link. The moves are
// refused (20525: a step that runs or waits stays in its group until the run ends), the link changes
// too (20511: planner may not run SH), and neither that run nor the next runs SH.
TEST_F(ScheduleOwnerTest, ThreadsAGroupRunDoesOnlyWhatItsGroupHeldAndItsUserMayRun)
{
  const std::string moveBoth =
      "set BOEventStep AG/SLOW/S1 eventGroupP=PG\nset BOEventStep AG/SH/S2 eventGroupP=PG\n";
  const std::string loosen = "set BOEventLink PG/SLOW/S1/PG/SH/S2 type=ELT_RunOnError\n";
  const std::string behind = "add BOEventStep code=X eventGroupP=PG eventP=SH\n"
                             "add BOEventLink eventStepPredP=PG/SH/X eventStepSuccP=PG/SLOW/S1 type=ELT_RunOnError\n";
  const std::string link = "AG/SLOW/S1/AG/SH/S2";
  const struct {
    const char* what;
    const char* runs;  // the event TA runs
    std::string commands;
    const char* refusal;
  } forms[] = {
      {"the steps moved out, then their link loosened", "AG",
       "add BOEventGroup code=PG\nbegin\n" + moveBoth + "commit\n" + loosen, "error 20525 on BOEventStep "},
      {"the steps moved out with a new step behind the first, in one commit", "AG",
       "begin\nadd BOEventGroup code=PG\n" + moveBoth + behind + "commit\n", "error 20525 on BOEventStep "},
      {"the steps of a nested group moved out and their link loosened, in one commit", "OG",
       "begin\nadd BOEventGroup code=PG\n" + moveBoth + loosen + "commit\n", "error 20525 on BOEventStep "},
      {"the link loosened", "AG", "set BOEventLink " + link + " type=ELT_RunOnError\n",
       "error 20511 on BOShellEvent SH #"},
      {"the link deleted", "OG", "delete BOEventLink " + link + "\n", "error 20511 on BOShellEvent SH #"},
      {"the link loosened and deleted, in one commit", "AG",
       "begin\nset BOEventLink " + link + " type=ELT_RunOnWarning\ndelete BOEventLink " + link + "\ncommit\n",
       "error 20511 on BOShellEvent SH #"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    ASSERT_NO_FATAL_FAILURE(AdministratorsGroup(
        "add BOShellEvent code=SLOW commandString=\"while [ ! -e go ]; do sleep 0.05; done; false\"\n"
        "add BOShellEvent code=SH commandString=\"touch ran\"\n"
        "add BOEventGroup code=AG\n"
        "add BOEventStep code=S1 eventGroupP=AG eventP=SLOW\n"
        "add BOEventStep code=S2 eventGroupP=AG eventP=SH\n"
        "add BOEventLink eventStepPredP=AG/SH/S2 eventStepSuccP=AG/SLOW/S1 type=ELT_StopOnAnyError\n"
        "add BOEventGroup code=OG\n"
        "add BOEventStep code=N eventGroupP=OG eventP=AG\n"
        "add BOEventTrigger code=TA startDate=\"2020/01/01 00:00:00\" repetitionType=RT_EverySeconds frequency=1\n"
        "link BOEventTrigger TA eventPV " + std::string(form.runs) + "\n"));
    ConsoleFor("planner");
    RunningServer server(dir_, {"--db", "v.db"});
    ASSERT_NO_FATAL_FAILURE(SteerTheRunUnderWay(server, form.commands, "2", form.refusal, dir_));
    // The run under way, and the next one, which starts whatever no link holds back at once.
    for (int run = 0; run < 2; ++run)
      EXPECT_TRUE(server.WaitFor("CRON: Event " + std::string(form.runs) + " is finished")) << server.Seen();
    server.Send("shutdown\n");
    EXPECT_TRUE(server.WaitFor("saved v.db")) << server.Seen();
    server.Wait();  // (1: a command was refused)
    EXPECT_EQ(server.Seen().find("Starting event SH"), std::string::npos) << server.Seen();
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/ran")) << server.Seen();
  }
}

// The control: planner's own group PG, which only planner's trigger TP runs (every second), runs the
// service events SV and SV2, SV2 (step P2) only when P1 ended done. Planner's edits of PG while TP
// runs it - the link's type, a new step, the link's deletion - commit as any edit does, and the runs
// go on: P2 runs at the start of the group once nothing holds it.
TEST_F(ScheduleOwnerTest, ThreadsAPlannersEditsOfHisOwnGroupGoThrough)
{
  ConsoleFor("admin", "nobody");
  ASSERT_NE(Session("add BOUser name=planner password=Planner88\n").find("saved v.db"), std::string::npos);
  ConsoleFor("planner", "nobody");
  const std::string setUp =
      Session("add BOServiceEvent code=SV serviceName=\"BR: Generate all buckets\"\n"
              "add BOServiceEvent code=SV2 serviceName=\"BR: Generate all buckets\"\n"
              "add BOEventGroup code=PG\n"
              "add BOEventStep code=P1 eventGroupP=PG eventP=SV\n"
              "add BOEventStep code=P2 eventGroupP=PG eventP=SV2\n"
              "add BOEventLink eventStepPredP=PG/SV2/P2 eventStepSuccP=PG/SV/P1 type=ELT_StopOnAnyError\n"
              "add BOEventTrigger code=TP startDate=\"2020/01/01 00:00:00\" repetitionType=RT_EverySeconds "
              "frequency=1\n"
              "link BOEventTrigger TP eventPV PG\n");
  ASSERT_NE(setUp.find("linked BOEventTrigger TP"), std::string::npos) << setUp;
  RunningServer server(dir_, {"--db", "v.db"});
  ASSERT_TRUE(server.WaitFor("Starting event SV")) << server.Seen();
  server.Send("set BOEventLink PG/SV/P1/PG/SV2/P2 type=ELT_RunOnError\n"
              "add BOEventStep code=P3 eventGroupP=PG eventP=SV\n"
              "begin\nset BOEventLink PG/SV/P1/PG/SV2/P2 type=ELT_RunOnWarning\n"
              "delete BOEventLink PG/SV/P1/PG/SV2/P2\ncommit\n"
              "show BOEventLink\n");
  ASSERT_TRUE(server.WaitFor("0 objects\n")) << server.Seen();
  EXPECT_EQ(server.Seen().find("refused"), std::string::npos) << server.Seen();
  EXPECT_TRUE(server.WaitFor("Starting event SV2")) << server.Seen();
  server.Send("shutdown\n");
  EXPECT_TRUE(server.WaitFor("saved v.db")) << server.Seen();
  EXPECT_EQ(server.Wait(), 0) << server.Seen();
}

}  // namespace
