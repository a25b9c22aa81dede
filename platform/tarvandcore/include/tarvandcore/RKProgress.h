#pragma once
// Progress counters of long operations, nested by share.
#include <cstdint>
#include <mutex>
#include <vector>

#include "tarvandcore/RKExport.h"

// A progress: a total step count and a current step, plus sub-progresses that each cover a share of
// this one. Thread-safe.
class RK_API RKProgress {
 public:
  RKProgress();
  virtual ~RKProgress();
  RKProgress(const RKProgress&) = delete;
  RKProgress& operator=(const RKProgress&) = delete;

  void SetTotalStepCount(std::uint32_t count);
  void SetCurrentStep(std::uint32_t step);
  std::uint32_t GetTotalStepCount() const;
  std::uint32_t GetCurrentStep() const;
  // Fraction done in [0, 1]: own steps plus the shares of the live sub-progresses.
  double GetProgression() const;
  // The sub-progress added last and still alive, or null.
  RKProgress* GetLastSubProgressP() const;

 protected:
  friend class RKSubProgress;
  void AddSub(RKProgress* sub);
  void RemoveSub(RKProgress* sub);

  mutable std::recursive_mutex mutex_;
  std::uint32_t total_ = 0;    // guarded by mutex_
  std::uint32_t current_ = 0;  // guarded by mutex_
  std::vector<RKProgress*> subs_;  // borrowed, live sub-progresses; guarded by mutex_
  double share_ = 0;               // share of the parent this progress covers
};

// A progress covering `share` (0..1) of `parent`. With `attach` true it registers with the parent
// (becoming its last sub-progress) until destroyed. A null parent makes a stand-alone progress.
class RK_API RKSubProgress : public RKProgress {
 public:
  RKSubProgress(RKProgress* parent, double share, bool attach);
  ~RKSubProgress() override;

 private:
  RKProgress* parent_;  // borrowed; outlives this sub-progress
  bool attached_;
};
