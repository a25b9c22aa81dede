// Definitions of the classes declared in IBORcm.h, expanded from their tables, and the answers of
// each recommendation kind.
#include "classes/IBORcm.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "frame/qsConstants.h"
#include "qsClassDefine.h"

QS_DEFINE_CLASS(BORecommendation, BO)
QS_DEFINE_CLASS(BOBaseSONewRcm, BORecommendation)
QS_DEFINE_CLASS(BOSkipDemandRcm, BORecommendation)
QS_DEFINE_CLASS(BOSkipSupplyRcm, BORecommendation)
QS_DEFINE_CLASS(BOSOChangeRcm, BORecommendation)
QS_DEFINE_CLASS(BOUseTargetInventoryRcm, BORecommendation)
QS_DEFINE_CLASS(BOCancelRcm, BOSOChangeRcm)
QS_DEFINE_CLASS(BODateChangeRcm, BOSOChangeRcm)
QS_DEFINE_CLASS(BOQuantityChangeRcm, BOSOChangeRcm)
QS_DEFINE_CLASS(BOSONewRcm, BOBaseSONewRcm)
QS_DEFINE_CLASS(BOSubstitutionSupplyRcm, BOBaseSONewRcm)
QS_DEFINE_CLASS(BODecreaseRcm, BOQuantityChangeRcm)
QS_DEFINE_CLASS(BOExpediteRcm, BODateChangeRcm)
QS_DEFINE_CLASS(BOIncreaseRcm, BOQuantityChangeRcm)
QS_DEFINE_CLASS(BOPostponeRcm, BODateChangeRcm)

// The root's defaults: nothing to apply, and the action of a new supply order (what the abstract
// kinds answer).
void BORecommendation::ApplyRcm(DBTransaction*) {}
BOChangeRcmAction BORecommendation::GetCalculatedAction() const { return CRA_SONew; }
bool BORecommendation::IsApplied(DBTransaction* trn) const {
  const BORecommendationStatus status = GetStatus(trn);
  return status == RS_AutomaticallyAccepted || status == RS_Accepted;
}

// Each kind's action.
BOChangeRcmAction BOCancelRcm::GetCalculatedAction() const { return CRA_Cancel; }
BOChangeRcmAction BOExpediteRcm::GetCalculatedAction() const { return CRA_Expedite; }
BOChangeRcmAction BOPostponeRcm::GetCalculatedAction() const { return CRA_Postpone; }
BOChangeRcmAction BOIncreaseRcm::GetCalculatedAction() const { return CRA_Increase; }
BOChangeRcmAction BODecreaseRcm::GetCalculatedAction() const { return CRA_Decrease; }
BOChangeRcmAction BOSONewRcm::GetCalculatedAction() const { return CRA_SONew; }
BOChangeRcmAction BOSubstitutionSupplyRcm::GetCalculatedAction() const { return CRA_SubstitutionSupply; }
BOChangeRcmAction BOUseTargetInventoryRcm::GetCalculatedAction() const { return CRA_UseTargetInventoryRcm; }
BOChangeRcmAction BOSkipDemandRcm::GetCalculatedAction() const { return CRA_SkipDemand; }
BOChangeRcmAction BOSkipSupplyRcm::GetCalculatedAction() const { return CRA_SkipSupply; }

// Where a change starts from: the order's state kept at creation for the member the kind changes,
// the recommended value itself (no change) for the others.
RKDateTime BOSOChangeRcm::GetCalculatedInitialDate(DBTransaction* trn) const { return GetRcmDate(trn); }
RKDouble BOSOChangeRcm::GetCalculatedInitialQty(DBTransaction* trn) const {
  RKDouble quantity = GetRcmQty(trn);
  return quantity;
}
RKDateTime BODateChangeRcm::GetCalculatedInitialDate(DBTransaction* trn) const { return GetInitialDate(trn); }
RKDouble BOQuantityChangeRcm::GetCalculatedInitialQty(DBTransaction* trn) const {
  RKDouble quantity = GetInitialQty(trn);
  return quantity;
}

// Computed members: never stored, asked of the object's kind at each read.
void BORecommendation::GetValueaction(DBTransaction*, DBLObj* obj, MTMemberComputed*, void* value) {
  *static_cast<std::int32_t*>(value) = static_cast<const BORecommendation*>(obj)->GetCalculatedAction();
}
void BOSOChangeRcm::GetValuemodifyQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  const auto* rcm = static_cast<const BOSOChangeRcm*>(obj);
  const RKDouble difference = rcm->GetRcmQty(trn) - rcm->GetCalculatedInitialQty(trn);
  *static_cast<RKDouble*>(value) = difference;
}
void BOSOChangeRcm::GetValuemodifyDuration(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  const auto* rcm = static_cast<const BOSOChangeRcm*>(obj);
  // Dates lie further apart than a 32-bit duration reaches only across the whole calendar: such a
  // change reads as the longest duration of its sign instead of wrapping round.
  const std::int64_t seconds = rcm->GetRcmDate(trn) - rcm->GetCalculatedInitialDate(trn);
  *static_cast<std::int32_t*>(value) = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
