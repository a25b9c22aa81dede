// Generation of bucket periods. A calendar grid lays every boundary at its bucket type's time of day
// in the type's own zone,
// whatever zone the server runs in: over a year that holds every change of the clocks of the zones
// below (a zone moving at 02:00, zones whose clocks jump at midnight, zones without daylight saving,
// the southern hemisphere), the periods of each grid are exactly the days of the grid in the window,
// each at the type's time, and where the clocks skip that time, as far after the skip as the time
// lay after its start. A count of what the generation would make agrees with what it makes.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../BRRulesFixture.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "tarvandcore/RKDateTime.h"

namespace {

constexpr std::int64_t kDay = 86400;

// Seconds the clocks of `zone` are ahead of UTC at `t`.
std::int64_t Ahead(const RKTimeZone& zone, std::int64_t t) {
  return -std::int64_t(RKTimeZone::GetOffset(zone, RKDateTime(t)));
}

// The instant the grid's boundary on the local day `date` must take, found from the zone's change
// of offset around it: the first instant the clocks show the time, or, where they skip it, the time
// read with the offset before the skip.
std::int64_t Expected(const RKDate& date, std::int64_t time, const RKTimeZone& zone) {
  const std::int64_t wall = std::int64_t(date.GetDayCount()) * kDay + time;
  std::int64_t lo = wall - 2 * kDay, hi = wall + 2 * kDay;
  const std::int64_t before = Ahead(zone, lo), after = Ahead(zone, hi);
  if (before == after) return wall - before;
  while (hi - lo > 1) {  // the first instant of the new offset
    const std::int64_t mid = lo + (hi - lo) / 2;
    (Ahead(zone, mid) == before ? lo : hi) = mid;
  }
  const std::int64_t change = hi;
  std::vector<std::int64_t> shown;
  if (wall - before < change) shown.push_back(wall - before);
  if (wall - after >= change) shown.push_back(wall - after);
  if (shown.empty()) return wall - before;
  return shown.size() == 2 ? std::min(shown[0], shown[1]) : shown[0];
}

bool OnGrid(BOPeriodType type, std::uint32_t day, const RKDate& date) {
  int d = 0, m = 0, y = 0;
  date.GetDate(d, m, y);
  switch (type) {
    case PT_Daily: return true;
    case PT_Weekly: return static_cast<std::uint32_t>(date.GetWeekDay() - 1) == day;
    case PT_Monthly: {
      const int last = RKDate::days_in_month(m, y);
      return static_cast<std::uint32_t>(d) == day || (d == last && day > static_cast<std::uint32_t>(last));
    }
    default: return false;
  }
}

struct GridCase {
  const char* name;
  BOPeriodType type;
  std::uint32_t day;
};

using BRBucketGenerationTest = BRRulesTest;

TEST_F(BRBucketGenerationTest, EveryBoundaryLiesAtTheTypesTimeWhateverTheServersZone) {
  const char* servers[] = {"UTC", "Europe/Paris", "America/New_York", "Asia/Kolkata", "Pacific/Chatham"};
  // TZ_Eastern, TZ_Romance, TZ_Iran and TZ_Brasilia (clocks that jump at midnight), TZ_Samoa (no
  // daylight saving), TZ_NewZealand.
  const int zones[] = {11, 25, 36, 17, 2, 62};
  const GridCase grids[] = {
      {"daily", PT_Daily, 0},
      {"weekly on Sundays", PT_Weekly, 0},      // the day most zones change on
      {"monthly on the 22nd", PT_Monthly, 22},  // Tehran's changes of 2018
      {"monthly on the 31st", PT_Monthly, 31},
  };
  const std::int64_t times[] = {0, 9000, 84600};  // 00:00, 02:30 (skipped in spring by some), 23:30
  // A window start in the middle of a day, seconds included: the grid keeps the type's time.
  const RKDateTime from = RKDateTime::FromParts(2017, 12, 31, 12, 0, 17, RKTimeZone(22));
  const RKDateTime to = RKDateTime::FromParts(2019, 1, 1, 0, 0, 0, RKTimeZone(22));
  for (const char* server : servers) {
    RKScopedTimeZone serverZone(server);
    for (int number : zones) {
      const RKTimeZone zone(number);
      for (const GridCase& grid : grids) {
        for (std::int64_t time : times) {
          const std::string label = std::string("server ") + server + ", zone " + RKTimeZone::GetZoneId(zone) + ", " +
                                    grid.name + " at " + std::to_string(time);
          std::vector<std::string> expected;
          for (RKDate date(from, zone), last(to, zone); date <= last; date += 1) {
            if (!OnGrid(grid.type, grid.day, date)) continue;
            const std::int64_t at = Expected(date, time, zone);
            if (at >= from.GetTime() && at <= to.GetTime())
              expected.push_back(RKDateTime(at).AsString(zone).AsUTF8());
          }

          DBTransaction* trn = Begin();
          auto* type = static_cast<BOCalendarBucketType*>(BOCalendarBucketTypeI::Add(trn));
          type->SetCode(trn, RKString(u"GRID"));
          type->SetPeriodType(trn, grid.type);
          type->SetDay(trn, grid.day);
          type->SetTime(trn, static_cast<std::int32_t>(time));
          type->SetTimeZone(trn, zone);
          const std::int64_t counted = type->CountBucketPeriods(trn, from, to);
          EXPECT_TRUE(type->GenerateBucketPeriod(trn, from, to)) << label;
          std::vector<std::string> made;
          DBVector periods;
          DBIndex::GetEntries(trn, type, qsBOBucketType_MetaInfo_.bucketPeriodPV, periods);
          for (DBLObj* period : periods)
            made.push_back(static_cast<BOBucketPeriod*>(period)->GetStartDate(trn).AsString(zone).AsUTF8());
          EXPECT_EQ(made, expected) << label;
          EXPECT_EQ(counted, static_cast<std::int64_t>(made.size())) << label;
          trn->Rollback(true);
        }
      }
    }
  }
}

// A Tehran daily grid at midnight across the jump of 22 March 2018 (00:00 became 01:00): that day
// starts at its first instant, and the grid goes on to the window end.
TEST_F(BRBucketGenerationTest, ADayWithoutMidnightStartsAtItsFirstInstantAndTheGridGoesOn) {
  RKScopedTimeZone serverZone("UTC");
  const RKTimeZone tehran(36);
  DBTransaction* trn = Begin();
  auto* type = static_cast<BOCalendarBucketType*>(BOCalendarBucketTypeI::Add(trn));
  type->SetCode(trn, RKString(u"TEHRAN"));
  type->SetPeriodType(trn, PT_Daily);
  type->SetTime(trn, 0);
  type->SetTimeZone(trn, tehran);
  ASSERT_TRUE(type->GenerateBucketPeriod(trn, RKDateTime::FromParts(2018, 3, 18, 0, 0, 0, tehran),
                                         RKDateTime::FromParts(2018, 3, 28, 0, 0, 0, tehran)));
  std::vector<std::string> made;
  DBVector periods;
  DBIndex::GetEntries(trn, type, qsBOBucketType_MetaInfo_.bucketPeriodPV, periods);
  for (DBLObj* period : periods)
    made.push_back(static_cast<BOBucketPeriod*>(period)->GetStartDate(trn).AsString(tehran).AsUTF8());
  EXPECT_EQ(made, (std::vector<std::string>{"2018/03/18 00:00:00", "2018/03/19 00:00:00", "2018/03/20 00:00:00",
                                            "2018/03/21 00:00:00", "2018/03/22 01:00:00", "2018/03/23 00:00:00",
                                            "2018/03/24 00:00:00", "2018/03/25 00:00:00", "2018/03/26 00:00:00",
                                            "2018/03/27 00:00:00", "2018/03/28 00:00:00"}));
  trn->Rollback(true);
}

// What a generation would add is counted before: over a grid whose second period is used, the count
// is what the generation then adds, whether the window starts at the grid's start (the unused
// periods after the one closing the used span are laid again) or further on (the periods before it
// stay), for both kinds of grid.
TEST_F(BRBucketGenerationTest, TheCountIsWhatTheGenerationAddsBesideUsedPeriods) {
  RKScopedTimeZone serverZone("UTC");
  const RKTimeZone gmt(22);
  const auto day = [&](int d, int hour = 0) { return RKDateTime::FromParts(2024, 1, d, hour, 0, 0, gmt); };
  const auto calendar = [&](DBTransaction* trn) -> BOBucketType* {
    auto* type = static_cast<BOCalendarBucketType*>(BOCalendarBucketTypeI::Add(trn));
    type->SetPeriodType(trn, PT_Daily);
    type->SetTime(trn, 0);
    type->SetTimeZone(trn, gmt);
    return type;
  };
  const auto fixed = [&](DBTransaction* trn) -> BOBucketType* {
    auto* type = static_cast<BOFixedDurationBucketType*>(BOFixedDurationBucketTypeI::Add(trn));
    type->SetStartDate(trn, day(1));
    type->SetDuration(trn, 86400);
    return type;
  };
  struct Case {
    const char* name;
    std::function<BOBucketType*(DBTransaction*)> make;
    RKDateTime from;
  } cases[] = {
      {"calendar from the grid's start", calendar, day(1)},
      {"calendar from past its end", calendar, day(10, 12)},
      {"fixed from the grid's start", fixed, day(1)},
      {"fixed from past its end", fixed, day(10, 12)},
  };
  for (const Case& c : cases) {
    DBTransaction* trn = Begin();
    BOBucketType* type = c.make(trn);
    type->SetCode(trn, RKString(u"GRID"));
    BOBucketPeriod* used = nullptr;
    for (int d = 1; d <= 6; ++d) {
      BOBucketPeriod* period = BOBucketPeriod::AddBucketPeriod(trn, type, day(d));
      if (d == 2) used = period;
    }
    BOStorageResourceI* shelf = BOStorageResourceI::Add(trn);
    shelf->SetCode(trn, RKString(u"SHELF"));
    BOWarehouseI* warehouse = BOWarehouseI::Add(trn);
    warehouse->SetCode(trn, RKString(u"W"));
    warehouse->SetSiteP(trn, AddSite(u"S", trn));
    shelf->SetToWarehouseP(trn, warehouse);
    BOCapacityProfileI* profile = BOCapacityProfileI::Add(trn);
    profile->SetCapacityResourceP(trn, shelf);
    BOCapacityI* capacity = BOCapacityI::Add(trn);
    capacity->SetCapacityProfileP(trn, profile);
    capacity->SetBucketPeriodP(trn, used);
    ASSERT_TRUE(used->IsUsed(trn)) << c.name;

    std::set<std::uint32_t> before;
    for (DBLObj* period : qsEntries(trn, type, qsBOBucketType_MetaInfo_.bucketPeriodPV))
      before.insert(period->GetObjectID());
    const std::int64_t counted = type->CountBucketPeriods(trn, c.from, day(20));
    EXPECT_TRUE(type->GenerateBucketPeriod(trn, c.from, day(20))) << c.name;
    std::int64_t added = 0;
    for (DBLObj* period : qsEntries(trn, type, qsBOBucketType_MetaInfo_.bucketPeriodPV))
      added += before.count(period->GetObjectID()) ? 0 : 1;
    EXPECT_EQ(counted, added) << c.name;
    trn->Rollback(true);
  }
}

}  // namespace
