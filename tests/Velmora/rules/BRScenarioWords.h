#pragma once
// The words and values of the rule scenarios' lines (scenarios/README.md): how a line splits into
// words, and how a word is read as a value of a member or an argument.
#include <string>
#include <vector>

#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"
#include "tarvandcore/RKDateTime.h"

namespace brscn {

// One word of a line: its text without quotes; `name` is the part before '=' of name=value.
struct Word {
  std::string text;
  std::string name;
  bool quoted = false;
  bool assignment = false;
};

// Splits a line into words; "..." keeps blanks (and \" a quote) inside a word. False, with the
// reason, for a quote that is not closed.
bool SplitWords(const std::string& line, std::vector<Word>& words, std::string& error);

// A text in double quotes, with its quotes and backslashes escaped.
std::string Quote(const std::string& text);

// A date "YYYY/MM/DD", "YYYY/MM/DD HH:MM" or "YYYY/MM/DD HH:MM:SS" in the local zone.
bool ReadDate(std::string text, RKDateTime& out);

// The enumeration an extra describes, or null.
const MTTypeExtra_EnumRange* EnumOf(const MTTypeExtra* extra);

// Reads `text` as a value of `type` (whose enumeration, if any, is `extra`): an enumeration by name
// or number, a truth value as true or false (or 1, 0), a date as ReadDate takes it, anything else by
// the type's own conversion. False, with the reason, when the text is no such value.
bool ReadValue(MTType* type, const MTTypeExtra* extra, const std::string& text, DBValueGeneric& value,
               std::string& error);

}  // namespace brscn
