// The console's word splitter and its quoting (the commands themselves: scenarios/*.scn).
#include "lumaris/LMConsole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
