// One run of an event: console lines, the log's two blocks, the run transaction, the optional worker
// thread, the commit and the state the run leaves behind, and the two traps that keep a running event
// and its run transaction from being deleted under it.
//
// Locks: glbLogFileCS only while a block is written (BOAppendLogBlock); runTmpCS around every
// temporary of a run's transactions and around the registry of runs in progress (worker threads of
// several runs share the caller's transaction); the event's own state lock (BOEvent::RealTime::cs_)
// around its run-time state. None is held across a commit, a run or a wait.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/BOEventLog.h"
#include "classes/IBOAutomation.h"
#include "classes/qsObjects.h"
#include "lodestore/Runs.h"
#include "rules/BRError.h"
#include "tarvandcore/RKConsole.h"
#include "tarvandcore/RKSystem.h"
#include "tarvandcore/RKThread.h"

namespace {

// Guards the temporaries that runs put on transactions and the registries below.
std::mutex runTmpCS;

// What a run in progress needs at its end, by its run transaction. The run transaction's own
// temporaries are gone once its commit ends it, and another thread may delete it meanwhile.
struct RunRecord {
  BOEventStep* step;      // the step that runs the event, or null
  RKSmartPtr<DBTransaction> parent;  // the caller's transaction, held until the run is over
  // Set once the run's end decided to commit: the run transaction then belongs to the ending thread
  // until the run is over, and only that thread may delete it (after a failed commit).
  bool ending = false;
  std::thread::id ender;
  std::uint64_t name = 0;  // the run's name for the server's shutdown (LSRuns::Name)
};
std::unordered_map<const DBTransaction*, RunRecord>& RunsInProgress()
{
  static auto* runs = new std::unordered_map<const DBTransaction*, RunRecord>();
  return *runs;
}

// The threads of the threaded runs of one event started from one caller's transaction: the data of
// the caller's temporary "Thread" + code. Each run's thread is kept with the step that started it,
// so that a step joins its own run and never the run of another step of the same event.
struct RunThreads {
  std::vector<std::pair<const BOEventStep*, std::unique_ptr<RKThread>>> runs;
};

// Release of "Thread" + code when its transaction ends with runs not joined: waits for them there.
void ReleaseRunThreads(void* data)
{
  auto* threads = static_cast<RunThreads*>(data);
  std::vector<std::pair<const BOEventStep*, std::unique_ptr<RKThread>>> runs;
  {
    std::lock_guard<std::mutex> lock(runTmpCS);
    runs.swap(threads->runs);
  }
  delete threads;
  runs.clear();
}

RKString ThreadTmpName(const RKString& code)
{
  RKString name(THREAD_TMP_NAME);
  name += code;
  return name;
}

// The event's code, copied (another run may be writing the object's members).
RKString CodeOf(DBTransaction* trn, const BOEvent* event)
{
  RKString code;
  DBValue value(DBValue::STRINGI, 0, &code);
  event->Get(trn, qsBOEvent_MetaInfo_.code, value);
  return code;
}

void* FindTmpLocked(DBTransaction* trn, const char16_t* name)
{
  std::lock_guard<std::mutex> lock(runTmpCS);
  return trn->FindTmp(RKString(name));
}

// The error lines of a failed run transaction, one per entry in list order: the owner's text and
// ": " when the entry has an owner, then the entry's text. A duplicate key that another open
// transaction holds (an object it added, which no one else sees yet) is said to be held by it, as
// the console says it: no committed object holds the key.
std::vector<RKString> ErrorLines(DBTransaction* trn)
{
  std::vector<RKString> lines;
  std::lock_guard<std::recursive_mutex> lock(trn->GetErrorMutex());
  for (const RKSmartPtr<RKErrorI>& error : trn->GetErrorsUnlocked()) {
    RKString line;
    if (const auto* dbError = dynamic_cast<const DBError*>(error.GetPtr()))
      if (DBLObj* owner = dbError->GetOwnerP()) {
        line = owner->GetAsString(trn);
        line += RKString(u": ");
      }
    const auto* duplicate = dynamic_cast<const DBErrorIdxDuplicate*>(error.GetPtr());
    if (duplicate && duplicate->IsHeldOpen() && duplicate->GetParams().size() > 1) {
      line += RKString(u"The key ");
      line += duplicate->GetParams()[1];
      line += RKString(u" is held by a transaction still open");
    } else {
      line += error->AsString();
    }
    lines.push_back(line);
  }
  return lines;
}

// Why a failed commit of a run transaction failed: its entries counted by severity.
std::string FailedCommitText(DBTransaction* trn)
{
  std::size_t errors = 0, warnings = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(trn->GetErrorMutex());
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrorsUnlocked())
      ++(error->GetSeverity() == RKErrorI::E_WARNING ? warnings : errors);
  }
  const auto counted = [](std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  std::string text = "its commit failed";
  if (errors) text += " with " + counted(errors, "error");
  if (warnings) text += (errors ? " and " : " with ") + counted(warnings, "warning");
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Base behaviour of the virtual operations

bool BOEvent::CanBeStopped() { return false; }

void BOEvent::StopNow(DBTransaction*) {}

void BOEvent::EndRunNow(DBTransaction*) {}

void BOEvent::RunNow(BOEventRunArgs* args)
{
  if (args && args->arg1)
    args->arg1->SetThreadID(static_cast<std::uint64_t>(std::hash<std::thread::id>()(std::this_thread::get_id())));
}

// ---------------------------------------------------------------------------------------------
// Run and end

void BOEvent::Run(DBTransaction* trn, bool threaded, BOEventStep* step, bool resume)
{
  const RKDateTime now = RKClock::Now();
  // A step's run resumes only when the group's resume picked that step (its caller says so): the
  // steps it then lets through have not run yet and start afresh. Other runs resume when the
  // caller's transaction carries "Resume".
  resume = resume || (!step && ShouldResume(trn));
  const RKString code = CodeOf(trn, this);

  GlbGetCout(1) << "\n. " << (resume ? "Resuming " : "Starting ") << "event " << code << " at " << now << RKEndl;
  RKAtomicIncrement(realTime_.nbRunning_);
  {
    std::lock_guard<std::mutex> lock(realTime_.cs_);
    realTime_.status_ = ES_Running;
    realTime_.lastExecutionDate_ = now;
  }
  if (step) step->SetRealTimeStatus(ES_Running);

  // A group's own transaction only carries its steps' runs: it is read-only and never commits.
  const bool isGroup = qsIsOfClass(this, qs_MetaInfo_.BOEventGroupP);
  const int flags = isGroup ? (DBTransactionI::AS_READONLY | DBTransactionI::AS_NO_COMMIT) : 0;
  DBTransaction* run = DBTransaction::Begin(trn->GetDatabaseP(), trn->GetSessionP(), RKString(), nullptr, flags, nullptr);
  if (!run) {
    // No transaction to run in: the run ends at once, failed, and leaves nothing in the log.
    GlbGetCout(1) << "CRON: Event " << code << " could not begin its transaction" << RKEndl;
    std::lock_guard<std::mutex> lock(realTime_.cs_);
    if (RKAtomicDecrement(realTime_.nbRunning_) == 0) realTime_.status_ = ES_Error;
    if (step) step->SetRealTimeStatus(ES_Error);
    RKPollPoint::Global().Notify();
    return;
  }
  // The start block, once the run is sure to write its end block: the log holds whole runs.
  BOAppendLogBlock(BOLogDashLine() + "Event '" + code.AsUTF8() + "' started at " + BOLogDate(now) +
                   " on database '" + trn->GetDatabaseP()->GetName().AsUTF8() + "'\n" + BOLogDashLine() + "\n");
  {
    std::lock_guard<std::mutex> lock(runTmpCS);
    if (step) run->AddTmp(RKString(STEP_TMP_NAME), nullptr, step);
    if (resume) run->AddTmp(RKString(RESUME_TMP_NAME), nullptr, this);
    run->AddTmp(RKString(PARENT_TRN_TMP_NAME), nullptr, trn);
    run->AddTmp(RKString(EVENT_TMP_NAME), nullptr, this);
    RunsInProgress()[run] = RunRecord{step, trn, false, {}, LSRuns::Name(code.AsUTF8())};
  }

  if (!threaded) {
    RKSmartPtr<BOEventRunArgs> body(new BOEventRunArgs(run));
    RunNow(body.GetPtr());
    RKSmartPtr<BOEventRunArgs> end(new BOEventRunArgs(run));
    EndRun(end.GetPtr());
    return;
  }

  auto thread = std::make_unique<RKThread>(
      new RKCallbackMeth<BOEvent, BOEventRunArgs*>(this, &BOEvent::RunNow, new BOEventRunArgs(run)));
  thread->AddEndCallback(new RKCallbackMeth<BOEvent, BOEventRunArgs*>(this, &BOEvent::EndRun, new BOEventRunArgs(run)));
  // The worker thread counts for the server's shutdown with the run that started it, until it has
  // ended: the thread leaves the count itself, after the end of the run and its callbacks.
  LSRuns::EnterNestedThread(*thread);
  RKThread* started = thread.get();
  {
    std::lock_guard<std::mutex> lock(runTmpCS);
    run->AddTmp(RKString(TRN_TMP_NAME), nullptr, run);
    const RKString name = ThreadTmpName(code);
    auto* threads = static_cast<RunThreads*>(trn->FindTmp(name));
    if (!threads) {
      threads = new RunThreads();
      trn->AddTmp(name, &ReleaseRunThreads, threads);
    }
    threads->runs.emplace_back(step, std::move(thread));
  }
  started->Start(0);
}

void BOEvent::EndRun(BOEventRunArgs* args)
{
  DBTransaction* run = args ? args->arg1 : nullptr;
  if (!run) return;
  // The reference Run's Begin took goes once the run is over.
  const RKSmartPtr<DBTransaction> held = DBTransaction::Adopt(run);
  RunRecord record{nullptr, nullptr, false, {}, 0};
  bool holdsEvent;
  {
    // Decided under the lock that the delete trap takes: either the trap took "Event" away first
    // (nothing is committed, the deleter rolls the transaction back), or the run commits it and the
    // deleter waits for the run's end.
    std::lock_guard<std::mutex> lock(runTmpCS);
    holdsEvent = run->FindTmp(RKString(EVENT_TMP_NAME)) != nullptr;
    auto it = RunsInProgress().find(run);
    if (it != RunsInProgress().end()) {
      it->second.ending = holdsEvent;
      it->second.ender = std::this_thread::get_id();
      record = it->second;
    }
  }
  const RKString code = CodeOf(record.parent ? record.parent.GetPtr() : run, this);
  const std::uint32_t id = GetObjectID();

  const RKDateTime finished = RKClock::Now();
  GlbGetCout(1) << "\nCRON: Event " << code << " is finished at " << finished << RKEndl;
  // The end block is built as the run ends and written once the commit is over: the log's lock is
  // never held across a commit, which may wait for work that itself writes the log.
  std::string block = BOLogDashLine() + "Event " + code.AsUTF8() + " finished at " + BOLogDate(finished);

  std::vector<RKString> lines;
  BOEventStatus runStatus = ES_Done;
  // Why the run's work was not committed; empty when it was.
  std::string notCommitted = holdsEvent ? "" : "its transaction was deleted before the run ended";
  if (holdsEvent && run->Commit(DBTransactionI::KEEP_IF_ANY_ERRORS)) {
    lines = ErrorLines(run);
    runStatus = run->HasErrors() ? ES_Error : ES_Warning;
    notCommitted = FailedCommitText(run);
    run->Delete();
  }

  // The end line says what the commit did: a run whose work was discarded does not say "committed".
  const RKDateTime committed = RKClock::Now();
  if (notCommitted.empty()) {
    GlbGetCout(1) << "CRON: Event " << code << " is committed at " << committed << RKEndl;
    block += ", committed at " + BOLogDate(committed) + "\n\n";
  } else {
    notCommitted += "; the run's work is discarded";
    GlbGetCout(1) << "CRON: Event " << code << " is not committed at " << committed << ": " << notCommitted << RKEndl;
    block += ", not committed at " + BOLogDate(committed) + ": " + notCommitted + "\n\n";
  }
  if (lines.empty()) block += "No errors.\n";
  for (const RKString& line : lines) block += line.AsUTF8() + "\n";
  block += BOLogDashLine() + "\n";
  BOAppendLogBlock(block);

  const RKSmartPtr<DBTransaction> parent = record.parent;
  BOEventStep* step = record.step;
  auto endOfRun = [run, name = record.name] {
    {
      std::lock_guard<std::mutex> lock(runTmpCS);
      RunsInProgress().erase(run);
    }
    LSRuns::Unname(name);
    RKPollPoint::Global().Notify();
  };
  // The run is over for the event's state in any case: an event its caller no longer sees (deleted,
  // or the caller's transaction ended) must not stay running for ever.
  BOEventStatus status;
  {
    std::lock_guard<std::mutex> lock(realTime_.cs_);
    realTime_.lastErrorV_ = lines;
    if (RKAtomicDecrement(realTime_.nbRunning_) == 0) realTime_.status_ = runStatus;
    status = realTime_.status_;
  }
  if (!parent || parent->GetState() != DBTransactionI::READWRITE || DBLObj::GetPFromID(parent, id) != this) {
    GlbGetCout(1) << "Event has been deleted!" << RKEndl;
    if (step) step->SetRealTimeStatus(status == ES_Running ? runStatus : status);
    endOfRun();
    return;
  }

  const RKSmartPtr<DBTransaction> child = DBTransaction::Adopt(parent->StartTransaction(nullptr, RKString(), 0, nullptr));
  endOfRun();
  if (child) EndRunNow(child);
  if (step) {
    // EndRunNow may have changed the event's status (a group's combined status).
    if (status == ES_Running) step->SetRealTimeStatus(runStatus);
    else step->SetRealTimeStatus(GetRealTimeStatus());
  }
  if (child) child->Commit(0);
  if (step) step->RunSuccessors(parent);
}

void BOEvent::Join(DBTransaction* trn) { JoinStep(trn, nullptr); }

void BOEvent::JoinStep(DBTransaction* trn, const BOEventStep* step)
{
  if (!trn) return;
  const RKString name = ThreadTmpName(CodeOf(trn, this));
  std::vector<std::unique_ptr<RKThread>> joined;
  {
    std::lock_guard<std::mutex> lock(runTmpCS);
    auto* threads = static_cast<RunThreads*>(trn->FindTmp(name));
    if (!threads) return;
    auto& runs = threads->runs;
    for (auto it = runs.begin(); it != runs.end();) {
      if (it->first == step) {
        joined.push_back(std::move(it->second));
        it = runs.erase(it);
      } else {
        ++it;
      }
    }
    if (runs.empty()) {
      trn->DelTmp(name);
      delete threads;
    }
  }
  joined.clear();  // waits for each thread, and so for its run's end
}

bool BOEvent::ShouldResume(DBTransaction* trn) { return trn && FindTmpLocked(trn, RESUME_TMP_NAME); }

BOEvent* BOEvent::RunEvent(DBTransaction* trn)
{
  return trn ? static_cast<BOEvent*>(FindTmpLocked(trn, EVENT_TMP_NAME)) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Run-time state

BOEventStatus BOEvent::GetRealTimeStatus() const
{
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  return realTime_.status_;
}

RKDateTime BOEvent::GetRealTimeLastExecutionDate() const
{
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  return realTime_.lastExecutionDate_;
}

std::vector<RKString> BOEvent::GetRealTimeLastErrors() const
{
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  return realTime_.lastErrorV_;
}

void BOEvent::SetRealTimeStatus(BOEventStatus status)
{
  {
    std::lock_guard<std::mutex> lock(realTime_.cs_);
    realTime_.status_ = status;
  }
  RKPollPoint::Global().Notify();
}

void BOEvent::SetRealTimeLastExecutionDate(const RKDateTime& date)
{
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  realTime_.lastExecutionDate_ = date;
}

void BOEvent::SetRealTimeLastErrors(std::vector<RKString> lines)
{
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  realTime_.lastErrorV_ = std::move(lines);
}

bool BOEvent::IsRunning(BOEventStatus status)
{
  return status == ES_Running || status == ES_Waiting || status == ES_Locking;
}

bool BOEvent::IsRunningStatus() const { return IsRunning(GetRealTimeStatus()); }

RKDateTime BOEventTrigger::GetRealTimeNextExecutionDate() const
{
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  return realTime_.nextExecutionDate_;
}

void BOEventTrigger::SetRealTimeNextExecutionDate(const RKDateTime& date)
{
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  realTime_.nextExecutionDate_ = date;
}

// ---------------------------------------------------------------------------------------------
// Traps

void BOEvent::DeleteTransactionTrap(DBTransaction_Traps_delete* msg)
{
  DBTransaction* trn = msg->trnP;
  BOEvent* event = nullptr;
  bool wait = false;
  {
    std::lock_guard<std::mutex> lock(runTmpCS);
    auto it = RunsInProgress().find(trn);
    if (it != RunsInProgress().end()) {
      if (!it->second.ending) {
        // Without "Event" the run will not commit its transaction.
        event = static_cast<BOEvent*>(trn->FindTmp(RKString(EVENT_TMP_NAME)));
        trn->DelTmp(RKString(EVENT_TMP_NAME));
        wait = true;
      } else {
        // A run committing its transaction: wait for its end, unless this is the run itself
        // deleting its transaction after a failed commit.
        wait = it->second.ender != std::this_thread::get_id();
      }
    }
  }
  if (event) {
    GlbGetCout(1) << "Transaction deleted: waiting for event " << CodeOf(trn, event) << " to end." << RKEndl;
    event->StopRun(trn);
  }
  if (wait)
    // Waits for this very run (other runs of the event may go on), without any lock held.
    RKPollPoint::Global().WaitUntil([trn] {
      std::lock_guard<std::mutex> lock(runTmpCS);
      return RunsInProgress().count(trn) == 0;
    });
  msg->PassOn();
}

void BOEvent::DeleteNow(DBLObj_Traps_del* msg)
{
  auto* event = static_cast<BOEvent*>(msg->objP);
  if (event->IsRunningStatus()) {
    BRError(msg->trnP, event, 20515);
    return;
  }
  msg->PassOn();
}
