#pragma once
// Triggers: how a rule class declares its traps on the database core.
//
// During the schema load the trap installation hands one BRTriggerContainer to the InitTrigger
// operation of every rule class; the class allocates one BRTrigger<X> per trap and adds it to the
// container. Constructing a trigger registers its trap with the core at once; the container frees
// the trigger objects when installation ends, the traps stay registered as long as the meta model.
//
// A trigger whose class, member or index cannot be found, or that could never fire (on objects or
// an index at the begin or rollback phase, on a member that is not stored), registers nothing and
// says why (GetFailure); the container collects those lines, and the schema load fails with them
// rather than run with a rule missing, set on the wrong scope or never called.
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

#include "VelmoraExport.h"
#include "lodestore/DBCore.h"
#include "lodestore/MTMeta.h"

class VELMORA_API BRTriggerBase {
 public:
  // The moment at which the trap runs: the transaction phase, or NOW while the operation runs.
  enum BRTriggerEventType {
    BEGIN = 0,
    COMMIT = 1,
    ROLLBACK = 2,
    FIRE_TRIGGERS = 3,
    VALIDATE = 4,
    FIRE_NOTIFS = 5,
    RESOLVE_ERRORS = 6,
    NOW = 7,
  };

  BRTriggerBase(const BRTriggerBase&) = delete;
  BRTriggerBase& operator=(const BRTriggerBase&) = delete;
  // Frees the name copy; the trap stays registered.
  ~BRTriggerBase();

  // The trap the core registered, or null when the trigger could not be registered.
  MTTrap* GetTrapP() const { return trapP; }
  // The name the trigger was created with (the core keeps its own copy for the trap).
  const char16_t* GetName() const { return nameP; }
  // Why nothing was registered; empty when the trap was registered.
  const std::string& GetFailure() const { return failure; }

  // The meta class of a C++ class, by its run-time type name: a leading "class " (the form some
  // compilers give) is dropped, then the name is looked up in the meta model. Null when unknown.
  static MTClass* FindClassOfType(MTMeta* meta, const std::type_info& type);
  // The name the lookup above uses.
  static std::string ClassNameOfType(const std::type_info& type);

 protected:
  explicit BRTriggerBase(const char16_t* name);

  // The phase method object of an event (null for NOW and for a value outside the enumeration).
  static DBTransaction_MTMethod* PhaseOf(MTMeta* meta, BRTriggerEventType event);
  // Fails the trigger, and false, for an event outside the enumeration and for the phases that
  // never deliver a change of an object or an index: nothing is queued before begin, and a
  // rollback delivers nothing.
  bool AcceptEvent(BRTriggerEventType event);

  // Registers an object trap: with a member an ordinary trap on that member (the hierarchical
  // flag changes nothing), without member a class trap, hierarchical or exact.
  template <class Msg>
  void BuildObjectTrigger(MTMeta* meta, DBLObj_MTMethod::Op op, void (*fn)(Msg*), BRTriggerEventType event,
                          const std::type_info& type, MTMemberI* member, const char16_t* memberName, bool hier,
                          bool memberForm);
  // Registers an index trap; the class is not looked up when the index is given.
  void BuildIndexTrigger(MTMeta* meta, void (*fn)(DBIndex_Traps_insertOrRemove*), BRTriggerEventType event,
                         const std::type_info& type, MTIndexI* index, const char16_t* indexName);

  void Fail(const std::string& why);
  std::string NameUTF8() const;

  MTTrap* trapP = nullptr;
  char16_t* nameP = nullptr;  // owned: a C-heap copy, freed with free
  std::string failure;
};

// A trigger on objects of the business class X (for an index trigger, the class owning the index).
template <class X>
class BRTrigger : public BRTriggerBase {
 public:
  // Index insertion and removal.
  BRTrigger(MTMeta* meta, const char16_t* name, void (*fn)(DBIndex_Traps_insertOrRemove*), MTIndexI* index,
            BRTriggerEventType event)
      : BRTriggerBase(name) {
    BuildIndexTrigger(meta, fn, event, typeid(X), index, nullptr);
  }
  BRTrigger(MTMeta* meta, const char16_t* name, void (*fn)(DBIndex_Traps_insertOrRemove*), const char16_t* indexName,
            BRTriggerEventType event)
      : BRTriggerBase(name) {
    BuildIndexTrigger(meta, fn, event, typeid(X), nullptr, indexName);
  }
  // Set of one member (of X or inherited): objects of X and its subclasses.
  BRTrigger(MTMeta* meta, const char16_t* name, void (*fn)(DBLObj_Traps_set*), MTMemberI* member,
            BRTriggerEventType event, bool hier)
      : BRTriggerBase(name) {
    BuildObjectTrigger(meta, DBLObj_MTMethod::SET, fn, event, typeid(X), member, nullptr, hier, true);
  }
  BRTrigger(MTMeta* meta, const char16_t* name, void (*fn)(DBLObj_Traps_set*), const char16_t* memberName,
            BRTriggerEventType event, bool hier)
      : BRTriggerBase(name) {
    BuildObjectTrigger(meta, DBLObj_MTMethod::SET, fn, event, typeid(X), nullptr, memberName, hier, true);
  }
  // Set of any member.
  BRTrigger(MTMeta* meta, const char16_t* name, void (*fn)(DBLObj_Traps_set*), BRTriggerEventType event, bool hier)
      : BRTriggerBase(name) {
    BuildObjectTrigger(meta, DBLObj_MTMethod::SET, fn, event, typeid(X), nullptr, nullptr, hier, false);
  }
  // Add and delete.
  BRTrigger(MTMeta* meta, const char16_t* name, void (*fn)(DBLObj_Traps_add*), BRTriggerEventType event, bool hier)
      : BRTriggerBase(name) {
    BuildObjectTrigger(meta, DBLObj_MTMethod::ADD, fn, event, typeid(X), nullptr, nullptr, hier, false);
  }
  BRTrigger(MTMeta* meta, const char16_t* name, void (*fn)(DBLObj_Traps_del*), BRTriggerEventType event, bool hier)
      : BRTriggerBase(name) {
    BuildObjectTrigger(meta, DBLObj_MTMethod::DEL, fn, event, typeid(X), nullptr, nullptr, hier, false);
  }
};

// The triggers of one trap installation.
class VELMORA_API BRTriggerContainer {
 public:
  explicit BRTriggerContainer(MTMeta* meta) : metaP(meta) {}
  BRTriggerContainer(const BRTriggerContainer&) = delete;
  BRTriggerContainer& operator=(const BRTriggerContainer&) = delete;
  // Frees the triggers from the first to the last; the traps stay registered.
  ~BRTriggerContainer();

  MTMeta* GetMetaP() const { return metaP; }
  // Takes the trigger (null when its allocation failed: kept as a failure).
  void Add(BRTriggerBase* trigger);
  const std::vector<BRTriggerBase*>& GetTriggers() const { return trigV; }
  // One line for each trigger that registered nothing, in the order they were added.
  const std::vector<std::string>& GetFailures() const { return failures; }

 private:
  std::vector<BRTriggerBase*> trigV;  // owned, in the order added
  MTMeta* metaP;                      // borrowed
  std::vector<std::string> failures;
};

// ---------------------------------------------------------------------------------------------

template <class Msg>
void BRTriggerBase::BuildObjectTrigger(MTMeta* meta, DBLObj_MTMethod::Op op, void (*fn)(Msg*),
                                       BRTriggerEventType event, const std::type_info& type, MTMemberI* member,
                                       const char16_t* memberName, bool hier, bool memberForm) {
  if (!meta || !fn) return Fail("no meta model or no rule function");
  if (!AcceptEvent(event)) return;
  MTClass* cls = FindClassOfType(meta, type);
  if (!cls) return Fail("class " + ClassNameOfType(type) + " is not in the schema");
  MTMember* m = static_cast<MTMember*>(member);
  if (memberForm) {
    if (memberName) {
      m = cls->FindMember(RKString(memberName), true);
      if (!m) return Fail("class " + ClassNameOfType(type) + " has no member " + RKString(memberName).AsUTF8());
    } else if (!m) {
      return Fail("member of class " + ClassNameOfType(type) + " is not registered");
    }
    if (!cls->IsDescendentOf(m->GetClassP()))
      return Fail("member " + m->GetName().AsUTF8() + " belongs to " + m->GetClassP()->GetName().AsUTF8() +
                  ", not to " + ClassNameOfType(type) + " or a class it derives from");
    // Setting a computed member calls its setter and runs no trap.
    if (!m->IsStored())
      return Fail("member " + m->GetName().AsUTF8() + " of " + m->GetClassP()->GetName().AsUTF8() +
                  " is computed: setting it runs no trigger");
  }
  DBLObj_MTMethod* method = meta->GetLObjMethod(op);
  DBTransaction_MTMethod* phase = PhaseOf(meta, event);
  const RKString trapName(nameP ? nameP : u"");
  if (memberForm || !hier)
    trapP = method->AddTrap(trapName, fn, phase, cls, m);
  else
    trapP = method->AddTrapHier(trapName, fn, phase, cls);
  if (!trapP) Fail("the database core refused the trap");
}
