#include "tarvandcore/RKSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tarvandcore/RKDateTime.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed after it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "rksystem-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RKShell, ReturnsTheExitStatusOfTheCommand) {
  const struct {
    const char* command;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + 15},  // ended by a signal: 128 + its number, not the wait status
      {"kill -KILL $$", 128 + 9},
      {"/nonexistent/program", 127},
      {"if read line; then exit 5; fi; exit 0", 0},  // standard input is empty, never the console
  };
  for (const auto& c : cases) EXPECT_EQ(RKShell::Run(std::string(c.command)), c.status) << c.command;
}

TEST(RKShell, TheCommandStartsWithDefaultSignals) {
  // What the server ignores or the calling thread blocks does not reach the command.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  sigset_t term, oldMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &oldMask);
  const int piped = RKShell::Run(std::string("kill -PIPE $$; exit 0"));
  const int terminated = RKShell::Run(std::string("kill -TERM $$; exit 0"));
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &before, nullptr);
  EXPECT_EQ(piped, 128 + SIGPIPE);
  EXPECT_EQ(terminated, 128 + SIGTERM);
}

TEST(RKShell, TheCommandInheritsNoDescriptorButTheStandardOnes) {
  TempDir dir;
  const std::string file = dir / "fds";
  // Descriptors of the server opened without close-on-exec.
  const int open = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(open, 0);
  const int high = dup2(open, 60);
  ASSERT_EQ(high, 60);
  const int status = RKShell::Run("ls /proc/self/fd > '" + file + "'");
  close(open);
  close(high);
  ASSERT_EQ(status, 0);
  std::istringstream listed(ReadFile(file));
  std::vector<int> fds;
  for (int fd; listed >> fd;) fds.push_back(fd);
  // The standard three and the listing's own directory.
  EXPECT_EQ(fds, (std::vector<int>{0, 1, 2, 3})) << ReadFile(file);
}

TEST(RKShell, PassesTheCommandAsUTF8) {
  TempDir dir;
  const std::string file = dir / "out";
  const RKString command = RKString(u"printf '%s' 'Grüße €' > '") + RKString::FromUTF8(file) + RKString(u"'");
  ASSERT_EQ(RKShell::Run(command), 0);
  EXPECT_EQ(ReadFile(file), "Grüße €");
}

TEST(RKShell, AFakeReceivesTheCommandAndMayMoveTheClock) {
  RKFixedClock clock(RKDateTime(1'000'000));
  std::string seen;
  {
    RKFakeShell fake([&](const std::string& command) {
      seen = command;
      RKClock::Advance(5);
      return 3;
    });
    EXPECT_EQ(RKShell::Run(RKString(u"exit ä")), 3);
  }
  EXPECT_EQ(seen, "exit ä");
  EXPECT_EQ(RKClock::Now(), RKDateTime(1'000'005));
  EXPECT_EQ(RKShell::Run(std::string("exit 4")), 4);  // the real shell again
}

// Whether a process of the group `group` is still there and not merely waiting to be reaped (a
// zombie has ended).
bool GroupLives(pid_t group) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string stat = ReadFile(entry.path().string() + "/stat");
    // pid (comm) state ppid pgrp ...: the fields after the command's closing parenthesis.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    long parent = 0, pgrp = 0;
    if (fields >> state >> parent >> pgrp && pgrp == group && state != 'Z') return true;
  }
  return false;
}

// EndAll ends each command running with its whole process group: SIGTERM, then SIGKILL once the
// grace has passed (a command that ends on SIGTERM does not wait for it); from then on no command
// starts, until the tests reopen.
TEST(RKShellThreads, EndAllEndsEachCommandWithItsProcessGroupAndStartsNoMore) {
  const struct {
    const char* name;
    const char* command;  // writes its group's id to the file "group", then hangs
    std::chrono::milliseconds grace;
  } cases[] = {
      {"ignores SIGTERM, and so does its child", "trap '' TERM; sleep 1000 & echo $$ > group; wait", std::chrono::milliseconds(200)},
      {"ends on SIGTERM", "sleep 1000 & echo $$ > group; wait", std::chrono::minutes(10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    int result = 0;
    std::thread run([&] { result = RKShell::Run("cd '" + (dir / "") + "' || exit 1; " + c.command); });
    for (int i = 0; i < 2000 && ReadFile(dir / "group").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ReadFile(dir / "group").empty()) {
      ADD_FAILURE() << "the command did not start";
      RKShell::EndAll(c.grace);
      run.join();
      RKShell::ReopenForTest();
      continue;
    }
    const pid_t group = static_cast<pid_t>(std::stol(ReadFile(dir / "group")));
    EXPECT_TRUE(GroupLives(group));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RKShell::EndAll(c.grace), 1u);
    run.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
    EXPECT_EQ(result, RKShell::kEnded);
    // A signal sent is not yet a process ended: what the shell started ends a moment after it.
    for (int i = 0; i < 500 && GroupLives(group); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(GroupLives(group));
    // No command starts any more, until the tests reopen.
    EXPECT_EQ(RKShell::Run("touch '" + (dir / "ran") + "'"), RKShell::kEnded);
    EXPECT_FALSE(fs::exists(dir / "ran"));
    EXPECT_EQ(RKShell::EndAll(c.grace), 0u);
    RKShell::ReopenForTest();
    EXPECT_EQ(RKShell::Run(std::string("exit 3")), 3);
  }
}

TEST(RKAppendBlock, CreatesTheFileOwnerOnlyAndAppendsBlocksInOrder) {
  TempDir dir;
  const std::string path = dir / "CRON.log";
  const mode_t oldMask = umask(0);  // the mode comes from the append itself, not from the mask
  const bool first = RKAppendBlock(path, "one\n");
  umask(oldMask);
  ASSERT_TRUE(first);
  ASSERT_TRUE(RKAppendBlock(path, "two\nthree\n"));
  ASSERT_TRUE(RKAppendBlock(path, ""));
  EXPECT_EQ(ReadFile(path), "one\ntwo\nthree\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(RKAppendBlock, KeepsTheModeOfAnExistingFile) {
  TempDir dir;
  const std::string path = dir / "log";
  ASSERT_TRUE(RKAppendBlock(path, "a"));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(RKAppendBlock(path, "b"));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFile(path), "ab");
}

TEST(RKAppendBlock, ReportsWhyTheFileCannotBeWritten) {
  TempDir dir;
  ASSERT_TRUE(RKAppendBlock(dir / "plain", "x"));
  ASSERT_EQ(symlink((dir / "plain").c_str(), (dir / "link").c_str()), 0);
  // FIFOs, one with a reader, one without (whose open would wait for one for ever).
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "read fifo").c_str(), 0600), 0);
  const int reader = open((dir / "read fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir / "missing/CRON.log", "No such file or directory"},
      {dir / "plain/CRON.log", "Not a directory"},
      {dir / "", "Is a directory"},
      {dir / "link", "it is a symbolic link, which is not followed"},
      {dir / "read fifo", "it is not a regular file"},
      {dir / "fifo", "it is not a regular file"},
      {"/dev/null", "it is not a regular file"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(RKAppendBlock(c.path, "block\n", &reason)) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
  }
  EXPECT_FALSE(RKAppendBlock(dir / "missing/CRON.log", "block\n"));  // no reason asked for
  EXPECT_EQ(ReadFile(dir / "plain"), "x");  // the file the link names is left alone
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0);  // nothing reached the FIFO's reader
  close(reader);
}

TEST(RKOpenRegularForWriting, HandsBackARegularFileTruncatedAndBlocking) {
  TempDir dir;
  ASSERT_TRUE(RKAppendBlock(dir / "file", "old"));
  const int folder = open((dir / "").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const int fd = RKOpenRegularForWriting(folder, "file", O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  EXPECT_EQ(ReadFile(dir / "file"), "");
  close(folder);
}

TEST(RKAppendBlock, ThreadsNeverInterleaveInsideABlock) {
  TempDir dir;
  const std::string path = dir / "CRON.log";
  constexpr int kThreads = 8, kBlocks = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string line = "thread " + std::to_string(t) + " " + std::string(60, static_cast<char>('a' + t)) + "\n";
      std::string block;
      for (int i = 0; i < 20; ++i) block += line;
      for (int b = 0; b < kBlocks; ++b) ASSERT_TRUE(RKAppendBlock(path, block));
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The file is a sequence of whole blocks: 20 equal lines each.
  std::istringstream in(ReadFile(path));
  std::string line;
  int blocks = 0;
  while (std::getline(in, line)) {
    for (int i = 1; i < 20; ++i) {
      std::string next;
      ASSERT_TRUE(std::getline(in, next));
      ASSERT_EQ(next, line) << "block " << blocks;
    }
    ++blocks;
  }
  EXPECT_EQ(blocks, kThreads * kBlocks);
}

TEST(RKPollPoint, ThreadsWaitReturnsAsSoonAsTheChangeIsNotified) {
  RKPollPoint point;
  std::atomic<bool> done{false};
  std::atomic<bool> checked{false};
  const auto start = std::chrono::steady_clock::now();
  // The change comes once the waiter has found the condition false.
  std::thread changer([&] {
    while (!checked) std::this_thread::yield();
    done = true;
    point.Notify();
  });
  point.WaitUntil([&] { checked = true; return done.load(); }, 600'000);  // a period far longer than the test may take
  changer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(RKPollPoint, ThreadsWaitChecksAgainEachPeriodWithoutNotify) {
  RKPollPoint point;
  std::atomic<bool> done{false};
  std::atomic<int> checks{0};
  std::thread changer([&] {
    while (checks == 0) std::this_thread::yield();
    done = true;  // no Notify: the waiter finds it at its next check
  });
  point.WaitUntil([&] { ++checks; return done.load(); }, 5);
  changer.join();
  EXPECT_GE(checks.load(), 2);
}

TEST(RKPollPoint, ANotifyBetweenCheckAndSleepIsNotLost) {
  // The change lands right after the condition was checked false: the waiter must not sleep its
  // whole period on it.
  RKPollPoint point;
  bool done = false;
  int checks = 0;
  const auto start = std::chrono::steady_clock::now();
  point.WaitUntil(
      [&] {
        if (++checks == 1) {
          done = true;
          point.Notify();
          return false;
        }
        return done;
      },
      600'000);
  EXPECT_EQ(checks, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
