#pragma once
// Checking UTF-8 before it is converted (the conversion replaces what it cannot read).
#include <cstddef>
#include <string_view>

#include "tarvandcore/RKExport.h"

// True when `utf8` is well-formed UTF-8: no stray or missing continuation bytes, no overlong forms,
// no surrogate code points (U+D800..U+DFFF, lone or paired), nothing above U+10FFFF. Otherwise false,
// with the offset of the first byte of the first bad sequence in `badOffset` (when given).
RK_API bool RKIsValidUTF8(std::string_view utf8, std::size_t* badOffset = nullptr);
