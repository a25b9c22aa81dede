// Rights to run events, at a start and at the commit of a change that has a trigger run something.
// A trigger runs its events in the session of the user who set its schedule, whoever linked them:
// so whoever links an event into a trigger, puts a step into a group a trigger runs, or gives a
// service event a trigger runs another operation or other arguments must have the right to run what
// the change has run, as if it started it by hand.
//
// Traps (registered with the scheduler's other traps by BOEventTrigger::Initialize):
//   "BOEventTrigger::InsertOrRemoveEventValidate"; insertion into eventPV; validate; after passing on
//   "BOServiceEvent::SetRunValidate"; set of serviceName; validate; after passing on
//   "BOServiceEvent::InsertOrRemoveParameterValidate"; eventParameterPV; validate; after passing on
//   "BOEventParameter::SetValidate"; set of number, and of value; validate; after passing on
// (the step's check runs in "BOEventStep::SetValidate", the shell command's in
// "BOShellEvent::SetCommandValidate").
#include <cstdint>
#include <unordered_set>

#include "classes/IBOAutomation.h"
#include "classes/qsObjects.h"
#include "lodestore/DBCore.h"
#include "rules/BRError.h"

namespace {

constexpr long kErrNoRight = 20511;

BOEvent* AsEvent(DBLObj* obj) { return qsAsClass<BOEvent>(obj, qs_MetaInfo_.BOEventP); }
BOEventGroup* AsGroup(DBLObj* obj) { return qsAsClass<BOEventGroup>(obj, qs_MetaInfo_.BOEventGroupP); }
BOServiceEvent* AsService(DBLObj* obj) { return qsAsClass<BOServiceEvent>(obj, qs_MetaInfo_.BOServiceEventP); }

// The walks keep the events they went through: a nesting of groups that loops (refused at the same
// commit) ends them.
using Walked = std::unordered_set<const BOEvent*>;

BOEvent* FirstRefused(DBTransaction* trn, BOEvent* event, Walked& walked) {
  if (!walked.insert(event).second) return nullptr;
  if (!event->MayBeRunBy(trn)) return event;
  BOEventGroup* group = AsGroup(event);
  if (!group) return nullptr;
  for (DBLObj* obj : qsEntries(trn, group, qsBOEventGroup_MetaInfo_.eventStepParentPV))
    if (BOEvent* inner = AsEvent(static_cast<BOEventStep*>(obj)->GetEventP(trn)))
      if (BOEvent* refused = FirstRefused(trn, inner, walked)) return refused;
  return nullptr;
}

bool RunByTrigger(DBTransaction* trn, BOEvent* event, Walked& walked) {
  if (!walked.insert(event).second) return false;
  if (DBIndex::Count(trn, event, qsBOEvent_MetaInfo_.eventTriggerPV) > 0) return true;
  for (DBLObj* obj : qsEntries(trn, event, qsBOEvent_MetaInfo_.eventStepPV))
    if (BOEventGroup* group = AsGroup(static_cast<BOEventStep*>(obj)->GetEventGroupP(trn)))
      if (RunByTrigger(trn, group, walked)) return true;
  return false;
}

// The service event of a parameter message, unless it is deleted.
BOServiceEvent* LiveService(DBTransaction* trn, DBLObj* obj) {
  BOServiceEvent* service = AsService(obj);
  return service && !service->IsDeleted(trn, false) ? service : nullptr;
}

}  // namespace

bool BOIsAdministratorSession(DBTransaction* trn)
{
  DBSessionI* session = trn ? trn->GetSessionP() : nullptr;
  SYSUser* user = session ? session->GetUserP() : nullptr;
  if (!user) return false;
  unsigned char isAdmin = 0;
  DBValue value(DBValue::BOOL, 0, &isAdmin);
  return user->Get(trn->GetDatabaseP()->GetRootP(), dbSYSUser_MetaInfoP->isAdmin, value) && isAdmin != 0;
}

bool BOEvent::MayBeRunBy(DBTransaction*) { return true; }

BOEvent* BOFirstEventRefused(DBTransaction* trn, BOEvent* event)
{
  if (!event || BOIsAdministratorSession(trn)) return nullptr;
  Walked walked;
  return FirstRefused(trn, event, walked);
}

void BORefuseEventRun(DBTransaction* trn, BOEvent* event, const RKString& what)
{
  RKString user = trn->GetUserNameW();
  if (user.IsEmpty()) user = RKString(u"???");
  RKString name = what;
  if (name.IsEmpty()) {
    DBValue value(DBValue::STRINGI, 0, &name);
    event->Get(trn, qsBOEvent_MetaInfo_.code, value);
  }
  BRError error(trn, event, kErrNoRight);
  error.AddParam(user);
  error.AddParam(name);
}

bool BOIsRunByTrigger(DBTransaction* trn, BOEvent* event)
{
  if (!event) return false;
  Walked walked;
  return RunByTrigger(trn, event, walked);
}

void BOCheckRunRight(DBTransaction* trn, BOEvent* runner, BOEvent* event)
{
  if (!event || BOIsAdministratorSession(trn)) return;
  if (runner && !BOIsRunByTrigger(trn, runner)) return;
  if (BOEvent* refused = BOFirstEventRefused(trn, event)) BORefuseEventRun(trn, refused);
}

// ---------------------------------------------------------------------------------------------
// Traps

// An event linked into the trigger, and still linked at commit.
void BOEventTrigger::InsertOrRemoveEventValidate(DBIndex_Traps_insertOrRemove* msg)
{
  msg->PassOn();
  if (!msg->insert) return;
  DBTransaction* trn = msg->trnP;
  auto* trigger = qsAsClass<BOEventTrigger>(msg->ownerP, qs_MetaInfo_.BOEventTriggerP);
  BOEvent* event = AsEvent(msg->objP);
  if (!trigger || !event || trigger->IsDeleted(trn, false) || event->IsDeleted(trn, false)) return;
  const std::uint32_t id = event->GetObjectID();
  if (DBIndex::Find(trn, trigger, qsBOEventTrigger_MetaInfo_.eventPV, &id) != event) return;
  BOCheckRunRight(trn, nullptr, event);
}

void BOServiceEvent::SetRunValidate(DBLObj_Traps_set* msg)
{
  msg->PassOn();
  if (BOServiceEvent* service = LiveService(msg->trnP, msg->objP)) BOCheckRunRight(msg->trnP, service, service);
}

// A parameter added, moved or deleted changes its service event's arguments (a removal from a
// service event deleted with it does not).
void BOServiceEvent::InsertOrRemoveParameterValidate(DBIndex_Traps_insertOrRemove* msg)
{
  msg->PassOn();
  if (BOServiceEvent* service = LiveService(msg->trnP, msg->ownerP)) BOCheckRunRight(msg->trnP, service, service);
}

void BOEventParameter::SetValidate(DBLObj_Traps_set* msg)
{
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* parameter = static_cast<BOEventParameter*>(msg->objP);
  if (parameter->IsDeleted(trn, false)) return;
  if (BOServiceEvent* service = LiveService(trn, parameter->GetServiceEventP(trn))) BOCheckRunRight(trn, service, service);
}
