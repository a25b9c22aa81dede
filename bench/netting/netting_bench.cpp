// The netting of one warehouse item (GenerateSupplyOrders) and the commit of its orders, at two
// sizes: an item of 2,000 and of 20,000 transactions, plain supplies and demands two a day, the day's
// demand above its supply every tenth day, so that one bucket in ten orders its shortfall (a
// purchase order, allocated to the day's demand). The item's transactions are reached through its
// own index: the line "ratio netting_10x <cost at 20,000 / at 2,000>" stays at 11 or below when
// the netting costs in proportion to the item's own transactions.
// Codes are realistic ("ITEM-0000001", "TRN-0000001") and share their leading parts; the
// transactions are inserted in a shuffled order. Each run builds fresh databases of both sizes
// outside the clock, then nets and commits each size in turn (the running thread's CPU time), so
// that both sizes share the machine's load and neither runs on caches its own build just warmed;
// each cost is the best of seven runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"
#include "tarvandcore/RKDateTime.h"
#include "BenchSupport.h"

namespace {

using benchsupport::Begin;
using benchsupport::Code;
using benchsupport::Commit;
using benchsupport::Shuffled;
using benchsupport::ThreadSeconds;

constexpr std::int64_t kFirstDay = 1700006400;
constexpr long kSizes[] = {2000, 20000};
constexpr int kChunk = 50000;  // objects per building transaction
constexpr int kRuns = 7;

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
std::map<long, double> g_best;  // size -> best seconds
std::map<long, long> g_orders;  // size -> orders the netting made

struct Store {
  std::unique_ptr<DBDatabase> db;
  BOWarehouseItem* subject = nullptr;
};

// A site, a warehouse, a supplier and a purchasing process; the item, bought through the process,
// and its `size` transactions.
std::unique_ptr<Store> Build(long size) {
  auto store = std::make_unique<Store>();
  store->db = std::make_unique<DBDatabase>(g_meta.get(), RKString(u"netting"));
  store->db->Create();
  DBTransaction* t = Begin(store->db.get(), u"master data");
  BOParameter::SetValue(t, 4602, RKDateTime(kFirstDay), nullptr);
  BOSiteI* site = BOSiteI::Add(t);
  site->SetCode(t, RKString(u"SITE-01"));
  BOWarehouseI* warehouse = BOWarehouseI::Add(t);
  warehouse->SetCode(t, RKString(u"WH-0000001"));
  warehouse->SetSiteP(t, site);
  auto* supplier = static_cast<BOSupplier*>(DBLObj::Add(t, qs_MetaInfo_.BOSupplierP));
  supplier->SetCode(t, RKString(u"SUPP-0000001"));
  auto* process = static_cast<BOPurchasingProcess*>(DBLObj::Add(t, qs_MetaInfo_.BOPurchasingProcessP));
  process->SetCode(t, RKString(u"BUY-0000001"));
  process->SetSupplierBuyFromP(t, supplier);
  BOItemFamilyI* family = BOItemFamilyI::Add(t);
  family->SetCode(t, Code("ITEM", 1));
  BOWarehouseItemFamilyI* item = BOWarehouseItemFamilyI::Add(t);
  item->SetCode(t, family->GetCode(t));
  item->SetWarehouseP(t, warehouse);
  item->SetItemFamilyP(t, family);
  store->subject = static_cast<BOWarehouseItem*>(static_cast<BOWarehouseItemI*>(item));
  DBIndex::InsertRemove(t, store->subject, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV, process, true);
  Commit(t, "master data");

  // Day d holds a supply of 10 at 08:00 and a demand at 09:00: 10, or 15 every tenth day.
  t = Begin(store->db.get(), u"transactions");
  long inTransaction = 0;
  for (long n : Shuffled(size, 11)) {
    const long day = n / 2;
    const bool demand = n % 2 == 1;
    BOTransaction* transaction = demand ? static_cast<BOTransaction*>(BODemandTransactionI::Add(t))
                                        : static_cast<BOTransaction*>(BOSupplyTransactionI::Add(t));
    transaction->SetWarehouseItemP(t, store->subject);
    transaction->SetType(t, TT_OnHandQty);
    transaction->SetCode(t, Code("TRN", n + 1));
    transaction->SetDate(t, RKDateTime(kFirstDay + day * 86400 + (demand ? 9 : 8) * 3600));
    transaction->SetQuantity(t, RKDouble(demand && day % 10 == 9 ? 15.0 : 10.0));
    if (++inTransaction == kChunk) {
      Commit(t, "transactions");
      t = Begin(store->db.get(), u"transactions");
      inTransaction = 0;
    }
  }
  Commit(t, "transactions");
  return store;
}

long CountOrders(DBTransaction* t, BOWarehouseItem* item) {
  return static_cast<long>(DBIndex::Count(t, item, qsBOWarehouseItem_MetaInfo_.orderPV));
}

void Netting(benchmark::State& state) {
  for (auto _ : state) {
    // Both databases first, so that neither size is measured straight after its own build.
    std::unique_ptr<Store> stores[2] = {Build(kSizes[0]), Build(kSizes[1])};
    double total = 0;
    for (int s = 0; s < 2; ++s) {
      const long size = kSizes[s];
      Store& store = *stores[s];
      const double t0 = ThreadSeconds();
      DBTransaction* t = Begin(store.db.get(), u"netting");
      if (!store.subject->GenerateSupplyOrders(t)) {
        std::fprintf(stderr, "the netting failed\n");
        std::exit(1);
      }
      Commit(t, "netting");
      const double secs = ThreadSeconds() - t0;
      total += secs;
      if (!g_best.count(size) || secs < g_best[size]) g_best[size] = secs;
      DBTransaction* read = Begin(store.db.get(), u"read");
      g_orders[size] = CountOrders(read, store.subject);
      read->Rollback(true);
    }
    state.SetIterationTime(total);
  }
}

BENCHMARK(Netting)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RKScopedTimeZone zone("UTC");
  benchsupport::LoadSchema(g_meta, g_plugin);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (long size : kSizes) std::printf("orders netting_%ld %ld\n", size, g_orders[size]);
  if (g_best.size() == 2) std::printf("ratio netting_10x %.3f\n", g_best[kSizes[1]] / g_best[kSizes[0]]);
  return 0;
}
