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
