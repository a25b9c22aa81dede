// The stock of a warehouse item: one transaction of type TT_OnHandQty, coded with the item's code and
// dated at the minimum date, a supply while the stock is not negative and a demand of its absolute
// value while it is. It is found by that key in the item's transaction index, never by its place
// there: an undated transaction of another code may sort before it.
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

namespace {

BOWarehouseItem* AsWarehouseItem(DBLObj* obj) {
  return qsAsClass<BOWarehouseItem>(obj, qs_MetaInfo_.BOWarehouseItemP);
}

bool IsSupply(const DBLObj* transaction) { return qsIsOfClass(transaction, qs_MetaInfo_.BOSupplyTransactionP); }
bool IsDemand(const DBLObj* transaction) { return qsIsOfClass(transaction, qs_MetaInfo_.BODemandTransactionP); }

// A new on-hand transaction of the kind XI: its warehouse item, type, code and date, in that order.
template <class XI>
BOTransaction* AddOnHand(DBTransaction* trn, BOWarehouseItem* item, const RKString& code) {
  XI* transaction = XI::Add(trn);
  if (!transaction) return nullptr;
  transaction->SetWarehouseItemP(trn, item);
  transaction->SetType(trn, TT_OnHandQty);
  transaction->SetCode(trn, code);
  transaction->SetDate(trn, RKDateTime::minimum);
  return transaction;
}

// The stock allocated from the on-hand supply with allocations of that type; 0 without on-hand
// transaction and while the stock is negative (a demand holds it).
RKDouble AllocatedOnHand(DBTransaction* trn, BOWarehouseItem* item, BOAllocType type) {
  BOTransaction* onHand = item->GetOnHandQtyTrn(trn);
  if (!onHand || onHand->GetSignedQuantity(trn).IsNegative()) return 0.0;
  return onHand->GetAllocatedQty(trn, type);
}

}  // namespace

BOTransaction* BOWarehouseItem::GetOnHandQtyTrn(DBTransaction* trn) {
  const RKDateTime date = RKDateTime::minimum;
  const RKString code = GetCode(trn);
  DBLObj* found = DBIndex::Find(trn, this, qsBOWarehouseItem_MetaInfo_.transactionPV, &date, &code);
  if (!IsSupply(found) && !IsDemand(found)) return nullptr;
  auto* transaction = static_cast<BOTransaction*>(found);
  return transaction->GetType(trn) == TT_OnHandQty ? transaction : nullptr;
}

// A transaction of the wrong kind for the new quantity goes through its own delete, which takes its
// allocations first: the demands it supplied keep sound allocations.
void BOWarehouseItem::SetOnHandQuantity(DBTransaction* trn, const RKDouble& quantity) {
  const bool negative = quantity.IsNegative();
  BOTransaction* onHand = GetOnHandQtyTrn(trn);
  if (onHand && IsSupply(onHand) == negative) {
    onHand->DeleteNow(trn);
    onHand = nullptr;
  }
  if (!onHand) {
    const RKString code = GetCode(trn);
    onHand = negative ? AddOnHand<BODemandTransactionI>(trn, this, code)
                      : AddOnHand<BOSupplyTransactionI>(trn, this, code);
    if (!onHand) return;
  }
  onHand->SetQuantity(trn, negative ? -quantity : quantity);
}

void BOWarehouseItem::GetValueonHandQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  BOWarehouseItem* item = AsWarehouseItem(obj);
  if (!item) return;
  BOTransaction* onHand = item->GetOnHandQtyTrn(trn);
  *static_cast<RKDouble*>(value) = onHand ? onHand->GetSignedQuantity(trn) : RKDouble(0.0);
}
void BOWarehouseItem::SetValueonHandQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  if (BOWarehouseItem* item = AsWarehouseItem(obj)) item->SetOnHandQuantity(trn, *static_cast<const RKDouble*>(value));
}
void BOWarehouseItem::GetValuetempAllocatedOnHandQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*,
                                                     void* value) {
  if (BOWarehouseItem* item = AsWarehouseItem(obj))
    *static_cast<RKDouble*>(value) = AllocatedOnHand(trn, item, AT_Temporary);
}
void BOWarehouseItem::GetValuefirmAllocatedOnHandQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*,
                                                     void* value) {
  if (BOWarehouseItem* item = AsWarehouseItem(obj))
    *static_cast<RKDouble*>(value) = AllocatedOnHand(trn, item, AT_Firm);
}
