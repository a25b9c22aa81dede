/*
 * Registers rule functions as traps of the database core and keeps a readable reason when that
 * fails. For an index trigger the event is checked first, then the index is resolved by name or
 * taken as given, and last the trap is added for the event's phase. Errors are not thrown: a
 * trigger without a trap carries its failure text, which the container gathers as triggers are
 * added. The container owns its triggers and deletes them at its end.
 */
#include "rules/BRTrigger.h"

#include <cxxabi.h>

#include <cstring>
#include <memory>

namespace {

// A C-heap copy of a UTF-16 string (null for null).
char16_t* DuplicateName(const char16_t* name) {
  if (!name) return nullptr;
  // The count includes the terminator: u"abc" takes 4 units, 8 bytes. The copy comes from malloc,
  // so the destructor must use free.
  const std::size_t n = std::char_traits<char16_t>::length(name) + 1;
  auto* copy = static_cast<char16_t*>(std::malloc(n * sizeof(char16_t)));
  if (copy) std::memcpy(copy, name, n * sizeof(char16_t));
  return copy;
}

}  // namespace

BRTriggerBase::BRTriggerBase(const char16_t* name) : nameP(DuplicateName(name)) {}

BRTriggerBase::~BRTriggerBase() { std::free(nameP); }

std::string BRTriggerBase::NameUTF8() const { return nameP ? RKString(nameP).AsUTF8() : std::string(); }

void BRTriggerBase::Fail(const std::string& why) {
  trapP = nullptr;
  failure = "trigger \"" + NameUTF8() + "\": " + why;
}

std::string BRTriggerBase::ClassNameOfType(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  // Where type.name() is "20BOCalendarBucketType", demangling gives "BOCalendarBucketType", the
  // form in which the schema is searched. If demangling fails, the raw name is used.
  std::string name = status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
  const std::size_t prefix = name.find("class ");
  if (prefix != std::string::npos) name.erase(0, prefix + 6);
  return name;
}

MTClass* BRTriggerBase::FindClassOfType(MTMeta* meta, const std::type_info& type) {
  if (!meta) return nullptr;
  return meta->FindClass(RKString::FromLatin1(ClassNameOfType(type)), false);
}

// Null stands for NOW, which has no phase, but also for an unknown event; AcceptEvent must
// therefore run first to tell them apart.
DBTransaction_MTMethod* BRTriggerBase::PhaseOf(MTMeta* meta, BRTriggerEventType event) {
  switch (event) {
    case BEGIN: return meta->GetPhaseMethod(PHASE_BEGIN);
    case COMMIT: return meta->GetPhaseMethod(PHASE_COMMIT);
    case ROLLBACK: return meta->GetPhaseMethod(PHASE_ROLLBACK);
    case FIRE_TRIGGERS: return meta->GetPhaseMethod(PHASE_FIRE_TRIGGERS);
    case VALIDATE: return meta->GetPhaseMethod(PHASE_VALIDATE);
    case FIRE_NOTIFS: return meta->GetPhaseMethod(PHASE_FIRE_NOTIFS);
    case RESOLVE_ERRORS: return meta->GetPhaseMethod(PHASE_RESOLVE_ERRORS);
    case NOW: return nullptr;
  }
  return nullptr;
}

bool BRTriggerBase::AcceptEvent(BRTriggerEventType event) {
  const int number = static_cast<int>(event);  // may lie outside the enumeration
  if (number < BEGIN || number > NOW) {
    Fail("unknown event " + std::to_string(number));
    return false;
  }
  if (number == BEGIN || number == ROLLBACK) {
    Fail(std::string("a trigger on objects or an index never fires at the ") +
         (number == BEGIN ? "begin" : "rollback") + " phase");
    return false;
  }
  return true;
}

// A given `indexName` wins over `index`, which it replaces. Each failed step leaves through Fail,
// so the trap stays null and the reason is kept.
void BRTriggerBase::BuildIndexTrigger(MTMeta* meta, void (*fn)(DBIndex_Traps_insertOrRemove*),
                                      BRTriggerEventType event, const std::type_info& type, MTIndexI* index,
                                      const char16_t* indexName) {
  if (!meta || !fn) return Fail("no meta model or no rule function");
  if (!AcceptEvent(event)) return;
  if (indexName) {
    MTClass* cls = FindClassOfType(meta, type);
    if (!cls) return Fail("class " + ClassNameOfType(type) + " is not in the schema");
    index = cls->FindIndex(RKString(indexName), true);
    if (!index) return Fail("class " + ClassNameOfType(type) + " has no index " + RKString(indexName).AsUTF8());
  } else if (!index) {
    return Fail("index of class " + ClassNameOfType(type) + " is not registered");
  }
  trapP = meta->GetIndexMethod()->AddTrap(RKString(nameP ? nameP : u""), fn, PhaseOf(meta, event), index);
  if (!trapP) Fail("the database core refused the trap");
}

BRTriggerContainer::~BRTriggerContainer() {
  for (BRTriggerBase* trigger : trigV) delete trigger;
}

// Takes ownership even of a trigger that failed. A null one, from a failed nothrow new, is stored
// as well, which the deleting loop tolerates.
void BRTriggerContainer::Add(BRTriggerBase* trigger) {
  trigV.push_back(trigger);
  if (!trigger)
    failures.push_back("a trigger could not be allocated");
  else if (!trigger->GetTrapP())
    failures.push_back(trigger->GetFailure().empty() ? "trigger \"" + RKString(trigger->GetName() ? trigger->GetName() : u"").AsUTF8() + "\": not registered"
                                                     : trigger->GetFailure());
}
