#pragma once
// Orders: the abstract root order and the abstract demand order. Interface and business classes
// (see qsClassDef.h).
#include <cstdint>

#include "classes/qsAllInterfaces.h"
#include "classes/qsClassDef.h"
#include "classes/tables/qsTablesDemand.h"
#include "classes/tables/qsTablesSupply.h"

// A lateness that cannot be measured (no planned or shipping date): the largest long.
inline constexpr std::int32_t BO_INFINITE_LATENESS = 2147483647;

// The seconds from `earlier` to `later` as a duration member holds them (a 32-bit long); a span
// beyond that range reads as its nearest end, short of BO_INFINITE_LATENESS.
inline std::int32_t qsSecondsBetween(const RKDateTime& later, const RKDateTime& earlier) {
  const std::int64_t seconds = later - earlier;
  if (seconds >= BO_INFINITE_LATENESS) return BO_INFINITE_LATENESS - 1;
  if (seconds <= -BO_INFINITE_LATENESS) return -(BO_INFINITE_LATENESS - 1);
  return static_cast<std::int32_t>(seconds);
}


QS_DECLARE_RECORD(BOOrder, BO)
class VELMORA_API BOOrderI : public BO {
  QS_INTERFACE(BOOrder)
  // The name of the transaction's set of supply orders whose addition the rules have handled; an
  // order in it has neither its addition nor its changes propagated.
  static const char16_t* const SkipPropagation;
  // The order's own operations of the same name.
  bool GenerateData(DBTransactionI* trn);
  bool HasPlannedDates(DBTransactionI* trn);
  std::uint32_t GetCalculatedPriority(DBTransactionI* trn);
};
class VELMORA_API BOOrder : public BOOrderI {
  QS_BUSINESS(BOOrder)
 public:
  using BOOrderI::GenerateData;
  using BOOrderI::GetCalculatedPriority;
  // 0; demand and planned supply orders measure it.
  virtual std::int32_t ComputeLateness(DBTransaction* trn);
  // The actual date of the order's transaction, the due date without one.
  virtual RKDateTime CalculateActualDate(DBTransaction* trn);
  // The actual date unless the kind knows its start.
  virtual RKDateTime CalculateActualStartDate(DBTransaction* trn);
  // The code of the party or warehouse the goods come from / go to; empty by default.
  virtual void GiveSource(DBTransaction* trn, RKString& text);
  virtual void GiveDestination(DBTransaction* trn, RKString& text);
  // 5 unless the kind has priorities of its own.
  virtual std::uint32_t GetCalculatedPriority(DBTransaction* trn);
  // The order's transaction; none by default.
  virtual BOTransaction* CalculateTransactionP(DBTransaction* trn);
  // Called as the order is added; sets the kind's initial values.
  virtual void SetDefaultValues(DBTransaction* trn);
  virtual bool IsAlreadyAdded(DBTransaction* trn);
  virtual void CompleteFields(DBTransaction* trn);
  // A warehouse item, a quantity when one is mandatory, and a due date.
  virtual bool Validate(DBTransaction* trn);
  virtual bool GenerateData(DBTransaction* trn);
  virtual bool PostValidate(DBTransaction* trn);
  virtual bool HasPlannedDates(DBTransactionI* trn);
  virtual bool QuantityIsMandatory(DBTransaction* trn);
  // The type of the order's transaction; 0 (no enumerator): the order has none.
  virtual BOTransactionType GetTransactionType();

  // The value of the computed member transactionP.
  BOTransaction* GetTransactionP(DBTransaction* trn);
  // The actual date of a transaction, its planned date, and the earliest shipping date of a
  // demand-order transaction: the transactions' own operations.
  static RKDateTime TransactionActualDate(DBTransaction* trn, BOTransaction* transaction);
  static RKDateTime TransactionPlannedDate(DBTransaction* trn, BOTransaction* transaction);
  static RKDateTime EarliestShippingDate(DBTransaction* trn, BODemandOrderTransaction* transaction);

  // The order frame's traps (src/rules/orders/BROrder.cpp), on every order class.
  static void AddNowTrigger(DBLObj_Traps_add* msg);
  static void AddFireTrigger(DBLObj_Traps_add* msg);
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  static void SetValidate(DBLObj_Traps_set* msg);
};

QS_DECLARE_RECORD(BODemandOrder, BOOrder)
class VELMORA_API BODemandOrderI : public BOOrder {
  QS_INTERFACE(BODemandOrder)
};
class VELMORA_API BODemandOrder : public BODemandOrderI {
  QS_BUSINESS(BODemandOrder)
 public:
  using BOOrderI::GenerateData;
  std::int32_t ComputeLateness(DBTransaction* trn) override;
  BOTransaction* CalculateTransactionP(DBTransaction* trn) override;
  bool GenerateData(DBTransaction* trn) override;
  bool PostValidate(DBTransaction* trn) override;
  bool HasPlannedDates(DBTransactionI* trn) override;

  // The order's demand-order transaction, created (with its date and quantity) when it has none.
  BODemandOrderTransaction* CreateDemandTransaction(DBTransaction* trn);
  // Shipping date of the order's transaction less the date; BO_INFINITE_LATENESS without one.
  std::int32_t LatenessAgainst(DBTransaction* trn, const RKDateTime& date);
  // "BODemandOrder::SetFireTrigger": the transaction follows the order's quantity and due date.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
};
