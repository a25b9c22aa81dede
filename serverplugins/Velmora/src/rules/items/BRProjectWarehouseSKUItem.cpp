// Project warehouse SKU items: the copy of a warehouse item made for one project, and the check that
// a copy is never made from another copy.
//
// Triggers of BOProjectWarehouseSKUItem (class and subclasses):
//   "BOProjectWarehouseSKUItem::SetValidate"  set (any member)  validate  after passing on
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/items/BRItemObjects.h"

namespace {
using namespace britems;

constexpr long kErrCopyOfACopy = 20058;


// One level below the source's; the level is unsigned, so a source at 0 gives a copy at 0.
std::uint32_t LevelBelow(std::uint32_t level) { return level > 0 ? level - 1 : 0; }

}  // namespace

void BOProjectWarehouseSKUItem::InitTrigger(BRTriggerContainer* container) {
  container->Add(new (std::nothrow) BRTrigger<BOProjectWarehouseSKUItem>(
      container->GetMetaP(), u"BOProjectWarehouseSKUItem::SetValidate", &SetValidate, BRTriggerBase::VALIDATE, true));
}

void BOProjectWarehouseSKUItem::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* item = qsAsClass<BOProjectWarehouseSKUItem>(msg->objP, qs_MetaInfo_.BOProjectWarehouseSKUItemP);
  if (!item || item->IsDeleted(trn, false)) return;
  if (IsProjectItem(item->GetDerivedFromP(trn))) BRError(trn, item, kErrCopyOfACopy);
}

// The copy takes the source's code, warehouse, default warehouse and costing and planning values
// through the setters, so that the warehouse item's rules run for each (the code links the copy to
// its SKU item).
BOProjectWarehouseSKUItem* BOProjectWarehouseSKUItem::AddProjectWarehouseSKUItem(DBTransaction* prmTrnP,
                                                                                 BOWarehouseItem* prmWIP,
                                                                                 BOProject* prmProjectP) {
  if (!prmWIP) return nullptr;
  auto* copy = static_cast<BOProjectWarehouseSKUItem*>(Add(prmTrnP));
  if (!copy) return nullptr;
  DBTransaction* trn = prmTrnP;
  copy->SetCode(trn, prmWIP->GetCode(trn));
  copy->SetWarehouseP(trn, prmWIP->GetWarehouseP(trn));
  copy->SetWarehouseDefaultP(trn, prmWIP->GetWarehouseDefaultP(trn));
  copy->SetProjectP(trn, prmProjectP);
  copy->SetDerivedFromWarehouseItemP(trn, prmWIP);
  copy->SetConstraintType(trn, prmWIP->GetConstraintType(trn));
  copy->SetStandardCost(trn, prmWIP->GetStandardCost(trn));
  copy->SetSalesPrice(trn, prmWIP->GetSalesPrice(trn));
  copy->SetOrderGroupingHorizon(trn, prmWIP->GetOrderGroupingHorizon(trn));
  copy->SetUOM(trn, prmWIP->GetUOM(trn));
  copy->SetConstraintTimeFence(trn, prmWIP->GetConstraintTimeFence(trn));
  copy->SetLowLevelCode(trn, LevelBelow(prmWIP->GetLowLevelCode(trn)));
  return copy;
}
