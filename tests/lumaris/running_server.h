#pragma once
// A lumaris process that a test starts and talks to while it runs (LUMARIS_PATH names the program).
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A server started by the test in `dir`, reading its commands from a pipe, or at a terminal (a
// pseudo-terminal, where Ctrl-C and Ctrl-D reach it as a user types them): its controlling terminal,
// or one it was merely given (a session without a controlling terminal). What it prints is read as
// it comes. A `prepare` given runs in the server's process just before the program (at a pipe only):
// false ends it.
class RunningServer {
 public:
  enum class Input { pipe, terminal, otherTerminal };

  RunningServer(const std::string& dir, const std::vector<std::string>& args, Input input = Input::pipe,
                const std::function<bool()>& prepare = {})
  {
    std::vector<char*> argv{const_cast<char*>(LUMARIS_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (input == Input::terminal) {
      int terminal = -1;
      pid_ = forkpty(&terminal, nullptr, nullptr, nullptr);
      if (pid_ == 0) {
        if (chdir(dir.c_str()) != 0) _exit(99);
        execv(LUMARIS_PATH, argv.data());
        _exit(98);
      }
      in_ = terminal;
      out_ = dup(terminal);
      return;
    }
    if (input == Input::otherTerminal) {
      int terminal = -1, side = -1;
      if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) return;
      pid_ = fork();
      if (pid_ == 0) {
        // A session of its own without a controlling terminal: the terminal's hang-up sends no signal.
        setsid();
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(side, fd);
        close(side);
        close(terminal);
        if (chdir(dir.c_str()) != 0) _exit(99);
        execv(LUMARIS_PATH, argv.data());
        _exit(98);
      }
      close(side);
      in_ = terminal;
      out_ = dup(terminal);
      return;
    }
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      if (chdir(dir.c_str()) != 0 || (prepare && !prepare())) _exit(99);
      execv(LUMARIS_PATH, argv.data());
      _exit(98);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~RunningServer()
  {
    CloseInput();
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  void Send(const std::string& text) { ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  // The end of the input, as a closed pipe gives it (at a terminal the server keeps reading).
  void CloseInput()
  {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Reads the output until it holds `text` after what an earlier call found; false when the server
  // ended first. The time limit only bounds a hang, also of a server that never stops printing.
  bool WaitFor(const std::string& text)
  {
    const auto deadline = Deadline();
    for (;;) {
      const std::size_t at = seen_.find(text, found_);
      if (at != std::string::npos) {
        found_ = at + text.size();
        return true;
      }
      if (!ReadSome(deadline)) return false;
    }
  }
  // Reads the rest of the output and waits for the end; the exit code, or 128 + the signal (a server
  // that does not end is killed: 128 + SIGKILL).
  int Wait()
  {
    const auto deadline = Deadline();
    while (ReadSome(deadline)) {
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Closes the terminal's other side, as closing its window does (at a terminal), and waits for the
  // end as Wait does; what the server prints from then on is not seen.
  int HangUp()
  {
    CloseInput();
    if (out_ >= 0) close(out_);
    out_ = -1;
    int status = 0;
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    pollfd ended{process, POLLIN, 0};
    if (process < 0 || poll(&ended, 1, 120'000) <= 0) kill(pid_, SIGKILL);
    if (process >= 0) close(process);
    waitpid(pid_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t Pid() const { return pid_; }
  const std::string& Seen() const { return seen_; }

 private:
  using Clock = std::chrono::steady_clock;
  // Three minutes from now: far beyond what a wait takes on a busy machine under the sanitizers.
  static Clock::time_point Deadline() { return Clock::now() + std::chrono::minutes(3); }

  // False at the end of the output (at a terminal: once the server closed it) or at `deadline`.
  bool ReadSome(Clock::time_point deadline)
  {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{out_, POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool ended_ = false;
  std::size_t found_ = 0;
  std::string seen_;
};
