// Rule scenarios: every file under scenarios/ (*.scn) is one worked example, run on a fresh database
// of the schema. The format is described in scenarios/README.md. Each file's "expect" part must be
// exactly what the run prints; with UPDATE_GOLDEN=1 in the environment the driver rewrites it instead
// (after a deliberate change: check the diff).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"
#include "tarvandcore/RKDateTime.h"

namespace {

namespace fs = std::filesystem;

// One word of a line: its text without quotes; `name` is the part before '=' of name=value.
struct Word {
  std::string text;
  std::string name;
  bool quoted = false;
  bool assignment = false;
};

// Splits a line into words; "..." keeps blanks (and \" a quote) inside a word.
bool SplitWords(const std::string& line, std::vector<Word>& words, std::string& error) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    Word w;
    std::string text;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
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

class Runner;
Runner* theRunner = nullptr;  // the runner whose rules are set (one scenario at a time)

// A rule of the scenario, set as a trap through the trigger framework.
struct Probe {
  int number = 0;
  std::string action;       // "log", "error", "warning"
  long errorNumber = 0;
  bool withoutObject = false;
  std::vector<Word> params;  // member names, or quoted texts
  std::string event;        // as written ("now" when not given)
  std::string op;           // add, delete, set, index
  MTMember* member = nullptr;
};

void OnAdd(DBLObj_Traps_add* msg);
void OnDel(DBLObj_Traps_del* msg);
void OnSet(DBLObj_Traps_set* msg);
void OnIndex(DBIndex_Traps_insertOrRemove* msg);

// A trigger of the business class X for a probe: the member and index are looked up by name, so
// the scenario exercises the same lookups as the rules.
template <class X>
BRTriggerBase* MakeTrigger(const std::string& op, MTMeta* meta, const char16_t* name, const RKString& part,
                           BRTriggerBase::BRTriggerEventType event, bool hier) {
  if (op == "index") return new BRTrigger<X>(meta, name, &OnIndex, part.str().c_str(), event);
  if (op == "set" && !part.empty()) return new BRTrigger<X>(meta, name, &OnSet, part.str().c_str(), event, hier);
  if (op == "set") return new BRTrigger<X>(meta, name, &OnSet, event, hier);
  if (op == "add") return new BRTrigger<X>(meta, name, &OnAdd, event, hier);
  return new BRTrigger<X>(meta, name, &OnDel, event, hier);
}
using Maker = BRTriggerBase* (*)(const std::string&, MTMeta*, const char16_t*, const RKString&,
                                 BRTriggerBase::BRTriggerEventType, bool);
const std::map<std::string, Maker>& Makers() {
  static const std::map<std::string, Maker> makers = {
#define SCENARIO_MAKER(X) {#X, &MakeTrigger<X>},
      QS_CLASS_SLOTS(SCENARIO_MAKER)
#undef SCENARIO_MAKER
  };
  return makers;
}

class Runner {
 public:
  Runner() {
    theRunner = this;
    meta_ = std::make_unique<MTMeta>();
    plugin_ = std::make_unique<qsMTPlugin>(meta_.get());
    plugin_->Load();
    for (const std::string& e : plugin_->GetLoadErrors()) Say("schema: " + e);
    db_ = std::make_unique<DBDatabase>(meta_.get(), RKString(u"scenario"));
    db_->Create();
    before_ = Snapshot();
  }
  ~Runner() {
    db_.reset();
    plugin_.reset();
    meta_.reset();
    qsResetMetaInfo(nullptr);
    theRunner = nullptr;
  }

  // Runs the lines before "expect" and returns what the expect part must hold.
  std::string Run(const std::vector<std::string>& lines) {
    for (std::size_t n = 0; n < lines.size(); ++n) {
      std::string line = lines[n];
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line[start] == '#') continue;
      std::vector<Word> w;
      std::string error;
      if (!SplitWords(line, w, error) || !Execute(w, error)) Say("line " + std::to_string(n + 1) + ": " + error);
    }
    EndTransaction(true);
    return out_.str();
  }

  // Trap side: what a probe found.
  void Fired(Probe* p, DBTransaction* trn, DBLObj* obj, const std::string& what, DBLObj* other) {
    if (p->action == "log") {
      log_.push_back({"rule " + std::to_string(p->number) + ": " + what, obj, other, p->event});
      return;
    }
    DBLObj* owner = p->withoutObject ? nullptr : obj;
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
  struct LogEntry {
    std::string text;  // "rule n: <op>" followed by the object
    DBLObj* obj;
    DBLObj* other;  // index traps: the owner
    std::string event;
  };
  using Snap = std::map<DBLObj*, std::vector<std::pair<std::string, std::string>>>;

  void Say(const std::string& line) { out_ << (trn_ ? "    " : "  ") << line << '\n'; }

  bool Execute(const std::vector<Word>& w, std::string& error) {
    const std::string& verb = w[0].text;
    if (verb == "rule") return AddRule(w, error);
    if (verb == "fixture" || verb == "transaction") {
      EndTransaction(true);
      fixture_ = verb == "fixture";
      out_ << "  " << (fixture_ ? "fixture" : "transaction " + (w.size() > 1 ? w[1].text : std::string())) << '\n';
      trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"scenario"), nullptr, 0, nullptr);
      if (!trn_) error = "cannot begin a transaction";
      return trn_ != nullptr;
    }
    if (!trn_) {
      error = "\"" + verb + "\" outside a fixture or transaction";
      return false;
    }
    bool ok = true;
    if (verb == "commit" || verb == "rollback") {
      EndTransaction(verb == "commit");
    } else if (verb == "add" && w.size() >= 3) {
      MTClass* cls = meta_->FindClass(RKString::FromUTF8(w[2].text));
      if (!cls) {
        error = "no class " + w[2].text;
        return false;
      }
      DBLObj* obj = DBLObj::Add(trn_, cls);
      if (!obj) {
        error = "the database refused to add a " + w[2].text;
        ok = false;
      } else {
        Name(obj, w[1].text);
        ok = Assign(obj, w, 3, error);
      }
    } else if (verb == "set" && w.size() >= 2) {
      DBLObj* obj = Object(w[1].text, error);
      ok = obj && Assign(obj, w, 2, error);
    } else if (verb == "delete" && w.size() == 2) {
      DBLObj* obj = Object(w[1].text, error);
      ok = obj && obj->Delete(trn_);
      if (obj && !ok) error = "the database refused to delete " + w[1].text;
    } else if ((verb == "link" || verb == "unlink") && w.size() == 3) {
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
      DBLObj* obj = w[4].text == "nothing" ? nullptr : Object(w[4].text, error);
      if (w[4].text != "nothing" && !obj) return false;
      BRBaseError raised(trn_, obj, std::atol(w[2].text.c_str()),
                         w[1].text == "error" ? RKErrorI::E_NORMAL : RKErrorI::E_WARNING);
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
    } else if (verb == "show" && w.size() == 3 && w[1].text == "flag") {
      FlushLog();
      Say("flag " + w[2].text + ": " + (BRFlag::Find(trn_, RKString::FromUTF8(w[2].text).str().c_str()) ? "set" : "not set"));
    } else if (verb == "show" && w.size() == 3 && w[1].text == "set") {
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
      DBLObj* obj = Object(w[2].text, error);
      auto* item = obj ? static_cast<BOWarehouseItemI*>(obj->GetClassP()->IsDescendentOf(qs_MetaInfo_.BOWarehouseItemP)
                                                            ? obj
                                                            : nullptr)
                       : nullptr;
      if (obj && !item) error = w[2].text + " is not a warehouse item";
      ok = item != nullptr;
      if (ok) Walk(w[1].text == "pred", item);
    } else {
      error = "cannot read \"" + verb + "\" with " + std::to_string(w.size() - 1) + " words after it";
      return false;
    }
    FlushLog();
    return ok;
  }

  // One line per neighbour the walk finds, in the walk's order.
  void Walk(bool predecessors, BOWarehouseItemI* item) {
    FlushLog();
    const std::string head = (predecessors ? "pred " : "succ ") + NameOf(item) + ": ";
    if (predecessors) {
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
      std::string line = head;
      for (BOWarehouseItemI* next : items) line += NameOf(next) + " ";
      Say(items.empty() ? head + "none" : line.substr(0, line.size() - 1));
    }
  }

  // rule <action> on <op> <Class>[.<member or index>] [at <event>] [exact]
  //   action: log | error <number> [without object] [with <param>...] | warning ... (the same)
  bool AddRule(const std::vector<Word>& w, std::string& error) {
    auto probe = std::make_unique<Probe>();
    probe->number = static_cast<int>(probes_.size()) + 1;
    std::size_t i = 1;
    if (i >= w.size()) return (error = "rule: an action is missing", false);
    probe->action = w[i++].text;
    if (probe->action == "error" || probe->action == "warning") {
      if (i >= w.size()) return (error = "rule: the error number is missing", false);
      probe->errorNumber = std::atol(w[i++].text.c_str());
      if (i + 1 < w.size() && w[i].text == "without" && w[i + 1].text == "object") {
        probe->withoutObject = true;
        i += 2;
      }
      if (i < w.size() && w[i].text == "with")
        for (++i; i < w.size() && !(w[i].text == "on" && !w[i].quoted); ++i) probe->params.push_back(w[i]);
    } else if (probe->action != "log") {
      return (error = "rule: unknown action " + probe->action, false);
    }
    if (i + 2 >= w.size() + 0 || w[i].text != "on") return (error = "rule: \"on <operation> <target>\" expected", false);
    probe->op = w[i + 1].text;
    const std::string target = w[i + 2].text;
    i += 3;
    probe->event = "now";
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
    const auto maker = Makers().find(className);
    if (maker == Makers().end()) {
      Say("rule " + std::to_string(probe->number) + " not set: no class " + className);
      probes_.push_back(std::move(probe));
      return true;
    }
    if (probe->op != "index" && probe->op != "set" && probe->op != "add" && probe->op != "delete")
      return (error = "rule: unknown operation " + probe->op, false);
    BRTriggerContainer container(meta_.get());
    BRTriggerBase* trigger = maker->second(probe->op, meta_.get(), name.c_str(), part, event->second, hier);
    container.Add(trigger);
    for (const std::string& failure : container.GetFailures())
      Say("rule " + std::to_string(probe->number) + " not set: " + failure);
    if (MTTrap* trap = trigger->GetTrapP()) trap->extraInfoP = probe.get();
    probes_.push_back(std::move(probe));
    return true;
  }
 private:
  void FlushLog() {
    for (const LogEntry& e : log_) {
      std::string line = e.text + NameOf(e.obj);
      if (e.other) line += std::string(" ") + "in " + NameOf(e.other);
      if (e.event != "now") line += " (" + e.event + ")";
      Say(line);
    }
    log_.clear();
  }

  void EndTransaction(bool commit) {
    if (!trn_) return;
    FlushLog();
    const bool failed = commit ? trn_->Commit(0) : !trn_->Rollback(true);
    FlushLog();
    Say(commit ? (failed ? "commit failed" : "committed") : "rolled back");
    for (const RKSmartPtr<RKErrorI>& e : trn_->GetErrors()) {
      const auto* error = dynamic_cast<const DBError*>(e.GetPtr());
      std::string line = e->GetSeverity() == RKErrorI::E_WARNING ? "warning " : "error ";
      line += std::to_string(e->GetNumber()) + " on " + (error && error->GetOwnerP() ? NameOf(error->GetOwnerP()) : "nothing");
      std::string params;
      for (const RKString& p : e->GetParams()) params += (params.empty() ? "" : ", ") + Quote(p.AsUTF8());
      Say(line + (e->GetParams().empty() ? "" : ": " + params));
    }
    const Snap after = Snapshot();
    if (!fixture_) Changes(before_, after);
    before_ = after;
    trn_ = nullptr;
  }

  // Committed objects with their shown members (stored, not the core's id and class).
  Snap Snapshot() {
    Snap snap;
    DBTransaction* root = db_->GetRootP();
    db_->ForEachCommittedObject([&](DBLObj* obj) {
      auto& members = snap[obj];
      for (MTMember* m : obj->GetClassP()->GetAllMembers()) {
        if (!m->IsStored() || m->GetClassP() == meta_->GetDBLObjClass()) continue;
        const std::string value = Text(root, obj, m);
        if (value != DefaultText(m)) members.emplace_back(m->GetName().AsUTF8(), value);
      }
    });
    return snap;
  }

  void Changes(const Snap& was, const Snap& now) {
    std::vector<DBLObj*> objs;
    for (const auto& [obj, members] : was) objs.push_back(obj);
    for (const auto& [obj, members] : now)
      if (!was.count(obj)) objs.push_back(obj);
    std::sort(objs.begin(), objs.end(), [](DBLObj* a, DBLObj* b) { return a->GetObjectID() < b->GetObjectID(); });
    bool any = false;
    for (DBLObj* obj : objs) {
      const auto w = was.find(obj);
      const auto n = now.find(obj);
      if (w == was.end()) {
        std::string line = "added " + NameOf(obj) + ": " + obj->GetClassP()->GetName().AsUTF8();
        for (const auto& [member, value] : n->second) line += " " + member + "=" + value;
        Say(line);
        any = true;
      } else if (n == now.end()) {
        Say("deleted " + NameOf(obj));
        any = true;
      } else if (w->second != n->second) {
        std::map<std::string, std::string> before(w->second.begin(), w->second.end());
        std::map<std::string, std::string> after(n->second.begin(), n->second.end());
        std::set<std::string> names;
        for (const auto& [k, v] : before) names.insert(k);
        for (const auto& [k, v] : after) names.insert(k);
        for (const std::string& k : names) {
          const std::string a = before.count(k) ? before[k] : "(default)";
          const std::string b = after.count(k) ? after[k] : "(default)";
          if (a != b) Say("changed " + NameOf(obj) + " " + k + ": " + a + " -> " + b);
        }
        any = true;
      }
    }
    if (!any) Say("no change");
  }

  std::string Text(DBTransaction* trn, const DBLObj* obj, MTMember* m) {
    const void* value = obj->GetFast(trn, m);
    if (m->GetValueKind() == DBValue::OBJECTP) {
      DBLObj* target = value ? *static_cast<DBLObj* const*>(value) : nullptr;
      return target ? NameOf(target) : "-";
    }
    RKString text;
    if (!value || !m->GetTypeP() || !m->GetTypeP()->CvtToStr(value, text)) return "?";
    return m->GetValueKind() == DBValue::STRINGI || m->GetValueKind() == DBValue::DBDATETIME ? Quote(text.AsUTF8())
                                                                                           : text.AsUTF8();
  }
  // The text of a member's value for an error parameter (no quotes; "???" for a missing link).
  std::string Plain(DBTransaction* trn, const DBLObj* obj, MTMember* m) {
    if (m->GetValueKind() == DBValue::OBJECTP) {
      const void* value = obj->GetFast(trn, m);
      DBLObj* target = value ? *static_cast<DBLObj* const*>(value) : nullptr;
      return target ? target->GetPrimaryAsString(trn).AsUTF8() : "???";
    }
    RKString text;
    const void* value = obj->GetFast(trn, m);
    if (!value || !m->GetTypeP() || !m->GetTypeP()->CvtToStr(value, text)) return "???";
    return text.AsUTF8();
  }
  std::string DefaultText(MTMember* m) {
    if (m->GetValueKind() == DBValue::OBJECTP) return "-";
    if (!m->GetTypeP()) return "?";
    RKString text;
    if (m->defaultValueP) {
      m->GetTypeP()->CvtToStr(m->defaultValueP, text);
    } else {
      DBValueGeneric zero(m->GetTypeP());
      m->GetTypeP()->CvtToStr(zero.GetValueP(), text);
    }
    return m->GetValueKind() == DBValue::STRINGI || m->GetValueKind() == DBValue::DBDATETIME ? Quote(text.AsUTF8())
                                                                                           : text.AsUTF8();
  }

  bool Assign(DBLObj* obj, const std::vector<Word>& w, std::size_t from, std::string& error) {
    for (std::size_t i = from; i < w.size(); ++i) {
      if (!w[i].assignment) return (error = "member=value expected, not " + w[i].text, false);
      MTMember* m = obj->GetClassP()->FindMember(RKString::FromUTF8(w[i].name));
      if (!m) return (error = obj->GetClassP()->GetName().AsUTF8() + " has no member " + w[i].name, false);
      bool stored = false;
      if (m->GetValueKind() == DBValue::OBJECTP) {
        DBLObj* target = nullptr;
        if (w[i].text != "-" && !(target = Object(w[i].text, error))) return false;
        stored = obj->Set(trn_, m, DBValue(DBValue::OBJECTP, 0, &target));
      } else {
        DBValueGeneric value(m->GetTypeP());
        if (!value.FromString(RKString::FromUTF8(w[i].text)))
          return (error = Quote(w[i].text) + " is not a value of " + w[i].name, false);
        stored = obj->Set(trn_, m, value.AsDBValue());
      }
      if (!stored) Say("the database refused " + w[i].name + " of " + NameOf(obj));
    }
    return true;
  }

  void Name(DBLObj* obj, const std::string& label) {
    labels_[label] = obj;
    names_[obj] = label;
  }
  DBLObj* Object(const std::string& label, std::string& error) {
    const auto it = labels_.find(label);
    if (it == labels_.end()) error = "no object named " + label;
    return it == labels_.end() ? nullptr : it->second;
  }
  // The scenario's name of an object, else its class and primary key.
  std::string NameOf(const DBLObj* obj) {
    const auto it = names_.find(obj);
    if (it != names_.end()) return it->second;
    return obj->GetClassP()->GetName().AsUTF8() + "(" + obj->GetPrimaryAsString(db_->GetRootP()).AsUTF8() + ")";
  }

  std::unique_ptr<MTMeta> meta_;
  std::unique_ptr<qsMTPlugin> plugin_;
  std::unique_ptr<DBDatabase> db_;
  DBTransaction* trn_ = nullptr;
  bool fixture_ = false;
  std::ostringstream out_;
  std::map<std::string, DBLObj*> labels_;
  std::map<const DBLObj*, std::string> names_;
  std::vector<std::unique_ptr<Probe>> probes_;
  std::vector<LogEntry> log_;
  Snap before_;
};

Probe* ProbeOf(const DBTrapMessage* msg) { return static_cast<Probe*>(msg->GetTrapP()->extraInfoP); }
void OnAdd(DBLObj_Traps_add* msg) {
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
  if (theRunner) theRunner->Fired(ProbeOf(msg), msg->trnP, msg->objP, msg->insert ? "insert " : "remove ", msg->ownerP);
}

std::vector<fs::path> ScenarioFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(SCENARIO_DIR))
    if (entry.path().extension() == ".scn") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class BRScenario : public ::testing::TestWithParam<fs::path> {};

TEST_P(BRScenario, RunsAsWritten) {
  std::ifstream in(GetParam());
  std::vector<std::string> head;
  std::string expected;
  bool inExpect = false;
  for (std::string line; std::getline(in, line);) {
    if (!inExpect && line == "expect") {
      inExpect = true;
      continue;
    }
    (inExpect ? expected += line + "\n" : (head.push_back(line), expected));
  }
  std::string actual;
  {
    RKScopedTimeZone zone("UTC");
    RKFixedClock clock(RKDateTime(1700000000));
    Runner runner;
    actual = runner.Run(head);
  }
  if (std::getenv("UPDATE_GOLDEN")) {
    std::ofstream out(GetParam(), std::ios::trunc);
    for (const std::string& line : head) out << line << '\n';
    out << "expect\n" << actual;
    return;
  }
  EXPECT_TRUE(inExpect) << GetParam() << " has no expect part";
  EXPECT_EQ(actual, expected) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Files, BRScenario, ::testing::ValuesIn(ScenarioFiles()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
