// plugin-compare: runs scenarios on two plugin binaries, alternating them
// round by round (A B, B A, A B ...), and reports the median of each metric per
// binary and their ratio A/B. The machines are shared and absolute figures
// move from run to run; ratios from one alternating run hold.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/compare/scenario.h"
#include "bench/compare/stats.h"

namespace {

constexpr const char* kUsage =
    "usage: plugin-compare --a BINARY --b BINARY [--a-name NAME] [--b-name NAME]\n"
    "                      [--scenario NAME[,NAME...]] [--rounds N] [--set KEY=VALUE]... [--check]\n"
    "\n"
    "  --a, --b      the two plugin binaries; ratios are A/B\n"
    "  --scenario    scenarios to run (default: all); --list shows them\n"
    "  --rounds      rounds per scenario, each running both, A first in every other (default 15)\n"
    "  --set         a scenario setting, for instance schema_calls=20\n"
    "  --check       exit with status 1 when a ratio is above its limit\n";

// The binaries start empty, which is how ParseArgs notices a missing --a or --b; the names fall
// back to "a" and "b".
struct Args {
  bench::Side a{"a", ""};
  bench::Side b{"b", ""};
  std::vector<std::string> scenarios;
  bench::Options options;
  bool check = false;
  bool list = false;
};

// "a,,b" gives {a, b}. After a trailing comma `start` equals the size, substr yields an empty
// part, and the loop ends there.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// The empty text, or what is wrong with the command line.
std::string ParseArgs(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // The flags without a value come first and continue, because the code below them consumes the
    // next argument.
    if (flag == "--check") {
      args.check = true;
      continue;
    }
    if (flag == "--list") {
      args.list = true;
      continue;
    }
    if (i + 1 >= argc) return flag + " needs a value";
    const std::string value = argv[++i];
    if (flag == "--a") {
      args.a.binary = value;
    } else if (flag == "--b") {
      args.b.binary = value;
    } else if (flag == "--a-name") {
      args.a.name = value;
    } else if (flag == "--b-name") {
      args.b.name = value;
    } else if (flag == "--scenario") {
      args.scenarios = SplitCommas(value);
    } else if (flag == "--rounds") {
      // atoi gives 0 for text that is not a number, so the check below rejects that as well.
      args.options.rounds = std::atoi(value.c_str());
      if (args.options.rounds < 1) return "--rounds must be at least 1";
    } else if (flag == "--set") {
      // The first '=' splits, so a value may itself contain '='. A key given twice keeps the last
      // value.
      const auto eq = value.find('=');
      if (eq == std::string::npos || eq == 0) return "--set takes KEY=VALUE";
      args.options.settings[value.substr(0, eq)] = value.substr(eq + 1);
    } else {
      return "unknown flag " + flag;
    }
  }
  // Listing needs no binaries, so the check for them is skipped.
  if (args.list) return "";
  if (args.a.binary.empty() || args.b.binary.empty()) return "--a and --b are required";
  return "";
}

// Runs one scenario; false when a round failed. Sets `over_limit` when a ratio
// is above its limit.
bool RunScenario(const std::string& name, bench::Scenario& scenario, const Args& args, bool& over_limit) {
  std::printf("== %s: %s\n", name.c_str(), scenario.description().c_str());
  std::printf("   %s = %s\n   %s = %s\n   %d rounds, alternating\n", args.a.name.c_str(), args.a.binary.c_str(),
              args.b.name.c_str(), args.b.binary.c_str(), args.options.rounds);
  for (const bench::Side* side : {&args.a, &args.b}) {
    if (std::string err = scenario.Prepare(*side, args.options); !err.empty()) {
      std::fprintf(stderr, "%s: %s: %s\n", name.c_str(), side->name.c_str(), err.c_str());
      return false;
    }
  }
  std::map<std::string, std::vector<double>> a_values, b_values;
  for (int round = 0; round < args.options.rounds; ++round) {
    // A B, then B A: whichever runs first in a round has been seen to run up to a
    // fifth faster on a busy machine, so each side goes first in half the rounds.
    const bool a_first = round % 2 == 0;
    for (const bench::Side* side : {a_first ? &args.a : &args.b, a_first ? &args.b : &args.a}) {
      bench::Samples samples;
      if (std::string err = scenario.Round(*side, args.options, samples); !err.empty()) {
        std::fprintf(stderr, "%s: %s, round %d: %s\n", name.c_str(), side->name.c_str(), round + 1, err.c_str());
        return false;
      }
      std::fprintf(stderr, "\r   round %d/%d", round + 1, args.options.rounds);
      auto& into = side == &args.a ? a_values : b_values;
      for (const auto& [metric, value] : samples) into[metric].push_back(value);
    }
  }
  std::fprintf(stderr, "\n");
  std::printf("   %-24s %12s %12s %9s %9s\n", "metric (median)", args.a.name.c_str(), args.b.name.c_str(), "a/b",
              "limit");
  for (const bench::MetricSpec& m : scenario.metrics()) {
    const double a = bench::Median(a_values[m.name]);
    const double b = bench::Median(b_values[m.name]);
    const double ratio = b != 0 ? a / b : 0;
    std::string limit = "";
    if (m.limit > 0) {
      const bool ok = b != 0 && ratio <= m.limit;
      over_limit = over_limit || !ok;
      char text[32];
      std::snprintf(text, sizeof text, "%.3f %s", m.limit, ok ? "ok" : "OVER");
      limit = text;
    }
    if (m.a_limit > 0) {
      // A limit on side A's own figure, shown as "a<=limit".
      const bool ok = a <= m.a_limit;
      over_limit = over_limit || !ok;
      char text[40];
      std::snprintf(text, sizeof text, "a<=%.3f %s", m.a_limit, ok ? "ok" : "OVER");
      limit = text;
    }
    const std::string label = m.name + (m.unit.empty() ? "" : " (" + m.unit + ")");
    std::printf("   %-24s %12.3f %12.3f %9.3f %s\n", label.c_str(), a, b, ratio, limit.c_str());
  }
  return true;
}

}  // namespace

// The exit status is 2 for a bad command line or an unknown scenario, 1 for a failed run or, with
// --check, a figure over its limit, and 0 otherwise.
int main(int argc, char** argv) {
  // A plugin that dies while being written to must not end the driver.
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the report as it goes, also into a pipe
  Args args;
  if (std::string err = ParseArgs(argc, argv, args); !err.empty()) {
    std::fprintf(stderr, "plugin-compare: %s\n\n%s", err.c_str(), kUsage);
    return 2;
  }
  const auto& registry = bench::Scenarios();
  if (args.list) {
    // A scenario is built just to ask for its description, so description() has to work without
    // Prepare.
    for (const auto& [name, factory] : registry)
      std::printf("%-20s %s\n", name.c_str(), factory()->description().c_str());
    return 0;
  }
  if (args.scenarios.empty()) {
    for (const auto& [name, factory] : registry) args.scenarios.push_back(name);
  }
  bool over_limit = false;
  for (const std::string& name : args.scenarios) {
    const auto it = registry.find(name);
    // Names are looked up as their turn comes, so scenarios before an unknown one have already run
    // and reported.
    if (it == registry.end()) {
      std::fprintf(stderr, "plugin-compare: no scenario %s (see --list)\n", name.c_str());
      return 2;
    }
    // A fresh object per name; it is destroyed at the end of the pass, which ends any services it
    // holds before the next scenario starts.
    auto scenario = it->second();
    if (!RunScenario(name, *scenario, args, over_limit)) return 1;
  }
  return args.check && over_limit ? 1 : 0;
}
