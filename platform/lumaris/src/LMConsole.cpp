#include "lumaris/LMConsole.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"
#include "lodestore/Persist.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKString.h"

namespace lumaris {

const char* const kConsoleHelp =
    "commands:\n"
    "  classes                                  list the classes\n"
    "  show <Class>                             list the objects of a class (and its subclasses)\n"
    "  show <Class> <code>|#<id>                show one object with its stored members\n"
    "  add <Class> member=value ...             add an object\n"
    "  set <Class> <code>|#<id> member=value .. change members of an object\n"
    "  delete <Class> <code>|#<id>              delete an object\n"
    "  begin | commit | rollback                open, commit or roll back a transaction\n"
    "  run \"<operation>\" arg=value ...          start a service operation\n"
    "  save                                     write the committed state to the database file\n"
    "  quit                                     end (does not save)\n"
    "  help                                     this text\n"
    "Outside begin..commit each add, set and delete commits at once; a refused commit lists its\n"
    "errors and changes nothing. quit and the end of the input do not save: an open transaction is\n"
    "rolled back and committed changes not saved are discarded (a line says so).\n"
    "Values are read by the member's type (numbers, dates \"YYYY/MM/DD HH:MM:SS\", texts); a link\n"
    "takes the target's code, #<id>, or - for none. A code is the key of the class's primary\n"
    "collection, its parts joined by \"/\" (a warehouse: <site>/<code>). Quote words that hold\n"
    "blanks, '=', '#' or quotes: description=\"Main site\". Lines starting with # are comments.\n";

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

// The members a user names in a code: the key parts of the class's primary collection without the
// class part (the class is named separately).
std::vector<MTMember*> CodeParts(const MTClass* cls)
{
  std::vector<MTMember*> parts;
  MTCollection* primary = cls->FindCollection(u"primary", true);
  if (!primary) return parts;
  const MTClass* root = cls->GetMetaP()->GetDBLObjClass();
  for (MTCollectionMember* part : primary->GetAllParts())
    if (part->GetMemberP()->GetClassP() != root) parts.push_back(part->GetMemberP());
  return parts;
}

bool HasClassPart(const MTClass* cls)
{
  MTCollection* primary = cls->FindCollection(u"primary", true);
  if (!primary) return false;
  const MTClass* root = cls->GetMetaP()->GetDBLObjClass();
  for (MTCollectionMember* part : primary->GetAllParts())
    if (part->GetMemberP()->GetClassP() == root) return true;
  return false;
}

// The class a link or object pointer points at: its relation's, else the owner of the index that
// follows it (the inverse index), else null.
MTClass* TargetClass(const MTMember* m)
{
  if (m->GetDestClassP()) return m->GetDestClassP();
  for (MTClass* cls : m->GetClassP()->GetMetaP()->GetClasses())
    for (MTIndex* index : cls->GetOwnIndexes())
      if (index->GetLinkMemberP() == m) return cls;
  return nullptr;
}

// True when `collection` orders by exactly the members of `parts`, in that order.
bool SameKey(const MTCollection* collection, const std::vector<MTCollectionMember*>& parts)
{
  if (!collection) return false;
  const std::vector<MTCollectionMember*> own = collection->GetAllParts();
  if (own.size() != parts.size()) return false;
  for (std::size_t i = 0; i < own.size(); ++i)
    if (own[i]->GetMemberP() != parts[i]->GetMemberP()) return false;
  return true;
}

// Number of "/"-separated segments a code of `cls` has (a link part counts its target's).
int SegmentCount(const MTClass* cls, int depth)
{
  if (depth > kMaxCodeDepth) return 1;
  int n = 0;
  for (MTMember* m : CodeParts(cls)) {
    MTClass* dest = m->GetValueKind() == DBValue::OBJECTP ? TargetClass(m) : nullptr;
    n += dest ? std::max(1, SegmentCount(dest, depth + 1)) : 1;
  }
  return n;
}

// `cls` and its subclasses that can have objects of their own, in registration order.
void ConcreteClasses(MTClass* cls, std::vector<MTClass*>& out)
{
  if (!cls->IsVirtual()) out.push_back(cls);
  for (MTClassI* sub : cls->GetDescendentPV()) ConcreteClasses(static_cast<MTClass*>(sub), out);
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
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7f) plain = false;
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

LMConsole::LMConsole(DBDatabase& db, std::string dbPath, std::ostream& out)
    : db_(db), dbPath_(std::move(dbPath)), out_(out)
{
}

LMConsole::~LMConsole()
{
  if (open_ && open_->GetState() == DBTransactionI::READWRITE) open_->Rollback(true);
}

bool LMConsole::Fail(const std::string& text)
{
  out_ << "error: " << text << '\n';
  out_.flush();
  hadErrors_ = true;
  return false;
}

bool LMConsole::Execute(std::string_view line)
{
  if (quit_) return false;
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos || line[first] == '#') return true;  // blank, or a comment
  std::vector<LMWord> words;
  std::string error;
  if (!SplitCommandLine(line, words, error)) {
    Fail(error);
    return true;
  }
  if (words.empty()) return true;
  static const struct {
    const char* name;
    bool (LMConsole::*run)(const Words&);
  } kCommands[] = {
      {"help", &LMConsole::CmdHelp},         {"classes", &LMConsole::CmdClasses}, {"show", &LMConsole::CmdShow},
      {"add", &LMConsole::CmdAdd},           {"set", &LMConsole::CmdSet},         {"delete", &LMConsole::CmdDelete},
      {"begin", &LMConsole::CmdBegin},       {"commit", &LMConsole::CmdCommit},   {"rollback", &LMConsole::CmdRollback},
      {"run", &LMConsole::CmdRun},           {"save", &LMConsole::CmdSave},       {"quit", &LMConsole::CmdQuit},
  };
  const LMWord& command = words[0];
  for (const auto& c : kCommands) {
    if (command.assignment || command.text != c.name) continue;
    (this->*c.run)(words);
    out_.flush();
    return !quit_;
  }
  Fail("unknown command " + Quoted(command.assignment ? command.name + "=" + command.text : command.text) +
       " (type help for the commands)");
  return true;
}

void LMConsole::Run(std::istream& in, bool interactive)
{
  std::string line;
  for (;;) {
    if (interactive) out_ << "lumaris> " << std::flush;
    if (!std::getline(in, line)) break;
    if (echo_ && line.find_first_not_of(" \t\r") != std::string::npos) out_ << "> " << line << '\n';
    if (!Execute(line)) return;
  }
  if (interactive) out_ << '\n';
  Quit();
}

void LMConsole::Quit()
{
  if (quit_) return;
  quit_ = true;
  if (open_) {
    if (open_->GetState() == DBTransactionI::READWRITE) open_->Rollback(true);
    open_ = nullptr;
    out_ << "the open transaction was rolled back\n";
  }
  if (unsaved_) out_ << "unsaved changes were discarded (save before quit keeps them)\n";
  out_.flush();
}

// ---------------------------------------------------------------------------------------------
// Reading

DBTransaction* LMConsole::ReadTrn() const { return open_ ? open_ : db_.GetRootP(); }

MTClass* LMConsole::FindClass(const LMWord& word, std::string& error) const
{
  if (word.assignment) {
    error = "a class name expected, not " + Quoted(word.name + "=" + word.text);
    return nullptr;
  }
  MTClass* cls = db_.GetMetaP()->FindClass(RKString::FromUTF8(word.text));
  if (!cls) error = "unknown class " + QuoteWord(word.text) + " (type classes for the list)";
  return cls;
}

DBLObj* LMConsole::FindObject(DBTransaction* trn, MTClass* cls, const std::string& ref, std::string& error) const
{
  if (!ref.empty() && ref[0] == '#') {
    bool ok = false;
    const std::uint32_t id = RKString::FromUTF8(ref.substr(1)).AsULong(&ok);
    if (!ok || ref.size() == 1 || ref[1] < '0' || ref[1] > '9') {
      error = Quoted(ref) + " is not an object identifier (#<number>)";
      return nullptr;
    }
    DBLObj* obj = trn->GetPFromID(id, true);
    if (!obj || !ClassOf(obj)->IsDescendentOf(cls)) {
      error = "no " + Utf8(cls->GetName()) + " " + ref;
      return nullptr;
    }
    return obj;
  }
  return FindByCode(trn, cls, ref, 0, error);
}

DBLObj* LMConsole::FindByCode(DBTransaction* trn, MTClass* cls, const std::string& code, int depth,
                              std::string& error) const
{
  const std::string name = Utf8(cls->GetName());
  const std::vector<MTMember*> parts = CodeParts(cls);
  if (parts.empty() || parts.size() > 3 || depth > kMaxCodeDepth) {
    error = name + " objects have no code: name them by #<id>";
    return nullptr;
  }
  std::vector<std::string> segments;
  for (std::size_t start = 0;;) {
    const std::size_t slash = code.find('/', start);
    segments.push_back(code.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const int needed = SegmentCount(cls, depth);
  if (static_cast<int>(segments.size()) < needed) {
    error = "a " + name + " code has " + std::to_string(needed) + " parts joined by \"/\", not " + QuoteWord(code);
    return nullptr;
  }
  // Each part takes its segments; the last one also takes the rest (a code may contain "/").
  std::vector<DBValueGeneric> values(parts.size());
  std::vector<DBLObj*> targets(parts.size(), nullptr);
  std::size_t next = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    MTMember* m = parts[i];
    MTClass* dest = m->GetValueKind() == DBValue::OBJECTP ? TargetClass(m) : nullptr;
    const std::size_t count =
        i + 1 == parts.size() ? segments.size() - next
                              : static_cast<std::size_t>(dest ? std::max(1, SegmentCount(dest, depth + 1)) : 1);
    std::string text;
    for (std::size_t k = 0; k < count; ++k) text += (k ? "/" : "") + segments[next + k];
    next += count;
    if (m->GetValueKind() == DBValue::OBJECTP) {
      if (!dest) return FindByScan(trn, cls, code, error);
      targets[i] = FindByCode(trn, dest, text, depth + 1, error);
      if (!targets[i]) return nullptr;
      continue;
    }
    values[i].SetType(m->GetTypeP());
    if (!m->GetTypeP() || !values[i].FromString(RKString::FromUTF8(text))) {
      error = Quoted(text) + " is not a valid " + Utf8(m->GetName()) + " of " + name;
      return nullptr;
    }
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
  if (!index || keyParts.size() > 3) return FindByScan(trn, cls, code, error);
  // The class part of the key: each class that can have objects (an abstract class names its
  // subclasses' objects).
  std::vector<MTClass*> candidates;
  if (HasClassPart(cls))
    ConcreteClasses(cls, candidates);
  else
    candidates.push_back(cls);
  const MTClass* root = cls->GetMetaP()->GetDBLObjClass();
  for (MTClass* candidate : candidates) {
    std::int32_t classNo = candidate->GetNo();
    const void* key[3] = {nullptr, nullptr, nullptr};
    std::size_t p = 0;
    for (std::size_t k = 0; k < keyParts.size(); ++k) {
      MTMember* m = keyParts[k]->GetMemberP();
      if (m->GetClassP() == root)
        key[k] = &classNo;
      else if (m->GetValueKind() == DBValue::OBJECTP)
        key[k] = &targets[p++];
      else
        key[k] = values[p++].GetValueP();
    }
    DBLObj* obj = DBIndex::Find(trn, owner, index, key[0], key[1], key[2]);
    if (obj && ClassOf(obj)->IsDescendentOf(candidate) && !obj->IsDeleted(trn, false)) return obj;
  }
  error = "no " + name + " " + QuoteWord(code);
  return nullptr;
}

DBLObj* LMConsole::FindByScan(DBTransaction* trn, MTClass* cls, const std::string& code, std::string& error) const
{
  DBLObj* current = nullptr;
  DBIterator it(trn, cls, &current);
  while (it.FetchNext())
    if (current && !current->IsDeleted(trn, false) && Code(trn, current, 0) == code) return current;
  error = "no " + Utf8(cls->GetName()) + " " + QuoteWord(code);
  return nullptr;
}

std::string LMConsole::Code(DBTransaction* trn, const DBLObj* obj, int depth) const
{
  std::string code;
  bool first = true;
  for (MTMember* m : CodeParts(ClassOf(obj))) {
    if (!first) code += '/';
    first = false;
    if (m->GetValueKind() == DBValue::OBJECTP) {
      const DBLObj* target = obj->GetPObjP(trn, m);
      if (target && depth < kMaxCodeDepth) code += Code(trn, target, depth + 1);
      continue;
    }
    const void* value = obj->GetFast(trn, m);
    RKString text;
    if (value && m->GetTypeP()) m->GetTypeP()->CvtToStr(value, text);
    code += Utf8(text);
  }
  return code;
}

std::string LMConsole::Describe(DBTransaction* trn, const DBLObj* obj) const
{
  std::string text = Utf8(ClassOf(obj)->GetName());
  if (!CodeParts(ClassOf(obj)).empty()) text += " " + QuoteWord(Code(trn, obj, 0));
  return text + " #" + std::to_string(obj->GetObjectID());
}

std::string LMConsole::DescribeWritten(DBTransaction* trn, const DBLObj* obj) const
{
  const auto written = written_.find(obj);
  return written != written_.end() ? written->second : Describe(trn, obj);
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
    return QuoteWord(Code(trn, target, 0));
  }
  const void* value = obj->GetFast(trn, member);
  RKString text;
  if (!value || !member->GetTypeP() || !member->GetTypeP()->CvtToStr(value, text)) return "?";
  const int kind = member->GetValueKind();
  const std::string utf8 = Utf8(text);
  if (kind == DBValue::STRINGI || kind == DBValue::BLOB || kind == DBValue::DBDATETIME) return QuoteWord(utf8);
  return utf8;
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

bool LMConsole::CmdShow(const Words& w)
{
  if (w.size() < 2 || w.size() > 3) return Fail("usage: show <Class> [<code>|#<id>]");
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
  if (w[2].assignment) return Fail("usage: show <Class> [<code>|#<id>]");
  DBLObj* obj = FindObject(trn, cls, w[2].text, error);
  if (!obj) return Fail(error);
  out_ << Describe(trn, obj) << '\n';
  for (MTMember* m : ClassOf(obj)->GetAllMembers())
    if (Shown(m)) out_ << "  " << Utf8(m->GetName()) << '=' << ValueText(trn, obj, m) << '\n';
  return true;
}

bool LMConsole::ParseAssignments(DBTransaction* trn, MTClass* cls, const Words& w, std::size_t from,
                                 std::vector<Assignment>& out, std::string& error) const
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
    if (auto* computed = dynamic_cast<MTMemberComputed*>(m); computed && !computed->GetSetter()) {
      error = what + " is computed and cannot be set";
      return false;
    }
    if (auto* pointer = dynamic_cast<MTMemberLObjP*>(m); pointer && pointer->GetGetter() && !pointer->GetSetter()) {
      error = what + " is computed and cannot be set";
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
        a.target = FindObject(trn, dest, word.text, why);
        if (!a.target) {
          error = what + ": " + why;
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
    a.value.SetType(type);
    if (!a.value.FromString(RKString::FromUTF8(word.text))) {
      error = Quoted(word.text) + " is not a valid value for " + what + " (" + Utf8(type->GetTypeName()) + ")";
      return false;
    }
    if (type->DoesIsValid()) {
      const RKErrorID refused = type->IsValid(a.value.GetValueP());
      if (!refused.IsSuccess()) {
        error = Quoted(word.text) + " is refused by the type " + Utf8(type->GetTypeName()) + " of " + what +
                " (error " + std::to_string(refused.value) + ")";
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
  DBTransaction* trn = DBTransaction::Begin(&db_, nullptr, u"console", nullptr, 0, &result);
  if (!trn) Fail("cannot begin a transaction (error " + std::to_string(result.value) + ")");
  return trn;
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

bool LMConsole::FinishWrite(DBTransaction* trn, bool ok, const std::string& done)
{
  if (trn == open_) {
    openChanged_ = true;
    if (ok) out_ << done << '\n';
    return ok;
  }
  if (!ok) {
    trn->Rollback(true);
    written_.clear();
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
  if (cls->IsVirtual()) return Fail("class " + Utf8(cls->GetName()) + " is abstract: add one of its subclasses");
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
  return FinishWrite(trn, ok, "added " + (ok ? Describe(trn, obj) : std::string()));
}

bool LMConsole::CmdSet(const Words& w)
{
  if (w.size() < 4 || w[2].assignment) return Fail("usage: set <Class> <code>|#<id> member=value ...");
  std::string error;
  MTClass* cls = FindClass(w[1], error);
  if (!cls) return Fail(error);
  DBLObj* obj = FindObject(ReadTrn(), cls, w[2].text, error);
  if (!obj) return Fail(error);
  std::vector<Assignment> values;
  if (!ParseAssignments(ReadTrn(), ClassOf(obj), w, 3, values, error)) return Fail(error);
  DBTransaction* trn = WriteTrn();
  if (!trn) return false;
  const bool ok = Apply(trn, obj, values);
  written_[obj] = Describe(trn, obj);
  return FinishWrite(trn, ok, "changed " + (ok ? Describe(trn, obj) : std::string()));
}

bool LMConsole::CmdDelete(const Words& w)
{
  if (w.size() != 3 || w[2].assignment) return Fail("usage: delete <Class> <code>|#<id>");
  std::string error;
  MTClass* cls = FindClass(w[1], error);
  if (!cls) return Fail(error);
  DBLObj* obj = FindObject(ReadTrn(), cls, w[2].text, error);
  if (!obj) return Fail(error);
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

bool LMConsole::CmdBegin(const Words& w)
{
  if (w.size() != 1) return Fail("usage: begin");
  if (open_) return Fail("a transaction is already open (commit or rollback first)");
  RKErrorID result;
  open_ = DBTransaction::Begin(&db_, nullptr, u"console", nullptr, 0, &result);
  if (!open_) return Fail("cannot begin a transaction (error " + std::to_string(result.value) + ")");
  openChanged_ = false;
  out_ << "transaction begun\n";
  return true;
}

bool LMConsole::CmdCommit(const Words& w)
{
  if (w.size() != 1) return Fail("usage: commit");
  if (!open_) return Fail("no open transaction (begin one first)");
  DBTransaction* trn = open_;
  open_ = nullptr;
  return CommitAndReport(trn, "committed", openChanged_);
}

bool LMConsole::CommitAndReport(DBTransaction* trn, const std::string& done, bool changed)
{
  // A refused commit rolls back before its errors can be printed: the objects written are described
  // as they stood at the commit.
  for (auto& [obj, text] : written_)
    if (!obj->IsDeleted(trn, false)) text = Describe(trn, obj);
  const bool failed = trn->Commit(DBTransactionI::NONE);
  const std::vector<RKSmartPtr<RKErrorI>> errors = trn->GetErrors();
  if (failed) {
    hadErrors_ = true;
    out_ << "commit refused (" << Plural(errors.size(), "error") << "); "
         << (done == "committed" ? "the transaction was rolled back" : "nothing was changed") << '\n';
    PrintErrors(trn, 0);
    written_.clear();
    return false;
  }
  written_.clear();
  unsaved_ = unsaved_ || changed;
  out_ << done;
  if (!errors.empty())
    out_ << " (with " << Plural(errors.size(), "warning") << ")";
  out_ << '\n';
  PrintErrors(trn, 0);
  return true;
}

void LMConsole::PrintErrors(DBTransaction* trn, std::size_t from)
{
  const std::vector<RKSmartPtr<RKErrorI>> errors = trn->GetErrors();
  for (std::size_t i = from; i < errors.size(); ++i) {
    const RKErrorI* e = errors[i].GetPtr();
    out_ << "  " << (i + 1) << ". " << SeverityName(e->GetSeverity()) << ' ' << e->GetNumber() << " (severity "
         << static_cast<int>(e->GetSeverity()) << ")";
    const auto* dbError = dynamic_cast<const DBError*>(e);
    if (dbError && dbError->GetOwnerP()) out_ << " on " << DescribeWritten(trn, dbError->GetOwnerP());
    if (const auto* field = dynamic_cast<const DBErrorFld*>(e); field && field->GetMemberP())
      out_ << " member " << Utf8(field->GetMemberP()->GetName());
    if (!e->GetParams().empty()) {
      out_ << " parameters";
      for (const RKString& p : e->GetParams()) out_ << ' ' << QuoteWord(Utf8(p));
    }
    if (dbError)
      for (const DBLObj* player : dbError->GetPlayers()) out_ << " with " << DescribeWritten(trn, player);
    out_ << ": " << Utf8(e->AsString()) << '\n';
  }
}

bool LMConsole::CmdRollback(const Words& w)
{
  if (w.size() != 1) return Fail("usage: rollback");
  if (!open_) return Fail("no open transaction (begin one first)");
  if (open_->GetState() == DBTransactionI::READWRITE) open_->Rollback(true);
  open_ = nullptr;
  written_.clear();
  out_ << "rolled back\n";
  return true;
}

bool LMConsole::CmdRun(const Words& w)
{
  if (w.size() < 2 || w[1].assignment) return Fail("usage: run \"<operation>\" arg=value ...");
  const std::string& name = w[1].text;
  MTOperI* oper = db_.GetMetaP()->FindOper(RKString::FromUTF8(name));
  const std::string quoted = Quoted(name);
  if (!oper) return Fail("unknown operation " + quoted);
  // The arguments are checked against the declaration before anything runs.
  std::vector<const MTOperArgI*> given;
  for (std::size_t i = 2; i < w.size(); ++i) {
    if (!w[i].assignment) return Fail("argument=value expected, not " + Quoted(w[i].text));
    const MTOperArgI* arg = nullptr;
    for (const MTOperArgI* a : oper->GetArgs())
      if (a->GetName() == RKString::FromUTF8(w[i].name)) arg = a;
    if (!arg || !arg->IsIn()) return Fail("operation " + quoted + " has no argument " + QuoteWord(w[i].name));
    if (std::find(given.begin(), given.end(), arg) != given.end())
      return Fail("argument " + w[i].name + " is given twice");
    DBValueGeneric value(arg->GetTypeI());
    if (!arg->GetTypeI() || !value.FromString(RKString::FromUTF8(w[i].text)))
      return Fail(Quoted(w[i].text) + " is not a valid value for argument " + w[i].name);
    given.push_back(arg);
  }
  for (const MTOperArgI* a : oper->GetArgs())
    if (a->IsIn() && a->IsMandatory() && std::find(given.begin(), given.end(), a) == given.end())
      return Fail("operation " + quoted + " needs the argument " + Utf8(a->GetName()));
  return Fail("operation " + quoted + " cannot be started: this server does not run services yet");
}

bool LMConsole::CmdSave(const Words& w)
{
  if (w.size() != 1) return Fail("usage: save");
  if (open_) return Fail("a transaction is open: commit or rollback before save");
  const lodestore::PersistResult result = lodestore::SaveDatabase(&db_, dbPath_);
  for (const std::string& warning : result.warnings) out_ << "warning: " << warning << '\n';
  if (!result.Ok()) return Fail("cannot save " + dbPath_ + ": " + result.message);
  unsaved_ = false;
  out_ << "saved " << dbPath_ << '\n';
  return true;
}

bool LMConsole::CmdQuit(const Words& w)
{
  if (w.size() != 1) return Fail("usage: quit");
  Quit();
  return true;
}

}  // namespace lumaris
