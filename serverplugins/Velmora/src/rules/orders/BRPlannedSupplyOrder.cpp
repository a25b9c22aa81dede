// Planned supply orders: the triggers of the class.
#include <new>

#include "classes/BOSupplyOrder.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"
#include "rules/orders/BROrderRules.h"

// ---------------------------------------------------------------------------------------------
// Triggers

void BOPlannedSupplyOrder::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of quantity, fire-triggers: an increase enters the order into the net-change set.
  container->Add(new (std::nothrow) BRTrigger<BOPlannedSupplyOrder>(
      meta, u"BOOrder::SetValidate", &SetQuantityFireTrigger, qsBOOrder_MetaInfo_.quantity,
      BRTriggerBase::FIRE_TRIGGERS, true));
}

void BOPlannedSupplyOrder::SetQuantityFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* order = BRAsClass<BOPlannedSupplyOrder>(msg->objP, qs_MetaInfo_.BOPlannedSupplyOrderP);
  if (!order || order->IsDeleted(trn, false) || order->IsAdded(trn, false) || !order->ValidForNetChange(trn)) return;
  // Decreases are not reported.
  const RKDouble old = msg->oldValueP ? RKDouble(qsTy_BOQuantity::Read(msg->oldValueP).GetValue()) : RKDouble(0.0);
  if (RKDouble::Compare(order->GetQuantity(trn), old) > 0) BRTrnTrigger<DBLObj>::Insert(trn, NetChange, order);
}
