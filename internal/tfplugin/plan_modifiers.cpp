// Plan modifiers: keep the prior value for unknowns, and force replacement.
#include <utility>

#include "internal/tfplugin/validators.h"

namespace tfplugin::planmodifiers {
namespace {

class UseStateForUnknownModifier final : public PlanModifier {
 public:
  void Modify(const PlanModifyRequest& req, PlanModifyResponse& resp) const override {
    // A new resource has no prior value to keep, an unknown configured value must stay unknown,
    // and a plan that is already known is left alone.
    if (req.prior_state_null || req.config.IsUnknown() || !req.plan.IsUnknown()) return;
    resp.plan = req.state;
  }
};

class RequiresReplaceModifier final : public PlanModifier {
 public:
  explicit RequiresReplaceModifier(std::function<bool(const PlanModifyRequest&)> replace)
      : replace_(std::move(replace)) {}
  void Modify(const PlanModifyRequest& req, PlanModifyResponse& resp) const override {
    // Neither a create nor a destroy can force a replacement.
    if (req.prior_state_null || req.plan_null) return;
    // An empty value and none say the same: nothing to make anew.
    if (!req.plan.IsUnknown() && equivalence::SameValue(req.plan, req.state)) return;
    // An empty function, as RequiresReplace passes, means every change that gets this far
    // replaces. An unknown plan also reaches this point, since it may turn out different.
    if (replace_ && !replace_(req)) return;
    // Not final: PlanChange drops the request if the value left after the last modifier is known
    // and says the same as the prior state.
    resp.requires_replace = true;
  }

 private:
  std::function<bool(const PlanModifyRequest&)> replace_;
};

}  // namespace

PlanModifierPtr UseStateForUnknown() { return std::make_shared<UseStateForUnknownModifier>(); }
PlanModifierPtr RequiresReplace() { return std::make_shared<RequiresReplaceModifier>(nullptr); }
PlanModifierPtr RequiresReplaceIf(std::function<bool(const PlanModifyRequest&)> replace) {
  return std::make_shared<RequiresReplaceModifier>(std::move(replace));
}

}  // namespace tfplugin::planmodifiers
