#pragma once
// Recommendations: interface and business classes (see qsClassDef.h).
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesRcm.h"

// ---------------------------------------------------------------------------------------------
// The root: a proposed planning action on one warehouse item, with a date, a quantity and a status.

QS_DECLARE_RECORD(BORecommendation, BO)
class VELMORA_API BORecommendationI : public BO {
  QS_INTERFACE(BORecommendation)
};
class VELMORA_API BORecommendation : public BORecommendationI {
  QS_BUSINESS(BORecommendation)
 public:
  // Carries the recommendation out on the orders it names.
  virtual void ApplyRcm(DBTransaction* trn);
  // The action this kind of recommendation proposes.
  virtual BOChangeRcmAction GetCalculatedAction() const;
  // Accepted, by hand or automatically.
  bool IsApplied(DBTransaction* trn) const;

  // Rules (src/rules/recommendations/BRRecommendation.cpp).
  // "BORecommendation::ValidateStatus": status, fire-triggers.
  static void ValidateStatus(DBLObj_Traps_set* msg);
  // "BORecommendation::SetFireTrigger": status, fire-triggers.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
};

// ---------------------------------------------------------------------------------------------
// Changes of one supply order

QS_DECLARE_RECORD(BOSOChangeRcm, BORecommendation)
class VELMORA_API BOSOChangeRcmI : public BORecommendation {
  QS_INTERFACE(BOSOChangeRcm)
};
class VELMORA_API BOSOChangeRcm : public BOSOChangeRcmI {
  QS_BUSINESS(BOSOChangeRcm)
 public:
  // The order's date and quantity the change starts from; by default the recommended ones, so that
  // a kind that does not change them reads no change.
  virtual RKDateTime GetCalculatedInitialDate(DBTransaction* trn) const;
  virtual RKDouble GetCalculatedInitialQty(DBTransaction* trn) const;

  // Rules (src/rules/recommendations/BRSOChangeRcm.cpp).
  // "BOSOChangeRcm::SetFireTrigger": supplyOrderP, fire-triggers.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  // "BOSOChangeRcm::SetValidate": supplyOrderP, validate.
  static void SetValidate(DBLObj_Traps_set* msg);

 protected:
  // What every change writes after its own members: the order, the order's warehouse item and the
  // status, in that order.
  void SetOrderValues(DBTransaction* trn, BOSupplyOrder* order, BORecommendationStatus status);
};

QS_DECLARE_RECORD(BOCancelRcm, BOSOChangeRcm)
class VELMORA_API BOCancelRcmI : public BOSOChangeRcm {
  QS_INTERFACE(BOCancelRcm)
  static BOCancelRcmI* AddCancelRcm(RKSmartPtr<DBTransactionI> trn, BOSupplyOrderI* order,
                                    const BORecommendationStatus status);
};
class VELMORA_API BOCancelRcm : public BOCancelRcmI {
  QS_BUSINESS(BOCancelRcm)
 public:
  using BOCancelRcmI::AddCancelRcm;
  // Deletes the order; the recommendation stays with the order's code.
  void ApplyRcm(DBTransaction* trn) override;
  BOChangeRcmAction GetCalculatedAction() const override;

  // The order's code, the order, its warehouse item, the status.
  void SetBaseValues(DBTransaction* trn, BOSupplyOrder* order, BORecommendationStatus status);
  static BOCancelRcm* AddCancelRcm(DBTransaction* trn, BOSupplyOrder* order, BORecommendationStatus status);
};

QS_DECLARE_RECORD(BODateChangeRcm, BOSOChangeRcm)
class VELMORA_API BODateChangeRcmI : public BOSOChangeRcm {
  QS_INTERFACE(BODateChangeRcm)
};
class VELMORA_API BODateChangeRcm : public BODateChangeRcmI {
  QS_BUSINESS(BODateChangeRcm)
 public:
  // The order's due date becomes the recommended date.
  void ApplyRcm(DBTransaction* trn) override;
  RKDateTime GetCalculatedInitialDate(DBTransaction* trn) const override;

  // The recommended date, the order's due date, the order, its warehouse item, the status; then the
  // order is requested at the recommended date, and a planned order requested after its planned end
  // loses the planning constraints of its steps.
  void SetBaseValues(DBTransaction* trn, const RKDateTime& date, BOSupplyOrder* order, BORecommendationStatus status);
};

QS_DECLARE_RECORD(BOExpediteRcm, BODateChangeRcm)
class VELMORA_API BOExpediteRcmI : public BODateChangeRcm {
  QS_INTERFACE(BOExpediteRcm)
  static BOExpediteRcmI* AddExpediteRcm(RKSmartPtr<DBTransactionI> trn, const RKDateTime& date, BOSupplyOrderI* order,
                                        const BORecommendationStatus status);
};
class VELMORA_API BOExpediteRcm : public BOExpediteRcmI {
  QS_BUSINESS(BOExpediteRcm)
 public:
  using BOExpediteRcmI::AddExpediteRcm;
  BOChangeRcmAction GetCalculatedAction() const override;
  static BOExpediteRcm* AddExpediteRcm(DBTransaction* trn, const RKDateTime& date, BOSupplyOrder* order,
                                       BORecommendationStatus status);
};

QS_DECLARE_RECORD(BOPostponeRcm, BODateChangeRcm)
class VELMORA_API BOPostponeRcmI : public BODateChangeRcm {
  QS_INTERFACE(BOPostponeRcm)
  static BOPostponeRcmI* AddPostponeRcm(RKSmartPtr<DBTransactionI> trn, const RKDateTime& date, BOSupplyOrderI* order,
                                        const BORecommendationStatus status);
};
class VELMORA_API BOPostponeRcm : public BOPostponeRcmI {
  QS_BUSINESS(BOPostponeRcm)
 public:
  using BOPostponeRcmI::AddPostponeRcm;
  BOChangeRcmAction GetCalculatedAction() const override;
  static BOPostponeRcm* AddPostponeRcm(DBTransaction* trn, const RKDateTime& date, BOSupplyOrder* order,
                                       BORecommendationStatus status);
};

QS_DECLARE_RECORD(BOQuantityChangeRcm, BOSOChangeRcm)
class VELMORA_API BOQuantityChangeRcmI : public BOSOChangeRcm {
  QS_INTERFACE(BOQuantityChangeRcm)
};
class VELMORA_API BOQuantityChangeRcm : public BOQuantityChangeRcmI {
  QS_BUSINESS(BOQuantityChangeRcm)
 public:
  // The order's quantity becomes the recommended quantity.
  void ApplyRcm(DBTransaction* trn) override;
  RKDouble GetCalculatedInitialQty(DBTransaction* trn) const override;

  // The recommended quantity, the order's quantity, the order, its warehouse item, the status.
  void SetBaseValues(DBTransaction* trn, const RKDouble& quantity, BOSupplyOrder* order, BORecommendationStatus status);
};

QS_DECLARE_RECORD(BOIncreaseRcm, BOQuantityChangeRcm)
class VELMORA_API BOIncreaseRcmI : public BOQuantityChangeRcm {
  QS_INTERFACE(BOIncreaseRcm)
  static BOIncreaseRcmI* AddIncreaseRcm(RKSmartPtr<DBTransactionI> trn, const RKDouble& quantity, BOSupplyOrderI* order,
                                        const BORecommendationStatus status);
};
class VELMORA_API BOIncreaseRcm : public BOIncreaseRcmI {
  QS_BUSINESS(BOIncreaseRcm)
 public:
  using BOIncreaseRcmI::AddIncreaseRcm;
  BOChangeRcmAction GetCalculatedAction() const override;
  static BOIncreaseRcm* AddIncreaseRcm(DBTransaction* trn, const RKDouble& quantity, BOSupplyOrder* order,
                                       BORecommendationStatus status);
};

QS_DECLARE_RECORD(BODecreaseRcm, BOQuantityChangeRcm)
class VELMORA_API BODecreaseRcmI : public BOQuantityChangeRcm {
  QS_INTERFACE(BODecreaseRcm)
  static BODecreaseRcmI* AddDecreaseRcm(RKSmartPtr<DBTransactionI> trn, const RKDouble& quantity, BOSupplyOrderI* order,
                                        const BORecommendationStatus status);
};
class VELMORA_API BODecreaseRcm : public BODecreaseRcmI {
  QS_BUSINESS(BODecreaseRcm)
 public:
  using BODecreaseRcmI::AddDecreaseRcm;
  BOChangeRcmAction GetCalculatedAction() const override;
  static BODecreaseRcm* AddDecreaseRcm(DBTransaction* trn, const RKDouble& quantity, BOSupplyOrder* order,
                                       BORecommendationStatus status);
};

// ---------------------------------------------------------------------------------------------
// New planned supply orders

QS_DECLARE_RECORD(BOBaseSONewRcm, BORecommendation)
class VELMORA_API BOBaseSONewRcmI : public BORecommendation {
  QS_INTERFACE(BOBaseSONewRcm)
};
class VELMORA_API BOBaseSONewRcm : public BOBaseSONewRcmI {
  QS_BUSINESS(BOBaseSONewRcm)
};

QS_DECLARE_RECORD(BOSONewRcm, BOBaseSONewRcm)
class VELMORA_API BOSONewRcmI : public BOBaseSONewRcm {
  QS_INTERFACE(BOSONewRcm)
  static BOSONewRcmI* AddSONewRcm(RKSmartPtr<DBTransactionI> trn, BOSourcingProcessI* process,
                                  BOWarehouseItemI* item, const RKDouble quantity, const RKDateTime date,
                                  const BORecommendationStatus status, BOPlannedSupplyOrderI* order);
};
class VELMORA_API BOSONewRcm : public BOSONewRcmI {
  QS_BUSINESS(BOSONewRcm)
 public:
  using BOSONewRcmI::AddSONewRcm;
  // Resets the given planned order's dates, or makes an order of the process's kind.
  void ApplyRcm(DBTransaction* trn) override;
  BOChangeRcmAction GetCalculatedAction() const override;

  // The date, quantity, process, warehouse item, planned order (may be null) and status.
  void SetBaseValues(DBTransaction* trn, BOSourcingProcess* process, BOWarehouseItem* item, const RKDouble& quantity,
                     const RKDateTime& date, BORecommendationStatus status, BOPlannedSupplyOrder* order);
  static BOSONewRcm* AddSONewRcm(DBTransaction* trn, BOSourcingProcess* process, BOWarehouseItem* item,
                                 const RKDouble& quantity, const RKDateTime& date, BORecommendationStatus status,
                                 BOPlannedSupplyOrder* order);

  // Rules (src/rules/recommendations/BRSONewRcm.cpp).
  // "BOSONewRcm::SetPlannedSupplyOrderPFireTrigger": plannedSupplyOrderP, fire-triggers.
  static void SetPlannedSupplyOrderPFireTrigger(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOSubstitutionSupplyRcm, BOBaseSONewRcm)
class VELMORA_API BOSubstitutionSupplyRcmI : public BOBaseSONewRcm {
  QS_INTERFACE(BOSubstitutionSupplyRcm)
  static BOSubstitutionSupplyRcmI* AddSubstitutionSupplyRcm(RKSmartPtr<DBTransactionI> trn,
                                                            BOWarehouseItemI* substitutionItem, BOWarehouseItemI* item,
                                                            const RKDouble quantity, const RKDateTime date,
                                                            const BORecommendationStatus status);
};
class VELMORA_API BOSubstitutionSupplyRcm : public BOSubstitutionSupplyRcmI {
  QS_BUSINESS(BOSubstitutionSupplyRcm)
 public:
  using BOSubstitutionSupplyRcmI::AddSubstitutionSupplyRcm;
  // Makes a new substitution order, each time it is applied.
  void ApplyRcm(DBTransaction* trn) override;
  BOChangeRcmAction GetCalculatedAction() const override;

  // The date, quantity, substitution warehouse item, warehouse item and status.
  void SetBaseValues(DBTransaction* trn, BOWarehouseItem* substitutionItem, BOWarehouseItem* item,
                     const RKDouble& quantity, const RKDateTime& date, BORecommendationStatus status);
  static BOSubstitutionSupplyRcm* AddSubstitutionSupplyRcm(DBTransaction* trn, BOWarehouseItem* substitutionItem,
                                                           BOWarehouseItem* item, const RKDouble& quantity,
                                                           const RKDateTime& date, BORecommendationStatus status);
};

// ---------------------------------------------------------------------------------------------
// Recommendations about one transaction

// Each names its transaction in transactionCode: the transaction's code, followed by " (", the
// unique code of its order and ")" when it belongs to an order. Nothing is applied.

QS_DECLARE_RECORD(BOUseTargetInventoryRcm, BORecommendation)
class VELMORA_API BOUseTargetInventoryRcmI : public BORecommendation {
  QS_INTERFACE(BOUseTargetInventoryRcm)
  static BOUseTargetInventoryRcmI* AddUseTargetInventoryRcm(RKSmartPtr<DBTransactionI> trn,
                                                            BODemandTransactionI* transaction, BOWarehouseItemI* item,
                                                            const RKDouble quantity, const RKDateTime date,
                                                            const BORecommendationStatus status);
};
class VELMORA_API BOUseTargetInventoryRcm : public BOUseTargetInventoryRcmI {
  QS_BUSINESS(BOUseTargetInventoryRcm)
 public:
  using BOUseTargetInventoryRcmI::AddUseTargetInventoryRcm;
  BOChangeRcmAction GetCalculatedAction() const override;
  // The date, quantity, transaction text, warehouse item and status.
  void SetBaseValues(DBTransaction* trn, BOTransaction* transaction, BOWarehouseItem* item, const RKDouble& quantity,
                     const RKDateTime& date, BORecommendationStatus status);
  static BOUseTargetInventoryRcm* AddUseTargetInventoryRcm(DBTransaction* trn, BODemandTransaction* transaction,
                                                           BOWarehouseItem* item, const RKDouble& quantity,
                                                           const RKDateTime& date, BORecommendationStatus status);
};

QS_DECLARE_RECORD(BOSkipDemandRcm, BORecommendation)
class VELMORA_API BOSkipDemandRcmI : public BORecommendation {
  QS_INTERFACE(BOSkipDemandRcm)
  static BOSkipDemandRcmI* AddSkipDemandRcm(RKSmartPtr<DBTransactionI> trn, BODemandTransactionI* transaction,
                                            BOWarehouseItemI* item, const RKDouble quantity, const RKDateTime date,
                                            const BORecommendationStatus status);
};
class VELMORA_API BOSkipDemandRcm : public BOSkipDemandRcmI {
  QS_BUSINESS(BOSkipDemandRcm)
 public:
  using BOSkipDemandRcmI::AddSkipDemandRcm;
  BOChangeRcmAction GetCalculatedAction() const override;
  void SetBaseValues(DBTransaction* trn, BOTransaction* transaction, BOWarehouseItem* item, const RKDouble& quantity,
                     const RKDateTime& date, BORecommendationStatus status);
  static BOSkipDemandRcm* AddSkipDemandRcm(DBTransaction* trn, BODemandTransaction* transaction, BOWarehouseItem* item,
                                           const RKDouble& quantity, const RKDateTime& date,
                                           BORecommendationStatus status);
};

QS_DECLARE_RECORD(BOSkipSupplyRcm, BORecommendation)
class VELMORA_API BOSkipSupplyRcmI : public BORecommendation {
  QS_INTERFACE(BOSkipSupplyRcm)
  static BOSkipSupplyRcmI* AddSkipSupplyRcm(RKSmartPtr<DBTransactionI> trn, BOSupplyTransactionI* transaction,
                                            BOWarehouseItemI* item, const RKDouble quantity, const RKDateTime date,
                                            const BORecommendationStatus status);
};
class VELMORA_API BOSkipSupplyRcm : public BOSkipSupplyRcmI {
  QS_BUSINESS(BOSkipSupplyRcm)
 public:
  using BOSkipSupplyRcmI::AddSkipSupplyRcm;
  BOChangeRcmAction GetCalculatedAction() const override;
  void SetBaseValues(DBTransaction* trn, BOTransaction* transaction, BOWarehouseItem* item, const RKDouble& quantity,
                     const RKDateTime& date, BORecommendationStatus status);
  static BOSkipSupplyRcm* AddSkipSupplyRcm(DBTransaction* trn, BOSupplyTransaction* transaction, BOWarehouseItem* item,
                                           const RKDouble& quantity, const RKDateTime& date,
                                           BORecommendationStatus status);
};
