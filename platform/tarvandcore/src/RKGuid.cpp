/*
 * Prints an identifier as lowercase hexadecimal groups in braces, each field zero-padded to a
 * fixed width.
 */
#include "tarvandcore/RKGuid.h"

#include <cstdio>

RKString RKGuid::AsString() const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", part1, part2, part3, part4[0],
                part4[1], part4[2], part4[3], part4[4], part4[5], part4[6], part4[7]);
  return RKString(buf);
}
