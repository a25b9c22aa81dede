// Customer order lines: a demand order for one warehouse item with a requested and a committed
// date. System parameter 4310 (SYS_COLineDueDateSelection) selects which of the two the line is due
// on: the committed date when it reads 1 (CDDS_CommittedDate), the requested date for any other
// value or without the parameter. The line's completion fills what its creator left open, and the
// due date follows the selected date member afterwards.
//
// Triggers of BOCustomerOrderLine, in registration order (one trap, once per member):
//   "BOCustomerOrderLine::SetFireTrigger"   set (quantity)       fire-triggers  the class and subclasses
//   "BOCustomerOrderLine::SetFireTrigger"   set (dueDate)        fire-triggers  the class and subclasses
//   "BOCustomerOrderLine::SetFireTrigger"   set (requestedDate)  fire-triggers  the class and subclasses
//   "BOCustomerOrderLine::SetFireTrigger"   set (committedDate)  fire-triggers  the class and subclasses
//   "BOCustomerOrderLine::SetFireTrigger"   set (priority)       fire-triggers  the class and subclasses
//
// The line's other operations (priority, destination, generation, latenesses) and the order's
// totals live with the classes (src/classes/BODemandOrder.cpp).
#include <new>

#include "admin/BOParameter.h"
#include "classes/BODemandOrder.h"
#include "classes/qsInterfaces.h"
#include "rules/BRTrigger.h"

namespace {

constexpr unsigned int kDueDateSelection = 4310;  // SYS_COLineDueDateSelection
constexpr std::uint32_t kUrgentPriority = 1;
constexpr std::uint32_t kNormalPriority = 5;

// The date member the line is due on.
MTMemberI* SelectedDateMember(DBTransaction* trn) {
  return BOParameter::GetValueAsInt(trn, kDueDateSelection, nullptr) == CDDS_CommittedDate
             ? qsBOCustomerOrderLine_MetaInfo_.committedDate
             : qsBOCustomerOrderLine_MetaInfo_.requestedDate;
}
RKDateTime SelectedDate(DBTransaction* trn, BOCustomerOrderLine* line, MTMemberI* member) {
  return member == qsBOCustomerOrderLine_MetaInfo_.committedDate ? line->GetCommittedDate(trn)
                                                                 : line->GetRequestedDate(trn);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOCustomerOrderLine::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of each member, fire-triggers: the due date follows the selected date member.
  for (MTMemberI* member : {qsBOOrder_MetaInfo_.quantity, qsBOOrder_MetaInfo_.dueDate,
                            qsBOCustomerOrderLine_MetaInfo_.requestedDate,
                            qsBOCustomerOrderLine_MetaInfo_.committedDate, qsBOCustomerOrderLine_MetaInfo_.priority})
    container->Add(new (std::nothrow) BRTrigger<BOCustomerOrderLine>(
        meta, u"BOCustomerOrderLine::SetFireTrigger", &SetFireTrigger, member, BRTriggerBase::FIRE_TRIGGERS, true));
}

void BOCustomerOrderLine::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  DBLObj* obj = msg->objP;
  // Lines of the class itself only.
  if (!obj || obj->GetClass()->GetID() != qsClassIdOfSlot(qsSlot_BOCustomerOrderLine) || obj->IsDeleted(trn, false))
    return;
  auto* line = static_cast<BOCustomerOrderLine*>(obj);
  MTMemberI* selected = SelectedDateMember(trn);
  if (!line->HasChanged(trn, selected, true)) return;
  line->SetDueDate(trn, SelectedDate(trn, line, selected));
}

// ---------------------------------------------------------------------------------------------
// Completion and creator

void BOCustomerOrderLine::CompleteFields(DBTransaction* trn) {
  BODemandOrder::CompleteFields(trn);
  if (GetCommittedDate(trn).IsMinimum()) SetCommittedDate(trn, GetRequestedDate(trn));
  SetDueDate(trn, SelectedDate(trn, this, SelectedDateMember(trn)));
  if (GetQuantity(trn).IsZero()) SetQuantity(trn, GetRequestedQuantity(trn));
}

BOCustomerOrderLine* BOCustomerOrderLine::AddCustomerOrderLine(DBTransaction* trn, const RKDateTime& dueDate,
                                                               const RKDouble& quantity, const RKString& code,
                                                               const RKDateTime& requestedDate, bool urgent,
                                                               const RKDouble& salesPrice, bool, BOSupplyType,
                                                               BOWarehouseItem* item, BOCustomer* customer) {
  auto* order = static_cast<BOCustomerOrder*>(BOCustomerOrderI::Add(trn));
  if (!order) return nullptr;
  order->SetCode(trn, code);
  order->SetSellToCustomerP(trn, customer);
  // Without a warehouse item the order has no site; the commit refuses it.
  order->SetSiteP(trn, item ? item->GetSiteP(trn) : nullptr);

  auto* line = static_cast<BOCustomerOrderLine*>(Add(trn));
  if (!line) return nullptr;
  line->SetDueDate(trn, dueDate);
  line->SetQuantity(trn, quantity);
  line->SetRequestedQuantity(trn, quantity);
  line->SetCode(trn, code);
  line->SetRequestedDate(trn, requestedDate);
  line->SetPriority(trn, urgent ? kUrgentPriority : kNormalPriority);
  line->SetSalesPrice(trn, salesPrice);
  line->SetWarehouseItemP(trn, item);
  line->SetShipToCustomerP(trn, customer);
  line->SetCustomerOrderP(trn, order);
  return line;
}
