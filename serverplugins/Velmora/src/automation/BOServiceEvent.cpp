// Service events: run a database operation that is not private, by its name, with argument values
// taken from the event's parameters by the arguments' positions.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "classes/IBOAutomation.h"
#include "lodestore/Services.h"
#include "lodestore/Users.h"
#include "rules/BRError.h"
#include "tarvandcore/RKSystem.h"
#include "tarvandcore/RKTokenizer.h"

namespace {

constexpr long kErrBadParameter = 20521;

RKString TextOf(DBTransaction* trn, const DBLObj* obj, MTMemberI* member)
{
  RKString text;
  DBValue value(DBValue::STRINGI, 0, &text);
  obj->Get(trn, member, value);
  return text;
}

// The session user of the run transaction, or null.
SYSUser* UserOf(DBTransaction* trn)
{
  DBSessionI* session = trn->GetSessionP();
  return session ? session->GetUserP() : nullptr;
}

}  // namespace

bool FieldValueFromString(DBTransaction* trn, DBValueGeneric& value, const RKString& text, int element)
{
  MTTypeI* type = value.GetTypeI();
  if (!type) return false;
  // An object by its identifier.
  if (type->IsOfKind(TDBLOBJP)) {
    bool parsed = false;
    const std::uint32_t id = text.AsULong(&parsed);
    if (!parsed) return false;
    DBLObj* obj = trn->GetPFromID(id);
    if (!obj) return false;  // an identifier that names no object is not an object value
    value.Set(DBValue(DBValue::OBJECTP, 0, &obj), element);
    return true;
  }
  // A date by its seconds since the range's start, every date of the range (0, the minimum, for no
  // date).
  if (type->IsOfKind(TDBDATETIME)) {
    bool parsed = false;
    const long long seconds = text.AsInt64(&parsed);
    if (!parsed || seconds < RKDateTime::kMinimum || seconds > RKDateTime::kMaximum) return false;
    RKDateTime date(seconds);
    value.Set(DBValue(DBValue::DBDATETIME, 0, &date), element);
    return true;
  }
  return value.FromString(text, nullptr, element);
}

bool BOServiceEvent::MayBeRunBy(DBTransaction* trn)
{
  SYSUser* user = UserOf(trn);
  if (!user) return false;
  const MTOperI* oper = trn->GetMetaP()->FindOper(TextOf(trn, this, qsBOServiceEvent_MetaInfo_.serviceName));
  if (!oper) return lodestore::GetOperAccess(user) == OA_EXEC;
  lodestore::SYSUserView view(user);
  return oper->GetAccess(&view) == OA_EXEC;
}

bool BOServiceEvent::CanBeStopped()
{
  RKAutoLock lock(serviceRealTime_.serviceCS_);
  DBService* service = serviceRealTime_.serviceP_;
  return service && !service->GetOperP()->IsBlocking();
}

namespace {
bool Erase(std::vector<DBTransaction*>& runs, DBTransaction* trn)
{
  auto it = std::find(runs.begin(), runs.end(), trn);
  if (it == runs.end()) return false;
  runs.erase(it);
  return true;
}
}  // namespace

void BOServiceEvent::StopNow(DBTransaction* trn)
{
  RKAutoLock lock(serviceRealTime_.serviceCS_);
  // A run still waiting for another run's service is stopped alone: that other service goes on.
  if (Erase(serviceRealTime_.waitingRuns_, trn)) {
    serviceRealTime_.serviceFree_.notify_all();
    return;
  }
  if (!CanBeStopped()) return;
  serviceRealTime_.serviceP_->Kill();
  // The run may be waiting for the service's lock: it looks again at once.
  RKPollPoint::Global().Notify();
}

void BOServiceEvent::StopRun(DBTransaction* runTrn)
{
  RKAutoLock lock(serviceRealTime_.serviceCS_);
  // The service of another run goes on: a run that has not claimed the service yet starts none.
  if (serviceRealTime_.serviceOwnerP_ != runTrn || !serviceRealTime_.serviceP_) {
    if (Erase(serviceRealTime_.waitingRuns_, runTrn))
      serviceRealTime_.serviceFree_.notify_all();
    else
      serviceRealTime_.stoppedRuns_.push_back(runTrn);
    return;
  }
  StopNow(runTrn);
}

double BOServiceEvent::GetRealTimeProgression()
{
  RKAutoLock lock(serviceRealTime_.serviceCS_);
  DBService* service = serviceRealTime_.serviceP_;
  return service ? static_cast<double>(service->GetProgressionInfo()) : 0.0;
}

void BOServiceEvent::RunNow(BOEventRunArgs* args)
{
  BOEvent::RunNow(args);
  DBTransaction* trn = args ? args->arg1 : nullptr;
  if (!trn) return;
  const RKString serviceName = TextOf(trn, this, qsBOServiceEvent_MetaInfo_.serviceName);

  const MTOperI* oper = trn->GetMetaP()->FindOper(serviceName);
  if (!oper || oper->IsPrivate()) {
    BRError(trn, this, 20508, serviceName);
    return;
  }
  if (!MayBeRunBy(trn)) {
    BORefuseEventRun(trn, this, serviceName);
    return;
  }

  // The argument values, by position over every declared argument: an input argument with a
  // parameter of its number gets a value of its type (an array one element per ";"-separated value).
  DBOperArgVals values;
  const std::vector<MTOperArgI*>& declared = oper->GetArgs();
  for (std::size_t i = 0; i < declared.size(); ++i) {
    const MTOperArgI* arg = declared[i];
    if (!arg->IsIn()) continue;
    const std::uint32_t number = static_cast<std::uint32_t>(i);
    DBLObj* parameter = DBIndex::Find(trn, this, qsBOServiceEvent_MetaInfo_.eventParameterPV, &number);
    if (!parameter) continue;
    const RKString text = TextOf(trn, parameter, qsBOEventParameter_MetaInfo_.value);
    DBValueGeneric value(arg->GetTypeI(), arg->IsArray());
    bool converted = true;
    if (arg->IsArray()) {
      RKTokenizer elements(text, u';');
      for (RKString element; converted && elements.NextToken(element);)
        converted = FieldValueFromString(trn, value, element, value.AddElement());
    } else {
      converted = FieldValueFromString(trn, value, text);
    }
    if (!converted) {
      // A value that does not read as its argument's type (an identifier that names no object among
      // them): nothing starts. The error names the argument and the value.
      BRError error(trn, this, kErrBadParameter);
      error.AddParam(arg->GetName());
      error.AddParam(text);
      return;
    }
    values.AddArgVal(static_cast<int>(i), value);
  }

  // One service of the event at a time: a second run waits until the first has cleared its service,
  // and claims the place under the same lock. A run stopped while it waits starts nothing.
  DBService* service = nullptr;
  {
    std::unique_lock<RKCriticalSection> lock(serviceRealTime_.serviceCS_);
    if (Erase(serviceRealTime_.stoppedRuns_, trn)) return;
    std::vector<DBTransaction*>& waiting = serviceRealTime_.waitingRuns_;
    if (serviceRealTime_.serviceP_) {
      waiting.push_back(trn);
      const auto stopped = [&] { return std::find(waiting.begin(), waiting.end(), trn) == waiting.end(); };
      serviceRealTime_.serviceFree_.wait(lock, [&] { return serviceRealTime_.serviceP_ == nullptr || stopped(); });
      if (stopped()) return;
      Erase(waiting, trn);
    }
    RKSmartPtr<RKErrorI> refusal;
    service = DBOper::CreateService(oper, trn, &refusal);
    if (!service) {
      BRError(trn, this, refusal ? refusal->GetNumber() : LS_ERR_API);
      return;
    }
    serviceRealTime_.serviceP_ = service;
    serviceRealTime_.serviceOwnerP_ = trn;
  }

  const RKErrorID started = service->Start(values, DBServiceI::SM_DEFAULT);
  if (started != RKErrorID::SUCCESS) {
    BRError(trn, this, static_cast<long>(started));
  } else if (!trn->HasFatalErrors()) {
    if (service->GetLockStatusInfo() != DBServiceI::DBSVC_NOT_APPLICABLE) {
      SetRealTimeStatus(ES_Locking);
      // A service stopped or ended before its lock was granted never takes it: its end ends the wait.
      RKPollPoint::Global().WaitUntil([service] {
        return service->GetStatus() != DBServiceI::ST_IN_PROCESS ||
               service->GetLockStatusInfo() != DBServiceI::DBSVC_LOCK_IN_PROGRESS;
      });
      SetRealTimeStatus(ES_Running);
    }
    service->Wait();
  }

  {
    RKAutoLock lock(serviceRealTime_.serviceCS_);
    DBOper::Delete(service);
    serviceRealTime_.serviceP_ = nullptr;
    serviceRealTime_.serviceOwnerP_ = nullptr;
    Erase(serviceRealTime_.stoppedRuns_, trn);  // a stop that came after the service ended
  }
  serviceRealTime_.serviceFree_.notify_all();
}

// Computed member realTimeProgression: the running service's progression as a percentage.
void BOServiceEvent::GetValuerealTimeProgression(DBTransaction*, DBLObj* obj, MTMemberComputed*, void* value)
{
  const RKDouble percent(100.0 * static_cast<BOServiceEvent*>(obj)->GetRealTimeProgression());
  *static_cast<RKDouble*>(value) = percent.IsZero() ? RKDouble(0.0) : percent;
}
