#include "lodestore/Runs.h"

#include <condition_variable>
#include <mutex>

#include "tarvandcore/RKThread.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_allLeft;
std::uint32_t g_count = 0;      // guarded by g_mutex
bool g_shuttingDown = false;    // guarded by g_mutex

}  // namespace

bool LSRuns::TryEnter() {
  std::lock_guard lock(g_mutex);
  if (g_shuttingDown) return false;
  ++g_count;
  return true;
}

void LSRuns::EnterNested() {
  std::lock_guard lock(g_mutex);
  ++g_count;
}

void LSRuns::Leave() {
  // Notify under the lock: the waiter may end the process as soon as it sees the count at 0.
  std::lock_guard lock(g_mutex);
  if (g_count > 0 && --g_count == 0) g_allLeft.notify_all();
}

bool LSRuns::TryEnterThread(RKThread& thread) {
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
