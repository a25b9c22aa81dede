#pragma once
// The chains of predecessors of order steps, walked once: for each step reached, whether its chains
// reach a loop and how many links its longest chain has. A step is looked at once however many
// chains pass through it (a ladder of diamonds costs its steps, not its paths), and the marks are
// kept for later questions, as long as the links do not change.
#include <cstdint>
#include <unordered_map>

#include "lodestore/DBCore.h"

class BOSOStep;

class BRStepChains {
 public:
  struct Chains {
    bool reachesLoop = false;  // a chain from the step comes back to a step already on it
    int longest = 0;           // links of the longest chain (when no loop is reached)
  };

  explicit BRStepChains(DBTransaction* trn) : trnP(trn) {}

  // The step's chains, walking what was not walked yet.
  Chains Of(BOSOStep* step);
  // Whether a chain of at least one link leads from the step to the target.
  bool Reaches(BOSOStep* step, const BOSOStep* target) const;

  // A count that every change of a step's predecessors raises: marks taken under one count hold
  // until it moves on.
  static std::uint64_t LinkChanges();
  static void CountLinkChange();

 private:
  DBTransaction* trnP;  // borrowed
  std::unordered_map<const DBLObj*, Chains> done_;
};
