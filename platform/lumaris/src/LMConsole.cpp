#include "lumaris/LMConsole.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "lodestore/Config.h"
#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"
#include "lodestore/Persist.h"
#include "lodestore/Runs.h"
#include "lodestore/Services.h"
#include "lodestore/Users.h"
#include "tarvandcore/RKDouble.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKString.h"
#include "tarvandcore/RKSystem.h"
#include "tarvandcore/RKUTF8.h"

#include "LMUnfinishedMark.h"

namespace lumaris {

const char* const kConsoleHelp =
    "commands:\n"
    "  classes                                  list the classes\n"
  "  members <Class>                          list a class's members: stored, computed or a link\n"
    "  show <Class>                             list the objects of a class (and its subclasses)\n"
    "  show <Class> <code>|#<id>                show one object with its stored members\n"
    "  show <Class> <code>|#<id> <member>       show one member, a computed one too\n"
    "  add <Class> member=value ...             add an object\n"
    "  set <Class> <code>|#<id> member=value .. change members of an object\n"
    "  delete <Class> <code>|#<id>              delete an object\n"
    "  link <Class> <code> <index> <object>     add an object to a relation's index (no link member)\n"
    "  unlink <Class> <code> <index> <object>   take it out again\n"
    "  begin | commit | rollback                open, commit or roll back a transaction\n"
    "  run                                      list the operations and their arguments\n"
  "  run \"<operation>\" arg=value ...          start a service operation\n"
    "  save                                     write the committed state to the database file\n"
    "  shutdown                                 save as the server ends, then end\n"
    "  quit                                     end (does not save)\n"
    "  help                                     this text\n"
    "Outside begin..commit each add, set and delete commits at once; a refused commit lists its\n"
    "errors and changes nothing. quit does not save: with unsaved changes it must be given twice;\n"
    "an open transaction is then rolled back and committed changes not saved are discarded.\n"
    "shutdown rolls back an open transaction, stops the scheduler's signals, refuses new event\n"
    "runs, waits for those under way, saves (the schema's run-time state too) and ends.\n"
    "Values are read by the member's type (numbers, dates \"YYYY/MM/DD HH:MM:SS\" or \"YYYY/MM/DD\",\n"
    "true or false, an enumeration's names or numbers, texts in UTF-8); a link takes the target's\n"
    "code, #<id>, or - for none. A code is the key of the class's primary collection, its parts\n"
    "joined by \"/\" (a warehouse: <site>/<code>); in a code, \\ takes the next character as it\n"
    "stands: \\/ for a \"/\" within a part, \\\\ for a backslash, and \\# or \\- at the start of a code\n"
    "that starts with \"#\" or is \"-\"; so too in the value of a member that is a part of a code\n"
    "(code=\\#y gives the code #y). A link that takes objects of several classes (an override's\n"
    "boP, a resource) shows its target as \"<Class> <code>\" and takes that form, or a code that names\n"
    "an object of one of its classes only. Quote words that hold blanks, '=' or quotes:\n"
    "description=\"Main site\", with the escapes \\\" \\\\ \\n \\t \\r \\xHH inside quotes. Lines starting\n"
    "with # are comments.\n"
    "System parameters are BOParameter objects named by their number: show BOParameter 4341, and\n"
    "set BOParameter 4341 value=120 (value=\"\" gives the default back). Their other members are\n"
    "declared by the module and cannot be changed, nor can such a parameter be deleted. An override\n"
    "on a warehouse item, project, planning group or site is read and set through the owner's PVO\n"
    "members: show BOSite S1 PVOGenerateRcm gives the value in force, show BOSite S1\n"
    "PVOGenerateRcmClsType the class whose override supplies it (CT_BOParameter: the system value);\n"
    "set BOSite S1 PVOGenerateRcm=false sets the site's own override, and\n"
    "set BOSite S1 PVOGenerateRcmClsType=CT_BOParameter (any class name) removes it.\n";

namespace {

// Longest chain of links followed through codes (a link part's target has a code of its own).
constexpr int kMaxCodeDepth = 8;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexDigit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Utf8(const RKString& text) { return text.AsUTF8(); }

MTClass* ClassOf(const DBLObj* obj) { return obj->GetClassP(); }

bool IsClassPart(const MTMember* m) { return (m->flags & MTMemberI::IS_OBJECTCLASS) != 0; }

// The members a user names in a code: the key parts of the class's primary collection without the
// class part (the class is named separately). None when the key holds the object's identifier: the
// other parts then name many objects, and "#<id>" is the name.
std::vector<MTMember*> CodeParts(const MTClass* cls)
{
  std::vector<MTMember*> parts;
  MTCollection* primary = cls->FindCollection(u"primary", true);
  if (!primary) return parts;
  for (MTCollectionMember* part : primary->GetAllParts()) {
    MTMember* m = part->GetMemberP();
    if (m->flags & MTMemberI::IS_OBJECTID) return {};
    if (!IsClassPart(m)) parts.push_back(m);
  }
  return parts;
}

bool HasClassPart(const MTClass* cls)
{
  MTCollection* primary = cls->FindCollection(u"primary", true);
  if (!primary) return false;
  for (MTCollectionMember* part : primary->GetAllParts())
    if (IsClassPart(part->GetMemberP())) return true;
  return false;
}

// The value of a member of `obj` that is no link, a key part or any other (a computed one through its
// getter, into `computed`); null when it cannot be read.
const void* KeyValue(DBTransaction* trn, const DBLObj* obj, MTMember* m, DBValueGeneric& computed)
{
  if (m->IsStored()) return obj->GetFast(trn, m);
  if (!m->GetTypeP()) return nullptr;
  computed.SetType(m->GetTypeP());
  DBValue read = computed.AsDBValue();
  return obj->Get(trn, m, read) ? computed.GetValueP() : nullptr;
}

// The class a link or object pointer points at: its relation's, else the owner of the index that
// follows it (the inverse index), else null.
MTClass* TargetClass(const MTMember* m) { return lodestore::LinkTargetClass(m); }

// Whether a link admits objects of several classes: its relation's other end has several, or its
// class has no code of its own (a resource: its subclasses have theirs). The console writes its
// value with the target's class, as in "BOWarehouse S1/W1", so that codes of different classes
// that read alike stay apart.
bool LinkNamesItsClass(const MTMember* m)
{
  const std::vector<MTClass*> classes = lodestore::LinkAdmittedClasses(m);
  return classes.size() > 1 || (classes.size() == 1 && CodeParts(classes.front()).empty());
}

// "a, b or c" (`last` " or "), "a and b" (" and "): words in a line.
std::string Joined(const std::vector<std::string>& words, const char* last)
{
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
  return text;
}

// "BOSite, BOWarehouse or BOItem": the names of classes, for a message.
std::string ClassNames(const std::vector<MTClass*>& classes)
{
  std::vector<std::string> names;
  for (const MTClass* cls : classes) names.push_back(cls->GetName().AsUTF8());
  return Joined(names, " or ");
}

// The classes a link admits, for a message.
std::string AdmittedNames(const MTMember* m) { return ClassNames(lodestore::LinkAdmittedClasses(m)); }

// The number of the first members of `parts` that `collection` orders by, in that order, when it
// orders by nothing else (0 otherwise).
std::size_t KeyStart(const MTCollection* collection, const std::vector<MTCollectionMember*>& parts)
{
  if (!collection) return 0;
  const std::vector<MTCollectionMember*> own = collection->GetAllParts();
  if (own.size() > parts.size()) return 0;
  for (std::size_t i = 0; i < own.size(); ++i)
    if (own[i]->GetMemberP() != parts[i]->GetMemberP()) return 0;
  return own.size();
}

// True when `collection` orders by exactly the members of `parts`, in that order.
bool SameKey(const MTCollection* collection, const std::vector<MTCollectionMember*>& parts)
{
  return !parts.empty() && KeyStart(collection, parts) == parts.size();
}

// Whether member `m` of `obj` holds the key value `key` as an index compares it: a link by its
// target, the class part by class number, other values by their type.
bool HoldsKey(DBTransaction* trn, const DBLObj* obj, MTMember* m, const void* key)
{
  if (IsClassPart(m)) return obj->GetClassP()->GetNo() == *static_cast<const std::int32_t*>(key);
  if (m->GetValueKind() == DBValue::OBJECTP) return obj->GetPObjP(trn, m) == *static_cast<DBLObj* const*>(key);
  DBValueGeneric computed;
  const void* value = KeyValue(trn, obj, m, computed);
  return value && m->GetTypeP() &&
         m->GetTypeP()->Compare(const_cast<void*>(value), const_cast<void*>(key)) == MTTypeI::CMP_EQ;
}

// The classes by whose key parts a code given for `cls` is read: `cls` when its objects have codes,
// then each subclass whose code has other parts than its nearest such class above it (a customer
// order line's code has more parts than a demand order's, under which it is listed too), in
// registration order. A subclass with the same parts is found by the lookup of the class above it.
void KeyShapes(MTClass* cls, std::vector<MTClass*>& out, const std::vector<MTMember*>& above = {})
{
  std::vector<MTMember*> parts = CodeParts(cls);
  if (!parts.empty() && parts != above) out.push_back(cls);
  for (MTClassI* sub : cls->GetDescendentPV()) KeyShapes(static_cast<MTClass*>(sub), out, parts.empty() ? above : parts);
}

std::vector<std::size_t> SegmentCounts(MTClass* cls, int depth);

// The numbers of "/"-separated segments a link part can take within a longer code: as many as a code
// of one of the classes it admits (or of a subclass) has; 1 when its class is not known.
std::vector<std::size_t> LinkCounts(const MTMember* m, int depth)
{
  if (!LinkNamesItsClass(m)) return TargetClass(m) ? SegmentCounts(TargetClass(m), depth) : std::vector<std::size_t>{1};
  std::vector<std::size_t> counts;
  for (MTClass* admitted : lodestore::LinkAdmittedClasses(m))
    for (std::size_t n : SegmentCounts(admitted, depth))
      if (std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(n);
  return counts;
}

// The numbers of "/"-separated segments a code of `cls` or of a subclass can have within a longer
// code, where each of its parts takes a fixed number (a link part its target's): the number of
// `cls`'s own code first, then the others, once each.
std::vector<std::size_t> SegmentCounts(MTClass* cls, int depth)
{
  std::vector<std::size_t> counts;
  const auto add = [](std::vector<std::size_t>& to, std::size_t n) {
    if (std::find(to.begin(), to.end(), n) == to.end()) to.push_back(n);
  };
  std::vector<MTClass*> shapes;
  if (depth <= kMaxCodeDepth) KeyShapes(cls, shapes);
  for (MTClass* shape : shapes) {
    std::vector<std::size_t> sums{0};
    for (MTMember* m : CodeParts(shape)) {
      const std::vector<std::size_t> taken =
          m->GetValueKind() == DBValue::OBJECTP ? LinkCounts(m, depth + 1) : std::vector<std::size_t>{1};
      std::vector<std::size_t> next;
      for (std::size_t sum : sums)
        for (std::size_t n : taken) add(next, sum + n);
      sums = std::move(next);
    }
    for (std::size_t sum : sums) add(counts, sum);
  }
  if (counts.empty()) counts.push_back(1);
  return counts;
}

// `cls` and its subclasses that can have objects of their own, in registration order.
void ConcreteClasses(MTClass* cls, std::vector<MTClass*>& out)
{
  if (!cls->IsVirtual()) out.push_back(cls);
  for (MTClassI* sub : cls->GetDescendentPV()) ConcreteClasses(static_cast<MTClass*>(sub), out);
}

// The refusal of `verb` (add, set or delete) on the objects of `cls` when they are the entries of a
// relation (the core refuses such writes too): link and unlink make and remove them with the
// relation's indexes, which it names. Empty for any other class.
std::string RelationEntryRefusal(const MTClass* cls, const std::string& verb)
{
  const auto* pairs = dynamic_cast<const MTClassNN*>(cls);
  if (!pairs) return "";
  const std::string use = verb == "add" ? "link" : verb == "delete" ? "unlink" : "unlink and link";
  const std::string indexes = Utf8(pairs->GetIndexNames());
  return "class " + Utf8(cls->GetName()) + " holds the entries of a relation: use " + use +
         " <Class> <code> <index> <object> (" + (indexes.empty() ? std::string("no index") : indexes) + ") instead";
}

std::string SeverityName(int severity)
{
  switch (severity) {
    case RKErrorI::E_WARNING: return "warning";
    case RKErrorI::E_NORMAL: return "error";
    default: return "fatal";
  }
}

// A text named in a message: always in double quotes.
std::string Quoted(std::string_view text)
{
  const std::string word = QuoteWord(text);
  return word[0] == '"' ? word : "\"" + word + "\"";
}

// The parts of a code as the user wrote it: split at each "/" that no backslash takes; a backslash
// takes the next character as it stands.
std::vector<std::string> CodeSegments(std::string_view code)
{
  std::vector<std::string> segments(1);
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '\\' && i + 1 < code.size()) {
      segments.back() += code[++i];
    } else if (code[i] == '/') {
      segments.emplace_back();
    } else {
      segments.back() += code[i];
    }
  }
  return segments;
}

// A code part as a code shows it: "\" taken by a backslash, and "/" too unless the part ends the code
// (the last part takes the rest of a code).
std::string EscapeCodePart(std::string_view part, bool last = false)
{
  std::string out;
  for (const char c : part) {
    if (c == '\\' || (c == '/' && !last)) out += '\\';
    out += c;
  }
  return out;
}

// A code part as the user wrote it in a member=value: a backslash takes the next character as it
// stands, as within any code.
std::string UnescapeCodePart(std::string_view written)
{
  std::string part;
  for (std::size_t i = 0; i < written.size(); ++i)
    part += written[i] == '\\' && i + 1 < written.size() ? written[++i] : written[i];
  return part;
}

// Whether `member` is a text part of the codes of `cls`: its values are written and shown as codes.
bool IsTextCodePart(const MTClass* cls, const MTMember* member)
{
  if (member->GetValueKind() != DBValue::STRINGI) return false;
  const std::vector<MTMember*> parts = CodeParts(cls);
  return std::find(parts.begin(), parts.end(), member) != parts.end();
}

// A whole code as the console prints it: a code that could be read as an id or as "none" starts
// with a backslash.
std::string EscapeCodeStart(std::string code)
{
  if (code == "-" || (!code.empty() && code[0] == '#')) code.insert(code.begin(), '\\');
  return code;
}

// The enumeration a member's values belong to, or null.
const MTTypeExtra_EnumRange* EnumOf(const MTMember* m)
{
  return dynamic_cast<const MTTypeExtra_EnumRange*>(m->GetTypeExtraP());
}

// The names of an enumeration, for a message: "A, B, C" (at most 12, then "...").
std::string EnumNames(const MTTypeExtra_EnumRange* e, std::size_t most = 12)
{
  std::string names;
  std::size_t n = 0;
  for (const auto& v : e->GetValues()) {
    if (n++ == most) return names + ", ...";
    names += (names.empty() ? "" : ", ") + v.name.AsUTF8();
  }
  return names;
}

// Text members that hold a date as its number of seconds when another member of their object says
// so (a system parameter of date type). They are shown as the date, "YYYY/MM/DD HH:MM:SS", which the
// module reads back into seconds.
struct DateTextMember {
  const char16_t* cls;
  const char16_t* member;
  const char16_t* kindMember;  // the enumeration member that says what the text holds
  const char16_t* dateKind;    // its value when the text is a date
};
constexpr DateTextMember kDateTexts[] = {
    {u"BOParameter", u"value", u"type", u"PT_BODateTime"},
};

bool HoldsDateText(DBTransaction* trn, const DBLObj* obj, const MTMember* member)
{
  for (const DateTextMember& row : kDateTexts) {
    if (member->GetName() != RKString(row.member)) continue;
    const MTClass* cls = ClassOf(obj)->GetMetaP()->FindClass(RKString(row.cls));
    if (!cls || !ClassOf(obj)->IsDescendentOf(cls)) continue;
    MTMember* kind = ClassOf(obj)->FindMember(RKString(row.kindMember), true);
    const MTTypeExtra_EnumRange* e = kind ? EnumOf(kind) : nullptr;
    if (!e || !kind->IsStored() || (kind->GetValueKind() != DBValue::INT && kind->GetValueKind() != DBValue::UINT))
      continue;
    const void* value = obj->GetFast(trn, kind);
    const RKString* name = value ? e->FindName(*static_cast<const std::int32_t*>(value)) : nullptr;
    if (name && *name == RKString(row.dateKind)) return true;
  }
  return false;
}

// The instant a date held as text names: its seconds, or a date written "YYYY/MM/DD HH:MM:SS" on the
// local clock; none for any other text.
std::optional<RKDateTime> InstantOfText(const RKString& text)
{
  bool whole = false;
  const long long seconds = text.AsInt64(&whole);
  if (whole) {
    if (seconds < RKDateTime::kMinimum || seconds > RKDateTime::kMaximum) return std::nullopt;
    return RKDateTime(seconds);
  }
  bool isDate = false;
  const RKDateTime date = text.AsRKDateTime(&isDate);
  return isDate ? std::optional<RKDateTime>(date) : std::nullopt;
}

// A date held as text, as show prints it: "YYYY/MM/DD HH:MM:SS" on the local clock; any other text
// as it stands.
std::string DateOfText(const RKString& text)
{
  const std::optional<RKDateTime> date = InstantOfText(text);
  return Utf8(date ? date->AsString() : text);
}

// A date held as text as the value it stores, for comparing: the seconds of its instant (two
// instants of the hour that repeats when the clock goes back show the same text); any other text as
// it stands.
std::string StoredDateText(const RKString& text)
{
  const std::optional<RKDateTime> date = InstantOfText(text);
  return date ? std::to_string(date->GetTime()) : Utf8(text);
}

// The date a member holds (`held`) when `given`, a date written on the local clock, is the text show
// prints for it: in the hour that repeats when the clock goes back, a text read anew names the
// first instant, and a text given back keeps the instant it was shown for. None when `given` reads
// as another local time or is written as seconds.
std::optional<RKDateTime> HeldInstantOfText(const std::string& given, const RKDateTime& held)
{
  if (given.find('/') == std::string::npos) return std::nullopt;
  bool isDate = false;
  const RKDateTime read = RKString::FromUTF8(given).AsRKDateTime(&isDate);
  if (!isDate || (read != held && held.RepeatedTwin() != read)) return std::nullopt;
  return held;
}

// Whether the double (or RKDouble, whose bits are a double) at `value` is finite.
bool IsFinite(const void* value)
{
  double d = 0;
  std::memcpy(&d, value, sizeof d);
  return std::isfinite(d);
}

// A stored value of member `m` at `value` exactly: a number with all the digits that give it back
// (its shown text, of 15 digits, need not tell two values apart), a date as its seconds (two
// instants of the hour that repeats when the clock goes back show the same text), any other value
// by its type.
std::string ExactText(const MTMember* m, const void* value)
{
  const int kind = m->GetValueKind();
  if (kind == DBValue::DBDATETIME) return std::to_string(static_cast<const RKDateTime*>(value)->GetTime());
  if (kind == DBValue::DOUBLE || kind == DBValue::DBDOUBLE) {
    double d = 0;
    std::memcpy(&d, value, sizeof d);
    char exact[32];
    return std::string(exact, std::to_chars(exact, exact + sizeof exact, d).ptr);
  }
  RKString text;
  if (!m->GetTypeP() || !m->GetTypeP()->CvtToStr(value, text)) return "?";
  return Utf8(text);
}

// Whether values of `type` are object identifiers.
bool IsObjectId(const MTTypeI* type)
{
  const MTTypeI* id = db_MetaInfoP->DBLObjIDP;
  return type && id && (type == id || type->IsDescendentOf(id));
}

// Whether the key of `index` compares texts without case (and accents).
bool KeyIgnoresCase(const MTIndex* index)
{
  const MTCollection* key = index ? index->GetCollectionP() : nullptr;
  if (!key) return false;
  RKString lower(u"a"), upper(u"A");
  for (const MTCollectionMember* part : key->GetAllParts()) {
    const MTMember* m = part->GetMemberP();
    if (m->GetValueKind() == DBValue::STRINGI && m->GetTypeP() && m->GetTypeP()->Compare(&lower, &upper) == 0)
      return true;
  }
  return false;
}

// What a value of `kind` (of `type`) looks like, for a message.
std::string ExpectedForm(int kind, const MTType* type)
{
  switch (kind) {
    case DBValue::BOOL: return "true or false";
    case DBValue::INT:
    case DBValue::LONG: return "a whole number from -2147483648 to 2147483647";
    case DBValue::DBDURATION: return "a whole number of seconds from -2147483648 to 2147483647";
    case DBValue::UINT:
    case DBValue::ULONG: return "a whole number from 0 to 4294967295";
    case DBValue::DOUBLE:
    case DBValue::DBDOUBLE: return "a finite number, such as 12.5 or 1e-3";
    case DBValue::DBDATETIME:
      // The range on the local clock, as show prints its limits.
      return "a date \"YYYY/MM/DD HH:MM:SS\" or \"YYYY/MM/DD\" from \"" + Utf8(RKDateTime::minimum.AsString()) +
             "\" to \"" + Utf8(RKDateTime::maximum.AsString()) + "\"";
    case DBValue::STRINGI: return "a text";
    default: return "a value of type " + (type ? type->GetTypeName().AsUTF8() : std::string("?"));
  }
}

// Reads `text` into `out` as a value of `type`, whose values are of `kind`: by the type's text
// conversion, a truth value also as true or false. False when it is no such value (or a number
// that is not finite).
bool ReadTypedValue(MTTypeI* type, int kind, const std::string& text, DBValueGeneric& out)
{
  std::string written = text;
  if (kind == DBValue::BOOL && (text == "true" || text == "false")) written = text == "true" ? "1" : "0";
  out.SetType(type);
  return out.FromString(RKString::FromUTF8(written)) &&
         !((kind == DBValue::DOUBLE || kind == DBValue::DBDOUBLE) && !IsFinite(out.GetValueP()));
}

// A value of `kind` at `value`, whose text form is `text`, as show prints it: a truth value as true
// or false, texts and dates quoted when they need it.
std::string ShownValue(int kind, const void* value, const std::string& text)
{
  if (kind == DBValue::BOOL) return *static_cast<const unsigned char*>(value) != 0 ? "true" : "false";
  if (kind == DBValue::STRINGI || kind == DBValue::BLOB || kind == DBValue::DBDATETIME) return QuoteWord(text);
  return text;
}

// The edit distance of two names, letters compared without case: each character inserted, deleted
// or replaced counts one.
std::size_t NameDistance(std::string_view a, std::string_view b)
{
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replaced = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      diagonal = row[j];
      row[j] = std::min({replaced, row[j] + 1, row[j - 1] + 1});
    }
  }
  return row[b.size()];
}

// Of `names`, the first nearest to `typed` when it is close: at most one character in four of the
// longer name differs. Empty when none is.
std::string ClosestName(std::string_view typed, const std::vector<std::string>& names)
{
  std::string closest;
  std::size_t best = 0;
  for (const std::string& name : names) {
    const std::size_t distance = NameDistance(typed, name);
    if (distance * 4 > std::max(typed.size(), name.size()) || (!closest.empty() && distance >= best)) continue;
    closest = name;
    best = distance;
  }
  return closest;
}

std::string Plural(std::size_t n, const char* word)
{
  const std::string w(word);
  return std::to_string(n) + " " + w + (n == 1 ? "" : (w.back() == 's' ? "es" : "s"));
}

}  // namespace

// One checked member=value: the member and its value, ready to be written.
struct LMConsole::Assignment {
  MTMember* member = nullptr;
  DBValueGeneric value;     // stored values
  DBLObj* target = nullptr;  // links and object pointers
  bool isLink = false;
  double number = 0;  // a number as given, before the precision makes a small one 0
};

// A stored member an add or set gave, compared at the commit with what the database then holds.
struct LMConsole::Given {
  const DBLObj* obj = nullptr;  // null once a later value or a delete of the object stands for it
  Assignment given;
  std::string held;                    // its stored value as the commit began (ExactText)
  const DBLObj* heldTarget = nullptr;  // a link's
};

bool SplitCommandLine(std::string_view line, std::vector<LMWord>& words, std::string& error)
{
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    LMWord word;
    std::string text;
    while (i < line.size() && !IsBlank(line[i])) {
      const char c = line[i];
      if (c == '=' && !word.assignment) {
        word.assignment = true;
        word.name = std::move(text);
        text.clear();
        ++i;
      } else if (c == '"') {
        ++i;
        bool closed = false;
        while (i < line.size()) {
          const char q = line[i++];
          if (q == '"') {
            closed = true;
            break;
          }
          if (q != '\\') {
            text += q;
            continue;
          }
          if (i == line.size()) break;
          const char e = line[i++];
          switch (e) {
            case '"': text += '"'; break;
            case '\\': text += '\\'; break;
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case 'r': text += '\r'; break;
            case 'x': {
              const int hi = i < line.size() ? HexDigit(line[i]) : -1;
              const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
              if (hi < 0 || lo < 0) {
                error = "bad escape \\x in quotes (two hexadecimal digits expected)";
                return false;
              }
              text += static_cast<char>(hi * 16 + lo);
              i += 2;
              break;
            }
            default:
              error = std::string("unknown escape \\") + e + " in quotes (known: \\\" \\\\ \\n \\t \\r \\xHH)";
              return false;
          }
        }
        if (!closed) {
          error = "unterminated quote";
          return false;
        }
      } else {
        text += c;
        ++i;
      }
    }
    word.text = std::move(text);
    words.push_back(std::move(word));
  }
  return true;
}

std::string QuoteWord(std::string_view text)
{
  bool plain = !text.empty() && text != "-" && text[0] != '#';
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '=' || c == 0x7f) plain = false;
  if (plain) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < ' ' || u == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

LMConsole::LMConsole(DBDatabase& db, std::string dbPath, std::ostream& out, std::ostream* err)
    : db_(db), dbPath_(std::move(dbPath)), out_(out), err_(err ? *err : out)
{
  const RKString user = LSServerConfig::Get().consoleUser;
  sessionUser_ = Utf8(user);
  session_ = lodestore::OpenConsoleSession(&db_, user);
}

LMConsole::~LMConsole()
{
  if (open_ && open_->GetState() == DBTransactionI::READWRITE) open_->Rollback(true);
  if (session_) {
    session_->Disconnect();
    session_->Release();
  }
}

bool LMConsole::Fail(const std::string& text)
{
  // No message quotes a value the line gave a password, whatever path quoted it.
  std::string shown = text;
  for (const std::string& value : passwordValues_) {
    const std::string quoted = Quoted(value);
    for (std::size_t at = shown.find(quoted); at != std::string::npos; at = shown.find(quoted, at + 1))
      shown.replace(at, quoted.size(), "\"***\"");
  }
  out_ << "error: " << shown << '\n';
  out_.flush();
  hadErrors_ = true;
  return false;
}

namespace {
bool ReadCommandLine(std::string_view line, std::vector<LMWord>& words, std::string& error);
}  // namespace

bool LMConsole::Execute(std::string_view line)
{
  if (quit_) return false;
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos || line[first] == '#') return true;  // blank, or a comment
  passwordValues_ = PasswordValues(line);
  std::vector<LMWord> words;
  std::string error;
  if (!ReadCommandLine(line, words, error)) {
    Fail(error);
    return true;
  }
  if (words.empty()) return true;
  if (words[0].text != "quit" || words[0].assignment) quitAsked_ = false;
  static const struct {
    const char* name;
    bool (LMConsole::*run)(const Words&);
  } kCommands[] = {
      {"help", &LMConsole::CmdHelp},         {"classes", &LMConsole::CmdClasses}, {"members", &LMConsole::CmdMembers},
      {"show", &LMConsole::CmdShow},
      {"add", &LMConsole::CmdAdd},           {"set", &LMConsole::CmdSet},         {"delete", &LMConsole::CmdDelete},
      {"link", &LMConsole::CmdLink},         {"unlink", &LMConsole::CmdLink},
      {"begin", &LMConsole::CmdBegin},       {"commit", &LMConsole::CmdCommit},   {"rollback", &LMConsole::CmdRollback},
      {"run", &LMConsole::CmdRun},           {"save", &LMConsole::CmdSave},       {"quit", &LMConsole::CmdQuit},
      {"shutdown", &LMConsole::CmdShutdown},
  };
  const LMWord& command = words[0];
  for (const auto& c : kCommands) {
    if (command.assignment || command.text != c.name) continue;
    (this->*c.run)(words);
    out_.flush();
    return !quit_;
  }
  Fail("unknown command " + Quoted(EchoText(command.assignment ? command.name + "=" + command.text : command.text)) +
       " (type help for the commands)");
  return true;
}

namespace {

// Where the words of `line` lie as typed: blanks outside quotes separate them; within quotes a
// backslash takes the next character.
std::vector<std::pair<std::size_t, std::size_t>> WordSpans(std::string_view line)
{
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    bool quoted = false;
    for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
      if (quoted && line[i] == '\\') ++i;
      else if (line[i] == '"') quoted = !quoted;
    }
    i = std::min(i, line.size());
    spans.emplace_back(start, i);
  }
  return spans;
}

// The position of the first '=' of a typed word outside quotes, or npos.
std::size_t AssignmentAt(std::string_view word)
{
  bool quoted = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (quoted && word[i] == '\\') ++i;
    else if (word[i] == '"') quoted = !quoted;
    else if (word[i] == '=' && !quoted) return i;
  }
  return std::string_view::npos;
}

std::string Lower(std::string_view text)
{
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// A typed word as the console reads it, but never refused: an unknown or bad escape stands for its
// character, an unterminated quote ends with the word. Only for finding password words, on lines
// that may be refused.
std::string LenientText(std::string_view typed)
{
  std::string text;
  bool quoted = false;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const char c = typed[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted || c != '\\' || i + 1 == typed.size()) {
      text += c;
    } else {
      const char e = typed[++i];
      const int hi = e == 'x' && i + 2 < typed.size() ? HexDigit(typed[i + 1]) : -1;
      const int lo = e == 'x' && i + 2 < typed.size() ? HexDigit(typed[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        text += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      }
    }
  }
  return text;
}

// Whether a typed word speaks of a password: as typed, or as the console reads it.
bool NamesPassword(std::string_view word)
{
  return Lower(word).find("password") != std::string::npos ||
         Lower(LenientText(word)).find("password") != std::string::npos;
}

// Reads `line` into words as the console runs it. False, with the refusal in `error`, for a line that
// cannot be decoded: not valid UTF-8, a bad escape or quote, or escapes that make bytes that are not
// valid UTF-8.
bool ReadCommandLine(std::string_view line, std::vector<LMWord>& words, std::string& error)
{
  std::size_t bad = 0;
  if (!RKIsValidUTF8(line, &bad)) {
    error = "the line is not valid UTF-8 (byte " + std::to_string(bad + 1) + "); nothing was done";
    return false;
  }
  if (!SplitCommandLine(line, words, error)) return false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const LMWord& w = words[i];
    if (RKIsValidUTF8(w.text) && RKIsValidUTF8(w.name)) continue;
    // The word is named as typed up to its first '=', whatever the quotes: no reading of a broken
    // word takes a value from there.
    std::string named = "a word";
    if (const auto spans = WordSpans(line); w.assignment && i < spans.size()) {
      const std::string_view typed = line.substr(spans[i].first, spans[i].second - spans[i].first);
      named = std::string(typed.substr(0, typed.find('='))) + "=...";
    }
    error = "the \\x escapes of " + named +
            " make bytes that are not valid UTF-8 (write a character as all the bytes of its UTF-8 form); nothing "
            "was done";
    return false;
  }
  return true;
}

// A typed word of a line whose values are looked at for passwords.
struct TypedWord {
  std::size_t start, end;  // where it lies in the line
  std::size_t maskFrom;    // where in the word its value, which is (or may be) a password, begins; or npos
};

// The words of a typed line, each said masked from the first word that speaks of a password on
// (password=x, password = x, "pass\x77ord"=x, quoted, with bad escapes or an unterminated quote),
// except that first word when it is a bare member name. On a line the console cannot decode, no
// reading of a broken word is sure to find the password's name: there every value is masked too,
// everything after the first '=' of each word whatever the quotes, from the first word that holds an
// '=' on (so the value after "name =" too).
std::vector<TypedWord> ReadForPasswords(std::string_view line)
{
  std::vector<LMWord> read;
  std::string error;
  const bool decodes = ReadCommandLine(line, read, error);
  std::vector<TypedWord> words;
  bool masking = false;
  bool values = false;  // a word with an '=' came: undecoded, every word from there on may be a value
  for (const auto& [start, end] : WordSpans(line)) {
    const std::string_view word = line.substr(start, end - start);
    const std::size_t eq = AssignmentAt(word);
    const bool first = !masking && NamesPassword(word);
    masking = masking || first;
    bool name = first && eq == std::string_view::npos;
    if (name)
      for (const char c : LenientText(word))
        name = name && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    std::size_t maskFrom = !masking || name ? std::string_view::npos : eq == std::string_view::npos ? 0 : eq + 1;
    if (!decodes) {
      const std::size_t raw = word.find('=');
      values = values || raw != std::string_view::npos;
      if (values) maskFrom = std::min(maskFrom, raw == std::string_view::npos ? 0 : raw + 1);
    }
    words.push_back({start, end, maskFrom});
  }
  return words;
}

}  // namespace

std::string LMConsole::EchoText(std::string_view line)
{
  // A masked word keeps its name and its '=': its value shows as ***.
  std::string out;
  std::size_t copied = 0;
  for (const TypedWord& w : ReadForPasswords(line)) {
    out += line.substr(copied, w.start - copied);
    copied = w.end;
    const std::string_view word = line.substr(w.start, w.end - w.start);
    if (w.maskFrom == std::string_view::npos) {
      out += word;
    } else {
      out += word.substr(0, w.maskFrom);
      if (w.maskFrom < word.size()) out += "***";
    }
  }
  out += line.substr(copied);
  constexpr std::size_t kLongest = 200;
  if (out.size() > kLongest) out = out.substr(0, kLongest) + "...";
  return out;
}

std::vector<std::string> LMConsole::PasswordValues(std::string_view line)
{
  std::vector<std::string> values;
  for (const TypedWord& w : ReadForPasswords(line)) {
    if (w.maskFrom == std::string_view::npos) continue;
    const std::size_t from = w.start + w.maskFrom;
    std::string value = LenientText(line.substr(from, w.end - from));
    if (!value.empty()) values.push_back(std::move(value));
  }
  return values;
}

bool LMConsole::Unsaved() const { return unsaved_ || db_.HasUnsavedChanges(); }

bool LMConsole::HoldQuit()
{
  if (!interactive_ || quit_) return false;
  constexpr const char* kAsk = "there are unsaved changes: save, or quit again to discard them";
  if (!quitAsked_ && (Unsaved() || (open_ && openChanged_))) {
    quitAsked_ = true;
    out_ << kAsk << '\n';
    return true;
  }
  // The quit is decided after the wait for the runs under way: what they commit meanwhile is work
  // the user has not been asked about. The open transaction, given up with the quit, goes first, so
  // that it holds nothing a run waits for.
  RollBackOpen();
  const std::uint64_t before = db_.GetStoredChanges();
  EndRuns();
  // A stop signal that came meanwhile (the terminal closed) ends the session as it does: with a save.
  if (stopTaken_ && stopTaken_()) return true;
  if (db_.GetStoredChanges() == before) return false;
  // A Ctrl-C given during the wait answers no question asked after it.
  Interrupted();
  quitAsked_ = true;
  out_ << "an event run committed while quit waited: " << kAsk << " (new event runs stay refused)\n";
  return true;
}

void LMConsole::RollBackOpen()
{
  if (!open_) return;
  if (open_->GetState() == DBTransactionI::READWRITE) open_->Rollback(true);
  open_ = nullptr;
  written_.clear();
  given_.clear();
  out_ << "the open transaction was rolled back\n";
}

namespace {

// Reads one line of `in` (without its line feed) into `line`, keeping at most kLongestLine bytes of
// it: the rest of a longer line is read and dropped. False at the end of the input (nothing read),
// as std::getline; `tooLong` tells whether bytes were dropped.
bool ReadBoundedLine(std::istream& in, std::string& line, bool& tooLong)
{
  line.clear();
  tooLong = false;
  const std::istream::sentry ready(in, true);
  if (!ready) return false;
  std::streambuf* buffer = in.rdbuf();
  bool any = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
      return any;
    }
    any = true;
    if (c == '\n') return true;
    if (line.size() < LMConsole::kLongestLine)
      line.push_back(static_cast<char>(c));
    else
      tooLong = true;
  }
}

}  // namespace

bool LMConsole::RunLines(std::istream& in, bool interactive, bool stopOnError, std::size_t& lineNo)
{
  interactive_ = interactive;
  std::string line;
  for (;;) {
    // A stop signal ends the session as shutdown does, between two commands.
    if (const int signal = stopTaken_ ? stopTaken_() : 0) {
      StopBySignal(signal);
      return true;
    }
    // Ctrl-C is a quit, at the prompt or during a command: with unsaved changes the terminal is read again.
    if (Interrupted()) {
      out_ << '\n';
      if (HoldQuit()) continue;
      return true;
    }
    if (interactive) out_ << "lumaris> " << std::flush;
    bool tooLong = false;
    if (!ReadBoundedLine(in, line, tooLong)) {
      if (interactive) out_ << '\n';
      // A stop signal may have ended the read.
      if (const int signal = stopTaken_ ? stopTaken_() : 0) {
        StopBySignal(signal);
        return true;
      }
      // Ctrl-D is a quit too.
      const bool interrupted = Interrupted();
      if (interactive && (in.eof() || interrupted) && HoldQuit()) {
        in.clear();
        continue;
      }
      return true;
    }
    ++lineNo;
    if (echo_ && line.find_first_not_of(" \t\r") != std::string::npos) out_ << "> " << EchoText(line) << '\n';
    const bool failedBefore = hadErrors_;
    hadErrors_ = false;
    const bool goOn = tooLong ? (Fail("the line is longer than " + std::to_string(kLongestLine) +
                                      " bytes (1 MB): refused; nothing was done"),
                                 true)
                              : Execute(line);
    const bool failed = hadErrors_;
    hadErrors_ = failedBefore || failed;
    if (!goOn) return true;
    if (failed && stopOnError) return false;
  }
}

void LMConsole::Run(std::istream& in, bool interactive)
{
  std::size_t lineNo = 0;
  RunLines(in, interactive, false, lineNo);
  Quit();
}

void LMConsole::RunScript(std::istream& in, const std::string& name)
{
  std::size_t lineNo = 0;
  if (!RunLines(in, false, true, lineNo)) {
    err_ << "lumaris: " << name << ":" << lineNo << ": stopped at the first error; nothing after it ran\n";
    err_.flush();
  }
  Quit();
}

void LMConsole::Quit()
{
  if (quit_) return;
  quit_ = true;
  RollBackOpen();
  EndRuns();
  out_.flush();
  if (Unsaved()) {
    // An interactive user sees it at once; for input from a pipe or a script it is a warning.
    std::ostream& to = interactive_ ? out_ : err_;
    to << (interactive_ ? "" : "lumaris: ") << "unsaved changes were discarded (save before quit keeps them)\n";
    to.flush();
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

DBTransaction* LMConsole::ReadTrn() const { return open_ ? open_.GetPtr() : db_.GetRootP(); }

MTClass* LMConsole::FindClass(const LMWord& word, std::string& error) const
{
  if (word.assignment) {
    error = "a class name expected, not " + Quoted(word.name + "=" + (NamesPassword(word.name) ? "***" : word.text));
    return nullptr;
  }
  MTClass* cls = db_.GetMetaP()->FindClass(RKString::FromUTF8(word.text));
  if (!cls) error = "unknown class " + QuoteWord(word.text) + " (type classes for the list)";
  return cls;
}

// Objects by code: the lookups and the printed form (see LMConsole.h). Free of any console's state,
// so that other tools name objects as the console does.
namespace {

DBLObj* FindByCode(DBTransaction* trn, MTClass* cls, const std::string& code, int depth, std::string& error);
MTClass* ClassNamedFirst(MTMeta* meta, const std::string& code, std::string* rest);
// The target a code given to `link`, a link of several classes, names (see LinkNamesItsClass).
DBLObj* FindTarget(DBTransaction* trn, const MTMember* link, const std::string& code, int depth, std::string& error);
// The object of `cls` whose code is `code`, by a walk over the class: for keys whose link parts
// point at a class the schema does not name, where no index lookup can be built.
DBLObj* FindByScan(DBTransaction* trn, MTClass* cls, const std::string& code, std::string& error);
// The code of `obj` as printed (see LMConsole.h); `last`: it ends the whole code.
std::string Code(DBTransaction* trn, const DBLObj* obj, int depth, bool last = true);
std::string Describe(DBTransaction* trn, const DBLObj* obj);

// The object of `cls` (or a subclass) named by `ref` ("#<id>" or a code), alive in `trn`.
DBLObj* FindObject(DBTransaction* trn, MTClass* cls, const std::string& ref, std::string& error)
{
  if (ref.empty()) {
    error = "no " + Utf8(cls->GetName()) + " named \"\"";
    return nullptr;
  }
  if (ref[0] == '#') {
    bool ok = false;
    const std::uint32_t id = RKString::FromUTF8(ref.substr(1)).AsULong(&ok);
    if (!ok || ref.size() == 1 || ref[1] < '0' || ref[1] > '9') {
      error = Quoted(ref) + " is not an object identifier (#<number>)";
      return nullptr;
    }
    DBLObj* obj = trn->GetPFromID(id, true);
    if (obj && !ClassOf(obj)->IsDescendentOf(cls)) {
      error = Describe(trn, obj) + " is not a " + Utf8(cls->GetName());
      return nullptr;
    }
    if (!obj) {
      error = "no " + Utf8(cls->GetName()) + " " + ref;
      return nullptr;
    }
    return obj;
  }
  return FindByCode(trn, cls, ref, 0, error);
}

// The ways of cutting `segments` into the parts of a code of `cls`: for each part, the number of
// segments it takes. The last part takes the rest; a link part before it takes as many as a code of
// its target's class or of a subclass has (several ways where those differ). `walk`: a link part's
// class is not known, so the parts cannot be counted: the code is sought by a walk over the class.
struct CodeSplits {
  std::vector<std::vector<std::size_t>> ways;
  bool walk = false;
};

CodeSplits Splits(MTClass* cls, const std::vector<std::string>& segments, int depth)
{
  const std::vector<MTMember*> parts = CodeParts(cls);
  CodeSplits splits;
  for (MTMember* m : parts)
    if (m->GetValueKind() == DBValue::OBJECTP && !LinkNamesItsClass(m) && !TargetClass(m)) {
      splits.walk = true;
      return splits;
    }
  std::vector<std::size_t> taken;
  const auto cut = [&](auto&& self, std::size_t next) -> void {
    MTMember* m = parts[taken.size()];
    if (taken.size() + 1 == parts.size()) {
      taken.push_back(segments.size() - next);
      splits.ways.push_back(taken);
      taken.pop_back();
      return;
    }
    // "BOProductionResource S1/R1" takes as many parts as a code of the class named; a code alone as
    // many as a code of one of the link's classes.
    std::vector<std::size_t> counts{1};
    if (m->GetValueKind() == DBValue::OBJECTP) {
      MTClass* named = LinkNamesItsClass(m) ? ClassNamedFirst(cls->GetMetaP(), segments[next], nullptr) : nullptr;
      counts = named ? SegmentCounts(named, depth + 1) : LinkCounts(m, depth + 1);
    }
    for (std::size_t n : counts)
      if (next + n < segments.size()) {
        taken.push_back(n);
        self(self, next + n);
        taken.pop_back();
      }
  };
  if (!parts.empty()) cut(cut, 0);
  return splits;
}

DBLObj* FindBySplit(DBTransaction* trn, MTClass* cls, const std::string& code, const std::vector<std::string>& segments,
                    const std::vector<std::size_t>& split, int depth, std::string& error);

// Every class whose code parts can read `code` as a code of `cls` or a subclass (see KeyShapes) reads
// it, in each way its parts can cut it (see Splits), each by a lookup of its key. The object found
// is the one named; where several are found, the one whose code prints as `code`.
DBLObj* FindByCode(DBTransaction* trn, MTClass* cls, const std::string& code, int depth, std::string& error)
{
  const std::string name = Utf8(cls->GetName());
  std::vector<MTClass*> shapes;
  if (depth <= kMaxCodeDepth) KeyShapes(cls, shapes);
  if (shapes.empty()) {
    error = name + " objects have no code: name them by #<id>";
    return nullptr;
  }
  const std::vector<std::string> segments = CodeSegments(code);
  std::vector<DBLObj*> found;
  std::string first;  // why the first reading found nothing
  const auto take = [&](DBLObj* obj, const std::string& why) {
    if (!obj && first.empty()) first = why;
    if (obj && std::find(found.begin(), found.end(), obj) == found.end()) found.push_back(obj);
  };
  for (MTClass* shape : shapes) {
    const CodeSplits splits = Splits(shape, segments, depth);
    for (const std::vector<std::size_t>& split : splits.ways) {
      std::string why;
      take(FindBySplit(trn, shape, code, segments, split, depth, why), why);
    }
    std::string why;
    if (splits.walk) take(FindByScan(trn, shape, code, why), why);
    if (splits.ways.empty() && !splits.walk)
      take(nullptr, "a " + Utf8(shape->GetName()) + " code has " + std::to_string(SegmentCounts(shape, depth).front()) +
                        " parts joined by \"/\", not " + QuoteWord(code));
  }
  // Several objects read the code (a code part may hold "/"): the one whose code prints as given,
  // alone or within a longer code.
  if (found.size() > 1) {
    std::vector<DBLObj*> exact;
    for (DBLObj* obj : found)
      if (CodeSegments(Code(trn, obj, depth)) == segments || CodeSegments(Code(trn, obj, depth, false)) == segments)
        exact.push_back(obj);
    if (exact.size() == 1) return exact.front();
    error = QuoteWord(code) + " names " + Describe(trn, found[0]) + " and " + Describe(trn, found[1]) +
            ": name it by #<id>";
    return nullptr;
  }
  if (found.size() == 1) return found.front();
  error = shapes.front() == cls ? first : "no " + name + " " + QuoteWord(EscapeCodeStart(code));
  return nullptr;
}

// The object of `cls` whose code `code` is, its parts taking the segments `split` gives.
DBLObj* FindBySplit(DBTransaction* trn, MTClass* cls, const std::string& code, const std::vector<std::string>& segments,
                    const std::vector<std::size_t>& split, int depth, std::string& error)
{
  const std::string name = Utf8(cls->GetName());
  const std::vector<MTMember*> parts = CodeParts(cls);
  std::vector<DBValueGeneric> values(parts.size());
  std::vector<DBLObj*> targets(parts.size(), nullptr);
  std::vector<bool> onClock(parts.size(), false);  // a date written on the local clock, not as seconds
  std::size_t next = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    MTMember* m = parts[i];
    const std::size_t count = split[i];
    std::string text;
    for (std::size_t k = 0; k < count; ++k) text += (k ? "/" : "") + segments[next + k];
    std::string escaped;  // the same parts, for a link part's own code
    for (std::size_t k = 0; k < count; ++k) {
      if (k) escaped += '/';
      escaped += EscapeCodePart(segments[next + k]);
    }
    next += count;
    if (m->GetValueKind() == DBValue::OBJECTP) {
      targets[i] = LinkNamesItsClass(m) ? FindTarget(trn, m, escaped, depth + 1, error)
                                        : FindByCode(trn, TargetClass(m), escaped, depth + 1, error);
      if (!targets[i]) return nullptr;
      continue;
    }
    values[i].SetType(m->GetTypeP());
    if (!m->GetTypeP() || !values[i].FromString(RKString::FromUTF8(text))) {
      error = Quoted(text) + " is not a valid " + Utf8(m->GetName()) + " of " + name;
      return nullptr;
    }
    onClock[i] = m->GetValueKind() == DBValue::DBDATETIME && text.find('/') != std::string::npos;
  }
  // The index that holds the key: the class's extent, or - when the key starts with a link to its
  // owner - the owner's index that follows that link. Without either, a walk over the class.
  MTCollection* primary = cls->FindCollection(u"primary", true);
  const std::vector<MTCollectionMember*> keyParts = primary->GetAllParts();
  MTIndex* index = nullptr;
  DBLObj* owner = nullptr;
  for (const MTClass* c = cls; c && !index; c = c->GetParentP())
    for (MTIndex* ix : c->GetOwnIndexes())
      if (!index && ix->IsUnique() && ix->IsExtent() && SameKey(ix->GetCollectionP(), keyParts)) index = ix;
  if (!index && keyParts.size() > 0 && keyParts[0]->GetMemberP() == parts[0] && targets[0]) {
    owner = targets[0];
    for (const MTClass* c = ClassOf(owner); c && !index; c = c->GetParentP())
      for (MTIndex* ix : c->GetOwnIndexes())
        if (!index && ix->GetLinkMemberP() == parts[0] && SameKey(ix->GetCollectionP(), keyParts)) index = ix;
  }
  // Else the owner's index over the start of the key (the parent's key that the class extends, as a
  // forecast extends an order's): its entries with that start are checked on the rest.
  std::size_t indexed = keyParts.size();
  if (!index && owner)
    for (const MTClass* c = ClassOf(owner); c && !index; c = c->GetParentP())
      for (MTIndex* ix : c->GetOwnIndexes())
        if (!index && ix->GetLinkMemberP() == parts[0] && KeyStart(ix->GetCollectionP(), keyParts) > 0) {
          index = ix;
          indexed = KeyStart(ix->GetCollectionP(), keyParts);
        }
  if (!index) return FindByScan(trn, cls, code, error);
  // An index lookup takes at most three key values; the entries that hold them are checked on the rest.
  const std::size_t sought = std::min<std::size_t>(indexed, 3);
  // The class part of the key: each class that can have objects (an abstract class names its
  // subclasses' objects).
  std::vector<MTClass*> candidates;
  if (HasClassPart(cls))
    ConcreteClasses(cls, candidates);
  else
    candidates.push_back(cls);
  const auto lookup = [&]() -> DBLObj* {
    for (MTClass* candidate : candidates) {
      std::int32_t classNo = candidate->GetNo();
      std::vector<const void*> key(std::max<std::size_t>(3, keyParts.size()), nullptr);
      std::size_t p = 0;
      for (std::size_t k = 0; k < keyParts.size(); ++k) {
        MTMember* m = keyParts[k]->GetMemberP();
        if (IsClassPart(m))
          key[k] = &classNo;
        else if (m->GetValueKind() == DBValue::OBJECTP)
          key[k] = &targets[p++];
        else
          key[k] = values[p++].GetValueP();
      }
      if (sought == keyParts.size()) {
        DBLObj* obj = DBIndex::Find(trn, owner, index, key[0], key[1], key[2]);
        if (obj && ClassOf(obj)->IsDescendentOf(candidate) && !obj->IsDeleted(trn, false)) return obj;
        continue;
      }
      DBLObj* current = nullptr;
      DBIterator it(trn, owner, index, &current);
      it.Goto(key[0], sought > 1 ? key[1] : nullptr, sought > 2 ? key[2] : nullptr);
      auto holds = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
          if (!HoldsKey(trn, current, keyParts[k]->GetMemberP(), key[k])) return false;
        return true;
      };
      while (it.FetchNext() && current && holds(0, sought))
        if (!current->IsDeleted(trn, false) && ClassOf(current)->IsDescendentOf(candidate) &&
            holds(sought, keyParts.size()))
          return current;
    }
    return nullptr;
  };
  // In the hour that repeats when the clock goes back a date's text names two instants: both are
  // sought, and a code that names an object at each is refused. A date written as seconds names one.
  std::vector<std::size_t> repeated;  // the date parts whose text names two instants
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (onClock[i]) {
      const RKDateTime* date = static_cast<const RKDateTime*>(values[i].GetValueP());
      if (date->RepeatedTwin() != *date) repeated.push_back(i);
    }
  DBLObj* found = lookup();
  for (std::size_t mask = 1; mask < (std::size_t(1) << repeated.size()); ++mask) {
    const auto twin = [&](std::size_t bit) {
      if (!(mask & (std::size_t(1) << bit))) return;
      RKDateTime* date = static_cast<RKDateTime*>(values[repeated[bit]].GetValueP());
      *date = date->RepeatedTwin();
    };
    for (std::size_t bit = 0; bit < repeated.size(); ++bit) twin(bit);
    DBLObj* other = lookup();
    for (std::size_t bit = 0; bit < repeated.size(); ++bit) twin(bit);
    if (found && other && other != found) {
      error = QuoteWord(code) + " names " + Describe(trn, found) + " and " + Describe(trn, other) +
              ", whose dates the clock shows twice as it goes back: name it by #<id>";
      return nullptr;
    }
    if (!found) found = other;
  }
  if (found) return found;
  error = "no " + name + " " + QuoteWord(EscapeCodeStart(code));
  return nullptr;
}

// The class a code given to a link of several classes starts with ("<Class> <code>"), or null;
// the code after it into `rest`.
MTClass* ClassNamedFirst(MTMeta* meta, const std::string& code, std::string* rest)
{
  const std::size_t blank = code.find(' ');
  if (blank == std::string::npos) return nullptr;
  MTClass* named = meta->FindClass(RKString::FromUTF8(code.substr(0, blank)));
  if (named && rest) *rest = code.substr(blank + 1);
  return named;
}

DBLObj* FindTarget(DBTransaction* trn, const MTMember* link, const std::string& code, int depth, std::string& error)
{
  // "<Class> <code>": an object of that class (or a subclass), as the console prints these links.
  std::string rest;
  if (MTClass* named = ClassNamedFirst(trn->GetDatabaseP()->GetMetaP(), code, &rest)) {
    if (lodestore::LinkAdmits(link, named)) return FindByCode(trn, named, rest, depth, error);
    error = "a " + Utf8(named->GetName()) + " cannot be given here: give a " + AdmittedNames(link);
    return nullptr;
  }
  // A code alone: it must name an object of exactly one of the classes.
  DBLObj* found = nullptr;
  for (MTClass* cls : lodestore::LinkAdmittedClasses(link)) {
    std::string why;
    DBLObj* obj = FindByCode(trn, cls, code, depth, why);
    if (!obj || obj == found) continue;
    if (found) {
      error = QuoteWord(code) + " names " + Describe(trn, found) + " and " + Describe(trn, obj) +
              ": write the class before the code, as in " + Quoted(Utf8(ClassOf(obj)->GetName()) + " " + code);
      return nullptr;
    }
    found = obj;
  }
  if (!found) error = "no " + AdmittedNames(link) + " is named " + Quoted(code);
  return found;
}

DBLObj* FindByScan(DBTransaction* trn, MTClass* cls, const std::string& code, std::string& error)
{
  // Codes compare by their parts as the user's code splits into them: a "/" within a part is escaped
  // in both, the needless escapes of the user's are dropped, and the last part (a link's code, a
  // date) may hold "/" unescaped as the console prints it.
  const std::vector<std::string> wanted = CodeSegments(code);
  DBLObj* current = nullptr;
  DBIterator it(trn, cls, &current);
  while (it.FetchNext())
    if (current && !current->IsDeleted(trn, false) && CodeSegments(Code(trn, current, 0)) == wanted) return current;
  error = "no " + Utf8(cls->GetName()) + " " + QuoteWord(EscapeCodeStart(code));
  return nullptr;
}

std::string Code(DBTransaction* trn, const DBLObj* obj, int depth, bool last)
{
  std::string code;
  const std::vector<MTMember*> parts = CodeParts(ClassOf(obj));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    MTMember* m = parts[i];
    const bool lastPart = last && i + 1 == parts.size();
    if (i) code += '/';
    if (m->GetValueKind() == DBValue::OBJECTP) {
      const DBLObj* target = obj->GetPObjP(trn, m);
      if (target && depth < kMaxCodeDepth) {
        if (LinkNamesItsClass(m)) code += Utf8(ClassOf(target)->GetName()) + ' ';
        code += Code(trn, target, depth + 1, lastPart);
      }
      continue;
    }
    DBValueGeneric computed;
    const void* value = KeyValue(trn, obj, m, computed);
    RKString text;
    if (value && m->GetTypeP()) m->GetTypeP()->CvtToStr(value, text);
    code += EscapeCodePart(Utf8(text), lastPart);
  }
  return code;
}

std::string Describe(DBTransaction* trn, const DBLObj* obj)
{
  std::string text = Utf8(ClassOf(obj)->GetName());
  if (!CodeParts(ClassOf(obj)).empty()) text += " " + QuoteWord(EscapeCodeStart(Code(trn, obj, 0)));
  return text + " #" + std::to_string(obj->GetObjectID());
}

}  // namespace

DBLObj* FindObjectByCode(DBTransaction* trn, MTClass* cls, const std::string& ref, std::string& error)
{
  return FindObject(trn, cls, ref, error);
}

std::string ObjectCode(DBTransaction* trn, const DBLObj* obj) { return EscapeCodeStart(Code(trn, obj, 0)); }

std::string LMConsole::DescribeWritten(DBTransaction* trn, const DBLObj* obj) const
{
  for (const auto* described : {&written_, &refused_})
    if (const auto found = described->find(obj); found != described->end()) return found->second;
  return Describe(trn, obj);
}

bool LMConsole::Shown(const MTMember* member) const
{
  MTMeta* meta = db_.GetMetaP();
  if (member->GetClassP() == meta->GetDBLObjClass()) return false;  // id and class: in the heading
  if (member->GetClassP() == meta->GetSYSUserClass() && member->GetName() == RKString(u"password"))
    return false;  // a password hash is nobody's business
  return member->IsStored();
}

std::string LMConsole::ValueText(DBTransaction* trn, const DBLObj* obj, MTMember* member) const
{
  if (member->GetValueKind() == DBValue::OBJECTP) {
    const DBLObj* target = obj->GetPObjP(trn, member);
    if (!target) return "-";
    if (CodeParts(ClassOf(target)).empty()) return "#" + std::to_string(target->GetObjectID());
    if (LinkNamesItsClass(member)) return QuoteWord(Utf8(ClassOf(target)->GetName()) + ' ' + Code(trn, target, 0));
    return QuoteWord(EscapeCodeStart(Code(trn, target, 0)));
  }
  DBValueGeneric computed;
  const void* value = KeyValue(trn, obj, member, computed);
  RKString text;
  if (!value || !member->GetTypeP() || !member->GetTypeP()->CvtToStr(value, text)) return "?";
  const int kind = member->GetValueKind();
  if (const MTTypeExtra_EnumRange* e = EnumOf(member); e && (kind == DBValue::INT || kind == DBValue::UINT)) {
    const std::int64_t number = kind == DBValue::INT ? *static_cast<const std::int32_t*>(value)
                                                     : *static_cast<const std::uint32_t*>(value);
    if (number >= INT32_MIN && number <= INT32_MAX)
      if (const RKString* name = e->FindName(static_cast<int>(number))) return QuoteWord(Utf8(*name));
    // A number outside the enumeration (the default 0 of many) cannot be typed back: say what can.
    if (number < e->GetLow() || number > e->GetHigh())
      return std::to_string(number) + " (not a value of " + Utf8(member->GetTypeP()->GetTypeName()) + ", which takes " +
             EnumNames(e, 2) + " or a number from " + std::to_string(e->GetLow()) + " to " +
             std::to_string(e->GetHigh()) + ")";
  }
  if (kind == DBValue::STRINGI && HoldsDateText(trn, obj, member)) return QuoteWord(DateOfText(text));
  const std::string utf8 = Utf8(text);
  if (IsTextCodePart(ClassOf(obj), member)) return QuoteWord(EscapeCodeStart(EscapeCodePart(utf8, true)));
  return ShownValue(kind, value, utf8);
}

// ---------------------------------------------------------------------------------------------
// Commands

bool LMConsole::CmdHelp(const Words&)
{
  out_ << kConsoleHelp;
  return true;
}

bool LMConsole::CmdClasses(const Words& w)
{
  if (w.size() != 1) return Fail("usage: classes");
  std::vector<const MTClass*> classes(db_.GetMetaP()->GetClasses().begin(), db_.GetMetaP()->GetClasses().end());
  std::sort(classes.begin(), classes.end(),
            [](const MTClass* a, const MTClass* b) { return a->GetName() < b->GetName(); });
  for (const MTClass* cls : classes) {
    out_ << Utf8(cls->GetName());
    if (cls->GetParentP()) out_ << " : " << Utf8(cls->GetParentP()->GetName());
    if (cls->IsVirtual()) out_ << " (abstract)";
    if (cls->IsTransient()) out_ << " (transient)";
    out_ << '\n';
  }
  out_ << Plural(classes.size(), "class") << '\n';
  return true;
}

bool LMConsole::CmdMembers(const Words& w)
{
  if (w.size() != 2 || w[1].assignment) return Fail("usage: members <Class>");
  std::string error;
  MTClass* cls = FindClass(w[1], error);
  if (!cls) return Fail(error);
  out_ << Utf8(cls->GetName()) << (cls->IsVirtual() ? " (abstract)" : "") << '\n';
  std::size_t n = 0;
  for (MTMember* m : cls->GetAllMembers()) {
    // What add and set take: not the class and id that the heading of show gives.
    if (m->GetClassP() == db_.GetMetaP()->GetDBLObjClass()) continue;
    std::string kind = m->IsStored() ? "stored" : "computed";
    if (m->GetValueKind() == DBValue::OBJECTP)
      kind += " link to " + (TargetClass(m) ? AdmittedNames(m) : std::string("an object of any class"));
    else if (m->GetTypeP())
      kind += " " + Utf8(m->GetTypeP()->GetTypeName());
    if (!Writable(m)) kind += ", read only";
    else if (!Readable(m) || (m->IsStored() && !Shown(m))) kind += ", set only";
    out_ << "  " << Utf8(m->GetName()) << ": " << kind << '\n';
    ++n;
  }
  out_ << Plural(n, "member") << '\n';
  return true;
}

bool LMConsole::CmdShow(const Words& w)
{
  if (w.size() < 2 || w.size() > 4) return Fail("usage: show <Class> [<code>|#<id> [<member>]]");
  std::string error;
  MTClass* cls = FindClass(w[1], error);
  if (!cls) return Fail(error);
  DBTransaction* trn = ReadTrn();
  if (w.size() == 2) {
    DBLObj* current = nullptr;
    DBIterator it(trn, cls, &current);
    std::size_t n = 0;
    while (it.FetchNext()) {
      if (!current || current->IsDeleted(trn, false)) continue;
      out_ << Describe(trn, current) << '\n';
      ++n;
    }
    out_ << Plural(n, "object") << '\n';
    return true;
  }
  if (w[2].assignment || (w.size() == 4 && w[3].assignment))
    return Fail("usage: show <Class> [<code>|#<id> [<member>]]");
  DBLObj* obj = FindObject(trn, cls, w[2].text, error);
  if (!obj) return Fail(error);
  if (w.size() == 4) return ShowMember(trn, obj, w[3].text);
  out_ << Describe(trn, obj) << '\n';
  for (MTMember* m : ClassOf(obj)->GetAllMembers())
    if (Shown(m)) out_ << "  " << Utf8(m->GetName()) << '=' << ValueText(trn, obj, m) << '\n';
  return true;
}

bool LMConsole::ShowMember(DBTransaction* trn, DBLObj* obj, const std::string& name)
{
  const std::string className = Utf8(ClassOf(obj)->GetName());
  MTMember* m = ClassOf(obj)->FindMember(RKString::FromUTF8(name), true);
  if (!m) return Fail(className + " has no member " + QuoteWord(name));
  if (!m->IsStored() && !Readable(m)) return Fail(className + "." + name + " cannot be read, only set");
  if (m->IsStored() && !Shown(m))
    return Fail(className + "." + name + " is not shown" +
                (m->GetClassP() == db_.GetMetaP()->GetDBLObjClass() ? ": the heading shows the class and #<id>" : ""));
  // A getter may report errors (a parameter it needs is missing): it reads in a transaction of its
  // own, whose errors are printed and which is then rolled back, so that a read changes nothing.
  RKErrorID begun;
  const RKSmartPtr<DBTransaction> read = DBTransaction::Adopt(DBTransaction::Begin(&db_, nullptr, u"console show", trn, 0, &begun));
  if (!read) return Fail("cannot begin a transaction (error " + std::to_string(begun.value) + ")");
  out_ << Describe(read, obj) << '\n' << "  " << Utf8(m->GetName()) << '=' << ValueText(read, obj, m) << '\n';
  PrintErrors(read, 0);
  read->Rollback(true);
  return true;
}

bool LMConsole::Readable(const MTMember* member)
{
  if (member->IsStored()) return true;  // a stored object pointer too, which has no getter
  if (const auto* computed = dynamic_cast<const MTMemberComputed*>(member)) return computed->GetGetter() != nullptr;
  if (const auto* pointer = dynamic_cast<const MTMemberLObjP*>(member)) return pointer->GetGetter() != nullptr;
  return false;
}

bool LMConsole::Writable(const MTMember* member)
{
  if (const auto* computed = dynamic_cast<const MTMemberComputed*>(member)) return computed->GetSetter() != nullptr;
  if (const auto* pointer = dynamic_cast<const MTMemberLObjP*>(member))
    return !pointer->GetGetter() || pointer->GetSetter() != nullptr;
  return member->IsStored();
}

std::optional<std::vector<std::string>> LMConsole::MemberTexts(DBTransaction* trn, const DBLObj* obj)
{
  std::vector<std::string> texts;
  const RKSmartPtr<DBTransaction> read = DBTransaction::Adopt(DBTransaction::Begin(&db_, nullptr, u"console compare", trn, 0, nullptr));
  if (!read) return std::nullopt;
  for (MTMember* m : ClassOf(obj)->GetAllMembers()) {
    if (!Readable(m)) continue;
    // A stored number exactly, and a date, computed too, as its seconds (ExactText).
    const int kind = m->GetValueKind();
    if (m->IsStored() && (kind == DBValue::DOUBLE || kind == DBValue::DBDOUBLE)) {
      texts.push_back(ExactText(m, obj->GetFast(read, m)));
    } else if (kind == DBValue::DBDATETIME) {
      DBValueGeneric computed;
      const void* value = KeyValue(read, obj, m, computed);
      texts.push_back(value ? ExactText(m, value) : "?");
    } else if (kind == DBValue::STRINGI && m->IsStored() && HoldsDateText(read, obj, m)) {
      texts.push_back(StoredDateText(*static_cast<const RKString*>(obj->GetFast(read, m))));
    } else {
      texts.push_back(ValueText(read, obj, m));  // those not shown too (a password)
    }
  }
  read->Rollback(true);
  return texts;
}

bool LMConsole::ParseAssignments(DBTransaction* trn, MTClass* cls, const Words& w, std::size_t from,
                                 std::vector<Assignment>& out, std::string& error, const DBLObj* set) const
{
  const std::string className = Utf8(cls->GetName());
  for (std::size_t i = from; i < w.size(); ++i) {
    const LMWord& word = w[i];
    if (!word.assignment) {
      error = "member=value expected, not " + Quoted(word.text);
      return false;
    }
    if (word.name.empty()) {
      error = "a member name is missing before '='";
      return false;
    }
    MTMember* m = cls->FindMember(RKString::FromUTF8(word.name), true);
    if (!m || !Shown(m)) {
      if (m && m->GetClassP() == db_.GetMetaP()->GetDBLObjClass()) {
        error = "member " + word.name + " is set by the database";
        return false;
      }
      if (!m) {
        error = className + " has no member " + QuoteWord(word.name);
        return false;
      }
    }
    for (const Assignment& a : out)
      if (a.member == m) {
        error = "member " + word.name + " is given twice";
        return false;
      }
    const std::string what = className + "." + word.name;
    if (!Writable(m)) {
      error = what + " is computed, read only";
      return false;
    }
    Assignment a;
    a.member = m;
    if (m->GetValueKind() == DBValue::OBJECTP) {
      a.isLink = true;
      if (word.text != "-") {
        MTClass* dest = TargetClass(m);
        if (!dest && word.text[0] != '#') {
          error = "the class " + what + " links to is not known: name the target by #<id>";
          return false;
        }
        if (!dest) dest = db_.GetMetaP()->GetDBLObjClass();
        std::string why;
        a.target = LinkNamesItsClass(m) && word.text[0] != '#' ? FindTarget(trn, m, word.text, 0, why)
                                                                : FindObject(trn, dest, word.text, why);
        if (!a.target) {
          error = what + ": " + why;
          return false;
        }
        if (!lodestore::LinkAdmits(m, ClassOf(a.target))) {
          error = what + " cannot link to " + Describe(trn, a.target) + ": it takes a " +
                  (TargetClass(m) ? AdmittedNames(m) : std::string("another class"));
          return false;
        }
      }
      out.push_back(std::move(a));
      continue;
    }
    MTType* type = m->GetTypeP();
    if (!type) {
      error = what + " cannot be set from the console";
      return false;
    }
    const int kind = m->GetValueKind();
    std::string text = word.text;
    // A password's value is never quoted, not even when it is refused.
    const std::string quotedValue =
        NamesPassword(Utf8(m->GetName())) ? std::string("the value given") : Quoted(word.text);
    const MTTypeExtra_EnumRange* enumeration = EnumOf(m);
    if (enumeration && (kind == DBValue::INT || kind == DBValue::UINT)) {
      int number = 0;
      if (enumeration->FindValue(RKString::FromUTF8(text), number)) {
        text = std::to_string(number);
      } else {
        bool whole = false;
        const std::int32_t given = RKString::FromUTF8(text).AsInt(&whole);
        if (!whole || given < enumeration->GetLow() || given > enumeration->GetHigh()) {
          error = quotedValue + " is not a value of " + what + " (" + Utf8(type->GetTypeName()) +
                  "): give one of its names (" + EnumNames(enumeration) + ") or a number from " +
                  std::to_string(enumeration->GetLow()) + " to " + std::to_string(enumeration->GetHigh());
          return false;
        }
      }
    } else if (IsTextCodePart(cls, m)) {
      text = UnescapeCodePart(text);
    }
    if (!ReadTypedValue(type, kind, text, a.value)) {
      error = quotedValue + " is not a valid value for " + what + " (" + Utf8(type->GetTypeName()) + "): " +
              ExpectedForm(kind, type) + " expected";
      return false;
    }
    if (kind == DBValue::DOUBLE || kind == DBValue::DBDOUBLE) a.number = RKString::FromUTF8(text).AsDouble();
    // The text show printed for a date the object holds keeps that date: the one it holds in the open
    // transaction, else the one committed (shown before the transaction began).
    // (Objects hold the newest value: the committed one is read through the view before `trn`.)
    std::vector<DBTransaction*> holders;
    if (set) {
      holders.push_back(trn);
      if (trn != db_.GetRootP() && !set->IsAdded(trn, true))
        if (DBTransaction* before = trn->GetTrnOldP()) holders.push_back(before);
    }
    for (DBTransaction* holder : holders) {
      if (kind == DBValue::DBDATETIME) {
        DBValueGeneric computed;
        const void* value = KeyValue(holder, set, m, computed);
        const auto held = value ? HeldInstantOfText(text, *static_cast<const RKDateTime*>(value)) : std::nullopt;
        if (!held) continue;
        *static_cast<RKDateTime*>(a.value.GetValueP()) = *held;
        break;
      }
      if (kind != DBValue::STRINGI || !m->IsStored() || !HoldsDateText(holder, set, m)) continue;
      const auto stored = InstantOfText(*static_cast<const RKString*>(set->GetFast(holder, m)));
      const auto held = stored ? HeldInstantOfText(text, *stored) : std::nullopt;
      if (!held) continue;
      *static_cast<RKString*>(a.value.GetValueP()) = RKString::FromInt(held->GetTime());
      break;
    }
    if (type->DoesIsValid()) {
      const RKErrorID refused = type->IsValid(a.value.GetValueP());
      if (!refused.IsSuccess()) {
        const RKMessageSourceI* source = db_.GetMetaP()->GetMessageSource();
        error = quotedValue + " is refused by the type " + Utf8(type->GetTypeName()) + " of " + what + ": " +
                (source ? Utf8(source->GetMessage(refused.value, {})) : std::string("an invalid value")) + " (error " +
                std::to_string(refused.value) + ")";
        return false;
      }
    }
    if (auto* maxLen = dynamic_cast<MTTypeExtra_MaxLen*>(m->GetTypeExtraP());
        maxLen && maxLen->GetMaxLen() > 0 && a.value.GetKind() == DBValue::STRINGI &&
        static_cast<const RKString*>(a.value.GetValueP())->size() > static_cast<std::size_t>(maxLen->GetMaxLen())) {
      error = what + " takes at most " + std::to_string(maxLen->GetMaxLen()) + " characters";
      return false;
    }
    out.push_back(std::move(a));
  }
  return true;
}

DBTransaction* LMConsole::WriteTrn()
{
  if (open_) return open_;
  RKErrorID result;
  // Held until the next command's: the command commits or rolls it back, and reads it after.
  autoTrn_ = DBTransaction::Adopt(DBTransaction::Begin(&db_, session_, u"console", nullptr, 0, &result));
  if (!autoTrn_) Fail("cannot begin a transaction (error " + std::to_string(result.value) + ")");
  return autoTrn_;
}

bool LMConsole::Apply(DBTransaction* trn, DBLObj* obj, const std::vector<Assignment>& values)
{
  const std::size_t before = trn->GetErrors().size();
  for (const Assignment& a : values) {
    DBLObj* target = a.target;
    const DBValue value = a.isLink ? DBValue(DBValue::OBJECTP, 0, &target) : a.value.AsDBValue();
    if (!obj->Set(trn, a.member, value)) {
      Fail("the database refused " + Utf8(ClassOf(obj)->GetName()) + "." + Utf8(a.member->GetName()));
      PrintErrors(trn, before);
      return false;
    }
  }
  return true;
}

void LMConsole::NoteGiven(const DBLObj* obj, const std::vector<Assignment>& values)
{
  // Stored members only: a computed one's value is not held as given, and a switch starts work.
  for (const Assignment& a : values)
    if (a.member->IsStored() && Shown(a.member)) given_.push_back({obj, a, {}});
}

void LMConsole::NoteHeld(DBTransaction* trn)
{
  // Only the last value given to a member counts, and none of an object the commands deleted.
  std::set<std::pair<const DBLObj*, const MTMember*>> seen;
  for (auto g = given_.rbegin(); g != given_.rend(); ++g) {
    if (!seen.insert({g->obj, g->given.member}).second || g->obj->IsDeleted(trn, false)) {
      g->obj = nullptr;
      continue;
    }
    if (g->given.isLink)
      g->heldTarget = g->obj->GetPObjP(trn, g->given.member);
    else
      g->held = ExactText(g->given.member, g->obj->GetFast(trn, g->given.member));
  }
}

std::vector<std::string> LMConsole::StoredOtherwise(const DBLObj* named) const
{
  DBTransaction* root = db_.GetRootP();
  std::vector<std::string> lines;
  for (const Given& g : given_) {
    if (!g.obj || root->GetPFromID(g.obj->GetObjectID(), true) != g.obj) continue;
    MTMember* m = g.given.member;
    bool differs = false;     // from the value given
    bool committed = false;   // the commit changed it
    bool small = false;       // a number given that the precision made 0
    if (g.given.isLink) {
      const DBLObj* now = g.obj->GetPObjP(root, m);
      differs = now != g.given.target;
      committed = now != g.heldTarget;
    } else {
      const int kind = m->GetValueKind();
      const bool number = kind == DBValue::DOUBLE || kind == DBValue::DBDOUBLE;
      const std::string given = number ? ExactText(m, &g.given.number) : ExactText(m, g.given.value.GetValueP());
      const std::string now = ExactText(m, g.obj->GetFast(root, m));
      // A date held as text is the same instant written as its seconds or as the date.
      differs = now != given && !(kind == DBValue::STRINGI && HoldsDateText(root, g.obj, m) &&
                                  StoredDateText(RKString::FromUTF8(given)) == StoredDateText(RKString::FromUTF8(now)));
      committed = now != g.held;
      small = number && g.given.number != 0 && std::fabs(g.given.number) < RKDouble::thePrecision;
    }
    if (!differs) continue;
    std::string why = "not the value given";
    if (committed) {
      why = "a rule of the commit set it";
    } else if (small) {
      char precision[32];
      const auto end = std::to_chars(precision, precision + sizeof precision, RKDouble::thePrecision).ptr;
      why = "a number whose magnitude is below the precision (" + std::string(precision, end) + ") is stored as 0";
    }
    lines.push_back(Utf8(m->GetName()) + (g.obj == named ? "" : " of " + Describe(root, g.obj)) + " is " +
                    ValueText(root, g.obj, m) + ": " + why);
  }
  return lines;
}

bool LMConsole::FinishWrite(DBTransaction* trn, bool ok, const std::string& done, bool changed, const DBLObj* named,
                            const std::string& note, const std::vector<std::string>* before)
{
  // A command that changed nothing still counts as a write for what is left to save: its values
  // compare as texts, which need not tell every difference.
  if (trn == open_) {
    openChanged_ = true;
    if (ok) out_ << done << (named ? " " + Describe(trn, named) : std::string()) << note << '\n';
    return ok;
  }
  if (ok && named) return CommitAndReport(trn, done, true, named, note + (changed ? " (committed)" : ""), before);
  if (ok && !changed) return CommitAndReport(trn, done, true);
  if (!ok) {
    trn->Rollback(true);
    written_.clear();
    given_.clear();
    out_ << "nothing was changed\n";
    return false;
  }
  return CommitAndReport(trn, done + " (committed)", true);
}

bool LMConsole::CmdAdd(const Words& w)
{
  if (w.size() < 2) return Fail("usage: add <Class> member=value ...");
  std::string error;
  MTClass* cls = FindClass(w[1], error);
  if (!cls) return Fail(error);
  if (cls->IsVirtual()) {
    // The classes to add instead; a long list (below DBLObj, every class) only begins.
    constexpr std::size_t kNamed = 6;
    std::vector<MTClass*> concrete;
    ConcreteClasses(cls, concrete);
    std::string instead = "add a " + ClassNames(concrete);
    if (concrete.empty()) instead = "no class below it can have objects";
    if (concrete.size() > kNamed) {
      const std::size_t more = concrete.size() - kNamed;
      concrete.resize(kNamed);
      instead = "add one of the classes below it, such as " + ClassNames(concrete) + " (and " +
                std::to_string(more) + " more: classes lists them)";
    }
    return Fail("class " + Utf8(cls->GetName()) + " is abstract: " + instead);
  }
  if (const std::string refusal = RelationEntryRefusal(cls, "add"); !refusal.empty()) return Fail(refusal);
  std::vector<Assignment> values;
  if (!ParseAssignments(ReadTrn(), cls, w, 2, values, error)) return Fail(error);
  DBTransaction* trn = WriteTrn();
  if (!trn) return false;
  const std::size_t before = trn->GetErrors().size();
  DBLObj* obj = trn->Add(cls);
  if (!obj) {
    Fail("the database refused to add a " + Utf8(cls->GetName()));
    PrintErrors(trn, before);
    return FinishWrite(trn, false, "");
  }
  const bool ok = Apply(trn, obj, values);
  written_[obj] = Describe(trn, obj);
  if (ok) NoteGiven(obj, values);
  return FinishWrite(trn, ok, "added", true, ok ? obj : nullptr);
}

bool LMConsole::CmdSet(const Words& w)
{
  if (w.size() < 4 || w[2].assignment) return Fail("usage: set <Class> <code>|#<id> member=value ...");
  std::string error;
  MTClass* cls = FindClass(w[1], error);
  if (!cls) return Fail(error);
  DBLObj* obj = FindObject(ReadTrn(), cls, w[2].text, error);
  if (!obj) return Fail(error);
  if (const std::string refusal = RelationEntryRefusal(ClassOf(obj), "set"); !refusal.empty()) return Fail(refusal);
  std::vector<Assignment> values;
  if (!ParseAssignments(ReadTrn(), ClassOf(obj), w, 3, values, error, obj)) return Fail(error);
  DBTransaction* trn = WriteTrn();
  if (!trn) return false;
  // A switch (an event's start, resume or stop) starts or stops work: the object shows nothing of
  // it at once, so the set is not compared.
  std::string switched;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i].member->isSwitch) switched += " " + w[3 + i].name + "=" + QuoteWord(w[3 + i].text);
  if (!switched.empty()) {
    const bool ok = Apply(trn, obj, values);
    written_[obj] = Describe(trn, obj);
    if (ok) NoteGiven(obj, values);
    // In a transaction the switch has acted all the same: its rollback cannot undo that.
    if (ok && trn == open_) {
      switchedOpen_.push_back(Describe(trn, obj) + switched);
      switched += " (it acts at once, not at the commit: a rollback does not undo it)";
    }
    return FinishWrite(trn, ok, "switched " + (ok ? Describe(trn, obj) + switched : std::string()));
  }
  // What the object shows, computed members included, before and after: a set that changes none
  // of it (a value it already holds, an override reset that the object does not hold) says so.
  const std::optional<std::vector<std::string>> before = MemberTexts(trn, obj);
  const bool ok = Apply(trn, obj, values);
  written_[obj] = Describe(trn, obj);
  if (ok) NoteGiven(obj, values);
  if (ok && before && MemberTexts(trn, obj) == before)
    return FinishWrite(trn, ok, "unchanged", false, obj, ": the values given change nothing");
  return FinishWrite(trn, ok, "changed", true, ok ? obj : nullptr, "", before ? &*before : nullptr);
}

bool LMConsole::CmdDelete(const Words& w)
{
  if (w.size() != 3 || w[2].assignment) return Fail("usage: delete <Class> <code>|#<id>");
  std::string error;
  MTClass* cls = FindClass(w[1], error);
  if (!cls) return Fail(error);
  DBLObj* obj = FindObject(ReadTrn(), cls, w[2].text, error);
  if (!obj) return Fail(error);
  if (const std::string refusal = RelationEntryRefusal(ClassOf(obj), "delete"); !refusal.empty()) return Fail(refusal);
  DBTransaction* trn = WriteTrn();
  if (!trn) return false;
  const std::string described = Describe(trn, obj);
  written_[obj] = described;
  const std::size_t before = trn->GetErrors().size();
  obj->Delete(trn);
  const bool ok = obj->IsDeleted(trn, false);
  if (!ok) {
    Fail("the database refused to delete " + described);
    PrintErrors(trn, before);
  }
  return FinishWrite(trn, ok, "deleted " + described);
}

bool LMConsole::CmdLink(const Words& w)
{
  const std::string& verb = w[0].text;
  const bool insert = verb == "link";
  const std::string usage = "usage: " + verb + " <Class> <code>|#<id> <index> <code>|#<id>";
  if (w.size() != 5) return Fail(usage);
  for (const LMWord& word : w)
    if (word.assignment) return Fail(usage);
  std::string error;
  MTClass* cls = FindClass(w[1], error);
  if (!cls) return Fail(error);
  DBTransaction* read = ReadTrn();
  DBLObj* owner = FindObject(read, cls, w[2].text, error);
  if (!owner) return Fail(error);
  // A relation's index whose entries no member holds: one with a link member is changed by setting
  // that member.
  std::string indexes;
  MTIndex* index = nullptr;
  for (MTClass* c = ClassOf(owner); c; c = c->GetParentP())
    for (MTIndex* ix : c->GetOwnIndexes()) {
      if (!ix->GetRelationP() || ix->GetLinkMemberP() || ix->IsComputed()) continue;
      indexes += (indexes.empty() ? "" : ", ") + Utf8(ix->GetName());
      if (Utf8(ix->GetName()) == w[3].text) index = ix;
    }
  if (!index) {
    MTIndex* other = ClassOf(owner)->FindIndex(RKString::FromUTF8(w[3].text), true);
    const std::string owned = Utf8(ClassOf(owner)->GetName());
    if (other && other->GetLinkMemberP())
      return Fail("index " + w[3].text + " of " + owned + " follows the link " +
                  Utf8(other->GetLinkMemberP()->GetClassP()->GetName()) + "." +
                  Utf8(other->GetLinkMemberP()->GetName()) + ": set that member instead");
    return Fail(owned + " has no relation index " + Quoted(w[3].text) + " to " + verb + " (" +
                (indexes.empty() ? std::string("it has none") : "it has " + indexes) + ")");
  }
  MTClass* target = index->GetDestClassP() ? index->GetDestClassP() : index->GetElementClassP();
  DBLObj* obj = FindObject(read, target, w[4].text, error);
  if (!obj) return Fail(error);
  DBVector entries;
  DBIndex::GetEntries(read, owner, index, entries);
  const bool linked = std::find(entries.begin(), entries.end(), obj) != entries.end();
  const std::string what = Describe(read, owner) + " " + Utf8(index->GetName()) + " " + Describe(read, obj);
  if (linked == insert)
    return Fail(what + (insert ? ": already linked" : ": not linked") + "; nothing was done");
  DBTransaction* trn = WriteTrn();
  if (!trn) return false;
  const std::size_t before = trn->GetErrors().size();
  const bool ok = DBIndex::InsertRemove(trn, owner, index, obj, insert);
  written_[owner] = Describe(trn, owner);
  if (!ok) {
    Fail("the database refused to " + verb + " " + what);
    PrintErrors(trn, before);
  }
  return FinishWrite(trn, ok, (insert ? "linked " : "unlinked ") + what);
}

bool LMConsole::CmdBegin(const Words& w)
{
  if (w.size() != 1) return Fail("usage: begin");
  if (open_) return Fail("a transaction is already open (commit or rollback first)");
  RKErrorID result;
  open_ = DBTransaction::Adopt(DBTransaction::Begin(&db_, session_, u"console", nullptr, 0, &result));
  if (!open_) return Fail("cannot begin a transaction (error " + std::to_string(result.value) + ")");
  openChanged_ = false;
  switchedOpen_.clear();
  out_ << "transaction begun\n";
  return true;
}

bool LMConsole::CmdCommit(const Words& w)
{
  if (w.size() != 1) return Fail("usage: commit");
  if (!open_) return Fail("no open transaction (begin one first)");
  const RKSmartPtr<DBTransaction> trn = std::move(open_);
  switchedOpen_.clear();
  return CommitAndReport(trn, "committed", openChanged_);
}

bool LMConsole::CommitAndReport(DBTransaction* trn, const std::string& done, bool changed, const DBLObj* named,
                                const std::string& tail, const std::vector<std::string>* before)
{
  // A refused commit rolls back before its errors can be printed: the objects written are described
  // as they stood at the commit. Those the transaction keeps are looked at again once it committed.
  std::vector<const DBLObj*> kept;
  for (auto& [obj, text] : written_)
    if (!obj->IsDeleted(trn, false)) {
      text = Describe(trn, obj);
      kept.push_back(obj);
    }
  NoteHeld(trn);
  const bool failed = trn->Commit(DBTransactionI::KEEP_IF_FAILED);
  const std::vector<RKSmartPtr<RKErrorI>> errors = trn->GetErrors();
  if (failed) {
    // The objects the refused commit added (a rule's too) that its errors name are described as it
    // left them: its rollback takes their links from them. The others are named as the rollback
    // leaves them, as they stand.
    for (const RKSmartPtr<RKErrorI>& e : errors)
      if (const auto* dbError = dynamic_cast<const DBError*>(e.GetPtr())) {
        std::vector<const DBLObj*> named{dbError->GetOwnerP()};
        named.insert(named.end(), dbError->GetPlayers().begin(), dbError->GetPlayers().end());
        for (const DBLObj* obj : named)
          if (obj && !written_.count(obj) && obj->IsAdded(trn, true)) refused_.emplace(obj, Describe(trn, obj));
      }
    if (trn->GetState() == DBTransactionI::COMMIT_FAILED) trn->Rollback(true);
    hadErrors_ = true;
    out_ << "commit refused (" << Plural(errors.size(), "error") << "); "
         << (done == "committed" ? "the transaction was rolled back" : "nothing was changed") << '\n';
    PrintErrors(trn, 0);
    written_.clear();
    refused_.clear();
    given_.clear();
    return false;
  }
  // The object named as the commit left it: the commit may have given it its name (a new order's
  // number); one the commit deleted keeps the name it had.
  DBTransaction* root = db_.GetRootP();
  const auto alive = [root](const DBLObj* obj) { return root->GetPFromID(obj->GetObjectID(), true) == obj; };
  // The members given that the database holds otherwise; a set whose object the commit's rules
  // left as it was changed nothing.
  const std::vector<std::string> otherwise = StoredOtherwise(named);
  const bool undone = before && !otherwise.empty() && named && alive(named) && MemberTexts(root, named) == *before;
  out_ << (undone ? "unchanged" : done);
  if (named) out_ << ' ' << (alive(named) ? Describe(root, named) : DescribeWritten(trn, named));
  out_ << tail;
  if (!errors.empty())
    out_ << " (with " << Plural(errors.size(), "warning") << ")";
  // An object the commands wrote and left in place that the commit's rules deleted (an order set to
  // quantity 0): the line says so, in order of identifiers.
  std::sort(kept.begin(), kept.end(),
            [](const DBLObj* a, const DBLObj* b) { return a->GetObjectID() < b->GetObjectID(); });
  std::vector<std::string> gone;
  if (named && !alive(named)) gone.push_back("it");
  for (const DBLObj* obj : kept)
    if (obj != named && !alive(obj)) gone.push_back(DescribeWritten(trn, obj));
  if (!gone.empty()) out_ << "; a rule of the commit deleted " << Joined(gone, " and ");
  for (const std::string& line : otherwise) out_ << "; " << line;
  out_ << '\n';
  written_.clear();
  given_.clear();
  unsaved_ = unsaved_ || changed;
  PrintErrors(trn, 0);
  return true;
}

void LMConsole::PrintErrors(DBTransaction* trn, std::size_t from)
{
  const std::vector<RKSmartPtr<RKErrorI>> errors = trn->GetErrors();
  for (std::size_t i = from; i < errors.size(); ++i) {
    const RKErrorI* e = errors[i].GetPtr();
    // The number, the object and member it is about, and its text: the parameters show only within
    // the text, where they read as words.
    out_ << "  " << (i + 1) << ". " << SeverityName(e->GetSeverity()) << ' ' << e->GetNumber();
    const auto* dbError = dynamic_cast<const DBError*>(e);
    if (dbError && dbError->GetOwnerP()) out_ << " on " << DescribeWritten(trn, dbError->GetOwnerP());
    if (const auto* field = dynamic_cast<const DBErrorFld*>(e); field && field->GetMemberP())
      out_ << " member " << Utf8(field->GetMemberP()->GetName());
    // A duplicate key's text names the object that holds it; other errors name the objects they
    // concern here.
    if (dbError && !dynamic_cast<const DBErrorIdxDuplicate*>(e))
      for (const DBLObj* player : dbError->GetPlayers()) out_ << " with " << DescribeWritten(trn, player);
    out_ << ": " << ErrorText(trn, e) << '\n';
  }
}

// The key that `holder` holds in the index of a duplicate: "code <its code>" when the index orders by
// a primary collection (a subclass's primary key extends its parent's in the same index), else the
// key's members and values as the index gives them.
std::string LMConsole::HeldKey(DBTransaction* trn, const DBErrorIdxDuplicate* duplicate, const DBLObj* holder,
                               bool asSubject) const
{
  const MTCollection* key = duplicate->GetIndexP() ? duplicate->GetIndexP()->GetCollectionP() : nullptr;
  if (key && key->GetName() == RKString(u"primary") && !CodeParts(ClassOf(holder)).empty())
    return (asSubject ? "the code " : "code ") + QuoteWord(EscapeCodeStart(Code(trn, holder, 0)));
  if (duplicate->GetParams().size() > 1) return (asSubject ? "the key " : "") + Utf8(duplicate->GetParams()[1]);
  return asSubject ? "the key" : "the same key";
}

std::string LMConsole::ErrorText(DBTransaction* trn, const RKErrorI* e) const
{
  const auto* dbError = dynamic_cast<const DBError*>(e);
  // A duplicate key: the object that holds it.
  if (const auto* duplicate = dynamic_cast<const DBErrorIdxDuplicate*>(e); duplicate && !dbError->GetPlayers().empty()) {
    const DBLObj* holder = dbError->GetPlayers().front();
    const std::string caseNote = KeyIgnoresCase(duplicate->GetIndexP()) ? "; codes compare without case and accents" : "";
    // An object another transaction added and has not committed does not exist (yet): its key is held.
    if (duplicate->IsHeldOpen())
      return HeldKey(trn, duplicate, holder, true) + " is held by a transaction still open" + caseNote;
    return "a " + Utf8(ClassOf(holder)->GetName()) + " with " + HeldKey(trn, duplicate, holder) + " already exists, #" +
           std::to_string(holder->GetObjectID()) + caseNote;
  }
  // A required link cleared by a delete: after the rollback it names the deleted object again.
  const auto* field = dynamic_cast<const DBErrorFld*>(e);
  if (field && e->GetNumber() == LS_ERR_REQUIRED && field->GetMemberP() && dbError->GetOwnerP() &&
      field->GetMemberP()->GetValueKind() == DBValue::OBJECTP) {
    const DBLObj* owner = dbError->GetOwnerP();
    DBTransaction* root = db_.GetRootP();
    const DBLObj* target = root->GetPFromID(owner->GetObjectID(), true) == owner
                               ? owner->GetPObjP(root, field->GetMemberP())
                               : nullptr;
    if (target && written_.count(target))
      return DescribeWritten(trn, owner) + " still uses " + DescribeWritten(trn, target) + " (" +
             Utf8(field->GetMemberP()->GetName()) + " is required): change or delete it first";
  }
  return Utf8(e->AsString());
}

bool LMConsole::CmdRollback(const Words& w)
{
  if (w.size() != 1) return Fail("usage: rollback");
  if (!open_) return Fail("no open transaction (begin one first)");
  if (open_->GetState() == DBTransactionI::READWRITE) open_->Rollback(true);
  open_ = nullptr;
  written_.clear();
  given_.clear();
  // A switch set in the transaction started or stopped its work at once: the rollback leaves that.
  out_ << "rolled back";
  if (!switchedOpen_.empty())
    out_ << (switchedOpen_.size() == 1 ? "; a switch acts at once, which a rollback does not undo: "
                                       : "; switches act at once, which a rollback does not undo: ")
         << Joined(switchedOpen_, " and ");
  switchedOpen_.clear();
  out_ << '\n';
  return true;
}

bool LMConsole::CmdRun(const Words& w)
{
  if (w.size() == 1) {
    // The operations the module declares, each as it would be typed; the required arguments bare,
    // the others in brackets.
    std::size_t n = 0;
    for (const MTOperI* oper : db_.GetMetaP()->GetOpers()) {
      out_ << "  run " << Quoted(Utf8(oper->GetName()));
      for (const MTOperArgI* a : oper->GetArgs()) {
        if (!a->IsIn()) continue;
        const std::string arg =
            QuoteWord(Utf8(a->GetName())) + "=<" + (a->GetTypeI() ? Utf8(a->GetTypeI()->GetTypeName()) : "value") + ">";
        out_ << ' ' << (a->IsMandatory() ? arg : "[" + arg + "]");
      }
      out_ << '\n';
      ++n;
    }
    out_ << (n == 0 ? "no operation is declared" : Plural(n, "operation")) << '\n';
    return true;
  }
  if (w[1].assignment) return Fail("usage: run \"<operation>\" arg=value ...");
  const std::string& name = w[1].text;
  MTOperI* oper = db_.GetMetaP()->FindOper(RKString::FromUTF8(name));
  const std::string quoted = Quoted(name);
  if (!oper) {
    std::vector<std::string> names;
    for (const MTOperI* declared : db_.GetMetaP()->GetOpers()) names.push_back(Utf8(declared->GetName()));
    const std::string closest = ClosestName(name, names);
    return Fail("unknown operation " + quoted + (closest.empty() ? "" : " (did you mean " + Quoted(closest) + "?)"));
  }
  // The arguments are checked against the declaration before anything runs; each value goes to the
  // position of its argument in the declaration.
  const std::vector<MTOperArgI*>& declared = oper->GetArgs();
  std::vector<bool> given(declared.size(), false);
  DBOperArgVals values;
  for (std::size_t i = 2; i < w.size(); ++i) {
    if (!w[i].assignment) return Fail("argument=value expected, not " + Quoted(w[i].text));
    const RKString argName = RKString::FromUTF8(w[i].name);
    const auto found = std::find_if(declared.begin(), declared.end(),
                                    [&](const MTOperArgI* a) { return a->IsIn() && a->GetName() == argName; });
    if (found == declared.end())
      return Fail("operation " + quoted + " has no argument " + Quoted(w[i].name));
    const std::size_t position = static_cast<std::size_t>(found - declared.begin());
    if (given[position]) return Fail("argument " + Quoted(w[i].name) + " is given twice");
    MTTypeI* type = (*found)->GetTypeI();
    const int kind = type ? type->GetDBValueKind() : DBValue::UNDEFINED;
    // An object identifier may be written as show names the object: #<id>, or its class and code
    // ("BOWarehouseSKUItem S1/W1/BIKE").
    std::string text = w[i].text;
    if (IsObjectId(type)) {
      std::string code;
      if (text.size() > 1 && text[0] == '#') {
        text = text.substr(1);
      } else if (MTClass* named = ClassNamedFirst(db_.GetMetaP(), text, &code)) {
        std::string why;
        const DBLObj* obj = FindObject(ReadTrn(), named, code, why);
        if (!obj) return Fail("argument " + Quoted(w[i].name) + ": " + why);
        text = std::to_string(obj->GetObjectID());
      }
    }
    DBValueGeneric value;
    if (!type || !ReadTypedValue(type, kind, text, value))
      return Fail(Quoted(w[i].text) + " is not a valid value for argument " + Quoted(w[i].name) + " (" +
                  (type ? Utf8(type->GetTypeName()) : std::string("no type")) + "): " +
                  (IsObjectId(type) ? std::string("an object as #<id>, its id or \"<Class> <code>\"")
                                    : ExpectedForm(kind, nullptr)) +
                  " expected");
    values.AddArgVal(static_cast<int>(position), value);
    given[position] = true;
  }
  for (std::size_t i = 0; i < declared.size(); ++i)
    if (declared[i]->IsIn() && declared[i]->IsMandatory() && !given[i])
      return Fail("operation " + quoted + " needs the argument " + Quoted(Utf8(declared[i]->GetName())));
  if (!session_)
    return Fail("the console works for " + Quoted(sessionUser_) + " (setting console_user), who is no user of " +
                "this database: no operation can be started");
  DBTransaction* trn = WriteTrn();
  if (!trn) return false;
  const std::size_t before = trn->GetErrors().size();
  RKSmartPtr<RKErrorI> refusal;
  DBService* service = DBOper::CreateService(oper, trn, &refusal);
  if (!service) {
    if (trn != open_) trn->Rollback(true);
    return Fail((refusal ? "error " + std::to_string(refusal->GetNumber()) + ": " + Utf8(refusal->AsString())
                         : std::string("the operation could not be made")) +
                "; nothing ran");
  }
  // The console waits for the run: it works on its own thread.
  const RKErrorID result = service->Start(values, DBServiceI::SM_BLOCKING);
  const DBValueGeneric ret = service->GetReturnValue();
  DBOper::Delete(service);
  if (trn == open_) openChanged_ = true;
  out_ << "result " << result.value;
  if (!result.IsSuccess()) {
    hadErrors_ = true;
    const RKMessageSourceI* source = db_.GetMetaP()->GetMessageSource();
    if (source) out_ << ": " << Utf8(source->GetMessage(result.value, {}));
  }
  out_ << '\n';
  // A failed run has no result to show, whatever its service left there.
  if (result.IsSuccess() && oper->GetResultTypeI()) out_ << "ret=" << ReturnText(trn, ret) << '\n';
  if (trn == open_) {
    PrintErrors(trn, before);
    return result.IsSuccess();
  }
  if (result.IsSuccess()) return CommitAndReport(trn, "committed", true);
  PrintErrors(trn, 0);
  trn->Rollback(true);
  written_.clear();
  given_.clear();
  out_ << "rolled back: nothing was changed\n";
  return false;
}

std::string LMConsole::ReturnText(DBTransaction* trn, const DBValueGeneric& value) const
{
  if (!value.GetTypeI() || value.GetCount() == 0) return "-";
  const RKString text = value.AsString();
  if (IsObjectId(value.GetTypeI())) {
    const std::uint32_t id = *static_cast<const std::uint32_t*>(value.GetValueP());
    if (const DBLObj* obj = id != DBLObj::InvalidID ? trn->GetPFromID(id, true) : nullptr) return Describe(trn, obj);
    return Utf8(text);
  }
  return ShownValue(value.GetKind(), value.GetValueP(), Utf8(text));
}

namespace {

// How long a stop waits for the event runs under way before it ends their shell commands, and how
// long a command's process group has between SIGTERM and SIGKILL: a stop ends within about 22 s
// (and the save), inside the half minute a service manager commonly gives.
constexpr std::chrono::milliseconds kRunsWaitBound{20'000};
constexpr std::chrono::milliseconds kShellGrace{2'000};

// The wait's bound. The tests of the bound shorten it through LUMARIS_TEST_RUNS_WAIT_MS (a number of
// milliseconds), so as not to wait the whole bound; nothing lengthens it.
std::chrono::milliseconds RunsWaitBound()
{
  const char* given = std::getenv("LUMARIS_TEST_RUNS_WAIT_MS");
  long long ms = 0;
  if (!given || std::from_chars(given, given + std::strlen(given), ms).ec != std::errc() || ms < 0)
    return kRunsWaitBound;
  return std::min(kRunsWaitBound, std::chrono::milliseconds(ms));
}

std::string Seconds(std::chrono::milliseconds d)
{
  const auto tenths = (d.count() + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

}  // namespace

void LMConsole::EndRuns()
{
  // No signal is evaluated and no event starts from now on; those under way end before the
  // database is saved or closes. The signal thread may be running an event itself (a trigger of one
  // event runs it there): its stop ends with that run, so it is waited for after the runs, not
  // before them.
  std::thread stopSignals([this] { db_.StopSignalThread(); });
  if (LSRuns::BeginShutdown() > 0) WaitForRunsWithinBound();
  stopSignals.join();
}

void LMConsole::WaitForRunsWithinBound()
{
  // Waits for the runs within the bound, naming their events as they change.
  const std::chrono::milliseconds bound = RunsWaitBound();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::uint64_t version = 0;
  std::vector<std::string> names = LSRuns::Names(&version);
  out_ << "waiting for the event runs under way to end (at most " << Seconds(bound) << ")"
       << (names.empty() ? "" : ": " + Joined(names, ", ")) << '\n';
  out_.flush();
  while (!LSRuns::WaitForRunsUntil(deadline, version)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // A command that hangs would hold the stop for ever, and with it the save of all that is
      // committed: the shell commands still running end (their runs end failed) and the rest of the
      // runs, which do not wait on anything outside the server, end after them.
      out_ << "the event runs under way have not ended within " << Seconds(bound)
           << ": ending the shell commands still running (SIGTERM, then SIGKILL " << Seconds(kShellGrace)
           << " later)" << (names.empty() ? "" : "; still running: " + Joined(names, ", ")) << '\n';
      out_.flush();
      RKShell::EndAll(kShellGrace);
      LSRuns::WaitForRuns();
      return;
    }
    std::vector<std::string> now = LSRuns::Names(&version);
    if (now != names && !now.empty()) {
      out_ << "still waiting for: " << Joined(now, ", ") << '\n';
      out_.flush();
    }
    names = std::move(now);
  }
}

bool LMConsole::CmdSave(const Words& w)
{
  if (w.size() != 1) return Fail("usage: save");
  if (open_) return Fail("a transaction is open: commit or rollback before save");
  return Save(false);
}

bool LMConsole::CmdShutdown(const Words& w)
{
  if (w.size() != 1) return Fail("usage: shutdown");
  // As a stop signal: the open transaction is rolled back, and what was committed is saved.
  RollBackOpen();
  EndRuns();
  if (!Save(true)) {
    // The server goes on with what it holds; the runs stay refused.
    db_.flags &= ~DBDatabaseI::IN_SHUTDOWN;
    db_.StartSignalThread();
    out_ << "the server goes on: new event runs stay refused; shutdown again, or quit without saving\n";
    return false;
  }
  Quit();
  return true;
}

bool LMConsole::Save(bool atShutdown)
{
  // A file still marked as a creation's unfinished new file (the server could not write it when it took
  // it on) loses the mark before the work goes into it, so that no start takes it for a leftover. Only
  // the file held and as this server left it: the save refuses any other.
  if (hold_ && hold_->Names(dbPath_) && hold_->Unchanged()) {
    std::string why;
    const MarkClearing clearing = ClearMarkOfDatabase(dbPath_, why);
    if (clearing == MarkClearing::FAILED)
      return Fail("cannot save " + dbPath_ + ": it is marked as the unfinished new file of a creation, and the mark "
                  "cannot be cleared: " + why + "; the previous image is kept");
    if (clearing == MarkClearing::CLEARED) hold_->NoteState();  // this server's own write
  }
  lodestore::TakeFileSizeLimitHit();
  const lodestore::PersistResult result = atShutdown ? lodestore::SaveDatabaseAtShutdown(&db_, dbPath_, hold_)
                                                     : lodestore::SaveDatabase(&db_, dbPath_, hold_);
  for (const std::string& warning : result.warnings) out_ << "warning: " << warning << '\n';
  if (!result.Ok() && lodestore::TakeFileSizeLimitHit())
    return Fail("cannot save " + dbPath_ + ": the file would exceed the file-size limit of this process (ulimit -f); "
                "the previous image is kept");
  if (!result.Ok()) return Fail("cannot save " + dbPath_ + ": " + result.message);
  unsaved_ = false;
  out_ << "saved " << dbPath_ << '\n';
  return true;
}

void LMConsole::StopBySignal(int signal)
{
  // As shutdown, without asking: an open transaction is rolled back first.
  out_ << "lumaris: "
       << (signal == SIGHUP    ? "SIGHUP"
           : signal == SIGTERM ? "SIGTERM"
           : signal == SIGINT  ? "SIGINT"
                               : "a stop signal")
       << " received: saving and ending as shutdown does\n";
  RollBackOpen();
  EndRuns();
  Save(true);
  Quit();
}

bool LMConsole::CmdQuit(const Words& w)
{
  if (w.size() != 1) return Fail("usage: quit");
  if (HoldQuit()) return true;
  Quit();
  return true;
}

}  // namespace lumaris
