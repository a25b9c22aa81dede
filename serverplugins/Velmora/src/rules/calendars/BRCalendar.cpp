// Calendars: the creator, the two walks that add working time to a date or take it away from one,
// and the check that the resources of a calendar belong to the calendar's site.
//
// Triggers of BOCalendar, in registration order (name; operation; phase; scope):
//   "BOCalendar::SetSitePValidate"; set of siteP; validate; after passing on
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"
#include "rules/calendars/BRCalendarWalk.h"

namespace {

constexpr long kErrResourceOfAnotherSite = 20601;

BOCalendar* AsCalendar(DBLObj* obj) { return qsAsClass<BOCalendar>(obj, qs_MetaInfo_.BOCalendarP); }

bool HasPeriods(DBTransaction* trn, const BOCalendar* calendar) {
  return DBIndex::Count(trn, calendar, qsBOCalendar_MetaInfo_.periodPV) > 0;
}

// The date `duration` seconds of the calendar's working time away from `date`, forward or backward.
RKDateTime WorkingTimeFrom(DBTransaction* trn, BOCalendar* calendar, const RKDateTime& date, long duration,
                           bool forward) {
  BRCalendarWalk walk(trn, calendar);
  walk.MoveTo(date, forward);
  std::int64_t remainder = duration;
  for (;;) {
    const std::int64_t consumption = std::min(remainder, BRCalendarWalk::Length(walk.Start(), walk.End()));
    remainder -= consumption;
    if (remainder == 0) return forward ? walk.Start() + consumption : walk.End() - consumption;
    if (forward)
      walk.Forward();
    else
      walk.Backward();
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOCalendar::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of siteP, validate: the calendar's resources belong to its site.
  container->Add(new (std::nothrow) BRTrigger<BOCalendar>(meta, u"BOCalendar::SetSitePValidate", &SetSitePValidate,
                                                          qsBOCalendar_MetaInfo_.siteP, BRTriggerBase::VALIDATE,
                                                          true));
}

// Every resource of the calendar whose own site is another one (or none): 20601, with the resource
// as player.
void BOCalendar::SetSitePValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOCalendar* calendar = AsCalendar(msg->objP);
  if (!calendar || calendar->IsDeleted(trn, false)) return;
  BOSiteI* site = calendar->GetSiteP(trn);
  if (!site) return;
  for (DBLObj* obj : qsEntries(trn, calendar, qsBOCalendar_MetaInfo_.resourcePV)) {
    auto* resource = static_cast<BOResource*>(obj);
    BOSiteI* own = resource->GetParentSiteP(trn);
    if (own == site) continue;
    BRError otherSite(trn, calendar, kErrResourceOfAnotherSite);
    otherSite.AddPlayer(resource);
    otherSite.AddParam(calendar->GetCode(trn));
    otherSite.AddParam(site->GetCode(trn));
    otherSite.AddParam(own ? own->GetCode(trn) : RKString(u"???"));
  }
}

// ---------------------------------------------------------------------------------------------
// Operations

BOCalendar* BOCalendar::AddCalendar(DBTransaction* trn, const RKString& code, const RKString& description,
                                    BOSite* site) {
  BOCalendar* calendar = AsCalendar(DBLObj::Add(trn, qs_MetaInfo_.BOCalendarP));
  if (!calendar) return nullptr;
  calendar->SetCode(trn, code);
  calendar->SetDescription(trn, description);
  calendar->SetSiteP(trn, site);
  return calendar;
}

void BOCalendar::MoveToPeriod(DBTransaction* trn, DBIterator& itr, BOPeriod*& period, const RKDateTime& date,
                              RKDateTime& start, RKDateTime& end, bool forward) {
  BRCalendarWalk::Position(trn, itr, period, date, start, end, forward);
}

// Each stretch gives what it holds until the duration is used up; an inverted period holds nothing.
// Forward the date is where the last stretch's share ends, backward where it starts.
RKDateTime BOCalendar::CalculateEnd(DBTransaction* trn, const RKDateTime& start, long duration) {
  return HasPeriods(trn, this) ? WorkingTimeFrom(trn, this, start, duration, true) : start + duration;
}

RKDateTime BOCalendar::CalculateStart(DBTransaction* trn, const RKDateTime& end, long duration) {
  return HasPeriods(trn, this) ? WorkingTimeFrom(trn, this, end, duration, false) : end - duration;
}
