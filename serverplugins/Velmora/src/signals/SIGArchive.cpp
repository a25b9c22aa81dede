// The signal archive: the core's live signals live in memory only; the plug-in keeps each in a record
// (SIGInstance, whose signalID is the signal's identifier) with one SIGInstanceParam per argument,
// and the objects a signal was raised on as SIGResults. Records are found by a keyed search of their
// signalID, never by a walk of the records.
//
// Arguments are kept by the family of their type: an object in valueAsObjP, a date as its seconds in
// decimal text, anything else as the text of the core's conversion.
#include <optional>
#include <unordered_set>
#include <vector>

#include "classes/qsObjects.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Signals.h"
#include "lodestore/Users.h"
#include "signals/SIGRecords.h"
#include "tarvandcore/RKConsole.h"

namespace {

enum class ArgFamily { OBJECT, DATE, TEXT };

ArgFamily FamilyOf(const MTTypeI* type) {
  if (type && type->IsDescendentOf(db_MetaInfoP->DBLObjPP)) return ArgFamily::OBJECT;
  if (type && type->IsDescendentOf(db_MetaInfoP->RKDateTimeP)) return ArgFamily::DATE;
  return ArgFamily::TEXT;
}

// The record of the signal as `trn` sees it (the first whose signalID is the signal's identifier);
// null when it has none.
SIGInstance* RecordOf(DBTransaction* trn, const DBSignal* signal) {
  if (!trn || !signal || signal->GetID() == DBLObj::InvalidID) return nullptr;
  const std::uint32_t id = signal->GetID();
  return qsAsClass<SIGInstance>(DBIndex::Find(trn, nullptr, qsSIGInstance_MetaInfo_.primaryPV, &id),
                                qs_MetaInfo_.SIGInstanceP);
}

BO* AsBO(DBLObj* obj) { return qsAsClass<BO>(obj, qs_MetaInfo_.BOP); }

RKString UserNameOf(DBTransaction* trn, SYSUser* user) {
  RKString name;
  if (!user) return name;
  DBValue value(DBValue::STRINGI, 0, &name);
  user->Get(trn->GetDatabaseP()->GetRootP(), dbSYSUser_MetaInfoP->name, value);
  return name;
}

// Appends one argument record of `record`.
void SaveArgument(DBTransaction* trn, SIGInstance* record, int position, const DBValueGeneric& value) {
  SIGInstanceParamI* param = SIGInstanceParamI::Add(trn);
  if (!param) return;
  MTTypeI* type = value.GetTypeI();
  param->SetParamSeq(trn, position);
  param->SetMtTypeNo(trn, type ? type->GetTypeNo() : 0);
  param->SetSigInstanceP(trn, record);
  switch (FamilyOf(type)) {
    case ArgFamily::OBJECT:
      param->SetValueAsObjP(trn, AsBO(*static_cast<DBLObj* const*>(value.GetValueP())));
      return;
    case ArgFamily::DATE:
      param->SetValueAsStr(trn, RKString::Format("%ld", static_cast<const RKDateTime*>(value.GetValueP())->Seconds()));
      break;
    case ArgFamily::TEXT:
      param->SetValueAsStr(trn, value.AsString());
      break;
  }
  param->SetValueAsObjP(trn, nullptr);
}

// The argument kept in `param`, typed by its type number in `meta`.
DBValueGeneric LoadArgument(DBTransaction* trn, MTMeta* meta, SIGInstanceParamI* param) {
  DBValueGeneric value(meta->FindTypeFromNo(param->GetMtTypeNo(trn)));
  if (!value.GetTypeI()) return value;  // a type the schema no longer has: an empty argument
  switch (FamilyOf(value.GetTypeI())) {
    case ArgFamily::OBJECT: {
      DBLObj* obj = param->GetValueAsObjP(trn);
      value.Set(DBValue(DBValue::OBJECTP, 0, &obj));
      break;
    }
    case ArgFamily::DATE: {
      const RKDateTime date(param->GetValueAsStr(trn).AsInt64());
      value.Set(DBValue(DBValue::DBDATETIME, 0, &date));
      break;
    }
    case ArgFamily::TEXT:
      value.FromString(param->GetValueAsStr(trn));
      break;
  }
  return value;
}

}  // namespace

unsigned long qsMTPlugin::SaveSignalToArchive(DBSignal* signal, DBTransaction* trn) {
  if (!signal || !trn) return 0;
  SIGInstance* record = RecordOf(trn, signal);
  const bool added = !record;
  if (added) record = static_cast<SIGInstance*>(SIGInstanceI::Add(trn));
  if (!record) return 0;
  record->SetSignalname(trn, signal->signalP ? signal->signalP->GetName() : RKString());
  record->SetTrnName(trn, signal->ownerVersionP ? signal->ownerVersionP->GetName() : RKString());
  record->SetUserName(trn, UserNameOf(trn, signal->GetOwnerSYSUser()));
  // A record found keeps its signalID: it is the signal's identifier already.
  if (added) record->SetSignalID(trn, record->GetObjectID());
  record->SetNextRun(trn, signal->GetNextRunTime());
  record->SetIsSuspended(trn, signal->IsSuspended() ? 1 : 0);
  record->SetTimeInterval(trn, signal->GetCheckTimeInterval());
  record->SetSendEventOnRaise(trn, signal->SendUserEventOnRaise() ? 1 : 0);
  if (added) {
    const std::vector<DBValueGeneric>& args = signal->GetArgV();
    for (std::size_t i = 0; i < args.size(); ++i) SaveArgument(trn, record, static_cast<int>(i), args[i]);
  }
  return record->GetSignalID(trn);
}

void qsMTPlugin::DeleteSignalFromArchive(DBSignal* signal, DBTransaction* trn) {
  if (!signal) return;
  if (!trn) trn = signal->ownerVersionP;
  if (!trn || trn->GetVersionTrnP() != trn->GetDatabaseP()->GetRootP() ||
      trn->GetState() >= DBTransactionI::FIRST_PHASE_OK)
    return;
  DBTransaction* work = trn;
  // The scheduler's own work when it deletes the record itself.
  std::optional<lodestore::ServerWork> serverWork;
  RKSmartPtr<DBTransaction> own;
  if (trn->IsParent()) {
    serverWork.emplace();
    own = DBTransaction::Adopt(
        DBTransaction::Begin(trn->GetDatabaseP(), nullptr, RKString(u"DeleteSignalFromArchive"), trn, 0, nullptr));
    if (!own) return;
    work = own;
  }
  if (SIGInstance* record = RecordOf(work, signal)) record->Delete(work);
  if (work != trn && work->Commit(0)) GlbGetCout(1) << "Error in DeleteSignalFromArchive when commiting" << RKEndl;
}

bool SIGDeleteRecord(DBSignalI* signalI) {
  auto* signal = dynamic_cast<DBSignal*>(signalI);
  DBTransaction* version = signal ? signal->ownerVersionP : nullptr;
  if (!version || !RecordOf(version, signal)) return true;
  const lodestore::ServerWork serverWork;  // the scheduler's own
  const RKSmartPtr<DBTransaction> work = DBTransaction::Adopt(
      DBTransaction::Begin(version->GetDatabaseP(), nullptr, RKString(u"DeleteSignalRecord"), version, 0, nullptr));
  if (!work) return false;
  if (SIGInstance* record = RecordOf(work, signal)) record->Delete(work);
  return !work->Commit(0);
}

void qsMTPlugin::RestoreSignalsFromArchive(DBDatabase* db) {
  if (db) RestoreSignalsFromArchive(db->GetRootP());
}

void qsMTPlugin::RestoreSignalsFromArchive(DBTransaction* trn) {
  if (!trn) return;
  if (trn != trn->GetDatabaseP()->GetRootP()) {
    GlbGetCout(1) << "Warning: Signals are no more allowed in scenarios!" << RKEndl;
    return;
  }
  SIGInstance* record = nullptr;
  std::vector<SIGInstance*> userless;  // running records whose user does not exist
  DBIterator records(trn, nullptr, qsSIGInstance_MetaInfo_.primaryPV, &record);
  while (records.FetchNext()) {
    const RKString name = record->GetSignalname(trn);
    if (record->GetTrnName(trn) != trn->GetName()) {
      GlbGetCout(1) << "Warning: Signal <" << name << "> does not belongs to the correct transaction. Ignored."
                    << RKEndl;
      continue;
    }
    if (MTSignalI* type = trn->GetMetaP()->FindSignal(name)) {
      CreateRAMInstance(type, record, trn, nullptr);
      if (!record->GetIsSuspended(trn) && !trn->GetDatabaseP()->FindUser(record->GetUserNameW(trn)))
        userless.push_back(record);
      continue;
    }
    GlbGetCout(1) << "Warning :Signal <" << name << "> deleted (no MTSignal match the signal name)." << RKEndl;
    const lodestore::ServerWork serverWork;  // the load's
    if (const RKSmartPtr<DBTransaction> child =
            DBTransaction::Adopt(DBTransaction::Begin(trn->GetDatabaseP(), nullptr, RKString(u"DelSigRes"), trn, 0, nullptr))) {
      record->Delete(child);
      child->Commit(0);
    }
  }
  // A record whose user does not exist reads as its signal runs: suspended, until the user is added.
  if (userless.empty()) return;
  const lodestore::ServerWork serverWork;  // the load's
  if (const RKSmartPtr<DBTransaction> child = DBTransaction::Adopt(
          DBTransaction::Begin(trn->GetDatabaseP(), nullptr, RKString(u"SuspendUserless"), trn, 0, nullptr))) {
    for (SIGInstance* held : userless) held->SetIsSuspended(child, 1);
    if (child->Commit(0)) GlbGetCout(1) << "Error in RestoreSignalsFromArchive when commiting" << RKEndl;
  }
}

RKSmartPtr<DBSignal> qsMTPlugin::CreateRAMInstance(MTSignalI* signal, SIGInstance* record, DBTransaction* trn,
                                                   DBSessionI* session) {
  if (!signal || !record || !trn) return {};
  MTMeta* meta = trn->GetMetaP();
  std::vector<DBValueGeneric> args;
  SIGInstanceParam* param = nullptr;
  DBIterator params(trn, record, qsSIGInstance_MetaInfo_.SIGInstanceParamPV, &param);
  while (params.FetchNext()) args.push_back(LoadArgument(trn, meta, param));
  DBTransaction* owner = trn->IsParent() ? trn : trn->GetVersionTrnP();
  const RKString userName = record->GetUserNameW(trn);
  SYSUser* user = trn->GetDatabaseP()->FindUser(userName);
  bool suspended = record->GetIsSuspended(trn) != 0;
  if (!user) {
    // Nobody to run it for: it waits, suspended, until its record names a user again.
    GlbGetCout(1) << "Warning: Signal <" << record->GetSignalname(trn) << "> " << record->GetObjectID()
                  << ": user <" << userName << "> does not exist. Suspended." << RKEndl;
    suspended = true;
  }
  RKErrorID code = RKErrorID::SUCCESS;
  RKSmartPtr<DBSignal> live = signal->ReloadInstance(&code, owner, session, args, record->GetTimeInterval(trn), user,
                                                     suspended, record->GetNextRun(trn), record->GetSignalID(trn));
  if (live) live->SendUserEventOnRaise(record->GetSendEventOnRaise(trn) != 0);
  return live;
}

int qsMTPlugin::SaveSignalDataToArchive(DBSignal* signal, DBLObj* obj, DBTransaction* trn, const RKDateTime& date) {
  SIGInstance* record = RecordOf(trn, signal);
  if (!record) return 0;  // a signal without record has nowhere to keep its raisings
  BO* bo = AsBO(obj);
  const DBLObj* key = bo;
  if (auto* result = static_cast<SIGResultI*>(DBIndex::Find(trn, record, qsSIGInstance_MetaInfo_.SIGResultPV, &key))) {
    result->SetRaisedOn(trn, date);
    return 0;
  }
  SIGResultI* result = SIGResultI::Add(trn);
  if (!result) return 0;
  result->SetSigInstanceP(trn, record);
  result->SetRaisedOn(trn, signal->GetNextRunTime());
  result->SetBoP(trn, bo);
  return 0;
}

void qsMTPlugin::DeleteSignalDataFromArchive(DBSignal* signal, const RKPointerVector<DBLObj*>& objs,
                                             DBTransaction* trn) {
  DeleteSignalResults(signal, trn, objs);
}

void qsMTPlugin::DeleteSignalResults(DBSignal* signal, DBTransaction* trn, const RKPointerVector<DBLObj*>& objs) {
  DBClassWriteLock lock(trn, qs_MetaInfo_.SIGResultP);
  SIGInstance* record = RecordOf(trn, signal);
  if (!record) return;
  const std::unordered_set<const DBLObj*> chosen(objs.begin(), objs.end());
  for (DBLObj* obj : qsEntries(trn, record, qsSIGInstance_MetaInfo_.SIGResultPV)) {
    auto* result = static_cast<SIGResultI*>(obj);
    if (chosen.empty() || chosen.count(result->GetBoP(trn))) result->Delete(trn);
  }
}

std::vector<DBLObj*> qsMTPlugin::GetActualSignalData(DBSignal* signal, DBTransaction* trn, const RKDateTime& date) {
  std::vector<DBLObj*> objects;
  SIGInstance* record = RecordOf(trn, signal);
  if (!record) return objects;
  for (DBLObj* obj : qsEntries(trn, record, qsSIGInstance_MetaInfo_.SIGResultPV)) {
    auto* result = static_cast<SIGResultI*>(obj);
    if (date.Seconds() == 0 || result->GetRaisedOn(trn) == date) objects.push_back(result->GetBoP(trn));
  }
  return objects;
}
