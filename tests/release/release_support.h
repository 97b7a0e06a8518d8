#pragma once

// What the release tests read off a binary (its dynamic section and symbol
// versions) and the root file system they run it in.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace releasetest {

// The standard output of a shell command, or nothing when it could not run.
std::string Output(const std::string& command);
std::vector<std::string> Lines(const std::string& text);

// The NEEDED entries in `readelf -d` output.
std::vector<std::string> NeededLibraries(const std::string& readelf_output);

// Each dynamic symbol in `objdump -T` output that asks for a glibc version
// above `floor` (or for one that is no version number, GLIBC_PRIVATE), as
// "name (GLIBC_x.y)".
std::vector<std::string> SymbolsAboveFloor(const std::string& objdump_output, const std::string& floor);

// A fresh root file system holding the run-time files of an unpacked C
// library (its lib and lib64 folders) and the given files at its top, and
// nothing else: no /tmp, no /dev, no /etc. Removed on destruction; path() is
// empty when it could not be made.
class CLibraryRoot {
 public:
  CLibraryRoot(const std::filesystem::path& c_library, const std::vector<std::filesystem::path>& files);
  ~CLibraryRoot();
  CLibraryRoot(const CLibraryRoot&) = delete;
  CLibraryRoot& operator=(const CLibraryRoot&) = delete;

  const std::filesystem::path& path() const { return root_; }
  // The names at the top of the root.
  std::set<std::string> Top() const;

 private:
  std::filesystem::path root_;
};

// Where chroot is, for the tests that run a binary in a CLibraryRoot (as root).
std::string ChrootCommand();

}  // namespace releasetest
