#pragma once
// The background work of the modules (the scheduler's event runs and the threads they start),
// counted for the server's shutdown: once the shutdown begins, new runs are refused, and the server
// waits for the counted ones before it closes the database and unloads the module.
//
// A module counts a new run with TryEnter (a manual start, a trigger's run) and does not start it
// when that refuses; a thread or run started on behalf of one already counted (the worker thread of
// a threaded run, a group's steps) is counted with EnterNested, which never refuses, so that work
// under way can finish. A run counted in its caller's thread calls Leave as its very last action.
// A thread is counted through TryEnterThread or EnterNestedThread instead: the thread itself leaves
// the count once the module's callbacks have returned and been released, so that no module code
// runs after the count it was under reached zero (the server may be unloading the module by then).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lodestore/LSExport.h"

class RKThread;

class LS_API LSRuns {
 public:
  // Counts a new run: true, or false once the shutdown has begun (nothing is counted then).
  static bool TryEnter();
  // Counts a run or thread started by a counted run; admitted during the shutdown too.
  static void EnterNested();
  // Ends a counted run.
  static void Leave();

  // Counts a thread not started yet as a new run (TryEnter) or one started by a counted run
  // (EnterNested), and makes its end leave the count (its final action): after its callbacks and
  // their records are released, or when it is destroyed without having started. False when the
  // shutdown refused the new run: nothing is counted, the thread is left as it was.
  static bool TryEnterThread(RKThread& thread);
  static void EnterNestedThread(RKThread& thread);
  // How many runs and threads are counted now.
  static std::uint32_t Count();
  static bool IsShuttingDown();

  // The names of the runs under way, which the shutdown shows while it waits for them: a module
  // names a run it counts (Name: an id for Unname, never 0) and drops the name at the run's end.
  static std::uint64_t Name(std::string name);
  static void Unname(std::uint64_t id);
  // The names given and not dropped, in the order they were given; `version` (when given) receives a
  // number that changes with them.
  static std::vector<std::string> Names(std::uint64_t* version = nullptr);

  // The server's shutdown: refuses new runs from now on; returns how many are counted now.
  static std::uint32_t BeginShutdown();
  // Waits until no run or thread is counted (BeginShutdown first, else new runs may keep coming).
  static void WaitForRuns();
  // Waits as WaitForRuns, but no later than `deadline`, nor once the names differ from those of
  // `version` (Names): true when no run or thread is counted any more.
  static bool WaitForRunsUntil(std::chrono::steady_clock::time_point deadline, std::uint64_t version);

  // Tests: admit new runs again after a shutdown.
  static void ReopenForTest();
};

// Counts a run for a scope: a new run (refused during the shutdown) or a nested one (always).
class LS_API LSRunTicket {
 public:
  enum Kind { NEW_RUN, NESTED };
  explicit LSRunTicket(Kind kind);
  ~LSRunTicket();
  LSRunTicket(const LSRunTicket&) = delete;
  LSRunTicket& operator=(const LSRunTicket&) = delete;

  // False when the run was refused: the caller must not start it.
  bool Admitted() const { return admitted_; }

 private:
  bool admitted_;
};
