#include "tarvandcore/RKSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

extern char** environ;

namespace {

std::shared_mutex gFakeMutex;
RKShell::Fake gFake;  // guarded by gFakeMutex

// The commands running, by their shell's process id (also their process group's), and their end by
// EndAll. A shell that has ended stays unreaped until it is taken out of `running`, and one that
// EndAll signalled until its SIGKILL is sent: so its process group's id is never another's while
// EndAll may still signal it.
struct RunningCommand {
  bool exited = false;  // the shell has ended (not reaped yet)
  bool ended = false;   // EndAll sent SIGTERM to its group
  bool killed = false;  // and then SIGKILL
};
struct Commands {
  std::mutex mutex;
  std::condition_variable changed;
  std::unordered_map<pid_t, RunningCommand> running;  // guarded by mutex
  bool ending = false;  // EndAll has begun: nothing starts any more (guarded by mutex)
};
Commands& TheCommands() {
  static auto* commands = new Commands();
  return *commands;
}

// Exit status of a command ended with wait status `status`.
int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

// Keeps the server's descriptors (its database, its log, its sockets) from the command: only the
// standard three are passed on, whether or not a descriptor was opened close-on-exec.
bool CloseServerDescriptors(posix_spawn_file_actions_t* actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  return posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1) == 0;
#else
  (void)actions;
  // Without a close action in the child: every open descriptor of the server is marked
  // close-on-exec (the server execs nothing else).
  DIR* open = opendir("/proc/self/fd");
  if (!open) return false;
  while (const dirent* entry = readdir(open)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= STDERR_FILENO || fd == dirfd(open)) continue;
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  closedir(open);
  return true;
#endif
}

int SpawnShell(const std::string& command) {
  constexpr int kCannotStart = 127;
  Commands& commands = TheCommands();
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kCannotStart;
  std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t*)> cleanup(
      &actions, posix_spawn_file_actions_destroy);
  if (posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0) return kCannotStart;
  if (!CloseServerDescriptors(&actions)) return kCannotStart;
  // The command starts with every signal at its default action and none blocked, whatever the
  // server ignores (a full disk, a closed pipe) or the calling thread blocks.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return kCannotStart;
  std::unique_ptr<posix_spawnattr_t, int (*)(posix_spawnattr_t*)> cleanupAttributes(&attributes,
                                                                                     posix_spawnattr_destroy);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // A process group of its own (its id the shell's), which EndAll signals whole.
  if (posix_spawnattr_setsigdefault(&attributes, &all) != 0 || posix_spawnattr_setsigmask(&attributes, &none) != 0 ||
      posix_spawnattr_setpgroup(&attributes, 0) != 0 ||
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP) != 0)
    return kCannotStart;
  std::string sh = "sh", dashC = "-c", cmd = command;
  char* argv[] = {sh.data(), dashC.data(), cmd.data(), nullptr};
  pid_t pid = 0;
  {
    // Started and noted under the lock: EndAll either sees the command or comes before its start.
    std::lock_guard lock(commands.mutex);
    if (commands.ending) return RKShell::kEnded;
    if (posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ) != 0) return kCannotStart;
    commands.running.emplace(pid, RunningCommand{});
  }
  // Waits for the shell's end without reaping it: its id stays its own until it is reaped below.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  bool ended = false;
  {
    std::unique_lock lock(commands.mutex);
    // A reference stays valid while other commands come and go (an iterator would not).
    RunningCommand& self = commands.running.at(pid);
    self.exited = true;
    commands.changed.notify_all();
    // A group EndAll signalled keeps its id until its SIGKILL is sent.
    commands.changed.wait(lock, [&] { return !self.ended || self.killed; });
    ended = self.ended;
    commands.running.erase(pid);
  }
  int status = 0;
  pid_t reaped = -1;
  do {
    reaped = waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (ended) return RKShell::kEnded;
  return reaped == pid ? ExitStatus(status) : kCannotStart;
}

std::string SystemReason(int error) {
  char buffer[256];
  // The GNU form returns the text (which may or may not be in the buffer).
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace

int RKShell::Run(const RKString& command) { return Run(command.AsUTF8()); }

int RKShell::Run(const std::string& utf8Command) {
  Fake fake;
  {
    std::shared_lock lock(gFakeMutex);
    fake = gFake;
  }
  if (fake) return fake(utf8Command);
  return SpawnShell(utf8Command);
}

std::size_t RKShell::EndAll(std::chrono::milliseconds grace) {
  Commands& commands = TheCommands();
  std::vector<pid_t> groups;
  {
    std::lock_guard lock(commands.mutex);
    commands.ending = true;
    for (auto& [pid, command] : commands.running)
      if (!command.exited && !command.ended) {
        command.ended = true;
        groups.push_back(pid);
      }
  }
  for (const pid_t group : groups) kill(-group, SIGTERM);
  {
    std::unique_lock lock(commands.mutex);
    commands.changed.wait_for(lock, grace, [&] {
      for (const pid_t group : groups)
        if (!commands.running.at(group).exited) return false;
      return true;
    });
  }
  // Each group's id is still its own (its shell unreaped): what is left in it ends now.
  for (const pid_t group : groups) kill(-group, SIGKILL);
  {
    std::lock_guard lock(commands.mutex);
    for (const pid_t group : groups) commands.running.at(group).killed = true;
  }
  commands.changed.notify_all();
  return groups.size();
}

void RKShell::ReopenForTest() {
  Commands& commands = TheCommands();
  std::lock_guard lock(commands.mutex);
  commands.ending = false;
}

void RKShell::SetFakeForTest(Fake fake) {
  std::unique_lock lock(gFakeMutex);
  gFake = std::move(fake);
}

int RKOpenRegularForWriting(int dirFd, const std::string& utf8Path, int flags, unsigned mode, std::string* reason) {
  constexpr const char* kNotRegular = "it is not a regular file";
  // A FIFO's open waits for a reader, a device's may wait for the device: neither is waited on.
  // Truncating waits until the file is known to be a regular one.
  const int openFlags = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  do {
    fd = openat(dirFd, utf8Path.c_str(), openFlags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (reason) {
      struct stat there {};
      if (error == ELOOP && (flags & O_NOFOLLOW))
        *reason = "it is a symbolic link, which is not followed";
      else if (error == ENXIO && fstatat(dirFd, utf8Path.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
               !S_ISREG(there.st_mode))
        *reason = kNotRegular;  // a FIFO without a reader
      else
        *reason = SystemReason(error);
    }
    return -1;
  }
  struct stat opened {};
  const char* refusal = nullptr;
  int error = 0;
  if (fstat(fd, &opened) != 0)
    error = errno;
  else if (!S_ISREG(opened.st_mode))
    refusal = kNotRegular;
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    error = errno;
  else if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0)
    error = errno;
  if (refusal || error) {
    close(fd);
    if (reason) *reason = refusal ? refusal : SystemReason(error);
    return -1;
  }
  return fd;
}

bool RKAppendBlock(const std::string& utf8Path, std::string_view block, std::string* reason) {
  // A link put in the file's place would steer the appends to a file of its choice: not followed.
  const int fd = RKOpenRegularForWriting(AT_FDCWD, utf8Path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW,
                                         S_IRUSR | S_IWUSR, reason);
  if (fd < 0) return false;
  int error = 0;
  std::size_t written = 0;
  while (written < block.size()) {
    const ssize_t n = write(fd, block.data() + written, block.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    if (reason) *reason = SystemReason(error);
    return false;
  }
  return true;
}

void RKPollPoint::Notify() {
  std::lock_guard lock(mutex_);
  ++generation_;
  changed_.notify_all();
}

std::uint64_t RKPollPoint::Generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

void RKPollPoint::WaitForNotify(std::uint64_t seen, std::uint32_t periodMs) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(periodMs), [&] { return generation_ != seen; });
}

RKPollPoint& RKPollPoint::Global() {
  static RKPollPoint point;
  return point;
}
