#pragma once
// Global operator new/delete over the pool. Include in exactly one source file of the host executable
// (never in a module: under ELF a module's global operators would replace the whole process's).
// The aligned forms (std::align_val_t) are left to the standard library.
#include <cstddef>
#include <new>

#include "rkmemory/RMMemoryPool.h"

void* operator new(std::size_t size) { return RMOperatorNew(size); }
void* operator new[](std::size_t size) { return RMOperatorNew(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return RMOperatorNewNothrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return RMOperatorNewNothrow(size); }
void operator delete(void* p) noexcept { RMOperatorDelete(p); }
void operator delete[](void* p) noexcept { RMOperatorDelete(p); }
void operator delete(void* p, std::size_t) noexcept { RMOperatorDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { RMOperatorDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { RMOperatorDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { RMOperatorDelete(p); }
