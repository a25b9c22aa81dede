#pragma once
// UTF-16 text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "tarvandcore/RKExport.h"

class RKDateTime;
class RKTimeZone;
class RKString;

// One argument of RKString::Format. Built implicitly from integers, floating-point numbers, pointers
// and texts (narrow text is UTF-8).
class RK_API RKFormatArg {
 public:
  enum Kind { SIGNED, UNSIGNED, DOUBLE, NARROW, WIDE, POINTER };

  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  RKFormatArg(T v) : kind_(SIGNED), s_(v) {}  // NOLINT
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
  RKFormatArg(T v) : kind_(UNSIGNED), u_(v) {}  // NOLINT
  RKFormatArg(double v) : kind_(DOUBLE), d_(v) {}             // NOLINT
  RKFormatArg(const char* v) : kind_(NARROW), narrow_(v ? v : "") {}  // NOLINT
  RKFormatArg(const std::string& v) : kind_(NARROW), narrow_(v) {}     // NOLINT
  RKFormatArg(std::string_view v) : kind_(NARROW), narrow_(v) {}       // NOLINT
  RKFormatArg(const char16_t* v) : kind_(WIDE), wide_(v ? v : u"") {}  // NOLINT
  RKFormatArg(const std::u16string& v) : kind_(WIDE), wide_(v) {}      // NOLINT
  RKFormatArg(const RKString& v);                                      // NOLINT
  RKFormatArg(const void* v) : kind_(POINTER), p_(v) {}                // NOLINT

  Kind kind_;
  union {
    long long s_;
    unsigned long long u_;
    double d_;
    const void* p_;
  };
  std::string_view narrow_;
  std::u16string_view wide_;
};

class RK_API RKString {
 public:
  // Masks of Compare and CollationKey; combine with |.
  enum CollatorEnumBits { EXACT_MATCH = 0, COLL_IGNORE_CASE = 1, COLL_IGNORE_ACCENT = 2 };

  RKString() = default;
  RKString(const char16_t* s) : itsString(s ? s : u"") {}  // NOLINT: implicit by design
  RKString(const char16_t* s, std::size_t n) : itsString(s, n) {}
  RKString(const unsigned short* s);  // NOLINT: the 16-bit text of other interfaces
  RKString(std::u16string s) : itsString(std::move(s)) {}  // NOLINT
  RKString(std::u16string_view s) : itsString(s) {}        // NOLINT
  // Narrow text is Latin-1: each byte becomes one code unit.
  RKString(const char* latin1);  // NOLINT
  RKString(std::size_t n, char16_t c) : itsString(n, c) {}

  static RKString FromUTF8(std::string_view utf8);
  static RKString FromLatin1(std::string_view latin1);
  // Radix-10 text of `v`.
  static RKString FromInt(long long v);
  // printf-like formatting, type-safe: each conversion (%d, %ld, %lld, %u, %x, %f, %g, %s, %ls, %c,
  // %p, flags, width and precision, "%%") takes the next argument whatever its integer width, so
  // "%ld" prints a 32-bit as well as a 64-bit value. %s and %ls take narrow (UTF-8) or wide text alike.
  template <class... A>
  static RKString Format(const char* fmt, const A&... args) {
    const RKFormatArg list[] = {RKFormatArg(args)..., RKFormatArg(0)};
    return FormatList(fmt, list, sizeof...(A));
  }
  static RKString FormatList(const char* fmt, const RKFormatArg* args, std::size_t count);

  // UTF-8 text; an unpaired surrogate becomes U+FFFD.
  std::string AsUTF8() const;
  const char16_t* c_str() const { return itsString.c_str(); }
  const char16_t* data() const { return itsString.data(); }
  const std::u16string& str() const { return itsString; }
  std::u16string_view view() const { return itsString; }
  std::size_t size() const { return itsString.size(); }
  std::size_t length() const { return itsString.size(); }
  bool empty() const { return itsString.empty(); }
  bool IsEmpty() const { return itsString.empty(); }
  char16_t operator[](std::size_t i) const { return itsString[i]; }
  void clear() { itsString.clear(); }

  // Exact (code-unit) equality and order.
  friend bool operator==(const RKString& a, const RKString& b) { return a.itsString == b.itsString; }
  friend bool operator!=(const RKString& a, const RKString& b) { return a.itsString != b.itsString; }
  friend bool operator<(const RKString& a, const RKString& b) { return a.itsString < b.itsString; }
  friend RKString operator+(const RKString& a, const RKString& b) { return RKString(a.itsString + b.itsString); }

  RKString& Append(const RKString& s) {
    itsString += s.itsString;
    return *this;
  }
  RKString& Append(char16_t c) {
    itsString += c;
    return *this;
  }
  RKString& operator+=(const RKString& s) { return Append(s); }
  RKString& operator+=(char16_t c) { return Append(c); }
  RKString& Assign(const RKString& s) {
    itsString = s.itsString;
    return *this;
  }

  static constexpr std::size_t npos = std::u16string::npos;
  // Position of the first occurrence of `what` at or after `from`, or npos.
  std::size_t Find(const RKString& what, std::size_t from = 0) const { return itsString.find(what.itsString, from); }
  std::size_t Find(char16_t c, std::size_t from = 0) const { return itsString.find(c, from); }
  // At most `count` code units from `pos` (clamped to the text).
  RKString SubString(std::size_t pos, std::size_t count = npos) const;

  // Signed order (-1, 0, 1) under `mask` (CollatorEnumBits): 0 compares code units exactly;
  // COLL_IGNORE_CASE makes "ABC" equal "abc"; COLL_IGNORE_ACCENT makes "é" equal "e". Masks other
  // than 0 order like the root collation of the Unicode collation algorithm.
  int Compare(const RKString& other, int mask) const;
  // Bytes whose order (memcmp, std::string::compare) is the order of Compare(.., mask): equal keys
  // for texts Compare finds equal. Meant to be stored once per text so that ordered indexes compare
  // cheap byte strings. Keys of different masks must not be mixed.
  std::string CollationKey(int mask) const;

  // Text to number: surrounding blanks are skipped, the rest must be a number as a whole and fit the
  // type; otherwise the result is 0 and *allParsed false.
  int AsInt(bool* allParsed = nullptr) const;
  std::int32_t AsLong(bool* allParsed = nullptr) const;
  std::uint32_t AsULong(bool* allParsed = nullptr) const;
  long long AsInt64(bool* allParsed = nullptr) const;
  double AsDouble(bool* allParsed = nullptr) const;
  // Text to date: "YYYY/MM/DD HH:MM:SS" or "YYYY/MM/DD" in the local time zone, or a whole number
  // of seconds since 1970-01-01 UTC; surrounding blanks are skipped. Otherwise (or outside
  // [RKDateTime::minimum, RKDateTime::maximum]) the result is the minimum and *allParsed false.
  RKDateTime AsRKDateTime(bool* allParsed = nullptr) const;
  // Same, the broken-down form read in `zone`.
  RKDateTime AsRKDateTime(const RKTimeZone& zone, bool* allParsed = nullptr) const;

 private:
  std::u16string itsString;
};

inline RKFormatArg::RKFormatArg(const RKString& v) : kind_(WIDE), wide_(v.view()) {}

template <>
struct std::hash<RKString> {
  std::size_t operator()(const RKString& s) const noexcept { return std::hash<std::u16string>()(s.str()); }
};
