#pragma once
// The one way the recommendation creators make a recommendation.
#include "classes/IBORcm.h"

namespace brrcm {

// A new recommendation of the concrete kind X in the transaction, filled by the kind's
// SetBaseValues with `values`; null when the database refused the object. One born accepted (by
// hand or automatically) is carried out at once, since the status trap leaves what was added in the
// same transaction alone; the kinds without an ApplyRcm of their own have nothing to carry out.
template <class X, class... Values>
X* AddRecommendation(DBTransaction* trn, const Values&... values) {
  auto* rcm = static_cast<X*>(X::Add(trn));
  if (!rcm) return nullptr;
  rcm->SetBaseValues(trn, values...);
  if (rcm->IsApplied(trn)) rcm->ApplyRcm(trn);
  return rcm;
}

}  // namespace brrcm
