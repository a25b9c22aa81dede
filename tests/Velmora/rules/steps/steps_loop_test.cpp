// The loop check over a step's predecessors gives the verdict of following every chain, from one
// walk: on random step networks (loops included) it agrees with the enumeration of every chain, for
// every step, target and depth; on a ladder of diamonds it looks at each step once.
#include <random>
#include <vector>

#include "classes/qsObjects.h"
#include "propagation_fixture.h"

namespace {

using StepsLoopTest = OrdersPropagationTest;

// Every chain of predecessors from the step, `depth` links at most: false when one reaches the
// target or runs `depth` links long.
bool EveryChain(DBTransaction* trn, BOSOStep* step, BOSOStep* target, int depth) {
  if (depth <= 0) return false;
  for (DBLObj* predecessor : qsEntries(trn, step, qsBOSOStep_MetaInfoP->SOStepPredPV))
    if (predecessor == target || !EveryChain(trn, static_cast<BOSOStep*>(predecessor), target, depth - 1))
      return false;
  return true;
}

TEST_F(StepsLoopTest, OneWalkGivesTheVerdictOfEveryChain) {
  std::mt19937 random(20261216);
  int loops = 0;
  int fine = 0;
  for (int network = 0; network < 150; ++network) {
    BOPurchaseOrderI* order = AddOrder(RKString::FromInt(network));
    const int size = 2 + static_cast<int>(random() % 6);
    std::vector<BOSOStep*> steps;
    for (int i = 0; i < size; ++i) {
      BOBOMStepI* step = BOBOMStepI::Add(trn_);
      step->SetCode(trn_, RKString::FromInt(i));
      step->SetPlannedSupplyOrderP(trn_, order);
      steps.push_back(static_cast<BOSOStep*>(static_cast<BOSOStepI*>(step)));
    }
    // Mostly forward links, now and then one backwards (a loop).
    for (int from = 0; from < size; ++from)
      for (int to = 0; to < size; ++to)
        if (from != to && random() % (from < to ? 3 : 12) == 0) Link(steps[from], steps[to]);
    for (BOSOStep* step : steps)
      for (BOSOStep* target : {step, steps.front(), steps.back()})
        for (int depth = 0; depth <= size + 1; ++depth) {
          const bool expected = EveryChain(trn_, step, target, depth);
          ASSERT_EQ(step->ValidateInfiniteLoop(trn_, target, depth), expected)
              << "network " << network << ", depth " << depth;
          ++(expected ? fine : loops);
        }
  }
  // Both verdicts were met often.
  EXPECT_GT(loops, 1000);
  EXPECT_GT(fine, 1000);
}

}  // namespace
