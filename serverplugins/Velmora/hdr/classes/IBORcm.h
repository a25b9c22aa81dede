#pragma once
// Recommendations: interface and business classes (see qsClassDef.h).
#include "classes/qsAllInterfaces.h"
#include "classes/tables/qsTablesRcm.h"

// A kind of recommendation that adds nothing but its action and the interface's own operations.
#define QS_RCM_KIND(X, Parent, ...)                        \
  QS_DECLARE_RECORD(X, Parent)                             \
  class VELMORA_API X##I : public Parent {                 \
    QS_INTERFACE(X)                                        \
    __VA_ARGS__                                            \
  };                                                       \
  class VELMORA_API X : public X##I {                      \
    QS_BUSINESS(X)                                         \
   public:                                                 \
    BOChangeRcmAction GetCalculatedAction() const override; \
  };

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
  void ApplyRcm(DBTransaction* trn) override;
  BOChangeRcmAction GetCalculatedAction() const override;
};

QS_DECLARE_RECORD(BODateChangeRcm, BOSOChangeRcm)
class VELMORA_API BODateChangeRcmI : public BOSOChangeRcm {
  QS_INTERFACE(BODateChangeRcm)
};
class VELMORA_API BODateChangeRcm : public BODateChangeRcmI {
  QS_BUSINESS(BODateChangeRcm)
 public:
  void ApplyRcm(DBTransaction* trn) override;
  RKDateTime GetCalculatedInitialDate(DBTransaction* trn) const override;
};

QS_RCM_KIND(BOExpediteRcm, BODateChangeRcm,
  static BOExpediteRcmI* AddExpediteRcm(RKSmartPtr<DBTransactionI> trn, const RKDateTime& date, BOSupplyOrderI* order,
                                        const BORecommendationStatus status);)

QS_RCM_KIND(BOPostponeRcm, BODateChangeRcm,
  static BOPostponeRcmI* AddPostponeRcm(RKSmartPtr<DBTransactionI> trn, const RKDateTime& date, BOSupplyOrderI* order,
                                        const BORecommendationStatus status);)

QS_DECLARE_RECORD(BOQuantityChangeRcm, BOSOChangeRcm)
class VELMORA_API BOQuantityChangeRcmI : public BOSOChangeRcm {
  QS_INTERFACE(BOQuantityChangeRcm)
};
class VELMORA_API BOQuantityChangeRcm : public BOQuantityChangeRcmI {
  QS_BUSINESS(BOQuantityChangeRcm)
 public:
  void ApplyRcm(DBTransaction* trn) override;
  RKDouble GetCalculatedInitialQty(DBTransaction* trn) const override;
};

QS_RCM_KIND(BOIncreaseRcm, BOQuantityChangeRcm,
  static BOIncreaseRcmI* AddIncreaseRcm(RKSmartPtr<DBTransactionI> trn, const RKDouble& quantity, BOSupplyOrderI* order,
                                        const BORecommendationStatus status);)

QS_RCM_KIND(BODecreaseRcm, BOQuantityChangeRcm,
  static BODecreaseRcmI* AddDecreaseRcm(RKSmartPtr<DBTransactionI> trn, const RKDouble& quantity, BOSupplyOrderI* order,
                                        const BORecommendationStatus status);)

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
  void ApplyRcm(DBTransaction* trn) override;
  BOChangeRcmAction GetCalculatedAction() const override;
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
  void ApplyRcm(DBTransaction* trn) override;
  BOChangeRcmAction GetCalculatedAction() const override;
};

// ---------------------------------------------------------------------------------------------
// Recommendations about one transaction

QS_RCM_KIND(BOUseTargetInventoryRcm, BORecommendation,
  static BOUseTargetInventoryRcmI* AddUseTargetInventoryRcm(RKSmartPtr<DBTransactionI> trn,
                                                            BODemandTransactionI* transaction, BOWarehouseItemI* item,
                                                            const RKDouble quantity, const RKDateTime date,
                                                            const BORecommendationStatus status);)

QS_RCM_KIND(BOSkipDemandRcm, BORecommendation,
  static BOSkipDemandRcmI* AddSkipDemandRcm(RKSmartPtr<DBTransactionI> trn, BODemandTransactionI* transaction,
                                            BOWarehouseItemI* item, const RKDouble quantity, const RKDateTime date,
                                            const BORecommendationStatus status);)

QS_RCM_KIND(BOSkipSupplyRcm, BORecommendation,
  static BOSkipSupplyRcmI* AddSkipSupplyRcm(RKSmartPtr<DBTransactionI> trn, BOSupplyTransactionI* transaction,
                                            BOWarehouseItemI* item, const RKDouble quantity, const RKDateTime date,
                                            const BORecommendationStatus status);)
