#include "tarvandcore/RKString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "tarvandcore/RKConverter.h"
#include "tarvandcore/RKDateTime.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

struct CompareCase {
  const char16_t* a;
  const char16_t* b;
  int mask;
  int expected;  // sign
};

TEST(RKStringCompare, MasksForCaseAndAccents) {
  const CompareCase cases[] = {
      {u"ABC", u"abc", 3, 0},
      {u"ABC", u"abc", RKString::COLL_IGNORE_CASE, 0},
      {u"ABC", u"abc", RKString::COLL_IGNORE_ACCENT, 1},  // case still counts: lower first
      {u"ABC", u"abc", RKString::EXACT_MATCH, -1},        // code units: 'A' < 'a'
      {u"\u00e9", u"e", 3, 0},
      {u"\u00e9", u"e", RKString::COLL_IGNORE_ACCENT, 0},
      {u"\u00e9", u"e", RKString::COLL_IGNORE_CASE, 1},  // accent counts
      {u"\u00e9", u"e", RKString::EXACT_MATCH, 1},
      {u"\u00c9t\u00e9", u"ETE", 3, 0},
      {u"e\u0301", u"\u00e9", RKString::COLL_IGNORE_CASE, 0},  // canonically equivalent forms
      {u"Item-10", u"item-10", 3, 0},
      // Codes of 8 to 14 Latin-1 units (stored a byte a unit) against their wider spellings.
      {u"\u00c9TAG\u00c8RE-00001", u"etagere-00001", 3, 0},
      {u"\u00c9TAG\u00c8RE-00001", u"etagere-00001", RKString::COLL_IGNORE_CASE, 1},
      {u"ITEM-0000001", u"item-0000002", 3, -1},
      {u"ITEM-0000001", u"ITEM-0000001\u0301", 3, 0},  // a combining accent makes it UTF-16
      {u"ITEM-0000001", u"ITEM-0000001\u0301", 0, -1},
      {u"abc", u"abd", 3, -1},
      {u"abc", u"ab", 3, 1},
      {u"", u"", 3, 0},
      {u"", u"a", 0, -1},
      {u"b", u"A", 3, 1},  // a collation, not code-unit order
      {u"b", u"A", 0, 1},
      {u"Z", u"a", 0, -1},
      {u"Z", u"a", 3, 1},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(RKString(c.a).AsUTF8() + " vs " + RKString(c.b).AsUTF8() + " mask " + std::to_string(c.mask));
    EXPECT_EQ(Sign(RKString(c.a).Compare(c.b, c.mask)), c.expected);
    EXPECT_EQ(Sign(RKString(c.b).Compare(c.a, c.mask)), -c.expected);
    // The keys order as Compare does.
    EXPECT_EQ(Sign(RKString(c.a).CollationKey(c.mask).compare(RKString(c.b).CollationKey(c.mask))), c.expected);
  }
}

// Random texts, ASCII only or with accents and other scripts: Compare (ASCII fast path or ICU) and
// the order of the sort keys must agree for every pair, and Compare must be a consistent order.
TEST(RKStringCompare, KeysOrderLikeCompareOnRandomMix) {
  std::mt19937 rng(20261214);
  const std::u16string alphabet =
      u"aAbBcCeEzZ09 -_.,/'#\t\x01\x7f"
      u"\u00e9\u00c9\u00e8\u00e0\u00df\u00f6\u00d6\u0131\u0130\u4e2d\u0301";
  std::vector<RKString> texts;
  for (int i = 0; i < 300; ++i) {
    const bool asciiOnly = i % 2 == 0;
    const std::size_t limit = asciiOnly ? 22 : alphabet.size();
    std::u16string s;
    const int len = static_cast<int>(rng() % 6);
    for (int k = 0; k < len; ++k) s += alphabet[rng() % limit];
    texts.emplace_back(s);
  }
  for (int mask = 0; mask < 4; ++mask) {
    std::vector<std::string> keys;
    for (const RKString& t : texts) keys.push_back(t.CollationKey(mask));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      for (std::size_t j = 0; j < texts.size(); ++j) {
        const int byCompare = Sign(texts[i].Compare(texts[j], mask));
        const int byKey = Sign(keys[i].compare(keys[j]));
        ASSERT_EQ(byCompare, byKey) << "mask " << mask << ": '" << texts[i].AsUTF8() << "' vs '"
                                    << texts[j].AsUTF8() << "'";
      }
    }
  }
}

TEST(RKStringCompare, SortingByKeysGroupsEqualCodes) {
  std::vector<RKString> codes = {u"item", u"ITEM", u"\u00cftem", u"Item2", u"item1"};
  std::sort(codes.begin(), codes.end(),
            [](const RKString& a, const RKString& b) { return a.CollationKey(3) < b.CollationKey(3); });
  EXPECT_EQ(codes[0].Compare(codes[1], 3), 0);
  EXPECT_EQ(codes[1].Compare(codes[2], 3), 0);
  EXPECT_EQ(codes[3], RKString(u"item1"));
  EXPECT_EQ(codes[4], RKString(u"Item2"));
}

struct NumberCase {
  const char16_t* text;
  long long value;
  bool ok;
};

TEST(RKStringNumbers, IntegersNeedTheWholeTextAndFit) {
  const NumberCase cases[] = {
      {u"42", 42, true},
      {u" 2419200", 2419200, true},
      {u"\t-17 ", -17, true},
      {u"+5", 5, true},
      {u"-0", 0, true},
      {u"", 0, false},
      {u"   ", 0, false},
      {u"12a", 0, false},
      {u"1 2", 0, false},
      {u"--1", 0, false},
      {u"0x10", 0, false},
      {u"2147483647", 2147483647, true},
      {u"-2147483648", -2147483648LL, true},
      {u"2147483648", 0, false},
      {u"-2147483649", 0, false},
      {u"99999999999999999999999", 0, false},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(RKString(c.text).AsUTF8());
    bool ok = !c.ok;
    EXPECT_EQ(RKString(c.text).AsInt(&ok), c.value);
    EXPECT_EQ(ok, c.ok);
    ok = !c.ok;
    EXPECT_EQ(RKString(c.text).AsLong(&ok), c.value);
    EXPECT_EQ(ok, c.ok);
  }
}

TEST(RKStringNumbers, UnsignedAndDouble) {
  bool ok = false;
  EXPECT_EQ(RKString(u"4294967295").AsULong(&ok), 4294967295u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(RKString(u"4294967296").AsULong(&ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(RKString(u"-1").AsULong(&ok), 0u);
  EXPECT_FALSE(ok);

  struct DoubleCase {
    const char16_t* text;
    double value;
    bool ok;
  };
  const DoubleCase doubles[] = {
      {u" 1.5 ", 1.5, true}, {u"-2.25e2", -225, true}, {u"1.7e308", 1.7e308, true}, {u".5", 0.5, true},
      {u"1.5x", 0, false},   {u"", 0, false},          {u"+-1", 0, false},         {u"1,5", 0, false},
  };
  for (const DoubleCase& c : doubles) {
    SCOPED_TRACE(RKString(c.text).AsUTF8());
    ok = !c.ok;
    EXPECT_EQ(RKString(c.text).AsDouble(&ok), c.value);
    EXPECT_EQ(ok, c.ok);
  }
  // Without a flag the failure is just 0.
  EXPECT_EQ(RKString(u"abc").AsInt(), 0);
}

TEST(RKStringFormat, WidthsAndIntegerSizes) {
  EXPECT_EQ(RKString::Format("%08d", 42), RKString(u"00000042"));
  EXPECT_EQ(RKString::Format("%09d", 123456789), RKString(u"123456789"));
  EXPECT_EQ(RKString::Format("%09d", -5), RKString(u"-00000005"));
  EXPECT_EQ(RKString::Format("%ld", std::int32_t(-7)), RKString(u"-7"));
  // A date in seconds goes through "%ld" as a 64-bit value.
  EXPECT_EQ(RKString::Format("%ld", RKDateTime::kMaximum), RKString(u"253402300799"));
  EXPECT_EQ(RKString::Format("%lu", std::uint32_t(4294967295u)), RKString(u"4294967295"));
  EXPECT_EQ(RKString::Format("%s-%ls: %d%%", "a", RKString(u"\u00e9"), 5), RKString(u"a-\u00e9: 5%"));
  EXPECT_EQ(RKString::Format("%.2f", 1.005), RKString(u"1.00"));
  EXPECT_EQ(RKString::Format("%5s|%-3d|", "ab", 1), RKString(u"   ab|1  |"));
  EXPECT_EQ(RKString::Format("no args %d"), RKString(u"no args 0"));
  EXPECT_EQ(RKString::FromInt(-1234567890123LL), RKString(u"-1234567890123"));
}

TEST(RKStringText, ConversionsAndSearch) {
  const RKString text = RKString::FromUTF8("Gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80");
  EXPECT_EQ(text, RKString(u"Gr\u00fc\u00df \U0001F600"));
  EXPECT_EQ(text.AsUTF8(), "Gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80");
  // Latin-1 narrow text: each byte one code unit.
  EXPECT_EQ(RKString("caf\xe9"), RKString(u"caf\u00e9"));
  EXPECT_EQ(RKSingleton<RKLatinStringConverter>::Instance().Convert("class BOItem"), RKString(u"class BOItem"));
  // Broken UTF-8 and lone surrogates turn into U+FFFD.
  EXPECT_EQ(RKString::FromUTF8("a\xff" "b\xe2\x82"), RKString(u"a\ufffdb\ufffd"));
  EXPECT_EQ(RKString(u"x\xd800y").AsUTF8(), "x\xef\xbf\xbdy");
  const unsigned short wide[] = {'h', 'i', 0};
  EXPECT_EQ(RKString(wide), RKString(u"hi"));

  const RKString name(u"class BOItem");
  const std::size_t pos = name.Find(u"class ");
  ASSERT_EQ(pos, 0u);
  EXPECT_EQ(name.SubString(pos + 6), RKString(u"BOItem"));
  EXPECT_EQ(name.Find(u"zz"), RKString::npos);
  EXPECT_EQ(name.SubString(50), RKString());
  RKString s(u"a");
  s.Append(u"b").Append(u'c');
  EXPECT_EQ(s + RKString(u"d"), RKString(u"abcd"));
  std::unordered_set<RKString> set{s, RKString(u"abc")};
  EXPECT_EQ(set.size(), 1u);
}

// ---- storage: short texts in the object, long ones on the heap -----------------------------------

// Sizes around the 7 units and the 14 Latin-1 units a text can hold in itself, and a long one.
const std::size_t kSizes[] = {0, 1, 6, 7, 8, 12, 14, 15, 16, 100};

// A text of `n` units cycling through `pick` (shifted by `salt`), each round one higher.
std::u16string Cycle(std::size_t n, char16_t salt, const char16_t (&pick)[8]) {
  std::u16string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char16_t>(pick[(i + salt) % 8] + (i / 8));
  return s;
}

// A text of `n` units that differ from one another, with units whose top bit is set (as the flag of
// a long text is) and a NUL inside, so that neither can be taken for the end or for the flag.
std::u16string Units(std::size_t n, char16_t salt = 0) {
  static constexpr char16_t kPick[8] = {u'a', u'\xFFFF', u'\x8000', u'\x00e9', u'\0', u'Z', u'\xd83d', u'7'};
  return Cycle(n, salt, kPick);
}

// A text of `n` units, Latin-1 up to 16 units: ASCII letters and digits, accented letters, a NUL.
std::u16string Latin(std::size_t n, char16_t salt = 0) {
  static constexpr char16_t kPick[8] = {u'I', u'T', u'e', u'\u00e9', u'-', u'0', u'\0', u'\u00fe'};
  return Cycle(n, salt, kPick);
}

bool IsLatin1(const std::u16string& s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c <= 0xFF; });
}

// Everything a text promises about its units: the same units, NUL after them, O(1) accessors agree,
// and short texts need no heap block.
void ExpectText(const RKString& s, const std::u16string& want) {
  ASSERT_EQ(s.size(), want.size());
  EXPECT_EQ(s.length(), want.size());
  EXPECT_EQ(s.empty(), want.empty());
  const RKString::Units units = s.view();
  EXPECT_EQ(std::u16string_view(units), want);
  EXPECT_EQ(units.size(), want.size());
  EXPECT_EQ(units.data()[want.size()], u'\0');
  EXPECT_EQ(std::u16string(units.begin(), units.end()), want);
  EXPECT_EQ(s.str(), want);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(s[i], want[i]) << "unit " << i;
  const bool inObject = want.size() <= 7 || (want.size() <= 14 && IsLatin1(want));
  EXPECT_EQ(s.UsesHeap(), !inObject) << "size " << want.size();
}

TEST(RKStringStorage, SixteenBytesAndCheapMoves) {
  static_assert(sizeof(RKString) == 16);
  static_assert(std::is_nothrow_move_constructible_v<RKString>);
  static_assert(std::is_nothrow_move_assignable_v<RKString>);
  static_assert(std::is_nothrow_swappable_v<RKString>);
  // A typical code needs nothing but the object, and so does a longer one of Latin-1 units.
  ExpectText(RKString(u"C000123"), u"C000123");
  ExpectText(RKString(u"ITEM-0000001"), u"ITEM-0000001");
  ExpectText(RKString(u"\u00c9TAG\u00c8RE-00001"), u"\u00c9TAG\u00c8RE-00001");
  // A view of the units converts to std::u16string_view only as a named object: one of a temporary
  // would dangle.
  static_assert(std::is_convertible_v<const RKString::Units&, std::u16string_view>);
  static_assert(!std::is_convertible_v<RKString::Units, std::u16string_view>);
  static_assert(!std::is_copy_constructible_v<RKString::Units>);
}

TEST(RKStringStorage, EveryWayOfBuildingKeepsTheUnits) {
  for (std::size_t n : kSizes)
    for (const std::u16string& want : {Units(n), Latin(n)}) {
      SCOPED_TRACE("size " + std::to_string(n) + (IsLatin1(want) ? " Latin-1" : ""));
      ExpectText(RKString(want), want);
      ExpectText(RKString(std::u16string_view(want)), want);
      ExpectText(RKString(want.data(), want.size()), want);
      ExpectText(RKString(n, u'\x8001'), std::u16string(n, u'\x8001'));
      const std::string latin1(n, '\xe9');
      ExpectText(RKString(latin1.c_str()), std::u16string(n, u'\u00e9'));
      ExpectText(RKString::FromLatin1(latin1), std::u16string(n, u'\u00e9'));
      ExpectText(RKString::FromUTF8(std::string(n, 'x')), std::u16string(n, u'x'));
      const std::u16string noNul(n, u'q');
      ExpectText(RKString(noNul.c_str()), noNul);
      ExpectText(RKString(reinterpret_cast<const unsigned short*>(noNul.c_str())), noNul);

      // Copy and move.
      RKString source(want);
      RKString copy(source);
      ExpectText(copy, want);
      {
        const RKString::Units copied = copy.view(), original = source.view();
        EXPECT_TRUE(!source.UsesHeap() || copied.data() != original.data());
      }
      RKString moved(std::move(source));
      ExpectText(moved, want);
      ExpectText(source, u"");  // NOLINT: a moved-from text is a valid empty text
      source.Append(u'x');
      ExpectText(source, u"x");

      // Sub-texts of every size from a text of this size.
      for (std::size_t k = 0; k <= n; k += n > 16 ? 13 : 1) ExpectText(moved.SubString(k), want.substr(k));
      ExpectText(moved.SubString(1, 7), want.substr(n ? 1 : 0, 7));
    }
}

TEST(RKStringStorage, AssignmentsBetweenAllSizes) {
  for (std::size_t from : kSizes) {
    for (std::size_t to : kSizes)
      for (const std::u16string& want : {Units(from, 3), Latin(from, 3)}) {
        SCOPED_TRACE("size " + std::to_string(to) + " becomes size " + std::to_string(from));
        const RKString source(want);

        RKString copied(Units(to));
        copied = source;
        ExpectText(copied, want);
        ExpectText(source, want);

        RKString assigned(Units(to));
        assigned.Assign(source);
        ExpectText(assigned, want);

        RKString movedInto(Units(to));
        RKString donor(source);
        movedInto = std::move(donor);
        ExpectText(movedInto, want);
        ExpectText(donor, u"");  // NOLINT

        RKString a(Units(to)), b(source);
        swap(a, b);
        ExpectText(a, want);
        ExpectText(b, Units(to));
        std::swap(a, b);
        ExpectText(a, Units(to));
        ExpectText(b, want);
      }
    // Onto itself.
    RKString self(Units(from));
    RKString& alias = self;
    self = alias;
    ExpectText(self, Units(from));
    self = std::move(alias);
    ExpectText(self, Units(from));
    self.Assign(alias);
    ExpectText(self, Units(from));
    self.clear();
    ExpectText(self, u"");
  }
}

TEST(RKStringStorage, AppendsAcrossTheInlineLimit) {
  // One unit at a time, from empty to well past the limit, against a model.
  RKString grown;
  std::u16string model;
  const std::u16string units = Units(40);
  for (char16_t c : units) {
    grown += c;
    model += c;
    ExpectText(grown, model);
  }
  // Every pair of sizes, also joined by +.
  for (std::size_t a : kSizes) {
    // Latin-1 and other units on either side: a text stored a byte a unit takes a wider unit.
    for (std::size_t b : kSizes)
      for (const auto& [left, right] : {std::pair(Latin(a), Latin(b, 5)), std::pair(Latin(a), Units(b, 5)),
                                        std::pair(Units(a), Latin(b, 5)), std::pair(Units(a), Units(b, 5))}) {
        SCOPED_TRACE(std::to_string(a) + " + " + std::to_string(b));
        RKString s(left);
        s.Append(RKString(right));
        ExpectText(s, left + right);
        ExpectText(RKString(left) + RKString(right), left + right);
        RKString one(left);
        for (char16_t c : right) one += c;
        ExpectText(one, left + right);
      }
    // A text appended to itself, inline and from a block that has to grow.
    RKString twice(Units(a));
    twice.Append(twice);
    ExpectText(twice, Units(a) + Units(a));
    twice += twice;
    ExpectText(twice, Units(a) + Units(a) + Units(a) + Units(a));
  }
}

TEST(RKStringStorage, LongTextsGoBackInlineWhenShortAgain) {
  RKString s(Units(100));
  s = RKString(u"ab");
  ExpectText(s, u"ab");  // the block is given back
  s.Append(RKString(Units(10)));
  ExpectText(s, u"ab" + Units(10));
  s.clear();
  ExpectText(s, u"");
  s += RKString(u"1234567");
  ExpectText(s, u"1234567");
  // A long text into a bigger block it fits keeps the units right, as does one that grows it.
  RKString big(Units(200));
  big = RKString(Units(150, 1));
  ExpectText(big, Units(150, 1));
  big = RKString(Units(16, 2));
  ExpectText(big, Units(16, 2));
  big = RKString(Units(300, 3));
  ExpectText(big, Units(300, 3));
}

// Appends double the block: a long run of them moves the text only a few times.
TEST(RKStringStorage, AppendingIsAmortisedConstant) {
  RKString s;
  const char16_t* last = nullptr;
  int moves = 0;
  for (int i = 0; i < 100000; ++i) {
    s += static_cast<char16_t>(u'a' + i % 26);
    const RKString::Units units = s.view();
    if (s.UsesHeap() && units.data() != last) ++moves, last = units.data();
  }
  EXPECT_EQ(s.size(), 100000u);
  const RKString::Units units = s.view();
  EXPECT_EQ(units.data()[100000], u'\0');
  EXPECT_LE(moves, 20);
}

// Equality, order and hash see only the units, whatever way a text was built or stored.
TEST(RKStringStorage, EqualityOrderAndHashIgnoreHowTheTextWasBuilt) {
  for (std::size_t n : kSizes)
    for (const std::u16string& want : {Units(n), Latin(n)}) {
      SCOPED_TRACE("size " + std::to_string(n));
      RKString appended;
      for (char16_t c : want) appended += c;
      RKString shrunk(Units(300));
      shrunk = RKString(want);
      const RKString built(want);
      for (const RKString* other : {&appended, &shrunk}) {
        EXPECT_TRUE(*other == built);
        EXPECT_FALSE(*other != built);
        EXPECT_FALSE(*other < built || built < *other);
        EXPECT_EQ(std::hash<RKString>()(*other), std::hash<RKString>()(built));
        EXPECT_EQ(other->Compare(built, RKString::EXACT_MATCH), 0);
      }
      // One unit more, one less or a different last one: unequal, ordered like the units.
      const std::u16string longer = want + u'\0';
      EXPECT_NE(RKString(longer), built);
      EXPECT_LT(built, RKString(longer));
      if (n > 0) {
        std::u16string other = want;
        other.back() = static_cast<char16_t>(other.back() + 1);
        EXPECT_NE(RKString(other), built);
        EXPECT_EQ(RKString(other) < built, other < want);
        EXPECT_NE(RKString(want.substr(0, n - 1)), built);
      }
    }
}

}  // namespace
