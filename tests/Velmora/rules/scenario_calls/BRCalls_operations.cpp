// The operations of operations and potential resources that the scenarios call: the duration of a
// potential resource for a quantity, a standard operation's specialised copy for one operation step
// (called as other plug-ins call it, through the interface), the delete of a specialised one, and
// the database's delete of a potential resource.
#include <string>

#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"

namespace {

template <class X>
X* As(DBLObj* self) {
  return static_cast<X*>(self);
}

const BRCallRegistrar operations({
    {"BOPotentialResource", "CalculateDuration", "double", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult{std::to_string(As<BOPotentialResource>(self)->CalculateDuration(trn, a.Double(0))), nullptr,
                           false};
     }},
    // The database's delete: false when the rule keeps the operation's last potential resource.
    {"BOPotentialResource", "Delete", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) { return BRCallResult::Of(self->Delete(trn)); }},
    // Step, code ("" for the order's and the process step's), resource or "-", duration (2147483647:
    // the standard operation's own potential resources).
    {"BOStandardOperation", "CreateSpecializedOperation", "BOOperationStep text BOResource int", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       BOStandardOperationI* standard = As<BOStandardOperation>(self);
       BOSpecializedOperationI* copy = standard->CreateSpecializedOperation(
           trn, a.Object<BOOperationStep>(0), a.Text(1), a.Object<BOResource>(2), static_cast<long>(a.Int(3)));
       return BRCallResult::Of(static_cast<DBLObj*>(copy));
     }},
    {"BOSpecializedOperation", "DeleteSpecializedOperation", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return BRCallResult::Of(static_cast<DBLObj*>(As<BOSpecializedOperation>(self)->DeleteSpecializedOperation(trn)));
     }},
});

}  // namespace
