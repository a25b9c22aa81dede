#pragma once
// Order steps, operation steps, resource assignments, capacity use and planning constraints.
// Interface and business classes (see qsClassDef.h).
#include "classes/BOSupplyOrder.h"
#include "tarvandcore/RKVector.h"

class BRStepChains;

QS_DECLARE_RECORD(BOSOStep, BO)
class VELMORA_API BOSOStepI : public BO {
  QS_INTERFACE(BOSOStep)
  // The stored end dates, whatever the kind of step (an operation step's interface reads its own
  // start dates).
  const RKDateTime& GetPlannedStartDate(DBTransactionI* trn) const { return GetPlannedDate(trn); }
  const RKDateTime& GetPlannedEndDate(DBTransactionI* trn) const { return GetPlannedDate(trn); }
  const RKDateTime& GetDueStartDate(DBTransactionI* trn) const { return GetDueDate(trn); }
  const RKDateTime& GetDueEndDate(DBTransactionI* trn) const { return GetDueDate(trn); }
  // The target date of the step's planned supply order; the minimum date without one.
  const RKDateTime& GetTargetEndDate(DBTransactionI* trn) const;
  // Each of the step's transactions recomputes its dates.
  void CalculateTransactionsDate(DBTransactionI* trn);
  // The step's own operations of the same name.
  std::int32_t CalculateTransferDelay(DBTransactionI* trn) const;
  RKDateTime GetEarliestStartDate(DBTransactionI* trn) const;
  BOCalendarI* GetCalendarP(DBTransactionI* trn) const;
  // Whether the step's planned supply order is a purchase order.
  bool IsPurchaseOrderStep(DBTransactionI* trn) const;
};
class VELMORA_API BOSOStep : public BOSOStepI {
  QS_BUSINESS(BOSOStep)
 public:
  using BOSOStepI::CalculateTransactionsDate;
  using BOSOStepI::CalculateTransferDelay;
  using BOSOStepI::GetCalendarP;
  using BOSOStepI::GetDueEndDate;
  using BOSOStepI::GetDueStartDate;
  using BOSOStepI::GetEarliestStartDate;
  using BOSOStepI::GetPlannedEndDate;
  using BOSOStepI::GetPlannedStartDate;

  virtual RKDateTime GetLastLotDueDate(DBTransaction* trn, const RKDouble& quantity);
  virtual RKDateTime GetDueDateWithDelay(DBTransaction* trn);
  virtual RKDateTime GetPlannedDateWithDelay(DBTransaction* trn);
  virtual RKDateTime GetActualDateWithDelay(DBTransaction* trn);
  virtual void CalculateQuantity(DBTransaction* trn, RKDouble& quantity);
  virtual void CalculateDueDate(DBTransaction* trn, RKDateTime& date);
  virtual bool DeleteNow(DBTransaction* trn);
  virtual bool HasSpecializedOperation(DBTransaction* trn);
  virtual void ResetPlannedDate(DBTransaction* trn);
  // Error 20917 when the step supplies an order and has successors.
  virtual bool Validate(DBTransaction* trn);
  virtual std::int32_t CalculateTransferDelay(DBTransaction* trn);
  virtual bool IsReceivingStep(DBTransaction* trn);
  virtual bool IsShippingStep(DBTransaction* trn);
  virtual BOCalendar* GetCalendarP(DBTransaction* trn);
  virtual RKDateTime GetEarliestStartDate(DBTransaction* trn);
  virtual const RKDateTime& GetPlannedStartDate(DBTransaction* trn) { return GetPlannedDate(trn); }
  virtual const RKDateTime& GetPlannedEndDate(DBTransaction* trn) { return GetPlannedDate(trn); }
  virtual const RKDateTime& GetDueStartDate(DBTransaction* trn) { return GetDueDate(trn); }
  virtual const RKDateTime& GetDueEndDate(DBTransaction* trn) { return GetDueDate(trn); }
  virtual bool PlannedDateHasChanged(DBTransaction* trn);
  virtual bool DueDateHasChanged(DBTransaction* trn);

  // The value of the computed member actualDate.
  RKDateTime GetActualDate(DBTransaction* trn) const;
  RKDateTime GetActualStartDate(DBTransaction* trn);
  // The largest qtyToSupply of the successors; the quantity when the step has none.
  RKDouble GetMaxSuccQty(DBTransaction* trn, const RKDouble& quantity);
  // The earliest due start date (last-lot due date) of the successors; unchanged without any.
  void GetMinSuccDueStartDate(DBTransaction* trn, RKDateTime& date);
  void GetMinSuccLastLotDueDate(DBTransaction* trn, RKDateTime& date, const RKDouble& quantity);
  void CalculateTransactionsDate(DBTransaction* trn);
  void CalculateTransactionsQuantity(DBTransaction* trn);
  // A due date that leaves the range of dates: error 20922 on the step's order, and the step has no
  // due date.
  void DueDateOutOfRange(DBTransaction* trn);
  // False when the predecessor links from this step reach the target, or a chain of `depth` steps
  // (so also when they reach a loop).
  bool ValidateInfiniteLoop(DBTransaction* trn, BOSOStep* target, int depth);
  // The same verdict for the step as its own target, from chains that may be walked already.
  bool LoopFree(BRStepChains& chains, int depth);
  void GenerateTransactions(DBTransaction* trn, BOProcessStep* processStep);
  BOSOStep* GetPhantomSOStepSuccP(DBTransaction* trn);
  // Appends the producing steps of the supplies allocated as phantoms to the step's demands.
  void CollectPhantomSOStepPred(DBTransaction* trn, RKPointerVector<BOSOStep*>& steps);
  // Whether the step's changes reach its transactions: the order propagates its changes, or it was
  // changed after the code that made it had handled it.
  bool IsPropagateMode(DBTransaction* trn);
  // Whether the order's walks leave the step's quantity and dates as they are: an operation step
  // whose operation was removed keeps them (and fails its validation).
  bool KeepsQuantityAndDates(DBTransaction* trn);
  // The running date raised to the latest actual date of the supplies allocated to the step's
  // demand transactions.
  RKDateTime LatestAllocatedSupplyDate(DBTransaction* trn, const RKDateTime& running);
  // Deletes one of the step's transactions through the transaction's own DeleteNow.
  static void DeleteTransaction(DBTransaction* trn, DBLObj* transaction);

  // The step's traps (src/rules/steps/BRSOStep.cpp).
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  static void SetValidate(DBLObj_Traps_set* msg);
  static void InsertOrRemoveSOStepPredPVFireTrigger(DBIndex_Traps_insertOrRemove* msg);
  static void InsertOrRemoveSOStepPredPVNow(DBIndex_Traps_insertOrRemove* msg);
  static void InsertOrRemoveSOStepSupplyTransactionPVFireTrigger(DBIndex_Traps_insertOrRemove* msg);
};

QS_DECLARE_RECORD(BOBOMStep, BOSOStep)
class VELMORA_API BOBOMStepI : public BOSOStep {
  QS_INTERFACE(BOBOMStep)
};
class VELMORA_API BOBOMStep : public BOBOMStepI {
  QS_BUSINESS(BOBOMStep)
 public:
  void CalculateQuantity(DBTransaction* trn, RKDouble& quantity) override;
};

QS_DECLARE_RECORD(BOIntShippingStep, BOSOStep)
class VELMORA_API BOIntShippingStepI : public BOSOStep {
  QS_INTERFACE(BOIntShippingStep)
};
class VELMORA_API BOIntShippingStep : public BOIntShippingStepI {
  QS_BUSINESS(BOIntShippingStep)
 public:
  using BOSOStepI::CalculateTransferDelay;
  using BOSOStepI::GetCalendarP;
  RKDateTime GetActualDateWithDelay(DBTransaction* trn) override;
  void CalculateQuantity(DBTransaction* trn, RKDouble& quantity) override;
  void CalculateDueDate(DBTransaction* trn, RKDateTime& date) override;
  std::int32_t CalculateTransferDelay(DBTransaction* trn) override { return GetTransferTime(trn); }
  bool IsShippingStep(DBTransaction*) override { return true; }
  BOCalendar* GetCalendarP(DBTransaction* trn) override;
};

QS_DECLARE_RECORD(BOReceivingStep, BOSOStep)
class VELMORA_API BOReceivingStepI : public BOSOStep {
  QS_INTERFACE(BOReceivingStep)
};
class VELMORA_API BOReceivingStep : public BOReceivingStepI {
  QS_BUSINESS(BOReceivingStep)
 public:
  using BOSOStepI::GetCalendarP;
  void CalculateQuantity(DBTransaction* trn, RKDouble& quantity) override;
  bool IsReceivingStep(DBTransaction*) override { return true; }
  BOCalendar* GetCalendarP(DBTransaction* trn) override;
};

QS_DECLARE_RECORD(BOOperationStep, BOBOMStep)
class VELMORA_API BOOperationStepI : public BOBOMStep {
  QS_INTERFACE(BOOperationStep)
  // The first of the step's assignments of that capacity type; null when none.
  BOResourceAssignmentI* GetResourceAssignment(DBTransactionI* trn, BOCapacityType type);
};
class VELMORA_API BOOperationStep : public BOOperationStepI {
  QS_BUSINESS(BOOperationStep)
 public:
  using BOOperationStepI::GetResourceAssignment;
  using BOSOStepI::CalculateTransferDelay;
  // The name of the transaction's set of operation steps for which the master-data rules have
  // created a specialised operation.
  static const char16_t* const SkipOperationValidation;

  RKDateTime GetLastLotDueDate(DBTransaction* trn, const RKDouble& quantity) override;
  RKDateTime GetDueDateWithDelay(DBTransaction* trn) override;
  RKDateTime GetPlannedDateWithDelay(DBTransaction* trn) override;
  RKDateTime GetActualDateWithDelay(DBTransaction* trn) override;
  void CalculateQuantity(DBTransaction* trn, RKDouble& quantity) override;
  void CalculateDueDate(DBTransaction* trn, RKDateTime& date) override;
  bool DeleteNow(DBTransaction* trn) override;
  bool HasSpecializedOperation(DBTransaction* trn) override;
  void ResetPlannedDate(DBTransaction* trn) override;
  bool Validate(DBTransaction* trn) override;
  std::int32_t CalculateTransferDelay(DBTransaction* trn) override;
  bool IsReceivingStep(DBTransaction* trn) override;
  bool IsShippingStep(DBTransaction* trn) override;
  const RKDateTime& GetPlannedStartDate(DBTransaction* trn) override {
    return BOOperationStepI::GetPlannedStartDate(trn);
  }
  const RKDateTime& GetPlannedEndDate(DBTransaction* trn) override { return GetPlannedDate(trn); }
  const RKDateTime& GetDueStartDate(DBTransaction* trn) override { return BOOperationStepI::GetDueStartDate(trn); }
  const RKDateTime& GetDueEndDate(DBTransaction* trn) override { return GetDueDate(trn); }
  bool PlannedDateHasChanged(DBTransaction* trn) override;
  bool DueDateHasChanged(DBTransaction* trn) override;

  BOResourceAssignment* GetResourceAssignment(DBTransaction* trn, BOCapacityType type);
  // The transfer time of the step's operation (0 without operation).
  std::int32_t GetOperationTransferTime(DBTransaction* trn);
  // The share of the operation that makes the first transfer lot: the lot over qtyToSupply when
  // the lot is positive and smaller than the quantity, else 1.
  RKDouble TransferLotFraction(DBTransaction* trn);

  // The operation step's traps (src/rules/steps/BROperationStep.cpp).
  static void DeleteFireTrigger(DBLObj_Traps_del* msg);
  static void SetMOperationPFireTrigger(DBLObj_Traps_set* msg);
  static void InsertOrRemoveResourceAssignmentValidate(DBIndex_Traps_insertOrRemove* msg);
};

QS_DECLARE_RECORD(BOResourceAssignment, BO)
class VELMORA_API BOResourceAssignmentI : public BO {
  QS_INTERFACE(BOResourceAssignment)
};
class VELMORA_API BOResourceAssignment : public BOResourceAssignmentI {
  QS_BUSINESS(BOResourceAssignment)
 public:
  // The step's assignment of that type, or a new one, with the durations, resource and units set.
  static BOResourceAssignment* AddResourceAssignment(DBTransaction* trn, BOOperationStep* step, BOResource* resource,
                                                     const std::int32_t& operationDuration,
                                                     const std::int32_t& setupDuration,
                                                     const std::uint32_t& plannedUnitNumber,
                                                     const BOCapacityType& type);
  // Rebooking the assignment: collect its capacity uses, reuse them one by one for the new
  // intervals (adding more when they run out), then delete those left over.
  void CollectCapacityUsed(DBTransaction* trn, RKPointerVector<BOCapacityUsed*>& uses);
  BOCapacityUsed* AddCapacityUsed(DBTransaction* trn, const RKDateTime& start, const RKDateTime& end,
                                  RKPointerVector<BOCapacityUsed*>& reuse);
  void DelCapacityUsed(DBTransaction* trn, RKPointerVector<BOCapacityUsed*>& uses);
  // Deletes the assignment's capacity uses, the last first, then the assignment.
  void DeleteWithCapacityUsed(DBTransaction* trn);
};

QS_DECLARE_RECORD(BOCapacityUsed, BO)
class VELMORA_API BOCapacityUsedI : public BO {
  QS_INTERFACE(BOCapacityUsed)
};
class VELMORA_API BOCapacityUsed : public BOCapacityUsedI {
  QS_BUSINESS(BOCapacityUsed)
 public:
  static BOCapacityUsed* AddCapacityUsed(DBTransaction* trn, const RKDateTime& start, const RKDateTime& end,
                                         BOResourceAssignment* assignment);
  // Validate on startDate, endDate and resourceAssignmentP: a capacity use does not end before it
  // starts (20627) and overlaps no other capacity use of its assignment (20628 on the other).
  static void SetValidate(DBLObj_Traps_set* msg);
};
QS_PLAIN_CLASS(BOPlanningConstraint, BO)
