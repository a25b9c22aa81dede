/*
 * Converts text between UTF-8, UTF-16 and Latin-1, and backs the converter classes with these
 * functions. DecodeUTF8 does the checking for both the conversion to UTF-16 and the validity test,
 * so the two agree on what is malformed. Conversions do not fail on bad input: a malformed
 * sequence or lone surrogate becomes U+FFFD, and a character outside Latin-1 becomes a question
 * mark.
 */
#include "tarvandcore/RKConverter.h"
#include "tarvandcore/RKUTF8.h"

namespace {
constexpr char32_t kReplacement = 0xFFFD;

void AppendUTF16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // Beyond the 16-bit range a code point is split into two surrogates of 10 bits each: U+1F600
    // leaves 0xF600, whose upper bits 0x3D give D83D and lower bits 0x200 give DE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

void AppendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
}  // namespace

namespace {
// Reads the sequence at `i` of `s` (n bytes): its code point in `c` and the index after it. False for
// a bad sequence; `next` is then past the lead byte and the continuation bytes read.
bool DecodeUTF8(const unsigned char* s, std::size_t n, std::size_t i, char32_t& c, std::size_t& next) {
  const unsigned char b = s[i];
  if (b < 0x80) {
    c = b;
    next = i + 1;
    return true;
  }
  int extra = 0;
  // Smallest code point that needs this length. It rejects overlong forms: C0 80 decodes to 0,
  // which is below 0x80.
  char32_t min = 0;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, c = b & 0x07, min = 0x10000;
  } else {
    next = i + 1;
    return false;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= n || (s[j] & 0xC0) != 0x80) {
      // The offending byte is not consumed, so it is read again as a possible lead byte: E2 82 41
      // gives one U+FFFD and then the letter A.
      next = j;
      return false;
    }
    c = (c << 6) | (s[j] & 0x3F);
  }
  next = j;
  return c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}
}  // namespace

std::u16string RKUTF8ToUTF16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result, since no sequence yields more units than it has bytes; four bytes
  // give two units at most.
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      out += static_cast<char16_t>(s[i++]);
      continue;
    }
    char32_t c = 0;
    std::size_t next = i;
    if (DecodeUTF8(s, n, i, c, next)) AppendUTF16(out, c);
    else out += static_cast<char16_t>(kReplacement);
    i = next;
  }
  return out;
}

bool RKIsValidUTF8(std::string_view utf8, std::size_t* badOffset) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t c = 0;
    std::size_t next = i;
    if (!DecodeUTF8(s, n, i, c, next)) {
      // The offset is that of the lead byte, not of the byte at which decoding stopped.
      if (badOffset) *badOffset = i;
      return false;
    }
    i = next;
  }
  return true;
}

std::string RKUTF16ToUTF8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A high surrogate counts only with a low one right after it. An unpaired one of either kind
    // drops to the next branch, because UTF-8 has no valid form for it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUTF8(out, c);
  }
  return out;
}

RKStringConverter::RKStringConverter() = default;
RKStringConverter::~RKStringConverter() = default;

RKString RKStringConverter::ToRKString(std::string_view narrow) const { return RKString(RKUTF8ToUTF16(narrow)); }

std::string RKStringConverter::FromRKString(const RKString& text) const { return text.AsUTF8(); }

RKString RKLatinStringConverter::ToRKString(std::string_view narrow) const { return RKString::FromLatin1(narrow); }

std::string RKLatinStringConverter::FromRKString(const RKString& text) const {
  std::string out;
  out.reserve(text.size());
  // The test is made per UTF-16 unit, so a character stored as a surrogate pair comes out as two
  // question marks.
  for (char16_t c : text.view()) out += c <= 0xFF ? static_cast<char>(c) : '?';
  return out;
}
