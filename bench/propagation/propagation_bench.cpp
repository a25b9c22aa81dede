// Changes of a planned order of many steps, at two sizes, as the propagation rules handle them:
//  quantity_<shape>, due_date_<shape>, delete_<shape>: a manufacturing order of n steps (n = 400 and
//    4,000), its steps linked as a chain or as a fan-in tree (three predecessors to a step), each
//    step with a supply (the order's product at the supplying step, a by-product elsewhere) and a
//    component demand of its own, the supply allocated to a customer demand and the component
//    demand allocated from an on-hand supply (four transactions and two allocations per step). The
//    order's quantity is changed, its due date is changed, or it is deleted; each change is
//    committed on its own.
//  generation: a manufacturing order added on a process of n process steps (a chain, the last one
//    supplying the order) generates its steps as it is added (the add trigger), committed.
// The network is built by hand, outside the clock. The propagation must cost in proportion to the
// steps and transactions it touches: the line "ratio <name> <cost per step at 4,000 / at 400>" stays
// at 1.3 or below when it does. The delete is the order's plain delete: its delete trap takes the
// steps, their transactions and allocations along. The line "passes <name>_<n> <count>" gives the
// fire-triggers passes of the change and its commit at each size (counted by a trap on the
// fire-triggers phase, which runs once a pass): they must be equal at both sizes. A "note" line says what could not be measured as it will be once the
// rules are there.
// Each time is the running thread's CPU time, the best of seven runs; both sizes run in turn within a
// run, so that what is compared ran under the same machine load.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "lodestore/Lodestore.h"
#include "tarvandcore/RKDateTime.h"
#include "BenchSupport.h"

namespace {

using benchsupport::Begin;
using benchsupport::ThreadSeconds;

constexpr std::int64_t kDay = 1700006400;
constexpr int kSizes[] = {400, 4000};

std::unique_ptr<MTMeta> g_meta;
std::unique_ptr<qsMTPlugin> g_plugin;
int g_passes = 0;                          // fire-triggers passes since the counter was reset
std::map<std::string, double> g_best;      // "<name>_<n>" -> best seconds
std::map<std::string, int> g_passCount;    // "<name>_<n>" -> passes of the measured commit
std::set<std::string> g_notes;

void CountPass(DBTransaction_Traps_common* msg) {
  ++g_passes;
  msg->PassOn();
}

void LoadSchema() {
  benchsupport::LoadSchema(g_meta, g_plugin);
  g_meta->GetPhaseMethod(PHASE_FIRE_TRIGGERS)->AddTrap(u"bench: count passes", &CountPass);
}

RKString Text(const char* format, long a, long b = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return RKString(buffer);
}

std::string Errors(DBTransaction* trn) {
  std::string out;
  for (const RKSmartPtr<RKErrorI>& e : trn->GetErrors()) {
    out += ' ';
    out += std::to_string(e->GetNumber());
  }
  return out;
}

void Fail(const char* what, DBTransaction* trn) {
  std::fprintf(stderr, "%s: commit failed:%s\n", what, Errors(trn).c_str());
  std::exit(1);
}

// Texts are joined by appending: release builds misread "literal" + string as an overlapping copy.
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

enum Shape { CHAIN, FAN_IN };
const char* ShapeName(Shape shape) { return shape == CHAIN ? "chain" : "fan_in"; }

// A database with the master data: a site, a warehouse, the product, a by-product, a component and
// the product's manufacturing process with its supplying step.
struct Network {
  std::unique_ptr<DBDatabase> db;
  BOSiteI* site = nullptr;
  BOWarehouseSKUItemI* product = nullptr;
  BOWarehouseSKUItemI* byProduct = nullptr;
  BOWarehouseSKUItemI* component = nullptr;
  BOManufacturingProcessI* process = nullptr;  // the product's, which makes the order
  BOManufacturingOrderI* order = nullptr;
  std::vector<DBLObj*> steps;
};

BOWarehouseSKUItemI* AddItem(DBTransaction* t, BOWarehouseI* warehouse, const char16_t* code) {
  BOSKUItemI* sku = BOSKUItemI::Add(t);
  sku->SetCode(t, RKString(code));
  BOWarehouseSKUItemI* item = BOWarehouseSKUItemI::Add(t);
  item->SetCode(t, RKString(code));
  item->SetWarehouseP(t, warehouse);
  item->SetSKUItemP(t, sku);
  return item;
}

std::unique_ptr<Network> MasterData() {
  auto net = std::make_unique<Network>();
  net->db = std::make_unique<DBDatabase>(g_meta.get(), RKString(u"propagation"));
  net->db->Create();
  DBTransaction* t = Begin(net->db.get(), u"master data");
  net->site = BOSiteI::Add(t);
  net->site->SetCode(t, RKString(u"SITE-01"));
  BOWarehouseI* warehouse = BOWarehouseI::Add(t);
  warehouse->SetCode(t, RKString(u"WH-01"));
  warehouse->SetSiteP(t, net->site);
  net->product = AddItem(t, warehouse, u"ITEM-0001");
  net->byProduct = AddItem(t, warehouse, u"ITEM-0001-BYP");
  net->component = AddItem(t, warehouse, u"ITEM-0001-CMP");
  net->process = BOManufacturingProcessI::Add(t);
  net->process->SetCode(t, RKString(u"MAKE-ITEM-0001"));
  net->process->SetSiteP(t, net->site);
  DBIndex::InsertRemove(t, net->product, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV, net->process, true);
  BOProcessStepI* supplying = BOProcessStepI::Add(t);
  supplying->SetCode(t, RKString(u"S-OUT"));
  supplying->SetSourcingProcessP(t, net->process);
  supplying->SetSourcingProcessSupplyingP(t, net->process);
  if (t->Commit(0)) Fail("master data", t);
  return net;
}

template <class T>
T* AddTransaction(DBTransaction* t, const RKString& code, std::int64_t date, BOTransactionType type,
                  BOWarehouseSKUItemI* item) {
  T* x = T::Add(t);
  x->SetCode(t, code);
  x->SetDate(t, RKDateTime(date));
  x->SetQuantity(t, RKDouble(10.0));
  x->SetType(t, type);
  x->SetWarehouseItemP(t, item);
  return x;
}

DBLObj* Allocate(DBTransaction* t, BOSupplyTransactionI* supply, BODemandTransactionI* demand) {
  BOAllocationI* a = BOAllocationI::Add(t);
  a->SetType(t, AT_Firm);
  a->SetOrigin(t, AO_User);
  a->SetSupplyTransactionP(t, supply);
  a->SetDemandTransactionP(t, demand);
  a->SetQuantity(t, RKDouble(10.0));
  return a;
}

// A planned order of n steps in the given shape, committed.
std::unique_ptr<Network> BuildOrder(Shape shape, int n) {
  std::unique_ptr<Network> net = MasterData();
  DBTransaction* t = Begin(net->db.get(), u"order");
  const long number = 40000 + n;
  BOManufacturingOrderI* order = BOManufacturingOrderI::Add(t);
  order->SetCode(t, Text("MO-%08ld", number));
  order->SetWarehouseItemP(t, net->product);
  order->SetQuantity(t, RKDouble(10.0));
  order->SetDueDate(t, RKDateTime(kDay + 30 * 86400));
  order->SetSourcingProcessP(t, net->process);
  // Its steps are built here: it propagates its changes but generates no step when added.
  order->SetPropagationType(t, PT_PropagateChanges);
  net->order = order;
  MTIndexI* succ = qsBOSOStep_MetaInfoP->SOStepSuccPV;
  for (int i = 0; i < n; ++i) {
    BOBOMStepI* step = BOBOMStepI::Add(t);
    step->SetCode(t, Text("S-%06ld", (i + 1) * 10L));
    step->SetPlannedSupplyOrderP(t, order);
    net->steps.push_back(step);
    // Chain: each step supplies the next, the last supplies the order. Fan-in: step i supplies step
    // (i - 1) / 3, the first supplies the order.
    if (shape == CHAIN && i > 0) DBIndex::InsertRemove(t, net->steps[i - 1], succ, step, true);
    if (shape == FAN_IN && i > 0) DBIndex::InsertRemove(t, step, succ, net->steps[(i - 1) / 3], true);
  }
  BOBOMStepI* supplying = static_cast<BOBOMStepI*>(shape == CHAIN ? net->steps.back() : net->steps.front());
  order->SetSOStepSupplyingP(t, supplying);
  for (int i = 0; i < n; ++i) {
    auto* step = static_cast<BOBOMStepI*>(net->steps[static_cast<std::size_t>(i)]);
    const std::int64_t date = kDay + 600L * i;
    const long stepNo = (i + 1) * 10L;
    BOWarehouseSKUItemI* output = step == supplying ? net->product : net->byProduct;
    auto* out = AddTransaction<BOSOStepSupplyTransactionI>(t, Text("MO-%08ld-S-%06ld-OUT", number, stepNo), date,
                                                            TT_ToProduce, output);
    out->SetSOStepP(t, step);
    auto* in = AddTransaction<BOSOStepDemandTransactionI>(t, Text("MO-%08ld-S-%06ld-CMP", number, stepNo), date,
                                                           TT_ToConsume, net->component);
    in->SetSOStepP(t, step);
    auto* onHand = AddTransaction<BOSupplyTransactionI>(t, Text("OH-CMP-%06ld", stepNo), date, TT_OnHandQty,
                                                        net->component);
    auto* customer =
        AddTransaction<BODemandTransactionI>(t, Text("CO-%08ld-%06ld", 17, stepNo), date + 86400, TT_ToIncreaseInventoryPlan, output);
    Allocate(t, out, customer);
    Allocate(t, onHand, in);
  }
  if (t->Commit(0)) Fail("order", t);
  return net;
}

// Runs `change` in a transaction and commits it: the thread's CPU seconds it took; the passes of the
// change and its commit are kept. A failed commit is noted, unless the caller asks for the failure
// (`failed`).
template <class Change>
double Timed(DBDatabase* db, const std::string& key, Change change, bool* failed = nullptr) {
  const double t0 = ThreadSeconds();
  DBTransaction* t = Begin(db, u"change");
  g_passes = 0;  // passes the change runs itself count with the commit's
  change(t);
  const bool refused = t->Commit(0);
  const double secs = ThreadSeconds() - t0;
  g_passCount[key] = g_passes;
  if (failed) *failed = refused;
  else if (refused) g_notes.insert(Join({key, ": the commit failed (errors", Errors(t), "); timed the failed commit"}));
  return secs;
}

void KeepBest(const std::string& key, double secs) {
  const auto it = g_best.find(key);
  if (it == g_best.end() || secs < it->second) g_best[key] = secs;
}

std::string Key(const std::string& name, int n) { return Join({name, "_", std::to_string(n)}); }

// One network per shape and size, kept for the changes that leave it in place.
Network& Kept(Shape shape, int n) {
  static std::map<std::pair<int, int>, std::unique_ptr<Network>> kept;
  std::unique_ptr<Network>& net = kept[{shape, n}];
  if (!net) net = BuildOrder(shape, n);
  return *net;
}

void Quantity(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const std::string name = Join({"quantity_", ShapeName(shape)});
  static double quantity = 10.0;
  for (auto _ : state) {
    quantity = quantity == 10.0 ? 12.0 : 10.0;
    double total = 0;
    for (int n : kSizes) {
      Network& net = Kept(shape, n);
      const double secs = Timed(net.db.get(), Key(name, n), [&](DBTransaction* t) { net.order->SetQuantity(t, RKDouble(quantity)); });
      KeepBest(Key(name, n), secs);
      total += secs;
    }
    state.SetIterationTime(total);
  }
}

void DueDate(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const std::string name = Join({"due_date_", ShapeName(shape)});
  static std::int64_t shift = 0;
  for (auto _ : state) {
    shift = shift == 0 ? 86400 : 0;
    double total = 0;
    for (int n : kSizes) {
      Network& net = Kept(shape, n);
      const double secs = Timed(net.db.get(), Key(name, n), [&](DBTransaction* t) {
        net.order->SetDueDate(t, RKDateTime(kDay + 30 * 86400 + shift));
      });
      KeepBest(Key(name, n), secs);
      total += secs;
    }
    state.SetIterationTime(total);
  }
}

// The order is deleted on its own, as a user deletes it: the order's delete trap deletes what hangs
// on it. A commit that fails (something left behind) ends the benchmark.
void Delete(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const std::string name = Join({"delete_", ShapeName(shape)});
  for (auto _ : state) {
    double total = 0;
    for (int n : kSizes) {
      std::unique_ptr<Network> net = BuildOrder(shape, n);
      const std::string key = Key(name, n);
      bool failed = false;
      const double secs = Timed(net->db.get(), key, [&](DBTransaction* t) { net->order->Delete(t); }, &failed);
      if (failed) {
        std::fprintf(stderr, "%s: the order's delete did not commit\n", key.c_str());
        std::exit(1);
      }
      KeepBest(key, secs);
      total += secs;
    }
    state.SetIterationTime(total);
  }
}

// A manufacturing process of n process steps in a chain, committed; each run adds an order on it and
// generates its steps.
struct Process {
  std::unique_ptr<Network> net;
  BOManufacturingProcessI* process = nullptr;
};

Process& ProcessOf(int n) {
  static std::map<int, std::unique_ptr<Process>> kept;
  std::unique_ptr<Process>& p = kept[n];
  if (p) return *p;
  p = std::make_unique<Process>();
  p->net = MasterData();
  DBTransaction* t = Begin(p->net->db.get(), u"process");
  p->process = BOManufacturingProcessI::Add(t);
  p->process->SetCode(t, Text("MP-ITEM-0001-%06ld", n));
  p->process->SetSiteP(t, p->net->site);
  BOProcessStepI* previous = nullptr;
  for (int i = 0; i < n; ++i) {
    BOProcessStepI* step = BOProcessStepI::Add(t);
    step->SetCode(t, Text("PS-%06ld", (i + 1) * 10L));
    step->SetSourcingProcessP(t, p->process);
    if (previous) DBIndex::InsertRemove(t, step, qsBOProcessStep_MetaInfoP->processStepPredPV, previous, true);
    previous = step;
  }
  previous->SetSourcingProcessSupplyingP(t, p->process);
  DBIndex::InsertRemove(t, p->net->product, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV, p->process, true);
  if (t->Commit(0)) Fail("process", t);
  return *p;
}

void Generation(benchmark::State& state) {
  static long number = 0;
  for (auto _ : state) {
    double total = 0;
    for (int n : kSizes) {
      Process& p = ProcessOf(n);
      const std::string key = Key("generation", n);
      int steps = 0;
      const double secs = Timed(p.net->db.get(), key, [&](DBTransaction* t) {
        BOManufacturingOrderI* order = BOManufacturingOrderI::Add(t);
        order->SetCode(t, Text("MO-%08ld", ++number));
        order->SetWarehouseItemP(t, p.net->product);
        order->SetQuantity(t, RKDouble(10.0));
        order->SetDueDate(t, RKDateTime(kDay + 30 * 86400));
        order->SetSourcingProcessP(t, p.process);
        // The add trigger generates the steps in the first pass; counted before the commit ends the
        // transaction.
        t->FireTriggers();
        steps = t->GetIndexCount(order, qsBOPlannedSupplyOrder_MetaInfoP->SOStepPV);
      });
      if (steps != n)
        g_notes.insert(Join({"generation: GenerateSOStep made ", std::to_string(steps), " steps of ", std::to_string(n),
                             " (the step generation is not there yet)"}));
      KeepBest(key, secs);
      total += secs;
    }
    state.SetIterationTime(total);
  }
}

BENCHMARK(Generation)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Quantity)->Arg(CHAIN)->Arg(FAN_IN)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DueDate)->Arg(CHAIN)->Arg(FAN_IN)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Delete)->Arg(CHAIN)->Arg(FAN_IN)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RKScopedTimeZone zone("UTC");
  LoadSchema();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::vector<std::string> names = {"generation"};
  for (const char* op : {"quantity", "due_date", "delete"})
    for (Shape shape : {CHAIN, FAN_IN}) names.push_back(Join({op, "_", ShapeName(shape)}));
  for (const std::string& name : names) {
    const std::string small = Key(name, kSizes[0]), large = Key(name, kSizes[1]);
    if (!g_best.count(small) || !g_best.count(large)) continue;
    std::printf("passes %s %d\n", small.c_str(), g_passCount[small]);
    std::printf("passes %s %d\n", large.c_str(), g_passCount[large]);
    std::printf("ratio %s %.3f\n", name.c_str(),
                (g_best[large] / kSizes[1]) / (g_best[small] / kSizes[0]));
  }
  for (const std::string& note : g_notes) std::printf("note %s\n", note.c_str());
  return 0;
}
