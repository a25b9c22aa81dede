// Sourcing processes: the pending change type and how it reaches the process's supply orders, the
// checks of the step network (loops, steps linked to nothing), the checks of the process's own
// members, of the warehouse items attached to it, the re-planning mark of its warehouse items, and
// its deletion with its orders.
//
// Triggers of BOSourcingProcess, in registration order (name; operation; phase; scope):
//   "BOSourcingProcess::SetChangeTypeFireTrigger"; set of changeType; fire-triggers
//   "BOSourcingProcess::SetValidate"; set of any member; validate; the class and its subclasses
//   "BOSourcingProcess::SetFireTrigger"; set of any member; fire-triggers; the class and subclasses
//   "BOSourcingProcess::AddFireTrigger"; add; fire-triggers; the class and subclasses; never passes
//     the message on
//   "BOSourcingProcess::InsertOrRemoveWarehouseItemFireTrigger"; index warehouseItemPV; fire-triggers;
//     marks the process, whose items are checked at the end of the pass
//   "BOSourcingProcess::InsertOrRemoveSourceStepValidate"; index processStepPV; validate
//   "BOSourcingProcess::DeleteNow"; delete; now; the class and subclasses; works before passing on
#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "frame/qsConstants.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"

namespace {

enum : long {
  kErrMinAboveMax = 20023,
  kErrIncrementAboveMax = 20072,
  kErrSupplyingStepNotOwn = 20704,
  kErrItemAtOtherSite = 20705,
  kErrStepLoop = 20709,
  kErrSuppliedItemIsComponent = 20711,
  kErrUnlinkedSteps = 20721,
  kErrNoSupplyingStep = 20724,
  kErrGenericLaneWithItems = 20731,
  kErrEffectivityAboveExpiryQty = 20733,
  kErrEffectivityAfterExpiryDate = 20734,
  kErrGroupingWithoutBucketType = 20738,
  kErrBasedOnMaxLevel = 20739,
  kErrChangeLeft = 20743,
};

BOSourcingProcess* AsProcess(DBLObj* obj) {
  return qsAsClass<BOSourcingProcess>(obj, qs_MetaInfo_.BOSourcingProcessP);
}
BOSourcingProcess* LiveProcess(DBTransaction* trn, DBLObj* obj) {
  BOSourcingProcess* process = AsProcess(obj);
  return process && !process->IsDeleted(trn, false) ? process : nullptr;
}
BOProcessStep* AsStep(DBLObj* obj) { return static_cast<BOProcessStep*>(obj); }

// A quantity limit that is set: it differs from the "not set" quantity.
bool IsSet(const RKDouble& quantity) { return RKDouble::Compare(quantity, BO_INVALID_QUANTITY) != 0; }
// Whether `value` exceeds the maximum order quantity, both being set and the maximum not zero.
bool ExceedsMaximum(const RKDouble& value, const RKDouble& maximum) {
  return !maximum.IsZero() && IsSet(maximum) && IsSet(value) && RKDouble::Compare(value, maximum) > 0;
}

// The codes of the steps of a loop, the repeated step first.
RKString LoopCodes(DBTransaction* trn, const std::vector<BOProcessStep*>& path, std::size_t from) {
  RKString codes;
  for (std::size_t i = from; i < path.size(); ++i) {
    if (i > from) codes += RKString(u"\n");
    codes += path[i]->GetCode(trn);
  }
  return codes;
}

// Carries the change to one order: an order in sync follows the process, one out of sync keeps
// what it has (its own copies, when regenerating) and leaves the process. Only planned orders
// regenerate or specialise; the others are always in sync.
void ApplyChange(DBTransaction* trn, BOSupplyOrder* order, BOChangeType change) {
  const bool inSync = order->IsInSyncWithSourcingProcess(trn);
  switch (change) {
    case CT_RecaculateDate:
      if (inSync) order->CalculateDueDateNow(trn);
      break;
    case CT_RecaculateQuantity:
      if (inSync) order->CalculateQuantityNow(trn);
      break;
    case CT_Regenerate:
      if (auto* planned = qsAsClass<BOPlannedSupplyOrder>(order, qs_MetaInfo_.BOPlannedSupplyOrderP)) {
        if (inSync)
          planned->Regenerate(trn);
        else
          planned->Specialize(trn);
      }
      break;
    default:
      break;
  }
  if (!inSync && !order->IsDeleted(trn, false)) order->SetSourcingProcessP(trn, nullptr);
}

// The warehouse items the process holds, checked together: none is one its steps consume (20711), each
// lies at the process's site when the process has one (20705), and a generic distribution process
// holds none, nor any planning group (20731). An error number is raised once per process, for the
// first item in the process's order that calls for it.
void CheckHeldItems(DBTransaction* trn, BOSourcingProcess* process) {
  const auto& info = qsBOSourcingProcess_MetaInfo_;
  const DBVector items = qsEntries(trn, process, info.warehouseItemPV);
  std::unordered_set<const DBLObj*> consumed;
  for (DBLObj* step : qsEntries(trn, process, info.processStepPV))
    for (DBLObj* obj : qsEntries(trn, step, qsBOProcessStep_MetaInfo_.standardBOMItemPV))
      if (BOWarehouseItemI* used = static_cast<BOStandardBOMItem*>(obj)->GetWarehouseItemP(trn))
        consumed.insert(static_cast<BOWarehouseItem*>(used));
  if (!consumed.empty())
    for (DBLObj* item : items)
      if (consumed.count(item)) {
        BRError component(trn, process, kErrSuppliedItemIsComponent, static_cast<BOWarehouseItem*>(item)->GetCode(trn));
        break;
      }
  if (BOSite* site = process->GetCalculatedSiteP(trn))
    for (DBLObj* obj : items) {
      auto* item = static_cast<BOWarehouseItem*>(obj);
      BOSiteI* itemSite = item->GetSiteP(trn);
      if (!itemSite || itemSite == static_cast<BOSiteI*>(site)) continue;
      BRError otherSite(trn, process, kErrItemAtOtherSite, process->GetCode(trn));
      otherSite.AddParam(site->GetCode(trn));
      otherSite.AddParam(item->GetCode(trn));
      otherSite.AddParam(itemSite->GetCode(trn));
      break;
    }
  auto* lane = qsAsClass<BODistributionProcess>(process, qs_MetaInfo_.BODistributionProcessP);
  if (lane && lane->GetIsGeneric(trn) &&
      (!items.empty() || trn->GetIndexCount(process, info.planningWarehouseItemGroupPV) > 0))
    BRError generic(trn, process, kErrGenericLaneWithItems);
}

}  // namespace

const char16_t* const BOSourcingProcess::RegenerateDone_Str = u"BOSourceProcess_RegenerateDone_Str";
const char16_t* const BOSourcingProcess::ValidateCircular_Str = u"BOSourceProcess_ValidateCircular_Str";
const char16_t* const BOSourcingProcess::ItemsChanged_Str = u"BOSourcingProcess_ItemsChanged";

// ---------------------------------------------------------------------------------------------
// Triggers

void BOSourcingProcess::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  const auto& info = qsBOSourcingProcess_MetaInfo_;
  container->Add(new (std::nothrow) BRTrigger<BOSourcingProcess>(
      meta, u"BOSourcingProcess::SetChangeTypeFireTrigger", &SetChangeTypeFireTrigger, info.changeType,
      BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOSourcingProcess>(meta, u"BOSourcingProcess::SetValidate",
                                                                 &SetValidate, BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOSourcingProcess>(
      meta, u"BOSourcingProcess::SetFireTrigger", &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOSourcingProcess>(
      meta, u"BOSourcingProcess::AddFireTrigger", &AddFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
  container->Add(new (std::nothrow) BRTrigger<BOSourcingProcess>(
      meta, u"BOSourcingProcess::InsertOrRemoveWarehouseItemFireTrigger", &InsertOrRemoveWarehouseItemFireTrigger,
      info.warehouseItemPV, BRTriggerBase::FIRE_TRIGGERS));
  container->Add(new (std::nothrow) BRTrigger<BOSourcingProcess>(
      meta, u"BOSourcingProcess::InsertOrRemoveSourceStepValidate", &InsertOrRemoveSourceStepValidate,
      info.processStepPV, BRTriggerBase::VALIDATE));
  container->Add(new (std::nothrow) BRTrigger<BOSourcingProcess>(meta, u"BOSourcingProcess::DeleteNow", &DeleteNow,
                                                                 BRTriggerBase::NOW, true));
}

// The orders are those of the process when the change is applied: orders the application makes
// (regenerated copies) are not visited again, and each order is visited once.
void BOSourcingProcess::SetChangeTypeFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSourcingProcess* process = LiveProcess(trn, msg->objP);
  if (!process) return;
  const BOChangeType change = process->GetChangeType(trn);
  if (change == CT_DoNothing || !process->PostValidate(trn)) return;
  // Each order is asked for a few orders ahead of its turn.
  const DBVector orders = qsEntries(trn, process, qsBOSourcingProcess_MetaInfo_.supplyOrderPV);
  constexpr std::size_t kAhead = 4;
  for (std::size_t next = 0; next < orders.size(); ++next) {
    if (next + kAhead < orders.size()) qsPrefetch(orders[next + kAhead]);
    auto* order = static_cast<BOSupplyOrder*>(orders[next]);
    if (!order->IsDeleted(trn, false)) ApplyChange(trn, order, change);
  }
  process->SetChangeType(trn, CT_DoNothing);
  BRTrnTrigger<DBLObj>::Insert(trn, RegenerateDone_Str, process);
}

void BOSourcingProcess::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSourcingProcess* process = LiveProcess(trn, msg->objP);
  if (!process) return;
  process->PostValidate(trn);
  if (process->GetChangeType(trn) != CT_DoNothing) BRError changeLeft(trn, process, kErrChangeLeft);
}

void BOSourcingProcess::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSourcingProcess* process = LiveProcess(trn, msg->objP);
  if (!process) return;
  const auto& info = qsBOSourcingProcess_MetaInfo_;
  for (MTMemberI* member : {info.effectivityDate, info.expiryDate, info.orderQuantityIncrement,
                            info.orderGroupingHorizon, info.orderQuantityMethod, info.effectivityQty, info.expiryQty,
                            info.orderGroupingBucketTypeP})
    if (process->HasChanged(trn, member, false)) return process->SetReqToUpdateFlag(trn, true);
}

void BOSourcingProcess::AddFireTrigger(DBLObj_Traps_add* msg) {
  DBTransaction* trn = msg->trnP;
  BOSourcingProcess* process = LiveProcess(trn, msg->objP);
  if (process && !process->HasErrors(trn)) process->CompleteFields(trn);
}

// The process is only marked: the items it holds are checked once all the changes a pass delivers
// have been seen (CheckChangedItems), so that attaching n items costs in proportion to n.
void BOSourcingProcess::InsertOrRemoveWarehouseItemFireTrigger(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  if (BOSourcingProcess* process = LiveProcess(msg->trnP, msg->ownerP))
    BRTrnTrigger<DBLObj>::Insert(msg->trnP, ItemsChanged_Str, process);
}

// In the order of the processes' ids, so that the errors come in the same order in every run. The
// set is emptied first: a change made after this walk marks its process anew.
void BOSourcingProcess::CheckChangedItems(DBTransaction* trn) {
  BRTrnTrigger<DBLObj>* set = BRTrnTrigger<DBLObj>::FindTmp(trn, ItemsChanged_Str, false);
  if (!set || set->v.empty()) return;
  std::vector<BOSourcingProcess*> processes;
  processes.reserve(set->v.size());
  for (DBLObj* obj : set->v) processes.push_back(static_cast<BOSourcingProcess*>(obj));
  set->v.clear();
  std::sort(processes.begin(), processes.end(), [](const BOSourcingProcess* a, const BOSourcingProcess* b) {
    return a->GetObjectID() < b->GetObjectID();
  });
  for (BOSourcingProcess* process : processes)
    if (!process->IsDeleted(trn, false)) CheckHeldItems(trn, process);
}

void BOSourcingProcess::InsertOrRemoveSourceStepValidate(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSourcingProcess* process = LiveProcess(trn, msg->ownerP);
  if (process && !process->GetProcessStepSupplyingP(trn)) BRError noSupplying(trn, process, kErrNoSupplyingStep);
}

// The orders go first, the last of the index first, each through its own rules.
void BOSourcingProcess::DeleteNow(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  if (BOSourcingProcess* process = LiveProcess(trn, msg->objP)) {
    const DBVector orders = qsEntries(trn, process, qsBOSourcingProcess_MetaInfo_.supplyOrderPV);
    for (auto it = orders.rbegin(); it != orders.rend(); ++it)
      if (!(*it)->IsDeleted(trn, false)) (*it)->Delete(trn);
  }
  msg->PassOn();
}

// ---------------------------------------------------------------------------------------------
// Operations

bool BOSourcingProcess::PostValidate(DBTransaction* trn) {
  const auto& info = qsBOSourcingProcess_MetaInfo_;
  if (BOProcessStepI* supplying = GetProcessStepSupplyingP(trn)) {
    const RKString code = supplying->GetCode(trn);
    if (!DBIndex::Find(trn, this, info.processStepPV, &code)) {
      BRError notOwn(trn, this, kErrSupplyingStepNotOwn);
      return false;
    }
  }
  if (!ValidateCircularDef(trn) || !ValidateUnlinkedOperation(trn)) return false;

  const RKDouble maximum = GetMaxOrderQuantity(trn);
  const RKDouble minimum = GetMinOrderQuantity(trn);
  const RKDouble increment = GetOrderQuantityIncrement(trn);
  if (ExceedsMaximum(minimum, maximum)) {
    BRError minAboveMax(trn, this, kErrMinAboveMax, minimum);
    minAboveMax.AddParam(maximum);
  }
  if (ExceedsMaximum(increment, maximum)) {
    BRError incrementAboveMax(trn, this, kErrIncrementAboveMax, increment);
    incrementAboveMax.AddParam(maximum);
  }
  const RKDouble expiryQty = GetExpiryQty(trn);
  const RKDouble effectivityQty = GetEffectivityQty(trn);
  if (!expiryQty.IsZero() && RKDouble::Compare(effectivityQty, expiryQty) > 0) {
    BRError qtyWindow(trn, this, kErrEffectivityAboveExpiryQty, expiryQty);
    qtyWindow.AddParam(effectivityQty);
  }
  const RKDateTime expiry = GetExpiryDate(trn);
  if (!expiry.IsMinimum() && GetEffectivityDate(trn) > expiry) BRError dateWindow(trn, this, kErrEffectivityAfterExpiryDate);
  if (!GetProcessStepSupplyingP(trn)) BRError noSupplying(trn, this, kErrNoSupplyingStep);
  const BOOrderQuantityMethod method = GetOrderQuantityMethod(trn);
  if (method == OQM_BasedOnBucketType && !GetOrderGroupingBucketTypeP(trn))
    BRError noBucketType(trn, this, kErrGroupingWithoutBucketType);
  else if (method == OQM_BasedOnMaxLevel)
    BRError maxLevel(trn, this, kErrBasedOnMaxLevel);
  return true;
}

void BOSourcingProcess::SetModifyState(DBTransaction* trn, const BOChangeType& change) {
  if (IsAdded(trn, false) || IsDeleted(trn, false)) return;
  if (GetChangeType(trn) >= change) return;
  if (BRTrnTrigger<DBLObj>::Contains(trn, RegenerateDone_Str, this)) return;
  SetChangeType(trn, change);
}

void BOSourcingProcess::AddWarehouseItem(DBTransaction* trn, BOWarehouseItem* item, bool makeDefault) {
  DBIndex::InsertRemove(trn, this, qsBOSourcingProcess_MetaInfo_.warehouseItemPV, item, true);
  if (makeDefault) item->SetDefaultSourcingProcessP(trn, this);
}

void BOSourcingProcess::CopyFieldsTo(DBTransaction* trn, BOSourcingProcess* target) {
  target->SetDescription(trn, GetDescription(trn));
  target->SetSupplyTime(trn, GetSupplyTime(trn));
  target->SetCost(trn, GetCost(trn));
}

BOProcessStep* BOSourcingProcess::FindProcessStepWithType(DBTransaction* trn, BOProcessStepType type) {
  for (DBLObj* step : qsEntries(trn, this, qsBOSourcingProcess_MetaInfo_.processStepPV))
    if (AsStep(step)->GetType(trn) == type) return AsStep(step);
  return nullptr;
}

void BOSourcingProcess::SetReqToUpdateFlag(DBTransaction* trn, bool flag) {
  const auto& info = qsBOSourcingProcess_MetaInfo_;
  for (DBLObj* item : qsEntries(trn, this, info.warehouseItemPV))
    static_cast<BOWarehouseItem*>(item)->SetReqToUpdateFlag(trn, flag);
  for (DBLObj* group : qsEntries(trn, this, info.planningWarehouseItemGroupPV))
    static_cast<BOPlanningWarehouseItemGroup*>(group)->SetReqToUpdateFlag(trn, flag);
}

// Every step's walk shares what the walks before found: a step all of whose paths were walked
// without loop is not walked again, so the checks cost one visit of each link, not one of each path.
bool BOSourcingProcess::ValidateCircularDef(DBTransaction* trn) {
  std::vector<BOProcessStep*> path;
  std::unordered_set<const BOProcessStep*> checked;
  for (DBLObj* step : qsEntries(trn, this, qsBOSourcingProcess_MetaInfo_.processStepPV))
    if (!CheckLoop(trn, path, AsStep(step), checked)) return false;
  return true;
}

// Depth first along the successors, in index order, with a stack of its own: a long network does
// not run the rule out of stack. On a loop the path is left as it was found.
bool BOSourcingProcess::CheckLoop(DBTransaction* trn, std::vector<BOProcessStep*>& path, BOProcessStep* step,
                                  std::unordered_set<const BOProcessStep*>& checked) {
  if (checked.count(step)) return true;
  std::unordered_map<const BOProcessStep*, std::size_t> position;
  for (std::size_t i = 0; i < path.size(); ++i) position.emplace(path[i], i);
  struct Frame {
    BOProcessStep* step;
    DBVector successors;
    std::size_t next;
  };
  std::vector<Frame> frames;
  auto enter = [&](BOProcessStep* s) {
    if (auto found = position.find(s); found != position.end()) {
      BRError loop(trn, this, kErrStepLoop, LoopCodes(trn, path, found->second));
      return false;
    }
    position.emplace(s, path.size());
    path.push_back(s);
    frames.push_back({s, qsEntries(trn, s, qsBOProcessStep_MetaInfo_.processStepSuccPV), 0});
    return true;
  };
  if (!enter(step)) return false;
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next < top.successors.size()) {
      BOProcessStep* next = AsStep(top.successors[top.next++]);
      if (!checked.count(next) && !enter(next)) return false;
      continue;
    }
    checked.insert(top.step);
    position.erase(top.step);
    path.pop_back();
    frames.pop_back();
  }
  return true;
}

bool BOSourcingProcess::ValidateUnlinkedOperation(DBTransaction* trn) {
  const DBVector steps = qsEntries(trn, this, qsBOSourcingProcess_MetaInfo_.processStepPV);
  std::unordered_set<const BOProcessStep*> visited;
  for (DBLObj* step : steps)
    if (trn->GetIndexCount(step, qsBOProcessStep_MetaInfo_.processStepPredPV) == 0) {
      CheckUnlinkedOperation(trn, visited, AsStep(step));
      break;
    }
  if (visited.size() < steps.size()) BRError unlinked(trn, this, kErrUnlinkedSteps);
  return true;
}

void BOSourcingProcess::CheckUnlinkedOperation(DBTransaction* trn, std::unordered_set<const BOProcessStep*>& visited,
                                               BOProcessStep* step) {
  const auto& info = qsBOProcessStep_MetaInfo_;
  std::vector<BOProcessStep*> pending{step};
  while (!pending.empty()) {
    BOProcessStep* current = pending.back();
    pending.pop_back();
    if (!visited.insert(current).second) continue;
    for (MTIndexI* links : {info.processStepSuccPV, info.processStepPredPV})
      for (DBLObj* linked : qsEntries(trn, current, links))
        if (!visited.count(AsStep(linked))) pending.push_back(AsStep(linked));
  }
}
