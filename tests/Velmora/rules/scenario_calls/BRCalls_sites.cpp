// The site operations the scenarios call: the collision pass of a site, the creators of sites and
// site groups, and the loop check of a group's parent chain.
#include <string>

#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"

namespace {

const BRCallRegistrar sites({
    {"BOSite", "ResolveCollisions", "bool", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(static_cast<BOSite*>(self)->ResolveCollisions(trn, a.Bool(0)));
     }},
    {"BOSite", "AddSite", "text text BOTimeZone BOSiteGroup", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOSite::AddSite(trn, a.Text(0), a.Text(1), RKTimeZone(a.Int(2)),
                                               a.Object<BOSiteGroup>(3)));
     }},
    {"BOSiteGroup", "AddSiteGroup", "text text BOSiteGroup", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs& a) {
       return BRCallResult::Of(BOSiteGroup::AddSiteGroup(trn, a.Text(0), a.Text(1), a.Object<BOSiteGroup>(2)));
     }},
    {"BOSiteGroup", "CheckInfinateLoop", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult{std::to_string(static_cast<BOSiteGroup*>(self)->CheckInfinateLoop(trn)), nullptr, false};
     }},
});

}  // namespace
