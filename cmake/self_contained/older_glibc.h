#pragma once

// What the release binary's static libraries ask of glibc 2.32 to 2.36, for
// the older C libraries it is linked against and runs on (the oldest is set by
// the sysroot in cmake/self_contained.cmake). older_glibc_symbols.cpp gives
// these the C library's own names in that binary alone; the tests compare them
// with this machine's C library.

#include <dlfcn.h>

#include <cstdint>

namespace zoderavi_older_glibc {

// _dl_find_object (glibc 2.35): the loaded object holding `address`. Fills
// `result` as the C library does and returns 0, or returns -1 when no loaded
// object maps the address.
int FindObject(void* address, dl_find_object* result) noexcept;

// arc4random (glibc 2.36): 32 bits from the kernel's random number generator.
// Aborts, as the C library does, when the kernel has none to give.
std::uint32_t Random32() noexcept;

}  // namespace zoderavi_older_glibc
