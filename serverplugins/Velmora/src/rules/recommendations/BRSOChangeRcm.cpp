// Change recommendations: cancel, expedite or postpone, increase or decrease one supply order. The
// rules that keep an order's open changes consistent and clear those whose order has gone, then
// what each kind writes when it is made, how it is carried out, and its creators.
//
// Triggers of BOSOChangeRcm, in registration order:
//   "BOSOChangeRcm::SetFireTrigger"   set (supplyOrderP)   fire-triggers   BOSOChangeRcm and subclasses
//   "BOSOChangeRcm::SetValidate"      set (supplyOrderP)   validate        BOSOChangeRcm and subclasses
#include <new>

#include "classes/BOSupplyOrder.h"
#include "classes/IBORcm.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/recommendations/BRRecommendationCreation.h"

namespace {

enum : long {
  kErrTwoDateChanges = 20901,
  kErrTwoQuantityChanges = 20902,
  kErrTwoCancels = 20903,
  kErrCancelAndQuantityChange = 20904,
};

// A change recommendation of the message that is still there.
BOSOChangeRcm* LiveChange(DBLObj_Traps_set* msg) {
  auto* rcm = qsAsClass<BOSOChangeRcm>(msg->objP, qs_MetaInfo_.BOSOChangeRcmP);
  return rcm && !rcm->IsDeleted(msg->trnP, false) ? rcm : nullptr;
}

// The open (not accepted) change recommendations of one order, by what they change.
struct OpenChanges {
  int dates = 0;
  int quantities = 0;
  int cancels = 0;
};

OpenChanges CountOpenChanges(DBTransaction* trn, BOSupplyOrder* order) {
  OpenChanges open;
  for (DBLObj* obj : qsEntries(trn, order, qsBOSupplyOrder_MetaInfo_.SOChangeRcmPV)) {
    auto* rcm = static_cast<BOSOChangeRcm*>(obj);
    if (rcm->IsApplied(trn)) continue;
    switch (rcm->GetCalculatedAction()) {
      case CRA_Postpone:
      case CRA_Expedite: ++open.dates; break;
      case CRA_Decrease:
      case CRA_Increase: ++open.quantities; break;
      case CRA_Cancel: ++open.cancels; break;
      default: break;
    }
  }
  return open;
}

BOSupplyOrder* SupplyOrderOf(DBTransaction* trn, const BOSOChangeRcm* rcm) {
  return static_cast<BOSupplyOrder*>(rcm->GetSupplyOrderP(trn));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOSOChangeRcm::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of supplyOrderP, fire-triggers: a change whose order has gone goes too.
  container->Add(new (std::nothrow) BRTrigger<BOSOChangeRcm>(meta, u"BOSOChangeRcm::SetFireTrigger", &SetFireTrigger,
                                                             qsBOSOChangeRcm_MetaInfo_.supplyOrderP,
                                                             BRTriggerBase::FIRE_TRIGGERS, true));
  // set of supplyOrderP, validate: one open change of each sort per order.
  container->Add(new (std::nothrow) BRTrigger<BOSOChangeRcm>(meta, u"BOSOChangeRcm::SetValidate", &SetValidate,
                                                             qsBOSOChangeRcm_MetaInfo_.supplyOrderP,
                                                             BRTriggerBase::VALIDATE, true));
}

// A change left without order deletes itself, except an accepted cancel: it records the
// cancellation (the order's code stays in deletedSupplyOrder).
void BOSOChangeRcm::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSOChangeRcm* rcm = LiveChange(msg);
  if (!rcm || rcm->GetSupplyOrderP(trn)) return;
  if (rcm->GetCalculatedAction() == CRA_Cancel && rcm->IsApplied(trn)) return;
  rcm->Delete(trn);
}

// Over the open changes of the order the recommendation now names: at most one date change, one
// quantity change and one cancel, and no cancel beside a quantity change.
void BOSOChangeRcm::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSOChangeRcm* rcm = LiveChange(msg);
  if (!rcm || msg->memberP != qsBOSOChangeRcm_MetaInfo_.supplyOrderP) return;
  BOSupplyOrder* order = SupplyOrderOf(trn, rcm);
  if (!order) return;
  const OpenChanges open = CountOpenChanges(trn, order);
  const RKString code = order->GetCode(trn);
  if (open.dates > 1) BRError twoDates(trn, order, kErrTwoDateChanges, code);
  if (open.quantities > 1) BRError twoQuantities(trn, order, kErrTwoQuantityChanges, code);
  if (open.cancels > 1) BRError twoCancels(trn, order, kErrTwoCancels, code);
  if (open.cancels > 0 && open.quantities > 0) BRError cancelAndQuantity(trn, order, kErrCancelAndQuantityChange, code);
}

// ---------------------------------------------------------------------------------------------
// What each kind writes

void BOSOChangeRcm::SetOrderValues(DBTransaction* trn, BOSupplyOrder* order, BORecommendationStatus status) {
  SetSupplyOrderP(trn, order);
  SetWarehouseItemP(trn, order->GetWarehouseItemP(trn));
  SetStatus(trn, status);
}

void BOCancelRcm::SetBaseValues(DBTransaction* trn, BOSupplyOrder* order, BORecommendationStatus status) {
  SetDeletedSupplyOrder(trn, order->GetCode(trn));
  SetOrderValues(trn, order, status);
}

// The order is asked for at the recommended date whatever the status: a planned order asked for
// after its planned end no longer holds to the planning constraints of its steps.
void BODateChangeRcm::SetBaseValues(DBTransaction* trn, const RKDateTime& date, BOSupplyOrder* order,
                                    BORecommendationStatus status) {
  SetRcmDate(trn, date);
  SetInitialDate(trn, order->GetDueDate(trn));
  SetOrderValues(trn, order, status);
  order->SetRequestedDate(trn, date);
  auto* planned = qsAsClass<BOPlannedSupplyOrder>(order, qs_MetaInfo_.BOPlannedSupplyOrderP);
  if (!planned || !(planned->GetRequestedDate(trn) > planned->GetPlannedEndDate(trn))) return;
  for (DBLObj* step : qsEntries(trn, planned, qsBOPlannedSupplyOrder_MetaInfo_.SOStepPV)) {
    const DBVector constraints = qsEntries(trn, step, qsBOSOStep_MetaInfo_.planningConstraintPV);
    for (auto it = constraints.rbegin(); it != constraints.rend(); ++it) (*it)->Del(trn);
  }
}

void BOQuantityChangeRcm::SetBaseValues(DBTransaction* trn, const RKDouble& quantity, BOSupplyOrder* order,
                                        BORecommendationStatus status) {
  SetRcmQty(trn, quantity);
  SetInitialQty(trn, order->GetQuantity(trn));
  SetOrderValues(trn, order, status);
}

// ---------------------------------------------------------------------------------------------
// Carrying a change out. A change made without its order (through Add and the setters) has
// nothing to change.

void BOCancelRcm::ApplyRcm(DBTransaction* trn) {
  if (BOSupplyOrder* order = SupplyOrderOf(trn, this)) order->DeleteNow(trn);
}

void BODateChangeRcm::ApplyRcm(DBTransaction* trn) {
  BOSupplyOrder* order = SupplyOrderOf(trn, this);
  if (!order) return;
  order->SetDueDate(trn, GetRcmDate(trn));
  order->CalculateDueDateNow(trn);
}

void BOQuantityChangeRcm::ApplyRcm(DBTransaction* trn) {
  BOSupplyOrder* order = SupplyOrderOf(trn, this);
  if (!order) return;
  order->SetQuantity(trn, GetRcmQty(trn));
  order->CalculateQuantityNow(trn);
}

// ---------------------------------------------------------------------------------------------
// Creators

BOCancelRcm* BOCancelRcm::AddCancelRcm(DBTransaction* trn, BOSupplyOrder* order, BORecommendationStatus status) {
  return brrcm::AddRecommendation<BOCancelRcm>(trn, order, status);
}
BOExpediteRcm* BOExpediteRcm::AddExpediteRcm(DBTransaction* trn, const RKDateTime& date, BOSupplyOrder* order,
                                             BORecommendationStatus status) {
  return brrcm::AddRecommendation<BOExpediteRcm>(trn, date, order, status);
}
BOPostponeRcm* BOPostponeRcm::AddPostponeRcm(DBTransaction* trn, const RKDateTime& date, BOSupplyOrder* order,
                                             BORecommendationStatus status) {
  return brrcm::AddRecommendation<BOPostponeRcm>(trn, date, order, status);
}
BOIncreaseRcm* BOIncreaseRcm::AddIncreaseRcm(DBTransaction* trn, const RKDouble& quantity, BOSupplyOrder* order,
                                             BORecommendationStatus status) {
  return brrcm::AddRecommendation<BOIncreaseRcm>(trn, quantity, order, status);
}
BODecreaseRcm* BODecreaseRcm::AddDecreaseRcm(DBTransaction* trn, const RKDouble& quantity, BOSupplyOrder* order,
                                             BORecommendationStatus status) {
  return brrcm::AddRecommendation<BODecreaseRcm>(trn, quantity, order, status);
}
