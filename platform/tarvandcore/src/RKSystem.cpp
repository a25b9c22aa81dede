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
#include <utility>

extern char** environ;

namespace {

std::shared_mutex gFakeMutex;
RKShell::Fake gFake;  // guarded by gFakeMutex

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
  if (posix_spawnattr_setsigdefault(&attributes, &all) != 0 || posix_spawnattr_setsigmask(&attributes, &none) != 0 ||
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) != 0)
    return kCannotStart;
  std::string sh = "sh", dashC = "-c", cmd = command;
  char* argv[] = {sh.data(), dashC.data(), cmd.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ) != 0) return kCannotStart;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) return ExitStatus(status);
    if (errno != EINTR) return kCannotStart;
  }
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
