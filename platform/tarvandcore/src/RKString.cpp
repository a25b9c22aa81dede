/*
 * Stores text in one of three forms and converts it to and from numbers, dates and other
 * encodings. Up to 14 Latin-1 characters lie in the object as bytes, up to 7 wider units lie there
 * as UTF-16, and anything else goes to a heap block with its size and capacity. Init and Allocate
 * pick the form, and reading methods such as Find go through view() so that they need not know it.
 * Parsing ignores outer blanks, demands that the whole remaining text fits, and reports failure
 * through an optional flag plus a fallback value.
 */
#include "tarvandcore/RKString.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

#include "tarvandcore/RKConverter.h"
#include "tarvandcore/RKDateTime.h"

// ---- storage --------------------------------------------------------------------------------------

namespace {

// Longest text: its size and capacity must leave the flag bit free.
constexpr std::size_t kMaxUnits = 0x7FFFFFFEu;

// Block capacity for at least `n` units: the block (units and NUL) is a whole number of 8 bytes,
// the allocator's granularity, so the rounding costs no memory.
std::size_t RoundCapacity(std::size_t n) {
  if (n > kMaxUnits) throw std::length_error("RKString: text too long");
  // The capacity leaves out the NUL: 100 units need 101 places, rounded up to 104, so the result
  // is 103. The minimum stops the longest text from rounding past the limit.
  return std::min(((n + 1 + 3) & ~std::size_t(3)) - 1, kMaxUnits);
}

char16_t* NewBlock(std::size_t cap) { return static_cast<char16_t*>(::operator new((cap + 1) * sizeof(char16_t))); }

}  // namespace

// Frees the block but leaves the pointer in place, so it may be called on a heap text only, and
// the caller must overwrite itsRep straight afterwards.
void RKString::Release() noexcept { ::operator delete(itsRep.heap.ptr); }

// Sets up room for `n` units and returns where the caller must write them. A block already held is
// not freed here, so the object must own none.
char16_t* RKString::Allocate(std::size_t n) {
  if (n <= kInline) {
    itsRep = Rep{};
    // The last unit holds the room left: 3 units store 4 there, and a full 7 store 0, which then
    // serves as the terminating NUL.
    itsRep.units[kInline] = static_cast<char16_t>(kInline - n);
    return itsRep.units;
  }
  const std::size_t cap = RoundCapacity(n);
  char16_t* block = NewBlock(cap);
  block[n] = 0;
  itsRep.heap = Heap{block, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(cap) | kHeapFlag};
  return block;
}

void RKString::Init(const char16_t* s, std::size_t n) {
  // The byte form is tried first because it holds twice as many characters. A single unit above
  // 0xFF rules it out, and Allocate then chooses between the inline and the heap form.
  if (n <= kNarrow && std::all_of(s, s + n, [](char16_t c) { return c <= 0xFF; })) {
    SetEmpty();
    for (std::size_t i = 0; i < n; ++i) itsRep.bytes[i] = static_cast<unsigned char>(s[i]);
    // One byte records both the form and the length.
    itsRep.bytes[kTagByte] = static_cast<unsigned char>(kNarrowTag + n);
    return;
  }
  std::char_traits<char16_t>::copy(Allocate(n), s, n);
}

RKString::RKString(const unsigned short* s) {
  const auto* p = reinterpret_cast<const char16_t*>(s);
  // A null pointer gives the empty text, since length() must not be called on it.
  Init(p, p ? std::char_traits<char16_t>::length(p) : 0);
}

RKString::RKString(const char* latin1) : RKString() {
  if (latin1) *this = FromLatin1(latin1);
}

RKString::RKString(std::size_t n, char16_t c) {
  if (n <= kNarrow && c <= 0xFF) {
    SetEmpty();
    std::memset(itsRep.bytes, c, n);
    itsRep.bytes[kTagByte] = static_cast<unsigned char>(kNarrowTag + n);
    return;
  }
  std::char_traits<char16_t>::assign(Allocate(n), n, c);
}

std::u16string RKString::str() const {
  const Units units = view();
  return std::u16string(units.begin(), units.end());
}

RKString& RKString::Assign(const RKString& s) {
  if (this == &s) return *this;
  // A text held inside the object is copied whole with itsRep. A block owned until now has to be
  // freed first, as the copy overwrites its pointer.
  if (!s.IsHeap()) {
    if (IsHeap()) Release();
    itsRep = s.itsRep;
    return *this;
  }
  const std::size_t n = s.itsRep.heap.size;
  // A long text reuses this block when it fits and would not leave most of it idle.
  if (IsHeap()) {
    const std::size_t cap = itsRep.heap.cap & ~kHeapFlag;
    // With a capacity of 103, texts of 51 to 103 units are copied into the existing block; a
    // shorter or longer one gets a new block.
    if (n <= cap && cap / 2 <= n) {
      std::char_traits<char16_t>::copy(itsRep.heap.ptr, s.itsRep.heap.ptr, n + 1);
      itsRep.heap.size = static_cast<std::uint32_t>(n);
      return *this;
    }
  }
  // The copy is made before anything changes, so a failed allocation leaves this text intact.
  // After the swap the old block is freed along with `copy`.
  RKString copy(s);
  swap(*this, copy);
  return *this;
}

RKString& RKString::Append(const RKString& s) {
  const Units units = s.view();
  AppendUnits(units.data(), units.size());
  return *this;
}

void RKString::AppendUnits(const char16_t* s, std::size_t n) {
  if (n == 0) return;
  const std::size_t old = size();
  // Subtracting from the limit avoids the overflow that adding the two lengths could cause.
  if (n > kMaxUnits - old) throw std::length_error("RKString: text too long");
  if (!IsHeap()) {
    // Both parts go through a buffer first: `s` may lie in this text.
    if (old + n <= kNarrow) {
      char16_t joined[kNarrow];
      for (std::size_t i = 0; i < old; ++i) joined[i] = (*this)[i];
      std::char_traits<char16_t>::copy(joined + old, s, n);
      // Init may overwrite itsRep here because no block is owned and both parts are already in the
      // buffer. It also picks the form anew: 10 Latin-1 characters plus 2 wider ones become a heap
      // text of 12 units.
      Init(joined, old + n);
      return;
    }
  } else if (n <= (itsRep.heap.cap & ~kHeapFlag) - old) {
    // `s` may lie in this text, but only before `old`: no overlap with where it goes.
    std::char_traits<char16_t>::copy(itsRep.heap.ptr + old, s, n);
    itsRep.heap.ptr[old + n] = 0;
    itsRep.heap.size = static_cast<std::uint32_t>(old + n);
    return;
  }
  // A new block; doubling keeps a run of appends linear. A text that leaves the object has more
  // than 14 units, or one beyond Latin-1 and more than 7: it is a heap text either way.
  const std::size_t cap = IsHeap() ? itsRep.heap.cap & ~kHeapFlag : kNarrow;
  // One character added to a full 14-character text doubles 14 to 28, which rounds to a capacity
  // of 31; the next growth gives 63. Capping the doubled value keeps a text that still fits from
  // being refused.
  const std::size_t newCap = RoundCapacity(std::max(old + n, std::min(2 * cap, kMaxUnits)));
  char16_t* block = NewBlock(newCap);
  // Indexing reads the old units whichever form they are stored in, so one loop serves all three.
  for (std::size_t i = 0; i < old; ++i) block[i] = (*this)[i];
  std::char_traits<char16_t>::copy(block + old, s, n);  // before the old block goes: `s` may be in it
  block[old + n] = 0;
  if (IsHeap()) Release();
  itsRep.heap = Heap{block, static_cast<std::uint32_t>(old + n), static_cast<std::uint32_t>(newCap) | kHeapFlag};
}

RKString RKString::Concat(std::u16string_view a, std::u16string_view b) {
  if (b.size() > kMaxUnits || a.size() > kMaxUnits - b.size()) throw std::length_error("RKString: text too long");
  const std::size_t n = a.size() + b.size();
  // A short result goes through a buffer so that the constructor can choose the byte form;
  // Allocate alone would not consider it.
  if (n <= kNarrow) {
    char16_t joined[kNarrow];
    std::char_traits<char16_t>::copy(joined, a.data(), a.size());
    std::char_traits<char16_t>::copy(joined + a.size(), b.data(), b.size());
    return RKString(joined, n);
  }
  RKString r;
  char16_t* d = r.Allocate(n);
  std::char_traits<char16_t>::copy(d, a.data(), a.size());
  std::char_traits<char16_t>::copy(d + a.size(), b.data(), b.size());
  return r;
}

RKString operator+(const RKString& a, const RKString& b) {
  const RKString::Units ua = a.view(), ub = b.view();
  return RKString::Concat(ua, ub);
}

bool operator<(const RKString& a, const RKString& b) {
  const RKString::Units ua = a.view(), ub = b.view();
  // The order is that of UTF-16 units, not of any language, and it is case-sensitive. Characters
  // stored as surrogate pairs sort before those from U+E000 to U+FFFF.
  return std::u16string_view(ua) < std::u16string_view(ub);
}

RKString RKString::FromUTF8(std::string_view utf8) { return RKString(RKUTF8ToUTF16(utf8)); }

RKString RKString::FromLatin1(std::string_view latin1) {
  RKString r;
  if (latin1.size() <= kNarrow) {
    std::memcpy(r.itsRep.bytes, latin1.data(), latin1.size());
    r.itsRep.bytes[kTagByte] = static_cast<unsigned char>(kNarrowTag + latin1.size());
    return r;
  }
  char16_t* d = r.Allocate(latin1.size());
  // The step through unsigned char prevents sign extension where char is signed: byte E9 must
  // become 00E9, not FFE9.
  for (char c : latin1) *d++ = static_cast<char16_t>(static_cast<unsigned char>(c));
  return r;
}

RKString RKString::FromInt(long long v) { return FromLatin1(std::to_string(v)); }

RKString RKString::FromDouble(double v) {
  char text[32];
  // Fifteen digits keep the usual decimal look: 0.1 prints as 0.1, where seventeen digits would
  // show 0.10000000000000001.
  int n = std::snprintf(text, sizeof text, "%.15g", v);
  // Only a value above 1e308 in magnitude can round up past the largest double.
  if (std::isfinite(v) && std::fabs(v) > 1e308) {
    double back = 0;
    // The largest double prints as 1.79769313486232e+308, slightly more than itself, and could not
    // be read back; such values are printed again with 17 digits.
    if (std::from_chars(text, text + n, back).ec == std::errc::result_out_of_range)
      n = std::snprintf(text, sizeof text, "%.17g", v);
  }
  return FromLatin1(std::string_view(text, static_cast<std::size_t>(n)));
}

std::string RKString::AsUTF8() const {
  const Units units = view();
  return RKUTF16ToUTF8(units);
}

std::size_t RKString::Find(const RKString& what, std::size_t from) const {
  const Units mine = view(), theirs = what.view();
  return std::u16string_view(mine).find(std::u16string_view(theirs), from);
}

std::size_t RKString::Find(char16_t c, std::size_t from) const {
  const Units mine = view();
  return std::u16string_view(mine).find(c, from);
}

RKString RKString::SubString(std::size_t pos, std::size_t count) const {
  const Units units = view();
  const std::u16string_view v = units;
  // substr throws for a position past the end, so that case is answered here with an empty text. A
  // count that runs past the end is cut by substr itself.
  if (pos >= v.size()) return RKString();
  return RKString(v.substr(pos, count));
}

// ---- formatting ----------------------------------------------------------------------------------

namespace {

std::string ArgAsUTF8(const RKFormatArg& a) {
  switch (a.kind_) {
    case RKFormatArg::NARROW:
      // Narrow text is passed on unchanged and is taken as UTF-8, because FormatList decodes its
      // finished output that way.
      return std::string(a.narrow_);
    case RKFormatArg::WIDE:
      return RKUTF16ToUTF8(a.wide_);
    case RKFormatArg::TEXT:
      return static_cast<const RKString*>(a.p_)->AsUTF8();
    case RKFormatArg::SIGNED:
      return std::to_string(a.s_);
    case RKFormatArg::UNSIGNED:
      return std::to_string(a.u_);
    case RKFormatArg::DOUBLE: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", a.d_);
      return buf;
    }
    case RKFormatArg::POINTER: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", a.p_);
      return buf;
    }
  }
  return {};
}

long long ArgAsSigned(const RKFormatArg& a) {
  switch (a.kind_) {
    case RKFormatArg::SIGNED:
      return a.s_;
    case RKFormatArg::UNSIGNED:
      // A value above the signed range turns negative here but keeps its bits, so the unsigned
      // conversions of FormatList restore it by casting back.
      return static_cast<long long>(a.u_);
    case RKFormatArg::DOUBLE:
      return static_cast<long long>(a.d_);
    default:
      // Text or a pointer given to a numeric conversion counts as 0.
      return 0;
  }
}

double ArgAsDouble(const RKFormatArg& a) {
  switch (a.kind_) {
    case RKFormatArg::SIGNED:
      return static_cast<double>(a.s_);
    case RKFormatArg::UNSIGNED:
      return static_cast<double>(a.u_);
    case RKFormatArg::DOUBLE:
      return a.d_;
    default:
      return 0;
  }
}

// snprintf into a std::string with a format built by the caller (one conversion).
template <class T>
void AppendFormatted(std::string& out, const std::string& directive, T value) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, directive.c_str(), value);
  if (n < 0) return;
  // snprintf returns the full length even when it had to cut the output. A result of 128
  // characters or more is therefore formatted a second time into a string of the right size, whose
  // extra place for the NUL is then dropped.
  if (static_cast<std::size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), directive.c_str(), value);
  big.resize(static_cast<std::size_t>(n));
  out += big;
}

}  // namespace

// Works like printf, but the stored kind of each argument decides how it is read, not the format.
// Each directive is rebuilt from its flags, width and precision with a length that suits the
// stored value: "%5ld" becomes "%5lld", and 42 prints with three leading blanks.
RKString RKString::FormatList(const char* fmt, const RKFormatArg* args, std::size_t count) {
  std::string out;
  std::size_t next = 0;
  const RKFormatArg none(0);
  // Directives beyond the last argument receive `none`, so the array is not read past its end.
  auto take = [&]() -> const RKFormatArg& { return next < count ? args[next++] : none; };
  for (const char* p = fmt ? fmt : ""; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    ++p;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    std::string directive = "%";
    while (*p && std::string_view("-+ #0").find(*p) != std::string_view::npos) directive += *p++;
    if (*p == '*') {
      // A star uses up an argument ahead of the value itself, as in printf. A negative width
      // yields a minus sign in the directive, which means left alignment.
      directive += std::to_string(ArgAsSigned(take()));
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') directive += *p++;
    }
    if (*p == '.') {
      directive += *p++;
      if (*p == '*') {
        directive += std::to_string(ArgAsSigned(take()));
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') directive += *p++;
      }
    }
    // Length modifiers say nothing here: the argument knows its own width.
    while (*p && std::string_view("hlLqjzt").find(*p) != std::string_view::npos) ++p;
    // A format that ends inside a directive is treated as if it ended in `d`.
    const char conv = *p ? *p++ : 'd';
    const RKFormatArg& a = take();
    switch (conv) {
      case 'd':
      case 'i':
        // An unsigned argument keeps its unsigned form even under `d`, so the largest 64-bit value
        // does not print as -1.
        if (a.kind_ == RKFormatArg::UNSIGNED) {
          AppendFormatted(out, directive + "llu", a.u_);
        } else {
          AppendFormatted(out, directive + "lld", ArgAsSigned(a));
        }
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        AppendFormatted(out, directive + "ll" + conv, static_cast<unsigned long long>(ArgAsSigned(a)));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        AppendFormatted(out, directive + conv, ArgAsDouble(a));
        break;
      case 'c': {
        const auto c = static_cast<char32_t>(ArgAsSigned(a));
        std::u16string one;
        // Only a single UTF-16 unit is accepted; a larger code gives an empty string. The result
        // is printed as a string because one unit can take up to three bytes in UTF-8.
        if (c < 0x10000) one += static_cast<char16_t>(c);
        AppendFormatted(out, directive + "s", RKUTF16ToUTF8(one).c_str());
        break;
      }
      case 'p':
        AppendFormatted(out, directive + "p", a.kind_ == RKFormatArg::POINTER ? a.p_ : nullptr);
        break;
      case 's':
      case 'S':
        AppendFormatted(out, directive + "s", ArgAsUTF8(a).c_str());
        break;
      default:
        // An unknown letter inserts the argument in its plain form and drops flags, width and
        // precision. This covers `n` as well, which therefore stores nothing.
        out += ArgAsUTF8(a);
        break;
    }
  }
  return FromUTF8(out);
}

// ---- text to number --------------------------------------------------------------------------------

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A whole decimal integer with an optional sign, within [lo, hi].
bool ParseInteger(std::u16string_view text, long long lo, unsigned long long hi, long long& signedOut,
                  unsigned long long& unsignedOut) {
  std::u16string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == u'+' || s.front() == u'-')) {
    negative = s.front() == u'-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  unsigned long long magnitude = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    const unsigned d = static_cast<unsigned>(c - u'0');
    // Tests whether another digit would overflow before it is added: after 1844674407370955161 a 5
    // still fits into 64 bits, a 6 does not.
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  if (negative) {
    // Minus zero is accepted for unsigned types too, which is why it is handled before the check
    // of the lower limit.
    if (magnitude == 0) {
      signedOut = 0;
      unsignedOut = 0;
      return true;
    }
    if (lo >= 0) return false;
    // The smallest value has no positive counterpart, so both sides are shifted by one: for a
    // 32-bit type, magnitude 2147483648 becomes 2147483647 and just passes. The next line undoes
    // the shift without overflow.
    if (magnitude - 1 > static_cast<unsigned long long>(-(lo + 1))) return false;
    signedOut = -static_cast<long long>(magnitude - 1) - 1;
    unsignedOut = 0;
    return true;
  }
  if (magnitude > hi) return false;
  signedOut = static_cast<long long>(magnitude);
  unsignedOut = magnitude;
  return true;
}

template <class T>
T ParseAs(std::u16string_view text, bool* allParsed) {
  long long s = 0;
  unsigned long long u = 0;
  const bool ok = ParseInteger(text, static_cast<long long>(std::numeric_limits<T>::min()),
                               static_cast<unsigned long long>(std::numeric_limits<T>::max()), s, u);
  if (allParsed) *allParsed = ok;
  // Nothing is read in part: "12abc" gives 0, not 12. Only the flag tells a failure from a genuine
  // 0.
  if (!ok) return T(0);
  if constexpr (std::is_signed_v<T>) {
    return static_cast<T>(s);
  } else {
    return static_cast<T>(u);
  }
}

}  // namespace

int RKString::AsInt(bool* allParsed) const {
  const Units units = view();
  return ParseAs<int>(units, allParsed);
}
std::int32_t RKString::AsLong(bool* allParsed) const {
  const Units units = view();
  return ParseAs<std::int32_t>(units, allParsed);
}
std::uint32_t RKString::AsULong(bool* allParsed) const {
  const Units units = view();
  return ParseAs<std::uint32_t>(units, allParsed);
}
long long RKString::AsInt64(bool* allParsed) const {
  const Units units = view();
  return ParseAs<long long>(units, allParsed);
}

double RKString::AsDouble(bool* allParsed) const {
  // Cleared first, so that the early returns below report failure without further steps.
  if (allParsed) *allParsed = false;
  const Units units = view();
  std::u16string_view s = Trim(units);
  std::string narrow;
  narrow.reserve(s.size());
  for (char16_t c : s) {
    if (c >= 0x80) return 0;
    narrow += static_cast<char>(c);
  }
  std::string_view body = narrow;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // from_chars does not accept a leading plus, so the sign was removed above. It does accept a
  // minus, and without this test "+-5" would be read as -5.
  if (body.empty() || body.front() == '+' || body.front() == '-') return 0;
  double v = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  // Trailing characters and values out of range, such as 1e999, both give 0. from_chars ignores
  // the locale, so the decimal separator is a point.
  if (ec != std::errc() || end != body.data() + body.size()) return 0;
  if (allParsed) *allParsed = true;
  return negative ? -v : v;
}

// ---- text to date ----------------------------------------------------------------------------------

namespace {

// Reads 1..maxDigits digits at `pos`; exactly `maxDigits` when `exact`.
bool ReadNumber(std::u16string_view s, std::size_t& pos, int maxDigits, bool exact, int& out) {
  int n = 0;
  out = 0;
  // Stops after `maxDigits` digits and leaves the rest for the caller's next check. The callers
  // ask for at most five, so the sum stays within an int.
  while (pos < s.size() && n < maxDigits && s[pos] >= u'0' && s[pos] <= u'9') {
    out = out * 10 + (s[pos] - u'0');
    ++pos;
    ++n;
  }
  return exact ? n == maxDigits : n > 0;
}

// Moves `pos` only on a match.
bool Expect(std::u16string_view s, std::size_t& pos, char16_t c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

bool ParseDate(std::u16string_view text, const RKTimeZone& zone, RKDateTime& out) {
  const std::u16string_view s = Trim(text);
  if (s.empty()) return false;
  // A number of seconds.
  if (s.find(u'/') == std::u16string_view::npos) {
    long long v = 0;
    unsigned long long u = 0;
    // Text without a slash is a count of seconds since 1970, limited to the range of RKDateTime; a
    // negative count is refused.
    if (!ParseInteger(s, 0, static_cast<unsigned long long>(RKDateTime::kMaximum), v, u)) return false;
    out = RKDateTime(v);
    return true;
  }
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Four digits, or five from 10000 on: the latest date falls in the year 10000 on the clocks east of UTC.
  const std::size_t yearStart = pos;
  // The value check refuses padded years: "02024/1/1" fails while "10000/1/1" passes. Month and
  // day may have one digit or two.
  if (!ReadNumber(s, pos, 5, false, year) || pos - yearStart < 4 || (pos - yearStart == 5 && year < 10000) ||
      !Expect(s, pos, u'/') || !ReadNumber(s, pos, 2, false, month) ||
      !Expect(s, pos, u'/') || !ReadNumber(s, pos, 2, false, day)) {
    return false;
  }
  // The time is optional and defaults to midnight, but once anything follows the day, hour, minute
  // and second must all be there.
  if (pos < s.size()) {
    if (!Expect(s, pos, u' ')) return false;
    while (pos < s.size() && s[pos] == u' ') ++pos;
    if (!ReadNumber(s, pos, 2, false, hour) || !Expect(s, pos, u':') || !ReadNumber(s, pos, 2, false, minute) ||
        !Expect(s, pos, u':') || !ReadNumber(s, pos, 2, false, second) || pos != s.size()) {
      return false;
    }
  }
  // FromParts checks only the year and the final instant, and would carry other excess over: 31
  // February 2024 would turn into 2 March.
  if (month < 1 || month > 12 || day < 1 || day > RKDate::days_in_month(month, year) || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  try {
    out = RKDateTime::FromParts(year, month, day, hour, minute, second, zone);
    return true;
  } catch (const RKDateException&) {
  }
  // Beyond the range on this clock. The limits' own texts in UTC still name them, so that
  // "1970/01/01 00:00:00" east of UTC and "9999/12/31 23:59:59" west of it are the earliest and the
  // latest date; no date of the range prints as either text there.
  const std::int64_t asUtc = std::int64_t(RKDate(day, month, year).GetDayCount()) * 86400 + hour * 3600 +
                             minute * 60 + second;
  if (asUtc != RKDateTime::kMinimum && asUtc != RKDateTime::kMaximum) return false;
  out = RKDateTime(asUtc);
  return true;
}

}  // namespace

RKDateTime RKString::AsRKDateTime(bool* allParsed) const { return AsRKDateTime(RKDateTime::localTimeZone, allParsed); }

RKDateTime RKString::AsRKDateTime(const RKTimeZone& zone, bool* allParsed) const {
  RKDateTime t;
  const Units units = view();
  const bool ok = ParseDate(units, zone, t);
  if (allParsed) *allParsed = ok;
  // A failure returns the earliest date, which is also a valid result, so callers that must tell
  // the two apart need the flag.
  return ok ? t : RKDateTime::minimum;
}
