#include "rules/BRError.h"

#include <mutex>

namespace {

DBTransaction* Concrete(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }

}  // namespace

BRBaseError::BRBaseError(DBTransactionI* trn, DBLObj* obj, long errorId, int severity) : trnP(Concrete(trn)) {
  if (!trnP) return;
  const auto number = static_cast<std::int32_t>(errorId);
  const auto level = static_cast<RKErrorI::Severity>(severity);
  // The lookup and the attachment are one step under the list's lock (its index answers the lookup).
  std::lock_guard<std::recursive_mutex> lock(trnP->GetErrorMutex());
  if (trnP->HasEntry(number, obj, level)) return;  // already reported
  const RKMessageSourceI* source = trnP->GetMetaP() ? trnP->GetMetaP()->GetMessageSource() : nullptr;
  RKSmartPtr<DBErrorGeneric> error = DBErrorGeneric::Create(source, number, level);
  if (!error) return;
  errorP = error.GetPtr();
  trnP->AddError(RKSmartPtr<RKErrorI>(errorP), obj);
  if (!obj) AddParam(RKString());
}

MTMetaI* BRBaseError::MetaOf() const { return trnP ? trnP->GetMetaIP() : nullptr; }

void BRBaseError::AddParam(int value) {
  if (errorP) errorP->SetParam(paramCount++, value, MetaOf());
}
void BRBaseError::AddParam(long value) {
  if (errorP) errorP->SetParam(paramCount++, value, MetaOf());
}
void BRBaseError::AddParam(const RKDouble& value) {
  if (errorP) errorP->SetParam(paramCount++, value.GetValue(), MetaOf());
}
void BRBaseError::AddParam(const RKString& value) {
  if (errorP) errorP->SetParam(paramCount++, value, MetaOf());
}
void BRBaseError::AddParam(const RKDateTime& value) {
  if (errorP) errorP->SetParam(paramCount++, value, MetaOf());
}
void BRBaseError::AddPlayer(DBLObj* obj) {
  if (errorP) errorP->AddPlayer(obj);
}

RKSmartPtr<RKErrorI> NewBOError(MTMetaI* meta, long errorId, RKErrorI::Severity severity) {
  return RKSmartPtr<RKErrorI>(
      DBErrorGeneric::Create(meta ? meta->GetMessageSource() : nullptr, static_cast<std::int32_t>(errorId), severity)
          .GetPtr());
}

RKSmartPtr<RKErrorI> NewBOError(DBTransactionI* trn, long errorId, RKErrorI::Severity severity) {
  return NewBOError(trn ? trn->GetMetaIP() : nullptr, errorId, severity);
}

const char16_t* const BRFlag::MrpIsRunning = u"BRFlag_MrpIsRunning";
const char16_t* const BRFlag::PEIsRunning = u"BRFlag_PEIsRunning";
const char16_t* const BRFlag::DPIsRunning = u"BRFlag_DPIsRunning";

// A flag's data only has to be non-null. It is this marker rather than the flag object itself, which
// usually is a local that is gone long before the transaction ends.
const char BRFlag::marker = 0;

BRFlag::BRFlag(RKSmartPtr<DBTransactionI> trn, const char16_t* name) {
  if (!trn || !name) return;
  DBTransaction* concrete = Concrete(trn.GetPtr());
  const RKString key(name);
  // Set already: the flags of a name are its newest temporaries, so the newest one is a flag. A
  // flag added again would only lengthen every lookup of the name.
  if (concrete->FindTmp(key) != &marker) concrete->AddTmp(key, nullptr, const_cast<char*>(&marker));
}

bool BRFlag::Find(RKSmartPtr<DBTransactionI> trn, const char16_t* name) {
  return trn && name && Concrete(trn.GetPtr())->FindTmp(RKString(name)) != nullptr;
}

namespace {

// Takes the flags `name` off the top of the transaction's temporaries of that name; how many.
int LiftFlags(DBTransaction* trn, const RKString& name) {
  int flags = 0;
  while (trn->FindTmp(name) == &BRFlag::marker && trn->DelTmp(name)) ++flags;
  return flags;
}
// Puts back `flags` flags `name` as the newest temporaries of that name.
void PutBackFlags(DBTransaction* trn, const RKString& name, int flags) {
  for (; flags > 0; --flags) trn->AddTmp(name, nullptr, const_cast<char*>(&BRFlag::marker));
}

}  // namespace

void* BRFlag::FindBelowFlags(DBTransaction* trn, const RKString& name) {
  void* data = trn->FindTmp(name);
  if (data != &marker) return data;  // the usual case: no flag of that name
  const int flags = LiftFlags(trn, name);
  data = trn->FindTmp(name);
  PutBackFlags(trn, name, flags);
  return data;
}

void BRFlag::AddBelowFlags(DBTransaction* trn, const RKString& name, DBTmpReleaseFn release, void* data) {
  const int flags = LiftFlags(trn, name);
  trn->AddTmp(name, release, data);
  PutBackFlags(trn, name, flags);
}
