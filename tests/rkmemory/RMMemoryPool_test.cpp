#include "rkmemory/RMMemoryPool.h"

#include <gtest/gtest.h>

TEST(RMMemoryPool, ZeroSizeGivesDistinctBlocks) {
  void* a = RMOperatorNew(0);
  void* b = RMOperatorNew(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  RMOperatorDelete(a);
  RMOperatorDelete(b);
}
