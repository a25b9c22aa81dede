#pragma once
// The server console.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKExport.h"
#include "tarvandcore/RKString.h"

// A console stream. Pieces written by one thread collect in that thread's line buffer and reach the
// output as a whole at the end of the line, so lines of different threads never mix. Narrow text is
// UTF-8; RKString is written as UTF-8; a date-time as its local AsString.
class RK_API RKConsoleStream {
 public:
  RKConsoleStream& operator<<(const char* text);
  RKConsoleStream& operator<<(std::string_view text);
  RKConsoleStream& operator<<(const std::string& text) { return *this << std::string_view(text); }
  RKConsoleStream& operator<<(const RKString& text);
  RKConsoleStream& operator<<(const char16_t* text) { return *this << RKString(text); }
  RKConsoleStream& operator<<(const RKDateTime& t);
  RKConsoleStream& operator<<(char c) { return *this << std::string_view(&c, 1); }
  RKConsoleStream& operator<<(double v);
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>, int> = 0>
  RKConsoleStream& operator<<(T v) {
    return *this << std::string_view(std::to_string(v));
  }
  RKConsoleStream& operator<<(bool v) { return *this << (v ? "1" : "0"); }
  // Manipulators such as RKEndl.
  RKConsoleStream& operator<<(RKConsoleStream& (*manip)(RKConsoleStream&)) { return manip(*this); }

  // Ends the calling thread's line and writes it.
  RKConsoleStream& EndLine();

  // Tests: receive every finished line (with its '\n') instead of standard output; an empty function
  // restores standard output.
  static void SetSinkForTest(std::function<void(std::string_view)> sink);
};

// End of line on a console stream.
RK_API RKConsoleStream& RKEndl(RKConsoleStream& s);

// The console stream of `level` (every level writes to standard output).
RK_API RKConsoleStream& GlbGetCout(int level);
