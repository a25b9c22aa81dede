/*
 * Compares identities field by field and treats the value a default-constructed one holds, all
 * zeros, as null.
 */
#pragma once
// 128-bit identities.
#include <cstdint>
#include <cstring>

#include "tarvandcore/RKExport.h"
#include "tarvandcore/RKString.h"

struct RKGuid {
  std::uint32_t part1 = 0;
  std::uint16_t part2 = 0;
  std::uint16_t part3 = 0;
  std::uint8_t part4[8] = {};

  friend bool operator==(const RKGuid& a, const RKGuid& b) {
    // The eight bytes of part4 go through memcmp because == on two arrays would compare their
    // addresses.
    return a.part1 == b.part1 && a.part2 == b.part2 && a.part3 == b.part3 &&
           std::memcmp(a.part4, b.part4, sizeof a.part4) == 0;
  }
  friend bool operator!=(const RKGuid& a, const RKGuid& b) { return !(a == b); }
  bool IsNull() const { return *this == RKGuid(); }
  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
  RK_API RKString AsString() const;
};
