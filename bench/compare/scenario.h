// What the comparison driver runs: scenarios that measure one plugin binary
// per round, so that the driver can alternate two binaries round by round.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// One of the two plugin binaries under comparison.
struct Side {
  std::string name;    // shown in the report ("zoderavi", "peer")
  std::string binary;  // path of the plugin executable
};

struct Options {
  int rounds = 15;
  // Scenario settings from `--set key=value` (for instance servers=10000).
  std::map<std::string, std::string> settings;

  std::string Setting(const std::string& key, const std::string& fallback) const;
};

struct MetricSpec {
  std::string name;    // "start_to_handshake"
  std::string unit;    // "ms", "MiB"
  double limit = 0;    // the largest acceptable ratio of side A to side B; 0: none
  double a_limit = 0;  // the largest acceptable value of side A on its own (a ratio it measures); 0: none
};

// One round's value of each metric, by metric name.
using Samples = std::map<std::string, double>;

class Scenario {
 public:
  virtual ~Scenario() = default;
  virtual std::string name() const = 0;
  virtual std::string description() const = 0;
  virtual std::vector<MetricSpec> metrics() const = 0;
  // Once per side before the rounds; the empty text, or why the side cannot run.
  virtual std::string Prepare(const Side& side, const Options& options);
  // One round on one side: fills a value for every metric; the empty text, or
  // what went wrong.
  virtual std::string Round(const Side& side, const Options& options, Samples& out) = 0;
};

using ScenarioFactory = std::function<std::unique_ptr<Scenario>()>;

// Scenarios register themselves from their own source files:
//   const bool registered = bench::RegisterScenario("startup", [] { return std::make_unique<Startup>(); });
bool RegisterScenario(const std::string& name, ScenarioFactory factory);
// Registered scenarios by name, in name order.
const std::map<std::string, ScenarioFactory>& Scenarios();

}  // namespace bench
