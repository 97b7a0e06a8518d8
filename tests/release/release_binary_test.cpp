/*
 * Checks the finished plugin binary from outside, by reading what readelf and ldd print about it
 * and by running it under chroot. The first two tests look at its dynamic dependencies and its
 * section list. The last one copies the binary and the libraries ldd names into a temporary
 * directory, starts it there and asks for its schema over the plugin protocol. Command output
 * passes through one helper that runs a shell command and another that splits the text into lines.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/protocol_driver.h"

namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

const char* const kBinary = ZODERAVI_RELEASE_BINARY;

// The standard output of a command, or nothing when it could not run.
std::string Output(const std::string& command) {
  std::string out;
  // The exit status of the command is dropped, so callers have to judge success by the text they
  // get back.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  // fread returns 0 at the end of the output or on an error, and either ends the loop. Appending
  // exactly n bytes keeps leftovers from an earlier round out of the result.
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// A final newline adds no empty line, but empty lines in between are kept: "a\nb\n" gives a and b,
// while "a\n\nb" gives a, an empty line and b.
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
    // The text searched for is 17 characters long, so the library name starts here and runs up to
    // the closing bracket.
    const auto from = at + 17;
    needed.push_back(line.substr(from, line.find(']', from) - from));
  }
  // The match is exact in both directions, so one more dependency, such as a shared C++ runtime,
  // fails the test.
  EXPECT_THAT(needed, UnorderedElementsAre("libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"));
}

TEST(ReleaseBinary, IsStripped) {
  const std::string sections = Output(std::string("readelf -S -W ") + kBinary);
  // The checks below look for something absent and would also pass on no output at all. Finding
  // .text first proves that readelf did list the sections.
  ASSERT_NE(sections.find(".text"), std::string::npos) << "readelf gave no section list";
  EXPECT_EQ(sections.find(".symtab"), std::string::npos);
  EXPECT_EQ(sections.find(".debug_info"), std::string::npos);
}

// A root file system with the binary and the C library files it loads, and nothing else.
class EmptyRoot {
 public:
  EmptyRoot() {
    std::string pattern = (fs::temp_directory_path() / "zoderavi-root-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, hence the mutable string. If it fails,
    // root_ stays empty, which the test checks for.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    fs::copy_file(kBinary, root_ / "terraform-provider-zoderavi");
    // "libc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x...)" and the loader's own line.
    for (const std::string& line : Lines(Output(std::string("ldd ") + kBinary))) {
      std::string path;
      if (const auto arrow = line.find("=> "); arrow != std::string::npos) {
        // The path starts three characters after the arrow's position, past "=> ", and ends before
        // the " (" of the load address.
        path = line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3);
      } else if (const auto slash = line.find('/'); slash != std::string::npos) {
        path = line.substr(slash, line.find(" (", slash) - slash);
      }
      // Drops the kernel's virtual library, whose line has neither arrow nor slash, and a library
      // reported as "not found".
      if (path.empty() || path[0] != '/') continue;
      // The leading slash must go, because joining an absolute path would replace root_ and point
      // at the host's own file.
      const fs::path inside = root_ / path.substr(1);
      fs::create_directories(inside.parent_path());
      // The real file behind a symbolic link is copied under the path ldd printed, which is where
      // the loader will look.
      fs::copy_file(fs::canonical(path), inside);
      libraries_.push_back(path);
    }
  }
  ~EmptyRoot() {
    // With an error code remove_all reports failure instead of throwing, as a destructor must not
    // throw.
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  // Two copies would both remove the same directory.
  EmptyRoot(const EmptyRoot&) = delete;
  EmptyRoot& operator=(const EmptyRoot&) = delete;

  const fs::path& path() const { return root_; }
  const std::vector<std::string>& libraries() const { return libraries_; }
  // Every file in the root, relative to it.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root_).string());
    }
    return files;
  }

 private:
  fs::path root_;
  std::vector<std::string> libraries_;
};

TEST(ReleaseBinary, ServesInAnEmptyRootFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root; CI runs as root";
  const std::string chroot = fs::exists("/usr/sbin/chroot") ? "/usr/sbin/chroot" : "/sbin/chroot";
  ASSERT_TRUE(fs::exists(chroot)) << "no chroot command";
  EmptyRoot root;
  ASSERT_FALSE(root.path().empty());
  ASSERT_EQ(root.libraries().size(), 3u) << "the binary should load the C library, libm and the loader";
  EXPECT_EQ(root.Files().size(), 4u);  // the binary and those three

  testsupport::DriverOptions options;
  // chroot takes the new root and then the command. The command's path is resolved inside that
  // root, so it starts with a slash.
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
  // A clean shutdown means exit code 0 within ten seconds; the plugin's error output is shown if
  // not.
  EXPECT_EQ(driver->process().WaitExit(std::chrono::seconds(10)), 0) << driver->process().Stderr();
}

}  // namespace
