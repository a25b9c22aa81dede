// Registration of the 64 domain types: one table, one loop.
#include <iterator>
#include <new>

#include "frame/qsMetaInfo.h"
#include "types/qsTypes.h"

namespace {

using qsCreateTypeFn = MTType* (*)(MTMeta*, int, const RKString&, MTType*, int, int);

// A constructor has no address, so each type class gets its own instance of this function, all
// with the one signature that qsCreateTypeFn and the table can hold.
template <class T>
MTType* qsCreateType(MTMeta* meta, int number, const RKString& name, MTType* ancestor, int length, int flags)
{
  // Running out of memory gives null here instead of an exception. With the kind UNDEFINED, the
  // type constructors skip both SetKind and SetNull and only add the flags of their class.
  return new (std::nothrow) T(meta, number, name, ancestor, length, flags, MTCls::UNDEFINED, nullptr);
}

// One row per type. Slots and ancestors are held as pointers to members, not as type pointers,
// because the table is built before the types exist; they are resolved when the loop reaches the
// row.
struct qsTypeEntry {
  MTTypeI* qs_MetaInfo::* slot;  // where the type goes
  const char16_t* name;
  qsCreateTypeFn create;
  int number;  // not unique: 1, 20 and 350 are shared by two types each
  // The ancestor: a core type of db_MetaInfo, or a domain type of an earlier stage.
  MTTypeI* db_MetaInfo::* coreAncestor;
  // Exactly one of the two ancestor fields is set in a row. The slot named here must be filled by
  // a lower stage than the row's own: BOPriority (stage 2) builds on BOUInt (stage 1).
  MTTypeI* qs_MetaInfo::* domainAncestor;
  // 8 for the types on double and money, 1 for BOBoolean, 4 for the rest. It has to agree with
  // what the IsValid methods read: a double for BOQuantity, a 32-bit integer for BODuration.
  int length;  // bytes
  int flags;   // IS_COMPLEX for the blob and the strings; IS_BUILTIN is added by the core
  // Creation stage: 1 = on core ancestors, 2 = on BOString, BOUInt or the core's double,
  // duration, object-id and class-type types, 3 = on money. Within a stage, slot order.
  int stage;
};

// Fills the first four fields from one token, so their order in the struct matters: BOCode gives
// the slot BOCodeP, the name "BOCode" and the creator of MTType_BOCode, and the row goes on with
// the number.
#define QS_TYPE_ENTRY(Name) &qs_MetaInfo::Name##P, u"" #Name, &qsCreateType<MTType_##Name>
// Each ancestor macro fills both ancestor fields and leaves the other one null, which is how
// qsAncestor tells the two kinds apart.
#define QS_CORE_ANCESTOR(field) &db_MetaInfo::field, nullptr
#define QS_SLOT_ANCESTOR(Name) nullptr, &qs_MetaInfo::Name##P

// In slot order (1 to 64).
const qsTypeEntry kDomainTypes[] = {
    {QS_TYPE_ENTRY(BOAccessType), 50, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOAllocationOrigin), 1, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOAllocType), 270, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOBlob), 0, QS_CORE_ANCESTOR(DBBlobP), 4, 1, 1},
    {QS_TYPE_ENTRY(BOBOMQuantityQualifier), 60, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOBoolean), 1, QS_CORE_ANCESTOR(boolP), 1, 0, 1},
    {QS_TYPE_ENTRY(BOCapacityType), 120, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOChangeRcmAction), 330, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOChangeType), 65, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOClassType), 700, QS_CORE_ANCESTOR(dbClsTypeP), 4, 4, 2},
    {QS_TYPE_ENTRY(BOCode), 9, QS_SLOT_ANCESTOR(BOString), 4, 1, 2},
    {QS_TYPE_ENTRY(BOCOLineDueDateSelection), 315, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOComment), 10, QS_SLOT_ANCESTOR(BOString), 4, 1, 2},
    {QS_TYPE_ENTRY(BOConstraintType), 200, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOConsumptionType), 470, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOCustomerType), 475, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BODateTime), 2, QS_CORE_ANCESTOR(DBDateTimeP), 4, 0, 1},
    {QS_TYPE_ENTRY(BODateType), 85, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BODescription), 11, QS_SLOT_ANCESTOR(BOString), 4, 1, 2},
    {QS_TYPE_ENTRY(BODistributionLinkOrigin), 165, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BODistributionLinkType), 160, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BODouble), 12, QS_CORE_ANCESTOR(DBDoubleP), 8, 0, 2},
    {QS_TYPE_ENTRY(BODuration), 13, QS_CORE_ANCESTOR(DBDurationP), 4, 0, 2},
    {QS_TYPE_ENTRY(BOEventLinkType), 190, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOEventStatus), 170, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOGroupMode), 460, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOID), 14, QS_CORE_ANCESTOR(DBLObjIDP), 4, 0, 2},
    {QS_TYPE_ENTRY(BOInt), 3, QS_CORE_ANCESTOR(longP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOLong), 4, QS_CORE_ANCESTOR(longP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOMoney), 21, QS_CORE_ANCESTOR(moneyP), 8, 0, 3},
    {QS_TYPE_ENTRY(BOMOStepStatus), 280, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOOperationDurationQualifier), 130, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOQDSIntegrationMethod), 20, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOOrderQuantityMethod), 40, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOOrderStatusMix), 140, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOParamGroup), 250, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOParamType), 230, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOParamUnion), 15, QS_SLOT_ANCESTOR(BOString), 4, 1, 2},
    {QS_TYPE_ENTRY(BOPercent), 16, QS_CORE_ANCESTOR(DBDoubleP), 8, 0, 2},
    {QS_TYPE_ENTRY(BOPeriodType), 180, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOPlanConstraintType), 300, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOPrice), 22, QS_CORE_ANCESTOR(moneyP), 8, 0, 3},
    {QS_TYPE_ENTRY(BOPriority), 17, QS_SLOT_ANCESTOR(BOUInt), 4, 0, 2},
    {QS_TYPE_ENTRY(BOProcessStepType), 45, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOPropagationType), 310, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOQualifierType), 80, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOQuantity), 18, QS_CORE_ANCESTOR(DBDoubleP), 8, 0, 2},
    {QS_TYPE_ENTRY(BORcmAllocType), 90, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BORecommendationStatus), 135, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BORepetitionType), 290, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOSafetyStockUse), 30, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOSDuration), 19, QS_CORE_ANCESTOR(DBDurationP), 4, 0, 2},
    {QS_TYPE_ENTRY(BOSOStatus), 150, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOSourcingSelectionMethod), 70, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOString), 5, QS_CORE_ANCESTOR(DBStringP), 4, 1, 1},
    {QS_TYPE_ENTRY(BOSupplierType), 520, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOSupplyType), 220, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOTimeZone), 350, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOTimeZoneType), 350, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOTransactionType), 100, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOUInt), 7, QS_CORE_ANCESTOR(uintP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOUlong), 8, QS_CORE_ANCESTOR(ulongP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOWeekDay), 530, QS_CORE_ANCESTOR(intP), 4, 0, 1},
    {QS_TYPE_ENTRY(BOWeight), 20, QS_CORE_ANCESTOR(DBDoubleP), 8, 0, 2},
};

#undef QS_TYPE_ENTRY
#undef QS_CORE_ANCESTOR
#undef QS_SLOT_ANCESTOR

// Stops the build when a row is added or dropped without its slot. Only the counts are compared;
// that each slot is named once is up to the rows.
static_assert(std::size(kDomainTypes) == QS_TYPE_SLOT_COUNT);

// Reads the ancestor at the moment of the call. The result is null when db_MetaInfoP is not set,
// or when the slot named is still empty or its type could not be created; the null is then handed
// to the constructor as it is.
MTType* qsAncestor(const qsTypeEntry& entry)
{
  MTTypeI* ancestor = entry.coreAncestor ? (db_MetaInfoP ? db_MetaInfoP->*entry.coreAncestor : nullptr)
                                         : qs_MetaInfo_.*entry.domainAncestor;
  return static_cast<MTType*>(ancestor);
}

}  // namespace

// Passes over the whole table once per stage and creates the rows of that stage. The core's types
// must be in db_MetaInfo beforehand, and qs_FillMetaEnumerations has to come afterwards, since it
// skips slots that are still null.
void qs_FillMetaTypes(MTMeta* meta)
{
  // The table is in slot order, so one pass would not do: BOCode stands before BOString, its
  // ancestor, and would find that slot empty. Here BOString is made in pass 1 and BOCode in pass
  // 2. A row with a stage above 3 would never be created, so a new stage needs a higher bound.
  for (int stage = 1; stage <= 3; ++stage) {
    for (const qsTypeEntry& entry : kDomainTypes) {
      if (entry.stage != stage) continue;
      MTType* type = entry.create(meta, entry.number, RKString(entry.name), qsAncestor(entry), entry.length,
                                  entry.flags);
      // Stored even when null, so a failed creation does not stop the loop; types that build on
      // this slot in a later stage then get a null ancestor.
      qs_MetaInfo_.*entry.slot = type;
    }
  }
}
