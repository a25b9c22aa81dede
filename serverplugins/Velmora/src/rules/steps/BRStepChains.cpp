// The chains of predecessors of order steps, walked once with marks.
#include "rules/steps/BRStepChains.h"

#include <atomic>
#include <unordered_set>
#include <vector>

#include "classes/BOSOStep.h"
#include "classes/qsObjects.h"

namespace {
std::atomic<std::uint64_t> g_linkChanges{0};
}  // namespace

std::uint64_t BRStepChains::LinkChanges() { return g_linkChanges.load(std::memory_order_acquire); }
void BRStepChains::CountLinkChange() { g_linkChanges.fetch_add(1, std::memory_order_acq_rel); }

// A depth-first walk over the predecessors with a path of the steps being walked: a predecessor on
// the path closes a loop, which every step of the path reaches; a step walked before gives its marks.
BRStepChains::Chains BRStepChains::Of(BOSOStep* step) {
  if (const auto known = done_.find(step); known != done_.end()) return known->second;
  struct Frame {
    DBLObj* step;
    DBVector predecessors;
    std::size_t next = 0;
    Chains chains;
  };
  std::unordered_set<const DBLObj*> onPath;
  std::vector<Frame> path;
  const auto enter = [&](DBLObj* obj) {
    onPath.insert(obj);
    path.push_back({obj, qsEntries(trnP, obj, qsBOSOStep_MetaInfo_.SOStepPredPV), 0, Chains{}});
  };
  enter(step);
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.next == top.predecessors.size()) {
      const Chains finished = top.chains;
      done_[top.step] = finished;
      onPath.erase(top.step);
      path.pop_back();
      if (!path.empty()) {
        Chains& parent = path.back().chains;
        parent.reachesLoop = parent.reachesLoop || finished.reachesLoop;
        if (finished.longest + 1 > parent.longest) parent.longest = finished.longest + 1;
      }
      continue;
    }
    DBLObj* predecessor = top.predecessors[top.next++];
    if (onPath.count(predecessor)) {
      for (Frame& frame : path) frame.chains.reachesLoop = true;
    } else if (const auto known = done_.find(predecessor); known != done_.end()) {
      top.chains.reachesLoop = top.chains.reachesLoop || known->second.reachesLoop;
      if (known->second.longest + 1 > top.chains.longest) top.chains.longest = known->second.longest + 1;
    } else {
      enter(predecessor);
    }
  }
  return done_[step];
}

bool BRStepChains::Reaches(BOSOStep* step, const BOSOStep* target) const {
  std::unordered_set<const DBLObj*> seen;
  std::vector<DBLObj*> work{step};
  while (!work.empty()) {
    DBLObj* current = work.back();
    work.pop_back();
    for (DBLObj* predecessor : qsEntries(trnP, current, qsBOSOStep_MetaInfo_.SOStepPredPV)) {
      if (predecessor == target) return true;
      if (seen.insert(predecessor).second) work.push_back(predecessor);
    }
  }
  return false;
}
