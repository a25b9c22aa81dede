// Supply orders: the immediate delete trap.
//
// Triggers of BOSupplyOrder, in registration order:
//   "DeleteNowTrigger"   delete   immediate   BOSupplyOrder and subclasses
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"
#include "rules/orders/BROrderSteps.h"

namespace {
enum : long { kWarnPhantomDelete = 20931 };
}  // namespace

void BOSupplyOrder::InitTrigger(BRTriggerContainer* container) {
  container->Add(new (std::nothrow) BRTrigger<BOSupplyOrder>(container->GetMetaP(), u"DeleteNowTrigger",
                                                             &DeleteNowTrigger, BRTriggerBase::NOW, true));
}

// Runs before the deletion: a phantom sub-order is kept (the message is not passed on); any other
// order leaves the skip set and takes its steps, with their planning constraints, transactions and
// allocations, along before the database deletes it, so that nothing is left with an empty
// required link.
void BOSupplyOrder::DeleteNowTrigger(DBLObj_Traps_del* msg) {
  if (!qsIsOfClass(msg->objP, qs_MetaInfo_.BOSupplyOrderP)) return msg->PassOn();
  auto* order = static_cast<BOSupplyOrder*>(msg->objP);
  DBTransaction* trn = msg->trnP;
  if (order->RefusePhantomDelete(trn)) return;
  if (BRTrnTrigger<DBLObj>::Contains(trn, SkipPropagation, order))
    BRTrnTrigger<DBLObj>::Remove(trn, SkipPropagation, order);
  if (BOPlannedSupplyOrder* planned = brorders::AsPlannedOrder(order)) planned->DeleteSOSteps(trn);
  msg->PassOn();
}

bool BOSupplyOrder::RefusePhantomDelete(DBTransaction* trn) {
  BOPlannedSupplyOrder* planned = brorders::AsPlannedOrder(this);
  if (!planned || !planned->GetPhantomPlannedSupplyOrderP(trn)) return false;
  BRWarning refused(trn, this, kWarnPhantomDelete);
  return true;
}
