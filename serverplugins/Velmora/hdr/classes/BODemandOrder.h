#pragma once
// Customer orders and the three concrete demand orders: customer order lines, forecasts and
// warehouse demand orders. Interface and business classes (see qsClassDef.h).
#include "classes/BOOrder.h"

QS_DECLARE_RECORD(BOCustomerOrder, BO)
class VELMORA_API BOCustomerOrderI : public BO {
  QS_INTERFACE(BOCustomerOrder)
  static BOCustomerOrderI* AddCustomerOrder(RKSmartPtr<DBTransactionI> trn, const RKString& code,
                                            unsigned char synchronizeShipment, const BOCustomerI* sellTo,
                                            const BOSiteI* site);
};
class VELMORA_API BOCustomerOrder : public BOCustomerOrderI {
  QS_BUSINESS(BOCustomerOrder)
};

QS_DECLARE_RECORD(BOCustomerOrderLine, BODemandOrder)
class VELMORA_API BOCustomerOrderLineI : public BODemandOrder {
  QS_INTERFACE(BOCustomerOrderLine)
  static BOCustomerOrderLineI* AddCustomerOrderLine(RKSmartPtr<DBTransactionI> trn, const RKDateTime& dueDate,
                                                    const RKDouble& quantity, const RKString& code,
                                                    const RKDateTime& requestedDate, const RKDouble& requestedQuantity,
                                                    std::uint32_t priority, const RKDouble& salesPrice,
                                                    BOWarehouseItemI* item, BOCustomerOrderI* order,
                                                    std::uint32_t sequenceNumber, BOCustomerI* shipTo);
};
class VELMORA_API BOCustomerOrderLine : public BOCustomerOrderLineI {
  QS_BUSINESS(BOCustomerOrderLine)
 public:
  using BOOrderI::GenerateData;
  using BOOrderI::GetCalculatedPriority;
  BOTransactionType GetTransactionType() override { return TT_ToShipCO; }
  // The line's own priority.
  std::uint32_t GetCalculatedPriority(DBTransaction* trn) override { return GetPriority(trn); }
  // The code of the ship-to customer.
  void GiveDestination(DBTransaction* trn, RKString& text) override;
  void CompleteFields(DBTransaction* trn) override;
  // The demand order's generation; true whatever it gave.
  bool GenerateData(DBTransaction* trn) override;

  // A customer order of its own for the line (code, the customer, the warehouse item's site), then
  // the line: due date, quantity and requested quantity, code, requested date, priority (1 when
  // `urgent`, else 5), sales price, warehouse item, ship-to customer and order, in that order.
  static BOCustomerOrderLine* AddCustomerOrderLine(DBTransaction* trn, const RKDateTime& dueDate,
                                                   const RKDouble& quantity, const RKString& code,
                                                   const RKDateTime& requestedDate, bool urgent,
                                                   const RKDouble& salesPrice, bool, BOSupplyType,
                                                   BOWarehouseItem* item, BOCustomer* customer);
  // "BOCustomerOrderLine::SetFireTrigger": the due date follows the selected date member.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOForecast, BODemandOrder)
class VELMORA_API BOForecastI : public BODemandOrder {
  QS_INTERFACE(BOForecast)
  // The forecast's own routines of the same name.
  void CalculateQuantity(DBTransactionI* trn, const RKDateTime& start);
  bool CalculateQuantityNow(DBTransactionI* trn);
  bool DeleteNow(DBTransactionI* trn);
};
class VELMORA_API BOForecast : public BOForecastI {
  QS_BUSINESS(BOForecast)
 public:
  using BOForecastI::CalculateQuantity;
  using BOForecastI::CalculateQuantityNow;
  using BOForecastI::DeleteNow;
  BOTransactionType GetTransactionType() override { return TT_ToShipForecast; }
  // A forecast may be consumed down to nothing.
  bool QuantityIsMandatory(DBTransaction*) override { return false; }

  // Recomputes the quantity from the original quantity and the consumptions within the time fence
  // counted from `start` (the planner start date when `start` is the minimum).
  void CalculateQuantity(DBTransaction* trn, const RKDateTime& start);
  bool CalculateQuantityNow(DBTransaction* trn);
  bool DeleteNow(DBTransaction* trn);
  // The quantity of the forecast's consumptions, of those by `base` only when it is given.
  RKDouble CalculateConsumedQuantity(DBTransaction* trn, BOBaseTransaction* base);
  static BOForecast* AddForecast(DBTransaction* trn, const RKDateTime& dueDate, const RKDouble& quantity,
                                 const RKDouble& originalQty, const RKString& comment, BOWarehouseItem* item);
  // "BOForecast::SetFireTrigger": empty code, quantity within the original, recalculation.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BOWarehouseDemandOrder, BODemandOrder)
class VELMORA_API BOWarehouseDemandOrderI : public BODemandOrder {
  QS_INTERFACE(BOWarehouseDemandOrder)
};
class VELMORA_API BOWarehouseDemandOrder : public BOWarehouseDemandOrderI {
  QS_BUSINESS(BOWarehouseDemandOrder)
 public:
  BOTransactionType GetTransactionType() override { return TT_ToDecrease; }
};
