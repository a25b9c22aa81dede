#pragma once
// The operations a rule scenario can call (`call <object>.<Operation> ...`, `call <Class>.<Operation>
// ...`). Operations are C++ functions of the business classes, so each one the scenarios use has an
// entry here: its class, its name, the kinds of its arguments and a function that runs it. Each rule
// area registers its entries in a file of its own (BRCalls_<area>.cpp) with a static
// BRCallRegistrar, so that areas add entries without touching each other's files.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "lodestore/DBCore.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKDouble.h"
#include "tarvandcore/RKString.h"

// The arguments of a call, read by the runner as the entry's parameter kinds ask.
class BRCallArgs {
 public:
  struct Value {
    RKString text;           // text
    std::int64_t whole = 0;  // int, bool, enumerations
    double number = 0;       // double
    RKDateTime date;         // date
    DBLObj* object = nullptr;  // objects (null for "-")
  };

  const RKString& Text(std::size_t i) const { return values_.at(i).text; }
  int Int(std::size_t i) const { return static_cast<int>(values_.at(i).whole); }
  bool Bool(std::size_t i) const { return values_.at(i).whole != 0; }
  RKDouble Double(std::size_t i) const { return RKDouble(values_.at(i).number); }
  RKDateTime Date(std::size_t i) const { return values_.at(i).date; }
  template <class E>
  E Enum(std::size_t i) const {
    return static_cast<E>(values_.at(i).whole);
  }
  // The object argument i as the business class X; the runner has checked its class.
  template <class X>
  X* Object(std::size_t i) const {
    return static_cast<X*>(values_.at(i).object);
  }

  std::vector<Value>& Values() { return values_; }

 private:
  std::vector<Value> values_;
};

// What a call gives back: a text as printed, or an object (printed by its name in the file, which
// `as <name>` gives it).
struct BRCallResult {
  std::string text;
  DBLObj* object = nullptr;
  bool isObject = false;

  static BRCallResult Of(bool value) { return {value ? "true" : "false", nullptr, false}; }
  static BRCallResult Of(DBLObj* object) { return {std::string(), object, true}; }
  // An operation without result.
  static BRCallResult Done() { return {"done", nullptr, false}; }
  // A whole number as printed.
  template <class N>
  static BRCallResult Number(N value) {
    return {std::to_string(value), nullptr, false};
  }
  // A list as printed: its words, or "none" when it has none.
  static BRCallResult List(const std::string& words) { return {words.empty() ? "none" : words, nullptr, false}; }
  // The codes of the owner's entries of an index, entries of class X, in index order, or "none".
  template <class X>
  static BRCallResult CodesOf(DBTransaction* trn, DBLObj* owner, MTIndexI* index) {
    DBVector entries;
    DBIndex::GetEntries(trn, owner, index, entries);
    std::string codes;
    for (DBLObj* obj : entries) codes += (codes.empty() ? "" : " ") + static_cast<X*>(obj)->GetCode(trn).AsUTF8();
    return List(codes);
  }
};

using BRCallFn = BRCallResult (*)(DBTransaction* trn, DBLObj* self, const BRCallArgs& args);

struct BRCallEntry {
  const char* className;  // the class whose objects (its subclasses' too) take the operation
  const char* operation;
  // The argument kinds, separated by blanks: text, int, double, bool, date, the name of a class
  // (an object of it or a subclass, or "-"), or the name of an enumeration type (a name of it, or
  // its number).
  const char* params;
  bool isStatic;  // a creator or other static: called on the class, self is null
  BRCallFn fn;
};

// Registers entries at static initialisation; a class and operation registered twice is reported by
// BRCallProblems.
struct BRCallRegistrar {
  BRCallRegistrar(std::initializer_list<BRCallEntry> entries);
};

// The entry of `operation` for `cls`, or of the nearest ancestor that has one; null when none.
const BRCallEntry* BRFindCall(const MTClass* cls, const std::string& operation);
// What went wrong in the registrations (duplicates), for the runner to fail on.
const std::vector<std::string>& BRCallProblems();
