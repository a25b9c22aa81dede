#include "lumaris/LMTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace lumaris {

namespace {

// Atomics rather than sig_atomic_t: the handler may run on any of the process's threads.
std::atomic<bool> g_interrupted{false};  // a Ctrl-C not taken yet
std::atomic<int> g_stopSignal{0};        // the stop signal that came, else 0
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
// An open descriptor of /dev/null, put in place of standard input by a stop signal.
int g_nullInput = -1;
// A byte is written to wake[1] by every signal noted; a terminal read waits on wake[0] too. Both
// ends never block: a full pipe already wakes.
int g_wake[2] = {-1, -1};

void OpenWakePipe()
{
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  });
}

void Wake()
{
  const int saved = errno;
  const char byte = 0;
  if (g_wake[1] >= 0 && write(g_wake[1], &byte, 1) < 0) {
    // Full: the read is woken already.
  }
  errno = saved;
}

void NoteInterrupt(int)
{
  g_interrupted = true;
  Wake();
}

void NoteStop(int signal)
{
  g_stopSignal = signal;
  if (g_nullInput >= 0) dup2(g_nullInput, STDIN_FILENO);
  Wake();
}

struct sigaction g_interruptBefore {};

// A terminal that went away (its window closed, the line dropped) is the hangup SIGHUP stands for:
// noted as that signal unless a stop signal came already, so that the session ends as the signal
// ends it, whichever of the two the server sees first.
void NoteHangUp()
{
  int none = 0;
  g_stopSignal.compare_exchange_strong(none, SIGHUP);
}

// Whether the terminal at `fd`, whose read ended, hung up: a hung-up terminal reads as an end (or
// fails with EIO) for ever, and reports POLLHUP; a Ctrl-D at a live one does neither.
bool HungUp(int fd, ssize_t got, int error)
{
  if (got < 0) return error == EIO;
  pollfd probe{fd, POLLIN, 0};
  return poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR)) != 0;
}

}  // namespace

void CatchStopSignals()
{
  OpenWakePipe();
  g_nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Without SA_RESTART the read a signal interrupts returns.
  struct sigaction onStop {};
  onStop.sa_handler = NoteStop;
  sigemptyset(&onStop.sa_mask);
  sigaction(SIGTERM, &onStop, nullptr);
  sigaction(SIGHUP, &onStop, nullptr);
  // SIGINT too, which would end the process at once and leave the commands of its event runs running
  // in their own process groups (at a terminal a Ctrl-C is a quit instead: see LMInterruptCatch). A
  // SIGINT ignored from the start (a shell's job in the background) stays ignored.
  struct sigaction before {};
  if (sigaction(SIGINT, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaction(SIGINT, &onStop, nullptr);
}

int StopSignal() { return g_stopSignal; }

LMInterruptCatch::LMInterruptCatch()
{
  OpenWakePipe();
  g_interrupted = false;
  struct sigaction onInterrupt {};
  onInterrupt.sa_handler = NoteInterrupt;
  sigemptyset(&onInterrupt.sa_mask);
  sigaction(SIGINT, &onInterrupt, &g_interruptBefore);
}

LMInterruptCatch::~LMInterruptCatch() { sigaction(SIGINT, &g_interruptBefore, nullptr); }

bool LMInterruptCatch::Take()
{
  return g_interrupted.exchange(false);
}

LMTerminalInput::int_type LMTerminalInput::underflow()
{
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    // A signal noted after this test writes to the wake pipe, which ends the wait below.
    if (g_interrupted || g_stopSignal) return traits_type::eof();
    pollfd waits[2] = {{fd_, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    if (poll(waits, g_wake[0] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return traits_type::eof();
    }
    if (waits[1].revents & POLLIN) {
      char bytes[64];
      while (read(g_wake[0], bytes, sizeof bytes) > 0) {
      }
      continue;
    }
    if (waits[0].revents == 0) continue;
    const ssize_t got = read(fd_, buffer_, sizeof buffer_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {  // Ctrl-D, a terminal that hung up, or an error
      if (HungUp(fd_, got, errno)) NoteHangUp();
      return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(buffer_[0]);
  }
}

}  // namespace lumaris
