#pragma once
// The system parameters: the class BOParameter, its interface class BOParameterI with the statics
// that other plug-ins call, the building of a database's parameters from the parameter table, and
// the typed readers and writers by parameter number.
//
// A parameter is found by its number. All its values are texts in the form of its type (dates as
// the decimal number of seconds); an empty value means the default. A number that is not stored
// raises error 20209 in the transaction and reads as 0, the empty text or no date.
#include <cstdint>
#include <vector>

#include "VelmoraExport.h"
#include "classes/qsAllInterfaces.h"
#include "classes/qsClassDef.h"
#include "classes/tables/qsTablesAdm.h"
#include "lodestore/DBCore.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKDouble.h"
#include "tarvandcore/RKError.h"
#include "tarvandcore/RKRefCount.h"
#include "tarvandcore/RKString.h"

// Writes every row of the parameter table into the database of `trn`: missing parameters are
// added, existing ones take the table's type, default, limits and catalogue numbers and keep their
// value. Given a version (a parent transaction) it works in a child transaction of its own and
// commits it; otherwise it works in `trn` and commits nothing, so that the declarations stay marked
// in `trn` for BOParameter::RemoveObsolete. Returns SUCCESS, or the number of the error that made
// its own child transaction fail to commit.
VELMORA_API RKErrorID InitParameters(DBTransactionI* trn);

QS_DECLARE_RECORD(BOParameter, BO)
class VELMORA_API BOParameterI : public BO {
  QS_INTERFACE(BOParameter)

 public:
  // Each forwards to the operation of BOParameter of the same name; the transaction reference is
  // given up on return.
  static void RemoveObsolete(RKSmartPtr<DBTransactionI> trn, BOParamGroup group);
  static RKString GetValueAsString(RKSmartPtr<DBTransactionI> trn, const unsigned int& number, const BOUserI* user);
  static RKDateTime GetValueAsDateTime(RKSmartPtr<DBTransactionI> trn, const unsigned int& number,
                                       const BOUserI* user);
  static RKDouble GetValueAsDouble(RKSmartPtr<DBTransactionI> trn, const unsigned int& number, const BOUserI* user);
  static std::int32_t GetValueAsDuration(RKSmartPtr<DBTransactionI> trn, const unsigned int& number,
                                         const BOUserI* user);
  static int GetValueAsInt(RKSmartPtr<DBTransactionI> trn, const unsigned int& number, const BOUserI* user);
  static void SetValue(RKSmartPtr<DBTransactionI> trn, const unsigned int& number, const RKDateTime& value,
                       const BOUserI* user);
  static void SetValue(RKSmartPtr<DBTransactionI> trn, const unsigned int& number, const RKDouble& value,
                       const BOUserI* user);
  static void SetValue(RKSmartPtr<DBTransactionI> trn, const unsigned int& number, const long& seconds,
                       const BOUserI* user);
  static void SetValue(RKSmartPtr<DBTransactionI> trn, const unsigned int& number, const int& value,
                       const BOUserI* user);
  static void SetValue(RKSmartPtr<DBTransactionI> trn, const unsigned int& number, const RKString& value,
                       const BOUserI* user);
  static BOParameterI* AddParameter(RKSmartPtr<DBTransactionI> trn, const RKString& code, const unsigned int& number,
                                    const BOParamType& type, const RKString& defaultValue, const RKString& minValue,
                                    const RKString& maxValue, const BOParamGroup& group, unsigned int typeBaseNumber,
                                    unsigned int helpMsgBaseNumber);
  static RKDateTime GetPlannerStartDate(RKSmartPtr<DBTransactionI> trn);
  static RKDateTime GetPlannerEndDate(RKSmartPtr<DBTransactionI> trn);
  // Appends to `out` every warehouse item that holds no override of its own of the parameter.
  static void GetInvolvedWarehouseItemPV(RKSmartPtr<DBTransactionI> trn, std::vector<BOWarehouseItemI*>& out,
                                         const unsigned int& number);
};

class VELMORA_API BOParameter : public BOParameterI {
  QS_BUSINESS(BOParameter)

 public:
  // The name of the transaction's set of parameters declared in it ("BOParameter_CheckObsolete").
  static const char16_t* const CheckObsolete;
  // The span from the planner start date to the planner end date: 1825 days.
  static constexpr std::int32_t PlannerHorizonSeconds = 157680000;
  // The groups whose parameters not declared at a load are removed by it, in the order of removal.
  // The net-change and forecast-consumption groups are never cleaned.
  static constexpr BOParamGroup CleanedGroups[] = {PG_PlanningEngine, PG_DynamicPlanning, PG_REQEngine,
                                                   PG_System,         PG_PlanAssessment,  PG_Integration};

  // Declares one parameter: creates it, or updates the declaration of the parameter stored under
  // `number` (its value and its overrides are kept; a value the new declaration refuses is reset to
  // the default with a warning, 20212, 20213 or 20215), and marks it declared in `trn`. Only a
  // declaration changes a stored parameter's number, code, group, type, default, limits, type base
  // number or help number.
  static BOParameter* AddParameter(DBTransaction* trn, const RKString& code, const unsigned int& number,
                                   const BOParamType& type, const RKString& defaultValue, const RKString& minValue,
                                   const RKString& maxValue, const BOParamGroup& group,
                                   const unsigned int typeBaseNumber, const unsigned int helpMsgBaseNumber);
  // Deletes the parameters of `group` that were not declared in `trn`, each with its overrides and a
  // warning (20216). Deletes nothing when no parameter at all was declared in `trn`.
  static void RemoveObsolete(DBTransaction* trn, BOParamGroup group);

  // Whether `text` is a valid value of this parameter; each violation is a numbered error in `trn`
  // (20205, 20206: the default outside the limits; 20207, 20208: the text outside them; 20227: the
  // text, the default or a limit not of the type's form).
  unsigned char CheckMinMax(DBTransaction* trn, const RKString& text);
  // Whether the default is valid as the value that readers get while `value` is empty: its form and
  // the limits, and the form of the limits (20227, 20205, 20206).
  unsigned char CheckDefault(DBTransaction* trn);
  // Empties a stored value that the parameter's declaration refuses, with a warning that names the
  // parameter, the value and the limit or type it breaks (20212, 20213, 20215).
  void ResetValueOutsideDeclaration(DBTransaction* trn);
  // Rewrites a date text into the decimal number of seconds; anything else stays as it is.
  void CheckDateTime(DBTransaction* trn, RKString& text);

  // The triggers on every change of a parameter.
  static void SetFireTrigger(DBLObj_Traps_set* msg);
  static void SetValidate(DBLObj_Traps_set* msg);
  // Refuses a change of a declared field outside a declaration (20210), and a parameter added to a
  // cleaned group without a declaration (20211).
  static void RefuseUndeclaredChange(DBTransaction* trn, BOParameter* param, MTMemberI* member);
  // Refuses the deletion of a parameter that the module declares outside a declaration (20217):
  // until the next start every reader of it would fail, and a parameter of that number added in
  // its place would carry declared fields of the user's choosing.
  static void DelValidate(DBLObj_Traps_del* msg);

  // The parameter stored under `number`, or null (error 20209 raised).
  static BOParameter* GetParameterFromNumber(DBTransaction* trn, const unsigned int& number);
  // The value, or the default when the value is empty.
  void GetParameterValue(DBTransaction* trn, BOUser* const user, RKString& out);

  // Typed readers of a parameter by number; an unknown number reads as 0, empty or no date.
  static RKString GetValueAsString(DBTransaction* trn, const unsigned int& number, BOUser* const user);
  static RKDateTime GetValueAsDateTime(DBTransaction* trn, const unsigned int& number, BOUser* const user);
  static RKDouble GetValueAsDouble(DBTransaction* trn, const unsigned int& number, BOUser* const user);
  static std::int32_t GetValueAsDuration(DBTransaction* trn, const unsigned int& number, BOUser* const user);
  static int GetValueAsInt(DBTransaction* trn, const unsigned int& number, BOUser* const user);

  // Conversions of a text without a parameter (GetAsDateTime reads the core's date text).
  static RKString GetAsString(DBTransaction* trn, RKString& text);
  static RKDateTime GetAsDateTime(DBTransaction* trn, RKString& text);
  static RKDouble GetAsDouble(DBTransaction* trn, RKString& text);
  static std::int32_t GetAsDuration(DBTransaction* trn, RKString& text);
  static int GetAsInt(DBTransaction* trn, RKString& text);

  // Stores `text` as the value when CheckMinMax accepts it; a refused text changes nothing.
  void SetParameterValue(DBTransaction* trn, BOUser* const user, const RKString& text);
  // The plain setter of the value: no check of its own, the triggers run.
  void SetValue(DBTransaction* const trn, const RKString& text);
  // Typed writers by number: the value is written as text and stored when it is valid. `long` is a
  // duration in seconds.
  static void SetValue(DBTransaction* trn, const unsigned int& number, const RKDateTime& value, BOUser* const user);
  static void SetValue(DBTransaction* trn, const unsigned int& number, const RKDouble& value, BOUser* const user);
  static void SetValue(DBTransaction* trn, const unsigned int& number, const long& seconds, BOUser* const user);
  static void SetValue(DBTransaction* trn, const unsigned int& number, const int& value, BOUser* const user);
  static void SetValue(DBTransaction* trn, const unsigned int& number, const RKString& value, BOUser* const user);

  // Parameter 4602 INT_LastOnHandUpdate; the end date lies PlannerHorizonSeconds after it.
  static RKDateTime GetPlannerStartDate(DBTransaction* trn);
  static RKDateTime GetPlannerEndDate(DBTransaction* trn);
  // Stores `date` as the planner start date in a child transaction of `trn`, which it commits.
  static void SetPlannerStartDate(DBTransaction* trn, RKDateTime date);
};
