// Forecasts and forecast consumption. A forecast's demand quantity is derived: its original quantity
// less what actual demand has consumed of it; inside the warehouse item's forecast time fence the
// unconsumed remainder is surplus, not demand. A consumption links one forecast to one base demand
// transaction (a demand or a historical demand) with the quantity consumed; its changes and its
// deletion keep the forecast's quantity current.
//
// Triggers of BOForecast, in registration order:
//   "BOForecast::SetFireTrigger"                set (any member)          fire-triggers  the class and subclasses
// Triggers of BOForecastConsumption, in registration order:
//   "BOForecastConsumption::DeleteNowTrigger"   delete                    immediate      the class and subclasses
//   "BOForecastConsumption::SetNowTrigger"      set (any member)          immediate      the class and subclasses
//   "BOForecastConsumption::SetFireTrigger"     set (quantity)            fire-triggers  the class and subclasses
//   "BOForecastConsumption::SetValidate"        set (any member)          validate       the class and subclasses
//
// Consumptions loaded onto one forecast in one transaction are many: the forecast is recalculated
// once for all the consumption changes that one fire-triggers pass delivers, not once per change.
// The immediate set trap marks the forecast whose consumptions changed (the one a consumption moves
// to and the one it leaves); the first delivery of such a change recalculates it and takes the mark
// away, so that the deliveries of the same pass that follow find nothing to do. A change made after
// that recalculation marks the forecast again, and its own delivery recalculates it.
#include <new>

#include "admin/BOParameter.h"
#include "classes/BODemandOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRDates.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"

namespace {

enum : long {
  kErrForecastOverConsumed = 20806,
  kErrTransactionOverConsuming = 20808,
};

// The forecasts whose consumptions changed since they were last recalculated by a consumption's
// delivery.
constexpr const char16_t* kConsumptionsChanged = u"BOForecast_ConsumptionsChanged";
using Forecasts = BRTrnTrigger<DBLObj>;

BOForecast* AsForecast(DBLObj* obj) { return qsAsClass<BOForecast>(obj, qs_MetaInfo_.BOForecastP); }
BOForecastConsumption* AsConsumption(DBLObj* obj) {
  return qsAsClass<BOForecastConsumption>(obj, qs_MetaInfo_.BOForecastConsumptionP);
}
BOForecast* ForecastOf(DBTransaction* trn, BOForecastConsumption* consumption) {
  return static_cast<BOForecast*>(consumption->GetForecastP(trn));
}
BOBaseTransaction* BaseOf(DBTransaction* trn, BOForecastConsumption* consumption) {
  return static_cast<BOBaseTransaction*>(consumption->GetBaseDemandTransactionP(trn));
}
bool IsLiving(DBTransaction* trn, DBLObj* obj) { return obj && !obj->IsDeleted(trn, false); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOForecast::InitTrigger(BRTriggerContainer* container) {
  // set of any member, fire-triggers: empty code, quantity within the original, recalculation.
  container->Add(new (std::nothrow) BRTrigger<BOForecast>(container->GetMetaP(), u"BOForecast::SetFireTrigger",
                                                          &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
}

void BOForecast::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOForecast* forecast = AsForecast(msg->objP);
  if (!IsLiving(trn, forecast)) return;
  // Forecasts are told apart by their due date: none keeps a code.
  forecast->SetCode(trn, RKString());
  const RKDouble original = forecast->GetOriginalQty(trn);
  if ((forecast->GetQuantity(trn) - original).IsPositive()) forecast->SetQuantity(trn, original);
  if (forecast->IsAdded(trn, false) || forecast->HasChanged(trn, qsBOOrder_MetaInfo_.dueDate, false) ||
      forecast->HasChanged(trn, qsBOForecast_MetaInfo_.originalQty, false))
    forecast->CalculateQuantity(trn, RKDateTime::minimum);
}

void BOForecastConsumption::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // delete, immediate: the forecast is recalculated without the consumption.
  container->Add(new (std::nothrow) BRTrigger<BOForecastConsumption>(
      meta, u"BOForecastConsumption::DeleteNowTrigger", &DeleteNowTrigger, BRTriggerBase::NOW, true));
  // set of any member, immediate: the forecast whose consumptions changed is marked.
  container->Add(new (std::nothrow) BRTrigger<BOForecastConsumption>(
      meta, u"BOForecastConsumption::SetNowTrigger", &SetNowTrigger, BRTriggerBase::NOW, true));
  // set of quantity, fire-triggers: the forecast is recalculated.
  container->Add(new (std::nothrow) BRTrigger<BOForecastConsumption>(
      meta, u"BOForecastConsumption::SetFireTrigger", &SetFireTrigger, qsBOForecastConsumption_MetaInfo_.quantity,
      BRTriggerBase::FIRE_TRIGGERS, true));
  // set of any member, validate: a base transaction consumes no more than its quantity.
  container->Add(new (std::nothrow) BRTrigger<BOForecastConsumption>(
      meta, u"BOForecastConsumption::SetValidate", &SetValidate, BRTriggerBase::VALIDATE, true));
}

void BOForecastConsumption::DeleteNowTrigger(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  BOForecastConsumption* consumption = AsConsumption(msg->objP);
  // The link is cleared with the deletion: read it first.
  BOForecast* forecast = consumption ? ForecastOf(trn, consumption) : nullptr;
  msg->PassOn();
  if (IsLiving(trn, forecast)) forecast->CalculateQuantity(trn, RKDateTime::minimum);
}

void BOForecastConsumption::SetNowTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  if (msg->memberP != qsBOForecastConsumption_MetaInfo_.quantity &&
      msg->memberP != qsBOForecastConsumption_MetaInfo_.forecastP)
    return;
  BOForecastConsumption* consumption = AsConsumption(msg->objP);
  if (!IsLiving(trn, consumption)) return;
  if (BOForecast* forecast = ForecastOf(trn, consumption)) Forecasts::Insert(trn, kConsumptionsChanged, forecast);
  // A consumption moved away: the forecast it leaves counts one consumption less, and a delivery of
  // this pass that has recalculated it already must not be taken for current.
  if (msg->memberP == qsBOForecastConsumption_MetaInfo_.forecastP && msg->oldValueP)
    if (DBLObj* left = *static_cast<DBLObj* const*>(msg->oldValueP)) Forecasts::Insert(trn, kConsumptionsChanged, left);
}

void BOForecastConsumption::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOForecastConsumption* consumption = AsConsumption(msg->objP);
  if (!IsLiving(trn, consumption) || !consumption->HasChanged(trn, qsBOForecastConsumption_MetaInfo_.quantity, true))
    return;
  BOForecast* forecast = ForecastOf(trn, consumption);
  if (!forecast) return;
  // Recalculated already since its consumptions last changed: the result would be the same.
  if (!Forecasts::Contains(trn, kConsumptionsChanged, forecast)) return;
  Forecasts::Remove(trn, kConsumptionsChanged, forecast);
  if (IsLiving(trn, forecast)) forecast->CalculateQuantity(trn, RKDateTime::minimum);
}

void BOForecastConsumption::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOForecastConsumption* consumption = AsConsumption(msg->objP);
  if (!IsLiving(trn, consumption)) return;
  if (!consumption->HasChanged(trn, qsBOForecastConsumption_MetaInfo_.baseDemandTransactionP, false) &&
      !consumption->HasChanged(trn, qsBOForecastConsumption_MetaInfo_.quantity, false))
    return;
  BOBaseTransaction* base = BaseOf(trn, consumption);
  if (!base) return;
  const RKDouble consumed = base->CalculateForecastConsumptionQuantity(trn, nullptr, nullptr);
  if ((consumed - base->GetQuantity(trn)).IsPositive()) BRError overConsuming(trn, base, kErrTransactionOverConsuming);
}

// ---------------------------------------------------------------------------------------------
// Forecast

void BOForecast::CalculateQuantity(DBTransaction* trn, const RKDateTime& now) {
  const RKDateTime fenceStart = now.IsMinimum() ? BOParameter::GetPlannerStartDate(trn) : now;
  BOWarehouseItemI* item = GetWarehouseItemP(trn);
  if (!item) return;
  const RKDateTime fenceEnd = brdates::After(
      fenceStart, static_cast<std::int64_t>(item->GetPVOForecastTimeFence(RKSmartPtr<DBTransactionI>(trn))));
  const RKDouble consumed = CalculateConsumedQuantity(trn, nullptr);
  const RKDouble original = GetOriginalQty(trn);
  if ((consumed - original).IsPositive()) {
    BRError overConsumed(trn, this, kErrForecastOverConsumed);
    return;
  }
  const RKDouble remainder = original - consumed;
  if (GetDueDate(trn) < fenceEnd) {
    SetSurplusQty(trn, remainder);
    SetQuantity(trn, RKDouble(0.0));
  } else {
    SetSurplusQty(trn, RKDouble(0.0));
    SetQuantity(trn, remainder);
  }
}

RKDouble BOForecast::CalculateConsumedQuantity(DBTransaction* trn, BOBaseTransaction* base) {
  RKDouble consumed = 0.0;
  for (DBLObj* obj : qsEntries(trn, this, qsBOForecast_MetaInfo_.forecastConsumptionPV)) {
    auto* consumption = static_cast<BOForecastConsumption*>(obj);
    if (base && BaseOf(trn, consumption) != base) continue;
    consumed = consumed + consumption->GetQuantity(trn);
  }
  return consumed;
}

bool BOForecast::CalculateQuantityNow(DBTransaction* trn) {
  if (!GetQuantity(trn).IsPositive()) return DeleteNow(trn);
  if (auto* transaction = static_cast<BODemandOrderTransaction*>(GetDemandOrderTransactionP(trn)))
    transaction->CalculateQuantity(trn);
  return true;
}

bool BOForecast::DeleteNow(DBTransaction* trn) {
  if (auto* transaction = static_cast<BODemandOrderTransaction*>(GetDemandOrderTransactionP(trn)))
    transaction->DeleteNow(trn);
  return true;
}

BOForecast* BOForecast::AddForecast(DBTransaction* trn, const RKDateTime& dueDate, const RKDouble& quantity,
                                    const RKDouble& originalQty, const RKString& comment, BOWarehouseItem* item) {
  auto* forecast = static_cast<BOForecast*>(Add(trn));
  if (!forecast) return nullptr;
  forecast->SetDueDate(trn, dueDate);
  forecast->SetQuantity(trn, quantity);
  forecast->SetOriginalQty(trn, originalQty);
  forecast->SetComment(trn, comment);
  forecast->SetWarehouseItemP(trn, item);
  return forecast;
}

// ---------------------------------------------------------------------------------------------
// Forecast consumption

BOForecastConsumption* BOForecastConsumption::AddForecastConsumption(DBTransaction* trn, const RKDouble& quantity,
                                                                     BOForecast* forecast, BODemandTransaction* demand,
                                                                     BOHistoricalDemandTransaction* historical) {
  BOBaseTransaction* base = demand ? static_cast<BOBaseTransaction*>(demand) : historical;
  // One consumption per forecast and base transaction: a second one adds to the first.
  if (forecast && base) {
    const DBLObj* key = base;
    if (DBLObj* found = DBIndex::Find(trn, forecast, qsBOForecast_MetaInfo_.forecastConsumptionPV, &key)) {
      auto* consumption = static_cast<BOForecastConsumption*>(found);
      consumption->SetQuantity(trn, consumption->GetQuantity(trn) + quantity);
      return consumption;
    }
  }
  auto* consumption = static_cast<BOForecastConsumption*>(Add(trn));
  if (!consumption) return nullptr;
  consumption->SetQuantity(trn, quantity);
  consumption->SetForecastP(trn, forecast);
  consumption->SetBaseDemandTransactionP(trn, base);
  return consumption;
}

// The delete trap recalculates the forecast without the consumption. It is not recalculated before
// as well: with the consumption still counted, a consumption deleted to cure an over-consumption
// would raise 20806 on a forecast that ends within its original quantity.
void BOForecastConsumption::DeleteNow(DBTransaction* trn) { Del(trn); }
