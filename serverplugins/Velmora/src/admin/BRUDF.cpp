// User-defined fields: creation of definitions and values, and the rules that validate them.
#include "admin/BOUDF.h"

#include <new>
#include <vector>

#include "classes/qsInterfaces.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"

namespace {

// Whether objects of `cls` can carry user-defined fields: constraints, orders and geographic
// locations with their subclasses, tested in this order.
bool MayCarryFields(const MTClassI* cls) {
  // Null entries are skipped, so a carrier class that is not set matches nothing. cls is
  // dereferenced without a test, which is why SetValidate rules out an unknown class before it
  // asks.
  for (MTClassI* carrier : {qs_MetaInfo_.BOConstraintP, qs_MetaInfo_.BOOrderP, qs_MetaInfo_.BOGeoLocationP})
    if (carrier && cls->IsDescendentOf(carrier)) return true;
  return false;
}

// Whether a definition of `name` exists on the class numbered `classNo`.
bool DeclaredOn(DBTransaction* trn, int classNo, const RKString& name) {
  // The key value is built from the address of a 32-bit integer, so the number needs a local of
  // that type that outlives the lookup.
  std::int32_t number = classNo;
  // Class number first, then name: "Colour" on class 12 and "Colour" on class 15 are two different
  // keys, so one lookup answers for one class and says nothing about its relatives.
  const std::vector<DBValue> key{DBValue(DBValue::INT, 0, &number), DBValue(DBValue::STRINGI, 0, &name)};
  return trn->FindInPrimary(qs_MetaInfo_.BOUDFP, key) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Definitions

BOUDF* BOUDF::AddUDF(DBTransaction* trn, const RKString& description, const BOClassType& classType) {
  auto* udf = static_cast<BOUDF*>(DBLObj::Add(trn, qs_MetaInfo_.BOUDFP));
  if (!udf) return nullptr;
  // The name goes in before the class type, because the rule hung on classType reads the name both
  // for its lookups and for its error texts.
  udf->SetDescription(trn, description);
  udf->SetClassType(trn, classType);
  return udf;
}

void BOUDF::InitTrigger(BRTriggerContainer* container) {
  container->Add(new (std::nothrow) BRTrigger<BOUDF>(container->GetMetaP(), u"BOUDF::SetValidate", &BOUDF::SetValidate,
                                      qsBOUDF_MetaInfoP->classType, BRTriggerBase::VALIDATE, false));
}

// Reports at most one error per call: 20218 when the class number is unknown or the class cannot
// carry fields, otherwise 20230 when a related class already has the name. Each test relies on the
// one before it having passed.
void BOUDF::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* udf = static_cast<BOUDF*>(msg->objP);
  if (udf->IsDeleted(trn, false) || msg->memberP != qsBOUDF_MetaInfoP->classType) return;
  const RKString& name = udf->GetDescription(trn);
  MTClass* cls = trn->GetMetaP()->FindClassFromNo(udf->GetClassType(trn));
  if (!cls) {
    BRError error(trn, udf, 20218, RKString(u"Unknown???"));
    error.AddParam(name);
    return;
  }
  if (!MayCarryFields(cls)) {
    BRError error(trn, udf, 20218, cls->GetName());
    error.AddParam(name);
    return;
  }
  if (CodeExist(udf, trn)) BRError(trn, udf, 20230, name);
}

// Looks for the same name above and below the definition's class. With A the parent of B and B the
// parent of C, a field on B is looked up on A, then on C; siblings of B are not searched.
bool BOUDF::CodeExist(BOUDF* udf, DBTransaction* trn) {
  RKSmartPtr<MTMetaI> meta(trn->GetMetaIP());
  RKSmartPtr<MTClassI> cls(meta->FindMTClassIFromNo(udf->GetClassType(trn)));
  if (!cls) return false;
  const RKString& name = udf->GetDescription(trn);
  for (MTClassI* ancestor = cls->GetAncestor(); ancestor; ancestor = ancestor->GetAncestor())
    if (DeclaredOn(trn, ancestor->GetNo(), name)) return true;
  // The 1 leaves out the class itself, where the lookup could find the very definition being
  // validated.
  return CheckDescendents(udf, trn, cls, meta, 1);
}

// Depth-first walk that stops at the first hit. skipSelf holds for the starting class alone: the
// recursive calls pass 0, so the classes below are looked up themselves.
bool BOUDF::CheckDescendents(BOUDF* udf, DBTransaction* trn, RKSmartPtr<MTClassI> cls, RKSmartPtr<MTMetaI> meta,
                             unsigned char skipSelf) {
  if (!cls) return false;
  if (!skipSelf && DeclaredOn(trn, cls->GetNo(), udf->GetDescription(trn))) return true;
  for (MTClassI* child : cls->GetDescendentPV())
    if (CheckDescendents(udf, trn, RKSmartPtr<MTClassI>(child), meta, 0)) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Values

BOUDFValue* BOUDFValue::AddUDFValue(DBTransaction* trn, const RKString& value, BOUDF* udf, BO* bo) {
  auto* udfValue = static_cast<BOUDFValue*>(DBLObj::Add(trn, qs_MetaInfo_.BOUDFValueP));
  if (!udfValue) return nullptr;
  udfValue->SetValue(trn, value);
  udfValue->SetUDFP(trn, udf);
  udfValue->SetBoP(trn, bo);
  return udfValue;
}

void BOUDFValue::InitTrigger(BRTriggerContainer* container) {
  // The rule compares both ends, so a change to either link has to run it.
  for (MTMemberI* link : {qsBOUDFValue_MetaInfoP->boP, qsBOUDFValue_MetaInfoP->UDFP})
    container->Add(new (std::nothrow) BRTrigger<BOUDFValue>(container->GetMetaP(), u"BOUDFValue::SetValidate",
                                             &BOUDFValue::SetValidate, link, BRTriggerBase::VALIDATE, false));
}

void BOUDFValue::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  DBTransaction* trn = msg->trnP;
  auto* udfValue = static_cast<BOUDFValue*>(msg->objP);
  if (udfValue->IsDeleted(trn, false)) return;
  if (msg->memberP != qsBOUDFValue_MetaInfoP->boP && msg->memberP != qsBOUDFValue_MetaInfoP->UDFP) return;
  BOI* bo = udfValue->GetBoP(trn);
  BOUDFI* udf = udfValue->GetUDFP(trn);
  // A value with one end still unset passes; setting the other end runs the rule again.
  if (!bo || !udf) return;
  MTClass* fieldClass = trn->GetMetaP()->FindClassFromNo(udf->GetClassType(trn));
  MTClass* objectClass = bo->GetClassP();
  if (fieldClass && objectClass->IsDescendentOf(fieldClass)) return;
  BRError error(trn, udfValue, 20219, udfValue->GetValue(trn));
  error.AddParam(fieldClass ? fieldClass->GetName() : RKString(u"???"));
  error.AddParam(objectClass->GetName());
}
