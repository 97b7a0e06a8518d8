// The linux_arm64 release binary (scripts/release cross-builds it into
// build/release/linux_arm64): what it links, the oldest C library it asks
// for, and, under qemu-user with Debian 11's arm64 C library, the host's
// handshake, GetProviderSchema, and a resource created and read back through
// a data source against the stand-in on loopback.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/release/release_support.h"
#include "tests/support/protocol_driver.h"
#include "tests/support/provider_harness.h"

namespace {

namespace fs = std::filesystem;
using releasetest::Output;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSubsetOf;
using testsupport::Str;

const char* const kBinary = ZODERAVI_ARM64_BINARY;
const char* const kGlibcFloor = ZODERAVI_GLIBC_FLOOR;
const char* const kDebian11Root = ZODERAVI_DEBIAN11_ARM64_ROOT;
// The tests take an empty kQemu or kObjdump as a missing tool and skip. None of these constants
// may be null, because std::string and fs::path are built from them.
const char* const kQemu = ZODERAVI_QEMU_AARCH64;
const char* const kObjdump = ZODERAVI_AARCH64_OBJDUMP;
const char* const kStandin = ZODERAVI_STANDIN_BINARY;
// The organisation and token the test harness configures the provider with.
constexpr char kOrgId[] = "0f0e0d0c-0b0a-4909-8807-060504030201";
constexpr char kToken[] = "Bearer test-token";

class Arm64Release : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so on a machine without the cross-built
  // binary the tests of this fixture count as skipped and not as failed.
  void SetUp() override {
    if (!fs::exists(kBinary)) {
      GTEST_SKIP() << "no linux_arm64 release binary at " << kBinary << ": scripts/release cross-builds it";
    }
  }
};

TEST_F(Arm64Release, IsA64BitArmExecutable) {
  EXPECT_THAT(Output(std::string("readelf -h ") + kBinary), HasSubstr("AArch64"));
}

TEST_F(Arm64Release, NeedsNothingButTheCLibrary) {
  const std::vector<std::string> needed = releasetest::NeededLibraries(Output(std::string("readelf -d ") + kBinary));
  // A subset check lets the binary link fewer libraries than these, while one outside the list,
  // say libstdc++.so.6, fails the test.
  EXPECT_THAT(needed, IsSubsetOf({"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
                                  "ld-linux-aarch64.so.1"}));
  // An empty list is a subset too, so this line catches a readelf that printed nothing.
  EXPECT_THAT(needed, Contains("libc.so.6"));
}

TEST_F(Arm64Release, AsksForNoGlibcSymbolAboveTheFloor) {
  if (std::string(kObjdump).empty())
    GTEST_SKIP() << "no aarch64-linux-gnu-objdump (package binutils-aarch64-linux-gnu)";
  const std::string symbols = Output(std::string(kObjdump) + " -T " + kBinary);
  // SymbolsAboveFloor returns an empty list for empty text, which would pass the check below for
  // nothing. The output must therefore show at least one glibc version first.
  ASSERT_NE(symbols.find("GLIBC_"), std::string::npos) << "objdump -T listed no C library symbols:\n" << symbols;
  EXPECT_THAT(releasetest::SymbolsAboveFloor(symbols, kGlibcFloor), IsEmpty())
      << "these ask for a C library newer than glibc " << kGlibcFloor;
}

// The stand-in service on a free loopback port, with the harness's credentials.
class Standin {
 public:
  // Starts the service, waits until it has announced its address on stderr and cuts that address
  // out of the log. Null means failure; on a timeout *error holds what the process wrote.
  static std::unique_ptr<Standin> Start(std::string* error) {
    // std::make_unique cannot reach the private constructor, hence the plain new.
    std::unique_ptr<Standin> s(new Standin());
    // Port 0 lets the system pick a free port, so the real one is known from the log line alone.
    s->process_ = testsupport::PluginProcess::Start(kStandin, {"-port=0"},
                                                    {{"ZODERAVI_TOKEN", kToken}, {"ZODERAVI_ORG_ID", kOrgId}}, error);
    if (s->process_ == nullptr) return nullptr;
    const std::string marker = "listening on ";
    if (!s->process_->WaitForStderr(marker, std::chrono::seconds(10))) {
      *error = "the stand-in did not start: " + s->process_->Stderr();
      return nullptr;
    }
    const std::string log = s->process_->Stderr();
    // The marker has 13 characters, so a log that starts "listening on HOST:4012" gives from = 13
    // and the address "HOST:4012", without the line's newline.
    const auto from = log.find(marker) + marker.size();
    s->addr_ = log.substr(from, log.find('\n', from) - from);
    return s;
  }
  const std::string& addr() const { return addr_; }

 private:
  Standin() = default;
  std::unique_ptr<testsupport::PluginProcess> process_;
  std::string addr_;
};

TEST_F(Arm64Release, ServesUnderQemuOnDebian11) {
  if (std::string(kQemu).empty()) GTEST_SKIP() << "no qemu-aarch64-static (package qemu-user-static)";
  if (!fs::exists(fs::path(kDebian11Root) / "lib/aarch64-linux-gnu/libc-2.31.so")) {
    GTEST_SKIP() << "no Debian 11 arm64 C library in " << kDebian11Root
                 << ": scripts/install-sysroot unpacks it from the Debian package registry";
  }
  std::string error;
  // Declared before the harness, so it is destroyed after it and the service outlives the provider
  // that calls it.
  auto standin = Standin::Start(&error);
  ASSERT_NE(standin, nullptr) << error;

  // The harness starts the binary ZODERAVI_PROVIDER_BINARY names: qemu with
  // Debian 11's loader and libraries in front of this machine's.
  std::string dir = (fs::temp_directory_path() / "zoderavi-arm64-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, which is why it gets the string's own
  // buffer.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const fs::path wrapper = fs::path(dir) / "terraform-provider-zoderavi";
  // exec replaces the shell with qemu, so the pid the harness knows is qemu's; the look at the
  // maps below depends on that. The stream is a temporary and closes the file at the end of this
  // statement, before anything runs it.
  std::ofstream(wrapper) << "#!/bin/sh\nexec " << kQemu << " -L " << kDebian11Root << " " << kBinary << " \"$@\"\n";
  // A file made by a stream has no execute bit.
  fs::permissions(wrapper, fs::perms::owner_all);
  ::setenv("ZODERAVI_PROVIDER_BINARY", wrapper.c_str(), 1);

  auto h = testsupport::ProviderHarness::Start(standin->addr(), &error);
  ASSERT_NE(h, nullptr) << error;
  // qemu maps the guest's libraries into its own address space.
  const std::string maps = Output("cat /proc/" + std::to_string(h->driver().process().pid()) + "/maps");
  // The kernel lists mapped files by their resolved path, so links in the root's path are resolved
  // before comparing.
  EXPECT_THAT(maps, HasSubstr((fs::canonical(kDebian11Root) / "lib/aarch64-linux-gnu/libc-2.31.so").string()));

  testsupport::Outcome created =
      h->Create("zoderavi_label", h->Resource("zoderavi_label", {{"key", Str("arch")}, {"value", Str("arm64")}}));
  ASSERT_FALSE(created.HasError()) << created.DiagText() << created.failure;
  testsupport::Outcome listed = h->ReadData("zoderavi_labels", h->Data("zoderavi_labels", {}));
  ASSERT_FALSE(listed.HasError()) << listed.DiagText() << listed.failure;
  const tfplugin::Value list = listed.value.GetAttr("items");
  const std::vector<tfplugin::Value>& items = list.AsList();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].GetAttr("key"), Str("arch"));
  EXPECT_EQ(items[0].GetAttr("value"), Str("arm64"));
  EXPECT_EQ(items[0].GetAttr("id"), created.value.GetAttr("id"));

  EXPECT_TRUE(h->driver().Shutdown());
  EXPECT_EQ(h->driver().process().WaitExit(std::chrono::seconds(20)), 0) << h->driver().process().Stderr();
  // With an error_code a folder that cannot be removed does not throw and fail the test.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
