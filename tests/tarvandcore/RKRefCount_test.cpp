/*
 * Checks how references are taken and given back, and how two vectors of pointers keep their
 * elements, by watching counts, addresses and order. A counting object that reports its own
 * deletion shows when RKSmartPtr adds or drops a reference, and a static plug-in shows a count
 * that rests at 1. The vector tests store addresses of local ints, so equal values at different
 * addresses can still be told apart.
 */
#include "tarvandcore/RKRefCount.h"

#include <gtest/gtest.h>

#include "tarvandcore/RKPlugIn.h"
#include "tarvandcore/RKVector.h"

namespace {

// Counts references and records whether it was deleted.
class Counted : public RKRefCountI {
 public:
  explicit Counted(bool* deleted = nullptr) : deleted_(deleted) {}
  ~Counted() override {
    if (deleted_) *deleted_ = true;
  }
  std::uint32_t AddRef() override { return ++count; }
  std::uint32_t Release() override {
    // The new count is kept in a local because Dispose may destroy the object, after which count
    // can no longer be read.
    const std::uint32_t n = --count;
    if (n == 0) Dispose();
    return n;
  }
  // Starts at 0, so a plain new holds no reference: the first RKSmartPtr makes it 1 and the last
  // one to let go deletes the object.
  std::uint32_t count = 0;

 private:
  // Out of line: inlined, the delete would let release builds suspect every later read of a
  // released object, however many references it still has.
  [[gnu::noinline]] void Dispose() { delete this; }
  // May be null; otherwise the flag must outlive the object, since the destructor writes through
  // it.
  bool* deleted_;
};

TEST(RKSmartPtr, ReferenceCounts) {
  bool deleted = false;
  auto* a = new Counted(&deleted);
  auto* b = new Counted;
  {
    RKSmartPtr<Counted> p(a);
    EXPECT_EQ(a->count, 1u);
    p = a;  // the held pointer: nothing changes
    EXPECT_EQ(a->count, 1u);
    RKSmartPtr<Counted> copy(p);
    EXPECT_EQ(a->count, 2u);
    copy = b;
    EXPECT_EQ(a->count, 1u);
    EXPECT_EQ(b->count, 1u);
    Counted* raw = p;  // conversions add nothing
    EXPECT_EQ(raw, a);
    EXPECT_EQ(p.GetPtr(), a);
    EXPECT_EQ(a->count, 1u);
    RKSmartPtr<Counted> moved(std::move(copy));
    EXPECT_EQ(b->count, 1u);
    EXPECT_EQ(copy.GetPtr(), nullptr);
    // This was the only reference to b, so b is deleted here and must not be read afterwards.
    moved = 0;  // releases
    p = p;      // self-assignment keeps the reference
    EXPECT_EQ(a->count, 1u);
  }
  EXPECT_TRUE(deleted);
}

class TestPlugIn : public RKPlugIn {
 public:
  RKString GetName() const override { return u"Test PlugIn"; }
};

TEST(RKPlugInBase, StaticObjectKeepsItsPermanentReference) {
  // The count starts at 1 without any smart pointer, so balanced AddRef and Release calls never
  // bring this static object to 0.
  static OnTheStack<TestPlugIn> plugIn;
  EXPECT_EQ(plugIn.GetRefCount(), 1u);
  {
    RKSmartPtr<RKObjectI> self = plugIn.QueryInterface(RKPlugIn::IUID);
    EXPECT_EQ(self.GetPtr(), static_cast<RKObjectI*>(&plugIn));
    EXPECT_EQ(plugIn.GetRefCount(), 2u);
    EXPECT_EQ(plugIn.QueryInterface(12345).GetPtr(), nullptr);
  }
  plugIn.AddRef();
  plugIn.Release();
  EXPECT_EQ(plugIn.GetRefCount(), 1u);
  EXPECT_EQ(plugIn.GetStatus(), RKPlugIn::NOT_INITIALISED);
  EXPECT_EQ(plugIn.Init(RKApplicationWithPlugIns()), RKErrorID::SUCCESS);
  EXPECT_EQ(plugIn.GetStatus(), RKPlugIn::INITIALIZED);
  EXPECT_TRUE(plugIn.GetDependentV().empty());
}

TEST(RKPointerVector, InsertAndEraseForms) {
  int x[6] = {};
  RKPointerVector<int*> v;
  for (int i = 0; i < 3; ++i) v.push_back(&x[i]);          // 0 1 2
  v.insert(v.begin() + 1, &x[3]);                          // 0 3 1 2
  v.insert(v.end(), 2, &x[4]);                             // 0 3 1 2 4 4
  int* more[] = {&x[5], &x[5]};
  v.insert(v.begin(), more, more + 2);                     // 5 5 0 3 1 2 4 4
  // The source range lies behind the insertion point, so opening the gap or growing the storage
  // moves the very elements being copied.
  v.insert(v.begin() + 2, v.begin() + 6, v.begin() + 8);   // a range of itself: 5 5 4 4 0 3 1 2 4 4
  const int expected[] = {5, 5, 4, 4, 0, 3, 1, 2, 4, 4};
  ASSERT_EQ(v.size(), 10u);
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], &x[expected[i]]) << i;
  auto it = v.erase(v.begin() + 1, v.begin() + 4);  // 5 0 3 1 2 4 4
  EXPECT_EQ(*it, &x[0]);
  v.erase(v.begin());  // 0 3 1 2 4 4
  EXPECT_EQ(v.size(), 6u);
  EXPECT_EQ(v.front(), &x[0]);
  EXPECT_EQ(v.back(), &x[4]);
  RKPointerVector<int*> copy = v;
  v.clear();
  EXPECT_EQ(copy.size(), 6u);
}

bool ByValue(const int* a, const int* b) { return *a < *b; }

TEST(RKSortedVector, KeepsOrderAndRefusesEqualElements) {
  int values[] = {5, 1, 3, 5, 9};
  RKSortedVector<int*, bool (*)(const int*, const int*)> v(&ByValue);
  EXPECT_TRUE(v.insert(&values[0]));
  EXPECT_TRUE(v.insert(&values[1]));
  EXPECT_TRUE(v.insert(&values[2]));
  EXPECT_FALSE(v.insert(&values[3]));  // equal to 5: refused, nothing added
  EXPECT_TRUE(v.insert(&values[4]));
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(*v[0], 1);
  EXPECT_EQ(*v[3], 9);
  EXPECT_EQ(v[2], &values[0]);  // the first 5 stays

  int probe = 4;
  bool found = true;
  // Gives the first element not less than the probe: among 1 3 5 9, a 4 lands on 5 with found
  // false.
  auto pos = v.lower_bound(&probe, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(**pos, 5);
  probe = 3;
  pos = v.lower_bound(&probe, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(*pos, &values[2]);
  probe = 10;
  EXPECT_EQ(v.lower_bound(&probe, found), v.end());
  EXPECT_FALSE(found);

  probe = 5;
  // Matches by value through ByValue: the address of probe was never inserted, yet the stored 5
  // goes.
  EXPECT_TRUE(v.erase(&probe));
  EXPECT_FALSE(v.erase(&probe));
  EXPECT_EQ(v.size(), 3u);
}

}  // namespace
