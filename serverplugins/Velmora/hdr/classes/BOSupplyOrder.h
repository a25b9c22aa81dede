#pragma once
// Supply orders: the abstract supply order, the warehouse supply order, the abstract planned
// supply order and its four kinds. Interface and business classes (see qsClassDef.h).
#include "classes/BOOrder.h"
#include "tarvandcore/RKVector.h"

QS_DECLARE_RECORD(BOSupplyOrder, BOOrder)
class VELMORA_API BOSupplyOrderI : public BOOrder {
  QS_INTERFACE(BOSupplyOrder)
  // The order's own operations of the same name.
  bool DeleteNow(DBTransactionI* trn);
  bool CalculateQuantityNow(DBTransactionI* trn);
  bool CalculateDueDateNow(DBTransactionI* trn);
  bool IsFrozen(DBTransactionI* trn);
  // Takes the order out of the transaction's object set of that name (BOOrderI::SkipPropagation,
  // BOPlannedSupplyOrder::NetChange); creates the set, empty, when the transaction has none.
  void RemoveTrnTrigger(DBTransactionI* trn, const char16_t* name);
};
class VELMORA_API BOSupplyOrder : public BOSupplyOrderI {
  QS_BUSINESS(BOSupplyOrder)
 public:
  using BOSupplyOrderI::CalculateDueDateNow;
  using BOSupplyOrderI::CalculateQuantityNow;
  using BOSupplyOrderI::DeleteNow;
  using BOSupplyOrderI::IsFrozen;
  std::int32_t ComputeLateness(DBTransaction* trn) override;
  RKDateTime CalculateActualStartDate(DBTransaction* trn) override;
  bool IsAlreadyAdded(DBTransaction* trn) override;
  void CompleteFields(DBTransaction* trn) override;
  bool PostValidate(DBTransaction* trn) override;

  // Added in this transaction and not in the SkipPropagation set.
  virtual bool IsPropagateAdd(DBTransaction* trn);
  // Not in the SkipPropagation set.
  virtual bool IsPropagateChanges(DBTransaction* trn);
  // Seconds the goods travel after the order's last step; 0 by default.
  virtual std::int32_t ComputeTransferDelay(DBTransaction* trn);
  virtual bool HasSpecializedOperation(DBTransaction* trn);
  virtual bool IsInSyncWithSourcingProcess(DBTransaction* trn);
  // The calculated status is SOS_Planned.
  virtual bool IsPlanned(DBTransaction* trn);
  // The due date, unless the kind keeps dates of its own.
  virtual RKDateTime CalculatedPlannedStartDate(DBTransaction* trn);
  virtual RKDateTime CalculatedPlannedEndDate(DBTransaction* trn);
  virtual RKDateTime CalculatedDueStartDate(DBTransaction* trn);
  // SOS_Released unless the kind keeps a status.
  virtual BOSOStatus CalculatedStatus(DBTransaction* trn);
  virtual bool CalculateQuantityNow(DBTransaction* trn);
  virtual bool CalculateDueDateNow(DBTransaction* trn);
  virtual bool DeleteNow(DBTransaction* trn);
  virtual bool IsFrozen(DBTransaction* trn);
  virtual void ResetPlannedDates(DBTransaction* trn);
  virtual void FirmPlanned(DBTransaction* trn);

  // Runs CompleteFields, Validate and GenerateData; false when one of the latter two is false.
  bool AddNow(DBTransaction* trn);
  // Whether the order is in the set named `name` on the transaction.
  bool IsInTrnSet(DBTransaction* trn, const char16_t* name);

  // Supply-order rules (src/rules/orders/BRSupplyOrder.cpp).
  // Changes the quantity by up to `delta` within the warehouse item's order-quantity rules, on the
  // order and its supplying transaction; the change made (0 without a supplying transaction).
  RKDouble ModifyQty(DBTransaction* trn, const RKDouble& delta);
  // Allocates the demand on the order's supplying transaction, at most `maxQty` and what both
  // sides still have; the quantity allocated (0: none).
  RKDouble AddAllocationOnSupplyingTransaction(DBTransaction* trn, BOTransaction* demand, const RKDouble& maxQty,
                                               const BOAllocType& type, const BOAllocationOrigin& origin);

  // Deletion (src/rules/orders/BRSupplyOrderTrigger.cpp): the immediate delete trap refuses a
  // phantom sub-order (warning 20931) and deletes what depends on the order before passing on.
  static void DeleteNowTrigger(DBLObj_Traps_del* msg);
  // A planned order supplying a step of another order as a phantom; warning 20931 on it then.
  bool RefusePhantomDelete(DBTransaction* trn);
};

QS_DECLARE_RECORD(BOWarehouseSupplyOrder, BOSupplyOrder)
class VELMORA_API BOWarehouseSupplyOrderI : public BOSupplyOrder {
  QS_INTERFACE(BOWarehouseSupplyOrder)
};
class VELMORA_API BOWarehouseSupplyOrder : public BOWarehouseSupplyOrderI {
  QS_BUSINESS(BOWarehouseSupplyOrder)
 public:
  using BOOrderI::GenerateData;
  using BOSupplyOrderI::CalculateDueDateNow;
  using BOSupplyOrderI::CalculateQuantityNow;
  using BOSupplyOrderI::DeleteNow;
  BOTransactionType GetTransactionType() override { return TT_ToIncrease; }
  BOTransaction* CalculateTransactionP(DBTransaction* trn) override;
  bool Validate(DBTransaction* trn) override;
  bool GenerateData(DBTransaction* trn) override;
  bool CalculateQuantityNow(DBTransaction* trn) override;
  bool CalculateDueDateNow(DBTransaction* trn) override;
  bool DeleteNow(DBTransaction* trn) override;

  // "SOSetFireTrigger" (src/rules/orders/BRWarehouseSupplyOrder.cpp): any member, fire-triggers.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOPlannedSupplyOrder, BOSupplyOrder)
class VELMORA_API BOPlannedSupplyOrderI : public BOSupplyOrder {
  QS_INTERFACE(BOPlannedSupplyOrder)
};
// The number of steps of the order (its SOStepPV) as the transaction sees them; 0 without
// transaction, or for an object that is not a planned order. Exported under this plain name: other plug-ins find it in the module (dlsym).
extern "C" VELMORA_API int GetBOPlannedSupplyOrderI_SOStepPV_Count(DBTransactionI* trn, BOPlannedSupplyOrderI* order);
class VELMORA_API BOPlannedSupplyOrder : public BOPlannedSupplyOrderI {
  QS_BUSINESS(BOPlannedSupplyOrder)
 public:
  using BOOrderI::GenerateData;
  using BOOrderI::GetCalculatedPriority;
  using BOSupplyOrderI::CalculateDueDateNow;
  using BOSupplyOrderI::CalculateQuantityNow;
  using BOSupplyOrderI::DeleteNow;
  using BOSupplyOrderI::IsFrozen;
  // The name of the transaction's set of planned orders to replan by net change.
  static const char16_t* const NetChange;

  // Introduced by the planned order.
  virtual void Specialize(DBTransaction* trn);
  virtual void Regenerate(DBTransaction* trn);
  // No constraint (the minimum date) unless the kind has one.
  virtual RKDateTime GetEarliestStartDate(DBTransaction* trn);
  // The system parameter that numbers the kind's orders; -1: none.
  virtual int GetNextNumberID() { return -1; }
  virtual BOSOStepDemandTransaction* GetPhantomSOStepDemandTransactionP(DBTransaction* trn);
  virtual bool GenerateSOStep(DBTransaction* trn);
  // A new order of the same kind and values; null: the kind is not cloned.
  virtual BOPlannedSupplyOrder* CreateClone(DBTransaction* trn);
  virtual void CopyFieldsTo(DBTransaction* trn, BOPlannedSupplyOrder* target);
  virtual bool ValidForNetChange(DBTransaction* trn);

  // The smaller of userPriority and planningPriority.
  std::uint32_t GetCalculatedPriority(DBTransaction* trn) override;
  std::int32_t ComputeTransferDelay(DBTransaction*) override { return 0; }
  RKDateTime CalculatedPlannedStartDate(DBTransaction* trn) override { return GetPlannedStartDate(trn); }
  RKDateTime CalculatedPlannedEndDate(DBTransaction* trn) override { return GetPlannedEndDate(trn); }
  RKDateTime CalculatedDueStartDate(DBTransaction* trn) override { return GetDueStartDate(trn); }
  BOSOStatus CalculatedStatus(DBTransaction* trn) override { return GetStatus(trn); }
  // Frozen once confirmed.
  bool IsFrozen(DBTransaction* trn) override { return GetStatus(trn) > SOS_FirmPlanned; }
  void FirmPlanned(DBTransaction* trn) override { SetStatus(trn, SOS_FirmPlanned); }

  std::int32_t ComputeLateness(DBTransaction* trn) override;
  BOTransaction* CalculateTransactionP(DBTransaction* trn) override;
  void CompleteFields(DBTransaction* trn) override;
  bool GenerateData(DBTransaction* trn) override;
  bool PostValidate(DBTransaction* trn) override;
  bool HasPlannedDates(DBTransactionI* trn) override;
  bool QuantityIsMandatory(DBTransaction* trn) override;
  bool HasSpecializedOperation(DBTransaction* trn) override;
  bool IsInSyncWithSourcingProcess(DBTransaction* trn) override;
  bool CalculateQuantityNow(DBTransaction* trn) override;
  bool CalculateDueDateNow(DBTransaction* trn) override;
  bool DeleteNow(DBTransaction* trn) override;
  void ResetPlannedDates(DBTransaction* trn) override;

  // Numbers an order without code from its kind's next-number parameter.
  void SetCodeToNextNumber(DBTransaction* trn);

  // Numbering and net change (src/rules/orders/BRPlannedSupplyOrder.cpp): an increase of the
  // quantity enters the order into the net-change set.
  static void SetQuantityFireTrigger(DBLObj_Traps_set* msg);

  // Change propagation, steps and dates (src/rules/orders/BRPlannedSupplyOrder*.cpp).
  // "SOSetFireTrigger": any member of a planned order, fire-triggers phase.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  // The order's step of that code, or null.
  BOSOStep* FindSOStepWithOpr(DBTransaction* trn, const RKString& code);
  // The planned start and end dates from the steps' planned dates.
  void CalculatePlannedDates(DBTransactionI* trn);
  // Backward walks over the step network from the order's end: each step's qtyToSupply from the
  // order's quantity, each step's dueDate (and the order's dueStartDate) from its due date.
  void CalculateSOStepsQuantity(DBTransactionI* trn);
  void CalculateSOStepsDueDate(DBTransactionI* trn);
  // Whether every successor of the step has its quantity (its due date) set.
  bool IsSuccQtySet(DBTransaction* trn, BOSOStep* step);
  bool IsSuccDueDateSet(DBTransaction* trn, BOSOStep* step);
  // Appends the order's steps sorted by code, then depth first those of its phantom sub-orders in
  // the order of the BOM item codes of the demands they supply. Each order is visited once.
  void GetAllSOStepPV(DBTransaction* trn, RKPointerVector<BOSOStep*>& steps);
  // Deletes the order's steps, each with its planning constraints, the last step first.
  void DeleteSOSteps(DBTransaction* trn);

  // Steps by code; phantom allocations by the BOM item codes of their demands.
  class CompareSOStep {
   public:
    explicit CompareSOStep(DBTransaction* trn) : trnP(trn) {}
    bool operator()(BOSOStep* a, BOSOStep* b) const;

   private:
    DBTransaction* trnP;
  };
  class CompareAllocation {
   public:
    explicit CompareAllocation(DBTransaction* trn) : trnP(trn) {}
    bool operator()(BOAllocation* a, BOAllocation* b) const;

   private:
    DBTransaction* trnP;
  };
};

QS_DECLARE_RECORD(BODistributionOrder, BOPlannedSupplyOrder)
class VELMORA_API BODistributionOrderI : public BOPlannedSupplyOrder {
  QS_INTERFACE(BODistributionOrder)
  // The transport resource of the first assignment of the order's operation steps that uses one.
  BOTransportResourceI* ComputeTransportP(DBTransactionI* trn);
  static BODistributionOrderI* AddDistributionOrder(RKSmartPtr<DBTransactionI> trn, const RKString& code,
                                                    BOWarehouseItemI* item, const RKDouble& quantity,
                                                    const RKDateTime& dueDate, const BOSOStatus status,
                                                    BOWarehouseItemI* origin, bool unused);
};
class VELMORA_API BODistributionOrder : public BODistributionOrderI {
  QS_BUSINESS(BODistributionOrder)
 public:
  using BODistributionOrderI::AddDistributionOrder;
  using BODistributionOrderI::ComputeTransportP;
  BOTransactionType GetTransactionType() override { return TT_ToReceiveDO; }
  int GetNextNumberID() override { return 4308; }
  std::int32_t ComputeTransferDelay(DBTransaction* trn) override { return GetTransferTime(trn); }
  void GiveSource(DBTransaction* trn, RKString& text) override;
  void GiveDestination(DBTransaction* trn, RKString& text) override;
  void SetDefaultValues(DBTransaction* trn) override;
  void CompleteFields(DBTransaction* trn) override;
  bool Validate(DBTransaction* trn) override;
  bool GenerateSOStep(DBTransaction* trn) override;
  BOPlannedSupplyOrder* CreateClone(DBTransaction* trn) override;

  BOTransportResource* ComputeTransportP(DBTransaction* trn);
  static BODistributionOrder* AddDistributionOrder(DBTransaction* trn, const RKString& code, BOWarehouseItem* item,
                                                   const RKDouble& quantity, const RKDateTime& dueDate,
                                                   const BOSOStatus status, BOWarehouseItem* origin,
                                                   BOSourcingProcess* process);
};

QS_DECLARE_RECORD(BOManufacturingOrder, BOPlannedSupplyOrder)
class VELMORA_API BOManufacturingOrderI : public BOPlannedSupplyOrder {
  QS_INTERFACE(BOManufacturingOrder)
  static BOManufacturingOrderI* AddManufacturingOrder(RKSmartPtr<DBTransactionI> trn, const RKString& code,
                                                      BOWarehouseItemI* item, const RKDouble& quantity,
                                                      const RKDateTime& dueDate, const BOSOStatus status,
                                                      BOSourcingProcessI* process);
};
class VELMORA_API BOManufacturingOrder : public BOManufacturingOrderI {
  QS_BUSINESS(BOManufacturingOrder)
 public:
  using BOManufacturingOrderI::AddManufacturingOrder;
  BOTransactionType GetTransactionType() override { return TT_ToProduce; }
  int GetNextNumberID() override { return 4309; }
  void SetDefaultValues(DBTransaction* trn) override;
  void CompleteFields(DBTransaction* trn) override;
  bool Validate(DBTransaction* trn) override;
  // Only with propagation type 2 (adds) or 2 and 3 (changes), then as every supply order.
  bool IsPropagateAdd(DBTransaction* trn) override;
  bool IsPropagateChanges(DBTransaction* trn) override;
  bool GenerateSOStep(DBTransaction* trn) override;
  BOPlannedSupplyOrder* CreateClone(DBTransaction* trn) override;

  static BOManufacturingOrder* AddManufacturingOrder(DBTransaction* trn, const RKString& code, BOWarehouseItem* item,
                                                     const RKDouble& quantity, const RKDateTime& dueDate,
                                                     const BOSOStatus status, BOSourcingProcess* process);
};

QS_DECLARE_RECORD(BOPurchaseOrder, BOPlannedSupplyOrder)
class VELMORA_API BOPurchaseOrderI : public BOPlannedSupplyOrder {
  QS_INTERFACE(BOPurchaseOrder)
  static BOPurchaseOrderI* AddPurchaseOrder(RKSmartPtr<DBTransactionI> trn, const RKString& code,
                                            BOWarehouseItemI* item, const RKDouble& quantity, const RKDateTime& dueDate,
                                            const BOSOStatus status, BOSourcingProcessI* process);
};
class VELMORA_API BOPurchaseOrder : public BOPurchaseOrderI {
  QS_BUSINESS(BOPurchaseOrder)
 public:
  using BOPurchaseOrderI::AddPurchaseOrder;
  using BOSupplyOrderI::IsFrozen;
  BOTransactionType GetTransactionType() override { return TT_ToReceivePO; }
  int GetNextNumberID() override { return 4307; }
  BOSOStatus CalculatedStatus(DBTransaction* trn) override { return GetStatus(trn); }
  // Frozen from firm planned on.
  bool IsFrozen(DBTransaction* trn) override { return GetStatus(trn) > SOS_Planned; }
  void FirmPlanned(DBTransaction* trn) override { SetStatus(trn, SOS_FirmPlanned); }
  void GiveSource(DBTransaction* trn, RKString& text) override;
  void SetDefaultValues(DBTransaction* trn) override;
  void CompleteFields(DBTransaction* trn) override;
  // The order checks alone.
  bool Validate(DBTransaction* trn) override { return BOOrder::Validate(trn); }
  // The supply order's checks, without the planned order's.
  bool PostValidate(DBTransaction* trn) override { return BOSupplyOrder::PostValidate(trn); }
  RKDateTime GetEarliestStartDate(DBTransaction* trn) override;
  bool GenerateSOStep(DBTransaction* trn) override;
  BOPlannedSupplyOrder* CreateClone(DBTransaction* trn) override;

  // Seconds between ordering and delivery: the process's supply time, else the item's lead time.
  std::int32_t GetSupplyTime(DBTransaction* trn);
  static BOPurchaseOrder* AddPurchaseOrder(DBTransaction* trn, const RKString& code, BOWarehouseItem* item,
                                           const RKDouble& quantity, const RKDateTime& dueDate, const BOSOStatus status,
                                           BOSourcingProcess* process);
};

QS_DECLARE_RECORD(BOSubstitutionOrder, BOPlannedSupplyOrder)
class VELMORA_API BOSubstitutionOrderI : public BOPlannedSupplyOrder {
  QS_INTERFACE(BOSubstitutionOrder)
  static BOSubstitutionOrderI* AddSubstitutionOrder(RKSmartPtr<DBTransactionI> trn, const RKString& code,
                                                    BOWarehouseItemI* item, const RKDouble& quantity,
                                                    const RKDateTime& dueDate, const BOSOStatus status,
                                                    BOWarehouseItemI* substituted);
};
class VELMORA_API BOSubstitutionOrder : public BOSubstitutionOrderI {
  QS_BUSINESS(BOSubstitutionOrder)
 public:
  using BOSubstitutionOrderI::AddSubstitutionOrder;
  BOTransactionType GetTransactionType() override { return TT_ToIncreaseSubstitution; }
  int GetNextNumberID() override { return 4325; }
  void GiveSource(DBTransaction* trn, RKString& text) override;
  void GiveDestination(DBTransaction* trn, RKString& text) override;
  bool Validate(DBTransaction* trn) override;
  bool GenerateSOStep(DBTransaction* trn) override;

  bool IsForecastSubstitute(DBTransaction* trn);
  // "SetStatusFireTrigger" (src/rules/orders/BRSubstitutionOrder.cpp): status, fire-triggers.
  static void SetStatusFireTrigger(DBLObj_Traps_set* msg);
  static BOSubstitutionOrder* AddSubstitutionOrder(DBTransaction* trn, const RKString& code, BOWarehouseItem* item,
                                                   const RKDouble& quantity, const RKDateTime& dueDate,
                                                   const BOSOStatus status, BOWarehouseItem* substituted);
};
