#pragma once
// UTF-16 text.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A text of UTF-16 code units, 16 bytes in all. Texts of up to 7 units are stored in the object
// itself; longer ones in a heap block. Either way the units are followed by a NUL.
class RK_API RKString {
 public:
  // Masks of Compare and CollationKey; combine with |.
  enum CollatorEnumBits { EXACT_MATCH = 0, COLL_IGNORE_CASE = 1, COLL_IGNORE_ACCENT = 2 };

  RKString() noexcept { SetEmpty(); }
  RKString(const char16_t* s) { Init(s, s ? std::char_traits<char16_t>::length(s) : 0); }  // NOLINT: implicit by design
  RKString(const char16_t* s, std::size_t n) { Init(s, n); }
  RKString(const unsigned short* s);  // NOLINT: the 16-bit text of other interfaces
  RKString(std::u16string s) { Init(s.data(), s.size()); }      // NOLINT
  RKString(std::u16string_view s) { Init(s.data(), s.size()); }  // NOLINT
  // Narrow text is Latin-1: each byte becomes one code unit.
  RKString(const char* latin1);  // NOLINT
  RKString(std::size_t n, char16_t c);

  RKString(const RKString& o) {
    if (o.IsHeap()) {
      Init(o.itsRep.heap.ptr, o.itsRep.heap.size);
    } else {
      itsRep = o.itsRep;
    }
  }
  // The source is left an empty text.
  RKString(RKString&& o) noexcept : itsRep(o.itsRep) { o.SetEmpty(); }
  RKString& operator=(const RKString& o) { return Assign(o); }
  RKString& operator=(RKString&& o) noexcept {
    if (this != &o) {
      if (IsHeap()) Release();
      itsRep = o.itsRep;
      o.SetEmpty();
    }
    return *this;
  }
  ~RKString() {
    if (IsHeap()) Release();
  }
  friend void swap(RKString& a, RKString& b) noexcept {
    const Rep t = a.itsRep;
    a.itsRep = b.itsRep;
    b.itsRep = t;
  }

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
  const char16_t* c_str() const { return data(); }
  const char16_t* data() const { return IsHeap() ? itsRep.heap.ptr : itsRep.units; }
  // A copy; view() reads without one.
  std::u16string str() const { return std::u16string(view()); }
  std::u16string_view view() const { return {data(), size()}; }
  std::size_t size() const { return IsHeap() ? itsRep.heap.size : kInline - itsRep.units[kInline]; }
  std::size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  bool IsEmpty() const { return empty(); }
  char16_t operator[](std::size_t i) const { return data()[i]; }
  // Also gives back the heap block of a long text.
  void clear() noexcept {
    if (IsHeap()) Release();
    SetEmpty();
  }

  // Exact (code-unit) equality and order.
  friend bool operator==(const RKString& a, const RKString& b) {
    // Short texts keep their unused units at 0, so their representations are equal exactly when
    // the texts are.
    if (!a.IsHeap() && !b.IsHeap()) return std::memcmp(&a.itsRep, &b.itsRep, sizeof(Rep)) == 0;
    return a.view() == b.view();
  }
  friend bool operator!=(const RKString& a, const RKString& b) { return !(a == b); }
  friend bool operator<(const RKString& a, const RKString& b) { return a.view() < b.view(); }
  friend RKString operator+(const RKString& a, const RKString& b) { return Concat(a.view(), b.view()); }

  RKString& Append(const RKString& s) {
    AppendUnits(s.data(), s.size());
    return *this;
  }
  RKString& Append(char16_t c) {
    const std::size_t n = itsRep.units[kInline];  // free inline units, when not on the heap
    if (n != 0 && n <= kInline) {
      itsRep.units[kInline - n] = c;
      itsRep.units[kInline] = static_cast<char16_t>(n - 1);  // 0 when full: the terminator
    } else {
      AppendUnits(&c, 1);
    }
    return *this;
  }
  RKString& operator+=(const RKString& s) { return Append(s); }
  RKString& operator+=(char16_t c) { return Append(c); }
  RKString& Assign(const RKString& s);

  static constexpr std::size_t npos = std::u16string::npos;
  // Position of the first occurrence of `what` at or after `from`, or npos.
  std::size_t Find(const RKString& what, std::size_t from = 0) const { return view().find(what.view(), from); }
  std::size_t Find(char16_t c, std::size_t from = 0) const { return view().find(c, from); }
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
  // Units a text may have and still be stored in the object.
  static constexpr std::size_t kInline = 7;
  // Set in `cap` of a text on the heap. It lies in the top bit of the last inline unit, which for a
  // short text holds 7 minus its size, never more than 7.
  static constexpr std::uint32_t kHeapFlag = 0x80000000u;

  // A text on the heap: a block of cap + 1 units, `size` of them used and then a NUL.
  struct Heap {
    char16_t* ptr;
    std::uint32_t size;
    std::uint32_t cap;  // units the block holds before the NUL, with kHeapFlag
  };
  // A short text: its units, then NULs up to the last unit, which holds 7 minus the size (so it is
  // the terminator of a text of 7 units).
  union Rep {
    char16_t units[kInline + 1];
    Heap heap;
  };

  bool IsHeap() const { return (itsRep.units[kInline] & 0x8000u) != 0; }
  void SetEmpty() noexcept {
    itsRep = Rep{};
    itsRep.units[kInline] = kInline;
  }
  // Frees the heap block; the representation is left for the caller to set.
  void Release() noexcept;
  // Sets up room for `n` units (this owning nothing) and returns where they go; the NUL after them
  // is in place.
  char16_t* Allocate(std::size_t n);
  void Init(const char16_t* s, std::size_t n) { std::char_traits<char16_t>::copy(Allocate(n), s, n); }
  void AppendUnits(const char16_t* s, std::size_t n);
  static RKString Concat(std::u16string_view a, std::u16string_view b);

  Rep itsRep;
};

static_assert(sizeof(RKString) == 16, "texts are held in every object: keep them at 16 bytes");
static_assert(std::endian::native == std::endian::little, "the heap flag overlaps the last inline unit");

inline RKFormatArg::RKFormatArg(const RKString& v) : kind_(WIDE), wide_(v.view()) {}

template <>
struct std::hash<RKString> {
  std::size_t operator()(const RKString& s) const noexcept { return std::hash<std::u16string_view>()(s.view()); }
};
