#pragma once
// Items, warehouse items, projects and warehouse-item groups: interface and business classes.
#include <vector>

#include "classes/qsAllInterfaces.h"
#include "classes/qsParameterOverrides.h"
#include "rules/BRSupplyNetwork.h"
#include "classes/tables/qsTablesItem.h"

QS_DECLARE_RECORD(BOConstraint, BO)
class VELMORA_API BOConstraintI : public BO {
  QS_INTERFACE(BOConstraint)
};
class VELMORA_API BOConstraint : public BOConstraintI {
  QS_BUSINESS(BOConstraint)
 public:
  MTIndexI* GetParameterOverrideIndexP(DBTransaction* trn) const override;
  // Sets code, description, constraint type and time fence (seconds) in this order, each through
  // its setter, so that each member's traps run.
  void SetConstraintMembers(DBTransaction* trn, const RKString& code, const RKString& description,
                            BOConstraintType type, std::int32_t timeFence);
};

QS_DECLARE_RECORD(BOItem, BO)
class VELMORA_API BOItemI : public BO {
  QS_INTERFACE(BOItem)
};
class VELMORA_API BOItem : public BOItemI {
  QS_BUSINESS(BOItem)
 public:
  // The sum of totalReleasedSupplyQty over the item's warehouse items.
  static void GetValuetotalReleasedSupplyQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed* member, void* value);
  // Writes into `value` the sum over the item's warehouse items of the warehouse-item getter's value.
  static void ComputeQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed* member, void* value,
                         MTComputedGetFn warehouseItemGetter);
  MTIndexI* GetParameterOverrideIndexP(DBTransaction* trn) const override;
  // The delete check of the item kinds; the plain item has none (false).
  virtual bool VDeleteNow(DBLObj_Traps_del* msg);
  // The index of this item's warehouse items (null for the plain item).
  virtual MTIndexI* GetWarehouseItemIndexP() const;

  // Rules of items (src/rules/items/BRItem.cpp).
  // Trap "BOItem::DeleteNow" (delete, immediate, BOItem and subclasses): the deletion proceeds only
  // when VDeleteNow allows it.
  static void DeleteNow(DBLObj_Traps_del* msg);
  // Trap "BOItem::InsertOrRemoveWarehouseItemFireTrigger" (the item kinds' warehouse-item indexes,
  // fire-triggers): an item goes with its last warehouse item.
  static void InsertOrRemoveWarehouseItemFireTrigger(DBIndex_Traps_insertOrRemove* msg);
  // Sets the item's code through its setter.
  static void SetBaseValues(DBTransaction* trn, BOItem* item, const RKString& code);
};

QS_DECLARE_RECORD(BOProject, BO)
class VELMORA_API BOProjectI : public BO {
  QS_INTERFACE(BOProject)
  QS_PARAMETER_OVERRIDES(QS_PVO_ACC_P)
};
class VELMORA_API BOProject : public BOProjectI {
  QS_BUSINESS(BOProject)
 public:
  QS_PARAMETER_OVERRIDES(QS_PVO_DECL_P)
  MTIndexI* GetParameterOverrideIndexP(DBTransaction* trn) const override;
};

QS_DECLARE_RECORD(BOWarehouseItemGroup, BO)
class VELMORA_API BOWarehouseItemGroupI : public BO {
  QS_INTERFACE(BOWarehouseItemGroup)
};
class VELMORA_API BOWarehouseItemGroup : public BOWarehouseItemGroupI {
  QS_BUSINESS(BOWarehouseItemGroup)
 public:
  MTIndexI* GetParameterOverrideIndexP(DBTransaction* trn) const override;
};

QS_PLAIN_CLASS(BOBuyerPlanner, BOWarehouseItemGroup)

QS_DECLARE_RECORD(BOCoProduct, BOWarehouseItemGroup)
class VELMORA_API BOCoProductI : public BOWarehouseItemGroup {
  QS_INTERFACE(BOCoProduct)
  // Adds a co-product with that code (its id's nine-digit text when empty); releases the reference.
  static BOCoProductI* AddCoProduct(RKSmartPtr<DBTransactionI> trn, const RKString& code);
};
class VELMORA_API BOCoProduct : public BOCoProductI {
  QS_BUSINESS(BOCoProduct)
 public:
  using BOCoProductI::AddCoProduct;
  static BOCoProduct* AddCoProduct(DBTransaction* trn, const RKString& code);

  // Trap "BOCoProduct::InsertOrRemoveWarehouseItemFireTrigger" (warehouseItemPV of every group,
  // fire-triggers): a co-product left without warehouse item deletes itself.
  static void InsertOrRemoveWarehouseItemFireTrigger(DBIndex_Traps_insertOrRemove* msg);
};

QS_DECLARE_RECORD(BOItemFamily, BOItem)
class VELMORA_API BOItemFamilyI : public BOItem {
  QS_INTERFACE(BOItemFamily)
};
class VELMORA_API BOItemFamily : public BOItemFamilyI {
  QS_BUSINESS(BOItemFamily)
 public:
  bool VDeleteNow(DBLObj_Traps_del* msg) override;
  MTIndexI* GetWarehouseItemIndexP() const override;
  // Adds an item family with that code.
  static BOItemFamily* AddItemFamily(DBTransaction* trn, const RKString& code);
};

QS_DECLARE_RECORD(BOPlanningWarehouseItemGroup, BOWarehouseItemGroup)
class VELMORA_API BOPlanningWarehouseItemGroupI : public BOWarehouseItemGroup {
  QS_INTERFACE(BOPlanningWarehouseItemGroup)
  QS_PARAMETER_OVERRIDES(QS_PVO_ACC_G)
};
class VELMORA_API BOPlanningWarehouseItemGroup : public BOPlanningWarehouseItemGroupI {
  QS_BUSINESS(BOPlanningWarehouseItemGroup)
 public:
  QS_PARAMETER_OVERRIDES(QS_PVO_DECL_G)
  // Marks each warehouse item of the group for re-planning with the flag.
  void SetReqToUpdateFlag(DBTransaction* trn, bool flag);

  // Trap "BOPlanningWarehouseItemGroup::SetFireTrigger" (set of any member, fire-triggers): a new
  // default process marks the group's warehouse items.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  // Trap "BOPlanningWarehouseItemGroup::InsertOrRemoveSourcingProcessFireTrigger" (sourcingProcessPV,
  // fire-triggers): marks the warehouse items, gives the group a default process when it needs one
  // and checks the lanes of its distribution processes that are not generic.
  static void InsertOrRemoveSourcingProcessFireTrigger(DBIndex_Traps_insertOrRemove* msg);
  // Trap "BOPlanningWarehouseItemGroup::SetValidate" (set of any member, validate): processes
  // without default (20031); a default that is not among the processes (20016).
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOSKUItem, BOItem)
class VELMORA_API BOSKUItemI : public BOItem {
  QS_INTERFACE(BOSKUItem)
};
class VELMORA_API BOSKUItem : public BOSKUItemI {
  QS_BUSINESS(BOSKUItem)
 public:
  bool VDeleteNow(DBLObj_Traps_del* msg) override;
  MTIndexI* GetWarehouseItemIndexP() const override;
  // Adds a SKU item with that code.
  static BOSKUItem* AddSKUItem(DBTransaction* trn, const RKString& code);
};

QS_DECLARE_RECORD(BOWarehouseItem, BOConstraint)
class VELMORA_API BOWarehouseItemI : public BOConstraint {
  QS_INTERFACE(BOWarehouseItem)
  // Hand over to the warehouse item's rules; the smart-pointer forms release their reference.
  bool ModifySupplyOrderQty(RKSmartPtr<DBTransactionI> trn, RKDouble& quantity, const RKDateTime& windowStart,
                            const RKDateTime& windowEnd);
  bool FirmPlannedSupplyOrder(RKSmartPtr<DBTransactionI> trn, const RKDateTime& date);
  bool GenerateSupplyOrders(RKSmartPtr<DBTransactionI> trn);
  bool HasForecasts(DBTransactionI* trn);
  RKDateTime GetTrnGenerationDate(DBTransactionI* trn, const RKDateTime& date);
  BOPlanningWarehouseItemGroupI* GetCalculatedPlanningWarehouseItemGroupP(DBTransactionI* trn);
  BOCoProductI* GetCalculatedCoProductP(DBTransactionI* trn);
  void SetCalculatedCoProductP(DBTransactionI* trn, BOCoProductI* coProduct);
  static bool GenerateAllSupplyOrders(RKSmartPtr<DBTransactionI> trn);
  static void SavePreviousPlannedDates(RKSmartPtr<DBTransactionI> trn);
  // Answered by the object's own class.
  bool HasForecastsToConsume(DBTransactionI* trn);
  BOWarehouseItemI* GetDerivedFromP(DBTransactionI* trn);
  BOWarehouseItemFamilyI* GetFamilyP(DBTransactionI* trn);
  bool GetIsSKU() const;
  // The parameter overrides.
  QS_PARAMETER_OVERRIDES(QS_PVO_ACC_W)

  // Walks of the supply network around the item. Each appends to the vector it is given (never
  // clears, sorts or de-duplicates it: a neighbour reached by two paths comes twice) and returns
  // whether the vector grew. Predecessors come with how they are linked.
  bool PredWarehouseItemBOMItem(RKSmartPtr<DBTransactionI> trn, std::vector<BRBOWarehouseItemIPredLink>& links,
                                bool skipProduction) const;
  bool PredWarehouseItemDistribution(RKSmartPtr<DBTransactionI> trn,
                                     std::vector<BRBOWarehouseItemIPredLink>& links) const;
  bool PredWarehouseItem(RKSmartPtr<DBTransactionI> trn, std::vector<BRBOWarehouseItemIPredLink>& links) const;
  bool SuccWarehouseItemBOMItem(RKSmartPtr<DBTransactionI> trn, std::vector<BOWarehouseItemI*>& items,
                                bool productionOnly) const;
  bool SuccWarehouseItemDistribution(RKSmartPtr<DBTransactionI> trn, std::vector<BOWarehouseItemI*>& items) const;
  bool SuccWarehouseItem(RKSmartPtr<DBTransactionI> trn, std::vector<BOWarehouseItemI*>& items) const;
  // Whether sourcing processes are attached to the item itself; whether the item or, when it has
  // none, its planning group has one (true for an item without planning group).
  bool HasProcess(DBTransactionI* trn) const;
  bool PlanningWIGHasProcess(DBTransactionI* trn) const;
  // Clears the target date of each of the item's transactions, through their setters.
  void ResetAllTargetDate(DBTransactionI* trn);
  // Deletes the item's recommendations, last first; those automatically accepted only when
  // `alsoAccepted`. The second deletes its date-change recommendations only.
  void DeleteAllRecommendation(DBTransactionI* trn, bool alsoAccepted);
  void DeleteAllDateChangeRecommendation(DBTransactionI* trn);
};
class VELMORA_API BOWarehouseItem : public BOWarehouseItemI {
  QS_BUSINESS(BOWarehouseItem)
 public:
  QS_PARAMETER_OVERRIDES(QS_PVO_DECL_W)
  // The quantity of the item's supply transactions whose supply order is confirmed or released.
  static void GetValuetotalReleasedSupplyQty(DBTransaction* trn, DBLObj* obj, MTMemberComputed* member, void* value);
  // The interface's forms (taking DBTransactionI) stay visible beside the business forms.
  using BOWarehouseItemI::GetItemP;
  using BOWarehouseItemI::GetFamilyP;
  using BOWarehouseItemI::GetDerivedFromP;
  using BOWarehouseItemI::ModifySupplyOrderQty;
  using BOWarehouseItemI::FirmPlannedSupplyOrder;
  using BOWarehouseItemI::GenerateSupplyOrders;
  using BOWarehouseItemI::HasForecasts;
  using BOWarehouseItemI::GetTrnGenerationDate;
  using BOWarehouseItemI::GetCalculatedPlanningWarehouseItemGroupP;
  using BOWarehouseItemI::GetCalculatedCoProductP;
  using BOWarehouseItemI::SetCalculatedCoProductP;
  using BOWarehouseItemI::GenerateAllSupplyOrders;
  virtual BOItem* GetItemP(DBTransaction* trn);
  virtual void SetItemP(DBTransaction* trn, BOItem* item);
  virtual bool HasForecastsToConsumeOn(DBTransaction* trn);
  virtual BOWarehouseItemFamily* GetFamilyP(DBTransaction* trn);
  virtual BOWarehouseItem* GetDerivedFromP(DBTransaction* trn);
  virtual bool IsSupplyToOrder(DBTransaction* trn);
  virtual bool GetIsSKU() const;
  virtual BOProject* GetCalculatedProjectP(DBTransaction* trn);

  // Rules of the warehouse item (src/rules/items/BRWarehouseItem.cpp); the traps' events are listed
  // there.
  static void SetCodeNow(DBLObj_Traps_set* msg);
  static void SetValidate(DBLObj_Traps_set* msg);
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  static void DeleteNow(DBLObj_Traps_del* msg);
  static void DeleteFireTrigger(DBLObj_Traps_del* msg);
  static void InsertOrRemoveItemSourceFireTrigger(DBIndex_Traps_insertOrRemove* msg);
  static void InsertOrRemoveWIGValidate(DBIndex_Traps_insertOrRemove* msg);
  // Sets the code, the warehouse and constraintType CT_WithinTimeFence through the setters.
  static void SetBaseValues(DBTransaction* trn, BOWarehouseItem* item, BOWarehouse* warehouse, const RKString& code);
  // Whether the process is among the item's sourcing processes (looked up, not walked).
  bool HasSource(DBTransaction* prmTrnP, BOSourcingProcess* process);
  // Marks the item for re-planning by the requirement engine (REQToUpdate).
  void SetReqToUpdateFlag(DBTransaction* trn, bool flag);
  bool ModifySupplyOrderQty(DBTransaction* trn, RKDouble& quantity, const RKDateTime& windowStart,
                            const RKDateTime& windowEnd);
  bool FirmPlannedSupplyOrder(DBTransaction* trn, const RKDateTime& date);
  bool GenerateSupplyOrders(DBTransaction* trn);
  bool HasForecasts(DBTransaction* trn);
  RKDateTime GetTrnGenerationDate(DBTransaction* trn, const RKDateTime& date);
  BOPlanningWarehouseItemGroup* GetCalculatedPlanningWarehouseItemGroupP(DBTransaction* trn);
  BOCoProduct* GetCalculatedCoProductP(DBTransaction* trn);
  void SetCalculatedCoProductP(DBTransaction* trn, BOCoProduct* coProduct);
  static bool GenerateAllSupplyOrders(DBTransaction* trn);
  // The signed sum of the item's transactions, inventory-plan transactions left out.
  RKDouble TotalQty(DBTransaction* trn);

  // Computed members.
  // The sum of the quantities of the item's transactions of that type.
  RKDouble ComputeTotalQtyOfTrn(DBTransaction* trn, BOTransactionType type);
  // The transaction that holds the item's stock (type TT_OnHandQty, the item's code, the minimum
  // date): a supply, or a demand while the stock is negative; null when there is none.
  BOTransaction* GetOnHandQtyTrn(DBTransaction* trn);
  // Makes the on-hand transaction hold the quantity, replacing it by one of the other kind when the
  // sign changes.
  void SetOnHandQuantity(DBTransaction* trn, const RKDouble& quantity);
  // Supply orders made through a sourcing process (src/rules/orders/BRSupplyOrderCreation.cpp).
  // The first available process whose effectivity and expiry admit the quantity on the date; when
  // none does, the first available process; null without one.
  BOSourcingProcess* FindSourceProcess(DBTransaction* trn, const RKDateTime& date, const RKDouble& quantity);
  // The first available distribution process whose supplying warehouse item is `origin`; with no
  // origin given, the first available distribution process, and `origin` receives its supplying item.
  BOSourcingProcess* FindSourceProcess(DBTransaction* trn, BOWarehouseItem*& origin);
  // A planned order of the quantity due on the date, of the kind of the process (the first available
  // one when none is given), numbered at its site; null when none could be made.
  BOSupplyOrder* AddSupplyOrder(DBTransaction* trn, const RKDouble& quantity, const RKDateTime& date,
                                BOSourcingProcess* process);
  // A planned order of the kind of `kind` (manufacturing, purchase or distribution), through
  // `process` (none: the order's completion chooses one); null for another kind of process or when
  // the order could not be made.
  BOSupplyOrder* AddSupplyOrderOfKind(DBTransaction* trn, BOSourcingProcess* kind, const RKDouble& quantity,
                                      const RKDateTime& date, BOSourcingProcess* process);
};

QS_DECLARE_RECORD(BOWarehouseItemFamily, BOWarehouseItem)
class VELMORA_API BOWarehouseItemFamilyI : public BOWarehouseItem {
  QS_INTERFACE(BOWarehouseItemFamily)
};
class VELMORA_API BOWarehouseItemFamily : public BOWarehouseItemFamilyI {
  QS_BUSINESS(BOWarehouseItemFamily)
 public:
  using BOWarehouseItem::GetItemP;
  BOItem* GetItemP(DBTransaction* trn) override;
  void SetItemP(DBTransaction* trn, BOItem* item) override;
  // Adds a warehouse item family of that code at the warehouse.
  static BOWarehouseItemFamily* AddWarehouseItemFamily(DBTransaction* prmTrnP, BOWarehouse* prmInvPointP,
                                                       const RKString& prmCode);
};

QS_DECLARE_RECORD(BOWarehouseSKUItem, BOWarehouseItem)
class VELMORA_API BOWarehouseSKUItemI : public BOWarehouseItem {
  QS_INTERFACE(BOWarehouseSKUItem)
};
class VELMORA_API BOWarehouseSKUItem : public BOWarehouseSKUItemI {
  QS_BUSINESS(BOWarehouseSKUItem)
 public:
  using BOWarehouseItem::GetItemP;
  using BOWarehouseItem::GetFamilyP;
  BOItem* GetItemP(DBTransaction* trn) override;
  void SetItemP(DBTransaction* trn, BOItem* item) override;
  bool HasForecastsToConsumeOn(DBTransaction* trn) override;
  BOWarehouseItemFamily* GetFamilyP(DBTransaction* trn) override;
  bool GetIsSKU() const override;
  // Adds a warehouse SKU item of that code at the warehouse.
  static BOWarehouseSKUItem* AddWarehouseSKUItem(DBTransaction* prmTrnP, BOWarehouse* prmInvPointP,
                                                 const RKString& prmCode);
  // Trap "BOWarehouseSKUItem::SetItemFamilySitePValidate" (set of warehouseItemFamilyP, validate):
  // the family lies at the item's site (20033).
  static void SetItemFamilySitePValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOProjectWarehouseSKUItem, BOWarehouseSKUItem)
class VELMORA_API BOProjectWarehouseSKUItemI : public BOWarehouseSKUItem {
  QS_INTERFACE(BOProjectWarehouseSKUItem)
};
class VELMORA_API BOProjectWarehouseSKUItem : public BOProjectWarehouseSKUItemI {
  QS_BUSINESS(BOProjectWarehouseSKUItem)
 public:
  using BOWarehouseSKUItem::GetDerivedFromP;
  bool HasForecastsToConsumeOn(DBTransaction* trn) override;
  BOWarehouseItem* GetDerivedFromP(DBTransaction* trn) override;
  BOProject* GetCalculatedProjectP(DBTransaction* trn) override;
  // The copy of a warehouse item for a project (src/rules/items/BRProjectWarehouseSKUItem.cpp).
  static BOProjectWarehouseSKUItem* AddProjectWarehouseSKUItem(DBTransaction* prmTrnP, BOWarehouseItem* prmWIP,
                                                               BOProject* prmProjectP);
  // Trap "BOProjectWarehouseSKUItem::SetValidate" (set of any member, validate): never a copy of a
  // copy (20058).
  static void SetValidate(DBLObj_Traps_set* msg);
};
