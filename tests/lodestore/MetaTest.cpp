#include "LodestoreFixture.h"

TEST_F(LodestoreTest, SmokeAddSetCommit) {
  DBLObj* w = MakeWarehouse(u"W1");
  DBLObj* a = MakeItem(u"A", 2.5, w);
  DBTransaction* t = Begin();
  EXPECT_EQ(Code(t, a), RKString(u"A"));
  EXPECT_DOUBLE_EQ(Qty(t, a), 2.5);
  EXPECT_EQ(Link(t, a, s->itWarehouse), w);
  EXPECT_EQ(DBIndex::Count(t, w, s->whItems), 1);
  RKString key(u"a");
  EXPECT_EQ(DBIndex::Find(t, nullptr, s->itPrimary, &key), a);
  t->Rollback(true);
}
