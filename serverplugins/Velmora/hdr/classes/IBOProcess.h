#pragma once
// Sourcing processes, sourcing profiles, process steps, operations, BOM items and potential
// resources: interface and business classes (see qsClassDef.h).
#include <unordered_set>
#include <vector>

#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesProcess.h"

// ---------------------------------------------------------------------------------------------
// Sourcing processes

QS_DECLARE_RECORD(BOSourcingProcess, BO)
class VELMORA_API BOSourcingProcessI : public BO {
  QS_INTERFACE(BOSourcingProcess)
  // The warehouse item of that code that supplies this process (a distribution process's supplying
  // warehouse), or null.
  BOWarehouseItemI* FindSourceWarehouseItemP(RKSmartPtr<DBTransactionI> trn, RKString& code);
  // The warehouse item of that code in a distribution process's receiving warehouse, when the item
  // (or, when it lists no process of its own, its planning group) lists this process; else null.
  BOWarehouseItemI* FindReceivingWarehouseItemP(RKSmartPtr<DBTransactionI> trn, RKString& code);
  // Appends the warehouse items of the first BOM item of every chain of this process's steps that
  // lie at the site of `item` (production items only when `productionOnly`); true when it appended.
  bool SuccWarehouseItemBOMItem(RKSmartPtr<DBTransactionI> trn, std::vector<BOWarehouseItemI*>& items,
                                BOWarehouseItemI* item, bool productionOnly);
  // A copy of this process for a project warehouse item; the project items it had to create are
  // appended to `created`.
  BOSourcingProcessI* CreateProjectSourcingProcess(RKSmartPtr<DBTransactionI> trn, BOProjectWarehouseSKUItemI* item,
                                                   std::vector<BOProjectWarehouseSKUItemI*>& created);
};
class VELMORA_API BOSourcingProcess : public BOSourcingProcessI {
  QS_BUSINESS(BOSourcingProcess)
 public:
  using BOSourcingProcessI::CreateProjectSourcingProcess;
  using BOSourcingProcessI::FindSourceWarehouseItemP;
  MTIndexI* GetParameterOverrideIndexP(DBTransaction* trn) const override;
  // Checks the process after a change; refusals are numbered errors in the transaction.
  virtual bool PostValidate(DBTransaction* trn);
  virtual bool MandatorySupplyingStep(DBTransaction* trn);
  // The site the process works for (null: none of its own).
  virtual BOSite* GetCalculatedSiteP(DBTransaction* trn);
  virtual BOWarehouseItem* FindSourceWarehouseItemP(DBTransaction* trn, RKString& code);
  // Seconds a transfer takes; 2147483647 for what does not transfer.
  virtual long CalculateDistributionDuration(DBTransaction* trn);
  // Adds the steps the process misses.
  virtual void CompleteFields(DBTransaction* trn);
  virtual bool IsValidForWarehouseItem(DBTransaction* trn, BOWarehouseItem* item);
  // Whether a BOM item of this process produces or consumes.
  virtual BOTransactionType GetTransactionType(DBTransaction* trn, const BOBOMItem* item);
  // A new process of this one's class with its fields, for a project warehouse item.
  virtual BOSourcingProcess* CreateClone(DBTransaction* trn, BOProjectWarehouseSKUItem* item,
                                         std::vector<BOProjectWarehouseSKUItemI*>& created);
  virtual void SetHasChanged(DBTransaction* trn, const unsigned char& changed);

  BOSourcingProcess* CreateProjectSourcingProcess(DBTransaction* trn, BOProjectWarehouseSKUItem* item,
                                                  std::vector<BOProjectWarehouseSKUItemI*>& created);

  // The transaction sets of the processes whose change reached their orders, of the manufacturing
  // processes whose step network was checked from a step's successor change, and of the processes
  // whose warehouse items changed since the last check of their items.
  static const char16_t* const RegenerateDone_Str;
  static const char16_t* const ValidateCircular_Str;
  static const char16_t* const ItemsChanged_Str;

  // Checks the warehouse items held by each process of the set ItemsChanged_Str (20711, 20705,
  // 20731), each once, in the order of their ids, and empties the set. Run at the end of every
  // fire-triggers pass.
  static void CheckChangedItems(DBTransaction* trn);

  // Raises the pending change type to `change` (the stronger one wins); nothing for a process
  // added or deleted in the transaction, or whose change already reached its orders in it.
  void SetModifyState(DBTransaction* trn, const BOChangeType& change);
  // Lists the warehouse item on the process; makes the process its default when asked.
  void AddWarehouseItem(DBTransaction* trn, BOWarehouseItem* item, bool makeDefault);
  // Sets the target's description, supply time and cost to this process's.
  void CopyFieldsTo(DBTransaction* trn, BOSourcingProcess* target);
  // The first step of the process of that type, or null.
  BOProcessStep* FindProcessStepWithType(DBTransaction* trn, BOProcessStepType type);
  // Marks the process's warehouse items and planning groups for re-planning.
  void SetReqToUpdateFlag(DBTransaction* trn, bool flag);

  // The step network's checks. ValidateCircularDef: false (20709 raised) when the successor links
  // loop. CheckLoop: the walk from one step with `path` the steps that lead to it; steps in
  // `checked` have had every path from them walked without loop and are passed over.
  // ValidateUnlinkedOperation: 20721 when some steps are not linked to the others (always true).
  // CheckUnlinkedOperation: adds to `visited` every step linked to `step`, either way.
  bool ValidateCircularDef(DBTransaction* trn);
  bool CheckLoop(DBTransaction* trn, std::vector<BOProcessStep*>& path, BOProcessStep* step,
                 std::unordered_set<const BOProcessStep*>& checked);
  bool ValidateUnlinkedOperation(DBTransaction* trn);
  void CheckUnlinkedOperation(DBTransaction* trn, std::unordered_set<const BOProcessStep*>& visited,
                              BOProcessStep* step);

  // Trap "BOSourcingProcess::SetChangeTypeFireTrigger" (changeType, fire-triggers): carries the
  // pending change to the process's supply orders, then resets it.
  static void SetChangeTypeFireTrigger(DBLObj_Traps_set* msg);
  // Trap "BOSourcingProcess::SetValidate" (any member, validate): the process's checks; a pending
  // change left (20743).
  static void SetValidate(DBLObj_Traps_set* msg);
  // Trap "BOSourcingProcess::SetFireTrigger" (any member, fire-triggers): a change of what planning
  // reads marks the process's warehouse items for re-planning.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  // Trap "BOSourcingProcess::AddFireTrigger" (add, fire-triggers; never passes on): completes the
  // new process.
  static void AddFireTrigger(DBLObj_Traps_add* msg);
  // Trap "BOSourcingProcess::InsertOrRemoveWarehouseItemFireTrigger" (warehouseItemPV,
  // fire-triggers): puts the process in the set ItemsChanged_Str, whose processes have their items
  // checked at the end of the pass.
  static void InsertOrRemoveWarehouseItemFireTrigger(DBIndex_Traps_insertOrRemove* msg);
  // Trap "BOSourcingProcess::InsertOrRemoveSourceStepValidate" (processStepPV, validate): 20724.
  static void InsertOrRemoveSourceStepValidate(DBIndex_Traps_insertOrRemove* msg);
  // Trap "BOSourcingProcess::DeleteNow" (delete, now): deletes the process's orders first.
  static void DeleteNow(DBLObj_Traps_del* msg);
};

QS_DECLARE_RECORD(BODistributionProcess, BOSourcingProcess)
class VELMORA_API BODistributionProcessI : public BOSourcingProcess {
  QS_INTERFACE(BODistributionProcess)
};
class VELMORA_API BODistributionProcess : public BODistributionProcessI {
  QS_BUSINESS(BODistributionProcess)
 public:
  using BOSourcingProcessI::FindSourceWarehouseItemP;
  bool PostValidate(DBTransaction* trn) override;
  bool MandatorySupplyingStep(DBTransaction* trn) override;
  BOSite* GetCalculatedSiteP(DBTransaction* trn) override;
  BOWarehouseItem* FindSourceWarehouseItemP(DBTransaction* trn, RKString& code) override;
  long CalculateDistributionDuration(DBTransaction* trn) override;
  void CompleteFields(DBTransaction* trn) override;
  bool IsValidForWarehouseItem(DBTransaction* trn, BOWarehouseItem* item) override;
  BOTransactionType GetTransactionType(DBTransaction* trn, const BOBOMItem* item) override;
  BOSourcingProcess* CreateClone(DBTransaction* trn, BOProjectWarehouseSKUItem* item,
                                 std::vector<BOProjectWarehouseSKUItemI*>& created) override;
  // The lane checks of this process against the other processes of an owner's index (a warehouse
  // item's or a planning group's sourcingProcessPV); raises its own errors.
  bool ValidateCompareAll(DBTransaction* trn, BO* owner, MTIndexI* index);
  // Whether this process, a candidate, has the lane of `other`: another process between the given
  // warehouses, as generic as `other`, with the transport mode given (null: no transport resource).
  bool Compare(DBTransaction* trn, BODistributionProcess* other, BOWarehouse* supplying, BOWarehouse* receiving,
               BOTransportMode* mode);
  // The lane checks of a generic process (against the processes of its warehouses) or of a specific
  // one (against the processes of its items and groups); false when another has its lane.
  bool ValidateDuplicate(DBTransaction* trn);
  bool ValidateDuplicateGeneric(DBTransaction* trn);
  bool ValidateDuplicateSpecific(DBTransaction* trn);
  // The checks of the lane itself, made once the checks of every process pass: the order of its
  // shipment, transportation and reception steps, a new generic lane's duplicates, its warehouses.
  void ValidateLane(DBTransaction* trn);

  // Trap "BODistributionProcess::SetDurationFireTrigger" (supplyTime, fire-triggers): the orders'
  // due dates are to be recalculated.
  static void SetDurationFireTrigger(DBLObj_Traps_set* msg);

  // A process from the supplying to the receiving warehouse.
  static BODistributionProcess* AddDistributionProcess(DBTransaction* trn, const RKString& code,
                                                       BOWarehouse* supplying, BOWarehouse* receiving);
};

QS_DECLARE_RECORD(BOManufacturingProcess, BOSourcingProcess)
class VELMORA_API BOManufacturingProcessI : public BOSourcingProcess {
  QS_INTERFACE(BOManufacturingProcess)
};
class VELMORA_API BOManufacturingProcess : public BOManufacturingProcessI {
  QS_BUSINESS(BOManufacturingProcess)
 public:
  // A process at the site; the warehouse item, when given, lists it (as its default when asked).
  static BOManufacturingProcess* AddManufacturingProcess(DBTransaction* trn, const RKString& code, BOSite* site,
                                                         BOWarehouseItem* item, bool makeDefault);
  BOSite* GetCalculatedSiteP(DBTransaction* trn) override;
  bool IsValidForWarehouseItem(DBTransaction* trn, BOWarehouseItem* item) override;
  BOSourcingProcess* CreateClone(DBTransaction* trn, BOProjectWarehouseSKUItem* item,
                                 std::vector<BOProjectWarehouseSKUItemI*>& created) override;
};

QS_DECLARE_RECORD(BOPurchasingProcess, BOSourcingProcess)
class VELMORA_API BOPurchasingProcessI : public BOSourcingProcess {
  QS_INTERFACE(BOPurchasingProcess)
};
class VELMORA_API BOPurchasingProcess : public BOPurchasingProcessI {
  QS_BUSINESS(BOPurchasingProcess)
 public:
  // A process buying from the supplier; the warehouse item as for a manufacturing process.
  static BOPurchasingProcess* AddPurchasingProcess(DBTransaction* trn, const RKString& code, BOSupplier* supplier,
                                                   BOWarehouseItem* item, bool makeDefault);
  bool PostValidate(DBTransaction* trn) override;
  void CompleteFields(DBTransaction* trn) override;
  BOSourcingProcess* CreateClone(DBTransaction* trn, BOProjectWarehouseSKUItem* item,
                                 std::vector<BOProjectWarehouseSKUItemI*>& created) override;
};

QS_DECLARE_RECORD(BOSourcingProfile, BO)
class VELMORA_API BOSourcingProfileI : public BO {
  QS_INTERFACE(BOSourcingProfile)
};
class VELMORA_API BOSourcingProfile : public BOSourcingProfileI {
  QS_BUSINESS(BOSourcingProfile)
 public:
  // Trap "BOSourcingProfile::SetValidate" (any member, validate): a bucket period of another
  // bucket type than the warehouse item's (20059).
  static void SetValidate(DBLObj_Traps_set* msg);
  // Trap "BOSourcingProfile::SetFireTrigger" (any member, fire-triggers): a new process is marked
  // for re-planning.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOProcessStep, BO)
class VELMORA_API BOProcessStepI : public BO {
  QS_INTERFACE(BOProcessStep)
};
class VELMORA_API BOProcessStep : public BOProcessStepI {
  QS_BUSINESS(BOProcessStep)
 public:
  // A step of the process (its supplying step when `supplying`), multiplier 1.
  static BOProcessStep* AddProcessStep(DBTransaction* trn, const RKString& code, BOProcessStepType type,
                                       BOSourcingProcess* process, bool supplying);
  // A step of `process` with this step's code, multiplier and type; the process's supplying step
  // when this one supplies its own (src/rules/sourcing/BRProjectCopies.cpp).
  BOProcessStep* CreateClone(DBTransaction* trn, BOSourcingProcess* process);
  // Marks the step's process for the change (master-data rule).
  void SetModifyState(DBTransaction* trn, const BOChangeType& change);
  // The step's standard operation effective at the date, or null (master-data rule).
  BOStandardOperation* GetEffectiveOperationP(DBTransaction* trn, const RKDateTime& date);
  // Links the step as this one's predecessor / successor.
  void AddPred(DBTransaction* trn, BOProcessStep* step);
  void AddSucc(DBTransaction* trn, BOProcessStep* step);
  // The nearest step of that type among the predecessors, depth first in index order; null when
  // none. Each step is searched once, so a looped network ends the search too.
  BOProcessStep* FindPredProcessStepType(DBTransaction* trn, const BOProcessStepType& type);

  // Trap "BOProcessStep::SetValidate" (any member, validate): 20720, 20726.
  static void SetValidate(DBLObj_Traps_set* msg);
  // Trap "BOProcessStep::DeleteNow" (delete, now): the process regenerates its orders, the orders
  // out of sync keep their own copies of the step's operations; then the step goes.
  static void DeleteNow(DBLObj_Traps_del* msg);
  // Traps "BOProcessStep::SetSourceProcessPFireTrigger", "...SetSourceProcessSupplyingPFireTrigger"
  // (fire-triggers): the process regenerates its orders.
  static void SetSourceProcessPFireTrigger(DBLObj_Traps_set* msg);
  static void SetSourceProcessSupplyingPFireTrigger(DBLObj_Traps_set* msg);
  // Trap "BOProcessStep::SetMultiplierFireTrigger" (fire-triggers): quantities are recalculated.
  static void SetMultiplierFireTrigger(DBLObj_Traps_set* msg);
  // Trap "BOProcessStep::InsertOrRemoveSuccFireTrigger" (processStepSuccPV, fire-triggers): 20706,
  // else the process regenerates its orders.
  static void InsertOrRemoveSuccFireTrigger(DBIndex_Traps_insertOrRemove* msg);
  // Trap "BOProcessStep::InsertOrRemoveSuccValidate" (processStepSuccPV, validate): the network
  // checks of a manufacturing process, once per transaction; 20720.
  static void InsertOrRemoveSuccValidate(DBIndex_Traps_insertOrRemove* msg);
  // Trap "BOProcessStep::InsertOrRemoveBomItemFireTrigger" (standardBOMItemPV, fire-triggers): the
  // process regenerates its orders.
  static void InsertOrRemoveBomItemFireTrigger(DBIndex_Traps_insertOrRemove* msg);
};

// ---------------------------------------------------------------------------------------------
// Operations

QS_DECLARE_RECORD(BOOperation, BO)
class VELMORA_API BOOperationI : public BO {
  QS_INTERFACE(BOOperation)
};
class VELMORA_API BOOperation : public BOOperationI {
  QS_BUSINESS(BOOperation)
 public:
  virtual void SetModifyState(DBTransaction* trn, const BOChangeType& change);
  // Schedules the step's operation backwards on its default resource to `end`, for the quantity and
  // the share of the first transfer lot; moves `start` (and `end`) as the resource's calendar
  // requires (master-data rule). Throws the date exception when the duration is not set.
  void Schedule(DBTransaction* trn, BOOperationStep* step, RKDateTime& start, RKDateTime& end,
                const RKDouble& quantity, const RKDouble& fraction);

  // The operation's traps (src/rules/resources/BROperation.cpp).
  static void InsertOrRemovePotentialResourceFireTrigger(DBIndex_Traps_insertOrRemove* msg);
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  static void DeleteNow(DBLObj_Traps_del* msg);
};

QS_DECLARE_RECORD(BOStandardOperation, BOOperation)
class VELMORA_API BOStandardOperationI : public BOOperation {
  QS_INTERFACE(BOStandardOperation)
  // A specialised operation copied from this one for the operation step (see the business form).
  BOSpecializedOperationI* CreateSpecializedOperation(DBTransactionI* trn, BOOperationStepI* step, const RKString& code,
                                                      const BOResourceI* resource, const long& duration);
};
class VELMORA_API BOStandardOperation : public BOStandardOperationI {
  QS_BUSINESS(BOStandardOperation)
 public:
  // An operation; given a process, with a step of that code and multiplier in it.
  static BOStandardOperation* AddStandardMOperation(DBTransaction* trn, const RKString& code,
                                                    BOSourcingProcess* process,
                                                    BOOperationDurationQualifier qualifier,
                                                    const RKDouble& multiplier, const RKDouble& transferLot,
                                                    const long& transferTime, const RKDouble& yield,
                                                    const RKDouble& rejectConstant);
  // An operation of `step` with this one's members and a copy of each of its potential resources
  // (src/rules/sourcing/BRProjectCopies.cpp).
  BOStandardOperation* CreateClone(DBTransaction* trn, BOProcessStep* step);
  using BOStandardOperationI::CreateSpecializedOperation;
  void SetModifyState(DBTransaction* trn, const BOChangeType& change) override;
  BOSpecializedOperation* CreateSpecializedOperation(DBTransaction* trn, BOOperationStep* step, const RKString& code,
                                                     BOResource* resource, const long& duration);
  // Gives the operation step of every order that is no longer in sync with its sourcing process a
  // specialised copy of this operation; the steps of the orders in sync go into the transaction's
  // set of steps whose operation is not validated.
  void CreateSpecializedOperation(DBTransaction* trn);

  // The standard operation's traps (src/rules/resources/BRStandardOperation.cpp).
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  static void SetValidate(DBLObj_Traps_set* msg);
  static void DeleteNow(DBLObj_Traps_del* msg);
};

QS_DECLARE_RECORD(BOSpecializedOperation, BOOperation)
class VELMORA_API BOSpecializedOperationI : public BOOperation {
  QS_INTERFACE(BOSpecializedOperation)
  // Deletes this operation; its standard operation, or null when there was nothing to delete.
  BOStandardOperationI* DeleteSpecializedOperation(DBTransactionI* trn);
};
class VELMORA_API BOSpecializedOperation : public BOSpecializedOperationI {
  QS_BUSINESS(BOSpecializedOperation)
 public:
  static BOSpecializedOperation* AddSpecializedMOperation(DBTransaction* trn, const RKString& code,
                                                          const RKString& description,
                                                          BOStandardOperation* standard, BOSite* site,
                                                          BOOperationDurationQualifier qualifier,
                                                          const RKDouble& transferLot, const long& transferTime,
                                                          const RKDouble& yield, const RKDouble& rejectConstant,
                                                          const RKDouble& multiplier);
  using BOSpecializedOperationI::DeleteSpecializedOperation;
  BOStandardOperation* DeleteSpecializedOperation(DBTransaction* trn);

  // The specialised operation's traps (src/rules/resources/BRStandardOperation.cpp).
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  static void InsertOrRemoveOperationStepFireTrigger(DBIndex_Traps_insertOrRemove* msg);
  static void AddValidate(DBLObj_Traps_add* msg);
};

// ---------------------------------------------------------------------------------------------
// BOM items and potential resources

QS_DECLARE_RECORD(BOBOMItem, BO)
class VELMORA_API BOBOMItemI : public BO {
  QS_INTERFACE(BOBOMItem)
};
class VELMORA_API BOBOMItem : public BOBOMItemI {
  QS_BUSINESS(BOBOMItem)
 public:
  virtual BOTransactionType GetTransactionType(DBTransaction* trn) const;
  // Whether the two items move the same quantity of one item, one consuming and the other producing
  // (src/rules/sourcing/BRBomItem.cpp, as the rules below).
  bool IsOpposite(DBTransaction* trn, const BOBOMItem* other) const;

  // Trap "BOBOMItem::SetValidate" (any member, validate): neither a quantity nor a constant
  // quantity (20713).
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOSpecializedBOMItem, BOBOMItem)
class VELMORA_API BOSpecializedBOMItemI : public BOBOMItem {
  QS_INTERFACE(BOSpecializedBOMItem)
};
class VELMORA_API BOSpecializedBOMItem : public BOSpecializedBOMItemI {
  QS_BUSINESS(BOSpecializedBOMItem)
 public:
  // Trap "BOSpecializedBOMItem::InsertOrRemoveTransactionFireTrigger" (both transaction indexes,
  // fire-triggers): an item left without transactions is deleted.
  static void InsertOrRemoveTransactionFireTrigger(DBIndex_Traps_insertOrRemove* msg);
};

QS_DECLARE_RECORD(BOStandardBOMItem, BOBOMItem)
class VELMORA_API BOStandardBOMItemI : public BOBOMItem {
  QS_INTERFACE(BOStandardBOMItem)
};
class VELMORA_API BOStandardBOMItem : public BOStandardBOMItemI {
  QS_BUSINESS(BOStandardBOMItem)
 public:
  // An item of the step coded by its object identifier; consumed or produced; `predecessor` is the
  // item it uses up.
  static BOStandardBOMItem* AddStandardBOMItem(DBTransaction* trn, BOProcessStep* step, BOWarehouseItem* item,
                                               RKDouble quantity, BOBOMQuantityQualifier quantityQualifier,
                                               RKDouble constantQuantity, bool consumption,
                                               const RKDateTime& effectivityDate, const RKDateTime& expiryDate,
                                               BOStandardBOMItem* predecessor);
  BOTransactionType GetTransactionType(DBTransaction* trn) const override;
  // A specialized copy of this item.
  BOBOMItem* CreateBOMItem(DBTransaction* trn);
  // Whether the item is in effect at the date: inside its window, and not while the item it uses
  // up is in effect.
  bool IsEffective(DBTransaction* trn, const RKDateTime& date);
  // The step's process takes the change.
  void SetModifyState(DBTransaction* trn, const BOChangeType& change);
  // The process of the item's step when it is a manufacturing process, else null.
  BOManufacturingProcess* GetManufacturingSourceP(DBTransaction* trn);
  // A consumed or produced item of `step` for `item`, with this one's quantities and no dates or
  // use-up predecessor (src/rules/sourcing/BRProjectCopies.cpp).
  BOStandardBOMItem* CreateClone(DBTransaction* trn, BOProcessStep* step, BOWarehouseItem* item);

  // Trap "BOStandardBOMItem::DeleteNow" (delete, now, before passing on): the orders out of sync
  // keep specialized copies of the item.
  static void DeleteNow(DBLObj_Traps_del* msg);
  // Trap "BOStandardBOMItem::SetValidate" (any member, validate): 20740, 20710, 20741, 20711, 20712.
  static void SetValidate(DBLObj_Traps_set* msg);
  // Trap "BOStandardBOMItem::SetFireTrigger" (any member, fire-triggers): the process regenerates
  // its orders.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOPotentialResource, BO)
class VELMORA_API BOPotentialResourceI : public BO {
  QS_INTERFACE(BOPotentialResource)
};
class VELMORA_API BOPotentialResource : public BOPotentialResourceI {
  QS_BUSINESS(BOPotentialResource)
 public:
  // A potential resource of the operation (its default when `makeDefault`).
  static BOPotentialResource* AddPotentialResource(DBTransaction* trn, const RKDouble& quantity,
                                                   const long& operationDuration, const long& setupDuration,
                                                   BOOperation* operation, BOResource* resource, bool makeDefault);
  virtual void SetModifyState(DBTransaction* trn, const BOChangeType& change);
  // Seconds the resource takes for the quantity, setup included: within [1, 2147483647], the upper
  // bound standing for a duration that cannot be given.
  long CalculateDuration(DBTransaction* trn, const RKDouble& quantity);
  // Books the step's work on the resource (`first` seconds before `start`, `second` after it), or
  // without resource places it backwards from `end`; moves `start` and `end` to the work's dates.
  void ScheduleResource(DBTransaction* trn, BOOperationStep* step, RKDateTime& start, RKDateTime& end,
                        const long& first, const long& second);
  // The orders that use the operation of its operation's default potential resource follow a change
  // of it: the standard operation's process recomputes their quantities, the specialised
  // operation's order its dates.
  void RecalculateQuantity(DBTransaction* trn);

  // The potential resource's traps (src/rules/resources/BRPotentialResource.cpp).
  static void SetValidate(DBLObj_Traps_set* msg);
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  static void DeleteNow(DBLObj_Traps_del* msg);
};
