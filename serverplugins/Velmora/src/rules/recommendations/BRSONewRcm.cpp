// New supply recommendations: a new planned order through a sourcing process, or a substitution
// order from another warehouse item. The rule that clears an accepted one whose order has gone,
// then what each kind writes when it is made, how it is carried out, and its creators.
//
// Triggers of BOSONewRcm, in registration order:
//   "BOSONewRcm::SetPlannedSupplyOrderPFireTrigger"   set (plannedSupplyOrderP)   fire-triggers   BOSONewRcm
//                                                     and subclasses
#include <new>

#include "classes/BOSupplyOrder.h"
#include "classes/IBORcm.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRTrigger.h"
#include "rules/recommendations/BRRecommendationCreation.h"

// ---------------------------------------------------------------------------------------------
// Triggers

void BOSONewRcm::InitTrigger(BRTriggerContainer* container) {
  // set of plannedSupplyOrderP, fire-triggers: an accepted recommendation goes with its order.
  container->Add(new (std::nothrow) BRTrigger<BOSONewRcm>(
      container->GetMetaP(), u"BOSONewRcm::SetPlannedSupplyOrderPFireTrigger", &SetPlannedSupplyOrderPFireTrigger,
      qsBOBaseSONewRcm_MetaInfo_.plannedSupplyOrderP, BRTriggerBase::FIRE_TRIGGERS, true));
}

void BOSONewRcm::SetPlannedSupplyOrderPFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* rcm = qsAsClass<BOSONewRcm>(msg->objP, qs_MetaInfo_.BOSONewRcmP);
  if (!rcm || rcm->IsDeleted(trn, false)) return;
  if (rcm->IsApplied(trn) && !rcm->GetPlannedSupplyOrderP(trn)) rcm->Delete(trn);
}

// ---------------------------------------------------------------------------------------------
// What each kind writes

void BOSONewRcm::SetBaseValues(DBTransaction* trn, BOSourcingProcess* process, BOWarehouseItem* item,
                               const RKDouble& quantity, const RKDateTime& date, BORecommendationStatus status,
                               BOPlannedSupplyOrder* order) {
  SetRcmDate(trn, date);
  SetRcmQty(trn, quantity);
  SetSourcingProcessP(trn, process);
  SetWarehouseItemP(trn, item);
  SetPlannedSupplyOrderP(trn, order);
  SetStatus(trn, status);
}

void BOSubstitutionSupplyRcm::SetBaseValues(DBTransaction* trn, BOWarehouseItem* substitutionItem,
                                            BOWarehouseItem* item, const RKDouble& quantity, const RKDateTime& date,
                                            BORecommendationStatus status) {
  SetRcmDate(trn, date);
  SetRcmQty(trn, quantity);
  SetSubstitutionWarehouseItemP(trn, substitutionItem);
  SetWarehouseItemP(trn, item);
  SetStatus(trn, status);
}

// ---------------------------------------------------------------------------------------------
// Carrying a new supply out

// The order given with the recommendation is planned again from its due date; without one, a
// planned order of the process's own kind is made through the process for the item (none for a
// process of another kind, or without item).
void BOSONewRcm::ApplyRcm(DBTransaction* trn) {
  auto* process = static_cast<BOSourcingProcess*>(GetSourcingProcessP(trn));
  if (!process) return;
  if (auto* given = static_cast<BOPlannedSupplyOrder*>(GetPlannedSupplyOrderP(trn))) {
    given->ResetPlannedDates(trn);
    given->SetTargetDate(trn, RKDateTime::minimum);
    given->SetRequestedDate(trn, RKDateTime::minimum);
    return;
  }
  auto* item = static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn));
  BOSupplyOrder* order =
      item ? item->AddSupplyOrderOfKind(trn, process, GetRcmQty(trn), GetRcmDate(trn), process) : nullptr;
  SetPlannedSupplyOrderP(trn, qsAsClass<BOPlannedSupplyOrder>(order, qs_MetaInfo_.BOPlannedSupplyOrderP));
}

// Each time it is carried out, a new substitution order.
void BOSubstitutionSupplyRcm::ApplyRcm(DBTransaction* trn) {
  BOSubstitutionOrder* order = BOSubstitutionOrder::AddSubstitutionOrder(
      trn, RKString(), static_cast<BOWarehouseItem*>(GetWarehouseItemP(trn)), GetRcmQty(trn), GetRcmDate(trn),
      SOS_Planned, static_cast<BOWarehouseItem*>(GetSubstitutionWarehouseItemP(trn)));
  SetPlannedSupplyOrderP(trn, order);
}

// ---------------------------------------------------------------------------------------------
// Creators

BOSONewRcm* BOSONewRcm::AddSONewRcm(DBTransaction* trn, BOSourcingProcess* process, BOWarehouseItem* item,
                                    const RKDouble& quantity, const RKDateTime& date, BORecommendationStatus status,
                                    BOPlannedSupplyOrder* order) {
  return brrcm::AddRecommendation<BOSONewRcm>(trn, process, item, quantity, date, status, order);
}

BOSubstitutionSupplyRcm* BOSubstitutionSupplyRcm::AddSubstitutionSupplyRcm(DBTransaction* trn,
                                                                           BOWarehouseItem* substitutionItem,
                                                                           BOWarehouseItem* item,
                                                                           const RKDouble& quantity,
                                                                           const RKDateTime& date,
                                                                           BORecommendationStatus status) {
  return brrcm::AddRecommendation<BOSubstitutionSupplyRcm>(trn, substitutionItem, item, quantity, date, status);
}
