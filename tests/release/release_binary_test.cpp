/*
 * Checks the x86-64 release binary from the outside: the libraries it needs, the glibc versions it
 * asks for, that it is stripped, and that it serves in a root holding little but Debian 11's C
 * library. The static checks run readelf or objdump through Output, and the library and version
 * checks hand the text to the parsers in releasetest; the version parser has a test of its own on
 * made-up text. The last test starts the binary through chroot and talks to it with a
 * ProtocolDriver, so it needs root rights and skips without them.
 */
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/release/release_support.h"
#include "tests/support/protocol_driver.h"

namespace {

namespace fs = std::filesystem;
using releasetest::Output;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSubsetOf;

const char* const kBinary = ZODERAVI_RELEASE_BINARY;
// Written without the GLIBC_ prefix, as in "2.31", because SymbolsAboveFloor parses it as plain
// numbers.
const char* const kGlibcFloor = ZODERAVI_GLIBC_FLOOR;
// Debian 11's C library, unpacked by scripts/install-sysroot.
const char* const kDebian11Root = ZODERAVI_DEBIAN11_ROOT;

TEST(ReleaseBinary, NeedsNothingButTheCLibrary) {
  const std::vector<std::string> needed = releasetest::NeededLibraries(Output(std::string("readelf -d ") + kBinary));
  // glibc 2.31 keeps threads and the loader's interface in libraries of their own.
  EXPECT_THAT(needed, IsSubsetOf({"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
                                  "ld-linux-x86-64.so.2"}));
  // Empty readelf output would pass the subset check above, so one library must really be found.
  EXPECT_THAT(needed, Contains("libc.so.6"));
}

TEST(GlibcFloor, FindsEachSymbolAboveIt) {
  const std::string objdump =
      "0000000000000000      DF *UND*\t0000000000000000 (GLIBC_2.2.5) memcpy\n"
      "0000000000000000      DF *UND*\t0000000000000000 (GLIBC_2.31) gettid_like\n"
      "0000000000000000      DF *UND*\t0000000000000000 (GLIBC_2.34) pthread_create\n"
      "0000000000000000      DO *UND*\t0000000000000000 (GLIBC_2.32) __libc_single_threaded\n"
      "0000000000000000  w   DF *UND*\t0000000000000000 (GLIBC_2.4) __stack_chk_fail\n"
      "0000000000000000      DF *UND*\t0000000000000000 (GLIBC_PRIVATE) _dl_private\n"
      "0000000000000000      DF *UND*\t0000000000000000 (GLIBC_2.3.10) made_up\n"
      "0000000000601040 g    DO .bss\t0000000000000008  GLIBC_2.2.5 stdout\n"
      "0000000000400000 g    DF .text\t0000000000000010  Base        own_function\n";
  // The result keeps the order of the lines. 2.31 itself is allowed, 2.4 and 2.3.10 are lower
  // because 4 and 3 are less than 31, and GLIBC_PRIVATE is reported for having no number. The line
  // with Base holds no GLIBC_ and is passed over.
  EXPECT_THAT(
      releasetest::SymbolsAboveFloor(objdump, "2.31"),
      ElementsAre("pthread_create (GLIBC_2.34)", "__libc_single_threaded (GLIBC_2.32)", "_dl_private (GLIBC_PRIVATE)"));
  // 2.2.5 is above 2.2, since a version that merely goes on longer sorts after the shorter one.
  EXPECT_THAT(releasetest::SymbolsAboveFloor(objdump, "2.2"), Contains("memcpy (GLIBC_2.2.5)"));
  // A defined symbol has its version without parentheses, and it must be found just the same.
  EXPECT_THAT(releasetest::SymbolsAboveFloor(objdump, "2.2"), Contains("stdout (GLIBC_2.2.5)"));
  // Compared as text "2.3.10" would come before "2.3.9"; as numbers 10 is above 9.
  EXPECT_THAT(releasetest::SymbolsAboveFloor(objdump, "2.3.9"), Contains("made_up (GLIBC_2.3.10)"));
}

// The release runs on every distribution whose C library is at least this old.
TEST(ReleaseBinary, AsksForNoGlibcSymbolAboveTheFloor) {
  const std::string symbols = Output(std::string("objdump -T ") + kBinary);
  ASSERT_NE(symbols.find("GLIBC_"), std::string::npos) << "objdump -T listed no C library symbols:\n" << symbols;
  EXPECT_THAT(releasetest::SymbolsAboveFloor(symbols, kGlibcFloor), IsEmpty())
      << "these ask for a C library newer than glibc " << kGlibcFloor;
}

TEST(ReleaseBinary, IsStripped) {
  const std::string sections = Output(std::string("readelf -S -W ") + kBinary);
  // The two checks below look for something absent and would pass on empty output, so a section
  // that must exist is asked for first.
  ASSERT_NE(sections.find(".text"), std::string::npos) << "readelf gave no section list";
  EXPECT_EQ(sections.find(".symtab"), std::string::npos);
  EXPECT_EQ(sections.find(".debug_info"), std::string::npos);
}

TEST(ReleaseBinary, ServesInADebian11Root) {
  if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root; CI runs as root";
  if (!fs::exists(fs::path(kDebian11Root) / "lib/x86_64-linux-gnu/libc-2.31.so")) {
    GTEST_SKIP() << "no Debian 11 C library in " << kDebian11Root
                 << ": scripts/install-sysroot unpacks it from the Debian package registry";
  }
  // Declared before the driver, so the driver is destroyed first and the folder goes after it.
  releasetest::CLibraryRoot root(kDebian11Root, {kBinary});
  ASSERT_FALSE(root.path().empty());
  // A subset, because CLibraryRoot leaves out a folder that the unpacked C library does not have.
  // The loader is then asked for by its path.
  EXPECT_THAT(root.Top(), IsSubsetOf({"terraform-provider-zoderavi", "lib", "lib64"}));
  ASSERT_TRUE(fs::exists(root.path() / "lib64/ld-linux-x86-64.so.2"));

  testsupport::DriverOptions options;
  // These are chroot's own arguments: the new root, then the program's path as seen from inside
  // it.
  options.args = {root.path().string(), "/terraform-provider-zoderavi"};
  // No /tmp in there: the plugin listens on loopback TCP, which the chroot shares.
  std::string error;
  auto driver = testsupport::ProtocolDriver::Start(releasetest::ChrootCommand(), options, &error);
  ASSERT_TRUE(driver) << error;
  EXPECT_EQ(driver->handshake().network, "tcp");
  // Paths in the maps of a process in a chroot are the root's own.
  EXPECT_THAT(Output("cat /proc/" + std::to_string(driver->process().pid()) + "/maps"),
              HasSubstr("/lib/x86_64-linux-gnu/libc-2.31.so"));

  tfplugin6::GetProviderSchema::Request request;
  tfplugin6::GetProviderSchema::Response response;
  auto ctx = testsupport::CallContextWithDeadline();
  ASSERT_TRUE(driver->provider().GetProviderSchema(ctx.get(), request, &response).ok());
  EXPECT_EQ(response.diagnostics_size(), 0);
  EXPECT_TRUE(response.resource_schemas().contains("zoderavi_server"));
  EXPECT_TRUE(response.data_source_schemas().contains("zoderavi_servers"));
  EXPECT_TRUE(response.provider().block().attributes_size() > 0);

  EXPECT_TRUE(driver->Shutdown());
  EXPECT_EQ(driver->process().WaitExit(std::chrono::seconds(10)), 0) << driver->process().Stderr();
}

}  // namespace
