#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/protocol_driver.h"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSubsetOf;

const char* const kBinary = ZODERAVI_RELEASE_BINARY;
const char* const kGlibcFloor = ZODERAVI_GLIBC_FLOOR;
// Debian 11's C library, unpacked by scripts/install-sysroot.
const char* const kDebian11Root = ZODERAVI_DEBIAN11_ROOT;

// The standard output of a command, or nothing when it could not run.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST(ReleaseBinary, NeedsNothingButTheCLibrary) {
  std::vector<std::string> needed;
  for (const std::string& line : Lines(Output(std::string("readelf -d ") + kBinary))) {
    const auto at = line.find("Shared library: [");
    if (at == std::string::npos) continue;
    const auto from = at + 17;
    needed.push_back(line.substr(from, line.find(']', from) - from));
  }
  // glibc 2.31 keeps threads and the loader's interface in libraries of their own.
  EXPECT_THAT(needed, IsSubsetOf({"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
                                  "ld-linux-x86-64.so.2"}));
  EXPECT_THAT(needed, Contains("libc.so.6"));
}

// "major.minor[.patch]" as numbers, for comparing; empty when it is not one.
std::vector<int> VersionNumbers(const std::string& text) {
  std::vector<int> numbers;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at || end - at > 4) return {};
    numbers.push_back(std::stoi(text.substr(at, end - at)));
    if (end == text.size()) break;
    if (text[end] != '.') return {};
    at = end + 1;
    if (at == text.size()) return {};
  }
  return numbers;
}

// Each dynamic symbol that asks for a glibc version above `floor` (or for one
// that is no version number, GLIBC_PRIVATE), as "name (GLIBC_x.y)".
std::vector<std::string> SymbolsAboveFloor(const std::string& objdump_output, const std::string& floor) {
  const std::vector<int> limit = VersionNumbers(floor);
  std::vector<std::string> above;
  for (const std::string& line : Lines(objdump_output)) {
    const auto at = line.find("GLIBC_");
    if (at == std::string::npos) continue;
    auto end = line.find_first_of(") \t", at);
    if (end == std::string::npos) end = line.size();
    const std::string version = line.substr(at, end - at);
    const std::vector<int> numbers = VersionNumbers(version.substr(6));
    if (!numbers.empty() && !std::lexicographical_compare(limit.begin(), limit.end(), numbers.begin(), numbers.end())) {
      continue;
    }
    const auto name_at = line.find_last_of(" \t");
    above.push_back((name_at == std::string::npos ? line : line.substr(name_at + 1)) + " (" + version + ")");
  }
  return above;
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
      "0000000000400000 g    DF .text\t0000000000000010  Base        own_function\n";
  EXPECT_THAT(
      SymbolsAboveFloor(objdump, "2.31"),
      ElementsAre("pthread_create (GLIBC_2.34)", "__libc_single_threaded (GLIBC_2.32)", "_dl_private (GLIBC_PRIVATE)"));
  EXPECT_THAT(SymbolsAboveFloor(objdump, "2.2"), Contains("memcpy (GLIBC_2.2.5)"));
  EXPECT_THAT(SymbolsAboveFloor(objdump, "2.3.9"), Contains("made_up (GLIBC_2.3.10)"));
}

// The release runs on every distribution whose C library is at least this old.
TEST(ReleaseBinary, AsksForNoGlibcSymbolAboveTheFloor) {
  const std::string symbols = Output(std::string("objdump -T ") + kBinary);
  ASSERT_NE(symbols.find("GLIBC_"), std::string::npos) << "objdump -T listed no C library symbols:\n" << symbols;
  EXPECT_THAT(SymbolsAboveFloor(symbols, kGlibcFloor), IsEmpty())
      << "these ask for a C library newer than glibc " << kGlibcFloor;
}

TEST(ReleaseBinary, IsStripped) {
  const std::string sections = Output(std::string("readelf -S -W ") + kBinary);
  ASSERT_NE(sections.find(".text"), std::string::npos) << "readelf gave no section list";
  EXPECT_EQ(sections.find(".symtab"), std::string::npos);
  EXPECT_EQ(sections.find(".debug_info"), std::string::npos);
}

// A root file system with the binary and Debian 11's C library (the files of
// its libc6 package that a program loads), and nothing else: no /tmp, no /dev,
// no /etc.
class Debian11Root {
 public:
  Debian11Root() {
    std::string pattern = (fs::temp_directory_path() / "zoderavi-root-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    fs::copy_file(kBinary, root_ / "terraform-provider-zoderavi");
    for (const char* dir : {"lib", "lib64"}) {
      if (!fs::exists(fs::path(kDebian11Root) / dir)) continue;
      fs::copy(fs::path(kDebian11Root) / dir, root_ / dir,
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
  }
  ~Debian11Root() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  Debian11Root(const Debian11Root&) = delete;
  Debian11Root& operator=(const Debian11Root&) = delete;

  const fs::path& path() const { return root_; }
  // The top-level entries of the root.
  std::set<std::string> Top() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.insert(entry.path().filename().string());
    return names;
  }

 private:
  fs::path root_;
};

TEST(ReleaseBinary, ServesInADebian11Root) {
  if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root; CI runs as root";
  if (!fs::exists(fs::path(kDebian11Root) / "lib/x86_64-linux-gnu/libc-2.31.so")) {
    GTEST_SKIP() << "no Debian 11 C library in " << kDebian11Root
                 << ": scripts/install-sysroot unpacks it from the Debian package registry";
  }
  const std::string chroot = fs::exists("/usr/sbin/chroot") ? "/usr/sbin/chroot" : "/sbin/chroot";
  ASSERT_TRUE(fs::exists(chroot)) << "no chroot command";
  Debian11Root root;
  ASSERT_FALSE(root.path().empty());
  EXPECT_THAT(root.Top(), IsSubsetOf({"terraform-provider-zoderavi", "lib", "lib64"}));
  ASSERT_TRUE(fs::exists(root.path() / "lib64/ld-linux-x86-64.so.2"));

  testsupport::DriverOptions options;
  options.args = {root.path().string(), "/terraform-provider-zoderavi"};
  // No /tmp in there: the plugin listens on loopback TCP, which the chroot shares.
  std::string error;
  auto driver = testsupport::ProtocolDriver::Start(chroot, options, &error);
  ASSERT_TRUE(driver) << error;
  EXPECT_EQ(driver->handshake().network, "tcp");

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
