// The site operations the scenarios call. The site rules declare their operations
// (BOSite.ResolveCollisions, the creators BOSite.AddSite and BOSiteGroup.AddSiteGroup) and register
// them here as they come, for example:
//   {"BOSite", "ResolveCollisions", "bool", false,
//    [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
//      return BRCallResult::Of(static_cast<BOSite*>(self)->ResolveCollisions(trn, a.Bool(0)));
//    }},
#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"

namespace {

const BRCallRegistrar sites({});

}  // namespace
