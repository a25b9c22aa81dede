// Bucket periods and bucket types: what makes them used, the neighbours of a period, its computed
// end and duration, and the rules that keep the grid of used periods whole (used periods and types
// are not deleted, no unused period leaves the used span, the last period is never used, no period
// starts before the last used one).
//
// Triggers, in registration order:
//   "BOBucketPeriod::DeleteNowTrigger"        BOBucketPeriod and subclasses  delete  immediate  refuses by not passing on
//   "BOBucketPeriod::SetValidate"             BOBucketPeriod, any member     set     validate   after passing on
//   "BOBucketPeriod::InsertOrRemoveValidate"  BOBucketPeriod.sourcingProfilePV      fire-triggers  after passing on
//   "BOBucketPeriod::InsertOrRemoveValidate"  BOBucketPeriod.capacityPV             fire-triggers  after passing on
//   "BOBucketPeriod::ChangeUseNow"            BOBucketPeriod.sourcingProfilePV      immediate  after passing on
//   "BOBucketPeriod::ChangeUseNow"            BOBucketPeriod.capacityPV             immediate  after passing on
//   "BOBucketPeriod::MoveNow"                 set startDate, bucketTypeP            immediate  after passing on
//   "BOBucketType::DeleteNowTrigger"          BOBucketType and subclasses    delete  immediate  refuses by not passing on
//
// The first and the last used period of a bucket type are kept per transaction once found (a walk
// of the grid), so that the checks of each added or deleted period cost no walk. What was kept
// holds until a change of which of its periods are used, or a used period moved (the two immediate
// triggers above), in any transaction, or the end of a transaction that made such a change: other
// transactions see its writes while it is open, and no longer once it rolled back.
#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "rules/BRError.h"
#include "rules/BRIterator.h"
#include "rules/BRTrigger.h"
#include "rules/BRTrnTrigger.h"

namespace {

constexpr long kErrPeriodInUse = 21001;
constexpr long kErrInsideUsedSpan = 21004;
constexpr long kErrLastPeriodInUse = 21005;
constexpr long kErrBucketTypeInUse = 21006;
constexpr long kErrNoStartDate = 21007;

BOBucketPeriod* AsPeriod(DBLObj* obj) { return qsAsClass<BOBucketPeriod>(obj, qs_MetaInfo_.BOBucketPeriodP); }
BOBucketType* AsBucketType(DBLObj* obj) { return qsAsClass<BOBucketType>(obj, qs_MetaInfo_.BOBucketTypeP); }

BOBucketPeriod* LivePeriod(DBTransaction* trn, DBLObj* obj) {
  BOBucketPeriod* period = AsPeriod(obj);
  return period && !period->IsDeleted(trn, false) ? period : nullptr;
}

BOBucketType* TypeOf(DBTransaction* trn, const BOBucketPeriod* period) {
  return static_cast<BOBucketType*>(period->GetBucketTypeP(trn));
}

// ---------------------------------------------------------------------------------------------
// The used span of each bucket type, kept for one transaction.

struct UsedSpan {
  BOBucketPeriod* first = nullptr;
  BOBucketPeriod* last = nullptr;
};

// A used span as found, with the count of changes of its bucket type's slot at that moment.
struct KeptSpan {
  UsedSpan span;
  std::uint64_t changes = 0;
};

struct UsedSpans {
  std::unordered_map<const BOBucketType*, KeptSpan> byType;
  static void Release(void* data) { delete static_cast<UsedSpans*>(data); }
};

const RKString& UsedSpansName() {
  static const RKString name(u"BOBucketType_UsedSpans");
  return name;
}

// Changes of use in every transaction, and ends of the transactions that made them, counted per
// slot of bucket types: a change to one grid leaves what was kept of most others in place.
constexpr std::size_t kUseSlots = 256;
std::array<std::atomic<std::uint64_t>, kUseSlots> gUseChanges{};

std::size_t UseSlot(const BOBucketType* type) { return std::hash<const void*>{}(type) % kUseSlots; }

// The slots a transaction changed the use of, counted again when it ends (commit or rollback).
struct ChangedSlots {
  std::bitset<kUseSlots> slots;
  static void Release(void* data) {
    auto* changed = static_cast<ChangedSlots*>(data);
    for (std::size_t slot = 0; slot < kUseSlots; ++slot)
      if (changed->slots.test(slot)) gUseChanges[slot].fetch_add(1);
    delete changed;
  }
};

const RKString& ChangedSlotsName() {
  static const RKString name(u"BOBucketType_UseChanged");
  return name;
}

// A change of use in the grid of `type`: what every transaction kept of it no longer holds, nor
// will it once this transaction ends.
void UseChanged(DBTransaction* trn, const BOBucketType* type) {
  if (!type) return;
  const std::size_t slot = UseSlot(type);
  gUseChanges[slot].fetch_add(1);
  auto* changed = static_cast<ChangedSlots*>(trn->FindTmp(ChangedSlotsName()));
  if (!changed && !BRTrnTrigger<DBLObj>::HasEnded(trn)) {
    changed = new (std::nothrow) ChangedSlots;
    if (changed) trn->AddTmp(ChangedSlotsName(), &ChangedSlots::Release, changed);
  }
  if (changed) changed->slots.set(slot);
}

// Walks the grid once from each end.
UsedSpan FindUsedSpan(DBTransaction* trn, const BOBucketType* type) {
  UsedSpan span;
  BRIterator<BOBucketPeriod> it(trn, type, qsBOBucketType_MetaInfo_.bucketPeriodPV);
  while (it.FetchNext())
    if (it->IsUsed(trn)) {
      span.first = it.GetPtr();
      break;
    }
  if (!span.first) return span;
  it.GotoLast();
  while (it.PreviousFetch())
    if (it->IsUsed(trn)) {
      span.last = it.GetPtr();
      break;
    }
  return span;
}

UsedSpan UsedSpanOf(DBTransaction* trn, const BOBucketType* type) {
  const std::uint64_t changes = gUseChanges[UseSlot(type)].load();
  auto* spans = static_cast<UsedSpans*>(trn->FindTmp(UsedSpansName()));
  if (spans) {
    const auto found = spans->byType.find(type);
    if (found != spans->byType.end() && found->second.changes == changes) return found->second.span;
  }
  const UsedSpan span = FindUsedSpan(trn, type);
  if (!spans && !BRTrnTrigger<DBLObj>::HasEnded(trn)) {
    spans = new (std::nothrow) UsedSpans;
    if (spans) trn->AddTmp(UsedSpansName(), &UsedSpans::Release, spans);
  }
  if (spans) spans->byType[type] = KeptSpan{span, changes};
  return span;
}

// The bucket types that periods left in a transaction (a set of their bucket type): their last
// period may have become one that is used.
struct LeftTypes {
  std::vector<const BOBucketType*> types;
  static void Release(void* data) { delete static_cast<LeftTypes*>(data); }
};

const RKString& LeftTypesName() {
  static const RKString name(u"BOBucketType_Left");
  return name;
}

void RememberLeft(DBTransaction* trn, const BOBucketType* type) {
  auto* left = static_cast<LeftTypes*>(trn->FindTmp(LeftTypesName()));
  if (!left && !BRTrnTrigger<DBLObj>::HasEnded(trn)) {
    left = new (std::nothrow) LeftTypes;
    if (left) trn->AddTmp(LeftTypesName(), &LeftTypes::Release, left);
  }
  if (left && std::find(left->types.begin(), left->types.end(), type) == left->types.end())
    left->types.push_back(type);
}

// The last period of the grid never ends: used, it raises 21005.
void CheckLastPeriod(DBTransaction* trn, const BOBucketType* type) {
  if (!type || type->IsDeleted(trn, false)) return;
  BRIterator<BOBucketPeriod> it(trn, type, qsBOBucketType_MetaInfo_.bucketPeriodPV);
  it.GotoLast();
  if (it.PreviousFetch() && it->IsUsed(trn)) BRError(trn, it.GetPtr(), kErrLastPeriodInUse);
}

// The period's start lies in the used span: from the first used period's start to the last used
// period's end, both included.
bool InsideUsedSpan(DBTransaction* trn, const BOBucketPeriod* period) {
  const BOBucketType* type = TypeOf(trn, period);
  if (!type) return false;
  const UsedSpan span = UsedSpanOf(trn, type);
  if (!span.first || !span.last) return false;
  const RKDateTime start = period->GetStartDate(trn);
  return start >= span.first->GetStartDate(trn) && start <= span.last->GetEndDate(trn);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triggers

void BOBucketPeriod::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  const auto& m = qsBOBucketPeriod_MetaInfo_;
  container->Add(new (std::nothrow) BRTrigger<BOBucketPeriod>(meta, u"BOBucketPeriod::DeleteNowTrigger",
                                                              &DeleteNowTrigger, BRTriggerBase::NOW, true));
  container->Add(new (std::nothrow) BRTrigger<BOBucketPeriod>(meta, u"BOBucketPeriod::SetValidate", &SetValidate,
                                                              BRTriggerBase::VALIDATE, true));
  for (MTIndexI* index : {m.sourcingProfilePV, m.capacityPV})
    container->Add(new (std::nothrow) BRTrigger<BOBucketPeriod>(meta, u"BOBucketPeriod::InsertOrRemoveValidate",
                                                                &InsertOrRemoveValidate, index,
                                                                BRTriggerBase::FIRE_TRIGGERS));
  for (MTIndexI* index : {m.sourcingProfilePV, m.capacityPV})
    container->Add(new (std::nothrow) BRTrigger<BOBucketPeriod>(meta, u"BOBucketPeriod::ChangeUseNow", &ChangeUseNow,
                                                                index, BRTriggerBase::NOW));
  for (MTMemberI* member : {m.startDate, m.bucketTypeP})
    container->Add(new (std::nothrow) BRTrigger<BOBucketPeriod>(meta, u"BOBucketPeriod::MoveNow", &MoveNow, member,
                                                                BRTriggerBase::NOW, true));
}

void BOBucketType::InitTrigger(BRTriggerContainer* container) {
  container->Add(new (std::nothrow) BRTrigger<BOBucketType>(container->GetMetaP(), u"BOBucketType::DeleteNowTrigger",
                                                            &DeleteNowTrigger, BRTriggerBase::NOW, true));
}

// A used period, and an unused one inside the used span, stay: the deletion is not passed on. A
// period that goes leaves its bucket type first.
void BOBucketPeriod::DeleteNowTrigger(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  BOBucketPeriod* period = AsPeriod(msg->objP);
  if (!period) return msg->PassOn();
  if (period->IsDeleted(trn, false)) return;
  if (period->IsUsed(trn)) {
    BRError(trn, period, kErrPeriodInUse);
    return;
  }
  if (InsideUsedSpan(trn, period)) {
    BRError(trn, period, kErrInsideUsedSpan);
    return;
  }
  period->SetBucketTypeP(trn, nullptr);
  msg->PassOn();
}

// No period starts before the last used period that the transaction found in place, and every
// period has a start.
void BOBucketPeriod::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOBucketPeriod* period = LivePeriod(trn, msg->objP);
  if (!period) return;
  const RKDateTime start = period->GetStartDate(trn);
  BOBucketPeriod* lastUsed = period->GotoLastInUse(trn);
  if (lastUsed && !lastUsed->IsAdded(trn, false) && start < lastUsed->GetStartDate(trn)) {
    BRError(trn, period, kErrInsideUsedSpan);
    return;
  }
  if (start.IsMinimum()) BRError(trn, period, kErrNoStartDate, start.AsString());
  // A period moved to the end of its grid, or out of a grid, may leave a used period last. The
  // period's own grid is looked at once: a second look finds the same and reports nothing new.
  const BOBucketType* own = TypeOf(trn, period);
  CheckLastPeriod(trn, own);
  if (const auto* left = static_cast<LeftTypes*>(trn->FindTmp(LeftTypesName())))
    for (const BOBucketType* type : left->types)
      if (type != own) CheckLastPeriod(trn, type);
}

// The last period of a grid never ends: it cannot be used. The period checked is the index's owner.
void BOBucketPeriod::InsertOrRemoveValidate(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  BOBucketPeriod* period = LivePeriod(trn, msg->ownerP);
  if (period && !period->GotoNextPeriod(trn) && period->IsUsed(trn)) BRError(trn, period, kErrLastPeriodInUse);
}

void BOBucketPeriod::ChangeUseNow(DBIndex_Traps_insertOrRemove* msg) {
  msg->PassOn();
  if (const BOBucketPeriod* period = AsPeriod(msg->ownerP)) UseChanged(msg->trnP, TypeOf(msg->trnP, period));
}

// An unused period that moves changes no used span; a used one changes that of the bucket type it
// leaves and of the one it joins. A grid that a period leaves is checked at validation.
void BOBucketPeriod::MoveNow(DBLObj_Traps_set* msg) {
  DBTransaction* trn = msg->trnP;
  BOBucketPeriod* period = AsPeriod(msg->objP);
  const BOBucketType* before = period ? TypeOf(trn, period) : nullptr;
  msg->PassOn();
  if (!period) return;
  if (before && TypeOf(trn, period) != before) RememberLeft(trn, before);
  if (!period->IsUsed(trn)) return;
  UseChanged(trn, before);
  if (const BOBucketType* after = TypeOf(trn, period); after != before) UseChanged(trn, after);
}

// A used bucket type stays: the deletion is not passed on.
void BOBucketType::DeleteNowTrigger(DBLObj_Traps_del* msg) {
  DBTransaction* trn = msg->trnP;
  BOBucketType* type = AsBucketType(msg->objP);
  if (type && !type->IsDeleted(trn, false) && type->IsUsed(trn)) {
    BRError(trn, type, kErrBucketTypeInUse);
    return;
  }
  msg->PassOn();
}

// ---------------------------------------------------------------------------------------------
// Operations

BOBucketPeriod* BOBucketPeriod::AddBucketPeriod(DBTransaction* trn, BOBucketType* type, const RKDateTime& start) {
  BOBucketPeriod* period = AsPeriod(DBLObj::Add(trn, qs_MetaInfo_.BOBucketPeriodP));
  if (!period) return nullptr;
  period->SetStartDate(trn, start);
  period->SetBucketTypeP(trn, type);
  return period;
}

bool BOBucketPeriod::IsUsed(DBTransaction* trn) const {
  return DBIndex::Count(trn, this, qsBOBucketPeriod_MetaInfo_.sourcingProfilePV) > 0 ||
         DBIndex::Count(trn, this, qsBOBucketPeriod_MetaInfo_.capacityPV) > 0;
}

// The grid is ordered by start date: the period's own entry is found by its key (past any other
// period of the same start), and the next one read from there.
BOBucketPeriod* BOBucketPeriod::GotoNextPeriod(DBTransaction* trn) const {
  const BOBucketType* type = TypeOf(trn, this);
  if (!type) return nullptr;
  const RKDateTime start = GetStartDate(trn);
  BRIterator<BOBucketPeriod> it(trn, type, qsBOBucketType_MetaInfo_.bucketPeriodPV);
  it.Find(&start);
  while (it.FetchNext())
    if (it.GetPtr() == this) return it.FetchNext() ? it.GetPtr() : nullptr;
  return nullptr;
}

BOBucketPeriod* BOBucketPeriod::GotoLastInUse(DBTransaction* trn) const {
  const BOBucketType* type = TypeOf(trn, this);
  return type ? type->LastUsedPeriod(trn) : nullptr;
}

void BOBucketPeriod::GetValueendDate(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* end = static_cast<RKDateTime*>(value);
  *end = RKDateTime::maximum;
  const BOBucketPeriod* period = AsPeriod(obj);
  if (const BOBucketPeriod* next = period ? period->GotoNextPeriod(trn) : nullptr) *end = next->GetStartDate(trn);
}

// Seconds from the start to the end. A duration holds at most 2147483647 seconds (some 68 years),
// which is also what an open end (the last period) gives.
void BOBucketPeriod::GetValueduration(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  auto* duration = static_cast<std::int32_t*>(value);
  *duration = 0;
  const BOBucketPeriod* period = AsPeriod(obj);
  if (!period) return;
  const std::int64_t seconds = period->GetEndDate(trn) - period->GetStartDate(trn);
  constexpr std::int64_t kLongest = std::numeric_limits<std::int32_t>::max();
  *duration = static_cast<std::int32_t>(seconds > kLongest ? kLongest : seconds);
}

bool BOBucketType::IsUsed(DBTransaction* trn) const {
  const auto& m = qsBOBucketType_MetaInfo_;
  for (MTIndexI* index : {m.warehouseItemPV, m.orderGroupingWarehouseItemPV, m.orderGroupingSourcingProcessPV,
                          m.demandCoverageInventoryPlanPV})
    if (DBIndex::Count(trn, this, index) > 0) return true;
  return LastUsedPeriod(trn) != nullptr;
}

BOBucketPeriod* BOBucketType::FirstUsedPeriod(DBTransaction* trn) const { return UsedSpanOf(trn, this).first; }
BOBucketPeriod* BOBucketType::LastUsedPeriod(DBTransaction* trn) const { return UsedSpanOf(trn, this).last; }
