// Command-line flags with the conventions of the host's plugin tooling:
// "-name", "--name", "-name=value"; parsing stops at the first non-flag
// argument or at "--"; -h and -help print the usage.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

class FlagSet {
 public:
  explicit FlagSet(std::string program);
  void Bool(std::string name, bool* target, bool default_value, std::string usage);
  // Returns an exit status when the process must end now: 0 after -h/-help,
  // 2 after a parse error (both with the usage on standard error).
  std::optional<int> Parse(int argc, char** argv);
  std::string Usage() const;

 private:
  struct BoolFlag {
    std::string name;
    bool* target;
    bool default_value;
    std::string usage;
  };
  std::string program_;
  std::vector<BoolFlag> flags_;
};

}  // namespace cli
