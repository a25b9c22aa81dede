// Parameter value overrides: the override classes, the lookups of the root class, the resolution
// of an effective value along the owner chain, the computed members of the owner classes and their
// exported accessors.
#include "admin/BOParameterOverride.h"

#include <limits>
#include <new>
#include <type_traits>

#include "../classes/qsClassDefine.h"
#include "../classes/qsTransactionHandOver.h"
#include "admin/BOParameter.h"
#include "classes/qsInterfaces.h"
#include "classes/qsObjects.h"
#include "lodestore/Persist.h"
#include "rules/BRError.h"
#include "rules/BRTrigger.h"

QS_DEFINE_CLASS(BOParameterValueOverride, BO)
QS_DEFINE_CLASS(BOParameterValueOverrideInt, BOParameterValueOverride)
QS_DEFINE_CLASS(BOParameterValueOverrideLong, BOParameterValueOverride)

namespace {

// The raw transaction behind an interface transaction (the core's only implementation).
DBTransaction* Raw(DBTransactionI* trn) { return static_cast<DBTransaction*>(trn); }

std::int32_t StoredValue(DBTransaction* trn, const DBLObj* pvo, MTMemberI* member) {
  const void* slot = pvo->GetFast(trn, member);
  return slot ? *static_cast<const std::int32_t*>(slot) : 0;
}

// The system value of a parameter: its value text, or its default when the value is empty, read
// with the core's integer conversion (surrounding blanks skipped; 0 for a text that is no integer).
// 0 when the parameter is not stored.
std::int32_t SystemValue(DBTransaction* trn, BOParameter* parameter) {
  std::int32_t number = 0;
  if (!parameter) return number;
  RKString text;
  parameter->GetParameterValue(trn, nullptr, text);
  if (!static_cast<MTType*>(db_MetaInfoP->intP)->CvtFromStr(text, &number)) number = 0;
  return number;
}

// The owner's own override of `parameter` (not null), found in the owner's override index.
BOParameterValueOverride* OwnOverrideP(DBTransaction* trn, const BO* owner, BOParameter* parameter) {
  if (!owner || !parameter) return nullptr;
  MTIndexI* index = owner->GetParameterOverrideIndexP(trn);
  if (!index) return nullptr;
  const DBLObj* key = parameter;
  return static_cast<BOParameterValueOverride*>(DBIndex::Find(trn, owner, index, &key));
}

template <class T>
T FromInteger(std::int32_t number) {
  if constexpr (std::is_same_v<T, bool>)
    return number != 0;
  else
    return static_cast<T>(number);
}

// The override lookup with the parameter already found: the override's value when the owner holds
// one; otherwise, with GPVT_Default, the system value.
template <class T>
bool FindGet(DBTransaction* trn, BO* owner, BOParameter* parameter, T& value, BOGetParameterValueType mode) {
  if (BOParameterValueOverride* pvo = OwnOverrideP(trn, owner, parameter)) {
    pvo->GetCalculatedValue(trn, value);
    return true;
  }
  if (mode == GPVT_Default) value = FromInteger<T>(SystemValue(trn, parameter));
  return false;
}

BOClassType OwnClsType(DBTransaction* trn, const BO* owner, BOParameter* parameter) {
  return OwnOverrideP(trn, owner, parameter) ? owner->GetClsType() : CT_BOParameter;
}

// The owners a warehouse item consults after itself, in order, before the system value: its
// calculated project, its planning warehouse item group and its site, each when the row has that
// owner. Every other owner, and a row without them, consults only the object itself.
struct Chain {
  bool project;
  bool group;
  bool site;
};
constexpr Chain kOwnOnly{false, false, false};

// The next owners of a warehouse item along `chain`, those present, in order.
struct ChainOwners {
  BO* owners[3] = {};
  int count = 0;
};
ChainOwners NextOwners(DBTransaction* trn, BO* item, const Chain& chain) {
  ChainOwners next;
  if (!chain.project && !chain.group && !chain.site) return next;
  auto* warehouseItem = static_cast<BOWarehouseItem*>(item);
  if (chain.project)
    if (BOProject* project = warehouseItem->GetCalculatedProjectP(trn)) next.owners[next.count++] = project;
  if (chain.group)
    if (BOPlanningWarehouseItemGroup* group = warehouseItem->GetCalculatedPlanningWarehouseItemGroupP(trn))
      next.owners[next.count++] = group;
  if (chain.site)
    if (BOSiteI* site = warehouseItem->GetSiteP(trn)) next.owners[next.count++] = site;
  return next;
}

// The effective value: the first override along the chain, else the system value. Read in the
// carried kind of the member type from the member's value slot, which keeps the caller's value
// where an override of the wrong class answers nothing at the object's own level.
template <class Ty>
void GetEffective(DBTransaction* trn, DBLObj* obj, unsigned number, const Chain& chain, void* slot) {
  using Carried = typename qsPVOValue<Ty>::Carried;
  if (!trn || !obj || !slot) return;
  auto* stored = static_cast<typename Ty::Stored*>(slot);
  Carried value = static_cast<Carried>(*stored);
  auto* owner = static_cast<BO*>(obj);
  BOParameter* parameter = BOParameter::GetParameterFromNumber(trn, number);
  // Past the object itself the system value stands until an override is found.
  if (!FindGet(trn, owner, parameter, value, GPVT_Default)) {
    const ChainOwners next = NextOwners(trn, owner, chain);
    for (int i = 0; i < next.count; ++i)
      if (FindGet(trn, next.owners[i], parameter, value, GPVT_NoDefault)) break;
  }
  *stored = static_cast<typename Ty::Stored>(value);
}

void GetSupplier(DBTransaction* trn, DBLObj* obj, unsigned number, const Chain& chain, void* slot) {
  if (!trn || !obj || !slot) return;
  auto* owner = static_cast<BO*>(obj);
  BOParameter* parameter = BOParameter::GetParameterFromNumber(trn, number);
  BOClassType cls = OwnClsType(trn, owner, parameter);
  if (cls == CT_BOParameter) {
    const ChainOwners next = NextOwners(trn, owner, chain);
    for (int i = 0; i < next.count && cls == CT_BOParameter; ++i) cls = OwnClsType(trn, next.owners[i], parameter);
  }
  *static_cast<qsTy_BOClassType::Stored*>(slot) = static_cast<qsTy_BOClassType::Stored>(cls);
}

constexpr long kErrNotOfMemberType = 20221;

// Why an override cannot hold `value` (as its row stores it) for an owner's member of the type in
// `typeSlot`: the type's own check (20855 for a negative duration), or the values an enumeration or
// a truth value takes (20221, with `takes` naming them). No error when the type takes the value. The
// parameter's minimum and maximum play no part: they bound the system value only.
struct ValueRefusal {
  long error = 0;
  std::string takes;
};
ValueRefusal RefuseValue(int typeSlot, std::int32_t value) {
  if (typeSlot == qsSlot_CoreBool)
    return value == 0 || value == 1 ? ValueRefusal{} : ValueRefusal{kErrNotOfMemberType, "0 (false) or 1 (true)"};
  MTType* type = qsValueTypeOfSlot(typeSlot);
  if (!type) return {};
  // Every other member type of an override keeps its value as the row does, in 32 bits.
  if (type->DoesIsValid())
    if (const RKErrorID error = type->IsValid(&value); !error.IsSuccess()) return {error.value, {}};
  const auto* range = dynamic_cast<const MTTypeExtra_EnumRange*>(type->GetTypeExtra());
  if (range && (value < range->GetLow() || value > range->GetHigh()))
    return {kErrNotOfMemberType, std::to_string(range->GetLow()) + " to " + std::to_string(range->GetHigh())};
  return {};
}

// The name of a member type, as the messages give it.
std::string TypeName(int typeSlot) {
  MTType* type = qsValueTypeOfSlot(typeSlot);
  return type ? type->GetTypeName().AsUTF8() : std::string("?");
}

// The parameters of a refusal of `value` for the overrides of parameter `number`: for 20221 the
// value, the parameter number, the member type and what it takes; none for a type's own error.
std::vector<RKString> RefusalParams(const ValueRefusal& refusal, std::int32_t value, unsigned number, int typeSlot) {
  if (refusal.error != kErrNotOfMemberType) return {};
  return {RKString::FromInt(value), RKString::FromInt(static_cast<int>(number)), RKString::FromUTF8(TypeName(typeSlot)),
          RKString::FromUTF8(refusal.takes)};
}

// The value an override row holds for a value carried in `Carried`: a truth value as 1 or 0.
template <class Carried>
std::int32_t RowValue(Carried value) {
  if constexpr (std::is_same_v<Carried, bool>)
    return value ? 1 : 0;
  else
    return static_cast<std::int32_t>(value);
}

// A new value for the object's own override: checked as the override would hold it (RefuseValue),
// then written into the override, which is added first (of its parameter's override class) when the
// object has none. A refused value leaves a field error on the object and the member and stores
// nothing; so does a parameter that is not stored (error 20209), for which no override is made.
template <class Ty>
void SetOwn(DBTransaction* trn, DBLObj* obj, unsigned number, MTMemberComputed* member, void* slot) {
  using Carried = typename qsPVOValue<Ty>::Carried;
  if (!trn || !obj || !slot) return;
  const Carried value = static_cast<Carried>(*static_cast<const typename Ty::Stored*>(slot));
  if (const ValueRefusal refusal = RefuseValue(Ty::kSlot, RowValue(value)); refusal.error) {
    RKSmartPtr<DBErrorFld> error = DBErrorFld::Create(trn, static_cast<std::int32_t>(refusal.error), obj, member);
    const std::vector<RKString> params = RefusalParams(refusal, RowValue(value), number, Ty::kSlot);
    for (std::size_t i = 0; i < params.size(); ++i) error->SetParam(static_cast<int>(i), params[i]);
    trn->AddError(RKSmartPtr<RKErrorI>(error.GetPtr()), obj);
    return;
  }
  auto* owner = static_cast<BO*>(obj);
  BOParameter* parameter = BOParameter::GetParameterFromNumber(trn, number);
  if (!parameter) return;
  BOParameterValueOverride* pvo = OwnOverrideP(trn, owner, parameter);
  if (!pvo) {
    pvo = static_cast<BOParameterValueOverride*>(DBLObj::Add(trn, qsParameterOverrideClass(number)));
    if (!pvo) return;
    pvo->SetBoP(trn, owner);
    pvo->SetParameterP(trn, parameter);
  }
  pvo->SetCalculatedValue(trn, value);
}

// The value member of a row on its owner class, found by name in the transaction's meta model: the
// member the value setter names in a field error.
MTMemberComputed* ValueMember(DBTransactionI* trn, const char* owner, const char* member) {
  DBTransaction* t = Raw(trn);
  MTMeta* meta = t && t->GetDatabaseP() ? t->GetDatabaseP()->GetMetaP() : nullptr;
  MTClass* cls = meta ? meta->FindClass(RKString(owner), false) : nullptr;
  return cls ? dynamic_cast<MTMemberComputed*>(cls->FindMember(RKString(member), true)) : nullptr;
}

template <class Ty>
typename Ty::Stored ToSlot(typename qsPVOValue<Ty>::Exported value) {
  if constexpr (std::is_same_v<typename qsPVOValue<Ty>::Exported, bool>)
    return value ? 1 : 0;
  else
    return static_cast<typename Ty::Stored>(value);
}
template <class Ty>
typename qsPVOValue<Ty>::Exported FromSlot(typename Ty::Stored stored) {
  using Exported = typename qsPVOValue<Ty>::Exported;
  if constexpr (std::is_same_v<Exported, bool>)
    return stored != 0;
  else
    return static_cast<Exported>(stored);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The class of a parameter's overrides.

namespace {

// The overrides of a parameter of the override table: their class and the domain type of the owners'
// value member. No class for a parameter outside the table.
struct OverrideKind {
  MTClassI* cls = nullptr;
  int typeSlot = qsSlot_None;
};
OverrideKind OverrideKindOf(unsigned number) {
  switch (number) {
#define QS_PVO_KIND_CASE(m, n, t, o, w, p, g, s) \
  case n:                                        \
    return {qs_MetaInfo_.BOParameterValueOverride##o##P, qsTy_##t::kSlot};
    QS_PARAMETER_OVERRIDES(QS_PVO_KIND_CASE)
#undef QS_PVO_KIND_CASE
    default:
      return {};
  }
}

}  // namespace

MTClassI* qsParameterOverrideClass(unsigned number) { return OverrideKindOf(number).cls; }

namespace {

constexpr long kErrWrongOverrideClass = 20220;

BOParameterValueOverride* AsOverride(DBLObj* obj) {
  return qsAsClass<BOParameterValueOverride>(obj, qs_MetaInfo_.BOParameterValueOverrideP);
}

// The value member of an override row's class (null for a row of neither override class).
MTMemberI* HeldValueMember(BOParameterValueOverride* pvo) {
  MTClassI* cls = pvo->GetClass();
  if (cls->IsDescendentOf(qs_MetaInfo_.BOParameterValueOverrideIntP)) return qsBOParameterValueOverrideInt_MetaInfo_.value;
  if (cls->IsDescendentOf(qs_MetaInfo_.BOParameterValueOverrideLongP))
    return qsBOParameterValueOverrideLong_MetaInfo_.value;
  return nullptr;
}

// The value an override row holds (0 for a row of neither override class).
std::int32_t HeldValue(DBTransaction* trn, BOParameterValueOverride* pvo) {
  MTMemberI* member = HeldValueMember(pvo);
  return member ? StoredValue(trn, pvo, member) : 0;
}

// What keeps an override from giving its owner the parameter's value: the error (0: none), its
// parameters, and the reason as a load names it after "an override of parameter <number> <code>"
// (empty: nothing keeps it). A misfit only a load finds has no error.
struct Misfit {
  long error = 0;
  std::vector<RKString> params;
  std::string reason;
};

// A class other than the parameter's override class: the owners would never read the override.
Misfit WrongClass(DBTransaction* trn, BOParameterValueOverride* pvo, BOParameter* parameter, const OverrideKind& kind) {
  if (pvo->GetClass()->IsDescendentOf(kind.cls)) return {};
  return {kErrWrongOverrideClass,
          {RKString::FromInt(static_cast<int>(parameter->GetNumber(trn))), parameter->GetCode(trn),
           pvo->GetClass()->GetName(), kind.cls->GetName()},
          ", whose overrides are of class " + kind.cls->GetName().AsUTF8() + ", would never be read"};
}

// A value that the owners' member type does not take (RefuseValue): the error its setter gives.
Misfit WrongValue(DBTransaction* trn, BOParameterValueOverride* pvo, BOParameter* parameter, const OverrideKind& kind) {
  const std::int32_t value = HeldValue(trn, pvo);
  const ValueRefusal refusal = RefuseValue(kind.typeSlot, value);
  if (!refusal.error) return {};
  return {refusal.error, RefusalParams(refusal, value, parameter->GetNumber(trn), kind.typeSlot),
          " holds " + std::to_string(value) + ", which its member type " + TypeName(kind.typeSlot) + " does not take" +
              (refusal.takes.empty() ? std::string() : ": it takes " + refusal.takes)};
}

// A value the load could not read (NULL, a text, a real, a number beyond 32 bits): the override would
// hold 0 in its place, a value nobody stored.
Misfit UnreadableValue(DBTransaction* trn, BOParameterValueOverride* pvo, BOParameter*, const OverrideKind&) {
  MTMemberI* member = HeldValueMember(pvo);
  const lodestore::UnreadValue* unread = member ? lodestore::FindUnreadValue(trn, pvo, static_cast<MTMember*>(member)) : nullptr;
  if (!unread) return {};
  return {0, {},
          (unread->null ? std::string(" holds no value (NULL)") : " holds " + unread->stored + ", which is no integer of 32 bits") +
              ": its owners would read 0 in its place"};
}

// The checks of an override of a parameter of the override table, in turn; the first that finds a
// misfit speaks. Overrides of a parameter outside the table (or of none) are of any class and value.
using MisfitCheck = Misfit (*)(DBTransaction*, BOParameterValueOverride*, BOParameter*, const OverrideKind&);
constexpr MisfitCheck kMisfitChecks[] = {&WrongClass, &UnreadableValue, &WrongValue};

Misfit FindMisfit(DBTransaction* trn, BOParameterValueOverride* pvo, BOParameter*& parameter) {
  parameter = static_cast<BOParameter*>(static_cast<BOParameterI*>(pvo->GetParameterP(trn)));
  if (!parameter) return {};
  const OverrideKind kind = OverrideKindOf(parameter->GetNumber(trn));
  if (!kind.cls) return {};
  for (MisfitCheck check : kMisfitChecks)
    if (Misfit misfit = check(trn, pvo, parameter, kind); !misfit.reason.empty()) return misfit;
  return {};
}

// The misfit's error on an override added, pointed at another parameter or given another value.
void RefuseMisfit(DBTransaction* trn, DBLObj* obj) {
  BOParameterValueOverride* pvo = AsOverride(obj);
  if (!pvo || pvo->IsDeleted(trn, false)) return;
  BOParameter* parameter = nullptr;
  const Misfit misfit = FindMisfit(trn, pvo, parameter);
  if (!misfit.error) return;
  BRError error(trn, pvo, misfit.error);
  for (const RKString& param : misfit.params) error.AddParam(param);
}

}  // namespace

std::string qsParameterOverrideLoadCheck(DBTransaction* trn, DBLObj* obj) {
  BOParameterValueOverride* pvo = AsOverride(obj);
  BOParameter* parameter = nullptr;
  const Misfit misfit = pvo ? FindMisfit(trn, pvo, parameter) : Misfit{};
  if (misfit.reason.empty()) return {};
  return "an override of parameter " + std::to_string(parameter->GetNumber(trn)) + " " +
         parameter->GetCode(trn).AsUTF8() + misfit.reason +
         (misfit.error ? " (error " + std::to_string(misfit.error) + ")" : std::string());
}

void BOParameterValueOverride::InitTrigger(BRTriggerContainer* container) {
  MTMeta* meta = container->GetMetaP();
  container->Add(new (std::nothrow) BRTrigger<BOParameterValueOverride>(
      meta, u"BOParameterValueOverride::AddValidate", &AddValidate, BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOParameterValueOverride>(
      meta, u"BOParameterValueOverride::SetValidate", &SetValidate, qsBOParameterValueOverride_MetaInfo_.parameterP,
      BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOParameterValueOverrideInt>(
      meta, u"BOParameterValueOverride::SetValidate", &SetValidate, qsBOParameterValueOverrideInt_MetaInfo_.value,
      BRTriggerBase::VALIDATE, true));
  container->Add(new (std::nothrow) BRTrigger<BOParameterValueOverrideLong>(
      meta, u"BOParameterValueOverride::SetValidate", &SetValidate, qsBOParameterValueOverrideLong_MetaInfo_.value,
      BRTriggerBase::VALIDATE, true));
}

void BOParameterValueOverride::AddValidate(DBLObj_Traps_add* msg) {
  msg->PassOn();
  RefuseMisfit(msg->trnP, msg->objP);
}

void BOParameterValueOverride::SetValidate(DBLObj_Traps_set* msg) {
  msg->PassOn();
  RefuseMisfit(msg->trnP, msg->objP);
}

// ---------------------------------------------------------------------------------------------
// The override classes.

#define QS_PVO_NOTHING_GET(T) \
  void BOParameterValueOverride::GetCalculatedValue(DBTransaction*, T&) {}
#define QS_PVO_NOTHING_SET(T) \
  void BOParameterValueOverride::SetCalculatedValue(DBTransaction*, const T&) {}
QS_PVO_VALUE_KINDS(QS_PVO_NOTHING_GET)
QS_PVO_VALUE_KINDS(QS_PVO_NOTHING_SET)
#undef QS_PVO_NOTHING_GET
#undef QS_PVO_NOTHING_SET

void BOParameterValueOverride::SetBoP(DBTransaction* trn, BO* owner) {
  qsSetObject(this, trn, qsBOParameterValueOverride_MetaInfo_.boP, owner);
}
void BOParameterValueOverride::SetParameterP(DBTransaction* trn, BOParameter* parameter) {
  qsSetObject(this, trn, qsBOParameterValueOverride_MetaInfo_.parameterP, parameter);
}

#define QS_PVO_INT_KIND(T)                                                                         \
  void BOParameterValueOverrideInt::GetCalculatedValue(DBTransaction* trn, T& value) {             \
    value = FromInteger<T>(StoredValue(trn, this, qsBOParameterValueOverrideInt_MetaInfo_.value)); \
  }                                                                                                \
  void BOParameterValueOverrideInt::SetCalculatedValue(DBTransaction* trn, const T& value) {       \
    SetValue(trn, static_cast<std::int32_t>(value));                                               \
  }
QS_PVO_INT_KIND(BOSafetyStockUse)
QS_PVO_INT_KIND(BOQDSIntegrationMethod)
QS_PVO_INT_KIND(BOSourcingSelectionMethod)
QS_PVO_INT_KIND(BORcmAllocType)
QS_PVO_INT_KIND(int)
QS_PVO_INT_KIND(bool)
#undef QS_PVO_INT_KIND

void BOParameterValueOverrideLong::GetCalculatedValue(DBTransaction* trn, long& value) {
  value = StoredValue(trn, this, qsBOParameterValueOverrideLong_MetaInfo_.value);
}
void BOParameterValueOverrideLong::SetCalculatedValue(DBTransaction* trn, const long& value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) return;
  SetValue(trn, static_cast<std::int32_t>(value));
}

// ---------------------------------------------------------------------------------------------
// The lookups of the root class.

BOParameterValueOverride* BO::FindParameterOverrideP(DBTransaction* trn, const unsigned int& number) const {
  if (!trn) return nullptr;
  return OwnOverrideP(trn, this, BOParameter::GetParameterFromNumber(trn, number));
}

BOClassType BO::FindParameterOverrideClsType(DBTransaction* trn, const unsigned int& number) const {
  return FindParameterOverrideP(trn, number) ? GetClsType() : CT_BOParameter;
}

bool BO::ResetParameterOverride(DBTransaction* trn, const unsigned int& number) {
  BOParameterValueOverride* pvo = FindParameterOverrideP(trn, number);
  if (!pvo) return false;
  pvo->Del(trn);
  return true;
}

template <class T>
bool FindGetParameterOverride(DBTransaction* trn, BO* owner, const unsigned int& number, T& value,
                              const BOGetParameterValueType& mode) {
  if (!trn) return false;
  return FindGet(trn, owner, BOParameter::GetParameterFromNumber(trn, number), value, mode);
}
#define QS_PVO_INSTANCE(T)                                                                          \
  template VELMORA_API bool FindGetParameterOverride<T>(DBTransaction*, BO*, const unsigned int&, T&, \
                                                         const BOGetParameterValueType&);
QS_PVO_VALUE_KINDS(QS_PVO_INSTANCE)
#undef QS_PVO_INSTANCE

// ---------------------------------------------------------------------------------------------
// The four callbacks of each row on its owners, and the owners' exported accessors. A warehouse
// item consults, after itself, the owners its row has beside it (project, planning group, site);
// the other owners consult only themselves.

#define QS_PVO_CALLBACKS(X, m, n, t, o, chain)                                                    \
  void X::GetValue##m(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {          \
    GetEffective<qsTy_##t>(trn, obj, n, chain, value);                                            \
  }                                                                                               \
  void X::SetValue##m(DBTransaction* trn, DBLObj* obj, MTMemberComputed* member, void* value) {   \
    SetOwn<qsTy_##t>(trn, obj, n, member, value);                                                 \
  }                                                                                               \
  void X::GetValue##m##ClsType(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) { \
    GetSupplier(trn, obj, n, chain, value);                                                       \
  }                                                                                               \
  void X::SetValue##m##ClsType(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void*) {       \
    if (trn && obj) static_cast<BO*>(obj)->ResetParameterOverride(trn, n);                               \
  }                                                                                               \
  qsPVOValue<qsTy_##t>::Exported X##I::Get##m(RKSmartPtr<DBTransactionI> trn) const {             \
    qsTy_##t::Stored value{};                                                                     \
    X::GetValue##m(Raw(trn.GetPtr()), const_cast<X##I*>(this), nullptr, &value);                  \
    return FromSlot<qsTy_##t>(value);                                                             \
  }                                                                                               \
  void X##I::Set##m(RKSmartPtr<DBTransactionI> trn, qsPVOValue<qsTy_##t>::Exported value) {       \
    qsTy_##t::Stored stored = ToSlot<qsTy_##t>(value);                                            \
    X::SetValue##m(Raw(trn.GetPtr()), this, ValueMember(trn.GetPtr(), #X, #m), &stored);  \
  }                                                                                               \
  BOClassType X##I::Get##m##ClsType(RKSmartPtr<DBTransactionI> trn) const {                       \
    qsTy_BOClassType::Stored cls = CT_BOParameter;                                                \
    X::GetValue##m##ClsType(Raw(trn.GetPtr()), const_cast<X##I*>(this), nullptr, &cls);           \
    return static_cast<BOClassType>(cls);                                                         \
  }                                                                                               \
  void X##I::Reset##m(RKSmartPtr<DBTransactionI> trn) {                                           \
    qsTy_BOClassType::Stored unused = CT_BOParameter;                                             \
    X::SetValue##m##ClsType(Raw(trn.GetPtr()), this, nullptr, &unused);                           \
  }

#define QS_PVO_DEF_W(m, n, t, o, w, p, g, s) \
  QS_PVO_IF_##w(QS_PVO_CALLBACKS(BOWarehouseItem, m, n, t, o, (Chain{p == 1, g == 1, s == 1})))
#define QS_PVO_DEF_P(m, n, t, o, w, p, g, s) QS_PVO_IF_##p(QS_PVO_CALLBACKS(BOProject, m, n, t, o, kOwnOnly))
#define QS_PVO_DEF_G(m, n, t, o, w, p, g, s) \
  QS_PVO_IF_##g(QS_PVO_CALLBACKS(BOPlanningWarehouseItemGroup, m, n, t, o, kOwnOnly))
#define QS_PVO_DEF_S(m, n, t, o, w, p, g, s) QS_PVO_IF_##s(QS_PVO_CALLBACKS(BOSite, m, n, t, o, kOwnOnly))
QS_PARAMETER_OVERRIDES(QS_PVO_DEF_W)
QS_PARAMETER_OVERRIDES(QS_PVO_DEF_P)
QS_PARAMETER_OVERRIDES(QS_PVO_DEF_G)
QS_PARAMETER_OVERRIDES(QS_PVO_DEF_S)

// What the transactions read of administration: the planner start date and the overrides.
RKDateTime qsPlannerStartDate(DBTransactionI* trn) {
  return BOParameter::GetPlannerStartDate(static_cast<DBTransaction*>(trn));
}

std::int32_t qsForecastTimeFence(DBTransactionI* trn, BOWarehouseItemI* item) {
  return item ? item->GetPVOForecastTimeFence(RKSmartPtr<DBTransactionI>(trn)) : 0;
}
