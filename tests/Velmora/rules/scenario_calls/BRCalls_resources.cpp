// The operations of production resources, resource groups, exception periods, unit exceptions and
// capacity resources that the scenarios call: the creators, the setup-effort lookups, and the
// computed indexes and period links, printed as codes (or dates) in index order, or "none".
#include <string>

#include "BRScenarioCalls.h"
#include "BRScenarioWords.h"
#include "classes/qsInterfaces.h"

namespace {

// Exposes resource master data to the scenarios in three ways: static creators that return the new
// object, methods called on an existing object, and indexes read through the class's meta
// information. Index rows carry the name of the index itself and mostly leave the reading to
// BRCallResult::CodesOf; periods are read by PeriodsOf instead, which prints dates. The element
// type in each lambda must fit what the index holds.
template <class X>
X* As(DBLObj* self) {
  return static_cast<X*>(self);
}

// Shared by both ends of a period, so start and end are written in the same quoted form.
std::string Shown(const RKDateTime& date) { return brscn::Quote(date.AsString().AsUTF8()); }

// The periods linked to an exception period, each as [start, end], in index order.
BRCallResult PeriodsOf(DBTransaction* trn, BORscExceptionPeriod* exception) {
  DBVector entries;
  // Fills entries from the periodPV index of this exception period; the loop below keeps that
  // order and does not sort.
  DBIndex::GetEntries(trn, exception, qsBORscExceptionPeriod_MetaInfo_.periodPV, entries);
  std::string periods;
  for (DBLObj* obj : entries) {
    // The blank goes before every period but the first, so two periods read [start, end] [start,
    // end] with no blank at the end.
    if (!periods.empty()) periods += ' ';
    periods += '[' + Shown(As<BOPeriod>(obj)->GetStartDate(trn)) + ", " + Shown(As<BOPeriod>(obj)->GetEndDate(trn)) + ']';
  }
  // With no linked period the text is still empty here, and List is given that empty text.
  return BRCallResult::List(periods);
}

const BRCallRegistrar resources({
    {"BOProductionResource", "AddProductionResource",
     "text text int double int BOCalendar BOResourceGroup BOSite", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // Position 4 is cast to unsigned while position 2 is passed as read. A negative number at 4
       // would wrap, so -1 would arrive as 4294967295.
       return BRCallResult::Of(BOProductionResource::AddProductionResource(
           trn, a.Text(0), a.Text(1), a.Int(2), a.Double(3), static_cast<std::uint32_t>(a.Int(4)),
           a.Object<BOCalendar>(5), a.Object<BOResourceGroup>(6), a.Object<BOSite>(7)));
     }},
    {"BOProductionResource", "EvaluateSetupEffort", "BOSetupValue BOSetupValue", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       // Both variables are filled by EvaluateSetupEffort. Their starting values make an untouched
       // result visible: if the call sets neither, the scenario prints "duration -1, gradation 0".
       std::int32_t duration = -1;
       std::uint32_t gradation = 0;
       As<BOProductionResource>(self)->EvaluateSetupEffort(trn, a.Object<BOSetupValue>(0), a.Object<BOSetupValue>(1),
                                                           duration, gradation);
       // Both values go into one line, so a duration of 600 with gradation 2 prints "duration 600,
       // gradation 2".
       return BRCallResult{"duration " + std::to_string(duration) + ", gradation " + std::to_string(gradation),
                           nullptr, false};
     }},
    {"BOProductionResource", "LookupSetupDuration", "BOSetupValue BOSetupValue", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       auto* resource = As<BOProductionResource>(self);
       // Takes the same two setup values in the same order as EvaluateSetupEffort, but the
       // duration is the return value here and no gradation is given.
       return BRCallResult::Number(
           resource->LookupSetupDuration(trn, a.Object<BOSetupValue>(0), a.Object<BOSetupValue>(1)));
     }},
    {"BOProductionResource", "FindSetupClassOverrideP", "BOSetupClass", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(As<BOProductionResource>(self)->FindSetupClassOverrideP(trn, a.Object<BOSetupClass>(0)));
     }},
    {"BOProductionResource", "setupClassNotApplyPV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // No method of the resource is called: the entries come from the index named in the meta
       // information, and the scenario sees their codes.
       return BRCallResult::CodesOf<BOSetupClass>(trn, self, qsBOProductionResource_MetaInfo_.setupClassNotApplyPV);
     }},
    {"BOResourceGroup", "AddResourceGroup", "text text BOResourceGroup", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(
           BOResourceGroup::AddResourceGroup(trn, a.Text(0), a.Text(1), a.Object<BOResourceGroup>(2)));
     }},
    {"BOResourceGroup", "productionResourcePV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       // The entries are read as BOResource, as in the storage and transport rows below, so the
       // three lists differ only in the index they name.
       return BRCallResult::CodesOf<BOResource>(trn, self, qsBOResourceGroup_MetaInfo_.productionResourcePV);
     }},
    {"BOResourceGroup", "storageResourcePV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::CodesOf<BOResource>(trn, self, qsBOResourceGroup_MetaInfo_.storageResourcePV);
     }},
    {"BOResourceGroup", "transportResourcePV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::CodesOf<BOResource>(trn, self, qsBOResourceGroup_MetaInfo_.transportResourcePV);
     }},
    {"BORscExceptionPeriod", "AddRscExceptionPeriod", "date date BOResource", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // Both dates have the same type, so swapping positions 0 and 1 would compile unnoticed.
       return BRCallResult::Of(
           BORscExceptionPeriod::AddRscExceptionPeriod(trn, a.Date(0), a.Date(1), a.Object<BOResource>(2)));
     }},
    {"BORscExceptionPeriod", "GetDuration", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Number(As<BORscExceptionPeriod>(self)->GetDuration(trn));
     }},
    {"BORscExceptionPeriod", "periodPV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return PeriodsOf(trn, As<BORscExceptionPeriod>(self)); }},
    {"BOUnitException", "AddUnitException", "date date int BOProductionResource", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       // The number at position 2 becomes unsigned, so a scenario should give zero or more; a
       // negative one would turn into a very large value.
       return BRCallResult::Of(BOUnitException::AddUnitException(
           trn, a.Date(0), a.Date(1), static_cast<std::uint32_t>(a.Int(2)), a.Object<BOProductionResource>(3)));
     }},
    {"BOCapacityResource", "capacityCategoryPV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::CodesOf<BOCapacityCategory>(trn, self, qsBOCapacityResource_MetaInfo_.capacityCategoryPV);
     }},
    {"BOCapacityResource", "capacityUOMPV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::CodesOf<BOCapacityUOM>(trn, self, qsBOCapacityResource_MetaInfo_.capacityUOMPV);
     }},
});

}  // namespace
