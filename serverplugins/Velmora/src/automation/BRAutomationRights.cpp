// Rights to run events, at a start and at the commit of a change that has a trigger or a run under
// way run something. A trigger runs its events in the session of the user who set its schedule,
// whoever linked them: so whoever links an event into a trigger, puts a step into a group a trigger
// runs or a run under way has still to reach, links a step to one of those, loosens or removes a link
// that holds one of those back, or gives such a service event another operation or other arguments
// must have the right to run what the change has run, as if it started it by hand. A trigger the
// commit unlinks still counts: it may start a run until the commit is in.
//
// Traps (registered with the scheduler's other traps by BOEventTrigger::Initialize):
//   "BOEventTrigger::InsertOrRemoveEventValidate"; insertion into eventPV; validate; after passing on
//   "BOServiceEvent::SetRunValidate"; set of serviceName; validate; after passing on
//   "BOServiceEvent::InsertOrRemoveParameterValidate"; eventParameterPV; validate; after passing on
//   "BOEventParameter::SetValidate"; set of number, and of value; validate; after passing on
// (the step's and the link's checks run in "BOEventStep::SetValidate",
// "BOEventStep::InsertOrRemoveLinkValidate" and "BOEventLink::SetValidate", the shell command's in
// "BOShellEvent::SetCommandValidate").
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "classes/IBOAutomation.h"
#include "classes/qsObjects.h"
#include "lodestore/Config.h"
#include "lodestore/DBCore.h"
#include "rules/BRError.h"

namespace {

constexpr long kErrNoRight = 20511;

BOEvent* AsEvent(DBLObj* obj) { return qsAsClass<BOEvent>(obj, qs_MetaInfo_.BOEventP); }
BOEventGroup* AsGroup(DBLObj* obj) { return qsAsClass<BOEventGroup>(obj, qs_MetaInfo_.BOEventGroupP); }
BOServiceEvent* AsService(DBLObj* obj) { return qsAsClass<BOServiceEvent>(obj, qs_MetaInfo_.BOServiceEventP); }
BOEventStep* AsStep(DBLObj* obj) { return qsAsClass<BOEventStep>(obj, qs_MetaInfo_.BOEventStepP); }
BOEventLink* AsLink(DBLObj* obj) { return static_cast<BOEventLink*>(obj); }

// The points of a run met so far, each visited once, nearest first: a walk through groups that nest
// in a loop or links that form one (both refused at the same commit) ends, and one through a network
// of many paths (a ladder of diamonds) costs what the network holds, not its number of paths. The
// walk keeps its own list rather than recursing, so that a long chain of links cannot exhaust the
// stack.
class RunWalk {
 public:
  explicit RunWalk(BORunPoint start) { Push(start); }
  void Push(BORunPoint point) {
    DBLObj* obj = point.event ? static_cast<DBLObj*>(point.event) : point.step;
    if (obj && seen_.insert(obj).second) met_.push_back(point);
  }
  bool Next(BORunPoint& point) {
    if (next_ == met_.size()) return false;
    point = met_[next_++];
    return true;
  }

 private:
  std::unordered_set<const DBLObj*> seen_;
  std::vector<BORunPoint> met_;
  std::size_t next_ = 0;
};

// Down, as a run goes: a group runs its steps, a step its event and then the steps waiting behind its
// links (steps of its own group; a link across groups that a database still holds is followed all
// the same, although a run hands over only to steps of the group it runs).
BOEvent* FirstRefused(DBTransaction* trn, BORunPoint from) {
  RunWalk walk(from);
  for (BORunPoint point; walk.Next(point);) {
    if (BOEventStep* step = point.step) {
      walk.Push(AsEvent(step->GetEventP(trn)));
      for (DBLObj* link : qsEntries(trn, step, qsBOEventStep_MetaInfo_.eventLinkSuccPV))
        walk.Push(AsStep(AsLink(link)->GetEventStepPredP(trn)));
      continue;
    }
    if (!point.event->MayBeRunBy(trn)) return point.event;
    if (BOEventGroup* group = AsGroup(point.event))
      for (DBLObj* step : qsEntries(trn, group, qsBOEventGroup_MetaInfo_.eventStepParentPV)) walk.Push(AsStep(step));
  }
  return nullptr;
}

// Whether a trigger runs `event`, as `trn` leaves the triggers or as they were last committed: until
// the commit is in, a trigger it unlinks from the event may still start a run of it.
bool LinkedToTrigger(DBTransaction* trn, BOEvent* event) {
  MTIndexI* triggers = qsBOEvent_MetaInfo_.eventTriggerPV;
  if (DBIndex::Count(trn, event, triggers) > 0) return true;
  DBTransaction* committed = event->IsAdded(trn, true) ? nullptr : trn->GetTrnOldP();
  return committed && DBIndex::Count(committed, event, triggers) > 0;
}

// Up, against the run: an event runs when a trigger runs it or a step that runs it runs; a step runs
// when its group runs or a step it waits for runs. An event that runs now counts as a trigger does: a
// run under way reads its steps, links and events as it reaches them, in its own user's session, so
// a change to what it has still to do is a change to what it runs, even once no trigger runs it.
bool RunByTrigger(DBTransaction* trn, BORunPoint point) {
  RunWalk walk(point);
  while (walk.Next(point)) {
    if (BOEventStep* step = point.step) {
      walk.Push(AsGroup(step->GetEventGroupP(trn)));
      for (DBLObj* link : qsEntries(trn, step, qsBOEventStep_MetaInfo_.eventLinkPredPV))
        walk.Push(AsStep(AsLink(link)->GetEventStepSuccP(trn)));
      continue;
    }
    if (point.event->IsRunningStatus() || LinkedToTrigger(trn, point.event)) return true;
    for (DBLObj* step : qsEntries(trn, point.event, qsBOEvent_MetaInfo_.eventStepPV)) walk.Push(AsStep(step));
  }
  return false;
}

// Whether the point names an event or a step (else it stands for the trigger).
bool Names(BORunPoint point) { return point.event || point.step; }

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

BOEvent* BOFirstEventRefused(DBTransaction* trn, BORunPoint from)
{
  if (!Names(from) || BOIsAdministratorSession(trn)) return nullptr;
  return FirstRefused(trn, from);
}

// Who a transaction without user works for, as a refusal names it: the server's console when the
// user its configuration names does not exist (the console then opens no session), else "???".
RKString NoUser(DBTransaction* trn)
{
  const RKString& configured = LSServerConfig::Get().consoleUser;
  if (configured.IsEmpty() || SYSUser::Find(trn, configured)) return RKString(u"???");
  RKString user = configured;
  user += RKString(u" (setting console_user, which names no user)");
  return user;
}

void BORefuseEventRun(DBTransaction* trn, BOEvent* event, const RKString& what)
{
  RKString user = trn->GetUserNameW();
  if (user.IsEmpty()) user = NoUser(trn);
  RKString name = what;
  if (name.IsEmpty()) {
    DBValue value(DBValue::STRINGI, 0, &name);
    event->Get(trn, qsBOEvent_MetaInfo_.code, value);
  }
  BRError error(trn, event, kErrNoRight);
  error.AddParam(user);
  error.AddParam(name);
}

bool BOIsRunByTrigger(DBTransaction* trn, BORunPoint point)
{
  return Names(point) && RunByTrigger(trn, point);
}

void BOCheckRunRight(DBTransaction* trn, BORunPoint runner, BORunPoint what)
{
  if (!Names(what) || BOIsAdministratorSession(trn)) return;
  if (Names(runner) && !RunByTrigger(trn, runner)) return;
  if (BOEvent* refused = FirstRefused(trn, what)) BORefuseEventRun(trn, refused);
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
