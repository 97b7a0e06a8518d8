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

// After a refresh: a string the user sets that the service now answers as
// absent where the state holds the empty string keeps the state's "", so
// that the configuration still matches it. (An empty string answered where
// the state holds none is stored: after an import, the state holds nothing
// yet, and the configuration says "".)
Value KeepPriorForms(const Schema& schema, const Value& prior, const Value& refreshed);
// The same on a read's answer, which keeps the form the resource wrote it in
// (its msgpack) unless a value is replaced.
void KeepPriorForms(const Value& prior, TfObject& refreshed);

// The resource's own refinement, after PlanChange: it may change the plan, add
// paths that require replacement, or refuse the plan with an error. Does
// nothing for a destroy or once `plan` holds an error.
void ModifyPlanWith(ResourceWithModifyPlan& resource, const CallContext& ctx,
                    const std::shared_ptr<const Schema>& schema, const Value& prior, const Value& config,
                    PlanResult& plan);

// Runs every validator over known values of the configuration (nested ones
// included), refuses values set for computed-only attributes and required
// attributes set to null (RequiredSet).
Diagnostics ValidateConfig(const Schema& schema, const Value& config);

// Refuses every required attribute that the configuration sets to null (a
// variable whose value is null, say), with "Missing Configuration for
// Required Attribute" on its path. The host lets such values through, and a
// value that was unknown while validating may turn out null when planning or
// applying, so every call that takes a configuration checks again.
Diagnostics RequiredSet(const Schema& schema, const Value& config);

}  // namespace tfplugin
