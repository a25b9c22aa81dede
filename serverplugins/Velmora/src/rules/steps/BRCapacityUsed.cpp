// Capacity use: each slice of a resource assignment is a well-formed interval, and the slices of
// one assignment do not overlap.
//
// Triggers of BOCapacityUsed, in registration order:
//   "BOCapacityUsed::SetValidate"   set (startDate)             validate   the class and subclasses
//   "BOCapacityUsed::SetValidate"   set (endDate)               validate   the class and subclasses
//   "BOCapacityUsed::SetValidate"   set (resourceAssignmentP)   validate   the class and subclasses
#include <new>

#include "classes/BOSOStep.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"

namespace {

enum : long {
  kErrEndsBeforeStart = 20627,
  kErrOverlapsSlice = 20628,
};

// The assignment's unique code as the errors show it; "???" without assignment.
RKString AssignmentCode(DBTransaction* trn, BOResourceAssignmentI* assignment) {
  return assignment ? RKString(assignment->GetUniqueCode(trn)) : RKString(u"???");
}

// Error 20628 on every other slice of the assignment that overlaps this one.
void ReportOverlaps(DBTransaction* trn, BOCapacityUsed* slice, BOResourceAssignment* assignment) {
  const RKDateTime& start = slice->GetStartDate(trn);
  const RKDateTime& end = slice->GetEndDate(trn);
  for (DBLObj* obj : qsEntries(trn, assignment, qsBOResourceAssignment_MetaInfo_.capacityUsedPV)) {
    if (obj == slice) continue;
    auto* other = static_cast<BOCapacityUsed*>(obj);
    const RKDateTime& otherStart = other->GetStartDate(trn);
    const RKDateTime& otherEnd = other->GetEndDate(trn);
    if (!BOPeriod::CheckPeriodOverlapping(trn, start, end, otherStart, otherEnd)) continue;
    BRError overlaps(trn, other, kErrOverlapsSlice);
    overlaps.AddPlayer(other);
    overlaps.AddParam(start);
    overlaps.AddParam(end);
    overlaps.AddParam(otherStart);
    overlaps.AddParam(otherEnd);
    overlaps.AddParam(AssignmentCode(trn, assignment));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOCapacityUsed::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  // set of each of the three members, validate: one rule checks the slice's dates and overlaps.
  for (MTMemberI* member : {qsBOCapacityUsed_MetaInfo_.startDate, qsBOCapacityUsed_MetaInfo_.endDate,
                            qsBOCapacityUsed_MetaInfo_.resourceAssignmentP})
    container->Add(new (std::nothrow) BRTrigger<BOCapacityUsed>(meta, u"BOCapacityUsed::SetValidate", &SetValidate,
                                                                member, BRTriggerBase::VALIDATE, true));
}

void BOCapacityUsed::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* slice = qsAsClass<BOCapacityUsed>(msg->objP, qs_MetaInfo_.BOCapacityUsedP);
  if (!slice || slice->IsDeleted(trn, false)) return;
  auto* assignment = static_cast<BOResourceAssignment*>(slice->GetResourceAssignmentP(trn));
  const bool dateChanged =
      msg->memberP == qsBOCapacityUsed_MetaInfo_.startDate || msg->memberP == qsBOCapacityUsed_MetaInfo_.endDate;
  if (dateChanged && slice->GetEndDate(trn) < slice->GetStartDate(trn)) {
    BRError endsBeforeStart(trn, slice, kErrEndsBeforeStart);
    endsBeforeStart.AddParam(AssignmentCode(trn, assignment));
    endsBeforeStart.AddParam(slice->GetStartDate(trn));
    endsBeforeStart.AddParam(slice->GetEndDate(trn));
  }
  if (assignment) ReportOverlaps(trn, slice, assignment);
}
