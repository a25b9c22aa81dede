#pragma once
// Numbered errors and warnings of the rules, and named transaction flags.
//
// A rule reports what it finds by constructing a BRError or BRWarning on the stack: the constructor
// attaches the error to the transaction's error list, tied to the object concerned, and the object
// then only adds parameters and further players. An error is attached once per number and object in
// a transaction: a repetition is suppressed, and parameters and players added to it go nowhere.
// One exception: an error raised after a warning of the same number on the same object is attached
// beside the warning, so that the warning cannot keep the transaction from failing.
#include <concepts>
#include <cstdint>

#include "VelmoraExport.h"
#include "lodestore/DBCore.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKDouble.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKRefCount.h"
#include "tarvandcore/RKString.h"

class VELMORA_API BRBaseError {
 public:
  // Attaches a new error (number, severity) on `obj` (null: no object; the error then gets "" as its
  // first parameter) unless the transaction already has one of that number on that object whose
  // severity is the same or higher. The lookup (in the list's index, whatever the list's length)
  // and the attachment happen under the error list's lock.
  BRBaseError(DBTransactionI* trn, DBLObj* obj, long errorId, int severity);
  BRBaseError(const BRBaseError&) = delete;
  BRBaseError& operator=(const BRBaseError&) = delete;

  // Each sets the parameter at the next position; nothing on a suppressed error.
  void AddParam(int value);
  void AddParam(long value);
  void AddParam(const RKDouble& value);
  void AddParam(const RKString& value);
  void AddParam(const char16_t* value) { AddParam(RKString(value)); }
  void AddParam(const RKDateTime& value);
  // Adds a further object concerned; nothing on a suppressed error.
  void AddPlayer(DBLObj* obj);

  // The attached error (owned by the transaction), or null when this one was suppressed.
  DBErrorGeneric* GetErrorP() const { return errorP; }
  int GetParamCount() const { return paramCount; }

 private:
  MTMetaI* MetaOf() const;

  DBErrorGeneric* errorP = nullptr;  // borrowed: the transaction keeps the error
  int paramCount = 0;                // position of the next parameter
  DBTransaction* trnP = nullptr;
};

// The forms of a rule's error or warning, of one severity. The forms with one parameter add it with
// AddParam. A quantity is given as an RKDouble and keeps its value; a plain double or float does not
// compile (it would otherwise pass as an int, truncated). A whole number of another width than int (a
// count of seconds, an unsigned number) keeps its value too.
template <RKErrorI::Severity kSeverity>
class BRErrorForms : public BRBaseError {
 public:
  BRErrorForms(DBTransactionI* trn, DBLObj* obj, long errorId) : BRBaseError(trn, obj, errorId, kSeverity) {}
  BRErrorForms(DBTransactionI* trn, DBLObj* obj, long errorId, const RKString& param)
      : BRErrorForms(trn, obj, errorId) {
    AddParam(param);
  }
  BRErrorForms(DBTransactionI* trn, DBLObj* obj, long errorId, int param) : BRErrorForms(trn, obj, errorId) {
    AddParam(param);
  }
  BRErrorForms(DBTransactionI* trn, DBLObj* obj, long errorId, const RKDouble& param)
      : BRErrorForms(trn, obj, errorId) {
    AddParam(param);
  }
  template <std::integral T>
  BRErrorForms(DBTransactionI* trn, DBLObj* obj, long errorId, T param) : BRErrorForms(trn, obj, errorId) {
    AddParam(static_cast<long>(param));
  }
  template <std::floating_point T>
  BRErrorForms(DBTransactionI* trn, DBLObj* obj, long errorId, T param) = delete;
};

class VELMORA_API BRError : public BRErrorForms<RKErrorI::E_NORMAL> {
 public:
  using BRErrorForms::BRErrorForms;
};

class VELMORA_API BRWarning : public BRErrorForms<RKErrorI::E_WARNING> {
 public:
  using BRErrorForms::BRErrorForms;
};

// An error of the meta model's (or the transaction's meta model's) message source, attached to no
// transaction: the caller reports or returns it.
VELMORA_API RKSmartPtr<RKErrorI> NewBOError(MTMetaI* meta, long errorId, RKErrorI::Severity severity);
VELMORA_API RKSmartPtr<RKErrorI> NewBOError(DBTransactionI* trn, long errorId, RKErrorI::Severity severity);

// A named flag on a transaction: it exists from the moment it is set until the transaction ends.
class VELMORA_API BRFlag {
 public:
  // Sets the flag `name` on `trn`; setting it again adds nothing.
  BRFlag(RKSmartPtr<DBTransactionI> trn, const char16_t* name);
  // Whether `trn` itself has a temporary `name`. Any temporary counts, not only one this class made:
  // the engines' plug-ins may set their flags with data of their own.
  static bool Find(RKSmartPtr<DBTransactionI> trn, const char16_t* name);

  // A flag and another temporary of the same name (a rule's named set) are both found: the flags of
  // a name are kept newer than the name's other temporaries. The newest temporary `name` of `trn`
  // that is not a flag, or null.
  static void* FindBelowFlags(DBTransaction* trn, const RKString& name);
  // Registers a temporary `name` of `trn` below the flags of that name.
  static void AddBelowFlags(DBTransaction* trn, const RKString& name, DBTmpReleaseFn release, void* data);

  // The flags of the planning runs, set by the plug-ins that run them.
  static const char16_t* const MrpIsRunning;
  static const char16_t* const PEIsRunning;
  static const char16_t* const DPIsRunning;

  // The data of every flag's temporary: what tells a flag from another temporary of its name.
  static const char marker;
};
