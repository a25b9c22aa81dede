// Schema completion: adjusts what the class declarations and relations registered, before any
// rule is installed. Each adjustment is a table; the steps run in the order of CompleteMeta.
#include "frame/qsCompleteMeta.h"

#include "admin/BOParameterOverride.h"
#include "classes/qsAllInterfaces.h"
#include "classes/qsInterfaces.h"
#include "frame/qsMTPlugin.h"
#include "frame/qsMetaInfo.h"
#include "types/qsTypes.h"

namespace {

// A function-local static, built on first use. CompleteMeta empties it and the steps append to it,
// so it describes the latest run only.
std::vector<std::string>& Pending() {
  static std::vector<std::string> pending;
  return pending;
}

// Null when the slot holds no class. Nothing is noted here, so a caller that wants the gap
// reported must add the entry itself, as MemberOf and IndexOf do.
MTClass* ClassIn(int slot) { return static_cast<MTClass*>(qsClassInSlot(slot)); }

// Names a class for a pending entry. Without a class the slot number stands in, so slot 12 gives
// "slot 12".
std::string ClassText(int slot) {
  MTClassI* cls = qsClassInSlot(slot);
  return cls ? cls->GetName().AsUTF8() : "slot " + std::to_string(slot);
}

// The member of the class in `slot` (declared by it or inherited), or null after noting it pending.
MTMember* MemberOf(int slot, const char* name) {
  MTClass* cls = ClassIn(slot);
  // A missing class and a missing member end the same way, with null and one entry. The text
  // before the dot tells them apart: a class name means the member is missing, "slot 12" means the
  // class is.
  MTMember* member = cls ? cls->FindMember(RKString(name)) : nullptr;
  if (!member) Pending().push_back(ClassText(slot) + "." + name);
  return member;
}

// Works as MemberOf does, but writes the entry as Class[name] rather than Class.name, so the list
// shows which kind of lookup failed.
MTIndex* IndexOf(int slot, const char* name) {
  MTClass* cls = ClassIn(slot);
  MTIndex* index = cls ? cls->FindIndex(RKString(name)) : nullptr;
  if (!index) Pending().push_back(ClassText(slot) + "[" + name + "]");
  return index;
}

// Expands to two initialisers, the slot constant and the name as text, which fill the first two
// fields of a row. The compiler checks the class through its slot constant, but not the member
// name: a misspelled one in a lookup table shows up only at run time, as a pending entry.
#define QS_AT(Cls, name) qsSlot_##Cls, #name

// Maximum lengths in characters of the string types.
struct MaxLength {
  int typeSlot;
  // Zero means no limit, as FreeMembersFromLimit uses it.
  int length;
};
constexpr MaxLength kMaxLengths[] = {
    {qsSlot_BOString, 250}, {qsSlot_BOParamUnion, 1024}, {qsSlot_BOCode, 100},
    {qsSlot_BODescription, 250}, {qsSlot_BOComment, 250},
};

struct MemberAt {
  int classSlot;
  const char* name;
};

// Members of a limited type whose texts have no limit.
constexpr MemberAt kUnlimitedMembers[] = {
    {QS_AT(BOEvent, realTimeLastErrors)},
    {QS_AT(BOEventLastError, errorString)},
};

// The classes of the pairs of the many-to-many relations. Member names: role B's class type and
// object, then role A's.
struct PairClass {
  int number;
  const char* name;
  const char* relation;
  // The order is that of the last four arguments of MTClassNN, to which CreatePairClasses hands
  // them by position. Swapping two entries compiles but exchanges the names.
  const char* members[4];
};
// Each number and each class name occurs once. The relation is found by its name, so renaming a
// relation means changing its row too.
constexpr PairClass kPairClasses[] = {
    {69, "BOWarehouseItemSetupValue", "WarehouseItem_SetupValue",
     {"ctSetupValue", "setupValueP", "ctWarehouseItem", "warehouseItemP"}},
    {70, "BOResourceSetupClassApply", "ProductionResource_SetupClass_Apply",
     {"ctSetupClass", "setupClassP", "ctProductionResource", "productionResourceP"}},
    {71, "BOSourceStepPredSucc", "ProcessStep_ProcessStep", {"ctPred", "predP", "ctsucc", "succP"}},
    {72, "BOSOStepPredSucc", "SOStep_SOStep", {"ctPred", "predP", "ctSucc", "succP"}},
    {99, "BOEventTriggerEvent", "EventTrigger_Event", {"ctPred", "predP", "ctSucc", "succP"}},
    {438, "BOWarehouseItemGroupWarehouseItem", "WarehouseItemGroup_WarehouseItem",
     {"ctWarehouseItem", "warehouseItemP", "ctWarehouseItemGroup", "warehouseItemGroupP"}},
    {439, "BOSourcingProcessPlanningWarehouseItemGroup", "SourcingProcess_PlanningWarehouseItemGroup",
     {"ctPlanningWarehouseItemGroup", "planningWarehouseItemGroupP", "ctSourceProcess", "sourcingProcessP"}},
    {131, "BOSourcingProcessWarehouseItem", "SourcingProcess_WarehouseItem",
     {"ctWarehouseItem", "warehouseItemP", "ctSourceProcess", "sourcingProcessP"}},
    {440, "BOPeriodRscExceptionPeriod", "Period_RscExceptionPeriod",
     {"ctRscExceptionPeriod", "rscExceptionPeriodP", "ctPeriod", "periodP"}},
    {441, "BOSourcingProcessWarehouseItemExcluded", "SourcingProcess_WarehouseItem_excluded",
     {"ctWarehouseItem", "warehouseItemP", "ctSourceProcess", "sourcingProcessP"}},
};

// A change of status bits of a member, or of an index when `index` is set: `set` is added, then
// `clear` removed; the other bits stay.
struct FlagChange {
  int classSlot;
  const char* name;
  int set;
  // Clearing comes last, so a bit named in both fields ends up cleared. With flags 5, set 2 and
  // clear 1, the result is (5 | 2) & ~1 = 6.
  int clear;
  // The default lets member rows leave the field out. A row for an index must give true, or its
  // name is looked up among the members.
  bool index = false;
};
constexpr int REQUIRED = MTMemberI::IS_REQUIRED;
constexpr int NOUPDATE = MTMemberI::IS_NOUPDATE;

// Kept apart from kFlagChanges, which CompleteMeta applies after the import, export and class
// steps. The two tables have no row in common.
constexpr FlagChange kRequiredChanges[] = {
    {QS_AT(BOEventParameter, number), 0, REQUIRED},
    {QS_AT(BOCustomerOrderLine, requestedQuantity), REQUIRED, 0},
};

// Members that import skips; the class named may inherit the member.
constexpr MemberAt kNoImport[] = {
    {QS_AT(BODistributionOrder, coPercent)},        {QS_AT(BODistributionOrder, targetDate)},
    {QS_AT(BODistributionOrder, requestedDate)},    {QS_AT(BOForecast, creationDate)},
    {QS_AT(BOForecast, demandOrderTransactionP)},   {QS_AT(BOForecast, previousPlannedDate)},
    {QS_AT(BOParameter, code)},                     {QS_AT(BOParameter, group)},
    {QS_AT(BOParameter, type)},                     {QS_AT(BOParameter, minValue)},
    {QS_AT(BOParameter, maxValue)},                 {QS_AT(BOParameter, defaultValue)},
    {QS_AT(BOSetupClass, maxGradationLevel)},       {QS_AT(BOSourcingProcess, processStepSupplyingP)},
    {QS_AT(BOWarehouseItem, lowLevelCode)},         {QS_AT(BOWarehouseItem, REQToUpdate)},
};

// Members that import and export skip.
constexpr MemberAt kNoImportNoExport[] = {
    {QS_AT(BOParameter, typeBaseNumber)},    {QS_AT(BOParameter, helpMsgBaseNumber)},
    {QS_AT(BOWarehouseItem, defaultSupplierP)}, {QS_AT(BOPurchaseOrder, plannedDate)},
    {QS_AT(BOEventTrigger, nextExecutionDate)}, {QS_AT(BOEventTrigger, signalInstanceP)},
    {QS_AT(BOEvent, lastExecutionDate)},     {QS_AT(BOEvent, status)},
    {QS_AT(BOEventStep, status)},            {QS_AT(BOSourcingProcess, changeType)},
};

// Class status bits added.
struct ClassFlag {
  int classSlot;
  int bit;
};
// These bits are only ever added. A bit that the class declaration has already set cannot be
// removed through this table.
constexpr ClassFlag kClassFlags[] = {
    {qsSlot_SIGResult, MTClassI::IS_NOIMPORT},
    {qsSlot_BOTransaction, MTClassI::IS_VIRTUAL},
    {qsSlot_BOSupplyOrderTransaction, MTClassI::IS_NOIMPORT},
    {qsSlot_BODemandOrderTransaction, MTClassI::IS_NOIMPORT},
    {qsSlot_BODemandTransaction, MTClassI::IS_NOIMPORT},
    {qsSlot_BOSupplyTransaction, MTClassI::IS_NOIMPORT},
    {qsSlot_BOCoordinateSet, MTClassI::IS_NOIMPORT},
    {qsSlot_BOMapBackground, MTClassI::IS_NOIMPORT},
    {qsSlot_BOResourceAssignment, MTClassI::IS_NOIMPORT},
    {qsSlot_BOInventoryPlanPolicyParameter, MTClassI::IS_VIRTUAL},
};

// A member may have several rows: timeZone gets NOUPDATE from one and REQUIRED from the next. Each
// row starts from the flags the previous one left, so both bits stay.
constexpr FlagChange kFlagChanges[] = {
    {QS_AT(BOWarehouseSKUItem, warehouseItemFamilyP), 0, NOUPDATE},
    {QS_AT(BOCustomerOrderLine, priority), REQUIRED, 0},
    {QS_AT(BOCustomerOrderLine, requestedDate), REQUIRED, 0},
    {QS_AT(BOCustomerOrderLine, committedDate), REQUIRED, 0},
    {QS_AT(BOPlannedSupplyOrder, planningPriority), REQUIRED, 0},
    {QS_AT(BOPlannedSupplyOrder, userPriority), REQUIRED, 0},
    {QS_AT(BOProductionResource, operatingEfficiency), REQUIRED, 0},
    {QS_AT(BOBOMItem, quantity), 0, NOUPDATE},
    {QS_AT(BOBOMItem, quantityQualifier), 0, NOUPDATE},
    {QS_AT(BOCalendarBucketType, timeZone), NOUPDATE, 0},
    {QS_AT(BOCalendarBucketType, timeZone), REQUIRED, 0},
    {QS_AT(BOCalendarBucketType, periodType), NOUPDATE, 0},
    {QS_AT(BOCalendarBucketType, day), NOUPDATE, 0},
    {QS_AT(BOCalendarBucketType, time), NOUPDATE, 0},
    {QS_AT(BOFixedDurationBucketType, startDate), NOUPDATE, 0},
    {QS_AT(BOFixedDurationBucketType, duration), NOUPDATE, 0},
    {QS_AT(BOParameter, type), 0, NOUPDATE},
    {QS_AT(BOCustomerOrder, customerOrderLinePV), 0, MTIndexI::IS_UNIQUE, true},
    {QS_AT(BOWarehouseItem, orderQuantityMethod), REQUIRED, 0},
};

// Computed members added to declared classes (no setter, no status bit).
struct ComputedMember {
  int classSlot;
  const char* name;
  int typeSlot;
  MTComputedGetFn getter;
};
// Here the name is that of a member to be created, not looked up, so a misspelling creates a
// member of that name and leaves no pending entry.
const ComputedMember kComputedMembers[] = {
    {QS_AT(BOWarehouseItem, totalReleasedSupplyQty), qsSlot_BOQuantity,
     &BOWarehouseItem::GetValuetotalReleasedSupplyQty},
    {QS_AT(BOItem, totalReleasedSupplyQty), qsSlot_BOQuantity, &BOItem::GetValuetotalReleasedSupplyQty},
};

void LimitStringLengths() {
  for (const MaxLength& limit : kMaxLengths)
    new MTTypeExtra_MaxLen(static_cast<MTType*>(qsTypeInSlot(limit.typeSlot)), limit.length);
}

// The member's own extra of length 0 replaces its type's limit. The extra belongs to the member
// alone: it is created without a type, since a type would take it as its own extra too.
void FreeMembersFromLimit() {
  // The lookup comes first, so no extra is created for a member that is not found; the loop goes
  // on with the next row.
  for (const MemberAt& at : kUnlimitedMembers)
    if (MTMember* member = MemberOf(at.classSlot, at.name)) member->SetTypeExtraP(new MTTypeExtra_MaxLen(nullptr, 0));
}

// Turns each table row into a class built on its relation, so the relations must be registered
// before this step runs.
void CreatePairClasses(MTMeta* meta) {
  MTType* classType = static_cast<MTType*>(qsTypeInSlot(qsSlot_BOClassType));
  for (const PairClass& pair : kPairClasses) {
    MTRelation* relation = meta->FindRelation(RKString(pair.relation));
    if (!relation) {
      // A missing relation costs only its own pair class. The entry reads, for example, "pair
      // class BOSOStepPredSucc: relation SOStep_SOStep".
      Pending().push_back(std::string("pair class ") + pair.name + ": relation " + pair.relation);
      continue;
    }
    new MTClassNN(relation, pair.number, RKString(pair.name), 0, classType, RKString(pair.members[0]),
                  RKString(pair.members[1]), RKString(pair.members[2]), RKString(pair.members[3]));
  }
}

// Takes a half-open range, so that tables of different lengths can share it. Rows are applied in
// table order.
void ApplyFlagChanges(const FlagChange* begin, const FlagChange* end) {
  for (const FlagChange* change = begin; change != end; ++change) {
    if (change->index) {
      if (MTIndex* index = IndexOf(change->classSlot, change->name))
        index->SetFlags((index->GetFlags() | change->set) & ~change->clear);
    } else if (MTMember* member = MemberOf(change->classSlot, change->name)) {
      // Starts from the member's present flags, so bits given by its declaration or an earlier
      // step survive unless the row clears them.
      member->SetFlags((member->GetFlags() | change->set) & ~change->clear);
    }
  }
}

void SkipOnImport() {
  for (const MemberAt& at : kNoImport)
    if (MTMember* member = MemberOf(at.classSlot, at.name)) FlagNoImport(member, true);
}

void SkipOnImportAndExport() {
  for (const MemberAt& at : kNoImportNoExport)
    if (MTMember* member = MemberOf(at.classSlot, at.name)) FlagNoImportNoExport(member, true);
}

// ClassIn notes nothing, so a row whose class is absent is passed over without a pending entry.
void AddClassFlags() {
  for (const ClassFlag& flag : kClassFlags)
    if (MTClass* cls = ClassIn(flag.classSlot)) cls->SetFlags(cls->GetFlags() | flag.bit);
}

void AddComputedMembers() {
  for (const ComputedMember& computed : kComputedMembers)
    if (MTClass* cls = ClassIn(computed.classSlot))
      new MTMemberComputed(cls, RKString(computed.name), qsValueTypeOfSlot(computed.typeSlot), computed.getter,
                           nullptr, 0, 0);
}

// Builds one qsParameterOverrideRow. For a member m of class X it pastes together four function
// names, GetValue and SetValue for m and for mClsType, so X must declare all four or the table
// does not compile. The values must stay in the field order of the row type.
#define QS_PVO_ROW(X, m, n, t)                                                                    \
  {#m, #m "ClsType", n, qsTy_##t::kSlot, qsSlot_##X, &X::GetValue##m, &X::SetValue##m, &X::GetValue##m##ClsType, \
   &X::SetValue##m##ClsType},
// The arguments w, p, g and s each select an owner class through a pasted QS_PVO_IF_ macro. A
// parameter switched on for w and s alone gives two rows, the warehouse item's first and then the
// site's.
#define QS_PVO_ROWS(m, n, t, o, w, p, g, s)                        \
  QS_PVO_IF_##w(QS_PVO_ROW(BOWarehouseItem, m, n, t))              \
  QS_PVO_IF_##p(QS_PVO_ROW(BOProject, m, n, t))                    \
  QS_PVO_IF_##g(QS_PVO_ROW(BOPlanningWarehouseItemGroup, m, n, t)) \
  QS_PVO_IF_##s(QS_PVO_ROW(BOSite, m, n, t))

// The class-type member is not imported or exported: it only tells which object supplies the value.
constexpr int kClsTypeMemberFlags = MTMemberI::IS_NOIMPORT | MTMemberI::IS_NOEXPORT |
                                    MTMemberI::IS_NOIMPORT_OVERRIDE | MTMemberI::IS_NOEXPORT_OVERRIDE;

}  // namespace

// Sets or clears the import bit and its override bit together. The member must not be null, since
// its flags are read at once; SkipOnImport tests it before the call. The returned pointer lets
// FlagNoImportNoExport carry on with the same member.
MTMember* FlagNoImport(MTMemberI* member, bool on) {
  auto* m = static_cast<MTMember*>(member);
  constexpr int bits = MTMemberI::IS_NOIMPORT | MTMemberI::IS_NOIMPORT_OVERRIDE;
  m->SetFlags(on ? m->GetFlags() | bits : m->GetFlags() & ~bits);
  return m;
}

// Handles four bits in all, the import pair through FlagNoImport and then the export pair. Passing
// false therefore also clears import bits that an earlier FlagNoImport call had set.
void FlagNoImportNoExport(MTMemberI* member, bool on) {
  MTMember* m = FlagNoImport(member, on);
  constexpr int bits = MTMemberI::IS_NOEXPORT | MTMemberI::IS_NOEXPORT_OVERRIDE;
  m->SetFlags(on ? m->GetFlags() | bits : m->GetFlags() & ~bits);
}

// Built once, on the first call, and shared by reference from then on. The rows follow the
// parameter list, grouped by parameter and not by owner class.
const std::vector<qsParameterOverrideRow>& qsParameterOverrideTable() {
  static const std::vector<qsParameterOverrideRow> table = {QS_PARAMETER_OVERRIDES(QS_PVO_ROWS)};
  return table;
}

// Gives the owner class of each row two computed members: the value itself, and a class-type
// member that goes with it.
void InitParameterOverride(MTMeta* /*meta*/) {
  // A load sets aside an override whose class its parameter's owners never read.
  if (MTClass* overrides = ClassIn(qsSlot_BOParameterValueOverride)) overrides->SetLoadCheck(&qsParameterOverrideLoadCheck);
  MTType* classType = static_cast<MTType*>(qsTypeInSlot(qsSlot_BOClassType));
  for (const qsParameterOverrideRow& row : qsParameterOverrideTable()) {
    MTClass* owner = ClassIn(row.ownerSlot);
    // An owner class that is absent loses both members and leaves no pending entry.
    if (!owner) continue;
    new MTMemberComputed(owner, RKString(row.member), qsValueTypeOfSlot(row.typeSlot), row.get, row.set, 0, 0);
    auto* clsType = new MTMemberComputed(owner, RKString(row.clsTypeMember), classType, row.getClsType,
                                         row.setClsType, 0, 0);
    // Adds to the flags the constructor gave instead of replacing them. It has to happen here,
    // because the import and export tables have already been applied when these members come into
    // being.
    clsType->SetFlags(clsType->GetFlags() | kClsTypeMemberFlags);
  }
}

// Refers to the live list, not a copy. It is complete only after CompleteMeta has returned, and
// the next run empties it, so a caller that needs the entries longer must copy them.
const std::vector<std::string>& qsPendingCompletion() { return Pending(); }

void qsMTPlugin::CompleteMeta()
{
  // Without this, a second run in the same process would report the gaps of the first one again.
  Pending().clear();
  LimitStringLengths();
  FreeMembersFromLimit();
  qs_FillMetaEnumerations(metaP);
  CreatePairClasses(metaP);
  ApplyFlagChanges(std::begin(kRequiredChanges), std::end(kRequiredChanges));
  SkipOnImport();
  SkipOnImportAndExport();
  AddClassFlags();
  ApplyFlagChanges(std::begin(kFlagChanges), std::end(kFlagChanges));
  // The members added from here on do not exist while the flag tables above are applied, so a row
  // up there cannot be used to adjust them; their flags must be set where they are created.
  AddComputedMembers();
  InitParameterOverride(metaP);
}
