// The supply-order generation and master-plan operations of a warehouse item that the scenarios
// call. The nettings print what they wrote to the console under their result, one quoted line each
// (`console " Phase # 0"`), so that a scenario shows the lines exactly, blanks included.
#include <string>
#include <string_view>

#include "BRScenarioCalls.h"
#include "BRScenarioWords.h"
#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"
#include "tarvandcore/RKConsole.h"

namespace {

BOWarehouseItem* Item(DBLObj* self) { return static_cast<BOWarehouseItem*>(self); }

std::string QuantityText(const RKDouble& value) {
  RKString text;
  static_cast<MTType*>(db_MetaInfoP->RKDoubleP)->CvtToStr(&value, text);
  return text.AsUTF8();
}

// Catches the console's lines while it lives; the standard output has them back after.
class ConsoleLines {
 public:
  ConsoleLines() {
    RKConsoleStream::SetSinkForTest([this](std::string_view line) {
      if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      text_ += "\n    console " + brscn::Quote(std::string(line));
    });
  }
  ~ConsoleLines() { RKConsoleStream::SetSinkForTest({}); }
  ConsoleLines(const ConsoleLines&) = delete;
  ConsoleLines& operator=(const ConsoleLines&) = delete;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;  // each line caught, as the scenario prints it
};

// A netting's result, then the console lines it wrote.
template <class Netting>
BRCallResult WithConsole(Netting netting) {
  ConsoleLines console;
  const bool result = netting();
  return {std::string(result ? "true" : "false") + console.Text(), nullptr, false};
}

const BRCallRegistrar netting({
    {"BOWarehouseItem", "GenerateSupplyOrders", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) {
       return WithConsole([&] { return Item(self)->GenerateSupplyOrders(trn); });
     }},
    {"BOWarehouseItem", "GenerateAllSupplyOrders", "", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs&) {
       return WithConsole([&] { return BOWarehouseItem::GenerateAllSupplyOrders(trn); });
     }},
    {"BOWarehouseItem", "TotalQty", "", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs&) -> BRCallResult {
       return {QuantityText(Item(self)->TotalQty(trn)), nullptr, false};
     }},
    // Prints the result, then the change applied (what the quantity argument holds afterwards).
    {"BOWarehouseItem", "ModifySupplyOrderQty", "double date date", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) -> BRCallResult {
       RKDouble quantity = a.Double(0);
       const bool result = Item(self)->ModifySupplyOrderQty(trn, quantity, a.Date(1), a.Date(2));
       return {std::string(result ? "true" : "false") + " applied " + QuantityText(quantity), nullptr, false};
     }},
    {"BOWarehouseItem", "FirmPlannedSupplyOrder", "date", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) {
       return BRCallResult::Of(Item(self)->FirmPlannedSupplyOrder(trn, a.Date(0)));
     }},
    // The distribution process for an origin (`-`: any); prints the process's code and the origin it
    // gives back (its unique code), or `-`.
    {"BOWarehouseItem", "FindSourceProcessForOrigin", "BOWarehouseItem", false,
     [](DBTransaction* trn, DBLObj* self, const BRCallArgs& a) -> BRCallResult {
       BOWarehouseItem* origin = a.Object<BOWarehouseItem>(0);
       BOSourcingProcess* process = Item(self)->FindSourceProcess(trn, origin);
       if (!process) return {"-", nullptr, false};
       const std::string from = origin ? origin->GetUniqueCode(trn).AsUTF8() : std::string("-");
       return {brscn::Quote(process->GetCode(trn).AsUTF8()) + " from " + brscn::Quote(from), nullptr, false};
     }},
    // The planner start date (parameter 4602), printed as a local date.
    {"BOParameter", "GetPlannerStartDate", "", true,
     [](DBTransaction* trn, DBLObj*, const BRCallArgs&) -> BRCallResult {
       return {brscn::Quote(BOParameter::GetPlannerStartDate(trn).AsString().AsUTF8()), nullptr, false};
     }},
});

}  // namespace
