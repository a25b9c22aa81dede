// The bucket operations the scenarios call: the period creator and its lookups, the database's
// delete of periods and bucket types (false when a rule refuses it), the next calendar boundary,
// the cleaning and the generation of a grid, and the grid itself as its periods' start dates.
#include <string>

#include "BRScenarioCalls.h"
#include "BRScenarioWords.h"
#include "classes/qsInterfaces.h"

namespace {

BOBucketPeriod* Period(DBLObj* self) { return static_cast<BOBucketPeriod*>(self); }
BOBucketType* Type(DBLObj* self) { return static_cast<BOBucketType*>(self); }

std::string Shown(const RKDateTime& date) { return brscn::Quote(date.AsString().AsUTF8()); }

// The start dates of the grid in order, or `none`.
BRCallResult Grid(DBTransaction* trn, DBLObj* self) {
  DBVector entries;
  DBIndex::GetEntries(trn, self, qsBOBucketType_MetaInfo_.bucketPeriodPV, entries);
  std::string starts;
  for (DBLObj* obj : entries) {
    if (!starts.empty()) starts += ' ';
    starts += Shown(Period(obj)->GetStartDate(trn));
  }
  return {starts.empty() ? "none" : starts, nullptr, false};
}

const BRCallRegistrar buckets({
    {"BOBucketPeriod", "AddBucketPeriod", "BOBucketType date", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOBucketPeriod::AddBucketPeriod(trn, a.Object<BOBucketType>(0), a.Date(1)));
     }},
    {"BOBucketPeriod", "IsUsed", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return BRCallResult::Of(Period(self)->IsUsed(trn)); }},
    {"BOBucketPeriod", "GotoNextPeriod", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(Period(self)->GotoNextPeriod(trn));
     }},
    {"BOBucketPeriod", "GotoLastInUse", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(Period(self)->GotoLastInUse(trn));
     }},
    {"BOBucketPeriod", "Delete", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return BRCallResult::Of(self->Delete(trn)); }},
    // Prints whether the boundary counts, then the boundary found.
    {"BOBucketPeriod", "GetNextBucket", "date date int int int BOTimeZone", true,
     [](DBTransaction*, DBLObj*, const BRCallArgs& a) {
       RKDateTime end = RKDateTime::minimum;
       const bool found = BOBucketPeriod::GetNextBucket(a.Date(0), a.Date(1), static_cast<BOPeriodType>(a.Int(2)),
                                                        static_cast<std::uint32_t>(a.Int(3)), a.Int(4), end,
                                                        RKTimeZone(a.Int(5)));
       return BRCallResult{std::string(found ? "true " : "false ") + Shown(end), nullptr, false};
     }},
    {"BOBucketType", "IsUsed", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return BRCallResult::Of(Type(self)->IsUsed(trn)); }},
    {"BOBucketType", "Delete", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return BRCallResult::Of(self->Delete(trn)); }},
    {"BOBucketType", "CleanBucketPeriod", "date", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult{Shown(Type(self)->CleanBucketPeriod(trn, a.Date(0))), nullptr, false};
     }},
    {"BOBucketType", "GenerateBucketPeriod", "date date", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(Type(self)->GenerateBucketPeriod(trn, a.Date(0), a.Date(1)));
     }},
    {"BOBucketType", "bucketPeriodPV", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return Grid(trn, self); }},
});

}  // namespace
