// Equivalences: values that say what another value already holds.
#include "internal/tfplugin/equivalence.h"

#include <utility>

namespace tfplugin::equivalence {
namespace {

// Lifts a predicate on two texts to an equivalence of two values, so that the predicate itself
// never has to deal with unknowns or other types.
class StringEquivalence final : public Equivalence {
 public:
  explicit StringEquivalence(std::function<bool(std::string_view, std::string_view)> same) : same_(std::move(same)) {}
  bool Equivalent(const Value& configured, const Value& prior) const override {
    // An empty function would throw when called, so it counts as a rule that matches nothing.
    if (!same_ || !configured.IsKnown() || !prior.IsKnown()) return false;
    if (configured.type().kind() != Type::Kind::kString || prior.type().kind() != Type::Kind::kString) return false;
    return same_(configured.AsString(), prior.AsString());
  }

 private:
  std::function<bool(std::string_view, std::string_view)> same_;
};

bool IsEmptyString(const Value& v) {
  return v.IsKnown() && v.type().kind() == Type::Kind::kString && v.AsString().empty();
}
// A null may carry the dynamic type instead of string, and still counts as an absent string.
bool IsNullString(const Value& v) {
  return v.IsNull() && (v.type().kind() == Type::Kind::kString || v.type().kind() == Type::Kind::kDynamic);
}

}  // namespace

EquivalencePtr Strings(std::function<bool(std::string_view configured, std::string_view prior)> same) {
  return std::make_shared<StringEquivalence>(std::move(same));
}

// Two empty strings, or two nulls, give false here; SameValue catches those with ==.
bool EmptyIsAbsent(const Value& a, const Value& b) {
  return (IsEmptyString(a) && IsNullString(b)) || (IsNullString(a) && IsEmptyString(b));
}

bool SameValue(const Value& a, const Value& b) { return a == b || EmptyIsAbsent(a, b); }

bool SameValue(const String& a, const String& b) {
  if (a == b) return true;
  const auto emptyOrNull = [](const String& s) { return s.IsNull() || (s.IsKnown() && s.ValueString().empty()); };
  return emptyOrNull(a) && emptyOrNull(b);
}

// The attribute's rule is asked only when the general one fails, so it can widen what counts as
// the same but never narrow it.
bool Equivalent(const Attribute& attribute, const Value& configured, const Value& other) {
  if (SameValue(configured, other)) return true;
  return attribute.equivalence && configured.IsKnown() && other.IsKnown() &&
         attribute.equivalence->Equivalent(configured, other);
}

}  // namespace tfplugin::equivalence
