// The quantities of a warehouse item, each a sum over its own transactions (one walk of its
// transaction index, whatever the size of the database), and the same quantities of an item, summed
// over its warehouse items. Every partial sum is an RKDouble, so that it snaps to zero below the
// precision.
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRIterator.h"

namespace {

BOWarehouseItem* AsWarehouseItem(DBLObj* obj) {
  return qsAsClass<BOWarehouseItem>(obj, qs_MetaInfo_.BOWarehouseItemP);
}
BOItem* AsItem(DBLObj* obj) { return qsAsClass<BOItem>(obj, qs_MetaInfo_.BOItemP); }

// The sum of the quantities of the item's transactions that `counts` keeps.
template <class Counts>
RKDouble SumOfTransactions(DBTransaction* trn, BOWarehouseItem* item, Counts counts) {
  RKDouble sum = 0.0;
  BRIterator<BOTransaction> it(trn, item, qsBOWarehouseItem_MetaInfo_.transactionPV);
  while (it.FetchNext())
    if (counts(it.GetPtr())) sum += it->GetQuantity(trn);
  return sum;
}

bool IsSupply(BOTransaction* transaction) { return qsIsOfClass(transaction, qs_MetaInfo_.BOSupplyTransactionP); }
bool IsDemand(BOTransaction* transaction) { return qsIsOfClass(transaction, qs_MetaInfo_.BODemandTransactionP); }

// Supplies of every type but the inventory plan's decrease.
bool CountsAsSupply(DBTransaction* trn, BOTransaction* transaction) {
  return IsSupply(transaction) && transaction->GetType(trn) != TT_ToDecreaseInventoryPlan;
}

// Whether the transaction belongs to a supply order that is confirmed or released.
bool OfReleasedOrder(DBTransaction* trn, BOTransaction* transaction) {
  auto* order = qsAsClass<BOSupplyOrder>(transaction->GetOrderP(trn), qs_MetaInfo_.BOSupplyOrderP);
  if (!order) return false;
  const BOSOStatus status = order->CalculatedStatus(trn);
  return status == SOS_Released || status == SOS_Confirmed;
}

// Writes one quantity of a warehouse item into a getter's value.
template <class Compute>
void WriteQty(DBLObj* obj, void* value, Compute compute) {
  if (BOWarehouseItem* item = AsWarehouseItem(obj)) *static_cast<RKDouble*>(value) = compute(item);
}

}  // namespace

RKDouble BOWarehouseItem::ComputeTotalQtyOfTrn(DBTransaction* trn, BOTransactionType type) {
  return SumOfTransactions(trn, this, [&](BOTransaction* t) { return t->GetType(trn) == type; });
}

// The warehouse item's quantity of each transaction type.
#define QS_WAREHOUSE_ITEM_QTY_OF_TYPE(V) \
  V(toProduceQty, TT_ToProduce)          \
  V(toConsumeQty, TT_ToConsume)          \
  V(toReceivePOQty, TT_ToReceivePO)      \
  V(toReceiveDOQty, TT_ToReceiveDO)      \
  V(toShipCOQty, TT_ToShipCO)            \
  V(toShipDOQty, TT_ToShipDO)            \
  V(toShipForecastQty, TT_ToShipForecast) \
  V(toIncreaseQty, TT_ToIncrease)        \
  V(toDecreaseQty, TT_ToDecrease)
#define QS_DEFINE_QTY_OF_TYPE(member, type)                                                                   \
  void BOWarehouseItem::GetValue##member(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) { \
    WriteQty(obj, value, [&](BOWarehouseItem* item) { return item->ComputeTotalQtyOfTrn(trn, type); });     \
  }
QS_WAREHOUSE_ITEM_QTY_OF_TYPE(QS_DEFINE_QTY_OF_TYPE)
#undef QS_DEFINE_QTY_OF_TYPE
#undef QS_WAREHOUSE_ITEM_QTY_OF_TYPE

void BOWarehouseItem::GetValuetotalSupplyQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  WriteQty(obj, value, [&](BOWarehouseItem* item) {
    return SumOfTransactions(trn, item, [&](BOTransaction* t) { return CountsAsSupply(trn, t); });
  });
}

void BOWarehouseItem::GetValuetotalReleasedSupplyQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*,
                                                     void* value) {
  WriteQty(obj, value, [&](BOWarehouseItem* item) {
    return SumOfTransactions(trn, item,
                             [&](BOTransaction* t) { return CountsAsSupply(trn, t) && OfReleasedOrder(trn, t); });
  });
}

// Demands of every type but the inventory plan's increase.
void BOWarehouseItem::GetValuetotalDemandQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  WriteQty(obj, value, [&](BOWarehouseItem* item) {
    return SumOfTransactions(
        trn, item, [&](BOTransaction* t) { return IsDemand(t) && t->GetType(trn) != TT_ToIncreaseInventoryPlan; });
  });
}

// ---------------------------------------------------------------------------------------------
// Items

void BOItem::ComputeQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed* member, void* value,
                        MTComputedGetFn warehouseItemGetter) {
  BOItem* item = AsItem(obj);
  MTIndexI* warehouseItems = item ? item->GetWarehouseItemIndexP() : nullptr;
  if (!warehouseItems) return;
  RKDouble sum = 0.0;
  BRIterator<BOWarehouseItem> it(trn, item, warehouseItems);
  while (it.FetchNext()) {
    RKDouble one = 0.0;
    warehouseItemGetter(trn, it.GetPtr(), member, &one);
    sum += one;
  }
  *static_cast<RKDouble*>(value) = sum;
}

// Each quantity of an item sums the warehouse items' member of the same name.
#define QS_ITEM_SUMMED_QTY(V) \
  V(onHandQty)                \
  V(tempAllocatedOnHandQty)   \
  V(firmAllocatedOnHandQty)   \
  V(toConsumeQty)             \
  V(toProduceQty)             \
  V(toReceiveDOQty)           \
  V(toReceivePOQty)           \
  V(toShipCOQty)              \
  V(toShipDOQty)              \
  V(toShipForecastQty)        \
  V(toIncreaseQty)            \
  V(toDecreaseQty)            \
  V(totalSupplyQty)           \
  V(totalReleasedSupplyQty)   \
  V(totalDemandQty)
#define QS_DEFINE_ITEM_SUM(member)                                                                        \
  void BOItem::GetValue##member(DBTransaction* trn, DBLObj* obj, MTMemberComputed* m, void* value) { \
    ComputeQty(trn, obj, m, value, &BOWarehouseItem::GetValue##member);                               \
  }
QS_ITEM_SUMMED_QTY(QS_DEFINE_ITEM_SUM)
#undef QS_DEFINE_ITEM_SUM
#undef QS_ITEM_SUMMED_QTY

// The item's warehouse items, in the order of its own index.
void BOItem::ComputewarehouseItemPV(DBTransaction* trn, DBLObj* owner, MTIndexComputed*, DBVector* out) {
  BOItem* item = AsItem(owner);
  if (!item || !out) return;
  for (DBLObj* warehouseItem : qsEntries(trn, item, item->GetWarehouseItemIndexP())) out->push_back(warehouseItem);
}
