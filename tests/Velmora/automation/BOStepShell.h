#pragma once
// The scheduler tests' fake shell.
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tarvandcore/RKSystem.h"

// The fake shell: each command exits with the code set for it (0 by default); it records the
// commands in the order they ran, the thread each ran on (the last run's) and the most threads the
// process had while one ran. A command set to wait blocks until the test releases it.
class StepShell {
 public:
  StepShell() : fake_([this](const std::string& command) { return Call(command); }) {}

  void ExitWith(const std::string& command, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    codes_[command] = code;
  }
  void Hold(const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = command;
  }
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return holding_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.clear();
    changed_.notify_all();
  }
  std::vector<std::string> Ran() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ran_;
  }
  std::thread::id ThreadOf(const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.at(command);
  }
  // The threads the commands ran on.
  std::set<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::thread::id> threads;
    for (const auto& [command, thread] : threads_) threads.insert(thread);
    return threads;
  }
  // The most threads the process had while a command ran.
  int MostThreads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostThreads_;
  }
  // The threads of this process now.
  static int LiveThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
  }

 private:
  int Call(const std::string& command) {
    const int threads = LiveThreads();
    std::unique_lock<std::mutex> lock(mutex_);
    mostThreads_ = std::max(mostThreads_, threads);
    ran_.push_back(command);
    threads_[command] = std::this_thread::get_id();
    if (command == held_) {
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return held_ != command; });
      holding_ = false;
    }
    const auto code = codes_.find(command);
    return code == codes_.end() ? 0 : code->second;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> codes_;              // guarded by mutex_
  std::string held_;                              // guarded by mutex_
  bool holding_ = false;                          // guarded by mutex_
  std::vector<std::string> ran_;                  // guarded by mutex_
  std::map<std::string, std::thread::id> threads_;  // guarded by mutex_
  int mostThreads_ = 0;                             // guarded by mutex_
  RKFakeShell fake_;
};
