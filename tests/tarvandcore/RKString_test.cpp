#include "tarvandcore/TarvandCore.h"

#include <gtest/gtest.h>

TEST(RKString, CompareMasks) {
  EXPECT_EQ(RKString(u"ABC").Compare(u"abc", 3), 0);
  EXPECT_EQ(RKString(u"é").Compare(u"e", 3), 0);
  EXPECT_NE(RKString(u"ABC").Compare(u"abc", 0), 0);
  RKDouble q = 1.0;
  q = q + 1;
  EXPECT_TRUE(q == 2);
  RKPointerVector<int*> v;
  int a = 1;
  v.push_back(&a);
  RKSortedVector<int*> s;
  EXPECT_TRUE(s.insert(&a));
  EXPECT_FALSE(s.insert(&a));
  auto* args = new RKCallbackArgsT<int, int, void*, void*>(1, 2);
  RKSmartPtr<RKCallback> cb(new RKCallbackFn(+[](RKCallbackArgsT<int, int, void*, void*>*) {}, args));
  RKThread t(cb);
  t.Start(0);
  GlbGetCout(1) << "x " << 5 << RKString(u"y") << RKEndl;
  EXPECT_EQ(RKString::Format("%08d|%ld|%s", 42, std::int64_t(7), "z"), RKString(u"00000042|7|z"));
}
