// The customer export at two sizes: 10,000 and 100,000 customer order lines, ten per customer,
// whose warehouse items repeat within a customer (five items per customer, each reached twice) and
// are shared between customers. Codes are realistic ("CUST-0000001", "ITEM-0000001").
// Each partner's item set is searched by bisection, so the cost per line should not grow with the
// size of the database: "ratio export_scaling <cost per line at 10k / at 100k>" is about 1, and
// below 0.7 when it grows (the floor). Each time is the best of three runs, the two sizes measured
// in turn; the databases are built before the clock starts, and the file is written each time.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Config.h"
#include "lodestore/Lodestore.h"
#include "services/BRService.h"

namespace {

constexpr int kRuns = 3;
constexpr int kLinesPerCustomer = 10;
constexpr int kItemsPerCustomer = 5;

RKString Code(const char* prefix, long number) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s-%07ld", prefix, number);
  return RKString(buffer);
}

struct Fixture {
  std::unique_ptr<DBDatabase> db;
  DBTransaction* trn = nullptr;
};

// A database with `lines` customer order lines, in one open transaction.
Fixture Build(MTMeta* meta, int lines) {
  Fixture f;
  f.db = std::make_unique<DBDatabase>(meta, RKString(u"export"));
  f.db->Create();
  f.trn = DBTransaction::Begin(f.db.get(), nullptr, RKString(u"export"), nullptr, 0, nullptr);
  BOSiteI* site = BOSiteI::Add(f.trn);
  site->SetCode(f.trn, RKString(u"S1"));
  BOWarehouseI* warehouse = BOWarehouseI::Add(f.trn);
  warehouse->SetCode(f.trn, RKString(u"W1"));
  warehouse->SetSiteP(f.trn, site);
  const int customers = lines / kLinesPerCustomer;
  const int pool = customers;  // as many items as customers: each item is shared by several customers
  std::vector<BOWarehouseSKUItemI*> items;
  for (int i = 0; i < pool; ++i) {
    BOSKUItemI* item = BOSKUItemI::Add(f.trn);
    item->SetCode(f.trn, Code("ITEM", i + 1));
    BOWarehouseSKUItemI* warehouseItem = BOWarehouseSKUItemI::Add(f.trn);
    warehouseItem->SetCode(f.trn, Code("ITEM", i + 1));
    warehouseItem->SetWarehouseP(f.trn, warehouse);
    warehouseItem->SetSKUItemP(f.trn, item);
    items.push_back(warehouseItem);
  }
  long line = 0;
  for (int c = 0; c < customers; ++c) {
    auto* customer = static_cast<BOCustomerI*>(DBLObj::Add(f.trn, qs_MetaInfo_.BOCustomerP));
    customer->SetCode(f.trn, Code("CUST", c + 1));
    for (int j = 0; j < kLinesPerCustomer; ++j) {
      BOCustomerOrderLineI* orderLine = BOCustomerOrderLineI::Add(f.trn);
      orderLine->SetCode(f.trn, Code("LINE", ++line));
      orderLine->SetWarehouseItemP(f.trn, items[static_cast<std::size_t>((c * 7 + j % kItemsPerCustomer) % pool)]);
      orderLine->SetShipToCustomerP(f.trn, customer);
    }
  }
  return f;
}

double Export(MTMeta* meta, DBTransaction* trn, std::size_t* written) {
  const MTOperI* oper = meta->FindOper(RKString(u"QELT: Export Customer Items"));
  RKSmartPtr<DBServiceImplI> service = BRService::ExportCustomerItems(oper, RKSmartPtr<DBTransactionI>(trn));
  DBOperArgVals args;
  const RKString path(u"customers.txt"), separator(u";");
  DBValueGeneric pathValue(db_MetaInfoP->DBStringP), separatorValue(db_MetaInfoP->DBStringP);
  pathValue.Set(DBValue(DBValue::STRINGI, 0, &path));
  separatorValue.Set(DBValue(DBValue::STRINGI, 0, &separator));
  args.AddArgVal(0, pathValue);
  args.AddArgVal(1, separatorValue);
  const auto t0 = std::chrono::steady_clock::now();
  const RKErrorID result = service->OnStart(args);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!result.IsSuccess()) {
    std::fprintf(stderr, "the export failed: %d\n", result.value);
    std::exit(1);
  }
  *written = static_cast<std::size_t>(std::filesystem::file_size(LSServerConfig::Get().exportDirectory + "/customers.txt"));
  return secs;
}

}  // namespace

int main() {
  char folder[] = "/tmp/velmora-export-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  LSServerConfig config;
  config.exportDirectory = std::string(folder) + "/exports";
  LSServerConfig::Install(config);
  auto meta = std::make_unique<MTMeta>();
  auto plugin = std::make_unique<qsMTPlugin>(meta.get());
  plugin->Load();
  if (!plugin->GetLoadErrors().empty()) {
    std::fprintf(stderr, "the schema did not load\n");
    return 1;
  }
  const int sizes[2] = {10000, 100000};
  Fixture fixtures[2] = {Build(meta.get(), sizes[0]), Build(meta.get(), sizes[1])};
  double best[2] = {1e300, 1e300};
  std::size_t bytes[2] = {0, 0};
  for (int run = 0; run < kRuns; ++run)
    for (int s = 0; s < 2; ++s) best[s] = std::min(best[s], Export(meta.get(), fixtures[s].trn, &bytes[s]) / sizes[s]);
  std::printf("cost per line: 10k %.0f ns (%zu bytes written), 100k %.0f ns (%zu bytes written)\n", best[0] * 1e9,
              bytes[0], best[1] * 1e9, bytes[1]);
  std::printf("ratio export_scaling %.3f\n", best[0] / best[1]);
  for (Fixture& f : fixtures) f.db.reset();
  std::filesystem::remove_all(folder);
  return 0;
}
