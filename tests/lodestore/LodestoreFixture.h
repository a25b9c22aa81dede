#pragma once
// A small schema for the core's tests: warehouses and items linked by a one-to-many relation, codes
// compared ignoring case and accents, a quantity type with a check, and a database over it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lodestore/Lodestore.h"

// A code type whose comparison ignores case and accents, and which refuses '*'.
class TestCodeType : public MTType_DBString {
 public:
  TestCodeType(MTMeta* meta, MTType* ancestor)
      : MTType_DBString(meta, 9, u"TestCode", ancestor, 4, MTTypeI::IS_COMPLEX | MTTypeI::DOES_ISVALID) {}
  RKErrorID IsValid(void* value) override;
  CMP_VAL Compare(void* a, void* b) override;
};

// A quantity type refusing negative values (error 20852).
class TestQuantityType : public MTType_DBDouble {
 public:
  TestQuantityType(MTMeta* meta, MTType* ancestor)
      : MTType_DBDouble(meta, 18, u"TestQuantity", ancestor, 8, MTTypeI::DOES_ISVALID) {}
  RKErrorID IsValid(void* value) override;
};

struct TestSchema {
  explicit TestSchema();
  std::unique_ptr<MTMeta> meta;
  MTType* code;
  MTType* quantity;
  // Warehouse: code (primary, required); extent primaryPV; itemPV inverse of Item.warehouseP.
  MTClassForeign* warehouse;
  MTMember* whCode;
  MTIndex* whPrimary;
  MTIndex* whItems;
  // Item (abstract base) and its subclass SKUItem: code, quantity, count, warehouseP (link),
  // partnerP (stored object pointer), due (date), name; extent primaryPV ordered by code.
  MTClassForeign* item;
  MTClassForeign* sku;
  MTMember* itCode;
  MTMember* itQty;
  MTMember* itCount;
  MTMember* itWarehouse;
  MTMember* itPartner;
  MTMember* itDue;
  MTMember* itName;
  MTMemberComputed* itDouble;  // computed: 2 x quantity
  MTIndex* itPrimary;
  MTIndex* skuPrimary;
  MTCollection* itByCode;
  MTRelation* whItemRel;
};

// Groups (code, primary extent) related many to many with the items: each side's set is keyed by
// the other side's code, and the relation's pair class holds (ctItem, itemP, ctGroup, groupP).
struct GroupItemRelation {
  GroupItemRelation(TestSchema& s, int codeFlags);
  MTClassForeign* group;
  MTMember* code;
  MTIndex* primary;
  MTIndex* groupItems;
  MTIndex* itemGroups;
  MTClassNN* pairClass;
};

class LodestoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  DBTransaction* Begin(DBTransaction* parent = nullptr, int flags = 0);
  // A committed SKU item.
  DBLObj* MakeItem(const RKString& code, double qty = 0, DBLObj* warehouse = nullptr);
  DBLObj* MakeWarehouse(const RKString& code);
  void SetCode(DBTransaction* t, DBLObj* o, const RKString& code);
  void SetQty(DBTransaction* t, DBLObj* o, double q);
  void SetLink(DBTransaction* t, DBLObj* o, MTMember* m, DBLObj* target);
  double Qty(DBTransaction* t, const DBLObj* o);
  int Count(DBTransaction* t, const DBLObj* o);
  RKString Code(DBTransaction* t, const DBLObj* o);
  DBLObj* Link(DBTransaction* t, const DBLObj* o, MTMember* m);
  std::vector<std::int32_t> ErrorNumbers(DBTransaction* t);

  std::unique_ptr<TestSchema> s;
  std::unique_ptr<DBDatabase> db;
};

// The order in which test traps ran, reset by each test.
extern std::vector<std::string> g_trapLog;
