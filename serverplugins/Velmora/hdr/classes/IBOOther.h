#pragma once
// Bucket types, bucket periods and inventory plan policies: interface and business classes.
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesOther.h"

QS_PLAIN_CLASS(BOBucketPeriod, BO)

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
};

QS_PLAIN_CLASS(BOMinQuantityInventoryPlan, BOInventoryPlanPolicyParameter)
QS_PLAIN_CLASS(BOSafetyStockInventoryPlan, BOInventoryPlanPolicyParameter)
