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
  enum Kind { SIGNED, UNSIGNED, DOUBLE, NARROW, WIDE, POINTER, TEXT };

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
  RKFormatArg(const RKString& v);                                      // NOLINT: held by address (TEXT)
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

// A text of UTF-16 code units, 16 bytes in all. A text of up to 14 units that are all Latin-1 (below
// U+0100), as codes are, is stored in the object one byte a unit; another text of up to 7 units in
// the object as UTF-16; a longer one in a heap block of UTF-16 units followed by a NUL. The form
// follows from the units alone, so equal texts are stored alike.
//
// The units are read through view(), size() and operator[]. A text stored as UTF-16 hands out its
// own units; one stored a byte a unit is widened into the view object it returns (no shared buffer,
// so concurrent readers never write). A view converts to std::u16string_view only as a named object
// (`const auto units = text.view();`), so that a std::u16string_view never outlives the units it
// reads.
class RK_API RKString {
 public:
  // Masks of Compare and CollationKey; combine with |.
  enum CollatorEnumBits { EXACT_MATCH = 0, COLL_IGNORE_CASE = 1, COLL_IGNORE_ACCENT = 2 };

 private:
  // Latin-1 units a text may have and still be stored in the object a byte a unit.
  static constexpr std::size_t kNarrow = 14;
  // Other units a text may have and still be stored in the object.
  static constexpr std::size_t kInline = 7;

 public:
  // The code units of a text (see above): read in place or widened into this object.
  class Units {
   public:
    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;
    const char16_t* data() const& { return itsData; }
    std::size_t size() const { return itsSize; }
    bool empty() const { return itsSize == 0; }
    const char16_t* begin() const& { return itsData; }
    const char16_t* end() const& { return itsData + itsSize; }
    char16_t operator[](std::size_t i) const { return itsData[i]; }
    operator std::u16string_view() const& { return {itsData, itsSize}; }  // NOLINT: implicit by design
    // A view of a temporary would dangle once the statement ends.
    operator std::u16string_view() const&& = delete;

   private:
    friend class RKString;
    explicit Units(const RKString& s);
    const char16_t* itsData;
    std::size_t itsSize;
    char16_t itsWide[kNarrow + 1];  // the units of a text stored a byte a unit, and a NUL
  };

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
      std::char_traits<char16_t>::copy(Allocate(o.itsRep.heap.size), o.itsRep.heap.ptr, o.itsRep.heap.size);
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
  // Text of `v` to 15 significant digits ("%.15g"), which AsDouble reads back: where the 15-digit
  // form of a finite value would lie beyond the largest double (1.7976931348623157e308 rounds to
  // 1.79769313486232e+308), 17 digits, which give the value itself.
  static RKString FromDouble(double v);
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
  Units view() const { return Units(*this); }
  // A copy; view() reads without one.
  std::u16string str() const;
  std::size_t size() const {
    const unsigned tag = Tag();
    if (tag & kHeapTag) return itsRep.heap.size;
    if (tag) return tag - kNarrowTag;
    return kInline - itsRep.units[kInline];
  }
  std::size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  bool IsEmpty() const { return empty(); }
  char16_t operator[](std::size_t i) const {
    const unsigned tag = Tag();
    if (tag & kHeapTag) return itsRep.heap.ptr[i];
    if (tag) return itsRep.bytes[i];
    return itsRep.units[i];
  }
  // Whether the text has a heap block (only texts too long to be stored in the object do).
  bool UsesHeap() const { return IsHeap(); }
  // Also gives back the heap block of a long text.
  void clear() noexcept {
    if (IsHeap()) Release();
    SetEmpty();
  }

  // Exact (code-unit) equality and order.
  friend bool operator==(const RKString& a, const RKString& b) {
    // Texts in the object keep their unused bytes at 0 and equal texts have the same form, so their
    // representations are equal exactly when the texts are; a text on the heap is never equal to one
    // in the object.
    if (!a.IsHeap() && !b.IsHeap()) return std::memcmp(&a.itsRep, &b.itsRep, sizeof(Rep)) == 0;
    if (!a.IsHeap() || !b.IsHeap() || a.itsRep.heap.size != b.itsRep.heap.size) return false;
    return std::char_traits<char16_t>::compare(a.itsRep.heap.ptr, b.itsRep.heap.ptr, a.itsRep.heap.size) == 0;
  }
  friend bool operator!=(const RKString& a, const RKString& b) { return !(a == b); }
  friend bool operator<(const RKString& a, const RKString& b);
  friend RKString operator+(const RKString& a, const RKString& b);

  RKString& Append(const RKString& s);
  RKString& Append(char16_t c) {
    const unsigned tag = Tag();
    if (tag && !(tag & kHeapTag) && c <= 0xFF && tag - kNarrowTag < kNarrow) {
      itsRep.bytes[tag - kNarrowTag] = static_cast<unsigned char>(c);
      itsRep.bytes[kTagByte] = static_cast<unsigned char>(tag + 1);
      return *this;
    }
    AppendUnits(&c, 1);
    return *this;
  }
  RKString& operator+=(const RKString& s) { return Append(s); }
  RKString& operator+=(char16_t c) { return Append(c); }
  RKString& Assign(const RKString& s);

  static constexpr std::size_t npos = std::u16string::npos;
  // Position of the first occurrence of `what` at or after `from`, or npos.
  std::size_t Find(const RKString& what, std::size_t from = 0) const;
  std::size_t Find(char16_t c, std::size_t from = 0) const;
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
  // of seconds since 1970-01-01 UTC; surrounding blanks are skipped. Every date of
  // [RKDateTime::minimum, RKDateTime::maximum] reads back from its AsString in the zone (the year
  // 10000 east of UTC, 1969 west of it); "1970/01/01 00:00:00" and "9999/12/31 23:59:59", where they
  // lie beyond the range on the zone's clock, are the minimum and the maximum. Otherwise (or outside
  // the range) the result is the minimum and *allParsed false.
  RKDateTime AsRKDateTime(bool* allParsed = nullptr) const;
  // Same, the broken-down form read in `zone`.
  RKDateTime AsRKDateTime(const RKTimeZone& zone, bool* allParsed = nullptr) const;

 private:
  // The last byte of the representation tells the form: 0 for UTF-16 in the object (it is the high
  // byte of the last unit, which holds 7 minus the size, never more than 7); kNarrowTag plus the
  // size for a text stored a byte a unit; kHeapTag set (the top bit of `cap`) for a text on the heap.
  static constexpr std::size_t kTagByte = 15;
  static constexpr unsigned kNarrowTag = 0x40;
  static constexpr unsigned kHeapTag = 0x80;
  static constexpr std::uint32_t kHeapFlag = 0x80000000u;

  // A text on the heap: a block of cap + 1 units, `size` of them used and then a NUL.
  struct Heap {
    char16_t* ptr;
    std::uint32_t size;
    std::uint32_t cap;  // units the block holds before the NUL, with kHeapFlag
  };
  // A text in the object: UTF-16 units, then NULs up to the last unit, which holds 7 minus the size
  // (so it is the terminator of a text of 7 units); or bytes, NULs up to byte 14, then the tag.
  union Rep {
    char16_t units[kInline + 1];
    unsigned char bytes[16];
    Heap heap;
  };

  unsigned Tag() const { return itsRep.bytes[kTagByte]; }
  bool IsHeap() const { return (Tag() & kHeapTag) != 0; }
  void SetEmpty() noexcept {
    itsRep = Rep{};
    itsRep.bytes[kTagByte] = kNarrowTag;
  }
  // Frees the heap block; the representation is left for the caller to set.
  void Release() noexcept;
  // Sets up room for `n` UTF-16 units (this owning nothing) in the object (n <= 7) or on the heap,
  // and returns where they go; the NUL after them is in place. The caller makes sure that the units
  // it writes could not be stored a byte a unit.
  char16_t* Allocate(std::size_t n);
  // Stores the units in the form they call for (this owning nothing; `s` not in this text).
  void Init(const char16_t* s, std::size_t n);
  void AppendUnits(const char16_t* s, std::size_t n);
  static RKString Concat(std::u16string_view a, std::u16string_view b);

  Rep itsRep;
};

inline RKString::Units::Units(const RKString& s) {
  const unsigned tag = s.Tag();
  if (tag & kHeapTag) {
    itsData = s.itsRep.heap.ptr;
    itsSize = s.itsRep.heap.size;
  } else if (tag) {
    itsSize = tag - kNarrowTag;
    for (std::size_t i = 0; i <= kNarrow; ++i) itsWide[i] = s.itsRep.bytes[i];  // byte 14 is the NUL
    itsData = itsWide;
  } else {
    itsData = s.itsRep.units;
    itsSize = kInline - s.itsRep.units[kInline];
  }
}

static_assert(sizeof(RKString) == 16, "texts are held in every object: keep them at 16 bytes");
static_assert(std::endian::native == std::endian::little, "the heap flag and the tag share the last byte");

inline RKFormatArg::RKFormatArg(const RKString& v) : kind_(TEXT), p_(&v) {}

template <>
struct std::hash<RKString> {
  std::size_t operator()(const RKString& s) const noexcept {
    const RKString::Units units = s.view();
    return std::hash<std::u16string_view>()(units);
  }
};
