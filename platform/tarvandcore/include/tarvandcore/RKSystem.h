#pragma once
// The operating-system seam of the scheduler: running a shell command, appending a block to a log
// file, and polling waits that wake as soon as what they wait for changes. The clock is RKClock
// (RKDateTime.h); sleeping and yielding are RKSleep and RKYield (RKSync.h).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "tarvandcore/RKExport.h"
#include "tarvandcore/RKString.h"

// Shell commands: `/bin/sh -c <command>` started with posix_spawn, the command in UTF-8, standard
// input from /dev/null (a command never reads the server's console), standard output and error
// inherited, no other descriptor of the server, in a process group of its own (so that EndAll
// reaches whatever the command started). Waits for the command and returns its exit status (0 = success): the status it exited
// with, 128 + the signal's number when a signal ended it, 127 when it could not be started, kEnded
// when EndAll ended it.
class RK_API RKShell {
 public:
  // A stand-in for the shell in tests: receives the command in UTF-8 and returns its exit status.
  using Fake = std::function<int(const std::string& command)>;

  // Run's result for a command that EndAll ended, or that was not started because EndAll came first.
  static constexpr int kEnded = -1;

  static int Run(const RKString& command);
  static int Run(const std::string& utf8Command);

  // The end of the commands at the server's stop: sends SIGTERM to the process group of every command
  // running now, then, once their shells have all ended or `grace` has passed, SIGKILL to each of
  // those groups (what ignored SIGTERM, or what a command left behind in its group); returns how many
  // commands it ended. From then on no command starts: Run returns kEnded at once.
  static std::size_t EndAll(std::chrono::milliseconds grace);
  // Tests: commands start again after EndAll.
  static void ReopenForTest();

  // Tests: every Run calls `fake` instead of the shell until Restore (or an empty function).
  static void SetFakeForTest(Fake fake);
  static void Restore() { SetFakeForTest(nullptr); }
};

// Replaces the shell for a scope (tests).
class RK_API RKFakeShell {
 public:
  explicit RKFakeShell(RKShell::Fake fake) { RKShell::SetFakeForTest(std::move(fake)); }
  ~RKFakeShell() { RKShell::Restore(); }
  RKFakeShell(const RKFakeShell&) = delete;
  RKFakeShell& operator=(const RKFakeShell&) = delete;
};

// Opens the file at `utf8Path` (relative to the folder open as `dirFd`, or AT_FDCWD) to write,
// never waiting on what is there: `flags` are open's (O_WRONLY or O_RDWR, with O_CREAT, O_EXCL,
// O_APPEND, O_TRUNC, O_NOFOLLOW as wanted; `mode` for a file it creates). The open does not block
// (a FIFO without a reader, a device) and the descriptor is close-on-exec. Unless what it opened is
// a regular file, it is closed again and refused; O_TRUNC takes effect only on a regular file. The
// descriptor (blocking again), or -1 with the reason in `reason` when given: the system's text,
// "it is a symbolic link, which is not followed" under O_NOFOLLOW, or "it is not a regular file".
RK_API int RKOpenRegularForWriting(int dirFd, const std::string& utf8Path, int flags, unsigned mode,
                                   std::string* reason = nullptr);

// Appends `block` (bytes, UTF-8 text with LF line ends) to the file at `utf8Path`: opens the file
// for append, creating it owner-only (mode 0600) when it does not exist, writes the whole block and
// closes it again. A symbolic link at the path is not followed, and anything but a regular file
// (a FIFO, a device) is refused without waiting on it (RKOpenRegularForWriting). Writes of other threads or processes land before or after the block, never
// inside it. False, with the reason (the system's text, such as "No such file or directory") in
// `reason` when given, when the file cannot be opened or the block cannot be written whole.
RK_API bool RKAppendBlock(const std::string& utf8Path, std::string_view block, std::string* reason = nullptr);

// A place where polling waits watch a condition. A waiter checks its condition, then sleeps until
// Notify is called or `periodMs` passes, and checks again: so it returns as soon as the change that
// satisfies it is notified, and no later than one period after it when the change is not notified.
// Whoever changes what waiters watch calls Notify after the change.
class RK_API RKPollPoint {
 public:
  RKPollPoint() = default;
  RKPollPoint(const RKPollPoint&) = delete;
  RKPollPoint& operator=(const RKPollPoint&) = delete;

  // Wakes every waiter, which then checks its condition again.
  void Notify();

  // Returns once `done()` is true. `done` is called without any lock of this object held, so it may
  // take locks of its own; it must not wait itself.
  template <class Done>
  void WaitUntil(Done done, std::uint32_t periodMs = 1000) {
    for (;;) {
      const std::uint64_t seen = Generation();
      if (done()) return;
      WaitForNotify(seen, periodMs);
    }
  }

  // The process's poll point, for waits whose conditions are changed in many places (the
  // scheduler's run states).
  static RKPollPoint& Global();

 private:
  std::uint64_t Generation();
  // Sleeps until the generation moves past `seen` or `periodMs` passes.
  void WaitForNotify(std::uint64_t seen, std::uint32_t periodMs);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;  // guarded by mutex_; counts Notify calls
};
