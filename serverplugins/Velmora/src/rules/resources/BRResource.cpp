// Resources: a deleted resource takes its potential resources with it (a capacity resource that
// feeds a warehouse and is still named by potential resources is kept, with a warning), a change of
// calendar drops the exception periods that no longer reach a period of the new calendar, and a
// resource's calendar belongs to the resource's site.
//
// Triggers of BOResource, in registration order (name; operation; phase; scope):
//   "BOResource::DeleteNow"; delete; immediate; BOResource and subclasses; works first, and refuses
//     by not passing on
//   "BOResource::SetCalendarPFireTrigger"; set of calendarP; fire-triggers; after passing on
//   "BOResource::SetValidate"; set of calendarP; validate; after passing on
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrCalendarOfAnotherSite = 20601;
constexpr long kWarnResourceKept = 20606;
constexpr long kWarnExceptionPeriodsDropped = 20633;

BOResource* LiveResource(DBTransaction* trn, DBLObj* obj) {
  auto* resource = qsAsClass<BOResource>(obj, qs_MetaInfo_.BOResourceP);
  return resource && !resource->IsDeleted(trn, false) ? resource : nullptr;
}

// A capacity resource that feeds a warehouse: a storage resource, or a transport resource that also
// leaves from one.
bool FeedsWarehouse(DBTransaction* trn, DBLObj* resource) {
  auto* capacity = qsAsClass<BOCapacityResource>(resource, qs_MetaInfo_.BOCapacityResourceP);
  if (!capacity || !capacity->GetToWarehouseP(trn)) return false;
  auto* transport = qsAsClass<BOTransportResource>(resource, qs_MetaInfo_.BOTransportResourceP);
  return !transport || transport->GetFromWarehouseP(trn);
}

RKString CodeOrUnknown(DBTransaction* trn, const BOSiteI* site) {
  return site ? site->GetCode(trn) : RKString(u"???");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOResource::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // delete, immediate: potential resources go first; a warehouse's capacity resource in use stays.
  container->Add(new (std::nothrow)
                     BRTrigger<BOResource>(meta, u"BOResource::DeleteNow", &DeleteNow, BRTriggerBase::NOW, true));
  // set of calendarP, fire-triggers: exception periods follow the new calendar.
  container->Add(new (std::nothrow) BRTrigger<BOResource>(meta, u"BOResource::SetCalendarPFireTrigger",
                                                          &SetCalendarPFireTrigger, qsBOResource_MetaInfo_.calendarP,
                                                          BRTriggerBase::FIRE_TRIGGERS, true));
  // set of calendarP, validate: the calendar belongs to the resource's site.
  container->Add(new (std::nothrow) BRTrigger<BOResource>(meta, u"BOResource::SetValidate", &SetValidate,
                                                          qsBOResource_MetaInfo_.calendarP, BRTriggerBase::VALIDATE,
                                                          true));
}

void BOResource::DeleteNow(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  if (auto* resource = qsAsClass<BOResource>(msg->objP, qs_MetaInfo_.BOResourceP)) {
    const DBVector potentials = qsEntries(trn, resource, qsBOResource_MetaInfo_.potentialResourcePV);
    if (!potentials.empty() && FeedsWarehouse(trn, resource)) {
      BRWarning kept(trn, resource, kWarnResourceKept, resource->GetCode(trn));
      return;
    }
    for (auto it = potentials.rbegin(); it != potentials.rend(); ++it) (*it)->Del(trn);
  }
  msg->PassOn();
}

// Each exception period of the resource lets go of the periods of other calendars (a dummy period
// left without exception period goes); one that reaches no period any more, or every one when the
// resource has no calendar, is deleted, with one 20633 on the resource.
void BOResource::SetCalendarPFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOResource* resource = LiveResource(trn, msg->objP);
  if (!resource || !resource->IsUpdated(trn, false)) return;
  const BOCalendarI* calendar = resource->GetCalendarP(trn);
  bool warned = false;
  for (DBLObj* obj : qsEntries(trn, resource, qsBOResource_MetaInfo_.rscExceptionPeriodPV)) {
    for (DBLObj* linked : qsEntries(trn, obj, qsBORscExceptionPeriod_MetaInfo_.periodPV)) {
      auto* period = static_cast<BOPeriod*>(linked);
      if (period->GetCalendarP(trn) == calendar) continue;
      DBIndex::InsertRemove(trn, obj, qsBORscExceptionPeriod_MetaInfo_.periodPV, period, false);
      if (period->GetDuration(trn) == 0 &&
          DBIndex::Count(trn, period, qsBOPeriod_MetaInfo_.rscExceptionPeriodPV) == 0)
        period->Del(trn);
    }
    if (calendar && DBIndex::Count(trn, obj, qsBORscExceptionPeriod_MetaInfo_.periodPV) > 0) continue;
    obj->Del(trn);
    if (!warned) BRWarning dropped(trn, resource, kWarnExceptionPeriodsDropped);
    warned = true;
  }
}

void BOResource::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOResource* resource = LiveResource(trn, msg->objP);
  const BOCalendarI* calendar = resource ? resource->GetCalendarP(trn) : nullptr;
  if (!calendar) return;
  const BOSiteI* calendarSite = calendar->GetSiteP(trn);
  const BOSiteI* ownSite = resource->GetParentSiteP(trn);
  if (calendarSite == ownSite) return;
  BRError otherSite(trn, resource, kErrCalendarOfAnotherSite);
  otherSite.AddParam(calendar->GetCode(trn));
  otherSite.AddParam(CodeOrUnknown(trn, calendarSite));
  otherSite.AddParam(CodeOrUnknown(trn, ownSite));
}
