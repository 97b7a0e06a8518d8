// A directory of its own under the system temporary directory, removed with
// everything in it when it goes: for the files a test hands to the code it
// tests (certificates, keys, trust stores, uploads).
#pragma once

#include <string>

namespace testsupport {

class TempDir {
 public:
  // Adds a test failure, and leaves path() empty, when none can be made.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `content` to the file `name` in it, as it is; the file's path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace testsupport
