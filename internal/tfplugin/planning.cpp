// Planning a resource change from the host's proposed new state.
#include "internal/tfplugin/planning.h"

#include <optional>

#include "internal/tfplugin/equivalence.h"

namespace tfplugin {

PlanResult PlanChange(const Schema& schema, const Value& prior, const Value& proposed, const Value& config) {
  PlanResult result;
  result.planned = proposed;
  if (proposed.IsNull()) return result;  // a destroy: nothing to plan

  // A configured value that says what the prior state holds is no change.
  if (!prior.IsNull()) {
    for (const Attribute& a : schema.attributes) {
      if (!a.equivalence) continue;
      const Value configured = config.GetAttr(a.name);
      const Value before = prior.GetAttr(a.name);
      if (configured.IsKnown() && before.IsKnown() && !(configured == before) &&
          a.equivalence->Equivalent(configured, before)) {
        result.planned = result.planned.WithAttr(a.name, before);
      }
    }
  }

  // With no change at all the plan is a no-op and computed values keep their
  // prior values; otherwise what the provider computes is known after apply.
  if (prior.IsNull() || !(result.planned == prior)) {
    for (const Attribute& a : schema.attributes) {
      if (a.computed && config.GetAttr(a.name).IsNull()) {
        result.planned = result.planned.WithAttr(a.name, Value::Unknown(a.type()));
      }
    }
  }

  for (const Attribute& a : schema.attributes) {
    if (a.plan_modifiers.empty()) continue;
    PlanModifyRequest req;
    req.path = Path::Root(a.name);
    req.config = config.GetAttr(a.name);
    req.state = prior.GetAttr(a.name);
    req.prior_state_null = prior.IsNull();
    req.plan_null = false;
    req.config_object = &config;
    req.state_object = &prior;
    req.plan_object = &result.planned;
    bool replace = false;
    Value plan = result.planned.GetAttr(a.name);
    for (const PlanModifierPtr& m : a.plan_modifiers) {
      if (!m) continue;
      req.plan = plan;
      PlanModifyResponse resp;
      resp.plan = plan;
      m->Modify(req, resp);
      plan = std::move(resp.plan);
      replace = replace || resp.requires_replace;
      result.diagnostics.Append(resp.diagnostics);
    }
    result.planned = result.planned.WithAttr(a.name, plan);
    // The host only honours paths whose value really changes.
    if (replace && !prior.IsNull() && (plan.IsUnknown() || !equivalence::SameValue(plan, req.state))) {
      result.requires_replace.push_back(req.path);
    }
  }
  return result;
}

namespace {

// The refreshed value with the prior forms kept; nothing when none differs.
std::optional<Value> WithPriorForms(const Schema& schema, const Value& prior, const Value& refreshed) {
  if (!prior.IsKnown() || !refreshed.IsKnown()) return std::nullopt;
  std::optional<Value> out;
  for (const Attribute& a : schema.attributes) {
    if (a.kind != Attribute::Kind::kString || !(a.required || a.optional)) continue;
    const Value before = prior.GetAttr(a.name);
    if (before.IsKnown() && equivalence::EmptyIsAbsent(before, refreshed.GetAttr(a.name))) {
      out = (out ? *out : refreshed).WithAttr(a.name, before);
    }
  }
  return out;
}

}  // namespace

Value KeepPriorForms(const Schema& schema, const Value& prior, const Value& refreshed) {
  std::optional<Value> out = WithPriorForms(schema, prior, refreshed);
  return out ? std::move(*out) : refreshed;
}

void KeepPriorForms(const Value& prior, TfObject& refreshed) {
  if (refreshed.schema() == nullptr || refreshed.IsNull() || !prior.IsKnown()) return;
  // Only an empty string of the prior state is ever kept: without one, the
  // answer is not even decoded.
  bool any_empty = false;
  for (const Attribute& a : refreshed.schema()->attributes) {
    if (a.kind != Attribute::Kind::kString || !(a.required || a.optional)) continue;
    const Value before = prior.GetAttr(a.name);
    any_empty = any_empty || (before.IsKnown() && before.AsString().empty());
  }
  if (!any_empty) return;
  std::optional<Value> out = WithPriorForms(*refreshed.schema(), prior, refreshed.raw());
  if (out) refreshed.Replace(std::move(*out));
}

void ModifyPlanWith(ResourceWithModifyPlan& resource, const CallContext& ctx,
                    const std::shared_ptr<const Schema>& schema, const Value& prior, const Value& config,
                    PlanResult& plan) {
  if (plan.planned.IsNull() || plan.diagnostics.HasError()) return;
  ModifyPlanRequest req{TfObject(schema, config), TfObject(schema, prior), TfObject(schema, plan.planned)};
  ModifyPlanResponse resp{req.plan, {}, {}};
  resource.ModifyPlan(ctx, req, resp);
  plan.diagnostics.Append(resp.diagnostics);
  if (resp.diagnostics.HasError()) return;
  plan.planned = resp.plan.raw();
  for (Path& path : resp.requires_replace) {
    bool known = false;
    for (const Path& p : plan.requires_replace) known = known || p == path;
    if (!known) plan.requires_replace.push_back(std::move(path));
  }
}

}  // namespace tfplugin
