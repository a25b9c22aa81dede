#pragma once
// The available quantities (a transaction's quantity less all its allocations) that the allocation
// checks read at the validate phase, each computed once per transaction while nothing changes, so
// that checking the n allocations of one transaction costs n, not n squared.
//
// Every change that can reach a validate phase with another available quantity goes through a rule
// that forgets them first: a delivery of a set message of an allocation or a transaction at the
// fire-triggers phase (a quantity, a link, a new allocation), and the delete of an allocation.
// Beside them, the item check of a transaction's allocations.
#include "classes/qsInterfaces.h"

namespace brtransactions {

// The transaction's available quantity, remembered for the rest of the phase.
RKDouble AvailableQty(DBTransaction* trn, BOTransaction* transaction);
// Forgets every remembered available quantity of the transaction.
void ForgetAvailableQuantities(DBTransaction* trn);
// Error 20034 on each of the transaction's allocations that now joins two warehouse items (the
// transaction moved to another item).
void CheckAllocationItems(DBTransaction* trn, BOTransaction* transaction);

}  // namespace brtransactions
