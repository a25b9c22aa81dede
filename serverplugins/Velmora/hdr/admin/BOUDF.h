#pragma once
// User-defined fields: a BOUDF names a field on one class (its class number), a BOUDFValue holds the
// field's text for one object. Fields may be declared on constraints (warehouse items, resources),
// orders and geographic locations (sites, warehouses, partners) and their subclasses; a name used on
// a class may not be used again on its ancestors or descendants. Their rules refuse other
// definitions and values hung on objects of the wrong class:
//   20218  a definition on a class that cannot carry fields (or on no class): class name (or
//          "Unknown???"), field name
//   20230  a field name already declared on an ancestor or descendant: field name
//   20219  a value on an object outside the field's class: value, field class name (or "???"),
//          object class name
// All three are errors (severity 1), raised at the validate phase; the transaction then fails.
#include "classes/qsAllInterfaces.h"
#include "classes/qsClassDef.h"
#include "classes/tables/qsTablesUDF.h"

QS_DECLARE_RECORD(BOUDF, BO)
class VELMORA_API BOUDFI : public BO {
  QS_INTERFACE(BOUDF)
};
class VELMORA_API BOUDF : public BOUDFI {
  QS_BUSINESS(BOUDF)
 public:
  // Adds a definition, then sets its name and its class, so that its rule sees both.
  static BOUDF* AddUDF(DBTransaction* trn, const RKString& description, const BOClassType& classType);

  // Rule (validate phase, set of classType): the class may carry fields and no related class
  // declares the name (errors 20218, 20230; at most one per run).
  static void SetValidate(DBLObj_Traps_set* msg);
  // Whether the field's name is declared on an ancestor or a descendant of its class.
  static bool CodeExist(BOUDF* udf, DBTransaction* trn);
  // Whether the field's name is declared on `cls` (unless `skipSelf`) or on one of its descendants,
  // searched depth first.
  static bool CheckDescendents(BOUDF* udf, DBTransaction* trn, RKSmartPtr<MTClassI> cls, RKSmartPtr<MTMetaI> meta,
                               unsigned char skipSelf);
};

QS_DECLARE_RECORD(BOUDFValue, BO)
class VELMORA_API BOUDFValueI : public BO {
  QS_INTERFACE(BOUDFValue)
};
class VELMORA_API BOUDFValue : public BOUDFValueI {
  QS_BUSINESS(BOUDFValue)
 public:
  // Adds a value, then sets its text, its field and its object.
  static BOUDFValue* AddUDFValue(DBTransaction* trn, const RKString& value, BOUDF* udf, BO* bo);

  // Rule (validate phase, set of boP or UDFP): once both links are set, the object must be of the
  // field's class or a subclass (error 20219).
  static void SetValidate(DBLObj_Traps_set* msg);
};
