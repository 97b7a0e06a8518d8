// Planning and validation as users know them from framework-based providers.
#pragma once

#include <memory>
#include <vector>

#include "internal/tfplugin/call_context.h"
#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/path.h"
#include "internal/tfplugin/provider.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/value.h"

namespace tfplugin {

struct PlanResult {
  Value planned;
  std::vector<Path> requires_replace;
  Diagnostics diagnostics;
};

// From the host's proposed new state: a destroy stays null; a configured value
// that the attribute's equivalence finds equal to the prior value keeps the
// prior value; on create, and on an update whose plan still differs from the
// prior state, computed attributes that are null in the configuration become
// unknown; then every attribute's plan modifiers run (use state for unknown,
// requires replace).
PlanResult PlanChange(const Schema& schema, const Value& prior, const Value& proposed, const Value& config);

// The resource's own refinement, after PlanChange: it may change the plan, add
// paths that require replacement, or refuse the plan with an error. Does
// nothing for a destroy or once `plan` holds an error.
void ModifyPlanWith(ResourceWithModifyPlan& resource, const CallContext& ctx,
                    const std::shared_ptr<const Schema>& schema, const Value& prior, const Value& config,
                    PlanResult& plan);

// Runs every validator over known values of the configuration (nested ones
// included) and refuses values set for computed-only attributes.
Diagnostics ValidateConfig(const Schema& schema, const Value& config);

}  // namespace tfplugin
