// The tests' temporary directory: there while it lives, gone with its files after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TempDirTest, HoldsWhatIsWrittenUntilItGoes) {
  std::string path;
  {
    const TempDir dir;
    path = dir.path();
    ASSERT_TRUE(fs::is_directory(path));
    EXPECT_NE(path.find("zoderavi-test-"), std::string::npos);
    const std::string file = dir.Write("key.pem", std::string("a\0b\r\n", 5));
    EXPECT_EQ(file, path + "/key.pem");
    EXPECT_EQ(Contents(file), std::string("a\0b\r\n", 5));
    fs::create_directory(path + "/sub");
    std::ofstream(path + "/sub/more") << "x";  // what the code under test left there too
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace testsupport
