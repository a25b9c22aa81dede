// Recommendations: the status rules every kind shares, then the kinds that name one transaction
// (use target inventory, skip demand, skip supply): their creators and what they write.
//
// Triggers of BORecommendation, in registration order:
//   "BORecommendation::ValidateStatus"   set (status)   fire-triggers   BORecommendation and subclasses
//   "BORecommendation::SetFireTrigger"   set (status)   fire-triggers   BORecommendation and subclasses
#include <new>

#include "classes/IBORcm.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/recommendations/BRRecommendationCreation.h"

namespace {

enum : long {
  kErrStatusFrozen = 20062,
};

// A recommendation of the message that is still there.
BORecommendation* LiveRecommendation(DBLObj_Traps_set* msg) {
  auto* rcm = qsAsClass<BORecommendation>(msg->objP, qs_MetaInfo_.BORecommendationP);
  return rcm && !rcm->IsDeleted(msg->trnP, false) ? rcm : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BORecommendation::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of status, fire-triggers: a status leaves RS_New once.
  container->Add(new (std::nothrow) BRTrigger<BORecommendation>(meta, u"BORecommendation::ValidateStatus",
                                                                &ValidateStatus, qsBORecommendation_MetaInfo_.status,
                                                                BRTriggerBase::FIRE_TRIGGERS, true));
  // set of status, fire-triggers: an accepted recommendation is carried out.
  container->Add(new (std::nothrow) BRTrigger<BORecommendation>(meta, u"BORecommendation::SetFireTrigger",
                                                                &SetFireTrigger, qsBORecommendation_MetaInfo_.status,
                                                                BRTriggerBase::FIRE_TRIGGERS, true));
}

// A recommendation made in an earlier transaction may change its status only while it is new.
void BORecommendation::ValidateStatus(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BORecommendation* rcm = LiveRecommendation(msg);
  if (!rcm || rcm->IsAdded(trn, false) || !msg->oldValueP) return;
  if (qsTy_BORecommendationStatus::Read(msg->oldValueP) != RS_New) BRError frozen(trn, rcm, kErrStatusFrozen);
}

// Accepting a recommendation carries it out. One born accepted was carried out by its creator;
// one made new and accepted in the same transaction is carried out here, so that no accepted
// recommendation is left undone (its status is frozen from then on).
void BORecommendation::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BORecommendation* rcm = LiveRecommendation(msg);
  if (!rcm || !rcm->IsApplied(trn)) return;
  brrcm::CarryOut(trn, rcm);
}

// ---------------------------------------------------------------------------------------------
// Recommendations about one transaction

namespace {

// The text naming the transaction: its code, and the unique code of its order when it has one.
RKString TransactionText(DBTransaction* trn, BOTransaction* transaction) {
  RKString text = transaction->GetCode(trn);
  if (BOOrderI* order = transaction->GetOrderP(trn)) {
    text += RKString(u" (");
    text += order->GetUniqueCode(trn);
    text += u')';
  }
  return text;
}

// The date, quantity, transaction text, warehouse item and status, in that order: the three kinds
// store the same values, each in members of its own.
template <class X>
void SetTransactionValues(DBTransaction* trn, X* rcm, BOTransaction* transaction, BOWarehouseItem* item,
                          const RKDouble& quantity, const RKDateTime& date, BORecommendationStatus status) {
  rcm->SetRcmDate(trn, date);
  rcm->SetRcmQty(trn, quantity);
  rcm->SetTransactionCode(trn, TransactionText(trn, transaction));
  rcm->SetWarehouseItemP(trn, item);
  rcm->SetStatus(trn, status);
}

}  // namespace

void BOUseTargetInventoryRcm::SetBaseValues(DBTransaction* trn, BOTransaction* transaction, BOWarehouseItem* item,
                                            const RKDouble& quantity, const RKDateTime& date,
                                            BORecommendationStatus status) {
  SetTransactionValues(trn, this, transaction, item, quantity, date, status);
}
void BOSkipDemandRcm::SetBaseValues(DBTransaction* trn, BOTransaction* transaction, BOWarehouseItem* item,
                                    const RKDouble& quantity, const RKDateTime& date, BORecommendationStatus status) {
  SetTransactionValues(trn, this, transaction, item, quantity, date, status);
}
void BOSkipSupplyRcm::SetBaseValues(DBTransaction* trn, BOTransaction* transaction, BOWarehouseItem* item,
                                    const RKDouble& quantity, const RKDateTime& date, BORecommendationStatus status) {
  SetTransactionValues(trn, this, transaction, item, quantity, date, status);
}

BOUseTargetInventoryRcm* BOUseTargetInventoryRcm::AddUseTargetInventoryRcm(DBTransaction* trn,
                                                                           BODemandTransaction* transaction,
                                                                           BOWarehouseItem* item,
                                                                           const RKDouble& quantity,
                                                                           const RKDateTime& date,
                                                                           BORecommendationStatus status) {
  BOTransaction* named = transaction;
  return brrcm::AddRecommendation<BOUseTargetInventoryRcm>(trn, named, item, quantity, date, status);
}
BOSkipDemandRcm* BOSkipDemandRcm::AddSkipDemandRcm(DBTransaction* trn, BODemandTransaction* transaction,
                                                   BOWarehouseItem* item, const RKDouble& quantity,
                                                   const RKDateTime& date, BORecommendationStatus status) {
  BOTransaction* named = transaction;
  return brrcm::AddRecommendation<BOSkipDemandRcm>(trn, named, item, quantity, date, status);
}
BOSkipSupplyRcm* BOSkipSupplyRcm::AddSkipSupplyRcm(DBTransaction* trn, BOSupplyTransaction* transaction,
                                                   BOWarehouseItem* item, const RKDouble& quantity,
                                                   const RKDateTime& date, BORecommendationStatus status) {
  BOTransaction* named = transaction;
  return brrcm::AddRecommendation<BOSkipSupplyRcm>(trn, named, item, quantity, date, status);
}
