// When two values of an attribute say the same thing. One rule holds for every
// string attribute: the empty string and null (absent) are one value, because
// a service that leaves empty fields out of its answers cannot tell them apart.
// An attribute may add its own rule (another letter case, say) on top.
#pragma once

#include <functional>
#include <string_view>

#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "internal/tfplugin/value.h"

namespace tfplugin::equivalence {

// Two known strings are equivalent when `same` says so of their texts.
EquivalencePtr Strings(std::function<bool(std::string_view configured, std::string_view prior)> same);

// True when one value is a null string and the other the empty string.
bool EmptyIsAbsent(const Value& a, const Value& b);
// Equal values, or the empty string and null. An unknown equals only an unknown.
bool SameValue(const Value& a, const Value& b);
bool SameValue(const String& a, const String& b);
// SameValue, or the attribute's own equivalence of two known values.
// `configured` is the value that was asked for (configured or planned),
// `other` the one it is held against (the prior state, the service's answer).
bool Equivalent(const Attribute& attribute, const Value& configured, const Value& other);

}  // namespace tfplugin::equivalence
