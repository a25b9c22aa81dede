#pragma once
// Bucket types, bucket periods and inventory plan policies: interface and business classes.
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesOther.h"

QS_DECLARE_RECORD(BOBucketPeriod, BO)
class VELMORA_API BOBucketPeriodI : public BO {
  QS_INTERFACE(BOBucketPeriod)
};
// A bucket of a bucket type's grid: it starts at its startDate and ends where the next period of
// its bucket type starts (never, for the last one). A period is used while a capacity or a
// sourcing profile refers to it.
class VELMORA_API BOBucketPeriod : public BOBucketPeriodI {
  QS_BUSINESS(BOBucketPeriod)
 public:
  // Adds a period starting at `start`: sets startDate, then bucketTypeP.
  static BOBucketPeriod* AddBucketPeriod(DBTransaction* trn, BOBucketType* type, const RKDateTime& start);
  bool IsUsed(DBTransaction* trn) const;
  // The period that follows this one in its bucket type's grid; null for the last one and for a
  // period without bucket type.
  BOBucketPeriod* GotoNextPeriod(DBTransaction* trn) const;
  // The used period of this period's bucket type with the latest start, or null.
  BOBucketPeriod* GotoLastInUse(DBTransaction* trn) const;
  // The next calendar boundary after `bucketStart` of a grid of `type` laid on `day` at `time`
  // seconds after midnight in `zone`, into `bucketEnd`; true when it lies after `bucketStart` and
  // not after `periodEnd`. An unknown type sets `bucketEnd` to -1 and gives false.
  static bool GetNextBucket(const RKDateTime& bucketStart, const RKDateTime& periodEnd, BOPeriodType type,
                            std::uint32_t day, long time, RKDateTime& bucketEnd, const RKTimeZone& zone);

  static void DeleteNowTrigger(DBLObj_Traps_del* msg);
  static void SetValidate(DBLObj_Traps_set* msg);
  static void InsertOrRemoveValidate(DBIndex_Traps_insertOrRemove* msg);
  static void ChangeUseNow(DBIndex_Traps_insertOrRemove* msg);
  static void MoveNow(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOBucketType, BO)
class VELMORA_API BOBucketTypeI : public BO {
  QS_INTERFACE(BOBucketType)
};
class VELMORA_API BOBucketType : public BOBucketTypeI {
  QS_BUSINESS(BOBucketType)
 public:
  // Creates the bucket periods of the window [from, to); true when it created any. A plain bucket
  // type has only the periods created for it one by one: false.
  virtual bool GenerateBucketPeriod(DBTransaction* trn, const RKDateTime& from, const RKDateTime& to);
  // How many periods a generation of the window [from, to] would add, counted without adding any:
  // those after the period that closes the used span (at most one more than the generation adds).
  // A plain bucket type generates none: 0.
  virtual std::int64_t CountBucketPeriods(DBTransaction* trn, const RKDateTime& from, const RKDateTime& to) const;
  // Whether warehouse items, sourcing processes or inventory plans refer to the bucket type, or
  // one of its periods is used (capacity resources do not count).
  bool IsUsed(DBTransaction* trn) const;
  // Deletes the unused periods that a generation from `from` lays again and the old unused ones
  // before the historical horizon; the date after which new periods may be added (no date when the
  // grid was emptied).
  RKDateTime CleanBucketPeriod(DBTransaction* trn, const RKDateTime& from);
  // The first and the last used period of the grid (null when none is used).
  BOBucketPeriod* FirstUsedPeriod(DBTransaction* trn) const;
  BOBucketPeriod* LastUsedPeriod(DBTransaction* trn) const;

  static void DeleteNowTrigger(DBLObj_Traps_del* msg);
};

QS_PLAIN_CLASS(BOInventoryPlanPolicy, BO)

QS_DECLARE_RECORD(BOInventoryPlanPolicyParameter, BO)
class VELMORA_API BOInventoryPlanPolicyParameterI : public BO {
  QS_INTERFACE(BOInventoryPlanPolicyParameter)
};
class VELMORA_API BOInventoryPlanPolicyParameter : public BOInventoryPlanPolicyParameterI {
  QS_BUSINESS(BOInventoryPlanPolicyParameter)
 public:
  // Marks each warehouse item that uses the parameter's policy for re-planning with the flag
  // (nothing without policy; the policy's planning groups are not walked).
  void SetReqToUpdateFlag(DBTransaction* trn, bool flag);
};

QS_DECLARE_RECORD(BOCalendarBucketType, BOBucketType)
class VELMORA_API BOCalendarBucketTypeI : public BOBucketType {
  QS_INTERFACE(BOCalendarBucketType)
};
class VELMORA_API BOCalendarBucketType : public BOCalendarBucketTypeI {
  QS_BUSINESS(BOCalendarBucketType)
 public:
  bool GenerateBucketPeriod(DBTransaction* trn, const RKDateTime& from, const RKDateTime& to) override;
  std::int64_t CountBucketPeriods(DBTransaction* trn, const RKDateTime& from, const RKDateTime& to) const override;
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_PLAIN_CLASS(BODemandCoverageInventoryPlan, BOInventoryPlanPolicyParameter)

QS_DECLARE_RECORD(BOFixedDurationBucketType, BOBucketType)
class VELMORA_API BOFixedDurationBucketTypeI : public BOBucketType {
  QS_INTERFACE(BOFixedDurationBucketType)
};
class VELMORA_API BOFixedDurationBucketType : public BOFixedDurationBucketTypeI {
  QS_BUSINESS(BOFixedDurationBucketType)
 public:
  bool GenerateBucketPeriod(DBTransaction* trn, const RKDateTime& from, const RKDateTime& to) override;
  std::int64_t CountBucketPeriods(DBTransaction* trn, const RKDateTime& from, const RKDateTime& to) const override;
};

QS_PLAIN_CLASS(BOMinQuantityInventoryPlan, BOInventoryPlanPolicyParameter)
QS_PLAIN_CLASS(BOSafetyStockInventoryPlan, BOInventoryPlanPolicyParameter)
