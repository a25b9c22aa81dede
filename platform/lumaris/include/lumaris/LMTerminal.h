#pragma once
// The server's signals and the console's terminal. A Ctrl-C at the terminal and a stop signal
// (SIGTERM, SIGHUP, or SIGINT when the input is no terminal) are noted by their handlers, which also wake the console's read: a read of the
// terminal ends whether the signal comes while it waits or just before it begins, and whichever of
// the process's threads the signal reaches. A hang-up of the terminal that a read finds counts as
// SIGHUP.
#include <streambuf>

namespace lumaris {

// From now on SIGTERM, SIGHUP and SIGINT (unless it was ignored) are noted rather than ending the
// process. A read of standard input not begun yet then ends at once (it reads /dev/null from then on).
void CatchStopSignals();
// The number of a stop signal that came, else 0.
int StopSignal();

// While held, a Ctrl-C (SIGINT) is noted rather than ending the process; the handler held before is
// put back at the end.
class LMInterruptCatch {
 public:
  LMInterruptCatch();
  ~LMInterruptCatch();
  LMInterruptCatch(const LMInterruptCatch&) = delete;
  LMInterruptCatch& operator=(const LMInterruptCatch&) = delete;
  // Takes a Ctrl-C noted since the last call.
  static bool Take();
};

// The input of an interactive console: the bytes of descriptor `fd` as they are typed. A read ends
// (end of input) at a Ctrl-C or a stop signal not yet taken; once it is taken, after the stream's
// state is cleared, the next read waits for the terminal again. A read that finds the terminal hung
// up (its other side closed, whether or not it is the process's controlling terminal) ends and notes
// SIGHUP as the stop signal (StopSignal), unless one came already: the hangup the signal stands for.
class LMTerminalInput : public std::streambuf {
 public:
  explicit LMTerminalInput(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override;

 private:
  int fd_;
  char buffer_[4096];
};

}  // namespace lumaris
