// The newer C library functions that the release binary brings for older C
// libraries, against this machine's C library (glibc 2.36) where it has them,
// and in a program linked as the release binary is, on this machine and in a
// root file system holding only Debian 11's C library.
#include "cmake/self_contained/older_glibc.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/release/release_support.h"

namespace {

namespace fs = std::filesystem;

// The nonzero initialiser puts local_data in the data segment, while local_bss, having none, is
// zero-filled at load, so the probes reach both kinds of storage.
int local_data = 1;
int local_bss;
[[gnu::noinline]] int LocalFunction() { return local_data + local_bss; }

struct Probe {
  std::string what;
  void* address;
};

// Gives addresses inside loaded objects and two outside them, the stack and the null page. The
// stack address is stale once this returns, so callers may look it up but must not read through
// it.
std::vector<Probe> Probes() {
  int on_stack = 0;
  return {
      {"a function of this program", reinterpret_cast<void*>(&LocalFunction)},
      {"data of this program", &local_data},
      {"zeroed data of this program", &local_bss},
      {"the C library", ::dlsym(RTLD_DEFAULT, "getpid")},
      {"libstdc++", ::dlsym(RTLD_DEFAULT, "_ZSt9terminatev")},
      {"the loader", ::dlsym(RTLD_DEFAULT, "_dl_find_object")},
      {"the vDSO", reinterpret_cast<void*>(::getauxval(AT_SYSINFO_EHDR) + 16)},
      {"the stack", &on_stack},
      {"the null page", reinterpret_cast<void*>(8)},
  };
}

// The C library's own _dl_find_object is the reference: both get the same address, and return code
// and fields must agree.
TEST(OlderGlibc, FindObjectAnswersAsTheCLibraryDoes) {
  for (const Probe& probe : Probes()) {
    SCOPED_TRACE(probe.what);
    // dlsym gives null for a symbol it can't find, which would turn the probe into a lookup of
    // address zero. The null page probe uses 8 to get past this check.
    ASSERT_NE(probe.address, nullptr);
    dl_find_object want{};
    dl_find_object got{};
    const int want_rc = ::_dl_find_object(probe.address, &want);
    const int got_rc = zoderavi_older_glibc::FindObject(probe.address, &got);
    ASSERT_EQ(got_rc, want_rc);
    // When no object holds the address, only the return codes are compared.
    if (want_rc != 0) continue;
    EXPECT_EQ(got.dlfo_flags, want.dlfo_flags);
    EXPECT_EQ(got.dlfo_map_start, want.dlfo_map_start);
    EXPECT_EQ(got.dlfo_map_end, want.dlfo_map_end);
    EXPECT_EQ(got.dlfo_link_map, want.dlfo_link_map);
    EXPECT_EQ(got.dlfo_eh_frame, want.dlfo_eh_frame);
    // The comparison above would also pass if both pointers were null.
    EXPECT_NE(got.dlfo_eh_frame, nullptr);
  }
}

TEST(OlderGlibc, FindObjectKnowsNothingOutsideTheLoadedObjects) {
  int on_stack = 0;
  dl_find_object result{};
  EXPECT_EQ(zoderavi_older_glibc::FindObject(&on_stack, &result), -1);
  EXPECT_EQ(zoderavi_older_glibc::FindObject(nullptr, &result), -1);
  // The address looked up is the middle of a 1 MiB block, 524288 bytes from either end.
  std::vector<char> heap(1 << 20);
  EXPECT_EQ(zoderavi_older_glibc::FindObject(heap.data() + (1 << 19), &result), -1);
}

TEST(OlderGlibc, Random32DrawsEveryBitAndLeavesErrnoAlone) {
  std::uint32_t seen_one = 0;
  std::uint32_t seen_zero = 0;
  std::uint32_t previous = zoderavi_older_glibc::Random32();
  int repeats = 0;
  for (int i = 0; i < 1000; ++i) {
    // Set again on each round, so a change made by any single call shows.
    errno = 1234;
    const std::uint32_t v = zoderavi_older_glibc::Random32();
    EXPECT_EQ(errno, 1234);
    seen_one |= v;
    // Collects the bits that have been 0 at least once: a draw of 5 adds every bit but 0 and 2. A
    // bit stuck at either value leaves a gap in one of the two masks.
    seen_zero |= ~v;
    repeats += v == previous ? 1 : 0;
    previous = v;
  }
  EXPECT_EQ(seen_one, 0xffffffffu);
  EXPECT_EQ(seen_zero, 0xffffffffu);
  // Equal neighbours can occur by chance, about once in 2^32 pairs, so up to two are tolerated.
  EXPECT_LT(repeats, 3);
}

// The exit status and output of a command run through the shell.
std::pair<int, std::string> RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = ::pclose(pipe);
  // pclose returns a wait status, not an exit code: an exit with 3 arrives as 768 and is decoded
  // to 3. An end by signal becomes -1, as does a failed popen.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(OlderGlibc, AProgramLinkedAsTheReleaseWorksHere) {
  const auto [status, out] = RunCommand(ZODERAVI_OLDER_GLIBC_CHECK);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ok\n");
}

TEST(OlderGlibc, AProgramLinkedAsTheReleaseWorksOnDebian11) {
  if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root; CI runs as root";
  const fs::path debian11 = ZODERAVI_DEBIAN11_ROOT;
  if (!fs::exists(debian11 / "lib/x86_64-linux-gnu/libc-2.31.so")) {
    GTEST_SKIP() << "no Debian 11 C library in " << debian11
                 << ": scripts/install-sysroot unpacks it from the Debian package registry";
  }
  const fs::path check = ZODERAVI_OLDER_GLIBC_CHECK;
  releasetest::CLibraryRoot root(debian11, {check});
  // An empty path would vanish from the command below, leaving the program's name in the
  // directory's place.
  ASSERT_FALSE(root.path().empty());
  const auto [status, out] =
      RunCommand(releasetest::ChrootCommand() + " " + root.path().string() + " /" + check.filename().string());
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ok\n");
}

}  // namespace
