#pragma once
// The one way the recommendation creators make a recommendation.
#include "classes/IBORcm.h"
#include "rules/BRTrnTrigger.h"

namespace brrcm {

// The recommendations the transaction has carried out.
inline constexpr char16_t kCarriedOut[] = u"BORecommendation_CarriedOut";

// Carries the recommendation out, once in the transaction: its creator does it for one born
// accepted, the status rule for one accepted afterwards, in the transaction that made it or later.
inline void CarryOut(DBTransaction* trn, BORecommendation* rcm) {
  if (BRTrnTrigger<DBLObj>::Contains(trn, kCarriedOut, rcm)) return;
  BRTrnTrigger<DBLObj>::Insert(trn, kCarriedOut, rcm);
  rcm->ApplyRcm(trn);
}

// A new recommendation of the concrete kind X in the transaction, filled by the kind's
// SetBaseValues with `values`; null when the database refused the object. One born accepted (by
// hand or automatically) is carried out at once; the kinds without an ApplyRcm of their own have
// nothing to carry out.
template <class X, class... Values>
X* AddRecommendation(DBTransaction* trn, const Values&... values) {
  auto* rcm = static_cast<X*>(X::Add(trn));
  if (!rcm) return nullptr;
  rcm->SetBaseValues(trn, values...);
  if (rcm->IsApplied(trn)) CarryOut(trn, rcm);
  return rcm;
}

}  // namespace brrcm
