// The bill-of-material and project-copy operations the scenarios call: the effectivity of standard
// BOM items and the opposite-item test; a step's predecessors; the copy of a standard operation; and
// the project copy of a process, whose project items made on the way are read back by
// ProjectItemsCreated.
#include <string>
#include <vector>

#include "BRScenarioCalls.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

namespace {

BOStandardBOMItem* BomItem(DBLObj* self) { return static_cast<BOStandardBOMItem*>(self); }

// The project items the last project copy reported, in the order it made them.
std::vector<BOProjectWarehouseSKUItemI*>& LastCreated() {
  static std::vector<BOProjectWarehouseSKUItemI*> created;
  return created;
}

const BRCallRegistrar bom({
    {"BOStandardBOMItem", "IsEffective", "date", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(BomItem(self)->IsEffective(trn, a.Date(0)));
     }},
    {"BOBOMItem", "IsOpposite", "BOBOMItem", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(static_cast<BOBOMItem*>(self)->IsOpposite(trn, a.Object<BOBOMItem>(0)));
     }},
    {"BOStandardOperation", "CreateClone", "BOProcessStep", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(static_cast<BOStandardOperation*>(self)->CreateClone(trn, a.Object<BOProcessStep>(0)));
     }},
    {"BOSourcingProcess", "CreateProjectSourcingProcess", "BOProjectWarehouseSKUItem", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       LastCreated().clear();
       return BRCallResult::Of(static_cast<BOSourcingProcess*>(self)->CreateProjectSourcingProcess(
           trn, a.Object<BOProjectWarehouseSKUItem>(0), LastCreated()));
     }},
    // Each item as <project code>/<code>, in order; "none" when the copy made none.
    {"BOSourcingProcess", "ProjectItemsCreated", "", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs&) {
       std::string text;
       for (BOProjectWarehouseSKUItemI* item : LastCreated()) {
         BOProjectI* project = item->GetProjectP(trn);
         text += (text.empty() ? "" : ", ") + (project ? project->GetCode(trn).AsUTF8() : std::string("-")) + "/" +
                 item->GetCode(trn).AsUTF8();
       }
       return BRCallResult::List(text);
     }},
});

}  // namespace
