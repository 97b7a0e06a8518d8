/*
 * Runs shell commands and reads their text, and builds throwaway root file systems, for the
 * release tests. Output fetches the text, Lines cuts it up, and NeededLibraries and
 * SymbolsAboveFloor walk those lines. The parsers keep no state and return an empty list for empty
 * text, so a caller has to check that the command printed something. CLibraryRoot owns a temporary
 * folder from construction to destruction.
 */
#include "tests/release/release_support.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace releasetest {

namespace fs = std::filesystem;

// The exit status is dropped and stderr is not captured, so a failed command looks like one that
// printed little or nothing.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// A newline at the end adds no empty line: "a\n\nb\n" gives "a", "" and "b".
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

std::vector<std::string> NeededLibraries(const std::string& readelf_output) {
  std::vector<std::string> needed;
  for (const std::string& line : Lines(readelf_output)) {
    const auto at = line.find("Shared library: [");
    if (at == std::string::npos) continue;
    // 17 is the length of "Shared library: [".
    const auto from = at + 17;
    needed.push_back(line.substr(from, line.find(']', from) - from));
  }
  return needed;
}

namespace {

// "major.minor[.patch]" as numbers, for comparing; empty when it is not one.
std::vector<int> VersionNumbers(const std::string& text) {
  std::vector<int> numbers;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // A part must have one to four digits; the upper limit keeps std::stoi from overflowing.
    if (end == at || end - at > 4) return {};
    numbers.push_back(std::stoi(text.substr(at, end - at)));
    if (end == text.size()) break;
    if (text[end] != '.') return {};
    at = end + 1;
    // Without this check "2." would pass as 2.
    if (at == text.size()) return {};
  }
  return numbers;
}

}  // namespace

std::vector<std::string> SymbolsAboveFloor(const std::string& objdump_output, const std::string& floor) {
  // A floor that does not parse gives an empty limit, which sorts below every version, so each
  // GLIBC_ symbol is reported.
  const std::vector<int> limit = VersionNumbers(floor);
  std::vector<std::string> above;
  for (const std::string& line : Lines(objdump_output)) {
    const auto at = line.find("GLIBC_");
    if (at == std::string::npos) continue;
    auto end = line.find_first_of(") \t", at);
    if (end == std::string::npos) end = line.size();
    const std::string version = line.substr(at, end - at);
    const std::vector<int> numbers = VersionNumbers(version.substr(6));
    // The limit must sort strictly before the version: with {2, 31}, {2, 34} is reported while {2,
    // 31} and {2, 4} are skipped.
    if (!numbers.empty() && !std::lexicographical_compare(limit.begin(), limit.end(), numbers.begin(), numbers.end())) {
      continue;
    }
    const auto name_at = line.find_last_of(" \t");
    above.push_back((name_at == std::string::npos ? line : line.substr(name_at + 1)) + " (" + version + ")");
  }
  return above;
}

CLibraryRoot::CLibraryRoot(const fs::path& c_library, const std::vector<fs::path>& files) {
  std::string pattern = (fs::temp_directory_path() / "zoderavi-root-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return;
  root_ = pattern;
  std::error_code error;
  for (const char* dir : {"lib", "lib64"}) {
    if (!fs::exists(c_library / dir)) continue;
    // Links are copied as links, so the new root keeps the layout of the library folders.
    fs::copy(c_library / dir, root_ / dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) break;
  }
  for (const fs::path& file : files) {
    if (error) break;
    fs::copy_file(file, root_ / file.filename(), error);
  }
  // A half-filled root is removed and the path cleared, so callers see either a complete root or
  // an empty path.
  if (error) {
    fs::remove_all(root_, error);
    root_.clear();
  }
}

CLibraryRoot::~CLibraryRoot() {
  // The overload with an error_code keeps the destructor from throwing.
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

std::set<std::string> CLibraryRoot::Top() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) names.insert(entry.path().filename().string());
  return names;
}

std::string ChrootCommand() { return fs::exists("/usr/sbin/chroot") ? "/usr/sbin/chroot" : "/sbin/chroot"; }

}  // namespace releasetest
