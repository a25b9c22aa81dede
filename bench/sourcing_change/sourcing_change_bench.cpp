// A change of a sourcing process carried to its supply orders, at two sizes: a manufacturing
// process with one supplying step, and n planned manufacturing orders made through it (n = 1,000
// and 10,000; codes "MO-0000001" ... in shuffled order, due dates spread over a year). A date
// request is made on the process and committed: at the fire-triggers phase every order re-dates
// its steps, once. The cost must be in proportion to the orders.
// Each time is the running thread's CPU time of the commit, the best of fifteen runs; the sizes run
// in turn within a run. Prints "ratio sourcing_change_10x <cost at 10,000 / cost at 1,000>" (at
// most 11 when each order is visited once). For comparison, a "note" line gives the same ratio for
// a transaction that only sets one member of every order (what touching the orders costs the
// database, whatever the rule).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "classes/BOSupplyOrder.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"

namespace {

constexpr int kSmall = 1000;
constexpr int kLarge = 10000;
constexpr int kRuns = 15;
constexpr std::int64_t kDay = 1709251200;  // 2024/03/01 00:00 UTC

struct Plant {
  std::unique_ptr<DBDatabase> db;
  BOManufacturingProcess* process = nullptr;
};

BOWarehouseSKUItem* AddItem(DBTransaction* t, BOWarehouse* warehouse, const char16_t* code) {
  BOSKUItemI* sku = BOSKUItemI::Add(t);
  sku->SetCode(t, RKString(code));
  auto* item = static_cast<BOWarehouseSKUItem*>(BOWarehouseSKUItemI::Add(t));
  item->SetCode(t, RKString(code));
  item->SetWarehouseP(t, warehouse);
  item->SetSKUItemP(t, sku);
  return item;
}

std::unique_ptr<Plant> BuildPlant(MTMeta* meta, int orders) {
  auto plant = std::make_unique<Plant>();
  plant->db = std::make_unique<DBDatabase>(meta, RKString(u"plant"));
  plant->db->Create();
  DBTransaction* t = benchsupport::Begin(plant->db.get(), u"master data");
  auto* site = static_cast<BOSite*>(BOSiteI::Add(t));
  site->SetCode(t, RKString(u"SITE-01"));
  auto* warehouse = static_cast<BOWarehouse*>(BOWarehouseI::Add(t));
  warehouse->SetCode(t, RKString(u"WH-01"));
  warehouse->SetSiteP(t, site);
  BOWarehouseSKUItem* item = AddItem(t, warehouse, u"ITEM-0000001");
  plant->process = BOManufacturingProcess::AddManufacturingProcess(t, RKString(u"MAKE-ITEM-0000001"), site, item, true);
  BOProcessStep::AddProcessStep(t, RKString(u"STEP-0000010"), PST_Production, plant->process, true);
  benchsupport::Commit(t, "master data");

  std::vector<int> numbers(static_cast<std::size_t>(orders));
  for (int k = 0; k < orders; ++k) numbers[static_cast<std::size_t>(k)] = k + 1;
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(20240301));
  t = benchsupport::Begin(plant->db.get(), u"orders");
  for (int number : numbers) {
    char code[32];
    std::snprintf(code, sizeof code, "MO-%07d", number);
    const RKDateTime due(kDay + 86400LL * (number % 365));
    BOManufacturingOrder::AddManufacturingOrder(t, RKString(code), item, RKDouble(10.0), due, SOS_Planned,
                                                plant->process);
  }
  benchsupport::Commit(t, "orders");
  return plant;
}

// The change type is back to nothing after each commit, so every run carries the request to the
// orders again.
double TimeChange(Plant& plant) {
  DBTransaction* t = benchsupport::Begin(plant.db.get(), u"change");
  plant.process->SetModifyState(t, CT_RecaculateDate);
  const double start = benchsupport::ThreadSeconds();
  benchsupport::Commit(t, "change");
  return benchsupport::ThreadSeconds() - start;
}

// Sets the user priority of every order of the process (to the other of two values each run).
double TimeTouch(Plant& plant, int run) {
  DBTransaction* t = benchsupport::Begin(plant.db.get(), u"touch");
  const double start = benchsupport::ThreadSeconds();
  for (DBLObj* obj : qsEntries(t, plant.process, qsBOSourcingProcess_MetaInfo_.supplyOrderPV))
    static_cast<BOPlannedSupplyOrder*>(obj)->SetUserPriority(t, run % 2 == 0 ? 4 : 5);
  benchsupport::Commit(t, "touch");
  return benchsupport::ThreadSeconds() - start;
}

}  // namespace

int main() {
  std::unique_ptr<MTMeta> meta;
  std::unique_ptr<qsMTPlugin> plugin;
  benchsupport::LoadSchema(meta, plugin);
  std::unique_ptr<Plant> small = BuildPlant(meta.get(), kSmall);
  std::unique_ptr<Plant> large = BuildPlant(meta.get(), kLarge);
  double bestSmall = 1e9;
  double bestLarge = 1e9;
  double touchSmall = 1e9;
  double touchLarge = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    bestSmall = std::min(bestSmall, TimeChange(*small));
    bestLarge = std::min(bestLarge, TimeChange(*large));
    touchSmall = std::min(touchSmall, TimeTouch(*small, run));
    touchLarge = std::min(touchLarge, TimeTouch(*large, run));
  }
  std::printf("change_%d %.6f s\nchange_%d %.6f s\n", kSmall, bestSmall, kLarge, bestLarge);
  std::printf("note touching every order: %d %.6f s, %d %.6f s, ratio %.3f\n", kSmall, touchSmall, kLarge,
              touchLarge, touchLarge / touchSmall);
  std::printf("ratio sourcing_change_10x %.3f\n", bestLarge / bestSmall);
  return 0;
}
