// Tokenizer, progress, console, messages, identities.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarvandcore/RKConsole.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKGuid.h"
#include "tarvandcore/RKProgress.h"
#include "tarvandcore/RKTokenizer.h"

namespace {

// Only the separator splits and only empty pieces are dropped: blanks survive, so " ; x" yields "
// " and " x".
TEST(RKTokenizer, DropsEmptyPieces) {
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> pieces;
  };
  const Case cases[] = {
      {u"a;b;c", {u"a", u"b", u"c"}},
      {u";;a;;b;", {u"a", u"b"}},
      {u"", {}},
      {u";;;", {}},
      {u"one", {u"one"}},
      {u" ; x", {u" ", u" x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RKString(c.text).AsUTF8());
    RKTokenizer tokenizer(c.text, u';');
    std::vector<std::u16string> got;
    RKString token;
    while (tokenizer.NextToken(token)) got.push_back(token.str());
    EXPECT_EQ(got, c.pieces);
    // Asked after the loop has used up the text, so the count cannot mean the pieces still to
    // come.
    EXPECT_EQ(tokenizer.GetTokenCount(), c.pieces.size());
  }
}

TEST(RKProgress, SubProgressCoversItsShare) {
  RKProgress commit;
  EXPECT_EQ(commit.GetLastSubProgressP(), nullptr);
  {
    // The constructor registers the object with its parent and the destructor takes it off again,
    // so nested ones must end in reverse order, as the blocks here ensure.
    RKSubProgress sub(&commit, 0.8, true);
    EXPECT_EQ(commit.GetLastSubProgressP(), &sub);
    sub.SetTotalStepCount(4);
    sub.SetCurrentStep(2);
    // Step 2 of 4 is half of this part, and half of its 0.8 share is 0.4 of the parent.
    EXPECT_DOUBLE_EQ(commit.GetProgression(), 0.4);
    {
      RKSubProgress inner(commit.GetLastSubProgressP(), 0.5, true);
      EXPECT_EQ(sub.GetLastSubProgressP(), &inner);
    }
    EXPECT_EQ(sub.GetLastSubProgressP(), nullptr);
  }
  EXPECT_EQ(commit.GetLastSubProgressP(), nullptr);
}

// Captures console lines for a test.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    // The sink captures this, so the capture must stay at its address until the destructor removes
    // the sink.
    RKConsoleStream::SetSinkForTest([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~ConsoleCapture() { RKConsoleStream::SetSinkForTest(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;  // guarded by mutex_
};

TEST(RKConsole, WritesWholeLinesOfEveryKind) {
  // Fixes the zone so that 86400 seconds, one day after the epoch, prints as midnight on any
  // machine.
  RKScopedTimeZone tz("UTC");
  ConsoleCapture capture;
  GlbGetCout(1) << "\n. " << "Starting " << RKString(u"event \u00e9") << " at " << RKDateTime(86400) << " #"
                << 42 << ' ' << std::int64_t(-7) << RKEndl;
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"\n. Starting event \xc3\xa9 at 1970/01/02 00:00:00 #42 -7\n"}));
}

TEST(RKConsole, LinesOfTwoThreadsNeverMix) {
  ConsoleCapture capture;
  auto writer = [](const char* word) {
    for (int i = 0; i < 200; ++i) {
      auto& out = GlbGetCout(1);
      out << word;
      // Yielding in the middle of a line invites the other thread to write its own pieces in
      // between.
      std::this_thread::yield();
      out << " " << word << " " << i;
      out << RKEndl;
    }
  };
  std::thread a(writer, "alpha");
  std::thread b(writer, "beta");
  a.join();
  b.join();
  // Read after both joins, so the 200 lines of each writer have arrived.
  const std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 400u);
  for (const std::string& line : lines) {
    const bool alpha = line.rfind("alpha alpha ", 0) == 0;
    const bool beta = line.rfind("beta beta ", 0) == 0;
    EXPECT_TRUE(alpha || beta) << line;
    // The first newline must also be the last character, which rules out two lines delivered as
    // one.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  }
}

TEST(RKMessages, PositionalParametersAndUnknownNumbers) {
  RKMessageCatalog catalog;
  catalog.Add(20001, u"Item %1 has no warehouse %2 (100%%)");
  catalog.Add(20002, u"Order %2 before %1");
  EXPECT_EQ(catalog.GetMessage(20001, {u"I1", u"W2"}), RKString(u"Item I1 has no warehouse W2 (100%)"));
  EXPECT_EQ(catalog.GetMessage(20002, {u"a", u"b"}), RKString(u"Order b before a"));
  // A placeholder without a parameter becomes empty text, which leaves two blanks before the
  // bracket.
  EXPECT_EQ(catalog.GetMessage(20001, {u"I1"}), RKString(u"Item I1 has no warehouse  (100%)"));
  // An unknown number falls back to "Message", the number and the parameters, separated by blanks.
  EXPECT_EQ(catalog.GetMessage(29999, {u"x", u"12"}), RKString(u"Message 29999 x 12"));
  EXPECT_EQ(catalog.GetMessage(29999, {}), RKString(u"Message 29999"));

  // Declared after the catalog it points to, so the error is released first.
  RKSmartPtr<RKError> error(new RKError(&catalog, 20002, RKErrorI::E_WARNING));
  error->AddParam(u"1").AddParam(u"2");
  EXPECT_EQ(error->AsString(), RKString(u"Order 2 before 1"));
  EXPECT_EQ(error->GetSeverity(), RKErrorI::E_WARNING);
  EXPECT_EQ(RKError(nullptr, 7, RKErrorI::E_FATAL).AsString(), RKString(u"Message 7"));
  RKErrorID id = 20001;
  EXPECT_FALSE(id.IsSuccess());
  EXPECT_TRUE(RKErrorID().IsSuccess());
}

TEST(RKGuid, EqualityAndText) {
  const RKGuid a{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  RKGuid b = a;
  EXPECT_EQ(a, b);
  // Changes only the very last byte, so a comparison that stops short of the end of part4 would
  // fail here.
  b.part4[7] = 9;
  EXPECT_NE(a, b);
  // The first two bytes of part4 form the fourth group and the other six the last, each printed as
  // two hex digits.
  EXPECT_EQ(a.AsString(), RKString(u"{12345678-9abc-def0-0102-030405060708}"));
}

}  // namespace
