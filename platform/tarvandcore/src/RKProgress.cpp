/*
 * Tracks the progress of a task as steps done plus weighted contributions from attached sub-tasks.
 * Each object guards its own counters and list with its own mutex, and a sub-progress enters its
 * parent's list on construction and leaves it on destruction, so the parent must outlive it.
 */
#include "tarvandcore/RKProgress.h"

#include <algorithm>

RKProgress::RKProgress() = default;
RKProgress::~RKProgress() = default;

void RKProgress::SetTotalStepCount(std::uint32_t count) {
  std::lock_guard lock(mutex_);
  total_ = count;
}

void RKProgress::SetCurrentStep(std::uint32_t step) {
  std::lock_guard lock(mutex_);
  current_ = step;
}

std::uint32_t RKProgress::GetTotalStepCount() const {
  std::lock_guard lock(mutex_);
  return total_;
}

std::uint32_t RKProgress::GetCurrentStep() const {
  std::lock_guard lock(mutex_);
  return current_;
}

double RKProgress::GetProgression() const {
  std::lock_guard lock(mutex_);
  // With a total of zero the own part is 0, which avoids a division by zero.
  double own = total_ ? std::min(1.0, double(current_) / double(total_)) : 0.0;
  double subShare = 0;
  for (const RKProgress* sub : subs_) {
    // Takes the sub's mutex while this one is held, so locks go from parent to child. A sub with
    // share 0.5 that is half done adds 0.25.
    own += sub->share_ * sub->GetProgression();
    subShare += sub->share_;
  }
  (void)subShare;
  return std::min(1.0, own);
}

RKProgress* RKProgress::GetLastSubProgressP() const {
  std::lock_guard lock(mutex_);
  return subs_.empty() ? nullptr : subs_.back();
}

void RKProgress::AddSub(RKProgress* sub) {
  std::lock_guard lock(mutex_);
  subs_.push_back(sub);
}

void RKProgress::RemoveSub(RKProgress* sub) {
  std::lock_guard lock(mutex_);
  subs_.erase(std::remove(subs_.begin(), subs_.end(), sub), subs_.end());
}

RKSubProgress::RKSubProgress(RKProgress* parent, double share, bool attach)
    : parent_(parent), attached_(attach && parent != nullptr) {
  share_ = std::clamp(share, 0.0, 1.0);
  if (attached_) parent_->AddSub(this);
}

RKSubProgress::~RKSubProgress() {
  if (attached_) parent_->RemoveSub(this);
}
