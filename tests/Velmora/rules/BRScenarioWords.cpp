/*
 * Turns the text of scenario lines into words and typed values, and reports input it cannot read
 * by returning false. SplitWords cuts a line into words; ReadValue converts one such text for a
 * given type, sending dates through ReadDate and recognising enumerations with EnumOf. Both give
 * the reason in the caller's error string, quoted with Quote where the text itself is at fault.
 * Nothing is kept between calls.
 */
#include "BRScenarioWords.h"

#include <algorithm>

namespace brscn {

bool SplitWords(const std::string& line, std::vector<Word>& words, std::string& error) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    Word w;
    std::string text;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      // Only the first '=' splits off a name, and only before any quote in the word: a=b=c gives
      // name a and text b=c, while "a"=b has no name and the text a=b.
      if (line[i] == '=' && !w.assignment && !w.quoted) {
        w.assignment = true;
        w.name = text;
        text.clear();
        ++i;
        continue;
      }
      if (line[i] == '"') {
        w.quoted = true;
        ++i;
        while (i < line.size() && line[i] != '"') {
          // The character after a backslash is taken as it is, so \" does not end the quoted part.
          if (line[i] == '\\' && i + 1 < line.size()) ++i;
          text += line[i++];
        }
        if (i >= line.size()) {
          error = "a quote is not closed";
          return false;
        }
        ++i;
        continue;
      }
      text += line[i++];
    }
    w.text = text;
    words.push_back(w);
  }
  return true;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool ReadDate(std::string text, RKDateTime& out) {
  const std::size_t blank = text.find(' ');
  // One colon after the blank means that the seconds are missing: 2024/03/01 08:30 is read as
  // 2024/03/01 08:30:00. A date alone goes on unchanged.
  if (blank != std::string::npos && std::count(text.begin() + static_cast<std::ptrdiff_t>(blank), text.end(), ':') == 1)
    text += ":00";
  bool ok = false;
  out = RKString::FromUTF8(text).AsRKDateTime(&ok);
  return ok;
}

const MTTypeExtra_EnumRange* EnumOf(const MTTypeExtra* extra) {
  return dynamic_cast<const MTTypeExtra_EnumRange*>(extra);
}

namespace {

std::string EnumNames(const MTTypeExtra_EnumRange* e) {
  std::string names;
  for (const auto& v : e->GetValues()) names += (names.empty() ? "" : ", ") + v.name.AsUTF8();
  return names;
}

}  // namespace

bool ReadValue(MTType* type, const MTTypeExtra* extra, const std::string& text, DBValueGeneric& value,
               std::string& error) {
  if (!type) return (error = "a value without type cannot be given", false);
  value.SetType(type);
  const int kind = type->GetDBValueKind();
  std::string form = text;
  const std::string typeName = type->GetTypeName().AsUTF8();
  if (const MTTypeExtra_EnumRange* e = EnumOf(extra); e && (kind == DBValue::INT || kind == DBValue::UINT)) {
    int number = 0;
    bool whole = false;
    // Names are tried before numbers. A number must be whole and lie between GetLow and GetHigh,
    // but it need not have a name.
    if (e->FindValue(RKString::FromUTF8(text), number)) {
      form = std::to_string(number);
    } else if ((number = RKString::FromUTF8(text).AsInt(&whole)), !whole || number < e->GetLow() || number > e->GetHigh()) {
      return (error = Quote(text) + " is not a value of " + typeName + " (" + EnumNames(e) + ")", false);
    }
  } else if (kind == DBValue::BOOL) {
    if (text == "true") form = '1';
    if (text == "false") form = '0';
  } else if (kind == DBValue::DBDATETIME) {
    RKDateTime date;
    if (!ReadDate(text, date)) return (error = Quote(text) + " is not a date (YYYY/MM/DD [HH:MM[:SS]])", false);
    value.Set(DBValue(DBValue::DBDATETIME, 0, &date));
    return true;
  }
  if (!value.FromString(RKString::FromUTF8(form)))
    return (error = Quote(text) + " is not a value of " + typeName, false);
  return true;
}

}  // namespace brscn
