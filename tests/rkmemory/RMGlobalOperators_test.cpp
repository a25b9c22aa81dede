// A host that routes its global operator new/delete through the pool.
#include "rkmemory/RMGlobalOperators.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(RMGlobalOperators, NewGoesThroughThePool) {
  const std::size_t before = RMMemoryPool::BytesInUse();
  auto text = std::make_unique<std::string>(200, 'x');
  EXPECT_GT(RMMemoryPool::BytesInUse(), before);
  text.reset();
  EXPECT_EQ(RMMemoryPool::BytesInUse(), before);

  char* a = new char[0];
  char* b = new char[0];
  EXPECT_NE(a, b);
  delete[] a;
  delete[] b;
}

TEST(RMGlobalOperators, ExhaustionThrowsAndNothrowGivesNull) {
  std::new_handler previous = std::set_new_handler(nullptr);
  RMMemoryPool::SetByteLimit(RMMemoryPool::BytesInUse());
  bool threw = false;
  try {
    int* volatile p = new int(5);  // kept, so that the compiler may not leave the allocation out
    delete p;
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  int* q = new (std::nothrow) int(5);
  RMMemoryPool::SetByteLimit(RMMemoryPool::NoLimit);
  std::set_new_handler(previous);
  EXPECT_TRUE(threw);
  EXPECT_EQ(q, nullptr);
}

}  // namespace
