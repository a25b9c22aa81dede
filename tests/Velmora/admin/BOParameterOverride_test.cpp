// Parameter value overrides: the resolution chain of the owner classes, the values and errors of
// the value setters, the removal of overrides, the exported accessors, and overrides kept by a save
// and a reload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "../classes/qsSchemaFixture.h"
#include "admin/BOParameter.h"
#include "admin/BOParameterOverride.h"
#include "admin/qsParameterTable.h"
#include "frame/qsCompleteMeta.h"
#include "lodestore/Persist.h"

namespace {

// Parameters of the override table used by name below.
constexpr unsigned kExpediteTolerance = 4759;
constexpr unsigned kPercentLimitIncreaseWTF = 4751;
constexpr unsigned kGenerateRcm = 4331;
constexpr unsigned kRcmAllocType = 4332;
constexpr unsigned kForecastTimeFence = 4329;
constexpr unsigned kFirmingTimeFence = 4330;
constexpr unsigned kQDSIntegration = 4336;
constexpr unsigned kNextPurchaseOrderNumber = 4307;

// The objects of a test world. Items of every kind sit in the warehouse of site S and in planning
// group G; the project item belongs to project P (of site S).
enum Who { kSKU, kProjectSKU, kFamily, kLonelySKU, kGroup, kSite, kProject, kOtherSite, kWhoCount };

// The level at which an override is placed.
enum Level { kOwn, kAtProject, kAtGroup, kAtSite };

// The rows of the override table for a parameter (one per owner class).
std::vector<const qsParameterOverrideRow*> RowsOf(unsigned number) {
  std::vector<const qsParameterOverrideRow*> rows;
  for (const qsParameterOverrideRow& row : qsParameterOverrideTable())
    if (row.number == number) rows.push_back(&row);
  return rows;
}
// The member type of a parameter's rows: durations are held by the long overrides, truth values are
// the core's bool.
int TypeSlotOf(unsigned number) { return RowsOf(number).front()->typeSlot; }
bool IsLongRow(unsigned number) {
  return TypeSlotOf(number) == qsSlot_BODuration || TypeSlotOf(number) == qsSlot_BOSDuration;
}
bool IsBoolRow(unsigned number) { return TypeSlotOf(number) == qsSlot_CoreBool; }
// The range of a parameter's enumeration member type, or null.
const MTTypeExtra_EnumRange* EnumRangeOf(unsigned number) {
  MTType* type = qsValueTypeOfSlot(TypeSlotOf(number));
  return type ? dynamic_cast<const MTTypeExtra_EnumRange*>(type->GetTypeExtra()) : nullptr;
}
// The error with which a parameter's member type refuses an override's value: 20855 for a negative
// duration (the forecast fence's signed duration takes any), 20221 for a value outside an enumeration
// or a truth value other than 0 and 1; 0 when it takes the value. The parameter's limits play no part.
int MemberTypeRefusal(unsigned number, std::int64_t value) {
  if (TypeSlotOf(number) == qsSlot_BODuration) return value < 0 ? 20855 : 0;
  if (IsBoolRow(number)) return value == 0 || value == 1 ? 0 : 20221;
  if (const MTTypeExtra_EnumRange* range = EnumRangeOf(number))
    return value < range->GetLow() || value > range->GetHigh() ? 20221 : 0;
  return 0;
}
// Values to try in an override of a parameter: those next to its member type's bounds and to the
// parameter's own limits, both sides.
std::vector<std::int32_t> ValuesToTry(unsigned number) {
  std::vector<std::int64_t> values = {-5, 0, 1, 7, 1000};
  if (const MTTypeExtra_EnumRange* range = EnumRangeOf(number))
    values.insert(values.end(), {range->GetLow() - 1, range->GetLow(), range->GetHigh(), range->GetHigh() + 1});
  for (const qsParameterRow& row : qsParameterTable)
    if (row.number == number)
      for (const char16_t* limit : {row.minValue, row.maxValue})
        if (bool whole = false; *limit)
          if (const std::int64_t bound = RKString(limit).AsInt64(&whole); whole)
            values.insert(values.end(), {bound - 1, bound + 1});
  std::vector<std::int32_t> out;
  for (std::int64_t v : values)
    if (v >= INT32_MIN && v <= INT32_MAX && std::find(out.begin(), out.end(), v) == out.end())
      out.push_back(static_cast<std::int32_t>(v));
  return out;
}
// A value that a parameter's member type takes (0 for a parameter outside the override table).
std::int32_t ValidValue(unsigned number) {
  const MTTypeExtra_EnumRange* range = RowsOf(number).empty() ? nullptr : EnumRangeOf(number);
  return range ? range->GetLow() : 0;
}
std::string TypeName(unsigned number) { return qsValueTypeOfSlot(TypeSlotOf(number))->GetTypeName().AsUTF8(); }

class BOParameterOverrideTest : public qsSchemaFixture {
 protected:
  void SetUp() override {
    qsSchemaFixture::SetUp();
    ASSERT_TRUE(plugin_->GetLoadErrors().empty());
    // A new database holds the system parameters once the create trap has run; built here when not.
    if (!DBIndex::Find(trn_, nullptr, qsBOParameter_MetaInfo_.primaryPV, &kExpediteTolerance)) {
      ASSERT_EQ(InitParameters(trn_), RKErrorID::SUCCESS);
    }
    BuildWorld();
  }

  void BuildWorld() {
    BOSiteI* site = AddSite(u"S");
    BOWarehouseI* warehouse = AddWarehouse(site, u"WH");
    BOProjectI* project = AddProject(site, u"P");
    BOPlanningWarehouseItemGroupI* group = AddGroup(u"G");
    BOWarehouseSKUItemI* sku = AddSKU(warehouse, u"SKU");
    auto* projectSku = BOProjectWarehouseSKUItemI::Add(trn_);
    projectSku->SetCode(trn_, RKString(u"PSKU"));
    projectSku->SetWarehouseP(trn_, warehouse);
    projectSku->SetProjectP(trn_, project);
    auto* family = BOWarehouseItemFamilyI::Add(trn_);
    family->SetCode(trn_, RKString(u"FAM"));
    family->SetWarehouseP(trn_, warehouse);
    for (BOWarehouseItemI* item : {static_cast<BOWarehouseItemI*>(sku), static_cast<BOWarehouseItemI*>(projectSku),
                                   static_cast<BOWarehouseItemI*>(family)})
      Join(item, group);
    who_[kSKU] = sku;
    who_[kProjectSKU] = projectSku;
    who_[kFamily] = family;
    who_[kGroup] = group;
    who_[kSite] = site;
    who_[kProject] = project;
    who_[kOtherSite] = AddSite(u"S2");
  }
  BOProjectI* AddProject(BOSiteI* site, const char16_t* code) {
    BOProjectI* project = BOProjectI::Add(trn_);
    project->SetCode(trn_, RKString(code));
    project->SetSiteP(trn_, site);
    return project;
  }
  BOPlanningWarehouseItemGroupI* AddGroup(const char16_t* code) {
    BOPlanningWarehouseItemGroupI* group = BOPlanningWarehouseItemGroupI::Add(trn_);
    group->SetCode(trn_, RKString(code));
    return group;
  }
  BOWarehouseSKUItemI* AddSKU(BOWarehouseI* warehouse, const char16_t* code) {
    return AddItem(warehouse, code);
  }
  void Join(BOWarehouseItemI* item, BOPlanningWarehouseItemGroupI* group) {
    ASSERT_TRUE(DBIndex::InsertRemove(trn_, item, qsBOWarehouseItem_MetaInfo_.warehouseItemGroupPV, group, true));
    DBVector entries;
    DBIndex::GetEntries(trn_, group, qsBOWarehouseItemGroup_MetaInfo_.warehouseItemPV, entries);
    if (std::find(entries.begin(), entries.end(), item) == entries.end()) {
      ASSERT_TRUE(DBIndex::InsertRemove(trn_, group, qsBOWarehouseItemGroup_MetaInfo_.warehouseItemPV, item, true));
    }
  }

  // The owner at a level of the chain of the SKU items (the project's for the project item).
  BO* Owner(Level level, Who subject) {
    switch (level) {
      case kOwn: return who_[subject];
      case kAtProject: return who_[kProject];
      case kAtGroup: return who_[kGroup];
      case kAtSite: return who_[kSite];
    }
    return nullptr;
  }

  // Places an override directly, through the override classes' interfaces, whatever the owner's
  // class: the class the row's members use.
  BOParameterValueOverride* Place(DBTransaction* trn, BO* owner, unsigned number, std::int32_t value) {
    auto* parameter = BOParameter::GetParameterFromNumber(trn, number);
    EXPECT_NE(parameter, nullptr);
    BOParameterValueOverride* pvo = nullptr;
    if (IsLongRow(number)) {
      auto* added = BOParameterValueOverrideLongI::Add(trn);
      added->SetValue(trn, value);
      pvo = static_cast<BOParameterValueOverride*>(static_cast<BOParameterValueOverrideI*>(added));
    } else {
      auto* added = BOParameterValueOverrideIntI::Add(trn);
      added->SetValue(trn, value);
      pvo = static_cast<BOParameterValueOverride*>(static_cast<BOParameterValueOverrideI*>(added));
    }
    pvo->SetBoP(trn, owner);
    pvo->SetParameterP(trn, parameter);
    return pvo;
  }

  // Sets the value an override row holds, through its class's interface.
  static void SetHeld(DBTransaction* trn, BOParameterValueOverride* pvo, std::int32_t value) {
    BOParameterValueOverrideI* row = pvo;
    if (pvo->GetClass()->IsDescendentOf(qs_MetaInfo_.BOParameterValueOverrideLongP))
      static_cast<BOParameterValueOverrideLongI*>(row)->SetValue(trn, value);
    else
      static_cast<BOParameterValueOverrideIntI*>(row)->SetValue(trn, value);
  }
  static std::int32_t Held(DBTransaction* trn, BOParameterValueOverride* pvo) {
    BOParameterValueOverrideI* row = pvo;
    if (pvo->GetClass()->IsDescendentOf(qs_MetaInfo_.BOParameterValueOverrideLongP))
      return static_cast<BOParameterValueOverrideLongI*>(row)->GetValue(trn);
    return static_cast<BOParameterValueOverrideIntI*>(row)->GetValue(trn);
  }

  // The value member and class-type member of a parameter on an object's class (null when the
  // class carries none).
  static MTMember* ValueMemberOf(const BO* obj, unsigned number, bool clsType = false) {
    for (const qsParameterOverrideRow* row : RowsOf(number))
      if (obj->GetClass()->IsDescendentOf(qsClassInSlot(row->ownerSlot)))
        return static_cast<MTClass*>(obj->GetClass())->FindMember(RKString(clsType ? row->clsTypeMember : row->member));
    return nullptr;
  }
  // Reads the effective value through the database's get operation on the computed member.
  std::int32_t Read(DBTransaction* trn, BO* obj, unsigned number) {
    MTMember* member = ValueMemberOf(obj, number);
    EXPECT_NE(member, nullptr) << number;
    if (!member) return -99;
    if (IsBoolRow(number)) {
      unsigned char flag = 7;
      DBValue slot(DBValue::BOOL, 0, &flag);
      obj->Get(trn, member, slot);
      return flag;
    }
    std::int32_t value = -99;
    DBValue slot(DBValue::INT, 0, &value);
    obj->Get(trn, member, slot);
    return value;
  }
  BOClassType Supplier(DBTransaction* trn, BO* obj, unsigned number) {
    MTMember* member = ValueMemberOf(obj, number, true);
    EXPECT_NE(member, nullptr) << number;
    std::int32_t cls = -1;
    DBValue slot(DBValue::INT, 0, &cls);
    if (member) obj->Get(trn, member, slot);
    return static_cast<BOClassType>(cls);
  }
  // Writes through the database's set operation on the computed member.
  void Write(DBTransaction* trn, BO* obj, unsigned number, std::int32_t value) {
    MTMember* member = ValueMemberOf(obj, number);
    ASSERT_NE(member, nullptr) << number;
    if (IsBoolRow(number)) {
      unsigned char flag = value ? 1 : 0;
      obj->Set(trn, member, DBValue(DBValue::BOOL, 0, &flag));
    } else {
      obj->Set(trn, member, DBValue(DBValue::INT, 0, &value));
    }
  }
  void Reset(DBTransaction* trn, BO* obj, unsigned number) {
    MTMember* member = ValueMemberOf(obj, number, true);
    ASSERT_NE(member, nullptr) << number;
    std::int32_t any = 12345;
    obj->Set(trn, member, DBValue(DBValue::INT, 0, &any));
  }

  // Saves the committed database to a new file and closes it; the file's path.
  std::string SaveAndClose() {
    char path[] = "/tmp/velmora-overrides-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    std::remove(path);
    EXPECT_TRUE(lodestore::SaveDatabase(db_.get(), path).Ok());
    db_.reset();
    return path;
  }

  static int OverrideCountIn(DBTransaction* trn, std::initializer_list<BO*> owners) {
    int count = 0;
    for (BO* owner : owners) count += DBIndex::Count(trn, owner, owner->GetParameterOverrideIndexP(trn));
    return count;
  }
  int OverrideCount(DBTransaction* trn) {
    int count = 0;
    for (BO* owner : who_)
      if (owner) count += OverrideCountIn(trn, {owner});
    return count;
  }
  // The errors of a transaction as text: number, object class and member.
  static std::string Describe(const DBTransaction* trn) {
    std::string text;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) {
      text += std::to_string(error->GetNumber());
      // Appended part by part: release builds misread "literal" + string as an overlapping copy.
      if (auto* e = dynamic_cast<DBError*>(error.GetPtr()); e && e->GetOwnerP()) {
        text += ' ';
        text += e->GetOwnerP()->GetClassP()->GetName().AsUTF8();
      }
      if (auto* f = dynamic_cast<DBErrorFld*>(error.GetPtr()); f && f->GetMemberP()) {
        text += '.';
        text += f->GetMemberP()->GetName().AsUTF8();
      }
      text += "; ";
    }
    return text;
  }
  static std::vector<int> ErrorNumbers(const DBTransaction* trn) {
    std::vector<int> numbers;
    for (const RKSmartPtr<RKErrorI>& error : trn->GetErrors()) numbers.push_back(error->GetNumber());
    return numbers;
  }

  BO* who_[kWhoCount] = {};  // kLonelySKU only in tests that commit nothing: it lacks a warehouse
};

// ---------------------------------------------------------------------------------------------
// The chain.

struct ChainCase {
  const char* name;
  Who subject;
  unsigned number;
  std::vector<std::pair<Level, std::int32_t>> overrides;
  std::int32_t value;
  BOClassType supplier;
};

TEST_F(BOParameterOverrideTest, EffectiveValueAndSupplierFollowTheChain) {
  const ChainCase cases[] = {
      {"system value, nothing overridden", kSKU, kExpediteTolerance, {}, 86400, CT_BOParameter},
      {"own override first", kSKU, kExpediteTolerance, {{kOwn, 11}, {kAtGroup, 33}, {kAtSite, 44}}, 11,
       CT_BOWarehouseSKUItem},
      {"project before group", kProjectSKU, kExpediteTolerance, {{kAtProject, 22}, {kAtGroup, 33}, {kAtSite, 44}}, 22,
       CT_BOProject},
      {"project item's own", kProjectSKU, kExpediteTolerance, {{kOwn, 5}, {kAtProject, 22}}, 5,
       CT_BOProjectWarehouseSKUItem},
      {"project not consulted for the firming fence", kProjectSKU, kFirmingTimeFence, {{kAtProject, 22}, {kAtGroup, 33}},
       33, CT_BOPlanningWarehouseItemGroup},
      {"a SKU item has no project: group", kSKU, kExpediteTolerance, {{kAtProject, 22}, {kAtGroup, 33}}, 33,
       CT_BOPlanningWarehouseItemGroup},
      {"group before site", kFamily, kForecastTimeFence, {{kAtGroup, -33}, {kAtSite, 44}}, -33,
       CT_BOPlanningWarehouseItemGroup},
      {"site last", kSKU, kGenerateRcm, {{kAtSite, 0}}, 0, CT_BOSite},
      {"family's own", kFamily, kRcmAllocType, {{kOwn, 3}, {kAtSite, 1}}, 3, CT_BOWarehouseItemFamily},
      {"percent limits: site", kProjectSKU, kPercentLimitIncreaseWTF, {{kAtSite, 7}}, 7, CT_BOSite},
      {"percent limits: system value", kSKU, kPercentLimitIncreaseWTF, {}, 2147483647, CT_BOParameter},
      {"firming fence default with a leading blank", kSKU, kFirmingTimeFence, {}, 2419200, CT_BOParameter},
      {"QDS integration: only the item's own", kSKU, kQDSIntegration, {{kAtGroup, 2}, {kAtSite, 2}}, 1,
       CT_BOParameter},
      {"QDS integration: the item's own", kSKU, kQDSIntegration, {{kOwn, 2}, {kAtSite, 1}}, 2, CT_BOWarehouseSKUItem},
      {"an item without warehouse or group", kLonelySKU, kExpediteTolerance, {{kAtGroup, 33}, {kAtSite, 44}}, 86400,
       CT_BOParameter},
      {"a group never asks its site", kGroup, kGenerateRcm, {{kAtSite, 0}}, 1, CT_BOParameter},
      {"a group's own", kGroup, kGenerateRcm, {{kOwn, 0}, {kAtSite, 1}}, 0, CT_BOPlanningWarehouseItemGroup},
      {"a project's own", kProject, kExpediteTolerance, {{kOwn, 9}, {kAtSite, 44}}, 9, CT_BOProject},
      {"a project never asks its site", kProject, kExpediteTolerance, {{kAtSite, 44}}, 86400, CT_BOParameter},
      {"a site's next number", kSite, kNextPurchaseOrderNumber, {}, 1, CT_BOParameter},
      {"a site's own next number", kSite, kNextPurchaseOrderNumber, {{kOwn, 1200}}, 1200, CT_BOSite},
      {"another site's override is not this site's", kOtherSite, kGenerateRcm, {{kAtSite, 0}}, 1, CT_BOParameter},
  };
  auto* lonely = BOWarehouseSKUItemI::Add(trn_);  // no warehouse, no site, no group
  lonely->SetCode(trn_, RKString(u"LONELY"));
  who_[kLonelySKU] = lonely;
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    DBTransaction* trn = DBTransaction::Begin(db_.get(), nullptr, RKString(u"case"), trn_, 0, nullptr);
    ASSERT_NE(trn, nullptr);
    for (const auto& [level, value] : c.overrides) Place(trn, Owner(level, c.subject), c.number, value);
    EXPECT_EQ(Read(trn, who_[c.subject], c.number), c.value);
    EXPECT_EQ(Supplier(trn, who_[c.subject], c.number), c.supplier);
    EXPECT_TRUE(trn->GetErrors().empty());
    trn->Rollback();
  }
}

// An override of the class that does not carry the row's kind is found, so the chain stops there
// and names its owner, but it gives no value: the caller's value at the object's own level, the
// system value further on.
TEST_F(BOParameterOverrideTest, AnOverrideOfTheWrongClassStopsTheChainWithoutAValue) {
  auto* item = static_cast<BOWarehouseItem*>(who_[kSKU]);
  auto* parameter = BOParameter::GetParameterFromNumber(trn_, kExpediteTolerance);
  auto* wrong = BOParameterValueOverrideIntI::Add(trn_);
  wrong->SetValue(trn_, 77);
  auto* pvo = static_cast<BOParameterValueOverride*>(static_cast<BOParameterValueOverrideI*>(wrong));
  pvo->SetBoP(trn_, who_[kGroup]);
  pvo->SetParameterP(trn_, parameter);
  Place(trn_, who_[kSite], kExpediteTolerance, 44);

  EXPECT_EQ(item->GetPVOExpediteTolerance(trn_), 86400);
  EXPECT_EQ(item->GetPVOExpediteToleranceClsType(trn_), CT_BOPlanningWarehouseItemGroup);

  // At the object's own level the value stays as the caller had it.
  pvo->SetBoP(trn_, item);
  std::int32_t value = 555;
  BOWarehouseItem::GetValuePVOExpediteTolerance(trn_, item, nullptr, &value);
  EXPECT_EQ(value, 555);
  long carried = 9;
  EXPECT_TRUE(FindGetParameterOverride(trn_, item, kExpediteTolerance, carried, GPVT_Default));
  EXPECT_EQ(carried, 9);

  // Writing through the row's setter reaches the same override and changes nothing.
  item->SetPVOExpediteTolerance(trn_, 100);
  EXPECT_EQ(wrong->GetValue(trn_), 77);
  EXPECT_EQ(item->FindParameterOverrideP(trn_, kExpediteTolerance), pvo);
}

// The interface takes any object as an override's owner; an owner of a class the relation leaves
// out (a calendar) fails the commit with the core's error, so that no load clears it later.
TEST_F(BOParameterOverrideTest, AnOwnerOfAClassWithoutOverridesFailsTheCommit) {
  ASSERT_FALSE(trn_->Commit(0)) << Describe(trn_);
  const struct {
    const char* what;
    std::function<BO*()> owner;
    bool commits;
  } cases[] = {
      {"site", [&] { return who_[kSite]; }, true},
      {"warehouse item", [&] { return who_[kSKU]; }, true},
      {"calendar",
       [&] {
         BOCalendarI* calendar = BOCalendarI::Add(trn_);
         calendar->SetCode(trn_, RKString(u"C"));
         calendar->SetSiteP(trn_, static_cast<BOSiteI*>(static_cast<BOSite*>(who_[kSite])));
         return static_cast<BO*>(static_cast<BOCalendar*>(calendar));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr);
    Place(trn_, c.owner(), kExpediteTolerance, 12);
    std::vector<std::int32_t> numbers;
    EXPECT_EQ(trn_->Commit(0), !c.commits);
    for (const auto& e : trn_->GetErrors()) numbers.push_back(e->GetNumber());
    EXPECT_EQ(numbers, c.commits ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{LS_ERR_LINK_CLASS});
  }
  trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr);
}

// An override is of its parameter's override class and holds what the owners' member takes: one of
// another class fails the commit with 20220, and else a value the member type refuses with the error
// of the member's setter (20855 a negative duration, 20221 a value outside an enumeration or a truth
// value other than 0 and 1), whether the override is added, pointed at the parameter, given the value
// or added by a transaction nested in another; nothing is left. The parameter's minimum and maximum do
// not bound an override. An override of a parameter outside the override table takes either class and
// any value. Every parameter of the table with each override class and values at the bounds of its
// member type and of its limits.
TEST_F(BOParameterOverrideTest, AnOverrideOfAnotherClassOrOfAValueItsMemberRefusesFailsTheCommit) {
  ASSERT_FALSE(trn_->Commit(0)) << Describe(trn_);
  constexpr unsigned kOutsideTheTable = 4102;  // PE_DEFAULT_CONSISTENT_DISPATCHING: no owner reads it
  struct Case {
    unsigned number;
    bool asLong;
    std::int32_t value;
    int error;  // 0: the commit takes it
  };
  std::vector<Case> cases{{kOutsideTheTable, true, -5, 0}, {kOutsideTheTable, false, 99, 0}};
  for (const qsParameterOverrideRow& row : qsParameterOverrideTable())
    if (RowsOf(row.number).front() == &row)  // each parameter once
      for (bool asLong : {true, false})
        for (std::int32_t value : ValuesToTry(row.number))
          cases.push_back({row.number, asLong, value,
                           asLong != IsLongRow(row.number) ? 20220 : MemberTypeRefusal(row.number, value)});
  auto count = [&](int error) {
    return std::count_if(cases.begin(), cases.end(), [&](const Case& c) { return c.error == error; });
  };
  ASSERT_GT(count(0), 21);
  ASSERT_GT(count(20855), 5);
  ASSERT_GT(count(20221), 10);
  BO* site = who_[kSite];
  auto begin = [&](DBTransaction* parent = nullptr) {
    return DBTransaction::Begin(db_.get(), nullptr, RKString(u"case"), parent, 0, nullptr);
  };
  auto add = [&](DBTransaction* trn, bool asLong, unsigned number, std::int32_t value) {
    MTClassI* cls = asLong ? qs_MetaInfo_.BOParameterValueOverrideLongP : qs_MetaInfo_.BOParameterValueOverrideIntP;
    auto* pvo = static_cast<BOParameterValueOverride*>(DBLObj::Add(trn, cls));
    SetHeld(trn, pvo, value);
    pvo->SetBoP(trn, site);
    pvo->SetParameterP(trn, BOParameter::GetParameterFromNumber(trn, number));
    return pvo;
  };
  enum Mode { kAdded, kPointedAt, kNested, kValueSet };
  for (const Case& c : cases)
    for (Mode mode : {kAdded, kPointedAt, kNested, kValueSet}) {
      SCOPED_TRACE(std::to_string(c.number) + (c.asLong ? " long " : " int ") + std::to_string(c.value) + " mode " +
                   std::to_string(mode));
      if (mode == kValueSet && c.error == 20220) continue;  // no such override is ever committed
      // Committed first: for kPointedAt an override of the parameter outside the table, holding the
      // case's value; for kValueSet one of the case's parameter holding a value that it takes.
      const unsigned first = mode == kPointedAt ? kOutsideTheTable : c.number;
      const std::int32_t before = mode == kPointedAt ? c.value : ValidValue(c.number);
      if (mode == kPointedAt || mode == kValueSet) {
        DBTransaction* trn = begin();
        add(trn, c.asLong, first, before);
        ASSERT_FALSE(trn->Commit(0)) << Describe(trn);
      }
      DBTransaction* trn = begin();
      DBTransaction* inner = mode == kNested ? begin(trn) : trn;
      if (mode == kPointedAt || mode == kValueSet) {
        auto* pvo = static_cast<BOParameterValueOverride*>(site->FindParameterOverrideP(trn, first));
        ASSERT_NE(pvo, nullptr);
        if (mode == kPointedAt) pvo->SetParameterP(trn, BOParameter::GetParameterFromNumber(trn, c.number));
        else SetHeld(trn, pvo, c.value);
      } else {
        add(inner, c.asLong, c.number, c.value);
      }
      DBTransaction* failedIn = nullptr;
      if (inner != trn && inner->Commit(0))
        failedIn = inner;
      else if (trn->Commit(0))
        failedIn = trn;
      EXPECT_EQ(failedIn != nullptr, c.error != 0);
      if (failedIn) {
        EXPECT_EQ(ErrorNumbers(failedIn), std::vector<int>{c.error}) << Describe(failedIn);
        const std::vector<RKString> params = failedIn->GetErrors().front()->GetParams();
        if (c.error == 20220) {
          ASSERT_EQ(params.size(), 4u);
          EXPECT_EQ(params[0].AsUTF8(), std::to_string(c.number));
          EXPECT_EQ(params[2].AsUTF8(), c.asLong ? "BOParameterValueOverrideLong" : "BOParameterValueOverrideInt");
          EXPECT_EQ(params[3].AsUTF8(), c.asLong ? "BOParameterValueOverrideInt" : "BOParameterValueOverrideLong");
        } else if (c.error == 20221) {
          ASSERT_EQ(params.size(), 4u);
          EXPECT_EQ(params[0].AsUTF8(), std::to_string(c.value));
          EXPECT_EQ(params[1].AsUTF8(), std::to_string(c.number));
          EXPECT_EQ(params[2].AsUTF8(), TypeName(c.number));
        }
        if (failedIn == inner) trn->Rollback(true);
      }
      // What stays committed: the override as the case made it, or what was committed before.
      DBTransaction* read = begin();
      auto* own = static_cast<BOParameterValueOverride*>(site->FindParameterOverrideP(read, c.number));
      EXPECT_EQ(own != nullptr, c.error == 0 || mode == kValueSet);
      if (own) {
        EXPECT_EQ(Held(read, own), c.error == 0 ? c.value : before);
      }
      if (c.number != kOutsideTheTable) {
        EXPECT_EQ(site->FindParameterOverrideP(read, kOutsideTheTable) != nullptr, mode == kPointedAt && c.error != 0);
      }
      site->ResetParameterOverride(read, c.number);
      site->ResetParameterOverride(read, kOutsideTheTable);
      ASSERT_FALSE(read->Commit(0)) << Describe(read);
    }
  trn_ = begin();
}

TEST_F(BOParameterOverrideTest, FindGetParameterOverrideModes) {
  BO* site = who_[kSite];
  int value = 123;
  EXPECT_FALSE(FindGetParameterOverride(trn_, site, kGenerateRcm, value, GPVT_NoDefault));
  EXPECT_EQ(value, 123);
  EXPECT_FALSE(FindGetParameterOverride(trn_, site, kGenerateRcm, value, GPVT_Default));
  EXPECT_EQ(value, 1);
  Place(trn_, site, kGenerateRcm, 5);
  bool flag = false;
  EXPECT_TRUE(FindGetParameterOverride(trn_, site, kGenerateRcm, flag, GPVT_NoDefault));
  EXPECT_TRUE(flag);  // any value but 0 is true
  auto kind = static_cast<BORcmAllocType>(0);
  EXPECT_TRUE(FindGetParameterOverride(trn_, site, kGenerateRcm, kind, GPVT_Default));
  EXPECT_EQ(static_cast<int>(kind), 5);
}

// ---------------------------------------------------------------------------------------------
// Writing and removing.

TEST_F(BOParameterOverrideTest, SettingTwiceKeepsOneOverrideWithTheSecondValue) {
  auto* site = static_cast<BOSiteI*>(who_[kSite]);
  site->SetPVOExpediteTolerance(trn_, 100);
  site->SetPVOExpediteTolerance(trn_, 200);
  EXPECT_EQ(DBIndex::Count(trn_, site, qsBOGeoLocation_MetaInfo_.parameterValueOverridePV), 1);
  EXPECT_EQ(site->GetPVOExpediteTolerance(trn_), 200);
  auto* pvo = site->FindParameterOverrideP(trn_, kExpediteTolerance);
  ASSERT_NE(pvo, nullptr);
  EXPECT_EQ(pvo->GetClass(), qs_MetaInfo_.BOParameterValueOverrideLongP);
  EXPECT_EQ(pvo->GetBoP(trn_), static_cast<BOI*>(static_cast<BO*>(site)));
  EXPECT_EQ(pvo->GetParameterP(trn_), BOParameter::GetParameterFromNumber(trn_, kExpediteTolerance));
  EXPECT_FALSE(trn_->Commit(0)) << Describe(trn_);
}

TEST_F(BOParameterOverrideTest, TruthValuesAreStoredAsOneAndZero) {
  auto* group = static_cast<BOPlanningWarehouseItemGroupI*>(who_[kGroup]);
  group->SetPVOUserControlled(trn_, true);
  auto* pvo = static_cast<BO*>(group)->FindParameterOverrideP(trn_, 4335);
  ASSERT_NE(pvo, nullptr);
  EXPECT_EQ(pvo->GetClass(), qs_MetaInfo_.BOParameterValueOverrideIntP);
  EXPECT_EQ(static_cast<BOParameterValueOverrideIntI*>(static_cast<BOParameterValueOverrideI*>(pvo))->GetValue(trn_), 1);
  group->SetPVOUserControlled(trn_, false);
  EXPECT_EQ(static_cast<BOParameterValueOverrideIntI*>(static_cast<BOParameterValueOverrideI*>(pvo))->GetValue(trn_), 0);
  EXPECT_FALSE(group->GetPVOUserControlled(trn_));
  EXPECT_EQ(group->GetPVOUserControlledClsType(trn_), CT_BOPlanningWarehouseItemGroup);
}

TEST_F(BOParameterOverrideTest, TheSetterWritesOnlyTheObjectsOwnOverride) {
  auto* item = static_cast<BOWarehouseItemI*>(who_[kSKU]);
  Place(trn_, who_[kSite], kFirmingTimeFence, 44);
  item->SetPVOFirmingTimeFence(trn_, 10);
  EXPECT_EQ(static_cast<BOSiteI*>(who_[kSite])->GetPVOFirmingTimeFence(trn_), 44);
  EXPECT_EQ(item->GetPVOFirmingTimeFence(trn_), 10);
  EXPECT_EQ(item->GetPVOFirmingTimeFenceClsType(trn_), CT_BOWarehouseSKUItem);
}

TEST_F(BOParameterOverrideTest, ResetRemovesTheOwnOverrideAndTheChainFallsBack) {
  auto* item = static_cast<BOWarehouseItemI*>(who_[kSKU]);
  auto* site = static_cast<BOSiteI*>(who_[kSite]);
  site->SetPVOExpediteTolerance(trn_, 44);
  item->SetPVOExpediteTolerance(trn_, 11);
  EXPECT_EQ(item->GetPVOExpediteTolerance(trn_), 11);
  item->ResetPVOExpediteTolerance(trn_);
  EXPECT_EQ(item->GetPVOExpediteTolerance(trn_), 44);
  EXPECT_EQ(item->GetPVOExpediteToleranceClsType(trn_), CT_BOSite);
  item->ResetPVOExpediteTolerance(trn_);  // nothing left to remove
  EXPECT_EQ(site->GetPVOExpediteTolerance(trn_), 44);
  EXPECT_FALSE(static_cast<BO*>(item)->ResetParameterOverride(trn_, kExpediteTolerance));

  // Through the database: writing the class-type member, with any value, removes.
  Write(trn_, who_[kSite], kGenerateRcm, 0);
  EXPECT_EQ(Supplier(trn_, who_[kSite], kGenerateRcm), CT_BOSite);
  Reset(trn_, who_[kSite], kGenerateRcm);
  EXPECT_EQ(Supplier(trn_, who_[kSite], kGenerateRcm), CT_BOParameter);
  EXPECT_EQ(Read(trn_, who_[kSite], kGenerateRcm), 1);
  EXPECT_TRUE(trn_->GetErrors().empty());
}

TEST_F(BOParameterOverrideTest, RollbackTakesBackAddedChangedAndRemovedOverrides) {
  auto* site = static_cast<BOSiteI*>(who_[kSite]);
  site->SetPVOConfirmingTimeFence(trn_, 100);
  site->SetPVOSafetyStockUse(trn_, static_cast<BOSafetyStockUse>(2));
  ASSERT_FALSE(trn_->Commit(0));
  trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"next"), nullptr, 0, nullptr);
  site->SetPVOConfirmingTimeFence(trn_, 200);
  site->ResetPVOSafetyStockUse(trn_);
  site->SetPVONextManufacturingOrderNumber(trn_, 70);
  EXPECT_EQ(site->GetPVOConfirmingTimeFence(trn_), 200);
  EXPECT_EQ(site->GetPVOSafetyStockUseClsType(trn_), CT_BOParameter);
  trn_->Rollback();
  trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"after"), nullptr, 0, nullptr);
  EXPECT_EQ(site->GetPVOConfirmingTimeFence(trn_), 100);
  EXPECT_EQ(static_cast<int>(site->GetPVOSafetyStockUse(trn_)), 2);
  EXPECT_EQ(site->GetPVONextManufacturingOrderNumberClsType(trn_), CT_BOParameter);
  EXPECT_EQ(site->GetPVONextManufacturingOrderNumber(trn_), 1);
}

// ---------------------------------------------------------------------------------------------
// Refused values.

struct RefusedCase {
  const char* name;
  Who subject;
  unsigned number;
  std::int32_t value;
  int error;  // 0: accepted
};

TEST_F(BOParameterOverrideTest, ValuesTheMemberTypeRefusesLeaveAFieldErrorAndNoOverride) {
  const RefusedCase cases[] = {
      {"negative expedite tolerance on an item", kSKU, kExpediteTolerance, -1, 20855},
      {"negative postpone tolerance on a project", kProject, 4760, -3600, 20855},
      {"negative firming fence on a site", kSite, kFirmingTimeFence, -5, 20855},
      {"negative confirming fence on a group", kGroup, 4328, -1, 20855},
      {"negative purchase-order confirming fence on a family", kFamily, 4342, -2147483647 - 1, 20855},
      {"a zero duration is a duration", kSKU, kExpediteTolerance, 0, 0},
      {"the forecast fence may be negative", kSKU, kForecastTimeFence, -86400, 0},
      {"a negative percentage: the core's integer", kSite, 4749, -5, 0},
      {"a percentage above the parameter's maximum", kSKU, 4749, 500, 0},
      {"an allocation type outside its enumeration", kSite, kRcmAllocType, 99, 20221},
      {"an allocation type of 0", kGroup, kRcmAllocType, 0, 20221},
      {"a sourcing method above the parameter's maximum, of its enumeration", kFamily, 4333, 6, 0},
      {"a safety stock use outside its enumeration", kSKU, 4337, 4, 20221},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    DBTransaction* trn = DBTransaction::Begin(db_.get(), nullptr, RKString(u"case"), trn_, 0, nullptr);
    ASSERT_NE(trn, nullptr);
    Write(trn, who_[c.subject], c.number, c.value);
    if (c.error == 0) {
      EXPECT_TRUE(trn->GetErrors().empty());
      EXPECT_EQ(Read(trn, who_[c.subject], c.number), c.value);
      EXPECT_NE(who_[c.subject]->FindParameterOverrideP(trn, c.number), nullptr);
    } else {
      ASSERT_EQ(trn->GetErrors().size(), 1u);
      const RKSmartPtr<RKErrorI> error = trn->GetErrors().front();
      EXPECT_EQ(error->GetNumber(), c.error);
      EXPECT_EQ(error->GetSeverity(), RKErrorI::E_NORMAL);
      auto* field = dynamic_cast<DBErrorFld*>(error.GetPtr());
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->GetMemberP(), ValueMemberOf(who_[c.subject], c.number));
      EXPECT_EQ(field->GetOwnerP(), who_[c.subject]);
      EXPECT_EQ(OverrideCount(trn), 0);
    }
    trn->Rollback();
  }
}

// The exported setter names the value member of its own class in the error.
TEST_F(BOParameterOverrideTest, TheExportedSetterNamesItsMemberInTheError) {
  auto* item = static_cast<BOWarehouseItemI*>(who_[kSKU]);
  item->SetPVOExpediteTolerance(trn_, -1);
  ASSERT_EQ(ErrorNumbers(trn_), std::vector<int>{20855});
  auto* field = dynamic_cast<DBErrorFld*>(trn_->GetErrors().front().GetPtr());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetMemberP(),
            static_cast<MTClass*>(qsClassInSlot(qsSlot_BOWarehouseItem))->FindMember(RKString(u"PVOExpediteTolerance")));
  EXPECT_EQ(OverrideCount(trn_), 0);
  EXPECT_EQ(item->GetPVOExpediteToleranceClsType(trn_), CT_BOParameter);
}

// Without a transaction the accessors read nothing and change nothing.
TEST_F(BOParameterOverrideTest, WithoutATransactionNothingIsReadOrWritten) {
  auto* site = static_cast<BOSiteI*>(who_[kSite]);
  site->SetPVOFirmingTimeFence(trn_, 60);
  const RKSmartPtr<DBTransactionI> none;
  EXPECT_EQ(site->GetPVOFirmingTimeFence(none), 0);
  EXPECT_EQ(site->GetPVOFirmingTimeFenceClsType(none), CT_BOParameter);
  site->SetPVOFirmingTimeFence(none, 120);
  site->ResetPVOFirmingTimeFence(none);
  EXPECT_EQ(site->GetPVOFirmingTimeFence(trn_), 60);
  long value = 5;
  EXPECT_FALSE(FindGetParameterOverride(nullptr, who_[kSite], kFirmingTimeFence, value, GPVT_Default));
  EXPECT_EQ(value, 5);
}

// A parameter that is not stored: error 20209, the value 0 and the system as supplier, and no
// override is made.
TEST_F(BOParameterOverrideTest, AMissingParameterReadsAsZeroAndTakesNoOverride) {
  auto* site = static_cast<BOSiteI*>(who_[kSite]);
  ASSERT_TRUE(BOParameter::GetParameterFromNumber(trn_, kNextPurchaseOrderNumber)->Del(trn_));
  EXPECT_EQ(site->GetPVONextPurchaseOrderNumber(trn_), 0);
  EXPECT_EQ(site->GetPVONextPurchaseOrderNumberClsType(trn_), CT_BOParameter);
  site->SetPVONextPurchaseOrderNumber(trn_, 40);
  EXPECT_EQ(OverrideCount(trn_), 0);
  std::vector<int> numbers = ErrorNumbers(trn_);
  EXPECT_NE(std::find(numbers.begin(), numbers.end(), 20209), numbers.end());
  site->ResetPVONextPurchaseOrderNumber(trn_);
}

// A parameter found under another code when the parameters are built again (a renamed
// declaration) is the same parameter: its value and the overrides that name it stay.
TEST_F(BOParameterOverrideTest, AParameterDeclaredUnderANewCodeKeepsItsOverrides) {
  auto* site = static_cast<BOSiteI*>(who_[kSite]);
  auto* item = static_cast<BOWarehouseItemI*>(who_[kSKU]);
  site->SetPVOGenerateRcm(trn_, false);
  item->SetPVOExpediteTolerance(trn_, 3600);
  BOParameter* generateRcm = BOParameter::GetParameterFromNumber(trn_, kGenerateRcm);
  BOParameter* expedite = BOParameter::GetParameterFromNumber(trn_, kExpediteTolerance);
  // Declared under other codes, as an earlier module could have.
  for (BOParameter* p : {generateRcm, expedite})
    BOParameter::AddParameter(trn_, RKString(p == generateRcm ? u"SYS_GenerateRecommendations" : u"REQ_OldExpedite"),
                              p->GetNumber(trn_), p->GetType(trn_), p->GetDefaultValue(trn_), p->GetMinValue(trn_),
                              p->GetMaxValue(trn_), p->GetGroup(trn_), p->GetTypeBaseNumber(trn_),
                              p->GetHelpMsgBaseNumber(trn_));
  ASSERT_FALSE(trn_->Commit(0)) << Describe(trn_);

  trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"rebuild"), nullptr, 0, nullptr);
  ASSERT_EQ(InitParameters(trn_), RKErrorID::SUCCESS);
  for (BOParamGroup group : {PG_PlanningEngine, PG_DynamicPlanning, PG_REQEngine, PG_System, PG_PlanAssessment,
                             PG_Integration})
    BOParameter::RemoveObsolete(trn_, group);
  ASSERT_FALSE(trn_->Commit(0)) << Describe(trn_);

  trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"read"), nullptr, 0, nullptr);
  EXPECT_EQ(BOParameter::GetParameterFromNumber(trn_, kGenerateRcm), generateRcm);
  EXPECT_EQ(generateRcm->GetCode(trn_).AsUTF8(), "SYS_GenerateRcm");
  EXPECT_EQ(expedite->GetCode(trn_).AsUTF8(), "REQ_ExpediteTolerance");
  EXPECT_FALSE(site->GetPVOGenerateRcm(trn_));
  EXPECT_EQ(site->GetPVOGenerateRcmClsType(trn_), CT_BOSite);
  EXPECT_EQ(item->GetPVOExpediteTolerance(trn_), 3600);
  EXPECT_EQ(item->GetPVOExpediteToleranceClsType(trn_), CT_BOWarehouseSKUItem);
  EXPECT_EQ(OverrideCount(trn_), 2);
}

// ---------------------------------------------------------------------------------------------
// Saved and reloaded.

TEST_F(BOParameterOverrideTest, OverridesAreSavedAndReloaded) {
  auto* item = static_cast<BOWarehouseItemI*>(who_[kProjectSKU]);
  static_cast<BOProjectI*>(who_[kProject])->SetPVOPostponeTolerance(trn_, 7200);
  static_cast<BOPlanningWarehouseItemGroupI*>(who_[kGroup])->SetPVORcmAllocType(trn_, static_cast<BORcmAllocType>(3));
  static_cast<BOSiteI*>(who_[kSite])->SetPVONextSubstitutionOrderNumber(trn_, 900);
  item->SetPVOGenerateRcm(trn_, false);
  ASSERT_FALSE(trn_->Commit(0)) << Describe(trn_);
  trn_ = nullptr;
  std::uint32_t ids[kWhoCount];
  for (int i = 0; i < kWhoCount; ++i) ids[i] = who_[i] ? who_[i]->GetObjectID() : 0;

  const std::string path = SaveAndClose();

  std::unique_ptr<DBDatabase> loaded;
  const lodestore::PersistResult result = lodestore::LoadDatabase(meta_.get(), path, RKString(u"reloaded"), loaded);
  ASSERT_TRUE(result.Ok()) << result.message;
  db_ = std::move(loaded);
  DBTransaction* trn = DBTransaction::Begin(db_.get(), nullptr, RKString(u"read"), nullptr, 0, nullptr);
  ASSERT_NE(trn, nullptr);
  // Objects keep their ids across a save and a load.
  auto reloaded = [&](Who who) { return static_cast<BO*>(DBLObj::GetPFromID(trn, ids[who])); };
  auto* project = static_cast<BOProjectI*>(reloaded(kProject));
  auto* group = static_cast<BOPlanningWarehouseItemGroupI*>(reloaded(kGroup));
  auto* site = static_cast<BOSiteI*>(reloaded(kSite));
  auto* projectItem = static_cast<BOWarehouseItemI*>(reloaded(kProjectSKU));
  ASSERT_TRUE(project && group && site && projectItem);
  EXPECT_EQ(project->GetPVOPostponeTolerance(trn), 7200);
  EXPECT_EQ(projectItem->GetPVOPostponeTolerance(trn), 7200);
  EXPECT_EQ(projectItem->GetPVOPostponeToleranceClsType(trn), CT_BOProject);
  EXPECT_EQ(static_cast<int>(group->GetPVORcmAllocType(trn)), 3);
  EXPECT_EQ(static_cast<int>(projectItem->GetPVORcmAllocType(trn)), 3);
  EXPECT_EQ(site->GetPVONextSubstitutionOrderNumber(trn), 900);
  EXPECT_FALSE(projectItem->GetPVOGenerateRcm(trn));
  EXPECT_EQ(projectItem->GetPVOGenerateRcmClsType(trn), CT_BOProjectWarehouseSKUItem);
  EXPECT_EQ(OverrideCountIn(trn, {project, group, site, projectItem}), 4);
  EXPECT_TRUE(trn->GetErrors().empty());
  trn->Rollback();
  std::remove(path.c_str());
}

// A file that holds an override of another class than its parameter's (written before commits
// refused one): the load sets its row aside, saying why; the owner reads past it, and its setter makes
// an override of the parameter's class, which a save and a load keep.
TEST_F(BOParameterOverrideTest, ALoadSetsAsideAnOverrideOfAnotherClassThanItsParameters) {
  auto* site = static_cast<BOSiteI*>(who_[kSite]);
  auto* wrong = BOParameterValueOverrideLongI::Add(trn_);
  wrong->SetValue(trn_, 0);
  auto* pvo = static_cast<BOParameterValueOverride*>(static_cast<BOParameterValueOverrideI*>(wrong));
  pvo->SetBoP(trn_, site);
  pvo->SetParameterP(trn_, BOParameter::GetParameterFromNumber(trn_, 4102));  // no owner reads it: any class
  ASSERT_FALSE(trn_->Commit(0)) << Describe(trn_);
  trn_ = nullptr;
  const std::uint32_t siteId = site->GetObjectID();
  const std::string row = std::to_string(pvo->GetObjectID());

  const std::string path = SaveAndClose();
  sqlite3* file = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &file), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(file,
                         "UPDATE \"BOParameterValueOverrideLong\" SET \"parameterP\" = "
                         "(SELECT id FROM \"BOParameter\" WHERE number = 4331)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(file);

  auto load = [&](const std::string& expected) {
    std::unique_ptr<DBDatabase> loaded;
    const lodestore::PersistResult result = lodestore::LoadDatabase(meta_.get(), path, RKString(u"reloaded"), loaded);
    ASSERT_TRUE(result.Ok()) << result.message;
    std::string warnings;
    for (const std::string& w : result.warnings) warnings += w + "\n";
    EXPECT_NE(warnings.find(expected), std::string::npos) << warnings;
    db_ = std::move(loaded);
  };
  load("table 'BOParameterValueOverrideLong', row " + row +
       ": an override of parameter 4331 SYS_GenerateRcm, whose overrides are of class BOParameterValueOverrideInt, "
       "would never be read (error 20220); the row is set aside in table 'BOParameterValueOverrideLong$aside'\n");
  DBTransaction* trn = DBTransaction::Begin(db_.get(), nullptr, RKString(u"fix"), nullptr, 0, nullptr);
  auto* loadedSite = static_cast<BOSiteI*>(static_cast<BO*>(DBLObj::GetPFromID(trn, siteId)));
  ASSERT_NE(loadedSite, nullptr);
  EXPECT_TRUE(loadedSite->GetPVOGenerateRcm(trn));  // the system value
  EXPECT_EQ(loadedSite->GetPVOGenerateRcmClsType(trn), CT_BOParameter);
  loadedSite->SetPVOGenerateRcm(trn, false);
  ASSERT_FALSE(trn->Commit(0)) << Describe(trn);
  ASSERT_TRUE(lodestore::SaveDatabase(db_.get(), path).Ok());
  db_.reset();

  load("table 'BOParameterValueOverrideLong$aside' holds 1 row set aside at an earlier load");
  trn = DBTransaction::Begin(db_.get(), nullptr, RKString(u"read"), nullptr, 0, nullptr);
  loadedSite = static_cast<BOSiteI*>(static_cast<BO*>(DBLObj::GetPFromID(trn, siteId)));
  ASSERT_NE(loadedSite, nullptr);
  EXPECT_FALSE(loadedSite->GetPVOGenerateRcm(trn));
  BOParameterValueOverride* own = static_cast<BO*>(loadedSite)->FindParameterOverrideP(trn, kGenerateRcm);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetClass(), qs_MetaInfo_.BOParameterValueOverrideIntP);
  trn->Rollback();
  std::remove(path.c_str());
  trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr);
}

// A file whose overrides a commit would refuse (of another class than their parameter's, or holding
// a value that their member type does not take) loads with each such row set aside, the warning naming
// the reason; every other row loads, the parameter's limits aside, and so does the row that shares its
// owner and parameter with a row set aside (of a lower id). The next load counts the rows aside.
TEST_F(BOParameterOverrideTest, ALoadSetsAsideTheOverridesACommitRefusesAndKeepsTheOthers) {
  struct Row {
    const char* name;
    unsigned number;         // its parameter at the commit, whose override class it is of
    std::int32_t committed;  // its value at the commit
    unsigned numberInFile;   // what the file then holds
    std::int32_t valueInFile;
    const char* reason;      // of the warning; null: the row loads
  };
  const Row rows[] = {
      {"another class, before the row of its parameter", kExpediteTolerance, 0, kGenerateRcm, 0,
       "an override of parameter 4331 SYS_GenerateRcm, whose overrides are of class BOParameterValueOverrideInt, "
       "would never be read (error 20220)"},
      {"the row of its parameter", kGenerateRcm, 0, kGenerateRcm, 0, nullptr},
      {"a negative duration", 4760, 3600, 4760, -5,
       "an override of parameter 4760 REQ_PostponeTolerance holds -5, which its member type BODuration does not take "
       "(error 20855)"},
      {"outside the enumeration", kRcmAllocType, 2, kRcmAllocType, 99,
       "an override of parameter 4332 SYS_RcmAllocType holds 99, which its member type BORcmAllocType does not take: "
       "it takes 1 to 3 (error 20221)"},
      {"a truth value of 7", 4335, 1, 4335, 7,
       "an override of parameter 4335 SYS_UserControlled holds 7, which its member type bool does not take: it takes "
       "0 (false) or 1 (true) (error 20221)"},
      {"a percentage above the parameter's maximum", 4749, 5, 4749, 500, nullptr},
      {"a sourcing method above the parameter's maximum", 4333, 1, 4333, 6, nullptr},
  };
  std::vector<std::string> ids;
  for (const Row& row : rows) ids.push_back(std::to_string(Place(trn_, who_[kSite], row.number, row.committed)->GetObjectID()));
  ASSERT_FALSE(trn_->Commit(0)) << Describe(trn_);
  trn_ = nullptr;
  const std::uint32_t siteId = who_[kSite]->GetObjectID();
  auto tableOf = [](const Row& row) {
    return std::string(IsLongRow(row.number) ? "BOParameterValueOverrideLong" : "BOParameterValueOverrideInt");
  };

  const std::string path = SaveAndClose();
  std::string sql;
  for (std::size_t i = 0; i < std::size(rows); ++i)
    sql += "UPDATE \"" + tableOf(rows[i]) + "\" SET value = " + std::to_string(rows[i].valueInFile) +
           ", \"parameterP\" = (SELECT id FROM \"BOParameter\" WHERE number = " + std::to_string(rows[i].numberInFile) +
           ") WHERE id = " + ids[i] + ";";
  sqlite3* file = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &file), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(file, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(file);
  sqlite3_close(file);

  auto load = [&]() {
    std::unique_ptr<DBDatabase> loaded;
    const lodestore::PersistResult result = lodestore::LoadDatabase(meta_.get(), path, RKString(u"reloaded"), loaded);
    EXPECT_TRUE(result.Ok()) << result.message;
    std::string warnings;
    for (const std::string& w : result.warnings) warnings += w + "\n";
    db_ = std::move(loaded);
    return warnings;
  };
  const std::string warnings = load();
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(warnings.find("already exists"), std::string::npos) << warnings;
  DBTransaction* trn = DBTransaction::Begin(db_.get(), nullptr, RKString(u"read"), nullptr, 0, nullptr);
  auto* site = static_cast<BO*>(DBLObj::GetPFromID(trn, siteId));
  ASSERT_NE(site, nullptr);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const std::string table = tableOf(row);
    if (row.reason) {
      EXPECT_NE(warnings.find("table '" + table + "', row " + ids[i] + ": " + row.reason + "; the row is set aside in table '" +
                              table + "$aside'\n"),
                std::string::npos)
          << warnings;
      EXPECT_EQ(DBLObj::GetPFromID(trn, static_cast<std::uint32_t>(std::stoul(ids[i]))), nullptr);
    } else {
      EXPECT_EQ(warnings.find("row " + ids[i] + ":"), std::string::npos) << warnings;
      EXPECT_EQ(Read(trn, site, row.numberInFile), row.valueInFile);
      EXPECT_EQ(Supplier(trn, site, row.numberInFile), CT_BOSite);
    }
  }
  // The owner of a row set aside reads the system value.
  EXPECT_EQ(Read(trn, site, 4760), 86400);
  EXPECT_EQ(Supplier(trn, site, kRcmAllocType), CT_BOParameter);
  trn->Rollback();
  db_.reset();

  const std::string again = load();
  for (const char* table : {"BOParameterValueOverrideLong", "BOParameterValueOverrideInt"})
    EXPECT_NE(again.find("table '" + std::string(table) + "$aside' holds 2 rows set aside at an earlier load"),
              std::string::npos)
        << again;
  std::remove(path.c_str());
  trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr);
}

// An override whose stored value cannot be read (a text, a real in the integer column, a number
// beyond 32 bits, NULL) would give its owner 0, a value nobody stored: the load sets the row aside as
// it stands, saying what it holds, and the owner reads past it. A save leaves the row aside as it is.
TEST_F(BOParameterOverrideTest, ALoadSetsAsideAnOverrideWhoseValueCannotBeRead) {
  struct Case {
    const char* name;
    const char* sql;     // the value written into the file
    const char* holds;   // of the warning
    const char* stored;  // the value's type and text in the aside table
  };
  const Case cases[] = {
      {"a text", "'true'", "holds 'true', which is no integer of 32 bits", "text true"},
      {"a real", "1.5", "holds 1.5, which is no integer of 32 bits", "real 1.5"},
      {"beyond 32 bits", "4294967297", "holds 4294967297, which is no integer of 32 bits", "integer 4294967297"},
      {"below 32 bits", "-2147483649", "holds -2147483649, which is no integer of 32 bits", "integer -2147483649"},
      {"NULL", "NULL", "holds no value (NULL)", "null NULL"},
  };
  auto* site = static_cast<BOSiteI*>(who_[kSite]);
  site->SetPVOGenerateRcm(trn_, false);
  ASSERT_FALSE(trn_->Commit(0)) << Describe(trn_);
  trn_ = nullptr;
  const std::uint32_t siteId = site->GetObjectID();
  const std::string row =
      std::to_string(static_cast<BO*>(static_cast<BOSiteI*>(site))->FindParameterOverrideP(db_->GetRootP(), kGenerateRcm)->GetObjectID());
  const std::string path = SaveAndClose();
  std::string saved;
  {
    std::ifstream in(path, std::ios::binary);
    saved.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto sql = [&](const std::string& statement) {
    std::vector<std::string> out;
    sqlite3* file = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &file), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(file, statement.c_str(),
                           [](void* rows, int n, char** values, char**) {
                             std::string line;
                             for (int i = 0; i < n; ++i) line += (i ? " " : "") + std::string(values[i] ? values[i] : "NULL");
                             static_cast<std::vector<std::string>*>(rows)->push_back(line);
                             return 0;
                           },
                           &out, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(file);
    sqlite3_close(file);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << saved;
    }
    sql("UPDATE \"BOParameterValueOverrideInt\" SET value = " + std::string(c.sql) + " WHERE id = " + row);
    std::unique_ptr<DBDatabase> loaded;
    const lodestore::PersistResult result = lodestore::LoadDatabase(meta_.get(), path, RKString(u"reloaded"), loaded);
    ASSERT_TRUE(result.Ok()) << result.message;
    std::string warnings;
    for (const std::string& w : result.warnings) warnings += w + "\n";
    EXPECT_NE(warnings.find("table 'BOParameterValueOverrideInt', row " + row + ": an override of parameter 4331 "
                            "SYS_GenerateRcm " + c.holds + ": its owners would read 0 in its place; the row is set "
                            "aside in table 'BOParameterValueOverrideInt$aside'\n"),
              std::string::npos)
        << warnings;
    EXPECT_EQ(warnings.find("member 'value'"), std::string::npos) << warnings;
    db_ = std::move(loaded);
    DBTransaction* trn = DBTransaction::Begin(db_.get(), nullptr, RKString(u"read"), nullptr, 0, nullptr);
    EXPECT_EQ(DBLObj::GetPFromID(trn, static_cast<std::uint32_t>(std::stoul(row))), nullptr);
    auto* loadedSite = static_cast<BOSiteI*>(static_cast<BO*>(DBLObj::GetPFromID(trn, siteId)));
    ASSERT_NE(loadedSite, nullptr);
    EXPECT_TRUE(loadedSite->GetPVOGenerateRcm(trn));  // the system value
    EXPECT_EQ(loadedSite->GetPVOGenerateRcmClsType(trn), CT_BOParameter);
    trn->Rollback();
    ASSERT_TRUE(lodestore::SaveDatabase(db_.get(), path).Ok());
    db_.reset();
    // The row waits aside as stored, for a repair.
    EXPECT_EQ(sql("SELECT typeof(value), value FROM \"BOParameterValueOverrideInt$aside\" WHERE id = " + row),
              std::vector<std::string>{c.stored});
    EXPECT_EQ(sql("SELECT count(*) FROM \"BOParameterValueOverrideInt\" WHERE id = " + row),
              std::vector<std::string>{"0"});
  }
  std::unique_ptr<DBDatabase> last;
  ASSERT_TRUE(lodestore::LoadDatabase(meta_.get(), path, RKString(u"reloaded"), last).Ok());
  db_ = std::move(last);
  std::remove(path.c_str());
  trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"test"), nullptr, 0, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Seeded differential test: random writes, removals, refused values, commits and rollbacks on a
// world of items, groups, projects and sites, against a plain model of the own overrides and the
// chain.

class BOParameterOverrideDifferentialTest : public BOParameterOverrideTest {
 protected:
  struct Subject {
    BO* obj;
    int project = -1;  // indexes into subjects_ (-1: none)
    int group = -1;
    int site = -1;
  };

  void BuildMore() {
    BOSiteI* site2 = static_cast<BOSiteI*>(who_[kOtherSite]);
    BOWarehouseI* warehouse2 = AddWarehouse(site2, u"WH2");
    BOProjectI* project2 = AddProject(site2, u"P2");
    BOPlanningWarehouseItemGroupI* group2 = AddGroup(u"G2");
    BOWarehouseSKUItemI* sku2 = AddSKU(warehouse2, u"SKU2");
    Join(sku2, group2);
    auto* projectSku2 = BOProjectWarehouseSKUItemI::Add(trn_);  // no group
    projectSku2->SetCode(trn_, RKString(u"PSKU2"));
    projectSku2->SetWarehouseP(trn_, warehouse2);
    projectSku2->SetProjectP(trn_, project2);

    const int site = Add({who_[kSite]}), siteB = Add({site2});
    const int group = Add({who_[kGroup]}), groupB = Add({group2});
    const int project = Add({who_[kProject], -1, -1, -1}), projectB = Add({project2});
    Add({who_[kSKU], -1, group, site});
    Add({who_[kProjectSKU], project, group, site});
    Add({who_[kFamily], -1, group, site});
    Add({sku2, -1, groupB, siteB});
    Add({projectSku2, projectB, -1, siteB});
    (void)projectB;
  }
  int Add(Subject subject) {
    subjects_.push_back(subject);
    return static_cast<int>(subjects_.size()) - 1;
  }

  static bool Carries(const BO* obj, unsigned number) { return ValueMemberOf(obj, number) != nullptr; }
  static bool IsItem(const BO* obj) { return obj->GetClass()->IsDescendentOf(qs_MetaInfo_.BOWarehouseItemP); }

  // The model: effective value and supplier of a subject's row. An item consults, after itself, the
  // owners that carry the row too (none for the QDS integration).
  std::pair<std::int32_t, BOClassType> Expected(int i, unsigned number) const {
    auto own = [&](int j) { return model_.find({j, number}); };
    std::vector<int> chain = {i};
    if (IsItem(subjects_[i].obj))
      for (int j : {subjects_[i].project, subjects_[i].group, subjects_[i].site})
        if (j >= 0 && Carries(subjects_[j].obj, number)) chain.push_back(j);
    for (int j : chain)
      if (auto it = own(j); it != model_.end()) return {it->second, subjects_[j].obj->GetClsType()};
    return {system_.at(number), CT_BOParameter};
  }

  void Check(DBTransaction* trn, int i, unsigned number) {
    if (!Carries(subjects_[i].obj, number)) return;
    const auto [value, supplier] = Expected(i, number);
    ASSERT_EQ(Read(trn, subjects_[i].obj, number), value) << where_ << ": subject " << i << " parameter " << number;
    ASSERT_EQ(Supplier(trn, subjects_[i].obj, number), supplier) << where_ << ": subject " << i << " parameter " << number;
  }
  void CheckAll(DBTransaction* trn) {
    for (const qsParameterOverrideRow& row : qsParameterOverrideTable())
      for (int i = 0; i < static_cast<int>(subjects_.size()); ++i) Check(trn, i, row.number);
  }

  std::vector<Subject> subjects_;
  std::map<std::pair<int, unsigned>, std::int32_t> model_;
  std::map<unsigned, std::int32_t> system_;
  std::string where_;  // the step under way, for the messages
};

TEST_F(BOParameterOverrideDifferentialTest, MatchesAPlainModel) {
  BuildMore();
  ASSERT_FALSE(trn_->Commit(0)) << Describe(trn_);
  trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"diff"), nullptr, 0, nullptr);
  std::vector<unsigned> numbers;
  for (const qsParameterOverrideRow& row : qsParameterOverrideTable()) {
    if (std::find(numbers.begin(), numbers.end(), row.number) == numbers.end()) numbers.push_back(row.number);
    system_[row.number] = BOParameter::GetValueAsInt(trn_, row.number, nullptr);
  }
  auto committed = model_;
  const char* seedText = std::getenv("VELMORA_PVO_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20261215u;
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  SCOPED_TRACE("seed " + std::to_string(seed));

  for (int step = 0; step < 1500; ++step) {
    const unsigned number = numbers[static_cast<std::size_t>(pick(static_cast<int>(numbers.size())))];
    std::vector<int> carriers;
    for (int i = 0; i < static_cast<int>(subjects_.size()); ++i)
      if (Carries(subjects_[i].obj, number)) carriers.push_back(i);
    const int who = carriers[static_cast<std::size_t>(pick(static_cast<int>(carriers.size())))];
    const int action = pick(100);
    where_ = "step " + std::to_string(step) + " action " + std::to_string(action) + " on " + std::to_string(who);
    if (action < 55) {
      // An enumeration's values and one beyond each end; hundreds of the others, some negative.
      const MTTypeExtra_EnumRange* range = EnumRangeOf(number);
      std::int32_t value = IsBoolRow(number) ? pick(2)
                           : range           ? range->GetLow() - 1 + pick(range->GetHigh() - range->GetLow() + 3)
                                             : pick(2000) - 100;
      const int refused = MemberTypeRefusal(number, value);
      if (refused) {
        DBTransaction* child = DBTransaction::Begin(db_.get(), nullptr, RKString(u"refused"), trn_, 0, nullptr);
        Write(child, subjects_[who].obj, number, value);
        ASSERT_EQ(ErrorNumbers(child), std::vector<int>{refused});
        for (int i = 0; i < static_cast<int>(subjects_.size()); ++i) Check(child, i, number);
        child->Rollback();
      } else {
        Write(trn_, subjects_[who].obj, number, value);
        model_[{who, number}] = value;
      }
    } else if (action < 85) {
      Reset(trn_, subjects_[who].obj, number);
      model_.erase({who, number});
    } else if (action < 93) {
      ASSERT_FALSE(trn_->Commit(0)) << "step " << step << Describe(trn_);
      committed = model_;
      trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"diff"), nullptr, 0, nullptr);
      CheckAll(trn_);
    } else {
      trn_->Rollback();
      model_ = committed;
      trn_ = DBTransaction::Begin(db_.get(), nullptr, RKString(u"diff"), nullptr, 0, nullptr);
      CheckAll(trn_);
    }
    ASSERT_TRUE(trn_->GetErrors().empty()) << "step " << step;
    for (int i = 0; i < static_cast<int>(subjects_.size()); ++i) Check(trn_, i, number);
    if (HasFatalFailure()) return;
  }
  CheckAll(trn_);
  EXPECT_FALSE(trn_->Commit(0));
  trn_ = nullptr;
}

}  // namespace
