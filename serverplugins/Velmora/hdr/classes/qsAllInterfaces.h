#pragma once
// The root class BO and the signal classes. Interface and business classes (see qsClassDef.h).
#include "classes/qsClassDef.h"
#include "classes/tables/qsTablesRoot.h"

// The root of the business classes. Every business object is a BO (the signal records excepted).
QS_DECLARE_RECORD(BO, DBLObj)
class VELMORA_API BOI : public DBLObj {
  QS_INTERFACE(BO)
};
class VELMORA_API BO : public BOI {
  QS_BUSINESS(BO)
 public:
  // The index of the object's parameter overrides; null: the object accepts none.
  virtual MTIndexI* GetParameterOverrideIndexP(DBTransaction* trn) const;
  // The object's own override of the parameter with that number, or null (error 20209 when the
  // parameter is not stored).
  BOParameterValueOverride* FindParameterOverrideP(DBTransaction* trn, const unsigned int& number) const;
  // The object's own class number when it holds an override of the parameter, else CT_BOParameter.
  BOClassType FindParameterOverrideClsType(DBTransaction* trn, const unsigned int& number) const;
  // Deletes the object's own override of the parameter; true when there was one.
  bool ResetParameterOverride(DBTransaction* trn, const unsigned int& number);
  // The class number of the object's class.
  BOClassType GetClsType() const;
};
QS_DECLARE_RECORD(SIGInstance, DBLObj)
class VELMORA_API SIGInstanceI : public DBLObj {
  QS_INTERFACE(SIGInstance)
  // The user name's getter under the name the archive's readers use.
  const RKString& GetUserNameW(DBTransactionI* trn) const { return GetUserName(trn); }
};
class VELMORA_API SIGInstance : public SIGInstanceI {
  QS_BUSINESS(SIGInstance)
};
QS_PLAIN_CLASS(SIGResult, DBLObj)
QS_PLAIN_CLASS(SIGInstanceParam, BO)
