#pragma once
// Transactions, allocations and forecast consumptions: interface and business classes (see
// qsClassDef.h).
//
// A transaction is a dated quantity of one warehouse item that enters its stock (supply) or leaves
// it (demand); an allocation reserves a quantity of one supply transaction for one demand
// transaction; a forecast consumption records what a demand (or a historical demand) has used up
// of a forecast. Every quantity test takes the RKDouble precision one-sidedly and every partial sum
// is assigned through RKDouble.
//
// The virtual operations are declared in the order of the classes' tables of virtual operations.
// Operations whose bodies belong to the supply and demand rules are defined by those rules.
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesTransaction.h"

// ---------------------------------------------------------------------------------------------
// Base transaction: a transaction or a historical demand.

QS_DECLARE_RECORD(BOBaseTransaction, BO)
class VELMORA_API BOBaseTransactionI : public BO {
  QS_INTERFACE(BOBaseTransaction)
  BOWarehouseItemI* GetBaseWarehouseItemP(DBTransactionI* trn);
  MTIndexI* GetFCIndexP(DBTransactionI* trn);
  // The quantity of forecasts consumed by this demand or historical demand, of prmForecastP only
  // when it is given. When prmQtyOnFamilyP is given, what was consumed from forecasts of warehouse
  // item families due at or after the end of the family's forecast time fence is added to it (never
  // reset). A transaction without forecast-consumption index (a supply) consumed nothing: 0.
  RKDouble CalculateForecastConsumptionQuantity(DBTransactionI* prmTrnP, BOForecastI* prmForecastP,
                                                RKDouble* prmQtyOnFamilyP);
};
class VELMORA_API BOBaseTransaction : public BOBaseTransactionI {
  QS_BUSINESS(BOBaseTransaction)
 public:
  // The warehouse item of the transaction (null here).
  virtual BOWarehouseItem* GetBaseWarehouseItemP(DBTransactionI* trn);
  // The index of the transaction's forecast consumptions (null here: nothing consumes).
  virtual MTIndexI* GetFCIndexP(DBTransactionI* trn);

  // Gives back what the transaction's forecast consumptions take beyond its quantity, the
  // consumptions of the earliest forecasts first (transaction rules).
  void AdjustForecastConsumption(DBTransaction* trn);
};

// ---------------------------------------------------------------------------------------------
// Transaction: supply or demand (abstract once the schema is completed).

QS_DECLARE_RECORD(BOTransaction, BOBaseTransaction)
class VELMORA_API BOTransactionI : public BOBaseTransaction {
  QS_INTERFACE(BOTransaction)
  // Recomputes the quantity of an order-step transaction (supply and demand rules).
  void CalculateQuantity(DBTransactionI* trn);
  void CalculateDate(DBTransactionI* trn);
  BOSupplyOrderI* GetSupplyOrderP(DBTransactionI* trn);
  BODemandOrderI* GetDemandOrderP(DBTransactionI* trn);
  RKDouble GetSignedQuantity(DBTransactionI* trn);
  unsigned int GetCalculatedPriority(DBTransactionI* trn);
  // Sums of the quantities of the transaction's allocations of one type, and its quantity less all
  // its allocations, whatever their type.
  RKDouble GetFirmAllocatedQty(DBTransactionI* trn);
  RKDouble GetTempAllocatedQty(DBTransactionI* trn);
  RKDouble GetAvailableQty(DBTransactionI* trn);
  // Hands the date to the transaction's planned supply order; nothing for any other order or none.
  void SetTargetDate(DBTransactionI* trn, const RKDateTime& date);
  // Firmly allocates this transaction to every transaction of the other side of its warehouse item
  // that it is not joined to yet (supply and demand rules); always true.
  bool GenerateAllAllocation(RKSmartPtr<DBTransactionI> prmTrnP);
};
class VELMORA_API BOTransaction : public BOTransactionI {
  QS_BUSINESS(BOTransaction)
 public:
  using BOTransactionI::CalculateDate;
  using BOTransactionI::CalculateQuantity;
  using BOTransactionI::GenerateAllAllocation;
  using BOTransactionI::GetAvailableQty;
  using BOTransactionI::GetCalculatedPriority;
  using BOTransactionI::GetDemandOrderP;
  using BOTransactionI::GetSignedQuantity;
  using BOTransactionI::GetSupplyOrderP;

  BOWarehouseItem* GetBaseWarehouseItemP(DBTransactionI* trn) override;

  virtual BOSupplyOrder* GetSupplyOrderP(DBTransaction*) { return nullptr; }
  virtual BODemandOrder* GetDemandOrderP(DBTransaction*) { return nullptr; }
  virtual unsigned int GetCalculatedPriority(DBTransaction*) { return 5; }
  // Writes the source of the transaction's order into `source`; unchanged without an order.
  virtual void GiveSource(DBTransaction* trn, RKString& source);
  virtual RKDouble GetSignedQuantity(DBTransaction* trn);
  // Stores the date of an order-step transaction from its step.
  virtual void CalculateDate(DBTransaction* trn);
  virtual bool IsByProduct(DBTransaction*) { return false; }
  virtual bool IsSupplyTransaction(DBTransaction*) { return false; }
  virtual bool IsPlanned(DBTransaction*) { return false; }
  virtual bool IsSupplyToOrder(DBTransaction*) { return false; }
  virtual RKDateTime CalculatePlannedDate(DBTransaction* trn);
  virtual RKDateTime CalculateDueDate(DBTransaction* trn);
  virtual RKDateTime CalculateActualDate(DBTransaction* trn);
  // The index of the transaction's allocations (null here).
  virtual MTIndexI* GetAllocationIndexP(DBTransactionI*) { return nullptr; }
  // Deletes the transaction's allocations, the last first, then the transaction; true.
  virtual bool DeleteNow(DBTransaction* trn);
  virtual bool IsSupplyingTransaction(DBTransaction*) { return false; }
  virtual bool PostValidate(DBTransaction*) { return true; }
  // Checks `type` against the class of the transaction's order.
  virtual void ValidateType(DBTransaction* trn);
  virtual BOBOMQuantityQualifier CalculateBomItemType(DBTransaction*) { return BQQ_SO; }
  virtual const RKDouble CalculateBomItemQty(DBTransaction*) { return RKDouble(1.0); }
  virtual const RKDouble CalculateBomItemConstantQty(DBTransaction*) { return RKDouble(0.0); }
  // A new allocation between this transaction and `other`, its quantity not set (null here).
  virtual BOAllocation* AddAllocation(DBTransaction*, BOTransaction*) { return nullptr; }

  // Rules of the transaction.
  // Writes the new transaction's code (its object identifier in nine digits), warehouse item and
  // type, in that order, each through the set operation.
  void SetBaseValues(DBTransaction* trn, BOTransactionType type, BOWarehouseItem* wi);
  void CalculateQuantity(DBTransaction* trn);
  bool GenerateAllAllocation(DBTransaction* trn);
  void CalculateAllocationsQuantity(DBTransaction* trn);
  RKDouble GetAllocatedQty(DBTransaction* trn, const BOAllocType& type);
  RKDouble GetAvailableQty(DBTransaction* trn);
  // "BOTransaction::SetFireTrigger": any member, fire-triggers phase.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  // "TrnSetValidate": any member, validate phase.
  static void SetValidate(DBLObj_Traps_set* msg);
};

// ---------------------------------------------------------------------------------------------
// Supply transactions.

QS_DECLARE_RECORD(BOSupplyTransaction, BOTransaction)
class VELMORA_API BOSupplyTransactionI : public BOTransaction {
  QS_INTERFACE(BOSupplyTransaction)
  // Replaces every allocation between this supply and the demand by one firm allocation of at most
  // prmQty (supply and demand rules); hands it out through prmAllPR (null when none); always true.
  bool ReplaceAllocations(RKSmartPtr<DBTransactionI> prmTrnP, BODemandTransactionI* prmDTP, const RKDouble& prmQty,
                          BOAllocationI** prmAllPR);
  // Allocates to the demand what this supply can still give, up to prmMaxQuantity; the quantity
  // allocated (0 when none).
  RKDouble AllocateAvailableSupply(RKSmartPtr<DBTransactionI> prmTrnP, const BODemandTransactionI* prmDemTrnP,
                                   const RKDouble& prmMaxQuantity, const BOAllocationOrigin& prmAllocOrigin,
                                   const BOAllocType& prmAllocType);
  // Adds a plain supply transaction (no order): code, warehouse item, type, quantity, date.
  static BOSupplyTransactionI* AddSupplyTransaction(RKSmartPtr<DBTransactionI> prmTrnP, const BOTransactionType& prmType,
                                                    BOWarehouseItemI* prmWarehouseItemP, const RKDouble& prmQty,
                                                    const RKDateTime& prmDate);
};
class VELMORA_API BOSupplyTransaction : public BOSupplyTransactionI {
  QS_BUSINESS(BOSupplyTransaction)
 public:
  using BOSupplyTransactionI::ReplaceAllocations;
  bool IsByProduct(DBTransaction* trn) override;
  bool IsSupplyTransaction(DBTransaction*) override { return true; }
  bool IsPlanned(DBTransaction* trn) override;
  bool IsSupplyToOrder(DBTransaction* trn) override;
  RKDateTime CalculatePlannedDate(DBTransaction* trn) override;
  MTIndexI* GetAllocationIndexP(DBTransactionI* trn) override;
  bool IsSupplyingTransaction(DBTransaction* trn) override { return !IsByProduct(trn); }
  bool PostValidate(DBTransaction* trn) override;
  void ValidateType(DBTransaction* trn) override;
  BOAllocation* AddAllocation(DBTransaction* trn, BOTransaction* other) override;

  // Rules of the supply transaction.
  bool ReplaceAllocations(DBTransaction* trn, BODemandTransaction* demand, const RKDouble& quantity,
                          BOAllocation** allocation);
};

// The operations that the two order-step transaction classes answer from their step and BOM item:
// the step's planned supply order and the BOM item's quantity factors.
#define QS_SOSTEP_TRANSACTION_OPERATIONS                                        \
  using BOTransaction::GetSupplyOrderP;                                         \
  BOSupplyOrder* GetSupplyOrderP(DBTransaction* trn) override;                  \
  BOBOMQuantityQualifier CalculateBomItemType(DBTransaction* trn) override;     \
  const RKDouble CalculateBomItemQty(DBTransaction* trn) override;              \
  const RKDouble CalculateBomItemConstantQty(DBTransaction* trn) override;

QS_DECLARE_RECORD(BOSOStepSupplyTransaction, BOSupplyTransaction)
class VELMORA_API BOSOStepSupplyTransactionI : public BOSupplyTransaction {
  QS_INTERFACE(BOSOStepSupplyTransaction)
};
class VELMORA_API BOSOStepSupplyTransaction : public BOSOStepSupplyTransactionI {
  QS_BUSINESS(BOSOStepSupplyTransaction)
 public:
  QS_SOSTEP_TRANSACTION_OPERATIONS
  // An output of the step, of the BOM item's warehouse item (the step's order's when neither is
  // given).
  static BOSOStepSupplyTransaction* AddSOStepSupplyTransaction(DBTransaction* trn, BOTransactionType type,
                                                               BOWarehouseItem* warehouseItem, BOBOMItem* item,
                                                               BOSOStep* step);
  // Validate: a living step keeps at least one main output (error 20070 on the deleted one).
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOSupplyOrderTransaction, BOSupplyTransaction)
class VELMORA_API BOSupplyOrderTransactionI : public BOSupplyTransaction {
  QS_INTERFACE(BOSupplyOrderTransaction)
};
class VELMORA_API BOSupplyOrderTransaction : public BOSupplyOrderTransactionI {
  QS_BUSINESS(BOSupplyOrderTransaction)
 public:
  using BOTransaction::GetSupplyOrderP;
  BOSupplyOrder* GetSupplyOrderP(DBTransaction* trn) override;
  // The transaction of a warehouse supply order, for the order's warehouse item.
  static BOSupplyOrderTransaction* AddSupplyOrderTransaction(DBTransaction* trn, BOTransactionType type,
                                                             BOWarehouseSupplyOrder* order);
  // Fire-triggers on warehouseSupplyOrderP: a transaction left without order deletes itself.
  static void SetWarehouseSupplyOrderPFireTrigger(DBLObj_Traps_set* msg);
};

// ---------------------------------------------------------------------------------------------
// Demand transactions.

QS_DECLARE_RECORD(BODemandTransaction, BOTransaction)
class VELMORA_API BODemandTransactionI : public BOTransaction {
  QS_INTERFACE(BODemandTransaction)
  RKDouble GetAvailableQty(DBTransactionI* trn);
  RKDateTime GetDeliveryDate(DBTransactionI* trn);
  // The warehouse item that the component of an order step leads to: the warehouse item of the
  // successor of its standard BOM item; null for any other demand.
  BOWarehouseItemI* GetSuccWarehouseItemP(DBTransactionI* trn);
  // The latest planned date of the supplies allocated to this demand, else its actual date.
  RKDateTime GetLatestAllocationDate(DBTransactionI* prmTrnP);
  // Adds a plain demand transaction (no order): code, warehouse item, type, quantity, date.
  static BODemandTransactionI* AddDemandTransaction(RKSmartPtr<DBTransactionI> prmTrnP, const BOTransactionType& prmType,
                                                    BOWarehouseItemI* prmWarehouseItemP, const RKDouble& prmQty,
                                                    const RKDateTime& prmDate);
};
class VELMORA_API BODemandTransaction : public BODemandTransactionI {
  QS_BUSINESS(BODemandTransaction)
 public:
  using BODemandTransactionI::GetAvailableQty;
  using BODemandTransactionI::GetDeliveryDate;
  MTIndexI* GetFCIndexP(DBTransactionI* trn) override;
  unsigned int GetCalculatedPriority(DBTransaction* trn) override;
  void GiveSource(DBTransaction* trn, RKString& source) override;
  RKDouble GetSignedQuantity(DBTransaction* trn) override;
  void CalculateDate(DBTransaction* trn) override;
  RKDateTime CalculatePlannedDate(DBTransaction* trn) override;
  RKDateTime CalculateDueDate(DBTransaction* trn) override;
  RKDateTime CalculateActualDate(DBTransaction* trn) override;
  MTIndexI* GetAllocationIndexP(DBTransactionI* trn) override;
  bool DeleteNow(DBTransaction* trn) override;
  void ValidateType(DBTransaction* trn) override;
  BOAllocation* AddAllocation(DBTransaction* trn, BOTransaction* other) override;

  // Rules of the demand transaction.
  RKDateTime GetDeliveryDate(DBTransaction* trn);
};

QS_DECLARE_RECORD(BODemandOrderTransaction, BODemandTransaction)
class VELMORA_API BODemandOrderTransactionI : public BODemandTransaction {
  QS_INTERFACE(BODemandOrderTransaction)
};
class VELMORA_API BODemandOrderTransaction : public BODemandOrderTransactionI {
  QS_BUSINESS(BODemandOrderTransaction)
 public:
  using BODemandOrderTransactionI::GetDemandOrderP;
  BODemandOrder* GetDemandOrderP(DBTransaction* trn) override;
  RKDateTime CalculatePlannedDate(DBTransaction* trn) override;
  // The date by which the transaction's allocated supplies cover it; no date while they do not.
  virtual RKDateTime CalculateEarliestShippingDate(DBTransaction* trn);

  // The order's transaction: code, warehouse item and type, then the order.
  static BODemandOrderTransaction* AddDemandOrderTransaction(DBTransaction* trn, BOTransactionType type,
                                                             BODemandOrder* order);
  // "BODemandOrderTransaction::SetDemandOrderPFireTrigger": a transaction left without order goes.
  static void SetDemandOrderPFireTrigger(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOSOStepDemandTransaction, BODemandTransaction)
class VELMORA_API BOSOStepDemandTransactionI : public BODemandTransaction {
  QS_INTERFACE(BOSOStepDemandTransaction)
};
class VELMORA_API BOSOStepDemandTransaction : public BOSOStepDemandTransactionI {
  QS_BUSINESS(BOSOStepDemandTransaction)
 public:
  QS_SOSTEP_TRANSACTION_OPERATIONS
  // A component of the step, of the BOM item's warehouse item.
  static BOSOStepDemandTransaction* AddSOStepDemandTransaction(DBTransaction* trn, BOTransactionType type,
                                                               BOWarehouseItem* warehouseItem, BOBOMItem* item,
                                                               BOSOStep* step);
  // "BOSOStepDemandTransaction::SetFireTrigger": a new phantom component gets its own supply order.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
};

// ---------------------------------------------------------------------------------------------
// Historical demand: a past demand of a warehouse item, which consumes forecasts as a demand does.

QS_DECLARE_RECORD(BOHistoricalDemandTransaction, BOBaseTransaction)
class VELMORA_API BOHistoricalDemandTransactionI : public BOBaseTransaction {
  QS_INTERFACE(BOHistoricalDemandTransaction)
};
class VELMORA_API BOHistoricalDemandTransaction : public BOHistoricalDemandTransactionI {
  QS_BUSINESS(BOHistoricalDemandTransaction)
 public:
  BOWarehouseItem* GetBaseWarehouseItemP(DBTransactionI* trn) override;
  MTIndexI* GetFCIndexP(DBTransactionI* trn) override;
  // Code (the object identifier in nine digits when `code` is empty), warehouse item, quantity,
  // date and dependent flag, in that order.
  static BOHistoricalDemandTransaction* AddHistoricalDemandTransaction(DBTransaction* trn, BOWarehouseItem* item,
                                                                       const RKDouble& quantity,
                                                                       const RKDateTime& date, bool dependent,
                                                                       const RKString& code);
};

// ---------------------------------------------------------------------------------------------
// Allocations and forecast consumptions.

QS_DECLARE_RECORD(BOAllocation, BO)
class VELMORA_API BOAllocationI : public BO {
  QS_INTERFACE(BOAllocation)
  // Adds the quantity to the allocation of that type and origin between the two transactions, or
  // creates it (supply and demand rules); null when none is made.
  static BOAllocationI* AddAllocation(RKSmartPtr<DBTransactionI> prmTrnP, BOSupplyTransactionI* prmSupTrnP,
                                      BODemandTransactionI* prmDemTrnP, const RKDouble& prmQty,
                                      const BOAllocType& prmType, const BOAllocationOrigin& prmAllocOrigin);
};
class VELMORA_API BOAllocation : public BOAllocationI {
  QS_BUSINESS(BOAllocation)
 public:
  using BOAllocationI::AddAllocation;
  // "AllocSetFireTrigger": any member, fire-triggers phase.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  // "AllocSetValidate": any member, validate phase.
  static void SetValidate(DBLObj_Traps_set* msg);
  // "BOAllocation::DeleteNow": delete, immediate.
  static void DeleteNow(DBLObj_Traps_del* msg);
  static BOAllocation* AddAllocation(DBTransaction* trn, BOSupplyTransaction* supply, BODemandTransaction* demand,
                                     const RKDouble& quantity, const BOAllocType& type,
                                     const BOAllocationOrigin& origin);
};

QS_DECLARE_RECORD(BOForecastConsumption, BO)
class VELMORA_API BOForecastConsumptionI : public BO {
  QS_INTERFACE(BOForecastConsumption)
  // Has the forecast recompute its quantity and deletes the consumption (supply and demand rules).
  void DeleteNow(RKSmartPtr<DBTransactionI> prmTrnP);
  // Adds the quantity to the forecast's consumption by the demand (else by the historical demand),
  // or creates it (supply and demand rules).
  static BOForecastConsumptionI* AddForecastConsumption(RKSmartPtr<DBTransactionI> prmTrnP, const RKDouble& prmQty,
                                                        BOForecastI* prmForecastP, BODemandTransactionI* prmDemTrnP,
                                                        BOHistoricalDemandTransactionI* prmHistTrnP);
};
class VELMORA_API BOForecastConsumption : public BOForecastConsumptionI {
  QS_BUSINESS(BOForecastConsumption)
 public:
  using BOForecastConsumptionI::AddForecastConsumption;
  using BOForecastConsumptionI::DeleteNow;
  void DeleteNow(DBTransaction* trn);
  static BOForecastConsumption* AddForecastConsumption(DBTransaction* trn, const RKDouble& quantity,
                                                       BOForecast* forecast, BODemandTransaction* demand,
                                                       BOHistoricalDemandTransaction* historical);
  // The consumption's traps (src/rules/demand/BRForecast.cpp).
  static void DeleteNowTrigger(DBLObj_Traps_del* msg);
  static void SetNowTrigger(DBLObj_Traps_set* msg);
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  static void SetValidate(DBLObj_Traps_set* msg);
};
