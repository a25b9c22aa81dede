// Sites and site groups: the default time zone of a new site, the collision check of the order
// codes of a site (a report-only pass on every change of the site, a renumbering pass for the
// sites the planned-order numbering queues), the creators, and the loop check of the group tree.
#include <new>
#include <unordered_set>
#include <vector>

#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "frame/qsDatabaseTraps.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/sites/BRSiteNumber.h"

namespace {

constexpr unsigned int kDefaultTimeZone = 4315;  // SYS_DefaultTimeZone
constexpr long kErrGroupLoop = 20202;

template <class T>
T* As(DBLObj* obj, MTClassI* cls) {
  return obj && cls && obj->GetClass()->IsDescendentOf(cls) ? static_cast<T*>(obj) : nullptr;
}
BOSite* AsSite(DBLObj* obj) { return As<BOSite>(obj, qs_MetaInfo_.BOSiteP); }
BOSiteGroup* AsSiteGroup(DBLObj* obj) { return As<BOSiteGroup>(obj, qs_MetaInfo_.BOSiteGroupP); }
BOSupplyOrder* AsSupplyOrder(DBLObj* obj) { return As<BOSupplyOrder>(obj, qs_MetaInfo_.BOSupplyOrderP); }

DBVector qsEntries(DBTransaction* trn, const DBLObj* owner, MTIndexI* index) {
  DBVector entries;
  DBIndex::GetEntries(trn, owner, index, entries);
  return entries;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers of sites

void BOSite::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOSite>(meta, u"BOSite::AddNow", &AddNow, BRTriggerBase::NOW, true));
  container->Add(new (std::nothrow)
                     BRTrigger<BOSite>(meta, u"BOSite::SetValidate", &SetValidate, BRTriggerBase::VALIDATE, true));
}

void BOSite::AddNow(DBLObj_Traps_add* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSite* site = AsSite(msg->objP);
  if (!site) return;
  site->SetTimeZone(trn, RKTimeZone(BOParameter::GetValueAsInt(trn, kDefaultTimeZone, nullptr)));
}

void BOSite::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSite* site = AsSite(msg->objP);
  if (!site || site->IsDeleted(trn, false)) return;
  site->ResolveCollisions(trn, true);
}

// ---------------------------------------------------------------------------------------------
// Order-code collisions

bool BOSite::ResolveCollisions(DBTransaction* trn, bool check) {
  std::vector<BRSiteNumber> counters = BRSiteNumber::SiteCounters();
  // Every supply order of the site whose code reads as a 32-bit integer, in the order of the
  // indexes. In the renumbering pass the numbers of the orders that existed before the transaction
  // are taken first; the orders added in it are examined.
  for (DBLObj* warehouse : qsEntries(trn, this, qsBOSite_MetaInfo_.warehousePV))
    for (DBLObj* item : qsEntries(trn, warehouse, qsBOWarehouse_MetaInfo_.warehouseItemPV))
      for (DBLObj* obj : qsEntries(trn, item, qsBOWarehouseItem_MetaInfo_.orderPV)) {
        BOSupplyOrder* order = AsSupplyOrder(obj);
        if (!order) continue;
        bool isNumber = false;
        const int number = order->GetCode(trn).AsInt(&isNumber);
        if (!isNumber) continue;
        BRSiteNumber& counter = counters[BRSiteNumber::CounterOf(order->GetClsType())];
        if (check || order->IsAdded(trn, false))
          counter.AddSupplyOrder(order, number);
        else
          counter.AddUsedNumber(number);
      }
  for (BRSiteNumber& counter : counters)
    if (!counter.ResolveCollisions(trn, this, check)) return false;
  return true;
}

// What the fire-triggers trap runs for each site the planned-order numbering queued.
void qsResolveSiteCollisions(DBTransaction* trn, BOSite* site) {
  if (site && !site->IsDeleted(trn, false)) site->ResolveCollisions(trn, false);
}

// ---------------------------------------------------------------------------------------------
// Creator of sites

BOSite* BOSite::AddSite(DBTransaction* trn, const RKString& code, const RKString& description,
                        const RKTimeZone& timeZone, BOSiteGroup* group) {
  BOSite* site = AsSite(DBLObj::Add(trn, qs_MetaInfo_.BOSiteP));
  if (!site) return nullptr;
  site->SetCode(trn, code);
  site->SetDescription(trn, description);
  site->SetTimeZone(trn, timeZone);
  site->SetSiteGroupP(trn, group);
  return site;
}

// ---------------------------------------------------------------------------------------------
// Site groups

void BOSiteGroup::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOSiteGroup>(meta, u"BOSiteGroup::SetValidate", &SetValidate,
                                                           qsBOSiteGroup_MetaInfo_.siteGroupParentP,
                                                           BRTriggerBase::VALIDATE, true));
}

void BOSiteGroup::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSiteGroup* group = AsSiteGroup(msg->objP);
  if (!group || group->IsDeleted(trn, false)) return;
  if (group->CheckInfinateLoop(trn) > 0) BRError(trn, group, kErrGroupLoop, group->GetCode(trn));
}

int BOSiteGroup::CheckInfinateLoop(DBTransaction* trn) {
  return static_cast<int>(qsParentChainLoop<BOSiteGroupI>(
      this, [trn](BOSiteGroupI* group) { return group->GetSiteGroupParentP(trn); }));
}

BOSiteGroup* BOSiteGroup::AddSiteGroup(DBTransaction* trn, const RKString& code, const RKString& description,
                                       BOSiteGroup* parent) {
  BOSiteGroup* group = AsSiteGroup(DBLObj::Add(trn, qs_MetaInfo_.BOSiteGroupP));
  if (!group) return nullptr;
  group->SetCode(trn, code);
  group->SetDescription(trn, description);
  group->SetSiteGroupParentP(trn, parent);
  return group;
}
