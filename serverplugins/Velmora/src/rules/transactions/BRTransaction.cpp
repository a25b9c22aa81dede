// Transactions: the rules every supply and demand transaction shares. A change of quantity or
// warehouse item marks the item for re-planning and trims the allocations (a quantity that falls to
// zero deletes the transaction with them), a date change only marks the item; the type check and
// post-validation of the kind run at every validation. Beside the traps: the base values every
// creator sets, the quantity from the bill-of-material factors, the date from the order step, and
// the forecast consumptions given back when a demand shrinks.
//
// Triggers of BOTransaction, in registration order:
//   "BOTransaction::SetFireTrigger"  set (any member)  fire-triggers  BOTransaction and subclasses
//   "TrnSetValidate"                 set (any member)  validate       BOTransaction and subclasses
#include <algorithm>
#include <new>
#include <vector>

#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRTrigger.h"
#include "rules/transactions/BRAvailableQty.h"

namespace {

BOTransaction* AsTransaction(DBLObj* obj) { return qsAsClass<BOTransaction>(obj, qs_MetaInfo_.BOTransactionP); }

// Whether the message being delivered for the transaction is for the member.
bool IsChangeOf(DBTransaction* trn, BOTransaction* transaction, MTMemberI* member) {
  return transaction->HasChanged(trn, member, true);
}

// The bill-of-material base and constant of the transaction: the order's quantity (per order) or
// the step's quantity to supply (per step); the constant only while nothing is supplied.
struct BomFactors {
  RKDouble base = 1.0;
  RKDouble constant = 0.0;
};
BomFactors FactorsOf(DBTransaction* trn, BOTransaction* transaction) {
  BomFactors factors;
  switch (transaction->CalculateBomItemType(trn)) {
    case BQQ_SO: {
      BOOrderI* order = transaction->GetOrderP(trn);
      if (!order) break;
      factors.base = order->GetQuantity(trn);
      auto* supply = qsAsClass<BOSupplyOrder>(order, qs_MetaInfo_.BOSupplyOrderP);
      if (supply && supply->GetQtySupplied(trn).IsZero())
        factors.constant = transaction->CalculateBomItemConstantQty(trn);
      break;
    }
    case BQQ_SOStep: {
      BOSOStepI* step = transaction->GetCalculatedSOStepP(trn);
      if (!step) break;
      factors.base = step->GetQtyToSupply(trn);
      if (step->GetQtySupplied(trn).IsZero()) factors.constant = transaction->CalculateBomItemConstantQty(trn);
      break;
    }
    default:
      break;
  }
  return factors;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOTransaction::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of any member, fire-triggers: re-planning mark, allocation trimming, deletion at zero.
  container->Add(new (std::nothrow) BRTrigger<BOTransaction>(meta, u"BOTransaction::SetFireTrigger", &SetFireTrigger,
                                                             BRTriggerBase::FIRE_TRIGGERS, true));
  // set of any member, validate: the kind's type check and post-validation.
  container->Add(new (std::nothrow) BRTrigger<BOTransaction>(meta, u"TrnSetValidate", &SetValidate,
                                                             BRTriggerBase::VALIDATE, true));
}

void BOTransaction::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOTransaction* transaction = AsTransaction(msg->objP);
  if (!transaction || transaction->IsDeleted(trn, false)) return;
  brtransactions::ForgetAvailableQuantities(trn);

  auto* item = static_cast<BOWarehouseItem*>(transaction->GetWarehouseItemP(trn));
  if (item && IsChangeOf(trn, transaction, qsBOBaseTransaction_MetaInfo_.date)) item->SetReqToUpdateFlag(trn, true);
  if (!IsChangeOf(trn, transaction, qsBOBaseTransaction_MetaInfo_.quantity) &&
      !IsChangeOf(trn, transaction, qsBOTransaction_MetaInfo_.warehouseItemP))
    return;
  if (item) item->SetReqToUpdateFlag(trn, true);

  const RKDouble quantity = transaction->GetQuantity(trn);
  if (quantity.IsPositive())
    transaction->CalculateAllocationsQuantity(trn);
  else if (quantity.IsZero() && !transaction->IsSupplyToOrder(trn))
    transaction->DeleteNow(trn);
  // A negative quantity is left as it is.
}

void BOTransaction::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOTransaction* transaction = AsTransaction(msg->objP);
  if (!transaction || transaction->IsDeleted(trn, false)) return;
  if (transaction->HasChanged(trn, qsBOTransaction_MetaInfo_.type, false)) transaction->ValidateType(trn);
  // Its allocations keep to one warehouse item.
  if (IsChangeOf(trn, transaction, qsBOTransaction_MetaInfo_.warehouseItemP))
    brtransactions::CheckAllocationItems(trn, transaction);
  transaction->PostValidate(trn);
}

// ---------------------------------------------------------------------------------------------
// Operations

void BOTransaction::SetBaseValues(DBTransaction* trn, BOTransactionType type, BOWarehouseItem* wi) {
  SetCode(trn, RKString::Format("%09d", GetObjectID()));
  SetWarehouseItemP(trn, wi);
  SetType(trn, type);
}

void BOTransaction::CalculateQuantity(DBTransaction* trn) {
  const BomFactors factors = FactorsOf(trn, this);
  const RKDouble quantity = factors.base * CalculateBomItemQty(trn) + factors.constant;
  if (quantity.IsNegative()) {
    DeleteNow(trn);
    return;
  }
  SetQuantity(trn, quantity);
  CalculateAllocationsQuantity(trn);
}

// The planned date (with transfer delay) of the transaction's step, else its due date.
void BOTransaction::CalculateDate(DBTransaction* trn) {
  auto* step = static_cast<BOSOStep*>(GetCalculatedSOStepP(trn));
  RKDateTime date = step ? step->GetPlannedDateWithDelay(trn) : RKDateTime::minimum;
  if (date == RKDateTime::minimum) date = CalculateDueDate(trn);
  SetDate(trn, date);
}

// Transactions of every kind are accepted here; the supply and demand kinds check their own.
void BOTransaction::ValidateType(DBTransaction*) {}

void BOBaseTransaction::AdjustForecastConsumption(DBTransaction* trn) {
  MTIndexI* index = GetFCIndexP(trn);
  if (!index) return;
  const RKDouble quantity = GetQuantity(trn);
  RKDouble consumed = CalculateForecastConsumptionQuantity(trn, nullptr, nullptr);
  if (!(consumed - quantity).IsPositive()) return;

  // The consumptions by their forecasts' due dates, the earliest first (a consumption without
  // forecast first of all); equal dates keep the index order.
  struct Consumption {
    BOForecastConsumption* consumption;
    RKDateTime due;
  };
  std::vector<Consumption> consumptions;
  for (DBLObj* obj : qsEntries(trn, this, index)) {
    auto* consumption = qsAsClass<BOForecastConsumption>(obj, qs_MetaInfo_.BOForecastConsumptionP);
    if (!consumption) continue;
    BOForecastI* forecast = consumption->GetForecastP(trn);
    consumptions.push_back({consumption, forecast ? forecast->GetDueDate(trn) : RKDateTime::minimum});
  }
  std::stable_sort(consumptions.begin(), consumptions.end(),
                   [](const Consumption& a, const Consumption& b) { return a.due < b.due; });

  for (const Consumption& c : consumptions) {
    const RKDouble excess = consumed - quantity;
    if (!excess.IsPositive()) break;
    const RKDouble own = c.consumption->GetQuantity(trn);
    const RKDouble given = (excess - own).IsPositive() ? own : excess;
    c.consumption->SetQuantity(trn, own - given);
    consumed = consumed - given;
  }
}
