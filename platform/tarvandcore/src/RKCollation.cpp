// Ordering of texts under the masks of RKString::Compare, and their sort keys.
//
// Masks other than EXACT_MATCH use the root collation of ICU:
//   COLL_IGNORE_CASE                      secondary strength (accents count, case does not)
//   COLL_IGNORE_ACCENT                    primary strength plus the case level (case counts)
//   COLL_IGNORE_CASE | COLL_IGNORE_ACCENT primary strength
// Compare has a fast path for texts made of ASCII only. It must order exactly like ICU, because the
// sort keys (always ICU's) and Compare are used side by side: an index sorted by keys is searched with
// Compare. The fast path therefore takes its weights from ICU itself (see AsciiWeights).
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "tarvandcore/RKString.h"

namespace {

constexpr int kMaskCount = 4;

struct Collation {
  std::unique_ptr<icu::Collator> collators[kMaskCount];  // by mask; [0] unused
  // Primary rank of each ASCII character (0: ignorable), from ICU's primary sort keys.
  std::array<std::uint16_t, 128> asciiRank{};
  bool ok = false;

  Collation() {
    UErrorCode status = U_ZERO_ERROR;
    for (int mask = 1; mask < kMaskCount; ++mask) {
      std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
      if (U_FAILURE(status) || !c) return;
      c->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
      if (mask & RKString::COLL_IGNORE_ACCENT) {
        c->setStrength(icu::Collator::PRIMARY);
        if (!(mask & RKString::COLL_IGNORE_CASE)) c->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
      } else {
        c->setStrength(icu::Collator::SECONDARY);
      }
      if (U_FAILURE(status)) return;
      collators[mask] = std::move(c);
    }
    // Rank the ASCII characters by their primary keys; equal keys (a/A) share a rank.
    const icu::Collator& primary = *collators[RKString::COLL_IGNORE_CASE | RKString::COLL_IGNORE_ACCENT];
    const std::string empty = Key(primary, u"", 0);
    std::map<std::string, std::uint16_t> ranks;
    std::array<std::string, 128> keys;
    for (char16_t c = 0; c < 128; ++c) {
      keys[c] = Key(primary, &c, 1);
      if (keys[c] != empty) ranks[keys[c]] = 0;
    }
    std::uint16_t next = 1;
    for (auto& [key, rank] : ranks) rank = next++;
    for (char16_t c = 0; c < 128; ++c) asciiRank[c] = keys[c] == empty ? 0 : ranks[keys[c]];
    ok = true;
  }

  static std::string Key(const icu::Collator& c, const char16_t* s, std::size_t n) {
    std::string key(32 + n * 4, '\0');
    for (;;) {
      const int32_t need = c.getSortKey(s, static_cast<int32_t>(n), reinterpret_cast<uint8_t*>(key.data()),
                                        static_cast<int32_t>(key.size()));
      if (need <= static_cast<int32_t>(key.size())) {
        // Drop the terminating zero byte: keys then compare as plain byte strings.
        key.resize(need > 0 ? static_cast<std::size_t>(need - 1) : 0);
        return key;
      }
      key.resize(static_cast<std::size_t>(need));
    }
  }
};

const Collation& GetCollation() {
  static const Collation collation;
  return collation;
}

bool IsAscii(std::u16string_view s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

bool IsUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }

int Sign(int v) { return (v > 0) - (v < 0); }

// ICU's order for two ASCII texts: primary ranks first, then (case level) lower before upper.
int CompareAscii(const Collation& coll, std::u16string_view a, std::u16string_view b, int mask) {
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && coll.asciiRank[a[i]] == 0) ++i;
    while (j < b.size() && coll.asciiRank[b[j]] == 0) ++j;
    if (i == a.size() || j == b.size()) {
      if (i != a.size()) return 1;
      if (j != b.size()) return -1;
      break;
    }
    const int d = int(coll.asciiRank[a[i]]) - int(coll.asciiRank[b[j]]);
    if (d != 0) return Sign(d);
    ++i, ++j;
  }
  // Secondary strength adds nothing for ASCII (no accents); only the case level is left.
  if (mask != RKString::COLL_IGNORE_ACCENT) return 0;
  i = j = 0;
  for (;;) {
    while (i < a.size() && coll.asciiRank[a[i]] == 0) ++i;
    while (j < b.size() && coll.asciiRank[b[j]] == 0) ++j;
    if (i == a.size() || j == b.size()) return 0;
    const int d = int(IsUpper(a[i])) - int(IsUpper(b[j]));
    if (d != 0) return d;
    ++i, ++j;
  }
}

int CompareExact(std::u16string_view a, std::u16string_view b) { return Sign(a.compare(b)); }

}  // namespace

int RKString::Compare(const RKString& other, int mask) const {
  mask &= COLL_IGNORE_CASE | COLL_IGNORE_ACCENT;
  const Units myUnits = view(), theirUnits = other.view();
  const std::u16string_view mine = myUnits, theirs = theirUnits;
  if (mask == EXACT_MATCH) return CompareExact(mine, theirs);
  const Collation& coll = GetCollation();
  if (!coll.ok) return CompareExact(mine, theirs);
  if (IsAscii(mine) && IsAscii(theirs)) return CompareAscii(coll, mine, theirs, mask);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      coll.collators[mask]->compare(mine.data(), static_cast<int32_t>(mine.size()), theirs.data(),
                                    static_cast<int32_t>(theirs.size()), status);
  if (U_FAILURE(status)) return CompareExact(mine, theirs);
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

std::string RKString::CollationKey(int mask) const {
  mask &= COLL_IGNORE_CASE | COLL_IGNORE_ACCENT;
  const Units units = view();
  const std::u16string_view mine = units;
  const Collation& coll = GetCollation();
  if (mask == EXACT_MATCH || !coll.ok) {
    // Code units big-endian: byte order is code-unit order.
    std::string key;
    key.reserve(mine.size() * 2);
    for (char16_t c : mine) {
      key += static_cast<char>(c >> 8);
      key += static_cast<char>(c & 0xFF);
    }
    return key;
  }
  return Collation::Key(*coll.collators[mask], mine.data(), mine.size());
}
