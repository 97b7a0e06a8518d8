// Linked only into the release binary, which is linked against an older C
// library than the one its static libraries were built with (libstdc++,
// libgcc's unwinder, gRPC, and our own code through libstdc++'s headers).
// These are the few names they ask for that glibc 2.31 lacks; each does what
// the C library's own does. On a newer C library the binary still uses these:
// it was linked without the C library's versions.
// See docs/design/adr/0007-an-older-c-library.md.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/single_threaded.h>

#include <cstdint>

#include "older_glibc.h"

extern "C" {

// glibc 2.35. libgcc's unwinder finds the exception tables of each frame with
// it (and has no other way once built for a C library that has it): without
// it no exception could be caught.
int _dl_find_object(void* address, dl_find_object* result) noexcept {
  return zoderavi_older_glibc::FindObject(address, result);
}

// glibc 2.36. libstdc++'s std::random_device may draw from it.
std::uint32_t arc4random(void) noexcept { return zoderavi_older_glibc::Random32(); }

// glibc 2.32. libstdc++ skips atomic instructions (reference counts of
// shared_ptr and of strings) while this says that the process has one thread;
// the C library clears it when a second thread starts, which it cannot do for
// this copy. Never single-threaded is always safe.
char __libc_single_threaded = 0;

}  // extern "C"
