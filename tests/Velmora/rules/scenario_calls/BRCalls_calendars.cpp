// The calendar, period and scheduling operations the scenarios call: the creators of calendars and
// periods, the two calendar walks and the positioning of a walk, the links between periods and
// exception periods (each listed by start date), the merge of a dummy period, the
// scheduling of an assignment on its resource and of an operation step's operation, the delete of a
// resource and the duration of a potential resource.
#include <string>

#include "BRScenarioCalls.h"
#include "BRScenarioWords.h"
#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

namespace {

template <class X>
X* As(DBLObj* self) {
  return static_cast<X*>(self);
}

std::string Quoted(const RKDateTime& date) { return brscn::Quote(date.AsString().AsUTF8()); }

BRCallResult Text(std::string text) { return {std::move(text), nullptr, false}; }

// The scheduled interval: `"<start>" "<end>"`.
BRCallResult Interval(const RKDateTime& start, const RKDateTime& end) {
  return Text(Quoted(start) + " " + Quoted(end));
}

// Where the walk stands: the current period by its start, the first interval, and the period that
// the walk's next step reaches (by its start; "-" for none).
BRCallResult Position(DBTransaction* trn, BOCalendar* calendar, const RKDateTime& date, bool forward) {
  DBLObj* current = nullptr;
  DBIterator itr(trn, calendar, qsBOCalendar_MetaInfo_.periodPV, &current);
  BOPeriod* period = nullptr;
  RKDateTime start;
  RKDateTime end;
  calendar->MoveToPeriod(trn, itr, period, date, start, end, forward);
  const bool stepped = forward ? itr.FetchNext() : itr.PreviousFetch();
  auto* next = stepped ? static_cast<BOPeriod*>(current) : nullptr;
  return Text("period " + (period ? Quoted(period->GetStartDate(trn)) : std::string("-")) + ", interval " +
              Quoted(start) + " " + Quoted(end) + ", next " + (next ? Quoted(next->GetStartDate(trn)) : "-"));
}

// The objects of the owner's index, each by its start date; "none" when it holds none.
BRCallResult Starts(DBTransaction* trn, DBLObj* owner, MTIndexI* index, MTMemberI* startDate) {
  std::string text;
  for (DBLObj* obj : qsEntries(trn, owner, index)) {
    const auto* start = static_cast<const RKDateTime*>(obj->GetFast(trn, startDate));
    text += (text.empty() ? "" : " ") + Quoted(start ? *start : RKDateTime::minimum);
  }
  return Text(text.empty() ? "none" : text);
}

const BRCallRegistrar calendars({
    {"BOCalendar", "AddCalendar", "text text BOSite", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOCalendar::AddCalendar(trn, a.Text(0), a.Text(1), a.Object<BOSite>(2)));
     }},
    {"BOCalendar", "CalculateEnd", "date int", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return Text(Quoted(As<BOCalendar>(self)->CalculateEnd(trn, a.Date(0), a.Int(1))));
     }},
    {"BOCalendar", "CalculateStart", "date int", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return Text(Quoted(As<BOCalendar>(self)->CalculateStart(trn, a.Date(0), a.Int(1))));
     }},
    {"BOCalendar", "MoveToPeriod", "date bool", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return Position(trn, As<BOCalendar>(self), a.Date(0), a.Bool(1));
     }},
    {"BOPeriod", "AddPeriod", "date date BOCalendar", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOPeriod::AddPeriod(trn, a.Date(0), a.Date(1), a.Object<BOCalendar>(2)));
     }},
    {"BOPeriod", "rscExceptionPeriodPV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return Starts(trn, self, qsBOPeriod_MetaInfo_.rscExceptionPeriodPV, qsBORscExceptionPeriod_MetaInfo_.startDate);
     }},
    {"BOPeriod", "DeleteDummyPeriod", "BOPeriod", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       BOPeriod::DeleteDummyPeriod(trn, As<BOPeriod>(self), a.Object<BOPeriod>(0));
       return BRCallResult::Done();
     }},
    {"BOResource", "Schedule", "BOResourceAssignment date date int int", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       RKDateTime start = a.Date(1);
       RKDateTime end = a.Date(2);
       As<BOResource>(self)->Schedule(trn, a.Object<BOResourceAssignment>(0), start, end, a.Int(3), a.Int(4));
       return Interval(start, end);
     }},
    // The database's delete: false when a rule refuses it.
    {"BOResource", "Delete", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return BRCallResult::Of(self->Delete(trn)); }},
    {"BOOperation", "Schedule", "BOOperationStep date date double double", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       RKDateTime start = a.Date(1);
       RKDateTime end = a.Date(2);
       As<BOOperation>(self)->Schedule(trn, a.Object<BOOperationStep>(0), start, end, a.Double(3), a.Double(4));
       return Interval(start, end);
     }},
});

}  // namespace
