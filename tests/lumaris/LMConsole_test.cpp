// The console's word splitter and its quoting, and `run` on a schema that declares operations (the
// commands themselves: scenarios/*.scn).
#include "lumaris/LMConsole.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"

namespace {

// Each word as name=text for an assignment, else [text].
std::string Shape(const std::string& line)
{
  std::vector<lumaris::LMWord> words;
  std::string error;
  if (!lumaris::SplitCommandLine(line, words, error)) return "error: " + error;
  std::string shape;
  for (const lumaris::LMWord& w : words) shape += w.assignment ? w.name + "=" + w.text + ";" : "[" + w.text + "];";
  return shape;
}

TEST(LMConsole, SplitsWordsAssignmentsAndQuotes)
{
  const struct {
    const char* line;
    const char* shape;
  } cases[] = {
      {"", ""},
      {"  \t ", ""},
      {"show BOSite S1", "[show];[BOSite];[S1];"},
      {"add BOSite code=S1 description=\"Main site\"", "[add];[BOSite];code=S1;description=Main site;"},
      {"set X a==b c=", "[set];[X];a==b;c=;"},                    // the first '=' separates
      {"x \"a=b\" \"#1\"", "[x];[a=b];[#1];"},                     // quoted: never an assignment
      {"x a\"b c\"d", "[x];[ab cd];"},                             // quotes inside a word
      {"x \"\" =v", "[x];[];=v;"},                                 // empty word, empty name
      {"x \"q\\\"\\\\\\n\\t\\r\\x41\"", "[x];[q\"\\\n\t\rA];"},   // escapes
      {"x a\\nb", "[x];[a\\nb];"},                                 // no escapes outside quotes
      {"x \"open", "error: unterminated quote"},
      {"x \"a\\", "error: unterminated quote"},
      {"x \"\\x4\"", "error: bad escape \\x in quotes (two hexadecimal digits expected)"},
      {"x \"\\q\"", "error: unknown escape \\q in quotes (known: \\\" \\\\ \\n \\t \\r \\xHH)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shape(c.line), c.shape) << c.line;
}

TEST(LMConsole, QuotesOnlyWhatCannotBeReadAsOnePlainWord)
{
  const struct {
    std::string text;
    std::string word;
  } cases[] = {
      {"S1", "S1"},
      {"S1/W1", "S1/W1"},
      {"", "\"\""},
      {"-", "\"-\""},  // a plain - is "no object"
      {"#1", "\"#1\""},
      {"a b", "\"a b\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {std::string("a\x01\x7f", 3), "\"a\\x01\\x7f\""},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(lumaris::QuoteWord(c.text), c.word) << c.text;
}

// `run` alone lists each declared operation as it would be typed (required arguments bare, the
// others in brackets, results left out) and says that none runs; starting one is refused.
TEST(LMConsole, RunListsTheOperationsAndSaysNoneRuns)
{
  MTMeta meta;
  MTOperI* plan = meta.AddNormalOperImpl(RKString(u"Plan orders"), RKSmartPtr<MTCallbackI>(),
                                         RKSmartPtr<RKObjectI>(new ARGServiceImpl(0)));
  plan->AddMTOperArgI(RKString(u"site"), db_MetaInfoP->DBStringP, MTOperArgI::IS_IN | MTOperArgI::IS_MANDATORY,
                      nullptr);
  plan->AddMTOperArgI(RKString(u"days"), db_MetaInfoP->intP, MTOperArgI::IS_IN, nullptr);
  plan->AddMTOperArgI(RKString(u"made"), db_MetaInfoP->intP, MTOperArgI::IS_OUT, nullptr);
  meta.AddNormalOperImpl(RKString(u"Clean"), RKSmartPtr<MTCallbackI>(), RKSmartPtr<RKObjectI>(new ARGServiceImpl(0)));
  DBDatabase db(&meta, RKString(u"operations"));
  std::ostringstream out;
  lumaris::LMConsole console(db, "operations.db", out);
  console.Execute("run");
  EXPECT_FALSE(console.HadErrors());
  EXPECT_EQ(out.str(),
            "  run \"Plan orders\" site=<DBString> [days=<int>]\n"
            "  run \"Clean\"\n"
            "2 operations, none of which runs yet: this server does not run services yet\n");
  out.str("");
  console.Execute("run Clean");
  EXPECT_TRUE(console.HadErrors());
  EXPECT_EQ(out.str(), "error: operation \"Clean\" cannot be started: this server does not run services yet\n");
}

}  // namespace
