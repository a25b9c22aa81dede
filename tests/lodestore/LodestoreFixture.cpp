/*
 * Builds the small schema the core's tests share and wraps the transaction calls they repeat.
 * TestSchema makes types, classes, members, collections, indexes and a relation under one MTMeta,
 * in that order, because each constructor takes pointers to things made before it. For each test
 * the fixture opens a database over that meta; the Make helpers then commit objects through the
 * Set helpers, and the readers fetch a member's value as one transaction sees it.
 */
#include "LodestoreFixture.h"

std::vector<std::string> g_trapLog;

RKErrorID TestCodeType::IsValid(void* value) {
  const RKString& s = *static_cast<RKString*>(value);
  return s.Find(u'*') != RKString::npos ? RKErrorID(20856) : RKErrorID::SUCCESS;
}
// Since case and accents are ignored, u"a" and u"A" compare as CMP_EQ, and an index keyed by code
// finds either under the other. The type's collation mask follows these two flags, so changing
// them here changes that mask too.
MTTypeI::CMP_VAL TestCodeType::Compare(void* a, void* b) {
  const int r = static_cast<RKString*>(a)->Compare(*static_cast<RKString*>(b), RKString::COLL_IGNORE_CASE |
                                                                                   RKString::COLL_IGNORE_ACCENT);
  return r < 0 ? CMP_LT : (r > 0 ? CMP_GT : CMP_EQ);
}
RKErrorID TestQuantityType::IsValid(void* value) {
  return static_cast<RKDouble*>(value)->IsNegative() ? RKErrorID(20852) : RKErrorID::SUCCESS;
}

namespace {
// Finds quantity by name on the object's own class, so it needs no schema pointer and also works
// for SKUItem, which inherits the member. A quantity of 2.5 gives 5; a null from GetFast gives 0.
void ComputeDouble(DBTransaction* trn, DBLObj* obj, MTMemberComputed*, void* value) {
  MTClass* cls = obj->GetClassP();
  const void* q = obj->GetFast(trn, cls->FindMember(u"quantity"));
  *static_cast<RKDouble*>(value) = q ? static_cast<const RKDouble*>(q)->GetValue() * 2 : 0.0;
}
}  // namespace

TestSchema::TestSchema() : meta(std::make_unique<MTMeta>()) {
  MTMeta* m = meta.get();
  code = new TestCodeType(m, m->FindType(u"DBString"));
  quantity = new TestQuantityType(m, m->FindType(u"RKDouble"));
  MTClass* root = static_cast<MTClass*>(db_MetaInfoP->DBLObj);
  warehouse = new MTClassForeign(m, 60, u"Warehouse", 0, root, 65600, 4, sizeof(DBLObj), nullptr);
  // IS_VIRTUAL makes Add refuse this class, so items are created as SKUItem. The 14 is the number
  // class lookups take, while 65620 is the id QueryInterface answers to.
  item = new MTClassForeign(m, 14, u"Item", MTClassI::IS_VIRTUAL, root, 65620, 40, sizeof(DBLObj), nullptr);
  sku = new MTClassForeign(m, 42, u"SKUItem", 0, item, 65640, 1, sizeof(DBLObj), nullptr);
  whCode = new MTMember(warehouse, u"code", 0, code, MTMemberI::IS_PRIMARY | MTMemberI::IS_REQUIRED);
  itCode = new MTMember(item, u"code", 0, code, MTMemberI::IS_PRIMARY | MTMemberI::IS_REQUIRED);
  itQty = new MTMember(item, u"quantity", 8, quantity, 0);
  itCount = new MTMember(item, u"count", 16, m->FindType(u"int"), 0);
  itWarehouse = new MTMemberLink(item, u"warehouseP", 20, MTMemberI::IS_LINK);
  itPartner = new MTMemberLObjP(item, u"partnerP", nullptr, nullptr, 24, item, 48);
  itDue = new MTMember(item, u"due", 28, m->FindType(u"RKDateTime"), 0);
  itName = new MTMember(item, u"name", 32, m->FindType(u"DBString"), 0);
  itDouble = new MTMemberComputed(item, u"double", quantity, &ComputeDouble, nullptr, 0, MTMemberI::IS_COMPUTED);
  auto* whPrim = new MTCollection(warehouse, u"primary", nullptr);
  new MTCollectionMember(whPrim, whCode, true);
  auto* itPrim = new MTCollection(item, u"primary", nullptr);
  new MTCollectionMember(itPrim, itCode, true);
  // Gets no collection member of its own: the code part comes from itPrim, passed as its parent.
  auto* skuPrim = new MTCollection(sku, u"primary", itPrim);
  itByCode = itPrim;
  whPrimary = new MTIndex(warehouse, u"primaryPV", MTIndexI::IS_UNIQUE, whPrim, nullptr, nullptr);
  // The link member makes this a set for each warehouse: the items whose warehouseP points at it,
  // keyed by item code. The extents pass null in that place.
  whItems = new MTIndex(warehouse, u"itemPV", MTIndexI::IS_UNIQUE, itPrim, static_cast<MTMemberLink*>(itWarehouse),
                        nullptr);
  itPrimary = new MTIndex(item, u"primaryPV", MTIndexI::IS_UNIQUE, itPrim, nullptr, nullptr);
  skuPrimary = new MTIndex(sku, u"primaryPV", MTIndexI::IS_UNIQUE, skuPrim, nullptr, nullptr);
  auto* roleA = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAXN);
  new MTLink(roleA, warehouse, nullptr, whItems);
  auto* roleB = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAX1);
  new MTLink(roleB, item, itWarehouse, nullptr);
  whItemRel = new MTRelation(m, u"Warehouse_Item", roleA, roleB);
}

GroupItemRelation::GroupItemRelation(TestSchema& s, int codeFlags) {
  MTMeta* m = s.meta.get();
  MTClass* root = static_cast<MTClass*>(db_MetaInfoP->DBLObj);
  group = new MTClassForeign(m, 72, u"Group", 0, root, 65740, 4, sizeof(DBLObj), nullptr);
  code = new MTMember(group, u"code", 0, s.code, codeFlags);
  auto* gp = new MTCollection(group, u"primary", nullptr);
  new MTCollectionMember(gp, code, true);
  primary = new MTIndex(group, u"primaryPV", MTIndexI::IS_UNIQUE, gp, nullptr, nullptr);
  // Neither set index of this relation names a link member, unlike whItems: with many on both
  // sides, one pointer in an item could not hold its groups. The pairs have pairClass instead.
  groupItems = new MTIndex(group, u"itemPV", MTIndexI::IS_UNIQUE, s.itByCode, nullptr, nullptr);
  itemGroups = new MTIndex(s.item, u"groupPV", MTIndexI::IS_UNIQUE, gp, nullptr, nullptr);
  auto* ga = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAXN);
  new MTLink(ga, group, nullptr, groupItems);
  auto* gb = new MTRole(MTRole::IS_MIN0 | MTRole::IS_MAXN);
  new MTLink(gb, s.item, nullptr, itemGroups);
  auto* rel = new MTRelation(m, u"Group_Item", ga, gb);
  pairClass = new MTClassNN(rel, 99, u"GroupItemPair", 0, m->FindType(u"dbClsType"), u"ctItem", u"itemP",
                            u"ctGroup", u"groupP");
}

// The trap log is global and would carry entries over from the test before. The schema comes
// before the database, which takes its meta.
void LodestoreTest::SetUp() {
  g_trapLog.clear();
  s = std::make_unique<TestSchema>();
  db = std::make_unique<DBDatabase>(s->meta.get(), u"test");
}

// Reverse of SetUp: the database was given the schema's meta, so it has to go first.
void LodestoreTest::TearDown() {
  db.reset();
  s.reset();
}

DBTransaction* LodestoreTest::Begin(DBTransaction* parent, int flags) {
  RKErrorID err;
  DBTransaction* t = DBTransaction::Begin(db.get(), nullptr, u"test", parent, flags, &err);
  EXPECT_EQ(err, RKErrorID::SUCCESS);
  return t;
}

// Looks the member up by name on the object's class, so one helper serves warehouses, items and
// groups.
void LodestoreTest::SetCode(DBTransaction* t, DBLObj* o, const RKString& code) {
  MTMember* m = o->GetClassP()->FindMember(u"code");
  EXPECT_TRUE(o->Set(t, m, DBValue(DBValue::STRINGI, 0, &code)));
}
// Set's result is dropped, so a refused quantity does not fail the test by itself.
void LodestoreTest::SetQty(DBTransaction* t, DBLObj* o, double q) {
  RKDouble v(q);
  o->Set(t, s->itQty, DBValue(DBValue::DBDOUBLE, 0, &v));
}
// The value is the address of the pointer, not the pointer, so a null target is passed as the
// address of a null.
void LodestoreTest::SetLink(DBTransaction* t, DBLObj* o, MTMember* m, DBLObj* target) {
  o->Set(t, m, DBValue(DBValue::OBJECTP, 0, &target));
}
double LodestoreTest::Qty(DBTransaction* t, const DBLObj* o) {
  return static_cast<const RKDouble*>(o->GetFast(t, s->itQty))->GetValue();
}
int LodestoreTest::Count(DBTransaction* t, const DBLObj* o) {
  return *static_cast<const std::int32_t*>(o->GetFast(t, s->itCount));
}
RKString LodestoreTest::Code(DBTransaction* t, const DBLObj* o) {
  return *static_cast<const RKString*>(o->GetFast(t, o->GetClassP()->FindMember(u"code")));
}
DBLObj* LodestoreTest::Link(DBTransaction* t, const DBLObj* o, MTMember* m) {
  return *static_cast<DBLObj* const*>(o->GetFast(t, m));
}

DBLObj* LodestoreTest::MakeItem(const RKString& code, double qty, DBLObj* warehouse) {
  DBTransaction* t = Begin();
  DBLObj* o = t->Add(s->sku);
  SetCode(t, o, code);
  SetQty(t, o, qty);
  if (warehouse) SetLink(t, o, s->itWarehouse, warehouse);
  // Commit returns false on success, hence EXPECT_FALSE.
  EXPECT_FALSE(t->Commit(0));
  return o;
}

DBLObj* LodestoreTest::MakeWarehouse(const RKString& code) {
  DBTransaction* t = Begin();
  DBLObj* o = t->Add(s->warehouse);
  SetCode(t, o, code);
  EXPECT_FALSE(t->Commit(0));
  return o;
}

std::vector<std::int32_t> LodestoreTest::ErrorNumbers(DBTransaction* t) {
  std::vector<std::int32_t> out;
  for (const auto& e : t->GetErrors()) out.push_back(e->GetNumber());
  return out;
}
