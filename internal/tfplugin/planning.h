// Planning and validation as users know them from framework-based providers.
#pragma once

#include <vector>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/path.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/value.h"

namespace tfplugin {

struct PlanResult {
  Value planned;
  std::vector<Path> requires_replace;
  Diagnostics diagnostics;
};

// From the host's proposed new state: a destroy stays null; on create, and on
// an update whose proposal differs from the prior state, computed attributes
// that are null in the configuration become unknown; then every attribute's
// plan modifiers run (use state for unknown, requires replace).
PlanResult PlanChange(const Schema& schema, const Value& prior, const Value& proposed, const Value& config);

// Runs every validator over known values of the configuration (nested ones
// included) and refuses values set for computed-only attributes.
Diagnostics ValidateConfig(const Schema& schema, const Value& config);

}  // namespace tfplugin
