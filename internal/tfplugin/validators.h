// Validators with the messages users know from Terraform providers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "internal/tfplugin/equivalence.h"
#include "internal/tfplugin/schema.h"

namespace tfplugin::validators {

// "Invalid Attribute Value Length": "Attribute org_id string length must be at least 1, got: 0".
ValidatorPtr LengthAtLeast(std::int64_t min);
// "Invalid Attribute Value Match": "Attribute status value must be one of: [\"a\" \"b\"], got: \"c\"".
ValidatorPtr OneOf(std::vector<std::string> values);
// "Invalid Attribute Value Match": "Attribute bits value must be one of: [\"2048\" \"3072\"], got: 1024".
ValidatorPtr OneOfInt64(std::vector<std::int64_t> values);
// "Invalid Attribute Value Match": "Attribute ssh_key_id <message>, got: abc". The
// validator shares the compiled pattern; a missing or invalid pattern matches nothing.
ValidatorPtr RegexMatches(std::shared_ptr<const re2::RE2> pattern, std::string message);

}  // namespace tfplugin::validators

namespace tfplugin::planmodifiers {

// When the prior state exists, the configuration value is not unknown and the
// planned value is unknown, the planned value becomes the prior value.
PlanModifierPtr UseStateForUnknown();
// When the prior state exists, the plan is not a destroy and the planned value
// differs from the prior value (unknown counts as different; the empty string
// and null are the same value), the attribute requires replacement.
PlanModifierPtr RequiresReplace();
// RequiresReplace, for a change that `replace` confirms (it sees the whole
// objects of the request).
PlanModifierPtr RequiresReplaceIf(std::function<bool(const PlanModifyRequest&)> replace);

}  // namespace tfplugin::planmodifiers
