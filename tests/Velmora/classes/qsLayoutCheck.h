#pragma once
// The check the class-table tests share: members' record offsets as the layout rule computes them.
#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "classes/qsClassDef.h"

struct qsOffsetCase {
  int slot;
  const char* member;
  int offset;  // -1: computed, nothing stored
};

inline int qsMemberIndex(const qsClassTables& t, const char* name) {
  for (int i = 0; i < t.memberCount; ++i)
    if (std::strcmp(t.members[i].name, name) == 0) return i;
  return -1;
}

// Each slot's record length follows from its members, and each case's member sits at its offset.
inline void qsExpectOffsets(std::span<const int> slots, std::span<const qsOffsetCase> cases) {
  for (int slot : slots)
    EXPECT_EQ(qsComputeLayout(*qsTablesOfSlot(slot)).length, qsCatalogueOfSlot(slot)->recordLength)
        << qsCatalogueOfSlot(slot)->name;
  for (const qsOffsetCase& c : cases) {
    const qsClassTables& t = *qsTablesOfSlot(c.slot);
    const int i = qsMemberIndex(t, c.member);
    ASSERT_GE(i, 0) << c.member;
    EXPECT_EQ(qsComputeLayout(t).offsets[i], c.offset) << qsCatalogueOfSlot(c.slot)->name << "." << c.member;
  }
}
