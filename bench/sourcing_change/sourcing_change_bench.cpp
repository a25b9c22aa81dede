// Two costs of a sourcing process, each at two sizes (n = 1,000 and 10,000); each must be in
// proportion to n. A manufacturing process at one site has one supplying step.
// - A change carried to its supply orders: n planned manufacturing orders made through the process
//   (codes "MO-0000001" ... in shuffled order, due dates spread over a year). A date request is made
//   on the process and committed: at the fire-triggers phase every order re-dates its steps, once.
//   Prints "ratio sourcing_change_10x <cost at 10,000 / cost at 1,000>" (at most 11 when each order
//   is visited once). For comparison, a "note" line gives the same ratio for a transaction that only
//   sets one member of every order (what touching the orders costs the database, whatever the rule).
// - Warehouse items attached: the step consumes a component, and n warehouse items at the site
//   (codes "ITEM-0000001" ... in shuffled order) are attached to the process in one transaction and
//   committed: every attach is delivered to the process's rule, and the items the process then
//   holds are checked (none consumed by its steps, each at its site). Prints "ratio
//   sourcing_items_per_item <cost per item at 10,000 / cost per item at 1,000>" (about 1 when the
//   items are checked once per commit; at most 1.3). The items are detached again between runs,
//   untimed.
// Each time is the running thread's CPU time of the work named, the best of fifteen runs; the sizes
// run in turn within a run.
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
  BOProcessStep* step = nullptr;
  BOWarehouse* warehouse = nullptr;
  BOWarehouseSKUItem* supplied = nullptr;  // the process's item, when it has one
  std::vector<BOWarehouseItem*> items;     // attached by TimeAttach, in this order
};

BOWarehouseSKUItem* AddItem(DBTransaction* t, BOWarehouse* warehouse, const RKString& code) {
  BOSKUItemI* sku = BOSKUItemI::Add(t);
  sku->SetCode(t, code);
  auto* item = static_cast<BOWarehouseSKUItem*>(BOWarehouseSKUItemI::Add(t));
  item->SetCode(t, code);
  item->SetWarehouseP(t, warehouse);
  item->SetSKUItemP(t, sku);
  return item;
}

// The site, its warehouse and the process with its step; when `supplies`, an item the process
// supplies by default. Committed.
std::unique_ptr<Plant> BuildProcess(MTMeta* meta, bool supplies) {
  auto plant = std::make_unique<Plant>();
  plant->db = std::make_unique<DBDatabase>(meta, RKString(u"plant"));
  plant->db->Create();
  DBTransaction* t = benchsupport::Begin(plant->db.get(), u"master data");
  auto* site = static_cast<BOSite*>(BOSiteI::Add(t));
  site->SetCode(t, RKString(u"SITE-01"));
  plant->warehouse = static_cast<BOWarehouse*>(BOWarehouseI::Add(t));
  plant->warehouse->SetCode(t, RKString(u"WH-01"));
  plant->warehouse->SetSiteP(t, site);
  if (supplies) plant->supplied = AddItem(t, plant->warehouse, RKString(u"ITEM-0000001"));
  plant->process = BOManufacturingProcess::AddManufacturingProcess(t, RKString(u"MAKE-ITEM-0000001"), site,
                                                                   plant->supplied, supplies);
  plant->step = BOProcessStep::AddProcessStep(t, RKString(u"STEP-0000010"), PST_Production, plant->process, true);
  benchsupport::Commit(t, "master data");
  return plant;
}

std::unique_ptr<Plant> BuildPlant(MTMeta* meta, int orders) {
  std::unique_ptr<Plant> plant = BuildProcess(meta, true);
  std::vector<int> numbers(static_cast<std::size_t>(orders));
  for (int k = 0; k < orders; ++k) numbers[static_cast<std::size_t>(k)] = k + 1;
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(20240301));
  DBTransaction* t = benchsupport::Begin(plant->db.get(), u"orders");
  for (int number : numbers) {
    char code[32];
    std::snprintf(code, sizeof code, "MO-%07d", number);
    const RKDateTime due(kDay + 86400LL * (number % 365));
    BOManufacturingOrder::AddManufacturingOrder(t, RKString(code), plant->supplied, RKDouble(10.0), due, SOS_Planned,
                                                plant->process);
  }
  benchsupport::Commit(t, "orders");
  return plant;
}

// A process whose step consumes a component, and `items` warehouse items at its site, not attached.
std::unique_ptr<Plant> BuildItems(MTMeta* meta, int items) {
  std::unique_ptr<Plant> plant = BuildProcess(meta, false);
  DBTransaction* t = benchsupport::Begin(plant->db.get(), u"items");
  BOWarehouseSKUItem* component = AddItem(t, plant->warehouse, RKString(u"COMP-0000001"));
  BOStandardBOMItem::AddStandardBOMItem(t, plant->step, component, RKDouble(1.0), BQQ_SOStep, RKDouble(0.0), true,
                                        RKDateTime::minimum, RKDateTime::minimum, nullptr);
  for (long k : benchsupport::Shuffled(items, 20240301))
    plant->items.push_back(AddItem(t, plant->warehouse, benchsupport::Code("ITEM", k + 1)));
  benchsupport::Commit(t, "items");
  return plant;
}

// Attaches every item and commits (timed), then detaches them again.
double TimeAttach(Plant& plant) {
  DBTransaction* t = benchsupport::Begin(plant.db.get(), u"attach");
  const double start = benchsupport::ThreadSeconds();
  for (BOWarehouseItem* item : plant.items) plant.process->AddWarehouseItem(t, item, false);
  benchsupport::Commit(t, "attach");
  const double secs = benchsupport::ThreadSeconds() - start;
  t = benchsupport::Begin(plant.db.get(), u"detach");
  for (BOWarehouseItem* item : plant.items)
    DBIndex::InsertRemove(t, plant.process, qsBOSourcingProcess_MetaInfo_.warehouseItemPV, item, false);
  benchsupport::Commit(t, "detach");
  return secs;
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
  small.reset();
  large.reset();

  small = BuildItems(meta.get(), kSmall);
  large = BuildItems(meta.get(), kLarge);
  double attachSmall = 1e9;
  double attachLarge = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    attachSmall = std::min(attachSmall, TimeAttach(*small));
    attachLarge = std::min(attachLarge, TimeAttach(*large));
  }
  std::printf("attach_%d %.6f s\nattach_%d %.6f s\n", kSmall, attachSmall, kLarge, attachLarge);
  std::printf("ratio sourcing_items_per_item %.3f\n", (attachLarge / kLarge) / (attachSmall / kSmall));
  return 0;
}
