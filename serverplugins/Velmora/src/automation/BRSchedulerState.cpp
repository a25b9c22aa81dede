// The scheduler's run-time state across a restart: a shutdown save copies each event's status, last
// execution date and error lines, each group step's status and each trigger's next date into stored
// members; a load copies them back and gives every trigger its signal record afresh.
//
// Traps (registered with the scheduler's other traps by BOEventTrigger::Initialize, kept through
// qsMTPlugin::AddDatabaseTrap):
//   "BOEventTrigger::LoadDatabaseTrigger"; database load; after passing on
//   "BOEventTrigger::SaveDatabaseTrigger"; database save; before passing on, at shutdown only
//
// No run survives a restart: an event stored running, waiting or waiting for a lock loads as failed
// with one line saying so, and so does a running step; a waiting step keeps its status, which a
// resume of its group reads.
#include <vector>

#include "classes/IBOAutomation.h"
#include "classes/qsObjects.h"
#include "lodestore/Users.h"

namespace {

const char16_t* const kInterruptedLine = u"The run was interrupted: the server stopped before it ended.";

BOEventTrigger* AsTrigger(DBLObj* obj) { return qsAsClass<BOEventTrigger>(obj, qs_MetaInfo_.BOEventTriggerP); }
BOEventGroup* AsGroup(DBLObj* obj) { return qsAsClass<BOEventGroup>(obj, qs_MetaInfo_.BOEventGroupP); }

// The objects of a class's extent, in index order.
DBVector Extent(DBTransaction* trn, MTIndexI* extent) {
  DBVector entries;
  DBIndex::GetEntries(trn, nullptr, extent, entries);
  return entries;
}

// A child of the database's main version without session, or null.
RKSmartPtr<DBTransaction> BeginInRoot(DBDatabase* db, int flags) {
  return DBTransaction::Adopt(db->trnRootP ? DBTransaction::Begin(db, nullptr, RKString(), db->trnRootP, flags, nullptr)
                                           : nullptr);
}

DBVector StepsOf(DBTransaction* trn, BOEvent* event) {
  BOEventGroup* group = AsGroup(event);
  return group ? qsEntries(trn, group, qsBOEventGroup_MetaInfo_.eventStepParentPV) : DBVector();
}

}  // namespace

void BOEventTrigger::LoadDatabaseTrigger(DBDatabase_Traps_common1* msg) {
  msg->PassOn();
  if (!msg->dbP) return;
  if (const RKSmartPtr<DBTransaction> trn = BeginInRoot(msg->dbP, 0)) {
    RestoreRealTimeMembers(trn);
    trn->Commit(DBTransaction::NONE);
  }
}

void BOEventTrigger::SaveDatabaseTrigger(DBDatabase_Traps_common1* msg) {
  if (msg->dbP && (msg->dbP->flags & DBDatabaseI::IN_SHUTDOWN)) {
    const lodestore::ServerWork serverWork;  // the scheduler's own: its state, its signal records
    if (const RKSmartPtr<DBTransaction> trn = BeginInRoot(msg->dbP, DBTransaction::PRINT_ERRORS)) {
      SaveRealTimeMembers(trn);
      trn->Commit(DBTransaction::NONE);
    }
  }
  msg->PassOn();
}

void BOEventTrigger::RestoreRealTimeMembers(DBTransaction* trn) {
  for (DBLObj* obj : Extent(trn, qsBOEventTrigger_MetaInfo_.primaryPV))
    if (BOEventTrigger* trigger = AsTrigger(obj)) trigger->InitSignal(trn);

  for (DBLObj* obj : Extent(trn, qsBOEvent_MetaInfo_.primaryPV)) {
    auto* event = static_cast<BOEvent*>(obj);
    const BOEventStatus stored = event->GetStatus(trn);
    std::vector<RKString> lines;
    if (BOEvent::IsRunning(stored)) {
      lines.emplace_back(kInterruptedLine);
    } else {
      for (DBLObj* error : qsEntries(trn, event, qsBOEvent_MetaInfo_.eventLastErrorPV))
        lines.push_back(static_cast<BOEventLastError*>(error)->GetErrorString(trn));
    }
    event->SetRealTimeLastExecutionDate(event->GetLastExecutionDate(trn));
    event->SetRealTimeLastErrors(std::move(lines));
    event->SetRealTimeStatus(BOEvent::IsRunning(stored) ? ES_Error : stored);
    for (DBLObj* s : StepsOf(trn, event)) {
      auto* step = static_cast<BOEventStep*>(s);
      const BOEventStatus status = step->GetStatus(trn);
      step->SetRealTimeStatus(status == ES_Running ? ES_Error : status);
    }
  }
}

void BOEventTrigger::SaveRealTimeMembers(DBTransaction* trn) {
  for (DBLObj* obj : Extent(trn, qsBOEventTrigger_MetaInfo_.primaryPV)) {
    BOEventTrigger* trigger = AsTrigger(obj);
    if (!trigger) continue;
    trigger->SetNextExecutionDate(trn, trigger->CalculateNextExecutionDate(trn));
    // Archived suspended: the next load resumes the signals of triggers that have a next date.
    if (SIGInstanceI* record = trigger->GetSignalInstanceP(trn)) record->SetIsSuspended(trn, 1);
  }

  for (DBLObj* obj : Extent(trn, qsBOEvent_MetaInfo_.primaryPV)) {
    auto* event = static_cast<BOEvent*>(obj);
    event->SetLastExecutionDate(trn, event->GetRealTimeLastExecutionDate());
    event->SetStatus(trn, event->GetRealTimeStatus());
    trn->DeleteAll(event, qsBOEvent_MetaInfo_.eventLastErrorPV);
    for (const RKString& line : event->GetRealTimeLastErrors()) {
      BOEventLastErrorI* error = BOEventLastErrorI::Add(trn);
      if (!error) continue;
      error->SetEventP(trn, event);
      error->SetErrorString(trn, line);
    }
    for (DBLObj* s : StepsOf(trn, event)) {
      auto* step = static_cast<BOEventStep*>(s);
      step->SetStatus(trn, step->GetRealTimeStatus());
    }
  }
}
