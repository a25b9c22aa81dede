// Watching and steering events by hand through their computed members: the run-time status, the
// last execution date, the next execution date, the last error lines, and the three switches that
// start an event now, resume it after warnings or errors, or stop it. A start or resume runs the event
// on a thread of its own, in the requester's session, and returns once that thread is under way.

#include "automation/BOEventManual.h"

#include <memory>

#include "classes/IBOAutomation.h"
#include "classes/qsObjects.h"
#include "lodestore/Runs.h"
#include "rules/BRError.h"
#include "tarvandcore/RKConsole.h"
#include "tarvandcore/RKSync.h"
#include "tarvandcore/RKSystem.h"
#include "tarvandcore/RKThread.h"

namespace {

constexpr long kWarnCannotStop = 20518;
constexpr long kWarnAlreadyRunning = 20519;
constexpr long kWarnNothingToResume = 20520;

BOEvent* AsEvent(DBLObj* obj) { return qsAsClass<BOEvent>(obj, qs_MetaInfo_.BOEventP); }
BOEventStep* AsStep(DBLObj* obj) { return qsAsClass<BOEventStep>(obj, qs_MetaInfo_.BOEventStepP); }

bool IsTrue(const void* value) { return value && *static_cast<const qsTy_BOBoolean::Stored*>(value) != 0; }
void PutBool(void* value, bool b) {
  if (value) *static_cast<qsTy_BOBoolean::Stored*>(value) = b ? 1 : 0;
}
void PutStatus(void* value, BOEventStatus status) {
  if (value) *static_cast<qsTy_BOEventStatus::Stored*>(value) = qsTy_BOEventStatus::ToStored(status);
}

bool CanResume(BOEventStatus status) { return status == ES_Error || status == ES_Warning; }

// Starts the thread of one request and returns once that thread has begun: each request waits for
// its own thread. The thread holds a reference on the requester's session until its run has ended,
// and counts as a run for the server's shutdown, which refuses new ones, until the thread has ended. `previous`: the event's
// status before the request took it, given back when no thread starts.
void StartThread(DBTransaction* trn, BOEvent* event, bool resume, BOEventStatus previous) {
  RKEventSemaphore begun;
  DBSessionI* session = trn->GetSessionP();
  auto thread = std::make_unique<RKThread>(
      new RKCallbackFn(&StartOrResumeThread, new BOStartOrResumeArgs(session, event, resume, &begun)), true);
  // The thread leaves the count itself once it has ended (or when it is dropped unstarted).
  if (!LSRuns::TryEnterThread(*thread)) {
    event->DropManualClaim(previous);
    GlbGetCout(1) << "Event " << event->GetCode(trn) << " not started: the server is shutting down." << RKEndl;
    return;
  }
  if (session) session->AddRef();
  if (thread->Start() != RKErrorID::SUCCESS) {
    event->DropManualClaim(previous);
    if (session) session->Release();
    return;
  }
  thread.release();  // deletes itself at its end
  begun.wait();
}

// A start needs an event at rest; a resume one that ended with warnings or errors.
void StartOrResume(DBTransaction* trn, DBLObj* obj, const void* value, bool resume) {
  BOEvent* event = AsEvent(obj);
  if (!event || !IsTrue(value)) return;
  const std::optional<BOEventStatus> previous = event->ClaimForManualRun(resume);
  if (!previous) {
    BRWarning(trn, event, resume ? kWarnNothingToResume : kWarnAlreadyRunning);
    return;
  }
  StartThread(trn, event, resume, *previous);
}

}  // namespace

// The body of a start or resume thread: lets the requester go on, then runs the event, its end and
// commit included, in a transaction of the requester's session that it ends afterwards.
void StartOrResumeThread(BOStartOrResumeArgs* args) {
  DBSessionI* session = args->arg1;
  BOEvent* event = args->arg2;
  static_cast<RKEventSemaphore*>(args->arg4)->post();  // the requester's, valid until this post
  args->arg4 = nullptr;
  const RKSmartPtr<DBTransaction> trn = DBTransaction::Adopt(DBTransaction::Begin(
      event->GetDatabaseP(), session, RKString(), nullptr, DBTransaction::AS_READONLY | DBTransaction::AS_NO_COMMIT, nullptr));
  if (trn) {
    event->Run(trn, false, nullptr, args->arg3);
    trn->Commit(DBTransaction::NONE);
  } else {
    // No transaction to run in: the run failed at once.
    event->DropManualClaim(ES_Error);
  }
  if (session) session->Release();
}

std::optional<BOEventStatus> BOEvent::ClaimForManualRun(bool resume) {
  std::optional<BOEventStatus> previous;
  {
    std::lock_guard<std::mutex> lock(realTime_.cs_);
    const BOEventStatus status = realTime_.status_;
    if (resume ? !CanResume(status) : IsRunning(status))
      return std::nullopt;
    previous = status;
    realTime_.status_ = ES_Running;
  }
  RKPollPoint::Global().Notify();
  return previous;
}

void BOEvent::DropManualClaim(BOEventStatus status) {
  {
    std::lock_guard<std::mutex> lock(realTime_.cs_);
    if (realTime_.nbRunning_.load() == 0) realTime_.status_ = status;
  }
  RKPollPoint::Global().Notify();
}

void BOMarkEventSwitches() {
  for (MTMemberI* member : {qsBOEvent_MetaInfo_.realTimeStart, qsBOEvent_MetaInfo_.realTimeResume,
                            qsBOEvent_MetaInfo_.realTimeStop, qsBOEventTrigger_MetaInfo_.realTimeStart})
    if (member) static_cast<MTMember*>(member)->isSwitch = true;
}

// ---------------------------------------------------------------------------------------------
// Computed members of events

void BOEvent::GetValuerealTimeLastErrors(DBTransaction*, DBLObj* obj, MTMemberComputed*, void* value) {
  BOEvent* event = AsEvent(obj);
  if (!event || !value) return;
  RKString text;
  for (const RKString& line : event->GetRealTimeLastErrors()) {
    text += line;
    text += u'\n';
  }
  *static_cast<RKString*>(value) = text;
}

void BOEvent::GetValuerealTimeLastExecutionDate(DBTransaction*, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOEvent* event = AsEvent(obj); event && value)
    *static_cast<RKDateTime*>(value) = event->GetRealTimeLastExecutionDate();
}

void BOEvent::GetValuerealTimeNextExecutionDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOEvent* event = AsEvent(obj); event && value)
    *static_cast<RKDateTime*>(value) = event->CalculateNextExecutionDate(trn);
}

void BOEvent::GetValuerealTimeStatus(DBTransaction*, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOEvent* event = AsEvent(obj)) PutStatus(value, event->GetRealTimeStatus());
}

// Startable while not running, not waiting and not waiting for a lock.
void BOEvent::GetValuerealTimeStart(DBTransaction*, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOEvent* event = AsEvent(obj)) PutBool(value, !event->IsRunningStatus());
}

void BOEvent::SetValuerealTimeStart(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  StartOrResume(trn, obj, value, false);
}

void BOEvent::GetValuerealTimeResume(DBTransaction*, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOEvent* event = AsEvent(obj)) PutBool(value, CanResume(event->GetRealTimeStatus()));
}

void BOEvent::SetValuerealTimeResume(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  StartOrResume(trn, obj, value, true);
}

void BOEvent::GetValuerealTimeStop(DBTransaction*, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOEvent* event = AsEvent(obj)) PutBool(value, event->CanBeStopped());
}

void BOEvent::SetValuerealTimeStop(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOEvent* event = AsEvent(obj);
  if (!event || !IsTrue(value)) return;
  if (event->CanBeStopped())
    event->StopNow(trn);
  else
    BRWarning(trn, event, kWarnCannotStop);
}

void BOEventStep::GetValuerealTimeStatus(DBTransaction*, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOEventStep* step = AsStep(obj)) PutStatus(value, step->GetRealTimeStatus());
}
