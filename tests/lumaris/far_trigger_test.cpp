// A trigger whose next run lies in the range's far future (past 2262, where the system clock's
// nanoseconds end, up to the range's last second): the server's signal thread sleeps until then on the
// real clock, later commands go through, `shutdown` saves and ends, and so do `quit` and SIGTERM on
// the saved file.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "running_server.h"

namespace {

// The processor time that the process `pid` (all its threads) has used so far.
std::chrono::milliseconds ProcessorTime(pid_t pid)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command's name (in parentheses, which may hold blanks): state is field 3,
  // utime and stime are fields 14 and 15.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n)
    if (n >= 14) ticks += std::stoll(field);
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// The server `server` used less than half of two seconds' processor time while it waited for input:
// its signal thread sleeps.
void ExpectIdle(const RunningServer& server)
{
  const auto before = ProcessorTime(server.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(ProcessorTime(server.Pid()) - before, std::chrono::milliseconds(1000))
      << "the server spins while a trigger waits for a far date";
}

struct FarDate {
  const char* zone;  // TZ
  const char* date;  // the trigger's start date as the console reads it there
};

void PrintTo(const FarDate& d, std::ostream* os) { *os << d.date << " (TZ=" << d.zone << ")"; }

class FarTriggerTest : public ::testing::TestWithParam<FarDate> {
 protected:
  void SetUp() override
  {
    setenv("TZ", GetParam().zone, 1);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = ::testing::TempDir() + "far_trigger_" + name.substr(name.rfind('/') + 1) + "_" + std::to_string(getpid());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string Trigger(const std::string& code)
  {
    return "add BOEventTrigger code=" + code + " repetitionType=RT_Once startDate=\"" + GetParam().date + "\"\n";
  }

  std::string dir_;
};

// The trigger T1 is added with the far date; while its signal waits the server idles, a second
// trigger is added, and `shutdown` saves both and ends. Each later start on the file (T1 and T2 then
// wait from the start) idles too and ends at `quit`, `shutdown` and SIGTERM.
TEST_P(FarTriggerTest, SignalThreadsSleepUntilAFarDateAndEveryEndEndsTheServer)
{
  {
    RunningServer server(dir_, {"--db", "v.db"});
    server.Send(Trigger("T1"));
    ASSERT_TRUE(server.WaitFor("added BOEventTrigger T1")) << server.Seen();
    ExpectIdle(server);
    server.Send(Trigger("T2"));
    ASSERT_TRUE(server.WaitFor("added BOEventTrigger T2")) << server.Seen();
    server.Send("shutdown\n");
    EXPECT_TRUE(server.WaitFor("saved v.db")) << server.Seen();
    EXPECT_EQ(server.Wait(), 0) << server.Seen();
  }
  struct End {
    const char* name;
    std::function<void(RunningServer&)> ask;
    const char* says;  // what the server prints before it ends ("" for nothing)
  };
  const End ends[] = {
      {"quit", [](RunningServer& s) { s.Send("quit\n"); }, ""},
      {"shutdown", [](RunningServer& s) { s.Send("shutdown\n"); }, "saved v.db"},
      {"SIGTERM", [](RunningServer& s) { kill(s.Pid(), SIGTERM); }, "saved v.db"},
  };
  for (const End& end : ends) {
    SCOPED_TRACE(end.name);
    RunningServer server(dir_, {"--db", "v.db"});
    server.Send(std::string("show BOEventTrigger T2\n"));
    ASSERT_TRUE(server.WaitFor("BOEventTrigger T2")) << server.Seen();
    ExpectIdle(server);
    end.ask(server);
    EXPECT_TRUE(server.WaitFor(end.says)) << server.Seen();
    EXPECT_EQ(server.Wait(), 0) << server.Seen();
  }
  // Both triggers were kept, with their date as given.
  RunningServer server(dir_, {"--db", "v.db"});
  server.Send("show BOEventTrigger T1\nshow BOEventTrigger T2\n");
  server.CloseInput();
  EXPECT_EQ(server.Wait(), 0) << server.Seen();
  const std::string date = std::string("startDate=\"") + GetParam().date + "\"";
  const std::string& seen = server.Seen();
  const std::size_t first = seen.find(date);
  ASSERT_NE(first, std::string::npos) << seen;
  EXPECT_NE(seen.find(date, first + 1), std::string::npos) << seen;
}

// The first second the system clock's nanoseconds cannot hold comes in 2262; the range's last second
// in UTC and as Tokyo reads it.
INSTANTIATE_TEST_SUITE_P(FarDates, FarTriggerTest,
                         ::testing::Values(FarDate{"UTC", "2263/01/01 00:00:00"}, FarDate{"UTC", "9999/12/31 23:59:59"},
                                           FarDate{"Asia/Tokyo", "10000/01/01 08:59:59"}));

}  // namespace
