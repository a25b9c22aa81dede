/*
 * Each helper compares the object's class at run time with a descriptor read from qs_MetaInfo_ on
 * that call, so callers can pass a plain DBLObj pointer.
 */
#pragma once
// Class tests and casts that the item rules share.
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

namespace britems {

inline BOWarehouseItem* AsWarehouseItem(DBLObj* obj) {
  return qsAsClass<BOWarehouseItem>(obj, qs_MetaInfo_.BOWarehouseItemP);
}
inline bool IsProjectItem(const DBLObj* obj) { return qsIsOfClass(obj, qs_MetaInfo_.BOProjectWarehouseSKUItemP); }
// The parameter is any DBLObj: the compiler does not check that it is a transaction.
inline bool IsSupply(const DBLObj* transaction) { return qsIsOfClass(transaction, qs_MetaInfo_.BOSupplyTransactionP); }
inline bool IsDemand(const DBLObj* transaction) { return qsIsOfClass(transaction, qs_MetaInfo_.BODemandTransactionP); }

}  // namespace britems
