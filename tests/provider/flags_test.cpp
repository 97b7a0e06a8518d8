/*
 * Runs cli::FlagSet on made-up command lines and checks the exit code, the parsed debug value and
 * what is printed to standard error. ParseArgs builds the argument array, captures the error
 * stream around a single Parse call and hands all three results to the table-driven tests. A
 * FlagSet is created for every parse, so no value carries over.
 */
#include "internal/cli/flags.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

constexpr const char* kHelp = "set to true to run the provider with support for debuggers like gdb";

struct ParseOutcome {
  // Empty means that parsing succeeded and the program should go on. Otherwise it is the code to
  // exit with: 0 after help, 2 after an error.
  std::optional<int> exit_code;
  bool debug = false;
  std::string err;
};

ParseOutcome ParseArgs(std::vector<std::string> args) {
  // The program name takes the first place, as in a real argv. It must go in before the pointers
  // are taken, since inserting moves the strings.
  args.insert(args.begin(), "terraform-provider-zoderavi");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  cli::FlagSet flags("terraform-provider-zoderavi");
  ParseOutcome out;
  flags.Bool("debug", &out.debug, false, kHelp);
  testing::internal::CaptureStderr();
  out.exit_code = flags.Parse(static_cast<int>(argv.size()), argv.data());
  out.err = testing::internal::GetCapturedStderr();
  return out;
}

struct FlagCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<int> exit_code;
  bool debug;
  const char* err_contains;  // "" for no output at all
};

// Flags take effect in order, so -debug followed by -x=1 leaves debug true even though parsing
// then fails with 2. Parsing stops at the first plain argument or at a double dash, which is why
// -nope after serve is no error.
TEST(FlagSetTest, ParsesTheDebugFlagLikeThePluginTooling) {
  const std::vector<FlagCase> cases = {
      {"no arguments", {}, std::nullopt, false, ""},
      {"debug alone", {"-debug"}, std::nullopt, true, ""},
      {"debug=true", {"-debug=true"}, std::nullopt, true, ""},
      {"debug=false", {"-debug=false"}, std::nullopt, false, ""},
      {"two dashes", {"--debug"}, std::nullopt, true, ""},
      {"debug=1", {"-debug=1"}, std::nullopt, true, ""},
      {"later value wins", {"-debug", "-debug=false"}, std::nullopt, false, ""},
      {"arguments after the flags are ignored", {"-debug", "serve", "-nope"}, std::nullopt, true, ""},
      {"double dash ends the flags", {"--", "-debug"}, std::nullopt, false, ""},
      {"unknown flag", {"-verbose"}, 2, false, "flag provided but not defined: -verbose"},
      {"unknown flag after debug", {"-debug", "-x=1"}, 2, true, "flag provided but not defined: -x"},
      {"malformed value", {"-debug=yes"}, 2, false, "invalid boolean value \"yes\" for -debug: parse error"},
      {"empty value", {"-debug="}, 2, false, "invalid boolean value \"\" for -debug"},
      {"bad syntax", {"---debug"}, 2, false, "bad flag syntax: ---debug"},
      {"help", {"-h"}, 0, false, "Usage of terraform-provider-zoderavi:"},
      {"long help", {"-help"}, 0, false, "Usage of terraform-provider-zoderavi:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParseOutcome out = ParseArgs(c.args);
    EXPECT_EQ(out.exit_code, c.exit_code);
    EXPECT_EQ(out.debug, c.debug);
    // Empty text is a substring of anything, so silence needs an exact comparison.
    if (std::string(c.err_contains).empty()) {
      EXPECT_EQ(out.err, "");
    } else {
      EXPECT_THAT(out.err, HasSubstr(c.err_contains));
    }
  }
}

TEST(FlagSetTest, ErrorsAndHelpPrintTheUsageListing) {
  for (const char* arg : {"-h", "-nope"}) {
    SCOPED_TRACE(arg);
    ParseOutcome out = ParseArgs({arg});
    EXPECT_THAT(out.err, HasSubstr("  -debug\n    \t" + std::string(kHelp) + "\n"));
  }
}

}  // namespace
