/*
 * Counts the runs under way in the process, so that a shutdown can refuse new ones and wait for
 * the count to reach 0. One mutex guards the count, the shutdown flag and the names, and one
 * condition variable wakes waiters both when the count reaches 0 and when the names change. Each
 * successful entry has to be paired with one Leave, which a ticket makes in its destructor and a
 * thread in its final action.
 */
#include "lodestore/Runs.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "tarvandcore/RKThread.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_allLeft;
std::uint32_t g_count = 0;      // guarded by g_mutex
bool g_shuttingDown = false;    // guarded by g_mutex
// The names of the runs, by id in the order given, and a version that each change moves on
// (guarded by g_mutex).
std::map<std::uint64_t, std::string> g_names;
std::uint64_t g_lastName = 0;
std::uint64_t g_namesVersion = 0;

}  // namespace

bool LSRuns::TryEnter() {
  std::lock_guard lock(g_mutex);
  if (g_shuttingDown) return false;
  ++g_count;
  return true;
}

void LSRuns::EnterNested() {
  // Unlike TryEnter, this ignores the shutdown flag, so the count can still rise after
  // BeginShutdown.
  std::lock_guard lock(g_mutex);
  ++g_count;
}

void LSRuns::Leave() {
  // Notify under the lock: the waiter may end the process as soon as it sees the count at 0.
  std::lock_guard lock(g_mutex);
  if (g_count > 0 && --g_count == 0) g_allLeft.notify_all();
}

std::uint64_t LSRuns::Name(std::string name) {
  std::lock_guard lock(g_mutex);
  g_names.emplace(++g_lastName, std::move(name));
  ++g_namesVersion;
  // WaitForRunsUntil also watches the names version, so a new name has to wake it.
  g_allLeft.notify_all();
  return g_lastName;
}

void LSRuns::Unname(std::uint64_t id) {
  std::lock_guard lock(g_mutex);
  if (g_names.erase(id) == 0) return;
  ++g_namesVersion;
  g_allLeft.notify_all();
}

std::vector<std::string> LSRuns::Names(std::uint64_t* version) {
  std::lock_guard lock(g_mutex);
  std::vector<std::string> names;
  names.reserve(g_names.size());
  for (const auto& named : g_names) names.push_back(named.second);
  if (version) *version = g_namesVersion;
  return names;
}

bool LSRuns::TryEnterThread(RKThread& thread) {
  // A refused thread gets no final action, as its Leave would take away another run's count.
  if (!TryEnter()) return false;
  thread.SetFinalAction(&LSRuns::Leave);
  return true;
}

void LSRuns::EnterNestedThread(RKThread& thread) {
  EnterNested();
  thread.SetFinalAction(&LSRuns::Leave);
}

std::uint32_t LSRuns::Count() {
  std::lock_guard lock(g_mutex);
  return g_count;
}

bool LSRuns::IsShuttingDown() {
  std::lock_guard lock(g_mutex);
  return g_shuttingDown;
}

std::uint32_t LSRuns::BeginShutdown() {
  std::lock_guard lock(g_mutex);
  g_shuttingDown = true;
  return g_count;
}

void LSRuns::WaitForRuns() {
  std::unique_lock lock(g_mutex);
  g_allLeft.wait(lock, [] { return g_count == 0; });
}

bool LSRuns::WaitForRunsUntil(std::chrono::steady_clock::time_point deadline, std::uint64_t version) {
  std::unique_lock lock(g_mutex);
  // Wakes at no runs, a version other than the caller's, or the deadline; the result tells only
  // whether the count is 0.
  g_allLeft.wait_until(lock, deadline, [version] { return g_count == 0 || g_namesVersion != version; });
  return g_count == 0;
}

void LSRuns::ReopenForTest() {
  std::lock_guard lock(g_mutex);
  g_shuttingDown = false;
}

LSRunTicket::LSRunTicket(Kind kind) : admitted_(true) {
  if (kind == NESTED)
    LSRuns::EnterNested();
  else
    admitted_ = LSRuns::TryEnter();
}

LSRunTicket::~LSRunTicket() {
  if (admitted_) LSRuns::Leave();
}
