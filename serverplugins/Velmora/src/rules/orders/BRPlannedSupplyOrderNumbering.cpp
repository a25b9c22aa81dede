// Planned supply orders: completion of a new order (its code from its site's counter, its
// requested date, the default priority of a released order, the site's collision check), the
// generation that follows a successful validation, and the entry into the net-change set.
#include <limits>
#include <new>

#include "admin/BOParameter.h"
#include "admin/BOParameterOverride.h"
#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"
#include "rules/BRError.h"
#include "rules/BRTrnTrigger.h"

namespace {
// Parameters read here.
constexpr unsigned int kDynamicPlanning = 4201;                 // DP_DynamicPlanning; 1: on
constexpr unsigned int kReleasedSupplyOrderDefaultPriority = 4339;  // SYS_ReleasedSupplyOrderDefaultPriority
constexpr std::uint32_t kDefaultUserPriority = 5;
}  // namespace

void BOPlannedSupplyOrder::CompleteFields(DBTransaction* trn) {
  BOSupplyOrder::CompleteFields(trn);
  if (GetCode(trn).IsEmpty()) SetCodeToNextNumber(trn);
  if (GetRequestedDate(trn).IsMinimum()) SetRequestedDate(trn, GetDueDate(trn));
  switch (GetCalculatedStatus(trn)) {
    case SOS_Planned:
    case SOS_FirmPlanned: {
      // Codes that repeat between the warehouse items of the site are renumbered at fire-triggers.
      BOWarehouseItemI* item = GetWarehouseItemP(trn);
      if (BOSiteI* site = item ? item->GetSiteP(trn) : nullptr)
        BRTrnTrigger<BOSite>::Insert(trn, BOSiteI::CheckCollisions, static_cast<BOSite*>(site));
      break;
    }
    case SOS_Released:
      if (GetUserPriority(trn) == kDefaultUserPriority)
        SetUserPriority(trn, BOParameter::GetValueAsInt(trn, kReleasedSupplyOrderDefaultPriority, nullptr));
      break;
    default:
      break;
  }
}

void BOPlannedSupplyOrder::SetCodeToNextNumber(DBTransaction* trn) {
  BOWarehouseItemI* item = GetWarehouseItemP(trn);
  auto* site = static_cast<BOSite*>(item ? item->GetSiteP(trn) : nullptr);
  const int counterNumber = GetNextNumberID();
  if (!site || counterNumber <= 0) return;
  const auto number = static_cast<unsigned int>(counterNumber);
  // A missing counter parameter is reported (20209) by the lookup; the order keeps its empty code.
  if (!BOParameter::GetParameterFromNumber(trn, number)) return;
  // The site counts from its own override, else from the parameter's value.
  int next = 0;
  FindGetParameterOverride(trn, site, number, next, GPVT_Default);

  // The first code from the counter on that no order of this class at the warehouse item holds.
  const int cls = GetClass()->GetNo();
  RKString code;
  for (;;) {
    code = RKString::Format("%08d", next);
    if (!DBIndex::Find(trn, item, qsBOWarehouseItem_MetaInfo_.orderPV, &cls, &code)) break;
    // The largest integer has no next number: the order keeps its empty code.
    if (next == std::numeric_limits<int>::max()) return;
    ++next;
  }
  // The counter never wraps: once on the largest integer it stays there.
  if (next < std::numeric_limits<int>::max()) ++next;
  SetCode(trn, code);

  auto* counter = static_cast<BOParameterValueOverride*>(site->FindParameterOverrideP(trn, number));
  if (!counter) {
    counter = static_cast<BOParameterValueOverride*>(DBLObj::Add(trn, qs_MetaInfo_.BOParameterValueOverrideIntP));
    if (!counter) return;
    counter->SetBoP(trn, site);
    counter->SetParameterP(trn, BOParameter::GetParameterFromNumber(trn, number));
  }
  counter->SetCalculatedValue(trn, next);
}

bool BOPlannedSupplyOrder::GenerateData(DBTransaction* trn) {
  if (ValidForNetChange(trn)) BRTrnTrigger<DBLObj>::Insert(trn, NetChange, this);
  if (!IsPropagateAdd(trn)) {
    BRTrnTrigger<DBLObj>::Insert(trn, SkipPropagation, this);
    return false;
  }
  if (!GenerateSOStep(trn)) return false;
  CalculateQuantityNow(trn);
  return true;
}

bool BOPlannedSupplyOrder::ValidForNetChange(DBTransaction* trn) {
  return IsPlanned(trn) && !BRFlag::Find(trn, BRFlag::MrpIsRunning) &&
         BOParameter::GetValueAsInt(trn, kDynamicPlanning, nullptr) == 1;
}
