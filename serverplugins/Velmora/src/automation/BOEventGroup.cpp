// Event groups, their steps and the links between steps: the group's run, resume, end and stop, a
// step's run and hand-over to the steps waiting for it, the link rule, loop detection, and the rules
// on steps and links: a link orders two steps of one group.
//
// Traps (registered with the scheduler's other traps by BOEventTrigger::Initialize):
//   "BOEventStep::DeleteNow"; delete; immediate; refuses by not passing on
//   "BOEventStep::SetValidate"; set of any member; validate; after passing on
//   "BOEventStep::InsertOrRemoveLinkValidate"; eventLinkPredPV; validate; after passing on
//   "BOEventLink::SetValidate"; set of eventStepPredP, of eventStepSuccP, and of type; validate; after passing on
#include <unordered_set>
#include <utility>
#include <vector>

#include "classes/IBOAutomation.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"

namespace {

constexpr long kErrStepLoop = 20506;
constexpr long kErrGroupLoop = 20507;
constexpr long kMsgGroupError = 20512;
constexpr long kMsgGroupWarning = 20513;
constexpr long kErrStepInUse = 20516;
constexpr long kErrLinkAcrossGroups = 20522;
constexpr long kErrStepHeldByRun = 20525;

BOEventStep* AsStep(DBLObj* obj) { return qsAsClass<BOEventStep>(obj, qs_MetaInfo_.BOEventStepP); }
BOEventGroup* AsGroup(DBLObj* obj) { return qsAsClass<BOEventGroup>(obj, qs_MetaInfo_.BOEventGroupP); }
BOEventLink* AsLink(DBLObj* obj) { return qsAsClass<BOEventLink>(obj, qs_MetaInfo_.BOEventLinkP); }
BOEvent* AsEvent(DBLObj* obj) { return qsAsClass<BOEvent>(obj, qs_MetaInfo_.BOEventP); }

DBVector StepsOf(DBTransaction* trn, const BOEventGroup* group) {
  return qsEntries(trn, group, qsBOEventGroup_MetaInfo_.eventStepParentPV);
}
// The links in which the step runs first (outgoing) and those in which it waits (incoming).
DBVector OutgoingLinks(DBTransaction* trn, const BOEventStep* step) {
  return qsEntries(trn, step, qsBOEventStep_MetaInfo_.eventLinkSuccPV);
}
int IncomingLinkCount(DBTransaction* trn, const BOEventStep* step) {
  return DBIndex::Count(trn, step, qsBOEventStep_MetaInfo_.eventLinkPredPV);
}
BOEventStep* WaitingStep(DBTransaction* trn, DBLObj* link) {
  return static_cast<BOEventStep*>(static_cast<BOEventLink*>(link)->GetEventStepPredP(trn));
}
BOEvent* EventOf(DBTransaction* trn, const BOEventStep* step) { return AsEvent(step->GetEventP(trn)); }

// The transaction's view before it, for an object it did not add (null for one it added).
DBTransaction* Before(DBTransaction* trn, const DBLObj* obj) {
  return obj->IsAdded(trn, true) ? nullptr : trn->GetTrnOldP();
}

// Whether a link of `type` lets its waiting step run after the first step ended with `status`: a
// stop-on-any-error link only when it ended done, a run-on-warning link unless it failed, a
// run-on-error link always.
bool LetsRun(BOEventLinkType type, BOEventStatus status) {
  switch (type) {
    case ELT_StopOnAnyError:
      return status == ES_Done;
    case ELT_RunOnWarning:
      return status != ES_Error;
    default:
      return true;
  }
}

// Whether the link's type, as the transaction leaves it, lets its waiting step run after an outcome
// of the first step that its type before the transaction held it back on. A link the transaction
// added has its ends checked when they are set.
bool TypeLetsMoreRun(DBTransaction* trn, BOEventLink* link) {
  DBTransaction* before = Before(trn, link);
  if (!before) return false;
  const BOEventLinkType now = link->GetType(trn), was = link->GetType(before);
  for (BOEventStatus outcome : {ES_Done, ES_Warning, ES_Error})
    if (LetsRun(now, outcome) && !LetsRun(was, outcome)) return true;
  return false;
}

// 20525 on a step moved out of a group whose run it runs or waits in: the run hands over only to
// steps of its group, so a step it holds stays there until the run ends.
void CheckStepHeldByRun(DBTransaction* trn, BOEventStep* step) {
  DBTransaction* before = Before(trn, step);
  const BOEventStatus status = step->GetRealTimeStatus();
  if (!before || (status != ES_Running && status != ES_Waiting)) return;
  BOEventGroup* left = AsGroup(step->GetEventGroupP(before));
  if (left && left != step->GetEventGroupP(trn) && left->IsRunningStatus()) BRError(trn, step, kErrStepHeldByRun);
}

// A group's run starts the steps of that group and then, as each one ends, the steps waiting behind
// it; a step waiting for a step of another group would wait for a step that no run of its own group
// starts. 20522 on a live link whose two steps lie in different groups, with the waiting step's key and
// the first step's. Checked at validation, once every step and link of the commit is in place, so that
// steps moved together to another group with the links between them pass.
void CheckLinkWithinGroup(DBTransaction* trn, BOEventLink* link) {
  if (link->IsDeleted(trn, false)) return;
  BOEventStep* waiting = AsStep(link->GetEventStepPredP(trn));
  BOEventStep* first = AsStep(link->GetEventStepSuccP(trn));
  if (!waiting || !first || waiting->GetEventGroupP(trn) == first->GetEventGroupP(trn)) return;
  const RKString separator(u"/");
  BRError error(trn, link, kErrLinkAcrossGroups);
  error.AddParam(waiting->GetPrimaryAsString(separator, RKString(), RKString()));
  error.AddParam(first->GetPrimaryAsString(separator, RKString(), RKString()));
}

// Whether a walk from `node` to its successors comes back to a node of `path`, the nodes the walk
// went through to reach it. A node whose walk found no way back is marked cleared and never walked
// again: whatever it reaches was walked then, so a later path cannot close a loop through it. Each
// node and edge is thus walked once, whatever the number of paths (a ladder of diamonds doubles them
// with every rung).
template <class T, class Successors>
bool ComesBack(T* node, std::vector<T*>& path, std::unordered_set<const T*>& onPath,
               std::unordered_set<const T*>& cleared, const Successors& successors) {
  if (onPath.count(node)) return true;
  if (cleared.count(node)) return false;
  path.push_back(node);
  onPath.insert(node);
  for (T* next : successors(node))
    if (ComesBack(next, path, onPath, cleared, successors)) return true;
  onPath.erase(node);
  path.pop_back();
  cleared.insert(node);
  return false;
}

template <class T, class Successors>
bool InLoopFrom(T* start, std::vector<T*>& visited, const Successors& successors) {
  std::unordered_set<const T*> onPath(visited.begin(), visited.end());
  std::unordered_set<const T*> cleared;
  return ComesBack(start, visited, onPath, cleared, successors);
}

// The combined outcome of the group's steps: an error as soon as one step failed, else a warning
// when one warned, else done.
BOEventStatus CombinedStatus(DBTransaction* trn, const BOEventGroup* group) {
  BOEventStatus combined = ES_Done;
  for (DBLObj* obj : StepsOf(trn, group)) {
    const BOEventStatus status = static_cast<BOEventStep*>(obj)->GetRealTimeStatus();
    if (status == ES_Error) return ES_Error;
    if (status == ES_Warning) combined = ES_Warning;
  }
  return combined;
}

RKString MessageText(DBTransaction* trn, long number) {
  MTMeta* meta = trn ? trn->GetMetaP() : nullptr;
  const RKMessageSourceI* source = meta ? meta->GetMessageSource() : nullptr;
  return source ? source->GetMessage(static_cast<std::int32_t>(number), {})
                : RKUnknownMessage(static_cast<std::int32_t>(number), {});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Groups

// A resumed run starts again from the first step (in the group's order) that ended with warnings or
// errors and left nothing after it done: a last step, or one whose first waiting step still waits.
// A fresh run sets every step with incoming links waiting and starts the others, on worker threads
// when there are several, and waits for all of them.
void BOEventGroup::RunNow(BOEventRunArgs* args) {
  BOEvent::RunNow(args);
  DBTransaction* trn = args->arg1;
  groupRealTime_.stopRequest_.store(false);
  const DBVector steps = StepsOf(trn, this);
  if (ShouldResume(trn)) {
    for (DBLObj* obj : steps) {
      auto* step = static_cast<BOEventStep*>(obj);
      const BOEventStatus status = step->GetRealTimeStatus();
      if (status != ES_Error && status != ES_Warning) continue;
      const DBVector links = OutgoingLinks(trn, step);
      BOEventStep* firstWaiting = links.empty() ? nullptr : WaitingStep(trn, links.front());
      if (!links.empty() && !(firstWaiting && firstWaiting->GetRealTimeStatus() == ES_Waiting)) continue;
      step->RunAgain(trn);
      return;
    }
    return;
  }
  std::vector<BOEventStep*> starts;
  for (DBLObj* obj : steps) {
    auto* step = static_cast<BOEventStep*>(obj);
    step->ResetPredecessorsDone();
    if (IncomingLinkCount(trn, step) > 0)
      step->SetRealTimeStatus(ES_Waiting);
    else
      starts.push_back(step);
  }
  const bool threaded = starts.size() > 1;
  for (BOEventStep* step : starts) step->Run(trn, threaded);
  if (!threaded) return;
  RKYield();
  for (DBLObj* obj : steps) static_cast<BOEventStep*>(obj)->Join(trn);
}

// A failed or warned step gives the group its status and the one line of message 20512 or 20513.
void BOEventGroup::EndRunNow(DBTransaction* trn) {
  const BOEventStatus combined = CombinedStatus(trn, this);
  if (combined == ES_Done) return;
  SetRealTimeStatus(combined);
  SetRealTimeLastErrors({MessageText(trn, combined == ES_Error ? kMsgGroupError : kMsgGroupWarning)});
}

// No further step starts once a stop is asked; the events of the steps are asked to stop too.
void BOEventGroup::StopNow(DBTransaction* trn) {
  if (groupRealTime_.stopRequest_.exchange(true)) return;
  for (DBLObj* obj : StepsOf(trn, this))
    if (BOEvent* event = EventOf(trn, static_cast<BOEventStep*>(obj))) event->StopNow(trn);
}

bool BOEventGroup::CanBeStopped() { return !IsStopRequested(); }

bool BOEventGroup::InLoop(DBTransaction* trn, std::vector<BOEventGroup*>& visited) {
  return InLoopFrom(this, visited, [trn](BOEventGroup* group) {
    std::vector<BOEventGroup*> nested;
    for (DBLObj* obj : StepsOf(trn, group))
      if (BOEventGroup* inner = AsGroup(static_cast<BOEventStep*>(obj)->GetEventP(trn))) nested.push_back(inner);
    return nested;
  });
}

// ---------------------------------------------------------------------------------------------
// Steps

// The call that completes the step's incoming links runs its event; the count starts again from 0.
void BOEventStep::Run(DBTransaction* trn, bool threaded) {
  RKAutoLock lock(realTime_.nbPredecessorsDoneCS_);
  if (++realTime_.nbPredecessorsDone_ < IncomingLinkCount(trn, this)) return;
  realTime_.nbPredecessorsDone_ = 0;
  if (BOEvent* event = EventOf(trn, this)) event->Run(trn, threaded, this, false);
}

// Runs the step's event at once, on this thread, whatever its count of calls, as a resume.
void BOEventStep::RunAgain(DBTransaction* trn) {
  RKAutoLock lock(realTime_.nbPredecessorsDoneCS_);
  realTime_.nbPredecessorsDone_ = 0;
  if (BOEvent* event = EventOf(trn, this)) event->Run(trn, false, this, true);
}

void BOEventStep::ResetPredecessorsDone() {
  RKAutoLock lock(realTime_.nbPredecessorsDoneCS_);
  realTime_.nbPredecessorsDone_ = 0;
}

void BOEventStep::Join(DBTransaction* trn) {
  if (BOEvent* event = EventOf(trn, this)) event->JoinStep(trn, this);
}

// Calls each waiting step whose link allows it after this step's outcome, on worker threads when
// there are several, and waits for them: only steps of the group that `trn` runs, whatever a change
// made of this step or its links meanwhile. Nothing starts once that group is asked to stop.
void BOEventStep::RunSuccessors(DBTransaction* trn) {
  BOEventGroup* group = AsGroup(BOEvent::RunEvent(trn));
  if (!group || group->IsStopRequested()) return;
  const DBVector links = OutgoingLinks(trn, this);
  std::vector<BOEventStep*> allowed;
  for (DBLObj* obj : links)
    if (static_cast<BOEventLink*>(obj)->CanRunSuccessors(trn))
      if (BOEventStep* waiting = WaitingStep(trn, obj))
        if (waiting->GetEventGroupP(trn) == group) allowed.push_back(waiting);
  const bool threaded = allowed.size() > 1;
  for (BOEventStep* waiting : allowed) waiting->Run(trn, threaded);
  if (!threaded) return;
  RKYield();
  for (BOEventStep* waiting : allowed) waiting->Join(trn);
}

bool BOEventStep::InLoop(DBTransaction* trn, std::vector<BOEventStep*>& visited) {
  return InLoopFrom(this, visited, [trn](BOEventStep* step) {
    std::vector<BOEventStep*> next;
    for (DBLObj* link : OutgoingLinks(trn, step))
      if (BOEventStep* waiting = WaitingStep(trn, link)) next.push_back(waiting);
    return next;
  });
}

// A step that runs or waits in a group run stays (20516).
void BOEventStep::DeleteNow(DBLObj_Traps_del* msg) {
  BOEventStep* step = AsStep(msg->objP);
  if (step) {
    const BOEventStatus status = step->GetRealTimeStatus();
    if (status == ES_Running || status == ES_Waiting) {
      BRError(msg->trnP, step, kErrStepInUse);
      return;
    }
  }
  msg->PassOn();
}

// Two steps of a group with one code: a duplicate key of the group's steps, on the step refused (one
// the transaction added before one it did not, else the later) with the step that holds the code as
// player, once per step refused. A group that contains itself through the groups its steps run: 20507.
// A step put into another group while links bind it to steps of the group it left: 20522 on each such
// link; while it runs or waits in a run of the group it left: 20525. A step put into a group: the
// rights to run what the step leads to (its event, and the steps waiting behind its links) when a
// trigger runs the group. A step given another event: the rights to run that event when a trigger's
// run reaches the step, through its group or a step it waits for.
void BOEventStep::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOEventStep* step = AsStep(msg->objP);
  if (!step || step->IsDeleted(trn, false)) return;
  const qsBOEventStep_MetaInfo& m = qsBOEventStep_MetaInfo_;
  if (msg->memberP == m.eventGroupP) {
    CheckStepHeldByRun(trn, step);
    for (MTIndexI* links : {m.eventLinkPredPV, m.eventLinkSuccPV})
      for (DBLObj* link : qsEntries(trn, step, links)) CheckLinkWithinGroup(trn, AsLink(link));
  }
  BOEventGroup* group = AsGroup(step->GetEventGroupP(trn));
  if (!group) return;
  const RKString& code = step->GetCode(trn);
  auto* index = static_cast<MTIndex*>(qsBOEventGroup_MetaInfo_.eventStepParentPV);
  for (DBLObj* obj : StepsOf(trn, group)) {
    auto* other = static_cast<BOEventStep*>(obj);
    if (other == step || other->IsDeleted(trn, false) || other->GetCode(trn) != code) continue;
    BOEventStep* refused = step;
    BOEventStep* holder = other;
    const bool stepAdded = step->IsAdded(trn, true), otherAdded = other->IsAdded(trn, true);
    if (stepAdded == otherAdded ? other->GetObjectID() > step->GetObjectID() : otherAdded) std::swap(refused, holder);
    if (trn->HasEntry(LS_ERR_DUPLICATE, refused, RKErrorI::E_NORMAL)) continue;
    trn->AddError(RKSmartPtr<RKErrorI>(DBErrorIdxDuplicate::Create(trn, index, refused, holder).GetPtr()), refused);
  }
  std::vector<BOEventGroup*> visited;
  if (group->InLoop(trn, visited)) BRError(trn, group, kErrGroupLoop);
  if (msg->memberP == m.eventGroupP) BOCheckRunRight(trn, group, step);
  if (msg->memberP == m.eventP) BOCheckRunRight(trn, step, EventOf(trn, step));
}

// ---------------------------------------------------------------------------------------------
// Links

bool BOEventLink::CanRunSuccessors(DBTransaction* trn) {
  auto* first = static_cast<BOEventStep*>(GetEventStepSuccP(trn));
  return LetsRun(GetType(trn), first ? first->GetRealTimeStatus() : ES_Done);
}

// A link that no longer holds the step back (deleted, or its waiting end given another step) lets it
// run where it waited: the rights to run what the step leads to when a trigger's run reaches it. A
// link taken away and given back in the transaction holds it as before.
void BOEventStep::InsertOrRemoveLinkValidate(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOEventStep* waiting = AsStep(msg->ownerP);
  BOEventLink* link = AsLink(msg->objP);
  if (msg->insert || !waiting || waiting->IsDeleted(trn, false)) return;
  if (link && !link->IsDeleted(trn, false) && link->GetEventStepPredP(trn) == waiting) return;
  BOCheckRunRight(trn, waiting, waiting);
}

// The step named by the member that was set lies on a loop of links: 20506 on it. The two steps lie
// in different groups: 20522 on the link. Either end set has the waiting step run after the first,
// and so does a type that lets it run after more outcomes of the first: the rights to run what the
// waiting step leads to when a trigger's run reaches the first.
void BOEventLink::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOEventLink* link = AsLink(msg->objP);
  if (!link || link->IsDeleted(trn, false)) return;
  auto* first = static_cast<BOEventStep*>(link->GetEventStepSuccP(trn));
  auto* waiting = static_cast<BOEventStep*>(link->GetEventStepPredP(trn));
  if (msg->memberP == qsBOEventLink_MetaInfo_.type) {
    if (first && waiting && TypeLetsMoreRun(trn, link)) BOCheckRunRight(trn, first, waiting);
    return;
  }
  BOEventStepI* named = msg->memberP == qsBOEventLink_MetaInfo_.eventStepSuccP ? link->GetEventStepSuccP(trn)
                                                                                : link->GetEventStepPredP(trn);
  auto* step = static_cast<BOEventStep*>(named);
  std::vector<BOEventStep*> visited;
  if (step && step->InLoop(trn, visited)) BRError(trn, step, kErrStepLoop);
  CheckLinkWithinGroup(trn, link);
  if (first && waiting) BOCheckRunRight(trn, first, waiting);
}
