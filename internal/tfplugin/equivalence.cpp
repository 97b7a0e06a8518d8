// Equivalences: configured values that say what the prior state already holds.
#include <utility>

#include "internal/tfplugin/validators.h"

namespace tfplugin::equivalence {
namespace {

// Adapts a comparison of two strings to the Equivalence interface, keeping the configured value
// first and the prior one second.
class StringEquivalence final : public Equivalence {
 public:
  explicit StringEquivalence(std::function<bool(std::string_view, std::string_view)> same) : same_(std::move(same)) {}
  bool Equivalent(const Value& configured, const Value& prior) const override {
    // Whatever cannot be compared counts as different. These tests come first, so AsString is
    // reached only for known values of string type.
    if (!same_ || !configured.IsKnown() || !prior.IsKnown()) return false;
    if (configured.type().kind() != Type::Kind::kString || prior.type().kind() != Type::Kind::kString) return false;
    return same_(configured.AsString(), prior.AsString());
  }

 private:
  std::function<bool(std::string_view, std::string_view)> same_;
};

}  // namespace

// An empty function is accepted and gives an equivalence that never holds.
EquivalencePtr Strings(std::function<bool(std::string_view configured, std::string_view prior)> same) {
  return std::make_shared<StringEquivalence>(std::move(same));
}

}  // namespace tfplugin::equivalence
