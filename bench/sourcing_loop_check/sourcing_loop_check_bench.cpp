// The two checks of a process's step network (the loop check and the check of unlinked steps) on a
// ladder of n diamonds (n = 200 and 2,000): each rung's top step has two successors that both lead
// to the next rung's top step, the last top step supplying the process. A walk that follows every
// path of such a ladder doubles its cost per rung; the checks must cost in proportion to the steps
// and links. The steps are coded "STEP-0000001" ... and added in shuffled order.
// Each time is the running thread's CPU time, the best of seven runs; the sizes run in turn within
// a run. Prints "ratio sourcing_loop_check_10x <cost at 2,000 / cost at 200>" (at most 11 when the
// cost is linear).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "classes/qsInterfaces.h"

namespace {

constexpr int kSmall = 200;
constexpr int kLarge = 2000;
constexpr int kRuns = 7;

struct Ladder {
  std::unique_ptr<DBDatabase> db;
  BOManufacturingProcess* process = nullptr;
};

std::unique_ptr<Ladder> BuildLadder(MTMeta* meta, int rungs) {
  auto ladder = std::make_unique<Ladder>();
  ladder->db = std::make_unique<DBDatabase>(meta, RKString(u"ladder"));
  ladder->db->Create();
  DBTransaction* t = benchsupport::Begin(ladder->db.get(), u"ladder");
  auto* site = static_cast<BOSite*>(BOSiteI::Add(t));
  site->SetCode(t, RKString(u"SITE-01"));
  auto* process = static_cast<BOManufacturingProcess*>(BOManufacturingProcessI::Add(t));
  process->SetCode(t, RKString(u"MAKE-ITEM-0000001"));
  process->SetSiteP(t, site);
  // Step k of the ladder: 3 * rung + 0 the top, + 1 and + 2 the sides; the last top alone.
  const int count = 3 * rungs + 1;
  std::vector<int> order(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) order[static_cast<std::size_t>(k)] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(20240301));
  std::vector<BOProcessStep*> steps(static_cast<std::size_t>(count));
  for (int k : order) {
    char code[32];
    std::snprintf(code, sizeof code, "STEP-%07d", k + 1);
    steps[static_cast<std::size_t>(k)] =
        BOProcessStep::AddProcessStep(t, RKString(code), PST_Production, process, k == count - 1);
  }
  for (int rung = 0; rung < rungs; ++rung) {
    BOProcessStep* top = steps[static_cast<std::size_t>(3 * rung)];
    BOProcessStep* next = steps[static_cast<std::size_t>(3 * rung + 3)];
    for (int side = 1; side <= 2; ++side) {
      BOProcessStep* middle = steps[static_cast<std::size_t>(3 * rung + side)];
      top->AddSucc(t, middle);
      middle->AddSucc(t, next);
    }
  }
  benchsupport::Commit(t, "ladder");
  ladder->process = process;
  return ladder;
}

double TimeChecks(Ladder& ladder) {
  DBTransaction* t = benchsupport::Begin(ladder.db.get(), u"checks");
  const double start = benchsupport::ThreadSeconds();
  const bool loopFree = ladder.process->ValidateCircularDef(t);
  ladder.process->ValidateUnlinkedOperation(t);
  const double seconds = benchsupport::ThreadSeconds() - start;
  if (!loopFree || !t->GetErrors().empty()) {
    std::fprintf(stderr, "the ladder was found in error\n");
    std::exit(1);
  }
  t->Rollback(true);
  return seconds;
}

}  // namespace

int main() {
  std::unique_ptr<MTMeta> meta;
  std::unique_ptr<qsMTPlugin> plugin;
  benchsupport::LoadSchema(meta, plugin);
  std::unique_ptr<Ladder> small = BuildLadder(meta.get(), kSmall);
  std::unique_ptr<Ladder> large = BuildLadder(meta.get(), kLarge);
  double bestSmall = 1e9;
  double bestLarge = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    bestSmall = std::min(bestSmall, TimeChecks(*small));
    bestLarge = std::min(bestLarge, TimeChecks(*large));
  }
  std::printf("checks_%d %.6f s\nchecks_%d %.6f s\n", kSmall, bestSmall, kLarge, bestLarge);
  std::printf("ratio sourcing_loop_check_10x %.3f\n", bestLarge / bestSmall);
  return 0;
}
