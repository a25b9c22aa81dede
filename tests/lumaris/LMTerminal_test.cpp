// The console's terminal input against Ctrl-C: the read ends wherever the signal comes, and the
// terminal is read again once the console has taken it.
#include "lumaris/LMTerminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <istream>
#include <string>
#include <thread>

namespace {

// A pseudo-terminal: the test types on `typing`, the input reads `terminal`.
struct Terminal {
  Terminal() { EXPECT_EQ(openpty(&typing, &terminal, nullptr, nullptr, nullptr), 0); }
  ~Terminal()
  {
    close(typing);
    close(terminal);
  }
  void Type(const std::string& text) { ASSERT_EQ(write(typing, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  int typing = -1;
  int terminal = -1;
};

std::string ReadLine(std::istream& in)
{
  std::string line;
  if (!std::getline(in, line)) return "(end)";
  return line;
}

// The console prints its prompt, then reads: a Ctrl-C that comes in between (here before the read
// begins) must end the read as one that comes while it waits does. A Ctrl-D ends a read too; either
// way the terminal is read again afterwards.
TEST(LMTerminal, ACtrlCBeforeTheReadBeginsEndsItAndTheTerminalIsReadAgain)
{
  Terminal t;
  const lumaris::LMInterruptCatch interrupts;
  lumaris::LMTerminalInput input(t.terminal);
  std::istream in(&input);
  t.Type("show\n");
  EXPECT_EQ(ReadLine(in), "show");
  EXPECT_FALSE(lumaris::LMInterruptCatch::Take());
  std::raise(SIGINT);
  EXPECT_EQ(ReadLine(in), "(end)");
  EXPECT_TRUE(lumaris::LMInterruptCatch::Take());
  EXPECT_FALSE(lumaris::LMInterruptCatch::Take());
  in.clear();
  t.Type("\004");  // Ctrl-D
  EXPECT_EQ(ReadLine(in), "(end)");
  EXPECT_FALSE(lumaris::LMInterruptCatch::Take());
  in.clear();
  t.Type("save\n");
  EXPECT_EQ(ReadLine(in), "save");
}

// A Ctrl-C reaches one of the process's threads, not always the one that reads: that read ends too,
// before or while it waits.
TEST(LMTerminal, ThreadsACtrlCThatReachesAnotherThreadEndsTheRead)
{
  Terminal t;
  const lumaris::LMInterruptCatch interrupts;
  lumaris::LMTerminalInput input(t.terminal);
  std::istream in(&input);
  std::thread other([] { std::raise(SIGINT); });
  EXPECT_EQ(ReadLine(in), "(end)");
  other.join();
  EXPECT_TRUE(lumaris::LMInterruptCatch::Take());
  in.clear();
  t.Type("quit\n");
  EXPECT_EQ(ReadLine(in), "quit");
}

}  // namespace
