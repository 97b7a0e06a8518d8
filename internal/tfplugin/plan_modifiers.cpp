// Plan modifiers: keep the prior value for unknowns, and force replacement.
#include "internal/tfplugin/validators.h"

namespace tfplugin::planmodifiers {
namespace {

class UseStateForUnknownModifier final : public PlanModifier {
 public:
  void Modify(const PlanModifyRequest& req, PlanModifyResponse& resp) const override {
    // On create there is no prior value to reuse, an unknown configured value may still turn out
    // different, and a known plan is already decided.
    if (req.prior_state_null || req.config.IsUnknown() || !req.plan.IsUnknown()) return;
    resp.plan = req.state;
  }
};

class RequiresReplaceModifier final : public PlanModifier {
 public:
  void Modify(const PlanModifyRequest& req, PlanModifyResponse& resp) const override {
    if (req.prior_state_null || req.plan_null) return;
    // An unknown plan value counts as a change, because it may turn out different from the state.
    if (!req.plan.IsUnknown() && req.plan == req.state) return;
    // PlanChange drops this again when the final plan value equals the prior one.
    resp.requires_replace = true;
  }
};

}  // namespace

PlanModifierPtr UseStateForUnknown() { return std::make_shared<UseStateForUnknownModifier>(); }
PlanModifierPtr RequiresReplace() { return std::make_shared<RequiresReplaceModifier>(); }

}  // namespace tfplugin::planmodifiers
