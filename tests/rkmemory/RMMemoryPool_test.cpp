/*
 * Exercises the pool's raw New and Delete and the RMOperatorNew family, which draws on the same
 * byte limit: alignment, accounting, exhaustion and use from several threads. The limit and the
 * new-handler are process-wide, so the fixture clears the handler before each test and afterwards
 * lifts the limit and puts the old handler back. Usage is compared with a reading taken during the
 * test, not with zero, so blocks already in use do not matter.
 */
#include "rkmemory/RMMemoryPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Sets a byte limit and a new-handler for one test and restores both.
class RMMemoryPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = std::set_new_handler(nullptr); }
  void TearDown() override {
    RMMemoryPool::SetByteLimit(RMMemoryPool::NoLimit);
    std::set_new_handler(previous_);
  }
  // Leaves room for `bytes` more bytes.
  static void LimitTo(std::size_t bytes) { RMMemoryPool::SetByteLimit(RMMemoryPool::BytesInUse() + bytes); }

 private:
  std::new_handler previous_ = nullptr;
};

TEST_F(RMMemoryPoolTest, ZeroSizeGivesDistinctNonNullBlocks) {
  void* a = RMOperatorNew(0);
  void* b = RMOperatorNew(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  RMOperatorDelete(a);
  RMOperatorDelete(b);
  RMOperatorDelete(nullptr);  // ignored
}

TEST_F(RMMemoryPoolTest, BlocksAreAlignedAndAccounted) {
  const std::size_t before = RMMemoryPool::BytesInUse();
  void* p = RMMemoryPool::New(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
  // The count grows by the requested size alone, without the header.
  EXPECT_EQ(RMMemoryPool::BytesInUse(), before + 100);
  RMMemoryPool::Delete(p);
  EXPECT_EQ(RMMemoryPool::BytesInUse(), before);
}

TEST_F(RMMemoryPoolTest, ExhaustionGivesNullFromThePool) {
  LimitTo(64);
  void* p = RMMemoryPool::New(64);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(RMMemoryPool::New(1), nullptr);
  RMMemoryPool::Delete(p);
  p = RMMemoryPool::New(1);
  EXPECT_NE(p, nullptr);
  RMMemoryPool::Delete(p);
  EXPECT_EQ(RMMemoryPool::New(static_cast<std::size_t>(-1)), nullptr);  // no overflow of the header
}

// Global because a new-handler is a plain function pointer, so the lambdas below cannot capture a
// counter.
int gHandlerCalls = 0;

TEST_F(RMMemoryPoolTest, ExhaustionCallsTheNewHandlerUntilItFreesMemory) {
  LimitTo(0);
  gHandlerCalls = 0;
  std::set_new_handler([] {
    // Frees memory on the third call.
    if (++gHandlerCalls == 3) RMMemoryPool::SetByteLimit(RMMemoryPool::NoLimit);
  });
  // Three attempts fail, each followed by a handler call; the third call lifts the limit, so the
  // fourth attempt succeeds.
  void* p = RMOperatorNew(32);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(gHandlerCalls, 3);
  RMOperatorDelete(p);
}

TEST_F(RMMemoryPoolTest, ExhaustionThrowsOnceNoHandlerIsLeft) {
  LimitTo(0);
  gHandlerCalls = 0;
  std::set_new_handler([] {
    // Gives up on the second call by removing itself.
    if (++gHandlerCalls == 2) std::set_new_handler(nullptr);
  });
  // The second call leaves no handler, so the third failed attempt throws.
  EXPECT_THROW(RMOperatorNew(32), std::bad_alloc);
  EXPECT_EQ(gHandlerCalls, 2);
  EXPECT_THROW(RMOperatorNew(0), std::bad_alloc);  // even size 0 needs a block
  EXPECT_EQ(RMOperatorNewNothrow(32), nullptr);
}

TEST_F(RMMemoryPoolTest, ThreadsShareThePool) {
  const std::size_t before = RMMemoryPool::BytesInUse();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      std::vector<void*> blocks;
      // Sizes run from 0 to 96, so zero-size blocks are mixed in.
      for (int i = 0; i < 2000; ++i) blocks.push_back(RMMemoryPool::New(static_cast<std::size_t>(i % 97)));
      for (void* p : blocks) RMMemoryPool::Delete(p);
    });
  }
  // The count is steady only once all threads have freed their blocks.
  for (auto& t : threads) t.join();
  EXPECT_EQ(RMMemoryPool::BytesInUse(), before);
}

}  // namespace
