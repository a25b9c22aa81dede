// Where objects live: value slots packed after the id, slabs of one class, the id table, and extents
// that stay in id order across subclasses, many slabs and loads that make ids out of order.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lodestore/Lodestore.h"

namespace {

struct Schema {
  std::unique_ptr<MTMeta> meta = std::make_unique<MTMeta>();
  MTClassForeign *base, *left, *right;
  MTMember *number, *amount, *extra;
  Schema() {
    MTMeta* m = meta.get();
    MTClass* root = m->GetDBLObjClass();
    base = new MTClassForeign(m, 14, u"Base", MTClassI::IS_VIRTUAL, root, 65700, 12, sizeof(DBLObj), nullptr);
    left = new MTClassForeign(m, 15, u"Left", 0, base, 65701, 4, sizeof(DBLObj), nullptr);
    right = new MTClassForeign(m, 16, u"Right", 0, base, 65702, 0, sizeof(DBLObj), nullptr);
    number = new MTMember(base, u"number", 0, m->FindType(u"int"), 0);
    amount = new MTMember(base, u"amount", 4, m->FindType(u"RKDouble"), 0);
    extra = new MTMember(left, u"extra", 0, m->FindType(u"int"), 0);
  }
};

std::ptrdiff_t OffsetIn(const DBLObj* o, const void* slot) {
  return static_cast<const unsigned char*>(slot) - reinterpret_cast<const unsigned char*>(o);
}

std::vector<std::uint32_t> ExtentIds(DBTransaction* t, MTClass* cls) {
  std::vector<std::uint32_t> ids;
  DBLObj* cur = nullptr;
  DBIterator it(t, cls, &cur);
  while (it.FetchNext()) ids.push_back(cur->GetObjectID());
  return ids;
}

class ObjectStoreTest : public ::testing::Test {
 protected:
  Schema s;
  DBDatabase db{s.meta.get(), u"store"};
  DBTransaction* Begin() { return DBTransaction::Begin(&db, nullptr, u"t", nullptr, 0, nullptr); }
};

TEST_F(ObjectStoreTest, SmallSlotsUseTheRoomAfterTheIdAndSubclassesContinueTheLayout) {
  DBTransaction* t = Begin();
  DBLObj* l = t->Add(s.left);
  ASSERT_NE(l, nullptr);
  // vtable pointer and id take 12 bytes; a 32-bit member fills the 4 after them, the double follows
  // at 16, and the subclass's 32-bit member comes right after the parent's last slot.
  EXPECT_EQ(OffsetIn(l, l->GetFast(t, s.number)), 12);
  EXPECT_EQ(OffsetIn(l, l->GetFast(t, s.amount)), 16);
  EXPECT_EQ(OffsetIn(l, l->GetFast(t, s.extra)), 24);
  // Values do not overlap.
  const std::int32_t n = -7, x = 9;
  const RKDouble a(2.5);
  l->Set(t, s.number, DBValue(DBValue::INT, 0, &n));
  l->Set(t, s.amount, DBValue(DBValue::DBDOUBLE, 0, &a));
  l->Set(t, s.extra, DBValue(DBValue::INT, 0, &x));
  EXPECT_EQ(*static_cast<const std::int32_t*>(l->GetFast(t, s.number)), -7);
  EXPECT_EQ(static_cast<const RKDouble*>(l->GetFast(t, s.amount))->GetValue(), 2.5);
  EXPECT_EQ(*static_cast<const std::int32_t*>(l->GetFast(t, s.extra)), 9);
  EXPECT_EQ(l->GetClassP(), s.left);
  EXPECT_EQ(l->GetDatabaseP(), &db);
  EXPECT_EQ(t->Commit(0), 0);
}

TEST_F(ObjectStoreTest, ExtentsMergeSubclassesInIdOrderOverManySlabs) {
  DBTransaction* t = Begin();
  std::vector<DBLObj*> made;
  // Runs of each class of varying length, enough to fill several slabs of each.
  for (int i = 0; i < 20000; ++i) made.push_back(t->Add((i / 7 + i / 13) % 2 ? s.left : s.right));
  for (std::size_t i = 0; i < made.size(); i += 3) made[i]->Delete(t);
  EXPECT_EQ(t->Commit(0), 0);
  t = Begin();
  std::vector<std::uint32_t> expected, expectedLeft;
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (i % 3 == 0) continue;
    expected.push_back(made[i]->GetObjectID());
    if (made[i]->GetClassP() == s.left) expectedLeft.push_back(made[i]->GetObjectID());
  }
  EXPECT_EQ(ExtentIds(t, s.base), expected);
  EXPECT_EQ(ExtentIds(t, s.left), expectedLeft);
  for (std::size_t i = 0; i < made.size(); ++i) {
    const std::uint32_t id = made[i]->GetObjectID();
    EXPECT_EQ(id, i + 1);
    EXPECT_EQ(DBLObj::GetPFromID(t, id), i % 3 ? made[i] : nullptr);
    EXPECT_EQ(DBLObj::GetPFromID(t, id, false), made[i]);  // deleted ones too
  }
  EXPECT_EQ(DBLObj::GetPFromID(t, 20001), nullptr);
  EXPECT_EQ(DBLObj::GetPFromID(t, 0xfffffffeu), nullptr);
  t->Commit(0);
}

TEST_F(ObjectStoreTest, ObjectsLoadedWithIdsOutOfOrderIterateInIdOrder) {
  // An iterator made before the load: the class's objects are kept from then on.
  DBLObj* cur = nullptr;
  DBIterator before(db.GetRootP(), s.base, &cur);
  EXPECT_EQ(before.GetSize(), 0);
  for (auto [cls, id] : {std::pair{s.left, 9u}, {s.left, 3u}, {s.right, 5u}, {s.left, 7u}, {s.right, 200000u}})
    ASSERT_NE(db.CreateLoadedObject(cls, id), nullptr) << id;
  EXPECT_EQ(db.CreateLoadedObject(s.right, 3), nullptr);  // in use
  DBTransaction* t = Begin();
  EXPECT_EQ(ExtentIds(t, s.base), (std::vector<std::uint32_t>{3, 5, 7, 9, 200000}));
  EXPECT_EQ(ExtentIds(t, s.left), (std::vector<std::uint32_t>{3, 7, 9}));
  EXPECT_EQ(DBLObj::GetPFromID(t, 200000)->GetClassP(), s.right);
  std::vector<std::uint32_t> visited;
  db.ForEachCommittedObject([&](DBLObj* o) { visited.push_back(o->GetObjectID()); });
  EXPECT_EQ(visited, (std::vector<std::uint32_t>{3, 7, 9, 5, 200000}));  // by class, then id
  EXPECT_EQ(t->Add(s.left)->GetObjectID(), 200001u);
  t->Rollback(true);
}

}  // namespace
