/*
 * Collects console text per thread and writes it out one whole line at a time. The insertion
 * operators append UTF-8 to the calling thread's own buffer, and EndLine passes the finished line
 * to the sink, or to standard output, under one mutex. Threads can therefore share the single
 * stream from GlbGetCout without mixing text inside a line.
 */
#include "tarvandcore/RKConsole.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex gSinkMutex;
std::function<void(std::string_view)> gSink;  // guarded by gSinkMutex; empty: standard output

// The calling thread's unfinished line.
thread_local std::string tLine;

void WriteLine(std::string_view line) {
  std::lock_guard lock(gSinkMutex);
  // The sink runs with the mutex held, so it must not end a console line or replace the sink
  // itself: std::mutex is not recursive.
  if (gSink) {
    gSink(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace

RKConsoleStream& RKConsoleStream::operator<<(const char* text) {
  if (text) tLine += text;
  return *this;
}

RKConsoleStream& RKConsoleStream::operator<<(std::string_view text) {
  tLine += text;
  return *this;
}

RKConsoleStream& RKConsoleStream::operator<<(const RKString& text) {
  tLine += text.AsUTF8();
  return *this;
}

RKConsoleStream& RKConsoleStream::operator<<(const RKDateTime& t) { return *this << t.AsString(RKDateTime::localTimeZone); }

RKConsoleStream& RKConsoleStream::operator<<(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  tLine += buf;
  return *this;
}

RKConsoleStream& RKConsoleStream::EndLine() {
  tLine += '\n';
  std::string line;
  // The swap empties the buffer before the write, so the next insertion starts a new line even if
  // the sink throws.
  line.swap(tLine);
  WriteLine(line);
  return *this;
}

void RKConsoleStream::SetSinkForTest(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(gSinkMutex);
  gSink = std::move(sink);
}

RKConsoleStream& RKEndl(RKConsoleStream& s) { return s.EndLine(); }

RKConsoleStream& GlbGetCout(int) {
  static RKConsoleStream stream;
  return stream;
}
