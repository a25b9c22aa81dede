#pragma once
// A file that a running server writes (CRON.log): read whole, or waited for until it holds a text.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace watched {

// What the file at `path` holds (empty when there is none).
inline std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until the file `name` of `dir` holds `text`; false after two minutes without a change there.
inline bool WaitForFile(const std::string& dir, const std::string& name, const std::string& text)
{
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
    return false;
  bool found = false;
  for (;;) {
    found = ReadFile(dir + "/" + name).find(text) != std::string::npos;
    pollfd ready{watch, POLLIN, 0};
    if (found || poll(&ready, 1, 120'000) <= 0) break;
    char events[4096];
    if (read(watch, events, sizeof events) <= 0) break;
  }
  close(watch);
  return found;
}

}  // namespace watched
