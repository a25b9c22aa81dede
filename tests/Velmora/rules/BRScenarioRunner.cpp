// The runner of the rule scenarios: reads the lines of a file, runs them on a fresh database of the
// schema and prints what came of them. What it cannot read or run is a failure of the file, never a
// line of its output.
#include "BRScenarioRunner.h"
#include "BRScenarioWords.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"
#include "classes/qsParameterOverrides.h"
#include "frame/qsMTPlugin.h"
#include "lumaris/LMConsole.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"
#include "scenario_calls/BRScenarioCalls.h"
#include "tarvandcore/RKDateTime.h"

namespace {

using brscn::EnumOf;
using brscn::Quote;
using brscn::ReadDate;
using brscn::ReadValue;
using brscn::SplitWords;
using brscn::Word;

// The time and zone of a file that sets none.
constexpr std::int64_t kDefaultClock = 1700000000;
constexpr const char* kDefaultZone = "UTC";

// Whether a member can be read: stored, or computed with a getter.
bool Readable(const MTMember* m) {
  // The kind of member decides: a computed member needs a getter, a link needs a getter or
  // storage, and the rest must be stored. Show uses this to refuse a named member, or to leave one
  // out when it lists them all.
  if (const auto* computed = dynamic_cast<const MTMemberComputed*>(m)) return computed->GetGetter() != nullptr;
  if (const auto* pointer = dynamic_cast<const MTMemberLObjP*>(m)) return pointer->GetGetter() != nullptr || m->IsStored();
  return m->IsStored();
}

// The overridable parameters by number: the owner's member that holds the override.
const std::map<int, std::string>& OverrideMembers() {
// Each row of the table becomes a pair of its number and its member name as text, so that an
// override line can go from the number to the member by name. The map is built once, on the first
// call.
#define SCENARIO_PVO_ROW(m, n, ...) {n, #m},
  static const std::map<int, std::string> rows = {QS_PARAMETER_OVERRIDES(SCENARIO_PVO_ROW)};
#undef SCENARIO_PVO_ROW
  return rows;
}

class Runner;
// The trap handlers are free functions and reach the runner through this pointer. It is set by the
// constructor and null again after the destructor, which is why the handlers test it.
Runner* theRunner = nullptr;  // the runner whose rules are set (one scenario at a time)

// A rule of the scenario, set as a trap through the trigger framework.
struct Probe {
  // Counts from one in the order of the rules. A rule line that is rejected takes no number, but a
  // rule whose trigger the framework refuses still does, because it is kept as well.
  int number = 0;
  std::string action;       // "log", "error", "warning"
  long errorNumber = 0;
  bool withoutObject = false;
  // Filled for errors and warnings only. Fired reads an unquoted word as a member of the object
  // and passes a quoted one on as it stands.
  std::vector<Word> params;  // member names, or quoted texts
  std::string event;        // as written ("now" when not given)
  std::string op;           // add, delete, set, index
};

// Declared ahead because MakeTrigger needs their addresses, while their bodies need the complete
// Runner and so come after it.
void OnAdd(DBLObj_Traps_add* msg);
void OnDel(DBLObj_Traps_del* msg);
void OnSet(DBLObj_Traps_set* msg);
void OnIndex(DBIndex_Traps_insertOrRemove* msg);

// A trigger of the business class X for a probe: the member and index are looked up by name, so
// the scenario exercises the same lookups as the rules.
template <class X>
BRTriggerBase* MakeTrigger(const std::string& op, MTMeta* meta, const char16_t* name, const RKString& part,
                           BRTriggerBase::BRTriggerEventType event, bool hier) {
  // The operation picks the handler and with it the constructor. An index trigger takes no hier,
  // and a set trigger has two forms, for one member or for the whole class. What falls through to
  // the last line is "delete", since AddRule lets no other word pass. The caller gets a raw
  // pointer and hands it to a trigger container.
  if (op == "index") return new BRTrigger<X>(meta, name, &OnIndex, part.str().c_str(), event);
  if (op == "set" && !part.empty()) return new BRTrigger<X>(meta, name, &OnSet, part.str().c_str(), event, hier);
  if (op == "set") return new BRTrigger<X>(meta, name, &OnSet, event, hier);
  if (op == "add") return new BRTrigger<X>(meta, name, &OnAdd, event, hier);
  return new BRTrigger<X>(meta, name, &OnDel, event, hier);
}
using Maker = BRTriggerBase* (*)(const std::string&, MTMeta*, const char16_t*, const RKString&,
                                 BRTriggerBase::BRTriggerEventType, bool);
// Leads from a class name in the file to the MakeTrigger instance of that class. The template
// argument must be known when compiling, so the class list is expanded into one entry per class
// here.
const std::map<std::string, Maker>& Makers() {
  static const std::map<std::string, Maker> makers = {
#define SCENARIO_MAKER(X) {#X, &MakeTrigger<X>},
      QS_CLASS_SLOTS(SCENARIO_MAKER)
#undef SCENARIO_MAKER
  };
  return makers;
}

// These two verbs end the header. Run uses this to find where the header stops and Execute to open
// a transaction, so both must agree on the same words.
bool IsSectionStart(const std::string& verb) { return verb == "fixture" || verb == "transaction"; }

// An error or warning number: a whole positive number, nothing else in the word.
bool ReadErrorNumber(const Word& w, long& number, std::string& error) {
  bool whole = false;
  number = RKString::FromUTF8(w.text).AsInt(&whole);
  if (whole && number > 0 && !w.quoted) return true;
  // The comma expression stores the message and then yields false, a form used throughout this
  // file to fail in one statement. Here "17" passes, while "0", "-3", "17x" and a quoted "17" are
  // refused.
  return (error = Quote(w.text) + " is not an error number", false);
}

// Runs one scenario from start to end. Run splits the lines and applies the header settings, Start
// builds the schema and database, and Execute handles each line in turn. Rules fire through the
// traps into Fired, which logs or raises errors, and EndTransaction compares snapshots of the
// committed objects to print what changed. Printed results go to out_, while anything that could
// not be read or run goes to failures_.
class Runner {
 public:
  Runner() { theRunner = this; }
  // The database is closed before the plugin and meta model it was built on, and the global meta
  // info is reset last. The zone and clock are plain members and so outlive all of these.
  ~Runner() {
    db_.reset();
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
    theRunner = nullptr;
  }

  BRScenarioRun Run(const std::vector<std::string>& lines) {
    // One entry per line, also for blank lines and comments, whose entry stays empty. The index
    // therefore still gives the line number in a failure message.
    std::vector<std::vector<Word>> words(lines.size());
    std::size_t headerEnd = lines.size();
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const std::size_t start = lines[n].find_first_not_of(" \t");
      if (start == std::string::npos || lines[n][start] == '#') continue;
      std::string error;
      if (!SplitWords(lines[n], words[n], error)) Fail(n, error);
      // Only the first fixture or transaction counts. In a file that has neither, headerEnd stays
      // at the number of lines and the whole file is header.
      if (!words[n].empty() && IsSectionStart(words[n][0].text) && headerEnd == lines.size()) headerEnd = n;
    }
    // The zone, then the clock read in it: the database is created at the clock's time.
    Settings(words, headerEnd, "timezone");
    Settings(words, headerEnd, "clock");
    // The defaults are filled in only after both passes, because Settings takes a zone or clock
    // that is already set as one given twice.
    if (!zone_) zone_ = std::make_unique<RKScopedTimeZone>(kDefaultZone);
    if (!clock_) clock_ = std::make_unique<RKFixedClock>(RKDateTime(kDefaultClock));
    Start();
    for (std::size_t n = 0; n < lines.size(); ++n) {
      if (words[n].empty()) continue;
      const std::string& verb = words[n][0].text;
      if (verb == "timezone" || verb == "clock") {
        // The header's own settings were applied before Start and are skipped here. A later one is
        // a failure, since the database has already been created under the first zone and clock.
        if (n > headerEnd) Fail(n, "\"" + verb + "\" belongs before the first fixture or transaction");
        continue;
      }
      std::string error;
      // A failed line is recorded and the run goes on with the next, so one run can report several
      // failures.
      if (!Execute(words[n], n < headerEnd, error)) Fail(n, error);
    }
    // A transaction still open at the end of the file is committed, as it would be by a following
    // section. EndSetup then matters for a file that has only a header, where no section has
    // committed the settings yet.
    EndTransaction(true);
    EndSetup();
    // Checked at the end and not at the watch line, because a watched name may be given to an
    // object by a later add, find or call.
    for (const std::string& w : watched_)
      if (!labels_.count(w) && !meta_->FindClass(RKString::FromUTF8(w)))
        failures_.push_back("watch: no object or class is named " + w);
    for (const std::string& problem : BRCallProblems()) failures_.push_back(problem);
    return {out_.str(), failures_};
  }

  // Trap side: what a probe found.
  void Fired(Probe* p, DBTransaction* trn, DBLObj* obj, const std::string& what, DBLObj* other) {
    // Only the pointers are kept at this point. A trap on add runs inside DBLObj::Add, before the
    // scenario has given the new object its name, so the line is put together later by FlushLog.
    if (p->action == "log") {
      log_.push_back({"rule " + std::to_string(p->number) + ": " + what, obj, other, p->event});
      return;
    }
    DBLObj* owner = p->withoutObject ? nullptr : obj;
    // Raised in the transaction that set off the trap, so it comes out with that transaction's
    // errors when it ends. Without an owner the parameters are still read from the object that
    // fired.
    BRBaseError error(trn, owner, p->errorNumber, p->action == "error" ? RKErrorI::E_NORMAL : RKErrorI::E_WARNING);
    for (const Word& param : p->params) {
      if (param.quoted) {
        error.AddParam(RKString::FromUTF8(param.text));
      } else {
        MTMember* m = obj->GetClassP()->FindMember(RKString::FromUTF8(param.name.empty() ? param.text : param.name));
        error.AddParam(RKString::FromUTF8(m ? Plain(trn, obj, m) : "???"));
      }
    }
  }

 private:
  // Ends in a blank, so that the object's name can follow directly: "rule 1: add " and S1 give
  // "rule 1: add S1".
  struct LogEntry {
    std::string text;  // "rule n: <op>" followed by the object
    DBLObj* obj;
    DBLObj* other;  // index traps: the owner
    std::string event;
  };
  // A committed object as the expect part shows it: its label and its stored members that differ
  // from their defaults.
  struct Shot {
    // The label is stored with the values because the object may be gone when the change is
    // printed.
    std::string label;
    std::vector<std::pair<std::string, std::string>> members;
  };
  using Snap = std::map<DBLObj*, Shot>;

  void Fail(std::size_t n, const std::string& error) { failures_.push_back("line " + std::to_string(n + 1) + ": " + error); }
  // Lines inside a section are indented by four blanks, others by two. ending_ keeps the deeper
  // indent while changes are printed, when trn_ is already null.
  void Say(const std::string& line) { out_ << (trn_ || ending_ ? "    " : "  ") << line << '\n'; }

  // Applies the header lines of one kind (timezone, clock).
  void Settings(const std::vector<std::vector<Word>>& words, std::size_t headerEnd, const std::string& verb) {
    for (std::size_t n = 0; n < headerEnd; ++n) {
      const std::vector<Word>& w = words[n];
      if (w.empty() || w[0].text != verb) continue;
      if (verb == "timezone") {
        // The order of the tests matters: the word count is checked before the second word is
        // touched. The name is looked up among the system's zone files, so a misspelt zone becomes
        // a failure of the line before it reaches RKScopedTimeZone.
        if (w.size() != 2 || zone_ || !std::filesystem::exists("/usr/share/zoneinfo/" + w[1].text)) {
          Fail(n, zone_ ? "the time zone is given twice" : "timezone <zone of the time-zone database> expected");
          continue;
        }
        zone_ = std::make_unique<RKScopedTimeZone>(w[1].text.c_str());
        continue;
      }
      std::string text;
      // Date and time arrive as separate words and are joined by single blanks again, because
      // ReadDate takes them as one text.
      for (std::size_t i = 1; i < w.size(); ++i) text += (i > 1 ? " " : "") + w[i].text;
      RKDateTime at;
      if (clock_ || !ReadDate(text, at)) {
        Fail(n, clock_ ? "the clock is given twice" : "clock YYYY/MM/DD [HH:MM[:SS]] expected");
        continue;
      }
      clock_ = std::make_unique<RKFixedClock>(at);
    }
  }

  // Each step needs the one before: the plugin loads into the meta model, and the database is
  // created on the loaded schema. Load errors are recorded as failures but do not stop the run.
  // The snapshot taken last is the baseline, so objects that exist right after creation are not
  // reported as added.
  void Start() {
    meta_ = std::make_unique<MTMeta>();
    plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
    plugin_->Load();
    for (const std::string& e : plugin_->GetLoadErrors()) failures_.push_back("schema: " + e);
    db_ = std::make_unique<DBDatabase>(meta_.get(), RKString(u"scenario"));
    db_->Create();
    before_ = Snapshot();
  }

  // The transaction that reads see: the open one, else the committed state.
  DBTransaction* ReadTrn() const { return trn_ ? trn_ : db_->GetRootP(); }

  // The header's own transaction (planner start, parameters), begun on demand.
  DBTransaction* SetupTrn() {
    // Shared by the planner and parameter lines of the header, so that they are committed together
    // by EndSetup. A header without such lines never begins it.
    if (!setup_) setup_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"scenario setup"), nullptr, 0, nullptr);
    return setup_;
  }
  // Commits the header's transaction; the changes it makes are no part of the expect part.
  void EndSetup() {
    if (!setup_) return;
    // Commit returns true when it failed. The errors are read before the pointer is dropped, and a
    // warning counts as a failure here too, because the header has no output of its own to show it
    // in.
    const bool failed = setup_->Commit(0);
    for (const RKSmartPtr<RKErrorI>& e : setup_->GetErrors()) failures_.push_back("header: " + ErrorLine(e.GetPtr()));
    if (failed) failures_.push_back("header: the settings could not be committed");
    setup_ = nullptr;
    // Taken again after the settings are committed, or the first transaction would report them as
    // its own changes.
    before_ = Snapshot();
  }

  // Tries the verbs in a fixed order: first those that need no open transaction, then the check
  // for one, then the rest. A false return with a message is a failure of the file. A value that
  // the database refuses on a set is printed as output instead, and the line still counts as run.
  bool Execute(const std::vector<Word>& w, bool header, std::string& error) {
    const std::string& verb = w[0].text;
    if (verb == "rule") return AddRule(w, error);
    if (verb == "watch") {
      if (w.size() < 2) return (error = "watch <name or class> ... expected", false);
      for (std::size_t i = 1; i < w.size(); ++i) watched_.insert(w[i].text);
      return true;
    }
    // In the header, parameter goes to the setup transaction. After it the same verb falls through
    // to the branch near the end and changes the value in the open transaction, while planner has
    // no such second form.
    if (verb == "planner" || (verb == "parameter" && header)) {
      if (!header) return (error = "\"" + verb + "\" belongs before the first fixture or transaction", false);
      DBTransaction* setup = SetupTrn();
      if (verb == "parameter") return SetParameter(setup, w, error);
      RKDateTime date;
      std::string text;
      for (std::size_t i = 2; i < w.size(); ++i) text += (i > 2 ? " " : "") + w[i].text;
      if (w.size() < 3 || w[1].text != "start" || !ReadDate(text, date))
        return (error = "planner start YYYY/MM/DD [HH:MM[:SS]] expected", false);
      BOParameter::SetPlannerStartDate(setup, date);
      return true;
    }
    if (verb == "find") return Find(w, error);
    if (IsSectionStart(verb)) {
      // Both calls do nothing when there is nothing to end, so the order serves every section: the
      // first one commits the settings, a later one commits a transaction that was left open.
      EndSetup();
      EndTransaction(true);
      // Set only after EndTransaction, which still reads the old value to decide whether the
      // section just ended prints its changes.
      fixture_ = verb == "fixture";
      out_ << "  " << (fixture_ ? "fixture" : "transaction " + (w.size() > 1 ? w[1].text : std::string())) << '\n';
      trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"scenario"), nullptr, 0, nullptr);
      if (!trn_) error = "cannot begin a transaction";
      return trn_ != nullptr;
    }
    // "show flag X" and "show set X" ask about the open transaction, unless an object of the file
    // is itself named flag or set. All other forms show an object and also work between
    // transactions, on the committed state.
    if (verb == "show" && !(w.size() == 3 && (w[1].text == "flag" || w[1].text == "set") && !labels_.count(w[1].text)))
      return w.size() >= 2 ? Show(w, error) : (error = "show <name> [member ...] expected", false);
    if (!trn_) return (error = "\"" + verb + "\" outside a fixture or transaction", false);
    bool ok = true;
    if (verb == "commit" || verb == "rollback") {
      if (w.size() != 1) return (error = verb + " takes no words after it", false);
      EndTransaction(verb == "commit");
    } else if (verb == "add" && w.size() >= 3) {
      MTClass* cls = meta_->FindClass(RKString::FromUTF8(w[2].text));
      if (!cls) return (error = "no class " + w[2].text, false);
      DBLObj* obj = DBLObj::Add(trn_, cls);
      if (!obj) {
        error = "the database refused to add a " + w[2].text;
        ok = false;
      } else {
        // Named before the members are assigned, so that a refusal printed by Assign and the log
        // lines of the rules use the name from the file.
        Name(obj, w[1].text);
        ok = Assign(obj, w, 3, error);
      }
    } else if (verb == "set" && w.size() >= 3) {
      DBLObj* obj = Object(w[1].text, error);
      ok = obj && Assign(obj, w, 2, error);
    } else if (verb == "delete" && w.size() == 2) {
      DBLObj* obj = Object(w[1].text, error);
      ok = obj && obj->Delete(trn_);
      if (obj && !ok) error = "the database refused to delete " + w[1].text;
    } else if ((verb == "link" || verb == "unlink") && w.size() == 3) {
      // Splits S1.index at the first dot. Without a dot the whole word is taken as the owner and
      // no index is found. Each lookup runs only if the one before succeeded, so the message names
      // the first thing that is missing.
      const std::size_t dot = w[1].text.find('.');
      DBLObj* owner = Object(w[1].text.substr(0, dot), error);
      DBLObj* obj = owner ? Object(w[2].text, error) : nullptr;
      MTIndex* index = owner && dot != std::string::npos
                           ? owner->GetClassP()->FindIndex(RKString::FromUTF8(w[1].text.substr(dot + 1)))
                           : nullptr;
      if (obj && !index) error = "no index " + w[1].text;
      ok = obj && index && DBIndex::InsertRemove(trn_, owner, index, obj, verb == "link");
      if (obj && index && !ok) error = "the database refused to " + verb + " " + w[2].text;
    } else if (verb == "raise" && w.size() >= 5 && (w[1].text == "error" || w[1].text == "warning") &&
               w[3].text == "on") {
      // The word "nothing" raises without an owner. An unknown name must not end up the same way,
      // so it is refused on the next line.
      DBLObj* obj = w[4].text == "nothing" ? nullptr : Object(w[4].text, error);
      if (w[4].text != "nothing" && !obj) return false;
      long number = 0;
      if (!ReadErrorNumber(w[2], number, error)) return false;
      BRBaseError raised(trn_, obj, number, w[1].text == "error" ? RKErrorI::E_NORMAL : RKErrorI::E_WARNING);
      for (std::size_t i = 5; i < w.size(); ++i) raised.AddParam(RKString::FromUTF8(w[i].text));
    } else if (verb == "flag" && w.size() == 2) {
      BRFlag(trn_, RKString::FromUTF8(w[1].text).str().c_str());
    } else if (verb == "insert" && w.size() == 4 && w[2].text == "into") {
      DBLObj* obj = Object(w[1].text, error);
      ok = obj != nullptr;
      if (ok) BRTrnTrigger<DBLObj>::Insert(trn_, RKString::FromUTF8(w[3].text).str().c_str(), obj);
    } else if (verb == "remove" && w.size() == 4 && w[2].text == "from") {
      DBLObj* obj = Object(w[1].text, error);
      ok = obj != nullptr;
      if (ok) BRTrnTrigger<DBLObj>::Remove(trn_, RKString::FromUTF8(w[3].text).str().c_str(), obj);
    } else if (verb == "show" && w[1].text == "flag") {
      // Flushed before printing, so that lines logged by rules so far stand above the answer.
      FlushLog();
      Say("flag " + w[2].text + ": " + (BRFlag::Find(trn_, RKString::FromUTF8(w[2].text).str().c_str()) ? "set" : "not set"));
    } else if (verb == "show") {
      FlushLog();
      auto* set = BRTrnTrigger<DBLObj>::FindTmp(trn_, RKString::FromUTF8(w[2].text).str().c_str(), false);
      std::string line = "set " + w[2].text + ":";
      if (!set) line += " none";
      std::vector<std::string> names;
      if (set)
        for (DBLObj* obj : set->Snapshot()) names.push_back(NameOf(obj));
      std::sort(names.begin(), names.end());  // the set's own order is the objects' addresses
      for (const std::string& name : names) line += " " + name;
      Say(line);
    } else if (verb == "walk" && w.size() == 3 && (w[1].text == "pred" || w[1].text == "succ")) {
      // A null item has two causes, an unknown name and an object of another class. Object has
      // already set the message for the first, so only the second sets one below.
      DBLObj* obj = Object(w[2].text, error);
      auto* item = obj ? static_cast<BOWarehouseItemI*>(obj->GetClassP()->IsDescendentOf(qs_MetaInfo_.BOWarehouseItemP)
                                                            ? obj
                                                            : nullptr)
                       : nullptr;
      if (obj && !item) error = w[2].text + " is not a warehouse item";
      ok = item != nullptr;
      if (ok) Walk(w[1].text == "pred", item);
    } else if (verb == "call" && w.size() >= 2) {
      ok = Call(w, error);
    } else if (verb == "parameter") {
      ok = SetParameter(trn_, w, error);
    } else if (verb == "override") {
      ok = SetOverride(w, error);
    } else {
      error = "cannot read \"" + verb + "\" with " + std::to_string(w.size() - 1) + " words after it";
      return false;
    }
    // Prints what the rules logged while this line ran, also when the line itself failed, so the
    // log stays next to the step that caused it.
    FlushLog();
    return ok;
  }

  // find <name> <Class> <key ...> | #<id>: the key parts are joined by "/", a part that names an
  // object of the file standing for that object's code; the code is read as the console reads it.
  bool Find(const std::vector<Word>& w, std::string& error) {
    if (w.size() < 4) return (error = "find <name> <Class> <key ...> expected", false);
    if (labels_.count(w[1].text)) return (error = "the name " + w[1].text + " is taken", false);
    MTClass* cls = meta_->FindClass(RKString::FromUTF8(w[2].text));
    if (!cls) return (error = "no class " + w[2].text, false);
    DBTransaction* trn = ReadTrn();
    std::string code;
    for (std::size_t i = 3; i < w.size(); ++i) {
      // With an object of the file named s whose code is A, the words "s W1" give the code "A/W1".
      // A part that names no object is used as written.
      const auto named = labels_.find(w[i].text);
      code += (i > 3 ? "/" : "") + (named != labels_.end() ? lumaris::ObjectCode(trn, named->second) : w[i].text);
    }
    DBLObj* obj = lumaris::FindObjectByCode(trn, cls, code, error);
    if (!obj) return false;
    Name(obj, w[1].text);
    return true;
  }

  // "<number> = <value>" or "<number>=<value>" from word `k` on.
  static bool NumberAndValue(const std::vector<Word>& w, std::size_t k, int& number, std::string& value) {
    // Three spellings are accepted. "12=5" is one word with name and text, "12 =5" is a number
    // followed by a word with an empty name, and "12 = 5" leaves that second word empty and takes
    // the third as the value. Anything after the value makes the line unreadable.
    std::string digits;
    if (k < w.size() && w[k].assignment && !w[k].name.empty() && w.size() == k + 1) {
      digits = w[k].name;
      value = w[k].text;
    } else if (k + 1 < w.size() && !w[k].assignment && w[k + 1].assignment && w[k + 1].name.empty()) {
      digits = w[k].text;
      if (w.size() == k + 2 && !w[k + 1].text.empty()) {
        value = w[k + 1].text;
      } else if (w.size() == k + 3 && w[k + 1].text.empty()) {
        value = w[k + 2].text;
      } else {
        return false;
      }
    } else {
      return false;
    }
    bool whole = false;
    number = RKString::FromUTF8(digits).AsInt(&whole);
    return whole;
  }

  // parameter <number> = <value>: the system parameter's value, checked as a user's would be.
  bool SetParameter(DBTransaction* trn, const std::vector<Word>& w, std::string& error) {
    int number = 0;
    std::string value;
    if (!NumberAndValue(w, 1, number, value)) return (error = "parameter <number> = <value> expected", false);
    MTClass* parameters = static_cast<MTClass*>(qs_MetaInfo_.BOParameterP);
    DBLObj* found = lumaris::FindObjectByCode(trn, parameters, std::to_string(number), error);
    if (!found) return false;
    // Goes through the parameter's own setter and not through Set on a member. The caller chooses
    // the transaction: the setup one for a header line, else the open one.
    static_cast<BOParameter*>(found)->SetParameterValue(trn, nullptr, RKString::FromUTF8(value));
    return true;
  }

  // override <name> <number> = <value>: the object's own value of the parameter; "-" removes it.
  bool SetOverride(const std::vector<Word>& w, std::string& error) {
    int number = 0;
    std::string value;
    if (w.size() < 3 || !NumberAndValue(w, 2, number, value))
      return (error = "override <name> <number> = <value> expected", false);
    DBLObj* obj = Object(w[1].text, error);
    if (!obj) return false;
    const auto row = OverrideMembers().find(number);
    // A real value goes to the member from the table. For "-" the companion member, the same name
    // with ClsType appended, is set to CT_BOParameter instead, and the overriding value itself is
    // not written.
    MTMember* m = row == OverrideMembers().end()
                      ? nullptr
                      : obj->GetClassP()->FindMember(RKString::FromUTF8(row->second + (value == "-" ? "ClsType" : "")));
    if (!m)
      return (error = obj->GetClassP()->GetName().AsUTF8() + " has no override of parameter " + std::to_string(number),
              false);
    DBValueGeneric v;
    if (!ReadValue(m->GetTypeP(), m->GetTypeExtraP(), value == "-" ? "CT_BOParameter" : value, v, error)) return false;
    if (!obj->Set(trn_, m, v.AsDBValue())) Say("the database refused " + m->GetName().AsUTF8() + " of " + NameOf(obj));
    return true;
  }

  // call <name>.<Operation> [arg ...] [as <name>] | call <Class>.<Operation> ...
  bool Call(const std::vector<Word>& w, std::string& error) {
    const std::string& target = w[1].text;
    // The last dot separates the operation, so the owner part may contain dots itself.
    const std::size_t dot = target.rfind('.');
    if (dot == std::string::npos) return (error = "call <name>.<Operation> expected, not " + target, false);
    const std::string owner = target.substr(0, dot);
    const std::string operation = target.substr(dot + 1);
    std::size_t end = w.size();
    std::string as;
    // Needs at least four words: call, the target, as and the name. Quoting keeps a text argument
    // "as" from being taken for this ending. The new name is checked before the call, so a name
    // already taken leaves the operation unrun.
    if (w.size() >= 4 && w[w.size() - 2].text == "as" && !w[w.size() - 2].quoted) {
      end = w.size() - 2;
      as = w.back().text;
      if (labels_.count(as)) return (error = "the name " + as + " is taken", false);
    }
    DBLObj* self = nullptr;
    const MTClass* cls = nullptr;
    // An object of the file wins over a class of the same name. self stays null for a class, and
    // this is what tells a call on the class from a call on an object below.
    if (const auto named = labels_.find(owner); named != labels_.end()) {
      self = named->second;
      cls = self->GetClassP();
    } else if (!(cls = meta_->FindClass(RKString::FromUTF8(owner)))) {
      return (error = "no object or class named " + owner, false);
    }
    const BRCallEntry* entry = BRFindCall(cls, operation);
    if (!entry) return (error = "no operation " + operation + " of " + cls->GetName().AsUTF8() + " is registered", false);
    // The two sides must agree: a static operation needs a null self and any other needs an
    // object. Either mismatch is refused before the arguments are read.
    if (entry->isStatic != (self == nullptr))
      return (error = cls->GetName().AsUTF8() + "." + operation +
                      (entry->isStatic ? " is called on its class" : " is called on an object"),
              false);
    BRCallArgs args;
    if (!ReadArgs(entry, w, 2, end, args, error)) return false;
    BRCallResult result;
    // A date exception is a result that a scenario may expect, so it is printed as the outcome and
    // the line counts as run. Other exceptions are not caught here.
    try {
      result = entry->fn(trn_, self, args);
    } catch (const RKDateException& e) {
      FlushLog();
      Say(target + ": RKDateException " + e.GetDate().AsString().AsUTF8());
      return true;
    }
    FlushLog();
    // Named before the result is printed, so the line already shows the new name. A result that is
    // no object can only be noticed after the call, so the operation has run by the time that
    // failure is reported.
    if (result.isObject && !as.empty() && result.object) Name(result.object, as);
    if (!as.empty() && !result.isObject) return (error = operation + " gives no object to name", false);
    Say(target + ": " + (result.isObject ? (result.object ? NameOf(result.object) : "-") : result.text));
    return true;
  }

  // Reads the words [from, end) as the entry's arguments.
  bool ReadArgs(const BRCallEntry* entry, const std::vector<Word>& w, std::size_t from, std::size_t end,
                BRCallArgs& args, std::string& error) {
    // The entry lists its argument kinds as words separated by blanks. With "text int" two words
    // are expected, so from 2 to end 4 fits and any other count is refused.
    std::vector<std::string> kinds;
    std::istringstream in(entry->params);
    for (std::string kind; in >> kind;) kinds.push_back(kind);
    const std::string what = std::string(entry->className) + "." + entry->operation;
    if (kinds.size() != end - from)
      return (error = what + " takes " + std::to_string(kinds.size()) + " arguments (" + entry->params + "), not " +
                      std::to_string(end - from),
              false);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const std::string& kind = kinds[i];
      const std::string& text = w[from + i].text;
      // Each kind fills its own slot: text, whole, number, date or object. A bool and an
      // enumeration both travel in whole.
      BRCallArgs::Value v;
      bool ok = true;
      if (kind == "text") {
        v.text = RKString::FromUTF8(text);
      } else if (kind == "int") {
        v.whole = RKString::FromUTF8(text).AsInt(&ok);
      } else if (kind == "double") {
        v.number = RKString::FromUTF8(text).AsDouble(&ok);
      } else if (kind == "bool") {
        ok = text == "true" || text == "false";
        v.whole = text == "true";
      } else if (kind == "date") {
        ok = ReadDate(text, v.date);
      } else if (MTClass* cls = meta_->FindClass(RKString::FromUTF8(kind))) {
        // "-" stands for a null object and passes for any class. A named object must be of the
        // class asked for or descend from it.
        if (text != "-" && !(v.object = Object(text, error))) return false;
        ok = !v.object || v.object->GetClassP()->IsDescendentOf(cls);
      } else if (MTType* type = meta_->FindType(RKString::FromUTF8(kind)); type && EnumOf(type->GetTypeExtra())) {
        DBValueGeneric value;
        if (!ReadValue(type, type->GetTypeExtra(), text, value, error)) return false;
        v.whole = *static_cast<const std::int32_t*>(value.GetValueP());
      } else {
        return (error = what + ": the argument kind " + kind + " is not known", false);
      }
      if (!ok)
        return (error = what + ": argument " + std::to_string(i + 1) + " must be a " + kind + ", not " + Quote(text),
                false);
      args.Values().push_back(v);
    }
    return true;
  }

  // show <name> [member ...]: the members (all that can be read when none is named, in the schema's
  // order), read in a transaction of its own that is then rolled back.
  bool Show(const std::vector<Word>& w, std::string& error) {
    DBLObj* obj = Object(w[1].text, error);
    if (!obj) return false;
    MTClass* cls = obj->GetClassP();
    std::vector<MTMember*> members;
    for (std::size_t i = 2; i < w.size(); ++i) {
      MTMember* m = cls->FindMember(RKString::FromUTF8(w[i].text));
      // The members of the root class DBLObj count as not there, here as well as in the full list
      // below and in Snapshot.
      if (!m || m->GetClassP() == meta_->GetDBLObjClass())
        return (error = cls->GetName().AsUTF8() + " has no member " + w[i].text, false);
      if (!Readable(m)) return (error = cls->GetName().AsUTF8() + "." + w[i].text + " cannot be read", false);
      members.push_back(m);
    }
    if (members.empty())
      for (MTMember* m : cls->GetAllMembers())
        if (m->GetClassP() != meta_->GetDBLObjClass() && Readable(m)) members.push_back(m);
    FlushLog();
    // Begun below the transaction that reads see, so uncommitted values are visible, while
    // anything a getter raises lands in this one and not in the scenario's. Its errors are
    // therefore printed before the rollback and do not make the later commit fail.
    DBTransaction* read = DBTransaction::Begin(db_.get(), nullptr, RKString(u"scenario show"), ReadTrn(), 0, nullptr);
    if (!read) return (error = "cannot begin a transaction to read in", false);
    for (MTMember* m : members) Say(NameOf(obj) + "." + m->GetName().AsUTF8() + ": " + Text(read, obj, m));
    for (const RKSmartPtr<RKErrorI>& e : read->GetErrors()) Say("while reading: " + ErrorLine(e.GetPtr()));
    read->Rollback(true);
    return true;
  }

  // One line per neighbour the walk finds, in the walk's order.
  void Walk(bool predecessors, BOWarehouseItemI* item) {
    FlushLog();
    const std::string head = (predecessors ? "pred " : "succ ") + NameOf(item) + ": ";
    if (predecessors) {
      // Indexed by the link's type_, so the order must follow the values of that type, from 0 for
      // "none" to 7 for "use-up". A new link type needs its text added at the matching place.
      static const char* const kinds[] = {"none",         "consumption", "production", "specific distribution",
                                          "generic distribution", "derived from", "family", "use-up"};
      std::vector<BRBOWarehouseItemIPredLink> links;
      item->PredWarehouseItem(trn_, links);
      for (const BRBOWarehouseItemIPredLink& link : links) {
        std::string line = head + kinds[link.type_] + " " + NameOf(link.whItemP_);
        if (link.srcPrcP_) line += " via " + NameOf(link.srcPrcP_);
        if (link.stdBOMItemP_) line += " bom " + NameOf(link.stdBOMItemP_);
        Say(line);
      }
      if (links.empty()) Say(head + "none");
    } else {
      std::vector<BOWarehouseItemI*> items;
      item->SuccWarehouseItem(trn_, items);
      // Successors share one line, unlike predecessors. Each name is followed by a blank, and the
      // last blank is cut off when printing.
      std::string line = head;
      for (BOWarehouseItemI* next : items) line += NameOf(next) + " ";
      Say(items.empty() ? head + "none" : line.substr(0, line.size() - 1));
    }
  }

  // rule <action> on <op> <Class>[.<member or index>] [at <event>] [exact]
  //   action: log | error <number> [without object] [with <param>...] | warning ... (the same)
  bool AddRule(const std::vector<Word>& w, std::string& error) {
    // Reads the line from left to right: the action with its details, then the operation and
    // target, then the options. The names are checked against the schema before a trigger is made.
    // The probe is stored only at the very end, so a line that fails leaves no rule and uses up no
    // number.
    auto probe = std::make_unique<Probe>();
    probe->number = static_cast<int>(probes_.size()) + 1;
    std::size_t i = 1;
    if (i >= w.size()) return (error = "rule: an action is missing", false);
    probe->action = w[i++].text;
    if (probe->action == "error" || probe->action == "warning") {
      if (i >= w.size()) return (error = "rule: the error number is missing", false);
      if (!ReadErrorNumber(w[i++], probe->errorNumber, error)) return (error = "rule: " + error, false);
      if (i + 1 < w.size() && w[i].text == "without" && w[i + 1].text == "object") {
        probe->withoutObject = true;
        i += 2;
      }
      // The parameters run up to the first unquoted "on". A parameter with that text must be
      // quoted, or it would end the list.
      if (i < w.size() && w[i].text == "with")
        for (++i; i < w.size() && !(w[i].text == "on" && !w[i].quoted); ++i) probe->params.push_back(w[i]);
    } else if (probe->action != "log") {
      return (error = "rule: unknown action " + probe->action, false);
    }
    // Besides "on" itself the operation and the target must follow, which is why two more words
    // are asked for before they are read.
    if (i + 2 >= w.size() + 0 || w[i].text != "on") return (error = "rule: \"on <operation> <target>\" expected", false);
    probe->op = w[i + 1].text;
    const std::string target = w[i + 2].text;
    i += 3;
    probe->event = "now";
    // Passed to the trigger as true unless the line says "exact".
    bool hier = true;
    for (; i < w.size(); ++i) {
      if (w[i].text == "at" && i + 1 < w.size()) {
        probe->event = w[++i].text;
      } else if (w[i].text == "exact") {
        hier = false;
      } else {
        return (error = "rule: cannot read \"" + w[i].text + "\"", false);
      }
    }
    static const std::map<std::string, BRTriggerBase::BRTriggerEventType> events = {
        {"begin", BRTriggerBase::BEGIN},           {"commit", BRTriggerBase::COMMIT},
        {"rollback", BRTriggerBase::ROLLBACK},     {"fire-triggers", BRTriggerBase::FIRE_TRIGGERS},
        {"validate", BRTriggerBase::VALIDATE},     {"fire-notifs", BRTriggerBase::FIRE_NOTIFS},
        {"resolve-errors", BRTriggerBase::RESOLVE_ERRORS}, {"now", BRTriggerBase::NOW}};
    const auto event = events.find(probe->event);
    if (event == events.end()) return (error = "rule: unknown event " + probe->event, false);
    const std::size_t dot = target.find('.');
    const std::string className = target.substr(0, dot);
    const RKString part = RKString::FromUTF8(dot == std::string::npos ? std::string() : target.substr(dot + 1));
    const std::u16string name = u"rule " + RKString::FromInt(probe->number).str();
    if (probe->op != "index" && probe->op != "set" && probe->op != "add" && probe->op != "delete")
      return (error = "rule: unknown operation " + probe->op, false);
    // A name the schema does not have is a slip of the file, not an example of the trigger
    // framework's refusals (those of names that exist are printed below).
    const auto maker = Makers().find(className);
    MTClass* cls = meta_->FindClass(RKString::FromUTF8(className));
    // Both lookups must succeed, since the maker supplies the C++ type for the trigger and the
    // meta class serves the index and member checks that follow.
    if (maker == Makers().end() || !cls) return (error = "rule: no class " + className, false);
    if (probe->op == "index" && (part.empty() || !cls->FindIndex(part)))
      return (error = "rule: " + className + " has no index " + part.AsUTF8(), false);
    if (probe->op == "set" && !part.empty() && !cls->FindMember(part))
      return (error = "rule: " + className + " has no member " + part.AsUTF8(), false);
    if ((probe->op == "add" || probe->op == "delete") && !part.empty())
      return (error = "rule: " + probe->op + " names a class, not " + target, false);
    BRTriggerContainer container(meta_.get());
    BRTriggerBase* trigger = maker->second(probe->op, meta_.get(), name.c_str(), part, event->second, hier);
    container.Add(trigger);
    // A refusal by the framework is part of what a scenario shows, so it is printed as output and
    // does not fail the file.
    for (const std::string& failure : container.GetFailures())
      Say("rule " + std::to_string(probe->number) + " not set: " + failure);
    // Ties the trap to its probe, which ProbeOf reads back when the trap fires. A refused trigger
    // may have no trap. The raw pointer stays good after the move below, because moving the
    // unique_ptr does not move the probe.
    if (MTTrap* trap = trigger->GetTrapP()) trap->extraInfoP = probe.get();
    probes_.push_back(std::move(probe));
    return true;
  }

  // Names are looked up now and not when the rule fired, so an object named in the meantime
  // appears under its name. For an index rule at commit a full line reads "rule 1: insert W1 in S1
  // (commit)", and the event is left out when it is "now".
  void FlushLog() {
    for (const LogEntry& e : log_) {
      std::string line = e.text + NameOf(e.obj);
      if (e.other) line += std::string(" ") + "in " + NameOf(e.other);
      if (e.event != "now") line += " (" + e.event + ")";
      Say(line);
    }
    log_.clear();
  }

  // An error of another kind than DBError has no owner to ask for and is printed as on "nothing",
  // like one raised without an object.
  std::string ErrorLine(const RKErrorI* e) {
    const auto* error = dynamic_cast<const DBError*>(e);
    std::string line = e->GetSeverity() == RKErrorI::E_WARNING ? "warning " : "error ";
    line += std::to_string(e->GetNumber()) + " on " + (error && error->GetOwnerP() ? NameOf(error->GetOwnerP()) : "nothing");
    std::string params;
    for (const RKString& p : e->GetParams()) params += (params.empty() ? "" : ", ") + Quote(p.AsUTF8());
    return line + (e->GetParams().empty() ? "" : ": " + params);
  }

  void EndTransaction(bool commit) {
    if (!trn_) return;
    FlushLog();
    // The two calls report in opposite senses: Commit returns true on failure, Rollback returns
    // true on success. The log is flushed before and after, because the commit or rollback can
    // itself fire rules, and their lines belong above the result.
    const bool failed = commit ? trn_->Commit(0) : !trn_->Rollback(true);
    FlushLog();
    Say(commit ? (failed ? "commit failed" : "committed") : "rolled back");
    // Printed while trn_ is still set, so that an object without a name in the file is described
    // as this transaction sees it.
    for (const RKSmartPtr<RKErrorI>& e : trn_->GetErrors()) Say(ErrorLine(e.GetPtr()));
    trn_ = nullptr;
    // The changes belong to the transaction's part: indented as its lines.
    ending_ = true;
    const Snap after = Snapshot();
    // A fixture prints no changes, yet the snapshot is still kept as the new baseline. The next
    // transaction is thus compared with the state after the fixture.
    if (!fixture_) Changes(before_, after);
    before_ = after;
    ending_ = false;
  }

  // Committed objects with their labels and shown members (stored, not the core's id and class).
  Snap Snapshot() {
    Snap snap;
    // Values are read through the root, the committed state, so what an open transaction has done
    // does not show.
    DBTransaction* root = db_->GetRootP();
    db_->ForEachCommittedObject([&](DBLObj* obj) {
      Shot& shot = snap[obj];
      shot.label = NameOf(obj);
      for (MTMember* m : obj->GetClassP()->GetAllMembers()) {
        if (!m->IsStored() || m->GetClassP() == meta_->GetDBLObjClass()) continue;
        const std::string value = Text(root, obj, m);
        // Members at their default are left out, which keeps the lines for added objects short.
        // Changes prints "(default)" for a member that is missing on one side.
        if (value != DefaultText(m)) shot.members.emplace_back(m->GetName().AsUTF8(), value);
      }
    });
    return snap;
  }

  // Whether the change lines show the object: all do until a watch line names some.
  bool Watched(const DBLObj* obj, const std::string& label) const {
    // A watch word matches the object's label, its class or an ancestor of its class, so watching
    // a base class shows the objects of its descendants as well.
    if (watched_.empty() || watched_.count(label)) return true;
    for (const MTClass* c = obj->GetClassP(); c; c = c->GetParentP())
      if (watched_.count(c->GetName().AsUTF8())) return true;
    return false;
  }

  // The committed changes, by object label, then member.
  void Changes(const Snap& was, const Snap& now) {
    std::vector<std::pair<std::string, DBLObj*>> objs;
    // An object that is still there goes by its present label, a deleted one by the label it had
    // in the earlier snapshot.
    for (const auto& [obj, shot] : was) objs.emplace_back(now.count(obj) ? now.at(obj).label : shot.label, obj);
    for (const auto& [obj, shot] : now)
      if (!was.count(obj)) objs.emplace_back(shot.label, obj);
    // The snapshots are ordered by address, which differs from run to run. Sorting by label, and
    // by object id where labels are equal, gives the same output each time.
    std::sort(objs.begin(), objs.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second->GetObjectID() < b.second->GetObjectID();
    });
    bool any = false;
    for (const auto& [label, obj] : objs) {
      if (!Watched(obj, label)) continue;
      const auto w = was.find(obj);
      const auto n = now.find(obj);
      if (w == was.end()) {
        std::string line = "added " + label + ": " + obj->GetClassP()->GetName().AsUTF8();
        for (const auto& [member, value] : n->second.members) line += " " + member + "=" + value;
        Say(line);
        any = true;
      } else if (n == now.end()) {
        Say("deleted " + label);
        any = true;
      } else if (w->second.members != n->second.members) {
        std::map<std::string, std::string> before(w->second.members.begin(), w->second.members.end());
        std::map<std::string, std::string> after(n->second.members.begin(), n->second.members.end());
        std::set<std::string> names;
        for (const auto& [k, v] : before) names.insert(k);
        for (const auto& [k, v] : after) names.insert(k);
        // Runs over the names found on either side. A member that was at its default and is now 5
        // gives "(default) -> 5", and one that is equal on both sides prints nothing.
        for (const std::string& k : names) {
          const std::string a = before.count(k) ? before[k] : "(default)";
          const std::string b = after.count(k) ? after[k] : "(default)";
          if (a != b) Say("changed " + label + " " + k + ": " + a + " -> " + b);
        }
        any = true;
      }
    }
    if (!any) Say("no change");
  }

  // A value as the expect part shows it: texts and dates quoted, truth values as true or false,
  // enumerations by name.
  std::string ValueText(const MTMember* m, const void* value) {
    RKString text;
    // A missing value, a member without a type and a failed conversion all give "?", so the line
    // is still printed.
    if (!value || !m->GetTypeP() || !m->GetTypeP()->CvtToStr(value, text)) return "?";
    const int kind = m->GetValueKind();
    if (kind == DBValue::BOOL) return *static_cast<const unsigned char*>(value) != 0 ? "true" : "false";
    // A number without a name in the enumeration falls through and is shown as the plain number.
    if (const MTTypeExtra_EnumRange* e = EnumOf(m->GetTypeExtraP()); e && (kind == DBValue::INT || kind == DBValue::UINT))
      if (const RKString* name = e->FindName(*static_cast<const std::int32_t*>(value))) return name->AsUTF8();
    return kind == DBValue::STRINGI || kind == DBValue::DBDATETIME ? Quote(text.AsUTF8()) : text.AsUTF8();
  }
  // The value of a stored or computed member in `trn`; a link by its target's name.
  std::string Text(DBTransaction* trn, const DBLObj* obj, MTMember* m) {
    if (m->GetValueKind() == DBValue::OBJECTP) {
      DBLObj* target = obj->GetPObjP(trn, m);
      return target ? NameOf(target) : "-";
    }
    if (m->IsStored()) return ValueText(m, obj->GetFast(trn, m));
    // computed holds the storage and read is the view of it that is passed to Get. The getter's
    // result is therefore taken from computed afterwards.
    DBValueGeneric computed(m->GetTypeP());
    DBValue read = computed.AsDBValue();
    return obj->Get(trn, m, read) ? ValueText(m, computed.GetValueP()) : "?";
  }
  // The text of a member's value for an error parameter (no quotes; "???" for a missing link).
  std::string Plain(DBTransaction* trn, const DBLObj* obj, MTMember* m) {
    if (m->GetValueKind() == DBValue::OBJECTP) {
      // Unlike Text, this shows a link by the target's own primary key and not by its name in the
      // scenario, because it fills the parameters of an error.
      const void* value = obj->GetFast(trn, m);
      DBLObj* target = value ? *static_cast<DBLObj* const*>(value) : nullptr;
      return target ? target->GetPrimaryAsString(trn).AsUTF8() : "???";
    }
    RKString text;
    const void* value = obj->GetFast(trn, m);
    if (!value || !m->GetTypeP() || !m->GetTypeP()->CvtToStr(value, text)) return "???";
    return text.AsUTF8();
  }
  // Must format just as Text does, since Snapshot compares the two strings to decide whether a
  // member is at its default. A link defaults to "-", and a member without a declared default is
  // shown as a fresh value of its type.
  std::string DefaultText(MTMember* m) {
    if (m->GetValueKind() == DBValue::OBJECTP) return "-";
    if (!m->GetTypeP()) return "?";
    if (m->defaultValueP) return ValueText(m, m->defaultValueP);
    DBValueGeneric zero(m->GetTypeP());
    return ValueText(m, zero.GetValueP());
  }

  // Works from left to right and stops at the first word it cannot read, leaving the earlier
  // assignments done. A Set that the database refuses is only printed, and the words after it are
  // still applied.
  bool Assign(DBLObj* obj, const std::vector<Word>& w, std::size_t from, std::string& error) {
    for (std::size_t i = from; i < w.size(); ++i) {
      if (!w[i].assignment) return (error = "member=value expected, not " + w[i].text, false);
      MTMember* m = obj->GetClassP()->FindMember(RKString::FromUTF8(w[i].name));
      if (!m) return (error = obj->GetClassP()->GetName().AsUTF8() + " has no member " + w[i].name, false);
      bool stored = false;
      if (m->GetValueKind() == DBValue::OBJECTP) {
        DBLObj* target = nullptr;
        // "-" clears the link by storing a null target. Any other word must be the name of an
        // object in the file.
        if (w[i].text != "-" && !(target = Object(w[i].text, error))) return false;
        stored = obj->Set(trn_, m, DBValue(DBValue::OBJECTP, 0, &target));
      } else {
        DBValueGeneric value;
        if (!ReadValue(m->GetTypeP(), m->GetTypeExtraP(), w[i].text, value, error))
          return (error = w[i].name + ": " + error, false);
        stored = obj->Set(trn_, m, value.AsDBValue());
      }
      if (!stored) Say("the database refused " + w[i].name + " of " + NameOf(obj));
    }
    return true;
  }

  // Names an object; an object named twice (found by another name) is printed by its first name.
  void Name(DBLObj* obj, const std::string& label) {
    // The two maps treat repeats differently: the label is pointed at the newest object, while
    // emplace leaves an object that already has a name with its first one.
    labels_[label] = obj;
    names_.emplace(obj, label);
  }
  // Gives null and sets the message for an unknown label, so callers only have to pass the failure
  // on.
  DBLObj* Object(const std::string& label, std::string& error) {
    const auto it = labels_.find(label);
    if (it == labels_.end()) error = "no object named " + label;
    return it == labels_.end() ? nullptr : it->second;
  }
  // The scenario's name of an object, else its class and code as the console prints them.
  std::string NameOf(const DBLObj* obj) {
    const auto it = names_.find(obj);
    if (it != names_.end()) return it->second;
    // Reached for objects the file has not named, such as those made by the rules or operations
    // themselves. The primary key steps in when the console has no code for the object.
    const std::string code = lumaris::ObjectCode(ReadTrn(), obj);
    return obj->GetClassP()->GetName().AsUTF8() + "(" +
           (code.empty() ? obj->GetPrimaryAsString(ReadTrn()).AsUTF8() : code) + ")";
  }

  std::unique_ptr<RKScopedTimeZone> zone_;
  std::unique_ptr<RKFixedClock> clock_;
  std::unique_ptr<MTMeta> meta_;
  std::unique_ptr<qsMTPlugin> plugin_;
  std::unique_ptr<DBDatabase> db_;
  // Neither transaction is owned here. Null means that none is open, and both are set back to null
  // as soon as they have been committed or rolled back.
  DBTransaction* setup_ = nullptr;
  DBTransaction* trn_ = nullptr;
  bool fixture_ = false;
  bool ending_ = false;  // a transaction's changes are being printed
  std::ostringstream out_;
  std::vector<std::string> failures_;
  std::map<std::string, DBLObj*> labels_;
  std::map<const DBLObj*, std::string> names_;
  std::set<std::string> watched_;
  // Owns the probes that the traps point at, so it must keep them for as long as rules can fire.
  std::vector<std::unique_ptr<Probe>> probes_;
  std::vector<LogEntry> log_;
  // The committed state that the next transaction is compared with, renewed after Start, after the
  // setup and after each ended transaction.
  Snap before_;
};

// Relies on AddRule having stored the probe in the trap, so it fits only traps that were set by a
// rule line.
Probe* ProbeOf(const DBTrapMessage* msg) { return static_cast<Probe*>(msg->GetTrapP()->extraInfoP); }
void OnAdd(DBLObj_Traps_add* msg) {
  // The message is passed on first and the rule reports afterwards, in this handler and in the
  // three below. A rule on set can therefore read the member after the change has gone through.
  msg->PassOn();
  if (theRunner) theRunner->Fired(ProbeOf(msg), msg->trnP, msg->objP, "add ", nullptr);
}
void OnDel(DBLObj_Traps_del* msg) {
  msg->PassOn();
  if (theRunner) theRunner->Fired(ProbeOf(msg), msg->trnP, msg->objP, "delete ", nullptr);
}
void OnSet(DBLObj_Traps_set* msg) {
  msg->PassOn();
  if (theRunner) theRunner->Fired(ProbeOf(msg), msg->trnP, msg->objP, "set " + msg->memberP->GetName().AsUTF8() + " of ", nullptr);
}
void OnIndex(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  // The owner of the index goes along as the second object, which FlushLog prints after "in". The
  // other handlers pass null and so get no such ending.
  if (theRunner) theRunner->Fired(ProbeOf(msg), msg->trnP, msg->objP, msg->insert ? "insert " : "remove ", msg->ownerP);
}

}  // namespace

// Each call builds its own runner, so no names, rules or objects carry over from one scenario to
// the next. As the running scenario is held in a global pointer, two calls must not overlap.
BRScenarioRun BRRunScenario(const std::vector<std::string>& lines) {
  Runner runner;
  return runner.Run(lines);
}
