// Sourcing profiles: a profile's bucket period belongs to its warehouse item's bucket type, and a
// profile given a process marks that process's warehouse items for re-planning.
//
// Triggers of BOSourcingProfile, in registration order (name; operation; phase; scope):
//   "BOSourcingProfile::SetValidate"; set of any member; validate; the class and its subclasses
//   "BOSourcingProfile::SetFireTrigger"; set of any member; fire-triggers; the class and subclasses
#include <new>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"

namespace {

constexpr long kErrPeriodOfOtherBucketType = 20059;

BOSourcingProfile* LiveProfile(DBTransaction* trn, DBLObj* obj) {
  auto* profile = qsAsClass<BOSourcingProfile>(obj, qs_MetaInfo_.BOSourcingProfileP);
  return profile && !profile->IsDeleted(trn, false) ? profile : nullptr;
}

}  // namespace

void BOSourcingProfile::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOSourcingProfile>(meta, u"BOSourcingProfile::SetValidate",
                                                                 &SetValidate, BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOSourcingProfile>(
      meta, u"BOSourcingProfile::SetFireTrigger", &SetFireTrigger, BRTriggerBase::FIRE_TRIGGERS, true));
}

void BOSourcingProfile::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSourcingProfile* profile = LiveProfile(trn, msg->objP);
  if (!profile) return;
  BOWarehouseItemI* item = profile->GetWarehouseItemP(trn);
  BOBucketPeriodI* period = profile->GetBucketPeriodP(trn);
  if (item && period && item->GetBucketTypeP(trn) != period->GetBucketTypeP(trn))
    BRError otherBucketType(trn, profile, kErrPeriodOfOtherBucketType);
}

void BOSourcingProfile::SetFireTrigger(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOSourcingProfile* profile = LiveProfile(trn, msg->objP);
  if (!profile || !profile->HasChanged(trn, qsBOSourcingProfile_MetaInfo_.sourcingProcessP, false)) return;
  if (auto* process = static_cast<BOSourcingProcess*>(profile->GetSourcingProcessP(trn)))
    process->SetReqToUpdateFlag(trn, true);
}
