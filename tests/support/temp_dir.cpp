/*
 * Makes a uniquely named directory, writes files into it on request and deletes the tree on
 * destruction; an empty path_ marks a failed creation, so writing and removal are skipped.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zoderavi-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the pattern must be a writable string.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  if (path_.empty()) return "";  // the failure is already reported
  const std::string file = path_ + "/" + name;
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

}  // namespace testsupport
