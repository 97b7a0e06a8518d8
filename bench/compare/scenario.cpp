/*
 * Keeps the name-to-factory table that scenario files fill during static initialisation and the
 * driver reads later.
 */
#include "bench/compare/scenario.h"

#include <utility>

namespace bench {

std::string Options::Setting(const std::string& key, const std::string& fallback) const {
  const auto it = settings.find(key);
  return it == settings.end() ? fallback : it->second;
}

std::string Scenario::Prepare(const Side&, const Options&) { return ""; }

namespace {
std::map<std::string, ScenarioFactory>& Registry() {
  // Built on first use, so registration works whichever source file initialises first.
  static std::map<std::string, ScenarioFactory> registry;
  return registry;
}
}  // namespace

// A name already taken keeps its first factory and gives false.
bool RegisterScenario(const std::string& name, ScenarioFactory factory) {
  return Registry().emplace(name, std::move(factory)).second;
}

const std::map<std::string, ScenarioFactory>& Scenarios() { return Registry(); }

}  // namespace bench
