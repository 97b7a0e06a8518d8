/*
 * Registers boolean flags and parses the command line into variables owned by the caller. Bool
 * stores a pointer and writes the default at once; Parse later writes through that pointer, so
 * registration comes first and the target must outlive parsing. Parse returns no value when the
 * program should carry on.
 */
#include "internal/cli/flags.h"

#include <iostream>
#include <string_view>

namespace cli {
namespace {

std::optional<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return std::nullopt;
}

}  // namespace

FlagSet::FlagSet(std::string program) : program_(std::move(program)) {}

void FlagSet::Bool(std::string name, bool* target, bool default_value, std::string usage) {
  *target = default_value;
  flags_.push_back({std::move(name), target, default_value, std::move(usage)});
}

std::string FlagSet::Usage() const {
  std::string out = "Usage of " + program_ + ":\n";
  for (const auto& f : flags_) {
    out += "  -" + f.name + "\n    \t" + f.usage + "\n";
  }
  return out;
}

std::optional<int> FlagSet::Parse(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') return std::nullopt;  // first non-flag argument: stop
    std::string_view body = arg.substr(arg[1] == '-' ? 2 : 1);
    if (body.empty()) return std::nullopt;  // "--" ends the flags
    // Catches "---x" and "-=x", where no name follows the dashes.
    if (body[0] == '-' || body[0] == '=') {
      std::cerr << "bad flag syntax: " << arg << "\n" << Usage();
      return 2;
    }
    std::string_view name = body;
    std::optional<std::string_view> value;
    // Splits at the first "=" only. "-x=" yields an empty value rather than a missing one, so it
    // fails as a boolean instead of meaning true.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
    }
    if (name == "h" || name == "help") {
      std::cerr << Usage();
      return 0;
    }
    BoolFlag* flag = nullptr;
    for (auto& f : flags_) {
      // The scan does not stop at a match, so of two flags with one name the later registration
      // wins.
      if (f.name == name) flag = &f;
    }
    if (flag == nullptr) {
      std::cerr << "flag provided but not defined: -" << name << "\n" << Usage();
      return 2;
    }
    // A bare flag means true and does not consume the next argument: "-x false" sets x to true,
    // then parsing stops at "false".
    if (!value) {
      *flag->target = true;
      continue;
    }
    auto parsed = ParseBool(*value);
    if (!parsed) {
      std::cerr << "invalid boolean value \"" << *value << "\" for -" << name << ": parse error\n" << Usage();
      return 2;
    }
    *flag->target = *parsed;
  }
  return std::nullopt;
}

}  // namespace cli
